#include "document_targets.h"

#include <filesystem>

#include "app/FileExtensionService.h"

namespace paperon::tools {

namespace fs = std::filesystem;

std::vector<std::pair<std::string, std::string>> documentTargets(
    Kelvane::Mobile::ResourceManager& resources, std::string const& name, bool pdf) {
    std::vector<std::pair<std::string, std::string>> targets;
    auto add = [&](std::string const& extension) {
        std::string file = Kelvane::Mobile::App::FileExtensionService()(name, extension);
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
            if (fs::exists(fs::symlink_status(path, error))) return path;
        }
    return "";
}

}  // namespace paperon::tools
