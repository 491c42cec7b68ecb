// Frame-rate measurement and adaptation on a manual clock, the auto trigger's
// acceptance and counting, and the outline smoothing's keep and update rules.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "app/AutoTrigger.h"
#include "app/CameraUIService.h"
#include "app/PerformanceHints.h"
#include "platform/Clock.h"

namespace {

using Kelvane::Mobile::App::AutoTrigger;
using Kelvane::Mobile::App::CameraUIService;
using Kelvane::Mobile::App::FPSCounter;
using Kelvane::Mobile::App::PerformanceHints;
using Kelvane::Mobile::Imaging::DetectionResult;
using paperon::platform::ManualClock;
using Points = std::vector<Kelvane::Mobile::Imaging::Vec2_T<float>>;

// A quadrilateral in a 400 x 300 detection image, shifted by (dx, dy).
Points quad(float dx = 0, float dy = 0) {
    return {{100 + dx, 50 + dy}, {300 + dx, 50 + dy}, {300 + dx, 250 + dy}, {100 + dx, 250 + dy}};
}

DetectionResult result(Points points, bool large = true) {
    DetectionResult r(std::move(points));
    r.setImageWidth(400);
    r.setImageHeight(300);
    r.setLargeEnough(large);
    return r;
}

DetectionResult invalid() { return result({}); }

// Points as comparable pairs (the point type has no equality of its own).
std::vector<std::pair<float, float>> xy(Points const& points) {
    std::vector<std::pair<float, float>> out;
    for (auto const& p : points) out.emplace_back(p.x, p.y);
    return out;
}

TEST(FPSCounter, AveragesWholeMillisecondsWithIntegerDivision) {
    ManualClock clock;
    FPSCounter counter(clock);
    EXPECT_EQ(0.0f, counter.fps());  // no tick yet
    for (int interval : {33, 34, 33}) {
        clock.advance(interval);
        counter.tick();
    }
    EXPECT_EQ(1000.0f / 33.0f, counter.fps());  // 100 / 3 = 33
    counter.restart();
    EXPECT_EQ(0.0f, counter.fps());
}

TEST(FPSCounter, NoRateWhenTicksComeWithinAMillisecond) {
    ManualClock clock;
    FPSCounter counter(clock);
    for (int i = 0; i < 8; ++i) counter.tick();
    EXPECT_EQ(0.0f, counter.fps());
    clock.advance(7);  // 7 ms over 9 ticks still averages 0 ms
    counter.tick();
    EXPECT_EQ(0.0f, counter.fps());
}

TEST(PerformanceHints, EightTicksAdaptToTheMeasuredRate) {
    struct Row {
        int intervalMs, required, triggerLost, moved;
    } rows[] = {
        {16, 20, 6, 1}, {33, 9, 3, 1},  {40, 8, 2, 1},  {66, 4, 1, 1},
        {67, 4, 1, 0},  {100, 3, 1, 0}, {200, 3, 1, 0},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.intervalMs);
        ManualClock clock;
        PerformanceHints hints(clock);
        for (int i = 0; i < 7; ++i) {
            clock.advance(row.intervalMs);
            hints.tick();
        }
        EXPECT_EQ(9, hints.autoTriggerProperties().requiredStableFrames);  // not yet
        clock.advance(row.intervalMs);
        hints.tick();
        auto trigger = hints.autoTriggerProperties();
        auto visual = hints.visualizationProperties();
        EXPECT_EQ(row.required, trigger.requiredStableFrames);
        EXPECT_EQ(row.triggerLost, trigger.lostFrameTolerance);
        EXPECT_EQ(0.015f, trigger.distanceFactor);
        EXPECT_EQ(row.moved, visual.movedFrameTolerance);
        EXPECT_EQ(1, visual.lostFrameTolerance);
        EXPECT_EQ(0.01f, visual.distanceFactor);
    }
}

TEST(PerformanceHints, InstantFramesLeaveThePropertiesAndRestartTheMeasurement) {
    ManualClock clock;
    PerformanceHints hints(clock);
    for (int i = 0; i < 8; ++i) {
        clock.advance(100);
        hints.tick();
    }
    EXPECT_EQ(0, hints.visualizationProperties().movedFrameTolerance);
    for (int i = 0; i < 8; ++i) hints.tick();  // 0 ms apart: no rate, no change
    EXPECT_EQ(3, hints.autoTriggerProperties().requiredStableFrames);
    EXPECT_EQ(0, hints.visualizationProperties().movedFrameTolerance);
    // The measurement restarted: the next eight at 33 ms adapt on their own.
    for (int i = 0; i < 8; ++i) {
        clock.advance(33);
        hints.tick();
    }
    EXPECT_EQ(9, hints.autoTriggerProperties().requiredStableFrames);
    hints.setDefaultValues();
    EXPECT_EQ(1, hints.visualizationProperties().movedFrameTolerance);
}

TEST(AutoTrigger, NinthAcceptedFrameReachesTheDefaultCount) {
    AutoTrigger trigger;
    PerformanceHints::AutoTriggerProperties props;
    for (int i = 1; i <= 9; ++i) {
        // Drift within the limit (0.015 x 400 = 6 px) of the first frame.
        auto [reached, stable, required] =
            trigger.processResult(props, result(quad((i + 1) % 2 * 5.f)));
        EXPECT_EQ(i == 9, reached) << i;
        EXPECT_EQ(i, stable);
        EXPECT_EQ(9, required);
    }
    EXPECT_EQ(xy(quad()), xy(trigger.referenceCorners()));  // the first accepted frame's
}

TEST(AutoTrigger, RejectsInTheAcceptanceOrder) {
    PerformanceHints::AutoTriggerProperties props;
    auto glare = result(quad());
    glare.setHasGlare(true);
    auto dark = result(quad());
    dark.setIsDark(true);
    DetectionResult rows[] = {invalid(), result(quad(), false), result(quad(7, 0)), glare, dark};
    for (auto const& rejected : rows) {
        AutoTrigger trigger;
        trigger.processResult(props, result(quad()));
        auto [reached, stable, required] = trigger.processResult(props, rejected);
        EXPECT_FALSE(reached);
        EXPECT_EQ(1, stable);
        EXPECT_EQ(1, trigger.lostFrames());
    }
}

TEST(AutoTrigger, LimitDistanceIsInclusiveAndMeasuredFromTheReference) {
    PerformanceHints::AutoTriggerProperties props;
    props.distanceFactor = 0.25f;  // 100 px in a 400 px wide image, exact in float
    AutoTrigger trigger;
    trigger.processResult(props, result(quad()));
    EXPECT_TRUE(trigger.distanceBelowThreshold(result(quad(60, 80))));  // exactly 100
    EXPECT_FALSE(trigger.distanceBelowThreshold(result(quad(60, 80.5f))));
    // Creeping by 60 px per frame stays near each previous frame but not the first.
    EXPECT_EQ(2, std::get<1>(trigger.processResult(props, result(quad(60, 0)))));
    EXPECT_EQ(2, std::get<1>(trigger.processResult(props, result(quad(120, 0)))));
    EXPECT_EQ(1, trigger.lostFrames());
}

TEST(AutoTrigger, LostFramesAddUpAcrossAcceptedOnes) {
    PerformanceHints::AutoTriggerProperties props;  // tolerance 3
    AutoTrigger trigger;
    trigger.processResult(props, result(quad()));
    trigger.processResult(props, invalid());
    trigger.processResult(props, result(quad()));
    trigger.processResult(props, invalid());
    trigger.processResult(props, result(quad()));
    EXPECT_EQ(3, trigger.stableFrames());
    trigger.processResult(props, invalid());  // the third in total clears the progress
    EXPECT_EQ(0, trigger.stableFrames());
    EXPECT_EQ(0, trigger.lostFrames());
    EXPECT_TRUE(trigger.referenceCorners().empty());
    // A new reference comes from the next accepted frame, wherever it is.
    trigger.processResult(props, result(quad(50, 50)));
    EXPECT_EQ(xy(quad(50, 50)), xy(trigger.referenceCorners()));
}

TEST(CameraUIService, InvalidFramesKeepThenRemoveTheOutline) {
    CameraUIService ui;
    PerformanceHints::VisualizationProperties props;
    EXPECT_EQ(std::make_pair(true, true), ui.shouldUpdateGUI(props, result(quad())));
    EXPECT_EQ(xy(quad()), xy(ui.displayedCorners()));
    // First invalid frame: kept, and not replaced (the history does not match nothing).
    EXPECT_EQ(std::make_pair(true, false), ui.shouldUpdateGUI(props, invalid()));
    EXPECT_EQ(xy(quad()), xy(ui.displayedCorners()));
    // Second: removed, and the cleared outline takes the empty result.
    EXPECT_EQ(std::make_pair(false, true), ui.shouldUpdateGUI(props, invalid()));
    EXPECT_TRUE(ui.displayedCorners().empty());
    // Nothing displayed: any result updates.
    EXPECT_TRUE(ui.shouldUpdateGUI(props, invalid()).second);
}

TEST(CameraUIService, OnlyThreeMovedCornersCountAsAMove) {
    PerformanceHints::VisualizationProperties props;  // threshold 0.01 x 400 = 4 px
    props.movedFrameTolerance = 0;                    // a move replaces at once
    CameraUIService ui;
    ui.shouldUpdateGUI(props, result(quad()));
    Points twoMoved = quad();
    twoMoved[0].x += 20;
    twoMoved[1].x += 20;
    EXPECT_FALSE(ui.shouldUpdateGUI(props, result(twoMoved)).second);
    EXPECT_EQ(xy(quad()), xy(ui.displayedCorners()));
    Points threeMoved = twoMoved;
    threeMoved[2].x += 20;
    EXPECT_TRUE(ui.shouldUpdateGUI(props, result(threeMoved)).second);
    EXPECT_EQ(xy(threeMoved), xy(ui.displayedCorners()));
}

TEST(CameraUIService, AMoveNeedsTwoFramesAtTheDefaultTolerance) {
    PerformanceHints::VisualizationProperties props;  // moved tolerance 1
    CameraUIService ui;
    ui.shouldUpdateGUI(props, result(quad()));
    EXPECT_FALSE(ui.shouldUpdateGUI(props, result(quad(30, 0))).second);
    EXPECT_TRUE(ui.shouldUpdateGUI(props, result(quad(31, 0))).second);
    EXPECT_EQ(xy(quad(31, 0)), xy(ui.displayedCorners()));
}

TEST(CameraUIService, SteadyFramesFollowTheHistoryJitterDoesNot) {
    PerformanceHints::VisualizationProperties props;
    CameraUIService ui;
    ui.shouldUpdateGUI(props, result(quad()));
    ui.shouldUpdateGUI(props, result(quad()));
    ui.shouldUpdateGUI(props, result(quad()));
    // Within the history: sum over three entries of 4 x 1^2 = 12 < 48.
    EXPECT_TRUE(ui.shouldUpdateGUI(props, result(quad(1, 0))).second);
    EXPECT_EQ(xy(quad(1, 0)), xy(ui.displayedCorners()));
    // 2 px on every corner: 2 entries x 16 + 1 entry x 4 = 36 < 48, still follows.
    EXPECT_TRUE(ui.shouldUpdateGUI(props, result(quad(2, 0))).second);
    // 3.5 px jitter, below the move threshold, but far from the history.
    EXPECT_FALSE(ui.shouldUpdateGUI(props, result(quad(-1.5f, 0))).second);
    EXPECT_EQ(xy(quad(2, 0)), xy(ui.displayedCorners()));
}

TEST(CameraUIService, HistoryHelpers) {
    CameraUIService ui;
    EXPECT_TRUE(ui.matchesHistory(quad(100, 100)));  // empty history
    EXPECT_EQ(std::numeric_limits<float>::max(), CameraUIService::totalDistance2({}, quad()));
    EXPECT_EQ(std::numeric_limits<float>::max(), CameraUIService::totalDistance2(quad(), {}));
    EXPECT_EQ(4 * 25.0f, CameraUIService::totalDistance2(quad(), quad(3, 4)));
}

}  // namespace
