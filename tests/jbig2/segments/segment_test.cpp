// Segment headers (read, written, measured), the segment list, and the
// fixed fields of page information, region and dictionary segments.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "jbig2_test_support.h"
#include "segments/jb2_file.h"
#include "segments/region_fields.h"
#include "segments/symbol_dict.h"
#include "test_support.h"

using namespace jbig2test;
using Bytes = std::vector<unsigned char>;

namespace {

// A source over bytes, a file to look referred-to segments up in, and a sink.
struct Reader : SinkFixture {
    // The read object keeps a pointer to this member. The destructor deletes that object in its
    // body, before the members are destroyed, so the source outlives it.
    ByteSource source;
    JB2_Read_Data_S* read = nullptr;
    JB2_File_S* file = nullptr;
    explicit Reader(Bytes bytes) {
        source.bytes = std::move(bytes);
        JB2_Read_Data_New(&read, memory(), ByteSource::read, &source, nullptr);
        JB2_File_New_Create(&file, memory(), nullptr);
    }
    ~Reader() {
        JB2_File_Delete(&file, memory());
        JB2_Read_Data_Delete(&read, memory());
        EXPECT_EQ(0, liveBlocks() - 1) << "only the sink is left";
    }
    // On success the segment belongs to the caller, who must delete it before the reader goes out
    // of scope, or the block count in the destructor fails. Referred-to numbers are looked up in a
    // file that holds no segments, so they stay unresolved.
    long parse(JB2_Segment_S** s, uint64_t offset = 0) {
        return JB2_Segment_New_Read_and_Parse(s, memory(), file, read, offset, sink());
    }
};

// Checks three lengths against each other on each use: the one the writer reports, the bytes that
// arrived in the sink, and the one computed without writing.
Bytes writeHeader(JB2_Segment_S* s, JB2_Memory_S* memory) {
    ByteSink out;
    JB2_Write_Data_S* write = nullptr;
    JB2_Write_Data_New(&write, memory, ByteSink::write, &out, nullptr);
    uint64_t length = 0;
    EXPECT_STATUS_OK(JB2_Segment_Write_Header(s, write, 0, &length, nullptr));
    EXPECT_EQ(length, out.bytes.size());
    EXPECT_EQ(length, JB2_Segment_Get_Header_Length(s));
    JB2_Write_Data_Delete(&write, memory);
    return out.bytes;
}

}  // namespace

TEST(SegmentHeader, ReadsTheShortForm) {
    // Number 5 in four bytes, then 0x26, which is type 38 with bit 6 clear for a one-byte page
    // association. No referred-to segments, page 1 and a data length of 0x20 follow, so the header
    // has 4 + 1 + 1 + 1 + 4 = 11 bytes.
    Reader r({0x00, 0x00, 0x00, 0x05, 0x26, 0x00, 0x01, 0x00, 0x00, 0x00, 0x20});
    JB2_Segment_S* s = nullptr;
    ASSERT_STATUS_OK(r.parse(&s));
    EXPECT_EQ(5u, JB2_Segment_Get_Number(s));
    EXPECT_EQ(38, JB2_Segment_Get_Type(s));
    EXPECT_EQ(1u, JB2_Segment_Get_Page_Association(s));
    EXPECT_EQ(0, s->pageAssociationSize);
    EXPECT_EQ(0u, JB2_Segment_Get_Number_Of_Referred_To_Segments(s));
    EXPECT_EQ(0, s->retain);
    EXPECT_EQ(32u, JB2_Segment_Get_Data_Read_Length(s));
    EXPECT_EQ(11u, JB2_Segment_Get_Header_Length(s));
    // Writing the parsed segment again must give the input bytes, so the data length read from the
    // header is kept although no data was loaded.
    EXPECT_EQ(r.source.bytes, writeHeader(s, r.memory()));
    JB2_Segment_Delete(&s);
}

TEST(SegmentHeader, ReferredToNumberWidthsFollowTheOwnNumber) {
    struct Row {
        uint64_t number;
        uint64_t referredCount;
        size_t numberWidth;
    };
    // The width depends on the segment's own number, since the numbers referred to are lower: up
    // to 256 one byte is enough, up to 65536 two, and above that four. The rows sit on both sides
    // of each limit.
    const Row rows[] = {{256, 2, 1},   {257, 2, 2},   {300, 2, 2},
                        {65536, 3, 2}, {65537, 1, 4}, {70000, 5, 4}};
    for (const Row& row : rows) {
        MemoryFixture f;
        JB2_Segment_S* s = nullptr;
        ASSERT_STATUS_OK(JB2_Segment_New_Create(&s, f.memory(), row.number, 6, nullptr));
        JB2_Segment_Set_Page_Association(s, 1);
        ASSERT_STATUS_OK(
            JB2_Segment_Set_Number_Of_Referred_To_Segments(s, row.referredCount, nullptr));
        std::vector<JB2_Segment_S*> referred;
        for (uint64_t i = 0; i < row.referredCount; ++i) {
            JB2_Segment_S* r = nullptr;
            // The first number, 2, would fit one byte in every row, but it must be written as wide
            // as the others. The remaining ones use the highest number allowed, and in rows with
            // more than two references that number repeats.
            JB2_Segment_New_Create(&r, f.memory(), i == 0 ? 2 : row.number - 1, 0, nullptr);
            ASSERT_STATUS_OK(JB2_Segment_Set_Referred_To_Segment(s, i, r));
            EXPECT_EQ(1, r->retain) << "a referred-to segment must be retained";
            referred.push_back(r);
        }
        Bytes header = writeHeader(s, f.memory());
        // Up to four references fit the short form, one byte with the count in its top three bits.
        // The long form has a four-byte count and one retention bit for each reference and for the
        // segment itself, rounded up to bytes: 5 references need (5 + 1 + 7) / 8 = 1 byte, so 5 in
        // all.
        size_t countPart = row.referredCount <= 4 ? 1 : 4 + (row.referredCount + 1 + 7) / 8;
        // The parts are number, flags, count, references, page and data length. For number 70000
        // with 5 references that is 4 + 1 + 5 + 20 + 1 + 4 = 35.
        EXPECT_EQ(4 + 1 + countPart + row.referredCount * row.numberWidth + 1 + 4, header.size())
            << row.number;
        if (row.referredCount <= 4)
            EXPECT_EQ(row.referredCount << 5, header[5]) << "count in the top bits";
        else
            EXPECT_EQ((Bytes{0xE0, 0x00, 0x00, 0x05}),
                      Bytes(header.begin() + 5, header.begin() + 9));
        for (JB2_Segment_S* r : referred) JB2_Segment_Delete(&r);
        JB2_Segment_Delete(&s);
        EXPECT_EQ(0, f.liveBlocks());
    }
}

// Every segment type with referred-to segments in both forms and both page
// association widths: written, read back and written again, byte for byte.
TEST(SegmentHeader, EveryTypeRoundTrips) {
    const unsigned char types[] = {0,  4,  6,  7,  16, 20, 22, 23, 36, 38, 39,
                                   40, 42, 43, 48, 49, 50, 51, 52, 53, 62};
    // The fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937 rng(8);
    for (unsigned char type : types) {
        // 0 and 3 use the short form and 9 the long one, where 10 retention bits spill over into a
        // second byte.
        for (uint64_t referredCount : {uint64_t{0}, uint64_t{3}, uint64_t{9}}) {
            MemoryFixture f;
            JB2_Segment_S* s = nullptr;
            uint64_t number = 1000 + rng() % 70000;
            ASSERT_STATUS_OK(JB2_Segment_New_Create(&s, f.memory(), number, type, nullptr));
            // Page 7 fits the one-byte field and 4000 needs the four-byte one.
            JB2_Segment_Set_Page_Association(s, rng() % 2 ? 7 : 4000);
            s->retain = 1;
            s->deferredNonRetain = static_cast<unsigned char>(rng() % 2);
            JB2_Segment_Set_Number_Of_Referred_To_Segments(s, referredCount, nullptr);
            for (uint64_t i = 0; i < referredCount; ++i) {
                // The numbers are written straight into the arrays without any segments behind
                // them. The reader cannot resolve them and goes on, which is enough here because
                // only the header is compared. Each stays below the segment's own number.
                s->referredNumbers[i] = rng() % number;
                s->referredRetain[i] = static_cast<unsigned char>(rng() % 2);
            }
            const unsigned char data[3] = {1, 2, 3};
            uint64_t stored = 0;
            JB2_Segment_Store_Data(s, 0, 3, &stored, data);
            Bytes first = writeHeader(s, f.memory());
            // The reader gets the header alone, without the three data bytes, so parsing must not
            // depend on the data being there.
            Reader r(first);
            JB2_Segment_S* back = nullptr;
            ASSERT_STATUS_OK(r.parse(&back)) << int(type);
            EXPECT_EQ(type, back->type);
            EXPECT_EQ(referredCount, back->referredCount);
            EXPECT_EQ(first, writeHeader(back, r.memory()))
                << "type " << int(type) << " refs " << referredCount;
            JB2_Segment_Delete(&back);
            JB2_Segment_Delete(&s);
        }
    }
}

TEST(SegmentHeader, RefusesBrokenHeaders) {
    struct Row {
        const char* name;
        Bytes bytes;
        long status;
        std::string text;
    };
    // 0xA0 has the count 5 in its top three bits, which is neither a short count of at most 4 nor
    // the 7 that marks the long form, so it is an invalid value, -14. The other rows run out of
    // bytes, -13, each at a different field.
    const Row rows[] = {
        {"count byte 0xA0",
         {0, 0, 0, 1, 0x30, 0xA0, 1, 0, 0, 0, 0},
         -14,
         "Invalid segment header - invalid read count and retention flags!"},
        {"no flags",
         {0, 0, 0, 1},
         -13,
         "Invalid segment header - unable to read segment header flags!"},
        {"no data length",
         {0, 0, 0, 1, 0x30, 0x00, 1, 0, 0},
         -13,
         "Invalid segment header - unable to read segment data length!"},
        // Half a billion referred-to segments claimed by a 12-byte header.
        {"huge long-form count",
         {0, 0, 0, 9, 0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00},
         -13,
         "Invalid segment header - unable to read referred-to segment number!"},
    };
    for (const Row& row : rows) {
        Reader r(row.bytes);
        JB2_Segment_S* s = nullptr;
        EXPECT_STATUS(row.status, r.parse(&s)) << row.name;
        // A refused header must not leave a partly built segment with the caller, who has nothing
        // to delete here.
        EXPECT_EQ(nullptr, s);
        auto reports = r.messages().reports();
        EXPECT_NE(reports.end(), std::find(reports.begin(), reports.end(), row.text)) << row.name;
    }
    // Two bytes are too few even for the segment number. Ending there is not reported as a broken
    // header, so the status is the only sign of it.
    Reader empty({0, 0});
    JB2_Segment_S* s = nullptr;
    EXPECT_STATUS(-13, empty.parse(&s)) << "the source ends: no text";
    EXPECT_TRUE(empty.messages().received.empty());
}

TEST(SegmentHeader, WarningsKeepReading) {
    // Type 6 with unknown data length; referred-to segment 3 does not exist.
    Reader r({0, 0, 0, 9, 0x06, 0x20, 3, 1, 0xFF, 0xFF, 0xFF, 0xFF});
    JB2_Segment_S* s = nullptr;
    ASSERT_STATUS_OK(r.parse(&s));
    EXPECT_EQ(0xFFFFFFFFu, JB2_Segment_Get_Data_Read_Length(s));
    // The slot stays in place but empty, so code that walks the references must expect null.
    EXPECT_EQ(nullptr, JB2_Segment_Get_Referred_To_Segment(s, 0));
    auto reports = r.messages().reports();
    EXPECT_NE(reports.end(), std::find(reports.begin(), reports.end(),
                                       "Segment data length is 0xffffffff (unknown)"));
    EXPECT_NE(reports.end(),
              std::find(reports.begin(), reports.end(),
                        "Unable to find referred-to segment (3)! Continue parsing!"));
    JB2_Segment_Delete(&s);
}

TEST(Segment, FieldsAndLinks) {
    MemoryFixture f;
    JB2_Segment_S *s = nullptr, *later = nullptr;
    ASSERT_STATUS_OK(JB2_Segment_New_Create(&s, f.memory(), 10, 38, nullptr));
    // The failed call creates nothing, so the same pointer can be used for the valid segment below
    // without losing a block.
    EXPECT_STATUS(-500, JB2_Segment_New_Create(&later, f.memory(), 11, 41, nullptr))
        << "unknown type";
    ASSERT_STATUS_OK(JB2_Segment_New_Create(&later, f.memory(), 11, 0, nullptr));
    // Page 300 does not fit one byte and widens the field to four. Setting page 1 afterwards must
    // not narrow it again, so the page is found at bytes 6 to 9, behind number, flags and count.
    JB2_Segment_Set_Page_Association(s, 300);
    JB2_Segment_Set_Page_Association(s, 1);
    Bytes header = writeHeader(s, f.memory());
    EXPECT_EQ((Bytes{0, 0, 0, 1}), Bytes(header.begin() + 6, header.begin() + 10))
        << "the 4-byte field stays";
    JB2_Segment_Set_Number_Of_Referred_To_Segments(s, 1, nullptr);
    // Segment 11 comes after segment 10, so it cannot be referred to. The refusal must leave both
    // sides as they were: the slot is empty and the later segment is not marked as retained.
    EXPECT_STATUS(-500, JB2_Segment_Set_Referred_To_Segment(s, 0, later)) << "only lower numbers";
    EXPECT_EQ(nullptr, JB2_Segment_Get_Referred_To_Segment(s, 0));
    EXPECT_EQ(0, later->retain);
    // The long form has 29 bits for the count, so 1 << 29 is the first value that does not fit.
    EXPECT_STATUS(-500,
                  JB2_Segment_Set_Number_Of_Referred_To_Segments(s, uint64_t{1} << 29, nullptr));
    char text[256];
    JB2_Segment_Type_Get_Description(41, text);
    EXPECT_STREQ("Unknown", text);
    JB2_Segment_Type_Get_Description(42, text);
    EXPECT_STREQ("Immediate generic refinement region", text);
    EXPECT_STATUS(-7, JB2_Segment_Type_Get_Description(0, nullptr));
    uint32_t value = 7;
    // The segment has no data yet, so the read fails and still sets the output to 0 instead of
    // leaving the 7.
    EXPECT_STATUS(-13, JB2_Segment_Read_ULong(s, 0, &value));
    EXPECT_EQ(0u, value);
    // Storing into an empty segment makes the data grow to the four bytes written, which the
    // length check below confirms.
    ASSERT_STATUS_OK(JB2_Segment_Store_UInt(s, 0, 0xA1B2C3D4));
    ASSERT_STATUS_OK(JB2_Segment_Read_ULong(s, 0, &value));
    EXPECT_EQ(0xA1B2C3D4u, value);
    EXPECT_EQ(4u, JB2_Segment_Get_Data_Length(s));
    JB2_Segment_Delete(&later);
    JB2_Segment_Delete(&s);
    EXPECT_EQ(0, f.liveBlocks());
}

TEST(SegmentArray, KeepsFileOrderAndFindsByNumber) {
    SinkFixture f;
    JB2_Segment_Array_S* list = nullptr;
    ASSERT_STATUS_OK(JB2_Segment_Array_New(&list, f.memory(), f.sink()));
    // 4 comes after 7, the single place where the order breaks. The list reports it once but still
    // accepts the segment.
    for (uint64_t number : {1, 2, 7, 4, 9}) {
        JB2_Segment_S* s = nullptr;
        JB2_Segment_New_Create(&s, f.memory(), number, 49, nullptr);
        JB2_Segment_Set_Page_Association(s, number);
        ASSERT_STATUS_OK(JB2_Segment_Array_Add(list, f.memory(), s, f.sink()));
        // Gives up only the caller's hold on the segment. The list keeps its own, so the segment
        // stays valid until the list is deleted.
        JB2_Segment_Delete(&s);
    }
    EXPECT_EQ((std::vector<std::string>{
                  "Invalid segment numbering -- segment numbers must be ascending!"}),
              f.messages().reports());
    JB2_Segment_S* s = nullptr;
    JB2_Segment_Array_Get(list, 3, &s);
    EXPECT_EQ(4u, s->number) << "kept in the order added";
    for (uint64_t number : {1, 2, 4, 7, 9}) {
        ASSERT_STATUS_OK(JB2_Segment_Array_Get_Using_Number(list, number, &s, f.sink()));
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(number, s->number);
    }
    // A number that is not in the list is not an error: the call succeeds and sets the pointer to
    // null, so callers must test the pointer and not just the status.
    ASSERT_STATUS_OK(JB2_Segment_Array_Get_Using_Number(list, 5, &s, f.sink()));
    EXPECT_EQ(nullptr, s);
    EXPECT_EQ(9u, JB2_Segment_Array_Get_Maximum_Page_Association(list));
    // Global segments are those with page association 0, and the pages here are the numbers 1 to
    // 9.
    EXPECT_EQ(0, JB2_Segment_Array_Contains_Global_Segments(list));
    JB2_Segment_Array_Delete(&list, f.memory());
    EXPECT_EQ(0, f.liveBlocks() - 1);
}

// Look-ups by number go through an index, whatever the order of the numbers;
// with repeated numbers the first segment wins.
TEST(SegmentArray, FindsNumbersInLongListsInAnyOrder) {
    MemoryFixture f;
    for (bool descending : {false, true}) {
        JB2_Segment_Array_S* list = nullptr;
        JB2_Segment_Array_New(&list, f.memory(), nullptr);
        std::vector<JB2_Segment_S*> firsts;
        for (uint64_t k = 0; k < 6000; ++k) {
            // Ascending runs from 0 to 11998 and descending from 20000 down to 8002. All numbers
            // are even, so the odd 7 looked up later is missing in both passes.
            uint64_t number = descending ? 20000 - 2 * k : 2 * k;
            JB2_Segment_S* s = nullptr;
            JB2_Segment_New_Create(&s, f.memory(), number, 49, nullptr);
            JB2_Segment_Array_Add(list, f.memory(), s, nullptr);
            // These pointers stay usable after the delete below because the list still holds the
            // segments.
            firsts.push_back(s);
            JB2_Segment_Delete(&s);
        }
        JB2_Segment_S* repeated = nullptr;
        // An end-of-file segment that shares its number with the eleventh segment and is added
        // last, so a look-up that preferred the newer one would return the wrong segment.
        JB2_Segment_New_Create(&repeated, f.memory(), firsts[10]->number, 51, nullptr);
        JB2_Segment_Array_Add(list, f.memory(), repeated, nullptr);
        JB2_Segment_S* s = nullptr;
        for (const JB2_Segment_S* expected : firsts) {
            JB2_Segment_Array_Get_Using_Number(list, expected->number, &s, nullptr);
            ASSERT_EQ(expected, s) << expected->number;
        }
        JB2_Segment_Array_Get_Using_Number(list, 7, &s, nullptr);
        EXPECT_EQ(nullptr, s);
        // Removing the trailing end of file keeps the first of that number findable.
        ASSERT_STATUS_OK(JB2_Segment_Array_Remove_End_Of_File(list));
        // The test held on to this segment through the removal and now drops the last hold on it.
        // The look-ups that follow must not find it through the index.
        JB2_Segment_Delete(&repeated);
        for (const JB2_Segment_S* expected : firsts) {
            JB2_Segment_Array_Get_Using_Number(list, expected->number, &s, nullptr);
            ASSERT_EQ(expected, s) << expected->number;
        }
        // An end of file with a number of its own leaves the index intact for the rest.
        JB2_Segment_S* last = nullptr;
        // 99999 is above all other numbers in both passes, so this time the removal has to take
        // the number itself out of the index.
        JB2_Segment_New_Create(&last, f.memory(), 99999, 51, nullptr);
        JB2_Segment_Array_Add(list, f.memory(), last, nullptr);
        JB2_Segment_Delete(&last);
        ASSERT_STATUS_OK(JB2_Segment_Array_Remove_End_Of_File(list));
        JB2_Segment_Array_Get_Using_Number(list, 99999, &s, nullptr);
        EXPECT_EQ(nullptr, s);
        for (const JB2_Segment_S* expected : firsts) {
            JB2_Segment_Array_Get_Using_Number(list, expected->number, &s, nullptr);
            ASSERT_EQ(expected, s) << expected->number;
        }
        JB2_Segment_Array_Delete(&list, f.memory());
    }
    // Counted after both passes, so it covers the segments, the two removed end-of-file segments
    // and the memory of the lists.
    EXPECT_EQ(0, f.liveBlocks());
}
