// Where the placed image lies on the destination: its bounding box and, per
// row, the first and end column between the left and right corner chains.
#include <cmath>

#include "place/transform_record.h"
#include "runtime/memory_helpers.h"

namespace {

using namespace mrc::place;
// Maps the unit square through a 2x3 matrix and turns the resulting parallelogram into a column
// span per row. JPM_Transform_New runs Place for the corners, box and default region, sizes
// rowFirst and rowEnd from the row count Place found, and only then lets FillRowBounds write them
// through FillEdge. Slopes and positions carry 23 fraction bits and are multiplied in 128 bits.
// DeleteRecord serves both a failed construction and the public delete.
__extension__ using Wide = __int128;

// Value x 2^23, rounded half away from zero.
int64_t Fix(double value) { return std::llround(value * double(kOne)); }

// The row whose centre line a y coordinate rounds to: floor(y + 0.5).
int64_t RowOf(double y) { return (Fix(y) + kHalf) >> 23; }

// Nearest integer, an exact half rounded down: floor(x) + 1 only above .5.
int64_t RoundHalfDown(double x) {
    // Adding 0.5 and flooring would send 2.5 to 3; testing the fraction gives 2 for 2.5, 3 for 2.6
    // and -3 for -2.5.
    double whole = std::floor(x);
    return static_cast<int64_t>(whole) + (x - whole > 0.5 ? 1 : 0);
}

enum class Rounding { HalfDown, HalfUp };

int64_t RoundFixed(Wide x, Rounding rounding) {
    // The shift floors, so the one unit less for HalfDown keeps an exact half below the next
    // integer: 2.5 becomes 3 with HalfUp and 2 with HalfDown, while 2.6 becomes 3 with both.
    Wide shifted = rounding == Rounding::HalfUp ? x + kHalf : x + kHalf - 1;
    return static_cast<int64_t>(shifted >> 23);
}

struct Edge {
    double xs, ys, xe, ye;
};

// Fills `columns` for the placement rows the edge covers (from the row of
// its start corner to the row of its end corner, exclusive) with the edge's
// x at each row's centre line, made an integer by `rounding` (null: by the
// sign of the slope, as the left chain's first edge), clamped to the box.
void FillEdge(const JPM_Transform_S* t, int64_t* columns, const Edge& edge, bool right,
              const Rounding* rounding) {
    int64_t from = RowOf(edge.ys), to = RowOf(edge.ye);
    // Clipping to the box keeps row - t->top a valid index into `columns`, which has t->rows
    // entries.
    if (from < t->top) from = t->top;
    if (to > t->top + t->rows) to = t->top + t->rows;
    double dx = edge.xe - edge.xs, dy = edge.ye - edge.ys;
    int64_t lowest = t->left, highest = t->left + t->columns;
    // A vertical side of a parallelogram lies on the left or right side of its box, so the box
    // limit is its column and no slope is needed. A horizontal side starts and ends in the same
    // row and fills nothing.
    if (dx == 0 || dy == 0) {
        for (int64_t row = from; row < to; ++row) columns[row - t->top] = right ? highest : lowest;
        return;
    }
    double slope = dx / dy;
    if (std::fabs(slope) > kMaxCoordinate) slope = slope > 0 ? kMaxCoordinate : -kMaxCoordinate;
    Wide k = Fix(slope);
    int64_t y = Fix(edge.ys);
    int64_t startRow = (y + kHalf) >> 23;
    Wide fraction = y - (startRow << 23);  // between minus and plus half a pixel
    // Moves x from the start corner to the centre line of startRow. For ys = 3.2 the row is 3 and
    // the fraction 0.2, so x moves by 0.3 of the slope; for ys = 3.7 the row is 4, the fraction
    // -0.3 and the move 0.8.
    Wide x = Fix(edge.xs) + (((kHalf - fraction) * k) >> 23);
    Rounding mode =
        rounding != nullptr ? *rounding : (k < 0 ? Rounding::HalfUp : Rounding::HalfDown);
    for (int64_t row = from; row < to; ++row) {
        // Counts from startRow, not from the clipped `from`, so clipping does not shift the edge.
        // With x = 10.5 and slope 1, three rows further on is 13.5: column 13 half down, 14 half
        // up.
        int64_t column = RoundFixed(x + k * (row - startRow), mode);
        columns[row - t->top] = column < lowest ? lowest : (column > highest ? highest : column);
    }
}

void FillRowBounds(JPM_Transform_S* t) {
    // Corner indices run round the outline, so the neighbours of the top corner are one step
    // either way and the bottom is opposite. With top = 0 and clockwise, right is 1, bottom 2 and
    // left 3.
    int top = t->topCorner;
    int leftCorner = t->clockwise ? (top + 3) % 4 : (top + 1) % 4;
    int rightCorner = t->clockwise ? (top + 1) % 4 : (top + 3) % 4;
    int bottom = (top + 2) % 4;
    auto edge = [&](int from, int to) {
        return Edge{t->corners[from][0], t->corners[from][1], t->corners[to][0], t->corners[to][1]};
    };
    const Rounding halfDown = Rounding::HalfDown, halfUp = Rounding::HalfUp;
    // An edge excludes the row of its end corner, so in each chain the second edge takes over at
    // that row without overwriting the first.
    FillEdge(t, t->rowFirst, edge(top, leftCorner), false, nullptr);
    FillEdge(t, t->rowFirst, edge(leftCorner, bottom), false, &halfUp);
    FillEdge(t, t->rowEnd, edge(top, rightCorner), true, &halfDown);
    FillEdge(t, t->rowEnd, edge(rightCorner, bottom), true, &halfDown);
}

// Corners, top corner, winding and bounding box; -28, -35, -19, -9102.
long Place(JPM_Transform_S* t, const double m[6]) {
    for (int i = 0; i < 6; ++i) {
        if (!std::isfinite(m[i])) return JPM_ERROR_SINGULAR;
        t->matrix[i] = m[i];
    }
    t->det = m[0] * m[3] - m[1] * m[2];
    if (t->det == 0 || !std::isfinite(t->det)) return JPM_ERROR_SINGULAR;
    const double xs[4] = {m[4], m[0] + m[4], m[0] + m[2] + m[4], m[2] + m[4]};
    const double ys[4] = {m[5], m[1] + m[5], m[1] + m[3] + m[5], m[3] + m[5]};
    double minX = xs[0], maxX = xs[0];
    int top = 0;
    for (int i = 0; i < 4; ++i) {
        // The negated test also rejects a NaN or infinity arising from the sums, before any corner
        // reaches the fixed-point conversion.
        if (!(std::fabs(xs[i]) < kMaxCoordinate && std::fabs(ys[i]) < kMaxCoordinate))
            return JPM_ERROR_PLACEMENT_RANGE;
        t->corners[i][0] = xs[i];
        t->corners[i][1] = ys[i];
        minX = std::fmin(minX, xs[i]);
        maxX = std::fmax(maxX, xs[i]);
        // On equal heights the leftmost corner wins, so an upright rectangle has a horizontal edge
        // only on its right chain at the top.
        if (ys[i] < ys[top] || (ys[i] == ys[top] && xs[i] < xs[top])) top = i;
    }
    t->topCorner = top;
    t->clockwise = t->det > 0;
    t->top = RowOf(ys[top]);
    t->rows = RowOf(ys[(top + 2) % 4]) - t->top;
    t->left = RoundHalfDown(minX);
    t->columns = RoundHalfDown(maxX) - t->left;
    if (t->rows <= 0 || t->columns <= 0) return JPM_ERROR_EMPTY_PLACEMENT;
    // Both ends are exclusive, so an end of 0 means the placement lies wholly above or left of the
    // destination's origin.
    if (t->top + t->rows <= 0 || t->left + t->columns <= 0) return JPM_ERROR_REGION;
    // The default region starts at column 0 even when the image starts further right, but at the
    // image's own top row unless that is negative. For top = -3 and rows = 10 it covers rows 0 to
    // 6.
    t->region = {0, t->left + t->columns, t->top > 0 ? t->top : 0, t->top + t->rows};
    t->regionRows = t->region.y1 - t->region.y0;
    t->regionCols = t->region.x1 - t->region.x0;
    return 0;
}

long DeleteRecord(JPM_Transform_S* t, JPM_Memory_S* memory) {
    if (long status = mrc::FreeAndClear(memory, &t->rowFirst)) return status;
    if (long status = mrc::FreeAndClear(memory, &t->rowEnd)) return status;
    if (long status = ReleaseSource(memory, &t->input)) return status;
    if (long status = ReleaseSource(memory, &t->mask)) return status;
    // `t` is a local copy of the pointer, so the caller has to clear its own.
    return mrc::FreeAndClear(memory, &t);
}

}  // namespace

extern "C" {

long JPM_Transform_New(JPM_Transform_S** transform, JPM_Memory_S* memory, const double matrix[6]) {
    if (transform == nullptr || memory == nullptr || matrix == nullptr) return 0;
    *transform = nullptr;
    auto* t = mrc::AllocRecord<JPM_Transform_S>(memory);
    if (t == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    long status = Place(t, matrix);
    if (status == 0) {
        t->rowFirst = mrc::AllocArray<int64_t>(memory, static_cast<uint64_t>(t->rows));
        t->rowEnd = mrc::AllocArray<int64_t>(memory, static_cast<uint64_t>(t->rows));
        if (t->rowFirst == nullptr || t->rowEnd == nullptr) status = JPM_ERROR_OUT_OF_MEMORY;
    }
    if (status != 0) {
        // Place sets no pointers, so this clean-up relies on the record having come from
        // AllocRecord with its fields cleared.
        DeleteRecord(t, memory);
        return status;
    }
    FillRowBounds(t);
    *transform = t;
    return 0;
}

long JPM_Transform_Delete(JPM_Transform_S** transform, JPM_Memory_S* memory) {
    if (transform == nullptr || *transform == nullptr) return 0;
    long status = DeleteRecord(*transform, memory);
    if (status == 0) *transform = nullptr;
    return status;
}

long JPM_Transform_Set_Destination_Region(JPM_Transform_S* t, JPM_Transform_Region_S region) {
    if (t == nullptr) return 0;
    // Produced rows are counted from region.y0, so moving the region later would break the row
    // numbering.
    if (t->produced > 0) return JPM_ERROR_INVALID_ARGUMENT;
    if (region.y0 >= region.y1 || region.x0 >= region.x1 || region.x1 < 0 || region.y1 < 0)
        return JPM_ERROR_REGION;
    if (region.x1 <= t->left || region.x0 >= t->left + t->columns || region.y1 <= t->top ||
        region.y0 >= t->top + t->rows)
        return JPM_ERROR_REGION;
    // The difference is taken in 128 bits because a very negative start would overflow a 64-bit
    // subtraction.
    if (Wide(region.y1) - region.y0 > INT64_MAX / 4 || Wide(region.x1) - region.x0 > INT64_MAX / 4)
        return JPM_ERROR_PLACEMENT_RANGE;
    t->region = region;
    t->regionRows = region.y1 - region.y0;
    t->regionCols = region.x1 - region.x0;
    return 0;
}

long JPM_Transform_Get_Bounding_Box_And_Region(JPM_Transform_S* t, int64_t* top, int64_t* left,
                                               int64_t* rows, int64_t* columns,
                                               JPM_Transform_Region_S* region) {
    if (t == nullptr || top == nullptr || left == nullptr || rows == nullptr ||
        columns == nullptr || region == nullptr)
        return 0;
    *top = t->top;
    *left = t->left;
    *rows = t->rows;
    *columns = t->columns;
    *region = t->region;
    return 0;
}

}  // extern "C"
