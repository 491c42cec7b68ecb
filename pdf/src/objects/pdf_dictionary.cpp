// Ordered dictionaries: entries kept in order of addition, a key at most once.
#include <cstring>

#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_values.h"
#include "support/pdf_context.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"
#include "support/pdf_write_data.h"

namespace {

// Returns the code it records, so callers can report and return in one expression.
long OutOfMemory(PDF_Context_S* context, const char* what) {
    PDF_Message_Set(context->message, PDF_ERR_OUT_OF_MEMORY, PDF_SEVERITY_ERROR, "%s", what);
    return PDF_ERR_OUT_OF_MEMORY;
}

// Searches linearly from the first entry and leaves the cursor alone. The index is written only on
// a match, and may be null when the caller does not need it.
PDF_Dictionary_Entry_S* Find(PDF_Dictionary_S* dictionary, const char* key, uint64_t* index) {
    uint64_t i = 0;
    for (auto* e = dictionary->first; e; e = e->next, ++i) {
        if (PDF_Name__Compare(e->key, key) == 0) {
            if (index) *index = i;
            return e;
        }
    }
    return nullptr;
}

// In an empty dictionary the cursor becomes null, which PDF_Dictionary__Get_Entry accepts.
void ResetCursor(PDF_Dictionary_S* dictionary) {
    dictionary->cursor = dictionary->first;
    dictionary->cursorIndex = 0;
}

// Takes the entry out of the list without freeing it; the caller must still dispose of the record,
// key and value.
void Unlink(PDF_Dictionary_S* dictionary, PDF_Dictionary_Entry_S* entry) {
    (entry->previous ? entry->previous->next : dictionary->first) = entry->next;
    (entry->next ? entry->next->previous : dictionary->last) = entry->previous;
    --dictionary->count;
    // The cursor may stand on the removed entry, or after it with an index now one too high, so it
    // goes back to the start.
    ResetCursor(dictionary);
}

// A null value is allowed, which is how PDF_Dictionary__Delete_Entry keeps one alive. Key and
// record are freed even if deleting the value fails, and only that failure is returned.
long DeleteEntryRecord(PDF_Dictionary_Entry_S* entry, PDF_Context_S* context, int32_t mode) {
    long status = entry->value ? PDF_Data_Object__Delete(&entry->value, context, mode) : PDF_OK;
    if (entry->key) PDF_Name__Delete(&entry->key, context);
    PDF_Memory_Delete_Record(context->memory, &entry);
    return status;
}

// Keys whose change can reshape a page tree.
void NoteShape(const PDF_Dictionary_S* dictionary, PDF_Context_S* context, const char* key) {
    // A dictionary without an owner is not wrapped in a value yet, so edits made while building it
    // do not count. The key alone decides: setting Count to the number it already had still
    // advances the epoch.
    if (dictionary->owner && key &&
        (std::strcmp(key, "Kids") == 0 || std::strcmp(key, "Count") == 0 ||
         std::strcmp(key, "Type") == 0))
        ++context->shapeEpoch;
}

// These kinds start with a letter or digit, or a sign, and would run into the key: Count with 3
// would read as the name /Count3. Other kinds open with their own delimiter. Length and Write both
// ask this function, so their byte counts agree.
bool BlankBefore(const PDF_Data_Object_S* value) {
    int32_t kind = PDF_Data_Object__Type(value);
    return kind == PDF_DATA_NULL || kind == PDF_DATA_REFERENCE || kind == PDF_DATA_BOOLEAN ||
           kind == PDF_DATA_NUMBER;
}

}  // namespace

// No field is set here, so the empty state (null links, count 0) has to come from the record
// allocator. On failure the output is null.
long PDF_Dictionary__New(PDF_Dictionary_S** out, PDF_Context_S* context) {
    if (!out || !context) return PDF_ERR_ARGUMENT;
    *out = PDF_Memory_New_Record<PDF_Dictionary_S>(context->memory);
    return *out ? PDF_OK : OutOfMemory(context, "Unable to allocate memory for dictionary object!");
}

// On success the dictionary owns key and value; on failure both stay with the caller and the
// dictionary is unchanged. Replacing moves a key to the end: adding A to A, B, C gives B, C, A.
// Neither argument may belong to the entry being replaced, which is freed first.
long PDF_Dictionary__Add_Entry(PDF_Dictionary_S* dictionary, PDF_Context_S* context,
                               PDF_Name_S* key, PDF_Data_Object_S* value) {
    if (!dictionary || !context || !key || !value) return PDF_ERR_ARGUMENT;
    // Allocated before the old entry is touched, so running out of memory cannot lose the existing
    // value.
    auto* entry = PDF_Memory_New_Record<PDF_Dictionary_Entry_S>(context->memory);
    if (!entry) return OutOfMemory(context, "Unable to allocate memory for dictionary entry!");
    // A key that exists is replaced: its old entry goes and the new one is appended.
    if (PDF_Dictionary_Entry_S* old = Find(dictionary, PDF_Name__Get(key), nullptr)) {
        Unlink(dictionary, old);
        DeleteEntryRecord(old, context, PDF_DELETE_RELEASE);
    }
    NoteShape(dictionary, context, PDF_Name__Get(key));
    entry->key = key;
    entry->value = value;
    entry->previous = dictionary->last;
    (dictionary->last ? dictionary->last->next : dictionary->first) = entry;
    dictionary->last = entry;
    dictionary->cursor = entry;
    // The count before the increment is the new entry's index: with three entries the new one gets
    // index 3 and the count becomes 4.
    dictionary->cursorIndex = dictionary->count++;
    return PDF_OK;
}

// The name made from the key is freed here if the add fails, but the value stays the caller's to
// release.
long PDF_Dictionary__Add_Data(PDF_Dictionary_S* dictionary, PDF_Context_S* context, const char* key,
                              PDF_Data_Object_S* value) {
    if (!dictionary || !context || !key || !value) return PDF_ERR_ARGUMENT;
    PDF_Name_S* name = nullptr;
    long status = PDF_Name__New(&name, context, key);
    if (status != PDF_OK) return status;
    status = PDF_Dictionary__Add_Entry(dictionary, context, name, value);
    if (status != PDF_OK) PDF_Name__Delete(&name, context);
    return status;
}

// Takes over the typed object whatever the outcome, so the Add functions below need no cleanup
// after calling it.
long PdfDictionaryAddTyped(PDF_Dictionary_S* dictionary, PDF_Context_S* context, const char* key,
                           int32_t kind, void* data) {
    PDF_Data_Object_S* value = nullptr;
    long status = PDF_Data_Object__New(&value, context, kind, data);
    if (status != PDF_OK) {
        // No wrapper exists yet, so the typed object is released by its kind.
        PdfDataObjectDeleteTyped(kind, data, context, PDF_DELETE_RELEASE);
        return status;
    }
    status = PDF_Dictionary__Add_Data(dictionary, context, key, value);
    // The wrapper owns the data by now, so deleting it is enough; releasing the data separately
    // would free it twice.
    if (status != PDF_OK) PDF_Data_Object__Delete(&value, context, PDF_DELETE_RELEASE);
    return status;
}

// Arguments are checked before the number is made, so a refused call allocates nothing. If making
// it fails there is nothing to release.
long PDF_Dictionary__Add_Number(PDF_Dictionary_S* dictionary, PDF_Context_S* context,
                                const char* key, int fractionDigits, double value) {
    if (!dictionary || !context || !key) return PDF_ERR_ARGUMENT;
    PDF_Number_S* number = nullptr;
    long status = PDF_Number__New(&number, context, fractionDigits, value);
    return status != PDF_OK
               ? status
               : PdfDictionaryAddTyped(dictionary, context, key, PDF_DATA_NUMBER, number);
}

long PDF_Dictionary__Add_Name(PDF_Dictionary_S* dictionary, PDF_Context_S* context, const char* key,
                              const char* name) {
    if (!dictionary || !context || !key || !name) return PDF_ERR_ARGUMENT;
    PDF_Name_S* made = nullptr;
    long status = PDF_Name__New(&made, context, name);
    return status != PDF_OK ? status
                            : PdfDictionaryAddTyped(dictionary, context, key, PDF_DATA_NAME, made);
}

// The bytes pointer is not checked here; PDF_String__New receives it together with the length.
long PDF_Dictionary__Add_String(PDF_Dictionary_S* dictionary, PDF_Context_S* context,
                                const char* key, const unsigned char* bytes, uint64_t length,
                                int32_t kind) {
    if (!dictionary || !context || !key) return PDF_ERR_ARGUMENT;
    PDF_String_S* string = nullptr;
    long status = PDF_String__New(&string, context, bytes, kind, length, true);
    return status != PDF_OK
               ? status
               : PdfDictionaryAddTyped(dictionary, context, key, PDF_DATA_STRING, string);
}

long PDF_Dictionary__Add_Boolean(PDF_Dictionary_S* dictionary, PDF_Context_S* context,
                                 const char* key, bool value) {
    if (!dictionary || !context || !key) return PDF_ERR_ARGUMENT;
    PDF_Boolean_S* boolean = nullptr;
    long status = PDF_Boolean__New(&boolean, context, value ? 1 : 0);
    return status != PDF_OK
               ? status
               : PdfDictionaryAddTyped(dictionary, context, key, PDF_DATA_BOOLEAN, boolean);
}

// The target is given directly, so the pending number and generation are 0 and nothing has to be
// looked up later.
long PDF_Dictionary__Add_Reference(PDF_Dictionary_S* dictionary, PDF_Context_S* context,
                                   const char* key, PDF_Object_S* object) {
    if (!dictionary || !context || !key || !object) return PDF_ERR_ARGUMENT;
    PDF_Reference_S* reference = nullptr;
    long status = PDF_Reference__New(&reference, context, object, 0, 0);
    return status != PDF_OK
               ? status
               : PdfDictionaryAddTyped(dictionary, context, key, PDF_DATA_REFERENCE, reference);
}

// Moves the cursor to the match, so reading by index can go on from there. The value remains the
// dictionary's and is returned as stored, with references not followed.
PDF_Data_Object_S* PDF_Dictionary__Get_Value(PDF_Dictionary_S* dictionary, const char* key) {
    if (!dictionary || !key) return nullptr;
    uint64_t index = 0;
    PDF_Dictionary_Entry_S* entry = Find(dictionary, key, &index);
    if (!entry) return nullptr;
    dictionary->cursor = entry;
    dictionary->cursorIndex = index;
    return entry->value;
}

// A key whose value is the PDF null object still counts as present, because its wrapper is not a
// null pointer. The lookup moves the cursor as well.
int PDF_Dictionary__Contains_Entry(PDF_Dictionary_S* dictionary, const char* key) {
    return PDF_Dictionary__Get_Value(dictionary, key) ? 1 : 0;
}

// Both outputs are optional and are cleared before any check, so they are null after an error.
long PDF_Dictionary__Get_Entry(PDF_Dictionary_S* dictionary, uint64_t index, PDF_Name_S** key,
                               PDF_Data_Object_S** value) {
    if (key) *key = nullptr;
    if (value) *value = nullptr;
    if (!dictionary) return PDF_ERR_ARGUMENT;
    if (index >= dictionary->count) return PDF_ERR_INDEX;
    // The list is walked forward only, from the cursor when it is not past the index. With the
    // cursor at 4, index 6 takes two steps from there, while index 2 takes two steps from the
    // first entry. Reading in rising order thus costs one step per entry.
    bool fromCursor = dictionary->cursor && index >= dictionary->cursorIndex;
    PDF_Dictionary_Entry_S* entry = fromCursor ? dictionary->cursor : dictionary->first;
    uint64_t at = fromCursor ? dictionary->cursorIndex : 0;
    for (; entry && at < index; ++at) entry = entry->next;
    if (!entry) return PDF_ERR_INDEX;
    dictionary->cursor = entry;
    dictionary->cursorIndex = index;
    if (key) *key = entry->key;
    if (value) *value = entry->value;
    return PDF_OK;
}

// To find further matches, call again with the found index plus one. The index is left untouched
// when nothing matches, and a start at or past the count finds nothing.
int PDF_Dictionary__Search_Prefixed_Entry(PDF_Dictionary_S* dictionary, const char* prefix,
                                          uint64_t start, uint64_t* index) {
    if (!dictionary || !prefix || !index) return 0;
    PDF_Name_S* key = nullptr;
    for (uint64_t i = start; i < dictionary->count; ++i) {
        if (PDF_Dictionary__Get_Entry(dictionary, i, &key, nullptr) != PDF_OK) return 0;
        if (PDF_Name__Compare_Prefix(key, prefix) == 0) {
            *index = i;
            return 1;
        }
    }
    return 0;
}

// Deleting a key that is absent, or a null key, succeeds and changes nothing. With PDF_DELETE_KEEP
// the caller must have fetched the value beforehand, since its pointer is not handed back.
long PDF_Dictionary__Delete_Entry(PDF_Dictionary_S* dictionary, PDF_Context_S* context,
                                  const char* key, int32_t mode) {
    if (!dictionary || !context) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_Entry_S* entry = key ? Find(dictionary, key, nullptr) : nullptr;
    if (!entry) return PDF_OK;
    // Noted only once the entry is found, and before it is freed, as the key passed in may be the
    // entry's own text.
    NoteShape(dictionary, context, key);
    Unlink(dictionary, entry);
    if (mode == PDF_DELETE_KEEP) entry->value = nullptr;  // the value stays the caller's
    return DeleteEntryRecord(entry, context, mode);
}

uint64_t PDF_Dictionary__Number_Of_Entries(const PDF_Dictionary_S* dictionary) {
    return dictionary ? dictionary->count : 0;
}

// A null dictionary is not reported as empty, although its number of entries is 0.
int PDF_Dictionary__Is_Empty(const PDF_Dictionary_S* dictionary) {
    return dictionary && dictionary->count == 0 ? 1 : 0;
}

// Scans the list itself, so unlike PDF_Dictionary__Get_Value it leaves the cursor in place. A Type
// stored as a reference gives null, because only a name held directly is accepted.
PDF_Name_S* PDF_Dictionary__Type(PDF_Dictionary_S* dictionary) {
    if (!dictionary) return nullptr;
    for (auto* e = dictionary->first; e; e = e->next)
        if (PDF_Name__Compare(e->key, "Type") == 0)
            return static_cast<PDF_Name_S*>(
                PDF_Data_Object__Get_Data_Of_Type(e->value, PDF_DATA_NAME));
    return nullptr;
}

// Follows the same rules as PDF_Dictionary__Type: the cursor stays put and only a direct name
// counts.
PDF_Name_S* PDF_Dictionary__Subtype(PDF_Dictionary_S* dictionary) {
    if (!dictionary) return nullptr;
    for (auto* e = dictionary->first; e; e = e->next)
        if (PDF_Name__Compare(e->key, "Subtype") == 0)
            return static_cast<PDF_Name_S*>(
                PDF_Data_Object__Get_Data_Of_Type(e->value, PDF_DATA_NAME));
    return nullptr;
}

// Entries go over in order, and where both sides have a key the source's value wins and moves to
// the end of the destination.
long PDF_Dictionary__Move_Entries(PDF_Dictionary_S* destination, PDF_Dictionary_S* source,
                                  PDF_Context_S* context) {
    // Source and destination must differ: Add_Entry would find the moved entry as its own
    // duplicate and free its key and value.
    if (!destination || !source || !context || destination == source) return PDF_ERR_ARGUMENT;
    while (PDF_Dictionary_Entry_S* entry = source->first) {
        // Added before it leaves the source: a refused add changes nothing, so the
        // entry stays where it was instead of being lost.
        long status = PDF_Dictionary__Add_Entry(destination, context, entry->key, entry->value);
        // Entries moved before the failure stay in the destination, so the two dictionaries
        // together still hold everything not replaced.
        if (status != PDF_OK) return status;
        Unlink(source, entry);
        // Only the record is freed, since key and value now belong to the destination.
        // DeleteEntryRecord would destroy them.
        PDF_Memory_Delete_Record(context->memory, &entry);
    }
    return PDF_OK;
}

// Tests only references held directly under these keys, so a Mask given as an array does not
// count. The flags combine: an object that is both Thumb and SMask returns both bits. The lookups
// move the cursor.
uint32_t PDF_Dictionary__Get_Usage_Of_ID(PDF_Dictionary_S* dictionary, uint64_t objectId) {
    auto refersTo = [&](const char* key) {
        PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(dictionary, key);
        auto* reference = static_cast<PDF_Reference_S*>(
            PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_REFERENCE));
        return reference && PDF_Reference__Get_Object_ID(reference) == objectId;
    };
    if (!dictionary) return 0;
    uint32_t usage = 0;
    if (refersTo("Thumb")) usage |= PDF_USAGE_THUMB;
    if (refersTo("Mask") || refersTo("SMask")) usage |= PDF_USAGE_MASK;
    return usage;
}

// Returns 0 for equal and 1 for different, with no ordering. A null on either side is different,
// even when both are null.
int PDF_Dictionary__Compare(const PDF_Dictionary_S* a, const PDF_Dictionary_S* b) {
    if (!a || !b || a->count != b->count) return 1;
    for (auto* e = a->first; e; e = e->next) {
        PDF_Data_Object_S* other = nullptr;
        // Order does not matter, so A, B equals B, A. Checking one direction is enough because the
        // counts match and no key occurs twice.
        for (auto* f = b->first; f && !other; f = f->next)
            if (PDF_Name__Compare(f->key, PDF_Name__Get(e->key)) == 0) other = f->value;
        if (!other || PDF_Data_Object__Compare(e->value, other) != 0) return 1;
    }
    return 0;
}

uint64_t PDF_Dictionary__Length(PDF_Dictionary_S* dictionary, PDF_Context_S* context,
                                PDF_Object_S* owner) {
    if (!dictionary) return 0;
    // The two bytes of each bracket pair. A dictionary with only Count 3 is written <</Count 3>>,
    // which is 4 + 6 + 1 + 1 = 12.
    uint64_t length = 4;
    for (auto* e = dictionary->first; e; e = e->next)
        length += PDF_Name__Length(e->key) + PDF_Data_Object__Length(e->value, context, owner) +
                  (BlankBefore(e->value) ? 1 : 0);
    return length;
}

// The length is a running total that also places each piece at offset plus length. After a failure
// it holds what was counted up to then.
long PDF_Dictionary__Write(PDF_Dictionary_S* dictionary, PDF_Context_S* context,
                           PDF_Object_S* owner, PDF_Write_Data_S* sink, uint64_t offset,
                           uint64_t* length) {
    if (!dictionary || !length) return PDF_ERR_ARGUMENT;
    *length = 0;
    long status = PDF_Write_Data_All(sink, "<<", offset, 2, length);
    for (auto* e = dictionary->first; e && status == PDF_OK; e = e->next) {
        uint64_t written = 0;
        status = PDF_Name__Write(e->key, context, sink, offset + *length, &written);
        *length += written;
        if (status == PDF_OK && BlankBefore(e->value))
            status = PDF_Write_Data_All(sink, " ", offset + *length, 1, length);
        // Cleared because the addition below runs even when the value is skipped after an error,
        // and would count the name's bytes twice.
        written = 0;
        if (status == PDF_OK)
            status =
                PDF_Data_Object__Write(e->value, context, owner, sink, offset + *length, &written);
        *length += written;
    }
    if (status == PDF_OK) status = PDF_Write_Data_All(sink, ">>", offset + *length, 2, length);
    if (status != PDF_OK) return status;
    // The bytes written must match what PDF_Dictionary__Length predicts, so a change to the output
    // format has to be made in both functions.
    return *length == PDF_Dictionary__Length(dictionary, context, owner) ? PDF_OK
                                                                         : PDF_ERR_ARGUMENT;
}

// Goes on through all entries after a failure, so nothing further is left behind, and returns the
// first error met.
long PDF_Dictionary__Delete(PDF_Dictionary_S** dictionary, PDF_Context_S* context, int32_t mode) {
    if (!dictionary || !*dictionary || !context) return PDF_ERR_ARGUMENT;
    long status = PDF_OK;
    PDF_Dictionary_Entry_S* entry = (*dictionary)->first;
    while (entry) {
        // Read now because the entry is freed before the loop moves on.
        PDF_Dictionary_Entry_S* next = entry->next;
        long deleted = DeleteEntryRecord(entry, context, mode);
        if (status == PDF_OK) status = deleted;
        entry = next;
    }
    long released = PDF_Memory_Delete_Record(context->memory, dictionary);
    return status != PDF_OK ? status : released;
}

// The link is not owned. Once it is set, changes to page tree keys start to advance the shape
// epoch. Null is refused, so this call cannot clear it.
long PDF_Dictionary__Set_Data_Object(PDF_Dictionary_S* dictionary, PDF_Data_Object_S* owner) {
    if (!dictionary || !owner) return PDF_ERR_ARGUMENT;
    dictionary->owner = owner;
    return PDF_OK;
}

// Null also for a dictionary that has not been given an owner.
PDF_Data_Object_S* PDF_Dictionary__Get_Data_Object(const PDF_Dictionary_S* dictionary) {
    return dictionary ? dictionary->owner : nullptr;
}
