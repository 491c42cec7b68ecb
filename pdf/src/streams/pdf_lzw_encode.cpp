// LZW encoding with early change; the table is reset when full and whenever the
// compression ratio stops improving.
#include <cstring>

#include "streams/pdf_lzw.h"
#include "support/pdf_memory.h"

namespace {

constexpr unsigned kClear = 256;
constexpr unsigned kEnd = 257;
constexpr unsigned kFirstFree = 258;
// A reset at 4094 keeps every code within 12 bits and comes before the decoder's table is full.
constexpr unsigned kResetAt = 4094;
// A prime well above twice the number of entries the table can hold: any probe step reaches every
// slot, and an empty one is always found, so Find ends.
constexpr int kSlots = 9001;
constexpr uint64_t kCheckEvery = 10000;

struct Slot {
    int32_t key;  // next byte × 4096 + prefix code; -1 when empty
    uint16_t code;
};

// Growing output with a bit accumulator; the buffer grows instead of overflowing.
struct BitWriter {
    PDF_Memory_S* memory;
    unsigned char* data = nullptr;
    size_t size = 0, capacity = 0;
    uint32_t pending = 0;
    unsigned pendingBits = 0;
    uint64_t bitsWritten = 0;
    long Put(unsigned code, unsigned width) {
        // Fewer than 8 bits are left over between calls, so at most 7 + 12 bits are pending and 32
        // are enough. Put(256, 9) writes 0x80 and keeps one zero bit. The code must fit its width.
        pending = pending << width | code;
        pendingBits += width;
        bitsWritten += width;
        while (pendingBits >= 8) {
            long status = PutByte(static_cast<unsigned char>(pending >> (pendingBits - 8)));
            if (status != PDF_OK) return status;
            pendingBits -= 8;
            pending &= (1u << pendingBits) - 1;
        }
        return PDF_OK;
    }
    // Call this once, after the last code: it writes the padded byte but leaves the pending bits
    // in place.
    long Flush() {
        return pendingBits ? PutByte(static_cast<unsigned char>(pending << (8 - pendingBits)))
                           : PDF_OK;
    }
    long PutByte(unsigned char byte) {
        if (size == capacity) {
            size_t grown = capacity < 64 ? 64 : capacity + capacity / 2;
            auto* bigger = static_cast<unsigned char*>(PDF_Memory_Alloc(memory, grown));
            if (!bigger) return PDF_ERR_OUT_OF_MEMORY;
            if (size) std::memcpy(bigger, data, size);
            if (data) PDF_Memory_Free(memory, &data);
            data = bigger;
            capacity = grown;
        }
        data[size++] = byte;
        return PDF_OK;
    }
};

struct Encoder {
    Slot* table;
    BitWriter out;
    unsigned width = 9, next = kFirstFree;
    uint64_t consumed = 0, checkpoint = kCheckEvery, ratio = 0;

    void ClearTable() {
        for (int i = 0; i < kSlots; ++i) table[i].key = -1;
    }
    long reset() {
        // The clear code goes out at the old width, because the decoder returns to 9 bits only
        // after reading it.
        long status = out.Put(kClear, width);
        ClearTable();
        // A ratio of 0 lets the next check set a new mark instead of resetting again at once.
        width = 9, next = kFirstFree, ratio = 0;
        return status;
    }
    // Index of the key's slot, or of the empty slot where it belongs.
    int Find(int32_t key) const {
        int slot = key % kSlots;
        // The second step depends on the first slot, which separates colliding keys. Slot 0 needs
        // the special case, since a step of kSlots would come back to the same slot for ever. Slot
        // 371 has step 8630 and goes on to 742.
        int step = slot == 0 ? 1 : kSlots - slot;
        while (table[slot].key != -1 && table[slot].key != key) {
            slot -= step;
            if (slot < 0) slot += kSlots;
        }
        return slot;
    }
    // Counts the table entry the decoder adds when it reads a code.
    long Grow() {
        ++next;
        if (next == kResetAt) return reset();
        // The encoder adds its entry one code earlier than the decoder, so it widens at next = 512
        // where the decoder does at 511. Both changes fall after the same code.
        if (next > (1u << width) - 1 && width < 12) ++width;
        return PDF_OK;
    }
    // A reset whenever the ratio of input to output stops improving.
    long CheckRatio() {
        if (consumed < checkpoint) return PDF_OK;
        checkpoint = consumed + kCheckEvery;
        uint64_t bits = out.bitsWritten ? out.bitsWritten : 1;
        // Input bytes per output bit, scaled by 256 and taken over the whole run, not since the
        // last reset: 10000 bytes in 40000 bits give 64. Large inputs scale the divisor down
        // instead of the product up.
        uint64_t current =
            consumed > 8388607 ? consumed / (bits / 256 ? bits / 256 : 1) : consumed * 256 / bits;
        if (current > ratio) {
            ratio = current;
            return PDF_OK;
        }
        return reset();
    }
};

}  // namespace

long PDF_LZW_Encode(PDF_Memory_S* memory, const unsigned char* bytes, size_t length,
                    unsigned char** output, size_t* outputLength) {
    if (!memory || (!bytes && length) || !output || !outputLength) return PDF_ERR_ARGUMENT;
    auto* table = static_cast<Slot*>(PDF_Memory_Alloc(memory, kSlots * sizeof(Slot)));
    if (!table) return PDF_ERR_OUT_OF_MEMORY;
    Encoder encoder{table, BitWriter{memory}};
    encoder.ClearTable();
    // Even empty input gets a clear and an end code, 18 bits that become the three bytes 80 40 40.
    long status = encoder.out.Put(kClear, 9);
    unsigned prefix = length ? bytes[0] : 0;
    for (size_t i = 1; i < length && status == PDF_OK; ++i) {
        encoder.consumed = i;
        int32_t key = static_cast<int32_t>(bytes[i]) * 4096 + static_cast<int32_t>(prefix);
        int slot = encoder.Find(key);
        if (table[slot].key == key) {
            // The string is already known, so nothing is written and the match goes on with one
            // more byte.
            prefix = table[slot].code;
            continue;
        }
        status = encoder.out.Put(prefix, encoder.width);
        if (status != PDF_OK) break;
        // Store the entry before calling Grow, which counts it and may then empty the table.
        table[slot] = Slot{key, static_cast<uint16_t>(encoder.next)};
        prefix = bytes[i];
        status = encoder.Grow();
        // When next is back at kFirstFree, Grow has just reset the table; a ratio check now could
        // write a second clear code.
        if (status == PDF_OK && encoder.next != kFirstFree) status = encoder.CheckRatio();
    }
    if (status == PDF_OK && length) {
        status = encoder.out.Put(prefix, encoder.width);
        // The decoder adds an entry for this last code as well, so the end code may need the wider
        // form. Grow is not used, as it could start a needless reset.
        if (status == PDF_OK && encoder.next + 1 > (1u << encoder.width) - 1 && encoder.width < 12)
            ++encoder.width;
    }
    if (status == PDF_OK) status = encoder.out.Put(kEnd, encoder.width);
    if (status == PDF_OK) status = encoder.out.Flush();
    PDF_Memory_Free(memory, &table);
    if (status != PDF_OK) {
        if (encoder.out.data) PDF_Memory_Free(memory, &encoder.out.data);
        return status;
    }
    *output = encoder.out.data;
    *outputLength = encoder.out.size;
    return PDF_OK;
}
