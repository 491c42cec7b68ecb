// Runtime objects: memory, message cutting, read/write wrappers, the
// end-marker search, bit writer and bit reader, location, overflow check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "jbig2_test_support.h"
#include "support/bit_io.h"
#include "support/data_io.h"
#include "support/location.h"
#include "test_support.h"

using namespace jbig2test;

TEST(Memory, NewRefusesMissingCallbacks) {
    JB2_Memory_S* memory = nullptr;
    CountingAllocator a;
    EXPECT_STATUS(
        -500, JB2_Memory_New(nullptr, CountingAllocator::alloc, &a, CountingAllocator::free, &a));
    EXPECT_STATUS(-500, JB2_Memory_New(&memory, nullptr, &a, CountingAllocator::free, &a));
    EXPECT_STATUS(-500, JB2_Memory_New(&memory, CountingAllocator::alloc, &a, nullptr, &a));
    // The refused calls above never reached the allocator, so the first allocation is still to
    // come and is the one that fails.
    a.failAt = 1;
    EXPECT_STATUS(
        -5, JB2_Memory_New(&memory, CountingAllocator::alloc, &a, CountingAllocator::free, &a));
    EXPECT_EQ(nullptr, memory);
}

TEST(Memory, ReferenceCountReleasesAtZero) {
    CountingAllocator a;
    JB2_Memory_S* memory = nullptr;
    ASSERT_STATUS_OK(
        JB2_Memory_New(&memory, CountingAllocator::alloc, &a, CountingAllocator::free, &a));
    JB2_Memory_Add_Ref(memory);
    // Delete clears the pointer it is given, so the second reference needs a variable of its own.
    JB2_Memory_S* second = memory;
    ASSERT_STATUS_OK(JB2_Memory_Delete(&memory));
    EXPECT_EQ(nullptr, memory);
    // The one live block is the memory object itself, which comes from the same callbacks. The
    // first deletion only drops a reference; the second releases it.
    EXPECT_EQ(1u, a.liveBlocks());
    ASSERT_STATUS_OK(JB2_Memory_Delete(&second));
    EXPECT_EQ(0u, a.liveBlocks());
    // second is null by now, so this is the null argument case and not a second release.
    EXPECT_STATUS(-500, JB2_Memory_Delete(&second));
}

TEST(Memory, ReallocOnlyGrowsAndZeroesTheNewBytes) {
    MemoryFixture f;
    auto* block = static_cast<unsigned char*>(JB2_Memory_Alloc(f.memory(), 16));
    ASSERT_NE(nullptr, block);
    // A smaller size is refused with null and the caller still owns the block.
    EXPECT_EQ(nullptr, JB2_Memory_Realloc(f.memory(), block, 16, 8));
    EXPECT_EQ(1, f.liveBlocks()) << "a refused shrink leaves the old block alone";
    // Only 8 of the 16 bytes are filled, and the next call gives 8 as the old size. Bytes 8 to 15
    // of the new block must therefore come out as 0.
    std::memset(block, 0xAB, 8);
    auto* grown = static_cast<unsigned char*>(JB2_Memory_Realloc(f.memory(), block, 8, 16));
    ASSERT_NE(nullptr, grown);
    EXPECT_EQ(1, f.liveBlocks()) << "the old block is released";
    for (int i = 0; i < 8; ++i) EXPECT_EQ(0xAB, grown[i]);
    for (int i = 8; i < 16; ++i) EXPECT_EQ(0, grown[i]);
    EXPECT_EQ(nullptr, JB2_Memory_Realloc(f.memory(), nullptr, 4, 8)) << "null old with size";
    // Makes the next allocation fail. Unlike the C realloc, a failed growth frees the old block,
    // so a caller must not use or free it afterwards. A refused shrink leaves it in place, and
    // both return null.
    f.allocator().failAt = f.allocator().calls + 1;
    EXPECT_EQ(nullptr, JB2_Memory_Realloc(f.memory(), grown, 16, 32));
    EXPECT_EQ(0, f.liveBlocks()) << "a failed growth releases the old block all the same";
}

TEST(Memory, FreeChecksItsArguments) {
    MemoryFixture f;
    void* block = JB2_Memory_Alloc(f.memory(), 4);
    EXPECT_EQ(nullptr, JB2_Memory_Alloc(f.memory(), 0));
    EXPECT_STATUS(-6, JB2_Memory_Free(nullptr, &block));
    EXPECT_STATUS(-6, JB2_Memory_Free(f.memory(), nullptr));
    // Free clears the caller's pointer, which turns a repeated free into the reported -6 below.
    ASSERT_STATUS_OK(JB2_Memory_Free(f.memory(), &block));
    EXPECT_EQ(nullptr, block);
    EXPECT_STATUS(-6, JB2_Memory_Free(f.memory(), &block));
}

TEST(OverflowCheck, TableOfSums) {
    struct Row {
        uint64_t value;
        int64_t delta;
        long expected;
    };
    // The rows sit on both sides of each limit: 5 - 5 fits and 5 - 6 does not, UINT64_MAX - 9
    // takes 9 more but not 10. INT64_MIN has no positive counterpart in 64 signed bits, so it is
    // tried with a value too small for it and with one large enough.
    const Row rows[] = {
        {5, -6, -19},           {5, -5, 0},
        {UINT64_MAX, 1, -19},   {UINT64_MAX, 0, 0},
        {0, INT64_MIN, -19},    {UINT64_MAX, INT64_MIN, 0},
        {UINT64_MAX - 9, 9, 0}, {UINT64_MAX - 9, 10, -19},
    };
    for (const Row& r : rows) {
        EXPECT_STATUS(r.expected, JB2_Common_Check_For_Over_Under_Flow(r.value, r.delta))
            << r.value << " + " << r.delta;
    }
}

// Message cutting: pieces of at most 67 characters, cut before the last blank.
TEST(MessageSink, CutsLongTextsAtBlanks) {
    struct Row {
        std::string text;
        std::vector<std::string> pieces;
    };
    std::string s67(67, 'a');
    // 68 characters, one over the limit. The cut falls at the blank after the 60 b's, and that
    // blank is dropped.
    std::string s68 = std::string(60, 'b') + " " + std::string(7, 'c');
    std::string s150(150, 'd');
    // Blanks sit at 30 and 61, both within the first 67 characters. The cut takes the later one,
    // so the first piece has 61 characters.
    std::string twoBlanks =
        std::string(30, 'e') + " " + std::string(30, 'f') + " " + std::string(30, 'g');
    std::string leadingBlank = std::string(67, 'h') + "  " + std::string(10, 'i');
    const Row rows[] = {
        {"", {""}},
        {s67, {s67}},
        {s68, {std::string(60, 'b'), std::string(7, 'c')}},
        {s150, {std::string(67, 'd'), std::string(67, 'd'), std::string(16, 'd')}},
        {twoBlanks, {std::string(30, 'e') + " " + std::string(30, 'f'), std::string(30, 'g')}},
        // No blank in the first 67: cut whole; the next piece keeps its leading blank.
        {leadingBlank, {std::string(67, 'h'), "  " + std::string(10, 'i')}},
    };
    for (const Row& r : rows) {
        SinkFixture f;
        // The text goes in as an argument and not as the format, and the sink has to cut it after
        // formatting.
        JB2_Message_Set(f.sink(), JB2_MESSAGE_WARNING, "%s", r.text.c_str());
        // An empty text still delivers one empty message, as the first row expects.
        EXPECT_EQ(r.pieces, f.messages().texts()) << r.text;
        // Each piece of a cut warning carries the same 11 as an uncut one.
        for (const auto& m : f.messages().received) EXPECT_EQ(11, m.second);
    }
}

TEST(MessageSink, FormatsAndCutsAt1023Characters) {
    SinkFixture f;
    // The formatted start takes 27 characters with its blank, which leaves room for 996 of the
    // 2000 x's before the limit of 1023.
    std::string big(2000, 'x');
    JB2_Message_Set(f.sink(), JB2_MESSAGE_ERROR, "Invalid property key (%ld)! %s", 15L,
                    big.c_str());
    std::string joined;
    // The bar marks where each piece ends, so the search below also proves that the first cut is
    // at the blank before the x's.
    for (const auto& t : f.messages().texts()) joined += t + "|";
    EXPECT_EQ(0u, joined.find("Invalid property key (15)!|"));
    size_t total = 0;
    for (const auto& t : f.messages().texts()) total += t.size();
    EXPECT_EQ(1023u - 1u, total) << "1023 characters, one cut blank dropped";
}

TEST(MessageSink, NullSinkDropsAndFailedCreationReportsDirectly) {
    // There is nothing to check but that the call returns: a null sink is allowed and the text is
    // lost.
    JB2_Message_Set(nullptr, JB2_MESSAGE_ERROR, "dropped");
    MemoryFixture f;
    Messages messages;
    JB2_Message_S* sink = nullptr;
    EXPECT_STATUS(-500, JB2_Message_New(&sink, f.memory(), nullptr, &messages));
    // With no sink object to report through, the failure goes straight to the callback given to
    // the constructor. It arrives as the text followed by an empty message.
    f.allocator().failAt = f.allocator().calls + 1;
    EXPECT_STATUS(-5, JB2_Message_New(&sink, f.memory(), Messages::callback, &messages));
    EXPECT_EQ((std::vector<std::string>{"Unable to create message object", ""}), messages.texts());
    EXPECT_EQ(91, messages.received[0].second);
}

TEST(ReadData, BigEndianIntegersAndShortReads) {
    SinkFixture f;
    ByteSource source{{0x12, 0x34, 0x56, 0x78, 0x9A}};
    JB2_Read_Data_S* read = nullptr;
    ASSERT_STATUS_OK(JB2_Read_Data_New(&read, f.memory(), ByteSource::read, &source, f.sink()));
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    EXPECT_EQ(2u, JB2_Read_Data_UShort(read, &u16, 0));
    EXPECT_EQ(0x1234, u16);
    // Offset 1 is not aligned, and the bytes 34 56 78 9A are joined with the first one highest.
    EXPECT_EQ(4u, JB2_Read_Data_ULong(read, &u32, 1));
    EXPECT_EQ(0x3456789Au, u32);
    // An integer is read whole or not at all: three available bytes give 0, not 3.
    EXPECT_EQ(0u, JB2_Read_Data_ULong(read, &u32, 2)) << "only 3 bytes left";
    EXPECT_EQ(0u, JB2_Read_Data_UShort(read, &u16, 4));
    unsigned char buffer[8];
    EXPECT_EQ(0u, JB2_Read_Data_Array(read, buffer, 0, 0));
    EXPECT_EQ(0u, JB2_Read_Data_Array(read, nullptr, 0, 4));
    // An array read, in contrast, returns the part that exists: 5 of 8 bytes.
    EXPECT_EQ(5u, JB2_Read_Data_Array(read, buffer, 0, 8));
    ASSERT_STATUS_OK(JB2_Read_Data_Delete(&read, f.memory()));
    // The fixture's sink is itself one live block, hence the subtraction.
    EXPECT_EQ(0, f.liveBlocks() - 1) << "only the sink is left";
}

TEST(ReadData, FindsTheEndMarker) {
    struct Row {
        std::vector<unsigned char> bytes;
        unsigned char m0, m1;
        uint64_t start;
        long status;
        uint64_t length;
    };
    // A long run before the marker checks that the search goes on through 10000 bytes and still
    // counts from the start.
    std::vector<unsigned char> long_(10000, 0x11);
    long_.push_back(0xFF);
    long_.push_back(0xAC);
    // The length runs from the start offset to the end of the marker. Starting at 2 in FF AC 00 FF
    // AC gives 3 and skips the earlier marker. In 12 FF FF AC the second FF must still count as a
    // possible first byte, giving 4. The two bytes have to be neighbours, so 12 AC FF 12 AC gives
    // -13.
    const Row rows[] = {
        {{0x12, 0xFF, 0xFF, 0xAC}, 0xFF, 0xAC, 0, 0, 4},
        {{0x12, 0xFF, 0x00, 0xFF, 0xAC}, 0xFF, 0xAC, 0, 0, 5},
        {{0x12, 0xAC, 0xFF, 0x12, 0xAC}, 0xFF, 0xAC, 0, -13, 0},
        {{0x12, 0x34, 0x56}, 0xFF, 0xAC, 0, -13, 0},
        {{0xFF, 0xAC, 0x00, 0xFF, 0xAC}, 0xFF, 0xAC, 2, 0, 3},
        {{0x12, 0x00, 0x00, 0x34}, 0x00, 0x00, 0, 0, 3},
        {{0x00, 0x12, 0x00, 0x00, 0x00}, 0x00, 0x00, 0, 0, 4},
        {long_, 0xFF, 0xAC, 0, 0, 10002},
    };
    for (const Row& r : rows) {
        MemoryFixture f;
        ByteSource source{r.bytes};
        JB2_Read_Data_S* read = nullptr;
        ASSERT_STATUS_OK(JB2_Read_Data_New(&read, f.memory(), ByteSource::read, &source, nullptr));
        unsigned char marker[2] = {r.m0, r.m1};
        uint64_t length = 0;
        EXPECT_STATUS(r.status, JB2_Read_Data_Find_Marker(read, marker, r.start, &length));
        // The length is compared only after a successful search; nothing is expected of it
        // otherwise.
        if (r.status == 0) {
            EXPECT_EQ(r.length, length);
        }
        EXPECT_STATUS(-500, JB2_Read_Data_Find_Marker(read, nullptr, 0, &length));
        // A start this far out is refused with -500, which sets it apart from the -13 of a search
        // that finds nothing.
        EXPECT_STATUS(-500, JB2_Read_Data_Find_Marker(read, marker, 0xFFFFFFFFull, &length));
        JB2_Read_Data_Delete(&read, f.memory());
    }
}

TEST(WriteData, IntegersAndPrint) {
    SinkFixture f;
    ByteSink out;
    JB2_Write_Data_S* write = nullptr;
    ASSERT_STATUS_OK(JB2_Write_Data_New(&write, f.memory(), ByteSink::write, &out, f.sink()));
    // The mask leaves 0x02030405, written with the highest byte first.
    EXPECT_EQ(4u, JB2_Write_Data_ULong(write, 0x0102030405ull & 0xFFFFFFFFu, 0));
    EXPECT_EQ(2u, JB2_Write_Data_UShort(write, 0xABCD, 4));
    EXPECT_EQ((std::vector<unsigned char>{0x02, 0x03, 0x04, 0x05, 0xAB, 0xCD}), out.bytes);
    uint64_t written = 99;
    // The count of 8 is the length of the text alone: no closing zero is written after it.
    ASSERT_STATUS_OK(JB2_Write_Data_Print(write, 6, &written, "%d 0 obj", 12));
    EXPECT_EQ(8u, written);
    EXPECT_EQ("12 0 obj", std::string(out.bytes.begin() + 6, out.bytes.end()));
    // 1024 characters are too long for one print and give -12, even though the sink has no limit
    // yet.
    std::string big(1024, 'z');
    EXPECT_STATUS(-12, JB2_Write_Data_Print(write, 0, &written, "%s", big.c_str()));
    EXPECT_STATUS(-500, JB2_Write_Data_Print(write, 0, nullptr, "x"));
    // From offset 14 only two bytes fit below 16. The status is -12, but the count still tells how
    // much was written.
    out.limit = 16;
    EXPECT_STATUS(-12, JB2_Write_Data_Print(write, 14, &written, "abcd"));
    EXPECT_EQ(2u, written);
    JB2_Write_Data_Delete(&write, f.memory());
}

TEST(WriteBits, PacksMostSignificantFirstAndPadsTheLastByte) {
    struct Row {
        std::vector<std::pair<uint32_t, unsigned>> stores;
        std::vector<unsigned char> bytes;
    };
    // In the third row the bits 1, 00 and 11111 share one byte, 0x9F, and the 32-bit value follows
    // on a byte boundary. The second row ends in half a byte, so E is padded to 0xE0.
    const Row rows[] = {
        {{{0b101, 3}}, {0xA0}},
        {{{0xABCDE, 20}}, {0xAB, 0xCD, 0xE0}},
        {{{1, 1}, {0, 2}, {0x1F, 5}, {0xFFFFFFFFu, 32}}, {0x9F, 0xFF, 0xFF, 0xFF, 0xFF}},
        {{{0xFF, 4}}, {0xF0}},  // value bits above n are ignored
        {{}, {}},
    };
    for (const Row& r : rows) {
        MemoryFixture f;
        ByteSink out;
        JB2_Write_Data_S* write = nullptr;
        JB2_Write_Bits_S* bits = nullptr;
        JB2_Write_Data_New(&write, f.memory(), ByteSink::write, &out, nullptr);
        ASSERT_STATUS_OK(JB2_Write_Bits_New(&bits, f.memory(), 0, write, nullptr));
        for (auto [value, n] : r.stores)
            ASSERT_STATUS_OK(JB2_Write_Bits_Store_Bits(bits, value, n));
        // Deleting the writer sends out what is still buffered, including the padded last byte.
        // The sink is complete only after this, and the write object must be deleted later.
        ASSERT_STATUS_OK(JB2_Write_Bits_Delete(&bits, f.memory()));
        JB2_Write_Data_Delete(&write, f.memory());
        EXPECT_EQ(r.bytes, out.bytes);
        EXPECT_EQ(0, f.liveBlocks());
    }
}

TEST(WriteBits, FlushesEvery1024BytesAndReportsShortWrites) {
    MemoryFixture f;
    ByteSink out;
    // Leaves room for the first flush, which ends at 100 + 1024 = 1124, but not for the second,
    // which would end at 2148.
    out.limit = 1500;
    JB2_Write_Data_S* write = nullptr;
    JB2_Write_Bits_S* bits = nullptr;
    JB2_Write_Data_New(&write, f.memory(), ByteSink::write, &out, nullptr);
    ASSERT_STATUS_OK(JB2_Write_Bits_New(&bits, f.memory(), 100, write, nullptr));
    // Fills the buffer exactly. The flush waits for the next store that needs room.
    for (int i = 0; i < 1024; ++i) ASSERT_STATUS_OK(JB2_Write_Bits_Store_Bits(bits, 0x5A, 8));
    EXPECT_TRUE(out.bytes.empty()) << "nothing written before the buffer is full";
    ASSERT_STATUS_OK(JB2_Write_Bits_Store_Bits(bits, 0x5A, 8));
    EXPECT_EQ(1124u, out.bytes.size()) << "1024 bytes at offset 100";
    // One byte is already held since the flush, so 1023 more fill the buffer again without
    // touching the sink.
    for (int i = 0; i < 1023; ++i) ASSERT_STATUS_OK(JB2_Write_Bits_Store_Bits(bits, 0x5A, 8));
    EXPECT_STATUS(-12, JB2_Write_Bits_Store_Bits(bits, 0x5A, 8)) << "the sink stops at 1500";
    // The deletion reports the failed flush as well, yet it still releases the writer, as the live
    // count shows.
    EXPECT_STATUS(-12, JB2_Write_Bits_Delete(&bits, f.memory()));
    JB2_Write_Data_Delete(&write, f.memory());
    EXPECT_EQ(0, f.liveBlocks());
}

TEST(ReadBits, ReadsAcrossBytesAndStopsAtTheEnd) {
    MemoryFixture f;
    const unsigned char data[] = {0xAB, 0xCD, 0xEF};
    JB2_Read_Bit_Buffer_S* reader = nullptr;
    ASSERT_STATUS_OK(JB2_Read_Bit_Buffer_New(&reader, f.memory(), data, 3, nullptr));
    uint32_t value = 0;
    // Takes two bytes and the upper half of the third, leaving 4 bits in hand.
    ASSERT_STATUS_OK(JB2_Read_Bit_Buffer_Get_Bits(reader, &value, 20));
    EXPECT_EQ(0xABCDEu, value);
    const unsigned char* position = nullptr;
    uint64_t remaining = 99;
    // Position and count are in whole bytes, and a byte that has been started counts as used. That
    // gives 0 remaining although 4 bits can still be read. The position points into the caller's
    // array, so the array has to live as long as it is being read.
    ASSERT_STATUS_OK(JB2_Read_Bit_Buffer_Get(reader, &position, &remaining));
    EXPECT_EQ(0u, remaining);
    EXPECT_EQ(data + 3, position);
    EXPECT_STATUS(-13, JB2_Read_Bit_Buffer_Get_Bits(reader, &value, 5)) << "only 4 bits left";
    // Moving to the boundary drops the 4 leftover bits, so even one bit is too many afterwards.
    ASSERT_STATUS_OK(JB2_Read_Bit_Buffer_Go_To_Byte_Boundary(reader));
    EXPECT_STATUS(-13, JB2_Read_Bit_Buffer_Get_Bits(reader, &value, 1));

    const unsigned char more[] = {0x80, 0x01, 0xFF, 0x00, 0x12};
    // Points the same reader at new data; the end reached in the old data no longer counts.
    JB2_Read_Bit_Buffer_Set(reader, more, 5);
    ASSERT_STATUS_OK(JB2_Read_Bit_Buffer_Get_Bits(reader, &value, 1));
    EXPECT_EQ(1u, value);
    // One bit of 0x80 has been read, so this skips the other seven and the next read starts at
    // byte 1.
    ASSERT_STATUS_OK(JB2_Read_Bit_Buffer_Go_To_Byte_Boundary(reader));
    ASSERT_STATUS_OK(JB2_Read_Bit_Buffer_Get(reader, &position, &remaining));
    EXPECT_EQ(more + 1, position);
    EXPECT_EQ(4u, remaining);
    // 32 bits is a full value, joined from the bytes 01 FF 00 12 in one call.
    ASSERT_STATUS_OK(JB2_Read_Bit_Buffer_Get_Bits(reader, &value, 32));
    EXPECT_EQ(0x01FF0012u, value);
    JB2_Read_Bit_Buffer_Delete(&reader, f.memory());
    EXPECT_EQ(0, f.liveBlocks());
}

TEST(Location, GetSetAndNullArguments) {
    MemoryFixture f;
    JB2_Location_S* location = nullptr;
    ASSERT_STATUS_OK(JB2_Location_New(&location, f.memory(), nullptr));
    // Starts at 9 to prove that a new location reports 0 for both values.
    uint64_t offset = 9, length = 9;
    ASSERT_STATUS_OK(JB2_Location_Get(location, &offset, &length));
    EXPECT_EQ(0u, offset);
    EXPECT_EQ(0u, length);
    JB2_Location_Set(location, 40, 0xFFFFFFFF);
    JB2_Location_Get(location, &offset, &length);
    EXPECT_EQ(40u, offset);
    EXPECT_EQ(0xFFFFFFFFu, length);
    // A missing result pointer gives -7 and a missing object -500.
    EXPECT_STATUS(-7, JB2_Location_Get(location, nullptr, &length));
    EXPECT_STATUS(-500, JB2_Location_Get(nullptr, &offset, &length));
    JB2_Location_Delete(&location, f.memory());
    EXPECT_EQ(0, f.liveBlocks());
}

// Each runtime object reports its own text when its allocation fails.
TEST(Runtime, AllocationFailuresReportTheirOwnText) {
    struct Row {
        const char* text;
        // A plain function pointer, so the lambdas in the table may not capture anything.
        long (*make)(JB2_Memory_S*, JB2_Message_S*);
    };
    // Static, so that the lambdas can name them without a capture.
    static ByteSource source;
    static ByteSink out;
    const Row rows[] = {
        {"Unable to allocate read data object!",
         [](JB2_Memory_S* m, JB2_Message_S* s) {
             // The pointer is lost on return, which is fine only because creation is made to fail;
             // an object that was really created would never be released.
             JB2_Read_Data_S* r = nullptr;
             return JB2_Read_Data_New(&r, m, ByteSource::read, &source, s);
         }},
        {"Unable to allocate write data object!",
         [](JB2_Memory_S* m, JB2_Message_S* s) {
             JB2_Write_Data_S* w = nullptr;
             return JB2_Write_Data_New(&w, m, ByteSink::write, &out, s);
         }},
        {"Unable to allocate location object!",
         [](JB2_Memory_S* m, JB2_Message_S* s) {
             JB2_Location_S* l = nullptr;
             return JB2_Location_New(&l, m, s);
         }},
        {"Unable to allocate read bit buffer object!",
         [](JB2_Memory_S* m, JB2_Message_S* s) {
             JB2_Read_Bit_Buffer_S* r = nullptr;
             return JB2_Read_Bit_Buffer_New(&r, m, nullptr, 0, s);
         }},
    };
    for (const Row& r : rows) {
        SinkFixture f;
        // Set after the fixture has built its sink, so the next allocation is the one for the
        // object under test.
        f.allocator().failAt = f.allocator().calls + 1;
        EXPECT_STATUS(-5, r.make(f.memory(), f.sink()));
        EXPECT_EQ((std::vector<std::string>{r.text, ""}), f.messages().texts());
        EXPECT_EQ(91, f.messages().received.front().second);
    }
}

// C linkage lets the name match a function compiled as C; with C++ linkage the linker would look
// for a different symbol.
extern "C" long jbig2_public_header_compiles_as_c(void);

TEST(PublicHeader, CompilesAsC) { EXPECT_STATUS_OK(jbig2_public_header_compiles_as_c()); }
