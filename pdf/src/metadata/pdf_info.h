// The document information dictionary (Info): writing and reading its entries
// in three text encodings, keeping them in step with the XMP packet, and its
// PDF/A check.
#pragma once

#include "pdfa/pdf_pdfa_context.h"
#include "support/pdf_types.h"

struct PDF_XMP_S;

#define PDF_ERR_NOT_DICTIONARY (-73L) /* the Info object's value is no dictionary */
#define PDF_ERR_PDFA_INVALID_ENTRY (-137L)

// The six text entries Title..Producer. The exchange record PDF_Info_Content_S,
// its selection bits and the encodings are public (pdf/pdf.h).
#define PDF_INFO_STRINGS (0x3Fu)

// A new Info object (kind 13) around `dictionary` (taken over) or a new empty
// dictionary. A dictionary made here is released again on failure; a given one
// stays the caller's then.
long PDF_Info__New(PDF_Object_S** out, PDF_File_S* file, PDF_Data_Object_S* dictionary);

// Writes the selected Title..Producer texts (an absent or empty text removes
// the entry), stamps ModDate with the current time (and CreationDate with
// `setCreationDate`) and, when `metadata` holds a stream, mirrors all of it into
// its XMP packet. Stops at the first failure, keeping what was written.
long PDF_Info__Set_Info(PDF_Object_S* info, PDF_File_S* file, PDF_Info_Content_S* content,
                        int32_t encoding, PDF_Object_S* metadata);

// Stores in each selected length the length Get_Info_Content delivers. On a
// failure that entry's length becomes 0 and the call stops.
long PDF_Info__Get_Info_Content_Lengths(PDF_Object_S* info, PDF_File_S* file,
                                        PDF_Info_Content_S* content, int32_t encoding);
// Copies each selected entry into its buffer; an absent or non-string entry
// delivers length 0. A buffer too small gives -15 and keeps its length field.
long PDF_Info__Get_Info_Content(PDF_Object_S* info, PDF_File_S* file, PDF_Info_Content_S* content,
                                int32_t encoding);

// Makes the six texts and the two dates agree between Info and the packet.
// `level` (a PDF/A level is set) writes what one side took from the other back
// again, so both hold the same form; `preferXmp` lets the packet win where both
// sides have a value.
long PDF_Info__Sync_With_XMP(PDF_Object_S* info, PDF_File_S* file, PDF_XMP_S* xmp, bool level,
                             bool preferXmp);

// Checks the dictionary for PDF/A with the messages of the validation
// framework; fix bits used: 0x02 dates, 0x20 undefined keys, 0x40 invalid entries.
long PDF_Info__PdfA_Validate_And_Fix(PDF_Object_S* info, PDF_File_S* file,
                                     const PDF_PdfA_Context_S* context);
