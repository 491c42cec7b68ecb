/*
 * Connects the document list to the app: requests on KVDocument objects are passed to the list as
 * entries, and the delegate is told once the list has carried them out. Entries coming back are
 * wrapped in a new document object each time, so callers compare with isEqual rather than by
 * pointer. The manager owns the list and the list points back weakly, which avoids a cycle that
 * would keep both alive. The delegate is held weakly too, and its callbacks may be unset.
 */
#include "app/KVDocumentManager.h"

#include "app/AppCore.h"
#include "app/ListEntry.h"

namespace Kelvane::Mobile::App {

iOSDocumentList::iOSDocumentList(AppCore* core, std::weak_ptr<KVDocumentManager> manager)
    : DocumentList(core), manager_(std::move(manager)) {}

// The task may run after the list is gone, so it captures a weak copy of the manager instead of
// this. The entry is held strongly until the task has run; if the manager has gone by then,
// nothing is reported.
void iOSDocumentList::notifyThumbnailGenerated(std::shared_ptr<ListEntry> entry) {
    std::weak_ptr<KVDocumentManager> manager = manager_;
    core()->callInMainThread([manager, entry] {
        if (auto m = manager.lock()) m->notifyUpdatedMetaData(entry);
    });
}

std::shared_ptr<KVDocumentManager> KVDocumentManager::init() {
    return init(iOSAppCore::Instance());
}

// The list needs a weak pointer to the manager, so the manager must be in a shared_ptr first. The
// list is stored before initialize() runs, so a notification from it meets a manager that already
// has its list.
std::shared_ptr<KVDocumentManager> KVDocumentManager::init(AppCore* core) {
    std::shared_ptr<KVDocumentManager> manager(new KVDocumentManager());
    manager->documentList_ = std::make_shared<iOSDocumentList>(core, manager);
    manager->documentList_->initialize();
    return manager;
}

// The document must not be null. Names carry no extension, so "Scan.pdf" and "Scan.jpg" are both
// "Scan": adding the image first removes the PDF, and the delegate hears of that removal before
// the addition. An existing document of the same type is left to the list's add.
void KVDocumentManager::addDocument(std::shared_ptr<KVDocument> document) {
    std::shared_ptr<KVDocument> existing = documentByName(document->documentName());
    if (existing && existing->documentType() != document->documentType()) removeDocument(existing);
    documentList_->add(document->getEntry());
    auto d = delegate_.lock();
    if (d && d->didAddDocument) d->didAddDocument(*this, document);
}

bool KVDocumentManager::removeDocument(std::shared_ptr<KVDocument> document) {
    if (!document) return false;
    const std::string name = document->documentName();
    // Only the listed entry of that name, and only when it is this document:
    // a stale object must not delete whatever now holds its name.
    std::shared_ptr<ListEntry> listed = documentList_->findDocument(name);
    // isEqual compares paths, so a PDF object does not remove an image listed under the same name.
    if (!listed || !document->isEqual(documentFromEntry(listed).get())) return false;
    if (!documentList_->deleteDocument(name)) return false;
    auto d = delegate_.lock();
    if (d && d->didRemoveDocument) d->didRemoveDocument(*this, document);
    return true;
}

// The delegate hears of the change after the list reports success; a missing document or entry
// gives false.
bool KVDocumentManager::renameDocument(std::shared_ptr<KVDocument> document,
                                       const std::string& name) {
    if (!document || !document->getEntry()) return false;
    if (!documentList_->renameDocument(document->getEntry(), name)) return false;
    auto d = delegate_.lock();
    if (d && d->didUpdateDocument) d->didUpdateDocument(*this, document);
    return true;
}

std::shared_ptr<KVDocument> KVDocumentManager::documentByName(const std::string& name) const {
    std::shared_ptr<ListEntry> entry = documentList_->findDocument(name);
    return entry ? documentFromEntry(entry) : nullptr;
}

std::vector<std::shared_ptr<KVDocument>> KVDocumentManager::documents() const {
    std::vector<std::shared_ptr<KVDocument>> all;
    for (const auto& [name, entry] : documentList_->documents())
        all.push_back(documentFromEntry(entry));
    return all;
}

std::shared_ptr<ListEntry> KVDocumentManager::entryFromDocument(
    const std::shared_ptr<KVDocument>& document) {
    return document ? document->getEntry() : nullptr;
}

std::shared_ptr<KVDocument> KVDocumentManager::documentFromEntry(std::shared_ptr<ListEntry> entry) {
    return std::make_shared<KVDocumentPrivate>(std::move(entry));
}

void KVDocumentManager::notifyUpdatedMetaData(std::shared_ptr<ListEntry> entry) {
    auto d = delegate_.lock();
    if (d && d->updatedMetaDataForDocument)
        d->updatedMetaDataForDocument(*this, documentFromEntry(std::move(entry)));
}

}  // namespace Kelvane::Mobile::App
