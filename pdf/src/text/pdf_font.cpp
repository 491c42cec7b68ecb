// Standard fonts, descriptor and font dictionaries, the fixed font records.
#include "text/pdf_font.h"

const char* const g_ptStandardFontNames[PDF_FONT_STANDARD_COUNT] = {
    "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
    "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
    "Symbol",      "ZapfDingbats"};

const uint32_t g_ptStandardFontDescriptorFlags[PDF_FONT_STANDARD_COUNT] = {
    34, 262178, 98, 262242, 32, 262176, 96, 262240, 33, 262177, 97, 262241, 4, 4};

const char* const g_pucFontBaseName[3][4] = {
    {"Times-Roman", "Times-Italic", "Times-Bold", "Times-BoldItalic"},
    {"Helvetica", "Helvetica-Oblique", "Helvetica-Bold", "Helvetica-BoldOblique"},
    {"Courier", "Courier-Oblique", "Courier-Bold", "Courier-BoldOblique"}};

// Not yet built: every entry below answers -500 or nothing for now.
const char* PDF_Font__Check_Standard_Font_Name(const PDF_Name_S*, uint32_t* flags) {
    if (flags) *flags = 0;
    return nullptr;
}

const PDF_Font_Descriptor_S* PDF_Font__Get_Standard_Font_Descriptor(const char*) { return nullptr; }

long PDF_Font__Create_Font_Descriptor_Dict(const PDF_Font_Descriptor_S*, const char*, PDF_File_S*,
                                           PDF_Dictionary_S** out) {
    if (out) *out = nullptr;
    return PDF_ERR_ARGUMENT;
}

long PDF_Font__New(PDF_Object_S** out, PDF_File_S*, uint8_t, const char*, uint32_t, uint32_t,
                   PDF_Data_Object_S**, PDF_Object_S*, uint8_t, PDF_Object_S*, PDF_Data_Object_S**,
                   PDF_Data_Object_S**, PDF_Object_S*) {
    if (out) *out = nullptr;
    return PDF_ERR_ARGUMENT;
}

long PDF_Font__Compare(PDF_Object_S*, const PDF_Font_Spec_S*, bool, uint8_t* result) {
    if (result) *result = PDF_FONT_DIFFERENT;
    return PDF_ERR_ARGUMENT;
}

long PdfFontCompareDictionary(PDF_Dictionary_S*, const PDF_Font_Spec_S*, bool, uint8_t* result) {
    if (result) *result = PDF_FONT_DIFFERENT;
    return PDF_ERR_ARGUMENT;
}

PDF_Font_Spec_S PDF_Font__Get_Helvetica() { return PDF_Font_Spec_S{}; }

PDF_Font_Spec_S PDF_Font__Get_GenericCID() { return PDF_Font_Spec_S{}; }
