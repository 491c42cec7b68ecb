// Local adaptive quantiser. Grid rows pass through a pipeline of stages, each
// lagging the one before: cell means (row X), 3x3 max/min with contrast and
// threshold, smoothing, first fill, 7x7 running mean
// and enlargement to pixels. So the class of image row y is final while
// input line y + 8A - 1 is processed.
#include "segment/quantiser.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mrc/scale.h"
#include "runtime/memory_helpers.h"
#include "segment/divide.h"
#include "segment/segmentation_object.h"

using mrc::segment::QuantiseOffset;

namespace {

constexpr uint64_t kMeanRows = 3;
constexpr uint64_t kThresholdRows = 9;  // P
constexpr uint64_t kSmoothRows = 3;     // Q
constexpr uint64_t kFillRows = 8;       // R
constexpr uint64_t kFinalRows = 2;      // S
constexpr uint64_t kContrastRows = 8;

}  // namespace

struct JPM_Quantise_S {
    uint64_t delay;
    uint64_t cell;  // A
    uint64_t offset;
    uint64_t width;
    uint64_t height;
    uint64_t samples;
    uint64_t grid_width;
    uint64_t grid_height;
    uint64_t threshold;  // 256 = adaptive
    unsigned char* work;
    unsigned char* means;    // kMeanRows x samples*Gw
    unsigned char* max_row;  // samples*Gw
    unsigned char* min_row;  // samples*Gw
    unsigned char* ring_p;   // thresholds, 0 = undetermined
    unsigned char* ring_q;   // smoothed
    unsigned char* ring_r;   // first fill, completed by the running mean
    unsigned char* ring_s;   // final thresholds
    unsigned char* ring_contrast;
    uint32_t* column_sums;
    uint32_t* column_counts;
    uint16_t* column_totals;  // samples*width: a cell row's lines summed down each column
    uint16_t* window_sums;    // 2*Gw: a 3-row window's determined values and counts per column
    JPM_Scale_S* threshold_scaler;
    JPM_Scale_S* contrast_scaler;
};

namespace {

unsigned char* Row(unsigned char* ring, uint64_t rows, uint64_t row, uint64_t bytes) {
    return ring + (row % rows) * bytes;
}

uint64_t ClampRow(int64_t row, uint64_t rows) {
    if (row < 0) return 0;
    return static_cast<uint64_t>(row) >= rows ? rows - 1 : static_cast<uint64_t>(row);
}

// Fills `end - first` samples of a grid row: rows above the grid read row 0,
// columns outside it repeat the row's first or last value.
void FetchGridRow(unsigned char* destination, const unsigned char* ring, uint64_t ring_rows,
                  int64_t row, int64_t first, int64_t end, const JPM_Quantise_S* q) {
    const unsigned char* source = Row(const_cast<unsigned char*>(ring), ring_rows,
                                      row < 0 ? 0 : static_cast<uint64_t>(row), q->grid_width);
    auto last = static_cast<int64_t>(q->grid_width) - 1;
    for (int64_t column = first; column < end; ++column) {
        int64_t at = column < 0 ? 0 : (column > last ? last : column);
        *destination++ = source[at];
    }
}

void GetQuantiseRow(unsigned char* destination, int64_t row, int64_t first, int64_t end,
                    const unsigned char* source, uint64_t /*row_size*/) {
    auto* q = reinterpret_cast<const JPM_Quantise_S*>(source);
    FetchGridRow(destination, q->ring_s, kFinalRows, row, first, end, q);
}

void GetDynamicRow(unsigned char* destination, int64_t row, int64_t first, int64_t end,
                   const unsigned char* source, uint64_t /*row_size*/) {
    auto* q = reinterpret_cast<const JPM_Quantise_S*>(source);
    FetchGridRow(destination, q->ring_contrast, kContrastRows, row, first, end, q);
}

long MakeScaler(JPM_Scale_S** scaler, JPM_Memory_S* memory, JPM_Quantise_S* q,
                JPM_Scale_Fetch fetch) {
    long status = JPM_Scale_New(scaler, memory);
    if (status != 0) return status;
    // The fetch routines get the quantiser back as their source.
    JPM_Scale_Region_S region = {0, static_cast<int64_t>(q->width), 0,
                                 static_cast<int64_t>(q->height)};
    status = JPM_Scale_Set_Properties(*scaler, memory, reinterpret_cast<const unsigned char*>(q),
                                      q->grid_width, q->grid_height, 0, JPM_COLOURSPACE_GREY,
                                      q->cell, 1, region);
    if (status != 0) return status;
    return JPM_Scale_Set_Get_Function(*scaler, fetch);
}

// Step 1: the means of grid row X over its image lines: the lines are summed
// down each column first (A is at most 16, so 16 bits hold a column), then
// across each cell.
template <uint64_t kSpp>
void CellMeans(JPM_Quantise_S* q, uint64_t x_row, const unsigned char* image_ring,
               uint64_t image_ring_lines) {
    const uint64_t a = q->cell, gw = q->grid_width, bytes = q->width * kSpp;
    const uint64_t first = x_row * a;
    const uint64_t end = first + a < q->height ? first + a : q->height;
    uint16_t* columns = q->column_totals;
    const unsigned char* line = image_ring + (first % image_ring_lines) * bytes;
    for (uint64_t i = 0; i < bytes; ++i) columns[i] = line[i];
    for (uint64_t y = first + 1; y < end; ++y) {
        line = image_ring + (y % image_ring_lines) * bytes;
        for (uint64_t i = 0; i < bytes; ++i)
            columns[i] = static_cast<uint16_t>(columns[i] + line[i]);
    }
    unsigned char* means = Row(q->means, kMeanRows, x_row, kSpp * gw);
    const uint64_t rows = end - first, last = q->width - (gw - 1) * a;
    const mrc::segment::Divisor full(rows * a), partial(rows * last);
    for (uint64_t j = 0; j < gw; ++j) {
        const bool whole = j + 1 < gw;
        const uint64_t count = whole ? a : last;
        const uint16_t* cell = columns + j * a * kSpp;
        uint32_t sums[kSpp] = {};
        for (uint64_t x = 0; x < count; ++x)
            for (uint64_t c = 0; c < kSpp; ++c) sums[c] += cell[x * kSpp + c];
        for (uint64_t c = 0; c < kSpp; ++c)
            means[j * kSpp + c] =
                static_cast<unsigned char>(whole ? full.Of(sums[c]) : partial.Of(sums[c]));
    }
}

// Steps 2 and 3: local max and min of grid row C, its contrast and threshold.
void MaxMinThreshold(JPM_Quantise_S* q, uint64_t c_row) {
    const uint64_t spp = q->samples, gw = q->grid_width, bytes = spp * gw;
    std::memcpy(q->max_row, Row(q->means, kMeanRows, c_row, bytes), bytes);
    std::memcpy(q->min_row, q->max_row, bytes);
    for (int64_t d = -1; d <= 1; d += 2) {
        int64_t other = static_cast<int64_t>(c_row) + d;
        if (other < 0 || static_cast<uint64_t>(other) >= q->grid_height) continue;
        const unsigned char* m = Row(q->means, kMeanRows, static_cast<uint64_t>(other), bytes);
        unsigned char* max_row = q->max_row;
        unsigned char* min_row = q->min_row;
        for (uint64_t i = 0; i < bytes; ++i) {
            max_row[i] = std::max(max_row[i], m[i]);
            min_row[i] = std::min(min_row[i], m[i]);
        }
    }
    if (gw > 1) {
        // Each cell against its neighbours' vertical results; the last cell keeps its own.
        for (uint64_t c = 0; c < spp; ++c) {
            unsigned char* mx = q->max_row + c;
            unsigned char* mn = q->min_row + c;
            // The first cell has no left neighbour: it counts itself twice.
            unsigned char prev_max = mx[0], prev_min = mn[0];
            for (uint64_t j = 0; j + 1 < gw; ++j) {
                const unsigned char own_max = mx[j * spp], own_min = mn[j * spp];
                mx[j * spp] = std::max({prev_max, own_max, mx[(j + 1) * spp]});
                mn[j * spp] = std::min({prev_min, own_min, mn[(j + 1) * spp]});
                prev_max = own_max;
                prev_min = own_min;
            }
        }
    }
    unsigned char* contrast = Row(q->ring_contrast, kContrastRows, c_row, gw);
    unsigned char* threshold = Row(q->ring_p, kThresholdRows, c_row, gw);
    for (uint64_t j = 0; j < gw; ++j) {
        const unsigned char* mx = q->max_row + j * spp;
        const unsigned char* mn = q->min_row + j * spp;
        uint64_t value = 0;
        if (spp == 1) {
            value = static_cast<uint64_t>(mx[0] - mn[0]);
        } else {
            double sum = 0;
            for (uint64_t c = 0; c < 3; ++c) {
                double d = static_cast<double>(mx[c]) - static_cast<double>(mn[c]);
                sum += d * d;
            }
            double root = std::sqrt(sum);
            value = root >= 255.0 ? 255 : static_cast<uint64_t>(root);
        }
        contrast[j] = static_cast<unsigned char>(value);
        threshold[j] = value > q->offset ? static_cast<unsigned char>((mx[0] + mn[0] + 1) / 2) : 0;
    }
}

// Sums and counts of the determined (non-zero) values of the rows above, at
// and below `row` of a grid ring (clamped into the grid), down each column.
void ColumnsAround(JPM_Quantise_S* q, const unsigned char* ring, uint64_t ring_rows, uint64_t row) {
    const uint64_t gw = q->grid_width;
    const unsigned char* line[3];
    for (int64_t d = -1; d <= 1; ++d) {
        const uint64_t r = ClampRow(static_cast<int64_t>(row) + d, q->grid_height);
        line[d + 1] = ring + (r % ring_rows) * gw;
    }
    uint16_t* sums = q->window_sums;
    uint16_t* counts = q->window_sums + gw;
    for (uint64_t k = 0; k < gw; ++k) {
        sums[k] = static_cast<uint16_t>(line[0][k] + line[1][k] + line[2][k]);
        counts[k] =
            static_cast<uint16_t>((line[0][k] != 0) + (line[1][k] != 0) + (line[2][k] != 0));
    }
}

// Mean of the determined values of the 3x3 neighbourhood of cell j, from the
// column sums.
unsigned char Neighbourhood(const JPM_Quantise_S* q, uint64_t j) {
    const uint64_t gw = q->grid_width;
    const uint16_t* sums = q->window_sums;
    const uint16_t* counts = q->window_sums + gw;
    const uint64_t from = j > 0 ? j - 1 : 0, to = j + 1 < gw ? j + 1 : j;
    uint32_t sum = 0, count = 0;
    for (uint64_t k = from; k <= to; ++k) {
        sum += sums[k];
        count += counts[k];
    }
    return static_cast<unsigned char>(count == 0 ? 0 : mrc::segment::Divide(sum, count));
}

// Step 4: determined thresholds become the mean of their determined neighbours.
void Smooth(JPM_Quantise_S* q, uint64_t row) {
    const uint64_t gw = q->grid_width;
    const unsigned char* p = Row(q->ring_p, kThresholdRows, row, gw);
    unsigned char* out = Row(q->ring_q, kSmoothRows, row, gw);
    ColumnsAround(q, q->ring_p, kThresholdRows, row);
    for (uint64_t j = 0; j < gw; ++j) out[j] = p[j] == 0 ? 0 : Neighbourhood(q, j);
}

// Step 5: undetermined thresholds take the mean of their determined neighbours.
void FirstFill(JPM_Quantise_S* q, uint64_t row) {
    const uint64_t gw = q->grid_width;
    const unsigned char* s = Row(q->ring_q, kSmoothRows, row, gw);
    unsigned char* out = Row(q->ring_r, kFillRows, row, gw);
    ColumnsAround(q, q->ring_q, kSmoothRows, row);
    for (uint64_t j = 0; j < gw; ++j) out[j] = s[j] != 0 ? s[j] : Neighbourhood(q, j);
}

void AddFillRow(JPM_Quantise_S* q, uint64_t row, bool add) {
    const unsigned char* r = Row(q->ring_r, kFillRows, row, q->grid_width);
    for (uint64_t j = 0; j < q->grid_width; ++j) {
        if (r[j] == 0) continue;
        if (add) {
            q->column_sums[j] += r[j];
            q->column_counts[j] += 1;
        } else {
            q->column_sums[j] -= r[j];
            q->column_counts[j] -= 1;
        }
    }
}

// Step 6: a 7x7 running mean fills what is still undetermined; filled values
// count as determined for later cells and rows.
void SecondFill(JPM_Quantise_S* q, uint64_t g) {
    const uint64_t gw = q->grid_width, gh = q->grid_height;
    if (g == 0) {
        if (q->ring_r[0] == 0) q->ring_r[0] = 128;
        std::memset(q->column_sums, 0, gw * sizeof(uint32_t));
        std::memset(q->column_counts, 0, gw * sizeof(uint32_t));
        for (uint64_t r = 0; r < (gh < 4 ? gh : 4); ++r) AddFillRow(q, r, true);
    } else {
        if (g >= 4) AddFillRow(q, g - 4, false);
        if (g + 3 < gh) AddFillRow(q, g + 3, true);
    }
    unsigned char* r = Row(q->ring_r, kFillRows, g, gw);
    unsigned char* s = Row(q->ring_s, kFinalRows, g, gw);
    uint64_t window_sum = 0, window_count = 0;
    for (uint64_t k = 0; k < (gw < 3 ? gw : 3); ++k)
        window_sum += q->column_sums[k], window_count += q->column_counts[k];
    for (uint64_t j = 0; j < gw; ++j) {
        if (j + 3 < gw)
            window_sum += q->column_sums[j + 3], window_count += q->column_counts[j + 3];
        if (j >= 4) window_sum -= q->column_sums[j - 4], window_count -= q->column_counts[j - 4];
        if (r[j] != 0) {
            s[j] = r[j];
            continue;
        }
        // Never empty: the cell left of this one (or the forced corner) is determined.
        auto value =
            static_cast<unsigned char>(window_count == 0 ? 128 : window_sum / window_count);
        if (value == 0) value = 1;  // a determined threshold is at least 1
        s[j] = r[j] = value;
        q->column_sums[j] += value;
        q->column_counts[j] += 1;
        window_sum += value;
        window_count += 1;
    }
}

// 252 (light) when Y > t or 2 |Y - t| < offset / 2, else 0 (dark); against the
// fixed threshold, 252 when Y is above it.
template <uint64_t kSpp>
void Classify(const JPM_Quantise_S* q, const unsigned char* line, const unsigned char* thresholds,
              unsigned char* classes) {
    const uint64_t width = q->width;
    if (q->threshold < 256) {
        const auto fixed = static_cast<int>(q->threshold);
        for (uint64_t x = 0; x < width; ++x) classes[x] = line[x * kSpp] > fixed ? 252 : 0;
        return;
    }
    // Y > t, or Y <= t with 2 (t - Y) < offset / 2: that is Y >= t - reach.
    const auto half_offset = static_cast<int>(q->offset / 2);
    const int reach = half_offset > 0 ? (half_offset - 1) / 2 : -1;
    for (uint64_t x = 0; x < width; ++x) {
        const int value = line[x * kSpp], t = thresholds[x];
        classes[x] = value >= t - reach ? 252 : 0;
    }
}

// Step 7: enlarge grid row X - 7 to image rows and classify them.
long Output(JPM_Quantise_S* q, uint64_t first_row, const unsigned char* image_ring,
            uint64_t image_ring_lines, unsigned char* class_ring, uint64_t class_ring_lines,
            unsigned char* contrast_ring, uint64_t contrast_ring_lines) {
    const uint64_t width = q->width, spp = q->samples;
    for (uint64_t y = first_row; y < first_row + q->cell && y < q->height; ++y) {
        const unsigned char* thresholds = nullptr;
        const unsigned char* contrasts = nullptr;
        if (JPM_Scale_Line(q->threshold_scaler, static_cast<int64_t>(y), &thresholds) != 0 ||
            thresholds == nullptr)
            return 0;
        if (JPM_Scale_Line(q->contrast_scaler, static_cast<int64_t>(y), &contrasts) != 0 ||
            contrasts == nullptr)
            return 0;
        std::memcpy(contrast_ring + (y % contrast_ring_lines) * width, contrasts, width);
        const unsigned char* line = image_ring + (y % image_ring_lines) * width * spp;
        unsigned char* classes = class_ring + (y % class_ring_lines) * width;
        if (spp == 1)
            Classify<1>(q, line, thresholds, classes);
        else
            Classify<3>(q, line, thresholds, classes);
    }
    return 0;
}

}  // namespace

long JPM_Quantise_New(JPM_Quantise_S** quantiser, JPM_Memory_S* memory,
                      const JPM_Segmentation_S* segmentation) {
    if (quantiser == nullptr) return 0;
    *quantiser = nullptr;
    auto* q = mrc::AllocRecord<JPM_Quantise_S>(memory);
    if (q == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    *quantiser = q;
    if (segmentation->mode == 4) return 0;
    q->cell = (segmentation->resolution + 37) / 75;
    q->delay = 8 * q->cell - 1;
    q->offset = QuantiseOffset(segmentation->sensitivity);
    q->width = segmentation->width;
    q->height = segmentation->height;
    q->samples = segmentation->samples;
    q->threshold = segmentation->threshold;
    q->grid_width = (q->width + q->cell - 1) / q->cell;
    q->grid_height = (q->height + q->cell - 1) / q->cell;
    const uint64_t gw = q->grid_width, row = q->samples * gw;
    const uint64_t bytes =
        JPM_Memory_Align(kMeanRows * row) + 2 * JPM_Memory_Align(row) +
        JPM_Memory_Align((kThresholdRows + kSmoothRows + kFillRows + kFinalRows + kContrastRows) *
                         gw) +
        2 * gw * sizeof(uint32_t) + JPM_Memory_Align(q->width * q->samples * sizeof(uint16_t)) +
        2 * gw * sizeof(uint16_t);
    q->work = mrc::AllocZeroedArray<unsigned char>(memory, bytes);
    long status = JPM_ERROR_OUT_OF_MEMORY;
    if (q->work != nullptr) {
        unsigned char* at = q->work;
        auto take = [&at](uint64_t size) {
            unsigned char* block = at;
            at += JPM_Memory_Align(size);
            return block;
        };
        q->column_sums = reinterpret_cast<uint32_t*>(take(gw * sizeof(uint32_t)));
        q->column_counts = reinterpret_cast<uint32_t*>(take(gw * sizeof(uint32_t)));
        q->column_totals =
            reinterpret_cast<uint16_t*>(take(q->width * q->samples * sizeof(uint16_t)));
        q->window_sums = reinterpret_cast<uint16_t*>(take(2 * gw * sizeof(uint16_t)));
        q->means = take(kMeanRows * row);
        q->max_row = take(row);
        q->min_row = take(row);
        q->ring_p = at;
        q->ring_q = q->ring_p + kThresholdRows * gw;
        q->ring_r = q->ring_q + kSmoothRows * gw;
        q->ring_s = q->ring_r + kFillRows * gw;
        q->ring_contrast = q->ring_s + kFinalRows * gw;
        status = MakeScaler(&q->threshold_scaler, memory, q, GetQuantiseRow);
        if (status == 0) status = MakeScaler(&q->contrast_scaler, memory, q, GetDynamicRow);
    }
    if (status != 0) JPM_Quantise_Delete(quantiser, memory);
    return status;
}

long JPM_Quantise_Delete(JPM_Quantise_S** quantiser, JPM_Memory_S* memory) {
    if (quantiser == nullptr || *quantiser == nullptr) return 0;
    JPM_Quantise_S* q = *quantiser;
    long status = mrc::FreeAndClear(memory, &q->work);
    if (status == 0) status = JPM_Scale_Delete(&q->threshold_scaler, memory);
    if (status == 0) status = JPM_Scale_Delete(&q->contrast_scaler, memory);
    if (status == 0) status = mrc::FreeAndClear(memory, quantiser);
    return status;
}

uint64_t JPM_Quantise_Get_Delay(const JPM_Quantise_S* quantiser) {
    return quantiser == nullptr ? 0 : quantiser->delay;
}

uint64_t JPM_Quantise_Get_D(const JPM_Quantise_S* quantiser) {
    return quantiser == nullptr ? 0 : quantiser->cell;
}

long JPM_Quantise_Image(JPM_Quantise_S* q, const JPM_Segmentation_S* /*segmentation*/, uint64_t n,
                        const unsigned char* image_ring, uint64_t image_ring_lines,
                        unsigned char* class_ring, uint64_t class_ring_lines,
                        unsigned char* contrast_ring, uint64_t contrast_ring_lines) {
    if (q == nullptr || q->cell == 0 || (n + 1) % q->cell != 0) return 0;
    const auto x_row = static_cast<int64_t>(n / q->cell);
    const auto gh = static_cast<int64_t>(q->grid_height);
    auto inside = [gh](int64_t row) { return row >= 0 && row < gh; };
    if (static_cast<uint64_t>(x_row) * q->cell < q->height) {
        if (q->samples == 1)
            CellMeans<1>(q, static_cast<uint64_t>(x_row), image_ring, image_ring_lines);
        else
            CellMeans<3>(q, static_cast<uint64_t>(x_row), image_ring, image_ring_lines);
    }
    if (inside(x_row - 1)) MaxMinThreshold(q, static_cast<uint64_t>(x_row - 1));
    if (inside(x_row - 2)) Smooth(q, static_cast<uint64_t>(x_row - 2));
    if (inside(x_row - 3)) FirstFill(q, static_cast<uint64_t>(x_row - 3));
    if (inside(x_row - 6)) SecondFill(q, static_cast<uint64_t>(x_row - 6));
    if (x_row >= 7 && inside(x_row - 7))
        return Output(q, static_cast<uint64_t>(x_row - 7) * q->cell, image_ring, image_ring_lines,
                      class_ring, class_ring_lines, contrast_ring, contrast_ring_lines);
    return 0;
}
