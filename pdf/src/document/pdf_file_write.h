// Writing a whole document: the switches the writer obeys (compression,
// decoding, linearisation, private data) and the full rewrite into one
// header, every live object renumbered at computed offsets, one classic
// cross-reference table and one trailer. Object and cross-reference streams
// of an input are dissolved into plain objects.
//
// Encryption follows the file's current setting at every write: a write with
// encryption off carries no /Encrypt entry, no encryption dictionary object
// and no enciphered data, whatever an earlier write or the input had; a write
// with encryption on replaces any earlier dictionary with a new one.
#pragma once

#include "support/pdf_types.h"

// The most a stream is written decoded (property 201): its decoded data is held
// whole, so a stream that would decode to more fails the write (-300, with a
// message naming it) instead of taking gigabytes from a file of kilobytes.
inline constexpr uint64_t kPdfDecodedWriteLimit = uint64_t{256} << 20;

// id 201: decode = (value != 0); id 200: compress = (value == 0); other ids -20.
// -500 null file, -240 locked.
long PDF_File__Set_Compression(PDF_File_S* file, long id, unsigned long value);
long PDF_File__Set_Linearization(PDF_File_S* file, unsigned long value);
long PDF_File__Set_Remove_Private_Data(PDF_File_S* file, unsigned long value);

// Deletes the catalog's PieceInfo and each page's private data. -70 without a
// main section; 0 without a catalog.
long PdfFileRemovePrivateData(PDF_File_S* file);

// Writes the document through the sink from offset 0. Nothing reaches the sink
// before the header, so a failure before it leaves the output untouched.
// -500 null argument, -240 locked, -303 no catalog or first page (pdf.h),
// -9 short write, and the statuses of the stream, encryption and section
// code. With linearisation switched on the file is laid out in two sections
// (pdf_linear_build.h): -302 when it would reach 4 GiB, and the statuses of
// that build; the document is left as before the write either way.
long PDF_File__Write(PDF_File_S* file, PDF_Write_Data_S* sink);
