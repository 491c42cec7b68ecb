// Indirect references: a counted target, or a pending number resolved on first use.
#include <cstdio>

#include "objects/pdf_copy_scope.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "support/pdf_context.h"
#include "support/pdf_depth_guard.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"
#include "support/pdf_read_data.h"
#include "support/pdf_write_data.h"

namespace {

// These bounds are tested only when a pending reference is written. PDF_Reference__New_Read
// accepts larger numbers, which then fail in PDF_Reference__Write.
constexpr uint64_t kMaxPendingNumber = 8388607;
constexpr uint64_t kMaxPendingGeneration = 99999;

// Resolves a pending number through the file's object table; -91 when absent.
long Resolve(PDF_Reference_S* reference) {
    // A reference that has its target returns at once, so the table is searched until the first
    // success and not after it. Pending number 0 is the null reference "0 0 R" and is not looked
    // up.
    if (reference->target) return PDF_OK;
    if (!reference->file || reference->pendingNumber == 0) return PDF_ERR_NO_OBJECT;
    PDF_Context_S* context = reference->file;
    // The lookup uses the file stored in the reference, since a pending number has a meaning only
    // in that file's table.
    PDF_Object_S* found = context->objectTable->find(context, reference->pendingNumber);
    if (!found) return PDF_ERR_NO_OBJECT;
    return PDF_Reference__Set_Object(reference, found);
}

// The kinds that a copy does not bring along and that PDF_Reference__Pull_Data does not inline.
bool IsStructural(int32_t kind) {
    return kind == PDF_OBJECT_CATALOG || kind == PDF_OBJECT_INFO || kind == PDF_OBJECT_PAGES ||
           kind == PDF_OBJECT_PAGE;
}

}  // namespace

// With a target the pending numbers are ignored and the target gains a count; without one the
// numbers wait for Resolve. Both numbers 0 and no target make a null reference.
long PDF_Reference__New(PDF_Reference_S** out, PDF_Context_S* context, PDF_Object_S* target,
                        uint64_t pendingNumber, uint64_t pendingGeneration) {
    if (!out || !context) return PDF_ERR_ARGUMENT;
    *out = PDF_Memory_New_Record<PDF_Reference_S>(context->memory);
    if (!*out) {
        PDF_Message_Set(context->message, PDF_ERR_OUT_OF_MEMORY, PDF_SEVERITY_ERROR,
                        "Unable to allocate memory for object reference!");
        return PDF_ERR_OUT_OF_MEMORY;
    }
    (*out)->file = context;
    if (target) {
        (*out)->target = target;
        PDF_Object__Add_Referencing(target);
    } else {
        (*out)->pendingNumber = pendingNumber;
        (*out)->pendingGeneration = pendingGeneration;
    }
    return PDF_OK;
}

long PdfReferenceNewValue(PDF_Data_Object_S** out, PDF_Context_S* context, PDF_Object_S* target) {
    *out = nullptr;
    PDF_Reference_S* reference = nullptr;
    long status = PDF_Reference__New(&reference, context, target, 0, 0);
    if (status != PDF_OK) return status;
    status = PDF_Data_Object__New(out, context, PDF_DATA_REFERENCE, reference);
    // The value never took the reference over, so it is deleted here, and RELEASE gives back the
    // count on the target without removing the object.
    if (status != PDF_OK) PDF_Reference__Delete(&reference, context, PDF_DELETE_RELEASE);
    return status;
}

// Returns the bytes consumed, or 0 when no reference stands at `offset`. For "12 0 R" the three
// token counts add up to 6. The object is not looked up here, so a reference may name an object
// that does not exist.
long PDF_Reference__New_Read(PDF_Reference_S** out, PDF_Context_S* context, PDF_Read_Data_S* source,
                             uint64_t offset) {
    if (!out || !context || !source) return 0;
    *out = nullptr;
    uint64_t number = 0, generation = 0;
    int sign = 1, generationSign = 1;
    long first = PDF_Read_Data_Integer(source, &number, offset, &sign);
    if (first <= 0) return 0;
    uint64_t at = offset + static_cast<uint64_t>(first);
    long second = PDF_Read_Data_Integer(source, &generation, at, &generationSign);
    if (second <= 0) return 0;
    at += static_cast<uint64_t>(second);
    unsigned char keyword = 0;
    size_t length = 1;
    long third = PDF_Read_Data_Element(source, &keyword, &length, at);
    if (third <= 0 || length != 1 || keyword != 'R') return 0;
    // Object numbers and generations are never negative: "-5 0 R" names no object.
    if (sign < 0 || generationSign < 0) return 0;
    long count = first + second + third;
    // A positive count with *out still null: callers must test the pointer as well as the result.
    if (number == 0) return count;  // read as null by the value reader
    return PDF_Reference__New(out, context, nullptr, number, generation) == PDF_OK ? count : 0;
}

// The new target is counted before the old one is released, so setting the same object again never
// takes its count through zero. Clearing the pending numbers leaves the target as the only source
// of the object's identity.
long PDF_Reference__Set_Object(PDF_Reference_S* reference, PDF_Object_S* object) {
    if (!reference || !object) return PDF_ERR_ARGUMENT;
    PDF_Object__Add_Referencing(object);
    if (reference->target) PDF_Object__Remove_Referencing(reference->target);
    reference->target = object;
    reference->pendingNumber = reference->pendingGeneration = 0;
    return PDF_OK;
}

// The first call can change the reference: it binds the target and adds a count to it. Null covers
// both a null reference and an object that is absent.
PDF_Object_S* PDF_Reference__Get_Object(PDF_Reference_S* reference) {
    if (!reference || Resolve(reference) != PDF_OK) return nullptr;
    return reference->target;
}

uint64_t PDF_Reference__Get_Object_ID(PDF_Reference_S* reference) {
    PDF_Object_S* target = PDF_Reference__Get_Object(reference);
    return target ? PDF_Object__ID(target) : 0;
}

// Does not resolve, so a pending reference answers with the number it was read with, whether or
// not such an object exists.
uint64_t PDF_Reference__Get_ObjectNumber(const PDF_Reference_S* reference) {
    if (!reference) return 0;
    return reference->target ? PDF_Object__Number(reference->target) : reference->pendingNumber;
}

// Drops the pointer without giving back the count, unlike PDF_Reference__Delete. The pending
// numbers were cleared when the target was resolved, so such a reference does not find its object
// again.
long PDF_Reference__Release_Object(PDF_Reference_S* reference) {
    if (!reference) return PDF_ERR_ARGUMENT;
    reference->target = nullptr;
    return PDF_OK;
}

long PDF_Reference__Link_Object(PDF_Reference_S* reference) {
    if (!reference) return PDF_ERR_ARGUMENT;
    PDF_Memory_S* memory = reference->file ? reference->file->memory : nullptr;
    uint64_t refusals = memory ? memory->refusals : 0;
    long status = Resolve(reference);
    // A target missing for want of memory is no missing object.
    if (status != PDF_OK && memory && memory->refusals != refusals) return PDF_ERR_OUT_OF_MEMORY;
    if (status != PDF_OK) return status;
    // While a link walk runs on this thread, the target is usually queued rather than entered
    // here, which keeps long chains of objects off the stack.
    return PDF_Object__Link_References(reference->target, reference->file);
}

// The 2 is for " R": pending 12 and 0 give "12 0", so 4 + 2 = 6. The buffer has room for two
// 20-digit numbers, the blank and the terminator, 42 bytes in all.
uint64_t PDF_Reference__Length(const PDF_Reference_S* reference) {
    if (!reference) return 0;
    if (reference->target) return PDF_Object__Numbers_Length(reference->target) + 2;
    char text[48];
    int n = std::snprintf(text, sizeof text, "%llu %llu",
                          static_cast<unsigned long long>(reference->pendingNumber),
                          static_cast<unsigned long long>(reference->pendingGeneration));
    return n > 0 ? static_cast<uint64_t>(n) + 2 : 0;
}

long PDF_Reference__Write(const PDF_Reference_S* reference, PDF_Write_Data_S* sink, uint64_t offset,
                          uint64_t* length) {
    if (!reference || !length) return PDF_ERR_ARGUMENT;
    *length = 0;
    long status = PDF_OK;
    if (reference->target) {
        status = PDF_Object__Write_Numbers(reference->target, sink, offset, length);
    } else {
        // Checked before the first byte is written, so a number out of range leaves the sink as it
        // was.
        if (reference->pendingNumber > kMaxPendingNumber ||
            reference->pendingGeneration > kMaxPendingGeneration)
            return PDF_ERR_REFERENCE_RANGE;
        char text[48];
        int n = std::snprintf(text, sizeof text, "%llu %llu",
                              static_cast<unsigned long long>(reference->pendingNumber),
                              static_cast<unsigned long long>(reference->pendingGeneration));
        status = PDF_Write_Data_All(sink, text, offset, static_cast<size_t>(n), length);
    }
    if (status == PDF_OK) status = PDF_Write_Data_All(sink, " R", offset + *length, 2, length);
    if (status != PDF_OK) return status;
    return *length == PDF_Reference__Length(reference) ? PDF_OK : PDF_ERR_ARGUMENT;
}

int PDF_Reference__Compare(PDF_Reference_S* a, PDF_Reference_S* b) {
    return PDF_Object__Compare(PDF_Reference__Get_Object(a), PDF_Reference__Get_Object(b));
}

// KEEP leaves the target's count alone, RELEASE gives it back, and COLLECT also removes the target
// from the object table once nobody refers to it.
long PDF_Reference__Delete(PDF_Reference_S** reference, PDF_Context_S* context, int32_t mode) {
    if (!reference || !*reference || !context) return PDF_ERR_ARGUMENT;
    PDF_Reference_S* record = *reference;
    PDF_Object_S* target = record->target;
    long status = PDF_OK;
    if (target && mode != PDF_DELETE_KEEP) {
        PDF_Object__Remove_Referencing(target);
        // References resolve lazily, so until the file is linked a count of 0 on an object read
        // from it may only mean that other references are still pending.
        bool collect = mode == PDF_DELETE_COLLECT && PDF_Object__Num_Referencings(target) == 0 &&
                       (!PDF_Object__Was_Read_From_File(target) || context->referencesLinked);
        if (collect) {
            // Cleared before the removal: if that fails, the record stays allocated without a
            // target, and a second call deletes it without dropping the count twice.
            record->target = nullptr;
            status = context->objectTable->remove(context, target);
        }
    }
    if (status != PDF_OK) return status;
    return PDF_Memory_Delete_Record(context->memory, reference);
}

long PDF_Reference__New_Copy(PDF_Reference_S** out, PDF_Context_S* context, PDF_Reference_S* source,
                             bool follow, int32_t mode) {
    if (!out || !context || !source) return PDF_ERR_ARGUMENT;
    *out = nullptr;
    if (mode == PDF_COPY_SHALLOW) {
        long status = PDF_Reference__New(out, context, source->target, source->pendingNumber,
                                         source->pendingGeneration);
        // The pending number belongs to the source's file, so the new reference must go on
        // resolving there and not in `context`.
        if (status == PDF_OK && !source->target) (*out)->file = source->file;
        return status;
    }
    PDF_Object_S* target = PDF_Reference__Get_Object(source);
    if (!target) {
        // Below this repair level a missing target fails the copy; from it on, the copy gets a
        // null reference and a warning.
        if (context->repairLevel < PDF_REPAIR_SKIP_DAMAGE) return PDF_ERR_NO_OBJECT;
        PDF_Message_Set(context->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                        "referenced object does not exist, replace by null.\n");
        follow = false;
    }
    int32_t kind = PDF_Object__Type(target);
    // In this mode the new reference names the very same page object, not a copy of it.
    if (target && mode == PDF_COPY_KEEP_PAGES && kind == PDF_OBJECT_PAGE)
        return PDF_Reference__New(out, context, target, 0, 0);
    // Structural objects of another document are never dragged along: "0 0 R".
    if (!target || IsStructural(kind) || !follow)
        return PDF_Reference__New(out, context, nullptr, 0, 0);
    // Within the scope, a copy whose reference cannot be made is freed with
    // the rest of the walk instead of being left to nobody.
    PdfCopyScope scope(context);
    PDF_Object_S* copy = nullptr;
    // A target met again in the same copy operation yields the copy already made, so shared
    // objects stay shared and cycles end.
    long status = PDF_Object__New_Copy(&copy, context, follow, target, mode);
    // The reference takes its count on the copy before the scope gives up its own, so the copy is
    // held throughout.
    if (status == PDF_OK) status = PDF_Reference__New(out, context, copy, 0, 0);
    return scope.finish(status);
}

long PDF_Reference__Finish_Copy(PDF_Reference_S* reference) {
    if (!reference) return PDF_ERR_ARGUMENT;
    // Looks at the target without resolving: PDF_Reference__New_Copy binds the source before
    // copying, so a reference still pending led to no copy.
    return reference->target ? PDF_Object__Finish_Copy(reference->target) : PDF_OK;
}

// With `walkMark` each object is entered once per walk. Without it an object is only barred from
// being entered while its own search is still running, so one reached by two paths is searched
// twice, but no marks remain. Nesting beyond the depth bound counts as not found.
int PDF_Reference__References_Object(PDF_Reference_S* reference, uint64_t objectId, bool deep,
                                     bool walkMark) {
    PDF_Object_S* target = PDF_Reference__Get_Object(reference);
    if (!target) return 0;
    if (PDF_Object__ID(target) == objectId) return 1;
    if (!deep) return 0;
    PdfDepthGuard guard;
    if (!guard.ok()) return 0;
    if (walkMark) {
        if (target->walkMark) return 0;
        target->walkMark = true;  // left set: the caller clears the marks of the walk
        return PDF_Data_Object__References_Object(PDF_Object__Get_Data(target), objectId, deep,
                                                  walkMark);
    }
    // Breaks cycles: with A referring to B and B back to A, the second arrival at A answers 0 and
    // the search goes on with B's other values.
    if (target->followedReference) return 0;
    target->followedReference = true;
    int found =
        PDF_Data_Object__References_Object(PDF_Object__Get_Data(target), objectId, deep, walkMark);
    target->followedReference = false;
    return found;
}

long PDF_Reference__Add_Referenced_To_Xref(PDF_Reference_S* reference, PDF_Context_S* context,
                                           int32_t mode) {
    if (!reference || !context) return PDF_ERR_ARGUMENT;
    PDF_Object_S* target = PDF_Reference__Get_Object(reference);
    if (!target || target->walkMark) return PDF_OK;
    // Mode 2 leaves pages out of the walk and, below, skips the search for an equal object.
    if (mode == 2 && PDF_Object__Type(target) == PDF_OBJECT_PAGE) return PDF_OK;
    if (mode != 2) {
        PDF_Object_S* equal = context->objectTable->findEqual(context, target);
        if (equal) {
            long status = PDF_Reference__Set_Object(reference, equal);
            // Computed after the switch to `equal`, which has just given back this reference's
            // count. Only a target with no other reference, no number and no place in the table is
            // deleted; if `equal` is the target itself, the count is still held and it stays.
            bool orphan = PDF_Object__Num_Referencings(target) == 0 &&
                          PDF_Object__Number(target) == 0 &&
                          !context->objectTable->holds(context, target);
            if (status == PDF_OK && orphan)
                status = PDF_Object__Delete(&target, context, PDF_DELETE_COLLECT);
            return status;
        }
    }
    long status = context->objectTable->add(context, target);
    if (status != PDF_OK) return status;
    return PDF_Object__Add_Referenced_To_Xref(target, context, mode);
}

// Moves the target's value out so that it can stand directly where the reference stood. On PDF_OK
// the reference is deleted and the caller holds the value; a refusal by the `keep` test leaves the
// reference intact.
long PDF_Reference__Pull_Data(PDF_Reference_S** reference, PDF_Context_S* context,
                              PDF_Data_Object_S** value) {
    if (!reference || !*reference || !context || !value) return PDF_ERR_ARGUMENT;
    *value = nullptr;
    PDF_Object_S* target = PDF_Reference__Get_Object(*reference);
    if (!target) return PDF_ERR_NOT_INLINABLE;
    int32_t kind = PDF_Object__Type(target);
    // Another reference would lose its value, and before linking a count of 1 may be incomplete
    // for an object read from the file. Streams must stay indirect objects in a PDF.
    bool keep = !PDF_Object__Get_Data(target) || PDF_Object__Num_Referencings(target) != 1 ||
                (PDF_Object__Was_Read_From_File(target) && !context->referencesLinked) ||
                PDF_Object__Data_Type(target) == PDF_DATA_STREAM || IsStructural(kind) ||
                kind == PDF_OBJECT_METADATA || kind == PDF_OBJECT_FONT ||
                kind == PDF_OBJECT_FONT_DESCRIPTOR;
    if (keep) return PDF_ERR_NOT_INLINABLE;
    // RELEASE and not COLLECT: the target has to outlive its last reference until its value is
    // taken out below.
    long status = PDF_Reference__Delete(reference, context, PDF_DELETE_RELEASE);
    if (status != PDF_OK) return status;
    *value = PDF_Object__Pull_Data(target);
    return *value ? PDF_OK : PDF_ERR_NOT_INLINABLE;
}

// Stores a plain back pointer to the value that holds this reference; PDF_Reference__Delete does
// not touch the owner.
long PDF_Reference__Set_Data_Object(PDF_Reference_S* reference, PDF_Data_Object_S* owner) {
    if (!reference || !owner) return PDF_ERR_ARGUMENT;
    reference->owner = owner;
    return PDF_OK;
}

PDF_Data_Object_S* PDF_Reference__Get_Data_Object(const PDF_Reference_S* reference) {
    return reference ? reference->owner : nullptr;
}
