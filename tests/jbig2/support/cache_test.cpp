// Block store: lazy block fetching from a source window, pure stores,
// resizing, and the external slot store behind style 2.
#include "support/cache.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "jbig2_test_support.h"
#include "test_support.h"

using namespace jbig2test;

namespace {

// Byte i is i * 7 + i / 256, cut to eight bits. The second term keeps 1024-byte blocks apart: 1024
// * 7 is a multiple of 256, so without it bytes 0 and 1024 would be equal and a read from the
// wrong block would pass. With it they are 0 and 4.
std::vector<unsigned char> pattern(size_t n) {
    std::vector<unsigned char> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>((i * 7 + i / 256) & 0xFF);
    return bytes;
}

// A store of the given style over a source window [offset, offset + length).
class StoreFixture : public MemoryFixture {
  public:
    // Builds the window, the callbacks and, for the slot style, the slot store before the store
    // that takes them all. With withSource false the location and reader still exist, but the
    // store gets null for both and so holds only what is written to it.
    StoreFixture(unsigned long style, std::vector<unsigned char> bytes, uint64_t offset,
                 uint64_t length, bool withSource = true) {
        source_.bytes = std::move(bytes);
        JB2_Location_New(&location_, memory(), nullptr);
        JB2_Location_Set(location_, offset, length);
        JB2_Read_Data_New(&read_, memory(), ByteSource::read, &source_, nullptr);
        // Reader and writer share slotStorage_, so a block written out to a slot can be read back
        // from it. For other styles slots_ stays null and is passed on as null.
        if (style == JB2_CACHE_EXTERNAL_SLOTS) {
            JB2_Read_Data_New(&slotRead_, memory(), ByteSource::read, &slotStorage_, nullptr);
            JB2_Write_Data_New(&slotWrite_, memory(), slotWriteCallback, &slotStorage_, nullptr);
            JB2_External_Cache_New(&slots_, memory(), slotRead_, slotWrite_, 1024, nullptr);
        }
        JB2_Cache_New(&store_, memory(), style, 1024, withSource ? location_ : nullptr,
                      withSource ? read_ : nullptr, slots_, nullptr);
    }
    ~StoreFixture() {
        // The store goes first, then the slot store, then the callbacks and the window, so that
        // nothing is deleted while an object built on it still exists. The final count of 0 shows
        // that each of them gave its memory back.
        EXPECT_STATUS_OK(JB2_Cache_Delete(&store_, memory()));
        if (slots_) JB2_External_Cache_Delete(&slots_, memory());
        if (slotRead_) JB2_Read_Data_Delete(&slotRead_, memory());
        if (slotWrite_) JB2_Write_Data_Delete(&slotWrite_, memory());
        JB2_Read_Data_Delete(&read_, memory());
        JB2_Location_Delete(&location_, memory());
        EXPECT_EQ(0, liveBlocks());
    }
    JB2_Cache_S* store() { return store_; }
    ByteSource& source() { return source_; }

    // Reads through the store and returns the count it reports, with out trimmed to that many
    // bytes. The buffer has one byte more than asked for, so its pointer is valid even for a count
    // of 0. The starting value 99 shows up if the call leaves the count unset.
    uint64_t read(uint64_t offset, uint64_t count, std::vector<unsigned char>* out = nullptr) {
        std::vector<unsigned char> buffer(count + 1);
        uint64_t got = 99;
        EXPECT_STATUS_OK(JB2_Cache_Read(store_, memory(), offset, count, &got, buffer.data()));
        buffer.resize(got);
        if (out) *out = buffer;
        return got;
    }

  private:
    // Grows the storage to offset + size when needed, so slots may be written in any order and
    // gaps read as 0. Returning size reports a complete write.
    static unsigned long slotWriteCallback(const unsigned char* buffer, unsigned long offset,
                                           unsigned long size, void* param) {
        auto* storage = static_cast<ByteSource*>(param);
        if (storage->bytes.size() < offset + size) storage->bytes.resize(offset + size);
        std::copy_n(buffer, size, storage->bytes.begin() + static_cast<long>(offset));
        return size;
    }
    // The callbacks hold the addresses of this member and slotStorage_, so a fixture must stay
    // where it was built; a copy would still point at the first one's bytes.
    ByteSource source_;
    ByteSource slotStorage_;
    JB2_Location_S* location_ = nullptr;
    JB2_Read_Data_S* read_ = nullptr;
    JB2_Read_Data_S* slotRead_ = nullptr;
    JB2_Write_Data_S* slotWrite_ = nullptr;
    JB2_External_Cache_S* slots_ = nullptr;
    JB2_Cache_S* store_ = nullptr;
};

}  // namespace

// The parameter is the store style. Each test below runs once per style and expects the same
// results, wherever the blocks are kept.
class CacheStyles : public ::testing::TestWithParam<unsigned long> {};

// A 3000-byte window: block 2 is fetched only up to the request, then completed.
TEST_P(CacheStyles, FetchesBlocksLazilyUpToTheWindowEnd) {
    auto bytes = pattern(5000);
    StoreFixture f(GetParam(), bytes, 500, 3000);
    std::vector<unsigned char> got;
    // Window offset 2500 is source byte 3000, as the window starts at 500. It lies in block 2,
    // which covers 2048 to 3071.
    EXPECT_EQ(10u, f.read(2500, 10, &got));
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 3000, bytes.begin() + 3010), got);
    // The size is the end of the request, 2500 + 10, and not yet the window length of 3000.
    EXPECT_EQ(2510u, JB2_Cache_Get_Size(f.store()));
    // 2950 + 100 would end at 3050, so the read is clipped to the 50 bytes before the window's end
    // at 3000. It also completes block 2, which takes the size to 3000.
    EXPECT_EQ(50u, f.read(2950, 100, &got));
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 3450, bytes.begin() + 3500), got);
    EXPECT_EQ(3000u, JB2_Cache_Get_Size(f.store()));
    // Bytes 2500 to 2599 are held by now, so the count of source calls must not move during the
    // next read.
    size_t calls = f.source().calls;
    EXPECT_EQ(100u, f.read(2500, 100, &got)) << "held bytes come from the store";
    EXPECT_EQ(calls, f.source().calls);
    EXPECT_EQ(2000u, f.read(0, 2000, &got)) << "blocks below the last are filled whole";
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 500, bytes.begin() + 2500), got);
    // An offset equal to the window length is no error: the status is OK and the count is 0,
    // although the source itself goes on to byte 5000.
    EXPECT_EQ(0u, f.read(3000, 10)) << "nothing past the window";
}

TEST_P(CacheStyles, PureStoreHoldsOnlyWhatWasWritten) {
    StoreFixture f(GetParam(), {}, 0, 0, false);
    const unsigned char five[] = {1, 2, 3, 4, 5};
    uint64_t written = 0;
    // Offset 2000 falls in block 1 (1024 to 2047), so block 0 is never created. The size is the
    // end of the highest byte written, not the number of bytes held.
    ASSERT_STATUS_OK(JB2_Cache_Write(f.store(), f.memory(), 2000, 5, &written, five));
    EXPECT_EQ(5u, written);
    EXPECT_EQ(2005u, JB2_Cache_Get_Size(f.store()));
    EXPECT_EQ(0u, f.read(0, 10)) << "block 0 is not held";
    std::vector<unsigned char> got;
    EXPECT_EQ(5u, f.read(2000, 10, &got));
    EXPECT_EQ(std::vector<unsigned char>(five, five + 5), got);
    // 1976 + 40 is 2016, clipped to the size of 2005. That leaves 29 bytes: 24 zeros and the five
    // written ones.
    EXPECT_EQ(29u, f.read(1976, 40, &got)) << "the rest of block 1 before the write reads as 0";
    EXPECT_EQ(0, got[0]);
}

TEST_P(CacheStyles, WritesAcrossBlocksAndResizes) {
    StoreFixture f(GetParam(), {}, 0, 0, false);
    auto bytes = pattern(3500);
    uint64_t written = 0;
    // 3500 bytes fill blocks 0 to 2 and 428 bytes of block 3, so one call has to split the data
    // four ways.
    ASSERT_STATUS_OK(JB2_Cache_Write(f.store(), f.memory(), 0, 3500, &written, bytes.data()));
    EXPECT_EQ(3500u, written);
    std::vector<unsigned char> got;
    EXPECT_EQ(3500u, f.read(0, 4000, &got));
    EXPECT_EQ(bytes, got);
    // 1500 lies inside block 1, so the cut has to shorten a block as well as drop the ones after
    // it.
    ASSERT_STATUS_OK(JB2_Cache_Resize(f.store(), f.memory(), 1500));
    EXPECT_EQ(1500u, JB2_Cache_Get_Size(f.store()));
    EXPECT_EQ(1500u, f.read(0, 4000));
    ASSERT_STATUS_OK(JB2_Cache_Resize(f.store(), f.memory(), 2000)) << "growing is ignored";
    EXPECT_EQ(1500u, JB2_Cache_Get_Size(f.store()));
}

TEST_P(CacheStyles, WriteOverSourceKeepsTheSourceBytesAroundIt) {
    auto bytes = pattern(3000);
    StoreFixture f(GetParam(), bytes, 0, 3000);
    const unsigned char mark[] = {0xEE, 0xEE};
    uint64_t written = 0;
    // The write comes before any read, so block 0 has not been fetched yet. Its source bytes must
    // still end up around the mark; otherwise the comparison below would differ outside bytes 100
    // and 101.
    ASSERT_STATUS_OK(JB2_Cache_Write(f.store(), f.memory(), 100, 2, &written, mark));
    std::vector<unsigned char> got;
    EXPECT_EQ(3000u, f.read(0, 3000, &got));
    auto expected = bytes;
    expected[100] = expected[101] = 0xEE;
    EXPECT_EQ(expected, got);
}

// The read-through style is left out because it refuses writes, which most of these tests depend
// on.
INSTANTIATE_TEST_SUITE_P(MemoryAndSlots, CacheStyles,
                         ::testing::Values(JB2_CACHE_MEMORY_BLOCKS, JB2_CACHE_EXTERNAL_SLOTS));

TEST(Cache, ReadThroughClipsToTheWindowAndRefusesWrites) {
    auto bytes = pattern(100);
    StoreFixture f(JB2_CACHE_READ_THROUGH, bytes, 10, 50);
    std::vector<unsigned char> got;
    // Offset 40 is source byte 50. Only 10 of the 30 bytes lie inside the 50-byte window, though
    // the source has more behind it.
    EXPECT_EQ(10u, f.read(40, 30, &got));
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 50, bytes.begin() + 60), got);
    EXPECT_EQ(0u, f.read(60, 5));
    const unsigned char one = 1;
    // Starts at 7 to show that a refused write sets the count to 0.
    uint64_t written = 7;
    EXPECT_STATUS(-17, JB2_Cache_Write(f.store(), f.memory(), 0, 1, &written, &one));
    EXPECT_EQ(0u, written);
}

TEST(Cache, ArgumentChecks) {
    MemoryFixture f;
    JB2_Cache_S* store = nullptr;
    EXPECT_STATUS(-500,
                  JB2_Cache_New(nullptr, f.memory(), 1, 0, nullptr, nullptr, nullptr, nullptr));
    // Style 3 is unknown and gives -500, while style 2 without a slot store gives -7 on the next
    // check.
    EXPECT_STATUS(-500,
                  JB2_Cache_New(&store, f.memory(), 3, 0, nullptr, nullptr, nullptr, nullptr));
    EXPECT_STATUS(-7, JB2_Cache_New(&store, f.memory(), 2, 0, nullptr, nullptr, nullptr, nullptr));
    ASSERT_STATUS_OK(JB2_Cache_New(&store, f.memory(), 1, 0, nullptr, nullptr, nullptr, nullptr));
    uint64_t n = 5;
    unsigned char byte = 0;
    // A count of 0 is a valid request and sets n to 0, even on an empty store.
    EXPECT_STATUS_OK(JB2_Cache_Read(store, f.memory(), 0, 0, &n, &byte));
    EXPECT_EQ(0u, n);
    EXPECT_STATUS(-500, JB2_Cache_Read(store, f.memory(), 0, 1, nullptr, &byte));
    // UINT64_MAX + 2 wraps round, so the range is refused before it can look like a small offset.
    EXPECT_STATUS(-500, JB2_Cache_Read(store, f.memory(), UINT64_MAX, 2, &n, &byte));
    EXPECT_STATUS(-500, JB2_Cache_Write(nullptr, f.memory(), 0, 1, &n, &byte));
    // failAt is an absolute call number, hence the sum with the calls made so far.
    f.allocator().failAt = f.allocator().calls + 2;  // the table succeeds, the block fails
    EXPECT_STATUS(-5, JB2_Cache_Write(store, f.memory(), 0, 1, &n, &byte));
    // A failed write must not move the size, and the deletion below still has to release the table
    // that was allocated.
    EXPECT_EQ(0u, JB2_Cache_Get_Size(store));
    ASSERT_STATUS_OK(JB2_Cache_Delete(&store, f.memory()));
    EXPECT_EQ(0, f.liveBlocks());
}

TEST(ExternalCache, ReservesLowestFreeSlotsAndChecksAccess) {
    MemoryFixture f;
    ByteSource storage;
    ByteSink sinkStorage;
    JB2_Read_Data_S* read = nullptr;
    JB2_Write_Data_S* write = nullptr;
    JB2_Read_Data_New(&read, f.memory(), ByteSource::read, &storage, nullptr);
    JB2_Write_Data_New(&write, f.memory(), ByteSink::write, &sinkStorage, nullptr);
    JB2_External_Cache_S* slots = nullptr;
    EXPECT_STATUS(-500, JB2_External_Cache_New(&slots, f.memory(), nullptr, write, 0, nullptr));
    // A block size of 0 is accepted and becomes 1024, as the next check shows.
    ASSERT_STATUS_OK(JB2_External_Cache_New(&slots, f.memory(), read, write, 0, nullptr));
    EXPECT_EQ(1024u, JB2_External_Cache_Get_Block_Size(slots));
    std::vector<uint64_t> taken;
    for (int i = 0; i < 40; ++i) {
        uint64_t slot = 0;
        ASSERT_STATUS_OK(JB2_External_Cache_Reserve_Block_Index(slots, f.memory(), &slot));
        taken.push_back(slot);
    }
    std::vector<uint64_t> expected(40);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(expected, taken);
    // Slot 7 is freed before slot 3, yet 3 is handed out first below: the lowest number wins, not
    // the one freed first. Once both gaps are filled, the next slot is 40.
    ASSERT_STATUS_OK(JB2_External_Cache_Free_Block_Index(slots, 7));
    ASSERT_STATUS_OK(JB2_External_Cache_Free_Block_Index(slots, 3));
    // Freeing a slot that is already free gives -16, and so does slot 64, which was never
    // reserved.
    EXPECT_STATUS(-16, JB2_External_Cache_Free_Block_Index(slots, 3));
    EXPECT_STATUS(-16, JB2_External_Cache_Free_Block_Index(slots, 64));
    uint64_t slot = 0;
    JB2_External_Cache_Reserve_Block_Index(slots, f.memory(), &slot);
    EXPECT_EQ(3u, slot);
    JB2_External_Cache_Reserve_Block_Index(slots, f.memory(), &slot);
    EXPECT_EQ(7u, slot);
    JB2_External_Cache_Reserve_Block_Index(slots, f.memory(), &slot);
    EXPECT_EQ(40u, slot);
    unsigned char buffer[4] = {1, 2, 3, 4};
    uint64_t moved = 0;
    // Slot 2 starts at 2 * 1024, so four bytes at offset 10 end at 2048 + 14, which is the sink's
    // length below.
    ASSERT_STATUS_OK(JB2_External_Cache_Write_To_Block(slots, 2, 10, 4, &moved, buffer));
    EXPECT_EQ(4u, moved);
    EXPECT_EQ(2048u + 14u, sinkStorage.bytes.size());
    // 1022 + 4 is 1026, past the slot's 1024 bytes; going on would run into slot 3.
    EXPECT_STATUS(-500, JB2_External_Cache_Write_To_Block(slots, 2, 1022, 4, &moved, buffer));
    // Unlike a read from the store, a slot read of 0 bytes is refused.
    EXPECT_STATUS(-500, JB2_External_Cache_Read_From_Block(slots, 2, 0, 0, &moved, buffer));
    // Slots 0 to 40 are reserved at this point, so 41 is the first that may not be read.
    EXPECT_STATUS(-16, JB2_External_Cache_Read_From_Block(slots, 41, 0, 1, &moved, buffer));
    EXPECT_STATUS(-7, JB2_External_Cache_Read_From_Block(slots, 2, 0, 1, nullptr, buffer));
    unsigned char* scratch = nullptr;
    // The block stays with the slot store: the test never frees it, and the live count is still 0
    // after the slot store is deleted.
    ASSERT_STATUS_OK(JB2_External_Cache_Get_Memory_Block(slots, f.memory(), &scratch));
    EXPECT_NE(nullptr, scratch);
    JB2_External_Cache_Delete(&slots, f.memory());
    JB2_Read_Data_Delete(&read, f.memory());
    JB2_Write_Data_Delete(&write, f.memory());
    EXPECT_EQ(0, f.liveBlocks());
}

// A read far beyond the data finds nothing and allocates nothing.
TEST(Cache, FarReadsAllocateNothing) {
    auto bytes = pattern(100);
    // With a window of 100 the offset is already outside the window. With 0xFFFFFFFF it is inside,
    // and only the source can tell that there is no data.
    for (uint64_t window : {uint64_t{100}, uint64_t{0xFFFFFFFF}}) {
        StoreFixture far(JB2_CACHE_MEMORY_BLOCKS, bytes, 0, window);
        // Counted after construction, so the comparison covers the read alone. The offset lies in
        // block 4194303, and a table grown to reach it would show up here as an allocation.
        size_t before = far.allocator().calls;
        std::vector<unsigned char> buffer(17);
        uint64_t got = 9;
        ASSERT_STATUS_OK(
            JB2_Cache_Read(far.store(), far.memory(), 0xFFFFFF00ull, 16, &got, buffer.data()));
        EXPECT_EQ(0u, got);
        EXPECT_EQ(before, far.allocator().calls) << "window " << window;
    }
    StoreFixture f(JB2_CACHE_MEMORY_BLOCKS, bytes, 0, 100);
    EXPECT_EQ(20u, f.read(80, 40)) << "the data that exists is still read";
}
