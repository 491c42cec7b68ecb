// Thumbnail and preview reducer.
#include "segment/reducer.h"

#include <cstring>

#include "runtime/memory_helpers.h"
#include "segment/divide.h"

// Shrinks an image by an integer factor as its rows arrive, buffering one block row of input at a
// time. Generate copies input row b into ring slot b % factor; when the last slot is reached,
// EmitRow has ReduceRow average the ring into the output line, converts that line from YUV if
// asked, and passes it to the callback. Rows must come in order, because both the slot and the
// moment of output follow from the row number alone. New places the output line, the totals and
// the ring in one allocation, which Delete frees before the record.
struct JPM_Segmentation_Down_S {
    uint64_t out_width;
    uint64_t out_height;
    uint64_t samples;
    int yuv;
    uint64_t width;
    uint64_t height;
    uint64_t line_bytes;
    uint64_t factor;
    unsigned char* block;  // output line, column totals, then the ring of `factor` input lines
    unsigned char* out;
    uint32_t* column_totals;  // line_bytes: a block row's lines summed down each column (or
                              // as 16-bit totals when they fit)
    unsigned char* ring;
    JPM_Callback_Line callback;
    void* param;
};

namespace {

// Rounded means of the first `blocks` whole blocks of a block row from its
// column totals. kF is the block width `f`, or 0 for any.
template <uint64_t kSpp, uint64_t kF, typename Total>
void BlockMeans(const Total* columns, uint64_t f, uint64_t blocks,
                const mrc::segment::Divisor& whole, unsigned char* out) {
    // A nonzero kF makes the inner loop's bound a compile-time constant for widths 2, 4 and 8; 0
    // falls back to the run-time f.
    const uint64_t width = kF != 0 ? kF : f;
    for (uint64_t k = 0; k < blocks; ++k) {
        const Total* block = columns + k * width * kSpp;
        uint64_t sum[kSpp] = {};
        for (uint64_t x = 0; x < width; ++x)
            for (uint64_t c = 0; c < kSpp; ++c) sum[c] += block[x * kSpp + c];
        // Half the divisor is added first so that the division rounds to nearest: a 2 x 2 block
        // summing to 402 gives (402 + 2) / 4 = 101.
        for (uint64_t c = 0; c < kSpp; ++c)
            out[k * kSpp + c] = static_cast<unsigned char>(whole.Of(sum[c] + whole.d / 2));
    }
}

// Rounded block means of output row o into the output line: the block's
// lines are summed down each column, then across each block. Specialised by
// sample count, as this reads every input pixel once, and by the width of
// the column totals (16 bits hold up to 257 lines).
template <uint64_t kSpp, typename Total>
void ReduceRow(JPM_Segmentation_Down_S* d, uint64_t o) {
    const uint64_t f = d->factor, bytes = d->line_bytes;
    const uint64_t first = o * f, end = first + f < d->height ? first + f : d->height;
    auto* columns = reinterpret_cast<Total*>(d->column_totals);
    const unsigned char* line = d->ring + (first % f) * bytes;
    // The first line is assigned, not added, which discards the totals left by the previous block
    // row.
    for (uint64_t i = 0; i < bytes; ++i) columns[i] = line[i];
    for (uint64_t y = first + 1; y < end; ++y) {
        line = d->ring + (y % f) * bytes;
        for (uint64_t i = 0; i < bytes; ++i) columns[i] = static_cast<Total>(columns[i] + line[i]);
    }
    const uint64_t rows = end - first, full = d->width / f;
    const mrc::segment::Divisor whole(f * rows);
    switch (f) {
        case 2:
            BlockMeans<kSpp, 2>(columns, f, full, whole, d->out);
            break;
        case 4:
            BlockMeans<kSpp, 4>(columns, f, full, whole, d->out);
            break;
        case 8:
            BlockMeans<kSpp, 8>(columns, f, full, whole, d->out);
            break;
        default:
            BlockMeans<kSpp, 0>(columns, f, full, whole, d->out);
    }
    if (full == d->out_width) return;
    // The right-hand block is narrower and needs its own divisor. With width 10, factor 4 and 4
    // rows, two whole blocks leave 2 columns, so count is 8, and a sum of 1004 gives (1004 + 4) /
    // 8 = 126.
    const uint64_t narrow = d->width - full * f, count = narrow * rows;
    const Total* block = columns + full * f * kSpp;
    uint64_t sum[kSpp] = {};
    for (uint64_t x = 0; x < narrow; ++x)
        for (uint64_t c = 0; c < kSpp; ++c) sum[c] += block[x * kSpp + c];
    for (uint64_t c = 0; c < kSpp; ++c)
        d->out[full * kSpp + c] = static_cast<unsigned char>((sum[c] + count / 2) / count);
}

long EmitRow(JPM_Segmentation_Down_S* d, uint64_t o) {
    const uint64_t spp = d->samples;
    // 257 lines of 255 add up to 65535, the largest 16-bit value; one more line could overflow a
    // column.
    const bool narrow = d->factor <= 257;
    if (spp == 1)
        narrow ? ReduceRow<1, uint16_t>(d, o) : ReduceRow<1, uint32_t>(d, o);
    else
        narrow ? ReduceRow<3, uint16_t>(d, o) : ReduceRow<3, uint32_t>(d, o);
    // Converting in place after the averaging touches out_width pixels instead of every input
    // pixel.
    if (d->yuv) JPM_Misc_YUV_to_RGB(d->out, d->out, d->out_width);
    return d->callback(d->out, 0, spp - 1, o, 0, d->out_width, d->param);
}

}  // namespace

long JPM_Segmentation_Down_New(JPM_Segmentation_Down_S** reducer, JPM_Memory_S* memory,
                               JPM_Callback_Line callback, void* param, uint64_t factor, int yuv,
                               uint64_t samples, uint64_t width, uint64_t height) {
    if (reducer == nullptr) return 0;
    auto* d = mrc::AllocRecord<JPM_Segmentation_Down_S>(memory);
    *reducer = d;
    if (d == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    d->factor = factor;
    d->samples = samples;
    d->yuv = yuv;
    d->width = width;
    d->height = height;
    d->out_width = (width + factor - 1) / factor;
    d->out_height = (height + factor - 1) / factor;
    d->line_bytes = width * samples;
    d->callback = callback;
    d->param = param;
    // The column totals lie directly behind the output line and are accessed as uint32_t, so the
    // line's size is aligned first.
    const uint64_t out_bytes = JPM_Memory_Align(d->out_width * samples);
    const uint64_t total_bytes = d->line_bytes * sizeof(uint32_t);
    d->block =
        mrc::AllocArray<unsigned char>(memory, out_bytes + total_bytes + factor * d->line_bytes);
    if (d->block == nullptr) {
        mrc::FreeAndClear(memory, reducer);
        return JPM_ERROR_OUT_OF_MEMORY;
    }
    d->out = d->block;
    d->column_totals = reinterpret_cast<uint32_t*>(d->block + out_bytes);
    d->ring = d->block + out_bytes + total_bytes;
    return 0;
}

long JPM_Segmentation_Down_Delete(JPM_Segmentation_Down_S** reducer, JPM_Memory_S* memory) {
    if (reducer == nullptr || *reducer == nullptr) return 0;
    long status = mrc::FreeAndClear(memory, &(*reducer)->block);
    // If freeing the block fails, the record is kept and that status is returned.
    if (status == 0) status = mrc::FreeAndClear(memory, reducer);
    return status;
}

long JPM_Segmentation_Down_Generate(JPM_Segmentation_Down_S* d, uint64_t b,
                                    const unsigned char* line) {
    if (d == nullptr || b >= d->height + d->factor - 1) return 0;
    const uint64_t f = d->factor;
    if (b < d->height && line != nullptr)
        std::memcpy(d->ring + (b % f) * d->line_bytes, line, d->line_bytes);
    // The ring now holds the whole block row and has to be reduced before the next input row
    // overwrites slot 0.
    if (b % f == f - 1) {
        long status = EmitRow(d, b / f);
        if (status != 0) return status;
    }
    // The last image row feeds up to factor - 1 empty rows to complete a partial block row. With
    // height 10 and factor 4, rows 10 to 12 follow and row 11 emits output row 2; with height 8,
    // row 7 has already emitted and rows 8 to 10 emit nothing. These calls have b >= height, so
    // they don't recurse further.
    if (b + 1 == d->height)
        for (uint64_t extra = d->height; extra < d->height + f - 1; ++extra) {
            long status = JPM_Segmentation_Down_Generate(d, extra, nullptr);
            if (status != 0) return status;
        }
    return 0;
}
