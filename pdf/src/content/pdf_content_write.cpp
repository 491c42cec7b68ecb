// Writing the instruction list back as one line of content: every operand and
// every operator followed by one space, measured exactly before it is written.
#include <cmath>
#include <cstring>

#include "content/pdf_content_stream.h"
#include "file/pdf_file.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_values.h"
#include "pdf/pdf.h"
#include "streams/pdf_stream.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"
#include "support/pdf_write_data.h"

namespace {

// Borrowed view of the caller's buffer, not owned. The sink's callback and WriteInstruction share
// one instance: operand bytes arrive through the callback, while spaces and operators are stored
// directly, so both must use the same offsets.
struct WriteBuffer {
    unsigned char* bytes;
    uint64_t size;
};

// The positional write callback of the writer's sink: never past the buffer.
size_t WriteCallback(const void* data, uint64_t offset, size_t count, void* user) {
    auto* target = static_cast<WriteBuffer*>(user);
    if (!target || !data || offset >= target->size) return 0;
    // Cannot wrap, because the check above has already turned away offsets at or past the size.
    // With size 10, offset 8 and count 5, the room is 2 and only 2 bytes are copied.
    uint64_t room = target->size - offset;
    size_t copied = room < count ? static_cast<size_t>(room) : count;
    std::memcpy(target->bytes + offset, data, copied);
    return copied;
}

// Sums that cannot wrap: a saturated total fails the allocation that follows.
uint64_t AddCapped(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Content keeps to the 32-bit numbers its readers take, and to the +-32767
// reals of readers up to 1.4; only object values carry wider ones through.
bool FitsContent(const PDF_Number_S* number, const PDF_File_S* file) {
    double value = PDF_Number__Get_Floating(number);
    bool oldReaders = file->versionLimit >= 1 && file->versionLimit <= 4;
    // With a versionLimit of 4, 40000.5 is refused but the integer 40000 goes on to the 32-bit
    // range below. With 5, or a limit outside 1 to 4 such as 0, both pass.
    if (PDF_Number__Get_Decimal(number) > 0 && oldReaders)
        return value >= -32767.0 && value <= 32767.0;
    return value >= -2147483648.0 && value <= 2147483647.0;
}

// Requires an instruction with an operator, since op is dereferenced unchecked. *offset moves only
// once an item and its space are both in place, so it never exceeds target->size and the
// subtractions below cannot wrap. On failure, bytes already stored stay in the buffer.
long WriteInstruction(const PDF_Content_Stream_Instruction_S* instruction, PDF_File_S* file,
                      PDF_Write_Data_S* sink, WriteBuffer* target, uint64_t* offset) {
    for (auto* operand = instruction->operands; operand; operand = operand->next) {
        auto* number = static_cast<PDF_Number_S*>(
            PDF_Data_Object__Get_Data_Of_Type(operand->value, PDF_DATA_NUMBER));
        if (number && !FitsContent(number, file)) return PDF_ERR_NUMBER_RANGE;
        uint64_t length = 0;
        long status = PDF_Data_Object__Write(operand->value, file, nullptr, sink, *offset, &length);
        if (status != PDF_OK) return status;
        // Equality fails too: with 4 bytes of room, an operand of 3 fits with its space, but one
        // of 4 does not.
        if (length >= target->size - *offset) return PDF_ERR_SHORT_WRITE;  // no room for its space
        target->bytes[*offset + length] = ' ';
        *offset += length + 1;
    }
    const PDF_Content_Stream_Operator_S* op = instruction->op;
    if (op->length >= target->size - *offset) {
        PDF_Message_Set(file->message, PDF_ERR_OPERATOR_NO_ROOM, PDF_SEVERITY_ERROR,
                        "Content stream operator '%s' does not fit the buffer.", op->text);
        return PDF_ERR_OPERATOR_NO_ROOM;
    }
    // Copies by length, so the text's terminating NUL stays out of the content.
    if (op->length) std::memcpy(target->bytes + *offset, op->text, op->length);
    target->bytes[*offset + op->length] = ' ';
    *offset += op->length + 1;
    return PDF_OK;
}

}  // namespace

// Must count exactly what WriteInstruction stores, because the result sizes the buffer. Three
// one-byte operands and a two-byte operator give 3 * (1 + 1) + (2 + 1) = 9. A null list measures
// 0.
uint64_t PDF_Content_Stream__Calculate_Instructions_Length(
    const PDF_Content_Stream_Instructions_S* list, PDF_File_S* file) {
    uint64_t total = 0;
    for (auto* instruction = list ? list->first : nullptr; instruction;
         instruction = instruction->next) {
        // The same skip as in the writing loop; if the two differed, the measured and written
        // lengths would disagree.
        if (!instruction->op) continue;
        for (auto* operand = instruction->operands; operand; operand = operand->next)
            total = AddCapped(total,
                              AddCapped(PDF_Data_Object__Length(operand->value, file, nullptr), 1));
        total = AddCapped(total, AddCapped(instruction->op->length, 1));
    }
    return total;
}

// *written stays 0 on any failure past the argument check, even when part of the buffer has been
// filled. A null buffer is accepted only with size 0, which suffices when no instruction has an
// operator.
long PDF_Content_Stream__Write_Instructions_To_Buffer(const PDF_Content_Stream_Instructions_S* list,
                                                      unsigned char* buffer, uint64_t size,
                                                      PDF_File_S* file, uint64_t* written) {
    if (!list || !file || !written || (!buffer && size)) return PDF_ERR_ARGUMENT;
    *written = 0;
    WriteBuffer target{buffer, size};
    PDF_Write_Data_S* sink = nullptr;
    long status = PDF_Write_Data_New(&sink, file->memory, WriteCallback, &target, file->message);
    if (status != PDF_OK) return status;
    uint64_t offset = 0;
    for (auto* instruction = list->first; instruction && status == PDF_OK;
         instruction = instruction->next) {
        if (instruction->op) status = WriteInstruction(instruction, file, sink, &target, &offset);
    }
    // Reached after success and failure alike. The sink was given a pointer to the local target,
    // so it must not outlive this call.
    PDF_Write_Data_Delete(&sink, file->memory);
    if (status == PDF_OK) *written = offset;
    return status;
}

long PDF_Content_Stream__Write_Instructions(PDF_Stream_S* stream,
                                            const PDF_Content_Stream_Instructions_S* list,
                                            PDF_File_S* file) {
    if (!stream || !list || !file) return PDF_ERR_ARGUMENT;
    uint64_t length = PDF_Content_Stream__Calculate_Instructions_Length(list, file);
    if (length == 0) return PdfStreamReplaceData(stream, nullptr, 0);
    // Also catches a total that AddCapped saturated at UINT64_MAX, before it is used as an
    // allocation size.
    if (length >= SIZE_MAX) return PDF_ERR_OUT_OF_MEMORY;
    auto* buffer = static_cast<unsigned char*>(PDF_Memory_Alloc(file->memory, length));
    if (!buffer) {
        PDF_Message_Set(file->message, PDF_ERR_OUT_OF_MEMORY, PDF_SEVERITY_ERROR,
                        "Unable to allocate memory for content stream data!");
        return PDF_ERR_OUT_OF_MEMORY;
    }
    uint64_t written = 0;
    long status =
        PDF_Content_Stream__Write_Instructions_To_Buffer(list, buffer, length, file, &written);
    // A measure that disagrees with the writers would leave unwritten bytes.
    if (status == PDF_OK && written != length) status = PDF_ERR_SHORT_WRITE;
    // The first change to the stream on this path, made only after the whole form is written, so
    // earlier failures leave its data alone. On success the buffer is not freed here, as the
    // stream now holds it.
    if (status == PDF_OK) status = PdfStreamReplaceData(stream, buffer, length);
    if (status != PDF_OK) PDF_Memory_Free(file->memory, &buffer);
    return status;
}
