// Copying pages between documents: the copy's own resources and boxes
// (inherited ones pushed down in the source), links that no longer jump,
// optional-content groups with the source's initial OFF state, associated
// files in the embedded files, the version; read back by pikepdf, qpdf and
// pdfinfo, also for pages of corpus files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/pdf_catalog.h"
#include "document/pdf_file_pages.h"
#include "document/pdf_page.h"
#include "document/pdf_page_test_support.h"
#include "document/pdf_page_tree.h"
#include "file/pdf_file.h"

namespace pdf_file_pages_copy_test {

namespace {

using pdftest::PageFile;
using pdftest::PageTree;
using pdftest::StreamObject;

std::string Python() {
    for (const char* candidate : {"/usr/bin/python3", "python3"})
        if (paperon::test::runCommand(std::string(candidate) + " -c 'import pikepdf' 2>/dev/null")
                .exitCode == 0)
            return candidate;
    return "";
}

struct Written {
    paperon::test::ScopedTempDir dir;
    std::string path;
    explicit Written(const std::string& bytes) : path(dir.file("out.pdf")) {
        paperon::test::writeFile(path, pdftest::Bytes(bytes));
    }
    paperon::test::CommandResult Run(const std::string& command) const {
        return paperon::test::runCommand(command + " '" + path + "'");
    }
    paperon::test::CommandResult Script(const std::string& python, const std::string& code) const {
        std::string script = dir.file("script.py");
        paperon::test::writeFile(script, pdftest::Bytes(code));
        return paperon::test::runCommand(python + " '" + script + "' '" + path + "'");
    }
};

// The document as the writer exports it.
std::string Exported(PageFile& file) {
    pdftest::ByteSink sink;
    EXPECT_STATUS_OK(
        PDF_Document_Export_Document(file.opened.document, pdftest::WriteBytes, &sink));
    return sink.text();
}

std::string Value(PageFile& file, PDF_Dictionary_S* dictionary, const char* key) {
    PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(dictionary, key);
    return value ? file.Text(value) : "-";
}

PDF_Dictionary_S* PageDictionary(PDF_Object_S* page) {
    return static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(page), PDF_DATA_DICTIONARY));
}

// Source: catalog 1 with two groups A (10) and B (11), B initially OFF;
// root 2 hands down MediaBox, Rotate and Resources (an image 9 under an
// OCMD 12 over both groups); page 3 paints the image, links to page 4 and
// carries a file 13 as associated file.
std::vector<std::string> SourceObjects() {
    std::vector<std::string> objects = PageTree(
        "/MediaBox[0 0 300 400]/Rotate 90/Resources<</XObject<</Im0 9 0 R>>>>",
        {"/Contents 5 0 R/Annots[<</Type/Annot/Subtype/Link/Rect[0 0 10 10]/Dest[4 0 R/Fit]>>]"
         "/AF[13 0 R]",
         "/Contents 6 0 R"},
        {StreamObject("q 100 0 0 100 0 0 cm /Im0 Do Q"), StreamObject("q Q"), "<<>>", "<<>>",
         StreamObject("\xff\x00\xff\x00",
                      "/Type/XObject/Subtype/Image/Width 2/Height 2/BitsPerComponent 8"
                      "/ColorSpace/DeviceGray/OC 12 0 R"),
         "<</Type/OCG/Name(A)>>", "<</Type/OCG/Name(B)>>",
         "<</Type/OCMD/OCGs[10 0 R 11 0 R]/P/AllOn>>", "<</Type/Filespec/F(notes.txt)>>"});
    objects[0] =
        "<</Type/Catalog/Pages 2 0 R/OCProperties<</OCGs[10 0 R 11 0 R]/D<</OFF[11 0 R]>>>>>>";
    return objects;
}

TEST(PdfFilePagesCopy, CopiedPageStandsOnItsOwn) {
    PageFile source(SourceObjects());
    PageFile target(PageTree("/MediaBox[0 0 200 200]", {"/Mark 0", "/Mark 1"}));
    ASSERT_TRUE(source.ok());
    ASSERT_TRUE(target.ok());
    source.File()->version = 6;
    ASSERT_STATUS_OK(PDF_Document_Copy_Page(target.opened.document, 1, source.opened.document, 0));
    EXPECT_EQ(6, target.File()->version);
    EXPECT_EQ(6, target.File()->versionLimit);
    ASSERT_EQ(3u, PDF_Page_Tree__Number_Of_Pages(target.Object(2)));
    PDF_Object_S* copy = PDF_Catalog__Get_Page_Object(target.Object(1), 1);
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(source.Object(3), copy);
    PDF_Dictionary_S* page = PageDictionary(copy);
    // The inherited entries were pushed down into the source's pages first.
    EXPECT_EQ("[0 0 300 400]", Value(target, page, "MediaBox"));
    EXPECT_EQ("90", Value(target, page, "Rotate"));
    EXPECT_EQ("[0 0 300 400]", Value(source, PageDictionary(source.Object(4)), "MediaBox"));
    EXPECT_EQ("-", Value(source, source.Dictionary(2), "MediaBox"));
    // The link no longer jumps into another document.
    auto* annots = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(page, "Annots"), PDF_DATA_ARRAY));
    ASSERT_EQ(1u, PDF_Array__Number_Of_Elements(annots));
    auto* link = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Array__Get_Data(annots, 0), PDF_DATA_DICTIONARY));
    EXPECT_EQ("-", Value(target, link, "Dest"));
    // The copy's Parent is its new tree; the source page is still in its own.
    EXPECT_EQ(target.Object(2),
              PDF_Data_Object__Get_Referenced_Object(PDF_Dictionary__Get_Value(page, "Parent")));
    EXPECT_EQ(2u, PDF_Page_Tree__Number_Of_Pages(source.Object(2)));
    // The image and its groups are this document's own objects now.
    PDF_Page_Properties_S properties{};
    uint64_t id = 0;
    ASSERT_STATUS_OK(PDF_Document_Get_Page_Properties(target.opened.document, 1, &properties, &id));
    EXPECT_EQ(PDF_Object__ID(copy), id);
    EXPECT_EQ(1u, properties.imageCount);
    EXPECT_EQ(1u, properties.rotation);
    uint64_t count = 0;
    ASSERT_STATUS_OK(PDF_Page_Get_Painted_Images_Count(target.opened.document, 1, &count));
    EXPECT_EQ(1u, count);
}

// Each copy clears the walk marks it set, and only those: the next copy and
// the writer see every object again. The source page is copied three times,
// its image and groups each time anew.
TEST(PdfFilePagesCopy, CopiesLeaveNoObjectMarked) {
    PageFile source(SourceObjects());
    PageFile target(PageTree("/MediaBox[0 0 200 200]", {"/Mark 0", "/Mark 1"}));
    ASSERT_TRUE(source.ok());
    ASSERT_TRUE(target.ok());
    for (uint64_t position : {2, 0, 3})
        ASSERT_STATUS_OK(
            PDF_Document_Copy_Page(target.opened.document, position, source.opened.document, 0));
    PDF_Xref_Trailer_S* section = target.File()->mainSection;
    size_t marked = 0;
    for (size_t i = 0; i < section->count; ++i) marked += PDF_Object__Access(section->objects[i]);
    EXPECT_EQ(0u, marked) << "of " << section->count << " objects";
    ASSERT_EQ(5u, PDF_Page_Tree__Number_Of_Pages(target.Object(2)));
    uint64_t images = 0;
    for (uint64_t page : {0, 3, 4}) {  // the copies
        uint64_t count = 0;
        ASSERT_STATUS_OK(PDF_Page_Get_Painted_Images_Count(target.opened.document, page, &count));
        images += count;
    }
    EXPECT_EQ(3u, images);
    if (!paperon::test::hasTool("qpdf")) GTEST_SKIP() << "qpdf missing";
    Written written(Exported(target));
    auto check = written.Run("qpdf --check");
    EXPECT_EQ(0, check.exitCode) << check.output;
    auto pages = written.Run("qpdf --show-npages");
    EXPECT_EQ("5\n", pages.output);
}

// The OCMD's two groups join the target with the source's states, and the
// associated file joins the embedded files; pikepdf reads the written file.
TEST(PdfFilePagesCopy, OptionalContentAndAssociatedFilesInPikepdf) {
    PageFile source(SourceObjects());
    PageFile target(PageTree("/MediaBox[0 0 200 200]", {"/Mark 0"}));
    ASSERT_TRUE(source.ok());
    ASSERT_TRUE(target.ok());
    ASSERT_STATUS_OK(PDF_Document_Copy_Page(target.opened.document, 0, source.opened.document, 0));
    // Copied twice: the groups are listed once each (two copies of each).
    ASSERT_STATUS_OK(PDF_Document_Copy_Page(target.opened.document, 9, source.opened.document, 0));
    PDF_Object_S* catalog = target.Object(1);
    auto* properties = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(target.Dictionary(1), "OCProperties"), PDF_DATA_DICTIONARY));
    ASSERT_NE(nullptr, properties);
    auto* groups = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(properties, "OCGs"), PDF_DATA_ARRAY));
    ASSERT_EQ(4u, PDF_Array__Number_Of_Elements(groups));
    int off = 0;
    for (uint64_t i = 0; i < 4; ++i) {
        PDF_Object_S* group =
            PDF_Data_Object__Get_Referenced_Object(PDF_Array__Get_Data(groups, i));
        ASSERT_NE(nullptr, group);
        EXPECT_TRUE(PdfXrefTrailerContains(target.File()->mainSection, group) ||
                    PDF_Object__Number(group) != 0);
        off += PDF_Catalog__Get_OCG_Initial_Off(catalog, group);
    }
    EXPECT_EQ(2, off);
    std::string python = Python();
    if (python.empty()) GTEST_SKIP() << "pikepdf is not installed (Debian package python3-pikepdf)";
    if (!paperon::test::hasTool("qpdf")) GTEST_SKIP() << "qpdf missing";
    Written written(Exported(target));
    auto check = written.Run("qpdf --check");
    EXPECT_EQ(0, check.exitCode) << check.output;
    auto read = written.Script(python, R"(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
d = pdf.Root.OCProperties.D
off = {g.objgen for g in d.get('/OFF', [])}
for page in (pdf.pages[0], pdf.pages[2]):
    image = page.Resources.XObject.Im0
    oc = image.OC
    print(str(oc.Type), ' '.join(str(g.Name) + ('=OFF' if g.objgen in off else '=ON')
                                 for g in oc.OCGs))
print(len(pdf.Root.OCProperties.OCGs), 'groups')
names = pdf.Root.Names.EmbeddedFiles.Names
print([str(n) for n in list(names)[0::2]], 'Dest' in pdf.pages[0].Annots[0])
)");
    EXPECT_EQ("/OCMD A=ON B=OFF\n/OCMD A=ON B=OFF\n4 groups\n['notes.txt'] False\n", read.output);
}

TEST(PdfFilePagesCopy, Statuses) {
    PageFile source(SourceObjects());
    PageFile target(PageTree("/MediaBox[0 0 200 200]", {"/Mark 0"}));
    ASSERT_TRUE(source.ok());
    ASSERT_TRUE(target.ok());
    EXPECT_STATUS(-500, PDF_Document_Copy_Page(nullptr, 0, source.opened.document, 0));
    EXPECT_STATUS(-500, PDF_Document_Copy_Page(target.opened.document, 0, nullptr, 0));
    EXPECT_STATUS(-25,
                  PDF_Document_Copy_Page(target.opened.document, 0, source.opened.document, 2));
    EXPECT_STATUS(-500, PDF_File__Copy_Page(nullptr, 0, source.File(), 0));
    EXPECT_EQ(1u, PDF_Page_Tree__Number_Of_Pages(target.Object(2)));
    // A source without page tree.
    PageFile bare(std::vector<std::string>{"<</Type/Catalog>>"});
    ASSERT_TRUE(bare.ok());
    EXPECT_STATUS(-75, PDF_Document_Copy_Page(target.opened.document, 0, bare.opened.document, 0));
}

// Pages of corpus files copied into one another: qpdf checks the result,
// pdfinfo counts its pages and gives the copies the sizes and turns of
// their originals.
TEST(PdfFilePagesCopy, CorpusPagesCopiedBetweenFiles) {
    if (!paperon::test::hasTool("qpdf") || !paperon::test::hasTool("pdfinfo"))
        GTEST_SKIP() << "qpdf or pdfinfo (poppler-utils) missing";
    const std::string corpus = paperon::test::testdata("pdf-corpus").string() + "/";
    auto read = [&](const std::string& name) {
        return pdftest::Text(paperon::test::readFile(corpus + name));
    };
    PageFile target(read("11-pages.pdf"), 4);
    PageFile source(read("rotated.pdf"), 4);
    ASSERT_TRUE(target.ok());
    ASSERT_TRUE(source.ok());
    for (uint64_t i = 0; i < 3; ++i)
        ASSERT_STATUS_OK(
            PDF_Document_Copy_Page(target.opened.document, 2 * i, source.opened.document, i));
    Written written(Exported(target));
    auto check = written.Run("qpdf --check");
    EXPECT_EQ(0, check.exitCode) << check.output;
    auto info = written.Run("pdfinfo -f 1 -l 14");
    EXPECT_NE(std::string::npos, info.output.find("Pages:           14\n")) << info.output;
    Written original(read("rotated.pdf"));
    auto sizes = original.Run("pdfinfo -f 1 -l 3");
    for (int page : {1, 2, 3})
        for (const char* field : {" size:", " rot:"}) {
            std::string from = "Page    " + std::to_string(page) + field;
            std::string to = "Page    " + std::to_string(2 * page - 1) + field;
            size_t a = sizes.output.find(from), b = info.output.find(to);
            ASSERT_NE(std::string::npos, a) << sizes.output;
            ASSERT_NE(std::string::npos, b) << info.output;
            EXPECT_EQ(
                sizes.output.substr(a + from.size(), sizes.output.find('\n', a) - a - from.size()),
                info.output.substr(b + to.size(), info.output.find('\n', b) - b - to.size()));
        }
}

}  // namespace

}  // namespace pdf_file_pages_copy_test
