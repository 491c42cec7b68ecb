/*
 * Wraps a list entry as the document object handed to the app, answering each question from
 * whatever entry it holds at that moment. Accessors first take their own shared copy of the entry
 * under the mutex and then work on the copy, so setEntry on another thread can swap the entry
 * without pulling it from under them. Without an entry they return empty or zero values instead of
 * failing. What depends on the kind of document is found by casting the entry.
 */
#include "app/KVDocument.h"

#include "app/ListEntry.h"

namespace Kelvane::Mobile::App {

KVDocument::KVDocument(std::shared_ptr<ListEntry> entry) : entry_(std::move(entry)) {}

KVDocument::~KVDocument() = default;

std::shared_ptr<KVDocument> KVDocument::initWithListEntry(std::shared_ptr<ListEntry> entry) {
    return std::make_shared<KVDocument>(std::move(entry));
}

std::shared_ptr<ListEntry> KVDocument::entry() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entry_;
}

void KVDocument::setEntry(std::shared_ptr<ListEntry> entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    entry_ = std::move(entry);
}

std::string KVDocument::documentName() const {
    auto e = entry();
    return e ? e->documentName() : std::string();
}

// The numbers are codes for the kind of document: 0 for a PDF, 1 for a single image, 2 for an
// image series, -1 for no entry or another kind. KVDocumentManager compares them when a document
// is added.
int KVDocument::documentType() const {
    auto e = entry();
    if (std::dynamic_pointer_cast<PDFEntry>(e)) return 0;
    if (std::dynamic_pointer_cast<ImageEntry>(e)) return 1;
    if (std::dynamic_pointer_cast<ImageSeriesEntry>(e)) return 2;
    return -1;
}

paperon::platform::PlatformImage KVDocument::thumbnail() const {
    auto e = entry();
    if (!e) return {};
    const std::string file = e->thumbnailFilename();
    if (file.empty()) return {};
    return paperon::platform::PlatformImage::readFile(file);
}

std::vector<std::string> KVDocument::filenames() const {
    auto e = entry();
    if (auto collection = std::dynamic_pointer_cast<CollectionEntry>(e))
        return collection->filenames();
    if (e) return {e->path()};
    return {};
}

double KVDocument::timeOfCreation() const {
    auto e = entry();
    return e ? static_cast<double>(e->creationDate()) : 0.0;
}

int KVDocument::fileSize() const {
    auto e = entry();
    return e ? e->fileSize() : 0;
}

int KVDocument::pageCount() const {
    auto e = entry();
    return e ? e->pageCount() : 0;
}

// A collection answers with the type of its first item; nullopt is left for no entry or one of
// neither kind.
std::optional<std::string> KVDocument::mimeType() const {
    auto e = entry();
    if (auto file = std::dynamic_pointer_cast<FileEntry>(e)) return file->mimeType();
    if (auto collection = std::dynamic_pointer_cast<CollectionEntry>(e))
        return collection->mimeType(0);
    return std::nullopt;
}

std::string KVDocument::urlForDocument() const {
    auto e = entry();
    if (!e) return "";
    static const char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    // The bytes are read unsigned, since a negative char would index outside kHex. A space (0x20)
    // becomes "%20" and the two UTF-8 bytes of "ä" become "%C3%A4"; slashes stay, so the path
    // keeps its parts.
    for (unsigned char c : e->path()) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

// Equality means the same path, not the same object, because the manager makes a new wrapper for
// each lookup. The two locks are taken one after the other, never together, so two documents
// compared in both directions at once cannot deadlock.
bool KVDocument::isEqual(const KVDocument* other) const {
    if (!other) return false;
    auto mine = entry();
    auto theirs = other->entry();
    // With an entry missing on either side, this holds just when both are missing.
    if (!mine || !theirs) return mine == theirs;
    return mine->path() == theirs->path();
}

}  // namespace Kelvane::Mobile::App
