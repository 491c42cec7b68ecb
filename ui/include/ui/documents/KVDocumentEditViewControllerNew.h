// The document edit screen: every page of one scanning session as a grid of
// thumbnails. The user drags pages into a new order, selects pages to delete
// or replace them with a new shot, opens one page on the processing screen,
// adds pages with the camera, renames the document and saves it as a PDF.
//
// Two models, fixed by the creator:
// - normal (isDocumentEditModel false): pushed by the camera screen at the end
//   of a scan; "add" pops back to that camera screen.
// - document-edit (true): the root of a presented navigation stack (opened
//   from the document list); "add" presents the camera over this screen, and
//   Back dismisses the stack.
//
// Page count: each time the grid counts its items the host's
// pageCountCallBack hears the count (0 included); an empty session ends
// selection mode and shows the "kAddNewScanImageTip" text.
//
// Saving (the save item): the host's save-as view of menu type 2 when it set
// one, else the save-as screen on documentPath/name.pdf. The session saves
// under the chosen name; the document of the old name leaves the list only
// after the new one was saved under another path, and the saved file is
// copied to the chosen path beside it, then moved in without replacing
// anything. A name another document holds is saved only after the user's
// "kOK" on "kFileAlreadyExists". A failed save shows "kFailed" and takes the
// loading indicator away.
//
// Ownership: held by std::shared_ptr (make it with std::make_shared). The
// session holds the screen's delegate record weakly. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/KVDocumentSession.h"
#include "platform/Error.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Control.h"
#include "platform/vp/Controllers.h"
#include "platform/vp/Toolbar.h"
#include "ui/capture/KVCanmeraViewControllerNew.h"
#include "ui/documents/ReorderableGridLayout.h"
#include "ui/processing/KVImageProcessViewControllerNew.h"

namespace Kelvane::Mobile::UI {

class KVDocumentEditViewControllerNew : public paperon::platform::vp::QDViewController {
  public:
    using Session = std::shared_ptr<App::KVDocumentSession>;
    using Button = paperon::platform::ui::Button;
    using QDItem = paperon::platform::vp::QDItem;
    using QDToolbar = paperon::platform::vp::QDToolbar;

    // Accessibility identifiers of the screen's controls.
    static constexpr const char* kFileNameButton = "scan_pdf_name";
    static constexpr const char* kAddPageItem = "add_page_item";
    static constexpr const char* kSaveItem = "saveas_item";
    static constexpr const char* kBackButton = "edit.back";
    static constexpr const char* kSelectAllButton = "edit.selectAll";
    static constexpr const char* kEditButton = "edit.edit";
    static constexpr const char* kDoneButton = "edit.done";
    static constexpr const char* kSelectedCount = "edit.selectedCount";
    static constexpr const char* kReplaceItem = "edit.replace";
    static constexpr const char* kDeleteItem = "edit.delete";
    static constexpr const char* kGrid = "edit.grid";
    static constexpr const char* kTopBar = "edit.topBar";
    static constexpr const char* kDeleteBar = "edit.deleteBar";
    static constexpr const char* kRenameField = "input_new_file_name_box";

    // Layout (points).
    static constexpr double kDraggedItemAlpha = 0.3;
    static constexpr double kTopButtonHeight = 40;
    static constexpr double kNameHeight = 44;
    static constexpr double kSelectAllShare = 110.0 / 375.0;  // of the screen's width

    // services: the core and camera services that the camera and processing
    // screens opened from here run on (the process's own by default); an
    // empty documentEditScreen becomes forCameraSession.
    KVDocumentEditViewControllerNew();
    explicit KVDocumentEditViewControllerNew(KVCameraScreenServices services);
    ~KVDocumentEditViewControllerNew() override;

    // The screen the camera's Done hands its session to: a new edit screen
    // on services with that session, made the session's delegate, its
    // discard block doing nothing.
    static std::shared_ptr<paperon::platform::ui::ViewController> forCameraSession(
        Session const& session, KVCameraScreenServices const& services);
    // services with an empty documentEditScreen set to forCameraSession.
    static KVCameraScreenServices withEditScreen(KVCameraScreenServices services);

    // Set by the creator before the view loads.
    const Session& documentSession() const { return documentSession_; }
    void setDocumentSession(Session session) { documentSession_ = std::move(session); }
    bool isDocumentEditModel() const { return isDocumentEditModel_; }
    void setIsDocumentEditModel(bool model) { isDocumentEditModel_ = model; }
    void setDiscardCompelet(std::function<void()> block) { discardCompelet_ = std::move(block); }
    // What the screen answers the session with (made on first use); the
    // creator of a document-edit screen sets it on the session before
    // presenting. The screen itself sets it whenever it has appeared.
    std::shared_ptr<App::KVDocumentSessionDelegate> sessionDelegate();

    // State.
    const std::string& documentName() const { return documentName_; }
    const std::optional<std::string>& oldFileName() const { return oldFileName_; }
    const std::string& savedPath() const { return savedPath_; }
    int pageInProcessor() const { return pageInProcessor_; }
    bool isEditing() const { return isEditing_; }
    // Selection mode on or off, with its views (see the selection file).
    void setIsEditing(bool editing);
    // One entry per page while selection mode is on; none otherwise.
    const std::optional<std::vector<bool>>& selectedArray() const { return selectedArray_; }

    // View controller.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void viewWillTransitionToSize(paperon::platform::ui::Size size) override;

    // Views (after the view has loaded).
    const std::shared_ptr<paperon::platform::ui::CollectionView>& collectionView() const {
        return collectionView_;
    }
    const std::shared_ptr<ReorderableGridLayout>& gridLayout() const { return layout_; }
    const std::shared_ptr<QDToolbar>& topBar() const { return topBar_; }
    const std::shared_ptr<QDToolbar>& bottomDeleteBar() const { return bottomDeleteBar_; }
    const std::shared_ptr<paperon::platform::vp::QDMainToolbar>& bottomBar() const {
        return bottomBar_;
    }
    const std::shared_ptr<QDItem>& addPageItem() const { return addPageItem_; }
    const std::shared_ptr<QDItem>& saveItem() const { return saveItem_; }
    const std::shared_ptr<QDItem>& deleteItem() const { return deleteItem_; }
    const std::shared_ptr<QDItem>& replaceItem() const { return replaceItem_; }
    const std::shared_ptr<QDItem>& selectedNum() const { return selectedNum_; }
    const std::shared_ptr<Button>& discardBtn() const { return discardBtn_; }
    const std::shared_ptr<Button>& editBtn() const { return editBtn_; }
    const std::shared_ptr<Button>& doneBtn() const { return doneBtn_; }
    const std::shared_ptr<Button>& selectAllBtn() const { return selectAllBtn_; }
    const std::shared_ptr<Button>& fileNameBtn() const { return fileNameBtn_; }
    const std::shared_ptr<paperon::platform::ui::View>& fileNameLine() const {
        return fileNameLine_;
    }

    // Actions (what the controls do).
    void backTap();
    void editTap();
    void doneTap();
    void selectAllTap();
    void deleteTap();
    void replaceTap();
    void addPageTap();
    void renameTap();
    void saveAsTap();
    // The rename dialog, offering name less its extension.
    void showRenameDialog(const std::string& name);

    // The "kFormatSelected" text for a count.
    static std::string selectedCountText(int count);

  private:
    class Grid;
    friend class Grid;

    // Building the views.
    std::string chooseDocumentName() const;
    void buildTopBar();
    void buildBottomBars();
    void takeBottomBar();
    void buildGrid();
    void layoutViews();
    void applyTheme();
    std::shared_ptr<Button> makeTopTextButton(const char* identifier, const char* key,
                                              paperon::platform::ui::TextAlignment alignment,
                                              void (KVDocumentEditViewControllerNew::*action)());
    std::shared_ptr<QDItem> makeDeleteBarItem(const char* identifier, const char* labelKey,
                                              const char* imageName,
                                              void (KVDocumentEditViewControllerNew::*action)());
    void layoutFileNameLine(std::optional<double> textWidth);

    // The grid.
    std::shared_ptr<Grid> gridDelegate();
    int pageCount() const;
    int countPagesForGrid();
    void tapPage(int index);
    void movePage(int from, int to);
    void reloadGrid();
    void refreshSelectionControls();
    void refreshSelectedCount();
    void deleteSelectedPages();
    void updateSaveItem();

    // Pages from the camera and the processing screen.
    void leave();
    void withCameraAccess(std::function<void()> granted);
    void openReplaceCamera();
    void openAddCamera();
    void replaceSelectedPage(const paperon::platform::PlatformImage& image);
    void processingFinished(const paperon::platform::ui::Image* result);

    // Rename and save.
    void renameAnswered(const std::string& text);
    void presentSaveAsScreen();
    void saveChosen(const std::string& path, bool agreed);
    void startSave(const std::string& name);
    void savingStarted();
    void savingFinished(std::shared_ptr<App::KVDocument> document);
    void savingFailed(const std::string& error);
    void copySavedFile(const std::string& savedFile);
    void alertSaveResult(bool success, std::optional<paperon::platform::Error> error,
                         std::string path);

    KVCameraScreenServices services_;
    Session documentSession_;
    bool isDocumentEditModel_ = false;
    std::function<void()> discardCompelet_;
    std::string documentName_;
    std::optional<std::string> oldFileName_;
    std::string savedPath_;
    // The document of this name leaves the list once the save under another
    // path succeeded.
    std::optional<std::string> replacedName_;
    int pageInProcessor_ = 0;
    bool isEditing_ = false;
    std::optional<std::vector<bool>> selectedArray_;

    std::shared_ptr<Grid> grid_;
    std::shared_ptr<App::KVDocumentSessionDelegate> sessionDelegate_;
    std::shared_ptr<KVImageProcessViewControllerDelegate> processDelegate_;
    std::shared_ptr<ReorderableGridLayout> layout_;
    std::shared_ptr<paperon::platform::ui::CollectionView> collectionView_;
    std::shared_ptr<QDToolbar> topBar_, bottomDeleteBar_;
    std::shared_ptr<paperon::platform::vp::QDMainToolbar> bottomBar_;
    std::shared_ptr<QDItem> addPageItem_, saveItem_, deleteItem_, replaceItem_, selectedNum_;
    std::shared_ptr<Button> discardBtn_, editBtn_, doneBtn_, selectAllBtn_, fileNameBtn_;
    std::shared_ptr<paperon::platform::ui::View> fileNameLine_;
    std::optional<double> renamedTextWidth_;
    bool reloading_ = false;
    bool reloadAgain_ = false;
};

}  // namespace Kelvane::Mobile::UI
