#include "document_reading.h"

#include <climits>

#include "app/CompressionSdk.h"
#include "app/ListEntry.h"
#include "common/Exception.h"

namespace paperon::tools {

using Kelvane::Mobile::App::CompressionSdk;
using Kelvane::Mobile::App::PDFEntry;

namespace {

// The compression SDK's words for a file its engine refused, before "<path>: ".
constexpr const char kEngineRefusal[] = "Failed to create PDFLib document: ";

}  // namespace

StoredPdf readStoredPdf(std::string const& path) {
    StoredPdf stored;
    try {
        auto document = CompressionSdk::current()->loadDocument(path);
        const size_t pages = document->pageCount();
        stored.pages = pages > INT_MAX ? INT_MAX : static_cast<int>(pages);
        PDFEntry::accept(document);
    } catch (Kelvane::Mobile::Exception const& e) {
        stored.problem = loadFailureText(path, e.what());
    }
    return stored;
}

std::string loadFailureText(std::string const& path, std::string const& reason) {
    const std::string refusal = std::string(kEngineRefusal) + path + ": ";
    if (reason.rfind(refusal, 0) != 0) return reason;
    return path + " cannot be read as a PDF: " + reason.substr(refusal.size());
}

}  // namespace paperon::tools
