// Replacing an image inside a form XObject: its resources re-point the old
// name, take the further images under fresh names, and its content paints
// them after every paint of the old name.
#include "document/pdf_resources.h"
#include "file/pdf_file.h"
#include "file/pdf_xref_trailer.h"
#include "graphics/pdf_form.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "support/pdf_memory.h"

namespace {

long ReplaceIn(PDF_Dictionary_S* resources, PDF_Stream_S* content, PDF_File_S* file,
               PDF_Object_S* oldImage, PDF_Object_S** images, uint64_t count, PDF_Name_S** names) {
    PDF_Name_S* replaced = nullptr;
    long status = PDF_Resources__Replace_Image(resources, file, oldImage, images[0], &replaced);
    if (status != PDF_OK || !replaced) return status;
    for (uint64_t i = 1; i < count; ++i) {
        status = PDF_Resources__Add_Image(resources, file, images[i], &names[i - 1]);
        if (status != PDF_OK) return status;
    }
    return PDF_Form_Content_Stream__Add_Images(content, file, replaced, names, count - 1);
}

}  // namespace

long PDF_Form__Replace_Image(PDF_Object_S* form, PDF_Xref_Trailer_S* section, PDF_File_S* file,
                             uint64_t oldImageId, const uint64_t* newImageIds, uint64_t count) {
    if (!form || !section || !file || oldImageId == 0) return PDF_ERR_ARGUMENT;
    if (count == 0) return PDF_OK;
    if (!newImageIds) return PDF_ERR_ARGUMENT;
    auto* content = static_cast<PDF_Stream_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(form), PDF_DATA_STREAM));
    if (!content) return PDF_ERR_FORM_KIND;
    PDF_Dictionary_S* resources = PDF_Form__Get_Resources_Dict(form);
    if (!resources) return PDF_OK;
    PDF_Object_S* oldImage = PdfXrefTrailerGetObjectById(section, oldImageId);
    if (!oldImage) return PDF_OK;
    // One block: the new image objects, then the names of the added ones.
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(count, sizeof(void*) * 2, &bytes)) return PDF_ERR_ARGUMENT;
    void* block = PDF_Memory_Alloc(file->memory, bytes);
    if (!block) return PDF_ERR_OUT_OF_MEMORY;
    auto** images = static_cast<PDF_Object_S**>(block);
    auto** names = reinterpret_cast<PDF_Name_S**>(images + count);
    long status = PDF_OK;
    // Every new ID is resolved before anything changes.
    for (uint64_t i = 0; i < count && status == PDF_OK; ++i) {
        images[i] = PdfXrefTrailerGetObjectById(section, newImageIds[i]);
        names[i] = nullptr;
        if (!images[i]) status = PDF_ERR_NO_OBJECT;
    }
    if (status == PDF_OK)
        status = ReplaceIn(resources, content, file, oldImage, images, count, names);
    long released = PDF_Memory_Free(file->memory, &block);
    return status != PDF_OK ? status : released;
}
