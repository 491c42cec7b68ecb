// Tokenizers over memory buffers, colour-space names and the name list.
#include <cstring>
#include <limits>

#include "objects/pdf_name_text.h"
#include "objects/pdf_values.h"
#include "support/pdf_memory.h"
#include "support/pdf_misc.h"
#include "support/pdf_read_data.h"

namespace {

// Whitespace and comments (from % through the next CR or LF).
size_t SkipWhitespace(const unsigned char* buffer, size_t length, size_t i) {
    // Loops because whitespace and comments may alternate. The result never exceeds the length,
    // which lets callers subtract it from the length.
    while (i < length) {
        // The inner loop stops on the CR or LF itself, which the next round then skips as
        // whitespace. A comment with no line end runs to the end of the buffer.
        if (buffer[i] == '%') {
            while (i < length && buffer[i] != '\r' && buffer[i] != '\n') ++i;
        } else if (PDF_Is_Whitespace(buffer[i])) {
            ++i;
        } else {
            break;
        }
    }
    return i;
}

bool TokenEnd(const unsigned char* buffer, size_t length, size_t i) {
    // The bounds test comes first, so the byte at the end of the buffer is never read.
    return i >= length || PDF_Is_Whitespace(buffer[i]) || PDF_Is_Delimiter(buffer[i]);
}

bool IsDigit(unsigned char byte) { return byte >= '0' && byte <= '9'; }

}  // namespace

// Reports the token as a position and length in the buffer, without copying. For two spaces
// followed by obj<< the start is 2, the length 3 and the result 5. A delimiter in first place
// gives a length of 0.
size_t PDF_Misc__Read_Keyword(const unsigned char* buffer, size_t length, size_t* start,
                              size_t* keywordLength) {
    if (!buffer || !start || !keywordLength) return 0;
    size_t i = SkipWhitespace(buffer, length, 0);
    *start = *keywordLength = 0;
    // Nothing but whitespace counts as consumed, with start and length both 0.
    if (i >= length) return length;
    *start = i;
    while (!TokenEnd(buffer, length, i)) ++i;
    *keywordLength = i - *start;
    return i;
}

// The reported range leaves out the slash and is the raw text, with any # escapes still in it. A
// space followed by /Type gives start 2, length 4 and result 6.
size_t PDF_Misc__Read_Name(const unsigned char* buffer, size_t length, size_t* start,
                           size_t* nameLength) {
    if (!buffer || !start || !nameLength) return 0;
    size_t i = SkipWhitespace(buffer, length, 0);
    *start = *nameLength = 0;
    if (i >= length) return length;
    // Zero means another kind of token comes next, whereas a buffer with nothing left returned its
    // full length above.
    if (buffer[i] != '/') return 0;
    *start = ++i;
    while (!TokenEnd(buffer, length, i)) ++i;
    *nameLength = i - *start;
    return i;
}

// The reported range includes both outer parentheses: a space followed by (a(b)c) gives start 1,
// length 7 and result 8. The outputs are written only on success.
size_t PDF_Misc__Read_Literal_String(const unsigned char* buffer, size_t length, size_t* start,
                                     size_t* literalLength) {
    if (!buffer || !start || !literalLength) return 0;
    size_t i = SkipWhitespace(buffer, length, 0);
    if (i >= length || buffer[i] != '(') return 0;
    size_t open = i++;
    // Counts open parentheses, so that a balanced inner pair does not end the string.
    size_t depth = 1;
    while (i < length) {
        unsigned char byte = buffer[i++];
        if (byte == '\\') {
            // This may step past the end when the backslash is the last byte; the loop condition
            // then ends the scan and the string is reported as not found.
            ++i;  // the escaped byte never counts
        } else if (byte == '(') {
            ++depth;
        } else if (byte == ')' && --depth == 0) {
            *start = open;
            *literalLength = i - open;
            return i;
        }
    }
    return 0;
}

// Mode 0 accepts a bare prefix match, mode 1 wants whitespace after the keyword, and other modes
// accept whitespace or a delimiter.
size_t PDF_Misc__Compare_Next(const unsigned char* buffer, size_t length, const char* keyword,
                              size_t keywordLength, int mode) {
    if (!buffer || !keyword) return 0;
    size_t i = SkipWhitespace(buffer, length, 0);
    if (keywordLength > length - i) return 0;
    for (size_t k = 0; k < keywordLength; ++k) {
        unsigned char byte = buffer[i + k];
        // A byte from 0x80 up never matches, even when the keyword holds the same byte.
        if (byte >= 0x80 || byte != static_cast<unsigned char>(keyword[k])) return 0;
    }
    i += keywordLength;
    // The end of the buffer ends the keyword in every mode.
    if (i == length || mode == 0) return i;
    unsigned char after = buffer[i];
    bool ends =
        mode == 1 ? PDF_Is_Whitespace(after) : PDF_Is_Whitespace(after) || PDF_Is_Delimiter(after);
    // The ending byte is counted as well: obj followed by a space gives 4 in mode 1, but 3 in mode
    // 0.
    return ends ? i + 1 : 0;
}

// Stops at the first byte that is not a digit without judging it, so 12.5 gives 12 and a result of
// 2.
size_t PDF_Misc__Read_Integer(const unsigned char* buffer, size_t length, int64_t* value) {
    if (!buffer || !value) return 0;
    size_t i = SkipWhitespace(buffer, length, 0);
    bool negative = false;
    if (i < length && (buffer[i] == '+' || buffer[i] == '-')) negative = buffer[i++] == '-';
    if (i >= length || !IsDigit(buffer[i])) return 0;
    uint64_t magnitude = 0;
    // The negative range reaches one further, to 2^63.
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    while (i < length && IsDigit(buffer[i])) {
        uint64_t digit = static_cast<uint64_t>(buffer[i++] - '0');
        // Tested before multiplying, so the magnitude cannot wrap. With 922337203685477580 read so
        // far, a final 8 is refused for a positive number but accepted after a minus.
        if (magnitude > (limit - digit) / 10) return 0;  // refuse a value beyond 64 bits
        magnitude = magnitude * 10 + digit;
    }
    *value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return i;
}

// Sums digit by digit, so 12.5 is 12 plus 5 * 0.1. Long fractions gather rounding error and may
// miss the nearest double. A lone point is accepted as 0.
size_t PDF_Misc__Read_Number(const unsigned char* buffer, size_t length, double* value) {
    if (!buffer || !value) return 0;
    size_t i = SkipWhitespace(buffer, length, 0);
    double sign = 1;
    if (i < length && (buffer[i] == '+' || buffer[i] == '-')) sign = buffer[i++] == '-' ? -1 : 1;
    if (i >= length || !(IsDigit(buffer[i]) || buffer[i] == '.')) return 0;
    double magnitude = 0;
    while (i < length && IsDigit(buffer[i])) magnitude = magnitude * 10 + (buffer[i++] - '0');
    if (i < length && buffer[i] == '.') {
        ++i;
        double scale = 0.1;
        while (i < length && IsDigit(buffer[i])) {
            magnitude += (buffer[i++] - '0') * scale;
            scale *= 0.1;
        }
    }
    *value = sign * magnitude;
    return i;
}

PDF_Colorspace_Type PDF_Misc__Name_To_Colorspace(const PDF_Name_S* name) {
    static const struct {
        const char* text;
        PDF_Colorspace_Type type;
    } kNames[] = {{"DeviceGray", PDF_CS_DEVICE_GRAY},
                  {"DeviceRGB", PDF_CS_DEVICE_RGB},
                  {"DeviceCMYK", PDF_CS_DEVICE_CMYK},
                  {"DeviceN", PDF_CS_DEVICE_N},
                  {"CalGray", PDF_CS_CAL_GRAY},
                  {"CalRGB", PDF_CS_CAL_RGB},
                  {"Lab", PDF_CS_LAB},
                  {"ICCBased", PDF_CS_ICC_BASED},
                  {"Indexed", PDF_CS_INDEXED},
                  {"Pattern", PDF_CS_PATTERN},
                  {"Separation", PDF_CS_SEPARATION}};
    // A null name and a name outside the table get the same answer.
    if (!name) return PDF_CS_OTHER;
    for (const auto& entry : kNames)
        if (PDF_Name__Compare(name, entry.text) == 0) return entry.type;
    return PDF_CS_OTHER;
}

long PDF_Misc__Number_of_Components(int32_t colourSpace, uint32_t* count) {
    if (!count) return PDF_ERR_ARGUMENT;
    switch (colourSpace) {
        case PDF_CS_DEVICE_GRAY:
        case PDF_CS_CAL_GRAY:
            *count = 1;
            return PDF_OK;
        case PDF_CS_DEVICE_RGB:
        case PDF_CS_CAL_RGB:
        case PDF_CS_LAB:
            *count = 3;
            return PDF_OK;
        case PDF_CS_DEVICE_CMYK:
            *count = 4;
            return PDF_OK;
        // Takes in the spaces whose count is not fixed by the type alone, such as ICCBased and
        // DeviceN. The count is left untouched.
        default:
            return PDF_ERR_NO_COMPONENTS;
    }
}

namespace {
// Bytes per stored name including its terminator, so the longest name has 127 characters.
constexpr size_t kNameSlot = 128;
}

PDF_Names_S* PDF_Misc__Names_New(PDF_Memory_S* memory) {
    PDF_Names_S* list = PDF_Memory_New_Record<PDF_Names_S>(memory);
    // Kept in the list because adding and deleting allocate and free through it.
    if (list) list->memory = memory;
    return list;
}

// Names are copied into fixed slots, and a name already present is stored again.
long PDF_Misc__Names_Add(PDF_Names_S* list, const char* name) {
    if (!list || !name) return PDF_ERR_ARGUMENT;
    size_t length = std::strlen(name);
    if (length >= kNameSlot) return PDF_ERR_NAME_TOO_LONG;
    size_t needed = (list->count + 1) * kNameSlot;
    if (needed > list->capacity) {
        // Capacity is in bytes and goes 128, 256, 512; each call needs just one more slot, so a
        // single doubling is enough.
        size_t grown = list->capacity ? list->capacity * 2 : kNameSlot;
        // The new block is obtained before the old one is released, so a failed allocation leaves
        // the list as it was.
        void* slots = PDF_Memory_Alloc(list->memory, grown);
        if (!slots) return PDF_ERR_OUT_OF_MEMORY;
        if (list->slots) {
            std::memcpy(slots, list->slots, list->count * kNameSlot);
            PDF_Memory_Free(list->memory, &list->slots);
        }
        list->slots = static_cast<char*>(slots);
        list->capacity = grown;
    }
    // The extra byte is the terminator, which the search relies on to measure each slot.
    std::memcpy(list->slots + list->count * kNameSlot, name, length + 1);
    ++list->count;
    return PDF_OK;
}

int PDF_Misc__Names_Search(const PDF_Names_S* list, const char* name) {
    if (!list || !name) return 0;
    for (size_t i = 0; i < list->count; ++i)
        if (PdfNameTextsEqual(list->slots + i * kNameSlot, std::strlen(list->slots + i * kNameSlot),
                              name, std::strlen(name)))
            return 1;
    return 0;
}

long PDF_Misc__Names_Delete(PDF_Names_S** list) {
    if (!list || !*list) return PDF_ERR_ARGUMENT;
    // Read first, because the record that holds it is deleted below.
    PDF_Memory_S* memory = (*list)->memory;
    if ((*list)->slots) PDF_Memory_Free(memory, &(*list)->slots);
    return PDF_Memory_Delete_Record(memory, list);
}
