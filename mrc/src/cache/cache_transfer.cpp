// Reads and writes through a block cache: blocks are loaded from the box's
// source on demand, a block at a time and only when touched.
#include <algorithm>
#include <cstring>

#include "cache/cache_record.h"
#include "runtime/memory_helpers.h"
#include "runtime/records.h"

namespace {

using namespace mrc::cache;

// Up to `length` source bytes at data position `position`, cut at the
// location's length when it has one. The byte count is what counts.
uint64_t ReadSource(const JPM_Location_S* source, JPM_Read_Data_S* readData, uint64_t position,
                    uint64_t length, unsigned char* buffer) {
    if (source == nullptr || readData == nullptr || length == 0) return 0;
    if (source->length != 0) {
        if (position >= source->length) return 0;
        length = std::min(length, source->length - position);
    }
    uint64_t filePosition = 0;
    if (!mrc::CheckedAdd(source->offset, position, &filePosition)) return 0;
    return std::min(length,
                    JPM_Read_Data_Array(readData, buffer, filePosition, length, source->reference));
}

long AllocMemoryBlock(JPM_Cache_S* cache, JPM_Memory_S* memory, uint64_t index) {
    if (cache->blocks[index] != nullptr) return 0;
    cache->blocks[index] = mrc::AllocZeroedArray<unsigned char>(memory, cache->blockSize);
    return cache->blocks[index] == nullptr ? JPM_ERROR_OUT_OF_MEMORY : 0;
}

// The store's slot of block `index`, allocated on first use.
long SlotOf(JPM_Cache_S* cache, JPM_Memory_S* memory, uint64_t index, uint64_t* slot) {
    if (cache->slots[index] == 0) {
        uint64_t fresh = 0;
        if (long status = JPM_External_Cache_Alloc_Block(cache->external, memory, &fresh))
            return status;
        cache->slots[index] = fresh + 1;
    }
    *slot = cache->slots[index] - 1;
    return 0;
}

// Fetches `wanted` source bytes of block `index` from block offset `have`
// into the block; *got receives how many arrived.
long FetchIntoBlock(JPM_Cache_S* cache, JPM_Memory_S* memory, const JPM_Location_S* source,
                    JPM_Read_Data_S* readData, uint64_t index, uint64_t have, uint64_t wanted,
                    uint64_t* got) {
    *got = 0;
    const uint64_t position = index * cache->blockSize + have;
    if (cache->style == JPM_CACHE_STYLE_MEMORY) {
        if (long status = AllocMemoryBlock(cache, memory, index)) return status;
        *got = ReadSource(source, readData, position, wanted, cache->blocks[index] + have);
        return 0;
    }
    unsigned char* scratch = nullptr;
    if (long status = JPM_External_Cache_Get_Memory_Block(cache->external, memory, &scratch))
        return status;
    const uint64_t arrived = ReadSource(source, readData, position, wanted, scratch);
    if (arrived == 0) return 0;
    uint64_t slot = 0;
    if (long status = SlotOf(cache, memory, index, &slot)) return status;
    return JPM_External_Cache_Write_To_Block(cache->external, memory, slot, have, arrived, got,
                                             scratch);
}

// Loads block `index` until it holds `wanted` valid bytes (wanted <= block size).
long LoadBlock(JPM_Cache_S* cache, JPM_Memory_S* memory, const JPM_Location_S* source,
               JPM_Read_Data_S* readData, uint64_t index, uint64_t wanted) {
    const uint64_t last = LastBlock(cache);
    // A block below the last one is complete or loaded whole later.
    if (wanted < cache->blockSize && cache->size > 0 && index < last) return 0;
    const uint64_t have = ValidBytes(cache, index);
    if (have >= wanted) return 0;
    uint64_t got = 0;
    long status = FetchIntoBlock(cache, memory, source, readData, index, have, wanted - have, &got);
    if (status != 0) {
        // A block that holds no data may not stay loaded below the end.
        if (have == 0 && (cache->size == 0 || index != last)) ReleaseBlock(cache, memory, index);
        return status;
    }
    if (got == wanted - have || (index >= last && got > 0)) {
        cache->size = std::max(cache->size, index * cache->blockSize + have + got);
        return 0;
    }
    // Short: a block below the end may not hold a part; past the end it holds nothing.
    if (index < last || (got == 0 && index > last)) return ReleaseBlock(cache, memory, index);
    return 0;
}

// Makes the blocks ready for `length` bytes at `start` of block `index`.
long MakeReady(JPM_Cache_S* cache, JPM_Memory_S* memory, const JPM_Location_S* source,
               JPM_Read_Data_S* readData, uint64_t index, uint64_t start, uint64_t length) {
    if (source == nullptr || readData == nullptr) return 0;
    const uint64_t last = LastBlock(cache);
    if (index > last) {
        if (cache->size % cache->blockSize != 0) {
            if (long status = LoadBlock(cache, memory, source, readData, last, cache->blockSize))
                return status;
            if (cache->size % cache->blockSize != 0) return 0;  // the source has ended
        }
        return LoadBlock(cache, memory, source, readData, index, start + length);
    }
    if (index == last) return LoadBlock(cache, memory, source, readData, index, start + length);
    return LoadBlock(cache, memory, source, readData, index, cache->blockSize);
}

// Copies up to `length` valid bytes from `start` of block `index`.
long CopyOut(JPM_Cache_S* cache, uint64_t index, uint64_t start, uint64_t length,
             unsigned char* buffer, uint64_t* copied) {
    *copied = 0;
    const uint64_t valid = ValidBytes(cache, index);
    if (valid <= start || !IsLoaded(cache, index)) return 0;
    const uint64_t n = std::min(length, valid - start);
    if (cache->style == JPM_CACHE_STYLE_MEMORY) {
        std::memcpy(buffer, cache->blocks[index] + start, n);
        *copied = n;
        return 0;
    }
    return JPM_External_Cache_Read_From_Block(cache->external, cache->slots[index] - 1, start, n,
                                              copied, buffer);
}

// Stores `length` bytes at `start` of block `index`.
long StoreIn(JPM_Cache_S* cache, JPM_Memory_S* memory, uint64_t index, uint64_t start,
             uint64_t length, const unsigned char* buffer, uint64_t* stored) {
    *stored = 0;
    if (cache->style == JPM_CACHE_STYLE_MEMORY) {
        if (long status = AllocMemoryBlock(cache, memory, index)) return status;
        std::memcpy(cache->blocks[index] + start, buffer, length);
        *stored = length;
        return 0;
    }
    uint64_t slot = 0;
    if (long status = SlotOf(cache, memory, index, &slot)) return status;
    return JPM_External_Cache_Write_To_Block(cache->external, memory, slot, start, length, stored,
                                             buffer);
}

// Box lengths stop below 2^33 bytes, so no cache ever holds data beyond that;
// the cap also bounds the block table a caller's offset can ask for.
constexpr uint64_t kLargestData = uint64_t{1} << 33;

// The last position of a request; false when it lies beyond the largest data.
bool RequestEnd(uint64_t offset, uint64_t length, uint64_t* last) {
    return mrc::CheckedAdd(offset, length - 1, last) && *last < kLargestData;
}

}  // namespace

long JPM_Cache_Read(JPM_Cache_S* cache, JPM_Memory_S* memory, const JPM_Location_S* source,
                    JPM_Read_Data_S* read_data, uint64_t offset, uint64_t length,
                    uint64_t* bytes_read, unsigned char* buffer) {
    if (cache == nullptr || bytes_read == nullptr) return 0;
    *bytes_read = 0;
    if (length == 0 || buffer == nullptr) return 0;
    if (cache->style == JPM_CACHE_STYLE_DIRECT) {
        *bytes_read = ReadSource(source, read_data, offset, length, buffer);
        return 0;
    }
    uint64_t last = 0;
    if (!RequestEnd(offset, length, &last)) return JPM_ERROR_INVALID_ARGUMENT;
    if (long status = GrowTable(cache, memory, last)) return status;
    uint64_t index = offset / cache->blockSize;
    uint64_t start = offset % cache->blockSize;
    uint64_t done = 0;
    while (done < length) {
        const uint64_t m = std::min(cache->blockSize - start, length - done);
        long status = MakeReady(cache, memory, source, read_data, index, start, m);
        uint64_t copied = 0;
        if (status == 0) status = CopyOut(cache, index, start, m, buffer + done, &copied);
        done += copied;
        *bytes_read = done;
        if (status != 0) return status;
        if (copied < m) break;
        ++index;
        start = 0;
    }
    return 0;
}

long JPM_Cache_Write(JPM_Cache_S* cache, JPM_Memory_S* memory, const JPM_Location_S* source,
                     JPM_Read_Data_S* read_data, uint64_t offset, uint64_t length,
                     uint64_t* bytes_written, const unsigned char* buffer) {
    if (cache == nullptr || bytes_written == nullptr) return 0;
    *bytes_written = 0;
    if (length == 0 || buffer == nullptr) return 0;
    if (cache->style == JPM_CACHE_STYLE_DIRECT) return JPM_ERROR_CACHE_READ_ONLY;
    uint64_t last = 0;
    if (!RequestEnd(offset, length, &last)) return JPM_ERROR_INVALID_ARGUMENT;
    if (long status = GrowTable(cache, memory, last)) return status;
    uint64_t index = offset / cache->blockSize;
    uint64_t start = offset % cache->blockSize;
    uint64_t done = 0;
    long status = 0;
    while (done < length) {
        const uint64_t m = std::min(cache->blockSize - start, length - done);
        status = MakeReady(cache, memory, source, read_data, index, start, m);
        uint64_t stored = 0;
        if (status == 0) status = StoreIn(cache, memory, index, start, m, buffer + done, &stored);
        done += stored;
        // Bytes stored so far stay part of the data even when a later block fails.
        if (stored > 0) cache->size = std::max(cache->size, offset + done);
        if (status != 0 || stored < m) break;
        ++index;
        start = 0;
    }
    *bytes_written = done;
    return status;
}
