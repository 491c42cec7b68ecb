// Entries of the Info dictionary and their XMP counterparts, shared by the
// writing, reading and synchronising code.
#pragma once

#include <cstddef>

#include "metadata/pdf_info.h"
#include "metadata/pdf_xmp.h"

using PDF_Info_Xmp_Setter = long (*)(PDF_XMP_S*, const unsigned char*, size_t);
using PDF_Info_Xmp_Getter = long (*)(PDF_XMP_S*, const char**, size_t*);

struct PDF_Info_Key_S {
    const char* key;
    PDF_Info_Xmp_Setter set;  // null for the dates
    PDF_Info_Xmp_Getter get;
};

// Title, Author, Subject, Keywords, Creator, Producer, CreationDate, ModDate:
// the order of the selection bits.
extern const PDF_Info_Key_S g_sInfoKeys[8];
inline constexpr int kInfoStringCount = 6;
inline constexpr int kInfoCreationDate = 6;
inline constexpr int kInfoModDate = 7;

// The Info object's value as a dictionary (references followed), or null.
PDF_Dictionary_S* PdfInfoDictionary(PDF_Object_S* info);
// Replaces (or adds) a literal string entry holding `length` raw bytes.
long PdfInfoSetLiteral(PDF_Dictionary_S* dictionary, PDF_File_S* file, const char* key,
                       const char* text, size_t length);
