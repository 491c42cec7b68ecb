// An allocator pair (function, user word) for the libraries' memory hooks that
// keeps the bytes live and their peak, so that a bench can report the most a
// run held at once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <map>

namespace bench {

struct PeakTracker {
    std::map<void*, size_t> live;
    size_t current = 0, peak = 0;
    static void* alloc(size_t size, void* param) {
        auto* t = static_cast<PeakTracker*>(param);
        void* block = std::malloc(size == 0 ? 1 : size);
        if (block == nullptr) return nullptr;
        t->live[block] = size;
        t->current += size;
        t->peak = std::max(t->peak, t->current);
        return block;
    }
    static long release(void* block, void* param) {
        auto* t = static_cast<PeakTracker*>(param);
        auto found = t->live.find(block);
        if (found != t->live.end()) {
            t->current -= found->second;
            t->live.erase(found);
        }
        std::free(block);
        return 0;
    }
};

}  // namespace bench
