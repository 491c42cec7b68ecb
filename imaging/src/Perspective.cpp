/*
 * Cuts a detected page out of an image and straightens it into an upright rectangle. The corners
 * are mapped to the image's size, the side lengths between them give the output size, optionally
 * snapped to a target aspect ratio, and the warp result then replaces the image's matrix. Corners
 * that give no usable size raise InvalidArgumentException before anything is warped.
 */
#include "imaging/Perspective.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <opencv2/imgproc.hpp>

#include "ImageMatrix.h"
#include "common/Exception.h"

namespace Kelvane::Mobile::Imaging {
namespace {

// Held around every perspective warp of the process: page processing and the
// glare check may warp at the same time.
std::mutex perspectiveMutex;

float sideLength(Vec2_T<float> const& a, Vec2_T<float> const& b) {
    float dx = a.x - b.x;
    float dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Truncates a side length; refuses what no matrix could hold (NaN, infinity,
// sizes past int) instead of converting it, which would be undefined.
int checkedSide(double side, const char* which) {
    if (!(side >= 0.0 && side < static_cast<double>(std::numeric_limits<int>::max())))
        throw InvalidArgumentException(std::string("perspective corners give an unusable page ") +
                                       which);
    return static_cast<int>(side);
}

// Without exactly four corners the whole image is taken as the page, so the warp then only changes
// its size.
std::array<cv::Point2f, 4> sourceCorners(DetectionResult const& result, int width, int height) {
    if (result.size() == 4) {
        auto mapped = result.mappedPoints(static_cast<size_t>(width), static_cast<size_t>(height));
        return {cv::Point2f(mapped[0].x, mapped[0].y), cv::Point2f(mapped[1].x, mapped[1].y),
                cv::Point2f(mapped[2].x, mapped[2].y), cv::Point2f(mapped[3].x, mapped[3].y)};
    }
    auto w = static_cast<float>(width), h = static_cast<float>(height);
    return {cv::Point2f(0, 0), cv::Point2f(w, 0), cv::Point2f(w, h), cv::Point2f(0, h)};
}

}  // namespace

cv::Size Perspective::outputSize(float measuredWidth, float measuredHeight,
                                 int inputLongerSide) const {
    // Without a positive target ratio (NaN counts as none) the measured size is used as it is, and
    // the limit of the input's longer side does not apply.
    if (!(targetAspectRatio_ > 0.0f))
        return {checkedSide(measuredWidth, "width"), checkedSide(measuredHeight, "height")};
    double W = measuredWidth, H = measuredHeight;
    double A = targetAspectRatio_;
    double threshold = matchThreshold_;
    double r = W / H;
    // Compares the measured ratio with the target and its inverse, so either page orientation can
    // match, then stretches one side and never shrinks the other. With A = 0.7 and 720 x 1000, r
    // is 0.72; if the threshold exceeds 0.02, H becomes 720 / 0.7, cut to 1028.
    if (std::fabs(A - r) < std::fabs(1.0 / A - r)) {
        if (std::fabs(A - r) < threshold) {
            if (r > A)
                H = H * r / A;
            else
                W = W * A / r;
        }
    } else if (std::fabs(1.0 / A - r) < threshold) {
        if (r > 1.0 / A)
            H = H * r * A;
        else
            W = W * (1.0 / A) / r;
    }
    double width = checkedSide(W, "width");
    double height = checkedSide(H, "height");
    double larger = std::max(width, height);
    if (larger > inputLongerSide) {
        // Both sides shrink by one factor: 2000 x 1000 with a limit of 1000 becomes 1000 x 500.
        // The floor of 1 keeps a very thin page from truncating to nothing.
        double factor = inputLongerSide / larger;
        width = std::max(1.0, width * factor);
        height = std::max(1.0, height * factor);
    }
    return {checkedSide(width, "width"), checkedSide(height, "height")};
}

std::shared_ptr<Image> Perspective::transformImpl(std::shared_ptr<Image> image) const {
    cv::Mat& input = detail::matrixOf(*image);
    auto source = sourceCorners(result_, input.cols, input.rows);
    // The longer of two opposite sides counts, so the edge that perspective shortened does not
    // cost resolution.
    float W = std::max(sideLength({source[0].x, source[0].y}, {source[1].x, source[1].y}),
                       sideLength({source[2].x, source[2].y}, {source[3].x, source[3].y}));
    float H = std::max(sideLength({source[1].x, source[1].y}, {source[2].x, source[2].y}),
                       sideLength({source[3].x, source[3].y}, {source[0].x, source[0].y}));
    cv::Size size = outputSize(W, H, std::max(input.cols, input.rows));
    if (size.width < 1 || size.height < 1)
        throw InvalidArgumentException("perspective corners enclose no page");
    cv::Mat output(size, input.type());

    std::lock_guard<std::mutex> lock(perspectiveMutex);
    auto cols = static_cast<float>(size.width), rows = static_cast<float>(size.height);
    // Paired with the source corners by index: top left, top right, bottom right, bottom left.
    // Another order would turn or mirror the page.
    std::array<cv::Point2f, 4> destination{cv::Point2f(0, 0), cv::Point2f(cols, 0),
                                           cv::Point2f(cols, rows), cv::Point2f(0, rows)};
    cv::Mat transform = cv::getPerspectiveTransform(source.data(), destination.data());
    cv::warpPerspective(input, output, transform, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                        cv::Scalar::all(0));
    input = output;
    return image;
}

}  // namespace Kelvane::Mobile::Imaging
