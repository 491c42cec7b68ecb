/*
 * An image value whose copies share one read-only pixel buffer, so changing rendering or tint on a
 * copy costs no pixels. An empty picture is held as null and a scale that is not positive becomes
 * 1.
 */
#include "platform/ui/Image.h"

namespace paperon::platform::ui {

Image::Image(PlatformImage image, double scale)
    : image_(image.empty() ? nullptr : std::make_shared<const PlatformImage>(std::move(image))),
      scale_(scale > 0 ? scale : 1) {}

Image Image::fromFile(const std::string& path, double scale) {
    return Image(PlatformImage::readFile(path), scale);
}

// Size in points: 200 x 100 pixels at scale 2 measure 100 x 50.
Size Image::size() const {
    if (empty()) return {};
    return {image_->width() / scale_, image_->height() / scale_};
}

Image Image::withRendering(Rendering r) const {
    Image out = *this;
    out.rendering_ = r;
    return out;
}

Image Image::tinted(Color c) const {
    Image out = withRendering(Rendering::Template);
    out.tint_ = c;
    return out;
}

}  // namespace paperon::platform::ui
