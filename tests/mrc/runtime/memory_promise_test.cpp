// What mrc.h's Memory section promises, measured: a compression handle and the
// PDF document it makes keep nothing on the process heap from one call to the
// next but the PDF library's lookup index over the document's objects (all the
// rest came through the memory context), each call gives back the process heap
// it took, and the restricted ICC transforms, which hold their tables on the
// process heap, give them back at their Finish call.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "icc/profile_builder.h"
#include "mrc/handles.h"
#include "mrc/mrc.h"
#include "process_heap.h"

namespace mrc_memory_promise_test {

using mrc_test::ProfileBuilder;
using paperon::test::HeapWatch;
using paperon::test::MappedAllocator;
using paperon::test::ProcessHeapBytes;

constexpr uint64_t kWidth = 320, kHeight = 240;
constexpr size_t kObjectIndexBytes = 4096;

// An RGB page: paper, a colour block and dark strokes, so that every layer has
// something to code.
std::vector<unsigned char> PagePixels() {
    std::vector<unsigned char> pixels(kWidth * kHeight * 3, 245);
    for (uint64_t y = 0; y < kHeight; ++y)
        for (uint64_t x = 0; x < kWidth; ++x) {
            unsigned char* p = &pixels[(y * kWidth + x) * 3];
            if (x > 200 && y > 120) p[0] = 200, p[1] = 60, p[2] = 40;
            if ((y / 6) % 4 == 0 && (x / 3) % 5 != 0 && x < 180) p[0] = p[1] = p[2] = 20;
        }
    return pixels;
}

struct Rows {
    const std::vector<unsigned char>* pixels;
    static long Line(unsigned char* line, uint64_t first, uint64_t last, uint64_t row,
                     uint64_t first_pixel, uint64_t count, void* param) {
        const uint64_t components = last - first + 1;
        const auto& pixels = *static_cast<Rows*>(param)->pixels;
        std::memcpy(line, pixels.data() + (row * kWidth + first_pixel) * 3, count * components);
        return 0;
    }
};

struct FixedSink {
    std::vector<unsigned char> room = std::vector<unsigned char>(4u << 20);
    size_t end = 0;
    static uint64_t Write(const unsigned char* buffer, uint64_t offset, uint64_t length,
                          const char*, void* param) {
        auto* self = static_cast<FixedSink*>(param);
        if (offset > self->room.size() || length > self->room.size() - offset) return 0;
        std::memcpy(self->room.data() + offset, buffer, length);
        if (offset + length > self->end) self->end = static_cast<size_t>(offset + length);
        return length;
    }
};

struct Coders {
    const char* name;
    long mask, foreground, background;
};

// Codes the page into a one-page PDF and writes it out.
void CompressPage(HeapWatch& watch, MappedAllocator& allocator, const Coders& coders,
                  const std::vector<unsigned char>& pixels, FixedSink& sink) {
    JPM_Handle_Compress_S* handle = nullptr;
    watch.step("Compress_Start",
               JPM_Compress_Start(&handle, MappedAllocator::alloc, &allocator,
                                  MappedAllocator::free, &allocator, nullptr, nullptr));
    if (!handle) return;
    auto set = [&](long id, uint64_t value) {
        watch.step("Compress_Set_Property", JPM_Compress_Set_Property(handle, id, value), id);
    };
    set(JPM_COMPRESS_PROP_WIDTH, kWidth);
    set(JPM_COMPRESS_PROP_HEIGHT, kHeight);
    set(JPM_COMPRESS_PROP_COLOURSPACE, 30);  // RGB
    set(JPM_COMPRESS_PROP_MASK_CODER, static_cast<uint64_t>(coders.mask));
    set(JPM_COMPRESS_PROP_FOREGROUND_CODER, static_cast<uint64_t>(coders.foreground));
    set(JPM_COMPRESS_PROP_BACKGROUND_CODER, static_cast<uint64_t>(coders.background));
    Rows rows{&pixels};
    JPM_Handle_PDF_Document_S* document = nullptr;
    // The PDF library's index over the objects of a document made in memory,
    // a few hash-table nodes for each of a one-page document's twenty-odd.
    watch.allow(kObjectIndexBytes);
    watch.step("PDF_Compress_Page",
               JPM_PDF_Compress_Page(handle, Rows::Line, &rows, nullptr, nullptr, &document));
    if (allocator.liveBytes == 0)
        watch.note("the page is held by nothing through the memory context");
    if (document) {
        watch.step("PDF_Document_Export_Document",
                   JPM_PDF_Document_Export_Document(document, FixedSink::Write, &sink));
        watch.step("PDF_Document_End", JPM_PDF_Document_End(&document));
    }
    watch.step("Compress_End", JPM_Compress_End(&handle));
}

TEST(MrcMemoryPromise, NothingStaysOnTheProcessHeapBetweenCalls) {
    const std::vector<unsigned char> pixels = PagePixels();
    const Coders table[] = {
        {"MMR mask, JPEG 2000 layers", JPM_CODER_T6_MMR, JPM_CODER_JPEG2000, JPM_CODER_JPEG2000},
        {"JBIG2 mask, JPEG layers", JPM_CODER_JBIG2, JPM_CODER_JPEG, JPM_CODER_JPEG},
        {"JBIG2 mask, Flate foreground, JPEG background", JPM_CODER_JBIG2, JPM_CODER_FLATE,
         JPM_CODER_JPEG},
    };
    for (const Coders& coders : table) {
        FixedSink sink;
        {  // once first: what a process sets up once is not the handle's
            MappedAllocator warmUpAllocator;
            HeapWatch warmUp;
            CompressPage(warmUp, warmUpAllocator, coders, pixels, sink);
        }
        sink.end = 0;
        MappedAllocator allocator;
        HeapWatch watch;
        CompressPage(watch, allocator, coders, pixels, sink);
        EXPECT_EQ(0, watch.Held()) << coders.name << ": left after the handles ended";
        EXPECT_GT(sink.end, 0u) << coders.name;
        EXPECT_TRUE(watch.kept.empty())
            << coders.name << ": " << ::testing::PrintToString(watch.kept);
        EXPECT_EQ(0u, allocator.liveBlocks) << coders.name << ": blocks never released";
        EXPECT_EQ(0u, allocator.foreignFrees) << coders.name;
    }
}

TEST(MrcMemoryPromise, RestrictedIccTransformsHoldTheProcessHeapUntilFinish) {
    const std::vector<unsigned char> grey =
        ProfileBuilder("scnr", "GRAY", "XYZ ").Curve("kTRC", {0x0233}).Build();
    const std::vector<unsigned char> rgb =
        ProfileBuilder("mntr", "RGB ", "XYZ ").MatrixTags().Build();
    unsigned char row[3 * 64] = {};
    const size_t before = ProcessHeapBytes();

    JPM_ICC_Restricted_S state = {nullptr, 0};
    ASSERT_EQ(0L, JPM_ICC_Restricted_Init_Grey(&state, grey.data(), 64));
    EXPECT_GT(ProcessHeapBytes(), before) << "the grey transform's tables";
    EXPECT_EQ(0L, JPM_ICC_Restricted_to_Grey(&state, row, row, 64));
    EXPECT_EQ(0L, JPM_ICC_Restricted_Finish_Grey(&state));
    EXPECT_EQ(before, ProcessHeapBytes()) << "left by the grey transform";

    ASSERT_EQ(0L, JPM_ICC_Restricted_Init_RGB(&state, rgb.data(), 64));
    EXPECT_GT(ProcessHeapBytes(), before) << "the matrix transform's tables and rows";
    EXPECT_EQ(0L,
              JPM_ICC_Restricted_to_RGB(&state, row, row + 1, row + 2, row, row + 1, row + 2, 64));
    EXPECT_EQ(0L, JPM_ICC_Restricted_Finish_RGB(&state));
    EXPECT_EQ(before, ProcessHeapBytes()) << "left by the matrix transform";
}

}  // namespace mrc_memory_promise_test
