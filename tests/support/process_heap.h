// What the libraries' Memory sections promise, measured: the bytes the process
// holds on its heap (malloc and operator new alike, as the allocator in use
// counts them), and an allocator for the libraries' callbacks that serves its
// blocks from a mapping of its own, so that they never show in that count.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define PAPERON_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PAPERON_TEST_ASAN 1
#endif
#endif

#ifdef PAPERON_TEST_ASAN
// The sanitizer runtime's count (its header comes with clang's runtime only).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#else
#include <malloc.h>
#endif

namespace paperon::test {

// Bytes in use on the process heap now.
inline size_t ProcessHeapBytes() {
#ifdef PAPERON_TEST_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// The libraries' alloc/free callbacks (all four share the shape
// `void* (size_t, void*)` and `long (void*, void*)`) over an anonymous mapping:
// blocks are carved in order and never reused, so the mapping bounds what one
// test may allocate through it. Counts the bytes and blocks live.
class MappedAllocator {
  public:
    explicit MappedAllocator(size_t capacity = size_t{1} << 30) : capacity_(capacity) {
        void* base = mmap(nullptr, capacity_, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        base_ = base == MAP_FAILED ? nullptr : static_cast<unsigned char*>(base);
    }
    ~MappedAllocator() {
        if (base_) munmap(base_, capacity_);
    }
    MappedAllocator(const MappedAllocator&) = delete;
    MappedAllocator& operator=(const MappedAllocator&) = delete;

    static void* alloc(size_t size, void* param) {
        auto* self = static_cast<MappedAllocator*>(param);
        const size_t need = kHeader + ((size + kAlign - 1) / kAlign) * kAlign;
        if (!self->base_ || size > self->capacity_ || need > self->capacity_ - self->used_)
            return nullptr;
        unsigned char* block = self->base_ + self->used_;
        self->used_ += need;
        std::memcpy(block, &size, sizeof size);
        self->liveBytes += size;
        ++self->liveBlocks;
        return block + kHeader;
    }
    static long free(void* block, void* param) {
        auto* self = static_cast<MappedAllocator*>(param);
        if (!block) return 0;
        auto* start = static_cast<unsigned char*>(block) - kHeader;
        if (start < self->base_ || start >= self->base_ + self->used_) {
            ++self->foreignFrees;
            return 0;
        }
        size_t size = 0;
        std::memcpy(&size, start, sizeof size);
        self->liveBytes -= size;
        --self->liveBlocks;
        return 0;
    }

    size_t liveBytes = 0;
    size_t liveBlocks = 0;
    size_t foreignFrees = 0;

  private:
    static constexpr size_t kAlign = 16;
    static constexpr size_t kHeader = 16;
    unsigned char* base_ = nullptr;
    size_t capacity_;
    size_t used_ = 0;
};

// Looks at the process heap after each call of a library: whatever the heap
// holds beyond what it held when the watch began (and beyond `allow`) the
// library keeps outside the callbacks. Each finding is one line of `kept`; the
// watch leaves its own bytes for them out of the count, and after a finding
// measures from there, so that one finding is not repeated by every call after.
class HeapWatch {
  public:
    HeapWatch() {
        kept.reserve(256);
        start_ = ProcessHeapBytes();
    }
    // From now on up to `bytes` may stay between calls: caches the library
    // says it keeps on the process heap.
    void allow(size_t bytes) { allowed_ = static_cast<long long>(bytes); }
    // `call` names the call in a finding, with `detail` when it is not negative.
    void step(const char* call, long status, long detail = -1) {
        const long long held = Held();
        if (status >= 0 && held >= 0 && held <= allowed_) return;
        const size_t before = ProcessHeapBytes();
        {
            std::string name = call;
            if (detail >= 0) name += " " + std::to_string(detail);
            if (status < 0) kept.push_back(name + " failed: " + std::to_string(status));
            if (held < 0 || held > allowed_)
                kept.push_back(name + " left " + std::to_string(held) +
                               " bytes on the process heap" +
                               (allowed_ ? " (allowed: " + std::to_string(allowed_) + ")" : ""));
        }
        own_ += static_cast<long long>(ProcessHeapBytes()) - static_cast<long long>(before);
        start_ = static_cast<size_t>(static_cast<long long>(start_) + held);
    }
    // A finding of the test's own.
    void note(const char* finding) {
        const size_t before = ProcessHeapBytes();
        kept.push_back(finding);
        own_ += static_cast<long long>(ProcessHeapBytes()) - static_cast<long long>(before);
    }
    // Bytes on the process heap now beyond the start, the watch's own left out.
    long long Held() const {
        return static_cast<long long>(ProcessHeapBytes()) - static_cast<long long>(start_) - own_;
    }

    std::vector<std::string> kept;

  private:
    size_t start_ = 0;
    long long own_ = 0;
    long long allowed_ = 0;
};

}  // namespace paperon::test
