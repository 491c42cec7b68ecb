// XMP metadata packets: one parsed packet per record, the document-information
// properties, the PDF/A identification, the document identifier and the
// serialised packet. Packets are held by the XMP toolkit (Exempi); the toolkit
// is initialised and terminated once per record under one process-wide mutex,
// while parsing and property work run outside it. A record is used by one
// thread at a time.
#pragma once

#include <string>

#include "metadata/pdf_date.h"
#include "support/pdf_types.h"

#define PDF_ERR_XMP_PARSE (-280L)   /* the packet cannot be parsed, or is refused */
#define PDF_ERR_XMP_TOOLKIT (-282L) /* the toolkit failed while changing the packet */

// PDF_PdfA_Conformance
enum : long {
    PDF_PDFA_NONE = 0,
    PDF_PDFA_1A = 1,
    PDF_PDFA_1B = 2,
    PDF_PDFA_2A = 3,
    PDF_PDFA_2U = 4,
    PDF_PDFA_2B = 5,
    PDF_PDFA_3A = 6,
    PDF_PDFA_3U = 7,
    PDF_PDFA_3B = 8,
    PDF_PDFA_OTHER = -1,
};

struct PDF_XMP_S {
    PDF_Memory_S* memory;
    void* meta;               // the toolkit's packet, owned
    std::string text;         // every text getter points into it
    PDF_XMP_Date_Time* date;  // the date getters point to it
};

// Creates the process-wide mutex once; 0 on every call.
long PDF_XMP__Initialize();

// An empty packet for null text, else the parsed packet. Packets declaring a
// document type or entities are refused (-280).
long PDF_XMP__New(PDF_XMP_S** out, PDF_Memory_S* memory, const char* text, size_t length);
// As PDF_XMP__New; on -280 `reason` says why the packet was refused.
long PdfXmpNew(PDF_XMP_S** out, PDF_Memory_S* memory, const char* text, size_t length,
               std::string* reason);
long PDF_XMP__Delete(PDF_XMP_S** record, PDF_Memory_S* memory);
// Merges every property of the packet, with its qualifiers, into the record.
long PDF_XMP__Update(PDF_XMP_S* record, PDF_Memory_S* memory, const char* text, size_t length);

// Setters: UTF-8 is kept, text starting with FE FF is read as UTF-16BE, any
// other text as Latin-1; null text deletes the property.
long PDF_XMP__Set_Title(PDF_XMP_S* record, const unsigned char* text, size_t length);
long PDF_XMP__Set_Author(PDF_XMP_S* record, const unsigned char* text, size_t length);
long PDF_XMP__Set_Subject(PDF_XMP_S* record, const unsigned char* text, size_t length);
long PDF_XMP__Set_Keywords(PDF_XMP_S* record, const unsigned char* text, size_t length);
long PDF_XMP__Set_Creator(PDF_XMP_S* record, const unsigned char* text, size_t length);
long PDF_XMP__Set_Producer(PDF_XMP_S* record, const unsigned char* text, size_t length);

// Getters: UTF-8 in the record's text buffer (valid until the next getter or
// deletion), or null and 0 when absent.
long PDF_XMP__Get_Title(PDF_XMP_S* record, const char** text, size_t* length);
long PDF_XMP__Get_Author(PDF_XMP_S* record, const char** text, size_t* length);
long PDF_XMP__Get_Subject(PDF_XMP_S* record, const char** text, size_t* length);
long PDF_XMP__Get_Keywords(PDF_XMP_S* record, const char** text, size_t* length);
long PDF_XMP__Get_Creator(PDF_XMP_S* record, const char** text, size_t* length);
long PDF_XMP__Get_Producer(PDF_XMP_S* record, const char** text, size_t* length);
long PDF_XMP__Get_Property_Value(PDF_XMP_S* record, const char* namespaceUri, const char* name,
                                 const char** text, size_t* length);

// Null deletes; -281 for a date out of range.
long PDF_XMP__Set_Create_Date(PDF_XMP_S* record, const PDF_XMP_Date_Time* date);
long PDF_XMP__Set_Modify_Date(PDF_XMP_S* record, const PDF_XMP_Date_Time* date);
// The record's date buffer, or null when absent, composite or unreadable.
const PDF_XMP_Date_Time* PDF_XMP__Get_Create_Date(PDF_XMP_S* record);
const PDF_XMP_Date_Time* PDF_XMP__Get_Modify_Date(PDF_XMP_S* record);

// Writes (1..8) or removes (0) the PDF/A identification, then adds a
// DocumentID when there is none. Above 8: -500 before any change.
long PDF_XMP__Set_PdfA_Conformance(PDF_XMP_S* record, long level);
// Returns the level code itself: 0 none, 1..8, -1 for any other claim.
long PDF_XMP__Get_PdfA_Conformance(PDF_XMP_S* record, long* part, char* conformance);
long PDF_XMP__Clean_Up_For_PdfA(PDF_XMP_S* record, bool flag);

// A record from the stream's decoded data; an empty one for no stream or data
// that cannot be decoded.
long PDF_XMP__New_From_Stream(PDF_XMP_S** out, PDF_Memory_S* memory, PDF_Stream_S* stream);
// Serialises (as PDF_XMP__Serialize) and replaces the stream's data, unfiltered.
long PDF_XMP__Serialize_To_Stream(PDF_XMP_S* record, PDF_Stream_S* stream, bool version);

// Stamps MetadataDate (and raises VersionID with `version`), then serialises
// as a read-only packet into `packet`.
long PDF_XMP__Serialize(PDF_XMP_S* record, bool version, std::string* packet);

// The date text of an exchange record ("2023-05-17T12:30:15+02:00"); -281 out of range.
long PdfXmpDateString(const PDF_XMP_Date_Time* date, std::string* text);
