/*
 * Lists the page formats in a table and hands the chosen one to a delegate. The rows come from the
 * section of the first header title, and their role goes by position: row 0 is the original size,
 * row 1 the custom size, the rest fixed formats. Text typed into the custom row is kept in
 * widthText_ and heightText_, and applyCustomSize turns it into numbers on a row tap and on
 * leaving. Done passes on selectedFormat_, Close passes null.
 */
#include "ui/capture/KVPageFormatViewControllerNew.h"

#include "platform/ui/Application.h"
#include "platform/vp/Images.h"
#include "platform/vp/Theme.h"
#include "platform/vp/Utility.h"

namespace Kelvane::Mobile::UI {

namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;

namespace {

constexpr int kOriginalRow = 0;
constexpr int kCustomRow = 1;

// An empty field reads as 0; the cell lets only digits in, at most four.
int typedValue(const std::string& text) {
    int value = 0;
    for (char c : text) {
        // The limit is tested before the next digit is added, so the result never exceeds kMaxSide
        // * 10 + 9 and cannot run on with a long text. A character that is not a digit ends the
        // reading and keeps what came before: "12a" gives 12.
        if (c < '0' || c > '9' || value > KVPageFormatCell::kMaxSide) break;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

KVPageFormatViewControllerNew::KVPageFormatViewControllerNew()
    : selectedFormat_(KVPageFormatHelper::getStoredFormat()),
      headerTitles_(KVPageFormatHelper::getFormatNames()),
      sectionContent_(KVPageFormatHelper::getFormats()) {
    // formats() reads headerTitles_ and sectionContent_, so this has to wait until both are
    // initialised.
    const auto& all = formats();
    if (all.size() > kCustomRow) {
        // cellForRow fills the fields from these texts and not from the format, so they need the
        // custom format's size as a starting value.
        widthText_ = std::to_string(all[kCustomRow]->width());
        heightText_ = std::to_string(all[kCustomRow]->height());
    }
}

// Works only while a shared_ptr owns the controller, so it must not be called from the
// constructor.
std::shared_ptr<KVPageFormatViewControllerNew> KVPageFormatViewControllerNew::self() {
    return std::static_pointer_cast<KVPageFormatViewControllerNew>(shared_from_this());
}

// Returns a reference into sectionContent_, or to a static empty list when there is no title or no
// matching section, so callers can use the result without a null check. The reference holds as
// long as sectionContent_ is left unchanged.
const std::vector<KVPageFormatRef>& KVPageFormatViewControllerNew::formats() const {
    static const std::vector<KVPageFormatRef> none;
    if (headerTitles_.empty()) return none;
    auto found = sectionContent_.find(headerTitles_.front());
    return found == sectionContent_.end() ? none : found->second;
}

void KVPageFormatViewControllerNew::viewDidLoad() {
    // The order matters: buildBar copies the title set here, and the list is placed by the bottom
    // edge of the finished bar.
    setTitle(vp::Utility::localizedString("kPageSize"));
    buildBar();
    const ui::Rect all = view().bounds();
    const double top = view().findByIdentifier(kBar)->frame().maxY();
    list_ = std::make_shared<ui::TableView>(ui::Rect{0, top, all.width(), all.height() - top});
    list_->setAccessibilityIdentifier(kList);
    auto me = self();
    // These shared pointers share ownership with the controller but point at its data source and
    // delegate bases.
    list_->setDataSource(std::shared_ptr<ui::TableViewDataSource>(me, this));
    list_->setDelegate(std::shared_ptr<ui::TableViewDelegate>(me, this));
    view().addSubview(list_);

    std::weak_ptr<ViewController> weak = weak_from_this();
    // Bound last, because the callback dereferences the bar, the title, both buttons and list_. It
    // holds the controller weakly, so the binding does not keep the screen alive.
    vp::Theme::bind(viewPtr(), "pageformat.theme", [weak] {
        auto screen = std::static_pointer_cast<KVPageFormatViewControllerNew>(weak.lock());
        if (!screen) return;
        ui::View& root = screen->view();
        root.findByIdentifier(kBar)->setBackgroundColor(vp::Theme::backgroundColor_B2());
        auto* title = root.findByIdentifierAs<ui::Label>(kTitleLabel);
        title->setTextColor(vp::Theme::textColor_T4());
        title->setFont(vp::Theme::standardGeneralFont_GF1());
        for (const char* id : {kCloseButton, kDoneButton}) {
            auto* button = root.findByIdentifierAs<ui::Button>(id);
            button->setTintColor(vp::Theme::primaryColor());
            button->setTitleColor(vp::Theme::primaryColor(), ui::StateNormal);
        }
        screen->list_->setBackgroundColor(vp::Theme::backgroundColor_B1());
        // Rows carry the mark's tint and their background.
        screen->list_->reloadData();
    });
}

// The navigation bar's place: Close at the left, the title, Done at the right.
void KVPageFormatViewControllerNew::buildBar() {
    const double width = view().bounds().width();
    const double top = ui::Application::shared().screen().safeArea.top;
    // The bar's background reaches up under the top safe area, while its content starts at top.
    // With an inset of 47 the bar is 47 + kBarHeight high.
    auto bar = std::make_shared<ui::View>(ui::Rect{0, 0, width, top + kBarHeight});
    bar->setAccessibilityIdentifier(kBar);

    // Leaves 80 free on both sides for the buttons, so a width of 390 gives a title 230 wide that
    // stays centred on the screen.
    auto title = std::make_shared<ui::Label>(ui::Rect{80, top, width - 160, kBarHeight});
    title->setAccessibilityIdentifier(kTitleLabel);
    title->setTextAlignment(ui::TextAlignment::Center);
    title->setText(this->title());
    bar->addSubview(title);

    std::weak_ptr<ViewController> weak = weak_from_this();
    auto makeButton = [&](const char* id, const char* key, bool isDone) {
        auto button = std::make_shared<ui::Button>();
        button->setAccessibilityIdentifier(id);
        button->setTitle(vp::Utility::localizedString(key), ui::StateNormal);
        button->setFont(vp::Theme::standardGeneralFont_GF2());
        // Needs the title and font set first, since the fitted width also decides where Done
        // starts: it is placed back from the right edge by that width.
        button->sizeToFit();
        const ui::Rect fit = button->frame();
        const double x = isDone ? width - vp::ITEM_MARGIN_NORMAL - fit.width() : kCloseLeft;
        button->setFrame({x, top + (kBarHeight - fit.height()) / 2, fit.width(), fit.height()});
        button->addAction(ui::EventTouchUpInside, [weak, isDone](ui::Control&) {
            auto screen = std::static_pointer_cast<KVPageFormatViewControllerNew>(weak.lock());
            if (screen) screen->closeWithIsFormat(isDone);
        });
        bar->addSubview(button);
        return button;
    };
    leftButton_ = makeButton(kCloseButton, "kClose", false);
    makeButton(kDoneButton, "kDone", true);
    view().addSubview(bar);
}

int KVPageFormatViewControllerNew::numberOfRows(ui::TableView&, int) {
    return static_cast<int>(formats().size());
}

// These heights go with the cell styles picked by row in cellForRow, so a change to one mapping
// needs the same change in the other.
std::optional<double> KVPageFormatViewControllerNew::heightForRow(ui::TableView&,
                                                                  ui::IndexPath ip) {
    if (ip.row == kOriginalRow) return kRowHeightOriginal;
    if (ip.row == kCustomRow) return kRowHeightCustom;
    return kRowHeightOther;
}

// Makes a new cell on each call instead of reusing one. The style therefore fits the row, and the
// editing actions added below do not pile up on old fields.
std::shared_ptr<ui::TableViewCell> KVPageFormatViewControllerNew::cellForRow(ui::TableView&,
                                                                             ui::IndexPath ip) {
    const KVPageFormatRef& format = formats().at(static_cast<size_t>(ip.row));
    const int style = ip.row == kOriginalRow ? 1 : ip.row == kCustomRow ? 2 : 0;
    auto cell = KVPageFormatCell::initWithCellStyle(style);
    cell->setBackgroundColor(vp::Theme::backgroundColor_B1());
    if (style == 1) {
        cell->pageFormatName().setText(vp::Utility::localizedString("kOriginal"));
    } else if (style == 2) {
        cell->pageFormatName().setText(vp::Utility::localizedString("kCustom"));
        std::weak_ptr<ViewController> weak = weak_from_this();
        // Pairs each field with the member that stores its text, so one loop serves both. The
        // lambda copies the member pointer and looks the controller up weakly when an edit
        // arrives.
        const std::pair<ui::TextField*, std::string KVPageFormatViewControllerNew::*> fields[] = {
            {cell->customWidthValue(), &KVPageFormatViewControllerNew::widthText_},
            {cell->customHeighValue(), &KVPageFormatViewControllerNew::heightText_}};
        for (const auto& [field, text] : fields) {
            field->setText(this->*text);
            // The typed values live here, so a reload keeps them.
            field->addAction(ui::EventEditingChanged, [weak, text](ui::Control& control) {
                auto screen = std::static_pointer_cast<KVPageFormatViewControllerNew>(weak.lock());
                if (screen) (*screen).*text = static_cast<ui::TextField&>(control).text();
            });
        }
    } else {
        cell->pageFormatName().setText(format->name());
        cell->widthValueLabel()->setText(std::to_string(format->width()));
        cell->heighValueLabel()->setText(std::to_string(format->height()));
    }
    // Compared by name, because the stored selection may be a different object from the entry in
    // the list. An unmarked row gets an empty image.
    const bool marked = selectedFormat_ && format->name() == selectedFormat_->name();
    cell->selectImageView().setImage(
        marked ? vp::Images::imageNamed(kMarkImageName, vp::Theme::primaryColor()) : ui::Image());
    return cell;
}

// With Custom selected the typed size goes into the selection itself and
// nothing is stored; with another format a changed custom size is stored, a
// change of the height alone only when both sides are at least 2.
void KVPageFormatViewControllerNew::applyCustomSize() {
    if (!selectedFormat_) return;
    const int width = typedValue(widthText_);
    const int height = typedValue(heightText_);
    // After a tap on the custom row, selectedFormat_ is the very entry held in the list, so
    // setting its size here changes that entry too.
    if (selectedFormat_->name() == KVPageFormatHelper::customFormatName()) {
        selectedFormat_->setWidth(width);
        selectedFormat_->setHeight(height);
        return;
    }
    const KVPageFormatRef stored = KVPageFormatHelper::getCustomPageFormat();
    const bool widthChanged = width != stored->width();
    const bool heightChanged = height != stored->height();
    // With 100 by 200 stored, a typed 100 by 150 differs in height alone and is stored because
    // both sides are at least 2, while 100 by 1 is not.
    if (widthChanged || (heightChanged && width >= 2 && height >= 2)) {
        // The receipt value is carried over from the stored format, so that saving a new size does
        // not lose it.
        KVPageFormat custom(KVPageFormatHelper::customFormatName(), width, height,
                            stored->receipt());
        KVPageFormatHelper::storeCustomFormat(custom);
    }
}

void KVPageFormatViewControllerNew::didSelectRow(ui::TableView& table, ui::IndexPath ip) {
    const auto& all = formats();
    if (ip.row < 0 || ip.row >= static_cast<int>(all.size())) return;
    // The selection has to change before applyCustomSize, which branches on it: a tap on Custom
    // then writes the typed size into that entry. The reload afterwards moves the mark and refills
    // the fields from the kept texts.
    selectedFormat_ = all[static_cast<size_t>(ip.row)];
    applyCustomSize();
    table.reloadData();
}

// Both buttons come through here, and the typed size is applied for both before the delegate is
// told. Null tells the delegate that the screen was left with Close.
void KVPageFormatViewControllerNew::closeWithIsFormat(bool isFormat) {
    applyCustomSize();
    if (auto d = delegate_.lock())
        d->pageFomatViewController(*this, isFormat ? selectedFormat_ : nullptr);
}

void KVPageFormatViewControllerNew::notifyDelegate() {
    if (auto d = delegate_.lock()) d->pageFomatViewController(*this, selectedFormat_);
}

}  // namespace Kelvane::Mobile::UI
