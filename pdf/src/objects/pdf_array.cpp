// Arrays: an ordered list of owned values.
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_values.h"
#include "support/pdf_context.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"
#include "support/pdf_read_data.h"
#include "support/pdf_write_data.h"

namespace {

// Keeps a PDF array as a doubly linked list whose elements own their values, and reads, edits,
// compares, measures and writes it. The typed adders wrap their data in a data object and end in
// one insertion routine, which the reader also uses for each parsed value. Changes to the list of
// an array that has an owner advance the context's shapeEpoch, while an array still being built
// leaves it alone. The length calculation and the writer follow the same layout and must be
// changed together.
long OutOfMemory(PDF_Context_S* context) {
    PDF_Message_Set(context->message, PDF_ERR_OUT_OF_MEMORY, PDF_SEVERITY_ERROR,
                    "Unable to allocate memory for array object!");
    return PDF_ERR_OUT_OF_MEMORY;
}

// Walks from the front, so the cost grows with the index; a null array or an index past the end
// gives null.
PDF_Array_Element_S* ElementAt(const PDF_Array_S* array, uint64_t index) {
    PDF_Array_Element_S* element = array ? array->first : nullptr;
    for (uint64_t i = 0; element && i < index; ++i) element = element->next;
    return element;
}

// Neighbours are joined to each other, or the array's first and last are moved when the element
// stood at an end. The element itself is neither freed nor changed.
void Unlink(PDF_Array_S* array, PDF_Array_Element_S* element) {
    (element->previous ? element->previous->next : array->first) = element->next;
    (element->next ? element->next->previous : array->last) = element->previous;
}

}  // namespace

// No field is set here, so the record has to come cleared: the first append already reads last and
// owner.
long PDF_Array__New(PDF_Array_S** out, PDF_Context_S* context) {
    if (!out || !context) return PDF_ERR_ARGUMENT;
    *out = PDF_Memory_New_Record<PDF_Array_S>(context->memory);
    return *out ? PDF_OK : OutOfMemory(context);
}

// Returns the bytes consumed from offset, leading whitespace and comments included, or 0 on
// failure with *out null. For "[1 2]" count is 1 after the bracket, 2 after the first value, 4
// after the second, and the closing bracket makes the result 5.
long PDF_Array__New_Read(PDF_Array_S** out, PDF_Context_S* context, PDF_Read_Data_S* source,
                         uint64_t offset) {
    if (!out || !context || !source) return 0;
    *out = nullptr;
    unsigned char byte = 0;
    long count = PDF_Read_Skip_Comment_And_Whitespace(source, offset, &byte);
    if (count <= 0 || byte != '[') return 0;
    PDF_Array_S* array = nullptr;
    if (PDF_Array__New(&array, context) != PDF_OK) return 0;
    for (;;) {
        long skipped = PDF_Read_Skip_Comment_And_Whitespace(
            source, offset + static_cast<uint64_t>(count), &byte);
        if (skipped <= 0) break;
        if (byte == ']') {
            *out = array;
            return count + skipped;
        }
        // The skip counts the byte it stopped on, which is the first of the value; stepping back
        // by one lets the value's reader see it.
        count += skipped - 1;
        PDF_Data_Object_S* value = nullptr;
        long read = PDF_Data_Object__New_Read(&value, context, source,
                                              offset + static_cast<uint64_t>(count));
        if (read <= 0) {
            // A malformed number costs itself alone, its place kept by a null.
            read = PdfNumberSkipMalformed(context, source, offset + static_cast<uint64_t>(count));
            if (read <= 0 ||
                PDF_Data_Object__New(&value, context, PDF_DATA_NULL, nullptr) != PDF_OK)
                break;
        }
        // Until the insertion succeeds the value belongs to this function, so a failure must
        // release it here; the array's own deletion would not reach it.
        if (PDF_Array__Add_Data(array, context, value) != PDF_OK) {
            PDF_Data_Object__Delete(&value, context, PDF_DELETE_RELEASE);
            break;
        }
        count += read;
    }
    // Reached when the input ends before the closing bracket, a value cannot be read or memory
    // runs out; the values gathered so far go with the array.
    PDF_Array__Delete(&array, context, PDF_DELETE_RELEASE);
    return 0;
}

long PDF_Array__Add_Data(PDF_Array_S* array, PDF_Context_S* context, PDF_Data_Object_S* value) {
    return PDF_Array__Add_Data_At_Position(array, context, value, UINT64_MAX);
}

// Inserts before the element now at index, so index 1 in [a b] puts the value between a and b. An
// index at or past the end appends. On success the array owns the value; on failure it stays with
// the caller.
long PDF_Array__Add_Data_At_Position(PDF_Array_S* array, PDF_Context_S* context,
                                     PDF_Data_Object_S* value, uint64_t index) {
    if (!array || !context || !value) return PDF_ERR_ARGUMENT;
    auto* element = PDF_Memory_New_Record<PDF_Array_Element_S>(context->memory);
    if (!element) return OutOfMemory(context);
    element->value = value;
    if (array->owner) ++context->shapeEpoch;
    // Appending, as every reader does, needs no walk along the list.
    PDF_Array_Element_S* before = index == UINT64_MAX ? nullptr : ElementAt(array, index);
    element->next = before;
    // Both links of the new element are set before its neighbours change, since the statements
    // below find those neighbours through them and through the old before->previous.
    element->previous = before ? before->previous : array->last;
    (element->previous ? element->previous->next : array->first) = element;
    (before ? before->previous : array->last) = element;
    return PDF_OK;
}

// Takes over data whether it succeeds or not: a failed wrapping releases it by kind, a failed
// insertion releases the wrapper. Callers therefore must not free it after an error.
long PdfArrayInsertTyped(PDF_Array_S* array, PDF_Context_S* context, int32_t kind, void* data,
                         uint64_t index) {
    PDF_Data_Object_S* value = nullptr;
    long status = PDF_Data_Object__New(&value, context, kind, data);
    if (status != PDF_OK) {
        PdfDataObjectDeleteTyped(kind, data, context, PDF_DELETE_RELEASE);
        return status;
    }
    status = PDF_Array__Add_Data_At_Position(array, context, value, index);
    if (status != PDF_OK) PDF_Data_Object__Delete(&value, context, PDF_DELETE_RELEASE);
    return status;
}

long PDF_Array__Add_Number(PDF_Array_S* array, PDF_Context_S* context, int fractionDigits,
                           double value) {
    if (!array || !context) return PDF_ERR_ARGUMENT;
    PDF_Number_S* number = nullptr;
    long status = PDF_Number__New(&number, context, fractionDigits, value);
    return status != PDF_OK
               ? status
               : PdfArrayInsertTyped(array, context, PDF_DATA_NUMBER, number, UINT64_MAX);
}

long PDF_Array__Add_Reference_At_Position(PDF_Array_S* array, PDF_Context_S* context,
                                          PDF_Object_S* object, uint64_t index) {
    if (!array || !context || !object) return PDF_ERR_ARGUMENT;
    PDF_Reference_S* reference = nullptr;
    long status = PDF_Reference__New(&reference, context, object, 0, 0);
    return status != PDF_OK
               ? status
               : PdfArrayInsertTyped(array, context, PDF_DATA_REFERENCE, reference, index);
}

long PDF_Array__Add_Reference(PDF_Array_S* array, PDF_Context_S* context, PDF_Object_S* object) {
    return PDF_Array__Add_Reference_At_Position(array, context, object, UINT64_MAX);
}

long PDF_Array__Add_Name_At_Position(PDF_Array_S* array, PDF_Context_S* context, const char* name,
                                     uint64_t index) {
    if (!array || !context || !name) return PDF_ERR_ARGUMENT;
    PDF_Name_S* made = nullptr;
    long status = PDF_Name__New(&made, context, name);
    return status != PDF_OK ? status
                            : PdfArrayInsertTyped(array, context, PDF_DATA_NAME, made, index);
}

long PDF_Array__Add_Name(PDF_Array_S* array, PDF_Context_S* context, const char* name) {
    return PDF_Array__Add_Name_At_Position(array, context, name, UINT64_MAX);
}

// Moves the other array's elements to the end in their order, without copying or walking either
// list, then frees the emptied record.
long PDF_Array__Merge(PDF_Array_S* array, PDF_Context_S* context, PDF_Array_S** other) {
    if (!array || !context || !other || !*other) return PDF_ERR_ARGUMENT;
    PDF_Array_S* source = *other;
    // Merging an array with itself would link the list into a ring and then free the record still
    // in use.
    if (source == array) return PDF_ERR_ARGUMENT;
    if (array->owner || source->owner) ++context->shapeEpoch;
    // An empty source is passed over, as taking its null last would lose the end of this list.
    if (source->first) {
        source->first->previous = array->last;
        (array->last ? array->last->next : array->first) = source->first;
        array->last = source->last;
    }
    source->first = source->last = nullptr;
    return PDF_Memory_Delete_Record(context->memory, other);
}

PDF_Data_Object_S* PDF_Array__Get_Data(const PDF_Array_S* array, uint64_t index) {
    PDF_Array_Element_S* element = ElementAt(array, index);
    return element ? element->value : nullptr;
}

// A null array gives PDF_OK and leaves both outputs untouched, so callers need to set them
// beforehand. A missing element is PDF_ERR_INDEX, and one that is not a number is
// PDF_ERR_ARGUMENT.
long PDF_Array__Get_Number(const PDF_Array_S* array, uint64_t index, double* value,
                           int* fractionDigits) {
    if (!array) return PDF_OK;
    if (!value || !fractionDigits) return PDF_ERR_ARGUMENT;
    PDF_Data_Object_S* element = PDF_Array__Get_Data(array, index);
    if (!element) return PDF_ERR_INDEX;
    auto* number =
        static_cast<PDF_Number_S*>(PDF_Data_Object__Get_Data_Of_Type(element, PDF_DATA_NUMBER));
    if (!number) return PDF_ERR_ARGUMENT;
    *value = PDF_Number__Get_Floating(number);
    *fractionDigits = PDF_Number__Get_Decimal(number);
    return PDF_OK;
}

// Counts by walking the list on each call, so a loop should keep the result.
uint64_t PDF_Array__Number_Of_Elements(const PDF_Array_S* array) {
    uint64_t count = 0;
    for (auto* e = array ? array->first : nullptr; e; e = e->next) ++count;
    return count;
}

// Nested empty containers count as nothing: [] and [[] []] are both empty, while a single number
// or null makes the array non-empty. A null array gives 0.
int PDF_Array__Is_Empty(const PDF_Array_S* array) {
    if (!array) return 0;
    for (auto* e = array->first; e; e = e->next) {
        int32_t kind = PDF_Data_Object__Type(e->value);
        if ((kind != PDF_DATA_ARRAY && kind != PDF_DATA_DICTIONARY) ||
            !PDF_Data_Object__Is_Empty(e->value))
            return 0;
    }
    return 1;
}

long PDF_Array__Delete_Element(PDF_Array_S* array, PDF_Context_S* context, uint64_t index,
                               int32_t mode) {
    if (!array || !context) return PDF_ERR_ARGUMENT;
    PDF_Array_Element_S* element = ElementAt(array, index);
    if (!element) return PDF_ERR_INDEX;
    return PdfArrayDeleteElementRecord(array, context, element, mode);
}

// The element must belong to this array, because unlinking may move the array's first or last. The
// record is freed even when deleting its value fails, and that failure is what is returned.
long PdfArrayDeleteElementRecord(PDF_Array_S* array, PDF_Context_S* context,
                                 PDF_Array_Element_S* element, int32_t mode) {
    if (!array || !context || !element) return PDF_ERR_ARGUMENT;
    if (array->owner) ++context->shapeEpoch;
    Unlink(array, element);
    long status = element->value ? PDF_Data_Object__Delete(&element->value, context, mode) : PDF_OK;
    PDF_Memory_Delete_Record(context->memory, &element);
    return status;
}

// Gives 0 for equal and 1 for different, with no ordering; a null array differs from everything,
// another null included.
int PDF_Array__Compare(const PDF_Array_S* a, const PDF_Array_S* b) {
    if (!a || !b) return 1;
    auto *x = a->first, *y = b->first;
    for (; x && y; x = x->next, y = y->next)
        if (PDF_Data_Object__Compare(x->value, y->value) != 0) return 1;
    // An element left on either side means that one array is a longer continuation of the other.
    return x || y ? 1 : 0;
}

// Returns 0 only when the array holds exactly these values in this order; a number stored with
// fraction digits does not match.
int PDF_Array__Compare_Integers_unsigned(const PDF_Array_S* array, const uint64_t* values,
                                         uint64_t count) {
    if (!array || (!values && count)) return 1;
    uint64_t i = 0;
    for (auto* e = array->first; e; e = e->next, ++i) {
        auto* number = static_cast<PDF_Number_S*>(
            PDF_Data_Object__Get_Data_Of_Type(e->value, PDF_DATA_NUMBER));
        // The bound is tested first, which keeps values[i] below within count.
        if (i >= count || !number || PDF_Number__Get_Decimal(number) != 0) return 1;
        double v = PDF_Number__Get_Floating(number);
        if (v < 0 || v != static_cast<double>(values[i])) return 1;
    }
    return i == count ? 0 : 1;
}

// Two brackets, the values, and one space between neighbours: three one-byte values give 2 + 3 + 2
// = 7, and an empty array gives 2.
uint64_t PDF_Array__Length(PDF_Array_S* array, PDF_Context_S* context, PDF_Object_S* owner) {
    if (!array) return 0;
    uint64_t length = 2, count = 0;
    for (auto* e = array->first; e; e = e->next, ++count)
        length += PDF_Data_Object__Length(e->value, context, owner);
    return count ? length + count - 1 : length;
}

long PDF_Array__Write(PDF_Array_S* array, PDF_Context_S* context, PDF_Object_S* owner,
                      PDF_Write_Data_S* sink, uint64_t offset, uint64_t* length) {
    if (!array || !length) return PDF_ERR_ARGUMENT;
    *length = 0;
    long status = PDF_Write_Data_All(sink, "[", offset, 1, length);
    for (auto* e = array->first; e && status == PDF_OK; e = e->next) {
        if (e != array->first) status = PDF_Write_Data_All(sink, " ", offset + *length, 1, length);
        // Each value reports its own byte count from zero, and adding it to *length gives the
        // offset of the next piece.
        uint64_t written = 0;
        if (status == PDF_OK)
            status =
                PDF_Data_Object__Write(e->value, context, owner, sink, offset + *length, &written);
        *length += written;
    }
    if (status == PDF_OK) status = PDF_Write_Data_All(sink, "]", offset + *length, 1, length);
    if (status != PDF_OK) return status;
    // The bytes are already written when this compares them with the calculated length; a mismatch
    // is still reported as an error.
    return *length == PDF_Array__Length(array, context, owner) ? PDF_OK : PDF_ERR_ARGUMENT;
}

// Goes on after a value fails to delete, so that the remaining elements are released too, and
// returns the first error met.
long PDF_Array__Delete(PDF_Array_S** array, PDF_Context_S* context, int32_t mode) {
    if (!array || !*array || !context) return PDF_ERR_ARGUMENT;
    long status = PDF_OK;
    PDF_Array_Element_S* element = (*array)->first;
    while (element) {
        // The next link is read first because the element's record is gone by the end of the pass.
        PDF_Array_Element_S* next = element->next;
        long deleted =
            element->value ? PDF_Data_Object__Delete(&element->value, context, mode) : PDF_OK;
        if (status == PDF_OK) status = deleted;
        PDF_Memory_Delete_Record(context->memory, &element);
        element = next;
    }
    long released = PDF_Memory_Delete_Record(context->memory, array);
    return status != PDF_OK ? status : released;
}

// Stores a link back to the data object; deleting the array does not release it. From here on,
// edits to the array advance shapeEpoch.
long PDF_Array__Set_Data_Object(PDF_Array_S* array, PDF_Data_Object_S* owner) {
    if (!array || !owner) return PDF_ERR_ARGUMENT;
    array->owner = owner;
    return PDF_OK;
}

PDF_Data_Object_S* PDF_Array__Get_Data_Object(const PDF_Array_S* array) {
    return array ? array->owner : nullptr;
}
