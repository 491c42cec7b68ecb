// The screens' face of a document session: new and edit sessions, page
// operations, saving as PDF or images and loading a stored document on the
// task queue, each change and the progress reported to one delegate.
//
// Messages that follow a page operation (added, removed, moved) and the start
// of a save or load come on the main thread before the call returns; those
// that follow work on the worker (save progress and end, load progress and
// end, page replaced, failures) are queued to the main thread. Saving
// messages go to the delegate set when each is sent; loading messages to the
// delegate set when the load began, which the load holds until it ends.
//
// Ownership: held by std::shared_ptr (make it with createNewDocument or
// createSessionForEdit). A queued save or load holds the bridge; its last
// reference is let go on the main thread, never on the worker.
// Threads: every method on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/DocumentSession.h"
#include "app/KVCompressionParameter.h"
#include "platform/PlatformImage.h"

namespace Kelvane::Mobile::App {

class AppCore;
class DocumentSessionLoader;
class KVDocument;
class KVDocumentSession;

// Held weakly. Every message is optional: a set slot means the delegate
// responds to it.
class KVDocumentSessionDelegate {
  public:
    virtual ~KVDocumentSessionDelegate() = default;
    using Document = std::shared_ptr<KVDocument>;

    std::function<void(KVDocumentSession&, std::string const& name)> startedSavingDocumentToFile;
    std::function<void(KVDocumentSession&, int done, int total)> didFinishSavingPage;
    std::function<void(KVDocumentSession&, Document)> didFinishSavingDocument;
    // The save of `name` failed; nothing was saved (error: what went wrong).
    std::function<void(KVDocumentSession&, std::string const& name, std::string const& error)>
        didFailSavingDocument;
    std::function<void(KVDocumentSession&, int index)> didAddPage;
    std::function<void(KVDocumentSession&, int index)> didRemovePage;
    std::function<void(KVDocumentSession&, int from, int to)> didMovePage;
    std::function<void(KVDocumentSession&, int index)> didReplacePage;
    std::function<void(KVDocumentSession&, Document)> didStartLoadingDocument;
    std::function<void(KVDocumentSession&, int done, int total)> didLoadPage;
    std::function<void(KVDocumentSession&, Document)> didFinishLoadingDocument;
    std::function<void(KVDocumentSession&, Document)> didCancelLoadingDocument;
    // The load failed; the session holds none of the document's pages.
    std::function<void(KVDocumentSession&, Document, std::string const& error)>
        didFailLoadingDocument;
};

class KVDocumentSession : public std::enable_shared_from_this<KVDocumentSession> {
  public:
    // A new document on the process's core (or the given one). Pages are
    // compressed in the background only when the device has more than 600 MB.
    static std::shared_ptr<KVDocumentSession> createNewDocument();
    static std::shared_ptr<KVDocumentSession> createNewDocument(AppCore* core);
    // An edit session; pages are always compressed in the background.
    static std::shared_ptr<KVDocumentSession> createSessionForEdit();
    static std::shared_ptr<KVDocumentSession> createSessionForEdit(AppCore* core);

    std::shared_ptr<DocumentSession> session() const { return session_; }
    std::weak_ptr<KVDocumentSessionDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<KVDocumentSessionDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    // With the default settings of KVCompressionParameter.
    void addPage(paperon::platform::PlatformImage const& image);
    // The settings' PDF/A version when it names a level (1..8), else none;
    // qualities, layers, lossless JBIG2 and the extra mask as given; the coders
    // keep their defaults.
    void addPage(paperon::platform::PlatformImage const& image,
                 KVCompressionParameter const& parameter);
    // The delegate hears of these also when the index changed nothing.
    void removePage(int index);
    void movePage(int from, int to);
    // An index outside the pages changes nothing and sends nothing.
    void replacePage(int index, paperon::platform::PlatformImage const& image);

    int pageCount() const;
    // Empty for an index outside the pages.
    paperon::platform::PlatformImage thumbnailForPage(int index) const;
    // The page file read anew, with the page's resolution as its record;
    // empty for an index outside the pages or an unreadable file.
    paperon::platform::PlatformImage imageForPage(int index) const;

    // A new session: it has pages. An edit session: a page changed since the load.
    bool hasChanges() const;
    bool isNewDocument() const;
    // The edited (or last saved) document's name; none for a new session
    // before its first save.
    std::optional<std::string> documentName() const;

    // claim: how the name is taken when another document holds it (SaveAs.h).
    void saveAsPDF(std::string const& name, NameClaim claim = NameClaim::Replace);
    void saveAsImages(std::string const& name, NameClaim claim = NameClaim::Replace);
    // A null document loads nothing and ends with didFinishLoadingDocument.
    void loadDocument(std::shared_ptr<KVDocument> document);
    // Nothing when no load runs.
    void cancelLoading();

  private:
    KVDocumentSession(AppCore* core, DocumentSessionType type);
    void _save(std::string const& name, SaveAs type, NameClaim claim);
    void releaseOnMain(std::shared_ptr<KVDocumentSession> self) const;

    AppCore* core_;
    std::shared_ptr<DocumentSession> session_;
    std::weak_ptr<KVDocumentSessionDelegate> delegate_;
    mutable std::mutex loaderMutex_;  // the worker sets the loader, main cancels it
    std::weak_ptr<DocumentSessionLoader> wSessionFactory_;
};

}  // namespace Kelvane::Mobile::App
