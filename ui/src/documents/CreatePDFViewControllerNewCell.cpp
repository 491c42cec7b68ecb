// A row of the recent-documents list and its sliding more panel.
#include <algorithm>

#include "platform/ui/Layer.h"
#include "platform/vp/Images.h"
#include "platform/vp/Theme.h"
#include "platform/vp/Utility.h"
#include "ui/documents/CreatePDFViewControllerNew.h"

namespace Kelvane::Mobile::UI {

namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;

namespace {

// Each row builds its subviews once, in the constructor, then places them by hand from the content
// view's bounds. The flag showMoreContentView_ decides where the sliding panel rests; both
// layoutSubviews and setShowMoreContentView go through placePanel, so a layout pass cannot undo a
// slide. Taps leave the row through two optional callbacks that receive the row itself: the row
// neither opens its panel nor deletes a document on its own.
constexpr double kThumbSide = 30;
constexpr double kInset = 10;
constexpr double kTextRightGap = 60;
constexpr double kMoreSide = 68;
constexpr double kTextGap = 2;  // between each text and the row's middle

ui::Color lightDark(const char* light, const char* dark) {
    return vp::Theme::colorWithLightDark(vp::Theme::colorWithHexString(light),
                                         vp::Theme::colorWithHexString(dark));
}

}  // namespace

KVTransListCell::KVTransListCell() : ui::TableViewCell(kReuseIdentifier) {
    vp::Images::setBundleForClass("PaperonMenuViewManager");
    // Gives the layout at the end of the constructor a real area to work from; later passes derive
    // every position from the bounds again.
    setFrame(ui::Rect(0, 0, 375, CreatePDFViewControllerNew::kRowHeight));
    ui::View& content = contentView();

    preImageView_ = std::make_shared<ui::ImageView>();
    preImageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
    content.addSubview(preImageView_);

    documentTitleLabel_ = std::make_shared<ui::Label>();
    documentTitleLabel_->setFont(vp::Theme::standardGeneralFont_GF2());
    content.addSubview(documentTitleLabel_);

    documentTimeLabel_ = std::make_shared<ui::Label>();
    documentTimeLabel_->setFont(vp::Theme::standardWeakFont_WF2());
    content.addSubview(documentTimeLabel_);

    moreBtn_ = std::make_shared<ui::Button>(ui::Rect(0, 0, kMoreSide, kMoreSide));
    moreBtn_->setAccessibilityIdentifier(kMoreButton);
    moreBtn_->setImage(vp::Images::imageNamed("document_cellmore_more"), ui::StateNormal);
    moreBtn_->setAccessibilityLabel(vp::Utility::localizedString("kDocAct"));
    moreBtn_->addAction(ui::EventTouchUpInside, [this](ui::Control&) { moreBtnClick(); });
    content.addSubview(moreBtn_);

    const ui::Image bin = vp::Images::imageNamed("thumb_delete_black");
    deleteItem_ = vp::TbBaseItem::createItemWithImageAndTitle(
        vp::Utility::localizedString("kDelete"), bin, bin, bin, ui::Image(), 3);
    deleteItem_->setAccessibilityIdentifier(kDeleteItem);
    deleteItem_->setFont(vp::Theme::standardWeakFont_WF1());
    // The item lives inside this cell's panel, so the cell outlives every tap.
    deleteItem_->setOnTapClick([this](vp::QDItem&) {
        // With no callback set, the tap is ignored.
        if (deleteItemClick_) deleteItemClick_(*this);
    });

    moreContentView_ = std::make_shared<ui::View>();
    moreContentView_->setAccessibilityIdentifier(kMorePanel);
    moreContentView_->setHidden(true);
    moreContentView_->addSubview(deleteItem_);
    content.addSubview(moreContentView_);

    separator_ = std::make_shared<ui::View>();
    content.addSubview(separator_);

    // Both calls dereference the subviews, so they come after the last one is made.
    applyColors();
    layoutSubviews();
}

void KVTransListCell::applyColors() {
    documentTitleLabel_->setTextColor(vp::Theme::textColor_T4());
    documentTimeLabel_->setTextColor(lightDark("0x6f7179", "0x8a8a90"));
    deleteItem_->setTitleColor(vp::Theme::textColor_T4(), ui::StateNormal);
    moreContentView_->setBackgroundColor(lightDark("0xE7E7E7", "0x1c1c1e"));
    separator_->setBackgroundColor(lightDark("0xe6e6e6", "0x2c2c2e"));
}

void KVTransListCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const ui::Rect all = contentView().bounds();
    const double middle = all.height() / 2;
    preImageView_->setFrame(ui::Rect(kInset, middle - kThumbSide / 2, kThumbSide, kThumbSide));

    const double textX = preImageView_->frame().maxX() + kInset;
    // In a row 375 wide the text starts at 10 + 30 + 10 = 50 and gets 375 - 60 - 50 = 265. The max
    // keeps a row narrower than 110 from asking for a negative width.
    const double textWidth = std::max(0.0, all.width() - kTextRightGap - textX);
    const double titleHeight = documentTitleLabel_->font().lineHeight();
    // The title ends 2 above the middle and the time starts 2 below it, so the gap stays 4
    // whatever the fonts' line heights.
    documentTitleLabel_->setFrame(
        ui::Rect(textX, middle - kTextGap - titleHeight, textWidth, titleHeight));
    documentTimeLabel_->setFrame(
        ui::Rect(textX, middle + kTextGap, textWidth, documentTimeLabel_->font().lineHeight()));

    moreBtn_->setFrame(
        ui::Rect(all.width() - kMoreSide, middle - kMoreSide / 2, kMoreSide, kMoreSide));
    placePanel();

    const double pixel = vp::Utility::realPX(1);
    separator_->setFrame(ui::Rect(0, all.height() - pixel, all.width(), pixel));
}

// Shown: its right edge on the row's; hidden: just beyond it.
void KVTransListCell::placePanel() {
    const ui::Rect all = contentView().bounds();
    const ui::Rect item = deleteItem_->bounds();
    // The panel is as wide as the delete item plus an inset on both sides: an item 40 wide gives
    // 60, so in a row of 375 the panel sits at 315 when shown and at 375 when hidden.
    const double width = item.width() + 2 * kInset;
    const double x = showMoreContentView_ ? all.width() - width : all.width();
    moreContentView_->setFrame(ui::Rect(x, 0, width, all.height()));
    // 10 points in from the panel's right edge, 5 above its middle.
    deleteItem_->setFrame(ui::Rect(width - kInset - item.width(),
                                   all.height() / 2 - 5 - item.height() / 2, item.width(),
                                   item.height()));
}

void KVTransListCell::setShowMoreContentView(bool show) {
    // Read before placePanel moves the frame; afterwards the slide would start where it ends.
    const double from = moreContentView_->frame().minX();
    showMoreContentView_ = show;
    // The more button and the panel replace each other, so just one of them is visible.
    moreBtn_->setHidden(show);
    moreContentView_->setHidden(!show);
    placePanel();
    ui::Animation slide;
    slide.keyPath = "position.x";
    slide.fromValue = from;
    slide.toValue = moreContentView_->frame().minX();
    slide.duration = kSlideSeconds;
    moreContentView_->layer().addAnimation(slide, kSlideAnimation);
    // The pass runs placePanel again, which gives the same frame because the flag is already set.
    setNeedsLayout();
    layoutIfNeeded();
}

// Only reports the tap; the panel opens when someone calls setShowMoreContentView.
void KVTransListCell::moreBtnClick() {
    if (moreShowClick_) moreShowClick_(*this);
}

}  // namespace Kelvane::Mobile::UI
