// PDF/A check of fonts. Only the kinds of font this library writes are
// accepted, and embedded programs only when they are the library's own bytes:
// anything else cannot be judged and is refused with -142. The font's values
// come from a file; every value is checked for its kind before it is used, the
// descendant of a Type0 font is looked at one level deep only (a descendant
// that is itself composite fails on its Subtype), and counts from the file
// are compared in 64 bits.
#include "pdfa/pdf_pdfa_font.h"

#include <pdf/pdf.h>

#include <cstring>
#include <initializer_list>
#include <iterator>

#include "file/pdf_file.h"
#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "metadata/pdf_info.h"
#include "metadata/pdf_pdfa_message.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "pdfa/pdf_pdfa_context.h"
#include "pdfa/pdf_pdfa_key_table.h"
#include "pdfa/pdf_pdfa_stream.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "support/pdf_message.h"
#include "text/pdf_font.h"
#include "text/pdf_font_data.h"
#include "text/pdf_to_unicode.h"

namespace {

constexpr const char* kFontLabel = "Font Dictionary";
constexpr const char* kType0Label = "Type 0 Font Dictionary";
constexpr const char* kCidFontLabel = "CIDFont Dictionary";
constexpr const char* kDescriptorLabel = "Font Descriptor Dictionary";
constexpr const char* kSystemInfoLabel = "CIDSystemInfo Dictionary";
constexpr const char* kEncodingLabel = "Encoding";
constexpr const char* kDescendantsLabel = "DescendantFonts Array";

// Bit 12 of the flag word has no name of its own; with the removal bits it
// lets font programs go without being compared.
constexpr uint16_t kFixBit12 = 0x1000;
constexpr uint16_t kRemoveProgramBits =
    PDF_PDFA_FIX_UNDEFINED | PDF_PDFA_FIX_INVALID | PDF_PDFA_FIX_ILLEGAL | kFixBit12;

constexpr uint32_t kDefinedFlagBits = 0x7006F;

constexpr const char* kMetricsText = "'FirstChar', 'LastChar', 'Widths', and 'FontDescriptor'";

struct Checker {
    PDF_File_S* file;
    PDF_PdfA_Context_S* context;
    PDF_Message_S* sink;
    int32_t range;

    bool fix(uint16_t bits) const { return (context->fixFlags & bits) != 0; }
};

Checker checkerOf(PDF_File_S* file, PDF_PdfA_Context_S* context) {
    return {file, context, file->message, PdfAIsLevel1(context) ? PDF_RANGE_SHORT : PDF_RANGE_LONG};
}

bool is(const PDF_Name_S* key, const char* text) { return PDF_Name__Compare(key, text) == 0; }

bool isAnyOf(const PDF_Name_S* key, std::initializer_list<const char*> texts) {
    for (const char* text : texts)
        if (is(key, text)) return true;
    return false;
}

PDF_Name_S* nameOf(PDF_Data_Object_S* value) {
    return static_cast<PDF_Name_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_NAME));
}

PDF_Dictionary_S* dictionaryOf(PDF_Data_Object_S* value) {
    return static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_DICTIONARY));
}

PDF_Stream_S* streamOf(PDF_Data_Object_S* value) {
    return static_cast<PDF_Stream_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_STREAM));
}

long corrupted(const Checker& c, const PDF_Name_S* key, const char* label, const char* detail) {
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(key, c.sink, false, label, detail);
    return PDF_ERR_PDFA_INVALID_ENTRY;
}

// A required name entry that must equal `expected`.
long checkTypeName(const Checker& c, const PDF_Name_S* key, PDF_Data_Object_S* value,
                   const char* label, const char* expected, const char* detail) {
    PDF_Name_S* name = nullptr;
    if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Name(key, value, c.sink, false, label,
                                                       reinterpret_cast<void**>(&name)))
        return PDF_ERR_PDFA_INVALID_ENTRY;
    return is(name, expected) ? PDF_OK : corrupted(c, key, label, detail);
}

// ---- tables ---------------------------------------------------------------

// What the hooks of the font tables work on.
struct FontWalk {
    const Checker& c;
    PDF_PdfA_Font_Record_S* record;
    bool removePrograms = false;
    const PDF_Name_S* infoKey = nullptr;  // CIDSystemInfo's key in the CIDFont
};

FontWalk& fontOf(const PdfAEntry& entry) { return *static_cast<FontWalk*>(entry.walk.owner); }

long walkFontTable(const PdfAKeyTable& table, PDF_Dictionary_S* dictionary, FontWalk& font) {
    PdfAKeyWalk walk{table, dictionary, font.c.file, font.c.context, &font};
    return PdfAWalkKeys(walk);
}

long requireKeys(const PdfAKeyTable& table, PDF_Dictionary_S* dictionary, FontWalk& font,
                 const PdfARequiredKey* keys, size_t count) {
    PdfAKeyWalk walk{table, dictionary, font.c.file, font.c.context, &font};
    return PdfACheckRequiredKeys(walk, keys, count);
}

// Reported as going; the walker deletes it.
long removeReported(PdfAEntry& entry, long code) {
    PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry(entry.key, entry.walk.sink(), code,
                                                         entry.walk.table.label);
    entry.verdict = PdfAVerdict::Quiet;
    return PDF_OK;
}

long corruptedEntry(PdfAEntry& entry, const char* detail) {
    return corrupted(fontOf(entry).c, entry.key, entry.walk.table.label, detail);
}

constexpr PdfAKeyRule requiredName(const char* key, PdfAHook then) {
    return {
        .key = key, .value = PdfAValue::Name, .failCode = PDF_ERR_PDFA_INVALID_ENTRY, .then = then};
}
constexpr PdfAKeyRule requiredOf(const char* key, PdfAValue value, PdfAHook then = nullptr) {
    return {.key = key, .value = value, .failCode = PDF_ERR_PDFA_INVALID_ENTRY, .then = then};
}
constexpr PdfAKeyRule optionalOf(const char* key, PdfAValue value) {
    return {.key = key, .value = value, .warnBits = PDF_PDFA_FIX_INVALID};
}
constexpr PdfAKeyRule typeName(const char* const* expected, const char* detail,
                               long failCode = PDF_ERR_PDFA_INVALID_ENTRY) {
    return {.key = "Type",
            .value = PdfAValue::Name,
            .failCode = failCode,
            .names = expected,
            .detail = detail};
}
constexpr PdfAKeyTable fontTable(const char* label, const PdfAKeyRule* rules, size_t count,
                                 uint16_t undefinedBits = PDF_PDFA_FIX_UNDEFINED,
                                 PdfAHook other = nullptr) {
    return {.label = label,
            .rules = rules,
            .ruleCount = count,
            .invalidBits = PDF_PDFA_FIX_INVALID,
            .invalidCode = PDF_ERR_PDFA_INVALID_ENTRY,
            .undefinedBits = undefinedBits,
            .undefinedCode = PDF_ERR_PDFA_UNDEFINED_ENTRY,
            .other = other,
            .countFirst = true};
}

constexpr const char* kFontType[] = {"Font", nullptr};

// ---- embedded programs ----------------------------------------------------

// The stream's dictionary must pass the stream check first; its findings are
// the stream check's own.
long validateStreamDictionary(const Checker& c, PDF_Stream_S* stream) {
    return PDF_Stream__PdfA_Validate_And_Fix(stream, c.file, c.context, nullptr);
}

// Whether the decoded bytes equal `expected`. Decoding happens in place, as
// for every other stream the conversion reads; the writer compresses again.
long decodedEquals(PDF_Stream_S* stream, const unsigned char* expected, uint64_t length,
                   bool* equal) {
    *equal = false;
    long status = PdfStreamLoad(stream);
    if (status != PDF_OK) return status;
    if (PDF_Stream__Decompress(stream, false) != PDF_OK) return PDF_OK;
    uint64_t filters = 0;
    if (PDF_Stream__Number_Of_Filters(stream, &filters) != PDF_OK || filters != 0) return PDF_OK;
    *equal = stream->dataLength == length &&
             (length == 0 || (stream->data && std::memcmp(stream->data, expected, length) == 0));
    return PDF_OK;
}

// The stored bytes, still encoded, and a single Flate filter.
long storedEquals(PDF_Stream_S* stream, const unsigned char* expected, uint64_t length,
                  bool* equal) {
    *equal = false;
    uint64_t filters = 0;
    if (PDF_Stream__Number_Of_Filters(stream, &filters) != PDF_OK || filters != 1) return PDF_OK;
    PDF_Filter_S descriptor{};
    if (PDF_Stream__Get_Filters(stream, &descriptor) != PDF_OK ||
        descriptor.filter != PDF_FILTER_FLATE)
        return PDF_OK;
    long status = PdfStreamLoad(stream);
    if (status != PDF_OK) return status;
    *equal = stream->dataLength == length && stream->data &&
             std::memcmp(stream->data, expected, length) == 0;
    return PDF_OK;
}

enum class Program { FontFile2, FontFile3 };

// Whether the program is one the library embeds itself: the TrueType program
// of the generic CID font, or the compact Helvetica program under a font that
// is the library's Helvetica font.
long isOwnProgram(const PDF_PdfA_Font_Record_S* record, Program program, PDF_Stream_S* stream,
                  bool* own) {
    *own = false;
    if (program == Program::FontFile2) {
        if (record->fontType != PDF_FONT_TRUETYPE && record->fontType != PDF_FONT_CID_TYPE2)
            return PDF_OK;
        return decodedEquals(stream, g_pucFontProgramGenericCID, g_pucFontProgramGenericCIDLength,
                             own);
    }
    if (record->fontType != PDF_FONT_TYPE1 || !record->font) return PDF_OK;
    PDF_Font_Spec_S helvetica = PDF_Font__Get_Helvetica();
    uint8_t result = PDF_FONT_DIFFERENT;
    // The descriptor and a ToUnicode map are judged on their own, so the
    // comparison stops at them.
    long status = PdfFontCompareDictionary(record->font, &helvetica, true, &result);
    if (status != PDF_OK || result == PDF_FONT_DIFFERENT) return PDF_OK;
    return decodedEquals(stream, g_pucFontProgramHelvetica, g_pucFontProgramHelveticaLength, own);
}

// FontFile2 and FontFile3: removed when allowed unless they are the library's
// own program; otherwise the stream must pass the stream check and be ours.
long checkProgram(PdfAEntry& entry, Program program) {
    const FontWalk& font = fontOf(entry);
    const Checker& c = font.c;
    const PDF_PdfA_Font_Record_S* record = font.record;
    bool removePrograms = font.removePrograms;
    const PDF_Name_S* key = entry.key;
    PDF_Data_Object_S* value = entry.value;
    if (program == Program::FontFile2 && !removePrograms && record->fontType != PDF_FONT_TRUETYPE &&
        record->fontType != PDF_FONT_CID_TYPE2) {
        PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry(key, c.sink, false, kDescriptorLabel,
                                                          "Not allowed for non-TrueType-fonts.");
        return PDF_ERR_PDFA_ILLEGAL_ENTRY;
    }
    PDF_Stream_S* stream = streamOf(value);
    bool own = false;
    if (stream && PDF_Data_Object__Type(value) == PDF_DATA_REFERENCE) {
        long status = validateStreamDictionary(c, stream);
        if (status != PDF_OK && !removePrograms) return status;
        if (status == PDF_OK && (status = isOwnProgram(record, program, stream, &own)) != PDF_OK)
            return status;
    }
    if (own) return PDF_OK;
    if (removePrograms) return removeReported(entry, PDF_ERR_PDFA_UNSUPPORTED_ENTRY);
    if (!stream) {
        PDF_Misc_Validation__Check_Dict_Entry_Is_Stream(key, value, c.sink, false, kDescriptorLabel,
                                                        nullptr);
        return PDF_ERR_PDFA_INVALID_ENTRY;
    }
    PDF_Misc_Validation__Set_Error_Unsupported_Dict_Entry(
        key, c.sink, false, kDescriptorLabel,
        "Validation of FontFile streams is not yet supported.");
    return PDF_ERR_PDFA_UNSUPPORTED_ENTRY;
}

// ---- descriptor -----------------------------------------------------------

bool isStretchName(const PDF_Name_S* name) {
    return name &&
           isAnyOf(name, {"UltraCondensed", "ExtraCondensed", "Condensed", "SemiCondensed",
                          "Normal", "SemiExpanded", "Expanded", "ExtraExpanded", "UltraExpanded"});
}

bool isWeight(PDF_Data_Object_S* value) {
    auto* number = static_cast<PDF_Number_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_NUMBER));
    if (!number) return false;
    double weight = PDF_Number__Get_Floating(number);
    for (int step = 100; step <= 900; step += 100)
        if (weight == step) return true;
    return false;
}

// An optional entry judged without a type report: its finding is a warning
// with 0x40, which also removes it.
long optionalValue(PdfAEntry& entry, bool valid, const char* detail) {
    if (valid) return PDF_OK;
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(entry.key, entry.walk.sink(),
                                                        entry.walk.may(PDF_PDFA_FIX_INVALID),
                                                        kDescriptorLabel, detail);
    entry.verdict = PdfAVerdict::Invalid;
    return PDF_OK;
}

long checkStretch(PdfAEntry& entry) {
    return optionalValue(entry, isStretchName(nameOf(entry.value)),
                         "Must have one of the following values: 'UltraCondensed', "
                         "'ExtraCondensed', 'Condensed', 'SemiCondensed', 'Normal', "
                         "'SemiExpanded', 'Expanded', 'ExtraExpanded', 'UltraExpanded'.");
}

long checkWeight(PdfAEntry& entry) {
    return optionalValue(
        entry, isWeight(entry.value),
        "Must have one of the following values: 100, 200, 300, 400, 500, 600, 700, 800, 900.");
}

long checkFontName(PdfAEntry& entry) {
    const PDF_Name_S* baseFont = fontOf(entry).record->baseFont;
    if (baseFont && PDF_Name__Compare_Name(static_cast<PDF_Name_S*>(entry.found), baseFont) != 0)
        return corruptedEntry(entry, "Differs from font's BaseFont name.");
    return PDF_OK;
}

long checkFlags(PdfAEntry& entry) {
    double raw = PDF_Number__Get_Floating(static_cast<PDF_Number_S*>(entry.found));
    if (raw < 0) return corruptedEntry(entry, "Undefined bit set.");
    auto flags = static_cast<uint32_t>(raw);
    if (flags & ~kDefinedFlagBits) return corruptedEntry(entry, "Undefined bit set.");
    bool symbolic = flags & PDF_FONT_FLAG_SYMBOLIC;
    bool nonsymbolic = flags & PDF_FONT_FLAG_NONSYMBOLIC;
    if (symbolic == nonsymbolic)
        return corruptedEntry(
            entry, "Exactly one of the two flags 'Symbolic' and 'Nonsymbolic' must be set.");
    fontOf(entry).record->symbolic = symbolic;
    return PDF_OK;
}

long checkFontFile(PdfAEntry& entry) {
    FontWalk& f = fontOf(entry);
    if (f.removePrograms) return removeReported(entry, PDF_ERR_PDFA_UNSUPPORTED_ENTRY);
    if (f.record->fontType == PDF_FONT_TYPE1) {
        PDF_Misc_Validation__Set_Error_Unsupported_Dict_Entry(
            entry.key, f.c.sink, false, kDescriptorLabel,
            "Validation of FontFile streams is not yet supported.");
        return PDF_ERR_PDFA_UNSUPPORTED_ENTRY;
    }
    PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry(entry.key, f.c.sink, false, kDescriptorLabel,
                                                      "Not allowed for non-Type-1-fonts.");
    return PDF_ERR_PDFA_ILLEGAL_ENTRY;
}

long checkFontFile2(PdfAEntry& entry) { return checkProgram(entry, Program::FontFile2); }

long checkFontFile3(PdfAEntry& entry) { return checkProgram(entry, Program::FontFile3); }

long refuseCharSet(PdfAEntry& entry) {
    PDF_Misc_Validation__Set_Error_Unsupported_Dict_Entry(entry.key, entry.walk.sink(), false,
                                                          kDescriptorLabel, nullptr);
    return PDF_ERR_PDFA_UNSUPPORTED_ENTRY;
}

// Metadata goes unreported in PDF/A-1 when a removal bit is set.
long checkDescriptorMetadata(PdfAEntry& entry) {
    if (PdfAIsLevel1(entry.walk.context) &&
        entry.walk.may(PDF_PDFA_FIX_UNDEFINED | PDF_PDFA_FIX_INVALID | PDF_PDFA_FIX_ILLEGAL |
                       PDF_PDFA_FIX_OPTIONAL))
        entry.verdict = PdfAVerdict::Quiet;
    return PDF_OK;
}

constexpr const char* kDescriptorType[] = {"FontDescriptor", nullptr};

const PdfAKeyRule kDescriptorRules[] = {
    typeName(kDescriptorType, "Value must be 'FontDescriptor'"),
    requiredName("FontName", checkFontName),
    requiredOf("Flags", PdfAValue::Integer, checkFlags),
    requiredOf("FontBBox", PdfAValue::Rectangle),
    requiredOf("ItalicAngle", PdfAValue::Number),
    requiredOf("Ascent", PdfAValue::Number),
    requiredOf("Descent", PdfAValue::Number),
    requiredOf("CapHeight", PdfAValue::Number),
    requiredOf("StemV", PdfAValue::Number),
    optionalOf("FontFamily", PdfAValue::String),
    {.key = "FontStretch", .then = checkStretch},
    {.key = "FontWeight", .then = checkWeight},
    optionalOf("Leading", PdfAValue::Number),
    optionalOf("XHeight", PdfAValue::Number),
    optionalOf("StemH", PdfAValue::Number),
    optionalOf("AvgWidth", PdfAValue::Number),
    optionalOf("MaxWidth", PdfAValue::Number),
    optionalOf("MissingWidth", PdfAValue::Number),
    {.key = "FontFile", .then = checkFontFile},
    {.key = "FontFile2", .then = checkFontFile2},
    {.key = "FontFile3", .then = checkFontFile3},
    {.key = "CharSet", .then = refuseCharSet},
    {.key = "Metadata", .then = checkDescriptorMetadata},
};

// Keys no row names are errors here, never removed.
constexpr PdfAKeyTable kDescriptorTable =
    fontTable(kDescriptorLabel, kDescriptorRules, std::size(kDescriptorRules), 0);

const PdfARequiredKey kDescriptorRequired[] = {
    {.key = "Type", .addName = "FontDescriptor"},
    {.key = "FontName"},
    {.key = "Flags"},
    {.key = "FontBBox"},
    {.key = "ItalicAngle"},
    {.key = "Ascent"},
    {.key = "Descent"},
    {.key = "CapHeight"},
    {.key = "StemV"},
};

long validateDescriptor(const Checker& c, PDF_PdfA_Font_Record_S* record, bool removePrograms) {
    PDF_Dictionary_S* d = record->descriptor;
    FontWalk font{c, record, removePrograms};
    long status = walkFontTable(kDescriptorTable, d, font);
    if (status == PDF_OK)
        status = requireKeys(kDescriptorTable, d, font, kDescriptorRequired,
                             std::size(kDescriptorRequired));
    if (status != PDF_OK) return status;
    if (PDF_Dictionary__Get_Value(d, "FontFile2") && PDF_Dictionary__Get_Value(d, "FontFile3")) {
        PDF_Misc_Validation__Set_Error(c.sink, PDF_ERR_PDFA_CORRUPTED_ENTRY, false,
                                       "At most, only one of the FontFile, FontFile2, and "
                                       "FontFile3 entries shall be present.");
        return PDF_ERR_PDFA_CORRUPTED_ENTRY;
    }
    return PDF_OK;
}

// ---- descendant CIDFont ---------------------------------------------------

long checkSystemString(PdfAEntry& entry) {
    if (PDF_Data_Object__Type_Follow(entry.value) == PDF_DATA_STRING) return PDF_OK;
    return corrupted(fontOf(entry).c, entry.key, kSystemInfoLabel, "Must by of type string.");
}

long checkSupplement(PdfAEntry& entry) {
    auto* number = static_cast<PDF_Number_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(entry.value, PDF_DATA_NUMBER));
    if (number && PDF_Number__Get_Decimal(number) == 0) return PDF_OK;
    return corrupted(fontOf(entry).c, entry.key, kSystemInfoLabel, "Must by of type integer.");
}

// Any other key is a fault of the CIDFont's CIDSystemInfo entry.
long refuseSystemInfoKey(PdfAEntry& entry) {
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
        fontOf(entry).infoKey, entry.walk.sink(), false, kCidFontLabel,
        "CIDSystemInfo dictionary contains additional entries.");
    return PDF_ERR_PDFA_CORRUPTED_ENTRY;
}

const PdfAKeyRule kSystemInfoRules[] = {
    {.key = "Registry", .then = checkSystemString},
    {.key = "Ordering", .then = checkSystemString},
    {.key = "Supplement", .then = checkSupplement},
};

constexpr PdfAKeyTable kSystemInfoTable =
    fontTable(kSystemInfoLabel, kSystemInfoRules, std::size(kSystemInfoRules),
              PDF_PDFA_FIX_UNDEFINED, refuseSystemInfoKey);

const PdfARequiredKey kSystemInfoRequired[] = {
    {.key = "Registry"},
    {.key = "Ordering"},
    {.key = "Supplement"},
};

long checkSystemInfo(PdfAEntry& entry) {
    FontWalk info{fontOf(entry).c, fontOf(entry).record, false, entry.key};
    auto* dictionary = static_cast<PDF_Dictionary_S*>(entry.found);
    long status = walkFontTable(kSystemInfoTable, dictionary, info);
    if (status != PDF_OK) return status;
    return requireKeys(kSystemInfoTable, dictionary, info, kSystemInfoRequired,
                       std::size(kSystemInfoRequired));
}

long checkCidToGidMap(PdfAEntry& entry) {
    const Checker& c = fontOf(entry).c;
    const PDF_Name_S* key = entry.key;
    PDF_Data_Object_S* value = entry.value;
    int32_t kind = PDF_Data_Object__Type_Follow(value);
    if (kind == PDF_DATA_NAME)
        return is(nameOf(value), "Identity")
                   ? PDF_OK
                   : corrupted(c, key, kCidFontLabel,
                               "If the value is of type Name it must be equal to 'Identity'.");
    if (kind != PDF_DATA_STREAM)
        return corrupted(c, key, kCidFontLabel, "The value must be a Name or a Stream.");
    PDF_Stream_S* stream = streamOf(value);
    long status = validateStreamDictionary(c, stream);
    if (status != PDF_OK) return status;
    bool own = false;
    if ((status = storedEquals(stream, g_pucCIDToGIDGenericCID, g_pucCIDToGIDGenericCIDLength,
                               &own)) != PDF_OK)
        return status;
    if (own) return PDF_OK;
    PDF_Misc_Validation__Set_Error_Unsupported_Dict_Entry(
        key, c.sink, false, kCidFontLabel,
        "Validation of CIDToGIDMap streams is not yet supported.");
    return PDF_ERR_PDFA_UNSUPPORTED_ENTRY;
}

// The CIDFont's Type is reported under the font dictionary's label.
long checkCidFontType(PdfAEntry& entry) {
    return checkTypeName(fontOf(entry).c, entry.key, entry.value, kFontLabel, "Font",
                         "Value must be 'Font'.");
}

long checkCidFontSubtype(PdfAEntry& entry) {
    auto* name = static_cast<PDF_Name_S*>(entry.found);
    PDF_PdfA_Font_Record_S* record = fontOf(entry).record;
    if (is(name, "CIDFontType0"))
        record->fontType = PDF_FONT_CID_TYPE0;
    else if (is(name, "CIDFontType2"))
        record->fontType = PDF_FONT_CID_TYPE2;
    else
        return corruptedEntry(entry, "Must be 'CIDFontType0' or 'CIDFontType2'.");
    return PDF_OK;
}

long rememberBaseFont(PdfAEntry& entry) {
    fontOf(entry).record->baseFont = static_cast<PDF_Name_S*>(entry.found);
    return PDF_OK;
}

long rememberDescriptor(PdfAEntry& entry) {
    fontOf(entry).record->descriptor = static_cast<PDF_Dictionary_S*>(entry.found);
    return PDF_OK;
}

const PdfAKeyRule kCidFontRules[] = {
    {.key = "Type", .then = checkCidFontType},
    requiredName("Subtype", checkCidFontSubtype),
    requiredName("BaseFont", rememberBaseFont),
    requiredOf("FontDescriptor", PdfAValue::IndirectDictionary, rememberDescriptor),
    requiredOf("CIDSystemInfo", PdfAValue::Dictionary, checkSystemInfo),
    {.key = "CIDToGIDMap", .then = checkCidToGidMap},
};

constexpr PdfAKeyTable kCidFontTable =
    fontTable(kCidFontLabel, kCidFontRules, std::size(kCidFontRules));

const PdfARequiredKey kCidFontRequired[] = {
    {.key = "Type", .addName = "Font", .label = kFontLabel},
    {.key = "Subtype"},
    {.key = "BaseFont"},
    {.key = "FontDescriptor", .detail = "Required but missing."},
    {.key = "CIDSystemInfo", .detail = "Required but missing."},
};

long validateDescendant(const Checker& c, PDF_Dictionary_S* descendant) {
    PDF_PdfA_Font_Record_S record;
    record.font = descendant;
    FontWalk font{c, &record};
    long status = walkFontTable(kCidFontTable, descendant, font);
    if (status == PDF_OK)
        status = requireKeys(kCidFontTable, descendant, font, kCidFontRequired,
                             std::size(kCidFontRequired));
    if (status != PDF_OK) return status;
    return validateDescriptor(c, &record, false);
}

// ---- font dictionary ------------------------------------------------------

long checkFontSubtype(PdfAEntry& entry) {
    static const struct {
        const char* name;
        uint8_t type;
    } kTypes[] = {{"Type0", PDF_FONT_TYPE0},
                  {"Type1", PDF_FONT_TYPE1},
                  {"TrueType", PDF_FONT_TRUETYPE},
                  {"Type3", PDF_FONT_TYPE3}};
    auto* name = static_cast<PDF_Name_S*>(entry.found);
    for (const auto& type : kTypes)
        if (is(name, type.name)) {
            fontOf(entry).record->fontType = type.type;
            return PDF_OK;
        }
    return corruptedEntry(entry, "Unknown font type.");
}

long removeObsoleteName(PdfAEntry& entry) {
    PDF_Misc_Validation__Set_Warning_Fixed_Dict_Entry(entry.key, entry.walk.sink(), PDF_OK,
                                                      kFontLabel, "Is obsolete -> removed.");
    entry.verdict = PdfAVerdict::Quiet;
    return PDF_OK;
}

long checkFontBaseFont(PdfAEntry& entry) {
    PDF_PdfA_Font_Record_S* record = fontOf(entry).record;
    auto* name = static_cast<PDF_Name_S*>(entry.found);
    uint32_t flags = 0;
    record->baseFont = name;
    record->standard14 = PDF_Font__Check_Standard_Font_Name(name, &flags) != nullptr;
    record->symbolic = flags & PDF_FONT_FLAG_SYMBOLIC;
    return PDF_OK;
}

long rememberCharCode(PdfAEntry& entry) {
    PDF_PdfA_Font_Record_S* record = fontOf(entry).record;
    auto code =
        static_cast<int64_t>(PDF_Number__Get_Floating(static_cast<PDF_Number_S*>(entry.found)));
    if (is(entry.key, "FirstChar")) {
        record->firstChar = code;
        record->hasFirstChar = true;
    } else {
        record->lastChar = code;
        record->hasLastChar = true;
    }
    return PDF_OK;
}

long rememberWidths(PdfAEntry& entry) {
    fontOf(entry).record->widths = static_cast<PDF_Array_S*>(entry.found);
    return PDF_OK;
}

// An embedded CMap stream is judged, and refused, with the other rules.
long checkEncodingKind(PdfAEntry& entry) {
    int32_t kind = PDF_Data_Object__Type_Follow(entry.value);
    if (kind == PDF_DATA_NAME || kind == PDF_DATA_DICTIONARY || kind == PDF_DATA_STREAM)
        return PDF_OK;
    return corruptedEntry(entry, "Must by of type 'Name' or 'Dictionary'.");
}

long checkToUnicodeEntry(PdfAEntry& entry) {
    if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Indirect(
            entry.key, entry.value, entry.walk.sink(), entry.walk.may(PDF_PDFA_FIX_INVALID),
            kFontLabel, nullptr)) {
        entry.verdict = PdfAVerdict::Invalid;
        return PDF_OK;
    }
    if (PDF_Data_Object__Type_Follow(entry.value) != PDF_DATA_STREAM)
        return corruptedEntry(entry, "Must point to a 'Stream' object.");
    return PDF_OK;
}

long checkDescendantFonts(PdfAEntry& entry) {
    auto* array = static_cast<PDF_Array_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(entry.value, PDF_DATA_ARRAY));
    if (!array || PDF_Array__Number_Of_Elements(array) != 1)
        return corruptedEntry(entry, "Must be a one-element array.");
    return PDF_Misc_Validation__Check_Arr_Entry_Is_Dictionary(0, PDF_Array__Get_Data(array, 0),
                                                              entry.walk.sink(), false,
                                                              kDescendantsLabel, nullptr)
               ? PDF_OK
               : PDF_ERR_PDFA_INVALID_ENTRY;
}

const PdfAKeyRule kFontRules[] = {
    typeName(kFontType, "Value must be 'Font'."),
    requiredName("Subtype", checkFontSubtype),
    {.key = "Name", .then = removeObsoleteName},
    requiredName("BaseFont", checkFontBaseFont),
    requiredOf("FirstChar", PdfAValue::Integer, rememberCharCode),
    requiredOf("LastChar", PdfAValue::Integer, rememberCharCode),
    requiredOf("Widths", PdfAValue::Array, rememberWidths),
    {.key = "Encoding", .then = checkEncodingKind},
    requiredOf("FontDescriptor", PdfAValue::IndirectDictionary, rememberDescriptor),
    {.key = "ToUnicode", .then = checkToUnicodeEntry},
    {.key = "DescendantFonts", .then = checkDescendantFonts},
};

constexpr PdfAKeyTable kFontTable = fontTable(kFontLabel, kFontRules, std::size(kFontRules));

const PdfARequiredKey kFontRequired[] = {
    {.key = "Type", .addName = "Font"},
    {.key = "Subtype"},
};

bool needsToUnicode(const PDF_PdfA_Context_S* context) {
    switch (context->conformance) {
        case PDF_PDFA_LEVEL_1A:
        case PDF_PDFA_LEVEL_2A:
        case PDF_PDFA_LEVEL_2U:
        case PDF_PDFA_LEVEL_3A:
        case PDF_PDFA_LEVEL_3U:
            return true;
        default:
            return false;
    }
}

// An Encoding name, or the BaseEncoding of an Encoding dictionary.
long judgeEncodingName(const Checker& c, const PDF_PdfA_Font_Record_S* record,
                       const PDF_Name_S* name) {
    PDF_Dictionary_S* font = record->font;
    if (record->fontType == PDF_FONT_TYPE0) {
        if (isAnyOf(name, {"Identity-H", "Identity-V"})) return PDF_OK;
        PDF_Misc_Validation__Set_Error_Unsupported_Dict_Entry2(
            "Encoding", c.sink, false, kFontLabel,
            "So far only predefined CMaps 'Identity-H' and 'Identity-V' are supported.");
        return PDF_ERR_PDFA_UNSUPPORTED_ENTRY;
    }
    if (isAnyOf(name, {"WinAnsiEncoding", "MacRomanEncoding"})) return PDF_OK;
    if (record->fontType == PDF_FONT_TRUETYPE) {
        PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry2("Encoding", c.sink, false, kFontLabel,
                                                           nullptr);
        return PDF_ERR_PDFA_ILLEGAL_ENTRY;
    }
    if (is(name, "MacExpertEncoding") || !needsToUnicode(c.context) ||
        PDF_Dictionary__Get_Value(font, "ToUnicode"))
        return PDF_OK;
    PDF_Misc_Validation__Set_Error_Missing_Dict_Entry(
        "ToUnicode", c.sink, false, kFontLabel,
        "Desired PDF/A conformance level requires ToUnicode mapping.");
    return PDF_ERR_PDFA_MISSING_ENTRY;
}

long checkBaseEncoding(PdfAEntry& entry) {
    return judgeEncodingName(fontOf(entry).c, fontOf(entry).record,
                             static_cast<PDF_Name_S*>(entry.found));
}

// Differences cannot be judged: it is handled as undefined.
long refuseDifferences(PdfAEntry& entry) { return PdfAUndefinedEntry(entry); }

long checkOtherEncodingKey(PdfAEntry& entry) {
    if (fontOf(entry).record->fontType == PDF_FONT_TRUETYPE) {
        PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry(entry.key, entry.walk.sink(), false,
                                                          kEncodingLabel, nullptr);
        return PDF_ERR_PDFA_ILLEGAL_ENTRY;
    }
    if (PDF_Data_Object__Is_Empty(entry.value)) return PDF_OK;
    PDF_Misc_Validation__Set_Error_Unsupported_Dict_Entry(entry.key, entry.walk.sink(), false,
                                                          kEncodingLabel, nullptr);
    return PDF_ERR_PDFA_UNSUPPORTED_ENTRY;
}

constexpr const char* kEncodingType[] = {"Encoding", nullptr};

const PdfAKeyRule kEncodingRules[] = {
    typeName(kEncodingType, "Value must be 'Encoding'.", PDF_ERR_PDFA_CORRUPTED_ENTRY),
    {.key = "BaseEncoding",
     .value = PdfAValue::Name,
     .failCode = PDF_ERR_PDFA_CORRUPTED_ENTRY,
     .then = checkBaseEncoding},
    {.key = "Differences", .then = refuseDifferences},
};

constexpr PdfAKeyTable kEncodingTable =
    fontTable(kEncodingLabel, kEncodingRules, std::size(kEncodingRules), PDF_PDFA_FIX_UNDEFINED,
              checkOtherEncodingKey);

long checkEncodingDictionary(const Checker& c, PDF_PdfA_Font_Record_S* record,
                             PDF_Dictionary_S* encoding) {
    FontWalk font{c, record};
    return walkFontTable(kEncodingTable, encoding, font);
}

long checkEncoding(const Checker& c, PDF_PdfA_Font_Record_S* record) {
    PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(record->font, "Encoding");
    if (!value) return PDF_OK;
    if (record->fontType == PDF_FONT_TRUETYPE && record->symbolic) {
        PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry2(
            "Encoding", c.sink, false, kFontLabel,
            "Symbolic TrueType font should not specify Encoding entry.");
        return PDF_ERR_PDFA_ILLEGAL_ENTRY;
    }
    switch (PDF_Data_Object__Type_Follow(value)) {
        case PDF_DATA_NAME:
            return judgeEncodingName(c, record, nameOf(value));
        case PDF_DATA_DICTIONARY:
            return checkEncodingDictionary(c, record, dictionaryOf(value));
        default:
            PDF_Misc_Validation__Set_Error_Unsupported_Dict_Entry2(
                "Encoding", c.sink, false, kFontLabel,
                "Validation of CMap dictionaries is not yet supported.");
            return PDF_ERR_PDFA_UNSUPPORTED_ENTRY;
    }
}

long missing(const Checker& c, const char* key) {
    PDF_Misc_Validation__Set_Error_Missing_Dict_Entry(key, c.sink, false, kFontLabel, nullptr);
    return PDF_ERR_PDFA_MISSING_ENTRY;
}

long sendText(const Checker& c, long code, const char* tail) {
    PDF_Message_Set(c.sink, code, PDF_SEVERITY_ERROR, "%s %s", kMetricsText, tail);
    return code;
}

// The standard descriptor of a standard font, as a new registered object.
long createStandardDescriptor(const Checker& c, PDF_PdfA_Font_Record_S* record) {
    const char* fontName = PDF_Name__Get(record->baseFont);
    const PDF_Font_Descriptor_S* standard = PDF_Font__Get_Standard_Font_Descriptor(fontName);
    if (!standard || !c.file->mainSection || !c.file->mainSection->xref) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* dictionary = nullptr;
    long status = PDF_Font__Create_Font_Descriptor_Dict(standard, fontName, c.file, &dictionary);
    if (status != PDF_OK) return status;
    PDF_Data_Object_S* value = nullptr;
    status = PDF_Data_Object__New(&value, c.file, PDF_DATA_DICTIONARY, dictionary);
    if (status != PDF_OK) {
        PDF_Dictionary__Delete(&dictionary, c.file, PDF_DELETE_RELEASE);
        return status;
    }
    PDF_Object_S* object = nullptr;
    status = PDF_Object__New(&object, c.file, value, 0, 0, PDF_OBJECT_FONT_DESCRIPTOR);
    if (status != PDF_OK) {
        PDF_Data_Object__Delete(&value, c.file, PDF_DELETE_RELEASE);
        return status;
    }
    status =
        PDF_Xref__Add_Object(c.file->mainSection->xref, c.file, object, 0, 0, 0, PDF_XREF_IN_USE);
    if (status != PDF_OK) {
        PDF_Object__Delete(&object, c.file, PDF_DELETE_RELEASE);
        return status;
    }
    status = PDF_Dictionary__Add_Reference(record->font, c.file, "FontDescriptor", object);
    if (status != PDF_OK) return status;
    record->descriptor = dictionaryOf(PDF_Object__Get_Data(object));
    return PDF_OK;
}

// Rule of FirstChar, LastChar, Widths and FontDescriptor by kind of font.
long checkMetrics(const Checker& c, PDF_PdfA_Font_Record_S* record) {
    PDF_Dictionary_S* font = record->font;
    bool first = PDF_Dictionary__Get_Value(font, "FirstChar");
    bool last = PDF_Dictionary__Get_Value(font, "LastChar");
    bool widths = PDF_Dictionary__Get_Value(font, "Widths");
    bool descriptor = PDF_Dictionary__Get_Value(font, "FontDescriptor");
    int present = first + last + widths + descriptor;
    if (record->fontType == PDF_FONT_TYPE0)
        return present == 0
                   ? PDF_OK
                   : sendText(c, PDF_ERR_PDFA_CORRUPTED_ENTRY, "are not valid for Type 0 Fonts.");
    if (!record->standard14)
        return present == 4 ? PDF_OK
                            : sendText(c, PDF_ERR_PDFA_MISSING_ENTRY, "are required but missing.");
    if (present == 0 || present == 4) return PDF_OK;
    if (present == 3 && !descriptor && c.fix(PDF_PDFA_FIX_ADD_MISSING))
        return createStandardDescriptor(c, record);
    return sendText(c, PDF_ERR_PDFA_MISSING_ENTRY,
                    "must all be present or all be absent (for standard 14 fonts).");
}

// A standard font whose descriptor failed gives up its metrics under 0x40.
long dropStandardMetrics(const Checker& c, PDF_PdfA_Font_Record_S* record, long code) {
    for (const char* key : {"FirstChar", "LastChar", "Widths", "FontDescriptor"}) {
        if (!PDF_Dictionary__Get_Value(record->font, key)) continue;
        PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry2(key, c.sink, code, kFontLabel);
        long status = PDF_Dictionary__Delete_Entry(record->font, c.file, key, PDF_DELETE_RELEASE);
        if (status != PDF_OK) return status;
    }
    record->descriptor = nullptr;
    record->widths = nullptr;
    record->hasFirstChar = record->hasLastChar = false;
    return PDF_OK;
}

long checkWidths(const Checker& c, const PDF_PdfA_Font_Record_S* record) {
    auto* widths = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(record->font, "Widths"), PDF_DATA_ARRAY));
    if (!widths || !record->hasFirstChar || !record->hasLastChar) return PDF_OK;
    if (record->lastChar < record->firstChar) {
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2(
            "FirstChar, LastChar", c.sink, false, kFontLabel,
            "Valud of FirstChar is larger than the value of LastChar.");
        return PDF_ERR_PDFA_CORRUPTED_ENTRY;
    }
    // Both codes were checked to be 32-bit integers, so the difference fits.
    uint64_t expected = static_cast<uint64_t>(record->lastChar - record->firstChar) + 1;
    if (PDF_Array__Number_Of_Elements(widths) == expected) return PDF_OK;
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2(
        "Widths", c.sink, false, kFontLabel,
        "Size of Widths array does not match the number of entries as specified by FirstChar and "
        "LastChar.");
    return PDF_ERR_PDFA_CORRUPTED_ENTRY;
}

long checkToUnicode(const Checker& c, const PDF_PdfA_Font_Record_S* record) {
    PDF_Object_S* map = PDF_Data_Object__Get_Referenced_Object(
        PDF_Dictionary__Get_Value(record->font, "ToUnicode"));
    if (!map) return PDF_OK;
    bool oneByte = record->fontType == PDF_FONT_TYPE1 || record->fontType == PDF_FONT_TYPE3 ||
                   record->fontType == PDF_FONT_TRUETYPE;
    long status = PDF_ToUnicode_Map__PdfA_Validate(map, c.file, c.context, oneByte);
    if (status == PDF_OK) return PDF_OK;
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2("ToUnicode", c.sink, false, kFontLabel,
                                                         nullptr);
    return status;
}

long checkDescendant(const Checker& c, const PDF_PdfA_Font_Record_S* record) {
    auto* array = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(record->font, "DescendantFonts"), PDF_DATA_ARRAY));
    PDF_Dictionary_S* descendant = array && PDF_Array__Number_Of_Elements(array) == 1
                                       ? dictionaryOf(PDF_Array__Get_Data(array, 0))
                                       : nullptr;
    long status = descendant && descendant != record->font ? validateDescendant(c, descendant)
                                                           : PDF_ERR_PDFA_INVALID_ENTRY;
    if (status == PDF_OK) return PDF_OK;
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2("DescendantFonts", c.sink, false,
                                                         kType0Label, nullptr);
    return status;
}

long validateFont(const Checker& c, PDF_PdfA_Font_Record_S* record) {
    PDF_Dictionary_S* font = record->font;
    FontWalk walk{c, record};
    long status = walkFontTable(kFontTable, font, walk);
    if (status == PDF_OK)
        status = requireKeys(kFontTable, font, walk, kFontRequired, std::size(kFontRequired));
    if (status != PDF_OK) return status;
    if (!PDF_Dictionary__Get_Value(font, "BaseFont") && record->fontType != PDF_FONT_TYPE3)
        return missing(c, "BaseFont");
    if ((status = checkMetrics(c, record)) != PDF_OK) return status;
    bool type0 = record->fontType == PDF_FONT_TYPE0;
    bool descendants = PDF_Dictionary__Get_Value(font, "DescendantFonts");
    if (type0 && !PDF_Dictionary__Get_Value(font, "Encoding")) return missing(c, "Encoding");
    if (!type0 && descendants) {
        PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry2(
            "DescendantFonts", c.sink, false, kFontLabel, "Only valid for Type 0 fonts.");
        return PDF_ERR_PDFA_ILLEGAL_ENTRY;
    }
    if (type0 && !descendants) return missing(c, "DescendantFonts");
    if (!type0 && record->fontType != PDF_FONT_TYPE1 && record->fontType != PDF_FONT_TRUETYPE) {
        PDF_Misc_Validation__Set_Error_Unsupported_Dict_Entry2(
            "SubType", c.sink, false, kFontLabel,
            "Validation of font types other than Type1, TrueType, or Type0 is not supported.");
        return PDF_ERR_PDFA_UNSUPPORTED_ENTRY;
    }
    if (record->descriptor) {
        status = validateDescriptor(c, record, c.fix(kRemoveProgramBits));
        if (status != PDF_OK) {
            if (!record->standard14 || !c.fix(PDF_PDFA_FIX_INVALID)) return status;
            if ((status = dropStandardMetrics(c, record, status)) != PDF_OK) return status;
        }
    }
    if ((status = checkEncoding(c, record)) != PDF_OK) return status;
    if ((status = checkWidths(c, record)) != PDF_OK) return status;
    if ((status = checkToUnicode(c, record)) != PDF_OK) return status;
    return type0 ? checkDescendant(c, record) : PDF_OK;
}

}  // namespace

long PDF_Font__PdfA_Validate_And_Fix(PDF_Object_S* font, PDF_File_S* file,
                                     PDF_PdfA_Context_S* context, const PDF_Name_S*) {
    if (!font || !file || !context) return PDF_ERR_ARGUMENT;
    int32_t kind = PDF_Object__Type(font);
    PDF_Dictionary_S* dictionary = dictionaryOf(PDF_Object__Get_Data(font));
    // A dictionary without Type has no font kind yet; the check adds Type.
    bool untyped =
        kind == PDF_DATA_DICTIONARY && dictionary && !PDF_Dictionary__Get_Value(dictionary, "Type");
    if (kind != PDF_OBJECT_FONT && !untyped) return PDF_ERR_NOT_A_FONT;
    if (!dictionary) return PDF_ERR_VALUE_KIND;
    PdfAHold hold(context, dictionary);
    if (!hold.taken()) return PdfARefuseHeld(file->message, "Font Dictionary");
    PDF_PdfA_Font_Record_S record;
    record.font = dictionary;
    long status = validateFont(checkerOf(file, context), &record);
    if (untyped && PDF_Dictionary__Get_Value(dictionary, "Type"))
        PDF_Object__Set_Type(font, PDF_OBJECT_FONT);
    return status;
}

long PDF_Font__PdfA_Validate_Descriptor(PDF_PdfA_Font_Record_S* record, PDF_File_S* file,
                                        PDF_PdfA_Context_S* context, bool removePrograms) {
    if (!record || !file || !context || !record->descriptor) return PDF_ERR_ARGUMENT;
    return validateDescriptor(checkerOf(file, context), record, removePrograms);
}
