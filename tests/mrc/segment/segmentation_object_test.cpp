// The segmentation object: properties and their lock, set-up errors, sample
// normalisation, forced background, and clean failure when memory runs out.
#include <gtest/gtest.h>

#include <vector>

#include "counting_allocator.h"
#include "segment_harness.h"
#include "test_support.h"

namespace {

using paperon::test::CountingAllocator;
using paperon::test::RunSegmentation;
using paperon::test::SegmentPage;

// Exercises the segmentation object through its C interface and checks the status codes it
// returns. The Object fixture builds a memory context and a segmentation on a counting allocator,
// and its destructor verifies that both are released. Most tests set properties, register a
// callback and feed a single line directly; those that need a whole page go through
// RunSegmentation. Properties have to be set before the first line, so each scenario starts with a
// fresh object.
long Ignore(const unsigned char*, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, void*) {
    return 0;
}

// The memory context holds the address of `allocator`, so the fixture must stay in place while it
// is alive.
struct Object {
    CountingAllocator allocator;
    JPM_Memory_S* memory = nullptr;
    JPM_Segmentation_S* seg = nullptr;
    Object() {
        EXPECT_EQ(0, JPM_Memory_New(&memory, CountingAllocator::alloc, &allocator,
                                    CountingAllocator::free, &allocator));
        EXPECT_EQ(0, JPM_Segmentation_New(&seg, memory));
    }
    ~Object() {
        EXPECT_EQ(0, JPM_Segmentation_Delete(&seg, memory));
        // Deletion takes the address of the handle and clears it.
        EXPECT_EQ(nullptr, seg);
        EXPECT_EQ(0, JPM_Memory_Delete(&memory));
        // Meaningful only after the memory context is gone as well, since that was allocated here
        // too.
        EXPECT_TRUE(allocator.live.empty());
    }
    // With the defaults a line is one byte per pixel.
    void Page(uint64_t width, uint64_t height, uint64_t space = 30, uint64_t bits = 8) {
        EXPECT_EQ(0, JPM_Segmentation_Set_Property(seg, 1, width));
        EXPECT_EQ(0, JPM_Segmentation_Set_Property(seg, 2, height));
        EXPECT_EQ(0, JPM_Segmentation_Set_Property(seg, 4, space));
        EXPECT_EQ(0, JPM_Segmentation_Set_Property(seg, 5, bits));
    }
};

// The rows run in order on one object, so accepted values accumulate and the checks after the loop
// see the last accepted ones.
TEST(SegmentationObject, PropertyTable) {
    Object o;
    // These are the defaults, read before anything is set.
    EXPECT_EQ(300u, JPM_Segmentation_Get_Resolution(o.seg));
    EXPECT_EQ(2u, JPM_Segmentation_Get_Seg_Mode(o.seg));
    EXPECT_EQ(50u, JPM_Segmentation_Get_Sensitivity(o.seg));
    EXPECT_EQ(256u, JPM_Segmentation_Get_Quant_Mode(o.seg));
    EXPECT_EQ(10u, JPM_Segmentation_Get_Input_Colourspace(o.seg));
    // Most entries probe both sides of a limit, such as 256 accepted and 257 refused for id 13.
    // Sensitivity above 100 gives -4 where the other refusals give -50.
    const struct {
        long id;
        uint64_t value;
        long status;
    } rows[] = {{1, 0, -50},  {2, 0, -50}, {3, 0, -50},    {4, 20, -50}, {4, 60, -50},
                {4, 70, 0},   {4, 40, 0},  {5, 0, -50},    {5, 17, -50}, {5, 16, 0},
                {6, 5, 0},    {7, 9, 0},   {13, 257, -50}, {13, 256, 0}, {14, 0, -50},
                {14, 5, -50}, {14, 4, 0},  {15, 101, -4},  {15, 100, 0}, {16, 1, -50},
                {0, 1, -50},  {8, 0, 0},   {12, 99, 0}};
    for (const auto& row : rows)
        EXPECT_EQ(row.status, JPM_Segmentation_Set_Property(o.seg, row.id, row.value))
            << "id " << row.id << " value " << row.value;
    EXPECT_EQ(100u, JPM_Segmentation_Get_Sensitivity(o.seg));
    // The last accepted colour space is 40; the refused 20 and 60 left no trace.
    EXPECT_TRUE(JPM_Segmentation_Is_RGB(o.seg));
    // A null callback gives -4, an unknown output id -50.
    EXPECT_EQ(-4, JPM_Segmentation_Set_Output_Callback(o.seg, 50, nullptr, nullptr));
    EXPECT_EQ(-50, JPM_Segmentation_Set_Output_Callback(o.seg, 52, Ignore, nullptr));
    EXPECT_FALSE(JPM_Segmentation_Has_Thumbnail(o.seg));
    EXPECT_EQ(0, JPM_Segmentation_Set_Output_Callback(o.seg, 40, Ignore, nullptr));
    EXPECT_TRUE(JPM_Segmentation_Has_Thumbnail(o.seg));
    // A null object is no error here: the setter returns 0 and the getter reads 0.
    EXPECT_EQ(0, JPM_Segmentation_Set_Property(nullptr, 1, 0));
    EXPECT_EQ(0u, JPM_Segmentation_Get_Width(nullptr));
}

// The setters accept each of these set-ups; the refusal comes only from the first call that brings
// a line.
TEST(SegmentationObject, FirstLineRefusals) {
    const unsigned char line[8] = {};
    {  // no colour space
        Object o;
        // Set one by one because Page() would also set the colour space.
        EXPECT_EQ(0, JPM_Segmentation_Set_Property(o.seg, 1, 4));
        EXPECT_EQ(0, JPM_Segmentation_Set_Property(o.seg, 2, 4));
        EXPECT_EQ(0, JPM_Segmentation_Set_Property(o.seg, 5, 8));
        EXPECT_EQ(0, JPM_Segmentation_Set_Output_Callback(o.seg, 50, Ignore, nullptr));
        EXPECT_EQ(-50, JPM_Segmentation_Image(o.seg, o.memory, line, nullptr));
    }
    {  // the only output switched off by a factor of 0
        Object o;
        o.Page(4, 4);
        EXPECT_EQ(0, JPM_Segmentation_Set_Property(o.seg, 10, 0));
        EXPECT_EQ(0, JPM_Segmentation_Set_Output_Callback(o.seg, 50, Ignore, nullptr));
        EXPECT_EQ(-50, JPM_Segmentation_Image(o.seg, o.memory, line, nullptr));
    }
    {  // region positions are 16-bit: a taller page is refused rather than wrapped
        Object o;
        // The largest 16-bit position is 65535, so 65536 rows is the first height past that range.
        o.Page(4, 65536);
        EXPECT_EQ(0, JPM_Segmentation_Set_Output_Callback(o.seg, 50, Ignore, nullptr));
        EXPECT_EQ(-50, JPM_Segmentation_Image(o.seg, o.memory, line, nullptr));
    }
    {  // properties lock at the first line
        Object o;
        o.Page(4, 4);
        EXPECT_EQ(0, JPM_Segmentation_Set_Output_Callback(o.seg, 50, Ignore, nullptr));
        EXPECT_EQ(0, JPM_Segmentation_Image(o.seg, o.memory, nullptr, nullptr))
            << "a null line consumes nothing";
        EXPECT_EQ(0u, JPM_Segmentation_Get_Line(o.seg));
        EXPECT_EQ(0, JPM_Segmentation_Image(o.seg, o.memory, line, nullptr));
        // The refused change must leave the old resolution in place, which the next check
        // confirms.
        EXPECT_EQ(-50, JPM_Segmentation_Set_Property(o.seg, 3, 600));
        EXPECT_EQ(300u, JPM_Segmentation_Get_Resolution(o.seg));
        EXPECT_EQ(1u, JPM_Segmentation_Get_Line(o.seg));
    }
}

// Mode 4 emits the mask of each row in the call that feeds it; the quantiser
// is not involved, so the normalised samples show in the background means.
TEST(SegmentationObject, SampleNormalisation) {
    // Samples are scaled to 8 bits. Above 8 bits a sample takes two bytes: 12 34 is 0x1234 in
    // big-endian order and yields 0x12, but 0x3412 in little-endian order and yields 0x34. Signed
    // samples are shifted so that the minimum becomes 0: 0x80 is -128 and gives 0, 0x7F gives 255.
    // Narrow samples stretch to the full range: 5 of 15 becomes 85.
    const struct {
        uint64_t bits;
        bool is_signed;
        bool big_endian;
        std::vector<unsigned char> sample;
        unsigned char expected;
    } rows[] = {{16, false, true, {0x12, 0x34}, 0x12}, {16, false, false, {0x12, 0x34}, 0x34},
                {8, true, false, {0x80}, 0},           {8, true, false, {0x7F}, 255},
                {1, false, false, {1}, 255},           {4, false, false, {5}, 85},
                {12, true, true, {0x08, 0x00}, 0},     {10, false, true, {0x03, 0xFF}, 0xFF}};
    for (const auto& row : rows) {
        Object o;
        // On a page of one pixel the background mean is the sample itself.
        o.Page(1, 1, 30, row.bits);
        EXPECT_EQ(0, JPM_Segmentation_Set_Property(o.seg, 6, row.is_signed));
        EXPECT_EQ(0, JPM_Segmentation_Set_Property(o.seg, 7, row.big_endian));
        EXPECT_EQ(0, JPM_Segmentation_Set_Property(o.seg, 14, 4));
        unsigned char got = 0;
        // The lambda captures nothing so that it converts to a plain function pointer; the result
        // travels through the parameter.
        auto keep = [](const unsigned char* line, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                       void* p) -> long {
            *static_cast<unsigned char*>(p) = line[0];
            return 0;
        };
        EXPECT_EQ(0, JPM_Segmentation_Set_Output_Callback(o.seg, 60, keep, &got));
        EXPECT_EQ(0, JPM_Segmentation_Image(o.seg, o.memory, row.sample.data(), nullptr));
        EXPECT_EQ(row.expected, got) << "bits " << row.bits;
    }
}

TEST(SegmentationObject, FlagsForceBackgroundAndCallbackErrorsStopTheCall) {
    // Mode 3 on a page of dark pixels: everything is text unless flagged.
    std::vector<unsigned char> dark(40, 10), flags(40, 0);
    // The same flags serve every row, so column 7 comes out as background (0xFF) over the full
    // height.
    flags[7] = 1;
    SegmentPage page;
    page.width = 40;
    page.height = 40;
    page.mode = 3;
    page.line = [&](uint64_t) { return dark.data(); };
    page.flags = [&](uint64_t) { return flags.data(); };
    const auto run = RunSegmentation(page);
    ASSERT_EQ(0, run.status);
    ASSERT_EQ(40u * 40u, run.mask.pixels.size());
    for (uint64_t y = 0; y < 40; ++y)
        for (uint64_t x = 0; x < 40; ++x)
            ASSERT_EQ(x == 7 ? 0xFF : 0x00, run.mask.pixels[y * 40 + x]) << y << "," << x;

    Object o;
    o.Page(4, 4);
    // Mode 4 has no delay, so the callback runs within the first call and its error can be
    // returned from there.
    EXPECT_EQ(0, JPM_Segmentation_Set_Property(o.seg, 14, 4));
    auto refuse = [](const unsigned char*, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                     void*) -> long { return -1234; };
    EXPECT_EQ(0, JPM_Segmentation_Set_Output_Callback(o.seg, 50, refuse, nullptr));
    EXPECT_EQ(-1234, JPM_Segmentation_Image(o.seg, o.memory, dark.data(), nullptr));
    // A call stopped by its callback does not count its line.
    EXPECT_EQ(0u, JPM_Segmentation_Get_Line(o.seg));
}

TEST(SegmentationObject, FailedAllocationsReturnMinus72AndLeaveNothing) {
    std::vector<unsigned char> pixels(48 * 90);
    // Draws a checkerboard of cells 3 pixels wide and 5 rows high: columns 0 to 2 of row 0 are
    // 220, columns 3 to 5 are 30.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (i / 48 / 5 + i % 48 / 3) % 2 ? 30 : 220;
    for (uint64_t mode : {2, 3, 4}) {
        SegmentPage page;
        page.width = 48;
        page.height = 90;
        page.dpi = 150;
        page.mode = mode;
        page.thumbnail_factor = 2;
        page.line = [&](uint64_t row) { return pixels.data() + row * 48; };
        paperon::test::SweepAllocationFailures(
            [&](CountingAllocator& allocator) {
                // RunSegmentation expects JPM_Memory_New to succeed, so a failure there would be
                // reported as a test failure instead of coming back as -72.
                allocator.failAt =
                    allocator.failAt > 1 ? allocator.failAt : 2;  // keep the memory context
                return RunSegmentation(page, allocator).status;
            },
            -72);
    }
}

}  // namespace
