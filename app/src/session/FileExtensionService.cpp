/*
 * Turns a title into a file name: adds the extension if it is missing, then replaces forbidden
 * characters by spaces.
 */
#include "app/FileExtensionService.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace Kelvane::Mobile::App {

std::string FileExtensionService::operator()(std::string name, SaveAs saveAs) const {
    // SaveAs values below 2 get ".pdf"; the others get no extension.
    return prepare(std::move(name), saveAs < 2 ? ".pdf" : "");
}

std::string FileExtensionService::operator()(std::string name, std::string extension) const {
    return prepare(std::move(name), std::move(extension));
}

std::string FileExtensionService::prepare(std::string name, std::string extension) const {
    // Compares from the end, ignoring case, so "Scan.PDF" is kept and "Scan" becomes "Scan.pdf".
    // The size test must come first, or a short name would be read past its start.
    bool endsWithExtension =
        name.size() >= extension.size() &&
        std::equal(extension.rbegin(), extension.rend(), name.rbegin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
        });
    // An empty name stays empty and does not become a bare ".pdf".
    if (!name.empty() && !extension.empty() && !endsWithExtension) name += extension;
    return removeInvalidCharacters(std::move(name));
}

std::string FileExtensionService::removeInvalidCharacters(std::string name) {
    // strchr() also finds the terminating zero, hence the separate test for it.
    for (char& c : name)
        if (std::strchr(kInvalidCharacters, c) && c != '\0') c = ' ';
    return name;
}

}  // namespace Kelvane::Mobile::App
