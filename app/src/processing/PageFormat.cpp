#include "app/PageFormat.h"

#include <cmath>
#include <limits>

namespace Kelvane::Mobile {
namespace {

constexpr int kFallbackDpi = 300;
constexpr double kMillimetresPerInch = 25.4;
constexpr double kOrientationTolerance = 0.01;

// trunc(pixels x 25.4 / millimetres); pictures of billions of pixels over a
// narrow format would leave int, so the result is clamped.
int dotsPerInch(int pixels, int millimetres) {
    double dpi = std::trunc(pixels * kMillimetresPerInch / millimetres);
    if (dpi >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (dpi <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(dpi);
}

}  // namespace

float PageFormat::aspect() const {
    if (receipt_ || !valid()) return 0.0f;
    return static_cast<float>(width_) / static_cast<float>(height_);
}

int PageFormat::computeDpiToFit(int w, int h) const {
    if (h == 0) return width_ > 0 ? dotsPerInch(w, width_) : kFallbackDpi;
    double r = static_cast<double>(w) / h;
    double f = aspect();
    if (width_ > 0 && std::fabs(r - f) < kOrientationTolerance) return dotsPerInch(w, width_);
    if (f > 0.0 && height_ > 0 && std::fabs(r - 1.0 / f) < kOrientationTolerance)
        return dotsPerInch(w, height_);
    return kFallbackDpi;
}

std::pair<int, int> PageFormat::dpiToFitFormat(int w, int h) const {
    int dpi = computeDpiToFit(w, h);
    return {dpi, dpi};
}

}  // namespace Kelvane::Mobile
