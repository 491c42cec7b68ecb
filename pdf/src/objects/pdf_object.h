// Indirect objects held in memory: the targets of references, with the
// bookkeeping the walks over the object graph need.
#pragma once

#include "support/pdf_types.h"

struct PDF_Xref_Entry_S;

struct PDF_Object_S {
    bool walkMark;           // set by the link and register walks
    bool deleting;           // set while being deleted further up the call chain
    bool comparing;          // set while taking part in a comparison
    bool followedReference;  // set while a reference chain passes through
    bool openDocument;       // placed before a linearised file's first page with all below
    PDF_Object_S* copy;      // copy made in the current copy operation; not owned
    uint64_t number;         // 0 until numbered
    uint64_t generation;
    uint64_t id;           // file-wide serial, never changes
    uint64_t referencing;  // references targeting the object
    uint64_t pagesUsing;
    uint64_t minSize;
    PDF_Data_Object_S* value;  // owned
    int32_t kind;              // PDF_Object_Type
    void* info;                // owned per-kind record
    PDF_Read_Data_S* pendingSource;
    uint64_t pendingOffset;
    PDF_Context_S* pendingFile;
    PDF_Context_S* context;  // the file it was made in; not owned
    // The cross-reference entry last seen holding the object, a hint checked
    // before use (pdf_xref_edit.cpp); good while the stamp is the table's.
    PDF_Xref_Entry_S* xrefEntry;
    uint64_t xrefEntryStamp;
};

long PDF_Object__New(PDF_Object_S** out, PDF_Context_S* context, PDF_Data_Object_S* value,
                     uint64_t number, uint64_t generation, int32_t kind);
long PDF_Object__Delete(PDF_Object_S** object, PDF_Context_S* context, int32_t mode);
// Swaps what two records hold (number, generation, value, kind, per-kind
// record, place in the file) and leaves what references and walks know of
// each (ID, reference count, marks). A record that references hold can so
// take another object's content, and the other record the old content to be
// released, where releasing the held record would leave the references on
// freed memory. REQUIRES: both from the same file.
void PdfObjectExchangeContent(PDF_Object_S* a, PDF_Object_S* b);
// The kind an object gets from its value (Type and Subtype of dictionaries).
int32_t PdfObjectKindOfValue(const PDF_Data_Object_S* value);
// Gives a stream value the object's number and generation, which messages
// about its data name.
void PdfObjectNameStream(PDF_Object_S* object);

// Reads only the header "N G obj"; the value stays in the source until first use.
// Returns the header's byte count, 0 when there is no header (nothing created).
long PDF_Object__New_Read(PDF_Object_S** out, PDF_Context_S* context, PDF_Read_Data_S* source,
                          uint64_t offset);
// Parses a pending value: -100 when it cannot be parsed, then and on every later call.
long PdfObjectReadPending(PDF_Object_S* object);
// Parses an object-stream member from memory; -93 when nothing parses.
long PDF_Object__Read_Data(PDF_Object_S* object, PDF_Context_S* context, const unsigned char* bytes,
                           size_t length);

// The value (a pending value is read first); null when it cannot be read.
PDF_Data_Object_S* PDF_Object__Get_Data(PDF_Object_S* object);
int32_t PDF_Object__Type(PDF_Object_S* object);
long PDF_Object__Set_Type(PDF_Object_S* object, int32_t kind);
int32_t PDF_Object__Data_Type(PDF_Object_S* object);
PDF_Data_Object_S* PDF_Object__Pull_Data(PDF_Object_S* object);
int PDF_Object__Compare(PDF_Object_S* a, PDF_Object_S* b);
// A counter of changes that can move an existing object to another reuse
// candidate group (its kind, its value replaced, its stream's data length);
// indexes over objects rebuild when it moved. One per file, so that a change
// in one document leaves the indexes of the others as they are.
void PdfObjectKeysChanged(PDF_Context_S* context);
uint64_t PdfObjectKeysEpoch(const PDF_Context_S* context);

uint64_t PDF_Object__Number(const PDF_Object_S* object);
uint64_t PDF_Object__Generation(const PDF_Object_S* object);
long PDF_Object__Set_Number(PDF_Object_S* object, uint64_t number);
long PDF_Object__Set_Generation(PDF_Object_S* object, uint64_t generation);
uint64_t PDF_Object__ID(const PDF_Object_S* object);
uint64_t PDF_Object__Numbers_Length(const PDF_Object_S* object);
uint64_t PDF_Object__Data_Offset(const PDF_Object_S* object);
uint64_t PDF_Object__MinSize(const PDF_Object_S* object);
long PDF_Object__Set_MinSize(PDF_Object_S* object, uint64_t size);
// Natural written length (numbers + value + 14), at least MinSize.
uint64_t PDF_Object__Length(PDF_Object_S* object, PDF_Context_S* context);
long PDF_Object__Write(PDF_Object_S* object, PDF_Context_S* context, PDF_Write_Data_S* sink,
                       uint64_t offset, uint64_t* length);
long PDF_Object__Write_Numbers(const PDF_Object_S* object, PDF_Write_Data_S* sink, uint64_t offset,
                               uint64_t* length);

long PDF_Object__Add_Referencing(PDF_Object_S* object);
long PDF_Object__Remove_Referencing(PDF_Object_S* object);
uint64_t PDF_Object__Num_Referencings(const PDF_Object_S* object);
bool PDF_Object__Access(const PDF_Object_S* object);
long PDF_Object__Set_Access(PDF_Object_S* object);
long PDF_Object__Clear_Access(PDF_Object_S* object);
bool PDF_Object__Get_Followed_Ref_Flag(const PDF_Object_S* object);
long PDF_Object__Set_Followed_Ref_Flag(PDF_Object_S* object, bool flag);
bool PDF_Object__Was_Read_From_File(const PDF_Object_S* object);

long PDF_Object__New_Copy(PDF_Object_S** out, PDF_Context_S* context, bool follow,
                          PDF_Object_S* source, int32_t mode);
long PDF_Object__Finish_Copy(PDF_Object_S* object);
long PDF_Object__Link_References(PDF_Object_S* object, PDF_Context_S* context);
long PDF_Object__Include_References(PDF_Object_S* object, PDF_Context_S* context);
long PDF_Object__Add_Referenced_To_Xref(PDF_Object_S* object, PDF_Context_S* context, int32_t mode);
// Clears the walk mark of `object` and of every marked object reached from it
// through marked objects: all that one marking walk from it set, and nothing
// of the rest of the file. An error (out of memory, nested too deep) leaves
// some marks set: the caller then clears them all.
long PDF_Object__Clear_Access_Reached(PDF_Object_S* object, PDF_Context_S* context);

uint64_t PDF_Object__Pages_Using_Me(const PDF_Object_S* object);
long PDF_Object__Reset_Pages_Using_Me(PDF_Object_S* object);
// Counts the listed pages that use the object; with `recursive` also for the
// objects its value refers to. Pages themselves and counted objects are skipped.
long PDF_Object__Calc_Pages_Using_Me(PDF_Object_S* object, PDF_Object_S** pages, uint64_t count,
                                     bool recursive);
