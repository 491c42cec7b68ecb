/*
 * Reduces the stream of device motion samples to a moving or resting state and reports only its
 * changes to the delegate. Separately, the latest accelerometer reading is turned into an
 * orientation code on request. Instances come from init, which starts the updates once a
 * shared_ptr owns the detector.
 */
#include "app/KVMotionDetector.h"

#include <cmath>
#include <numbers>

namespace Kelvane::Mobile::App {

KVMotionDetector::KVMotionDetector(std::unique_ptr<paperon::platform::MotionManager> manager)
    : manager_(std::move(manager)) {}

std::shared_ptr<KVMotionDetector> KVMotionDetector::init(
    std::unique_ptr<paperon::platform::MotionManager> manager) {
    std::shared_ptr<KVMotionDetector> detector(new KVMotionDetector(std::move(manager)));
    // Cannot move into the constructor: weak_from_this would be empty there and the handler would
    // drop every sample.
    detector->startMotionDetector();
    detector->manager_->setDeviceMotionUpdateInterval(0.05);
    detector->isMoving_ = false;
    detector->threshold_ = 0.1f;
    return detector;
}

KVMotionDetector::~KVMotionDetector() { stopMotionDetector(); }

void KVMotionDetector::startMotionDetector() {
    // The handler holds the detector weakly, so releasing it ends the updates.
    std::weak_ptr<KVMotionDetector> weak = weak_from_this();
    manager_->startDeviceMotionUpdates(
        [weak](std::optional<paperon::platform::DeviceMotion> const& sample) {
            if (auto detector = weak.lock()) detector->newMotionData(sample);
        });
    manager_->startAccelerometerUpdates();
}

void KVMotionDetector::stopMotionDetector() { manager_->stopDeviceMotionUpdates(); }

// Adds the absolute accelerations of the three axes, and a sum equal to the threshold counts as
// moving. With 0.15, the sample (0.05, -0.06, 0.05) gives 0.16 and means moving, while 0.10 means
// rest. A missing sample sums to 0 and so also means rest.
void KVMotionDetector::newMotionData(std::optional<paperon::platform::DeviceMotion> const& sample) {
    double sum = 0;
    if (sample) {
        auto const& a = sample->userAcceleration;
        sum = std::fabs(a.x) + std::fabs(a.y) + std::fabs(a.z);
    }
    double threshold = static_cast<double>(threshold_.load());
    bool moving = isMoving_.load();
    if (sum >= threshold && !moving)
        isMoving_ = true;
    else if (sum < threshold && moving)
        isMoving_ = false;
    else
        return;
    // isMoving_ is updated before this call because the delegate reads the state back from the
    // detector.
    auto delegate = delegate_.lock();
    if (delegate && delegate->detectedMovementChange) delegate->detectedMovementChange(*this);
}

int KVMotionDetector::orientation() const {
    auto latest = manager_->accelerometerData();
    return latest ? accelerationToInterfaceOrientation(*latest) : 0;
}

int KVMotionDetector::accelerationToDeviceOrientation(paperon::platform::Acceleration const& a) {
    // Tested before the angle: when the device lies nearly flat, x and y are small and their angle
    // says little.
    if (a.z < -0.7) return 5;
    if (a.z > 0.7) return 6;
    // The angle runs from -180 to 180 degrees. (0, -1, 0) gives -90 and code 1, (0, 1, 0) gives 90
    // and code 2, (1, 0, 0) gives 0 and code 3, (-1, 0, 0) gives 180 and code 4.
    float angle = static_cast<float>(std::atan2(a.y, a.x) * (180.0 / std::numbers::pi));
    float size = std::fabs(angle);
    if (size <= 45.0f) return 3;
    if (size < 135.0f) return angle > 0 ? 2 : 1;
    return 4;
}

// Codes 1 and 2 stay, 3 and 4 change places, and the flat codes 5 and 6 become 0, the same value
// orientation returns without a reading.
int KVMotionDetector::accelerationToInterfaceOrientation(paperon::platform::Acceleration const& a) {
    switch (accelerationToDeviceOrientation(a)) {
        case 1:
            return 1;
        case 2:
            return 2;
        case 3:
            return 4;
        case 4:
            return 3;
        default:
            return 0;
    }
}

}  // namespace Kelvane::Mobile::App
