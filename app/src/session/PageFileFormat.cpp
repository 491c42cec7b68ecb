/*
 * Tells PNG from JPEG by a file's first bytes, whatever its name says, and gives the matching
 * extension or an empty string.
 */
#include "session/PageFileFormat.h"

#include <cstring>
#include <fstream>

namespace Kelvane::Mobile::App::detail {

std::string extensionOfContent(std::string const& path) {
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    static const unsigned char kJpeg[3] = {0xFF, 0xD8, 0xFF};
    unsigned char head[8] = {};
    std::ifstream file(path, std::ios::binary);
    file.read(reinterpret_cast<char*>(head), sizeof head);
    // A short file makes read() fail, but gcount() still tells how many bytes came: three suffice
    // for JPEG. A file that cannot be opened gives 0.
    const std::streamsize got = file ? static_cast<std::streamsize>(sizeof head) : file.gcount();
    if (got >= 8 && std::memcmp(head, kPng, sizeof kPng) == 0) return ".png";
    if (got >= 3 && std::memcmp(head, kJpeg, sizeof kJpeg) == 0) return ".jpg";
    return "";
}

}  // namespace Kelvane::Mobile::App::detail
