// The memory object, the read/write wrappers and the big-endian writers.
#include "support/memory.h"

#include <cstring>
#include <vector>

#include "counting_allocator.h"
#include "support/io_wrappers.h"
#include "test_support.h"

using paperon::test::CountingAllocator;

namespace {

// Gives each test a memory object over a counting allocator and checks for leaks afterwards. The
// object is itself one live block and one allocation call, so tests count from 1, not 0.
struct MemoryFixture : ::testing::Test {
    void SetUp() override {
        ASSERT_STATUS_OK(JP2_Memory_New(&memory, CountingAllocator::alloc, &counter,
                                        CountingAllocator::free, &counter));
    }
    void TearDown() override {
        // Null when SetUp failed, in which case there is nothing to delete.
        if (memory) {
            EXPECT_STATUS_OK(JP2_Memory_Delete(&memory));
        }
        EXPECT_TRUE(counter.live.empty()) << counter.live.size() << " blocks leaked";
        // Catches a pointer handed to the free callback that the alloc callback never returned.
        EXPECT_EQ(0u, counter.foreignFrees);
    }
    CountingAllocator counter;
    JP2_Memory_S* memory = nullptr;
};

TEST(JP2Memory, NullCallbacksFallBackToMallocAndFreeWithNullParams) {
    int param = 0;
    JP2_Memory_S* m = nullptr;
    // A real param is passed on purpose: with no callback to receive it, it must be dropped rather
    // than stored.
    ASSERT_STATUS_OK(JP2_Memory_New(&m, nullptr, &param, nullptr, &param));
    EXPECT_EQ(&JP2_Memory_Default_Malloc, m->alloc);
    EXPECT_EQ(&JP2_Memory_Default_Free, m->free);
    EXPECT_EQ(nullptr, m->alloc_param);
    EXPECT_EQ(nullptr, m->free_param);
    void* block = JP2_Memory_Alloc(m, 100);
    ASSERT_NE(nullptr, block);
    EXPECT_STATUS_OK(JP2_Memory_Free(m, &block));
    EXPECT_EQ(nullptr, block);
    EXPECT_STATUS_OK(JP2_Memory_Delete(&m));
    EXPECT_EQ(nullptr, m);
}

TEST(JP2Memory, FailedCreationReportsOutOfMemory) {
    CountingAllocator counter;
    // The first allocation, the one for the memory object itself, fails.
    counter.failAt = 1;
    // Starts as a non-null pointer so that the check below proves a failed creation clears it.
    JP2_Memory_S* m = reinterpret_cast<JP2_Memory_S*>(&counter);
    EXPECT_STATUS(JP2_ERR_MEMORY, JP2_Memory_New(&m, CountingAllocator::alloc, &counter,
                                                 CountingAllocator::free, &counter));
    EXPECT_EQ(nullptr, m);
}

TEST_F(MemoryFixture, AllocRefusesZeroAndOverflowingSizes) {
    EXPECT_EQ(nullptr, JP2_Memory_Alloc(memory, 0));
    // Adding 16 to this size wraps round to 0, so an unchecked sum would ask the callback for far
    // too little.
    EXPECT_EQ(nullptr, JP2_Memory_Alloc(memory, UINT64_MAX - 15));
    EXPECT_EQ(nullptr, JP2_Memory_Alloc(nullptr, 10));
    // The refusals happen before the callback is reached, so the count has not moved.
    EXPECT_EQ(1u, counter.calls);  // only the memory object itself
}

TEST_F(MemoryFixture, FreeHandsBackExactlyThePointerAllocReturned) {
    void* block = JP2_Memory_Alloc(memory, 40);
    ASSERT_NE(nullptr, block);
    // The memory object and the new block.
    EXPECT_EQ(2u, counter.live.size());
    // Callers get 16-byte alignment; the free callback must still see its own pointer, which the
    // fixture's foreignFrees check confirms.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block) % 16);
    EXPECT_STATUS_OK(JP2_Memory_Free(memory, &block));
    EXPECT_EQ(nullptr, block);
    EXPECT_EQ(1u, counter.live.size());  // only the memory object
}

TEST_F(MemoryFixture, ReferenceCountKeepsObjectUntilLastDelete) {
    ASSERT_STATUS_OK(JP2_Memory_Add_Ref(memory));
    // Deleting through a copy leaves memory set, so TearDown can drop the last reference and show
    // that the object then goes.
    JP2_Memory_S* second = memory;
    EXPECT_STATUS_OK(JP2_Memory_Delete(&second));
    EXPECT_EQ(1u, counter.live.size());
}

TEST_F(MemoryFixture, ReallocOnlyGrowsAndZeroFillsTheTail) {
    auto* block = static_cast<unsigned char*>(JP2_Memory_Alloc(memory, 4));
    ASSERT_NE(nullptr, block);
    std::memcpy(block, "abcd", 4);
    // Equal, smaller and zero sizes are refused with null, and the old block stays valid and still
    // belongs to the caller.
    EXPECT_EQ(nullptr, JP2_Memory_Realloc(memory, block, 4, 4));
    EXPECT_EQ(nullptr, JP2_Memory_Realloc(memory, block, 4, 2));
    EXPECT_EQ(nullptr, JP2_Memory_Realloc(memory, block, 4, 0));
    EXPECT_EQ(0, std::memcmp(block, "abcd", 4));  // untouched after refusals
    // On success the old pointer must no longer be used; only grown is freed below.
    auto* grown = static_cast<unsigned char*>(JP2_Memory_Realloc(memory, block, 4, 12));
    ASSERT_NE(nullptr, grown);
    EXPECT_EQ(0, std::memcmp(grown, "abcd", 4));
    for (int i = 4; i < 12; ++i) EXPECT_EQ(0, grown[i]);
    void* p = grown;
    JP2_Memory_Free(memory, &p);
}

// Differs from C's realloc, and from the refusals above: when the new allocation fails the old
// block is released as well, so the caller must neither use nor free it again.
TEST_F(MemoryFixture, FailedReallocStillReleasesTheOldBlock) {
    void* block = JP2_Memory_Alloc(memory, 8);
    ASSERT_NE(nullptr, block);
    // Two calls have been made, for the memory object and the block, so the third, made by the
    // realloc, fails.
    counter.failAt = counter.calls + 1;
    EXPECT_EQ(nullptr, JP2_Memory_Realloc(memory, block, 8, 16));
    EXPECT_EQ(1u, counter.live.size());  // the old block is gone too
}

TEST(JP2Memory, AlignmentRoundsUpToEight) {
    const uint64_t cases[][2] = {{0, 0},  {1, 8},       {7, 8},      {8, 8},
                                 {9, 16}, {1000, 1000}, {1001, 1008}};
    for (const auto& c : cases) {
        // The size is rounded in place and also returned, so both are checked: 9 becomes 16, while
        // 1000 is already a multiple of 8 and stays.
        uint64_t v = c[0];
        EXPECT_EQ(c[1], JP2_Memory_Align_Size(&v));
        EXPECT_EQ(c[1], v);
    }
}

// Records the write calls in order and answers them with a result the test chooses.
struct WriteLog {
    struct Call {
        std::vector<unsigned char> bytes;
        uint64_t offset;
    };
    std::vector<Call> calls;
    long result = 0;
    static long write(const unsigned char* buffer, uint64_t offset, size_t length, void* param) {
        auto* self = static_cast<WriteLog*>(param);
        // Copies the bytes, since the writer's buffer need not outlive the call.
        self->calls.push_back({std::vector<unsigned char>(buffer, buffer + length), offset});
        return self->result;
    }
};

TEST(JP2Output, LongAndShortAreWrittenBigEndianAtTheirOffset) {
    WriteLog log;
    JP2_Write_Comp_S out{WriteLog::write, &log, 0};
    // 258 is 0x0102, so the four bytes show the order; they end at 8 + 4 = 12, the new high-water
    // mark.
    ASSERT_STATUS_OK(JP2_Write_Comp_Long(&out, 258, 8));
    ASSERT_EQ(1u, log.calls.size());
    EXPECT_EQ((std::vector<unsigned char>{0x00, 0x00, 0x01, 0x02}), log.calls[0].bytes);
    EXPECT_EQ(8u, log.calls[0].offset);
    EXPECT_EQ(12u, out.high_water);
    ASSERT_STATUS_OK(JP2_Write_Comp_Short(&out, 0x1FF4F, 2));  // only the low 16 bits
    EXPECT_EQ((std::vector<unsigned char>{0xFF, 0x4F}), log.calls[1].bytes);
    EXPECT_EQ(12u, out.high_water);  // an earlier patch leaves the mark alone
}

TEST(JP2Output, MissingOrFailingCallbackIsReported) {
    JP2_Write_Comp_S none{nullptr, nullptr, 0};
    unsigned char byte = 1;
    EXPECT_STATUS(JP2_ERR_NO_WRITE_CALLBACK, JP2_Write_Comp_Array(&none, &byte, 0, 1));
    WriteLog log;
    log.result = 77;
    JP2_Write_Comp_S failing{WriteLog::write, &log, 0};
    // The callback's own code comes back unchanged, and a failed write does not move the mark,
    // which would otherwise stand at 6.
    EXPECT_STATUS(77, JP2_Write_Comp_Array(&failing, &byte, 5, 1));
    EXPECT_EQ(0u, failing.high_water);
}

// This wrapper returns a byte count instead of a status, so a failing callback and a missing one
// both show up as 0.
TEST_F(MemoryFixture, WriteDataReportsBytesWrittenOrZero) {
    WriteLog log;
    JP2_Write_Data_S* wd = nullptr;
    ASSERT_STATUS_OK(JP2_Write_Data_New(&wd, memory, WriteLog::write, &log));
    const unsigned char bytes[3] = {1, 2, 3};
    EXPECT_EQ(3u, JP2_Write_Data_Array(wd, bytes, 10, 3));
    // Offset 10 plus 3 bytes.
    EXPECT_EQ(13u, wd->high_water);
    log.result = -1;
    EXPECT_EQ(0u, JP2_Write_Data_Array(wd, bytes, 20, 3));
    // Clearing the callback is allowed; it is the next write that reports the lack of one.
    EXPECT_STATUS_OK(JP2_Write_Data_Set_Callback_Function(wd, nullptr));
    EXPECT_EQ(0u, JP2_Write_Data_Array(wd, bytes, 20, 3));
    EXPECT_STATUS_OK(JP2_Write_Data_Delete(&wd, memory));
}

TEST(JP2Output, BigArrayWritersStoreMostSignificantByteFirst) {
    unsigned char four[4], two[2];
    // The long writer also returns the value it stored.
    EXPECT_EQ(0x11223344u, JP2_Write_LongToBigArray(0x11223344, four));
    EXPECT_EQ((std::vector<unsigned char>{0x11, 0x22, 0x33, 0x44}),
              std::vector<unsigned char>(four, four + 4));
    JP2_Write_ShortToBigArray(0xABCD, two);
    EXPECT_EQ(0xAB, two[0]);
    EXPECT_EQ(0xCD, two[1]);
}

TEST(JP2Version, ReportsVersionAndRefusesNullPointers) {
    long major = 0, build = 0;
    const char* text = nullptr;
    // Starts at 9 so that the 0 expected below must have been written by the call.
    unsigned char flag = 9;
    ASSERT_STATUS_OK(JP2_Common_Get_Library_Version(&major, &build, &text, &flag));
    EXPECT_EQ(2, major);
    EXPECT_EQ(23, build);
    EXPECT_STREQ("v2.1.00.23 (September 2018)", text);
    EXPECT_EQ(0, flag);
    EXPECT_STATUS(JP2_ERR_NULL_ARGUMENT,
                  JP2_Common_Get_Library_Version(nullptr, &build, &text, &flag));
}

}  // namespace
