/*
 * Chooses the kind of list entry for a path: PDF, single image or image series. The suffix decides
 * first and ignores case, so the disk is asked only about paths without a known one.
 */
#include "app/AppCore.h"
#include "app/ListEntry.h"
#include "common/Exception.h"

namespace Kelvane::Mobile::App {

DocumentListEntryFactory::DocumentListEntryFactory(AppCore* core) : core_(core) {
    // Checked once here, because createEntry uses core_ without a test.
    if (!core_) throw InvalidArgumentException("core cannot be nullptr");
}

std::shared_ptr<ListEntry> DocumentListEntryFactory::fromFilename(const std::string& path) const {
    return createEntry(path);
}

std::shared_ptr<ListEntry> DocumentListEntryFactory::createEntry(const std::string& path) const {
    if (hasSuffixIgnoringCase(path, ".pdf")) return std::make_shared<PDFEntry>(path, core_);
    if (isJPEG(path) || hasSuffixIgnoringCase(path, ".png"))
        return std::make_shared<ImageEntry>(path, core_);
    bool isFolder = false;
    if (core_->resourceManager()->fileExists(path, &isFolder) && isFolder)
        return std::make_shared<ImageSeriesEntry>(path, core_);
    // Neither a known file type nor a folder; callers must expect null, as the document list does.
    return nullptr;
}

std::shared_ptr<ListEntry> DocumentListEntryFactory::createNew(std::shared_ptr<Document>,
                                                               const std::string& path,
                                                               const std::string&) const {
    // A new document becomes a PDF entry whatever its path ends in.
    return std::make_shared<PDFEntry>(path, core_);
}

std::shared_ptr<ListEntry> DocumentListEntryFactory::createNew(const std::string& path,
                                                               const std::string&) const {
    return createEntry(path);
}

}  // namespace Kelvane::Mobile::App
