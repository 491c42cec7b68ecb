// The host's entry to the framework: one shared manager that starts the
// framework, saves the current document as a PDF at a path of the host's
// choice, holds the host's callbacks (class-level) and which camera buttons
// the host wants hidden, and keeps what the screens share: the current
// session, the document manager, the menu and toolbar managers, the documents
// folder and a pending save-as path.
//
// Save-as to a host path: saveAsPDF checks the path and starts the current
// session's save; the screen that hears the save finish hands the saved
// file's path to savePDFFlieWithRealFilePath, which moves the file to the
// host's path and calls saveAsCallBack. Every failure reaches the host only
// through saveAsCallBack (dropped when none is set), as a Cocoa-domain error
// with a null path:
//   4    no path
//   514  the extension is not exactly "pdf", or the file name (less its
//        extension) is not a valid document name
//   516  the path's folder does not exist
// and, when completing, the file system's error (Error::fromErrno) with the
// target path.
//
// Ownership: the shared manager lives until the process ends.
// Threads: main thread only; shareManager may be called from any thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/KVDocumentManager.h"
#include "app/KVDocumentSession.h"
#include "platform/Error.h"
#include "platform/ui/ViewController.h"
#include "ui/shared/PaperonMenus.h"

namespace Kelvane::Mobile::UI {

struct KVCameraScreenServices;

class PaperonManager {
  public:
    using Error = paperon::platform::Error;
    // (error or none, path or none). Called on the main thread.
    using SaveAsCallBack =
        std::function<void(std::optional<Error> const&, std::optional<std::string> const&)>;
    using DoneCallBack = SaveAsCallBack;
    using PageCountCallBack = std::function<void(int)>;

    // The one manager of the process, made on the first call with a new
    // toolbar manager (see toolbarManager) and a new menu view manager.
    static PaperonManager& shareManager();

    // Called once by the host before it shows any screen: the documents
    // folder becomes the Library folder + "/InternalDocuments" (kept as
    // documentPath), the process's core is started with it and a new
    // document manager lists it.
    static void initializeFramework();

    // Class-level callbacks: one of each per process; an empty function
    // clears it.
    static void setSaveAsCallBack(SaveAsCallBack callBack);
    static SaveAsCallBack saveAsCallBack();
    static void setDoneCallBack(DoneCallBack callBack);
    static DoneCallBack doneCallBack();
    static void setPageCountCallBack(PageCountCallBack callBack);
    static PageCountCallBack pageCountCallBack();

    // A new scan for the host to present: a new session (made current here,
    // its pending name cleared) under a new camera screen, which takes the
    // hidden buttons; the screen is full screen and the root of a kit
    // navigation controller, full screen too and without a bar, which is
    // returned. The session is on the process's core.
    std::shared_ptr<paperon::platform::ui::ViewController> getPaperonView();
    // The same over the given camera services; the session is on their core
    // (the process's when they name none).
    std::shared_ptr<paperon::platform::ui::ViewController> getPaperonView(
        KVCameraScreenServices services);

    // Stores hidden under the type's key ("%lud": type 2 is "2d"); the
    // camera screen reads each key's leading number.
    void setItemHiddenWithType(unsigned long type, bool hidden);
    static std::string keyForItemType(unsigned long type);

    // Starts saving documentSession as a PDF for the host at path (see the
    // error table above). On success the path is pending and the session's
    // save runs under the path's file name less its extension.
    void saveAsPDF(std::optional<std::string> const& path);

    // Completes a pending save-as with the path R of the file the session
    // saved. False, and nothing else, when none is pending. Otherwise true
    // and the pending path is cleared: when R is the pending path's file
    // itself the callback gets (none, R); else R is copied beside the target
    // and renamed over it, and only then R is removed (through the document
    // manager when it lists R, so no entry is left for a vanished file). On a
    // failed copy or rename R and any old target are left as they were. The
    // callback gets the failure of the copy (or rename), else that of R's
    // removal, and the pending path.
    bool savePDFFlieWithRealFilePath(std::string const& realPath);

    // The shared instance's toolbar manager is made on the first ask, on the
    // main thread: its default bar is views, which shareManager (callable
    // from any thread) and a save-as without screens must not need.
    std::shared_ptr<PaperonToolbarManager> toolbarManager() const;
    void setToolbarManager(std::shared_ptr<PaperonToolbarManager> m) {
        toolbarManager_ = std::move(m);
        toolbarManagerMade_ = true;
    }
    std::shared_ptr<PaperonMenuViewManager> menuViewManager() const { return menuViewManager_; }
    void setMenuViewManager(std::shared_ptr<PaperonMenuViewManager> m) {
        menuViewManager_ = std::move(m);
    }
    std::shared_ptr<App::KVDocumentSession> documentSession() const { return documentSession_; }
    void setDocumentSession(std::shared_ptr<App::KVDocumentSession> session) {
        documentSession_ = std::move(session);
    }
    // None when no Library folder was found at initialisation.
    std::optional<std::string> const& documentPath() const { return documentPath_; }
    void setDocumentPath(std::optional<std::string> path) { documentPath_ = std::move(path); }
    std::shared_ptr<App::KVDocumentManager> documentManager() const { return documentManager_; }
    void setDocumentManager(std::shared_ptr<App::KVDocumentManager> manager) {
        documentManager_ = std::move(manager);
    }
    std::map<std::string, bool>& topButtonsHidden() { return topButtonsHidden_; }
    // Empty when no save-as is pending.
    std::string const& pdfFilePathWithSaveas() const { return pdfFilePathWithSaveas_; }
    void setPdfFilePathWithSaveas(std::string path) { pdfFilePathWithSaveas_ = std::move(path); }

  private:
    PaperonManager() = default;
    PaperonManager(PaperonManager const&) = delete;
    PaperonManager& operator=(PaperonManager const&) = delete;

    void fail(long code) const;
    std::optional<Error> replaceTarget(std::string const& realPath, std::string const& target);
    std::optional<Error> removeSaved(std::string const& realPath);

    mutable std::shared_ptr<PaperonToolbarManager> toolbarManager_;
    mutable bool toolbarManagerMade_ = false;
    std::shared_ptr<PaperonMenuViewManager> menuViewManager_;
    std::shared_ptr<App::KVDocumentSession> documentSession_;
    std::optional<std::string> documentPath_;
    std::shared_ptr<App::KVDocumentManager> documentManager_;
    std::map<std::string, bool> topButtonsHidden_;
    std::string pdfFilePathWithSaveas_;
};

}  // namespace Kelvane::Mobile::UI
