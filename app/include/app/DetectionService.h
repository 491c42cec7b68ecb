// Finds the page quadrilateral in camera frames and still photographs,
// stamps each result with its quality flags (glare, too dark, large enough)
// and re-detects stills against the quadrilateral that triggered the shot.
//
// The glare check of a live frame runs on a thread of its own, at most one
// at a time; a later frame collects it without blocking, so the flags of a
// frame describe an earlier frame. This service never marks a result dark.
//
// Threads: detection runs on one thread at a time (the frame queue, then the
// still's delivery thread); the service takes no lock. Exceptions of the
// detector, the image operations or a collected glare check reach the caller.
#pragma once

#include <future>
#include <memory>
#include <utility>
#include <vector>

#include "app/PerformanceHints.h"
#include "common/Image.h"
#include "imaging/DetectionResult.h"
#include "imaging/HoughLineDetector.h"

namespace Kelvane::Mobile::App {

class AppCore;

class DetectionService {
  public:
    using Result = Imaging::DetectionResult;
    using ImagePtr = std::shared_ptr<Image const>;

    explicit DetectionService(AppCore* core,
                              paperon::platform::Clock& clock = paperon::platform::Clock::real());
    // Waits for a running glare check.
    virtual ~DetectionService();
    DetectionService(const DetectionService&) = delete;
    DetectionService& operator=(const DetectionService&) = delete;

    // Processing gates only the starting of glare checks.
    void startProcessing();
    void stopProcessing() { processing_ = false; }
    bool isProcessing() const { return processing_; }

    // One live frame: ticks the frame-rate hints, then detect(frame).
    Result processFrame(ImagePtr const& frame);
    // The first result (margin-reduced while a still is being detected), or an
    // empty one.
    Result detect(ImagePtr const& image);
    // Still re-detection: of up to three candidates, the first unless it is
    // markedly larger than the reference, then the nearest to the reference.
    Result detect(ImagePtr const& image, Result const& reference);
    std::vector<Result> performDetection(ImagePtr const& image, int numResults);
    // Moves corners 2 px inwards unless the detector runs at its default 320.
    void reduceMargin(std::vector<Result>& results, int unused = 0) const;
    // A copy scaled so that its longer side is 320, tagged gray.
    std::shared_ptr<Image> prepareForDetection(ImagePtr const& image) const;
    // A side pair longer than 0.75 of the image's matching side.
    bool areaRequirementFulfilled(Result const& result) const;
    std::future<std::pair<bool, bool>> detectGlareAndDarkAsync(std::shared_ptr<Image> image,
                                                               Result const& result);

    int getResizeDimension() const { return detector_->getResizeDimension(); }
    void setResizeDimension(int n) { detector_->setResizeDimension(n); }
    PerformanceHints const& performanceHints() const { return hints_; }
    Imaging::HoughLineDetector* detector() const { return detector_.get(); }
    void setDetector(std::unique_ptr<Imaging::HoughLineDetector> detector);

    bool glareCheckPending() const { return pending_.valid(); }
    // Blocks until a pending glare check has finished (it stays pending until
    // the next detection collects it).
    void waitForGlareCheck() const {
        if (pending_.valid()) pending_.wait();
    }

  private:
    bool processing_ = false;
    std::unique_ptr<Imaging::HoughLineDetector> detector_;
    AppCore* core_;
    PerformanceHints hints_;
    float minimumSideFraction_ = 0.75f;
    int margin_ = 2;
    std::future<std::pair<bool, bool>> pending_;
    bool glare_ = false;
    bool dark_ = false;
};

}  // namespace Kelvane::Mobile::App
