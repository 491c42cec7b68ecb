// Computes the cleaned page of one picture in the background: previews while
// the user changes colour mode, brightness, contrast, rotation or corners, and
// the final result when the page is accepted. Every computation is a
// priority-0 task of the core's task queue.
//
// Previews are coalesced: while one is queued or running, any number of
// further requests give exactly one more run, which starts when the current
// one ends and uses the choices current then. A request is never lost: either
// it starts a run or the ending run sees it and starts one more.
//
// The settings (parameter set and target format) are written by the main
// thread and copied under a lock when a task starts, so a run works on one
// consistent set however the user keeps changing them.
//
// Notifications come on the worker thread; the platform subclass
// (iOSImageProcessor) forwards them to the main thread. A task whose image
// work fails logs one "Failure in ImageProcessor::..." line and sends no
// finished notification; a failed preview still ends the run (and starts the
// pending one), so later requests are served.
//
// Threads: setters and requests from the main thread (any thread is safe);
// computations on the task queue's worker, one at a time. A run makes its
// platform image on the platform's main thread (Image::native): that thread
// must run its loop and must not wait for the worker meanwhile.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "app/AppCore.h"
#include "app/ImageProvider.h"
#include "app/PageFormat.h"
#include "app/ProcessContext.h"
#include "app/ProcessParameter.h"
#include "common/NativeImage.h"
#include "imaging/DetectionResult.h"
#include "imaging/Rotation.h"

namespace Kelvane::Mobile::App {

class ImageProcessor : public std::enable_shared_from_this<ImageProcessor> {
  public:
    // REQUIRES: core outlives the processor and its queued tasks. The
    // processor must be owned by a std::shared_ptr before a request is made.
    explicit ImageProcessor(AppCore* core);
    virtual ~ImageProcessor();
    ImageProcessor(const ImageProcessor&) = delete;
    ImageProcessor& operator=(const ImageProcessor&) = delete;

    // Called on the worker thread: when a preview run or a result is queued
    // (on the requesting thread then), when a preview is ready, and when the
    // result is ready.
    virtual void notifyStartedProcessing() = 0;
    virtual void notifyFinishedProcessing(std::shared_ptr<NativeImage> image) = 0;
    virtual void notifyFinishedResult(std::shared_ptr<NativeImage> image) = 0;

    // The provider's input (its current image stays).
    void setInputImage(std::shared_ptr<NativeImage> image);
    void setDetection(Imaging::DetectionResult detection);
    // Stores a copy of the format with the given mode; the target aspect
    // ratio becomes format.aspect() (0 for a receipt or a 0 x 0 format).
    void setTargetPageFormat(PageFormat const& format, PageFormatAdjustmentMode mode);
    void setPageFormatMachtingThreshold(float threshold);
    void setColorspace(Colorspace colorspace, bool whiteBalance);
    // Adds quarter turns counter-clockwise (modulo 4).
    void rotate(Imaging::RotationAngle angle);
    void resetRotation();
    void setBrightnessLevel(int level);
    void setContrastLevel(int level);
    bool computeLowResPreview() const;
    void setComputeLowResPreview(bool lowRes);

    // Copies of the settings as they are now.
    ProcessParameter parameter() const;
    PageFormat targetPageFormat() const;

    // A preview run is queued or running / a request waits for it to end.
    bool processing() const { return processing_.load(); }
    bool pending() const { return pending_.load(); }

    // Requests a preview (startAsyncProcessing). REQUIRES: an input image.
    void computePreviewImage();
    // Queues a preview run, or marks one pending when a run is in progress.
    void startAsyncProcessing();
    // Ends the current run: starts the pending one if any, else clears
    // processing.
    void asyncProcessingDone();
    // Queues the result: in low-resolution mode the input processed whole;
    // otherwise the last preview object itself, or the input processed when
    // there is none. The image gets the dpi fitting the target format (for a
    // receipt from its width alone; unchanged without a valid format), lowered
    // where a side would measure under 1/24 inch (the smallest PDF page), and
    // the parameter's colour space, then notifyFinishedResult. Without an input
    // image nothing happens. A computation that fails notifies an empty
    // result (nullptr). Touches no preview flag.
    void computeResultImage();

    ImageProvider& provider() { return *provider_; }
    ImageProvider const& provider() const { return *provider_; }

  private:
    struct Settings {
        ProcessParameter parameter;
        PageFormat format;
    };
    Settings settings() const;
    void runPreview();
    void runResult();
    void finishResult(std::shared_ptr<NativeImage> const& image, Settings const& settings);

    std::atomic<bool> processing_{false};
    std::atomic<bool> pending_{false};
    // Makes "test one flag, set the other" atomic across the requesting
    // thread and the worker ending a run.
    std::mutex flagsMutex_;
    AppCore* core_;
    mutable std::mutex settingsMutex_;
    PageFormat targetFormat_;
    ProcessParameter parameter_;
    std::unique_ptr<ProcessContext> context_;
    std::unique_ptr<ImageProvider> provider_;
};

}  // namespace Kelvane::Mobile::App
