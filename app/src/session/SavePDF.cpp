#include "app/AppCore.h"
#include "app/CompressionSdk.h"
#include "app/DocumentName.h"
#include "app/ListEntry.h"
#include "list/DocumentsFolderClaim.h"
#include "session/SaveDocument.h"

namespace Kelvane::Mobile::App::detail {

std::shared_ptr<Document> SavePDF::createDocument() const {
    DocumentProperties properties;
    properties.version = PDFAVersion::PDFA_2U;
    properties.creator = "Kelvane Paperonner";
    return CompressionSdk::current()->createDocument(properties);
}

std::shared_ptr<Document> SavePDF::createDocumentAndCompress(
    std::shared_ptr<DocumentSession> session) {
    std::shared_ptr<Document> document = createDocument();
    std::vector<std::shared_ptr<SessionPage>> pages = session->pages();
    int k = 1;
    try {
        for (auto const& page : pages) {
            // A page a background pass compressed returns at once.
            std::shared_ptr<Page> compressed = page->pdf();
            compressed->compress();
            document->add(compressed);
            progress(k++, static_cast<int>(pages.size()));
        }
    } catch (...) {
        releasePages(*document);
        throw;
    }
    return document;
}

void SavePDF::releasePages(Document& document) noexcept {
    // Each page leaves with its own copy, so the session can save it again
    // once this document is gone. From the front: the first page is found
    // without walking the others.
    try {
        for (size_t left = document.pageCount(); left > 0; left = document.pageCount()) {
            document.remove(0);
            if (document.pageCount() >= left) break;  // refused: the rest stays
        }
    } catch (...) {
    }
}

std::shared_ptr<ListEntry> SavePDF::save(std::shared_ptr<DocumentSession> session) {
    std::shared_ptr<Document> document = createDocumentAndCompress(session);
    std::string path;
    try {
        ResourceManager* resources = core()->resourceManager();
        std::string folder = documentsFolder();
        if (!resources->fileExists(folder, nullptr)) resources->mkdir(folder);
        filenameWithExtension(".pdf");  // a name that leads outside goes before any writing
        StagingFolder staging(folder);
        std::string staged = staging.path() + "/document.pdf";
        document->save(staged);
        path = publish(staged, ".pdf");
    } catch (...) {
        releasePages(*document);
        throw;
    }
    // The pages go back to the session and the document goes before the file
    // is read back for the list, so that the two are not in memory at once.
    releasePages(*document);
    std::shared_ptr<ListEntry> entry =
        DocumentListEntryFactory(core()).createNew(document, path, documentName());
    document.reset();
    if (entry) entry->generateMetaData();
    return entry;
}

}  // namespace Kelvane::Mobile::App::detail
