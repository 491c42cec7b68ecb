// Main and tile-part headers: marker segments serialised into bytes, then
// written through the handle's output at absolute positions.
#include "codestream/marker_writer.h"

#include <cstring>

#include "codestream/marker_codes.h"

namespace {

using Bytes = std::vector<unsigned char>;

using namespace jp2::marker;

// Text of the COM segment. The main header copies exactly 10 characters, which leaves out the
// terminating zero, so a text of another length needs that count changed too.
constexpr char kComment[] = "KV_JP2_223";
// Fixed part of a tile-part header: 12 bytes of SOT segment (2 for the marker, 10 counted by its
// length field) plus 2 for SOD.
constexpr uint64_t kSotAndSod = 14;

// Appends the low n bytes of v, most significant first, as the codestream requires: put(b, 10, 2)
// gives 00 0A. Higher bits are dropped silently, so callers must keep values within the field.
void put(Bytes& b, uint64_t v, unsigned n) {
    for (unsigned i = n; i-- > 0;) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// 256 components still fit one byte because their indices run from 0 to 255.
void putComponent(Bytes& b, uint16_t c, uint16_t components) {
    put(b, c, components > 256 ? 2 : 1);
}

// One LL band plus three detail bands per decomposition level: 5 levels give 16 bands, and 0
// levels give 1.
unsigned bandCount(const JP2_Tile_Component_S& tc) { return 3u * tc.levels + 1; }

// Packs the six code-block style flags with style[i] in bit i, so flags 0 and 3 set give 0x09. Any
// nonzero entry counts as set.
uint8_t styleByte(const JP2_Tile_Component_S& tc) {
    uint8_t s = 0;
    for (unsigned bit = 0; bit < 6; ++bit)
        s = static_cast<uint8_t>(s | ((tc.style[bit] ? 1u : 0u) << bit));
    return s;
}

// 0xFF is the maximum precinct size (exponents 15 and 15), which a decoder assumes when no sizes
// are stored. One differing resolution makes the whole list necessary. There are levels + 1
// resolutions, hence the inclusive bound.
bool hasPrecincts(const JP2_Tile_Component_S& tc) {
    for (unsigned r = 0; r <= tc.levels; ++r)
        if (tc.precinct[r] != 0xFF) return true;
    return false;
}

// PPy in the high nibble, PPx in the low one: the stored byte as it is.
void putPrecincts(Bytes& b, const JP2_Tile_Component_S& tc) {
    for (unsigned r = 0; r <= tc.levels; ++r) b.push_back(tc.precinct[r]);
}

// Sqcd/Sqcc and the step values of a tile-component.
void putQuantisation(Bytes& b, const JP2_Tile_Component_S& tc) {
    // The style sits in the low five bits and the guard bits in the top three: style 0 with 2
    // guard bits gives 0x40. More than 7 guard bits would not fit.
    b.push_back(static_cast<unsigned char>(tc.quant_style + 32u * tc.guard_bits));
    // Style 0 has no step mantissa, so each band takes one byte with the exponent in the upper
    // five bits.
    if (tc.quant_style == 0) {
        for (unsigned i = 0; i < bandCount(tc); ++i)
            b.push_back(static_cast<unsigned char>(tc.exponent[i] << 3));
    } else if (tc.quant_style == 1) {
        // Style 1 stores the first band's step alone, and the decoder derives the others from it.
        // The exponent sits above an 11-bit mantissa: exponent 13 and mantissa 0x100 give 0x6900.
        put(b,
            (static_cast<uint64_t>(tc.exponent[0]) << 11) + static_cast<uint64_t>(tc.mantissa[0]),
            2);
    } else {
        for (unsigned i = 0; i < bandCount(tc); ++i)
            put(b,
                (static_cast<uint64_t>(tc.exponent[i]) << 11) +
                    static_cast<uint64_t>(tc.mantissa[i]),
                2);
    }
}

// SPcod/SPcoc: levels, code-block exponents, style, transform, precincts.
void putCodingStyle(Bytes& b, const JP2_Tile_Component_S& tc) {
    b.push_back(tc.levels);
    // Code-block exponents are stored less 2, so a 64-sample width (xcb 6) is written as 4.
    b.push_back(static_cast<unsigned char>(tc.xcb - 2));
    b.push_back(static_cast<unsigned char>(tc.ycb - 2));
    b.push_back(styleByte(tc));
    b.push_back(tc.reversible ? 1 : 0);
    // The COD and COC writers set their precinct flag from this same test. The two must agree, or
    // a decoder would misread where the segment ends.
    if (hasPrecincts(tc)) putPrecincts(b, tc);
}

void segment(Bytes& out, uint16_t marker, const Bytes& payload) {
    put(out, marker, 2);
    // The length counts its own two bytes but not the marker. As it is 16 bits wide, a payload may
    // hold at most 65533 bytes.
    put(out, payload.size() + 2, 2);
    out.insert(out.end(), payload.begin(), payload.end());
}

// Compares what putQuantisation would write, so equal components can share one segment. Levels are
// checked first, which gives both sides the same band count before the loop indexes them.
bool sameQuantisation(const JP2_Tile_Component_S& a, const JP2_Tile_Component_S& b) {
    if (a.quant_style != b.quant_style || a.guard_bits != b.guard_bits || a.levels != b.levels)
        return false;
    // Style 1 writes one step, so later entries are not compared; for style 0 mantissas are
    // ignored because they are never written.
    const unsigned n = a.quant_style == 1 ? 1 : bandCount(a);
    for (unsigned i = 0; i < n; ++i)
        if (a.exponent[i] != b.exponent[i] ||
            (a.quant_style != 0 && a.mantissa[i] != b.mantissa[i]))
            return false;
    return true;
}

bool sameCodingStyle(const JP2_Tile_Component_S& a, const JP2_Tile_Component_S& b) {
    if (a.levels != b.levels || a.xcb != b.xcb || a.ycb != b.ycb || a.reversible != b.reversible ||
        styleByte(a) != styleByte(b))
        return false;
    // Levels are known to be equal here, so levels + 1 entries cover both lists; entries beyond
    // that are not written and may differ.
    return std::memcmp(a.precinct, b.precinct, a.levels + 1u) == 0;
}

// Covers what a COD segment carries. Component 0 stands for the tile because COD takes its coding
// style from there; the other components are compared separately for COC.
bool sameTileStyle(const JP2_Tile_S& a, const JP2_Tile_S& b) {
    return a.progression == b.progression && a.layers == b.layers && a.mct == b.mct &&
           a.sop == b.sop && a.eph == b.eph && sameCodingStyle(a.components[0], b.components[0]);
}

// Does no bounds check; the public functions test the tile index before they get here.
const JP2_Tile_S& tileAt(const JP2_Handle_Compress_S* h, uint64_t t) {
    return h->image->tiles->tiles[t];
}

// The tile header's segments between SOT and SOD.
Bytes tileSegments(const JP2_Handle_Compress_S* h, uint64_t t) {
    // The main header is built from tile 0, so a tile needs segments just where it departs from
    // that one. Tile 0 itself yields no bytes.
    const JP2_Tile_S& tile = tileAt(h, t);
    const JP2_Tile_S& first = tileAt(h, 0);
    const uint16_t n = h->image->components;
    JP2_Marker_Bytes_S out;
    const bool qcd = !sameQuantisation(tile.components[0], first.components[0]);
    if (qcd) _JP2_Codestream_Write_QCD(&tile.components[0], &out);
    for (uint16_t c = 1; c < n; ++c) {
        // A tile's QCD overrides even the main header's QCC. Once one is written, the other
        // components must be compared with this tile's component 0; otherwise what they inherit is
        // tile 0's value for the same component.
        const JP2_Tile_Component_S& ref = qcd ? tile.components[0] : first.components[c];
        if (!sameQuantisation(tile.components[c], ref))
            _JP2_Codestream_Write_QCC(&tile.components[c], c, n, &out);
    }
    const bool cod = !sameTileStyle(tile, first);
    if (cod) _JP2_Codestream_Write_COD(&tile, &out);
    for (uint16_t c = 1; c < n; ++c) {
        // The same precedence holds for COD and COC: a tile COD hides the main header's COC, which
        // changes what each component is compared with.
        const JP2_Tile_Component_S& ref = cod ? tile.components[0] : first.components[c];
        if (!sameCodingStyle(tile.components[c], ref))
            _JP2_Codestream_Write_COC(&tile.components[c], c, n, &out);
    }
    return out.bytes;
}

void putSiz(Bytes& out, const JP2_Image_S* img) {
    Bytes p;
    // Rsiz 0 claims no restricted profile.
    put(p, 0, 2);
    for (uint64_t v : {img->xsiz, img->ysiz, img->xosiz, img->yosiz, img->xtsiz, img->ytsiz,
                       img->xtosiz, img->ytosiz})
        put(p, v, 4);
    put(p, img->components, 2);
    for (uint16_t c = 0; c < img->components; ++c) {
        const int d = img->bit_depth[c];
        // A negative depth means signed samples: bit 7 is the sign flag and the rest is the depth
        // less one, so 8 gives 0x07 and -8 gives 0x87.
        p.push_back(static_cast<unsigned char>(d < 0 ? 0x80 | (-d - 1) : d - 1));
        p.push_back(img->xrsiz[c]);
        p.push_back(img->yrsiz[c]);
    }
    segment(out, SIZ, p);
}

// Shifts come from the first tile and hold for the whole image, since tile headers carry no RGN. A
// zero shift needs no segment.
void putRegions(Bytes& out, const JP2_Image_S* img, const JP2_Tile_S& first) {
    for (uint16_t c = 0; c < img->components; ++c) {
        if (first.components[c].roi_shift == 0) continue;
        Bytes p;
        putComponent(p, c, img->components);
        p.push_back(0);
        p.push_back(first.components[c].roi_shift);
        segment(out, RGN, p);
    }
}

// TLM segments with zeroed lengths; Stlm 0x40: no tile indices, 32-bit lengths.
void putTlm(Bytes& out, uint64_t tiles) {
    // 16382 entries make a length field of 4 + 4 * 16382 = 65532; one more would overflow its 16
    // bits. For 20000 tiles the segments hold 16382 and 3618 entries.
    for (uint64_t z = 0; z * JP2_TLM_TILES_PER_SEGMENT < tiles; ++z) {
        const uint64_t n =
            std::min(JP2_TLM_TILES_PER_SEGMENT, tiles - z * JP2_TLM_TILES_PER_SEGMENT);
        Bytes p;
        p.push_back(static_cast<unsigned char>(z));
        p.push_back(0x40);
        p.insert(p.end(), 4 * n, 0);
        segment(out, TLM, p);
    }
}

long writeBytes(JP2_Handle_Compress_S* h, const Bytes& b, uint64_t position) {
    return JP2_Write_Comp_Array(&h->output, b.data(), position, b.size());
}

// Checks component arrays for tile 0 alone; functions that serialise another tile test that tile's
// array themselves.
bool tilesReady(const JP2_Handle_Compress_S* h) {
    return h && h->image && h->image->tiles && h->image->tiles->count > 0 &&
           h->image->tiles->tiles[0].components;
}

}  // namespace

long _JP2_Codestream_Write_QCD(const JP2_Tile_Component_S* tc, JP2_Marker_Bytes_S* out) {
    if (!tc || !out) return JP2_ERR_INTERNAL;
    Bytes p;
    putQuantisation(p, *tc);
    segment(out->bytes, QCD, p);
    return JP2_OK;
}

long _JP2_Codestream_Write_QCC(const JP2_Tile_Component_S* tc, uint16_t c, uint16_t components,
                               JP2_Marker_Bytes_S* out) {
    if (!tc || !out) return JP2_ERR_INTERNAL;
    Bytes p;
    putComponent(p, c, components);
    putQuantisation(p, *tc);
    segment(out->bytes, QCC, p);
    return JP2_OK;
}

long _JP2_Codestream_Write_COD(const JP2_Tile_S* tile, JP2_Marker_Bytes_S* out) {
    if (!tile || !tile->components || !out) return JP2_ERR_INTERNAL;
    const JP2_Tile_Component_S& tc = tile->components[0];
    Bytes p;
    // Bit 0 announces precinct sizes, bit 1 SOP and bit 2 EPH markers: precincts with EPH give 5.
    p.push_back(static_cast<unsigned char>((hasPrecincts(tc) ? 1 : 0) | (tile->sop ? 2 : 0) |
                                           (tile->eph ? 4 : 0)));
    p.push_back(tile->progression);
    put(p, tile->layers, 2);
    p.push_back(tile->mct ? 1 : 0);
    putCodingStyle(p, tc);
    segment(out->bytes, COD, p);
    return JP2_OK;
}

long _JP2_Codestream_Write_COC(const JP2_Tile_Component_S* tc, uint16_t c, uint16_t components,
                               JP2_Marker_Bytes_S* out) {
    if (!tc || !out) return JP2_ERR_INTERNAL;
    Bytes p;
    putComponent(p, c, components);
    // COC has just the precinct flag here; SOP, EPH, progression, layers and the component
    // transform apply to a whole tile and stay in COD.
    p.push_back(hasPrecincts(*tc) ? 1 : 0);
    putCodingStyle(p, *tc);
    segment(out->bytes, COC, p);
    return JP2_OK;
}

long JP2_Codestream_Write_Main_Header(JP2_Handle_Compress_S* h, uint64_t* position,
                                      uint64_t* tlm_position) {
    if (!tilesReady(h) || !position || !tlm_position) return JP2_ERR_INTERNAL;
    const JP2_Image_S* img = h->image;
    const JP2_Tile_S& first = tileAt(h, 0);
    const uint16_t n = img->components;
    JP2_Marker_Bytes_S out;
    // SOC and then SIZ must open the codestream. The header is gathered in memory first and goes
    // out in one write.
    put(out.bytes, SOC, 2);
    putSiz(out.bytes, img);
    _JP2_Codestream_Write_QCD(&first.components[0], &out);
    for (uint16_t c = 1; c < n; ++c)
        if (!sameQuantisation(first.components[c], first.components[0]))
            _JP2_Codestream_Write_QCC(&first.components[c], c, n, &out);
    _JP2_Codestream_Write_COD(&first, &out);
    for (uint16_t c = 1; c < n; ++c)
        if (!sameCodingStyle(first.components[c], first.components[0]))
            _JP2_Codestream_Write_COC(&first.components[c], c, n, &out);
    putRegions(out.bytes, img, first);
    // The leading value 1 marks the comment as Latin text rather than binary data.
    Bytes comment = {0, 1};
    comment.insert(comment.end(), kComment, kComment + 10);
    segment(out.bytes, COM, comment);
    *tlm_position = 0;
    // The offset is taken before the TLM bytes are appended, so it points at the first TLM marker:
    // a start of 85 and 120 bytes gathered so far give 205.
    if (h->params.tlm) {
        *tlm_position = *position + out.bytes.size();
        putTlm(out.bytes, img->tiles->count);
    }
    long status = writeBytes(h, out.bytes, *position);
    // On failure *position stays put, though *tlm_position may already have been set.
    if (status == JP2_OK) *position += out.bytes.size();
    return status;
}

// Builds the segments just as the writer does, so the two sizes agree. The body length is not
// needed because Psot has a fixed width.
long JP2_Codestream_Get_Tile_Header_Size(JP2_Handle_Compress_S* h, uint64_t tile, uint64_t* size) {
    if (!tilesReady(h) || !size || tile >= h->image->tiles->count || !tileAt(h, tile).components)
        return JP2_ERR_INTERNAL;
    *size = kSotAndSod + tileSegments(h, tile).size();
    return JP2_OK;
}

long JP2_Codestream_Write_Tile_Header(JP2_Handle_Compress_S* h, uint64_t tile, uint64_t body_length,
                                      uint64_t position, uint64_t* length) {
    if (!tilesReady(h) || !length || tile >= h->image->tiles->count || !tileAt(h, tile).components)
        return JP2_ERR_INTERNAL;
    *length = 0;
    const Bytes middle = tileSegments(h, tile);
    const uint64_t header = kSotAndSod + middle.size();
    // Subtracting from the limit, rather than adding first, keeps a huge body_length from wrapping
    // round and passing.
    if (body_length > 0xFFFFFFFFu - header) return JP2_ERR_LIMIT;  // Psot is 32-bit
    const uint64_t psot = header + body_length;
    Bytes b;
    put(b, SOT, 2);
    put(b, 10, 2);
    put(b, tile, 2);
    put(b, psot, 4);
    // Tile-part index 0, then a count of 1: the whole tile is one tile-part.
    b.push_back(0);
    b.push_back(1);
    b.insert(b.end(), middle.begin(), middle.end());
    put(b, SOD, 2);
    long status = writeBytes(h, b, position);
    if (status != JP2_OK) return status;
    // Stored after the write has succeeded; JP2_Codestream_Write_TLM_Lengths later reads it, so
    // tile headers must be written before that call.
    h->image->tiles->tiles[tile].part_value = psot;
    *length = header;
    return JP2_OK;
}

// Call this when the main header reserved TLM space; a position of 0 is not treated as TLM being
// off. It stops at the first failed write, leaving earlier entries patched.
long JP2_Codestream_Write_TLM_Lengths(JP2_Handle_Compress_S* h, uint64_t tlm_position) {
    if (!tilesReady(h)) return JP2_ERR_INTERNAL;
    // Six bytes precede the entries: marker, length, Ztlm and Stlm. A full segment is thus 65534
    // bytes, and tile 16383 (z 1, i 1) lands at 65534 + 6 + 4 = 65544 past the start.
    const uint64_t perSegment = 6 + 4 * JP2_TLM_TILES_PER_SEGMENT;
    for (uint64_t t = 0; t < h->image->tiles->count; ++t) {
        const uint64_t z = t / JP2_TLM_TILES_PER_SEGMENT, i = t % JP2_TLM_TILES_PER_SEGMENT;
        long status = JP2_Write_Comp_Long(&h->output, tileAt(h, t).part_value,
                                          tlm_position + z * perSegment + 6 + 4 * i);
        if (status != JP2_OK) return status;
    }
    return JP2_OK;
}

long JP2_Codestream_Write_Final_Marker(JP2_Handle_Compress_S* h, uint64_t position,
                                       uint64_t* length) {
    if (!h || !length) return JP2_ERR_INTERNAL;
    *length = 0;
    // EOC is a bare marker without a length field, so two bytes are all there is; *length stays 0
    // if the write fails.
    long status = JP2_Write_Comp_Short(&h->output, EOC, position);
    if (status == JP2_OK) *length = 2;
    return status;
}
