// Building the ToUnicode CMap streams from their templates.
#include "text/pdf_to_unicode.h"

const char g_pcHeaderUnicodeMap[] =
    "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n";
const char g_pcDictUnicodeMap[] =
    "/CIDSystemInfo [ null ] def\n/CMapName /KV_Latin_XA def\n/CMapType 2 def\n";
const char g_pcRangeUnicodeMap[] = "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";
const char g_pcDictUTF16Map[] =
    "/CIDSystemInfo <<\n/Registry (Adobe)\n/Ordering (UCS)\n/Supplement 0\n>> def\n"
    "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n";
const char g_pcRangeUTF16Map[] = "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
const char g_pcTrailerUnicodeMap[] =
    "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend";

// Not yet built: every entry below answers -500 for now.
long PDF_ToUnicode_Map__Create_Object(PDF_Object_S** out, PDF_File_S*, uint64_t,
                                      const PDF_ToUnicode_Range_S*) {
    if (out) *out = nullptr;
    return PDF_ERR_ARGUMENT;
}

long PDF_ToUnicode_Map__Create_Latin_Extended_A(PDF_Object_S** out, PDF_File_S*) {
    if (out) *out = nullptr;
    return PDF_ERR_ARGUMENT;
}

long PDF_ToUnicode_Map__Create_Identity(PDF_Object_S** out, PDF_File_S*) {
    if (out) *out = nullptr;
    return PDF_ERR_ARGUMENT;
}

long PDF_ToUnicode_Map__PdfA_Validate(PDF_Object_S*, PDF_File_S*, const PDF_PdfA_Context_S*, bool) {
    return PDF_ERR_ARGUMENT;
}
