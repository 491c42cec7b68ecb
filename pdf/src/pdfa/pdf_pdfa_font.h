// PDF/A check and repair of a font named in a page's resources: its font
// dictionary, a Type0 font's descendant CIDFont and the font descriptors. Only
// the kinds of font this library writes are accepted; embedded programs are
// accepted when they are byte for byte the ones the library embeds itself.
// Fonts come from files and are untrusted: every value is checked for its kind
// before use and references are followed only through the value layer.
#pragma once

#include <cstdint>

#include "support/pdf_types.h"

struct PDF_PdfA_Context_S;

// The font being checked, filled in while its dictionary is walked. Pointers
// are borrowed from the font's values; the record owns nothing.
struct PDF_PdfA_Font_Record_S {
    PDF_Dictionary_S* font = nullptr;
    uint8_t fontType = 0;  // PDF_FONT_TYPE0 .. PDF_FONT_CID_TYPE2 (pdf_font.h)
    const PDF_Name_S* baseFont = nullptr;
    bool standard14 = false;
    bool symbolic = false;
    bool hasFirstChar = false;
    bool hasLastChar = false;
    int64_t firstChar = 0;
    int64_t lastChar = 0;
    PDF_Array_S* widths = nullptr;
    PDF_Dictionary_S* descriptor = nullptr;
};

// Checks and, as the context's fix bits allow, repairs one font (kind 26).
// 0 when the font is acceptable; otherwise the failing PDF/A code (-133..-142)
// after its message was sent, or a status of the value layer, the stream
// layer or the cross-reference chain. -500 null font, file or context; -96 an
// object not of kind 26; -92 a value that is no dictionary. `resourceName`
// (may be null) is the font's key in the resources.
long PDF_Font__PdfA_Validate_And_Fix(PDF_Object_S* font, PDF_File_S* file,
                                     PDF_PdfA_Context_S* context, const PDF_Name_S* resourceName);

// Checks and repairs record->descriptor. With `removePrograms` the font
// programs are removed instead of compared. 0 or the failing code; -500
// without record, file, context or descriptor.
long PDF_Font__PdfA_Validate_Descriptor(PDF_PdfA_Font_Record_S* record, PDF_File_S* file,
                                        PDF_PdfA_Context_S* context, bool removePrograms);
