// Reference grid from the component sizes, and the tile partition with its
// per-tile parameter sets.
#include <algorithm>
#include <cstring>

#include "compress/compress_handle.h"
#include "support/checked_math.h"

namespace {

// Holds pointers into the image and the parameters, so one search serves both axes and writes its
// results straight into them.
struct Axis {
    uint64_t* extent;  // Xsiz or Ysiz
    uint64_t* origin;  // XOsiz or YOsiz
    uint64_t* tile_origin;
    uint64_t* tile_size;
    const uint64_t* sizes;  // component widths or heights
    uint8_t* factors;       // XRsiz or YRsiz
};

// Tries factor i for the widest component; narrows [lo, hi] component by component.
bool tryFactor(const Axis& a, uint16_t components, uint64_t widest, uint64_t i, uint8_t* found,
               uint64_t* edge) {
    const uint64_t origin = *a.origin;
    // With factor i the widest component keeps its size for every extent from lo to hi. Width 100
    // at origin 0 with i 2 gives 199 to 200, as both halve, rounded up, to 100.
    uint64_t hi = i * (jp2::ceilDiv(origin, i) + widest);
    uint64_t lo = hi - i + 1;
    for (uint16_t j = 0; j < components; ++j) {
        const uint64_t w = a.sizes[j];
        if (w == 0) {  // not described yet; the parameter check reports it
            found[j] = 1;
            continue;
        }
        // An estimate that the loop below raises until c, the largest extent at which factor k
        // still yields width w, reaches lo.
        uint64_t k = (lo + w - origin + 1) / (w + 2);
        if (k == 0) k = 1;
        uint64_t c = k * (w + jp2::ceilDiv(origin, k));
        while (c < lo && k < 256) {
            ++k;
            c = k * (w + jp2::ceilDiv(origin, k));
        }
        if (k >= 256) return false;
        lo = std::max(lo, c - k + 1);
        hi = std::min(hi, c);
        // No extent suits all components so far, so this factor fails for the widest one.
        if (hi < lo) return false;
        found[j] = static_cast<uint8_t>(k);
    }
    *edge = lo;
    return true;
}

// Recomputes each size from extent, origin and factor, as a decoder would, and compares it with
// what the caller asked for.
bool widthsHold(const Axis& a, uint16_t components) {
    for (uint16_t j = 0; j < components; ++j) {
        const uint64_t k = a.factors[j];
        if (a.sizes[j] != 0 &&
            jp2::ceilDiv(*a.extent, k) - jp2::ceilDiv(*a.origin, k) != a.sizes[j])
            return false;
    }
    return true;
}

// Offsets and tile size follow a rescaled grid. The search fixed the factors
// for the old offset, so when the scaled offset would change a component's
// size the offsets stay where they were.
void rescale(const Axis& a, uint16_t components, uint64_t old, uint64_t edge) {
    const uint64_t origin = *a.origin, tileOrigin = *a.tile_origin;
    *a.origin = jp2::ceilDiv(edge * origin, old);
    *a.tile_origin = jp2::ceilDiv(edge * tileOrigin, old);
    *a.tile_size = jp2::ceilDiv(edge * *a.tile_size, old);
    // Only the two offsets go back; the tile size keeps its scaled value. When the extent doubles
    // from 100 to 200, a tile size of 64 becomes 128 and the tiling keeps its proportions.
    if (!widthsHold(a, components)) {
        *a.origin = origin;
        *a.tile_origin = tileOrigin;
    }
}

long setAxis(const Axis& a, uint16_t components) {
    uint64_t widest = 0;
    for (uint16_t j = 0; j < components; ++j) widest = std::max(widest, a.sizes[j]);
    const uint64_t old = *a.extent;
    // No size is known yet, which is not an error. The zero extent makes the tiling and offset
    // setters refuse until one is set.
    if (widest == 0) {
        *a.extent = 0;
        return JP2_OK;
    }
    uint8_t found[16384];
    uint64_t edge = 0;
    // The smallest factor that works wins. Widths 5 and 4 at origin 0 fail with 1, then succeed
    // with 2: the factors are 2 and 3 and the extent is 10.
    for (uint64_t i = 1; i < 256; ++i) {
        if (!tryFactor(a, components, widest, i, found, &edge)) continue;
        if (edge > JP2_MAX_EXTENT) break;  // beyond what a codestream can hold
        // Copied only after a full success, so failed attempts never reach the image's factors.
        std::memcpy(a.factors, found, components);
        *a.extent = edge;
        if (old != 0 && edge != old) rescale(a, components, old, edge);
        return JP2_OK;
    }
    *a.extent = 0;
    return JP2_ERR_IMAGE_SIZE;
}

// Size 0 means a single tile over the whole extent. The result is at least 1; extent 1000 with
// size 300 gives 4.
uint64_t tilesAlong(uint64_t extent, uint64_t tile_origin, uint64_t tile_size) {
    uint64_t size = tile_size == 0 ? extent : tile_size;
    if (size == 0 || extent <= tile_origin) return 1;
    return std::max<uint64_t>(1, jp2::ceilDiv(extent - tile_origin, size));
}

// Copies the component records but not the pointer to them. Assigning the whole struct would leave
// the target pointing into memory that is freed afterwards.
void copyTile(JP2_Tile_Param_S* to, const JP2_Tile_Param_S* from, uint16_t components) {
    to->markers = from->markers;
    to->progression = from->progression;
    to->layers = from->layers;
    std::memcpy(to->components, from->components, sizeof(JP2_Tile_Comp_Param_S) * components);
}

long rebuildTileSets(JP2_Handle_Compress_S* h, uint64_t count) {
    JP2_Comp_Params_S& p = h->params;
    const uint16_t n = p.components;
    if (count == 1) {
        // Must happen before the block is freed, since tile 0 may still live in it.
        if (p.tiles != p.initial_tile) copyTile(p.initial_tile, &p.tiles[0], n);
        if (p.separate_block) jp2::freeArray(h->memory, p.separate_block);
        p.tiles = p.initial_tile;
        p.tile_count = 1;
        return JP2_OK;
    }
    auto perTile = jp2::checkedMul(n, sizeof(JP2_Tile_Comp_Param_S));
    auto comps = perTile ? jp2::checkedMul(*perTile, count) : std::nullopt;
    auto records = jp2::checkedMul(count, sizeof(JP2_Tile_Param_S));
    auto total = comps && records ? jp2::checkedAdd(*comps, *records) : std::nullopt;
    if (!total) return JP2_ERR_MEMORY;
    // One block holds the tile records and behind them all component records, so a single free
    // releases everything.
    auto* block = jp2::allocArray<unsigned char>(h->memory, *total);
    if (!block) return JP2_ERR_MEMORY;
    auto* tiles = reinterpret_cast<JP2_Tile_Param_S*>(block);
    auto* compArea = reinterpret_cast<JP2_Tile_Comp_Param_S*>(block + *records);
    for (uint64_t t = 0; t < count; ++t) {
        tiles[t].components = compArea + t * n;
        for (uint16_t c = 0; c < n; ++c) JP2_Tile_Comp_Param_Defaults(&tiles[t].components[c]);
        uint64_t from = t < p.tile_count ? t : p.tile_count - 1;  // new tiles copy the last one
        copyTile(&tiles[t], &p.tiles[from], n);
    }
    // The old block is the source of the copies above, so it may go only now. A failed allocation
    // has returned earlier with the old sets untouched.
    if (p.separate_block) jp2::freeArray(h->memory, p.separate_block);
    p.separate_block = block;
    p.tiles = tiles;
    p.tile_count = count;
    return JP2_OK;
}

}  // namespace

long JP2_Format_SetGrid(JP2_Handle_Compress_S* h) {
    JP2_Image_S* img = h->image;
    const uint16_t n = h->params.components;
    Axis x{&img->xsiz, &img->xosiz, &img->xtosiz, &img->xtsiz, h->params.width, img->xrsiz};
    Axis y{&img->ysiz, &img->yosiz, &img->ytosiz, &img->ytsiz, h->params.height, img->yrsiz};
    // Both axes are computed even if the first fails, and the horizontal status is reported first.
    long sx = setAxis(x, n);
    long sy = setAxis(y, n);
    return sx != JP2_OK ? sx : sy;
}

long JP2_Format_SetTiles(JP2_Handle_Compress_S* h) {
    JP2_Image_S* img = h->image;
    uint64_t across = tilesAlong(img->xsiz, img->xtosiz, img->xtsiz);
    uint64_t down = tilesAlong(img->ysiz, img->ytosiz, img->ytsiz);
    auto count = jp2::checkedMul(across, down);
    if (!count || *count > JP2_MAX_TILES) return JP2_ERR_VALUE;
    // An unchanged count keeps the sets by index, so going from 2x3 to 3x2 tiles copies nothing.
    if (*count != h->params.tile_count) {
        long status = rebuildTileSets(h, *count);
        if (status != JP2_OK) return status;
    }
    img->tiles_across = across;
    img->tiles_down = down;
    img->tile_count = *count;
    return JP2_OK;
}
