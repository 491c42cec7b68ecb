// Packet headers: the per-block inclusion, bit-plane, pass and length fields.
#include "coding/packet_header.h"

#include <algorithm>

namespace {

constexpr long kReadFailed = JP2_ERR_DATA_ENDED;
constexpr uint64_t kMaxLblock = 62;

// Reads the most significant bit first; a count of 0 gives 0. The value is complete only when the
// status is JP2_OK.
long readBits(JP2_Read_Bits_S* reader, unsigned count, uint64_t* value) {
    *value = 0;
    for (unsigned i = 0; i < count; ++i) {
        int bit = JP2_Read_Bits_Get_Next_Bit(reader);
        if (bit < 0) return kReadFailed;
        *value = (*value << 1) | static_cast<uint64_t>(bit);
    }
    return JP2_OK;
}

// Rounds down: 1 gives 0, 3 gives 1 and 10 gives 3; 0 also gives 0.
unsigned floorLog2(uint64_t m) {
    unsigned r = 0;
    while (m > 1) m >>= 1, ++r;
    return r;
}

constexpr int64_t kMaxRegionShift = 255;

// The block state arrays double as tag tree leaves: slot 1 for inclusion, slot 0 for zero
// bit-planes. Decoding a tree thus leaves its results in the band, one 64-bit value per block in
// row order.
int64_t* leaves(JP2_Band_S* band, unsigned which) {
    return reinterpret_cast<int64_t*>(band->coder_state[which]);
}

bool hasBlocks(const JP2_Band_S* band) {
    return band->blocks && band->coder_state[0] && band->coder_state[1];
}

long startTrees(JP2_Band_S* band, JP2_Precinct_Trees_S* trees, unsigned b, JP2_Memory_S* memory) {
    long status =
        JP2_Tag_Init_Tree(&trees->inclusion[b], memory, leaves(band, 1), band->blocks_across,
                          band->blocks_down, nullptr, nullptr, JP2_TAG_DECODE_BOUNDS);
    if (status == JP2_OK)
        status =
            JP2_Tag_Init_Tree(&trees->zero_planes[b], memory, leaves(band, 0), band->blocks_across,
                              band->blocks_down, nullptr, nullptr, JP2_TAG_DECODE_UNKNOWN);
    if (status == JP2_OK) status = JP2_Block_Array_Reset(band->blocks);
    return status == JP2_OK ? JP2_OK : JP2_ERR_MEMORY;
}

// Splits `n` new passes from pass `p` on into codeword segments: (first
// segment index, passes) pairs in order.
template <typename Fn>
long forSegments(const JP2_Packet_Flags_S* f, uint64_t p, uint64_t n, Fn each) {
    while (n > 0) {
        uint64_t index = 0, m = n;
        if (f->termination_each_pass) {
            index = p, m = 1;
        } else if (f->bypass) {
            // The first ten passes share segment 0. After them the segments alternate between two
            // passes and one, so p = 8 and n = 6 yield (0, 2), (1, 2), (2, 1) and (3, 1).
            if (p < 10) {
                m = std::min<uint64_t>(n, 10 - p);
            } else {
                // Phase 1 comes up when an earlier layer ended after the first pass of a two-pass
                // segment; the second pass then gets the same index and adds to that segment's
                // length.
                const uint64_t k = (p - 10) / 3, phase = (p - 10) % 3;
                if (phase == 0)
                    index = 2 * k + 1, m = n >= 2 ? 2 : 1;
                else if (phase == 1)
                    index = 2 * k + 1, m = 1;
                else
                    index = 2 * k + 2, m = 1;
            }
        }
        long status = each(index, m);
        if (status != JP2_OK) return status;
        p += m;
        n -= m;
    }
    return JP2_OK;
}

// Termination on each pass gives a block one segment per pass, and deep
// samples with a region shift can have more passes than the array was made
// for; it grows to what the packet header declares (at most 255 passes).
long reserveSegments(JP2_Block_Array_S* blocks, JP2_Memory_S* memory, uint64_t k, uint64_t n,
                     const JP2_Packet_Flags_S* f) {
    if (!f->termination_each_pass) return JP2_OK;
    const uint64_t needed = JP2_Block_Array_Get_Passes_Read(blocks, k) + n;
    if (needed <= blocks->segments) return JP2_OK;
    if (needed > UINT8_MAX)
        return jp2::fail(
            memory, JP2_ERR_MALFORMED, "code-block %llu would have %llu coding passes, above 255",
            static_cast<unsigned long long>(k), static_cast<unsigned long long>(needed));
    // Growing in steps of 16 avoids a reallocation for each new pass: 17 needed gives 32, while
    // 250 rounds up to 256 and is capped at 255.
    return JP2_Block_Array_Reserve_Segments(blocks, memory,
                                            std::min<uint64_t>(UINT8_MAX, (needed + 15) / 16 * 16));
}

long decodeBlock(JP2_Band_S* band, JP2_Precinct_Trees_S* trees, JP2_Memory_S* memory, unsigned b,
                 uint64_t k, uint16_t layer, const JP2_Packet_Flags_S* f, JP2_Read_Bits_S* reader) {
    JP2_Block_Array_S* blocks = band->blocks;
    const uint64_t x = k % band->blocks_across, y = k / band->blocks_across;
    // The leaf has to be sampled before the tree is read: -1 marks an included block, so the old
    // value tells a first inclusion from a repeated one.
    const int64_t before = leaves(band, 1)[k];
    long status = JP2_Tag_Rec_Read_Part_Tree(&trees->inclusion[b], 0, x, y, 0, layer, reader);
    if (status != JP2_OK) return status;
    if (leaves(band, 1)[k] != -1) return JP2_OK;
    if (before == -1) {
        // A block included in an earlier layer spends one bit on whether it contributes to this
        // one.
        int bit = JP2_Read_Bits_Get_Next_Bit(reader);
        if (bit < 0) return kReadFailed;
        if (bit == 0) return JP2_OK;
    } else {
        if ((status = JP2_Tag_Rec_Read_Tree(&trees->zero_planes[b], 0, x, y, 0, reader)) != JP2_OK)
            return status;
        const int64_t zero = leaves(band, 0)[k];
        // Blocks outside a region of interest carry up to Mb + the region
        // shift zero bit-planes; the shift is a byte, so no more than that.
        if (band->mb > 0 && zero > int64_t{band->mb} + kMaxRegionShift)
            return jp2::fail(memory, JP2_ERR_MALFORMED,
                             "band %u, code-block %llu: %lld zero bit-planes, above the band's "
                             "%d and a region shift",
                             b, static_cast<unsigned long long>(k), static_cast<long long>(zero),
                             int{band->mb});
        // Replaces the zero count by the bit-planes that remain: mb 10 with 3 zero planes leaves
        // 7. With a region shift the result can be negative, as 12 zero planes give -2. The leaf
        // can be overwritten because later layers find the block included and do not read this
        // tree for it again.
        leaves(band, 0)[k] = band->mb - zero;
    }
    uint64_t n = 0;
    if ((status = JP2_Packet_Read_Pass_Count(reader, &n)) != JP2_OK) return status;
    if ((status = JP2_Block_Array_Set_Code_Passes(blocks, k, layer, n)) != JP2_OK) return status;
    // A run of 1-bits ended by a 0, each 1 widening the length fields by one bit. Lblock is kept
    // per block, so the growth carries over to later layers.
    for (;;) {
        int bit = JP2_Read_Bits_Get_Next_Bit(reader);
        if (bit < 0) return kReadFailed;
        if (bit == 0) break;
        if (JP2_Block_Array_Get_LBlock(blocks, k) >= kMaxLblock)
            return jp2::fail(memory, JP2_ERR_MALFORMED,
                             "band %u, code-block %llu: Lblock grows past %u bits", b,
                             static_cast<unsigned long long>(k), unsigned{kMaxLblock});
        JP2_Block_Array_Increment_LBlock(blocks, k);
    }
    if ((status = reserveSegments(blocks, memory, k, n, f)) != JP2_OK) return status;
    const uint64_t lblock = JP2_Block_Array_Get_LBlock(blocks, k);
    return forSegments(
        f, JP2_Block_Array_Get_Passes_Read(blocks, k), n, [&](uint64_t index, uint64_t m) -> long {
            uint64_t length = 0;
            // A segment with more passes gets a wider field: Lblock 3 gives 3 bits for one pass, 4
            // for two and 6 for ten. The sum can exceed the limit even where Lblock alone does
            // not.
            const unsigned bits = static_cast<unsigned>(lblock + floorLog2(m));
            if (bits > kMaxLblock)
                return jp2::fail(memory, JP2_ERR_MALFORMED,
                                 "band %u, code-block %llu: a codeword length of "
                                 "%u bits, above %u",
                                 b, static_cast<unsigned long long>(k), bits, unsigned{kMaxLblock});
            long s = readBits(reader, bits, &length);
            if (s == JP2_OK) s = JP2_Block_Array_Add_Segment_Length(blocks, k, index, length);
            if (s == JP2_OK) s = JP2_Block_Array_Add_Code_Length(blocks, k, layer, length);
            if (s == JP2_OK) s = JP2_Block_Array_Add_Passes_Read(blocks, k, m);
            // Running out of data keeps its own status; a refusal by the block records becomes a
            // malformed-data error.
            if (s == kReadFailed || s == JP2_OK) return s;
            return jp2::fail(memory, JP2_ERR_MALFORMED,
                             "band %u, code-block %llu: %llu bytes in %llu passes "
                             "do not fit its records",
                             b, static_cast<unsigned long long>(k),
                             static_cast<unsigned long long>(length),
                             static_cast<unsigned long long>(m));
        });
}

}  // namespace

// A prefix code in which an all-ones field leads on to a wider one: 0 is 1 pass, 10 is 2, two more
// bits cover 3 to 5, five more 6 to 36 and seven more 37 to 164. For example, 1111 00010 is 6 + 2
// = 8. The count is valid only with JP2_OK.
long JP2_Packet_Read_Pass_Count(JP2_Read_Bits_S* reader, uint64_t* passes) {
    uint64_t v = 0;
    long status = readBits(reader, 1, &v);
    if (status != JP2_OK || v == 0) return *passes = 1, status;
    if ((status = readBits(reader, 1, &v)) != JP2_OK || v == 0) return *passes = 2, status;
    if ((status = readBits(reader, 2, &v)) != JP2_OK) return status;
    if (v != 3) return *passes = 3 + v, JP2_OK;
    if ((status = readBits(reader, 5, &v)) != JP2_OK) return status;
    if (v != 31) return *passes = 6 + v, JP2_OK;
    if ((status = readBits(reader, 7, &v)) != JP2_OK) return status;
    *passes = 37 + v;
    return JP2_OK;
}

void JP2_Packet_Free_Trees(JP2_Precinct_Trees_S* trees, JP2_Memory_S* memory) {
    for (unsigned b = 0; b < 3; ++b) {
        JP2_Tag_Free_Tree(&trees->inclusion[b], memory);
        JP2_Tag_Free_Tree(&trees->zero_planes[b], memory);
    }
}

long JP2_Packet_Decode_Header(JP2_Precinct_S* p, JP2_Precinct_Trees_S* trees, JP2_Memory_S* memory,
                              uint8_t band_count, uint16_t layer, const JP2_Packet_Flags_S* f,
                              uint16_t layers, JP2_Read_Bits_S* reader) {
    if (!p || !trees || !f || !reader || band_count > 3) return JP2_ERR_INTERNAL;
    if (p->empty) return JP2_OK;
    long status = JP2_OK;
    if (f->sop && (status = JP2_Read_Bits_Skip_Optional_SOP_Marker(reader)) != JP2_OK)
        return status;
    // The trees are started even if this packet turns out to be empty, since later layers go on
    // reading from them.
    for (unsigned b = 0; layer == 0 && b < band_count; ++b)
        if (hasBlocks(&p->bands[b]) &&
            (status = startTrees(&p->bands[b], trees, b, memory)) != JP2_OK)
            return status;
    int present = JP2_Read_Bits_Get_Next_Bit(reader);
    if (present < 0) return kReadFailed;
    // A 0 bit means an empty packet: no block is read, but the alignment and the end marker still
    // follow.
    for (unsigned b = 0; present == 1 && b < band_count; ++b) {
        JP2_Band_S* band = &p->bands[b];
        if (!hasBlocks(band)) continue;
        for (uint64_t k = 0; k < band->blocks->count; ++k) {
            status = decodeBlock(band, trees, memory, b, k, layer, f, reader);
            if (status != JP2_OK) {
                JP2_Block_Array_Reset(band->blocks);
                return status;
            }
        }
    }
    // Done before the closing reads, so the trees of a finished precinct are released even if the
    // alignment fails. After an error further up they are left to the caller.
    if (layer + 1 >= layers) JP2_Packet_Free_Trees(trees, memory);
    if ((status = JP2_Read_Bits_Byte_Align(reader)) != JP2_OK) return status;
    return f->eph ? JP2_Read_Bits_Skip_EPH_Marker(reader) : long{JP2_OK};
}
