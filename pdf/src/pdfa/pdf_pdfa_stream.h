// PDF/A check and repair of a stream dictionary: Length, the filter chain and
// its decoding parameters, and the entries that point outside the file. Every
// stream's validator runs it on the stream first and may use the id of the
// last filter it reports (image checks decide on bits per component by it).
#pragma once

#include <cstdint>

#include "pdfa/pdf_pdfa_context.h"
#include "support/pdf_types.h"

// A forbidden or unknown filter, or parameters for a filter that takes none.
#define PDF_ERR_PDFA_FORBIDDEN_FILTER (-138L)

// 0 when the dictionary conforms or was repaired within the context's fix bits
// (0x02, 0x20, 0x40, 0x80). *filterId, when given, receives the PDF_Filter_Type
// of the last filter, 1 (none) without Filter. -500 a missing argument; -54 no
// dictionary or a Length that is no integer; -78 Filter or DecodeParms of the
// wrong kind; -133..-138 findings that were not repaired (each is sent to the
// file's message sink first).
long PDF_Stream__PdfA_Validate_And_Fix(PDF_Stream_S* stream, PDF_File_S* file,
                                       PDF_PdfA_Context_S* context, uint8_t* filterId);

// The two steps behind it, open for the tests. `filter` and `decodeParms` are
// the dictionary's values (either may be null).
long PDF_Stream__PdfA_Validate_And_Fix__Filters(PDF_Dictionary_S* dictionary,
                                                PDF_Data_Object_S* filter,
                                                PDF_Data_Object_S* decodeParms, PDF_File_S* file,
                                                PDF_PdfA_Context_S* context, uint8_t* filterId);
// One filter with its parameter dictionary (null when none).
long PDF_Stream__PdfA_Validate_And_Fix__DecodeParams(uint8_t filterId, const PDF_Name_S* filterName,
                                                     PDF_Dictionary_S* parameters, PDF_File_S* file,
                                                     PDF_PdfA_Context_S* context);
