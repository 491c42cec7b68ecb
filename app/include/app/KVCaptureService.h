// The live-detection driver of the camera screen. It attaches a frame output
// to a KVCamera, detects the page in every frame on its serial queue
// "cameraQueue", and on the main thread turns each result into messages for
// its delegate: the raw detection, proposals for the on-screen outline, and
// an automatic shot once the device is still, the light sufficient and the
// page held still long enough. The still photograph is detected again at
// twice the live resolution and handed to the delegate with its corners. A
// motion detector suspends automatic shooting while the device moves.
//
// Threads: frames are detected on "cameraQueue", where everything that
// touches the detection service runs (start and stop of processing, and the
// still's detection, queued behind the frame in detection). Results, the
// trigger, the outline smoothing, the motion notices and every delegate
// message but the still's run on the main thread (the core's
// callInMainThread); the still's message comes on the thread that delivered
// the photograph, once its detection on "cameraQueue" has finished.
#pragma once

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>

#include "app/AutoTrigger.h"
#include "app/CameraUIService.h"
#include "app/DetectionService.h"
#include "app/KVCamera.h"
#include "app/KVDetectionResult.h"
#include "app/KVMotionDetector.h"
#include "platform/CameraQueue.h"
#include "platform/Clock.h"

namespace Kelvane::Mobile::App {

class KVCaptureService;

// Slots set are the messages the delegate answers; didCaptureImage is required.
struct KVCaptureServiceDelegate {
    std::function<void(KVCaptureService&, paperon::platform::PlatformImage const& photo,
                       std::shared_ptr<KVDetectionResult> detection)>
        didCaptureImage;
    std::function<void(KVCaptureService&, std::shared_ptr<KVDetectionResult>)> detected;
    std::function<void(KVCaptureService&, int stable, int required)> didEvaluateResult;
    std::function<void(KVCaptureService&)> didAutoTrigger;
    std::function<void(KVCaptureService&)> autoTriggerCanceled;
    // A still asked for (by the shutter or the automatic shot) that never
    // came, with the camera's reason; on the camera's completion thread.
    std::function<void(KVCaptureService&, std::string const& reason)> didFailCapturingImage;
    // nullptr: remove the outline.
    std::function<void(KVCaptureService&, std::shared_ptr<KVDetectionResult>)> proposesGUIUpdate;
};

class KVCaptureService : public std::enable_shared_from_this<KVCaptureService> {
  public:
    // Becomes the camera's delegate and the motion detector's (made from the
    // manager, threshold 0.15); the detection service runs on core and
    // measures frame rates on clock. REQUIRES: core and clock outlive it.
    static std::shared_ptr<KVCaptureService> initWithCamera(
        std::shared_ptr<KVCamera> camera, AppCore* core,
        std::unique_ptr<paperon::platform::MotionManager> motion,
        paperon::platform::Clock& clock = paperon::platform::Clock::real());
    ~KVCaptureService();
    KVCaptureService(const KVCaptureService&) = delete;
    KVCaptureService& operator=(const KVCaptureService&) = delete;

    // Camera start, processing on, trigger reset, frame output attached.
    void start();
    // While processing: frame output detached, processing off. The camera runs on.
    void stop();
    bool isProcessing() const { return processing_.load(); }

    // Turns a live result from the sensor's landscape frame into the portrait
    // still's: point i becomes (H - y, x), the sizes swap, flags false. A
    // result with fewer than four points gives one without points.
    static Imaging::DetectionResult rotateResult(Imaging::DetectionResult const* result);
    // One-off detections of a photograph (live resolution, or the still
    // re-detection against reference), run on "cameraQueue".
    std::shared_ptr<KVDetectionResult> detectDocument(
        paperon::platform::PlatformImage const& image);
    std::shared_ptr<KVDetectionResult> detectDocument(paperon::platform::PlatformImage const& image,
                                                      Imaging::DetectionResult const* reference);

    bool useAutoTrigger() const { return useAutoTrigger_.load(); }
    void setUseAutoTrigger(bool use) { useAutoTrigger_ = use; }
    bool didAutoTrigger() const { return didAutoTrigger_.load(); }
    bool deviceIsMoving() const { return deviceIsMoving_.load(); }
    bool isTooDark() const { return isTooDark_.load(); }
    float lightConditionThreshold() const { return lightConditionThreshold_.load(); }
    void setLightConditionThreshold(float t) { lightConditionThreshold_ = t; }
    float cameraBrightness() const { return cameraBrightness_.load(); }
    int initResolution() const { return initResolution_.load(); }
    int finalResolution() const { return finalResolution_.load(); }
    std::weak_ptr<KVCaptureServiceDelegate> delegate() const;
    void setDelegate(std::weak_ptr<KVCaptureServiceDelegate> delegate);
    std::shared_ptr<KVCamera> camera() const { return camera_; }
    std::shared_ptr<paperon::platform::VideoDataOutput> captureOutput() const { return output_; }
    std::shared_ptr<KVMotionDetector> motionDetector() const { return motionDetector_; }
    std::shared_ptr<paperon::platform::SerialQueue> cameraQueue() const { return cameraQueue_; }
    Imaging::DetectionResult autoTriggeringResult() const;
    // Main thread only.
    AutoTrigger const& autoTrigger() const { return *autoTrigger_; }

    // The delegate callbacks it answers.
    void captureOutputDidOutputSampleBuffer(paperon::platform::SampleBuffer const& sample);
    void cameraDidCaptureImage(paperon::platform::PlatformImage const& photo);
    void cameraCanceledTakingImage();
    void cameraDidFailCapturingImage(std::string const& reason);
    void motionDetectorDetectedMovementChange(KVMotionDetector& detector);

    static constexpr float kNoBrightness = std::numeric_limits<float>::max();

  private:
    KVCaptureService(std::shared_ptr<KVCamera> camera, AppCore* core,
                     paperon::platform::Clock& clock);
    void createFrameProcessor();
    void addOutputFrameProcessor();
    void removeOutputFrameProcessor();
    void resultAvailable(Imaging::DetectionResult const& result);
    void updateAutoTriggerWithResult(Imaging::DetectionResult const& result);
    void updateGuiService(std::shared_ptr<KVDetectionResult> const& kv,
                          Imaging::DetectionResult const& result);
    void notifyAutoTriggerCanceled();
    void setAutoTriggeringResult(Imaging::DetectionResult const& result);
    Imaging::DetectionResult detectStill(paperon::platform::PlatformImage const& photo);
    std::shared_ptr<KVCaptureServiceDelegate> lockDelegate() const;

    AppCore* core_;
    std::unique_ptr<DetectionService> detection_;
    std::unique_ptr<AutoTrigger> autoTrigger_;
    std::unique_ptr<CameraUIService> uiService_;
    std::atomic<bool> useAutoTrigger_{true};
    std::atomic<bool> didAutoTrigger_{false};
    std::atomic<bool> deviceIsMoving_{false};
    std::atomic<bool> isTooDark_{false};
    std::atomic<float> lightConditionThreshold_{-1.3f};
    std::atomic<float> cameraBrightness_{kNoBrightness};
    std::atomic<int> initResolution_{0};
    std::atomic<int> finalResolution_{0};
    // Mirrors the detection service's flag for the main thread; the service's
    // own flag is switched on "cameraQueue" only.
    std::atomic<bool> processing_{false};
    mutable std::mutex mutex_;
    std::weak_ptr<KVCaptureServiceDelegate> delegate_;
    Imaging::DetectionResult autoTriggeringResult_;
    std::shared_ptr<KVCamera> camera_;
    std::shared_ptr<KVCameraDelegate> cameraDelegate_;
    std::shared_ptr<paperon::platform::VideoDataOutput> output_;
    std::shared_ptr<KVMotionDetector> motionDetector_;
    std::shared_ptr<KVMotionDetectorDelegate> motionDelegate_;
    // Last, so it ends before the detection service its work uses.
    std::shared_ptr<paperon::platform::SerialQueue> cameraQueue_;
};

}  // namespace Kelvane::Mobile::App
