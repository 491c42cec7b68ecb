// Names as written in a file (no slash) compared by what they mean: a #xx
// escape stands for one byte, so /#49m3 and /Im3 are one name. Every matcher
// of names, whether held as values or scanned from content, compares here.
#pragma once

#include <cstddef>

bool PdfNameTextsEqual(const char* a, size_t aLength, const char* b, size_t bLength);
// What the name means: `length` bytes of `text` with each #xx escape read as
// one byte, written to `out` (room for `length` bytes); returns the count.
size_t PdfNameDecode(const char* text, size_t length, unsigned char* out);
