/*
 * Models a camera in software: requested modes are checked against a config, frames are pulled
 * from a replaceable FrameSource, and focusing is a timed change of state. The mode and point
 * setters throw unless lockForConfiguration() succeeded first. Setting FocusAuto starts a pass
 * that reports true to the focus observers at once and false when its timer on the focus queue
 * runs out. One mutex guards the observers, the point of interest and the source; observers are
 * called from copies taken under it.
 */
#include "platform/CameraDevice.h"

#include <stdexcept>

namespace paperon::platform {

// A device whose config lacks continuous focus starts locked. The queue may be null, but then a
// pass has no timer and stays adjusting until finishFocusPass() is called.
CaptureDevice::CaptureDevice(CaptureDeviceConfig config, MainQueue* focusQueue)
    : config_(std::move(config)), focusQueue_(focusQueue) {
    if (!isFocusModeSupported(FocusContinuous)) focusMode_ = FocusLocked;
}

bool CaptureDevice::isTorchModeSupported(int mode) const {
    return config_.hasTorch && config_.torchModes.count(mode) > 0;
}

bool CaptureDevice::isFocusModeSupported(int mode) const {
    return config_.focusModes.count(mode) > 0;
}

bool CaptureDevice::isExposureModeSupported(int mode) const {
    return config_.exposureModes.count(mode) > 0;
}

std::pair<double, double> CaptureDevice::focusPointOfInterest() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pointOfInterest_;
}

// The lock is a flag that the setters test and does not block: a second caller also gets true, and
// one unlock ends it for both.
bool CaptureDevice::lockForConfiguration() {
    if (!config_.configurationLockable) return false;
    locked_ = true;
    return true;
}

void CaptureDevice::unlockForConfiguration() { locked_ = false; }

void CaptureDevice::setTorchMode(int mode) {
    if (!locked_) throw std::logic_error("torch mode set without the configuration lock");
    if (!isTorchModeSupported(mode)) throw std::invalid_argument("torch mode not supported");
    torchMode_ = mode;
}

// Setting FocusAuto again starts another pass even if it is already the mode; choosing a different
// mode does not end a pass under way.
void CaptureDevice::setFocusMode(int mode) {
    if (!locked_) throw std::logic_error("focus mode set without the configuration lock");
    if (!isFocusModeSupported(mode)) throw std::invalid_argument("focus mode not supported");
    focusMode_ = mode;
    if (mode == FocusAuto) beginFocusPass();
}

void CaptureDevice::setFocusPointOfInterest(double x, double y) {
    if (!locked_) throw std::logic_error("focus point set without the configuration lock");
    if (!config_.focusPointOfInterest) throw std::invalid_argument("no focus point of interest");
    std::lock_guard<std::mutex> lock(mutex_);
    pointOfInterest_ = {x, y};
}

void CaptureDevice::setSubjectAreaChangeMonitoringEnabled(bool enabled) {
    if (!locked_) throw std::logic_error("monitoring set without the configuration lock");
    subjectAreaMonitoring_ = enabled;
}

int CaptureDevice::addAdjustingFocusObserver(std::function<void(bool)> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    focusObservers_.emplace_back(nextToken_, std::move(observer));
    // Both observer lists draw from this one counter, so a token matches at most one entry and
    // removeObserver() can search both lists with it.
    return nextToken_++;
}

int CaptureDevice::addSubjectAreaObserver(std::function<void()> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    subjectObservers_.emplace_back(nextToken_, std::move(observer));
    return nextToken_++;
}

void CaptureDevice::removeObserver(int token) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(focusObservers_, [&](auto const& entry) { return entry.first == token; });
    std::erase_if(subjectObservers_, [&](auto const& entry) { return entry.first == token; });
}

void CaptureDevice::notifySubjectAreaChange() {
    std::vector<std::function<void()>> observers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto const& entry : subjectObservers_) observers.push_back(entry.second);
    }
    for (auto const& observer : observers) observer();
}

void CaptureDevice::setAdjusting(bool adjusting) {
    // Only a real change is reported, so a pass begun while another still runs sends no second
    // true.
    if (adjustingFocus_.exchange(adjusting) == adjusting) return;
    std::vector<std::function<void(bool)>> observers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto const& entry : focusObservers_) observers.push_back(entry.second);
    }
    // Observers run outside the lock: they may take a picture or remove themselves.
    for (auto const& observer : observers) observer(adjusting);
}

void CaptureDevice::beginFocusPass() {
    ++passes_;
    setAdjusting(true);
    if (!focusQueue_) return;
    // The pass number tells timers apart. With a pass of 300 ms, one begun at 0 and another at
    // 100, the timer at 300 finds the count moved from 1 to 2 and does nothing; the one at 400
    // ends the focusing.
    int pass = passes_.load();
    std::weak_ptr<int> alive = alive_;
    focusQueue_->postAfter(config_.focusPassMs, [this, pass, alive] {
        // A newer pass runs its own timer; a device gone has nothing to end.
        if (alive.lock() && passes_.load() == pass) finishFocusPass();
    });
}

void CaptureDevice::finishFocusPass() { setAdjusting(false); }

void CaptureDevice::setFrameSource(std::unique_ptr<FrameSource> source) {
    std::lock_guard<std::mutex> lock(mutex_);
    source_ = std::move(source);
}

bool CaptureDevice::nextSample(SampleBuffer& sample) {
    // Held while the source reads, so setFrameSource() cannot destroy it midway. No source at all
    // gives false, the same as a source that has run out.
    std::lock_guard<std::mutex> lock(mutex_);
    return source_ && source_->nextSample(sample);
}

}  // namespace paperon::platform
