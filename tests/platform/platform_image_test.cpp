// The platform image: PNG/JPEG read and write, EXIF orientation (checked
// against ImageMagick's -auto-orient), the metadata record with its defaults.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "exif_jpeg.h"
#include "platform/Codecs.h"
#include "platform/PlatformImage.h"
#include "test_support.h"

namespace {

using namespace paperon::platform;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;

// What ImageMagick shows for the file, upright, in R, G, B order.
cv::Mat magickUpright(const ScopedTempDir& dir, const std::string& path) {
    std::string out = dir.file("magick-upright.png");
    // -auto-orient applies the EXIF turn to the pixels, and TrueColor forces three channels so
    // that the result can be compared with an RGB image sample by sample. The output name is
    // fixed, so a later call in the same folder overwrites the earlier picture.
    auto r = runCommand("convert '" + path + "' -auto-orient -type TrueColor '" + out + "'");
    EXPECT_EQ(0, r.exitCode) << r.output;
    cv::Mat bgr = cv::imread(out, cv::IMREAD_COLOR), rgb;
    // cvtColor throws on an empty image. Handing the empty one back lets the caller's own size or
    // empty check report the failure.
    if (bgr.empty()) return bgr;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    return rgb;
}

TEST(PlatformImage, EveryExifOrientationIsDrawnUprightLikeImageMagick) {
    ASSERT_TRUE(paperon::test::hasTool("convert"));
    ScopedTempDir dir;
    cv::Mat picture = paperon::test::quadrantPicture(64, 40);
    // Listed in the order of EXIF values 1 to 8 and looked up with exif - 1: value 6 reads
    // expected[5], which is Right.
    const ImageOrientation expected[] = {ImageOrientation::Up,
                                         ImageOrientation::UpMirrored,
                                         ImageOrientation::Down,
                                         ImageOrientation::DownMirrored,
                                         ImageOrientation::LeftMirrored,
                                         ImageOrientation::Right,
                                         ImageOrientation::RightMirrored,
                                         ImageOrientation::Left};
    for (int exif = 1; exif <= 8; ++exif) {
        std::string path = dir.file("o" + std::to_string(exif) + ".jpg");
        // The last argument alternates with the parity of exif, so both of its settings are used
        // across the eight files.
        paperon::test::writeFile(path,
                                 paperon::test::jpegWithOrientation(picture, exif, exif % 2 == 0));
        PlatformImage image = PlatformImage::readFile(path);
        ASSERT_FALSE(image.empty()) << exif;
        EXPECT_EQ(expected[exif - 1], image.orientation()) << exif;
        // Values 5 to 8 include a quarter turn, so the 64x40 picture reports 40x64. Values 1 to 4
        // only mirror or turn by half and keep the size.
        bool sideways = exif >= 5;
        EXPECT_EQ(sideways ? 40 : 64, image.width()) << exif;
        EXPECT_EQ(sideways ? 64 : 40, image.height()) << exif;
        // width() and height() describe the upright picture, while pixels() keeps the stored
        // layout. The turn itself happens in uprightPixels().
        EXPECT_EQ(64, image.pixels().cols) << "pixels stay as stored";

        cv::Mat ours = image.uprightPixels();
        cv::Mat theirs = magickUpright(dir, path);
        // The sizes must match before cv::norm is called, because it throws on images of different
        // size.
        ASSERT_EQ(theirs.size(), ours.size()) << exif;
        // The L1 norm sums the absolute differences. Divided by 64 * 40 * 3 = 7680 samples it
        // gives the mean error, and the limit of 2.0 leaves room for small differences between
        // JPEG decoders.
        EXPECT_LT(cv::norm(ours, theirs, cv::NORM_L1) / double(ours.total() * 3), 2.0) << exif;
    }
}

TEST(PlatformImage, MalformedExifLeavesTheImageUp) {
    cv::Mat picture = paperon::test::quadrantPicture(16, 16);
    std::vector<unsigned char> jpeg;
    ASSERT_TRUE(cv::imencode(".jpg", picture, jpeg));
    // The edits below index from 6 to step over the six-byte Exif prefix, and they fit a
    // big-endian TIFF block. Each damaged payload starts from a fresh copy of this one, so the
    // faults do not mix.
    auto good = paperon::test::exifOrientationSegment(6, true);
    std::vector<std::vector<unsigned char>> payloads;
    // The cuts fall at 6, 9, 12, 15, 18, 21 and 24 bytes. The shortest keeps just the prefix, and
    // the longest stops two bytes before the end of the tag's value field at 26.
    for (size_t cut = 6; cut < 6 + 20; cut += 3)  // truncations before the tag's value ends
        payloads.emplace_back(good.begin(), good.begin() + static_cast<long>(cut));
    auto farOffset = good;
    farOffset[6 + 7] = 0xF0;  // first IFD beyond the segment
    payloads.push_back(farOffset);
    auto hugeCount = good;
    // The entry count becomes 0xFFFF, or 65535, far more than the segment can hold. Since the
    // first entry's tag is changed too, the reader keeps looking and has to stop at the segment's
    // end instead of trusting the count.
    hugeCount[6 + 8] = 0xFF, hugeCount[6 + 9] = 0xFF;
    hugeCount[6 + 10] = 0x01, hugeCount[6 + 11] = 0x00;  // first entry not the tag: walk on
    payloads.push_back(hugeCount);
    auto wrongType = good;
    wrongType[6 + 13] = 4;  // LONG instead of SHORT
    payloads.push_back(wrongType);
    auto outOfRange = good;
    // Orientation values run from 1 to 8, so 9 is the first one past the range.
    outOfRange[6 + 19] = 9;
    payloads.push_back(outOfRange);
    auto badMagic = good;
    // This spoils the byte-order mark that opens the TIFF header, so the rest of the block cannot
    // be interpreted.
    badMagic[6] = 'X';
    payloads.push_back(badMagic);

    ScopedTempDir dir;
    for (size_t i = 0; i < payloads.size(); ++i) {
        std::string path = dir.file("bad.jpg");
        paperon::test::writeFile(path, paperon::test::withApp1(jpeg, payloads[i]));
        PlatformImage image = PlatformImage::readFile(path);
        // Bad metadata must not cost the user the picture: the file still decodes and just falls
        // back to Up.
        ASSERT_FALSE(image.empty()) << i;
        EXPECT_EQ(ImageOrientation::Up, image.orientation()) << i;
    }
}

TEST(PlatformImage, ReadsPngChannelModelsAndRefusesOtherFiles) {
    ScopedTempDir dir;
    ASSERT_TRUE(cv::imwrite(dir.file("gray.png"), cv::Mat(5, 6, CV_8UC1, cv::Scalar(77))));
    ASSERT_TRUE(cv::imwrite(dir.file("bgr.png"), cv::Mat(5, 6, CV_8UC3, cv::Scalar(1, 2, 3))));
    // A 16-bit sample is brought down to 8 bits on reading, so full white 65535 has to come out as
    // 255.
    ASSERT_TRUE(cv::imwrite(dir.file("deep.png"), cv::Mat(5, 6, CV_16UC1, cv::Scalar(65535))));
    ASSERT_TRUE(cv::imwrite(dir.file("pic.bmp"), cv::Mat(5, 6, CV_8UC3, cv::Scalar(1, 2, 3))));

    PlatformImage gray = PlatformImage::readFile(dir.file("gray.png"));
    EXPECT_EQ(ColorModel::Monochrome, gray.colorModel());
    EXPECT_EQ(ImageOrientation::Up, gray.orientation());
    PlatformImage rgb = PlatformImage::readFile(dir.file("bgr.png"));
    EXPECT_EQ(ColorModel::RGB, rgb.colorModel());
    // OpenCV wrote the scalar (1, 2, 3) as blue, green, red. Read red first, the same pixel is (3,
    // 2, 1).
    EXPECT_EQ(cv::Vec3b(3, 2, 1), rgb.pixels().at<cv::Vec3b>(0, 0)) << "red first";
    PlatformImage deep = PlatformImage::readFile(dir.file("deep.png"));
    EXPECT_EQ(CV_8UC1, deep.pixels().type());
    EXPECT_EQ(255, deep.pixels().at<unsigned char>(0, 0));

    // The BMP is a valid picture that OpenCV can write, yet it is refused by format. The missing
    // file fails on opening. Both give an empty image and an error text.
    for (const char* name : {"pic.bmp", "missing.png"}) {
        std::string error;
        EXPECT_TRUE(PlatformImage::readFile(dir.file(name), &error).empty()) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
}

// The file's pixels are decoded in R, G, B order at once: the same values as the OpenCV-order
// reader's, channels swapped, for every format and layout (CMYK turned to light alike).
TEST(PlatformImage, ReadsEveryFormatInRedFirstOrderAsTheOpenCvOrderReaderDoes) {
    ASSERT_TRUE(paperon::test::hasTool("convert"));
    ScopedTempDir dir;
    const std::string source = dir.file("source.png");
    cv::Mat gradient(31, 45, CV_8UC3);
    // The largest values are 44 * 5 = 220 and 30 * 8 = 240, so neither ramp wraps around in a
    // byte. Red stays at 200, which makes swapped channels show up.
    for (int y = 0; y < gradient.rows; ++y)
        for (int x = 0; x < gradient.cols; ++x)
            gradient.at<cv::Vec3b>(y, x) =
                cv::Vec3b(static_cast<uchar>(x * 5), static_cast<uchar>(y * 8), 200);
    ASSERT_TRUE(cv::imwrite(source, gradient));
    // The second column holds convert options, placed between the source and the output file. The
    // extension in the first column selects the format.
    const char* const cases[][2] = {
        {"rgb.png", ""},
        {"rgba.png", "-alpha set -channel A -fx 0.5"},
        {"rgb16.png", "-depth 16"},
        {"rgb.jpg", "-quality 90"},
        {"cmyk.jpg", "-colorspace CMYK -quality 90"},
        {"rgb.tif", ""},
        {"rgba.tif", "-alpha set -channel A -fx 0.5"},
        {"jpeg.tif", "-compress JPEG"},
        {"palette.tif", "-colors 16 -type Palette"},
        {"rgb.ppm", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        const std::string file = dir.file(c[0]);
        ASSERT_EQ(0,
                  runCommand("convert '" + source + "' " + c[1] + " '" + file + "' 2>&1").exitCode);
        cv::Mat opencvOrder = codecs::imread(file, cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(opencvOrder.empty()) << codecs::lastImageError();
        // 65535 / 257 is exactly 255, so this scaling maps the full 16-bit range onto the full
        // 8-bit range before the comparison.
        if (opencvOrder.depth() == CV_16U)
            opencvOrder.convertTo(opencvOrder, CV_MAKETYPE(CV_8U, opencvOrder.channels()),
                                  1.0 / 257.0);
        cv::Mat expected;
        cv::cvtColor(opencvOrder, expected,
                     opencvOrder.channels() == 4 ? cv::COLOR_BGRA2RGBA : cv::COLOR_BGR2RGB);
        PlatformImage image = PlatformImage::readFile(file);
        ASSERT_EQ(ColorModel::RGB, image.colorModel());
        // The types must agree, alpha channel included, before the norm can compare the two
        // images.
        ASSERT_EQ(expected.type(), image.pixels().type());
        // NORM_INF is the largest single difference, so 0 means that no sample differs, even for
        // the JPEG and CMYK files.
        EXPECT_EQ(0, cv::norm(expected, image.pixels(), cv::NORM_INF));
    }
}

TEST(PlatformImage, MetadataRecordDefaultsAndUpdatesFieldByField) {
    // The pixels are left unset because nothing here reads them. Without a record, metaData()
    // still answers with 300 dpi and colorspace 0, while hasMetaData() stays false.
    PlatformImage image(cv::Mat(2, 2, CV_8UC1), ColorModel::Monochrome);
    EXPECT_FALSE(image.hasMetaData());
    EXPECT_EQ(300, image.metaData().horizontalDpi);
    EXPECT_EQ(300, image.metaData().verticalDpi);
    EXPECT_EQ(0, image.metaData().colorspace);
    // The first setter creates the record. The later ones must change their own fields and leave
    // colorspace at 2.
    image.setColorspace(2);
    image.setDpi(150, 200);
    EXPECT_TRUE(image.hasMetaData());
    EXPECT_EQ(150, image.metaData().horizontalDpi);
    EXPECT_EQ(200, image.metaData().verticalDpi);
    EXPECT_EQ(2, image.metaData().colorspace);
    image.setHorizontalDpi(72);
    image.setVerticalDpi(96);
    EXPECT_EQ(72, image.metaData().horizontalDpi);
    EXPECT_EQ(96, image.metaData().verticalDpi);
    EXPECT_EQ(2, image.metaData().colorspace);
}

TEST(PlatformImage, WritesUprightJpegAndPngThatImageMagickReads) {
    ASSERT_TRUE(paperon::test::hasTool("identify"));
    ScopedTempDir dir;
    cv::Mat rgb;
    cv::cvtColor(paperon::test::quadrantPicture(64, 40), rgb, cv::COLOR_BGR2RGB);
    // Right means that the stored 64x40 pixels need a quarter turn, so both files should come out
    // 40 wide and 64 high.
    PlatformImage image(rgb, ColorModel::RGB, ImageOrientation::Right);
    ASSERT_TRUE(image.writeJpeg(dir.file("out.jpg"), 100));
    ASSERT_TRUE(image.writePng(dir.file("out.png")));
    for (const char* name : {"out.jpg", "out.png"}) {
        // identify reports the size as stored and ignores orientation tags. "40 64" therefore
        // shows that the writer turned the pixels themselves.
        auto r = runCommand("identify -format '%w %h' '" + dir.file(name) + "'");
        EXPECT_EQ("40 64", r.output) << name;
        // If a turned file also carried an orientation tag, -auto-orient would turn it a second
        // time and the comparison below would fail.
        cv::Mat theirs = magickUpright(dir, dir.file(name));
        ASSERT_FALSE(theirs.empty());
        // A wrong turn would differ by about a hundred per sample.
        EXPECT_LT(cv::norm(image.uprightPixels(), theirs, cv::NORM_L1) / double(theirs.total() * 3),
                  6.0);
    }
    std::string error;
    // The folder "missing" was never created, so the file cannot be opened and the writer has to
    // report it.
    EXPECT_FALSE(image.writeJpeg(dir.file("missing/out.jpg"), 100, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(PlatformImage().writePng(dir.file("empty.png")));
}

}  // namespace
