// PDF/A checks of colour spaces.
#include "pdfa/pdf_pdfa_colour.h"

#include "file/pdf_file.h"
#include "graphics/pdf_image.h"
#include "metadata/pdf_pdfa_message.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "pdfa/pdf_pdfa_icc.h"
#include "support/pdf_misc.h"

namespace {

// Label for findings about elements inside a colour-space array; findings about the entry that
// holds the array carry the caller's own label instead.
constexpr const char* kArrayLabel = "ColorSpace Array";
// Sent where a value is below zero; zero itself passes each of those tests.
constexpr const char* kNotPositive = "only positive numbers are allowed";
constexpr const char* kElementCount = "Invalid number of elements in array.";

// Indexed bases, ICC alternates and ICC-based spaces nest; a file can make them
// loop (a profile whose Alternate names the same profile). Real documents
// nest three deep at most.
constexpr int kMaxNesting = 8;

// Counts how many colour-space checks are active on the current thread. Counting through object
// lifetime means every return path gives its level back, and the recursion is bounded even where
// it runs through the ICC check, without passing a depth argument along.
class NestingGuard {
  public:
    NestingGuard() { ++Depth(); }
    ~NestingGuard() { --Depth(); }
    // A copy would decrement on destruction without having incremented, leaving the shared counter
    // too low.
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    // The count already includes this guard, so eight nested checks pass and the ninth is refused.
    bool Ok() const { return Depth() <= kMaxNesting; }

  private:
    static int& Depth() {
        // Function-local and per thread, so documents checked in parallel do not add to each
        // other's depth.
        thread_local int current = 0;
        return current;
    }
};

// Level 1 files get the narrower number range, all other levels the wide one. The result is handed
// down to every numeric check of a CIE dictionary.
int32_t RangeOf(const PDF_PdfA_Context_S* context) {
    return PdfAIsLevel1(context) ? PDF_RANGE_SHORT : PDF_RANGE_LONG;
}

// Follows references first, so a direct and an indirect number are treated alike. Gives null for
// anything else and sends no finding, so the caller has to test the result and report it.
PDF_Number_S* NumberOf(PDF_Data_Object_S* value) {
    return static_cast<PDF_Number_S*>(PDF_Data_Object__Get_Data_Of_Type(
        PDF_Data_Object__Follow_References(value), PDF_DATA_NUMBER));
}

// An array of exactly `count` numbers within the level's range; the values go
// to `out`. A finding is sent and false returned otherwise.
bool NumbersOf(const PDF_Name_S* key, PDF_Data_Object_S* value, uint64_t count, double* out,
               PDF_Message_S* sink, int32_t range, const char* label) {
    // The check helpers hand back the typed data through a void pointer, which is read only after
    // they return true.
    void* data = nullptr;
    if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Array(key, value, sink, false, label, &data))
        return false;
    auto* array = static_cast<PDF_Array_S*>(data);
    if (PDF_Array__Number_Of_Elements(array) != count) {
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(key, sink, false, label, kElementCount);
        return false;
    }
    for (uint64_t i = 0; i < count; ++i) {
        void* number = nullptr;
        if (!PDF_Misc_Validation__Check_Arr_Entry_Is_Number(i, PDF_Array__Get_Data(array, i), sink,
                                                            range, false, label, &number))
            return false;
        // Values are stored as they are read, so on a false return `out` may be partly
        // overwritten. It must have room for `count` doubles.
        out[i] = static_cast<PDF_Number_S*>(number)->value;
    }
    return true;
}

// Sends the finding and returns the matching status, so a failed check can do both in one return
// statement.
long Corrupted(const PDF_Name_S* key, PDF_Message_S* sink, const char* label, const char* detail) {
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(key, sink, false, label, detail);
    return PDF_ERR_PDFA_CORRUPTED_ENTRY;
}

// Reads the three numbers itself instead of through NumbersOf because the middle one is checked
// against a different range. As an example, [0.95 1.0 1.09] passes, while [0.95 0.99 1.09] fails
// on the second value.
long CheckWhitePoint(const PDF_Name_S* key, PDF_Data_Object_S* value, PDF_Message_S* sink,
                     int32_t range, const char* label) {
    void* data = nullptr;
    if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Array(key, value, sink, false, label, &data))
        return PDF_ERR_PDFA_CORRUPTED_ENTRY;
    auto* array = static_cast<PDF_Array_S*>(data);
    if (PDF_Array__Number_Of_Elements(array) != 3)
        return Corrupted(key, sink, label, kElementCount);
    double point[3] = {};
    for (uint64_t i = 0; i < 3; ++i) {
        // Yw is compared with 1.0 below, whatever its size.
        void* number = nullptr;
        if (!PDF_Misc_Validation__Check_Arr_Entry_Is_Number(i, PDF_Array__Get_Data(array, i), sink,
                                                            i == 1 ? PDF_RANGE_LONG : range, false,
                                                            label, &number))
            return PDF_ERR_PDFA_CORRUPTED_ENTRY;
        point[i] = static_cast<PDF_Number_S*>(number)->value;
    }
    if (point[0] < 0) return Corrupted(key, sink, label, kNotPositive);
    // Exact comparison is sound here because 1.0 has an exact double representation; 1 and 1.0
    // both pass, and 0.999 does not.
    if (point[1] != 1.0) return Corrupted(key, sink, label, "Yw must be equal to 1.0");
    if (point[2] < 0) return Corrupted(key, sink, label, kNotPositive);
    return PDF_OK;
}

// The local buffer holds three values, so `count` must not exceed 3; both callers in CieEntry pass
// exactly 3. A larger count needs a larger buffer.
long CheckNonNegative(const PDF_Name_S* key, PDF_Data_Object_S* value, uint64_t count,
                      PDF_Message_S* sink, int32_t range, const char* label) {
    double numbers[3] = {};
    if (!NumbersOf(key, value, count, numbers, sink, range, label))
        return PDF_ERR_PDFA_CORRUPTED_ENTRY;
    for (uint64_t i = 0; i < count; ++i)
        if (numbers[i] < 0) return Corrupted(key, sink, label, kNotPositive);
    return PDF_OK;
}

// Four numbers forming two min/max pairs. [-100 100 -100 100] passes; [-100 100 5 -5] fails
// because 5 is greater than -5. A pair with equal bounds is accepted.
long CheckRange(const PDF_Name_S* key, PDF_Data_Object_S* value, PDF_Message_S* sink, int32_t range,
                const char* label) {
    double numbers[4] = {};
    if (!NumbersOf(key, value, 4, numbers, sink, range, label)) return PDF_ERR_PDFA_CORRUPTED_ENTRY;
    if (numbers[0] > numbers[1] || numbers[2] > numbers[3])
        return Corrupted(key, sink, label, "Min value is greater than max value");
    return PDF_OK;
}

// For CalGray, Gamma is a single number, whereas CalRGB has an array of three under the same key;
// that is why CieEntry picks the check by colour-space code as well as by key.
long CheckGrayGamma(const PDF_Name_S* key, PDF_Data_Object_S* value, PDF_Message_S* sink,
                    int32_t range, const char* label) {
    void* number = nullptr;
    if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Number(key, value, sink, range, false, label,
                                                         &number))
        return PDF_ERR_PDFA_CORRUPTED_ENTRY;
    if (static_cast<PDF_Number_S*>(number)->value < 0)
        return Corrupted(key, sink, label, kNotPositive);
    return PDF_OK;
}

// Checks one dictionary entry. WhitePoint and BlackPoint are accepted for all three CIE spaces,
// the other keys only together with their own code. A key that belongs to another space, such as
// Gamma in a Lab dictionary, falls through to the unknown-entry finding at the end.
long CieEntry(int32_t code, const PDF_Name_S* key, PDF_Data_Object_S* value, PDF_Message_S* sink,
              int32_t range, const char* label) {
    if (PDF_Name__Compare(key, "WhitePoint") == 0)
        return CheckWhitePoint(key, value, sink, range, label);
    if (PDF_Name__Compare(key, "BlackPoint") == 0)
        return CheckNonNegative(key, value, 3, sink, range, label);
    if (code == PDF_CS_LAB && PDF_Name__Compare(key, "Range") == 0)
        return CheckRange(key, value, sink, range, label);
    if (code == PDF_CS_CAL_GRAY && PDF_Name__Compare(key, "Gamma") == 0)
        return CheckGrayGamma(key, value, sink, range, label);
    if (code == PDF_CS_CAL_RGB && PDF_Name__Compare(key, "Gamma") == 0)
        return CheckNonNegative(key, value, 3, sink, range, label);
    // Only the count of nine and the number range matter here. Negative matrix elements are
    // legitimate, so there is no sign test and the values are dropped.
    if (code == PDF_CS_CAL_RGB && PDF_Name__Compare(key, "Matrix") == 0) {
        double matrix[9] = {};
        return NumbersOf(key, value, 9, matrix, sink, range, label) ? PDF_OK
                                                                    : PDF_ERR_PDFA_CORRUPTED_ENTRY;
    }
    PDF_Misc_Validation__Set_Error_Unknown_Dict_Entry(key, sink, false, label);
    return PDF_ERR_PDFA_UNDEFINED_ENTRY;
}

// Lab is the default branch, which is correct only because PdfAColourCieDictionary rejects every
// code other than the three CIE ones before asking for a label.
const char* CieLabel(int32_t code) {
    switch (code) {
        case PDF_CS_CAL_GRAY:
            return "CalGray";
        case PDF_CS_CAL_RGB:
            return "CalRGB";
        default:
            return "Lab";
    }
}

// [/CalGray <<...>>], [/CalRGB <<...>>] or [/Lab <<...>>].
long CheckCie(PDF_Array_S* array, int32_t code, const char* entry, const char* label,
              PDF_File_S* file, PDF_PdfA_Context_S* context) {
    PDF_Message_S* sink = file->message;
    void* parameters = nullptr;
    // `array` is null when the space was written as a bare name, such as /CalRGB without
    // parameters. The order of the conditions matters: the null test must precede the element
    // count, and `parameters` is set only if the last check succeeds.
    bool shaped = array && PDF_Array__Number_Of_Elements(array) == 2 &&
                  PDF_Misc_Validation__Check_Arr_Entry_Is_Dictionary(
                      1, PDF_Array__Get_Data(array, 1), sink, false, kArrayLabel, &parameters);
    if (!shaped) {
        const char* detail =
            code == PDF_CS_CAL_GRAY  ? "CIE Colorspace CalGrey requires a parameter "
                                       "dictionary."
            : code == PDF_CS_CAL_RGB ? "CIE Colorspace CalRGB requires a parameter dictionary."
                                     : "CIE Colorspace Lab requires a parameter dictionary.";
        // Reported against the caller's entry and label, so the finding tells where the faulty
        // space is used.
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2(entry, sink, false, label, detail);
        return PDF_ERR_PDFA_CORRUPTED_ENTRY;
    }
    return PdfAColourCieDictionary(static_cast<PDF_Dictionary_S*>(parameters), code, sink, context);
}

// [/ICCBased profile-reference].
long CheckIcc(PDF_Array_S* array, const char* entry, const char* label, PDF_File_S* file,
              PDF_PdfA_Context_S* context, uint32_t* components) {
    PDF_Message_S* sink = file->message;
    // A bare name or a wrong element count leaves this null, and all shape errors then end in the
    // single finding below.
    PDF_Data_Object_S* profile = array && PDF_Array__Number_Of_Elements(array) == 2
                                     ? PDF_Array__Get_Data(array, 1)
                                     : nullptr;
    // The profile has to be a reference and also resolve to a stream. The reference is essential
    // because the ICC check works on the referenced object, not on the stream data.
    bool shaped = profile &&
                  PDF_Misc_Validation__Check_Arr_Entry_Is_Indirect(1, profile, sink, false,
                                                                   kArrayLabel, nullptr) &&
                  PDF_Misc_Validation__Check_Arr_Entry_Is_Stream(1, profile, sink, false,
                                                                 kArrayLabel, nullptr);
    PDF_Object_S* object = shaped ? PDF_Data_Object__Get_Referenced_Object(profile) : nullptr;
    if (!object) {
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2(
            entry, sink, false, label,
            "Colorspace ICCBased requires a single indirect parameter refering to an ICC stream.");
        return PDF_ERR_PDFA_CORRUPTED_ENTRY;
    }
    // The component count comes from the profile check, since an ICC-based space has no fixed
    // number of its own.
    return PDF_ICC__PdfA_Validate_And_Fix(object, file, context, components);
}

// [/Indexed base hival lookup].
long CheckIndexed(PDF_Array_S* array, const char* entry, const char* label, PDF_File_S* file,
                  PDF_PdfA_Context_S* context, uint32_t* components) {
    // A bare /Indexed name arrives as a null array and gets the same finding as a wrong number of
    // parameters.
    PDF_Message_S* sink = file->message;
    if (!array || PDF_Array__Number_Of_Elements(array) != 4) {
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2(
            entry, sink, false, label,
            "Colorspace Indexed requires three parameters 'base', 'hival' and 'lookup'.");
        return PDF_ERR_PDFA_CORRUPTED_ENTRY;
    }
    int32_t baseCode = 0;
    // The base goes through the full colour-space check, which is where the recursion and the
    // nesting limit come in. `components` receives the base's count, so an Indexed space over
    // DeviceRGB reports 3, not 1.
    long status = PDF_Image__PdfA_Validate_And_Fix__ColorSpace(
        PDF_Array__Get_Data(array, 1), "base", kArrayLabel, file, context, &baseCode, components);
    if (status != PDF_OK) return status;
    // The caller is told only that the space is Indexed, so a device colour used as its base has
    // to be recorded in the context here or it would go unnoticed.
    if (baseCode == PDF_CS_DEVICE_GRAY) context->fixFlags |= PDF_PDFA_SEEN_DEVICE_GRAY;
    if (baseCode == PDF_CS_DEVICE_RGB) context->fixFlags |= PDF_PDFA_SEEN_DEVICE_RGB;
    PDF_Number_S* hival = NumberOf(PDF_Array__Get_Data(array, 2));
    // The null test must come first, as NumberOf returns null for a non-number. 0 and 255 are both
    // accepted.
    if (!hival || hival->fractionDigits != 0 || hival->value < 0 || hival->value > 255) {
        PDF_Misc_Validation__Set_Error_Corrupted_Arr_Entry2(
            "hival", sink, false, kArrayLabel,
            "Hival parameter of indexed color space must be a integer between 0 and 255.");
        return PDF_ERR_PDFA_CORRUPTED_ENTRY;
    }
    // The type is taken after following references, so the lookup may be given directly or through
    // a reference.
    int32_t lookup = PDF_Data_Object__Type_Follow(PDF_Array__Get_Data(array, 3));
    if (lookup != PDF_DATA_STRING && lookup != PDF_DATA_STREAM) {
        PDF_Misc_Validation__Set_Error_Corrupted_Arr_Entry2(
            "lookup", sink, false, kArrayLabel,
            "Lookup parameter of indexed color space must be a binary string or a stream.");
        return PDF_ERR_PDFA_CORRUPTED_ENTRY;
    }
    return PDF_OK;
}

}  // namespace

// Entry point for one colour space, given as a name or an array. After the argument test both
// outputs are zeroed, and `colourCode` is set only on success. Directly used device grey or RGB is
// reported only through `colourCode`; the context bits are left to the caller.
long PDF_Image__PdfA_Validate_And_Fix__ColorSpace(PDF_Data_Object_S* value, const char* entry,
                                                  const char* label, PDF_File_S* file,
                                                  PDF_PdfA_Context_S* context, int32_t* colourCode,
                                                  uint32_t* components) {
    if (!value || !entry || !label || !file || !context || !colourCode || !components)
        return PDF_ERR_ARGUMENT;
    *colourCode = 0;
    *components = 0;
    PDF_Message_S* sink = file->message;
    // Must stay a named local alive until return, so that nested calls made below are counted on
    // top of it.
    NestingGuard nesting;
    if (!nesting.Ok()) {
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2(entry, sink, false, label,
                                                             "Colour spaces nested too deep.");
        return PDF_ERR_PDFA_CORRUPTED_ENTRY;
    }
    PDF_Data_Object_S* target = PDF_Data_Object__Follow_References(value);
    auto* array =
        static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type(target, PDF_DATA_ARRAY));
    auto* name = static_cast<PDF_Name_S*>(PDF_Data_Object__Get_Data_Of_Type(target, PDF_DATA_NAME));
    // For an array the first element names the space, so [/DeviceRGB] and /DeviceRGB reach the
    // same case below. `array` stays null for a plain name, which the CIE, ICC and Indexed checks
    // rely on to detect missing parameters.
    if (array) {
        void* first = nullptr;
        if (!PDF_Misc_Validation__Check_Arr_Entry_Is_Name(0, PDF_Array__Get_Data(array, 0), sink,
                                                          false, kArrayLabel, &first))
            return PDF_ERR_PDFA_CORRUPTED_ENTRY;
        name = static_cast<PDF_Name_S*>(first);
    } else if (!name) {
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2(entry, sink, false, label,
                                                             "Must have name or array type value.");
        return PDF_ERR_IMAGE_ENTRY;
    }
    int32_t code = PDF_Misc__Name_To_Colorspace(name);
    long status = PDF_OK;
    uint32_t count = 0;
    switch (code) {
        case PDF_CS_DEVICE_GRAY:
        case PDF_CS_DEVICE_RGB:
            PDF_Misc__Number_of_Components(code, &count);
            break;
        // Refused, yet the component count is still handed out as 4; this is the one failure that
        // leaves a nonzero count.
        case PDF_CS_DEVICE_CMYK:
            *components = 4;
            PDF_Misc_Validation__Set_Error_Unsupported_Dict_Entry2(
                entry, sink, false, label, "Colorspace DeviceCMYK not supported for conversion.");
            return PDF_ERR_PDFA_ILLEGAL_ENTRY;
        case PDF_CS_CAL_GRAY:
        case PDF_CS_CAL_RGB:
        case PDF_CS_LAB:
            status = CheckCie(array, code, entry, label, file, context);
            // Runs even if the CIE check failed; harmless, as `count` is dropped when the status
            // is returned below.
            PDF_Misc__Number_of_Components(code, &count);
            break;
        case PDF_CS_ICC_BASED:
            status = CheckIcc(array, entry, label, file, context, &count);
            break;
        case PDF_CS_INDEXED:
            status = CheckIndexed(array, entry, label, file, context, &count);
            break;
        default:
            PDF_Misc_Validation__Set_Error_Illegal_Dict_Entry2(entry, sink, false, label,
                                                               "Unrecognized colorspace.");
            return PDF_ERR_PDFA_ILLEGAL_ENTRY;
    }
    if (status != PDF_OK) return status;
    *colourCode = code;
    *components = count;
    return PDF_OK;
}

// Walks all entries and stops at the first finding. Callable on its own, so it tests the code
// itself instead of relying on CheckCie.
long PdfAColourCieDictionary(PDF_Dictionary_S* parameters, int32_t code, PDF_Message_S* sink,
                             const PDF_PdfA_Context_S* context) {
    if (!parameters || !context) return PDF_ERR_ARGUMENT;
    if (code != PDF_CS_CAL_GRAY && code != PDF_CS_CAL_RGB && code != PDF_CS_LAB)
        return PDF_ERR_IMAGE_COLORSPACE;
    const char* label = CieLabel(code);
    int32_t range = RangeOf(context);
    bool whitePoint = false;
    uint64_t count = PDF_Dictionary__Number_Of_Entries(parameters);
    for (uint64_t i = 0; i < count; ++i) {
        PDF_Name_S* key = nullptr;
        PDF_Data_Object_S* value = nullptr;
        long status = PDF_Dictionary__Get_Entry(parameters, i, &key, &value);
        if (status != PDF_OK) return status;
        // Only presence is noted here; a malformed WhitePoint ends the loop through the status of
        // CieEntry.
        if (PDF_Name__Compare(key, "WhitePoint") == 0) whitePoint = true;
        status = CieEntry(code, key, value, sink, range, label);
        if (status != PDF_OK) return status;
    }
    if (whitePoint) return PDF_OK;
    // Reached when no entry was a WhitePoint, which includes an empty dictionary, for which the
    // loop never runs.
    PDF_Misc_Validation__Set_Error_Missing_Dict_Entry("WhitePoint", sink, false, label,
                                                      "required CIE Colorspace parameter.");
    return PDF_ERR_PDFA_MISSING_ENTRY;
}
