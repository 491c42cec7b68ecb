// ICC profile layout: signatures, big-endian reads and bounded tag lookup.
// Every read goes through a view whose bounds were checked against the
// profile's own size field; nothing here writes the profile.
#pragma once

#include <cstdint>

namespace mrc::icc {

constexpr uint32_t Signature(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<unsigned char>(a)) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(b)) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(c)) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(d));
}

constexpr uint32_t kdwProfileSignature = Signature('a', 'c', 's', 'p');
constexpr uint32_t kdwInputProfile = Signature('s', 'c', 'n', 'r');
constexpr uint32_t kdwDisplayProfile = Signature('m', 'n', 't', 'r');
constexpr uint32_t kdwXYZData = Signature('X', 'Y', 'Z', ' ');
constexpr uint32_t kdwLabData = Signature('L', 'a', 'b', ' ');
constexpr uint32_t kdwGrayTRCTag = Signature('k', 'T', 'R', 'C');
constexpr uint32_t kdwRedColorantTag = Signature('r', 'X', 'Y', 'Z');
constexpr uint32_t kdwGreenColorantTag = Signature('g', 'X', 'Y', 'Z');
constexpr uint32_t kdwBlueColorantTag = Signature('b', 'X', 'Y', 'Z');
constexpr uint32_t kdwRedTRCTag = Signature('r', 'T', 'R', 'C');
constexpr uint32_t kdwGreenTRCTag = Signature('g', 'T', 'R', 'C');
constexpr uint32_t kdwBlueTRCTag = Signature('b', 'T', 'R', 'C');
constexpr uint32_t kdwCurveType = Signature('c', 'u', 'r', 'v');
constexpr uint32_t kdwXYZType = Signature('X', 'Y', 'Z', ' ');

constexpr uint64_t kHeaderSize = 128;
constexpr uint64_t kTagTableStart = 132;   // after the header and the tag count
constexpr uint64_t kTagEntrySize = 12;     // signature, offset, size
constexpr uint64_t kCurveHeaderSize = 12;  // type, reserved, entry count
constexpr uint64_t kXYZTagSize = 20;       // type, reserved, X, Y, Z

inline uint32_t ReadBE32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

inline uint16_t ReadBE16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// A tag's bytes, all inside the profile.
struct TagView {
    const unsigned char* data = nullptr;
    uint64_t size = 0;
};

// A 'curv' tag: `count` 16-bit entries follow its 12-byte head, all inside the tag.
struct CurveView {
    const unsigned char* entries = nullptr;
    uint32_t count = 0;
};

// The profile's tag table: `count` entries of 12 bytes at byte 132, all
// inside `profileSize` bytes.
struct TagTable {
    const unsigned char* profile = nullptr;
    uint64_t profileSize = 0;
    uint32_t count = 0;
};

// False when the profile has no room for the tag count or its table does not
// fit inside `profileSize` bytes.
bool ReadTagTable(const unsigned char* profile, uint64_t profileSize, TagTable* table);

// First entry with `signature`; false when none exists or its data lies
// (partly) outside the profile.
bool FindTag(const TagTable& table, uint32_t signature, TagView* tag);

// True when `tag` is a 'curv' tag whose entries lie inside it.
bool ReadCurve(const TagView& tag, CurveView* curve);

// True when `tag` is an 'XYZ ' tag of at least 20 bytes; X, Y, Z in s15.16.
bool ReadXYZ(const TagView& tag, int32_t xyz[3]);

}  // namespace mrc::icc
