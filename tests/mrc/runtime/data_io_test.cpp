// Read and write wrappers: what reaches the callbacks, big-endian words and
// reference counts.
#include <cstring>
#include <string>
#include <vector>

#include "runtime/memory_fixture.h"

namespace {

using MrcDataIo = mrc_test::CountedMemory;

// A file in memory that records the location text of every call.
struct FakeFile {
    // Both callbacks get this object back through param, so the tests can inspect the contents and
    // the recorded locations after a call.
    std::vector<unsigned char> bytes;
    std::vector<std::string> locations;  // "<main>" for null

    static uint64_t Read(unsigned char* buffer, uint64_t offset, uint64_t length,
                         const char* location, void* param) {
        auto* self = static_cast<FakeFile*>(param);
        self->locations.push_back(location ? location : "<main>");
        // This test has to come before the subtraction below, which would wrap around for an
        // offset past the end.
        if (offset >= self->bytes.size()) return 0;
        // A read that runs past the end is cut short: with 6 bytes in the file, offset 3 and
        // length 4 give 3 bytes.
        const uint64_t n = std::min<uint64_t>(length, self->bytes.size() - offset);
        std::memcpy(buffer, self->bytes.data() + offset, n);
        return n;
    }
    static uint64_t Write(const unsigned char* buffer, uint64_t offset, uint64_t length,
                          const char* location, void* param) {
        auto* self = static_cast<FakeFile*>(param);
        self->locations.push_back(location ? location : "<main>");
        // The file grows to cover the written range and resize fills any gap with zeros. Three
        // bytes written at offset 5 of an empty file make it 8 bytes long, with bytes 0 to 4 zero.
        if (self->bytes.size() < offset + length) self->bytes.resize(offset + length);
        std::memcpy(self->bytes.data() + offset, buffer, length);
        return length;
    }
};

TEST_F(MrcDataIo, ReadULongIsBigEndianAndNeedsFourBytes) {
    FakeFile file{{0x00, 0x00, 0x01, 0x0C, 0xAA, 0xBB}, {}};
    JPM_Read_Data_S* read = nullptr;
    ASSERT_STATUS_OK(JPM_Read_Data_New(&read, memory_, FakeFile::Read, &file));
    uint32_t value = 0;
    EXPECT_EQ(4, JPM_Read_Data_ULong(read, &value, 0, nullptr));
    // The bytes 00 00 01 0C with the most significant first are 0x10C, which is 256 + 12 = 268.
    EXPECT_EQ(268u, value);
    // A recognisable value shows that the failed read below leaves the output alone.
    value = 0xDEADBEEF;
    // The callback can supply only 3 of the 4 bytes from offset 3. The result is 0, not 3, so a
    // partial word counts as nothing read.
    EXPECT_EQ(0, JPM_Read_Data_ULong(read, &value, 3, nullptr));  // three bytes left
    EXPECT_EQ(0xDEADBEEFu, value);
    EXPECT_STATUS_OK(JPM_Read_Data_Delete(&read, memory_));
    EXPECT_EQ(nullptr, read);
}

TEST_F(MrcDataIo, LocationTextIsNullForTheMainFile) {
    FakeFile file{std::vector<unsigned char>(16, 1), {}};
    JPM_Read_Data_S* read = nullptr;
    ASSERT_STATUS_OK(JPM_Read_Data_New(&read, memory_, FakeFile::Read, &file));

    JPM_URL_S* noText = nullptr;
    JPM_URL_S* emptyText = nullptr;
    JPM_URL_S* named = nullptr;
    ASSERT_STATUS_OK(JPM_URL_New(&noText, memory_, nullptr));
    ASSERT_STATUS_OK(JPM_URL_New(&emptyText, memory_, ""));
    ASSERT_STATUS_OK(JPM_URL_New(&named, memory_, "mask.jb2"));
    // The four references cover the ways a location can lack a name, and one that has it: no URL
    // at all, a URL with null text, a URL with empty text, and a URL with a real name.
    JPM_Data_Reference_S* refs[4] = {};
    ASSERT_STATUS_OK(JPM_Data_Reference_New(&refs[0], memory_, nullptr));
    ASSERT_STATUS_OK(JPM_Data_Reference_New(&refs[1], memory_, noText));
    ASSERT_STATUS_OK(JPM_Data_Reference_New(&refs[2], memory_, emptyText));
    ASSERT_STATUS_OK(JPM_Data_Reference_New(&refs[3], memory_, named));

    unsigned char buffer[4];
    // A null reference is the fifth case and is read first, so the expected list has five entries
    // for four references.
    EXPECT_EQ(4u, JPM_Read_Data_Array(read, buffer, 0, 4, nullptr));
    for (auto* ref : refs) EXPECT_EQ(4u, JPM_Read_Data_Array(read, buffer, 0, 4, ref));
    // FakeFile records "<main>" only when it receives a null pointer. An empty string passed
    // through unchanged would show up as "" and fail the comparison.
    const std::vector<std::string> expected = {"<main>", "<main>", "<main>", "<main>", "mask.jb2"};
    EXPECT_EQ(expected, file.locations);

    // Each reference releases its URL too, so the three URLs are not deleted separately. The
    // fixture's leak check at teardown would catch one left behind. The loop variable is a
    // reference to the pointer because Delete sets it to null.
    for (auto*& ref : refs) EXPECT_STATUS_OK(JPM_Data_Reference_Delete(&ref, memory_));
    EXPECT_STATUS_OK(JPM_Read_Data_Delete(&read, memory_));
}

TEST_F(MrcDataIo, WriteReturnsTheCallbacksCount) {
    FakeFile file;
    JPM_Write_Data_S* write = nullptr;
    ASSERT_STATUS_OK(JPM_Write_Data_New(&write, memory_, FakeFile::Write, &file));
    const unsigned char data[3] = {1, 2, 3};
    // Writing 3 bytes at offset 5 ends at 8, so the file becomes 8 bytes long and its last byte,
    // at index 7, is data[2].
    EXPECT_EQ(3u, JPM_Write_Data_Array(write, data, 5, 3, nullptr));
    EXPECT_EQ(8u, file.bytes.size());
    EXPECT_EQ(3, file.bytes[7]);
    EXPECT_STATUS_OK(JPM_Write_Data_Delete(&write, memory_));
}

TEST_F(MrcDataIo, WrappersLiveUntilTheirLastReference) {
    FakeFile file;
    JPM_Read_Data_S* read = nullptr;
    JPM_Write_Data_S* write = nullptr;
    ASSERT_STATUS_OK(JPM_Read_Data_New(&read, memory_, FakeFile::Read, &file));
    ASSERT_STATUS_OK(JPM_Write_Data_New(&write, memory_, FakeFile::Write, &file));
    // Creation counts as the first reference and this adds a second, so each wrapper needs two
    // deletes.
    EXPECT_STATUS_OK(JPM_Read_Data_Add_Ref(read));
    EXPECT_STATUS_OK(JPM_Write_Data_Add_Ref(write));
    // Delete takes the address of the pointer and clears it only when the last reference goes.
    // These copies show that the first delete left the pointers unchanged.
    JPM_Read_Data_S* heldRead = read;
    JPM_Write_Data_S* heldWrite = write;
    EXPECT_STATUS_OK(JPM_Read_Data_Delete(&read, memory_));
    EXPECT_STATUS_OK(JPM_Write_Data_Delete(&write, memory_));
    EXPECT_EQ(heldRead, read);
    EXPECT_EQ(heldWrite, write);
    // The three blocks are the context record from the fixture and one record for each wrapper.
    EXPECT_EQ(3u, allocator_.liveBlocks());
    EXPECT_STATUS_OK(JPM_Read_Data_Delete(&read, memory_));
    EXPECT_STATUS_OK(JPM_Write_Data_Delete(&write, memory_));
    EXPECT_EQ(nullptr, read);
    EXPECT_EQ(nullptr, write);
}

TEST_F(MrcDataIo, NullCallbackCreatesNothing) {
    JPM_Read_Data_S* read = nullptr;
    JPM_Write_Data_S* write = nullptr;
    // A missing callback is reported as success with no object, so a caller has to check the
    // pointer as well as the status.
    EXPECT_STATUS_OK(JPM_Read_Data_New(&read, memory_, nullptr, nullptr));
    EXPECT_STATUS_OK(JPM_Write_Data_New(&write, memory_, nullptr, nullptr));
    EXPECT_EQ(nullptr, read);
    EXPECT_EQ(nullptr, write);
    // The FakeFile declared next does not use up the armed failure, since its vectors do not
    // allocate through allocator_. The wrapper's record is the next allocation counted there.
    FailNextAllocation();
    FakeFile file;
    EXPECT_STATUS(JPM_ERROR_OUT_OF_MEMORY,
                  JPM_Read_Data_New(&read, memory_, FakeFile::Read, &file));
    EXPECT_EQ(nullptr, read);
}

}  // namespace
