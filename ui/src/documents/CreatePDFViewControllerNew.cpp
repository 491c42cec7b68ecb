/*
 * Shows the saved documents in a table under a scan button, opens or deletes them, and starts new
 * camera sessions. reloadData copies the manager's documents into transListDataSource_, and List
 * passes the table's questions on to the screen. Opening a row starts a session whose delegate
 * reports back to loadingFinished or loadingEnded, and loadingSession_ is set in between. A row's
 * More panel is tracked by oldIndexPath_ and two gesture recognisers, which exist just while it is
 * open. Sessions for opening and for scanning are both handed to PaperonManager.
 */
#include "ui/documents/CreatePDFViewControllerNew.h"

#include <cmath>
#include <ctime>
#include <filesystem>

#include "app/ListEntry.h"
#include "common/LogService.h"
#include "platform/ui/Application.h"
#include "platform/vp/HUD.h"
#include "platform/vp/Images.h"
#include "platform/vp/Theme.h"
#include "platform/vp/Utility.h"
#include "ui/KVDocumentSessionRename.h"
#include "ui/documents/KVDocumentEditViewControllerNew.h"
#include "ui/manager/PaperonManager.h"
#include "ui/shared/KVCameraAccess.h"

namespace Kelvane::Mobile::UI {

namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;

namespace {

// The top view's share of the screen's height: in a view 800 high it takes 320 on a phone and 240
// on other devices, and the list gets the rest below the caption bar.
constexpr double kPhoneTopShare = 0.4;
constexpr double kOtherTopShare = 0.3;
constexpr double kScanButtonDrop = 12;  // its centre below the top view's
constexpr double kStartLabelGap = 2;
constexpr double kRecentLabelInset = 8;
constexpr double kNotchedLabelInset = 10;

ui::Color lightDark(ui::Color light, const char* dark) {
    return vp::Theme::colorWithLightDark(light, vp::Theme::colorWithHexString(dark));
}

// Phones with rounded corners, by their screen in pixels.
bool hasNotchedScreen() {
    const ui::Screen& screen = ui::Application::shared().screen();
    if (screen.idiom == ui::Idiom::Pad) return false;
    // The size is in points, so it is multiplied by the scale: 375 x 812 at 3 gives 1125 x 2436,
    // and 414 x 896 gives 828 x 1792 at 2 or 1242 x 2688 at 3. Rounding keeps a product that falls
    // a hair short from failing the exact comparison.
    const long width = std::lround(screen.size.width * screen.scale);
    const long height = std::lround(screen.size.height * screen.scale);
    return (width == 1125 && height == 2436) || (width == 828 && height == 1792) ||
           (width == 1242 && height == 2688);
}

// Lets go of what is running now (a recogniser in its own action, a row in
// its own item's tap) once the main queue gets to it.
void releaseLater(std::shared_ptr<const void> object) {
    // The posted block is empty because its work is to own the object: the last reference can go
    // when the queue drops the block, after the call that is running now has returned.
    ui::Application::shared().mainQueue().post([object = std::move(object)] {});
}

}  // namespace

// The table's data source and delegate; the screen outlives it.
class CreatePDFViewControllerNew::List : public ui::TableViewDataSource,
                                         public ui::TableViewDelegate {
  public:
    explicit List(CreatePDFViewControllerNew& screen) : screen_(screen) {}
    int numberOfRows(ui::TableView&, int) override { return screen_.numberOfRows(); }
    std::optional<double> heightForRow(ui::TableView&, ui::IndexPath) override {
        return kRowHeight;
    }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, ui::IndexPath ip) override {
        return screen_.cellForRow(ip);
    }
    void didSelectRow(ui::TableView&, ui::IndexPath ip) override { screen_.didSelectRow(ip); }

  private:
    // A plain reference, as the screen owns this object through list_; a shared pointer back to
    // the screen would keep both alive.
    CreatePDFViewControllerNew& screen_;
};

CreatePDFViewControllerNew::CreatePDFViewControllerNew()
    : CreatePDFViewControllerNew(KVCameraScreenServices{}) {}

CreatePDFViewControllerNew::CreatePDFViewControllerNew(KVCameraScreenServices services)
    : services_(KVDocumentEditViewControllerNew::withEditScreen(std::move(services))) {}

CreatePDFViewControllerNew::~CreatePDFViewControllerNew() = default;

void CreatePDFViewControllerNew::viewDidLoad() {
    // The views have to exist before the rest of this method, since applyTheme colours them
    // without checking for null.
    initSubview();
    // A core passed in with the services is used for the manager here and for the sessions in
    // openDocument and showCamera. All three places make the same choice, and a change to one has
    // to be made in the others.
    auto manager = services_.core ? App::KVDocumentManager::init(services_.core)
                                  : App::KVDocumentManager::init();
    documentMgr_ = manager;
    // The public manager keeps it; the whole framework uses it from now on.
    PaperonManager::shareManager().setDocumentManager(manager);

    // The callbacks below are stored in an object that the screen owns, so they hold the screen
    // weakly and do nothing once it is gone.
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto self = [weak] {
        return std::static_pointer_cast<CreatePDFViewControllerNew>(weak.lock());
    };
    sessionDelegate_ = std::make_shared<App::KVDocumentSessionDelegate>();
    sessionDelegate_->didStartLoadingDocument = [self](App::KVDocumentSession&, Document) {
        if (auto screen = self()) screen->loadingStarted();
    };
    sessionDelegate_->didLoadPage = [](App::KVDocumentSession&, int, int) {};
    sessionDelegate_->didFinishLoadingDocument = [self](App::KVDocumentSession& session, Document) {
        // The edit screen needs an owning pointer to the session, and loadingFinished clears
        // loadingSession_, so one is taken from the session itself.
        if (auto screen = self()) screen->loadingFinished(session.shared_from_this());
    };
    // A load the session cancels or fails ends without its finish message;
    // it must not leave the indicator up.
    sessionDelegate_->didCancelLoadingDocument = [self](App::KVDocumentSession&, Document) {
        if (auto screen = self()) screen->loadingEnded(false);
    };
    sessionDelegate_->didFailLoadingDocument = [self](App::KVDocumentSession&, Document,
                                                      std::string const& error) {
        LogService::Error("the document could not be opened: " + error);
        if (auto screen = self()) screen->loadingEnded(true);
    };

    applyTheme();
    vp::Theme::bind(viewPtr(), "recent.theme", [self] {
        if (auto screen = self()) screen->applyTheme();
    });
}

void CreatePDFViewControllerNew::viewWillAppear(bool animated) {
    QDViewController::viewWillAppear(animated);
    // Documents may have been added, renamed or removed while another screen was in front, so the
    // list is read again at each appearance.
    reloadData();
}

void CreatePDFViewControllerNew::viewWillDisappear(bool animated) {
    QDViewController::viewWillDisappear(animated);
    // Closes an open panel and takes its recognisers off the view, so that the screen comes back
    // without them.
    HiddenMore();
}

void CreatePDFViewControllerNew::initSubview() {
    vp::Images::setBundleForClass("PaperonMenuViewManager");
    const ui::Rect all = view().bounds();
    const ui::Screen& screen = ui::Application::shared().screen();
    const double safeTop = screen.safeArea.top;
    const double safeLeft = screen.safeArea.left;
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto self = [weak] {
        return std::static_pointer_cast<CreatePDFViewControllerNew>(weak.lock());
    };

    const double share = screen.idiom == ui::Idiom::Phone ? kPhoneTopShare : kOtherTopShare;
    topView_ = std::make_shared<ui::View>(ui::Rect(0, 0, all.width(), all.height() * share));
    topView_->setAccessibilityIdentifier(kTopView);
    view().addSubview(topView_);
    const ui::Rect top = topView_->bounds();

    backBtn_ = std::make_shared<ui::Button>();
    backBtn_->setAccessibilityIdentifier(kBackButton);
    backBtn_->setImage(vp::Images::imageNamed("common_back_white"), ui::StateNormal);
    // The button needs its final size here: its frame is built from it, and the title below is
    // centred on the middle of that frame.
    backBtn_->sizeToFit();
    backBtn_->setFrame(ui::Rect(vp::ITEM_MARGIN_NORMAL, safeTop, backBtn_->frame().width(),
                                backBtn_->frame().height()));
    backBtn_->addAction(ui::EventTouchUpInside, [self](ui::Control&) {
        if (auto screen = self()) screen->goBack();
    });
    topView_->addSubview(backBtn_);

    titleLabel_ = std::make_shared<ui::Label>();
    titleLabel_->setAccessibilityIdentifier(kTitleLabel);
    titleLabel_->setText(vp::Utility::localizedString("kScan"));
    titleLabel_->setTextAlignment(ui::TextAlignment::Center);
    titleLabel_->setFont(vp::Theme::standardImportantFont_IF3());
    titleLabel_->sizeToFit();
    titleLabel_->setCenter({top.midX(), backBtn_->frame().midY()});
    topView_->addSubview(titleLabel_);

    addBtn_ = std::make_shared<ui::Button>(ui::Rect(0, 0, kScanButtonSide, kScanButtonSide));
    addBtn_->setAccessibilityIdentifier(kScanButton);
    addBtn_->setImage(vp::Images::imageNamed("scan_add"), ui::StateNormal);
    addBtn_->setAccessibilityLabel(vp::Utility::localizedString("kScan"));
    // The scan button is placed from the top view's bounds, and the label after it hangs from this
    // button's lower edge. In a top view 320 high the centre lies at 160 + 12 = 172.
    addBtn_->setCenter({top.midX(), top.midY() + kScanButtonDrop});
    addBtn_->addAction(ui::EventTouchUpInside, [self](ui::Control&) {
        if (auto screen = self()) screen->btnShowCameraViewTapped();
    });
    topView_->addSubview(addBtn_);

    startLabel_ = std::make_shared<ui::Label>();
    startLabel_->setAccessibilityIdentifier(kStartLabel);
    startLabel_->setText(vp::Utility::localizedString("kStartTap"));
    startLabel_->setTextAlignment(ui::TextAlignment::Center);
    startLabel_->setFont(vp::Theme::standardWeakFont_WF1());
    startLabel_->sizeToFit();
    const ui::Rect start = startLabel_->frame();
    startLabel_->setFrame(ui::Rect(top.midX() - start.width() / 2,
                                   addBtn_->frame().maxY() + kStartLabelGap, start.width(),
                                   start.height()));
    topView_->addSubview(startLabel_);

    recentView_ =
        std::make_shared<ui::View>(ui::Rect(0, top.maxY(), all.width(), kRecentBarHeight));
    recentView_->setAccessibilityIdentifier(kRecentView);
    view().addSubview(recentView_);
    recentLabel_ = std::make_shared<ui::Label>();
    recentLabel_->setAccessibilityIdentifier(kRecentLabel);
    recentLabel_->setText(vp::Utility::localizedString("kRecentTips"));
    recentLabel_->setFont(vp::Theme::standardWeakFont_WF1());
    recentLabel_->sizeToFit();
    const ui::Rect caption = recentLabel_->frame();
    recentLabel_->setFrame(ui::Rect(safeLeft + kRecentLabelInset,
                                    (kRecentBarHeight - caption.height()) / 2, caption.width(),
                                    caption.height()));
    recentView_->addSubview(recentLabel_);

    const double listTop = recentView_->frame().maxY();
    // The list fills what is left under the caption bar; on a view too short for that its height
    // is zero, not negative.
    transList_ = std::make_shared<ui::TableView>(
        ui::Rect(0, listTop, all.width(), std::max(0.0, all.height() - listTop)));
    transList_->setAccessibilityIdentifier(kList);
    transList_->separatorsShown = false;
    transList_->setTableFooterView(std::make_shared<ui::View>());
    transList_->rowHeight = kRowHeight;
    transList_->registerCell(KVTransListCell::kReuseIdentifier,
                             [] { return std::make_shared<KVTransListCell>(); });
    list_ = std::make_shared<List>(*this);
    transList_->setDataSource(list_);
    transList_->setDelegate(list_);
    view().addSubview(transList_);
}

// Runs once while loading and again when the theme changes, so it sets colours and leaves the
// frames alone.
void CreatePDFViewControllerNew::applyTheme() {
    topView_->setBackgroundColor(lightDark(vp::Theme::colorWithHexString("0x249ed6"), "0x1b1b1b"));
    const ui::Color onTop = lightDark(vp::Theme::whiteColor(), "0xc8c8c8");
    titleLabel_->setTextColor(onTop);
    startLabel_->setTextColor(onTop);
    recentView_->setBackgroundColor(vp::Theme::backgroundColor_B2());
    recentLabel_->setTextColor(vp::Theme::textColor_T4());
    view().setBackgroundColor(vp::Theme::backgroundColor_B1());
    transList_->setBackgroundColor(vp::Theme::backgroundColor_B1());
    // Rows take the look's colours as they are made.
    reloadData();
}

void CreatePDFViewControllerNew::onSafeAreaChanged(ui::EdgeInsets insets) {
    // The labels and the list are null until the view is loaded, so an earlier change of the safe
    // area is ignored. On other screens the frames from initSubview stand.
    if (!isViewLoaded() || !hasNotchedScreen()) return;
    const ui::Rect caption = recentLabel_->frame();
    recentLabel_->setFrame(ui::Rect(insets.left + kNotchedLabelInset,
                                    (kRecentBarHeight - caption.height()) / 2, caption.width(),
                                    caption.height()));
    const ui::Rect all = view().bounds();
    const double listTop = recentView_->frame().maxY();
    // The list keeps clear of both side insets: a view 812 wide with 44 on either side leaves 724
    // for the rows.
    transList_->setFrame(ui::Rect(insets.left, listTop,
                                  std::max(0.0, all.width() - insets.left - insets.right),
                                  std::max(0.0, all.height() - listTop)));
}

void CreatePDFViewControllerNew::createTransListDataSource() {
    auto manager = documentMgr();
    // The table works from this list until the next reload, so the row count and the rows agree
    // with each other even if the manager changes in between. Without a manager the list is empty.
    transListDataSource_ = manager ? manager->documents() : std::vector<Document>{};
}

void CreatePDFViewControllerNew::reloadData() {
    // Theme changes and alert answers end up here too, so the call has to be harmless while there
    // is no table.
    if (!isViewLoaded() || !transList_) return;
    createTransListDataSource();
    transList_->reloadData();
}

void CreatePDFViewControllerNew::goBack() { dismiss(true); }

std::string CreatePDFViewControllerNew::dateToString(double seconds) {
    // Converting NaN or an infinity to time_t is undefined, so such a time becomes an empty
    // string.
    if (!std::isfinite(seconds)) return {};
    // Takes seconds since 1970 and rounds down, also before that date: -0.5 becomes -1, where a
    // plain cast would give 0.
    const std::time_t moment = static_cast<std::time_t>(std::floor(seconds));
    std::tm local{};
    if (!localtime_r(&moment, &local)) return {};
    char text[64];
    // A date with a four-digit year takes 19 characters, well within the buffer. strftime returns
    // 0 when the text does not fit, which again gives an empty string.
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, length);
}

bool CreatePDFViewControllerNew::fileWithNameDoesExist(const std::string& name) const {
    auto manager = documentMgr();
    return manager && manager->documentByName(name) != nullptr;
}

int CreatePDFViewControllerNew::numberOfRows() {
    const long count = static_cast<long>(transListDataSource_.size());
    // The table asks for the count at each reload, so this is also where the message for an empty
    // list is brought up to date.
    vp::displayMessageIfNecessary(*transList_, vp::Utility::localizedString("kNoFilesYet"), count);
    return static_cast<int>(count);
}

std::shared_ptr<ui::TableViewCell> CreatePDFViewControllerNew::cellForRow(ui::IndexPath ip) {
    auto cell = std::dynamic_pointer_cast<KVTransListCell>(
        transList_->dequeueReusableCell(KVTransListCell::kReuseIdentifier));
    // The table may have no row to reuse, or one of another type, which the cast turns into null;
    // a new row is made then.
    if (!cell) cell = std::make_shared<KVTransListCell>();
    cell->setFrame(ui::Rect(0, 0, transList_->bounds().width(), kRowHeight));
    cell->layoutIfNeeded();
    const int count = static_cast<int>(transListDataSource_.size());
    // The rows run through the list backwards: with five documents row 0 shows entry 4 and row 4
    // shows entry 0. A row outside the list comes back without any content being set.
    const int position = count - 1 - ip.row;
    if (position < 0 || position >= count) return cell;
    const Document& document = transListDataSource_[static_cast<size_t>(position)];
    paperon::platform::PlatformImage thumbnail = document->thumbnail();
    // The image is set even when there is no thumbnail, because a reused row would otherwise keep
    // the picture of the document it showed before.
    cell->preImageView().setImage(thumbnail.empty() ? ui::Image() : ui::Image(thumbnail));
    // The title is more than display text: didSelectRow and deleteRow read it back to find the
    // document by name. Shortening or decorating it here would make those lookups fail.
    cell->documentTitleLabel().setText(document->documentName());
    cell->documentTimeLabel().setText(dateToString(document->timeOfCreation()));

    std::weak_ptr<ViewController> weak = weak_from_this();
    // The actions receive the row that was tapped and capture no row number, which could be out of
    // date after a reload.
    cell->setMoreShowClick([weak](KVTransListCell& row) {
        if (auto screen = std::static_pointer_cast<CreatePDFViewControllerNew>(weak.lock()))
            screen->openMore(row);
    });
    cell->setDeleteItemClick([weak](KVTransListCell& row) {
        if (auto screen = std::static_pointer_cast<CreatePDFViewControllerNew>(weak.lock()))
            screen->deleteRow(row);
    });
    return cell;
}

// Gives null when the table has no row of this type to hand out at that position, so callers have
// to check.
KVTransListCell* CreatePDFViewControllerNew::cellAt(int row) const {
    if (!transList_) return nullptr;
    return dynamic_cast<KVTransListCell*>(transList_->cellForRow({0, row}));
}

void CreatePDFViewControllerNew::closeMoreAt(const std::optional<ui::IndexPath>& indexPath) {
    if (!indexPath || !transList_) return;
    if (auto* cell = dynamic_cast<KVTransListCell*>(transList_->cellForRow(*indexPath)))
        cell->setShowMoreContentView(false);
}

void CreatePDFViewControllerNew::openMore(KVTransListCell& cell) {
    // The recognisers of a panel that is still open are taken off first. Overwriting the two
    // members without this would leave the old ones on the view with nothing left to remove them
    // by.
    removeGesture();
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto self = [weak] {
        return std::static_pointer_cast<CreatePDFViewControllerNew>(weak.lock());
    };
    // While the panel is open, a tap or a long press that these recognisers catch closes it; both
    // actions end in tapGuest.
    tapGesture_ = std::make_shared<ui::TapGestureRecognizer>();
    tapGesture_->addTarget([self](ui::GestureRecognizer& recognizer) {
        if (auto screen = self()) screen->tapGuest(&recognizer);
    });
    view().addGestureRecognizer(tapGesture_);
    longGesture_ = std::make_shared<ui::LongPressGestureRecognizer>();
    longGesture_->addTarget([self](ui::GestureRecognizer& recognizer) {
        if (auto screen = self()) screen->longGesture(&recognizer);
    });
    view().addGestureRecognizer(longGesture_);

    // The old panel is closed before the new one opens. The other way round, tapping More again on
    // the same row would open its panel and shut it at once.
    closeMoreAt(oldIndexPath_);
    cell.setShowMoreContentView(true);
    // The position is kept and not a pointer to the row, since the table may reuse or drop its
    // rows.
    oldIndexPath_ = transList_->indexPathForCell(&cell);
}

// The recogniser is not used, which is why HiddenMore can pass null to close the panel from code.
void CreatePDFViewControllerNew::tapGuest(ui::GestureRecognizer*) {
    closeMoreAt(oldIndexPath_);
    removeGesture();
}

void CreatePDFViewControllerNew::longGesture(ui::GestureRecognizer* recognizer) {
    tapGuest(recognizer);
}

void CreatePDFViewControllerNew::HiddenMore() { tapGuest(nullptr); }

void CreatePDFViewControllerNew::removeGesture() {
    if (!isViewLoaded()) return;
    if (tapGesture_) view().removeGestureRecognizer(tapGesture_.get());
    if (longGesture_) view().removeGestureRecognizer(longGesture_.get());
    // This can run inside the action of one of these very recognisers, so they must outlive the
    // call. The members are empty afterwards, which didSelectRow takes to mean that no panel is
    // open.
    if (tapGesture_) releaseLater(std::move(tapGesture_));
    if (longGesture_) releaseLater(std::move(longGesture_));
    tapGesture_.reset();
    longGesture_.reset();
}

void CreatePDFViewControllerNew::deleteRow(KVTransListCell& cell) {
    // The reload below drops the row whose delete item is being tapped.
    releaseLater(cell.shared_from_this());
    cell.setShowMoreContentView(false);
    // The name is copied before the reload, which may give this row to another document.
    const std::string name = cell.documentTitleLabel().text().value_or("");
    if (auto manager = documentMgr()) {
        if (auto document = manager->documentByName(name)) {
            try {
                // A failed removal is logged and goes no further, so the recognisers are still
                // taken off and the list still shows what the manager really holds.
                manager->removeDocument(document);
            } catch (std::exception const& error) {
                LogService::Error("the document could not be deleted: " +
                                  std::string(error.what()));
            }
        }
    }
    removeGesture();
    reloadData();
}

void CreatePDFViewControllerNew::didSelectRow(ui::IndexPath ip) {
    transList_->deselectRow(ip);
    // A tap on the screen while a panel is open only closes the panel.
    if (tapGesture_) {
        HiddenMore();
        return;
    }
    // The loading indicator covers the list until the load ends.
    if (loadingSession_ || transListDataSource_.empty()) return;
    auto* cell = cellAt(ip.row);
    auto manager = documentMgr();
    if (!cell || !manager) return;
    // The document is looked up by the title in the row, because the row number runs against the
    // order of the list. A name that is no longer known gives null and leads to the alert below.
    Document document = manager->documentByName(cell->documentTitleLabel().text().value_or(""));
    std::error_code error;
    const std::shared_ptr<App::ListEntry> entry = document ? document->getEntry() : nullptr;
    // This form of exists reports trouble through the error code and does not throw; a path that
    // cannot be checked counts as missing.
    if (entry && std::filesystem::exists(entry->path(), error))
        openDocument(document);
    else
        showMissingFile(document);
}

void CreatePDFViewControllerNew::openDocument(const Document& document) {
    Session session = services_.core ? App::KVDocumentSession::createSessionForEdit(services_.core)
                                     : App::KVDocumentSession::createSessionForEdit();
    setRename(session, std::nullopt);
    // The delegate and loadingSession_ are set before the load starts. If the load ended within
    // loadDocument and loadingSession_ were set after it, nothing would clear it again and the
    // list would stop taking taps.
    session->setDelegate(sessionDelegate_);
    loadingSession_ = session;
    PaperonManager::shareManager().setDocumentSession(session);
    session->loadDocument(document);
}

// Tells the user first and removes the entry when the alert is answered. The document is captured,
// so the right one goes even if the list has changed by then; when it is null, the list is just
// reloaded.
void CreatePDFViewControllerNew::showMissingFile(const Document& document) {
    std::weak_ptr<ViewController> weak = weak_from_this();
    vp::Alerts::alertOK(
        "kError", "kUnfoundOrCannotOpen",
        [weak, document](int) {
            auto screen = std::static_pointer_cast<CreatePDFViewControllerNew>(weak.lock());
            if (!screen) return;
            if (auto manager = screen->documentMgr(); manager && document) {
                try {
                    // An exception must not leave the alert's callback: it is logged, and the list
                    // is reloaded either way.
                    manager->removeDocument(document);
                } catch (std::exception const& error) {
                    LogService::Error("the missing document could not be removed: " +
                                      std::string(error.what()));
                }
            }
            screen->reloadData();
        },
        this);
}

void CreatePDFViewControllerNew::loadingStarted() { vp::HUD::showLoading(view(), std::nullopt); }

void CreatePDFViewControllerNew::loadingFinished(const Session& session) {
    vp::HUD::hideLoading(view());
    // From here on the list accepts a choice again; the session lives on through the pointer that
    // was passed in.
    loadingSession_.reset();
    auto edit = makeEditScreen(session);
    auto navigation = std::make_shared<vp::QDNavigationController>(edit);
    navigation->setNavigationBarHidden(true);
    navigation->setModalPresentationStyle(ui::PresentationStyle::FullScreen);
    present(navigation, true);
}

// A cancelled load comes in with false and ends quietly, while a failed one also shows an alert.
// Both take down the indicator and clear loadingSession_, without which no other document could be
// opened.
void CreatePDFViewControllerNew::loadingEnded(bool failed) {
    vp::HUD::hideLoading(view());
    loadingSession_.reset();
    // The entry stays: the file is there, only this load went wrong.
    if (failed) vp::Alerts::alertOK("kError", "kUnfoundOrCannotOpen", {}, this);
}

void CreatePDFViewControllerNew::btnShowCameraViewTapped() {
    HiddenMore();
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The camera is opened from the callback and not after this call, as the answer on access may
    // come later, when the screen may already be gone.
    KVCameraAccess::checkVideoAccess(*this, [weak] {
        if (auto screen = std::static_pointer_cast<CreatePDFViewControllerNew>(weak.lock()))
            screen->showCamera();
    });
}

// Nothing is loaded for a new document, so this session gets no loading delegate and
// loadingSession_ stays empty. PaperonManager is given the session before the camera screen is
// made from it.
void CreatePDFViewControllerNew::showCamera() {
    Session session = services_.core ? App::KVDocumentSession::createNewDocument(services_.core)
                                     : App::KVDocumentSession::createNewDocument();
    setRename(session, std::nullopt);
    PaperonManager::shareManager().setDocumentSession(session);
    auto camera = makeCameraScreen(session);
    camera->setModalPresentationStyle(ui::PresentationStyle::FullScreen);
    present(camera, true);
}

}  // namespace Kelvane::Mobile::UI
