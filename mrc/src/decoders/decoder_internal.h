// Helpers shared by the layer decoders: windows, bit spans, adapters from the
// codecs' and the fax decoder's memory callbacks to the memory context.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "mrc/decoders.h"

namespace mrc::decode {

// The part of a codestream of `width` x `height` placed at the offsets that
// falls into a target of `target_width` x `target_height`.
struct Window {
    uint64_t width = 0;
    uint64_t height = 0;
    bool Empty() const { return width == 0 || height == 0; }
};

inline Window VisibleWindow(uint64_t width, uint64_t height, uint64_t horizontal_offset,
                            uint64_t vertical_offset, uint64_t target_width,
                            uint64_t target_height) {
    Window w;
    if (horizontal_offset < width)
        w.width =
            width - horizontal_offset < target_width ? width - horizontal_offset : target_width;
    if (vertical_offset < height)
        w.height =
            height - vertical_offset < target_height ? height - vertical_offset : target_height;
    return w;
}

// width x height within JPM_DECODE_MAX_PIXELS.
inline bool PixelsAllowed(uint64_t width, uint64_t height) {
    uint64_t pixels = 0;
    return !__builtin_mul_overflow(width, height, &pixels) && pixels <= JPM_DECODE_MAX_PIXELS;
}

// Sets (`value` 1) or clears bits [from, to) of a row packed most
// significant bit first.
inline void FillBits(unsigned char* row, uint64_t from, uint64_t to, bool value) {
    if (from >= to) return;
    uint64_t first = from / 8, last = (to - 1) / 8;
    const unsigned char head = static_cast<unsigned char>(0xFFu >> (from % 8));
    const unsigned char tail = static_cast<unsigned char>(0xFFu << (7 - (to - 1) % 8));
    if (first == last) {
        const unsigned char bits = head & tail;
        row[first] = value ? row[first] | bits : row[first] & static_cast<unsigned char>(~bits);
        return;
    }
    row[first] = value ? row[first] | head : row[first] & static_cast<unsigned char>(~head);
    if (last > first + 1) std::memset(row + first + 1, value ? 0xFF : 0x00, last - first - 1);
    row[last] = value ? row[last] | tail : row[last] & static_cast<unsigned char>(~tail);
}

constexpr std::array<unsigned char, 256> BuildBitReverse() {
    std::array<unsigned char, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned r = 0;
        for (unsigned b = 0; b < 8; ++b) r |= ((i >> b) & 1u) << (7 - b);
        t[i] = static_cast<unsigned char>(r);
    }
    return t;
}
inline constexpr std::array<unsigned char, 256> kBitReverse = BuildBitReverse();

// Alloc and free callbacks over a memory context passed as their param.
inline void* MemoryAlloc(size_t size, void* memory) {
    return JPM_Memory_Alloc(static_cast<JPM_Memory_S*>(memory), size);
}
inline long MemoryFree(void* block, void* memory) {
    return JPM_Memory_Free(static_cast<JPM_Memory_S*>(memory), &block);
}

}  // namespace mrc::decode
