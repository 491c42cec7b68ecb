/*
 * Fills a session with the pages of a list entry, choosing the way to load by the entry's dynamic
 * type. Each way appends pages one by one, reports progress and looks for cancellation in between.
 * addEntryToSession() notes the page count first, so that a failed or canceled load can take its
 * own pages out again and leave earlier ones in place.
 */
#include "app/DocumentSessionLoader.h"

#include "app/CompressionSdk.h"
#include "app/DocumentSession.h"
#include "app/ListEntry.h"
#include "common/Exception.h"

namespace Kelvane::Mobile::App {
namespace {

void removePagesFrom(DocumentSession& session, int first) {
    // Goes from the back so that the indexes still to be removed stay valid: with 5 pages and
    // first = 3 it removes 4, then 3.
    for (int index = session.pageCount() - 1; index >= first; --index) session.removePage(index);
}

// Puts the session's automatic compression back when the series is in (or
// the load failed), which queues a pass when it was on.
class AutoCompressionPaused {
  public:
    explicit AutoCompressionPaused(DocumentSession& session)
        : session_(session), was_(session.autoCompressOnAdd()) {
        // The old state was saved in the initializer list before this. While it is off, addImage()
        // unloads each page right away, so a long series does not pile up pictures in memory.
        session_.enableAutoCompressOnAdd(false);
    }
    ~AutoCompressionPaused() { session_.enableAutoCompressOnAdd(was_); }

  private:
    DocumentSession& session_;
    bool was_;
};

}  // namespace

void DocumentSessionLoader::addEntryToSession(std::shared_ptr<const ListEntry> entry,
                                              std::shared_ptr<DocumentSession> session,
                                              std::function<void(int, int)> progress) const {
    if (!session) throw InvalidArgumentException("session is nullptr");
    int before = session->pageCount();
    try {
        // A null entry or one of another type matches no branch: nothing is added and nothing is
        // thrown.
        if (auto pdf = std::dynamic_pointer_cast<const PDFEntry>(entry)) {
            addPDFEntryToSession(session, pdf, progress);
        } else if (auto image = std::dynamic_pointer_cast<const ImageEntry>(entry)) {
            addImageEntryToSession(session, image, progress);
        } else if (auto series = std::dynamic_pointer_cast<const ImageSeriesEntry>(entry)) {
            AutoCompressionPaused paused(*session);
            addImageSeriesEntryToSession(session, series, progress);
        }
    } catch (...) {
        removePagesFrom(*session, before);
        throw;
    }
    // Checked after the last page too, so a late cancel still undoes the whole load.
    if (canceled()) removePagesFrom(*session, before);
    // Filling an empty session is not an edit. Where pages were there before, the flag set by
    // adding stays.
    if (before == 0) session->setChanged(false);
}

void DocumentSessionLoader::addPDFEntryToSession(
    std::shared_ptr<DocumentSession> const& session, std::shared_ptr<const PDFEntry> const& entry,
    std::function<void(int, int)> const& progress) const {
    std::shared_ptr<Document> document =
        PDFEntry::accept(CompressionSdk::current()->loadDocument(entry->path()));
    // The stored count is 0 for a file the cache does not know yet.
    int total = static_cast<int>(document->pageCount());
    // The document shrinks as the session grows, so the next page is at index 0 each time and the
    // total had to be read beforehand. Three pages report (1,3), (2,3), (3,3).
    for (int k = 1; !document->empty(); ++k) {
        session->addPage(document->page(0));
        // Without the throw, a page that cannot be removed would be added again and again, as the
        // document would never become empty.
        if (!document->remove(0))
            throw CompressionException("failed to take page " + std::to_string(k) +
                                       " out of the loaded document");
        if (isProgressCanceled(progress, k, total)) return;
    }
}

void DocumentSessionLoader::addImageEntryToSession(
    std::shared_ptr<DocumentSession> const& session, std::shared_ptr<const ImageEntry> const& entry,
    std::function<void(int, int)> const& progress) const {
    session->addImage(entry->image(), entry->path(), std::make_shared<CompressionParameter>());
    // The result is not needed here, since there is no further page to stop; the caller checks for
    // cancellation itself.
    isProgressCanceled(progress, 1, 1);
}

void DocumentSessionLoader::addImageSeriesEntryToSession(
    std::shared_ptr<DocumentSession> const& session,
    std::shared_ptr<const ImageSeriesEntry> const& entry,
    std::function<void(int, int)> const& progress) const {
    std::vector<std::string> files = entry->filenames();
    int total = static_cast<int>(files.size());
    int k = 1;
    for (std::string const& file : files) {
        // The source path is passed as the page's file name, so the page does not reserve a
        // temporary file.
        session->addImage(Image::fromFile(file), file, std::make_shared<CompressionParameter>());
        if (isProgressCanceled(progress, k++, total)) return;
    }
}

DocumentSessionType DocumentSessionLoader::getSessionType(
    std::shared_ptr<const ListEntry> const& entry) const {
    return entry ? EditDocument : NewDocument;
}

bool DocumentSessionLoader::isProgressCanceled(std::function<void(int, int)> const& progress,
                                               int done, int total) const {
    // Cancellation is tested first, so a canceled load sends no further progress. An empty
    // callback is allowed.
    if (canceled()) return true;
    if (progress) progress(done, total);
    return false;
}

}  // namespace Kelvane::Mobile::App
