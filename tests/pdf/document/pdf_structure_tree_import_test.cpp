// Tagged pages made by the invisible-text import of OCR XML, as the peer
// tools read the exported file: paragraph styles give the structure types
// (an artifact style gives none), a picture block a figure with its box and
// the document's alternative text, and the parent tree follows the MCIDs of
// the layer's BDC operators; a deleted page takes its elements along.
#include <gtest/gtest.h>

#include <string>

#include "document/pdf_structure_tree_test_support.h"
#include "test_support.h"
#include "text/pdf_hidden_text_support.h"

namespace {

using pdftest::Export;
using pdftest::PageFile;
using pdftest::Summary;

TEST(PdfStructureTreeImport, StylesFiguresAndParentTreeOfImportedText) {
    for (const char* tool : {"qpdf", "pdfinfo", "python3"})
        ASSERT_TRUE(paperon::test::hasTool(tool)) << tool;
    const std::string heading = "{6F1C2A10-0000-4000-8000-0000000000A1}";
    const std::string body = "{6F1C2A10-0000-4000-8000-0000000000B2}";
    const std::string noise = "{6F1C2A10-0000-4000-8000-0000000000C3}";
    std::string styles =
        "<documentData><paragraphStyles>"
        "<paragraphStyle id=\"" +
        heading +
        "\" name=\"H\" mainFontStyleId=\"f\""
        " role=\"heading\" roleLevel=\"1\"/>"
        "<paragraphStyle id=\"" +
        body +
        "\" name=\"B\" mainFontStyleId=\"f\""
        " role=\"text\" roleLevel=\"0\"/>"
        "<paragraphStyle id=\"" +
        noise +
        "\" name=\"G\" mainFontStyleId=\"f\""
        " role=\"garbage\" roleLevel=\"0\"/>"
        "</paragraphStyles></documentData>";
    auto par = [](const std::string& style, const pdftest::OcrLine& line) {
        return "<par" + (style.empty() ? std::string() : " style=\"" + style + "\"") + ">" +
               pdftest::LineXml(line) + "</par>";
    };
    std::string first =
        "<page width=\"2550\" height=\"3300\" resolution=\"300\"><block blockType=\"Text\"><text>" +
        par(heading, {400, 340, 420, {{"Harbour", 300, 900}, {"report", 960, 1500}}}) +
        par(body, {600, 540, 620, {{"Tides", 300, 700}, {"rose", 760, 1100}}}) +
        par(noise, {800, 740, 820, {{"~~~", 300, 500}}}) +
        "</text></block><block blockType=\"Picture\" l=\"300\" t=\"1200\" r=\"1500\" "
        "b=\"2000\"></block><block blockType=\"Text\"><text>" +
        par("", {2400, 2340, 2420, {{"Footer", 300, 800}}}) + "</text></block></page>";
    std::string second =
        "<page width=\"2550\" height=\"3300\" resolution=\"300\"><block blockType=\"Text\"><text>" +
        par(body, {600, 540, 620, {{"Second", 300, 800}}}) + "</text></block></page>";
    std::string xml =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<document xmlns=\"") +
        pdftest::kOcrNamespace + "\">" + styles + first + second + "</document>";

    std::string page = "/MediaBox[0 0 612 792]";
    PageFile file = pdftest::ThreePages("", {}, {page, page, page});
    ASSERT_TRUE(file.ok());
    PDF_Document_S* document = file.opened.document;
    ASSERT_STATUS_OK(PDF_Document_Add_Tagging(document));
    const std::string alt = "Tide chart \xE2\x80\x93 March";
    ASSERT_STATUS_OK(PDF_Document_Set_Image_Alt_Text(
        document, reinterpret_cast<const unsigned char*>(alt.data()), alt.size(), 1));
    for (uint64_t index = 0; index < 2; ++index) {
        pdftest::XmlSource source{xml};
        ASSERT_STATUS_OK(PDF_Page_Add_Hidden_Text(document, index, pdftest::XmlSource::Read,
                                                  &source, index, 0, 0));
    }
    paperon::test::ScopedTempDir dir;
    std::string both = Export(file, dir, "imported.pdf");
    EXPECT_EQ(
        "MarkInfo True\n"
        "tree Document[Div@1[H1@1[0] P@1[1] Figure@1{Layout u:Tide chart \xE2\x80\x93 March "
        "[72 312 360 504]} P@1[2]] Div@2[P@2[0]]]\n"
        "keys [0, 1]\n"
        "page 1 StructParents 0 BDC 0 1 2 Nums H1@1[0] P@1[1] P@1[2]\n"
        "page 2 StructParents 1 BDC 0 Nums P@2[0]\n"
        "page 3 StructParents None BDC \n",
        Summary(both, dir));
    auto text = paperon::test::runCommand("pdfinfo -struct-text '" + both + "'");
    EXPECT_EQ(0, text.exitCode) << text.output;
    for (const char* words : {"Harbour report", "Tides rose", "Footer", "Second"})
        EXPECT_NE(std::string::npos, text.output.find(words)) << words << "\n" << text.output;
    EXPECT_EQ(std::string::npos, text.output.find("~~~")) << text.output;

    ASSERT_STATUS_OK(PDF_Document_Delete_Page(document, 1));
    EXPECT_EQ(
        "MarkInfo True\n"
        "tree Document[Div@1[H1@1[0] P@1[1] Figure@1{Layout u:Tide chart \xE2\x80\x93 March "
        "[72 312 360 504]} P@1[2]]]\n"
        "keys [0]\n"
        "page 1 StructParents 0 BDC 0 1 2 Nums H1@1[0] P@1[1] P@1[2]\n"
        "page 2 StructParents None BDC \n",
        Summary(Export(file, dir, "imported-one.pdf"), dir));
}

}  // namespace
