// Number values: a double with the count of fraction digits it is written with,
// and an integer's exact value beside it.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "objects/pdf_values.h"
#include "support/pdf_context.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"
#include "support/pdf_misc.h"
#include "support/pdf_read_data.h"
#include "support/pdf_write_data.h"

namespace {

// fractionDigits is stored in eight signed bits, so the count is held to 0..127: -3 becomes 0 and
// 200 becomes 127.
int8_t ClampDigits(int digits) {
    return static_cast<int8_t>(digits < 0 ? 0 : digits > 127 ? 127 : digits);
}

// Planning and writing share this one text, so the two cannot differ. A
// number is written as the file held it, whatever its magnitude: the +-32767
// of old readers binds only the numbers the library composes itself. A real
// the file held stays a real when its fraction is zero; the digits of a number
// the library composes are only its precision.
long Format(const PDF_Number_S* number, char* text, size_t size, size_t* length) {
    if (!text || !length || size < 3) return PDF_ERR_ARGUMENT;
    // The forms are tried from most to least exact: stored digits, the 64-bit integer, then the
    // double. The digits come first because for such a number the double may be only an
    // approximation.
    if (number->big && number->digits) {
        size_t n = std::strlen(number->digits);
        if (n + 1 > size) return PDF_ERR_ARGUMENT;
        std::memcpy(text, number->digits, n + 1);
        *length = n;
        return PDF_OK;
    }
    if (number->exact) {
        // One byte is held back for the NUL, which to_chars does not write.
        auto result = std::to_chars(text, text + (size - 1), number->integer);
        if (result.ec != std::errc()) return PDF_ERR_ARGUMENT;
        *result.ptr = 0;
        *length = static_cast<size_t>(result.ptr - text);
        return PDF_OK;
    }
    bool real = number->readAsReal && number->fractionDigits > 0;
    return (real ? PdfRealText : PdfNumberText)(number->fractionDigits, number->value, text, size,
                                                length);
}

// The number's value replaced by arithmetic or a setter: its exact forms go.
void ForgetExact(PDF_Number_S* number) {
    // The digit buffer stays allocated but is ignored while big is false; PdfNumberSetDigits or
    // PDF_Number__Delete releases it later.
    number->exact = false;
    number->big = false;
}

// Keeps the double and the integer in step. While exact is set, integer is the true value and
// value its nearest double.
void SetExact(PDF_Number_S* number, int64_t value) {
    number->value = static_cast<double>(value);
    number->integer = value;
    number->exact = true;
    number->big = false;
    number->fractionDigits = 0;
    number->readAsReal = false;
}

// An integer's value as a 64-bit integer, where it has one.
bool WholeOf(const PDF_Number_S* number, int64_t* whole) {
    if (number->exact) {
        *whole = number->integer;
        return true;
    }
    // The range test comes before the cast because converting a double outside the 64-bit range is
    // undefined. NaN fails the trunc comparison, infinity the range test.
    if (number->big || std::trunc(number->value) != number->value ||
        !(std::fabs(number->value) < 9223372036854775808.0))
        return false;
    *whole = static_cast<int64_t>(number->value);
    return true;
}

}  // namespace

// Stores an integer's decimal digits as text, with the sign passed separately. Only the text and
// the flags change: value is left alone, so the caller must set the matching double itself.
long PdfNumberSetDigits(PDF_Number_S* number, PDF_Context_S* context, bool negative,
                        const char* digits, size_t count) {
    if (!number || !context || !digits || count == 0) return PDF_ERR_ARGUMENT;
    // The old buffer goes first, so digits must not point into this number's own text. Clearing
    // big next keeps Format from using the digits if the allocation fails.
    if (number->digits) PDF_Memory_Free(context->memory, &number->digits);
    number->big = false;
    // Room for the digits, the NUL and a possible minus sign: -12 needs 2 + 2 = 4 bytes.
    size_t size = count + (negative ? 2 : 1);
    number->digits = static_cast<char*>(PDF_Memory_Alloc(context->memory, size));
    if (!number->digits) {
        PDF_Message_Set(context->message, PDF_ERR_OUT_OF_MEMORY, PDF_SEVERITY_ERROR,
                        "Unable to allocate memory for the digits of a Number object!");
        return PDF_ERR_OUT_OF_MEMORY;
    }
    char* at = number->digits;
    if (negative) *at++ = '-';
    std::memcpy(at, digits, count);
    at[count] = 0;
    number->big = true;
    number->exact = false;
    return PDF_OK;
}

// The new number holds only a double; callers wanting an exact integer or stored digits set them
// afterwards.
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

long PDF_Number__New_Copy(PDF_Number_S** out, PDF_Context_S* context, const PDF_Number_S* source) {
    if (!source) return PDF_ERR_ARGUMENT;
    long status = PDF_Number__New(out, context, source->fractionDigits, source->value);
    if (status != PDF_OK) return status;
    (*out)->readAsReal = source->readAsReal;
    (*out)->exact = source->exact;
    (*out)->integer = source->integer;
    // The digits are duplicated, as each record frees its own buffer. The sign is split off
    // because PdfNumberSetDigits adds it again: "-123" is passed as negative with "123". That call
    // also clears the exact flag copied above.
    if (source->big && source->digits) {
        const bool negative = source->digits[0] == '-';
        const char* digits = source->digits + (negative ? 1 : 0);
        status = PdfNumberSetDigits(*out, context, negative, digits, std::strlen(digits));
        // A copy without its digits would be only the rounded double, so it is given up as a
        // whole.
        if (status != PDF_OK) PDF_Number__Delete(out, context);
    }
    return status;
}

long PDF_Number__Set_Integer(PDF_Number_S* number, int64_t value) {
    if (!number) return PDF_ERR_ARGUMENT;
    SetExact(number, value);
    return PDF_OK;
}

long PDF_Number__Set_UInteger(PDF_Number_S* number, uint64_t value) {
    if (!number) return PDF_ERR_ARGUMENT;
    // Values up to 2^63 - 1 fit the exact integer; larger ones are kept as the nearest double
    // only.
    if (value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        SetExact(number, static_cast<int64_t>(value));
        return PDF_OK;
    }
    ForgetExact(number);
    number->value = static_cast<double>(value);
    number->fractionDigits = 0;
    number->readAsReal = false;
    return PDF_OK;
}

long PDF_Number__Set_Floating(PDF_Number_S* number, int fractionDigits, double value) {
    if (!number) return PDF_ERR_ARGUMENT;
    ForgetExact(number);
    number->value = value;
    // A negative count means that the number keeps the precision it had.
    if (fractionDigits >= 0) number->fractionDigits = ClampDigits(fractionDigits);
    return PDF_OK;
}

// Exact arithmetic stays exact while its result fits 64 bits; past that, and
// on reals and integers beyond 64 bits, it is the double's.
long PDF_Number__Inc(PDF_Number_S* number) {
    if (!number) return PDF_ERR_ARGUMENT;
    // At the largest 64-bit integer ++ would overflow, which is undefined, so that case goes on
    // with the double.
    if (number->exact && number->integer < std::numeric_limits<int64_t>::max()) {
        number->value = static_cast<double>(++number->integer);
        return PDF_OK;
    }
    ForgetExact(number);
    number->value += 1;
    return PDF_OK;
}

long PDF_Number__Dec(PDF_Number_S* number) {
    if (!number) return PDF_ERR_ARGUMENT;
    if (number->exact && number->integer > std::numeric_limits<int64_t>::min()) {
        number->value = static_cast<double>(--number->integer);
        return PDF_OK;
    }
    ForgetExact(number);
    number->value -= 1;
    return PDF_OK;
}

// Replaces x by 1 - x, so 5 becomes -4 and -4 becomes 5.
long PDF_Number__Inc_Inverted(PDF_Number_S* number) {
    if (!number) return PDF_ERR_ARGUMENT;
    // The bound is min + 1 because 1 - (min + 1) would be 2^63, one past the largest integer; min
    // + 2 gives exactly the maximum.
    if (number->exact && number->integer > std::numeric_limits<int64_t>::min() + 1) {
        number->integer = 1 - number->integer;
        number->value = static_cast<double>(number->integer);
        return PDF_OK;
    }
    ForgetExact(number);
    number->value = 1 - number->value;
    return PDF_OK;
}

// An exact integer is returned as it is. Otherwise the double is cut toward zero (2.9 gives 2,
// -2.9 gives -2) and held to the 64-bit range; NaN and a null number give 0.
int64_t PDF_Number__Get_Integer(const PDF_Number_S* number) {
    if (number && number->exact) return number->integer;
    if (!number || std::isnan(number->value)) return 0;
    // A file may hold any magnitude; converting an out-of-range double is undefined.
    if (number->value >= 9223372036854775807.0) return INT64_MAX;
    if (number->value <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(number->value);
}

uint64_t PDF_Number__Get_UInteger(const PDF_Number_S* number) {
    // Negative integers keep the conversion the double gives them.
    if (number && number->exact && number->integer >= 0)
        return static_cast<uint64_t>(number->integer);
    if (!number || std::isnan(number->value)) return 0;
    if (number->value >= 18446744073709551615.0) return UINT64_MAX;
    if (number->value <= -9223372036854775808.0) return 0;
    // Casting a negative double straight to an unsigned type is undefined; going through int64_t
    // wraps instead, so -1 gives the largest 64-bit value.
    if (number->value < 0) return static_cast<uint64_t>(static_cast<int64_t>(number->value));
    return static_cast<uint64_t>(number->value);
}

double PDF_Number__Get_Floating(const PDF_Number_S* number) { return number ? number->value : 0; }

int PDF_Number__Get_Decimal(const PDF_Number_S* number) {
    return number ? number->fractionDigits : 0;
}

// Formats the number into a scratch buffer to measure it, so the result matches what
// PDF_Number__Write emits without a limit. A null number, or one whose text does not fit, gives 0.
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
    // Only numbers with fraction digits are held to the limit: 40000.5 with one digit is refused,
    // 40000 with none is not, and 32767.0 itself still passes.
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
    // The text is complete before the first byte reaches the sink, so a number that cannot be
    // formatted or breaks the limit writes nothing and leaves *length at 0.
    return PDF_Write_Data_All(sink, text, offset, std::strlen(text), length);
}

// Returns 0 for equal and 1 otherwise, with no ordering. The way a number is written counts too: 1
// with no fraction digits differs from 1 with two.
int PDF_Number__Compare(const PDF_Number_S* a, const PDF_Number_S* b) {
    if (!a || !b) return 1;
    bool same = a->value == b->value && a->fractionDigits == b->fractionDigits &&
                a->readAsReal == b->readAsReal;
    if (!same) return 1;
    // Integers the double cannot tell apart are equal only when their digits are.
    if (a->big || b->big)
        return a->big && b->big && a->digits && b->digits && std::strcmp(a->digits, b->digits) == 0
                   ? 0
                   : 1;
    if (!a->exact && !b->exact) return 0;
    int64_t x = 0, y = 0;
    // 9007199254740992 and 9007199254740993 share one double, so the integers decide. An exact 5
    // still equals a plain double 5, which WholeOf converts.
    return WholeOf(a, &x) && WholeOf(b, &y) && x == y ? 0 : 1;
}

long PDF_Number__Delete(PDF_Number_S** number, PDF_Context_S* context) {
    if (!number || !*number || !context) return PDF_ERR_ARGUMENT;
    long released = PDF_OK;
    // The digit buffer belongs to the number and must go before the record holding its pointer.
    // The record is deleted even if this release fails, and the first error is the one returned.
    if ((*number)->digits) released = PDF_Memory_Free(context->memory, &(*number)->digits);
    long deleted = PDF_Memory_Delete_Record(context->memory, number);
    return released != PDF_OK ? released : deleted;
}

long PDF_Number__Set_Data_Object(PDF_Number_S* number, PDF_Data_Object_S* owner) {
    if (!number || !owner) return PDF_ERR_ARGUMENT;
    number->owner = owner;
    return PDF_OK;
}

PDF_Data_Object_S* PdfNumberGetDataObject(const PDF_Number_S* number) {
    return number ? number->owner : nullptr;
}
