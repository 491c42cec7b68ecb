// Text checks and the one normalisation document names need: the platform's
// strings are Unicode, so a name typed with combining accents and the same
// name typed precomposed are one name.
#pragma once

#include <string>
#include <string_view>

namespace paperon::platform {

// True when text is well-formed UTF-8: no stray continuation bytes, no
// truncated or overlong sequences, no surrogates, nothing above U+10FFFF.
bool isValidUTF8(std::string_view text);

// text in Unicode normalisation form C (canonical composition), as a
// precomposed canonical mapping gives it. REQUIRES: isValidUTF8(text); other
// text comes back unchanged.
std::string precomposedText(std::string_view text);

}  // namespace paperon::platform
