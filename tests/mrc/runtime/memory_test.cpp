// The memory context: reference counts, grow-only reallocation, and the
// default callbacks.
#include <gtest/gtest.h>

#include <cstring>

#include "counting_allocator.h"
#include "mrc/mrc.h"
#include "test_support.h"

namespace {

using paperon::test::CountingAllocator;

// Both callbacks get the same allocator, so it sees each block come and go. It must outlive the
// context, whose last delete still calls it.
JPM_Memory_S* NewMemory(CountingAllocator& allocator) {
    JPM_Memory_S* memory = nullptr;
    EXPECT_STATUS_OK(JPM_Memory_New(&memory, CountingAllocator::alloc, &allocator,
                                    CountingAllocator::free, &allocator));
    return memory;
}

TEST(MrcMemory, NewWithoutCallbacksCreatesNothing) {
    CountingAllocator allocator;
    // A non-null marker, never followed, shows whether the constructor wrote its output at all.
    auto* sentinel = reinterpret_cast<JPM_Memory_S*>(0x1);
    JPM_Memory_S* memory = sentinel;
    // Leaving out either callback counts as nothing to do: success, with the output untouched. The
    // status alone therefore does not prove that a context exists.
    EXPECT_STATUS_OK(
        JPM_Memory_New(&memory, CountingAllocator::alloc, &allocator, nullptr, &allocator));
    EXPECT_EQ(sentinel, memory);
    EXPECT_STATUS_OK(
        JPM_Memory_New(&memory, nullptr, &allocator, CountingAllocator::free, &allocator));
    EXPECT_EQ(sentinel, memory);
    EXPECT_STATUS_OK(JPM_Memory_New(nullptr, CountingAllocator::alloc, &allocator,
                                    CountingAllocator::free, &allocator));
    // None of the three calls, including the one with a null output, got as far as asking for
    // memory.
    EXPECT_EQ(0u, allocator.calls);
}

TEST(MrcMemory, NewReportsRefusedRecord) {
    CountingAllocator allocator;
    // The first allocation is the context's own record. When it is refused the output is cleared
    // to null, unlike the missing-callback case, where it keeps its old value.
    allocator.failAt = 1;
    auto* sentinel = reinterpret_cast<JPM_Memory_S*>(0x1);
    JPM_Memory_S* memory = sentinel;
    EXPECT_STATUS(JPM_ERROR_OUT_OF_MEMORY,
                  JPM_Memory_New(&memory, CountingAllocator::alloc, &allocator,
                                 CountingAllocator::free, &allocator));
    EXPECT_EQ(nullptr, memory);
}

TEST(MrcMemory, DeleteKeepsThePointerWhileReferencesRemain) {
    CountingAllocator allocator;
    JPM_Memory_S* memory = NewMemory(allocator);
    // The context now has two references, so the first delete only lowers the count and the second
    // frees the record.
    EXPECT_STATUS_OK(JPM_Memory_Add_Ref(memory));
    JPM_Memory_S* held = memory;
    EXPECT_STATUS_OK(JPM_Memory_Delete(&memory));
    EXPECT_EQ(held, memory);
    // The remaining block is the context record itself.
    EXPECT_EQ(1u, allocator.liveBlocks());
    void* block = JPM_Memory_Alloc(memory, 8);  // still usable
    ASSERT_NE(nullptr, block);
    // Free takes the address of the pointer and sets it to null, so the caller is not left with a
    // stale one.
    EXPECT_STATUS_OK(JPM_Memory_Free(memory, &block));
    EXPECT_EQ(nullptr, block);
    EXPECT_STATUS_OK(JPM_Memory_Delete(&memory));
    EXPECT_EQ(nullptr, memory);
    EXPECT_EQ(0u, allocator.liveBlocks());
    EXPECT_STATUS_OK(JPM_Memory_Delete(&memory));  // null context: nothing
}

TEST(MrcMemory, ReallocGrowsOnlyAndZeroesTheTail) {
    CountingAllocator allocator;
    JPM_Memory_S* memory = NewMemory(allocator);
    auto* block = static_cast<unsigned char*>(JPM_Memory_Alloc(memory, 100));
    ASSERT_NE(nullptr, block);
    std::memset(block, 0xAB, 100);
    // An equal size, a smaller size and a null context are all refused with null, and the block is
    // neither moved nor freed. Assigning the result straight to the only pointer would lose the
    // block.
    EXPECT_EQ(nullptr, JPM_Memory_Realloc(memory, block, 100, 100));
    EXPECT_EQ(nullptr, JPM_Memory_Realloc(memory, block, 100, 0));
    EXPECT_EQ(nullptr, JPM_Memory_Realloc(nullptr, block, 100, 200));
    EXPECT_EQ(0xAB, block[99]);  // untouched and still live
    // One block is the context record and the other is the 100-byte block.
    EXPECT_EQ(2u, allocator.liveBlocks());

    // Growing from 100 to 150 copies the first 100 bytes and zeroes bytes 100 to 149. The old
    // block is freed, so only the returned pointer may be used from here on.
    auto* grown = static_cast<unsigned char*>(JPM_Memory_Realloc(memory, block, 100, 150));
    ASSERT_NE(nullptr, grown);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(0xAB, grown[i]) << i;
    for (int i = 100; i < 150; ++i) ASSERT_EQ(0, grown[i]) << i;
    EXPECT_EQ(2u, allocator.liveBlocks());  // the old block went back

    // With a null block and an old size of 0 there is nothing to copy, and the call acts as an
    // allocation whose 64 bytes are all zeroed.
    auto* fresh = static_cast<unsigned char*>(JPM_Memory_Realloc(memory, nullptr, 0, 64));
    ASSERT_NE(nullptr, fresh);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(0, fresh[i]) << i;

    // Free needs the address of a void pointer, so the typed pointers are copied first.
    void* a = grown;
    void* b = fresh;
    EXPECT_STATUS_OK(JPM_Memory_Free(memory, &a));
    EXPECT_STATUS_OK(JPM_Memory_Free(memory, &b));
    EXPECT_STATUS_OK(JPM_Memory_Delete(&memory));
    EXPECT_EQ(0u, allocator.liveBlocks());
}

TEST(MrcMemory, FailedReallocKeepsTheOldBlock) {
    CountingAllocator allocator;
    JPM_Memory_S* memory = NewMemory(allocator);
    auto* block = static_cast<unsigned char*>(JPM_Memory_Alloc(memory, 16));
    ASSERT_NE(nullptr, block);
    std::memset(block, 0x5A, 16);
    // The next allocation is the one for the larger block, so the failure comes before the old
    // block could be released.
    allocator.failAt = allocator.calls + 1;
    EXPECT_EQ(nullptr, JPM_Memory_Realloc(memory, block, 16, 32));
    // The old block is still live with its contents intact, and the caller still has to free it.
    EXPECT_EQ(1u, allocator.live.count(block));
    EXPECT_EQ(0x5A, block[15]);
    void* held = block;
    EXPECT_STATUS_OK(JPM_Memory_Free(memory, &held));
    EXPECT_STATUS_OK(JPM_Memory_Delete(&memory));
    EXPECT_EQ(0u, allocator.liveBlocks());
}

TEST(MrcMemory, AlignRoundsUpToFour) {
    // Sizes go up to the next multiple of four and exact multiples stay as they are: 5 becomes 8,
    // 1023 becomes 1024, and 0 and 4 do not change.
    const size_t cases[][2] = {{0, 0}, {1, 4}, {3, 4}, {4, 4}, {5, 8}, {1023, 1024}};
    for (const auto& row : cases) EXPECT_EQ(row[1], JPM_Memory_Align(row[0])) << row[0];
}

TEST(MrcMemory, StandardCallbacks) {
    JPM_Memory_S* memory = nullptr;
    // The standard callbacks work without a parameter of their own, so null is passed for both.
    ASSERT_STATUS_OK(JPM_Memory_New(&memory, JPM_Memory_Standard_Callback_Alloc, nullptr,
                                    JPM_Memory_Standard_Callback_Free, nullptr));
    void* block = JPM_Memory_Alloc(memory, 32);
    ASSERT_NE(nullptr, block);
    EXPECT_STATUS_OK(JPM_Memory_Free(memory, &block));
    // Called directly rather than through a context, the standard free callback reports a null
    // block as an error.
    EXPECT_STATUS(JPM_ERROR_FREE_NULL, JPM_Memory_Standard_Callback_Free(nullptr, nullptr));
    EXPECT_STATUS_OK(JPM_Memory_Delete(&memory));
}

}  // namespace
