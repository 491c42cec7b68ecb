// Names for scanned documents before the user chooses one. Main thread.
#pragma once

#include <ctime>
#include <string>

namespace Kelvane::Mobile::UI {

class KVDefaultFilenameProvider {
  public:
    // The current local time as "yyyy-MM-dd HH-mm-ss", for example
    // "2026-12-17 14-05-09": no character a file name forbids.
    static std::string timeBasedFilename();
    // The same for a given moment, in the process's time zone.
    static std::string timeBasedFilename(std::time_t moment);

    // text without the characters \ / : * ? < > | at its two ends; the same
    // characters inside it stay. Only these bytes are trimmed, so UTF-8 text
    // stays whole.
    static std::string filterFileNameSpecialCharactor(std::string const& text);

    // The eight characters trimmed above, which rename dialogs refuse anywhere.
    static constexpr const char* kSpecialCharacters = "\\/:*?<>|";
};

}  // namespace Kelvane::Mobile::UI
