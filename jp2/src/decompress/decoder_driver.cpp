// One region decode: the codestream's state set back to the main header,
// the regions, the tile-parts of the tiles that meet them, and the tiles
// decoded one after the other in tile order.
#include <cstdio>

#include "decompress/decoder_tile.h"
#include "support/checked_math.h"

namespace {

// The inverse colour transform needs three alike components. With fewer it
// has nothing to join: the flag is ignored, as other decoders ignore it.
long checkColourTransform(const JP2_Handle_Decompress_S* h) {
    const JP2_Image_S* img = h->image;
    if (!h->cs.any_mct || h->no_colour_transform || img->components < 3) return JP2_OK;
    for (uint16_t c = 1; c < 3; ++c) {
        if (img->bit_depth[c] != img->bit_depth[0])
            return jp2::fail(h->memory, JP2_ERR_BIT_DEPTH_ZERO,
                             "the colour transform joins component 0 of %d bits and component "
                             "%u of %d bits (negative: signed)",
                             int{img->bit_depth[0]}, unsigned{c}, int{img->bit_depth[c]});
        if (img->xrsiz[c] != img->xrsiz[0] || img->yrsiz[c] != img->yrsiz[0])
            return jp2::fail(h->memory, JP2_ERR_SUBSAMPLING_MISMATCH,
                             "the colour transform joins component 0 sampled %u by %u and "
                             "component %u sampled %u by %u",
                             unsigned{img->xrsiz[0]}, unsigned{img->yrsiz[0]}, unsigned{c},
                             unsigned{img->xrsiz[c]}, unsigned{img->yrsiz[c]});
    }
    return JP2_OK;
}

long readTileParts(JP2_Handle_Decompress_S* h) {
    // Packet headers in PPM segments follow the tile-parts in codestream
    // order, so their cursor allows no skipping: such files are read in order.
    if (h->tlm.slot_count > 0 && h->cs.ppm.count == 0) {
        long status = JP2_TLM_Read_Tile_Parts_and_Packet_Headers(h);
        if (status == JP2_OK || status == JP2_ERR_BYTE_READ) return status;
        // Lengths that lead astray: start again and read in codestream order.
        jp2::forgetReason(h->memory);
        JP2_Decoder_Tiles_Delete(h);
        if ((status = JP2_Decomp_Read_Main_Header(h)) != JP2_OK) return status;
        if ((status = JP2_Decoder_Tiles_New(h)) != JP2_OK) return status;
    }
    return JP2_Decomp_Read_All_Tile_Part_Headers_and_Packets(h, h->first_tile_part);
}

// A tile may lie wholly between the sampled grid points of every component
// (where a sampling step is larger than the tile): it needs no tile-part.
bool holdsSamples(const JP2_Image_S* img, const JP2_Tile_S& t) {
    for (uint16_t c = 0; c < img->components; ++c)
        if (jp2::ceilDiv(t.tx0, img->xrsiz[c]) < jp2::ceilDiv(t.tx1, img->xrsiz[c]) &&
            jp2::ceilDiv(t.ty0, img->yrsiz[c]) < jp2::ceilDiv(t.ty1, img->yrsiz[c]))
            return true;
    return false;
}

// Tiles of the region without a tile-part deliver no lines: told once,
// naming the first few.
void warnUnreadTiles(JP2_Handle_Decompress_S* h) {
    const JP2_Image_S* img = h->image;
    char listed[96] = "";
    uint64_t count = 0;
    size_t used = 0;
    for (uint64_t t = 0; t < img->tile_count; ++t) {
        if (!h->tiles[t].intersects || h->tiles[t].read || !holdsSamples(img, img->tiles->tiles[t]))
            continue;
        if (++count <= 4 && used < sizeof listed) {
            const int n = std::snprintf(listed + used, sizeof listed - used, "%s%llu",
                                        count > 1 ? ", " : "", static_cast<unsigned long long>(t));
            used += n > 0 ? static_cast<size_t>(n) : 0;
        }
    }
    if (count == 0) return;
    jp2::warn(h->memory, JP2_ERR_DATA_ENDED,
              "%llu of the %llu tiles (tile %s%s) %s no tile-part in the data: not decoded",
              static_cast<unsigned long long>(count),
              static_cast<unsigned long long>(img->tile_count), listed,
              count > 4 ? " and more" : "", count == 1 ? "has" : "have");
}

long decodeTiles(JP2_Handle_Decompress_S* h) {
    long status = readTileParts(h);
    if (status != JP2_OK && status != JP2_ERR_BYTE_READ) return status;
    // Data that ends inside a tile-part decodes what was read (warned).
    jp2::forgetReason(h->memory);
    warnUnreadTiles(h);
    for (uint64_t t = 0; t < h->image->tile_count; ++t) {
        if (!h->tiles[t].intersects) continue;
        if ((status = JP2_Partial_Decoding_Init(h, t)) != JP2_OK) return status;
        JP2_Decomp_Warn_Inconsistent_Headers(h, t);
        if ((status = JP2_Decomp_Decode_Tile(h, t)) != JP2_OK) return status;
    }
    return JP2_OK;
}

}  // namespace

long JP2_Decompress_Decode_Region(JP2_Handle_Decompress_S* h, JP2_Region_S region) {
    long status = JP2_Decomp_Read_Main_Header(h);
    if (status != JP2_OK) return status;
    const JP2_Decomp_Component_S& c0 = h->components[0];
    if (region.x0 == region.x1 && region.y0 == region.y1) region = {0, c0.width, 0, c0.height};
    if ((status = JP2_Partial_Decoding_Calculate_Regions(h, &region)) != JP2_OK) return status;
    if ((status = checkColourTransform(h)) != JP2_OK) return status;
    h->block_records = 0;
    if ((status = JP2_Decoder_Tiles_New(h)) == JP2_OK) status = decodeTiles(h);
    JP2_Decoder_Tiles_Delete(h);
    return status;
}
