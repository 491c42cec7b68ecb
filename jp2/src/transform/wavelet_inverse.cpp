#include "transform/wavelet_inverse.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "support/checked_math.h"
#include "transform/sample_kernels.h"
#include "transform/wavelet_kernels.h"

namespace {

constexpr unsigned kStages =
    5;  // the interleaved rows, then one stage per lifting step (9/7 has four)
constexpr uint64_t kRing =
    4;  // rows of a stage still needed: j - 1 .. j + 1, and the one being made
// Columns synthesised beyond a window's part on either side. Lifting from
// a row cut short makes wrong samples only near the cut: each step reaches
// one sample into the other half, so four steps spoil at most ten samples.
constexpr uint64_t kMargin = 16;

// One synthesis level: stage 0 holds the interleaved rows (horizontal
// synthesis done), stage k the rows after k inverse vertical lifting steps.
// Only the window's columns [cx0, cx0 + cw) are made, from row `first` of
// stage 0 on (row first + k of stage k, so that every step finds its upper
// neighbour made).
struct Level {
    uint64_t x0, y0, width, height;
    uint64_t cx0, cw;
    uint64_t first;
    unsigned resolution;  // of the detail bands that feed it
    uint64_t computed[kStages];
    unsigned char* ring;  // kStages * kRing rows
    unsigned char* low;   // one row's low half
    unsigned char* high;  // one row's high half
};

uint64_t lowCount(uint64_t origin, uint64_t n) { return (origin + n + 1) / 2 - (origin + 1) / 2; }
uint64_t highCount(uint64_t origin, uint64_t n) { return (origin + n) / 2 - origin / 2; }

size_t sampleSize(int path) {
    return path == JP2_WAVELET_53_LONG ? 4 : (path == JP2_WAVELET_97_FLOAT ? sizeof(float) : 2);
}

}  // namespace

struct JP2_Wavelet_Decomp_S {
    int path;
    size_t sample_size;
    unsigned levels;         // synthesised levels
    unsigned total;          // decomposition levels of the tile-component
    Level* level;            // [0] is the top synthesised level
    uint64_t width, height;  // of a line produced, and of the level
    uint64_t cx0;            // first column produced
    uint64_t offset;         // of that column in the top level's rows
    uint64_t first;          // row produced first
    uint64_t produced;
    unsigned char* ll;  // one LL row when nothing is synthesised
    JP2_Band_Line_Source source;
    void* param;
};

namespace {

// Undoes forward step `step`: the same increment, subtracted. The sum is
// formed in 64 bits so that damaged coefficients wrap instead of overflowing.
template <typename F, typename T>
T unlift(int step, T centre, T left, T right) {
    if constexpr (std::is_floating_point_v<T>) {
        return centre - F::lift(step, T(0), left, right);
    } else {
        const int64_t increment = F::lift(step, T(0), left, right);
        return static_cast<T>(static_cast<int64_t>(centre) - increment);
    }
}

template <typename T>
T halve(T v) {
    if constexpr (std::is_floating_point_v<T>)
        return v * 0.5f;
    else
        return static_cast<T>(v >> 1);
}

// The 16-bit 5/3 steps run through the sample kernels' table.
template <typename F, typename T>
constexpr bool kTable53 = std::is_same_v<F, jp2::Filter53<int16_t>>;

template <int step>
void unliftTable(int16_t* out, const int16_t* centre, const int16_t* a, const int16_t* b,
                 uint64_t n) {
    const JP2_Sample_Kernels_S* k = JP2_Sample_Kernels();
    (step == 1 ? k->unlift53_high : k->unlift53_low)(out, centre, a, b, n);
}

// Undoes step `step` on the `na` samples of one half from the `nb` samples
// of the other: a[i] sits between b[i + lead - 1] and b[i + lead] in the
// row (lead 1 when a's first sample comes first), and a neighbour beyond
// either end is the one on the other side. The inner run is a straight loop
// the compiler vectorises.
template <typename F, int step, typename T>
void unliftHalf(T* a, uint64_t na, const T* b, uint64_t nb, uint64_t lead) {
    auto one = [&](uint64_t i) {
        const uint64_t li = i + lead;  // index of the left neighbour plus one
        const T left = li >= 1 ? b[li - 1] : b[li];
        const T right = li < nb ? b[li] : b[li - 1];
        a[i] = unlift<F>(step, a[i], left, right);
    };
    // Both neighbours inside for i in [first, end).
    const uint64_t first = lead == 0 ? 1 : 0;
    const uint64_t end = std::min(na, nb >= lead ? nb - lead : 0);
    if (first >= end) {
        for (uint64_t i = 0; i < na; ++i) one(i);
        return;
    }
    for (uint64_t i = 0; i < first; ++i) one(i);
    const T* left = b + (lead + first - 1);
    const T* right = b + (lead + first);
    T* centre = a + first;
    const uint64_t run = end - first;
    if constexpr (kTable53<F, T>)
        unliftTable<step>(centre, centre, left, right, run);
    else
        for (uint64_t i = 0; i < run; ++i)
            centre[i] = unlift<F>(step, centre[i], left[i], right[i]);
    for (uint64_t i = end; i < na; ++i) one(i);
}

// Undoes the horizontal lifting steps, last step first, on the low and high
// halves of a row (n samples from absolute column `origin`) and interleaves
// them into `out`. The halves are work space.
template <typename F, typename T>
void joinRow(T* low, T* high, uint64_t n, uint64_t origin, T* out) {
    if (n == 0) return;
    if (n == 1) {
        out[0] = (origin & 1) == 0 ? low[0] : halve(high[0]);
        return;
    }
    const uint64_t odd = origin & 1;
    const uint64_t nLow = (n + 1 - odd) / 2, nHigh = n - nLow;
    // Odd steps lift the high half, even steps the low half.
    const uint64_t highLead = odd == 1 ? 0 : 1, lowLead = 1 - highLead;
    if constexpr (F::steps == 4) {
        unliftHalf<F, 4>(low, nLow, high, nHigh, lowLead);
        unliftHalf<F, 3>(high, nHigh, low, nLow, highLead);
    }
    unliftHalf<F, 2>(low, nLow, high, nHigh, lowLead);
    unliftHalf<F, 1>(high, nHigh, low, nLow, highLead);
    if constexpr (std::is_same_v<T, int16_t>) {
        // The half that comes first has the extra sample of an odd count.
        const T* first = odd == 1 ? high : low;
        const T* second = odd == 1 ? low : high;
        const uint64_t pairs = n / 2;
        JP2_Sample_Kernels()->interleave(first, second, pairs, out);
        if (n % 2 == 1) out[n - 1] = first[pairs];
        return;
    }
    T* even = out + odd;  // where the low half goes
    T* other = out + (1 - odd);
    for (uint64_t i = 0; i < nLow; ++i) even[2 * i] = low[i];
    for (uint64_t i = 0; i < nHigh; ++i) other[2 * i] = high[i];
}

template <typename T>
T* ringRow(Level& l, unsigned stage, uint64_t j) {
    return reinterpret_cast<T*>(l.ring) + (stage * kRing + j % kRing) * l.cw;
}

// The low and high halves of the window's columns: their first samples in
// their bands and their counts.
struct Halves {
    uint64_t low0, nLow, high0, nHigh;
};

Halves halvesOf(const Level& l) {
    const uint64_t a = l.x0 + l.cx0;
    return {(a + 1) / 2 - (l.x0 + 1) / 2, lowCount(a, l.cw), a / 2 - l.x0 / 2, highCount(a, l.cw)};
}

template <typename F, typename T>
long ensure(JP2_Wavelet_Decomp_S* w, unsigned index, unsigned stage, uint64_t j);

// The next low-pass row of level `index`: the output of the level below, or
// the LL band at the bottom.
template <typename F, typename T>
long lowPassRow(JP2_Wavelet_Decomp_S* w, unsigned index, uint64_t j, T* out, uint64_t first,
                uint64_t count) {
    if (count == 0) return JP2_OK;
    if (index + 1 < w->levels) {
        Level& below = w->level[index + 1];
        const unsigned top = below.height == 1 ? 0 : F::steps;
        long status = ensure<F, T>(w, index + 1, top, j);
        if (status != JP2_OK) return status;
        if (first < below.cx0 || first + count > below.cx0 + below.cw) return JP2_ERR_INTERNAL;
        std::memcpy(out, ringRow<T>(below, top, j) + (first - below.cx0), sizeof(T) * count);
        return JP2_OK;
    }
    return w->source(w->param, 0, JP2_SUBBAND_LL, j, first, out, count);
}

// Stage 0 row j: one row of bands, joined horizontally.
template <typename F, typename T>
long makeInterleaved(JP2_Wavelet_Decomp_S* w, unsigned index, uint64_t j) {
    Level& l = w->level[index];
    T* lo = reinterpret_cast<T*>(l.low);
    T* hi = reinterpret_cast<T*>(l.high);
    const Halves v = halvesOf(l);
    long status;
    if (((l.y0 + j) & 1) == 0) {
        const uint64_t row = (l.y0 + j) / 2 - (l.y0 + 1) / 2;
        status = lowPassRow<F, T>(w, index, row, lo, v.low0, v.nLow);
        if (status == JP2_OK && v.nHigh > 0)
            status = w->source(w->param, l.resolution, JP2_SUBBAND_HL, row, v.high0, hi, v.nHigh);
    } else {
        const uint64_t row = (l.y0 + j) / 2 - l.y0 / 2;
        status = v.nLow > 0
                     ? w->source(w->param, l.resolution, JP2_SUBBAND_LH, row, v.low0, lo, v.nLow)
                     : static_cast<long>(JP2_OK);
        if (status == JP2_OK && v.nHigh > 0)
            status = w->source(w->param, l.resolution, JP2_SUBBAND_HH, row, v.high0, hi, v.nHigh);
    }
    if (status != JP2_OK) return status;
    T* out = ringRow<T>(l, 0, j);
    joinRow<F>(lo, hi, l.cw, l.x0 + l.cx0, out);
    if (l.height == 1 && ((l.y0 + j) & 1) == 1)
        for (uint64_t x = 0; x < l.cw; ++x) out[x] = halve(out[x]);
    return JP2_OK;
}

// One vertical step across a row, its constant fixed so the loop vectorises.
template <typename F, int step, typename T>
void unliftRows(T* out, const T* centre, const T* a, const T* b, uint64_t n) {
    if constexpr (kTable53<F, T>)
        unliftTable<step>(out, centre, a, b, n);
    else
        for (uint64_t x = 0; x < n; ++x) out[x] = unlift<F>(step, centre[x], a[x], b[x]);
}

// Stage k row j: inverse vertical step F::steps + 1 - k over stage k - 1.
template <typename F, typename T>
long makeLifted(JP2_Wavelet_Decomp_S* w, unsigned index, unsigned stage, uint64_t j) {
    Level& l = w->level[index];
    const int step = F::steps + 1 - static_cast<int>(stage);
    T* out = ringRow<T>(l, stage, j);
    const uint64_t last = j + 1 < l.height ? j + 1 : j;
    long status = ensure<F, T>(w, index, stage - 1, last);
    if (status != JP2_OK) return status;
    const T* centre = ringRow<T>(l, stage - 1, j);
    if (jp2::stepParity(step) != ((l.y0 + j) & 1)) {
        std::memcpy(out, centre, sizeof(T) * l.cw);
        return JP2_OK;
    }
    const uint64_t left = j > 0 ? j - 1 : j + 1;
    const uint64_t right = j + 1 < l.height ? j + 1 : j - 1;
    const T* a = ringRow<T>(l, stage - 1, left);
    const T* b = ringRow<T>(l, stage - 1, right);
    switch (step) {
        case 1:
            unliftRows<F, 1>(out, centre, a, b, l.cw);
            break;
        case 2:
            unliftRows<F, 2>(out, centre, a, b, l.cw);
            break;
        case 3:
            unliftRows<F, 3>(out, centre, a, b, l.cw);
            break;
        default:
            unliftRows<F, 4>(out, centre, a, b, l.cw);
    }
    return JP2_OK;
}

// Computes stage `stage` of level `index` in row order up to row j.
template <typename F, typename T>
long ensure(JP2_Wavelet_Decomp_S* w, unsigned index, unsigned stage, uint64_t j) {
    Level& l = w->level[index];
    if (j >= l.height) return JP2_ERR_INTERNAL;
    while (l.computed[stage] <= j) {
        const uint64_t row = l.computed[stage];
        long status = stage == 0 ? makeInterleaved<F, T>(w, index, row)
                                 : makeLifted<F, T>(w, index, stage, row);
        if (status != JP2_OK) return status;
        ++l.computed[stage];
    }
    return JP2_OK;
}

template <typename F, typename T>
long nextLine(JP2_Wavelet_Decomp_S* w, const void** line) {
    const uint64_t j = w->produced;
    if (w->levels == 0) {
        // A small edge tile reduced to its LL band can keep rows but no columns.
        long status = JP2_OK;
        if (w->width > 0)
            status = w->source(w->param, 0, JP2_SUBBAND_LL, j, w->cx0, w->ll, w->width);
        if (status != JP2_OK) return status;
        *line = w->ll;
    } else {
        Level& top = w->level[0];
        const unsigned stage = top.height == 1 ? 0 : F::steps;
        long status = ensure<F, T>(w, 0, stage, j);
        if (status != JP2_OK) return status;
        *line = ringRow<T>(top, stage, j) + w->offset;
    }
    ++w->produced;
    return JP2_OK;
}

void freeLevels(JP2_Wavelet_Decomp_S* w, JP2_Memory_S* memory) {
    if (w->level) {
        for (unsigned i = 0; i < w->levels; ++i) {
            jp2::freeArray(memory, w->level[i].ring);
            jp2::freeArray(memory, w->level[i].low);
            jp2::freeArray(memory, w->level[i].high);
        }
        jp2::freeArray(memory, w->level);
    }
    jp2::freeArray(memory, w->ll);
}

long allocateLevel(Level& l, JP2_Memory_S* memory, size_t sample) {
    auto rowBytes = jp2::checkedMul(l.cw + 1, sample);  // +1: an empty row still gets a block
    if (!rowBytes) return JP2_ERR_MEMORY;
    auto ringBytes = jp2::checkedMul(*rowBytes, kStages * kRing);
    if (!ringBytes) return JP2_ERR_MEMORY;
    l.ring = jp2::allocArray<unsigned char>(memory, *ringBytes);
    l.low = jp2::allocArray<unsigned char>(memory, *rowBytes);
    l.high = jp2::allocArray<unsigned char>(memory, *rowBytes);
    return (l.ring && l.low && l.high) ? JP2_OK : JP2_ERR_MEMORY;
}

// The columns a level makes for the part [lo, hi) it must give exactly.
void widen(Level& l, uint64_t lo, uint64_t hi) {
    lo = std::min(lo, l.width);
    hi = std::min(std::max(hi, lo), l.width);
    l.cx0 = lo > kMargin ? lo - kMargin : 0;
    l.cw = (l.width - hi > kMargin ? hi + kMargin : l.width) - l.cx0;
}

// Rows from `top` on at the level's last stage: stage k starts `stages - k`
// rows above it, or at the first row when that is near.
void startRows(Level& l, uint64_t top, unsigned stages) {
    l.first = top > stages ? top - stages : 0;
    for (unsigned k = 0; k < kStages; ++k) l.computed[k] = l.first == 0 ? 0 : l.first + k;
}

long buildLevels(JP2_Wavelet_Decomp_S* w, JP2_Memory_S* memory, uint64_t x0, uint64_t y0,
                 uint64_t width, uint64_t height, unsigned dropped,
                 const JP2_Wavelet_Window_S* window) {
    for (unsigned d = 0; d < dropped; ++d) {
        width = lowCount(x0, width);
        height = lowCount(y0, height);
        x0 = (x0 + 1) / 2;
        y0 = (y0 + 1) / 2;
    }
    uint64_t lo = 0, hi = width, top = 0;
    if (window) {
        lo = std::min(window->x0, width);
        hi = std::min(window->x1, width);
        if (lo >= hi) lo = 0, hi = width;
        top = std::min(window->y0, height);
    }
    w->cx0 = lo;
    w->width = hi - lo;
    w->height = height;
    w->first = w->produced = top;
    if (w->levels == 0) {
        auto bytes = jp2::checkedMul(w->width + 1, w->sample_size);
        if (!bytes) return JP2_ERR_MEMORY;
        w->ll = jp2::allocArray<unsigned char>(memory, *bytes);
        return w->ll ? JP2_OK : JP2_ERR_MEMORY;
    }
    w->level = jp2::allocArray<Level>(memory, w->levels);
    if (!w->level) return JP2_ERR_MEMORY;
    const unsigned steps =
        w->path == JP2_WAVELET_97_FIXED || w->path == JP2_WAVELET_97_FLOAT ? 4 : 2;
    for (unsigned i = 0; i < w->levels; ++i) {
        Level& l = w->level[i];
        l.x0 = x0;
        l.y0 = y0;
        l.width = width;
        l.height = height;
        l.resolution = w->total - dropped - i;
        widen(l, lo, hi);
        startRows(l, top, height == 1 ? 0 : steps);
        if (i == 0) w->offset = w->cx0 - l.cx0;
        long status = allocateLevel(l, memory, w->sample_size);
        if (status != JP2_OK) return status;
        // What the level below must give exactly: the low half of these
        // columns, from the low row of the first even row made.
        const Halves v = halvesOf(l);
        lo = v.low0;
        hi = v.low0 + v.nLow;
        top = lowCount(y0, l.first);
        width = lowCount(x0, width);
        height = lowCount(y0, height);
        x0 = (x0 + 1) / 2;
        y0 = (y0 + 1) / 2;
    }
    return JP2_OK;
}

}  // namespace

long JP2_Wavelet_Decomp_New(JP2_Wavelet_Decomp_S** object, JP2_Memory_S* memory, int path,
                            uint64_t x0, uint64_t y0, uint64_t width, uint64_t height,
                            unsigned levels, unsigned dropped, JP2_Band_Line_Source source,
                            void* param) {
    return JP2_Wavelet_Decomp_New_Window(object, memory, path, x0, y0, width, height, levels,
                                         dropped, nullptr, source, param);
}

long JP2_Wavelet_Decomp_New_Window(JP2_Wavelet_Decomp_S** object, JP2_Memory_S* memory, int path,
                                   uint64_t x0, uint64_t y0, uint64_t width, uint64_t height,
                                   unsigned levels, unsigned dropped,
                                   const JP2_Wavelet_Window_S* window, JP2_Band_Line_Source source,
                                   void* param) {
    if (!object || !source || levels > 32 || dropped > levels || path < JP2_WAVELET_53_SHORT ||
        path > JP2_WAVELET_97_FLOAT)
        return JP2_ERR_INTERNAL;
    *object = nullptr;
    auto* w = jp2::allocArray<JP2_Wavelet_Decomp_S>(memory, 1);
    if (!w) return JP2_ERR_MEMORY;
    w->path = path;
    w->sample_size = sampleSize(path);
    w->total = levels;
    w->levels = levels - dropped;
    w->source = source;
    w->param = param;
    long status = buildLevels(w, memory, x0, y0, width, height, dropped, window);
    if (status != JP2_OK) {
        JP2_Wavelet_Decomp_Delete(&w, memory);
        return status;
    }
    *object = w;
    return JP2_OK;
}

long JP2_Wavelet_Decomp_Delete(JP2_Wavelet_Decomp_S** object, JP2_Memory_S* memory) {
    if (!object || !*object) return JP2_ERR_NULL_ARGUMENT;
    JP2_Wavelet_Decomp_S* w = *object;
    *object = nullptr;
    freeLevels(w, memory);
    jp2::freeArray(memory, w);
    return JP2_OK;
}

uint64_t JP2_Wavelet_Decomp_Width(const JP2_Wavelet_Decomp_S* w) { return w ? w->width : 0; }
uint64_t JP2_Wavelet_Decomp_Height(const JP2_Wavelet_Decomp_S* w) { return w ? w->height : 0; }
uint64_t JP2_Wavelet_Decomp_First_Line(const JP2_Wavelet_Decomp_S* w) { return w ? w->first : 0; }

long JP2_Wavelet_Decomp_Next_Line(JP2_Wavelet_Decomp_S* w, const void** line) {
    if (!w || !line) return JP2_ERR_NULL_ARGUMENT;
    *line = nullptr;
    if (w->produced >= w->height) return JP2_OK;
    switch (w->path) {
        case JP2_WAVELET_53_SHORT:
            return nextLine<jp2::Filter53<int16_t>, int16_t>(w, line);
        case JP2_WAVELET_53_LONG:
            return nextLine<jp2::Filter53<int32_t>, int32_t>(w, line);
        case JP2_WAVELET_97_FIXED:
            return nextLine<jp2::Filter97Fixed, int16_t>(w, line);
        default:
            return nextLine<jp2::Filter97Float, float>(w, line);
    }
}
