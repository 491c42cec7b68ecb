// The decompressor's metadata getters: comments of the main header, the
// XML, IPR, UUID, UUID-info, labelled-XML and IPTC boxes (those behind the
// codestream read on first demand), colour specifications, ICC profile,
// CIELab parameters, palette, channel definitions, resolutions and reader
// requirements. Box data comes back in the handle's metadata buffer, grown
// only as the file's bytes arrive; 10 when the file ends inside the box.
#pragma once

#include "decompress/decompress_handle.h"

enum JP2_Meta_Getter : int {
    JP2_GET_XML,
    JP2_GET_IPR,
    JP2_GET_UUID,
    JP2_GET_UUID_INFO,
    JP2_GET_IPTC
};

long JP2_Decomp_Meta_Count(JP2_Handle_Decompress_S* h, int getter, uint64_t* count);
// The box contents of entry `index` (for UUID boxes: after the UUID).
long JP2_Decomp_Meta_Data(JP2_Handle_Decompress_S* h, int getter, uint64_t index,
                          const unsigned char** data, uint64_t* length);
long JP2_Decomp_UUID_Id(JP2_Handle_Decompress_S* h, uint64_t index, unsigned char uuid[16]);
long JP2_Decomp_UUID_Info(JP2_Handle_Decompress_S* h, uint64_t index, const unsigned char** uuids,
                          uint64_t* uuid_count, const unsigned char** url, uint64_t* url_length);
long JP2_Decomp_Labeled_XML(JP2_Handle_Decompress_S* h, const unsigned char* label,
                            uint64_t label_length, const unsigned char** data, uint64_t* length);
long JP2_Decomp_COM_Data(JP2_Handle_Decompress_S* h, uint64_t index, uint16_t* registration,
                         const unsigned char** data, uint64_t* length);

long JP2_Decomp_Colour_Specs(JP2_Handle_Decompress_S* h, uint64_t* count, const int64_t** entries);
long JP2_Decomp_Choose_Colour_Spec(JP2_Handle_Decompress_S* h, uint64_t index);
long JP2_Decomp_ICC(JP2_Handle_Decompress_S* h, unsigned char** profile, uint64_t* length);
long JP2_Decomp_LAB(JP2_Handle_Decompress_S* h, JP2_Lab_Params_S* parameters);
long JP2_Decomp_Palette(JP2_Handle_Decompress_S* h, const JP2_Palette_S** palette);
long JP2_Decomp_Channel_Defs(JP2_Handle_Decompress_S* h, const JP2_Channel_Def_S** definitions,
                             uint64_t* count);
long JP2_Decomp_Resolution(JP2_Handle_Decompress_S* h, uint64_t* vertical, uint64_t* horizontal,
                           JP2_Explicit_Resolution_S* record, long unit, long which);
long JP2_Decomp_Contains_Feature(JP2_Handle_Decompress_S* h, uint16_t feature, long* result);
