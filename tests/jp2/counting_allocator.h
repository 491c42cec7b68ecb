// An allocator for the codec's alloc/free callbacks that records every block,
// checks that each free receives exactly a pointer its alloc returned, and can
// fail the Nth allocation.
#pragma once

#include <cstdlib>
#include <set>

#include "jp2/jp2.h"

namespace jp2test {

class CountingAllocator {
  public:
    static void* alloc(size_t size, void* param) {
        auto* self = static_cast<CountingAllocator*>(param);
        ++self->calls;
        if (self->failAt != 0 && self->calls == self->failAt) return nullptr;
        void* p = std::malloc(size);
        if (p) self->live.insert(p);
        return p;
    }
    static long release(void* block, void* param) {
        auto* self = static_cast<CountingAllocator*>(param);
        ++self->frees;
        if (self->live.erase(block) == 0) {
            ++self->foreignFrees;  // not a pointer alloc returned, or freed twice
            return 0;
        }
        std::free(block);
        return 0;
    }

    size_t calls = 0;
    size_t frees = 0;
    size_t failAt = 0;  // 1-based; 0 never fails
    size_t foreignFrees = 0;
    std::set<void*> live;
};

}  // namespace jp2test
