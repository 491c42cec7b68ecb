/*
 * Draws one photo in the picker's grid: a thumbnail filling the cell and a selection mark in its
 * top-left corner. The mark is two stacked image views, a fixed background and a front view whose
 * highlighted state shows the selected picture. The constructor builds the views, bindTheme must
 * follow once the cell is owned by a shared_ptr, and the setters then carry the picker's state
 * into the views.
 */
#include "platform/vp/Images.h"
#include "platform/vp/Theme.h"
#include "ui/capture/QXUIPickViewController.h"

namespace Kelvane::Mobile::UI {

namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;

QXImagePickThumbnailCell::QXImagePickThumbnailCell()
    : thumbnailImageView_(std::make_shared<ui::ImageView>()),
      selectImageBGView_(std::make_shared<ui::ImageView>()),
      selectImageView_(std::make_shared<ui::ImageView>()) {
    thumbnailImageView_->setContentMode(ui::ContentMode::ScaleAspectFill);
    thumbnailImageView_->setClipsToBounds(true);
    contentView().addSubview(thumbnailImageView_);
    const ui::Rect mark{0, 0, kMarkSize, kMarkSize};
    selectImageBGView_->setFrame(mark);
    selectImageView_->setFrame(mark);
    selectImageBGView_->setImage(vp::Images::imageNamed(kUnselectedImageName));
    contentView().addSubview(selectImageBGView_);
    selectImageView_->setImage(vp::Images::imageNamed(kUnselectedImageName));
    contentView().addSubview(selectImageView_);
    setIsAccessibilityElement(true);
    setAccessibilityIdentifier(kAccessibilityIdentifier);
}

void QXImagePickThumbnailCell::bindTheme() {
    // shared_from_this cannot work inside the constructor, so binding is a separate step. The
    // picker calls it each time it dequeues a cell, and the flag keeps a reused cell from binding
    // twice.
    if (themeBound_) return;
    themeBound_ = true;
    std::weak_ptr<View> weak = weak_from_this();
    vp::Theme::bind(shared_from_this(), "qxpick.cell.theme", [weak] {
        auto cell = std::static_pointer_cast<QXImagePickThumbnailCell>(weak.lock());
        if (!cell) return;
        cell->setBackgroundColor(vp::Theme::backgroundColor_B1());
        // The highlighted image depends on the theme's primary colour, so it is built here and not
        // in the constructor.
        cell->selectImageView_->setHighlightedImage(
            vp::Images::imageNamed(kSelectedImageName, vp::Theme::primaryColor()));
    });
}

void QXImagePickThumbnailCell::layoutSubviews() {
    CollectionViewCell::layoutSubviews();
    thumbnailImageView_->setFrame(contentView().bounds());
    ui::Rect mark{0, 0, kMarkSize, kMarkSize};
    selectImageBGView_->setFrame(mark);
    selectImageView_->setFrame(mark);
}

void QXImagePickThumbnailCell::setThumbImage(ui::Image image) {
    thumbImage_ = std::move(image);
    thumbnailImageView_->setImage(thumbImage_);
}

void QXImagePickThumbnailCell::setIsHighlight(bool highlight) {
    isHighlight_ = highlight;
    selectImageView_->setHighlighted(highlight);
}

void QXImagePickThumbnailCell::setIsDisable(bool disable) {
    isDisable_ = disable;
    thumbnailImageView_->setAlpha(disable ? kDisabledAlpha : 1.0);
}

}  // namespace Kelvane::Mobile::UI
