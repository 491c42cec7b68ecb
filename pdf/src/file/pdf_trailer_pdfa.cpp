// PDF/A check of a trailer: only Size, Prev, ID, Root and Info may be there,
// Root an indirect dictionary, Info an indirect dictionary (or made one).
#include <initializer_list>

#include "file/pdf_file.h"
#include "file/pdf_trailer.h"
#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "metadata/pdf_info.h"
#include "metadata/pdf_pdfa_message.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "support/pdf_message.h"

namespace {

constexpr const char* kLabel = "Trailer";

// Tells the loop over the entries whether to advance. After Keep the entry still stands at its
// index; after Removed or Replaced the next entry has moved into that place, and advancing would
// skip it.
enum class Verdict { Keep, Removed, Replaced };

// The second check runs only when the first passes, so a direct Root is reported once, as not
// indirect. No fix flag is consulted: a Root that fails either check ends the validation with -70.
long CheckRoot(PDF_Name_S* key, PDF_Data_Object_S* value, PDF_File_S* file) {
    bool valid = PDF_Misc_Validation__Check_Dict_Entry_Is_Indirect(key, value, file->message, false,
                                                                   kLabel, nullptr) &&
                 PDF_Misc_Validation__Check_Dict_Entry_Is_Dictionary(key, value, file->message,
                                                                     false, kLabel, nullptr);
    return valid ? PDF_OK : PDF_ERR_TRAILER_NO_ROOT;
}

// A direct Info dictionary moved into an object of its own in the section.
long MakeInfoIndirect(PDF_Trailer_S* trailer, PDF_File_S* file, PDF_Xref_Trailer_S* section,
                      PDF_Data_Object_S* value) {
    // The section is needed only for this move, so a null one is refused here and not at the start
    // of the validation. The check comes before the entry is taken out, which leaves the trailer
    // unchanged on refusal.
    if (!section || !section->xref) return PDF_ERR_ARGUMENT;
    PDF_Object_S* info = nullptr;
    long status = PdfTrailerMoveInfoIntoObject(trailer, file, section->xref, value, &info);
    return status != PDF_OK ? status : PDF_Trailer__Add_Reference(trailer, file, "Info", info);
}

// The cases are tried in order. A reference that ends in a dictionary is accepted, a direct
// dictionary is moved when bit 0x02 is set, and whatever is left is removed under bit 0x40 or
// refused. A direct dictionary with only 0x40 set is therefore removed, while with 0x42 it is
// moved and its content kept.
long CheckInfo(PDF_Trailer_S* trailer, PDF_File_S* file, PDF_Xref_Trailer_S* section,
               const PDF_PdfA_Context_S* context, PDF_Name_S* key, PDF_Data_Object_S* value,
               Verdict* verdict) {
    int32_t kind = PDF_Data_Object__Type(value);
    // Both tests are needed: the followed type alone would not tell a direct dictionary from a
    // referenced one. A reference that ends in something else goes on to the removal or the error
    // below.
    if (kind == PDF_DATA_REFERENCE && PDF_Data_Object__Type_Follow(value) == PDF_DATA_DICTIONARY)
        return PDF_OK;
    if (kind == PDF_DATA_DICTIONARY && (context->fixFlags & PDF_PDFA_FIX_CORRUPTED)) {
        *verdict = Verdict::Replaced;
        return MakeInfoIndirect(trailer, file, section, value);
    }
    if (!(context->fixFlags & PDF_PDFA_FIX_INVALID)) {
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(key, file->message, false, kLabel,
                                                            nullptr);
        return PDF_ERR_PDFA_INVALID_ENTRY;
    }
    // The warning names the key, which comes from the entry itself, so it is given before the
    // entry is deleted.
    PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry(key, file->message,
                                                         PDF_ERR_PDFA_INVALID_ENTRY, kLabel);
    *verdict = Verdict::Removed;
    return PDF_Dictionary__Delete_Entry(trailer->dictionary, file, "Info", PDF_DELETE_RELEASE);
}

long CheckEntry(PDF_Trailer_S* trailer, PDF_File_S* file, PDF_Xref_Trailer_S* section,
                const PDF_PdfA_Context_S* context, PDF_Name_S* key, PDF_Data_Object_S* value,
                Verdict* verdict) {
    // These three are accepted by name alone; their values are not examined here.
    for (const char* accepted : {"Size", "Prev", "ID"})
        if (PDF_Name__Compare(key, accepted) == 0) return PDF_OK;
    // No fix flag is consulted, so Encrypt ends the validation even when every fix is allowed.
    if (PDF_Name__Compare(key, "Encrypt") == 0) {
        PDF_Message_Set(file->message, PDF_ERR_PDFA_ILLEGAL_ENTRY, PDF_SEVERITY_ERROR,
                        "File trailer must not contain the keyword 'Encrypt'.");
        return PDF_ERR_PDFA_ILLEGAL_ENTRY;
    }
    if (PDF_Name__Compare(key, "Root") == 0) return CheckRoot(key, value, file);
    if (PDF_Name__Compare(key, "Info") == 0)
        return CheckInfo(trailer, file, section, context, key, value, verdict);
    // Any key not handled above ends up here, XRefStm included: with bit 0x20 it is removed,
    // without it the validation stops.
    bool fix = context->fixFlags & PDF_PDFA_FIX_UNDEFINED;
    PDF_Misc_Validation__Set_Error_Unknown_Dict_Entry(key, file->message, fix, kLabel);
    if (!fix) return PDF_ERR_PDFA_UNDEFINED_ENTRY;
    PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry(key, file->message,
                                                         PDF_ERR_PDFA_UNDEFINED_ENTRY, kLabel);
    *verdict = Verdict::Removed;
    return PDF_Dictionary__Delete_Entry(trailer->dictionary, file, PDF_Name__Get(key),
                                        PDF_DELETE_RELEASE);
}

}  // namespace

long PDF_Trailer__PdfA_Validate_And_Fix(PDF_Trailer_S* trailer, PDF_File_S* file,
                                        PDF_Xref_Trailer_S* section,
                                        const PDF_PdfA_Context_S* context) {
    if (!trailer || !file || !context) return PDF_ERR_ARGUMENT;
    if (!trailer->dictionary || PDF_Dictionary__Is_Empty(trailer->dictionary))
        return PDF_ERR_TRAILER_NO_ROOT;
    // A replaced Info is appended at the end; the count taken first keeps it from being examined
    // again.
    uint64_t remaining = PDF_Dictionary__Number_Of_Entries(trailer->dictionary);
    // Example: Size, a direct Info, Root gives three rounds. Size is kept and index becomes 1;
    // Info is moved, leaving Size, Root, Info with index still 1; Root is kept and the count
    // reaches 0 before the new Info reference is looked at.
    for (uint64_t index = 0; remaining > 0; --remaining) {
        PDF_Name_S* key = nullptr;
        PDF_Data_Object_S* value = nullptr;
        long status = PDF_Dictionary__Get_Entry(trailer->dictionary, index, &key, &value);
        if (status != PDF_OK) return status;
        Verdict verdict = Verdict::Keep;
        status = CheckEntry(trailer, file, section, context, key, value, &verdict);
        if (status != PDF_OK) return status;
        if (verdict == Verdict::Keep) ++index;
    }
    // The loop checks a Root only when it meets one, so its absence has to be found separately.
    if (!PDF_Dictionary__Get_Value(trailer->dictionary, "Root")) {
        PDF_Misc_Validation__Set_Error_Missing_Dict_Entry("Root", file->message, false, kLabel,
                                                          nullptr);
        return PDF_ERR_TRAILER_NO_ROOT;
    }
    // Looked up after the loop, so a moved Info is found as its new object and a removed one gives
    // null, which needs no further check.
    PDF_Object_S* info = PDF_Trailer__Get_Info_Object(trailer);
    return info ? PDF_Info__PdfA_Validate_And_Fix(info, file, context) : PDF_OK;
}
