// Typed helpers over the memory context for the engine's C++ code. All sizes
// are checked in 64 bits: an overflowing request fails like a refused one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mrc/mrc.h"

namespace mrc {

// a * b into *out; false when the product does not fit.
inline bool CheckedMul(uint64_t a, uint64_t b, uint64_t* out) {
    return !__builtin_mul_overflow(a, b, out);
}

// a + b into *out; false when the sum does not fit.
inline bool CheckedAdd(uint64_t a, uint64_t b, uint64_t* out) {
    return !__builtin_add_overflow(a, b, out);
}

// An array of `count` Ts (not cleared), or null when the size overflows or
// the context refuses it.
template <typename T>
T* AllocArray(JPM_Memory_S* memory, uint64_t count) {
    uint64_t bytes = 0;
    if (!CheckedMul(count, sizeof(T), &bytes) || bytes > SIZE_MAX) return nullptr;
    return static_cast<T*>(JPM_Memory_Alloc(memory, static_cast<size_t>(bytes)));
}

// As AllocArray, with every byte zero.
template <typename T>
T* AllocZeroedArray(JPM_Memory_S* memory, uint64_t count) {
    T* block = AllocArray<T>(memory, count);
    if (block != nullptr && count != 0)
        std::memset(block, 0, static_cast<size_t>(count * sizeof(T)));
    return block;
}

// One zeroed T, or null.
template <typename T>
T* AllocRecord(JPM_Memory_S* memory) {
    return AllocZeroedArray<T>(memory, 1);
}

// Releases *pointer (any pointer type) and clears it; the free callback's status.
template <typename T>
long FreeAndClear(JPM_Memory_S* memory, T** pointer) {
    void* block = *pointer;
    long status = JPM_Memory_Free(memory, &block);
    if (block == nullptr) *pointer = nullptr;
    return status;
}

}  // namespace mrc
