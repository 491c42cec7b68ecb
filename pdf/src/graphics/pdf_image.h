// Image XObjects: an image stream's dictionary read into the properties record
// and written back from one, with the small services the file level, the
// page and content code and the PDF/A checks need (colour space as an object,
// Decode arrays and their inversion, the palette of an Indexed image, JBIG2
// global data, masks, ICC profiles, optional content).
//
// Every function takes an indirect object of kind 21 (PDF_OBJECT_IMAGE) whose
// value is a stream. Failures are statuses only; no message is sent. Writing
// sets entries one by one, so a failing call may leave the dictionary changed
// up to the failing step.
#pragma once

#include "support/pdf_types.h"

struct PDF_Filter_S;

// Statuses of this layer (some share their number with other layers' codes).
inline constexpr long PDF_ERR_IMAGE_BUFFER = -15;             // a caller's buffer is too small
inline constexpr long PDF_ERR_IMAGE_COLORSPACE = -28;         // missing or not allowed here
inline constexpr long PDF_ERR_IMAGE_DECODE_COMPONENTS = -29;  // Decode needed, no components
inline constexpr long PDF_ERR_IMAGE_BITS = -30;               // no BitsPerComponent without JPX
inline constexpr long PDF_ERR_IMAGE_MASK = -34;               // mask rules broken
inline constexpr long PDF_ERR_IMAGE_DECODE_LENGTH = -55;      // Decode of the wrong length
inline constexpr long PDF_ERR_IMAGE_ENTRY = -78;              // entry missing or of a wrong type
inline constexpr long PDF_ERR_IMAGE_KIND = -93;               // not an image, or not a stream
inline constexpr long PDF_ERR_IMAGE_NO_OBJECT = -95;          // an object ID names no object
inline constexpr long PDF_ERR_IMAGE_NO_COMPONENTS = -99;      // colour space without a count
inline constexpr long PDF_ERR_IMAGE_COLORSPACE_WRITE = -102;  // cannot be written / malformed
inline constexpr long PDF_ERR_IMAGE_NO_JBIG2_GLOBALS = -200;

// Colour-space code of an image dictionary without ColorSpace (set by reading only).
inline constexpr uint64_t PDF_IMAGE_NO_COLORSPACE_ENTRY = 50;

// Width, Height and BitsPerComponent read from a file beyond this are refused:
// the record's unsigned fields feed size arithmetic further up.
inline constexpr double PDF_IMAGE_MAX_DIMENSION = 2147483647.0;

// PDF_Image_Properties_S and PDF_Stream_Properties_S are public (pdf.h).

// Fills both records. The reference count is stored before anything is
// checked; everything else is cleared first (decode maximum 1.0). Width, Height
// and BitsPerComponent must be numbers from 0 to PDF_IMAGE_MAX_DIMENSION
// (-78). A missing BitsPerComponent is accepted only under a single
// JPXDecode filter name.
long PDF_Image__Properties(PDF_Object_S* image, PDF_Image_Properties_S* properties,
                           PDF_Stream_Properties_S* stream);
// Tells "Image <object>: <what>" to the file's message sink; returns `status`.
long PdfImageRefused(PDF_Stream_S* stream, long status, const char* what);

// Writes the dictionary from the record, in the order Subtype, Width, Height,
// Decode, ImageMask or ColorSpace and BitsPerComponent, SMask or Mask,
// Interpolate, OC, Metadata, then replaces the data (copied) and the filters.
// The DCTDecode entries of `filters` get the image's component count as their
// Colors. Object IDs of the record are looked up in the file's main section.
long PDF_Image__Set_Stream(PDF_Object_S* image, PDF_File_S* file,
                           const PDF_Image_Properties_S* properties, const unsigned char* data,
                           uint64_t length, PDF_Filter_S* filters, uint64_t filterCount);

// Mask when `mask` is a stencil mask (SMask removed), else SMask (Mask removed).
long PDF_Image__Set_Mask(PDF_Object_S* image, PDF_File_S* file, PDF_Object_S* mask);
// ColorSpace [/ICCBased profile].
long PDF_Image__Set_ICC_Profile(PDF_Object_S* image, PDF_File_S* file, PDF_Object_S* profile);
// The ID of an object holding the image's colour space: the referenced one, or
// a new object (registered in the file's main section) holding a copy of a
// direct value. The image's own entry is left as it is.
long PDF_Image__ColorspaceToObject(PDF_Object_S* image, PDF_File_S* file, uint64_t* objectId);
// The Decode values, or (0, 1) pairs filling whole pairs of `capacity` when
// there is no Decode. -15 when Decode holds more than `capacity` values.
long PDF_Image__Get_Image_Decode_Array(PDF_Object_S* image, double* values, uint64_t capacity);
// The base colour space, its ICC profile's ID (ICCBased only), the highest
// index (0 to 255) and the lookup bytes of an Indexed image. The number of
// bytes follows from the highest index and the base's component count.
long PDF_Image__Get_Indexed_Colors(PDF_Object_S* image, PDF_File_S* file, int32_t* baseColorSpace,
                                   uint64_t* baseIccObjectId, int64_t* highestIndex,
                                   unsigned char* buffer, uint64_t bufferSize);
// 1 when the image's OC hides it in the default configuration, else 0.
int PDF_Image__Is_Optional_Content_Hidden(PDF_Object_S* image, PDF_Object_S* catalog);
// REQUIRES: `filters` holds the stream's filter count.
long PDF_Image__Get_Filters(PDF_Object_S* image, PDF_Filter_S* filters);
// The stream's data as stored; -15 when it is longer than `capacity`.
long PDF_Image__Get_Stream(PDF_Object_S* image, unsigned char* buffer, uint64_t capacity,
                           uint64_t* length);
// The data of the JBIG2Globals stream named by DecodeParms (a dictionary, or
// the first dictionary of an array naming one); -200 when there is none, -15
// when it is longer than `capacity`.
long PDF_Image__Get_JBIG2Globals(PDF_Object_S* image, unsigned char* buffer, uint64_t capacity,
                                 uint64_t* length);
// Sets the target's OC to a copy of the source's (a reference stays a
// reference to the same object); nothing when the source has none.
long PDF_Image__Copy_Optional_Content_Setting(PDF_Object_S* source, PDF_Object_S* target,
                                              PDF_File_S* file);
// Replaces every Decode value v by 1 - v, or sets (1, 0) pairs when there is
// no Decode. ColorSpace must be a name with a component count.
long PDF_Image__Invert(PDF_Object_S* image, PDF_File_S* file);

// Shared by the image sources.
// The image's stream: -93 when not an image or not a stream, -78 without a body.
// REQUIRES: `stream` is not null.
long PdfImageStream(PDF_Object_S* image, PDF_Stream_S** stream);
// Writes ColorSpace for a PDF_Colorspace_Type code: DeviceGray, DeviceRGB, a
// reference to `object` (CalGray, CalRGB) or [/ICCBased object]; -28 without
// the object these need or for another code, -102 for the codes that are
// never written (DeviceCMYK, DeviceN, Lab, Indexed, Pattern, Separation).
long PdfImageSetColorspace(PDF_Stream_S* stream, PDF_File_S* file, uint64_t code,
                           PDF_Object_S* object);
