// File names on the save-as screen: path pieces as the platform's string
// paths give them, and the checks of a name the user types.
#pragma once

#include <string>

namespace Kelvane::Mobile::UI::saveas {

// The last component (trailing slashes ignored) less its extension.
std::string lastComponentWithoutExtension(const std::string& path);
// The name less the part from its last dot on ("a.b" -> "a"; ".a" stays).
std::string withoutExtension(const std::string& name);
// The last component's extension without the dot; empty when none.
std::string pathExtension(const std::string& path);
// folder + "/" + name with one slash between them.
std::string appendingPathComponent(const std::string& folder, const std::string& name);
// path + "." + extension; path itself for an empty extension.
std::string appendingPathExtension(const std::string& path, const std::string& extension);
// Blanks and tabs off both ends (line ends stay).
std::string trimBlanksAndTabs(const std::string& text);
// A name that may not become a file or document name: any of \ / : * ? < > |,
// or one the rule for given names refuses (".", "..", a leading dot, control
// bytes, text that is not UTF-8). REQUIRES: name is trimmed and not empty.
bool isIllegalFileName(const std::string& name);

}  // namespace Kelvane::Mobile::UI::saveas
