// A session page's thumbnail kept coded: what it gives back has the picture's
// size, dpi and colour space and its pixels (exactly for a black-and-white
// page, within JPEG's loss for others); an opaque alpha channel is dropped;
// a picture the codecs cannot give back as it was is kept as it is.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "app/PageThumbnail.h"
#include "common/NativeImage.h"

namespace {

using Kelvane::Mobile::iOSImage;
using Kelvane::Mobile::NativeImage;
using Kelvane::Mobile::App::PageThumbnail;
using paperon::platform::ColorModel;
using paperon::platform::PlatformImage;

// A page-like picture: paper, print lines and a coloured block.
cv::Mat pagePixels(int channels) {
    cv::Mat page(247, 191, CV_8UC3, cv::Scalar(236, 230, 220));
    for (int y = 20; y < 230; y += 12) cv::line(page, {15, y}, {175, y}, cv::Scalar(30, 30, 40), 2);
    cv::rectangle(page, {40, 100}, {120, 160}, cv::Scalar(200, 60, 40), -1);
    if (channels == 3) return page;
    cv::Mat other;
    cv::cvtColor(page, other, channels == 1 ? cv::COLOR_RGB2GRAY : cv::COLOR_RGB2RGBA);
    return other;
}

std::shared_ptr<NativeImage> pictureOf(cv::Mat pixels, ColorModel model, int colorspace) {
    PlatformImage picture(pixels, model);
    picture.setDpi(150, 151);
    picture.setColorspace(colorspace);
    return std::make_shared<iOSImage>(std::move(picture));
}

cv::Mat pixelsOf(std::shared_ptr<NativeImage> const& image) {
    auto platform = std::dynamic_pointer_cast<iOSImage>(image);
    return platform ? platform->native().pixels() : cv::Mat();
}

TEST(PageThumbnail, GivesThePictureBackFromItsCodedForm) {
    cv::Mat rgb = pagePixels(3), gray = pagePixels(1), bitonal = pagePixels(1) > 128;
    struct Row {
        const char* what;
        cv::Mat pixels;
        ColorModel model;
        int colorspace;
        cv::Mat expected;     // the pixels given back
        double largestError;  // per sample: JPEG smears colour edges, not grey ones
    } const rows[] = {
        {"colour", rgb, ColorModel::RGB, 3, rgb, 100.0},
        {"colour with opaque alpha", pagePixels(4), ColorModel::RGB, 3, rgb, 100.0},
        {"grey", gray, ColorModel::Monochrome, 2, gray, 40.0},
        {"black and white", bitonal, ColorModel::Monochrome, 1, bitonal, 0.0},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        PageThumbnail thumbnail(pictureOf(row.pixels.clone(), row.model, row.colorspace));
        EXPECT_EQ(247, thumbnail.longerSide());
        auto first = thumbnail.image(), second = thumbnail.image();
        ASSERT_TRUE(first && second);
        EXPECT_NE(first, second) << "a new picture each call";
        cv::Mat back = pixelsOf(first);
        ASSERT_EQ(row.expected.size(), back.size());
        ASSERT_EQ(row.expected.type(), back.type());
        EXPECT_LE(cv::norm(row.expected, back, cv::NORM_INF), row.largestError);
        EXPECT_LE(cv::norm(row.expected, back, cv::NORM_L1) / static_cast<double>(back.total()),
                  3.0 * back.channels());
        EXPECT_EQ(std::make_pair(150, 151), first->resolution());
        auto platform = std::dynamic_pointer_cast<iOSImage>(first);
        EXPECT_EQ(row.colorspace, platform->native().metaData().colorspace);
    }
}

TEST(PageThumbnail, APictureThatCannotComeBackAsItWasIsKept) {
    cv::Mat translucent = pagePixels(4);
    translucent.forEach<cv::Vec4b>([](cv::Vec4b& p, const int*) { p[3] = 128; });
    auto picture = pictureOf(translucent, ColorModel::RGB, 4);
    PageThumbnail thumbnail(picture);
    EXPECT_EQ(picture, thumbnail.image());
    EXPECT_EQ(247, thumbnail.longerSide());

    PageThumbnail empty;
    EXPECT_EQ(nullptr, empty.image());
    EXPECT_EQ(0, empty.longerSide());
}

}  // namespace
