// Pages built from coded layers, written out and read back by peers: real
// scans coded through the page pipeline pass qpdf --check; pdfimages lists
// the background, the mask (soft mask or stencil) and the foreground with
// their codecs, and the streams it extracts are the engine's own bytes and
// decode in opj_decompress, jbig2dec and djpeg; qpdf's JSON shows the
// optional-content groups and their AllOff membership; pdftoppm draws black
// text while "Text Color" is hidden. Page sizes, user units and failures are
// tables.
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "pdfdoc/pdfdoc_fixtures.h"

namespace {

using namespace pdfdoc_test;

// Asks the box for its size and then reads that many bytes from offset 0 in one call. The result
// is compared byte for byte with streams that pdfimages extracts.
Bytes BoxBytes(JPM_Box_S* box, JPM_Memory_S* memory) {
    uint64_t size = 0;
    EXPECT_STATUS_OK(JPM_Box_Get_Data_Size(box, memory, nullptr, &size));
    Bytes out(size);
    uint64_t got = 0;
    // An empty box yields an empty vector, without a read through the data pointer of a
    // zero-length vector, which may be null.
    if (size > 0) {
        EXPECT_STATUS_OK(JPM_Box_Get_Data(box, memory, nullptr, 0, size, &got, out.data()));
    }
    return out;
}

// One row of pdfimages -list.
struct Listed {
    std::string type;  // image, smask, stencil
    uint64_t width = 0, height = 0;
    std::string colour;
    int bpc = 0;
    std::string encoding;  // jpx, jpeg, jbig2, ccitt, image
    std::string interpolate;
};

// Runs the tool and parses its table by whitespace, keeping the tool's row order. Callers lean on
// that order: the background comes before the foreground, and the fax test takes the mask at index
// 2.
std::vector<Listed> ListImages(const std::string& pdf) {
    std::istringstream lines(RunTool("pdfimages -list '" + pdf + "'"));
    std::vector<Listed> rows;
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);  // header and rule
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        Listed row;
        int page = 0, num = 0, comp = 0;
        in >> page >> num >> row.type >> row.width >> row.height >> row.colour >> comp >> row.bpc >>
            row.encoding >> row.interpolate;
        // A line with fewer than ten readable fields leaves the stream failed and is dropped. The
        // columns after the interpolation flag are not read.
        if (in) rows.push_back(row);
    }
    return rows;
}

// Works in two steps: qpdf writes the document's JSON to `json`, then the probe script turns it
// into one line of text per finding. Tests match those lines by their beginning ("group", "ocmd",
// "xobject WxH ...") or search them as one text.
std::vector<std::string> Probe(const std::string& pdf, const std::string& json) {
    RunTool("qpdf --json '" + pdf + "' > '" + json + "'");
    const std::string script =
        (paperon::test::sourceDir() / "tests/mrc/pdfdoc/pdf_json_probe.py").string();
    std::istringstream lines(RunTool(Python() + " '" + script + "' '" + json + "'"));
    std::vector<std::string> out;
    for (std::string line; std::getline(lines, line);) out.push_back(line);
    return out;
}

// Counts lines that begin with `prefix`; rfind with position 0 cannot match further along. A short
// prefix covers the longer ones, so "group" counts both "group Text Color on" and "group
// Background off" and gives 2.
size_t CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    size_t n = 0;
    for (const auto& line : lines) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

// Puts the lines back into one text, for failure messages and for searches where the start of the
// line, such as an image's size, is not fixed.
std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& line : lines) all += line + "\n";
    return all;
}

// The width and height in a PNM header.
std::pair<uint64_t, uint64_t> PnmSize(const std::string& path) {
    // A header "P6", a "#" comment line, then "800 981" gives {800, 981}. A file that is missing
    // or has no header gives {0, 0}, which matches no layer, so the caller's size check reports
    // it.
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    uint64_t w = 0, h = 0;
    in >> magic;
    while (in >> std::ws && in.peek() == '#') in.ignore(1 << 20, '\n');
    in >> w >> h;
    return {w, h};
}

// One conformance with the coders asked for and what the peers should then report. A coder of 0
// leaves the choice to the engine, and the choice depends on the conformance: a background coder
// of 0 is expected as jpx at conformance 0 but as jpeg at conformance 2.
struct LayerRow {
    const char* name;
    long conformance;
    long mask_coder, background_coder, foreground_coder;
    const char* mask_type;  // pdfimages type of the mask: an /ImageMask under /Mask is "mask"
    const char *mask_encoding, *background_encoding, *foreground_encoding, *thumbnail_encoding;
    bool interpolate;  // background, mask and thumbnail carry /Interpolate
};

class MrcPdfPageAssembly : public PdfDocTest {};

const LayerRow kLayerRows[] = {
    {"no PDF/A: soft mask, JPEG 2000 layers, T.6 mask", 0, 0, 0, 0, "smask", "ccitt", "jpx", "jpx",
     "jpx", true},
    {"PDF/A-1b: stencil mask, JPEG layers, JBIG2 mask", 2, JPM_CODER_JBIG2, 0, 0, "mask", "jbig2",
     "jpeg", "jpeg", "jpeg", false},
    {"PDF/A-2u: soft mask without interpolation", 4, JPM_CODER_JBIG2, JPM_CODER_JPEG, 0, "smask",
     "jbig2", "jpeg", "jpx", "jpx", false},
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LayerRow. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const LayerRow& row, std::ostream* os) { *os << row.name; }

class MrcPdfPageLayers : public PdfDocTest, public testing::WithParamInterface<LayerRow> {};

// Turns the table into one test per row, numbered from 0 in table order, so a failed ASSERT in one
// conformance does not stop the others.
INSTANTIATE_TEST_SUITE_P(Conformances, MrcPdfPageLayers, testing::ValuesIn(kLayerRows));

// Codes the scan into a page, saves it as a PDF and then questions the file from several sides:
// the image list, the extracted streams, the rendered page and the object structure. The coded
// page stays at hand throughout, because sizes and bytes are compared with its layers.
TEST_P(MrcPdfPageLayers, ARealScanAsPeersReadIt) {
    const cv::Mat scan = Scan("dev07_huckfinn_c02-22.jpg");
    ASSERT_FALSE(scan.empty());
    const LayerRow& row = GetParam();
    {
        SCOPED_TRACE(row.name);
        PageSettings settings;
        settings.dpi = 150;
        settings.conformance = row.conformance;
        settings.mask_coder = row.mask_coder;
        settings.background_coder = row.background_coder;
        settings.foreground_coder = row.foreground_coder;
        settings.thumbnail_factor = 8;
        JPM_PDF_Page_S* page = Code(scan, settings);
        ASSERT_NE(nullptr, page);
        ASSERT_NE(nullptr, page->layers);
        ASSERT_NE(nullptr, page->layers->next);
        // The layer list is in painting order. The first node carries the background image, and
        // the second carries the foreground image together with the mask that cuts it out. The
        // ASSERTs above guard these dereferences.
        const JPM_PDF_Page_Image_S* background = page->layers->image;
        const JPM_PDF_Page_Image_S* foreground = page->layers->next->image;
        const JPM_PDF_Page_Image_S* mask = page->layers->next->mask;
        ASSERT_TRUE(background && foreground && mask && page->thumbnail);
        PDF_Document_S* pdf = NewDocument();
        ASSERT_STATUS_OK(JPM_PDF_Handle_Add_Page(pdf, memory_, page, 0, nullptr, row.conformance));
        const std::string stem = "conformance" + std::to_string(row.conformance);
        const std::string path = Save(pdf, stem + ".pdf", row.conformance);

        RunTool("qpdf --check '" + path + "'");
        const std::string info = RunTool("pdfinfo '" + path + "'");
        // The page size follows from pixels and resolution: 800 pixels at 150 dpi are 800 / 150 *
        // 72 = 384 points, and 981 pixels are 470.88 points.
        EXPECT_NE(std::string::npos, info.find("Page size:       384 x 470.88 pts")) << info;

        const std::vector<Listed> listed = ListImages(path);
        // The thumbnail is not part of this count although the page has one; it is looked up in
        // the probe's output further down.
        ASSERT_EQ(3u, listed.size()) << "background, foreground and mask are painted";
        std::map<std::string, Listed> byRole;
        // Painted in order: the background, then the foreground with its mask.
        for (const Listed& l : listed) {
            if (l.type == row.mask_type) {
                byRole["mask"] = l;
            } else {
                // The count is taken before the subscript inserts a key. The first image that is
                // not a mask finds no background and becomes it; the next one finds it and becomes
                // the foreground.
                byRole[byRole.count("background") ? "foreground" : "background"] = l;
            }
        }
        // Three rows alone do not prove three roles: two masks and one image would also be three
        // rows, but would fill just two keys.
        ASSERT_EQ(3u, byRole.size()) << "one of each";
        EXPECT_EQ(mask->width, byRole["mask"].width);
        EXPECT_EQ(mask->height, byRole["mask"].height);
        EXPECT_EQ(1, byRole["mask"].bpc);
        EXPECT_EQ(row.mask_encoding, byRole["mask"].encoding);
        EXPECT_EQ(row.background_encoding, byRole["background"].encoding);
        EXPECT_EQ(row.foreground_encoding, byRole["foreground"].encoding);
        EXPECT_EQ(background->width, byRole["background"].width);
        EXPECT_EQ(background->height, byRole["background"].height);
        EXPECT_EQ(foreground->width, byRole["foreground"].width);
        EXPECT_EQ(foreground->height, byRole["foreground"].height);
        // The foreground's flag is left out here, since it does not follow `row.interpolate`; the
        // probe line for the foreground checks it below.
        EXPECT_EQ(row.interpolate ? "yes" : "no", byRole["background"].interpolate);
        EXPECT_EQ(row.interpolate ? "yes" : "no", byRole["mask"].interpolate);

        // The stored streams are the engine's coded bytes, and peers decode them.
        const std::string out = dir_.file(stem + "-img");
        // With -all, pdfimages writes coded streams in their own formats instead of converting
        // them, which is what makes a byte comparison with the boxes possible.
        RunTool("pdfimages -all '" + path + "' '" + out + "'");
        // The order matters in one place: the fax branch below takes index 2 as the mask.
        const Bytes layers[3] = {BoxBytes(background->box, memory_),
                                 BoxBytes(foreground->box, memory_), BoxBytes(mask->box, memory_)};
        int found = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            const std::string file = entry.path().string();
            // The directory also holds the saved PDF, so files are picked by the full path prefix
            // given to pdfimages.
            if (file.rfind(out, 0) != 0) continue;
            const std::string ext = entry.path().extension().string();
            // These are side files, not images: the fax parameters and the JBIG2 global segments.
            // Counting them would upset the total of three.
            if (ext == ".params" || ext == ".jb2g") continue;
            const Bytes stored = paperon::test::readFile(file);
            bool engine = false;
            for (const Bytes& layer : layers) engine = engine || stored == layer;
            // Fax data is left out of this check because its branch below is stricter: it must
            // equal the mask's bytes, not just those of some layer.
            if (ext != ".ccitt") {
                EXPECT_TRUE(engine) << file << " differs from every coded layer";
            }
            const std::string decoded = file + ".pnm";
            std::pair<uint64_t, uint64_t> size;
            if (ext == ".jp2") {
                // The second command runs when the first one returns a failure. The two write to
                // different names, so the size is read from whichever output exists.
                RunTool("opj_decompress -i '" + file + "' -o '" + file +
                        ".pgx.ppm' -quiet 2>/dev/null ||"
                        " opj_decompress -i '" +
                        file + "' -o '" + file + ".ppm'");
                size = PnmSize(file +
                               (std::filesystem::exists(file + ".pgx.ppm") ? ".pgx.ppm" : ".ppm"));
            } else if (ext == ".jpg") {
                RunTool("djpeg -pnm -outfile '" + decoded + "' '" + file + "'");
                size = PnmSize(decoded);
            } else if (ext == ".jb2e") {
                // The -e option tells jbig2dec to expect an embedded stream, which has no JBIG2
                // file header, as is the case inside a PDF.
                RunTool("jbig2dec -e -t pbm -o '" + decoded + "' '" + file + "'");
                size = PnmSize(decoded);
            } else if (ext == ".ccitt") {
                EXPECT_EQ(layers[2], stored) << "the T.6 mask as coded";
                // Bare T.6 data does not state its dimensions, so the mask's own are filled in.
                // For this file the byte comparison is the real check, and the size check below
                // holds by construction.
                size = {mask->width, mask->height};
            } else {
                ADD_FAILURE() << "unexpected extraction " << file;
                continue;
            }
            // Reached just for the four known extensions; an unexpected one has already reported a
            // failure and moved on to the next file.
            ++found;
            const bool masksize = size.first == mask->width && size.second == mask->height;
            const bool bgsize =
                size.first == background->width && size.second == background->height;
            const bool fgsize =
                size.first == foreground->width && size.second == foreground->height;
            EXPECT_TRUE(masksize || bgsize || fgsize)
                << file << " decodes to " << size.first << "x" << size.second;
        }
        EXPECT_EQ(3, found);

        // The composed page looks like the scan, in two renderers alike (they
        // smooth the enlarged layers differently, so alike within about 2 dB
        // of what each has against the scan).
        const cv::Mat poppler = Render(path, 1, 150, dir_.file(stem + "-poppler"));
        ASSERT_EQ(scan.size(), poppler.size());
        // 20 dB corresponds to a root mean square error of 25.5 out of 255, since 20 * log10(255 /
        // 25.5) = 20. The layers are coded with loss and partly at reduced size, so equality
        // cannot be asked for.
        EXPECT_GT(cv::PSNR(scan, poppler), 20.0) << "pdftoppm against the scan";
        if (row.conformance == 0) {
            RunTool("mutool draw -q -r 150 -o '" + dir_.file(stem + "-mupdf.png") + "' '" + path +
                    "' 1");
            cv::Mat mupdf = cv::imread(dir_.file(stem + "-mupdf.png"), cv::IMREAD_COLOR);
            // Also catches a missing or unreadable PNG, for which imread returns an empty matrix
            // instead of throwing.
            ASSERT_EQ(scan.size(), mupdf.size());
            // imread delivers BGR, while the scan and the other rendering are held as RGB. Without
            // the swap, red and blue would be compared with each other and lower the PSNR.
            cv::cvtColor(mupdf, mupdf, cv::COLOR_BGR2RGB);
            EXPECT_GT(cv::PSNR(scan, mupdf), 20.0) << "mutool draw against the scan";
            EXPECT_GT(cv::PSNR(poppler, mupdf), 20.0) << "pdftoppm against mutool draw";
        }

        // The thumbnail is the page's /Thumb.
        const std::vector<std::string> probe = Probe(path, dir_.file(stem + ".json"));
        // The probe line wanted is "xobject WxH image interp", or the same ending in "-" when
        // interpolation is off. A count of one also means that no other image of that size and
        // form is in the file.
        const std::string thumb = "xobject " + std::to_string(page->thumbnail->width) + "x" +
                                  std::to_string(page->thumbnail->height) + " image " +
                                  (row.interpolate ? "interp" : "-");
        EXPECT_EQ(1u, CountPrefix(probe, thumb)) << Joined(probe);
        // The settings above leave both group options at their defaults, and those must not bring
        // any optional content into the file.
        EXPECT_EQ(0u, CountPrefix(probe, "group")) << "no groups asked for";
        // The mask form: a stencil painted as /Mask, or a soft mask whose
        // samples are inverted by /Decode [1 0].
        const std::string maskLine = "xobject " + std::to_string(mask->width) + "x" +
                                     std::to_string(mask->height) +
                                     (row.conformance == 2 ? " stencil - decode=" : " image ");
        EXPECT_EQ(1u, CountPrefix(probe, maskLine)) << Joined(probe);
        if (row.conformance != 2) {
            EXPECT_NE(std::string::npos, Joined(probe).find("decode=1,0")) << Joined(probe);
        }
        // A foreground cut by a stencil is reported as "image+mask" and one with a soft mask as
        // "image+smask", so this ties the mask form to the image that uses it.
        const std::string fgLine = "xobject " + std::to_string(foreground->width) + "x" +
                                   std::to_string(foreground->height) +
                                   (row.conformance == 2 ? " image+mask" : " image+smask") +
                                   " -";  // the masked foreground is never interpolated
        EXPECT_EQ(1u, CountPrefix(probe, fgLine)) << Joined(probe);
    }
}

// The mask as poppler decodes it out of the file: pdfimages -png of the one
// 1-bit image (PNG keeps its bit depth, so the mask is the 1-bit one).
cv::Mat PopplerMask(const std::string& pdf, const std::string& stem) {
    // Extracts the images as PNG files numbered from 000 and picks out the 1-bit one. If there is
    // none, the result is an empty matrix, which fails the caller's size check.
    RunTool("pdfimages -png '" + pdf + "' '" + stem + "'");
    cv::Mat found;
    for (int n = 0; n < 3; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "-%03d.png", n);
        const std::string file = stem + name;
        if (!std::filesystem::exists(file)) continue;
        // The position of the bit depth follows from the PNG layout: 8 bytes of signature, 4 of
        // chunk length, 4 of chunk type, then 4 each for width and height, which makes 24 bytes
        // before it.
        const Bytes header = paperon::test::readFile(file);
        // Byte 24 of a PNG is the bit depth of its IHDR chunk.
        if (header.size() > 24 && header[24] == 1) found = cv::imread(file, cv::IMREAD_GRAYSCALE);
    }
    return found;
}

// Fax-coded masks go into the file as CCITTFaxDecode with the K of their
// coding (0 for T.4 one-dimensional, the MR group for two-dimensional, -1
// for T.6), EndOfLine for the T.4 rows, and the page's Columns and Rows:
// poppler decodes the T.4 masks to the very mask the T.6 page carries, and
// draws the pages alike.
TEST_F(MrcPdfPageAssembly, FaxMasksAsPopplerDecodesThem) {
    const cv::Mat scan = Scan("dev07_huckfinn_c02-22.jpg");
    ASSERT_FALSE(scan.empty());
    // T.6 has to stay the first row, because its mask and page become the references that both T.4
    // rows are compared with.
    const struct {
        const char* name;
        long coder;
        const char* params;  // the pdfimages -ccitt options of its K
    } rows[] = {
        {"T.6", JPM_CODER_T6_MMR, "-4 "},
        {"T.4 one-dimensional", JPM_CODER_T4_MH, "-1 "},
        {"T.4 two-dimensional", JPM_CODER_T4_MR, "-2 "},
    };
    // Filled by the T.6 row and kept across the loop.
    cv::Mat t6Mask, t6Page;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PageSettings settings;
        settings.dpi = 150;
        settings.mask_coder = row.coder;
        PDF_Document_S* pdf = SinglePage(scan, settings);
        const std::string stem = dir_.file("fax" + std::to_string(row.coder));
        const std::string path = Save(pdf, "fax" + std::to_string(row.coder) + ".pdf");
        RunTool("qpdf --check '" + path + "'");
        const std::vector<Listed> listed = ListImages(path);
        ASSERT_EQ(3u, listed.size());
        // Index 2 here and the number 002 in the params file name below refer to the same image,
        // since pdfimages numbers its images from zero in list order.
        EXPECT_EQ("ccitt", listed[2].encoding) << "the mask, painted last";
        EXPECT_EQ(1, listed[2].bpc);

        RunTool("pdfimages -ccitt '" + path + "' '" + stem + "-fax'");
        // If the file is missing, the string stays empty and the search for the K option fails, so
        // the absence is reported and not passed over.
        std::ifstream paramsFile(stem + "-fax-002.params");
        const std::string params((std::istreambuf_iterator<char>(paramsFile)),
                                 std::istreambuf_iterator<char>());
        // The option has to stand at the very start of the file. The space in the expected text
        // ends it, so that a longer number would not match.
        EXPECT_EQ(0u, params.find(row.params)) << params;
        EXPECT_NE(std::string::npos, params.find("-X " + std::to_string(scan.cols))) << params;
        EXPECT_NE(std::string::npos, params.find("-B")) << "black is 0: " << params;

        const cv::Mat mask = PopplerMask(path, stem);
        // The mask has the full resolution of the scan. Equal sizes are also needed for the pixel
        // comparisons below.
        ASSERT_EQ(scan.size(), mask.size());
        const cv::Mat page = Render(path, 1, 150, stem + "-page");
        ASSERT_EQ(scan.size(), page.size());
        if (row.coder == JPM_CODER_T6_MMR) {
            t6Mask = mask;
            t6Page = page;
            const double text = cv::countNonZero(mask < 128) / double(mask.total());
            const double paper = cv::countNonZero(mask >= 128) / double(mask.total());
            // Taking the smaller share puts both under the limit. A mask that is all text or all
            // paper would make the comparisons between codings pass without showing anything. For
            // 800 x 981 pixels, 1% is 7848 pixels.
            EXPECT_GT(std::min(text, paper), 0.01) << "a page with text and paper";
            continue;
        }
        ASSERT_FALSE(t6Mask.empty());
        // The comparison marks each differing pixel with 255, so a count of zero means identical
        // masks. These codings are lossless, so no tolerance is given.
        EXPECT_EQ(0, cv::countNonZero(mask != t6Mask)) << "the mask poppler decodes";
        // The infinity norm is the largest difference in any channel of any pixel; zero means the
        // two pages are drawn identically.
        EXPECT_EQ(0.0, cv::norm(page, t6Page, cv::NORM_INF)) << "the page pdftoppm draws";
    }
}

// Checks the groups twice for each setting: as objects in the file, and by what a viewer draws
// from them. An /AllOff membership is visible while its group is off, so a dummy appears just when
// the real layer disappears.
TEST_F(MrcPdfPageAssembly, GroupsWithAllOffMembershipAndBlackTextWhileTextColourIsHidden) {
    const cv::Mat red = RedText();
    // In the first two rows one group is hidden and the other visible; the third has no groups and
    // shows the plain drawing. Text is expected black just where the text group is the hidden one.
    struct Row {
        unsigned char text_group, background_group;
        bool black_text;
    } rows[] = {{JPM_PDF_PAGE_GROUP_HIDDEN, JPM_PDF_PAGE_GROUP_VISIBLE, true},
                {JPM_PDF_PAGE_GROUP_VISIBLE, JPM_PDF_PAGE_GROUP_HIDDEN, false},
                {JPM_PDF_PAGE_GROUP_NONE, JPM_PDF_PAGE_GROUP_NONE, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "text group " << int(row.text_group)
                                        << ", background group " << int(row.background_group));
        PageSettings settings;
        settings.dpi = 100;
        settings.text_group = row.text_group;
        settings.background_group = row.background_group;
        PDF_Document_S* pdf = SinglePage(red, settings);
        const std::string stem = dir_.file("groups" + std::to_string(row.text_group));
        const std::string path = Save(pdf, "groups" + std::to_string(row.text_group) + ".pdf");
        RunTool("qpdf --check '" + path + "'");
        const std::vector<std::string> probe = Probe(path, stem + ".json");
        const std::string all = Joined(probe);
        if (row.text_group == JPM_PDF_PAGE_GROUP_NONE) {
            EXPECT_EQ(0u, CountPrefix(probe, "group")) << all;
            EXPECT_EQ(0u, CountPrefix(probe, "ocmd")) << all;
        } else {
            // One flag serves both groups, because the rows with groups put them in opposite
            // states: "Text Color" off goes with "Background" on. A row with both hidden would
            // need a second flag.
            const bool textOff = row.text_group == JPM_PDF_PAGE_GROUP_HIDDEN;
            EXPECT_EQ(
                1u, CountPrefix(probe, std::string("group Text Color ") + (textOff ? "off" : "on")))
                << all;
            EXPECT_EQ(
                1u, CountPrefix(probe, std::string("group Background ") + (textOff ? "on" : "off")))
                << all;
            // The memberships are expected in either state. What differs between the rows is
            // whether the groups start on or off, not which objects exist.
            EXPECT_EQ(1u, CountPrefix(probe, "ocmd /AllOff Text Color")) << all;
            EXPECT_EQ(1u, CountPrefix(probe, "ocmd /AllOff Background")) << all;
            // The 1 x 1 dummies: black under the text mask, white paper.
            EXPECT_EQ(1u,
                      CountPrefix(probe, "xobject 1x1 image+smask - decode= oc=/AllOff:Text Color"))
                << all;
            EXPECT_EQ(1u, CountPrefix(probe, "xobject 1x1 image - decode= oc=/AllOff:Background"))
                << all;
            // The layers themselves belong to the groups.
            EXPECT_NE(std::string::npos, all.find("image+smask - decode= oc=group:Text Color"))
                << all;
            EXPECT_NE(std::string::npos, all.find("image interp decode= oc=group:Background"))
                << all;
        }

        // The same 100 dpi as in the settings, so pixel (y, x) of the rendering lies over pixel
        // (y, x) of the drawing.
        const cv::Mat page = Render(path, 1, 100, stem);
        ASSERT_EQ(red.size(), page.size());
        // Pixels that are red in the drawing: black, or red as drawn.
        double r = 0, g = 0, n = 0;
        for (int y = 0; y < red.rows; ++y)
            for (int x = 0; x < red.cols; ++x) {
                const cv::Vec3b drawn = red.at<cv::Vec3b>(y, x);
                // Keeps just the strongly red pixels, in RGB order. Softer pixels at the edges of
                // letters mix with the paper and would blur the averages.
                if (!(drawn[0] > 200 && drawn[1] < 40)) continue;
                const cv::Vec3b seen = page.at<cv::Vec3b>(y, x);
                r += seen[0];
                g += seen[1];
                ++n;
            }
        // Makes sure there was enough red text to judge, and rules out a division by zero below.
        ASSERT_GT(n, 1000);
        r /= n;
        g /= n;
        if (row.black_text) {
            EXPECT_LT(r, 70) << "the text is black";
        } else {
            EXPECT_GT(r, 150) << "the text keeps its red";
        }
        // Green is low for black and for red text alike, but high for white. This catches text
        // that has vanished into the paper, which the test for red alone would let pass.
        EXPECT_LT(g, 70);
        // Paper stays white either way (the "Background" dummy is white).
        const cv::Vec3b corner = page.at<cv::Vec3b>(red.rows - 5, red.cols - 5);
        // The point lies five pixels in from the bottom right edges. Green tells white paper from
        // red as well as from black.
        EXPECT_GT(corner[1], 225);
    }
}

// Both pages name the same two groups, and the file must hold one object for each name, so that a
// viewer's switch acts on the whole document.
TEST_F(MrcPdfPageAssembly, PagesOfOneDocumentShareOneGroupOfEachName) {
    PageSettings settings;
    settings.dpi = 100;
    settings.text_group = JPM_PDF_PAGE_GROUP_VISIBLE;
    settings.background_group = JPM_PDF_PAGE_GROUP_HIDDEN;
    PDF_Document_S* pdf = NewDocument();
    // The index is the page's position in the document: 0, then 1.
    for (uint64_t i = 0; i < 2; ++i) {
        JPM_PDF_Page_S* page = Code(RedText(300, 200), settings);
        ASSERT_STATUS_OK(JPM_PDF_Handle_Add_Page(pdf, memory_, page, i, nullptr, 0));
    }
    const std::string path = Save(pdf, "shared.pdf");
    RunTool("qpdf --check '" + path + "'");
    const std::vector<std::string> probe = Probe(path, dir_.file("shared.json"));
    EXPECT_EQ(1u, CountPrefix(probe, "group Text Color on")) << Joined(probe);
    EXPECT_EQ(1u, CountPrefix(probe, "group Background off")) << Joined(probe);
    // The total rules out duplicates under any name or state. Groups made separately for each page
    // would give 4.
    EXPECT_EQ(2u, CountPrefix(probe, "group")) << Joined(probe);
    EXPECT_EQ(2u, CountPrefix(probe, "ocmd")) << "membership dictionaries are shared too";
}

TEST_F(MrcPdfPageAssembly, AnIccBasedPageCarriesItsProfileOnEveryColourLayer) {
    struct Row {
        const char* profile;
        bool grey;
        const char* components;
    } rows[] = {{"sRGB.icc", false, "3"}, {"Gray.icc", true, "1"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.profile);
        const Bytes profile =
            paperon::test::readFile(std::string("/usr/share/color/icc/") + row.profile);
        cv::Mat image = RedText(300, 200);
        // The grey profile needs a one-channel image, so that the layers' components agree with
        // the profile's.
        if (row.grey) cv::cvtColor(image, image, cv::COLOR_RGB2GRAY);
        PageSettings settings;
        settings.dpi = 100;
        // The settings hold a pointer, so `profile` is declared before them and lives to the end
        // of the loop body.
        settings.profile = &profile;
        // The thumbnail is the third user of the profile: pdfimages does not list it, but the
        // search through the JSON below does find it.
        settings.thumbnail_factor = 4;
        PDF_Document_S* pdf = SinglePage(image, settings);
        const std::string path = Save(pdf, std::string("icc-") + row.profile + ".pdf");
        RunTool("qpdf --check '" + path + "'");
        const std::vector<Listed> listed = ListImages(path);
        ASSERT_EQ(3u, listed.size());
        for (const Listed& l : listed) {
            // A soft mask holds coverage and not colour, so it carries no profile.
            if (l.type == "smask") continue;
            EXPECT_EQ("icc", l.colour) << "background and foreground are ICC-based";
        }
        // One profile object with the page's component count, shared by the
        // background, the foreground and the thumbnail.
        const std::string json = dir_.file(std::string(row.profile) + ".json");
        RunTool("qpdf --json '" + path + "' > '" + json + "'");
        // Prints one line per image stream, leaving out the 1-pixel dummies and images with a
        // /Decode, which is how the soft mask drops out. For an ICC space the line holds the name,
        // the profile's object reference and its /N, as in "/ICCBased 12 0 R 3"; other spaces end
        // in "- 0".
        const std::string spaces = RunTool(
            Python() +
            " -c 'import json,sys\n"
            "o=json.load(open(sys.argv[1]))[\"qpdf\"][1]\n"
            "for k,v in o.items():\n"
            " d=v.get(\"stream\",{}).get(\"dict\",{})\n"
            " if d.get(\"/Subtype\")==\"/Image\" and d.get(\"/Width\",1)>1 and \"/Decode\" not "
            "in d:\n"
            "  cs=d.get(\"/ColorSpace\")\n"
            "  n=o[\"obj:\"+cs[1]][\"stream\"][\"dict\"][\"/N\"] if isinstance(cs,list) "
            "else 0\n"
            "  print(cs[0] if isinstance(cs,list) else cs, cs[1] if isinstance(cs,list) else "
            "\"-\", n)\n' '" +
            json + "'");
        std::istringstream lines(spaces);
        std::vector<std::string> seen;
        for (std::string line; std::getline(lines, line);) seen.push_back(line);
        ASSERT_EQ(3u, seen.size()) << spaces;
        for (const std::string& line : seen) {
            // The line includes the object reference, so equal lines mean the same profile object
            // and not merely equal profiles.
            EXPECT_EQ(seen[0], line) << spaces;
            EXPECT_EQ(0u, line.rfind("/ICCBased ", 0)) << spaces;
            // The last two characters are the space and the component count, " 3" for sRGB and "
            // 1" for grey.
            EXPECT_EQ(std::string(" ") + row.components, line.substr(line.size() - 2)) << spaces;
        }
    }
}

// Page records without layers: only the page's size, rotation and user unit.
struct SizeRow {
    const char* name;
    uint64_t width, height;
    float hdpi, vdpi;
    // The angle is in thousandths of a degree, so 90000 is a quarter turn, and it changes the
    // page's size. The orientation is a separate number that is handed on as the page's rotation
    // and leaves the size alone.
    uint64_t angle, orientation;
    unsigned char user_unit_option;
    long status;
    // Sizes in inches before any scaling by the user unit. Rows with a failing status leave these
    // at 0, and they are not compared.
    double inches_w, inches_h, user_unit;
};

TEST_F(MrcPdfPageAssembly, PageSizeFromBothResolutionsTheAngleAndTheUserUnit) {
    // A turned page takes the size of its bounding box. At 45 degrees sine equals cosine, so both
    // sides are (1000 + 2000) * 0.7071 = 2121.3 pixels, or 21.21 inches at 100 dpi.
    const double c45 = std::cos(45 * 0.017453292519444445);
    // The expected user unit is the longer side divided by 200 inches, rounded up: exactly 200
    // stays at 1, 60003 / 300 = 200.01 needs 2, and 650 / 200 = 3.25 gives 4. Without the option
    // such a page is refused, and so is a resolution of zero.
    const SizeRow rows[] = {
        {"portrait", 2500, 3500, 300, 300, 0, 0, 1, 0, 2500 / 300.0, 3500 / 300.0, 1},
        {"quarter turn", 2500, 3500, 300, 300, 90000, 0, 1, 0, 3500 / 300.0, 2500 / 300.0, 1},
        {"two resolutions", 1500, 1500, 150, 300, 0, 0, 1, 0, 10, 5, 1},
        {"45 degrees", 1000, 2000, 100, 100, 45000, 0, 1, 0, 3000 * c45 / 100, 3000 * c45 / 100, 1},
        {"orientation kept", 600, 300, 300, 300, 0, 3, 1, 0, 2, 1, 1},
        {"exactly 200 inches", 60000, 300, 300, 300, 0, 0, 1, 0, 200, 1, 1},
        {"200.01 inches", 60003, 300, 300, 300, 0, 0, 1, 0, 200.01, 1, 2},
        {"650 inches", 300, 195000, 300, 300, 0, 0, 1, 0, 1, 650, 4},
        {"over 200 inches without the option", 60003, 300, 300, 300, 0, 0, 0, -313, 0, 0, 0},
        {"no horizontal resolution", 300, 300, 0, 300, 0, 0, 1, -500, 0, 0, 0},
        {"no vertical resolution", 300, 300, 300, 0, 0, 0, 1, -500, 0, 0, 0},
    };
    for (const SizeRow& row : rows) {
        SCOPED_TRACE(row.name);
        JPM_PDF_Page_S* page = nullptr;
        ASSERT_STATUS_OK(JPM_PDF_Page_New(&page, memory_));
        pages_.push_back(page);
        page->width = row.width;
        page->height = row.height;
        page->horizontal_dpi = row.hdpi;
        page->vertical_dpi = row.vdpi;
        page->rotation = row.angle;
        page->orientation = row.orientation;
        page->user_unit_option = row.user_unit_option;
        PDF_Document_S* pdf = NewDocument();
        ASSERT_EQ(row.status, JPM_PDF_Handle_Add_Page(pdf, memory_, page, 0, nullptr, 0));
        // A refused page has no properties to read.
        if (row.status != 0) continue;
        PDF_Page_Properties_S properties{};
        ASSERT_EQ(0L, PDF_Document_Get_Page_Properties(pdf, 0, &properties, nullptr));
        // The tolerance covers the rounding of divisions and of the cosine. The 650-inch side is
        // reported as 650 and not divided by its unit of 4.
        EXPECT_NEAR(row.inches_w, properties.width, 1e-6);
        EXPECT_NEAR(row.inches_h, properties.height, 1e-6);
        EXPECT_EQ(row.user_unit, properties.userUnit);
        EXPECT_EQ(row.orientation, properties.rotation);
    }
}

// A coded image in a new box; `stored` bytes of `length` claimed.
JPM_PDF_Page_Image_S* MakeImage(JPM_Memory_S* memory, uint64_t bits, long coder, uint64_t stored,
                                uint64_t length) {
    auto* image =
        static_cast<JPM_PDF_Page_Image_S*>(JPM_Memory_Alloc(memory, sizeof(JPM_PDF_Page_Image_S)));
    *image = JPM_PDF_Page_Image_S{};
    image->width = 8;
    image->height = 8;
    image->components = 1;
    image->bits = bits;
    image->coder = coder;
    image->colourspace = bits == 1 ? JPM_COLOURSPACE_BITONAL : JPM_COLOURSPACE_GREY;
    // The claimed length is set apart from what goes into the box, so a row can promise 8 bytes
    // and store 4.
    image->length = length;
    EXPECT_STATUS_OK(JPM_Box_New_Create(&image->box, memory, JPM_BOX_TYPE_JP2C));
    const Bytes data(stored, 0xAA);
    uint64_t written = 0;
    // With nothing to store, the box is created and left empty, which is the "empty box" case.
    if (stored > 0) {
        EXPECT_STATUS_OK(
            JPM_Box_Set_Data(image->box, memory, nullptr, 0, stored, &written, data.data()));
    }
    return image;
}

struct FailureRow {
    const char* name;
    long conformance;
    // Decides the role of the mask: alone on its layer it is painted as a stencil, and beside a
    // colour image it cuts that image out. The same 8-bit mask can be refused in one role and
    // accepted in the other.
    bool with_colour;  // a colour image beside the mask
    uint64_t mask_bits;
    long mask_coder;
    uint64_t stored, length;
    long status;
};

TEST_F(MrcPdfPageAssembly, FailuresOfTheMaskAndTheCodedData) {
    // The rows work as contrasts. An 8-bit mask beside a colour image fails at conformance 2 and
    // passes at 0, and the raw 1-bit stencil passes with 8 bytes but fails when the box holds 4 or
    // none. The passing rows show that the page built below is otherwise valid.
    const FailureRow rows[] = {
        {"stencil of an 8-bit image", 0, false, 8, JPM_CODER_RAW, 64, 64, -11},
        {"stencil of a JPEG 2000 image", 0, false, 1, JPM_CODER_JPEG2000, 8, 8, -31},
        {"PDF/A-1 text mask of 8 bits", 2, true, 8, JPM_CODER_RAW, 64, 64, -11},
        {"soft mask of 8 bits outside PDF/A-1", 0, true, 8, JPM_CODER_RAW, 64, 64, 0},
        {"box shorter than the coded length", 0, false, 1, JPM_CODER_RAW, 4, 8, -70},
        {"empty box", 0, false, 1, JPM_CODER_RAW, 0, 8, -70},
        {"raw stencil", 0, false, 1, JPM_CODER_RAW, 8, 8, 0},
    };
    for (const FailureRow& row : rows) {
        SCOPED_TRACE(row.name);
        JPM_PDF_Page_S* page = nullptr;
        ASSERT_STATUS_OK(JPM_PDF_Page_New(&page, memory_));
        pages_.push_back(page);
        // Size and resolution are valid in every row, so a failure comes from the mask or its data
        // and not from the page size.
        page->width = page->height = 8;
        page->horizontal_dpi = page->vertical_dpi = 72;
        page->components = 1;
        auto* node = static_cast<JPM_PDF_Page_Layer_S*>(
            JPM_Memory_Alloc(memory_, sizeof(JPM_PDF_Page_Layer_S)));
        *node = JPM_PDF_Page_Layer_S{0, 0, 8, 8, nullptr, nullptr, nullptr};
        page->layers = node;
        node->mask = MakeImage(memory_, row.mask_bits, row.mask_coder, row.stored, row.length);
        if (row.with_colour) node->image = MakeImage(memory_, 8, JPM_CODER_RAW, 64, 64);
        PDF_Document_S* pdf = NewDocument();
        // An EXPECT, so that one wrong status does not keep the remaining rows from running.
        EXPECT_EQ(row.status,
                  JPM_PDF_Handle_Add_Page(pdf, memory_, page, 0, nullptr, row.conformance));
    }
}

TEST_F(MrcPdfPageAssembly, OpenTypesAndNullArguments) {
    // Numbers next to an accepted type, and its negative, are refused too, and the handle stays
    // null.
    for (long type : {0L, 1L, 11L, 40L, -10L}) {
        PDF_Document_S* pdf = nullptr;
        EXPECT_EQ(-310, JPM_PDF_Handle_Create(&pdf, memory_, nullptr, type)) << type;
        EXPECT_EQ(nullptr, pdf);
    }
    for (long type : {10L, 20L, 30L}) {
        PDF_Document_S* pdf = nullptr;
        EXPECT_STATUS_OK(JPM_PDF_Handle_Create(&pdf, memory_, nullptr, type)) << type;
        ASSERT_NE(nullptr, pdf);
        EXPECT_EQ(0L, PDF_Document_End(&pdf));
    }
    // A made-up non-null pointer that is not dereferenced. It lets the check below see that the
    // slot was overwritten, which a null start could not show.
    PDF_Document_S* pdf = reinterpret_cast<PDF_Document_S*>(this);
    EXPECT_STATUS_OK(JPM_PDF_Handle_Create(&pdf, nullptr, nullptr, 10));
    EXPECT_EQ(nullptr, pdf) << "the slot is cleared first";
    EXPECT_STATUS_OK(JPM_PDF_Handle_Create(nullptr, memory_, nullptr, 10));
    EXPECT_STATUS_OK(JPM_PDF_Handle_Add_Page(nullptr, memory_, nullptr, 0, nullptr, 0));
    // A null page is accepted without an error, but must not add a page; the page count below
    // confirms it.
    PDF_Document_S* empty = NewDocument();
    EXPECT_STATUS_OK(JPM_PDF_Handle_Add_Page(empty, memory_, nullptr, 0, nullptr, 0));
    // Starts at a value other than the expected 0, so a call that left the variable untouched
    // would be noticed.
    unsigned long pages = 9;
    EXPECT_EQ(0L, PDF_Document_Get_Property(empty, PDF_PROPERTY_PAGES, &pages));
    EXPECT_EQ(0u, pages);
}

// A raw-coded image of 8 x 8 pixels in a new box, or a status.
long RawImage(JPM_Memory_S* memory, uint64_t bits, JPM_PDF_Page_Image_S** out) {
    *out =
        static_cast<JPM_PDF_Page_Image_S*>(JPM_Memory_Alloc(memory, sizeof(JPM_PDF_Page_Image_S)));
    // Returns the refusal as a status instead of failing the test, because in the allocation sweep
    // a refused request is an expected outcome.
    if (*out == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    JPM_PDF_Page_Image_S& image = **out;
    // Cleared before any step that can fail. The image already hangs on its page through `out`, so
    // a later failure leaves its cleanup to the page, which must not meet uninitialised pointers.
    image = JPM_PDF_Page_Image_S{};
    image.width = image.height = 8;
    image.components = 1;
    image.bits = bits;
    image.coder = JPM_CODER_RAW;
    image.colourspace = bits == 1 ? JPM_COLOURSPACE_BITONAL : JPM_COLOURSPACE_GREY;
    // 8 x 8 pixels take 64 bits or 8 bytes at one bit each, and 64 bytes at eight bits.
    image.length = bits == 1 ? 8 : 64;
    if (long status = JPM_Box_New_Create(&image.box, memory, JPM_BOX_TYPE_JP2C)) return status;
    const Bytes data(image.length, 0x5A);
    uint64_t written = 0;
    return JPM_Box_Set_Data(image.box, memory, nullptr, 0, image.length, &written, data.data());
}

// A page with a profile, a background, a text layer, a thumbnail and both
// groups, built, given the sRGB intent and written, all through `memory`.
long BuildAndWrite(JPM_Memory_S* memory, const Bytes& profile, Bytes* written) {
    // Keeps one status through the whole build: after the first failure the remaining steps are
    // skipped and control falls through to the cleanup at the end. Nothing returns early, so
    // whatever was made by then is released.
    JPM_PDF_Page_S* page = nullptr;
    PDF_Document_S* pdf = nullptr;
    long status = JPM_PDF_Page_New(&page, memory);
    if (status == 0) {
        page->width = page->height = 8;
        page->horizontal_dpi = page->vertical_dpi = 72;
        page->components = 1;
        page->background_option = JPM_PDF_PAGE_GROUP_HIDDEN;
        page->text_colour_option = JPM_PDF_PAGE_GROUP_VISIBLE;
        status = JPM_Box_New_Create(&page->icc, memory, JPM_BOX_TYPE_JP2C);
    }
    uint64_t n = 0;
    if (status == 0)
        status =
            JPM_Box_Set_Data(page->icc, memory, nullptr, 0, profile.size(), &n, profile.data());
    JPM_PDF_Page_Layer_S* nodes[2] = {nullptr, nullptr};
    // Each node is put in front of the list, so the second one made ends up first: the order is
    // nodes[1], then nodes[0]. That is why the background goes into nodes[1].
    for (auto*& node : nodes) {
        // After an earlier failure the nodes stay null. The steps below touch them just while the
        // status is 0.
        if (status != 0) break;
        node = static_cast<JPM_PDF_Page_Layer_S*>(
            JPM_Memory_Alloc(memory, sizeof(JPM_PDF_Page_Layer_S)));
        if (node == nullptr) {
            status = JPM_ERROR_OUT_OF_MEMORY;
            break;
        }
        *node = JPM_PDF_Page_Layer_S{0, 0, 8, 8, nullptr, nullptr, page->layers};
        // Linked in as soon as it is filled, so that deleting the page also covers a build that
        // stops right after this.
        page->layers = node;
    }
    if (status == 0) status = RawImage(memory, 8, &nodes[1]->image);  // background, first
    if (status == 0) status = RawImage(memory, 8, &nodes[0]->image);
    if (status == 0) status = RawImage(memory, 1, &nodes[0]->mask);
    if (status == 0) status = RawImage(memory, 8, &page->thumbnail);
    if (status == 0) status = JPM_PDF_Handle_Create(&pdf, memory, nullptr, 10);
    if (status == 0) status = JPM_PDF_Handle_Add_Page(pdf, memory, page, 0, nullptr, 0);
    ByteWriter writer;
    if (status == 0)
        status = JPM_PDF_Handle_Export_With_Callback(pdf, memory, ByteWriter::Write, &writer, 0, 4);
    // Handed out on success alone, so a failed run leaves the caller's previous bytes as they
    // were.
    if (status == 0) *written = writer.bytes;
    // Cleanup runs for success and failure alike: first the document, if one was created, then the
    // page.
    if (pdf != nullptr) PDF_Document_End(&pdf);
    JPM_PDF_Page_Delete(&page, memory);
    return status;
}

TEST(MrcPdfPageAssemblyAllocation, EveryRefusedAllocationAnswers72AndLeavesNothing) {
    const Bytes profile = paperon::test::readFile("/usr/share/color/icc/sRGB.icc");
    paperon::test::ScopedTempDir dir;
    Bytes last;
    // The sweep calls the lambda with an allocator that may refuse a request. Each call builds its
    // own engine memory on that allocator, so nothing carries over between runs except `last`.
    paperon::test::SweepAllocationFailures(
        [&](paperon::test::CountingAllocator& allocator) -> long {
            JPM_Memory_S* memory = nullptr;
            // Creating the memory object allocates too, so it can be the step that is refused.
            // Nothing else exists at that point, and the status is returned directly.
            if (long status =
                    JPM_Memory_New(&memory, paperon::test::CountingAllocator::alloc, &allocator,
                                   paperon::test::CountingAllocator::free, &allocator))
                return status;
            const long status = BuildAndWrite(memory, profile, &last);
            // The memory object is deleted before the lambda returns, whatever the build answered,
            // so that the allocator has everything back by then. The build's status is kept aside
            // and returned afterwards.
            EXPECT_STATUS_OK(JPM_Memory_Delete(&memory));
            return status;
        },
        JPM_ERROR_OUT_OF_MEMORY);
    // The run without a refusal wrote a file peers accept.
    ASSERT_FALSE(last.empty());
    const std::string path = dir.file("swept.pdf");
    paperon::test::writeFile(path, last);
    RunTool("qpdf --check '" + path + "'");
}

}  // namespace
