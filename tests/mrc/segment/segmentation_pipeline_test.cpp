// The segmentation's timing contract: the delay per mode and resolution, the
// call that emits each row of each output, and the layer sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "segment_harness.h"
#include "test_support.h"

namespace {

using paperon::test::RunSegmentation;
using paperon::test::SegmentOutput;
using paperon::test::SegmentPage;

// A grey page with dark strokes, a frame and a ramp: every stage has work.
std::vector<unsigned char> DrawPage(uint64_t width, uint64_t height) {
    std::vector<unsigned char> page(width * height);
    for (uint64_t y = 0; y < height; ++y)
        for (uint64_t x = 0; x < width; ++x) {
            // The ramp runs from 200 up to at most 239, so it cannot overflow a byte. The dark
            // features below overwrite it, and where they overlap the later one wins.
            unsigned char v = static_cast<unsigned char>(200 + (x * 40) / width);
            if ((y / 7) % 3 == 1 && (x / 5) % 2 == 1) v = 30;  // strokes
            if (x > width / 2 && y % 50 < 3) v = 60;           // rules
            if (x % 37 == 0 && y > height / 3) v = 20;         // columns
            page[y * width + x] = v;
        }
    return page;
}

// `call_of_row` gives the 0-based call that must deliver an output row.
struct Expectation {
    uint64_t rows;
    uint64_t width;
    std::function<uint64_t(uint64_t)> call_of_row;
};

// A failed ASSERT leaves only this function, so the caller still checks the other outputs.
void CheckOutput(const SegmentOutput& out, const Expectation& e, const char* name) {
    SCOPED_TRACE(name);
    ASSERT_EQ(e.rows, out.rows.size());
    for (uint64_t i = 0; i < e.rows; ++i) {
        ASSERT_EQ(i, out.rows[i]);
        ASSERT_EQ(e.call_of_row(i), out.calls[i]) << "row " << i;
    }
    EXPECT_EQ(e.width, out.width);
}

// Rounds up, so a partial block at the edge still yields a row or column: 37 rows by 3 give 13.
uint64_t Ceil(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

struct Case {
    uint64_t dpi;
    uint64_t mode;
    uint64_t height;
};

TEST(SegmentationPipeline, DelaysEmissionCallsAndLayerSizes) {
    const uint64_t width = 61;
    std::vector<Case> cases;
    // 50 and 2400 lie outside the range the expected values are clamped to, 75 to 1200.
    for (uint64_t dpi : {50, 75, 150, 300, 600, 2400})
        for (uint64_t mode : {1, 2, 3, 4})
            for (uint64_t height : {uint64_t{37}, std::min<uint64_t>(dpi, 1200) + 70})
                cases.push_back({dpi, mode, height});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "dpi " << c.dpi << " mode " << c.mode << " height " << c.height);
        std::vector<unsigned char> pixels = DrawPage(width, c.height);
        SegmentPage page;
        page.width = width;
        page.height = c.height;
        page.dpi = c.dpi;
        page.mode = c.mode;
        page.thumbnail_factor = 4;
        page.preview_factor = 2;
        page.line = [&](uint64_t row) { return pixels.data() + row * width; };
        const auto run = RunSegmentation(page);
        ASSERT_EQ(0, run.status);
        const uint64_t dpi = std::clamp<uint64_t>(c.dpi, 75, 1200);
        // Rounds the resolution to a multiple of 75: 300 dpi gives a = 4 and q = 31.
        const uint64_t a = (dpi + 37) / 75, q = 8 * a - 1;
        // The page height caps the look-ahead. At 300 dpi in mode 2, 370 rows give a delay of 31 +
        // 300 + 8 = 339, while 37 rows give 31 + 37 + 8 = 76.
        const uint64_t m = std::min(std::max<uint64_t>(dpi, 150), c.height);
        const uint64_t delay = c.mode == 4 ? 0 : c.mode == 3 ? q + 8 : q + m + 8;
        ASSERT_EQ(delay, run.delay);
        const uint64_t h = c.height;
        // An output row that needs page rows beyond the end is due with the last page row.
        auto at = [&](uint64_t row) { return std::min(row, h - 1) + delay; };
        Expectation mask{h, width, [&](uint64_t r) { return r + delay; }};
        CheckOutput(run.mask, mask, "mask");
        CheckOutput(run.copy, mask, "mask copy");
        CheckOutput(run.copy2, mask, "second mask copy");
        // In mode 4 a layer row is due once its third page row is in. The other modes wait longer:
        // row 0 is due with page row 12. On 37 rows the last layer row, 12, is clamped to page row
        // 36 either way.
        auto layer = [&](uint64_t o) { return c.mode == 4 ? at(o * 3 + 2) : at((o + 4) * 3); };
        CheckOutput(run.background, {Ceil(h, 3), Ceil(width, 3), layer}, "background");
        if (c.mode != 4)
            CheckOutput(run.foreground, {Ceil(h, 3), Ceil(width, 3), layer}, "foreground");
        // Due with the last of its four page rows: row 0 with page row 3.
        CheckOutput(run.thumbnail,
                    {Ceil(h, 4), Ceil(width, 4), [&](uint64_t o) { return at(o * 4 + 3); }},
                    "thumbnail");
        CheckOutput(run.preview,
                    {Ceil(h, 2), Ceil(width, 2), [&](uint64_t o) { return at(o * 2 + 1); }},
                    "preview");
        for (unsigned char v : run.mask.pixels) ASSERT_TRUE(v == 0x00 || v == 0xFF);
        // Mode 4 leaves the whole page as background; the other modes must mark at least one pixel
        // of the drawn strokes.
        if (c.mode == 4)
            EXPECT_TRUE(std::all_of(run.mask.pixels.begin(), run.mask.pixels.end(),
                                    [](unsigned char v) { return v == 0xFF; }));
        else
            EXPECT_NE(run.mask.pixels.end(),
                      std::find(run.mask.pixels.begin(), run.mask.pixels.end(), 0x00));
    }
}

}  // namespace
