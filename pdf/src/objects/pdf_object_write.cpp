// Writing indirect objects: "N G obj", the value, "endobj", padded to MinSize.
#include <cstring>

#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "support/pdf_write_data.h"

namespace {

// " obj\n" and "\nendobj\n" around the numbers' text and the value.
constexpr uint64_t kFrame = 13;

}  // namespace

// Offset from the start of the object to the first byte of its value: the numbers' text plus the 5
// bytes of " obj\n". For "12 0 obj" that is 4 + 5 = 9. It must change together with the frame that
// PDF_Object__Write emits.
uint64_t PDF_Object__Data_Offset(const PDF_Object_S* object) {
    return object ? PDF_Object__Numbers_Length(object) + 5 : 0;
}

uint64_t PDF_Object__MinSize(const PDF_Object_S* object) { return object ? object->minSize : 0; }

long PDF_Object__Set_MinSize(PDF_Object_S* object, uint64_t size) {
    if (!object) return PDF_ERR_ARGUMENT;
    object->minSize = size;
    return PDF_OK;
}

// Asking for the length reads a pending value, so this is not a passive query. A MinSize below the
// natural length has no effect: natural 40 with MinSize 30 stays 40, with MinSize 45 it becomes
// 45.
uint64_t PDF_Object__Length(PDF_Object_S* object, PDF_Context_S* context) {
    if (!object) return 0;
    uint64_t natural = PDF_Object__Numbers_Length(object) +
                       PDF_Data_Object__Length(PDF_Object__Get_Data(object), context, object) +
                       kFrame;
    return object->minSize > natural ? object->minSize : natural;
}

long PDF_Object__Write(PDF_Object_S* object, PDF_Context_S* context, PDF_Write_Data_S* sink,
                       uint64_t offset, uint64_t* length) {
    if (!object || !context || !length) return PDF_ERR_ARGUMENT;
    *length = 0;
    // Reading comes before the first byte goes out, so an unreadable value leaves the sink
    // untouched and *length at 0.
    long status = PdfObjectReadPending(object);
    if (status != PDF_OK) return status;
    status = PDF_Object__Write_Numbers(object, sink, offset, length);
    if (status == PDF_OK) status = PDF_Write_Data_All(sink, " obj\n", offset + *length, 5, length);
    uint64_t written = 0;
    if (status == PDF_OK && object->value)
        status = PDF_Data_Object__Write(object->value, context, object, sink, offset + *length,
                                        &written);
    *length += written;
    if (status == PDF_OK)
        status = PDF_Write_Data_All(sink, "\nendobj\n", offset + *length, 8, length);
    // Padding: blanks and one line feed, so that the object takes exactly MinSize bytes.
    while (status == PDF_OK && *length + 1 < object->minSize)
        status = PDF_Write_Data_All(sink, " ", offset + *length, 1, length);
    // With 40 bytes written and MinSize 45, the loop stops at 44 and this line feed is byte 45;
    // with MinSize 41 the loop adds no blank.
    if (status == PDF_OK && object->minSize > *length)
        status = PDF_Write_Data_All(sink, "\n", offset + *length, 1, length);
    if (status != PDF_OK) return PDF_ERR_SHORT_WRITE;
    // A value whose writer and length routine disagree is reported here.
    return *length == PDF_Object__Length(object, context) ? PDF_OK : PDF_ERR_SHORT_WRITE;
}
