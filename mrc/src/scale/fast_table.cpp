// The interpolation weight table. A phase S in 0 .. r addresses row S >> s;
// halving the phases keeps the table small (about 64 rows) while the
// denominator still leaves phases distinct enough to matter.
#include "scale/scale_record.h"

namespace mrc::scale {

void FastTableSize(int64_t r, int64_t e, int64_t* c, int* s) {
    *c = r;
    *s = 0;
    int64_t t = e;
    if (r <= 64 || t <= 0) return;
    for (;;) {
        int64_t previous = *c;
        ++*s;
        *c = previous >> 1;
        if (previous < 130 || t < 2) return;
        t >>= 1;
    }
}

void FastTableFill(int16_t* table, int64_t c) {
    for (int64_t i = 0; i <= c; ++i) {
        int16_t* row = table + i * kTableRow + 255;
        for (int64_t v = -255; v <= 255; ++v) row[v] = static_cast<int16_t>(v * (c - i) / c);
    }
}

}  // namespace mrc::scale
