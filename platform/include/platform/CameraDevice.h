// The stand-in capture device, session and outputs: a configured camera
// (position, torch, focus and exposure modes, a configuration lock that can
// be made to fail), a session that films the device's frame source into its
// video outputs, stepped by hand or paced on a main queue's clock, a video
// output that hands frames to a serial queue and drops those arriving while
// one is still there, and a still output that answers with JPEG bytes of the
// filmed scene (or of a given file) on a completion queue of its own.
//
// Focus simulator: choosing the auto-focus mode (1) starts a focus pass:
// "adjustingFocus" turns true at once and false focusPassMs later on the
// device's main queue (without a queue, when finishFocusPass() is called).
// Observers hear each change on the thread that makes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/CameraFrames.h"
#include "platform/CameraQueue.h"
#include "platform/MainQueue.h"

namespace paperon::platform {

enum CaptureDevicePosition : int { PositionUnspecified = 0, PositionBack = 1, PositionFront = 2 };
enum FocusMode : int { FocusLocked = 0, FocusAuto = 1, FocusContinuous = 2 };
enum TorchMode : int { TorchOff = 0, TorchOn = 1 };

struct CaptureDeviceConfig {
    int position = PositionBack;
    bool hasTorch = true;
    std::set<int> torchModes{TorchOff, TorchOn};
    std::set<int> focusModes{FocusLocked, FocusAuto, FocusContinuous};
    bool focusPointOfInterest = true;
    std::set<int> exposureModes{0, 1, 2};
    bool configurationLockable = true;
    int64_t focusPassMs = 300;
    // Sent as the still instead of the filmed scene when set.
    std::string stillFile;
};

class CaptureDevice {
  public:
    // focusQueue ends focus passes on its clock; without one they end only
    // through finishFocusPass(). REQUIRES: the queue outlives the device.
    explicit CaptureDevice(CaptureDeviceConfig config, MainQueue* focusQueue = nullptr);

    int position() const { return config_.position; }
    CaptureDeviceConfig const& config() const { return config_; }

    bool hasTorch() const { return config_.hasTorch; }
    bool isTorchModeSupported(int mode) const;
    int torchMode() const { return torchMode_.load(); }
    bool isFocusModeSupported(int mode) const;
    bool isFocusPointOfInterestSupported() const { return config_.focusPointOfInterest; }
    bool isExposureModeSupported(int mode) const;
    int focusMode() const { return focusMode_.load(); }
    std::pair<double, double> focusPointOfInterest() const;
    bool isAdjustingFocus() const { return adjustingFocus_.load(); }
    bool subjectAreaChangeMonitoringEnabled() const { return subjectAreaMonitoring_.load(); }

    // False when the device is configured not to allow it.
    bool lockForConfiguration();
    void unlockForConfiguration();
    bool configurationLocked() const { return locked_.load(); }
    // Setters below REQUIRE the configuration lock (they throw without it, as
    // the platform raises); unsupported modes are refused the same way.
    void setTorchMode(int mode);
    void setFocusMode(int mode);
    void setFocusPointOfInterest(double x, double y);
    void setSubjectAreaChangeMonitoringEnabled(bool enabled);

    // "adjustingFocus" observers get the new value; subject-area observers
    // are called by notifySubjectAreaChange(). Tokens remove them.
    int addAdjustingFocusObserver(std::function<void(bool)> observer);
    int addSubjectAreaObserver(std::function<void()> observer);
    void removeObserver(int token);
    void notifySubjectAreaChange();

    // Focus simulator: begin and end a pass by hand.
    void beginFocusPass();
    void finishFocusPass();
    int focusPassesStarted() const { return passes_.load(); }

    // What the camera films.
    void setFrameSource(std::unique_ptr<FrameSource> source);
    bool nextSample(SampleBuffer& sample);

  private:
    void setAdjusting(bool adjusting);

    CaptureDeviceConfig config_;
    MainQueue* focusQueue_;
    std::atomic<int> torchMode_{TorchOff};
    std::atomic<int> focusMode_{FocusContinuous};
    std::atomic<bool> adjustingFocus_{false};
    std::atomic<bool> subjectAreaMonitoring_{false};
    std::atomic<bool> locked_{false};
    std::atomic<int> passes_{0};
    mutable std::mutex mutex_;
    std::pair<double, double> pointOfInterest_{0.5, 0.5};
    std::vector<std::pair<int, std::function<void(bool)>>> focusObservers_;
    std::vector<std::pair<int, std::function<void()>>> subjectObservers_;
    int nextToken_ = 1;
    std::unique_ptr<FrameSource> source_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

class CaptureSession;

class CaptureOutput {
  public:
    virtual ~CaptureOutput() = default;

  protected:
    friend class CaptureSession;
    virtual void attach(CaptureSession*) {}
};

// Hands frames to its delegate on the delegate's serial queue.
class VideoDataOutput : public CaptureOutput {
  public:
    using Delegate = std::function<void(SampleBuffer const&)>;

    void setAlwaysDiscardsLateVideoFrames(bool discard) { discardLate_ = discard; }
    bool alwaysDiscardsLateVideoFrames() const { return discardLate_.load(); }
    // The frames come as 32-bit B, G, R, A whatever is asked; kept for callers.
    void setPixelFormatBGRA() {}
    void setSampleBufferDelegate(Delegate delegate, std::shared_ptr<SerialQueue> queue);
    std::shared_ptr<SerialQueue> sampleBufferCallbackQueue() const;

    // A frame from the session: queued for the delegate, or dropped while an
    // earlier one is still queued or in the delegate (when late frames are
    // discarded) or when no delegate is set.
    void deliver(SampleBuffer const& sample);
    int framesDropped() const { return dropped_.load(); }
    int framesDelivered() const { return delivered_.load(); }

  private:
    std::atomic<bool> discardLate_{true};
    std::shared_ptr<std::atomic<bool>> busy_ = std::make_shared<std::atomic<bool>>(false);
    std::atomic<int> dropped_{0};
    std::atomic<int> delivered_{0};
    mutable std::mutex mutex_;
    Delegate delegate_;
    std::shared_ptr<SerialQueue> queue_;
};

// The still output's connection to the video input.
class CaptureConnection {
  public:
    bool isVideoOrientationSupported() const { return true; }
    int videoOrientation() const { return orientation_.load(); }
    void setVideoOrientation(int orientation) { orientation_ = orientation; }

  private:
    std::atomic<int> orientation_{1};
};

class StillImageOutput : public CaptureOutput {
  public:
    // JPEG bytes, or nullptr when no image could be taken.
    using Handler = std::function<void(std::shared_ptr<std::vector<unsigned char>> jpeg)>;

    StillImageOutput();
    ~StillImageOutput() override;

    std::string const& codec() const { return codec_; }
    CaptureConnection& videoConnection() { return connection_; }
    // Takes the scene the session filmed last (or the device's still file) and
    // calls handler with its JPEG bytes on the completion queue; nullptr when
    // the output is in no running session or nothing was filmed yet.
    void captureStillImageAsynchronously(Handler handler);
    bool isCapturingStillImage() const { return capturing_.load() > 0; }
    int stillsTaken() const { return taken_.load(); }

  protected:
    void attach(CaptureSession* session) override;

  private:
    std::string codec_ = "jpeg";
    CaptureConnection connection_;
    std::mutex mutex_;
    CaptureSession* session_ = nullptr;
    std::atomic<int> capturing_{0};
    std::atomic<int> taken_{0};
    std::unique_ptr<SerialQueue> completion_;
};

class CaptureSession {
  public:
    CaptureSession() = default;
    ~CaptureSession();

    std::string const& sessionPreset() const { return preset_; }
    void setSessionPreset(std::string preset) { preset_ = std::move(preset); }

    bool canAddInput(std::shared_ptr<CaptureDevice> const& device) const;
    void addInput(std::shared_ptr<CaptureDevice> device);
    std::shared_ptr<CaptureDevice> input() const;
    // An output can join once; a session holds one still output.
    bool canAddOutput(std::shared_ptr<CaptureOutput> const& output) const;
    void addOutput(std::shared_ptr<CaptureOutput> output);
    void removeOutput(std::shared_ptr<CaptureOutput> const& output);
    std::vector<std::shared_ptr<CaptureOutput>> outputs() const;

    void startRunning();
    void stopRunning();
    bool isRunning() const { return running_.load(); }

    // Films the input's next frame into every video output; false when not
    // running, without an input, or at the end of its frames.
    bool deliverNextFrame();
    // Films a frame every 1000 / fps ms of the queue's clock while running,
    // until the frames end. REQUIRES: the queue outlives the session.
    void startPacing(MainQueue& queue, double fps);
    bool framesEnded() const { return ended_.load(); }
    // The scene of the last filmed frame (empty before the first).
    cv::Mat lastScene() const;

  private:
    void paceFrom(MainQueue& queue, int64_t startMs, double intervalMs, int64_t index,
                  std::shared_ptr<std::atomic<bool>> alive);

    std::string preset_;
    mutable std::mutex mutex_;
    std::shared_ptr<CaptureDevice> input_;
    std::vector<std::shared_ptr<CaptureOutput>> outputs_;
    std::atomic<bool> running_{false};
    std::atomic<bool> ended_{false};
    cv::Mat lastScene_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

// Process-wide facts of the capture hardware, set by tests and the host:
// the video devices, whether a camera source exists, and the device's and
// the interface's orientation (1 portrait, 2 upside down, 3 and 4 landscape).
class CameraEnvironment {
  public:
    static std::vector<std::shared_ptr<CaptureDevice>> videoDevices();
    static void setVideoDevices(std::vector<std::shared_ptr<CaptureDevice>> devices);
    // False by default: no camera, as on a simulator.
    static bool cameraSourceAvailable();
    static void setCameraSourceAvailable(bool available);
    static int deviceOrientation();
    static void setDeviceOrientation(int orientation);
    static int interfaceOrientation();
    static void setInterfaceOrientation(int orientation);
    // Back to no devices, no camera source, portrait.
    static void reset();
};

}  // namespace paperon::platform
