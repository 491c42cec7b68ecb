// The image processor's screen bridge: colour modes, rotation directions,
// corners, levels and formats reach the core processor in its terms; its
// pictures reach the delegate on the main queue only, and nothing at all once
// the bridge is gone. The processor, A4 and black and white, on a synthetic
// scene, a receipt photograph and a flatbed scan gives bitonal A4 pages with
// the dpi that prints them at A4.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <future>
#include <opencv2/imgproc.hpp>
#include <sstream>

#include "app/KVImageProcessor.h"
#include "app_test_support.h"
#include "image_processor_test_support.h"
#include "platform/Clock.h"
#include "platform/DeviceFacts.h"
#include "platform/MainQueue.h"
#include "scene/scene.h"
#include "test_support.h"

namespace {

using Kelvane::Mobile::Colorspace;
using Kelvane::Mobile::App::iOSDevice;
using Kelvane::Mobile::App::KVDetectionResult;
using Kelvane::Mobile::App::KVImageProcessor;
using Kelvane::Mobile::App::KVImageProcessorDelegate;
using Kelvane::Mobile::App::Priority0;
using paperon::platform::CGPoint;
using paperon::platform::ColorModel;
using paperon::platform::PlatformImage;
using paperon::test::app::Gate;
using paperon::test::app::PlatformMainLoop;
using paperon::test::app::TestCore;

// Pushes one entry to calls and one to images for each notification, so calls[i] and images[i]
// belong together; a start has no picture and pushes an empty one to keep the two in step. The
// vectors have no lock: notifications are expected on the thread that runs the main queue, the one
// the tests read from, and allOnMain tells whether that held.
class RecordingDelegate : public KVImageProcessorDelegate {
  public:
    explicit RecordingDelegate(paperon::platform::MainQueue& main) : main_(main) {}
    void imageProcessorDidFinishComputingPreviewImage(KVImageProcessor&,
                                                      PlatformImage const& image) override {
        record("preview", image);
    }
    void imageProcessorDidFinishComputingResultImage(KVImageProcessor&,
                                                     PlatformImage const& image) override {
        record("result", image);
    }
    // Installs the optional start handler; until this is called the delegate records pictures
    // only. The handler captures this, so a copy of it must not outlive the delegate.
    void respondToStart() {
        imageProcessorStartedComputing = [this](KVImageProcessor&) {
            record("started", PlatformImage());
        };
    }

    std::vector<std::string> calls;
    std::vector<PlatformImage> images;
    bool allOnMain = true;

  private:
    void record(std::string call, PlatformImage const& image) {
        allOnMain = allOnMain && main_.isMainThread();
        calls.push_back(std::move(call));
        images.push_back(image);
    }
    paperon::platform::MainQueue& main_;
};

PlatformImage uniformPicture(int width, int height) {
    return PlatformImage(cv::Mat(height, width, CV_8UC3, cv::Scalar(40, 160, 220)),
                         ColorModel::RGB);
}

class ImageProcessorBridgeTest : public ::testing::Test {
  protected:
    ImageProcessorBridgeTest() {
        // The override is static state that outlasts the fixture, so the destructor has to take it
        // back or later tests would run on these facts.
        paperon::platform::DeviceFacts::setOverride(paperon::platform::DeviceFacts());
        core_ = std::make_unique<TestCore>(std::make_unique<iOSDevice>(), main_);
    }
    ~ImageProcessorBridgeTest() override {
        // Members are destroyed only after this body has run, so without the reset the core would
        // still be there when the override is cleared below.
        core_.reset();
        paperon::platform::DeviceFacts::setOverride(std::nullopt);
    }

    std::shared_ptr<KVImageProcessor> bridgeFor(PlatformImage const& picture) {
        auto bridge = KVImageProcessor::initWithImage(picture, core_.get());
        bridge->setDelegate(delegate_);
        return bridge;
    }
    // Every run queued so far, and what those queued, has run.
    void settle() {
        // Each round queues a marker on the worker's queue and blocks until it has run. This waits
        // for the worker alone: what the runs posted to main_ stays there until a test calls
        // runUntilCalls or drain.
        for (int round = 0; round < 3; ++round) {
            std::promise<void> reached;
            core_->taskQueue()->enqueue([&] { reached.set_value(); }, Priority0);
            reached.get_future().get();
        }
    }
    bool runUntilCalls(size_t n) {
        // Runs the main queue on the calling thread, which is what lets the calls through to the
        // delegate. n counts everything in calls, not just what is new: a test that has seen two
        // calls waits for the next two with 4.
        return main_.runUntil([&] { return delegate_->calls.size() >= n; });
    }

    paperon::test::ScopedPaperonHome home_;
    paperon::platform::ManualClock clock_;
    // Members are built in declaration order: main_ takes clock_ in its initialiser and delegate_
    // takes main_, so these must keep their order.
    paperon::platform::MainQueue main_{clock_};
    PlatformMainLoop loop_;
    std::unique_ptr<TestCore> core_;
    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>(main_);
};

TEST_F(ImageProcessorBridgeTest, ColourModesAndIgnoredValues) {
    auto bridge = bridgeFor(uniformPicture(8, 8));
    auto core = bridge->imageProcessor();
    EXPECT_EQ(0, bridge->colorMode());
    EXPECT_EQ(Colorspace::RGB, core->parameter().colorspace);
    // Modes 0 and 1 are both RGB; white balance is what tells them apart.
    EXPECT_TRUE(core->parameter().whiteBalance);
    struct Row {
        int mode;
        int expectedMode;  // what colorMode() answers afterwards
        Colorspace colorspace;
        bool whiteBalance;
    } rows[] = {
        {2, 2, Colorspace::Gray, false},     {1, 1, Colorspace::RGB, false},
        {3, 3, Colorspace::Bitonal, false},  {4, 3, Colorspace::Bitonal, false},
        {-1, 3, Colorspace::Bitonal, false}, {0, 0, Colorspace::RGB, true},
        {7, 0, Colorspace::RGB, true},
    };
    // The rows share one bridge and must stay in order, since an ignored value shows by the former
    // mode remaining: 4 and -1 come after 3 and leave 3, and 7 comes after 0 and leaves 0 with its
    // white balance.
    for (auto const& row : rows) {
        SCOPED_TRACE(row.mode);
        bridge->setColorMode(row.mode);
        EXPECT_EQ(row.expectedMode, bridge->colorMode());
        EXPECT_EQ(row.colorspace, core->parameter().colorspace);
        EXPECT_EQ(row.whiteBalance, core->parameter().whiteBalance);
    }
}

TEST_F(ImageProcessorBridgeTest, RotationDirections) {
    struct Row {
        // Direction 1 adds a quarter turn and 0 takes one away, modulo 4; the other values here
        // change nothing. {0, 0} goes 0, 3, 2, and {1, 2} stays at 1 because the 2 is ignored.
        std::vector<int> directions;
        int rotation;
    } rows[] = {
        {{1}, 1},    {{0}, 3},        {{1, 1, 1, 1}, 0}, {{0, 1}, 0},
        {{0, 0}, 2}, {{2, -1, 5}, 0}, {{1, 2}, 1},
    };
    for (auto const& row : rows) {
        auto bridge = bridgeFor(uniformPicture(8, 8));
        for (int direction : row.directions) bridge->rotateImage(direction);
        EXPECT_EQ(row.rotation, bridge->imageProcessor()->parameter().rotation)
            << testing::PrintToString(row.directions);
        bridge->resetRotation();
        EXPECT_EQ(0, bridge->imageProcessor()->parameter().rotation);
    }
}

TEST_F(ImageProcessorBridgeTest, CornersLevelsFormatsAndDpi) {
    PlatformImage withRecord = uniformPicture(8, 8);
    withRecord.setDpi(150, 200);
    auto bridge = bridgeFor(uniformPicture(8, 8));
    auto core = bridge->imageProcessor();
    EXPECT_EQ(std::make_pair(300, 300),
              std::make_pair(bridge->horizontalDpi(), bridge->verticalDpi()));
    auto recorded = bridgeFor(withRecord);
    EXPECT_EQ(std::make_pair(150, 200),
              std::make_pair(recorded->horizontalDpi(), recorded->verticalDpi()));

    auto initial = bridge->detectionResult();
    EXPECT_FALSE(initial->valid());
    EXPECT_TRUE(initial->points().empty());
    std::vector<CGPoint> corners{{10, 12}, {90, 11}, {88, 140}, {9, 139}};
    bridge->setDetectionResult(KVDetectionResult::initWithPoints(corners, 100, 150));
    bridge->setDetectionResult(nullptr);  // ignored
    // Read after the null was passed in, so valid corners here show that null left the earlier
    // ones in place.
    auto stored = core->parameter().detection;
    ASSERT_TRUE(stored.valid());
    EXPECT_EQ(100u, stored.imageWidth());
    EXPECT_EQ(150u, stored.imageHeight());
    EXPECT_EQ(88.0f, stored[2].x);
    auto back = bridge->detectionResult();
    EXPECT_TRUE(back->valid());
    EXPECT_EQ(corners.size(), back->points().size());
    EXPECT_EQ(139.0, back->points()[3].y);

    bridge->setBrightnessLevel(-7);  // no range test
    bridge->setContrastLevel(4);
    EXPECT_EQ(-7, bridge->brightnessLevel());
    EXPECT_EQ(4, bridge->contrastLevel());

    bridge->setPageFormatWidth(210, 297);
    EXPECT_EQ(210.0f / 297.0f, core->parameter().targetAspectRatio);
    EXPECT_EQ(1, core->targetPageFormat().adjustmentMode());
    // A receipt has no fixed shape: with the flag set the aspect becomes 0, replacing the A4 value
    // of the call before.
    bridge->setPageFormatWidth(80, 0, true);
    EXPECT_TRUE(core->targetPageFormat().receipt());
    EXPECT_EQ(0.0f, core->parameter().targetAspectRatio);
    bridge->setPageFormatWidth(0, 0);
    EXPECT_FALSE(core->targetPageFormat().valid());
    bridge->setPageFormatThreshold(10.0f);
    EXPECT_EQ(10.0f, core->parameter().matchThreshold);
    bridge->setComputeLowResPreview(true);
    EXPECT_TRUE(bridge->computeLowResPreview());
    EXPECT_TRUE(core->computeLowResPreview());
}

TEST_F(ImageProcessorBridgeTest, PicturesReachTheDelegateOnTheMainQueueOnly) {
    delegate_->respondToStart();
    // 298 x 421 prints at A4's size already (see PageFormat::pixelsToFit).
    auto bridge = bridgeFor(uniformPicture(298, 421));
    bridge->setPageFormatWidth(210, 297);
    bridge->setColorMode(2);
    bridge->computePreview();
    // The worker has finished and the computing flag is cleared, yet the calls still sit in main_:
    // isComputing() turning false does not mean that the picture has been delivered.
    settle();
    EXPECT_TRUE(delegate_->calls.empty()) << "nothing before the main queue runs";
    EXPECT_FALSE(bridge->isComputing());
    ASSERT_TRUE(runUntilCalls(2));
    bridge->computeResult();
    ASSERT_TRUE(runUntilCalls(4));
    EXPECT_EQ((std::vector<std::string>{"started", "preview", "started", "result"}),
              delegate_->calls);
    EXPECT_TRUE(delegate_->allOnMain);
    auto const& preview = delegate_->images[1];
    auto const& result = delegate_->images[3];
    // Copies of a cv::Mat share their buffer, so equal data pointers mean that the pixels were
    // neither computed again nor copied.
    EXPECT_EQ(preview.pixels().data, result.pixels().data) << "the preview is the result";
    EXPECT_EQ(36, result.metaData().horizontalDpi);  // trunc(298 x 25.4 / 210)
    EXPECT_EQ(2, result.metaData().colorspace);
}

TEST_F(ImageProcessorBridgeTest, WithoutTheOptionalMethodOnlyPicturesArrive) {
    auto bridge = bridgeFor(uniformPicture(30, 20));
    bridge->computeResult();
    ASSERT_TRUE(runUntilCalls(1));
    // One call has arrived; settle lets the worker finish and drain runs whatever it posted late,
    // so a stray start or preview would be in the list by now.
    settle();
    main_.drain();
    EXPECT_EQ((std::vector<std::string>{"result"}), delegate_->calls);
}

TEST_F(ImageProcessorBridgeTest, NothingArrivesOnceTheBridgeOrItsDelegateIsGone) {
    for (bool dropBridge : {true, false}) {
        SCOPED_TRACE(dropBridge ? "bridge released" : "delegate released");
        // Not the fixture's delegate_, whose shared pointer would keep the delegate alive in the
        // pass that releases it.
        auto delegate = std::make_shared<RecordingDelegate>(main_);
        delegate->respondToStart();
        auto bridge = KVImageProcessor::initWithImage(uniformPicture(40, 30), core_.get());
        bridge->setDelegate(delegate);
        // Weak, so that the test itself does not keep the processor alive for the expiry check
        // further down.
        std::weak_ptr<Kelvane::Mobile::App::ImageProcessor> processor = bridge->imageProcessor();
        Gate gate;
        // Holds the worker, and awaitWaiter confirms that it has reached the gate, so both
        // requests below are still waiting when the bridge or the delegate goes. The task refers
        // to the local gate, so it must have passed it before the loop body ends.
        core_->taskQueue()->enqueue([&] { gate.wait(); }, Priority0);
        ASSERT_TRUE(gate.awaitWaiter());
        bridge->computePreview();  // queued behind the gate
        bridge->computeResult();
        std::weak_ptr<RecordingDelegate> watched = delegate;
        if (dropBridge)
            bridge.reset();
        else
            delegate.reset();
        gate.open();
        // The order matters: settle lets the runs post whatever they would, and drain then runs
        // it. Drained first, the main queue could be empty only because the worker had not got
        // that far.
        settle();
        main_.drain();
        if (dropBridge) {
            EXPECT_TRUE(processor.expired()) << "the tasks let the processor go";
        }
        // With the bridge released, the delegate is still alive and must have heard nothing. With
        // the delegate released, lock() gives null unless something else holds it, and then there
        // is no list to look at.
        if (auto alive = watched.lock()) {
            EXPECT_TRUE(alive->calls.empty());
        }
        EXPECT_EQ(0u, main_.pending());
    }
}

// --- A4, black and white, on real and synthetic pictures -------------------

struct Page {
    std::string name;
    PlatformImage picture;
    std::vector<CGPoint> corners;
};

std::vector<CGPoint> pointsOf(paperon::scene::Corners const& corners) {
    std::vector<CGPoint> points;
    for (auto const& c : corners) points.push_back({c.x, c.y});
    return points;
}

// Corners of a receipt photo from the test data's corners.csv.
std::vector<CGPoint> receiptCorners(std::string const& file) {
    std::ifstream csv(paperon::test::testdata("receipt-photos/corners.csv"));
    std::string line;
    while (std::getline(csv, line)) {
        // rfind with position 0 tests for a prefix, and the added comma makes the whole first
        // field match, so a longer name that merely begins with file is passed over.
        if (line.rfind(file + ",", 0) != 0) continue;
        std::stringstream fields(line.substr(file.size() + 1));
        std::vector<CGPoint> points(4);
        char comma;
        for (auto& p : points) fields >> p.x >> comma >> p.y >> comma;
        return points;
    }
    // ADD_FAILURE marks the test as failed but goes on, and the empty list then makes filePage use
    // the corners of the whole picture.
    ADD_FAILURE() << "no corners for " << file;
    return {};
}

Page scenePage() {
    paperon::scene::SceneOptions options;
    options.width = 960;
    options.height = 1280;
    options.seed = 21;
    options.background = paperon::scene::Background::Clutter;
    auto scene = paperon::scene::renderScene(options);
    cv::Mat rgb;
    // The picture is tagged RGB below; left in OpenCV's BGR order it would have red and blue
    // swapped.
    cv::cvtColor(scene.image, rgb, cv::COLOR_BGR2RGB);
    return {"scene", PlatformImage(rgb, ColorModel::RGB), pointsOf(scene.corners)};
}

// Without corners, those of the whole picture, as the camera screen hands over
// a still (an invalid detection would leave the page unstraightened and so
// unfitted).
Page filePage(std::string const& relative, std::vector<CGPoint> corners = {}) {
    auto picture = PlatformImage::readFile(paperon::test::testdata(relative).string());
    EXPECT_FALSE(picture.empty()) << relative;
    if (corners.empty()) {
        double w = picture.width(), h = picture.height();
        corners = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    }
    return {relative, picture, std::move(corners)};
}

std::vector<Page> realAndSyntheticPages() {
    return {
        scenePage(),
        filePage("receipt-photos/contrast_high_03.jpeg", receiptCorners("contrast_high_03.jpeg")),
        filePage("receipt-photos/contrast_high_00.jpeg", receiptCorners("contrast_high_00.jpeg")),
        filePage("scans/dev05_receipt_mediamarkt_14052020.jpg", {}),
        filePage("scans/dev07_huckfinn_c02-22.jpg", {})};
}

TEST_F(ImageProcessorBridgeTest, A4BlackAndWhitePagesCarryTheFittedDpi) {
    for (auto const& page : realAndSyntheticPages()) {
        SCOPED_TRACE(page.name);
        // All pages share delegate_; with the last page's call left in, runUntilCalls(1) would
        // return at once and the checks would look at the wrong picture.
        delegate_->calls.clear();
        delegate_->images.clear();
        auto bridge = bridgeFor(page.picture);
        bridge->setDetectionResult(KVDetectionResult::initWithPoints(
            page.corners, page.picture.width(), page.picture.height()));
        bridge->setPageFormatWidth(210, 297);
        bridge->setPageFormatThreshold(10.0f);  // as the camera screen hands it over
        bridge->setColorMode(3);
        bridge->computeResult();
        ASSERT_TRUE(runUntilCalls(1));
        PlatformImage const& result = delegate_->images.back();
        cv::Mat const& pixels = result.pixels();
        ASSERT_EQ(CV_8UC1, pixels.type());
        EXPECT_EQ(ColorModel::Monochrome, result.colorModel());
        int black = cv::countNonZero(pixels == 0);
        EXPECT_EQ(pixels.total(), size_t(black + cv::countNonZero(pixels == 255)))
            << "only black and white";
        // Paper with print on it: mostly white, some black.
        EXPECT_GT(black, static_cast<int>(pixels.total() / 200));
        EXPECT_LT(black, static_cast<int>(pixels.total() / 2));
        double aspect = double(pixels.cols) / pixels.rows;
        EXPECT_NEAR(210.0 / 297.0, aspect, 0.01);
        // Worked back from the width delivered, not from that of the input, and cut to a whole
        // number rather than rounded: a width of 298 would give 36.04 and so 36.
        int dpi = static_cast<int>(pixels.cols * 25.4 / 210);
        EXPECT_EQ(dpi, result.metaData().horizontalDpi);
        EXPECT_EQ(dpi, result.metaData().verticalDpi);
        // The metadata numbers colour spaces in its own way: black and white is mode 3 on the
        // bridge but 1 here, while grey is 2 in both.
        EXPECT_EQ(1, result.metaData().colorspace);
    }
}

TEST_F(ImageProcessorBridgeTest, AReceiptKeepsItsShapeAndIsFittedByItsWidth) {
    auto page =
        filePage("receipt-photos/contrast_high_00.jpeg", receiptCorners("contrast_high_00.jpeg"));
    auto bridge = bridgeFor(page.picture);
    bridge->setDetectionResult(KVDetectionResult::initWithPoints(page.corners, page.picture.width(),
                                                                 page.picture.height()));
    bridge->setPageFormatWidth(80, 0, true);
    bridge->setPageFormatThreshold(10.0f);
    bridge->setColorMode(2);
    bridge->computeResult();
    ASSERT_TRUE(runUntilCalls(1));
    PlatformImage const& result = delegate_->images.back();
    // The measured shape: longest top/bottom side over longest left/right side.
    auto side = [&](int a, int b) {
        return std::hypot(page.corners[a].x - page.corners[b].x,
                          page.corners[a].y - page.corners[b].y);
    };
    // The corners run round the page from the top left, so 0-1 and 2-3 are top and bottom, 1-2 and
    // 3-0 the right and left sides. Opposite sides differ in a photograph taken at an angle, so
    // the longer of each pair counts.
    double measured = std::max(side(0, 1), side(2, 3)) / std::max(side(1, 2), side(3, 0));
    EXPECT_NEAR(measured, double(result.width()) / result.height(), 0.02);
    int dpi = static_cast<int>(result.width() * 25.4 / 80);
    EXPECT_EQ(dpi, result.metaData().horizontalDpi);
    EXPECT_EQ(2, result.metaData().colorspace);
}

}  // namespace
