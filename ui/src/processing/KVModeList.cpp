/*
 * Shows a table with foldable sections for colour, brightness and contrast, whose rows change the
 * image processor directly. The list is its own data source and delegate: header buttons flip a
 * flag in listFlexibleStatus_, adjust the frame's height and reload, while row taps and sliders
 * set a value on processor_ and then request a preview. Cells take their state from the processor
 * each time they are built, so the list keeps no copy of the settings. Without a processor it can
 * still be folded, but its rows change nothing.
 */
#include "ui/processing/KVModeList.h"

#include "platform/ui/Application.h"
#include "platform/vp/HUD.h"
#include "platform/vp/Utility.h"

namespace Kelvane::Mobile::UI {

namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;

namespace {

struct ColorRow {
    const char* key;
    int mode;
};
// Row order is not mode order: row 0 stands for mode 1 and row 2 for mode 3. If kColorRows were
// larger than the list, the extra rows would have a null key and mode 0.
constexpr ColorRow kColorRowTable[KVModeList::kColorRows] = {
    {"kColorModelNone", 1},
    {"kColor", 0},
    {"kColorModelBlackWhite", 3},
    {"kColorModeGray", 2},
};

const char* headerKey(int section) {
    switch (section) {
        case KVModeList::kSectionColor:
            return "kColor";
        case KVModeList::kSectionBrightness:
            return "kBrightness";
        case KVModeList::kSectionContrast:
            return "kContrast";
        default:
            return nullptr;
    }
}

bool onPhone() { return ui::Application::shared().screen().idiom == ui::Idiom::Phone; }

bool landscapeNow() {
    return ui::isLandscapeInterface(ui::Application::shared().interfaceOrientation());
}

}  // namespace

KVModeList::KVModeList(ui::Rect const& frame, Style style) : TableView(frame, style) {}

// Data source and delegate are shared pointers to the list itself, so the list must already be
// owned by one when they are made. Both are set before reloadData, which needs them to fill the
// table.
std::shared_ptr<KVModeList> KVModeList::initWithFrame(ui::Rect const& frame, Style style) {
    ui::requireMainThread("KVModeList::initWithFrame");
    std::shared_ptr<KVModeList> list(new KVModeList(frame, style));
    list->setBackgroundColor(ui::Color::black().withAlpha(0.6));
    list->setDataSource(std::shared_ptr<ui::TableViewDataSource>(list, list.get()));
    list->setDelegate(std::shared_ptr<ui::TableViewDelegate>(list, list.get()));
    list->sectionHeaderHeight = kHeaderHeight;
    list->rowHeight = kRowHeight;
    list->separatorsShown = false;
    list->reloadData();
    return list;
}

// Gives -1 for a row outside the table, and titleKeyForRow gives null.
int KVModeList::colorModeForRow(int row) {
    return row >= 0 && row < kColorRows ? kColorRowTable[row].mode : -1;
}

const char* KVModeList::titleKeyForRow(int row) {
    return row >= 0 && row < kColorRows ? kColorRowTable[row].key : nullptr;
}

// The flag for a section sits at section - 1, so the range check has to come first to keep the
// index inside the array.
bool KVModeList::expanded(int section) const {
    return section >= kSectionColor && section <= kSectionContrast &&
           listFlexibleStatus_[static_cast<size_t>(section - 1)] != 0;
}

double KVModeList::rowsHeight(int section) {
    return section == kSectionColor ? kColorRows * kRowHeight : kRowHeight;
}

void KVModeList::setHeight(double height) {
    const ui::Rect f = frame();
    setFrame({f.minX(), f.minY(), f.width(), height});
}

int KVModeList::numberOfRows(ui::TableView&, int section) {
    if (!expanded(section)) return 0;
    return section == kSectionColor ? kColorRows : 1;
}

std::shared_ptr<ui::TableViewCell> KVModeList::cellForRow(ui::TableView&, ui::IndexPath ip) {
    // Cells are built anew for every row, each reading the processor now.
    if (ip.section == kSectionColor) {
        auto cell = KVModeListCell::initWithType(KVModeListCell::kTypeTitle);
        cell->setTitleLableText(vp::Utility::localizedString(titleKeyForRow(ip.row)));
        // With no processor, no row is marked.
        const bool marked = processor_ && processor_->colorMode() == colorModeForRow(ip.row);
        cell->selectIcon()->setHidden(!marked);
        return cell;
    }
    auto cell = KVModeListCell::initWithType(KVModeListCell::kTypeSlider);
    auto self = std::static_pointer_cast<KVModeList>(shared_from_this());
    cell->setDelegate(std::shared_ptr<KVModeListCellSilderValueChange>(self, this));
    int level = 0;
    if (processor_)
        level = ip.section == kSectionBrightness ? processor_->brightnessLevel()
                                                 : processor_->contrastLevel();
    // The slider starts at the whole level the processor holds: one left at 2.7 was stored as 2
    // and comes back at 2 after a reload.
    cell->setSliderVlaue(static_cast<float>(level));
    return cell;
}

std::optional<double> KVModeList::heightForRow(ui::TableView&, ui::IndexPath) { return kRowHeight; }

std::optional<double> KVModeList::heightForHeader(ui::TableView&, int section) {
    return section == 0 ? kFirstHeaderHeight : kHeaderHeight;
}

std::shared_ptr<ui::View> KVModeList::viewForHeader(ui::TableView&, int section) {
    const char* key = headerKey(section);
    if (!key) return nullptr;
    auto header = KVModeListHearderView::init();
    header->titleLabel().setText(vp::Utility::localizedString(key));
    header->flexibleBtn().setSelected(expanded(section));
    // The height now, not when the button is pressed: a reload after each
    // press makes new headers that remember the new height.
    const double remembered = frame().height();
    std::weak_ptr<KVModeList> weak = std::static_pointer_cast<KVModeList>(shared_from_this());
    // Opening adds the section's row height to the remembered height and closing takes it off. A
    // phone in landscape keeps its height for the colour section, which is why
    // didRotateFromInterfaceOrientation makes up the difference when the phone is turned.
    header->flexibleBtnClick = [weak, section, remembered] {
        auto list = weak.lock();
        if (!list) return;
        int& flag = list->listFlexibleStatus_[static_cast<size_t>(section - 1)];
        flag = flag ? 0 : 1;
        const bool keepHeight = section == kSectionColor && onPhone() && landscapeNow();
        if (!keepHeight) list->setHeight(remembered + (flag ? 1 : -1) * rowsHeight(section));
        list->reloadData();
    };
    return header;
}

// The mode is set before the reload, so the rebuilt cells show the mark on the new row. The
// loading sign goes on the superview and is left out when there is none.
void KVModeList::didSelectRow(ui::TableView&, ui::IndexPath ip) {
    if (ip.section != kSectionColor || !processor_) return;
    processor_->setColorMode(colorModeForRow(ip.row));
    if (View* over = superview()) vp::HUD::showLoading(*over, std::nullopt);
    processor_->computePreview();
    reloadData();
}

void KVModeList::cellSliderValueChange(KVModeListCell& cell, ui::Slider& sliderView) {
    // Empty when the cell is no longer in the table; the change is then dropped.
    const auto ip = indexPathForCell(&cell);
    if (!ip || !processor_) return;
    // Toward zero: -0.5 is level 0, 2.7 is level 2.
    const int level = static_cast<int>(static_cast<float>(sliderView.value()));
    if (ip->section == kSectionBrightness)
        processor_->setBrightnessLevel(level);
    else if (ip->section == kSectionContrast)
        processor_->setContrastLevel(level);
    else
        return;
    processor_->computePreview();
}

void KVModeList::willRotateToInterfaceOrientation(int, double) {}

// Matters just while the colour section is open on a phone. From portrait to landscape the height
// of its rows is taken off, and on the way back it is added again; a turn from one landscape side
// to the other changes nothing.
void KVModeList::didRotateFromInterfaceOrientation(int previousOrientation) {
    if (!expanded(kSectionColor) || !onPhone()) return;
    auto portrait = [](int o) { return o == 1 || o == 2; };
    const int now = ui::Application::shared().interfaceOrientation();
    if (portrait(previousOrientation) && ui::isLandscapeInterface(now))
        setHeight(frame().height() - rowsHeight(kSectionColor));
    else if (ui::isLandscapeInterface(previousOrientation) && portrait(now))
        setHeight(frame().height() + rowsHeight(kSectionColor));
}

}  // namespace Kelvane::Mobile::UI
