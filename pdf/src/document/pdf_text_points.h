// Text of file names, form values and the like as Unicode code points, and back
// again as UTF-8 or UTF-16BE with its byte-order mark.
#pragma once

#include <cstddef>
#include <string>

// Code points of UTF-8 text; false for malformed input.
bool PdfUtf8CodePoints(const unsigned char* text, size_t length, std::u32string* out);
// Code points of UTF-16BE text after its two-byte mark; surrogate pairs are
// joined, lone surrogates kept as they are.
std::u32string PdfUtf16CodePoints(const std::string& text);
// Each byte is its own code point.
std::u32string PdfLatin1CodePoints(const std::string& bytes);
// UTF-16 with a big-endian mark, a little-endian mark or none, as big-endian
// with the mark.
std::string PdfNormalisedUtf16(const unsigned char* text, size_t length);

std::string PdfUtf8Of(const std::u32string& points);
// UTF-16BE with its mark.
std::string PdfUtf16Of(const std::u32string& points);
