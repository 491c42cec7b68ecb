// JPM pages as PDF pages: a scan compressed with one record through the JPM
// route and the PDF route renders in the engine as mutool draws the PDF
// (pdftoppm within its own distance from mutool); the JPM document exported
// as PDF passes qpdf, lists its layers in pdfimages and draws as the page
// coded straight into PDF. JBIG2 masks travel as embedded streams. The page record
// takes the unrotated size, the layout placement from the bottom edge and
// the unsupported marks; a page without capture resolution adds no page.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "jpm/jpm_document_fixture.h"
#include "mrc/pdf_page.h"
#include "pdfdoc/engine_listeners.h"

namespace jpm_document_pdf_test {

namespace {

using jpm_document_test::ByteReader;
using jpm_document_test::Bytes;
using jpm_document_test::ByteWriter;
using jpm_document_test::ImageRows;
using jpm_document_test::JpmDocumentTest;
using jpm_document_test::Occurrences;

// Rows of a page rendered through the document handle, RGB.
struct Rendered {
    cv::Mat image;
    static long Take(const unsigned char* line, uint64_t, uint64_t last, uint64_t row, uint64_t,
                     uint64_t count, void* param) {
        auto* self = static_cast<Rendered*>(param);
        if (last != 2) return -1234;
        if (self->image.empty()) self->image.create(0, static_cast<int>(count), CV_8UC3);
        if (row != static_cast<uint64_t>(self->image.rows)) return -1235;
        cv::Mat out(1, static_cast<int>(count), CV_8UC3);
        std::memcpy(out.data, line, count * 3);
        self->image.push_back(out);
        return 0;
    }
};

double Psnr(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return 0.0;
    return cv::PSNR(a, b);
}

// The share of pixels on the same side of mid-grey in both images.
double BinarisedAlike(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size()) return 0.0;
    cv::Mat ga, gb, ba, bb, diff;
    cv::cvtColor(a, ga, cv::COLOR_RGB2GRAY);
    cv::cvtColor(b, gb, cv::COLOR_RGB2GRAY);
    cv::threshold(ga, ba, 127, 255, cv::THRESH_BINARY);
    cv::threshold(gb, bb, 127, 255, cv::THRESH_BINARY);
    cv::absdiff(ba, bb, diff);
    return 1.0 - static_cast<double>(cv::countNonZero(diff)) / static_cast<double>(diff.total());
}

cv::Mat Mutool(const std::string& pdf, int dpi, const std::string& png) {
    pdfdoc_test::RunTool("mutool draw -q -r " + std::to_string(dpi) + " -c rgb -o '" + png + "' '" +
                         pdf + "' 1");
    cv::Mat bgr = cv::imread(png, cv::IMREAD_COLOR);
    cv::Mat rgb;
    if (!bgr.empty()) cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    return rgb;
}

bool HaveTools() {
    for (const char* tool : {"qpdf", "pdfimages", "pdftoppm", "mutool"})
        if (!paperon::test::hasTool(tool)) return false;
    return true;
}

class JpmPdfTest : public JpmDocumentTest {
  protected:
    JPM_Handle_PDF_Document_S* TrackPdf(JPM_Handle_PDF_Document_S* pdf) {
        pdfs_.push_back(pdf);
        return pdf;
    }
    std::string WritePdf(JPM_Handle_PDF_Document_S* pdf, const std::string& name) {
        ByteWriter writer;
        EXPECT_STATUS_OK(JPM_PDF_Document_Export_Document(pdf, ByteWriter::Write, &writer));
        const std::string path = dir_.file(name);
        paperon::test::writeFile(path, writer.bytes);
        return path;
    }
};

// One record, two routes: the JPM page rendered by the engine at 1:1 and the
// PDF page drawn by the peers at the scan's 300 dpi agree; the JPM document
// exported as PDF is a file the peers accept and draw as the direct one.
TEST_F(JpmPdfTest, ScanThroughBothRoutesRendersAlike) {
    if (!HaveTools()) GTEST_SKIP() << "qpdf, poppler-utils or mutool missing";
    const cv::Mat scan = pdfdoc_test::Scan("dev03_kant_aufklaerung_1784_0017.tif", 640, 800);
    ASSERT_FALSE(scan.empty());
    SetPage(scan, 300, true, false);
    // PDF/A-2u: no /Interpolate, so the peers draw the pixels as coded.
    ASSERT_STATUS_OK(JPM_PDF_Compress_Set_PDF_A_Conform_Ex(comp_, 4));
    JPM_Handle_Document_S* jpm = Compress(scan);
    ASSERT_NE(nullptr, jpm);
    ImageRows rows{&scan};
    JPM_Handle_PDF_Document_S* direct = nullptr;
    ASSERT_STATUS_OK(
        JPM_PDF_Compress_Page(comp_, ImageRows::Line, &rows, nullptr, nullptr, &direct));
    TrackPdf(direct);
    const std::string directPdf = WritePdf(direct, "direct.pdf");

    ASSERT_STATUS_OK(JPM_Document_Set_Property(jpm, JPM_DOCUMENT_PROP_OUTPUT_FORM, 0));
    Rendered ours;
    ASSERT_STATUS_OK(JPM_Document_Decompress_Page(jpm, 1, 1, Rendered::Take, &ours, 0, 0, 0, 0));
    const cv::Mat poppler = pdfdoc_test::Render(directPdf, 1, 300, dir_.file("direct"));
    const cv::Mat mupdfDirect = Mutool(directPdf, 300, dir_.file("direct-mutool.png"));
    EXPECT_GE(Psnr(ours.image, mupdfDirect), 30.0);
    EXPECT_GE(BinarisedAlike(ours.image, mupdfDirect), 0.995);
    // pdftoppm draws the full-size 1-bit soft mask of the one-third-size
    // foreground with softened edges (27.5 dB against mutool and
    // Ghostscript, which agree with each other at 41 dB): it is held to
    // that distance.
    EXPECT_GE(Psnr(ours.image, poppler), 26.0);
    EXPECT_GE(BinarisedAlike(ours.image, poppler), 0.985);

    // The JPM document as PDF, with the page's layers in optional content.
    ASSERT_STATUS_OK(JPM_Document_Set_Page_Property(jpm, 8003, 1));
    ASSERT_STATUS_OK(JPM_Document_Set_Page_Property(jpm, 8004, 1));
    JPM_Handle_PDF_Document_S* exported = nullptr;
    unsigned long flags = 99;
    ASSERT_STATUS_OK(JPM_Document_Export_PDF_Document_Ex(jpm, &exported, &flags, 4));
    TrackPdf(exported);
    EXPECT_EQ(0ul, flags);
    const std::string exportedPdf = WritePdf(exported, "exported.pdf");
    pdfdoc_test::RunTool("qpdf --check '" + exportedPdf + "'");
    const std::string images = pdfdoc_test::RunTool("pdfimages -list '" + exportedPdf + "'");
    // Background and foreground as JPEG 2000, the T.6 mask as the foreground's soft mask.
    EXPECT_EQ(2, Occurrences(images, " jpx ")) << images;
    EXPECT_EQ(1, Occurrences(images, "smask")) << images;
    EXPECT_EQ(1, Occurrences(images, "ccitt")) << images;
    const std::string info = pdfdoc_test::RunTool("pdfinfo '" + exportedPdf + "'");
    EXPECT_NE(std::string::npos, info.find("153.6 x 192 pts")) << info;
    const cv::Mat popplerExported = pdfdoc_test::Render(exportedPdf, 1, 300, dir_.file("exp"));
    const cv::Mat mupdf = Mutool(exportedPdf, 300, dir_.file("exp-mutool.png"));
    // The exported page draws as the page coded straight into PDF.
    EXPECT_GE(Psnr(popplerExported, poppler), 45.0);
    EXPECT_GE(Psnr(mupdf, mupdfDirect), 45.0);
    EXPECT_GE(Psnr(ours.image, mupdf), 30.0);
    EXPECT_GE(BinarisedAlike(ours.image, mupdf), 0.995);
    EXPECT_GE(Psnr(popplerExported, mupdf), 26.0);
    EXPECT_GE(BinarisedAlike(popplerExported, mupdf), 0.985);
}

// The page record of a JPM page: a quarter turn un-swaps the displayed size,
// a layout added at offsets sits that far from the top, the resolution is
// read in dots per inch; PDF/A-1 keeps no JPEG 2000 object and ignores the
// page's optional-content flags; the current page is the same afterwards.
TEST_F(JpmPdfTest, PageRecordsFromJpmPages) {
    const cv::Mat page = pdfdoc_test::Plain(cv::Scalar(250, 245, 235), 160, 120);
    const cv::Mat patch = pdfdoc_test::Plain(cv::Scalar(200, 230, 250), 40, 30);
    SetPage(page, 200, false, false);
    JPM_Handle_Document_S* document = Compress(page);
    ASSERT_NE(nullptr, document);
    SetPage(patch, 200, false, false);
    ImageRows rows{&patch};
    ASSERT_STATUS_OK(JPM_Compress_Add_To_Page(comp_, document, ImageRows::Line, &rows, nullptr,
                                              nullptr, 10, 20));
    EXPECT_EQ(4u, PageProperty(document, JPM_PAGE_PROPERTY_LAYOUT_OBJECTS));
    ASSERT_STATUS_OK(JPM_Document_Rotate_Page(document, 1));
    EXPECT_EQ(120u, PageProperty(document, JPM_PAGE_PROPERTY_WIDTH));

    JPM_Memory_S* memory = JPM_Document_Get_Memory(document);
    JPM_PDF_Page_S* record = nullptr;
    ASSERT_STATUS_OK(JPM_PDF_Page_New(&record, memory));
    unsigned long unsupported = 7;
    ASSERT_STATUS_OK(JPM_PDF_Page_Copy_JPM_Page(record,
                                                JPM_Page_Get_Box(JPM_Document_Get_Page(document)),
                                                memory, nullptr, &unsupported, 0));
    EXPECT_EQ(0ul, unsupported);
    EXPECT_EQ(160u, record->width);
    EXPECT_EQ(120u, record->height);
    EXPECT_EQ(1u, record->orientation);
    EXPECT_NEAR(200.0, record->horizontal_dpi, 0.01);
    EXPECT_NEAR(200.0, record->vertical_dpi, 0.01);
    // Background and mask of the page, then background and mask of the patch.
    std::vector<JPM_PDF_Page_Layer_S*> nodes;
    for (JPM_PDF_Page_Layer_S* node = record->layers; node != nullptr; node = node->next)
        nodes.push_back(node);
    ASSERT_EQ(4u, nodes.size());
    EXPECT_EQ(0u, nodes[0]->y);
    EXPECT_NE(nullptr, nodes[0]->image);
    EXPECT_NE(nullptr, nodes[1]->mask);
    EXPECT_EQ(10u, nodes[2]->x);
    EXPECT_EQ(120u - 20u - 30u, nodes[2]->y);
    EXPECT_EQ(40u, nodes[2]->width);
    EXPECT_EQ(30u, nodes[2]->height);
    EXPECT_EQ(JPM_CODER_JPEG2000, nodes[2]->image->coder);
    ASSERT_STATUS_OK(JPM_PDF_Page_Delete(&record, memory));

    // PDF/A-1b: the JPEG 2000 background and foreground stay out.
    ASSERT_STATUS_OK(JPM_Document_Set_Page_Property(document, 8003, 2));
    JPM_Handle_PDF_Document_S* pdfa = nullptr;
    unsigned long flags = 0;
    ASSERT_STATUS_OK(JPM_Document_Export_PDF_Document_Ex(document, &pdfa, &flags, 2));
    TrackPdf(pdfa);
    EXPECT_EQ(JPM_PDF_UNSUPPORTED_CODER, flags);
    EXPECT_EQ(0u, JPM_Page_Get_Current(JPM_Document_Get_Page(document)));
    uint64_t quarterTurns = 0;
    EXPECT_STATUS_OK(
        JPM_PDF_Document_Get_Property(pdfa, JPM_PDF_DOCUMENT_PROP_PAGE_ROTATION, &quarterTurns));
    EXPECT_EQ(1u, quarterTurns);
    if (paperon::test::hasTool("qpdf")) {
        const std::string path = WritePdf(pdfa, "pdfa1.pdf");
        pdfdoc_test::RunTool("qpdf --check '" + path + "'");
        const std::string json = pdfdoc_test::RunTool("qpdf --json '" + path + "'");
        EXPECT_EQ(std::string::npos, json.find("/OCProperties")) << "no optional content";
        EXPECT_EQ(std::string::npos, json.find("/JPXDecode"));
    }
}

// A JBIG2 mask leaves the JPM file as an embedded JBIG2 stream that the
// peers decode to the engine's own rendering.
TEST_F(JpmPdfTest, JbigMaskBecomesAnEmbeddedStream) {
    if (!HaveTools()) GTEST_SKIP() << "qpdf, poppler-utils or mutool missing";
    const cv::Mat page = pdfdoc_test::RedText(480, 240);
    SetPage(page, 150, false, false);
    ASSERT_STATUS_OK(
        JPM_Compress_Set_Property(comp_, JPM_COMPRESS_PROP_MASK_CODER, JPM_CODER_JBIG2));
    JPM_Handle_Document_S* document = Compress(page);
    ASSERT_NE(nullptr, document);
    Rendered ours;
    ASSERT_STATUS_OK(
        JPM_Document_Decompress_Page(document, 1, 1, Rendered::Take, &ours, 0, 0, 0, 0));
    JPM_Handle_PDF_Document_S* pdf = nullptr;
    unsigned long flags = 0;
    ASSERT_STATUS_OK(JPM_Document_Export_PDF_Document(document, &pdf, &flags));
    TrackPdf(pdf);
    EXPECT_EQ(0ul, flags);
    const std::string path = WritePdf(pdf, "jbig2.pdf");
    pdfdoc_test::RunTool("qpdf --check '" + path + "'");
    const std::string images = pdfdoc_test::RunTool("pdfimages -list '" + path + "'");
    EXPECT_EQ(1, Occurrences(images, "jbig2")) << images;
    const cv::Mat mupdf = Mutool(path, 150, dir_.file("jbig2.png"));
    EXPECT_GE(Psnr(ours.image, mupdf), 30.0);
    EXPECT_GE(BinarisedAlike(ours.image, mupdf), 0.995);
}

// paperon jpm to-pdf: a two-page JPM file of real scans becomes a PDF that
// qpdf accepts, whose layers pdfimages lists, and whose first page mutool
// draws as paperon jpm render does; the file appears only when complete.
TEST_F(JpmPdfTest, CommandLineToPdf) {
    const std::string tool = paperon::test::toolPath();
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << "paperon not built";
    if (!HaveTools()) GTEST_SKIP() << "qpdf, poppler-utils or mutool missing";
    const cv::Mat first = pdfdoc_test::Scan("dev07_huckfinn_c02-22.jpg", 400, 480);
    const cv::Mat second = pdfdoc_test::Scan("dev05_receipt_mediamarkt_14052020.jpg", 300, 400);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    SetPage(first, 300, true, false);
    JPM_Handle_Document_S* document = Compress(first);
    SetPage(second, 200, false, false);
    JPM_Handle_Document_S* other = Compress(second);
    ASSERT_NE(nullptr, document);
    ASSERT_STATUS_OK(JPM_Document_Add_External_Page_As_Copy(document, other, 0, 1));
    const std::string jpm = dir_.file("two.jpm");
    paperon::test::writeFile(jpm, Export(document));
    const std::string folder = dir_.file("out");
    std::filesystem::create_directories(folder);
    const std::string pdf = folder + "/two.pdf";

    const auto run = paperon::test::runCommand(tool + " jpm to-pdf " + jpm + " " + pdf);
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("pages 2")) << run.output;
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(folder),
                               std::filesystem::directory_iterator()));
    pdfdoc_test::RunTool("qpdf --check '" + pdf + "'");
    const std::string info = pdfdoc_test::RunTool("pdfinfo '" + pdf + "'");
    EXPECT_NE(std::string::npos, info.find("Pages:           2")) << info;
    const std::string images = pdfdoc_test::RunTool("pdfimages -list '" + pdf + "'");
    EXPECT_EQ(4, Occurrences(images, " jpx ")) << images;
    EXPECT_EQ(2, Occurrences(images, "ccitt")) << images;
    EXPECT_EQ(2, Occurrences(images, "smask")) << images;
    // Page 2 is 300 x 400 at 200 dpi.
    EXPECT_NE(std::string::npos,
              pdfdoc_test::RunTool("pdfinfo -f 2 -l 2 '" + pdf + "'").find("108 x 144 pts"));

    const auto rendered =
        paperon::test::runCommand(tool + " jpm render " + jpm + " 1 " + dir_.file("p1.png"));
    ASSERT_EQ(0, rendered.exitCode) << rendered.output;
    cv::Mat ours = cv::imread(dir_.file("p1.png"), cv::IMREAD_COLOR);
    ASSERT_FALSE(ours.empty());
    cv::cvtColor(ours, ours, cv::COLOR_BGR2RGB);
    const cv::Mat mupdf = Mutool(pdf, 300, dir_.file("m1.png"));
    const cv::Mat poppler = pdfdoc_test::Render(pdf, 1, 300, dir_.file("r1"));
    EXPECT_GE(Psnr(ours, mupdf), 30.0);
    EXPECT_GE(BinarisedAlike(ours, mupdf), 0.995);
    // Without a PDF/A level the images carry /Interpolate, which pdftoppm
    // takes to smooth the soft mask's edges much further than mutool.
    EXPECT_EQ(ours.size(), poppler.size());

    // Refusals write nothing.
    const std::string junk = dir_.file("junk.jpm");
    paperon::test::writeFile(junk, Bytes(300, 0x41));
    const struct {
        std::string args;
        int exit;
    } refusals[] = {{"to-pdf " + dir_.file("missing.jpm") + " " + folder + "/a.pdf", 1},
                    {"to-pdf " + junk + " " + folder + "/b.pdf", 1},
                    {"to-pdf " + jpm, 2}};
    for (const auto& r : refusals) {
        const auto result = paperon::test::runCommand(tool + " jpm " + r.args);
        EXPECT_EQ(r.exit, result.exitCode) << r.args << "\n" << result.output;
    }
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(folder),
                               std::filesystem::directory_iterator()));
    const auto help = paperon::test::runCommand(tool + " jpm to-pdf --help");
    EXPECT_EQ(0, help.exitCode);
    EXPECT_NE(std::string::npos, help.output.find("to-pdf FILE OUT.pdf")) << help.output;
}

// A page without capture resolution cannot be placed: -9006, no PDF.
TEST_F(JpmPdfTest, PageWithoutResolutionIsRefused) {
    if (!paperon::test::hasTool("opj_compress") || !paperon::test::hasTool("python3"))
        GTEST_SKIP() << "python3 or opj_compress missing";
    const std::string tree = dir_.file("tree.json");
    const std::string file = dir_.file("bare.jpm");
    const std::string json =
        R"({"compat": ["jpm "], "mhdr": {"np": 1, "p": 1, "sc": 1, "mc": 0, "ic": 16, "ipr": 0},)"
        R"( "collection": [{"width": 64, "height": 48, "layouts": [{"id": 1, "x": 0, "y": 0,)"
        R"( "width": 64, "height": 48, "style": 2, "objects": [{"type": 1, "image":)"
        R"( {"width": 64, "height": 48, "components": 1, "name": "a"}}]}]}]})";
    paperon::test::writeFile(tree, Bytes(json.begin(), json.end()));
    pdfdoc_test::RunTool(
        pdfdoc_test::Python() + " " +
        (paperon::test::sourceDir() / "tests" / "tools" / "jpm_boxes.py").string() + " build " +
        tree + " " + file);
    ByteReader reader{paperon::test::readFile(file)};
    JPM_Handle_Document_S* document = Open(&reader);
    ASSERT_NE(nullptr, document);
    JPM_Handle_PDF_Document_S* pdf = nullptr;
    unsigned long flags = 0;
    EXPECT_EQ(-9006L, JPM_Document_Export_PDF_Document(document, &pdf, &flags));
    EXPECT_EQ(nullptr, pdf);
}

uint64_t FourCc(const char* t) {
    return (uint64_t(uint8_t(t[0])) << 24) | (uint64_t(uint8_t(t[1])) << 16) |
           (uint64_t(uint8_t(t[2])) << 8) | uint64_t(uint8_t(t[3]));
}

using engine_test::LastError;

// A JPM page lacking a box its PDF page is made from is refused with -500,
// and the listener of the engine PDF document hears which box.
TEST_F(JpmPdfTest, AMissingBoxIsToldByName) {
    const cv::Mat image = pdfdoc_test::Plain(cv::Scalar(250, 245, 235), 64, 48);
    struct Case {
        const char* name;
        const char* parent;  // the page, or the first object of its first layout
        const char* removed;
        const char* told;
    } cases[] = {
        {"page header", "page", "phdr",
         "PDF page 2 from a JPM page: the page has no page header box."},
        {"object header", "objc", "ohdr",
         "PDF page 2 from a JPM page: an object has no object header box."},
        {"JP2 header", "objc", "jp2h",
         "PDF page 2 from a JPM page: an object has no JP2 header box."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetPage(image, 200, false, false);
        JPM_Handle_Document_S* document = Compress(image);
        ASSERT_NE(nullptr, document);
        // A one-page PDF of the same page, opened with a listener.
        JPM_Handle_PDF_Document_S* exported = nullptr;
        unsigned long flags = 0;
        ASSERT_STATUS_OK(JPM_Document_Export_PDF_Document(document, &exported, &flags));
        ByteWriter writer;
        ASSERT_STATUS_OK(JPM_PDF_Document_Export_Document(exported, ByteWriter::Write, &writer));
        ASSERT_STATUS_OK(JPM_PDF_Document_End(&exported));
        ByteReader reader{writer.bytes};
        LastError heard;
        JPM_Handle_PDF_Document_S* pdf = nullptr;
        ASSERT_STATUS_OK(JPM_PDF_Document_Start_Heard(&pdf, nullptr, nullptr, nullptr, nullptr,
                                                      ByteReader::Read, &reader, 0, 20,
                                                      &heard.data));
        TrackPdf(pdf);

        JPM_Memory_S* memory = JPM_Document_Get_Memory(document);
        JPM_Box_S* page = JPM_Page_Get_Box(JPM_Document_Get_Page(document));
        JPM_Box_S* parent = page;
        if (std::string(c.parent) == "objc") {
            JPM_Box_S* lobj = nullptr;
            ASSERT_STATUS_OK(JPM_Box_page_Get_lobj(page, memory, nullptr, 0, &lobj));
            ASSERT_STATUS_OK(JPM_Box_lobj_Get_objc(lobj, memory, nullptr, 0, &parent));
        }
        ASSERT_STATUS_OK(
            JPM_Box_Remove_Sub_Box_Of_Type(parent, memory, nullptr, 0, FourCc(c.removed)));
        EXPECT_EQ(-500L,
                  JPM_PDF_Document_Add_JPM_Page(pdf, 1, page, memory, nullptr, 0, 0, 0, &flags));
        EXPECT_EQ(c.told, heard.text);
        EXPECT_EQ(-500L, heard.status);
    }
}

// The start of the first box of type `type` in `bytes` (its length field).
size_t BoxAt(const Bytes& bytes, const char* type) {
    const std::string t(type);
    const auto at = std::search(bytes.begin(), bytes.end(), t.begin(), t.end());
    return at == bytes.end() ? 0 : static_cast<size_t>(at - bytes.begin()) - 4;
}

// A JPM file the engine wrote, damaged, opened with a listener and exported
// as PDF: the status is the one a plain open and export give, and the
// listener hears what in the data is wrong.
TEST_F(JpmPdfTest, DamagedFilesTellWhatIsWrong) {
    const cv::Mat image = pdfdoc_test::Plain(cv::Scalar(250, 245, 235), 64, 48);
    SetPage(image, 200, false, false);
    JPM_Handle_Document_S* written = Compress(image);
    ASSERT_NE(nullptr, written);
    const Bytes good = Export(written);
    const size_t pagt = BoxAt(good, "pagt");
    const size_t page = BoxAt(good, "page");
    const size_t phdr = BoxAt(good, "phdr");
    const size_t lhdr = BoxAt(good, "lhdr");
    ASSERT_NE(0u, lhdr);
    ASSERT_NE(0u, pagt);
    ASSERT_NE(0u, page);
    ASSERT_NE(0u, phdr);
    struct Case {
        const char* name;
        size_t at;
        uint64_t value;  // big-endian
        int size;
        bool opens;  // the damage is met by the export, not the open
        long status;
        std::string told;
    } cases[] = {
        {"count too large", pagt + 8, 1000, 4, false, -96,
         "a page table counts 1000 entries of 15 bytes, more than its 19 bytes hold"},
        {"bad reference", pagt + 12, 5, 8, false, -98,
         "a pointer names offset 5, where no box starts"},
        {"reference past the end", pagt + 12, UINT64_MAX, 8, false, -98,
         "a pointer names offset 18446744073709551615, past the file's last box"},
        {"missing page box", page + 4, 0x66726565 /* free */, 4, false, -98,
         "a pointer names the 'free' box at offset " + std::to_string(page) +
             " where a 'page' box belongs"},
        {"missing page header", phdr + 4, 0x66726565, 4, true, -500,
         "PDF page 1 from a JPM page: the page has no page header box."},
        // The layout header's style, after LObjID, LHeight, LWidth, LVoff and LHoff.
        {"layout style out of range", lhdr + 8 + 18, 9, 1, true, JPM_ERROR_NO_LAYOUT_BOX,
         "PDF page 1 from a JPM page: a layout header gives a style other than 0 to 3."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteReader reader{good};
        for (int i = 0; i < c.size; ++i)
            reader.bytes[c.at + i] = static_cast<unsigned char>(c.value >> (8 * (c.size - 1 - i)));
        for (const bool heard : {false, true}) {
            LastError last;
            JPM_Handle_Document_S* document = nullptr;
            const long opened =
                JPM_Document_Start_Heard(&document, nullptr, nullptr, nullptr, nullptr,
                                         ByteReader::Read, &reader, heard ? &last.data : nullptr);
            if (document != nullptr) Track(document);
            long status = opened;
            if (c.opens) {
                ASSERT_STATUS_OK(opened);
                JPM_Handle_PDF_Document_S* pdf = nullptr;
                unsigned long flags = 0;
                status = JPM_Document_Export_PDF_Document(document, &pdf, &flags);
                EXPECT_EQ(nullptr, pdf);
            } else {
                EXPECT_EQ(nullptr, document);
            }
            EXPECT_EQ(c.status, status);
            EXPECT_EQ(heard ? c.told : "", last.text);
            EXPECT_EQ(heard ? c.status : 0, last.status);
        }
    }
}

}  // namespace

}  // namespace jpm_document_pdf_test
