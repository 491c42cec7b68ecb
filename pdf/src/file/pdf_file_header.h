// The first line of a PDF file ("%PDF-1.x" and a line of 8-bit bytes) and the
// version code the library keeps for a document.
#pragma once

#include "support/pdf_types.h"

// PDF_Version codes: 1..6 for 1.1..1.6, 7 for 1.7, 8 for 2.0.
enum : uint8_t {
    PDF_VERSION_1_4 = 4,
    PDF_VERSION_1_7 = 7,
    PDF_VERSION_2_0 = 8,
};

// Written form: 23 bytes at offset 0 of every output file.
constexpr uint64_t PDF_HEADER_LENGTH = 23;

struct PDF_Header_S {
    uint8_t version;
    uint64_t length;  // always 23
};

// Code 0 or above 8: -101 at repair level 0, code 7 at any higher level.
long PDF_Header__New(PDF_Header_S** out, PDF_File_S* file, long version);
// Scans for the version number (at most 1025 start positions after leading
// whitespace); stores the code in the file record. Returns the bytes up to the
// end of the number, 0 when no header could be read.
long PDF_Header__New_Read(PDF_Header_S** out, PDF_File_S* file, PDF_Read_Data_S* source,
                          uint64_t offset);
uint64_t PDF_Header__Length(const PDF_Header_S* header);
// With `raiseOnly` a higher existing code is kept; above 8 gives -101.
long PDF_Header__Set_Version(PDF_Header_S* header, long version, bool raiseOnly);
uint8_t PDF_Header__Get_Version(const PDF_Header_S* header);
// Codes 7 and 8 are written as "%PDF-1.4", as every code outside 1..6.
long PDF_Header__Write(const PDF_Header_S* header, PDF_Write_Data_S* sink, uint64_t offset,
                       uint64_t* written);
long PDF_Header__Delete(PDF_Header_S** header, PDF_File_S* file);
