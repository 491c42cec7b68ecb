// paperon screens: the photograph the screens show, and the page cut from it.
#pragma once

#include <array>
#include <opencv2/core.hpp>
#include <optional>

namespace paperon::tools {

struct Photo {
    cv::Mat rgb;
    // The page's corners in the photo's pixels, top left first, clockwise;
    // none when the photo's page is not known.
    std::optional<std::array<cv::Point2f, 4>> corners;
};

// A portrait 3:4 synthetic photo with a page whose corners are known.
Photo scenePhoto();

// The page as the processing makes it: straightened and cut from the photo
// along its corners, as tall as the page's longer edge in the photo. The
// whole photo when its page is not known.
cv::Mat processedPage(const Photo& photo);

}  // namespace paperon::tools
