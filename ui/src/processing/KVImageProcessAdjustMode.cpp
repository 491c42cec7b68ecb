// The adjust mode of the page processing screen: the adjust bar with its
// three items, the colour bar and the two slider bars above it.
#include "platform/ui/Application.h"
#include "platform/vp/HUD.h"
#include "platform/vp/Images.h"
#include "platform/vp/Theme.h"
#include "platform/vp/Utility.h"
#include "ui/processing/KVImageProcessViewControllerNew.h"

namespace Kelvane::Mobile::UI {

namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;

namespace {

// The position in this table is also the index that a tap passes to colorItemTapped and the index
// into colorItems_ and colorMarkers_; mode is the number handed to the processor.
struct ColorItemSpec {
    const char* image;
    const char* labelKey;
    int mode;
};
// In their order on the colour bar.
const ColorItemSpec kColorItems[] = {
    {"scan_color_none", "kPhotoModelVoiceover", 0},
    {"scan_color_colorful", "kColorModelVoiceover", 1},
    {"scan_color_white_black", "kBackWhiteModelVoiceover", 3},
    {"scan_color_gray", "kGrayscaleModelVoiceover", 2},
};

}  // namespace

// Repeats the mode column of kColorItems in the same order, so a mode can be turned back into a
// bar position: mode 3 is found at position 2 and mode 2 at position 3. Reordering one list
// without the other would put the marker on the wrong colour.
const std::vector<int>& KVImageProcessViewControllerNew::colorModesInBarOrder() {
    static const std::vector<int> modes{0, 1, 3, 2};
    return modes;
}

// The tap handlers set here dereference the colour bar and both slider bars without a check. The
// colour bar does not exist yet at this point; initSubViews builds it right after, before a tap
// can arrive.
void KVImageProcessViewControllerNew::initColorBrightContrastBottomBar() {
    vp::Images::setBundleForClass("PaperonMenuViewManager");
    colorBrightContrastBottomBar_ = std::make_shared<QDToolbar>(2);
    colorBrightContrastBottomBar_->setAccessibilityIdentifier("process.adjustBar");
    colorBrightContrastBottomBar_->setHasDivide(false);
    colorBrightContrastBottomBar_->setBackgroundColor(ui::Color::black());
    colorBrightContrastBottomBar_->setHidden(true);
    const double spacing = ui::Application::shared().screen().idiom == ui::Idiom::Phone ? 20 : 60;

    // The item field points at the member that receives the finished button, so one loop fills the
    // three members that the handlers below rely on.
    struct AdjustSpec {
        const char* name;
        const char* labelKey;
        std::shared_ptr<QDItem>* item;
    };
    const AdjustSpec specs[] = {
        {"scan_change_color", "kColorVoiceover", &changeColorItem_},
        {"scan_change_brightness", "kBrightnessVoiceover", &changeBrightnessItem_},
        {"scan_change_contrast", "kContrastVoiceover", &changeContrastItem_},
    };
    for (const auto& spec : specs) {
        const std::string base = spec.name;
        const ui::Image normal = vp::Images::imageNamed(base + "_normal");
        const ui::Image selected = vp::Images::imageNamed(base + "_selected");
        auto item = QDItem::createItemWithImage(normal, selected, normal);
        item->setAccessibilityIdentifier("process." + base);
        item->setAccessibilityLabel(vp::Utility::localizedString(spec.labelKey));
        std::weak_ptr<QDItem> weakItem = item;
        // Each run tints the untinted image captured here, so a new primary colour never lands on
        // top of an earlier tint. The weak pointer keeps the closure from owning its own button.
        vp::Theme::bind(item, "setImage:forState:", [weakItem, selected] {
            if (auto it = weakItem.lock())
                it->setImage(selected.tinted(vp::Theme::primaryColor()), ui::StateSelected);
        });
        colorBrightContrastBottomBar_->addItem(item, spacing, 1);
        *spec.item = item;
    }

    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto screen = [weak] {
        return std::static_pointer_cast<KVImageProcessViewControllerNew>(weak.lock());
    };
    // The button's selection and its panel's visibility are flipped separately and agree because
    // both start off whenever the adjust mode opens. With the colour bar open, a tap on brightness
    // closes it and shows the slider; a second tap on brightness leaves no panel open. The other
    // two handlers follow the same pattern.
    changeColorItem_->setOnTapClick([screen](QDItem& item) {
        auto s = screen();
        if (!s) return;
        item.setSelected(!item.isSelected());
        s->changeBrightnessItem_->setSelected(false);
        s->changeContrastItem_->setSelected(false);
        s->colorSettingBottomBar_->setHidden(!s->colorSettingBottomBar_->isHidden());
        s->brightnessSliderBar_->setHidden(true);
        s->constrastSliderBar_->setHidden(true);
    });
    changeBrightnessItem_->setOnTapClick([screen](QDItem& item) {
        auto s = screen();
        if (!s) return;
        item.setSelected(!item.isSelected());
        s->changeContrastItem_->setSelected(false);
        s->changeColorItem_->setSelected(false);
        s->colorSettingBottomBar_->setHidden(true);
        s->brightnessSliderBar_->setHidden(!s->brightnessSliderBar_->isHidden());
        s->constrastSliderBar_->setHidden(true);
    });
    changeContrastItem_->setOnTapClick([screen](QDItem& item) {
        auto s = screen();
        if (!s) return;
        item.setSelected(!item.isSelected());
        s->changeBrightnessItem_->setSelected(false);
        s->changeColorItem_->setSelected(false);
        s->colorSettingBottomBar_->setHidden(true);
        s->constrastSliderBar_->setHidden(!s->constrastSliderBar_->isHidden());
        s->brightnessSliderBar_->setHidden(true);
    });
    view().addSubview(colorBrightContrastBottomBar_);
}

// Pushes one item and one marker per table entry, so both vectors stay parallel to kColorItems. It
// must run once per screen, since it appends without clearing.
void KVImageProcessViewControllerNew::initColorSettingBottomBar() {
    colorSettingBottomBar_ = std::make_shared<QDToolbar>(2);
    colorSettingBottomBar_->setAccessibilityIdentifier("process.colorBar");
    colorSettingBottomBar_->setHasDivide(false);
    colorSettingBottomBar_->setBackgroundColor(ui::Color::white(0, 0.4));
    colorSettingBottomBar_->setHidden(true);
    const ui::Image markerImage = vp::Images::imageNamed("scan_color_selected");
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    for (size_t i = 0; i < std::size(kColorItems); ++i) {
        const auto& spec = kColorItems[i];
        const ui::Image image = vp::Images::imageNamed(spec.image);
        auto item = QDItem::createItemWithImage(image, image, image);
        item->setAccessibilityIdentifier(std::string("process.") + spec.image);
        item->setAccessibilityLabel(vp::Utility::localizedString(spec.labelKey));
        item->setOnTapClick([weak, i](QDItem&) {
            if (auto s = std::static_pointer_cast<KVImageProcessViewControllerNew>(weak.lock()))
                s->colorItemTapped(i);
        });
        colorSettingBottomBar_->addItem(item, 20, 1);
        colorSettingBottomBar_->setNeedsLayout();
        auto marker = std::make_shared<ui::ImageView>(markerImage);
        marker->setAccessibilityIdentifier(std::string("process.marker.") + spec.image);
        // The first entry, mode 0, is marked until setDefaultItemStateWithColorBarShow moves the
        // marker to the last accepted mode.
        marker->setHidden(i != 0);
        std::weak_ptr<ui::ImageView> weakMarker = marker;
        vp::Theme::bind(marker, "setImage:", [weakMarker, markerImage] {
            if (auto m = weakMarker.lock())
                m->setImage(markerImage.tinted(vp::Theme::primaryColor()));
        });
        // The marker is a plain subview and not a toolbar item, so the bar does not place it;
        // layoutViews does, from the frame of the item with the same index.
        colorSettingBottomBar_->addSubview(marker);
        colorItems_.push_back(item);
        colorMarkers_.push_back(marker);
    }
    view().addSubview(colorSettingBottomBar_);
}

// Applies the mode at once, but orignalColorMode_ keeps the old one until
// saveLastTimeValueWithColorSetting runs, which is what lets Cancel go back. The loading sign goes
// up before the request because the preview answer is what takes it down.
void KVImageProcessViewControllerNew::colorItemTapped(size_t index) {
    imageProcessor_->setColorMode(kColorItems[index].mode);
    vp::HUD::showLoading(view(), std::nullopt);
    imageProcessor_->computePreview();
    for (size_t i = 0; i < colorMarkers_.size(); ++i) colorMarkers_[i]->setHidden(i != index);
}

void KVImageProcessViewControllerNew::modelBtnClick() {
    // The picture shown now is what Cancel goes back to: a turn or crop made
    // before opening must not be undone on screen while the processor keeps it.
    if (contentView_ && !contentView_->editImage().empty())
        orignalImage_ = contentView_->editImage();
    bottomBar_->setHidden(true);
    colorBrightContrastBottomBar_->setHidden(false);
    setDefaultItemStateWithColorBarShow();
    // Has to follow the change of visibility above, because updateTopBarItems reads the adjust
    // mode from whether that bar is hidden.
    updateTopBarItems();
}

// Puts sliders and colour marker back to the last accepted values, so nothing from a cancelled
// visit shows when the bar opens again.
void KVImageProcessViewControllerNew::setDefaultItemStateWithColorBarShow() {
    if (changeColorItem_) {
        changeColorItem_->setSelected(false);
        changeBrightnessItem_->setSelected(false);
        changeContrastItem_->setSelected(false);
    }
    brightnessSliderBar().setSliderCurrentValue(orignalBrightnessLevel_);
    constrastSliderBar().setSliderCurrentValue(orignalContrastLevel_);
    const auto& modes = colorModesInBarOrder();
    const auto it = std::find(modes.begin(), modes.end(), orignalColorMode_);
    // A mode that is not on the bar leaves the markers as they were. Otherwise mode 3, for
    // example, gives position 2 and just the third marker is shown.
    if (it == modes.end() || colorItems_.empty()) return;
    const size_t chosen = static_cast<size_t>(it - modes.begin());
    for (size_t i = 0; i < colorItems_.size(); ++i) {
        colorItems_[i]->setSelected(i == chosen);
        colorMarkers_[i]->setHidden(i != chosen);
    }
}

void KVImageProcessViewControllerNew::sliderValueChange(KVSliderBar& bar, float value) {
    if (&bar == brightnessSliderBar_.get())
        imageProcessor_->setBrightnessLevel(static_cast<int>(value));
    else if (&bar == constrastSliderBar_.get())
        imageProcessor_->setContrastLevel(static_cast<int>(value));
    imageProcessor_->computePreview();
}

// Returns true just when it has closed an open adjust mode. Cancel and save use that answer to
// choose between ending the adjust mode and leaving the screen, and then call updateTopBarItems
// themselves.
bool KVImageProcessViewControllerNew::setColorBrightContrastBottomBarHidden() {
    if (!colorBrightContrastBottomBar_ || colorBrightContrastBottomBar_->isHidden()) return false;
    saveBtn_->setTitle(vp::Utility::localizedString("kSave"), ui::StateNormal);
    colorBrightContrastBottomBar_->setHidden(true);
    colorSettingBottomBar_->setHidden(true);
    brightnessSliderBar_->setHidden(true);
    constrastSliderBar_->setHidden(true);
    bottomBar_->setHidden(false);
    return true;
}

// Records the state that Cancel restores. The levels come from the slider bars and not from the
// processor, so the bars must already hold the processor's levels when a new processor has been
// made.
void KVImageProcessViewControllerNew::saveLastTimeValueWithColorSetting() {
    orignalContrastLevel_ = constrastSliderBar().currentValue();
    orignalBrightnessLevel_ = brightnessSliderBar().currentValue();
    orignalColorMode_ = imageProcessor_->colorMode();
}

}  // namespace Kelvane::Mobile::UI
