// Walks of a tagged value over the object graph: following reference chains,
// searching, linking, inlining single-use objects and registering for writing.
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "streams/pdf_stream.h"
#include "support/pdf_depth_guard.h"

namespace {

// Null means the value is not a reference, and both chain loops below use that as their normal
// stop.
PDF_Reference_S* AsReference(const PDF_Data_Object_S* value) {
    return static_cast<PDF_Reference_S*>(
        PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_REFERENCE));
}

// Clears the followed-reference marks set along a chain, from its start on.
void ClearChainMarks(PDF_Data_Object_S* value) {
    // Marks cover an unbroken run from the start of the chain, so the first unmarked target ends
    // the work. In a cycle the loop comes back to an object it has just cleared and stops there
    // too.
    while (PDF_Reference_S* reference = AsReference(value)) {
        // The target field is read directly, because a marked object was already resolved when the
        // walk reached it.
        PDF_Object_S* target = reference->target;
        if (!target || !target->followedReference) return;
        target->followedReference = false;
        value = PDF_Object__Get_Data(target);
    }
}

// Walks a reference chain iteratively. `last` receives the last object reached;
// `cycle` tells whether the walk stopped at an object already passed.
PDF_Data_Object_S* WalkChain(PDF_Data_Object_S* start, PDF_Object_S** last, bool* cycle) {
    *last = nullptr;
    *cycle = false;
    PDF_Data_Object_S* value = start;
    // With a reference to object 5, whose value is a reference to object 7 holding a dictionary,
    // the first pass marks 5 and the second returns the dictionary with 7 as the last object.
    for (;;) {
        PDF_Reference_S* reference = AsReference(value);
        if (!reference) break;
        PDF_Object_S* target = PDF_Reference__Get_Object(reference);
        if (!target) {
            // A link that does not resolve voids the whole chain, so objects passed earlier are
            // not reported as the last one.
            value = nullptr;
            *last = nullptr;
            break;
        }
        // Meeting a marked object leaves the current value as it is, so on a cycle the result is
        // still a reference and not null.
        if (target->followedReference) {
            *cycle = true;
            break;
        }
        *last = target;
        PDF_Data_Object_S* next = PDF_Object__Get_Data(target);
        // The final object is never marked, since nothing beyond it is visited.
        if (!AsReference(next)) {
            value = next;
            break;
        }
        target->followedReference = true;
        value = next;
    }
    // Marks live on the shared objects, so they must go on each way out of the loop. One left
    // behind would make a later walk report a cycle that is not there.
    ClearChainMarks(start);
    return value;
}

}  // namespace

// A value that is not a reference comes back unchanged. The result can be null when a link does
// not resolve, and can still be a reference when the chain is circular, so callers have to check
// its kind.
PDF_Data_Object_S* PDF_Data_Object__Follow_References(PDF_Data_Object_S* value) {
    if (!AsReference(value)) return value;
    PDF_Object_S* last = nullptr;
    bool cycle = false;
    return WalkChain(value, &last, &cycle);
}

// Yields the object at the end of the chain, not the first one referred to: 5 referring to 7 gives
// 7. Null covers a value that is no reference, an unresolved link and a cycle alike.
PDF_Object_S* PDF_Data_Object__Get_Referenced_Object(PDF_Data_Object_S* value) {
    if (!AsReference(value)) return nullptr;
    PDF_Object_S* last = nullptr;
    bool cycle = false;
    WalkChain(value, &last, &cycle);
    return cycle ? nullptr : last;
}

int PDF_Data_Object__References_Object(PDF_Data_Object_S* value, uint64_t objectId, bool deep,
                                       bool walkMark) {
    if (!value) return 0;
    PdfDepthGuard guard;
    // Nesting beyond the bound answers 0, the same as not found, because this search has no way to
    // report an error.
    if (!guard.ok()) return 0;
    switch (value->kind) {
        case PDF_DATA_REFERENCE:
            return PDF_Reference__References_Object(static_cast<PDF_Reference_S*>(value->data),
                                                    objectId, deep, walkMark);
        case PDF_DATA_ARRAY:
            return PDF_Array__References_Object(static_cast<PDF_Array_S*>(value->data), objectId,
                                                deep, walkMark);
        case PDF_DATA_DICTIONARY:
            return PDF_Dictionary__References_Object(static_cast<PDF_Dictionary_S*>(value->data),
                                                     objectId, deep, walkMark);
        case PDF_DATA_STREAM:
            return PDF_Stream__References_Object(static_cast<PDF_Stream_S*>(value->data), objectId,
                                                 deep, walkMark);
        default:
            return 0;
    }
}

// Only a stream or dictionary held directly is examined. A reference is not followed and counts as
// no usage, like other kinds.
uint32_t PDF_Data_Object__Get_Usage_Of_ID(PDF_Data_Object_S* value, uint64_t objectId) {
    if (auto* stream =
            static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_STREAM)))
        return PDF_Stream__Get_Usage_Of_ID(stream, objectId);
    auto* dictionary = static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_DICTIONARY));
    return dictionary ? PDF_Dictionary__Get_Usage_Of_ID(dictionary, objectId) : 0;
}

// Containers pass the call down to their own linking, and a reference links its object. Kinds that
// cannot hold a reference succeed with nothing done, while a null value is an error.
long PDF_Data_Object__Link_References(PDF_Data_Object_S* value, PDF_Context_S* context) {
    if (!value) return PDF_ERR_ARGUMENT;
    PdfDepthGuard guard;
    if (!guard.ok()) return PdfDepthRefused(context, "link the references of");
    switch (value->kind) {
        case PDF_DATA_REFERENCE:
            return PDF_Reference__Link_Object(static_cast<PDF_Reference_S*>(value->data));
        case PDF_DATA_ARRAY:
            return PDF_Array__Link_References(static_cast<PDF_Array_S*>(value->data), context);
        case PDF_DATA_DICTIONARY:
            return PDF_Dictionary__Link_References(static_cast<PDF_Dictionary_S*>(value->data),
                                                   context);
        case PDF_DATA_STREAM:
            return PDF_Stream__Link_References(static_cast<PDF_Stream_S*>(value->data), context);
        default:
            return PDF_OK;
    }
}

// A value that is itself a reference falls to the default case and succeeds untouched.
// PDF_Data_Object__Replace_Reference is the function that changes such a value.
long PDF_Data_Object__Include_References(PDF_Data_Object_S* value, PDF_Context_S* context,
                                         uint64_t ownerId) {
    if (!value) return PDF_ERR_ARGUMENT;
    PdfDepthGuard guard;
    if (!guard.ok()) return PdfDepthRefused(context, "gather the references of");
    switch (value->kind) {
        case PDF_DATA_ARRAY:
            return PDF_Array__Include_References(static_cast<PDF_Array_S*>(value->data), context,
                                                 ownerId);
        case PDF_DATA_DICTIONARY:
            return PDF_Dictionary__Include_References(static_cast<PDF_Dictionary_S*>(value->data),
                                                      context, ownerId);
        case PDF_DATA_STREAM:
            return PDF_Stream__Include_References(static_cast<PDF_Stream_S*>(value->data), context,
                                                  ownerId);
        default:
            return PDF_OK;
    }
}

long PDF_Data_Object__Replace_Reference(PDF_Data_Object_S* value, PDF_Context_S* context) {
    if (!value || !context) return PDF_ERR_ARGUMENT;
    if (value->kind != PDF_DATA_REFERENCE) return PDF_OK;
    auto* reference = static_cast<PDF_Reference_S*>(value->data);
    PDF_Data_Object_S* pulled = nullptr;
    long status = PDF_Reference__Pull_Data(&reference, context, &pulled);
    // An object that may not be inlined is an ordinary outcome, so the value stays a reference and
    // the caller sees success.
    if (status == PDF_ERR_NOT_INLINABLE) return PDF_OK;
    if (status != PDF_OK) return status;
    // The reference is gone; the wrapper takes over the pulled value.
    value->data = nullptr;
    // The wrapper has to be an empty null value before the exchange, since its old data pointer is
    // dead. Then {null} and {dictionary, d} trade places, and the deletion below finds only the
    // null in the pulled wrapper, not d.
    value->kind = PDF_DATA_NULL;
    PDF_Data_Object__Exchange_Data(value, pulled, context);
    PdfDataObjectSetBackLink(value);  // the old wrapper is released below
    return PDF_Data_Object__Delete(&pulled, context, PDF_DELETE_RELEASE);
}

long PDF_Data_Object__Add_Referenced_To_Xref(PDF_Data_Object_S* value, PDF_Context_S* context,
                                             int32_t mode) {
    if (!value) return PDF_ERR_ARGUMENT;
    PdfDepthGuard guard;
    // Refusing with an error matters here, as a silent stop would leave deeper objects out of the
    // table without the caller knowing.
    if (!guard.ok()) return PdfDepthRefused(context, "add what is referred to by");
    switch (value->kind) {
        case PDF_DATA_REFERENCE:
            return PDF_Reference__Add_Referenced_To_Xref(static_cast<PDF_Reference_S*>(value->data),
                                                         context, mode);
        case PDF_DATA_ARRAY:
            return PDF_Array__Add_Referenced_To_Xref(static_cast<PDF_Array_S*>(value->data),
                                                     context, mode);
        case PDF_DATA_DICTIONARY:
            return PDF_Dictionary__Add_Referenced_To_Xref(
                static_cast<PDF_Dictionary_S*>(value->data), context, mode);
        case PDF_DATA_STREAM:
            return PDF_Stream__Add_Referenced_To_Xref(static_cast<PDF_Stream_S*>(value->data),
                                                      context, mode);
        default:
            return PDF_OK;
    }
}
