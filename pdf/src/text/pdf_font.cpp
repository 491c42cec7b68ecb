// Standard fonts, descriptor and font dictionaries, the fixed font records.
#include "text/pdf_font.h"

#include <cstring>

#include "file/pdf_file.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "streams/pdf_filter.h"
#include "text/pdf_font_data.h"

// Holds the tables of the standard 14 fonts and turns plain font records into PDF dictionaries and
// font objects. One index joins the name, flag and metric tables, so their rows must stay in the
// same order. Building runs as a chain of status checks: the first error stops further entries,
// and the public function that started the work deletes what was built. Ownership moves upwards,
// from array or dictionary to value to object, and at each step the code frees only what has not
// yet been handed on. The two fixed records at the end only point at static data and allocate
// nothing.
const char* const g_ptStandardFontNames[PDF_FONT_STANDARD_COUNT] = {
    "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
    "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
    "Symbol",      "ZapfDingbats"};

// Each number is a sum of the PDF_FONT_FLAG bits in the header. Times-BoldItalic, for example, is
// 262144 + 64 + 32 + 2 = 262242, and the last two fonts carry only the symbolic bit, 4.
const uint32_t g_ptStandardFontDescriptorFlags[PDF_FONT_STANDARD_COUNT] = {
    34, 262178, 98, 262242, 32, 262176, 96, 262240, 33, 262177, 97, 262241, 4, 4};

// The columns follow the style number, where 1 adds italic and 2 adds bold, so italic comes before
// bold here. The standard name table has bold first, so an index into one table must not be used
// in the other.
const char* const g_pucFontBaseName[3][4] = {
    {"Times-Roman", "Times-Italic", "Times-Bold", "Times-BoldItalic"},
    {"Helvetica", "Helvetica-Oblique", "Helvetica-Bold", "Helvetica-BoldOblique"},
    {"Courier", "Courier-Oblique", "Courier-Bold", "Courier-BoldOblique"}};

namespace {

// Metrics of the standard 14 in table order.
struct StandardMetrics {
    const char* family;
    double bbox[4];
    double italicAngle, ascent, descent, capHeight, xHeight, stemV, stemH;
};

// Row i describes the font at g_ptStandardFontNames[i]. The zero heights of Symbol and
// ZapfDingbats have an effect on output: DescriptorEntries still writes CapHeight 0 but leaves
// XHeight out.
constexpr StandardMetrics kStandardMetrics[PDF_FONT_STANDARD_COUNT] = {
    {"Times", {-168, -218, 1000, 898}, 0, 683, -217, 662, 450, 84, 28},
    {"Times", {-168, -218, 1000, 935}, 0, 683, -217, 676, 461, 139, 44},
    {"Times", {-169, -217, 1010, 883}, -15.5, 683, -217, 653, 441, 76, 32},
    {"Times", {-200, -218, 996, 921}, -15, 683, -217, 669, 462, 121, 42},
    {"Helvetica", {-166, -225, 1000, 931}, 0, 718, -207, 718, 523, 88, 76},
    {"Helvetica", {-170, -228, 1003, 962}, 0, 718, -207, 718, 532, 140, 118},
    {"Helvetica", {-170, -225, 1116, 931}, -12, 718, -207, 718, 523, 88, 76},
    {"Helvetica", {-174, -228, 1114, 962}, -12, 718, -207, 718, 532, 140, 118},
    {"Courier", {-23, -250, 715, 805}, 0, 629, -157, 562, 426, 51, 51},
    {"Courier", {-113, -250, 749, 801}, 0, 629, -157, 562, 439, 106, 84},
    {"Courier", {-27, -250, 849, 805}, -12, 629, -157, 562, 426, 51, 51},
    {"Courier", {-57, -250, 869, 801}, -12, 629, -157, 562, 439, 106, 84},
    {"Symbol", {-180, -293, 1090, 1010}, 0, 0, 0, 0, 0, 85, 92},
    {"ZapfDingbats", {-1, -143, 981, 820}, 0, 0, 0, 0, 0, 90, 28},
};

struct StandardTable {
    PDF_Font_Descriptor_S descriptors[PDF_FONT_STANDARD_COUNT];
};

// Built on first use; a function-local static is initialised exactly once
// even when two threads ask first.
const StandardTable& GetStandardTable() {
    // The lambda fills a local copy and returns it, so the table is const from the moment callers
    // can see it, and pointers into it stay valid while the program runs.
    static const StandardTable table = [] {
        StandardTable built{};
        for (int i = 0; i < PDF_FONT_STANDARD_COUNT; ++i) {
            const StandardMetrics& m = kStandardMetrics[i];
            PDF_Font_Descriptor_S& d = built.descriptors[i];
            d.family = m.family;
            d.flags = g_ptStandardFontDescriptorFlags[i];
            // The size is taken from the destination, so both bbox arrays must keep the same
            // element type and length.
            std::memcpy(d.bbox, m.bbox, sizeof d.bbox);
            d.italicAngle = m.italicAngle;
            d.ascent = m.ascent;
            d.descent = m.descent;
            d.capHeight = m.capHeight;
            d.xHeight = m.xHeight;
            d.stemV = m.stemV;
            d.stemH = m.stemH;
        }
        return built;
    }();
    return table;
}

// Compares whole names exactly, so "Helvetica-Bold" gives 5 while "helvetica-bold" or a null name
// gives -1. Callers test for a negative result before indexing a table.
int StandardIndex(const char* name) {
    if (!name) return -1;
    for (int i = 0; i < PDF_FONT_STANDARD_COUNT; ++i)
        if (std::strcmp(name, g_ptStandardFontNames[i]) == 0) return i;
    return -1;
}

// The empty slot 0 lets a stretch code of 1 to 9 be the index itself, 5 being "Normal". Code 0
// means no stretch and must never reach a name entry.
constexpr const char* kStretchNames[] = {
    nullptr,  "UltraCondensed", "ExtraCondensed", "Condensed",     "SemiCondensed",
    "Normal", "SemiExpanded",   "Expanded",       "ExtraExpanded", "UltraExpanded"};

constexpr int kRealDigits = 4;

long AddReal(PDF_Dictionary_S* dictionary, PDF_File_S* file, const char* key, double value) {
    return PDF_Dictionary__Add_Number(dictionary, file, key, kRealDigits, value);
}

// Zero counts as "not set" and succeeds without writing anything, so an optional metric that
// really is 0 cannot be expressed. Keys that must appear even when zero go through AddReal
// instead.
long AddOptionalReal(PDF_Dictionary_S* dictionary, PDF_File_S* file, const char* key,
                     double value) {
    return value != 0 ? AddReal(dictionary, file, key, value) : PDF_OK;
}

// Builds an array of four reals, wraps it in a value and gives that to the dictionary. What has to
// be freed on failure depends on how far this got.
long AddBBox(PDF_Dictionary_S* dictionary, PDF_File_S* file, const double* bbox) {
    PDF_Array_S* array = nullptr;
    long status = PDF_Array__New(&array, file);
    for (int i = 0; status == PDF_OK && i < 4; ++i)
        status = PDF_Array__Add_Number(array, file, kRealDigits, bbox[i]);
    PDF_Data_Object_S* value = nullptr;
    if (status == PDF_OK) status = PDF_Data_Object__New(&value, file, PDF_DATA_ARRAY, array);
    // Here the array has not been wrapped, so it is still owned separately and is deleted by
    // itself. It is null if creating it was what failed.
    if (status != PDF_OK) {
        if (array) PDF_Array__Delete(&array, file, PDF_DELETE_RELEASE);
        return status;
    }
    status = PDF_Dictionary__Add_Data(dictionary, file, "FontBBox", value);
    // The value now holds the array, so deleting the value is enough. After a successful add the
    // dictionary owns it and it must not be touched here.
    if (status != PDF_OK) PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
    return status;
}

// Adds the entries in a fixed order and returns the first error, leaving a partly filled
// dictionary for PDF_Font__Create_Font_Descriptor_Dict to delete.
long DescriptorEntries(PDF_Dictionary_S* d, PDF_File_S* file, const PDF_Font_Descriptor_S* font,
                       const char* name) {
    long status = PDF_Dictionary__Add_Name(d, file, "Type", "FontDescriptor");
    if (status == PDF_OK) status = PDF_Dictionary__Add_Name(d, file, "FontName", name);
    if (status == PDF_OK && font->family)
        status = PDF_Dictionary__Add_String(d, file, "FontFamily",
                                            reinterpret_cast<const unsigned char*>(font->family),
                                            std::strlen(font->family), PDF_STRING_LITERAL);
    // This range check also protects the lookup in kStretchNames, which has no entry above 9. A
    // code outside 1 to 9 is left out without an error.
    if (status == PDF_OK && font->stretch >= 1 && font->stretch <= 9)
        status = PDF_Dictionary__Add_Name(d, file, "FontStretch", kStretchNames[font->stretch]);
    if (status == PDF_OK && font->weight)
        status = PDF_Dictionary__Add_Number(d, file, "FontWeight", 0, font->weight);
    if (status == PDF_OK) status = PDF_Dictionary__Add_Number(d, file, "Flags", 0, font->flags);
    if (status == PDF_OK) status = AddBBox(d, file, font->bbox);
    if (status == PDF_OK) status = AddReal(d, file, "ItalicAngle", font->italicAngle);
    if (status == PDF_OK) status = AddReal(d, file, "Ascent", font->ascent);
    if (status == PDF_OK) status = AddReal(d, file, "Descent", font->descent);
    if (status == PDF_OK) status = AddOptionalReal(d, file, "Leading", font->leading);
    if (status == PDF_OK) status = AddReal(d, file, "CapHeight", font->capHeight);
    if (status == PDF_OK) status = AddOptionalReal(d, file, "XHeight", font->xHeight);
    if (status == PDF_OK) status = AddReal(d, file, "StemV", font->stemV);
    if (status == PDF_OK) status = AddOptionalReal(d, file, "StemH", font->stemH);
    if (status == PDF_OK) status = AddOptionalReal(d, file, "AvgWidth", font->avgWidth);
    if (status == PDF_OK) status = AddOptionalReal(d, file, "MaxWidth", font->maxWidth);
    if (status == PDF_OK) status = AddOptionalReal(d, file, "MissingWidth", font->missingWidth);
    return status;
}

// Adds a value the caller handed over; it is released when adding fails and
// the caller's pointer is cleared either way.
long AddOwned(PDF_Dictionary_S* dictionary, PDF_File_S* file, const char* key,
              PDF_Data_Object_S** value) {
    long status = PDF_Dictionary__Add_Data(dictionary, file, key, *value);
    if (status != PDF_OK) PDF_Data_Object__Delete(value, file, PDF_DELETE_RELEASE);
    *value = nullptr;
    return status;
}

// Accepts a null argument and a pointer that AddOwned has already cleared, so PDF_Font__New can
// call it for all three values after success and failure alike.
void ReleaseOwned(PDF_File_S* file, PDF_Data_Object_S** value) {
    if (value && *value) {
        if (file) PDF_Data_Object__Delete(value, file, PDF_DELETE_RELEASE);
        *value = nullptr;
    }
}

// Carries the arguments of PDF_Font__New to FontEntries. It is filled by position there, so
// reordering fields here means reordering that list too.
struct FontParts {
    uint8_t fontType;
    const char* baseFont;
    uint32_t firstChar;
    uint32_t lastChar;
    // A pointer to the caller's own pointer, as for the other two handed-over values, so that
    // AddOwned can clear it once the value has been dealt with.
    PDF_Data_Object_S** widths;
    PDF_Object_S* descriptor;
    uint8_t encoding;
    PDF_Object_S* toUnicode;
    PDF_Data_Object_S** descendantFonts;
    PDF_Data_Object_S** cidSystemInfo;
    PDF_Object_S* cidToGidMap;
};

// Expects a font type and encoding that PDF_Font__New has already checked, because the name
// lookups give null for others. An error before a handed-over value is reached leaves that value
// with the caller.
long FontEntries(PDF_Dictionary_S* d, PDF_File_S* file, const FontParts& p) {
    long status = PDF_Dictionary__Add_Name(d, file, "Type", "Font");
    if (status == PDF_OK)
        status = PDF_Dictionary__Add_Name(d, file, "Subtype", PdfFontSubtypeName(p.fontType));
    if (status == PDF_OK) status = PDF_Dictionary__Add_Name(d, file, "BaseFont", p.baseFont);
    // The character range is only written together with Widths. Without widths, firstChar and
    // lastChar are ignored here, although PDF_Font__New still checks their order.
    if (p.widths && *p.widths) {
        if (status == PDF_OK)
            status = PDF_Dictionary__Add_Number(d, file, "FirstChar", 0, p.firstChar);
        if (status == PDF_OK)
            status = PDF_Dictionary__Add_Number(d, file, "LastChar", 0, p.lastChar);
        if (status == PDF_OK) status = AddOwned(d, file, "Widths", p.widths);
    }
    if (status == PDF_OK && p.descriptor)
        status = PDF_Dictionary__Add_Reference(d, file, "FontDescriptor", p.descriptor);
    if (status == PDF_OK && p.encoding != PDF_FONT_ENCODING_NONE)
        status = PDF_Dictionary__Add_Name(d, file, "Encoding", PdfFontEncodingName(p.encoding));
    if (status == PDF_OK && p.toUnicode)
        status = PDF_Dictionary__Add_Reference(d, file, "ToUnicode", p.toUnicode);
    if (status == PDF_OK && p.descendantFonts && *p.descendantFonts)
        status = AddOwned(d, file, "DescendantFonts", p.descendantFonts);
    if (status == PDF_OK && p.cidSystemInfo && *p.cidSystemInfo)
        status = AddOwned(d, file, "CIDSystemInfo", p.cidSystemInfo);
    if (status == PDF_OK && p.cidToGidMap)
        status = PDF_Dictionary__Add_Reference(d, file, "CIDToGIDMap", p.cidToGidMap);
    return status;
}

// Filled by position, so it must follow the field order of PDF_Font_Descriptor_S. The null family
// and the zero optional fields make DescriptorEntries leave those keys out.
const PDF_Font_Descriptor_S kDescriptorGenericCID = {
    nullptr,
    0,
    0,
    PDF_FONT_FLAG_SYMBOLIC,
    {0, -250, 1000, 1000},
    0,
    1000,
    -250,
    0,
    1000,
    1000,
    100,
    100,
    0,
    0,
    1000,
    g_pucFontProgramGenericCID,
    g_pucFontProgramGenericCIDLength,
};

// The CIDToGIDMap stream carries its data Flate-compressed, with default
// parameters.
const PDF_Filter_S kCIDToGIDFilter = {PDF_FILTER_FLATE, 1, 1, 8, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 255};

}  // namespace

// Both Type1 variants share one name, as do both CIDFontType0 variants, so a Subtype alone does
// not tell whether the program is compact. The null result doubles as the range check for font
// types in PDF_Font__New and in the comparison.
const char* PdfFontSubtypeName(uint8_t fontType) {
    switch (fontType) {
        case PDF_FONT_TYPE0:
            return "Type0";
        case PDF_FONT_TYPE1:
        case PDF_FONT_TYPE1_CFF:
            return "Type1";
        case PDF_FONT_MMTYPE1:
            return "MMType1";
        case PDF_FONT_TYPE3:
            return "Type3";
        case PDF_FONT_TRUETYPE:
            return "TrueType";
        case PDF_FONT_CID_TYPE0:
        case PDF_FONT_CID_TYPE0_CFF:
            return "CIDFontType0";
        case PDF_FONT_CID_TYPE2:
            return "CIDFontType2";
        default:
            return nullptr;
    }
}

// Null stands both for "no encoding" and for an unknown code, so callers check the range
// separately and skip PDF_FONT_ENCODING_NONE before using the name.
const char* PdfFontEncodingName(uint8_t encoding) {
    switch (encoding) {
        case PDF_FONT_ENCODING_WIN_ANSI:
            return "WinAnsiEncoding";
        case PDF_FONT_ENCODING_MAC_ROMAN:
            return "MacRomanEncoding";
        case PDF_FONT_ENCODING_MAC_EXPERT:
            return "MacExpertEncoding";
        case PDF_FONT_ENCODING_IDENTITY_H:
            return "Identity-H";
        default:
            return nullptr;
    }
}

const PDF_Filter_S g_tCIDToGIDGenericCIDFilter = kCIDToGIDFilter;
// Copies the record above, so it must stay below it: objects at namespace scope in one source file
// are initialised in the order of their definitions.
const PDF_Font_Descriptor_S g_tFontDescriptorGenericCID = kDescriptorGenericCID;

// Returns the table's own string, not the text held by the name object, so the result outlives
// that object. "Courier-Bold" is index 9 and gives flags 262177, which is 262144 + 32 + 1.
const char* PDF_Font__Check_Standard_Font_Name(const PDF_Name_S* name, uint32_t* flags) {
    if (flags) *flags = 0;
    int index = StandardIndex(name ? PDF_Name__Get(name) : nullptr);
    if (index < 0) return nullptr;
    if (flags) *flags = g_ptStandardFontDescriptorFlags[index];
    return g_ptStandardFontNames[index];
}

const PDF_Font_Descriptor_S* PDF_Font__Get_Standard_Font_Descriptor(const char* fontName) {
    int index = StandardIndex(fontName);
    return index < 0 ? nullptr : &GetStandardTable().descriptors[index];
}

long PDF_Font__Create_Font_Descriptor_Dict(const PDF_Font_Descriptor_S* descriptor,
                                           const char* fontName, PDF_File_S* file,
                                           PDF_Dictionary_S** out) {
    if (!out) return PDF_ERR_ARGUMENT;
    *out = nullptr;
    // The output was cleared first, so a caller that ignores this error finds null and not a stale
    // pointer.
    if (!descriptor || !fontName || !*fontName || !file) return PDF_ERR_ARGUMENT;
    long status = PDF_Dictionary__New(out, file);
    if (status != PDF_OK) return status;
    status = DescriptorEntries(*out, file, descriptor, fontName);
    if (status != PDF_OK) PDF_Dictionary__Delete(out, file, PDF_DELETE_RELEASE);
    return status;
}

// Checks the arguments, fills a dictionary, then wraps it in a value and that in an object. The
// early checks set a status instead of returning, because the three handed-over values must be
// released on each path.
long PDF_Font__New(PDF_Object_S** out, PDF_File_S* file, uint8_t fontType, const char* baseFont,
                   uint32_t firstChar, uint32_t lastChar, PDF_Data_Object_S** widths,
                   PDF_Object_S* descriptor, uint8_t encoding, PDF_Object_S* toUnicode,
                   PDF_Data_Object_S** descendantFonts, PDF_Data_Object_S** cidSystemInfo,
                   PDF_Object_S* cidToGidMap) {
    long status = PDF_OK;
    // The range is inclusive, so equal first and last codes are valid and describe one character.
    if (!out || !file || !baseFont || lastChar < firstChar)
        status = PDF_ERR_ARGUMENT;
    else if (!PdfFontSubtypeName(fontType))
        status = PDF_ERR_FONT_TYPE;
    else if (encoding > PDF_FONT_ENCODING_IDENTITY_H)
        status = PDF_ERR_FONT_ENCODING;
    if (out) *out = nullptr;
    PDF_Dictionary_S* dictionary = nullptr;
    if (status == PDF_OK) status = PDF_Dictionary__New(&dictionary, file);
    if (status == PDF_OK)
        status = FontEntries(dictionary, file,
                             {fontType, baseFont, firstChar, lastChar, widths, descriptor, encoding,
                              toUnicode, descendantFonts, cidSystemInfo, cidToGidMap});
    // Values already added were cleared by AddOwned, so these calls free only the rest. If adding
    // Encoding fails, for instance, the dictionary already owns Widths, while DescendantFonts is
    // still pending and is released here. This must come before the return below.
    ReleaseOwned(file, widths);
    ReleaseOwned(file, descendantFonts);
    ReleaseOwned(file, cidSystemInfo);
    if (status != PDF_OK) {
        if (dictionary) PDF_Dictionary__Delete(&dictionary, file, PDF_DELETE_RELEASE);
        return status;
    }
    PDF_Data_Object_S* value = nullptr;
    status = PDF_Data_Object__New(&value, file, PDF_DATA_DICTIONARY, dictionary);
    if (status != PDF_OK) {
        // Wrapping failed, so the dictionary still belongs to this function. Once wrapped, it is
        // freed through the value, as in the last step below.
        PDF_Dictionary__Delete(&dictionary, file, PDF_DELETE_RELEASE);
        return status;
    }
    status = PDF_Object__New(out, file, value, 0, 0, PDF_OBJECT_FONT);
    if (status != PDF_OK) PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
    return status;
}

PDF_Font_Spec_S PDF_Font__Get_Helvetica() {
    PDF_Font_Spec_S spec{};
    spec.fontType = PDF_FONT_TYPE1_CFF;
    spec.encoding = PDF_FONT_ENCODING_WIN_ANSI;
    spec.baseFont = "Helvetica";
    spec.firstChar = 32;
    // The last code is 32 + 224 - 1 = 255. Widths are indexed by code minus firstChar, so code 65
    // uses entry 33.
    spec.lastChar = 32 + PDF_FONT_HELVETICA_WIDTHS - 1;
    spec.widths = g_pulCharWidthHelvetica;
    spec.descriptor = &g_tFontDescriptorHelvetica;
    return spec;
}

// Identity-H takes two-byte codes as CIDs unchanged, so the glyph choice rests entirely on the map
// in extraData. That map is stored compressed and has to travel with its filter record. No widths
// are set.
PDF_Font_Spec_S PDF_Font__Get_GenericCID() {
    PDF_Font_Spec_S spec{};
    spec.fontType = PDF_FONT_TYPE0;
    spec.encoding = PDF_FONT_ENCODING_IDENTITY_H;
    spec.baseFont = "InvisibleOCR";
    spec.extraData = g_pucCIDToGIDGenericCID;
    spec.extraLength = g_pucCIDToGIDGenericCIDLength;
    spec.extraFilters = &g_tCIDToGIDGenericCIDFilter;
    spec.extraFilterCount = 1;
    spec.descriptor = &g_tFontDescriptorGenericCID;
    return spec;
}
