/*
 * Serves reads and writes at byte offsets from blocks that are fetched from a source window on
 * demand. Read and write split a request at block borders, make sure the entry table reaches the
 * block, let prepareBlock fetch what is lacking, and then copy. How full a block is comes from the
 * shared size field and not from the block, so the order in which blocks are filled and size is
 * raised matters throughout. Read-through stores skip all of this and go straight to the source.
 */
#include "support/cache.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint64_t kDefaultBlockSize = 1024;
constexpr uint64_t kEntryGrowth = 32;
// Returned by prepareBlock when the source cannot complete the last block.
constexpr long kStopFetching = 1;

bool hasSource(const JB2_Cache_S* s) { return s->location && s->source; }

bool held(const JB2_Cache_S* s, uint64_t i) {
    if (i >= s->entryCount) return false;
    return s->style == JB2_CACHE_MEMORY_BLOCKS ? s->blocks[i] != nullptr : s->slots[i] != 0;
}

// Index of the block holding byte size - 1: with blocks of 1024 bytes, size 1024 gives 0 and size
// 1025 gives 1. An empty store also gives 0, so callers that care must test size as well.
uint64_t lastBlock(const JB2_Cache_S* s) { return s->size ? (s->size - 1) / s->blockSize : 0; }

// Derives the valid bytes of block i from size. With blocks of 1024 bytes and size 2500, blocks 0
// and 1 count as full when held and block 2 has 452 bytes. A held block before the last one must
// therefore really be full, or its tail would be served as data.
uint64_t available(const JB2_Cache_S* s, uint64_t i) {
    if (!held(s, i) || s->size == 0) return 0;
    uint64_t last = lastBlock(s);
    if (i < last) return s->blockSize;
    return i == last ? s->size - i * s->blockSize : 0;
}

// The table is replaced only once the new one exists, so no held block is lost.
long ensureEntries(JB2_Cache_S* s, JB2_Memory_S* memory, uint64_t k) {
    if (k < s->entryCount) return JB2_OK;
    // Index 0 gets a table of one entry, indexes 1 to 31 get 32 entries and index 32 gets 64, so a
    // store that fits in one block stays small.
    uint64_t count = k == 0 ? 1 : (k + kEntryGrowth) / kEntryGrowth * kEntryGrowth;
    size_t width = s->style == JB2_CACHE_MEMORY_BLOCKS ? sizeof(unsigned char*) : sizeof(uint64_t);
    if (count > UINT64_MAX / width) return JB2_ERROR_OUT_OF_MEMORY;
    void* table = JB2_Memory_Alloc(memory, count * width);
    if (!table) return JB2_ERROR_OUT_OF_MEMORY;
    // Zeroed entries are what held takes as not held; the old entries are then copied over the
    // front.
    std::memset(table, 0, count * width);
    void* old = s->style == JB2_CACHE_MEMORY_BLOCKS ? static_cast<void*>(s->blocks)
                                                    : static_cast<void*>(s->slots);
    if (old) {
        std::memcpy(table, old, s->entryCount * width);
        JB2_Memory_Free(memory, &old);
    }
    if (s->style == JB2_CACHE_MEMORY_BLOCKS)
        s->blocks = static_cast<unsigned char**>(table);
    else
        s->slots = static_cast<uint64_t*>(table);
    s->entryCount = count;
    return JB2_OK;
}

// Entry i must already exist, so ensureEntries has to run first.
long createBlock(JB2_Cache_S* s, JB2_Memory_S* memory, uint64_t i) {
    if (s->style == JB2_CACHE_MEMORY_BLOCKS) {
        auto* block = JB2_Memory_New_Array<unsigned char>(memory, s->blockSize);
        if (!block) return JB2_ERROR_OUT_OF_MEMORY;
        std::memset(block, 0, s->blockSize);  // bytes not yet filled never leak old memory
        s->blocks[i] = block;
        return JB2_OK;
    }
    uint64_t slot = 0;
    long status = JB2_External_Cache_Reserve_Block_Index(s->external, memory, &slot);
    if (status == JB2_OK) s->slots[i] = slot + 1;
    return status;
}

void dropBlock(JB2_Cache_S* s, JB2_Memory_S* memory, uint64_t i) {
    if (s->style == JB2_CACHE_MEMORY_BLOCKS) {
        JB2_Memory_Release(memory, &s->blocks[i]);
    } else {
        // The block must be held: an entry of 0 would wrap to a huge slot number here.
        JB2_External_Cache_Free_Block_Index(s->external, s->slots[i] - 1);
        s->slots[i] = 0;
    }
}

uint64_t copyIn(JB2_Cache_S* s, uint64_t i, uint64_t at, const unsigned char* from, uint64_t n) {
    if (s->style == JB2_CACHE_MEMORY_BLOCKS) {
        std::memcpy(s->blocks[i] + at, from, n);
        return n;
    }
    // The count starts at 0 and the call's status is not looked at; callers judge the transfer by
    // the count alone.
    uint64_t put = 0;
    JB2_External_Cache_Write_To_Block(s->external, s->slots[i] - 1, at, n, &put, from);
    return put;
}

uint64_t copyOut(JB2_Cache_S* s, uint64_t i, uint64_t at, unsigned char* to, uint64_t n) {
    if (s->style == JB2_CACHE_MEMORY_BLOCKS) {
        std::memcpy(to, s->blocks[i] + at, n);
        return n;
    }
    uint64_t got = 0;
    JB2_External_Cache_Read_From_Block(s->external, s->slots[i] - 1, at, n, &got, to);
    return got;
}

// Reads from the source window, clipped to its length when that is known.
uint64_t readWindow(JB2_Cache_S* s, uint64_t position, uint64_t count, unsigned char* to) {
    uint64_t window = s->location->length;
    // A window length of 0 means the length is unknown and nothing is clipped. With window 100,
    // position 90 and count 20, count becomes 10. Comparing with window - position avoids a sum
    // that could wrap.
    if (window != 0 && count > 0 && (position >= window || count > window - position)) {
        count = position >= window ? 0 : window - position;
    }
    if (count == 0 || s->location->offset > UINT64_MAX - position) return 0;
    return JB2_Read_Data_Array(s->source, to, s->location->offset + position, count);
}

uint64_t lastWindowBlock(const JB2_Cache_S* s) {
    uint64_t window = s->location->length;
    // With an unknown length no block counts as the last one, so fillBlock drops any block that
    // comes up short.
    return window == 0 ? UINT64_MAX : (window - 1) / s->blockSize;
}

// Brings block i up to n bytes from the source. A block the source cannot
// deliver as it should is dropped again, so later reads retry it.
long fillBlock(JB2_Cache_S* s, JB2_Memory_S* memory, uint64_t i, uint64_t n) {
    uint64_t have = available(s, i);
    if (have >= n) return JB2_OK;
    uint64_t last = lastBlock(s);
    if (!held(s, i)) {
        long status = createBlock(s, memory, i);
        if (status != JB2_OK) return status;
    }
    // Only the missing tail is requested, so bytes already in the block, written ones included,
    // are not fetched over.
    uint64_t want = n - have;
    uint64_t got = 0;
    if (s->style == JB2_CACHE_MEMORY_BLOCKS) {
        got = readWindow(s, i * s->blockSize + have, want, s->blocks[i] + have);
    } else {
        // Slots are reached only through calls on the external store, so source bytes pass through
        // a memory block obtained from it.
        unsigned char* scratch = nullptr;
        long status = JB2_External_Cache_Get_Memory_Block(s->external, memory, &scratch);
        if (status != JB2_OK) return status;
        got = readWindow(s, i * s->blockSize + have, want, scratch);
        if (got > 0) got = copyIn(s, i, have, scratch, got);
    }
    // A short block is kept only if it is the window's last, where the data may end inside it. A
    // new block past the current end that received nothing is dropped in any case, so that it does
    // not appear as held.
    if ((got < want && i < lastWindowBlock(s)) || (got == 0 && i > last)) {
        dropBlock(s, memory, i);
        return JB2_OK;
    }
    s->size = std::max(s->size, i * s->blockSize + have + got);
    return JB2_OK;
}

// Fetches what block i needs before bytes up to wantEnd (within the block) are used.
long prepareBlock(JB2_Cache_S* s, JB2_Memory_S* memory, uint64_t i, uint64_t wantEnd) {
    if (!hasSource(s)) return JB2_OK;
    uint64_t last = lastBlock(s);
    // Once held, a block before the last counts as full, so it is fetched whole even if only a few
    // bytes are wanted.
    if (i < last) return fillBlock(s, memory, i, s->blockSize);
    // Raising size past a partial last block would make that block count as full, so it is
    // completed first. With blocks of 1024 bytes and size 100, touching block 1 first fetches the
    // other 924 bytes of block 0.
    if (i > last && s->size > 0 && held(s, last) && available(s, last) < s->blockSize) {
        long status = fillBlock(s, memory, last, s->blockSize);
        if (status != JB2_OK) return status;
        if (available(s, last) < s->blockSize) return kStopFetching;
    }
    return fillBlock(s, memory, i, wantEnd);
}

long checkTransfer(JB2_Cache_S* store, uint64_t offset, uint64_t count, uint64_t* result,
                   const void* buffer) {
    if (result) *result = 0;
    if (!store || !result || !buffer) return JB2_ERROR_INVALID_ARGUMENT;
    // Rules out wrapping in offset + done for the loops of both callers.
    if (offset > UINT64_MAX - count) return JB2_ERROR_INVALID_ARGUMENT;
    return JB2_OK;
}

}  // namespace

long JB2_Cache_New(JB2_Cache_S** store, JB2_Memory_S* memory, unsigned long style,
                   uint64_t blockSize, JB2_Location_S* location, JB2_Read_Data_S* source,
                   JB2_External_Cache_S* external, JB2_Message_S* sink) {
    if (!store || style > JB2_CACHE_EXTERNAL_SLOTS) return JB2_ERROR_INVALID_ARGUMENT;
    *store = nullptr;
    if (style == JB2_CACHE_EXTERNAL_SLOTS && !external) return JB2_ERROR_NULL_POINTER;
    auto* object = static_cast<JB2_Cache_S*>(JB2_Memory_Alloc(memory, sizeof(JB2_Cache_S)));
    if (!object) {
        JB2_REPORT_ERROR(sink, "Unable to allocate cache object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    *object = JB2_Cache_S{};
    object->style = static_cast<unsigned char>(style);
    // An external store dictates its own block size, and the blockSize argument is then ignored.
    object->blockSize = style == JB2_CACHE_EXTERNAL_SLOTS ? external->blockSize
                        : blockSize == 0                  ? kDefaultBlockSize
                                                          : blockSize;
    if (location) JB2_Location_Add_Ref(location);
    if (source) JB2_Read_Data_Add_Ref(source);
    if (external && style == JB2_CACHE_EXTERNAL_SLOTS) JB2_External_Cache_Add_Ref(external);
    object->location = location;
    object->source = source;
    object->external = style == JB2_CACHE_EXTERNAL_SLOTS ? external : nullptr;
    *store = object;
    return JB2_OK;
}

long JB2_Cache_Delete(JB2_Cache_S** store, JB2_Memory_S* memory) {
    if (!store || !*store) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Cache_S* s = *store;
    *store = nullptr;
    long status = JB2_OK;
    // Remembers the first failure while the teardown goes on, so one failing release does not keep
    // the others from running.
    auto keep = [&status](long result) {
        if (status == JB2_OK && result != JB2_OK) status = result;
    };
    if (s->blocks) {
        for (uint64_t i = 0; i < s->entryCount; ++i) {
            if (s->blocks[i]) keep(JB2_Memory_Release(memory, &s->blocks[i]));
        }
        keep(JB2_Memory_Release(memory, &s->blocks));
    }
    if (s->slots) keep(JB2_Memory_Release(memory, &s->slots));  // slots stay reserved
    if (s->external) keep(JB2_External_Cache_Delete(&s->external, memory));
    if (s->source) keep(JB2_Read_Data_Delete(&s->source, memory));
    if (s->location) keep(JB2_Location_Delete(&s->location, memory));
    keep(JB2_Memory_Release(memory, &s));
    return status;
}

uint64_t JB2_Cache_Get_Size(JB2_Cache_S* store) { return store ? store->size : 0; }

unsigned long JB2_Cache_Get_Style(JB2_Cache_S* store) { return store ? store->style : 0; }

JB2_External_Cache_S* JB2_Cache_Get_External(JB2_Cache_S* store) {
    return store ? store->external : nullptr;
}

long JB2_Cache_Read(JB2_Cache_S* store, JB2_Memory_S* memory, uint64_t offset, uint64_t count,
                    uint64_t* bytesRead, unsigned char* buffer) {
    if (bytesRead) *bytesRead = 0;
    // An empty transfer succeeds even with a null store or buffer, since this comes before the
    // argument checks.
    if (count == 0 && bytesRead) return JB2_OK;
    long status = checkTransfer(store, offset, count, bytesRead, buffer);
    if (status != JB2_OK) return status;
    if (store->style == JB2_CACHE_READ_THROUGH) {
        if (hasSource(store)) *bytesRead = readWindow(store, offset, count, buffer);
        return JB2_OK;
    }
    uint64_t B = store->blockSize;
    uint64_t done = 0;
    while (done < count) {
        uint64_t position = offset + done;
        uint64_t i = position / B;
        uint64_t inBlock = position - i * B;
        // The part of the request that falls in this block. With blocks of 1024 bytes, offset 1000
        // and count 100 become 24 bytes from block 0 and then 76 from block 1.
        uint64_t need = std::min(B - inBlock, count - done);
        // Reading grows the entry table only for blocks whose first byte the
        // source has, so a far offset cannot make the store allocate.
        unsigned char probe = 0;
        if (i >= store->entryCount &&
            (!hasSource(store) || readWindow(store, i * B, 1, &probe) == 0))
            break;
        // Failures here and in prepareBlock end the loop but not the call: the caller gets status
        // 0 and the bytes copied so far.
        if (ensureEntries(store, memory, i) != JB2_OK) break;
        if (prepareBlock(store, memory, i, inBlock + need) != JB2_OK) break;
        uint64_t have = available(store, i);
        // Also keeps have - inBlock below from wrapping.
        if (have <= inBlock) break;
        uint64_t take = std::min(need, have - inBlock);
        uint64_t got = copyOut(store, i, inBlock, buffer + done, take);
        done += got;
        if (got < need) break;
    }
    *bytesRead = done;
    return JB2_OK;
}

long JB2_Cache_Write(JB2_Cache_S* store, JB2_Memory_S* memory, uint64_t offset, uint64_t count,
                     uint64_t* bytesWritten, const unsigned char* buffer) {
    if (bytesWritten) *bytesWritten = 0;
    if (count == 0 && bytesWritten) return JB2_OK;
    long status = checkTransfer(store, offset, count, bytesWritten, buffer);
    if (status != JB2_OK) return status;
    if (store->style == JB2_CACHE_READ_THROUGH) return JB2_ERROR_READ_ONLY_STORE;
    uint64_t B = store->blockSize;
    uint64_t done = 0;
    while (done < count && status == JB2_OK) {
        uint64_t position = offset + done;
        uint64_t i = position / B;
        uint64_t inBlock = position - i * B;
        uint64_t need = std::min(B - inBlock, count - done);
        status = ensureEntries(store, memory, i);
        if (status != JB2_OK) break;
        // Filling comes before the copy because size will count everything in front of the written
        // range as present, so the source's bytes have to be there already.
        long prepared = prepareBlock(store, memory, i, inBlock + need);
        // kStopFetching is positive and passes this test: a source that cannot complete the
        // previous block ends a read but not a write.
        if (prepared < 0) {
            status = prepared;
            break;
        }
        // The block may be absent because there is no source or because fillBlock dropped it, and
        // copyIn needs it held.
        if (!held(store, i)) status = createBlock(store, memory, i);
        if (status != JB2_OK) break;
        uint64_t put = copyIn(store, i, inBlock, buffer + done, need);
        done += put;
        // Kept current per block so later blocks never refetch over these bytes.
        if (put > 0) store->size = std::max(store->size, position + put);
        if (put < need) break;
    }
    *bytesWritten = done;
    return status;
}

long JB2_Cache_Resize(JB2_Cache_S* store, JB2_Memory_S* memory, uint64_t newSize) {
    if (!store) return JB2_ERROR_INVALID_ARGUMENT;
    // A size of 0 and any attempt to grow change nothing and still report success.
    if (newSize == 0 || newSize >= store->size || store->style == JB2_CACHE_READ_THROUGH) {
        return JB2_OK;
    }
    // The block holding the last kept byte: with blocks of 1024 bytes, newSize 2048 gives 1, so
    // block 1 stays whole and block 2 goes.
    uint64_t k = (newSize - 1) / store->blockSize;
    for (uint64_t i = k + 1; i < store->entryCount; ++i) {
        if (held(store, i)) dropBlock(store, memory, i);
    }
    if (held(store, k)) {
        store->size = newSize;
        return JB2_OK;
    }
    store->size = 0;
    // Without block k, size falls back to the end of the highest held block below it. With blocks
    // of 1024 bytes, newSize 2500 and only block 0 held, size becomes 1024; with none held it
    // stays 0.
    for (uint64_t j = k; j-- > 0;) {
        if (held(store, j)) {
            store->size = j * store->blockSize + store->blockSize;
            break;
        }
    }
    return JB2_OK;
}
