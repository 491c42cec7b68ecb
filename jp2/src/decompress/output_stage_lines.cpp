// One decoded line of a tile-component on its way to the caller: the
// inverse colour transform across components 0 to 2, the level shift,
// averaging or enlargement, the cast, clipping to the region and the
// decoded-line callback.
#include <algorithm>
#include <cstring>

#include "decompress/decoder_tile.h"
#include "support/checked_math.h"
#include "support/message.h"
#include "transform/sample_kernels.h"

namespace {

// Bytes per sample of a decoded line: the short 5/3 and fixed-point 9/7 paths carry 16-bit values,
// the others 32-bit integers or floats.
size_t pathBytes(int path) {
    return path == JP2_WAVELET_53_SHORT || path == JP2_WAVELET_97_FIXED ? 2 : 4;
}

// The columns of a line at `column` (output grid) that fall into the region; false when none.
bool regionColumns(const JP2_Box_S& r, uint64_t column, uint64_t count, uint64_t* skip,
                   uint64_t* n) {
    // Ranges are half open. With a region from 10 to 20, a line of 6 samples at column 8 covers 8
    // to 13, so skip is 2 and n is min(14, 20) - 10 = 4.
    if (column >= r.x1 || column + count <= r.x0) return false;
    *skip = column < r.x0 ? r.x0 - column : 0;
    *n = std::min(column + count, r.x1) - (column + *skip);
    return true;
}

// Casts, clips to the component's region and calls back.
long write(JP2_Handle_Decompress_S* h, JP2_Decoder_TC_S& d, uint16_t out, uint16_t p,
           int32_t* samples, uint64_t count, uint64_t row, uint64_t column, bool scaled) {
    const JP2_Box_S& r = h->components[p].region;
    // A line outside the region, or a handle without a callback, is no error: the line is dropped
    // and decoding carries on.
    if (row < r.y0 || row >= r.y1 || column >= r.x1 || column + count <= r.x0 || !h->line)
        return JP2_OK;
    uint64_t skip = 0, n = 0;
    regionColumns(r, column, count, &skip, &n);
    // Averaged and enlarged lines arrive with scaled set and are clamped to the sample format
    // before the cast; unscaled lines come directly from the level shift.
    if (scaled) JP2_Format_Clamp(samples + skip, n, &d.format);
    const unsigned bytes = JP2_Format_Output_Bytes(&d.format);
    JP2_Format_Cast(samples + skip, n, bytes, h->big_endian != 0, d.bytes);
    // The callback gets coordinates counted from the region's corner, so row 12 of a region
    // starting at 10 is reported as 2. The bytes sit in a buffer that the component's next line
    // overwrites.
    return h->line(d.bytes, out, row - r.y0, column + skip - r.x0, n, h->line_param);
}

// Shifts samples [first, first + count) of a line of path samples into the same places of `out`.
void shift(const JP2_Decoder_TC_S& d, const void* line, int32_t* out, uint64_t first,
           uint64_t count) {
    // Only the output is moved here. The input is untyped, so each branch adds the offset after
    // casting to its own sample type.
    out += first;
    if (d.path == JP2_WAVELET_97_FLOAT) {
        JP2_Format_Shift_Float(static_cast<const float*>(line) + first, count, &d.format, out);
    } else if (d.path == JP2_WAVELET_97_FIXED) {
        JP2_Format_Shift_Fixed(static_cast<const int16_t*>(line) + first, count, &d.format, out);
    } else if (d.path == JP2_WAVELET_53_SHORT) {
        // The 16-bit samples are widened into the output first and then shifted in place, which
        // lets this path share the 32-bit integer routine.
        const auto* s = static_cast<const int16_t*>(line) + first;
        for (uint64_t x = 0; x < count; ++x) out[x] = s[x];
        JP2_Format_Shift_Integer(out, count, &d.format, out);
    } else {
        JP2_Format_Shift_Integer(static_cast<const int32_t*>(line) + first, count, &d.format, out);
    }
}

// Collects the rows that make up one output row and averages them once the last has come. Rows are
// counted on the component's own grid, not from the tile's top, so groups line up across tiles.
long averaged(JP2_Handle_Decompress_S* h, JP2_Decoder_TC_S& d, uint16_t out, uint16_t p) {
    const uint64_t f = d.remaining;
    const uint64_t row = d.y0 + d.lines;
    const bool last = d.lines + 1 == d.height;
    // With y0 = 3 and a factor of 4, the first whole group starts at row 4, so row 3 is dropped
    // here; rows 4 to 7 then form output row 1.
    if (row < jp2::ceilDiv(d.y0, f) * f) return JP2_OK;  // rows before the first whole output row
    std::memcpy(d.group + d.group_rows * d.width, d.shifted, sizeof(int32_t) * d.width);
    d.group_row = row / f;
    ++d.group_rows;
    // A group closes at a multiple of the factor or at the tile's last row. A tile covering rows 3
    // to 9 with factor 4 ends with rows 8 and 9 alone, and these two are averaged as output row 2.
    if (!last && (row + 1) % f != 0) return JP2_OK;
    const uint64_t first = jp2::ceilDiv(d.x0, f);
    const uint64_t width = jp2::ceilDiv(d.x0 + d.width, f) - first;
    const uint64_t rows = d.group_rows;
    // Reset before the early return and the write, so that the next row opens a new group
    // whichever way this one ends.
    d.group_rows = 0;
    // A narrow tile may own no output column: columns 1 to 3 with factor 4 give ceil(1/4) = 1 and
    // ceil(4/4) = 1, hence width 0.
    if (width == 0) return JP2_OK;
    const int32_t** table = d.group_lines;
    for (uint64_t i = 0; i < rows; ++i) table[i] = d.group + i * d.width;
    JP2_Scale_Downwards(table, d.scaled, d.width, static_cast<unsigned>(rows), width,
                        h->file.has_palette != 0);
    const JP2_Decomp_Component_S& c = h->components[p];
    return write(h, d, out, p, d.scaled, width, d.group_row - c.origin_y, first - c.origin_x, true);
}

// Produces the output rows belonging to the previous line, held in d.group, with the current line
// as its lower neighbour. Enlargement therefore runs one line behind the decoder.
long enlarged(JP2_Handle_Decompress_S* h, JP2_Decoder_TC_S& d, uint16_t out, uint16_t p,
              const int32_t* current) {
    const uint64_t g = h->enlarge;
    const JP2_Decomp_Component_S& c = h->components[p];
    for (uint64_t i = 0; i < g; ++i) {
        JP2_Scale_Upwards(d.group, current, d.scaled, d.width, static_cast<unsigned>(i),
                          static_cast<unsigned>(g));
        // The -1 is there because the rows belong to the previous line. With a factor of 2, y0 = 0
        // and one line counted, the rows are 0 and 1.
        const uint64_t row = (d.y0 + d.lines - 1) * g + i;
        long status = write(h, d, out, p, d.scaled, d.width * g, row - c.origin_y,
                            d.x0 * g - c.origin_x, true);
        if (status != JP2_OK) return status;
    }
    return JP2_OK;
}

// Level shift and scaling of one line of path samples.
long deliver(JP2_Handle_Decompress_S* h, JP2_Decoder_TC_S& d, uint16_t out, uint16_t p,
             const void* line) {
    long status = JP2_OK;
    const JP2_Decomp_Component_S& c = h->components[p];
    // Without scaling, no sample depends on its neighbours, so rows outside the region are not
    // even shifted and other rows are shifted just where the region needs them.
    if (h->enlarge <= 1 && d.remaining <= 1) {
        // Only the columns the region keeps.
        const uint64_t row = d.y0 + d.lines - c.origin_y;
        uint64_t skip = 0, n = 0;
        if (row >= c.region.y0 && row < c.region.y1 &&
            regionColumns(c.region, d.x0 - c.origin_x, d.width, &skip, &n)) {
            shift(d, line, d.shifted, skip, n);
            status = write(h, d, out, p, d.shifted, d.width, row, d.x0 - c.origin_x, false);
        }
        // Counted even when the region drops the line, since the row number of the next one is
        // derived from this counter.
        ++d.lines;
        return status;
    }
    // Scaling mixes neighbouring samples, so the full width is shifted, and the region is applied
    // to the scaled result in write.
    shift(d, line, d.shifted, 0, d.width);
    if (h->enlarge > 1) {
        // The first line has no predecessor and is just stored. The copy into d.group has to
        // follow the call, which still reads the previous line from there.
        if (d.lines > 0) status = enlarged(h, d, out, p, d.shifted);
        std::memcpy(d.group, d.shifted, sizeof(int32_t) * d.width);
    } else {
        status = averaged(h, d, out, p);
    }
    // Raised last: during the calls above it is the index of the current line within the tile,
    // which averaged and enlarged use to work out rows.
    ++d.lines;
    return status;
}

// The output channel that component q goes to (channel definitions may put
// the colour transform's components anywhere); false when it goes to none.
bool outputOf(const JP2_Handle_Decompress_S* h, uint16_t q, uint16_t* out) {
    // Searches the component map backwards. If several channels show the same component, the
    // lowest channel number wins.
    for (uint16_t j = 0; j < h->image->components; ++j)
        if (JP2_Decomp_Map_Component(h, j) == q) {
            *out = j;
            return true;
        }
    return false;
}

bool reversiblePath(int path) {
    return path == JP2_WAVELET_53_LONG || path == JP2_WAVELET_53_SHORT;
}

const char* waveletName(int path) {
    return reversiblePath(path) ? "5/3 (reversible)" : "9/7 (irreversible)";
}

// The slot is raw storage with four bytes per sample, enough for every path. T has to match the
// path of the component, or the samples would be misread.
template <typename T>
T* slotOf(JP2_Decoder_TC_S* comps, unsigned i) {
    return reinterpret_cast<T*>(comps[i].slot);
}

// The colour transform, level shift and cast of the three slots in one pass
// over the columns the region keeps, where every one of the three is
// delivered whole at one byte per sample (no averaging, no enlargement) and
// shares the others' row and columns. False when the line needs the
// separate passes.
bool fusedColour(JP2_Handle_Decompress_S* h, JP2_Decoder_TC_S* comps, long* status) {
    // One path stands for all three, as colourTransform has already made sure they agree. Each
    // return of false happens before any slot or counter changes, so the separate passes can still
    // start from the untouched lines.
    const int path = comps[0].path;
    const bool floating = path == JP2_WAVELET_97_FLOAT;
    if (h->enlarge > 1 || (!floating && path != JP2_WAVELET_53_SHORT)) return false;
    uint64_t row = 0, skip = 0, n = 0, column = 0;
    bool inside = false;
    for (uint16_t i = 0; i < 3; ++i) {
        const JP2_Decoder_TC_S& d = comps[i];
        const JP2_Decomp_Component_S& c = h->components[i];
        if (d.remaining > 1 || !JP2_Format_Fusable_Bytes(&d.format, floating)) return false;
        const uint64_t r = d.y0 + d.lines - c.origin_y, x = d.x0 - c.origin_x;
        uint64_t k = 0, m = 0;
        const bool in =
            r >= c.region.y0 && r < c.region.y1 && regionColumns(c.region, x, d.width, &k, &m);
        if (i == 0) {
            // Component 0 sets the reference row, columns and region overlap; the other two must
            // match it exactly, because a single skip and count drive the joint kernel.
            row = r, skip = k, n = m, column = x, inside = in;
        } else if (r != row || x != column || in != inside || (in && (k != skip || m != n))) {
            return false;
        }
        // The callbacks below subtract component 0's region corner for all three components, so
        // the corners have to be equal.
        if (c.region.x0 != h->components[0].region.x0 || c.region.y0 != h->components[0].region.y0)
            return false;
    }
    *status = JP2_OK;
    if (inside && h->line) {
        const JP2_Sample_Format_S* formats[3] = {&comps[0].format, &comps[1].format,
                                                 &comps[2].format};
        unsigned char* out[3] = {comps[0].bytes, comps[1].bytes, comps[2].bytes};
        if (floating)
            JP2_Format_ICT_Bytes_Float(slotOf<float>(comps, 0) + skip,
                                       slotOf<float>(comps, 1) + skip,
                                       slotOf<float>(comps, 2) + skip, n, formats, out);
        else
            JP2_Sample_Kernels()->rct_bytes(slotOf<int16_t>(comps, 0) + skip,
                                            slotOf<int16_t>(comps, 1) + skip,
                                            slotOf<int16_t>(comps, 2) + skip, n, formats, out);
        const JP2_Box_S& r = h->components[0].region;
        uint16_t j = 0;
        // Delivery stops at the first callback that fails, and a component without an output
        // channel is passed over.
        for (uint16_t q = 0; q < 3 && *status == JP2_OK; ++q)
            if (outputOf(h, q, &j))
                *status =
                    h->line(comps[q].bytes, j, row - r.y0, column + skip - r.x0, n, h->line_param);
    }
    // Runs also when the region dropped the line or a callback failed, so the slots are ready for
    // the next line and the row counters move on together.
    for (uint16_t i = 0; i < 3; ++i) {
        comps[i].slot_filled = 0;
        ++comps[i].lines;
    }
    return true;
}

// Components 0, 1 and 2 go through the inverse transform together, once
// the line of each has arrived, in whatever order their channels come.
long colourTransform(JP2_Handle_Decompress_S* h, uint64_t tile, uint16_t p, const void* line) {
    JP2_Decoder_TC_S* comps = h->tiles[tile].components;
    // The line is copied because it must wait for the other two, and because the separate passes
    // transform the slots in place.
    std::memcpy(comps[p].slot, line, pathBytes(comps[p].path) * comps[p].width);
    comps[p].slot_filled = 1;
    for (unsigned i = 0; i < 3; ++i)
        if (!comps[i].slot_filled) return JP2_OK;
    for (unsigned i = 1; i < 3; ++i) {
        // Tested before the general path comparison, which would catch the same case, so that the
        // message can name the two wavelets.
        if (reversiblePath(comps[i].path) != reversiblePath(comps[0].path))
            return jp2::fail(h->memory, JP2_ERR_COMPONENT_INDEX,
                             "the colour transform joins component 0, coded with the %s "
                             "wavelet, and component %u, coded with the %s one",
                             waveletName(comps[0].path), i, waveletName(comps[i].path));
        if (comps[i].width != comps[0].width || comps[i].path != comps[0].path)
            return jp2::fail(h->memory, JP2_ERR_COMPONENT_INDEX,
                             "the colour transform joins component 0 and component %u, whose "
                             "lines differ in size or precision",
                             i);
    }
    long fused = JP2_OK;
    // plain_paths forces the separate passes. Otherwise the joint pass is tried first, and its
    // status is final if it took the line.
    if (!h->plain_paths && fusedColour(h, comps, &fused)) return fused;
    const uint64_t n = comps[0].width;
    switch (comps[0].path) {
        case JP2_WAVELET_53_LONG:
            JP2_Format_Inverse_RCT(slotOf<int32_t>(comps, 0), slotOf<int32_t>(comps, 1),
                                   slotOf<int32_t>(comps, 2), n);
            break;
        case JP2_WAVELET_53_SHORT:
            JP2_Format_Inverse_RCT_Short(slotOf<int16_t>(comps, 0), slotOf<int16_t>(comps, 1),
                                         slotOf<int16_t>(comps, 2), n);
            break;
        case JP2_WAVELET_97_FLOAT:
            JP2_Format_Inverse_ICT_Float(slotOf<float>(comps, 0), slotOf<float>(comps, 1),
                                         slotOf<float>(comps, 2), n);
            break;
        default:
            JP2_Format_Inverse_ICT_Fixed(slotOf<int16_t>(comps, 0), slotOf<int16_t>(comps, 1),
                                         slotOf<int16_t>(comps, 2), n);
    }
    // After the transform each slot goes on as an ordinary component line. The filled mark is
    // cleared before the channel lookup, so a component that goes nowhere also accepts its next
    // line.
    for (uint16_t q = 0; q < 3; ++q) {
        comps[q].slot_filled = 0;
        uint16_t j = 0;
        if (!outputOf(h, q, &j)) continue;
        long status = deliver(h, comps[q], j, q, comps[q].slot);
        if (status != JP2_OK) return status;
    }
    return JP2_OK;
}

}  // namespace

// Routes a decoded line of component p. For the transform the given channel is not passed on,
// since the line that completes the set triggers delivery of all three and each looks up its own
// channel. Components from 3 upwards skip the transform.
long JP2_Format_Decomp(JP2_Handle_Decompress_S* h, uint64_t tile, uint16_t out, uint16_t p,
                       const void* line) {
    const JP2_Tile_S& t = h->image->tiles->tiles[tile];
    if (t.mct && !h->no_colour_transform && h->image->components >= 3 && p <= 2)
        return colourTransform(h, tile, p, line);
    return deliver(h, h->tiles[tile].components[p], out, p, line);
}

// Flushes the line that enlargement holds back. The stored last line serves as its own lower
// neighbour, and a tile whose lines have not all come is left alone. Averaging needs no flush
// because it closes its group on the last row.
long JP2_Format_Decomp_Finish(JP2_Handle_Decompress_S* h, uint64_t tile, uint16_t out, uint16_t p) {
    JP2_Decoder_TC_S& d = h->tiles[tile].components[p];
    if (h->enlarge <= 1 || d.lines == 0 || d.lines != d.height) return JP2_OK;
    return enlarged(h, d, out, p, d.group);
}

long JP2_Format_Decomp_Prepare(JP2_Handle_Decompress_S* h, JP2_Decoder_TC_S* d, uint16_t) {
    JP2_Memory_S* m = h->memory;
    // Wide enough for an enlarged line; the extra cell keeps the sizes above zero when the width
    // is 0.
    const uint64_t wide =
        d->width * std::max<uint64_t>(h->enlarge, 1) + 1;  // bounded by the caller
    // Enlargement stores one previous line. Averaging stores up to one group, but never more rows
    // than the tile has: a factor of 8 on a tile 3 rows high needs 3.
    const uint64_t groupRows =
        h->enlarge > 1 ? 1 : std::min<uint64_t>(d->remaining, std::max<uint64_t>(d->height, 1));
    auto groupCells = jp2::checkedMul(d->width + 1, groupRows);
    if (!groupCells || *groupCells > JP2_DECODE_MAX_STRIP_SAMPLES)
        return jp2::fail(m, JP2_ERR_SIZE_OVERFLOW,
                         "an output strip of %llu x %llu samples is more than the decoder holds",
                         static_cast<unsigned long long>(d->width),
                         static_cast<unsigned long long>(groupRows));
    d->slot = jp2::allocArray<unsigned char>(m, (d->width + 1) * 4);
    d->shifted = jp2::allocArray<int32_t>(m, d->width + 1);
    d->scaled = jp2::allocArray<int32_t>(m, wide);
    d->bytes = jp2::allocArray<unsigned char>(m, wide * 4);
    d->group =
        (d->remaining > 1 || h->enlarge > 1) ? jp2::allocArray<int32_t>(m, *groupCells) : nullptr;
    d->group_lines = d->remaining > 1 ? jp2::allocArray<const int32_t*>(m, groupRows) : nullptr;
    d->group_rows = d->group_row = 0;
    // A failure frees nothing here: buffers already allocated stay in d for the release function.
    if (d->remaining > 1 && !d->group_lines) return JP2_ERR_MEMORY;
    if (!d->slot || !d->shifted || !d->scaled || !d->bytes) return JP2_ERR_MEMORY;
    if ((d->remaining > 1 || h->enlarge > 1) && !d->group) return JP2_ERR_MEMORY;
    return JP2_OK;
}

void JP2_Format_Decomp_Release(JP2_Memory_S* memory, JP2_Decoder_TC_S* d) {
    jp2::freeArray(memory, d->slot);
    jp2::freeArray(memory, d->shifted);
    jp2::freeArray(memory, d->scaled);
    jp2::freeArray(memory, d->bytes);
    jp2::freeArray(memory, d->group);
    jp2::freeArray(memory, d->group_lines);
}
