// LZW codec of the LZWDecode filter, in the early-change form (also TIFF's).
#pragma once

#include "support/pdf_types.h"

// LZW status codes (PDF_ERR_LZW_CORRUPT, PDF_ERR_LZW_BIT_REVERSED) are in pdf/pdf.h.

// Decodes into a new buffer from the allocator, owned by the caller. The output
// never exceeds 1365 bytes per input byte; more is refused as corrupt (-300).
// On any error nothing is returned and nothing stays allocated.
long PDF_LZW_Decode(PDF_Memory_S* memory, const unsigned char* bytes, size_t length,
                    unsigned char** output, size_t* outputLength);
// As above, with the output capped at `maxOutput` bytes as well.
long PDF_LZW_Decode_Capped(PDF_Memory_S* memory, const unsigned char* bytes, size_t length,
                           size_t maxOutput, unsigned char** output, size_t* outputLength);
// Encodes into a new buffer (ClearCode first, end-of-data last, zero-filled last byte).
long PDF_LZW_Encode(PDF_Memory_S* memory, const unsigned char* bytes, size_t length,
                    unsigned char** output, size_t* outputLength);
