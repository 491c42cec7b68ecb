// Number values: a double with the count of fraction digits it is written with.
#include <cmath>
#include <cstring>

#include "objects/pdf_values.h"
#include "support/pdf_context.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"
#include "support/pdf_misc.h"
#include "support/pdf_read_data.h"
#include "support/pdf_write_data.h"

namespace {

int8_t ClampDigits(int digits) {
    return static_cast<int8_t>(digits < 0 ? 0 : digits > 127 ? 127 : digits);
}

// Planning and writing share this one text, so the two cannot differ. A
// number is written as the file held it, whatever its magnitude: the +-32767
// of old readers binds only the numbers the library composes itself. A real
// the file held stays a real when its fraction is zero; the digits of a number
// the library composes are only its precision.
long Format(const PDF_Number_S* number, char* text, size_t size, size_t* length) {
    bool real = number->readAsReal && number->fractionDigits > 0;
    return (real ? PdfRealText : PdfNumberText)(number->fractionDigits, number->value, text, size,
                                                length);
}

}  // namespace

long PDF_Number__New(PDF_Number_S** out, PDF_Context_S* context, int fractionDigits, double value) {
    if (!out || !context) return PDF_ERR_ARGUMENT;
    *out = PDF_Memory_New_Record<PDF_Number_S>(context->memory);
    if (!*out) {
        PDF_Message_Set(context->message, PDF_ERR_OUT_OF_MEMORY, PDF_SEVERITY_ERROR,
                        "Unable to allocate memory for Number object!");
        return PDF_ERR_OUT_OF_MEMORY;
    }
    (*out)->value = value;
    (*out)->fractionDigits = ClampDigits(fractionDigits);
    return PDF_OK;
}

long PDF_Number__New_Read(PDF_Number_S** out, PDF_Context_S* context, PDF_Read_Data_S* source,
                          uint64_t offset) {
    if (!out || !context) return 0;
    double value = 0;
    uint8_t digits = 0;
    long count = PDF_Read_Data_Number(source, &value, &digits, offset);
    if (count <= 0) return 0;
    if (PDF_Number__New(out, context, digits, value) != PDF_OK) return 0;
    (*out)->readAsReal = digits > 0;  // the reader counts a point as a digit at least
    return count;
}

long PDF_Number__New_Copy(PDF_Number_S** out, PDF_Context_S* context, const PDF_Number_S* source) {
    if (!source) return PDF_ERR_ARGUMENT;
    long status = PDF_Number__New(out, context, source->fractionDigits, source->value);
    if (status == PDF_OK) (*out)->readAsReal = source->readAsReal;
    return status;
}

long PDF_Number__Set_Integer(PDF_Number_S* number, int64_t value) {
    if (!number) return PDF_ERR_ARGUMENT;
    number->value = static_cast<double>(value);
    number->fractionDigits = 0;
    number->readAsReal = false;
    return PDF_OK;
}

long PDF_Number__Set_UInteger(PDF_Number_S* number, uint64_t value) {
    if (!number) return PDF_ERR_ARGUMENT;
    number->value = static_cast<double>(value);
    number->fractionDigits = 0;
    number->readAsReal = false;
    return PDF_OK;
}

long PDF_Number__Set_Floating(PDF_Number_S* number, int fractionDigits, double value) {
    if (!number) return PDF_ERR_ARGUMENT;
    number->value = value;
    if (fractionDigits >= 0) number->fractionDigits = ClampDigits(fractionDigits);
    return PDF_OK;
}

long PDF_Number__Inc(PDF_Number_S* number) {
    if (!number) return PDF_ERR_ARGUMENT;
    number->value += 1;
    return PDF_OK;
}

long PDF_Number__Dec(PDF_Number_S* number) {
    if (!number) return PDF_ERR_ARGUMENT;
    number->value -= 1;
    return PDF_OK;
}

long PDF_Number__Inc_Inverted(PDF_Number_S* number) {
    if (!number) return PDF_ERR_ARGUMENT;
    number->value = 1 - number->value;
    return PDF_OK;
}

int64_t PDF_Number__Get_Integer(const PDF_Number_S* number) {
    if (!number || std::isnan(number->value)) return 0;
    // A file may hold any magnitude; converting an out-of-range double is undefined.
    if (number->value >= 9223372036854775807.0) return INT64_MAX;
    if (number->value <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(number->value);
}

uint64_t PDF_Number__Get_UInteger(const PDF_Number_S* number) {
    if (!number || std::isnan(number->value)) return 0;
    if (number->value >= 18446744073709551615.0) return UINT64_MAX;
    if (number->value <= -9223372036854775808.0) return 0;
    if (number->value < 0) return static_cast<uint64_t>(static_cast<int64_t>(number->value));
    return static_cast<uint64_t>(number->value);
}

double PDF_Number__Get_Floating(const PDF_Number_S* number) { return number ? number->value : 0; }

int PDF_Number__Get_Decimal(const PDF_Number_S* number) {
    return number ? number->fractionDigits : 0;
}

uint64_t PDF_Number__Length(const PDF_Number_S* number) {
    if (!number) return 0;
    char text[kPdfNumberTextSize];
    size_t length = 0;
    if (Format(number, text, sizeof text, &length) != PDF_OK) return 0;
    return length;
}

// The limit refuses a real beyond +-32767 for callers that write for old
// readers; the text itself never depends on it.
long PDF_Number__Write_To_Buffer(const PDF_Number_S* number, char* buffer, size_t size,
                                 bool limit) {
    if (!number || !buffer) return PDF_ERR_ARGUMENT;
    if (limit && number->fractionDigits > 0 && std::fabs(number->value) > 32767.0)
        return PDF_ERR_NUMBER_RANGE;
    size_t length = 0;
    return Format(number, buffer, size, &length);
}

long PDF_Number__Write(const PDF_Number_S* number, PDF_Write_Data_S* sink, uint64_t offset,
                       uint64_t* length, bool limit) {
    if (!number || !length) return PDF_ERR_ARGUMENT;
    *length = 0;
    char text[kPdfNumberTextSize];
    long status = PDF_Number__Write_To_Buffer(number, text, sizeof text, limit);
    if (status != PDF_OK) return status;
    return PDF_Write_Data_All(sink, text, offset, std::strlen(text), length);
}

int PDF_Number__Compare(const PDF_Number_S* a, const PDF_Number_S* b) {
    if (!a || !b) return 1;
    bool same = a->value == b->value && a->fractionDigits == b->fractionDigits &&
                a->readAsReal == b->readAsReal;
    return same ? 0 : 1;
}

long PDF_Number__Delete(PDF_Number_S** number, PDF_Context_S* context) {
    if (!number || !*number || !context) return PDF_ERR_ARGUMENT;
    return PDF_Memory_Delete_Record(context->memory, number);
}

long PDF_Number__Set_Data_Object(PDF_Number_S* number, PDF_Data_Object_S* owner) {
    if (!number || !owner) return PDF_ERR_ARGUMENT;
    number->owner = owner;
    return PDF_OK;
}

PDF_Data_Object_S* PdfNumberGetDataObject(const PDF_Number_S* number) {
    return number ? number->owner : nullptr;
}
