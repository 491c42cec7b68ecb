// The packet-header bit reader.
#include "support/read_bits.h"

namespace {

const long kReadFailed = JP2_ERR_DATA_ENDED;
const long kOk = JP2_OK;

uint64_t spanEnd(const JP2_Read_Bits_S* r) {
    return r->span_position[r->span] + r->span_length[r->span];
}

// The file position `count` bytes of header data on from `position`.
uint64_t step(JP2_Read_Bits_S* r, uint64_t position, uint64_t count) {
    position += count;
    while (r->span_count > 0 && position >= spanEnd(r) && r->span + 1 < r->span_count) {
        const uint64_t over = position - spanEnd(r);
        ++r->span;
        position = r->span_position[r->span] + over;
    }
    return position;
}

bool load(JP2_Read_Bits_S* r, uint64_t position) {
    r->position = position;
    r->loaded = JP2_Cache_Read_UChar(r->cache, position, &r->byte) == JP2_OK ? 1 : 0;
    return r->loaded != 0;
}

bool byteAt(JP2_Read_Bits_S* r, uint64_t position, unsigned char* value) {
    return JP2_Cache_Read_UChar(r->cache, position, value) == JP2_OK;
}

}  // namespace

long JP2_Read_Bits_New(JP2_Read_Bits_S** reader, JP2_Memory_S* memory, JP2_Cache_S* cache) {
    if (!reader) return JP2_ERR_NULL_ARGUMENT;
    *reader = jp2::allocArray<JP2_Read_Bits_S>(memory, 1);
    if (!*reader) return JP2_ERR_MEMORY;
    (*reader)->cache = cache;
    (*reader)->index = 7;
    return JP2_OK;
}

long JP2_Read_Bits_Delete(JP2_Read_Bits_S** reader, JP2_Memory_S* memory) {
    if (!reader || !*reader) return JP2_ERR_NULL_ARGUMENT;
    jp2::freeArray(memory, *reader);
    return JP2_OK;
}

int JP2_Read_Bits_Get_Next_Bit(JP2_Read_Bits_S* r) {
    if (!r->loaded) return -1;
    const int bit = (r->byte >> r->index) & 1;
    if (r->index > 0) {
        --r->index;
        return bit;
    }
    // The byte is used up: load the next one at once.
    const bool afterFF = r->byte == 0xFF;
    if (!load(r, step(r, r->position, 1))) return afterFF ? -1 : bit;
    if (afterFF && r->byte >= 0x80) {
        r->loaded = 0;  // a marker: the header cannot go on
        return -1;
    }
    r->index = afterFF ? 6 : 7;  // after 0xFF the top bit is a stuffed 0
    return bit;
}

long JP2_Read_Bits_Byte_Align(JP2_Read_Bits_S* r) {
    if (r->index == 7) return JP2_OK;
    // A header whose padding leaves its last byte 0xFF ends after the byte
    // that holds the stuffed bit.
    const bool afterFF = r->byte == 0xFF;
    r->index = 7;
    if (!load(r, step(r, r->position, 1))) return kReadFailed;
    return !afterFF || load(r, step(r, r->position, 1)) ? kOk : kReadFailed;
}

void JP2_Read_Bits_Set_Spans(JP2_Read_Bits_S* r, const uint64_t* position, const uint64_t* length,
                             uint64_t count) {
    r->span_position = position;
    r->span_length = length;
    r->span_count = count;
    r->span = 0;
}

long JP2_Read_Bits_Set_Position(JP2_Read_Bits_S* r, uint64_t position) {
    r->index = 7;
    if (r->span_count > 0) {
        // The span holding the position (spans stand in the file in any
        // order and never touch); a position at a span's end goes on at the
        // next.
        for (uint64_t j = 0; j < r->span_count; ++j)
            if (r->span_length[j] > 0 && r->span_position[j] <= position &&
                position <= r->span_position[j] + r->span_length[j]) {
                r->span = j;
                break;
            }
        position = step(r, position, 0);
    }
    return load(r, position) ? kOk : kReadFailed;
}

uint64_t JP2_Read_Bits_Get_Position(const JP2_Read_Bits_S* r) { return r->position; }

long JP2_Read_Bits_Skip_Optional_SOP_Marker(JP2_Read_Bits_S* r) {
    unsigned char next = 0;
    const uint64_t span = r->span;
    if (!r->loaded || r->byte != 0xFF || !byteAt(r, step(r, r->position, 1), &next) ||
        next != 0x91) {
        r->span = span;
        return JP2_OK;
    }
    r->span = span;
    r->index = 7;
    return load(r, step(r, r->position, 6)) ? kOk : kReadFailed;
}

long JP2_Read_Bits_Skip_EPH_Marker(JP2_Read_Bits_S* r) {
    unsigned char next = 0;
    const uint64_t span = r->span;
    if (!r->loaded || r->byte != 0xFF || !byteAt(r, step(r, r->position, 1), &next) ||
        next != 0x92) {
        r->span = span;
        return JP2_OK;
    }
    r->span = span;
    r->index = 7;
    return load(r, step(r, r->position, 2)) ? kOk : kReadFailed;
}
