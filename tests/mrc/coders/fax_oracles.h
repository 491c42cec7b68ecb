// Oracles of the T.4/T.6 tests: libtiff's G4 writer, a one-page PDF around a
// CCITTFaxDecode image, and real scans binarised.
#pragma once

#include <tiffio.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "classic_pdf.h"
#include "coder_harness.h"

namespace coder_test {

// The strip libtiff's G4 writer makes of `image` (EOFB and padding included).
inline std::vector<unsigned char> LibtiffG4Strip(const Bitmap& image, const std::string& path) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(image.height));
    std::vector<unsigned char> row(image.rowBytes());
    for (uint64_t y = 0; y < image.height; ++y) {
        std::copy(image.row(y), image.row(y) + image.rowBytes(), row.begin());
        TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0);
    }
    TIFFClose(tif);
    tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return {};
    std::vector<unsigned char> strip(static_cast<size_t>(TIFFRawStripSize(tif, 0)));
    TIFFReadRawStrip(tif, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
    TIFFClose(tif);
    return strip;
}

// The strip cut just before its EOFB (two EOL codes), the last byte padded
// with 0 bits: what an encoder writing no EOFB must produce.
inline std::vector<unsigned char> CutBeforeEofb(const std::vector<unsigned char>& strip) {
    int64_t lastOne = -1;  // bit index of the EOFB's final 1 bit
    for (int64_t bit = static_cast<int64_t>(strip.size()) * 8 - 1; bit >= 0; --bit)
        if ((strip[static_cast<size_t>(bit / 8)] >> (7 - bit % 8)) & 1) {
            lastOne = bit;
            break;
        }
    int64_t keep = lastOne + 1 - 24;
    if (keep < 0) return {};
    std::vector<unsigned char> cut(static_cast<size_t>((keep + 7) / 8), 0);
    for (int64_t bit = 0; bit < keep; ++bit)
        if ((strip[static_cast<size_t>(bit / 8)] >> (7 - bit % 8)) & 1)
            cut[static_cast<size_t>(bit / 8)] |= static_cast<unsigned char>(0x80 >> (bit % 8));
    return cut;
}

// A one-page PDF, one point per pixel, showing `data` as a CCITTFaxDecode image.
inline std::string CcittPdf(const std::vector<unsigned char>& data, uint64_t width, uint64_t height,
                            long k, bool endOfLine) {
    std::string w = std::to_string(width), h = std::to_string(height);
    std::string content = "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q\n";
    std::vector<std::string> objects = {
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[3 0 R]/Count 1>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 " + w + " " + h +
            "]/Resources<</XObject<</Im0 5 0 R>>>>/Contents 4 0 R>>",
        "<</Length " + std::to_string(content.size()) + ">>stream\n" + content + "endstream",
        "<</Type/XObject/Subtype/Image/Width " + w + "/Height " + h +
            "/ColorSpace/DeviceGray/BitsPerComponent 1/Filter/CCITTFaxDecode/DecodeParms<</K " +
            std::to_string(k) + "/Columns " + w + "/Rows " + h + "/EndOfLine " +
            (endOfLine ? "true" : "false") + ">>/Length " + std::to_string(data.size()) +
            ">>stream\n" + std::string(data.begin(), data.end()) + "\nendstream",
    };
    return pdftest::ClassicFile(objects);
}

// The page as pdftoppm and mutool draw render it, at four pixels per point,
// sampled at the centre of each image pixel (at one pixel per point the
// readers' image scaling may move an edge by a pixel).
constexpr int kRenderScale = 4;

inline Bitmap SampleCentres(const NetpbmRaster& page) {
    Bitmap image(page.width / kRenderScale, page.height / kRenderScale);
    for (uint64_t y = 0; y < image.height; ++y)
        for (uint64_t x = 0; x < image.width; ++x)
            if (page.black(x * kRenderScale + kRenderScale / 2,
                           y * kRenderScale + kRenderScale / 2))
                image.set(x, y);
    return image;
}

inline Bitmap RenderWithPdftoppm(const std::string& pdf, const paperon::test::ScopedTempDir& dir) {
    std::string in = dir.file("page.pdf"), out = dir.file("poppler");
    paperon::test::writeFile(in, std::vector<unsigned char>(pdf.begin(), pdf.end()));
    auto run = paperon::test::runCommand("pdftoppm -r " + std::to_string(72 * kRenderScale) +
                                         " -gray -aa no -aaVector no -singlefile '" + in + "' '" +
                                         out + "'");
    EXPECT_EQ(0, run.exitCode) << run.output;
    return run.exitCode == 0 ? SampleCentres(ParseNetpbm(out + ".pgm")) : Bitmap();
}

inline Bitmap RenderWithMutool(const std::string& pdf, const paperon::test::ScopedTempDir& dir) {
    std::string in = dir.file("page-mu.pdf"), out = dir.file("mupdf.pgm");
    paperon::test::writeFile(in, std::vector<unsigned char>(pdf.begin(), pdf.end()));
    auto run =
        paperon::test::runCommand("mutool draw -q -A 0 -r " + std::to_string(72 * kRenderScale) +
                                  " -c gray -o '" + out + "' '" + in + "' 1");
    EXPECT_EQ(0, run.exitCode) << run.output;
    return run.exitCode == 0 ? SampleCentres(ParseNetpbm(out)) : Bitmap();
}

// A scan from the shared test data, turned bitonal at a fixed grey level
// and optionally cropped.
inline Bitmap BinarisedScan(const std::string& name, int cropWidth = 0, int cropHeight = 0) {
    cv::Mat grey =
        cv::imread(paperon::test::testdata("scans/" + name).string(), cv::IMREAD_GRAYSCALE);
    if (grey.empty()) return {};
    if (cropWidth > 0) grey = grey(cv::Rect(0, 0, cropWidth, cropHeight)).clone();
    Bitmap image(static_cast<uint64_t>(grey.cols), static_cast<uint64_t>(grey.rows));
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x)
            if (grey.at<unsigned char>(y, x) < 128)
                image.set(static_cast<uint64_t>(x), static_cast<uint64_t>(y));
    return image;
}

}  // namespace coder_test
