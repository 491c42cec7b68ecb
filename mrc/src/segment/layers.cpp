// Foreground and background layer generators. Three stages run whenever a
// block row is complete: block means of cell row X, a first fill of row X-1
// from its 3x3 neighbours, and a second fill of row X-3 from its 5x5
// window, which then leaves as layer row X-3.
#include "segment/layers.h"

#include <cstring>
#include <initializer_list>

#include "runtime/memory_helpers.h"
#include "segment/segmentation_object.h"

namespace {

constexpr uint64_t kFirstRows = 3;
constexpr uint64_t kSecondRows = 5;

}  // namespace

struct JPM_Segmentation_Layer_S {
    uint64_t layer_width;
    uint64_t layer_height;
    uint64_t layer_bytes;
    uint64_t samples;
    int yuv;
    int foreground;
    int plain_means;  // background in mode 4: block means only
    uint64_t width;
    uint64_t height;
    uint64_t line_bytes;
    uint64_t delay;
    uint64_t factor;
    uint64_t factor4;
    uint64_t ring_lines;
    unsigned char* image_ring;
    unsigned char* class_ring;
    unsigned char* value1;
    unsigned char* weight1;
    unsigned char* value2;
    unsigned char* weight2;
    unsigned char* out;
    JPM_Callback_Line callback;
    void* param;
    unsigned char* block;
};

namespace {

using Layer = JPM_Segmentation_Layer_S;

inline bool CleanBackground(uint8_t c) { return (c & 0x60) == 0x20; }
inline bool CleanText(uint8_t c) { return (c & 0xC0) == 0x80; }
inline bool AnyBackground(uint8_t c) { return (c & 0x20) != 0; }
inline bool AnyText(uint8_t c) { return (c & 0x80) != 0; }

const unsigned char* ImageRow(const Layer* g, uint64_t y) {
    return g->image_ring + (y % g->ring_lines) * g->line_bytes;
}
const unsigned char* ClassRow(const Layer* g, uint64_t y) {
    return g->class_ring + (y % g->ring_lines) * g->width;
}
unsigned char* Value1(Layer* g, uint64_t r) {
    return g->value1 + (r % kFirstRows) * g->layer_bytes;
}
unsigned char* Weight1(Layer* g, uint64_t r) {
    return g->weight1 + (r % kFirstRows) * g->layer_width;
}
unsigned char* Value2(Layer* g, uint64_t r) {
    return g->value2 + (r % kSecondRows) * g->layer_bytes;
}
unsigned char* Weight2(Layer* g, uint64_t r) {
    return g->weight2 + (r % kSecondRows) * g->layer_width;
}

uint64_t ClampRow(int64_t r, uint64_t rows) {
    if (r < 0) return 0;
    return static_cast<uint64_t>(r) >= rows ? rows - 1 : static_cast<uint64_t>(r);
}

struct Sums {
    uint64_t n = 0;
    uint64_t s[3] = {0, 0, 0};
    void add(const unsigned char* pixel, uint64_t spp) {
        ++n;
        for (uint64_t c = 0; c < spp; ++c) s[c] += pixel[c];
    }
};

// Pixels of the one-pixel frame around a block, of the layer's class marked or not.
void AddFrame(const Layer* g, uint64_t x_row, uint64_t j, uint64_t last_row, Sums& sums) {
    const uint64_t f = g->factor, spp = g->samples;
    const uint64_t top = x_row * f, left = j * f;
    const uint64_t r0 = top > 0 ? top - 1 : 0, c0 = left > 0 ? left - 1 : 0;
    const uint64_t block_end = top + f < g->height ? top + f : g->height;
    const uint64_t column_end = left + f + 1 < g->width ? left + f + 1 : g->width;
    auto counts = [g](uint8_t c) { return g->foreground ? AnyText(c) : AnyBackground(c); };
    for (uint64_t y : {r0, r0 + f + 1}) {
        if (y >= g->height || y > last_row) continue;  // beyond the page, or not arrived yet
        const unsigned char* image = ImageRow(g, y);
        const unsigned char* classes = ClassRow(g, y);
        for (uint64_t x = c0; x < column_end; ++x)
            if (counts(classes[x])) sums.add(image + x * spp, spp);
    }
    for (uint64_t x : {c0, c0 + f + 1}) {
        if (x >= g->width) continue;
        for (uint64_t y = top; y < block_end; ++y)
            if (counts(ClassRow(g, y)[x])) sums.add(ImageRow(g, y) + x * spp, spp);
    }
}

// The clean pixels of the layer's class in columns [left, right) of one row,
// added to `sums`. Specialised by layer and sample count: this runs for every
// page pixel of both layers.
template <bool kForeground, uint64_t kSpp>
void AddCleanPixels(const unsigned char* image, const unsigned char* classes, uint64_t left,
                    uint64_t right, Sums& sums) {
    for (uint64_t x = left; x < right; ++x) {
        const bool clean = kForeground ? CleanText(classes[x]) : CleanBackground(classes[x]);
        if (!clean) continue;
        ++sums.n;
        for (uint64_t c = 0; c < kSpp; ++c) sums.s[c] += image[x * kSpp + c];
    }
}

using AddCleanRoutine = void (*)(const unsigned char*, const unsigned char*, uint64_t, uint64_t,
                                 Sums&);

AddCleanRoutine PickAddClean(const Layer* g) {
    if (g->samples == 1) return g->foreground ? AddCleanPixels<true, 1> : AddCleanPixels<false, 1>;
    return g->foreground ? AddCleanPixels<true, 3> : AddCleanPixels<false, 3>;
}

// Stage 1: means and weights of cell row X.
void BlockMeans(Layer* g, uint64_t x_row, uint64_t last_row) {
    const uint64_t f = g->factor, spp = g->samples, f2 = f * f;
    unsigned char* values = Value1(g, x_row);
    unsigned char* weights = Weight1(g, x_row);
    std::memset(values, 128, g->layer_bytes);
    std::memset(weights, 0, g->layer_width);
    const uint64_t top = x_row * f, end = top + f < g->height ? top + f : g->height;
    const AddCleanRoutine add_clean = PickAddClean(g);
    for (uint64_t j = 0; j < g->layer_width; ++j) {
        const uint64_t left = j * f, right = left + f < g->width ? left + f : g->width;
        Sums sums;
        for (uint64_t y = top; y < end; ++y)
            add_clean(ImageRow(g, y), ClassRow(g, y), left, right, sums);
        const uint64_t k = sums.n;
        bool frame = g->foreground ? (f2 / 9 < k && k < f2 / 3) : (0 < k && k < f2 / 3);
        if (frame) AddFrame(g, x_row, j, last_row, sums);
        const bool valued = g->foreground ? sums.n > 2 * (f2 / 9) : sums.n > 0;
        if (valued)
            for (uint64_t c = 0; c < spp; ++c)
                values[j * spp + c] = static_cast<unsigned char>((sums.s[c] + sums.n / 2) / sums.n);
        weights[j] = static_cast<unsigned char>(k * k * 255 / g->factor4);
    }
}

// Stage 2: first fill of cell row r from its 3x3 neighbourhood.
void FirstFill(Layer* g, uint64_t r) {
    const uint64_t spp = g->samples, wl = g->layer_width, hl = g->layer_height;
    const unsigned char* values = Value1(g, r);
    const unsigned char* weights = Weight1(g, r);
    unsigned char* out_values = Value2(g, r);
    unsigned char* out_weights = Weight2(g, r);
    std::memcpy(out_values, values, g->layer_bytes);
    if (g->foreground)
        std::memset(out_weights, 0, wl);
    else
        std::memcpy(out_weights, weights, wl);
    for (uint64_t j = 0; j < wl; ++j) {
        const uint64_t w = weights[j];
        if (w == 255) {
            out_weights[j] = 255;
            continue;
        }
        uint64_t total = 0, sum[3] = {0, 0, 0}, all = 0;
        for (int64_t dr = -1; dr <= 1; ++dr) {
            const uint64_t row = ClampRow(static_cast<int64_t>(r) + dr, hl);
            const unsigned char* nv = Value1(g, row);
            const unsigned char* nw = Weight1(g, row);
            for (int64_t dc = -1; dc <= 1; ++dc) {
                const int64_t col = static_cast<int64_t>(j) + dc;
                if (col < 0 || static_cast<uint64_t>(col) >= wl) continue;
                const uint64_t cw = nw[col];
                all += cw;
                bool counts = g->foreground ? cw >= w : (cw > w && !(dr == 0 && dc == 0));
                if (!counts) continue;
                total += cw;
                for (uint64_t c = 0; c < spp; ++c)
                    sum[c] += nv[static_cast<uint64_t>(col) * spp + c] * cw;
            }
        }
        if (g->foreground) {
            if (all > 255 / g->factor4 && total > 0) {
                for (uint64_t c = 0; c < spp; ++c)
                    out_values[j * spp + c] =
                        static_cast<unsigned char>((sum[c] + total / 2) / total);
                out_weights[j] = 1;
            }
            if (w > 128)
                out_weights[j] = 255;
            else if (w > 0)
                out_weights[j] = static_cast<unsigned char>(w);
        } else if (total > 0) {
            for (uint64_t c = 0; c < spp; ++c)
                out_values[j * spp + c] = static_cast<unsigned char>((sum[c] + total / 2) / total);
            out_weights[j] = static_cast<unsigned char>(w > 1 ? w : 1);
        }
    }
}

// The 5x5 window of cell row h around column j, rows clamped into the layer.
struct Window {
    uint64_t rows[5];
    uint64_t first_column;
    uint64_t columns;
};

Window MakeWindow(const Layer* g, uint64_t h, uint64_t j) {
    Window w{};
    for (int64_t i = 0; i < 5; ++i)
        w.rows[i] = ClampRow(static_cast<int64_t>(h) + i - 2, g->layer_height);
    w.first_column = j >= 2 ? j - 2 : 0;
    const uint64_t last = j + 2 < g->layer_width ? j + 2 : g->layer_width - 1;
    w.columns = last - w.first_column + 1;
    return w;
}

// Background flood over the window from the cell, towards ever stronger cells.
bool Flood(Layer* g, const Window& win, uint64_t h, uint64_t j, uint64_t sum[3], uint64_t& total) {
    const uint64_t spp = g->samples;
    bool visited[5][5] = {};
    uint8_t queue[25][2];
    uint64_t head = 0, tail = 0;
    const uint64_t start_row = h < 2 ? h : 2, start_column = j - win.first_column;
    visited[start_row][start_column] = true;
    queue[tail][0] = static_cast<uint8_t>(start_row);
    queue[tail++][1] = static_cast<uint8_t>(start_column);
    while (head < tail) {
        const uint64_t wr = queue[head][0], wc = queue[head++][1];
        const uint64_t column = win.first_column + wc;
        const uint64_t cw = Weight2(g, win.rows[wr])[column];
        const unsigned char* value = Value2(g, win.rows[wr]) + column * spp;
        total += cw;
        for (uint64_t c = 0; c < spp; ++c) sum[c] += value[c] * cw;
        if (wr < 1 || wr > 3 || wc == 0 || wc + 1 >= win.columns) continue;
        const int step[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (const auto& s : step) {
            const uint64_t nr = wr + static_cast<uint64_t>(s[0]),
                           nc = wc + static_cast<uint64_t>(s[1]);
            if (visited[nr][nc]) continue;
            visited[nr][nc] = true;
            if (Weight2(g, win.rows[nr])[win.first_column + nc] > cw) {
                queue[tail][0] = static_cast<uint8_t>(nr);
                queue[tail++][1] = static_cast<uint8_t>(nc);
            }
        }
    }
    return total > 0;
}

// Stage 3: second fill of cell row h and its output.
long SecondFill(Layer* g, uint64_t h) {
    const uint64_t spp = g->samples, wl = g->layer_width;
    unsigned char* values = Value2(g, h);
    unsigned char* weights = Weight2(g, h);
    for (uint64_t j = 0; j < wl; ++j) {
        const uint64_t w = weights[j];
        if (w == 255) continue;
        const Window win = MakeWindow(g, h, j);
        uint64_t sum[3] = {0, 0, 0}, total = 0;
        unsigned char* cell = values + j * spp;
        if (!g->foreground && w > 0) {
            if (Flood(g, win, h, j, sum, total))
                for (uint64_t c = 0; c < spp; ++c)
                    cell[c] = static_cast<unsigned char>((sum[c] + total / 2) / total);
            continue;
        }
        const uint64_t r_first = (!g->foreground || w == 0) ? 0 : 1;
        const uint64_t r_last = (!g->foreground || w == 0) ? 4 : 3;
        for (uint64_t wr = r_first; wr <= r_last; ++wr) {
            const unsigned char* nv = Value2(g, win.rows[wr]);
            const unsigned char* nw = Weight2(g, win.rows[wr]);
            for (uint64_t k = 0; k < win.columns; ++k) {
                const uint64_t column = win.first_column + k;
                if (g->foreground && w > 0 && (column + 1 < j || column > j + 1)) continue;
                const uint64_t cw = nw[column];
                if (cw <= w) continue;
                if (g->foreground) {
                    ++total;
                    for (uint64_t c = 0; c < spp; ++c) sum[c] += nv[column * spp + c];
                } else {
                    total += cw;
                    for (uint64_t c = 0; c < spp; ++c) sum[c] += nv[column * spp + c] * cw;
                }
            }
        }
        if (g->foreground) {
            if (total > 0)
                for (uint64_t c = 0; c < spp; ++c)
                    cell[c] = static_cast<unsigned char>((2 * total + 4 * sum[c]) / (4 * total));
            if (w == 0) weights[j] = 64;
        } else if (total > 0) {
            for (uint64_t c = 0; c < spp; ++c)
                cell[c] = static_cast<unsigned char>((sum[c] + total / 2) / total);
            weights[j] = 1;
        }
    }
    std::memcpy(g->out, values, g->layer_bytes);
    if (g->yuv) JPM_Misc_YUV_to_RGB(g->out, g->out, wl);
    return g->callback(g->out, 0, spp - 1, h, 0, wl, g->param);
}

// Background in mode 4: the rounded mean of each block.
long PlainMeans(Layer* g, uint64_t b) {
    const uint64_t f = g->factor, spp = g->samples;
    if (b % f != f - 1) return 0;
    const uint64_t o = b / f, first = o * f, end = first + f < g->height ? first + f : g->height;
    for (uint64_t k = 0; k < g->layer_width; ++k) {
        const uint64_t x0 = k * f, x1 = x0 + f < g->width ? x0 + f : g->width;
        const uint64_t count = (x1 - x0) * (end - first);
        for (uint64_t c = 0; c < spp; ++c) {
            uint64_t sum = 0;
            for (uint64_t y = first; y < end; ++y)
                for (uint64_t x = x0; x < x1; ++x) sum += ImageRow(g, y)[x * spp + c];
            g->out[k * spp + c] = static_cast<unsigned char>((sum + count / 2) / count);
        }
    }
    return g->callback(g->out, 0, spp - 1, o, 0, g->layer_width, g->param);
}

long Step(Layer* g, uint64_t b, const unsigned char* image_line, const unsigned char* class_line) {
    if (b < g->height) {
        std::memcpy(g->image_ring + (b % g->ring_lines) * g->line_bytes, image_line, g->line_bytes);
        if (!g->plain_means)
            std::memcpy(g->class_ring + (b % g->ring_lines) * g->width, class_line, g->width);
    }
    if (g->plain_means) return PlainMeans(g, b);
    const uint64_t f = g->factor;
    if (b == 0 || b % f != 0) return 0;
    const auto x_row = static_cast<int64_t>((b - 1) / f);
    const auto hl = static_cast<int64_t>(g->layer_height);
    if (x_row < hl) BlockMeans(g, static_cast<uint64_t>(x_row), b);
    if (x_row - 1 >= 0 && x_row - 1 < hl) FirstFill(g, static_cast<uint64_t>(x_row - 1));
    if (x_row - 3 >= 0 && x_row - 3 < hl) return SecondFill(g, static_cast<uint64_t>(x_row - 3));
    return 0;
}

long Generate(Layer* g, uint64_t row, const unsigned char* image_line,
              const unsigned char* class_line) {
    if (g == nullptr) return 0;
    long status = Step(g, row, image_line, class_line);
    if (status != 0 || row + 1 != g->height) return status;
    for (uint64_t b = g->height; b < g->height + g->delay && status == 0; ++b)
        status = Step(g, b, nullptr, nullptr);
    return status;
}

long Create(Layer** out, JPM_Memory_S* memory, const JPM_Segmentation_S* seg,
            JPM_Callback_Line callback, void* param, uint64_t factor, bool foreground) {
    if (out == nullptr) return 0;
    auto* g = mrc::AllocRecord<Layer>(memory);
    *out = g;
    if (g == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    const uint64_t f = factor == 0 ? 1 : factor;
    g->factor = f;
    g->factor4 = f * f * f * f;
    g->foreground = foreground ? 1 : 0;
    g->plain_means = (!foreground && seg->mode == 4) ? 1 : 0;
    g->samples = seg->samples;
    g->yuv = (seg->colourspace == JPM_COLOURSPACE_SRGB && (foreground || seg->mode != 4)) ? 1 : 0;
    g->width = seg->width;
    g->height = seg->height;
    g->line_bytes = seg->width * seg->samples;
    g->layer_width = (g->width + f - 1) / f;
    g->layer_height = (g->height + f - 1) / f;
    g->layer_bytes = g->layer_width * g->samples;
    g->delay = g->plain_means ? f - 1 : 4 * f + 1;
    g->ring_lines = g->plain_means ? f : f + 2;
    g->callback = callback;
    g->param = param;
    const uint64_t lb = JPM_Memory_Align(g->layer_bytes), lw = JPM_Memory_Align(g->layer_width);
    const uint64_t bytes = JPM_Memory_Align(g->ring_lines * g->line_bytes) +
                           (g->plain_means ? 0 : JPM_Memory_Align(g->ring_lines * g->width)) +
                           (kFirstRows + kSecondRows) * (lb + lw) + lb;
    g->block = mrc::AllocZeroedArray<unsigned char>(memory, bytes);
    if (g->block == nullptr) {
        mrc::FreeAndClear(memory, out);
        return JPM_ERROR_OUT_OF_MEMORY;
    }
    unsigned char* at = g->block;
    auto take = [&at](uint64_t size) {
        unsigned char* p = at;
        at += JPM_Memory_Align(size);
        return p;
    };
    g->image_ring = take(g->ring_lines * g->line_bytes);
    g->class_ring = g->plain_means ? nullptr : take(g->ring_lines * g->width);
    g->value1 = take(kFirstRows * lb);
    g->weight1 = take(kFirstRows * lw);
    g->value2 = take(kSecondRows * lb);
    g->weight2 = take(kSecondRows * lw);
    g->out = take(lb);
    return 0;
}

long Destroy(Layer** g, JPM_Memory_S* memory) {
    if (g == nullptr || *g == nullptr) return 0;
    long status = mrc::FreeAndClear(memory, &(*g)->block);
    if (status == 0) status = mrc::FreeAndClear(memory, g);
    return status;
}

}  // namespace

long JPM_Segmentation_Back_New(Layer** generator, JPM_Memory_S* memory,
                               const JPM_Segmentation_S* seg, JPM_Callback_Line callback,
                               void* param, uint64_t factor) {
    return Create(generator, memory, seg, callback, param, factor, false);
}

long JPM_Segmentation_Fore_New(Layer** generator, JPM_Memory_S* memory,
                               const JPM_Segmentation_S* seg, JPM_Callback_Line callback,
                               void* param, uint64_t factor) {
    return Create(generator, memory, seg, callback, param, factor, true);
}

long JPM_Segmentation_Back_Delete(Layer** generator, JPM_Memory_S* memory) {
    return Destroy(generator, memory);
}

long JPM_Segmentation_Fore_Delete(Layer** generator, JPM_Memory_S* memory) {
    return Destroy(generator, memory);
}

long JPM_Segmentation_Back_Generate(Layer* generator, const JPM_Segmentation_S* /*segmentation*/,
                                    uint64_t row, const unsigned char* image_line,
                                    const unsigned char* class_line) {
    return Generate(generator, row, image_line, class_line);
}

long JPM_Segmentation_Fore_Generate(Layer* generator, uint64_t row, const unsigned char* image_line,
                                    const unsigned char* class_line) {
    return Generate(generator, row, image_line, class_line);
}
