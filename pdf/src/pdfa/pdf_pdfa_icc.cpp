// PDF/A checks of ICC profile streams.
#include "pdfa/pdf_pdfa_icc.h"

#include <initializer_list>

#include "file/pdf_file.h"
#include "graphics/pdf_icc.h"
#include "metadata/pdf_info.h"
#include "metadata/pdf_pdfa_message.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "pdfa/pdf_pdfa_colour.h"
#include "pdfa/pdf_pdfa_stream.h"
#include "streams/pdf_stream.h"
#include "support/pdf_misc.h"

namespace {

// Checks the dictionary of an ICC profile stream and repairs what the context's fix bits permit.
// The entry point first has the stream itself checked, then hands the dictionary entries one by
// one to CheckEntry, which judges each alone and notes N and Alternate in a Findings record. Only
// after that walk are the notes compared: N with the count read from the profile, then Alternate
// with the N that stands by then. The order matters, because a repaired N decides whether
// Alternate may stay.
constexpr const char* kLabel = "ICC profile stream dictionary";

// The general stream keys pass without a look at their values, since the stream check has already
// run before the entries are walked.
bool IsStreamEntry(const PDF_Name_S* key) {
    for (const char* accepted : {"Length", "Filter", "DecodeParms", "F", "FFilter", "FDecodeParms"})
        if (PDF_Name__Compare(key, accepted) == 0) return true;
    return false;
}

// Carries what CheckEntry learns to the checks after the loop. Entries come in dictionary order,
// so Alternate may be met before N and can't be compared with it on the spot.
struct Findings {
    bool hasN = false;
    int64_t n = 0;
    bool hasAlternate = false;
    int32_t alternateCode = 0;
    uint32_t alternateComponents = 0;
};

// One entry; *removed is set when the entry was deleted.
long CheckEntry(PDF_Dictionary_S* dictionary, PDF_Name_S* key, PDF_Data_Object_S* value,
                PDF_File_S* file, PDF_PdfA_Context_S* context, Findings* findings, bool* removed) {
    PDF_Message_S* sink = file->message;
    if (PDF_Name__Compare(key, "N") == 0) {
        void* number = nullptr;
        if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Integer(key, value, sink, false, kLabel,
                                                              &number))
            return PDF_ERR_ICC_PROFILE;
        double n = static_cast<PDF_Number_S*>(number)->value;
        // Past this test n is exactly 1, 3 or 4, so the cast to an integer below loses nothing. A
        // value outside the three is refused whatever the fix bits say.
        if (n != 1 && n != 3 && n != 4) {
            PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(key, sink, false, kLabel,
                                                                "Value must be 1, 3 or 4.");
            return PDF_ERR_ICC_PROFILE;
        }
        findings->hasN = true;
        findings->n = static_cast<int64_t>(n);
        return PDF_OK;
    }
    if (PDF_Name__Compare(key, "Alternate") == 0) {
        findings->hasAlternate = true;
        return PDF_Image__PdfA_Validate_And_Fix__ColorSpace(value, "Alternate", kLabel, file,
                                                            context, &findings->alternateCode,
                                                            &findings->alternateComponents);
    }
    if (IsStreamEntry(key)) return PDF_OK;
    // An unknown key is reported either way; the bit decides whether the walk stops here or
    // deletes the entry and goes on.
    bool fix = context->fixFlags & PDF_PDFA_FIX_UNDEFINED;
    PDF_Misc_Validation__Set_Error_Unknown_Dict_Entry(key, sink, fix, kLabel);
    if (!fix) return PDF_ERR_PDFA_UNDEFINED_ENTRY;
    PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry(key, sink, PDF_ERR_PDFA_UNDEFINED_ENTRY,
                                                         kLabel);
    *removed = true;
    return PDF_Dictionary__Delete_Entry(dictionary, file, PDF_Name__Get(key), PDF_DELETE_RELEASE);
}

}  // namespace

long PDF_ICC__PdfA_Validate_And_Fix(PDF_Object_S* profile, PDF_File_S* file,
                                    PDF_PdfA_Context_S* context, uint32_t* components) {
    // With all arguments present the output is cleared at once and set again only at the very end,
    // so a failure leaves 0 in it.
    if (!profile || !file || !context || !components) return PDF_ERR_ARGUMENT;
    *components = 0;
    auto* stream = static_cast<PDF_Stream_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(PDF_Object__Get_Data(profile), PDF_DATA_STREAM));
    PDF_Dictionary_S* dictionary = stream ? PDF_Stream__Dictionary(stream) : nullptr;
    if (!dictionary) return PDF_ERR_ICC_PROFILE;
    long status = PDF_Stream__PdfA_Validate_And_Fix(stream, file, context, nullptr);
    if (status != PDF_OK) return status;

    Findings findings;
    // The index moves on only when the entry stayed, and the count is read afresh on each round.
    // If entry 1 of 3 is deleted, the former entry 2 slides into position 1 and is examined next;
    // a plain increment would skip it.
    for (uint64_t index = 0; index < PDF_Dictionary__Number_Of_Entries(dictionary);) {
        PDF_Name_S* key = nullptr;
        PDF_Data_Object_S* value = nullptr;
        status = PDF_Dictionary__Get_Entry(dictionary, index, &key, &value);
        if (status != PDF_OK) return status;
        bool removed = false;
        status = CheckEntry(dictionary, key, value, file, context, &findings, &removed);
        if (status != PDF_OK) return status;
        if (!removed) ++index;
    }
    PDF_Message_S* sink = file->message;
    // A missing N is refused even where the fix bits would let a wrong one be corrected below.
    if (!findings.hasN) {
        PDF_Misc_Validation__Set_Error_Missing_Dict_Entry("N", sink, false, kLabel,
                                                          "The number of components is required.");
        return PDF_ERR_PDFA_MISSING_ENTRY;
    }

    uint32_t profileComponents = 0;
    status = PDF_ICC__Check_Profile(profile, nullptr, nullptr, &profileComponents);
    if (status != PDF_OK) return status;
    // The profile's own count wins over the dictionary. With N 3 and a four-component profile, the
    // repair writes 4 and also updates the finding, so Alternate is then judged against 4 and not
    // against the old 3.
    if (findings.n != profileComponents) {
        bool fix = context->fixFlags & PDF_PDFA_FIX_CORRUPTED;
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2(
            "N", sink, fix, kLabel,
            "Value does not match the number of components in the ICC profile.");
        if (!fix) return PDF_ERR_PDFA_INVALID_ENTRY;
        status = PDF_Dictionary__Add_Number(dictionary, file, "N", 0, profileComponents);
        if (status != PDF_OK) return status;
        findings.n = profileComponents;
        PDF_Misc_Validation__Set_Warning_Fixed_Dict_Entry2(
            "N", sink, PDF_ERR_PDFA_INVALID_ENTRY, kLabel,
            "Value was set to the number of components in then ICC profile");
    }

    if (findings.hasAlternate) {
        // A component count of 0 means the colour-space check gave none. N is then used in its
        // place, so the comparison below can't fail on the count and only a Pattern space is still
        // refused.
        uint32_t alternate = findings.alternateComponents ? findings.alternateComponents
                                                          : static_cast<uint32_t>(findings.n);
        if (findings.alternateCode == PDF_CS_PATTERN || alternate != findings.n) {
            bool fix = context->fixFlags & PDF_PDFA_FIX_INVALID;
            PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2(
                "Alternate", sink, fix, kLabel,
                "Alternate colorspace is Pattern colorspace or the number of components for that "
                "colorspace does not path the number in the ICC profile.");
            if (!fix) return PDF_ERR_PDFA_INVALID_ENTRY;
            PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry2(
                "Alternate", sink, PDF_ERR_PDFA_INVALID_ENTRY, kLabel);
            status =
                PDF_Dictionary__Delete_Entry(dictionary, file, "Alternate", PDF_DELETE_RELEASE);
            if (status != PDF_OK) return status;
        }
    }
    *components = static_cast<uint32_t>(findings.n);
    return PDF_OK;
}
