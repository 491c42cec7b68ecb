// Tagged pages as the peer tools read the exported file: qpdf's JSON for
// MarkInfo, the structure elements, StructParents and the parent tree against
// the MCIDs of the content's BDC operators, pdfinfo -struct-text for the
// paragraphs; then the structure left after deleting one tagged page and the
// other, each file passing qpdf --check.
#include <gtest/gtest.h>

#include <string>

#include "document/pdf_structure_tree_test_support.h"
#include "test_support.h"

namespace {

using pdftest::Export;
using pdftest::PageFile;
using pdftest::Summary;

std::string Text(const std::string& at, const std::string& mcid, const std::string& tag,
                 const std::string& words) {
    return "BT /F1 12 Tf 72 " + at + " Td " + tag + " <</MCID " + mcid + ">> BDC (" + words +
           ") Tj EMC ET\n";
}

TEST(PdfStructureTreeOracle, TaggedPagesInQpdfAndPdfinfoThenDeleted) {
    for (const char* tool : {"qpdf", "pdfinfo", "python3"})
        ASSERT_TRUE(paperon::test::hasTool(tool)) << tool;
    std::string first = Text("700", "0", "/H2", "Harbour report") + "q 100 0 0 80 72 500 cm Q\n" +
                        Text("450", "1", "/P", "Tides rose early on Monday");
    std::string second =
        Text("700", "0", "/P", "Second page alpha") + Text("650", "1", "/P", "Second page beta");
    std::string page = "/MediaBox[0 0 612 792]/Resources<</Font<</F1 6 0 R>>>>/Contents ";
    PageFile file = pdftest::ThreePages(
        "",
        {"<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>",
         pdftest::StreamObject(first), pdftest::StreamObject(second),
         pdftest::StreamObject("BT /F1 12 Tf 72 700 Td (Untagged) Tj ET")},
        {page + "7 0 R", page + "8 0 R", page + "9 0 R"});
    pdftest::Tagged(file);
    ASSERT_STATUS_OK(pdftest::TagPage(file, 3, "HFP"));
    ASSERT_STATUS_OK(pdftest::TagPage(file, 4, "PP"));
    paperon::test::ScopedTempDir dir;

    std::string both = Export(file, dir, "both.pdf");
    EXPECT_EQ(
        "MarkInfo True\n"
        "tree Document[Div@1[H2@1[0] Figure@1{Layout no Alt [100 110 150 180]} P@1[1]] "
        "Div@2[P@2[0] P@2[1]]]\n"
        "keys [0, 1]\n"
        "page 1 StructParents 0 BDC 0 1 Nums H2@1[0] P@1[1]\n"
        "page 2 StructParents 1 BDC 0 1 Nums P@2[0] P@2[1]\n"
        "page 3 StructParents None BDC \n",
        Summary(both, dir));
    auto text = paperon::test::runCommand("pdfinfo -struct-text '" + both + "'");
    EXPECT_EQ(0, text.exitCode) << text.output;
    for (const char* line :
         {"Document", "Div", "H2", "\"Harbour report\"", "Figure", "\"Tides rose early on Monday\"",
          "\"Second page alpha\"", "\"Second page beta\""})
        EXPECT_NE(std::string::npos, text.output.find(line)) << line << "\n" << text.output;
    EXPECT_EQ(std::string::npos, text.output.find("Untagged")) << text.output;

    // The first tagged page goes; the other keeps its Div and its key.
    ASSERT_STATUS_OK(PDF_Document_Delete_Page(file.opened.document, 0));
    std::string one = Export(file, dir, "one.pdf");
    EXPECT_EQ(
        "MarkInfo True\n"
        "tree Document[Div@1[P@1[0] P@1[1]]]\n"
        "keys [1]\n"
        "page 1 StructParents 1 BDC 0 1 Nums P@1[0] P@1[1]\n"
        "page 2 StructParents None BDC \n",
        Summary(one, dir));
    text = paperon::test::runCommand("pdfinfo -struct-text '" + one + "'");
    EXPECT_EQ(std::string::npos, text.output.find("Harbour")) << text.output;
    EXPECT_NE(std::string::npos, text.output.find("\"Second page beta\"")) << text.output;

    // The other goes too: no structure tree is left, MarkInfo stays.
    ASSERT_STATUS_OK(PDF_Document_Delete_Page(file.opened.document, 0));
    std::string none = Export(file, dir, "none.pdf");
    EXPECT_EQ("MarkInfo True\nno StructTreeRoot\npage 1 StructParents None BDC \n",
              Summary(none, dir));
}

}  // namespace
