// The two fills of the layer generators. A cell whose own weight is 0 takes
// every weighted neighbour of its window, so its sums come from per-column
// sums down the window's rows, made as the cells' windows first reach each
// column; other cells compare each neighbour with their own weight and walk
// their window. The second fill works in place, left to right: the column
// sums made so far follow each cell it changes. The foreground's fills, where
// nearly every cell has weight 0, carry their column sums from one cell row
// to the next: the row entering the window is added and the row leaving it
// dropped.
#include <cstring>

#include "segment/divide.h"
#include "segment/layer_record.h"

namespace mrc::segment {
namespace {

struct Cell {
    uint64_t total = 0;
    uint64_t sum[3] = {0, 0, 0};
};

// Per-column window sums: weights (or counts) and value sums.
struct Columns {
    uint32_t* weights;
    uint32_t* sums;
};

// Sums of the fill's rows down column k: weights and weighted values (the
// background, and the first fill of either layer), or counts and plain
// values of the weighted cells (the foreground's second fill).
template <uint64_t kSpp, bool kCounts, uint64_t kRows>
void ColumnSum(const unsigned char* const* values, const unsigned char* const* weights, uint64_t k,
               Columns columns) {
    uint32_t factor[kRows], total = 0, sum[kSpp] = {};
    for (uint64_t d = 0; d < kRows; ++d) {
        const uint32_t cw = weights[d][k];
        factor[d] = kCounts ? (cw > 0 ? 1 : 0) : cw;
        total += factor[d];
    }
    if (total != 0)  // a column of unweighted cells (blank paper in the foreground) adds nothing
        for (uint64_t d = 0; d < kRows; ++d)
            for (uint64_t c = 0; c < kSpp; ++c) sum[c] += values[d][k * kSpp + c] * factor[d];
    columns.weights[k] = total;
    for (uint64_t c = 0; c < kSpp; ++c) columns.sums[k * kSpp + c] = sum[c];
}

// Adds one row to every column's sums, or drops it (sign ~0u: -1 times).
template <uint64_t kSpp, bool kCounts>
void AddRow(const unsigned char* values, const unsigned char* weights, uint64_t columns_count,
            uint32_t sign, Columns columns) {
    for (uint64_t k = 0; k < columns_count; ++k) {
        const uint32_t cw = weights[k];
        const uint32_t factor = sign * (kCounts ? static_cast<uint32_t>(cw > 0) : cw);
        columns.weights[k] += factor;
        for (uint64_t c = 0; c < kSpp; ++c)
            columns.sums[k * kSpp + c] += values[k * kSpp + c] * factor;
    }
}

// Column sums of columns [0, made); Reach makes them up to `to`.
template <uint64_t kSpp, bool kCounts, uint64_t kRows>
struct ColumnSums {
    const unsigned char* const* values;
    const unsigned char* const* weights;
    Columns columns;
    uint64_t made = 0;
    void Reach(uint64_t to) {
        for (; made <= to; ++made) ColumnSum<kSpp, kCounts, kRows>(values, weights, made, columns);
    }
    // Sums carried from the row before: the row entering at the bottom is
    // added when this row follows that one, else every column is made again.
    void Carry(bool follows, uint64_t width) {
        if (follows)
            AddRow<kSpp, kCounts>(values[kRows - 1], weights[kRows - 1], width, 1, columns);
        else
            Reach(width - 1);
        made = width;
    }
};

// The sums of the window's columns [lo, end), slid along the row: each step
// adds the columns entering and drops those leaving. Unsigned arithmetic
// wraps, and the sums end up exact.
template <uint64_t kSpp>
struct SlidingWindow {
    uint64_t lo = 0, end = 0;
    uint32_t total = 0, sum[kSpp] = {};

    void Add(Columns columns, uint64_t k, uint32_t sign) {
        total += sign * columns.weights[k];
        for (uint64_t c = 0; c < kSpp; ++c) sum[c] += sign * columns.sums[k * kSpp + c];
    }
    bool Holds(uint64_t k) const { return lo <= k && k < end; }
    // REQUIRES: from and to never move left; columns [from, to] are made.
    Cell Over(Columns columns, uint64_t from, uint64_t to) {
        if (from >= end) *this = SlidingWindow{from, from};
        for (; lo < from; ++lo) Add(columns, lo, ~0u);  // adding -1 times drops the column
        for (; end <= to; ++end) Add(columns, end, 1);
        Cell cell;
        cell.total = total;
        for (uint64_t c = 0; c < kSpp; ++c) cell.sum[c] = sum[c];
        return cell;
    }
};

// Cell (h, j) of the second fill changed from (old_weight, old_value): its
// column's sums change by its new part less its old one, `repeats` times (the
// row stands that often among the window's clamped rows), and so does the
// sliding window when it holds the column.
template <uint64_t kSpp, bool kCounts>
void UpdateColumn(Columns columns, uint64_t j, uint64_t repeats, uint32_t old_weight,
                  const unsigned char* old_value, uint32_t new_weight,
                  const unsigned char* new_value, SlidingWindow<kSpp>& window) {
    const auto r = static_cast<uint32_t>(repeats);
    const uint32_t old_factor = kCounts ? (old_weight > 0 ? 1 : 0) : old_weight;
    const uint32_t new_factor = kCounts ? (new_weight > 0 ? 1 : 0) : new_weight;
    const bool held = window.Holds(j);
    const uint32_t weight = r * (new_factor - old_factor);
    columns.weights[j] += weight;
    if (held) window.total += weight;
    for (uint64_t c = 0; c < kSpp; ++c) {
        const uint32_t change = r * (new_value[c] * new_factor - old_value[c] * old_factor);
        columns.sums[j * kSpp + c] += change;
        if (held) window.sum[c] += change;
    }
}

// The 5x5 window of cell row h around column j, its rows clamped into the layer.
struct Window {
    const unsigned char* values[5];
    unsigned char* weights[5];
    uint64_t first_column;
    uint64_t columns;
};

// Background flood over the window from the cell, towards ever stronger cells.
template <uint64_t kSpp>
bool Flood(const Window& win, uint64_t h, uint64_t j, Cell& cell) {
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
        const uint64_t cw = win.weights[wr][column];
        const unsigned char* value = win.values[wr] + column * kSpp;
        cell.total += cw;
        for (uint64_t c = 0; c < kSpp; ++c) cell.sum[c] += value[c] * cw;
        if (wr < 1 || wr > 3 || wc == 0 || wc + 1 >= win.columns) continue;
        const int step[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (const auto& s : step) {
            const uint64_t nr = wr + static_cast<uint64_t>(s[0]),
                           nc = wc + static_cast<uint64_t>(s[1]);
            if (visited[nr][nc]) continue;
            visited[nr][nc] = true;
            if (win.weights[nr][win.first_column + nc] > cw) {
                queue[tail][0] = static_cast<uint8_t>(nr);
                queue[tail++][1] = static_cast<uint8_t>(nc);
            }
        }
    }
    return cell.total > 0;
}

template <uint64_t kSpp>
void SetMean(unsigned char* value, const Cell& cell) {
    for (uint64_t c = 0; c < kSpp; ++c)
        value[c] = static_cast<unsigned char>(Divide(cell.sum[c] + cell.total / 2, cell.total));
}

}  // namespace

template <bool kForeground, uint64_t kSpp>
void FirstFill(Layer* g, uint64_t r) {
    const uint64_t wl = g->layer_width, hl = g->layer_height;
    const unsigned char* weights = Weight1(g, r);
    unsigned char* out_values = Value2(g, r);
    unsigned char* out_weights = Weight2(g, r);
    std::memcpy(out_values, Value1(g, r), g->layer_bytes);
    if (kForeground)
        std::memset(out_weights, 0, wl);
    else
        std::memcpy(out_weights, weights, wl);
    const unsigned char* nv[3];
    const unsigned char* nw[3];
    for (uint64_t d = 0; d < 3; ++d) {
        const uint64_t row = ClampLayerRow(static_cast<int64_t>(r + d) - 1, hl);
        nv[d] = Value1(g, row);
        nw[d] = Weight1(g, row);
    }
    // As in the second fill, the foreground carries its sums from row to row.
    const Columns columns = kForeground ? Columns{g->carry1_weights, g->carry1_sums}
                                        : Columns{g->column_weights, g->column_sums};
    ColumnSums<kSpp, false, 3> sums{nv, nw, columns};
    if (kForeground) sums.Carry(g->carry1_next == r, wl);  // row r + 1 enters
    SlidingWindow<kSpp> window;
    for (uint64_t j = 0; j < wl; ++j) {
        const uint64_t w = weights[j];
        if (w == 255) {
            out_weights[j] = 255;
            continue;
        }
        const uint64_t from = j > 0 ? j - 1 : 0, to = j + 1 < wl ? j + 1 : j;
        Cell cell;
        uint64_t all = 0;
        if (w == 0) {
            // Every neighbour counts (its own weight is 0 and adds nothing).
            sums.Reach(to);
            cell = window.Over(columns, from, to);
            all = cell.total;
        } else {
            for (uint64_t d = 0; d < 3; ++d)
                for (uint64_t col = from; col <= to; ++col) {
                    const uint64_t cw = nw[d][col];
                    all += cw;
                    const bool counts = kForeground ? cw >= w : (cw > w && !(d == 1 && col == j));
                    if (!counts) continue;
                    cell.total += cw;
                    for (uint64_t c = 0; c < kSpp; ++c) cell.sum[c] += nv[d][col * kSpp + c] * cw;
                }
        }
        if (kForeground) {
            if (all > g->fill_floor && cell.total > 0) {
                SetMean<kSpp>(out_values + j * kSpp, cell);
                out_weights[j] = 1;
            }
            if (w > 128)
                out_weights[j] = 255;
            else if (w > 0)
                out_weights[j] = static_cast<unsigned char>(w);
        } else if (cell.total > 0) {
            SetMean<kSpp>(out_values + j * kSpp, cell);
            out_weights[j] = static_cast<unsigned char>(w > 1 ? w : 1);
        }
    }
    if (kForeground) {
        AddRow<kSpp, false>(nv[0], nw[0], wl, ~0u, columns);  // row r - 1 leaves
        g->carry1_next = r + 1;
    }
}

template <bool kForeground, uint64_t kSpp>
void SecondFill(Layer* g, uint64_t h) {
    const uint64_t wl = g->layer_width;
    unsigned char* values = Value2(g, h);
    unsigned char* weights = Weight2(g, h);
    Window win{};
    for (int64_t i = 0; i < 5; ++i) {
        const uint64_t row = ClampLayerRow(static_cast<int64_t>(h) + i - 2, g->layer_height);
        win.values[i] = Value2(g, row);
        win.weights[i] = Weight2(g, row);
    }
    const unsigned char* const* rows_v = win.values;
    const unsigned char* const rows_w[5] = {win.weights[0], win.weights[1], win.weights[2],
                                            win.weights[3], win.weights[4]};
    uint64_t repeats = 0;  // row h among the window's rows
    for (const unsigned char* row : rows_w) repeats += row == weights ? 1 : 0;
    // The foreground carries its sums (all columns made), the background
    // makes them as its windows first reach them.
    const Columns columns = kForeground ? Columns{g->carry_weights, g->carry_sums}
                                        : Columns{g->column_weights, g->column_sums};
    ColumnSums<kSpp, kForeground, 5> sums{rows_v, rows_w, columns};
    if (kForeground) sums.Carry(g->carry_next == h, wl);  // row h + 2 enters
    SlidingWindow<kSpp> window;
    for (uint64_t j = 0; j < wl; ++j) {
        const uint64_t w = weights[j];
        if (w == 255) continue;
        win.first_column = j >= 2 ? j - 2 : 0;
        win.columns = (j + 2 < wl ? j + 2 : wl - 1) - win.first_column + 1;
        unsigned char* cell_value = values + j * kSpp;
        unsigned char old_value[kSpp];
        for (uint64_t c = 0; c < kSpp; ++c) old_value[c] = cell_value[c];
        Cell cell;
        if (!kForeground && w > 0) {
            if (Flood<kSpp>(win, h, j, cell)) SetMean<kSpp>(cell_value, cell);
        } else if (kForeground && w > 0) {
            // Only the 3x3 core, and only stronger cells, each counted once.
            const uint64_t from = j > 0 ? j - 1 : 0, to = j + 1 < wl ? j + 1 : j;
            for (uint64_t wr = 1; wr <= 3; ++wr)
                for (uint64_t col = from; col <= to; ++col) {
                    if (rows_w[wr][col] <= w) continue;
                    ++cell.total;
                    for (uint64_t c = 0; c < kSpp; ++c) cell.sum[c] += rows_v[wr][col * kSpp + c];
                }
        } else {
            const uint64_t to = win.first_column + win.columns - 1;
            sums.Reach(to);
            cell = window.Over(columns, win.first_column, to);
            if (!kForeground && cell.total > 0) {
                SetMean<kSpp>(cell_value, cell);
                weights[j] = 1;
            }
        }
        if (kForeground) {
            if (cell.total > 0)
                for (uint64_t c = 0; c < kSpp; ++c)
                    cell_value[c] = static_cast<unsigned char>(
                        Divide(2 * cell.total + 4 * cell.sum[c], 4 * cell.total));
            if (w == 0) weights[j] = 64;
        }
        // The cell may have changed: later windows read it as it is now.
        if (j < sums.made)
            UpdateColumn<kSpp, kForeground>(columns, j, repeats, static_cast<uint32_t>(w),
                                            old_value, weights[j], cell_value, window);
    }
    if (kForeground) {
        AddRow<kSpp, true>(rows_v[0], rows_w[0], wl, ~0u, columns);  // row h - 2 leaves
        g->carry_next = h + 1;
    }
}

template void FirstFill<true, 1>(Layer*, uint64_t);
template void FirstFill<true, 3>(Layer*, uint64_t);
template void FirstFill<false, 1>(Layer*, uint64_t);
template void FirstFill<false, 3>(Layer*, uint64_t);
template void SecondFill<true, 1>(Layer*, uint64_t);
template void SecondFill<true, 3>(Layer*, uint64_t);
template void SecondFill<false, 1>(Layer*, uint64_t);
template void SecondFill<false, 3>(Layer*, uint64_t);

}  // namespace mrc::segment
