// Native images: platform images drawn upright into the image model (checked
// against ImageMagick's -auto-orient for every EXIF orientation), the channel
// and colour-space rules, conversion back, and work done on the main thread.
#include <gtest/gtest.h>

#include <future>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "../platform/exif_jpeg.h"
#include "common/NativeImage.h"
#include "common/OpenCVImage.h"
#include "platform/MainThread.h"
#include "test_support.h"

namespace {

using namespace Kelvane::Mobile;
using detail::OpenCVImage;
using paperon::platform::ColorModel;
using paperon::platform::ImageOrientation;
using paperon::platform::MainThread;
using paperon::platform::PlatformImage;
using paperon::test::ScopedTempDir;

// Works only on images backed by OpenCVImage: for another class the cast gives null, which is
// dereferenced unchecked. Copying a cv::Mat copies its header, so the result costs no pixel copy
// here.
cv::Mat matrixOf(const std::shared_ptr<Image>& image) {
    return std::dynamic_pointer_cast<OpenCVImage>(image)->mat();
}

TEST(iOSImage, ExifOrientedJpegsBecomeUprightImagesLikeImageMagickShowsThem) {
    ASSERT_TRUE(paperon::test::hasTool("convert"));
    ScopedTempDir dir;
    // The picture is wider than it is high, so a missing or needless quarter turn already shows in
    // the size, before pixels are compared.
    cv::Mat picture = paperon::test::quadrantPicture(60, 36);
    for (int exif = 1; exif <= 8; ++exif) {
        std::string path = dir.file("photo.jpg");
        paperon::test::writeFile(path, paperon::test::jpegWithOrientation(picture, exif));
        auto native = NativeImageConverter::fromFile(path);
        // EXIF values 5 to 8 contain a quarter turn, which swaps the sides: the stored 60 x 36
        // picture must report 36 x 60. Values 1 to 4 only mirror or turn by 180 degrees and keep
        // 60 x 36.
        bool sideways = exif >= 5;
        EXPECT_EQ(sideways ? 36 : 60, native->width()) << exif;
        EXPECT_EQ(sideways ? 60 : 36, native->height()) << exif;

        auto image = native->image();
        ASSERT_EQ(native->width(), image->width()) << exif;
        ASSERT_EQ(native->height(), image->height()) << exif;
        ASSERT_EQ(4, image->channels());
        cv::Mat rgb;
        // The model holds RGBA while imread below delivers BGR, so both are brought to
        // three-channel RGB before they are compared.
        cv::cvtColor(matrixOf(image), rgb, cv::COLOR_RGBA2RGB);

        std::string upright = dir.file("upright.png");
        auto r = paperon::test::runCommand("convert '" + path + "' -auto-orient '" + upright + "'");
        ASSERT_EQ(0, r.exitCode) << r.output;
        cv::Mat theirs = cv::imread(upright, cv::IMREAD_COLOR);
        cv::cvtColor(theirs, theirs, cv::COLOR_BGR2RGB);
        // cv::norm needs two matrices of equal size, so a mismatch has to end the test here.
        ASSERT_EQ(theirs.size(), rgb.size()) << exif;
        // The L1 norm adds up the absolute differences of all samples, and the division makes it a
        // mean per sample. With 60 * 36 * 3 = 6480 samples the sum must stay below 12960, which
        // leaves room for small decoder differences but not for a misplaced quadrant.
        EXPECT_LT(cv::norm(rgb, theirs, cv::NORM_L1) / double(rgb.total() * 3), 2.0) << exif;
    }
}

TEST(iOSImage, ChannelAndColourSpaceRules) {
    cv::Mat gray(6, 8, CV_8UC1, cv::Scalar(90));
    cv::Mat rgb(6, 8, CV_8UC3, cv::Scalar(200, 100, 50));
    cv::Mat cmyk(6, 8, CV_8UC4, cv::Scalar(0, 255, 255, 0));  // pure red ink mix
    struct Case {
        const char* name;
        PlatformImage platform;
        int metaColorspace;  // -1: no record
        int channels;
        Colorspace expected;
    };
    // The number of channels follows the pixels and colour model, while the colour space follows
    // the record. Three-channel RGB comes out with four channels, an absent record or the value 9
    // gives Unknown, and the ColorModel::Other picture is reported as RGBA although its record
    // says 2, which means Gray in the second row.
    const Case cases[] = {
        {"gray, no record", PlatformImage(gray, ColorModel::Monochrome), -1, 1,
         Colorspace::Unknown},
        {"gray, record 2", PlatformImage(gray, ColorModel::Monochrome), 2, 1, Colorspace::Gray},
        {"gray, record 1", PlatformImage(gray, ColorModel::Monochrome), 1, 1, Colorspace::Bitonal},
        {"rgb, no record", PlatformImage(rgb, ColorModel::RGB), -1, 4, Colorspace::Unknown},
        {"rgb, record 3", PlatformImage(rgb, ColorModel::RGB), 3, 4, Colorspace::RGBA},
        {"rgb, record 9", PlatformImage(rgb, ColorModel::RGB), 9, 4, Colorspace::Unknown},
        {"cmyk", PlatformImage(cmyk, ColorModel::Other), 2, 4, Colorspace::RGBA},
    };
    for (const Case& c : cases) {
        // The table is const and the setters change the image, so each round works on its own
        // PlatformImage object.
        PlatformImage platform = c.platform;
        if (c.metaColorspace >= 0) platform.setColorspace(c.metaColorspace);
        // Two different values reveal an exchange of horizontal and vertical resolution.
        platform.setDpi(150, 200);
        iOSImage native(platform);
        auto image = native.image();
        EXPECT_EQ(c.channels, image->channels()) << c.name;
        EXPECT_EQ(c.expected, image->colorspace()) << c.name;
        EXPECT_EQ(std::make_pair(150, 200), image->resolution()) << c.name;
    }
    auto rgbImage = iOSImage(PlatformImage(rgb, ColorModel::RGB)).image();
    // The colour samples keep their order, and the added fourth channel is opaque.
    EXPECT_EQ(cv::Vec4b(200, 100, 50, 255), matrixOf(rgbImage).at<cv::Vec4b>(0, 0));
    auto cmykImage = iOSImage(PlatformImage(cmyk, ColorModel::Other)).image();
    // No cyan leaves red at 255, while full magenta and yellow take green and blue down to 0. The
    // fourth output channel is alpha, not the black ink value, which was 0.
    EXPECT_EQ(cv::Vec4b(255, 0, 0, 255), matrixOf(cmykImage).at<cv::Vec4b>(0, 0));
}

TEST(iOSImage, MetadataAccessorsKeepOnlyKnownColourSpaces) {
    iOSImage native(PlatformImage(cv::Mat(2, 2, CV_8UC1), ColorModel::Monochrome));
    // Without a resolution set on the platform image, 300 x 300 is reported.
    EXPECT_EQ(std::make_pair(300, 300), native.resolution());
    EXPECT_EQ(Colorspace::Unknown, native.colorspace());
    native.setColorspace(Colorspace::Gray);
    native.setResolution(150, 200);
    EXPECT_EQ(Colorspace::Gray, native.colorspace());
    EXPECT_EQ(std::make_pair(150, 200), native.resolution());
    // An enum can carry a number that is none of its named values. Such a value resets the record
    // to 0 and does not leave the earlier Gray in place.
    native.setColorspace(static_cast<Colorspace>(7));
    EXPECT_EQ(0, native.native().metaData().colorspace);

    PlatformImage nine(cv::Mat(2, 2, CV_8UC1), ColorModel::Monochrome);
    // This value is set on the platform image itself and so bypasses iOSImage::setColorspace. The
    // reading side has to map it to Unknown as well.
    nine.setColorspace(9);
    EXPECT_EQ(Colorspace::Unknown, iOSImage(nine).colorspace());
}

TEST(iOSImage, SetImageSharesThePixelsAndDropsTheRecord) {
    PlatformImage platform(cv::Mat(10, 20, CV_8UC1), ColorModel::Monochrome,
                           ImageOrientation::Right);
    platform.setDpi(72, 72);
    platform.setColorspace(2);
    iOSImage native(platform);
    // The matrix has 10 rows and 20 columns, and the orientation Right turns it by a quarter, so
    // the upright width is 10.
    EXPECT_EQ(10, native.width());

    auto image = Image::newImage(30, 12, Colorspace::RGB);
    // The length is counted in row strides, not in width times channels, so padding at the row
    // ends is covered too.
    std::memset(image->data(), 9, image->rowStride() * 12);
    native.setImage(image);
    EXPECT_EQ(30, native.width());
    EXPECT_EQ(12, native.height());
    // The 72 dpi and the colour space 2 belonged to the replaced picture. Both fall back to the
    // values of an image without a record, and the width of 30 shows that the old orientation is
    // gone too.
    EXPECT_EQ(std::make_pair(300, 300), native.resolution());
    EXPECT_EQ(Colorspace::Unknown, native.colorspace());
    // The write comes after setImage, so it can reach the native image only through shared memory.
    // A caller that goes on changing the image therefore changes the native one as well.
    image->data()[0] = 123;
    EXPECT_EQ(123, native.native().pixels().data[0]) << "pixels are shared, not copied";
}

TEST(NativeImageConverter, ImageBecomesAPlatformImageWithItsRecord) {
    struct Case {
        Colorspace colorspace;
        ColorModel model;
    };
    // Gray and Bitonal share the Monochrome model, as RGB and RGBA share the RGB model. Only the
    // record can tell the members of a pair apart on the way back.
    for (Case c :
         {Case{Colorspace::Gray, ColorModel::Monochrome},
          Case{Colorspace::Bitonal, ColorModel::Monochrome}, Case{Colorspace::RGB, ColorModel::RGB},
          Case{Colorspace::RGBA, ColorModel::RGB}}) {
        auto image = Image::newImage(31, 17, c.colorspace);
        // The upper bound of randu is exclusive, so samples cover 0 to 255. Random content makes
        // swapped channels or shifted rows visible, which a plain colour would hide.
        cv::randu(std::dynamic_pointer_cast<OpenCVImage>(image)->mat(), 0, 256);
        image->setResolution(150, 600);
        auto native = image->native();
        auto* ios = dynamic_cast<iOSImage*>(native.get());
        ASSERT_NE(nullptr, ios);
        EXPECT_EQ(31, native->width());
        EXPECT_EQ(17, native->height());
        EXPECT_EQ(c.model, ios->native().colorModel());
        EXPECT_EQ(c.colorspace, native->colorspace());
        EXPECT_EQ(std::make_pair(150, 600), native->resolution());
        cv::Mat source = std::dynamic_pointer_cast<OpenCVImage>(image)->mat();
        // NORM_INF is the largest single difference, so 0 means that every sample is equal,
        // including the order of the channels.
        EXPECT_EQ(0, cv::norm(source, ios->native().pixels(), cv::NORM_INF));
        // This direction differs from setImage: later changes to the model image must not reach
        // the native one.
        EXPECT_NE(source.data, ios->native().pixels().data) << "the pixels are copied";
    }
}

TEST(NativeImageConverter, PaddedRowsArePackedAndOddLayoutsGiveAnEmptyImage) {
    cv::Mat big(20, 40, CV_8UC1);
    cv::randu(big, 0, 256);
    // The view is 17 pixels wide but its rows lie 40 bytes apart in the larger matrix, so it is
    // not continuous. Copying it as one block of 17 * 9 bytes would pick up pixels from outside
    // the view.
    OpenCVImage view(big(cv::Rect(5, 3, 17, 9)), Colorspace::Gray);
    auto native = NativeImageConverter::fromImage(&view);
    auto* ios = dynamic_cast<iOSImage*>(native.get());
    EXPECT_TRUE(ios->native().pixels().isContinuous());
    EXPECT_EQ(0, cv::norm(view.mat(), ios->native().pixels(), cv::NORM_INF));

    OpenCVImage twoChannels(cv::Mat(4, 4, CV_8UC2));
    // Unsupported layouts, a null image and an unreadable file all give an object of width 0, not
    // a null pointer, so callers test the size.
    EXPECT_EQ(0, NativeImageConverter::fromImage(&twoChannels)->width());
    OpenCVImage deep(cv::Mat(4, 4, CV_16UC1));
    EXPECT_EQ(0, NativeImageConverter::fromImage(&deep)->width());
    EXPECT_EQ(0, NativeImageConverter::fromImage(nullptr)->width());
    EXPECT_EQ(0, NativeImageConverter::fromFile("/nonexistent/photo.jpg")->width());
}

// Runs the main loop on its own thread; the test thread acts as a worker.
class MainLoop {
  public:
    MainLoop() : thread_([] { MainThread::run(); }) {
        std::promise<void> started;
        // The constructor returns only after the loop has run this first task, so later tasks meet
        // a running loop. Waiting here also keeps the local promise alive while the task uses it
        // by reference.
        MainThread::runAsync([&] { started.set_value(); });
        started.get_future().get();
    }
    ~MainLoop() {
        // The loop has to be told to end before the join, which would otherwise wait forever.
        MainThread::quit();
        thread_.join();
    }

  private:
    std::thread thread_;
};

TEST(NativeImageConverter, ConversionAndSaveWaitForTheMainThread) {
    ScopedTempDir dir;
    MainLoop loop;
    auto image = Image::newImage(8, 8, Colorspace::Gray);
    std::memset(image->data(), 128, 64);

    // Hold the main thread busy: work dispatched to it cannot finish meanwhile.
    std::promise<void> release;
    // A shared_future can be copied into the task, whereas capturing a plain future would make the
    // lambda move-only.
    std::shared_future<void> gate = release.get_future().share();
    MainThread::runAsync([gate] { gate.wait(); });
    // The async policy forces a separate thread. A deferred call would make wait_for return
    // deferred instead of timeout.
    auto converted = std::async(std::launch::async, [&] { return image->native(); });
    EXPECT_EQ(std::future_status::timeout, converted.wait_for(std::chrono::milliseconds(50)));
    // The gate has to open before get(): the conversion waits for the main thread, which waits for
    // the gate.
    release.set_value();
    auto native = converted.get();
    EXPECT_EQ(8, native->width());

    // A promise can be fulfilled only once, so the second phase needs a new pair.
    std::promise<void> release2;
    std::shared_future<void> gate2 = release2.get_future().share();
    MainThread::runAsync([gate2] { gate2.wait(); });
    auto saved = std::async(std::launch::async, [&] { native->save(dir.file("page.jpg")); });
    EXPECT_EQ(std::future_status::timeout, saved.wait_for(std::chrono::milliseconds(50)));
    // Not only the return of save() but the writing itself has to wait, so no file may exist yet.
    EXPECT_FALSE(std::filesystem::exists(dir.file("page.jpg")));
    release2.set_value();
    saved.get();
    EXPECT_TRUE(std::filesystem::exists(dir.file("page.jpg")));
}

TEST(iOSImage, SaveWritesAHighQualityUprightJpegAndIgnoresFailures) {
    ASSERT_TRUE(paperon::test::hasTool("identify"));
    ScopedTempDir dir;
    cv::Mat rgb;
    cv::cvtColor(paperon::test::quadrantPicture(50, 30), rgb, cv::COLOR_BGR2RGB);
    iOSImage native(PlatformImage(rgb, ColorModel::RGB, ImageOrientation::Left));
    native.save(dir.file("out.jpg"));
    auto r =
        paperon::test::runCommand("identify -format '%m %w %h %Q' '" + dir.file("out.jpg") + "'");
    // The stored picture is 50 x 30 and Left turns it by a quarter, so the written file is 30 x
    // 50. The last number is the JPEG quality as identify estimates it.
    EXPECT_EQ("JPEG 30 50 100", r.output);
    auto back = NativeImageConverter::fromFile(dir.file("out.jpg"))->image();
    cv::Mat expected;
    cv::rotate(rgb, expected, cv::ROTATE_90_COUNTERCLOCKWISE);
    cv::Mat got;
    cv::cvtColor(matrixOf(back), got, cv::COLOR_RGBA2RGB);
    auto meanError = [&](const cv::Mat& want) {
        return cv::norm(got, want, cv::NORM_L1) / double(got.total() * 3);
    };
    // Both quarter turns give 30 x 50, so the size cannot tell them apart and the pixels have to
    // decide.
    cv::Mat wrongTurn;
    cv::rotate(rgb, wrongTurn, cv::ROTATE_90_CLOCKWISE);
    // Chroma subsampling blurs the quadrant edges a little; a wrong turn costs far more.
    EXPECT_LT(meanError(expected), 10.0);
    // The bound is relative to the measured loss: with a mean error of 2 for the right turn, the
    // wrong one must exceed 8.
    EXPECT_GT(meanError(wrongTurn), 4 * meanError(expected));
    // The folder does not exist. No exception reports this, so a caller who needs the file has to
    // look for it.
    EXPECT_NO_THROW(native.save(dir.file("missing/out.jpg")));
}

}  // namespace
