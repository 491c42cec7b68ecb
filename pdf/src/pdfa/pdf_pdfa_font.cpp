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

enum class Verdict { Keep, Removed };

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

// The message goes out before the entry is deleted: the key belongs to it.
long removeEntry(const Checker& c, PDF_Dictionary_S* dictionary, const PDF_Name_S* key, long code,
                 const char* label, Verdict* verdict) {
    PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry(key, c.sink, code, label);
    *verdict = Verdict::Removed;
    return PDF_Dictionary__Delete_Entry(dictionary, c.file, PDF_Name__Get(key), PDF_DELETE_RELEASE);
}

// An entry whose finding was already sent: removed with 0x40, else its code.
long removeInvalidOrFail(const Checker& c, PDF_Dictionary_S* dictionary, const PDF_Name_S* key,
                         const char* label, Verdict* verdict) {
    if (!c.fix(PDF_PDFA_FIX_INVALID)) return PDF_ERR_PDFA_INVALID_ENTRY;
    return removeEntry(c, dictionary, key, PDF_ERR_PDFA_INVALID_ENTRY, label, verdict);
}

long unknownEntry(const Checker& c, PDF_Dictionary_S* dictionary, const PDF_Name_S* key,
                  const char* label, Verdict* verdict) {
    bool fix = c.fix(PDF_PDFA_FIX_UNDEFINED);
    PDF_Misc_Validation__Set_Error_Unknown_Dict_Entry(key, c.sink, fix, label);
    if (!fix) return PDF_ERR_PDFA_UNDEFINED_ENTRY;
    return removeEntry(c, dictionary, key, PDF_ERR_PDFA_UNDEFINED_ENTRY, label, verdict);
}

long corrupted(const Checker& c, const PDF_Name_S* key, const char* label, const char* detail) {
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(key, c.sink, false, label, detail);
    return PDF_ERR_PDFA_INVALID_ENTRY;
}

// Walks the entries in order; a removed entry's successor takes its index.
template <typename Check>
long walkEntries(PDF_Dictionary_S* dictionary, Check check) {
    uint64_t remaining = PDF_Dictionary__Number_Of_Entries(dictionary);
    for (uint64_t index = 0; remaining > 0; --remaining) {
        PDF_Name_S* key = nullptr;
        PDF_Data_Object_S* value = nullptr;
        long status = PDF_Dictionary__Get_Entry(dictionary, index, &key, &value);
        if (status != PDF_OK) return status;
        Verdict verdict = Verdict::Keep;
        status = check(key, value, &verdict);
        if (status != PDF_OK) return status;
        if (verdict == Verdict::Keep) ++index;
    }
    return PDF_OK;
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

long checkIndirectDictionary(const Checker& c, const PDF_Name_S* key, PDF_Data_Object_S* value,
                             const char* label, PDF_Dictionary_S** out) {
    if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Indirect(key, value, c.sink, false, label,
                                                           nullptr) ||
        !PDF_Misc_Validation__Check_Dict_Entry_Is_Dictionary(key, value, c.sink, false, label,
                                                             reinterpret_cast<void**>(out)))
        return PDF_ERR_PDFA_INVALID_ENTRY;
    return PDF_OK;
}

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
long checkProgram(const Checker& c, PDF_PdfA_Font_Record_S* record, const PDF_Name_S* key,
                  PDF_Data_Object_S* value, Program program, bool removePrograms,
                  Verdict* verdict) {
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
    if (removePrograms)
        return removeEntry(c, record->descriptor, key, PDF_ERR_PDFA_UNSUPPORTED_ENTRY,
                           kDescriptorLabel, verdict);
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

// An optional entry: its finding is a warning with 0x40, which also removes it.
long optionalEntry(const Checker& c, PDF_Dictionary_S* dictionary, const PDF_Name_S* key,
                   bool valid, const char* detail, Verdict* verdict) {
    if (valid) return PDF_OK;
    if (detail)
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
            key, c.sink, c.fix(PDF_PDFA_FIX_INVALID), kDescriptorLabel, detail);
    return removeInvalidOrFail(c, dictionary, key, kDescriptorLabel, verdict);
}

long checkFlags(const Checker& c, PDF_PdfA_Font_Record_S* record, const PDF_Name_S* key,
                PDF_Data_Object_S* value) {
    PDF_Number_S* number = nullptr;
    if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Integer(
            key, value, c.sink, false, kDescriptorLabel, reinterpret_cast<void**>(&number)))
        return PDF_ERR_PDFA_INVALID_ENTRY;
    double raw = PDF_Number__Get_Floating(number);
    if (raw < 0) return corrupted(c, key, kDescriptorLabel, "Undefined bit set.");
    auto flags = static_cast<uint32_t>(raw);
    if (flags & ~kDefinedFlagBits) return corrupted(c, key, kDescriptorLabel, "Undefined bit set.");
    bool symbolic = flags & PDF_FONT_FLAG_SYMBOLIC;
    bool nonsymbolic = flags & PDF_FONT_FLAG_NONSYMBOLIC;
    if (symbolic == nonsymbolic)
        return corrupted(c, key, kDescriptorLabel,
                         "Exactly one of the two flags 'Symbolic' and 'Nonsymbolic' must be set.");
    record->symbolic = symbolic;
    return PDF_OK;
}

long checkDescriptorEntry(const Checker& c, PDF_PdfA_Font_Record_S* record, bool removePrograms,
                          const PDF_Name_S* key, PDF_Data_Object_S* value, Verdict* verdict) {
    PDF_Dictionary_S* d = record->descriptor;
    const char* label = kDescriptorLabel;
    bool warn = c.fix(PDF_PDFA_FIX_INVALID);
    if (is(key, "Type"))
        return checkTypeName(c, key, value, label, "FontDescriptor",
                             "Value must be 'FontDescriptor'");
    if (is(key, "FontName")) {
        PDF_Name_S* name = nullptr;
        if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Name(key, value, c.sink, false, label,
                                                           reinterpret_cast<void**>(&name)))
            return PDF_ERR_PDFA_INVALID_ENTRY;
        if (record->baseFont && PDF_Name__Compare_Name(name, record->baseFont) != 0)
            return corrupted(c, key, label, "Differs from font's BaseFont name.");
        return PDF_OK;
    }
    if (is(key, "Flags")) return checkFlags(c, record, key, value);
    if (is(key, "FontBBox"))
        return PDF_Misc_Validation__Check_Dict_Entry_Is_Rectangle(key, value, c.sink, c.range,
                                                                  false, label, nullptr)
                   ? PDF_OK
                   : PDF_ERR_PDFA_INVALID_ENTRY;
    if (isAnyOf(key, {"ItalicAngle", "Ascent", "Descent", "CapHeight", "StemV"}))
        return PDF_Misc_Validation__Check_Dict_Entry_Is_Number(key, value, c.sink, c.range, false,
                                                               label, nullptr)
                   ? PDF_OK
                   : PDF_ERR_PDFA_INVALID_ENTRY;
    if (is(key, "FontFamily"))
        return optionalEntry(c, d, key,
                             PDF_Misc_Validation__Check_Dict_Entry_Is_String(key, value, c.sink,
                                                                             warn, label, nullptr),
                             nullptr, verdict);
    if (is(key, "FontStretch"))
        return optionalEntry(c, d, key, isStretchName(nameOf(value)),
                             "Must have one of the following values: 'UltraCondensed', "
                             "'ExtraCondensed', 'Condensed', 'SemiCondensed', 'Normal', "
                             "'SemiExpanded', 'Expanded', 'ExtraExpanded', 'UltraExpanded'.",
                             verdict);
    if (is(key, "FontWeight"))
        return optionalEntry(
            c, d, key, isWeight(value),
            "Must have one of the following values: 100, 200, 300, 400, 500, 600, 700, 800, 900.",
            verdict);
    if (isAnyOf(key, {"Leading", "XHeight", "StemH", "AvgWidth", "MaxWidth", "MissingWidth"}))
        return optionalEntry(c, d, key,
                             PDF_Misc_Validation__Check_Dict_Entry_Is_Number(
                                 key, value, c.sink, c.range, warn, label, nullptr),
                             nullptr, verdict);
    if (is(key, "FontFile")) {
        if (removePrograms)
            return removeEntry(c, d, key, PDF_ERR_PDFA_UNSUPPORTED_ENTRY, label, verdict);
        if (record->fontType == PDF_FONT_TYPE1) {
            PDF_Misc_Validation__Set_Error_Unsupported_Dict_Entry(
                key, c.sink, false, label, "Validation of FontFile streams is not yet supported.");
            return PDF_ERR_PDFA_UNSUPPORTED_ENTRY;
        }
        PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry(key, c.sink, false, label,
                                                          "Not allowed for non-Type-1-fonts.");
        return PDF_ERR_PDFA_ILLEGAL_ENTRY;
    }
    if (is(key, "FontFile2"))
        return checkProgram(c, record, key, value, Program::FontFile2, removePrograms, verdict);
    if (is(key, "FontFile3"))
        return checkProgram(c, record, key, value, Program::FontFile3, removePrograms, verdict);
    if (is(key, "CharSet")) {
        PDF_Misc_Validation__Set_Error_Unsupported_Dict_Entry(key, c.sink, false, label, nullptr);
        return PDF_ERR_PDFA_UNSUPPORTED_ENTRY;
    }
    if (is(key, "Metadata")) {
        bool remove =
            PdfAIsLevel1(c.context) && c.fix(PDF_PDFA_FIX_UNDEFINED | PDF_PDFA_FIX_INVALID |
                                             PDF_PDFA_FIX_ILLEGAL | PDF_PDFA_FIX_OPTIONAL);
        if (!remove) return PDF_OK;
        *verdict = Verdict::Removed;
        return PDF_Dictionary__Delete_Entry(d, c.file, PDF_Name__Get(key), PDF_DELETE_RELEASE);
    }
    PDF_Misc_Validation__Set_Error_Unknown_Dict_Entry(key, c.sink, false, label);
    return PDF_ERR_PDFA_UNDEFINED_ENTRY;
}

long addMissingType(const Checker& c, PDF_Dictionary_S* dictionary, const char* label,
                    const char* type) {
    bool fix = c.fix(PDF_PDFA_FIX_ADD_MISSING);
    PDF_Misc_Validation__Set_Error_Missing_Dict_Entry("Type", c.sink, fix, label, nullptr);
    if (!fix) return PDF_ERR_PDFA_MISSING_ENTRY;
    return PDF_Dictionary__Add_Name(dictionary, c.file, "Type", type);
}

long validateDescriptor(const Checker& c, PDF_PdfA_Font_Record_S* record, bool removePrograms) {
    PDF_Dictionary_S* d = record->descriptor;
    long status = walkEntries(d, [&](PDF_Name_S* key, PDF_Data_Object_S* value, Verdict* verdict) {
        return checkDescriptorEntry(c, record, removePrograms, key, value, verdict);
    });
    if (status != PDF_OK) return status;
    if (!PDF_Dictionary__Get_Value(d, "Type") &&
        (status = addMissingType(c, d, kDescriptorLabel, "FontDescriptor")) != PDF_OK)
        return status;
    for (const char* key : {"FontName", "Flags", "FontBBox", "ItalicAngle", "Ascent", "Descent",
                            "CapHeight", "StemV"}) {
        if (PDF_Dictionary__Get_Value(d, key)) continue;
        PDF_Misc_Validation__Set_Error_Missing_Dict_Entry(key, c.sink, false, kDescriptorLabel,
                                                          nullptr);
        return PDF_ERR_PDFA_MISSING_ENTRY;
    }
    if (PDF_Dictionary__Get_Value(d, "FontFile2") && PDF_Dictionary__Get_Value(d, "FontFile3")) {
        PDF_Misc_Validation__Set_Error(c.sink, PDF_ERR_PDFA_CORRUPTED_ENTRY, false,
                                       "At most, only one of the FontFile, FontFile2, and "
                                       "FontFile3 entries shall be present.");
        return PDF_ERR_PDFA_CORRUPTED_ENTRY;
    }
    return PDF_OK;
}

// ---- descendant CIDFont ---------------------------------------------------

long checkSystemInfo(const Checker& c, const PDF_Name_S* infoKey, PDF_Data_Object_S* value) {
    PDF_Dictionary_S* info = nullptr;
    if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Dictionary(
            infoKey, value, c.sink, false, kCidFontLabel, reinterpret_cast<void**>(&info)))
        return PDF_ERR_PDFA_INVALID_ENTRY;
    long status = walkEntries(info, [&](PDF_Name_S* key, PDF_Data_Object_S* entry, Verdict*) {
        if (is(key, "Registry") || is(key, "Ordering")) {
            if (PDF_Data_Object__Type_Follow(entry) == PDF_DATA_STRING) return PDF_OK;
            return corrupted(c, key, kSystemInfoLabel, "Must by of type string.");
        }
        if (is(key, "Supplement")) {
            auto* number = static_cast<PDF_Number_S*>(
                PDF_Data_Object__Get_Data_Of_Type_Follow(entry, PDF_DATA_NUMBER));
            if (number && PDF_Number__Get_Decimal(number) == 0) return PDF_OK;
            return corrupted(c, key, kSystemInfoLabel, "Must by of type integer.");
        }
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
            infoKey, c.sink, false, kCidFontLabel,
            "CIDSystemInfo dictionary contains additional entries.");
        return PDF_ERR_PDFA_CORRUPTED_ENTRY;
    });
    if (status != PDF_OK) return status;
    for (const char* key : {"Registry", "Ordering", "Supplement"}) {
        if (PDF_Dictionary__Get_Value(info, key)) continue;
        PDF_Misc_Validation__Set_Error_Missing_Dict_Entry(key, c.sink, false, kSystemInfoLabel,
                                                          nullptr);
        return PDF_ERR_PDFA_MISSING_ENTRY;
    }
    return PDF_OK;
}

long checkCidToGidMap(const Checker& c, const PDF_Name_S* key, PDF_Data_Object_S* value) {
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

long checkDescendantEntry(const Checker& c, PDF_PdfA_Font_Record_S* record, const PDF_Name_S* key,
                          PDF_Data_Object_S* value, Verdict* verdict) {
    const char* label = kCidFontLabel;
    if (is(key, "Type"))
        return checkTypeName(c, key, value, kFontLabel, "Font", "Value must be 'Font'.");
    if (is(key, "Subtype")) {
        PDF_Name_S* name = nullptr;
        if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Name(key, value, c.sink, false, label,
                                                           reinterpret_cast<void**>(&name)))
            return PDF_ERR_PDFA_INVALID_ENTRY;
        if (is(name, "CIDFontType0"))
            record->fontType = PDF_FONT_CID_TYPE0;
        else if (is(name, "CIDFontType2"))
            record->fontType = PDF_FONT_CID_TYPE2;
        else
            return corrupted(c, key, label, "Must be 'CIDFontType0' or 'CIDFontType2'.");
        return PDF_OK;
    }
    if (is(key, "BaseFont")) {
        PDF_Name_S* name = nullptr;
        if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Name(key, value, c.sink, false, label,
                                                           reinterpret_cast<void**>(&name)))
            return PDF_ERR_PDFA_INVALID_ENTRY;
        record->baseFont = name;
        return PDF_OK;
    }
    if (is(key, "FontDescriptor"))
        return checkIndirectDictionary(c, key, value, label, &record->descriptor);
    if (is(key, "CIDSystemInfo")) return checkSystemInfo(c, key, value);
    if (is(key, "CIDToGIDMap")) return checkCidToGidMap(c, key, value);
    return unknownEntry(c, record->font, key, label, verdict);
}

long validateDescendant(const Checker& c, PDF_Dictionary_S* descendant) {
    PDF_PdfA_Font_Record_S record;
    record.font = descendant;
    long status =
        walkEntries(descendant, [&](PDF_Name_S* key, PDF_Data_Object_S* value, Verdict* verdict) {
            return checkDescendantEntry(c, &record, key, value, verdict);
        });
    if (status != PDF_OK) return status;
    if (!PDF_Dictionary__Get_Value(descendant, "Type") &&
        (status = addMissingType(c, descendant, kFontLabel, "Font")) != PDF_OK)
        return status;
    for (const char* key : {"Subtype", "BaseFont"}) {
        if (PDF_Dictionary__Get_Value(descendant, key)) continue;
        PDF_Misc_Validation__Set_Error_Missing_Dict_Entry(key, c.sink, false, kCidFontLabel,
                                                          nullptr);
        return PDF_ERR_PDFA_MISSING_ENTRY;
    }
    for (const char* key : {"FontDescriptor", "CIDSystemInfo"}) {
        if (PDF_Dictionary__Get_Value(descendant, key)) continue;
        PDF_Misc_Validation__Set_Error_Missing_Dict_Entry(key, c.sink, false, kCidFontLabel,
                                                          "Required but missing.");
        return PDF_ERR_PDFA_MISSING_ENTRY;
    }
    return validateDescriptor(c, &record, false);
}

// ---- font dictionary ------------------------------------------------------

long checkFontEntry(const Checker& c, PDF_PdfA_Font_Record_S* record, const PDF_Name_S* key,
                    PDF_Data_Object_S* value, Verdict* verdict) {
    const char* label = kFontLabel;
    PDF_Dictionary_S* font = record->font;
    if (is(key, "Type"))
        return checkTypeName(c, key, value, label, "Font", "Value must be 'Font'.");
    if (is(key, "Subtype")) {
        PDF_Name_S* name = nullptr;
        if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Name(key, value, c.sink, false, label,
                                                           reinterpret_cast<void**>(&name)))
            return PDF_ERR_PDFA_INVALID_ENTRY;
        static const struct {
            const char* name;
            uint8_t type;
        } kTypes[] = {{"Type0", PDF_FONT_TYPE0},
                      {"Type1", PDF_FONT_TYPE1},
                      {"TrueType", PDF_FONT_TRUETYPE},
                      {"Type3", PDF_FONT_TYPE3}};
        for (const auto& type : kTypes)
            if (is(name, type.name)) {
                record->fontType = type.type;
                return PDF_OK;
            }
        return corrupted(c, key, label, "Unknown font type.");
    }
    if (is(key, "Name")) {
        PDF_Misc_Validation__Set_Warning_Fixed_Dict_Entry(key, c.sink, PDF_OK, label,
                                                          "Is obsolete -> removed.");
        *verdict = Verdict::Removed;
        return PDF_Dictionary__Delete_Entry(font, c.file, PDF_Name__Get(key), PDF_DELETE_RELEASE);
    }
    if (is(key, "BaseFont")) {
        PDF_Name_S* name = nullptr;
        if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Name(key, value, c.sink, false, label,
                                                           reinterpret_cast<void**>(&name)))
            return PDF_ERR_PDFA_INVALID_ENTRY;
        uint32_t flags = 0;
        record->baseFont = name;
        record->standard14 = PDF_Font__Check_Standard_Font_Name(name, &flags) != nullptr;
        record->symbolic = flags & PDF_FONT_FLAG_SYMBOLIC;
        return PDF_OK;
    }
    if (is(key, "FirstChar") || is(key, "LastChar")) {
        PDF_Number_S* number = nullptr;
        if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Integer(key, value, c.sink, false, label,
                                                              reinterpret_cast<void**>(&number)))
            return PDF_ERR_PDFA_INVALID_ENTRY;
        auto code = static_cast<int64_t>(PDF_Number__Get_Floating(number));
        if (is(key, "FirstChar")) {
            record->firstChar = code;
            record->hasFirstChar = true;
        } else {
            record->lastChar = code;
            record->hasLastChar = true;
        }
        return PDF_OK;
    }
    if (is(key, "Widths"))
        return PDF_Misc_Validation__Check_Dict_Entry_Is_Array(
                   key, value, c.sink, false, label, reinterpret_cast<void**>(&record->widths))
                   ? PDF_OK
                   : PDF_ERR_PDFA_INVALID_ENTRY;
    if (is(key, "Encoding")) {
        int32_t kind = PDF_Data_Object__Type_Follow(value);
        // An embedded CMap stream is judged, and refused, with the other rules.
        if (kind == PDF_DATA_NAME || kind == PDF_DATA_DICTIONARY || kind == PDF_DATA_STREAM)
            return PDF_OK;
        return corrupted(c, key, label, "Must by of type 'Name' or 'Dictionary'.");
    }
    if (is(key, "FontDescriptor"))
        return checkIndirectDictionary(c, key, value, label, &record->descriptor);
    if (is(key, "ToUnicode")) {
        bool warn = c.fix(PDF_PDFA_FIX_INVALID);
        if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Indirect(key, value, c.sink, warn, label,
                                                               nullptr))
            return removeInvalidOrFail(c, font, key, label, verdict);
        if (PDF_Data_Object__Type_Follow(value) != PDF_DATA_STREAM)
            return corrupted(c, key, label, "Must point to a 'Stream' object.");
        return PDF_OK;
    }
    if (is(key, "DescendantFonts")) {
        auto* array = static_cast<PDF_Array_S*>(
            PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_ARRAY));
        if (!array || PDF_Array__Number_Of_Elements(array) != 1)
            return corrupted(c, key, label, "Must be a one-element array.");
        return PDF_Misc_Validation__Check_Arr_Entry_Is_Dictionary(
                   0, PDF_Array__Get_Data(array, 0), c.sink, false, kDescendantsLabel, nullptr)
                   ? PDF_OK
                   : PDF_ERR_PDFA_INVALID_ENTRY;
    }
    return unknownEntry(c, font, key, label, verdict);
}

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

long checkEncodingDictionary(const Checker& c, const PDF_PdfA_Font_Record_S* record,
                             PDF_Dictionary_S* encoding) {
    return walkEntries(encoding, [&](PDF_Name_S* key, PDF_Data_Object_S* value, Verdict* verdict) {
        if (is(key, "Type")) {
            PDF_Name_S* name = nullptr;
            if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Name(
                    key, value, c.sink, false, kEncodingLabel, reinterpret_cast<void**>(&name)))
                return PDF_ERR_PDFA_CORRUPTED_ENTRY;
            if (is(name, "Encoding")) return PDF_OK;
            PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(key, c.sink, false, kEncodingLabel,
                                                                "Value must be 'Encoding'.");
            return PDF_ERR_PDFA_CORRUPTED_ENTRY;
        }
        if (is(key, "BaseEncoding")) {
            PDF_Name_S* name = nullptr;
            if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Name(
                    key, value, c.sink, false, kEncodingLabel, reinterpret_cast<void**>(&name)))
                return PDF_ERR_PDFA_CORRUPTED_ENTRY;
            return judgeEncodingName(c, record, name);
        }
        if (is(key, "Differences")) return unknownEntry(c, encoding, key, kEncodingLabel, verdict);
        if (record->fontType == PDF_FONT_TRUETYPE) {
            PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry(key, c.sink, false, kEncodingLabel,
                                                              nullptr);
            return PDF_ERR_PDFA_ILLEGAL_ENTRY;
        }
        if (PDF_Data_Object__Is_Empty(value)) return PDF_OK;
        PDF_Misc_Validation__Set_Error_Unsupported_Dict_Entry(key, c.sink, false, kEncodingLabel,
                                                              nullptr);
        return PDF_ERR_PDFA_UNSUPPORTED_ENTRY;
    });
}

long checkEncoding(const Checker& c, const PDF_PdfA_Font_Record_S* record) {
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
    long status = walkEntries(font, [&](PDF_Name_S* key, PDF_Data_Object_S* value, Verdict* v) {
        return checkFontEntry(c, record, key, value, v);
    });
    if (status != PDF_OK) return status;
    if (!PDF_Dictionary__Get_Value(font, "Type") &&
        (status = addMissingType(c, font, kFontLabel, "Font")) != PDF_OK)
        return status;
    if (!PDF_Dictionary__Get_Value(font, "Subtype")) return missing(c, "Subtype");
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
