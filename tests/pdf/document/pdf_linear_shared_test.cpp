// Linearised writing of objects that more than one part of a document uses:
// annotations and form XObjects shared between later pages go to the shared
// section, objects a page shares with another catalog entry or a thumbnail
// belong to no page, form fields open the document, outlines written into the
// catalog get an object of their own, what the outlines reach is theirs, and
// a page tree node or the catalog an annotation names is walked into as
// readers walk it. qpdf --check-linearization is the judge; the corpus files
// these shapes come from are checked too.
#include <regex>
#include <string>
#include <vector>

#include "classic_pdf.h"
#include "pdf_open_support.h"
#include "test_support.h"

namespace pdf_linear_shared_test {

namespace {

using paperon::test::runCommand;
using paperon::test::ScopedTempDir;
using pdftest::OpenedDocument;

std::string Stream(const std::string& dictionary, const std::string& data) {
    return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

// Three pages (objects 4, 5, 6 with contents 7, 8, 9) using font 3; each case
// adds to the catalog, the pages and objects from 10 on.
struct Shape {
    const char* name;
    std::string catalog;
    std::string pages[3];
    std::vector<std::string> objects;  // 10, 11, ...
    std::string contents[3];
    int sharedObjects = -1;  // objects in the shared section past the first page's, when known
};

std::string Document(const Shape& s) {
    std::vector<std::string> o;
    o.push_back("<< /Type /Catalog /Pages 2 0 R " + s.catalog + " >>");
    o.push_back("<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R] /Count 3 >>");
    o.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int i = 0; i < 3; ++i) {
        std::string page = s.pages[i];
        if (page.find("/Resources") == std::string::npos)
            page += " /Resources << /Font << /F1 3 0 R >> >>";
        o.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                    std::to_string(7 + i) + " 0 R " + page + " >>");
    }
    for (int i = 0; i < 3; ++i)
        o.push_back(Stream("", "BT /F1 12 Tf 72 700 Td (Page " + std::to_string(i + 1) + ") Tj ET" +
                                   s.contents[i]));
    for (const std::string& object : s.objects) o.push_back(object);
    return pdftest::ClassicFile(o);
}

const std::string kSquare =
    Stream("/Type /XObject /Subtype /Form /BBox [0 0 40 40]", "0 0 40 40 re f");

std::vector<Shape> Shapes() {
    std::vector<Shape> shapes;
    // The same annotation (and its appearance) on pages 2 and 3.
    shapes.push_back(
        {"annotation of two later pages",
         "",
         {"", "/Annots [10 0 R]", "/Annots [10 0 R]"},
         {"<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /AP << /N 11 0 R >> >>", kSquare},
         {},
         2});
    // Page 2's annotation is also what the structure tree points at.
    shapes.push_back({"annotation the structure tree reaches",
                      "/StructTreeRoot 12 0 R /MarkInfo << /Marked true >>",
                      {"", "/Annots [10 0 R] /StructParents 0", ""},
                      {"<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /AP << /N 11 0 R >> "
                       "/StructParent 0 >>",
                       kSquare, "<< /Type /StructTreeRoot /K [13 0 R] >>",
                       "<< /Type /StructElem /S /Figure /P 12 0 R /Pg 5 0 R /K << /Type /OBJR /Obj "
                       "10 0 R >> >>"},
                      {},
                      0});
    // A field on page 3, whose widget the form (an object of its own) lists;
    // the form's font is the pages' too.
    shapes.push_back({"form field on a later page",
                      "/AcroForm 12 0 R",
                      {"", "", "/Annots [10 0 R]"},
                      {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /V (Ada) "
                       "/Rect [72 72 172 92] /P 6 0 R /AP << /N 11 0 R >> >>",
                       kSquare,
                       "<< /Fields [10 0 R] /DR << /Font << /Helv 3 0 R >> >> "
                       "/DA (/Helv 0 Tf 0 g) >>"},
                      {},
                      0});
    // Page 2 draws form 10, which draws form 11; page 3 draws form 11 itself.
    // Font 13 is page 2's alone but named twice (page and form resources).
    shapes.push_back(
        {"nested form XObjects",
         "",
         {"", "/Resources << /Font << /F1 3 0 R /F2 13 0 R >> /XObject << /Fm1 10 0 R >> >>",
          "/Resources << /Font << /F1 3 0 R >> /XObject << /Fm2 11 0 R >> >>"},
         {Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << "
                 "/Fm2 11 0 R >> /Font << /F2 13 0 R >> >>",
                 "/Fm2 Do BT /F2 10 Tf (in) Tj ET"),
          kSquare, "<< /Type /Metadata >>", "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"},
         {"", " /Fm1 Do", " /Fm2 Do"},
         1});
    // Outlines written into the catalog, opened first or not (items of such
    // outlines that name a parent that does not exist: direct-outlines.pdf).
    for (bool first : {true, false})
        shapes.push_back(
            {first ? "direct outlines opened first" : "direct outlines",
             std::string("/Outlines << /Type /Outlines /First 10 0 R /Last 11 0 R /Count 2 >>") +
                 (first ? " /PageMode /UseOutlines" : ""),
             {"", "", ""},
             {"<< /Title (One) /Next 11 0 R /Dest [4 0 R /Fit] >>",
              "<< /Title (Two) /Prev 10 0 R /Dest [6 0 R /Fit] >>"},
             {},
             0});
    // Thumbnails of pages 2 and 3 share a colour space that page 2 draws with.
    const std::string thumb = Stream("/Width 2 /Height 1 /ColorSpace 11 0 R /BitsPerComponent 8",
                                     std::string("\x01\x00", 2));
    shapes.push_back(
        {"thumbnail colour space a page uses",
         "",
         {"", "/Thumb 10 0 R /Resources << /Font << /F1 3 0 R >> /ColorSpace << /C0 11 0 R >> >>",
          "/Thumb 12 0 R"},
         {thumb, "[/Indexed /DeviceRGB 1 <ff000000ff00>]", thumb},
         {"", " /C0 cs 1 sc 0 0 10 10 re f", ""},
         0});
    // Each later page's thumbnail shares the colour space its page draws
    // with: a reader walking a page meets Resources before Thumb, so the
    // colour space is the page's own.
    auto thumbOf = [](int space) {
        return Stream(
            "/Width 2 /Height 1 /ColorSpace " + std::to_string(space) + " 0 R /BitsPerComponent 8",
            std::string("\x01\x00", 2));
    };
    shapes.push_back(
        {"thumbnail sharing its own page's colour space",
         "",
         {"", "/Thumb 10 0 R /Resources << /Font << /F1 3 0 R >> /ColorSpace << /C0 11 0 R >> >>",
          "/Thumb 12 0 R /Resources << /Font << /F1 3 0 R >> /ColorSpace << /C0 13 0 R >> >>"},
         {thumbOf(11), "[/Indexed /DeviceRGB 1 <ff000000ff00>]", thumbOf(13),
          "[/Indexed /DeviceRGB 1 <00ff00ff0000>]"},
         {"", " /C0 cs 1 sc 0 0 10 10 re f", " /C0 cs 1 sc 0 0 10 10 re f"},
         0});
    // An annotation of every page whose action names the page tree node and
    // the catalog: a reader walks into both, so the node and what the
    // catalog holds (here its metadata) are the first page's shared objects.
    shapes.push_back({"annotation naming the page tree and the catalog",
                      "/Metadata 12 0 R",
                      {"/Annots [10 0 R]", "/Annots [10 0 R]", "/Annots [10 0 R]"},
                      {"<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /AP << /N 11 0 R >> "
                       "/A << /S /GoTo /D [4 0 R /Fit] /Tree 2 0 R /Root 1 0 R >> >>",
                       kSquare, Stream("/Type /Metadata /Subtype /XML", "<x/>")},
                      {},
                      -1});
    // Structure destinations (SD) into a structure tree, from the opening
    // action and from every outline item, opened with the outlines or not:
    // what the outlines reach is theirs, though opening the document needs
    // it too.
    for (bool first : {true, false})
        shapes.push_back(
            {first ? "structure destinations opened with the outlines" : "structure destinations",
             std::string("/Outlines 10 0 R /StructTreeRoot 13 0 R /MarkInfo << /Marked true >> "
                         "/OpenAction << /S /GoTo /D [4 0 R /Fit] /SD [15 0 R /Fit] >>") +
                 (first ? " /PageMode /UseOutlines" : ""),
             {"/StructParents 0", "/StructParents 1", "/StructParents 2"},
             {"<< /Type /Outlines /First 11 0 R /Last 12 0 R /Count 2 >>",
              "<< /Title (One) /Parent 10 0 R /Next 12 0 R /A << /S /GoTo /D [4 0 R /Fit] "
              "/SD [15 0 R /Fit] >> >>",
              "<< /Title (Two) /Parent 10 0 R /Prev 11 0 R /A << /S /GoTo /D [6 0 R /Fit] "
              "/SD [17 0 R /Fit] >> >>",
              "<< /Type /StructTreeRoot /K 14 0 R /ParentTree 18 0 R >>",
              "<< /Type /StructElem /S /Document /P 13 0 R /K [15 0 R 16 0 R 17 0 R] >>",
              "<< /Type /StructElem /S /P /P 14 0 R /Pg 4 0 R /K 0 >>",
              "<< /Type /StructElem /S /P /P 14 0 R /Pg 5 0 R /K 0 >>",
              "<< /Type /StructElem /S /P /P 14 0 R /Pg 6 0 R /K 0 >>",
              "<< /Nums [0 [15 0 R] 1 [16 0 R] 2 [17 0 R]] >>"},
             {},
             -1});
    // A transparency group in an ICC colour space on the first page, all its
    // boxes, and an empty outline root.
    shapes.push_back(
        {"transparency group in an ICC colour space",
         "/Outlines << /Type /Outlines /Count 0 >>",
         {"/Group << /Type /Group /S /Transparency /CS [/ICCBased 10 0 R] >> /CropBox [0 0 600 "
          "780] /BleedBox [0 0 600 780] /TrimBox [0 0 600 780] /ArtBox [0 0 600 780]",
          "", ""},
         {Stream("/N 1", std::string(128, '\0'))},
         {},
         -1});
    return shapes;
}

class PdfLinearShared : public ::testing::Test {
  protected:
    std::string Save(const std::string& name, const std::string& bytes) {
        std::string path = dir.file(name);
        paperon::test::writeFile(path, pdftest::Bytes(bytes));
        return path;
    }

    std::string Write(PDF_Document_S* document, bool linear) {
        EXPECT_EQ(0L, PDF_Document_Set_Property(document, PDF_PROPERTY_LINEARISE, linear ? 1 : 0));
        paperon::test::ByteSink sink;
        EXPECT_EQ(0L, PDF_Document_Export_Document(document, pdftest::WriteBytes, &sink));
        return sink.text();
    }

    // No linearisation warning and no other complaint.
    void ExpectClean(const std::string& path) {
        auto check = runCommand("qpdf --check-linearization '" + path + "'");
        EXPECT_EQ(0, check.exitCode) << check.output;
        EXPECT_NE(std::string::npos, check.output.find("no linearization errors")) << check.output;
        EXPECT_EQ(std::string::npos, check.output.find("WARNING")) << check.output;
        auto whole = runCommand("qpdf --check '" + path + "'");
        EXPECT_EQ(0, whole.exitCode) << whole.output;
        EXPECT_EQ(std::string::npos, whole.output.find("WARNING")) << whole.output;
    }

    static long Shown(const std::string& text, const std::string& key) {
        std::smatch m;
        if (!std::regex_search(text, m, std::regex(key + R"(: (\d+))"))) return -1;
        return std::stol(m[1].str());
    }

    ScopedTempDir dir;
};

TEST_F(PdfLinearShared, SharedObjectsGoWhereReadersLookForThem) {
    for (const Shape& shape : Shapes()) {
        SCOPED_TRACE(shape.name);
        OpenedDocument opened(Document(shape), 0);
        ASSERT_EQ(0L, opened.status);
        std::string linear = Write(opened.document, true);
        std::string path = Save("linear.pdf", linear);
        ExpectClean(path);
        auto shown = runCommand("qpdf --show-linearization '" + path + "'").output;
        EXPECT_EQ(3, Shown(shown, "npages")) << shown;
        if (shape.sharedObjects >= 0) {
            EXPECT_EQ(shape.sharedObjects,
                      Shown(shown, "nshared_total") - Shown(shown, "nshared_first_page"))
                << shown;
        }
        // Written again the document is unchanged: plain it is whole, and
        // linearised it gives the same bytes.
        std::string plain = Write(opened.document, false);
        auto check = runCommand("qpdf --check '" + Save("plain.pdf", plain) + "'");
        EXPECT_EQ(0, check.exitCode) << check.output;
        EXPECT_TRUE(Write(opened.document, true) == linear);
        EXPECT_TRUE(paperon::test::popplerPages(dir.file("plain.pdf"), dir) ==
                    paperon::test::popplerPages(path, dir))
            << "renders differently";
    }
}

// Outlines written into the catalog become an object; a reader finds them
// with the first page when they open with it.
TEST_F(PdfLinearShared, DirectOutlinesGetAnObject) {
    Shape shape = Shapes()[4];
    ASSERT_NE(std::string::npos, std::string(shape.name).find("opened first"));
    OpenedDocument opened(Document(shape), 0);
    ASSERT_EQ(0L, opened.status);
    std::string path = Save("outlines.pdf", Write(opened.document, true));
    auto root = runCommand("qpdf --show-object=trailer '" + path + "'").output;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(root, m, std::regex(R"(/Root (\d+) 0 R)"))) << root;
    auto catalog = runCommand("qpdf --show-object=" + m[1].str() + " '" + path + "'").output;
    EXPECT_TRUE(std::regex_search(catalog, std::regex(R"(/Outlines \d+ 0 R)"))) << catalog;
    auto shown = runCommand("qpdf --show-linearization '" + path + "'").output;
    EXPECT_NE(std::string::npos, shown.find("Outlines Hint Table")) << shown;
    EXPECT_EQ(3, Shown(shown.substr(shown.find("Outlines Hint Table")), "nobjects")) << shown;
}

// A page object the tree lists twice cannot have a run for each place: the
// linearised write refuses it with -75 before sending anything, and the
// document still writes plain.
TEST_F(PdfLinearShared, PageListedTwiceIsRefused) {
    std::vector<std::string> o = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
        Stream("", "0 0 10 10 re f")};
    OpenedDocument opened(pdftest::ClassicFile(o), 0);
    ASSERT_EQ(0L, opened.status);
    ASSERT_EQ(0L, PDF_Document_Set_Property(opened.document, PDF_PROPERTY_LINEARISE, 1));
    paperon::test::ByteSink sink;
    EXPECT_EQ(-75L, PDF_Document_Export_Document(opened.document, pdftest::WriteBytes, &sink));
    EXPECT_TRUE(sink.text().empty());
    std::string path = Save("plain.pdf", Write(opened.document, false));
    EXPECT_EQ("2\n", runCommand("qpdf --show-npages '" + path + "'").output);
}

// A refused allocation anywhere in the layout (the usage records, the held
// objects, the outlines' new object) answers -7 and leaves a document whose
// next linearised write is the one a never-failed write gives.
TEST_F(PdfLinearShared, EveryRefusedAllocationLeavesADocumentThatWritesAgain) {
    Shape shape = Shapes()[4];
    ASSERT_NE(std::string::npos, std::string(shape.name).find("opened first"));
    std::string input = Document(shape);
    std::string reference;
    size_t allocations = 0;
    {
        OpenedDocument opened(input, 0);
        ASSERT_EQ(0L, opened.status);
        size_t before = opened.allocator.calls;
        reference = Write(opened.document, true);
        allocations = opened.allocator.calls - before;
    }
    ASSERT_GT(allocations, 10u);
    for (size_t n = 1; n <= allocations; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        OpenedDocument opened(input, 0);
        ASSERT_EQ(0L, opened.status);
        ASSERT_EQ(0L, PDF_Document_Set_Property(opened.document, PDF_PROPERTY_LINEARISE, 1));
        opened.allocator.failAt = opened.allocator.calls + n;
        paperon::test::ByteSink sink;
        long status = PDF_Document_Export_Document(opened.document, pdftest::WriteBytes, &sink);
        opened.allocator.failAt = 0;
        if (status == 0) continue;  // a refusal the writer could live with
        EXPECT_EQ(PDF_ERR_OUT_OF_MEMORY, status);
        EXPECT_TRUE(Write(opened.document, true) == reference);
    }
}

// The corpus files each of these shapes was found in.
TEST_F(PdfLinearShared, CorpusFiles) {
    for (const char* name :
         {"form-fields-and-annotations-shared.pdf", "fields-split-1.pdf",
          "nested-form-xobjects.pdf", "nested-images.pdf", "form-xobjects-some-resources2.pdf",
          "direct-outlines.pdf", "lin9.pdf"}) {
        SCOPED_TRACE(name);
        std::string source = paperon::test::testdata(std::string("pdf-corpus/") + name).string();
        OpenedDocument opened(pdftest::Text(paperon::test::readFile(source)), 4);
        ASSERT_LE(0L, opened.status);
        std::string path = Save("corpus.pdf", Write(opened.document, true));
        ExpectClean(path);
        EXPECT_EQ(runCommand("qpdf --show-npages '" + source + "'").output,
                  runCommand("qpdf --show-npages '" + path + "'").output);
    }
}

}  // namespace

}  // namespace pdf_linear_shared_test
