#include "session/SaveDocument.h"

#include "app/AppCore.h"
#include "app/DocumentName.h"
#include "app/FileExtensionService.h"
#include "app/ListEntry.h"
#include "common/Exception.h"

namespace Kelvane::Mobile::App {

std::shared_ptr<ListEntry> DocumentSession::save(std::string name, SaveAs saveAs,
                                                 std::function<void(int, int)> progress) {
    checkDocumentName(name);
    if (pageCount() == 0) throw InvalidArgumentException("cannot save a session without pages");
    std::unique_ptr<detail::SaveDocument> saver;
    if (saveAs == SaveAsPDF)
        saver = std::make_unique<detail::SavePDF>(name, std::move(progress), core_);
    else
        saver = std::make_unique<detail::SaveImageSeries>(name, std::move(progress), core_);
    std::shared_ptr<ListEntry> entry = saver->save(shared_from_this());
    setEditedDocument(entry);
    return entry;
}

namespace detail {

SaveDocument::SaveDocument(std::string documentName, std::function<void(int, int)> progress,
                           AppCore* core)
    : documentName_(std::move(documentName)), progress_(std::move(progress)), core_(core) {}

void SaveDocument::progress(int done, int total) const {
    if (progress_) progress_(done, total);
}

std::string SaveDocument::documentsFolder() const {
    return core_->resourceManager()->getDocumentPath();
}

std::string SaveDocument::filenameWithExtension(std::string const& extension) const {
    std::string path = core_->resourceManager()->documentFilename(
        FileExtensionService()(documentName_, extension));
    checkInsideFolder(path, documentsFolder());
    return path;
}

void SaveDocument::writeFile(ResourceManager* resources, std::string const& source,
                             std::string const& target, bool move) {
    if (source == target) return;
    bool isFolder = false;
    if (source.empty() || !resources->fileExists(source, &isFolder) || isFolder)
        throw IOException("the page file \"" + source + "\" is missing");
    if (move)
        resources->moveFile(source, target);
    else
        resources->copyFile(source, target);
    if (!resources->fileExists(target, nullptr))
        throw IOException("failed to write the page file \"" + target + "\"");
}

}  // namespace detail
}  // namespace Kelvane::Mobile::App
