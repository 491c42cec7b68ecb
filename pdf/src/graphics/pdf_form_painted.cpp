// The images a form's content paints.
#include "graphics/pdf_content_analysis_images.h"
#include "graphics/pdf_form.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"

namespace {

// The form's content value, or null when it is no stream (-81 then).
long FormContent(PDF_Object_S* form, PDF_Data_Object_S** content) {
    *content = PDF_Object__Get_Data(form);
    // The out value is set before the test, so with -81 it still holds the object's value; both
    // callers leave at once on that status and do not use it.
    return PDF_Data_Object__Type(*content) == PDF_DATA_STREAM ? PDF_OK : PDF_ERR_FORM_KIND;
}

}  // namespace

long PDF_Form__Get_Painted_Images_Count(PDF_Object_S* form, PDF_File_S* file, uint64_t* count) {
    if (!form || !count) return PDF_ERR_ARGUMENT;
    PDF_Data_Object_S* content = nullptr;
    long status = FormContent(form, &content);
    if (status != PDF_OK) return status;
    PDF_Dictionary_S* resources = PDF_Form__Get_Resources_Dict(form);
    // The count is not written on this path, so a caller that wants 0 here must set it beforehand;
    // the record version below clears it itself.
    if (!resources) return PDF_OK;
    return PDF_Content_Stream__Get_Painted_Images_Count(content, file, resources, count);
}

long PDF_Form__Get_Painted_Images(PDF_Object_S* form, PDF_File_S* file, PDF_Object_S* catalog,
                                  PDF_Page_Painted_Image_S* images, uint64_t capacity,
                                  uint64_t* count) {
    // Cleared ahead of the argument check, so a null form, a value that is no stream and a form
    // without Resources all leave 0 behind.
    if (count) *count = 0;
    if (!form || !count) return PDF_ERR_ARGUMENT;
    PDF_Data_Object_S* content = nullptr;
    long status = FormContent(form, &content);
    if (status != PDF_OK) return status;
    PDF_Dictionary_S* resources = PDF_Form__Get_Resources_Dict(form);
    if (!resources) return PDF_OK;
    // The form's own Matrix is not passed on and the walk starts from the identity, which is why
    // the records are in the form's space.
    return PDF_Content_Stream__Get_Painted_Images(content, file, catalog, resources, images,
                                                  capacity, count);
}
