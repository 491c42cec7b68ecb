/*
 * Carries samples from an input device to the outputs of a session. deliverNextFrame() pulls one
 * sample, keeps its scene for stills and the preview, and hands it to the video outputs, whose
 * delegates run on their own queues; startPacing() repeats this through timers on a main queue. A
 * still capture uses a configured file or the last scene and reports on its output's completion
 * queue. Delivery needs an input and startRunning() first. Devices and orientations shared by the
 * whole process sit behind a separate mutex.
 */
#include <algorithm>
#include <cmath>

#include "platform/CameraDevice.h"
#include "platform/Codecs.h"
#include "platform/Files.h"

namespace paperon::platform {
namespace {

// A given still is a photograph; anything larger is not one.
constexpr size_t kMaxStillFileBytes = 256u << 20;

// Guards the environment variables below. CameraEnvironment returns copies, so a device list
// already handed out is not altered by a later setVideoDevices(), though the devices in it are
// shared.
std::mutex environmentMutex;
std::vector<std::shared_ptr<CaptureDevice>> environmentDevices;
bool environmentCameraSource = false;
int environmentDeviceOrientation = 1;
int environmentInterfaceOrientation = 1;

}  // namespace

void VideoDataOutput::setSampleBufferDelegate(Delegate delegate,
                                              std::shared_ptr<SerialQueue> queue) {
    std::lock_guard<std::mutex> lock(mutex_);
    delegate_ = std::move(delegate);
    queue_ = std::move(queue);
}

std::shared_ptr<SerialQueue> VideoDataOutput::sampleBufferCallbackQueue() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_;
}

void VideoDataOutput::deliver(SampleBuffer const& sample) {
    Delegate delegate;
    std::shared_ptr<SerialQueue> queue;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        delegate = delegate_;
        queue = queue_;
    }
    // The order of the tests matters: without a delegate or queue the busy flag stays untouched,
    // since no task would clear it. exchange() reads and sets the flag in one step, so with
    // discardLate_ a sample that arrives while an earlier one is queued or running is dropped.
    if (!delegate || !queue || (busy_->exchange(true) && discardLate_)) {
        ++dropped_;
        return;
    }
    ++delivered_;
    // The flag, not the output, rides along: the output may go before the frame ran.
    queue->async([busy = busy_, delegate, sample] {
        // Clearing in a destructor also covers a delegate that throws; a flag left set would make
        // deliver() drop later samples as late.
        struct Clear {
            std::atomic<bool>& flag;
            ~Clear() { flag = false; }
        } clear{*busy};
        delegate(sample);
    });
}

StillImageOutput::StillImageOutput()
    : completion_(std::make_unique<SerialQueue>("stillImageCompletion")) {}

// The completion queue ends first, so no handler runs on a half-destroyed output.
StillImageOutput::~StillImageOutput() { completion_.reset(); }

void StillImageOutput::attach(CaptureSession* session) {
    // Waits for a capture that is just reading the session, so after attach(nullptr) returns this
    // output no longer touches it.
    std::lock_guard<std::mutex> lock(mutex_);
    session_ = session;
}

// The scene and file are picked at the time of the call, so frames delivered afterwards do not
// change the picture. The handler runs on the completion queue and gets null if the session was
// absent or stopped, if there was neither file nor scene, or if reading or encoding failed.
void StillImageOutput::captureStillImageAsynchronously(Handler handler) {
    cv::Mat scene;
    std::string file;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (session_ && session_->isRunning()) {
            scene = session_->lastScene();
            if (auto device = session_->input()) file = device->config().stillFile;
        }
    }
    ++capturing_;
    completion_->async([this, handler = std::move(handler), scene, file] {
        auto bytes = std::make_shared<std::vector<unsigned char>>();
        bool made = false;
        // A configured file wins over the scene and its bytes are passed on without re-encoding.
        // If it cannot be read, the capture fails; the scene is not used instead.
        if (!file.empty())
            made = readWholeFile(file, kMaxStillFileBytes, *bytes, nullptr);
        else if (!scene.empty())
            made = codecs::imencode(".jpg", scene, *bytes, {cv::IMWRITE_JPEG_QUALITY, 95});
        if (made) ++taken_;
        try {
            handler(made ? bytes : nullptr);
        } catch (...) {
            // The count must drop on this path too, or a throwing handler would leave the output
            // looking busy. The queue swallows what is rethrown.
            --capturing_;
            throw;
        }
        --capturing_;
    });
}

// Outputs are detached outside the session's lock: a still output holds its
// own lock while it asks the session for the scene.
CaptureSession::~CaptureSession() {
    *alive_ = false;
    for (auto& output : outputs()) output->attach(nullptr);
}

// A session takes one input. addInput() does not ask this itself and replaces whatever device is
// there.
bool CaptureSession::canAddInput(std::shared_ptr<CaptureDevice> const& device) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return device && !input_;
}

void CaptureSession::addInput(std::shared_ptr<CaptureDevice> device) {
    std::lock_guard<std::mutex> lock(mutex_);
    input_ = std::move(device);
}

std::shared_ptr<CaptureDevice> CaptureSession::input() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return input_;
}

// Refuses null, an output already present and a second still output; several video outputs may
// coexist. addOutput() ignores a refused output without a word, so callers who need to know ask
// here first.
bool CaptureSession::canAddOutput(std::shared_ptr<CaptureOutput> const& output) const {
    if (!output) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(outputs_.begin(), outputs_.end(), output) != outputs_.end()) return false;
    bool still = dynamic_cast<StillImageOutput*>(output.get()) != nullptr;
    return !still || std::none_of(outputs_.begin(), outputs_.end(), [](auto const& o) {
        return dynamic_cast<StillImageOutput*>(o.get()) != nullptr;
    });
}

void CaptureSession::addOutput(std::shared_ptr<CaptureOutput> output) {
    if (!canAddOutput(output)) return;
    // Done before the session's lock is taken: the order is the output's lock first, then the
    // session's, and reversing it could deadlock with a still capture.
    output->attach(this);
    std::lock_guard<std::mutex> lock(mutex_);
    outputs_.push_back(std::move(output));
}

void CaptureSession::removeOutput(std::shared_ptr<CaptureOutput> const& output) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = std::find(outputs_.begin(), outputs_.end(), output);
        if (found == outputs_.end()) return;
        outputs_.erase(found);
    }
    output->attach(nullptr);
}

std::vector<std::shared_ptr<CaptureOutput>> CaptureSession::outputs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return outputs_;
}

void CaptureSession::startRunning() { running_ = true; }
void CaptureSession::stopRunning() { running_ = false; }

bool CaptureSession::deliverNextFrame() {
    // This shared pointer keeps the device alive through the read even if addInput() replaces it
    // meanwhile.
    auto device = input();
    if (!running_ || !device) return false;
    SampleBuffer sample;
    if (!device->nextSample(sample)) {
        // Set only when the device has no more samples, so a stopped session or one without input
        // also returns false but does not count as ended.
        ended_ = true;
        return false;
    }
    {
        // Stored before the outputs are served, so a still requested from within a delegate sees
        // this scene or a later one, not the one before.
        std::lock_guard<std::mutex> lock(mutex_);
        lastScene_ = sample.scene;
    }
    for (auto const& output : outputs())
        if (auto video = dynamic_cast<VideoDataOutput*>(output.get())) video->deliver(sample);
    return true;
}

cv::Mat CaptureSession::lastScene() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastScene_;
}

void CaptureSession::startPacing(MainQueue& queue, double fps) {
    // Written as a negation so that NaN is refused along with zero and negative rates; an infinite
    // rate would give an interval of 0.
    if (!(fps > 0) || !std::isfinite(fps)) return;
    paceFrom(queue, queue.clock().nowMs(), 1000.0 / fps, 1, alive_);
}

// Frame k is due k intervals after the start, rounded to whole milliseconds,
// so that 30 fps keeps its 33.3 ms on average.
void CaptureSession::paceFrom(MainQueue& queue, int64_t startMs, double intervalMs, int64_t index,
                              std::shared_ptr<std::atomic<bool>> alive) {
    // At 30 fps the frames fall due 33, 67 and 100 ms after the start. The wait is measured from
    // the present time, so a tick that ran 5 ms late shortens the next wait by 5 ms and delays do
    // not add up.
    int64_t due = startMs + std::llround(intervalMs * static_cast<double>(index));
    queue.postAfter(due - queue.clock().nowMs(), [this, &queue, startMs, intervalMs, index, alive] {
        // The shared flag is tested first, because once the destructor has cleared it the
        // session's own members may no longer be read.
        if (!*alive || !running_) return;
        // The chain ends at the first tick that finds the session stopped or without a sample;
        // startRunning() does not revive it, only a new startPacing() does.
        if (deliverNextFrame()) paceFrom(queue, startMs, intervalMs, index + 1, alive);
    });
}

std::vector<std::shared_ptr<CaptureDevice>> CameraEnvironment::videoDevices() {
    std::lock_guard<std::mutex> lock(environmentMutex);
    return environmentDevices;
}

void CameraEnvironment::setVideoDevices(std::vector<std::shared_ptr<CaptureDevice>> devices) {
    std::lock_guard<std::mutex> lock(environmentMutex);
    environmentDevices = std::move(devices);
}

bool CameraEnvironment::cameraSourceAvailable() {
    std::lock_guard<std::mutex> lock(environmentMutex);
    return environmentCameraSource;
}

void CameraEnvironment::setCameraSourceAvailable(bool available) {
    std::lock_guard<std::mutex> lock(environmentMutex);
    environmentCameraSource = available;
}

int CameraEnvironment::deviceOrientation() {
    std::lock_guard<std::mutex> lock(environmentMutex);
    return environmentDeviceOrientation;
}

void CameraEnvironment::setDeviceOrientation(int orientation) {
    std::lock_guard<std::mutex> lock(environmentMutex);
    environmentDeviceOrientation = orientation;
}

int CameraEnvironment::interfaceOrientation() {
    std::lock_guard<std::mutex> lock(environmentMutex);
    return environmentInterfaceOrientation;
}

void CameraEnvironment::setInterfaceOrientation(int orientation) {
    std::lock_guard<std::mutex> lock(environmentMutex);
    environmentInterfaceOrientation = orientation;
}

// Restores the same values the variables start with above; the two places must be changed
// together.
void CameraEnvironment::reset() {
    std::lock_guard<std::mutex> lock(environmentMutex);
    environmentDevices.clear();
    environmentCameraSource = false;
    environmentDeviceOrientation = 1;
    environmentInterfaceOrientation = 1;
}

}  // namespace paperon::platform
