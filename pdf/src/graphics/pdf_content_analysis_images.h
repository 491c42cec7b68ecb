// The images a content paints, with the matrix in force at each paint, walked
// through the form XObjects it paints. Above the content layer because the
// hidden flag asks the optional-content state of each image.
//
// The walk parses the content (each stream loses its Flate stages in place, as
// every parse does) and keeps a graphics-state stack that starts with the
// identity: q pushes, Q pops, cm with six numbers multiplies the top. After a Q
// that empties the stack no matrix is in force: cm and Do are passed over
// until a q starts again from the identity; a Q on the empty stack gives -500.
// A form is walked with its own Resources under its Matrix times the current
// matrix; a form already on the path being walked, one nested deeper than
// 100 forms, and any form after 100000 entered in one walk are passed over.
// A form without Resources paints nothing that can be resolved.
#pragma once

#include "content/pdf_content_editing.h"
#include "support/pdf_types.h"

// Forms nested deeper than this are not entered.
inline constexpr int kPdfMaxFormDepth = 100;
// Forms entered in one walk at most.
inline constexpr uint64_t kPdfMaxFormsWalked = 100000;

// The number of image paints (those of painted forms included).
long PDF_Content_Stream__Get_Painted_Images_Count(PDF_Data_Object_S* contents, PDF_File_S* file,
                                                  PDF_Dictionary_S* resources, uint64_t* count);
// One record per image paint, in content order, a form's paints where the
// form is painted. Matrices map image space to the space of `contents`. At
// most `capacity` records are written; -15 when there are more. The hidden
// flag follows the catalog's default optional-content configuration (a null
// catalog hides nothing).
long PDF_Content_Stream__Get_Painted_Images(PDF_Data_Object_S* contents, PDF_File_S* file,
                                            PDF_Object_S* catalog, PDF_Dictionary_S* resources,
                                            PDF_Page_Painted_Image_S* records, uint64_t capacity,
                                            uint64_t* count);
