// The save-as screen: the user gives the document a file name, picks the
// folder to save it in and confirms replacing a file that is there; the
// chosen path then goes to saveAsCallBack, after the screen has gone.
//
// Rows: the groups of menu view type 2 of the menu view manager it is given
// (read anew by setTableViewItemGroups). The first item with action tag 0
// shows the file name and opens the rename prompt; an item with an action
// block runs the block instead, whatever its tag.
//
// Saving (Save): the folder picker opens at the documents folder. The path is
// the chosen folder / file name . the extension of pdfFilePath. A file there
// is replaced only after the user's "kOK" on the warning that follows 0.3 s
// after the choice; "kCancel" opens the file-name row again and lets the user
// choose anew. The old file stays until the new one is complete: a handed-in
// pdfViewCtrl saves beside the target and the result is renamed over it, and
// a caller that writes the file itself on the callback should do the same
// (replacesExistingFile() tells it a file is there by the user's consent).
// Under the "kSaving" indicator the screen saves through pdfViewCtrl (when one
// is set), dismisses itself and, once gone, calls saveAsCallBack with the
// path and no error, or with the error of the failed save. The indicator
// stays until the callback has returned. Cancel dismisses the screen and
// never calls back.
//
// Ownership: held by std::shared_ptr, shown inside a QDNavigationController.
// Threads: main thread only (the save through pdfViewCtrl runs on a worker).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/KVDocumentManager.h"
#include "platform/Error.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "ui/documents/QDPDFViewCtrl.h"
#include "ui/shared/PaperonMenus.h"

namespace paperon::platform::vp {
class QDFileSelectDestinationViewController;
}

namespace Kelvane::Mobile::UI {

class SaveAsTable;

// Settings a host may store with the screen; the screen does not use them.
struct SaveAsSettings {
    bool isScanSave = false;
    bool canFlattenCopy = false;
    bool canOptimizeDoc = false;    // YES once the view has loaded
    long colorCompressQuality = 0;  // 3 once the view has loaded
    long monoCompressQuality = 0;   // 1 once the view has loaded
    bool isCompress = false;
    unsigned long beforeCompressSize = 0;
    unsigned long afterCompressSize = 0;
};

class QDScanSaveAsViewController : public paperon::platform::ui::ViewController {
  public:
    using Error = paperon::platform::Error;
    // (no error, or why the save failed; the chosen path). Main thread.
    using SaveAsCallBack = std::function<void(std::optional<Error> const&, std::string const&)>;

    // Accessibility identifiers of the screen's views.
    static constexpr const char* kCancelButton = "saveas.cancel";
    static constexpr const char* kSaveButton = "saveas.save";
    static constexpr const char* kTitleLabel = "saveas.title";
    static constexpr const char* kTable = "saveas.table";

    // menus: where the rows come from (the public manager's); documents: the
    // list fileWithNameDoesExist asks (may be null).
    explicit QDScanSaveAsViewController(std::shared_ptr<PaperonMenuViewManager> menus,
                                        std::shared_ptr<App::KVDocumentManager> documents = {});
    ~QDScanSaveAsViewController() override;

    void viewDidLoad() override;

    void setSaveAsCallBack(SaveAsCallBack callBack) { saveAsCallBack_ = std::move(callBack); }
    // Stores the path; a non-empty one sets pdfFileName (its last component
    // less the extension) and saveAsPdfFilePath (documents folder / name).
    // Then, in every case, setTableViewItemGroups.
    void setPdfFilePath(std::string path);
    const std::string& pdfFilePath() const { return pdfFilePath_; }
    const std::string& pdfFileName() const { return pdfFileName_; }
    void setPdfFileName(std::string name) { pdfFileName_ = std::move(name); }
    const std::string& saveAsPdfFilePath() const { return saveAsPdfFilePath_; }
    void setSaveAsPdfFilePath(std::string path) { saveAsPdfFilePath_ = std::move(path); }
    // True once the user has agreed to replace the file at saveAsPdfFilePath.
    bool replacesExistingFile() const { return replacesExisting_; }
    // The host's open PDF control (held weakly), or none.
    void setPdfViewCtrl(std::weak_ptr<QDPDFViewCtrl> control) { pdfViewCtrl_ = std::move(control); }
    std::shared_ptr<QDPDFViewCtrl> pdfViewCtrl() const { return pdfViewCtrl_.lock(); }
    SaveAsSettings& settings() { return settings_; }

    // The table's sections: the menu view manager's groups of type 2, the
    // first tag-0 item titled with pdfFileName; the table reloads.
    void setTableViewItemGroups();
    const std::vector<PaperonMenuItemGroupRef>& itemGroups() const { return itemGroups_; }
    // Null until the view has loaded.
    paperon::platform::ui::TableView* tableView() const { return tableView_.get(); }

    void clickedCancel();
    void clickedOK();
    // The rename prompt, offering name less its extension.
    void renameScaneFile(const std::string& name);
    // Whether the document list knows a document of that name.
    bool fileWithNameDoesExist(const std::string& name) const;
    // Bytes of the file pdfViewCtrl shows; 0 without one.
    unsigned long long pdfFileSize() const;
    // The row's action (what a tap does): the item's block, else the rename
    // prompt for tag 0, else nothing; then the row is deselected.
    void chooseRow(paperon::platform::ui::IndexPath indexPath);
    // Selects the row and deselects it again (no action).
    void selectRowAtIndexPath(paperon::platform::ui::IndexPath indexPath);

  private:
    friend class SaveAsTable;
    using Picker = paperon::platform::vp::QDFileSelectDestinationViewController;

    void buildBar();
    void buildTable();
    void applyTheme();
    void renameAnswered(const std::string& text);
    void folderChosen(Picker& picker, const std::vector<std::string>& folders);
    void warnBeforeReplacing(const std::shared_ptr<Picker>& picker, const std::string& path);
    void save(Picker& picker, const std::string& path);
    void finishSave(std::optional<Error> error, const std::string& path,
                    std::function<void()> signal);

    std::shared_ptr<PaperonMenuViewManager> menus_;
    std::shared_ptr<App::KVDocumentManager> documents_;
    SaveAsCallBack saveAsCallBack_;
    std::string pdfFilePath_;
    std::string pdfFileName_;
    std::string saveAsPdfFilePath_;
    bool replacesExisting_ = false;
    std::weak_ptr<QDPDFViewCtrl> pdfViewCtrl_;
    SaveAsSettings settings_;
    std::vector<PaperonMenuItemGroupRef> itemGroups_;
    std::shared_ptr<SaveAsTable> table_;
    std::shared_ptr<paperon::platform::ui::TableView> tableView_;
};

}  // namespace Kelvane::Mobile::UI
