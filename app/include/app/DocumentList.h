// The document list: one list entry per document name of the documents
// folder, in byte order of the names ("B" before "a", "Scan 10" before
// "Scan 2"). Built once by scanning the folder (sorted by name), then changed
// only through add, rename and delete. Entries without a usable thumbnail get
// a thumbnail task at the lowest priority of the task queue; each finished
// task is reported through notifyThumbnailGenerated, also when the document
// could not be read.
//
// Ownership: always held by std::shared_ptr (queued tasks keep only weak
// references to the list and its entries, so a list or entry that is gone
// when its task runs is skipped).
//
// Threads: everything but the tasks on the main thread; the map has no lock.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Kelvane::Mobile::App {

class AppCore;
class ListEntry;

class DocumentList : public std::enable_shared_from_this<DocumentList> {
  public:
    using Map = std::map<std::string, std::shared_ptr<ListEntry>>;

    explicit DocumentList(AppCore* core);
    virtual ~DocumentList();
    DocumentList(const DocumentList&) = delete;
    DocumentList& operator=(const DocumentList&) = delete;

    // Lists the documents folder and builds the entries; a folder that cannot
    // be listed leaves the list empty (logged "Failed to get contents of
    // document folder").
    void initialize();
    // In the given order; files of unknown kind, empty files and folders, and
    // names the document-name validator refuses are skipped. Of several
    // documents sharing a name the last one stays.
    void createEntries(const std::vector<std::string>& paths);
    // Puts the entry under its name; queues a thumbnail task when the name was
    // listed already or the entry has no usable thumbnail.
    void add(std::shared_ptr<ListEntry> entry);
    // A thumbnail path whose last component is not empty, a file there, and
    // a page count above 0.
    bool thumbnailAvailable(const std::shared_ptr<ListEntry>& entry) const;
    void createThumbnailGenerationTask(const std::shared_ptr<ListEntry>& entry);

    std::shared_ptr<ListEntry> findDocument(const std::string& name) const;
    size_t documentCount() const { return documents_.size(); }
    const Map& documents() const { return documents_; }

    // Renames the listed entry of entry's name. Returns true when it now has
    // the new name; false, with every file as it was, for an unlisted entry,
    // a name another listed document holds, or a file name taken on disk.
    // Throws what the entry's rename throws (an invalid name, a series
    // folder name taken); the entry stays listed under its current name.
    bool renameDocument(std::shared_ptr<const ListEntry> entry, const std::string& newName);
    // False for an unlisted name. Otherwise the entry's files, thumbnail and
    // cache record go and the entry leaves the list; a document that could
    // not be removed throws IOException and stays listed.
    bool deleteDocument(const std::string& name);
    virtual bool contains(const std::string& name) const;
    // Called on the task queue's worker after each thumbnail task.
    virtual void notifyThumbnailGenerated(std::shared_ptr<ListEntry> entry) = 0;

    AppCore* core() const { return core_; }

  private:
    Map documents_;
    AppCore* core_;
};

}  // namespace Kelvane::Mobile::App
