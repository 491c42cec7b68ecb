// Null and boolean values.
#include <cstring>

#include "objects/pdf_values.h"
#include "support/pdf_context.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"
#include "support/pdf_read_data.h"
#include "support/pdf_write_data.h"

namespace {

// The keyword at `offset` when it fits in 5 bytes, else an empty result.
long ReadKeyword(PDF_Read_Data_S* source, uint64_t offset, char (&text)[6]) {
    // Goes in as the room for characters and is then used as the length read. Five is enough for
    // "false", the longest keyword here, and leaves `text[5]` for the terminator.
    size_t length = 5;
    long count =
        PDF_Read_Data_Element(source, reinterpret_cast<unsigned char*>(text), &length, offset);
    if (count <= 0) return 0;
    text[length] = 0;
    return count;
}

}  // namespace

// Makes no object, since a null value carries no data; the count alone tells the caller that the
// keyword was there. The match is exact, so "Null" gives 0.
long PDF_Null__New_Read(PDF_Read_Data_S* source, uint64_t offset) {
    char text[6] = {};
    long count = ReadKeyword(source, offset, text);
    return count > 0 && std::strcmp(text, "null") == 0 ? count : 0;
}

long PDF_Boolean__New(PDF_Boolean_S** out, PDF_Context_S* context, unsigned char value) {
    if (!out || !context) return PDF_ERR_ARGUMENT;
    *out = PDF_Memory_New_Record<PDF_Boolean_S>(context->memory);
    if (!*out) {
        PDF_Message_Set(context->message, PDF_ERR_OUT_OF_MEMORY, PDF_SEVERITY_ERROR,
                        "Unable to allocate memory for Boolean!");
        return PDF_ERR_OUT_OF_MEMORY;
    }
    (*out)->value = value;
    return PDF_OK;
}

long PDF_Boolean__New_Read(PDF_Boolean_S** out, PDF_Context_S* context, PDF_Read_Data_S* source,
                           uint64_t offset) {
    // Zero stands for every refusal in this reader: missing arguments, another token or a failed
    // allocation. A caller cannot tell them apart by the result.
    if (!out || !context) return 0;
    char text[6] = {};
    long count = ReadKeyword(source, offset, text);
    if (count <= 0) return 0;
    bool isTrue = std::strcmp(text, "true") == 0;
    if (!isTrue && std::strcmp(text, "false") != 0) return 0;
    return PDF_Boolean__New(out, context, isTrue ? 1 : 0) == PDF_OK ? count : 0;
}

long PDF_Boolean__New_Copy(PDF_Boolean_S** out, PDF_Context_S* context,
                           const PDF_Boolean_S* source) {
    if (!source) return PDF_ERR_ARGUMENT;
    return PDF_Boolean__New(out, context, source->value);
}

long PDF_Boolean__Set(PDF_Boolean_S* boolean, long value) {
    if (!boolean) return PDF_ERR_ARGUMENT;
    // Reduced to 0 or 1 before it is stored, because the field is an unsigned char: 256 would
    // otherwise be cut to 0 and turn into false.
    boolean->value = value != 0 ? 1 : 0;
    return PDF_OK;
}

unsigned char PDF_Boolean__Get(const PDF_Boolean_S* boolean) {
    return boolean ? boolean->value : 0;
}

uint64_t PDF_Boolean__Length(const PDF_Boolean_S* boolean) {
    if (!boolean) return 0;
    // The counts are those of the words PDF_Boolean__Write puts out, "false" with 5 bytes and
    // "true" with 4, and must change along with them.
    return boolean->value == 0 ? 5 : 4;
}

int PDF_Boolean__Compare(const PDF_Boolean_S* a, const PDF_Boolean_S* b) {
    // Returns 0 for equal and 1 for different. A null pointer on either side counts as different,
    // even when both are null.
    return a && b && a->value == b->value ? 0 : 1;
}

long PDF_Boolean__Write(const PDF_Boolean_S* boolean, PDF_Write_Data_S* sink, uint64_t offset,
                        uint64_t* length) {
    if (!boolean || !length) return PDF_ERR_ARGUMENT;
    *length = 0;
    // PDF_Boolean__New stores its value as given, so a record can hold 2, for example. Such a
    // value is refused with `*length` at 0 and nothing is written.
    if (boolean->value > 1) return PDF_ERR_BOOLEAN;
    const char* text = boolean->value ? "true" : "false";
    return PDF_Write_Data_All(sink, text, offset, std::strlen(text), length);
}

long PDF_Boolean__Delete(PDF_Boolean_S** boolean, PDF_Context_S* context) {
    if (!boolean || !*boolean || !context) return PDF_ERR_ARGUMENT;
    return PDF_Memory_Delete_Record(context->memory, boolean);
}
