// The block cache over a source (fill and drop rules), as a pure store, and
// its external style with slots in the caller's storage.
#include "support/block_cache.h"

#include <cstring>
#include <map>
#include <vector>

#include "byte_source.h"
#include "counting_allocator.h"
#include "test_support.h"

using paperon::test::CountingAllocator;

namespace {

// A source whose byte i is i mod 251, cut at `limit` (raised where a test lets the file
// grow), logging every read.
paperon::test::ByteSource patternSource() {
    // 30000 bytes cover the largest `limit` set by these tests; a smaller limit hides the rest
    // until a test raises it.
    std::vector<unsigned char> bytes(30000);
    // 251 is prime and divides none of the block sizes, so data from a wrong block shows: byte
    // 1024 is 20, while byte 0 is 0.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i % 251);
    paperon::test::ByteSource source(std::move(bytes));
    source.logReads = true;
    return source;
}

// The caller's external storage: a sparse byte map.
struct Storage {
    // Keyed by offset, so its size counts the distinct bytes written, which tests compare with the
    // expected total.
    std::map<uint64_t, unsigned char> bytes;
    bool refuse = false;
    static long write(const unsigned char* buffer, uint64_t offset, size_t length, void* param) {
        auto* self = static_cast<Storage*>(param);
        // Refuses before storing anything, so a refused write leaves no partial data.
        if (self->refuse) return -1;
        for (size_t i = 0; i < length; ++i) self->bytes[offset + i] = buffer[i];
        return 0;
    }
    static size_t read(unsigned char* buffer, uint64_t offset, size_t length, void* param) {
        auto* self = static_cast<Storage*>(param);
        for (size_t i = 0; i < length; ++i) {
            auto it = self->bytes.find(offset + i);
            // Stops at the first gap and returns the count so far: with bytes 0 to 9 held, a read
            // of 4 at offset 8 returns 2.
            if (it == self->bytes.end()) return i;
            buffer[i] = it->second;
        }
        return length;
    }
};

bool matchesSource(const std::vector<unsigned char>& got, uint64_t offset) {
    // An empty vector matches, so the length needs a check of its own.
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != static_cast<unsigned char>((offset + i) % 251)) return false;
    return true;
}

class CacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_STATUS_OK(JP2_Memory_New(&memory, CountingAllocator::alloc, &counter,
                                        CountingAllocator::free, &counter));
    }
    // Deletes the users before what they use, and `memory` last because the other deletes still
    // need it. The leak check follows all of them, when nothing should be live. The null checks
    // are there because each test creates only some of the objects.
    void TearDown() override {
        if (cache) JP2_Cache_Delete(&cache);
        if (store) JP2_External_Cache_Delete(&store, memory);
        if (reader) JP2_Read_Data_Delete(&reader, memory);
        JP2_Memory_Delete(&memory);
        EXPECT_TRUE(counter.live.empty()) << counter.live.size() << " blocks leaked";
        EXPECT_EQ(0u, counter.foreignFrees);
    }
    void makeSourceCache(uint64_t sourceSize, uint64_t blockSize) {
        source.limit = sourceSize;
        ASSERT_STATUS_OK(
            JP2_Read_Data_New(&reader, memory, paperon::test::ByteSource::read, &source));
        ASSERT_STATUS_OK(
            JP2_Cache_New(&cache, memory, reader, JP2_CACHE_MEMORY, blockSize, nullptr));
    }
    // `r` and `w` are not kept, so the store owns them: its delete has to release them or the leak
    // check in TearDown fails.
    void makeExternalStore() {
        JP2_Read_Data_S* r = nullptr;
        JP2_Write_Data_S* w = nullptr;
        ASSERT_STATUS_OK(JP2_Read_Data_New(&r, memory, Storage::read, &storage));
        ASSERT_STATUS_OK(JP2_Write_Data_New(&w, memory, Storage::write, &storage));
        ASSERT_STATUS_OK(JP2_External_Cache_New(&store, memory, r, w, 0));
    }
    // Cuts the result to the bytes delivered, so its size tells how much existed. A read past the
    // end is still a success with a smaller count.
    std::vector<unsigned char> read(uint64_t offset, uint64_t length) {
        std::vector<unsigned char> out(length);
        uint64_t got = 0;
        EXPECT_STATUS_OK(JP2_Cache_Read(cache, offset, length, &got, out.data()));
        out.resize(got);
        return out;
    }

    CountingAllocator counter;
    JP2_Memory_S* memory = nullptr;
    // The reader holds this member's address, so a test can raise `limit` or clear `reads` while
    // the cache is in use.
    paperon::test::ByteSource source = patternSource();
    Storage storage;
    JP2_Read_Data_S* reader = nullptr;
    JP2_Cache_S* cache = nullptr;
    JP2_External_Cache_S* store = nullptr;
};

TEST_F(CacheTest, ReadsAcrossBlocksReturnTheSourceBytes) {
    makeSourceCache(1000, 64);
    // With 64-byte blocks, {60, 10} crosses from block 0 to 1, {100, 300} spans blocks 1 to 6, and
    // {990, 10} ends on the last byte, in a block only 40 bytes full.
    const uint64_t ranges[][2] = {{0, 10}, {60, 10}, {100, 300}, {0, 1000}, {990, 10}};
    for (const auto& r : ranges) {
        auto got = read(r[0], r[1]);
        EXPECT_EQ(r[1], got.size()) << "offset " << r[0];
        EXPECT_TRUE(matchesSource(got, r[0])) << "offset " << r[0];
    }
    EXPECT_EQ(1000u, JP2_Cache_Get_Size(cache));
}

TEST_F(CacheTest, ReadPastTheEndReturnsOnlyExistingBytesAndLaterAsksOnlyForTheTail) {
    makeSourceCache(100, 64);
    // Block 1 covers 64 to 127 but the source ends at 100, so 30 of the 50 bytes come back.
    auto got = read(70, 50);
    EXPECT_EQ(30u, got.size());
    EXPECT_TRUE(matchesSource(got, 70));
    // Cleared so that the first entry below belongs to the second read.
    source.reads.clear();
    source.limit = 110;  // the source has grown meanwhile
    got = read(70, 50);
    EXPECT_EQ(40u, got.size());
    ASSERT_FALSE(source.reads.empty());
    EXPECT_EQ(100u, source.reads.front().offset);  // only the missing tail of block 1
    // The request runs to the end of the block, 128 - 100 = 28, although the caller needs bytes
    // only up to 119.
    EXPECT_EQ(28u, source.reads.front().length);
}

TEST_F(CacheTest, FirstReadOfALaterBlockFillsThatBlockAlone) {
    makeSourceCache(30000, 10240);
    // Offset 10240 is the first byte of block 1. Block 0 has not been touched, so it may stay a
    // hole.
    auto got = read(10240, 16);
    EXPECT_EQ(16u, got.size());
    EXPECT_TRUE(matchesSource(got, 10240));
    for (const auto& r : source.reads) EXPECT_GE(r.offset, 10240u);
    // The table may be too short to have entry 0, so the count is tested before the entry is
    // looked at.
    EXPECT_TRUE(cache->entry_count < 1 || cache->blocks[0] == nullptr);
}

TEST_F(CacheTest, PartlyReadEarlierBlockIsCompletedFirst) {
    makeSourceCache(100, 10240);
    // Leaves block 0 partly filled, 100 of 10240 bytes, which is what makes the later read go back
    // to it.
    EXPECT_EQ(100u, read(0, 100).size());
    source.limit = 5000;  // the source has grown but still ends inside block 0
    source.reads.clear();
    EXPECT_EQ(0u, read(10240, 16).size());
    ASSERT_FALSE(source.reads.empty());
    EXPECT_EQ(100u, source.reads.front().offset);
    // Nothing was returned, yet the attempt kept what it found: block 0 grew from 100 to 5000
    // bytes. Block 1 has to wait until block 0 is full.
    EXPECT_EQ(5000u, JP2_Cache_Get_Size(cache));
    EXPECT_TRUE(cache->entry_count < 2 || cache->blocks[1] == nullptr);
    source.limit = 30000;  // now block 0 completes and block 1 follows
    auto got = read(10240, 16);
    EXPECT_EQ(16u, got.size());
    EXPECT_TRUE(matchesSource(got, 10240));
    // Block 0 was filled in several pieces; this checks that they join without a gap or overlap.
    EXPECT_TRUE(matchesSource(read(0, 10240), 0));
}

TEST_F(CacheTest, FixedSizeReadersAssembleBigEndianAndReportShortReads) {
    // Blocks of 4 make the readers cross borders: the short at 3 takes bytes from blocks 0 and 1,
    // the long at 5 from blocks 1 and 2.
    makeSourceCache(10, 4);
    unsigned char byte = 0;
    uint16_t shortValue = 0;
    uint32_t longValue = 0;
    ASSERT_STATUS_OK(JP2_Cache_Read_UChar(cache, 3, &byte));
    EXPECT_EQ(3, byte);
    ASSERT_STATUS_OK(JP2_Cache_Read_UShort(cache, 3, &shortValue));
    EXPECT_EQ(0x0304, shortValue);
    ASSERT_STATUS_OK(JP2_Cache_Read_ULong(cache, 5, &longValue));
    EXPECT_EQ(0x05060708u, longValue);
    // Needs bytes 8 to 11 but only 8 and 9 exist. Unlike the plain read, a fixed-size reader
    // reports this as an error.
    EXPECT_STATUS(JP2_ERR_SHORT_READ, JP2_Cache_Read_ULong(cache, 8, &longValue));
}

TEST_F(CacheTest, FarOffsetWithNothingBehindItDoesNotGrowTheTable) {
    makeSourceCache(100, 1024);
    // Offset 2^50 lies in block 2^40; a table grown to reach it would be enormous, so it must not
    // grow before data is found.
    EXPECT_EQ(0u, read(uint64_t{1} << 50, 4).size());
    EXPECT_EQ(0u, cache->entry_count);
    // The end, UINT64_MAX, still fits in 64 bits, so this is an ordinary empty read. Four bytes
    // from UINT64_MAX - 1 would wrap round, which is an error; that call bypasses `read`, which
    // expects success.
    EXPECT_EQ(0u, read(UINT64_MAX - 2, 2).size());
    uint64_t got = 0;
    unsigned char buffer[4];
    EXPECT_STATUS(JP2_ERR_MALFORMED, JP2_Cache_Read(cache, UINT64_MAX - 1, 4, &got, buffer));
}

TEST_F(CacheTest, StoreWritesResizeAndEmpty) {
    // With no reader the cache is a pure store: it holds only what is written to it.
    ASSERT_STATUS_OK(JP2_Cache_New(&cache, memory, nullptr, JP2_CACHE_MEMORY, 16, nullptr));
    std::vector<unsigned char> data(40);
    // Values run from 1 to 40, so a zeroed byte cannot pass for a stored one.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i + 1);
    uint64_t written = 0;
    ASSERT_STATUS_OK(JP2_Cache_Write(cache, 0, data.size(), &written, data.data()));
    EXPECT_EQ(40u, written);
    EXPECT_EQ(data, read(0, 40));
    EXPECT_EQ(0u, read(40, 5).size());  // a store has no source behind it
    // The 40 bytes fill blocks 0 and 1 and half of block 2. Cutting to 20 keeps 4 bytes of block 1
    // and drops block 2.
    ASSERT_STATUS_OK(JP2_Cache_Resize(cache, 20));
    EXPECT_EQ(20u, JP2_Cache_Get_Size(cache));
    EXPECT_EQ(nullptr, cache->blocks[2]);
    ASSERT_STATUS_OK(JP2_Cache_Resize(cache, 30));  // growing changes nothing
    EXPECT_EQ(20u, JP2_Cache_Get_Size(cache));
    EXPECT_EQ(std::vector<unsigned char>(data.begin(), data.begin() + 20), read(0, 40));
    ASSERT_STATUS_OK(JP2_Cache_Empty(cache));
    EXPECT_EQ(0u, JP2_Cache_Get_Size(cache));
    EXPECT_EQ(0u, read(0, 4).size());
}

TEST_F(CacheTest, StyleRulesAtCreation) {
    // The external style needs a store. The failed call must leave `cache` null, or TearDown would
    // try to delete it.
    EXPECT_STATUS(JP2_ERR_INTERNAL,
                  JP2_Cache_New(&cache, memory, nullptr, JP2_CACHE_EXTERNAL, 0, nullptr));
    EXPECT_EQ(nullptr, cache);
    // A block size of 0 selects the default, 1024.
    ASSERT_STATUS_OK(JP2_Cache_New(&cache, memory, nullptr, JP2_CACHE_NONE, 0, nullptr));
    EXPECT_EQ(1024u, cache->block_size);
    uint64_t written = 0;
    unsigned char byte = 0;
    // A cache of style NONE takes no writes, even with the right arguments.
    EXPECT_STATUS(JP2_ERR_INTERNAL, JP2_Cache_Write(cache, 0, 1, &written, &byte));
    // The two getters accept a null cache and answer with fixed values.
    EXPECT_EQ(1, JP2_Cache_Get_Style(nullptr));
    EXPECT_EQ(0u, JP2_Cache_Get_Size(nullptr));
}

TEST_F(CacheTest, ExternalSlotsAreReusedLowestFirst) {
    makeExternalStore();
    // Forty slots pass the first step of 32, so the table has to grow a second time, to 64.
    uint64_t slots[40];
    for (uint64_t i = 0; i < 40; ++i) {
        ASSERT_STATUS_OK(JP2_External_Cache_Alloc_Block(store, memory, &slots[i]));
        EXPECT_EQ(i, slots[i]);
    }
    EXPECT_EQ(64u, store->capacity);  // grown twice by 32
    // Freed as 7 then 3, so reuse in order of freeing would hand out 7 first. Once both holes are
    // filled, the next slot is 40.
    ASSERT_STATUS_OK(JP2_External_Cache_Free_Block(store, 7));
    ASSERT_STATUS_OK(JP2_External_Cache_Free_Block(store, 3));
    uint64_t slot = 0;
    ASSERT_STATUS_OK(JP2_External_Cache_Alloc_Block(store, memory, &slot));
    EXPECT_EQ(3u, slot);
    ASSERT_STATUS_OK(JP2_External_Cache_Alloc_Block(store, memory, &slot));
    EXPECT_EQ(7u, slot);
    ASSERT_STATUS_OK(JP2_External_Cache_Alloc_Block(store, memory, &slot));
    EXPECT_EQ(40u, slot);
}

TEST_F(CacheTest, ExternalStyleKeepsBytesInTheCallersStorage) {
    makeExternalStore();
    ASSERT_STATUS_OK(JP2_Cache_New(&cache, memory, nullptr, JP2_CACHE_EXTERNAL, 0, store));
    EXPECT_EQ(1024u, cache->block_size);
    std::vector<unsigned char> data(3000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
    uint64_t written = 0;
    // 3000 bytes make two full blocks of 1024 and one of 952.
    ASSERT_STATUS_OK(JP2_Cache_Write(cache, 0, data.size(), &written, data.data()));
    EXPECT_EQ(3000u, written);
    // Only the bytes in use reach the storage; writing the last block whole would leave 3072.
    EXPECT_EQ(3000u, storage.bytes.size());
    EXPECT_EQ(data, read(0, 3000));
    // Crosses the border at 1024: 24 bytes come from block 0 and 76 from block 1.
    EXPECT_EQ(std::vector<unsigned char>(data.begin() + 1000, data.begin() + 1100),
              read(1000, 100));
}

TEST_F(CacheTest, ExternalWriteStopsWhenTheStoreRefuses) {
    makeExternalStore();
    ASSERT_STATUS_OK(JP2_Cache_New(&cache, memory, nullptr, JP2_CACHE_EXTERNAL, 0, store));
    storage.refuse = true;
    std::vector<unsigned char> data(100, 1);
    // Starts at a wrong value, so the 0 expected below must have been set by the call.
    uint64_t written = 99;
    // A refusing store is not an error status; the caller learns of it from `written` alone, and
    // the cache's size stays 0.
    ASSERT_STATUS_OK(JP2_Cache_Write(cache, 0, data.size(), &written, data.data()));
    EXPECT_EQ(0u, written);
    EXPECT_EQ(0u, JP2_Cache_Get_Size(cache));
}

TEST_F(CacheTest, ExternalStyleOverASourceFillsThroughTheScratchBlock) {
    makeExternalStore();
    source.limit = 2500;
    ASSERT_STATUS_OK(JP2_Read_Data_New(&reader, memory, paperon::test::ByteSource::read, &source));
    // Both a reader and a store: blocks are filled from the source and kept in the caller's
    // storage.
    ASSERT_STATUS_OK(JP2_Cache_New(&cache, memory, reader, JP2_CACHE_EXTERNAL, 0, store));
    // Asks for 500 to 2599, but the source ends at 2500, leaving 2000 bytes.
    auto got = read(500, 2100);
    EXPECT_EQ(2000u, got.size());
    EXPECT_TRUE(matchesSource(got, 500));
    // Blocks are filled from their first byte, so bytes 0 to 499 are stored too, although the read
    // began at 500.
    EXPECT_EQ(2500u, storage.bytes.size());
}

}  // namespace
