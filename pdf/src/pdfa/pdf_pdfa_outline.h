// PDF/A check and repair of the document outline, and of the destination
// arrays and actions the catalog (OpenAction) and outline items carry.
//
// `warning` sends findings at warning severity whatever the fix bits (the
// catalog passes its 0x40 bit). Items come from files: siblings are walked in
// a loop, every item is marked when met (a cycle or a second parent ends the
// list as a malformed item) and the descent along First is capped.
//
// Statuses: 0 valid (possibly repaired), -86 bad destination, -89 bad action,
// -87 bad outline item or root, -133 undefined entry, -135 corrupted entry,
// -136 missing entry, -137 invalid entry, -500 missing argument.
#pragma once

#include "pdfa/pdf_pdfa_context.h"
#include "support/pdf_types.h"

#define PDF_ERR_PDFA_DESTINATION (-86L)
#define PDF_ERR_PDFA_OUTLINE (-87L)
#define PDF_ERR_PDFA_ACTION (-89L)

// The outline root object (the catalog's Outlines) and every item below it.
long PDF_Outline__PdfA_Validate_And_Fix(PDF_Object_S* root, PDF_File_S* file,
                                        PDF_PdfA_Context_S* context, bool warning);

// An explicit destination; `remote` for GoToR (page number instead of a page).
long PDF_Outline__PdfA_Validate_And_Fix__Destination(PDF_Array_S* destination, PDF_File_S* file,
                                                     PDF_PdfA_Context_S* context, bool warning,
                                                     bool remote);

// An action dictionary: GoTo, GoToR, URI and four Named actions.
long PDF_Outline__PdfA_Validate_And_Fix__Action(PDF_Dictionary_S* action, PDF_File_S* file,
                                                PDF_PdfA_Context_S* context, bool warning);
