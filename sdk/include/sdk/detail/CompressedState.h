// A compressed page that is not in a document: it owns its single-page
// engine PDF document and decodes the page again when its image is asked
// for and nobody holds the last one handed out.
#pragma once

#include <memory>
#include <sstream>

#include "common/Image.h"
#include "mrc/handles.h"
#include "sdk/detail/CompressingState.h"
#include "sdk/detail/EngineCallbacks.h"
#include "sdk/detail/PageState.h"

namespace Kelvane::Mobile::detail {

class CompressedState : public PageState {
  public:
    // Takes `from`'s document, remembers its image weakly, writes the
    // rotation into the document (also 0) and adds the pending hidden text
    // in the image's coordinates (see addUnturnedHiddenText).
    // When the text is refused it throws Exception "Failed to add hidden
    // text": the document is ended and the text goes back to `from`, so the
    // page can return to an UncompressedState that still holds it.
    explicit CompressedState(CompressingState& from);
    // Takes over a single-page document (a page leaving a document with a
    // copy of its page); the image cache starts empty.
    explicit CompressedState(DocumentHandle document);
    ~CompressedState() override = default;

    // Quarter turns of page 0 read from the document; 0 when the read fails.
    PageRotation rotation() const override;
    // Rotates the page in the document; the engine's status is ignored.
    void setRotation(PageRotation rotation) override;
    // Adds the text to the page at once, in the image's coordinates whatever
    // the turn (with the font embedded under PDF/A-1). Throws Exception "Failed to add hidden text"
    // when refused.
    void setHiddenText(std::unique_ptr<std::stringstream> hiddenText) override;
    // The cached image while somebody holds it, else page 0 decoded (empty,
    // or partly drawn, when decoding fails; the decoder logs why).
    std::shared_ptr<const Image> image() const override;

    DocumentHandle detachDocument();
    std::weak_ptr<const Image> weakImage() const { return imageCache_; }

  private:
    DocumentHandle document_;
    mutable std::weak_ptr<const Image> imageCache_;
};

// The option word of JPM_PDF_Document_Add_Hidden_Text for a document: the
// embed bit for a PDF/A-1 document, whose fonts must be embedded, else 0.
unsigned long hiddenTextOptions(JPM_Handle_PDF_Document_S* document);

// Adds hidden text to the document's current page in the coordinates of the
// page's image, whatever the page's turn: the turn is set to 0 for the add
// and put back afterwards, also when the add fails. Returns the engine's
// status of the add (or of putting the turn back), 0 on success.
long addUnturnedHiddenText(JPM_Handle_PDF_Document_S* document, std::stringstream& text);

}  // namespace Kelvane::Mobile::detail
