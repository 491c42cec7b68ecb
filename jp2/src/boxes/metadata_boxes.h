// Metadata boxes (XML, IPR, UUID, UUID info, IPTC, labelled XML) serialised
// whole when set and kept in a list until a file's boxes are written; shared
// by the compressor and the transcoder.
#pragma once

#include <cstdint>

#include "jp2/jp2.h"
#include "support/memory.h"

struct JP2_Buffered_Box_S {
    JP2_Buffered_Box_S* next;
    uint64_t length;
    unsigned char* bytes;  // the whole box, header included
};

// Each appends one box to *list. Status: 0; -5 a null pointer with a length;
// -1 memory; JP2_ERR_BOX_SIZE beyond 32-bit box lengths; JP2_ERR_LABEL.
long JP2_Metadata_Box_Simple(JP2_Buffered_Box_S** list, JP2_Memory_S* memory, const char type[5],
                             const unsigned char* prefix, uint64_t prefix_length,
                             const unsigned char* data, uint64_t length);
long JP2_Metadata_Box_UUID_Info(JP2_Buffered_Box_S** list, JP2_Memory_S* memory,
                                const unsigned char* uuids, uint16_t count,
                                const unsigned char* url, uint64_t url_length);
long JP2_Metadata_Box_Labeled_XML(JP2_Buffered_Box_S** list, JP2_Memory_S* memory,
                                  const JP2_Labeled_XML_S* item);
long JP2_Metadata_Box_Labeled_XML_Collection(JP2_Buffered_Box_S** list, JP2_Memory_S* memory,
                                             const unsigned char* label, uint64_t label_length,
                                             const JP2_Labeled_XML_S* items, uint64_t count);
void JP2_Metadata_Boxes_Free(JP2_Buffered_Box_S** list, JP2_Memory_S* memory);
