// Records of the content stream model: the list, its instructions, their
// operand nodes and operators.
#include <cstring>

#include "content/pdf_content_stream.h"
#include "file/pdf_file.h"
#include "objects/pdf_data_object.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"

namespace {

// Records the message on the file and hands back the status, so a caller can fail in a single
// return. `file` is dereferenced unchecked, so callers test it for null first.
long OutOfMemory(PDF_File_S* file, const char* what) {
    // The text goes in as an argument to "%s", so a percent sign in it would not be read as a
    // format.
    PDF_Message_Set(file->message, PDF_ERR_OUT_OF_MEMORY, PDF_SEVERITY_ERROR, "%s", what);
    return PDF_ERR_OUT_OF_MEMORY;
}

// Frees `node` and everything after it, but nothing before it, and does not touch the neighbours'
// links. To free a single operand, its `next` must be cleared first, as Operand_Delete does. A
// null chain is accepted.
void FreeOperands(PDF_Content_Stream_Operand_S* node, PDF_File_S* file) {
    while (node) {
        // Read before the record is freed, since the link lives in that record.
        PDF_Content_Stream_Operand_S* next = node->next;
        if (node->value) PDF_Data_Object__Delete(&node->value, file, PDF_DELETE_RELEASE);
        PDF_Memory_Delete_Record(file->memory, &node);
        node = next;
    }
}

// Frees an unlinked instruction with everything it owns.
void FreeInstruction(PDF_Content_Stream_Instruction_S* instruction, PDF_File_S* file) {
    FreeOperands(instruction->operands, file);
    // An instruction may have no operator yet; Operator_Delete accepts a null one.
    PDF_Content_Stream__Operator_Delete(&instruction->op, file);
    // Only the local copy of the pointer is passed on, so callers clear their own.
    PDF_Memory_Delete_Record(file->memory, &instruction);
}

}  // namespace

long PDF_Content_Stream__Instructions_New(PDF_Content_Stream_Instructions_S** list,
                                          PDF_File_S* file) {
    if (!list || !file) return PDF_ERR_ARGUMENT;
    *list = PDF_Memory_New_Record<PDF_Content_Stream_Instructions_S>(file->memory);
    return *list ? PDF_OK
                 : OutOfMemory(file, "Unable to allocate memory for content stream instructions!");
}

// Frees the instructions with their operands and operators, then the list record itself. The links
// are not repaired along the way because the whole chain goes; pointers to its instructions held
// elsewhere are dead afterwards.
long PDF_Content_Stream__Instructions_Delete(PDF_Content_Stream_Instructions_S** list,
                                             PDF_File_S* file) {
    if (!list || !*list || !file) return PDF_ERR_ARGUMENT;
    PDF_Content_Stream_Instruction_S* instruction = (*list)->first;
    while (instruction) {
        PDF_Content_Stream_Instruction_S* next = instruction->next;
        FreeInstruction(instruction, file);
        instruction = next;
    }
    return PDF_Memory_Delete_Record(file->memory, list);
}

long PDF_Content_Stream__Instruction_New(PDF_Content_Stream_Instruction_S** instruction,
                                         PDF_File_S* file) {
    if (!instruction || !file) return PDF_ERR_ARGUMENT;
    *instruction = PDF_Memory_New_Record<PDF_Content_Stream_Instruction_S>(file->memory);
    return *instruction
               ? PDF_OK
               : OutOfMemory(file, "Unable to allocate memory for content stream instruction!");
}

// Creates an instruction and links it at the tail. The list is changed only after the allocation
// has succeeded, so a failure leaves it as it was.
long PDF_Content_Stream__Instruction_Add(PDF_Content_Stream_Instructions_S* list,
                                         PDF_Content_Stream_Instruction_S** instruction,
                                         PDF_File_S* file) {
    if (!list || !instruction || !file) return PDF_ERR_ARGUMENT;
    long status = PDF_Content_Stream__Instruction_New(instruction, file);
    if (status != PDF_OK) return status;
    (*instruction)->previous = list->last;
    (list->last ? list->last->next : list->first) = *instruction;
    // Must come after the links above, which still need the old tail. In an empty list the old
    // tail is null, and the new instruction becomes `first` as well as `last`.
    list->last = *instruction;
    return PDF_OK;
}

uint64_t PDF_Content_Stream__Instruction_Count(const PDF_Content_Stream_Instructions_S* list) {
    uint64_t count = 0;
    // A null list counts as empty. The count is walked each time, not stored.
    for (auto* i = list ? list->first : nullptr; i; i = i->next) ++count;
    return count;
}

// Unlinks one instruction, then frees it. It must belong to `list`: at either end of the chain,
// the list's own `first` or `last` is overwritten instead of a neighbour's link.
long PDF_Content_Stream__Instruction_Delete(PDF_Content_Stream_Instructions_S* list,
                                            PDF_Content_Stream_Instruction_S** instruction,
                                            PDF_File_S* file) {
    if (!list || !instruction || !*instruction || !file) return PDF_ERR_ARGUMENT;
    PDF_Content_Stream_Instruction_S* gone = *instruction;
    (gone->previous ? gone->previous->next : list->first) = gone->next;
    (gone->next ? gone->next->previous : list->last) = gone->previous;
    FreeInstruction(gone, file);
    *instruction = nullptr;
    return PDF_OK;
}

// Removes the run from `*first` to `*last`, both included; the two may be the same instruction.
// With A B C D and the run B to C, `before` is A and `after` is D, so A and D end up linked to
// each other.
long PDF_Content_Stream__Instruction_Delete_Range(PDF_Content_Stream_Instructions_S* list,
                                                  PDF_Content_Stream_Instruction_S** first,
                                                  PDF_Content_Stream_Instruction_S** last,
                                                  PDF_File_S* file) {
    if (!list || !first || !*first || !last || !*last || !file) return PDF_ERR_ARGUMENT;
    PDF_Content_Stream_Instruction_S* end = *last;
    // Proves that `*last` can be reached from `*first` before any link is changed.
    auto* i = *first;
    while (i && i != end) i = i->next;
    if (!i) return PDF_ERR_ARGUMENT;  // a reversed or foreign run would unlink the wrong span
    PDF_Content_Stream_Instruction_S* before = (*first)->previous;
    PDF_Content_Stream_Instruction_S* after = end->next;
    (before ? before->next : list->first) = after;
    (after ? after->previous : list->last) = before;
    // Cuts the run off from the rest, so the loop below stops after `end` instead of freeing the
    // instructions that stay.
    end->next = nullptr;
    for (i = *first; i;) {
        PDF_Content_Stream_Instruction_S* next = i->next;
        FreeInstruction(i, file);
        i = next;
    }
    *first = *last = nullptr;
    return PDF_OK;
}

long PDF_Content_Stream__Operand_New(PDF_Content_Stream_Operand_S** operand, PDF_File_S* file) {
    if (!operand || !file) return PDF_ERR_ARGUMENT;
    *operand = PDF_Memory_New_Record<PDF_Content_Stream_Operand_S>(file->memory);
    return *operand ? PDF_OK
                    : OutOfMemory(file, "Unable to allocate memory for content stream operand!");
}

// `node` may be any operand of the chain, as the walk finds the tail from there. It cannot be
// null, so an instruction's first operand is made with Operand_New and attached by the caller.
long PDF_Content_Stream__Operand_Add(PDF_Content_Stream_Operand_S* node,
                                     PDF_Content_Stream_Operand_S** operand, PDF_File_S* file) {
    if (!node || !operand || !file) return PDF_ERR_ARGUMENT;
    while (node->next) node = node->next;
    long status = PDF_Content_Stream__Operand_New(operand, file);
    if (status != PDF_OK) return status;
    (*operand)->previous = node;
    node->next = *operand;
    return PDF_OK;
}

uint64_t PDF_Content_Stream__Operands_Count(const PDF_Content_Stream_Operand_S* first) {
    uint64_t count = 0;
    for (; first; first = first->next) ++count;
    return count;
}

// A null `*operand` is no error here, unlike in Instruction_Delete.
long PDF_Content_Stream__Operand_Delete(PDF_Content_Stream_Instruction_S* owner,
                                        PDF_Content_Stream_Operand_S** operand, PDF_File_S* file) {
    if (!operand || !file) return PDF_ERR_ARGUMENT;
    PDF_Content_Stream_Operand_S* gone = *operand;
    if (!gone) return PDF_OK;
    if (gone->previous) gone->previous->next = gone->next;
    if (gone->next) gone->next->previous = gone->previous;
    // When the head goes, the instruction must point to the next operand. `owner` may be null, but
    // then nothing updates the head, so pass it whenever the operand could be the first.
    if (owner && owner->operands == gone) owner->operands = gone->next;
    // FreeOperands follows `next`, so without this the operands after this one would be freed too.
    gone->previous = gone->next = nullptr;
    FreeOperands(gone, file);
    *operand = nullptr;
    return PDF_OK;
}

long PDF_Content_Stream__Operands_Delete(PDF_Content_Stream_Instruction_S* instruction,
                                         PDF_File_S* file) {
    if (!instruction || !file) return PDF_ERR_ARGUMENT;
    FreeOperands(instruction->operands, file);
    // Keeps a later deletion of the instruction from freeing the same operands again.
    instruction->operands = nullptr;
    return PDF_OK;
}

// Copies the bytes, so the caller keeps its buffer. Null bytes are accepted with length 0, which
// gives an empty text.
long PDF_Content_Stream__Operator_New(PDF_Content_Stream_Operator_S** op, PDF_File_S* file,
                                      const unsigned char* bytes, uint64_t length) {
    if (!op || !file || (!bytes && length)) return PDF_ERR_ARGUMENT;
    *op = nullptr;
    // Keeps `length + 1` below from wrapping to 0 and from exceeding what size_t can hold.
    if (length >= SIZE_MAX) return OutOfMemory(file, "Content stream operator is too long!");
    auto* made = PDF_Memory_New_Record<PDF_Content_Stream_Operator_S>(file->memory);
    if (!made) return OutOfMemory(file, "Unable to allocate memory for content stream operator!");
    // One byte more than the length for the terminator: "Tj" has length 2 and takes 3 bytes.
    made->text = static_cast<char*>(PDF_Memory_Alloc(file->memory, length + 1));
    if (!made->text) {
        // The half-built record is released here; `*op` stays null until the operator is complete.
        PDF_Memory_Delete_Record(file->memory, &made);
        return OutOfMemory(file, "Unable to allocate memory for content stream operator text!");
    }
    if (length) std::memcpy(made->text, bytes, length);
    made->text[length] = '\0';
    made->length = length;
    *op = made;
    return PDF_OK;
}

long PDF_Content_Stream__Operator_Delete(PDF_Content_Stream_Operator_S** op, PDF_File_S* file) {
    if (!op || !file) return PDF_ERR_ARGUMENT;
    if (!*op) return PDF_OK;
    // The text is a separate allocation and goes first, while the record that points to it still
    // exists.
    if ((*op)->text) PDF_Memory_Free(file->memory, &(*op)->text);
    return PDF_Memory_Delete_Record(file->memory, op);
}
