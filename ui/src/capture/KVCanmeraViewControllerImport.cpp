// The camera screen's exchanges with other screens and the host: the photo
// import through the picker, the strip's tap and delete, the page-format
// screen, Done, Cancel and the session's saving messages.
#include <filesystem>

#include "app/KVDocument.h"
#include "app/KVDocumentManager.h"
#include "app/ListEntry.h"
#include "platform/PhotoLibrary.h"
#include "platform/ui/Application.h"
#include "platform/vp/HUD.h"
#include "shared/ReplaceFile.h"
#include "ui/KVDefaultFilenameProvider.h"
#include "ui/capture/KVCanmeraViewControllerNew.h"
#include "ui/manager/PaperonManager.h"

namespace Kelvane::Mobile::UI {

namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;
namespace fs = std::filesystem;
using paperon::platform::PhotoAuthorizationStatus;
using paperon::platform::PhotoLibrary;
using paperon::platform::PlatformImage;

namespace {

// NotDetermined is not a refusal: it leads on to the system's question.
bool refused(PhotoAuthorizationStatus status) {
    return status == PhotoAuthorizationStatus::Restricted ||
           status == PhotoAuthorizationStatus::Denied;
}

// The picker and the format screen hold their delegates weakly; these reach
// the screen only while it lives.
class PickerDelegate : public IQXUIPickViewControllerDelegate {
  public:
    // REQUIRES: screen is a KVCanmeraViewControllerNew, as the callback casts it without a check;
    // openPicker() passes the screen's own weak pointer.
    explicit PickerDelegate(std::weak_ptr<ui::ViewController> screen)
        : screen_(std::move(screen)) {}
    void QXUIPickViewControllerImage(QXUIPickViewController& picker,
                                     std::optional<PlatformImage> const& image, int counts,
                                     int currentIndex) override {
        if (auto s = screen_.lock())
            static_cast<KVCanmeraViewControllerNew&>(*s).QXUIPickViewControllerImage(
                picker, image, counts, currentIndex);
    }

  private:
    std::weak_ptr<ui::ViewController> screen_;
};

class FormatDelegate : public KVPageFormatViewControllerDelegate {
  public:
    explicit FormatDelegate(std::weak_ptr<ui::ViewController> screen)
        : screen_(std::move(screen)) {}
    void pageFomatViewController(KVPageFormatViewControllerNew& screen,
                                 KVPageFormatRef format) override {
        if (auto s = screen_.lock())
            static_cast<KVCanmeraViewControllerNew&>(*s).pageFomatViewController(screen,
                                                                                 std::move(format));
    }

  private:
    std::weak_ptr<ui::ViewController> screen_;
};

}  // namespace

// ---- Photo import ----

void KVCanmeraViewControllerNew::openAlbumLibraryTap() {
    imageNilCounts_ = 0;
    auto library = PhotoLibrary::shared();
    // Without a library there is nothing to ask, so the picker opens as if access were granted.
    const PhotoAuthorizationStatus status =
        library ? library->authorizationStatus() : PhotoAuthorizationStatus::Authorized;
    if (refused(status)) {
        auto* top = vp::currentSceneTopMostViewController();
        auto goToSettings = [](int index) {
            ui::Application& app = ui::Application::shared();
            // Index 1 is the second button, "kGoSetting"; "kCancel" is 0 and does nothing.
            if (index == 1 && app.canOpenSettings()) app.openSettings();
        };
        if (top)
            vp::Alerts::alertWithTitle("kWarning", "kALBUM", {"kCancel", "kGoSetting"},
                                       goToSettings, *top);
        return;
    }
    if (status == PhotoAuthorizationStatus::NotDetermined) {
        // The answer comes on any thread; the picker opens on the main queue.
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        // Fetched before the request, so the thread that brings the answer only has to post to it.
        paperon::platform::MainQueue& main = ui::Application::shared().mainQueue();
        library->requestAuthorization([weak, &main](PhotoAuthorizationStatus answer) {
            // A refusal given just now ends without a message; a later tap that finds the status
            // refused shows the alert.
            if (refused(answer)) return;
            main.post([weak] {
                if (auto self = weak.lock())
                    static_cast<KVCanmeraViewControllerNew&>(*self).openPicker();
            });
        });
        return;
    }
    openPicker();
}

void KVCanmeraViewControllerNew::openPicker() {
    // What an earlier pick left is emptied first, or it would be mixed into the new one.
    photos_.clear();
    batch_.reset();
    auto picker = std::make_shared<QXUIPickViewController>();
    // The replace callback takes one picture, so the picker lets the user choose just one.
    if (replaceCallBack_) picker->setAllowSingleSelect(true);
    if (!pickerDelegate_) pickerDelegate_ = std::make_shared<PickerDelegate>(weak_from_this());
    picker->setDelegate(pickerDelegate_);
    auto navigation = std::make_shared<vp::QDNavigationController>(picker);
    navigation->setModalPresentationStyle(ui::PresentationStyle::FullScreen);
    // Holds the shutter while the picker is up. A cancelled pick, a batch in which all photos
    // failed and finishImport() each release it.
    cameraTriggered_ = true;
    present(navigation, true);
}

// Takes one answer of the picker at a time. With three photos picked, the first two are noted and
// the call returns; the one that completes the batch starts the import or, if all of them failed,
// shows an alert and frees the shutter. A refused answer changes nothing here.
void KVCanmeraViewControllerNew::QXUIPickViewControllerImage(
    QXUIPickViewController&, std::optional<PlatformImage> const& image, int counts,
    int currentIndex) {
    switch (batch_.add(image, counts, currentIndex)) {
        case KVPickedPhotoBatch::Answer::Cancelled:
            cameraTriggered_ = false;
            return;
        case KVPickedPhotoBatch::Answer::Refused:
            return;
        case KVPickedPhotoBatch::Answer::Waiting:
        case KVPickedPhotoBatch::Answer::Complete:
            break;
    }
    if (image)
        photos_.push_back(*image);
    else
        ++imageNilCounts_;
    if (!batch_.isComplete()) return;
    if (batch_.allFailed()) {
        // Posted and not shown at once, so that the topmost screen is looked up after this
        // callback has returned.
        ui::Application::shared().mainQueue().post([] {
            vp::Alerts::alertOK("kWarning", "kOK", {}, vp::currentSceneTopMostViewController());
        });
        cameraTriggered_ = false;
        return;
    }
    addImageToDocumentSession();
}

void KVCanmeraViewControllerNew::addImageToDocumentSession() {
    // A running import keeps its list and position; a second start would reset importNext_ in the
    // middle of it.
    if (importing_) return;
    // The import works from the batch's photos, not from photos_.
    importPhotos_ = batch_.photos();
    importNext_ = 0;
    importing_ = true;
    importNextPhoto();
}

// One step of a loop that runs through the processor: it starts one photo, and the result handler
// calls it again once that photo is a page. With two photos importNext_ goes 0, 1, 2, and the call
// that finds 2 ends the import. So the photos are worked on one after another, in list order.
void KVCanmeraViewControllerNew::importNextPhoto() {
    if (importNext_ >= importPhotos_.size()) {
        finishImport();
        return;
    }
    // The screen stays idle under the indicator until the last picture.
    cameraTriggered_ = true;
    vp::HUD::showLoading(view(), std::nullopt);
    imageProcess_ = makeProcessor(importPhotos_[importNext_++]);
    // Imports take the chosen format whatever the auto-detect button says, unlike camera stills.
    if (pageFormat_)
        imageProcess_->setPageFormatWidth(pageFormat_->width(), pageFormat_->height(),
                                          pageFormat_->receipt());
    imageProcess_->setPageFormatThreshold(kPageFormatThreshold);
    // Set before computing starts: the result handler reads it to keep the processing screen
    // closed between photos.
    isWaiting_ = true;
    imageProcess_->computeResult();
}

// Also called with photos possibly left over, when replace mode stops after its first picture.
// Clearing importing_ lets camera stills and capture failures be handled again.
void KVCanmeraViewControllerNew::finishImport() {
    importing_ = false;
    importPhotos_.clear();
    importNext_ = 0;
    isWaiting_ = false;
    cameraTriggered_ = false;
    vp::HUD::hideLoading(view());
}

// ---- The strip ----

void KVCanmeraViewControllerNew::didSelectItemOfCollectionView(ui::IndexPath indexPath) {
    // With three pages, rows 0 to 2 pass. openProcessingScreen() relies on this check, as it makes
    // none.
    if (!documentSession_ || indexPath.row < 0 || indexPath.row >= documentSession_->pageCount())
        return;
    openProcessingScreen(indexPath.row);
}

void KVCanmeraViewControllerNew::deleteItemOfCollectionView(int position) {
    if (documentSession_) documentSession_->removePage(position);
    configureAndSetLayoutOfImageCount();
}

// ---- Page format ----

void KVCanmeraViewControllerNew::formatSizeBtnTap() {
    auto screen = std::make_shared<KVPageFormatViewControllerNew>();
    if (!formatDelegate_) formatDelegate_ = std::make_shared<FormatDelegate>(weak_from_this());
    screen->setDelegate(formatDelegate_);
    auto navigation = std::make_shared<vp::QDNavigationController>(screen);
    navigation->setModalPresentationStyle(isPhone() ? ui::PresentationStyle::FullScreen
                                                    : ui::PresentationStyle::FormSheet);
    navigation->setModalTransitionStyle(ui::TransitionStyle::CoverVertical);
    // The shutter stays off until the format screen's dismissal has ended, in
    // pageFomatViewController().
    cameraTriggered_ = true;
    present(navigation, true);
}

void KVCanmeraViewControllerNew::pageFomatViewController(KVPageFormatViewControllerNew&,
                                                         KVPageFormatRef format) {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    dismiss(true, [weak, format] {
        auto self = weak.lock();
        if (!self) return;
        auto& screen = static_cast<KVCanmeraViewControllerNew&>(*self);
        // Null leaves both the current and the stored format alone, but the shutter is freed
        // either way.
        if (format) {
            screen.pageFormat_ = format;
            KVPageFormatHelper::storeFormat(*format);
        }
        screen.cameraTriggered_ = false;
    });
}

// ---- Done and Cancel ----

void KVCanmeraViewControllerNew::capturedImagecountBtnTap() {
    QDCameraThumbnailView& strip = cameraThumbnailView();
    if (strip.selectPath()) strip.resetSelect();
    // A host with a done callback gets the PDF: the save reports back through the callbacks set in
    // wireSessionSaving(), and the screen stays open until then. Otherwise the screen closes if it
    // was opened from the editor, or hands the session on to the edit screen.
    if (PaperonManager::doneCallBack()) {
        // A name made from the second: a second Done within it takes a number.
        if (documentSession_)
            documentSession_->saveAsPDF(
                "Scan-Done " + KVDefaultFilenameProvider::timeBasedFilename(),
                App::NameClaim::Numbered);
        return;
    }
    if (isOpenFromEditor_) {
        dismiss(true);
        return;
    }
    // The document edit screen takes the session and becomes its delegate.
    if (!services_.documentEditScreen) return;
    auto edit = services_.documentEditScreen(documentSession_, services_);
    if (!edit) return;
    if (auto* navigation = navigationController()) {
        navigation->push(edit, true);
    } else {
        auto stack = std::make_shared<vp::QDNavigationController>(edit);
        stack->setModalPresentationStyle(ui::PresentationStyle::FullScreen);
        present(stack, true);
    }
}

// Without pages there is nothing to lose, so the screen closes at once. If there is no screen to
// show the question on, this one stays open with its pages.
void KVCanmeraViewControllerNew::closeCanmeraView() {
    if (!documentSession_ || documentSession_->pageCount() <= 0) {
        dismiss(true);
        return;
    }
    auto* top = vp::currentSceneTopMostViewController();
    if (!top) return;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    vp::Alerts::alertWithTitle(
        "kScanUnSaveTitle", "kScanUnSaveMsg", {"kCancel", "kDiscard"},
        [weak](int index) {
            auto self = weak.lock();
            if (self && index == 1) self->dismiss(true);
        },
        *top);
}

// ---- Saving ----

void KVCanmeraViewControllerNew::wireSessionSaving() {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The callbacks each get their own copy of this helper, which locks the screen for the length
    // of one call; once the screen is gone they do nothing.
    auto with = [weak](auto&& call) {
        if (auto self = weak.lock()) call(static_cast<KVCanmeraViewControllerNew&>(*self));
    };
    auto& d = *sessionDelegate();
    d.startedSavingDocumentToFile = [with](App::KVDocumentSession&, std::string const&) {
        with([](KVCanmeraViewControllerNew& s) { s.documentSessionStartedSaving(); });
    };
    d.didFinishSavingDocument = [with](App::KVDocumentSession&,
                                       std::shared_ptr<App::KVDocument> document) {
        with([&](KVCanmeraViewControllerNew& s) {
            s.documentSessionDidFinishSavingDocument(document);
        });
    };
    d.didFailSavingDocument = [with](App::KVDocumentSession&, std::string const& name,
                                     std::string const& error) {
        with([&](KVCanmeraViewControllerNew& s) { s.documentSessionDidFailSaving(name, error); });
    };
}

void KVCanmeraViewControllerNew::documentSessionStartedSaving() {
    vp::HUD::showLoading(view(), std::nullopt);
}

void KVCanmeraViewControllerNew::documentSessionDidFinishSavingDocument(
    std::shared_ptr<App::KVDocument> document) {
    vp::HUD::hideLoading(view());
    PaperonManager& manager = PaperonManager::shareManager();
    if (auto list = manager.documentManager(); list && document) list->addDocument(document);
    const auto entry = document ? document->getEntry() : nullptr;
    const std::string source = entry ? entry->path() : std::string();
    if (auto done = PaperonManager::doneCallBack()) {
        // Without a host folder or a session name the target stays the source and nothing is
        // copied. With folder /out and name Scan the file goes to /out/Scan.pdf.
        std::string target = source;
        const auto name = documentSession_ ? documentSession_->documentName() : std::nullopt;
        if (manager.documentPath() && name)
            target = (fs::path(*manager.documentPath()) / (*name + ".pdf")).string();
        std::optional<PaperonManager::Error> error;
        if (target != source) {
            // Written whole beside the target, and never over a file there.
            const ReplaceFailure failed = copyFileWithoutReplacing(source, target);
            if (failed.stage != ReplaceFailure::None)
                error = PaperonManager::Error::fromErrno(failed.number, failed.what);
        }
        // After a failed copy the host gets the error together with the target path; an empty
        // error means success.
        done(error, target);
    }
    // Runs with or without a done callback, and gets the path of the saved file, not of the copy.
    // The screen closes only when the answer is false.
    if (!manager.savePDFFlieWithRealFilePath(source)) dismiss(true);
}

void KVCanmeraViewControllerNew::documentSessionDidFailSaving(const std::string& name,
                                                              const std::string& error) {
    // Nothing was saved: the pages stay for another try, and the host hears
    // why.
    vp::HUD::hideLoading(view());
    if (auto done = PaperonManager::doneCallBack()) {
        PaperonManager::Error failure;
        failure.domain = "NSCocoaErrorDomain";
        failure.code = 512;  // a file write failed
        failure.description = "saving " + name + ": " + error;
        // No path goes with this error, unlike after a failed copy. Without a done callback only
        // the indicator goes away and the screen stays as it is.
        done(failure, std::nullopt);
    }
}

}  // namespace Kelvane::Mobile::UI
