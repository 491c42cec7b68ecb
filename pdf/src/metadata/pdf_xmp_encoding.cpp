/*
 * Recognises how a packet's bytes are encoded and rewrites them as UTF-8. The table row that
 * matches the first bytes supplies the unit width, byte order and mark length that steer the
 * conversion. Unmatched or single-byte text is copied, while wider text is read unit by unit, with
 * surrogate pairs joined before each code point is appended. Only converted text has its XML
 * declaration relabelled, once the whole output exists.
 */
#include "metadata/pdf_xmp_encoding.h"

#include <cstdint>

namespace {

struct Encoding {
    const char* prefix;
    size_t prefixLength;
    size_t width;  // bytes per code unit
    bool big;
    size_t skip;  // byte-order mark length
};

// Longest prefixes first: a UTF-32LE mark starts like a UTF-16LE one.
constexpr Encoding kEncodings[] = {
    {"\x00\x00\xfe\xff", 4, 4, true, 4}, {"\xff\xfe\x00\x00", 4, 4, false, 4},
    {"\x00\x00\x00\x3c", 4, 4, true, 0}, {"\x3c\x00\x00\x00", 4, 4, false, 0},
    {"\xef\xbb\xbf", 3, 1, true, 3},     {"\xfe\xff", 2, 2, true, 2},
    {"\xff\xfe", 2, 2, false, 2},        {"\x00\x3c", 2, 2, true, 0},
    {"\x3c\x00", 2, 2, false, 0},
};

// The first matching row wins, so the table's order decides; null means that no mark or zero-byte
// pattern was found.
const Encoding* EncodingOf(const char* text, size_t length) {
    for (const Encoding& e : kEncodings) {
        if (length < e.prefixLength) continue;
        bool same = true;
        for (size_t i = 0; i < e.prefixLength; ++i) same = same && text[i] == e.prefix[i];
        if (same) return &e;
    }
    return nullptr;
}

uint32_t UnitAt(const char* text, size_t at, const Encoding& e) {
    uint32_t value = 0;
    for (size_t i = 0; i < e.width; ++i) {
        // The unsigned cast keeps bytes from 0x80 up from being sign-extended into the higher
        // bits.
        uint32_t byte = static_cast<unsigned char>(text[at + i]);
        value |= byte << (8 * (e.big ? e.width - 1 - i : i));
    }
    return value;
}

void AppendUtf8(uint32_t c, std::string* out) {
    if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) c = 0xfffd;
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
        return;
    }
    // U+20AC needs two continuation bytes: the lead is 0xe0 | 0x2, giving E2, then 82 and AC.
    int extra = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
    static const unsigned char kLead[] = {0, 0xc0, 0xe0, 0xf0};
    out->push_back(static_cast<char>(kLead[extra] | (c >> (6 * extra))));
    for (int shift = 6 * (extra - 1); shift >= 0; shift -= 6)
        out->push_back(static_cast<char>(0x80 | ((c >> shift) & 0x3f)));
}

// An XML declaration naming the packet's former encoding would now misdescribe it.
void RelabelDeclaration(std::string* text) {
    if (text->compare(0, 5, "<?xml") != 0) return;
    size_t end = text->find("?>");
    size_t at = text->find("encoding", 0);
    if (end == std::string::npos || at == std::string::npos || at > end) return;
    size_t open = text->find_first_of("\"'", at);
    if (open == std::string::npos || open > end) return;
    // The value ends at the same kind of quote that opened it.
    size_t close = text->find((*text)[open], open + 1);
    if (close == std::string::npos || close > end) return;
    text->replace(open + 1, close - open - 1, "UTF-8");
}

}  // namespace

std::string PdfXmpToUtf8(const char* text, size_t length) {
    const Encoding* e = EncodingOf(text, length);
    if (!e) return std::string(text, length);
    if (e->width == 1) return std::string(text + e->skip, length - e->skip);
    std::string out;
    out.reserve(length / e->width);
    for (size_t at = e->skip; at + e->width <= length; at += e->width) {
        uint32_t c = UnitAt(text, at, *e);
        if (e->width == 2 && c >= 0xd800 && c < 0xdc00 && at + 2 * e->width <= length) {
            uint32_t low = UnitAt(text, at + e->width, *e);
            if (low >= 0xdc00 && low <= 0xdfff) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra step then passes
                // over the low half.
                c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
                at += e->width;
            }
        }
        AppendUtf8(c, &out);
    }
    RelabelDeclaration(&out);
    return out;
}
