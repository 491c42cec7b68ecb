// The public entries of document information, file ID, XMP metadata and
// output intents. Each runs guarded, as every PDF_* function does: nothing
// throws past it, and an allocation the caller's allocator refused during the
// call answers -7.
#include "document/pdf_file_intents.h"
#include "document/pdf_file_metadata.h"
#include "pdf_api_guard.h"
#include "pdf_open_document.h"

// Reads and changes the metadata and output intents of an open document by handing the file behind
// the handle to a document-level function. PdfGuardedOnFile finds that file, so a dead handle is
// turned away before the body runs. What the entries add is small: argument checks, conversions
// between int and bool, and clearing some outputs ahead of the guard. The guard counts refused
// allocations for one document only, so the entries that work on two documents watch the second
// one's count themselves.
long PDF_Document_Set_Info(PDF_Document_S* document, PDF_Info_Content_S* content, long encoding) {
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) -> long {
        if (!content) return PDF_ERR_ARGUMENT;
        // Both ends of the range are allowed. The test must precede the cast to int32_t: where
        // long has 64 bits, 4294967296 would narrow to 0 and could then pass for a different
        // encoding.
        if (encoding < PDF_INFO_AS_STORED || encoding > PDF_INFO_UTF16) return PDF_ERR_ENCODING;
        return PDF_File__Set_Info(file, content, static_cast<int32_t>(encoding));
    });
}

long PDF_Document_Set_ID(PDF_Document_S* document) {
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT,
                            [&](PDF_File_S* file) { return PDF_File__Set_ID(file); });
}

long PDF_Document_Update_ID(PDF_Document_S* document) {
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT,
                            [&](PDF_File_S* file) { return PDF_File__Update_ID(file); });
}

long PDF_Document_Update_XMP(PDF_Document_S* document, long level, int prefer_xmp) {
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) {
        return PDF_File__Update_XMP(file, level, prefer_xmp != 0);
    });
}

long PDF_Document_Get_Meta_Data_Error(PDF_Document_S* document, long* error) {
    // Cleared before the guard, so a dead handle or an exception leaves 0 here and not an old
    // value. The pointer may be null at this point; the body passes it on as it is.
    if (error) *error = 0;
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) {
        return PDF_File__Get_Meta_Data_Error(file, error);
    });
}

long PDF_Document_Add_XML_Stream(PDF_Document_S* document, const char* text, uint64_t length,
                                 uint64_t* id) {
    if (id) *id = 0;
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) {
        return PDF_File__Add_XML_Stream(file, text, length, id);
    });
}

long PDF_Document_Update_XML_Stream(PDF_Document_S* document, uint64_t id, const char* text,
                                    uint64_t length) {
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) {
        return PDF_File__Update_XML_Stream(file, id, text, length);
    });
}

long PDF_Document_Set_Metadata(PDF_Document_S* document, uint64_t id) {
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT,
                            [&](PDF_File_S* file) { return PDF_File__Set_Metadata(file, id); });
}

long PDF_Document_Get_Metadata(PDF_Document_S* document) {
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) {
        // The result shares the return value with the status codes, so a caller has to tell the
        // guard's negative answers, such as -500, from a value found. The guard also treats it as
        // a status: a value other than PDF_OK is looked up in PdfDocumentFailureText.
        return static_cast<long>(PDF_File__Get_Metadata(file));
    });
}

long PDF_Document_Get_Metadata_Property(PDF_Document_S* document, const char* ns, const char* name,
                                        char* buffer, uint64_t* length) {
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) {
        return PDF_File__Get_Metadata_Property(file, ns, name, buffer, length);
    });
}

long PDF_Page_Set_Metadata(PDF_Document_S* document, uint64_t index, uint64_t id) {
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) {
        return PDF_File__Set_Page_Metadata(file, index, id);
    });
}

long PDF_Page_Get_Metadata(PDF_Document_S* document, uint64_t index) {
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) {
        return static_cast<long>(PDF_File__Get_Page_Metadata(file, index));
    });
}

long PDF_Document_Set_PdfA_Output_Intent(PDF_Document_S* document, long predefined) {
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) -> long {
        // Compared as long, before the narrowing below, so a large number cannot turn into one of
        // the two accepted profiles.
        if (predefined != PDF_PROFILE_SRGB && predefined != PDF_PROFILE_GRAY)
            return PDF_ERR_PREDEFINED_PROFILE;
        return PDF_File__Set_PdfA_Output_Intent(file, static_cast<int32_t>(predefined));
    });
}

long PDF_Document_Get_PdfA_Output_Intent(PDF_Document_S* document, int* colour_kind,
                                         uint64_t* profile_id) {
    if (colour_kind) *colour_kind = 0;
    if (profile_id) *profile_id = 0;
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) {
        return PDF_File__Get_PdfA_Output_Intent(file, colour_kind, profile_id);
    });
}

long PDF_Document_Has_Predefined_PdfA_Output_Intent(PDF_Document_S* document, long predefined) {
    // A handle without a file answers 0 at once, without entering the guard, so no failure message
    // is sent for it.
    if (!PdfDocumentFile(document)) return 0;
    long answer = PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) -> long {
        // An unknown profile is simply not present, hence 0, where
        // PDF_Document_Set_PdfA_Output_Intent answers PDF_ERR_PREDEFINED_PROFILE.
        if (predefined != PDF_PROFILE_SRGB && predefined != PDF_PROFILE_GRAY) return 0;
        return PDF_File__Has_Predefined_PdfA_Output_Intent(file, static_cast<int32_t>(predefined));
    });
    // Folds failures into no: -500 or -7 from the guard becomes 0, and only an exact 1 stays 1.
    return answer == 1 ? 1 : 0;
}

long PDF_Document_Equal_PdfA_Output_Intents(PDF_Document_S* document, PDF_Document_S* other) {
    PDF_File_S* file = PdfDocumentFile(document);
    PDF_File_S* otherFile = PdfDocumentFile(other);
    // A missing file on either side counts as equal, the opposite of a comparison that fails
    // later, which ends as 0.
    if (!file || !otherFile) return 1;
    // Comparing decodes compressed profiles of either document in place.
    uint64_t otherRefusals = PdfDocumentAllocationRefusals(other);
    // The lambda ignores its own file argument and uses the two pointers fetched above; the guard
    // still contributes its liveness test for document, but none for other.
    long answer = PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S*) -> long {
        return PDF_File__Equal_PdfA_Output_Intents(file, otherFile);
    });
    // The guard has watched only document. A refusal in other may have cut the comparison short,
    // so its answer is dropped and 0 returned even if it was 1.
    if (PdfDocumentAllocationRefusals(other) != otherRefusals) return 0;
    return answer == 1 ? 1 : 0;
}

long PDF_Document_Copy_PdfA_Output_Intent(PDF_Document_S* document, PDF_Document_S* source) {
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) -> long {
        PDF_File_S* from = PdfDocumentFile(source);
        if (!from) return PDF_ERR_ARGUMENT;
        // Taken just before the copy, so that only refusals during the copy count. If source's
        // count moves, the answer is out of memory even when the copy itself reported success.
        uint64_t refusals = PdfDocumentAllocationRefusals(source);
        long status = PDF_File__Copy_PdfA_Output_Intent(file, from);
        return PdfDocumentAllocationRefusals(source) != refusals ? PDF_ERR_OUT_OF_MEMORY : status;
    });
}

long PDF_Document_Copy_CMYKIntent_to_Resources(PDF_Document_S* document, int* copied) {
    if (copied) *copied = 0;
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) -> long {
        if (!copied) return PDF_ERR_ARGUMENT;
        // The document function reports through a bool while the public parameter is an int, so a
        // local stands between them. It is written back whatever the status, and an exception
        // leaves the 0 set at the start.
        bool done = false;
        long status = PdfFileCopyCmykIntentToResources(file, &done);
        *copied = done ? 1 : 0;
        return status;
    });
}

long PDF_Page_Set_Colors_To_Intent(PDF_Document_S* document, uint64_t index) {
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) {
        return PDF_File__Set_Page_Colors_To_Intent(file, index);
    });
}
