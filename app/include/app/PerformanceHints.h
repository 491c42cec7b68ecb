// Frame-rate measurement and the tuning values of the auto trigger and the
// outline smoothing, adapted to the measured rate every eighth frame.
//
// Threads: tick() and restart() run on the frame queue; the property getters
// run on the main thread. Each property field is atomic, so a reader sees
// every field either before or after an adaptation (a set as a whole may mix
// both, which the consumers tolerate).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/Clock.h"

namespace Kelvane::Mobile::App {

// Average frame rate over the ticks since the last restart, measured in whole
// milliseconds on the given clock.
class FPSCounter {
  public:
    // REQUIRES: clock outlives the counter.
    explicit FPSCounter(paperon::platform::Clock& clock = paperon::platform::Clock::real());

    void tick();
    void restart();
    // 1000 / (interval sum / tick count), the sums divided as integers; 0
    // with no tick or an average below one millisecond (no rate can be told).
    float fps() const;

  private:
    paperon::platform::Clock* clock_;
    int64_t startTime_;
    int64_t lastTick_;
    int64_t intervalSum_ = 0;
    int64_t tickCount_ = 0;
};

class PerformanceHints {
  public:
    struct VisualizationProperties {
        int lostFrameTolerance = 1;
        int movedFrameTolerance = 1;
        float distanceFactor = 0.01f;
    };
    struct AutoTriggerProperties {
        float distanceFactor = 0.015f;
        int requiredStableFrames = 9;
        int lostFrameTolerance = 3;
    };

    explicit PerformanceHints(paperon::platform::Clock& clock = paperon::platform::Clock::real());

    void setDefaultValues();
    // Adapts both property sets to the given frame rate.
    void update(float fps);
    // One processed frame; every eighth adapts to the measured rate (when one
    // can be told) and restarts the measurement.
    void tick();
    void restart();

    VisualizationProperties visualizationProperties() const;
    AutoTriggerProperties autoTriggerProperties() const;

  private:
    struct AtomicVisualization {
        std::atomic<int> lostFrameTolerance;
        std::atomic<int> movedFrameTolerance;
        std::atomic<float> distanceFactor;
    };
    struct AtomicAutoTrigger {
        std::atomic<float> distanceFactor;
        std::atomic<int> requiredStableFrames;
        std::atomic<int> lostFrameTolerance;
    };

    int frameCount_ = 0;
    FPSCounter counter_;
    AtomicVisualization visualization_;
    AtomicAutoTrigger autoTrigger_;
};

}  // namespace Kelvane::Mobile::App
