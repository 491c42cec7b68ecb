// The invisible OCR text of a document's pages, tagging and the alternative
// text of figures, as operations of a whole file: the reader runs over the
// caller's XML, the fonts it used are created, its content is appended to the
// page, and on a tagged document its blocks enter the structure tree.
//
// Every operation answers -500 for a null file and -240 while it is locked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/pdf_types.h"

// The XML page's rotation code (1, 2, 3) as the quarter turns of the layer.
uint8_t PdfHiddenTextQuarterTurns(int xmlRotation);

// -25 no such page, -75 no page tree; the reader's, font, page and structure
// statuses unchanged. `embed` embeds the text fonts; `applyRotation` turns
// the layer by the XML page's rotation.
long PDF_File__Add_Hidden_Text(PDF_File_S* file, uint64_t index, PDF_Callback_Read read, void* user,
                               uint64_t xmlPage, bool embed, bool applyRotation);
// -72 without catalog.
long PDF_File__Add_Tagging(PDF_File_S* file);
long PDF_File__Ignore_Tagging(PDF_File_S* file);
// Encoding 0 PDFDocEncoding, 1 UTF-8, other UTF-16. Null text or length 0
// clears the stored text.
long PDF_File__Set_Image_Alt_Text(PDF_File_S* file, const unsigned char* text, size_t length,
                                  long encoding);
