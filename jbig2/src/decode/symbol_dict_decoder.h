// Symbol dictionary decoder: the new symbols of a type-0 segment, height
// class by height class (generic, refined, aggregate, or cut out of one
// collective bitmap per class), and the export flags that name the symbols
// the dictionary hands on. JB2_Symbol_Dict_Decode creates and runs it once
// the referred-to dictionaries are decoded.
#pragma once

#include <cstdint>

#include "coders/huffman_decoder.h"
#include "coders/mmr_decoder.h"
#include "coders/mq_decoder.h"
#include "segments/symbol_dict.h"

// Bounds on what one dictionary may make: new and exported symbols, and
// bitmap bytes over all its new symbols (and over the buffers one refined
// symbol needs). Counts and sizes come from the data and are checked first.
inline constexpr uint64_t kJB2MaxDictionarySymbols = uint64_t{1} << 18;
inline constexpr uint64_t kJB2MaxDictionaryBytes = uint64_t{1} << 29;
// Export map entry of an exported symbol the export flags never named.
inline constexpr uint64_t kJB2NoSymbol = UINT64_MAX;

struct JB2_Decoder_Symbol_Dict_S {
    JB2_Symbol_Dict_S* dictionary;  // counted reference
    unsigned char* data;            // segment data after the header, 7 spare bytes
    uint64_t length;
    JB2_MQ_Decoder_S* mq;            // arithmetic data, and Huffman refinement blocks
    JB2_Huffman_Decoder_S* huffman;  // Huffman data, or null
    JB2_Huffman_Table_S* tableDh;
    JB2_Huffman_Table_S* tableDw;
    JB2_Huffman_Table_S* tableBmSize;
    JB2_Huffman_Table_S* tableAggInst;
    JB2_Huffman_Table_S* tableRefinementOffsets;
    JB2_Huffman_Table_S* tableRefinementSize;
    JB2_Huffman_Table_S* tableExport;  // B.1 for the export runs
    uint64_t iaidBase;
    uint64_t bytes;  // bitmap bytes allocated over the new symbols so far
};

// Bitmap of one new symbol of the given size (width and height set), and the
// end of its height class; shared by the class loop and the bitmap coders.
long JB2_Decoder_Symbol_Dict_Decode_Bitmap(JB2_Decoder_Symbol_Dict_S* decoder,
                                           const JB2_Render_Context_S* context,
                                           JB2_Symbol_S* symbol);
long JB2_Decoder_Symbol_Dict_Decode_Collective(JB2_Decoder_Symbol_Dict_S* decoder,
                                               const JB2_Render_Context_S* context,
                                               uint64_t totalWidth, uint64_t height, uint64_t first,
                                               uint64_t end);
// One integer by IAx at the context base or by the Huffman table.
long JB2_Decoder_Symbol_Dict_Integer(JB2_Decoder_Symbol_Dict_S* decoder,
                                     const JB2_Huffman_Table_S* table, uint64_t base,
                                     int64_t* value, int* oob);

// REQUIRES: the referred-to dictionaries are decoded. Takes a reference on
// the dictionary; the data after the header is read into a buffer of its own.
long JB2_Decoder_Symbol_Dict_New(JB2_Decoder_Symbol_Dict_S** decoder,
                                 const JB2_Render_Context_S* context, JB2_Symbol_Dict_S* dictionary,
                                 uint64_t iaidBase);
// Decodes the new symbols and the export flags; sets the dictionary's
// processed flag only when both are complete. -500 when already processed.
long JB2_Decoder_Symbol_Dict_Decode(JB2_Decoder_Symbol_Dict_S* decoder,
                                    const JB2_Render_Context_S* context);
long JB2_Decoder_Symbol_Dict_Delete(JB2_Decoder_Symbol_Dict_S** decoder, JB2_Memory_S* memory);

// One height class of a Huffman dictionary without refinement: a bitmap of
// totalWidth x height pixels (MMR, or uncompressed rows of (totalWidth + 7) / 8
// bytes) holding the class's symbols side by side, first to end - 1.
struct JB2_Decoder_Collective_Bitmap_S {
    uint64_t totalWidth;
    uint64_t height;
    uint64_t first;
    uint64_t end;
    unsigned char* row;   // (totalWidth + 7) / 8 + 2 bytes
    unsigned char* data;  // own copy, 7 spare bytes
    uint64_t length;
    int compressed;
    JB2_MMR_Decoder_S* mmr;  // when compressed
    uint64_t rowsDone;
};

long JB2_Decoder_Collective_Bitmap_New(JB2_Decoder_Collective_Bitmap_S** decoder,
                                       JB2_Memory_S* memory, uint64_t totalWidth, uint64_t height,
                                       uint64_t first, uint64_t end, const unsigned char* data,
                                       uint64_t length, int compressed, JB2_Message_S* sink,
                                       JB2_Decode_Counts_S* counts);
// Decodes (or takes) collective row `row` and cuts it into row `row` of each
// of the class's new symbols. REQUIRES: rows in order from 0; the symbols
// have their bitmaps allocated and their widths add up to totalWidth.
long JB2_Decoder_Collective_Bitmap_Line_To_Symbols(JB2_Decoder_Collective_Bitmap_S* decoder,
                                                   JB2_Symbol_Dict_S* dictionary, uint64_t row);
long JB2_Decoder_Collective_Bitmap_Delete(JB2_Decoder_Collective_Bitmap_S** decoder,
                                          JB2_Memory_S* memory);
