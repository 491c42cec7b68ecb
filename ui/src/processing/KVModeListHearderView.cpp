/*
 * Draws the header of the mode list: a title on the left, a button on the right and a thin divider
 * along the bottom edge. A tap goes through flexibleBtnClickAction to the flexibleBtnClick block,
 * which decides what happens; the button's selected state, which picks its image, is not changed
 * here. Layout depends on the device idiom and, on notched phones, on the safe area, so a change
 * of insets asks for a new layout.
 */
#include <algorithm>
#include <cmath>

#include "platform/ui/Application.h"
#include "platform/vp/Images.h"
#include "platform/vp/Theme.h"
#include "ui/processing/KVModeList.h"

namespace Kelvane::Mobile::UI {

namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;

namespace {

// Phones with a notch, by their screen in device pixels (either way up).
bool notchedPhone() {
    const ui::Screen& screen = ui::Application::shared().screen();
    if (screen.idiom == ui::Idiom::Pad) return false;
    // Rounding makes the exact comparison below possible, as size times scale may come out
    // slightly off a whole number. A 375 by 812 screen at scale 3 gives 1125 and 2436, a match
    // either way up.
    const long w = std::lround(screen.size.width * screen.scale);
    const long h = std::lround(screen.size.height * screen.scale);
    const long shorter = std::min(w, h), longer = std::max(w, h);
    return (shorter == 1125 && longer == 2436) || (shorter == 828 && longer == 1792) ||
           (shorter == 1242 && longer == 2688);
}

}  // namespace

KVModeListHearderView::KVModeListHearderView()
    : titleLabel_(std::make_shared<ui::Label>()),
      flexibleBtn_(std::make_shared<ui::Button>()),
      divider_(std::make_shared<ui::View>()) {
    titleLabel_->setFont(vp::Theme::standardGeneralFont_GF2());
    titleLabel_->setTextColor(ui::Color::white(1));
    addSubview(titleLabel_);
    vp::Images::setBundleForClass("PaperonMenuViewManager");
    flexibleBtn_->setAccessibilityIdentifier("modeList.expand");
    flexibleBtn_->setImage(vp::Images::imageNamed(kCloseImageName), ui::StateNormal);
    flexibleBtn_->setImage(vp::Images::imageNamed(kOpenImageName), ui::StateSelected);
    addSubview(flexibleBtn_);
    addSubview(divider_);
}

std::shared_ptr<KVModeListHearderView> KVModeListHearderView::init() {
    std::shared_ptr<KVModeListHearderView> header(new KVModeListHearderView());
    std::weak_ptr<KVModeListHearderView> weak = header;
    header->flexibleBtn_->addAction(ui::EventTouchUpInside, [weak](ui::Control&) {
        if (auto h = weak.lock()) h->flexibleBtnClickAction();
    });
    std::weak_ptr<ui::View> divider = header->divider_;
    // The block holds the divider weakly, so the theme binding does not keep it alive and does
    // nothing once it is gone.
    vp::Theme::bind(header->divider_, "setBackgroundColor:", [divider] {
        auto d = divider.lock();
        if (!d) return;
        const ui::Color light = vp::Theme::colorWithHexString("0xe6e6e6");
        const ui::Color dark = vp::Theme::colorWithHexString("0x2c2c2e");
        d->setBackgroundColor(vp::Theme::colorWithLightDark(light, dark).withAlpha(0.6));
    });
    return header;
}

void KVModeListHearderView::flexibleBtnClickAction() {
    if (!flexibleBtnClick) return;
    // The block may rebuild the list that holds this header.
    auto keep = shared_from_this();
    // Runs a copy, because the block may assign a new flexibleBtnClick, which would destroy the
    // function object while it is still running.
    auto block = flexibleBtnClick;
    block();
}

void KVModeListHearderView::layoutSubviews() {
    const ui::Rect b = bounds();
    const double centre = b.width() / 2;
    const bool phone = ui::Application::shared().screen().idiom == ui::Idiom::Phone;
    // On a notched phone the title and the button keep clear of the notch's
    // side insets, and the button shrinks.
    const bool notched = notchedPhone();
    const ui::EdgeInsets safe = notched ? safeAreaInsets() : ui::EdgeInsets{};
    const double button = notched ? 24 : 40;

    const double left = centre * (phone ? 0.001 : 0.66) + 13 + safe.left;
    // On a notched phone 812 wide with side insets of 44, left is about 57.4 and right is 755, so
    // the button covers 731 to 755 and the title gets the 673.6 between.
    const double right = centre * (phone ? 2.0 : 1.33) - 13 - safe.right;
    flexibleBtn_->setFrame({right - button, b.midY() - button / 2, button, button});
    const double titleHeight = titleLabel_->font().lineHeight();
    titleLabel_->setFrame(
        {left, b.midY() - titleHeight / 2, std::max(right - button - left, 0.0), titleHeight});
    const double width = b.width() * (phone ? 0.99 : 0.33);
    divider_->setFrame({b.midX() - width / 2, b.maxY() - 1, width, 1});
}

void KVModeListHearderView::safeAreaInsetsDidChange() { setNeedsLayout(); }

}  // namespace Kelvane::Mobile::UI
