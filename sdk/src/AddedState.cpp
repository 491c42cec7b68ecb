/*
 * Serves a page's rotation, hidden text and image from the engine document that holds the page.
 * Operations that reach the engine first go through select(), which finds the page's present index
 * and makes it the engine's current page, since the calls that follow act on that page. When the
 * document is gone or no longer lists the page, reads give Rotate0 or null and changes do nothing.
 */
#include "sdk/detail/AddedState.h"

#include <utility>

#include "mrc/handles.h"
#include "sdk/detail/CompressedState.h"
#include "sdk/detail/EngineCallbacks.h"
#include "sdk/detail/PDFLibDocument.h"
#include "sdk/detail/PDFLibPage.h"
#include "sdk/detail/PDFLibUtil.h"
#include "sdk/detail/PageDecompressor.h"

namespace Kelvane::Mobile::detail {

AddedState::AddedState(std::shared_ptr<Document> document, PDFLibPage* page,
                       std::weak_ptr<const Image> imageCache)
    : document_(std::move(document)), imageCache_(std::move(imageCache)), page_(page) {}

std::shared_ptr<PDFLibDocument> AddedState::select(int& index) const {
    // The returned pointer keeps the document alive through the caller's engine calls; document_
    // stays weak because the document's list owns the page, and a strong link back would form a
    // cycle.
    auto document = std::dynamic_pointer_cast<PDFLibDocument>(document_.lock());
    if (!document) return nullptr;
    // A page inside a document always lives in a shared_ptr (the document's list).
    index = document->indexOf(page_->shared_from_this());
    if (index < 0) return nullptr;
    JPM_PDF_Document_Set_Page(document->documentHandle(), static_cast<uint64_t>(index));
    return document;
}

PageRotation AddedState::rotation() const {
    int index = -1;
    auto document = select(index);
    if (!document) return PageRotation::Rotate0;
    uint64_t quarterTurns = 0;
    if (JPM_PDF_Document_Get_Property(document->documentHandle(),
                                      JPM_PDF_DOCUMENT_PROP_PAGE_ROTATION, &quarterTurns) != 0)
        return PageRotation::Rotate0;
    return PDFLibUtil::translateRotation(static_cast<long>(quarterTurns));
}

void AddedState::setRotation(PageRotation rotation) {
    int index = -1;
    auto document = select(index);
    if (!document) return;
    // The single-page copy kept since insertion would lack the new turn, so a later removal must
    // not reuse it.
    ownCopy_.reset();
    JPM_PDF_Document_Rotate_Page(document->documentHandle(),
                                 static_cast<uint64_t>(PDFLibUtil::translateToConstant(rotation)));
}

void AddedState::setHiddenText(std::unique_ptr<std::stringstream> hiddenText) {
    if (!hiddenText) return;
    int index = -1;
    auto document = select(index);
    if (!document) return;
    ownCopy_.reset();
    // In the image's coordinates, as OCR reads it, whatever the page's turn.
    addUnturnedHiddenText(document->documentHandle(), *hiddenText);
}

std::shared_ptr<const Image> AddedState::image() const {
    if (auto cached = imageCache_.lock()) return cached;
    int index = -1;
    auto document = select(index);
    if (!document) return nullptr;
    std::shared_ptr<const Image> decoded =
        PageDecompressor(document->documentHandle(), static_cast<size_t>(index), document->path(),
                         &document->heard())();
    // Held weakly, so the pixels go with the last outside reference and the next call decodes
    // again.
    imageCache_ = decoded;
    return decoded;
}

}  // namespace Kelvane::Mobile::detail
