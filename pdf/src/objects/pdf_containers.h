// Arrays and ordered dictionaries. Both own their member values and keep them
// in order; nothing is sorted or hashed, so writing keeps the order of creation.
#pragma once

#include "support/pdf_types.h"

// Declares the two containers a PDF value can hold, both as doubly linked lists with a pointer to
// each end. Members are PDF_Data_Object_S records, and a container is in turn the data of such a
// record, so nested values form a tree with owned pointers leading down and `owner` links leading
// up. Most changes return a status, with PDF_OK for success, whereas the New_Read functions return
// a count that the value reader takes as a refusal when it is 0 or less. Copying has two steps:
// New_Copy builds the members, and Finish_Copy walks a container that is already built.
struct PDF_Array_Element_S {
    PDF_Data_Object_S* value;  // owned
    PDF_Array_Element_S* previous;
    PDF_Array_Element_S* next;
};

struct PDF_Array_S {
    // Set through PDF_Array__Set_Data_Object when PDF_Data_Object__New wraps the array in a
    // record.
    PDF_Data_Object_S* owner;  // back link, not owned
    // Null for an empty array. The element walks start here and end at a null `next`, so for an
    // empty array they return PDF_OK, or 0 from the search, without calling anything.
    PDF_Array_Element_S* first;
    PDF_Array_Element_S* last;
};

struct PDF_Dictionary_Entry_S {
    // A bare name record and not a data object, so a key has no kind of its own and cannot be a
    // reference.
    PDF_Name_S* key;           // owned
    PDF_Data_Object_S* value;  // owned
    PDF_Dictionary_Entry_S* previous;
    PDF_Dictionary_Entry_S* next;
};

// Invariant: a key occurs at most once; the cursor is the entry last found,
// added or fetched by index, so iterating indices 0, 1, 2 ... is linear.
struct PDF_Dictionary_S {
    PDF_Data_Object_S* owner;  // back link, not owned
    PDF_Dictionary_Entry_S* first;
    PDF_Dictionary_Entry_S* last;
    // Must be moved away from an entry before that entry is freed, or the next indexed fetch would
    // start from a dead pointer.
    PDF_Dictionary_Entry_S* cursor;
    // The position of `cursor` counted from `first`; the two have to change together. With the
    // cursor at index 4, fetching index 5 takes one step along `next` in place of five from the
    // start.
    uint64_t cursorIndex;
    // Has to be kept in step with the list whenever an entry is added, deleted or moved. Valid
    // indices run from 0 to `count` - 1.
    uint64_t count;
};

// Array
long PDF_Array__New(PDF_Array_S** out, PDF_Context_S* context);
// The result is a count and not a status, so comparing it with PDF_OK would misread it.
long PDF_Array__New_Read(PDF_Array_S** out, PDF_Context_S* context, PDF_Read_Data_S* source,
                         uint64_t offset);
// On success the array owns `value`. After a failure the caller still has to delete it, as
// PDF_Array__New_Copy does.
long PDF_Array__Add_Data(PDF_Array_S* array, PDF_Context_S* context, PDF_Data_Object_S* value);
long PDF_Array__Add_Data_At_Position(PDF_Array_S* array, PDF_Context_S* context,
                                     PDF_Data_Object_S* value, uint64_t index);
long PDF_Array__Add_Number(PDF_Array_S* array, PDF_Context_S* context, int fractionDigits,
                           double value);
long PDF_Array__Add_Reference(PDF_Array_S* array, PDF_Context_S* context, PDF_Object_S* object);
long PDF_Array__Add_Reference_At_Position(PDF_Array_S* array, PDF_Context_S* context,
                                          PDF_Object_S* object, uint64_t index);
long PDF_Array__Add_Name(PDF_Array_S* array, PDF_Context_S* context, const char* name);
long PDF_Array__Add_Name_At_Position(PDF_Array_S* array, PDF_Context_S* context, const char* name,
                                     uint64_t index);
// Wraps a freshly built value of `kind` and inserts it at `index` (UINT64_MAX
// appends); `data` is the array's, or released, whatever the outcome.
long PdfArrayInsertTyped(PDF_Array_S* array, PDF_Context_S* context, int32_t kind, void* data,
                         uint64_t index);
long PDF_Array__Merge(PDF_Array_S* array, PDF_Context_S* context, PDF_Array_S** other);
// An array has no cursor, so reaching an index means stepping through the list. Code that visits
// the whole array does better to follow `next` from `first`, as the walks do.
PDF_Data_Object_S* PDF_Array__Get_Data(const PDF_Array_S* array, uint64_t index);
long PDF_Array__Get_Number(const PDF_Array_S* array, uint64_t index, double* value,
                           int* fractionDigits);
// PDF_Array_S stores no count, unlike the dictionary, so the number has to come from the list
// itself. Fetch it once before a loop and not in the loop's condition.
uint64_t PDF_Array__Number_Of_Elements(const PDF_Array_S* array);
int PDF_Array__Is_Empty(const PDF_Array_S* array);
long PDF_Array__Delete_Element(PDF_Array_S* array, PDF_Context_S* context, uint64_t index,
                               int32_t mode);
// Deletes an element reached by walking the list, without a walk from the
// start. REQUIRES: `element` belongs to `array`; read its `next` first.
long PdfArrayDeleteElementRecord(PDF_Array_S* array, PDF_Context_S* context,
                                 PDF_Array_Element_S* element, int32_t mode);
// Returns 0 for equal, which PDF_Data_Object__Compare passes on as its own result; a test written
// as `if (Compare(...))` therefore asks whether the arrays differ.
int PDF_Array__Compare(const PDF_Array_S* a, const PDF_Array_S* b);
int PDF_Array__Compare_Integers_unsigned(const PDF_Array_S* array, const uint64_t* values,
                                         uint64_t count);
// Context and owner are needed because the length of a string member is asked for with both.
uint64_t PDF_Array__Length(PDF_Array_S* array, PDF_Context_S* context, PDF_Object_S* owner);
long PDF_Array__Write(PDF_Array_S* array, PDF_Context_S* context, PDF_Object_S* owner,
                      PDF_Write_Data_S* sink, uint64_t offset, uint64_t* length);
// Takes the address of the caller's pointer. `mode` is the one given to PDF_Data_Object__Delete
// for the value that holds the array.
long PDF_Array__Delete(PDF_Array_S** array, PDF_Context_S* context, int32_t mode);
// `*out` is written only on success, and the partial copy is deleted on failure.
long PDF_Array__New_Copy(PDF_Array_S** out, PDF_Context_S* context, const PDF_Array_S* source,
                         bool follow, int32_t mode);
long PDF_Array__Finish_Copy(PDF_Array_S* array);
// Returns 1 at the first element that matches and 0 otherwise, also for a null array; `deep` and
// `walkMark` are handed on unchanged to each value tested.
int PDF_Array__References_Object(PDF_Array_S* array, uint64_t objectId, bool deep, bool walkMark);
// Can change the array: at a high enough repair level a reference to a missing object is exchanged
// for a null value, so the number of elements and their positions stay the same.
long PDF_Array__Link_References(PDF_Array_S* array, PDF_Context_S* context);
// `ownerId` is the object into which values are being placed; a target that refers back to it is
// left as a reference.
long PDF_Array__Include_References(PDF_Array_S* array, PDF_Context_S* context, uint64_t ownerId);
long PDF_Array__Add_Referenced_To_Xref(PDF_Array_S* array, PDF_Context_S* context, int32_t mode);
long PDF_Array__Set_Data_Object(PDF_Array_S* array, PDF_Data_Object_S* owner);
PDF_Data_Object_S* PDF_Array__Get_Data_Object(const PDF_Array_S* array);

// Dictionary (keys as text are given without the slash)
long PDF_Dictionary__New(PDF_Dictionary_S** out, PDF_Context_S* context);
long PDF_Dictionary__New_Read(PDF_Dictionary_S** out, PDF_Context_S* context,
                              PDF_Read_Data_S* source, uint64_t offset);
// On success the dictionary owns key and value; on failure both stay the caller's.
long PDF_Dictionary__Add_Entry(PDF_Dictionary_S* dictionary, PDF_Context_S* context,
                               PDF_Name_S* key, PDF_Data_Object_S* value);
long PDF_Dictionary__Add_Data(PDF_Dictionary_S* dictionary, PDF_Context_S* context, const char* key,
                              PDF_Data_Object_S* value);
long PDF_Dictionary__Add_Number(PDF_Dictionary_S* dictionary, PDF_Context_S* context,
                                const char* key, int fractionDigits, double value);
long PDF_Dictionary__Add_Name(PDF_Dictionary_S* dictionary, PDF_Context_S* context, const char* key,
                              const char* name);
long PDF_Dictionary__Add_String(PDF_Dictionary_S* dictionary, PDF_Context_S* context,
                                const char* key, const unsigned char* bytes, uint64_t length,
                                int32_t kind);
long PDF_Dictionary__Add_Boolean(PDF_Dictionary_S* dictionary, PDF_Context_S* context,
                                 const char* key, bool value);
long PDF_Dictionary__Add_Reference(PDF_Dictionary_S* dictionary, PDF_Context_S* context,
                                   const char* key, PDF_Object_S* object);
// Wraps a freshly built value of `kind` and adds it under `key`; `data` is the
// dictionary's, or released, whatever the outcome.
long PdfDictionaryAddTyped(PDF_Dictionary_S* dictionary, PDF_Context_S* context, const char* key,
                           int32_t kind, void* data);
// The dictionary is not const because a successful search moves the cursor. Even code that only
// looks things up changes shared state, so two threads cannot search one dictionary without a
// lock.
PDF_Data_Object_S* PDF_Dictionary__Get_Value(PDF_Dictionary_S* dictionary, const char* key);
int PDF_Dictionary__Contains_Entry(PDF_Dictionary_S* dictionary, const char* key);
// Also moves the cursor, which makes rising indices cheap; jumping back and forth between distant
// entries loses that gain.
long PDF_Dictionary__Get_Entry(PDF_Dictionary_S* dictionary, uint64_t index, PDF_Name_S** key,
                               PDF_Data_Object_S** value);
int PDF_Dictionary__Search_Prefixed_Entry(PDF_Dictionary_S* dictionary, const char* prefix,
                                          uint64_t start, uint64_t* index);
long PDF_Dictionary__Delete_Entry(PDF_Dictionary_S* dictionary, PDF_Context_S* context,
                                  const char* key, int32_t mode);
uint64_t PDF_Dictionary__Number_Of_Entries(const PDF_Dictionary_S* dictionary);
int PDF_Dictionary__Is_Empty(const PDF_Dictionary_S* dictionary);
PDF_Name_S* PDF_Dictionary__Type(PDF_Dictionary_S* dictionary);
PDF_Name_S* PDF_Dictionary__Subtype(PDF_Dictionary_S* dictionary);
long PDF_Dictionary__Move_Entries(PDF_Dictionary_S* destination, PDF_Dictionary_S* source,
                                  PDF_Context_S* context);
uint32_t PDF_Dictionary__Get_Usage_Of_ID(PDF_Dictionary_S* dictionary, uint64_t objectId);
int PDF_Dictionary__Compare(const PDF_Dictionary_S* a, const PDF_Dictionary_S* b);
uint64_t PDF_Dictionary__Length(PDF_Dictionary_S* dictionary, PDF_Context_S* context,
                                PDF_Object_S* owner);
long PDF_Dictionary__Write(PDF_Dictionary_S* dictionary, PDF_Context_S* context,
                           PDF_Object_S* owner, PDF_Write_Data_S* sink, uint64_t offset,
                           uint64_t* length);
long PDF_Dictionary__Delete(PDF_Dictionary_S** dictionary, PDF_Context_S* context, int32_t mode);
long PDF_Dictionary__New_Copy(PDF_Dictionary_S** out, PDF_Context_S* context,
                              const PDF_Dictionary_S* source, bool follow, int32_t mode);
long PDF_Dictionary__Finish_Copy(PDF_Dictionary_S* dictionary);
int PDF_Dictionary__References_Object(PDF_Dictionary_S* dictionary, uint64_t objectId, bool deep,
                                      bool walkMark);
long PDF_Dictionary__Link_References(PDF_Dictionary_S* dictionary, PDF_Context_S* context);
long PDF_Dictionary__Include_References(PDF_Dictionary_S* dictionary, PDF_Context_S* context,
                                        uint64_t ownerId);
long PDF_Dictionary__Add_Referenced_To_Xref(PDF_Dictionary_S* dictionary, PDF_Context_S* context,
                                            int32_t mode);
long PDF_Dictionary__Set_Data_Object(PDF_Dictionary_S* dictionary, PDF_Data_Object_S* owner);
PDF_Data_Object_S* PDF_Dictionary__Get_Data_Object(const PDF_Dictionary_S* dictionary);
