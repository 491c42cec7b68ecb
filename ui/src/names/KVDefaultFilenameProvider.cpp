/*
 * Makes default file names from the local time and strips special characters from the ends of a
 * text.
 */
#include "ui/KVDefaultFilenameProvider.h"

#include <array>

namespace Kelvane::Mobile::UI {

std::string KVDefaultFilenameProvider::timeBasedFilename() {
    return timeBasedFilename(std::time(nullptr));
}

std::string KVDefaultFilenameProvider::timeBasedFilename(std::time_t moment) {
    std::tm local{};
    // A time that cannot be converted gives an empty name.
    if (!localtime_r(&moment, &local)) return {};
    std::array<char, 64> text{};
    // Gives names such as "2024-03-05 09-07-02", 19 characters.
    size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%d %H-%M-%S", &local);
    return std::string(text.data(), length);
}

std::string KVDefaultFilenameProvider::filterFileNameSpecialCharactor(std::string const& text) {
    std::string const special = kSpecialCharacters;
    // Special characters between first and last stay.
    size_t first = text.find_first_not_of(special);
    if (first == std::string::npos) return {};
    size_t last = text.find_last_not_of(special);
    return text.substr(first, last - first + 1);
}

}  // namespace Kelvane::Mobile::UI
