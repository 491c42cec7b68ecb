// Reading the JP2 and JPX box structure in front of (and behind) the
// codestream: format detection, the header's colour, palette, mapping,
// channel and resolution boxes, the index of metadata boxes, and the
// component map that tells the output stage which codestream component or
// palette column feeds each output channel.
//
// Everything comes from an untrusted input: every length is checked against
// its enclosing box, and nothing is allocated before the bytes it describes
// are known to exist.
#pragma once

#include <cstdint>
#include <cstdio>

#include "boxes/reader_requirements.h"
#include "compress/comp_params.h"
#include "jp2/jp2.h"
#include "support/block_cache.h"

// The box reader's names for public codes.
enum JP2_File_Status : long {
    JP2_ERR_BOX_READ = JP2_ERR_DATA_ENDED,
    JP2_ERR_NOT_JP2_FAMILY = JP2_ERR_SIGNATURE,
    JP2_ERR_NOT_JP2_OR_JPX = JP2_ERR_WRAPPER
};

enum JP2_File_Format : uint8_t {
    JP2_FORMAT_CODESTREAM = 0,
    JP2_FORMAT_JP2 = 1,
    JP2_FORMAT_JPX = 2
};

struct JP2_Colour_Spec_S {
    uint64_t colourspace;
    int8_t precedence;
    uint8_t approximation;
    uint8_t lab_default;
    uint32_t lab[7];
    uint64_t icc_length;
    unsigned char* icc_profile;  // owned by the list
};

struct JP2_Colour_Spec_List_S {
    JP2_Colour_Spec_S* entries;
    uint64_t count, capacity;
    uint64_t chosen;
    int chosen_precedence;  // -1000 while the list is empty
};

// The colour record as read (the reader's view of the compressor's record).
struct JP2_File_Colour_S {
    uint64_t colourspace;
    const unsigned char* icc_profile;  // points into the colour list
    uint64_t icc_length;
    uint8_t icc_restricted;
    uint64_t icc_channels;
    uint8_t lab_default;
    uint32_t lab[7];
    JP2_Resolution_Record_S capture_resolution, display_resolution;
};

struct JP2_File_Palette_S {
    uint16_t entries;
    uint8_t columns;
    uint8_t depth[256];
    uint8_t is_signed[256];
    int64_t* values;  // columns * entries, column-major
};

struct JP2_Component_Mapping_S {
    uint16_t cmp;
    uint8_t mtyp, pcol;
};

struct JP2_Channel_Definition_S {
    uint16_t cn, typ, asoc;
};

struct JP2_Channel_S {
    uint16_t type, association;
};

struct JP2_Meta_Data_Entry_S {
    uint32_t type;
    uint64_t position, header_length, length;
    int64_t label;  // index into the label list, -1 for none
    unsigned char uuid[16];
};

struct JP2_Meta_Data_List_S {
    JP2_Meta_Data_Entry_S* entries;
    uint64_t count, capacity;
};

struct JP2_Marker_Entry_S {
    uint16_t marker;
    uint64_t position, data_offset, length;
};

struct JP2_Marker_List_S {
    JP2_Marker_Entry_S* entries;
    uint64_t count, capacity;
};

enum JP2_Meta_Kind {
    JP2_META_XML,
    JP2_META_IPR,
    JP2_META_LABEL,
    JP2_META_UUID,
    JP2_META_UUID_INFO,
    JP2_META_KINDS
};

struct JP2_File_Reader_S {
    JP2_Memory_S* memory;
    JP2_Cache_S* cache;
    uint8_t format;
    // The file type box names JP2 as its brand or among its compatible ones.
    uint8_t jp2_compatible;
    // The box last visited.
    uint64_t box_position, box_header_length, box_length;
    uint64_t codestream_start;  // first byte of the codestream box's contents
    uint8_t additional_done;
    uint64_t additional_next;
    JP2_File_Colour_S colour;
    JP2_Colour_Spec_List_S cspecs;
    uint8_t has_palette, has_mapping, has_definitions;
    // The image header box's size and component count, which the codestream
    // must repeat.
    uint8_t has_image_header;
    uint32_t header_width, header_height;
    uint16_t header_components;
    JP2_File_Palette_S palette;
    JP2_Component_Mapping_S* mapping;
    uint64_t mapping_count;  // entries in the box
    uint64_t mapping_read;   // entries read (reading stops at a CMP beyond the count)
    JP2_Channel_Definition_S* definitions;
    uint64_t definition_count;
    JP2_Channel_S* channels;
    uint64_t channel_count;
    uint16_t* component_map;  // one codestream component (or palette source) per output channel
    uint64_t component_map_count;
    uint8_t palette_order[256];  // palette column of each column position after the map is built
    JP2_Reader_Req_S* reader_requirements;
    JP2_Meta_Data_List_S meta[JP2_META_KINDS];
    JP2_Marker_List_S comments;
    const JP2_Limits_S* limits;  // null: the defaults
};

// Starts and ends the reader's lists; Free releases every owned block.
long JP2_File_Reader_Init(JP2_File_Reader_S* reader, JP2_Memory_S* memory, JP2_Cache_S* cache);
long JP2_File_Reader_Free(JP2_File_Reader_S* reader);

long JP2_File_Check_Format(JP2_File_Reader_S* reader, uint64_t* header_size, uint64_t offset,
                           uint8_t* format);
long JP2_File_Read_To_Codestream_Box(JP2_File_Reader_S* reader, uint64_t* size, uint64_t start);
long JP2_File_Read_Additional_Boxes(JP2_File_Reader_S* reader);
// Indexes one metadata box (an association box with its sub-boxes) as the
// walks do; its status is what a walk would end with (-71 a sub-box beyond
// its box). `label` is the entry the box is associated with (-1 none).
long JP2_File_Process_Metadata_Box(JP2_File_Reader_S* reader, uint32_t type, uint64_t position,
                                   uint64_t header_length, uint64_t length, int64_t label,
                                   int64_t* entry);
// The image header box and the codestream describe one image: -78 when they
// disagree on the size or the component count (trusting either could cost
// the other's size in memory and time). JP2_OK without an image header.
long JP2_File_Check_Image_Header(const JP2_File_Reader_S* reader, const JP2_Image_S* image);
// 1 when the image header's component count was found (count set), else 0.
long JP2_File_Get_Number_Components(JP2_Cache_S* cache, uint64_t* count);

// REQUIRES: the codestream's component count and depths (`image`).
long JP2_File_Build_Component_Map(JP2_File_Reader_S* reader, const JP2_Image_S* image);

long JP2_File_CSpec_Add(JP2_File_Reader_S* reader, const JP2_Colour_Spec_S* entry);
long JP2_File_CSpec_Set(JP2_File_Reader_S* reader, uint64_t index);

long JP2_File_Meta_Data_Add(JP2_File_Reader_S* reader, JP2_Meta_Data_List_S* list,
                            const JP2_Meta_Data_Entry_S* entry);
long JP2_File_Marker_Add(JP2_File_Reader_S* reader, JP2_Marker_List_S* list, uint16_t marker,
                         uint64_t position, uint64_t data_offset, uint64_t length);

// Box header at `position`: -50 read failure, -35 a length beyond 32 bits,
// -19 a length shorter than the header itself. Length 0 means to the end.
long JP2_File_Get_Box_Info(JP2_Cache_S* cache, uint64_t position, uint64_t* length, uint32_t* type,
                           uint64_t* header_length);

// Reads `length` bytes at `offset` into a new block (owned by the caller),
// growing it only as the bytes arrive: -50 when the input ends first.
long JP2_File_Read_Block(JP2_File_Reader_S* reader, uint64_t offset, uint64_t length,
                         unsigned char** block);

constexpr uint32_t JP2_Box_Type(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

// Whether a type is four printable letters, as every box type is.
constexpr bool JP2_Box_Type_Printable(uint32_t type) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned c = (type >> shift) & 0xFF;
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

// A box type in a message: "'colr'", or its number when it is not four
// printable letters.
struct JP2_Box_Type_Name {
    char text[16];
    explicit JP2_Box_Type_Name(uint32_t type) {
        if (JP2_Box_Type_Printable(type))
            std::snprintf(text, sizeof text, "'%c%c%c%c'", static_cast<char>(type >> 24),
                          static_cast<char>(type >> 16), static_cast<char>(type >> 8),
                          static_cast<char>(type));
        else
            std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(type));
    }
};
