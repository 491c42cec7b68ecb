// Text, number and token conversions shared by the value, document-information
// and document-model code.
#pragma once

#include "support/pdf_types.h"

// PDF_Text_Encoding
enum : int32_t {
    PDF_TEXT_LATIN1 = 0,
    PDF_TEXT_WINANSI = 1,
    PDF_TEXT_PDFDOC = 2,
    PDF_TEXT_UNSUPPORTED = 3,
    PDF_TEXT_UTF16 = 4,
};

// Input encodings of PDF_Misc__Convert_String_Encoding.
enum : int32_t {
    PDF_INFO_TEXT_BYTES = 0,
    PDF_INFO_TEXT_UTF8 = 1,
    PDF_INFO_TEXT_UTF16 = 2,
};

enum PDF_Colorspace_Type : int32_t {
    PDF_CS_OTHER = 0,
    PDF_CS_DEVICE_GRAY = 1,
    PDF_CS_DEVICE_RGB = 2,
    PDF_CS_DEVICE_CMYK = 3,
    PDF_CS_DEVICE_N = 4,
    PDF_CS_CAL_GRAY = 10,
    PDF_CS_CAL_RGB = 11,
    PDF_CS_LAB = 12,
    PDF_CS_ICC_BASED = 13,
    PDF_CS_INDEXED = 20,
    PDF_CS_PATTERN = 21,
    PDF_CS_SEPARATION = 22,
};

// Streaming decoder of literal-string content: the rules of
// PDF_Misc__Unescape_String, one byte at a time, without a buffer of its own.
struct PDF_Unescaper {
    const unsigned char* content;
    size_t length;
    size_t position;
};
enum : int {
    PDF_UNESCAPE_END = 0,
    PDF_UNESCAPE_BYTE = 1,
    PDF_UNESCAPE_TRAILING_BACKSLASH = -1,  // a lone backslash ends the content
};
int PdfMiscUnescapeNext(PDF_Unescaper* decoder, unsigned char* byte);

// Literal and hex strings. Buffers made here are 0-terminated and released with
// PDF_Memory_Free by the caller.
long PDF_Misc__Escape_String(PDF_Memory_S* memory, const unsigned char* bytes, size_t length,
                             unsigned char** text, size_t* textLength);
// In place. REQUIRES: the buffer holds length + 1 bytes (a terminator is written).
long PDF_Misc__Unescape_String(unsigned char* buffer, size_t length, size_t* outLength,
                               bool measure);
long PDF_Misc__Hex_String_To_Literal_String(unsigned char* buffer, size_t length, size_t* count,
                                            bool measure);
long PDF_Misc__Literal_String_To_Hex_String(PDF_Memory_S* memory, const unsigned char* bytes,
                                            size_t length, unsigned char** text, size_t* textLength,
                                            bool measure);
long PDF_Misc__Cleanup_Line_Separators(unsigned char* buffer, bool utf16, size_t length,
                                       size_t* outLength);

// Encodings.
uint32_t PdfMiscCodePoint(int32_t encoding, unsigned char byte);
long PDF_Misc__Convert_To_UTF8(PDF_Memory_S* memory, const unsigned char* text, size_t length,
                               int32_t encoding, unsigned char** out, size_t* outLength,
                               bool measure);
long PDF_Misc__Convert_From_UTF8(PDF_Memory_S* memory, const unsigned char* text, size_t length,
                                 unsigned char** out, size_t* outLength, bool* utf16, bool measure);
long PDF_Misc__Convert_To_UTF16(PDF_Memory_S* memory, const unsigned char* text, size_t length,
                                int32_t encoding, unsigned char** out, size_t* outLength,
                                bool measure);
long PDF_Misc__Convert_String_Encoding(PDF_Context_S* context, const unsigned char* text,
                                       size_t length, int32_t encoding, unsigned char** bytes,
                                       unsigned char** hexText, size_t* bytesLength,
                                       size_t* hexLength, bool* utf16);
// The UTF-8 bytes of one code point, first byte most significant; count 0 above U+10FFFF.
uint32_t UnicodeToUtf8(uint32_t codePoint, uint32_t* byteCount);

// Numbers and dates.
// Room for the text of any finite double in fixed notation (309 digits
// before the point at most, 1074 after it for the smallest subnormal).
constexpr size_t kPdfNumberTextSize = 1100;
// The canonical text of a finite value: fixed notation with at most
// `fractionDigits` digits after the point (fewer where fewer read back as the
// same double), trailing zeros and a bare point dropped, "-0" written "0".
// -38 for infinity or NaN; -500 when the text does not fit `size` bytes with
// its terminating zero.
long PdfNumberText(int fractionDigits, double value, char* buffer, size_t size, size_t* length);
// The text of a real: the canonical text, with ".0" after it where that has
// no point, so that readers take it back as a real of the same value (an
// integer text beyond 64 bits is refused by some). Fails as PdfNumberText.
long PdfRealText(int fractionDigits, double value, char* buffer, size_t size, size_t* length);
long PDF_Number_To_Buffer(int fractionDigits, char* buffer, size_t size, size_t* length, bool limit,
                          double value);
// REQUIRES: 24 bytes. Returns 23, the length of the local time as a PDF date.
long PDF_Build_Time_String(char* buffer);
// How many digits the value takes written in decimal (1 for 0).
uint64_t PdfMiscDecimalDigits(uint64_t value);

// Buffers.
int PDF_Buffer_Compare(const void* a, const void* b, size_t count);
long PDF_Buffer_Set(unsigned char* buffer, const unsigned char* bytes, size_t length);
size_t PDF_Term_String_Length(const char* text);

// Tokenizers over memory; positions are indices from the buffer start.
size_t PDF_Misc__Read_Keyword(const unsigned char* buffer, size_t length, size_t* start,
                              size_t* keywordLength);
size_t PDF_Misc__Read_Name(const unsigned char* buffer, size_t length, size_t* start,
                           size_t* nameLength);
size_t PDF_Misc__Read_Literal_String(const unsigned char* buffer, size_t length, size_t* start,
                                     size_t* literalLength);
size_t PDF_Misc__Compare_Next(const unsigned char* buffer, size_t length, const char* keyword,
                              size_t keywordLength, int mode);
size_t PDF_Misc__Read_Integer(const unsigned char* buffer, size_t length, int64_t* value);
size_t PDF_Misc__Read_Number(const unsigned char* buffer, size_t length, double* value);

// Colour spaces.
PDF_Colorspace_Type PDF_Misc__Name_To_Colorspace(const PDF_Name_S* name);
long PDF_Misc__Number_of_Components(int32_t colourSpace, uint32_t* count);

// A list of names of at most 127 bytes each, in 128-byte slots.
struct PDF_Names_S {
    PDF_Memory_S* memory;
    char* slots;
    size_t capacity;
    size_t count;
};
PDF_Names_S* PDF_Misc__Names_New(PDF_Memory_S* memory);
long PDF_Misc__Names_Add(PDF_Names_S* list, const char* name);
int PDF_Misc__Names_Search(const PDF_Names_S* list, const char* name);
long PDF_Misc__Names_Delete(PDF_Names_S** list);
