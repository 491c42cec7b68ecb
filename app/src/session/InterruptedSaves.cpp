/*
 * Deletes what interrupted saves left behind in the documents, caches and thumbnails folders. The
 * name alone decides, by a pattern that differs for each folder, and a match is removed with its
 * contents. A looser pattern could therefore delete a user's documents. A side file of a save
 * still running would match as well, so no save may be under way during the sweep.
 */
#include "app/InterruptedSaves.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "list/DocumentsFolderClaim.h"

namespace Kelvane::Mobile::App {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSideFileMark = ".tmp-";
constexpr size_t kRandomLength = 6;  // the XXXXXX of mkstemp and mkdtemp

bool allOf(std::string const& text, int (*test)(int)) {
    // all_of() is true for an empty range, so emptiness is refused separately; otherwise a tail
    // such as "12-" would pass as numbered.
    return !text.empty() && std::all_of(text.begin(), text.end(), [test](char c) {
        // The ctype functions are undefined for negative values, which a plain char can have in
        // UTF-8 names.
        return test(static_cast<unsigned char>(c)) != 0;
    });
}

bool isRandomPart(std::string const& text) {
    return text.size() == kRandomLength && allOf(text, std::isalnum);
}

// "<base>.tmp-XXXXXX" or "<base>.tmp-<pid>-<counter>"; base gets what precedes.
bool isSideFileName(std::string const& name, std::string& base) {
    // The last mark counts, so the base may contain a mark itself. A mark at position 0 would
    // leave no base and is refused.
    size_t mark = name.rfind(kSideFileMark);
    if (mark == std::string::npos || mark == 0) return false;
    std::string tail = name.substr(mark + std::strlen(kSideFileMark));
    size_t dash = tail.find('-');
    // For "a.pdf.tmp-812-3" the tail is "812-3"; both sides of the first dash are digits, and base
    // becomes "a.pdf".
    bool numbered = dash != std::string::npos && allOf(tail.substr(0, dash), std::isdigit) &&
                    allOf(tail.substr(dash + 1), std::isdigit);
    if (!numbered && !isRandomPart(tail)) return false;
    base = name.substr(0, mark);
    return true;
}

bool endsWithDocumentExtension(std::string const& name) {
    std::string extension = fs::path(name).extension().string();
    for (const char* kind : {".pdf", ".jpg", ".jpeg", ".png"})
        if (strcasecmp(extension.c_str(), kind) == 0) return true;
    return false;
}

bool isHiddenFolderName(std::string const& name, const char* stem) {
    std::string prefix = std::string(".") + stem + "-";
    // rfind() with position 0 tests the start of the name alone, so this matches ".<stem>-"
    // followed by exactly six letters or digits.
    return name.rfind(prefix, 0) == 0 && isRandomPart(name.substr(prefix.size()));
}

int removeFrom(std::string const& folder, AppFolder kind) {
    int removed = 0;
    std::error_code error;
    // A folder that cannot be opened gives an empty range, and so a count of 0.
    for (auto const& item : fs::directory_iterator(folder, error)) {
        std::error_code ignored;
        if (isInterruptedSaveName(kind, item.path().filename().string()) &&
            fs::remove_all(item.path(), ignored) > 0)
            ++removed;
    }
    return removed;
}

}  // namespace

bool isInterruptedSaveName(AppFolder folder, std::string const& name) {
    std::string base;
    // A side file counts here only if its base is a document name: "a.pdf.tmp-Ab12Cd" matches,
    // "notes.tmp-Ab12Cd" does not.
    if (folder == AppFolder::Documents)
        return isHiddenFolderName(name, detail::kStagingStem) ||
               isHiddenFolderName(name, detail::kSteppedAsideStem) ||
               (isSideFileName(name, base) && endsWithDocumentExtension(base));
    if (folder == AppFolder::Caches)
        return isSideFileName(name, base) && base == "metaDataCache.txt";
    if (folder == AppFolder::Thumbnails) {
        // The base must itself be an unfinished thumbnail's name. Each call strips one mark and so
        // shortens the name, which ends the recursion.
        if (isSideFileName(name, base)) return isInterruptedSaveName(folder, base);
        return name.size() > 1 && name.front() == '.' && name.find("_thumb") != std::string::npos &&
               name.find(".part.") != std::string::npos;
    }
    return false;
}

int removeInterruptedSaves(std::string const& documentsFolder, std::string const& cachesFolder) {
    return removeFrom(documentsFolder, AppFolder::Documents) +
           removeFrom(cachesFolder, AppFolder::Caches) +
           removeFrom(cachesFolder + "/thumbnails", AppFolder::Thumbnails);
}

}  // namespace Kelvane::Mobile::App
