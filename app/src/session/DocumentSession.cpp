/*
 * Keeps an ordered list of pages under one mutex and compresses them in the background, one page
 * per queued task. Adding or replacing an image asks for a compression pass; a pass takes the
 * first uncompressed page, compresses and unloads it, then asks for the next pass. When no pass is
 * queued for a new image, its page is unloaded at once instead. compressedBefore_ marks how far
 * the list has been found compressed, so each edit inside the list has to lower it.
 */
#include "app/DocumentSession.h"

#include <algorithm>

#include "app/AppCore.h"
#include "common/Exception.h"
#include "common/FrameMemory.h"
#include "common/ResourceManager.h"

namespace Kelvane::Mobile::App {

// The session has to be owned by a shared_ptr, because queued passes are built on
// weak_from_this().
std::shared_ptr<DocumentSession> DocumentSession::create(AppCore* core, DocumentSessionType type) {
    if (!core) throw InvalidArgumentException("core cannot be nullptr");
    return std::shared_ptr<DocumentSession>(new DocumentSession(core, type));
}

DocumentSession::DocumentSession(AppCore* core, DocumentSessionType type)
    : core_(core), type_(type) {}

DocumentSession::~DocumentSession() {
    // No drain of the task queue here: a running pass of this session holds
    // it, so none runs now, and waiting for another session's task from the
    // main thread could wait for a task that waits for the main thread.
    closing_ = true;
    std::lock_guard<std::mutex> lock(mutex_);
    editedDocument_.reset();
    pages_.clear();
}

void DocumentSession::addImage(std::shared_ptr<Image> image, std::string const& fileName,
                               std::shared_ptr<CompressionParameter> parameter) {
    if (!image) throw InvalidArgumentException("image is nullptr");
    if (!parameter) parameter = std::make_shared<CompressionParameter>();
    // Without a file name the page reserves a temporary file of its own when
    // it is first written, named for the colour space it has then.
    auto page = std::make_shared<SessionPage>(image, core_, fileName, parameter);
    std::lock_guard<std::mutex> lock(mutex_);
    pages_.push_back(page);
    changed_ = true;
    // False means automatic compression is off or a pass is running, so the page gives up its
    // memory now. A running pass that has compressed a page asks for another one when it ends.
    if (!startAsyncCompressionLocked()) page->unload();
}

void DocumentSession::addImage(std::shared_ptr<NativeImage> image, std::string const& fileName,
                               std::shared_ptr<CompressionParameter> parameter) {
    if (!image) throw InvalidArgumentException("image is nullptr");
    addImage(image->image(), fileName, std::move(parameter));
}

// Takes over a ready page; unlike addImage() this neither asks for a pass nor unloads the page.
void DocumentSession::addPage(std::shared_ptr<Page> page) {
    if (!page) throw InvalidArgumentException("page is nullptr");
    std::shared_ptr<const Image> picture = page->image();
    // A page without a picture counts as Unknown and so gets a ".jpg" temporary name.
    Colorspace colorspace = picture ? picture->colorspace() : Colorspace::Unknown;
    auto sessionPage =
        std::make_shared<SessionPage>(page, core_, generateTemporaryFilename(colorspace),
                                      std::make_shared<CompressionParameter>());
    std::lock_guard<std::mutex> lock(mutex_);
    // Appending leaves compressedBefore_ alone: it is at most the old page count, so the new page
    // still lies in the part to be searched.
    pages_.push_back(sessionPage);
    changed_ = true;
}

void DocumentSession::movePage(int from, int to) {
    std::lock_guard<std::mutex> lock(mutex_);
    int count = static_cast<int>(pages_.size());
    // Bad indexes and a move onto itself return before changed_ is touched.
    if (from < 0 || from >= count || to < 0 || to >= count || from == to) return;
    std::shared_ptr<SessionPage> moved = pages_[static_cast<size_t>(from)];
    pages_.erase(pages_.begin() + from);
    // Here "to" is the index in the finished list. Moving 0 to 2 in A B C D first leaves B C D,
    // then gives B C A D.
    pages_.insert(pages_.begin() + to, std::move(moved));
    // Positions from the smaller index on now hold other pages. With compressedBefore_ at 4, a
    // move from 3 to 1 lowers it to 1, and the next pass checks again from there.
    compressedBefore_ = std::min(compressedBefore_, static_cast<size_t>(std::min(from, to)));
    changed_ = true;
}

void DocumentSession::removePage(int index) {
    std::shared_ptr<SessionPage> removed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (index < 0 || index >= static_cast<int>(pages_.size())) return;
        removed = pages_[static_cast<size_t>(index)];
        pages_.erase(pages_.begin() + index);
        // Later pages slide down by one, so a mark beyond the gap would skip a page. Lowering it
        // merely costs a few repeated checks.
        compressedBefore_ = std::min(compressedBefore_, static_cast<size_t>(index));
        changed_ = true;
    }
    // The page (and its owned file) goes when the last holder lets it go,
    // outside the session's lock.
}

// A null image throws whatever the index is, while an index out of range is ignored.
void DocumentSession::replaceImage(int index, std::shared_ptr<Image> image) {
    if (!image) throw InvalidArgumentException("image is nullptr");
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < 0 || index >= static_cast<int>(pages_.size())) return;
    std::shared_ptr<SessionPage> const& page = pages_[static_cast<size_t>(index)];
    page->replaceImage(std::move(image));
    // The new picture makes this page a candidate again, so the mark must not stay beyond it.
    compressedBefore_ = std::min(compressedBefore_, static_cast<size_t>(index));
    if (!startAsyncCompressionLocked()) page->unload();
    changed_ = true;
}

// Returns a copy of the list, which later edits do not alter; the pages in it are still shared
// with the session.
std::vector<std::shared_ptr<SessionPage>> DocumentSession::pages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pages_;
}

std::shared_ptr<SessionPage> DocumentSession::page(int index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < 0 || index >= static_cast<int>(pages_.size())) return nullptr;
    return pages_[static_cast<size_t>(index)];
}

int DocumentSession::pageCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(pages_.size());
}

std::shared_ptr<const ListEntry> DocumentSession::editedDocument() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return editedDocument_;
}

void DocumentSession::setEditedDocument(std::shared_ptr<const ListEntry> entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    editedDocument_ = std::move(entry);
}

void DocumentSession::enableAutoCompressOnAdd(bool on) {
    // exchange() returns the old value, so setting the same state twice queues nothing. Switching
    // on asks for a pass for pages added meanwhile; switching off lets a running pass finish its
    // page but stops it from queuing another.
    if (autoCompressOnAdd_.exchange(on) == on) return;
    if (on) startAsyncCompression();
}

bool DocumentSession::startAsyncCompression() { return startAsyncCompressionLocked(); }

// Needs no lock of its own: it reads atomic flags and queues a task.
bool DocumentSession::startAsyncCompressionLocked() {
    // compressing_ is set when a pass begins, not when it is queued, so several quick adds may
    // queue several tasks. A surplus one finds no page and returns.
    if (!autoCompressOnAdd_ || compressing_) return false;
    // While closing, true is returned without queuing, so callers skip the unload.
    if (closing_) return true;
    // A weak reference keeps a waiting task from prolonging the session's life; the task holds the
    // session just while its pass runs.
    std::weak_ptr<DocumentSession> weak = weak_from_this();
    core_->taskQueue()->enqueue(
        [weak] {
            if (auto session = weak.lock()) session->compressionPass();
        },
        Priority1);
    return true;
}

std::shared_ptr<SessionPage> DocumentSession::nextUncompressedPage() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Moves the mark although the method is const. It stops on the page it returns: with pages 0
    // and 1 compressed and 2 not, it stays at 2, and the next call tests page 2 again.
    for (; compressedBefore_ < pages_.size(); ++compressedBefore_)
        if (!pages_[compressedBefore_]->isCompressed()) return pages_[compressedBefore_];
    return nullptr;
}

void DocumentSession::autoCompressOrUnload(std::shared_ptr<SessionPage> const& page) {
    if (!startAsyncCompression() && page) page->unload();
}

std::string DocumentSession::generateTemporaryFilename(Colorspace colorspace) const {
    return core_->resourceManager()->generateTemporaryFilename(
        colorspace == Colorspace::Bitonal ? ".png" : ".jpg");
}

void DocumentSession::compressionPass() {
    compressing_ = true;
    // Resets the flag on the early return and on an exception too; a flag left set would block
    // every later pass.
    struct Clear {
        std::atomic<bool>& flag;
        ~Clear() { flag = false; }
    };
    {
        Clear clear{compressing_};
        std::shared_ptr<SessionPage> page = nextUncompressedPage();
        if (!page) return;
        // Runs without the session's mutex, so pages can be added, moved or removed during the
        // slow work. The local shared_ptr keeps the page alive if it is removed meanwhile.
        page->pdf()->compress();
        page->unload();
        // The engine's work space of this page is not held into the next.
        releaseFreeHeapPages();
    }
    // Must come after the block above, because startAsyncCompression() refuses while compressing_
    // is still set.
    if (!closing_) startAsyncCompression();
}

}  // namespace Kelvane::Mobile::App
