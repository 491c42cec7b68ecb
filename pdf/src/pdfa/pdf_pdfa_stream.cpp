// PDF/A check of a stream dictionary. Filter names and parameter keys come
// from the file: they only ever reach a message as "%s" arguments.
#include "pdfa/pdf_pdfa_stream.h"

#include <cstdint>
#include <iterator>

#include "file/pdf_file.h"
#include "metadata/pdf_info.h"
#include "metadata/pdf_pdfa_message.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_values.h"
#include "pdfa/pdf_pdfa_key_table.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"

namespace {

// Checks a stream dictionary against PDF/A and repairs what the context's fixFlags permit.
// PDF_Stream__PdfA_Validate_And_Fix requires Length, lets PdfAWalkKeys apply kStreamTable to the
// single keys, and only then reads Filter and DecodeParms again and judges them as a pair. That
// second step handles a missing Filter, one name or an array, and passes each filter with its
// parameters to the DecodeParams function, which measures the keys against kParameterRules.
// Findings go to file->message, and the first status other than PDF_OK ends the check, so a failed
// run may leave earlier repairs in the dictionary.
constexpr const char* kStreamLabel = "Stream Dictionary";
constexpr const char* kParmsLabel = "DecodeParms Dictionary";
// Given when Filter or DecodeParms, or an element of their arrays, has the wrong type during the
// key walk. FilterArray answers the same fault in an element with PDF_ERR_PDFA_CORRUPTED_ENTRY, so
// the code depends on which step meets it first.
constexpr long kWrongKind = -78;

// These filters yield image samples, not bytes another filter could go on decoding, so FilterArray
// accepts them only as the last element.
bool IsImageOnly(uint8_t id) {
    return id == PDF_FILTER_CCITT_FAX || id == PDF_FILTER_JBIG2 || id == PDF_FILTER_DCT ||
           id == PDF_FILTER_JPX;
}

// The filters that have a column in ParameterRule; a new column there needs its id here too. LZW
// is left out because IsForbidden turns it away before this is asked.
bool TakesParameters(uint8_t id) {
    return id == PDF_FILTER_FLATE || id == PDF_FILTER_CCITT_FAX || id == PDF_FILTER_JBIG2 ||
           id == PDF_FILTER_DCT;
}

bool IsForbidden(uint8_t id, const PDF_PdfA_Context_S* context) {
    // The comparison relies on PDF_FILTER_JPX being the highest known id: a filter added above it
    // would be refused until this line changes.
    if (id > PDF_FILTER_JPX || id == PDF_FILTER_LZW) return true;
    return id == PDF_FILTER_JPX && PdfAIsLevel1(context);
}

bool Fix(const PDF_PdfA_Context_S* context, uint16_t bit) { return context->fixFlags & bit; }

// A direct null stands for an absent entry.
PDF_Data_Object_S* Present(PDF_Data_Object_S* value) {
    // Callers can test the result as a plain pointer. A null argument comes back null whichever
    // branch is taken.
    return PDF_Data_Object__Type_Follow(value) == PDF_DATA_NULL ? nullptr : value;
}

// Null for a value of another type, so callers use the result as the type test as well.
PDF_Array_S* ArrayOf(PDF_Data_Object_S* value) {
    return static_cast<PDF_Array_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_ARRAY));
}

PDF_Name_S* NameOf(PDF_Data_Object_S* value) {
    return static_cast<PDF_Name_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_NAME));
}

// The two kinds an element of a DecodeParms array may have; null marks a filter that has no
// parameters of its own.
bool IsNullOrDictionary(PDF_Data_Object_S* value) {
    int32_t kind = PDF_Data_Object__Type_Follow(value);
    return kind == PDF_DATA_NULL || kind == PDF_DATA_DICTIONARY;
}

// ---- Step 1: one filter name of Filter ----

long CheckFilterName(const PDF_Name_S* name, PDF_File_S* file, const PDF_PdfA_Context_S* context) {
    // Gives each reason for refusal its own message. The DecodeParams function tests the same ids
    // again with one general text, because it can be called without this step.
    uint8_t id = PdfNameToFilter(name);
    if (id == PDF_FILTER_LZW) {
        PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry2(
            "Filter", file->message, false, kStreamLabel, "LZWDecode filter not allowed in PDF/A.");
        // No fix bit is consulted for a filter: dropping its name would leave data that is still
        // encoded with it.
        return PDF_ERR_PDFA_FORBIDDEN_FILTER;
    }
    if (id == PDF_FILTER_JPX && PdfAIsLevel1(context)) {
        PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry2(
            "Filter", file->message, false, kStreamLabel,
            "JPXDecode filter not specified in PDF version 1.4, thus not allowed in PDF/A.");
        return PDF_ERR_PDFA_FORBIDDEN_FILTER;
    }
    if (id == PDF_FILTER_OTHER || id > PDF_FILTER_JPX) {
        PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry(name, file->message, false, "Filters",
                                                          "The filter is unknown.");
        return PDF_ERR_PDFA_FORBIDDEN_FILTER;
    }
    return PDF_OK;
}

long CheckFilterEntry(const PDF_Name_S* key, PDF_Data_Object_S* value, PDF_File_S* file,
                      const PDF_PdfA_Context_S* context) {
    // A single name and an array of names go through the same test. An empty array passes, and in
    // a longer one the first bad name ends the check.
    if (PDF_Name_S* name = NameOf(value)) return CheckFilterName(name, file, context);
    PDF_Array_S* names = ArrayOf(value);
    if (!names) {
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(key, file->message, false, kStreamLabel,
                                                            "Value must be of name or array type.");
        return kWrongKind;
    }
    uint64_t count = PDF_Array__Number_Of_Elements(names);
    for (uint64_t i = 0; i < count; ++i) {
        void* name = nullptr;
        // Sends its own message on failure and fills name on success, so name is read only after
        // the test has passed.
        if (!PDF_Misc_Validation__Check_Arr_Entry_Is_Name(i, PDF_Array__Get_Data(names, i),
                                                          file->message, false,
                                                          "Image stream filter array", &name))
            return kWrongKind;
        long status = CheckFilterName(static_cast<PDF_Name_S*>(name), file, context);
        if (status != PDF_OK) return status;
    }
    return PDF_OK;
}

long CheckDecodeParmsEntry(const PDF_Name_S* key, PDF_Data_Object_S* value, PDF_File_S* file) {
    // Only the shape is judged here. Whether a key suits its filter can be told only once Filter
    // and DecodeParms are paired, which happens after the walk.
    if (PdfDictionaryOf(value)) return PDF_OK;
    PDF_Array_S* elements = ArrayOf(value);
    if (!elements) {
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
            key, file->message, false, kStreamLabel, "Value must be of dictionary or array type.");
        return kWrongKind;
    }
    uint64_t count = PDF_Array__Number_Of_Elements(elements);
    for (uint64_t i = 0; i < count; ++i) {
        PDF_Data_Object_S* element = PDF_Array__Get_Data(elements, i);
        // Null has to be let through before the dictionary test, since it is the regular way to
        // say that the filter at this position uses its defaults.
        if (PDF_Data_Object__Type_Follow(element) == PDF_DATA_NULL) continue;
        if (!PDF_Misc_Validation__Check_Arr_Entry_Is_Dictionary(i, element, file->message, false,
                                                                "DecodeParms array", nullptr))
            return kWrongKind;
    }
    return PDF_OK;
}

long CheckFilter(PdfAEntry& entry) {
    // A null value counts as no entry at all, so it passes here, and the later pairing step
    // applies Present again to reach the same view.
    if (!Present(entry.value)) return PDF_OK;
    return CheckFilterEntry(entry.key, entry.value, entry.walk.file, entry.walk.context);
}

long CheckDecodeParms(PdfAEntry& entry) {
    if (!Present(entry.value)) return PDF_OK;
    return CheckDecodeParmsEntry(entry.key, entry.value, entry.walk.file);
}

// F, FFilter and FDecodeParms point at data outside the file.
long CheckExternal(PdfAEntry& entry) {
    // The finding travels in the verdict while the status stays PDF_OK; a status other than PDF_OK
    // would stand for a failed check. The third argument tells the message whether the entry may
    // be repaired.
    PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry(entry.key, entry.walk.sink(),
                                                      entry.walk.may(PDF_PDFA_FIX_ILLEGAL),
                                                      kStreamLabel, "Not allowed in PDF/A.");
    entry.verdict = PdfAVerdict::Invalid;
    return PDF_OK;
}

long RemoveName(PdfAEntry& entry) {
    // Sends the removal warning itself and passes PDF_OK as its code, so dropping Name does not
    // count as an offence against PDF/A.
    PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry(entry.key, entry.walk.sink(), PDF_OK,
                                                         kStreamLabel);
    entry.verdict = PdfAVerdict::Quiet;
    return PDF_OK;
}

// Length alone has its type checked by the table; a wrong type gives PDF_ERR_NO_DATA, the same
// status the entry point uses for a missing Length. The other rules leave the decision to their
// function.
const PdfAKeyRule kStreamRules[] = {
    {.key = "Length", .value = PdfAValue::Integer, .failCode = PDF_ERR_NO_DATA},
    {.key = "Filter", .then = CheckFilter},
    {.key = "DecodeParms", .then = CheckDecodeParms},
    {.key = "F", .then = CheckExternal},
    {.key = "FFilter", .then = CheckExternal},
    {.key = "FDecodeParms", .then = CheckExternal},
    {.key = "Name", .then = RemoveName},
};

// Only external data is invalid here, and other keys belong to the stream's kind.
const PdfAKeyTable kStreamTable{.label = kStreamLabel,
                                .rules = kStreamRules,
                                .ruleCount = std::size(kStreamRules),
                                .invalidBits = PDF_PDFA_FIX_ILLEGAL,
                                .invalidCode = PDF_ERR_PDFA_ILLEGAL_ENTRY,
                                .undefinedBits = 0,
                                .undefinedCode = PDF_OK,
                                .keepUndefined = true};

// ---- Step 3: the parameters of one filter ----

enum class Kind { Integer, Boolean, StreamReference };

// Which filters may carry a key, and what its value must be.
struct ParameterRule {
    const char* key;
    Kind kind;
    // One flag for each filter that takes parameters, read by AllowedFor. LZW has none, as it is
    // refused before any parameter is looked at.
    bool flate;
    bool ccitt;
    bool jbig2;
    bool dct;
    // The message sent when the key appears with a filter whose flag is false.
    const char* filtersText;
    // Must be set for Kind::Integer, where it is called without a null test. The other kinds
    // return earlier and leave it null.
    bool (*valid)(int64_t);
    // The message for a value that valid refuses; it may be null only where valid cannot fail, as
    // for K.
    const char* rangeText;
};

// Gives K a function to call, since its sign selects the fax scheme and any integer is therefore
// meaningful.
bool AnyInteger(int64_t) { return true; }
// 1 is no prediction, 2 the TIFF predictor and 10 to 15 the PNG ones; 3 to 9 and 16 are refused.
bool PredictorValue(int64_t v) { return v == 1 || v == 2 || (v >= 10 && v <= 15); }
bool AtLeastOne(int64_t v) { return v >= 1; }
bool BitsValue(int64_t v) { return v == 1 || v == 2 || v == 4 || v == 8; }
// Zero has to pass, being the default of both Rows and DamagedRowsBeforeError.
bool NotNegative(int64_t v) { return v >= 0; }
bool ZeroOrOne(int64_t v) { return v == 0 || v == 1; }

// The text names LZWDecode because the PDF format allows the key there, although that filter never
// gets this far.
constexpr const char* kFlateOnly = "Only valid for LZWDecode and FlateDecode filters";
constexpr const char* kFlateOrFax =
    "Only valid for LZWDecode, FlateDecode and CCITTFaxDecode filters";
constexpr const char* kFaxOnly = "Only valid for CCITTFaxDecode filter";
constexpr const char* kNotNegative = "Value must greater or equal to 0.";

// The four booleans are positional, in the order flate, ccitt, jbig2, dct, so they must follow the
// fields of ParameterRule. Columns is the one key two filters share. A key without a row is
// reported as undefined, for instance EarlyChange, which belongs to LZW.
const ParameterRule kParameterRules[] = {
    {"Predictor", Kind::Integer, true, false, false, false, kFlateOnly, PredictorValue,
     "Invalid predictor value. Must be 1, 2, 10, 11, 12, 13, 14 or 15"},
    {"Colors", Kind::Integer, true, false, false, false, kFlateOnly, AtLeastOne,
     "Value must be 1 or greater."},
    {"BitsPerComponent", Kind::Integer, true, false, false, false, kFlateOnly, BitsValue,
     "Value must be 1, 2, 4 or 8"},
    {"Columns", Kind::Integer, true, true, false, false, kFlateOrFax, NotNegative, kNotNegative},
    {"K", Kind::Integer, false, true, false, false, kFaxOnly, AnyInteger, nullptr},
    {"EndOfLine", Kind::Boolean, false, true, false, false, kFaxOnly, nullptr, nullptr},
    {"EncodedByteAlign", Kind::Boolean, false, true, false, false, kFaxOnly, nullptr, nullptr},
    {"EndOfBlock", Kind::Boolean, false, true, false, false, kFaxOnly, nullptr, nullptr},
    {"BlackIs1", Kind::Boolean, false, true, false, false, kFaxOnly, nullptr, nullptr},
    {"Rows", Kind::Integer, false, true, false, false, kFaxOnly, NotNegative, kNotNegative},
    {"DamagedRowsBeforeError", Kind::Integer, false, true, false, false, kFaxOnly, NotNegative,
     kNotNegative},
    {"JBIG2Globals", Kind::StreamReference, false, false, true, false,
     "Only valid for JBIG2Decode filter", nullptr, nullptr},
    {"ColorTransform", Kind::Integer, false, false, false, true, "Only valid for DCTDecode filter",
     ZeroOrOne, "Value must be 0 or 1."},
};

// Null means that no filter knows the key, which CheckParameter treats as a different finding,
// with its own code and fix bit, from a known key in the wrong place.
const ParameterRule* RuleFor(const PDF_Name_S* key) {
    for (const ParameterRule& rule : kParameterRules)
        if (PDF_Name__Compare(key, rule.key) == 0) return &rule;
    return nullptr;
}

// A filter without a flag in the rule gets false for every key.
bool AllowedFor(const ParameterRule& rule, uint8_t id) {
    return (id == PDF_FILTER_FLATE && rule.flate) || (id == PDF_FILTER_CCITT_FAX && rule.ccitt) ||
           (id == PDF_FILTER_JBIG2 && rule.jbig2) || (id == PDF_FILTER_DCT && rule.dct);
}

// True when the value is acceptable; otherwise one corrupted-entry message
// has been sent.
bool CheckParameterValue(const ParameterRule& rule, uint8_t id, PDF_Name_S* key,
                         PDF_Data_Object_S* value, PDF_File_S* file, bool warning) {
    // Tested before the value: K in a Flate dictionary is reported as belonging to another filter,
    // even when its value is a proper integer.
    if (!AllowedFor(rule, id)) {
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(key, file->message, warning,
                                                            kParmsLabel, rule.filtersText);
        return false;
    }
    if (rule.kind == Kind::Boolean)
        return PDF_Misc_Validation__Check_Dict_Entry_Is_Boolean(key, value, file->message, warning,
                                                                kParmsLabel, nullptr);
    // A stream can only be stored as an indirect object, so the reference is tested first. The &&
    // stops at the first failure, which keeps it to one message.
    if (rule.kind == Kind::StreamReference)
        return PDF_Misc_Validation__Check_Dict_Entry_Is_Indirect(key, value, file->message, warning,
                                                                 kParmsLabel, nullptr) &&
               PDF_Misc_Validation__Check_Dict_Entry_Is_Stream(key, value, file->message, warning,
                                                               kParmsLabel, nullptr);
    void* number = nullptr;
    if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Integer(key, value, file->message, warning,
                                                          kParmsLabel, &number))
        return false;
    // BitsPerComponent 3, for example, passes the integer test, fails BitsValue and is reported
    // with rangeText.
    if (rule.valid(PDF_Number__Get_Integer(static_cast<PDF_Number_S*>(number)))) return true;
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(key, file->message, warning, kParmsLabel,
                                                        rule.rangeText);
    return false;
}

long CheckParameter(uint8_t id, PDF_Dictionary_S* parameters, PDF_Name_S* key,
                    PDF_Data_Object_S* value, PDF_File_S* file, const PDF_PdfA_Context_S* context,
                    bool* removed) {
    // Judges one key and deletes it if it is bad and the matching fix bit is set. The repair
    // decision is made before any message goes out, because the same flag decides whether the
    // message is a warning or an error.
    const ParameterRule* rule = RuleFor(key);
    // Starts from the case of a known key with a bad value; the branch for an unknown key replaces
    // both the code and the fix bit.
    long code = PDF_ERR_PDFA_INVALID_ENTRY;
    bool repair = Fix(context, PDF_PDFA_FIX_INVALID);
    if (!rule) {
        code = PDF_ERR_PDFA_UNDEFINED_ENTRY;
        repair = Fix(context, PDF_PDFA_FIX_UNDEFINED);
        PDF_Misc_Validation__Set_Error_Unknown_Dict_Entry(key, file->message, repair, kParmsLabel);
    } else if (CheckParameterValue(*rule, id, key, value, file, repair)) {
        return PDF_OK;
    }
    if (!repair) return code;
    // Sent before the deletion because key belongs to the entry that is about to go.
    PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry(key, file->message, code, kParmsLabel);
    *removed = true;
    // A deletion that fails returns its own status although removed is already true; the caller
    // looks at the status first and stops.
    return PDF_Dictionary__Delete_Entry(parameters, file, PDF_Name__Get(key), PDF_DELETE_RELEASE);
}

// ---- Step 2: Filter and DecodeParms together ----

long DeleteDecodeParms(PDF_Dictionary_S* dictionary, PDF_File_S* file) {
    return PDF_Dictionary__Delete_Entry(dictionary, file, "DecodeParms", PDF_DELETE_RELEASE);
}

long DecodeParmsWithoutFilter(PDF_Dictionary_S* dictionary, PDF_File_S* file,
                              const PDF_PdfA_Context_S* context) {
    // Parameters without a filter have nothing to act on, so removing them does not change how the
    // data decodes.
    bool repair = Fix(context, PDF_PDFA_FIX_CORRUPTED);
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2(
        "DecodeParms", file->message, repair, kStreamLabel,
        "Entry is present but no 'Filter' entry is specified.");
    if (!repair) return PDF_ERR_PDFA_CORRUPTED_ENTRY;
    PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry2(
        "DecodeParms", file->message, PDF_ERR_PDFA_CORRUPTED_ENTRY, kStreamLabel);
    return DeleteDecodeParms(dictionary, file);
}

// Filter is one name and DecodeParms is no dictionary: an array of one
// dictionary gives that dictionary, an empty array goes.
long RepairSingleFilterParms(PDF_Dictionary_S* dictionary, PDF_Data_Object_S* decodeParms,
                             PDF_File_S* file, const PDF_PdfA_Context_S* context) {
    PDF_Array_S* elements = ArrayOf(decodeParms);
    // Zero stands both for an empty array and for a value that is no array; repairable keeps the
    // two apart by testing elements as well.
    uint64_t count = elements ? PDF_Array__Number_Of_Elements(elements) : 0;
    PDF_Data_Object_S* single = count == 1 ? PDF_Array__Get_Data(elements, 0) : nullptr;
    // An empty array or an array holding one dictionary can be repaired. Two elements cannot, as
    // nothing tells which of them belongs to the single filter, and neither can one element that
    // is no dictionary.
    bool repairable = elements && (count == 0 || PdfDictionaryOf(single));
    bool repair = repairable && Fix(context, PDF_PDFA_FIX_CORRUPTED);
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2(
        "DecodeParms", file->message, repair, kStreamLabel,
        "Entry must be of type dictionary unless there is a filter array specified.");
    if (!repair) return PDF_ERR_PDFA_CORRUPTED_ENTRY;
    // Only a real empty array gets here, since repair is false when elements is null.
    if (count == 0) {
        PDF_Misc_Validation__Set_Warning_Fixed_Dict_Entry2(
            "DecodeParms", file->message, PDF_ERR_PDFA_CORRUPTED_ENTRY, kStreamLabel,
            "Pointed to empty array. Entry was deleted.");
        return DeleteDecodeParms(dictionary, file);
    }
    // The copy shares what references point to; storing it replaces the array.
    PDF_Data_Object_S* copy = nullptr;
    // The copy must be made while the array still exists, because single lives inside the array
    // that Add_Data is about to replace.
    long status = PDF_Data_Object__New_Copy(&copy, file, single, false, PDF_COPY_SHALLOW);
    if (status == PDF_OK) status = PDF_Data_Object__Finish_Copy(copy);
    if (status == PDF_OK) status = PDF_Dictionary__Add_Data(dictionary, file, "DecodeParms", copy);
    if (status != PDF_OK) {
        // Until Add_Data succeeds the copy belongs to this method and nobody else would release
        // it.
        if (copy) PDF_Data_Object__Delete(&copy, file, PDF_DELETE_RELEASE);
        return status;
    }
    PDF_Misc_Validation__Set_Warning_Fixed_Dict_Entry2(
        "DecodeParms", file->message, PDF_ERR_PDFA_CORRUPTED_ENTRY, kStreamLabel,
        "Array length was 1. Value was set directly to the single dictionary element.");
    return PDF_OK;
}

long SingleFilter(PDF_Dictionary_S* dictionary, PDF_Name_S* name, PDF_Data_Object_S* decodeParms,
                  PDF_File_S* file, PDF_PdfA_Context_S* context, uint8_t* filterId) {
    *filterId = PdfNameToFilter(name);
    // A DecodeParms that is no dictionary is repaired first, so the parameter check below sees
    // either a dictionary or nothing.
    if (decodeParms && !PdfDictionaryOf(decodeParms)) {
        long status = RepairSingleFilterParms(dictionary, decodeParms, file, context);
        if (status != PDF_OK) return status;
        // The repair has replaced or deleted the entry, so the old pointer must not be used again.
        // After an empty array was deleted this gives null, which means no parameters.
        decodeParms = PDF_Dictionary__Get_Value(dictionary, "DecodeParms");
    }
    return PDF_Stream__PdfA_Validate_And_Fix__DecodeParams(
        *filterId, name, PdfDictionaryOf(decodeParms), file, context);
}

long CorruptedParmsArray(PDF_File_S* file, const char* detail) {
    // The false makes it an error and not a warning: with a wrong shape or count it cannot be told
    // which parameters belong to which filter.
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2("DecodeParms", file->message, false,
                                                         kStreamLabel, detail);
    return PDF_ERR_PDFA_CORRUPTED_ENTRY;
}

long FilterArray(PDF_Dictionary_S* dictionary, PDF_Array_S* names, PDF_Data_Object_S* decodeParms,
                 PDF_File_S* file, PDF_PdfA_Context_S* context, uint8_t* filterId) {
    // Element i of DecodeParms belongs to element i of Filter. filterId is overwritten in each
    // round and so ends as the last filter's id; for an empty Filter array it keeps the
    // PDF_FILTER_NONE the caller has set.
    uint64_t count = PDF_Array__Number_Of_Elements(names);
    PDF_Array_S* parms = nullptr;
    if (decodeParms) {
        parms = ArrayOf(decodeParms);
        if (!parms)
            return CorruptedParmsArray(
                file, "Must be an array or absent if there are multiple filters specified.");
        // Two filters with one parameter element are refused, and so are two elements for one
        // filter. A filter without parameters needs a null in its place.
        uint64_t parmsCount = PDF_Array__Number_Of_Elements(parms);
        if (parmsCount == 0) {
            PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry2(
                "DecodeParms", file->message, PDF_ERR_PDFA_CORRUPTED_ENTRY, kStreamLabel);
            long status = DeleteDecodeParms(dictionary, file);
            if (status != PDF_OK) return status;
            // The array has just been deleted; the loop takes null to mean that no filter has
            // parameters.
            parms = nullptr;
        } else if (parmsCount != count) {
            return CorruptedParmsArray(
                file, "Must contain exactly one element for each filter specified.");
        }
    }
    for (uint64_t i = 0; i < count; ++i) {
        void* name = nullptr;
        // The key walk has tested this already in a full run, but this step can also be called
        // without the walk.
        if (!PDF_Misc_Validation__Check_Arr_Entry_Is_Name(i, PDF_Array__Get_Data(names, i),
                                                          file->message, false,
                                                          "Stream Filter Array", &name))
            return PDF_ERR_PDFA_CORRUPTED_ENTRY;
        auto* filterName = static_cast<PDF_Name_S*>(name);
        *filterId = PdfNameToFilter(filterName);
        // An array of DCT then Flate fails at index 0, while Flate then DCT passes because DCT is
        // at the last index.
        if (IsImageOnly(*filterId) && i + 1 < count) {
            PDF_Misc_Validation__Set_Error_Corrupted_Arr_Entry(
                i, file->message, false, "Stream Filter Array",
                "The filter can only be used to encode image data, thus must be the last element "
                "in the array.");
            return PDF_ERR_PDFA_CORRUPTED_ENTRY;
        }
        PDF_Data_Object_S* element = parms ? PDF_Array__Get_Data(parms, i) : nullptr;
        if (element && !IsNullOrDictionary(element)) {
            // The kind is already known to be wrong; the call is made for the message it sends,
            // and its result is not needed.
            PDF_Misc_Validation__Check_Arr_Entry_Is_Dictionary(i, element, file->message, false,
                                                               "DecodeParms Array", nullptr);
            return PDF_ERR_PDFA_CORRUPTED_ENTRY;
        }
        // A null element ends up as null parameters, so the filter itself is still checked.
        long status = PDF_Stream__PdfA_Validate_And_Fix__DecodeParams(
            *filterId, filterName, PdfDictionaryOf(element), file, context);
        if (status != PDF_OK) return status;
    }
    return PDF_OK;
}

}  // namespace

long PDF_Stream__PdfA_Validate_And_Fix__DecodeParams(uint8_t filterId, const PDF_Name_S*,
                                                     PDF_Dictionary_S* parameters, PDF_File_S* file,
                                                     PDF_PdfA_Context_S* context) {
    // PDF_FILTER_OTHER is an argument error here and sends no message. In a full run
    // CheckFilterName has reported an unknown filter before this point.
    if (!file || !context || filterId == PDF_FILTER_OTHER) return PDF_ERR_ARGUMENT;
    if (IsForbidden(filterId, context)) {
        PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry2(
            "Filter", file->message, false, kStreamLabel, "Illegal filter specified.");
        return PDF_ERR_PDFA_FORBIDDEN_FILTER;
    }
    // An empty dictionary is harmless for any filter, so it passes even where the filter takes no
    // parameters.
    if (!parameters || PDF_Dictionary__Is_Empty(parameters)) return PDF_OK;
    if (!TakesParameters(filterId)) {
        PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry2(
            "DecodeParms", file->message, false, kStreamLabel,
            "There must be no decoding parameters specified for this filter.");
        return PDF_ERR_PDFA_FORBIDDEN_FILTER;
    }
    uint64_t index = 0;
    // The count is read anew in each round because CheckParameter may delete the current entry.
    // With three entries and the one at index 1 deleted, the count falls to 2 and index stays 1,
    // where the former third entry now sits; advancing would skip it.
    while (index < PDF_Dictionary__Number_Of_Entries(parameters)) {
        PDF_Name_S* key = nullptr;
        PDF_Data_Object_S* value = nullptr;
        long status = PDF_Dictionary__Get_Entry(parameters, index, &key, &value);
        if (status != PDF_OK) return status;
        bool removed = false;
        status = CheckParameter(filterId, parameters, key, value, file, context, &removed);
        if (status != PDF_OK) return status;
        if (!removed) ++index;
    }
    return PDF_OK;
}

long PDF_Stream__PdfA_Validate_And_Fix__Filters(PDF_Dictionary_S* dictionary,
                                                PDF_Data_Object_S* filter,
                                                PDF_Data_Object_S* decodeParms, PDF_File_S* file,
                                                PDF_PdfA_Context_S* context, uint8_t* filterId) {
    // filterId is required here, while PDF_Stream__PdfA_Validate_And_Fix accepts null and passes a
    // local variable instead.
    if (!dictionary || !file || !context || !filterId) return PDF_ERR_ARGUMENT;
    *filterId = PDF_FILTER_NONE;
    // From here on a null object and a missing entry are the same, so a Filter of null with a
    // DecodeParms is handled as parameters without a filter.
    filter = Present(filter);
    decodeParms = Present(decodeParms);
    if (!filter) return decodeParms ? DecodeParmsWithoutFilter(dictionary, file, context) : PDF_OK;
    if (PDF_Name_S* name = NameOf(filter))
        return SingleFilter(dictionary, name, decodeParms, file, context, filterId);
    if (PDF_Array_S* names = ArrayOf(filter))
        return FilterArray(dictionary, names, decodeParms, file, context, filterId);
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2(
        "Filter", file->message, false, kStreamLabel, "Value must be of name or array type.");
    return kWrongKind;
}

long PDF_Stream__PdfA_Validate_And_Fix(PDF_Stream_S* stream, PDF_File_S* file,
                                       PDF_PdfA_Context_S* context, uint8_t* filterId) {
    // Set before the arguments are tested, so the caller reads a defined id after every return.
    if (filterId) *filterId = PDF_FILTER_NONE;
    if (!stream || !file || !context) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* dictionary = PDF_Stream__Dictionary(stream);
    if (!dictionary) return PDF_ERR_NO_DATA;
    // The table's rule for Length can only judge an entry that exists, so a missing one has to be
    // caught before the walk.
    if (!PDF_Dictionary__Get_Value(dictionary, "Length")) {
        PDF_Misc_Validation__Set_Error_Missing_Dict_Entry("Length", file->message, false,
                                                          kStreamLabel, nullptr);
        return PDF_ERR_NO_DATA;
    }
    PdfAKeyWalk walk{kStreamTable, dictionary, file, context, nullptr};
    long status = PdfAWalkKeys(walk);
    if (status != PDF_OK) return status;
    uint8_t last = PDF_FILTER_NONE;
    // Both values are fetched after the walk, which may have changed the dictionary.
    status = PDF_Stream__PdfA_Validate_And_Fix__Filters(
        dictionary, PDF_Dictionary__Get_Value(dictionary, "Filter"),
        PDF_Dictionary__Get_Value(dictionary, "DecodeParms"), file, context, &last);
    // The id is handed over only on success; after a failure the caller keeps PDF_FILTER_NONE,
    // even if some filters had already been read.
    if (status == PDF_OK && filterId) *filterId = last;
    return status;
}
