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

// Judges one font dictionary in two stages. Key tables are walked first: their hooks check single
// values, may have entries removed, and note what they learn in a font record. Rules that span
// several keys then run on that record in the order ValidateFont sets, covering metrics,
// descriptor, encoding, widths, the ToUnicode map and, for Type0, the descendant. That order
// matters, because later rules read the font type and the symbolic flag that earlier ones stored.
// The first finding that cannot be repaired ends the check with its status, and repairs made
// before it stay.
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
// One of these four bits is enough, because Fix tests for an overlap and not for a full match.
// ValidateFont turns the result into removePrograms for the font's own descriptor; the descriptor
// of a descendant is checked with false instead.
constexpr uint16_t kRemoveProgramBits =
    PDF_PDFA_FIX_UNDEFINED | PDF_PDFA_FIX_INVALID | PDF_PDFA_FIX_ILLEGAL | kFixBit12;

// Bits 0 to 3, 5, 6 and 16 to 18. CheckFlags refuses a value with a bit outside this mask: 0x10,
// for instance, has bit 4 set and fails.
constexpr uint32_t kDefinedFlagBits = 0x7006F;

constexpr const char* kMetricsText = "'FirstChar', 'LastChar', 'Widths', and 'FontDescriptor'";

struct Checker {
    PDF_File_S* file;
    PDF_PdfA_Context_S* context;
    PDF_Message_S* sink;
    int32_t range;

    bool Fix(uint16_t bits) const { return (context->fixFlags & bits) != 0; }
};

// Reads file and context without testing them, so the two public functions at the end reject null
// arguments before they call it.
Checker CheckerOf(PDF_File_S* file, PDF_PdfA_Context_S* context) {
    return {file, context, file->message, PdfAIsLevel1(context) ? PDF_RANGE_SHORT : PDF_RANGE_LONG};
}

bool Is(const PDF_Name_S* key, const char* text) { return PDF_Name__Compare(key, text) == 0; }

bool IsAnyOf(const PDF_Name_S* key, std::initializer_list<const char*> texts) {
    for (const char* text : texts)
        if (Is(key, text)) return true;
    return false;
}

PDF_Name_S* NameOf(PDF_Data_Object_S* value) {
    return static_cast<PDF_Name_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_NAME));
}

// Reports an error, not a warning, and returns the status to fail with, so a hook can report and
// stop in one return statement. The message speaks of a corrupted entry while the status is the
// one for an invalid entry.
long Corrupted(const Checker& c, const PDF_Name_S* key, const char* label, const char* detail) {
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(key, c.sink, false, label, detail);
    return PDF_ERR_PDFA_INVALID_ENTRY;
}

// A required name entry that must equal `expected`.
long CheckTypeName(const Checker& c, const PDF_Name_S* key, PDF_Data_Object_S* value,
                   const char* label, const char* expected, const char* detail) {
    PDF_Name_S* name = nullptr;
    if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Name(key, value, c.sink, false, label,
                                                       reinterpret_cast<void**>(&name)))
        return PDF_ERR_PDFA_INVALID_ENTRY;
    return Is(name, expected) ? PDF_OK : Corrupted(c, key, label, detail);
}

// ---- tables ---------------------------------------------------------------

// What the hooks of the font tables work on.
struct FontWalk {
    // The checker is held by reference and must outlive the walk. The record belongs to the
    // caller, so what hooks write into it is still there when the walk is over; this is how values
    // get from the tables to the later rules.
    const Checker& c;
    PDF_PdfA_Font_Record_S* record;
    bool removePrograms = false;
    const PDF_Name_S* infoKey = nullptr;  // CIDSystemInfo's key in the CIDFont
};

// The owner pointer carries no type, so this cast holds only for walks started by WalkFontTable or
// RequireKeys, which both put a FontWalk there. A hook that calls this must not be used in a table
// that is walked in another way.
FontWalk& FontOf(const PdfAEntry& entry) { return *static_cast<FontWalk*>(entry.walk.owner); }

long WalkFontTable(const PdfAKeyTable& table, PDF_Dictionary_S* dictionary, FontWalk& font) {
    PdfAKeyWalk walk{table, dictionary, font.c.file, font.c.context, &font};
    return PdfAWalkKeys(walk);
}

// Works on a walk of its own, separate from the one in WalkFontTable. Callers run it after that
// walk, so it sees the dictionary with the removals already made.
long RequireKeys(const PdfAKeyTable& table, PDF_Dictionary_S* dictionary, FontWalk& font,
                 const PdfARequiredKey* keys, size_t count) {
    PdfAKeyWalk walk{table, dictionary, font.c.file, font.c.context, &font};
    return PdfACheckRequiredKeys(walk, keys, count);
}

// Reported as going; the walker deletes it.
long RemoveReported(PdfAEntry& entry, long code) {
    PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry(entry.key, entry.walk.sink(), code,
                                                         entry.walk.table.label);
    entry.verdict = PdfAVerdict::Quiet;
    return PDF_OK;
}

long CorruptedEntry(PdfAEntry& entry, const char* detail) {
    return Corrupted(FontOf(entry).c, entry.key, entry.walk.table.label, detail);
}

constexpr PdfAKeyRule RequiredName(const char* key, PdfAHook then) {
    return {
        .key = key, .value = PdfAValue::Name, .failCode = PDF_ERR_PDFA_INVALID_ENTRY, .then = then};
}
// Concerns the kind of a value that is there: a wrong kind ends the check with failCode. That the
// key exists is a separate matter, settled by the required key lists or by rules such as
// CheckMetrics, which accepts a standard font without FirstChar.
constexpr PdfAKeyRule RequiredOf(const char* key, PdfAValue value, PdfAHook then = nullptr) {
    return {.key = key, .value = value, .failCode = PDF_ERR_PDFA_INVALID_ENTRY, .then = then};
}
constexpr PdfAKeyRule OptionalOf(const char* key, PdfAValue value) {
    return {.key = key, .value = value, .warnBits = PDF_PDFA_FIX_INVALID};
}
// The expected names form a list that ends with a null pointer, so a new list needs that
// terminator too.
constexpr PdfAKeyRule TypeName(const char* const* expected, const char* detail,
                               long failCode = PDF_ERR_PDFA_INVALID_ENTRY) {
    return {.key = "Type",
            .value = PdfAValue::Name,
            .failCode = failCode,
            .names = expected,
            .detail = detail};
}
constexpr PdfAKeyTable FontTable(const char* label, const PdfAKeyRule* rules, size_t count,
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
long ValidateStreamDictionary(const Checker& c, PDF_Stream_S* stream) {
    return PDF_Stream__PdfA_Validate_And_Fix(stream, c.file, c.context, nullptr);
}

// Whether the decoded bytes equal `expected`. Decoding happens in place, as
// for every other stream the conversion reads; the writer compresses again.
long DecodedEquals(PDF_Stream_S* stream, const unsigned char* expected, uint64_t length,
                   bool* equal) {
    *equal = false;
    long status = PdfStreamLoad(stream);
    if (status != PDF_OK) return status;
    // Bytes that cannot be decoded, or that still have a filter afterwards, are merely not equal:
    // the status stays PDF_OK and the caller decides whether to remove or refuse the entry. Only a
    // failed load is passed on as an error. In the comparison below, length is tested before the
    // bytes, so memcmp does not read past the stream's data.
    if (PDF_Stream__Decompress(stream, false) != PDF_OK) return PDF_OK;
    uint64_t filters = 0;
    if (PDF_Stream__Number_Of_Filters(stream, &filters) != PDF_OK || filters != 0) return PDF_OK;
    *equal = stream->dataLength == length &&
             (length == 0 || (stream->data && std::memcmp(stream->data, expected, length) == 0));
    return PDF_OK;
}

// The stored bytes, still encoded, and a single Flate filter.
long StoredEquals(PDF_Stream_S* stream, const unsigned char* expected, uint64_t length,
                  bool* equal) {
    *equal = false;
    // The filters are examined before the data is loaded, so a stream with none, with two or with
    // another filter than Flate is turned down without reading it. Because encoded bytes are
    // compared, the same map compressed with other settings counts as different. The stream is
    // left encoded.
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

// Tells CheckProgram which of two keys it serves. FontFile has a hook of its own, because its
// programs are not compared with anything.
enum class Program { FontFile2, FontFile3 };

// Whether the program is one the library embeds itself: the TrueType program
// of the generic CID font, or the compact Helvetica program under a font that
// is the library's Helvetica font.
long IsOwnProgram(const PDF_PdfA_Font_Record_S* record, Program program, PDF_Stream_S* stream,
                  bool* own) {
    *own = false;
    if (program == Program::FontFile2) {
        // A mismatch between program kind and font type is not an error here; it leaves own false,
        // and CheckProgram decides what follows.
        if (record->fontType != PDF_FONT_TRUETYPE && record->fontType != PDF_FONT_CID_TYPE2)
            return PDF_OK;
        return DecodedEquals(stream, g_pucFontProgramGenericCID, g_pucFontProgramGenericCIDLength,
                             own);
    }
    // The compact Helvetica program is accepted only together with its font dictionary, so a
    // record without one cannot match. The same bytes under a font that differs from the library's
    // Helvetica are treated as foreign.
    if (record->fontType != PDF_FONT_TYPE1 || !record->font) return PDF_OK;
    PDF_Font_Spec_S helvetica = PDF_Font__Get_Helvetica();
    uint8_t result = PDF_FONT_DIFFERENT;
    // The descriptor and a ToUnicode map are judged on their own, so the
    // comparison stops at them.
    long status = PdfFontCompareDictionary(record->font, &helvetica, true, &result);
    // A comparison that failed is treated like a difference, so its status is dropped and the
    // program counts as foreign.
    if (status != PDF_OK || result == PDF_FONT_DIFFERENT) return PDF_OK;
    return DecodedEquals(stream, g_pucFontProgramHelvetica, g_pucFontProgramHelveticaLength, own);
}

// FontFile2 and FontFile3: removed when allowed unless they are the library's
// own program; otherwise the stream must pass the stream check and be ours.
long CheckProgram(PdfAEntry& entry, Program program) {
    const FontWalk& font = FontOf(entry);
    const Checker& c = font.c;
    const PDF_PdfA_Font_Record_S* record = font.record;
    bool removePrograms = font.removePrograms;
    const PDF_Name_S* key = entry.key;
    PDF_Data_Object_S* value = entry.value;
    // This kind mismatch is an error only when programs may not be removed. With removePrograms
    // set, a FontFile2 under a Type1 font passes this point, is found not to be the library's own,
    // and leaves with a warning.
    if (program == Program::FontFile2 && !removePrograms && record->fontType != PDF_FONT_TRUETYPE &&
        record->fontType != PDF_FONT_CID_TYPE2) {
        PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry(key, c.sink, false, kDescriptorLabel,
                                                          "Not allowed for non-TrueType-fonts.");
        return PDF_ERR_PDFA_ILLEGAL_ENTRY;
    }
    PDF_Stream_S* stream = PdfStreamOf(value);
    bool own = false;
    // Only a stream reached through a reference is compared. With removal allowed, a stream that
    // fails its dictionary check stays unowned and is removed below, while a failure inside the
    // comparison, such as a load error, is returned in both cases.
    if (stream && PDF_Data_Object__Type(value) == PDF_DATA_REFERENCE) {
        long status = ValidateStreamDictionary(c, stream);
        if (status != PDF_OK && !removePrograms) return status;
        if (status == PDF_OK && (status = IsOwnProgram(record, program, stream, &own)) != PDF_OK)
            return status;
    }
    // The order of these outcomes is the rule: the library's own program stays even when removal
    // is allowed, a foreign one is removed if it may be, and otherwise the entry is refused.
    if (own) return PDF_OK;
    if (removePrograms) return RemoveReported(entry, PDF_ERR_PDFA_UNSUPPORTED_ENTRY);
    if (!stream) {
        // Called for its report alone; its answer is not needed, since stream is already known to
        // be null.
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

bool IsStretchName(const PDF_Name_S* name) {
    // Accepts null, so CheckStretch can pass on the result of NameOf without first testing whether
    // the value was a name.
    return name &&
           IsAnyOf(name, {"UltraCondensed", "ExtraCondensed", "Condensed", "SemiCondensed",
                          "Normal", "SemiExpanded", "Expanded", "ExtraExpanded", "UltraExpanded"});
}

bool IsWeight(PDF_Data_Object_S* value) {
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
long OptionalValue(PdfAEntry& entry, bool valid, const char* detail) {
    // PDF_OK is returned in both cases, because an invalid value is signalled through the verdict.
    // The walker then settles its fate with the table's invalidBits and invalidCode. Returning an
    // error from here would end the check even where the entry may be removed.
    if (valid) return PDF_OK;
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(entry.key, entry.walk.sink(),
                                                        entry.walk.may(PDF_PDFA_FIX_INVALID),
                                                        kDescriptorLabel, detail);
    entry.verdict = PdfAVerdict::Invalid;
    return PDF_OK;
}

long CheckStretch(PdfAEntry& entry) {
    return OptionalValue(entry, IsStretchName(NameOf(entry.value)),
                         "Must have one of the following values: 'UltraCondensed', "
                         "'ExtraCondensed', 'Condensed', 'SemiCondensed', 'Normal', "
                         "'SemiExpanded', 'Expanded', 'ExtraExpanded', 'UltraExpanded'.");
}

long CheckWeight(PdfAEntry& entry) {
    return OptionalValue(
        entry, IsWeight(entry.value),
        "Must have one of the following values: 100, 200, 300, 400, 500, 600, 700, 800, 900.");
}

long CheckFontName(PdfAEntry& entry) {
    // The font's own table walk stored BaseFont before the descriptor is judged. When the record
    // has none, there is nothing to compare with and the name passes.
    const PDF_Name_S* baseFont = FontOf(entry).record->baseFont;
    if (baseFont && PDF_Name__Compare_Name(static_cast<PDF_Name_S*>(entry.found), baseFont) != 0)
        return CorruptedEntry(entry, "Differs from font's BaseFont name.");
    return PDF_OK;
}

long CheckFlags(PdfAEntry& entry) {
    double raw = PDF_Number__Get_Floating(static_cast<PDF_Number_S*>(entry.found));
    // Negative values must go before the cast, because converting a negative double to an unsigned
    // integer is undefined in C++.
    if (raw < 0) return CorruptedEntry(entry, "Undefined bit set.");
    auto flags = static_cast<uint32_t>(raw);
    if (flags & ~kDefinedFlagBits) return CorruptedEntry(entry, "Undefined bit set.");
    bool symbolic = flags & PDF_FONT_FLAG_SYMBOLIC;
    bool nonsymbolic = flags & PDF_FONT_FLAG_NONSYMBOLIC;
    // With the PDF standard's values, 4 for Symbolic and 32 for Nonsymbolic, flags of 4 or 32
    // pass, while 0 has neither bit and 36 has both, so those two fail.
    if (symbolic == nonsymbolic)
        return CorruptedEntry(
            entry, "Exactly one of the two flags 'Symbolic' and 'Nonsymbolic' must be set.");
    // Replaces the guess that CheckFontBaseFont made from the font's name. CheckEncoding reads it
    // later, and for a TrueType font it decides whether an Encoding is permitted at all.
    FontOf(entry).record->symbolic = symbolic;
    return PDF_OK;
}

long CheckFontFile(PdfAEntry& entry) {
    FontWalk& f = FontOf(entry);
    // Removal is tried before the font type is looked at, so with removePrograms set the entry
    // goes whichever font it is in. Otherwise the check fails on both paths below, with a
    // different report for Type1. No path keeps the entry, and ValidateDescriptor relies on that.
    if (f.removePrograms) return RemoveReported(entry, PDF_ERR_PDFA_UNSUPPORTED_ENTRY);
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

long CheckFontFile2(PdfAEntry& entry) { return CheckProgram(entry, Program::FontFile2); }

long CheckFontFile3(PdfAEntry& entry) { return CheckProgram(entry, Program::FontFile3); }

long RefuseCharSet(PdfAEntry& entry) {
    // CharSet is refused whatever fix bits are set; there is no path that removes it.
    PDF_Misc_Validation__Set_Error_Unsupported_Dict_Entry(entry.key, entry.walk.sink(), false,
                                                          kDescriptorLabel, nullptr);
    return PDF_ERR_PDFA_UNSUPPORTED_ENTRY;
}

// Metadata goes unreported in PDF/A-1 when a removal bit is set.
long CheckDescriptorMetadata(PdfAEntry& entry) {
    // Quiet makes the walker drop the entry without a message. At later levels, or with none of
    // these bits set, the verdict is left alone and the value is not examined.
    if (PdfAIsLevel1(entry.walk.context) &&
        entry.walk.may(PDF_PDFA_FIX_UNDEFINED | PDF_PDFA_FIX_INVALID | PDF_PDFA_FIX_ILLEGAL |
                       PDF_PDFA_FIX_OPTIONAL))
        entry.verdict = PdfAVerdict::Quiet;
    return PDF_OK;
}

constexpr const char* kDescriptorType[] = {"FontDescriptor", nullptr};

// The nine rows down to StemV fail the check on a wrong kind, and kDescriptorRequired asks for the
// same nine keys, so the two lists should change together. The OptionalOf rows carry warnBits,
// which lets a bad value be handled as a warning under the 0x40 bit.
const PdfAKeyRule kDescriptorRules[] = {
    TypeName(kDescriptorType, "Value must be 'FontDescriptor'"),
    RequiredName("FontName", CheckFontName),
    RequiredOf("Flags", PdfAValue::Integer, CheckFlags),
    RequiredOf("FontBBox", PdfAValue::Rectangle),
    RequiredOf("ItalicAngle", PdfAValue::Number),
    RequiredOf("Ascent", PdfAValue::Number),
    RequiredOf("Descent", PdfAValue::Number),
    RequiredOf("CapHeight", PdfAValue::Number),
    RequiredOf("StemV", PdfAValue::Number),
    OptionalOf("FontFamily", PdfAValue::String),
    {.key = "FontStretch", .then = CheckStretch},
    {.key = "FontWeight", .then = CheckWeight},
    OptionalOf("Leading", PdfAValue::Number),
    OptionalOf("XHeight", PdfAValue::Number),
    OptionalOf("StemH", PdfAValue::Number),
    OptionalOf("AvgWidth", PdfAValue::Number),
    OptionalOf("MaxWidth", PdfAValue::Number),
    OptionalOf("MissingWidth", PdfAValue::Number),
    {.key = "FontFile", .then = CheckFontFile},
    {.key = "FontFile2", .then = CheckFontFile2},
    {.key = "FontFile3", .then = CheckFontFile3},
    {.key = "CharSet", .then = RefuseCharSet},
    {.key = "Metadata", .then = CheckDescriptorMetadata},
};

// Keys no row names are errors here, never removed.
constexpr PdfAKeyTable kDescriptorTable =
    FontTable(kDescriptorLabel, kDescriptorRules, std::size(kDescriptorRules), 0);

// Type is the one key here with a single correct value, so it alone has an addName to be supplied
// with. The others depend on the particular font and have no replacement.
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

// The record must already hold the descriptor, the font type and, if known, BaseFont, because the
// hooks read them. CheckFlags writes the symbolic flag back into the same record.
long ValidateDescriptor(const Checker& c, PDF_PdfA_Font_Record_S* record, bool removePrograms) {
    PDF_Dictionary_S* d = record->descriptor;
    FontWalk font{c, record, removePrograms};
    long status = WalkFontTable(kDescriptorTable, d, font);
    if (status == PDF_OK)
        status = RequireKeys(kDescriptorTable, d, font, kDescriptorRequired,
                             std::size(kDescriptorRequired));
    if (status != PDF_OK) return status;
    // Tested after the walk, so a program that the walk removed no longer counts. FontFile needs
    // no test here, since CheckFontFile either has it removed or fails the check, and it cannot be
    // present at this point.
    if (PDF_Dictionary__Get_Value(d, "FontFile2") && PDF_Dictionary__Get_Value(d, "FontFile3")) {
        PDF_Misc_Validation__Set_Error(c.sink, PDF_ERR_PDFA_CORRUPTED_ENTRY, false,
                                       "At most, only one of the FontFile, FontFile2, and "
                                       "FontFile3 entries shall be present.");
        return PDF_ERR_PDFA_CORRUPTED_ENTRY;
    }
    return PDF_OK;
}

// ---- descendant CIDFont ---------------------------------------------------

long CheckSystemString(PdfAEntry& entry) {
    // Only the kind is tested; the text of Registry and Ordering is not compared with anything, so
    // an empty string passes as well.
    if (PDF_Data_Object__Type_Follow(entry.value) == PDF_DATA_STRING) return PDF_OK;
    return Corrupted(FontOf(entry).c, entry.key, kSystemInfoLabel, "Must by of type string.");
}

long CheckSupplement(PdfAEntry& entry) {
    auto* number = static_cast<PDF_Number_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(entry.value, PDF_DATA_NUMBER));
    if (number && PDF_Number__Get_Decimal(number) == 0) return PDF_OK;
    return Corrupted(FontOf(entry).c, entry.key, kSystemInfoLabel, "Must by of type integer.");
}

// Any other key is a fault of the CIDFont's CIDSystemInfo entry.
long RefuseSystemInfoKey(PdfAEntry& entry) {
    // The report names infoKey, the key under which the CIDFont holds this dictionary, and not the
    // additional key that was found. CheckSystemInfo fills infoKey, so this hook depends on being
    // reached from there.
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
        FontOf(entry).infoKey, entry.walk.sink(), false, kCidFontLabel,
        "CIDSystemInfo dictionary contains additional entries.");
    return PDF_ERR_PDFA_CORRUPTED_ENTRY;
}

const PdfAKeyRule kSystemInfoRules[] = {
    {.key = "Registry", .then = CheckSystemString},
    {.key = "Ordering", .then = CheckSystemString},
    {.key = "Supplement", .then = CheckSupplement},
};

constexpr PdfAKeyTable kSystemInfoTable =
    FontTable(kSystemInfoLabel, kSystemInfoRules, std::size(kSystemInfoRules),
              PDF_PDFA_FIX_UNDEFINED, RefuseSystemInfoKey);

// None of these has an addName, so a missing key here has no default to be filled in with.
const PdfARequiredKey kSystemInfoRequired[] = {
    {.key = "Registry"},
    {.key = "Ordering"},
    {.key = "Supplement"},
};

long CheckSystemInfo(PdfAEntry& entry) {
    // This walk runs in the middle of the CIDFont's own walk. It gets a separate FontWalk, so that
    // infoKey can be set without touching the outer one, while checker and record stay shared.
    FontWalk info{FontOf(entry).c, FontOf(entry).record, false, entry.key};
    auto* dictionary = static_cast<PDF_Dictionary_S*>(entry.found);
    long status = WalkFontTable(kSystemInfoTable, dictionary, info);
    if (status != PDF_OK) return status;
    return RequireKeys(kSystemInfoTable, dictionary, info, kSystemInfoRequired,
                       std::size(kSystemInfoRequired));
}

long CheckCidToGidMap(PdfAEntry& entry) {
    const Checker& c = FontOf(entry).c;
    const PDF_Name_S* key = entry.key;
    PDF_Data_Object_S* value = entry.value;
    int32_t kind = PDF_Data_Object__Type_Follow(value);
    // A name can only be Identity. A stream has to pass the stream check and then match the
    // library's own map byte for byte in its stored form. A dictionary, number or other kind is
    // reported as corrupted.
    if (kind == PDF_DATA_NAME)
        return Is(NameOf(value), "Identity")
                   ? PDF_OK
                   : Corrupted(c, key, kCidFontLabel,
                               "If the value is of type Name it must be equal to 'Identity'.");
    if (kind != PDF_DATA_STREAM)
        return Corrupted(c, key, kCidFontLabel, "The value must be a Name or a Stream.");
    PDF_Stream_S* stream = PdfStreamOf(value);
    long status = ValidateStreamDictionary(c, stream);
    if (status != PDF_OK) return status;
    bool own = false;
    // Unlike the font programs, this map is compared without decoding it.
    if ((status = StoredEquals(stream, g_pucCIDToGIDGenericCID, g_pucCIDToGIDGenericCIDLength,
                               &own)) != PDF_OK)
        return status;
    if (own) return PDF_OK;
    PDF_Misc_Validation__Set_Error_Unsupported_Dict_Entry(
        key, c.sink, false, kCidFontLabel,
        "Validation of CIDToGIDMap streams is not yet supported.");
    return PDF_ERR_PDFA_UNSUPPORTED_ENTRY;
}

// The CIDFont's Type is reported under the font dictionary's label.
long CheckCidFontType(PdfAEntry& entry) {
    return CheckTypeName(FontOf(entry).c, entry.key, entry.value, kFontLabel, "Font",
                         "Value must be 'Font'.");
}

// Stores the type that CheckProgram asks for later: CIDFontType2 may have a FontFile2, while under
// CIDFontType0 that key is an illegal entry. A composite or simple font placed as a descendant is
// turned away here by its Subtype.
long CheckCidFontSubtype(PdfAEntry& entry) {
    auto* name = static_cast<PDF_Name_S*>(entry.found);
    PDF_PdfA_Font_Record_S* record = FontOf(entry).record;
    if (Is(name, "CIDFontType0"))
        record->fontType = PDF_FONT_CID_TYPE0;
    else if (Is(name, "CIDFontType2"))
        record->fontType = PDF_FONT_CID_TYPE2;
    else
        return CorruptedEntry(entry, "Must be 'CIDFontType0' or 'CIDFontType2'.");
    return PDF_OK;
}

long RememberBaseFont(PdfAEntry& entry) {
    FontOf(entry).record->baseFont = static_cast<PDF_Name_S*>(entry.found);
    return PDF_OK;
}

// Serves both the font and the CIDFont table, and leaves the descriptor unjudged. Its check needs
// the font type and BaseFont, which the walk may not have met yet, so it has to wait until the
// walk is complete.
long RememberDescriptor(PdfAEntry& entry) {
    FontOf(entry).record->descriptor = static_cast<PDF_Dictionary_S*>(entry.found);
    return PDF_OK;
}

const PdfAKeyRule kCidFontRules[] = {
    {.key = "Type", .then = CheckCidFontType},
    RequiredName("Subtype", CheckCidFontSubtype),
    RequiredName("BaseFont", RememberBaseFont),
    RequiredOf("FontDescriptor", PdfAValue::IndirectDictionary, RememberDescriptor),
    RequiredOf("CIDSystemInfo", PdfAValue::Dictionary, CheckSystemInfo),
    {.key = "CIDToGIDMap", .then = CheckCidToGidMap},
};

constexpr PdfAKeyTable kCidFontTable =
    FontTable(kCidFontLabel, kCidFontRules, std::size(kCidFontRules));

const PdfARequiredKey kCidFontRequired[] = {
    {.key = "Type", .addName = "Font", .label = kFontLabel},
    {.key = "Subtype"},
    {.key = "BaseFont"},
    {.key = "FontDescriptor", .detail = "Required but missing."},
    {.key = "CIDSystemInfo", .detail = "Required but missing."},
};

long ValidateDescendant(const Checker& c, PDF_Dictionary_S* descendant) {
    // A descendant gets a record of its own, so that its font type, BaseFont and descriptor do not
    // mix with those of the Type0 font around it.
    PDF_PdfA_Font_Record_S record;
    record.font = descendant;
    FontWalk font{c, &record};
    long status = WalkFontTable(kCidFontTable, descendant, font);
    if (status == PDF_OK)
        status = RequireKeys(kCidFontTable, descendant, font, kCidFontRequired,
                             std::size(kCidFontRequired));
    if (status != PDF_OK) return status;
    // The steps above ensured that FontDescriptor exists and is a dictionary, so record.descriptor
    // is set. Passing false means that a foreign program in a descendant is an error even when the
    // options would let it be removed from a simple font.
    return ValidateDescriptor(c, &record, false);
}

// ---- font dictionary ------------------------------------------------------

long CheckFontSubtype(PdfAEntry& entry) {
    // Type3 is recognised here although ValidateFont later refuses it, so that it is reported as
    // unsupported and not as unknown. Names missing from the list, including those of CIDFonts,
    // fail at once.
    static const struct {
        const char* name;
        uint8_t type;
    } kTypes[] = {{"Type0", PDF_FONT_TYPE0},
                  {"Type1", PDF_FONT_TYPE1},
                  {"TrueType", PDF_FONT_TRUETYPE},
                  {"Type3", PDF_FONT_TYPE3}};
    auto* name = static_cast<PDF_Name_S*>(entry.found);
    for (const auto& type : kTypes)
        if (Is(name, type.name)) {
            FontOf(entry).record->fontType = type.type;
            return PDF_OK;
        }
    return CorruptedEntry(entry, "Unknown font type.");
}

long RemoveObsoleteName(PdfAEntry& entry) {
    // No fix bit is asked for: the key is removed under all option words, and the warning is the
    // only trace of it.
    PDF_Misc_Validation__Set_Warning_Fixed_Dict_Entry(entry.key, entry.walk.sink(), PDF_OK,
                                                      kFontLabel, "Is obsolete -> removed.");
    entry.verdict = PdfAVerdict::Quiet;
    return PDF_OK;
}

long CheckFontBaseFont(PdfAEntry& entry) {
    PDF_PdfA_Font_Record_S* record = FontOf(entry).record;
    auto* name = static_cast<PDF_Name_S*>(entry.found);
    // Starts at zero, so a name that is not found among the standard fonts leaves symbolic false.
    // If the font has a descriptor, its Flags entry later overrides the value taken from here.
    uint32_t flags = 0;
    record->baseFont = name;
    record->standard14 = PDF_Font__Check_Standard_Font_Name(name, &flags) != nullptr;
    record->symbolic = flags & PDF_FONT_FLAG_SYMBOLIC;
    return PDF_OK;
}

long RememberCharCode(PdfAEntry& entry) {
    PDF_PdfA_Font_Record_S* record = FontOf(entry).record;
    auto code =
        static_cast<int64_t>(PDF_Number__Get_Floating(static_cast<PDF_Number_S*>(entry.found)));
    // One hook serves both keys and tells them apart by name. The separate has flags are needed
    // because 0 is a valid character code and cannot stand for a missing entry.
    if (Is(entry.key, "FirstChar")) {
        record->firstChar = code;
        record->hasFirstChar = true;
    } else {
        record->lastChar = code;
        record->hasLastChar = true;
    }
    return PDF_OK;
}

long RememberWidths(PdfAEntry& entry) {
    FontOf(entry).record->widths = static_cast<PDF_Array_S*>(entry.found);
    return PDF_OK;
}

// An embedded CMap stream is judged, and refused, with the other rules.
long CheckEncodingKind(PdfAEntry& entry) {
    int32_t kind = PDF_Data_Object__Type_Follow(entry.value);
    if (kind == PDF_DATA_NAME || kind == PDF_DATA_DICTIONARY || kind == PDF_DATA_STREAM)
        return PDF_OK;
    return CorruptedEntry(entry, "Must by of type 'Name' or 'Dictionary'.");
}

long CheckToUnicodeEntry(PdfAEntry& entry) {
    // A value that is not a reference is merely invalid, so the walker may remove it under the
    // 0x40 bit. A reference to something other than a stream ends the check. If the entry is
    // removed, JudgeEncodingName no longer finds a ToUnicode map and may then fail the font at a
    // level that needs one.
    if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Indirect(
            entry.key, entry.value, entry.walk.sink(), entry.walk.may(PDF_PDFA_FIX_INVALID),
            kFontLabel, nullptr)) {
        entry.verdict = PdfAVerdict::Invalid;
        return PDF_OK;
    }
    if (PDF_Data_Object__Type_Follow(entry.value) != PDF_DATA_STREAM)
        return CorruptedEntry(entry, "Must point to a 'Stream' object.");
    return PDF_OK;
}

long CheckDescendantFonts(PdfAEntry& entry) {
    auto* array = static_cast<PDF_Array_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(entry.value, PDF_DATA_ARRAY));
    // Only the outer shape is checked here: an array with exactly one dictionary in it. The
    // descendant itself is validated at the very end by CheckDescendant, after the rules for the
    // enclosing font have passed.
    if (!array || PDF_Array__Number_Of_Elements(array) != 1)
        return CorruptedEntry(entry, "Must be a one-element array.");
    return PDF_Misc_Validation__Check_Arr_Entry_Is_Dictionary(0, PDF_Array__Get_Data(array, 0),
                                                              entry.walk.sink(), false,
                                                              kDescendantsLabel, nullptr)
               ? PDF_OK
               : PDF_ERR_PDFA_INVALID_ENTRY;
}

const PdfAKeyRule kFontRules[] = {
    TypeName(kFontType, "Value must be 'Font'."),
    RequiredName("Subtype", CheckFontSubtype),
    {.key = "Name", .then = RemoveObsoleteName},
    RequiredName("BaseFont", CheckFontBaseFont),
    RequiredOf("FirstChar", PdfAValue::Integer, RememberCharCode),
    RequiredOf("LastChar", PdfAValue::Integer, RememberCharCode),
    RequiredOf("Widths", PdfAValue::Array, RememberWidths),
    {.key = "Encoding", .then = CheckEncodingKind},
    RequiredOf("FontDescriptor", PdfAValue::IndirectDictionary, RememberDescriptor),
    {.key = "ToUnicode", .then = CheckToUnicodeEntry},
    {.key = "DescendantFonts", .then = CheckDescendantFonts},
};

constexpr PdfAKeyTable kFontTable = FontTable(kFontLabel, kFontRules, std::size(kFontRules));

// Just the two keys that each kind of font needs. Whether BaseFont, Encoding, DescendantFonts and
// the metrics must be present depends on the Subtype, so ValidateFont and CheckMetrics ask for
// them.
const PdfARequiredKey kFontRequired[] = {
    {.key = "Type", .addName = "Font"},
    {.key = "Subtype"},
};

// True for the a and u levels, where text must be convertible to Unicode; the b levels do without.
bool NeedsToUnicode(const PDF_PdfA_Context_S* context) {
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
long JudgeEncodingName(const Checker& c, const PDF_PdfA_Font_Record_S* record,
                       const PDF_Name_S* name) {
    PDF_Dictionary_S* font = record->font;
    // For Type0 the name stands for a CMap and not for a simple encoding, so the names accepted
    // further down do not apply to it.
    if (record->fontType == PDF_FONT_TYPE0) {
        if (IsAnyOf(name, {"Identity-H", "Identity-V"})) return PDF_OK;
        PDF_Misc_Validation__Set_Error_Unsupported_Dict_Entry2(
            "Encoding", c.sink, false, kFontLabel,
            "So far only predefined CMaps 'Identity-H' and 'Identity-V' are supported.");
        return PDF_ERR_PDFA_UNSUPPORTED_ENTRY;
    }
    if (IsAnyOf(name, {"WinAnsiEncoding", "MacRomanEncoding"})) return PDF_OK;
    if (record->fontType == PDF_FONT_TRUETYPE) {
        PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry2("Encoding", c.sink, false, kFontLabel,
                                                           nullptr);
        return PDF_ERR_PDFA_ILLEGAL_ENTRY;
    }
    // Type1 fonts get here with another encoding name. StandardEncoding, for example, passes at
    // level 2b; at 2u it passes only if the font has a ToUnicode entry, and otherwise that entry
    // is reported as missing. MacExpertEncoding is accepted at both levels.
    if (Is(name, "MacExpertEncoding") || !NeedsToUnicode(c.context) ||
        PDF_Dictionary__Get_Value(font, "ToUnicode"))
        return PDF_OK;
    PDF_Misc_Validation__Set_Error_Missing_Dict_Entry(
        "ToUnicode", c.sink, false, kFontLabel,
        "Desired PDF/A conformance level requires ToUnicode mapping.");
    return PDF_ERR_PDFA_MISSING_ENTRY;
}

long CheckBaseEncoding(PdfAEntry& entry) {
    return JudgeEncodingName(FontOf(entry).c, FontOf(entry).record,
                             static_cast<PDF_Name_S*>(entry.found));
}

// Differences cannot be judged: it is handled as undefined.
long RefuseDifferences(PdfAEntry& entry) { return PdfAUndefinedEntry(entry); }

long CheckOtherEncodingKey(PdfAEntry& entry) {
    // The TrueType test comes first, so an additional key is illegal there even when its value is
    // empty. For other fonts an empty value is tolerated, and one with content is refused as
    // unsupported.
    if (FontOf(entry).record->fontType == PDF_FONT_TRUETYPE) {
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
    TypeName(kEncodingType, "Value must be 'Encoding'.", PDF_ERR_PDFA_CORRUPTED_ENTRY),
    {.key = "BaseEncoding",
     .value = PdfAValue::Name,
     .failCode = PDF_ERR_PDFA_CORRUPTED_ENTRY,
     .then = CheckBaseEncoding},
    {.key = "Differences", .then = RefuseDifferences},
};

constexpr PdfAKeyTable kEncodingTable =
    FontTable(kEncodingLabel, kEncodingRules, std::size(kEncodingRules), PDF_PDFA_FIX_UNDEFINED,
              CheckOtherEncodingKey);

long CheckEncodingDictionary(const Checker& c, PDF_PdfA_Font_Record_S* record,
                             PDF_Dictionary_S* encoding) {
    FontWalk font{c, record};
    // No required key list follows this walk: an Encoding dictionary may lack Type and
    // BaseEncoding, and even an empty one passes.
    return WalkFontTable(kEncodingTable, encoding, font);
}

long CheckEncoding(const Checker& c, PDF_PdfA_Font_Record_S* record) {
    PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(record->font, "Encoding");
    // A missing Encoding is acceptable for simple fonts. For Type0 this line is not reached
    // without one, because ValidateFont reports it as missing beforehand.
    if (!value) return PDF_OK;
    // The symbolic flag has to be final by now, so this runs after the descriptor check. A
    // symbolic TrueType font is refused for having the entry at all, whatever its value.
    if (record->fontType == PDF_FONT_TRUETYPE && record->symbolic) {
        PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry2(
            "Encoding", c.sink, false, kFontLabel,
            "Symbolic TrueType font should not specify Encoding entry.");
        return PDF_ERR_PDFA_ILLEGAL_ENTRY;
    }
    switch (PDF_Data_Object__Type_Follow(value)) {
        case PDF_DATA_NAME:
            return JudgeEncodingName(c, record, NameOf(value));
        case PDF_DATA_DICTIONARY:
            return CheckEncodingDictionary(c, record, PdfDictionaryOf(value));
        default:
            PDF_Misc_Validation__Set_Error_Unsupported_Dict_Entry2(
                "Encoding", c.sink, false, kFontLabel,
                "Validation of CMap dictionaries is not yet supported.");
            return PDF_ERR_PDFA_UNSUPPORTED_ENTRY;
    }
}

long Missing(const Checker& c, const char* key) {
    PDF_Misc_Validation__Set_Error_Missing_Dict_Entry(key, c.sink, false, kFontLabel, nullptr);
    return PDF_ERR_PDFA_MISSING_ENTRY;
}

long SendText(const Checker& c, long code, const char* tail) {
    // The four key names form the subject of the sentence, so tail has to continue it with a verb,
    // as in "are required but missing.". The code is returned for the caller to pass on.
    PDF_Message_Set(c.sink, code, PDF_SEVERITY_ERROR, "%s %s", kMetricsText, tail);
    return code;
}

// The standard descriptor of a standard font, as a new registered object.
long CreateStandardDescriptor(const Checker& c, PDF_PdfA_Font_Record_S* record) {
    // Callers must have seen standard14 set, which implies that BaseFont was stored. The checks on
    // the next lines come before anything is allocated, so those early returns have nothing to
    // release.
    const char* fontName = PDF_Name__Get(record->baseFont);
    const PDF_Font_Descriptor_S* standard = PDF_Font__Get_Standard_Font_Descriptor(fontName);
    if (!standard || !c.file->mainSection || !c.file->mainSection->xref) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* dictionary = nullptr;
    long status = PDF_Font__Create_Font_Descriptor_Dict(standard, fontName, c.file, &dictionary);
    if (status != PDF_OK) return status;
    PDF_Data_Object_S* value = nullptr;
    status = PDF_Data_Object__New(&value, c.file, PDF_DATA_DICTIONARY, dictionary);
    if (status != PDF_OK) {
        // Ownership moves outward step by step, from dictionary to value to object and finally to
        // the cross-reference table. Each failure branch therefore deletes just the outermost
        // holder that exists so far; deleting an inner one as well would release it twice.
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
    // The object is already registered in the cross-reference table, so a failure here must not
    // delete it.
    if (status != PDF_OK) return status;
    // Puts the new descriptor into the record, so ValidateFont goes on to check it like one that
    // came from the file.
    record->descriptor = PdfDictionaryOf(PDF_Object__Get_Data(object));
    return PDF_OK;
}

// Rule of FirstChar, LastChar, Widths and FontDescriptor by kind of font.
long CheckMetrics(const Checker& c, PDF_PdfA_Font_Record_S* record) {
    PDF_Dictionary_S* font = record->font;
    bool first = PDF_Dictionary__Get_Value(font, "FirstChar");
    bool last = PDF_Dictionary__Get_Value(font, "LastChar");
    bool widths = PDF_Dictionary__Get_Value(font, "Widths");
    bool descriptor = PDF_Dictionary__Get_Value(font, "FontDescriptor");
    // Counts how many of the four entries exist, from 0 to 4; the rules below depend on the count
    // and on whether the descriptor is among them.
    int present = first + last + widths + descriptor;
    // A Type0 font has no metrics itself, as its descendant carries the descriptor. Finding even
    // one of the four here is an error.
    if (record->fontType == PDF_FONT_TYPE0)
        return present == 0
                   ? PDF_OK
                   : SendText(c, PDF_ERR_PDFA_CORRUPTED_ENTRY, "are not valid for Type 0 Fonts.");
    if (!record->standard14)
        return present == 4 ? PDF_OK
                            : SendText(c, PDF_ERR_PDFA_MISSING_ENTRY, "are required but missing.");
    if (present == 0 || present == 4) return PDF_OK;
    // The one repairable gap. A standard font with FirstChar, LastChar and Widths but no
    // descriptor counts 3 and gets the standard descriptor if missing entries may be added. With a
    // descriptor but no Widths the count is 3 as well, yet the font is refused, because widths are
    // not made up.
    if (present == 3 && !descriptor && c.Fix(PDF_PDFA_FIX_ADD_MISSING))
        return CreateStandardDescriptor(c, record);
    return SendText(c, PDF_ERR_PDFA_MISSING_ENTRY,
                    "must all be present or all be absent (for standard 14 fonts).");
}

// A standard font whose descriptor failed gives up its metrics under 0x40.
long DropStandardMetrics(const Checker& c, PDF_PdfA_Font_Record_S* record, long code) {
    // Taking out all four entries brings the font to the count of 0 that CheckMetrics accepts for
    // standard fonts. Removing the descriptor alone would leave three of them, a state that
    // CheckMetrics refuses. The code passed in is the descriptor's failure, repeated in the
    // warnings.
    for (const char* key : {"FirstChar", "LastChar", "Widths", "FontDescriptor"}) {
        if (!PDF_Dictionary__Get_Value(record->font, key)) continue;
        PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry2(key, c.sink, code, kFontLabel);
        long status = PDF_Dictionary__Delete_Entry(record->font, c.file, key, PDF_DELETE_RELEASE);
        if (status != PDF_OK) return status;
    }
    // The record still points to values that were just deleted from the dictionary, so these
    // fields must be reset before a later rule can use them.
    record->descriptor = nullptr;
    record->widths = nullptr;
    record->hasFirstChar = record->hasLastChar = false;
    return PDF_OK;
}

long CheckWidths(const Checker& c, const PDF_PdfA_Font_Record_S* record) {
    auto* widths = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(record->font, "Widths"), PDF_DATA_ARRAY));
    // With nothing to compare, the check passes. This covers Type0 fonts and standard fonts
    // without metrics, including those that DropStandardMetrics has just stripped.
    if (!widths || !record->hasFirstChar || !record->hasLastChar) return PDF_OK;
    // Must come before the subtraction below: a negative difference turned into an unsigned number
    // would become a huge expected count and lead to a misleading report about Widths.
    if (record->lastChar < record->firstChar) {
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2(
            "FirstChar, LastChar", c.sink, false, kFontLabel,
            "Valud of FirstChar is larger than the value of LastChar.");
        return PDF_ERR_PDFA_CORRUPTED_ENTRY;
    }
    // Both codes were checked to be 32-bit integers, so the difference fits.
    uint64_t expected = static_cast<uint64_t>(record->lastChar - record->firstChar) + 1;
    // Both ends of the range count: FirstChar 32 and LastChar 126 call for 126 - 32 + 1 = 95
    // widths, and equal codes call for one.
    if (PDF_Array__Number_Of_Elements(widths) == expected) return PDF_OK;
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2(
        "Widths", c.sink, false, kFontLabel,
        "Size of Widths array does not match the number of entries as specified by FirstChar and "
        "LastChar.");
    return PDF_ERR_PDFA_CORRUPTED_ENTRY;
}

long CheckToUnicode(const Checker& c, const PDF_PdfA_Font_Record_S* record) {
    PDF_Object_S* map = PDF_Data_Object__Get_Referenced_Object(
        PDF_Dictionary__Get_Value(record->font, "ToUnicode"));
    // The entry is optional here; where a level demands it, JudgeEncodingName has reported its
    // absence already.
    if (!map) return PDF_OK;
    // Simple fonts use character codes of one byte. The remaining case is Type0, whose Identity
    // CMaps use codes of two bytes, and the map is validated accordingly.
    bool oneByte = record->fontType == PDF_FONT_TYPE1 || record->fontType == PDF_FONT_TYPE3 ||
                   record->fontType == PDF_FONT_TRUETYPE;
    long status = PDF_ToUnicode_Map__PdfA_Validate(map, c.file, c.context, oneByte);
    if (status == PDF_OK) return PDF_OK;
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2("ToUnicode", c.sink, false, kFontLabel,
                                                         nullptr);
    // The validator's own status is returned, while the report above adds which font entry the
    // failed map belongs to.
    return status;
}

long CheckDescendant(const Checker& c, const PDF_PdfA_Font_Record_S* record) {
    auto* array = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(record->font, "DescendantFonts"), PDF_DATA_ARRAY));
    PDF_Dictionary_S* descendant = array && PDF_Array__Number_Of_Elements(array) == 1
                                       ? PdfDictionaryOf(PDF_Array__Get_Data(array, 0))
                                       : nullptr;
    // A font that names itself as its descendant is refused before it is walked a second time.
    // Deeper nesting cannot arise, because ValidateDescendant does not follow a DescendantFonts
    // entry.
    long status = descendant && descendant != record->font ? ValidateDescendant(c, descendant)
                                                           : PDF_ERR_PDFA_INVALID_ENTRY;
    if (status == PDF_OK) return PDF_OK;
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2("DescendantFonts", c.sink, false,
                                                         kType0Label, nullptr);
    return status;
}

long ValidateFont(const Checker& c, PDF_PdfA_Font_Record_S* record) {
    PDF_Dictionary_S* font = record->font;
    FontWalk walk{c, record};
    long status = WalkFontTable(kFontTable, font, walk);
    if (status == PDF_OK)
        status = RequireKeys(kFontTable, font, walk, kFontRequired, std::size(kFontRequired));
    if (status != PDF_OK) return status;
    // Type3 is exempt here, so that such a font is not reported for a missing BaseFont; the test
    // for unsupported kinds further down refuses it.
    if (!PDF_Dictionary__Get_Value(font, "BaseFont") && record->fontType != PDF_FONT_TYPE3)
        return Missing(c, "BaseFont");
    // Comes before the descriptor check because it may create the descriptor that is checked
    // there. After it, a Type0 font is known to have no descriptor, and a non-standard simple font
    // is known to have one.
    if ((status = CheckMetrics(c, record)) != PDF_OK) return status;
    bool type0 = record->fontType == PDF_FONT_TYPE0;
    bool descendants = PDF_Dictionary__Get_Value(font, "DescendantFonts");
    if (type0 && !PDF_Dictionary__Get_Value(font, "Encoding")) return Missing(c, "Encoding");
    if (!type0 && descendants) {
        PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry2(
            "DescendantFonts", c.sink, false, kFontLabel, "Only valid for Type 0 fonts.");
        return PDF_ERR_PDFA_ILLEGAL_ENTRY;
    }
    if (type0 && !descendants) return Missing(c, "DescendantFonts");
    // Only Type3 can be caught here, since CheckFontSubtype has already refused names it does not
    // know.
    if (!type0 && record->fontType != PDF_FONT_TYPE1 && record->fontType != PDF_FONT_TRUETYPE) {
        PDF_Misc_Validation__Set_Error_Unsupported_Dict_Entry2(
            "SubType", c.sink, false, kFontLabel,
            "Validation of font types other than Type1, TrueType, or Type0 is not supported.");
        return PDF_ERR_PDFA_UNSUPPORTED_ENTRY;
    }
    if (record->descriptor) {
        status = ValidateDescriptor(c, record, c.Fix(kRemoveProgramBits));
        if (status != PDF_OK) {
            // A bad descriptor is forgiven only for a standard font, which may do without metrics,
            // and only under the 0x40 bit. The failure then lives on just as the code in the
            // warnings, and status becomes the result of the removal.
            if (!record->standard14 || !c.Fix(PDF_PDFA_FIX_INVALID)) return status;
            if ((status = DropStandardMetrics(c, record, status)) != PDF_OK) return status;
        }
    }
    // These rules follow the descriptor because they depend on its outcome: the encoding rule
    // reads the symbolic flag from Flags, and the widths rule must see whether the metrics were
    // dropped.
    if ((status = CheckEncoding(c, record)) != PDF_OK) return status;
    if ((status = CheckWidths(c, record)) != PDF_OK) return status;
    if ((status = CheckToUnicode(c, record)) != PDF_OK) return status;
    return type0 ? CheckDescendant(c, record) : PDF_OK;
}

}  // namespace

long PDF_Font__PdfA_Validate_And_Fix(PDF_Object_S* font, PDF_File_S* file,
                                     PDF_PdfA_Context_S* context, const PDF_Name_S*) {
    if (!font || !file || !context) return PDF_ERR_ARGUMENT;
    int32_t kind = PDF_Object__Type(font);
    PDF_Dictionary_S* dictionary = PdfDictionaryOf(PDF_Object__Get_Data(font));
    // A dictionary without Type has no font kind yet; the check adds Type.
    bool untyped =
        kind == PDF_DATA_DICTIONARY && dictionary && !PDF_Dictionary__Get_Value(dictionary, "Type");
    // A plain dictionary is let in only when it has no Type. One that has a Type but is not known
    // as a font object is rejected without being changed.
    if (kind != PDF_OBJECT_FONT && !untyped) return PDF_ERR_NOT_A_FONT;
    if (!dictionary) return PDF_ERR_VALUE_KIND;
    // Held until the function returns, because the walks below may delete entries. If an outer
    // check is already stepping through this same dictionary, it is refused before it is modified.
    PdfAHold hold(context, dictionary);
    if (!hold.taken()) return PdfARefuseHeld(file->message, "Font Dictionary");
    PDF_PdfA_Font_Record_S record;
    record.font = dictionary;
    // The checker is a temporary that lives until this call returns, which is long enough for the
    // walks that refer to it.
    long status = ValidateFont(CheckerOf(file, context), &record);
    // Done even when the check failed: once Type has been added, the object has to be known as a
    // font, or its recorded kind would contradict its dictionary. If Type was not added, the kind
    // stays as it was.
    if (untyped && PDF_Dictionary__Get_Value(dictionary, "Type"))
        PDF_Object__Set_Type(font, PDF_OBJECT_FONT);
    return status;
}

long PDF_Font__PdfA_Validate_Descriptor(PDF_PdfA_Font_Record_S* record, PDF_File_S* file,
                                        PDF_PdfA_Context_S* context, bool removePrograms) {
    // The caller fills the record. Without fontType the program rules cannot recognise a permitted
    // FontFile2, and without the font dictionary a Helvetica program is not recognised as the
    // library's own.
    if (!record || !file || !context || !record->descriptor) return PDF_ERR_ARGUMENT;
    return ValidateDescriptor(CheckerOf(file, context), record, removePrograms);
}
