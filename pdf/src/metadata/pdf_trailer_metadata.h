// The document information and the XMP packet of a cross-reference section's
// trailer: writing Info (made when missing) mirrored into the catalog's
// packet, and bringing Info and the packet in line for a PDF/A level.
#pragma once

#include "support/pdf_types.h"

struct PDF_Info_Content_S;

#define PDF_ERR_METADATA_NOT_STREAM (-96L) /* a metadata object without stream value */

// The section's Info object; a new empty one is made, registered in the
// section and referred to by the trailer when there is none.
long PdfTrailerInfoObject(PDF_Xref_Trailer_S* section, PDF_File_S* file, PDF_Object_S** info);

// Writes the selected texts into Info (made when missing) and stamps ModDate
// (and CreationDate when the record asks); unless `skipXmp` the catalog's
// metadata stream, when there is one, receives the same.
long PdfTrailerSetInfo(PDF_Xref_Trailer_S* section, PDF_File_S* file, PDF_Info_Content_S* content,
                       int32_t encoding, bool skipXmp);

// Makes Info and the catalog's packet agree and writes the PDF/A claim of
// `level` (0 none, 1..8) into the packet. Without a packet nothing more is
// done for level 0; for another level one is made and linked from the
// catalog. -72 no catalog; -500 a level outside 0..8 (before any change) or a
// metadata object that is no stream.
long PdfTrailerUpdateXmp(PDF_Xref_Trailer_S* section, PDF_File_S* file, long level, bool preferXmp);

// Sets /Type /Metadata and /Subtype /XML on the stream where they are
// missing or different, reporting each change as a warning (-96), and marks
// the object as a metadata stream.
long PdfMetadataStreamFixEntries(PDF_Object_S* object, PDF_Stream_S* stream, PDF_File_S* file);
