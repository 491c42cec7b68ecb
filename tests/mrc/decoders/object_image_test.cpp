// Decoded object images: row sizes, refused arguments, and the base colour
// around a covered rectangle.
#include "mrc/object_image.h"

#include <vector>

#include "runtime/memory_fixture.h"

namespace {

using MrcObjectImage = mrc_test::CountedMemory;

// Three different values, so a swapped or dropped component shows.
const unsigned char kBase[3] = {200, 100, 50};

TEST_F(MrcObjectImage, BufferSizeFollowsColourSpace) {
    // Bytes are the row size times the height: 10 bitonal pixels round up to 2 bytes, times 3 rows
    // is 6; grey 4 x 3 is 12; three components of 5 x 2 are 30.
    struct Case {
        long space;
        uint64_t width, height, bytes;
    } cases[] = {{20, 10, 3, 6}, {20, 16, 2, 4}, {30, 4, 3, 12}, {40, 5, 2, 30}, {70, 1, 1, 3}};
    for (const auto& c : cases) {
        JPM_Object_Image_S* image = nullptr;
        ASSERT_STATUS_OK(
            JPM_Object_Image_New(&image, memory_, c.width, c.height, c.space, kBase, 1));
        ASSERT_NE(nullptr, image);
        // live maps each block to its requested size, so this checks the exact allocation; at()
        // throws if the buffer did not come from this allocator.
        EXPECT_EQ(c.bytes, allocator_.live.at(JPM_Object_Image_Get_Buffer(image))) << c.space;
        EXPECT_EQ(c.width, JPM_Object_Image_Get_Width(image));
        EXPECT_EQ(c.height, JPM_Object_Image_Get_Height(image));
        EXPECT_EQ(c.space, JPM_Object_Image_Get_Colourspace(image));
        // Starts from ones so that the zeros expected for one-component spaces must really have
        // been written.
        unsigned char base[3] = {1, 1, 1};
        JPM_Object_Image_Get_Base(image, base);
        // Spaces 20 and 30 keep just the first base byte and report the other two as 0.
        const bool one = c.space == 20 || c.space == 30;
        EXPECT_EQ(200, base[0]);
        EXPECT_EQ(one ? 0 : 100, base[1]);
        EXPECT_EQ(one ? 0 : 50, base[2]);
        EXPECT_STATUS_OK(JPM_Object_Image_Delete(&image, memory_));
        EXPECT_EQ(nullptr, image);
    }
}

TEST_F(MrcObjectImage, InvalidArgumentsCreateNothing) {
    JPM_Object_Image_S* image = nullptr;
    // Bad arguments give an OK status but no image, so callers have to check the pointer. The
    // unchanged call count shows that nothing was allocated and freed on the way.
    const size_t calls = allocator_.calls;
    EXPECT_STATUS_OK(JPM_Object_Image_New(&image, memory_, 4, 4, 50, kBase, 1));
    EXPECT_STATUS_OK(JPM_Object_Image_New(&image, memory_, 0, 4, 30, kBase, 1));
    EXPECT_STATUS_OK(JPM_Object_Image_New(&image, memory_, 4, 0, 30, kBase, 1));
    EXPECT_STATUS_OK(JPM_Object_Image_New(&image, memory_, 4, 4, 30, nullptr, 1));
    EXPECT_STATUS_OK(JPM_Object_Image_New(nullptr, memory_, 4, 4, 30, kBase, 1));
    EXPECT_EQ(nullptr, image);
    EXPECT_EQ(calls, allocator_.calls);
    // A null image reads as an empty grey one: space 30, sizes 0, no buffer and a zero base.
    EXPECT_EQ(30, JPM_Object_Image_Get_Colourspace(nullptr));
    EXPECT_EQ(0u, JPM_Object_Image_Get_Width(nullptr));
    EXPECT_EQ(nullptr, JPM_Object_Image_Get_Buffer(nullptr));
    unsigned char base[3] = {9, 9, 9};
    JPM_Object_Image_Get_Base(nullptr, base);
    EXPECT_EQ(0, base[0] | base[1] | base[2]);
}

TEST_F(MrcObjectImage, SizesBeyondTheLimitsAreRefused) {
    JPM_Object_Image_S* image = nullptr;
    // Three times this width does not fit 64 bits; the row size is checked even though no buffer
    // is asked for.
    EXPECT_STATUS(JPM_ERROR_IMAGE_ROW_SIZE,
                  JPM_Object_Image_New(&image, memory_, UINT64_MAX / 2, 1, 40, kBase, 0));
    EXPECT_STATUS(JPM_ERROR_OUT_OF_MEMORY,
                  JPM_Object_Image_New(&image, memory_, 1u << 20, 1u << 20, 30, kBase, 1));
    // Rounding this width up with (width + 7) / 8 would wrap round to 0 and ask for an empty
    // buffer, so the limit has to catch it.
    EXPECT_STATUS(JPM_ERROR_OUT_OF_MEMORY,
                  JPM_Object_Image_New(&image, memory_, UINT64_MAX, UINT64_MAX, 20, kBase, 1));
    EXPECT_EQ(nullptr, image);
    // Without a buffer any size is only a record.
    ASSERT_STATUS_OK(JPM_Object_Image_New(&image, memory_, 1u << 20, 1u << 20, 40, kBase, 0));
    EXPECT_EQ(nullptr, JPM_Object_Image_Get_Buffer(image));
    JPM_Object_Image_Set_Base_Colour(image, 1, 1);  // no buffer: nothing to fill
    EXPECT_STATUS_OK(JPM_Object_Image_Delete(&image, memory_));
}

TEST_F(MrcObjectImage, FailedAllocationsLeaveNothing) {
    // Creating an image with a buffer takes at least two allocations. Failing the first and then
    // the second must each leave the pointer null.
    for (int failing = 1; failing <= 2; ++failing) {
        JPM_Object_Image_S* image = nullptr;
        allocator_.failAt = allocator_.calls + static_cast<size_t>(failing);
        EXPECT_STATUS(JPM_ERROR_OUT_OF_MEMORY,
                      JPM_Object_Image_New(&image, memory_, 8, 8, 30, kBase, 1));
        EXPECT_EQ(nullptr, image);
    }
    allocator_.failAt = 0;
}

// The bytes of `image` after filling it with 7 and covering (cw, ch).
std::vector<unsigned char> Covered(JPM_Memory_S* memory, uint64_t w, uint64_t h, long space,
                                   uint64_t cw, uint64_t ch) {
    JPM_Object_Image_S* image = nullptr;
    EXPECT_STATUS_OK(JPM_Object_Image_New(&image, memory, w, h, space, kBase, 1));
    const uint64_t bytes = space == 20 ? (w + 7) / 8 * h : (space == 30 ? 1 : 3) * w * h;
    unsigned char* buffer = JPM_Object_Image_Get_Buffer(image);
    // 7 is not among the base bytes, so the result shows which bytes were refilled.
    std::fill(buffer, buffer + bytes, 7);
    EXPECT_STATUS_OK(JPM_Object_Image_Set_Base_Colour(image, cw, ch));
    // Copied before the delete, because the buffer goes with the image.
    std::vector<unsigned char> out(buffer, buffer + bytes);
    JPM_Object_Image_Delete(&image, memory);
    return out;
}

// The last four arguments of Covered are height, colour space, covered width and covered height.
// Grey 4 x 3 covered 2 x 1 keeps two sevens; the other 2 + 8 bytes become 200.
TEST_F(MrcObjectImage, BaseColourFillsOutsideTheCoveredRectangle) {
    // Bitonal: the whole buffer becomes the base byte.
    EXPECT_EQ(std::vector<unsigned char>(6, 200), Covered(memory_, 10, 3, 20, 4, 2));
    // Grey 4 x 3 covered 2 x 1.
    EXPECT_EQ((std::vector<unsigned char>{7, 7, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200}),
              Covered(memory_, 4, 3, 30, 2, 1));
    // Colour 2 x 2 covered 1 x 1: three base bytes a pixel.
    EXPECT_EQ((std::vector<unsigned char>{7, 7, 7, 200, 100, 50, 200, 100, 50, 200, 100, 50}),
              Covered(memory_, 2, 2, 40, 1, 1));
    // Covered height 0 fills everything; the whole image (or more) fills nothing.
    EXPECT_EQ(std::vector<unsigned char>(6, 200), Covered(memory_, 3, 2, 30, 3, 0));
    EXPECT_EQ(std::vector<unsigned char>(6, 7), Covered(memory_, 3, 2, 30, 3, 2));
    EXPECT_EQ(std::vector<unsigned char>(6, 7), Covered(memory_, 3, 2, 30, 9, 9));
    // A bitonal buffer is filled as a whole or not at all: full cover leaves it alone, while the
    // partial 4 x 2 cover above overwrote even the covered part.
    EXPECT_EQ(std::vector<unsigned char>(6, 7), Covered(memory_, 10, 3, 20, 10, 3));
    // Wider than the image but short: clamped, only the rows below fill.
    EXPECT_EQ((std::vector<unsigned char>{7, 7, 7, 200, 200, 200}),
              Covered(memory_, 3, 2, 30, 8, 1));
}

}  // namespace
