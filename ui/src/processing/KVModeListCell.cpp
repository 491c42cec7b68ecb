/*
 * Builds and lays out one row of the mode list: either a centred title with a mark icon or a
 * slider, chosen once by the type given at creation. Text and slider values are pushed in from
 * outside, and slider moves go out through the weakly held delegate. The setters and the layout
 * test for their own subview, so a call meant for the other kind of row does nothing.
 */
#include "platform/ui/Application.h"
#include "platform/vp/Images.h"
#include "platform/vp/Theme.h"
#include "ui/processing/KVModeList.h"

namespace Kelvane::Mobile::UI {

namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;

namespace {

bool onPhone() { return ui::Application::shared().screen().idiom == ui::Idiom::Phone; }

}  // namespace

KVModeListCell::KVModeListCell(int type) : type_(type) {
    setBackgroundColor(ui::Color::black().withAlpha(0.6));
    vp::Images::setBundleForClass("PaperonMenuViewManager");
    if (type_ == kTypeTitle) {
        titleLabel_ = std::make_shared<ui::Label>();
        titleLabel_->setTextColor(ui::Color::white(1));
        titleLabel_->setFont(vp::Theme::standardGeneralFont_GF3());
        titleLabel_->setTextAlignment(ui::TextAlignment::Center);
        contentView().addSubview(titleLabel_);
        selectIcon_ = std::make_shared<ui::ImageView>(
            vp::Images::imageNamed(kMarkImageName, vp::Theme::iconColor_I3()));
        selectIcon_->setAccessibilityIdentifier("modeList.mark");
        selectIcon_->setHidden(true);
        contentView().addSubview(selectIcon_);
    } else if (type_ == kTypeSlider) {
        sliderView_ = std::make_shared<ui::Slider>();
        sliderView_->setAccessibilityIdentifier("modeList.slider");
        sliderView_->setMinimumValue(kSliderMinimum);
        sliderView_->setMaximumValue(kSliderMaximum);
        sliderView_->setMinimumTrackTintColor(
            ui::Color::rgba(17 / 255.0, 156 / 255.0, 216 / 255.0));
        sliderView_->setMaximumTrackTintColor(ui::Color::white(1));
        sliderView_->setThumbImage(vp::Images::imageNamed(kThumbImageName), ui::StateNormal);
        contentView().addSubview(sliderView_);
    }
}

// The action is attached here and not in the constructor, because a weak pointer to the cell can
// only be taken once a shared_ptr owns it.
std::shared_ptr<KVModeListCell> KVModeListCell::initWithType(int type) {
    std::shared_ptr<KVModeListCell> cell(new KVModeListCell(type));
    if (cell->sliderView_) {
        // Weak: a slider kept after its cell is gone must not reach it.
        std::weak_ptr<KVModeListCell> weak = cell;
        cell->sliderView_->addAction(ui::EventValueChanged, [weak](ui::Control& control) {
            if (auto c = weak.lock()) c->sliderChange(static_cast<ui::Slider&>(control));
        });
    }
    return cell;
}

void KVModeListCell::setTitleLableText(const std::string& text) {
    if (titleLabel_) titleLabel_->setText(text);
}

void KVModeListCell::setSliderVlaue(float value) {
    if (sliderView_) sliderView_->setValue(value, false);
}

void KVModeListCell::sliderChange(ui::Slider& slider) {
    // Holds the cell until the call returns, since the delegate may drop the last other reference
    // to it while handling the change.
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->cellSliderValueChange(*this, slider);
}

void KVModeListCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    const ui::Rect b = contentView().bounds();
    const double centre = b.width() / 2;
    const bool phone = onPhone();
    if (titleLabel_) {
        // On a phone the content spans nearly the full width, otherwise a middle column. With a
        // width of 1000, centre is 500: a phone gives left 23.5 and markRight 987, other devices
        // left 340 and markRight 652. The title takes what lies between left and the icon, but not
        // less than 0.
        const double left = centre * (phone ? 0.001 : 0.66) + (phone ? 23 : 10);
        const double markRight = centre * (phone ? 2.0 : 1.33) - 13;
        selectIcon_->setFrame({markRight - 26, b.midY() - 13, 26, 26});
        titleLabel_->setFrame({left, 0, std::max(markRight - 26 - left, 0.0), b.height()});
    }
    if (sliderView_) {
        const double width = b.width() * (phone ? 0.8 : 0.32);
        sliderView_->setFrame({b.midX() - width / 2, b.midY() - 22, width, 44});
    }
}

}  // namespace Kelvane::Mobile::UI
