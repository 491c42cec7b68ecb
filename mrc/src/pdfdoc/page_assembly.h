// The pieces of building a PDF page from a page record.
#pragma once

#include <cstdint>

#include "mrc/pdf_document.h"

namespace mrc::pdfdoc {

struct ImageObjectOptions {
    uint64_t profile_id = 0;
    uint64_t mask_id = 0;
    uint64_t optional_content_id = 0;
    bool image_mask = false;
    bool interpolate = false;
    bool invert = false;
};

// Adds the ICC profile held in `box` (the trailing profile bytes of a 'colr'
// box, the whole data of any other) with `components`; -70 when the box holds
// no profile bytes, -72.
long AddIcc(PDF_Document_S* pdf, JPM_Memory_S* memory, JPM_Box_S* box, uint64_t components,
            uint64_t* profile_id);

// Adds one coded image. An image mask must be 1-bit (-11) and not JPEG 2000
// (-31). -70 when the box holds fewer bytes than the image's length.
long AddImageObject(PDF_Document_S* pdf, JPM_Memory_S* memory, const JPM_PDF_Page_Image_S* image,
                    const ImageObjectOptions& options, uint64_t* image_id);

}  // namespace mrc::pdfdoc
