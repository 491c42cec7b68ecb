// The second coding of a single tile whose byte-target step multipliers made
// the steps so coarse that the coded passes fill less than half the target:
// a caller who asked for N bytes would otherwise get a small fraction of
// them at a quality the target could have far exceeded.
#include <algorithm>
#include <cstdlib>

#include "codestream/marker_writer.h"
#include "coding/rate_allocation.h"
#include "compress/compress_driver.h"
#include "transform/input_stage.h"
#include "transform/quantisation.h"

namespace {

constexpr uint64_t kKeptBlockBytes = 65536;

// Bytes of one line of `component` in the open tile.
uint64_t lineBytes(const JP2_Handle_Compress_S* h, uint16_t component) {
    const JP2_Tile_Component_S& tc = h->image->tiles->tiles[h->driver->tile].components[component];
    const unsigned depth = static_cast<unsigned>(std::abs(int{h->image->bit_depth[component]}));
    return tc.width * JP2_Format_Sample_Bytes(depth);
}

long readKept(JP2_Cache_S* kept, uint64_t offset, uint64_t length, unsigned char* into) {
    uint64_t got = 0;
    const long status = JP2_Cache_Read(kept, offset, length, &got, into);
    if (status != JP2_OK) return status;
    return got == length ? JP2_OK : JP2_ERR_SHORT_READ;
}

// Pushes every kept line (a 2-byte component index, then the samples) again.
long replay(JP2_Handle_Compress_S* h, JP2_Cache_S* kept) {
    uint64_t widest = 1;
    for (uint16_t c = 0; c < h->image->components; ++c) widest = std::max(widest, lineBytes(h, c));
    unsigned char* line = jp2::allocArray<unsigned char>(h->memory, widest);
    if (!line) return JP2_ERR_MEMORY;
    long status = JP2_OK;
    const uint64_t size = JP2_Cache_Get_Size(kept);
    for (uint64_t at = 0; status == JP2_OK && at < size;) {
        uint16_t component = 0;
        status = readKept(kept, at, 2, reinterpret_cast<unsigned char*>(&component));
        if (status != JP2_OK) break;
        if (component >= h->image->components) {
            status = JP2_ERR_INTERNAL;
            break;
        }
        const uint64_t bytes = lineBytes(h, component);
        if (bytes > 0) status = readKept(kept, at + 2, bytes, line);
        if (status == JP2_OK) status = JP2_Comp_Push_Line(h, line, component);
        at += 2 + bytes;
    }
    jp2::freeArray(h->memory, line);
    return status;
}

// Once the blocks coded so far fill half the tile's budget, a second coding
// can no longer be wanted.
bool filledEnough(JP2_Handle_Compress_S* h, uint64_t tile) {
    const JP2_Comp_Driver_S* d = h->driver;
    return !d->rate_list ||
           JP2_Rate_List_Coded_Bytes(d->rate_list) >= h->image->tiles->tiles[tile].budget / 2;
}

// The main header again, at the finer steps; it must keep its size, since
// the tile and everything after it are placed behind it.
long rewriteMainHeader(JP2_Handle_Compress_S* h) {
    JP2_Comp_Driver_S* d = h->driver;
    uint64_t position = d->header_position, tlm = 0;
    const long status = JP2_Codestream_Write_Main_Header(h, &position, &tlm);
    if (status != JP2_OK) return status;
    return position == d->header_end && tlm == d->tlm_position ? JP2_OK : JP2_ERR_INTERNAL;
}

}  // namespace

long JP2_Comp_Keep_Lines_Begin(JP2_Handle_Compress_S* h, uint64_t tile) {
    JP2_Comp_Driver_S* d = h->driver;
    if (h->image->tiles->count != 1 || !JP2_Quant_Comp_Target_Multiplied(h, tile)) return JP2_OK;
    const int style = h->external ? JP2_CACHE_EXTERNAL : JP2_CACHE_MEMORY;
    return JP2_Cache_New(&d->kept, h->memory, nullptr, style, kKeptBlockBytes, h->external);
}

long JP2_Comp_Keep_Line(JP2_Handle_Compress_S* h, const unsigned char* line, uint16_t component) {
    JP2_Cache_S* kept = h->driver->kept;
    if (!kept) return JP2_OK;
    if (filledEnough(h, h->driver->tile)) {
        JP2_Cache_Delete(&h->driver->kept);
        return JP2_OK;
    }
    const uint64_t at = JP2_Cache_Get_Size(kept), bytes = lineBytes(h, component);
    uint64_t written = 0;
    long status =
        JP2_Cache_Write(kept, at, 2, &written, reinterpret_cast<const unsigned char*>(&component));
    if (status != JP2_OK) return status;
    if (written != 2) return JP2_ERR_MEMORY;
    if (bytes == 0) return JP2_OK;
    if ((status = JP2_Cache_Write(kept, at + 2, bytes, &written, line)) != JP2_OK) return status;
    return written == bytes ? JP2_OK : JP2_ERR_MEMORY;
}

long JP2_Comp_Recode_If_Short(JP2_Handle_Compress_S* h, uint64_t tile) {
    JP2_Comp_Driver_S* d = h->driver;
    if (!d->kept) return JP2_OK;
    JP2_Cache_S* kept = d->kept;
    d->kept = nullptr;
    if (filledEnough(h, tile)) {
        JP2_Cache_Delete(&kept);
        return JP2_OK;
    }
    JP2_Comp_Close_Tile(h);
    d->recoded = 1;
    long status = JP2_Quant_Comp_Init_Unscaled(h, tile, 1.0);
    if (status == JP2_OK) status = rewriteMainHeader(h);
    if (status == JP2_OK) status = JP2_Comp_Image_Tile_Initialise(h, tile);
    if (status == JP2_OK) status = replay(h, kept);
    JP2_Cache_Delete(&kept);
    return status;
}
