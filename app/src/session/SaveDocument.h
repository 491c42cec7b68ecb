// The savers behind DocumentSession::save: a PDF of the compressed pages, or
// the pages' image files (one file for one page, else a folder of page
// files). Each lives for one save on the task queue's worker.
//
// Paths are built from the cleaned name only (FileExtensionService) and
// checked to lie inside the documents folder before anything is written,
// moved or deleted. Every document is made complete in a staging folder and
// then moved under its name as the save's NameClaim says
// (DocumentsFolderClaim.h), so a killed save leaves no part of a document
// under a name, a re-saved series never keeps stale pages nor overwrites a
// page that another page still has to be read from, and two saves never take
// one name.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/DocumentSession.h"
#include "app/ListEntry.h"
#include "common/ResourceManager.h"
#include "sdk/Document.h"

namespace Kelvane::Mobile::App {

class ListEntry;

namespace detail {

class DocumentsFolderClaim;

class SaveDocument {
  public:
    SaveDocument(std::string documentName, std::function<void(int, int)> progress, AppCore* core,
                 NameClaim claim = NameClaim::Replace);
    virtual ~SaveDocument();
    // The file or folder of the document the session edits and its version
    // when it was opened. The save may always take its place, but only while
    // it is still there as it was opened: a save over a document that another
    // command changed, renamed or deleted meanwhile is refused.
    void setEditedDocument(std::string path, FileVersion opened);
    virtual std::shared_ptr<ListEntry> save(std::shared_ptr<DocumentSession> session) = 0;

    // The name asked for, and after the save the name taken.
    std::string const& documentName() const { return documentName_; }
    AppCore* core() const { return core_; }
    void progress(int done, int total) const;
    // The documents folder joined with the cleaned name and the extension.
    std::string filenameWithExtension(std::string const& extension) const;
    // Nothing when source and target are equal; else move or copy, replacing
    // the target. Throws IOException when the source is missing, or with the
    // system's reason when the copy fails (a failed copy leaves no target;
    // the savers copy into their staging folder), or when a moved target is
    // not there afterwards (the resource manager's move is silent).
    static void writeFile(ResourceManager* resources, std::string const& source,
                          std::string const& target, bool move);

  protected:
    std::string documentsFolder() const;
    // Holds the documents folder from the first call until the saver goes,
    // so the move under the name, the new entry's metadata and the removal
    // of the edited document's other kind are one step for other processes.
    void holdDocumentsFolder();
    // Throws IOException when a document at path (a folder or a file) would
    // take the edited document's name and that document is no longer there
    // as it was opened. REQUIRES: holdDocumentsFolder().
    void checkEditedUnchanged(std::string const& path, bool folder) const;
    // Moves the complete staged file (or folder, for an empty extension)
    // under the document's name, a numbered one when the claim allows it,
    // and returns its path; documentName() becomes the name taken.
    // beforeMove(name) runs before each try with the name tried. Throws
    // IOException when the name is held and the claim takes no other.
    std::string publish(std::string const& staged, std::string const& extension,
                        std::function<void(std::string const&)> const& beforeMove = {});

  private:
    std::string pathFor(std::string const& name, std::string const& extension) const;
    // True when a document at path would take the edited document's name
    // (its own path, or another kind's file of the same name).
    bool takesEditedName(std::string const& path, bool folder) const;
    // The edited document of another kind than the one saved at path leaves
    // once the saved one holds its name.
    void removeEditedOtherKind(std::string const& path, bool folder) const;
    // Puts staged in the place of target, whatever is there (a folder is
    // exchanged in one step where the file system can).
    void moveOver(std::string const& staged, std::string const& target, bool folder) const;

    std::string documentName_;
    std::function<void(int, int)> progress_;
    AppCore* core_;
    NameClaim claim_;
    std::string editedPath_;
    FileVersion editedVersion_;
    bool editedIsFolder_ = false;
    std::unique_ptr<DocumentsFolderClaim> hold_;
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
    // The file path. A page whose file holds PNG or JPEG is saved as it is,
    // under the extension of what it holds; any other is coded anew, as PNG
    // when bitonal, else as JPEG. So is each page of a series.
    std::string saveImage(std::shared_ptr<DocumentSession> const& session);
    // folder/<cleaned name>_page_<001..>.png (bitonal) or .jpg.
    std::string filenameForPage(std::string const& folder, int index, Colorspace colorspace) const;
    // folder/<cleaned name>_page_<001..><extension>.
    static std::string filenameForPage(std::string const& folder, std::string const& name,
                                       int index, std::string const& extension);
};

}  // namespace detail
}  // namespace Kelvane::Mobile::App
