// The PDF page record's internal helpers, shared by the files of
// src/pdfpage/ and the tests.
#pragma once

#include <cstdint>

#include "mrc/coders.h"
#include "mrc/pdf_page.h"

namespace mrc::pdfpage {

// Frees an image with its data box and its colour specification reference;
// clears *image. Stops at the first failing release.
long DeleteImage(JPM_PDF_Page_Image_S** image, JPM_Memory_S* memory);

// A new 'jp2c' box holding a copy of the data of `from` (null for a null
// `from`). -500 when a piece is read or written short; the new box is freed
// on any failure.
long DuplicateBox(JPM_Box_S* from, JPM_Memory_S* memory, JPM_Box_S** to);

// The layer records a coded page hands over; null ones count as off.
struct CodedLayers {
    JPM_Layer_Props_S* background = nullptr;
    JPM_Layer_Props_S* foreground = nullptr;
    JPM_Layer_Props_S* mask = nullptr;
    JPM_Layer_Props_S* thumbnail = nullptr;
};

// Builds the layer nodes and the thumbnail of a coded page from its layer
// records, taking their boxes over (the records' box pointers are cleared).
// -51 for a foreground without mask; -72.
long AddLayerNodes(JPM_PDF_Page_S* page, JPM_Memory_S* memory, const CodedLayers& layers);

// Stores `length` profile bytes in a new 'jp2c' box as the page's ICC box.
// -500 when fewer bytes were stored.
long AddIccProfile(JPM_PDF_Page_S* page, JPM_Memory_S* memory, const unsigned char* profile,
                   uint64_t length);

}  // namespace mrc::pdfpage
