/*
 * Matches an output name's extension against a command's own list, and words the refusal from that
 * same list when nothing matches.
 */
#include "output_format.h"

#include <cctype>
#include <filesystem>

namespace paperon::tools {

int FormatOfExtension(const std::string& target, std::initializer_list<ExtensionFormat> known) {
    std::string extension = std::filesystem::path(target).extension().string();
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // plain char can hold for non-ASCII bytes.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const ExtensionFormat& k : known)
        if (extension == k.extension) return k.format;
    return -1;
}

std::string UnwritableExtension(const std::string& target, const std::string& command,
                                std::initializer_list<ExtensionFormat> known) {
    std::string list;
    size_t index = 0;
    for (const ExtensionFormat& k : known) {
        // The separator goes before each item but the first: three items give ".a, .b or .c", two
        // give ".a or .b".
        if (index > 0) list += index + 1 == known.size() ? " or " : ", ";
        list += k.extension;
        ++index;
    }
    return "cannot write " + target + ": " + command + " writes " + list + " files";
}

}  // namespace paperon::tools
