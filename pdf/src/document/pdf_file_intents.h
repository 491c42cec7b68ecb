// The PDF/A output intent of a whole file: set from a predefined profile,
// read, compared, copied from another file, and its profile installed as the
// default colour space of pages. Colour kinds: 0 none, 1 gray, 2 RGB, 3 CMYK.
#pragma once

#include "support/pdf_types.h"

// The catalog's PDF/A intents replaced by one over predefined profile 0
// (sRGB) or 1 (gray); -106 for any other number.
long PDF_File__Set_PdfA_Output_Intent(PDF_File_S* file, int32_t predefined);
// Colour kind and profile stream ID of the PDF/A intent; both 0 without one.
long PDF_File__Get_PdfA_Output_Intent(PDF_File_S* file, int* colourKind, uint64_t* profileId);
// 1 when the intent's profile equals the predefined one byte for byte after
// decoding; 0 otherwise, also for a null or locked file.
int PDF_File__Has_Predefined_PdfA_Output_Intent(PDF_File_S* file, int32_t predefined);
// 1 when both files have an intent of the same colour kind whose profiles are
// equal; 0 otherwise (two files without intents are not equal).
int PDF_File__Equal_PdfA_Output_Intents(PDF_File_S* file, PDF_File_S* other);
// The source's PDF/A intent with its profile copied into this file (in place
// of its own); nothing when the source has none.
long PDF_File__Copy_PdfA_Output_Intent(PDF_File_S* file, PDF_File_S* source);
// Every page, in order, gets the profile as DefaultGray, DefaultRGB or
// DefaultCMYK (by kind); existing entries stay. The first failure ends it.
long PDF_File__Set_Profile_as_DefaultColorspace(PDF_File_S* file, int kind, uint64_t profileId);
// A CMYK intent's profile as DefaultCMYK of every page; *copied tells whether
// the intent was CMYK. Other kinds change nothing.
long PdfFileCopyCmykIntentToResources(PDF_File_S* file, bool* copied);
// The page gets the default colour space of the intent's kind over its
// profile; nothing changes without an intent. -25 no such page.
long PDF_File__Set_Page_Colors_To_Intent(PDF_File_S* file, uint64_t page);
