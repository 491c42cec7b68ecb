// Indirect objects in memory: creation, deletion, kinds, numbers and comparison.
#include "objects/pdf_object.h"

#include <cstdio>
#include <utility>

#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_values.h"
#include "streams/pdf_stream.h"
#include "support/pdf_context.h"
#include "support/pdf_depth_guard.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"
#include "support/pdf_write_data.h"

namespace {

// Creates, frees, classifies, swaps and compares the records of indirect objects, and gives access
// to their numbers, reference counts and marks. The kind of a value comes from its data type,
// refined by Type and Subtype for dictionaries and streams. Functions that need the value or kind
// run PdfObjectReadPending first, so a first use can parse from the source; those for numbers,
// counts and marks read nothing. Changing a kind, pulling a value out or swapping two records
// moves the context's keysEpoch, by which indexes over objects notice that they are stale.
int32_t DictionaryKind(PDF_Dictionary_S* dictionary) {
    static const struct {
        const char* type;
        int32_t kind;
    } kTypes[] = {{"Catalog", PDF_OBJECT_CATALOG},
                  {"Pages", PDF_OBJECT_PAGES},
                  {"Page", PDF_OBJECT_PAGE},
                  {"Font", PDF_OBJECT_FONT},
                  {"FontDescriptor", PDF_OBJECT_FONT_DESCRIPTOR},
                  {"OCG", PDF_OBJECT_OCG},
                  {"OCMD", PDF_OBJECT_OCMD},
                  {"Filespec", PDF_OBJECT_FILESPEC}};
    PDF_Name_S* type = PDF_Dictionary__Type(dictionary);
    // A missing Type matches no entry and an unlisted one falls through as well, so both give the
    // plain dictionary kind.
    for (const auto& entry : kTypes)
        if (type && PDF_Name__Compare(type, entry.type) == 0) return entry.kind;
    return PDF_DATA_DICTIONARY;
}

// Subtype is asked before Type and wins: a stream with Subtype Image and Type Metadata is an
// image. With neither recognised it stays a plain stream.
int32_t StreamKind(PDF_Stream_S* stream) {
    PDF_Name_S* subtype = PDF_Stream__Subtype(stream);
    if (subtype && PDF_Name__Compare(subtype, "Image") == 0) return PDF_OBJECT_IMAGE;
    if (subtype && PDF_Name__Compare(subtype, "Form") == 0) return PDF_OBJECT_FORM;
    PDF_Name_S* type = PDF_Stream__Type(stream);
    if (type && PDF_Name__Compare(type, "Metadata") == 0) return PDF_OBJECT_METADATA;
    if (type && PDF_Name__Compare(type, "ObjStm") == 0) return PDF_OBJECT_OBJSTM;
    if (type && PDF_Name__Compare(type, "XRef") == 0) return PDF_OBJECT_XREF;
    return PDF_OBJECT_STREAM;
}

}  // namespace

// Object kinds and data types share one set of values, so the data type of a value that is neither
// dictionary nor stream is returned as its object kind.
int32_t PdfObjectKindOfValue(const PDF_Data_Object_S* value) {
    int32_t kind = PDF_Data_Object__Type(value);
    if (kind == PDF_DATA_DICTIONARY)
        return DictionaryKind(static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data(value)));
    if (kind == PDF_DATA_STREAM)
        return StreamKind(static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data(value)));
    return kind;
}

void PdfObjectNameStream(PDF_Object_S* object) {
    auto* stream = static_cast<PDF_Stream_S*>(
        PDF_Data_Object__Get_Data_Of_Type(object ? object->value : nullptr, PDF_DATA_STREAM));
    if (!stream) return;
    stream->number = object->number;
    stream->generation = object->generation;
}

// The kind is stored as given, not derived from the value. On success the record owns the value;
// on an error the value is untouched and still the caller's.
long PDF_Object__New(PDF_Object_S** out, PDF_Context_S* context, PDF_Data_Object_S* value,
                     uint64_t number, uint64_t generation, int32_t kind) {
    if (!out || !context) return PDF_ERR_ARGUMENT;
    *out = PDF_Memory_New_Record<PDF_Object_S>(context->memory);
    if (!*out) {
        PDF_Message_Set(context->message, PDF_ERR_OUT_OF_MEMORY, PDF_SEVERITY_ERROR,
                        "Unable to allocate memory for object!");
        return PDF_ERR_OUT_OF_MEMORY;
    }
    PDF_Object_S* object = *out;
    object->value = value;
    object->number = number;
    object->generation = generation;
    object->kind = kind;
    // With the counter at 7 this object gets 7 and the next one 8, whatever their object numbers
    // are.
    object->id = context->nextObjectId++;
    object->context = context;
    // Must follow the number and generation above, which it copies into a stream value.
    PdfObjectNameStream(object);
    return PDF_OK;
}

long PDF_Object__Delete(PDF_Object_S** object, PDF_Context_S* context, int32_t mode) {
    if (!object || !*object || !context) return PDF_ERR_ARGUMENT;
    PDF_Object_S* record = *object;
    // Deleting the value can lead back to this record. The inner call then reports success and
    // leaves the caller's pointer as it is, and the outer call frees the record once.
    if (record->deleting) return PDF_OK;  // already being deleted further up
    record->deleting = true;
    long status = PDF_OK;
    if (record->value) status = PDF_Data_Object__Delete(&record->value, context, mode);
    // Every kind's record, a page's cached one too, is a single block.
    if (record->info) PDF_Memory_Free(context->memory, &record->info);
    long released = PDF_Memory_Delete_Record(context->memory, &record);
    *object = nullptr;
    // The record is released even when deleting its value failed; that first error is the one
    // reported.
    return status != PDF_OK ? status : released;
}

void PdfObjectExchangeContent(PDF_Object_S* a, PDF_Object_S* b) {
    if (!a || !b || a == b) return;
    std::swap(a->number, b->number);
    std::swap(a->generation, b->generation);
    std::swap(a->minSize, b->minSize);
    std::swap(a->value, b->value);
    std::swap(a->kind, b->kind);
    std::swap(a->info, b->info);
    // The place to read from moves with the value, so a record not yet parsed still finds its own
    // content after the swap.
    std::swap(a->pendingSource, b->pendingSource);
    std::swap(a->pendingOffset, b->pendingOffset);
    std::swap(a->pendingFile, b->pendingFile);
    PdfObjectNameStream(a);
    PdfObjectNameStream(b);
    // One counter is enough, since both records belong to the same file.
    PdfObjectKeysChanged(a->context);
}

// Null stands both for a failed read and for an object that holds no value.
PDF_Data_Object_S* PDF_Object__Get_Data(PDF_Object_S* object) {
    if (!object || PdfObjectReadPending(object) != PDF_OK) return nullptr;
    return object->value;
}

int32_t PDF_Object__Type(PDF_Object_S* object) {
    if (!object || PdfObjectReadPending(object) != PDF_OK) return PDF_OBJECT_NONE;
    return object->kind;
}

long PDF_Object__Set_Type(PDF_Object_S* object, int32_t kind) {
    if (!object) return PDF_ERR_ARGUMENT;
    // Setting the same kind again leaves the counter alone, which spares the indexes a rebuild.
    if (object->kind != kind) PdfObjectKeysChanged(object->context);
    object->kind = kind;
    return PDF_OK;
}

int32_t PDF_Object__Data_Type(PDF_Object_S* object) {
    return PDF_Data_Object__Type(PDF_Object__Get_Data(object));
}

// No read is done: a pending value stays where it is.
PDF_Data_Object_S* PDF_Object__Pull_Data(PDF_Object_S* object) {
    // An object that references target keeps its value, as they would otherwise find it empty; a
    // stream is never handed out either.
    if (!object || object->referencing != 0 || !object->value ||
        object->value->kind == PDF_DATA_STREAM)
        return nullptr;
    PDF_Data_Object_S* value = object->value;
    // Ownership passes to the caller: with the pointer cleared, deleting the object no longer
    // deletes the value.
    object->value = nullptr;
    PdfObjectKeysChanged(object->context);
    return value;
}

void PdfObjectKeysChanged(PDF_Context_S* context) {
    if (context) ++context->keysEpoch;
}

uint64_t PdfObjectKeysEpoch(const PDF_Context_S* context) {
    return context ? context->keysEpoch : 0;
}

// Returns 0 for equal and nonzero otherwise; a null argument is unequal to everything, even to
// another null.
int PDF_Object__Compare(PDF_Object_S* a, PDF_Object_S* b) {
    if (!a || !b) return 1;
    if (a == b) return 0;
    PdfObjectReadPending(a);  // read failures are ignored
    PdfObjectReadPending(b);
    if (a->kind != b->kind) return 1;
    // Only one of the two is already being compared further up, so the graphs close their cycles
    // at different points and differ.
    if (a->comparing != b->comparing) return 1;
    if (a->comparing) return 0;  // a cycle of equal shape counts as equal
    PdfDepthGuard guard;
    // Nesting too deep counts as unequal. The test comes before the marks are set, so this return
    // leaves none behind.
    if (!guard.ok()) return 1;
    a->comparing = b->comparing = true;
    int result = PDF_Data_Object__Compare(PDF_Object__Get_Data(a), PDF_Object__Get_Data(b));
    a->comparing = b->comparing = false;
    return result;
}

uint64_t PDF_Object__Number(const PDF_Object_S* object) { return object ? object->number : 0; }

uint64_t PDF_Object__Generation(const PDF_Object_S* object) {
    return object ? object->generation : 0;
}

long PDF_Object__Set_Number(PDF_Object_S* object, uint64_t number) {
    if (!object) return PDF_ERR_ARGUMENT;
    object->number = number;
    return PDF_OK;
}

long PDF_Object__Set_Generation(PDF_Object_S* object, uint64_t generation) {
    if (!object) return PDF_ERR_ARGUMENT;
    object->generation = generation;
    return PDF_OK;
}

uint64_t PDF_Object__ID(const PDF_Object_S* object) { return object ? object->id : 0; }

uint64_t PDF_Object__Numbers_Length(const PDF_Object_S* object) {
    if (!object) return 0;
    char text[48];
    // Two 64-bit numbers take at most 20 digits each, so with the space and the terminator 42 of
    // the 48 bytes are used. Number 12 with generation 0 gives "12 0", a length of 4.
    int n = std::snprintf(text, sizeof text, "%llu %llu",
                          static_cast<unsigned long long>(object->number),
                          static_cast<unsigned long long>(object->generation));
    return n > 0 ? static_cast<uint64_t>(n) : 0;
}

long PDF_Object__Write_Numbers(const PDF_Object_S* object, PDF_Write_Data_S* sink, uint64_t offset,
                               uint64_t* length) {
    if (!object || !length) return PDF_ERR_ARGUMENT;
    *length = 0;
    char text[48];
    int n = std::snprintf(text, sizeof text, "%llu %llu",
                          static_cast<unsigned long long>(object->number),
                          static_cast<unsigned long long>(object->generation));
    // The count from snprintf leaves out the terminator, so only the visible characters go to the
    // sink.
    return PDF_Write_Data_All(sink, text, offset, static_cast<size_t>(n), length);
}

long PDF_Object__Add_Referencing(PDF_Object_S* object) {
    if (!object) return PDF_ERR_ARGUMENT;
    ++object->referencing;
    return PDF_OK;
}

long PDF_Object__Remove_Referencing(PDF_Object_S* object) {
    if (!object) return PDF_ERR_ARGUMENT;
    // The count stops at zero. An unsigned wrap would make the object look heavily referenced, and
    // PDF_Object__Pull_Data would refuse it from then on.
    if (object->referencing) --object->referencing;
    return PDF_OK;
}

uint64_t PDF_Object__Num_Referencings(const PDF_Object_S* object) {
    return object ? object->referencing : 0;
}

bool PDF_Object__Access(const PDF_Object_S* object) { return object && object->walkMark; }

long PDF_Object__Set_Access(PDF_Object_S* object) {
    if (!object) return PDF_ERR_ARGUMENT;
    object->walkMark = true;
    return PDF_OK;
}

long PDF_Object__Clear_Access(PDF_Object_S* object) {
    if (!object) return PDF_ERR_ARGUMENT;
    object->walkMark = false;
    return PDF_OK;
}

bool PDF_Object__Get_Followed_Ref_Flag(const PDF_Object_S* object) {
    return object && object->followedReference;
}

long PDF_Object__Set_Followed_Ref_Flag(PDF_Object_S* object, bool flag) {
    if (!object) return PDF_ERR_ARGUMENT;
    object->followedReference = flag;
    return PDF_OK;
}

// Tells by the recorded source place, without reading: either a source or a nonzero offset is
// enough.
bool PDF_Object__Was_Read_From_File(const PDF_Object_S* object) {
    return object && (object->pendingSource || object->pendingOffset != 0);
}
