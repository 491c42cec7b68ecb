// The image-file formats the system reads and writes, each through its own library (libpng,
// libjpeg-turbo, libtiff). Decoders take untrusted bytes: sizes are checked against the data and
// a cap before any pixel is allocated, and a library's complaint becomes the error text instead
// of a line on standard error.
//
// Decoded pixels are in OpenCV's order (B, G, R, A) unless the caller asks for the file's own
// (R, G, B, A), at the file's depth (8 or 16 bits), with the file's channels: 1 (grey, 1-bit
// pages as 0 and 255), 3, or 4 when the file has alpha (straight: colours not multiplied by it).
#pragma once

#include <cstddef>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "platform/ImageSamples.h"

namespace paperon::platform::codecs {

// Pictures above this many pixels are refused before decoding (OpenCV's own cap).
constexpr uint64_t kMaxDecodedPixels = samples::kMaxSamplePixels;

// Why data of none of these formats is refused.
extern const char* const kUnknownFormat;

// A decoder's answer: the pixels, or empty with the reason in error.
struct Decoded {
    cv::Mat pixels;
    std::string error;
    // How the pixels are stored, as an Orientation tag value (1 to 8; 1 is upright): a JPEG's
    // from its EXIF segment, a TIFF page's from its directory. The pixels come as stored.
    int orientation = 1;
};

// Order of the colour channels a decoder gives; Rgb spares the caller that wants it a pass.
enum class ChannelOrder { Bgr, Rgb };

bool isPngData(const unsigned char* data, size_t size);
bool isJpegData(const unsigned char* data, size_t size);
bool isTiffData(const unsigned char* data, size_t size);
bool isPnmData(const unsigned char* data, size_t size);

Decoded decodePng(const unsigned char* data, size_t size, ChannelOrder order = ChannelOrder::Bgr);
// scaleDenominator 1, 2, 4 or 8: the picture decoded at that fraction of its size; grey: its
// luminance alone.
Decoded decodeJpeg(const unsigned char* data, size_t size, int scaleDenominator, bool grey,
                   ChannelOrder order = ChannelOrder::Bgr);
// A TIFF file's page (its directory), counted from 0. Samples of associated alpha come back
// divided by it, so that every decoder gives straight colours beside alpha.
Decoded decodeTiff(const unsigned char* data, size_t size, ChannelOrder order = ChannelOrder::Bgr,
                   uint32_t page = 0);
// Files of more pages are refused: each page is a picture for the scan to process.
constexpr uint32_t kMaxTiffPages = 10000;
// The pages of a TIFF file, 1 and more; 0 with the reason in *error when it cannot be opened
// or states more than kMaxTiffPages.
uint32_t tiffPageCount(const unsigned char* data, size_t size, std::string* error);

// A TIFF file kept open from page to page: the next page's directory is reached from the one
// read before, where decodeTiff walks the chain from the first each time, so that reading
// every page costs time in proportion to the pages. Pages may be asked for in any order.
// REQUIRES: the data outlives the object.
class TiffPages {
  public:
    TiffPages(const unsigned char* data, size_t size);
    ~TiffPages();
    TiffPages(const TiffPages&) = delete;
    TiffPages& operator=(const TiffPages&) = delete;

    // As tiffPageCount.
    uint32_t count(std::string* error);
    // As decodeTiff.
    Decoded decode(uint32_t page, ChannelOrder order);
    // The Orientation tag of the page (1 when it has none or the page cannot be found).
    int orientation(uint32_t page);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The Orientation tag value (1 to 8) of the pixels of a JPEG (its EXIF segment) or of a
// TIFF's first page; 1 for other data and for data that states none.
int storedOrientation(const unsigned char* data, size_t size);
Decoded decodePnm(const unsigned char* data, size_t size, ChannelOrder order = ChannelOrder::Bgr);
// A sample decoder's answer in a matrix of its own (PNG and PNM decode through one).
Decoded decodeToMatrix(samples::SampleAnswer (*decode)(const unsigned char*, size_t,
                                                       const samples::SampleRequest&),
                       const unsigned char* data, size_t size, ChannelOrder order);
// Whichever of the four formats the data's first bytes name, at full size, as stored.
Decoded decodeAny(const unsigned char* data, size_t size, ChannelOrder order);

// Encoders take 8-bit (PNG and TIFF also 16-bit) pixels of 1, 3 or 4 channels in OpenCV's
// order, and the OpenCV writer parameters they know; false with the reason in error.
bool encodePng(const cv::Mat& pixels, const std::vector<int>& params,
               std::vector<unsigned char>& bytes, std::string& error);
bool encodeJpeg(const cv::Mat& pixels, const std::vector<int>& params,
                std::vector<unsigned char>& bytes, std::string& error);
bool encodeTiff(const cv::Mat& pixels, const std::vector<int>& params,
                std::vector<unsigned char>& bytes, std::string& error);
// Binary PBM, PGM or PPM, as the extension says (".pbm" thresholds at 128).
bool encodePnm(const std::string& extension, const cv::Mat& pixels,
               std::vector<unsigned char>& bytes, std::string& error);

// The value a writer parameter list gives key, or fallback.
int paramOf(const std::vector<int>& params, int key, int fallback);

}  // namespace paperon::platform::codecs
