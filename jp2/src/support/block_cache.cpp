/*
 * Keeps data in fixed-size blocks, either in memory or in slots of an external cache, and fills
 * them on demand when a source is attached. A read is split at block borders; for each piece the
 * entry table is extended if needed, missing bytes are fetched, and the held bytes are copied out.
 * The field size is one past the highest known byte, and the fill level of a block is worked out
 * from it, not stored. A block before the last one therefore counts as full, which is why the
 * filling code completes the old last block before going past it.
 */
#include "support/block_cache.h"

#include <algorithm>
#include <cstring>

#include "support/checked_math.h"

namespace {

// External slots are stored plus one, so 0 can mean that no block is held; code that uses a slot
// subtracts the one again.
bool isHeld(const JP2_Cache_S* c, uint64_t index) {
    if (index >= c->entry_count) return false;
    return c->style == JP2_CACHE_MEMORY ? c->blocks[index] != nullptr : c->slots[index] != 0;
}

// Bytes a block holds: B for every held block but the last, the remainder for the last.
uint64_t bytesHeld(const JP2_Cache_S* c, uint64_t index) {
    if (!isHeld(c, index) || c->size == 0) return 0;
    // With size 2500 and blocks of 1024, the last block is 2499 / 1024 = 2 and holds 2499 % 1024 +
    // 1 = 452 bytes. Taking 1 off first makes a size of 2048 give a full block 1, not an empty
    // block 2.
    uint64_t last = (c->size - 1) / c->block_size;
    if (index < last) return c->block_size;
    if (index == last) return (c->size - 1) % c->block_size + 1;
    return 0;
}

// Leaves size alone, so a caller that drops data at the end has to lower size itself.
void releaseBlock(JP2_Cache_S* c, uint64_t index) {
    if (!isHeld(c, index)) return;
    if (c->style == JP2_CACHE_MEMORY) {
        jp2::freeArray(c->memory, c->blocks[index]);
    } else {
        JP2_External_Cache_Free_Block(c->external, c->slots[index] - 1);
        c->slots[index] = 0;
    }
}

// Replaces the table by a larger copy; new_count must not be below old_count, or the copy would
// run past the new table. The added entries are not cleared here, so they have to come zeroed from
// allocArray to read as not held.
template <typename T>
long growArray(JP2_Memory_S* memory, T*& table, uint64_t old_count, uint64_t new_count) {
    T* grown = jp2::allocArray<T>(memory, new_count);
    if (!grown) return JP2_ERR_MEMORY;  // the old table stays valid
    if (table) std::memcpy(grown, table, static_cast<size_t>(old_count * sizeof(T)));
    jp2::freeArray(memory, table);
    table = grown;
    return JP2_OK;
}

// Grows the entry table to cover `index`: one entry while the index is 0,
// else (index + 32) rounded down to a multiple of 32.
long growTable(JP2_Cache_S* c, uint64_t index) {
    if (index < c->entry_count) return JP2_OK;
    // Keeps index + 32 and the byte size of a table of 8-byte entries from overflowing.
    if (index > UINT64_MAX / 16 - 64) return JP2_ERR_MALFORMED;
    // Index 1 and index 31 both give 32 entries, index 32 gives 64; the count is greater than
    // index in each case.
    uint64_t count = index == 0 ? 1 : (index + 32) / 32 * 32;
    long status = c->style == JP2_CACHE_MEMORY
                      ? growArray(c->memory, c->blocks, c->entry_count, count)
                      : growArray(c->memory, c->slots, c->entry_count, count);
    // Raised only after success, so entry_count matches the table in use after a failed growth
    // too.
    if (status == JP2_OK) c->entry_count = count;
    return status;
}

// Makes sure a block exists for `index` (memory block or external slot).
long createBlock(JP2_Cache_S* c, uint64_t index) {
    if (isHeld(c, index)) return JP2_OK;
    if (c->style == JP2_CACHE_MEMORY) {
        c->blocks[index] = jp2::allocArray<unsigned char>(c->memory, c->block_size);
        return c->blocks[index] ? JP2_OK : JP2_ERR_MEMORY;
    }
    uint64_t slot = 0;
    long status = JP2_External_Cache_Alloc_Block(c->external, c->memory, &slot);
    if (status != JP2_OK) return status;
    c->slots[index] = slot + 1;
    return JP2_OK;
}

// Reads the missing bytes [held, B) of block `index` from the source; returns the count.
long readTail(JP2_Cache_S* c, uint64_t index, uint64_t held, uint64_t* got) {
    *got = 0;
    long status = createBlock(c, index);
    if (status != JP2_OK) return status;
    uint64_t start = index * c->block_size + held;
    uint64_t want = c->block_size - held;
    if (c->style == JP2_CACHE_MEMORY) {
        *got = JP2_Read_Data_Array(c->source, c->blocks[index] + held, start, want);
    } else {
        // The source can't read into an external block directly, so the bytes pass through a
        // scratch block of the external cache. What counts as got is the number written to the
        // slot, not the number read.
        unsigned char* scratch = nullptr;
        status = JP2_External_Cache_Get_Memory_Block(c->external, c->memory, &scratch);
        if (status != JP2_OK) return status;
        uint64_t n = JP2_Read_Data_Array(c->source, scratch, start, want);
        uint64_t written = 0;
        status = JP2_External_Cache_Write_To_Block(c->external, c->slots[index] - 1, held, n,
                                                   &written, scratch);
        if (status != JP2_OK) return status;
        *got = written;
    }
    // The maximum matters when an earlier block is read again: its end lies below size, which must
    // not shrink.
    if (*got > 0) c->size = std::max(c->size, start + *got);
    return JP2_OK;
}

// When the block holding the last known byte is partly filled and lies before
// `index`, its missing tail is read first. False when the source ends inside it.
long completeLastBlock(JP2_Cache_S* c, uint64_t index, bool* full) {
    const uint64_t b = c->block_size;
    *full = true;
    if (c->size == 0 || c->size % b == 0) return JP2_OK;
    uint64_t last = (c->size - 1) / b;
    // Nothing to complete when the last block is the requested one, since fillBlock reads its tail
    // itself.
    if (last >= index || !isHeld(c, last)) return JP2_OK;
    uint64_t got = 0;
    long status = readTail(c, last, c->size % b, &got);
    *full = c->size % b == 0;
    return status;
}

// Fills block `index` from the source as far as the source reaches.
long fillBlock(JP2_Cache_S* c, uint64_t index) {
    const uint64_t b = c->block_size;
    bool full = true;
    long status = completeLastBlock(c, index, &full);
    // A last block that stays partly filled means the source ended before this block, so there is
    // nothing to fetch. The caller still gets JP2_OK and then finds zero bytes held.
    if (status != JP2_OK || !full) return status;
    uint64_t held = bytesHeld(c, index);
    if (held >= b) return JP2_OK;
    uint64_t lastKnown = c->size > 0 ? (c->size - 1) / b : 0;
    bool beforeLast = c->size > 0 && index < lastKnown;
    uint64_t got = 0;
    status = readTail(c, index, held, &got);
    if (status != JP2_OK) return status;
    // Two kinds of block must not stay: an empty one created beyond the known data, and one before
    // the last block that came back short. With size 5000, blocks of 1024 and 100 bytes read for
    // block 1, bytesHeld would otherwise report 1024 bytes for it.
    if ((held == 0 && got == 0 && index * b >= c->size) || (beforeLast && held + got < b))
        releaseBlock(c, index);
    return JP2_OK;
}

// Makes the table cover `index`. A block starting beyond the known data of a
// source-backed cache is first probed for one byte, so that a far offset with
// nothing behind it never grows the table.
long coverBlock(JP2_Cache_S* c, uint64_t index, bool* exists) {
    *exists = true;
    if (index < c->entry_count) return JP2_OK;
    // Without a source only written data can exist, so a read past the table simply ends there.
    if (!c->source) {
        *exists = false;
        return JP2_OK;
    }
    bool full = true;
    long status = completeLastBlock(c, index, &full);
    if (status != JP2_OK) return status;
    if (!full) {
        *exists = false;
        return JP2_OK;
    }
    // Cannot overflow, because JP2_Cache_Read has checked offset plus length and asks only for
    // blocks that start below that end.
    uint64_t start = index * c->block_size;
    if (start > c->size) {
        unsigned char probe = 0;
        if (JP2_Read_Data_Array(c->source, &probe, start, 1) == 0) {
            *exists = false;
            return JP2_OK;
        }
    }
    return growTable(c, index);
}

uint64_t copyOut(JP2_Cache_S* c, uint64_t index, uint64_t position, uint64_t count,
                 unsigned char* dst) {
    // Has to come first: with nothing to copy the block may not be held, and its entry must not be
    // used.
    if (count == 0) return 0;
    if (c->style == JP2_CACHE_MEMORY) {
        std::memcpy(dst, c->blocks[index] + position, static_cast<size_t>(count));
        return count;
    }
    uint64_t got = 0;
    // A failed external read counts as zero bytes, so the reader sees a short read, not an error
    // status.
    if (JP2_External_Cache_Read_From_Block(c->external, c->slots[index] - 1, position, count, &got,
                                           dst) != JP2_OK)
        return 0;
    return got;
}

}  // namespace

// For the external style the block size comes from the external cache and the block_size argument
// is ignored; otherwise 0 selects 1024. The source and the external cache are kept as pointers and
// are not freed by JP2_Cache_Delete.
long JP2_Cache_New(JP2_Cache_S** cache, JP2_Memory_S* memory, JP2_Read_Data_S* source, int style,
                   uint64_t block_size, JP2_External_Cache_S* external) {
    if (!cache) return JP2_ERR_NULL_ARGUMENT;
    *cache = nullptr;
    if (style < JP2_CACHE_NONE || style > JP2_CACHE_EXTERNAL) return JP2_ERR_INTERNAL;
    if (style == JP2_CACHE_EXTERNAL && !external) return JP2_ERR_INTERNAL;
    auto* c = jp2::allocArray<JP2_Cache_S>(memory, 1);
    if (!c) return JP2_ERR_MEMORY;
    c->memory = memory;
    c->source = source;
    c->style = style;
    c->external = style == JP2_CACHE_EXTERNAL ? external : nullptr;
    c->block_size = style == JP2_CACHE_EXTERNAL ? JP2_External_Cache_Get_Block_Size(external)
                                                : (block_size == 0 ? 1024 : block_size);
    *cache = c;
    return JP2_OK;
}

// Clears the caller's pointer, so a second delete through the same variable returns
// JP2_ERR_NULL_ARGUMENT. The memory object is saved first because the cache structure itself is
// freed last.
long JP2_Cache_Delete(JP2_Cache_S** cache) {
    if (!cache || !*cache) return JP2_ERR_NULL_ARGUMENT;
    JP2_Cache_S* c = *cache;
    *cache = nullptr;
    JP2_Memory_S* memory = c->memory;
    if (c->style == JP2_CACHE_MEMORY)
        for (uint64_t i = 0; i < c->entry_count; ++i) jp2::freeArray(memory, c->blocks[i]);
    jp2::freeArray(memory, c->blocks);
    jp2::freeArray(memory, c->slots);
    jp2::freeArray(memory, c);
    return JP2_OK;
}

// Running out of data is not an error: the status is JP2_OK and bytes_read is below length, so
// callers must compare the two. If a block fails midway, bytes_read stays 0 although part of
// destination may already be written.
long JP2_Cache_Read(JP2_Cache_S* cache, uint64_t offset, uint64_t length, uint64_t* bytes_read,
                    unsigned char* destination) {
    if (!cache || !bytes_read || (!destination && length > 0)) return JP2_ERR_NULL_ARGUMENT;
    *bytes_read = 0;
    if (length == 0) return JP2_OK;
    if (cache->style == JP2_CACHE_NONE) {
        *bytes_read = JP2_Read_Data_Array(cache->source, destination, offset, length);
        return JP2_OK;
    }
    if (!jp2::checkedAdd(offset, length)) return JP2_ERR_MALFORMED;
    const uint64_t b = cache->block_size;
    // Offset 1000 and length 100 with blocks of 1024 take 24 bytes from position 1000 of block 0,
    // then 76 from the start of block 1.
    uint64_t index = offset / b, position = offset % b, wanted = length;
    while (wanted > 0) {
        bool exists = false;
        long status = coverBlock(cache, index, &exists);
        if (status != JP2_OK) return status;
        if (!exists) break;
        if (cache->source && (status = fillBlock(cache, index)) != JP2_OK) return status;
        uint64_t held = bytesHeld(cache, index);
        uint64_t chunk = std::min(b - position, wanted);
        // The comparison guards the unsigned subtraction, which would wrap when position lies
        // behind the held bytes.
        uint64_t available = held > position ? std::min(chunk, held - position) : 0;
        uint64_t got = copyOut(cache, index, position, available, destination + (length - wanted));
        wanted -= got;
        if (got < chunk) break;
        ++index;
        position = 0;
    }
    *bytes_read = length - wanted;
    return JP2_OK;
}

long JP2_Cache_Read_UChar(JP2_Cache_S* cache, uint64_t offset, unsigned char* value) {
    uint64_t got = 0;
    long status = JP2_Cache_Read(cache, offset, 1, &got, value);
    if (status != JP2_OK) return status;
    return got == 1 ? JP2_OK : JP2_ERR_SHORT_READ;
}

// Reads two bytes with the high byte first, so 0x12 0x34 gives 0x1234. On a failed or short read
// the caller's value is left untouched.
long JP2_Cache_Read_UShort(JP2_Cache_S* cache, uint64_t offset, uint16_t* value) {
    unsigned char bytes[2] = {0, 0};
    uint64_t got = 0;
    long status = JP2_Cache_Read(cache, offset, 2, &got, bytes);
    if (status != JP2_OK) return status;
    if (got != 2) return JP2_ERR_SHORT_READ;
    *value = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
    return JP2_OK;
}

long JP2_Cache_Read_ULong(JP2_Cache_S* cache, uint64_t offset, uint32_t* value) {
    unsigned char bytes[4] = {0, 0, 0, 0};
    uint64_t got = 0;
    long status = JP2_Cache_Read(cache, offset, 4, &got, bytes);
    if (status != JP2_OK) return status;
    // The casts below widen each byte before shifting, as a byte of 0x80 or more shifted by 24
    // would not fit a signed int.
    if (got != 4) return JP2_ERR_SHORT_READ;
    *value = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
             bytes[3];
    return JP2_OK;
}

// Stores data without asking the source, creating blocks as needed. If a later block fails,
// bytes_written stays 0 and size is not raised, though earlier blocks may already hold the new
// bytes.
long JP2_Cache_Write(JP2_Cache_S* cache, uint64_t offset, uint64_t length, uint64_t* bytes_written,
                     const unsigned char* source) {
    if (!cache || !bytes_written || (!source && length > 0)) return JP2_ERR_NULL_ARGUMENT;
    *bytes_written = 0;
    if (cache->style == JP2_CACHE_NONE) return JP2_ERR_INTERNAL;
    if (length == 0) return JP2_OK;
    if (!jp2::checkedAdd(offset, length)) return JP2_ERR_MALFORMED;
    const uint64_t b = cache->block_size;
    uint64_t index = offset / b, position = offset % b, done = 0;
    while (done < length) {
        long status = growTable(cache, index);
        if (status == JP2_OK) status = createBlock(cache, index);
        if (status != JP2_OK) return status;
        uint64_t chunk = std::min(b - position, length - done);
        uint64_t put = chunk;
        if (cache->style == JP2_CACHE_MEMORY) {
            std::memcpy(cache->blocks[index] + position, source + done, static_cast<size_t>(chunk));
        } else {
            status = JP2_External_Cache_Write_To_Block(cache->external, cache->slots[index] - 1,
                                                       position, chunk, &put, source + done);
            if (status != JP2_OK) return status;
        }
        done += put;
        // The external cache took less than offered; the write stops there and reports the shorter
        // count with JP2_OK.
        if (put < chunk) break;
        ++index;
        position = 0;
    }
    cache->size = std::max(cache->size, offset + done);
    *bytes_written = done;
    return JP2_OK;
}

uint64_t JP2_Cache_Get_Size(const JP2_Cache_S* cache) { return cache ? cache->size : 0; }
// A null cache reports the memory style here and a size of 0 above, so callers need no null test
// of their own.
int JP2_Cache_Get_Style(const JP2_Cache_S* cache) {
    return cache ? cache->style : JP2_CACHE_MEMORY;
}
JP2_External_Cache_S* JP2_Cache_Get_External(const JP2_Cache_S* cache) {
    return cache ? cache->external : nullptr;
}

// Can only shrink. A new size of 0, or one not below the current size, changes nothing and still
// returns JP2_OK; use JP2_Cache_Empty to drop everything.
long JP2_Cache_Resize(JP2_Cache_S* cache, uint64_t new_size) {
    if (!cache) return JP2_ERR_NULL_ARGUMENT;
    if (cache->style == JP2_CACHE_NONE || new_size == 0 || new_size >= cache->size) return JP2_OK;
    // A new size of 2048 with blocks of 1024 keeps blocks 0 and 1, while 2049 keeps block 2 as
    // well.
    uint64_t last = (new_size - 1) / cache->block_size;
    for (uint64_t i = last + 1; i < cache->entry_count; ++i) releaseBlock(cache, i);
    cache->size = new_size;
    return JP2_OK;
}

// Gives back the blocks but keeps the entry table and the cache object, so the cache can be filled
// again.
long JP2_Cache_Empty(JP2_Cache_S* cache) {
    if (!cache) return JP2_ERR_NULL_ARGUMENT;
    if (cache->style != JP2_CACHE_NONE)
        for (uint64_t i = 0; i < cache->entry_count; ++i) releaseBlock(cache, i);
    cache->size = 0;
    return JP2_OK;
}
