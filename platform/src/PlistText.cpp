/*
 * Checks and converts the text forms that the property-list writer and reader share: XML character
 * data, base64 and UTC dates. Each encoder has a decoder that accepts its output, so a change to
 * one side must be matched on the other. Dates pass through a day count relative to 1970-01-01,
 * with calendar arithmetic that needs neither the C library nor a time zone. The functions keep no
 * state between calls, and the decoders and formatDate assign their result only on success.
 */
#include "PlistText.h"

namespace paperon::platform::plist_text {
namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of kAlphabet: it returns a character's index there, or -1 for any other character,
// including '='.
int base64Digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the end. January and February
    // therefore belong to the year before.
    y -= m <= 2;
    // An era is 400 years or 146097 days, after which the calendar repeats. The adjustment for
    // negative years makes the division round down. For 1970-01-01 y is 1969, era 4, yoe 369, doy
    // 306 and doe 135080; 4 * 146097 + 135080 is 719468, so the result is 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil, again with years that start in March. Day 0 gives era 4, doe
// 135080, yoe 369, doy 306 and mp 10, which is January 1; the last line then adds the year back
// and yields 1970.
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table.
unsigned daysInMonth(int64_t y, unsigned m) {
    static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Does no bounds check, so the caller must make sure that at + count lies within the string.
bool digits(const std::string& s, size_t at, size_t count, unsigned& value) {
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        value = value * 10 + static_cast<unsigned>(s[i] - '0');
    }
    return true;
}

// Pads with zeros on the left, so 7 at width 2 becomes "07". The std::min keeps the subtraction
// from wrapping when the number is wider than the field.
void put(std::string& out, unsigned value, int width) {
    std::string s = std::to_string(value);
    out.append(static_cast<size_t>(width) - std::min(s.size(), static_cast<size_t>(width)), '0');
    out += s;
}

}  // namespace

bool isXmlText(const std::string& s, std::string* why) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        unsigned c = p[i];
        uint32_t cp;
        size_t len;
        if (c < 0x80) {
            cp = c, len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F, len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F, len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07, len = 4;
        } else {
            if (why) *why = "invalid UTF-8 at byte " + std::to_string(i);
            return false;
        }
        // Must come before the loop below, which reads len - 1 bytes past the lead byte.
        if (i + len > n) {
            if (why) *why = "truncated UTF-8 at byte " + std::to_string(i);
            return false;
        }
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) {
                if (why) *why = "invalid UTF-8 at byte " + std::to_string(i);
                return false;
            }
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // The smallest code point that needs each length. It refuses overlong forms: C0 80 decodes
        // to 0, which is below 0x80.
        static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            if (why) *why = "invalid UTF-8 at byte " + std::to_string(i);
            return false;
        }
        // XML 1.0 does not allow these characters even as character references, so escaping would
        // not help.
        if ((cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || cp == 0xFFFE || cp == 0xFFFF) {
            if (why) *why = "character U+" + std::to_string(cp) + " (decimal) is not allowed";
            return false;
        }
        i += len;
    }
    return true;
}

std::string encodeBase64(const std::vector<unsigned char>& bytes) {
    std::string out;
    size_t line = 0;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = static_cast<uint32_t>(bytes[i]) << 16;
        // The bytes left, counting this one. With one left the quad ends in "==", with two in "=".
        size_t have = bytes.size() - i;
        if (have > 1) v |= static_cast<uint32_t>(bytes[i + 1]) << 8;
        if (have > 2) v |= bytes[i + 2];
        // The break is added only when another quad follows, so the output never ends in a
        // newline. 76 characters are 19 quads, so no quad is split.
        if (line == 76) {
            out += '\n';
            line = 0;
        }
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += have > 1 ? kAlphabet[(v >> 6) & 63] : '=';
        out += have > 2 ? kAlphabet[v & 63] : '=';
        line += 4;
    }
    return out;
}

bool decodeBase64(const std::string& text, std::vector<unsigned char>& bytes) {
    std::vector<unsigned char> out;
    uint32_t quad = 0;
    int count = 0;
    int padding = 0;
    for (char c : text) {
        if (isXmlSpace(c)) continue;
        if (c == '=') {
            // Padding may stand only in the third or fourth place of a quad.
            if (count < 2) return false;
            ++padding;
            ++count;
        } else {
            int d = base64Digit(c);
            if (d < 0 || padding > 0) return false;
            quad = (quad << 6) | static_cast<uint32_t>(d);
            ++count;
        }
        if (count == 4) {
            // Moves a short quad up to its place in 24 bits. "TQ==" gives 19 * 64 + 16 = 1232;
            // shifted by 12 bits that is 0x4D0000, and only the byte 0x4D is kept.
            quad <<= 6 * padding;
            out.push_back(static_cast<unsigned char>(quad >> 16));
            if (padding < 2) out.push_back(static_cast<unsigned char>(quad >> 8));
            if (padding < 1) out.push_back(static_cast<unsigned char>(quad));
            if (padding > 0) {
                count = -1;  // nothing may follow the padded quad
                continue;
            }
            quad = 0;
            count = 0;
        } else if (count < 0) {
            return false;
        }
    }
    // One to three characters left over mean an unfinished quad. Empty input is valid and gives no
    // bytes.
    if (count != 0 && count != -1) return false;
    bytes = std::move(out);
    return true;
}

bool formatDate(int64_t unixSeconds, std::string& text) {
    // Keep the arithmetic far from overflow; the year test below does the real check.
    if (unixSeconds < -70000000000LL || unixSeconds > 260000000000LL) return false;
    // Rounds down for times before 1970 too, so rest stays between 0 and 86399. For -1 the day is
    // -1 and rest is 86399, which is 1969-12-31T23:59:59Z.
    int64_t days = unixSeconds >= 0 ? unixSeconds / 86400 : -((-unixSeconds + 86399) / 86400);
    int64_t rest = unixSeconds - days * 86400;
    int64_t y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    if (y < 1 || y > 9999) return false;
    std::string out;
    put(out, static_cast<unsigned>(y), 4);
    out += '-';
    put(out, m, 2);
    out += '-';
    put(out, d, 2);
    out += 'T';
    put(out, static_cast<unsigned>(rest / 3600), 2);
    out += ':';
    put(out, static_cast<unsigned>(rest / 60 % 60), 2);
    out += ':';
    put(out, static_cast<unsigned>(rest % 60), 2);
    out += 'Z';
    text = std::move(out);
    return true;
}

// Accepts only the 20-character form that formatDate writes. The length is tested first because
// the indexing here and in digits depends on it.
bool parseDate(const std::string& text, int64_t& unixSeconds) {
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != 'Z')
        return false;
    unsigned y, mo, d, h, mi, s;
    if (!digits(text, 0, 4, y) || !digits(text, 5, 2, mo) || !digits(text, 8, 2, d) ||
        !digits(text, 11, 2, h) || !digits(text, 14, 2, mi) || !digits(text, 17, 2, s))
        return false;
    // The month is checked before daysInMonth uses it as an index. A leap second, written as 60,
    // is refused.
    if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo) || h > 23 || mi > 59 ||
        s > 59)
        return false;
    unixSeconds = daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
    return true;
}

}  // namespace paperon::platform::plist_text
