// The core image processor on a real task queue: previews coalesce (requests
// during a run give exactly one more run, and none is lost however requests
// and run ends interleave), each run works on the settings copied when it
// starts, results reuse or recompute the picture as the resolution mode says
// and carry the fitted dpi and the colour space.
#include <gtest/gtest.h>

#include <atomic>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "app/ImageProcessor.h"
#include "app_test_support.h"
#include "common/OpenCVImage.h"
#include "image_processor_test_support.h"
#include "platform/Clock.h"
#include "platform/DeviceFacts.h"
#include "platform/MainQueue.h"
#include "test_support.h"

namespace {

using Kelvane::Mobile::Colorspace;
using Kelvane::Mobile::iOSImage;
using Kelvane::Mobile::NativeImage;
using Kelvane::Mobile::PageFormat;
using Kelvane::Mobile::App::ImageProcessor;
using Kelvane::Mobile::App::iOSDevice;
using Kelvane::Mobile::App::Priority0;
using Kelvane::Mobile::Imaging::RotationQuarter;
using paperon::platform::ColorModel;
using paperon::platform::DeviceFacts;
using paperon::platform::PlatformImage;
using paperon::test::app::CapturedLog;
using paperon::test::app::Gate;
using paperon::test::app::HookedImage;
using paperon::test::app::PlatformMainLoop;
using paperon::test::app::TestCore;
using paperon::test::app::waitFor;

enum class Kind { Started, Preview, Result };

struct Event {
    Kind kind;
    // Null for Started, and for a Result whose run failed.
    std::shared_ptr<NativeImage> image;
};

// Logs the processor's notifications where it raises them, with no main queue between. They can
// come in on the worker while the test thread reads, so every access to events_ is made under
// mutex_, and changed_ wakes waitForCount after each new event.
class RecordingProcessor : public ImageProcessor {
  public:
    using ImageProcessor::ImageProcessor;
    void notifyStartedProcessing() override { record({Kind::Started, nullptr}); }
    void notifyFinishedProcessing(std::shared_ptr<NativeImage> image) override {
        record({Kind::Preview, std::move(image)});
    }
    void notifyFinishedResult(std::shared_ptr<NativeImage> image) override {
        record({Kind::Result, std::move(image)});
    }

    std::vector<Event> events() {
        // The caller gets a copy, so that a test can walk the list without holding the lock.
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    size_t count(Kind kind) {
        std::lock_guard<std::mutex> lock(mutex_);
        return countLocked(kind);
    }
    bool waitForCount(Kind kind, size_t n) {
        // The condition is tested with mutex_ held, so it must call countLocked; count() would
        // lock the same std::mutex a second time.
        return waitFor(mutex_, changed_, [&] { return countLocked(kind) >= n; });
    }
    // The image of the last event of that kind.
    std::shared_ptr<NativeImage> last(Kind kind) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The answer is null both when no such event exists and when its picture was null, so a
        // test that expects null must wait for the event first.
        for (auto it = events_.rbegin(); it != events_.rend(); ++it)
            if (it->kind == kind) return it->image;
        return nullptr;
    }

  private:
    void record(Event event) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::move(event));
        changed_.notify_all();
    }
    size_t countLocked(Kind kind) const {
        size_t n = 0;
        for (auto const& e : events_) n += e.kind == kind ? 1 : 0;
        return n;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

PlatformImage pictureOf(cv::Mat const& rgb) { return PlatformImage(rgb, ColorModel::RGB); }

cv::Mat uniformRgb(int width, int height, int level) {
    // The channels are equal, so a conversion to grey leaves level as it is and a test can predict
    // pixel values from it.
    return cv::Mat(height, width, CV_8UC3, cv::Scalar::all(level));
}

PlatformImage const& platformOf(std::shared_ptr<NativeImage> const& image) {
    return dynamic_cast<iOSImage&>(*image).native();
}

class ImageProcessorTest : public ::testing::Test {
  protected:
    ImageProcessorTest() {
        DeviceFacts facts;
        facts.screenWidthPoints = 375;
        facts.screenHeightPoints = 667;
        facts.screenScale = 2;  // 750 x 1334 pixels
        DeviceFacts::setOverride(facts);
        core_ = std::make_unique<TestCore>(std::make_unique<iOSDevice>(), main_);
        processor_ = std::make_shared<RecordingProcessor>(core_.get());
    }
    ~ImageProcessorTest() override {
        core_.reset();  // the worker ends before the loop it converts on
        DeviceFacts::setOverride(std::nullopt);
    }

    // Returns once every run queued so far, and any run those queued, is done.
    void settle() {
        // One marker is not enough: a run that ends with a request pending leads to another run,
        // which may land behind the marker. The next round's marker then waits for that one.
        for (int round = 0; round < 3; ++round) {
            std::promise<void> reached;
            core_->taskQueue()->enqueue([&] { reached.set_value(); }, Priority0);
            reached.get_future().get();
        }
    }

    paperon::test::ScopedPaperonHome home_;
    paperon::platform::ManualClock clock_;
    paperon::platform::MainQueue main_{clock_};
    PlatformMainLoop loop_;
    std::unique_ptr<TestCore> core_;
    std::shared_ptr<RecordingProcessor> processor_;
};

TEST_F(ImageProcessorTest, RequestsDuringARunGiveOneMoreRunWithTheSettingsOfItsStart) {
    Gate gate;
    std::atomic<int> conversions{0};
    auto input = std::make_shared<HookedImage>(pictureOf(uniformRgb(60, 40, 128)));
    input->beforeImage = [&] {
        // fetch_add returns the count before this call, so only the first conversion stops at the
        // gate; the second run goes straight through.
        if (conversions.fetch_add(1) == 0) gate.wait();
    };
    processor_->setInputImage(input);
    processor_->setColorspace(Colorspace::RGB, false);
    processor_->computePreviewImage();
    ASSERT_TRUE(gate.awaitWaiter());  // the run is under way, its settings taken

    // What the user does meanwhile must reach the next run only.
    processor_->setColorspace(Colorspace::Gray, false);
    processor_->rotate(RotationQuarter);
    for (int i = 0; i < 3; ++i) {
        // The first of these requests marks a further run as pending and the others find it marked
        // already, so nothing is counted up; that is why four requests in all give two runs.
        processor_->computePreviewImage();
        EXPECT_TRUE(processor_->processing());
        EXPECT_TRUE(processor_->pending());
    }
    gate.open();
    ASSERT_TRUE(processor_->waitForCount(Kind::Preview, 2));
    settle();

    std::vector<Kind> kinds;
    for (auto const& e : processor_->events()) kinds.push_back(e.kind);
    // The second run is announced when the first ends, before its picture.
    EXPECT_EQ((std::vector<Kind>{Kind::Started, Kind::Started, Kind::Preview, Kind::Preview}),
              kinds);
    EXPECT_EQ(2, conversions.load());
    EXPECT_FALSE(processor_->processing());
    EXPECT_FALSE(processor_->pending());

    auto events = processor_->events();
    // Events 2 and 3 are the two pictures. The first has three channels at 60 x 40, as set before
    // the gate; the second is grey, and its quarter turn makes it 40 x 60.
    auto const& first = platformOf(events[2].image);
    auto const& second = platformOf(events[3].image);
    EXPECT_EQ(3, first.pixels().channels());
    EXPECT_EQ(cv::Size(60, 40), first.pixels().size());
    EXPECT_EQ(1, second.pixels().channels());
    EXPECT_EQ(cv::Size(40, 60), second.pixels().size());
    EXPECT_EQ(events[3].image, processor_->provider().currentImage());
}

TEST_F(ImageProcessorTest, NoRequestIsLostWhileRunsEnd) {
    // Requests race the ends of runs on the worker; whatever the interleaving,
    // the last picture is made with the last settings and every run that
    // was announced finished.
    processor_->setInputImage(std::make_shared<iOSImage>(pictureOf(uniformRgb(32, 32, 100))));
    processor_->setColorspace(Colorspace::Gray, false);
    int level = 0;
    for (int i = 0; i < 300; ++i) {
        // Runs through -2 to 2; the last pass has i = 299, so level ends at 299 % 5 - 2 = 2.
        level = i % 5 - 2;
        processor_->setBrightnessLevel(level);
        processor_->computePreviewImage();
        if (i % 7 == 0) std::this_thread::yield();
    }
    settle();
    EXPECT_FALSE(processor_->processing());
    EXPECT_FALSE(processor_->pending());
    size_t previews = processor_->count(Kind::Preview);
    EXPECT_GE(previews, 1u);
    EXPECT_EQ(processor_->count(Kind::Started), previews);
    auto last = platformOf(processor_->last(Kind::Preview)).pixels();
    // Each brightness level adds a tenth of 192: for the final level 2 that is 100 + 0.2 x 192 =
    // 138.4, rounded to 138. A last picture made with level 1 would show 119 instead.
    int expected = static_cast<int>(std::lround(100 + level / 10.0 * 192));
    EXPECT_EQ(expected, last.at<uchar>(0, 0)) << "level " << level;
}

TEST_F(ImageProcessorTest, EverySettingMayChangeWhileRunsGoOn) {
    // The main thread keeps changing everything a run reads while previews and
    // results run; every result asked for arrives and every announced preview
    // finishes. Under ThreadSanitizer this is the test of the settings lock.
    std::shared_ptr<NativeImage> pictures[] = {
        std::make_shared<iOSImage>(pictureOf(uniformRgb(48, 64, 120))),
        std::make_shared<iOSImage>(pictureOf(uniformRgb(64, 48, 60)))};
    Kelvane::Mobile::Imaging::DetectionResult corners({{2, 3}, {40, 2}, {44, 60}, {1, 58}});
    corners.setImageWidth(48);
    corners.setImageHeight(64);
    PageFormat formats[] = {PageFormat(210, 297), PageFormat(80, 0, true), PageFormat()};
    Colorspace spaces[] = {Colorspace::RGB, Colorspace::Gray, Colorspace::Bitonal};
    size_t results = 0;
    for (int i = 0; i < 120; ++i) {
        // The picture changes with i % 2, and corners, format and colour space with i % 3, so six
        // passes in a row go through every pairing of the two.
        processor_->setInputImage(pictures[i % 2]);
        processor_->setDetection(i % 3 == 0 ? Kelvane::Mobile::Imaging::DetectionResult()
                                            : corners);
        processor_->setTargetPageFormat(formats[i % 3], 1);
        processor_->setColorspace(spaces[i % 3], i % 2 == 0);
        processor_->rotate(RotationQuarter);
        processor_->setBrightnessLevel(i % 11 - 5);
        processor_->setContrastLevel(5 - i % 11);
        // On for i = 39, 79 and 119 only, so the mode also changes back while runs go on.
        processor_->setComputeLowResPreview(i % 40 == 39);
        processor_->computePreviewImage();
        if (i % 10 == 0) {
            processor_->computeResultImage();
            ++results;
        }
    }
    settle();
    // Results are not merged as previews are: i = 0, 10 and so on up to 110 asks for 12, and 12
    // must arrive.
    EXPECT_EQ(results, processor_->count(Kind::Result));
    // Started is raised for result runs too, so its count must equal both kinds of ending
    // together.
    EXPECT_EQ(processor_->count(Kind::Started),
              processor_->count(Kind::Preview) + processor_->count(Kind::Result));
    EXPECT_FALSE(processor_->processing());
}

TEST_F(ImageProcessorTest, AFailedPreviewEndsItsRunAndTheNextIsServed) {
    CapturedLog log;
    std::atomic<int> conversions{0};
    auto input = std::make_shared<HookedImage>(pictureOf(uniformRgb(20, 20, 50)));
    input->beforeImage = [&] {
        if (conversions.fetch_add(1) == 0) throw Kelvane::Mobile::IOException("picture went away");
    };
    processor_->setInputImage(input);
    processor_->computePreviewImage();
    settle();
    EXPECT_EQ(0u, processor_->count(Kind::Preview));
    // The flag must be cleared after a failure as well. Left set, it would make the next request
    // look like one made during a run, pending behind a run that has already ended.
    EXPECT_FALSE(processor_->processing());
    auto failures = log.linesContaining("Failure in ImageProcessor::startAsyncProcessing");
    ASSERT_EQ(1u, failures.size());
    EXPECT_NE(std::string::npos, failures[0].find("picture went away"));

    processor_->computePreviewImage();
    ASSERT_TRUE(processor_->waitForCount(Kind::Preview, 1));
}

// Whoever waits for a result must hear of a failure too, or it waits without end.
TEST_F(ImageProcessorTest, AFailedResultIsNotifiedEmpty) {
    CapturedLog log;
    auto input = std::make_shared<HookedImage>(pictureOf(uniformRgb(20, 20, 50)));
    input->beforeImage = [] { throw Kelvane::Mobile::IOException("picture went away"); };
    processor_->setInputImage(input);
    processor_->computeResultImage();
    ASSERT_TRUE(processor_->waitForCount(Kind::Result, 1));
    // last() would also give null with no event at all; the wait above is what proves that a
    // notification came.
    EXPECT_EQ(nullptr, processor_->last(Kind::Result));
    EXPECT_EQ(1u, log.linesContaining("Failure in ImageProcessor::computeResultImage").size());
}

TEST_F(ImageProcessorTest, FullResolutionResultIsThePreviewObjectWithFittedDpi) {
    // 298 x 421 prints at A4's size already: trunc(298 x 25.4 / 210) = 36 dpi, and A4 at 36 dpi
    // is round(297.6) x round(420.9) pixels.
    processor_->setInputImage(std::make_shared<iOSImage>(pictureOf(uniformRgb(298, 421, 200))));
    processor_->setTargetPageFormat(PageFormat(210, 297), 7);
    processor_->setColorspace(Colorspace::Gray, false);
    processor_->computePreviewImage();
    ASSERT_TRUE(processor_->waitForCount(Kind::Preview, 1));
    auto preview = processor_->last(Kind::Preview);
    processor_->computeResultImage();
    ASSERT_TRUE(processor_->waitForCount(Kind::Result, 1));
    auto result = processor_->last(Kind::Result);
    // Previews are at full resolution here, so the picture already made serves as the result and
    // the same object is handed out. Whoever kept the preview therefore sees the fitted dpi on it
    // too.
    EXPECT_EQ(preview.get(), result.get());
    EXPECT_EQ(std::make_pair(36, 36), result->resolution());
    EXPECT_EQ(Colorspace::Gray, result->colorspace());
    EXPECT_EQ(7, processor_->targetPageFormat().adjustmentMode());
    EXPECT_FALSE(processor_->processing()) << "a result leaves the preview flags alone";
}

TEST_F(ImageProcessorTest, LowResolutionPreviewsFitTheScreenAndTheResultIsRecomputed) {
    auto input = std::make_shared<iOSImage>(pictureOf(uniformRgb(1200, 1600, 90)));
    processor_->setInputImage(input);
    processor_->setComputeLowResPreview(true);
    EXPECT_TRUE(processor_->computeLowResPreview());
    processor_->computePreviewImage();
    ASSERT_TRUE(processor_->waitForCount(Kind::Preview, 1));
    auto preview = processor_->last(Kind::Preview);
    EXPECT_EQ(1334, preview->height());  // taller than wide: to the screen's height
    // The scale is 1334 / 1600, which takes 1200 to 1000.5, kept as 1000. That is wider than the
    // 750 pixel screen: only the height is fitted.
    EXPECT_EQ(1000, preview->width());

    processor_->computeResultImage();
    ASSERT_TRUE(processor_->waitForCount(Kind::Result, 1));
    auto result = processor_->last(Kind::Result);
    // A reduced preview cannot serve as the result, so the input is processed again at full size
    // into a new object; the input object itself is not handed out either.
    EXPECT_NE(preview.get(), result.get());
    EXPECT_NE(input.get(), result.get());
    EXPECT_EQ(1200, result->width());
    EXPECT_EQ(1600, result->height());
    EXPECT_EQ(preview, processor_->provider().currentImage()) << "a result is no preview";
}

TEST_F(ImageProcessorTest, ResultResolutionByFormat) {
    struct Row {
        // Receipts take the dpi from their width: 945 x 25.4 / 80 = 300.04 gives 300, and 472
        // gives 149.86, cut to 149. The square picture does not have A4's shape, so it gets 300
        // both ways and keeps its size.
        const char* name;
        PageFormat format;
        int width, height;
        std::pair<int, int> dpi;
        int fittedWidth, fittedHeight;  // the format's size at that dpi; else the picture's
    } rows[] = {
        {"receipt 80 mm, 945 wide", PageFormat(80, 0, true), 945, 2000, {300, 300}, 945, 2000},
        {"receipt 80 mm, 472 wide", PageFormat(80, 200, true), 472, 300, {149, 149}, 470, 299},
        {"no format keeps the picture's", PageFormat(), 300, 200, {123, 456}, 300, 200},
        {"A4 on a square picture", PageFormat(210, 297), 300, 300, {300, 300}, 300, 300},
        {"A4 on a turned A4 picture", PageFormat(210, 297), 594, 420, {49, 49}, 573, 405},
        // A PDF page is at least 1/24 inch a side: the shorter side falls to
        // that, the other keeps the shape (1/6 x 1/24 inch).
        {"a 1 x 1 picture", PageFormat(), 1, 1, {6, 24}, 1, 1},
        {"a 1 x 3000 picture", PageFormat(), 1, 3000, {24, 88}, 1, 3000},
        {"a 3000 x 1 picture", PageFormat(), 3000, 1, {6, 24}, 3000, 1},
        {"a 20 x 20 picture is large enough", PageFormat(), 20, 20, {123, 456}, 20, 20},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        // New for each row, so that no picture from the row before can be reused as the result.
        auto processor = std::make_shared<RecordingProcessor>(core_.get());
        PlatformImage picture = pictureOf(uniformRgb(row.width, row.height, 180));
        // These values show through where no format applies, and they set the shape of the tiny
        // pictures. A 1 x 1 picture is shorter in height, which is raised to 1/24 inch; its width
        // follows with 123 x 24 / 456 = 6.47, kept as 6. For 1 x 3000 the width is the shorter
        // side, giving 24 and 456 x 24 / 123 = 88.98, kept as 88. A 20 x 20 picture measures 20 /
        // 456 = 0.044 inch in height, above 1/24 = 0.042.
        picture.setDpi(123, 456);
        processor->setInputImage(std::make_shared<iOSImage>(picture));
        processor->setTargetPageFormat(row.format, 1);
        processor->setColorspace(Colorspace::Bitonal, false);
        processor->computeResultImage();  // no preview yet: the input is processed
        ASSERT_TRUE(processor->waitForCount(Kind::Result, 1));
        auto result = processor->last(Kind::Result);
        EXPECT_EQ(row.fittedWidth, result->width());
        EXPECT_EQ(row.fittedHeight, result->height());
        EXPECT_EQ(row.dpi, result->resolution());
        EXPECT_EQ(Colorspace::Bitonal, result->colorspace());
        // Resampling keeps a black-and-white page black and white.
        auto pixels = result->image();
        // Wraps the image's rows without copying, so pixels must outlive view. The const_cast is
        // needed because this constructor takes a plain void pointer; the data is only read.
        cv::Mat view(pixels->height(), pixels->width(), CV_8UC(pixels->channels()),
                     const_cast<unsigned char*>(pixels->data()), pixels->rowStride());
        cv::Mat grey = view.channels() == 1 ? view : cv::Mat();
        if (view.channels() > 1) cv::extractChannel(view, grey, 0);
        EXPECT_EQ(0, cv::countNonZero((grey != 0) & (grey != 255)));
        EXPECT_EQ(0u, processor->count(Kind::Preview));
    }
}

TEST_F(ImageProcessorTest, AResultWithoutAnInputSaysNothing) {
    processor_->computeResultImage();
    settle();
    main_.drain();
    // Not even a start or an empty result is reported, unlike a result run that fails. Without the
    // settle and drain before it, the list could be empty only because the worker had not got
    // there.
    EXPECT_TRUE(processor_->events().empty());
}

TEST_F(ImageProcessorTest, SettingsAreCopiesAndTheFormatSetsTheAspect) {
    struct Row {
        // A receipt gives aspect 0 even when it has a height, as 80 x 200 does, and so does a
        // format without sizes; the ordinary page gives width over height.
        PageFormat format;
        float aspect;
    } rows[] = {{PageFormat(210, 297), 210.0f / 297.0f},
                {PageFormat(80, 200, true), 0.0f},
                {PageFormat(), 0.0f}};
    for (auto const& row : rows) {
        processor_->setTargetPageFormat(row.format, 1);
        EXPECT_EQ(row.aspect, processor_->parameter().targetAspectRatio);
        EXPECT_EQ(row.format.receipt(), processor_->targetPageFormat().receipt());
    }
    processor_->setPageFormatMachtingThreshold(10.0f);
    processor_->rotate(Kelvane::Mobile::Imaging::RotationThreeQuarters);
    processor_->rotate(Kelvane::Mobile::Imaging::RotationHalf);
    EXPECT_EQ(10.0f, processor_->parameter().matchThreshold);
    // Turns add up modulo 4: three quarters and two quarters make five, which leaves one.
    EXPECT_EQ(1, processor_->parameter().rotation);
    processor_->resetRotation();
    EXPECT_EQ(0, processor_->parameter().rotation);
}

}  // namespace
