/*
 * Supplies a synthetic photo with known page corners, and flattens the page in a photo into an
 * upright rectangle by a perspective warp sized from the corner distances.
 */
#include "screens_photo.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "scene/scene.h"

namespace paperon::tools {

Photo scenePhoto() {
    paperon::scene::SceneOptions options;
    options.width = 720;
    options.height = 960;
    options.seed = 51;
    auto scene = paperon::scene::renderScene(options);
    Photo photo;
    // The scene's image is in BGR order, and without this swap red and blue would trade places.
    cv::cvtColor(scene.image, photo.rgb, cv::COLOR_BGR2RGB);
    photo.corners = scene.corners;
    return photo;
}

cv::Mat processedPage(const Photo& photo) {
    // A clone, so drawing on the result cannot alter the photo's pixels.
    if (!photo.corners) return photo.rgb.clone();
    const auto& c = *photo.corners;
    auto length = [](cv::Point2f a, cv::Point2f b) { return std::hypot(a.x - b.x, a.y - b.y); };
    // Opposite edges differ under perspective; with a top of 300 and a bottom of 400 pixels the
    // page becomes 400 wide.
    const double width = std::max(length(c[0], c[1]), length(c[3], c[2]));
    const double height = std::max(length(c[0], c[3]), length(c[1], c[2]));
    // Coinciding corners would round to 0, an empty size, hence at least 1.
    const int w = std::max(1, static_cast<int>(std::lround(width)));
    const int h = std::max(1, static_cast<int>(std::lround(height)));
    const cv::Point2f from[4] = {c[0], c[1], c[2], c[3]};
    const cv::Point2f to[4] = {{0, 0},
                               {static_cast<float>(w), 0},
                               {static_cast<float>(w), static_cast<float>(h)},
                               {0, static_cast<float>(h)}};
    cv::Mat page;
    cv::warpPerspective(photo.rgb, page, cv::getPerspectiveTransform(from, to), cv::Size(w, h),
                        cv::INTER_AREA, cv::BORDER_REPLICATE);
    return page;
}

}  // namespace paperon::tools
