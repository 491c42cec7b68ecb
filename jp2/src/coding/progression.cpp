// The five progression orders over one volume, and one packet at a time.
#include "coding/progression.h"

#include <algorithm>
#include <numeric>

#include "support/checked_math.h"

namespace {

// Decodes a tile's packets in one of five orders and gives each code-block's bytes a position in
// the cache. JP2_Packet_Walker_New comes first and JP2_Packet_Walker_Delete last; in between,
// JP2_Prog_Walk_Tile_Volumes feeds volumes to JP2_Prog_Decomp, whose order loops all end in
// packet(). The tile state carries the header and data positions from one packet to the next, and
// the processed marks let a repeated walk pass over packets already taken. A walk breaks off on an
// error status, or with JP2_OK and Walk::stopped set when the tile-part has run out of packets.
constexpr long kDataPastEnd = JP2_ERR_ZERO_STEP;
constexpr long kEmptyVolume = JP2_ERR_IMAGE_OFFSET;

// The working view of one JP2_Prog_Decomp call; its pointers are borrowed. Loops return JP2_OK
// with `stopped` set at the end of a tile-part, so a caller has to test both the status and this
// flag before it goes on.
struct Walk {
    JP2_Packet_Walker_S* w;
    const JP2_Volume_S* v;
    JP2_Tile_S* tile;
    JP2_Tile_State_S* state;
    bool stopped = false;
};

JP2_Resolution_S& resolution(Walk& k, uint64_t c, uint64_t r) {
    return k.tile->components[c].resolutions[r];
}

// Components can differ in their number of levels, so a volume may name a resolution that one of
// them lacks. `levels` itself is a valid index: 5 levels mean resolutions 0 to 5.
bool hasResolution(Walk& k, uint64_t c, uint64_t r) { return r <= k.tile->components[c].levels; }

// The PPM or PPT segments holding the tile-part's packet headers, if any.
const JP2_Segment_Table_S* headerTable(const Walk& k) {
    // The codestream's table is preferred to the tile's own. A table without segments counts as
    // absent, and the headers are then read from among the packet data.
    if (k.w->cs->ppm.count > 0) return &k.w->cs->ppm;
    return k.state->ppt && k.state->ppt->count > 0 ? k.state->ppt : nullptr;
}

// True when the tile-part has no more packets to give.
bool partEnded(Walk& k) {
    JP2_Tile_State_S* s = k.state;
    // With packed headers the end is judged by the headers and not by the data. The table turns
    // both positions into offsets before they are compared.
    if (const JP2_Segment_Table_S* table = headerTable(k))
        return JP2_Segment_Table_Offset(table, s->header_position) >=
               JP2_Segment_Table_Offset(table, s->header_limit);
    // A limit of 0 means that none is known; the end is then recognized by the marker at the data
    // position.
    if (s->header_limit != 0) return s->header_position >= s->header_limit;
    uint16_t marker = 0;
    // 0xFFD9 is the end-of-codestream marker. A read that fails does not count as the end, so the
    // walk goes on to try a header there.
    return JP2_Cache_Read_UShort(k.w->cs->cache, s->data_position, &marker) == JP2_OK &&
           marker == 0xFFD9;
}

// Whether the byte before `end` exists: the packet's data is all there.
bool dataPresent(Walk& k, uint64_t end) {
    unsigned char last = 0;
    // Testing for 0 first keeps `end - 1` from wrapping to the largest uint64_t.
    return end == 0 || JP2_Cache_Read_UChar(k.w->cs->cache, end - 1, &last) == JP2_OK;
}

// Where a packet's failure lies, in front of its reason.
long packetFailed(Walk& k, long status, uint64_t c, uint64_t r, uint64_t index, uint16_t layer,
                  uint64_t at) {
    JP2_Memory_S* m = k.w->cs->memory;
    using ull = unsigned long long;
    // A reason recorded by a deeper call is kept and only gains the location; otherwise the words
    // for the status serve as the reason. The status comes back unchanged, so callers can return
    // this call directly.
    if (jp2::hasReason(m))
        jp2::addContext(m,
                        "tile %llu, packet of component %llu, resolution %llu, precinct %llu, "
                        "layer %u, its header at byte %llu",
                        ull{k.w->tile}, ull{c}, ull{r}, ull{index}, unsigned{layer}, ull{at});
    else
        jp2::fail(m, status,
                  "tile %llu, packet of component %llu, resolution %llu, precinct %llu, layer "
                  "%u, its header at byte %llu: %s",
                  ull{k.w->tile}, ull{c}, ull{r}, ull{index}, unsigned{layer}, ull{at},
                  jp2::statusWords(status));
    return status;
}

// Where a packet lies in the tile's walk.
struct Place {
    uint64_t component, resolution, precinct;
    uint16_t layer;
    uint64_t header_at;
};

// The tier-1 decoder codes a block's planes (its own and the region shift)
// as one cleanup pass and then three passes each, and ignores passes beyond
// them; headers that give more were read out of step with their writer.
void notePassExcess(Walk& k, const JP2_Band_S& band, unsigned b, uint64_t i, const Place& at) {
    const JP2_Block_Array_S* blocks = band.blocks;
    // Only blocks to which this packet brought passes are tested.
    if (JP2_Block_Array_Get_Code_Passes(blocks, i, at.layer) == 0) return;
    const int64_t planes =
        static_cast<int64_t>(band.coder_state[0][i]) + k.tile->components[at.component].roi_shift;
    // One plane allows 1 pass and 10 planes allow 3 * 10 - 2 = 28. With no plane at all the answer
    // is 0, and the test keeps the unsigned subtraction from wrapping.
    const uint64_t allowed = planes >= 1 ? 3 * static_cast<uint64_t>(planes) - 2 : 0;
    const uint64_t passes = JP2_Block_Array_Get_Passes_Read(blocks, i);
    if (passes <= allowed) return;
    JP2_Pass_Excess_S& e = k.w->excess;
    // The post-increment yields 0 only for the first block, so later ones raise the count and
    // leave the location fields alone.
    if (e.blocks++ > 0) return;
    e.component = at.component, e.resolution = at.resolution, e.precinct = at.precinct;
    e.block = i, e.band = b, e.layer = at.layer, e.header_at = at.header_at;
    e.passes = passes, e.allowed = allowed;
}

// Decodes one packet header, then works out where each code-block's bytes for this layer lie,
// without reading them. JP2_OK with nothing decoded means either that the packet was processed
// before or that the tile-part has ended.
long packet(Walk& k, uint64_t c, uint64_t r, uint64_t index, uint16_t layer) {
    JP2_Resolution_S& res = resolution(k, c, r);
    JP2_Precinct_S& p = res.precincts[index];
    // This test has to come before the end test. Otherwise a walk whose packets were all processed
    // would be marked as stopped at the tile-part's end, and its volume would never count as
    // completed.
    if (JP2_Precinct_Array_Get_Processed(&p, layer)) return JP2_OK;
    if (partEnded(k)) {
        k.stopped = true;
        return JP2_OK;
    }
    JP2_Tile_S& t = *k.tile;
    JP2_Tile_State_S& s = *k.state;
    const JP2_Tile_Component_S& tc = t.components[c];
    // Kept per layer because s.header_position moves on below, while the later messages still name
    // the header's start.
    p.layer_values[0][layer] = s.header_position;
    const JP2_Segment_Table_S* table = headerTable(k);
    // The reader is shared by all packets, so its spans are set each time: to the table's
    // segments, or to none when the headers lie among the data.
    if (table)
        JP2_Read_Bits_Set_Spans(k.w->reader, table->position, table->length, table->count);
    else
        JP2_Read_Bits_Set_Spans(k.w->reader, nullptr, nullptr, 0);
    long status = JP2_Read_Bits_Set_Position(k.w->reader, s.header_position);
    const JP2_Packet_Flags_S flags{tc.style[2], tc.style[0], t.sop, t.eph};
    if (status == JP2_OK)
        status = JP2_Packet_Decode_Header(&p, &k.w->trees[c][r][index], k.w->cs->memory,
                                          res.band_count, layer, &flags, t.layers, k.w->reader);
    // The mark is set even when the header failed, so a later walk does not decode the same packet
    // again.
    JP2_Precinct_Array_Set_Processed(&p, t.layers, layer, 1);
    if (status != JP2_OK) return packetFailed(k, status, c, r, index, layer, s.header_position);
    s.header_position = JP2_Read_Bits_Get_Position(k.w->reader);
    const bool tables = table != nullptr;
    // Without a table the data follows its header directly. With one, the header and data
    // positions advance independently of each other.
    if (!tables) s.data_position = s.header_position;
    unsigned char sop[2] = {};
    uint64_t got = 0;
    // With packed headers an SOP marker segment still stands in front of the packet's data and is
    // stepped over here: 2 bytes of marker, 2 of length and 2 of sequence number make 6. The
    // marker may be missing even when t.sop is set, so it is looked for first.
    if (tables && t.sop &&
        JP2_Cache_Read(k.w->cs->cache, s.data_position, 2, &got, sop) == JP2_OK && got == 2 &&
        sop[0] == 0xFF && sop[1] == 0x91)
        s.data_position += 6;
    const Place at{c, r, index, layer, p.layer_values[0][layer]};
    for (unsigned b = 0; b < p.band_count; ++b) {
        JP2_Block_Array_S* blocks = p.bands[b].blocks;
        // The blocks' bytes follow one another in loop order. Lengths of 10, 0 and 7 from position
        // 100 give the positions 100, 110 and 110, and leave data_position at 117.
        for (uint64_t i = 0; blocks && i < blocks->count; ++i) {
            notePassExcess(k, p.bands[b], b, i, at);
            const uint64_t length = JP2_Block_Array_Get_Code_Length(blocks, i, layer);
            JP2_Block_Array_Set_Code_Position(blocks, i, layer, s.data_position);
            // The lengths come from the stream, so the sum is checked before it can wrap round to
            // a small position.
            auto next = jp2::checkedAdd(s.data_position, length);
            if (!next) {
                jp2::fail(k.w->cs->memory, JP2_ERR_MALFORMED, "its code-block lengths overflow");
                return packetFailed(k, JP2_ERR_MALFORMED, c, r, index, layer,
                                    p.layer_values[0][layer]);
            }
            s.data_position = *next;
            s.byte_count += length;
        }
    }
    // A part_end of 0 means that the end is not known, and the test is left out.
    if (s.part_end != 0 && s.data_position > s.part_end + 1) {
        // The lengths of this layer go back to 0 in all bands, so that no block claims bytes
        // beyond the tile-part.
        for (unsigned b = 0; b < p.band_count; ++b)
            for (uint64_t i = 0; p.bands[b].blocks && i < p.bands[b].blocks->count; ++i)
                JP2_Block_Array_Set_Code_Length(p.bands[b].blocks, i, layer, 0);
        jp2::fail(k.w->cs->memory, kDataPastEnd,
                  "its data ends at byte %llu, past the end of its tile-part at byte %llu",
                  static_cast<unsigned long long>(s.data_position),
                  static_cast<unsigned long long>(s.part_end));
        return packetFailed(k, kDataPastEnd, c, r, index, layer, p.layer_values[0][layer]);
    }
    // The next header starts where this packet's data ends.
    if (!tables) s.header_position = s.data_position;
    // Only a tile-part whose data is marked unsure is probed, and data_cut lets the warning out
    // once. The packet still returns JP2_OK, so the walk is not stopped at this point.
    if (s.data_unsure && !s.data_cut && !dataPresent(k, s.data_position)) {
        s.data_cut = 1;
        jp2::warn(k.w->cs->memory, JP2_ERR_DATA_ENDED,
                  "tile %llu: the data ends inside the packet of component %llu, resolution "
                  "%llu, precinct %llu, layer %u (its header at byte %llu, its data to byte "
                  "%llu); the tile is decoded from the packets before it",
                  static_cast<unsigned long long>(k.w->tile), static_cast<unsigned long long>(c),
                  static_cast<unsigned long long>(r), static_cast<unsigned long long>(index),
                  unsigned{layer}, static_cast<unsigned long long>(p.layer_values[0][layer]),
                  static_cast<unsigned long long>(s.data_position));
    }
    return JP2_OK;
}

uint64_t precinctCount(Walk& k, uint64_t c, uint64_t r) {
    const JP2_Resolution_S& res = resolution(k, c, r);
    return res.precincts_across * res.precincts_down;
}

// One loop nest serves two orders: layers outermost (order 0) or resolutions outermost (order 1),
// with components and then precincts inside. Layers begin at 0 because a volume has no layer
// start; those taken by an earlier volume are skipped in packet().
long layerResolution(Walk& k, bool layerFirst) {
    const JP2_Volume_S& v = *k.v;
    const uint64_t outerEnd = layerFirst ? v.layer_end : v.resolution_end;
    const uint64_t innerEnd = layerFirst ? v.resolution_end : v.layer_end;
    for (uint64_t a = layerFirst ? 0 : v.resolution_start; a < outerEnd; ++a)
        for (uint64_t b = layerFirst ? v.resolution_start : 0; b < innerEnd; ++b)
            for (uint64_t c = v.component_start; c < v.component_end; ++c) {
                // Turns the outer and inner counters back into resolution and layer for the order
                // in use.
                const uint64_t r = layerFirst ? b : a, l = layerFirst ? a : b;
                if (!hasResolution(k, c, r)) continue;
                for (uint64_t i = 0; i < precinctCount(k, c, r); ++i) {
                    long status = packet(k, c, r, i, static_cast<uint16_t>(l));
                    if (status != JP2_OK || k.stopped) return status;
                }
            }
    return JP2_OK;
}

// Steps of the position loops: gcd over the volume of Rsiz * 2^(PP + NL - r).
long positionSteps(Walk& k, uint64_t* xstep, uint64_t* ystep) {
    *xstep = *ystep = 0;
    const JP2_Image_S* img = k.w->cs->image;
    for (uint64_t c = k.v->component_start; c < k.v->component_end; ++c)
        for (uint64_t r = k.v->resolution_start; r < k.v->resolution_end; ++r) {
            if (!hasResolution(k, c, r)) continue;
            const JP2_Resolution_S& res = resolution(k, c, r);
            // Each level below the top halves the resolution, so a precinct covers 2^down times
            // more of the grid. With xrsiz 2, ppx 7, 5 levels and r = 3, down is 2 and the step is
            // 2 * 2^9 = 1024.
            const uint64_t down = k.tile->components[c].levels - r;
            // Below 56 the product fits in 64 bits for subsampling factors up to 255. Larger
            // precincts add nothing to the step, and startsPrecinct lets them start at the tile's
            // corner only.
            if (res.ppx + down >= 56 || res.ppy + down >= 56) continue;
            *xstep = std::gcd(*xstep, img->xrsiz[c] * (uint64_t{1} << (res.ppx + down)));
            *ystep = std::gcd(*ystep, img->yrsiz[c] * (uint64_t{1} << (res.ppy + down)));
        }
    // gcd(0, n) is n, so a step stays 0 only when no resolution contributed. It must not get
    // through, since nextMultiple divides by it.
    if (*xstep != 0 && *ystep != 0) return JP2_OK;
    return jp2::fail(k.w->cs->memory, JP2_ERR_INTERNAL,
                     "tile %llu: progression order %u over components %llu to %llu and "
                     "resolutions %llu to %llu meets no resolution the tile has",
                     static_cast<unsigned long long>(k.w->tile), unsigned{k.v->order},
                     static_cast<unsigned long long>(k.v->component_start),
                     static_cast<unsigned long long>(k.v->component_end),
                     static_cast<unsigned long long>(k.v->resolution_start),
                     static_cast<unsigned long long>(k.v->resolution_end));
}

bool startsPrecinct(Walk& k, uint64_t c, uint64_t r, uint64_t x, uint64_t y) {
    const JP2_Image_S* img = k.w->cs->image;
    const JP2_Resolution_S& res = resolution(k, c, r);
    const uint64_t down = k.tile->components[c].levels - r;
    if (res.ppx + down >= 56 || res.ppy + down >= 56) return x == k.tile->tx0 && y == k.tile->ty0;
    const uint64_t gy = img->yrsiz[c] * (uint64_t{1} << (res.ppy + down));
    const uint64_t gx = img->xrsiz[c] * (uint64_t{1} << (res.ppx + down));
    // A precinct starts on a multiple of its grid height, or at the tile's first row when the
    // tile's edge cuts it. With yrsiz 1, ppy 8, down 2 and ty0 1500, gy is 1024 and try0 is 375;
    // 375 is no multiple of 256, so rows 1500, 2048 and 3072 are starts.
    const bool yOk = y % gy == 0 || (y == k.tile->ty0 && res.try0 % (uint64_t{1} << res.ppy) != 0);
    const bool xOk = x % gx == 0 || (x == k.tile->tx0 && res.trx0 % (uint64_t{1} << res.ppx) != 0);
    return yOk && xOk;
}

uint64_t& counter(Walk& k, uint64_t c, uint64_t r) {
    // A component has JP2_MAX_LEVELS + 1 slots whatever its own level count. The allocation in
    // JP2_Packet_Walker_New and the fill in positionOrder use the same layout.
    return k.w->counters[c * (JP2_MAX_LEVELS + 1) + r];
}

// The packets of the precinct of (c, r) that starts at (x, y), layers inner.
long precinctAt(Walk& k, uint64_t c, uint64_t r, uint64_t x, uint64_t y, uint64_t* left) {
    if (!hasResolution(k, c, r) || !startsPrecinct(k, c, r, x, y)) return JP2_OK;
    uint64_t& n = counter(k, c, r);
    // Further starts are ignored once all precincts are used up, which keeps the index inside the
    // precinct array.
    if (n >= precinctCount(k, c, r)) return JP2_OK;
    // Starts are met row by row from the left, so the running count is the precinct's index. It
    // also moves on for precincts whose packets were processed before, because each walk numbers
    // them from 0.
    const uint64_t index = n++;
    if (*left > 0) --*left;
    for (uint64_t l = 0; l < k.v->layer_end; ++l) {
        long status = packet(k, c, r, index, static_cast<uint16_t>(l));
        if (status != JP2_OK || k.stopped) return status;
    }
    return JP2_OK;
}

// Gives the multiple strictly above v, even when v is one itself: with step 256, 300 gives 512 and
// 512 gives 768. The step must not be 0.
uint64_t nextMultiple(uint64_t v, uint64_t step) { return (v / step + 1) * step; }

long positionOrder(Walk& k) {
    const JP2_Volume_S& v = *k.v;
    // Order 4 reports an empty volume with a status of its own; orders 2 and 3 pass on the one
    // from positionSteps.
    if (v.order == 4 && v.component_start >= v.component_end) return kEmptyVolume;
    uint64_t xstep = 0, ystep = 0;
    long status = positionSteps(k, &xstep, &ystep);
    if (status != JP2_OK) return v.order == 4 ? kEmptyVolume : status;
    // Counters left by an earlier volume or tile-part would shift the precinct indices, so they go
    // back to 0 before each scan.
    std::fill(k.w->counters,
              k.w->counters + uint64_t{k.w->cs->image->components} * (JP2_MAX_LEVELS + 1), 0);
    // Counts the precincts of the whole volume, so the scans can end as soon as the last one has
    // been visited.
    uint64_t left = 0;
    for (uint64_t c = v.component_start; c < v.component_end; ++c)
        for (uint64_t r = v.resolution_start; r < v.resolution_end; ++r)
            if (hasResolution(k, c, r)) left += precinctCount(k, c, r);
    const JP2_Tile_S& t = *k.tile;
    auto positions = [&](auto inner) -> long {
        // Both loops begin at the tile's corner, which need not be a multiple of the step, since
        // precincts cut by the tile's edge start there.
        for (uint64_t y = t.ty0; y < t.ty1 && left > 0; y = nextMultiple(y, ystep))
            for (uint64_t x = t.tx0; x < t.tx1 && left > 0; x = nextMultiple(x, xstep)) {
                long s = inner(x, y);
                if (s != JP2_OK || k.stopped) return s;
            }
        return JP2_OK;
    };
    if (v.order == 2) {  // RPCL
        // Each resolution gets a scan of its own, with the step common to the whole volume.
        // precinctAt passes over positions where this resolution has no start.
        for (uint64_t r = v.resolution_start; r < v.resolution_end; ++r) {
            status = positions([&](uint64_t x, uint64_t y) -> long {
                for (uint64_t c = v.component_start; c < v.component_end; ++c)
                    if (long s = precinctAt(k, c, r, x, y, &left); s != JP2_OK || k.stopped)
                        return s;
                return JP2_OK;
            });
            if (status != JP2_OK || k.stopped) return status;
        }
        return JP2_OK;
    }
    if (v.order == 3)  // PCRL
        return positions([&](uint64_t x, uint64_t y) -> long {
            // One scan serves the whole volume; precincts that start at the same position go by
            // component and then by resolution.
            for (uint64_t c = v.component_start; c < v.component_end; ++c)
                for (uint64_t r = v.resolution_start; r < v.resolution_end; ++r)
                    if (long s = precinctAt(k, c, r, x, y, &left); s != JP2_OK || k.stopped)
                        return s;
            return JP2_OK;
        });
    for (uint64_t c = v.component_start; c < v.component_end; ++c) {  // CPRL
        status = positions([&](uint64_t x, uint64_t y) -> long {
            for (uint64_t r = v.resolution_start; r < v.resolution_end; ++r)
                if (long s = precinctAt(k, c, r, x, y, &left); s != JP2_OK || k.stopped) return s;
            return JP2_OK;
        });
        if (status != JP2_OK || k.stopped) return status;
    }
    return JP2_OK;
}

}  // namespace

// Sets up the walker without releasing what *w held before. The codestream and the tile's
// resolution arrays must stay in place until JP2_Packet_Walker_Delete, which counts the precincts
// from them again.
long JP2_Packet_Walker_New(JP2_Packet_Walker_S* w, JP2_Codestream_S* cs, JP2_Read_Bits_S* reader,
                           uint64_t tile) {
    *w = JP2_Packet_Walker_S{cs, reader, tile, nullptr, nullptr, {}};
    const JP2_Image_S* img = cs->image;
    const JP2_Tile_S& t = img->tiles->tiles[tile];
    w->trees = jp2::allocArray<JP2_Precinct_Trees_S**>(cs->memory, img->components);
    w->counters =
        jp2::allocArray<uint64_t>(cs->memory, uint64_t{img->components} * (JP2_MAX_LEVELS + 1));
    // The walker already holds its codestream and null pointers at this point, so Delete can clean
    // up after a failure at any later step.
    if (!w->trees || !w->counters) return JP2_Packet_Walker_Delete(w), JP2_ERR_MEMORY;
    for (uint16_t c = 0; c < img->components; ++c) {
        const JP2_Tile_Component_S& tc = t.components[c];
        if (!tc.resolutions) return JP2_Packet_Walker_Delete(w), JP2_ERR_INTERNAL;
        w->trees[c] = jp2::allocArray<JP2_Precinct_Trees_S*>(cs->memory, tc.levels + 1u);
        if (!w->trees[c]) return JP2_Packet_Walker_Delete(w), JP2_ERR_MEMORY;
        for (unsigned r = 0; r <= tc.levels; ++r) {
            const uint64_t n =
                tc.resolutions[r].precincts_across * tc.resolutions[r].precincts_down;
            // An empty resolution needs no trees: its precinct count of 0 keeps the loops from
            // calling packet() for it.
            if (n == 0) continue;
            w->trees[c][r] = jp2::allocArray<JP2_Precinct_Trees_S>(cs->memory, n);
            if (!w->trees[c][r]) return JP2_Packet_Walker_Delete(w), JP2_ERR_MEMORY;
        }
    }
    return JP2_OK;
}

void JP2_Packet_Walker_Delete(JP2_Packet_Walker_S* w) {
    // A walker without a codestream has nothing to release.
    if (!w || !w->cs) return;
    JP2_Memory_S* m = w->cs->memory;
    const JP2_Image_S* img = w->cs->image;
    const JP2_Tile_S& t = img->tiles->tiles[w->tile];
    for (uint16_t c = 0; w->trees && c < img->components; ++c) {
        if (!w->trees[c]) continue;
        const JP2_Tile_Component_S& tc = t.components[c];
        for (unsigned r = 0; r <= tc.levels; ++r) {
            if (!w->trees[c][r]) continue;
            // The array lengths are not stored but worked out from the tile again. The trees
            // therefore have to go before the tile's resolutions do, since without them n is 0 and
            // the trees' contents are not released.
            const uint64_t n = tc.resolutions ? tc.resolutions[r].precincts_across *
                                                    tc.resolutions[r].precincts_down
                                              : 0;
            for (uint64_t i = 0; i < n; ++i) JP2_Packet_Free_Trees(&w->trees[c][r][i], m);
            jp2::freeArray(m, w->trees[c][r]);
        }
        jp2::freeArray(m, w->trees[c]);
    }
    jp2::freeArray(m, w->trees);
    jp2::freeArray(m, w->counters);
}

long JP2_Prog_Walk_Tile_Volumes(JP2_Packet_Walker_S* walker, const JP2_Tile_S& tile,
                                JP2_Tile_State_S& st, uint64_t components, uint64_t e,
                                long badOrder) {
    for (;;) {
        // Used as it stands when the tile has no progression changes: all layers, all components
        // and the resolutions below e.
        JP2_Volume_S v{tile.progression, 0, components, tile.layers, 0, e};
        // Only the ends are clipped. A start beyond its end simply makes an empty range.
        if (st.change_index < st.change_count) {
            const JP2_Progression_Change_S& ch = st.changes[st.change_index];
            v = {ch.order,
                 ch.component_start,
                 std::min<uint64_t>(ch.component_end, components),
                 std::min<uint64_t>(ch.layer_end, tile.layers),
                 ch.resolution_start,
                 std::min<uint64_t>(ch.resolution_end, e)};
        }
        // Tested here so that the caller's own status is reported; JP2_Prog_Decomp would give
        // JP2_ERR_INTERNAL.
        if (v.order > 4)
            return jp2::fail(walker->cs->memory, badOrder,
                             "tile %llu: progression order change %llu (POC) gives order %u, "
                             "not one of 0 to 4",
                             static_cast<unsigned long long>(walker->tile),
                             static_cast<unsigned long long>(st.change_index), unsigned{v.order});
        int completed = 0;
        long status = JP2_Prog_Decomp(walker, &v, &completed);
        // An unfinished volume leaves change_index where it is, so the next tile-part takes up the
        // same volume.
        if (status != JP2_OK || !completed) return status;
        // The index stays on the last change. Walking that volume again only meets packets already
        // marked as processed.
        if (st.change_count == 0 || st.change_index + 1 >= st.change_count) return JP2_OK;
        ++st.change_index;
    }
}

long JP2_Prog_Decomp(JP2_Packet_Walker_S* w, const JP2_Volume_S* v, int* completed) {
    if (!w || !v || !completed) return JP2_ERR_NULL_ARGUMENT;
    *completed = 0;
    Walk k{w, v, &w->cs->image->tiles->tiles[w->tile], &w->cs->tiles[w->tile]};
    // These bounds protect the component arrays and the counters, which have JP2_MAX_LEVELS + 1
    // slots per component.
    if (v->component_end > w->cs->image->components || v->resolution_end > JP2_MAX_LEVELS + 1)
        return JP2_ERR_INTERNAL;
    long status = JP2_OK;
    switch (v->order) {
        case 0:
            status = layerResolution(k, true);
            break;
        case 1:
            status = layerResolution(k, false);
            break;
        case 2:
        case 3:
        case 4:
            status = positionOrder(k);
            break;
        default:
            return JP2_ERR_INTERNAL;
    }
    // JP2_OK with *completed still 0 tells the caller that the tile-part ended first.
    if (status == JP2_OK && !k.stopped) *completed = 1;
    return status;
}
