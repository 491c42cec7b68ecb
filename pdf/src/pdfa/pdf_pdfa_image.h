// PDF/A checks and repairs of image XObjects: the entries of an image
// dictionary, soft masks turned into stencil masks, image masks, the bits per
// component a filter needs, and the image's colour space.
#pragma once

#include <cstdint>

#include "pdfa/pdf_pdfa_context.h"
#include "support/pdf_types.h"

// Validates and (as the context's fix bits allow) repairs one image XObject.
// `catalog` (may be null) answers whether a soft-mask image is also painted
// as an image of its own. `imageMask` receives the image's ImageMask value
// when the closing filter check runs; callers set it to 0 beforehand. Device
// colour spaces met set the context's PDF_PDFA_SEEN_DEVICE_* marks.
// 0 valid after the repairs made, else the first finding's code or a failing
// call's status; -500 a null image, file, context or output.
long PDF_Image__PdfA_Validate_And_Fix(PDF_Object_S* image, PDF_Object_S* catalog, PDF_File_S* file,
                                      PDF_PdfA_Context_S* context, uint8_t* imageMask);
