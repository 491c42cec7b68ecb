// Document information, file ID, XMP metadata streams and their links from
// the catalog and the pages, for a whole file. Every operation answers -500
// for a null file and -240 while the file is encrypted and not decrypted.
#pragma once

#include "support/pdf_types.h"

struct PDF_Info_Content_S;

// Info texts of the main section's trailer, in the encoding (0 as stored,
// 1 UTF-8, 2 UTF-16BE; -305 otherwise).
long PDF_File__Get_Info_Content_Lengths(PDF_File_S* file, PDF_Info_Content_S* content,
                                        int32_t encoding);
long PDF_File__Get_Info_Content(PDF_File_S* file, PDF_Info_Content_S* content, int32_t encoding);
// Writes the selected texts (Info made when missing), stamps ModDate (and
// CreationDate when asked) and mirrors all of it into the catalog's packet.
long PDF_File__Set_Info(PDF_File_S* file, PDF_Info_Content_S* content, int32_t encoding);

// ID = two equal new identifiers.
long PDF_File__Set_ID(PDF_File_S* file);
// Renews the second identifier of a valid ID, keeping the first; sets a new
// ID when there is none or it is malformed.
long PDF_File__Update_ID(PDF_File_S* file);

// Info and the catalog's packet brought in line, with the PDF/A claim of
// `level` (0..8) written into the packet.
long PDF_File__Update_XMP(PDF_File_S* file, long level, bool preferXmp);
// The metadata error recorded while reading the packet at the tolerant level.
long PDF_File__Get_Meta_Data_Error(PDF_File_S* file, long* error);

// A new metadata stream holding the packet (an empty one for null text), not
// linked from anywhere; its ID in *id. -11 without id; -280 a packet that
// cannot be parsed or declares a document type or entities.
long PDF_File__Add_XML_Stream(PDF_File_S* file, const char* text, uint64_t length, uint64_t* id);
// Merges the packet's properties into the stream's packet and writes it back;
// /Type and /Subtype set where wrong (warned, -96) and the object marked as a
// metadata stream. -95 no such object, -96 not a stream.
long PDF_File__Update_XML_Stream(PDF_File_S* file, uint64_t id, const char* text, uint64_t length);
// Links (ID of a metadata stream, else -95) or unlinks (0) the catalog's
// or the page's /Metadata. -25 no such page.
long PDF_File__Set_Metadata(PDF_File_S* file, uint64_t id);
long PDF_File__Set_Page_Metadata(PDF_File_S* file, uint64_t page, uint64_t id);
// The linked stream's ID, 0 when there is none (or while a metadata error is
// recorded, for the catalog).
uint64_t PDF_File__Get_Metadata(PDF_File_S* file);
uint64_t PDF_File__Get_Page_Metadata(PDF_File_S* file, uint64_t page);

// One property of the catalog's packet (namespace URI and name) as UTF-8.
// *length gives the capacity of `buffer` and receives the value's length;
// the value is copied when it fits, followed by a NUL when there is room.
// -15 (the length still set) when it does not fit; 0 and length 0 without a
// packet or property.
long PDF_File__Get_Metadata_Property(PDF_File_S* file, const char* ns, const char* name,
                                     char* buffer, uint64_t* length);
