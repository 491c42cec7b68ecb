// Token readers over an input source: one callback call per byte, exact consumption.
#include <charconv>
#include <limits>

#include "support/pdf_read_data.h"

namespace {

// The end of the data and a failed read look the same here: false.
bool ReadByte(PDF_Read_Data_S* source, uint64_t offset, unsigned char* byte) {
    return PDF_Read_Data_Array(source, byte, offset, 1) == 1;
}

bool IsTokenEnd(unsigned char byte) { return PDF_Is_Whitespace(byte) || PDF_Is_Delimiter(byte); }

bool IsDigit(unsigned char byte) { return byte >= '0' && byte <= '9'; }

// Longest digit text, point included, that is converted as a whole.
constexpr size_t kNumberText = 400;

// The count includes the byte found. Two spaces, %x, a line feed and then 7 give 6, with 7 stored.
long Skip(PDF_Read_Data_S* source, uint64_t offset, unsigned char* found, bool comments) {
    if (!source) return PDF_ERR_ARGUMENT;
    long count = 0;
    unsigned char byte = 0;
    bool inComment = false;
    while (ReadByte(source, offset + static_cast<uint64_t>(count), &byte)) {
        ++count;
        if (inComment) {
            // The CR or LF that closes the comment is consumed with it.
            inComment = byte != '\r' && byte != '\n';
        } else if (comments && byte == '%') {
            inComment = true;
        } else if (!PDF_Is_Whitespace(byte)) {
            if (found) *found = byte;
            return count;
        }
    }
    // The data ended before a token began; the found byte is left untouched.
    return 0;
}

}  // namespace

bool PDF_Is_Whitespace(unsigned char byte) {
    // NUL counts as whitespace, while the vertical tab 0x0B does not, so the C function isspace is
    // no substitute.
    return byte == 0x00 || byte == 0x09 || byte == 0x0A || byte == 0x0C || byte == 0x0D ||
           byte == 0x20;
}

bool PDF_Is_Delimiter(unsigned char byte) {
    switch (byte) {
        case '%':
        case '(':
        case ')':
        case '/':
        case '<':
        case '>':
        case '[':
        case ']':
        case '{':
        case '}':
            return true;
        default:
            return false;
    }
}

long PDF_Read_Skip_Whitespace(PDF_Read_Data_S* source, uint64_t offset, unsigned char* found) {
    return Skip(source, offset, found, false);
}

long PDF_Read_Skip_Comment_And_Whitespace(PDF_Read_Data_S* source, uint64_t offset,
                                          unsigned char* found) {
    return Skip(source, offset, found, true);
}

// Accepts a leading minus but no plus. The count covers skipped bytes and the ending whitespace:
// 42 and a space give 3, while 42 before a comment gives 2.
long PDF_Read_Data_Integer(PDF_Read_Data_S* source, uint64_t* magnitude, uint64_t offset,
                           int* sign) {
    if (!source || !magnitude) return PDF_ERR_ARGUMENT;
    // Outputs are set before parsing, so a refusal leaves the magnitude at 0, though the sign may
    // already be -1.
    if (sign) *sign = 1;
    *magnitude = 0;
    unsigned char byte = 0;
    long count = PDF_Read_Skip_Comment_And_Whitespace(source, offset, &byte);
    if (count <= 0) return 0;
    if (byte == '-') {
        if (sign) *sign = -1;
        if (!ReadByte(source, offset + static_cast<uint64_t>(count), &byte)) return 0;
        ++count;
    }
    if (!IsDigit(byte)) return 0;
    uint64_t value = 0;
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    while (IsDigit(byte)) {
        uint64_t digit = static_cast<uint64_t>(byte - '0');
        // After 1844674407370955161 a digit 5 still fits, being the largest 64-bit value, but a 6
        // is refused.
        if (value > (kMax - digit) / 10) return 0;  // refuse what 64 bits cannot hold
        value = value * 10 + digit;
        // Digits that run into the end of the data are refused, because an ending byte is
        // required.
        if (!ReadByte(source, offset + static_cast<uint64_t>(count), &byte)) return 0;
        ++count;
    }
    // A comment ends the digits as whitespace does; it is left for the next reader.
    if (byte == '%')
        --count;
    else if (!PDF_Is_Whitespace(byte))
        return 0;
    *magnitude = value;
    return count;
}

long PDF_Read_Data_Number(PDF_Read_Data_S* source, double* value, uint8_t* fractionDigits,
                          uint64_t offset) {
    if (!source || !value || !fractionDigits) return PDF_ERR_ARGUMENT;
    PDF_Number_Read_S read;
    // A refused number gives 0 for both outputs.
    long count = PDF_Read_Data_Number_Exact(source, offset, &read);
    *value = count > 0 ? read.value : 0;
    *fractionDigits = count > 0 ? read.fractionDigits : 0;
    return count;
}

// The fields mean something only when the result is positive: a refusal partway may leave digits
// behind without their terminator.
long PDF_Read_Data_Number_Exact(PDF_Read_Data_S* source, uint64_t offset, PDF_Number_Read_S* read) {
    if (!source || !read) return PDF_ERR_ARGUMENT;
    read->value = 0;
    read->fractionDigits = 0;
    read->point = false;
    read->negative = false;
    read->exact = false;
    read->integer = 0;
    read->digitCount = 0;
    read->digits[0] = 0;
    unsigned char byte = 0;
    long count = PDF_Read_Skip_Comment_And_Whitespace(source, offset, &byte);
    if (count <= 0) return 0;
    // `count` bytes consumed so far including `byte`; `more` tells whether `byte` is valid.
    auto next = [&]() {
        bool more = ReadByte(source, offset + static_cast<uint64_t>(count), &byte);
        // Only a byte that arrived is counted, so the count stays exact at the end of the data.
        if (more) ++count;
        return more;
    };
    double sign = 1;
    bool more = true;
    if (byte == '+' || byte == '-') {
        sign = byte == '-' ? -1 : 1;
        if (!next()) return 0;
    }
    // The digits are kept as text so the value is the double nearest to it,
    // which the writer's shortest text then gives back unchanged; a longer
    // text than the buffer holds is summed digit by digit instead.
    char text[kNumberText];
    // Goes on counting past the buffer, which is how the conversion below learns that the text is
    // incomplete. The sign is not kept and is applied at the end.
    size_t kept = 0;
    auto keep = [&]() {
        if (kept < sizeof text) text[kept] = static_cast<char>(byte);
        ++kept;
    };
    double magnitude = 0;
    int integerDigits = 0;
    // An integer's own value, which a double holds only up to 2^53, and its
    // significant digits for one beyond 64 bits.
    uint64_t whole = 0;
    // Once false it stays false, and the partial whole is no longer used.
    bool wholeFits = true;
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    while (more && IsDigit(byte)) {
        keep();
        auto digit = static_cast<uint64_t>(byte - '0');
        magnitude = magnitude * 10 + static_cast<double>(digit);
        if (wholeFits && whole > (kMax - digit) / 10) wholeFits = false;
        if (wholeFits) whole = whole * 10 + digit;
        // Leading zeros are dropped, so 007 leaves 7, and one byte stays free for the terminator.
        // Digits that find no room belong to a number too large for a double, which is refused
        // below.
        if ((read->digitCount > 0 || digit != 0) && read->digitCount + 1 < sizeof read->digits)
            read->digits[read->digitCount++] = static_cast<char>(byte);
        ++integerDigits;
        more = next();
    }
    int digitsAfterPoint = 0;
    bool point = more && byte == '.';
    if (point) {
        keep();
        double scale = 0.1;
        more = next();
        while (more && IsDigit(byte)) {
            keep();
            magnitude += (byte - '0') * scale;
            scale *= 0.1;
            // The cap keeps a very long fraction from overflowing the counter; the reported figure
            // stops at 127 anyway.
            if (digitsAfterPoint < 1000) ++digitsAfterPoint;
            more = next();
        }
    }
    // A sign or point alone is no number, whereas 5. and .5 both are.
    if (integerDigits == 0 && digitsAfterPoint == 0) return 0;
    // Refuses text such as 12abc instead of returning its leading digits.
    if (more && !IsTokenEnd(byte)) return 0;
    // When the text is out of range from_chars leaves the magnitude unchanged, so the running sum
    // stands, and an overflow has already become infinity there.
    if (kept <= sizeof text) std::from_chars(text, text + kept, magnitude);
    // A number too large for a double is refused rather than read as infinity.
    if (magnitude > std::numeric_limits<double>::max()) return 0;
    read->value = sign * magnitude;
    read->negative = sign < 0;
    read->point = point;
    if (point)
        read->fractionDigits = static_cast<uint8_t>(digitsAfterPoint < 1     ? 1
                                                    : digitsAfterPoint > 127 ? 127
                                                                             : digitsAfterPoint);
    constexpr uint64_t kLargest = std::numeric_limits<int64_t>::max();
    // The extra case admits -2^63, whose magnitude is one above the largest int64_t; the same
    // digits without a minus are not exact. A number with a point never is, not even 4.0.
    if (!point && wholeFits && (whole <= kLargest || (sign < 0 && whole == kLargest + 1))) {
        read->exact = true;
        // Negated in unsigned arithmetic, so that -2^63 needs no signed overflow.
        read->integer = static_cast<int64_t>(sign < 0 ? 0 - whole : whole);
    }
    read->digits[read->digitCount] = 0;
    // For 12 and a space the count is 3 and the result 2; at the end of the data no ending byte
    // was counted, so nothing is taken off.
    return more ? count - 1 : count;  // the ending byte is not consumed
}

long PDF_Read_Data_Element(PDF_Read_Data_S* source, unsigned char* buffer, size_t* length,
                           uint64_t offset) {
    if (!source || !buffer || !length) return PDF_ERR_ARGUMENT;
    // On entry the length is the room in the buffer; it is overwritten only on success, and no
    // terminator is added.
    size_t capacity = *length;
    if (capacity == 0) return 0;
    unsigned char byte = 0;
    long skipped = PDF_Read_Skip_Comment_And_Whitespace(source, offset, &byte);
    if (skipped <= 0) return 0;
    // The skip count includes the first byte of the token, which is not whitespace.
    long whitespace = skipped - 1;
    uint64_t position = offset + static_cast<uint64_t>(whitespace);
    size_t copied = 0;
    bool more = true;
    while (more && !IsTokenEnd(byte)) {
        // Checked only when another byte must be stored, so a token of exactly the buffer's size
        // still fits.
        if (copied == capacity) return 0;
        buffer[copied++] = byte;
        more = ReadByte(source, position + copied, &byte);
    }
    *length = copied;
    // A space followed by obj< gives 1 + 3 = 4. A delimiter at the offset itself gives 0 with the
    // length set to 0, which differs from a refusal, where the length is unchanged.
    return whitespace + static_cast<long>(copied);
}
