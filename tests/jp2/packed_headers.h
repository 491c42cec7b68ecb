// Files whose packet headers are gathered in PPM or PPT segments, made from
// a peer's codestream.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace jp2test {

using PackedBytes = std::vector<unsigned char>;

// Packet headers gathered in the main header (PPM) or in tile-part headers
// (PPT): made from a peer file written with SOP and EPH, whose packets split
// at those markers with no header parsing. Each table holds segments of
// `size` data bytes cut anywhere, so a packet header, and Nppm, may go on in
// the next segment. `keepMarkers` leaves EPH with the headers and SOP with the
// bodies; otherwise COD drops both.
inline uint32_t be32(const PackedBytes& b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}
inline uint16_t be16(const PackedBytes& b, size_t at) {
    return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}
inline void putBe(PackedBytes& b, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
inline void append(PackedBytes& to, const PackedBytes& from, size_t at, size_t end) {
    to.insert(to.end(), from.begin() + static_cast<std::ptrdiff_t>(at),
              from.begin() + static_cast<std::ptrdiff_t>(end));
}
inline size_t find(const PackedBytes& b, size_t from, size_t end, unsigned char second) {
    for (size_t i = from; i + 1 < end; ++i)
        if (b[i] == 0xFF && b[i + 1] == second) return i;
    return end;
}
inline void segments(PackedBytes& out, uint16_t marker, const PackedBytes& data, size_t size,
                     unsigned* index) {
    for (size_t at = 0; at < data.size(); at += size) {
        const size_t n = std::min(size, data.size() - at);
        putBe(out, marker, 2);
        putBe(out, 3 + n, 2);
        EXPECT_LT(*index, 256u) << "segment index overflows";
        out.push_back(static_cast<unsigned char>((*index)++));
        append(out, data, at, at + n);
    }
}

inline PackedBytes packHeaders(const PackedBytes& in, bool ppm, size_t size, bool keepMarkers) {
    size_t at = 2;
    PackedBytes main(in.begin(), in.begin() + 2), ppmData, parts;
    while (be16(in, at) != 0xFF90) {
        const size_t end = at + 2 + be16(in, at + 2);
        const size_t from = main.size();
        append(main, in, at, end);
        if (be16(in, at) == 0xFF52 && !keepMarkers) main[from + 4] &= 0xF9;
        at = end;
    }
    unsigned pptIndex = 0;
    while (be16(in, at) == 0xFF90) {
        const size_t end = at + be32(in, at + 6);
        size_t sod = at + 12;
        while (be16(in, sod) != 0xFF93) sod += 2 + be16(in, sod + 2);
        PackedBytes headers, bodies;
        for (size_t p = sod + 2; p < end;) {
            const size_t eph = find(in, p + 6, end, 0x92);
            const size_t next = find(in, eph + 2, end, 0x91);
            append(headers, in, p + 6, keepMarkers ? eph + 2 : eph);
            if (keepMarkers) append(bodies, in, p, p + 6);
            append(bodies, in, eph + 2, next);
            p = next;
        }
        PackedBytes header(in.begin() + static_cast<std::ptrdiff_t>(at + 12),
                           in.begin() + static_cast<std::ptrdiff_t>(sod));
        if (ppm) {
            putBe(ppmData, headers.size(), 4);
            ppmData.insert(ppmData.end(), headers.begin(), headers.end());
        } else {
            segments(header, 0xFF61, headers, size, &pptIndex);
        }
        append(parts, in, at, at + 6);
        putBe(parts, 12 + header.size() + 2 + bodies.size(), 4);
        append(parts, in, at + 10, at + 12);
        parts.insert(parts.end(), header.begin(), header.end());
        putBe(parts, 0xFF93, 2);
        parts.insert(parts.end(), bodies.begin(), bodies.end());
        at = end;
    }
    unsigned ppmIndex = 0;
    if (ppm) segments(main, 0xFF60, ppmData, size, &ppmIndex);
    main.insert(main.end(), parts.begin(), parts.end());
    putBe(main, 0xFFD9, 2);
    return main;
}

}  // namespace jp2test
