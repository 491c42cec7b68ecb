// Names as written in a file (no slash) compared by what they mean: a #xx
// escape stands for one byte, so /#49m3 and /Im3 are one name. Every matcher
// of names, whether held as values or scanned from content, compares here.
#pragma once

#include <cstddef>

bool PdfNameTextsEqual(const char* a, size_t aLength, const char* b, size_t bLength);
