#include <fcntl.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/AppCore.h"
#include "app/DocumentName.h"
#include "app/FileExtensionService.h"
#include "app/ListEntry.h"
#include "common/Exception.h"
#include "session/SaveDocument.h"

namespace Kelvane::Mobile::App::detail {
namespace {

std::string extensionFor(Colorspace colorspace) {
    return colorspace == Colorspace::Bitonal ? ".png" : ".jpg";
}

// A new empty folder with a hidden name inside folder.
std::string makeHiddenFolder(std::string const& folder, std::string const& stem) {
    std::string pattern = folder + "/." + stem + "-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw IOException("failed to create a folder in " + folder + ": " + std::strerror(errno));
    return pattern;
}

}  // namespace

bool SaveImageSeries::saveAsSeries(std::shared_ptr<DocumentSession> const& session) const {
    return session->pageCount() >= 2;
}

std::shared_ptr<ListEntry> SaveImageSeries::save(std::shared_ptr<DocumentSession> session) {
    for (auto const& page : session->pages()) page->unload();
    std::string path = saveAsSeries(session) ? saveSeries(session) : saveImage(session);
    std::shared_ptr<ListEntry> entry =
        DocumentListEntryFactory(core()).createNew(path, documentName());
    if (entry) entry->generateMetaData();
    return entry;
}

std::string SaveImageSeries::saveImage(std::shared_ptr<DocumentSession> const& session) {
    std::shared_ptr<SessionPage> page = session->page(0);
    if (!page) throw InvalidArgumentException("cannot save a session without pages");
    std::string target = filenameWithExtension(extensionFor(page->colorspace()));
    ResourceManager* resources = core()->resourceManager();
    std::string folder = documentsFolder();
    if (!resources->fileExists(folder, nullptr)) resources->mkdir(folder);
    writeFile(resources, page->getImageFileName(), target, page->getFileOwnership());
    page->setImageFileName(target);
    page->setFileOwnership(false);
    return target;
}

std::string SaveImageSeries::filenameForPage(std::string const& folder, int index,
                                             Colorspace colorspace) const {
    char number[16];
    std::snprintf(number, sizeof number, "%03d", index + 1);
    return folder + "/" + FileExtensionService::removeInvalidCharacters(documentName()) + "_page_" +
           number + extensionFor(colorspace);
}

// Every page is copied into a new folder first; only when all are there does
// it take the place of the old folder, whose files (possibly the pages' own
// sources) are deleted last.
std::string SaveImageSeries::saveSeries(std::shared_ptr<DocumentSession> const& session) {
    ResourceManager* resources = core()->resourceManager();
    std::string documents = documentsFolder();
    if (!resources->fileExists(documents, nullptr)) resources->mkdir(documents);
    std::string folder = filenameWithExtension("");
    bool isFolder = false;
    if (resources->fileExists(folder, &isFolder) && !isFolder)
        throw IOException("cannot save the series: \"" + folder + "\" is a file");

    std::vector<std::shared_ptr<SessionPage>> pages = session->pages();
    int total = static_cast<int>(pages.size());
    std::string staging = makeHiddenFolder(documents, "saving");
    std::vector<std::string> targets;
    try {
        for (int j = 0; j < total; ++j) {
            auto const& page = pages[static_cast<size_t>(j)];
            std::string staged = filenameForPage(staging, j, page->colorspace());
            writeFile(resources, page->getImageFileName(), staged, false);
            targets.push_back(filenameForPage(folder, j, page->colorspace()));
            progress(j + 1, total);
        }
        swapIn(staging, folder);
    } catch (...) {
        resources->deleteFile(staging);
        throw;
    }
    for (int j = 0; j < total; ++j) {
        auto const& page = pages[static_cast<size_t>(j)];
        std::string source = page->getImageFileName();
        if (page->getFileOwnership() && source != targets[static_cast<size_t>(j)])
            resources->deleteFile(source);
        page->setImageFileName(targets[static_cast<size_t>(j)]);
        page->setFileOwnership(false);
    }
    return folder;
}

void SaveImageSeries::swapIn(std::string const& staging, std::string const& folder) const {
    std::string documents = documentsFolder();
    checkInsideFolder(staging, documents);
    checkInsideFolder(folder, documents);
    ResourceManager* resources = core()->resourceManager();
    if (!resources->fileExists(folder, nullptr)) {
        if (std::rename(staging.c_str(), folder.c_str()) != 0)
            throw IOException("failed to move the series into \"" + folder +
                              "\": " + std::strerror(errno));
        return;
    }
    // Exchanged in one step: the folder is never missing and never half new.
    if (renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) == 0) {
        resources->deleteFile(staging);
        return;
    }
    // File systems without the exchange: the old folder steps aside first.
    std::string old = makeHiddenFolder(documents, "replaced");
    if (std::rename(folder.c_str(), old.c_str()) != 0) {
        resources->deleteFile(old);
        throw IOException("failed to replace the series \"" + folder +
                          "\": " + std::strerror(errno));
    }
    if (std::rename(staging.c_str(), folder.c_str()) != 0) {
        std::rename(old.c_str(), folder.c_str());
        throw IOException("failed to move the series into \"" + folder +
                          "\": " + std::strerror(errno));
    }
    resources->deleteFile(old);
}

}  // namespace Kelvane::Mobile::App::detail
