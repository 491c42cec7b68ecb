// ToUnicode maps: the CMap streams that tell a reader which Unicode characters
// a font's codes stand for, so the invisible text layer can be searched and
// copied. Two are made from fixed templates: a one-byte map for the text fonts
// that carry Latin Extended-A letters, and a two-byte identity map for the
// generic CID font. The PDF/A check reads any font's ToUnicode stream (from a
// file, untrusted) as a token sequence within its decoded bytes and answers at
// the first deviation from that CMap structure.
#pragma once

#include <cstdint>

#include "support/pdf_types.h"

struct PDF_PdfA_Context_S;

// One bfrange: codes first..last stand for Unicode firstUnicode onwards.
struct PDF_ToUnicode_Range_S {
    uint16_t firstCode;
    uint16_t lastCode;
    uint32_t firstUnicode;  // at most 0xFFFE
};

// Statuses of this layer.
inline constexpr long PDF_ERR_TOUNICODE_TEXT = -15;        // the text outgrew its buffer
inline constexpr long PDF_ERR_TOUNICODE_CORRUPTED = -135;  // a deviation from the CMap form
inline constexpr long PDF_ERR_TOUNICODE_NO_STREAM = -93;   // the object is no stream

// At most this many ranges in one map.
inline constexpr uint64_t PDF_TOUNICODE_MAX_RANGES = 255;

// The templates, exact bytes.
extern const char g_pcHeaderUnicodeMap[];
extern const char g_pcDictUnicodeMap[];
extern const char g_pcRangeUnicodeMap[];
extern const char g_pcDictUTF16Map[];
extern const char g_pcRangeUTF16Map[];
extern const char g_pcTrailerUnicodeMap[];

// Builds the CMap text over the ranges (in blocks of at most 100 bfrange
// lines), stores it as the data of a new stream object (kind 9, no filter) and
// registers the object in the file's main section; *out is cleared first. The
// identity templates serve exactly one range 0x0000..0xFFFF, the one-byte
// templates any other list, whose codes must then lie within 0x00..0xFF.
// The buffer is sized from the ranges themselves, so two-byte range lines
// never overflow it. -500 null out or file, no ranges, 256 or more ranges, a
// range whose last code lies below its first, a Unicode value above 0xFFFE or
// a code above 0xFF in a one-byte map; -7 out of memory. Every failure with a
// file sends "UnicodeMap creation failed!" (severity 91, the cause in
// parentheses where it is known, e.g. "(more than 255 entries)") and leaves
// nothing behind.
long PDF_ToUnicode_Map__Create_Object(PDF_Object_S** out, PDF_File_S* file, uint64_t count,
                                      const PDF_ToUnicode_Range_S* ranges);

// The one-byte map of the text fonts: codes 0x30..0x6F stand for
// U+0100..U+013F and 0xB0..0xEF for U+0140..U+017F; every other code for the
// Unicode value equal to it.
long PDF_ToUnicode_Map__Create_Latin_Extended_A(PDF_Object_S** out, PDF_File_S* file);

// The two-byte identity map: codes 0x0000..0xFFFF stand for U+0000 onwards.
long PDF_ToUnicode_Map__Create_Identity(PDF_Object_S** out, PDF_File_S* file);

// Whether a ToUnicode stream has the structure of such a CMap (codes of two
// hexadecimal digits with `oneByte`, four without). 0 when it has; -135 at the
// first deviation (with a message naming it); -93 when the object's value
// (references followed) is no stream; -500 null object or file; decoding
// failures of the stream as they come. The context is not read.
long PDF_ToUnicode_Map__PdfA_Validate(PDF_Object_S* toUnicode, PDF_File_S* file,
                                      const PDF_PdfA_Context_S* context, bool oneByte);
