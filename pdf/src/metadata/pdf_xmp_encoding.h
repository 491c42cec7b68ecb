// The text of an XMP packet as UTF-8. A packet may be written in UTF-8,
// UTF-16 or UTF-32 of either byte order; the encoding is told by its
// byte-order mark or, without one, by the zero bytes around the packet's
// first '<', as the XMP packet rules allow.
#pragma once

#include <cstddef>
#include <string>

// UTF-8 text is returned as it is (without a byte-order mark); UTF-16 and
// UTF-32 are converted, an unpaired surrogate or a code point out of range
// becoming U+FFFD, a trailing partial code unit dropped.
std::string PdfXmpToUtf8(const char* text, size_t length);
