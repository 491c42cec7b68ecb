// What views show: a platform image with its scale (pixels per point) and how
// it is rendered. An empty Image stands for no image at all.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/PlatformImage.h"
#include "platform/ui/Geometry.h"

namespace paperon::platform::ui {

class Image {
  public:
    enum class Rendering { Automatic, Original, Template };

    Image() = default;
    explicit Image(PlatformImage image, double scale = 1);
    // Reads a PNG or JPEG; empty when unreadable.
    static Image fromFile(const std::string& path, double scale = 1);

    bool empty() const { return !image_ || image_->empty(); }
    // Size in points: the upright pixel size over the scale.
    Size size() const;
    double scale() const { return scale_; }
    // REQUIRES: !empty().
    const PlatformImage& platformImage() const { return *image_; }

    Rendering rendering() const { return rendering_; }
    Image withRendering(Rendering r) const;
    // A template image drawn in one colour: its alpha (or darkness, without
    // alpha) decides coverage. With alpha, what the picture draws black
    // shows white instead, so a glyph may carry a light detail.
    std::optional<Color> tint() const { return tint_; }
    Image tinted(Color c) const;

    // Same pixels, scale and rendering.
    bool operator==(Image const& o) const {
        return image_ == o.image_ && scale_ == o.scale_ && rendering_ == o.rendering_ &&
               tint_ == o.tint_;
    }

  private:
    std::shared_ptr<const PlatformImage> image_;
    double scale_ = 1;
    Rendering rendering_ = Rendering::Automatic;
    std::optional<Color> tint_;
};

}  // namespace paperon::platform::ui
