// A view that shows an image placed by its content mode (View::contentMode,
// ScaleToFill by default).
#pragma once

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace paperon::platform::ui {

class ImageView : public View {
  public:
    // Image views take no touches until told to (the platform's default).
    ImageView();
    explicit ImageView(Rect const& frame);
    explicit ImageView(Image image);  // sized to the image at (0, 0)
    std::string kind() const override { return "ImageView"; }

    const Image& image() const { return image_; }
    void setImage(Image image);
    const Image& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(Image image);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h);
    // The image drawn now: the highlighted one while highlighted, if set.
    const Image& shownImage() const;
    // Where the shown image stands in the bounds; all zero without one.
    Rect imageFrame() const;
    Size sizeThatFits(Size available) const override;

  private:
    Image image_;
    Image highlightedImage_;
    bool highlighted_ = false;
};

}  // namespace paperon::platform::ui
