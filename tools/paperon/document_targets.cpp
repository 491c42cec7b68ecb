/*
 * Maps a document name to the paths it could occupy, and checks names given on the command line
 * before they are used. Both lookups of a taken name walk the path list built here, PDF first and
 * then the image kinds, so a new kind of file has to be added to that list. The name checks return
 * an exit code and change the caller's string only on success.
 */
#include "document_targets.h"

#include <cstring>
#include <filesystem>

#include "app/DocumentName.h"
#include "app/FileExtensionService.h"
#include "app/ListEntry.h"
#include "commands.h"

namespace paperon::tools {

namespace fs = std::filesystem;

std::vector<std::pair<std::string, std::string>> documentTargets(
    Kelvane::Mobile::ResourceManager& resources, std::string const& name, bool pdf) {
    std::vector<std::pair<std::string, std::string>> targets;
    auto add = [&](std::string const& extension) {
        std::string file = Kelvane::Mobile::App::FileExtensionService()(name, extension);
        // A folder's name is listed whole, since stem() would cut "Report 1.5" to "Report 1".
        std::string listed = extension.empty() ? file : fs::path(file).stem().string();
        targets.emplace_back(resources.documentFilename(file), listed);
    };
    if (pdf) {
        add(".pdf");
    } else {
        add(".jpg");
        add(".png");
        add("");
    }
    return targets;
}

std::string fileHoldingName(Kelvane::Mobile::ResourceManager& resources, std::string const& name) {
    for (bool pdf : {true, false})
        for (auto const& [path, listed] : documentTargets(resources, name, pdf)) {
            std::error_code error;
            // symlink_status looks at the link itself, so a dangling link still counts as holding
            // the name.
            if (fs::exists(fs::symlink_status(path, error))) return path;
        }
    return "";
}

std::string emptyFileHoldingName(Kelvane::Mobile::ResourceManager& resources,
                                 std::string const& name) {
    for (bool pdf : {true, false})
        for (auto const& [path, listed] : documentTargets(resources, name, pdf)) {
            std::error_code error;
            // The type is tested first, so file_size is asked only of regular files; folders and
            // links never match.
            if (fs::is_regular_file(fs::symlink_status(path, error)) &&
                fs::file_size(path, error) == 0 && !error)
                return path;
        }
    return "";
}

int takeGivenName(std::string const& command, std::string const& option, std::string const& given,
                  std::string* name) {
    // Normalised before the check, so the text judged is the text stored.
    std::string normal = Kelvane::Mobile::App::documentNameFromGiven(given);
    std::string problem = Kelvane::Mobile::App::givenNameProblem(normal);
    if (!problem.empty())
        return usageError(command, (option.empty() ? "" : option + ": ") + problem);
    *name = std::move(normal);
    return kExitOk;
}

int takeSaveName(std::string const& command, std::string const& option, bool pdf,
                 std::string* name) {
    using Kelvane::Mobile::App::hasSuffixIgnoringCase;
    std::string where = option.empty() ? "" : option + ": ";
    if (!pdf && hasSuffixIgnoringCase(*name, ".pdf"))
        return usageError(command, where + "\"" + *name +
                                       "\" names a PDF, but the document is saved as images; "
                                       "give --pdf to save a PDF");
    for (const char* extension : pdf ? std::vector<const char*>{".pdf"}
                                     : std::vector<const char*>{".jpg", ".jpeg", ".png"}) {
        if (!hasSuffixIgnoringCase(*name, extension)) continue;
        // "Scan.JPEG" has 9 characters and loses 5, leaving "Scan". The stem is a new name, so it
        // goes through the name rule again.
        std::string stem = name->substr(0, name->size() - std::strlen(extension));
        return takeGivenName(command, option, stem, name);
    }
    return kExitOk;
}

std::shared_ptr<Kelvane::Mobile::App::KVDocument> documentNamed(
    Kelvane::Mobile::App::KVDocumentManager const& manager, std::string const& given) {
    // The exact spelling wins; the second lookup runs only when normalising changed the text.
    if (auto document = manager.documentByName(given)) return document;
    std::string normal = Kelvane::Mobile::App::documentNameFromGiven(given);
    return normal == given ? nullptr : manager.documentByName(normal);
}

}  // namespace paperon::tools
