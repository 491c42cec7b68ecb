// The save-as screen's saving: the folder picker, the warning before a file
// is replaced, the save through the host's PDF control under the loading
// indicator, and the callback once the screen has gone.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <future>
#include <vector>

#include "documents/SaveAsNames.h"
#include "platform/AppFolders.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/vp/Controllers.h"
#include "platform/vp/HUD.h"
#include "platform/vp/Utility.h"
#include "ui/documents/QDScanSaveAsViewController.h"

namespace Kelvane::Mobile::UI {

namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;
using paperon::platform::Error;

namespace {

constexpr int64_t kWarningDelayMs = 300;

// The weak pointers passed here come from this screen's own weak_from_this, which is what makes
// the unchecked downcast valid. The result is null once the screen has gone.
std::shared_ptr<QDScanSaveAsViewController> lockScreen(const std::weak_ptr<ui::ViewController>& w) {
    return std::static_pointer_cast<QDScanSaveAsViewController>(w.lock());
}

// A fresh, empty file beside path that only this save uses; empty on failure.
std::string reserveBeside(const std::string& path, std::optional<Error>& error) {
    // The temporary file is in the target's own folder so that the later rename stays within one
    // file system. For /d/Scan.pdf the pattern is /d/.Scan.pdf.saving-XXXXXX.
    const std::filesystem::path target(path);
    std::string pattern =
        (target.parent_path() / ("." + target.filename().string() + ".saving-XXXXXX")).string();
    // mkstemp writes the letters it picks over the six X's, so it needs a writable buffer that
    // ends in a null byte.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        error = Error::fromErrno(errno, "cannot create a temporary file beside " + path);
        return "";
    }
    // mkstemp makes the file accessible to its owner only, and a rename keeps the mode, so it is
    // widened before the file becomes the document.
    fchmod(fd, 0644);
    close(fd);
    return name.data();
}

// The host's control writes the document beside the target, which is
// replaced only by the complete result: a failed save leaves any old file.
// Runs off the main thread.
std::optional<Error> saveThroughControl(QDPDFViewCtrl& control, const std::string& path) {
    std::optional<Error> error;
    const std::string temporary = reserveBeside(path, error);
    if (temporary.empty()) return error;
    const auto document = control.currentDoc();
    // The flag is 1 only when the current document has at least one signature. With no current
    // document it is 0 and the save is still tried.
    const int flag = document && document->getSignatureCount() > 0 ? 1 : 0;
    if (!control.saveDoc(temporary, flag)) {
        std::remove(temporary.c_str());
        // The control answers only yes or no, so there is no errno to pass on and a general write
        // error carries the path instead.
        return Error{paperon::platform::NSCocoaErrorDomain,
                     paperon::platform::NSFileWriteUnknownError,
                     "the document could not be saved to " + path};
    }
    // The rename swaps the files in one step: whoever opens path finds either the whole old
    // document or the whole new one.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        // The error is built before the cleanup, because remove may overwrite errno.
        error = Error::fromErrno(errno, "cannot move the saved document to " + path);
        std::remove(temporary.c_str());
    }
    return error;
}

}  // namespace

// Only shows the folder picker; saving starts later, from the picker's operating handler. The
// handler holds the screen weakly, so a choice that arrives after the screen has gone does
// nothing.
void QDScanSaveAsViewController::clickedOK() {
    auto picker = std::make_shared<Picker>();
    picker->setIsRootFileDirectory(true);
    picker->setShouldBindTemeForStatusBar(false);
    picker->setFileSelectDestinationType(1);
    picker->setExpectFileType({"*"});
    picker->loadFilesWithPath(paperon::platform::documentsFolder());
    std::weak_ptr<ViewController> weak = weak_from_this();
    picker->setOperatingHandler(
        Picker::OperatingHandler([weak](Picker& chosen, const std::vector<std::string>& folders) {
            if (auto self = lockScreen(weak)) self->folderChosen(chosen, folders);
        }));
    auto navigation = std::make_shared<vp::QDNavigationController>(picker);
    navigation->setModalPresentationStyle(vp::currentSceneIsCompact()
                                              ? ui::PresentationStyle::FullScreen
                                              : ui::PresentationStyle::FormSheet);
    present(navigation, true);
}

// Turns the chosen folder into the full target path, then saves at once or asks first. Only the
// first folder counts. With none, the picker stays open and its done item is enabled again.
void QDScanSaveAsViewController::folderChosen(Picker& picker,
                                              const std::vector<std::string>& folders) {
    if (folders.empty()) {
        picker.doneItem().setEnabled(true);
        return;
    }
    // The source file's extension is added to the name, not swapped for one: folder /docs/, name
    // Scan.v2 and source /tmp/in.pdf give /docs/Scan.v2.pdf.
    const std::string path = saveas::appendingPathExtension(
        saveas::appendingPathComponent(folders.front(), pdfFileName_),
        saveas::pathExtension(pdfFilePath_));
    std::error_code error;
    // symlink_status looks at the link itself, so a link whose target is missing also counts as a
    // taken name and leads to the warning.
    const auto status = std::filesystem::symlink_status(path, error);
    if (!error && std::filesystem::exists(status)) {
        warnBeforeReplacing(std::static_pointer_cast<Picker>(picker.shared_from_this()), path);
        return;
    }
    // Reset here because an earlier confirmed replacement may have left it true.
    replacesExisting_ = false;
    save(picker, path);
}

// Asks over the picker, which stays up because Cancel goes back to it and OK hands it to save.
// Both objects are held weakly: if either goes during the delay no alert appears, and if either
// goes while the alert shows, OK does nothing.
void QDScanSaveAsViewController::warnBeforeReplacing(const std::shared_ptr<Picker>& picker,
                                                     const std::string& path) {
    std::weak_ptr<ViewController> weak = weak_from_this();
    std::weak_ptr<Picker> weakPicker = picker;
    ui::Application::shared().mainQueue().postAfter(kWarningDelayMs, [weak, weakPicker, path] {
        auto self = lockScreen(weak);
        auto shown = weakPicker.lock();
        if (!self || !shown) return;
        auto alert = std::make_shared<ui::AlertController>(
            vp::Utility::localizedString("kWarning"),
            vp::Utility::localizedString("kFileAlreadyExists"), ui::AlertController::Style::Alert);
        alert->addAction(ui::AlertAction::make(vp::Utility::localizedString("kCancel"),
                                               ui::AlertAction::Style::Cancel,
                                               [weak, weakPicker](ui::AlertAction&) {
                                                   // Screen and picker are checked separately, so the
                                                   // done item is enabled again even if the screen has
                                                   // gone.
                                                   auto screen = lockScreen(weak);
                                                   if (screen) screen->chooseRow({0, 0});
                                                   if (auto p = weakPicker.lock())
                                                       p->doneItem().setEnabled(true);
                                               }));
        alert->addAction(ui::AlertAction::make(vp::Utility::localizedString("kOK"),
                                               ui::AlertAction::Style::Default,
                                               [weak, weakPicker, path](ui::AlertAction&) {
                                                   auto screen = lockScreen(weak);
                                                   auto p = weakPicker.lock();
                                                   if (!screen || !p) return;
                                                   // The old file stays until the new one is
                                                   // complete.
                                                   screen->replacesExisting_ = true;
                                                   screen->save(*p, path);
                                               }));
        shown->present(alert, true);
    });
}

// Takes the picker down and hands the rest to the loading indicator as its work: write the file,
// post finishSave to the main queue, then block until the signal comes back. That work must not
// run on the main thread, since the posted step could then never start and the wait would never
// end.
void QDScanSaveAsViewController::save(Picker& picker, const std::string& path) {
    picker.dismiss(false);
    saveAsPdfFilePath_ = path;
    if (path.empty()) return;
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The control is locked only for the save itself, so the wait afterwards does not keep it
    // alive.
    std::weak_ptr<QDPDFViewCtrl> control = pdfViewCtrl_;
    paperon::platform::MainQueue& queue = ui::Application::shared().mainQueue();
    vp::HUD::showLoading(view(), vp::Utility::localizedString("kSaving"),
                         [weak, control, path, &queue] {
                             std::optional<Error> error;
                             if (auto ctrl = control.lock())
                                 error = saveThroughControl(*ctrl, path);
                             // The indicator stays until the screen has gone and the callback has
                             // returned.
                             auto gone = std::make_shared<std::promise<void>>();
                             std::future<void> waited = gone->get_future();
                             queue.post([weak, error, path, gone] {
                                 // A promise cannot be copied but the std::function made from this
                                 // closure can, so the promise is shared through a pointer. It may
                                 // be set only once, and just one of the two branches below passes
                                 // the signal on. With the screen gone it is given directly, or
                                 // the wait would never end.
                                 auto signal = [gone] { gone->set_value(); };
                                 if (auto self = lockScreen(weak))
                                     self->finishSave(error, path, signal);
                                 else
                                     signal();
                             });
                             waited.wait();
                         });
}

// Closes the screen and reports the result once it has closed, or at once when the dismissal is
// refused. The signal is tied to the life of the finish closure rather than called by hand.
void QDScanSaveAsViewController::finishSave(std::optional<Error> error, const std::string& path,
                                            std::function<void()> signal) {
    // Whatever the callback does, the waiting indicator is released.
    struct Release {
        std::function<void()> signal;
        ~Release() {
            if (signal) signal();
        }
    };
    // Copies of finish share this one Release, so the signal fires once, when the last copy is
    // destroyed and the callback has returned. A Release held by value would signal once per copy,
    // and the second set_value would throw.
    auto release = std::make_shared<Release>();
    release->signal = std::move(signal);
    // Copied out of the screen, so finish does not need the screen's members after the dismissal.
    auto callBack = saveAsCallBack_;
    auto finish = [callBack, error, path, release] {
        if (callBack) callBack(error, path);
    };
    // Refused when something still moves: the user still hears how it went.
    if (!dismiss(true, finish)) finish();
}

}  // namespace Kelvane::Mobile::UI
