// Whether an image's stored data could ever fill the samples it declares.
// Flate and unfiltered rows come only from the bytes present, so their
// length bounds how many rows they can give; other coders (fax, JBIG2, JPEG,
// JPEG 2000) can describe a large plain area in a few bytes and are not
// bounded here. An image its data cannot fill fails as short data when it is
// decoded; knowing so before, nothing is allocated for its declared size and
// it sets no page resolution.
#pragma once

#include <cstdint>

#include "mrc/pdf_image_decode.h"

namespace mrc::render {

// `stored` bytes through `flateStages` Flate stages (none: as they are)
// hold at least `rowBytes` x `height` bytes.
bool DataCanFill(uint64_t stored, uint64_t flateStages, uint64_t rowBytes, uint64_t height);

// The image entry's declared pixels are within what the decoder takes and,
// for a chain of none and Flate stages only, its stored bytes can fill one
// component at its declared depth (the least any colour space needs). A
// stream whose description cannot be read counts as fillable: the decoder
// tells why it is not.
bool ImageCanBeFilled(PDF_Document_S* document, const JPM_PDF_Image_Entry_S& image);

}  // namespace mrc::render
