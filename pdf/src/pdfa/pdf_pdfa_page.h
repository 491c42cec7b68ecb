// PDF/A validation and repair of the page tree and of page dictionaries.
// Findings go to the file's message sink: a warning (severity 11) when the
// context's fix bits allow the repair, which is then made in place, else an
// error (severity 91) that ends the walk with its code. Repairs already made
// stay when a later finding ends the walk.
//
// Trees and Parent chains come from files: the walk refuses a node met again
// on its path and goes at most kPdfPageTreeMaxDepth nodes deep (-75).
#pragma once

#include "pdfa/pdf_pdfa_context.h"
#include "support/pdf_types.h"

// Validates the whole tree below the root: every node's entries, Count
// (repaired under 0x02), and every page through PDF_Page__PdfA_Validate_And_Fix.
// -500 for a null root or file; -75 malformed node; -76 bad Resources or
// box; -133/-136/-137 findings that may not be repaired; statuses of the
// page, resource, image and font checks unchanged.
long PDF_Page_Tree__PdfA_Validate_And_Fix(PDF_Object_S* root, PDF_Object_S* catalog,
                                          PDF_File_S* file, PDF_PdfA_Context_S* context);

// Validates one page dictionary with the values its tree node hands down
// (each may be null), then its resources in force and its content. `parent`
// is the tree node holding the page. -500 for a null page, file, context or
// parent; -76 no page dictionary or a malformed entry; -133/-136/-137
// findings that may not be repaired; statuses of the checks called unchanged.
long PDF_Page__PdfA_Validate_And_Fix(PDF_Object_S* page, PDF_Object_S* catalog, PDF_File_S* file,
                                     PDF_PdfA_Context_S* context, PDF_Object_S* parent,
                                     PDF_Data_Object_S* resources, PDF_Data_Object_S* mediaBox,
                                     PDF_Data_Object_S* cropBox, PDF_Data_Object_S* bleedBox,
                                     PDF_Data_Object_S* trimBox, PDF_Data_Object_S* artBox);
