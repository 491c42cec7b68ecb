// Text region decoder: places symbols of the referred-to dictionaries strip
// by strip into a region bitmap, each instance optionally refined against its
// symbol. In aggregate mode the same procedure builds an aggregate symbol of
// a symbol dictionary on that dictionary's own coders. The text region
// renderer decodes a region at once and combines it onto the page.
#pragma once

#include <cstdint>

#include "coders/huffman_decoder.h"
#include "coders/mq_decoder.h"
#include "decode/region_render.h"
#include "segments/symbol_dict.h"

// Huffman tables of a text region, in the order the region's table
// choices number them.
enum JB2_Text_Region_Table : unsigned {
    JB2_TR_TABLE_DELTA_T = 0,
    JB2_TR_TABLE_FIRST_S = 1,
    JB2_TR_TABLE_DELTA_S = 2,
    JB2_TR_TABLE_RDW = 3,
    JB2_TR_TABLE_RDH = 4,
    JB2_TR_TABLE_RDX = 5,
    JB2_TR_TABLE_RDY = 6,
    JB2_TR_TABLE_RSIZE = 7,
    JB2_TR_TABLE_COUNT = 8,
};

struct JB2_Decoder_Text_Region_S {
    int aggregate;                   // 1 while building an aggregate symbol
    JB2_Segment_S* segment;          // counted reference; null in aggregate mode
    JB2_Symbol_Dict_S* dictionary;   // aggregate mode: whose available symbols the IDs name
    JB2_MQ_Decoder_S* mq;            // counted reference, or null
    JB2_Huffman_Decoder_S* huffman;  // owned unless aggregate
    unsigned char* data;             // region data after the header (owned), 7 spare bytes
    uint64_t length;
    unsigned char* bitmap;  // region rows; the symbol's own bitmap in aggregate mode
    uint64_t width;
    uint64_t height;
    uint64_t stride;     // (width + 7) / 8 + 4, or the symbol's stride
    unsigned char* row;  // instance row buffer, grown on demand
    uint64_t rowCapacity;
    int sbHuff, sbRefine, transposed;
    unsigned refCorner, combOp, refinementTemplate, defaultPixel;
    int nominalAt;
    signed char ratx[2], raty[2];
    JB2_Huffman_Table_S* tables[JB2_TR_TABLE_COUNT];
    JB2_Huffman_Table_S* symbolIdTable;
    uint64_t iaidBase;
    uint64_t numInstances;        // SBNUMINSTANCES
    unsigned long symCodeLength;  // SBSYMCODELEN
    unsigned logStrips;
    int64_t dsOffset;      // SBDSOFFSET
    uint64_t symbolCount;  // symbols the IDs may name
};

struct JB2_Symbol_Instance_Array_S;

// REQUIRES: segment is a text region segment (types 6 and 7). iaidBase is
// 0x20000, or 0x8000 under decompression property 80.
long JB2_Decoder_Text_Region_New(JB2_Decoder_Text_Region_S** decoder,
                                 const JB2_Render_Context_S* context, JB2_Segment_S* segment,
                                 uint64_t iaidBase);
// Decodes the whole region once (first the dictionaries it refers to).
// Recording the decoded instances is not built (no caller asks for it): a
// non-null instances is refused with -22.
long JB2_Decoder_Text_Region_Decode(JB2_Decoder_Text_Region_S* decoder,
                                    const JB2_Render_Context_S* context,
                                    JB2_Symbol_Instance_Array_S** instances);
// Row of the decoded region (stride bytes, bits past the width unspecified),
// or null for a row outside it.
unsigned char* JB2_Decoder_Text_Region_Get_Line(JB2_Decoder_Text_Region_S* decoder, uint64_t row);
long JB2_Decoder_Text_Region_Delete(JB2_Decoder_Text_Region_S** decoder, JB2_Memory_S* memory);
// The strips and instances of a set-up decoder, in either mode.
long JB2_Decoder_Text_Region_Decode_Instances(JB2_Decoder_Text_Region_S* decoder,
                                              const JB2_Render_Context_S* context);

// Builds an aggregate symbol of the dictionary being decoded from
// instanceCount refined or plain instances of its available symbols, on the
// dictionary decoder's MQ decoder (arithmetic) or Huffman decoder. REQUIRES:
// the symbol's bitmap is allocated; it is cleared here.
long JB2_Decode_Aggregate_Symbol(JB2_Symbol_S* symbol, const JB2_Render_Context_S* context,
                                 uint64_t instanceCount, JB2_Symbol_Dict_S* dictionary,
                                 JB2_MQ_Decoder_S* mq, JB2_Huffman_Decoder_S* huffman);

// Text region renderer: the decoded region combined onto the page.
struct JB2_Render_Text_Region_S {
    JB2_Render_Region_S placement;  // operator and rectangle; no generic decoder
    JB2_Decoder_Text_Region_S* decoder;
};

// properties is the document's decompression properties record (property
// 80 picks the IAID context base), or null for the default.
long JB2_Render_Text_Region_New(JB2_Render_Text_Region_S** renderer,
                                const JB2_Render_Context_S* context, JB2_Segment_S* segment,
                                unsigned char defaultOperator, void* properties);
long JB2_Render_Text_Region_On_Page(JB2_Render_Text_Region_S* renderer, unsigned char* page,
                                    uint64_t pageWidth, uint64_t pageHeight);
long JB2_Render_Text_Region_Delete(JB2_Render_Text_Region_S** renderer, JB2_Memory_S* memory);
