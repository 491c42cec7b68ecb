/*
 * Passes the settings and requests of a user interface on to an iOSImageProcessor and brings its
 * answers back to a delegate. Plain integers are translated into the processor's own types on the
 * way in. Computing happens on the processor's task queue; the notify methods are called back on
 * the main thread and forward to the delegate if it still exists. This object owns the processor,
 * which holds only a weak pointer back, so neither keeps the other alive in a circle.
 */
#include "app/KVImageProcessor.h"

#include <iterator>

#include "app/iOSImageProcessor.h"
#include "common/NativeImage.h"

namespace Kelvane::Mobile::App {
namespace {

using paperon::platform::PlatformImage;

struct ColorMode {
    Colorspace colorspace;
    bool whiteBalance;
};

// The index is the mode number taken by setColorMode, so the order must not change: mode 0 is the
// only one with white balance, and mode 3 is black and white.
constexpr ColorMode kColorModes[] = {
    {Colorspace::RGB, true},
    {Colorspace::RGB, false},
    {Colorspace::Gray, false},
    {Colorspace::Bitonal, false},
};

}  // namespace

KVImageProcessor::KVImageProcessor(PlatformImage const& image) : inputImage_(image) {}

std::shared_ptr<KVImageProcessor> KVImageProcessor::initWithImage(PlatformImage const& image) {
    return initWithImage(image, iOSAppCore::Instance());
}

std::shared_ptr<KVImageProcessor> KVImageProcessor::initWithImage(PlatformImage const& image,
                                                                  AppCore* core) {
    std::shared_ptr<KVImageProcessor> bridge(new KVImageProcessor(image));
    // The bridge must already belong to a shared_ptr here, because the processor keeps a weak
    // pointer to it. The processor needs a shared_ptr too: its queued tasks hold it through
    // shared_from_this.
    bridge->imageProcessor_ = std::make_shared<iOSImageProcessor>(bridge, core);
    bridge->imageProcessor_->setInputImage(std::make_shared<iOSImage>(image));
    return bridge;
}

void KVImageProcessor::setColorMode(int mode) {
    // A mode outside the table, such as -1 or 4, leaves both the processor and colorMode_ as they
    // were.
    if (mode < 0 || mode >= static_cast<int>(std::size(kColorModes))) return;
    imageProcessor_->setColorspace(kColorModes[mode].colorspace, kColorModes[mode].whiteBalance);
    colorMode_ = mode;
}

// 1 adds a quarter turn and 0 three quarters, which is a quarter turn the other way; other values
// do nothing.
void KVImageProcessor::rotateImage(int direction) {
    if (direction == 1) imageProcessor_->rotate(Imaging::RotationQuarter);
    if (direction == 0) imageProcessor_->rotate(Imaging::RotationThreeQuarters);
}

void KVImageProcessor::resetRotation() { imageProcessor_->resetRotation(); }

void KVImageProcessor::setDetectionResult(std::shared_ptr<KVDetectionResult> const& result) {
    // Null keeps the earlier detection; it does not clear it.
    if (!result) return;
    imageProcessor_->setDetection(result->storedResult());
}

std::shared_ptr<KVDetectionResultPrivate> KVImageProcessor::detectionResult() const {
    Imaging::DetectionResult detection = imageProcessor_->parameter().detection;
    return std::make_shared<KVDetectionResultPrivate>(&detection);
}

int KVImageProcessor::brightnessLevel() const {
    return imageProcessor_->parameter().brightnessLevel;
}

void KVImageProcessor::setBrightnessLevel(int level) { imageProcessor_->setBrightnessLevel(level); }

int KVImageProcessor::contrastLevel() const { return imageProcessor_->parameter().contrastLevel; }

void KVImageProcessor::setContrastLevel(int level) { imageProcessor_->setContrastLevel(level); }

void KVImageProcessor::setPageFormatWidth(int width, int height, bool receipt) {
    // The sides are in millimetres: 210 by 297 gives a target aspect ratio of about 0.707. A
    // receipt has no fixed length, so its ratio becomes 0.
    imageProcessor_->setTargetPageFormat(PageFormat(width, height, receipt), 1);
}

void KVImageProcessor::setPageFormatThreshold(float threshold) {
    imageProcessor_->setPageFormatMachtingThreshold(threshold);
}

int KVImageProcessor::horizontalDpi() const { return inputImage_.metaData().horizontalDpi; }

int KVImageProcessor::verticalDpi() const { return inputImage_.metaData().verticalDpi; }

// Requests made while a preview runs are merged: three calls during one run lead to one further
// run, which reads the settings as they are when it starts.
void KVImageProcessor::computePreview() { imageProcessor_->computePreviewImage(); }

void KVImageProcessor::computeResult() { imageProcessor_->computeResultImage(); }

bool KVImageProcessor::computeLowResPreview() const {
    return imageProcessor_->computeLowResPreview();
}

// This also decides how a result is made: with low resolution on, computeResult processes the
// whole input instead of reusing the last preview.
void KVImageProcessor::setComputeLowResPreview(bool lowRes) {
    imageProcessor_->setComputeLowResPreview(lowRes);
}

bool KVImageProcessor::isComputing() const { return imageProcessor_->processing(); }

void KVImageProcessor::notifyStartedProcessing() {
    auto delegate = delegate_.lock();
    // The start callback is optional, hence the second test.
    if (delegate && delegate->imageProcessorStartedComputing)
        delegate->imageProcessorStartedComputing(*this);
}

void KVImageProcessor::notifyFinishedProcessing(PlatformImage const& image) {
    if (auto delegate = delegate_.lock())
        delegate->imageProcessorDidFinishComputingPreviewImage(*this, image);
}

// The picture is empty when the result failed, whereas a failed preview makes no finishing call.
void KVImageProcessor::notifyFinishedResult(PlatformImage const& image) {
    if (auto delegate = delegate_.lock())
        delegate->imageProcessorDidFinishComputingResultImage(*this, image);
}

}  // namespace Kelvane::Mobile::App
