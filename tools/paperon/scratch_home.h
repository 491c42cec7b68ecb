// An app home of its own (PAPERON_HOME) for drawing a screen, so settings and
// pages made while drawing change nothing the user keeps; the previous home
// and the standard defaults come back and the folder goes with the object.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/Defaults.h"

namespace paperon::tools {

class ScratchHome {
  public:
    explicit ScratchHome(const std::string& prefix = "paperon-screens") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (char* made = mkdtemp(pattern.data())) folder_ = made;
        if (const char* old = std::getenv("PAPERON_HOME")) saved_ = old;
        if (!folder_.empty()) setenv("PAPERON_HOME", folder_.c_str(), 1);
        platform::Defaults::resetStandard();
    }
    ~ScratchHome() {
        if (saved_)
            setenv("PAPERON_HOME", saved_->c_str(), 1);
        else
            unsetenv("PAPERON_HOME");
        platform::Defaults::resetStandard();
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;

    bool ready() const { return !folder_.empty(); }
    const std::string& folder() const { return folder_; }

  private:
    std::string folder_;
    std::optional<std::string> saved_;
};

}  // namespace paperon::tools
