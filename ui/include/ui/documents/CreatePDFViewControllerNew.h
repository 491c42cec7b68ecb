// The recent-documents screen, the host's second way into the framework: a
// start page with a large scan button over the list of the documents saved so
// far. The host makes it plainly and presents it; Back dismisses it.
//
// - The view makes a new document manager (a scan of the documents folder)
//   and installs it in the public manager, which keeps it alive.
// - Rows run backwards through the manager's name order (the last name
//   first), 68 points high, each with the document's thumbnail, name and
//   creation time ("yyyy-MM-dd HH:mm:ss", local time); an empty list shows
//   "kNoFilesYet". A row's document is found again by the name it shows.
// - A row's more button slides out (0.3 s) a panel with Delete; one panel
//   at most is open, and any tap or long press on the screen, leaving it, or
//   the scan button closes it. Delete removes the document and its files at
//   once, without asking.
// - Tapping a row opens its document: a missing file shows "kError" /
//   "kUnfoundOrCannotOpen", whose OK drops the entry; otherwise a session
//   for editing loads it under the loading indicator and the document edit
//   screen (document-edit model) is presented full screen as the root of a
//   bar-less navigation controller. A load that fails ends the indicator and
//   shows the same alert, and the entry stays.
// - The scan button opens the camera screen (presented bare, full screen) on
//   a new session once video access is granted, else the denial alert.
// The sessions it opens become the public manager's current session.
//
// Ownership: held by std::shared_ptr. Threads: main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/KVDocument.h"
#include "app/KVDocumentManager.h"
#include "app/KVDocumentSession.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/vp/Controllers.h"
#include "platform/vp/Toolbar.h"
#include "ui/capture/KVCanmeraViewControllerNew.h"

namespace Kelvane::Mobile::UI {

// A row: thumbnail, name and time, the more button and its sliding panel.
class KVTransListCell : public paperon::platform::ui::TableViewCell {
  public:
    using Block = std::function<void(KVTransListCell&)>;
    static constexpr const char* kReuseIdentifier = "kvTransListCellID";
    static constexpr const char* kMoreButton = "recent.row.more";
    static constexpr const char* kMorePanel = "recent.row.panel";
    static constexpr const char* kDeleteItem = "recent.row.delete";
    // The layer animation that slides the panel.
    static constexpr const char* kSlideAnimation = "recent.row.slide";
    static constexpr double kSlideSeconds = 0.3;

    KVTransListCell();

    paperon::platform::ui::ImageView& preImageView() const { return *preImageView_; }
    paperon::platform::ui::Label& documentTitleLabel() const { return *documentTitleLabel_; }
    paperon::platform::ui::Label& documentTimeLabel() const { return *documentTimeLabel_; }
    paperon::platform::ui::Button& moreBtn() const { return *moreBtn_; }
    paperon::platform::ui::View& moreContentView() const { return *moreContentView_; }
    paperon::platform::vp::TbBaseItem& deleteItem() const { return *deleteItem_; }

    void setMoreShowClick(Block block) { moreShowClick_ = std::move(block); }
    void setDeleteItemClick(Block block) { deleteItemClick_ = std::move(block); }

    bool showMoreContentView() const { return showMoreContentView_; }
    // Slides the panel in over the more button, or back out beyond the
    // right edge.
    void setShowMoreContentView(bool show);
    void moreBtnClick();

    void layoutSubviews() override;

  private:
    void applyColors();
    void placePanel();

    std::shared_ptr<paperon::platform::ui::ImageView> preImageView_;
    std::shared_ptr<paperon::platform::ui::Label> documentTitleLabel_;
    std::shared_ptr<paperon::platform::ui::Label> documentTimeLabel_;
    std::shared_ptr<paperon::platform::ui::Button> moreBtn_;
    std::shared_ptr<paperon::platform::ui::View> moreContentView_;
    std::shared_ptr<paperon::platform::vp::TbBaseItem> deleteItem_;
    std::shared_ptr<paperon::platform::ui::View> separator_;
    Block moreShowClick_;
    Block deleteItemClick_;
    bool showMoreContentView_ = false;
};

class CreatePDFViewControllerNew : public paperon::platform::vp::QDViewController {
  public:
    using Session = std::shared_ptr<App::KVDocumentSession>;
    using Document = std::shared_ptr<App::KVDocument>;

    // Accessibility identifiers of the screen's views.
    static constexpr const char* kTopView = "recent.top";
    static constexpr const char* kBackButton = "recent.back";
    static constexpr const char* kTitleLabel = "recent.title";
    static constexpr const char* kScanButton = "recent.scan";
    static constexpr const char* kStartLabel = "recent.start";
    static constexpr const char* kRecentView = "recent.bar";
    static constexpr const char* kRecentLabel = "recent.bar.label";
    static constexpr const char* kList = "recent.list";

    static constexpr double kRowHeight = 68;
    static constexpr double kRecentBarHeight = 26;
    static constexpr double kScanButtonSide = 70;

    // services: the core the documents and sessions are on, and the camera
    // screen's services (the process's by default).
    CreatePDFViewControllerNew();
    explicit CreatePDFViewControllerNew(KVCameraScreenServices services);
    ~CreatePDFViewControllerNew() override;

    // View controller.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void onSafeAreaChanged(paperon::platform::ui::EdgeInsets insets) override;
    void onActivated() {}

    // The list: the data source anew from the manager, then the table.
    void reloadData();
    void createTransListDataSource();

    void goBack();
    void btnShowCameraViewTapped();

    // "yyyy-MM-dd HH:mm:ss" of seconds since 1970 in local time.
    static std::string dateToString(double seconds);
    bool fileWithNameDoesExist(const std::string& name) const;

    // Closing the more panel.
    void HiddenMore();
    void tapGuest(paperon::platform::ui::GestureRecognizer* recognizer);
    void longGesture(paperon::platform::ui::GestureRecognizer* recognizer);
    void removeGesture();

    // Table answers (what the list's data source and delegate forward).
    int numberOfRows();
    std::shared_ptr<paperon::platform::ui::TableViewCell> cellForRow(
        paperon::platform::ui::IndexPath indexPath);
    void didSelectRow(paperon::platform::ui::IndexPath indexPath);

    // State and parts (views are null before the view loads).
    std::shared_ptr<App::KVDocumentManager> documentMgr() const { return documentMgr_.lock(); }
    const std::vector<Document>& transListDataSource() const { return transListDataSource_; }
    const std::shared_ptr<paperon::platform::ui::TableView>& transList() const {
        return transList_;
    }
    const std::optional<paperon::platform::ui::IndexPath>& oldIndexPath() const {
        return oldIndexPath_;
    }
    const std::shared_ptr<paperon::platform::ui::TapGestureRecognizer>& tapGesture() const {
        return tapGesture_;
    }
    const std::shared_ptr<paperon::platform::ui::LongPressGestureRecognizer>& longPressGesture()
        const {
        return longGesture_;
    }
    const std::shared_ptr<paperon::platform::ui::View>& topView() const { return topView_; }
    const std::shared_ptr<paperon::platform::ui::View>& recentView() const { return recentView_; }
    const std::shared_ptr<paperon::platform::ui::Label>& recentLabel() const {
        return recentLabel_;
    }
    const std::shared_ptr<paperon::platform::ui::Button>& addBtn() const { return addBtn_; }
    const std::shared_ptr<paperon::platform::ui::Button>& backBtn() const { return backBtn_; }
    // The session a document is loading into, until the load ends.
    const Session& loadingSession() const { return loadingSession_; }
    // The row at a list position, as the table shows it.
    KVTransListCell* cellAt(int row) const;

  private:
    class List;
    struct Delegate;

    void initSubview();
    void applyTheme();
    void openDocument(const Document& document);
    void showMissingFile(const Document& document);
    void deleteRow(KVTransListCell& cell);
    void openMore(KVTransListCell& cell);
    void closeMoreAt(const std::optional<paperon::platform::ui::IndexPath>& indexPath);
    void showCamera();
    void loadingStarted();
    void loadingFinished(const Session& session);
    void loadingEnded(bool failed);

    // The screens it opens, kept apart in CreatePDFViewControllerNewOpen.cpp.
    std::shared_ptr<paperon::platform::ui::ViewController> makeEditScreen(const Session& session);
    std::shared_ptr<paperon::platform::ui::ViewController> makeCameraScreen(const Session& session);

    KVCameraScreenServices services_;
    std::weak_ptr<App::KVDocumentManager> documentMgr_;
    std::vector<Document> transListDataSource_;
    std::shared_ptr<List> list_;
    std::shared_ptr<App::KVDocumentSessionDelegate> sessionDelegate_;
    Session loadingSession_;
    std::optional<paperon::platform::ui::IndexPath> oldIndexPath_;

    std::shared_ptr<paperon::platform::ui::TableView> transList_;
    std::shared_ptr<paperon::platform::ui::TapGestureRecognizer> tapGesture_;
    std::shared_ptr<paperon::platform::ui::LongPressGestureRecognizer> longGesture_;
    std::shared_ptr<paperon::platform::ui::View> topView_, recentView_;
    std::shared_ptr<paperon::platform::ui::Label> recentLabel_, titleLabel_, startLabel_;
    std::shared_ptr<paperon::platform::ui::Button> addBtn_, backBtn_;
};

}  // namespace Kelvane::Mobile::UI
