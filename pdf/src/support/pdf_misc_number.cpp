// Canonical number text, the PDF date of "now" and small buffer helpers.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "support/pdf_misc.h"

// Dividing until one digit is left makes 0 count as one digit; 1234 goes to 123, 12 and 1 and
// gives 4.
uint64_t PdfMiscDecimalDigits(uint64_t value) {
    uint64_t digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

namespace {

// Fraction digits of the shortest fixed text that reads back as `value`.
int ShortestFractionDigits(double value) {
    char text[kPdfNumberTextSize];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    // Zero makes the caller take the shortest form for a count of 0 or more.
    if (result.ec != std::errc()) return 0;
    const char* point = std::find(text, result.ptr, '.');
    return point == result.ptr ? 0 : static_cast<int>(result.ptr - point - 1);
}

}  // namespace

// Rounds only when fewer digits are asked for than the shortest text has: 0.126 at 2 digits gives
// 0.13, while 1.5 at 6 digits stays 1.5. A negative digit count rounds to an integer.
long PdfNumberText(int fractionDigits, double value, char* buffer, size_t size, size_t* length) {
    if (!buffer || !length || size < 3) return PDF_ERR_ARGUMENT;
    if (!std::isfinite(value)) return PDF_ERR_NUMBER_RANGE;
    // Digits past the shortest text that reads back as the value are only the
    // double's noise (1234567.1 would gain a 1 in its tenth place, 1e29 its
    // binary tail).
    char* end = buffer + (size - 1);
    // to_chars is locale-independent and correctly rounded; the point is always '.'.
    auto result = fractionDigits < ShortestFractionDigits(value)
                      ? std::to_chars(buffer, end, value, std::chars_format::fixed,
                                      std::max(fractionDigits, 0))
                      : std::to_chars(buffer, end, value, std::chars_format::fixed);
    if (result.ec != std::errc()) return PDF_ERR_ARGUMENT;
    size_t n = static_cast<size_t>(result.ptr - buffer);
    size_t point = 0;
    // Stops at the first byte that is neither a minus nor a digit; an integer has none, so its
    // trailing zeros are not trimmed.
    while (point < n && (buffer[point] == '-' || (buffer[point] >= '0' && buffer[point] <= '9')))
        ++point;
    if (point < n) {
        buffer[point] = '.';
        while (n > point + 1 && buffer[n - 1] == '0') --n;
        // With no fraction left the point goes too: 1.999 at 2 digits is written as 2.00 and ends
        // as 2.
        if (n == point + 1) n = point;
    }
    // Room for this terminator was kept by ending the conversion one byte early.
    buffer[n] = 0;
    // Rounding can leave a signed zero: -0.001 at 2 digits passes through -0.00 and -0 to become
    // 0.
    if (n == 2 && buffer[0] == '-' && buffer[1] == '0') {
        buffer[0] = '0';
        buffer[1] = 0;
        n = 1;
    }
    *length = n;
    return PDF_OK;
}

// Makes sure that the text carries a point, so 5 becomes 5.0 and 2.5 stays as it is.
long PdfRealText(int fractionDigits, double value, char* buffer, size_t size, size_t* length) {
    long status = PdfNumberText(fractionDigits, value, buffer, size, length);
    if (status != PDF_OK || std::memchr(buffer, '.', *length)) return status;
    // The three bytes are the point, the zero and the terminator.
    if (*length + 3 > size) return PDF_ERR_ARGUMENT;
    std::memcpy(buffer + *length, ".0", 3);
    *length += 2;
    return PDF_OK;
}

long PDF_Number_To_Buffer(int fractionDigits, char* buffer, size_t size, size_t* length, bool limit,
                          double value) {
    if (!buffer || !length || size < 3) return PDF_ERR_ARGUMENT;
    double bound = limit ? 32767.0 : 2147483647.0;
    double lower = limit ? -32767.0 : -2147483648.0;
    // NaN needs its own test because its comparisons are false; infinities fail the bounds.
    if (std::isnan(value) || value > bound || value < lower) return PDF_ERR_NUMBER_RANGE;
    return PdfNumberText(std::min(fractionDigits, 10), value, buffer, size - 1, length);
}

long PDF_Build_Time_String(char* buffer) {
    if (!buffer) return 0;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    long offset = local.tm_gmtoff;  // local time minus UTC, in seconds
    // An offset under a minute either way is written as Z with zero hours and minutes. For -12600
    // seconds the sign is '-' and 210 minutes become 03'30'.
    char sign = offset <= -60 ? '-' : offset >= 60 ? '+' : 'Z';
    long minutes = (offset < 0 ? -offset : offset) / 60;
    if (sign == 'Z') minutes = 0;
    int written =
        std::snprintf(buffer, 24, "D:%04d%02d%02d%02d%02d%02d%c%02ld'%02ld'", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                      sign, minutes / 60, minutes % 60);
    // snprintf reports the length it wanted, so the result is capped at the 23 characters that fit
    // before the terminator.
    return written < 0 ? 0 : written > 23 ? 23 : written;
}

// Tells only equal (0) from different (1), not which sorts first; a count of zero is equal even
// for null pointers.
int PDF_Buffer_Compare(const void* a, const void* b, size_t count) {
    if (count == 0) return 0;
    if (!a || !b) return 1;
    return std::memcmp(a, b, count) == 0 ? 0 : 1;
}

// The buffer must hold length + 1 bytes, because a 0 is written after the data.
long PDF_Buffer_Set(unsigned char* buffer, const unsigned char* bytes, size_t length) {
    if (!buffer || (!bytes && length)) return -1;
    if (length) std::memcpy(buffer, bytes, length);
    buffer[length] = 0;
    return PDF_OK;
}

size_t PDF_Term_String_Length(const char* text) { return text ? std::strlen(text) : 0; }
