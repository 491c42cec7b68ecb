// Comparing a font dictionary (possibly read from a file) with a font record.
#include <cstring>

#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "text/pdf_font.h"

namespace {

// Steps answer PDF_OK to go on, kDifferent when the font differs (the
// comparison then ends with status 0), or an error status.
constexpr long kDifferent = 1;

bool NameEquals(PDF_Data_Object_S* value, const char* text) {
    auto* name =
        static_cast<PDF_Name_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_NAME));
    return name && text && PDF_Name__Compare(name, text) == 0;
}

// FirstChar or LastChar: must exist, be a number and equal the record's value.
long CompareCode(PDF_Dictionary_S* font, const char* key, uint32_t expected) {
    PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(font, key);
    if (!value) return kDifferent;
    auto* number = static_cast<PDF_Number_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_NUMBER));
    if (!number) return PDF_ERR_VALUE_KIND;
    return PDF_Number__Get_Floating(number) == static_cast<double>(expected) ? PDF_OK : kDifferent;
}

// The array must hold exactly the record's widths as unsigned integers; the
// count is checked first, so a hostile array is walked at most that far.
long CompareWidths(PDF_Data_Object_S* value, const PDF_Font_Spec_S* spec) {
    auto* array =
        static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_ARRAY));
    if (!array) return PDF_ERR_VALUE_KIND;
    if (!spec->widths) return kDifferent;
    uint64_t count = uint64_t{spec->lastChar} - spec->firstChar + 1;
    if (PDF_Array__Number_Of_Elements(array) != count) return kDifferent;
    uint64_t i = 0;
    for (PDF_Array_Element_S* e = array->first; e && i < count; e = e->next, ++i) {
        auto* number = static_cast<PDF_Number_S*>(
            PDF_Data_Object__Get_Data_Of_Type(e->value, PDF_DATA_NUMBER));
        if (!number || PDF_Number__Get_Decimal(number) != 0 ||
            PDF_Number__Get_Floating(number) != static_cast<double>(spec->widths[i]))
            return kDifferent;
    }
    return PDF_OK;
}

// A name must be the record's encoding 1..3; a font without Encoding matches
// only a record without one, since its codes follow another encoding.
long CompareEncoding(PDF_Dictionary_S* font, const PDF_Font_Spec_S* spec, uint64_t* counted) {
    PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(font, "Encoding");
    if (!value) return spec->encoding == PDF_FONT_ENCODING_NONE ? PDF_OK : kDifferent;
    int32_t kind = PDF_Data_Object__Type_Follow(value);
    if (kind == PDF_DATA_DICTIONARY) return kDifferent;
    if (kind != PDF_DATA_NAME) return PDF_ERR_VALUE_KIND;
    if (spec->encoding == PDF_FONT_ENCODING_NONE) return kDifferent;
    if (spec->encoding > PDF_FONT_ENCODING_MAC_EXPERT) return PDF_ERR_FONT_ENCODING;
    ++*counted;
    return NameEquals(value, PdfFontEncodingName(spec->encoding)) ? PDF_OK : kDifferent;
}

// FontDescriptor or ToUnicode: a reference in the font exactly when the record
// expects one. *deferred is set when both have one and the caller compares it.
long CompareLinked(PDF_Dictionary_S* font, const char* key, bool expected, bool defer,
                   uint64_t* counted, bool* deferred) {
    PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(font, key);
    if (value && PDF_Data_Object__Type(value) != PDF_DATA_REFERENCE) return PDF_ERR_VALUE_KIND;
    if ((value != nullptr) != expected) return kDifferent;
    if (!value) return PDF_OK;
    if (defer) *deferred = true;
    ++*counted;
    return PDF_OK;
}

long CompareSteps(PDF_Dictionary_S* font, const PDF_Font_Spec_S* spec, bool defer,
                  uint8_t* result) {
    if (!NameEquals(PDF_Dictionary__Get_Value(font, "Type"), "Font")) return PDF_ERR_NOT_A_FONT;
    const char* subtype = PdfFontSubtypeName(spec->fontType);
    if (!subtype) return PDF_ERR_FONT_TYPE;
    if (spec->encoding > PDF_FONT_ENCODING_IDENTITY_H) return PDF_ERR_FONT_ENCODING;
    if (spec->widths && spec->lastChar < spec->firstChar) return PDF_ERR_ARGUMENT;
    if (!NameEquals(PDF_Dictionary__Get_Value(font, "Subtype"), subtype)) return kDifferent;
    if (!NameEquals(PDF_Dictionary__Get_Value(font, "BaseFont"), spec->baseFont)) return kDifferent;
    long status = CompareCode(font, "FirstChar", spec->firstChar);
    if (status == PDF_OK) status = CompareCode(font, "LastChar", spec->lastChar);
    if (status != PDF_OK) return status;
    uint64_t counted = 5;  // Type, Subtype, BaseFont, FirstChar, LastChar
    PDF_Data_Object_S* widths = PDF_Dictionary__Get_Value(font, "Widths");
    if (widths) {
        status = CompareWidths(widths, spec);
        if (status != PDF_OK) return status;
        ++counted;
    } else if (spec->widths) {
        return kDifferent;
    }
    status = CompareEncoding(font, spec, &counted);
    if (status != PDF_OK) return status;
    bool deferred = false;
    status = CompareLinked(font, "FontDescriptor", spec->descriptor != nullptr, defer, &counted,
                           &deferred);
    if (status == PDF_OK && !deferred)
        status = CompareLinked(font, "ToUnicode", spec->toUnicode != 0, defer, &counted, &deferred);
    if (status != PDF_OK) return status;
    if (deferred)
        *result = PDF_FONT_IDENTICAL_DEFERRED;
    else if (PDF_Dictionary__Number_Of_Entries(font) == counted)
        *result = PDF_FONT_IDENTICAL;
    return PDF_OK;
}

}  // namespace

long PdfFontCompareDictionary(PDF_Dictionary_S* font, const PDF_Font_Spec_S* spec, bool defer,
                              uint8_t* result) {
    if (!result) return PDF_ERR_ARGUMENT;
    *result = PDF_FONT_DIFFERENT;
    if (!font || !spec) return PDF_ERR_ARGUMENT;
    long status = CompareSteps(font, spec, defer, result);
    return status == kDifferent ? PDF_OK : status;
}

long PDF_Font__Compare(PDF_Object_S* font, const PDF_Font_Spec_S* spec, bool defer,
                       uint8_t* result) {
    if (!result) return PDF_ERR_ARGUMENT;
    *result = PDF_FONT_DIFFERENT;
    if (!font || !spec) return PDF_ERR_ARGUMENT;
    if (PDF_Object__Type(font) != PDF_OBJECT_FONT) return PDF_ERR_NOT_A_FONT;
    auto* dictionary = static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(font), PDF_DATA_DICTIONARY));
    if (!dictionary) return PDF_ERR_VALUE_KIND;
    return PdfFontCompareDictionary(dictionary, spec, defer, result);
}
