/*
 * Keeps the documents of the folder in a map keyed by document name. initialize reads the folder
 * and has the factory make an entry for each path; add files the entry and queues a thumbnail task
 * when one is needed. Rename and delete go through the stored entry, which changes the files, and
 * the map is kept in step with the name the entry reports.
 */
#include "app/DocumentList.h"

#include <algorithm>

#include "app/AppCore.h"
#include "app/DocumentName.h"
#include "app/ListEntry.h"
#include "common/Exception.h"
#include "common/LogService.h"
#include "common/ResourceManager.h"

namespace Kelvane::Mobile::App {

namespace {

// "/a/b.png" gives "b.png", "/a/" gives an empty string, and a path without a slash is returned
// whole.
std::string lastComponent(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

DocumentList::DocumentList(AppCore* core) : core_(core) {}

DocumentList::~DocumentList() = default;

void DocumentList::initialize() {
    std::vector<std::string> paths;
    try {
        paths = core_->resourceManager()->documentList();
    } catch (const Exception&) {
        LogService::Error("Failed to get contents of document folder");
        return;
    }
    // Directory order is no order at all on Linux.
    std::sort(paths.begin(), paths.end());
    createEntries(paths);
}

void DocumentList::createEntries(const std::vector<std::string>& paths) {
    if (paths.empty()) LogService::Debug("No files");
    for (const std::string& path : paths) {
        LogService::Debug(path);
        std::shared_ptr<ListEntry> entry;
        try {
            entry = core_->listEntryFactory()->fromFilename(path);
        } catch (const Exception& e) {
            LogService::Error(std::string("failed to make a list entry: ") + e.what());
            // One unreadable document must not keep the others out of the list.
            continue;
        }
        if (!entry || entry->fileSize() <= 0) continue;
        // A name that could not be saved cannot be renamed, opened or shown safely.
        if (!isValidDocumentName(entry->documentName())) continue;
        add(entry);
    }
}

void DocumentList::add(std::shared_ptr<ListEntry> entry) {
    const std::string name = entry->documentName();
    // Asked before the assignment below, which would make it true in any case. An entry that
    // replaces another under the same name gets a new thumbnail even if a file exists, as that one
    // may show the old content.
    const bool existed = contains(name);
    documents_[name] = entry;
    if (existed || !thumbnailAvailable(entry)) createThumbnailGenerationTask(entry);
}

bool DocumentList::thumbnailAvailable(const std::shared_ptr<ListEntry>& entry) const {
    const std::string thumbnail = entry->thumbnailFilename();
    // A path ending in a slash names no file, yet could pass the existence test as a folder. An
    // entry without a page count needs the task too.
    return !lastComponent(thumbnail).empty() &&
           core_->resourceManager()->fileExists(thumbnail, nullptr) && entry->pageCount() > 0;
}

void DocumentList::createThumbnailGenerationTask(const std::shared_ptr<ListEntry>& entry) {
    // Weak pointers, so that a waiting task keeps neither a removed entry nor the list alive.
    // weak_from_this needs a list already owned by a shared_ptr; otherwise no notification
    // follows.
    std::weak_ptr<ListEntry> weakEntry = entry;
    std::weak_ptr<DocumentList> weakList = weak_from_this();
    core_->taskQueue()->enqueue(
        [weakEntry, weakList] {
            std::shared_ptr<ListEntry> entry = weakEntry.lock();
            if (!entry) return;  // deleted and released meanwhile
            try {
                entry->generateMetaData();
            } catch (const std::exception& e) {
                // The report below must come in any case.
                LogService::Error(std::string("Failure in DocumentList thumbnail task\n") +
                                  e.what());
            }
            if (std::shared_ptr<DocumentList> list = weakList.lock())
                list->notifyThumbnailGenerated(entry);
        },
        Priority2);
}

std::shared_ptr<ListEntry> DocumentList::findDocument(const std::string& name) const {
    auto it = documents_.find(name);
    return it == documents_.end() ? nullptr : it->second;
}

bool DocumentList::contains(const std::string& name) const { return documents_.count(name) != 0; }

bool DocumentList::renameDocument(std::shared_ptr<const ListEntry> entry,
                                  const std::string& newName) {
    const std::string name = entry->documentName();
    auto it = documents_.find(name);
    if (it == documents_.end()) return false;
    // Only the name is taken from the argument; the listed entry is the one renamed. This
    // reference keeps it alive once it is erased from the map.
    std::shared_ptr<ListEntry> stored = it->second;
    // Renaming onto a listed name would drop one of the two from the list.
    if (newName != name && contains(newName)) return false;
    documents_.erase(it);
    try {
        stored->rename(newName);
    } catch (...) {
        // Filed under the name it has now: a rename can fail after the name has changed, as when a
        // series folder is moved but its metadata is not.
        documents_[stored->documentName()] = stored;
        throw;
    }
    const std::string now = stored->documentName();
    documents_[now] = stored;
    // False if the entry ended up with a name other than the one asked for.
    return now == newName;
}

bool DocumentList::deleteDocument(const std::string& name) {
    auto it = documents_.find(name);
    if (it == documents_.end()) return false;
    // If this throws, the entry stays listed.
    it->second->deleteDocument();
    documents_.erase(name);
    return true;
}

}  // namespace Kelvane::Mobile::App
