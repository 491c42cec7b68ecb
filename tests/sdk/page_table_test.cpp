// Pages through UncompressedState -> CompressingState -> CompressedState,
// each written as a single-page file and checked by the peer tools: qpdf
// --check, the layers pdfimages lists, the page size pdfinfo shows, the OCR
// words pdftotext -bbox finds (turned back onto the image), xmllint on the OCR XML, and image()
// against pdftoppm's rendering and against the original.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "page_fixtures.h"
#include "sdk/detail/QualityTables.h"
#include "test_support.h"

namespace Kelvane::Mobile::detail {
namespace {

using paperon::test::compressedPage;
using paperon::test::drawnPage;
using paperon::test::drawnWords;
using paperon::test::exportDocument;
using paperon::test::hiddenTextXml;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;

// A binary PGM or PPM as pdftoppm writes it.
struct Raster {
    int width = 0, height = 0, channels = 0;
    std::vector<unsigned char> pixels;
};

Raster readPnm(std::string const& path) {
    Raster raster;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maximum = 0;
    in >> magic >> raster.width >> raster.height >> maximum;
    in.get();
    raster.channels = magic == "P6" ? 3 : 1;
    raster.pixels.resize(static_cast<size_t>(raster.width * raster.height * raster.channels));
    in.read(reinterpret_cast<char*>(raster.pixels.data()),
            static_cast<std::streamsize>(raster.pixels.size()));
    EXPECT_TRUE(in && (magic == "P5" || magic == "P6") && maximum == 255) << path;
    return raster;
}

Raster rasterOf(Image const& image) {
    Raster raster{image.width(), image.height(), std::min(image.channels(), 3), {}};
    for (int y = 0; y < image.height(); ++y) {
        const unsigned char* row = image.data() + static_cast<size_t>(y) * image.rowStride();
        for (int x = 0; x < image.width(); ++x)
            raster.pixels.insert(raster.pixels.end(), row + x * image.channels(),
                                 row + x * image.channels() + raster.channels);
    }
    return raster;
}

// Mean absolute difference over the common area of the means of `block` x
// `block` squares (block 1: per sample), in grey when either is grey.
// Squares absorb the half-pixel placements on which rasterisers differ.
double meanDifference(Raster const& a, Raster const& b, int block = 1) {
    int width = std::min(a.width, b.width) / block;
    int height = std::min(a.height, b.height) / block;
    bool colour = a.channels == 3 && b.channels == 3;
    int channels = colour ? 3 : 1;
    auto mean = [&](Raster const& r, int bx, int by, int c) {
        double sum = 0;
        for (int y = by * block; y < (by + 1) * block; ++y)
            for (int x = bx * block; x < (bx + 1) * block; ++x) {
                const unsigned char* p =
                    &r.pixels[static_cast<size_t>((y * r.width + x) * r.channels)];
                sum += colour || r.channels == 1 ? p[c]
                                                 : (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000.0;
            }
        return sum / (block * block);
    };
    double sum = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) sum += std::abs(mean(a, x, y, c) - mean(b, x, y, c));
    return sum / (double(width) * height * channels);
}

// The original turned as the page is displayed (clockwise quarter turns).
Raster turned(Raster const& r, int turns) {
    Raster out = r;
    for (int t = 0; t < turns; ++t) {
        Raster next{out.height, out.width, out.channels, {}};
        next.pixels.resize(out.pixels.size());
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x)
                for (int c = 0; c < out.channels; ++c)
                    next.pixels[static_cast<size_t>(
                        ((x * next.width) + (out.height - 1 - y)) * out.channels + c)] =
                        out.pixels[static_cast<size_t>((y * out.width + x) * out.channels + c)];
        out = std::move(next);
    }
    return out;
}

struct Layer {
    std::string type, encoding;
    int width, height;
};

std::vector<Layer> listLayers(std::string const& pdf) {
    auto result = runCommand("pdfimages -list '" + pdf + "'");
    EXPECT_EQ(0, result.exitCode) << result.output;
    std::vector<Layer> layers;
    std::istringstream lines(result.output);
    std::string line;
    for (int n = 0; std::getline(lines, line); ++n) {
        if (n < 2 || line.empty()) continue;
        std::istringstream fields(line);
        std::string page, num, color, comp, bpc;
        Layer layer;
        fields >> page >> num >> layer.type >> layer.width >> layer.height >> color >> comp >>
            bpc >> layer.encoding;
        layers.push_back(layer);
    }
    std::sort(layers.begin(), layers.end(), [](Layer const& a, Layer const& b) {
        return std::tie(a.type, a.width, a.encoding) < std::tie(b.type, b.width, b.encoding);
    });
    return layers;
}

std::string describe(std::vector<Layer> const& layers) {
    std::string text;
    for (auto const& l : layers)
        text += l.type + " " + l.encoding + " " + std::to_string(l.width) + "x" +
                std::to_string(l.height) + "; ";
    return text;
}

int ceilDiv(int a, int64_t b) { return static_cast<int>((a + b - 1) / b); }

// The layers a page should carry: for a bitonal page the mask alone, else
// background and foreground (by their reduction factors) and the mask.
std::vector<Layer> expectedLayers(Image const& image, CompressionParameter const& parameter) {
    bool pdfa1 =
        parameter.version() == PDFAVersion::PDFA_1A || parameter.version() == PDFAVersion::PDFA_1B;
    std::string maskEncoding = "ccitt";
    int w = image.width(), h = image.height();
    if (image.colorspace() == Colorspace::Bitonal) return {{"stencil", maskEncoding, w, h}};
    std::string encoding = pdfa1 ? "jpeg" : "jpx";
    int64_t bg = SEGMENTATION_BG_SAMPLE[parameter.segmentationBackgroundQuality()];
    int64_t fg = SEGMENTATION_FG_SAMPLE[parameter.segmentationForegroundQuality()];
    std::vector<Layer> layers = {
        {"image", encoding, ceilDiv(w, bg), ceilDiv(h, bg)},
        {"image", encoding, ceilDiv(w, fg), ceilDiv(h, fg)},
        {pdfa1 ? "mask" : "smask", maskEncoding, w, h},
    };
    std::sort(layers.begin(), layers.end(), [](Layer const& a, Layer const& b) {
        return std::tie(a.type, a.width, a.encoding) < std::tie(b.type, b.width, b.encoding);
    });
    return layers;
}

// The real scan, downscaled once per run, in colour and thresholded.
std::shared_ptr<Image> scanPage(bool bitonal) {
    static ScopedTempDir dir;
    static std::string colour, mono;
    if (colour.empty()) {
        auto source = paperon::test::testdata("scans/dev01_linnsequencer_brochure.jpg").string();
        colour = dir.file("scan.png");
        mono = dir.file("scan-mono.png");
        EXPECT_EQ(0, runCommand("convert '" + source + "' -resize 25% '" + colour + "'").exitCode);
        EXPECT_EQ(0, runCommand("convert '" + colour +
                                "' -colorspace gray -threshold 55% -depth 8 '" + mono + "'")
                         .exitCode);
    }
    auto image = Image::fromFile(bitonal ? mono : colour);
    if (bitonal) {
        if (image->colorspace() != Colorspace::Gray && image->colorspace() != Colorspace::Bitonal)
            image->setColorspace(Colorspace::Gray);
        image->detectBitonal();
    }
    image->setResolution(75, 75);  // 300 dpi at a quarter of the size
    return image;
}

struct Row {
    const char* name;
    Colorspace colorspace;
    bool scan;  // the real scan (RGB) or its thresholded copy (Bitonal)
    int dpi;
    PDFAVersion version;
    bool layered;
    int segmentationForeground, segmentationBackground;
    int turns;
    bool ocr;
    // Mean difference of image() to pdftoppm's rendering (in 4 x 4
    // squares) and to the original (per sample).
    double peerTolerance, originalTolerance;
};

// One row through the states to a file, checked by the peer tools.
void checkRow(Row const& row, std::string const& base) {
    auto image = row.scan ? scanPage(row.colorspace == Colorspace::Bitonal)
                          : drawnPage(row.colorspace, row.dpi * 3 / 2, row.dpi, row.dpi);
    ASSERT_EQ(row.colorspace, image->colorspace());
    CompressionParameter parameter;
    parameter.setPdfAConformance(row.version);
    parameter.setLayered(row.layered);
    parameter.setSegmentationForegroundQuality(row.segmentationForeground);
    parameter.setSegmentationBackgroundQuality(row.segmentationBackground);
    // OCR reads the page's image as it is, whatever the page's turn.
    int imageWidth = image->width(), imageHeight = image->height();
    OCRResult words = drawnWords(imageWidth, imageHeight, row.dpi);
    std::string xml = row.ocr ? hiddenTextXml(words) : "";
    if (row.ocr) {
        std::ofstream(base + ".xml") << xml;
        auto lint = runCommand("xmllint --noout '" + base + ".xml'");
        EXPECT_EQ(0, lint.exitCode) << lint.output;
    }

    auto page = compressedPage(image, parameter, static_cast<PageRotation>(row.turns), xml);
    Raster original = turned(rasterOf(*image), row.turns);
    auto layersExpected = expectedLayers(*image, parameter);
    image.reset();
    auto decoded = page->image();  // decoded: nobody holds the original now
    ASSERT_NE(nullptr, decoded);
    auto document = page->detachDocument();
    std::string pdf = base + ".pdf";
    exportDocument(document.get(), pdf);

    auto check = runCommand("qpdf --check '" + pdf + "'");
    EXPECT_EQ(0, check.exitCode) << check.output;

    auto layers = listLayers(pdf);
    ASSERT_EQ(layersExpected.size(), layers.size()) << describe(layers);
    for (size_t l = 0; l < layers.size(); ++l) {
        EXPECT_EQ(layersExpected[l].type, layers[l].type) << describe(layers);
        EXPECT_EQ(layersExpected[l].encoding, layers[l].encoding) << describe(layers);
        EXPECT_EQ(layersExpected[l].width, layers[l].width) << describe(layers);
        EXPECT_EQ(layersExpected[l].height, layers[l].height) << describe(layers);
    }

    auto info = runCommand("pdfinfo '" + pdf + "'");
    std::smatch size;
    ASSERT_TRUE(std::regex_search(info.output, size,
                                  std::regex(R"(Page size:\s+([0-9.]+) x ([0-9.]+) pts)")))
        << info.output;
    int unturnedWidth = row.turns % 2 ? original.height : original.width;
    int unturnedHeight = row.turns % 2 ? original.width : original.height;
    double width = std::stod(size[1]), height = std::stod(size[2]);
    EXPECT_NEAR(unturnedWidth * 72.0 / row.dpi, width, 0.01) << info.output;
    EXPECT_NEAR(unturnedHeight * 72.0 / row.dpi, height, 0.01) << info.output;
    EXPECT_NE(std::string::npos,
              info.output.find("Page rot:        " + std::to_string(row.turns * 90)));

    // Each word, turned back from the page as displayed, lies on its word
    // in the image.
    if (row.ocr)
        paperon::test::expectWordsInTheirBoxes(
            paperon::test::unturnedWordCentres(pdf, row.turns, width, height), imageWidth,
            imageHeight, row.dpi);

    bool grey = decoded->channels() == 1;
    // A bitonal page is compared with pdftoppm's unsmoothed rendering.
    bool bitonal = decoded->colorspace() == Colorspace::Bitonal;
    auto render =
        runCommand("pdftoppm -r " + std::to_string(row.dpi) + (grey ? " -gray" : "") +
                   (bitonal ? " -aa no" : "") + " -singlefile '" + pdf + "' '" + base + "'");
    ASSERT_EQ(0, render.exitCode) << render.output;
    Raster peer = readPnm(base + (grey ? ".pgm" : ".ppm"));
    Raster ours = rasterOf(*decoded);
    EXPECT_LE(std::abs(peer.width - ours.width), 1);
    EXPECT_LE(std::abs(peer.height - ours.height), 1);
    EXPECT_EQ(original.width, ours.width);
    EXPECT_EQ(original.height, ours.height);
    EXPECT_LT(meanDifference(ours, peer, 4), row.peerTolerance);
    EXPECT_LT(meanDifference(ours, original), row.originalTolerance);
}

TEST(PageTable, DrawnPagesThroughTheStatesToFilesThePeerToolsAccept) {
    ScopedTempDir dir;
    const Row rows[] = {
        {"colour 300 dpi defaults", Colorspace::RGB, false, 300, PDFAVersion::PDFA_2U, false, 6, 6,
         0, true, 4, 4},
        {"colour 150 dpi PDF/A-1b (JPEG layers) turned", Colorspace::RGB, false, 150,
         PDFAVersion::PDFA_1B, false, 6, 6, 1, true, 5, 8},
        {"rgba 150 dpi layered, larger layers", Colorspace::RGBA, false, 150, PDFAVersion::PDFA_3U,
         true, 9, 8, 2, false, 4, 4},
        {"gray 300 dpi small layers turned", Colorspace::Gray, false, 300, PDFAVersion::PDFA_2B,
         false, 0, 0, 3, true, 4, 4},
        {"gray 150 dpi PDF/A-1a", Colorspace::Gray, false, 150, PDFAVersion::PDFA_1A, false, 6, 6,
         0, false, 4, 4},
        {"bitonal 300 dpi", Colorspace::Bitonal, false, 300, PDFAVersion::PDFA_2U, false, 6, 6, 0,
         true, 2, 0.5},
        {"bitonal 150 dpi PDF/A-1b turned", Colorspace::Bitonal, false, 150, PDFAVersion::PDFA_1B,
         false, 6, 6, 2, true, 2, 0.5},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        checkRow(rows[i], dir.file("row" + std::to_string(i)));
    }
}

TEST(PageTable, RealScanThroughTheStatesToFilesThePeerToolsAccept) {
    ScopedTempDir dir;
    const Row rows[] = {
        {"real scan colour", Colorspace::RGB, true, 75, PDFAVersion::PDFA_2U, false, 6, 6, 0, false,
         6, 10},
        // Thin strokes at 75 dpi: pdftoppm and mutool differ from each other by as much.
        // Its text layer (at known boxes) must land on the image despite the turn.
        {"real scan bitonal turned, with text", Colorspace::Bitonal, true, 75, PDFAVersion::PDFA_2U,
         false, 6, 6, 1, true, 8, 0.5},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        checkRow(rows[i], dir.file("scan" + std::to_string(i)));
    }
}

}  // namespace
}  // namespace Kelvane::Mobile::detail
