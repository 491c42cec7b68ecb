// A sampled source (the input image or the mask): the inverse mapping into
// its pixels, the choice of area averaging, and the ring of source lines
// that one destination row can touch.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "place/transform_record.h"
#include "runtime/memory_helpers.h"

namespace mrc::place {
namespace {

__extension__ using Wide = __int128;

int64_t Fix(double value) { return std::llround(value * double(kOne)); }

bool Fits(double value) { return std::isfinite(value) && std::fabs(value) < kMaxCoordinate; }

int64_t Clamp(int64_t v, int64_t low, int64_t high) {
    return v < low ? low : (v > high ? high : v);
}

// The footprint of one destination pixel: the two steps, each widened to at
// least one source pixel across the other, and its inverse.
void PrepareFootprint(Source* s, double ax, double ay, double bx, double by) {
    double cross = std::fabs(ax * by - ay * bx);
    double lengthB = std::hypot(bx, by);
    if (lengthB > 0 && cross / lengthB < 1) {
        double widen = lengthB / cross;
        ax *= widen;
        ay *= widen;
        cross = std::fabs(ax * by - ay * bx);
    }
    double lengthA = std::hypot(ax, ay);
    if (lengthA > 0 && cross / lengthA < 1) {
        double widen = lengthA / cross;
        bx *= widen;
        by *= widen;
    }
    double det = ax * by - ay * bx;
    // (alpha, beta) = inverse x (dx, dy), the inverse in units of 2^-16.
    s->inverse[0] = std::llround(by / det * 65536.0);
    s->inverse[1] = std::llround(-bx / det * 65536.0);
    s->inverse[2] = std::llround(-ay / det * 65536.0);
    s->inverse[3] = std::llround(ax / det * 65536.0);
    s->reachX = Fix(std::fabs(ax) + std::fabs(bx)) + 1;
    s->reachY = Fix(std::fabs(ay) + std::fabs(by)) + 1;
}

// Lowest and highest source rows sampled at vertical position y.
int64_t FirstRowAt(const Source* s, int64_t y) {
    return ((y - (s->area ? s->reachY : 0)) >> 23) - 1;
}
int64_t LastRowAt(const Source* s, int64_t y) {
    return ((y + (s->area ? s->reachY : 0)) >> 23) + 1;
}

// Ring depth: at every placement row the ring must hold from the lowest row
// that row samples up to the highest row read so far.
int64_t RingDepth(const JPM_Transform_S* t, const Source* s) {
    int64_t depth = 1, highest = 0;
    for (int64_t i = 0; i < t->rows; ++i) {
        if (t->rowFirst[i] >= t->rowEnd[i]) continue;
        int64_t base = s->startY + i * s->rowY - t->rowFirst[0] * s->colY;
        int64_t y0 = base + t->rowFirst[i] * s->colY;
        int64_t y1 = base + (t->rowEnd[i] - 1) * s->colY;
        int64_t low = Clamp(FirstRowAt(s, y0 < y1 ? y0 : y1), 0, s->height - 1);
        int64_t high = Clamp(LastRowAt(s, y0 < y1 ? y1 : y0), 0, s->height - 1);
        if (high > highest) highest = high;
        if (highest - low + 1 > depth) depth = highest - low + 1;
    }
    return depth + 2 < s->height ? depth + 2 : s->height;
}

long ReadRow(Source* s, int64_t row) {
    unsigned char* line = s->lines[row % s->depth];
    int c = s->components;
    if (long status = s->callback(line + c, static_cast<uint64_t>(row), s->param)) return status;
    std::memcpy(line, line + c, static_cast<size_t>(c));
    std::memcpy(line + (s->width + 1) * c, line + s->width * c, static_cast<size_t>(c));
    return 0;
}

}  // namespace

long MapSource(const JPM_Transform_S* t, Source* s, bool bilinear) {
    const double* m = t->matrix;
    double w = double(s->width), h = double(s->height);
    double colX = m[3] * w / t->det, colY = -m[1] * h / t->det;
    double rowX = -m[2] * w / t->det, rowY = m[0] * h / t->det;
    double x = double(t->rowFirst[0]) + 0.5 - m[4], y = double(t->top) + 0.5 - m[5];
    double startX = (m[3] * x - m[2] * y) / t->det * w;
    double startY = (-m[1] * x + m[0] * y) / t->det * h;
    if (!Fits(colX) || !Fits(colY) || !Fits(rowX) || !Fits(rowY) || !Fits(startX) || !Fits(startY))
        return JPM_ERROR_PLACEMENT_RANGE;
    s->colX = Fix(colX);
    s->colY = Fix(colY);
    s->rowX = Fix(rowX);
    s->rowY = Fix(rowY);
    const int64_t threshold = 3 * kHalf;  // 1.5 source pixels
    s->area = std::llabs(s->colX) > threshold || std::llabs(s->colY) > threshold ||
              std::llabs(s->rowX) > threshold || std::llabs(s->rowY) > threshold;
    if (s->area) PrepareFootprint(s, colX, colY, rowX, rowY);
    int64_t offset = kHalf + (bilinear && !s->area ? kWeightHalf : 0);
    s->startX = Fix(startX) + offset;
    s->startY = Fix(startY) + offset;
    // Every position of the placement must stay far inside 64 bits.
    Wide reach = Wide(std::llabs(s->rowX) + std::llabs(s->rowY)) * t->rows +
                 Wide(std::llabs(s->colX) + std::llabs(s->colY)) * t->columns;
    if (reach > (Wide(1) << 61)) return JPM_ERROR_PLACEMENT_RANGE;
    return 0;
}

long PrepareSource(JPM_Transform_S* t, JPM_Memory_S* memory, Source* s, bool bilinear) {
    if (long status = MapSource(t, s, bilinear)) return status;
    s->depth = RingDepth(t, s);
    uint64_t pixels = static_cast<uint64_t>(s->width) + 2, bytes = 0;
    if (!CheckedMul(pixels, static_cast<uint64_t>(s->components), &s->lineBytes) ||
        !CheckedMul(s->lineBytes, static_cast<uint64_t>(s->depth), &bytes))
        return JPM_ERROR_OUT_OF_MEMORY;
    s->block = AllocArray<unsigned char>(memory, bytes);
    s->lines = AllocArray<unsigned char*>(memory, 2 * static_cast<uint64_t>(s->depth));
    if (s->block == nullptr || s->lines == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    for (int64_t k = 0; k < 2 * s->depth; ++k)
        s->lines[k] = s->block + static_cast<uint64_t>(k % s->depth) * s->lineBytes;
    s->nextRow = 0;
    return EnsureRows(s, 0);
}

long ReleaseSource(JPM_Memory_S* memory, Source* s) {
    if (long status = FreeAndClear(memory, &s->block)) return status;
    if (long status = FreeAndClear(memory, &s->lines)) return status;
    *s = Source{};
    return 0;
}

long EnsureRows(Source* s, int64_t need) {
    if (need > s->height - 1) need = s->height - 1;
    while (s->nextRow <= need) {
        if (long status = ReadRow(s, s->nextRow)) return status;
        ++s->nextRow;
    }
    return 0;
}

int64_t LastRowNeeded(const Source* s, int64_t y0, int64_t y1) {
    return LastRowAt(s, y0 > y1 ? y0 : y1);
}

}  // namespace mrc::place
