// A page's share of a linearised file: the pages using each object, and the
// page's objects moved into another section, or numbered in place, in the
// order the first-page section and the page runs of the main section need.
// Checked on a hand-built file object by object, and on corpus files against
// the page record's own search, qpdf and pdftoppm.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "document/pdf_page_test_support.h"
#include "test_support.h"

namespace pdf_page_linearise_test {

namespace {

using pdftest::PageFile;
using pdftest::PageTree;
using pdftest::StreamObject;

const std::string kImage = StreamObject(
    "\x80",
    "/Type/XObject/Subtype/Image/Width 1/Height 1/ColorSpace/DeviceGray/BitsPerComponent 8");

// Pages 3, 4, 5. Page 3 has metadata 6, annotation 7 (appearance 14), bead 8
// in thread 15 (a cycle), resources 9, contents 10 and thumbnail 11. Pages 4
// and 5 share resources 12 and contents 13. Font 16 (descriptor 19, font file
// 20) and graphics state 18 (which refers to itself) serve all three pages;
// image 17 only page 3. Outline root 21 has item 22 pointing at page 3.
std::vector<std::string> Objects() {
    return PageTree(
        "",
        {"/MediaBox[0 0 200 200]/Metadata 6 0 R/Annots[7 0 R]/B[8 0 R]/Resources 9 0 R"
         "/Contents 10 0 R/Thumb 11 0 R",
         "/MediaBox[0 0 200 200]/Resources 12 0 R/Contents 13 0 R",
         "/MediaBox[0 0 200 200]/Resources 12 0 R/Contents 13 0 R"},
        {StreamObject("<x/>", "/Type/Metadata/Subtype/XML"),
         "<</Type/Annot/Subtype/Square/Rect[0 0 10 10]/P 3 0 R/AP<</N 14 0 R>>>>",
         "<</Type/Bead/T 15 0 R/P 3 0 R/N 8 0 R/V 8 0 R/R[0 0 10 10]>>",
         "<</Font<</F1 16 0 R>>/XObject<</Im1 17 0 R>>/ExtGState<</G1 18 0 R>>>>",
         StreamObject("q /G1 gs 50 0 0 50 0 0 cm /Im1 Do Q BT /F1 12 Tf (a) Tj ET"), kImage,
         "<</Font<</F1 16 0 R>>/ExtGState<</G1 18 0 R>>>>", StreamObject("BT /F1 12 Tf (b) Tj ET"),
         StreamObject("0 0 10 10 re f", "/Type/XObject/Subtype/Form/BBox[0 0 10 10]"),
         "<</Type/Thread/F 8 0 R>>",
         "<</Type/Font/Subtype/TrueType/BaseFont/X/FontDescriptor 19 0 R>>", kImage,
         "<</Type/ExtGState/CA 1/Self 18 0 R>>",
         "<</Type/FontDescriptor/FontName/X/Flags 32/FontFile2 20 0 R>>", StreamObject("font"),
         "<</Type/Outlines/First 22 0 R/Last 22 0 R/Count 1>>",
         "<</Title(a)/Parent 21 0 R/Dest[3 0 R/Fit]>>"});
}

// The hand-built file with its objects known by their first numbers, which
// moves change.
struct Doc : PageFile {
    explicit Doc(const std::vector<std::string>& objects) : PageFile(objects) {
        EXPECT_TRUE(ok());
        for (uint64_t n = 1; n <= objects.size(); ++n) byNumber[n] = Object(n);
        Link();
    }
    ~Doc() {
        if (target) PDF_Xref_Trailer__Delete(&target, File());
    }
    std::vector<PDF_Object_S*> Pages() { return {byNumber[3], byNumber[4], byNumber[5]}; }
    void CountUsage() {
        auto pages = Pages();
        for (PDF_Object_S* page : pages)
            ASSERT_STATUS_OK(
                PDF_Page__Calc_Usage_Of_Resources(page, File(), pages.data(), pages.size()));
    }
    // The first numbers of the objects in the section's table order.
    std::string Order(PDF_Xref_Trailer_S* section) {
        std::map<PDF_Object_S*, uint64_t> first;
        for (const auto& [n, object] : byNumber) first[object] = n;
        std::string order;
        PDF_Xref_S* table = PDF_Xref_Trailer__Get_Xref(section);
        for (PDF_Object_S* o = PDF_Xref__Get_First_Object(table); o;
             o = PDF_Xref__Get_Next_Object(table))
            order += (order.empty() ? "" : " ") + std::to_string(first[o]);
        return order;
    }
    void NewTarget(bool zeroEntry = false) {
        ASSERT_STATUS_OK(PDF_Xref_Trailer__New_Empty(&target, File(), nullptr, zeroEntry));
    }
    std::map<uint64_t, PDF_Object_S*> byNumber;
    PDF_Xref_Trailer_S* target = nullptr;
};

TEST(PdfPageLinearise, CountsThePagesUsingEachObjectOnce) {
    Doc doc(Objects());
    doc.CountUsage();
    const std::map<uint64_t, uint64_t> expected = {
        {6, 0},  {7, 0},  {8, 0},  {9, 1},  {10, 1}, {11, 0}, {12, 2}, {13, 2},
        {14, 0}, {15, 0}, {16, 3}, {17, 1}, {18, 3}, {19, 3}, {20, 3}, {1, 0},
        {2, 0},  {3, 0},  {4, 0},  {5, 0},  {21, 0}, {22, 0}};
    for (const auto& [n, pages] : expected)
        EXPECT_EQ(pages, PDF_Object__Pages_Using_Me(doc.byNumber[n])) << "object " << n;
    // Counted objects keep their counts: a second round changes nothing.
    doc.CountUsage();
    EXPECT_EQ(3u, PDF_Object__Pages_Using_Me(doc.byNumber[16]));
    EXPECT_EQ(2u, PDF_Object__Pages_Using_Me(doc.byNumber[13]));
}

// Graphics states chained 64 levels deep, each level's two both referring to
// both of the next level, the last back to the first: 2^64 paths through 128
// objects. A walk that kept only its current path would not end.
TEST(PdfPageLinearise, SharedAndCyclicGraphsAreWalkedOncePerObject) {
    std::vector<std::string> more;
    const int levels = 64;
    // Objects 4.. : level i holds 4 + 2i and 5 + 2i.
    for (int i = 0; i < levels; ++i)
        for (int j = 0; j < 2; ++j) {
            std::string next = i + 1 < levels ? std::to_string(6 + 2 * i) + " 0 R " +
                                                    std::to_string(7 + 2 * i) + " 0 R"
                                              : std::to_string(4) + " 0 R";  // back to the top
            more.push_back("<</Type/ExtGState/Next[" + next + "]>>");
        }
    auto objects =
        PageTree("", {"/MediaBox[0 0 10 10]/Resources<</ExtGState<</A 4 0 R/B 5 0 R>>>>"}, more);
    PageFile doc(objects);
    ASSERT_TRUE(doc.ok());
    doc.Link();
    PDF_Object_S* page = doc.Object(3);
    ASSERT_STATUS_OK(PDF_Page__Calc_Usage_Of_Resources(page, doc.File(), &page, 1));
    for (uint64_t n = 4; n < 4 + 2 * levels; ++n)
        EXPECT_EQ(1u, PDF_Object__Pages_Using_Me(doc.Object(n))) << n;
    PDF_Xref_Trailer_S* target = nullptr;
    ASSERT_STATUS_OK(PDF_Xref_Trailer__New_Empty(&target, doc.File(), nullptr, false));
    ASSERT_STATUS_OK(
        PDF_Page__Move_Resources(page, doc.File(), doc.File()->mainSection, target, nullptr));
    EXPECT_EQ(2u * levels, PDF_Xref_Trailer__Number_Of_Objects(target));
    PDF_Xref_Trailer__Delete(&target, doc.File());
}

TEST(PdfPageLinearise, FirstPageObjectsMoveInTheirOrder) {
    Doc doc(Objects());
    doc.CountUsage();
    doc.NewTarget();
    PDF_File_S* file = doc.File();
    // The page, the outline root with its item, Metadata, Annots (with the
    // appearance), B (with the thread), the resources' small objects (only 9:
    // font 16 and state 18 serve other pages, image 17 comes later), Contents,
    // then the image. The thumbnail stays.
    ASSERT_STATUS_OK(PDF_Page__Move_Page_Objects(doc.byNumber[3], file, file->mainSection,
                                                 doc.target, doc.byNumber[21], nullptr, true,
                                                 false));
    EXPECT_EQ("3 21 22 6 7 14 8 15 9 10 17", doc.Order(doc.target));
    // Nothing moves twice.
    ASSERT_STATUS_OK(PDF_Page__Move_Page_Objects(doc.byNumber[3], file, file->mainSection,
                                                 doc.target, doc.byNumber[21], nullptr, false,
                                                 false));
    EXPECT_EQ("3 21 22 6 7 14 8 15 9 10 17 16 19 18 20", doc.Order(doc.target));
    // The thumbnail: counted as one when it moves, not again.
    uint64_t thumbnails = 0;
    ASSERT_STATUS_OK(PDF_Page__Move_Thumbnail(doc.byNumber[3], file, file->mainSection, doc.target,
                                              nullptr, &thumbnails, true));
    ASSERT_STATUS_OK(PDF_Page__Move_Thumbnail(doc.byNumber[3], file, file->mainSection, doc.target,
                                              nullptr, &thumbnails, true));
    EXPECT_EQ(1u, thumbnails);
    EXPECT_EQ("3 21 22 6 7 14 8 15 9 10 17 16 19 18 20 11", doc.Order(doc.target));
}

// The main section numbered in place with one counter: every page's own
// objects right after it (first pass), then the objects pages share (second
// pass); the renumbered table then holds them from 1 on in that order.
TEST(PdfPageLinearise, NumberingInPlaceGivesConsecutiveNumbers) {
    Doc doc(Objects());
    doc.CountUsage();
    doc.NewTarget();
    PDF_File_S* file = doc.File();
    PDF_Xref_Trailer_S* main = file->mainSection;
    ASSERT_STATUS_OK(PDF_Page__Move_Page_Objects(doc.byNumber[3], file, main, doc.target, nullptr,
                                                 nullptr, true, false));
    uint64_t counter = 1;
    for (bool second : {false, true})
        for (uint64_t n : {4, 5})
            ASSERT_STATUS_OK(PDF_Page__Move_Page_Objects(doc.byNumber[n], file, main, main, nullptr,
                                                         &counter, !second, second));
    EXPECT_EQ(9u, counter);
    EXPECT_EQ("4 5 12 16 19 18 13 20 1 2 11 21 22", doc.Order(main));
    ASSERT_NE(0u, PDF_Xref__Update_Object_Numbers(PDF_Xref_Trailer__Get_Xref(main), 0));
    uint64_t expected = 1;
    for (uint64_t n : {4, 5, 12, 16, 19, 18, 13, 20})
        EXPECT_EQ(expected++, PDF_Object__Number(doc.byNumber[n])) << "object " << n;
}

TEST(PdfPageLinearise, HintDataIsThePageNumberAndWrittenOffset) {
    Doc doc(Objects());
    std::string bytes = doc.Write();
    uint64_t number = 0, offset = 0;
    ASSERT_STATUS_OK(
        PDF_Page__Get_Hint_Data(doc.byNumber[4], doc.File()->mainSection, &number, &offset));
    EXPECT_EQ(4u, number);
    EXPECT_EQ(bytes.find("4 0 obj"), offset);
}

// Every allocation of the walks refused in turn: -7, no block left behind
// (the document's own check at its end), and the counting walk's blocks all
// back before it returns.
TEST(PdfPageLinearise, RefusedAllocationsAnswerOutOfMemory) {
    for (bool moving : {false, true}) {
        SCOPED_TRACE(moving ? "moving" : "counting");
        for (size_t k = 1;; ++k) {
            SCOPED_TRACE("refusal " + std::to_string(k));
            Doc doc(Objects());
            if (moving) {
                doc.CountUsage();
                // A target with a subsection: the table's move loses an entry
                // whose new subsection cannot be allocated.
                doc.NewTarget(true);
            }
            auto pages = doc.Pages();
            auto& allocator = doc.opened.allocator;
            size_t live = allocator.live.size();
            allocator.failAt = allocator.calls + k;
            long status = moving ? PDF_Page__Move_Page_Objects(
                                       pages[0], doc.File(), doc.File()->mainSection, doc.target,
                                       doc.byNumber[21], nullptr, false, false)
                                 : PDF_Page__Calc_Usage_Of_Resources(pages[0], doc.File(),
                                                                     pages.data(), pages.size());
            bool refused = allocator.calls >= allocator.failAt;
            allocator.failAt = 0;
            if (!moving) {
                EXPECT_EQ(live, allocator.live.size());
            }
            if (!refused) {
                EXPECT_STATUS_OK(status);
                break;
            }
            // Reported, or (where a value could not be read) recorded for the
            // public entry to report.
            EXPECT_TRUE(status == PDF_ERR_OUT_OF_MEMORY ||
                        (status == 0 && doc.File()->memory->refusals > 0))
                << status;
            ASSERT_LT(k, 200u);
        }
    }
}

TEST(PdfPageLinearise, Refusals) {
    Doc doc(Objects());
    PDF_File_S* file = doc.File();
    doc.NewTarget();
    PDF_Xref_Trailer_S* main = file->mainSection;
    PDF_Object_S* page = doc.byNumber[3];
    uint64_t number = 0, offset = 0;
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Page__Calc_Usage_Of_Resources(page, file, nullptr, 2));
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Page__Move_Page_Objects(page, file, main, nullptr, nullptr,
                                                                nullptr, true, false));
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Page__Get_Hint_Data(page, main, nullptr, &offset));
    // Not a page.
    EXPECT_STATUS(PDF_ERR_PAGE, PDF_Page__Move_Page_Objects(doc.byNumber[9], file, main, doc.target,
                                                            nullptr, nullptr, true, false));
    EXPECT_STATUS(PDF_ERR_PAGE, PDF_Page__Get_Hint_Data(doc.byNumber[9], main, &number, &offset));
    EXPECT_STATUS(PDF_ERR_PAGE, PDF_Page__Calc_Usage_Of_Resources(doc.byNumber[9], file, &page, 1));
    // A page the source does not hold.
    EXPECT_STATUS(PDF_ERR_NO_OBJECT, PDF_Page__Move_Page_Objects(page, file, doc.target, main,
                                                                 nullptr, nullptr, true, false));
    // Before the references are linked, counts are not known.
    PageFile fresh(Objects());
    PDF_Object_S* other = PDF_Xref_Trailer__Get_Object(fresh.File()->mainSection, 3);
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Page__Move_Page_Objects(
                                        other, fresh.File(), fresh.File()->mainSection,
                                        fresh.File()->mainSection, nullptr, nullptr, true, false));
}

// Whether the page's own Resources entry is a reference to the object (the
// page record's search looks inside the resources only).
bool ResourcesObject(PDF_Object_S* page, PDF_Object_S* object) {
    auto* dictionary = static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(page), PDF_DATA_DICTIONARY));
    return PDF_Data_Object__Get_Referenced_Object(
               PDF_Dictionary__Get_Value(dictionary, "Resources")) == object;
}

// Page object numbers in page order as qpdf lists them.
std::vector<int> QpdfPageNumbers(const std::string& path) {
    auto run = paperon::test::runCommand("qpdf --json=2 --json-key=pages '" + path + "'");
    EXPECT_EQ(0, run.exitCode) << run.output;
    std::vector<int> numbers;
    const std::string key = "\"object\": \"";
    for (size_t at = run.output.find(key); at != std::string::npos;
         at = run.output.find(key, at + 1))
        numbers.push_back(std::stoi(run.output.substr(at + key.size())));
    return numbers;
}

// Page 1 as pdftoppm renders it; empty when it fails or runs too long (poppler
// hangs on some adversarial files of the corpus).
std::string Render(const std::string& path) {
    auto run = paperon::test::runCommand("timeout 5 pdftoppm -r 24 -f 1 -l 1 -singlefile '" + path +
                                         "' '" + path + "' 2>&1");
    if (run.exitCode != 0) return "";
    auto bytes = paperon::test::readFile(path + ".ppm");
    std::filesystem::remove(path + ".ppm");
    return std::string(bytes.begin(), bytes.end());
}

// On corpus files of up to 30 pages: the pages counted for each object equal
// the pages whose record search finds it; the main section numbered in place
// page by page (own objects, then shared ones) and renumbered writes a file
// qpdf checks as it checked the file before, with the pages numbered in page
// order from 1 and page 1 rendered as before.
TEST(PdfPageLineariseCorpus, UsageMatchesAndNumberedFilesStayWhole) {
    if (!paperon::test::hasTool("qpdf") || !paperon::test::hasTool("pdftoppm"))
        GTEST_SKIP() << "qpdf or pdftoppm (poppler-utils) missing";
    std::filesystem::path folder = paperon::test::testdata("pdf-corpus");
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".pdf" && entry.file_size() < 300000)
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    paperon::test::ScopedTempDir dir;
    int tried = 0;
    for (size_t i = 0; i < files.size() && tried < 16; i += 17) {
        SCOPED_TRACE(files[i].filename().string());
        auto bytes = paperon::test::readFile(files[i]);
        std::string text(bytes.begin(), bytes.end());
        PageFile before(text);
        if (!before.ok() || PDF_Xref_Trailer__Get_Encryption_Dictionary(before.File()->mainSection))
            continue;
        // Files whose references cannot all be resolved are left to the repair tests.
        if (PDF_Xref_Trailer__Link_References(before.File()->mainSection, before.File()) != 0)
            continue;
        std::string beforePath = dir.file("before.pdf"), afterPath = dir.file("after.pdf");
        paperon::test::writeFile(beforePath, pdftest::Bytes(before.Write()));
        auto beforeCheck = paperon::test::runCommand("qpdf --check '" + beforePath + "' 2>&1");
        if (beforeCheck.exitCode != 0) continue;  // files our reader repairs otherwise than qpdf
        PageFile doc(text);
        ASSERT_TRUE(doc.ok());
        doc.Link();
        std::vector<PDF_Object_S*> pages = pdftest::TreePages(doc.File());
        // Trees qpdf reads otherwise (nodes listed twice) are no test of numbering.
        if (pages.empty() || pages.size() > 30 ||
            QpdfPageNumbers(beforePath).size() != pages.size())
            continue;
        ++tried;
        PDF_File_S* file = doc.File();
        for (PDF_Object_S* page : pages)
            ASSERT_STATUS_OK(
                PDF_Page__Calc_Usage_Of_Resources(page, file, pages.data(), pages.size()));
        PDF_Xref_S* table = PDF_Xref_Trailer__Get_Xref(file->mainSection);
        std::vector<PDF_Object_S*> objects;
        for (PDF_Object_S* o = PDF_Xref__Get_First_Object(table); o;
             o = PDF_Xref__Get_Next_Object(table))
            objects.push_back(o);
        for (PDF_Object_S* object : objects) {
            int32_t kind = PDF_Object__Type(object);
            if (kind == PDF_OBJECT_PAGE || kind == PDF_OBJECT_PAGES) continue;
            uint64_t expected = 0;
            for (PDF_Object_S* page : pages)
                if (PDF_Page__Uses_Object(page, PDF_Object__ID(object), true) ||
                    ResourcesObject(page, object))
                    ++expected;
            EXPECT_EQ(expected, PDF_Object__Pages_Using_Me(object))
                << "object " << PDF_Object__Number(object);
        }
        uint64_t counter = 1;
        for (bool second : {false, true})
            for (PDF_Object_S* page : pages)
                ASSERT_STATUS_OK(PDF_Page__Move_Page_Objects(page, file, file->mainSection,
                                                             file->mainSection, nullptr, &counter,
                                                             !second, second));
        ASSERT_NE(0u, PDF_Xref__Update_Object_Numbers(table, 0));
        paperon::test::writeFile(afterPath, pdftest::Bytes(doc.Write()));
        auto check = paperon::test::runCommand("qpdf --check '" + afterPath + "' 2>&1");
        EXPECT_EQ(0, check.exitCode) << check.output;
        std::vector<int> numbers = QpdfPageNumbers(afterPath);
        ASSERT_EQ(pages.size(), numbers.size());
        EXPECT_EQ(1, numbers[0]);
        EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
        std::string rendered = Render(beforePath);
        if (!rendered.empty()) {
            EXPECT_EQ(rendered, Render(afterPath));
        }
    }
    EXPECT_GE(tried, 8);
}

}  // namespace

}  // namespace pdf_page_linearise_test
