// Embedded files: file specifications (kind 20) over embedded file streams,
// the name encodings of their names, lookups by name, by position and by ID,
// the portfolio marker, associated files, replacing a stream's data, and
// embedding an electronic invoice with the XMP that announces it.
//
// Names, sizes and dates read back come from files: every value is checked for
// its kind before use.
#pragma once

#include <string>

#include "support/pdf_types.h"

inline constexpr long PDF_ERR_FILESPEC_RELATIONSHIP = -14;  // AFRelationship index above 5
inline constexpr long PDF_ERR_FILESPEC_POSITION = -39;      // no n-th file specification
inline constexpr long PDF_ERR_FILESPEC_NO_NAMES = -84;      // no Names dictionary
inline constexpr long PDF_ERR_FILESPEC_NO_FILE = -91;       // no embedded file
inline constexpr long PDF_ERR_FILESPEC_WIDE_NAME = -99;     // a looked-up name needs UTF-16
inline constexpr long PDF_ERR_FILESPEC_DATE = -251;         // invalid invoice date

// Name encodings.
enum : int {
    PDF_FILESPEC_NAME_PDFDOC = 0,
    PDF_FILESPEC_NAME_UTF8 = 1,
    PDF_FILESPEC_NAME_UTF16 = 2,
};

// The written forms of a name: /F bytes, and /UF (and /Desc) as literal bytes
// or, when `ufHex`, the UTF-16BE bytes (with mark) to be written as a hex string.
struct PdfFilespecNames {
    std::string f;
    std::string uf;
    bool ufHex = false;
};
// -305 another encoding, -304 malformed UTF-8.
long PdfFilespecConvertName(const unsigned char* name, size_t length, int encoding,
                            PdfFilespecNames* names);

// The bytes a string value stands for: a literal unescaped, a hex string decoded.
std::string PdfStringDecoded(const PDF_String_S* string);

// Builds and registers the file specification and its embedded file stream
// (read through the callback now with `readNow`, else when written; the
// callback and its user word must then live as long as the document).
// -500 null arguments or a subtype that is not a name, -305, -304, -14.
long PDF_Filespec__Create(PDF_Object_S** out, PDF_File_S* file, PDF_Callback_Read read, void* user,
                          uint64_t length, const unsigned char* name, size_t nameLength,
                          int encoding, const char* subtype, size_t subtypeLength, int relationship,
                          bool readNow);
// The embedded file stream of a file specification: in /EF the first present
// of UF, F, DOS, Mac, Unix, which must be a reference; null otherwise.
PDF_Object_S* PDF_FileSpec__Get_Stream(PDF_Object_S* filespec);

// File operations: -500 null file, -240 locked, -72 no catalog.
long PDF_File__Embed_File(PDF_File_S* file, PDF_Callback_Read read, void* user, uint64_t length,
                          const unsigned char* name, size_t nameLength, int encoding,
                          const char* subtype, size_t subtypeLength, int relationship, bool readNow,
                          uint64_t* id);
long PDF_File__Create_Collection(PDF_File_S* file);
// -95 for an ID that names no object, -25 for no such page.
long PDF_File__Link_Embedded_File_With_Document(PDF_File_S* file, uint64_t id);
long PDF_File__Link_Embedded_File_With_Page(PDF_File_S* file, uint64_t page, uint64_t id);
// *id is the file specification under the name, 0 when none. -84 without a
// Names dictionary, -99 a name that has no single-byte form, -305.
long PDF_File__Get_Embedded_File(PDF_File_S* file, const unsigned char* name, size_t length,
                                 int encoding, uint64_t* id);
// File specifications (kind 20) in object order.
long PDF_File__Get_Embedded_FileCount(PDF_File_S* file, uint64_t* count);
// -39 when there are not n + 1 of them; *stream is 0 without an embedded stream.
long PDF_File__Get_Embedded_FileIDs(PDF_File_S* file, uint64_t n, uint64_t* filespec,
                                    uint64_t* stream);
// The decoded data of a stream, or of a file specification's stream; the
// pointer stays the stream's. -500 when there is no such stream or it cannot
// be decoded.
long PDF_File__Get_FileStream_Data(PDF_File_S* file, uint64_t id, const unsigned char** data,
                                   uint64_t* length);
// -91 when the ID names no file specification with an embedded file.
long PdfFileGetFileStreamId(PDF_File_S* file, uint64_t filespec, uint64_t* stream);
// /F's bytes as stored (valid until the document changes). -95.
long PdfFileGetEmbeddedFileName(PDF_File_S* file, uint64_t id, const unsigned char** name,
                                uint64_t* length);
// /Subtype's text as stored and /Params /ModDate as seconds since 1970 (UTC),
// *time left alone without a date. -95 no object, -500 no stream, date errors.
long PdfFileGetFileStreamParameter(PDF_File_S* file, uint64_t id, const char** mime,
                                   uint64_t* mimeLength, int64_t* time);
// The stream's data becomes the callback's `length` bytes, unfiltered; a
// numeric /Params /Size follows, another /Size and /CheckSum go. -95, -11
// when the callback delivers fewer bytes.
long PdfFileReplaceStream(PDF_File_S* file, uint64_t id, uint64_t length, PDF_Callback_Read read,
                          void* user);
// Parses the invoice, checks its date (-251), embeds it with its profile's
// file name as the document's associated file (Alternative) and merges the
// extension schema and invoice properties into the catalog's XMP.
long PDF_File__Embed_Zugferd(PDF_File_S* file, PDF_Callback_Read read, void* user, uint64_t length,
                             uint64_t* id);
