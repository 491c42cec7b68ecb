// The document edit screen's rename and save: the rename dialog, the save-as
// screen (or the host's save-as view), and what follows the session's save:
// the document list, a pending host request, or the copy to the chosen path.
#include <filesystem>

#include "app/KVDocument.h"
#include "app/ListEntry.h"
#include "documents/RenamePrompt.h"
#include "documents/SaveAsNames.h"
#include "platform/AppFolders.h"
#include "platform/ui/AlertController.h"
#include "platform/vp/HUD.h"
#include "platform/vp/Utility.h"
#include "shared/ReplaceFile.h"
#include "ui/KVDocumentSessionRename.h"
#include "ui/documents/KVDocumentEditViewControllerNew.h"
#include "ui/documents/QDScanSaveAsViewController.h"
#include "ui/manager/PaperonManager.h"

namespace Kelvane::Mobile::UI {

namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;
using paperon::platform::Error;

namespace {

using Screen = KVDocumentEditViewControllerNew;

// Turns a reference taken with weak_from_this back into this screen. It is null once the screen
// has gone, so a late answer does nothing. The static cast checks nothing, so only references made
// by the screen itself may be passed.
std::shared_ptr<Screen> lockScreen(const std::weak_ptr<ui::ViewController>& weak) {
    return std::static_pointer_cast<Screen>(weak.lock());
}

// The box given to the text measurement in renameAnswered, which uses only the width of the
// result.
const ui::Size kTextBox{1000, 44};

// The file behind the document's URL.
std::string pathOf(const App::KVDocument& document) {
    // Without an entry the path is empty. savingFinished compares these paths to tell whether two
    // documents are the same file.
    const auto entry = document.getEntry();
    return entry ? entry->path() : "";
}

// Used for the host's save-as view and for the built-in one, so both come up the same way.
ui::PresentationStyle sheetStyle() {
    return ui::Application::shared().screen().idiom == ui::Idiom::Phone
               ? ui::PresentationStyle::FullScreen
               : ui::PresentationStyle::FormSheet;
}

}  // namespace

// Built on the first call and kept for later ones. A shared_ptr must own the screen by then;
// before that weak_from_this gives an empty reference and the callbacks would do nothing.
std::shared_ptr<App::KVDocumentSessionDelegate> KVDocumentEditViewControllerNew::sessionDelegate() {
    if (sessionDelegate_) return sessionDelegate_;
    sessionDelegate_ = std::make_shared<App::KVDocumentSessionDelegate>();
    // The screen keeps the delegate, so callbacks holding the screen strongly would keep both
    // alive for good.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    sessionDelegate_->startedSavingDocumentToFile = [weak](App::KVDocumentSession&,
                                                           const std::string&) {
        if (auto self = lockScreen(weak)) self->savingStarted();
    };
    sessionDelegate_->didFinishSavingDocument = [weak](App::KVDocumentSession&,
                                                       std::shared_ptr<App::KVDocument> document) {
        if (auto self = lockScreen(weak)) self->savingFinished(std::move(document));
    };
    sessionDelegate_->didFailSavingDocument = [weak](App::KVDocumentSession&, const std::string&,
                                                     const std::string& error) {
        if (auto self = lockScreen(weak)) self->savingFailed(error);
    };
    return sessionDelegate_;
}

// ---- Rename ----

void KVDocumentEditViewControllerNew::renameTap() {
    if (pageCount() == 0) return;
    // The title on the button is what the user sees, so it goes first; documentName_ serves only
    // when the button has no title for the normal state.
    showRenameDialog(fileNameBtn_->titleForState(ui::StateNormal).value_or(documentName_));
}

// Called for the first question and again after an illegal name, so the name may be the shown
// title or the refused text.
void KVDocumentEditViewControllerNew::showRenameDialog(const std::string& name) {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    present(saveas::makeRenamePrompt(name, kRenameField,
                                     [weak](const std::string& text) {
                                         if (auto self = lockScreen(weak))
                                             self->renameAnswered(text);
                                     }),
            true);
}

// Trims the answer, then checks it for emptiness and for illegal names. Document name, button and
// session change only once both checks have passed.
void KVDocumentEditViewControllerNew::renameAnswered(const std::string& text) {
    const std::string name = saveas::trimBlanksAndTabs(text);
    // Blanks alone are enough to turn on the prompt's OK, but they trim to nothing here.
    if (name.empty()) {
        vp::Alerts::alertOK("kWarning", "kInputNewFileName", {},
                            vp::currentSceneTopMostViewController());
        return;
    }
    if (saveas::isIllegalFileName(name)) {
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        // The refused name goes back into the dialog once the warning is answered, so the user can
        // correct it instead of typing it anew.
        vp::Alerts::alertOK(
            "kWarning", "kIllegalNameWarning",
            [weak, name](int) {
                if (auto self = lockScreen(weak)) self->showRenameDialog(name);
            },
            this);
        return;
    }
    // Field, button and session take the name together: the save-as screen proposes documentName_,
    // while renameTap reads the button.
    documentName_ = name;
    fileNameBtn_->setTitle(name, ui::StateNormal);
    setRename(documentSession_, name);
    // Measured with the button's own font size, so that the line is laid out for the new text.
    renamedTextWidth_ = vp::Utility::getTextSize(name, fileNameBtn_->font().size, kTextBox).width;
    layoutFileNameLine(renamedTextWidth_);
    oldFileName_ = documentSession_ ? documentSession_->documentName() : std::nullopt;
}

// ---- Save as ----

void KVDocumentEditViewControllerNew::saveAsTap() {
    // A save-as view found in the menu manager goes before the built-in screen. Without a menu
    // manager, or without such a view, the built-in screen is shown.
    PaperonManager& manager = PaperonManager::shareManager();
    auto menus = manager.menuViewManager();
    auto hostView =
        menus ? menus->getMenuViewForMenuViewType(PaperonMenuViewManager::kTypeSaveAs) : nullptr;
    if (hostView) {
        auto container =
            std::make_shared<vp::QDCustomViewContainerController>(hostView->getCustomView());
        // Must come before the navigation controller is made, which reads the container back from
        // the host view.
        hostView->setContainerController(container);
        auto navigation =
            std::make_shared<vp::QDNavigationController>(hostView->containerController());
        navigation->setModalPresentationStyle(sheetStyle());
        present(navigation, true);
        return;
    }
    presentSaveAsScreen();
}

// Proposes a PDF named after the document in the manager's folder, or in the app's documents
// folder when the manager has none: the name "Scan" gives "Scan.pdf" there.
void KVDocumentEditViewControllerNew::presentSaveAsScreen() {
    PaperonManager& manager = PaperonManager::shareManager();
    const std::string folder =
        manager.documentPath().value_or(paperon::platform::documentsFolder());
    const std::string path = saveas::appendingPathComponent(folder, documentName_ + ".pdf");
    auto screen = std::make_shared<QDScanSaveAsViewController>(manager.menuViewManager(),
                                                               manager.documentManager());
    auto navigation = std::make_shared<vp::QDNavigationController>(screen);
    // The screen's viewDidLoad fills in other settings and leaves this flag as it is set here.
    screen->settings().isScanSave = true;
    // Holds this screen: the answer comes after the save-as screen has gone.
    auto self = std::static_pointer_cast<Screen>(shared_from_this());
    // The save-as screen keeps the callback, so a strong reference in it would keep that screen
    // alive through itself. If the screen has gone, agreed is false and saveChosen asks again
    // where a name is taken.
    std::weak_ptr<ui::ViewController> weakSaveAs = screen;
    screen->setSaveAsCallBack(
        [self, weakSaveAs](const std::optional<Error>&, const std::string& chosen) {
            auto saveAs = std::static_pointer_cast<QDScanSaveAsViewController>(weakSaveAs.lock());
            const bool agreed = saveAs && saveAs->replacesExistingFile();
            self->saveChosen(chosen, agreed);
        });
    screen->setPdfFilePath(path);
    navigation->setModalPresentationStyle(sheetStyle());
    present(navigation, true);
}

// A name that another document of the list holds is saved over only once the
// user agreed; the edited document's own name needs no question.
void KVDocumentEditViewControllerNew::saveChosen(const std::string& path, bool agreed) {
    // An empty path starts no save and leaves savedPath_ as it was.
    if (path.empty()) return;
    // The session is given only the name, so the full path is kept here for savingFinished, which
    // copies the saved file there if it lies elsewhere.
    savedPath_ = path;
    const std::string name = saveas::lastComponentWithoutExtension(path);
    auto list = PaperonManager::shareManager().documentManager();
    const auto editedName = documentSession_ ? documentSession_->documentName() : std::nullopt;
    const bool ownName = editedName && *editedName == name;
    // The agreement given on the save-as screen counts for this one path only. If "Trip.pdf" is
    // chosen in another folder while the list holds a "Trip", the question is still put here.
    const std::string documentsCopy =
        saveas::appendingPathComponent(PaperonManager::shareManager().documentPath().value_or(
                                           paperon::platform::documentsFolder()),
                                       name + ".pdf");
    // The save-as screen already asked about exactly that file.
    const bool asked = agreed && path == documentsCopy;
    if (list && !ownName && !asked && list->documentByName(name)) {
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        vp::Alerts::alertWithTitle(
            "kWarning", "kFileAlreadyExists", {"kCancel", "kOK"},
            [weak, name](int index) {
                // Index 1 is kOK's place in the button list above; any other answer starts no
                // save.
                if (index != 1) return;
                if (auto self = lockScreen(weak)) self->startSave(name);
            },
            *this);
        return;
    }
    startSave(name);
}

// Both ways through saveChosen end here. The name being replaced is noted before the session
// starts, because savingFinished and savingFailed read or clear it.
void KVDocumentEditViewControllerNew::startSave(const std::string& name) {
    if (!documentSession_) return;
    // The document that the saved one takes the place of leaves the list only
    // once the save has succeeded.
    replacedName_ = documentName_;
    documentSession_->saveAsPDF(name);
}

// ---- Session messages ----

void KVDocumentEditViewControllerNew::savingStarted() {
    vp::HUD::showLoading(view(), std::nullopt);
}

// Brings the document list up to date first, then settles where the file goes: to a waiting host
// request, or else to the path the user chose.
void KVDocumentEditViewControllerNew::savingFinished(std::shared_ptr<App::KVDocument> document) {
    vp::HUD::hideLoading(view());
    PaperonManager& manager = PaperonManager::shareManager();
    auto list = manager.documentManager();
    if (!document) return;
    const std::string savedFile = pathOf(*document);
    const std::string savedName = document->documentName();
    // The new document goes in before old ones come out, so a name looked up below may already be
    // its own. If "Scan" is saved as "Scan" again, dropNamed finds the saved file's path and
    // leaves the document in the list.
    if (list) list->addDocument(document);
    // Only documents other than the saved file itself leave the list.
    auto dropNamed = [&](const std::string& name) {
        if (!list) return;
        auto old = list->documentByName(name);
        if (old && pathOf(*old) != savedFile) list->removeDocument(old);
    };
    // A rename followed by a save leaves the document under its former name, which is dropped
    // here. Clearing the name keeps a later save from dropping it a second time.
    if (oldFileName_ && !oldFileName_->empty() && *oldFileName_ != savedName) {
        dropNamed(*oldFileName_);
        oldFileName_.reset();
    }
    if (replacedName_) {
        dropNamed(*replacedName_);
        replacedName_.reset();
    }
    // True means the manager has dealt with the file, so neither a copy nor an alert follows here.
    if (manager.savePDFFlieWithRealFilePath(savedFile)) return;
    if (savedPath_.empty()) return;
    // The session wrote straight to the chosen path, so there is nothing to copy.
    if (savedPath_ == savedFile) {
        alertSaveResult(true, std::nullopt, savedPath_);
        return;
    }
    copySavedFile(savedFile);
}

// The saved document is in the list by now and stays there even if the copy fails; only the
// reported outcome differs.
void KVDocumentEditViewControllerNew::copySavedFile(const std::string& savedFile) {
    const ReplaceFailure failure = copyFileWithoutReplacing(savedFile, savedPath_);
    if (failure.stage == ReplaceFailure::None) {
        alertSaveResult(true, std::nullopt, savedPath_);
        return;
    }
    alertSaveResult(false, Error::fromErrno(failure.number, failure.what), savedPath_);
}

// Nothing was saved: the list stays as it was, and a pending host request
// ends with the error.
void KVDocumentEditViewControllerNew::savingFailed(const std::string& error) {
    vp::HUD::hideLoading(view());
    replacedName_.reset();
    PaperonManager& manager = PaperonManager::shareManager();
    std::string path = savedPath_;
    // The path of a waiting host request goes before the one the user chose. It is cleared so that
    // the request does not stay pending after this failure.
    if (!manager.pdfFilePathWithSaveas().empty()) {
        path = manager.pdfFilePathWithSaveas();
        manager.setPdfFilePathWithSaveas("");
    }
    alertSaveResult(false,
                    Error{paperon::platform::NSCocoaErrorDomain,
                          paperon::platform::NSFileWriteUnknownError, error},
                    path);
}

// The host hears the outcome once the user has read it.
void KVDocumentEditViewControllerNew::alertSaveResult(bool success, std::optional<Error> error,
                                                      std::string path) {
    vp::Alerts::alertOK(
        success ? "kSaveSuccess" : "kFailed", "",
        [error, path](int) {
            // Looked up when the alert is answered, not when it is raised, so a callback set or
            // cleared in between is the one that counts. An empty path is passed on as no path.
            auto callBack = PaperonManager::saveAsCallBack();
            if (!callBack) return;
            if (path.empty())
                callBack(error, std::nullopt);
            else
                callBack(error, path);
        },
        this);
}

}  // namespace Kelvane::Mobile::UI
