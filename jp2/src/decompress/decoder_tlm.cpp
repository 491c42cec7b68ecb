// The tile-part lengths of TLM segments, kept by Ztlm so that a region
// decode can jump straight to the tile-parts of the tiles it needs.
#include "codestream/marker_codes.h"
#include "decompress/decompress_handle.h"
#include "support/checked_math.h"

namespace {

// Fills the handle's table of tile-part lengths, one slot per Ztlm value.
// JP2_TLM_Read_And_Add_Marker takes one segment per call: it checks the header bytes, makes the
// 256 slots on the first call, then reads the entries through the cache with readEntry.
// JP2_TLM_Table_Delete releases the arrays of the slots before the slots themselves.
constexpr uint64_t kSlots = 256;

// Builds a big-endian number byte by byte: 0x01 0x2C gives 300.
long readEntry(JP2_Cache_S* cache, uint64_t at, unsigned bytes, uint64_t* value) {
    *value = 0;
    for (unsigned i = 0; i < bytes; ++i) {
        unsigned char b = 0;
        long status = JP2_Cache_Read_UChar(cache, at + i, &b);
        if (status != JP2_OK) return status;
        *value = (*value << 8) | b;
    }
    return JP2_OK;
}

}  // namespace

void JP2_TLM_Table_Delete(JP2_TLM_Table_S* table, JP2_Memory_S* memory) {
    if (table->slots) {
        for (uint64_t z = 0; z < kSlots; ++z) {
            jp2::freeArray(memory, table->slots[z].tiles);
            jp2::freeArray(memory, table->slots[z].lengths);
        }
        jp2::freeArray(memory, table->slots);
    }
    table->slot_count = 0;
}

long JP2_TLM_Read_And_Add_Marker(JP2_Codestream_S* cs, uint64_t position, uint64_t length,
                                 void* param) {
    auto* h = static_cast<JP2_Handle_Decompress_S*>(param);
    JP2_TLM_Table_S& table = h->tlm;
    // The length counts its own two bytes while position is already behind them, at Ztlm. So 6 is
    // Ltlm, Ztlm, Stlm and one smallest entry of 2 bytes.
    if (length < 6)
        return JP2_Codestream_Fail(cs, JP2_ERR_MALFORMED, jp2::marker::TLM, position,
                                   "Ltlm is %llu, below 6",
                                   static_cast<unsigned long long>(length));
    unsigned char z = 0, stlm = 0;
    long status = JP2_Cache_Read_UChar(cs->cache, position, &z);
    if (status == JP2_OK) status = JP2_Cache_Read_UChar(cs->cache, position + 1, &stlm);
    if (status != JP2_OK) return status;
    if (!table.slots && !(table.slots = jp2::allocArray<JP2_TLM_Slot_S>(h->memory, kSlots)))
        return JP2_ERR_MEMORY;
    JP2_TLM_Slot_S& slot = table.slots[z];
    if (slot.tiles || slot.lengths)
        return JP2_Codestream_Fail(cs, JP2_ERR_MALFORMED, jp2::marker::TLM, position,
                                   "Ztlm %u is used a second time", unsigned{z});
    const unsigned st = (stlm >> 4) & 3, sp = (stlm >> 6) & 1;
    if (st == 3)
        return JP2_Codestream_Fail(cs, JP2_ERR_MALFORMED, jp2::marker::TLM, position,
                                   "Stlm 0x%02X gives tile indices of 3 bytes", unsigned{stlm});
    // Stlm 0x50 gives st 1 and sp 1, so an entry takes 1 + 2 + 2 = 5 bytes, and a length of 24
    // holds (24 - 4) / 5 = 4 entries. Leftover bytes are dropped by the division.
    const unsigned entryBytes = st + 2 + 2 * sp;
    const uint64_t count = (length - 4) / entryBytes;
    // Segments may come in any order, so the highest Ztlm counts: 2 followed by 0 leaves 3.
    if (z + uint64_t{1} > table.slot_count) table.slot_count = z + uint64_t{1};
    if (count == 0) return JP2_OK;
    slot.tiles = jp2::allocArray<uint16_t>(h->memory, count);
    slot.lengths = jp2::allocArray<uint64_t>(h->memory, count);
    if (!slot.tiles || !slot.lengths) return JP2_ERR_MEMORY;
    uint64_t at = position + 2;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t tile = i, part = 0;
        if (st > 0 && (status = readEntry(cs->cache, at, st, &tile)) != JP2_OK) return status;
        if ((status = readEntry(cs->cache, at + st, sp ? 4 : 2, &part)) != JP2_OK) return status;
        slot.tiles[i] = static_cast<uint16_t>(tile);
        slot.lengths[i] = part;
        at += entryBytes;
    }
    // Set last, so a read that fails midway never publishes a partly filled slot's count.
    slot.count = count;
    return JP2_OK;
}
