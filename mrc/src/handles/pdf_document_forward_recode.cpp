// The engine PDF document handle's image recoding: recoding properties of
// the handle's record, callbacks, and the two recoding runs.
#include "handles/handles_internal.h"

using mrc::handles::IsDocument;

extern "C" {

// Ids that the recoding check refuses never reach the record, and the check's own status goes back
// to the caller.
long JPM_PDF_Document_Get_Recode_Property(JPM_Handle_PDF_Document_S* handle, long id,
                                          uint64_t* value) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    if (value == nullptr) return JPM_ERROR_NULL_ARGUMENT;
    if (long status = JPM_Props_Compress_Check_Recoding_Property(id)) return status;
    return JPM_Props_Compress_Get(handle->properties, id, value);
}

// The value lands in the handle's own record, the one RecodeWithConformance hands to the engine,
// so it has to be set before the run it is meant for.
long JPM_PDF_Document_Set_Recode_Property(JPM_Handle_PDF_Document_S* handle, long id,
                                          uint64_t value) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    if (long status = JPM_Props_Compress_Check_Recoding_Property(id)) return status;
    return JPM_Props_Compress_Set(handle->properties, id, value);
}

long JPM_PDF_Document_Set_Recode_Resolution(JPM_Handle_PDF_Document_S* handle,
                                            const JPM_DPM_Resolution* resolution, long which) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    if (resolution == nullptr) return JPM_ERROR_NULL_ARGUMENT;
    if (which < 0 || which > 1) return JPM_ERROR_RESOLUTION_KIND;
    return JPM_Props_Compress_Resolution_Set(handle->properties, resolution, which);
}

// Callback and parameter are stored as a pair and read when a run starts. A later call replaces
// both, a null callback included. The handle does not release the parameter, so it must outlive
// the runs that use it.
long JPM_PDF_Document_Set_Recode_Progress_Callback(JPM_Handle_PDF_Document_S* handle,
                                                   JPM_PDF_Callback_Recode_Progress callback,
                                                   void* param) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    handle->recode_progress = callback;
    handle->recode_progress_param = param;
    return 0;
}

long JPM_PDF_Document_Set_Recode_Report_Callback(JPM_Handle_PDF_Document_S* handle,
                                                 JPM_PDF_Callback_Recode_Report callback,
                                                 void* param) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    handle->recode_report = callback;
    handle->recode_report_param = param;
    return 0;
}

// Both runs end here. The level is read from the handle at the time of the call, so a run that
// changes the level must store it first.
static long RecodeWithConformance(JPM_Handle_PDF_Document_S* handle,
                                  JPM_PDF_Callback_Recode_Decision decision, void* param) {
    return JPM_PDF_Handle_Recode_Images_Reported(
        handle->document, handle->memory, handle->properties, handle,
        static_cast<long>(handle->conformance), decision, param, handle->recode_progress,
        handle->recode_progress_param, handle->recode_report, handle->recode_report_param);
}

long JPM_PDF_Document_Recode_Images(JPM_Handle_PDF_Document_S* handle,
                                    JPM_PDF_Callback_Recode_Decision decision, void* param) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    // A prepared page was set up on the document as it stood before the images change. After this,
    // the page needs a new JPM_PDF_Document_Decompress_Page_Init before it can be rendered.
    if (long status = mrc::handles::DropDecompressor(handle)) return status;
    return RecodeWithConformance(handle, decision, param);
}

long JPM_PDF_Document_Recode_Images_To_PDF_A(JPM_Handle_PDF_Document_S* handle,
                                             JPM_PDF_Callback_Recode_Decision decision, void* param,
                                             JPM_PDF_Callback_Message message, void* message_param,
                                             unsigned long options, long level) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    // Levels 1, 3 and 6, for which creation switches tagging on, are refused here. A refused level
    // leaves the handle's present conformance and decompressor untouched.
    if (level != 2 && level != 4 && level != 5 && level != 7 && level != 8)
        return JPM_ERROR_PDFA_CHANGE;
    if (long status = mrc::handles::DropDecompressor(handle)) return status;
    // Handle and property record must both carry the level before the recoding starts, since the
    // run is given both.
    handle->conformance = static_cast<uint64_t>(level);
    long status = JPM_Props_Compress_Set_PDF_A_Conform(handle->properties, level);
    if (status == 0) status = RecodeWithConformance(handle, decision, param);
    if (status == 0)
        status = JPM_PDF_Handle_Convert_To_PdfA(handle->document, message, message_param, options,
                                                level);
    // Success is any status from 0 up, so callers must test for a negative value and not for a
    // nonzero one.
    if (status >= 0) {  // 100: converted after repairs
        handle->converted = 1;
        return status;
    }
    // The document claims nothing it could not be made into.
    handle->conformance = 0;
    // A level held before the call is lost too: a handle at 2 whose run for 5 fails ends at 0, not
    // back at 2.
    JPM_Props_Compress_Unset_PDF_A_Conform(handle->properties);
    return status;
}

}  // extern "C"
