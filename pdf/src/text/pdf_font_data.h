// The font programs of the invisible text layer (pdf_font_data.cpp, written
// by tools/font-data). The PDF/A font check recognises the library's own fonts
// by exactly these bytes.
#pragma once

#include <cstdint>

#include "text/pdf_font.h"

// A compact font format program of a Helvetica design with the glyphs of the
// WinAnsi codes 32..255, its widths for those codes and its descriptor.
extern const unsigned char g_pucFontProgramHelvetica[];
extern const uint64_t g_pucFontProgramHelveticaLength;
inline constexpr int PDF_FONT_HELVETICA_WIDTHS = 224;
extern const uint32_t g_pulCharWidthHelvetica[PDF_FONT_HELVETICA_WIDTHS];
extern const PDF_Font_Descriptor_S g_tFontDescriptorHelvetica;

// A TrueType program of four glyphs, glyph 3 serving every character.
extern const unsigned char g_pucFontProgramGenericCID[];
extern const uint64_t g_pucFontProgramGenericCIDLength;

// Its CIDToGIDMap, Flate-compressed: CID 0 to glyph 0, every other CID to 3.
extern const unsigned char g_pucCIDToGIDGenericCID[];
extern const uint64_t g_pucCIDToGIDGenericCIDLength;
