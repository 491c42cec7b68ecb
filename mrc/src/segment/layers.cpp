// Foreground and background layer generators. Three stages run whenever a
// block row is complete: block means of cell row X, a first fill of row X-1
// from its 3x3 neighbours, and a second fill of row X-3 from its 5x5
// window, which then leaves as layer row X-3.
#include "segment/layers.h"

#include <cstring>
#include <initializer_list>

#include "runtime/memory_helpers.h"
#include "segment/divide.h"
#include "segment/layer_record.h"
#include "segment/segmentation_object.h"

namespace {

using namespace mrc::segment;

// Blocks of up to this many pixels look their weight up by clean-pixel count.
constexpr uint64_t kWeightTableCounts = 1024;

// These test the class bit alone, so a pixel that also carries the mark 0x40 still passes: 0xC0
// counts as text here, though CleanMasks rejects it. AddFrame relies on that to gather more pixels
// than the block's clean ones.
inline bool AnyBackground(uint8_t c) { return (c & 0x20) != 0; }
inline bool AnyText(uint8_t c) { return (c & 0x80) != 0; }

// All ones for a clean pixel of the layer's class (text not marked as an
// edge, or background not marked), else 0; by class byte.
struct CleanMasks {
    uint32_t text[256] = {};
    uint32_t background[256] = {};
    // Each table tests its class bit together with 0x40: 0x80 is clean text and 0xC0 is not, 0x20
    // is clean background and 0x60 is not. A mask of all ones keeps a sample when ANDed with it
    // and equals -1 in unsigned arithmetic, which is how AddBlock sums and counts without
    // branching.
    constexpr CleanMasks() {
        for (uint32_t c = 0; c < 256; ++c) {
            text[c] = (c & 0xC0) == 0x80 ? ~0u : 0u;
            background[c] = (c & 0x60) == 0x20 ? ~0u : 0u;
        }
    }
};
constexpr CleanMasks kCleanMasks;

// Count and sample sums behind one cell's mean. BlockMeansOf starts it from AddBlock's result and
// AddFrame may add to it, so n can be larger than the block's own clean count.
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

// The clean pixels of columns [x, x + columns) of the block's rows: their
// count and sample sums, without a branch per pixel. kColumns is `columns`
// when known at compile time, else 0.
template <bool kForeground, uint64_t kSpp, uint64_t kColumns>
inline uint32_t AddBlock(const Layer* g, uint64_t rows, uint64_t x, uint64_t columns,
                         uint32_t* sums) {
    const uint32_t* masks = kForeground ? kCleanMasks.text : kCleanMasks.background;
    const uint64_t end = x + (kColumns != 0 ? kColumns : columns);
    if (kForeground) {
        // Text is sparse: most blocks of the foreground hold none.
        uint32_t any = 0;
        // ORing the masks reads only class bytes, so an empty block returns before its image
        // samples are touched and leaves the caller's sums at zero.
        for (uint64_t r = 0; r < rows; ++r)
            for (uint64_t i = x; i < end; ++i) any |= masks[g->block_classes[r][i]];
        if (any == 0) return 0;
    }
    uint32_t clean = 0;
    for (uint64_t r = 0; r < rows; ++r) {
        const unsigned char* image = g->block_images[r];
        const unsigned char* classes = g->block_classes[r];
        for (uint64_t i = x; i < end; ++i) {
            const uint32_t mask = masks[classes[i]];
            clean -= mask;  // + 1 for each clean pixel
            for (uint64_t c = 0; c < kSpp; ++c) sums[c] += image[i * kSpp + c] & mask;
        }
    }
    return clean;
}

// The weight is 255 times the square of the clean share k / factor^2, rounded down, so only a
// completely clean block reaches 255, the value both fills leave alone. With factor 2, two clean
// pixels of four give 4 * 255 / 16 = 63.
unsigned char BlockWeight(const Layer* g, uint64_t k) {
    if (g->count_weight != nullptr) return g->count_weight[k];
    return static_cast<unsigned char>(k * k * 255 / g->factor4);
}

// Stage 1: means and weights of cell row X, block by block. kF is the block
// width when known at compile time, else 0; the last block may be narrower.
template <bool kForeground, uint64_t kSpp, uint64_t kF>
void BlockMeansOf(Layer* g, uint64_t x_row, uint64_t last_row) {
    const uint64_t f = kF != 0 ? kF : g->factor, f2 = f * f;
    unsigned char* values = Value1(g, x_row);
    unsigned char* weights = Weight1(g, x_row);
    // Cells that get no mean below keep the middle value 128 in every sample.
    std::memset(values, 128, g->layer_bytes);
    const uint64_t top = x_row * f, end = top + f < g->height ? top + f : g->height;
    // The lines of a cell row may wrap round the end of the ring, so they are not always
    // consecutive in memory. Their addresses are worked out once here, and AddBlock then uses them
    // for every cell.
    for (uint64_t y = top; y < end; ++y) {
        g->block_images[y - top] = ImageRow(g, y);
        g->block_classes[y - top] = ClassRow(g, y);
    }
    // Blocks below this index have all f columns and can use the fixed-width AddBlock. A width of
    // 10 with factor 4 gives two full blocks and a third of 2 columns, which goes through the
    // variable-width one.
    const uint64_t full = g->width / f;
    for (uint64_t j = 0; j < g->layer_width; ++j) {
        uint32_t s[kSpp] = {};
        const uint64_t k =
            j < full ? AddBlock<kForeground, kSpp, kF>(g, end - top, j * f, f, s)
                     : AddBlock<kForeground, kSpp, 0>(g, end - top, j * f, g->width - j * f, s);
        Sums sums;
        sums.n = k;
        for (uint64_t c = 0; c < kSpp; ++c) sums.s[c] = s[c];
        // A thinly filled block borrows its frame to steady the mean. With factor 4, f2 is 16 and
        // the divisions round down, so the foreground does this for 2 to 4 clean pixels and the
        // background for 1 to 4. The foreground then also needs more than 2 pixels in total before
        // it takes a mean.
        const bool frame = kForeground ? (f2 / 9 < k && k < f2 / 3) : (0 < k && k < f2 / 3);
        if (frame) AddFrame(g, x_row, j, last_row, sums);
        const bool valued = kForeground ? sums.n > 2 * (f2 / 9) : sums.n > 0;
        if (valued)
            for (uint64_t c = 0; c < kSpp; ++c)
                values[j * kSpp + c] =
                    static_cast<unsigned char>(Divide(sums.s[c] + sums.n / 2, sums.n));
        // The weight uses k and not sums.n, so borrowed frame pixels shift the mean without making
        // the cell look stronger. The divisor is that of a full block, so a cell cut off by the
        // page edge stays below 255 even when all its pixels are clean.
        weights[j] = BlockWeight(g, k);
    }
}

template <bool kForeground, uint64_t kSpp>
void BlockMeans(Layer* g, uint64_t x_row, uint64_t last_row) {
    // The common small factors become compile-time constants, which gives AddBlock's column loops
    // fixed bounds; the default case computes the same thing with the factor read at run time.
    switch (g->factor) {
        case 2:
            return BlockMeansOf<kForeground, kSpp, 2>(g, x_row, last_row);
        case 3:
            return BlockMeansOf<kForeground, kSpp, 3>(g, x_row, last_row);
        case 4:
            return BlockMeansOf<kForeground, kSpp, 4>(g, x_row, last_row);
        default:
            return BlockMeansOf<kForeground, kSpp, 0>(g, x_row, last_row);
    }
}

// Stage 3 and the output of its row.
long EmitRow(Layer* g, uint64_t h) {
    const uint64_t spp = g->samples, wl = g->layer_width;
    // The row is copied because later second fills still read row h in the ring, as part of the
    // windows of rows h + 1 and h + 2. Converting it in place would feed them converted colours.
    std::memcpy(g->out, Value2(g, h), g->layer_bytes);
    if (g->yuv) JPM_Misc_YUV_to_RGB(g->out, g->out, wl);
    return g->callback(g->out, 0, spp - 1, h, 0, wl, g->param);
}

template <bool kForeground, uint64_t kSpp>
long Cells(Layer* g, uint64_t b) {
    const auto x_row = static_cast<int64_t>((b - 1) / g->factor);
    const auto hl = static_cast<int64_t>(g->layer_height);
    if (x_row < hl) BlockMeans<kForeground, kSpp>(g, static_cast<uint64_t>(x_row), b);
    if (x_row - 1 >= 0 && x_row - 1 < hl)
        FirstFill<kForeground, kSpp>(g, static_cast<uint64_t>(x_row - 1));
    if (x_row - 3 < 0 || x_row - 3 >= hl) return 0;
    SecondFill<kForeground, kSpp>(g, static_cast<uint64_t>(x_row - 3));
    return EmitRow(g, static_cast<uint64_t>(x_row - 3));
}

// Background in mode 4: the rounded mean of each block.
long PlainMeans(Layer* g, uint64_t b) {
    const uint64_t f = g->factor, spp = g->samples;
    // A block row is complete on its last line, so the ring needs only factor lines here and no
    // line from the next block.
    if (b % f != f - 1) return 0;
    const uint64_t o = b / f, first = o * f, end = first + f < g->height ? first + f : g->height;
    for (uint64_t k = 0; k < g->layer_width; ++k) {
        const uint64_t x0 = k * f, x1 = x0 + f < g->width ? x0 + f : g->width;
        // Counts the pixels really present, so cells cut off by the right or bottom edge are still
        // true means.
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
    // Past the last line the image and class pointers are null and must not be read. The rings
    // then keep the final lines, which the remaining block means still use.
    if (b < g->height) {
        std::memcpy(g->image_ring + (b % g->ring_lines) * g->line_bytes, image_line, g->line_bytes);
        if (!g->plain_means)
            std::memcpy(g->class_ring + (b % g->ring_lines) * g->width, class_line, g->width);
    }
    if (g->plain_means) return PlainMeans(g, b);
    // The first line of the next block row triggers the work, because AddFrame may read that line
    // as the row below the block.
    if (b == 0 || b % g->factor != 0) return 0;
    if (g->samples == 1) return g->foreground ? Cells<true, 1>(g, b) : Cells<false, 1>(g, b);
    return g->foreground ? Cells<true, 3>(g, b) : Cells<false, 3>(g, b);
}

long Generate(Layer* g, uint64_t row, const unsigned char* image_line,
              const unsigned char* class_line) {
    if (g == nullptr) return 0;
    long status = Step(g, row, image_line, class_line);
    // The last line also drains the pipeline within the same call, so its caller can receive
    // several layer rows at once. A nonzero status, including one returned by the callback, ends
    // the run at once.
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
    g->fill_floor = 255 / g->factor4;
    g->foreground = foreground ? 1 : 0;
    g->plain_means = (!foreground && seg->mode == 4) ? 1 : 0;
    g->samples = seg->samples;
    g->yuv = (seg->colourspace == JPM_COLOURSPACE_SRGB && (foreground || seg->mode != 4)) ? 1 : 0;
    g->width = seg->width;
    g->height = seg->height;
    g->line_bytes = seg->width * seg->samples;
    // Rounded up, so a partial block at the edge gets its own cell: width 10 with factor 4 gives
    // 3.
    g->layer_width = (g->width + f - 1) / f;
    g->layer_height = (g->height + f - 1) / f;
    g->layer_bytes = g->layer_width * g->samples;
    // Extra steps needed after the last line to bring out the last row. With height 10 and factor
    // 4 there are 3 cell rows; row 2 leaves at step 24, and the flush runs steps 10 to 26. Plain
    // means need at most factor - 1 more steps to finish a partial block.
    g->delay = g->plain_means ? f - 1 : 4 * f + 1;
    // The fills' means need the block's lines plus the one above and the one below.
    g->ring_lines = g->plain_means ? f : f + 2;
    g->callback = callback;
    g->param = param;
    const uint64_t lb = JPM_Memory_Align(g->layer_bytes), lw = JPM_Memory_Align(g->layer_width);
    // One entry for each possible count, 0 to f * f inclusive; from factor 32 up there is no table
    // and BlockWeight computes the weight itself.
    const uint64_t counts = f * f < kWeightTableCounts ? f * f + 1 : 0;
    const uint64_t bytes = JPM_Memory_Align(g->ring_lines * g->line_bytes) +
                           (g->plain_means ? 0 : JPM_Memory_Align(g->ring_lines * g->width)) +
                           (kFirstRows + kSecondRows) * (lb + lw) + lb +
                           3 * (g->layer_width + g->layer_bytes) * sizeof(uint32_t) +
                           2 * f * sizeof(void*) + JPM_Memory_Align(counts);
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
    // Pointers first, where the block is aligned for them.
    g->block_images = reinterpret_cast<const unsigned char**>(take(f * sizeof(void*)));
    g->block_classes = reinterpret_cast<const unsigned char**>(take(f * sizeof(void*)));
    g->image_ring = take(g->ring_lines * g->line_bytes);
    g->class_ring = g->plain_means ? nullptr : take(g->ring_lines * g->width);
    g->value1 = take(kFirstRows * lb);
    g->weight1 = take(kFirstRows * lw);
    g->value2 = take(kSecondRows * lb);
    g->weight2 = take(kSecondRows * lw);
    g->out = take(lb);
    g->column_weights = reinterpret_cast<uint32_t*>(take(g->layer_width * sizeof(uint32_t)));
    g->column_sums = reinterpret_cast<uint32_t*>(take(g->layer_bytes * sizeof(uint32_t)));
    g->carry_weights = reinterpret_cast<uint32_t*>(take(g->layer_width * sizeof(uint32_t)));
    g->carry_sums = reinterpret_cast<uint32_t*>(take(g->layer_bytes * sizeof(uint32_t)));
    // No cell row has this number, so the first fill to run finds nothing to carry and sums its
    // columns from scratch.
    g->carry_next = UINT64_MAX;
    g->carry1_weights = reinterpret_cast<uint32_t*>(take(g->layer_width * sizeof(uint32_t)));
    g->carry1_sums = reinterpret_cast<uint32_t*>(take(g->layer_bytes * sizeof(uint32_t)));
    g->carry1_next = UINT64_MAX;
    if (counts != 0) {
        g->count_weight = take(counts);
        // Must match the formula in BlockWeight. Factor 2 gives 0, 15, 63, 143 and 255.
        for (uint64_t k = 0; k < counts; ++k)
            g->count_weight[k] = static_cast<unsigned char>(k * k * 255 / g->factor4);
    }
    return 0;
}

// A null generator counts as success. The block goes first because its pointer is held in the
// record; if freeing it fails, the record is kept and the error returned.
long Destroy(Layer** g, JPM_Memory_S* memory) {
    if (g == nullptr || *g == nullptr) return 0;
    long status = mrc::FreeAndClear(memory, &(*g)->block);
    if (status == 0) status = mrc::FreeAndClear(memory, g);
    return status;
}

}  // namespace

// Copies what it needs from seg, which is not kept. In mode 4 this makes the plain-means
// generator, which ignores class lines.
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

// Lines must come in order from row 0, since the rings and the stages are driven by the row
// number. The callback receives the generator's own output line, which the next layer row
// overwrites.
long JPM_Segmentation_Back_Generate(Layer* generator, const JPM_Segmentation_S* /*segmentation*/,
                                    uint64_t row, const unsigned char* image_line,
                                    const unsigned char* class_line) {
    return Generate(generator, row, image_line, class_line);
}

long JPM_Segmentation_Fore_Generate(Layer* generator, uint64_t row, const unsigned char* image_line,
                                    const unsigned char* class_line) {
    return Generate(generator, row, image_line, class_line);
}
