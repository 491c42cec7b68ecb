#include "document_reading.h"

#include <climits>
#include <filesystem>

#include "app/CompressionSdk.h"
#include "app/ListEntry.h"
#include "common/Exception.h"

namespace paperon::tools {

using Kelvane::Mobile::App::CompressionSdk;
using Kelvane::Mobile::App::PDFEntry;

namespace {

// The compression SDK's words for a file its engine refused, before "<path>: ".
constexpr const char kEngineRefusal[] = "Failed to create PDFLib document: ";

// A folder named like a PDF is listed as one; the engine would say it found no PDF syntax.
std::string folderText(std::string const& path) {
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) return "";
    return path + " is a folder, not a PDF file";
}

}  // namespace

StoredPdf readStoredPdf(std::string const& path) {
    StoredPdf stored;
    if (std::string folder = folderText(path); !folder.empty()) {
        stored.problem = folder;
        return stored;
    }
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
    if (std::string folder = folderText(path); !folder.empty()) return folder;
    const std::string refusal = std::string(kEngineRefusal) + path + ": ";
    if (reason.rfind(refusal, 0) != 0) return reason;
    return path + " cannot be read as a PDF: " + reason.substr(refusal.size());
}

}  // namespace paperon::tools
