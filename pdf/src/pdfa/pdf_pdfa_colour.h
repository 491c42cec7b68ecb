// PDF/A checks of colour-space values: device spaces, CIE-based spaces with
// their parameter dictionaries, ICC-based spaces and Indexed spaces.
#pragma once

#include <cstdint>

#include "pdfa/pdf_pdfa_context.h"
#include "support/pdf_types.h"

// Validates a colour-space value (a name or an array; references followed).
// Messages name `entry` and carry `label` as context text. `colourCode`
// receives the PDF_Colorspace_Type code, `components` the component count
// (both cleared first). An Indexed space with a DeviceGray or DeviceRGB base
// sets the context's PDF_PDFA_SEEN_DEVICE_GRAY or _RGB mark.
// -500 any null argument.
long PDF_Image__PdfA_Validate_And_Fix__ColorSpace(PDF_Data_Object_S* value, const char* entry,
                                                  const char* label, PDF_File_S* file,
                                                  PDF_PdfA_Context_S* context, int32_t* colourCode,
                                                  uint32_t* components);

// The parameter dictionary of a CalGray (10), CalRGB (11) or Lab (12) space;
// -28 for another code. There is no repair: findings go to `sink` as errors.
long PdfAColourCieDictionary(PDF_Dictionary_S* parameters, int32_t code, PDF_Message_S* sink,
                             const PDF_PdfA_Context_S* context);
