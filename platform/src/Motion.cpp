/*
 * Replays recorded motion from a text script as if it came from a sensor. MotionScript turns the
 * text into samples with non-decreasing times, and MotionManager posts each one to a MainQueue at
 * its offset from the start. The handler therefore runs on the thread that drains the queue. Start
 * and stop advance a generation number in the shared State, by which queued samples recognize that
 * they are out of date.
 */
#include "platform/Motion.h"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include "platform/Files.h"

namespace paperon::platform {
namespace {

// A script is a few lines a second of a test run; a larger file is not one.
constexpr size_t kMaxScriptBytes = 16u << 20;

// Commas and tabs count as spaces, so "0.5,0,0,0,0,0,1" gives timeMs 500, a zero user acceleration
// and an acceleration of 0, 0, 1. On failure the sample is not changed.
bool parseSample(std::string line, MotionSample& sample) {
    for (char& c : line)
        if (c == ',' || c == '\t') c = ' ';
    std::istringstream fields(line);
    double values[7];
    std::string word;
    int count = 0;
    while (fields >> word) {
        // An eighth field is refused before it could be written past the end of values.
        if (count == 7) return false;
        char* end = nullptr;
        double v = std::strtod(word.c_str(), &end);
        // strtod stops at the first character it cannot use, so "1.5x" leaves end at the x. It
        // also accepts "nan" and "inf", which isfinite turns away.
        if (*end != '\0' || !std::isfinite(v)) return false;
        values[count++] = v;
    }
    // The upper limit of 1e9 seconds becomes 1e12 milliseconds, well within what llround can
    // return.
    if (count != 7 || values[0] < 0 || values[0] > 1e9) return false;
    sample.timeMs = std::llround(values[0] * 1000.0);
    sample.userAcceleration = {values[1], values[2], values[3]};
    sample.acceleration = {values[4], values[5], values[6]};
    return true;
}

}  // namespace

std::optional<MotionScript> MotionScript::parse(std::string const& text, std::string* error) {
    MotionScript script;
    std::istringstream lines(text);
    std::string line;
    // The counter also advances for skipped lines, so the error names the line as an editor shows
    // it.
    for (size_t number = 1; std::getline(lines, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Only a # in the first column starts a comment; after leading spaces it is parsed as a
        // field and fails. The blank test comes first, so line[0] exists.
        if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') continue;
        MotionSample sample;
        // Equal times are accepted, and MainQueue's sequence numbers keep such samples in script
        // order when they are due together.
        if (!parseSample(line, sample) ||
            (!script.samples.empty() && sample.timeMs < script.samples.back().timeMs)) {
            if (error)
                *error = "motion line " + std::to_string(number) +
                         " is not 't ux uy uz ax ay az' with t not decreasing";
            return std::nullopt;
        }
        script.samples.push_back(sample);
    }
    return script;
}

std::optional<MotionScript> MotionScript::readFile(std::string const& path, std::string* error) {
    std::vector<unsigned char> bytes;
    // The error text comes from either the read or the parse, whichever failed.
    if (!readWholeFile(path, kMaxScriptBytes, bytes, error)) return std::nullopt;
    return parse(std::string(bytes.begin(), bytes.end()), error);
}

// Shared with the queued samples, which outlive neither a stop nor the
// manager: each carries the generation it was posted in.
struct MotionManager::State {
    mutable std::mutex mutex;
    uint64_t generation = 0;
    bool motionActive = false;
    bool accelerometerActive = false;
    std::optional<Acceleration> latest;
    Handler handler;
};

MotionManager::MotionManager(MotionScript script, MainQueue& queue)
    : queue_(queue), script_(std::move(script)), state_(std::make_shared<State>()) {}

MotionManager::~MotionManager() { stopDeviceMotionUpdates(); }

void MotionManager::startDeviceMotionUpdates(Handler handler) {
    uint64_t generation;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // Starting again while samples are queued makes those stale: they carry generation 1, say,
        // while the state now holds 2, and they return without calling a handler.
        generation = ++state_->generation;
        state_->motionActive = true;
        state_->handler = std::move(handler);
    }
    // A weak reference lets the State go with the manager; samples still queued then find nothing
    // and return.
    std::weak_ptr<State> weak = state_;
    for (auto const& sample : script_.samples) {
        queue_.postAfter(sample.timeMs, [weak, generation, sample] {
            auto state = weak.lock();
            if (!state) return;
            Handler handler;
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                if (state->generation != generation || !state->motionActive) return;
                // Accelerometer data is filled only by motion samples passing through here, so
                // accelerometer updates alone yield no reading.
                if (state->accelerometerActive) state->latest = sample.acceleration;
                handler = state->handler;
            }
            // The copied handler is called without the lock, so it may start or stop this manager
            // itself.
            if (handler) handler(DeviceMotion{sample.userAcceleration});
        });
    }
}

// Makes queued samples stale but does not wait for a handler already running on another thread.
// The latest accelerometer reading stays until stopAccelerometerUpdates clears it.
void MotionManager::stopDeviceMotionUpdates() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->generation;
    state_->motionActive = false;
    state_->handler = nullptr;
}

bool MotionManager::isDeviceMotionActive() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->motionActive;
}

void MotionManager::startAccelerometerUpdates() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->accelerometerActive = true;
}

void MotionManager::stopAccelerometerUpdates() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->accelerometerActive = false;
    state_->latest.reset();
}

std::optional<Acceleration> MotionManager::accelerometerData() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->latest;
}

}  // namespace paperon::platform
