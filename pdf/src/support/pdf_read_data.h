// Input source over the caller's positional read callback, and the token readers
// every parser of the library uses. Readers ask for exactly the bytes they need.
#pragma once

#include "support/pdf_types.h"

struct PDF_Read_Data_S {
    PDF_Callback_Read callback;
    void* user;
    uint64_t references;
    // Unique among the sources of the process, unlike an address a freed
    // source's successor may take.
    uint64_t serial;
};

// Byte classes of the PDF syntax.
bool PDF_Is_Whitespace(unsigned char byte);
bool PDF_Is_Delimiter(unsigned char byte);

long PDF_Read_Data_New(PDF_Read_Data_S** out, PDF_Memory_S* memory, PDF_Callback_Read callback,
                       void* user, PDF_Message_S* message);
long PDF_Read_Data_Add_Ref(PDF_Read_Data_S* source);
long PDF_Read_Data_Delete(PDF_Read_Data_S** source, PDF_Memory_S* memory);

// The callback's byte count; 0 when anything is missing or count is 0.
size_t PDF_Read_Data_Array(PDF_Read_Data_S* source, void* buffer, uint64_t offset, size_t count);
// Big-endian; 2 or 4, or 0 (value untouched) when fewer bytes arrive.
long PDF_Read_Data_UShort(PDF_Read_Data_S* source, uint16_t* value, uint64_t offset);
long PDF_Read_Data_ULong(PDF_Read_Data_S* source, uint32_t* value, uint64_t offset);

// Token readers: the result is the byte count from `offset`, 0 for "not found",
// -500 for missing arguments.
// Counts up to and including the first non-whitespace byte, which is stored.
long PDF_Read_Skip_Whitespace(PDF_Read_Data_S* source, uint64_t offset, unsigned char* found);
// As above, with comments (from % through the next CR or LF) skipped as whitespace.
long PDF_Read_Skip_Comment_And_Whitespace(PDF_Read_Data_S* source, uint64_t offset,
                                          unsigned char* found);
// Digits must end in PDF whitespace, which is consumed, or in a comment, which
// is not. Refuses (0) a magnitude beyond 64 bits. The sign is returned apart:
// 1 or -1.
long PDF_Read_Data_Integer(PDF_Read_Data_S* source, uint64_t* magnitude, uint64_t offset,
                           int* sign);
// The ending byte (whitespace, delimiter, end of data) is not consumed. Fraction
// digits: 0 without a point, else the digit count after it, at least 1, at most 127.
long PDF_Read_Data_Number(PDF_Read_Data_S* source, double* value, uint8_t* fractionDigits,
                          uint64_t offset);

// Room for the significant digits of any integer a double can hold (309), and a 0.
constexpr size_t kPdfIntegerDigitsSize = 312;

// A number as PDF_Read_Data_Number reads it, with what its double cannot
// hold: an integer's exact value, and beyond 64 bits its digits.
struct PDF_Number_Read_S {
    double value;  // the double nearest to the text
    uint8_t fractionDigits;
    bool point;
    bool negative;
    bool exact;       // an integer within 64 bits, held in `integer`
    int64_t integer;  // when `exact`
    // An integer beyond 64 bits (no point, not `exact`): its digits from the
    // first that is not 0, 0-terminated; the sign is `negative`.
    size_t digitCount;
    char digits[kPdfIntegerDigitsSize];
};

// PDF_Read_Data_Number, filling `read`; the same result.
long PDF_Read_Data_Number_Exact(PDF_Read_Data_S* source, uint64_t offset, PDF_Number_Read_S* read);
// Copies one token of at most *length bytes; *length becomes its size (0 for a
// token starting with a delimiter). 0 when the token would not fit.
long PDF_Read_Data_Element(PDF_Read_Data_S* source, unsigned char* buffer, size_t* length,
                           uint64_t offset);
