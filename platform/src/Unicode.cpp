/*
 * Checks UTF-8 strictly and brings text to its composed form (NFC) through ICU. precomposedText
 * validates, converts to UTF-16, and composes and converts back if the text is not normalized yet.
 * When a step fails, the input comes back unchanged.
 */
#include "platform/Unicode.h"

#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <climits>
#include <vector>

namespace paperon::platform {

bool isValidUTF8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        // Zero marks bytes that cannot start a sequence: continuation bytes, C0 and C1, which
        // could only begin overlong forms, and F5 upwards.
        size_t length = byte < 0x80                    ? 1
                        : byte >= 0xC2 && byte <= 0xDF ? 2
                        : byte >= 0xE0 && byte <= 0xEF ? 3
                        : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                       : 0;
        if (length == 0 || text.size() - i < length) return false;
        // The mask keeps the lead byte's payload bits. For E2 82 AC the length is 3 and the mask
        // 0x0F, leaving 2; the next two bytes add six bits each, giving U+20AC.
        unsigned long code = length == 1 ? byte : byte & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
        if (overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
        i += length;
    }
    return true;
}

std::string precomposedText(std::string_view text) {
    // The size limit keeps the UTF-16 buffer lengths below, up to three times the input plus one,
    // within int32_t.
    if (text.empty() || text.size() > INT_MAX / 4 || !isValidUTF8(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status)) return std::string(text);
    // UTF-16 never takes more units than UTF-8 takes bytes.
    std::vector<UChar> wide(text.size());
    int32_t wideLength = 0;
    u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &wideLength, text.data(),
                  static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return std::string(text);
    if (unorm2_isNormalized(nfc, wide.data(), wideLength, &status) && U_SUCCESS(status))
        return std::string(text);
    // ICU calls do nothing when handed a failed status, so a failure of the check above is cleared
    // before composing.
    status = U_ZERO_ERROR;
    // Composition never lengthens canonical forms by more than a factor of 3.
    std::vector<UChar> composed(static_cast<size_t>(wideLength) * 3 + 1);
    int32_t composedLength = unorm2_normalize(nfc, wide.data(), wideLength, composed.data(),
                                              static_cast<int32_t>(composed.size()), &status);
    if (U_FAILURE(status)) return std::string(text);
    // One UTF-16 unit needs at most three bytes of UTF-8; a surrogate pair needs four for its two
    // units.
    std::vector<char> out(static_cast<size_t>(composedLength) * 3 + 1);
    int32_t outLength = 0;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &outLength, composed.data(),
                composedLength, &status);
    if (U_FAILURE(status)) return std::string(text);
    return std::string(out.data(), static_cast<size_t>(outLength));
}

}  // namespace paperon::platform
