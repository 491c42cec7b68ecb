// The screen-side face of the image processor: a screen makes one per
// picture, sets the user's choices in screen terms (colour mode, rotation
// direction, brightness and contrast steps, corners, page format in
// millimetres), asks for previews and the result, and receives the pictures
// on the main thread through its delegate.
//
// Ownership: made by initWithImage and held through std::shared_ptr. It owns
// the core processor; a queued task keeps the processor alive after this
// object is gone, and the task's notifications then do nothing.
//
// Threads: every method on the main thread; the delegate is called there only.
#pragma once

#include <functional>
#include <memory>

#include "app/AppCore.h"
#include "app/ImageProcessor.h"
#include "app/KVDetectionResult.h"
#include "platform/PlatformImage.h"

namespace Kelvane::Mobile::App {

class KVImageProcessor;

// Held weakly. The pictures share their pixels with the processor's images.
class KVImageProcessorDelegate {
  public:
    virtual ~KVImageProcessorDelegate() = default;
    virtual void imageProcessorDidFinishComputingPreviewImage(
        KVImageProcessor& processor, paperon::platform::PlatformImage const& image) = 0;
    virtual void imageProcessorDidFinishComputingResultImage(
        KVImageProcessor& processor, paperon::platform::PlatformImage const& image) = 0;
    // Optional: set means the delegate responds.
    std::function<void(KVImageProcessor&)> imageProcessorStartedComputing;
};

class KVImageProcessor : public std::enable_shared_from_this<KVImageProcessor> {
  public:
    // Stores the picture and hands it to a new iOSImageProcessor on the
    // process's core (iOSAppCore::Instance()), or on the given core.
    static std::shared_ptr<KVImageProcessor> initWithImage(
        paperon::platform::PlatformImage const& image);
    static std::shared_ptr<KVImageProcessor> initWithImage(
        paperon::platform::PlatformImage const& image, AppCore* core);

    std::weak_ptr<KVImageProcessorDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<KVImageProcessorDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    paperon::platform::PlatformImage const& inputImage() const { return inputImage_; }
    std::shared_ptr<ImageProcessor> imageProcessor() const { return imageProcessor_; }

    // Colour modes: 0 RGB balanced, 1 RGB, 2 gray, 3 bitonal (the last three
    // unbalanced). Other values are ignored. 0 at creation.
    int colorMode() const { return colorMode_; }
    void setColorMode(int mode);

    // 1 turns a quarter counter-clockwise, 0 a quarter clockwise; other
    // values are ignored.
    void rotateImage(int direction);
    void resetRotation();

    // A null result is ignored; otherwise a copy of its stored core result.
    void setDetectionResult(std::shared_ptr<KVDetectionResult> const& result);
    // A new result made from the processor's current detection.
    std::shared_ptr<KVDetectionResultPrivate> detectionResult() const;

    // No range test (the screens use -5..5).
    int brightnessLevel() const;
    void setBrightnessLevel(int level);
    int contrastLevel() const;
    void setContrastLevel(int level);

    // Millimetres; 0 x 0 selects no target (the page keeps its measured aspect
    // and its resolution). Adjustment mode 1.
    void setPageFormatWidth(int width, int height, bool receipt = false);
    void setPageFormatThreshold(float threshold);

    // The input picture's metadata resolution (300 without a record).
    int horizontalDpi() const;
    int verticalDpi() const;

    void computePreview();
    void computeResult();
    bool computeLowResPreview() const;
    void setComputeLowResPreview(bool lowRes);
    // A preview run is queued or running.
    bool isComputing() const;

    // Called by the iOSImageProcessor on the main thread: forward to the
    // delegate (the first only when it responds).
    void notifyStartedProcessing();
    void notifyFinishedProcessing(paperon::platform::PlatformImage const& image);
    void notifyFinishedResult(paperon::platform::PlatformImage const& image);

  private:
    explicit KVImageProcessor(paperon::platform::PlatformImage const& image);

    int colorMode_ = 0;
    std::weak_ptr<KVImageProcessorDelegate> delegate_;
    paperon::platform::PlatformImage inputImage_;
    std::shared_ptr<ImageProcessor> imageProcessor_;
};

}  // namespace Kelvane::Mobile::App
