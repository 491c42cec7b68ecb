// The files a document of a name would take in the documents folder, and
// whether one of them is there already. The list shows one document per name,
// so a name held by a document of any kind is taken.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/ResourceManager.h"

namespace paperon::tools {

// (file path, name the list shows) for a PDF, or for the kinds images are
// saved as (one JPEG, one PNG, a series folder).
std::vector<std::pair<std::string, std::string>> documentTargets(
    Kelvane::Mobile::ResourceManager& resources, std::string const& name, bool pdf);

// The first file of any kind that holds the name, or "" when it is free.
std::string fileHoldingName(Kelvane::Mobile::ResourceManager& resources, std::string const& name);

}  // namespace paperon::tools
