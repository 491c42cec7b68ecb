// Helpers shared by the files of src/metadata/.
#pragma once

#include <cstdint>

#include "mrc/pdf_metadata.h"

namespace mrc::metadata {

inline long Pdf(long status) { return JPM_PDF_Handle_Translate_Error(status); }

// Encodings 0-2; the library itself swaps UTF-16 behind FF FE.
inline bool KnownEncoding(long encoding) { return encoding >= 0 && encoding <= 2; }

}  // namespace mrc::metadata
