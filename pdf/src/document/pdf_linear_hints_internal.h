// Helpers shared by the hint table sources.
#pragma once

#include <cstdint>
#include <cstring>

#include "document/pdf_linear_hints.h"
#include "support/pdf_memory.h"

// A zeroed array of `count` elements (at least one, so an empty document's
// arrays are still non-null); null on overflow or refusal.
template <typename T>
T* PdfHintAllocArray(PDF_Memory_S* memory, uint64_t count) {
    if (count == 0) count = 1;
    if (count > SIZE_MAX / sizeof(T)) return nullptr;
    void* block = PDF_Memory_Alloc(memory, static_cast<size_t>(count) * sizeof(T));
    if (block) std::memset(block, 0, static_cast<size_t>(count) * sizeof(T));
    return static_cast<T*>(block);
}

// Significant binary digits of v; 0 counts as one digit, so a difference of
// equal values takes one bit.
inline uint64_t PdfHintBitCount(uint64_t v) {
    uint64_t bits = 1;
    while (v >>= 1) ++bits;
    return bits;
}

// The object with that number in either section, null when none.
PDF_Object_S* PdfHintObjectByNumber(PDF_File_S* file, uint64_t number);
// The written length of the `count` objects numbered from `first`; -500 when
// one is missing.
long PdfHintRunLength(PDF_File_S* file, uint64_t first, uint64_t count, uint64_t* length);
// Page 0's run: from its page object up to E, less parameter and hint stream
// objects numbered at its end.
long PdfHintFirstPageRun(PDF_Hint_Data_S* hints, PDF_File_S* file, uint64_t* count);
// Recomputes the lengths of pages, shared entries and thumbnails with their
// least values and widths.
long PdfHintComputeLengths(PDF_Hint_Data_S* hints, PDF_File_S* file);
// Writes the tables into the record's bit writer; offsets[0..5] receive the
// byte offsets of S, T, O, A, V, E (-1 for a table left out).
long PdfHintWriteTables(PDF_Hint_Data_S* hints, int64_t offsets[6]);
