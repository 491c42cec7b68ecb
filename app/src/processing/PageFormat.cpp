#include "app/PageFormat.h"

#include <cmath>
#include <limits>
#include <tuple>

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

PageFormat::Fit PageFormat::fitOf(int w, int h) const {
    if (h == 0) return width_ > 0 ? Fit::Upright : Fit::None;
    double r = static_cast<double>(w) / h;
    double f = aspect();
    if (width_ > 0 && std::fabs(r - f) < kOrientationTolerance) return Fit::Upright;
    if (f > 0.0 && height_ > 0 && std::fabs(r - 1.0 / f) < kOrientationTolerance)
        return Fit::Turned;
    return Fit::None;
}

int PageFormat::computeDpiToFit(int w, int h) const {
    switch (fitOf(w, h)) {
        case Fit::Upright:
            return dotsPerInch(w, width_);
        case Fit::Turned:
            return dotsPerInch(w, height_);
        case Fit::None:
            break;
    }
    return kFallbackDpi;
}

std::pair<int, int> PageFormat::pixelsToFit(int w, int h) const {
    // A receipt is fitted by its width alone, as its dpi is.
    const Fit fit = fitOf(w, receipt_ ? 0 : h);
    if (fit == Fit::None || w <= 0 || h <= 0) return {w, h};
    const int dpi = computeDpiToFit(w, receipt_ ? 0 : h);
    const double across = (fit == Fit::Upright ? width_ : height_) / kMillimetresPerInch;
    const double down = (fit == Fit::Upright ? height_ : width_) / kMillimetresPerInch;
    // Half a point is dpi / 144 pixels. The width is rounded up, so that the
    // fitted page gives its dpi again and a page fitted twice stays as it is.
    auto sizeAt = [&](int d) {
        double width = std::ceil(across * d);
        double height = receipt_ ? std::round(width * h / w) : std::round(down * d);
        const int again = static_cast<int>(width);
        if (computeDpiToFit(again, receipt_ ? 0 : static_cast<int>(height)) < d) width += 1.0;
        bool close = width - across * d <= d / 144.0 &&
                     (receipt_ || std::fabs(height - down * d) <= d / 144.0);
        return std::make_tuple(width, height, close);
    };
    // A low dpi may leave no whole pixel count within half a point: a few
    // dpi less may, for a loss of at most a twentieth of the pixels.
    auto [width, height, close] = sizeAt(dpi);
    for (int d = dpi - 1; !close && d >= 1 && d * 20 >= dpi * 19; --d)
        if (auto [wd, hd, cd] = sizeAt(d); cd)
            std::tie(width, height, close) = std::tie(wd, hd, cd);
    if (!close) std::tie(width, height, close) = sizeAt(dpi);
    if (width < 1.0 || height < 1.0 || width > 2.0 * w || height > 2.0 * h) return {w, h};
    return {static_cast<int>(width), static_cast<int>(height)};
}

std::pair<int, int> PageFormat::dpiToFitFormat(int w, int h) const {
    int dpi = computeDpiToFit(w, h);
    return {dpi, dpi};
}

}  // namespace Kelvane::Mobile
