// The line routines: per destination pixel, sample the input (nearest,
// bilinear through the merge table, or area-averaged under tent weights),
// and with a mask blend it over the destination byte.
#include "place/transform_record.h"

namespace mrc::place {
namespace {

enum Sampler { kNearest, kBilinear, kArea };
enum MaskKind { kNoMask, kMaskBilinear, kMaskArea };

// Both bounds are included. The lower one is tested first, so low must not exceed high for the
// result to lie between them.
inline int64_t Clamp(int64_t v, int64_t low, int64_t high) {
    return v < low ? low : (v > high ? high : v);
}

// Blends a towards b: weight 0 gives a, 255 gives b.
inline unsigned char Merge(int weight, int a, int b) {
    // The difference a - b runs from -255 to 255, so adding 255 gives a column from 0 to 510. For
    // a = 200 and b = 50 the column is 405; at weight 0 the entry has to be 150, which leads back
    // to 200.
    return static_cast<unsigned char>(b + ppsMergeTable[weight][a - b + 255]);
}

// The ring lines that hold source rows; rows outside the window read its
// nearest row.
struct Window {
    const Source* s;
    int64_t low, high, base;
    explicit Window(const Source* source) : s(source) {
        high = source->nextRow - 1;
        low = high - source->depth + 1 < 0 ? 0 : high - source->depth + 1;
        base = low % source->depth - low;
    }
    // The index is not wrapped again after adding base, so lines must have valid pointers beyond
    // depth, up to index 2 * depth - 2.
    const unsigned char* row(int64_t j) const { return s->lines[Clamp(j, low, high) + base]; }
};

template <int comps>
void SampleNearest(const Window& w, int64_t x, int64_t y, unsigned char* out) {
    // Positions are fixed point with 23 fraction bits, and adding bit 22 rounds to the nearest
    // pixel: 2.5 becomes 2 + 1 = 3. Source pixels sit in columns 1 to width, with a border column
    // at each end, hence the clamp to 0 and width + 1. Rows count from 1 in positions and from 0
    // in the ring, hence the - 1.
    int64_t column = Clamp((x >> 23) + ((x >> 22) & 1), 0, w.s->width + 1);
    const unsigned char* p = w.row((y >> 23) + ((y >> 22) & 1) - 1) + column * comps;
    for (int c = 0; c < comps; ++c) out[c] = p[c];
}

template <int comps>
void SampleBilinear(const Window& w, int64_t x, int64_t y, unsigned char* out) {
    // Clamped to width and not width + 1, because the right neighbour one pixel further on is read
    // as well.
    int64_t column = Clamp(x >> 23, 0, w.s->width) * comps;
    // The top eight fraction bits serve as the weight of the right or lower neighbour, so a
    // fraction of 0.5 gives 128.
    int wx = static_cast<int>((x >> 15) & 0xFF), wy = static_cast<int>((y >> 15) & 0xFF);
    int64_t j = (y >> 23) - 1;
    const unsigned char* upper = w.row(j) + column;
    const unsigned char* lower = w.row(j + 1) + column;
    for (int c = 0; c < comps; ++c) {
        unsigned char top = Merge(wx, upper[c], upper[c + comps]);
        unsigned char bottom = Merge(wx, lower[c], lower[c + comps]);
        out[c] = Merge(wy, top, bottom);
    }
}

// Tent-weighted mean of the source pixels whose centres lie within one
// footprint step of (x, y) along both axes; false when none does.
template <int comps>
bool SampleArea(const Window& w, int64_t x, int64_t y, unsigned char* out) {
    const Source* s = w.s;
    // The box is a generous bound around the footprint, and the tent test below drops what lies
    // outside. Columns stop at 1 and width, so the border pixels never enter the mean.
    int64_t firstColumn = Clamp((x - s->reachX) >> 23, 1, s->width);
    int64_t lastColumn = Clamp(((x + s->reachX) >> 23) + 1, 1, s->width);
    int64_t firstRow = Clamp(((y - s->reachY) >> 23) - 1, 0, s->height - 1);
    // No adjustment here: the extra row of margin and the step from rows counted from 1 to rows
    // counted from 0 cancel out.
    int64_t lastRow = Clamp((y + s->reachY) >> 23, 0, s->height - 1);
    uint64_t sum[static_cast<size_t>(comps)] = {};
    uint64_t total = 0;
    for (int64_t j = firstRow; j <= lastRow; ++j) {
        const unsigned char* line = w.row(j);
        // Pixel centres lie on whole positions, and source row j is at j + 1. The shift leaves
        // eight fraction bits, which keeps the products with the inverse small.
        int64_t dy = (((j + 1) << 23) - y) >> 15;
        for (int64_t i = firstColumn; i <= lastColumn; ++i) {
            int64_t dx = ((i << 23) - x) >> 15;
            // The inverse turns the source distance into footprint steps along the two axes,
            // scaled so that 65536 is one whole step.
            int64_t alpha = (s->inverse[0] * dx + s->inverse[1] * dy) >> 8;
            int64_t beta = (s->inverse[2] * dx + s->inverse[3] * dy) >> 8;
            alpha = alpha < 0 ? -alpha : alpha;
            beta = beta < 0 ? -beta : beta;
            if (alpha >= 65536 || beta >= 65536) continue;
            // The weight falls from 255 at the centre to 0 one step away. Half a step along both
            // axes gives tx = ty = 127 and a weight of 127 * 127 / 255 = 63.
            uint64_t tx = static_cast<uint64_t>(((65536 - alpha) * 255) >> 16);
            uint64_t ty = static_cast<uint64_t>(((65536 - beta) * 255) >> 16);
            uint64_t weight = tx * ty / 255;
            total += weight;
            for (int c = 0; c < comps; ++c) sum[c] += weight * line[i * comps + c];
        }
    }
    // Also reached when centres lie inside the footprint but so near its edge that their weights
    // round down to 0. It keeps the division below from dividing by zero.
    if (total == 0) return false;
    // Adding half the total rounds the mean to the nearest value instead of downwards.
    for (int c = 0; c < comps; ++c)
        out[c] = static_cast<unsigned char>((sum[c] + total / 2) / total);
    return true;
}

// The start values hold for row 0 at column rowFirst[0]; any other pixel is reached by whole steps
// along the row and the column direction.
struct Position {
    int64_t x, y;
    Position(const JPM_Transform_S* t, const Source& s, int64_t i, int64_t column) {
        int64_t shift = column - t->rowFirst[0];
        x = s.startX + i * s.rowX + shift * s.colX;
        y = s.startY + i * s.rowY + shift * s.colY;
    }
};

// Writes columns first to end - 1 of destination row i into a buffer that begins at region.x0. The
// sampling is fixed by template arguments, so the pixel loop does not test for it. Skipped pixels
// keep their bytes, so the buffer must already hold the destination row.
template <int comps, Sampler sampler, MaskKind maskKind>
long Line(JPM_Transform_S* t, unsigned char* buffer, int64_t i, int64_t first, int64_t end) {
    const Source& in = t->input;
    Window inWindow(&in);
    Position p(t, in, i, first);
    // Without a mask the input stands in, only so that the window has a source to refer to; it is
    // not sampled.
    Window maskWindow(maskKind != kNoMask ? &t->mask : &in);
    Position q = maskKind != kNoMask ? Position(t, t->mask, i, first) : p;
    unsigned char* out = buffer + (first - t->region.x0) * comps;
    for (int64_t column = first; column < end;
         ++column, out += comps, p.x += in.colX, p.y += in.colY) {
        // The mask position is saved and advanced before any continue can be taken. Advancing it
        // at the end of the body would leave the mask behind after the first skipped pixel, while
        // the loop header still moves the input position.
        int64_t maskX = q.x, maskY = q.y;
        if constexpr (maskKind != kNoMask) {
            q.x += t->mask.colX;
            q.y += t->mask.colY;
        }
        // Above the source there is nothing to draw. If y grows along the row, a later pixel may
        // still reach the source; otherwise none can, and the row is finished.
        if (p.y < 0) {
            if (in.colY > 0) continue;
            break;
        }
        int m = 0;
        if constexpr (maskKind != kNoMask) {
            // A position above the mask keeps this 255 and so leaves the destination as it is.
            unsigned char value = 255;
            if (maskY >= 0) {
                if constexpr (maskKind == kMaskArea) {
                    if (!SampleArea<1>(maskWindow, maskX, maskY, &value)) continue;
                } else {
                    SampleBilinear<1>(maskWindow, maskX, maskY, &value);
                }
            }
            // 255 means the destination byte wins entirely, so sampling the input would be wasted.
            // A mask value of 0 puts the sample in unblended.
            if (value == 255) continue;
            m = value;
        }
        unsigned char sample[static_cast<size_t>(comps)];
        if constexpr (sampler == kNearest) {
            SampleNearest<comps>(inWindow, p.x, p.y, sample);
        } else if constexpr (sampler == kBilinear) {
            SampleBilinear<comps>(inWindow, p.x, p.y, sample);
        } else {
            // No source pixel carries weight here, so the destination pixel stays as it is.
            if (!SampleArea<comps>(inWindow, p.x, p.y, sample)) continue;
        }
        for (int c = 0; c < comps; ++c) {
            if constexpr (maskKind != kNoMask)
                out[c] = Merge(m, sample[c], out[c]);
            else
                out[c] = sample[c];
        }
    }
    return 0;
}

// The routines by their sampling: "Down" before "Mask" = the mask is
// area-averaged, "Interpolate_Down" = the input is.
constexpr JPM_Transform_Line_Routine JPM_Transform_Get_Line_NNb_Colour = Line<3, kNearest, kNoMask>;
constexpr JPM_Transform_Line_Routine JPM_Transform_Get_Line_NNb_Grey = Line<1, kNearest, kNoMask>;
constexpr JPM_Transform_Line_Routine JPM_Transform_Get_Line_Mask_NNb_Colour =
    Line<3, kNearest, kMaskBilinear>;
constexpr JPM_Transform_Line_Routine JPM_Transform_Get_Line_Mask_NNb_Grey =
    Line<1, kNearest, kMaskBilinear>;
constexpr JPM_Transform_Line_Routine JPM_Transform_Get_Line_Down_Mask_NNb_Colour =
    Line<3, kNearest, kMaskArea>;
constexpr JPM_Transform_Line_Routine JPM_Transform_Get_Line_Down_Mask_NNb_Grey =
    Line<1, kNearest, kMaskArea>;
constexpr JPM_Transform_Line_Routine JPM_Transform_Get_Line_Interpolate_Colour =
    Line<3, kBilinear, kNoMask>;
constexpr JPM_Transform_Line_Routine JPM_Transform_Get_Line_Interpolate_Grey =
    Line<1, kBilinear, kNoMask>;
constexpr JPM_Transform_Line_Routine JPM_Transform_Get_Line_Interpolate_Down_Colour =
    Line<3, kArea, kNoMask>;
constexpr JPM_Transform_Line_Routine JPM_Transform_Get_Line_Interpolate_Down_Grey =
    Line<1, kArea, kNoMask>;
constexpr JPM_Transform_Line_Routine JPM_Transform_Get_Line_Mask_Interpolate_Colour =
    Line<3, kBilinear, kMaskBilinear>;
constexpr JPM_Transform_Line_Routine JPM_Transform_Get_Line_Mask_Interpolate_Grey =
    Line<1, kBilinear, kMaskBilinear>;
constexpr JPM_Transform_Line_Routine JPM_Transform_Get_Line_Down_Mask_Interpolate_Colour =
    Line<3, kBilinear, kMaskArea>;
constexpr JPM_Transform_Line_Routine JPM_Transform_Get_Line_Down_Mask_Interpolate_Grey =
    Line<1, kBilinear, kMaskArea>;
constexpr JPM_Transform_Line_Routine JPM_Transform_Get_Line_Mask_Interpolate_Down_Colour =
    Line<3, kArea, kMaskBilinear>;
constexpr JPM_Transform_Line_Routine JPM_Transform_Get_Line_Mask_Interpolate_Down_Grey =
    Line<1, kArea, kMaskBilinear>;
constexpr JPM_Transform_Line_Routine JPM_Transform_Get_Line_Down_Mask_Interpolate_Down_Colour =
    Line<3, kArea, kMaskArea>;
constexpr JPM_Transform_Line_Routine JPM_Transform_Get_Line_Down_Mask_Interpolate_Down_Grey =
    Line<1, kArea, kMaskArea>;

// [colour][input averaged][mask averaged], for the bilinear masked routines.
constexpr JPM_Transform_Line_Routine kMaskInterpolate[2][2][2] = {
    {{JPM_Transform_Get_Line_Mask_Interpolate_Grey,
      JPM_Transform_Get_Line_Down_Mask_Interpolate_Grey},
     {JPM_Transform_Get_Line_Mask_Interpolate_Down_Grey,
      JPM_Transform_Get_Line_Down_Mask_Interpolate_Down_Grey}},
    {{JPM_Transform_Get_Line_Mask_Interpolate_Colour,
      JPM_Transform_Get_Line_Down_Mask_Interpolate_Colour},
     {JPM_Transform_Get_Line_Mask_Interpolate_Down_Colour,
      JPM_Transform_Get_Line_Down_Mask_Interpolate_Down_Colour}}};

}  // namespace

// The pointer is cleared first, so after an error no routine from an earlier call is left in
// place.
long ChooseLineRoutine(JPM_Transform_S* t) {
    t->line = nullptr;
    if (t->mode == 1 || (t->interpolation != 0 && t->interpolation != 1))
        return JPM_ERROR_SAMPLING_MODE;
    int comps = t->input.components;
    if (comps != 1 && comps != 3) return JPM_ERROR_INVALID_ARGUMENT;
    bool colour = comps == 3;
    // A success without a routine: mode 2 with no mask leaves line null, so the caller has to test
    // the pointer as well as the status.
    if (t->mode == 2 && !t->hasMask) return 0;
    bool masked = t->mode == 2;
    bool inputDown = t->input.area, maskDown = masked && t->mask.area;
    // Nearest sampling has no averaged form, so the input's area flag has no effect here; only the
    // mask's does.
    if (t->interpolation == 0) {
        if (!masked)
            t->line = colour ? JPM_Transform_Get_Line_NNb_Colour : JPM_Transform_Get_Line_NNb_Grey;
        else if (!maskDown)
            t->line = colour ? JPM_Transform_Get_Line_Mask_NNb_Colour
                             : JPM_Transform_Get_Line_Mask_NNb_Grey;
        else
            t->line = colour ? JPM_Transform_Get_Line_Down_Mask_NNb_Colour
                             : JPM_Transform_Get_Line_Down_Mask_NNb_Grey;
    } else if (!masked) {
        if (inputDown)
            t->line = colour ? JPM_Transform_Get_Line_Interpolate_Down_Colour
                             : JPM_Transform_Get_Line_Interpolate_Down_Grey;
        else
            t->line = colour ? JPM_Transform_Get_Line_Interpolate_Colour
                             : JPM_Transform_Get_Line_Interpolate_Grey;
    } else {
        // The flags index as 0 or 1. A grey input that is averaged under a mask that is not gives
        // [0][1][0], the Mask_Interpolate_Down_Grey routine.
        t->line = kMaskInterpolate[colour][inputDown][maskDown];
    }
    return 0;
}

}  // namespace mrc::place
