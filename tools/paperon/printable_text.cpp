/*
 * Builds the printed form in one pass, copying or escaping each byte on its own.
 */
#include "printable_text.h"

namespace paperon::tools {

std::string Printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Unsigned, because where char is signed UTF-8 bytes from 0x80 up would be negative and
        // fall into the escapes.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            // High half first: 0x1B gives 1 and 11, written \x1B.
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

}  // namespace paperon::tools
