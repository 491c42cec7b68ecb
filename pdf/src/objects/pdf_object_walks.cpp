// Walks of indirect objects: copy between files, linking and registering.
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "support/pdf_depth_guard.h"

long PDF_Object__New_Copy(PDF_Object_S** out, PDF_File_S* file, bool follow, PDF_Object_S* source,
                          int32_t mode) {
    if (!out || !source) return PDF_ERR_ARGUMENT;
    if (source->copy) {
        *out = source->copy;  // copied once per copy operation
        return PDF_OK;
    }
    PdfDepthGuard guard;
    if (!guard.ok()) return PDF_ERR_ARGUMENT;
    PDF_Object_S* copy = nullptr;
    long status = PDF_Object__New(&copy, file, nullptr, 0, 0, source->kind);
    if (status != PDF_OK) return status;
    source->copy = copy;
    PDF_Data_Object_S* value = PDF_Object__Get_Data(source);
    if (value) status = PDF_Data_Object__New_Copy(&copy->value, file, value, follow, mode);
    if (status != PDF_OK) {
        source->copy = nullptr;
        PDF_Object__Delete(&copy, file, PDF_DELETE_COLLECT);
        return status;
    }
    copy->minSize = source->minSize;
    *out = copy;
    return PDF_OK;
}

long PDF_Object__Finish_Copy(PDF_Object_S* object) {
    if (!object) return PDF_ERR_ARGUMENT;
    if (!object->copy) return PDF_OK;  // never copied, or already finished in this walk
    object->copy = nullptr;
    PDF_Data_Object_S* value = PDF_Object__Get_Data(object);
    return value ? PDF_Data_Object__Finish_Copy(value) : PDF_OK;
}

long PDF_Object__Link_References(PDF_Object_S* object, PDF_File_S* file) {
    if (!object) return PDF_ERR_ARGUMENT;
    if (object->walkMark) return PDF_OK;
    object->walkMark = true;
    PDF_Data_Object_S* value = PDF_Object__Get_Data(object);
    return value ? PDF_Data_Object__Link_References(value, file) : PDF_OK;
}

long PDF_Object__Include_References(PDF_Object_S* object, PDF_File_S* file) {
    if (!object) return PDF_ERR_ARGUMENT;
    PDF_Data_Object_S* value = PDF_Object__Get_Data(object);
    return value ? PDF_Data_Object__Include_References(value, file, object->id) : PDF_OK;
}

long PDF_Object__Add_Referenced_To_Xref(PDF_Object_S* object, PDF_File_S* file, int32_t mode) {
    if (!object) return PDF_ERR_ARGUMENT;
    if (object->walkMark) return PDF_OK;
    object->walkMark = true;
    PDF_Data_Object_S* value = PDF_Object__Get_Data(object);
    return value ? PDF_Data_Object__Add_Referenced_To_Xref(value, file, mode) : PDF_OK;
}
