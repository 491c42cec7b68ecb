// The file's image XObjects, streams, ICC profiles, optional-content groups
// and membership dictionaries, and fonts, by position and by object ID: the
// operations behind the document handle's image, stream, profile, group and
// font entries.
//
// Every operation answers -500 for a null file or missing out-argument and
// -240 while the file is locked, before anything else. Images are counted
// from 0 over the image XObjects (kind 21) of both sections in object order;
// an ID is looked up in the main section unless said otherwise. New objects
// are deduplicated: an object equal in kind and content to one already in
// the main section is released and the existing one answered.
#pragma once

#include "support/pdf_types.h"

// Statuses of this layer; the image, ICC, optional-content and font modules'
// statuses pass through unchanged.
inline constexpr long PDF_ERR_FILE_NO_IMAGE = -25;        // no n-th image; ICC ID not found
inline constexpr long PDF_ERR_FILE_NOT_IMAGE = -78;       // the object is no image XObject
inline constexpr long PDF_ERR_FILE_NO_OBJECT = -95;       // the ID names no object (or stream)
inline constexpr long PDF_ERR_FILE_COMPONENTS = -22;      // ICC component count not 1, 3 or 4
inline constexpr long PDF_ERR_FILE_NO_TO_UNICODE = -226;  // ToUnicode ID names no object

// Image lookups. Properties clear the out ID first and link references first.
long PDF_File__Get_Image_Props(PDF_File_S* file, uint64_t n, PDF_Image_Properties_S* properties,
                               PDF_Stream_Properties_S* usage, uint64_t* imageId);
long PDF_File__Get_Image_Props_From_ID(PDF_File_S* file, uint64_t id,
                                       PDF_Image_Properties_S* properties,
                                       PDF_Stream_Properties_S* usage);
long PDF_File__Get_Image_Decode_Array(PDF_File_S* file, uint64_t id, double* values,
                                      uint64_t capacity);
long PDF_File__Get_Image_Indexed_Colors(PDF_File_S* file, uint64_t id, int32_t* baseColorSpace,
                                        uint64_t* baseIccId, int64_t* highestIndex,
                                        unsigned char* palette, uint64_t capacity);
// REQUIRES: `filters` holds the image's filter count.
long PDF_File__Get_Image_Filters(PDF_File_S* file, uint64_t n, PDF_Filter_S* filters);
// REQUIRES: `buffer` holds the image's stored data length.
long PDF_File__Get_Image_Stream(PDF_File_S* file, uint64_t n, unsigned char* buffer);
// Main, then first-page section; -78 unless an image XObject.
long PDF_File__Get_Image_Colorspace(PDF_File_S* file, uint64_t id, uint64_t* colorSpaceId);
long PDF_File__Copy_Image_Optional_Content_Setting(PDF_File_S* file, uint64_t sourceId,
                                                   uint64_t targetId);

// Adding and replacing images. The header rises to 1.4, or 1.5 with more
// than 8 bits per component or a JPXDecode filter; neither the header nor the
// version limit is ever lowered. `filters` is not changed (the image module
// gets a copy it may complete).
long PDF_File__Add_Image(PDF_File_S* file, const PDF_Image_Properties_S* properties,
                         const unsigned char* data, uint64_t length, const PDF_Filter_S* filters,
                         uint64_t filterCount, uint64_t* imageId);
long PDF_File__Replace_Image(PDF_File_S* file, uint64_t id,
                             const PDF_Image_Properties_S* properties, const unsigned char* data,
                             uint64_t length, const PDF_Filter_S* filters, uint64_t filterCount);
// Forms of the main section first, then every page of the catalog.
long PDF_File__Replace_Image_By_Multiple(PDF_File_S* file, uint64_t id, const uint64_t* ids,
                                         uint64_t count);

// Main, then first-page section (-95); *usage is cleared first.
long PDF_File__Get_Object_Usage(PDF_File_S* file, uint64_t id, PDF_Object_Usage_S* usage);

// Streams: a file specification's ID stands for its embedded file (-95 when
// the ID names no stream).
long PDF_File__Get_Stream_Props(PDF_File_S* file, uint64_t id, PDF_Stream_Properties_S* properties);
// REQUIRES: `filters` holds the stream's filter count.
long PDF_File__Get_Stream_Filters(PDF_File_S* file, uint64_t id, PDF_Filter_S* filters);
long PDF_File__Uncompress_Stream(PDF_File_S* file, uint64_t id);
// REQUIRES: `buffer` holds the stream's stored data length.
long PDF_File__Get_Stream(PDF_File_S* file, uint64_t id, unsigned char* buffer);

// ICC profiles.
long PDF_File__Get_ICC_Props(PDF_File_S* file, uint64_t id, uint32_t* components,
                             int32_t* colourKind, uint64_t* metadataId);
long PDF_File__Add_ICC_Object(PDF_File_S* file, const unsigned char* profile, uint64_t length,
                              uint32_t components, int32_t alternate, uint64_t metadataId,
                              const PDF_Filter_S* filters, uint64_t filterCount, uint64_t* iccId);
long PDF_File__Apply_ICC_Profile(PDF_File_S* file, uint64_t imageId, uint64_t iccId);

// Optional content: a group found by its exact name or made and listed in the
// catalog; a membership dictionary whose unknown group IDs are null entries.
long PDF_File__Add_OCG(PDF_File_S* file, const char* name, bool off, uint64_t* groupId);
long PDF_File__Add_OCMD(PDF_File_S* file, long policy, uint64_t count, const uint64_t* ids,
                        uint64_t* membershipId);

// Fonts (see PDF_Document_Add_Font).
long PDF_File__Add_Font(PDF_File_S* file, const PDF_Font_Spec_S* font, uint64_t* fontId);

// Shared by the sources above.
//
// -500 null file, -240 locked, else 0.
long PdfFileImagesCheck(PDF_File_S* file);
// References linked once per file.
long PdfFileImagesLink(PDF_File_S* file);
// The object of the main section with the ID, null when none.
PDF_Object_S* PdfFileImagesMainObject(PDF_File_S* file, uint64_t id);
// Registers a new object (kind already set) in the main section, or, when an
// object equal in kind and content is there, deletes the new one and answers
// that. On failure the new object is deleted. *made is cleared either way.
long PdfFileImagesRegisterOrReuse(PDF_File_S* file, PDF_Object_S** made, PDF_Object_S** out);
