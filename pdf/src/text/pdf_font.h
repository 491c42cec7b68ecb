// Fonts the library writes: the standard 14 fonts (names, descriptor flags and
// metrics), FontDescriptor and Font dictionaries made from plain records, the
// comparison of an existing font dictionary with such a record (so a font
// already in a document can be reused), and two fixed records with embedded
// programs: a Helvetica-design compact font for the invisible text when fonts
// are embedded, and a tiny TrueType CID font ("InvisibleOCR") whose one
// visible-less glyph serves every character beyond Latin Extended-A.
//
// Threads: every table here is constant or built once under std::call_once;
// the fixed records are handed out by value, so callers never share writable
// state. Objects and dictionaries made here belong to the caller, which
// registers them in a document.
//
// Compared fonts come from files and are untrusted: every value is checked for
// its kind before use, references are followed only through the value layer's
// cycle-safe walk, and Widths is compared without allocating.
#pragma once

#include <cstdint>

#include "support/pdf_types.h"

struct PDF_Filter_S;

// Statuses of this layer.
inline constexpr long PDF_ERR_FONT_TYPE = -220;      // font type outside 1..9
inline constexpr long PDF_ERR_FONT_ENCODING = -223;  // encoding outside 0..4
inline constexpr long PDF_ERR_NOT_A_FONT = -96;      // object kind or Type other than Font

// Font types of PDF_Font_Spec_S.fontType and PDF_Font__New.
enum : uint8_t {
    PDF_FONT_TYPE0 = 1,
    PDF_FONT_TYPE1 = 2,
    PDF_FONT_MMTYPE1 = 3,
    PDF_FONT_TYPE3 = 4,
    PDF_FONT_TRUETYPE = 5,
    PDF_FONT_CID_TYPE0 = 6,
    PDF_FONT_CID_TYPE2 = 7,
    PDF_FONT_TYPE1_CFF = 8,      // Type1 with a compact (FontFile3 /Type1C) program
    PDF_FONT_CID_TYPE0_CFF = 9,  // CIDFontType0 with a compact program
};

// Encodings.
enum : uint8_t {
    PDF_FONT_ENCODING_NONE = 0,
    PDF_FONT_ENCODING_WIN_ANSI = 1,
    PDF_FONT_ENCODING_MAC_ROMAN = 2,
    PDF_FONT_ENCODING_MAC_EXPERT = 3,
    PDF_FONT_ENCODING_IDENTITY_H = 4,
};

// Results of the comparison.
enum : uint8_t {
    PDF_FONT_DIFFERENT = 0,
    PDF_FONT_IDENTICAL = 1,
    // Equal as far as compared; a FontDescriptor or ToUnicode target is left
    // for the caller to compare.
    PDF_FONT_IDENTICAL_DEFERRED = 255,
};

// Descriptor flag bits.
enum : uint32_t {
    PDF_FONT_FLAG_FIXED_PITCH = 1,
    PDF_FONT_FLAG_SERIF = 2,
    PDF_FONT_FLAG_SYMBOLIC = 4,
    PDF_FONT_FLAG_NONSYMBOLIC = 32,
    PDF_FONT_FLAG_ITALIC = 64,
    PDF_FONT_FLAG_FORCE_BOLD = 262144,
};

// PDF_Font_Descriptor_S, one per font program, is public (pdf/pdf.h).

// PDF_Font_Spec_S, a font to create or to compare an existing one with, is
// public (pdf/pdf.h): in a comparison a non-null descriptor or a non-zero
// toUnicode means that entry is expected.

// The standard 14 names in table order (Times, Helvetica, Courier, each
// regular, bold, italic, bold italic; then Symbol and ZapfDingbats).
inline constexpr int PDF_FONT_STANDARD_COUNT = 14;
extern const char* const g_ptStandardFontNames[PDF_FONT_STANDARD_COUNT];
extern const uint32_t g_ptStandardFontDescriptorFlags[PDF_FONT_STANDARD_COUNT];
// The text layer's faces: [family 0 Times, 1 Helvetica, 2 Courier][style 0
// regular, 1 italic, 2 bold, 3 bold italic].
extern const char* const g_pucFontBaseName[3][4];

// The standard name (static text) the name equals, case-sensitively, with its
// descriptor flags in *flags; null and flags 0 otherwise. `flags` may be null.
const char* PDF_Font__Check_Standard_Font_Name(const PDF_Name_S* name, uint32_t* flags);

// The standard descriptor of a standard font name (static, built once), or null.
const PDF_Font_Descriptor_S* PDF_Font__Get_Standard_Font_Descriptor(const char* fontName);

// A new direct dictionary: Type /FontDescriptor, FontName, FontFamily,
// FontStretch, FontWeight, Flags, FontBBox, ItalicAngle, Ascent, Descent,
// Leading, CapHeight, XHeight, StemV, StemH, AvgWidth, MaxWidth, MissingWidth
// in that order, the optional ones only when set. FontWeight and Flags are
// integers, the other numbers reals with up to four decimals. The font program
// is not written here (the caller adds the font file). -500 for a null
// argument or an empty name; any failure frees the dictionary, *out is null.
long PDF_Font__Create_Font_Descriptor_Dict(const PDF_Font_Descriptor_S* descriptor,
                                           const char* fontName, PDF_File_S* file,
                                           PDF_Dictionary_S** out);

// A new Font object (kind 26, number 0, not registered) whose dictionary holds
// Type, Subtype, BaseFont, then FirstChar, LastChar and Widths when `widths` is
// given, FontDescriptor, Encoding, ToUnicode, DescendantFonts, CIDSystemInfo
// and CIDToGIDMap, each only when given. The three values (`widths`,
// `descendantFonts`, `cidSystemInfo`) are taken over whatever the outcome and
// their pointers cleared; the three objects are referenced (counted).
// -500 null out, file or base font, or lastChar below firstChar; -220 font
// type outside 1..9; -223 encoding outside 0..4. On failure nothing is left.
long PDF_Font__New(PDF_Object_S** out, PDF_File_S* file, uint8_t fontType, const char* baseFont,
                   uint32_t firstChar, uint32_t lastChar, PDF_Data_Object_S** widths,
                   PDF_Object_S* descriptor, uint8_t encoding, PDF_Object_S* toUnicode,
                   PDF_Data_Object_S** descendantFonts, PDF_Data_Object_S** cidSystemInfo,
                   PDF_Object_S* cidToGidMap);

// Compares a font object with a record: *result (cleared first) is one of
// PDF_FONT_DIFFERENT, _IDENTICAL or _IDENTICAL_DEFERRED. With `defer`, a font
// and record that both have a FontDescriptor (or, failing that, a ToUnicode)
// give _IDENTICAL_DEFERRED as soon as that entry is reached. -500 null
// argument; -96 an object not of kind 26 or a Type other than /Font; -92 a
// value that is not a dictionary, or an entry of the wrong kind; -220 and -223
// for a record's type or encoding out of range.
long PDF_Font__Compare(PDF_Object_S* font, const PDF_Font_Spec_S* spec, bool defer,
                       uint8_t* result);
// The same on a font dictionary.
long PdfFontCompareDictionary(PDF_Dictionary_S* font, const PDF_Font_Spec_S* spec, bool defer,
                              uint8_t* result);

// The Subtype name of a font type (null outside 1..9) and the Encoding name
// of an encoding code (null for 0 and outside 1..4).
const char* PdfFontSubtypeName(uint8_t fontType);
const char* PdfFontEncodingName(uint8_t encoding);

// The generic CID font's descriptor (its program is the TrueType of
// pdf_font_data.h) and the one filter of its CIDToGIDMap data.
extern const PDF_Font_Descriptor_S g_tFontDescriptorGenericCID;
extern const PDF_Filter_S g_tCIDToGIDGenericCIDFilter;

// The fixed records, a fresh copy per call (toUnicode 0): the embedded
// Helvetica (type 8, WinAnsiEncoding, codes 32..255) and the generic CID font
// "InvisibleOCR" (Type0, Identity-H, Flate CIDToGIDMap mapping CID 0 to glyph
// 0 and every other CID to glyph 3). Their descriptors and data are static.
PDF_Font_Spec_S PDF_Font__Get_Helvetica();
PDF_Font_Spec_S PDF_Font__Get_GenericCID();
