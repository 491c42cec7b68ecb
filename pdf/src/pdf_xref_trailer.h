// The file's table of indirect objects: owns every object registered in it and
// finds them by object number.
#pragma once

#include "pdf_types.h"

struct PDF_Xref_S;

struct PDF_Xref_Trailer_S {
    PDF_Object_S** objects;  // owned array of owned objects
    size_t count;
    size_t capacity;
    PDF_Xref_S* xref;        // owned; the objects found through the file's cross-reference data
};

long PDF_Xref_Trailer__New(PDF_Xref_Trailer_S** out, PDF_File_S* file);
// Deletes every object (targets of references left alone), then the table.
long PDF_Xref_Trailer__Delete(PDF_Xref_Trailer_S** section, PDF_File_S* file);
// Registers an object; registering it twice is a no-op. The table owns it then.
long PDF_Xref_Trailer__Add_Object(PDF_Xref_Trailer_S* section, PDF_File_S* file,
                                  PDF_Object_S* object);
// The object with this number (registered first, then through the
// cross-reference table), null when none.
PDF_Object_S* PDF_Xref_Trailer__Get_Object(PDF_Xref_Trailer_S* section, uint64_t number);
// Another registered object of equal kind and content, null when none.
PDF_Object_S* PDF_Xref_Trailer__Get_Object_By_Compare(PDF_Xref_Trailer_S* section,
                                                      PDF_Object_S* object);
bool PDF_Xref_Trailer__Contains(const PDF_Xref_Trailer_S* section, const PDF_Object_S* object);
// Unregisters the object (when registered) and deletes it with delete mode 2.
long PDF_Xref_Trailer__Remove_Object(PDF_Xref_Trailer_S* section, PDF_File_S* file,
                                     PDF_Object_S* object);
