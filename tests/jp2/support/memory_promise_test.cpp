// What jp2.h's Memory section promises, measured: a compressor or decompressor
// keeps nothing on the process heap from one call to the next (all it holds
// came from the alloc callback), and each call gives back the process heap it
// took.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "jp2/jp2.h"
#include "process_heap.h"

namespace jp2_memory_promise_test {

using paperon::test::HeapWatch;
using paperon::test::MappedAllocator;
using paperon::test::ProcessHeapBytes;

// Neither side is a multiple of 64, so the tiled run makes 3 x 2 tiles with partial ones at the
// right (22 wide) and bottom (36 high).
constexpr uint32_t kWidth = 150, kHeight = 100;

// Output and decoded lines go to room reserved before the measured calls.
struct FixedBytes {
    // 1 MiB is ample for an image of 150 * 100 * 3 = 45000 raw bytes. Growing the vector inside a
    // callback would take process heap during a measured call and be blamed on the codec.
    std::vector<unsigned char> room = std::vector<unsigned char>(1u << 20);
    // One past the highest byte written, which serves as the file's length when reading.
    size_t end = 0;
    static long write(const unsigned char* data, uint64_t offset, size_t length, void* param) {
        auto* self = static_cast<FixedBytes*>(param);
        // Testing offset first keeps the subtraction from wrapping, and offset + length is never
        // formed before it is known to fit.
        if (offset > self->room.size() || length > self->room.size() - offset) return -1;
        std::memcpy(self->room.data() + offset, data, length);
        // Writes may return to an earlier offset, so the end only moves up.
        if (offset + length > self->end) self->end = static_cast<size_t>(offset + length);
        return 0;
    }
    // Gives a short count when the request runs past the end, and 0 at or beyond it.
    static size_t read(unsigned char* buffer, uint64_t offset, size_t length, void* param) {
        auto* self = static_cast<FixedBytes*>(param);
        if (offset >= self->end) return 0;
        size_t n = std::min(length, static_cast<size_t>(self->end - offset));
        std::memcpy(buffer, self->room.data() + offset, n);
        return n;
    }
};

long IgnoreLine(const unsigned char*, uint16_t, uint64_t, uint64_t, uint64_t, void*) { return 0; }

// A fixed pattern, so pushed and pulled runs compress the same image. The factor c + 1 makes the
// components differ: c = 1, x = 5, y = 2 gives 10 + 6 + 7 = 23.
unsigned char Sample(uint16_t c, uint64_t x, uint64_t y) {
    return static_cast<unsigned char>((x * (c + 1u) + y * 3u + (x ^ y)) & 0xFF);
}

// Writes one byte per sample, which matches the bit depth of 8 set in Compress.
long PullLine(unsigned char* buffer, uint16_t c, uint64_t row, uint64_t first, uint64_t count,
              void*) {
    for (uint64_t i = 0; i < count; ++i) buffer[i] = Sample(c, first + i, row);
    return 0;
}

// A three-component JP2 of three quality layers: lines pushed one call each
// into one tile, or pulled by the codec into tiles of 64 x 64.
void Compress(HeapWatch& watch, MappedAllocator& allocator, FixedBytes& out, bool pushed) {
    JP2_Compress_Handle handle = nullptr;
    watch.step("Compress_Start", JP2_Compress_Start(&handle, MappedAllocator::alloc, &allocator,
                                                    MappedAllocator::free, &allocator, 3));
    if (!handle) return;
    // Properties set without a component pass -1 for it.
    auto set = [&](long id, JP2_Property_Value value, long component = -1) {
        watch.step("Compress_SetProp", JP2_Compress_SetProp(handle, id, value, -1, component), id);
    };
    for (long c = 0; c < 3; ++c) {
        set(JP2_PROP_WIDTH, kWidth, c);
        set(JP2_PROP_HEIGHT, kHeight, c);
        set(JP2_PROP_BIT_DEPTH, 8, c);
    }
    set(JP2_PROP_WRAPPER, 1);
    set(JP2_PROP_COLOURSPACE, JP2_COLOURSPACE_SRGB);
    set(JP2_PROP_LAYERS, 3);
    set(JP2_PROP_REVERSIBLE, pushed ? 1 : 0);
    set(JP2_PROP_WRITE_PARAM, reinterpret_cast<JP2_Property_Value>(&out));
    set(JP2_PROP_WRITE_CALLBACK, reinterpret_cast<JP2_Property_Value>(&FixedBytes::write));
    // Begin, then the rows, then Finish. Row y of all three components goes in before row y + 1,
    // 300 calls in all.
    if (pushed) {
        watch.step("Compress_Image_Begin", JP2_Compress_Image_Begin(handle));
        // On the stack, so the sample buffer adds nothing to the heap.
        unsigned char line[kWidth];
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint16_t c = 0; c < 3; ++c) {
                for (uint32_t x = 0; x < kWidth; ++x) line[x] = Sample(c, x, y);
                watch.step("Compress_Image_Middle row",
                           JP2_Compress_Image_Middle(handle, line, c, y), y);
            }
        watch.step("Compress_Image_Finish", JP2_Compress_Image_Finish(handle));
    } else {
        set(JP2_PROP_TILE_WIDTH, 64);
        set(JP2_PROP_TILE_HEIGHT, 64);
        set(JP2_PROP_INPUT_LINE_CALLBACK, reinterpret_cast<JP2_Property_Value>(&PullLine));
        watch.step("Compress_Image", JP2_Compress_Image(handle));
    }
    // Guards against an empty proof: a live compressor must hold something, and if none of it came
    // through the callback the watch has to say so. It must be asked before Compress_End releases
    // everything.
    if (allocator.liveBytes == 0) watch.note("the compressor holds nothing through the callback");
    watch.step("Compress_End", JP2_Compress_End(handle));
}

void Decompress(HeapWatch& watch, MappedAllocator& allocator, FixedBytes& in) {
    JP2_Decompress_Handle handle = nullptr;
    watch.step("Decompress_Start",
               JP2_Decompress_Start(&handle, MappedAllocator::alloc, &allocator,
                                    MappedAllocator::free, &allocator, FixedBytes::read, &in));
    // Without a handle the later steps would have nothing to work on.
    if (!handle) return;
    watch.step("Decompress_SetProp line",
               JP2_Decompress_SetProp(handle, JP2_PROP_DECODED_LINE_CALLBACK,
                                      reinterpret_cast<JP2_Property_Value>(&IgnoreLine)));
    JP2_Property_Value layers = 0;
    watch.step("Decompress_GetProp",
               JP2_Decompress_GetProp(handle, JP2_PROP_LAYERS, &layers, 0, 0));
    uint64_t count = 0;
    watch.step("Decompress_GetXML_Num", JP2_Decompress_GetXML_Num(handle, &count));
    watch.step("Decompress_Image", JP2_Decompress_Image(handle));
    // A second decode on the same handle, so that anything the full decode left behind is still
    // being watched.
    watch.step("Decompress_Region", JP2_Decompress_Region(handle, JP2_Region_S{10, 90, 20, 70}));
    if (allocator.liveBytes == 0) watch.note("the decompressor holds nothing through the callback");
    watch.step("Decompress_End", JP2_Decompress_End(handle));
}

TEST(Jp2MemoryPromise, NothingStaysOnTheProcessHeapBetweenCalls) {
    // The two runs take different paths: pushed rows with the 5/3 transform in one tile, and
    // pulled rows with the 9/7 in tiles.
    for (bool pushed : {true, false}) {
        FixedBytes file;
        {  // once first: tables a process builds once are not the handle's
            MappedAllocator warmUpAllocator;
            HeapWatch warmUp;
            Compress(warmUp, warmUpAllocator, file, pushed);
            Decompress(warmUp, warmUpAllocator, file);
        }
        // Forgets the warm-up's output but keeps its room, so the check on file.end shows that the
        // measured run wrote something.
        file.end = 0;
        // A fresh allocator and watch start the counts without the warm-up in them.
        MappedAllocator allocator;
        HeapWatch watch;
        Compress(watch, allocator, file, pushed);
        EXPECT_GT(file.end, 0u);
        Decompress(watch, allocator, file);
        EXPECT_EQ(0, watch.Held()) << "left after the handles ended";
        EXPECT_TRUE(watch.kept.empty()) << (pushed ? "pushed, 5/3: " : "pulled in tiles, 9/7: ")
                                        << ::testing::PrintToString(watch.kept);
        // The other half of the promise: blocks taken through the callback are all returned, and
        // only blocks it handed out.
        EXPECT_EQ(0u, allocator.liveBlocks) << "blocks never released";
        EXPECT_EQ(0u, allocator.foreignFrees);
    }
}

}  // namespace jp2_memory_promise_test
