// Form XObjects: properties, resources, filters and the draw text of images
// added after a replaced one.
#include "graphics/pdf_form.h"

#include <cstring>

#include "file/pdf_file.h"
#include "graphics/pdf_image.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "support/pdf_memory.h"

namespace {

PDF_Stream_S* formStream(PDF_Object_S* form) {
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
    PDF_Stream_S* body = formStream(form);
    if (!body) return PDF_ERR_FORM_KIND;
    stream->dataLength = PDF_Stream__Stream_Length(body);
    long status = PDF_Stream__Number_Of_Filters(body, &stream->filterCount);
    if (status != PDF_OK) return status;
    properties->hasOptionalContent = PDF_Stream__Get_Value(body, "OC") ? 1 : 0;
    return PDF_OK;
}

PDF_Dictionary_S* PDF_Form__Get_Resources_Dict(PDF_Object_S* form) {
    PDF_Stream_S* stream = formStream(form);
    if (!stream) return nullptr;
    return static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Stream__Get_Value(stream, "Resources"), PDF_DATA_DICTIONARY));
}

long PDF_Form__Get_Filters(PDF_Object_S* form, PDF_Filter_S* filters) {
    if (!form || !filters) return PDF_ERR_ARGUMENT;
    if (PDF_Object__Type(form) != PDF_OBJECT_FORM) return PDF_ERR_FORM_NOT_FORM;
    PDF_Stream_S* stream = formStream(form);
    if (!stream) return PDF_ERR_FORM_NO_STREAM;
    return PDF_Stream__Get_Filters(stream, filters);
}

long PDF_Form_Content_Stream__Add_Images(PDF_Stream_S* stream, PDF_File_S* file,
                                         const PDF_Name_S* replaced, PDF_Name_S* const* added,
                                         uint64_t count) {
    if (!stream || !file) return PDF_ERR_ARGUMENT;
    if (count == 0) return PDF_OK;
    if (!replaced || !added) return PDF_ERR_ARGUMENT;
    // " /Name Do" per added name: its length with the slash, plus 4.
    uint64_t length = 0;
    for (uint64_t i = 0; i < count; ++i) {
        if (!added[i]) return PDF_ERR_ARGUMENT;
        if (__builtin_add_overflow(length, PDF_Name__Length(added[i]) + 4, &length))
            return PDF_ERR_ARGUMENT;
    }
    uint64_t patternLength = PDF_Name__Length(replaced);
    auto* text = static_cast<unsigned char*>(PDF_Memory_Alloc(file->memory, length));
    auto* pattern = static_cast<unsigned char*>(PDF_Memory_Alloc(file->memory, patternLength));
    long status = text && pattern ? PDF_OK : PDF_ERR_OUT_OF_MEMORY;
    if (status == PDF_OK) {
        unsigned char* at = text;
        for (uint64_t i = 0; i < count; ++i) {
            *at++ = ' ';
            at += PDF_Name__To_Buffer(added[i], reinterpret_cast<char*>(at));
            std::memcpy(at, " Do", 3);
            at += 3;
        }
        // The slash keeps a longer name ending in the replaced one from matching.
        pattern[0] = '/';
        std::memcpy(pattern + 1, PDF_Name__Get(replaced), patternLength - 1);
        status =
            PDF_Stream__Insert_After(stream, pattern, patternLength,
                                     reinterpret_cast<const unsigned char*>("Do"), 2, text, length);
    }
    if (text) PDF_Memory_Free(file->memory, &text);
    if (pattern) PDF_Memory_Free(file->memory, &pattern);
    return status;
}
