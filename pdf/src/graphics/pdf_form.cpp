// Form XObjects: properties, resources, filters and the draw text of images
// added after a replaced one.
#include "graphics/pdf_form.h"

#include "content/pdf_content_editing.h"
#include "file/pdf_file.h"
#include "graphics/pdf_image.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"

namespace {

// Reads the properties, resources and filters of a form object from the stream that is its value,
// and passes the insertion of added images on to the content layer. The three readers share this
// one lookup, and each turns a null stream into its own result: -81, a null dictionary or -78.
// Nothing is kept between calls.
PDF_Stream_S* FormStream(PDF_Object_S* form) {
    return static_cast<PDF_Stream_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(form), PDF_DATA_STREAM));
}

}  // namespace

long PDF_Form__Properties(PDF_Object_S* form, PDF_Form_Properties_S* properties,
                          PDF_Stream_Properties_S* stream) {
    if (!form || !properties || !stream) return PDF_ERR_ARGUMENT;
    *properties = PDF_Form_Properties_S{};
    *stream = PDF_Stream_Properties_S{};
    stream->referencing = PDF_Object__Num_Referencings(form);
    if (PDF_Object__Type(form) != PDF_OBJECT_FORM) return PDF_ERR_FORM_KIND;
    PDF_Stream_S* body = FormStream(form);
    if (!body) return PDF_ERR_FORM_KIND;
    stream->dataLength = PDF_Stream__Stream_Length(body);
    // A failing count is returned with dataLength already filled and hasOptionalContent still 0,
    // since the OC lookup comes after it.
    long status = PDF_Stream__Number_Of_Filters(body, &stream->filterCount);
    if (status != PDF_OK) return status;
    properties->hasOptionalContent = PDF_Stream__Get_Value(body, "OC") ? 1 : 0;
    return PDF_OK;
}

PDF_Dictionary_S* PDF_Form__Get_Resources_Dict(PDF_Object_S* form) {
    // Unlike the other two readers, this one does not test the object's kind: a stream value with
    // a Resources dictionary is enough.
    PDF_Stream_S* stream = FormStream(form);
    if (!stream) return nullptr;
    return static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Stream__Get_Value(stream, "Resources"), PDF_DATA_DICTIONARY));
}

long PDF_Form__Get_Filters(PDF_Object_S* form, PDF_Filter_S* filters) {
    if (!form || !filters) return PDF_ERR_ARGUMENT;
    if (PDF_Object__Type(form) != PDF_OBJECT_FORM) return PDF_ERR_FORM_NOT_FORM;
    PDF_Stream_S* stream = FormStream(form);
    if (!stream) return PDF_ERR_FORM_NO_STREAM;
    return PDF_Stream__Get_Filters(stream, filters);
}

long PDF_Form_Content_Stream__Add_Images(PDF_Stream_S* stream, PDF_File_S* file,
                                         const PDF_Name_S* replaced, PDF_Name_S* const* added,
                                         uint64_t count) {
    if (!stream || !file) return PDF_ERR_ARGUMENT;
    // An empty list succeeds before the name pointers are tested, so count 0 with null names gives
    // 0, while a null stream or file is refused even then.
    if (count == 0) return PDF_OK;
    if (!replaced || !added) return PDF_ERR_ARGUMENT;
    return PDF_Content_Stream__Add_Images(PDF_Stream__Get_Data_Object(stream), file, replaced,
                                          added, count);
}
