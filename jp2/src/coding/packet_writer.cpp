// Packet headers: the per-block inclusion, zero bit-plane, pass and length
// fields, written so that any conforming packet decoder reads them back.
#include "coding/packet_writer.h"

#include <algorithm>

namespace {

// The longest pass codeword below carries seven free bits on top of 37, so 37 + 127 = 164 is the
// largest count it can express.
constexpr uint64_t kMaxPasses = 164;

// Bits needed to write v without leading zeros: 5 gives 3, and 0 gives 0, so an empty length asks
// for no bits of its own.
unsigned bitLength(uint64_t v) {
    unsigned n = 0;
    while (v) v >>= 1, ++n;
    return n;
}

// The zero case is split off because bitLength(0) - 1 would wrap around as unsigned.
unsigned floorLog2(uint64_t m) { return m == 0 ? 0 : bitLength(m) - 1; }

// Adapter with the callback signature the tag trees take; the void pointer must be a
// JP2_Bit_Buffer_S.
long putTreeBit(void* writer, int bit) {
    return JP2_Buffer_Put_Bit(static_cast<JP2_Bit_Buffer_S*>(writer), bit);
}

// Both passes over the bands in JP2_Packet_Make_Precinct_Header use this same test, so a band
// without blocks gets neither trees nor header bits.
bool hasBlocks(const JP2_Band_S* band) { return band->blocks && band->coder_state[0]; }

// The first layer in which the block contributes bytes; `layers` if never.
uint16_t firstLayer(const JP2_Block_Array_S* blocks, uint64_t k) {
    // Rescans from layer 0 on each call. Layer 0 puts the result into the inclusion tree and
    // addBlock computes it again for later layers, so the code lengths of all layers must be final
    // before the first header and stay unchanged.
    for (uint16_t l = 0; l < blocks->layers; ++l)
        if (JP2_Block_Array_Get_Code_Length(blocks, k, l) != 0) return l;
    return blocks->layers;
}

// In terminated mode this is also the index of the layer's first segment, since each pass owns one
// segment.
uint64_t passesBefore(const JP2_Block_Array_S* blocks, uint64_t k, uint16_t layer) {
    uint64_t n = 0;
    for (uint16_t l = 0; l < layer; ++l) n += JP2_Block_Array_Get_Code_Passes(blocks, k, l);
    return n;
}

// Layer 0: Lblock back to 3 and fresh inclusion and zero bit-plane trees.
long startTrees(JP2_Band_S* band, JP2_Tag_Tree_S* inclusion, JP2_Tag_Tree_S* zero,
                JP2_Memory_S* memory, uint8_t roi_shift, JP2_Bit_Buffer_S* writer) {
    JP2_Block_Array_S* blocks = band->blocks;
    int64_t* first = jp2::allocArray<int64_t>(memory, blocks->count);
    int64_t* planes = jp2::allocArray<int64_t>(memory, blocks->count);
    long status = first && planes ? JP2_OK : JP2_ERR_MEMORY;
    for (uint64_t k = 0; status == JP2_OK && k < blocks->count; ++k) {
        JP2_Block_Array_Reset_LBlock(blocks, k);
        // A block that never contributes gets the value `layers`, which is above every real layer
        // index, so addBlock never treats it as included.
        first[k] = firstLayer(blocks, k);
        const int64_t coded = static_cast<int64_t>(band->coder_state[0][k]);
        // Missing bit-planes are counted from Mb plus the ROI shift: Mb 10, shift 0 and 7 coded
        // planes give 3. The clamp keeps the tree value from going negative.
        planes[k] = std::max<int64_t>(0, int64_t{band->mb} + roi_shift - coded);
    }
    if (status == JP2_OK)
        status = JP2_Tag_Init_Tree(inclusion, memory, first, band->blocks_across, band->blocks_down,
                                   putTreeBit, writer, JP2_TAG_ENCODE_INCLUSION);
    if (status == JP2_OK)
        status = JP2_Tag_Init_Tree(zero, memory, planes, band->blocks_across, band->blocks_down,
                                   putTreeBit, writer, JP2_TAG_ENCODE_ZERO);
    jp2::freeArray(memory, first);
    jp2::freeArray(memory, planes);
    return status;
}

// Termination on each pass: every pass is its own segment, one Lblock
// raise large enough for all of them, then each length in Lblock bits.
long addTerminatedLengths(JP2_Block_Array_S* blocks, uint64_t k, uint64_t first, uint64_t passes,
                          JP2_Bit_Buffer_S* buffer) {
    // Checked before the lengths are read, because p runs up to first + passes - 1 in the block's
    // segment array.
    if (first + passes > blocks->segments) return JP2_ERR_INTERNAL;
    const uint64_t* lengths = JP2_Block_Array_Get_Segment_Length_Array(blocks, k);
    unsigned need = 0;
    for (uint64_t p = first; p < first + passes; ++p) need = std::max(need, bitLength(lengths[p]));
    const unsigned lblock = JP2_Block_Array_Get_LBlock(blocks, k);
    // Each 1 bit raises Lblock by one and the 0 ends the run. With Lblock 3 and lengths 5, 20 and
    // 9, need is 5: the bits 1, 1, 0 go out, then three 5-bit lengths.
    for (unsigned i = lblock; i < need; ++i) {
        if (long s = JP2_Buffer_Put_Bit(buffer, 1); s != JP2_OK) return s;
        if (JP2_Block_Array_Increment_LBlock(blocks, k) != JP2_OK) return JP2_ERR_INTERNAL;
    }
    if (long s = JP2_Buffer_Put_Bit(buffer, 0); s != JP2_OK) return s;
    const unsigned bits = JP2_Block_Array_Get_LBlock(blocks, k);
    for (uint64_t p = first; p < first + passes; ++p)
        if (long s = JP2_Buffer_Copy_Bits(buffer, lengths[p], bits); s != JP2_OK) return s;
    return JP2_OK;
}

// Writes one block's fields in the order a decoder expects: inclusion, zero bit-planes on first
// inclusion, pass count, Lblock raise and lengths. A block with nothing in this layer stops after
// its inclusion information.
long addBlock(JP2_Band_S* band, JP2_Tag_Tree_S* inclusion, JP2_Tag_Tree_S* zero, uint64_t k,
              const JP2_Packet_Header_Args_S* a, JP2_Bit_Buffer_S* buffer) {
    JP2_Block_Array_S* blocks = band->blocks;
    const uint64_t x = k % band->blocks_across, y = k / band->blocks_across;
    const uint16_t first = firstLayer(blocks, k);
    const uint64_t length = JP2_Block_Array_Get_Code_Length(blocks, k, a->layer);
    long status = JP2_OK;
    // Once a block has been included in an earlier layer the tree has no more to tell, and a
    // single bit says whether this layer adds bytes.
    if (first < a->layer) {
        if ((status = JP2_Buffer_Put_Bit(buffer, length != 0)) != JP2_OK || length == 0)
            return status;
    } else {
        // The tree is also consulted for blocks whose first layer is still to come, since the
        // decoder has to learn that they are not included yet.
        if ((status = JP2_Tag_Rec_Build_Part_Tree(inclusion, 0, x, y, 0)) != JP2_OK) return status;
        if (first != a->layer) return JP2_OK;
        // Reached only in the block's first contributing layer, so the zero bit-plane count is
        // sent once.
        if ((status = JP2_Tag_Rec_Build_Tree(zero, 0, x, y, 0)) != JP2_OK) return status;
    }
    const uint64_t passes = JP2_Block_Array_Get_Code_Passes(blocks, k, a->layer);
    if ((status = _JP2_Packet_AddNumCodingPassesBits(passes, buffer)) != JP2_OK) return status;
    if (a->flags.termination_each_pass)
        return addTerminatedLengths(blocks, k, passesBefore(blocks, k, a->layer), passes, buffer);
    return _JP2_Packet_AddCodewordLengthBits(length, passes, buffer, blocks, k);
}

long writeSop(const JP2_Packet_Header_Args_S* a, unsigned char* out, uint64_t capacity) {
    if (capacity < 6 || !a->counter) return JP2_ERR_INTERNAL;
    // The 16-bit counter wraps from 65535 to 0, and its old value goes into the marker segment,
    // high byte first.
    const uint16_t n = (*a->counter)++;
    const unsigned char sop[6] = {0xFF,
                                  0x91,
                                  0x00,
                                  0x04,
                                  static_cast<unsigned char>(n >> 8),
                                  static_cast<unsigned char>(n & 0xFF)};
    std::copy(sop, sop + 6, out);
    return JP2_OK;
}

}  // namespace

long JP2_Buffer_Init(JP2_Bit_Buffer_S* b, unsigned char* out, uint64_t capacity,
                     uint8_t keep_first) {
    if (!b || !out || capacity == 0) return JP2_ERR_INTERNAL;
    *b = JP2_Bit_Buffer_S{out, 0, capacity, 7, keep_first};
    // Put_Bit only ORs ones into the current byte, so that byte has to start at zero unless the
    // caller keeps its contents.
    if (!keep_first) out[0] = 0;
    return JP2_OK;
}

long JP2_Buffer_Put_Bit(JP2_Bit_Buffer_S* b, int bit) {
    if (b->bytes >= b->capacity) return JP2_ERR_HEADER_BITS_FULL;
    if (bit) b->out[b->bytes] |= static_cast<unsigned char>(1u << b->bit);
    if (--b->bit >= 0) return JP2_OK;
    // Tested on the finished byte before moving on. A header can then never contain 0xFF followed
    // by a byte above 0x7F, which would look like a marker.
    const bool stuffed = b->out[b->bytes] == 0xFF;
    ++b->bytes;
    b->bit = stuffed ? 6 : 7;  // after 0xFF the next byte's top bit stays 0
    if (b->bytes < b->capacity) b->out[b->bytes] = 0;
    return JP2_OK;
}

long JP2_Buffer_Copy_Bits(JP2_Bit_Buffer_S* b, uint64_t value, unsigned count) {
    // count must not exceed 64, or the shift would be wider than the value.
    for (unsigned i = count; i-- > 0;)
        if (long s = JP2_Buffer_Put_Bit(b, static_cast<int>((value >> i) & 1)); s != JP2_OK)
            return s;
    return JP2_OK;
}

long JP2_Buffer_Next_Byte(JP2_Bit_Buffer_S* b) {
    // Bit 7 means that nothing is pending. After a final 0xFF the position is 6, so the stuffed
    // byte is still completed and the header does not end in 0xFF.
    if (b->bit == 7) return JP2_OK;
    if (b->bytes >= b->capacity) return JP2_ERR_MALFORMED;
    ++b->bytes;
    b->bit = 7;
    if (b->bytes < b->capacity) b->out[b->bytes] = 0;
    return JP2_OK;
}

// Prefix code with short words for small counts: 1 is 0, 2 is 10, 3 to 5 are 11 plus two bits, 6
// to 36 are 1111 plus five bits, and 37 to 164 are nine ones plus seven bits. For example 4
// becomes 1101. The offsets keep the all-ones suffix free as the escape to the next group.
long _JP2_Packet_AddNumCodingPassesBits(uint64_t n, JP2_Bit_Buffer_S* b) {
    if (n == 0 || n > kMaxPasses) return JP2_ERR_INTERNAL;
    if (n == 1) return JP2_Buffer_Copy_Bits(b, 0, 1);
    if (n == 2) return JP2_Buffer_Copy_Bits(b, 2, 2);
    if (n <= 5) return JP2_Buffer_Copy_Bits(b, 0xC | (n - 3), 4);
    if (n <= 36) return JP2_Buffer_Copy_Bits(b, (uint64_t{0xF} << 5) | (n - 6), 9);
    return JP2_Buffer_Copy_Bits(b, (uint64_t{0x1FF} << 7) | (n - 37), 16);
}

long _JP2_Packet_AddCodewordLengthBits(uint64_t length, uint64_t passes, JP2_Bit_Buffer_S* b,
                                       JP2_Block_Array_S* blocks, uint64_t k) {
    if (passes == 0) return JP2_ERR_INTERNAL;
    unsigned bits = bitLength(length);
    // The length field is Lblock + floor(log2(passes)) bits wide. With Lblock 3, 5 passes and
    // length 100, n is 5 but 7 bits are needed, so two 1 bits raise Lblock to 5, a 0 follows, and
    // 100 is written in 7 bits.
    const unsigned n = JP2_Block_Array_Get_LBlock(blocks, k) + floorLog2(passes);
    for (unsigned i = n; i < bits; ++i) {
        if (long s = JP2_Buffer_Put_Bit(b, 1); s != JP2_OK) return s;
        if (JP2_Block_Array_Increment_LBlock(blocks, k) != JP2_OK) return JP2_ERR_INTERNAL;
    }
    bits = std::max(bits, n);
    if (long s = JP2_Buffer_Put_Bit(b, 0); s != JP2_OK) return s;
    return JP2_Buffer_Copy_Bits(b, length, bits);
}

long JP2_Packet_Make_Precinct_Header(JP2_Precinct_S* p, JP2_Precinct_Trees_S* trees,
                                     JP2_Memory_S* memory, const JP2_Packet_Header_Args_S* a,
                                     unsigned char* out, uint64_t capacity, uint64_t* header_length,
                                     uint64_t* body_length) {
    if (!p || !trees || !a || !out || !header_length || !body_length || a->band_count > 3)
        return JP2_ERR_INTERNAL;
    *header_length = *body_length = 0;
    if (p->empty) return JP2_OK;
    // Bypass splits a block's passes into several codeword segments whose
    // lengths are not recorded yet: refused rather than written wrongly.
    if (a->flags.bypass && !a->flags.termination_each_pass) return JP2_ERR_INTERNAL;
    // The SOP segment takes the first 6 bytes, and bit packing starts after it with its own
    // stuffing state.
    const uint64_t start = a->flags.sop ? 6 : 0;
    if (a->flags.sop && writeSop(a, out, capacity) != JP2_OK) return JP2_ERR_HEADER_BITS_FULL;
    if (capacity <= start) return JP2_ERR_HEADER_BITS_FULL;
    JP2_Bit_Buffer_S buffer;
    long status = JP2_Buffer_Init(&buffer, out + start, capacity - start, 0);
    for (unsigned b = 0; status == JP2_OK && b < a->band_count; ++b) {
        JP2_Band_S* band = &p->bands[b];
        if (!hasBlocks(band)) continue;
        if (band->blocks->layers != a->layers || a->layer >= a->layers) return JP2_ERR_INTERNAL;
        // The body size is summed here for the caller; no code-block data is copied.
        for (uint64_t k = 0; k < band->blocks->count; ++k)
            *body_length += JP2_Block_Array_Get_Code_Length(band->blocks, k, a->layer);
        if (a->layer == 0)
            status = startTrees(band, &trees->inclusion[b], &trees->zero_planes[b], memory,
                                a->roi_shift, &buffer);
        else if (!trees->inclusion[b].nodes || !trees->zero_planes[b].nodes)
            return JP2_ERR_INTERNAL;
        // The buffer lives only for this call, so trees kept from an earlier layer must be pointed
        // at the current one before they emit bits.
        trees->inclusion[b].writer = trees->zero_planes[b].writer = &buffer;
    }
    // The leading 1 marks a non-empty packet. It is written even if no block has bytes in this
    // layer; the blocks then report that one by one.
    if (status == JP2_OK) status = JP2_Buffer_Put_Bit(&buffer, 1);
    for (unsigned b = 0; status == JP2_OK && b < a->band_count; ++b) {
        JP2_Band_S* band = &p->bands[b];
        if (!hasBlocks(band)) continue;
        for (uint64_t k = 0; status == JP2_OK && k < band->blocks->count; ++k)
            status = addBlock(band, &trees->inclusion[b], &trees->zero_planes[b], k, a, &buffer);
    }
    if (status == JP2_OK) status = JP2_Buffer_Next_Byte(&buffer);
    if (status != JP2_OK) return status;
    uint64_t length = start + buffer.bytes;
    if (a->flags.eph) {
        // The subtraction cannot wrap, because the bit buffer never completes more than capacity -
        // start bytes.
        if (capacity - length < 2) return JP2_ERR_MALFORMED;
        out[length] = 0xFF;
        out[length + 1] = 0x92;
        length += 2;
    }
    *header_length = length;
    return JP2_OK;
}
