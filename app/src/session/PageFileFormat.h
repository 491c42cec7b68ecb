// The format a page's image file holds, told by its first bytes: a stored
// picture dropped into the documents folder may hold another format than
// its name says, and a saved page must be written under the name of the
// format it holds.
#pragma once

#include <string>

namespace Kelvane::Mobile::App::detail {

// ".png" for PNG data, ".jpg" for JPEG data, "" for anything else (another
// format, a file that cannot be read).
std::string extensionOfContent(std::string const& path);

}  // namespace Kelvane::Mobile::App::detail
