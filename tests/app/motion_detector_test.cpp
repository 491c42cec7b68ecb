// The motion detector: the summed user acceleration against the threshold,
// notices on change only, the orientation tables, and a script played on the
// main queue.
#include <gtest/gtest.h>

#include <vector>

#include "app/KVMotionDetector.h"
#include "platform/Clock.h"
#include "platform/MainQueue.h"

namespace {

using Kelvane::Mobile::App::KVMotionDetector;
using Kelvane::Mobile::App::KVMotionDetectorDelegate;
using paperon::platform::Acceleration;
using paperon::platform::DeviceMotion;
using paperon::platform::MotionScript;

// Test harness: a hand-moved clock drives a main queue, and the detector owns a motion manager
// that plays the script on that queue. The delegate's callback writes what it sees into notices.
// It captures this, so a Rig has to stay where it was built; the tests use it as a local.
struct Rig {
    explicit Rig(MotionScript script = {})
        : main(clock),
          detector(KVMotionDetector::init(
              std::make_unique<paperon::platform::MotionManager>(std::move(script), main))) {
        delegate->detectedMovementChange = [this](KVMotionDetector& d) {
            notices.push_back(d.isMoving());
        };
        detector->setDelegate(delegate);
    }
    // Members are built in this order whatever the initialiser list says: the queue needs the
    // clock, and the motion manager inside the detector needs the queue. Destruction runs
    // backwards, so the detector goes while both still exist.
    paperon::platform::ManualClock clock;
    paperon::platform::MainQueue main;
    std::shared_ptr<KVMotionDetector> detector;
    std::shared_ptr<KVMotionDetectorDelegate> delegate =
        std::make_shared<KVMotionDetectorDelegate>();
    std::vector<bool> notices;
};

TEST(KVMotionDetector, StartsStillWithItsDefaults) {
    Rig rig;
    EXPECT_FALSE(rig.detector->isMoving());
    EXPECT_FLOAT_EQ(0.1f, rig.detector->threshold());
    EXPECT_DOUBLE_EQ(0.05, rig.detector->motionManager().deviceMotionUpdateInterval());
    EXPECT_TRUE(rig.detector->motionManager().isDeviceMotionActive());
    EXPECT_EQ(0, rig.detector->orientation());  // no accelerometer sample yet
}

TEST(KVMotionDetector, NoticesChangesOnlyWithTheThresholdCountingAsMoving) {
    // Threshold 0.25 and sums that are exact in binary: equal counts as moving.
    struct Step {
        Acceleration user;
        bool moving;
    };
    // The magnitudes of the three axes are added: 0.125 and -0.125 give 0.25 and count as moving,
    // where a signed sum would give 0 and a vector length about 0.18.
    const Step steps[] = {
        {{0.0, 0.0, 0.0}, false},    {{0.125, 0.0, 0.0}, false}, {{0.125, -0.125, 0.0}, true},
        {{0.5, 0.5, 0.5}, true},     {{-0.25, 0.0, 0.0}, true},  {{0.0625, 0.0, 0.0}, false},
        {{0.0, 0.0, 0.1875}, false}, {{0.0, 0.0, -0.3}, true},
    };
    Rig rig;
    rig.detector->setThreshold(0.25f);
    std::vector<bool> expected;
    bool last = false;
    for (auto const& step : steps) {
        rig.detector->newMotionData(DeviceMotion{step.user});
        EXPECT_EQ(step.moving, rig.detector->isMoving());
        // A detector starts still, so the two opening still steps add nothing. Over the whole
        // table the expected notices are true, false, true.
        if (step.moving != last) expected.push_back(step.moving);
        last = step.moving;
    }
    EXPECT_EQ(expected, rig.notices);
    // The last step left the detector moving, so the false below is a real change of state.
    rig.detector->newMotionData(std::nullopt);  // no sample: no acceleration
    EXPECT_FALSE(rig.detector->isMoving());
}

TEST(KVMotionDetector, OrientationTables) {
    struct Case {
        Acceleration a;
        int device;
        int interface;
    };
    // Equal x and y go to x (1, 1 gives 3), while 1.01 on y tips it to 2. The device's 3 and 4 are
    // swapped for the interface, and the face codes 5 and 6 become 0 there.
    const Case cases[] = {
        {{0, -1, 0}, 1, 1},        {{0, 1, 0}, 2, 2},     {{1, 0, 0}, 3, 4},
        {{-1, 0, 0}, 4, 3},        {{0, 0, -0.9}, 5, 0},  {{0, 0, 0.9}, 6, 0},
        {{1, 1, 0}, 3, 4},         {{1, 1.01, 0}, 2, 2},  {{-1, 1, 0}, 4, 3},
        {{-1, 0.99, 0}, 4, 3},     {{-1, 1.01, 0}, 2, 2}, {{0, -1, -0.7}, 1, 1},
        {{0.3, -0.2, 0.71}, 6, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a.x << ", " << c.a.y << ", " << c.a.z);
        EXPECT_EQ(c.device, KVMotionDetector::accelerationToDeviceOrientation(c.a));
        EXPECT_EQ(c.interface, KVMotionDetector::accelerationToInterfaceOrientation(c.a));
    }
}

TEST(KVMotionDetector, ScriptPlaysOnTheMainQueueAtItsTimes) {
    auto script = MotionScript::parse(
        "# t ux uy uz ax ay az\n"
        "0.1, 0.2, 0, 0, 1, 0, 0\n"
        "0.2  0.01 0 0   -1 0 0\n",
        nullptr);
    ASSERT_TRUE(script);
    Rig rig(*script);
    rig.detector->setThreshold(0.15f);
    // Script times are seconds, so 0.1 falls due at 100 ms; at 99 ms the drain must deliver
    // nothing.
    rig.clock.advance(99);
    rig.main.drain();
    EXPECT_TRUE(rig.notices.empty());
    rig.clock.advance(1);
    rig.main.drain();
    EXPECT_EQ(std::vector<bool>({true}), rig.notices);
    // The +x sample is device orientation 3 but interface orientation 4, so orientation() follows
    // the interface table.
    EXPECT_EQ(4, rig.detector->orientation());  // gravity along +x
    rig.clock.advance(100);
    rig.main.drain();
    EXPECT_EQ(std::vector<bool>({true, false}), rig.notices);
    EXPECT_EQ(3, rig.detector->orientation());
}

TEST(KVMotionDetector, ReleasedDetectorStopsItsUpdates) {
    // The user sum of 3 is far above the default threshold, so a detector still alive would have
    // sent a notice.
    auto script = MotionScript::parse("0.1 1 1 1 0 0 -1\n", nullptr);
    ASSERT_TRUE(script);
    Rig rig(*script);
    std::weak_ptr<KVMotionDetector> weak = rig.detector;
    rig.detector.reset();
    // Dropping the rig's reference must destroy the detector at once, which shows that its update
    // handler does not keep it alive.
    EXPECT_TRUE(weak.expired());
    rig.clock.advance(200);
    EXPECT_EQ(1u, rig.main.drain());  // the queued sample runs and finds nobody
    EXPECT_TRUE(rig.notices.empty());
}

TEST(MotionScript, ParsesLinesAndRefusesMalformedOnes) {
    struct Case {
        const char* text;
        bool ok;
        size_t samples;
    };
    const Case cases[] = {
        {"", true, 0},
        {"# only a comment\n\n", true, 0},
        {"0 0 0 0 0 -1 0\r\n0.5,1,2,3,4,5,6\n", true, 2},
        {"0 0 0 0 0 -1\n", false, 0},                        // six fields
        {"0 0 0 0 0 -1 0 7\n", false, 0},                    // eight
        {"0.5 0 0 0 0 -1 0\n0.4 0 0 0 0 -1 0\n", false, 0},  // time goes back
        {"-1 0 0 0 0 -1 0\n", false, 0},
        {"0 nan 0 0 0 -1 0\n", false, 0},
        {"0 1e999 0 0 0 -1 0\n", false, 0},
        {"0 x 0 0 0 -1 0\n", false, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        auto script = MotionScript::parse(c.text, &error);
        EXPECT_EQ(c.ok, script.has_value());
        if (script) {
            EXPECT_EQ(c.samples, script->samples.size());
        } else {
            EXPECT_NE(std::string::npos, error.find("motion line"));
        }
    }
    // Seven different values pin each column to its field: 0.5 s becomes 500 ms, the third user
    // value is z, and the fourth number starts the acceleration. Passing no error string is
    // allowed.
    auto script = MotionScript::parse("0.5,1,2,3,4,5,6\n", nullptr);
    ASSERT_TRUE(script);
    EXPECT_EQ(500, script->samples[0].timeMs);
    EXPECT_EQ(3.0, script->samples[0].userAcceleration.z);
    EXPECT_EQ(4.0, script->samples[0].acceleration.x);
}

}  // namespace
