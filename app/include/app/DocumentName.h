// Document names become file and folder names in the documents folder, so
// every name is checked here before any path is built from it, and every path
// is checked to lie inside its folder before anything is written, moved or
// deleted there.
//
// A valid name is not empty, is not "." or "..", does not start with "."
// (which would hide the document or reach a parent), and holds no path
// separator ("/" or "\") and no control character (bytes below 0x20 and
// 0x7F), and is at most kLongestDocumentName bytes long. Other bytes, UTF-8
// included, are allowed.
#pragma once

#include <cstddef>
#include <string>

namespace Kelvane::Mobile::App {

// File systems hold at most 255 bytes in one name; a document's file adds
// ".pdf", ".jpg" or ".png" to its name.
constexpr size_t kLongestFileName = 255;
constexpr size_t kLongestDocumentName = kLongestFileName - 4;

// Why name cannot name a document, or an empty text when it can.
std::string documentNameProblem(std::string const& name);
inline bool isValidDocumentName(std::string const& name) {
    return documentNameProblem(name).empty();
}
// Why the page files of a series of `pages` pages under name would not fit in
// a file name, or an empty text when they do.
std::string seriesNameProblem(std::string const& name, int pages);
// The eight characters the rename dialogs refuse anywhere in a name.
constexpr const char* kForbiddenNameCharacters = "\\/:*?<>|";
// Why a name a person gave (a command's argument, a rename dialog's trimmed
// text) cannot be taken as given, or an empty text when it can: what
// documentNameProblem refuses, blanks only, a blank (space or tab) at either
// end, one of the eight characters, bytes that are not UTF-8, or a bidirectional
// control character (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069). The list
// shows names as they are, so none of these is quietly mended.
std::string givenNameProblem(std::string const& name);
// A given name as documents are named: in Unicode normalisation form C, so
// one name typed precomposed or with combining accents is one document.
// Text that is not UTF-8 comes back unchanged.
std::string documentNameFromGiven(std::string const& name);

// Throws InvalidArgumentException "invalid document name: <reason>" for an
// invalid name.
void checkDocumentName(std::string const& name);

// True when path lies strictly inside folder once both are made absolute, with
// "." and ".." removed and the symbolic links of their existing parts resolved
// (a link inside the folder that leads out of it is outside). The folder itself
// is not inside itself. Neither path needs to exist.
bool isInsideFolder(std::string const& path, std::string const& folder);
// Throws IOException "refused to touch <path>: it is not inside <folder>"
// when isInsideFolder is false.
void checkInsideFolder(std::string const& path, std::string const& folder);

}  // namespace Kelvane::Mobile::App
