// paperon screens: one screen drawn into the pictures folder.
#pragma once

#include <filesystem>
#include <iostream>
#include <string>

#include "platform/ui/Renderer.h"
#include "platform/ui/View.h"

namespace paperon::tools {

// Lays `view` out and writes it as folder/name, its path on stdout. False
// with error when it could not be written.
inline bool writeScreenPicture(const platform::ui::Renderer& renderer, platform::ui::View& view,
                               const std::string& folder, const std::string& name,
                               std::string& error) {
    const std::string path = (std::filesystem::path(folder) / name).string();
    view.layoutIfNeeded();
    if (!renderer.writePng(view, path, &error)) return false;
    std::cout << path << '\n';
    return true;
}

}  // namespace paperon::tools
