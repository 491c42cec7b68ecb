// Growable strings, URLs and locations.
#include <cstring>

#include "runtime/memory_fixture.h"
#include "runtime/records.h"

namespace {

using MrcString = mrc_test::CountedMemory;
using MrcUrl = mrc_test::CountedMemory;
using MrcLocation = mrc_test::CountedMemory;

TEST_F(MrcString, BufferNeverShrinks) {
    JPM_String_S* string = nullptr;
    ASSERT_STATUS_OK(JPM_String_New(&string, memory_, "file:///tmp/page.jp2"));
    EXPECT_STREQ("file:///tmp/page.jp2", JPM_String_Get(string));
    EXPECT_EQ(20u, JPM_String_Length(string));
    // The capacity counts the terminating zero: 20 characters need 21 bytes.
    EXPECT_EQ(21u, string->capacity);
    // The address is kept to show that later, shorter texts reuse the same buffer.
    const char* buffer = string->text;

    // The new text needs 6 bytes and fits in the 21 already there, so only the length changes, not
    // the capacity or the address.
    ASSERT_STATUS_OK(JPM_String_Set(string, memory_, "a.jp2"));
    EXPECT_STREQ("a.jp2", JPM_String_Get(string));
    EXPECT_EQ(5u, JPM_String_Length(string));
    EXPECT_EQ(21u, string->capacity);
    EXPECT_EQ(buffer, string->text);

    // Setting null makes the string read as null with length 0 but keeps its buffer for later. The
    // text field is therefore still non-null, and only JPM_String_Get tells whether there is a
    // text.
    ASSERT_STATUS_OK(JPM_String_Set(string, memory_, nullptr));
    EXPECT_EQ(nullptr, JPM_String_Get(string));
    EXPECT_EQ(0u, JPM_String_Length(string));
    EXPECT_EQ(21u, string->capacity);
    EXPECT_EQ(buffer, string->text);

    ASSERT_STATUS_OK(JPM_String_Set(string, memory_, "a text longer than the old buffer"));
    EXPECT_STREQ("a text longer than the old buffer", JPM_String_Get(string));
    // The text has 33 characters and needs 34 bytes, more than the 21 available, so the buffer is
    // replaced by one of exactly that size.
    EXPECT_EQ(34u, string->capacity);
    EXPECT_STATUS_OK(JPM_String_Delete(&string, memory_));
    EXPECT_EQ(nullptr, string);
}

TEST_F(MrcString, FailedGrowthLeavesAnEmptyString) {
    JPM_String_S* string = nullptr;
    ASSERT_STATUS_OK(JPM_String_New(&string, memory_, "ab"));
    FailNextAllocation();
    // Going from 3 bytes to 7 needs a new buffer. Unlike a failed table append or
    // JPM_Memory_Realloc, a failure here loses the old content: "ab" is gone and the string is
    // empty, so a caller cannot fall back on the previous text.
    EXPECT_STATUS(JPM_ERROR_OUT_OF_MEMORY, JPM_String_Set(string, memory_, "abcdef"));
    EXPECT_EQ(nullptr, string->text);
    EXPECT_EQ(0u, string->capacity);
    EXPECT_EQ(0u, JPM_String_Length(string));
    EXPECT_EQ(nullptr, JPM_String_Get(string));
    ASSERT_STATUS_OK(JPM_String_Set(string, memory_, "abcdef"));  // usable again
    EXPECT_STREQ("abcdef", JPM_String_Get(string));
    EXPECT_STATUS_OK(JPM_String_Delete(&string, memory_));
}

TEST_F(MrcString, NullArgumentsDoNothing) {
    EXPECT_STATUS_OK(JPM_String_New(nullptr, memory_, "x"));
    EXPECT_STATUS_OK(JPM_String_Set(nullptr, memory_, "x"));
    EXPECT_EQ(nullptr, JPM_String_Get(nullptr));
    EXPECT_EQ(0u, JPM_String_Length(nullptr));
    JPM_String_S* none = nullptr;
    EXPECT_STATUS_OK(JPM_String_Delete(&none, memory_));
    // That one allocation came from the fixture's SetUp, so none of the calls above asked for
    // memory, not even the constructor that was given a text but no output.
    EXPECT_EQ(1u, allocator_.calls);  // the context record only
}

TEST_F(MrcUrl, FlagWordSplitsIntoVersionAndFlags) {
    JPM_URL_S* url = nullptr;
    ASSERT_STATUS_OK(JPM_URL_New(&url, memory_, nullptr));
    EXPECT_EQ(nullptr, JPM_URL_Get_Location(url));
    EXPECT_EQ(0u, JPM_URL_Get_Length(url));
    // The top byte of the word is the version and the lower 24 bits are the flags, so 0x01000002
    // splits into version 1 and flags 2.
    EXPECT_STATUS_OK(JPM_URL_Set_Flag(url, memory_, 0x01000002u));
    EXPECT_EQ(1u, url->version);
    EXPECT_EQ(2u, JPM_URL_Get_Flag(url));
    // With all bits set, each part shows its full width, and no version bits leak into the flags.
    EXPECT_STATUS_OK(JPM_URL_Set_Flag(url, memory_, 0xFFFFFFFFu));
    EXPECT_EQ(0xFFu, url->version);
    EXPECT_EQ(0xFFFFFFu, JPM_URL_Get_Flag(url));
    EXPECT_EQ(0u, JPM_URL_Get_Flag(nullptr));

    ASSERT_STATUS_OK(JPM_URL_Set_Location(url, memory_, "layer.jb2"));
    EXPECT_STREQ("layer.jb2", JPM_URL_Get_Location(url));
    EXPECT_EQ(9u, JPM_URL_Get_Length(url));
    // An empty text reads back as null, just like a URL that never had one, so callers have only
    // one form of "no location" to test for.
    ASSERT_STATUS_OK(JPM_URL_Set_Location(url, memory_, ""));
    EXPECT_EQ(nullptr, JPM_URL_Get_Location(url));
    EXPECT_STATUS_OK(JPM_URL_Delete(&url, memory_));
    EXPECT_EQ(nullptr, url);
}

TEST_F(MrcUrl, FailedTextReleasesTheRecord) {
    // Starting from a non-null address shows that the failed constructor cleared the output
    // itself.
    JPM_URL_S* url = reinterpret_cast<JPM_URL_S*>(0x1);
    // Record, then string record: fail the string record.
    allocator_.failAt = allocator_.calls + 2;
    // The URL record was already allocated when the string record is refused, so the constructor
    // has to give it back. The fixture's teardown would report it as a leak.
    EXPECT_STATUS(JPM_ERROR_OUT_OF_MEMORY, JPM_URL_New(&url, memory_, "x"));
    EXPECT_EQ(nullptr, url);
}

TEST_F(MrcLocation, SetAndGet) {
    JPM_Location_S* location = nullptr;
    ASSERT_STATUS_OK(JPM_Location_New(&location, memory_));
    // The made-up address and the sevens show that a new location really writes null, 0 and 0 over
    // them.
    JPM_Data_Reference_S* reference = reinterpret_cast<JPM_Data_Reference_S*>(0x10);
    uint64_t offset = 7, length = 7;
    ASSERT_STATUS_OK(JPM_Location_Get(location, &reference, &offset, &length));
    EXPECT_EQ(nullptr, reference);
    EXPECT_EQ(0u, offset);
    EXPECT_EQ(0u, length);

    // The location only stores this pointer and hands it back. The address points to no real
    // object, so Set, Get and Delete must not follow or free it, and a real reference stays with
    // its owner.
    auto* fake = reinterpret_cast<JPM_Data_Reference_S*>(0x20);
    ASSERT_STATUS_OK(JPM_Location_Set(location, memory_, fake, 1000, 24));
    ASSERT_STATUS_OK(JPM_Location_Get(location, &reference, &offset, &length));
    EXPECT_EQ(fake, reference);
    EXPECT_EQ(1000u, offset);
    EXPECT_EQ(24u, length);

    // A missing output: nothing written.
    reference = nullptr;
    // One missing output stops the whole call, so the reference stays null here instead of
    // becoming the stored address again.
    ASSERT_STATUS_OK(JPM_Location_Get(location, &reference, &offset, nullptr));
    EXPECT_EQ(nullptr, reference);
    // A null location: null, 0, 0.
    ASSERT_STATUS_OK(JPM_Location_Get(nullptr, &reference, &offset, &length));
    EXPECT_EQ(nullptr, reference);
    // The offset still held 1000 from the earlier Get, so the 0 shows that a null location
    // overwrites the outputs instead of leaving them alone.
    EXPECT_EQ(0u, offset);
    EXPECT_STATUS_OK(JPM_Location_Delete(&location, memory_));
    EXPECT_EQ(nullptr, location);
}

}  // namespace
