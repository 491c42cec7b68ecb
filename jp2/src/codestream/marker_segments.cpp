// Handlers of the coding-style, quantisation, progression, region and
// comment marker segments, in the main header and in tile-part headers.
#include <algorithm>
#include <cstring>

#include "codestream/codestream_reader.h"
#include "codestream/marker_codes.h"

namespace {

using namespace jp2::marker;
using ull = unsigned long long;

// Selects every component in forTargets and repeats. It can't clash with a real index, since
// component fields are one or two bytes wide.
constexpr uint64_t kAllComponents = UINT64_MAX;
// Code-block style bit of blocks coded with the high-throughput coder.
constexpr uint64_t kHighThroughputStyle = 0x40;
// Pcap bit 15 (bits count from the most significant one): the codestream
// needs the high-throughput block decoder.
constexpr uint64_t kHighThroughputCapability = uint64_t{1} << (32 - 15);

// Any cache failure becomes JP2_ERR_BYTE_READ here, while read16 and read32 pass the cache's own
// status on. `*v` is written only on success, so callers start their variables at 0.
long read8(JP2_Codestream_S* cs, uint64_t at, uint64_t* v) {
    unsigned char b = 0;
    if (JP2_Cache_Read_UChar(cs->cache, at, &b) != JP2_OK) return JP2_ERR_BYTE_READ;
    *v = b;
    return JP2_OK;
}

// Writes `*v` even when the read fails; callers must test the status before using the value.
long read16(JP2_Codestream_S* cs, uint64_t at, uint64_t* v) {
    uint16_t s = 0;
    long status = JP2_Cache_Read_UShort(cs->cache, at, &s);
    *v = s;
    return status;
}

long read32(JP2_Codestream_S* cs, uint64_t at, uint64_t* v) {
    uint32_t w = 0;
    long status = JP2_Cache_Read_ULong(cs->cache, at, &w);
    *v = w;
    return status;
}

// Component indices take one byte for up to 256 components and two bytes above that. The answer
// comes from image->components, so the component count must be in place before a segment with a
// component index is parsed. Handlers add the result, as 0 or 1, to each later offset and to the
// expected length.
bool wideIndices(const JP2_Codestream_S* cs) { return cs->image->components > 256; }

long readComponentIndex(JP2_Codestream_S* cs, uint64_t at, uint64_t* c) {
    return wideIndices(cs) ? read16(cs, at, c) : read8(cs, at, c);
}

// Calls `apply` for the records a segment reaches: the main header's
// defaults, or tile `tile`'s records; one component or all of them.
template <typename Fn>
void forTargets(JP2_Codestream_S* cs, int in_tile, uint64_t tile, uint64_t component,
                bool quantisation, Fn apply) {
    // `quantisation` picks which precedence array goes with the records, because coding style and
    // quantisation are ranked separately: a QCC must not block a later COD. With `in_tile` set,
    // the tile's component records and level arrays must already exist.
    JP2_Tile_Component_S* records = cs->component_defaults;
    uint8_t* levels = quantisation ? cs->default_qcd_level : cs->default_cod_level;
    if (in_tile) {
        records = cs->image->tiles->tiles[tile].components;
        levels = quantisation ? cs->tiles[tile].qcd_level : cs->tiles[tile].cod_level;
    }
    // An index at or past the component count matches no record, so `apply` is never called and
    // nothing is reported. Handlers that want an error must check the index themselves.
    for (uint64_t c = 0; c < cs->image->components; ++c)
        if (component == kAllComponents || component == c) apply(records[c], levels[c]);
}

// The fields as coded in the segment: xcb and ycb are still without their offset of 2, and style
// is still one byte. applyCodingStyle does the conversion.
struct CodingStyle {
    uint64_t levels, xcb, ycb, style, transform;
    uint8_t precinct[JP2_RESOLUTION_ENTRIES];
};

// SPcod / SPcoc from `at`; `with_precincts` says whether precinct bytes follow.
long readCodingStyle(JP2_Codestream_S* cs, uint64_t at, bool with_precincts, CodingStyle* s) {
    // The five fixed bytes are chained so that the first failure is the status returned. `s` is
    // filled even when a value is refused below, because styleFailed reads it to word the reason.
    long status = read8(cs, at, &s->levels);
    if (status == JP2_OK) status = read8(cs, at + 1, &s->xcb);
    if (status == JP2_OK) status = read8(cs, at + 2, &s->ycb);
    if (status == JP2_OK) status = read8(cs, at + 3, &s->style);
    if (status == JP2_OK) status = read8(cs, at + 4, &s->transform);
    if (status != JP2_OK) return status;
    // Has to come before the precinct loop, where `levels` decides how many entries of `precinct`
    // are written.
    if (s->levels > JP2_MAX_LEVELS) return JP2_ERR_MALFORMED;
    if ((s->style & kHighThroughputStyle) != 0) return JP2_ERR_HIGH_THROUGHPUT;
    // The coded exponents lack an offset of 2. With it, each may be at most 10 (1024 samples) and
    // their sum at most 12 (4096 samples per block). Coded 4 and 4 give 64 x 64 and pass; coded 5
    // and 4 add up to 13 and are refused.
    if (s->xcb + 2 > 10 || s->ycb + 2 > 10 || s->xcb + s->ycb + 4 > 12) return JP2_ERR_MALFORMED;
    // Without precinct bytes every resolution keeps 0xFF, that is exponent 15 in both directions,
    // the largest precinct. Entries above `levels` keep it too, so comparing whole arrays in
    // sameCodingStyle is well defined.
    std::memset(s->precinct, 0xFF, sizeof s->precinct);
    // There is one byte per resolution, which is one more than the number of decomposition levels:
    // 5 levels read 6 bytes.
    for (uint64_t r = 0; with_precincts && r <= s->levels; ++r) {
        uint64_t b = 0;
        if ((status = read8(cs, at + 5 + r, &b)) != JP2_OK) return status;
        s->precinct[r] = static_cast<uint8_t>(b);
    }
    return JP2_OK;
}

// The reason of a refused SPcod or SPcoc.
long styleFailed(JP2_Codestream_S* cs, long status, uint16_t marker, uint64_t position,
                 const CodingStyle& s) {
    // The tests follow the order of the checks in readCodingStyle. A new refusal there needs its
    // own branch here, or it would be reported with the wrong words.
    if (status == JP2_ERR_HIGH_THROUGHPUT)
        return JP2_Codestream_Fail(cs, status, marker, position,
                                   "code-block style 0x%02llX asks for high-throughput coding, "
                                   "which this codec does not decode",
                                   ull{s.style});
    if (status == JP2_ERR_MALFORMED && s.levels > JP2_MAX_LEVELS)
        return JP2_Codestream_Fail(cs, status, marker, position,
                                   "%llu decomposition levels, above the %u allowed", ull{s.levels},
                                   unsigned{JP2_MAX_LEVELS});
    // With the level count in range, the block size is the only other cause of JP2_ERR_MALFORMED
    // in readCodingStyle.
    if (status == JP2_ERR_MALFORMED)
        return JP2_Codestream_Fail(cs, status, marker, position,
                                   "code-block size exponents xcb %llu and ycb %llu (each 0 to 8, "
                                   "together at most 8)",
                                   ull{s.xcb}, ull{s.ycb});
    return JP2_Codestream_Fail(cs, status, marker, position, "%s", jp2::statusWords(status));
}

// Converts the coded fields to the form kept in the record. Only transform value 1 sets
// `reversible`; any other value gives 0. The style byte is spread over six flags, bit 0 first, so
// 0x05 sets style[0] and style[2].
void applyCodingStyle(JP2_Tile_Component_S& tc, const CodingStyle& s) {
    tc.levels = tc.levels_copy = static_cast<uint8_t>(s.levels);
    tc.xcb = static_cast<uint8_t>(s.xcb + 2);
    tc.ycb = static_cast<uint8_t>(s.ycb + 2);
    tc.reversible = s.transform == 1 ? 1 : 0;
    for (unsigned bit = 0; bit < 6; ++bit)
        tc.style[bit] = static_cast<uint8_t>((s.style >> bit) & 1U);
    std::memcpy(tc.precinct, s.precinct, sizeof tc.precinct);
}

// Keeps the highest level count seen in main and tile headers. It is raised even if a segment of
// higher precedence outranks this one for every component, so it is an upper bound on the levels
// in use.
void noteLevels(JP2_Codestream_S* cs, uint64_t levels) {
    if (levels > cs->max_levels) cs->max_levels = static_cast<uint8_t>(levels);
}

// Applies the segment to a copy of the record and compares the results, so both sides have gone
// through the same conversion. A field added to applyCodingStyle must be added to this comparison,
// or a change to it in a later tile-part would pass as a repeat.
bool sameCodingStyle(const JP2_Tile_Component_S& tc, const CodingStyle& s) {
    JP2_Tile_Component_S set = tc;
    applyCodingStyle(set, s);
    return set.levels == tc.levels && set.xcb == tc.xcb && set.ycb == tc.ycb &&
           set.reversible == tc.reversible &&
           std::memcmp(set.style, tc.style, sizeof set.style) == 0 &&
           std::memcmp(set.precinct, tc.precinct, sizeof set.precinct) == 0;
}

// A tile's coding style and quantisation belong to its first tile-part; a
// later tile-part may repeat them, as some encoders do, and change nothing.
bool laterTilePart(const JP2_Codestream_S* cs, int in_tile, uint64_t tile) {
    // parts_read counts headers read up to their SOD, so it is still 0 while the first tile-part's
    // own segments are handled. In the main header `tile` is not used as an index, because
    // `in_tile` is tested first.
    return in_tile && cs->tiles[tile].parts_read > 0;
}

long changedInLaterPart(JP2_Codestream_S* cs, uint16_t marker, uint64_t position, uint64_t tile,
                        const char* what) {
    return JP2_Codestream_Fail(cs, JP2_ERR_MALFORMED, marker, position,
                               "a later tile-part of tile %llu gives another %s than its first "
                               "tile-part; only a tile's first tile-part may set it",
                               ull{tile}, what);
}

// Step sizes in band order; only the first `count` entries of the two arrays are filled from the
// segment.
struct Quantisation {
    uint64_t style, guard, count;
    int32_t exponent[JP2_MAX_BANDS], mantissa[JP2_MAX_BANDS];
};

// Compares just the `count` bands the segment gives, the same range applyQuantisation would write.
bool sameQuantisation(const JP2_Tile_Component_S& tc, const Quantisation& q) {
    return tc.quant_style == q.style && tc.guard_bits == q.guard &&
           std::memcmp(tc.exponent, q.exponent, sizeof(int32_t) * q.count) == 0 &&
           std::memcmp(tc.mantissa, q.mantissa, sizeof(int32_t) * q.count) == 0;
}

// Whether every record `marker` would set already holds what it gives.
template <typename Same>
bool repeats(JP2_Codestream_S* cs, uint64_t tile, uint64_t component, bool quantisation,
             uint8_t level, Same same) {
    // Records that `marker`'s level could not overwrite are skipped. If a tile's first header had
    // a COD (3) and a COC (4) for component 1, a repeated COD in a later tile-part is compared
    // with the other components only; component 1 rightly differs from it.
    bool all = true;
    forTargets(cs, 1, tile, component, quantisation,
               [&](JP2_Tile_Component_S& tc, uint8_t& stored) {
                   if (level >= stored && !same(tc)) all = false;
               });
    return all;
}

// Sqcd and SPqcd from `at`; `body` is the segment's bytes from Sqcd on.
long readQuantisation(JP2_Codestream_S* cs, uint64_t at, uint64_t body, bool qcc, Quantisation* q) {
    uint64_t s = 0;
    long status = read8(cs, at, &s);
    if (status != JP2_OK) return status;
    // The low five bits hold the style and the top three the guard bits: 0x42 is style 2 with 2
    // guard bits. Both are stored before any refusal, since quantisationFailed tells its cases
    // apart by q->style.
    q->style = s & 0x1F;
    q->guard = s >> 5;
    if (q->style > 2) return JP2_ERR_MALFORMED;
    if (q->style == 1 && body != 3) return JP2_ERR_MALFORMED;
    uint64_t levels = 0;
    // The segment has no band count, so it is worked out from the length: one band for the lowest
    // resolution and three for each level. Style 0 uses one byte per band: a body of 17 gives (17
    // - 2) / 3 = 5 levels and 16 bands. Style 2 uses two bytes: a body of 33 gives (33 - 3) / 6 =
    // 5 levels, again 16 bands. The division rounds down, so bytes short of a whole level are
    // ignored.
    if (q->style == 0) levels = body >= 2 ? (body - 2) / 3 : 0;
    if (q->style == 2) levels = body >= 3 ? (body - 3) / 6 : 0;
    // Style 1 gives a single step size. For the others the cap keeps a long segment from writing
    // past the exponent and mantissa arrays.
    q->count = q->style == 1 ? 1 : std::min<uint64_t>(3 * levels + 1, JP2_MAX_BANDS);
    for (uint64_t i = 0; i < q->count; ++i) {
        uint64_t v = 0;
        if (q->style == 0) {
            if ((status = read8(cs, at + 1 + i, &v)) != JP2_OK) return status;
            // Style 0 carries only an exponent, in the top five bits of its byte. The mantissa
            // gets a fixed value, so sameQuantisation has a defined one to compare.
            q->exponent[i] = static_cast<int32_t>(v >> 3);
            q->mantissa[i] = 1;
        } else {
            if ((status = read16(cs, at + 1 + 2 * i, &v)) != JP2_OK) return status;
            // Five bits of exponent, then eleven of mantissa: 0x4850 gives exponent 9 and mantissa
            // 80.
            q->exponent[i] = static_cast<int32_t>(v >> 11);
            q->mantissa[i] = static_cast<int32_t>(v & 0x7FF);
        }
    }
    (void)qcc;
    return JP2_OK;
}

// The reason of a refused Sqcd or Sqcc and its step sizes.
long quantisationFailed(JP2_Codestream_S* cs, long status, uint16_t marker, uint64_t position,
                        const Quantisation& q, uint64_t length) {
    // q.style holds the refused value, as readQuantisation stores it before checking. With a style
    // in range, the remaining malformed case is a style 1 segment whose body is not 3 bytes.
    if (status == JP2_ERR_MALFORMED && q.style > 2)
        return JP2_Codestream_Fail(cs, status, marker, position,
                                   "quantisation style %llu is not one of 0 to 2", ull{q.style});
    if (status == JP2_ERR_MALFORMED)
        return JP2_Codestream_Fail(cs, status, marker, position,
                                   "length %llu does not fit scalar derived quantisation, which "
                                   "gives one step size",
                                   ull{length});
    return JP2_Codestream_Fail(cs, status, marker, position, "%s", jp2::statusWords(status));
}

// Overwrites the first `count` bands only; entries beyond them keep what the record held.
void applyQuantisation(JP2_Tile_Component_S& tc, const Quantisation& q) {
    tc.quant_style = static_cast<uint8_t>(q.style);
    tc.guard_bits = static_cast<uint8_t>(q.guard);
    std::memcpy(tc.exponent, q.exponent, sizeof(int32_t) * q.count);
    std::memcpy(tc.mantissa, q.mantissa, sizeof(int32_t) * q.count);
}

// Appends `n` entries to a main-header or tile list. `list` is a reference because growing
// replaces the block, so pointers into the old one don't survive a call.
long appendChanges(JP2_Memory_S* memory, JP2_Progression_Change_S*& list, uint64_t* count,
                   uint64_t* capacity, const JP2_Progression_Change_S* add, uint64_t n) {
    if (n == 0) return JP2_OK;
    if (*count + n > *capacity) {
        // Grows to exactly the size needed. The new block is obtained before the old one is
        // released, so on JP2_ERR_MEMORY the list, count and capacity are unchanged.
        uint64_t grown = *count + n;
        auto* block = jp2::allocArray<JP2_Progression_Change_S>(memory, grown);
        if (!block) return JP2_ERR_MEMORY;
        // An empty list may have no block yet, and memcpy must not be given a null pointer even
        // for zero bytes.
        if (*count > 0) std::memcpy(block, list, sizeof *block * *count);
        jp2::freeArray(memory, list);
        list = block;
        *capacity = grown;
    }
    std::memcpy(list + *count, add, sizeof *add * n);
    *count += n;
    return JP2_OK;
}

}  // namespace

long JP2_Codestream_Read_COD(JP2_Codestream_S* cs, uint64_t length, int in_tile, uint64_t position,
                             uint64_t tile) {
    // The smallest COD is 12 bytes: Lcod 2, Scod 1, four for order, layers and component
    // transform, and five for the coding style.
    if (length <= 11)
        return JP2_Codestream_Fail(cs, JP2_ERR_MALFORMED, COD, position, "Lcod is %llu, below 12",
                                   ull{length});
    uint64_t scod = 0, sg = 0;
    long status = read8(cs, position, &scod);
    if (status == JP2_OK) status = read32(cs, position + 1, &sg);
    if (status != JP2_OK) return status;
    // One 32-bit read covers three fields: order in the top byte, layers in the middle 16 bits,
    // component transform in the low byte. 0x02000501 means order 2, 5 layers, transform 1.
    const uint64_t order = sg >> 24;
    if (order > 4)
        return JP2_Codestream_Fail(cs, JP2_ERR_MALFORMED, COD, position,
                                   "progression order %llu is not one of 0 to 4", ull{order});
    CodingStyle s{};
    const bool precincts = (scod & 1) != 0;
    if ((status = readCodingStyle(cs, position + 5, precincts, &s)) != JP2_OK)
        return styleFailed(cs, status, COD, position, s);
    // The length must match exactly. With precinct sizes it is the 12 fixed bytes plus levels + 1:
    // 5 levels need 18. The level count has to be parsed first, and nothing is stored until this
    // test has passed.
    if (precincts ? length != s.levels + 13 : length != 12)
        return JP2_Codestream_Fail(cs, JP2_ERR_MALFORMED, COD, position,
                                   "Lcod is %llu, but %s need %llu", ull{length},
                                   precincts ? "its precinct sizes" : "its fields",
                                   precincts ? ull{s.levels} + 13 : 12ULL);
    JP2_Tile_S& t = in_tile ? cs->image->tiles->tiles[tile] : cs->tile_defaults;
    // Must stay ahead of the assignments below: a later tile-part is only compared with the stored
    // values, so packets already described by the first header keep their parameters.
    if (laterTilePart(cs, in_tile, tile)) {
        const bool same =
            t.progression == order && t.layers == ((sg >> 8) & 0xFFFF) && t.mct == (sg & 0xFF) &&
            t.sop == ((scod >> 1) & 1) && t.eph == ((scod >> 2) & 1) &&
            repeats(cs, tile, kAllComponents, false, 3,
                    [&](const JP2_Tile_Component_S& tc) { return sameCodingStyle(tc, s); });
        return same ? long{JP2_OK} : changedInLaterPart(cs, COD, position, tile, "coding style");
    }
    t.progression = static_cast<uint8_t>(order);
    t.layers = static_cast<uint16_t>((sg >> 8) & 0xFFFF);
    t.mct = static_cast<uint8_t>(sg & 0xFF);
    t.sop = (scod >> 1) & 1;
    t.eph = (scod >> 2) & 1;
    // Precedence runs main COD 1, main COC 2, tile COD 3, tile COC 4. A tile's COD therefore
    // replaces what a main-header COC set, but not what the tile's own COC set, whichever comes
    // first in the header.
    const uint8_t level = in_tile ? 3 : 1;
    forTargets(cs, in_tile, tile, kAllComponents, false,
               [&](JP2_Tile_Component_S& tc, uint8_t& stored) {
                   // An equal level is let through, so the last of several segments of the same
                   // kind wins. The tile-wide fields above have no such ranking and are set by
                   // each accepted COD.
                   if (level < stored) return;
                   applyCodingStyle(tc, s);
                   stored = level;
               });
    noteLevels(cs, s.levels);
    cs->seen_cod = 1;
    return JP2_OK;
}

long JP2_Codestream_Read_COC(JP2_Codestream_S* cs, uint64_t length, int in_tile, uint64_t position,
                             uint64_t tile) {
    const uint64_t wide = wideIndices(cs) ? 1 : 0;
    // The smallest COC is Lcoc 2, the component index 1 or 2, Scoc 1 and five coding-style bytes,
    // so 9 or 10.
    if (length < 9 + wide)
        return JP2_Codestream_Fail(cs, JP2_ERR_MALFORMED, COC, position, "Lcoc is %llu, below %llu",
                                   ull{length}, 9 + ull{wide});
    uint64_t c = 0, scoc = 0;
    long status = readComponentIndex(cs, position, &c);
    if (status == JP2_OK) status = read8(cs, position + 1 + wide, &scoc);
    if (status != JP2_OK) return status;
    // Without this check forTargets would match no record and the segment would be dropped
    // silently. This case has its own status, JP2_ERR_COC_COMPONENT, where QCC reports
    // JP2_ERR_MALFORMED.
    if (c >= cs->image->components)
        return JP2_Codestream_Fail(cs, JP2_ERR_COC_COMPONENT, COC, position,
                                   "Ccoc is %llu, but the image has %u components", ull{c},
                                   unsigned{cs->image->components});
    CodingStyle s{};
    const bool precincts = (scoc & 1) != 0;
    if ((status = readCodingStyle(cs, position + 2 + wide, precincts, &s)) != JP2_OK)
        return styleFailed(cs, status, COC, position, s);
    // Precinct sizes add levels + 1 bytes to the 9 or 10 fixed ones: 5 levels with a one-byte
    // index need 15.
    if (precincts ? length != s.levels + 10 + wide : length != 9 + wide)
        return JP2_Codestream_Fail(cs, JP2_ERR_MALFORMED, COC, position,
                                   "Lcoc is %llu, but %s need %llu", ull{length},
                                   precincts ? "its precinct sizes" : "its fields",
                                   precincts ? ull{s.levels} + 10 + wide : 9 + ull{wide});
    // Above the COD of the same header (3 or 1), so a COC holds for its component even when the
    // COD follows it.
    const uint8_t level = in_tile ? 4 : 2;
    if (laterTilePart(cs, in_tile, tile))
        return repeats(cs, tile, c, false, level,
                       [&](const JP2_Tile_Component_S& tc) { return sameCodingStyle(tc, s); })
                   ? long{JP2_OK}
                   : changedInLaterPart(cs, COC, position, tile, "component coding style");
    forTargets(cs, in_tile, tile, c, false, [&](JP2_Tile_Component_S& tc, uint8_t& stored) {
        if (level < stored) return;
        applyCodingStyle(tc, s);
        stored = level;
    });
    noteLevels(cs, s.levels);
    return JP2_OK;
}

long JP2_Codestream_Read_QCD(JP2_Codestream_S* cs, uint64_t length, int in_tile, uint64_t position,
                             uint64_t tile) {
    if (length < 4)
        return JP2_Codestream_Fail(cs, JP2_ERR_MALFORMED, QCD, position, "Lqcd is %llu, below 4",
                                   ull{length});
    Quantisation q{};
    // `length` counts the two bytes of Lqcd itself, while readQuantisation wants the bytes from
    // Sqcd on, as it derives the band count from them.
    long status = readQuantisation(cs, position, length - 2, false, &q);
    if (status != JP2_OK) return quantisationFailed(cs, status, QCD, position, q, length);
    // Same ranking as for COD and COC, kept in the separate qcd_level arrays: main QCD 1, main QCC
    // 2, tile QCD 3, tile QCC 4.
    const uint8_t level = in_tile ? 3 : 1;
    if (laterTilePart(cs, in_tile, tile))
        return repeats(cs, tile, kAllComponents, true, level,
                       [&](const JP2_Tile_Component_S& tc) { return sameQuantisation(tc, q); })
                   ? long{JP2_OK}
                   : changedInLaterPart(cs, QCD, position, tile, "quantisation");
    forTargets(cs, in_tile, tile, kAllComponents, true,
               [&](JP2_Tile_Component_S& tc, uint8_t& stored) {
                   if (level < stored) return;
                   applyQuantisation(tc, q);
                   stored = level;
               });
    cs->seen_qcd = 1;
    return JP2_OK;
}

long JP2_Codestream_Read_QCC(JP2_Codestream_S* cs, uint64_t length, int in_tile, uint64_t position,
                             uint64_t tile) {
    const uint64_t wide = wideIndices(cs) ? 1 : 0;
    if (length <= 4 + wide)
        return JP2_Codestream_Fail(cs, JP2_ERR_MALFORMED, QCC, position, "Lqcc is %llu, below %llu",
                                   ull{length}, 5 + ull{wide});
    uint64_t c = 0;
    long status = readComponentIndex(cs, position, &c);
    if (status != JP2_OK) return status;
    if (c >= cs->image->components)
        return JP2_Codestream_Fail(cs, JP2_ERR_MALFORMED, QCC, position,
                                   "Cqcc is %llu, but the image has %u components", ull{c},
                                   unsigned{cs->image->components});
    Quantisation q{};
    // Besides Lqcc, the component index is taken off the length. Leaving it in would shift the
    // band count: with a one-byte index, Lqcc 20 leaves a body of 17, hence 16 bands in style 0.
    if ((status = readQuantisation(cs, position + 1 + wide, length - 3 - wide, true, &q)) != JP2_OK)
        return quantisationFailed(cs, status, QCC, position, q, length);
    const uint8_t level = in_tile ? 4 : 2;
    if (laterTilePart(cs, in_tile, tile))
        return repeats(cs, tile, c, true, level,
                       [&](const JP2_Tile_Component_S& tc) { return sameQuantisation(tc, q); })
                   ? long{JP2_OK}
                   : changedInLaterPart(cs, QCC, position, tile, "component quantisation");
    forTargets(cs, in_tile, tile, c, true, [&](JP2_Tile_Component_S& tc, uint8_t& stored) {
        if (level < stored) return;
        applyQuantisation(tc, q);
        stored = level;
    });
    return JP2_OK;
}

long JP2_Codestream_Read_POC(JP2_Codestream_S* cs, uint64_t length, int in_tile, uint64_t position,
                             uint64_t tile) {
    if (length < 2)
        return JP2_Codestream_Fail(cs, JP2_ERR_MALFORMED, POC, position, "Lpoc is %llu, below 2",
                                   ull{length});
    const bool wide = wideIndices(cs);
    const uint64_t entry = wide ? 9 : 7;
    // An entry has five single-byte or component fields and a two-byte layer end: 7 bytes, or 9
    // with wide indices. A remainder too short for an entry is ignored, and lengths 2 to 8 give no
    // entries and still succeed.
    const uint64_t n = length >= 9 ? (length - 2) / entry : 0;
    // Entries pass through a fixed buffer in batches of up to 256, so stack use does not depend on
    // the segment's length. If a later batch fails, the earlier ones are already in the list.
    JP2_Progression_Change_S changes[256];
    for (uint64_t done = 0; done < n;) {
        const uint64_t batch = std::min<uint64_t>(n - done, 256);
        for (uint64_t i = 0; i < batch; ++i) {
            // `at` is the start of the entry until the component start has been read, then moves
            // to the layer end. With one-byte indices the fields lie at offsets 0, 1, 2, 4, 5 and
            // 6; with two-byte ones at 0, 1, 3, 5, 6 and 8.
            uint64_t at = position + (done + i) * entry, rs = 0, csp = 0, lye = 0, re = 0, ce = 0,
                     order = 0;
            long status = read8(cs, at, &rs);
            if (status == JP2_OK) status = readComponentIndex(cs, at + 1, &csp);
            at += wide ? 3 : 2;
            if (status == JP2_OK) status = read16(cs, at, &lye);
            if (status == JP2_OK) status = read8(cs, at + 2, &re);
            if (status == JP2_OK) status = readComponentIndex(cs, at + 3, &ce);
            if (status == JP2_OK) status = read8(cs, at + (wide ? 5 : 4), &order);
            if (status != JP2_OK) return status;
            // The initialiser follows the member order of JP2_Progression_Change_S, which differs
            // from the order in the segment: there the resolution start comes first and the
            // progression order last.
            changes[i] = {static_cast<uint32_t>(order), static_cast<uint32_t>(csp),
                          static_cast<uint32_t>(ce),    static_cast<uint32_t>(lye),
                          static_cast<uint32_t>(rs),    static_cast<uint32_t>(re)};
        }
        // Entries are added behind those already held, so several POC segments of one header, or
        // of a tile's successive tile-parts, build one list in reading order.
        long status =
            in_tile
                ? appendChanges(cs->memory, cs->tiles[tile].changes, &cs->tiles[tile].change_count,
                                &cs->tiles[tile].change_capacity, changes, batch)
                : appendChanges(cs->memory, cs->default_changes, &cs->default_change_count,
                                &cs->default_change_capacity, changes, batch);
        if (status != JP2_OK) return status;
        done += batch;
    }
    return JP2_OK;
}

long JP2_Codestream_Read_RGN(JP2_Codestream_S* cs, uint64_t length, int in_tile, uint64_t position,
                             uint64_t tile) {
    const uint64_t wide = wideIndices(cs) ? 1 : 0;
    if (length != 5 + wide)
        return JP2_Codestream_Fail(cs, JP2_ERR_MALFORMED, RGN, position, "Lrgn is %llu, not %llu",
                                   ull{length}, 5 + ull{wide});
    uint64_t c = 0, style = 0, shift = 0;
    long status = readComponentIndex(cs, position, &c);
    if (status == JP2_OK) status = read8(cs, position + 1 + wide, &style);
    if (status == JP2_OK) status = read8(cs, position + 2 + wide, &shift);
    if (status != JP2_OK) return status;
    // The stored shift has meaning for this style alone, so another style is refused with
    // JP2_ERR_LIMIT before the component index is looked at.
    if (style != 0)
        return JP2_Codestream_Fail(cs, JP2_ERR_LIMIT, RGN, position,
                                   "Srgn is %llu; only style 0 (max-shift) is decoded", ull{style});
    // Unlike in COC and QCC, an index outside the image is no error here; the segment just has no
    // effect.
    if (c >= cs->image->components) return JP2_OK;
    // The level argument is ignored: RGN has no precedence, and the last one read for a record
    // sets its shift. `false` merely picks one of the two level arrays to pass along.
    forTargets(cs, in_tile, tile, c, false, [&](JP2_Tile_Component_S& tc, uint8_t&) {
        tc.roi_shift = static_cast<uint8_t>(shift);
    });
    return JP2_OK;
}

long JP2_Codestream_Read_COM(JP2_Codestream_S* cs, uint64_t length, uint64_t position) {
    if (length < 4)
        return JP2_Codestream_Fail(cs, JP2_ERR_MALFORMED, COM, position, "Lcom is %llu, below 4",
                                   ull{length});
    // Rcom's two bytes and Lcom's two are the 4 taken off `length` below. A segment of length 4
    // has no text, and the read loop doesn't run.
    uint64_t rcom = 0;
    long status = read16(cs, position, &rcom);
    if (status != JP2_OK) return status;
    // A comment never stops a decode: one of an unknown registration is
    // passed over with a warning.
    if (rcom > 1)
        jp2::warn(cs->memory, JP2_ERR_MALFORMED,
                  "COM marker segment at byte %llu: Rcom is %llu, neither 0 (binary) nor 1 "
                  "(text); the comment is skipped",
                  ull{position - 4}, ull{rcom});
    unsigned char chunk[256];
    // The bytes are read in pieces and dropped; the loop exists to find out whether the whole
    // segment is there. A short read counts as a failure too, and `at + got` names the byte where
    // the data stopped.
    for (uint64_t at = position + 2, left = length - 4; left > 0;) {
        uint64_t want = std::min<uint64_t>(left, sizeof chunk), got = 0;
        if (JP2_Cache_Read(cs->cache, at, want, &got, chunk) != JP2_OK || got != want)
            return JP2_Codestream_Fail(cs, JP2_ERR_BYTE_READ, COM, position,
                                       "Lcom %llu runs past the end of the data at byte %llu",
                                       ull{length}, ull{at + got});
        at += want;
        left -= want;
    }
    return JP2_OK;
}

long JP2_Codestream_Read_CAP(JP2_Codestream_S* cs, uint64_t length, uint64_t position) {
    // Room for Lcap and the four bytes of Pcap, the only field examined here.
    if (length < 6)
        return JP2_Codestream_Fail(cs, JP2_ERR_MALFORMED, CAP, position, "Lcap is %llu, below 6",
                                   ull{length});
    uint64_t pcap = 0;
    long status = read32(cs, position, &pcap);
    if (status != JP2_OK) return status;
    if ((pcap & kHighThroughputCapability) != 0)
        return JP2_Codestream_Fail(cs, JP2_ERR_HIGH_THROUGHPUT, CAP, position,
                                   "Pcap 0x%08llX asks for high-throughput block decoding, which "
                                   "this codec does not do",
                                   ull{pcap});
    return JP2_OK;
}

long JP2_Codestream_Read_PPM(JP2_Codestream_S* cs, uint64_t length, uint64_t position) {
    if (length < 7)
        return JP2_Codestream_Fail(cs, JP2_ERR_MALFORMED, PPM, position, "Lppm is %llu, below 7",
                                   ull{length});
    uint64_t z = 0;
    long status = read8(cs, position, &z);
    if (status != JP2_OK) return status;
    // The data starts behind the index byte, and Lppm counts itself and that byte, hence 3 less:
    // Lppm 103 means 100 bytes. Only the place is recorded. A byte index always fits the 256
    // entries, and a repeated index replaces the earlier segment.
    cs->ppm.position[z] = position + 1;
    cs->ppm.length[z] = length - 3;
    // Segments may come in any order, so the count follows the highest index and not the number
    // seen: index 2 arriving first makes it 3 at once.
    if (z + 1 > cs->ppm.count) cs->ppm.count = z + 1;
    return JP2_OK;
}

long JP2_Codestream_Read_PPT(JP2_Codestream_S* cs, uint64_t length, uint64_t position,
                             uint64_t tile) {
    if (length < 4)
        return JP2_Codestream_Fail(cs, JP2_ERR_MALFORMED, PPT, position, "Lppt is %llu, below 4",
                                   ull{length});
    uint64_t z = 0;
    long status = read8(cs, position, &z);
    if (status != JP2_OK) return status;
    // The table belongs to the tile and not to the tile-part, so PPT segments of later tile-parts
    // go into the same one.
    JP2_Tile_State_S& t = cs->tiles[tile];
    if (!t.ppt) {
        t.ppt = jp2::allocArray<JP2_Segment_Table_S>(cs->memory, 1);
        if (!t.ppt) return JP2_ERR_MEMORY;
    }
    t.ppt->position[z] = position + 1;
    t.ppt->length[z] = length - 3;
    if (z + 1 > t.ppt->count) t.ppt->count = z + 1;
    return JP2_OK;
}

long JP2_Codestream_Read_SOT(JP2_Codestream_S* cs, uint64_t length, uint64_t position,
                             uint64_t marker_position, uint64_t* tile, uint64_t* end) {
    if (length != 10)
        return JP2_Codestream_Fail(cs, JP2_ERR_MALFORMED, SOT, position, "Lsot is %llu, not 10",
                                   ull{length});
    // The tile-part index and count are read but not passed on; reading them makes sure the
    // segment's last bytes are there.
    uint64_t isot = 0, psot = 0, tp = 0, tn = 0;
    long status = read16(cs, position, &isot);
    if (status == JP2_OK) status = read32(cs, position + 2, &psot);
    if (status == JP2_OK) status = read8(cs, position + 6, &tp);
    if (status == JP2_OK) status = read8(cs, position + 7, &tn);
    if (status != JP2_OK)
        return JP2_Codestream_Fail(cs, status, SOT, position, "the data ends inside its fields");
    // Callers use the index to reach per-tile arrays, so it is checked before being handed out.
    // `*tile` and `*end` are written only on success. Psot counts from the SOT marker's first
    // byte, not from `position`: a marker at 1000 with Psot 500 ends at 1500.
    if (isot >= cs->image->tile_count)
        return JP2_Codestream_Fail(cs, JP2_ERR_MALFORMED, SOT, position,
                                   "Isot is %llu, but the image has %llu tiles", ull{isot},
                                   ull{cs->image->tile_count});
    *tile = isot;
    *end = psot == 0 ? 0 : marker_position + psot;
    return JP2_OK;
}
