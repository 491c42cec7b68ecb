// Division of a byte target among the tiles of an image and among the
// quality layers of a tile.
#include <algorithm>
#include <cstdlib>

#include "codestream/marker_writer.h"
#include "compress/compress_driver.h"

namespace {

// Turns a byte target into allowances in two steps: first per tile, then per quality layer of one
// tile. The tile step writes the budget that the layer step reads, so it must run first; a budget
// of 0 tells the layer step that there is no target. Headers and a minimum size for packets are
// set aside before the remainder is shared out. Both steps size the packet reserve from the number
// of non-empty precincts.
JP2_Tile_S& tileAt(JP2_Handle_Compress_S* h, uint64_t t) { return h->image->tiles->tiles[t]; }

// Precincts of the tile (all components and resolutions) that meet their resolution.
uint64_t livePrecincts(const JP2_Tile_S& t, uint16_t components) {
    uint64_t n = 0;
    for (uint16_t c = 0; c < components; ++c) {
        const JP2_Tile_Component_S& tc = t.components[c];
        for (unsigned r = 0; r <= tc.levels; ++r) {
            const JP2_Resolution_S& res = tc.resolutions[r];
            for (uint64_t p = 0; p < res.precincts_across * res.precincts_down; ++p)
                if (!res.precincts[p].empty) ++n;
        }
    }
    return n;
}

uint64_t overlap(uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1) {
    const uint64_t lo = std::max(a0, b0), hi = std::min(a1, b1);
    // The intervals are half-open, and testing before subtracting keeps disjoint ones from
    // wrapping to a huge unsigned value: [0, 100) and [60, 200) share 40.
    return hi > lo ? hi - lo : 0;
}

// A tile's overlap with the regions: the sum of its overlaps with each.
uint64_t regionOverlap(const JP2_Image_S* img, const JP2_Tile_S& t) {
    uint64_t sum = 0;
    for (uint32_t r = 0; r < img->roi_count; ++r) {
        const uint64_t* g = img->roi_grid[r];
        sum += overlap(t.tx0, t.tx1, g[0], g[2]) * overlap(t.ty0, t.ty1, g[1], g[3]);
    }
    return sum;
}

// Area common to two regions counts once for each, as in regionOverlap, so the ratio of the two
// sums stays consistent.
uint64_t regionArea(const JP2_Image_S* img) {
    uint64_t sum = 0;
    for (uint32_t r = 0; r < img->roi_count; ++r) {
        const uint64_t* g = img->roi_grid[r];
        sum += (g[2] > g[0] ? g[2] - g[0] : 0) * (g[3] > g[1] ? g[3] - g[1] : 0);
    }
    return sum;
}

// Several tiles with regions: an eighth of the raw size (at most R) goes to
// the regions by area, the rest to the other area.
void shareWithRegions(JP2_Handle_Compress_S* h, uint64_t remainder) {
    const JP2_Image_S* img = h->image;
    uint64_t raw = 0;
    for (uint16_t c = 0; c < img->components; ++c) {
        const uint64_t bytes = (static_cast<uint64_t>(std::abs(int{img->bit_depth[c]})) + 7) / 8;
        raw += bytes * h->params.width[c] * h->params.height[c];
    }
    raw >>= 3;
    // With 2,400,000 raw bytes the cap is 300,000: a remainder of 500,000 splits into 300,000 and
    // 200,000, while one of 250,000 goes to the regions whole.
    const uint64_t roiBytes = std::min(raw, remainder);
    const uint64_t otherBytes = remainder < raw ? 0 : remainder - roiBytes;
    const uint64_t roiArea = regionArea(img);
    const uint64_t imageArea = (img->xsiz - img->xosiz) * (img->ysiz - img->yosiz);
    // Overlapping regions can add up to more than the image, hence the clamp to 0 here and for the
    // tile's outside area below.
    const uint64_t otherArea = imageArea > roiArea ? imageArea - roiArea : 0;
    for (uint64_t t = 0; t < img->tiles->count; ++t) {
        JP2_Tile_S& tile = tileAt(h, t);
        const uint64_t inside = regionOverlap(img, tile);
        const uint64_t area = (tile.tx1 - tile.tx0) * (tile.ty1 - tile.ty0);
        const uint64_t outside = area > inside ? area - inside : 0;
        if (roiArea != 0 && inside != 0) tile.budget += inside * roiBytes / roiArea;
        if (otherArea != 0 && outside != 0) tile.budget += outside * otherBytes / otherArea;
    }
}

}  // namespace

long JP2_Comp_Distribute_Bytes_Among_Tiles(JP2_Handle_Compress_S* h, uint64_t written) {
    const JP2_Image_S* img = h->image;
    for (uint64_t t = 0; t < img->tiles->count; ++t) tileAt(h, t).budget = 0;
    if (h->params.rate_mode != JP2_RATE_BYTES) return JP2_OK;
    uint64_t overhead = written + 2, reserve = 0;
    for (uint64_t t = 0; t < img->tiles->count; ++t) {
        JP2_Tile_S& tile = tileAt(h, t);
        uint64_t header = 0;
        if (long s = JP2_Codestream_Get_Tile_Header_Size(h, t, &header); s != JP2_OK) return s;
        overhead += header;
        // Every packet needs at least one byte, and its SOP and EPH markers when
        // the tile has them; leaving the markers out let small targets overflow.
        const uint64_t perPacket = uint64_t{1} + (tile.sop ? 6u : 0u) + (tile.eph ? 2u : 0u);
        const uint64_t packets =
            uint64_t{tile.layers} * livePrecincts(tile, img->components) * perPacket;
        // Five layers of 40 live precincts with both markers reserve 5 * 40 * 9 = 1800 bytes,
        // which the tile keeps on top of its later share.
        tile.budget += packets;
        reserve += packets;
    }
    const uint64_t target = h->params.target_bytes;
    // This test also keeps the unsigned subtraction below from wrapping.
    if (target < overhead + reserve) return JP2_ERR_TARGET_TOO_SMALL;
    const uint64_t remainder = target - overhead - reserve;
    if (img->tiles->count > 1 && img->roi_count > 0) {
        shareWithRegions(h, remainder);
        return JP2_OK;
    }
    const double width = static_cast<double>(std::max<uint64_t>(img->xsiz - img->xosiz, 1));
    const double height = static_cast<double>(std::max<uint64_t>(img->ysiz - img->yosiz, 1));
    for (uint64_t t = 0; t < img->tiles->count; ++t) {
        JP2_Tile_S& tile = tileAt(h, t);
        // A 256 x 256 tile of a 1024 x 512 image gets 0.25 * 0.5 of the remainder, so 10,000 of
        // 80,000 bytes.
        const double share = static_cast<double>(remainder) *
                             (static_cast<double>(tile.tx1 - tile.tx0) / width) *
                             (static_cast<double>(tile.ty1 - tile.ty0) / height);
        tile.budget += static_cast<uint64_t>(share);
    }
    return JP2_OK;
}

long JP2_Comp_Distribute_Bytes_Among_Layers(JP2_Handle_Compress_S* h, uint64_t tile) {
    JP2_Tile_S& t = tileAt(h, tile);
    const uint16_t layers = t.layers;
    if (layers == 0 || !t.layer_budgets) return JP2_ERR_INTERNAL;
    if (layers < 2) {
        t.layer_budgets[0] = t.budget;
        return JP2_OK;
    }
    uint64_t header = 0;
    if (long s = JP2_Codestream_Get_Tile_Header_Size(h, tile, &header); s != JP2_OK) return s;
    uint64_t e = t.budget > header ? t.budget - header : 0;
    // Without a target the split works from half the raw size: one 8-bit component of 1000 x 800
    // gives 400,000 bytes.
    if (t.budget == 0) {
        double raw = 0;
        for (uint16_t c = 0; c < h->image->components; ++c) {
            const JP2_Tile_Component_S& tc = t.components[c];
            raw += std::abs(int{h->image->bit_depth[c]}) * static_cast<double>(tc.width) *
                   static_cast<double>(tc.height) * 0.125;
        }
        e = static_cast<uint64_t>(0.5 * raw);
    }
    const uint64_t live = livePrecincts(t, h->image->components);
    const uint64_t reserve = uint64_t{layers} * live;
    if (e >= reserve) e -= reserve;
    for (uint16_t i = 0; i < layers; ++i) {
        // Dividing by 2^k - 1 makes each layer about twice the one before, and at k = 1 the last
        // takes all that is left. For e = 70,000 and three layers: 70,000 / 7 = 10,000, then
        // 60,000 / 3 = 20,000, then 40,000.
        const unsigned k = layers - i;
        uint64_t n = e / ((uint64_t{1} << k) - 1);
        // The floor of 100 + 30i bytes is itself capped by e, so the subtraction below cannot
        // wrap. For e = 500 and three layers, 71 is raised to 100, then 133 and 267 follow.
        n = std::min(std::max<uint64_t>(n, 100 + 30 * uint64_t{i}), e);
        t.layer_budgets[i] = n + live;
        e -= n;
    }
    if (t.budget != 0)
        t.layer_budgets[0] += header;
    else
        t.layer_budgets[layers - 1] *= 4;
    return JP2_OK;
}
