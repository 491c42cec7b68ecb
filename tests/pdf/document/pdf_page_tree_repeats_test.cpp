// A page tree that names a page or node in more than one place, read with
// repairs: each place becomes an object of its own, so editing one page
// leaves the others as they were; a tree of nodes each naming the next twice
// (2^30 places) is mended within a bound and written alike in both layouts;
// read strictly, the tree stays as stored.
#include <string>
#include <vector>

#include "classic_pdf.h"
#include "pdf_open_support.h"
#include "test_support.h"

namespace pdf_page_tree_repeats_test {

namespace {

using pdftest::OpenedDocument;

constexpr int8_t kTolerant = 4;
constexpr unsigned long kRotation = 250;

std::string PageTwice() {
    return pdftest::ClassicFile({"<</Type/Catalog/Pages 2 0 R>>",
                                 "<</Type/Pages/Kids[3 0 R 3 0 R]/Count 2>>",
                                 "<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 300]/Contents 4 0 R>>",
                                 pdftest::StreamObject("0 0 1 rg 50 50 200 200 re f")});
}

size_t Warnings(const OpenedDocument& opened, const std::string& part) {
    size_t n = 0;
    for (const auto& message : opened.log.messages)
        n += message.severity == PDF_SEVERITY_WARNING &&
             message.text.find(part) != std::string::npos;
    return n;
}

uint8_t Rotation(PDF_Document_S* document, uint64_t index) {
    uint8_t value = 255;
    EXPECT_EQ(0L, PDF_Document_Get_Page_Property(document, index, kRotation, &value));
    return value;
}

TEST(PdfPageTreeRepeats, EachPlaceIsAPageOfItsOwn) {
    OpenedDocument opened(PageTwice(), kTolerant);
    ASSERT_EQ(0L, opened.status);
    unsigned long pages = 0;
    ASSERT_EQ(0L, PDF_Document_Get_Property(opened.document, PDF_PROPERTY_PAGES, &pages));
    EXPECT_EQ(2ul, pages);
    EXPECT_EQ(1u, Warnings(opened, "Page 2 of the page tree is page 1 again (object 3)"));
    ASSERT_EQ(0L, PDF_Document_Set_Page_Property(opened.document, 1, kRotation, 1));
    EXPECT_EQ(0, Rotation(opened.document, 0));
    EXPECT_EQ(1, Rotation(opened.document, 1));
    ASSERT_EQ(0L, PDF_Document_Delete_Page(opened.document, 0));
    ASSERT_EQ(0L, PDF_Document_Get_Property(opened.document, PDF_PROPERTY_PAGES, &pages));
    EXPECT_EQ(1ul, pages);
    EXPECT_EQ(1, Rotation(opened.document, 0));
}

// Read strictly nothing is mended: the plain write keeps the two places of
// one page, and the linearised write, which cannot, refuses it.
TEST(PdfPageTreeRepeats, StrictReadingKeepsTheTreeAsStored) {
    OpenedDocument opened(PageTwice(), 0);
    ASSERT_EQ(0L, opened.status);
    paperon::test::ByteSink plain;
    ASSERT_EQ(0L, PDF_Document_Export_Document(opened.document, pdftest::WriteBytes, &plain));
    EXPECT_NE(std::string::npos, plain.text().find("/Kids[3 0 R 3 0 R]")) << plain.text();
    EXPECT_EQ(0u, Warnings(opened, "again"));
    ASSERT_EQ(0L, PDF_Document_Set_Property(opened.document, PDF_PROPERTY_LINEARISE, 1));
    paperon::test::ByteSink linear;
    EXPECT_EQ(-75L, PDF_Document_Export_Document(opened.document, pdftest::WriteBytes, &linear));
}

// Node 2 + i names node 3 + i twice, the last node names the page twice:
// the copies stop at their bound, the places past it are dropped (each shows
// a page the tree holds elsewhere, told once), and the mended tree is written
// plainly and linearised alike.
TEST(PdfPageTreeRepeats, NodesEachNamingTheNextTwiceAreMendedWithinABound) {
    std::vector<std::string> objects = {"<</Type/Catalog/Pages 2 0 R>>"};
    const int nodes = 30;
    for (int i = 0; i < nodes; ++i) {
        std::string next = std::to_string(i + 3) + " 0 R ";
        objects.push_back("<</Type/Pages/Kids[" + next + next + "]/Count " +
                          std::to_string(uint64_t{1} << (nodes - i)) + ">>");
    }
    objects.push_back("<</Type/Page/MediaBox[0 0 100 100]>>");
    OpenedDocument opened(pdftest::ClassicFile(objects), kTolerant);
    ASSERT_EQ(0L, opened.status);
    unsigned long pages = 0;
    ASSERT_EQ(0L, PDF_Document_Get_Property(opened.document, PDF_PROPERTY_PAGES, &pages));
    EXPECT_GT(pages, 2000ul);
    EXPECT_LT(pages, 4200ul);
    EXPECT_EQ(4096u, Warnings(opened, "becomes a copy of its own"));
    EXPECT_EQ(1u, Warnings(opened, "the places past those are dropped"));
    paperon::test::ByteSink plain;
    EXPECT_EQ(0L, PDF_Document_Export_Document(opened.document, pdftest::WriteBytes, &plain));
    ASSERT_EQ(0L, PDF_Document_Set_Property(opened.document, PDF_PROPERTY_LINEARISE, 1));
    paperon::test::ByteSink linear;
    EXPECT_EQ(0L, PDF_Document_Export_Document(opened.document, pdftest::WriteBytes, &linear));
    EXPECT_NE(std::string::npos, linear.text().find("/N " + std::to_string(pages)))
        << linear.text().substr(0, 400);
}

}  // namespace

}  // namespace pdf_page_tree_repeats_test
