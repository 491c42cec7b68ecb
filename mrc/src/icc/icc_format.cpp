// Bounded reads of the tag table and of the two tag types the engine uses.
#include "icc/icc_format.h"

namespace mrc::icc {

// The caller vouches that `profileSize` bytes are readable. The first test makes room for the
// count at byte 128; ten entries then need 132 + 120 = 252 bytes.
bool ReadTagTable(const unsigned char* profile, uint64_t profileSize, TagTable* table) {
    if (profileSize < kTagTableStart) return false;
    const uint32_t count = ReadBE32(profile + kHeaderSize);
    // 64-bit: a 32-bit count times 12 cannot overflow here.
    if (kTagTableStart + kTagEntrySize * count > profileSize) return false;
    table->profile = profile;
    table->profileSize = profileSize;
    table->count = count;
    return true;
}

bool FindTag(const TagTable& table, uint32_t signature, TagView* tag) {
    for (uint32_t i = 0; i < table.count; ++i) {
        const unsigned char* entry = table.profile + kTagTableStart + kTagEntrySize * i;
        if (ReadBE32(entry) != signature) continue;
        const uint64_t offset = ReadBE32(entry + 4);
        const uint64_t size = ReadBE32(entry + 8);
        // In a profile of 1000 bytes, offset 900 with size 100 just fits, and 101 does not. A
        // first match that does not fit ends the search, even if a later entry has the same
        // signature.
        if (offset > table.profileSize || size > table.profileSize - offset) return false;
        tag->data = table.profile + offset;
        tag->size = size;
        return true;
    }
    return false;
}

bool ReadCurve(const TagView& tag, CurveView* curve) {
    if (tag.size < kCurveHeaderSize || ReadBE32(tag.data) != kdwCurveType) return false;
    const uint32_t count = ReadBE32(tag.data + 8);
    // A 20-byte tag leaves 8 bytes, enough for 4 entries. Bytes left over are accepted, and so is
    // a count of 0.
    if (2 * static_cast<uint64_t>(count) > tag.size - kCurveHeaderSize) return false;
    curve->entries = tag.data + kCurveHeaderSize;
    curve->count = count;
    return true;
}

bool ReadXYZ(const TagView& tag, int32_t xyz[3]) {
    if (tag.size < kXYZTagSize || ReadBE32(tag.data) != kdwXYZType) return false;
    for (int i = 0; i < 3; ++i) xyz[i] = static_cast<int32_t>(ReadBE32(tag.data + 8 + 4 * i));
    return true;
}

}  // namespace mrc::icc
