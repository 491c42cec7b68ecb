// A page's content streams pointed at equal streams of the file: which
// stream each mode takes, what the table keeps, and the written file as qpdf
// checks and lists it and as pdftoppm renders it, before and after.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "document/pdf_page_test_support.h"
#include "test_support.h"

namespace pdf_page_cleanup_test {

namespace {

using pdftest::PageFile;
using pdftest::PageTree;
using pdftest::StreamObject;

const std::string kBlue = StreamObject("0 0 1 rg 10 10 50 50 re f");
const std::string kRed = StreamObject("1 0 0 rg 100 100 50 50 re f");

// Page 3 paints 5; page 4 paints [6 7], where 6 equals 5 and 7 differs.
std::vector<std::string> Objects(const std::string& page4Contents = "[6 0 R 7 0 R]",
                                 const std::vector<std::string>& more = {}) {
    std::vector<std::string> extra = {kBlue, kBlue, kRed};
    extra.insert(extra.end(), more.begin(), more.end());
    return PageTree("",
                    {"/MediaBox[0 0 200 200]/Contents 5 0 R",
                     "/MediaBox[0 0 200 200]/Contents " + page4Contents},
                    extra);
}

// The opened file with its objects known by their first numbers, which the
// table's cleanup changes.
struct Doc : PageFile {
    explicit Doc(const std::vector<std::string>& objects) : PageFile(objects) {
        EXPECT_TRUE(ok());
        for (uint64_t n = 1; n <= objects.size(); ++n) byNumber[n] = Object(n);
        Link();
    }
    uint64_t FirstNumber(PDF_Object_S* object) {
        for (const auto& [n, o] : byNumber)
            if (o == object) return n;
        return 0;
    }
    // The page's Contents as first numbers: "[5 7]" for an array, "@8[5 7]"
    // for an array held by object 8, "5" for one reference.
    std::string Contents(uint64_t page) {
        PDF_Dictionary_S* dictionary =
            static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type(
                PDF_Object__Get_Data(byNumber[page]), PDF_DATA_DICTIONARY));
        PDF_Data_Object_S* contents = PDF_Dictionary__Get_Value(dictionary, "Contents");
        std::string text;
        if (PDF_Data_Object__Type(contents) == PDF_DATA_REFERENCE) {
            PDF_Object_S* held = PDF_Data_Object__Get_Referenced_Object(contents);
            if (PDF_Object__Data_Type(held) != PDF_DATA_ARRAY)
                return std::to_string(FirstNumber(held));
            text = "@" + std::to_string(FirstNumber(held));
            contents = PDF_Object__Get_Data(held);
        }
        auto* array =
            static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type(contents, PDF_DATA_ARRAY));
        text += "[";
        for (uint64_t i = 0; i < PDF_Array__Number_Of_Elements(array); ++i)
            text += (i ? " " : "") +
                    std::to_string(FirstNumber(
                        PDF_Data_Object__Get_Referenced_Object(PDF_Array__Get_Data(array, i))));
        return text + "]";
    }
    // First numbers of the objects the main table holds.
    std::string Held() {
        std::string held;
        PDF_Xref_S* table = PDF_Xref_Trailer__Get_Xref(File()->mainSection);
        for (PDF_Object_S* o = PDF_Xref__Get_First_Object(table); o;
             o = PDF_Xref__Get_Next_Object(table))
            held += (held.empty() ? "" : " ") + std::to_string(FirstNumber(o));
        return held;
    }
    std::map<uint64_t, PDF_Object_S*> byNumber;
};

TEST(PdfPageCleanup, EachModeTakesItsEqualStream) {
    const struct {
        const char* name;
        int mode;
        uint64_t page;
        std::string contents;
        std::string held;
    } cases[] = {
        // Mode 1: the first other equal stream still referenced; what is left
        // without references leaves the table.
        {"mode 1, the second page's copy", 1, 4, "[5 7]", "1 2 3 4 5 7"},
        {"mode 1, the first page's stream", 1, 3, "[6]", "1 2 3 4 6 7"},
        // Other modes: only an older stream, and the table stays as it is.
        {"mode 0, the second page's copy", 0, 4, "[5 7]", "1 2 3 4 5 6 7"},
        {"mode 0, the first page's stream", 0, 3, "[5]", "1 2 3 4 5 6 7"},
        {"mode 2, the second page's copy", 2, 4, "[5 7]", "1 2 3 4 5 6 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Doc doc(Objects());
        ASSERT_STATUS_OK(
            PDF_Page__Cleanup_Content_Streams(doc.byNumber[c.page], doc.File(), c.mode));
        EXPECT_EQ(c.contents, doc.Contents(c.page));
        EXPECT_EQ(c.held, doc.Held());
    }
}

TEST(PdfPageCleanup, AnArrayHeldByReferenceIsCleanedWhereItIs) {
    Doc doc(Objects("8 0 R", {"[6 0 R 7 0 R]"}));
    ASSERT_STATUS_OK(PDF_Page__Cleanup_Content_Streams(doc.byNumber[4], doc.File(), 1));
    EXPECT_EQ("@8[5 7]", doc.Contents(4));
    EXPECT_EQ("1 2 3 4 5 7 8", doc.Held());
}

TEST(PdfPageCleanup, PageRecordFollows) {
    Doc doc(Objects());
    PDF_Page_Properties_S before{};
    ASSERT_STATUS_OK(PDF_Page__Get_Properties(doc.byNumber[3], doc.File(), &before));
    ASSERT_STATUS_OK(PDF_Page__Cleanup_Content_Streams(doc.byNumber[3], doc.File(), 1));
    PDF_Page_Info_S* info = nullptr;
    ASSERT_STATUS_OK(PDF_Page__Get_Info(doc.byNumber[3], doc.File(), &info));
    EXPECT_EQ(PDF_DATA_ARRAY, PDF_Data_Object__Type(info->contents));
    EXPECT_EQ(before.changeable, info->properties.changeable);
}

// Every allocation refused in turn: -7 (or the refusal recorded for the
// public entry), nothing left behind, and the page paints the same stream.
TEST(PdfPageCleanup, RefusedAllocationsLeaveThePageWhole) {
    for (size_t k = 1;; ++k) {
        SCOPED_TRACE("refusal " + std::to_string(k));
        Doc doc(Objects());
        auto& allocator = doc.opened.allocator;
        allocator.failAt = allocator.calls + k;
        long status = PDF_Page__Cleanup_Content_Streams(doc.byNumber[3], doc.File(), 1);
        bool refused = allocator.calls >= allocator.failAt;
        allocator.failAt = 0;
        if (!refused) {
            EXPECT_STATUS_OK(status);
            EXPECT_EQ("[6]", doc.Contents(3));
            break;
        }
        EXPECT_TRUE(status == PDF_ERR_OUT_OF_MEMORY ||
                    (status == 0 && doc.File()->memory->refusals > 0))
            << status;
        std::string contents = doc.Contents(3);
        EXPECT_TRUE(contents == "5" || contents == "[5]" || contents == "[6]") << contents;
        ASSERT_LT(k, 200u);
    }
}

TEST(PdfPageCleanup, Refusals) {
    {
        PageFile unlinked(Objects());
        EXPECT_STATUS(PDF_ERR_ARGUMENT,
                      PDF_Page__Cleanup_Content_Streams(unlinked.Object(3), unlinked.File(), 1));
    }
    Doc doc(Objects("[6 0 R 7 0 R]", {"<</Type/Page/Parent 2 0 R/MediaBox[0 0 9 9]>>"}));
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Page__Cleanup_Content_Streams(nullptr, doc.File(), 1));
    EXPECT_STATUS(PDF_ERR_PAGE, PDF_Page__Cleanup_Content_Streams(doc.byNumber[5], doc.File(), 1));
    // A page without Contents has nothing to clean.
    EXPECT_STATUS_OK(PDF_Page__Cleanup_Content_Streams(doc.byNumber[8], doc.File(), 1));
    EXPECT_EQ("1 2 3 4 5 6 7 8", doc.Held());
}

// qpdf's page list: each page's object and its content streams.
std::string QpdfPages(const std::string& path) {
    auto run = paperon::test::runCommand("qpdf --json=2 --json-key=pages '" + path + "'");
    EXPECT_EQ(0, run.exitCode) << run.output;
    return run.output;
}

std::string Render(const std::string& path, int page) {
    std::string out = path + "-" + std::to_string(page);
    auto run = paperon::test::runCommand("pdftoppm -r 36 -f " + std::to_string(page) + " -l " +
                                         std::to_string(page) + " -singlefile '" + path + "' '" +
                                         out + "' 2>&1");
    EXPECT_EQ(0, run.exitCode) << run.output;
    auto bytes = paperon::test::readFile(out + ".ppm");
    return std::string(bytes.begin(), bytes.end());
}

TEST(PdfPageCleanup, WrittenFileChecksListsAndRendersAsBefore) {
    if (!paperon::test::hasTool("qpdf") || !paperon::test::hasTool("pdftoppm"))
        GTEST_SKIP() << "qpdf or pdftoppm (poppler-utils) missing";
    paperon::test::ScopedTempDir dir;
    std::string before = dir.file("before.pdf"), after = dir.file("after.pdf");
    {
        PageFile doc(Objects());
        ASSERT_TRUE(doc.ok());
        paperon::test::writeFile(before, pdftest::Bytes(doc.Write()));
    }
    Doc doc(Objects());
    for (uint64_t page : {3, 4})
        ASSERT_STATUS_OK(PDF_Page__Cleanup_Content_Streams(doc.byNumber[page], doc.File(), 1));
    paperon::test::writeFile(after, pdftest::Bytes(doc.Write()));
    auto check = paperon::test::runCommand("qpdf --check '" + after + "' 2>&1");
    EXPECT_EQ(0, check.exitCode) << check.output;
    EXPECT_NE(std::string::npos, check.output.find("No syntax or stream encoding errors"));
    // Page 3 took page 4's copy, which page 4 keeps: one blue stream for both,
    // written as 5 after the cleanup renumbered the table.
    std::string pages = QpdfPages(after);
    EXPECT_NE(std::string::npos, pages.find("\"contents\": [\n        \"5 0 R\"\n      ]"))
        << pages;
    EXPECT_NE(std::string::npos,
              pages.find("\"contents\": [\n        \"5 0 R\",\n        \"6 0 R\"\n      ]"))
        << pages;
    for (int page : {1, 2}) EXPECT_EQ(Render(before, page), Render(after, page)) << "page " << page;
}

}  // namespace

}  // namespace pdf_page_cleanup_test
