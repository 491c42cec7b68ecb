/*
 * Shows a save-as screen for a PDF: a bar with Cancel and Save above a grouped table whose rows
 * come from the menu manager. setPdfFilePath takes the name out of the path, and
 * setTableViewItemGroups puts it on the first row with action tag 0. SaveAsTable reads the groups
 * from the screen and hands a chosen row back to chooseRow. The groups may be set before the view
 * loads, as the table reads them when it is built. viewDidLoad makes the bar before the table and
 * both before the colours, since each step uses what the earlier ones made.
 */
#include "ui/documents/QDScanSaveAsViewController.h"

#include <filesystem>

#include "documents/SaveAsNames.h"
#include "platform/AppFolders.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/vp/Theme.h"
#include "platform/vp/Utility.h"

namespace Kelvane::Mobile::UI {

namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;

namespace {

// Height of the bar below the safe area; buildBar adds the safe area's top to it.
constexpr double kBarHeight = 44;
// Registration, reuse and the cell's constructor share this name; with differing names the table
// could not match its cells for reuse.
constexpr const char* kCellIdentifier = "UITableViewCellID";
// buildTable and applyTheme look the bar up by this identifier and rely on finding it.
constexpr const char* kBar = "saveas.bar";

// A row: the look's row colour, the divider colour while selected.
class SaveAsCell : public ui::TableViewCell {
  public:
    SaveAsCell() : ui::TableViewCell(kCellIdentifier) { applyColors(); }
    void setSelected(bool selected) override {
        // The base class goes first, because applyColors reads the state back through
        // isSelected().
        ui::TableViewCell::setSelected(selected);
        applyColors();
    }
    void setHighlighted(bool highlighted) override {
        ui::TableViewCell::setHighlighted(highlighted);
        applyColors();
    }
    // Either state gives the divider colour, so a selected row keeps it when the finger's
    // highlight ends.
    void applyColors() {
        setBackgroundColor(isSelected() || isHighlighted() ? vp::Theme::dividerColor_P1()
                                                           : vp::Theme::backgroundColor_B8());
    }
};

}  // namespace

// The table's data source and delegate; the screen outlives it.
class SaveAsTable : public ui::TableViewDataSource, public ui::TableViewDelegate {
  public:
    explicit SaveAsTable(QDScanSaveAsViewController& screen) : screen_(screen) {}

    int numberOfSections(ui::TableView&) override {
        return static_cast<int>(screen_.itemGroups_.size());
    }
    int numberOfRows(ui::TableView&, int section) override {
        // A section outside the groups counts as having no rows.
        const auto* group = groupAt(section);
        return group ? static_cast<int>(group->items().size()) : 0;
    }
    std::optional<std::string> titleForHeader(ui::TableView&, int section) override {
        const auto* group = groupAt(section);
        if (!group) return std::nullopt;
        return group->title();
    }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath ip) override {
        auto cell = table.dequeueReusableCell(kCellIdentifier);
        // Makes a cell directly when the table has none to give.
        if (!cell) cell = std::make_shared<SaveAsCell>();
        // Set on each pass and not just for new cells, since a reused cell still has the font and
        // colour of its last use. The reload in applyTheme relies on this to recolour the text.
        cell->textLabel().setFont(vp::Theme::standardGeneralFont_GF2());
        cell->textLabel().setTextColor(vp::Theme::textColor_T4());
        if (const auto* group = groupAt(ip.section);
            group && ip.row >= 0 && static_cast<size_t>(ip.row) < group->items().size()) {
            const auto& item = group->items()[static_cast<size_t>(ip.row)];
            cell->textLabel().setText(item->title());
            cell->imageView().setImage(item->image());
        }
        return cell;
    }
    std::optional<double> heightForHeader(ui::TableView&, int) override { return 32.0; }
    std::optional<double> heightForFooter(ui::TableView&, int) override { return 0.0; }
    // An empty view together with the zero height above, so that the groups have no footer of
    // their own.
    std::shared_ptr<ui::View> viewForFooter(ui::TableView&, int) override {
        return std::make_shared<ui::View>();
    }
    void didSelectRow(ui::TableView&, ui::IndexPath ip) override { screen_.chooseRow(ip); }

  private:
    // The pointer is borrowed from itemGroups_ and is good only until the groups are set again, so
    // callers use it at once and don't keep it.
    const PaperonMenuItemGroup* groupAt(int section) const {
        if (section < 0 || static_cast<size_t>(section) >= screen_.itemGroups_.size())
            return nullptr;
        return screen_.itemGroups_[static_cast<size_t>(section)].get();
    }
    QDScanSaveAsViewController& screen_;
};

QDScanSaveAsViewController::QDScanSaveAsViewController(
    std::shared_ptr<PaperonMenuViewManager> menus,
    std::shared_ptr<App::KVDocumentManager> documents)
    : menus_(std::move(menus)), documents_(std::move(documents)) {}

QDScanSaveAsViewController::~QDScanSaveAsViewController() = default;

void QDScanSaveAsViewController::viewDidLoad() {
    // Must come before buildBar, which copies the title into its label.
    setTitle(vp::Utility::localizedString("kSaveAs"));
    buildBar();
    buildTable();
    applyTheme();
    // Again on every change of the look, for as long as the view lives.
    std::weak_ptr<ViewController> weak = weak_from_this();
    vp::Theme::bind(viewPtr(), "saveas.theme", [weak] {
        if (auto self = std::static_pointer_cast<QDScanSaveAsViewController>(weak.lock()))
            self->applyTheme();
    });
    // Written when the view loads, so values given to these four earlier are lost. isScanSave is
    // not among them and may be set before the screen is shown.
    settings_.colorCompressQuality = 3;
    settings_.monoCompressQuality = 1;
    settings_.isCompress = false;
    settings_.canOptimizeDoc = true;
}

// The navigation bar's place: the title between Cancel and Save.
void QDScanSaveAsViewController::buildBar() {
    const double width = view().bounds().width();
    const double top = ui::Application::shared().screen().safeArea.top;
    // The bar reaches up under the safe area while its contents start below it: with a safe area
    // of 47 the bar is 91 high and the buttons start at 47.
    auto bar = std::make_shared<ui::View>(ui::Rect(0, 0, width, top + kBarHeight));
    bar->setAccessibilityIdentifier(kBar);
    // At a width of 320 the title spans 80 to 240, Cancel 8 to 88 and Save 232 to 312, which keeps
    // the title centred between the buttons.
    auto title = std::make_shared<ui::Label>(ui::Rect(80, top, width - 160, kBarHeight));
    title->setAccessibilityIdentifier(kTitleLabel);
    title->setTextAlignment(ui::TextAlignment::Center);
    title->setText(this->title());
    bar->addSubview(title);
    // One row for each button, so that both are built by the same loop. The tap handler copies the
    // member function pointer, as this table is gone by the time of a tap.
    struct Side {
        const char* identifier;
        const char* key;
        double x;
        void (QDScanSaveAsViewController::*action)();
    } const sides[] = {{kCancelButton, "kCancel", 8, &QDScanSaveAsViewController::clickedCancel},
                       {kSaveButton, "kSave", width - 88, &QDScanSaveAsViewController::clickedOK}};
    // The screen owns the view, the view the buttons and the buttons their handlers; a strong
    // reference in a handler would close that ring.
    std::weak_ptr<ViewController> weak = weak_from_this();
    for (const Side& side : sides) {
        auto button = std::make_shared<ui::Button>(ui::Rect(side.x, top, 80, kBarHeight));
        button->setAccessibilityIdentifier(side.identifier);
        button->setTitle(vp::Utility::localizedString(side.key), ui::StateNormal);
        button->setFont(vp::Theme::standardGeneralFont_GF2());
        button->addAction(ui::EventTouchUpInside, [weak, action = side.action](ui::Control&) {
            if (auto self = std::static_pointer_cast<QDScanSaveAsViewController>(weak.lock()))
                ((*self).*action)();
        });
        // The button's tint follows the primary colour.
        std::weak_ptr<ui::Button> weakButton = button;
        vp::Theme::bind(button, "setTintColor:", [weakButton] {
            if (auto b = weakButton.lock()) {
                b->setTintColor(vp::Theme::primaryColor());
                b->setTitleColor(vp::Theme::primaryColor(), ui::StateNormal);
            }
        });
        bar->addSubview(button);
    }
    view().addSubview(bar);
}

void QDScanSaveAsViewController::buildTable() {
    const ui::Rect all = view().bounds();
    // The table starts where the bar ends, so the bar must already be in the view.
    const double top = view().findByIdentifier(kBar)->frame().maxY();
    tableView_ = std::make_shared<ui::TableView>(ui::Rect(0, top, all.width(), all.height() - top),
                                                 ui::TableView::Style::Grouped);
    tableView_->setAccessibilityIdentifier(kTable);
    tableView_->setTableFooterView(std::make_shared<ui::View>());
    tableView_->registerCell(kCellIdentifier, [] { return std::make_shared<SaveAsCell>(); });
    table_ = std::make_shared<SaveAsTable>(*this);
    tableView_->setDataSource(table_);
    tableView_->setDelegate(table_);
    view().addSubview(tableView_);
    // Brings in the groups that setPdfFilePath may have set before there was a table.
    tableView_->reloadData();
}

// Runs once from viewDidLoad and again on each change of the look. Bar and table must both exist
// by then.
void QDScanSaveAsViewController::applyTheme() {
    ui::View* bar = view().findByIdentifier(kBar);
    bar->setBackgroundColor(vp::Theme::backgroundColor_B2());
    if (auto* title = view().findByIdentifierAs<ui::Label>(kTitleLabel)) {
        title->setTextColor(vp::Theme::textColor_T4());
        title->setFont(vp::Theme::standardGeneralFont_GF1());
    }
    view().setBackgroundColor(vp::Theme::backgroundColor_B9());
    tableView_->setBackgroundColor(vp::Theme::backgroundColor_B9());
    // Cells take the look's colours as they are made.
    tableView_->reloadData();
}

// An empty path leaves the names as they were, but the rows are still fetched anew. For
// "/a/Trip.pdf" the name becomes "Trip", and the save-as path is made in the documents folder
// whatever folder was given.
void QDScanSaveAsViewController::setPdfFilePath(std::string path) {
    pdfFilePath_ = std::move(path);
    if (!pdfFilePath_.empty()) {
        pdfFileName_ = saveas::lastComponentWithoutExtension(pdfFilePath_);
        saveAsPdfFilePath_ =
            saveas::appendingPathComponent(paperon::platform::documentsFolder(), pdfFileName_);
    }
    setTableViewItemGroups();
}

// Fetches the rows anew and writes the current name on the first item whose action tag is 0.
// Without a menu manager or without groups the table is left with no sections.
void QDScanSaveAsViewController::setTableViewItemGroups() {
    itemGroups_.clear();
    if (menus_) {
        if (auto groups =
                menus_->getMenuItemGroupsForMenuViewType(PaperonMenuViewManager::kTypeSaveAs))
            itemGroups_ = *groups;
    }
    bool titled = false;
    for (const auto& group : itemGroups_) {
        for (const auto& item : group->items()) {
            if (item->actionTag() != 0) continue;
            // The copied list holds pointers, so this changes the title on the very item the menu
            // manager handed out.
            item->setTitle(pdfFileName_);
            titled = true;
            break;
        }
        // The inner break leaves only one group; this one ends the search, so later items with tag
        // 0 keep their titles.
        if (titled) break;
    }
    // There is no table until the view loads; buildTable then does the first reload.
    if (tableView_) tableView_->reloadData();
}

// Closes the screen without calling the save-as callback from here.
void QDScanSaveAsViewController::clickedCancel() { dismiss(true); }

// An item's own action goes first; renaming is only the fallback for an item with tag 0 that has
// none. Rows outside the groups do nothing.
void QDScanSaveAsViewController::chooseRow(ui::IndexPath ip) {
    if (ip.section >= 0 && static_cast<size_t>(ip.section) < itemGroups_.size()) {
        // Held by copy, so that the group stays alive even if the item's action sets the groups
        // anew.
        const auto group = itemGroups_[static_cast<size_t>(ip.section)];
        if (ip.row >= 0 && static_cast<size_t>(ip.row) < group->items().size()) {
            const auto item = group->items()[static_cast<size_t>(ip.row)];
            if (item->action())
                item->action()(*item);
            else if (item->actionTag() == 0)
                renameScaneFile(pdfFileName_);
        }
    }
    // Choosing a row is an act and not a lasting state, so the mark is taken off whatever the row
    // did.
    if (tableView_) tableView_->deselectRow(ip, true);
}

void QDScanSaveAsViewController::selectRowAtIndexPath(ui::IndexPath ip) {
    if (!tableView_) return;
    tableView_->selectRow(ip, false);
    tableView_->deselectRow(ip, true);
}

// Asks the document list, not the disk: a file that the list doesn't hold counts as absent, and so
// does any name when there is no list.
bool QDScanSaveAsViewController::fileWithNameDoesExist(const std::string& name) const {
    return documents_ && documents_->documentByName(name) != nullptr;
}

// Zero stands for no open document and for a size that can't be read as well as for an empty file,
// so callers can't tell these apart.
unsigned long long QDScanSaveAsViewController::pdfFileSize() const {
    auto control = pdfViewCtrl();
    if (!control) return 0;
    // With an error code the size query reports a missing file here instead of throwing.
    std::error_code error;
    const auto size = std::filesystem::file_size(control->filePath(), error);
    return error ? 0 : static_cast<unsigned long long>(size);
}

}  // namespace Kelvane::Mobile::UI
