// The stand-in camera: the serial queue, frame sources (folder order, video,
// the sensor's turn, brightness tables), the frame output dropping late
// frames, stills as JPEG bytes and the focus simulator.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <thread>
#include <vector>

#include "platform/CameraDevice.h"
#include "test_support.h"

namespace {

using namespace paperon::platform;

// A scene whose every pixel says where it is: B = x, G = y, R = 7.
cv::Mat coordinateScene(int w, int h) {
    // Coordinates are stored in single bytes, so a scene may be at most 256 pixels each way before
    // positions repeat. OpenCV takes rows first, hence (h, w) here and (y, x) below.
    cv::Mat scene(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) scene.at<cv::Vec3b>(y, x) = cv::Vec3b(x, y, 7);
    return scene;
}

// Blocks work on a queue until opened.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    // Never goes back to false, so once the gate is released every later wait passes straight
    // through.
    bool open = false;
    void wait() {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers a release that came before the wait as well as spurious wake-ups; a
        // bare wait could block for good.
        cv.wait(lock, [&] { return open; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cv.notify_all();
    }
};

TEST(SerialQueue, RunsInOrderOnItsOwnThreadAndSyncWaits) {
    SerialQueue queue("cameraQueue");
    EXPECT_EQ("cameraQueue", queue.label());
    // Needs no lock: the queue's thread alone writes to it, and the test reads it only after the
    // sync below has returned.
    std::vector<int> order;
    std::atomic<bool> onQueue{true};
    for (int i = 0; i < 5; ++i)
        queue.async([&, i] {
            order.push_back(i);
            if (!queue.isCurrent()) onQueue = false;
        });
    queue.async([] { throw std::runtime_error("dropped"); });  // the queue carries on
    // Queued behind the five numbered jobs and the throwing one, so its 5 comes last and its
    // return means that all of them are done.
    queue.sync([&] { order.push_back(5); });
    EXPECT_EQ(std::vector<int>({0, 1, 2, 3, 4, 5}), order);
    EXPECT_TRUE(onQueue.load());
    EXPECT_FALSE(queue.isCurrent());
    // Unlike async, which drops an exception, sync hands it to the waiting caller.
    EXPECT_THROW(queue.sync([] { throw std::logic_error("to the caller"); }), std::logic_error);
    int nested = 0;
    queue.sync([&] { queue.sync([&] { nested = 1; }); });  // runs directly, no deadlock
    EXPECT_EQ(1, nested);
}

TEST(SerialQueue, DestroyedFromItsOwnWorkDropsTheRest) {
    // The queue's thread outlives the test here, so what it touches is shared.
    auto queue = std::make_shared<SerialQueue>("self");
    auto laterRan = std::make_shared<std::atomic<bool>>(false);
    auto gate = std::make_shared<Gate>();
    auto ended = std::make_shared<Gate>();
    // Taken before the move below leaves queue empty; the second async call still needs a way to
    // reach the object.
    SerialQueue* raw = queue.get();
    // The gate holds this job until the second one is queued. Without it the queue could be
    // destroyed before that call, and raw would dangle. The lambda is mutable because q.reset()
    // changes its own capture.
    raw->async([gate, ended, q = std::move(queue)]() mutable {
        gate->wait();
        q.reset();  // the last owner lets go on the queue itself
        ended->release();
    });
    raw->async([laterRan] { *laterRan = true; });
    gate->release();
    ended->wait();
    // Gives a job that was wrongly kept some time to run before the flag is read.
    for (int i = 0; i < 1000; ++i) std::this_thread::yield();
    EXPECT_FALSE(laterRan->load());
}

TEST(FrameSource, FolderInNameOrderTurnedAsTheSensorFilms) {
    paperon::test::ScopedTempDir dir;
    // Names out of creation order; one non-image file is skipped.
    const char* names[] = {"frame10.png", "frame02.png", "frame01.jpg"};
    // Paired with the names by index: frame10 is 30, frame02 is 20 and frame01 is 10, so reading
    // in name order gives 10, 20, 30.
    int shades[] = {30, 20, 10};
    for (int i = 0; i < 3; ++i)
        cv::imwrite(dir.file(names[i]), cv::Mat(40, 30, CV_8UC3, cv::Scalar::all(shades[i])));
    std::ofstream(dir.file("notes.txt")) << "not a frame";
    // Index 1 is left out on purpose: the middle frame must come without a brightness rather than
    // take over a neighbour's value.
    std::ofstream(dir.file("brightness.csv")) << "# index,value\n0,-2\n2,1.5\n";
    std::string error;
    auto source = FrameSource::fromFolder(dir.path().string(), &error);
    ASSERT_TRUE(source) << error;
    std::vector<int> seen;
    std::vector<std::optional<float>> brightness;
    SampleBuffer sample;
    while (source->nextSample(sample)) {
        // The files are portrait, 40 rows by 30 columns, and the image buffer holds them turned on
        // their side with four channels. The scene read below is still three-channel.
        ASSERT_EQ(40, sample.imageBuffer->width());  // landscape: 40 x 30
        ASSERT_EQ(30, sample.imageBuffer->height());
        ASSERT_EQ(4, sample.imageBuffer->pixels().channels());
        seen.push_back(sample.scene.at<cv::Vec3b>(0, 0)[0]);
        brightness.push_back(sample.exifBrightness);
    }
    // frame01.jpg is JPEG: its flat grey survives within a level or two.
    ASSERT_EQ(3u, seen.size());
    EXPECT_NEAR(10, seen[0], 2);
    EXPECT_EQ(20, seen[1]);
    EXPECT_EQ(30, seen[2]);
    EXPECT_EQ(std::optional<float>(-2.0f), brightness[0]);
    EXPECT_EQ(std::nullopt, brightness[1]);
    EXPECT_EQ(std::optional<float>(1.5f), brightness[2]);
}

// A file that cannot be decoded is a lost frame: the handler hears of it, the
// next file is delivered, and the brightness table stays with its files.
TEST(FrameSource, AFrameThatCannotBeDecodedIsSkipped) {
    paperon::test::ScopedTempDir dir;
    cv::imwrite(dir.file("frame0.png"), cv::Mat(40, 30, CV_8UC3, cv::Scalar::all(10)));
    std::ofstream(dir.file("frame1.png")) << "not a picture";
    cv::imwrite(dir.file("frame2.png"), cv::Mat(40, 30, CV_8UC3, cv::Scalar::all(30)));
    std::ofstream(dir.file("frame3.jpg")) << "";
    // The table counts files, not delivered frames. The 5 belongs to the undecodable frame1.png,
    // so frame2.png must get 1.5; counting deliveries would give it 5.
    std::ofstream(dir.file("brightness.csv")) << "0,-2\n1,5\n2,1.5\n";
    std::string error;
    auto source = FrameSource::fromFolder(dir.path().string(), &error);
    ASSERT_TRUE(source) << error;
    std::vector<std::pair<std::string, std::string>> skipped;
    source->setSkippedFileHandler([&](std::string const& file, std::string const& reason) {
        // The file is cut down to its name so that the comparison does not depend on the temporary
        // folder.
        skipped.emplace_back(std::filesystem::path(file).filename().string(), reason);
    });
    std::vector<int> shades;
    std::vector<std::optional<float>> brightness;
    SampleBuffer sample;
    while (source->nextSample(sample)) {
        shades.push_back(sample.scene.at<cv::Vec3b>(0, 0)[0]);
        brightness.push_back(sample.exifBrightness);
    }
    EXPECT_EQ((std::vector<int>{10, 30}), shades);
    EXPECT_EQ((std::vector<std::optional<float>>{-2.0f, 1.5f}), brightness);
    EXPECT_EQ(2u, source->framesDelivered());
    using Skip = std::pair<std::string, std::string>;
    EXPECT_EQ((std::vector<Skip>{{"frame1.png", "not a PNG, JPEG, TIFF or PNM file"},
                                 {"frame3.jpg", "no image data"}}),
              skipped);
}

TEST(FrameSource, SensorFrameIsTheSceneTurnedCounterClockwise) {
    // Both sides stay below 256, so each pixel's colour gives its position without doubt.
    cv::Mat scene = coordinateScene(60, 80);  // portrait
    cv::Mat frame = sensorFrameOf(scene);
    ASSERT_EQ(cv::Size(80, 60), frame.size());
    ASSERT_EQ(CV_8UC4, frame.type());
    // Scene pixel (x, y) lies at (y, W - 1 - x) of the frame: the scene's
    // top-right corner is the frame's top-left.
    for (int y : {0, 17, 79})
        for (int x : {0, 31, 59}) {
            // For example, scene pixel (31, 17) is looked up at row 60 - 1 - 31 = 28, column 17,
            // and must hold blue 31 and green 17. The fourth channel is added by the conversion
            // and is opaque.
            auto p = frame.at<cv::Vec4b>(60 - 1 - x, y);
            EXPECT_EQ(x, p[0]);
            EXPECT_EQ(y, p[1]);
            EXPECT_EQ(7, p[2]);
            EXPECT_EQ(255, p[3]);
        }
}

TEST(FrameSource, VideoFramesComeInOrder) {
    paperon::test::ScopedTempDir dir;
    std::string path = dir.file("scene.avi");
    {
        // The writer lives in its own block so that its destructor finishes the file before the
        // source opens it.
        cv::VideoWriter writer(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                               30, cv::Size(64, 48));
        ASSERT_TRUE(writer.isOpened());
        for (int shade : {40, 120, 200})
            writer.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(shade)));
    }
    std::string error;
    auto source = FrameSource::fromVideo(path, &error);
    ASSERT_TRUE(source) << error;
    std::vector<int> shades;
    cv::Mat scene;
    while (source->nextScene(scene)) {
        ASSERT_EQ(cv::Size(64, 48), scene.size());
        // Samples the centre of the 64 x 48 picture. Motion JPEG is lossy, so the shades are
        // compared with a tolerance of 4.
        shades.push_back(scene.at<cv::Vec3b>(24, 32)[1]);
    }
    ASSERT_EQ(3u, shades.size());
    EXPECT_NEAR(40, shades[0], 4);
    EXPECT_NEAR(120, shades[1], 4);
    EXPECT_NEAR(200, shades[2], 4);
    EXPECT_FALSE(FrameSource::fromVideo(dir.file("missing.avi"), &error));
    EXPECT_FALSE(FrameSource::fromFolder(dir.file("missing"), &error));
    // An existing folder without pictures fails as a missing one does, but the error must say what
    // was looked for.
    paperon::test::ScopedTempDir empty;
    EXPECT_FALSE(FrameSource::fromFolder(empty.path().string(), &error));
    EXPECT_NE(std::string::npos, error.find("no .jpg or .png"));
}

TEST(BrightnessSource, CsvTable) {
    struct Case {
        const char* text;
        bool ok;
    };
    // The accepted text mixes a space after the comma, a CRLF ending, a blank line and a comment.
    // Each of the others breaks one rule: the separator, a negative or non-numeric index, a
    // missing value, a value that is not finite, trailing text, or an index too large to hold.
    const Case cases[] = {
        {"0,-1.3\n1, 2\r\n\n# note\n", true},
        {"0;-1\n", false},
        {"-1,2\n", false},
        {"x,2\n", false},
        {"0,\n", false},
        {"0,nan\n", false},
        {"0,1 2\n", false},
        {"99999999999999999999999,1\n", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        auto table = BrightnessSource::parseCsv(c.text, &error);
        EXPECT_EQ(c.ok, table.has_value());
        if (!c.ok) {
            EXPECT_NE(std::string::npos, error.find("brightness line"));
        }
    }
    auto table = BrightnessSource::parseCsv("0,-1.3\n1, 2\r\n", nullptr);
    EXPECT_EQ(std::optional<float>(-1.3f), table->at(0));
    EXPECT_EQ(std::optional<float>(2.0f), table->at(1));
    // An index outside the table has no brightness, while a constant source answers the same for
    // whichever index is asked.
    EXPECT_EQ(std::nullopt, table->at(2));
    EXPECT_EQ(std::optional<float>(0.5f), BrightnessSource::constant(0.5f).at(12));
    EXPECT_EQ(std::nullopt, BrightnessSource().at(0));
}

TEST(VideoDataOutput, DropsFramesWhileOneIsWithTheDelegate) {
    auto queue = std::make_shared<SerialQueue>("cameraQueue");
    VideoDataOutput output;
    Gate gate;
    std::atomic<int> handled{0};
    SampleBuffer sample;
    sample.imageBuffer = std::make_shared<PixelBuffer>(cv::Mat(4, 4, CV_8UC4));
    // A frame that nobody can take counts as dropped, which is why the later total is 3: this one
    // and the two late ones.
    output.deliver(sample);  // no delegate yet
    EXPECT_EQ(1, output.framesDropped());
    output.setSampleBufferDelegate(
        [&](SampleBuffer const&) {
            gate.wait();
            ++handled;
        },
        queue);
    // The delegate waits at the gate, so this frame stays in progress while the next two arrive.
    output.deliver(sample);  // goes to the queue and blocks there
    output.deliver(sample);  // late: dropped
    output.deliver(sample);
    EXPECT_EQ(3, output.framesDropped());
    gate.release();
    // Opening the gate only lets the delegate go on; the next frame must wait until it has
    // finished, or it would be dropped as late too.
    queue->waitIdle();
    output.deliver(sample);  // the queue is free again
    queue->waitIdle();
    EXPECT_EQ(2, handled.load());
    EXPECT_EQ(2, output.framesDelivered());

    // Without dropping, late frames wait their turn.
    output.setAlwaysDiscardsLateVideoFrames(false);
    // All three are kept even if the first is still being handled, which takes the count from 2 to
    // 5.
    for (int i = 0; i < 3; ++i) output.deliver(sample);
    queue->waitIdle();
    EXPECT_EQ(5, handled.load());
}

TEST(StillImageOutput, JpegOfTheFilmedSceneOrTheGivenFile) {
    paperon::test::ScopedTempDir dir;
    cv::Mat scene(96, 64, CV_8UC3, cv::Scalar(30, 140, 220));
    auto device = std::make_shared<CaptureDevice>(CaptureDeviceConfig{});
    device->setFrameSource(FrameSource::fromList({scene}));
    CaptureSession session;
    session.addInput(device);
    auto still = std::make_shared<StillImageOutput>();
    session.addOutput(still);
    EXPECT_FALSE(session.canAddOutput(std::make_shared<StillImageOutput>()));  // one still output

    std::mutex mutex;
    std::vector<std::shared_ptr<std::vector<unsigned char>>> answers;
    std::vector<std::thread::id> threads;
    // Runs on another thread, as the thread check further down confirms, so both vectors are
    // filled under the mutex.
    auto handler = [&](std::shared_ptr<std::vector<unsigned char>> jpeg) {
        std::lock_guard<std::mutex> lock(mutex);
        answers.push_back(jpeg);
        threads.push_back(std::this_thread::get_id());
    };
    // The test reads answers without the lock, so it relies on the capturing flag staying set
    // until the handler is done.
    auto wait = [&] {
        while (still->isCapturingStillImage()) std::this_thread::yield();
    };
    // The handler is still called, with a null pointer, so a caller always hears back; this
    // becomes answers[0].
    still->captureStillImageAsynchronously(handler);  // not running: nothing
    wait();
    session.startRunning();
    still->captureStillImageAsynchronously(handler);  // nothing filmed yet
    wait();
    ASSERT_TRUE(session.deliverNextFrame());
    still->captureStillImageAsynchronously(handler);
    wait();
    ASSERT_EQ(3u, answers.size());
    EXPECT_EQ(nullptr, answers[0]);
    EXPECT_EQ(nullptr, answers[1]);
    ASSERT_NE(nullptr, answers[2]);
    EXPECT_NE(std::this_thread::get_id(), threads[2]);
    cv::Mat decoded = cv::imdecode(*answers[2], cv::IMREAD_COLOR);
    ASSERT_EQ(scene.size(), decoded.size());  // the upright scene, not the sensor frame
    // NORM_INF is the largest difference in any channel of any pixel, so no single value may be
    // off by 8 or more after the JPEG round trip.
    EXPECT_LT(cv::norm(decoded, scene, cv::NORM_INF), 8);
    // The two null answers do not count as stills.
    EXPECT_EQ(1, still->stillsTaken());

    // A given still file is sent as it is.
    std::string file = dir.file("still.jpg");
    // These bytes are no complete picture, so getting them back unchanged shows that the file is
    // neither decoded nor encoded again. The space after d8 also ends the hex escape.
    std::ofstream(file, std::ios::binary) << "\xff\xd8 bytes as they are";
    CaptureDeviceConfig config;
    config.stillFile = file;
    auto fileDevice = std::make_shared<CaptureDevice>(config);
    fileDevice->setFrameSource(FrameSource::fromList({scene}));
    CaptureSession other;
    other.addInput(fileDevice);
    auto fileStill = std::make_shared<StillImageOutput>();
    other.addOutput(fileStill);
    other.startRunning();
    other.deliverNextFrame();
    fileStill->captureStillImageAsynchronously(handler);
    while (fileStill->isCapturingStillImage()) std::this_thread::yield();
    ASSERT_EQ(4u, answers.size());
    ASSERT_NE(nullptr, answers[3]);
    EXPECT_EQ(std::string("\xff\xd8 bytes as they are"),
              std::string(answers[3]->begin(), answers[3]->end()));
}

TEST(CaptureSession, PacesFramesOnTheClockUntilTheyEnd) {
    ManualClock clock;
    MainQueue main(clock);
    auto device = std::make_shared<CaptureDevice>(CaptureDeviceConfig{});
    // The four entries are cv::Mat headers that share one set of pixels; only their number matters
    // here.
    device->setFrameSource(FrameSource::fromList(std::vector<cv::Mat>(4, coordinateScene(8, 8))));
    CaptureSession session;
    session.addInput(device);
    auto output = std::make_shared<VideoDataOutput>();
    auto queue = std::make_shared<SerialQueue>("cameraQueue");
    std::vector<int64_t> times;
    output->setSampleBufferDelegate([&](SampleBuffer const&) { times.push_back(clock.nowMs()); },
                                    queue);
    session.addOutput(output);
    session.startRunning();
    session.startPacing(main, 30);
    // The order matters: drain hands over a frame that is due, waitIdle lets the delegate read the
    // clock, and only then does time move. Without the wait, a frame could be stamped with a later
    // millisecond.
    for (int ms = 0; ms <= 200; ++ms) {
        main.drain();
        queue->waitIdle();
        clock.advance(1);
    }
    // Frame k is due at k x 33.3 ms, rounded.
    EXPECT_EQ(std::vector<int64_t>({33, 67, 100, 133}), times);
    // The loop runs to 200 ms, past the 167 ms where a fifth frame would fall, so the source has
    // had time to run out.
    EXPECT_TRUE(session.framesEnded());
    session.removeOutput(output);
    EXPECT_TRUE(session.outputs().empty());
}

TEST(CaptureDevice, FocusPassEndsOnTheClockAndObserversHearBothChanges) {
    ManualClock clock;
    MainQueue main(clock);
    CaptureDeviceConfig config;
    config.focusPassMs = 250;
    // The end of a focus pass arrives through this main queue, so it takes both an advance of the
    // clock and a drain for the device to settle.
    CaptureDevice device(config, &main);
    std::vector<bool> heard;
    int token =
        device.addAdjustingFocusObserver([&](bool adjusting) { heard.push_back(adjusting); });
    EXPECT_THROW(device.setFocusMode(FocusAuto), std::logic_error);  // not locked
    ASSERT_TRUE(device.lockForConfiguration());
    device.setFocusMode(FocusAuto);
    device.unlockForConfiguration();
    EXPECT_TRUE(device.isAdjustingFocus());
    // One millisecond short of the 250 ms pass: the observer has heard the start but not the end.
    clock.advance(249);
    main.drain();
    EXPECT_EQ(std::vector<bool>({true}), heard);
    clock.advance(1);
    main.drain();
    EXPECT_EQ(std::vector<bool>({true, false}), heard);
    EXPECT_FALSE(device.isAdjustingFocus());
    ASSERT_TRUE(device.lockForConfiguration());
    device.setFocusMode(FocusContinuous);  // no pass
    device.unlockForConfiguration();
    device.removeObserver(token);
    // Starts another pass with the observer gone; the count stays at the two changes heard before.
    device.beginFocusPass();
    EXPECT_EQ(2u, heard.size());
    CaptureDeviceConfig locked;
    locked.configurationLockable = false;
    EXPECT_FALSE(CaptureDevice(locked).lockForConfiguration());
}

}  // namespace
