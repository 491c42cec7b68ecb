/*
 * Keeps a page as a compressed engine document and works on that document directly: rotation is
 * read from and written to it, hidden text is added to its page, and the image is decoded from it
 * when no one holds a usable copy. Construction from a CompressingState takes the document first,
 * then sets the rotation, then adds the text, so a failure in the last step can still give the
 * text back. Calling detachDocument() ends the state's useful life.
 */
#include "sdk/detail/CompressedState.h"

#include <utility>

#include "common/Exception.h"
#include "mrc/compress_props.h"
#include "sdk/detail/PDFLibError.h"
#include "sdk/detail/PDFLibUtil.h"
#include "sdk/detail/PageDecompressor.h"

namespace Kelvane::Mobile::detail {

namespace {

constexpr unsigned long kEmbedFont = 1;

// Adds the text to the document's current page; throws when refused.
void addHiddenText(JPM_Handle_PDF_Document_S* document, std::stringstream& text) {
    if (long status = addUnturnedHiddenText(document, text))
        throw Exception(engineFailure("Failed to add hidden text", "", status, ""));
}

}  // namespace

long addUnturnedHiddenText(JPM_Handle_PDF_Document_S* document, std::stringstream& text) {
    // OCR boxes are in the image's own coordinates, but the engine lays text
    // out on the page as displayed; with the turn at 0 both agree.
    uint64_t quarterTurns = 0;
    if (JPM_PDF_Document_Get_Property(document, JPM_PDF_DOCUMENT_PROP_PAGE_ROTATION,
                                      &quarterTurns) != 0)
        quarterTurns = 0;
    // A page shown at one quarter turn is set to 0, receives its text, and is set to 1 again
    // below, even if adding the text failed.
    if (quarterTurns != 0) JPM_PDF_Document_Rotate_Page(document, 0);
    long status = JPM_PDF_Document_Add_Hidden_Text(document, Mobile_StreamInputCallback, &text, 0,
                                                   hiddenTextOptions(document));
    if (quarterTurns != 0) {
        long restored = JPM_PDF_Document_Rotate_Page(document, quarterTurns);
        // The first error wins: a failed restore is reported only when the text itself went in.
        if (status == 0) status = restored;
    }
    return status;
}

unsigned long hiddenTextOptions(JPM_Handle_PDF_Document_S* document) {
    return JPM_PDF_Handle_Is_PdfA1(JPM_PDF_Document_Get_PDF_A_Conform(document)) ? kEmbedFont : 0;
}

CompressedState::CompressedState(CompressingState& from)
    : document_(from.detachDocument()), imageCache_(from.pageImage()) {
    if (!document_) throw Exception("Invalid internal state (document is nullptr)");
    setRotation(from.rotation());
    auto text = from.detachHiddenText();
    if (!text) return;
    try {
        addHiddenText(document_.get(), *text);
    } catch (...) {
        // The page goes back to an uncompressed state built from `from`.
        text->clear();
        // The clear() above resets only the stream's error flags, not its content, so the same
        // text can be read again on a later attempt.
        from.setHiddenText(std::move(text));
        throw;
    }
}

CompressedState::CompressedState(DocumentHandle document) : document_(std::move(document)) {}

PageRotation CompressedState::rotation() const {
    uint64_t quarterTurns = 0;
    if (JPM_PDF_Document_Get_Property(document_.get(), JPM_PDF_DOCUMENT_PROP_PAGE_ROTATION,
                                      &quarterTurns) != 0)
        return PageRotation::Rotate0;
    return PDFLibUtil::translateRotation(static_cast<long>(quarterTurns));
}

void CompressedState::setRotation(PageRotation rotation) {
    JPM_PDF_Document_Rotate_Page(document_.get(),
                                 static_cast<uint64_t>(PDFLibUtil::translateToConstant(rotation)));
}

void CompressedState::setHiddenText(std::unique_ptr<std::stringstream> hiddenText) {
    if (hiddenText) addHiddenText(document_.get(), *hiddenText);
}

// The cache is a weak reference, so it never keeps an image alive. While someone still holds the
// image that was compressed, that one is returned; after that the page is decoded, and decoded
// again once all holders let go.
std::shared_ptr<const Image> CompressedState::image() const {
    if (auto cached = imageCache_.lock()) return cached;
    std::shared_ptr<const Image> decoded = PageDecompressor(document_.get(), 0)();
    imageCache_ = decoded;
    return decoded;
}

DocumentHandle CompressedState::detachDocument() { return std::move(document_); }

}  // namespace Kelvane::Mobile::detail
