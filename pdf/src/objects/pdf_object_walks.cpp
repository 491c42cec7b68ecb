// Walks of indirect objects: copy between files, linking and registering.
#include "objects/pdf_containers.h"
#include "objects/pdf_copy_scope.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_object_list.h"
#include "streams/pdf_stream.h"
#include "support/pdf_context.h"
#include "support/pdf_depth_guard.h"
#include "support/pdf_memory.h"

namespace {

// The list of the copy walk running on this thread.
PdfCopyScope::List*& CurrentList() {
    thread_local PdfCopyScope::List* list = nullptr;
    return list;
}

}  // namespace

PdfCopyScope::PdfCopyScope(PDF_Context_S* context) : outer_(CurrentList()) {
    if (outer_ && outer_->file == context) {
        list_ = outer_;
        return;
    }
    own_.file = context;
    list_ = &own_;
    CurrentList() = &own_;
}

PdfCopyScope::~PdfCopyScope() {
    if (!finished_) finish(PDF_ERR_ARGUMENT);
}

long PdfCopyScope::remember(PDF_Object_S* copy) {
    List& list = *list_;
    if (list.count == list.capacity) {
        // A fresh block: a failed reallocation would lose the list.
        size_t grown = list.capacity ? list.capacity * 2 : 32;
        auto* block = static_cast<PDF_Object_S**>(
            PDF_Memory_Alloc(list.file->memory, grown * sizeof(PDF_Object_S*)));
        if (!block) return PDF_ERR_OUT_OF_MEMORY;
        for (size_t i = 0; i < list.count; ++i) block[i] = list.copies[i];
        if (list.copies) PDF_Memory_Free(list.file->memory, &list.copies);
        list.copies = block;
        list.capacity = grown;
    }
    PDF_Object__Add_Referencing(copy);
    list.copies[list.count++] = copy;
    return PDF_OK;
}

long PdfCopyScope::finish(long status) {
    if (finished_) return status;
    finished_ = true;
    if (list_ != &own_) return status;
    CurrentList() = outer_;
    PDF_Context_S* context = own_.file;
    if (status == PDF_OK) {
        for (size_t i = 0; i < own_.count; ++i) PDF_Object__Remove_Referencing(own_.copies[i]);
    } else {
        // Values first: their references may name any copy of the list, so
        // none is freed before every value is gone.
        for (size_t i = 0; i < own_.count; ++i)
            if (own_.copies[i]->value)
                PDF_Data_Object__Delete(&own_.copies[i]->value, context, PDF_DELETE_RELEASE);
        for (size_t i = 0; i < own_.count; ++i)
            PDF_Object__Delete(&own_.copies[i], context, PDF_DELETE_KEEP);
    }
    if (own_.copies) PDF_Memory_Free(context->memory, &own_.copies);
    own_.count = own_.capacity = 0;
    return status;
}

long PDF_Object__New_Copy(PDF_Object_S** out, PDF_Context_S* context, bool follow,
                          PDF_Object_S* source, int32_t mode) {
    if (!out || !source || !context) return PDF_ERR_ARGUMENT;
    if (source->copy) {
        *out = source->copy;  // copied once per copy operation
        return PDF_OK;
    }
    PdfDepthGuard guard;
    if (!guard.ok()) return PdfDepthRefused(context, "copy", PDF_Object__Number(source));
    PdfCopyScope scope(context);
    PDF_Object_S* copy = nullptr;
    long status = PDF_Object__New(&copy, context, nullptr, 0, 0, source->kind);
    if (status != PDF_OK) return scope.finish(status);
    status = scope.remember(copy);
    if (status != PDF_OK) {
        PDF_Object__Delete(&copy, context, PDF_DELETE_KEEP);
        return scope.finish(status);
    }
    source->copy = copy;
    PDF_Data_Object_S* value = PDF_Object__Get_Data(source);
    if (value) status = PDF_Data_Object__New_Copy(&copy->value, context, value, follow, mode);
    // On failure the mark stays, so that the caller's walk ending the copy
    // goes on below this object and clears the marks there too; the scope
    // frees the copy with the others.
    if (status != PDF_OK) return scope.finish(status);
    copy->minSize = source->minSize;
    *out = copy;
    return scope.finish(PDF_OK);
}

long PDF_Object__Finish_Copy(PDF_Object_S* object) {
    if (!object) return PDF_ERR_ARGUMENT;
    if (!object->copy) return PDF_OK;  // never copied, or already finished in this walk
    object->copy = nullptr;
    PDF_Data_Object_S* value = PDF_Object__Get_Data(object);
    return value ? PDF_Data_Object__Finish_Copy(value) : PDF_OK;
}

namespace {

// One link walk. The objects it meets wait in `pending` instead of being
// entered from the reference that names them, so the walk's depth is the
// nesting inside one object: a chain of objects (article beads by N, outline
// items by Next) is as long as the file makes it. Every object it marks is
// in `marked`, and a walk that fails takes its marks back, so a later walk
// enters those objects again.
struct LinkWalk {
    explicit LinkWalk(PDF_Memory_S* memory) : pending(memory), marked(memory) {}
    PdfObjectList pending;
    PdfObjectList marked;
};

// The walk running on this thread.
LinkWalk*& CurrentLinkWalk() {
    thread_local LinkWalk* walk = nullptr;
    return walk;
}

// The object's value, read if pending. A value that cannot be parsed is
// passed over, but one that could not be read for want of memory leaves the
// counts incomplete: that is no success.
long ValueToLink(PDF_Object_S* object, PDF_Context_S* context, PDF_Data_Object_S** value) {
    uint64_t refusals = context && context->memory ? context->memory->refusals : 0;
    *value = PDF_Object__Get_Data(object);
    if (!*value && context && context->memory && context->memory->refusals != refusals)
        return PDF_ERR_OUT_OF_MEMORY;
    return PDF_OK;
}

long Mark(PDF_Object_S* object, LinkWalk* walk) {
    long status = walk ? walk->marked.Push(object) : PDF_OK;
    if (status == PDF_OK) object->walkMark = true;
    return status;
}

long RunLinkWalk(PDF_Object_S* object, PDF_Context_S* context) {
    LinkWalk walk(context->memory);
    long status = Mark(object, &walk);
    if (status != PDF_OK) return status;
    CurrentLinkWalk() = &walk;
    PDF_Data_Object_S* value = nullptr;
    status = ValueToLink(object, context, &value);
    if (status == PDF_OK && value) status = PDF_Data_Object__Link_References(value, context);
    while (status == PDF_OK)
        if (PDF_Object_S* next = walk.pending.Pop()) {
            status = PDF_Data_Object__Link_References(PDF_Object__Get_Data(next), context);
        } else {
            break;
        }
    CurrentLinkWalk() = nullptr;
    if (status != PDF_OK)
        while (PDF_Object_S* met = walk.marked.Pop()) met->walkMark = false;
    return status;
}

}  // namespace

long PDF_Object__Link_References(PDF_Object_S* object, PDF_Context_S* context) {
    if (!object) return PDF_ERR_ARGUMENT;
    if (object->walkMark) return PDF_OK;
    LinkWalk* walk = CurrentLinkWalk();
    if (!walk && context && context->memory) return RunLinkWalk(object, context);
    PDF_Data_Object_S* value = nullptr;
    long status = ValueToLink(object, context, &value);
    if (status == PDF_OK) status = Mark(object, walk);
    if (status != PDF_OK || !value) return status;
    // An object that is only a reference is followed at once, so a missing
    // target still reaches the entry that names this object.
    if (walk && value->kind != PDF_DATA_REFERENCE) return walk->pending.Push(object);
    return PDF_Data_Object__Link_References(value, context);
}

long PDF_Object__Include_References(PDF_Object_S* object, PDF_Context_S* context) {
    if (!object) return PDF_ERR_ARGUMENT;
    PDF_Data_Object_S* value = PDF_Object__Get_Data(object);
    return value ? PDF_Data_Object__Include_References(value, context, object->id) : PDF_OK;
}

namespace {

// Clears the marks of the marked objects `value` refers to and lists them, so
// that their own references are looked at in turn.
long TakeMarkedTargets(PDF_Data_Object_S* value, PdfObjectList& reached) {
    if (!value || !value->data) return PDF_OK;
    PdfDepthGuard guard;
    if (!guard.ok()) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* dictionary = nullptr;
    switch (value->kind) {
        case PDF_DATA_REFERENCE: {
            PDF_Object_S* target =
                PDF_Reference__Get_Object(static_cast<PDF_Reference_S*>(value->data));
            if (!target || !target->walkMark) return PDF_OK;
            target->walkMark = false;
            return reached.Push(target);
        }
        case PDF_DATA_ARRAY:
            for (auto* e = static_cast<PDF_Array_S*>(value->data)->first; e; e = e->next)
                if (long status = TakeMarkedTargets(e->value, reached); status != PDF_OK)
                    return status;
            return PDF_OK;
        case PDF_DATA_DICTIONARY:
            dictionary = static_cast<PDF_Dictionary_S*>(value->data);
            break;
        case PDF_DATA_STREAM:
            dictionary = PDF_Stream__Dictionary(static_cast<PDF_Stream_S*>(value->data));
            break;
        default:
            return PDF_OK;
    }
    for (auto* e = dictionary ? dictionary->first : nullptr; e; e = e->next)
        if (long status = TakeMarkedTargets(e->value, reached); status != PDF_OK) return status;
    return PDF_OK;
}

}  // namespace

long PDF_Object__Clear_Access_Reached(PDF_Object_S* object, PDF_Context_S* context) {
    if (!object || !context) return PDF_ERR_ARGUMENT;
    PdfObjectList reached(context->memory);
    object->walkMark = false;
    long status = reached.Push(object);
    while (status == PDF_OK && reached.size())
        status = TakeMarkedTargets(PDF_Object__Get_Data(reached.Pop()), reached);
    return status;
}

long PDF_Object__Add_Referenced_To_Xref(PDF_Object_S* object, PDF_Context_S* context,
                                        int32_t mode) {
    if (!object) return PDF_ERR_ARGUMENT;
    if (object->walkMark) return PDF_OK;
    object->walkMark = true;
    PDF_Data_Object_S* value = PDF_Object__Get_Data(object);
    return value ? PDF_Data_Object__Add_Referenced_To_Xref(value, context, mode) : PDF_OK;
}
