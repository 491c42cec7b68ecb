#include <cstdio>

#include "app/AppCore.h"
#include "app/DocumentName.h"
#include "app/FileExtensionService.h"
#include "app/ListEntry.h"
#include "common/Exception.h"
#include "list/DocumentsFolderClaim.h"
#include "session/PageFileFormat.h"
#include "session/SaveDocument.h"

namespace Kelvane::Mobile::App::detail {
namespace {

std::string extensionFor(Colorspace colorspace) {
    return colorspace == Colorspace::Bitonal ? ".png" : ".jpg";
}

// A page's file that holds PNG or JPEG is copied as it is, under the
// extension of what it holds (a stored picture is never coded again); any
// other file is coded anew as its colour space says.
std::string savedExtension(SessionPage& page) {
    std::string held = extensionOfContent(page.getImageFileName());
    return held.empty() ? extensionFor(page.colorspace()) : held;
}

void writePage(ResourceManager* resources, SessionPage& page, std::string const& target) {
    const std::string source = page.getImageFileName();
    // A missing file is for writeFile to report.
    if (extensionOfContent(source).empty() && resources->fileExists(source, nullptr))
        page.image()->save(target);
    else
        SaveDocument::writeFile(resources, source, target, false);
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

// The page's file is copied, so a save that cannot take its name leaves the
// page as it was; an image saved again as it is stays where it is.
std::string SaveImageSeries::saveImage(std::shared_ptr<DocumentSession> const& session) {
    std::shared_ptr<SessionPage> page = session->page(0);
    if (!page) throw InvalidArgumentException("cannot save a session without pages");
    std::string extension = savedExtension(*page);
    std::string target = filenameWithExtension(extension);
    ResourceManager* resources = core()->resourceManager();
    std::string folder = documentsFolder();
    if (!resources->fileExists(folder, nullptr)) resources->mkdir(folder);
    std::string source = page->getImageFileName();
    if (source == target) {
        // Nothing to write, but the document must still be the one opened.
        holdDocumentsFolder();
        checkEditedUnchanged(target, false);
    } else {
        StagingFolder staging(folder);
        std::string staged = staging.path() + "/page" + extension;
        writePage(resources, *page, staged);
        target = publish(staged, extension);
        if (page->getFileOwnership()) resources->deleteFile(source);
    }
    page->setImageFileName(target);
    page->setFileOwnership(false);
    return target;
}

std::string SaveImageSeries::filenameForPage(std::string const& folder, std::string const& name,
                                             int index, std::string const& extension) {
    char number[16];
    std::snprintf(number, sizeof number, "%03d", index + 1);
    return folder + "/" + FileExtensionService::removeInvalidCharacters(name) + "_page_" + number +
           extension;
}

std::string SaveImageSeries::filenameForPage(std::string const& folder, int index,
                                             Colorspace colorspace) const {
    return filenameForPage(folder, documentName(), index, extensionFor(colorspace));
}

// Every page is copied into the staging folder first; only when all are
// there does it take its name (the place of the old folder when it replaces
// one, whose files, possibly the pages' own sources, are deleted last).
std::string SaveImageSeries::saveSeries(std::shared_ptr<DocumentSession> const& session) {
    ResourceManager* resources = core()->resourceManager();
    std::string documents = documentsFolder();
    std::vector<std::shared_ptr<SessionPage>> pages = session->pages();
    int total = static_cast<int>(pages.size());
    if (std::string problem = seriesNameProblem(documentName(), total); !problem.empty())
        throw InvalidArgumentException("invalid document name: " + problem);
    if (!resources->fileExists(documents, nullptr)) resources->mkdir(documents);
    filenameWithExtension("");  // a name that leads outside goes before any writing

    std::vector<std::string> extensions;
    for (auto const& page : pages) extensions.push_back(savedExtension(*page));
    auto pageFile = [&](std::string const& folder, std::string const& name, int j) {
        return filenameForPage(folder, name, j, extensions[static_cast<size_t>(j)]);
    };
    StagingFolder staging(documents);
    for (int j = 0; j < total; ++j) {
        // Written under a short name first: a copy goes through a temporary
        // name longer than the page file's, which may be as long as names go.
        const std::string shortName = staging.path() + "/page" + extensions[static_cast<size_t>(j)];
        const std::string target = pageFile(staging.path(), documentName(), j);
        writePage(resources, *pages[static_cast<size_t>(j)], shortName);
        if (std::rename(shortName.c_str(), target.c_str()) != 0)
            throw IOException("failed to name the page file \"" + target + "\"");
        progress(j + 1, total);
    }
    // A numbered name renames the page files with the folder.
    std::string stagedName = documentName();
    std::string folder = publish(staging.path(), "", [&](std::string const& name) {
        if (name == stagedName) return;
        for (int j = 0; j < total; ++j) {
            std::string from = pageFile(staging.path(), stagedName, j);
            std::string to = pageFile(staging.path(), name, j);
            if (std::rename(from.c_str(), to.c_str()) != 0)
                throw IOException("failed to name the page file \"" + to + "\"");
        }
        stagedName = name;
    });
    for (int j = 0; j < total; ++j) {
        auto const& page = pages[static_cast<size_t>(j)];
        std::string target = pageFile(folder, documentName(), j);
        std::string source = page->getImageFileName();
        if (page->getFileOwnership() && source != target) resources->deleteFile(source);
        page->setImageFileName(target);
        page->setFileOwnership(false);
    }
    return folder;
}

}  // namespace Kelvane::Mobile::App::detail
