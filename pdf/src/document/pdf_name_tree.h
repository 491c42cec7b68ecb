// Name trees of the catalog's Names dictionary: embedded files (EmbeddedFiles)
// inserted in sorted order and found again, named destinations (Dests) of a
// deleted page removed, and the PDF/A answer for the Names dictionary.
//
// Trees come from files: Kids are followed with visited marks and a depth cap
// (a cycle or a tree too deep is malformed, -84), and a Names array is read in
// whole pairs only.
#pragma once

#include "support/pdf_types.h"

#define PDF_ERR_NAME_PRESENT (-37L) /* the name is already in the tree */
#define PDF_ERR_NAME_TREE (-84L)    /* malformed name tree */

// Inserts (name) -> reference to `fileSpec` into EmbeddedFiles (created as an
// empty direct dictionary when absent), keeping keys sorted and every Limits
// on the path wide enough. -500 null Names dictionary, file, name or object;
// -37 name present; -84 malformed tree. On failure the tree is unchanged.
long PDF_Names_Dictionary__Add_FileSpec(PDF_Dictionary_S* names, PDF_File_S* file, const char* name,
                                        PDF_Object_S* fileSpec);

// 1 when a value of the EmbeddedFiles tree refers to `object`, else 0 (also
// for null arguments or a missing tree).
int PDF_Names_Dictionary__Contains_FileSpec(PDF_Dictionary_S* names, PDF_Object_S* object);

// The file specification whose F string equals `fileName`, depth first in tree
// order; null when none (or null arguments).
PDF_Object_S* PDF_Names_Dictionary__Find_FileSpec(PDF_Dictionary_S* names, const char* fileName);

// Removes from the Dests tree every pair whose destination (an array, or a
// dictionary whose first entry is one) refers to `page`. -500 null names or
// file; 0 for a null page or without Dests; -84 malformed tree.
long PDF_Names_Dictionary__Delete_Page(PDF_Dictionary_S* names, PDF_File_S* file,
                                       PDF_Object_S* page);

// Name trees are not checked for PDF/A: reports "Name tree check not
// supported!" (-99, error) and answers -500.
long PDF_Names_Dictionary__PdfA_Validate_And_Fix(PDF_Dictionary_S* names, PDF_File_S* file);
