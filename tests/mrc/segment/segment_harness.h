// Runs a page through the segmentation and records every output row with the
// call that emitted it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "counting_allocator.h"
#include "mrc/segmentation.h"

namespace paperon::test {

// Drives a page through a segmentation object one line at a time and gathers what its output
// callbacks deliver. RunSegmentation creates the memory context and the object, sets the
// properties, registers the callbacks, feeds the lines and then deletes both. The sinks share one
// call counter with the feeding loop, so every collected row is stamped with the call that was
// running when it arrived. Properties and callbacks have to be in place before the first line.
struct SegmentOutput {
    uint64_t components = 0;  // last component + 1
    uint64_t width = 0;
    std::vector<uint64_t> rows;   // row numbers in arrival order
    std::vector<uint64_t> calls;  // the 0-based call that delivered each row
    std::vector<unsigned char> pixels;
};

// `status` is the first nonzero result of set-up or feeding. `calls` includes a call that failed,
// and is 0 when set-up already failed.
struct SegmentRun {
    long status = 0;
    uint64_t delay = 0;
    uint64_t calls = 0;
    SegmentOutput mask, copy, copy2, background, foreground, thumbnail, preview;
};

// `line` must be set, since it is asked for each row below `height`. `flags` is also asked during
// the calls after the last row, so it must accept indices of `height` and above.
struct SegmentPage {
    uint64_t width = 0, height = 0, dpi = 300, colourspace = 30, mode = 2, sensitivity = 50;
    uint64_t bits = 8;
    uint64_t background_factor = 3, foreground_factor = 3, thumbnail_factor = 0, preview_factor = 0;
    std::function<const unsigned char*(uint64_t row)> line;    // the input line of a row
    std::function<const unsigned char*(uint64_t call)> flags;  // or empty
};

namespace detail {
struct Sink {
    SegmentOutput* out;
    const uint64_t* call;
};
// `last` is inclusive and samples are interleaved: 61 RGB pixels arrive with `last` 2 and append
// 183 bytes. Width and components keep the values of the latest row.
inline long Collect(const unsigned char* line, uint64_t first, uint64_t last, uint64_t row,
                    uint64_t first_pixel, uint64_t count, void* param) {
    auto* sink = static_cast<Sink*>(param);
    // Rows must arrive whole, because the tests index `pixels` as row times width plus column.
    EXPECT_EQ(0u, first);
    EXPECT_EQ(0u, first_pixel);
    sink->out->components = last + 1;
    sink->out->width = count;
    sink->out->rows.push_back(row);
    sink->out->calls.push_back(*sink->call);
    sink->out->pixels.insert(sink->out->pixels.end(), line, line + count * (last + 1));
    return 0;
}
}  // namespace detail

// Feeds height + delay calls; every allocation goes through `allocator`.
inline SegmentRun RunSegmentation(const SegmentPage& page, CountingAllocator& allocator,
                                  bool with_thumbnails = true) {
    SegmentRun run;
    JPM_Memory_S* memory = nullptr;
    EXPECT_EQ(0, JPM_Memory_New(&memory, CountingAllocator::alloc, &allocator,
                                CountingAllocator::free, &allocator));
    JPM_Segmentation_S* seg = nullptr;
    run.status = JPM_Segmentation_New(&seg, memory);
    uint64_t call = 0;
    // Entry i belongs to ids[i], so both arrays must keep the same order. The sinks point at `run`
    // and `call`, which outlive the feeding loop.
    detail::Sink sinks[7] = {{&run.mask, &call},       {&run.copy, &call},
                             {&run.copy2, &call},      {&run.background, &call},
                             {&run.foreground, &call}, {&run.thumbnail, &call},
                             {&run.preview, &call}};
    const long ids[7] = {50, 51, 80, 60, 70, 40, 30};
    const std::pair<long, uint64_t> properties[] = {{1, page.width},
                                                    {2, page.height},
                                                    {3, page.dpi},
                                                    {4, page.colourspace},
                                                    {5, page.bits},
                                                    {14, page.mode},
                                                    {15, page.sensitivity},
                                                    {11, page.background_factor},
                                                    {12, page.foreground_factor},
                                                    {9, page.thumbnail_factor},
                                                    {8, page.preview_factor}};
    // After a failure the remaining properties are skipped, so the first error code survives.
    for (const auto& [id, value] : properties)
        if (run.status == 0) run.status = JPM_Segmentation_Set_Property(seg, id, value);
    for (int i = 0; i < 7 && run.status == 0; ++i) {
        if (!with_thumbnails && (ids[i] == 40 || ids[i] == 30)) continue;
        run.status = JPM_Segmentation_Set_Output_Callback(seg, ids[i], detail::Collect, &sinks[i]);
    }
    for (; run.status == 0; ++call) {
        // With height 37 and a delay of 23 the loop makes 60 calls, 0 to 59.
        if (call > 0 && call >= page.height + JPM_Segmentation_Get_Delay(seg)) break;
        // Past the last row a null line drains the rows still held back by the delay.
        const unsigned char* line = call < page.height ? page.line(call) : nullptr;
        const unsigned char* flags = page.flags ? page.flags(call) : nullptr;
        run.status = JPM_Segmentation_Image(seg, memory, line, flags);
    }
    run.delay = JPM_Segmentation_Get_Delay(seg);
    run.calls = call;
    // This also runs after a failed page. The object goes first because its deletion still needs
    // the memory context.
    EXPECT_EQ(0, JPM_Segmentation_Delete(&seg, memory));
    EXPECT_EQ(0, JPM_Memory_Delete(&memory));
    return run;
}

inline SegmentRun RunSegmentation(const SegmentPage& page, bool with_thumbnails = true) {
    CountingAllocator allocator;
    SegmentRun run = RunSegmentation(page, allocator, with_thumbnails);
    EXPECT_EQ(0u, allocator.live.size()) << "blocks left after the page";
    return run;
}

}  // namespace paperon::test
