// Picture headers that declare far more pixels than their data can hold are refused before the
// pixels are allocated, with the reason; pictures that really compress that well, written by
// ImageMagick, are still read.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "platform/Codecs.h"
#include "platform/ImageSamples.h"
#include "test_support.h"

namespace {

namespace codecs = paperon::platform::codecs;
namespace samples = paperon::platform::samples;
using paperon::test::readFile;
using paperon::test::testdata;

struct Hostile {
    const char* file;
    const char* reason;
};

// The small files of tests/data/hostile (its README says how each lies).
const Hostile kHostile[] = {
    {"png-header-2147483647x1.png", "Image width exceeds user limit"},
    {"png-header-32768x32768-grey.png", "larger than its image data can hold"},
    {"jpeg-header-32767x32767.jpg",
     "the JPEG data ends early (32767 x 32767 pixels need more than the"},
    {"jpeg-header-32767x32767-grey.jpg",
     "the JPEG data ends early (32767 x 32767 pixels need more than the"},
    {"tiff-header-32767x32767-lzw-tiled.tif",
     "the TIFF data ends early (32767 x 32767 pixels need more than its strips or tiles hold)"},
};

TEST(CodecLimits, HeadersThatOutgrowTheirDataAreRefusedWithTheReason) {
    for (const Hostile& h : kHostile) {
        SCOPED_TRACE(h.file);
        const auto bytes = readFile(testdata(std::string("hostile/") + h.file));
        for (int flags : {cv::IMREAD_UNCHANGED, cv::IMREAD_COLOR, cv::IMREAD_REDUCED_COLOR_8}) {
            EXPECT_TRUE(codecs::imdecode(bytes, flags).empty()) << flags;
            EXPECT_NE(std::string::npos, codecs::lastImageError().find(h.reason))
                << codecs::lastImageError();
        }
    }
}

struct Asked {
    int calls = 0;
    std::vector<unsigned char> samples;
};

unsigned char* allocate(void* user, const samples::SampleLayout& layout) {
    auto* asked = static_cast<Asked*>(user);
    ++asked->calls;
    asked->samples.resize(layout.rowBytes() * layout.height);
    return asked->samples.data();
}

// The sample decoder asks for memory only once the header has passed every check.
TEST(CodecLimits, TheSampleDecoderAsksForNoMemoryForALyingHeader) {
    // A binary PGM of 30000 x 30000 pixels with one row of samples.
    std::string pgm = "P5 30000 30000 255\n" + std::string(30000, 'x');
    // A PNG that ends in the length and type of a text chunk of 1.2 GB, its data and CRC cut off
    // (a fuzzer's find: libpng allocates the declared length and only warns of the limit).
    std::vector<unsigned char> cutText;
    ASSERT_TRUE(cv::imencode(".png", cv::Mat(30, 40, CV_8UC1, cv::Scalar(9)), cutText));
    cutText.resize(33);  // the signature and IHDR
    cutText.insert(cutText.end(), {0x49, 0x45, 0x4E, 0x45, 't', 'E', 'X', 't'});
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        bool png;
        const char* reason;
    };
    const Case cases[] = {
        {"wide PNG", readFile(testdata("hostile/png-header-2147483647x1.png")), true,
         "Image width exceeds user limit"},
        {"square PNG", readFile(testdata("hostile/png-header-32768x32768-grey.png")), true,
         "larger than its image data can hold"},
        {"PGM", std::vector<unsigned char>(pgm.begin(), pgm.end()), false,
         "the file ends before its 30000 x 30000 pixels"},
        {"cut text chunk", cutText, true, "a chunk runs past the end of the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Asked asked;
        samples::SampleRequest request;
        request.allocate = allocate;
        request.user = &asked;
        const samples::SampleAnswer answer =
            c.png ? samples::decodePngSamples(c.bytes.data(), c.bytes.size(), request)
                  : samples::decodePnmSamples(c.bytes.data(), c.bytes.size(), request);
        EXPECT_NE(std::string::npos, answer.error.find(c.reason)) << answer.error;
        EXPECT_EQ(0, asked.calls);
    }
}

// A fax TIFF whose rows cannot all come from its strip: ImageMagick's white page of 4000 x 3000
// in 378 bytes of G4, told by tiffset that it is 40000 rows high.
TEST(CodecLimits, AFaxOfMoreRowsThanItsBitsIsRefused) {
    ASSERT_TRUE(paperon::test::hasTool("convert"));
    ASSERT_TRUE(paperon::test::hasTool("tiffset"));
    paperon::test::ScopedTempDir dir;
    const std::string file = dir.file("tall.tif");
    for (const std::string& step :
         {"convert -size 4000x3000 xc:white -monochrome -compress Group4 '" + file + "'",
          "tiffset -s 257 40000 '" + file + "'", "tiffset -s 278 40000 '" + file + "'"})
        ASSERT_EQ(0, paperon::test::runCommand(step).exitCode) << step;
    EXPECT_TRUE(codecs::imread(file, cv::IMREAD_UNCHANGED).empty());
    EXPECT_NE(std::string::npos,
              codecs::lastImageError().find("the TIFF data ends early (4000 x 40000 pixels need "
                                            "more than its strips or tiles hold)"))
        << codecs::lastImageError();
}

// The hostile tiled TIFF (LZW) with its compression changed: to a scheme libtiff has no decoder
// for (a fuzzer's find: libtiff says so only once the picture is allocated), and to the coders of
// the highest ratios.
TEST(CodecLimits, TheHostileTiffInOtherCompressionsIsRefusedFirst) {
    const struct {
        uint16_t scheme;
        const char* reason;
    } cases[] = {
        {0, "bad TIFF data: compression scheme 0 is not supported"},
        {50000, "the TIFF data ends early (32767 x 32767 pixels need more"},  // Zstandard
        {34925, "the TIFF data ends early (32767 x 32767 pixels need more"},  // LZMA
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scheme);
        std::vector<unsigned char> tiff =
            readFile(testdata("hostile/tiff-header-32767x32767-lzw-tiled.tif"));
        ASSERT_GE(tiff.size(), 10u);
        ASSERT_EQ('I', tiff[0]);  // little-endian, its directory at offset 8
        const size_t entries = tiff[8] | tiff[9] << 8;
        bool patched = false;
        for (size_t at = 10; at + 12 <= tiff.size() && at < 10 + 12 * entries; at += 12)
            if (tiff[at] == 0x03 && tiff[at + 1] == 0x01) {  // Compression
                tiff[at + 8] = static_cast<unsigned char>(c.scheme);
                tiff[at + 9] = static_cast<unsigned char>(c.scheme >> 8);
                patched = true;
            }
        ASSERT_TRUE(patched);
        EXPECT_TRUE(codecs::imdecode(tiff, cv::IMREAD_UNCHANGED).empty());
        EXPECT_NE(std::string::npos, codecs::lastImageError().find(c.reason))
            << codecs::lastImageError();
    }
}

// An uncompressed YCbCr TIFF of 256 x 256 with its chroma stored at half the resolution each
// way (4:2:0): 6 bytes for every 2 x 2 pixels, half of what three full samples would take.
// libtiff's tiffinfo reads the same tags and its tiff2rgba draws it mid grey, as we must.
std::vector<unsigned char> SubsampledYcbcrTiff() {
    const uint32_t side = 256, data = 8 + 2 + 12 * 11 + 4 + 8, bytes = side * side * 6 / 4;
    std::vector<unsigned char> file = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put = [&file](uint32_t value, int size) {
        for (int i = 0; i < size; ++i) file.push_back(static_cast<unsigned char>(value >> 8 * i));
    };
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    const Entry entries[] = {
        {256, 4, 1, side},  {257, 4, 1, side}, {258, 3, 3, data - 8},    {259, 3, 1, 1},
        {262, 3, 1, 6},     {273, 4, 1, data}, {277, 3, 1, 3},           {278, 4, 1, side},
        {279, 4, 1, bytes}, {284, 3, 1, 1},    {530, 3, 2, 2 | 2 << 16},
    };
    put(std::size(entries), 2);
    for (const Entry& e : entries) {
        put(e.tag, 2), put(e.type, 2), put(e.count, 4);
        put(e.value, e.type == 3 && e.count == 1 ? 2 : 4);
        if (e.type == 3 && e.count == 1) put(0, 2);
    }
    put(0, 4);
    for (int i = 0; i < 3; ++i) put(8, 2);  // the three BitsPerSample values
    put(0, 2);
    // Mid grey: Y 128, Cb and Cr 128.
    file.resize(file.size() + bytes, 128);
    return file;
}

TEST(CodecLimits, SubsampledYcbcrIsMeasuredByItsLuma) {
    const std::vector<unsigned char> tiff = SubsampledYcbcrTiff();
    const cv::Mat pixels = codecs::imdecode(tiff, cv::IMREAD_COLOR);
    ASSERT_FALSE(pixels.empty()) << codecs::lastImageError();
    EXPECT_EQ(cv::Size(256, 256), pixels.size());
    EXPECT_NEAR(128, cv::mean(pixels)[0], 3);
}

// One colour all over compresses about as well as each coder can: such pictures are sound and
// must not be taken for lying headers.
TEST(CodecLimits, PicturesThatCompressToTheLimitAreRead) {
    ASSERT_TRUE(paperon::test::hasTool("convert"));
    paperon::test::ScopedTempDir dir;
    struct Case {
        const char* name;
        const char* options;  // the last word may name ImageMagick's writer ("PNG24:")
        int channels;
    };
    const Case cases[] = {
        {"grey.png",
         "-define png:color-type=0 -define png:bit-depth=8 -define png:compression-level=9", 1},
        {"colour.png", "-define png:compression-level=9 PNG24:", 3},
        {"grey.jpg", "-colorspace Gray -quality 50", 1},
        {"colour.jpg", "-type TrueColor -sampling-factor 2x2 -quality 50", 3},
        {"lzw.tif", "-colorspace Gray -compress LZW", 1},
        {"lzw-tiled.tif", "-type TrueColor -compress LZW -define tiff:tile-geometry=256x256", 3},
        {"deflate.tif", "-type TrueColor -compress Zip", 3},
        {"packbits.tif", "-colorspace Gray -compress RLE", 1},
        {"jpeg.tif", "-type TrueColor -compress JPEG", 3},
        // About a bit a row: the least a fax row takes.
        {"g4.tif", "-monochrome -compress Group4", 1},
        {"g3.tif", "-monochrome -compress Fax", 1},
        // One strip: Zstandard's blocks of 128 KiB, about 16000 times smaller.
        {"zstd.tif", "-colorspace Gray -compress Zstd -define tiff:rows-per-strip=3000", 1},
        {"lzma.tif", "-colorspace Gray -compress LZMA -define tiff:rows-per-strip=3000", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file(c.name);
        std::string options = c.options, writer;
        if (options.back() == ':') {
            writer = options.substr(options.rfind(' ') + 1);
            options.resize(options.rfind(' '));
        }
        ASSERT_EQ(0, paperon::test::runCommand("convert -size 4000x3000 xc:white " + options +
                                               " '" + writer + file + "'")
                         .exitCode);
        const cv::Mat pixels = codecs::imread(file, cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(pixels.empty()) << codecs::lastImageError();
        EXPECT_EQ(cv::Size(4000, 3000), pixels.size());
        EXPECT_EQ(c.channels, pixels.channels());
        double least = 0;
        cv::minMaxLoc(pixels.reshape(1), &least);
        EXPECT_GE(least, 250);
    }
}

}  // namespace
