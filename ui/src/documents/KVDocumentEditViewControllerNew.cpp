// The document edit screen: its name, its bars and grid, their layout and
// look, and what it does as it appears.
#include "ui/documents/KVDocumentEditViewControllerNew.h"

#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/vp/Images.h"
#include "platform/vp/Theme.h"
#include "platform/vp/Utility.h"
#include "ui/KVDefaultFilenameProvider.h"
#include "ui/KVDocumentSessionRename.h"
#include "ui/manager/PaperonManager.h"

namespace Kelvane::Mobile::UI {

namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;

namespace {

// Sets up the document edit screen in viewDidLoad: it picks the name, builds the top bar, the
// bottom bars and the grid, then binds the theme and lays everything out by hand. Control actions
// reach the screen through weak pointers, since the screen owns the controls. The bottom bar
// belongs to the host and moves between screens, so viewWillAppear takes and rewires it each time,
// and viewDidAppear makes this screen's delegate the session's again. Layout and theming
// dereference the views directly and so depend on the build order.
constexpr double kBackInset = 4;
constexpr double kSelectAllInset = 15;
constexpr double kEditInset = 14;
constexpr double kDoneInset = 15;
constexpr double kNameGap = 10;
constexpr double kUnderlineExtra = 5;
const ui::Size kTextBox{1000, 44};

using Screen = KVDocumentEditViewControllerNew;

// Null once the screen is gone. The cast is unchecked, so the pointer must come from this class.
std::shared_ptr<Screen> lockScreen(const std::weak_ptr<ui::ViewController>& weak) {
    return std::static_pointer_cast<Screen>(weak.lock());
}

// Primary titles, dimmed while highlighted; T2 while disabled.
void applyTopTitleColors(ui::Button& button) {
    const ui::Color primary = vp::Theme::primaryColor();
    button.setTitleColor(primary, ui::StateNormal);
    button.setTitleColor(primary, ui::StateSelected);
    button.setTitleColor(primary.withAlpha(vp::LABEL_HIGHLIGHTED_ALPHA), ui::StateHighlighted);
    button.setTitleColor(vp::Theme::textColor_T2(), ui::StateDisabled);
}

}  // namespace

// Goes through the other constructor so that empty services get the edit screen entry too.
KVDocumentEditViewControllerNew::KVDocumentEditViewControllerNew()
    : KVDocumentEditViewControllerNew(KVCameraScreenServices{}) {}

KVDocumentEditViewControllerNew::KVDocumentEditViewControllerNew(KVCameraScreenServices services)
    : services_(withEditScreen(std::move(services))) {}

// Has the shape of the documentEditScreen service, so withEditScreen can store its address there.
// A null session is accepted and simply gets no delegate.
std::shared_ptr<ui::ViewController> KVDocumentEditViewControllerNew::forCameraSession(
    Session const& session, KVCameraScreenServices const& services) {
    auto edit = std::make_shared<KVDocumentEditViewControllerNew>(services);
    edit->setDocumentSession(session);
    if (session) session->setDelegate(edit->sessionDelegate());
    edit->setDiscardCompelet([] {});
    return edit;
}

KVCameraScreenServices KVDocumentEditViewControllerNew::withEditScreen(
    KVCameraScreenServices services) {
    // Only an empty entry is filled; a factory the caller supplied is kept.
    if (!services.documentEditScreen) services.documentEditScreen = &forCameraSession;
    return services;
}

KVDocumentEditViewControllerNew::~KVDocumentEditViewControllerNew() = default;

// Picks the first name that applies: a pending rename, then for a new document "Scan " plus a
// time-based name with special characters filtered, then the session's own name. Without a
// session, or when the session has no name, the result is empty.
std::string KVDocumentEditViewControllerNew::chooseDocumentName() const {
    const auto pending = documentSession_ ? rename(documentSession_) : std::nullopt;
    if (documentSession_ && documentSession_->isNewDocument() && !pending)
        return KVDefaultFilenameProvider::filterFileNameSpecialCharactor(
            "Scan " + KVDefaultFilenameProvider::timeBasedFilename());
    if (pending) return *pending;
    if (documentSession_) return documentSession_->documentName().value_or("");
    return "";
}

// The order counts: buildTopBar puts documentName_ on the name button, buildGrid inserts the grid
// behind the bars already added, and the theme and layout need all of these views.
void KVDocumentEditViewControllerNew::viewDidLoad() {
    isEditing_ = false;
    documentName_ = chooseDocumentName();
    vp::Images::setBundleForClass("PaperonMenuViewManager");
    buildTopBar();
    buildBottomBars();
    buildGrid();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The callback holds the screen weakly, so the binding does not keep it alive.
    vp::Theme::bind(viewPtr(), "edit.theme", [weak] {
        if (auto self = lockScreen(weak)) self->applyTheme();
    });
    layoutViews();
}

// Makes a text button for the top bar whose tap calls the given member function, as long as the
// screen still exists.
std::shared_ptr<ui::Button> KVDocumentEditViewControllerNew::makeTopTextButton(
    const char* identifier, const char* key, ui::TextAlignment,
    void (KVDocumentEditViewControllerNew::*action)()) {
    auto button = std::make_shared<Button>();
    button->setAccessibilityIdentifier(identifier);
    button->setTitle(vp::Utility::localizedString(key), ui::StateNormal);
    button->setFont(vp::Theme::standardGeneralFont_GF2());
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    button->addAction(ui::EventTouchUpInside, [weak, action](ui::Control&) {
        if (auto self = lockScreen(weak)) ((*self).*action)();
    });
    return button;
}

void KVDocumentEditViewControllerNew::buildTopBar() {
    topBar_ = std::make_shared<QDToolbar>(1);
    topBar_->setAccessibilityIdentifier(kTopBar);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();

    discardBtn_ = std::make_shared<Button>();
    discardBtn_->setAccessibilityIdentifier(kBackButton);
    discardBtn_->setAccessibilityLabel(vp::Utility::localizedString("kBack"));
    discardBtn_->addAction(ui::EventTouchUpInside, [weak](ui::Control&) {
        if (auto self = lockScreen(weak)) self->backTap();
    });

    selectAllBtn_ = makeTopTextButton(kSelectAllButton, "kSelectAll", ui::TextAlignment::Left,
                                      &Screen::selectAllTap);
    // Setting the selected state is enough to switch the text between select all and deselect all.
    selectAllBtn_->setTitle(vp::Utility::localizedString("kDeselectAll"), ui::StateSelected);
    // Hidden at first, like the count and the done button below, because the screen starts outside
    // selection mode; setIsEditing and editTap reveal them.
    selectAllBtn_->setHidden(true);

    fileNameBtn_ = std::make_shared<Button>();
    fileNameBtn_->setAccessibilityIdentifier(kFileNameButton);
    fileNameBtn_->setTitle(documentName_, ui::StateNormal);
    fileNameBtn_->setFont(vp::Theme::standardGeneralFont_GF1());
    fileNameBtn_->addAction(ui::EventTouchUpInside, [weak](ui::Control&) {
        if (auto self = lockScreen(weak)) self->renameTap();
    });
    fileNameLine_ = std::make_shared<ui::View>();
    // The underline lies inside the name button and must not catch the taps meant for it.
    fileNameLine_->setUserInteractionEnabled(false);
    fileNameBtn_->addSubview(fileNameLine_);

    selectedNum_ = QDItem::createItemWithTitle(selectedCountText(0));
    selectedNum_->setAccessibilityIdentifier(kSelectedCount);
    selectedNum_->setHidden(true);
    topBar_->addItem(selectedNum_, 1);

    editBtn_ = makeTopTextButton(kEditButton, "kEdit", ui::TextAlignment::Right, &Screen::editTap);
    editBtn_->setAccessibilityLabel(vp::Utility::localizedString("kEdit"));
    doneBtn_ = makeTopTextButton(kDoneButton, "kDone", ui::TextAlignment::Right, &Screen::doneTap);
    doneBtn_->setHidden(true);

    for (const auto& b : {discardBtn_, selectAllBtn_, fileNameBtn_, editBtn_, doneBtn_})
        topBar_->addSubview(b);
    view().addSubview(topBar_);
}

// Makes an icon item for the delete bar; its tap calls the given member function while the screen
// lives.
std::shared_ptr<vp::QDItem> KVDocumentEditViewControllerNew::makeDeleteBarItem(
    const char* identifier, const char* labelKey, const char* imageName,
    void (KVDocumentEditViewControllerNew::*action)()) {
    auto item =
        QDItem::createItemWithImage(vp::Images::imageNamed(imageName, vp::Theme::iconColor_I3()),
                                    vp::Images::imageNamed(imageName, vp::Theme::iconColor_I3()),
                                    vp::Images::imageNamed(imageName, vp::Theme::iconColor_I2()));
    item->setAccessibilityIdentifier(identifier);
    item->setAccessibilityLabel(vp::Utility::localizedString(labelKey));
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    item->setOnTapClick([weak, action](QDItem&) {
        if (auto self = lockScreen(weak)) ((*self).*action)();
    });
    return item;
}

void KVDocumentEditViewControllerNew::buildBottomBars() {
    auto toolbars = PaperonManager::shareManager().toolbarManager();
    // The host may have no toolbar manager, so bottomBar_ can stay null; later uses check it.
    bottomBar_ = toolbars ? toolbars->getToolbar(PaperonToolbarManager::kTypeBottomBar) : nullptr;
    // The grid does not exist yet, so this call adds the bar without laying it out.
    takeBottomBar();

    // Unlike the host's bar, this one is the screen's own. It takes the other's place during
    // selection mode.
    bottomDeleteBar_ = std::make_shared<QDToolbar>(2);
    bottomDeleteBar_->setAccessibilityIdentifier(kDeleteBar);
    bottomDeleteBar_->setHidden(true);
    replaceItem_ =
        makeDeleteBarItem(kReplaceItem, "kReplace", "scan_image_replace", &Screen::replaceTap);
    deleteItem_ = makeDeleteBarItem(kDeleteItem, "kDelete", "scan_edit_delete", &Screen::deleteTap);
    bottomDeleteBar_->addItem(replaceItem_, 1);
    bottomDeleteBar_->addItem(deleteItem_, 1);
    view().addSubview(bottomDeleteBar_);
}

// The host's bar is one view whose items every screen that shows it wires
// anew: it goes to the screen that appears, in that screen's mode.
void KVDocumentEditViewControllerNew::takeBottomBar() {
    if (!bottomBar_) return;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // Points one item of the host's bar at this screen, replacing the label, identifier and tap
    // handler it had. Gives null when the slot is missing or holds another kind of item, so
    // addPageItem_ and saveItem_ may be null.
    auto wire = [&](int type, const char* labelKey, const char* identifier,
                    void (Screen::*action)()) -> std::shared_ptr<QDItem> {
        auto barItem = bottomBar_->getToolbarItemForItemType(type);
        auto item = barItem ? std::dynamic_pointer_cast<QDItem>(barItem->item()) : nullptr;
        if (!item) return nullptr;
        item->setAccessibilityLabel(vp::Utility::localizedString(labelKey));
        item->setAccessibilityIdentifier(identifier);
        item->setOnTapClick([weak, action](QDItem&) {
            if (auto self = lockScreen(weak)) ((*self).*action)();
        });
        return item;
    };
    addPageItem_ = wire(PaperonToolbarManager::kItemAddPage, "kKeepScanVoiceover", kAddPageItem,
                        &Screen::addPageTap);
    saveItem_ = wire(PaperonToolbarManager::kItemSaveAs, "kSaveAs", kSaveItem, &Screen::saveAsTap);
    const auto& bar = bottomBar_->toolbar();
    // Another screen may have left the bar hidden or shown, so it is set to this screen's mode.
    bar->setHidden(isEditing_);
    // Adding the bar here takes it out of the view it was in. If it is already here, its place is
    // kept.
    if (bar->superview() != &view()) {
        view().addSubview(bar);
        // During viewDidLoad the grid is still missing and layoutViews would dereference null; the
        // layout at the end of viewDidLoad covers that case.
        if (topBar_ && collectionView_) layoutViews();
    }
}

void KVDocumentEditViewControllerNew::layoutViews() {
    // Covers calls made before the views are built. Past this point both own bars, the buttons and
    // the grid must exist; only the host's bar is optional.
    if (!topBar_) return;
    const ui::Rect all = view().bounds();
    const double width = all.width();
    // Outside a window the view has no safe area of its own to go by, so the screen's is used.
    const double top = view().window() ? view().safeAreaInsets().top
                                       : ui::Application::shared().screen().safeArea.top;
    const double barHeight = topBar_->barHeight();
    topBar_->setFrame({0, top, width, barHeight});
    const double middle = barHeight / 2;
    discardBtn_->setFrame({kBackInset, middle - 20, 40, 40});
    // A share of the screen's width, not of the view's, so it can differ from the width used for
    // the rest.
    const double selectAllWidth = ui::Application::shared().screen().size.width * kSelectAllShare;
    selectAllBtn_->setFrame(
        {kSelectAllInset, middle - kTopButtonHeight / 2, selectAllWidth, kTopButtonHeight});
    auto rightAligned = [&](Button& b, double inset) {
        // The button is as wide as its title needs: in a view 375 wide, an edit title 40 wide
        // starts at 375 - 14 - 40 = 321.
        const double w = b.sizeThatFits({width, kTopButtonHeight}).width;
        b.setFrame({width - inset - w, middle - kTopButtonHeight / 2, w, kTopButtonHeight});
    };
    rightAligned(*editBtn_, kEditInset);
    rightAligned(*doneBtn_, kDoneInset);
    // Centred, clear of the back button on the left and the edit button on the right.
    const double leftRoom = width / 2 - (discardBtn_->frame().maxX() + kNameGap);
    const double rightRoom = editBtn_->frame().minX() - kNameGap - width / 2;
    // The smaller side counts for both, which keeps the name centred. At width 375 the back button
    // ends at 44, leaving 187.5 - 54 = 133.5 on the left; an edit button at 321 leaves 123.5 on
    // the right. The name then runs from 64 to 311. The max turns a negative room into a width of
    // 0.
    const double half = std::max(0.0, std::min(leftRoom, rightRoom));
    fileNameBtn_->setFrame({width / 2 - half, middle - kNameHeight / 2, 2 * half, kNameHeight});
    // Comes after the name button's frame is set, because the line is measured against the
    // button's bounds.
    layoutFileNameLine(renamedTextWidth_);

    double bottom = all.height();
    if (bottomBar_) {
        const auto& bar = bottomBar_->toolbar();
        bar->setFrame({0, all.height() - bar->barHeight(), width, bar->barHeight()});
    }
    const double deleteHeight = bottomDeleteBar_->barHeight();
    bottomDeleteBar_->setFrame({0, all.height() - deleteHeight, width, deleteHeight});
    // The grid ends at the delete bar's top even while that bar is hidden, so switching modes does
    // not resize it.
    bottom = bottomDeleteBar_->frame().minY();
    const ui::EdgeInsets safe = topBar_->safeAreaInsets();
    const double gridTop = topBar_->frame().maxY();
    // Keeps clear of the safe area at the sides; the max calls stop a very small view from giving
    // negative sizes.
    collectionView_->setFrame({safe.left, gridTop, std::max(0.0, width - safe.left - safe.right),
                               std::max(0.0, bottom - gridTop)});
    collectionView_->relayout();
}

// Right under the name's text: the line's bottom (44 - text height) / 2 - 1
// above the button's bottom.
void KVDocumentEditViewControllerNew::layoutFileNameLine(std::optional<double> textWidth) {
    const ui::Rect button = fileNameBtn_->bounds();
    const std::string title = fileNameBtn_->titleForState(ui::StateNormal).value_or("");
    const ui::Size text = vp::Utility::getTextSize(title, fileNameBtn_->font().size, kTextBox);
    const double lineWidth =
        textWidth ? std::min(*textWidth + kUnderlineExtra, button.width()) : button.width();
    // In a button 44 high, a text 20 high spans 12 to 32 when centred. The gap is 12 - 1 = 11, so
    // the line's top is 44 - 11 - 1 = 32, right at the text's lower edge.
    const double bottomGap = (kNameHeight - text.height) / 2 - 1;
    fileNameLine_->setFrame(
        {(button.width() - lineWidth) / 2, button.height() - bottomGap - 1, lineWidth, 1});
}

void KVDocumentEditViewControllerNew::applyTheme() {
    view().setBackgroundColor(vp::Theme::backgroundColor_B1());
    collectionView_->setBackgroundColor(vp::Theme::backgroundColor_B1());
    // The colour is given when the image is fetched, so a theme change has to fetch the icons
    // again.
    const ui::Image back = vp::Images::imageNamed("scan_back_white", vp::Theme::primaryColor());
    discardBtn_->setImage(back, ui::StateNormal);
    discardBtn_->setImage(
        vp::Images::imageNamed("scan_back_white",
                               vp::Theme::primaryColor().withAlpha(vp::IMAGE_HIGHLIGHTED_ALPHA)),
        ui::StateHighlighted);
    for (const auto& b : {selectAllBtn_, editBtn_, doneBtn_}) applyTopTitleColors(*b);
    fileNameBtn_->setTitleColor(vp::Theme::textColor_T4(), ui::StateNormal);
    fileNameBtn_->setTitleColor(vp::Theme::textColor_T2(), ui::StateHighlighted);
    fileNameLine_->setBackgroundColor(vp::Theme::textColor_T4());
}

void KVDocumentEditViewControllerNew::viewDidLayoutSubviews() { layoutViews(); }

void KVDocumentEditViewControllerNew::viewWillTransitionToSize(ui::Size) {
    // The select-all width follows the screen's new width.
    layoutViews();
}

void KVDocumentEditViewControllerNew::viewWillAppear(bool) {
    // Comes first: another screen may have rewired the bar meanwhile, and updateSaveItem below
    // works on the saveItem_ found here.
    takeBottomBar();
    reloadGrid();
    updateSaveItem();
}

void KVDocumentEditViewControllerNew::viewDidAppear(bool) {
    // Another screen opened on the same session may have set its own delegate, so this one is set
    // again on every appearance.
    if (documentSession_) documentSession_->setDelegate(sessionDelegate());
}

}  // namespace Kelvane::Mobile::UI
