// Decoding a chain of Flate and LZW stages, each with its predictor, in
// pieces: the decoded bytes are handed on as they come out, so a consumer
// that takes pieces (a writer, a counter) never holds the whole result.
#pragma once

#include "support/pdf_types.h"

// Receives the decoded bytes in order, at most 8 KiB at a time. The bytes
// live until the call returns. A status other than PDF_OK stops decoding and
// is returned as it is.
using PdfPieceSink = long (*)(const unsigned char* bytes, size_t length, void* user);

struct PdfDecodeResult {
    uint64_t length;  // decoded bytes handed to the sink
    bool overCap;     // stopped because the output would pass the cap
    uint64_t limit;   // with overCap: the number of bytes it would pass
};

// Runs `count` stages over `bytes`, the first stage first. REQUIRES: every
// stage is LZWDecode, FlateDecode, ASCIIHexDecode, ASCII85Decode or
// RunLengthDecode (a predictor counts on the first two only). Any stage's output beyond `cap`
// bytes, or beyond what its input can justify (1365 bytes per byte), stops with -300 and `overCap`
// set. Damaged data gives -300 (-301 for bit-reversed LZW), a predictor on other than 8-bit
// components -99, a malformed predictor -54. Failures are told to `messages` (null: to no one),
// except passing the cap: the caller knows which object it refuses (PdfStreamTellOverCap).
long PdfDecodePieces(PDF_Memory_S* memory, PDF_Message_S* messages, const PDF_Filter_S* stages,
                     size_t count, const unsigned char* bytes, uint64_t length, uint64_t cap,
                     PdfPieceSink sink, void* user, PdfDecodeResult* result);

// Tells the file's messages that the stream's decoded data would pass
// `limit` bytes, naming the object the stream belongs to.
void PdfStreamTellOverCap(PDF_Stream_S* stream, uint64_t limit);

// The output cap that the encoded length can justify: every stage of a chain
// together expands at most 1365 times, plus a floor for tiny inputs.
uint64_t PdfDecodeBudget(uint64_t encodedLength);

// Writes the stream as PDF_Stream__Write does (no encryption), with every
// stage decoded: Filter and DecodeParms are removed from its dictionary and
// Length set to the decoded length, which a first pass counts. REQUIRES: a
// stream of the caller's own (a copy), since its dictionary changes. Another
// filter than LZW and Flate gives -107 before anything is written.
long PdfStreamWriteDecoded(PDF_Stream_S* stream, PDF_Context_S* context, PDF_Write_Data_S* sink,
                           uint64_t offset, uint64_t* length);
