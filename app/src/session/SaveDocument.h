// The savers behind DocumentSession::save: a PDF of the compressed pages, or
// the pages' image files (one file for one page, else a folder of page
// files). Each lives for one save on the task queue's worker.
//
// Paths are built from the cleaned name only (FileExtensionService) and
// checked to lie inside the documents folder before anything is written,
// moved or deleted. A series is written into a new folder beside the target
// and swapped in whole, so a re-save never leaves stale pages and never
// overwrites a page that another page still has to be read from.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/DocumentSession.h"
#include "common/ResourceManager.h"
#include "sdk/Document.h"

namespace Kelvane::Mobile::App {

class ListEntry;

namespace detail {

class SaveDocument {
  public:
    SaveDocument(std::string documentName, std::function<void(int, int)> progress, AppCore* core);
    virtual ~SaveDocument() = default;
    virtual std::shared_ptr<ListEntry> save(std::shared_ptr<DocumentSession> session) = 0;

    std::string const& documentName() const { return documentName_; }
    AppCore* core() const { return core_; }
    void progress(int done, int total) const;
    // The documents folder joined with the cleaned name and the extension.
    std::string filenameWithExtension(std::string const& extension) const;
    // Nothing when source and target are equal; else move or copy, replacing
    // the target. Throws IOException when the source is missing or the
    // target is not there afterwards (the resource manager itself is silent).
    static void writeFile(ResourceManager* resources, std::string const& source,
                          std::string const& target, bool move);

  protected:
    std::string documentsFolder() const;

  private:
    std::string documentName_;
    std::function<void(int, int)> progress_;
    AppCore* core_;
};

class SavePDF : public SaveDocument {
  public:
    using SaveDocument::SaveDocument;
    std::shared_ptr<ListEntry> save(std::shared_ptr<DocumentSession> session) override;
    // Creator "Kelvane Paperonner", PDF/A-2u.
    std::shared_ptr<Document> createDocument() const;
    std::shared_ptr<Document> createDocumentAndCompress(std::shared_ptr<DocumentSession> session);

  private:
    // Takes the pages out of the document, each with its own copy of its page.
    static void releasePages(Document& document) noexcept;
};

class SaveImageSeries : public SaveDocument {
  public:
    using SaveDocument::SaveDocument;
    std::shared_ptr<ListEntry> save(std::shared_ptr<DocumentSession> session) override;
    bool saveAsSeries(std::shared_ptr<DocumentSession> const& session) const;
    // The folder path.
    std::string saveSeries(std::shared_ptr<DocumentSession> const& session);
    // The file path.
    std::string saveImage(std::shared_ptr<DocumentSession> const& session);
    // folder/<cleaned name>_page_<001..>.png (bitonal) or .jpg.
    std::string filenameForPage(std::string const& folder, int index, Colorspace colorspace) const;

  private:
    void swapIn(std::string const& staging, std::string const& folder) const;
};

}  // namespace detail
}  // namespace Kelvane::Mobile::App
