// The stand-in motion service: a script of samples, each a time from the
// start of the updates, the user acceleration and the acceleration (both in
// g), played on a main queue at their times. Device-motion updates hand each
// sample's user acceleration to a handler; accelerometer updates keep the
// latest sample's acceleration for whoever asks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/MainQueue.h"

namespace paperon::platform {

struct Acceleration {
    double x = 0;
    double y = 0;
    double z = 0;
};

struct MotionSample {
    int64_t timeMs = 0;
    Acceleration userAcceleration;
    Acceleration acceleration;
};

struct DeviceMotion {
    Acceleration userAcceleration;
};

struct MotionScript {
    std::vector<MotionSample> samples;

    // One sample a line: "t ux uy uz ax ay az" (t in seconds from the start,
    // the rest in g; commas or blanks between them); empty lines and lines
    // starting with '#' are skipped. Times must not decrease. nullopt, with
    // the line in *error, on anything else.
    static std::optional<MotionScript> parse(std::string const& text, std::string* error);
    static std::optional<MotionScript> readFile(std::string const& path, std::string* error);
};

class MotionManager {
  public:
    using Handler = std::function<void(std::optional<DeviceMotion> const&)>;

    // REQUIRES: queue outlives the manager's updates (they stop with it).
    MotionManager(MotionScript script, MainQueue& queue);
    ~MotionManager();
    MotionManager(const MotionManager&) = delete;
    MotionManager& operator=(const MotionManager&) = delete;

    double deviceMotionUpdateInterval() const { return interval_; }
    void setDeviceMotionUpdateInterval(double seconds) { interval_ = seconds; }

    // Plays the script from now on the queue: each sample's user
    // acceleration goes to handler at its time (and its acceleration becomes
    // the accelerometer's latest). A new start replays from the beginning.
    void startDeviceMotionUpdates(Handler handler);
    void stopDeviceMotionUpdates();
    bool isDeviceMotionActive() const;
    void startAccelerometerUpdates();
    void stopAccelerometerUpdates();
    // The latest played sample's acceleration while accelerometer updates
    // run; nullopt before the first sample.
    std::optional<Acceleration> accelerometerData() const;

  private:
    struct State;
    MainQueue& queue_;
    MotionScript script_;
    double interval_ = 0.01;
    std::shared_ptr<State> state_;
};

}  // namespace paperon::platform
