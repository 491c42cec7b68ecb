// An app home of its own (PAPERON_HOME) for drawing screens, so nothing made
// while drawing touches what the user keeps: the documents folder (also the
// path the resource manager holds), the caches with the thumbnails and the
// metadata cache, the settings, the temporary folder and the locks all lie
// in it. A core made while it lives sees only it. The previous home, the
// resource manager's documents path and the standard defaults come back and
// the folder goes with the object.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "common/ResourceManager.h"
#include "platform/AppFolders.h"
#include "platform/Defaults.h"

namespace paperon::tools {

class ScratchHome {
  public:
    explicit ScratchHome(const std::string& prefix = "paperon-screens") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (char* made = mkdtemp(pattern.data())) folder_ = made;
        if (const char* old = std::getenv("PAPERON_HOME")) saved_ = old;
        auto* resources = Kelvane::Mobile::ResourceManager::Instance();
        // The path set, not the one it resolves to: an unset one follows the home.
        savedDocuments_ = resources->Kelvane::Mobile::ResourceManager::getDocumentPath();
        if (folder_.empty()) return;
        setenv("PAPERON_HOME", folder_.c_str(), 1);
        resources->setDocumentPath(platform::documentsFolder());
        platform::Defaults::resetStandard();
    }
    ~ScratchHome() {
        if (saved_)
            setenv("PAPERON_HOME", saved_->c_str(), 1);
        else
            unsetenv("PAPERON_HOME");
        Kelvane::Mobile::ResourceManager::Instance()->setDocumentPath(savedDocuments_);
        platform::Defaults::resetStandard();
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;

    bool ready() const { return !folder_.empty(); }
    const std::string& folder() const { return folder_; }
    std::string documents() const { return platform::documentsFolder(); }

  private:
    std::string folder_;
    std::optional<std::string> saved_;
    std::string savedDocuments_;
};

}  // namespace paperon::tools
