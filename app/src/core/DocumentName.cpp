/*
 * Decides which document names are acceptable and whether a path really lies inside a folder. The
 * functions ending in Problem return a message, empty when the name passes, while the check
 * functions throw. givenNameProblem adds stricter rules on top of documentNameProblem, which
 * checkDocumentName applies alone.
 */
#include "app/DocumentName.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/Exception.h"
#include "platform/Unicode.h"

namespace Kelvane::Mobile::App {

namespace fs = std::filesystem;

std::string documentNameProblem(std::string const& name) {
    if (name.empty()) return "the name is empty";
    if (name == "." || name == "..") return "\"" + name + "\" names a folder, not a document";
    if (name.front() == '.') return "the name starts with \".\"";
    // Counts bytes, not characters: an "ä" in UTF-8 uses two.
    if (name.size() > kLongestDocumentName)
        return "the name is too long for a file name (" + std::to_string(name.size()) +
               " bytes, at most " + std::to_string(kLongestDocumentName) + ")";
    for (char c : name) {
        // Without the unsigned cast, bytes from 0x80 up could be negative and pass for control
        // characters, which would reject any non-ASCII name.
        auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\') return "the name holds a path separator";
        if (byte < 0x20 || byte == 0x7F) return "the name holds a control character";
    }
    return {};
}

namespace {

// The code point of the first bidirectional control character in UTF-8 text (the
// embeddings, overrides, isolates and marks: they make a listed name read otherwise than
// it is), or 0.
unsigned firstBidiControl(std::string const& text) {
    for (size_t at = 0; at + 1 < text.size(); ++at) {
        auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
        if (byte(at) == 0xD8 && byte(at + 1) == 0x9C) return 0x061C;
        if (byte(at) != 0xE2 || at + 2 >= text.size()) continue;
        // Joins the payload bits of a three-byte sequence: E2 80 AE gives 0x202E and E2 81 A6
        // gives 0x2066. The mask drops the top bits of the second byte, so its range is tested
        // separately below.
        unsigned code = 0x2000u | ((byte(at + 1) & 0x3Fu) << 6) | (byte(at + 2) & 0x3Fu);
        if (byte(at + 1) >= 0x80 && byte(at + 1) <= 0x81 &&
            (code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
             (code >= 0x2066 && code <= 0x2069)))
            return code;
    }
    return 0;
}

}  // namespace

std::string givenNameProblem(std::string const& name) {
    const char* blanks = " \t";
    // An empty name skips both blank tests, which also keeps front and back from being called on
    // it, and gets its message from documentNameProblem.
    if (!name.empty() && name.find_first_not_of(blanks) == std::string::npos)
        return "the name is only blanks";
    if (!name.empty() && (std::strchr(blanks, name.front()) || std::strchr(blanks, name.back())))
        return "the name starts or ends with a blank";
    if (std::string problem = documentNameProblem(name); !problem.empty()) return problem;
    size_t forbidden = name.find_first_of(kForbiddenNameCharacters);
    if (forbidden != std::string::npos)
        return std::string("the name holds \"") + name[forbidden] +
               "\"; none of \\ / : * ? < > | may be in a name";
    // Comes before the bidirectional search, which relies on well-formed sequences.
    if (!paperon::platform::isValidUTF8(name)) return "the name is not UTF-8 text";
    if (unsigned code = firstBidiControl(name)) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X", code);
        return std::string("the name holds the bidirectional control character U+") + hex +
               ", which makes it read otherwise than it is";
    }
    return {};
}

// Composes letters and their combining marks, so "é" typed as one character or as "e" plus an
// accent yields the same name. This can change the byte length.
std::string documentNameFromGiven(std::string const& name) {
    return paperon::platform::precomposedText(name);
}

std::string seriesNameProblem(std::string const& name, int pages) {
    // "<name>_page_001.jpg": three digits at least, more from page 1000 on.
    size_t digits = std::max<size_t>(3, std::to_string(std::max(pages, 1)).size());
    // The suffix takes 13 bytes up to 999 pages and 14 from 1000. The message subtracts the excess
    // from the name: 100 bytes with 3 too many allows 97.
    size_t longest = name.size() + std::strlen("_page_") + digits + std::strlen(".jpg");
    if (longest <= kLongestFileName) return {};
    return "the name is too long for the page files of " + std::to_string(pages) + " pages (" +
           std::to_string(name.size()) + " bytes, at most " +
           std::to_string(name.size() - (longest - kLongestFileName)) + ")";
}

void checkDocumentName(std::string const& name) {
    std::string problem = documentNameProblem(name);
    if (!problem.empty()) throw InvalidArgumentException("invalid document name: " + problem);
}

namespace {

// Absolute, lexically normal, links of the existing part resolved; empty on failure.
fs::path resolved(std::string const& path) {
    if (path.empty()) return {};
    std::error_code error;
    fs::path absolute = fs::absolute(fs::path(path), error);
    if (error) return {};
    fs::path canonical = fs::weakly_canonical(absolute, error);
    if (error) return {};
    return canonical.lexically_normal();
}

}  // namespace

// Compares whole components after links and ".." are resolved, so "/data/docs2" is not inside
// "/data/docs". The path need not exist yet. If either side cannot be resolved the answer is
// false, which makes checkInsideFolder refuse.
bool isInsideFolder(std::string const& path, std::string const& folder) {
    fs::path inner = resolved(path);
    fs::path outer = resolved(folder);
    if (inner.empty() || outer.empty()) return false;
    auto innerPart = inner.begin();
    for (auto outerPart = outer.begin(); outerPart != outer.end(); ++outerPart, ++innerPart) {
        // A trailing separator of the folder leaves an empty last component.
        if (outerPart->empty() && std::next(outerPart) == outer.end()) break;
        if (innerPart == inner.end() || *innerPart != *outerPart) return false;
    }
    // The folder itself does not count as inside: at least one more non-empty component must
    // follow, and a trailing separator is not one.
    for (; innerPart != inner.end(); ++innerPart)
        if (!innerPart->empty()) return true;
    return false;
}

void checkInsideFolder(std::string const& path, std::string const& folder) {
    if (!isInsideFolder(path, folder))
        throw IOException("refused to touch " + path + ": it is not inside " + folder);
}

}  // namespace Kelvane::Mobile::App
