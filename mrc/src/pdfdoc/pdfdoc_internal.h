// Helpers shared by the files of src/pdfdoc/ and its tests.
#pragma once

#include <cstdint>

#include "mrc/pdf_document.h"

namespace mrc::pdfdoc {

// The library status translated; a shorthand for the many call sites.
inline long Pdf(long status) { return JPM_PDF_Handle_Translate_Error(status); }

// PDF colour-space code of an engine colour space (0 when there is none).
uint64_t PdfColourSpace(long engine_colourspace);

// PDF filter code of an engine coder (1, no filter, for the uncoded ones).
uint8_t CoderToFilter(long coder);

// The filter record of an image coded by `coder`.
PDF_Filter_S FilterFor(long coder, uint64_t components, uint64_t bits, uint64_t width,
                       uint64_t height, uint64_t pdf_colourspace);

// PDF_Document_Add_Image with one filter record, or none for filter 1.
long AddImage(PDF_Document_S* pdf, const PDF_Image_Properties_S& properties,
              const unsigned char* data, uint64_t length, const PDF_Filter_S* filter,
              uint64_t* image_id);

}  // namespace mrc::pdfdoc
