// Gathering a code-block's bytes of every layer read so far from the cache,
// then decoding them.
#include <algorithm>

#include "coding/tier1_decoder.h"
#include "support/checked_math.h"

namespace {

constexpr long kTotalLengthOverflow = JP2_ERR_SIZE_OVERFLOW;
// Bytes read per cache call: the copy grows with what the source really holds,
// never with the lengths a packet header claims.
constexpr uint64_t kChunk = 64 * 1024;

// Makes room for at least `bytes` bytes in all, keeping what is already gathered. The buffer may
// move, so pointers into it must be taken again after each call.
long reserve(JP2_T1_Decoder_S* d, uint64_t bytes) {
    if (bytes <= d->gathered_capacity) return JP2_OK;
    // At least doubling keeps copies rare when a block grows chunk by chunk: with 65536 bytes held
    // and 70000 needed, the buffer becomes 131072.
    const uint64_t grown = std::max(bytes, 2 * d->gathered_capacity);
    void* block = d->gathered
                      ? JP2_Memory_Realloc(d->memory, d->gathered, d->gathered_capacity, grown)
                      : JP2_Memory_Alloc(d->memory, grown);
    d->gathered = static_cast<unsigned char*>(block);
    d->gathered_capacity = block ? grown : 0;
    return block ? JP2_OK : JP2_ERR_MEMORY;
}

// Appends up to `length` bytes at `position`; *read tells how many came.
long readLayer(JP2_T1_Decoder_S* d, JP2_Cache_S* cache, uint64_t position, uint64_t length,
               uint64_t have, uint64_t* read) {
    *read = 0;
    while (*read < length) {
        // A layer of 150000 bytes is asked for as 65536, 65536 and 18928, and room is made for one
        // chunk at a time.
        const uint64_t want = std::min(kChunk, length - *read);
        long status = reserve(d, have + *read + want);
        if (status != JP2_OK) return status;
        uint64_t got = 0;
        // The position is a stored value, so a chunk start that would wrap past 64 bits is refused
        // before the cache sees it.
        const auto at = jp2::checkedAdd(position, *read);
        if (!at) return JP2_ERR_MALFORMED;
        status = JP2_Cache_Read(cache, *at, want, &got, d->gathered + have + *read);
        if (status != JP2_OK) return status;
        *read += got;
        // A short read marks the end of the source. The status stays good, and the caller learns
        // of the shortfall by comparing *read with the length it asked for.
        if (got < want) break;
    }
    return JP2_OK;
}

// Reads the layers' bytes in layer order; a layer that ends early gets the
// length read and ends the gathering. Fills the byte and pass counts.
long gather(JP2_T1_Decoder_S* d, JP2_Block_Array_S* blocks, uint64_t k, uint16_t layers,
            JP2_Cache_S* cache, uint64_t* length, unsigned* passes) {
    // Summing every claimed length before reading means the unchecked additions below, and the
    // buffer sizes in readLayer, cannot wrap.
    uint64_t claimed = 0;
    for (uint16_t l = 0; l < layers; ++l) {
        const auto sum = jp2::checkedAdd(claimed, JP2_Block_Array_Get_Code_Length(blocks, k, l));
        if (!sum) return kTotalLengthOverflow;
        claimed = *sum;
    }
    *length = 0;
    *passes = 0;
    for (uint16_t l = 0; l < layers; ++l) {
        *passes += JP2_Block_Array_Get_Code_Passes(blocks, k, l);
        const uint64_t n = JP2_Block_Array_Get_Code_Length(blocks, k, l);
        // The layer's passes are already counted above, so a layer may add passes without adding
        // bytes.
        if (n == 0) continue;
        uint64_t read = 0;
        long status =
            readLayer(d, cache, JP2_Block_Array_Get_Code_Position(blocks, k, l), n, *length, &read);
        if (status != JP2_OK) return status;
        *length += read;
        // Later layers are dropped, since their bytes would otherwise follow a gap. With lengths
        // 300, 200 and 100 and only 120 bytes of the second available, the total is 420, the
        // passes are those of the first two layers, and the second's length becomes 120.
        if (read < n) return JP2_Block_Array_Set_Code_Length(blocks, k, l, read);
    }
    return JP2_OK;
}

uint8_t styleBits(const JP2_Tile_Component_S* tc) {
    const uint8_t* s = tc->style;
    return static_cast<uint8_t>((s[0] ? JP2_CB_BYPASS : 0) | (s[1] ? JP2_CB_RESET : 0) |
                                (s[2] ? JP2_CB_TERMALL : 0) | (s[3] ? JP2_CB_CAUSAL : 0) |
                                (s[4] ? JP2_CB_PREDICTABLE : 0) | (s[5] ? JP2_CB_SEGMARK : 0));
}

}  // namespace

long JP2_EBCOT_Decode_Block(JP2_T1_Decoder_S* d, const JP2_Image_S* image,
                            const JP2_Tile_Component_S* tc, JP2_Band_S* band, uint64_t k,
                            const uint8_t* zc_table, uint16_t layers, JP2_Cache_S* cache,
                            uint32_t* out, uint64_t stride) {
    if (!d || !image || !tc || !band || !band->blocks || !band->coder_state[0] || !zc_table ||
        !cache || !out)
        return JP2_ERR_NULL_ARGUMENT;
    JP2_Block_Array_S* blocks = band->blocks;
    uint64_t x = 0, y = 0, w = 0, h = 0;
    long status = JP2_Block_Array_Get_Position(blocks, k, &x, &y, &w, &h);
    if (status != JP2_OK) return status;
    if (w == 0 || h == 0) return JP2_OK;
    // Checked while the sides are still 64-bit, so the casts to uint32_t below lose nothing. The
    // limit on total samples is left to JP2_T1_Decode.
    if (w > JP2_T1_MAX_BLOCK_SIDE || h > JP2_T1_MAX_BLOCK_SIDE) return JP2_ERR_MALFORMED;
    uint64_t length = 0;
    unsigned passes = 0;
    status = gather(d, blocks, k, std::min(layers, blocks->layers), cache, &length, &passes);
    if (status != JP2_OK) return status;
    // Built after gather, which may move the buffer. The struct only borrows its pointers, and
    // `length` bounds the valid bytes, as the buffer can still hold an earlier block's data beyond
    // it.
    const JP2_T1_Coded_Block_S block{static_cast<uint32_t>(w),
                                     static_cast<uint32_t>(h),
                                     static_cast<int64_t>(band->coder_state[0][k]),
                                     tc->roi_shift,
                                     passes,
                                     styleBits(tc),
                                     zc_table,
                                     image->sign_table,
                                     d->gathered,
                                     length,
                                     JP2_Block_Array_Get_Segment_Length_Array(blocks, k),
                                     blocks->segments};
    return JP2_T1_Decode(d, &block, out, stride);
}
