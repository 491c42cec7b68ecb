// The camera bridge: one capture device in a session with a JPEG still
// output, its torch, focusing at a point of interest, and the taking of a
// still photograph, optionally after a focus pass. Photographs go to a
// KVCameraDelegate.
//
// A photograph asked for with autofocusBeforeTakingPicure waits for the
// device's focus pass to end ("adjustingFocus" turning false); a
// cancelTakePicture() before then makes the camera report the cancellation
// instead. Without a camera source the photograph is a drawn test picture,
// delivered on the main thread.
//
// Threads: driven from the main thread. Photographs arrive on the still
// output's completion queue (the main thread for the test picture); the focus
// observer runs where the device changes its focus state. The photo flags are
// atomic.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/CameraDevice.h"
#include "platform/CameraPreviewLayer.h"
#include "platform/Geometry.h"
#include "platform/PlatformImage.h"

namespace Kelvane::Mobile::App {

class AppCore;
class KVCamera;

// Slots set are the messages the delegate answers; didCaptureImage is required.
// didFailCapturingImage hears of a requested still that never came (no
// picture from the device, or one that does not decode), with the reason;
// it arrives on the thread the capture completes on.
struct KVCameraDelegate {
    std::function<void(KVCamera& camera, paperon::platform::PlatformImage const& image)>
        didCaptureImage;
    std::function<void(KVCamera& camera)> canceledTakingImage;
    std::function<void(KVCamera& camera, std::string const& reason)> didFailCapturingImage;
};

class KVOrientationProvider {
  public:
    virtual ~KVOrientationProvider() = default;
    // An interface orientation: 1 portrait, 2 upside down, 3 landscape right,
    // 4 landscape left, 0 unknown.
    virtual int orientation() const = 0;
};

// The interface's orientation as the platform reports it.
class KVUIOrientationProvider : public KVOrientationProvider {
  public:
    int orientation() const override;
};

class KVAVCaptureVideoOrientation {
  public:
    // 1..4 keep their numbers; anything else is 0.
    static int fromUIInterfaceOrientation(int orientation);
};

class KVCamera : public std::enable_shared_from_this<KVCamera> {
  public:
    using Device = std::shared_ptr<paperon::platform::CaptureDevice>;

    // deviceForPosition, then initWithCaptureDevice. core reaches the main
    // thread (the test picture); REQUIRES: core outlives the camera.
    static std::shared_ptr<KVCamera> initWithDevicePosition(int position, AppCore* core);
    // A camera over the device (none: a camera without input). Sets the
    // process-wide auto-focus point to the centre.
    static std::shared_ptr<KVCamera> initWithCaptureDevice(Device device, AppCore* core);
    // The first video device at that position, or nullptr.
    static Device deviceForPosition(int position);
    // Stops observing the device and stops the session.
    ~KVCamera();
    KVCamera(const KVCamera&) = delete;
    KVCamera& operator=(const KVCamera&) = delete;

    bool lightEnabled() const { return lightEnabled_.load(); }
    // Switches the torch when the device has one and its configuration can
    // be locked; otherwise nothing changes, the flag included.
    void setLightEnabled(bool enabled);
    bool autofocusBeforeTakingPicure() const { return autofocusBefore_.load(); }
    void setAutofocusBeforeTakingPicure(bool on) { autofocusBefore_ = on; }
    bool triggeredTakePhoto() const { return triggered_.load(); }
    bool shouldCancelTakingPhoto() const { return shouldCancel_.load(); }

    std::weak_ptr<KVCameraDelegate> delegate() const;
    void setDelegate(std::weak_ptr<KVCameraDelegate> delegate);
    Device captureDevice() const { return device_; }
    std::shared_ptr<paperon::platform::StillImageOutput> stillImageOutput() const { return still_; }
    std::shared_ptr<paperon::platform::CaptureSession> session() const { return session_; }
    std::shared_ptr<KVOrientationProvider> orientationProvider() const;
    void setOrientationProvider(std::shared_ptr<KVOrientationProvider> provider);

    // Runs the session, re-applies the torch flag, adds the still output.
    void start();
    // Removes the still output and every other output, then stops the session.
    void stop();
    // A new preview layer on the session, for a screen to show.
    std::shared_ptr<paperon::platform::CaptureVideoPreviewLayer> createPreviewLayer() const;
    bool addOutput(std::shared_ptr<paperon::platform::CaptureOutput> const& output);
    void removeOutput(std::shared_ptr<paperon::platform::CaptureOutput> const& output);

    bool hasTorch() const;
    bool hasFocus() const;
    bool hasExposure() const;

    bool setAutoFocusAtPoint(paperon::platform::CGPoint point);
    bool focusOnAutoFocusPoint();
    bool focusOnCenter();
    bool autoFocusAtPoint(paperon::platform::CGPoint point);
    bool continuousFocusAtPoint(paperon::platform::CGPoint point);
    bool setAutoFocusAtPoint(paperon::platform::CGPoint point, int mode);
    // The one auto-focus point of the process, normalised 0..1.
    static paperon::platform::CGPoint autoFocusPoint();

    void takePicture();
    void cancelTakePicture();
    void _takePicture();
    // The device's "adjustingFocus" changed to newValue.
    void observeAdjustingFocus(bool newValue);

    // W x H = 2448 x 3264 in a portrait device orientation (1, 2), else
    // 3264 x 2448: black, with a red, a green and a white rectangle.
    static paperon::platform::PlatformImage testPicture(int deviceOrientation);

  private:
    KVCamera(Device device, AppCore* core);
    void createSession();
    void createImageOutput();
    void createVideoInput();
    void addImageOutputHandler();
    void removeImageOutputHandler();
    void deliverPhoto(paperon::platform::PlatformImage const& image);
    void deliverFailure(std::string const& reason);

    std::atomic<bool> lightEnabled_{false};
    std::atomic<bool> autofocusBefore_{true};
    std::atomic<bool> triggered_{false};
    std::atomic<bool> shouldCancel_{false};
    mutable std::mutex mutex_;
    std::weak_ptr<KVCameraDelegate> delegate_;
    Device device_;
    std::shared_ptr<paperon::platform::StillImageOutput> still_;
    std::shared_ptr<paperon::platform::CaptureSession> session_;
    bool hasInput_ = false;
    int subjectAreaToken_ = 0;
    int focusToken_ = 0;
    std::shared_ptr<KVOrientationProvider> orientationProvider_;
    AppCore* core_;
};

}  // namespace Kelvane::Mobile::App
