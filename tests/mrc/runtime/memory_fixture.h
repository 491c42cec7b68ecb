// A memory context over the counting allocator, checked for leaks at the end.
#pragma once

#include <gtest/gtest.h>

#include "counting_allocator.h"
#include "mrc/mrc.h"
#include "test_support.h"

namespace mrc_test {

class CountedMemory : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_STATUS_OK(JPM_Memory_New(&memory_, paperon::test::CountingAllocator::alloc,
                                        &allocator_, paperon::test::CountingAllocator::free,
                                        &allocator_));
    }
    void TearDown() override {
        EXPECT_STATUS_OK(JPM_Memory_Delete(&memory_));
        EXPECT_EQ(0u, allocator_.liveBlocks()) << "blocks left behind";
        EXPECT_EQ(0u, allocator_.foreignFrees);
    }
    // Makes the next allocation fail (and only that one).
    void FailNextAllocation() { allocator_.failAt = allocator_.calls + 1; }

    paperon::test::CountingAllocator allocator_;
    JPM_Memory_S* memory_ = nullptr;
};

}  // namespace mrc_test
