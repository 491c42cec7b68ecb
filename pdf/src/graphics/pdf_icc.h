// ICC profile streams: the two profiles the library embeds by itself, new
// profile stream objects (an equal one already in the file is reused), the
// header check that gives a profile's colour kind and component count, and
// byte-wise comparison of profiles.
//
// Profile bytes come from files and are untrusted: the header check and the
// comparison never read past the stream's decoded data, whatever the profile's
// size field or tag count claims. The header check and the comparisons decode
// a compressed profile stream in place (its Flate and LZW stages are removed).
#pragma once

#include "support/pdf_types.h"

struct PDF_Filter_S;

// Statuses of this layer.
inline constexpr long PDF_ERR_ICC_ALTERNATE = -28;   // alternate colour code not 0, 1, 2, 3 or 50
inline constexpr long PDF_ERR_ICC_COMPONENTS = -29;  // N other than 1, 3 or 4 on creation
inline constexpr long PDF_ERR_ICC_PROFILE = -82;     // not a profile stream, too short, bad header
inline constexpr long PDF_ERR_ICC_KIND = -106;       // predefined kind other than 0 or 1

// Kinds of the predefined profiles.
enum : int32_t {
    PDF_ICC_SRGB = 0,  // "sRGB IEC61966-2.1", display class, RGB data, XYZ connection space
    PDF_ICC_GRAY = 1,  // "Generic Gray", display class, GRAY data, XYZ connection space
};

// Compare results.
enum : int {
    PDF_ICC_EQUAL = 0,
    PDF_ICC_DIFFERENT = 1,
};

// A predefined profile: its bytes (static, never freed), their length, its
// description text, its PDF_Colorspace_Type code (2 for sRGB, 1 for gray) and
// its component count. Every output may be null. -106 for another kind.
long PDF_ICC__Get_Predefined(int32_t kind, const unsigned char** profile, uint64_t* length,
                             const char** description, int32_t* colourCode, uint32_t* components);

// A new profile stream object (kind PDF_OBJECT_STREAM) whose dictionary holds
// N, Alternate (DeviceGray, DeviceRGB or DeviceCMYK for alternate codes 1, 2,
// 3; none for 0 and 50), Metadata as a reference (when given), then the data
// (copied, taken as already encoded by `filters`) with Length, Filter and
// DecodeParms. When the file's main section already holds an object equal in
// kind and content, that one is returned and the new one is deleted;
// otherwise the new object is registered there. *out is cleared first.
// -500 null out, file or profile bytes; -29 N not 1, 3 or 4; -28 another
// alternate code. A failure leaves no new object behind.
long PDF_ICC__Create_Object(PDF_Object_S** out, PDF_File_S* file, const unsigned char* profile,
                            uint64_t length, uint32_t components, int32_t alternate,
                            PDF_Object_S* metadata, const PDF_Filter_S* filters,
                            uint64_t filterCount);

// The profile's component count and colour kind from its header (as
// PDF_ICC__Check_Profile), and the file-wide ID of the object a Metadata
// reference names (0 when Metadata is absent or not a reference). Outputs are
// cleared first. -500 any null argument; -82 value not a stream; otherwise the
// header check's status.
long PDF_ICC__Properties(PDF_Object_S* profile, uint32_t* components, int32_t* colourKind,
                         uint64_t* metadataId);

// The header check. The object's value (references followed) must be a
// stream; its data is decoded (decoding failures are returned). The data must
// hold the 128-byte header and the profile size its first four bytes give; a
// known data colour space, an 'XYZ ' or 'Lab ' connection space and 'acsp' at
// byte 36. `restrictedInput` is set for an input ('scnr') profile with XYZ
// connection space whose tag table lists kTRC (one component) or the three
// colorants and three tone curves (RGB); the tag table must then lie inside
// the data. Colour kinds are PDF_Colorspace_Type codes: 1 gray, 2 RGB,
// 3 CMYK, 12 Lab, 0 any other. Outputs are cleared first; any may be null.
// -500 null profile; -82 anything else wrong with the profile.
long PDF_ICC__Check_Profile(PDF_Object_S* profile, int* restrictedInput, int32_t* colourKind,
                            uint32_t* components);

// PDF_ICC_EQUAL or PDF_ICC_DIFFERENT. Profiles of different lengths, or
// shorter than 128 bytes, differ. When both carry a profile ID (bytes 84-99
// not all zero), bytes 84 to 211 decide (no further than the profiles reach);
// otherwise the bytes from 128 to the end. A null object, a value that is not
// a stream or data that cannot be decoded count as different.
int PDF_ICC__Compare(PDF_Object_S* a, PDF_Object_S* b);
// As PDF_ICC__Compare against a predefined profile; a kind other than
// PDF_ICC_SRGB or PDF_ICC_GRAY is different.
int PDF_ICC__Compare_To_Predefined(PDF_Object_S* profile, int32_t kind);
