/*
 * A view that shows one of two images, the highlighted one or the normal one. shownImage() makes
 * the choice, and both the frame and the fitting size follow from it. The constructors switch user
 * interaction off.
 */
#include "platform/ui/ImageView.h"

#include "platform/ui/Application.h"

namespace paperon::platform::ui {

ImageView::ImageView() { setUserInteractionEnabled(false); }

ImageView::ImageView(Rect const& frame) : View(frame) { setUserInteractionEnabled(false); }

// The base class is initialised before image_, so size() is read before the image is moved away.
ImageView::ImageView(Image image) : View(Rect{{0, 0}, image.size()}), image_(std::move(image)) {
    setUserInteractionEnabled(false);
}

void ImageView::setImage(Image image) {
    requireMainThread("ImageView::setImage");
    image_ = std::move(image);
}

void ImageView::setHighlightedImage(Image image) {
    requireMainThread("ImageView::setHighlightedImage");
    highlightedImage_ = std::move(image);
}

void ImageView::setHighlighted(bool h) {
    requireMainThread("ImageView::setHighlighted");
    highlighted_ = h;
}

// Falls back to the normal image when no highlighted one is set.
const Image& ImageView::shownImage() const {
    return highlighted_ && !highlightedImage_.empty() ? highlightedImage_ : image_;
}

Rect ImageView::imageFrame() const {
    const Image& shown = shownImage();
    if (shown.empty()) return {};
    return contentFrame(contentMode(), bounds(), shown.size());
}

Size ImageView::sizeThatFits(Size) const { return shownImage().size(); }

}  // namespace paperon::platform::ui
