// Export with producer, identifier, tagging and XMP; PDF/A claims, changes
// and conversion.
#include <cstring>

#include "pdfdoc/pdfdoc_internal.h"

using mrc::pdfdoc::Pdf;

namespace {

// Allowed new conformance per current conformance, as bits 1 << level.
constexpr unsigned kAllowedChanges[9] = {
    0,                                                          // none
    (1u << 2) | (1u << 4) | (1u << 5) | (1u << 7) | (1u << 8),  // 1a
    (1u << 5) | (1u << 8),                                      // 1b
    (1u << 4) | (1u << 5) | (1u << 6) | (1u << 7) | (1u << 8),  // 2a
    (1u << 5) | (1u << 7) | (1u << 8),                          // 2u
    (1u << 8),                                                  // 2b
    (1u << 7) | (1u << 8),                                      // 3a
    (1u << 8),                                                  // 3u
    0,                                                          // 3b
};

// Option bits a caller may pass to the conversion: 0 to 2, 8, 9 and 12 to 19. Others are dropped
// silently, so 0x9 arrives as 0x1.
constexpr unsigned long kConversionOptions = 0xff307ul;

// Levels 1a, 2a and 3a in the numbering of kAllowedChanges, the ones for which an export adds
// tagging.
bool AccessibleLevel(long conformance) {
    return conformance == 1 || conformance == 3 || conformance == 6;
}

// Keeps 0 to 8 and turns anything else into -1, so 9 becomes -1 and not 8.
long ClampLevel(long level) { return level >= 0 && level <= 8 ? level : -1; }

// Library output callback over the engine's writer. The result is capped at count, so the library
// is never told that more was written than it handed over.
size_t Write(const void* buffer, uint64_t offset, size_t count, void* user) {
    auto* write_data = static_cast<JPM_Write_Data_S*>(user);
    const uint64_t done = JPM_Write_Data_Array(
        write_data, static_cast<const unsigned char*>(buffer), offset, count, nullptr);
    return done > count ? count : static_cast<size_t>(done);
}

}  // namespace

extern "C" {

// Brings the document into its final state before writing: Info, identifier, tagging, then XMP.
// XMP comes last, after the Info changes and the tagging. The first failure stops the sequence and
// leaves the earlier changes in the document.
long JPM_PDF_Handle_Prepare_Export(PDF_Document_S* pdf, int recoded, long conformance) {
    if (pdf == nullptr) return 0;
    const char* producer = recoded ? JPM_PDF_PRODUCER_RECODED : JPM_PDF_PRODUCER;
    PDF_Info_Content_S info{};
    // Entry 5 is the producer and must match the selection bit set below; the cast only drops
    // const for the record's field type.
    info.entries[5].text = reinterpret_cast<unsigned char*>(const_cast<char*>(producer));
    info.entries[5].length = std::strlen(producer);
    info.selection = PDF_INFO_PRODUCER;
    // A recoded document keeps its creation date; otherwise the date is set anew.
    info.set_creation_date = recoded ? 0 : 1;
    if (long status = Pdf(PDF_Document_Set_Info(pdf, &info, PDF_INFO_AS_STORED))) return status;
    if (long status = Pdf(PDF_Document_Update_ID(pdf))) return status;
    // Tagging is added only to documents that are not recoded.
    if (!recoded && AccessibleLevel(conformance)) {
        if (long status = Pdf(PDF_Document_Add_Tagging(pdf))) return status;
    }
    return Pdf(PDF_Document_Update_XMP(pdf, conformance, 0));
}

long JPM_PDF_Handle_Export_Document(PDF_Document_S* pdf, JPM_Write_Data_S* write_data) {
    if (pdf == nullptr) return 0;
    // Same status for a missing writer as for a missing write callback in
    // JPM_PDF_Handle_Export_With_Callback.
    if (write_data == nullptr) return -83;
    return Pdf(PDF_Document_Export_Document(pdf, Write, write_data));
}

// Whole export in one call: prepare, add the output intent for a PDF/A level, then write through a
// temporary writer. The document itself is changed, even if writing fails afterwards.
long JPM_PDF_Handle_Export_With_Callback(PDF_Document_S* pdf, JPM_Memory_S* memory,
                                         JPM_Callback_Write write, void* param, int recoded,
                                         long conformance) {
    if (pdf == nullptr) return 0;
    if (write == nullptr) return -83;
    if (long status = JPM_PDF_Handle_Prepare_Export(pdf, recoded, conformance)) return status;
    if (conformance != 0) {
        if (long status = JPM_PDF_Handle_Add_Output_Intent(pdf, 0)) return status;
    }
    // The writer is created after the steps that change the document, so their early returns have
    // nothing to release.
    JPM_Write_Data_S* write_data = nullptr;
    if (long status = JPM_Write_Data_New(&write_data, memory, write, param)) return status;
    const long status = JPM_PDF_Handle_Export_Document(pdf, write_data);
    // The writer is deleted even after a failed export; its own error counts only when the export
    // succeeded.
    const long released = JPM_Write_Data_Delete(&write_data, memory);
    return status != 0 ? status : released;
}

// The row is the current level, the bit the new one. From 3 (2a) to 5 (2b) the row is 0x1f0, and
// shifted by 5 its lowest bit is 1, so the change is allowed; from 5 to 3 it is 0. Staying at the
// same level also gives 0.
int JPM_PDF_Handle_PdfA_Change_Allowed(long current, long next) {
    // Guards the array index as well as the shift count.
    if (current < 0 || current > 8 || next < 0 || next > 8) return 0;
    return (kAllowedChanges[current] >> next) & 1u;
}

long JPM_PDF_Handle_Set_PdfA_Version(PDF_Document_S* pdf, long conformance) {
    if (pdf == nullptr) return 0;
    return Pdf(PDF_Document_Update_XMP(pdf, ClampLevel(conformance), 0));
}

long JPM_PDF_Handle_Document_Check_PDFA_Notification(PDF_Document_S* pdf, long* conformance) {
    if (pdf == nullptr || conformance == nullptr) return 0;
    *conformance = 0;
    // part and letter are required by the call but not used; only level decides the result.
    long part = 0, level = 0;
    char letter = 0;
    const long status = PDF_Document_Check_PDFA_Notification(pdf, &part, &letter, &level);
    // Tested before status, so this outcome is reported as JPM_ERROR_PDFA_CHANGE with *conformance
    // -1, whatever the call returned.
    if (level == -1) {
        *conformance = -1;
        return JPM_ERROR_PDFA_CHANGE;
    }
    if (status != 0) return Pdf(status);
    // A level outside 0 to 8 leaves *conformance at 0 and still counts as success.
    if (level >= 0 && level <= 8) *conformance = level;
    return 0;
}

// Converts with the caller's listener installed for the duration of the call, then puts the
// previous one back. A null message silences the conversion, since the callback returns at once
// without one.
long JPM_PDF_Handle_Convert_To_PdfA(PDF_Document_S* pdf, JPM_PDF_Callback_Message message,
                                    void* param, unsigned long options, long level) {
    if (pdf == nullptr) return 0;
    // Both properties are saved before either is changed, so the early returns below have nothing
    // to restore.
    unsigned long saved_message = 0, saved_user = 0;
    if (long status =
            Pdf(PDF_Document_Get_Property(pdf, PDF_PROPERTY_MESSAGE_CALLBACK, &saved_message)))
        return status;
    if (long status = Pdf(PDF_Document_Get_Property(pdf, PDF_PROPERTY_MESSAGE_USER, &saved_user)))
        return status;
    // Lives on this stack frame while the document holds its address, so the old user word must be
    // back before the function returns.
    JPM_PDF_Message_Data_S data{message, param};
    long status = Pdf(PDF_Document_Set_Property(
        pdf, PDF_PROPERTY_MESSAGE_CALLBACK,
        reinterpret_cast<unsigned long>(&JPM_PDF_Document_Callback_Message)));
    if (status == 0)
        status = Pdf(PDF_Document_Set_Property(pdf, PDF_PROPERTY_MESSAGE_USER,
                                               reinterpret_cast<unsigned long>(&data)));
    if (status == 0)
        status =
            Pdf(PDF_Document_Convert_To_PdfA(pdf, options & kConversionOptions, ClampLevel(level)));
    // Both restores are attempted whatever happened before, even if the first one fails.
    const long restored =
        Pdf(PDF_Document_Set_Property(pdf, PDF_PROPERTY_MESSAGE_CALLBACK, saved_message));
    const long restored_user =
        Pdf(PDF_Document_Set_Property(pdf, PDF_PROPERTY_MESSAGE_USER, saved_user));
    // The conversion's own error comes first, then the first failed restore.
    if (status != 0) return status;
    return restored != 0 ? restored : restored_user;
}

// Gives target the output intent of source, but only when target's is CMYK and source's is not;
// any other pairing returns 0 with target unchanged.
long JPM_PDF_Handle_Replace_CMYK_Intent(PDF_Document_S* target, PDF_Document_S* source) {
    if (target == nullptr || source == nullptr) return 0;
    int target_kind = 0, source_kind = 0;
    uint64_t target_profile = 0, source_profile = 0;
    if (long status =
            Pdf(PDF_Document_Get_PdfA_Output_Intent(target, &target_kind, &target_profile)))
        return status;
    if (long status =
            Pdf(PDF_Document_Get_PdfA_Output_Intent(source, &source_kind, &source_profile)))
        return status;
    if (target_kind != PDF_INTENT_CMYK || source_kind == PDF_INTENT_CMYK) return 0;
    // The CMYK intent goes into target's resources before it is replaced. If the library reports
    // that nothing was copied, the old intent stays.
    int copied = 0;
    if (long status = Pdf(PDF_Document_Copy_CMYKIntent_to_Resources(target, &copied)))
        return status;
    if (!copied) return 0;
    return Pdf(PDF_Document_Copy_PdfA_Output_Intent(target, source));
}

long JPM_PDF_Handle_Fix_Usage_Of_Missing_Font_Resources(PDF_Document_S* pdf) {
    if (pdf == nullptr) return 0;
    return Pdf(PDF_Document_Fix_Usage_Of_Missing_Font_Resources(pdf));
}

}  // extern "C"
