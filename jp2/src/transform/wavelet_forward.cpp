/*
 * Runs a multi-level wavelet split row by row, without ever holding the whole image. A row enters
 * at level 0 and is copied into that level's pool. The vertical lifting steps then run as soon as
 * the neighbouring rows allow, and each finished row is split into a low and a high half. Halves
 * go to the sink, except that the low half of an even row becomes the next input row of the level
 * below, so one call can recurse through all levels. A non-zero status from the sink ends the
 * chain and reaches the caller.
 */
#include "transform/wavelet_forward.h"

#include <cstring>

#include "support/checked_math.h"
#include "transform/wavelet_kernels.h"
#include "transform/wavelet_split.h"

namespace {

constexpr uint64_t kPoolRows = 16;  // rows one level may hold at once (9/7 needs about 8)

// Row numbers count from the level's own top and keep first <= emitted <= received <= height. Rows
// first to received - 1 are held, so that span must not exceed kPoolRows.
struct Level {
    uint64_t x0, y0, width, height;
    uint64_t received;  // rows that arrived
    uint64_t emitted;   // rows finished and split, in order
    uint64_t first;     // oldest row still held
    unsigned char* pool;
    // Last lifting step each slot's row has been through, counting steps that passed it over
    // because of its parity.
    int8_t stage[kPoolRows];
    unsigned char* work;  // one row
    unsigned char* low;   // one row's low half
    unsigned char* high;  // one row's high half
};

}  // namespace

struct JP2_Wavelet_Comp_S {
    int path;
    size_t sample_size;
    unsigned levels;
    // level[0] covers the full rectangle, and each later entry covers the low half of the one
    // before.
    Level* level;
    JP2_Band_Line_Sink sink;
    void* param;
};

namespace {

size_t sampleSize(int path) {
    return path == JP2_WAVELET_53_LONG ? 4 : (path == JP2_WAVELET_97_FLOAT ? sizeof(float) : 2);
}

template <typename T>
T* row(Level& l, uint64_t i) {
    // Rows share slots modulo kPoolRows: row 18 reuses the slot of row 2, which must have been
    // released by then.
    return reinterpret_cast<T*>(l.pool) + (i % kPoolRows) * l.width;
}

// Counts the even absolute positions in [origin, origin + n); highCount counts the odd ones. For
// origin 3 and n 4 (columns 3 to 6), low gives 4 - 2 = 2 and high gives 3 - 1 = 2.
uint64_t lowCount(uint64_t origin, uint64_t n) { return (origin + n + 1) / 2 - (origin + 1) / 2; }
uint64_t highCount(uint64_t origin, uint64_t n) { return (origin + n) / 2 - origin / 2; }

template <typename F, typename T>
long put(JP2_Wavelet_Comp_S* w, unsigned level, const T* line);

// Splits finished row i horizontally and hands its halves on.
template <typename F, typename T>
long emitRow(JP2_Wavelet_Comp_S* w, unsigned index, uint64_t i) {
    Level& l = w->level[index];
    T* r = row<T>(l, i);
    const bool lowRow = ((l.y0 + i) & 1) == 0;
    // A lone row has no neighbours to lift from; on an odd position it is doubled instead, which
    // the inverse transform undoes by halving.
    if (l.height == 1 && !lowRow)
        for (uint64_t x = 0; x < l.width; ++x) r[x] = F::twice(r[x]);
    T* lo = reinterpret_cast<T*>(l.low);
    T* hi = reinterpret_cast<T*>(l.high);
    if (l.width >= 2)
        jp2::splitRowFast<F>(r, l.width, l.x0, lo, hi);
    else
        jp2::splitRow<F>(r, l.width, l.x0, reinterpret_cast<T*>(l.work), lo, hi);
    const uint64_t nLow = lowCount(l.x0, l.width), nHigh = highCount(l.x0, l.width);
    long status = JP2_OK;
    if (lowRow) {
        // The sink is called even for an empty half, with a count of 0, as for HL when a single
        // column lies on an even position.
        status = w->sink(w->param, index, JP2_SUBBAND_HL, hi, nHigh);
        if (status == JP2_OK) {
            // The next level copies lo before put returns, so this level's buffer is free for its
            // next row.
            status = index + 1 < w->levels ? put<F>(w, index + 1, lo)
                                           : w->sink(w->param, index, JP2_SUBBAND_LL, lo, nLow);
        }
    } else {
        status = w->sink(w->param, index, JP2_SUBBAND_LH, lo, nLow);
        if (status == JP2_OK) status = w->sink(w->param, index, JP2_SUBBAND_HH, hi, nHigh);
    }
    return status;
}

// Moves row i on by one step and returns true, or returns false if a neighbour is not ready. Needs
// at least two rows, since the mirroring below would otherwise pick a row that does not exist.
template <typename F, typename T>
bool tryStep(Level& l, uint64_t i) {
    const int8_t s = l.stage[i % kPoolRows];
    const int k = s + 1;
    const unsigned parity = static_cast<unsigned>((l.y0 + i) & 1);
    // This step changes only rows of the other parity, so the row advances with its samples
    // untouched.
    if (jp2::stepParity(k) != parity) {
        l.stage[i % kPoolRows] = static_cast<int8_t>(k);
        return true;
    }
    // At the top and bottom edges the missing neighbour is replaced by the one on the other side:
    // row 0 uses row 1 twice.
    const uint64_t left = i > 0 ? i - 1 : i + 1;
    const uint64_t right = i + 1 < l.height ? i + 1 : i - 1;
    // Must come before the stage test, because the slot of a row that has not arrived still
    // describes an older row.
    if (left >= l.received || right >= l.received) return false;
    // A neighbour already at stage k is fine too: step k left it unchanged, and step k + 1 cannot
    // touch it until this row has reached k.
    if (l.stage[left % kPoolRows] < k - 1 || l.stage[right % kPoolRows] < k - 1) return false;
    T* c = row<T>(l, i);
    const T* a = row<T>(l, left);
    const T* b = row<T>(l, right);
    jp2::liftRows<F>(k, c, a, b, l.width);
    l.stage[i % kPoolRows] = static_cast<int8_t>(k);
    return true;
}

// REQUIRES: row i has arrived or lies beyond the level.
bool finished(const Level& l, uint64_t i, int steps) {
    return i >= l.height || l.stage[i % kPoolRows] >= steps;
}

// Runs every lifting step whose inputs are ready, then emits and releases rows in order.
template <typename F, typename T>
long advance(JP2_Wavelet_Comp_S* w, unsigned index) {
    Level& l = w->level[index];
    if (l.height >= 2) {
        bool progress = true;
        while (progress) {
            progress = false;
            // One pass is not enough, as a lower row can unblock one already visited. If step 1
            // lifts odd rows, the arrival of row 2 lets row 1 take it, and only the next pass can
            // give row 0 its step 2.
            for (uint64_t i = l.first; i < l.received; ++i)
                while (l.stage[i % kPoolRows] < F::steps && tryStep<F, T>(l, i)) progress = true;
        }
    } else if (l.received == 1) {
        l.stage[0] = F::steps;
    }
    while (l.emitted < l.received && finished(l, l.emitted, F::steps)) {
        long status = emitRow<F, T>(w, index, l.emitted);
        if (status != JP2_OK) return status;
        ++l.emitted;
    }
    // A row is released once emitted and its lower neighbour no longer needs it
    // (the upper one was released before it, hence finished).
    while (l.first < l.emitted) {
        const uint64_t below = l.first + 1;
        // The received test keeps a stale stage in the slot of a row still to come from counting
        // as finished.
        const bool done =
            below >= l.height || (below < l.received && l.stage[below % kPoolRows] >= F::steps);
        if (!done) break;
        ++l.first;
    }
    return JP2_OK;
}

template <typename F, typename T>
long put(JP2_Wavelet_Comp_S* w, unsigned index, const T* line) {
    Level& l = w->level[index];
    if (l.received >= l.height) return JP2_ERR_INTERNAL;
    // Refuses the row rather than overwrite a slot that is still held.
    if (l.received - l.first >= kPoolRows) return JP2_ERR_INTERNAL;
    const uint64_t i = l.received;
    if (l.width > 0) std::memcpy(row<T>(l, i), line, sizeof(T) * l.width);
    // The slot keeps the stage of its previous row, which would make the new one look finished.
    l.stage[i % kPoolRows] = 0;
    ++l.received;
    return advance<F, T>(w, index);
}

void freeLevels(JP2_Wavelet_Comp_S* w, JP2_Memory_S* memory) {
    if (!w->level) return;
    for (unsigned i = 0; i < w->levels; ++i) {
        jp2::freeArray(memory, w->level[i].pool);
        jp2::freeArray(memory, w->level[i].work);
        jp2::freeArray(memory, w->level[i].low);
        jp2::freeArray(memory, w->level[i].high);
    }
    jp2::freeArray(memory, w->level);
}

long allocateLevel(Level& l, JP2_Memory_S* memory, size_t sample) {
    const uint64_t rowBytes = (l.width + 1) * sample;  // +1: a row of 0 samples still gets a block
    auto poolBytes = jp2::checkedMul(rowBytes, kPoolRows);
    if (!poolBytes) return JP2_ERR_MEMORY;
    l.pool = jp2::allocArray<unsigned char>(memory, *poolBytes);
    l.work = jp2::allocArray<unsigned char>(memory, rowBytes);
    l.low = jp2::allocArray<unsigned char>(memory, rowBytes);
    l.high = jp2::allocArray<unsigned char>(memory, rowBytes);
    return (l.pool && l.work && l.low && l.high) ? JP2_OK : JP2_ERR_MEMORY;
}

}  // namespace

long JP2_Wavelet_Comp_New(JP2_Wavelet_Comp_S** object, JP2_Memory_S* memory, int path, uint64_t x0,
                          uint64_t y0, uint64_t width, uint64_t height, unsigned levels,
                          JP2_Band_Line_Sink sink, void* param) {
    // The path check matters later: Next_Line treats every value other than the first three as
    // float.
    if (!object || !sink || levels < 1 || levels > 32 || path < JP2_WAVELET_53_SHORT ||
        path > JP2_WAVELET_97_FLOAT)
        return JP2_ERR_INTERNAL;
    *object = nullptr;
    auto* w = jp2::allocArray<JP2_Wavelet_Comp_S>(memory, 1);
    if (!w) return JP2_ERR_MEMORY;
    w->path = path;
    w->sample_size = sampleSize(path);
    w->levels = levels;
    w->sink = sink;
    w->param = param;
    w->level = jp2::allocArray<Level>(memory, levels);
    long status = w->level ? JP2_OK : JP2_ERR_MEMORY;
    for (unsigned i = 0; i < levels && status == JP2_OK; ++i) {
        Level& l = w->level[i];
        l.x0 = x0;
        l.y0 = y0;
        l.width = width;
        l.height = height;
        status = allocateLevel(l, memory, w->sample_size);
        // The next level's rectangle is the low half of this one. Both counts need the old origin,
        // so x0 and y0 change last: x0 3 with width 4 becomes x0 2 with width 2.
        width = lowCount(x0, width);
        height = lowCount(y0, height);
        x0 = (x0 + 1) / 2;
        y0 = (y0 + 1) / 2;
    }
    if (status != JP2_OK) {
        // Frees the partly built object through the local pointer, so the caller's *object stays
        // null.
        JP2_Wavelet_Comp_Delete(&w, memory);
        return status;
    }
    *object = w;
    return JP2_OK;
}

long JP2_Wavelet_Comp_Delete(JP2_Wavelet_Comp_S** object, JP2_Memory_S* memory) {
    if (!object || !*object) return JP2_ERR_NULL_ARGUMENT;
    JP2_Wavelet_Comp_S* w = *object;
    *object = nullptr;
    freeLevels(w, memory);
    jp2::freeArray(memory, w);
    return JP2_OK;
}

// The path fixes the filter and sample type here, and every deeper level runs with the same pair.
// The line must be non-null even when the width is 0.
long JP2_Wavelet_Comp_Next_Line(JP2_Wavelet_Comp_S* w, const void* line) {
    if (!w || !line) return JP2_ERR_NULL_ARGUMENT;
    switch (w->path) {
        case JP2_WAVELET_53_SHORT:
            return put<jp2::Filter53<int16_t>>(w, 0, static_cast<const int16_t*>(line));
        case JP2_WAVELET_53_LONG:
            return put<jp2::Filter53<int32_t>>(w, 0, static_cast<const int32_t*>(line));
        case JP2_WAVELET_97_FIXED:
            return put<jp2::Filter97Fixed>(w, 0, static_cast<const int16_t*>(line));
        default:
            return put<jp2::Filter97Float>(w, 0, static_cast<const float*>(line));
    }
}
