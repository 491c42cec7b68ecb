// The five progression orders in which a tile's packets are written.
#include <algorithm>
#include <numeric>
#include <vector>

#include "coding/packet_emitter.h"

namespace {

// Writes a tile's packets by handing component, resolution, precinct and layer to
// _JP2_Prog_Comp_Packet in the chosen order. JP2_Prog_Comp_Tile picks the order from the tile's
// progression number, and each order's function runs valid() before start() builds the shared
// view. LRCP and RLCP are plain nested loops in layerResolution; the other three scan the
// reference grid through Positions, which remembers the next precinct of each component and
// resolution. A status other than JP2_OK ends the walk at once and is returned.
struct Emit {
    JP2_Packet_Output_S* out;
    const JP2_Image_S* image;
    const JP2_Tile_S* tile;
    unsigned max_levels = 0;
};

Emit start(JP2_Packet_Output_S* out, const JP2_Image_S* image, uint64_t tile) {
    Emit e{out, image, &image->tiles->tiles[tile]};
    // The loops run as deep as the deepest component; has() then drops the resolutions that
    // shallower ones lack.
    for (uint16_t c = 0; c < image->components; ++c)
        e.max_levels = std::max<unsigned>(e.max_levels, e.tile->components[c].levels);
    // The packet count starts again with each walk of a tile.
    out->counter = 0;
    return e;
}

// The walks use these pointers without further tests, so each entry point has to call this before
// start().
bool valid(const JP2_Packet_Output_S* out, const JP2_Image_S* image, uint64_t tile) {
    if (!out || !image || !image->tiles || tile >= image->tiles->count) return false;
    const JP2_Tile_S& t = image->tiles->tiles[tile];
    if (!t.components) return false;
    for (uint16_t c = 0; c < image->components; ++c)
        if (!t.components[c].resolutions) return false;
    return true;
}

bool has(const Emit& e, uint16_t c, unsigned r) { return r <= e.tile->components[c].levels; }

JP2_Resolution_S& resolution(const Emit& e, uint16_t c, unsigned r) {
    return e.tile->components[c].resolutions[r];
}

uint64_t precincts(const Emit& e, uint16_t c, unsigned r) {
    const JP2_Resolution_S& res = resolution(e, c, r);
    return res.precincts_across * res.precincts_down;
}

long packet(Emit& e, uint16_t c, unsigned r, uint64_t i, uint16_t l) {
    JP2_Resolution_S& res = resolution(e, c, r);
    return _JP2_Prog_Comp_Packet(e.out, &res.precincts[i], res.band_count, l, e.tile);
}

// LRCP (layer outermost) and RLCP (resolution outermost).
long layerResolution(Emit& e, bool layerFirst) {
    // Resolution 0 comes on top of the levels, hence the + 1: 5 levels give 6 resolutions.
    const uint64_t outer = layerFirst ? e.tile->layers : e.max_levels + 1u;
    const uint64_t inner = layerFirst ? e.max_levels + 1u : e.tile->layers;
    // With 2 layers and 2 resolutions, layerFirst visits (l0, r0), (l0, r1), (l1, r0), (l1, r1);
    // without it the middle two change places.
    for (uint64_t a = 0; a < outer; ++a)
        for (uint64_t b = 0; b < inner; ++b)
            for (uint16_t c = 0; c < e.image->components; ++c) {
                const auto r = static_cast<unsigned>(layerFirst ? b : a);
                const auto l = static_cast<uint16_t>(layerFirst ? a : b);
                if (!has(e, c, r)) continue;
                for (uint64_t i = 0; i < precincts(e, c, r); ++i)
                    if (long s = packet(e, c, r, i, l); s != JP2_OK) return s;
            }
    return JP2_OK;
}

// The reference-grid step between precinct starts of (c, r); 0 when the
// precinct covers more than the grid can address.
uint64_t gridStep(const Emit& e, uint16_t c, unsigned r, bool vertical) {
    const JP2_Resolution_S& res = resolution(e, c, r);
    // With ppx 8, 3 levels and r = 1 the exponent is 8 + 3 - 1 = 10, so an xrsiz of 2 gives a step
    // of 2048.
    const unsigned exponent =
        unsigned{vertical ? res.ppy : res.ppx} + e.tile->components[c].levels - r;
    // Under this limit a factor of up to 255 can be shifted without losing bits from the 64.
    if (exponent >= 56) return 0;
    return uint64_t{vertical ? e.image->yrsiz[c] : e.image->xrsiz[c]} << exponent;
}

// A resolution is visited where a precinct of it starts: at a multiple of
// its grid step, or at the tile's first row (column) when the resolution's
// first row (column) is not on a precinct boundary.
bool startsPrecinct(const Emit& e, uint16_t c, unsigned r, uint64_t x, uint64_t y) {
    const JP2_Resolution_S& res = resolution(e, c, r);
    const uint64_t gx = gridStep(e, c, r, false), gy = gridStep(e, c, r, true);
    // A step of 0 cannot be a divisor; such a precinct starts only at the tile's corner.
    if (gx == 0 || gy == 0) return x == e.tile->tx0 && y == e.tile->ty0;
    const bool yOk = y % gy == 0 || (y == e.tile->ty0 && res.try0 % (uint64_t{1} << res.ppy) != 0);
    const bool xOk = x % gx == 0 || (x == e.tile->tx0 && res.trx0 % (uint64_t{1} << res.ppx) != 0);
    return xOk && yOk;
}

// Serves a single walk of the tile: `next` only rises and `left` only falls, so another walk needs
// a new object.
struct Positions {
    Emit& e;
    std::vector<uint64_t> next;  // per (component, resolution): the next precinct to write
    uint64_t left = 0;
    uint64_t xstep = 0, ystep = 0;

    explicit Positions(Emit& emit)
        : e(emit), next(uint64_t{emit.image->components} * (JP2_MAX_LEVELS + 1), 0) {
        for (uint16_t c = 0; c < e.image->components; ++c)
            for (unsigned r = 0; r <= e.tile->components[c].levels; ++r) {
                left += precincts(e, c, r);
                // gcd(0, n) is n, so 0 is a neutral start and steps of 0 change nothing. Steps of
                // 512 and 768 give 256, which meets the starts of both.
                xstep = std::gcd(xstep, gridStep(e, c, r, false));
                ystep = std::gcd(ystep, gridStep(e, c, r, true));
            }
        // A step equal to the tile's far edge also leaves the loop after one turn, and keeps the
        // division in each() from meeting a 0.
        if (xstep == 0) xstep = e.tile->tx1;  // only the tile's first column starts precincts
        if (ystep == 0) ystep = e.tile->ty1;
    }

    // Every layer of the next precinct of (c, r) when one starts at (x, y).
    long visit(uint16_t c, unsigned r, uint64_t x, uint64_t y) {
        if (!has(e, c, r) || !startsPrecinct(e, c, r, x, y)) return JP2_OK;
        uint64_t& n = next[uint64_t{c} * (JP2_MAX_LEVELS + 1) + r];
        // Starts beyond the last precinct are ignored, so the index stays within the array.
        if (n >= precincts(e, c, r)) return JP2_OK;
        // Starts are met row by row, so the running count is the precinct's index.
        const uint64_t index = n++;
        // Cannot pass below 0: the constructor counted the same precincts, and each is taken once.
        --left;
        for (uint16_t l = 0; l < e.tile->layers; ++l)
            if (long s = packet(e, c, r, index, l); s != JP2_OK) return s;
        return JP2_OK;
    }

    // Rows and columns between precinct starts cannot start one: the loops
    // step from one multiple of the common step to the next.
    template <typename Fn>
    long each(Fn&& fn) {
        // The next value is strictly greater than the current one: from 100 with step 256 the rows
        // are 100, 256 and 512. The scan ends early once no precinct is left.
        for (uint64_t y = e.tile->ty0; y < e.tile->ty1 && left > 0; y = (y / ystep + 1) * ystep)
            for (uint64_t x = e.tile->tx0; x < e.tile->tx1 && left > 0; x = (x / xstep + 1) * xstep)
                if (long s = fn(x, y); s != JP2_OK) return s;
        return JP2_OK;
    }
};

}  // namespace

long JP2_Prog_Comp_LRCP(JP2_Packet_Output_S* out, const JP2_Image_S* image, uint64_t tile) {
    if (!valid(out, image, tile)) return JP2_ERR_INTERNAL;
    Emit e = start(out, image, tile);
    return layerResolution(e, true);
}

long JP2_Prog_Comp_RLCP(JP2_Packet_Output_S* out, const JP2_Image_S* image, uint64_t tile) {
    if (!valid(out, image, tile)) return JP2_ERR_INTERNAL;
    Emit e = start(out, image, tile);
    return layerResolution(e, false);
}

long JP2_Prog_Comp_RPCL(JP2_Packet_Output_S* out, const JP2_Image_S* image, uint64_t tile) {
    if (!valid(out, image, tile)) return JP2_ERR_INTERNAL;
    Emit e = start(out, image, tile);
    Positions p(e);
    // One scan per resolution with the same Positions object. The scans do not disturb each other,
    // as each resolution has its own counters.
    for (unsigned r = 0; r <= e.max_levels; ++r) {
        long s = p.each([&](uint64_t x, uint64_t y) -> long {
            for (uint16_t c = 0; c < image->components; ++c)
                if (long t = p.visit(c, r, x, y); t != JP2_OK) return t;
            return JP2_OK;
        });
        if (s != JP2_OK) return s;
    }
    return JP2_OK;
}

long JP2_Prog_Comp_PCRL(JP2_Packet_Output_S* out, const JP2_Image_S* image, uint64_t tile) {
    if (!valid(out, image, tile)) return JP2_ERR_INTERNAL;
    Emit e = start(out, image, tile);
    Positions p(e);
    return p.each([&](uint64_t x, uint64_t y) -> long {
        // A single scan does all the work; at a shared position the component goes before the
        // resolution.
        for (uint16_t c = 0; c < image->components; ++c)
            for (unsigned r = 0; r <= e.max_levels; ++r)
                if (long t = p.visit(c, r, x, y); t != JP2_OK) return t;
        return JP2_OK;
    });
}

long JP2_Prog_Comp_CPRL(JP2_Packet_Output_S* out, const JP2_Image_S* image, uint64_t tile) {
    if (!valid(out, image, tile)) return JP2_ERR_INTERNAL;
    Emit e = start(out, image, tile);
    Positions p(e);
    // Here each component has a scan of its own, with all its resolutions taken at each position.
    for (uint16_t c = 0; c < image->components; ++c) {
        long s = p.each([&](uint64_t x, uint64_t y) -> long {
            for (unsigned r = 0; r <= e.max_levels; ++r)
                if (long t = p.visit(c, r, x, y); t != JP2_OK) return t;
            return JP2_OK;
        });
        if (s != JP2_OK) return s;
    }
    return JP2_OK;
}

long JP2_Prog_Comp_Tile(JP2_Packet_Output_S* out, const JP2_Image_S* image, uint64_t tile) {
    // Needed before the switch, which already reads the tile; the function chosen checks again for
    // direct callers.
    if (!valid(out, image, tile)) return JP2_ERR_INTERNAL;
    switch (image->tiles->tiles[tile].progression) {
        case 0:
            return JP2_Prog_Comp_LRCP(out, image, tile);
        case 1:
            return JP2_Prog_Comp_RLCP(out, image, tile);
        case 2:
            return JP2_Prog_Comp_RPCL(out, image, tile);
        case 3:
            return JP2_Prog_Comp_PCRL(out, image, tile);
        case 4:
            return JP2_Prog_Comp_CPRL(out, image, tile);
        default:
            return JP2_ERR_INTERNAL;
    }
}
