// Producing lines: the 1:1 fetch, the horizontal passes over one grid line,
// the grid-line makers (box averaging when reducing) and the vertical passes
// that interpolate between two grid lines held in a two-line ring.
#include <cstring>
#include <utility>

#include "scale/scale_record.h"

namespace mrc::scale {
namespace {

inline unsigned char Lerp(unsigned char a, unsigned char b, const int16_t* weights) {
    return static_cast<unsigned char>(a + weights[b - a]);
}

inline size_t LineBytes(const JPM_Scale_S* s) { return static_cast<size_t>(s->n * s->components); }

// Grid rows that give the same line share a key, so a repeated edge row is
// copied rather than made again. Rows above the source all read row 0.
int64_t GridKey(const JPM_Scale_S* s, int64_t gridRow) {
    if (gridRow > s->gridRowsCol - 1) return s->gridRowsCol - 1;
    int64_t lowest = s->boxJ > 1 ? -1 : 0;
    return gridRow < lowest ? lowest : gridRow;
}

// Makes grid row `gridRow` into `out`, or copies `other` when that ring line
// already holds the same row (`other` may be null: nothing held yet).
void MakeGridRow(JPM_Scale_S* s, int64_t gridRow, unsigned char* out, int64_t* heldKey,
                 const unsigned char* other, int64_t otherKey) {
    int64_t key = GridKey(s, gridRow);
    if (other != nullptr && key == otherKey)
        std::memcpy(out, other, LineBytes(s));
    else
        s->gridLine(s, key, out);
    *heldKey = key;
}

void Blend(const JPM_Scale_S* s, const unsigned char* base, const unsigned char* toward,
           int64_t phase) {
    BlendLine(base, toward, s->outLine, LineBytes(s), s->table, s->tableC, phase >> s->phaseShift);
}

}  // namespace

// Row i of the table moves each sample trunc((toward - base) (c - i) / c)
// toward the other line. With c up to 256 that is the high half of |toward -
// base| times ceil(65536 (c - i) / c), sign restored: the ceiling's excess
// adds less than 255 / 65536 < 1 / c, and the quotient's fraction is a
// multiple of 1 / c below 1, so it never reaches the next integer. Sixteen-bit
// lanes without a table lookup let the loop vectorise.
void BlendLine(const unsigned char* base, const unsigned char* toward, unsigned char* out,
               size_t bytes, const int16_t* table, int64_t c, int64_t row) {
    if (row >= c) {
        std::memcpy(out, base, bytes);
        return;
    }
    if (row <= 0) {  // the whole way
        std::memcpy(out, toward, bytes);
        return;
    }
    if (c > 256) {
        const int16_t* weights = table + row * kTableRow + 255;
        for (size_t i = 0; i < bytes; ++i) out[i] = Lerp(base[i], toward[i], weights);
        return;
    }
    const auto m = static_cast<uint32_t>(c - row);
    const auto k = static_cast<uint16_t>((m * 65536u + static_cast<uint32_t>(c) - 1) /
                                         static_cast<uint32_t>(c));
    for (size_t i = 0; i < bytes; ++i) {
        const auto a = static_cast<int16_t>(base[i]);
        const auto d = static_cast<int16_t>(toward[i] - a);
        const auto magnitude = static_cast<uint16_t>(d < 0 ? -d : d);
        const auto step = static_cast<int16_t>((static_cast<uint32_t>(magnitude) * k) >> 16);
        out[i] = static_cast<unsigned char>(a + (d < 0 ? -step : step));
    }
}

long LineOneToOne(JPM_Scale_S* s, int64_t row) {
    if (row < 0 || row >= s->y1 - s->y0) return JPM_ERROR_INVALID_ARGUMENT;
    int64_t k = s->y0 + row;
    const unsigned char* src = s->source;
    switch (s->orientation) {
        case 0:
            s->fetch(s->outLine, k < 0 ? 0 : k, s->x0, s->x1, src, s->rowSize);
            break;
        case 1:
            s->fetch(s->outLine, k, s->height - s->x1, s->height - s->x0, src, s->rowSize);
            break;
        case 2:
            s->fetch(s->outLine, s->height - 1 - k, s->width - s->x1, s->width - s->x0, src,
                     s->rowSize);
            break;
        default:
            s->fetch(s->outLine, s->width - 1 - k, s->x0, s->x1, src, s->rowSize);
            break;
    }
    return 0;
}

namespace {

// The first output row: grid rows g and g + 1 of the start position made.
void StartGrid(JPM_Scale_S* s) {
    s->started = true;
    s->gridRow = s->vStartRow;
    s->vPhase = s->vStartPhase;
    s->upper = s->ring[0];
    s->lower = s->ring[1];
    MakeGridRow(s, s->gridRow, s->upper, &s->upperRow, nullptr, INT64_MIN);
    MakeGridRow(s, s->gridRow + 1, s->lower, &s->lowerRow, s->upper, s->upperRow);
}

}  // namespace

// Rows from y0 downward: the output lies between the upper grid row g and
// the lower one g + 1, phase S = r meaning all upper.
long LineTopDown(JPM_Scale_S* s, int64_t row) {
    if (row == 0 || !s->started) {
        StartGrid(s);
    } else {
        s->vPhase -= s->e;
        while (s->vPhase <= 0) {
            s->vPhase += s->r;
            ++s->gridRow;
            std::swap(s->upper, s->lower);
            s->upperRow = s->lowerRow;
            MakeGridRow(s, s->gridRow + 1, s->lower, &s->lowerRow, s->upper, s->upperRow);
        }
    }
    Blend(s, s->upper, s->lower, s->vPhase);
    return 0;
}

// Rows from the bottom of the source upward: the output lies between grid
// row g (upper) and g + 1 (lower), phase S = 0 meaning all upper.
long LineBottomUp(JPM_Scale_S* s, int64_t row) {
    if (row == 0 || !s->started) {
        StartGrid(s);
    } else {
        s->vPhase -= s->e;
        while (s->vPhase < 0) {
            s->vPhase += s->r;
            --s->gridRow;
            std::swap(s->upper, s->lower);
            s->lowerRow = s->upperRow;
            MakeGridRow(s, s->gridRow, s->upper, &s->upperRow, s->lower, s->lowerRow);
        }
    }
    // Weight (c - S>>s)/c toward the upper row.
    Blend(s, s->lower, s->upper, s->vPhase);
    return 0;
}

void HorizontalNormalGrey(const JPM_Scale_S* s, const unsigned char* grid, unsigned char* out) {
    for (int64_t k = 0; k < s->n; ++k) {
        const unsigned char* a = grid + s->columnGrid[k];
        out[k] = Lerp(a[0], a[1], s->columnPhase[k]);
    }
}

void HorizontalReverseGrey(const JPM_Scale_S* s, const unsigned char* grid, unsigned char* out) {
    unsigned char* end = out + s->n - 1;
    for (int64_t k = 0; k < s->n; ++k) {
        const unsigned char* a = grid + s->columnGrid[k];
        end[-k] = Lerp(a[0], a[1], s->columnPhase[k]);
    }
}

void HorizontalNormalColour(const JPM_Scale_S* s, const unsigned char* grid, unsigned char* out) {
    for (int64_t k = 0; k < s->n; ++k, out += 3) {
        const unsigned char* a = grid + 3 * s->columnGrid[k];
        const int16_t* weights = s->columnPhase[k];
        out[0] = Lerp(a[0], a[3], weights);
        out[1] = Lerp(a[1], a[4], weights);
        out[2] = Lerp(a[2], a[5], weights);
    }
}

void HorizontalReverseColour(const JPM_Scale_S* s, const unsigned char* grid, unsigned char* out) {
    out += 3 * (s->n - 1);
    for (int64_t k = 0; k < s->n; ++k, out -= 3) {
        const unsigned char* a = grid + 3 * s->columnGrid[k];
        const int16_t* weights = s->columnPhase[k];
        out[0] = Lerp(a[0], a[3], weights);
        out[1] = Lerp(a[1], a[4], weights);
        out[2] = Lerp(a[2], a[5], weights);
    }
}

// An integer reduction puts every column on a box centre: consecutive grid
// samples, copied.
void HorizontalCopyNormal(const JPM_Scale_S* s, const unsigned char* grid, unsigned char* out) {
    std::memcpy(out, grid + s->components * static_cast<int64_t>(s->columnGrid[0]), LineBytes(s));
}

void HorizontalCopyReverse(const JPM_Scale_S* s, const unsigned char* grid, unsigned char* out) {
    int64_t c = s->components;
    const unsigned char* in = grid + c * static_cast<int64_t>(s->columnGrid[0]);
    out += c * (s->n - 1);
    for (int64_t k = 0; k < s->n; ++k, in += c, out -= c)
        std::memcpy(out, in, static_cast<size_t>(c));
}

// Enlarging: the grid is the source.
void UpGetHorizontal(JPM_Scale_S* s, int64_t gridRow, unsigned char* out) {
    int64_t c = s->components;
    int64_t span = s->spanEnd - s->spanFirst;
    s->fetch(s->fetchLine, gridRow, s->spanFirst, s->spanEnd, s->source, s->rowSize);
    std::memcpy(s->fetchLine + span * c, s->fetchLine + (span - 1) * c, static_cast<size_t>(c));
    s->horizontal(s, s->fetchLine, out);
}

// Reducing: grid row k averages source rows kJ .. kJ+J-1 (those that exist;
// rows above the source read row 0). Each row is box-reduced across, passed
// through the horizontal pass, and the box's rows are averaged.
void DownGetHorizontalLine(JPM_Scale_S* s, int64_t gridRow, unsigned char* out) {
    int64_t J = s->boxJ;
    int64_t first = gridRow * J;
    int64_t end = first + J < s->extentCol ? first + J : s->extentCol;
    int64_t fetchFirst = s->spanFirst * J;
    int64_t fetchEnd = s->spanEnd * J < s->extentRow ? s->spanEnd * J : s->extentRow;
    size_t bytes = LineBytes(s);
    for (int64_t row = first; row < end; ++row) {
        s->fetch(s->fetchLine, row < 0 ? 0 : row, fetchFirst, fetchEnd, s->source, s->rowSize);
        s->boxReduce(s, s->fetchLine, fetchEnd - fetchFirst);
        s->horizontal(s, s->fetchLine, s->boxLine);
        if (row == first) {
            for (size_t i = 0; i < bytes; ++i) s->boxSum[i] = s->boxLine[i];
        } else {
            for (size_t i = 0; i < bytes; ++i) s->boxSum[i] += s->boxLine[i];
        }
    }
    uint32_t rows = static_cast<uint32_t>(end - first);
    if (s->boxIsPow2 && rows == static_cast<uint32_t>(J)) {
        int shift = s->boxShift;
        for (size_t i = 0; i < bytes; ++i)
            out[i] = static_cast<unsigned char>(s->boxSum[i] >> shift);
    } else {
        for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(s->boxSum[i] / rows);
    }
}

namespace {

// Reduces `fetched` samples in place to one per box of J; a partial last box
// averages what it has, a box with nothing repeats the previous one. The
// sample after the last box repeats it, so the horizontal pass can always
// read a right neighbour.
template <int comps, bool shift>
void BoxReduce(const JPM_Scale_S* s, unsigned char* line, int64_t fetched) {
    int64_t J = s->boxJ;
    int64_t boxes = s->spanEnd - s->spanFirst;
    for (int64_t i = 0; i < boxes; ++i) {
        int64_t start = i * J;
        int64_t count = fetched - start < J ? fetched - start : J;
        for (int c = 0; c < comps; ++c) {
            if (count <= 0) {
                line[i * comps + c] = line[(i - 1) * comps + c];
                continue;
            }
            uint64_t sum = 0;
            const unsigned char* in = line + start * comps + c;
            for (int64_t j = 0; j < count; ++j) sum += in[j * comps];
            uint64_t value =
                (shift && count == J) ? sum >> s->boxShift : sum / static_cast<uint64_t>(count);
            line[i * comps + c] = static_cast<unsigned char>(value);
        }
    }
    std::memcpy(line + boxes * comps, line + (boxes - 1) * comps, comps);
}

}  // namespace

void DownShiftGrey(const JPM_Scale_S* s, unsigned char* line, int64_t fetched) {
    BoxReduce<1, true>(s, line, fetched);
}
void DownShiftColour(const JPM_Scale_S* s, unsigned char* line, int64_t fetched) {
    BoxReduce<3, true>(s, line, fetched);
}
void DownDivideGrey(const JPM_Scale_S* s, unsigned char* line, int64_t fetched) {
    BoxReduce<1, false>(s, line, fetched);
}
void DownDivideColour(const JPM_Scale_S* s, unsigned char* line, int64_t fetched) {
    BoxReduce<3, false>(s, line, fetched);
}

}  // namespace mrc::scale
