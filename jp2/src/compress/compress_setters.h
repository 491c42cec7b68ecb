// The compressor's setters beside the property table (resolution, features,
// precincts, regions, external store, colour, palette and metadata boxes).
// REQUIRES: a valid handle (the public boundary checks the tag).
#pragma once

#include "compress/compress_handle.h"

// explicit_record may be null. If given, vertical, horizontal and unit are ignored. Otherwise unit
// is 0 for inch, 1 for centimetre and 2 for metre. which selects the capture (0) or the display
// (1) record.
long JP2_Compress_Set_Resolution(JP2_Handle_Compress_S* h, uint32_t vertical, uint32_t horizontal,
                                 const JP2_Explicit_Resolution_S* explicit_record, long unit,
                                 long which);
// Refused unless the wrapper is already 2.
long JP2_Compress_Set_Feature(JP2_Handle_Compress_S* h, uint16_t feature);
// ppx and ppy are exponents of two from 0 to 15, so 8 means 256 samples. -1 selects all tiles,
// components or resolutions, and a 0 exponent is accepted only for resolution 0.
long JP2_Compress_Set_Precinct(JP2_Handle_Compress_S* h, uint64_t ppx, uint64_t ppy, long tile,
                               long comp, long resolution);
// Each successful call adds a region, up to JP2_MAX_ROI. A width or height of 0 reaches to the far
// edge.
long JP2_Compress_Set_ROI(JP2_Handle_Compress_S* h, uint64_t x, uint64_t y, uint64_t width,
                          uint64_t height);
// Values above 10 are stored as 10, not refused.
long JP2_Compress_Set_ROI_Enhance(JP2_Handle_Compress_S* h, uint64_t value);
// Both callbacks are required. A second successful call deletes the earlier store and puts the new
// one in its place.
long JP2_Compress_Use_External_Cache(JP2_Handle_Compress_S* h, JP2_Callback_Write write_fn,
                                     void* write_param, JP2_Callback_Read read_fn,
                                     void* read_param);

long JP2_General_Check_ICC(const unsigned char* profile, uint64_t length, long* usable,
                           long* restricted, long* channels);
long JP2_Compress_Set_ICC(JP2_Handle_Compress_S* h, const unsigned char* profile, uint64_t length);
long JP2_Compress_Set_LAB(JP2_Handle_Compress_S* h, const JP2_Lab_Params_S* parameters);
long JP2_Compress_Set_Channel_Defs(JP2_Handle_Compress_S* h, const JP2_Channel_Def_S* definitions,
                                   uint16_t count);
long JP2_Compress_Set_Palette(JP2_Handle_Compress_S* h, const JP2_Palette_S* palette);

// Metadata boxes (buffered until the header boxes are written).
long JP2_Compress_Buffer_Simple_Box(JP2_Handle_Compress_S* h, const char type[5],
                                    const unsigned char* prefix, uint64_t prefix_length,
                                    const unsigned char* data, uint64_t length);
long JP2_Compress_Buffer_UUID_Info(JP2_Handle_Compress_S* h, const unsigned char* uuids,
                                   uint16_t count, const unsigned char* url, uint64_t url_length);
long JP2_Compress_Buffer_Labeled_XML(JP2_Handle_Compress_S* h, const JP2_Labeled_XML_S* item);
long JP2_Compress_Buffer_Labeled_XML_Collection(JP2_Handle_Compress_S* h,
                                                const unsigned char* label, uint64_t label_length,
                                                const JP2_Labeled_XML_S* items, uint64_t count);
