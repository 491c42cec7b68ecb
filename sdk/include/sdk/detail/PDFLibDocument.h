// The one Document: an engine PDF document and the list of its pages, kept
// in the same order. Every change reaches the engine first and the list
// only when the engine took it, so the two never disagree.
//
// Threading: one thread at a time, and not beside operations of its pages'
// AddedStates on other threads (they use the same engine document).
#pragma once

#include <cstddef>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "mrc/handles.h"
#include "sdk/Document.h"
#include "sdk/detail/EngineCallbacks.h"

namespace Kelvane::Mobile::detail {

class PDFLibPage;

class PDFLibDocument : public Document {
  public:
    // No engine document yet; for fromFile only.
    PDFLibDocument();
    // An empty engine document of the properties' PDF/A conformance.
    explicit PDFLibDocument(DocumentProperties const& properties);
    ~PDFLibDocument() override;

    // Opens the PDF at `path` (Document::Load).
    static std::shared_ptr<Document> fromFile(std::string const& path);

    void save(std::string const& path) const override;
    void add(std::shared_ptr<Page> page) override;
    void insert(std::shared_ptr<Page> page, int index) override;
    void movePage(std::shared_ptr<Page> page) override;
    void reorder(int from, int to) override;
    // Throws InvalidArgumentException "Page index out of range".
    std::shared_ptr<Page> page(int index) const override;
    int indexOf(std::shared_ptr<Page> page) const override;
    bool remove(int index) override;
    bool remove(std::shared_ptr<Page> page) override;
    void merge(std::shared_ptr<Document> other) override;
    DocumentProperties const& properties() const override { return properties_; }
    size_t pageCount() const override { return pages.size(); }
    bool empty() const override { return pages.empty(); }

    JPM_Handle_PDF_Document_S* documentHandle() const { return handle.get(); }
    // The file the document was loaded from; empty for a new one.
    std::string const& path() const { return path_; }
    // The PDF library's last error about the loaded file, for an exception's
    // reason: cleared before the engine call it would explain. A new
    // document hears nothing, so it stays empty.
    std::string& heard() const { return messages_->last; }

  private:
    void open(std::string const& path);
    void openDocument(std::string const& path);
    void generatePages();
    void readCreatorString();
    void setCreatorString() const;
    static PDFLibPage& toLibPage(std::shared_ptr<Page> const& page);
    // A single-page engine document holding a copy of page `index`, made only
    // when the page is held outside this document; throws when the copy
    // cannot be made.
    DocumentHandle createCopyBeforeRemoval(size_t index);
    void reorderPageList(size_t from, size_t to);
    void reorderPdfLib(size_t from, size_t to);
    // "TEXT: PATH: REASON (NAME, engine status N)" for a refused engine call.
    std::string failure(std::string const& text, long status) const;
    // Throws Exception "Failed to create PDFLib document", then the engine's
    // status by name.
    static DocumentHandle createDocument(DocumentProperties const& properties,
                                         JPM_Callback_Read read, void* stream);

    // The PDF library's last error about the open file, for the exceptions;
    // it goes after the handle that tells it.
    struct LibraryMessages {
        std::string last;
        JPM_PDF_Message_Data_S data{&LibraryMessages::heard, this};
        static long heard(long level, long code, const char* text, void* param);
    };
    std::unique_ptr<LibraryMessages> messages_ = std::make_unique<LibraryMessages>();
    DocumentHandle handle;
    DocumentProperties properties_;
    std::string path_;
    // A loaded document's file: the engine reads it lazily, so it lives as
    // long as the document.
    std::unique_ptr<std::istream> source;
    std::vector<std::shared_ptr<Page>> pages;
};

}  // namespace Kelvane::Mobile::detail
