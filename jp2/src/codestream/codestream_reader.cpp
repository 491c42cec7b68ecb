// The main-header and tile-part-header walks, SIZ, the per-tile records and
// the packet-header cursors of PPM and PPT.
#include "codestream/codestream_reader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "codestream/marker_codes.h"
#include "support/checked_math.h"

namespace {

using namespace jp2::marker;

// Walks a codestream's headers marker by marker and hands the segments to their readers.
// JP2_Codestream_Init comes first, then JP2_Codestream_Read_Main_Header, where SIZ builds the tile
// array and the other segments fill the defaults. JP2_Codestream_Read_Tile_Header follows for a
// tile-part: it makes the tile's records from those defaults on first sight, lets the header's
// segments change them, and leaves the positions of packet data and packet headers in the tile
// state. Failures carry one message, and the first reason recorded is kept. JP2_Codestream_Free
// releases the records.
bool hasNoSegment(uint16_t marker) { return marker >= 0xFF30 && marker <= 0xFF3F; }

void releaseTiles(JP2_Codestream_S* cs) {
    JP2_Memory_S* m = cs->memory;
    // The per-tile arrays go first, because the loop takes its bound from image->tiles, which is
    // deleted below. JP2_Codestream_Read_SIZ also calls this before it builds anew, so absent
    // arrays must be accepted.
    if (cs->tiles && cs->image->tiles)
        for (uint64_t t = 0; t < cs->image->tiles->count; ++t) {
            JP2_Tile_State_S& s = cs->tiles[t];
            jp2::freeArray(m, s.cod_level);
            jp2::freeArray(m, s.qcd_level);
            jp2::freeArray(m, s.changes);
            jp2::freeArray(m, s.ppt);
        }
    jp2::freeArray(m, cs->tiles);
    if (cs->image->tiles) JP2_Tile_Array_Delete(&cs->image->tiles, m, cs->image);
    jp2::freeArray(m, cs->component_defaults);
    jp2::freeArray(m, cs->default_cod_level);
    jp2::freeArray(m, cs->default_qcd_level);
    cs->records_made = 0;
}

// Records its own message on failure, so callers can return the status as it is.
long readMarker(JP2_Codestream_S* cs, uint64_t at, uint16_t* marker) {
    long status = JP2_Cache_Read_UShort(cs->cache, at, marker);
    if (status != JP2_OK)
        return jp2::fail(cs->memory, status,
                         "the codestream ends at byte %llu, where a marker should follow",
                         static_cast<unsigned long long>(at));
    return JP2_OK;
}

// A failed segment without a reason of its own gets the marker, its place
// and its length.
long segmentFailed(JP2_Codestream_S* cs, long status, uint16_t marker, uint64_t at,
                   uint64_t length) {
    // Success passes straight through, and a more exact reason from the segment's reader is not
    // overwritten.
    if (status == JP2_OK || jp2::hasReason(cs->memory)) return status;
    // Room for the longest label, "0x" with four hex digits and the terminator, which takes 7
    // bytes.
    char label[8];
    const char* name = JP2_Codestream_Marker_Name(marker);
    if (name)
        std::snprintf(label, sizeof label, "%s", name);
    else
        std::snprintf(label, sizeof label, "0x%04X", unsigned{marker});
    return jp2::fail(cs->memory, status, "%s marker segment at byte %llu (length %llu): %s", label,
                     static_cast<unsigned long long>(at), static_cast<unsigned long long>(length),
                     jp2::statusWords(status));
}

// Tiles across or down: ceil((size - tile origin) / tile size), 1..65535.
bool tileCount(uint64_t size, uint64_t origin, uint64_t tile, uint64_t* count) {
    // Guards the division against zero and the unsigned subtraction against wrapping. A size of
    // 1000 from origin 0 with tiles of 256 gives 4, the last one partial.
    if (tile == 0 || size <= origin) return false;
    *count = jp2::ceilDiv(size - origin, tile);
    return *count >= 1 && *count <= 65535;
}

long buildTiles(JP2_Codestream_S* cs) {
    JP2_Image_S* img = cs->image;
    long status = JP2_Tile_Array_New(&img->tiles, cs->memory, img, nullptr);
    if (status != JP2_OK) return status;
    // Makes the small state of all tiles at once; their component records wait for
    // JP2_Codestream_Make_Tile. On failure, what was already made stays on cs for releaseTiles to
    // free.
    cs->tiles = jp2::allocArray<JP2_Tile_State_S>(cs->memory, img->tile_count);
    cs->component_defaults = jp2::allocArray<JP2_Tile_Component_S>(cs->memory, img->components);
    cs->default_cod_level = jp2::allocArray<uint8_t>(cs->memory, img->components);
    cs->default_qcd_level = jp2::allocArray<uint8_t>(cs->memory, img->components);
    if (!cs->tiles || !cs->component_defaults || !cs->default_cod_level || !cs->default_qcd_level)
        return JP2_ERR_MEMORY;
    // Values that hold until a COD, COC or other segment replaces them.
    for (uint16_t c = 0; c < img->components; ++c) {
        std::memset(cs->component_defaults[c].precinct, 0xFF, JP2_RESOLUTION_ENTRIES);
        cs->component_defaults[c].factor[0] = cs->component_defaults[c].factor[1] = 1;
        cs->component_defaults[c].factor[2] = 1;
    }
    cs->tile_defaults = JP2_Tile_S{};
    cs->tile_defaults.layers = 1;
    return JP2_OK;
}

// The 1 passed to the shared readers selects the tile's own records, where mainSegment passes 0
// for the defaults. SOD is not handled here because the caller stops at it.
long tileSegment(JP2_Codestream_S* cs, uint16_t marker, uint64_t length, uint64_t at,
                 uint64_t tile) {
    switch (marker) {
        case COD:
            return JP2_Codestream_Read_COD(cs, length, 1, at, tile);
        case COC:
            return JP2_Codestream_Read_COC(cs, length, 1, at, tile);
        case QCD:
            return JP2_Codestream_Read_QCD(cs, length, 1, at, tile);
        case QCC:
            return JP2_Codestream_Read_QCC(cs, length, 1, at, tile);
        case RGN:
            return JP2_Codestream_Read_RGN(cs, length, 1, at, tile);
        case POC:
            return JP2_Codestream_Read_POC(cs, length, 1, at, tile);
        case PPT:
            return JP2_Codestream_Read_PPT(cs, length, at, tile);
        case COM:
            return JP2_Codestream_Read_COM(cs, length, at);
        case SOC:
        case SIZ:
        case TLM:
        case PLM:
        case PPM:
        case SOT:
        case SOP:
        case EOC:
            // No message is recorded here; JP2_Codestream_Read_Tile_Header sees the bare status
            // and reports which marker is out of place.
            return JP2_ERR_MALFORMED;
        default:
            return JP2_OK;  // PLT, CRG and unknown segments are skipped
    }
}

// SOT does not reach this switch, as it ends the main header in the caller. As in tileSegment, at
// is the first byte after the length field.
long mainSegment(JP2_Codestream_S* cs, uint16_t marker, uint64_t length, uint64_t at) {
    switch (marker) {
        case SIZ:
            return JP2_Codestream_Read_SIZ(cs, length, at);
        case COD:
            return JP2_Codestream_Read_COD(cs, length, 0, at, 0);
        case COC:
            return JP2_Codestream_Read_COC(cs, length, 0, at, 0);
        case QCD:
            return JP2_Codestream_Read_QCD(cs, length, 0, at, 0);
        case QCC:
            return JP2_Codestream_Read_QCC(cs, length, 0, at, 0);
        case RGN:
            return JP2_Codestream_Read_RGN(cs, length, 0, at, 0);
        case POC:
            return JP2_Codestream_Read_POC(cs, length, 0, at, 0);
        case PPM:
            return JP2_Codestream_Read_PPM(cs, length, at);
        case CAP:
            return JP2_Codestream_Read_CAP(cs, length, at);
        case COM: {
            long status = JP2_Codestream_Read_COM(cs, length, at);
            // The comment is indexed only if the owner asked for a list. The entry begins at the
            // marker, 4 bytes before at: contents at byte 104 are listed at 100, with 4 bytes of
            // marker and length.
            if (status == JP2_OK && cs->comments)
                status =
                    JP2_File_Marker_Add(cs->comment_owner, cs->comments, COM, at - 4, 4, length);
            return status;
        }
        case TLM:
            // TLM goes to the callback, if one is set, and is otherwise skipped without being
            // checked.
            return cs->tlm ? cs->tlm(cs, at, length, cs->tlm_param) : long{JP2_OK};
        case SOC:
        case PLT:
        case PPT:
        case SOP:
        case SOD:
        case EOC:
            return JP2_ERR_MALFORMED;
        default:
            return JP2_OK;  // PLM, CRG and unknown segments are skipped
    }
}

// A segment the main header needs before it can hold any other: SIZ.
bool needsTiles(uint16_t marker) { return marker != SIZ && marker != COM && marker != TLM; }

}  // namespace

// Gives null for a marker it does not know, so callers need a substitute before printing.
const char* JP2_Codestream_Marker_Name(uint16_t marker) {
    switch (marker) {
        case SOC:
            return "SOC";
        case CAP:
            return "CAP";
        case SIZ:
            return "SIZ";
        case COD:
            return "COD";
        case COC:
            return "COC";
        case TLM:
            return "TLM";
        case PLM:
            return "PLM";
        case PLT:
            return "PLT";
        case QCD:
            return "QCD";
        case QCC:
            return "QCC";
        case RGN:
            return "RGN";
        case POC:
            return "POC";
        case PPM:
            return "PPM";
        case PPT:
            return "PPT";
        case COM:
            return "COM";
        case SOT:
            return "SOT";
        case SOP:
            return "SOP";
        case SOD:
            return "SOD";
        case EOC:
            return "EOC";
        default:
            return nullptr;
    }
}

// Returns the status it was given, which lets readers report and leave in one statement. The text
// is recorded only if no reason stands yet.
long JP2_Codestream_Fail(JP2_Codestream_S* cs, long status, uint16_t marker, uint64_t position,
                         const char* format, ...) {
    if (!cs || jp2::hasReason(cs->memory)) return status;
    char detail[192];
    va_list args;
    va_start(args, format);
    // A detail longer than the buffer is cut, not overrun.
    std::vsnprintf(detail, sizeof detail, format, args);
    va_end(args);
    const char* name = JP2_Codestream_Marker_Name(marker);
    // position is that of the segment's contents, so the marker lies 4 bytes earlier: 106 is
    // reported as byte 102. Positions below 4 are reported as 0 to avoid wrapping.
    return jp2::fail(cs->memory, status, "%s marker segment at byte %llu: %s", name ? name : "A",
                     static_cast<unsigned long long>(position >= 4 ? position - 4 : 0), detail);
}

// Wipes the whole structure, so optional members such as the limits, the TLM callback and the
// comment list must be set afterwards. A structure already in use has to go through
// JP2_Codestream_Free first, or its arrays are lost. capacity becomes the upper bound for Csiz.
long JP2_Codestream_Init(JP2_Codestream_S* cs, JP2_Memory_S* memory, JP2_Cache_S* cache,
                         JP2_Image_S* image, uint16_t capacity) {
    if (!cs || !image) return JP2_ERR_NULL_ARGUMENT;
    std::memset(cs, 0, sizeof *cs);
    cs->memory = memory;
    cs->cache = cache;
    cs->image = image;
    cs->capacity = capacity;
    return JP2_OK;
}

long JP2_Codestream_Free(JP2_Codestream_S* cs) {
    if (!cs) return JP2_ERR_NULL_ARGUMENT;
    // Must run while cs->image is still valid, since the tile array hangs from it. The image and
    // cs itself are left to the caller.
    releaseTiles(cs);
    jp2::freeArray(cs->memory, cs->default_changes);
    cs->default_change_count = cs->default_change_capacity = 0;
    return JP2_OK;
}

long JP2_Codestream_Read_SIZ(JP2_Codestream_S* cs, uint64_t length, uint64_t at) {
    using ull = unsigned long long;
    if (length <= 40)
        return JP2_Codestream_Fail(cs, JP2_ERR_MALFORMED, SIZ, at,
                                   "Lsiz is %llu, below the 41 bytes of one component",
                                   ull{length});
    uint16_t rsiz = 0, csiz = 0;
    uint32_t v[8] = {};
    long status = JP2_Cache_Read_UShort(cs->cache, at, &rsiz);
    // Counted from at, Rsiz is at 0, the eight 32-bit sizes and origins fill 2 to 33, Csiz is at
    // 34 and the components start at 36. The loop stops at the first failed read.
    for (unsigned i = 0; i < 8 && status == JP2_OK; ++i)
        status = JP2_Cache_Read_ULong(cs->cache, at + 2 + 4 * i, &v[i]);
    if (status == JP2_OK) status = JP2_Cache_Read_UShort(cs->cache, at + 34, &csiz);
    if (status != JP2_OK)
        return JP2_Codestream_Fail(cs, status, SIZ, at, "the data ends inside its fields");
    // Lsiz counts itself: 2 + 2 + 32 + 2 = 38 fixed bytes, then 3 per component, so three
    // components need exactly 47.
    if (length != 38 + 3 * uint64_t{csiz})
        return JP2_Codestream_Fail(cs, JP2_ERR_MALFORMED, SIZ, at,
                                   "Lsiz is %llu, but %u components (Csiz) need %llu", ull{length},
                                   unsigned{csiz}, 38 + 3 * ull{csiz});
    // This must precede the loop below, which writes one entry per component into the image's
    // arrays.
    if (csiz == 0 || csiz > JP2_MAX_CODESTREAM_COMPONENTS || csiz > cs->capacity)
        return JP2_Codestream_Fail(
            cs, JP2_ERR_COMPONENT_COUNT, SIZ, at, "Csiz is %u, outside 1 to %u", unsigned{csiz},
            unsigned{std::min<uint16_t>(JP2_MAX_CODESTREAM_COMPONENTS, cs->capacity)});
    JP2_Image_S* img = cs->image;
    // Drops the tiles of an earlier SIZ before the image's fields change, because the deletion is
    // handed that image. The checks above come first, so a segment they refuse leaves the existing
    // tiles alone.
    releaseTiles(cs);
    cs->rsiz = rsiz;
    img->xsiz = v[0], img->ysiz = v[1], img->xosiz = v[2], img->yosiz = v[3];
    img->xtsiz = v[4], img->ytsiz = v[5], img->xtosiz = v[6], img->ytosiz = v[7];
    img->components = csiz;
    for (uint16_t c = 0; c < csiz; ++c) {
        unsigned char b[3] = {};
        uint64_t got = 0;
        if (JP2_Cache_Read(cs->cache, at + 36 + 3 * uint64_t{c}, 3, &got, b) != JP2_OK || got != 3)
            return JP2_Codestream_Fail(cs, JP2_ERR_BYTE_READ, SIZ, at,
                                       "the data ends inside component %u's fields", unsigned{c});
        // The low 7 bits hold the depth minus 1 and the top bit marks signed samples, stored as a
        // negative depth: 0x07 becomes 8 and 0x87 becomes -8. Depths above 32 are capped at 32, so
        // the result fits an int8_t.
        int depth = (b[0] & 0x7F) + 1;
        if (depth > 32) depth = 32;
        img->bit_depth[c] = static_cast<int8_t>((b[0] & 0x80) ? -depth : depth);
        img->xrsiz[c] = b[1];
        img->yrsiz[c] = b[2];
        if (b[1] == 0 || b[2] == 0)
            return JP2_Codestream_Fail(cs, JP2_ERR_ZERO_SUBSAMPLING, SIZ, at,
                                       "component %u has XRsiz %u and YRsiz %u; neither may be 0",
                                       unsigned{c}, unsigned{b[1]}, unsigned{b[2]});
    }
    // The image must have area, and the tile grid must cover its origin.
    if (img->xosiz >= img->xsiz || img->yosiz >= img->ysiz)
        return JP2_Codestream_Fail(cs, JP2_ERR_MALFORMED, SIZ, at,
                                   "the image has no area: Xsiz %llu, Ysiz %llu, XOsiz %llu, "
                                   "YOsiz %llu",
                                   ull{img->xsiz}, ull{img->ysiz}, ull{img->xosiz},
                                   ull{img->yosiz});
    if (img->xtsiz == 0 || img->ytsiz == 0)
        return JP2_Codestream_Fail(cs, JP2_ERR_ZERO_SUBSAMPLING, SIZ, at,
                                   "XTsiz %llu and YTsiz %llu: a tile size may not be 0",
                                   ull{img->xtsiz}, ull{img->ytsiz});
    // The tile origin may not lie past the image origin, and the first tile must reach beyond it.
    // With XTOsiz 0 and XTsiz 256, an XOsiz of 300 is refused, because the first column of tiles
    // would hold no image.
    if (img->xtosiz > img->xosiz || img->xosiz >= img->xtosiz + img->xtsiz ||
        img->ytosiz > img->yosiz || img->yosiz >= img->ytosiz + img->ytsiz)
        return JP2_Codestream_Fail(cs, JP2_ERR_ZERO_SUBSAMPLING, SIZ, at,
                                   "the first tile (XTOsiz %llu, YTOsiz %llu, %llu by %llu) does "
                                   "not hold the image origin (XOsiz %llu, YOsiz %llu)",
                                   ull{img->xtosiz}, ull{img->ytosiz}, ull{img->xtsiz},
                                   ull{img->ytsiz}, ull{img->xosiz}, ull{img->yosiz});
    uint64_t across = 0, down = 0;
    // Each direction is limited on its own, then their product: 256 by 256 tiles pass the first
    // test, but 65536 is one too many.
    if (!tileCount(img->xsiz, img->xtosiz, img->xtsiz, &across) ||
        !tileCount(img->ysiz, img->ytosiz, img->ytsiz, &down) || across * down > 65535)
        return JP2_Codestream_Fail(cs, JP2_ERR_TILE_INDEX, SIZ, at,
                                   "its tile grid has more than 65535 tiles or none (tiles of "
                                   "%llu by %llu from %llu, %llu over %llu by %llu)",
                                   ull{img->xtsiz}, ull{img->ytsiz}, ull{img->xtosiz},
                                   ull{img->ytosiz}, ull{img->xsiz}, ull{img->ysiz});
    // Every tile's records are made as its tile-parts are read: a file that
    // would need more than the bound is refused before any of them is made.
    if (across * down * csiz > JP2_MAX_TILE_COMPONENT_RECORDS)
        return JP2_Codestream_Fail(cs, JP2_ERR_LIMIT, SIZ, at,
                                   "%llu tiles of %u components are more than the %llu "
                                   "tile-components this codec holds",
                                   ull{across * down}, unsigned{csiz},
                                   ull{JP2_MAX_TILE_COMPONENT_RECORDS});
    // The caller's limits are applied before anything is allocated for the tiles.
    if ((status = JP2_Limits_Check_Image(cs->limits, img)) != JP2_OK)
        return JP2_Codestream_Fail(cs, status, SIZ, at,
                                   "the image (%llu by %llu on the grid, %u components, %llu "
                                   "tiles) is beyond the decoder's limits",
                                   ull{img->xsiz - img->xosiz}, ull{img->ysiz - img->yosiz},
                                   unsigned{csiz}, ull{across * down});
    // These must be in place before buildTiles, which sizes the tile states from tile_count.
    img->tiles_across = across;
    img->tiles_down = down;
    img->tile_count = across * down;
    cs->seen_siz = 1;
    return buildTiles(cs);
}

// Gives tile t its own copy of the main-header defaults, once; later tile-parts of the same tile
// find made set and keep what earlier headers changed. Defaults changed after this point do not
// reach the tile.
long JP2_Codestream_Make_Tile(JP2_Codestream_S* cs, uint64_t t) {
    JP2_Image_S* img = cs->image;
    if (!img->tiles || t >= img->tiles->count) return JP2_ERR_INTERNAL;
    JP2_Tile_State_S& s = cs->tiles[t];
    if (s.made) return JP2_OK;
    // Counts the component records over all tiles made so far, so the total stays bounded however
    // the tile-parts are ordered.
    if (cs->records_made + img->components > JP2_MAX_TILE_COMPONENT_RECORDS)
        return jp2::fail(cs->memory, JP2_ERR_LIMIT,
                         "tile %llu: its records would pass the %llu tile-components this codec "
                         "holds",
                         static_cast<unsigned long long>(t),
                         static_cast<unsigned long long>(JP2_MAX_TILE_COMPONENT_RECORDS));
    JP2_Tile_S& tile = img->tiles->tiles[t];
    // Checked before the component array is made, so a tile beyond the limit costs no memory.
    long status = JP2_Limits_Check_Tile_Samples(cs->limits, img, t);
    if (status != JP2_OK)
        return jp2::fail(cs->memory, status,
                         "tile %llu holds more samples than the decoder's limit",
                         static_cast<unsigned long long>(t));
    status = JP2_Component_Array_New(&tile.components, cs->memory, img, t, nullptr);
    if (status != JP2_OK) return status;
    s.cod_level = jp2::allocArray<uint8_t>(cs->memory, img->components);
    s.qcd_level = jp2::allocArray<uint8_t>(cs->memory, img->components);
    if (!s.cod_level || !s.qcd_level) return JP2_ERR_MEMORY;
    std::memcpy(s.cod_level, cs->default_cod_level, img->components);
    std::memcpy(s.qcd_level, cs->default_qcd_level, img->components);
    for (uint16_t c = 0; c < img->components; ++c) {
        JP2_Tile_Component_S& tc = tile.components[c];
        // Assigning the defaults overwrites the whole component record, so the geometry and the
        // simd value set by JP2_Component_Array_New are saved here and put back afterwards.
        const uint64_t x0 = tc.tcx0, y0 = tc.tcy0, x1 = tc.tcx1, y1 = tc.tcy1, w = tc.width,
                       h = tc.height;
        const int simd = tc.simd;
        tc = cs->component_defaults[c];
        tc.tcx0 = x0, tc.tcy0 = y0, tc.tcx1 = x1, tc.tcy1 = y1;
        tc.width = tc.width2 = tc.width3 = w;
        tc.height = tc.height2 = tc.height3 = h;
        tc.simd = simd;
        // The tile component starts with no resolutions of its own, whatever the copied record
        // held.
        tc.resolutions = nullptr;
    }
    const JP2_Tile_S& d = cs->tile_defaults;
    tile.progression = d.progression, tile.layers = d.layers, tile.mct = d.mct, tile.sop = d.sop,
    tile.eph = d.eph;
    if (cs->default_change_count > 0) {
        // The tile needs its own array: its progression changes can then be altered without
        // touching the defaults, and releaseTiles frees it per tile.
        s.changes = jp2::allocArray<JP2_Progression_Change_S>(cs->memory, cs->default_change_count);
        if (!s.changes) return JP2_ERR_MEMORY;
        std::memcpy(s.changes, cs->default_changes, sizeof *s.changes * cs->default_change_count);
        s.change_count = s.change_capacity = cs->default_change_count;
    }
    // Counted and marked as made only after the allocations succeeded.
    cs->records_made += img->components;
    s.made = 1;
    return JP2_OK;
}

// Reads from SOC up to the first SOT. On success *position is the byte of that SOT, ready for
// JP2_Codestream_Read_Tile_Header; a failure inside the loop leaves it as it was.
long JP2_Codestream_Read_Main_Header(JP2_Codestream_S* cs, uint64_t* position) {
    if (!cs || !position) return JP2_ERR_NULL_ARGUMENT;
    uint64_t at = *position;
    uint16_t marker = 0;
    long status = readMarker(cs, at, &marker);
    if (status != JP2_OK) return status;
    if (marker != SOC)
        return jp2::fail(cs->memory, JP2_ERR_MALFORMED,
                         "the codestream begins at byte %llu with 0x%04X, not with SOC (0xFF4F)",
                         static_cast<unsigned long long>(at), unsigned{marker});
    at += 2;
    // Only a look ahead: at is not moved, so the loop below reads SIZ like the other segments.
    if ((status = readMarker(cs, at, &marker)) != JP2_OK) return status;
    if (marker != SIZ)
        return jp2::fail(cs->memory, JP2_ERR_MALFORMED,
                         "the marker after SOC at byte %llu is 0x%04X, not SIZ (0xFF51)",
                         static_cast<unsigned long long>(at), unsigned{marker});
    for (;;) {
        if ((status = readMarker(cs, at, &marker)) != JP2_OK) return status;
        if (marker == SOT) break;
        // These markers have no length field, so reading one would take the next marker for a
        // length.
        if (hasNoSegment(marker)) {
            at += 2;
            continue;
        }
        uint16_t length = 0;
        if ((status = JP2_Cache_Read_UShort(cs->cache, at + 2, &length)) != JP2_OK)
            return segmentFailed(cs, status, marker, at, 0);
        if (!cs->seen_siz && needsTiles(marker))
            return segmentFailed(cs, JP2_ERR_MALFORMED, marker, at, length);
        status = mainSegment(cs, marker, length, at + 4);
        // A misplaced marker comes back from mainSegment as a bare JP2_ERR_MALFORMED. It gets a
        // message of its own here, before segmentFailed would give it the general one.
        if (status == JP2_ERR_MALFORMED && !jp2::hasReason(cs->memory) &&
            (marker == SOC || marker == PLT || marker == PPT || marker == SOP || marker == SOD ||
             marker == EOC))
            return jp2::fail(
                cs->memory, status, "%s at byte %llu: this marker may not stand in the main header",
                JP2_Codestream_Marker_Name(marker), static_cast<unsigned long long>(at));
        if (status != JP2_OK) return segmentFailed(cs, status, marker, at, length);
        // The length includes its own 2 bytes but not the marker's: a segment at byte 100 with
        // length 9 is followed by a marker at 111.
        at += 2 + uint64_t{length};
    }
    *position = cs->first_tile_part = at;
    // Starts from the main header's value; a tile that uses the transform can still raise it
    // later.
    cs->any_mct = cs->tile_defaults.mct != 0 ? 1 : 0;
    // Both segments are required in the main header, even if tile-part headers would supply their
    // own.
    if (!cs->seen_cod || !cs->seen_qcd)
        return jp2::fail(cs->memory, JP2_ERR_MALFORMED,
                         "the main header ends at byte %llu without %s",
                         static_cast<unsigned long long>(at),
                         !cs->seen_cod && !cs->seen_qcd ? "COD and QCD"
                         : !cs->seen_cod                ? "COD"
                                                        : "QCD");
    return JP2_OK;
}

// Reads one tile-part header, from SOT to SOD. It returns the tile's index and the end of the
// part, and leaves in the tile state where the packet data and packet headers lie. The main header
// must have been read before.
long JP2_Codestream_Read_Tile_Header(JP2_Codestream_S* cs, uint64_t* end, uint64_t position,
                                     uint64_t* tile) {
    if (!cs || !end || !tile) return JP2_ERR_NULL_ARGUMENT;
    if (!cs->seen_siz) return JP2_ERR_MALFORMED;
    uint16_t marker = 0, length = 0;
    long status = readMarker(cs, position, &marker);
    if (status != JP2_OK) return status;
    if (marker != SOT)
        return jp2::fail(cs->memory, JP2_ERR_MALFORMED,
                         "a tile-part should begin at byte %llu with SOT (0xFF90), but 0x%04X "
                         "stands there",
                         static_cast<unsigned long long>(position), unsigned{marker});
    // Whatever goes wrong in SOT is reported as malformed, since without a tile index and an end
    // nothing after it can be placed.
    if (JP2_Cache_Read_UShort(cs->cache, position + 2, &length) != JP2_OK ||
        JP2_Codestream_Read_SOT(cs, length, position + 4, position, tile, end) != JP2_OK)
        return segmentFailed(cs, JP2_ERR_MALFORMED, SOT, position, length);
    // The tile's records must exist before the segments below write into them.
    if ((status = JP2_Codestream_Make_Tile(cs, *tile)) != JP2_OK) return status;
    // Covers a value inherited from the defaults; the same test after the loop catches one set by
    // a COD in this header.
    if (cs->image->tiles->tiles[*tile].mct) cs->any_mct = 1;
    uint64_t at = position + 2 + length;
    for (;;) {
        if ((status = readMarker(cs, at, &marker)) != JP2_OK) return status;
        if (marker == SOD) break;
        if (hasNoSegment(marker)) {
            at += 2;
            continue;
        }
        if ((status = JP2_Cache_Read_UShort(cs->cache, at + 2, &length)) != JP2_OK)
            return segmentFailed(cs, status, marker, at, 0);
        status = tileSegment(cs, marker, length, at + 4, *tile);
        // tileSegment returns the same bare status for markers that belong elsewhere, and here the
        // message can also name the tile.
        if (status == JP2_ERR_MALFORMED && !jp2::hasReason(cs->memory) &&
            JP2_Codestream_Marker_Name(marker) &&
            (marker == SOC || marker == SIZ || marker == TLM || marker == PLM || marker == PPM ||
             marker == SOT || marker == SOP || marker == EOC))
            return jp2::fail(cs->memory, status,
                             "%s at byte %llu, in a header of tile %llu: this marker may not "
                             "stand in a tile-part header",
                             JP2_Codestream_Marker_Name(marker),
                             static_cast<unsigned long long>(at),
                             static_cast<unsigned long long>(*tile));
        if (status != JP2_OK) return segmentFailed(cs, status, marker, at, length);
        at += 2 + uint64_t{length};
    }
    JP2_Tile_State_S& t = cs->tiles[*tile];
    if (cs->image->tiles->tiles[*tile].mct) cs->any_mct = 1;
    // Reached only when the whole header has been read, so a tile-part with a broken header is not
    // counted.
    ++t.parts_read;
    // Packet data begins right after the 2 bytes of SOD, which has no length field.
    t.data_position = at + 2;
    t.part_end = *end;
    // Packet headers come from one of three places, tried in this order: those packed in the main
    // header (PPM), those packed in the tile's headers (PPT), or else the data itself.
    if (cs->ppm.count > 0) return JP2_Codestream_PPM_Headers(cs, &t);
    if (t.ppt && t.ppt->count > 0) {
        JP2_Codestream_PPT_Headers(&t);
        return JP2_OK;
    }
    // Without packed headers, the header cursor runs over the same bytes as the packet data.
    t.header_position = t.data_position;
    t.header_limit = t.part_end;
    return JP2_OK;
}

// Finds the component count without a codestream record, from the image header box if there is one
// and otherwise straight from SIZ. *count stays 0 on failure.
long JP2_Codestream_Get_Number_Components(JP2_Cache_S* cache, uint64_t* count) {
    if (!cache || !count) return JP2_ERR_NULL_ARGUMENT;
    *count = 0;
    uint64_t fromFile = 0;
    const bool boxed = JP2_File_Get_Number_Components(cache, &fromFile) != 0;
    if (!boxed) {
        uint16_t csiz = 0;
        // In a bare codestream Csiz is at a fixed place: SOC (2), the SIZ marker (2), Lsiz (2),
        // Rsiz (2) and eight 4-byte fields make 40 bytes before it.
        if (JP2_Cache_Read_UShort(cache, 40, &csiz) != JP2_OK)
            return jp2::fail(cache->memory, JP2_ERR_SHORT_READ,
                             "the data ends before byte 42, where a codestream's SIZ gives its "
                             "component count (Csiz)");
        fromFile = csiz;
    }
    if (fromFile < 1 || fromFile > JP2_MAX_CODESTREAM_COMPONENTS) {
        uint16_t soc = 0;
        // SOC is looked for only to word the message: it tells a codestream with a bad count from
        // data that is neither form.
        const bool codestream = JP2_Cache_Read_UShort(cache, 0, &soc) == JP2_OK && soc == SOC;
        return jp2::fail(
            cache->memory, JP2_ERR_COMPONENT_COUNT, "%s gives %llu components, outside 1 to %u",
            boxed        ? "the image header box ('ihdr')"
            : codestream ? "SIZ (Csiz, at byte 40)"
                         : "with no readable image header box ('ihdr'), byte 40",
            static_cast<unsigned long long>(fromFile), unsigned{JP2_MAX_CODESTREAM_COMPONENTS});
    }
    *count = fromFile;
    return JP2_OK;
}
