// Stream filters: ids, descriptors read from and written to Filter and
// DecodeParms, decoding of the Flate and LZW stages with their predictors, and
// Flate compression on writing.
#pragma once

#include "support/pdf_types.h"

enum PDF_Filter_Type : uint8_t {
    PDF_FILTER_OTHER = 0,
    PDF_FILTER_NONE = 1,
    PDF_FILTER_ASCII_HEX = 2,
    PDF_FILTER_ASCII85 = 3,
    PDF_FILTER_LZW = 10,
    PDF_FILTER_FLATE = 11,
    PDF_FILTER_RUN_LENGTH = 12,
    PDF_FILTER_CCITT_FAX = 13,
    PDF_FILTER_JBIG2 = 14,
    PDF_FILTER_DCT = 15,
    PDF_FILTER_JPX = 16,
    PDF_FILTER_CRYPT = 50,
};

// PDF_Filter_S, the descriptor of one stage, is public (pdf/pdf.h).

// Filter status codes; those a public entry passes on are in pdf/pdf.h.
inline constexpr long PDF_ERR_FILTER_KIND = -52;  // Filter of a wrong kind when counting
inline constexpr long PDF_ERR_FILTER_PUT = -78;   // wrong kinds while putting a filter in front
inline constexpr long PDF_ERR_FILTER_GLOBALS =
    -104;  // JBIG2Globals cannot be written from a descriptor
inline constexpr long PDF_ERR_FLATE_COMPRESS = -301;

// The longest filter chain read. Real files stack two or three; a longer
// Filter array is refused (-54 with a message) by every stage count, so that
// no chain costs more than a few steps to describe. The decoders take as many.
inline constexpr uint64_t kPdfMaxFilters = 16;

uint8_t PdfNameToFilter(const PDF_Name_S* name);
// A new name object for the id, null for ids without a name or on failure.
PDF_Name_S* PdfFilterToName(uint8_t filter, PDF_Context_S* context);
// The filter's name for messages; "an unknown filter" for ids without one.
const char* PdfFilterText(uint8_t filter);
long PdfGetFilterParams(PDF_Dictionary_S* parameters, PDF_Filter_S* descriptor);
long PdfMakeDecodeParms(PDF_Data_Object_S** value, PDF_Context_S* context,
                        const PDF_Filter_S* descriptor);

long PDF_Stream__Number_Of_Filters(PDF_Stream_S* stream, uint64_t* count);
long PDF_Stream__Get_Filters(PDF_Stream_S* stream, PDF_Filter_S* descriptors);
long PdfStreamSetFilter(PDF_Stream_S* stream, const PDF_Filter_S* descriptors, uint64_t count);
long PdfStreamAppendFilter(PDF_Stream_S* stream, const char* filter);
// Removes the LZW and Flate stages. With `report` another filter stops with
// -107 and every failure goes to the file's message sink; without, another
// filter stays in place and nothing is reported (the status still tells).
long PDF_Stream__Decompress(PDF_Stream_S* stream, bool report);
// As above, refusing (-300, and a message with `report`) a decoded result
// above `cap` bytes before anything is allocated for it; *overCap, when
// given, tells that refusal from damaged data. PDF_Stream__Decompress uses
// PdfStreamDecodeCap.
long PdfStreamDecompressWithin(PDF_Stream_S* stream, bool report, uint64_t cap,
                               bool* overCap = nullptr);
// As PDF_Stream__Decompress with `report`, for the streams the library reads
// itself (cross-reference and object streams): ASCIIHexDecode, ASCII85Decode
// and RunLengthDecode stages are removed too, in any chain with LZW and Flate.
long PdfStreamDecodeStructure(PDF_Stream_S* stream);
// The bytes after loading and PdfStreamDecodeStructure; null on any failure.
unsigned char* PdfStreamStructureBuffer(PDF_Stream_S* stream);
// What a stream may decode to when held whole: an image its declared samples
// (with slack), any other stream the library's general limit (pdf_limits.h).
uint64_t PdfStreamDecodeCap(PDF_Stream_S* stream);
long PDF_Stream__Compress(PDF_Stream_S* stream);
int PDF_Stream__Changeable(PDF_Stream_S* stream);
// The bytes after loading and decoding; null on any failure.
unsigned char* PDF_Stream__Get_Buffer(PDF_Stream_S* stream);
