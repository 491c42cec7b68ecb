/*
 * Converts text between encoded bytes and sequences of Unicode code points. Three readers turn
 * UTF-8, UTF-16BE or single-byte text into a std::u32string, and two writers turn such a sequence
 * back into bytes. The UTF-16 reader skips its first two bytes without looking at them, so text
 * with a little-endian mark or none has to go through PdfNormalisedUtf16 first.
 */
#include "document/pdf_text_points.h"

#include <cstdint>

#include "support/pdf_misc.h"

// Appends to *out without clearing it; on false, the points decoded so far remain there.
bool PdfUtf8CodePoints(const unsigned char* text, size_t length, std::u32string* out) {
    for (size_t i = 0; i < length;) {
        unsigned char lead = text[i];
        int extra = lead < 0x80             ? 0
                    : (lead & 0xE0) == 0xC0 ? 1
                    : (lead & 0xF0) == 0xE0 ? 2
                    : (lead & 0xF8) == 0xF0 ? 3
                                            : -1;
        // The lead and its extra bytes must all fit: E2 82 at the end needs 2 extra bytes with
        // only 2 left in total, so it is refused.
        if (extra < 0 || length - i <= static_cast<size_t>(extra)) return false;
        // The mask keeps the lead's payload bits: E2 82 AC gives 2, then 0x82, then 0x20AC.
        uint32_t cp = extra == 0 ? lead : lead & (0x3Fu >> extra);
        for (int k = 1; k <= extra; ++k) {
            unsigned char next = text[i + static_cast<size_t>(k)];
            if ((next & 0xC0) != 0x80) return false;
            cp = cp << 6 | (next & 0x3Fu);
        }
        if (cp > 0x10FFFF) return false;
        out->push_back(cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

std::string PdfNormalisedUtf16(const unsigned char* text, size_t length) {
    bool big = length >= 2 && text[0] == 0xFE && text[1] == 0xFF;
    bool little = length >= 2 && text[0] == 0xFF && text[1] == 0xFE;
    std::string out = big || little ? std::string() : std::string("\xFE\xFF");
    out.append(reinterpret_cast<const char*>(text), length);
    if (little) {
        out[0] = '\xFE';
        out[1] = '\xFF';
        // Starts after the mark; an odd last byte stays unswapped.
        for (size_t i = 2; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
    }
    return out;
}

std::u32string PdfLatin1CodePoints(const std::string& bytes) {
    std::u32string out;
    // The cast keeps bytes from 0x80 up from turning negative where char is signed.
    for (char c : bytes) out.push_back(static_cast<unsigned char>(c));
    return out;
}

std::u32string PdfUtf16CodePoints(const std::string& text) {
    std::u32string out;
    auto unit = [&](size_t i) {
        return static_cast<uint32_t>(static_cast<unsigned char>(text[i]) << 8 |
                                     static_cast<unsigned char>(text[i + 1]));
    };
    for (size_t i = 2; i + 1 < text.size(); i += 2) {
        uint32_t u = unit(i);
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < text.size()) {
            uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                out.push_back(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        out.push_back(u);
    }
    return out;
}

std::string PdfUtf8Of(const std::u32string& points) {
    std::string out;
    for (uint32_t cp : points) {
        uint32_t count = 0;
        uint32_t packed = UnicodeToUtf8(cp, &count);
        // The first UTF-8 byte sits highest in packed, so bytes are written from the top down.
        for (uint32_t k = count; k-- > 0;) out += static_cast<char>(packed >> (8 * k) & 0xFF);
    }
    return out;
}

std::string PdfUtf16Of(const std::u32string& points) {
    std::string out("\xFE\xFF");
    auto put = [&](uint32_t unit) {
        out += static_cast<char>(unit >> 8 & 0xFF);
        out += static_cast<char>(unit & 0xFF);
    };
    for (uint32_t cp : points) {
        if (cp > 0xFFFF) {
            // 0x1F600 leaves 0xF600, split into D83D and DE00.
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}
