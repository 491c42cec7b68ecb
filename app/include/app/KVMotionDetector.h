// Tells its delegate whenever the device starts or stops moving, judged from
// the summed absolute user acceleration against a threshold (a sum equal to
// the threshold counts as moving), and reports the interface orientation the
// latest gravity sample stands for.
//
// Threads: samples and notices arrive on the motion manager's queue (the
// main queue of the capture path).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "app/KVCamera.h"
#include "platform/Motion.h"

namespace Kelvane::Mobile::App {

class KVMotionDetector;

struct KVMotionDetectorDelegate {
    // Required; sent once per change of isMoving.
    std::function<void(KVMotionDetector& detector)> detectedMovementChange;
};

class KVMotionDetector : public KVOrientationProvider,
                         public std::enable_shared_from_this<KVMotionDetector> {
  public:
    // Takes the manager, starts its updates (samples every 0.05 s), not
    // moving, threshold 0.1.
    static std::shared_ptr<KVMotionDetector> init(
        std::unique_ptr<paperon::platform::MotionManager> manager);
    ~KVMotionDetector() override;
    KVMotionDetector(const KVMotionDetector&) = delete;
    KVMotionDetector& operator=(const KVMotionDetector&) = delete;

    bool isMoving() const { return isMoving_.load(); }
    float threshold() const { return threshold_.load(); }
    void setThreshold(float threshold) { threshold_ = threshold; }
    std::weak_ptr<KVMotionDetectorDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<KVMotionDetectorDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    paperon::platform::MotionManager& motionManager() { return *manager_; }

    void startMotionDetector();
    void stopMotionDetector();
    // One sample (none counts as no acceleration).
    void newMotionData(std::optional<paperon::platform::DeviceMotion> const& sample);

    // 0 before the first accelerometer sample.
    int orientation() const override;
    // 5 face up (z < -0.7), 6 face down (z > 0.7), else from the angle of
    // (x, y): 3 within 45 degrees of 0, 2 or 1 between 45 and 135 (positive or
    // negative), 4 beyond.
    static int accelerationToDeviceOrientation(paperon::platform::Acceleration const& a);
    // Device orientations 1, 2, 3, 4 as 1, 2, 4, 3; anything else 0.
    static int accelerationToInterfaceOrientation(paperon::platform::Acceleration const& a);

  private:
    explicit KVMotionDetector(std::unique_ptr<paperon::platform::MotionManager> manager);

    std::atomic<bool> isMoving_{false};
    std::atomic<float> threshold_{0.1f};
    std::weak_ptr<KVMotionDetectorDelegate> delegate_;
    std::unique_ptr<paperon::platform::MotionManager> manager_;
};

}  // namespace Kelvane::Mobile::App
