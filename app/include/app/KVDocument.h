// The screen-side face of one saved document: wraps a list entry and answers
// what a screen asks (name, type, size, pages, thumbnail, time, URL). Light
// objects: every lookup of the document manager makes new ones around the
// same shared entries, so two of one document compare equal (isEqual) and see
// the same values.
//
// Threads: the getters read the entry's atomic counts without a lock while a
// thumbnail task may write them; name and thumbnail take the entry's mutex.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/PlatformImage.h"

namespace Kelvane::Mobile::App {

class ListEntry;

class KVDocument {
  public:
    explicit KVDocument(std::shared_ptr<ListEntry> entry = nullptr);
    virtual ~KVDocument();

    static std::shared_ptr<KVDocument> initWithListEntry(std::shared_ptr<ListEntry> entry);

    std::shared_ptr<ListEntry> getEntry() const { return entry(); }
    std::shared_ptr<ListEntry> entry() const;
    void setEntry(std::shared_ptr<ListEntry> entry);

    // The entry's documentName(); "" without an entry.
    std::string documentName() const;
    // 0 PDF, 1 single image, 2 image series, -1 anything else or no entry.
    int documentType() const;
    // The thumbnail file's picture; empty while there is none or it cannot be read.
    paperon::platform::PlatformImage thumbnail() const;
    // A series' page files in order; for a file, its own path.
    std::vector<std::string> filenames() const;
    double timeOfCreation() const;
    int fileSize() const;
    int pageCount() const;
    // A file's type, a series' first page's; nothing without an entry.
    std::optional<std::string> mimeType() const;
    // "file://" and the path, bytes outside the unreserved set and "/" percent-encoded.
    std::string urlForDocument() const;
    // Same entry path, byte for byte; false for null.
    bool isEqual(const KVDocument* other) const;

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<ListEntry> entry_;
};

// The kind the bridge makes; callers see it as KVDocument.
class KVDocumentPrivate : public KVDocument {
  public:
    explicit KVDocumentPrivate(std::shared_ptr<ListEntry> entry) : KVDocument(std::move(entry)) {}
    static std::shared_ptr<KVDocumentPrivate> initWithListEntry(std::shared_ptr<ListEntry> entry) {
        return std::make_shared<KVDocumentPrivate>(std::move(entry));
    }
};

}  // namespace Kelvane::Mobile::App
