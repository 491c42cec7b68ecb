// Block caches: which blocks a transfer loads, the valid-bytes rule, sparse
// writes, shrinking, the three styles and the external store's slots.
#include <random>
#include <vector>

#include "cache/cache_record.h"
#include "cache/mrc_byte_io.h"
#include "mrc/cache.h"
#include "runtime/memory_fixture.h"
#include "runtime/records.h"

namespace {

using paperon::test::ByteSource;

// A cache over a source file, with its location and read data.
class MrcBlockCache : public mrc_test::CountedMemory {
  protected:
    // The source holds 20000 random bytes with a set seed, so byte values repeat from run to run.
    // Each test must keep contents plus offset within that length when it compares against
    // SourceBytes.
    void SetUp() override {
        CountedMemory::SetUp();
        source_.bytes = paperon::test::randomBytes(20000, 3);
        ASSERT_STATUS_OK(JPM_Read_Data_New(&readData_, memory_, mrc_test::ReadSource, &source_));
        ASSERT_STATUS_OK(JPM_Location_New(&location_, memory_));
    }
    // Users go before what they use: the cache before the store, the store before the read and
    // write data it was made from. Tests without a store leave those pointers null, and the
    // deletes still have to return OK. Tests that delete early rely on the pointer being cleared
    // by then.
    void TearDown() override {
        EXPECT_STATUS_OK(JPM_Cache_Delete(&cache_, memory_));
        EXPECT_STATUS_OK(JPM_External_Cache_Delete(&store_, memory_));
        EXPECT_STATUS_OK(JPM_Write_Data_Delete(&storeWrite_, memory_));
        EXPECT_STATUS_OK(JPM_Read_Data_Delete(&storeRead_, memory_));
        EXPECT_STATUS_OK(JPM_Location_Delete(&location_, memory_));
        EXPECT_STATUS_OK(JPM_Read_Data_Delete(&readData_, memory_));
        CountedMemory::TearDown();
    }
    // The source's bytes from `offset` (relative to `contents`) on, `length` of them.
    void UseSource(uint64_t contents, uint64_t length) {
        // Cache offsets count from contents, not from the start of source_: with contents 100,
        // offset 1000 means source byte 1100. A length of 0 leaves the source open-ended.
        JPM_Location_Set(location_, memory_, nullptr, contents, length);
    }
    // Both callbacks get the same storage_, so what the store writes can be read back. An ASSERT
    // in here leaves only this helper, not the test that called it.
    void MakeStore(uint64_t blockSize) {
        ASSERT_STATUS_OK(
            JPM_Read_Data_New(&storeRead_, memory_, mrc_test::Storage::Read, &storage_));
        ASSERT_STATUS_OK(
            JPM_Write_Data_New(&storeWrite_, memory_, mrc_test::Storage::Write, &storage_));
        ASSERT_STATUS_OK(
            JPM_External_Cache_New(&store_, memory_, storeRead_, storeWrite_, blockSize));
    }
    uint64_t Read(uint64_t offset, uint64_t length, std::vector<unsigned char>* out) {
        // The buffer is filled with 0xEE and then cut to the reported count, so a comparison fails
        // on a wrong count as well as on bytes that were counted but not delivered.
        out->assign(length, 0xEE);
        uint64_t n = 0;
        EXPECT_STATUS_OK(
            JPM_Cache_Read(cache_, memory_, location_, readData_, offset, length, &n, out->data()));
        out->resize(n);
        return n;
    }
    // With a null source the blocks touched are not filled from source_, although readData_ is
    // still passed. With location_ the bytes around the written range come from the source.
    uint64_t Write(uint64_t offset, const std::vector<unsigned char>& bytes,
                   const JPM_Location_S* source) {
        uint64_t n = 0;
        EXPECT_STATUS_OK(JPM_Cache_Write(cache_, memory_, source, readData_, offset, bytes.size(),
                                         &n, bytes.data()));
        return n;
    }
    std::vector<unsigned char> SourceBytes(uint64_t from, uint64_t count) const {
        // There is no range check here: from plus count must not pass the end of source_.bytes.
        return {source_.bytes.begin() + from, source_.bytes.begin() + from + count};
    }

    ByteSource source_;
    mrc_test::Storage storage_;
    JPM_Read_Data_S* readData_ = nullptr;
    JPM_Location_S* location_ = nullptr;
    JPM_Cache_S* cache_ = nullptr;
    JPM_Read_Data_S* storeRead_ = nullptr;
    JPM_Write_Data_S* storeWrite_ = nullptr;
    JPM_External_Cache_S* store_ = nullptr;
};

TEST_F(MrcBlockCache, ReadStopsWhereTheSourceEnds) {
    UseSource(100, 1500);
    ASSERT_STATUS_OK(JPM_Cache_New(&cache_, memory_, 1, 1024, nullptr));
    std::vector<unsigned char> out;
    // The source has 1500 bytes, so from offset 1000 only 500 of the 600 are left, source bytes
    // 1100 to 1599. The read crosses from block 0 into block 1, which gets 1500 - 1024 = 476 valid
    // bytes.
    EXPECT_EQ(500u, Read(1000, 600, &out));
    EXPECT_EQ(SourceBytes(1100, 500), out);
    EXPECT_EQ(1500u, JPM_Cache_Get_Size(cache_));
}

TEST_F(MrcBlockCache, ReadAheadLoadsOnlyTheTouchedBlocks) {
    UseSource(0, 0);  // open-ended
    ASSERT_STATUS_OK(JPM_Cache_New(&cache_, memory_, 1, 1024, nullptr));
    std::vector<unsigned char> out;
    // Offset 5000 lies in block 4, which starts at 4 * 1024 = 4096.
    EXPECT_EQ(16u, Read(5000, 16, &out));
    EXPECT_EQ(SourceBytes(5000, 16), out);
    EXPECT_EQ(32u, cache_->entryCount);  // the table grows in steps of 32
    for (uint64_t i = 0; i < 4; ++i) EXPECT_FALSE(mrc::cache::IsLoaded(cache_, i)) << i;
    EXPECT_TRUE(mrc::cache::IsLoaded(cache_, 4));
    // The last block is filled only up to the end of the request: 5016 - 4096 = 920 valid bytes,
    // though the source has more. The cache's size is therefore 5016 and not 5120.
    EXPECT_EQ(5016u, JPM_Cache_Get_Size(cache_));

    // A block below the last one is loaded whole.
    EXPECT_EQ(10u, Read(2100, 10, &out));
    EXPECT_EQ(SourceBytes(2100, 10), out);
    EXPECT_EQ(1024u, mrc::cache::ValidBytes(cache_, 2));
    EXPECT_FALSE(mrc::cache::IsLoaded(cache_, 1));
    EXPECT_FALSE(mrc::cache::IsLoaded(cache_, 3));
}

TEST_F(MrcBlockCache, AWriteWithoutSourceLeavesUnloadedBlocksEmpty) {
    ASSERT_STATUS_OK(JPM_Cache_New(&cache_, memory_, 1, 0, nullptr));
    const auto bytes = paperon::test::randomBytes(10, 5);
    EXPECT_EQ(10u, Write(2048, bytes, nullptr));
    // The size is the end of the highest block's data, 2048 + 10, and counts the empty blocks
    // below it.
    EXPECT_EQ(2058u, JPM_Cache_Get_Size(cache_));
    std::vector<unsigned char> out(10);
    // The count starts at a wrong value so that a call which fails to set it cannot pass.
    uint64_t n = 99;
    EXPECT_STATUS_OK(JPM_Cache_Read(cache_, memory_, nullptr, nullptr, 2048, 10, &n, out.data()));
    EXPECT_EQ(10u, n);
    EXPECT_EQ(bytes, out);
    // A gap is neither an error nor read as zeros: the call succeeds and reports no bytes.
    EXPECT_STATUS_OK(JPM_Cache_Read(cache_, memory_, nullptr, nullptr, 0, 10, &n, out.data()));
    EXPECT_EQ(0u, n);  // block 0 was never loaded or written
}

TEST_F(MrcBlockCache, WritingPastTheSourceEndLengthensTheData) {
    UseSource(40, 1500);
    ASSERT_STATUS_OK(JPM_Cache_New(&cache_, memory_, 1, 1024, nullptr));
    const auto bytes = paperon::test::randomBytes(300, 6);
    // The write covers bytes 1400 to 1699 and starts inside block 1. The 376 bytes from 1024 to
    // 1399 must first come from the source, or the read below would find wrong data in front of
    // the written part.
    EXPECT_EQ(300u, Write(1400, bytes, location_));
    EXPECT_EQ(1700u, JPM_Cache_Get_Size(cache_));
    std::vector<unsigned char> out;
    // Block 0 was not touched by the write and is loaded now. The result is 1400 source bytes
    // followed by the 300 written ones, 200 of which lie past the source's end.
    EXPECT_EQ(1700u, Read(0, 2000, &out));
    auto expected = SourceBytes(40, 1400);
    expected.insert(expected.end(), bytes.begin(), bytes.end());
    EXPECT_EQ(expected, out);
}

TEST_F(MrcBlockCache, ResizeShrinksToTheLoadedBlocks) {
    ASSERT_STATUS_OK(JPM_Cache_New(&cache_, memory_, 1, 1024, nullptr));
    EXPECT_EQ(3000u, Write(0, paperon::test::randomBytes(3000, 1), nullptr));
    // Resize only shrinks: 0, the present size and a larger size all succeed and leave the 3000
    // bytes as they are.
    EXPECT_STATUS_OK(JPM_Cache_Resize(cache_, memory_, 0));
    EXPECT_STATUS_OK(JPM_Cache_Resize(cache_, memory_, 3000));
    EXPECT_STATUS_OK(JPM_Cache_Resize(cache_, memory_, 5000));
    EXPECT_EQ(3000u, JPM_Cache_Get_Size(cache_));
    // Byte 999 lies in block 0, which is cut to 1000 valid bytes, and blocks 1 and 2 are dropped.
    EXPECT_STATUS_OK(JPM_Cache_Resize(cache_, memory_, 1000));
    EXPECT_EQ(1000u, JPM_Cache_Get_Size(cache_));
    EXPECT_TRUE(mrc::cache::IsLoaded(cache_, 0));
    EXPECT_FALSE(mrc::cache::IsLoaded(cache_, 1));
    EXPECT_FALSE(mrc::cache::IsLoaded(cache_, 2));

    // The block that would hold the new last byte is not loaded: the data
    // ends with the highest loaded block below it.
    EXPECT_EQ(10u, Write(3000, paperon::test::randomBytes(10, 2), nullptr));
    // Byte 1999 would be in block 1, which is not loaded, so the data ends with block 0. That
    // block was cut to 1000 bytes earlier, but with block 2 above it it counts as full, which
    // gives 1024.
    EXPECT_STATUS_OK(JPM_Cache_Resize(cache_, memory_, 2000));
    EXPECT_EQ(1024u, JPM_Cache_Get_Size(cache_));
    EXPECT_FALSE(mrc::cache::IsLoaded(cache_, 2));
    EXPECT_TRUE(mrc::cache::IsLoaded(cache_, 0));
}

TEST_F(MrcBlockCache, StylesAndTheirRefusals) {
    // A null cache answers as style 1 with no store and size 0, without an error.
    EXPECT_EQ(1, JPM_Cache_Get_Style(nullptr));
    EXPECT_EQ(nullptr, JPM_Cache_Get_External(nullptr));
    EXPECT_EQ(0u, JPM_Cache_Get_Size(nullptr));
    EXPECT_STATUS(JPM_ERROR_CACHE_NO_EXTERNAL, JPM_Cache_New(&cache_, memory_, 2, 512, nullptr));
    EXPECT_EQ(nullptr, cache_);
    EXPECT_STATUS(JPM_ERROR_INVALID_ARGUMENT, JPM_Cache_New(&cache_, memory_, 3, 512, nullptr));
    EXPECT_STATUS_OK(JPM_Cache_New(nullptr, memory_, 1, 512, nullptr));

    // Style 2 takes the store's block size.
    MakeStore(0);
    EXPECT_EQ(1024u, JPM_External_Cache_Get_Block_Size(store_));
    // The 77 is ignored, because a block has to fit a slot of the store.
    ASSERT_STATUS_OK(JPM_Cache_New(&cache_, memory_, 2, 77, store_));
    EXPECT_EQ(1024u, cache_->blockSize);
    EXPECT_EQ(store_, JPM_Cache_Get_External(cache_));
    EXPECT_EQ(2, JPM_Cache_Get_Style(cache_));
    EXPECT_STATUS_OK(JPM_Cache_Delete(&cache_, memory_));

    // Style 0 reads straight from the source, cut at its length, and refuses writes.
    UseSource(10, 100);
    ASSERT_STATUS_OK(JPM_Cache_New(&cache_, memory_, 0, 0, nullptr));
    std::vector<unsigned char> out;
    // Of the source's 100 bytes 50 remain after offset 50, and contents 10 makes them source bytes
    // 60 to 109.
    EXPECT_EQ(50u, Read(50, 500, &out));
    EXPECT_EQ(SourceBytes(60, 50), out);
    uint64_t n = 7;
    EXPECT_STATUS(JPM_ERROR_CACHE_READ_ONLY,
                  JPM_Cache_Write(cache_, memory_, location_, readData_, 0, 1, &n, out.data()));
    EXPECT_EQ(0u, n);
    // Style 0 keeps no blocks, so there is nothing to shrink and the size stays 0 even after a
    // read.
    EXPECT_STATUS_OK(JPM_Cache_Resize(cache_, memory_, 1));
    EXPECT_EQ(0u, JPM_Cache_Get_Size(cache_));
}

TEST_F(MrcBlockCache, RequestsBeyondTheLargestBoxAreRefused) {
    // Large blocks keep the table small: reaching 2^33 takes 8192 entries of 2^20 bytes, where
    // blocks of 1024 would take over eight million.
    ASSERT_STATUS_OK(JPM_Cache_New(&cache_, memory_, 1, 1 << 20, nullptr));
    unsigned char bytes[2] = {1, 2};
    uint64_t n = 9;
    const uint64_t largest = uint64_t{1} << 33;
    // Three ways to be too large for a length of 2: the first end wraps round to 1, the second is
    // huge without wrapping, and the third is one byte past the limit. A check on offset plus
    // length alone would let the first through.
    for (uint64_t offset : {UINT64_MAX, UINT64_MAX - 4, largest - 1}) {
        EXPECT_STATUS(JPM_ERROR_INVALID_ARGUMENT,
                      JPM_Cache_Write(cache_, memory_, nullptr, nullptr, offset, 2, &n, bytes));
        EXPECT_EQ(0u, n);
        EXPECT_STATUS(JPM_ERROR_INVALID_ARGUMENT,
                      JPM_Cache_Read(cache_, memory_, nullptr, nullptr, offset, 2, &n, bytes));
    }
    EXPECT_EQ(0u, JPM_Cache_Get_Size(cache_));
    // A request that ends exactly at the limit is still accepted.
    EXPECT_STATUS_OK(JPM_Cache_Write(cache_, memory_, nullptr, nullptr, largest - 2, 2, &n, bytes));
    EXPECT_EQ(2u, n);
    EXPECT_EQ(largest, JPM_Cache_Get_Size(cache_));
}

TEST_F(MrcBlockCache, AFailedTableGrowthKeepsTheBlocks) {
    ASSERT_STATUS_OK(JPM_Cache_New(&cache_, memory_, 1, 16, nullptr));
    const auto bytes = paperon::test::randomBytes(100, 4);
    EXPECT_EQ(100u, Write(0, bytes, nullptr));
    EXPECT_EQ(32u, cache_->entryCount);
    // 32 entries of 16 bytes reach up to offset 512, so offset 600, in block 37, needs a larger
    // table. The failure is armed only after the first write, so that it hits this growth.
    FailNextAllocation();
    uint64_t n = 9;
    EXPECT_STATUS(JPM_ERROR_OUT_OF_MEMORY,
                  JPM_Cache_Write(cache_, memory_, nullptr, nullptr, 600, 1, &n, bytes.data()));
    EXPECT_EQ(0u, n);
    EXPECT_EQ(32u, cache_->entryCount);
    std::vector<unsigned char> out(200);
    // The old table must still describe the data: seven blocks, the last with 100 - 96 = 4 valid
    // bytes, so 100 of the 200 bytes come back.
    EXPECT_STATUS_OK(JPM_Cache_Read(cache_, memory_, nullptr, nullptr, 0, 200, &n, out.data()));
    EXPECT_EQ(100u, n);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), out.begin()));
}

TEST_F(MrcBlockCache, ExternalStoreReusesTheLowestFreeSlot) {
    MakeStore(64);
    uint64_t slot = 99;
    for (uint64_t expected = 0; expected < 3; ++expected) {
        ASSERT_STATUS_OK(JPM_External_Cache_Alloc_Block(store_, memory_, &slot));
        EXPECT_EQ(expected, slot);
    }
    EXPECT_STATUS_OK(JPM_External_Cache_Free_Block(store_, 1));
    EXPECT_STATUS_OK(JPM_External_Cache_Free_Block(store_, 1));     // not in use: ignored
    EXPECT_STATUS_OK(JPM_External_Cache_Free_Block(store_, 5000));  // beyond the flags
    // Slots 0 and 2 are taken, so the freed slot 1 is handed out before the unused slot 3.
    ASSERT_STATUS_OK(JPM_External_Cache_Alloc_Block(store_, memory_, &slot));
    EXPECT_EQ(1u, slot);
    EXPECT_EQ(32u, store_->capacity);
    // Slots 3 to 31 fill the first 32 flags, and slot 32 makes the table grow to 64.
    for (uint64_t expected = 3; expected < 33; ++expected) {
        ASSERT_STATUS_OK(JPM_External_Cache_Alloc_Block(store_, memory_, &slot));
        EXPECT_EQ(expected, slot);
    }
    EXPECT_EQ(64u, store_->capacity);

    // A failed growth keeps the flags.
    for (uint64_t expected = 33; expected < 64; ++expected)
        ASSERT_STATUS_OK(JPM_External_Cache_Alloc_Block(store_, memory_, &slot));
    // All 64 slots are in use, so the next request has to grow the flags. After the failure,
    // freeing slot 40 and getting it back shows that the old flags still work and no growth is
    // needed.
    FailNextAllocation();
    EXPECT_STATUS(JPM_ERROR_OUT_OF_MEMORY, JPM_External_Cache_Alloc_Block(store_, memory_, &slot));
    EXPECT_EQ(64u, store_->capacity);
    EXPECT_STATUS_OK(JPM_External_Cache_Free_Block(store_, 40));
    ASSERT_STATUS_OK(JPM_External_Cache_Alloc_Block(store_, memory_, &slot));
    EXPECT_EQ(40u, slot);

    // Slot k lies at k * block size of the caller's storage.
    const auto bytes = paperon::test::randomBytes(10, 9);
    uint64_t n = 0;
    EXPECT_STATUS_OK(
        JPM_External_Cache_Write_To_Block(store_, memory_, 3, 5, 10, &n, bytes.data()));
    EXPECT_EQ(10u, n);
    // Slot 3 starts at 3 * 64 = 192, and offset 5 puts the ten bytes at 197 to 206. The size is
    // asserted first because the iterators below would otherwise run past the end.
    ASSERT_GE(storage_.sink.bytes.size(), 3u * 64 + 15);
    EXPECT_EQ(bytes, std::vector<unsigned char>(storage_.sink.bytes.begin() + 197,
                                                storage_.sink.bytes.begin() + 207));
    std::vector<unsigned char> back(10);
    EXPECT_STATUS_OK(JPM_External_Cache_Read_From_Block(store_, 3, 5, 10, &n, back.data()));
    EXPECT_EQ(bytes, back);
}

TEST_F(MrcBlockCache, ExternalStoreLifetime) {
    JPM_External_Cache_S* none = nullptr;
    // Without write data no store is made, yet the call reports success, so callers must look at
    // the pointer and not only at the status.
    EXPECT_STATUS_OK(JPM_External_Cache_New(&none, memory_, readData_, nullptr, 0));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(0u, JPM_External_Cache_Get_Block_Size(nullptr));
    MakeStore(128);
    EXPECT_STATUS_OK(JPM_External_Cache_Add_Ref(store_));
    // A second pointer to the same store: this delete gives back the added reference and leaves
    // the pointer set, and TearDown gives back the last one.
    JPM_External_Cache_S* second = store_;
    EXPECT_STATUS_OK(JPM_External_Cache_Delete(&second, memory_));
    EXPECT_EQ(store_, second);  // a reference remains

    // A non-null start value shows that the failed call itself sets the pointer to null.
    unsigned char* scratch = reinterpret_cast<unsigned char*>(1);
    FailNextAllocation();
    EXPECT_STATUS(JPM_ERROR_OUT_OF_MEMORY,
                  JPM_External_Cache_Get_Memory_Block(store_, memory_, &scratch));
    EXPECT_EQ(nullptr, scratch);
    EXPECT_STATUS_OK(JPM_External_Cache_Get_Memory_Block(store_, memory_, &scratch));
    EXPECT_NE(nullptr, scratch);
    unsigned char* again = nullptr;
    // The store has one scratch block, allocated on first use and then handed to each caller, so a
    // later user overwrites what an earlier one left there.
    EXPECT_STATUS_OK(JPM_External_Cache_Get_Memory_Block(store_, memory_, &again));
    EXPECT_EQ(scratch, again);
}

TEST_F(MrcBlockCache, ShortSourceReadsEndTheTransferWithoutError) {
    // The source now delivers at most 100 bytes a call, fewer than the 600 that are asked for.
    source_.chunk = 100;
    UseSource(0, 0);
    ASSERT_STATUS_OK(JPM_Cache_New(&cache_, memory_, 1, 1024, nullptr));
    std::vector<unsigned char> out;
    EXPECT_EQ(100u, Read(0, 600, &out));  // the last block keeps what came
    EXPECT_EQ(SourceBytes(0, 100), out);
    EXPECT_EQ(100u, JPM_Cache_Get_Size(cache_));

    // A block below the last one that cannot be loaded whole holds nothing.
    source_.chunk = SIZE_MAX;
    // This makes block 4 the last block, so block 2 below it can only be loaded whole.
    EXPECT_EQ(10u, Read(5000, 10, &out));
    source_.chunk = 100;
    // Block 2 gets 100 of its 1024 bytes and is given up. The read reports no bytes but no error
    // either, and the block stays unloaded, so the later read can try again.
    EXPECT_EQ(0u, Read(2100, 10, &out));
    EXPECT_FALSE(mrc::cache::IsLoaded(cache_, 2));
    source_.chunk = SIZE_MAX;
    EXPECT_EQ(10u, Read(2100, 10, &out));
    EXPECT_EQ(SourceBytes(2100, 10), out);
}

TEST_F(MrcBlockCache, ShortStoreWritesEndTheWrite) {
    MakeStore(256);
    storage_.sink.limit = 300;  // a full disk
    ASSERT_STATUS_OK(JPM_Cache_New(&cache_, memory_, 2, 0, store_));
    // The first block of 256 fits and the second gets 44 bytes before the storage is full. The
    // write returns OK, so the count is the only sign that data was lost.
    EXPECT_EQ(300u, Write(0, paperon::test::randomBytes(1000, 4), nullptr));
    EXPECT_EQ(300u, JPM_Cache_Get_Size(cache_));
}

// Random reads, writes and shrinks over a source, in memory and in an
// external store and with several block sizes, against a plain byte model.
TEST_F(MrcBlockCache, StylesAgreeWithAByteModel) {
    for (long style : {1L, 2L}) {
        for (uint64_t blockSize : {1u, 7u, 64u, 1024u}) {
            SCOPED_TRACE(testing::Message() << "style " << style << " block " << blockSize);
            const uint64_t sourceLength = 3000;
            UseSource(500, sourceLength);
            // Style 1 runs first and store_ is still null then. Each style 2 round makes a store
            // with its own block size and deletes it at the end.
            if (style == 2) MakeStore(blockSize);
            ASSERT_STATUS_OK(JPM_Cache_New(&cache_, memory_, style, blockSize, store_));
            std::vector<unsigned char> model = SourceBytes(500, sourceLength);
            // The seed depends on block size and style, so each combination has its own sequence
            // and a failing step can be repeated.
            std::mt19937 rng(static_cast<unsigned>(blockSize * 10 + style));
            for (int step = 0; step < 300; ++step) {
                const unsigned op = rng() % 8;
                if (op < 4) {
                    // Offsets reach up to 49 bytes past the end, so some reads must return
                    // nothing.
                    const uint64_t offset = rng() % (model.size() + 50);
                    const uint64_t length = 1 + rng() % 1500;
                    std::vector<unsigned char> out;
                    Read(offset, length, &out);
                    const uint64_t expected =
                        offset >= model.size() ? 0 : std::min(length, model.size() - offset);
                    ASSERT_EQ(expected, out.size()) << "step " << step;
                    ASSERT_TRUE(std::equal(out.begin(), out.end(), model.begin() + offset));
                } else if (op < 7) {
                    // A write starts at the end of the data at the latest, so no gap arises, which
                    // a plain byte vector could not represent.
                    const uint64_t offset = rng() % (model.size() + 1);
                    const auto bytes = paperon::test::randomBytes(1 + rng() % 1500, rng());
                    ASSERT_EQ(bytes.size(), Write(offset, bytes, location_));
                    if (model.size() < offset + bytes.size()) model.resize(offset + bytes.size());
                    std::copy(bytes.begin(), bytes.end(), model.begin() + offset);
                } else {
                    // The box core cuts its source together with the cache.
                    const uint64_t n = 1 + rng() % model.size();
                    ASSERT_STATUS_OK(JPM_Cache_Resize(cache_, memory_, n));
                    // Without this the next read would load the cut-off bytes from the source
                    // again, while the model no longer has them. The length is only lowered, as
                    // the data may have grown past the source through writes.
                    if (location_->length > n) location_->length = n;
                    model.resize(n);
                }
            }
            // The cache must be gone before the flags are checked, because deleting it is what
            // returns its slots to the store.
            EXPECT_STATUS_OK(JPM_Cache_Delete(&cache_, memory_));
            if (style == 2) {
                for (uint64_t i = 0; i < store_->capacity; ++i)
                    EXPECT_EQ(0, store_->inUse[i]) << "slot " << i << " not returned";
                EXPECT_STATUS_OK(JPM_External_Cache_Delete(&store_, memory_));
                EXPECT_STATUS_OK(JPM_Write_Data_Delete(&storeWrite_, memory_));
                EXPECT_STATUS_OK(JPM_Read_Data_Delete(&storeRead_, memory_));
                storage_ = mrc_test::Storage();
            }
        }
    }
}

// Every allocation of a session with both styles may fail: the session
// reports -72 and leaves nothing behind.
TEST(MrcBlockCacheAllocation, EveryFailureIsReportedAndNothingLeaks) {
    ByteSource source(paperon::test::randomBytes(6000, 8));
    mrc_test::Storage storage;
    paperon::test::SweepAllocationFailures(
        [&](paperon::test::CountingAllocator& allocator) -> long {
            // The body runs again for each failing allocation, so the storage is emptied to give
            // every run the same start.
            storage = mrc_test::Storage();
            mrc_test::SweepStore run;
            long status = run.open(allocator, &source, &storage, 512);
            // Without a memory object there is nothing to allocate from or to clean up, so the run
            // ends before the handles are taken.
            if (!run.memory) return status;
            const auto [memory, readData, store] = run.handles();
            JPM_Location_S* location = nullptr;
            // The pointers start null so that the deletes at the end work however far the session
            // got.
            JPM_Cache_S* caches[2] = {};
            if (status == 0) status = JPM_Location_New(&location, memory);
            if (status == 0) JPM_Location_Set(location, memory, nullptr, 0, 6000);
            if (status == 0) status = JPM_Cache_New(&caches[0], memory, 1, 700, nullptr);
            if (status == 0) status = JPM_Cache_New(&caches[1], memory, 2, 0, store);
            const auto bytes = paperon::test::randomBytes(2000, 1);
            std::vector<unsigned char> out(3000);
            for (JPM_Cache_S* cache : caches) {
                uint64_t n = 0;
                // The source ends at 6000, so this read gets 2000 of the 3000 bytes and covers the
                // path where a transfer is cut short.
                if (status == 0)
                    status = JPM_Cache_Read(cache, memory, location, readData, 4000, 3000, &n,
                                            out.data());
                if (status == 0)
                    status = JPM_Cache_Write(cache, memory, location, readData, 1000, 2000, &n,
                                             bytes.data());
                if (status == 0)
                    status =
                        JPM_Cache_Read(cache, memory, location, readData, 0, 3000, &n, out.data());
                // A wrong count returns -1, which differs from the expected out-of-memory status
                // and so cannot pass for a failed allocation.
                if (status == 0 && n != 3000) status = -1;
                if (status == 0) status = JPM_Cache_Resize(cache, memory, 1500);
            }
            // Cleanup does not depend on status, so a session that stopped halfway also gives
            // everything back. The caches go first, while the store that one of them uses is still
            // held by run.
            for (JPM_Cache_S*& cache : caches) EXPECT_STATUS_OK(JPM_Cache_Delete(&cache, memory));
            EXPECT_STATUS_OK(JPM_Location_Delete(&location, memory));
            return status;
        },
        JPM_ERROR_OUT_OF_MEMORY);
}

}  // namespace
