// The tagged value (a kind and one typed object) that containers hold and
// indirect objects own, and the indirect reference.
#pragma once

#include "support/pdf_types.h"

struct PDF_Data_Object_S {
    int32_t kind;  // PDF_Data_Object_Type
    void* data;    // owned typed object; null for null values
};

// Either has a target (and holds one count on it) or a pending number resolved
// through `file` on first use.
struct PDF_Reference_S {
    PDF_Data_Object_S* owner;  // back link, not owned
    PDF_Context_S* file;
    PDF_Object_S* target;  // not owned, counted
    uint64_t pendingNumber;
    uint64_t pendingGeneration;
};

// Tagged value
long PDF_Data_Object__New(PDF_Data_Object_S** out, PDF_Context_S* context, int32_t kind,
                          void* data);
// Bytes consumed, 0 when no value is there (or it nests beyond the bound).
long PDF_Data_Object__New_Read(PDF_Data_Object_S** out, PDF_Context_S* context,
                               PDF_Read_Data_S* source, uint64_t offset);
long PDF_Data_Object__Delete(PDF_Data_Object_S** value, PDF_Context_S* context, int32_t mode);
// Releases a typed object that was never wrapped (e.g. when wrapping failed).
long PdfDataObjectDeleteTyped(int32_t kind, void* data, PDF_Context_S* context, int32_t mode);
long PDF_Data_Object__New_Copy(PDF_Data_Object_S** out, PDF_Context_S* context,
                               const PDF_Data_Object_S* value, bool follow, int32_t mode);
long PDF_Data_Object__Finish_Copy(PDF_Data_Object_S* value);
uint64_t PDF_Data_Object__Length(PDF_Data_Object_S* value, PDF_Context_S* context,
                                 PDF_Object_S* owner);
long PDF_Data_Object__Write(PDF_Data_Object_S* value, PDF_Context_S* context, PDF_Object_S* owner,
                            PDF_Write_Data_S* sink, uint64_t offset, uint64_t* length);
int32_t PDF_Data_Object__Type(const PDF_Data_Object_S* value);
int32_t PDF_Data_Object__Type_Follow(PDF_Data_Object_S* value);
void* PDF_Data_Object__Get_Data(const PDF_Data_Object_S* value);
void* PDF_Data_Object__Get_Data_Of_Type(const PDF_Data_Object_S* value, int32_t kind);
void* PDF_Data_Object__Get_Data_Of_Type_Follow(PDF_Data_Object_S* value, int32_t kind);
// The dictionary or stream a value holds or refers to, or null.
PDF_Dictionary_S* PdfDictionaryOf(PDF_Data_Object_S* value);
PDF_Stream_S* PdfStreamOf(PDF_Data_Object_S* value);
PDF_Data_Object_S* PDF_Data_Object__Follow_References(PDF_Data_Object_S* value);
PDF_Object_S* PDF_Data_Object__Get_Referenced_Object(PDF_Data_Object_S* value);
int PDF_Data_Object__Is_Empty(const PDF_Data_Object_S* value);
int PDF_Data_Object__Compare(const PDF_Data_Object_S* a, const PDF_Data_Object_S* b);
int PDF_Data_Object__Version(const PDF_Data_Object_S* value);
// Points the typed object's back link at this wrapper.
void PdfDataObjectSetBackLink(PDF_Data_Object_S* value);
// `context` holds the values (either may be an object's whole value).
long PDF_Data_Object__Exchange_Data(PDF_Data_Object_S* a, PDF_Data_Object_S* b,
                                    PDF_Context_S* context);
int PDF_Data_Object__References_Object(PDF_Data_Object_S* value, uint64_t objectId, bool deep,
                                       bool walkMark);
uint32_t PDF_Data_Object__Get_Usage_Of_ID(PDF_Data_Object_S* value, uint64_t objectId);
long PDF_Data_Object__Link_References(PDF_Data_Object_S* value, PDF_Context_S* context);
long PDF_Data_Object__Include_References(PDF_Data_Object_S* value, PDF_Context_S* context,
                                         uint64_t ownerId);
long PDF_Data_Object__Replace_Reference(PDF_Data_Object_S* value, PDF_Context_S* context);
long PDF_Data_Object__Add_Referenced_To_Xref(PDF_Data_Object_S* value, PDF_Context_S* context,
                                             int32_t mode);

long PDF_Data_Object__Calc_Pages_Using_Referenced_Objects(PDF_Data_Object_S* value,
                                                          PDF_Object_S** pages, uint64_t count,
                                                          bool recursive);

// Reference
long PDF_Reference__New(PDF_Reference_S** out, PDF_Context_S* context, PDF_Object_S* target,
                        uint64_t pendingNumber, uint64_t pendingGeneration);
// A new reference value to `target`; nothing is left behind on failure.
long PdfReferenceNewValue(PDF_Data_Object_S** out, PDF_Context_S* context, PDF_Object_S* target);
// A reference to object 0 creates nothing but returns its byte count (read as null).
long PDF_Reference__New_Read(PDF_Reference_S** out, PDF_Context_S* context, PDF_Read_Data_S* source,
                             uint64_t offset);
long PDF_Reference__Set_Object(PDF_Reference_S* reference, PDF_Object_S* object);
PDF_Object_S* PDF_Reference__Get_Object(PDF_Reference_S* reference);
// 0 when unresolved (IDs start at 1).
uint64_t PDF_Reference__Get_Object_ID(PDF_Reference_S* reference);
uint64_t PDF_Reference__Get_ObjectNumber(const PDF_Reference_S* reference);
long PDF_Reference__Release_Object(PDF_Reference_S* reference);
long PDF_Reference__Link_Object(PDF_Reference_S* reference);
uint64_t PDF_Reference__Length(const PDF_Reference_S* reference);
long PDF_Reference__Write(const PDF_Reference_S* reference, PDF_Write_Data_S* sink, uint64_t offset,
                          uint64_t* length);
int PDF_Reference__Compare(PDF_Reference_S* a, PDF_Reference_S* b);
long PDF_Reference__Delete(PDF_Reference_S** reference, PDF_Context_S* context, int32_t mode);
long PDF_Reference__New_Copy(PDF_Reference_S** out, PDF_Context_S* context, PDF_Reference_S* source,
                             bool follow, int32_t mode);
long PDF_Reference__Finish_Copy(PDF_Reference_S* reference);
int PDF_Reference__References_Object(PDF_Reference_S* reference, uint64_t objectId, bool deep,
                                     bool walkMark);
long PDF_Reference__Add_Referenced_To_Xref(PDF_Reference_S* reference, PDF_Context_S* context,
                                           int32_t mode);
long PDF_Reference__Pull_Data(PDF_Reference_S** reference, PDF_Context_S* context,
                              PDF_Data_Object_S** value);
long PDF_Reference__Set_Data_Object(PDF_Reference_S* reference, PDF_Data_Object_S* owner);
PDF_Data_Object_S* PDF_Reference__Get_Data_Object(const PDF_Reference_S* reference);
