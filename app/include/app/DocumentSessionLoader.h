// Fills a session from a stored document's list entry: a PDF's pages move
// out of the loaded document into the session as compressed pages; a single
// image or the page files of an image series become pages over those stored
// files (which the session never writes; an edit copies a page first).
//
// One loader serves one load, on the task queue's worker. cancel() may come
// from any thread; the load then stops after the page it is adding and takes
// every page it added out of the session again. A load that fails does the
// same before the exception goes on to the caller, so a session holds either
// the whole document or none of it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "app/SaveAs.h"

namespace Kelvane::Mobile::App {

class AppCore;
class DocumentSession;
class ListEntry;
class PDFEntry;
class ImageEntry;
class ImageSeriesEntry;

class DocumentSessionLoader {
  public:
    explicit DocumentSessionLoader(AppCore* core) : core_(core) {}
    virtual ~DocumentSessionLoader() = default;

    AppCore* core() const { return core_; }

    // progress receives (pages loaded, pages of the document), counted from
    // the loaded document itself. A null entry loads nothing. When the
    // session was empty it counts as unchanged afterwards.
    void addEntryToSession(std::shared_ptr<const ListEntry> entry,
                           std::shared_ptr<DocumentSession> session,
                           std::function<void(int, int)> progress) const;
    void addPDFEntryToSession(std::shared_ptr<DocumentSession> const& session,
                              std::shared_ptr<const PDFEntry> const& entry,
                              std::function<void(int, int)> const& progress) const;
    void addImageEntryToSession(std::shared_ptr<DocumentSession> const& session,
                                std::shared_ptr<const ImageEntry> const& entry,
                                std::function<void(int, int)> const& progress) const;
    void addImageSeriesEntryToSession(std::shared_ptr<DocumentSession> const& session,
                                      std::shared_ptr<const ImageSeriesEntry> const& entry,
                                      std::function<void(int, int)> const& progress) const;

    void cancel() { canceled_ = true; }
    bool canceled() const { return canceled_.load(); }
    // 1 (edit) for an entry, 0 (new) for none.
    DocumentSessionType getSessionType(std::shared_ptr<const ListEntry> const& entry) const;
    // True when canceled; otherwise reports the progress and answers false.
    bool isProgressCanceled(std::function<void(int, int)> const& progress, int done,
                            int total) const;

  private:
    std::atomic<bool> canceled_{false};
    AppCore* core_;
};

}  // namespace Kelvane::Mobile::App
