// Boxes bound to files: header rules, sub-box listing, nesting, data read
// through the cache, short reads and writes, truncated files and failing
// allocations.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "boxes/box_bytes.h"
#include "boxes/box_record.h"
#include "cache/cache_record.h"
#include "cache/mrc_byte_io.h"
#include "mrc/boxes.h"
#include "runtime/memory_fixture.h"
#include "runtime/records.h"

namespace {

using mrc_test::Box;
using mrc_test::Bytes;
using mrc_test::Join;
using mrc_test::RawBox;
using mrc_test::TypeCode;
using paperon::test::ByteSource;

// Holds one box bound to an in-memory file. The helpers pass memory_ and readData_ along and check
// the status themselves, so a test reads as plain values; after a failed call they record it and
// still return whatever was set.
class MrcBoxFile : public mrc_test::CountedMemory {
  protected:
    void TearDown() override {
        // The box and the read data were made with memory_, so they are released before the base
        // class tears down. A test may have deleted box_ already, and a second delete must still
        // succeed.
        EXPECT_STATUS_OK(JPM_Box_Delete(&box_, memory_));
        EXPECT_STATUS_OK(JPM_Read_Data_Delete(&readData_, memory_));
        CountedMemory::TearDown();
    }
    // Binds box_ to `bytes` (the box's header at `at`, or the whole file as root).
    void Open(const Bytes& bytes, bool root = false, uint64_t at = 0) {
        // readData_ is created once and keeps pointing at source_, so replacing the bytes in place
        // is enough to present a new file on later calls.
        source_.bytes = bytes;
        if (readData_ == nullptr) {
            ASSERT_STATUS_OK(
                JPM_Read_Data_New(&readData_, memory_, mrc_test::ReadSource, &source_));
        }
        // On the first call box_ is still null, and the delete is expected to succeed then as
        // well.
        EXPECT_STATUS_OK(JPM_Box_Delete(&box_, memory_));
        // No read data is passed at this point: the header is parsed by the first call that needs
        // it, so a malformed header does not fail here.
        ASSERT_STATUS_OK(JPM_Box_New_Read(&box_, memory_, nullptr, at, root ? 1 : 0));
    }
    // The sub-box stays the property of its parent and goes with it; callers must not delete it.
    // It is null when the call fails.
    JPM_Box_S* Sub(JPM_Box_S* parent, uint64_t index) {
        JPM_Box_S* sub = nullptr;
        EXPECT_STATUS_OK(JPM_Box_Get_Sub_Box(parent, memory_, readData_, index, &sub));
        return sub;
    }
    uint64_t Count(JPM_Box_S* box) {
        uint64_t count = 0;
        EXPECT_STATUS_OK(JPM_Box_Get_Num_Sub_Boxes(box, memory_, readData_, &count));
        return count;
    }
    uint64_t Type(JPM_Box_S* box) {
        uint64_t type = 0;
        EXPECT_STATUS_OK(JPM_Box_Get_Type(box, memory_, readData_, &type));
        return type;
    }
    // The buffer has the requested length and is then cut to the count reported, so after a short
    // read the result is just the bytes that did arrive.
    Bytes Data(JPM_Box_S* box, uint64_t offset, uint64_t length, long expected = 0) {
        Bytes out(length);
        uint64_t n = 0;
        EXPECT_STATUS(expected,
                      JPM_Box_Get_Data(box, memory_, readData_, offset, length, &n, out.data()));
        out.resize(n);
        return out;
    }

    ByteSource source_;
    JPM_Read_Data_S* readData_ = nullptr;
    JPM_Box_S* box_ = nullptr;
};

// Rows with an error status leave the later fields at their defaults, as the loop stops before
// checking them. A contentLength of 0 stands for an empty box as well as an open-ended one; the
// empty field tells them apart.
struct HeaderRow {
    const char* name;
    Bytes file;
    long status;
    int empty = 0;
    int extended = 0;
    uint64_t contentOffset = 0;
    uint64_t contentLength = 0;
};

TEST_F(MrcBoxFile, HeaderRules) {
    const Bytes four = mrc_test::Filled(4, 0xAB);
    // The high word is 1 and the low word 20, so the contents are 2^32 + 4 bytes. The file holds
    // four of them, which shows that parsing a header does not ask whether the contents are
    // present.
    const uint64_t big = (uint64_t{1} << 32) + 20;
    // The content length is the box length less the header: 12 - 8 = 4 for a plain box, 20 - 16 =
    // 4 with an XLBox, which LBox 1 announces. Length limits depend on the type: ftyp passes with
    // 12 bytes and fails with 0, 6 or 10, yet passes when open-ended, since its length is then
    // unknown.
    const std::vector<HeaderRow> rows = {
        {"plain", Box("jp2c", four), 0, 0, 0, 8, 4},
        {"LBox 8 is empty", RawBox(8, "jp2c", {}), 0, 1, 0, 8, 0},
        {"LBox 0 is open-ended", RawBox(0, "jp2c", four), 0, 0, 0, 8, 0},
        {"XLBox 16 is empty", RawBox(1, "jp2c", {}, true, 16), 0, 1, 1, 16, 0},
        {"XLBox 0 is open-ended", RawBox(1, "jp2c", four, true, 0), 0, 0, 1, 16, 0},
        {"XLBox 20", RawBox(1, "jp2c", four, true, 20), 0, 0, 1, 16, 4},
        {"XLBox just below 2^33", RawBox(1, "jp2c", four, true, big), 0, 0, 1, 16, big - 16},
        {"LBox 2", RawBox(2, "jp2c", four), JPM_ERROR_BOX_LBOX},
        {"LBox 7", RawBox(7, "jp2c", four), JPM_ERROR_BOX_LBOX},
        {"XLBox 2^33", RawBox(1, "jp2c", four, true, uint64_t{2} << 32), JPM_ERROR_BOX_XLBOX_HIGH},
        {"XLBox 1", RawBox(1, "jp2c", four, true, 1), JPM_ERROR_BOX_LENGTH},
        {"XLBox 15", RawBox(1, "jp2c", four, true, 15), JPM_ERROR_BOX_LENGTH},
        {"unknown type", Box("ucst", four), JPM_ERROR_BOX_TYPE},
        {"UUID list", Box("ulst", four), 0, 0, 0, 8, 4},
        {"ftyp too short", Box("ftyp", mrc_test::Filled(6, 0)), JPM_ERROR_BOX_LENGTH},
        {"ftyp not a multiple of 4", Box("ftyp", mrc_test::Filled(10, 0)), JPM_ERROR_BOX_LENGTH},
        {"ftyp", Box("ftyp", mrc_test::Filled(12, 0)), 0, 0, 0, 8, 12},
        {"empty ftyp", RawBox(8, "ftyp", {}), JPM_ERROR_BOX_LENGTH},
        {"open-ended ftyp", RawBox(0, "ftyp", four), 0, 0, 0, 8, 0},
        {"signature", Box("jP  ", four), 0, 0, 0, 8, 4},
        {"signature of 5", Box("jP  ", mrc_test::Filled(5, 0)), JPM_ERROR_BOX_LENGTH},
        {"mhdr of 20", Box("mhdr", mrc_test::Filled(20, 0)), JPM_ERROR_BOX_LENGTH},
        {"mhdr of 21", Box("mhdr", mrc_test::Filled(21, 0)), 0, 0, 0, 8, 21},
        {"ppcl of 18", Box("ppcl", mrc_test::Filled(18, 0)), 0, 0, 0, 8, 18},
        {"ppcl of 17", Box("ppcl", mrc_test::Filled(17, 0)), JPM_ERROR_BOX_LENGTH},
        {"cut header", Bytes{0, 0, 0, 12, 'j', 'p'}, JPM_ERROR_SHORT_READ},
        {"cut XLBox", Bytes{0, 0, 0, 1, 'j', 'p', '2', 'c', 0, 0, 0, 0, 0}, JPM_ERROR_SHORT_READ},
    };
    for (const HeaderRow& row : rows) {
        SCOPED_TRACE(row.name);
        Open(row.file);
        // Starts at a value that is not 0, so that the clearing of the output on failure can be
        // seen.
        uint64_t type = 99;
        EXPECT_STATUS(row.status, JPM_Box_Get_Type(box_, memory_, readData_, &type));
        JPM_Location_S* location = nullptr;
        // On a bad header this second call parses again and must arrive at the same status as the
        // first.
        EXPECT_STATUS(row.status, JPM_Box_Get_Read_Location(box_, memory_, readData_, &location));
        if (row.status != 0) {
            EXPECT_EQ(0u, type);
            EXPECT_EQ(0u, box_->type);  // unparsed: the next call parses again
            EXPECT_EQ(nullptr, location);
            continue;
        }
        // The type occupies bytes 4 to 7 whether or not an XLBox follows it.
        EXPECT_EQ(TypeCode(std::string(row.file.begin() + 4, row.file.begin() + 8)), type);
        int flag = -1;
        EXPECT_STATUS_OK(JPM_Box_Contains_Data(box_, memory_, readData_, &flag));
        // An open-ended box counts as containing data although its reported length is 0.
        EXPECT_EQ(row.empty ? 0 : 1, flag);
        EXPECT_STATUS_OK(JPM_Box_Is_Extended(box_, memory_, readData_, &flag));
        EXPECT_EQ(row.extended, flag);
        JPM_Data_Reference_S* reference = nullptr;
        uint64_t offset = 0;
        uint64_t length = 0;
        // The offset is counted from the start of the file. The box sits at 0 here, so it equals
        // the header size, 8 or 16.
        JPM_Location_Get(location, &reference, &offset, &length);
        EXPECT_EQ(row.contentOffset, offset);
        EXPECT_EQ(row.contentLength, length);
        EXPECT_STATUS_OK(JPM_Box_Is_Superbox(box_, memory_, readData_, &flag));
        EXPECT_EQ(0, flag);
    }
}

TEST_F(MrcBoxFile, AFailedParseIsRetriedByTheNextCall) {
    Open(RawBox(3, "jp2c", mrc_test::Filled(4, 0)));
    uint64_t type = 0;
    EXPECT_STATUS(JPM_ERROR_BOX_LBOX, JPM_Box_Get_Type(box_, memory_, readData_, &type));
    // Without read data the parse cannot get its bytes. The changed status proves that the earlier
    // error was not simply remembered.
    EXPECT_STATUS(JPM_ERROR_SHORT_READ, JPM_Box_Get_Type(box_, memory_, nullptr, &type));
    // Byte 3 is the low byte of LBox; 12 is the 8-byte header plus the four content bytes.
    source_.bytes[3] = 12;  // the file is mended
    EXPECT_STATUS_OK(JPM_Box_Get_Type(box_, memory_, readData_, &type));
    EXPECT_EQ(JPM_BOX_TYPE_JP2C, type);
    // Parsed once: no read data is needed any more.
    EXPECT_STATUS_OK(JPM_Box_Get_Type(box_, memory_, nullptr, &type));
}

// 'jP  ', 'ftyp', 'jp2h' { 'ihdr', 'colr' } and a codestream to the end of the file.
Bytes SmallJp2(const Bytes& codestream) {
    // The jp2h contents are 22 + 15 = 37 bytes. The codestream comes last because its LBox of 0
    // lets it run to the end of the file, and nothing could follow it.
    return Join({Box("jP  ", {0x0D, 0x0A, 0x87, 0x0A}),
                 Box("ftyp", Join({{'j', 'p', '2', ' ', 0, 0, 0, 0}, {'j', 'p', '2', ' '}})),
                 Box("jp2h", Join({Box("ihdr", mrc_test::Filled(14, 1)),
                                   Box("colr", mrc_test::Filled(7, 2))})),
                 RawBox(0, "jp2c", codestream)});
}

TEST_F(MrcBoxFile, SubBoxesAreListedWhenFirstAskedFor) {
    const Bytes codestream = paperon::test::randomBytes(3000, 1);
    Open(SmallJp2(codestream), true);
    // The root stands for the whole file and has no header of its own, so its type is a constant
    // and not read from the bytes.
    EXPECT_EQ(JPM_BOX_TYPE_ROOT, Type(box_));
    ASSERT_EQ(4u, Count(box_));
    const char* types[] = {"jP  ", "ftyp", "jp2h", "jp2c"};
    for (uint64_t i = 0; i < 4; ++i) EXPECT_EQ(TypeCode(types[i]), Type(Sub(box_, i))) << i;
    JPM_Box_S* header = Sub(box_, 2);
    int missing = -1;
    // Asked before anything counts the sub-boxes of jp2h: the answer is 1 until the list has been
    // read, and asking does not read it.
    EXPECT_STATUS_OK(JPM_Box_Is_Missing_Sub_Boxes(header, memory_, readData_, &missing));
    EXPECT_EQ(1, missing);
    EXPECT_EQ(0u, header->subBoxCount);  // nothing below the first level was read
    EXPECT_EQ(2u, Count(header));
    EXPECT_EQ(TypeCode("colr"), Type(Sub(header, 1)));
    EXPECT_STATUS_OK(JPM_Box_Is_Missing_Sub_Boxes(header, memory_, readData_, &missing));
    EXPECT_EQ(0, missing);
    // A non-null start value shows that a failing call clears the output. Index 2 is one past the
    // last of the two sub-boxes.
    JPM_Box_S* none = reinterpret_cast<JPM_Box_S*>(1);
    EXPECT_STATUS(JPM_ERROR_INDEX, JPM_Box_Get_Sub_Box(header, memory_, readData_, 2, &none));
    EXPECT_EQ(nullptr, none);

    // The open-ended codestream runs to the end of the file; its size is not known.
    JPM_Box_S* stream = Sub(box_, 3);
    // For an open-ended box a size of 0 means unknown, not empty, which the next read proves by
    // returning 3000 bytes.
    uint64_t size = 99;
    EXPECT_STATUS_OK(JPM_Box_Get_Data_Size(stream, memory_, readData_, &size));
    EXPECT_EQ(0u, size);
    // Asks for 4000 bytes to run into the end of the file: all 3000 arrive, along with the short
    // read status.
    EXPECT_EQ(codestream, Data(stream, 0, 4000, JPM_ERROR_SHORT_READ));
    EXPECT_EQ(0u, Count(stream));  // not a superbox
}

TEST_F(MrcBoxFile, AnOpenEndedListEndsAtTheFileEnd) {
    // The root's last box has a length: the list ends at the first header that
    // cannot be read, and is tried again until declared complete.
    Open(Join({Box("free", {1, 2}), Box("xml ", {3})}), true);
    EXPECT_EQ(2u, Count(box_));
    // A root has no stated length, so a count that ended at the file's end is not final. The
    // second one must go back to the source, which the larger number of calls shows.
    const size_t calls = source_.calls;
    EXPECT_EQ(2u, Count(box_));
    EXPECT_LT(calls, source_.calls);
    source_.bytes = Join({source_.bytes, Box("free", {})});  // the file grew meanwhile
    EXPECT_EQ(3u, Count(box_));
    // From here on the list is fixed, so the box appended next must stay unseen.
    EXPECT_STATUS_OK(JPM_Box_Set_Added_All_Sub_Boxes(box_));
    source_.bytes = Join({source_.bytes, Box("free", {})});
    const size_t declared = source_.calls;
    EXPECT_EQ(3u, Count(box_));
    EXPECT_EQ(declared, source_.calls);  // nothing more is read

    // A box running to the end of the file ends the list for good.
    Open(Join({Box("free", {1, 2}), RawBox(0, "jp2c", {3, 4, 5})}), true);
    EXPECT_EQ(2u, Count(box_));
    // Nothing can follow a box that extends to the end of the file, so no later call needs to look
    // for more.
    EXPECT_TRUE(box_->allSubBoxesRead);

    // A superbox whose last sub-box has LBox 0 lists it last.
    Open(Join({Box("jp2h", Join({Box("ihdr", mrc_test::Filled(14, 0)), RawBox(0, "xml ", {})})),
               Box("free", {})}));
    // Opened as a box and not as root, jp2h bounds its own list: the free box lies behind its end
    // and is not counted.
    EXPECT_EQ(2u, Count(box_));
}

TEST_F(MrcBoxFile, SubBoxesPastTheirSuperboxAreRefused) {
    // 'ihdr' claims 30 bytes where the 'jp2h' contents hold 22.
    Bytes file = Box("jp2h", Join({RawBox(30, "ihdr", mrc_test::Filled(14, 0))}));
    // ihdr starts at 8 and would end at 38, while jp2h ends at 30. The free box supplies real
    // bytes beyond that point, so the refusal comes from the superbox's bound and not from running
    // out of file.
    Open(Join({file, Box("free", mrc_test::Filled(20, 0))}));
    uint64_t count = 99;
    EXPECT_STATUS(JPM_ERROR_BOX_STRUCTURE,
                  JPM_Box_Get_Num_Sub_Boxes(box_, memory_, readData_, &count));
    // The count is filled in despite the error, but fetching that box by index is refused as well.
    EXPECT_EQ(1u, count);  // what was read stays
    JPM_Box_S* sub = nullptr;
    EXPECT_STATUS(JPM_ERROR_BOX_STRUCTURE, JPM_Box_Get_Sub_Box(box_, memory_, readData_, 0, &sub));

    // An empty superbox has no sub-boxes even with bytes after it.
    Open(Join({RawBox(8, "jp2h", {}), Box("ihdr", mrc_test::Filled(14, 0))}));
    // A length of exactly 8 must not be mistaken for an open end, or the ihdr behind it would be
    // listed as a child.
    EXPECT_EQ(0u, Count(box_));
}

TEST_F(MrcBoxFile, NestingDepthIsCapped) {
    Bytes file = Box("free", {});
    const int levels = JPM_BOX_MAX_NESTING + 5;
    // Wraps from the inside out: the free box ends up innermost, five levels deeper than the cap
    // allows.
    for (int i = 0; i < levels; ++i) file = Box("page", file);
    Open(file, true);
    JPM_Box_S* box = box_;
    // Depth 0 is the root. Each box down to depth JPM_BOX_MAX_NESTING - 1 may list its child; the
    // one reached after the loop may not.
    for (uint32_t depth = 0; depth < JPM_BOX_MAX_NESTING; ++depth) {
        ASSERT_EQ(1u, Count(box)) << depth;
        box = Sub(box, 0);
    }
    uint64_t count = 99;
    EXPECT_STATUS(JPM_ERROR_BOX_STRUCTURE,
                  JPM_Box_Get_Num_Sub_Boxes(box, memory_, readData_, &count));
    EXPECT_EQ(0u, count);
    // Called on the root, whose own list is within the limit, this still fails because of the
    // depth below it.
    EXPECT_STATUS(JPM_ERROR_BOX_STRUCTURE, JPM_Box_Set_Local_Output(box_, memory_, readData_, 0));
}

TEST_F(MrcBoxFile, DataIsReadAndChangedThroughTheCache) {
    const Bytes contents = paperon::test::randomBytes(3000, 2);
    // The free box takes 8 + 2 = 10 bytes, so the jp2c header is at offset 10. The boxes on both
    // sides would show up in the data if an offset were off.
    Open(Join({Box("free", {9, 9}), Box("jp2c", contents), Box("xml ", {7})}), false, 10);
    EXPECT_EQ(contents, Data(box_, 0, 3000));
    // Of the 20 bytes asked for, the 10 up to the end at 3000 come back with the short read
    // status.
    EXPECT_EQ(Bytes(contents.begin() + 2990, contents.end()), Data(box_, 2990, 20, -70));

    const Bytes patch = paperon::test::randomBytes(100, 3);
    uint64_t n = 0;
    ASSERT_STATUS_OK(JPM_Box_Set_Data(box_, memory_, readData_, 1000, 100, &n, patch.data()));
    // Writes 2950 to 3049, across the old end at 3000: 50 bytes are replaced and 50 added, so the
    // box grows to 3050. The xml box that follows in the file must not leak into the result.
    ASSERT_STATUS_OK(JPM_Box_Set_Data(box_, memory_, readData_, 2950, 100, &n, patch.data()));
    Bytes expected = contents;
    std::copy(patch.begin(), patch.end(), expected.begin() + 1000);
    expected.resize(2950);
    expected.insert(expected.end(), patch.begin(), patch.end());
    EXPECT_EQ(expected, Data(box_, 0, 4000, JPM_ERROR_SHORT_READ));
    uint64_t size = 0;
    EXPECT_STATUS_OK(JPM_Box_Get_Data_Size(box_, memory_, readData_, &size));
    EXPECT_EQ(3050u, size);
    int flag = 0;
    // After a change the box no longer counts as checked and is marked as altered.
    EXPECT_STATUS_OK(JPM_Box_Get_Checked(box_, &flag));
    EXPECT_EQ(0, flag);
    EXPECT_TRUE(box_->altered);
}

TEST_F(MrcBoxFile, AnEmptyBoxNeverReadsItsNeighbour) {
    // The neighbour offers 48 readable bytes right where the contents of jp2c would begin, so a
    // read that ignored the zero length would succeed.
    Open(Join({RawBox(8, "jp2c", {}), Box("xml ", mrc_test::Filled(40, 0x55))}));
    int flag = -1;
    EXPECT_STATUS_OK(JPM_Box_Contains_Data(box_, memory_, readData_, &flag));
    EXPECT_EQ(0, flag);
    EXPECT_EQ(Bytes{}, Data(box_, 0, 4, JPM_ERROR_SHORT_READ));
    EXPECT_EQ(0u, Count(box_));

    const Bytes bytes = {1, 2, 3, 4, 5};
    uint64_t n = 0;
    // Writing at 10 into a box without data leaves a gap: bytes 0 to 9 must read as zeros and the
    // size becomes 10 + 5 = 15.
    ASSERT_STATUS_OK(JPM_Box_Set_Data(box_, memory_, readData_, 10, 5, &n, bytes.data()));
    EXPECT_EQ(Join({mrc_test::Filled(10, 0), bytes}), Data(box_, 0, 15));
    uint64_t size = 0;
    EXPECT_STATUS_OK(JPM_Box_Get_Data_Size(box_, memory_, readData_, &size));
    EXPECT_EQ(15u, size);
}

TEST_F(MrcBoxFile, ReduceDataCutsOrPadsTheData) {
    const Bytes contents = paperon::test::randomBytes(100, 4);
    Open(Box("jp2c", contents));
    ASSERT_STATUS_OK(JPM_Box_Reduce_Data(box_, memory_, readData_, 40));
    uint64_t length = 0;
    EXPECT_STATUS_OK(JPM_Box_Get_Read_Length(box_, memory_, readData_, &length));
    EXPECT_EQ(40u, length);
    EXPECT_EQ(Bytes(contents.begin(), contents.begin() + 40), Data(box_, 0, 100, -70));
    // A length of 0 is accepted but changes nothing; the data stays at 40 bytes.
    EXPECT_STATUS_OK(JPM_Box_Reduce_Data(box_, memory_, readData_, 0));
    EXPECT_EQ(40u, box_->readLocation->length);

    // Longer than the data: a zero byte at the new end.
    ASSERT_STATUS_OK(JPM_Box_Reduce_Data(box_, memory_, readData_, 60));
    Bytes expected(contents.begin(), contents.begin() + 40);
    expected.resize(60, 0);
    EXPECT_EQ(expected, Data(box_, 0, 60));
    // Shorter than what the cache holds: the cache is cut too.
    ASSERT_STATUS_OK(JPM_Box_Reduce_Data(box_, memory_, readData_, 30));
    EXPECT_EQ(30u, Data(box_, 0, 60, -70).size());
}

TEST_F(MrcBoxFile, CacheStyleAndBlockSizeFollowTheData) {
    const Bytes file = Join(
        {Box("jp2h",
             Join({Box("ihdr", mrc_test::Filled(14, 0)), Box("xml ", mrc_test::Filled(3000, 0))})),
         Box("jp2c", mrc_test::Filled(2048, 0)), Box("jp2c", mrc_test::Filled(2049, 0))});
    Open(file, true);
    ASSERT_EQ(3u, Count(box_));
    // 2048 bytes still fit in a single block; one byte more switches to blocks of 1024.
    EXPECT_EQ(2048u, Sub(box_, 1)->cache->blockSize);  // one block of the box's size
    EXPECT_EQ(1024u, Sub(box_, 2)->cache->blockSize);
    EXPECT_EQ(1, JPM_Cache_Get_Style(Sub(box_, 1)->cache));

    mrc_test::Storage storage;
    JPM_Read_Data_S* storeRead = nullptr;
    JPM_Write_Data_S* storeWrite = nullptr;
    JPM_External_Cache_S* store = nullptr;
    ASSERT_STATUS_OK(JPM_Read_Data_New(&storeRead, memory_, mrc_test::Storage::Read, &storage));
    ASSERT_STATUS_OK(JPM_Write_Data_New(&storeWrite, memory_, mrc_test::Storage::Write, &storage));
    ASSERT_STATUS_OK(JPM_External_Cache_New(&store, memory_, storeRead, storeWrite, 256));

    // Boxes that already have a cache keep it.
    ASSERT_STATUS_OK(JPM_Box_Set_Cache_Style(box_, memory_, readData_, 2, store));
    EXPECT_EQ(2, JPM_Cache_Get_Style(box_->cache));
    EXPECT_EQ(1, JPM_Cache_Get_Style(Sub(box_, 1)->cache));

    // Sub-boxes read later take their parent's style and store.
    Open(file, true);
    // Set before the first count this time, so boxes take it over as they are listed, down to
    // those inside jp2h.
    ASSERT_STATUS_OK(JPM_Box_Set_Cache_Style(box_, memory_, readData_, 2, store));
    ASSERT_EQ(3u, Count(box_));
    JPM_Box_S* header = Sub(box_, 0);
    ASSERT_EQ(2u, Count(header));
    for (JPM_Box_S* box : {Sub(box_, 1), Sub(box_, 2), header, Sub(header, 1)}) {
        EXPECT_EQ(2, JPM_Cache_Get_Style(box->cache));
        EXPECT_EQ(store, JPM_Cache_Get_External(box->cache));
        EXPECT_EQ(256u, box->cache->blockSize);
    }
    EXPECT_EQ(mrc_test::Filled(3000, 0), Data(Sub(header, 1), 0, 3000));
    // Twelve slots span 3072 bytes, but the last is filled with 3000 - 11 * 256 = 184 bytes, so
    // the storage ends at 3000.
    EXPECT_EQ(3000u, storage.sink.bytes.size());  // in twelve slots of 256 bytes

    // Data written to a style-2 box lives in the caller's storage; a short
    // write there is -71 with the count.
    JPM_Box_S* fresh = nullptr;
    ASSERT_STATUS_OK(JPM_Box_New_Create(&fresh, memory_, JPM_BOX_TYPE_JP2C));
    // A created box has no file behind it, so null read data is enough for this and the writes
    // below.
    ASSERT_STATUS_OK(JPM_Box_Set_Cache_Style(fresh, memory_, nullptr, 2, store));
    const Bytes bytes = paperon::test::randomBytes(1000, 5);
    uint64_t n = 0;
    ASSERT_STATUS_OK(JPM_Box_Set_Data(fresh, memory_, nullptr, 0, 1000, &n, bytes.data()));
    // Slots are handed out whole: the new box starts at the next free one, 12 * 256 = 3072, and
    // not right after the last byte at 3000.
    EXPECT_EQ(bytes, Bytes(storage.sink.bytes.begin() + 3072, storage.sink.bytes.begin() + 4072));
    // Lets the storage take ten more bytes than it has so far, so the next write stops partway
    // through.
    storage.sink.limit = storage.sink.accepted + 10;
    EXPECT_STATUS(JPM_ERROR_SHORT_WRITE,
                  JPM_Box_Set_Data(fresh, memory_, nullptr, 1000, 100, &n, bytes.data()));
    EXPECT_EQ(10u, n);
    EXPECT_STATUS_OK(JPM_Box_Delete(&fresh, memory_));
    // Deleted here and not left to TearDown, because its caches refer to the store. The store in
    // turn uses the read and write data, so those go last.
    EXPECT_STATUS_OK(JPM_Box_Delete(&box_, memory_));
    EXPECT_STATUS_OK(JPM_External_Cache_Delete(&store, memory_));
    EXPECT_STATUS_OK(JPM_Write_Data_Delete(&storeWrite, memory_));
    EXPECT_STATUS_OK(JPM_Read_Data_Delete(&storeRead, memory_));
}

TEST_F(MrcBoxFile, ShortReadsOfTheCallerAreReported) {
    const Bytes contents = paperon::test::randomBytes(500, 6);
    Open(Join({Box("jp2c", contents)}), true);
    source_.chunk = 3;  // a header word never arrives whole
    uint64_t count = 9;
    // An incomplete header at the root counts as the end of the list, so the call succeeds with no
    // boxes.
    EXPECT_STATUS_OK(JPM_Box_Get_Num_Sub_Boxes(box_, memory_, readData_, &count));
    EXPECT_EQ(0u, count);
    source_.chunk = SIZE_MAX;
    // The earlier count of 0 was not kept: with whole reads available again the box is found.
    ASSERT_EQ(1u, Count(box_));
    // The header still fits in one read of 100 bytes, but the contents do not; the first 100 are
    // returned and the shortfall is reported.
    source_.chunk = 100;
    EXPECT_EQ(Bytes(contents.begin(), contents.begin() + 100),
              Data(Sub(box_, 0), 0, 500, JPM_ERROR_SHORT_READ));
    JPM_Box_S* stream = Sub(box_, 0);
    Bytes out(10);
    uint64_t n = 0;
    // Bytes 200 to 209 were never delivered, so without read data there is nowhere to get them
    // from.
    EXPECT_STATUS(JPM_ERROR_SHORT_READ,
                  JPM_Box_Get_Data(stream, memory_, nullptr, 200, 10, &n, out.data()));
}

// Every cut of a nested file, walked depth first with every leaf's data
// read: a cut inside a leaf's contents gives -70; any other cut gives a
// shorter file of the boxes whose headers are whole. Nothing stays allocated.
struct WalkResult {
    long status = 0;
    std::vector<std::string> boxes;  // "type@header-offset" in walk order
};

// Stops at the first failing status but keeps the names gathered up to then. A box is named by its
// parent's loop, so the box passed in does not appear in its own result.
WalkResult Walk(JPM_Memory_S* memory, JPM_Read_Data_S* readData, JPM_Box_S* box) {
    WalkResult result;
    int superbox = 0;
    if ((result.status = JPM_Box_Is_Superbox(box, memory, readData, &superbox))) return result;
    if (!superbox) {
        uint64_t length = 0;
        if ((result.status = JPM_Box_Get_Read_Length(box, memory, readData, &length)))
            return result;
        Bytes data(length);
        uint64_t n = 0;
        // Skipped at length 0, which covers empty and open-ended boxes; the data of the latter is
        // therefore not read by the walk.
        if (length > 0)
            result.status = JPM_Box_Get_Data(box, memory, readData, 0, length, &n, data.data());
        return result;
    }
    uint64_t count = 0;
    if ((result.status = JPM_Box_Get_Num_Sub_Boxes(box, memory, readData, &count))) return result;
    for (uint64_t i = 0; i < count; ++i) {
        JPM_Box_S* sub = nullptr;
        if ((result.status = JPM_Box_Get_Sub_Box(box, memory, readData, i, &sub))) return result;
        uint64_t type = 0;
        int extended = 0;
        JPM_Location_S* location = nullptr;
        JPM_Box_Get_Type(sub, memory, readData, &type);
        JPM_Box_Is_Extended(sub, memory, readData, &extended);
        JPM_Box_Get_Read_Location(sub, memory, readData, &location);
        JPM_Data_Reference_S* reference = nullptr;
        uint64_t offset = 0;
        uint64_t length = 0;
        JPM_Location_Get(location, &reference, &offset, &length);
        // The location gives the start of the contents, so the header size is taken off again to
        // name the box by where its header begins.
        result.boxes.push_back(std::to_string(type) + "@" +
                               std::to_string(offset - (extended ? 16 : 8)));
        WalkResult below = Walk(memory, readData, sub);
        // Added before the status is looked at, so that the boxes seen below a failure are kept
        // for the comparison.
        result.boxes.insert(result.boxes.end(), below.boxes.begin(), below.boxes.end());
        if ((result.status = below.status)) return result;
    }
    return result;
}

// Where each box of a hand-made file lies, in walk order (parents first).
struct Placed {
    std::string name;  // as Walk writes it
    // The contents run from header + headerSize up to end, which is one past the last byte.
    size_t header;
    size_t headerSize;
    size_t end;
    bool leaf;
};

// Builds the file and notes each box in the order Walk visits it, so the test can compare the two
// lists directly. The top-level boxes start at 0, 12, 32, 103 and 419, and the file ends at 447.
Bytes NestedFile(std::vector<Placed>* placed) {
    struct Part {
        std::string type;
        Bytes contents;
        std::vector<Part> subs;
        bool extended = false;
    };
    const Part tree[] = {
        {"jP  ", {0x0D, 0x0A, 0x87, 0x0A}, {}},
        {"ftyp", Join({{'j', 'p', '2', ' ', 0, 0, 0, 0}, {'j', 'p', '2', ' '}}), {}},
        {"jp2h",
         {},
         {{"ihdr", mrc_test::Filled(14, 1), {}},
          {"colr", mrc_test::Filled(7, 2), {}},
          {"res ", {}, {{"resc", mrc_test::Filled(10, 3), {}}}}}},
        {"jp2c", paperon::test::randomBytes(300, 7), {}, true},
        {"xml ", mrc_test::Filled(20, 'x'), {}},
    };
    // Lays a box out at `at` and notes it before its sub-boxes (the walk's order).
    std::function<Bytes(const Part&, size_t)> lay = [&](const Part& part, size_t at) {
        const size_t headerSize = part.extended ? 16 : 8;
        // The entry is remembered by index, because the recursion below pushes more entries and
        // may move the vector's storage. Its end is filled in later, when the size of the
        // sub-boxes is known.
        const size_t slot = placed->size();
        placed->push_back({std::to_string(TypeCode(part.type)) + "@" + std::to_string(at), at,
                           headerSize, 0, part.subs.empty()});
        Bytes contents = part.contents;
        // The growing contents give each sub-box its offset: inside jp2h at 32, ihdr is laid at
        // 40, colr at 40 + 22 = 62 and res at 62 + 15 = 77.
        for (const Part& sub : part.subs)
            contents = Join({contents, lay(sub, at + headerSize + contents.size())});
        // The XLBox counts its own 16-byte header, so the 300-byte codestream is written with a
        // length of 316.
        const Bytes box = part.extended ? RawBox(1, part.type, contents, true, contents.size() + 16)
                                        : Box(part.type, contents);
        (*placed)[slot].end = at + box.size();
        return box;
    };
    Bytes file;
    for (const Part& part : tree) file = Join({file, lay(part, file.size())});
    return file;
}

TEST(MrcBoxTruncation, EveryCutGivesItsStatus) {
    std::vector<Placed> placed;
    const Bytes file = NestedFile(&placed);
    ASSERT_EQ(9u, placed.size());
    // Runs from an empty file up to the full length, where nothing is missing.
    for (size_t cut = 0; cut <= file.size(); ++cut) {
        SCOPED_TRACE(testing::Message() << "cut " << cut);
        // A fresh allocator for each cut ties a leaked block to the cut that caused it.
        paperon::test::CountingAllocator allocator;
        JPM_Memory_S* memory = nullptr;
        ASSERT_STATUS_OK(JPM_Memory_New(&memory, paperon::test::CountingAllocator::alloc,
                                        &allocator, paperon::test::CountingAllocator::free,
                                        &allocator));
        ByteSource source(file);
        source.limit = cut;
        JPM_Read_Data_S* readData = nullptr;
        ASSERT_STATUS_OK(JPM_Read_Data_New(&readData, memory, mrc_test::ReadSource, &source));
        JPM_Box_S* root = nullptr;
        ASSERT_STATUS_OK(JPM_Box_New_Read(&root, memory, nullptr, 0, 1));
        const WalkResult result = Walk(memory, readData, root);

        bool insideData = false;
        std::vector<std::string> whole;  // boxes whose headers survive the cut
        for (const Placed& p : placed) {
            // A cut right behind a leaf's header counts too, since its contents are then missing
            // entirely. Cut 8 leaves jP with a header and no data, which is an error; cut 15 falls
            // in the ftyp header and simply gives a file of one box; cut 40 leaves a jp2h without
            // sub-boxes, also valid.
            if (p.leaf && cut >= p.header + p.headerSize && cut < p.end) insideData = true;
            if (p.header + p.headerSize <= cut) whole.push_back(p.name);
        }
        if (insideData) {
            EXPECT_STATUS(JPM_ERROR_SHORT_READ, result.status);
            // The walk breaks off at the error, so its names need only be the beginning of the
            // expected list. The size is checked first because std::equal would otherwise read
            // past the end of the shorter one.
            ASSERT_LE(result.boxes.size(), whole.size());
            EXPECT_TRUE(std::equal(result.boxes.begin(), result.boxes.end(), whole.begin()));
        } else {
            EXPECT_STATUS_OK(result.status);
            EXPECT_EQ(whole, result.boxes);
        }
        EXPECT_STATUS_OK(JPM_Box_Delete(&root, memory));
        EXPECT_STATUS_OK(JPM_Read_Data_Delete(&readData, memory));
        EXPECT_STATUS_OK(JPM_Memory_Delete(&memory));
        EXPECT_EQ(0u, allocator.liveBlocks());
    }
}

TEST(MrcBoxAllocation, EveryFailureWhileReadingAndChangingAFileIsReported) {
    std::vector<Placed> placed;
    const Bytes file = NestedFile(&placed);
    mrc_test::Storage storage;
    paperon::test::SweepAllocationFailures(
        [&](paperon::test::CountingAllocator& allocator) -> long {
            // The storage outlives the lambda, so it is emptied here to keep one run's bytes out
            // of the next.
            storage = mrc_test::Storage();
            ByteSource source(file);
            mrc_test::SweepStore run;
            long status = run.open(allocator, &source, &storage, 128);
            // Without a memory object nothing further was built, so there is nothing to release.
            if (!run.memory) return status;
            const auto [memory, readData, store] = run.handles();
            // Both start as null so that the deletes at the end can run whichever step failed.
            JPM_Box_S* root = nullptr;
            JPM_Box_S* added = nullptr;
            // From here each step runs only while the status is 0. The first failure is thus the
            // one returned, and control still reaches the deletes.
            if (status == 0) status = JPM_Box_New_Read(&root, memory, nullptr, 0, 1);
            if (status == 0) status = JPM_Box_Set_Cache_Style(root, memory, readData, 2, store);
            if (status == 0) status = Walk(memory, readData, root).status;
            JPM_Box_S* stream = nullptr;
            if (status == 0) status = JPM_Box_Get_Sub_Box(root, memory, readData, 3, &stream);
            const Bytes bytes = paperon::test::randomBytes(500, 1);
            uint64_t n = 0;
            // Index 3 is the jp2c box with 300 bytes. Writing 500 at 250 replaces the last 50 and
            // adds 450, so both reading old blocks and growing are exercised.
            if (status == 0)
                status = JPM_Box_Set_Data(stream, memory, readData, 250, 500, &n, bytes.data());
            if (status == 0)
                status = JPM_Box_New_Create(&added, memory, JPM_BOX_TYPE('f', 'r', 'e', 'e'));
            // Adds twelve boxes to the five already there, so the root's list has to grow. The
            // stream pointer fetched earlier is used again afterwards and must survive that.
            for (int i = 0; status == 0 && i < 12; ++i) {
                JPM_Box_S* box = nullptr;
                status = JPM_Box_New_Create(&box, memory, JPM_BOX_TYPE('x', 'm', 'l', ' '));
                if (status == 0) status = JPM_Box_Insert_Sub_Box(root, memory, readData, box, 0);
                // A successful insert hands the box to the root. After a failure it still belongs
                // to this loop and would leak if not deleted here.
                if (status != 0) JPM_Box_Delete(&box, memory);
            }
            if (status == 0) status = JPM_Box_Set_Number_Links(added, memory, 3);
            if (status == 0) status = JPM_Box_Set_Link(added, memory, 1, stream);
            if (status == 0) status = JPM_Box_Set_Output_Location(added, memory, nullptr, 8, 0);
            // This box was never inserted into the root, so it needs its own delete. It goes
            // before the root, which owns the box it links to.
            EXPECT_STATUS_OK(JPM_Box_Delete(&added, memory));
            EXPECT_STATUS_OK(JPM_Box_Delete(&root, memory));
            return status;
        },
        JPM_ERROR_OUT_OF_MEMORY);
}

}  // namespace
