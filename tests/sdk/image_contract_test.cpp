// The image model, logging and exceptions as the SDK relies on them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/Exception.h"
#include "common/Image.h"
#include "common/LogService.h"
#include "sdk/detail/EngineCallbacks.h"
#include "sdk_test_support.h"
#include "test_support.h"

namespace Kelvane::Mobile {
namespace {

using Bytes = std::vector<unsigned char>;

// The five colour spaces have fixed layouts, and Unknown is laid out like Gray, as one 8-bit
// channel. Bitonal reports 1 bit per channel, yet its rows are still sized and written here as one
// byte per pixel: 7 pixels need a stride of at least 7.
TEST(ImageContract, NewImageLayoutFollowsTheColourSpace) {
    const struct {
        Colorspace colorspace;
        int channels;
        int bitsPerChannel;
    } cases[] = {{Colorspace::RGBA, 4, 8},
                 {Colorspace::RGB, 3, 8},
                 {Colorspace::Gray, 1, 8},
                 {Colorspace::Bitonal, 1, 1},
                 {Colorspace::Unknown, 1, 8}};
    for (auto const& c : cases) {
        auto image = Image::newImage(7, 5, c.colorspace);
        ASSERT_TRUE(image);
        EXPECT_EQ(7, image->width());
        EXPECT_EQ(5, image->height());
        EXPECT_EQ(c.colorspace, image->colorspace());
        EXPECT_EQ(c.channels, image->channels()) << static_cast<int>(c.colorspace);
        EXPECT_EQ(c.bitsPerChannel, image->bitsPerChannel()) << static_cast<int>(c.colorspace);
        // Rows never overlap: the engine callbacks address row r at r * rowStride().
        EXPECT_GE(image->rowStride(), static_cast<size_t>(7 * c.channels));
        // Fills the pixels of the last row, index 4 of 5, so a buffer too short for the full
        // height is overrun here, where a memory checker can see it. For RGBA this is 7 * 4 = 28
        // bytes starting at 4 * rowStride().
        std::memset(image->data() + 4 * image->rowStride(), 0xAB,
                    static_cast<size_t>(7 * c.channels));
        const Image& constImage = *image;
        // The const overload of data() must give the same address as the mutable one.
        EXPECT_EQ(image->data(), constImage.data());
    }
}

TEST(ImageContract, ResolutionIsHorizontalThenVertical) {
    auto image = Image::newImage(4, 4, Colorspace::Gray);
    // The two values differ so that swapping the axes would fail the comparison.
    image->setResolution(300, 150);
    EXPECT_EQ(std::make_pair(300, 150), image->resolution());
}

// The content decides in both directions for one channel: 0 and 255 alone give Bitonal, any other
// value gives Gray. The 254 in the last pixel catches a scan that stops early or accepts
// near-white as white.
TEST(ImageContract, DetectBitonalLooksAtEveryByteOfOneChannelImages) {
    const struct {
        const char* name;
        Colorspace given;
        Bytes pixels;  // 2 x 2
        Colorspace detected;
    } cases[] = {
        {"gray of only 0 and 255", Colorspace::Gray, {0, 255, 255, 0}, Colorspace::Bitonal},
        {"one grey pixel last", Colorspace::Gray, {0, 255, 255, 254}, Colorspace::Gray},
        {"bitonal holding grey", Colorspace::Bitonal, {0, 1, 255, 0}, Colorspace::Gray},
        {"unknown of 0 and 255", Colorspace::Unknown, {255, 255, 255, 255}, Colorspace::Bitonal},
        {"rgb unchanged", Colorspace::RGB, {0, 255, 0, 255}, Colorspace::RGB},
        {"rgba unchanged", Colorspace::RGBA, {0, 255, 0, 255}, Colorspace::RGBA},
    };
    for (auto const& c : cases) {
        auto image = Image::newImage(2, 2, c.given);
        size_t rowBytes = static_cast<size_t>(2 * image->channels());
        // Clears the channels that the next loop leaves alone. The colour images then hold only 0
        // and 255 in their pixels, so they keep their colour space because of their channel count,
        // not their content.
        for (int r = 0; r < 2; ++r)
            std::memset(image->data() + r * image->rowStride(), 0, rowBytes);
        // Pixel i goes to row i / 2, column i % 2, first channel only: for RGB, pixel 3 lands at
        // rowStride() + 3.
        for (size_t i = 0; i < 4; ++i)
            image->data()[(i / 2) * image->rowStride() +
                          (i % 2) * static_cast<size_t>(image->channels())] = c.pixels[i];
        image->detectBitonal();
        EXPECT_EQ(c.detected, image->colorspace()) << c.name;
    }
}

// A real scan in each layout the SDK hands to the engine: every row reaches
// the engine as RGB or as bitonal samples with 0xFF for black.
TEST(ImageContract, RealScanRowsReachTheEngineInEachLayout) {
    auto scan =
        Image::fromFile(paperon::test::testdata("scans/dev07_huckfinn_c02-22.jpg").string());
    ASSERT_TRUE(scan);
    // Each layout is converted on its own clone, so rgb stays the unchanged reference for the row
    // comparisons below.
    auto rgb = scan->clone();
    rgb->setColorspace(Colorspace::RGB);
    auto rgba = rgb->clone();
    rgba->setColorspace(Colorspace::RGBA);
    auto bitonal = rgb->clone();
    bitonal->setColorspace(Colorspace::Bitonal);
    ASSERT_EQ(Colorspace::Bitonal, bitonal->colorspace());
    ASSERT_EQ(4, rgba->channels());

    auto width = static_cast<uint64_t>(rgb->width());
    Bytes fromRgb(width * 3), fromRgba(width * 3), fromBitonal(width);
    size_t black = 0;
    for (int row = 0; row < rgb->height(); ++row) {
        auto r = static_cast<uint64_t>(row);
        // The second and third arguments are the first and last component, both included: 0 to 2
        // asks for three bytes per pixel, 0 to 0 for one. The buffers are sized to match.
        ASSERT_EQ(0,
                  detail::Mobile_ImageInputCallback(fromRgb.data(), 0, 2, r, 0, width, rgb.get()));
        ASSERT_EQ(
            0, detail::Mobile_ImageInputCallback(fromRgba.data(), 0, 2, r, 0, width, rgba.get()));
        ASSERT_EQ(0, detail::Mobile_ImageInputCallback(fromBitonal.data(), 0, 0, r, 0, width,
                                                       bitonal.get()));
        ASSERT_EQ(0, std::memcmp(fromRgb.data(), rgb->data() + r * rgb->rowStride(), width * 3))
            << row;
        // Equal buffers show that the alpha byte is dropped and the channel order kept.
        ASSERT_EQ(fromRgb, fromRgba) << row;
        const unsigned char* source = bitonal->data() + r * bitonal->rowStride();
        for (uint64_t x = 0; x < width; ++x) {
            // The polarity turns over on the way: the image stores black as 0, the engine receives
            // it as 0xFF.
            ASSERT_EQ(source[x] == 0 ? 0xFF : 0x00, fromBitonal[x]) << row << "," << x;
            black += source[x] == 0;
        }
    }
    // A text page: some ink, mostly paper.
    size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(rgb->height());
    // The row check takes its expectation from the bitonal image itself, so it would also pass for
    // a blank or inverted conversion. These bounds exclude both: of 1,000,000 pixels, more than
    // 10,000 and fewer than 500,000 must be black.
    EXPECT_GT(black, pixels / 100);
    EXPECT_LT(black, pixels / 2);
    // The colour space survives only if the conversion wrote nothing but 0 and 255.
    bitonal->detectBitonal();
    EXPECT_EQ(Colorspace::Bitonal, bitonal->colorspace());
}

TEST(ExceptionContract, TypesAndMessages) {
    const struct {
        // Held by base pointer, so type() and what() have to answer for the derived class. An
        // empty message makes what() fall back to the type name, as the IOException case shows.
        std::shared_ptr<Exception> exception;
        const char* type;
        const char* what;
    } cases[] = {
        {std::make_shared<Exception>("plain"), "Exception", "plain"},
        {std::make_shared<CompressionException>("Invald bitonal coder"), "CompressionException",
         "Invald bitonal coder"},
        {std::make_shared<IOException>(""), "IOException", "IOException"},
        {std::make_shared<InvalidArgumentException>("image is nullptr"), "InvalidArgumentException",
         "image is nullptr"},
    };
    for (auto const& c : cases) {
        EXPECT_STREQ(c.type, c.exception->type());
        EXPECT_STREQ(c.what, c.exception->what());
    }
}

TEST(LogContract, FailureLineNamesClassMethodTypeAndMessage) {
    auto& log = paperon::test::RecordingLogger::instance();
    // The recorder is one shared instance; emptying it keeps lines of earlier code out of the
    // exact comparison below.
    log.take();
    LogService::Log(CompressionException("Failed to compress page: -31"), "CompressingState",
                    "compress");
    LogService::Debug("compress BEGIN");
    // The failure is a single entry with a line break inside it, while the debug text is recorded
    // unchanged as a second entry.
    EXPECT_EQ(
        (std::vector<std::string>{"Failure in CompressingState::compress - CompressionException\n"
                                  "Failed to compress page: -31",
                                  "compress BEGIN"}),
        log.take());
}

}  // namespace
}  // namespace Kelvane::Mobile
