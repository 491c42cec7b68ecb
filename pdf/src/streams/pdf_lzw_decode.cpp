// LZW decoding: codes of 9 to 12 bits, most significant bit first, early change.
#include <cstring>

#include "streams/pdf_lzw.h"
#include "support/pdf_memory.h"

namespace {

// Codes 0 to 255 stand for single bytes and 256 and 257 are control codes, so learned strings are
// numbered from 258. With 12-bit codes the table ends at 4095.
constexpr unsigned kClear = 256;
constexpr unsigned kEnd = 257;
constexpr unsigned kFirstFree = 258;
constexpr unsigned kTableSize = 4096;
constexpr size_t kMaxExpansion = 1365;

// One string, stored as the code of its prefix plus its last byte. The first byte is kept too, so
// that a new entry can be built without walking the chain back to its start.
struct Entry {
    uint16_t prefix;
    uint16_t length;  // 0: not defined yet
    unsigned char last;
    unsigned char first;
};

struct BitReader {
    const unsigned char* bytes;
    size_t length;
    size_t bit = 0;
    // False when fewer than `width` bits are left.
    bool Next(unsigned width, unsigned* code) {
        // Checked before anything is consumed, so leftover padding bits at the end of the input
        // are simply not read. The first 9 bits of 0x80 0x00 give 256.
        if (bit + width > length * 8) return false;
        unsigned value = 0;
        for (unsigned i = 0; i < width; ++i, ++bit)
            value = value << 1 | ((static_cast<unsigned>(bytes[bit >> 3]) >> (7 - (bit & 7))) & 1u);
        *code = value;
        return true;
    }
};

// The decoder's output, grown by half its size as needed up to a cap.
struct Output {
    PDF_Memory_S* memory;
    unsigned char* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    size_t cap = 0;
    long Reserve(size_t more) {
        // size never exceeds cap, so the subtraction cannot wrap, and passing this test means size
        // + more cannot overflow either.
        if (more > cap - size) return PDF_ERR_LZW_CORRUPT;  // beyond what the input can justify
        if (size + more <= capacity) return PDF_OK;
        // A full buffer of 8 bytes that needs one more grows to 12; a longer string gets exactly
        // the room it needs.
        size_t grown = capacity + capacity / 2;
        if (grown < size + more) grown = size + more;
        if (grown > cap) grown = cap;
        auto* bigger = static_cast<unsigned char*>(PDF_Memory_Alloc(memory, grown));
        if (!bigger) return PDF_ERR_OUT_OF_MEMORY;
        if (size) std::memcpy(bigger, data, size);
        if (data) PDF_Memory_Free(memory, &data);
        data = bigger;
        capacity = grown;
        return PDF_OK;
    }
};

// Writes the string of `code` backwards from its last byte along the prefix chain.
long PutString(const Entry* table, unsigned code, Output* out) {
    unsigned length = table[code].length;
    long status = out->Reserve(length);
    if (status != PDF_OK) return status;
    // The length is known beforehand, so each byte goes straight to its final place and needs no
    // reversing.
    for (unsigned i = length; i-- > 0;) {
        out->data[out->size + i] = table[code].last;
        code = table[code].prefix;
    }
    out->size += length;
    return PDF_OK;
}

long Decode(Entry* table, BitReader* reader, Output* out) {
    unsigned width = 9, next = kFirstFree, code = 0;
    // -1 means no code has been read since the start or the last clear, so there is no string yet
    // to extend.
    int previous = -1;
    while (reader->Next(width, &code)) {
        if (code == kEnd) break;
        if (code == kClear) {
            // Old entries are not wiped; the test of code against next is what keeps them from
            // being used after a clear.
            width = 9, next = kFirstFree, previous = -1;
            continue;
        }
        if (previous >= 0) {
            // A code may be at most one ahead of the table. A full table accepts nothing but a
            // clear or end code.
            if (code > next || next >= kTableSize) return PDF_ERR_LZW_CORRUPT;
            const Entry& base = table[previous];
            // The code may name the very entry being added here; its string is then the previous
            // one plus its own first byte. For 256, 65, 258 the last code gives "AA", so the
            // output is "AAA".
            unsigned char first = code == next ? base.first : table[code].first;
            if (code < next && table[code].length == 0) return PDF_ERR_LZW_CORRUPT;
            table[next] = Entry{static_cast<uint16_t>(previous),
                                static_cast<uint16_t>(base.length + 1), first, base.first};
            ++next;
            // Early change: once entry 510 is added, next is 511 and the following code is read
            // with 10 bits. The encoder must switch at the same code.
            if (next + 1 >= (1u << width) && width < 12) ++width;
        } else if (table[code].length == 0 || code >= next) {
            return PDF_ERR_LZW_CORRUPT;
        }
        long status = PutString(table, code, out);
        if (status != PDF_OK) return status;
        previous = static_cast<int>(code);
    }
    // Running out of bits without an end code also counts as success, and the bytes decoded so far
    // are kept.
    return PDF_OK;
}

}  // namespace

long PDF_LZW_Decode_Capped(PDF_Memory_S* memory, const unsigned char* bytes, size_t length,
                           size_t maxOutput, unsigned char** output, size_t* outputLength) {
    if (!memory || (!bytes && length) || !output || !outputLength) return PDF_ERR_ARGUMENT;
    // A clear code packed least significant bit first begins with the bytes 0x00 0x01, whereas
    // this decoder expects 0x80 first.
    if (length >= 2 && bytes[0] == 0 && (bytes[1] & 1)) return PDF_ERR_LZW_BIT_REVERSED;
    auto* table = static_cast<Entry*>(PDF_Memory_Alloc(memory, kTableSize * sizeof(Entry)));
    if (!table) return PDF_ERR_OUT_OF_MEMORY;
    std::memset(table, 0, kTableSize * sizeof(Entry));
    for (unsigned i = 0; i < 256; ++i)
        table[i] = Entry{0, 1, static_cast<unsigned char>(i), static_cast<unsigned char>(i)};
    Output out{memory};
    out.cap = length > SIZE_MAX / kMaxExpansion ? SIZE_MAX : length * kMaxExpansion;
    if (maxOutput < out.cap) out.cap = maxOutput;
    // The first buffer: twice the input, at least 8 bytes, never beyond the cap.
    size_t first = length < SIZE_MAX / 2 && length * 2 > 8 ? length * 2 : 8;
    // With empty input the cap is 0, nothing is allocated, and the result is a null buffer of
    // length 0 with PDF_OK.
    long status = out.Reserve(first < out.cap ? first : out.cap);
    BitReader reader{bytes, length};
    if (status == PDF_OK) status = Decode(table, &reader, &out);
    PDF_Memory_Free(memory, &table);
    if (status != PDF_OK) {
        if (out.data) PDF_Memory_Free(memory, &out.data);
        return status;
    }
    *output = out.data;
    *outputLength = out.size;
    return PDF_OK;
}

long PDF_LZW_Decode(PDF_Memory_S* memory, const unsigned char* bytes, size_t length,
                    unsigned char** output, size_t* outputLength) {
    return PDF_LZW_Decode_Capped(memory, bytes, length, SIZE_MAX, output, outputLength);
}
