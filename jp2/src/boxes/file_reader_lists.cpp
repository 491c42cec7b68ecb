// The box reader's lists (colour specifications, metadata boxes, comment
// markers), its box-header read and its growing block read.
#include <algorithm>
#include <cstring>

#include "boxes/file_reader.h"
#include "boxes/icc_check.h"
#include "support/checked_math.h"

namespace {

constexpr uint64_t kFirstRoom = 32;
// The most bytes asked of the cache in one call. It also caps the first allocation of
// JP2_File_Read_Block, whatever length a box claims.
constexpr uint64_t kReadChunk = 65536;

// Makes room for one more record: 32 at first, then twice the room, so that
// a file of many boxes is indexed in time linear in their number.
template <typename T>
bool reserveOne(JP2_Memory_S* memory, T*& entries, uint64_t count, uint64_t* capacity) {
    if (count < *capacity) return true;
    auto grown = *capacity == 0 ? std::optional<uint64_t>{kFirstRoom}
                                : jp2::checkedMul(*capacity, uint64_t{2});
    // A doubling that would overflow is refused like a failed allocation. Either way the old
    // block, count and room stay as they were.
    if (!grown) return false;
    auto* block = jp2::allocArray<T>(memory, *grown);
    if (!block) return false;
    // Records are copied bytewise, so a pointer held in a record moves along with it. An empty
    // list has no block to copy from, hence the test.
    if (count > 0) std::memcpy(block, entries, sizeof(T) * count);
    // The old block goes only once its records are copied. References into the list taken before
    // an add may dangle after it.
    jp2::freeArray(memory, entries);
    entries = block;
    *capacity = *grown;
    return true;
}

}  // namespace

// Clears the reader without releasing anything, so a reader that still owns blocks must go through
// JP2_File_Reader_Free first. The zeros are a valid state: a null block with no room is what
// reserveOne takes as an empty list.
long JP2_File_Reader_Init(JP2_File_Reader_S* r, JP2_Memory_S* memory, JP2_Cache_S* cache) {
    if (!r) return JP2_ERR_NULL_ARGUMENT;
    std::memset(r, 0, sizeof *r);
    r->memory = memory;
    r->cache = cache;
    // Below the whole int8_t range (-128 to 127), so the first specification added is chosen
    // whatever its precedence.
    r->cspecs.chosen_precedence = -1000;
    return JP2_OK;
}

long JP2_File_Reader_Free(JP2_File_Reader_S* r) {
    if (!r) return JP2_ERR_NULL_ARGUMENT;
    JP2_Memory_S* m = r->memory;
    // The profiles hang off the entries, so they must go before the array. colour.icc_profile
    // merely borrows one of them and is not freed itself.
    for (uint64_t i = 0; i < r->cspecs.count; ++i)
        jp2::freeArray(m, r->cspecs.entries[i].icc_profile);
    jp2::freeArray(m, r->cspecs.entries);
    jp2::freeArray(m, r->palette.values);
    jp2::freeArray(m, r->mapping);
    jp2::freeArray(m, r->definitions);
    jp2::freeArray(m, r->channels);
    jp2::freeArray(m, r->component_map);
    if (r->reader_requirements) JP2_Reader_Req_Delete(&r->reader_requirements, m);
    for (JP2_Meta_Data_List_S& list : r->meta) jp2::freeArray(m, list.entries);
    jp2::freeArray(m, r->comments.entries);
    // Init zeroes the whole struct, so the caller's limits are carried across it by hand. Memory
    // and cache survive as its arguments.
    const JP2_Limits_S* limits = r->limits;
    JP2_File_Reader_Init(r, m, r->cache);
    r->limits = limits;
    return JP2_OK;
}

// Copies the record but not the profile behind it, which the list owns from then on. After
// JP2_ERR_MEMORY from the reservation nothing was added. When the later choice fails on a bad
// profile, the entry is already in the list and Free will release its profile.
long JP2_File_CSpec_Add(JP2_File_Reader_S* r, const JP2_Colour_Spec_S* entry) {
    JP2_Colour_Spec_List_S& list = r->cspecs;
    if (!reserveOne(r->memory, list.entries, list.count, &list.capacity)) return JP2_ERR_MEMORY;
    list.entries[list.count++] = *entry;
    // A tie keeps the earlier entry: with precedences 0, 2, 2 the second entry is chosen and the
    // third only stored.
    if (entry->precedence <= list.chosen_precedence) return JP2_OK;
    return JP2_File_CSpec_Set(r, list.count - 1);
}

long JP2_File_CSpec_Set(JP2_File_Reader_S* r, uint64_t index) {
    JP2_Colour_Spec_List_S& list = r->cspecs;
    if (index >= list.count) return JP2_ERR_CSPEC_INDEX;
    const JP2_Colour_Spec_S& e = list.entries[index];
    list.chosen = index;
    list.chosen_precedence = e.precedence;
    JP2_File_Colour_S& c = r->colour;
    c.colourspace = e.colourspace;
    c.lab_default = e.lab_default;
    std::memcpy(c.lab, e.lab, sizeof c.lab);
    // Reset before the colourspace test, so that moving from an ICC entry to another kind leaves
    // no old profile behind.
    c.icc_profile = nullptr;
    c.icc_length = 0;
    c.icc_restricted = 0;
    c.icc_channels = 0;
    if (e.colourspace != JP2_COLOURSPACE_ICC) return JP2_OK;
    // Points at the profile's own block, which stays put when the list of entries grows.
    c.icc_profile = e.icc_profile;
    c.icc_length = e.icc_length;
    JP2_ICC_Header_S header{};
    long restricted = 0, channels = 0;
    const char* why = nullptr;
    // On a refusal the entry stays chosen and the profile stays set, with restricted and channels
    // at 0. The caller learns of it by the status alone.
    long status = JP2_ICC_Check(&header, e.icc_profile, e.icc_length, &restricted, &channels, &why);
    c.icc_restricted = restricted ? 1 : 0;
    c.icc_channels = static_cast<uint64_t>(channels);
    if (status == JP2_ERR_ICC)
        return jp2::fail(r->memory, status,
                         "the ICC profile of its colour specification ('colr', %llu bytes): %s",
                         static_cast<unsigned long long>(e.icc_length), why ? why : "unusable");
    return status;
}

long JP2_File_Meta_Data_Add(JP2_File_Reader_S* r, JP2_Meta_Data_List_S* list,
                            const JP2_Meta_Data_Entry_S* entry) {
    if (!reserveOne(r->memory, list->entries, list->count, &list->capacity)) return JP2_ERR_MEMORY;
    list->entries[list->count++] = *entry;
    return JP2_OK;
}

long JP2_File_Marker_Add(JP2_File_Reader_S* r, JP2_Marker_List_S* list, uint16_t marker,
                         uint64_t position, uint64_t data_offset, uint64_t length) {
    if (!reserveOne(r->memory, list->entries, list->count, &list->capacity)) return JP2_ERR_MEMORY;
    // The values fill the fields in the order the struct declares them, so reordering
    // JP2_Marker_Entry_S would silently mix them up.
    list->entries[list->count++] = {marker, position, data_offset, length};
    return JP2_OK;
}

long JP2_File_Get_Box_Info(JP2_Cache_S* cache, uint64_t position, uint64_t* length, uint32_t* type,
                           uint64_t* header_length) {
    uint32_t lbox = 0, tbox = 0;
    if (JP2_Cache_Read_ULong(cache, position, &lbox) != JP2_OK) return JP2_ERR_BOX_READ;
    if (JP2_Cache_Read_ULong(cache, position + 4, &tbox) != JP2_OK) return JP2_ERR_BOX_READ;
    *type = tbox;
    *header_length = 8;
    *length = lbox;
    // A length field of 1 announces a 64-bit length after the type. With high 0 and low 4096 the
    // header is 16 bytes and the box 4096, header included.
    if (lbox == 1) {
        uint32_t high = 0, low = 0;
        if (JP2_Cache_Read_ULong(cache, position + 8, &high) != JP2_OK) return JP2_ERR_BOX_READ;
        if (JP2_Cache_Read_ULong(cache, position + 12, &low) != JP2_OK) return JP2_ERR_BOX_READ;
        if (high != 0) return JP2_ERR_LIMIT;
        *header_length = 16;
        *length = low;
    }
    // A box cannot be shorter than its own header; 0 alone means "to the end".
    if (*length != 0 && *length < *header_length) return JP2_ERR_MALFORMED;
    return JP2_OK;
}

// The room grows with the bytes read: a length of 200000 allocates 65536, then 131072, then
// 200000. A false length thus fails at the end of the input before its full size is allocated.
long JP2_File_Read_Block(JP2_File_Reader_S* r, uint64_t offset, uint64_t length,
                         unsigned char** block) {
    *block = nullptr;
    if (length == 0) return JP2_OK;
    // With the sum known to fit, offset + have cannot wrap in the loop below.
    if (!jp2::checkedAdd(offset, length)) return JP2_ERR_BOX_READ;
    unsigned char* buffer = nullptr;
    uint64_t have = 0, capacity = 0;
    while (have < length) {
        uint64_t want = std::min(kReadChunk, length - have);
        if (have + want > capacity) {
            // Doubling, but never past what the bytes read so far justify.
            uint64_t grown = std::min(length, std::max(have + want, 2 * capacity));
            auto* bigger = jp2::allocArray<unsigned char>(r->memory, grown);
            if (!bigger) {
                jp2::freeArray(r->memory, buffer);
                return JP2_ERR_MEMORY;
            }
            if (have > 0) std::memcpy(bigger, buffer, have);
            jp2::freeArray(r->memory, buffer);
            buffer = bigger;
            capacity = grown;
        }
        uint64_t got = 0;
        long status = JP2_Cache_Read(r->cache, offset + have, want, &got, buffer + have);
        // A short read counts as a failure, so each pass that goes on adds all of `want` and the
        // loop ends exactly at `length`.
        if (status != JP2_OK || got != want) {
            jp2::freeArray(r->memory, buffer);
            return JP2_ERR_BOX_READ;
        }
        have += got;
    }
    *block = buffer;
    return JP2_OK;
}
