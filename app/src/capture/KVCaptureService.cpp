/*
 * Turns live camera frames into document detections, takes a picture by itself once they hold
 * steady, and detects again on the finished photo. Frames are processed on cameraQueue_; their
 * results are posted to the main thread, where resultAvailable hands them to the delegate, the
 * auto trigger and the GUI proposals. didAutoTrigger_ links the two halves: set when the trigger
 * asks for a picture, it lets detectStill use the stored frame result as reference, and start, a
 * cancellation or a failure clears it. Instances must come from initWithCamera, because the
 * constructor leaves the queue, output and delegates unset.
 */
#include "app/KVCaptureService.h"

#include "app/AppCore.h"
#include "app/ImageBuffer.h"
#include "common/LogService.h"
#include "common/NativeImage.h"

namespace Kelvane::Mobile::App {

using Imaging::DetectionResult;

KVCaptureService::KVCaptureService(std::shared_ptr<KVCamera> camera, AppCore* core,
                                   paperon::platform::Clock& clock)
    : core_(core),
      detection_(std::make_unique<DetectionService>(core, clock)),
      autoTrigger_(std::make_unique<AutoTrigger>()),
      uiService_(std::make_unique<CameraUIService>()),
      camera_(std::move(camera)) {}

std::shared_ptr<KVCaptureService> KVCaptureService::initWithCamera(
    std::shared_ptr<KVCamera> camera, AppCore* core,
    std::unique_ptr<paperon::platform::MotionManager> motion, paperon::platform::Clock& clock) {
    // The shared_ptr must exist before the wiring below, since createFrameProcessor calls
    // weak_from_this. The callbacks capture the service weakly because the service owns the
    // delegates that store them; a strong capture would be a cycle that keeps it alive for good.
    std::shared_ptr<KVCaptureService> service(new KVCaptureService(std::move(camera), core, clock));
    std::weak_ptr<KVCaptureService> weak = service;

    service->cameraDelegate_ = std::make_shared<KVCameraDelegate>();
    service->cameraDelegate_->didCaptureImage = [weak](KVCamera&, auto const& photo) {
        if (auto self = weak.lock()) self->cameraDidCaptureImage(photo);
    };
    service->cameraDelegate_->canceledTakingImage = [weak](KVCamera&) {
        if (auto self = weak.lock()) self->cameraCanceledTakingImage();
    };
    service->cameraDelegate_->didFailCapturingImage = [weak](KVCamera&, std::string const& reason) {
        if (auto self = weak.lock()) self->cameraDidFailCapturingImage(reason);
    };
    service->camera_->setDelegate(service->cameraDelegate_);

    service->motionDetector_ = KVMotionDetector::init(std::move(motion));
    // Replaces the lower default of 0.1 that KVMotionDetector::init has just set, so slight hand
    // tremor is less likely to count as movement.
    service->motionDetector_->setThreshold(0.15f);
    service->motionDelegate_ = std::make_shared<KVMotionDetectorDelegate>();
    service->motionDelegate_->detectedMovementChange = [weak](KVMotionDetector& detector) {
        if (auto self = weak.lock()) self->motionDetectorDetectedMovementChange(detector);
    };
    service->motionDetector_->setDelegate(service->motionDelegate_);

    service->initResolution_ = service->detection_->getResizeDimension();
    // Stills are detected at twice the live dimension: a resize dimension of 500 for frames would
    // give 1000 for the photo. detectStill switches between the two values.
    service->finalResolution_ = 2 * service->initResolution_.load();
    service->createFrameProcessor();
    return service;
}

// The weak pointers no longer lock at this point, so the queued block takes a raw this. That holds
// only because sync waits for the block to finish; an async block could run after the members are
// gone.
KVCaptureService::~KVCaptureService() {
    if (processing_.exchange(false)) removeOutputFrameProcessor();
    // Nothing may run on the queue once the service is gone: switch processing
    // off there (directly when the last owner let go on the queue itself).
    if (cameraQueue_->isCurrent())
        detection_->stopProcessing();
    else
        cameraQueue_->sync([this] { detection_->stopProcessing(); });
}

void KVCaptureService::createFrameProcessor() {
    output_ = std::make_shared<paperon::platform::VideoDataOutput>();
    output_->setAlwaysDiscardsLateVideoFrames(true);
    // Frame delivery, the switching of detection and the still detections share this one serial
    // queue, so they run one after another and need no lock around the detector.
    cameraQueue_ = std::make_shared<paperon::platform::SerialQueue>("cameraQueue");
    std::weak_ptr<KVCaptureService> weak = weak_from_this();
    output_->setSampleBufferDelegate(
        [weak](paperon::platform::SampleBuffer const& sample) {
            if (auto self = weak.lock()) self->captureOutputDidOutputSampleBuffer(sample);
        },
        cameraQueue_);
    output_->setPixelFormatBGRA();
}

void KVCaptureService::addOutputFrameProcessor() { camera_->addOutput(output_); }
void KVCaptureService::removeOutputFrameProcessor() { camera_->removeOutput(output_); }

std::weak_ptr<KVCaptureServiceDelegate> KVCaptureService::delegate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return delegate_;
}

void KVCaptureService::setDelegate(std::weak_ptr<KVCaptureServiceDelegate> delegate) {
    std::lock_guard<std::mutex> lock(mutex_);
    delegate_ = std::move(delegate);
}

// The mutex covers only the step from weak to shared pointer. Callbacks run after it is released,
// so a delegate may call setDelegate or autoTriggeringResult from inside them without a deadlock.
std::shared_ptr<KVCaptureServiceDelegate> KVCaptureService::lockDelegate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return delegate_.lock();
}

// Returns a copy made under the lock, because detectStill reads the value on cameraQueue_ while
// the trigger stores it from the main thread.
DetectionResult KVCaptureService::autoTriggeringResult() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return autoTriggeringResult_;
}

void KVCaptureService::setAutoTriggeringResult(DetectionResult const& result) {
    std::lock_guard<std::mutex> lock(mutex_);
    autoTriggeringResult_ = result;
}

// The output is attached last, after startProcessing has been queued and the trigger state
// cleared. A frame of the new run therefore finds detection switched on and cannot meet a leftover
// didAutoTrigger_ from the run before.
void KVCaptureService::start() {
    camera_->start();
    processing_ = true;
    std::weak_ptr<KVCaptureService> weak = weak_from_this();
    cameraQueue_->async([weak] {
        if (auto self = weak.lock()) self->detection_->startProcessing();
    });
    didAutoTrigger_ = false;
    deviceIsMoving_ = false;
    autoTrigger_->reset();
    addOutputFrameProcessor();
}

void KVCaptureService::stop() {
    // The exchange lets one caller through per start, so a repeated stop, or the destructor after
    // a stop, does not remove the output twice.
    if (!processing_.exchange(false)) return;
    removeOutputFrameProcessor();
    std::weak_ptr<KVCaptureService> weak = weak_from_this();
    cameraQueue_->async([weak] {
        if (auto self = weak.lock()) self->detection_->stopProcessing();
    });
}

void KVCaptureService::captureOutputDidOutputSampleBuffer(
    paperon::platform::SampleBuffer const& sample) {
    // Frames already queued when stopProcessing runs end here without a result.
    if (!detection_->isProcessing()) return;
    DetectionResult result;
    {
        // The inner braces end the life of the buffer wrapper as soon as detection is done, before
        // the result is posted.
        iOSImageBuffer buffer(sample.imageBuffer);
        if (!buffer.valid()) return;
        try {
            result = detection_->processFrame(buffer.image());
        } catch (std::exception const& e) {
            // The frame is lost, not the queue.
            LogService::Error(std::string("Failure in KVCaptureService frame detection: ") +
                              e.what());
            return;
        }
    }
    // Posted before the brightness is read: the main thread stamps the result
    // with whatever darkness is current when it runs.
    std::shared_ptr<KVCaptureService> self = shared_from_this();
    // The posted call owns the service and a copy of the result, so both outlive this frame even
    // if the last outside owner lets go meanwhile.
    core_->callInMainThread([self, result] { self->resultAvailable(result); });
    // A frame without a brightness value keeps the last one known. Equality counts as dark: with a
    // threshold of 0, a brightness of 0 is too dark and 0.5 is not.
    if (sample.exifBrightness) cameraBrightness_ = *sample.exifBrightness;
    isTooDark_ = cameraBrightness_.load() <= lightConditionThreshold_.load();
}

void KVCaptureService::resultAvailable(DetectionResult const& result) {
    auto kv = std::make_shared<KVDetectionResult>(&result);
    // Until a first brightness has arrived, the result is not stamped with a darkness at all.
    if (cameraBrightness_.load() != kNoBrightness) kv->setTooDark(isTooDark_);
    auto delegate = lockDelegate();
    if (delegate && delegate->detected) delegate->detected(*this, kv);
    // Results seen while the device moves, the option is off or the light is too low do not reach
    // the trigger, though the delegate has already received them.
    if (!deviceIsMoving_ && useAutoTrigger_ && !isTooDark_) updateAutoTriggerWithResult(result);
    if (delegate && delegate->proposesGUIUpdate) updateGuiService(kv, result);
}

void KVCaptureService::updateAutoTriggerWithResult(DetectionResult const& result) {
    auto [ready, stable, required] =
        autoTrigger_->processResult(detection_->performanceHints().autoTriggerProperties(), result);
    (void)ready;
    auto delegate = lockDelegate();
    if (delegate && delegate->didEvaluateResult)
        delegate->didEvaluateResult(*this, stable, required);
    // didEvaluateResult above still reports progress after the shot was requested, but the latch
    // keeps later stable frames from requesting a second one. With 5 required, stable values 3 and
    // 4 return here and 5 goes on.
    if (stable < required || didAutoTrigger_) return;
    didAutoTrigger_ = true;
    // Stored before takePicture, so the reference is in place whenever the photo arrives.
    setAutoTriggeringResult(rotateResult(&result));
    camera_->takePicture();
    if (delegate && delegate->didAutoTrigger) delegate->didAutoTrigger(*this);
}

// Turns the result by a quarter, mapping each corner (x, y) to (h - y, x) and swapping width and
// height. In a 1920 x 1080 frame the corner (100, 200) becomes (880, 100) in a 1080 x 1920 one.
// Corners keep their index; with fewer than four, only the swapped size is returned.
DetectionResult KVCaptureService::rotateResult(DetectionResult const* result) {
    DetectionResult rotated;
    if (result->size() >= 4) {
        float h = static_cast<float>(result->imageHeight());
        DetectionResult::Points points;
        for (size_t i = 0; i < 4; ++i) points.push_back({h - (*result)[i].y, (*result)[i].x});
        rotated = DetectionResult(points);
    }
    rotated.setImageWidth(result->imageHeight());
    rotated.setImageHeight(result->imageWidth());
    return rotated;
}

void KVCaptureService::updateGuiService(std::shared_ptr<KVDetectionResult> const& kv,
                                        DetectionResult const& result) {
    // The two answers are independent: update sends the new result, and a false keep sends
    // nullptr, after it if both apply. With keep alone nothing is sent, so the delegate must
    // accept a null result and keep its last one otherwise.
    auto [keep, update] = uiService_->shouldUpdateGUI(
        detection_->performanceHints().visualizationProperties(), result);
    auto delegate = lockDelegate();
    if (!delegate || !delegate->proposesGUIUpdate) return;
    if (update) delegate->proposesGUIUpdate(*this, kv);
    if (!keep) delegate->proposesGUIUpdate(*this, nullptr);
}

// Must not be called on cameraQueue_ itself, because sync would wait for its own caller. The wait
// is also what lets the block capture locals by reference.
DetectionResult KVCaptureService::detectStill(paperon::platform::PlatformImage const& photo) {
    DetectionResult result;
    // Behind the frame still in detection: the detector is never shared.
    cameraQueue_->sync([&] {
        std::shared_ptr<Image const> image = iOSImage(photo).image();
        detection_->setResizeDimension(finalResolution_);
        try {
            result = didAutoTrigger_ ? detection_->detect(image, autoTriggeringResult())
                                     : detection_->detect(image);
        } catch (std::exception const& e) {
            LogService::Error(std::string("Failure in KVCaptureService still detection: ") +
                              e.what());
            result = DetectionResult();
        }
        // Reached after a caught detection failure too, so the next live frames do not run at the
        // larger dimension.
        detection_->setResizeDimension(initResolution_);
    });
    return result;
}

void KVCaptureService::cameraDidCaptureImage(paperon::platform::PlatformImage const& photo) {
    // Stopping first keeps new frames from competing with the still. A failed detection yields an
    // empty result, and the delegate still gets the photo.
    stop();
    DetectionResult result = detectStill(photo);
    setAutoTriggeringResult(result);
    auto kv = std::make_shared<KVDetectionResult>(&result);
    auto delegate = lockDelegate();
    if (delegate && delegate->didCaptureImage) delegate->didCaptureImage(*this, photo, kv);
}

void KVCaptureService::cameraCanceledTakingImage() { notifyAutoTriggerCanceled(); }

// The automatic shot is over as well: the trigger may fire again.
void KVCaptureService::cameraDidFailCapturingImage(std::string const& reason) {
    didAutoTrigger_ = false;
    auto delegate = lockDelegate();
    if (delegate && delegate->didFailCapturingImage) delegate->didFailCapturingImage(*this, reason);
}

void KVCaptureService::notifyAutoTriggerCanceled() {
    didAutoTrigger_ = false;
    auto delegate = lockDelegate();
    if (delegate && delegate->autoTriggerCanceled) delegate->autoTriggerCanceled(*this);
}

void KVCaptureService::motionDetectorDetectedMovementChange(KVMotionDetector& detector) {
    deviceIsMoving_ = detector.isMoving();
    if (!deviceIsMoving_) return;
    autoTrigger_->reset();
    // Only an automatic shot is withdrawn on movement; a picture requested elsewhere goes on. The
    // latch is not cleared here but in cameraCanceledTakingImage, when the camera reports the
    // cancellation.
    if (didAutoTrigger_) camera_->cancelTakePicture();
}

std::shared_ptr<KVDetectionResult> KVCaptureService::detectDocument(
    paperon::platform::PlatformImage const& image) {
    DetectionResult result;
    cameraQueue_->sync([&] { result = detection_->detect(iOSImage(image).image()); });
    return std::make_shared<KVDetectionResult>(&result);
}

// The reference must not be null, as it is dereferenced unchecked. Unlike detectStill, this leaves
// the resize dimension as it is.
std::shared_ptr<KVDetectionResult> KVCaptureService::detectDocument(
    paperon::platform::PlatformImage const& image, DetectionResult const* reference) {
    DetectionResult result;
    cameraQueue_->sync([&] { result = detection_->detect(iOSImage(image).image(), *reference); });
    return std::make_shared<KVDetectionResult>(&result);
}

}  // namespace Kelvane::Mobile::App
