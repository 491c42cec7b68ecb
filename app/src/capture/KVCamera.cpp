/*
 * Runs a capture session over one device and turns a request for a picture into exactly one kind
 * of answer to the delegate: a photo, a failure or a cancellation. takePicture() either shoots at
 * once or leaves the shot to the focus observer, and both ways meet in _takePicture(), which reads
 * and then clears the trigger and cancel flags. Device settings are changed under the device's
 * configuration lock, which may be refused. The focus point is shared by the whole process, while
 * mutex_ guards the delegate and the orientation provider.
 */
#include "app/KVCamera.h"

#include <cmath>
#include <opencv2/imgproc.hpp>

#include "app/AppCore.h"
#include "common/LogService.h"
#include "platform/Codecs.h"

namespace Kelvane::Mobile::App {
namespace {

using paperon::platform::CGPoint;
using paperon::platform::FocusAuto;
using paperon::platform::FocusContinuous;
using paperon::platform::FocusLocked;

// Guards the one focus point that all cameras share; readers get a copy, so no device call is made
// with this mutex held.
std::mutex autoFocusPointMutex;
CGPoint sharedAutoFocusPoint{0.5, 0.5};

void setSharedAutoFocusPoint(CGPoint point) {
    std::lock_guard<std::mutex> lock(autoFocusPointMutex);
    sharedAutoFocusPoint = point;
}

// Runs one locked configuration change; false when the lock is refused.
template <typename Change>
bool configure(paperon::platform::CaptureDevice& device, Change change) {
    // After a refusal the change has not run at all, so callers can use the result to keep their
    // own state in step with the device.
    if (!device.lockForConfiguration()) return false;
    change();
    device.unlockForConfiguration();
    return true;
}

paperon::platform::PlatformImage decodeStill(std::vector<unsigned char> const& jpeg) {
    // OpenCV decodes to BGR order, so the channels are swapped before the picture is labelled RGB.
    // Undecodable data gives an empty picture, which _takePicture() reports as a failure.
    cv::Mat bgr = paperon::platform::codecs::imdecode(jpeg, cv::IMREAD_COLOR);
    if (bgr.empty()) return {};
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    return paperon::platform::PlatformImage(rgb, paperon::platform::ColorModel::RGB);
}

}  // namespace

int KVUIOrientationProvider::orientation() const {
    return paperon::platform::CameraEnvironment::interfaceOrientation();
}

int KVAVCaptureVideoOrientation::fromUIInterfaceOrientation(int orientation) {
    // The interface and video orientations share the numbers 1 to 4, so 3 stays 3; anything else,
    // such as 5, becomes 0, which _takePicture() takes as "leave the connection as it is".
    return orientation >= 1 && orientation <= 4 ? orientation : 0;
}

KVCamera::KVCamera(Device device, AppCore* core)
    : device_(std::move(device)),
      orientationProvider_(std::make_shared<KVUIOrientationProvider>()),
      core_(core) {}

std::shared_ptr<KVCamera> KVCamera::initWithDevicePosition(int position, AppCore* core) {
    return initWithCaptureDevice(deviceForPosition(position), core);
}

std::shared_ptr<KVCamera> KVCamera::initWithCaptureDevice(Device device, AppCore* core) {
    // The shared_ptr must own the camera before createVideoInput() runs, because weak_from_this()
    // gives an empty pointer until then and the observers would never reach the camera. The
    // session also has to exist before the input is added to it.
    std::shared_ptr<KVCamera> camera(new KVCamera(std::move(device), core));
    // Resets the point for the whole process, so one chosen through an earlier camera is lost.
    setSharedAutoFocusPoint({0.5, 0.5});
    camera->createSession();
    camera->createImageOutput();
    camera->createVideoInput();
    return camera;
}

KVCamera::Device KVCamera::deviceForPosition(int position) {
    for (auto const& device : paperon::platform::CameraEnvironment::videoDevices())
        if (device && device->position() == position) return device;
    return nullptr;
}

KVCamera::~KVCamera() {
    // The device is shared and may outlive the camera, so its observers are taken off here.
    if (device_) {
        device_->removeObserver(subjectAreaToken_);
        device_->removeObserver(focusToken_);
    }
    session_->stopRunning();
}

void KVCamera::createSession() {
    session_ = std::make_shared<paperon::platform::CaptureSession>();
    session_->setSessionPreset("AVCaptureSessionPresetPhoto");
}

void KVCamera::createImageOutput() {
    still_ = std::make_shared<paperon::platform::StillImageOutput>();
}

void KVCamera::createVideoInput() {
    if (!device_) return;  // no device at the position: a camera without input
    // A refused input leaves hasInput_ unset, yet the observers below are still registered.
    if (session_->canAddInput(device_)) {
        session_->addInput(device_);
        hasInput_ = true;
    }
    // The observers hold the camera weakly, so releasing it still ends it.
    std::weak_ptr<KVCamera> weak = weak_from_this();
    // When the scene changes, focus returns to the shared point as it is at that moment, not as it
    // was at registration.
    subjectAreaToken_ = device_->addSubjectAreaObserver([weak] {
        if (auto camera = weak.lock()) camera->continuousFocusAtPoint(autoFocusPoint());
    });
    focusToken_ = device_->addAdjustingFocusObserver([weak](bool adjusting) {
        if (auto camera = weak.lock()) camera->observeAdjustingFocus(adjusting);
    });
    // Without monitoring switched on, the device reports no subject area changes and the first
    // observer stays silent.
    configure(*device_, [&] { device_->setSubjectAreaChangeMonitoringEnabled(true); });
}

std::weak_ptr<KVCameraDelegate> KVCamera::delegate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return delegate_;
}

void KVCamera::setDelegate(std::weak_ptr<KVCameraDelegate> delegate) {
    std::lock_guard<std::mutex> lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<KVOrientationProvider> KVCamera::orientationProvider() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return orientationProvider_;
}

void KVCamera::setOrientationProvider(std::shared_ptr<KVOrientationProvider> provider) {
    std::lock_guard<std::mutex> lock(mutex_);
    orientationProvider_ = std::move(provider);
}

void KVCamera::start() {
    if (session_->isRunning()) return;
    session_->startRunning();
    // Applies the remembered light setting again, so a light switched on before a stop() comes
    // back with the next start().
    setLightEnabled(lightEnabled_);
    addImageOutputHandler();
}

void KVCamera::stop() {
    if (!session_->isRunning()) return;
    removeImageOutputHandler();
    // Outputs others attached (the capture service's frames) go as well.
    for (auto const& output : session_->outputs()) session_->removeOutput(output);
    session_->stopRunning();
}

std::shared_ptr<paperon::platform::CaptureVideoPreviewLayer> KVCamera::createPreviewLayer() const {
    return std::make_shared<paperon::platform::CaptureVideoPreviewLayer>(session_);
}

void KVCamera::addImageOutputHandler() { addOutput(still_); }
void KVCamera::removeImageOutputHandler() { removeOutput(still_); }

bool KVCamera::addOutput(std::shared_ptr<paperon::platform::CaptureOutput> const& output) {
    if (!session_->canAddOutput(output)) return false;
    session_->addOutput(output);
    return true;
}

void KVCamera::removeOutput(std::shared_ptr<paperon::platform::CaptureOutput> const& output) {
    session_->removeOutput(output);
}

bool KVCamera::hasTorch() const {
    // Both modes are required because setLightEnabled() switches between them.
    return device_ && device_->hasTorch() &&
           device_->isTorchModeSupported(paperon::platform::TorchOn) &&
           device_->isTorchModeSupported(paperon::platform::TorchOff);
}

void KVCamera::setLightEnabled(bool enabled) {
    if (!hasTorch()) return;
    // The setting is remembered only once the device took it; after a refused lock the old value
    // stays and is what start() applies.
    if (configure(*device_, [&] {
            device_->setTorchMode(enabled ? paperon::platform::TorchOn
                                          : paperon::platform::TorchOff);
        }))
        lightEnabled_ = enabled;
}

bool KVCamera::hasFocus() const {
    return device_ &&
           (device_->isFocusModeSupported(FocusContinuous) ||
            device_->isFocusModeSupported(FocusAuto) || device_->isFocusModeSupported(FocusLocked));
}

bool KVCamera::hasExposure() const {
    return device_ && (device_->isExposureModeSupported(0) || device_->isExposureModeSupported(1) ||
                       device_->isExposureModeSupported(2));
}

CGPoint KVCamera::autoFocusPoint() {
    std::lock_guard<std::mutex> lock(autoFocusPointMutex);
    return sharedAutoFocusPoint;
}

bool KVCamera::setAutoFocusAtPoint(CGPoint point) {
    // The point is stored before the device is asked, so it serves later focus passes even if this
    // one fails.
    setSharedAutoFocusPoint(point);
    return focusOnAutoFocusPoint();
}

bool KVCamera::focusOnAutoFocusPoint() { return autoFocusAtPoint(autoFocusPoint()); }
bool KVCamera::focusOnCenter() { return setAutoFocusAtPoint(CGPoint{0.5, 0.5}); }
bool KVCamera::autoFocusAtPoint(CGPoint point) { return setAutoFocusAtPoint(point, FocusAuto); }

bool KVCamera::continuousFocusAtPoint(CGPoint point) {
    return setAutoFocusAtPoint(point, FocusContinuous);
}

// The first way the device allows: the point with the mode, else locked
// focus, else continuous focus.
bool KVCamera::setAutoFocusAtPoint(CGPoint point, int mode) {
    // Unlike the overload without a mode, this leaves the shared point alone. True means that some
    // mode was set, not that the point was used: the fallbacks below ignore it.
    if (!device_) return false;
    if (device_->isFocusPointOfInterestSupported() && device_->isFocusModeSupported(mode))
        return configure(*device_, [&] {
            // The point goes first, since setting the mode is what starts focusing at it.
            device_->setFocusPointOfInterest(point.x, point.y);
            device_->setFocusMode(mode);
        });
    for (int fallback : {FocusLocked, FocusContinuous})
        if (device_->isFocusModeSupported(fallback))
            return configure(*device_, [&] { device_->setFocusMode(fallback); });
    return false;
}

void KVCamera::takePicture() {
    // The trigger is raised before focusing because observeAdjustingFocus() shoots only while it
    // is set. A cancel requested before this call is forgotten.
    triggered_ = true;
    shouldCancel_ = false;
    // Wait only for a pass that really began: locked or continuous focus runs
    // none, and the shot would wait for ever.
    if (autofocusBefore_ && device_ && !device_->isAdjustingFocus() && hasFocus() &&
        focusOnAutoFocusPoint() && device_->isAdjustingFocus())
        return;
    _takePicture();
}

// Takes effect when _takePicture() next runs, typically at the end of the focus pass; a still
// already requested is delivered all the same.
void KVCamera::cancelTakePicture() { shouldCancel_ = true; }

void KVCamera::observeAdjustingFocus(bool newValue) {
    // Focus passes that no takePicture() is waiting for, such as refocusing after a scene change,
    // end here without a shot.
    if (triggered_ && !newValue) _takePicture();
}

void KVCamera::_takePicture() {
    auto delegate = this->delegate().lock();
    if (shouldCancel_) {
        if (delegate && delegate->canceledTakingImage) delegate->canceledTakingImage(*this);
    } else {
        auto& connection = still_->videoConnection();
        if (connection.isVideoOrientationSupported()) {
            auto provider = orientationProvider();
            int orientation = KVAVCaptureVideoOrientation::fromUIInterfaceOrientation(
                provider ? provider->orientation() : 0);
            if (orientation != 0) connection.setVideoOrientation(orientation);
        }
        // The still may arrive after the camera is released; the weak pointer then lets the
        // callback end without telling anyone.
        std::weak_ptr<KVCamera> weak = weak_from_this();
        if (paperon::platform::CameraEnvironment::cameraSourceAvailable()) {
            still_->captureStillImageAsynchronously(
                [weak](std::shared_ptr<std::vector<unsigned char>> jpeg) {
                    auto camera = weak.lock();
                    if (!camera) return;
                    // Whoever waits for the still must hear that none comes.
                    if (!jpeg) return camera->deliverFailure("the camera gave no picture");
                    auto image = decodeStill(*jpeg);
                    if (image.empty())
                        return camera->deliverFailure("the still image could not be decoded");
                    camera->deliverPhoto(image);
                });
        } else {
            // With no camera source a drawn picture stands in, and it reaches the delegate by the
            // same deliverPhoto() as a real still.
            auto image = testPicture(paperon::platform::CameraEnvironment::deviceOrientation());
            core_->callInMainThread([weak, image] {
                if (auto camera = weak.lock()) camera->deliverPhoto(image);
            });
        }
    }
    // Cleared as soon as the still is requested, not when it arrives, so a later end of focusing
    // does not take a second picture.
    triggered_ = false;
    shouldCancel_ = false;
}

void KVCamera::deliverPhoto(paperon::platform::PlatformImage const& image) {
    auto delegate = this->delegate().lock();
    if (delegate && delegate->didCaptureImage) delegate->didCaptureImage(*this, image);
}

void KVCamera::deliverFailure(std::string const& reason) {
    // Logged first, so the reason is recorded even when no delegate is left to hear it.
    LogService::Error("KVCamera: " + reason);
    auto delegate = this->delegate().lock();
    if (delegate && delegate->didFailCapturingImage) delegate->didFailCapturingImage(*this, reason);
}

paperon::platform::PlatformImage KVCamera::testPicture(int deviceOrientation) {
    // Orientations 1 and 2 give 2448 x 3264 pixels, all others 3264 x 2448.
    bool portrait = deviceOrientation == 1 || deviceOrientation == 2;
    int w = portrait ? 2448 : 3264, h = portrait ? 3264 : 2448;
    double W = w, H = h;
    cv::Mat rgb(h, w, CV_8UC3, cv::Scalar(0, 0, 0));
    auto fill = [&](double x, double y, double rw, double rh, cv::Scalar colour) {
        // Corners are rounded rather than sizes, and cv::Rect leaves out the second corner. In
        // portrait the red block runs from (816, 816) to (1632, 3264), so it ends exactly at the
        // lower edge of the picture.
        cv::Point from(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
        cv::Point to(static_cast<int>(std::lround(x + rw)), static_cast<int>(std::lround(y + rh)));
        cv::rectangle(rgb, cv::Rect(from, to), colour, cv::FILLED);
    };
    fill(W / 3, H / 4, W / 3, 3 * H / 4, cv::Scalar(255, 0, 0));
    fill(0, 3 * H / 4, W / 2, H / 5, cv::Scalar(0, 255, 0));
    // Painted last, so it covers the red block where they cross: in portrait it spans x 245 to
    // 2149 and y 1088 to 1741.
    fill(W / 10, H / 3, 7 * W / 9, H / 5, cv::Scalar(255, 255, 255));
    return paperon::platform::PlatformImage(rgb, paperon::platform::ColorModel::RGB);
}

}  // namespace Kelvane::Mobile::App
