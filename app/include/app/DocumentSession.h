// A document session: the ordered pages the user is capturing or editing,
// each backed by a file in the private temporary folder, compressed one at a
// time in the background and saved as a PDF or as image files.
//
// Background compression is a chain of priority-1 tasks on the core's task
// queue: each pass compresses the first uncompressed page, writes it to its
// backing file, drops its picture and queues the next pass. At most one pass
// of a session runs at a time. Queued passes hold the session only weakly, a
// running pass strongly, so a session is never touched after it is gone.
//
// Ownership: always held by std::shared_ptr (make it with create()).
// Threads: page operations on the main thread; passes, saving and loading on
// the worker. The page list is guarded by the session's mutex, which is taken
// before a page's own.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/SaveAs.h"
#include "app/SessionPage.h"

namespace Kelvane::Mobile::App {

class AppCore;
class ListEntry;

class DocumentSession : public std::enable_shared_from_this<DocumentSession> {
  public:
    static std::shared_ptr<DocumentSession> create(AppCore* core, DocumentSessionType type);
    // Deletes the backing files the pages own. No pass of this session can be
    // running then (a running pass holds the session).
    virtual ~DocumentSession();
    DocumentSession(const DocumentSession&) = delete;
    DocumentSession& operator=(const DocumentSession&) = delete;

    // Saves the session into the documents folder under name (see
    // SaveDocument.h), taken as claim says when another document holds it
    // (SaveAs.h), keeps the new entry as the edited document and returns it.
    // progress receives (pages done, pages in all) on the worker. Throws
    // InvalidArgumentException for a name DocumentName.h refuses, before any
    // file is touched, IOException for a name the claim cannot take, and the
    // framework's exceptions when writing fails.
    virtual std::shared_ptr<ListEntry> save(std::string name, SaveAs saveAs,
                                            std::function<void(int, int)> progress,
                                            NameClaim claim = NameClaim::Replace);

    // A page over image. With an empty fileName the page gets a new temporary
    // file of its own; otherwise it refers to that stored file without owning
    // it. A background pass is queued when allowed; otherwise (or while a pass
    // runs) the page is written out and its picture dropped at once.
    virtual void addImage(std::shared_ptr<Image> image, std::string const& fileName,
                          std::shared_ptr<CompressionParameter> parameter);
    virtual void addImage(std::shared_ptr<NativeImage> image, std::string const& fileName,
                          std::shared_ptr<CompressionParameter> parameter);
    // A page that is already compressed (a loaded PDF's); queues no pass.
    virtual void addPage(std::shared_ptr<Page> page);

    // Out-of-range or equal indices change nothing.
    void movePage(int from, int to);
    // An out-of-range index changes nothing.
    void removePage(int index);
    // An out-of-range index changes nothing; a null image throws
    // InvalidArgumentException.
    void replaceImage(int index, std::shared_ptr<Image> image);

    // A copy of the page list, taken under the mutex.
    std::vector<std::shared_ptr<SessionPage>> pages() const;
    std::shared_ptr<SessionPage> page(int index) const;
    int pageCount() const;

    std::shared_ptr<const ListEntry> editedDocument() const;
    void setEditedDocument(std::shared_ptr<const ListEntry> entry);

    bool autoCompressOnAdd() const { return autoCompressOnAdd_.load(); }
    // Switching it on queues a pass.
    void enableAutoCompressOnAdd(bool on);
    // Queues a pass when allowed; false when auto-compression is off or a
    // pass runs (the caller then unloads its page).
    bool startAsyncCompression();
    // The first uncompressed page in list order. REQUIRES: pages get a new
    // picture through replaceImage() above, not through SessionPage's own.
    std::shared_ptr<SessionPage> nextUncompressedPage() const;
    void autoCompressOrUnload(std::shared_ptr<SessionPage> const& page);
    // A fresh reserved file in the temporary folder: ".png" for a bitonal
    // picture, ".jpg" otherwise.
    std::string generateTemporaryFilename(Colorspace colorspace) const;

    bool changed() const { return changed_.load(); }
    void setChanged(bool changed) { changed_.store(changed); }
    bool compressing() const { return compressing_.load(); }
    DocumentSessionType type() const { return type_; }
    AppCore* core() const { return core_; }

  protected:
    DocumentSession(AppCore* core, DocumentSessionType type);

  private:
    void compressionPass();
    bool startAsyncCompressionLocked();

    std::vector<std::shared_ptr<SessionPage>> pages_;
    AppCore* core_;
    std::atomic<bool> autoCompressOnAdd_{true};
    std::atomic<bool> compressing_{false};
    std::atomic<bool> changed_{false};
    std::atomic<bool> closing_{false};
    mutable std::mutex mutex_;
    // Every page before this index is compressed (guarded by mutex_), so the
    // passes of a long session do not look at all its pages each time.
    mutable size_t compressedBefore_ = 0;
    DocumentSessionType type_;
    std::shared_ptr<const ListEntry> editedDocument_;
};

}  // namespace Kelvane::Mobile::App
