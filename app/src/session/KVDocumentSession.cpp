/*
 * Connects the user interface to a DocumentSession. Page edits run at once on the caller's thread,
 * while saving and loading run as tasks on the core's queue and send their progress and results to
 * the delegate through the main thread. The delegate is held weakly and may be absent. A task
 * holds the bridge strongly while it works, and hands that reference to the main thread at the
 * end. Messages hold the bridge weakly and are dropped once it is gone.
 */
#include "app/KVDocumentSession.h"

#include "app/AppCore.h"
#include "app/DocumentSessionLoader.h"
#include "app/KVDocument.h"
#include "app/ListEntry.h"
#include "common/Exception.h"
#include "common/LogService.h"
#include "common/NativeImage.h"

namespace Kelvane::Mobile::App {
namespace {

using paperon::platform::PlatformImage;

std::shared_ptr<Image> imageOf(PlatformImage const& picture) { return iOSImage(picture).image(); }

std::string describe(std::exception_ptr failure) {
    // Rethrowing is the way to get at the type behind an exception_ptr; anything not derived from
    // std::exception gets a fixed text.
    try {
        std::rethrow_exception(failure);
    } catch (std::exception const& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

}  // namespace

KVDocumentSession::KVDocumentSession(AppCore* core, DocumentSessionType type)
    : core_(core), session_(DocumentSession::create(core, type)) {}

std::shared_ptr<KVDocumentSession> KVDocumentSession::createNewDocument() {
    return createNewDocument(iOSAppCore::Instance());
}

std::shared_ptr<KVDocumentSession> KVDocumentSession::createNewDocument(AppCore* core) {
    // A null core already throws in here, from DocumentSession::create(), before core is used
    // below.
    std::shared_ptr<KVDocumentSession> bridge(new KVDocumentSession(core, NewDocument));
    // Pages are compressed as they are added only above 600; at exactly 600 it stays off.
    bridge->session_->enableAutoCompressOnAdd(core->device()->deviceMemory() > 600);
    return bridge;
}

std::shared_ptr<KVDocumentSession> KVDocumentSession::createSessionForEdit() {
    return createSessionForEdit(iOSAppCore::Instance());
}

std::shared_ptr<KVDocumentSession> KVDocumentSession::createSessionForEdit(AppCore* core) {
    std::shared_ptr<KVDocumentSession> bridge(new KVDocumentSession(core, EditDocument));
    // Editing has compression on whatever the device's memory, unlike a new document.
    bridge->session_->enableAutoCompressOnAdd(true);
    return bridge;
}

void KVDocumentSession::addPage(PlatformImage const& image) {
    addPage(image, KVCompressionParameter());
}

void KVDocumentSession::addPage(PlatformImage const& image,
                                KVCompressionParameter const& settings) {
    // The settings are copied into an object of their own, which the session shares with the page,
    // so later changes to the caller's settings do not reach this page.
    auto parameter = std::make_shared<CompressionParameter>();
    parameter->setPdfAConformance(static_cast<PDFAVersion>(settings.version()));
    parameter->setForegroundQuality(settings.foregroundQuality());
    parameter->setBackgroundQuality(settings.backgroundQuality());
    parameter->setSegmentationForegroundQuality(settings.segmentationForegroundQuality());
    parameter->setSegmentationBackgroundQuality(settings.segmentationBackgroundQuality());
    parameter->setLayered(settings.layered());
    parameter->setLosslessJBIG2(settings.losslessJBIG2());
    parameter->setExtraMaskOutput(settings.extraMaskOutput());
    parameter->setExtraMaskPath(settings.extraMaskPath());
    // The empty file name makes the page reserve a temporary file of its own.
    session_->addImage(imageOf(image), "", parameter);
    if (auto delegate = delegate_.lock(); delegate && delegate->didAddPage)
        delegate->didAddPage(*this, session_->pageCount() - 1);
}

void KVDocumentSession::removePage(int index) {
    session_->removePage(index);
    if (auto delegate = delegate_.lock(); delegate && delegate->didRemovePage)
        delegate->didRemovePage(*this, index);
}

void KVDocumentSession::movePage(int from, int to) {
    session_->movePage(from, to);
    if (auto delegate = delegate_.lock(); delegate && delegate->didMovePage)
        delegate->didMovePage(*this, from, to);
}

void KVDocumentSession::replacePage(int index, PlatformImage const& image) {
    // The session would ignore a bad index silently; testing it here as well keeps the delegate
    // from hearing of a replacement that did not happen.
    if (index < 0 || index >= session_->pageCount()) return;
    session_->replaceImage(index, imageOf(image));
    auto delegate = delegate_.lock();
    if (!delegate || !delegate->didReplacePage) return;
    // Unlike the other page edits, this one is reported by a message. The bridge may be gone or
    // have another delegate when it arrives, so both are looked up again there.
    std::weak_ptr<KVDocumentSession> weak = weak_from_this();
    core_->callInMainThread([weak, index] {
        auto self = weak.lock();
        if (!self) return;
        if (auto current = self->delegate_.lock(); current && current->didReplacePage)
            current->didReplacePage(*self, index);
    });
}

int KVDocumentSession::pageCount() const { return session_->pageCount(); }

PlatformImage KVDocumentSession::thumbnailForPage(int index) const {
    auto page = session_->page(index);
    if (!page) return {};
    // An empty picture is returned if the page does not exist or its thumbnail is not an iOSImage.
    auto platform = std::dynamic_pointer_cast<iOSImage>(page->thumbnail());
    return platform ? platform->native() : PlatformImage();
}

PlatformImage KVDocumentSession::imageForPage(int index) const {
    auto page = session_->page(index);
    if (!page) return {};
    // Reads the page's file, not a picture in memory, so it does not depend on the page being
    // loaded. A file that yields no picture gives an empty result.
    PlatformImage picture = PlatformImage::readFile(page->getImageFileName());
    if (picture.empty()) return picture;
    auto [horizontal, vertical] = page->resolution();
    // The resolution comes from the page and replaces whatever the file gave.
    picture.setDpi(horizontal, vertical);
    return picture;
}

bool KVDocumentSession::hasChanges() const {
    // A new document has something to save as soon as it holds a page. An edited one relies on the
    // changed flag, which the loader clears after filling an empty session.
    if (session_->type() == NewDocument) return session_->pageCount() > 0;
    return session_->changed();
}

bool KVDocumentSession::isNewDocument() const { return session_->type() == NewDocument; }

std::optional<std::string> KVDocumentSession::documentName() const {
    auto entry = session_->editedDocument();
    if (!entry) return std::nullopt;
    return entry->documentName();
}

void KVDocumentSession::saveAsPDF(std::string const& name, NameClaim claim) {
    _save(name, SaveAsPDF, claim);
}

void KVDocumentSession::saveAsImages(std::string const& name, NameClaim claim) {
    _save(name, SaveAsImages, claim);
}

// The task's reference goes in a message to the main thread, so the bridge
// (and with it the session) is never destroyed on the worker.
void KVDocumentSession::releaseOnMain(std::shared_ptr<KVDocumentSession> self) const {
    // The empty body is intended: the message exists to own the reference until the main thread is
    // done with it. core_ is read before the message is sent, and the bridge must not be touched
    // after that.
    core_->callInMainThread([last = std::move(self)] {});
}

void KVDocumentSession::_save(std::string const& name, SaveAs type, NameClaim claim) {
    // Called directly and before the task is queued, so the delegate hears of the start before any
    // progress or result.
    if (auto delegate = delegate_.lock(); delegate && delegate->startedSavingDocumentToFile)
        delegate->startedSavingDocumentToFile(*this, name);
    core_->taskQueue()->enqueue(
        [holder = shared_from_this(), name, type, claim]() mutable {
            // Taken out of the closure, which is why the lambda is mutable. A reference left in
            // there would be dropped wherever the queue destroys the task, possibly as the last
            // one.
            std::shared_ptr<KVDocumentSession> self = std::move(holder);
            AppCore* core = self->core_;
            std::weak_ptr<KVDocumentSession> weak = self;
            // Sent to whichever delegate is set when the message arrives.
            auto send = [core, weak](auto deliver) {
                core->callInMainThread([weak, deliver] {
                    auto bridge = weak.lock();
                    if (!bridge) return;
                    if (auto delegate = bridge->delegate_.lock()) deliver(*bridge, *delegate);
                });
            };
            std::function<void(int, int)> progress;
            // Without a listener at this point, save() gets an empty callback and no message is
            // sent per page.
            if (auto delegate = self->delegate_.lock(); delegate && delegate->didFinishSavingPage) {
                progress = [send](int done, int total) {
                    send([done, total](KVDocumentSession& bridge, KVDocumentSessionDelegate& d) {
                        // Tested again because the delegate may have been exchanged since the
                        // callback was made.
                        if (d.didFinishSavingPage) d.didFinishSavingPage(bridge, done, total);
                    });
                };
            }
            try {
                std::shared_ptr<ListEntry> entry =
                    self->session_->save(name, type, progress, claim);
                std::shared_ptr<KVDocument> document = std::make_shared<KVDocumentPrivate>(entry);
                send([document](KVDocumentSession& bridge, KVDocumentSessionDelegate& d) {
                    if (d.didFinishSavingDocument) d.didFinishSavingDocument(bridge, document);
                });
            } catch (...) {
                // Nothing may leave the task as an exception: the delegate has to be told, and the
                // release below has to run after a failure as well.
                std::string error = describe(std::current_exception());
                LogService::Error("failed to save \"" + name + "\": " + error);
                send([name, error](KVDocumentSession& bridge, KVDocumentSessionDelegate& d) {
                    if (d.didFailSavingDocument) d.didFailSavingDocument(bridge, name, error);
                });
            }
            // Has to be the last step, since the main thread may destroy the bridge as soon as
            // this message has run.
            self->releaseOnMain(std::move(self));
        },
        Priority0);
}

void KVDocumentSession::loadDocument(std::shared_ptr<KVDocument> document) {
    // A null document gives a null entry: the session's edited document is cleared, and the load
    // adds no page but still ends as finished.
    std::shared_ptr<ListEntry> entry = document ? document->getEntry() : nullptr;
    session_->setEditedDocument(entry);
    // The strong reference keeps this delegate alive until the load's messages are delivered, even
    // if another one is set meanwhile.
    std::shared_ptr<KVDocumentSessionDelegate> captured = delegate_.lock();
    if (captured && captured->didStartLoadingDocument)
        captured->didStartLoadingDocument(*this, document);
    core_->taskQueue()->enqueue(
        [holder = shared_from_this(), captured, document, entry]() mutable {
            std::shared_ptr<KVDocumentSession> self = std::move(holder);
            AppCore* core = self->core_;
            std::weak_ptr<KVDocumentSession> weak = self;
            // Sent to the delegate of the moment the load began.
            auto send = [core, weak, captured](auto deliver) {
                // Without a delegate at the start, nothing is sent for this load, even if one is
                // set later.
                if (!captured) return;
                core->callInMainThread([weak, captured, deliver] {
                    if (auto bridge = weak.lock()) deliver(*bridge, *captured);
                });
            };
            std::function<void(int, int)> progress;
            if (captured && captured->didLoadPage) {
                progress = [send](int done, int total) {
                    send([done, total](KVDocumentSession& bridge, KVDocumentSessionDelegate& d) {
                        d.didLoadPage(bridge, done, total);
                    });
                };
            }
            auto loader = std::make_shared<DocumentSessionLoader>(core);
            {
                // The worker stores the loader while cancelLoading() may be reading it on another
                // thread. The member is weak, so the loader ends with its task and a later cancel
                // finds nothing.
                std::lock_guard<std::mutex> lock(self->loaderMutex_);
                self->wSessionFactory_ = loader;
            }
            try {
                loader->addEntryToSession(entry, self->session_, progress);
                // Read once on the worker, so both tests in the message see the same answer and
                // just one of the two callbacks can be made.
                bool canceled = loader->canceled();
                send([document, canceled](KVDocumentSession& bridge, KVDocumentSessionDelegate& d) {
                    if (canceled && d.didCancelLoadingDocument)
                        d.didCancelLoadingDocument(bridge, document);
                    if (!canceled && d.didFinishLoadingDocument)
                        d.didFinishLoadingDocument(bridge, document);
                });
            } catch (...) {
                std::string error = describe(std::current_exception());
                LogService::Error("failed to load a document: " + error);
                send([document, error](KVDocumentSession& bridge, KVDocumentSessionDelegate& d) {
                    if (d.didFailLoadingDocument) d.didFailLoadingDocument(bridge, document, error);
                });
            }
            self->releaseOnMain(std::move(self));
        },
        Priority0);
}

void KVDocumentSession::cancelLoading() {
    std::shared_ptr<DocumentSessionLoader> loader;
    {
        std::lock_guard<std::mutex> lock(loaderMutex_);
        // The strong copy keeps the loader alive through cancel(), which is called after the mutex
        // is released. With no load alive the call has no effect.
        loader = wSessionFactory_.lock();
    }
    if (loader) loader->cancel();
}

}  // namespace Kelvane::Mobile::App
