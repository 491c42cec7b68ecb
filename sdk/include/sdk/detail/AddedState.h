// The state of a page inside a document: everything goes through the
// document's engine document, at the page's current index there.
//
// Threading: called under the page mutex; uses the document's engine
// handle, so it must not overlap with an operation of that document on
// another thread (a document is used by one thread at a time).
#pragma once

#include <memory>
#include <sstream>

#include "common/Image.h"
#include "sdk/Document.h"
#include "sdk/detail/EngineCallbacks.h"
#include "sdk/detail/PageState.h"

namespace Kelvane::Mobile::detail {

class PDFLibPage;
class PDFLibDocument;

class AddedState : public PageState {
  public:
    // Holds the document weakly; `page` owns this state.
    AddedState(std::shared_ptr<Document> document, PDFLibPage* page,
               std::weak_ptr<const Image> imageCache);

    // Quarter turns of the page in the document; 0 when the document is gone
    // or the read fails.
    PageRotation rotation() const override;
    // Rotates the page in the document; nothing when the document is gone.
    void setRotation(PageRotation rotation) override;
    // Adds the text to the page in its image's coordinates whatever its turn
    // (font embedded under PDF/A-1); a refusal is ignored, as is a document
    // that is gone.
    void setHiddenText(std::unique_ptr<std::stringstream> hiddenText) override;
    // The cached image while somebody holds it, else the page decoded from
    // the document (empty when the document is gone or decoding fails).
    std::shared_ptr<const Image> image() const override;

    std::shared_ptr<Document> document() const { return document_.lock(); }
    std::weak_ptr<const Image> weakImage() const { return imageCache_; }

    // The single-page engine document the page was copied from when it was
    // inserted. It is what a copy of the page out of the document would
    // hold, so leaving the document takes it instead of copying, which costs
    // a walk of the whole document. Dropped once the page changes there.
    void keepOwnCopy(DocumentHandle copy) { ownCopy_ = std::move(copy); }
    DocumentHandle takeOwnCopy() { return std::move(ownCopy_); }

  private:
    // The living document with the page made its engine document's current
    // page, and the page's index; a null document when it is gone or the page
    // is not in it.
    std::shared_ptr<PDFLibDocument> select(int& index) const;

    std::weak_ptr<Document> document_;
    mutable std::weak_ptr<const Image> imageCache_;
    PDFLibPage* page_;
    DocumentHandle ownCopy_;
};

}  // namespace Kelvane::Mobile::detail
