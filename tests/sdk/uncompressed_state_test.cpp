#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "common/Exception.h"
#include "common/Image.h"
#include "sdk/detail/UncompressedState.h"

namespace Kelvane::Mobile::detail {
namespace {

std::unique_ptr<std::stringstream> textStream(char const* text) {
    return std::make_unique<std::stringstream>(text);
}

TEST(UncompressedState, StartsUnturnedWithoutTextHoldingImageAndACopyOfTheSettings) {
    auto image = Image::newImage(8, 4, Colorspace::Gray);
    CompressionParameter parameter;
    parameter.setForegroundQuality(9);
    parameter.setExtraMaskPath("/tmp/mask.tif");
    UncompressedState state(image, parameter);
    parameter.setForegroundQuality(1);  // the state keeps its own copy

    EXPECT_EQ(PageRotation::Rotate0, state.rotation());
    EXPECT_EQ(image.get(), state.image().get());
    EXPECT_EQ(image.get(), state.pageImage().get());
    EXPECT_EQ(9, state.parameter().foregroundQuality());
    EXPECT_EQ("/tmp/mask.tif", state.parameter().extraMaskPath());
    EXPECT_EQ(nullptr, state.detachHiddenText());
}

TEST(UncompressedState, HiddenTextIsReplacedAndDetachedOnce) {
    UncompressedState state(Image::newImage(2, 2, Colorspace::RGB), CompressionParameter());
    state.setHiddenText(textStream("first"));
    state.setHiddenText(textStream("second"));
    state.setRotation(PageRotation::Rotate270);

    auto text = state.detachHiddenText();
    ASSERT_NE(nullptr, text);
    EXPECT_EQ("second", text->str());
    EXPECT_EQ(nullptr, state.detachHiddenText());
    EXPECT_EQ(PageRotation::Rotate270, state.rotation());
}

TEST(UncompressedState, RestoredStateHoldsWhatAFailedCompressionGaveBack) {
    auto image = Image::newImage(3, 3, Colorspace::Bitonal);
    CompressionParameter parameter;
    parameter.setLayered(true);
    UncompressedState state(image, parameter, PageRotation::Rotate90, textStream("<document/>"));

    EXPECT_EQ(PageRotation::Rotate90, state.rotation());
    EXPECT_EQ(image.get(), state.pageImage().get());
    EXPECT_TRUE(state.parameter().layered());
    auto text = state.detachHiddenText();
    ASSERT_NE(nullptr, text);
    EXPECT_EQ("<document/>", text->str());
}

TEST(UncompressedState, RefusesAnEmptyImage) {
    for (bool restored : {false, true}) {
        try {
            if (restored)
                UncompressedState(nullptr, CompressionParameter(), PageRotation::Rotate0, nullptr);
            else
                UncompressedState(nullptr, CompressionParameter());
            ADD_FAILURE() << "no exception";
        } catch (InvalidArgumentException const& e) {
            EXPECT_STREQ("image is nullptr", e.what());
        }
    }
}

}  // namespace
}  // namespace Kelvane::Mobile::detail
