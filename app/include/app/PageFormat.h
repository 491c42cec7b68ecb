// The paper size a straightened page is fitted to: width and height in
// millimetres and whether the page is a receipt (only its width is fixed).
// From it come the aspect ratio the page is snapped to and the resolution at
// which a picture of the page prints at that size.
#pragma once

#include <utility>

namespace Kelvane::Mobile {

// Stored with a format; no computation reads it.
using PageFormatAdjustmentMode = int;

class PageFormat {
  public:
    // 0 x 0 mm, no receipt, adjustment mode 1.
    PageFormat() = default;
    PageFormat(int width, int height) : width_(width), height_(height) {}
    PageFormat(int width, int height, bool receipt)
        : width_(width), height_(height), receipt_(receipt) {}

    int width() const { return width_; }
    int height() const { return height_; }
    bool receipt() const { return receipt_; }
    PageFormatAdjustmentMode adjustmentMode() const { return adjustmentMode_; }
    void setAdjustmentMode(PageFormatAdjustmentMode mode) { adjustmentMode_ = mode; }

    // Both sides positive.
    bool valid() const { return width_ > 0 && height_ > 0; }
    // Width over height in single precision (not the larger over the smaller
    // side); 0 for a receipt and when a side is not positive.
    float aspect() const;

    // The dpi at which a picture of w x h pixels fills the format:
    // - h == 0 (receipts): w over the width in inches, 300 without a width;
    // - w / h within 0.01 of aspect(): w over the width in inches;
    // - w / h within 0.01 of 1 / aspect() (the picture turned against the
    //   format): w over the height in inches;
    // - otherwise 300.
    // Inches are millimetres / 25.4; results are truncated, and a side that is
    // not positive is never divided by (the case gives 300). Results beyond
    // int are clamped.
    int computeDpiToFit(int w, int h) const;
    // (computeDpiToFit(w, h), computeDpiToFit(w, h)).
    std::pair<int, int> dpiToFitFormat(int w, int h) const;
    // The size in pixels to resample a picture of w x h pixels to, so that
    // at its own computeDpiToFit it prints at the format's size within half a
    // point (a receipt: its width, the height in proportion), taking up to a
    // twentieth less dpi where that needs it; below some 72 dpi, where no
    // pixel count may be as close, within a pixel. The truncated
    // dpi alone leaves a page up to one inch in dpi too large. A picture that
    // does not fit the format (computeDpiToFit falls back to 300) keeps
    // (w, h); a fitted size gives itself again.
    std::pair<int, int> pixelsToFit(int w, int h) const;

  private:
    enum class Fit { None, Upright, Turned };
    // Which side of the picture the format's width lies along, by the tests
    // of computeDpiToFit.
    Fit fitOf(int w, int h) const;

    PageFormatAdjustmentMode adjustmentMode_ = 1;
    int width_ = 0;
    int height_ = 0;
    bool receipt_ = false;
};

}  // namespace Kelvane::Mobile
