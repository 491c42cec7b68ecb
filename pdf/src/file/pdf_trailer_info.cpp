// The trailer's Info object as the source of the document information texts.
#include "file/pdf_trailer.h"
#include "metadata/pdf_info.h"

namespace {

void clearSelectedLengths(PDF_Info_Content_S* content) {
    for (int i = 0; i < 8; ++i)
        if (content->selection & (1u << i)) content->entries[i].length = 0;
}

}  // namespace

long PDF_Trailer__Get_Info_Content(PDF_Trailer_S* trailer, PDF_File_S* file,
                                   PDF_Info_Content_S* content, int32_t encoding) {
    if (!trailer || !file || !content) return PDF_ERR_ARGUMENT;
    PDF_Object_S* info = PDF_Trailer__Get_Info_Object(trailer);
    if (!info) {
        clearSelectedLengths(content);
        return PDF_OK;
    }
    return PDF_Info__Get_Info_Content(info, file, content, encoding);
}

long PDF_Trailer__Get_Info_Content_Lengths(PDF_Trailer_S* trailer, PDF_File_S* file,
                                           PDF_Info_Content_S* content, int32_t encoding) {
    if (!trailer || !file || !content) return PDF_ERR_ARGUMENT;
    clearSelectedLengths(content);
    PDF_Object_S* info = PDF_Trailer__Get_Info_Object(trailer);
    return info ? PDF_Info__Get_Info_Content_Lengths(info, file, content, encoding) : PDF_OK;
}
