/*
 * Finds document corners in camera frames and tags each result with the latest glare and darkness
 * findings and with whether it is large enough. The detector runs in the calling thread, while the
 * glare check runs in a task of its own and reports through pending_, so its answer reaches a
 * later frame than the one it examined. At most one such check is under way. The detect overloads
 * choose one candidate and pull its corners inwards; performDetection returns the candidates
 * untouched.
 */
#include "app/DetectionService.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "common/OpenCVImage.h"
#include "imaging/GlareDetector.h"
#include "imaging/Perspective.h"
#include "imaging/Resize.h"

namespace Kelvane::Mobile::App {
namespace {

using Imaging::Vec2_T;

// A reference area of 40000 accepts the first candidate up to an area of 41000.
constexpr double kStillAreaGrowth = 1.025;

float edge(Vec2_T<float> const& a, Vec2_T<float> const& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
}

float sign(float v) { return v > 0 ? 1.0f : (v < 0 ? -1.0f : 0.0f); }

std::pair<bool, bool> checkGlare(std::shared_ptr<Image> image, Imaging::DetectionResult result) {
    if (!image) return {false, false};
    Imaging::Perspective perspective;
    perspective.setDetectionResult(std::move(result));
    image = perspective.transform(image);
    Imaging::GlareDetector glare;
    image = glare.preprocessImage(image);
    return {glare.containsGlare(image), false};
}

}  // namespace

DetectionService::DetectionService(AppCore* core, paperon::platform::Clock& clock)
    : detector_(std::make_unique<Imaging::HoughLineDetector>()), core_(core), hints_(clock) {}

DetectionService::~DetectionService() {
    processing_ = false;
    // wait() does not raise an exception stored by the check, whereas get() would throw it out of
    // the destructor.
    if (pending_.valid()) pending_.wait();
}

void DetectionService::startProcessing() {
    processing_ = true;
    hints_.restart();
    glare_ = false;
    dark_ = false;
}

DetectionService::Result DetectionService::processFrame(ImagePtr const& frame) {
    hints_.tick();
    return detect(frame);
}

DetectionService::Result DetectionService::detect(ImagePtr const& image) {
    std::vector<Result> results = performDetection(image, 1);
    // Runs after performDetection, so the size test and the glare check have already used the
    // corners as detected.
    reduceMargin(results);
    return results.empty() ? Result() : results.front();
}

DetectionService::Result DetectionService::detect(ImagePtr const& image, Result const& reference) {
    std::vector<Result> results = performDetection(image, 3);
    reduceMargin(results);
    if (results.empty()) return Result();
    if (results.size() == 1) return results.front();
    if (static_cast<double>(results.front().area()) <=
        kStillAreaGrowth * static_cast<double>(reference.area()))
        return results.front();
    // The first candidate has grown too much against the reference, so the one closest to it wins.
    // On equal distance the earlier candidate stays.
    size_t nearest = 0;
    for (size_t i = 1; i < results.size(); ++i)
        if (results[i].distance(reference) < results[nearest].distance(reference)) nearest = i;
    return results[nearest];
}

std::vector<DetectionService::Result> DetectionService::performDetection(ImagePtr const& image,
                                                                         int numResults) {
    // Remembered before get() empties the future. A frame that collects a finished check therefore
    // starts no new one; the next frame can.
    bool wasPending = pending_.valid();
    if (wasPending && pending_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        auto [glare, dark] = pending_.get();  // rethrows what the check threw
        glare_ = glare;
        dark_ = dark;
    }
    std::shared_ptr<Image> reduced;
    // The reduced grey copy serves only the glare check, so it is not made while a check is
    // outstanding.
    if (!wasPending) reduced = prepareForDetection(image);
    std::vector<Result> results = detector_->detect(image, numResults);
    for (auto& result : results) {
        result.setHasGlare(glare_);
        result.setIsDark(dark_);
        result.setLargeEnough(areaRequirementFulfilled(result));
    }
    // Assigning over a future from std::async that is still running would block until it ends;
    // wasPending rules that out. With several candidates it is not settled which one to examine,
    // so no check starts.
    if (processing_ && !wasPending && results.size() == 1)
        pending_ = detectGlareAndDarkAsync(reduced, results.front());
    return results;
}

// Moves each corner by margin_ towards the centre in x and y. For corners (10,10), (110,10),
// (110,60), (10,60) the extents are 100 and 50 and the centre is (60,35); a margin of 2 turns
// (10,10) into (12,12) and (110,60) into (108,58). The extents come out the same whichever corner
// of an upright rectangle is listed first.
void DetectionService::reduceMargin(std::vector<Result>& results, int) const {
    if (getResizeDimension() == Imaging::HoughLineDetector::Parameter::getDefaultResizeDimension())
        return;
    for (auto& result : results) {
        auto& points = result.points();
        if (points.empty()) continue;
        Vec2_T<float> corner = points.front();
        for (auto const& p : points)
            if (p.x + p.y < corner.x + corner.y) corner = p;
        float extentX = 0, extentY = 0;
        for (auto const& p : points) {
            extentX = std::max(extentX, std::fabs(p.x - points.front().x));
            extentY = std::max(extentY, std::fabs(p.y - points.front().y));
        }
        float cx = corner.x + extentX / 2, cy = corner.y + extentY / 2;
        float step = static_cast<float>(margin_);
        for (auto& p : points) {
            p.x += sign(cx - p.x) * step;
            p.y += sign(cy - p.y) * step;
        }
    }
}

std::shared_ptr<Image> DetectionService::prepareForDetection(ImagePtr const& image) const {
    auto output = std::make_shared<detail::OpenCVImage>(cv::Mat(), Colorspace::Gray);
    int side = Imaging::HoughLineDetector::Parameter::getDefaultResizeDimension();
    // The resize only reads its input; the frame stays the caller's.
    auto input = std::const_pointer_cast<Image>(image);
    Imaging::Resize(side, side, true).transformToOutput(input, output);
    return output;
}

bool DetectionService::areaRequirementFulfilled(Result const& r) const {
    if (!r.valid()) return false;
    // Corners must run around the outline, so that 0-1 and 2-3 are opposite edges. The longer of
    // each pair counts, and passing in one direction is enough.
    float horizontal = std::max(edge(r[0], r[1]), edge(r[2], r[3]));
    if (horizontal / static_cast<float>(r.imageWidth()) > minimumSideFraction_) return true;
    float vertical = std::max(edge(r[1], r[2]), edge(r[3], r[0]));
    return vertical / static_cast<float>(r.imageHeight()) > minimumSideFraction_;
}

std::future<std::pair<bool, bool>> DetectionService::detectGlareAndDarkAsync(
    std::shared_ptr<Image> image, Result const& result) {
    // The task owns its arguments: std::async copies the result, so the caller may change or drop
    // its own meanwhile.
    return std::async(std::launch::async, checkGlare, std::move(image), result);
}

void DetectionService::setDetector(std::unique_ptr<Imaging::HoughLineDetector> detector) {
    // performDetection uses the detector without a null check, so one must be set at all times.
    detector_ = std::move(detector);
}

}  // namespace Kelvane::Mobile::App
