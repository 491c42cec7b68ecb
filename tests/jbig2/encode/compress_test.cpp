// Compression interface and encoder driver: the property table and its
// texts, the first-row checks, frozen properties, the segment sequence, and
// the end of a handle. What the encoder writes is decoded by jbig2dec.
#include <gtest/gtest.h>

#include <new>

#include "encoder_test_support.h"
#include "jbig2/jbig2.h"

using namespace jbig2test;

namespace {

// Drives the public compression calls and checks their status codes, the texts they report and the
// bytes they export. The fixture starts a handle before each of its tests and ends it afterwards,
// and all memory goes through a counting allocator, so a leak in any path shows at teardown. A
// handle takes its properties first, then its rows, then the end call; the first accepted row
// closes the properties. The tests outside the fixture either start handles with allocators that
// fail or throw, or encode a whole page and walk the exported bytes.
class CompressHandle : public ::testing::Test {
  protected:
    // A fatal failure here makes GoogleTest skip the test body but still run TearDown, which copes
    // because handle_ starts as null.
    void SetUp() override {
        ASSERT_STATUS_OK(JB2_Compress_Start(&handle_, CountingAllocator::alloc, &allocator_,
                                            CountingAllocator::free, &allocator_,
                                            Messages::callback, &messages_));
    }
    void TearDown() override {
        // A test may end the handle itself, which sets handle_ to null, so it is not ended twice.
        // The null second argument asks for no document, and the call must then succeed even when
        // rows are still due.
        if (handle_) {
            EXPECT_STATUS_OK(JB2_Compress_End(&handle_, nullptr));
        }
        EXPECT_EQ(0u, allocator_.liveBlocks());
    }
    unsigned long get(unsigned long key) {
        // A value that no test expects: if the call reports success without writing its result,
        // the comparisons with expected values fail.
        unsigned long value = 12345;
        EXPECT_STATUS_OK(JB2_Compress_Get_Property(handle_, key, &value));
        return value;
    }
    // Reports pile up over the life of the fixture, so this must be read straight after the call
    // under test. No report at all gives an empty string, which differs from every expected text.
    std::string lastReport() {
        auto reports = messages_.reports();
        return reports.empty() ? "" : reports.back();
    }

    // The handle is given the addresses of this member and the next, so both must outlive it;
    // TearDown ends the handle before the fixture is destroyed.
    CountingAllocator allocator_;
    Messages messages_;
    JB2_Handle_Compress handle_ = nullptr;
};

// One key with a value that must be refused, a value that must be taken, and the exact text
// reported for the refusal.
struct PropertyCase {
    unsigned long key;
    unsigned long refused;
    unsigned long accepted;
    const char* text;
};

}  // namespace

TEST_F(CompressHandle, DefaultsOfEveryKey) {
    // Nothing has been set yet. Width, height and both resolutions read as 0, a value their
    // setters refuse, so 0 there means not set.
    const std::pair<unsigned long, unsigned long> defaults[] = {
        {JB2_PROP_COMPRESS_WIDTH, 0},
        {JB2_PROP_COMPRESS_HEIGHT, 0},
        {JB2_PROP_COMPRESS_X_RESOLUTION, 0},
        {JB2_PROP_COMPRESS_Y_RESOLUTION, 0},
        {JB2_PROP_COMPRESS_BITMAP_CODER, JB2_BITMAP_CODER_ARITHMETIC},
        {JB2_PROP_COMPRESS_GENERIC_TEMPLATE, 0},
        {JB2_PROP_COMPRESS_TEXT_TEMPLATE, 0},
        {JB2_PROP_COMPRESS_SYMBOL_MATCHING, JB2_SYMBOL_MATCHING_CLASS_BASED},
        {JB2_PROP_COMPRESS_MATCH_QUALITY, 5},
        {JB2_PROP_COMPRESS_ENCODING_MODE, JB2_ENCODING_LOSSLESS}};
    for (auto [key, value] : defaults) EXPECT_EQ(value, get(key)) << key;
}

TEST_F(CompressHandle, RefusedValuesKeepTheOldValueAndSayWhy) {
    // Several refused values sit right at the limit: 4 where templates end at 3, 11 where quality
    // ends at 10, and 0 for sizes that must be positive.
    const PropertyCase cases[] = {
        {JB2_PROP_COMPRESS_WIDTH, 0, 100, "Width must be larger than 0!"},
        {JB2_PROP_COMPRESS_HEIGHT, 0, 7, "Height must be larger than 0!"},
        {JB2_PROP_COMPRESS_X_RESOLUTION, 0, 11811, "X Resolution must be larger than 0!"},
        {JB2_PROP_COMPRESS_Y_RESOLUTION, 0, 11811, "Y Resolution must be larger than 0!"},
        {JB2_PROP_COMPRESS_BITMAP_CODER, 15, 10,
         "Only MMR and Arithmetic bitmap coders supported!"},
        {JB2_PROP_COMPRESS_GENERIC_TEMPLATE, 4, 3, "Generic template must be less than 4!"},
        {JB2_PROP_COMPRESS_TEXT_TEMPLATE, 4, 2, "Text template must be less than 4!"},
        {JB2_PROP_COMPRESS_SYMBOL_MATCHING, 3, 2, "Invalid symbol matching mode!"},
        {JB2_PROP_COMPRESS_MATCH_QUALITY, 11, 10,
         "Symbol matching quality must be less than or equal to 10!"},
        {JB2_PROP_COMPRESS_ENCODING_MODE, 2, 1, "Encoding mode must be set to 0 or 1!"},
    };
    for (const PropertyCase& c : cases) {
        // For the match quality, for example, this reads 5, then 11 is refused with -11, the key
        // still reads 5, and 10 is taken and read back.
        unsigned long before = get(c.key);
        EXPECT_STATUS(-11, JB2_Compress_Set_Property(handle_, c.key, c.refused)) << c.key;
        EXPECT_EQ(c.text, lastReport());
        EXPECT_EQ(before, get(c.key));
        EXPECT_STATUS_OK(JB2_Compress_Set_Property(handle_, c.key, c.accepted)) << c.key;
        EXPECT_EQ(c.accepted, get(c.key));
    }
}

TEST_F(CompressHandle, UnknownKeysAndNullArguments) {
    // An unknown key answers -8 for both set and get, distinct from the -11 of a known key with a
    // bad value.
    EXPECT_STATUS(-8, JB2_Compress_Set_Property(handle_, 15, 1));
    EXPECT_EQ("Invalid property key (15)!", lastReport());
    unsigned long value = 0;
    EXPECT_STATUS(-8, JB2_Compress_Get_Property(handle_, 15, &value));
    EXPECT_EQ("Invalid property key (15)!", lastReport());
    EXPECT_STATUS(-7, JB2_Compress_Get_Property(handle_, JB2_PROP_COMPRESS_WIDTH, nullptr));
    EXPECT_EQ("Null pointer passed to JB2_Compress_Get_Property!", lastReport());
    EXPECT_STATUS(-7, JB2_Compress_Line(handle_, nullptr));
    EXPECT_EQ("Empty line buffer passed to JB2_Compress_Line!", lastReport());
    // A null handle is checked ahead of the other arguments: the row call below passes two nulls
    // and must answer -1, not the -7 of a null row. Only the status is checked, as the message
    // callback was registered with a handle.
    EXPECT_STATUS(-1, JB2_Compress_Set_Property(nullptr, JB2_PROP_COMPRESS_WIDTH, 1));
    EXPECT_STATUS(-1, JB2_Compress_Line(nullptr, nullptr));
    EXPECT_STATUS(-1, JB2_Compress_End(nullptr, nullptr));
}

TEST_F(CompressHandle, FirstRowChecks) {
    const unsigned char row[2] = {0xFF, 0xFF};
    // The checks run in a fixed order: width, height, then the coding mode. Each step below
    // repairs one problem and so meets the next.
    EXPECT_STATUS(-11, JB2_Compress_Line(handle_, row));
    EXPECT_EQ("Width must be larger than 0!", lastReport());
    JB2_Compress_Set_Property(handle_, JB2_PROP_COMPRESS_WIDTH, 16);
    EXPECT_STATUS(-11, JB2_Compress_Line(handle_, row));
    EXPECT_EQ("Height must be larger than 0!", lastReport());
    JB2_Compress_Set_Property(handle_, JB2_PROP_COMPRESS_HEIGHT, 2);
    // Each of these two values is valid alone, so both setters accept them; only the row call sees
    // the combination and refuses it.
    JB2_Compress_Set_Property(handle_, JB2_PROP_COMPRESS_SYMBOL_MATCHING, 0);
    JB2_Compress_Set_Property(handle_, JB2_PROP_COMPRESS_ENCODING_MODE, 1);
    EXPECT_STATUS(-11, JB2_Compress_Line(handle_, row));
    EXPECT_EQ("Lossy encoding is only possible with symbol matching!", lastReport());
    // Refused rows leave the properties open.
    EXPECT_STATUS_OK(JB2_Compress_Set_Property(handle_, JB2_PROP_COMPRESS_ENCODING_MODE, 0));
    // Drops the earlier refusals, so that the count of two covers only what the accepted row
    // reports.
    messages_.received.clear();
    EXPECT_STATUS_OK(JB2_Compress_Line(handle_, row));
    auto reports = messages_.reports();
    ASSERT_EQ(2u, reports.size());
    EXPECT_EQ("X Resolution is set to 0 dpm!", reports[0]);
    EXPECT_EQ("Y Resolution is set to 0 dpm!", reports[1]);
    EXPECT_EQ(JB2_MESSAGE_WARNING, messages_.received[0].second);
    // Frozen now, even for an unchanged value.
    EXPECT_STATUS(-20, JB2_Compress_Set_Property(handle_, JB2_PROP_COMPRESS_WIDTH, 16));
    EXPECT_EQ("Compression has started and properties cannot now be altered!", lastReport());
    // The freeze is tested before the key: unknown key 99 now answers -20 instead of -8.
    EXPECT_STATUS(-20, JB2_Compress_Set_Property(handle_, 99, 16));
    // Reading is still allowed after the freeze.
    EXPECT_EQ(16u, get(11));
}

TEST_F(CompressHandle, EndBeforeTheLastRowGivesNoDocumentButReleases) {
    JB2_Compress_Set_Property(handle_, JB2_PROP_COMPRESS_WIDTH, 8);
    JB2_Compress_Set_Property(handle_, JB2_PROP_COMPRESS_HEIGHT, 3);
    JB2_Compress_Set_Property(handle_, JB2_PROP_COMPRESS_SYMBOL_MATCHING, 0);
    const unsigned char row[1] = {0x81};
    // One row of three, so the page is unfinished when the end call asks for a document.
    ASSERT_STATUS_OK(JB2_Compress_Line(handle_, row));
    JB2_Handle_Document document = nullptr;
    // The call fails but must still release everything and clear the handle. TearDown then skips
    // its own end call and only counts the blocks left.
    EXPECT_STATUS(-21, JB2_Compress_End(&handle_, &document));
    EXPECT_EQ(nullptr, handle_);
    EXPECT_EQ(nullptr, document);
    EXPECT_EQ("Unable to create document handle : Compression has not yet finished!", lastReport());
}

TEST_F(CompressHandle, RowsPastTheLastAreRefused) {
    JB2_Compress_Set_Property(handle_, JB2_PROP_COMPRESS_WIDTH, 1);
    JB2_Compress_Set_Property(handle_, JB2_PROP_COMPRESS_HEIGHT, 1);
    JB2_Compress_Set_Property(handle_, JB2_PROP_COMPRESS_SYMBOL_MATCHING, 0);
    const unsigned char row[1] = {0x80};
    // A page one row high is complete after this call, so the same row again must be refused.
    ASSERT_STATUS_OK(JB2_Compress_Line(handle_, row));
    EXPECT_STATUS(-500, JB2_Compress_Line(handle_, row));
    EXPECT_EQ("Error compressing line!", lastReport());
}

TEST(CompressStart, NullArgumentsAndFailedAllocations) {
    CountingAllocator allocator;
    JB2_Handle_Compress handle = nullptr;
    EXPECT_STATUS(-1, JB2_Compress_Start(nullptr, CountingAllocator::alloc, &allocator,
                                         CountingAllocator::free, &allocator, nullptr, nullptr));
    EXPECT_STATUS(-2, JB2_Compress_Start(&handle, nullptr, &allocator, CountingAllocator::free,
                                         &allocator, nullptr, nullptr));
    EXPECT_STATUS(-3, JB2_Compress_Start(&handle, CountingAllocator::alloc, &allocator, nullptr,
                                         &allocator, nullptr, nullptr));
    // The argument checks come before any allocation, so the refused calls leave the counter
    // untouched.
    EXPECT_EQ(0u, allocator.calls);
    // Each pass makes a later allocation fail, with a fresh allocator so that counting starts
    // over. Going past the number of allocations that the start call makes would let it succeed
    // and break the -5 expectation.
    for (size_t failAt = 1; failAt <= 4; ++failAt) {
        CountingAllocator failing;
        failing.failAt = failAt;
        Messages messages;
        EXPECT_STATUS(-5, JB2_Compress_Start(&handle, CountingAllocator::alloc, &failing,
                                             CountingAllocator::free, &failing, Messages::callback,
                                             &messages))
            << failAt;
        // A failed start must leave no half-built handle and must give back the blocks it got
        // before the failure.
        EXPECT_EQ(nullptr, handle);
        EXPECT_EQ(0u, failing.liveBlocks()) << failAt;
        EXPECT_FALSE(messages.reports().empty()) << failAt;
    }
}

namespace {

// A host whose alloc callback is built on operator new throws instead of
// answering null.
struct ThrowingAllocator {
    CountingAllocator counting;
    // The param is the wrapper itself, not its counter, so alloc and free must both be registered
    // with the wrapper's address.
    static void* alloc(unsigned long size, void* param) {
        void* block =
            CountingAllocator::alloc(size, &static_cast<ThrowingAllocator*>(param)->counting);
        // The exception passes through the library's own frames, so it has to be turned into a
        // status before the public call returns.
        if (!block) throw std::bad_alloc();
        return block;
    }
    static long free(void* block, void* param) {
        return CountingAllocator::free(block, &static_cast<ThrowingAllocator*>(param)->counting);
    }
};

}  // namespace

// Running out of memory is -5 at the boundary whether the allocation answers
// null or throws std::bad_alloc (as the standard allocator inside the codec does).
TEST(Boundary, AnAllocationThatThrowsIsOutOfMemory) {
    ThrowingAllocator compress;
    compress.counting.failAt = 1;
    JB2_Handle_Compress handle = nullptr;
    EXPECT_STATUS(JB2_ERROR_OUT_OF_MEMORY,
                  JB2_Compress_Start(&handle, ThrowingAllocator::alloc, &compress,
                                     ThrowingAllocator::free, &compress, nullptr, nullptr));
    EXPECT_EQ(nullptr, handle);
    EXPECT_EQ(0u, compress.counting.liveBlocks());

    ThrowingAllocator document;
    document.counting.failAt = 1;
    // The content plays no part: the first allocation fails, and that must decide the status.
    ByteSource source(Bytes(16, 0));
    JB2_Handle_Document opened = nullptr;
    EXPECT_STATUS(
        JB2_ERROR_OUT_OF_MEMORY,
        JB2_Document_Start(&opened, ThrowingAllocator::alloc, &document, ThrowingAllocator::free,
                           &document, ByteSource::read, &source, nullptr, nullptr));
    EXPECT_EQ(nullptr, opened);
    EXPECT_EQ(0u, document.counting.liveBlocks());
}

TEST(Encoder, OnePixelPageHasTheFourSegments) {
    Bitmap b(1, 1);
    b.set(0, 0);
    Encoded e = encodeWithApi(b, {}, JB2_EXPORT_JBIG2_FILE);
    ASSERT_STATUS_OK(e.status);
    // File header: ID string, sequential organisation, one page.
    const Bytes header = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x01, 0, 0, 0, 1};
    // Guards the 13-byte slice taken on the next line.
    ASSERT_GE(e.bytes.size(), header.size());
    EXPECT_EQ(header, Bytes(e.bytes.begin(), e.bytes.begin() + 13));
    // Segment types 48, 38, 49, 51 in that order, page associations 1, 1, 1, 0.
    std::vector<std::pair<int, int>> seen;
    size_t at = 13;
    // Eleven bytes is the short segment header: number (4), flags (1), referred-to count (1), page
    // (1) and data length (4). A segment that refers to others would have a longer header, and
    // this walk would not fit it.
    while (at + 11 <= e.bytes.size()) {
        // The low six bits of the flags byte hold the segment type.
        int type = e.bytes[at + 4] & 0x3F;
        int page = e.bytes[at + 6];
        uint32_t length = (uint32_t{e.bytes[at + 7]} << 24) | (uint32_t{e.bytes[at + 8]} << 16) |
                          (uint32_t{e.bytes[at + 9]} << 8) | e.bytes[at + 10];
        seen.emplace_back(type, page);
        // The page information, for example, starts at 13 and has 19 data bytes, so the next
        // header is at 13 + 11 + 19 = 43.
        at += 11 + length;
    }
    EXPECT_EQ((std::vector<std::pair<int, int>>{{48, 1}, {38, 1}, {49, 1}, {51, 0}}), seen);
    // The lengths must add up to the exact end of the file. A tail shorter than a header would end
    // the loop unnoticed but fail here.
    EXPECT_EQ(e.bytes.size(), at);
    if (paperon::test::hasTool("jbig2dec")) {
        Bitmap decoded = runJbig2dec(e.bytes);
        EXPECT_EQ(b.rows, decoded.rows);
    }
}

TEST(Encoder, PageInformationCarriesResolutionAndFlags) {
    Bitmap b = makePage(40, 30, 4);
    // The two resolutions differ, so fields written in swapped order would be caught.
    Encoded e = encodeWithApi(
        b, {{JB2_PROP_COMPRESS_X_RESOLUTION, 11811}, {JB2_PROP_COMPRESS_Y_RESOLUTION, 3937}},
        JB2_EXPORT_JBIG2_FILE);
    ASSERT_STATUS_OK(e.status);
    // Page information data follows the 13-byte file header and 11-byte segment header.
    const unsigned char* info = e.bytes.data() + 13 + 11;
    // Fields are big-endian: 11811 is stored as 00 00 2E 23.
    auto u32 = [](const unsigned char* p) {
        return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    };
    EXPECT_EQ(40u, u32(info));
    EXPECT_EQ(30u, u32(info + 4));
    EXPECT_EQ(11811u, u32(info + 8));
    EXPECT_EQ(3937u, u32(info + 12));
    EXPECT_EQ(0x51, info[16]);
    // The last two bytes are the striping field, zero for a page without stripes.
    EXPECT_EQ(0, info[17]);
    EXPECT_EQ(0, info[18]);
}
