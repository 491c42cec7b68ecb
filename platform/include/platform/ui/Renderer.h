// Draws a view tree into a picture for people to look at: backgrounds,
// borders, images by content mode, text in the stroke font, controls, and
// layers with their paths. Transforms, alpha (multiplied down the tree),
// hidden flags and clipping are honoured; corner radii, shadows and text
// rotation are not. Not for asserting pixels of text.
#pragma once

#include <opencv2/core.hpp>
#include <string>

#include "platform/ui/View.h"

namespace paperon::platform::ui {

class Renderer {
  public:
    // pixelsPerPoint: the screen's scale (2 for the 375 x 667 phone).
    explicit Renderer(double pixelsPerPoint = 2)
        : scale_(pixelsPerPoint > 0 ? pixelsPerPoint : 1) {}

    // The view's bounds at the picture's top left; 8-bit B, G, R, black
    // where nothing is drawn. Size: bounds times the scale, rounded.
    // REQUIRES: main thread.
    cv::Mat render(const View& view) const;
    // Renders and writes a PNG that replaces `path` only when complete.
    // False, with the reason in *error, when it cannot be written.
    bool writePng(const View& view, const std::string& path, std::string* error = nullptr) const;
    static bool writePng(const cv::Mat& picture, const std::string& path,
                         std::string* error = nullptr);

  private:
    double scale_;
};

}  // namespace paperon::platform::ui
