// Small readers shared by the structure tree's files.
#pragma once

#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"

// Any other kind of value gives null, so callers test the result rather than the kind.
inline PDF_Dictionary_S* PdfStructDictionaryOf(PDF_Data_Object_S* value) {
    return static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_DICTIONARY));
}

inline PDF_Array_S* PdfStructArrayOf(PDF_Data_Object_S* value) {
    return static_cast<PDF_Array_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_ARRAY));
}

// Accepts a null object. The object's own data must already be a dictionary, because this reader,
// unlike the two above, uses the lookup that follows no further reference.
inline PDF_Dictionary_S* PdfStructObjectDictionary(PDF_Object_S* object) {
    return object ? static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type(
                        PDF_Object__Get_Data(object), PDF_DATA_DICTIONARY))
                  : nullptr;
}
