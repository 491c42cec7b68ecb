// The scaler's life: creation, properties (mode, geometry, weight table,
// per-column phases, line buffers), the fetch hook, the line entry and the
// packed bitonal copy.
#include <cstring>

#include "runtime/memory_helpers.h"
#include "scale/scale_record.h"

namespace {

using namespace mrc::scale;

// Factors, sizes and phases stay far below this, so that U = e * p + ..., a
// phase minus e, and W' = d * extent / e never leave 64 bits.
constexpr int64_t kMaxValue = INT64_C(1) << 62;
// Box sums of J rows of 8-bit samples are 32-bit.
constexpr int64_t kMaxBox = INT64_C(1) << 24;

// Products of two values up to 2^62 need up to 124 bits, so they are formed in 128 bits and
// checked with FitsValue before being narrowed.
__extension__ using Wide = __int128;

bool FitsValue(Wide v) { return v >= -kMaxValue && v <= kMaxValue; }

// Clears `ready` first, so JPM_Scale_Line refuses to run on a scaler whose buffers are going. The
// weight table is left alone because PrepareTable may be able to keep it.
long ReleaseLineBuffers(JPM_Scale_S* s, JPM_Memory_S* memory) {
    s->ready = false;
    if (long status = mrc::FreeAndClear(memory, &s->block)) return status;
    if (long status = mrc::FreeAndClear(memory, &s->columnGrid)) return status;
    if (long status = mrc::FreeAndClear(memory, &s->columnPhase)) return status;
    // These point into `block` and were released with it, so they are only reset, never freed one
    // by one.
    s->fetchLine = s->boxLine = s->outLine = s->ring[0] = s->ring[1] = nullptr;
    s->boxSum = nullptr;
    return 0;
}

// At 1:1 the fetch writes straight into the output line, so mirroring has to happen in the fetch
// itself: orientations 1 and 2 take Reverse routines, 1 and 3 read columns. The orientation
// indexes the arrays unchecked; SetGeometry has already limited it to 0 to 3.
JPM_Scale_Fetch OneToOneFetch(long orientation, long colourSpace) {
    static const JPM_Scale_Fetch kGrey[4] = {
        JPM_Scale_Get_Row_Normal_Grey, JPM_Scale_Get_Column_Reverse_Grey,
        JPM_Scale_Get_Row_Reverse_Grey, JPM_Scale_Get_Column_Normal_Grey};
    static const JPM_Scale_Fetch kColour[4] = {
        JPM_Scale_Get_Row_Normal_Colour, JPM_Scale_Get_Column_Reverse_Colour,
        JPM_Scale_Get_Row_Reverse_Colour, JPM_Scale_Get_Column_Normal_Colour};
    static const JPM_Scale_Fetch kBitonal[4] = {
        JPM_Scale_Get_Row_Normal_Bitonal_MIB, JPM_Scale_Get_Column_Reverse_Bitonal_MIB,
        JPM_Scale_Get_Row_Reverse_Bitonal_MIB, JPM_Scale_Get_Column_Normal_Bitonal_MIB};
    if (colourSpace == JPM_COLOURSPACE_BITONAL) return kBitonal[orientation];
    return colourSpace == JPM_COLOURSPACE_GREY ? kGrey[orientation] : kColour[orientation];
}

// Picks Normal routines even for mirrored orientations, because the horizontal pass does the
// mirroring when scaling. They also accept the negative positions that a span can start with.
JPM_Scale_Fetch ScalingFetch(long orientation, long colourSpace) {
    bool rows = orientation == 0 || orientation == 2;
    if (colourSpace == JPM_COLOURSPACE_BITONAL)
        return rows ? JPM_Scale_Get_Row_Normal_Bitonal_MIB
                    : JPM_Scale_Get_Column_Normal_Bitonal_MIB;
    if (colourSpace == JPM_COLOURSPACE_GREY)
        return rows ? JPM_Scale_Get_Row_Normal_Grey : JPM_Scale_Get_Column_Normal_Grey;
    return rows ? JPM_Scale_Get_Row_Normal_Colour : JPM_Scale_Get_Column_Normal_Colour;
}

// -19 for a region a 1:1 fetch would start outside the source with.
long CheckOneToOneStart(const JPM_Scale_S* s) {
    // Orientation 0 may start negative, as its fetch clamps both ways. In orientation 2 with width
    // 100, x0 = -4 would put the fetch end at 104, past the row. In orientation 3 a negative y0
    // gives a column beyond width - 1, while a negative x0 is clamped by the column fetch.
    bool negative = s->x0 < 0 || s->y0 < 0;
    if ((s->orientation == 1 || s->orientation == 2) && negative) return JPM_ERROR_REGION;
    if (s->orientation == 3 && s->y0 < 0) return JPM_ERROR_REGION;
    return 0;
}

// Builds (or keeps) the weight table for the effective numerator.
long PrepareTable(JPM_Scale_S* s, JPM_Memory_S* memory) {
    int64_t c = 0;
    int shift = 0;
    FastTableSize(s->r, s->e, &c, &shift);
    // Set before the early return below, because equal tables can go with different shifts: r = 50
    // gives c = 50 with shift 0, and r = 200 with e = 3 gives c = 50 with shift 2.
    s->phaseShift = shift;
    if (s->table != nullptr && s->tableC == c) return 0;
    if (long status = mrc::FreeAndClear(memory, &s->table)) return status;
    s->tableC = 0;
    uint64_t entries = 0;
    // Rows 0 to c make c + 1. The product is checked because c can stay large: with e = 1
    // FastTableSize halves only once, so r = 1000 leaves c = 500.
    if (!mrc::CheckedMul(static_cast<uint64_t>(c) + 1, kTableRow, &entries))
        return JPM_ERROR_OUT_OF_MEMORY;
    s->table = mrc::AllocArray<int16_t>(memory, entries);
    if (s->table == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    FastTableFill(s->table, c);
    s->tableC = c;
    return 0;
}

// Walks the destination columns in source order (mirrored for orientations
// 1 and 2) and records each column's grid sample and weight row. Column k
// sits at grid position (U + k e) / r.
long PrepareColumns(JPM_Scale_S* s, JPM_Memory_S* memory) {
    // Needs the table, phaseShift and gridSamplesRow, so it runs after PrepareTable. The stored
    // weight pointers lead into the table and are valid only as long as it is kept.
    int64_t r = s->r;
    int64_t e = s->e;
    int64_t p = (s->orientation == 0 || s->orientation == 3) ? s->x0 : s->scaledW - s->x1;
    // Lines up sample centres: (e - r) / 2 is the half-sample offset in units of 1/r. Doubling has
    // r = 2 and e = 1, so column 0 gets u = -1, which is grid sample -1 with phase 1, halfway to
    // sample 0.
    Wide u = Wide(e) * p + FloorDiv(e - r, 2);
    // Positions grow steadily with k, so checking the first and last covers those between.
    Wide uLast = u + Wide(e) * (s->n - 1);
    if (!FitsValue(u) || !FitsValue(uLast)) return JPM_ERROR_OUT_OF_MEMORY;
    int64_t g = FloorDiv(static_cast<int64_t>(u), r);
    int64_t phase = r - FloorMod(static_cast<int64_t>(u), r);
    int64_t last = FloorDiv(static_cast<int64_t>(uLast), r);

    // The span reaches one sample past the last column's, within the grid.
    s->spanFirst = g < s->gridSamplesRow - 1 ? g : s->gridSamplesRow - 1;
    // Column `last` reads samples last and last + 1, hence an exclusive end of last + 2, cut at
    // the grid's edge.
    s->spanEnd = last + 2 < s->gridSamplesRow ? last + 2 : s->gridSamplesRow;
    if (s->spanEnd <= s->spanFirst) s->spanEnd = s->spanFirst + 1;

    s->columnGrid = mrc::AllocArray<uint64_t>(memory, static_cast<uint64_t>(s->n));
    s->columnPhase = mrc::AllocArray<const int16_t*>(memory, static_cast<uint64_t>(s->n));
    if (s->columnGrid == nullptr || s->columnPhase == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    for (int64_t k = 0; k < s->n; ++k) {
        int64_t sample = g < s->spanFirst ? s->spanFirst : g;
        int64_t row = phase >> s->phaseShift;
        // The last sample of the span has no right neighbour: weight 0.
        if (sample >= s->spanEnd - 1) {
            sample = s->spanEnd - 1;
            // Row c of the table holds nothing but zeros, so the left sample passes through
            // unchanged whatever follows it.
            row = s->tableC;
        }
        // Stored relative to spanFirst, because the fetch line begins with that sample.
        s->columnGrid[k] = static_cast<uint64_t>(sample - s->spanFirst);
        // The offset 255 points at the entry for difference 0, so the pass can index with b - a
        // from -255 to 255.
        s->columnPhase[k] = s->table + row * kTableRow + 255;
        phase -= e;
        // Keeps the phase in 1 to r, where r means the left sample alone. For d = 2 and e = 5, r
        // is 4: phase 4 at sample 0 drops to -1, then becomes 3 at sample 1.
        while (phase <= 0) {
            phase += r;
            ++g;
        }
    }
    return 0;
}

// The grid row and phase of destination row y0.
long PrepareRows(JPM_Scale_S* s) {
    int64_t r = s->r;
    bool bottomUp = s->orientation == 2 || s->orientation == 3;
    // Orientations 2 and 3 run up the source, so y0 is counted from the last scaled row.
    int64_t start = bottomUp ? s->scaledH - 1 - s->y0 : s->y0;
    Wide u = Wide(s->e) * start + FloorDiv(s->e - r, 2);
    if (!FitsValue(u)) return JPM_ERROR_OUT_OF_MEMORY;
    s->vStartRow = FloorDiv(static_cast<int64_t>(u), r);
    int64_t remainder = FloorMod(static_cast<int64_t>(u), r);
    // The two directions use different ranges, 0 to r - 1 going up and 1 to r going down. They
    // match the `< 0` and `<= 0` loops in LineBottomUp and LineTopDown, so change them together.
    s->vStartPhase = bottomUp ? remainder : r - remainder;
    s->line = bottomUp ? LineBottomUp : LineTopDown;
    return 0;
}

// Carves every line buffer out of one block. Sizes in samples of
// `components` bytes: fetch line span * J + 1, then n each for the box line,
// the two ring lines and the output; the 32-bit box sums go first.
long PrepareLineBlock(JPM_Scale_S* s, JPM_Memory_S* memory, bool scaling) {
    uint64_t c = static_cast<uint64_t>(s->components);
    uint64_t line = 0, sums = 0, fetch = 0, total = 0, span = 0;
    if (!mrc::CheckedMul(static_cast<uint64_t>(s->n), c, &line)) return JPM_ERROR_OUT_OF_MEMORY;
    if (scaling) {
        span = static_cast<uint64_t>(s->spanEnd - s->spanFirst);
        // The extra sample holds the repeated right neighbour that the grid-line makers write
        // after the span.
        if (!mrc::CheckedMul(span, static_cast<uint64_t>(s->boxJ), &fetch) ||
            !mrc::CheckedAdd(fetch, 1, &fetch) || !mrc::CheckedMul(fetch, c, &fetch))
            return JPM_ERROR_OUT_OF_MEMORY;
        // Four bytes per 32-bit sum plus one byte for the box line, for each output byte.
        if (s->boxJ > 1 && !mrc::CheckedMul(line, 4 + 1, &sums)) return JPM_ERROR_OUT_OF_MEMORY;
        // The three lines are the output and the two ring lines. With n = 100, three components, J
        // = 4 and a span of 102, the total is 900 + 1500 + 1227 = 3627 bytes.
        if (!mrc::CheckedMul(line, 3, &total) || !mrc::CheckedAdd(total, sums, &total) ||
            !mrc::CheckedAdd(total, fetch, &total))
            return JPM_ERROR_OUT_OF_MEMORY;
    } else {
        total = line;
    }
    s->block = mrc::AllocArray<unsigned char>(memory, total);
    if (s->block == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    unsigned char* at = s->block;
    if (scaling && s->boxJ > 1) {
        // At the start of the block the sums' alignment does not depend on the line length, which
        // may be odd.
        s->boxSum = reinterpret_cast<uint32_t*>(at);
        at += 4 * line;
        s->boxLine = at;
        at += line;
    }
    s->outLine = at;
    at += line;
    if (scaling) {
        s->ring[0] = at;
        s->ring[1] = at + line;
        s->fetchLine = at + 2 * line;
    }
    return 0;
}

void ChooseScalingRoutines(JPM_Scale_S* s) {
    bool reverse = s->orientation == 1 || s->orientation == 2;
    bool colour = s->components == 3;
    // With d = 1 the box size equals e, so r = e and each column lands exactly on the next grid
    // sample. No weights are needed and a plain copy does.
    if (s->boxJ > 1 && s->d == 1)
        s->horizontal = reverse ? HorizontalCopyReverse : HorizontalCopyNormal;
    else if (colour)
        s->horizontal = reverse ? HorizontalReverseColour : HorizontalNormalColour;
    else
        s->horizontal = reverse ? HorizontalReverseGrey : HorizontalNormalGrey;
    s->gridLine = s->boxJ > 1 ? DownGetHorizontalLine : UpGetHorizontal;
    if (s->boxIsPow2)
        s->boxReduce = colour ? DownShiftColour : DownShiftGrey;
    else
        s->boxReduce = colour ? DownDivideColour : DownDivideGrey;
}

// Box size, effective numerator and grid extents of a reduction or an
// enlargement.
long PrepareScaling(JPM_Scale_S* s, JPM_Memory_S* memory) {
    bool down = s->d < s->e;
    // Boxes take the whole-number part of the reduction and interpolation the remainder. For 3/10,
    // J is 3 and r is 9, leaving a step of 10/9 grid samples per column.
    s->boxJ = down ? s->e / s->d : 1;
    // At the limit a sum reaches 2^24 * 255 = 4278190080, which still fits in 32 bits.
    if (s->boxJ > kMaxBox) return JPM_ERROR_OUT_OF_MEMORY;
    s->r = s->d * s->boxJ;
    s->boxIsPow2 = (s->boxJ & (s->boxJ - 1)) == 0;
    s->boxShift = 0;
    while ((INT64_C(1) << s->boxShift) < s->boxJ) ++s->boxShift;
    // Rounded up so a partial last box counts: 10 samples with J = 3 make 4 boxes, the last
    // holding one sample.
    s->gridSamplesRow = (s->extentRow + s->boxJ - 1) / s->boxJ;
    s->gridRowsCol = (s->extentCol + s->boxJ - 1) / s->boxJ;
    s->fetch = ScalingFetch(s->orientation, s->colourSpace);
    ChooseScalingRoutines(s);
    // The order matters: the columns point into the table, and the line block is sized from the
    // span the columns set.
    if (long status = PrepareTable(s, memory)) return status;
    if (long status = PrepareColumns(s, memory)) return status;
    if (long status = PrepareRows(s)) return status;
    return PrepareLineBlock(s, memory, true);
}

// Source, factor and region checks, and the fields every mode needs.
long SetGeometry(JPM_Scale_S* s, const unsigned char* source, uint64_t width, uint64_t height,
                 long orientation, long colourSpace, uint64_t numerator, uint64_t denominator,
                 const JPM_Scale_Region_S& region) {
    if (orientation < 0 || orientation > 3) return JPM_ERROR_INVALID_ARGUMENT;
    if (width == 0 || height == 0 || numerator == 0 || denominator == 0) return JPM_ERROR_REGION;
    // Lowest terms make d == e mean exactly 1/1 and let d == 1 identify a whole-number reduction;
    // 300/600 becomes 1/2.
    uint64_t gcd = JPM_Misc_GCD(numerator, denominator);
    uint64_t d = numerator / gcd, e = denominator / gcd;
    // The width limit is a third of the others so that three bytes per pixel cannot overflow
    // rowSize.
    if (d > kMaxValue || e > kMaxValue || width > kMaxValue / 3 || height > kMaxValue)
        return JPM_ERROR_OUT_OF_MEMORY;
    s->source = source;
    s->orientation = orientation;
    s->colourSpace = colourSpace;
    s->d = static_cast<int64_t>(d);
    s->e = static_cast<int64_t>(e);
    s->width = static_cast<int64_t>(width);
    s->height = static_cast<int64_t>(height);
    s->components =
        (colourSpace == JPM_COLOURSPACE_BITONAL || colourSpace == JPM_COLOURSPACE_GREY) ? 1 : 3;
    s->rowSize = colourSpace == JPM_COLOURSPACE_BITONAL
                     ? (width + 7) / 8
                     : width * static_cast<uint64_t>(s->components);
    bool turned = orientation == 1 || orientation == 3;
    s->extentRow = turned ? s->height : s->width;
    s->extentCol = turned ? s->width : s->height;
    // Scaled sizes round down: 100 samples at 2/3 give 66.
    Wide w = Wide(s->d) * s->extentRow / s->e;
    Wide h = Wide(s->d) * s->extentCol / s->e;
    if (!FitsValue(w) || !FitsValue(h)) return JPM_ERROR_OUT_OF_MEMORY;
    s->scaledW = static_cast<int64_t>(w);
    s->scaledH = static_cast<int64_t>(h);
    // Only the far edges are bounded here. Negative starts pass, and CheckOneToOneStart later
    // rejects those that a 1:1 fetch cannot serve.
    if (!(region.y0 < region.y1 && region.x0 < region.x1 && region.x1 <= s->scaledW &&
          region.y1 <= s->scaledH))
        return JPM_ERROR_REGION;
    if (!FitsValue(Wide(region.x1) - region.x0) || !FitsValue(region.x0) || !FitsValue(region.y0))
        return JPM_ERROR_OUT_OF_MEMORY;
    s->x0 = region.x0;
    s->x1 = region.x1;
    s->y0 = region.y0;
    s->y1 = region.y1;
    s->n = region.x1 - region.x0;
    return 0;
}

}  // namespace

extern "C" {

long JPM_Scale_New(JPM_Scale_S** scaler, JPM_Memory_S* memory) {
    if (scaler == nullptr) return 0;
    *scaler = mrc::AllocRecord<JPM_Scale_S>(memory);
    return *scaler == nullptr ? JPM_ERROR_OUT_OF_MEMORY : 0;
}

long JPM_Scale_Delete(JPM_Scale_S** scaler, JPM_Memory_S* memory) {
    if (scaler == nullptr || *scaler == nullptr) return 0;
    JPM_Scale_S* s = *scaler;
    // The record goes last, since the other pointers live in it. A failed free returns before that
    // point.
    if (long status = ReleaseLineBuffers(s, memory)) return status;
    if (long status = mrc::FreeAndClear(memory, &s->table)) return status;
    return mrc::FreeAndClear(memory, scaler);
}

long JPM_Scale_Set_Properties(JPM_Scale_S* scaler, JPM_Memory_S* memory,
                              const unsigned char* source, uint64_t width, uint64_t height,
                              long orientation, long colour_space, uint64_t numerator,
                              uint64_t denominator, JPM_Scale_Region_S region) {
    if (scaler == nullptr) return 0;
    JPM_Scale_S* s = scaler;
    if (long status = ReleaseLineBuffers(s, memory)) return status;
    // Makes the next scaled line rebuild both grid rows even if it is not row 0, and the built-in
    // fetch replaces an earlier hook.
    s->started = false;
    s->customFetch = false;
    long status = SetGeometry(s, source, width, height, orientation, colour_space, numerator,
                              denominator, region);
    if (status == 0) {
        if (s->d == s->e) {
            status = CheckOneToOneStart(s);
            s->fetch = OneToOneFetch(s->orientation, s->colourSpace);
            s->line = LineOneToOne;
            if (status == 0) status = PrepareLineBlock(s, memory, false);
        } else {
            status = PrepareScaling(s, memory);
        }
    }
    if (status != 0) {
        // Keep the release status only when nothing else went wrong first.
        ReleaseLineBuffers(s, memory);
        return status;
    }
    // Set only once every step has succeeded, so a failed call leaves a scaler that refuses to
    // produce lines.
    s->ready = true;
    return 0;
}

// Call it after JPM_Scale_Set_Properties, which installs its own fetch and drops the hook. The
// hook receives the same arguments as the routine it replaces.
long JPM_Scale_Set_Get_Function(JPM_Scale_S* scaler, JPM_Scale_Fetch fetch) {
    if (scaler == nullptr || fetch == nullptr) return 0;
    scaler->fetch = fetch;
    scaler->customFetch = true;
    return 0;
}

long JPM_Scale_Line(JPM_Scale_S* scaler, int64_t row, const unsigned char** line) {
    if (scaler == nullptr || line == nullptr) return 0;
    // A null source is accepted only with a hook, as the built-in routines read from it directly.
    if (!scaler->ready || (scaler->source == nullptr && !scaler->customFetch))
        return JPM_ERROR_INVALID_ARGUMENT;
    // When scaling, rows must be asked for in order from 0: row 0 restarts, and each other call
    // moves on one row whatever number it passes. At 1:1 they may come in any order. The returned
    // line belongs to the scaler and the next call overwrites it.
    long status = scaler->line(scaler, row);
    *line = status == 0 ? scaler->outLine : nullptr;
    return status;
}

// Whole bytes can be copied only when output bits line up with source bytes, hence the multiple of
// 8. The colour space is not tested here; JPM_Scale_Copy_Bitonal does that itself.
long JPM_Scale_Check_For_Bitonal_Copy(JPM_Scale_S* scaler, int* flag) {
    if (scaler == nullptr || flag == nullptr) return 0;
    *flag = scaler->ready && scaler->d == scaler->e && scaler->orientation == 0 &&
                    scaler->x0 >= 0 && scaler->x0 % 8 == 0
                ? 1
                : 0;
    return 0;
}

long JPM_Scale_Copy_Bitonal(JPM_Scale_S* scaler, int64_t row, unsigned char* destination) {
    if (scaler == nullptr || destination == nullptr) return 0;
    int flag = 0;
    JPM_Scale_Check_For_Bitonal_Copy(scaler, &flag);
    if (flag == 0 || scaler->colourSpace != JPM_COLOURSPACE_BITONAL || scaler->source == nullptr ||
        row < 0 || row >= scaler->y1 - scaler->y0)
        return JPM_ERROR_INVALID_ARGUMENT;
    // Reads the source directly, bypassing a hook. The destination needs (x1 + 7) / 8 - x0 / 8
    // bytes, so 2 for x0 = 8 and x1 = 21. A negative source row reads row 0.
    JPM_Scale_Get_Row_Normal_Bitonal_MIB_Packed(destination, scaler->y0 + row, scaler->x0,
                                                scaler->x1, scaler->source, scaler->rowSize);
    return 0;
}

}  // extern "C"
