/*
 * Measures the frame rate and derives from it how patient the display and the auto trigger should
 * be. Each tick feeds the counter, and after every eighth one the tolerances are recomputed and a
 * new measuring window begins. Readers get plain copies of the atomic settings.
 */
#include "app/PerformanceHints.h"

#include <algorithm>

namespace Kelvane::Mobile::App {

namespace {
constexpr int kFramesPerAdaptation = 8;
}

FPSCounter::FPSCounter(paperon::platform::Clock& clock)
    : clock_(&clock), startTime_(clock.nowMs()), lastTick_(startTime_) {}

void FPSCounter::tick() {
    int64_t now = clock_->nowMs();
    intervalSum_ += now - lastTick_;
    lastTick_ = now;
    ++tickCount_;
}

void FPSCounter::restart() {
    startTime_ = lastTick_ = clock_->nowMs();
    intervalSum_ = 0;
    tickCount_ = 0;
}

float FPSCounter::fps() const {
    if (tickCount_ <= 0) return 0.0f;
    // Whole milliseconds: 8 ticks over 520 ms average 65, which gives about 15.4 frames per
    // second. An average below one millisecond counts as no measurement.
    int64_t average = intervalSum_ / tickCount_;
    if (average <= 0) return 0.0f;
    return 1000.0f / static_cast<float>(average);
}

PerformanceHints::PerformanceHints(paperon::platform::Clock& clock) : counter_(clock) {
    setDefaultValues();
}

void PerformanceHints::setDefaultValues() {
    VisualizationProperties v;
    // Copied field by field, since a struct of atomics cannot be assigned as a whole.
    visualization_.lostFrameTolerance = v.lostFrameTolerance;
    visualization_.movedFrameTolerance = v.movedFrameTolerance;
    visualization_.distanceFactor = v.distanceFactor;
    AutoTriggerProperties a;
    autoTrigger_.distanceFactor = a.distanceFactor;
    autoTrigger_.requiredStableFrames = a.requiredStableFrames;
    autoTrigger_.lostFrameTolerance = a.lostFrameTolerance;
}

void PerformanceHints::update(float fps) {
    visualization_.lostFrameTolerance = 1;
    visualization_.distanceFactor = 0.01f;
    visualization_.movedFrameTolerance = fps > 15.0f ? 1 : 0;
    autoTrigger_.distanceFactor = 0.015f;
    // About a third of a second of frames, but at least 3. At 30 fps 9.9 is cut to 9, with 3 lost
    // frames tolerated; at 10 fps it is 3 and 1.
    double stable = std::max(3.0, static_cast<double>(fps) * 0.33);
    int required = static_cast<int>(stable);
    autoTrigger_.requiredStableFrames = required;
    autoTrigger_.lostFrameTolerance = required / 3;
}

void PerformanceHints::tick() {
    ++frameCount_;
    counter_.tick();
    if (frameCount_ < kFramesPerAdaptation) return;
    float fps = counter_.fps();
    // Without a usable rate the previous settings stay.
    if (fps > 0.0f) update(fps);
    frameCount_ = 0;
    counter_.restart();
}

void PerformanceHints::restart() {
    // Drops a partly filled window, so a pause is not measured as one long frame. The settings
    // already derived are kept.
    frameCount_ = 0;
    counter_.restart();
}

PerformanceHints::VisualizationProperties PerformanceHints::visualizationProperties() const {
    return {visualization_.lostFrameTolerance.load(), visualization_.movedFrameTolerance.load(),
            visualization_.distanceFactor.load()};
}

PerformanceHints::AutoTriggerProperties PerformanceHints::autoTriggerProperties() const {
    return {autoTrigger_.distanceFactor.load(), autoTrigger_.requiredStableFrames.load(),
            autoTrigger_.lostFrameTolerance.load()};
}

}  // namespace Kelvane::Mobile::App
