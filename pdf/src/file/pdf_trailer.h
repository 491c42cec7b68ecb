// The trailer of a cross-reference section: its dictionary (Root, Info, ID,
// Encrypt, Prev, XRefStm, Size) and the startxref offset written after it.
//
// Written form: "trailer\n" DICT "\nstartxref\n" OFFSET "\n%%EOF\n". The
// dictionary is written without an owning object, so its strings (the file
// identifier) are never encrypted.
#pragma once

#include "support/pdf_types.h"

struct PDF_PdfA_Context_S;
struct PDF_Info_Content_S;
struct PDF_Xref_S;

#define PDF_ERR_TRAILER_NO_ROOT (-70L) /* no Root, no trailer dictionary, or Size missing */

struct PDF_Trailer_S {
    PDF_Dictionary_S* dictionary;  // owned
    uint64_t startxref;
};

// A trailer whose Root refers to `catalog` (no Root when it is null).
long PDF_Trailer__New(PDF_Trailer_S** out, PDF_File_S* file, PDF_Object_S* catalog);
// Reads the keyword and the dictionary; returns the bytes consumed, 0 on failure.
// Above repair level 0 a damaged keyword is skipped with a warning.
long PDF_Trailer__New_Read(PDF_Trailer_S** out, PDF_File_S* file, PDF_Read_Data_S* source,
                           uint64_t offset);
// Copies Size, Prev, Root, Encrypt, Info and ID (those present, in this order) of a
// cross-reference stream's dictionary; -70 without Size.
long PDF_Trailer__New_from_Stream(PDF_Trailer_S** out, PDF_File_S* file, PDF_Stream_S* stream);
long PDF_Trailer__Delete(PDF_Trailer_S** trailer, PDF_File_S* file);

uint64_t PDF_Trailer__Length(PDF_Trailer_S* trailer, PDF_File_S* file);
// -9 on a short write or when the total differs from PDF_Trailer__Length.
long PDF_Trailer__Write(PDF_Trailer_S* trailer, PDF_File_S* file, PDF_Write_Data_S* sink,
                        uint64_t offset, uint64_t* written);

// Moves every entry of `other` into this trailer; equal keys are replaced.
long PDF_Trailer__Move_Content(PDF_Trailer_S* trailer, PDF_Trailer_S* other, PDF_File_S* file);
long PDF_Trailer__Set_Startxref(PDF_Trailer_S* trailer, uint64_t offset);
long PDF_Trailer__Set_Number_Of_Objects(PDF_Trailer_S* trailer, PDF_File_S* file, uint64_t count);
// Deletes the entry; a non-zero offset is stored as its new value.
long PDF_Trailer__Set_Prev_Offset(PDF_Trailer_S* trailer, PDF_File_S* file, uint64_t offset);
long PDF_Trailer__Set_XRefStm_Offset(PDF_Trailer_S* trailer, PDF_File_S* file, uint64_t offset);
// The entry's number; 0 when it is absent or not a number.
uint64_t PDF_Trailer__Prev_Offset(PDF_Trailer_S* trailer);
uint64_t PDF_Trailer__XRefStm_Offset(PDF_Trailer_S* trailer);

// The objects Root and Info refer to; null unless the entry is a reference.
PDF_Object_S* PDF_Trailer__Get_Catalog_Object(PDF_Trailer_S* trailer);
PDF_Object_S* PDF_Trailer__Get_Info_Object(PDF_Trailer_S* trailer);
// The Root value of any kind, or null.
PDF_Data_Object_S* PDF_Trailer__Get_Catalog_Entry(PDF_Trailer_S* trailer);
// Encrypt followed through references; when it ends in a dictionary, the last
// object passed is marked as the encryption dictionary and the dictionary returned.
PDF_Dictionary_S* PDF_Trailer__Get_Encryption_Dictionary(PDF_Trailer_S* trailer,
                                                         PDF_Xref_Trailer_S* section);
long PDF_Trailer__Remove_Encryption_Dictionary(PDF_Trailer_S* trailer, PDF_File_S* file);
long PDF_Trailer__Set_Encryption_Dict(PDF_Trailer_S* trailer, PDF_File_S* file,
                                      PDF_Object_S* object);
// The ID array (references followed), or null.
PDF_Array_S* PDF_Trailer__Get_File_Id(PDF_Trailer_S* trailer);
PDF_Dictionary_S* PDF_Trailer__Get_Dictionary(PDF_Trailer_S* trailer);
long PDF_Trailer__Add_Reference(PDF_Trailer_S* trailer, PDF_File_S* file, const char* key,
                                PDF_Object_S* object);
long PDF_Trailer__Link_References(PDF_Trailer_S* trailer, PDF_File_S* file);

// ID = two equal new identifiers: 16 random bytes as 32 lowercase hex digits.
long PDF_Trailer__Set_ID(PDF_Trailer_S* trailer, PDF_File_S* file);
// With a valid ID (two elements, the first a string) only the second is renewed;
// otherwise a new ID is set.
long PDF_Trailer__Update_ID(PDF_Trailer_S* trailer, PDF_File_S* file);
// Deep copy of the source's ID array; nothing when the source has none.
long PDF_Trailer__Copy_ID(PDF_Trailer_S* trailer, PDF_Trailer_S* source, PDF_File_S* file);

// The Info entries for the record's selection (pdf_trailer_info.cpp); without an
// Info object every selected length is 0.
long PDF_Trailer__Get_Info_Content(PDF_Trailer_S* trailer, PDF_File_S* file,
                                   PDF_Info_Content_S* content, int32_t encoding);
long PDF_Trailer__Get_Info_Content_Lengths(PDF_Trailer_S* trailer, PDF_File_S* file,
                                           PDF_Info_Content_S* content, int32_t encoding);
// Takes the direct Info dictionary `value` out of the trailer into an object
// of its own, numbered in `xref` after the highest; the caller then refers to
// *info. A failure after the entry left the trailer releases the value.
long PdfTrailerMoveInfoIntoObject(PDF_Trailer_S* trailer, PDF_File_S* file, PDF_Xref_S* xref,
                                  PDF_Data_Object_S* value, PDF_Object_S** info);

// PDF/A check of the trailer's entries (pdf_trailer_pdfa.cpp). Fix bits used:
// 0x02 a direct Info becomes an object registered in `section`, 0x20 entries
// the trailer does not define are removed, 0x40 an invalid Info is removed.
// Encrypt is refused (-134). The Info object is checked in turn; the catalog
// is checked by the catalog's own validator.
long PDF_Trailer__PdfA_Validate_And_Fix(PDF_Trailer_S* trailer, PDF_File_S* file,
                                        PDF_Xref_Trailer_S* section,
                                        const PDF_PdfA_Context_S* context);
