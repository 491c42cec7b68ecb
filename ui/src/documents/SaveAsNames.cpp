/*
 * Takes paths apart and joins them as plain strings, without asking the file system, and checks
 * typed names against the app's rule for given names. The extension functions that accept a whole
 * path reduce it to its last component first, so a dot in a folder name does not count as the
 * start of an extension. The name check does not trim, so trimming has to come before it.
 */
#include "documents/SaveAsNames.h"

#include "app/DocumentName.h"

namespace Kelvane::Mobile::UI::saveas {
namespace {

// For "/a/b.pdf//" end is 7 and start is 3, which gives "b.pdf"; a path of slashes alone gives
// "/".
std::string lastComponent(const std::string& path) {
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return path.empty() ? "" : "/";
    size_t start = path.find_last_of('/', end);
    start = start == std::string::npos ? 0 : start + 1;
    return path.substr(start, end + 1 - start);
}

}  // namespace

std::string withoutExtension(const std::string& name) {
    size_t dot = name.find_last_of('.');
    // ".name" and "..": no extension to take off.
    if (dot == std::string::npos || name.find_first_not_of('.') > dot) return name;
    return name.substr(0, dot);
}

std::string lastComponentWithoutExtension(const std::string& path) {
    return withoutExtension(lastComponent(path));
}

std::string pathExtension(const std::string& path) {
    const std::string last = lastComponent(path);
    size_t dot = last.find_last_of('.');
    if (dot == std::string::npos || last.find_first_not_of('.') > dot) return "";
    return last.substr(dot + 1);
}

std::string appendingPathComponent(const std::string& folder, const std::string& name) {
    std::string joined = folder;
    while (joined.size() > 1 && joined.back() == '/') joined.pop_back();
    // An empty folder gives the bare name rather than a path from the root, and "/" already ends
    // in the slash it needs.
    if (joined.empty()) return name;
    if (joined != "/") joined += '/';
    return joined + name;
}

std::string appendingPathExtension(const std::string& path, const std::string& extension) {
    return extension.empty() ? path : path + "." + extension;
}

std::string trimBlanksAndTabs(const std::string& text) {
    const char* blanks = " \t";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last + 1 - first);
}

// The name becomes the saved document's name too: what the rule for given
// names refuses would only fail later, after the user has left.
bool isIllegalFileName(const std::string& name) { return !App::givenNameProblem(name).empty(); }

}  // namespace Kelvane::Mobile::UI::saveas
