// The screens' and host's face of the document list: owns one list (scanned
// when the manager is made), adds, removes, renames and looks up documents,
// and tells its delegate about each change and each finished thumbnail.
//
// Differences a caller relies on: a document is renamed only to a valid name
// that no other document holds (renameDocument answers false, or throws the
// name check's InvalidArgumentException or the series' "Rename failed: ..."
// std::runtime_error); removeDocument reports only removals that happened.
//
// Ownership: made by init() and held through std::shared_ptr; the list holds
// the manager weakly, so both go when the last holder lets go.
//
// Threads: every method on the main thread; the delegate is called there only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/DocumentList.h"
#include "app/KVDocument.h"

namespace Kelvane::Mobile::App {

class AppCore;
class KVDocumentManager;

// Held weakly; every message is optional (a set slot means the delegate responds).
class KVDocumentManagerDelegate {
  public:
    virtual ~KVDocumentManagerDelegate() = default;
    std::function<void(KVDocumentManager&, std::shared_ptr<KVDocument>)> didAddDocument;
    std::function<void(KVDocumentManager&, std::shared_ptr<KVDocument>)> didRemoveDocument;
    std::function<void(KVDocumentManager&, std::shared_ptr<KVDocument>)> didUpdateDocument;
    std::function<void(KVDocumentManager&, std::shared_ptr<KVDocument>)> updatedMetaDataForDocument;
};

class KVDocumentManager : public std::enable_shared_from_this<KVDocumentManager> {
  public:
    // Makes the list for the process's core (or the given one) and scans the
    // documents folder, queueing thumbnail tasks.
    static std::shared_ptr<KVDocumentManager> init();
    static std::shared_ptr<KVDocumentManager> init(AppCore* core);

    // A same-named document of another type is removed first (files,
    // thumbnail, cache record; delegate hears remove), then the entry takes
    // the name and gets a thumbnail task; delegate hears add.
    void addDocument(std::shared_ptr<KVDocument> document);
    // True, and the delegate hears remove, when the document was listed and
    // its files are gone. A document that could not be removed throws.
    bool removeDocument(std::shared_ptr<KVDocument> document);
    // True, and the delegate hears update, when the document now has the name.
    bool renameDocument(std::shared_ptr<KVDocument> document, const std::string& name);
    std::shared_ptr<KVDocument> documentByName(const std::string& name) const;
    // New documents, one per entry, in the list's name order.
    std::vector<std::shared_ptr<KVDocument>> documents() const;
    static std::shared_ptr<ListEntry> entryFromDocument(
        const std::shared_ptr<KVDocument>& document);
    static std::shared_ptr<KVDocument> documentFromEntry(std::shared_ptr<ListEntry> entry);

    std::weak_ptr<KVDocumentManagerDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<KVDocumentManagerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<DocumentList> documentList() const { return documentList_; }
    void setDocumentList(std::shared_ptr<DocumentList> list) { documentList_ = std::move(list); }

    // On the main thread, from the list: a thumbnail task has finished.
    void notifyUpdatedMetaData(std::shared_ptr<ListEntry> entry);

  private:
    KVDocumentManager() = default;

    std::weak_ptr<KVDocumentManagerDelegate> delegate_;
    std::shared_ptr<DocumentList> documentList_;
};

// The list made for a manager: reports finished thumbnails to it on the main thread.
class iOSDocumentList : public DocumentList {
  public:
    iOSDocumentList(AppCore* core, std::weak_ptr<KVDocumentManager> manager);
    void notifyThumbnailGenerated(std::shared_ptr<ListEntry> entry) override;

  private:
    std::weak_ptr<KVDocumentManager> manager_;
};

}  // namespace Kelvane::Mobile::App
