// A PDF document of compressed pages: pages are inserted, reordered,
// removed and merged, and the whole is saved to a file. Always held by
// std::shared_ptr; used by one thread at a time (pages it holds may be
// used from others, but not while a document operation runs).
//
// Failures are exceptions of the Exception family with fixed texts
// ("Page is nullptr", "Failed to insert page", "Source index out of range",
// "cannot save empty document", ...). An operation that throws leaves the
// page list and the engine document as they were.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "sdk/CompressionParameter.h"
#include "sdk/Page.h"

namespace Kelvane::Mobile {

class Document : public std::enable_shared_from_this<Document> {
  public:
    virtual ~Document() = default;

    // Writes the document, the creator text in its Creator entry (an empty
    // text removes the entry). The file is replaced whole or not at all, so
    // saving over the file a document was loaded from is safe. Throws
    // "cannot save empty document", "Failed to open output file", "Failed to
    // write output file".
    virtual void save(std::string const& path) const = 0;
    // insert(page, pageCount()).
    virtual void add(std::shared_ptr<Page> page) = 0;
    // Compresses the page (or waits for its compression) and copies it in at
    // `index`; an index outside 0..pageCount()-1, negative too, appends.
    virtual void insert(std::shared_ptr<Page> page, int index) = 0;
    // Takes the page out of its document (if any) and appends it here.
    virtual void movePage(std::shared_ptr<Page> page) = 0;
    // Moves page `from` to `to` (an index into the list without it); a `to`
    // outside the list means the end. Throws InvalidArgumentException
    // "Source index out of range".
    virtual void reorder(int from, int to) = 0;
    // REQUIRES: 0 <= index < pageCount().
    virtual std::shared_ptr<Page> page(int index) const = 0;
    // -1 when the page is not in this document.
    virtual int indexOf(std::shared_ptr<Page> page) const = 0;
    // False for an index outside the list or when the page could not be
    // removed. A page still held elsewhere leaves as a compressed page of
    // its own that can be inserted into another document.
    virtual bool remove(int index) = 0;
    virtual bool remove(std::shared_ptr<Page> page) = 0;
    // Appends copies of all pages of `other`, which keeps its own. Throws
    // for a document merged into itself and when a page cannot be copied
    // (the pages copied before stay).
    virtual void merge(std::shared_ptr<Document> other) = 0;
    virtual DocumentProperties const& properties() const = 0;
    virtual size_t pageCount() const = 0;
    virtual bool empty() const = 0;

    // A new empty document of the given PDF/A conformance and creator text.
    // Throws Exception "Failed to create PDFLib document".
    static std::shared_ptr<Document> Create(DocumentProperties const& properties);
    // The PDF file at `path`; its version is the file's own PDF/A claim and
    // its creator the file's Creator entry. Throws IOException "Failed to
    // open file" or Exception "Failed to create PDFLib document".
    static std::shared_ptr<Document> Load(std::string const& path);
};

}  // namespace Kelvane::Mobile
