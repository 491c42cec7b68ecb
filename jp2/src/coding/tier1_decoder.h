// Tier-1 block decoder: a code-block's codeword segments, gathered from all
// the layers read so far, back into quantised coefficients, under every
// code-block style switch (bypass, reset, termination on each pass,
// vertically causal contexts, predictable termination, segmentation symbols).
//
// Output words: bit 31 the sign (1 negative), bits 0-30 the magnitude with
// one fraction bit. Bit-plane p (counted from 1 at the least significant
// plane) has weight 2^p and the word always carries the half of the last
// plane decoded, so a fully decoded magnitude q is 2q + 1 and a block cut
// short holds the midpoints of the intervals decoded so far; 0 stays 0.
// With a region-of-interest shift s the block's K + s planes are decoded as
// coded: undoing the shift (magnitudes of at least 2^(s+1) in the word, that
// is q >= 2^s, belong to the region) is left to dequantisation.
//
// Data that ends early is not an error: decoding stops where the data ends.
#pragma once

#include <cstdint>

#include "coding/block_array.h"
#include "coding/coding_structures.h"
#include "coding/tier1_encoder.h"
#include "support/block_cache.h"

// Largest code-block: 2^10 samples across or down, 2^12 samples in all.
constexpr uint32_t JP2_T1_MAX_BLOCK_SIDE = 1024;
constexpr uint32_t JP2_T1_MAX_BLOCK_SAMPLES = 4096;
// Planes the 31-bit magnitude word can hold, fraction bit included.
constexpr unsigned JP2_T1_MAX_PLANES = 30;

// One code-block as the packet decoder located it.
struct JP2_T1_Coded_Block_S {
    uint32_t width, height;      // 1..1024 each, at most 4096 samples
    int64_t bitplanes;           // K: the band's Mb minus the block's zero bit-planes
    unsigned roi_shift;          // the component's region-of-interest shift s
    unsigned passes;             // coding passes read, over all layers
    uint8_t style;               // JP2_CB_* bits of the tile-component
    const uint8_t* zc_table;     // the band's zero-coding table of the image record (context + 1)
    const uint32_t* sign_table;  // the image record's sign table
    const unsigned char* data;   // every layer's bytes read so far, in layer order
    uint64_t length;
    // Codeword segment lengths in coding order, as the packet decoder filed
    // them: one segment without bypass or termination; one per pass with
    // termination on each pass; with bypass alone the first ten passes, then
    // raw pairs and single cleanup passes.
    const uint64_t* segment_lengths;
    uint64_t segment_count;
};

// Work area of one tile (or one decompressor), reused for every block: the
// padded state words and the segment-laid-out copy of the block's data grow
// to the largest block seen and are released by Delete.
struct JP2_T1_Decoder_S {
    JP2_Memory_S* memory;
    uint32_t* state;
    uint64_t state_capacity;  // words
    unsigned char* data;
    uint64_t data_capacity;   // bytes
    unsigned char* gathered;  // the block's bytes as read from the cache
    uint64_t gathered_capacity;
    bool reference;  // decode with JP2_T1_Decode_Reference (tests set it)
    // The band's zero-coding table by the nine bits around a sample (the
    // centre bit ignored), made again when the band's table differs from
    // the copy it was made from.
    uint8_t zc_nine[512];
    uint8_t zc_made_from[256];
    bool zc_made;
};

// -1 memory, -5 null argument.
long JP2_T1_Decoder_New(JP2_T1_Decoder_S** decoder, JP2_Memory_S* memory);
// Releases the work area and clears the caller's pointer.
long JP2_T1_Decoder_Delete(JP2_T1_Decoder_S** decoder);

// Decodes `block` into `out`, row-major with `stride` words per row (stride
// >= width); every word of the block is written.
// Status: 0; -1 memory; -5 null argument; -19 a size, plane count
// (K + s above 30) or pass count the block cannot hold, or no first segment
// for data that has passes; -76 the segment lengths overflow 64 bits.
long JP2_T1_Decode(JP2_T1_Decoder_S* decoder, const JP2_T1_Coded_Block_S* block, uint32_t* out,
                   uint64_t stride);

// The plain decoder JP2_T1_Decode is held to: one state word per sample,
// every neighbour told of each new significance, a pass a column at a time.
// Same contract and the same words.
long JP2_T1_Decode_Reference(JP2_T1_Decoder_S* decoder, const JP2_T1_Coded_Block_S* block,
                             uint32_t* out, uint64_t stride);

// Gathers block k of `band` (a precinct's band of tile-component `tc`) from
// `cache` over its first `layers` layers and decodes it into `out` as
// JP2_T1_Decode does. A layer whose bytes end early has its code length
// lowered to what was read, so a repeat decode sees the same data. A block
// with no data decodes to zeros.
// Status: as JP2_T1_Decode, and the cache's read status.
long JP2_EBCOT_Decode_Block(JP2_T1_Decoder_S* decoder, const JP2_Image_S* image,
                            const JP2_Tile_Component_S* tc, JP2_Band_S* band, uint64_t k,
                            const uint8_t* zc_table, uint16_t layers, JP2_Cache_S* cache,
                            uint32_t* out, uint64_t stride);
