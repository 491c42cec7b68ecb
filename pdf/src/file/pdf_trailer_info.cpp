// The trailer's Info object as the source of the document information texts.
#include "file/pdf_file.h"
#include "file/pdf_trailer.h"
#include "file/pdf_xref_table.h"
#include "metadata/pdf_info.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"

namespace {

// Bit i of the selection stands for entries[i]: a selection of 0x05 zeroes the lengths of entries
// 0 and 2 and leaves the other six as the caller set them.
void ClearSelectedLengths(PDF_Info_Content_S* content) {
    for (int i = 0; i < 8; ++i)
        if (content->selection & (1u << i)) content->entries[i].length = 0;
}

}  // namespace

long PDF_Trailer__Get_Info_Content(PDF_Trailer_S* trailer, PDF_File_S* file,
                                   PDF_Info_Content_S* content, int32_t encoding) {
    if (!trailer || !file || !content) return PDF_ERR_ARGUMENT;
    PDF_Object_S* info = PDF_Trailer__Get_Info_Object(trailer);
    if (!info) {
        ClearSelectedLengths(content);
        return PDF_OK;
    }
    return PDF_Info__Get_Info_Content(info, file, content, encoding);
}

long PDF_Trailer__Get_Info_Content_Lengths(PDF_Trailer_S* trailer, PDF_File_S* file,
                                           PDF_Info_Content_S* content, int32_t encoding) {
    if (!trailer || !file || !content) return PDF_ERR_ARGUMENT;
    // Cleared before the lookup, so a trailer without an Info object returns PDF_OK with every
    // selected length already 0.
    ClearSelectedLengths(content);
    PDF_Object_S* info = PDF_Trailer__Get_Info_Object(trailer);
    return info ? PDF_Info__Get_Info_Content_Lengths(info, file, content, encoding) : PDF_OK;
}

long PdfTrailerMoveInfoIntoObject(PDF_Trailer_S* trailer, PDF_File_S* file, PDF_Xref_S* xref,
                                  PDF_Data_Object_S* value, PDF_Object_S** info) {
    *info = nullptr;
    // PDF_DELETE_KEEP drops only the entry; the value has to outlive it because it becomes the
    // content of the new object. If this step fails the function returns without touching the
    // value.
    long status = PDF_Dictionary__Delete_Entry(PDF_Trailer__Get_Dictionary(trailer), file, "Info",
                                               PDF_DELETE_KEEP);
    if (status != PDF_OK) return status;
    PDF_Object_S* made = nullptr;
    status = PDF_Info__New(&made, file, value);
    if (status != PDF_OK) {
        // The trailer no longer holds the value and no object has taken it over, so it would leak
        // if it were not released here.
        PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
        return status;
    }
    status = PDF_Xref__Add_Object(xref, file, made, 0, 0, 0, PDF_XREF_IN_USE);
    if (status != PDF_OK) {
        // From here on the value belongs to the new object, so the object is deleted and not the
        // value by itself.
        PDF_Object__Delete(&made, file, PDF_DELETE_RELEASE);
        return status;
    }
    *info = made;
    return PDF_OK;
}
