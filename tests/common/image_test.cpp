// The image model: loading and saving real files (checked against ImageMagick),
// colour-space conversions, the bitonal test, binarisation and cloning.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/Exception.h"
#include "common/OpenCVImage.h"
#include "test_support.h"

namespace {

using Kelvane::Mobile::Colorspace;
using Kelvane::Mobile::Image;
using Kelvane::Mobile::detail::OpenCVImage;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;

// Reaches the cv::Mat behind an Image pointer while sharing its ownership. The cast gives null for
// any other implementation, and callers use the result at once, so pass only images that are
// OpenCVImage underneath.
std::shared_ptr<OpenCVImage> asMatrixImage(const std::shared_ptr<Image>& image) {
    return std::dynamic_pointer_cast<OpenCVImage>(image);
}

// The top-left pixel of a file as ImageMagick reads it, as "r,g,b" (or "v" for gray).
std::array<int, 3> magickPixel(const std::string& path) {
    // ImageMagick's fx values run from 0 to 1. Scaling by 255 and adding 0.5 before int() rounds
    // to the nearest byte: a red of 200 is 0.7843, becomes 200.5 and prints as 200.
    auto result = runCommand("convert '" + path +
                             "' -format "
                             "'%[fx:int(255*p{0,0}.r+0.5)],%[fx:int(255*p{0,0}.g+0.5)],%[fx:int("
                             "255*p{0,0}.b+0.5)]' info:");
    // The -1 values stay where sscanf finds no number, so a failed convert cannot pass for a black
    // pixel.
    std::array<int, 3> rgb{-1, -1, -1};
    // EXPECT and not ASSERT, because gtest's fatal macros need a function that returns void.
    EXPECT_EQ(0, result.exitCode) << result.output;
    EXPECT_EQ(3, std::sscanf(result.output.c_str(), "%d,%d,%d", &rgb[0], &rgb[1], &rgb[2]))
        << result.output;
    return rgb;
}

// Runs the action and returns what() of the expected exception type. Another type is not caught
// and fails the test by escaping; no exception at all gives a marker text that matches none of the
// expected messages.
template <typename ExceptionType>
std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const ExceptionType& e) {
        return e.what();
    }
    return "<no exception>";
}

// The files come from another program, so a channel swap made in both our reader and our writer
// cannot cancel itself out. The three channel values differ strongly: a picture left in OpenCV's
// own blue-first order would show 20 at data()[0] instead of 200.
TEST(ImageLoad, ColourFilesMadeByImageMagickLoadRedFirst) {
    ASSERT_TRUE(paperon::test::hasTool("convert"));
    ScopedTempDir dir;
    struct Case {
        std::string name;
        std::string args;
        Colorspace expected;
        int channels;
    };
    const Case cases[] = {
        {"rgb.png", "-size 5x3 xc:'rgb(200,10,20)' -type TrueColor", Colorspace::RGB, 3},
        {"rgba.png", "-size 5x3 xc:'rgba(200,10,20,0.5)' -type TrueColorAlpha", Colorspace::RGBA,
         4},
        {"rgb.jpg", "-size 5x3 xc:'rgb(200,10,20)' -quality 100", Colorspace::RGB, 3},
    };
    for (const Case& c : cases) {
        std::string path = dir.file(c.name);
        auto made = runCommand("convert " + c.args + " '" + path + "'");
        // Fatal, because loading a file that was never made would only report a misleading read
        // error.
        ASSERT_EQ(0, made.exitCode) << made.output;
        auto image = Image::fromFile(path);
        EXPECT_EQ(c.expected, image->colorspace()) << c.name;
        EXPECT_EQ(c.channels, image->channels()) << c.name;
        EXPECT_EQ(5, image->width()) << c.name;
        EXPECT_EQ(3, image->height()) << c.name;
        // The tolerance of 3 is for the JPEG row, whose compression may shift values slightly.
        EXPECT_NEAR(200, image->data()[0], 3) << c.name;
        EXPECT_NEAR(10, image->data()[1], 3) << c.name;
        EXPECT_NEAR(20, image->data()[2], 3) << c.name;
        EXPECT_EQ(std::make_pair(300, 300), image->resolution());
    }
}

TEST(ImageLoad, SingleChannelFileIsBitonalOnlyWhenEveryByteIsBlackOrWhite) {
    ScopedTempDir dir;
    cv::Mat pixels(20, 30, CV_8UC1, cv::Scalar(255));
    pixels(cv::Rect(3, 4, 10, 10)).setTo(0);
    ASSERT_TRUE(cv::imwrite(dir.file("bitonal.png"), pixels));
    // Row 19, column 29 is the very last pixel of the 20 by 30 matrix. A check that samples pixels
    // or stops early would miss this one gray byte and still call the file bitonal.
    pixels.at<unsigned char>(19, 29) = 128;
    ASSERT_TRUE(cv::imwrite(dir.file("gray.png"), pixels));

    EXPECT_EQ(Colorspace::Bitonal, Image::fromFile(dir.file("bitonal.png"))->colorspace());
    EXPECT_EQ(Colorspace::Gray, Image::fromFile(dir.file("gray.png"))->colorspace());
}

TEST(ImageLoad, UnreadableFilesThrowIOExceptionNamingThePath) {
    ScopedTempDir dir;
    paperon::test::writeFile(dir.file("text.png"), {'h', 'e', 'l', 'l', 'o'});
    // A BMP decodes in OpenCV but is not a format the system reads.
    ASSERT_TRUE(cv::imwrite(dir.file("image.bmp"), cv::Mat(4, 4, CV_8UC3, cv::Scalar(1, 2, 3))));
    std::vector<unsigned char> png;
    ASSERT_TRUE(cv::imencode(".png", cv::Mat(64, 64, CV_8UC3, cv::Scalar(9)), png));
    // Half a PNG keeps its valid signature, so the format is recognised and the failure has to
    // come from decoding.
    png.resize(png.size() / 2);
    paperon::test::writeFile(dir.file("cut.png"), png);

    // The empty name stands for the temporary folder itself: a path that exists but is not a file.
    // All five causes must give the same text, differing only in the path.
    for (const std::string name : {"missing.png", "text.png", "image.bmp", "cut.png", ""}) {
        std::string path = name.empty() ? dir.path().string() : dir.file(name);
        EXPECT_EQ("Failed to read image \"" + path + "\"",
                  messageOf<Kelvane::Mobile::IOException>([&] { Image::fromFile(path); }))
            << name;
    }
}

// Cut files either load (a decoder may fill a short scan) or throw IOException;
// nothing else, and nothing the sanitizers object to.
TEST(ImageLoad, TruncatedFilesNeverCrash) {
    ScopedTempDir dir;
    cv::Mat picture(48, 64, CV_8UC3);
    // Noise compresses badly, which keeps the encoded files large and spreads the cuts over much
    // picture data.
    cv::randu(picture, 0, 256);
    for (const char* ext : {".png", ".jpg"}) {
        std::vector<unsigned char> bytes;
        ASSERT_TRUE(cv::imencode(ext, picture, bytes));
        // The first cut is 0, an empty file. The step is more than a fortieth of the size, so
        // there are at most 40 cuts per format, and the added 1 keeps the loop moving even for a
        // file under 40 bytes.
        for (size_t cut = 0; cut < bytes.size(); cut += 1 + bytes.size() / 40) {
            std::string path = dir.file(std::string("cut") + ext);
            paperon::test::writeFile(path, {bytes.begin(), bytes.begin() + static_cast<long>(cut)});
            try {
                auto image = Image::fromFile(path);
                // A cut file that does load must still have the full width of 64; a shortened
                // picture is not accepted.
                EXPECT_EQ(64, image->width()) << ext << " cut at " << cut;
            } catch (const Kelvane::Mobile::IOException&) {
            }
        }
    }
}

TEST(ImageModel, NewImageReportsItsGeometry) {
    struct Case {
        Colorspace colorspace;
        int channels, bitsPerChannel, bitsPerPixel;
    };
    // Bitonal is the odd row: one bit of information per channel, yet 8 bits per pixel, since each
    // pixel is stored as a whole byte. Unknown is laid out like Gray.
    const Case cases[] = {
        {Colorspace::RGB, 3, 8, 24},    {Colorspace::RGBA, 4, 8, 32},   {Colorspace::Gray, 1, 8, 8},
        {Colorspace::Bitonal, 1, 1, 8}, {Colorspace::Unknown, 1, 8, 8},
    };
    for (const Case& c : cases) {
        auto image = Image::newImage(640, 480, c.colorspace);
        EXPECT_EQ(640, image->width());
        EXPECT_EQ(480, image->height());
        EXPECT_EQ(c.channels, image->channels());
        EXPECT_EQ(c.bitsPerChannel, image->bitsPerChannel());
        EXPECT_EQ(c.bitsPerPixel, image->bitsPerPixel());
        EXPECT_EQ(c.colorspace, image->colorspace());
        // The stride counts elements and not pixels: an RGB row of 640 pixels has 1920.
        EXPECT_EQ(static_cast<size_t>(640 * c.channels), image->rowStride());
        EXPECT_EQ(std::make_pair(300, 300), image->resolution());
    }
    // An image without a matrix reports 0 here, not the 8 of a one-channel image.
    EXPECT_EQ(0, OpenCVImage().bitsPerPixel());
}

TEST(ImageModel, RowStrideCountsElementsOfARegionView) {
    cv::Mat big(10, 20, CV_8UC3, cv::Scalar(0));
    OpenCVImage view(big(cv::Rect(2, 2, 5, 5)));
    // The view is 5 pixels wide, but stepping to its next row must cross the parent's whole row:
    // 20 columns times 3 channels is 60. Using the view's own 15 would land inside the same row.
    EXPECT_EQ(60u, view.rowStride());
    cv::Mat wide(4, 4, CV_16UC1);
    // A 16-bit row of 4 pixels takes 8 bytes but counts as 4 elements, so the byte step has to be
    // divided by the element size.
    EXPECT_EQ(4u, OpenCVImage(wide).rowStride());
    EXPECT_EQ(16, OpenCVImage(wide).bitsPerChannel());
}

TEST(ImageModel, MatrixConstructorGuessesFromChannelsAndSharesPixels) {
    EXPECT_EQ(Colorspace::Gray, OpenCVImage(cv::Mat(2, 2, CV_8UC1)).colorspace());
    EXPECT_EQ(Colorspace::Unknown, OpenCVImage(cv::Mat(2, 2, CV_8UC2)).colorspace());
    EXPECT_EQ(Colorspace::RGB, OpenCVImage(cv::Mat(2, 2, CV_8UC3)).colorspace());
    EXPECT_EQ(Colorspace::RGBA, OpenCVImage(cv::Mat(2, 2, CV_8UC4)).colorspace());
    EXPECT_EQ(Colorspace::Bitonal,
              OpenCVImage(cv::Mat(2, 2, CV_8UC3), Colorspace::Bitonal).colorspace());

    cv::Mat pixels(2, 2, CV_8UC1, cv::Scalar(7));
    OpenCVImage image(pixels);
    // The write goes through the original matrix after the image was built and must show up in the
    // image: the constructor takes no copy. Tests that need the source unchanged therefore pass a
    // clone().
    pixels.at<unsigned char>(0, 0) = 99;
    EXPECT_EQ(99, image.data()[0]);

    image.setResolution(150, 200);
    image.setColorspace(Colorspace::Bitonal == Colorspace::Gray ? Colorspace::Gray
                                                                : Colorspace::Gray);
    // Assigning a matrix replaces the pixels only. Unlike the constructor, it makes no guess from
    // the three channels, so label and resolution can outlive the pixels they were set for.
    image = cv::Mat(3, 3, CV_8UC3);
    EXPECT_EQ(3, image.width());
    EXPECT_EQ(Colorspace::Gray, image.colorspace());  // the label stays with the image
    EXPECT_EQ(std::make_pair(150, 200), image.resolution());
}

TEST(ImageColorspace, ConversionTableConvertsOrOnlyRelabels) {
    // channelsAfter tells a conversion from a relabel: a relabel keeps the channel count of
    // fromType. Unknown with three channels set to Gray, for example, still has three.
    struct Case {
        Colorspace from;
        int fromType;
        Colorspace to;
        int channelsAfter;
    };
    const Case cases[] = {
        {Colorspace::RGB, CV_8UC3, Colorspace::Gray, 1},
        {Colorspace::RGB, CV_8UC3, Colorspace::RGBA, 4},
        {Colorspace::RGBA, CV_8UC4, Colorspace::Gray, 1},
        {Colorspace::RGBA, CV_8UC4, Colorspace::RGB, 3},
        {Colorspace::Gray, CV_8UC1, Colorspace::RGB, 3},
        {Colorspace::Gray, CV_8UC1, Colorspace::RGBA, 4},
        {Colorspace::Bitonal, CV_8UC1, Colorspace::RGB, 3},
        {Colorspace::Bitonal, CV_8UC1, Colorspace::RGBA, 4},
        // no entry: relabel only
        {Colorspace::Bitonal, CV_8UC1, Colorspace::Gray, 1},
        {Colorspace::RGB, CV_8UC3, Colorspace::Unknown, 3},
        {Colorspace::Unknown, CV_8UC3, Colorspace::Gray, 3},
        {Colorspace::RGB, CV_8UC3, Colorspace::RGB, 3},
        // already in the target's layout: relabel only (four channels given as RGB are RGBA)
        {Colorspace::RGB, CV_8UC4, Colorspace::RGBA, 4},
        {Colorspace::Gray, CV_8UC3, Colorspace::RGB, 3},
        // four channels are never labelled RGB: they lose the fourth
        {Colorspace::RGB, CV_8UC4, Colorspace::RGB, 3},
        {Colorspace::Unknown, CV_8UC4, Colorspace::RGB, 3},
    };
    for (const Case& c : cases) {
        OpenCVImage image;  // the matrix constructor would guess a label for Unknown
        image = cv::Mat(4, 6, c.fromType, cv::Scalar(10, 20, 30, 40));
        // Wraps the same pixels again, this time under the row's label. A row of four channels
        // given as RGB becomes RGBA here, so the later call with RGB is a real conversion that
        // drops the fourth channel, while the call with RGBA changes nothing.
        if (c.from != Colorspace::Unknown) image = OpenCVImage(image.mat(), c.from);
        image.setColorspace(c.to);
        EXPECT_EQ(c.to, image.colorspace()) << int(c.from) << "->" << int(c.to);
        EXPECT_EQ(c.channelsAfter, image.channels()) << int(c.from) << "->" << int(c.to);
    }
    EXPECT_EQ(Colorspace::RGBA, OpenCVImage(cv::Mat(2, 2, CV_8UC4), Colorspace::RGB).colorspace());
}

TEST(ImageColorspace, RgbToGrayWeighsRedFirst) {
    OpenCVImage red(cv::Mat(2, 2, CV_8UC3, cv::Scalar(255, 0, 0)), Colorspace::RGB);
    red.setColorspace(Colorspace::Gray);
    EXPECT_NEAR(76, red.data()[0], 1);  // 0.299 * 255: red, not blue (29)
    // Going from Gray to RGBA copies the value into the colour channels and fills alpha with 255,
    // which is opaque.
    OpenCVImage gray(cv::Mat(2, 2, CV_8UC1, cv::Scalar(80)), Colorspace::Gray);
    gray.setColorspace(Colorspace::RGBA);
    EXPECT_EQ(80, gray.data()[0]);
    EXPECT_EQ(80, gray.data()[2]);
    EXPECT_EQ(255, gray.data()[3]);
}

// The reference threshold computed here with the block the rule gives.
cv::Mat thresholded(const cv::Mat& gray, int block) {
    cv::Mat out;
    // A pixel turns white when it is above the mean of its block minus 7, otherwise black. An even
    // area therefore comes out white whatever its shade, since v is above v - 7. OpenCV accepts
    // only odd blocks of at least 3.
    cv::adaptiveThreshold(gray, out, 255.0, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, block,
                          7.0);
    return out;
}

TEST(ImageColorspace, BitonalTargetThresholdsWithABlockFromTheLongerSide) {
    struct Case {
        int width, height, block;
    };
    // The blocks fit 7.5 percent of the longer side: 1000 gives 75, and 1067 gives 80.025, where
    // the even 80 has to become 81. The first and last rows swap width and height and must agree,
    // so neither side alone decides.
    for (const Case& c : {Case{1000, 600, 75}, Case{1067, 800, 81}, Case{600, 1000, 75}}) {
        cv::Mat rgb(c.height, c.width, CV_8UC3);
        cv::randu(rgb, 0, 256);
        // Blurring pulls the noise towards its mean, so many pixels lie near the threshold and a
        // wrong block size would flip some of them.
        cv::GaussianBlur(rgb, rgb, cv::Size(21, 21), 0);
        cv::Mat gray;
        cv::cvtColor(rgb, gray, cv::COLOR_RGB2GRAY);
        OpenCVImage image(rgb.clone(), Colorspace::RGB);
        image.setColorspace(Colorspace::Bitonal);
        EXPECT_EQ(Colorspace::Bitonal, image.colorspace());
        // NORM_INF is the largest difference of any single pixel, so 0 means the two pictures are
        // identical.
        EXPECT_EQ(0, cv::norm(image.mat(), thresholded(gray, c.block), cv::NORM_INF))
            << c.width << "x" << c.height;
    }
}

// A longer side under 27 pixels gives a block under 3, which has no neighbourhood: such a picture
// is thresholded with the smallest block instead of failing.
TEST(ImageColorspace, SmallImageIsThresholdedWithTheSmallestBlock) {
    struct Case {
        int width, height;
    };
    // 26 is the largest longer side that still falls below a block of 3 (7.5 percent is 1.95). The
    // narrow and the one-pixel cases are smaller than the block itself, so the neighbourhood
    // reaches past the edge.
    for (const Case& c : {Case{1, 1}, Case{16, 16}, Case{26, 26}, Case{26, 3}, Case{2, 20}}) {
        cv::Mat gray(c.height, c.width, CV_8UC1);
        cv::randu(gray, 0, 256);
        // The image gets its own copy because gray is thresholded again below as the reference.
        OpenCVImage image(gray.clone(), Colorspace::Gray);
        ASSERT_NO_THROW(image.setColorspace(Colorspace::Bitonal)) << c.width << "x" << c.height;
        EXPECT_EQ(Colorspace::Bitonal, image.colorspace());
        EXPECT_EQ(0, cv::norm(image.mat(), thresholded(gray, 3), cv::NORM_INF))
            << c.width << "x" << c.height;
    }
}

TEST(ImageSave, RgbAndRgbaFilesStoreRedFirstAsImageMagickSeesThem) {
    ASSERT_TRUE(paperon::test::hasTool("convert"));
    ScopedTempDir dir;
    // The first scalar value is red in our order, but OpenCV's encoders expect blue first. A save
    // without the swap would make ImageMagick read 20,10,200.
    OpenCVImage rgb(cv::Mat(8, 8, CV_8UC3, cv::Scalar(200, 10, 20)), Colorspace::RGB);
    OpenCVImage rgba(cv::Mat(8, 8, CV_8UC4, cv::Scalar(200, 10, 20, 255)), Colorspace::RGBA);
    rgb.save(dir.file("rgb.png"));
    rgba.save(dir.file("rgba.png"));
    rgb.save(dir.file("rgb.jpg"));
    // JPEG has no alpha channel, so the fourth channel must be dropped without disturbing the
    // other three.
    rgba.save(dir.file("rgba.jpg"));
    EXPECT_EQ((std::array<int, 3>{200, 10, 20}), magickPixel(dir.file("rgb.png")));
    EXPECT_EQ((std::array<int, 3>{200, 10, 20}), magickPixel(dir.file("rgba.png")));
    for (const char* name : {"rgb.jpg", "rgba.jpg"}) {
        auto jpeg = magickPixel(dir.file(name));
        EXPECT_NEAR(200, jpeg[0], 6) << name;
        EXPECT_NEAR(10, jpeg[1], 6) << name;
        EXPECT_NEAR(20, jpeg[2], 6) << name;
    }
    // The image's own pixels keep their order after saving.
    EXPECT_EQ(200, rgb.data()[0]);
}

TEST(ImageSave, RoundTripThroughPngIsExact) {
    ScopedTempDir dir;
    for (Colorspace cs : {Colorspace::Gray, Colorspace::RGB, Colorspace::RGBA}) {
        auto image = asMatrixImage(Image::newImage(33, 17, cs));
        // The upper bound is exclusive, so values run from 1 to 254. With no 0 or 255 present, the
        // Gray picture cannot be taken for Bitonal when it is loaded back.
        cv::randu(image->mat(), 1, 255);
        image->save(dir.file("round.png"));
        auto back = asMatrixImage(Image::fromFile(dir.file("round.png")));
        EXPECT_EQ(cs, back->colorspace());
        EXPECT_EQ(0, cv::norm(image->mat(), back->mat(), cv::NORM_INF)) << int(cs);
    }
}

// Solid black areas must survive: thresholding 0/255 pixels again against
// their block mean minus 7 would turn the inside of a black square white.
TEST(ImageSave, BitonalImageIsWrittenAndClonedUnchanged) {
    ScopedTempDir dir;
    cv::Mat pixels(200, 200, CV_8UC1, cv::Scalar(255));
    // The square must be much wider than a threshold block, so that its inner pixels have only
    // black around them. A thin shape could survive a second thresholding and hide the error.
    pixels(cv::Rect(20, 20, 160, 160)).setTo(0);
    OpenCVImage image(pixels.clone(), Colorspace::Bitonal);
    // Saving through a const reference makes the compiler check that save needs no change to the
    // image.
    const OpenCVImage& constImage = image;
    constImage.save(dir.file("page.png"));
    EXPECT_EQ(0, cv::norm(image.mat(), pixels, cv::NORM_INF)) << "save changed the image";

    auto back = asMatrixImage(Image::fromFile(dir.file("page.png")));
    EXPECT_EQ(Colorspace::Bitonal, back->colorspace());
    EXPECT_EQ(0, cv::norm(back->mat(), pixels, cv::NORM_INF));

    auto copy = asMatrixImage(image.clone());
    EXPECT_EQ(Colorspace::Bitonal, copy->colorspace());
    EXPECT_EQ(0, cv::norm(copy->mat(), pixels, cv::NORM_INF));

    // A small bitonal image (block below 3) saves and clones too.
    OpenCVImage tiny(cv::Mat(10, 10, CV_8UC1, cv::Scalar(0)), Colorspace::Bitonal);
    EXPECT_NO_THROW(tiny.save(dir.file("tiny.png")));
    EXPECT_NO_THROW(tiny.clone());
}

TEST(ImageSave, FailuresThrowTheirOwnTexts) {
    ScopedTempDir dir;
    OpenCVImage image(cv::Mat(4, 4, CV_8UC3, cv::Scalar(1)), Colorspace::RGB);
    EXPECT_EQ("empty filename",
              messageOf<Kelvane::Mobile::InvalidArgumentException>([&] { image.save(""); }));
    // The file and the reason, as the platform's writer gives it.
    EXPECT_EQ(
        "Failed to save image " + dir.file("no/such/x.png") +
            ": cannot create temporary file: No such file or directory",
        messageOf<Kelvane::Mobile::IOException>([&] { image.save(dir.file("no/such/x.png")); }));
    // OpenCV picks its encoder by the extension. Without one its own exception comes through, not
    // wrapped in an IOException.
    EXPECT_THROW(image.save(dir.file("noextension")), cv::Exception);
    // The failed save must not have created the missing folders on its way.
    EXPECT_FALSE(std::filesystem::exists(dir.file("no")));
}

TEST(ImageSave, ReplacingAFileLeavesNoTemporaryBehind) {
    ScopedTempDir dir;
    OpenCVImage image(cv::Mat(4, 4, CV_8UC1, cv::Scalar(40)), Colorspace::Gray);
    image.save(dir.file("a.png"));
    // The second save meets an existing file and so takes the replacing path.
    image.save(dir.file("a.png"));
    size_t entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    // Exactly one entry shows that both temporary files were renamed or removed.
    EXPECT_EQ(1u, entries);
}

TEST(ImageClone, CopyIsDeepAndKeepsLabelAndResolution) {
    OpenCVImage image(cv::Mat(5, 7, CV_8UC1, cv::Scalar(90)), Colorspace::Gray);
    // Unequal values, so a clone that swaps the two or falls back to the default 300 is noticed.
    image.setResolution(150, 75);
    auto copy = asMatrixImage(image.clone());
    EXPECT_EQ(Colorspace::Gray, copy->colorspace());
    EXPECT_EQ(std::make_pair(150, 75), copy->resolution());
    EXPECT_EQ(0, cv::norm(copy->mat(), image.mat(), cv::NORM_INF));
    // Writes into the copy; the original must keep its 90, which a shared matrix would not.
    copy->data()[0] = 1;
    EXPECT_EQ(90, image.data()[0]);
}

}  // namespace
