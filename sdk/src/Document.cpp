/*
 * Gives callers a PDFLibDocument behind the Document interface, either new from properties or read
 * from a path.
 */
#include "sdk/Document.h"

#include "sdk/detail/PDFLibDocument.h"

namespace Kelvane::Mobile {

std::shared_ptr<Document> Document::Create(DocumentProperties const& properties) {
    return std::make_shared<detail::PDFLibDocument>(properties);
}

std::shared_ptr<Document> Document::Load(std::string const& path) {
    return detail::PDFLibDocument::fromFile(path);
}

}  // namespace Kelvane::Mobile
