// An allocator for the libraries' alloc/free callbacks (the JPEG 2000, JBIG2,
// PDF and MRC libraries share the shape `void* (size_t, void*)` and
// `long (void*, void*)`): it remembers every block it handed out and the
// largest request, reports a free of anything else, and can refuse the Nth
// request or any request above a size.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <map>

namespace paperon::test {

class CountingAllocator {
  public:
    static void* alloc(size_t size, void* param) {
        auto* self = static_cast<CountingAllocator*>(param);
        ++self->calls;
        if (size > self->largest) self->largest = size;
        if (self->failAt != 0 && self->calls == self->failAt) return nullptr;
        if (self->refuseAbove != 0 && size > self->refuseAbove) return nullptr;
        void* block = std::malloc(size == 0 ? 1 : size);
        if (block) self->live[block] = size;
        return block;
    }
    static long free(void* block, void* param) {
        auto* self = static_cast<CountingAllocator*>(param);
        ++self->frees;
        auto found = self->live.find(block);
        if (found == self->live.end()) {
            ++self->foreignFrees;  // not a pointer alloc returned, or freed twice
            return 0;
        }
        if (self->onFree) self->onFree(block, found->second, self->onFreeParam);
        self->live.erase(found);
        std::free(block);
        return 0;
    }

    size_t liveBlocks() const { return live.size(); }

    size_t calls = 0;
    size_t frees = 0;
    size_t failAt = 0;       // 1-based call number that fails; 0 never fails
    size_t largest = 0;      // the largest size asked for
    size_t refuseAbove = 0;  // requests of more bytes fail (0: none), so none is really made
    size_t foreignFrees = 0;
    std::map<void*, size_t> live;  // block -> size asked for
    // Sees each block just before it is released (e.g. to spot a secret left in it).
    void (*onFree)(const void* block, size_t size, void* param) = nullptr;
    void* onFreeParam = nullptr;
};

// Runs `attempt` with the allocator failing at call 1, 2, ... until a run
// completes without meeting the failure; after every run nothing may be left
// allocated. `attempt(allocator)` returns the status of the run; a failed run
// must return `expectedFailure` when that is not 0.
template <typename Attempt>
void SweepAllocationFailures(Attempt attempt, long expectedFailure = 0, size_t maxCalls = 100000) {
    for (size_t failAt = 1; failAt <= maxCalls; ++failAt) {
        CountingAllocator allocator;
        allocator.failAt = failAt;
        long status = attempt(allocator);
        EXPECT_TRUE(allocator.live.empty())
            << allocator.live.size() << " blocks left after failing allocation " << failAt;
        EXPECT_EQ(0u, allocator.foreignFrees) << "at failing allocation " << failAt;
        if (allocator.calls < failAt) {  // the failure was never reached: done
            EXPECT_EQ(0, status) << "a run without a failed allocation must succeed";
            return;
        }
        if (expectedFailure != 0)
            EXPECT_EQ(expectedFailure, status) << "at failing allocation " << failAt;
        else
            EXPECT_NE(0, status) << "a failed allocation reported as success at " << failAt;
    }
    ADD_FAILURE() << "allocation sweep did not end within " << maxCalls << " calls";
}

}  // namespace paperon::test
