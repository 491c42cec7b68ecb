// The generic box helpers: big-endian fields, where a box's header starts,
// the header and data written to an output, pointer fields, sub-boxes by
// type and the IPTC test; then files written with them opened by OpenJPEG,
// cut and oversized files, and allocation failures.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "boxes/box_bytes.h"
#include "boxes/box_record.h"
#include "cache/mrc_byte_io.h"
#include "mrc/boxes.h"
#include "runtime/memory_fixture.h"

namespace box_helpers_test {

namespace {

using mrc_test::Box;
using mrc_test::Bytes;
using mrc_test::Join;
using mrc_test::RawBox;
using paperon::test::ByteSource;

constexpr uint64_t kXml = JPM_BOX_TYPE('x', 'm', 'l', ' ');
constexpr uint64_t kUuid = JPM_BOX_TYPE('u', 'u', 'i', 'd');
constexpr uint64_t kPage = JPM_BOX_TYPE('p', 'a', 'g', 'e');
// These 16 bytes at the start of the data are what the IPTC test compares. The sub-box tests build
// near misses from them: one with the last bit flipped and one cut to 15 bytes.
const Bytes kIptc = {0x33, 0xC7, 0xA4, 0xD2, 0xB8, 0x1D, 0x47, 0x23,
                     0xA0, 0xBA, 0xF1, 0xA3, 0xE0, 0x97, 0xAD, 0x38};

// Positional writes, each logged with its place, into a byte sink.
struct LoggedSink {
    paperon::test::ByteSink sink;
    std::vector<std::pair<uint64_t, uint64_t>> writes;  // offset, length
    // Counts writes that name a location. Writes to the main output come with a null one, so
    // header tests expect this to stay 0.
    int withLocation = 0;

    static uint64_t Write(const unsigned char* buffer, uint64_t offset, uint64_t length,
                          const char* location, void* param) {
        // `param` is the address of the fixture's `out_`, handed over in SetUp.
        auto* self = static_cast<LoggedSink*>(param);
        // Logged before the sink stores anything, so a write that is cut short or refused still
        // shows up in `writes`.
        self->writes.emplace_back(offset, length);
        if (location != nullptr) ++self->withLocation;
        return self->sink.store(buffer, offset, static_cast<size_t>(length));
    }
};

// The read and write handles hold the addresses of `source_` and `out_`. Tests may therefore swap
// the file or assign a fresh LoggedSink in the middle of a test, and the same handles go on
// working with the new contents.
class MrcBoxHelpers : public mrc_test::CountedMemory {
  protected:
    void SetUp() override {
        CountedMemory::SetUp();
        ASSERT_STATUS_OK(JPM_Read_Data_New(&readData_, memory_, mrc_test::ReadSource, &source_));
        ASSERT_STATUS_OK(JPM_Write_Data_New(&writeData_, memory_, LoggedSink::Write, &out_));
    }
    // Everything allocated through `memory_` is given back before the base class is torn down:
    // boxes first, then the two handles. The loop takes references because JPM_Box_Delete wants
    // the address of the pointer.
    void TearDown() override {
        for (JPM_Box_S*& box : boxes_) EXPECT_STATUS_OK(JPM_Box_Delete(&box, memory_));
        EXPECT_STATUS_OK(JPM_Write_Data_Delete(&writeData_, memory_));
        EXPECT_STATUS_OK(JPM_Read_Data_Delete(&readData_, memory_));
        CountedMemory::TearDown();
    }
    // A box made in memory holding `data` (none when empty), freed at the end.
    JPM_Box_S* Made(uint64_t type, const Bytes& data = {}) {
        JPM_Box_S* box = nullptr;
        EXPECT_STATUS_OK(JPM_Box_New_Create(&box, memory_, type));
        uint64_t n = 0;
        // With empty `data` the setter is not called at all, so the box holds no data. The header
        // and pointer tests rely on that to tell an empty box from one of unknown length.
        if (!data.empty()) {
            EXPECT_STATUS_OK(
                JPM_Box_Set_Data(box, memory_, nullptr, 0, data.size(), &n, data.data()));
        }
        // Registered even if a step above failed, so TearDown deletes it. Sub-boxes created inside
        // a page are not put in this list.
        boxes_.push_back(box);
        return box;
    }
    // A box bound to the file `source_` holds, its header at `at`.
    JPM_Box_S* Bound(const Bytes& file, uint64_t at = 0) {
        // All bound boxes read through the one `source_`, so a new file replaces the bytes under
        // earlier boxes too. Passing `source_.bytes` itself is a self-assignment and leaves the
        // file unchanged.
        source_.bytes = file;
        JPM_Box_S* box = nullptr;
        // No read data is passed here, so nothing of the file is read yet. The header gets parsed
        // when a later call brings `readData_`; the last argument is 1 for a root box and 0 for an
        // ordinary one.
        EXPECT_STATUS_OK(JPM_Box_New_Read(&box, memory_, nullptr, at, 0));
        boxes_.push_back(box);
        return box;
    }
    Bytes Data(JPM_Box_S* box, uint64_t offset, uint64_t length) {
        Bytes out(length);
        uint64_t n = 0;
        EXPECT_STATUS_OK(JPM_Box_Get_Data(box, memory_, readData_, offset, length, &n, out.data()));
        // Trimmed to the count actually read, so a short result differs in size from the expected
        // bytes instead of being padded with zeros.
        out.resize(n);
        return out;
    }
    void Place(JPM_Box_S* box, uint64_t offset, uint64_t length) {
        // `offset` is where the first data byte goes, not the header: a box with an 8-byte header
        // placed at 108 starts at 100. A failing ASSERT here leaves this helper but not the test
        // that called it.
        ASSERT_STATUS_OK(JPM_Box_Set_Output_Location(box, memory_, nullptr, offset, length));
    }
    Bytes Written(uint64_t offset, uint64_t length) const {
        const Bytes& all = out_.sink.bytes;
        // A range beyond what was written gives an empty result instead of reading past the end,
        // so a comparison with non-empty bytes fails cleanly.
        if (offset + length > all.size()) return {};
        return Bytes(all.begin() + static_cast<long>(offset),
                     all.begin() + static_cast<long>(offset + length));
    }

    ByteSource source_;
    LoggedSink out_;
    JPM_Read_Data_S* readData_ = nullptr;
    JPM_Write_Data_S* writeData_ = nullptr;
    std::vector<JPM_Box_S*> boxes_;
};

TEST_F(MrcBoxHelpers, FieldsAreBigEndian) {
    JPM_Box_S* box = Made(kXml);
    // The box starts without data, so this first setter already has to create the eight bytes it
    // fills.
    ASSERT_STATUS_OK(JPM_Box_Set_UInt64(box, memory_, nullptr, 0, 0x0123456789ABCDEFu));
    EXPECT_EQ((Bytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}), Data(box, 0, 8));
    // The long setter keeps the low 32 bits; setters beyond the end grow the data.
    ASSERT_STATUS_OK(JPM_Box_Set_ULong(box, memory_, nullptr, 8, 0x1A2B3C4D5u));
    ASSERT_STATUS_OK(JPM_Box_Set_UShort(box, memory_, nullptr, 12, 0xBEEF));
    ASSERT_STATUS_OK(JPM_Box_Set_UChar(box, memory_, nullptr, 14, 0x7F));
    EXPECT_EQ((Bytes{0xA2, 0xB3, 0xC4, 0xD5, 0xBE, 0xEF, 0x7F}), Data(box, 8, 7));
    uint64_t size = 0;
    EXPECT_STATUS_OK(JPM_Box_Get_Data_Size(box, memory_, nullptr, &size));
    // 8 + 4 + 2 + 1 bytes from the four setters, which were placed end to end.
    EXPECT_EQ(15u, size);

    unsigned char byte = 0;
    uint16_t word = 0;
    uint64_t value = 0;
    EXPECT_STATUS_OK(JPM_Box_Get_UChar(box, memory_, nullptr, 3, &byte));
    EXPECT_EQ(0x67, byte);
    EXPECT_STATUS_OK(JPM_Box_Get_UShort(box, memory_, nullptr, 12, &word));
    EXPECT_EQ(0xBEEF, word);
    EXPECT_STATUS_OK(JPM_Box_Get_ULong(box, memory_, nullptr, 8, &value));
    EXPECT_EQ(0xA2B3C4D5u, value);  // zero-extended, never sign-extended
    // Fields need no alignment: offset 11 takes the last byte of the long (D5), both bytes of the
    // short (BE EF) and the final 7F.
    EXPECT_STATUS_OK(JPM_Box_Get_ULong(box, memory_, nullptr, 11, &value));
    EXPECT_EQ(0xD5BEEF7Fu, value);

    // Fewer bytes than a getter reads: -70, the output untouched.
    value = 77;
    // A long at 12 needs bytes 12 to 15, but the data ends with byte 14.
    EXPECT_STATUS(JPM_ERROR_SHORT_READ, JPM_Box_Get_ULong(box, memory_, nullptr, 12, &value));
    EXPECT_EQ(77u, value);
    EXPECT_STATUS(JPM_ERROR_SHORT_READ, JPM_Box_Get_UChar(Made(kXml), memory_, nullptr, 0, &byte));
    // A superbox has no fields.
    EXPECT_STATUS(JPM_ERROR_SHORT_READ,
                  JPM_Box_Get_UShort(Made(kPage), memory_, nullptr, 0, &word));
    // Reading and writing a superbox fail differently: the getter above reports too few bytes, the
    // setter names the superbox as the cause.
    EXPECT_STATUS(JPM_ERROR_BOX_SUPERBOX_DATA,
                  JPM_Box_Set_ULong(Made(kPage), memory_, nullptr, 0, 1));
}

// The limit belongs to the getter. The setter stores a full 64-bit value, as FieldsAreBigEndian
// shows with 0x0123456789ABCDEF.
TEST_F(MrcBoxHelpers, A64BitFieldHoldsAtMost33Bits) {
    struct Row {
        Bytes bytes;
        long status;
        uint64_t value;
    };
    // The upper four bytes may be 0 or 1. With 1 above 5 the value is 2^32 + 5 = 4294967301, and
    // the largest accepted is 0x1FFFFFFFF; an upper half of 2 is already refused. The last row is
    // one byte short of a field.
    const Row rows[] = {
        {{0, 0, 0, 1, 0, 0, 0, 5}, 0, 4294967301u},
        {{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 0xFFFFFFFFu},
        {{0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 0x1FFFFFFFFu},
        {{0, 0, 0, 2, 0, 0, 0, 0}, JPM_ERROR_BOX_UINT64, 9},
        {{0x80, 0, 0, 0, 0, 0, 0, 1}, JPM_ERROR_BOX_UINT64, 9},
        {{0, 0, 0, 1, 0, 0, 0}, JPM_ERROR_SHORT_READ, 9},
    };
    for (const Row& row : rows) {
        // Rows that fail expect this 9 back, which shows that the getter leaves its output alone
        // on error.
        uint64_t value = 9;
        EXPECT_STATUS(row.status,
                      JPM_Box_Get_UInt64(Made(kXml, row.bytes), memory_, nullptr, 0, &value));
        EXPECT_EQ(row.value, value);
    }
}

TEST_F(MrcBoxHelpers, FieldsOfAFileBoxComeThroughItsReadData) {
    // An 'ihdr' of a JP2 file: height, width, components, depth, coding, flags.
    const Bytes ihdr = {0, 0, 0x0B, 0xB8, 0, 0, 0x07, 0xD0, 0, 3, 7, 7, 0, 0};
    // The 'free' box takes 8 + 3 = 11 bytes, so the 'ihdr' header starts at 11 and its contents at
    // 19. Field offsets count from the contents, not from the file.
    JPM_Box_S* box = Bound(Join({Box("free", {1, 2, 3}), Box("ihdr", ihdr)}), 11);
    uint64_t value = 0;
    uint16_t word = 0;
    unsigned char byte = 0;
    EXPECT_STATUS_OK(JPM_Box_Get_ULong(box, memory_, readData_, 0, &value));
    // 0x0BB8 is 3000, and 0x07D0 in the next field is 2000.
    EXPECT_EQ(3000u, value);
    EXPECT_STATUS_OK(JPM_Box_Get_ULong(box, memory_, readData_, 4, &value));
    EXPECT_EQ(2000u, value);
    EXPECT_STATUS_OK(JPM_Box_Get_UShort(box, memory_, readData_, 8, &word));
    EXPECT_EQ(3, word);
    EXPECT_STATUS_OK(JPM_Box_Get_UChar(box, memory_, readData_, 11, &byte));
    EXPECT_EQ(7, byte);
    // The file holds 14 data bytes and no more, though the file does not end there.
    source_.bytes.push_back(0xEE);
    EXPECT_STATUS(JPM_ERROR_SHORT_READ, JPM_Box_Get_UShort(box, memory_, readData_, 13, &word));
    // Without the read data the header cannot be parsed.
    JPM_Box_S* unparsed = Bound(source_.bytes, 11);
    EXPECT_STATUS(JPM_ERROR_SHORT_READ, JPM_Box_Get_UChar(unparsed, memory_, nullptr, 0, &byte));
}

TEST_F(MrcBoxHelpers, TheReadOffsetIsWhereTheHeaderStarts) {
    // The offsets add up as follows: 'free' is 8 + 12 = 20 bytes, and the extended 'xml ' is a
    // 16-byte header plus 4 bytes, again 20. The headers thus lie at 0, 20 and 40.
    const Bytes file =
        Join({Box("free", Bytes(12, 0)), RawBox(1, "xml ", {'<', 'a', '/', '>'}, true, 20),
              Box("jp2c", Bytes(30, 7))});
    struct Row {
        const char* name;
        uint64_t header;
    };
    for (const Row& row :
         {Row{"plain box at 0", 0}, Row{"extended box at 20", 20}, Row{"plain box at 40", 40}}) {
        SCOPED_TRACE(row.name);
        JPM_Box_S* box = Bound(file, row.header);
        // A non-null start value makes the null check below prove that the call wrote the
        // reference; the 99 does the same for the offset.
        JPM_Data_Reference_S* reference = reinterpret_cast<JPM_Data_Reference_S*>(1);
        uint64_t offset = 99;
        EXPECT_STATUS_OK(JPM_Box_Get_Read_Offset(box, memory_, readData_, &reference, &offset));
        EXPECT_EQ(nullptr, reference);
        EXPECT_EQ(row.header, offset);
    }
    // A box made in memory has no read location; the root no header.
    JPM_Data_Reference_S* reference = reinterpret_cast<JPM_Data_Reference_S*>(1);
    uint64_t offset = 99;
    // Having no read location is not an error: the call succeeds with a null reference and offset
    // 0.
    EXPECT_STATUS_OK(JPM_Box_Get_Read_Offset(Made(kXml), memory_, nullptr, &reference, &offset));
    EXPECT_EQ(nullptr, reference);
    EXPECT_EQ(0u, offset);
    JPM_Box_S* root = nullptr;
    ASSERT_STATUS_OK(JPM_Box_New_Read(&root, memory_, nullptr, 0, 1));
    boxes_.push_back(root);
    EXPECT_STATUS_OK(JPM_Box_Get_Read_Offset(root, memory_, readData_, &reference, &offset));
    EXPECT_EQ(0u, offset);
    // Contents that start before their header could fit.
    JPM_Box_S* early = Bound(file, 0);
    // Set directly on the box's field, since no file would give it. Contents at 4 leave no room
    // for even the 8-byte header in front of them, so the subtraction must be caught and not wrap
    // around.
    ASSERT_STATUS_OK(JPM_Location_Set(early->readLocation, memory_, nullptr, 4, 10));
    EXPECT_STATUS(JPM_ERROR_BOX_LENGTH,
                  JPM_Box_Get_Read_Offset(early, memory_, readData_, &reference, &offset));
    // A failing parse is passed on.
    JPM_Box_S* unknown = Bound(Box("ucst", {1}), 0);
    EXPECT_STATUS(JPM_ERROR_BOX_TYPE,
                  JPM_Box_Get_Read_Offset(unknown, memory_, readData_, &reference, &offset));
}

TEST_F(MrcBoxHelpers, HeaderBytesAtTheOutputPosition) {
    struct Row {
        const char* name;
        Bytes data;       // held by a 'jp2c' box made in memory
        uint64_t offset;  // output position of the first data byte
        uint64_t length;  // output length
        long status;
        Bytes header;  // expected at offset - 8
    };
    // LBox is the output length plus 8, not the size of the held data: 100 gives 108 = 0x6C, while
    // 0xFFFFFFF7 gives 0xFFFFFFFF although the box holds one byte. One more would need 33 bits and
    // is refused. Length 0 is split by the held data: some data gives LBox 0, none gives the bare
    // 8.
    const Row rows[] = {
        {"100 bytes at 108", Bytes(100, 1), 108, 100, 0, {0, 0, 0, 0x6C, 'j', 'p', '2', 'c'}},
        {"data of unknown length", Bytes(5, 1), 8, 0, 0, {0, 0, 0, 0, 'j', 'p', '2', 'c'}},
        {"empty box", {}, 8, 0, 0, {0, 0, 0, 8, 'j', 'p', '2', 'c'}},
        {"largest 8-byte header",
         Bytes(1, 1),
         8,
         0xFFFFFFF7u,
         0,
         {0xFF, 0xFF, 0xFF, 0xFF, 'j', 'p', '2', 'c'}},
        {"length beyond LBox", Bytes(1, 1), 8, 0xFFFFFFF8u, JPM_ERROR_BOX_LENGTH, {}},
        {"no room for the header", Bytes(1, 1), 7, 1, JPM_ERROR_BOX_OUTPUT_POSITION, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Earlier rows must not leave writes in the log, as each row expects either one or none.
        out_ = LoggedSink();
        JPM_Box_S* box = Made(JPM_BOX_TYPE_JP2C, row.data);
        Place(box, row.offset, row.length);
        EXPECT_STATUS(row.status, JPM_Box_Output_Header(box, memory_, nullptr, writeData_));
        if (row.status != 0) {
            // Both refusals come before the first write, so no partial header reaches the output.
            EXPECT_TRUE(out_.writes.empty());
            continue;
        }
        ASSERT_EQ(1u, out_.writes.size());
        EXPECT_EQ(row.offset - 8, out_.writes[0].first);
        EXPECT_EQ(row.header, Written(row.offset - 8, 8));
        EXPECT_EQ(0, out_.withLocation);  // the main output
    }
}

TEST_F(MrcBoxHelpers, AnExtendedHeaderStaysExtended) {
    const Bytes contents(40, 0x5A);
    // The empty 'free' box puts the 'jp2c' header at 8. Its XLBox of 56 is the 16-byte header plus
    // 40 bytes of contents.
    JPM_Box_S* box = Bound(Join({Box("free", {}), RawBox(1, "jp2c", contents, true, 56)}), 8);
    Place(box, 16, 40);
    // The read data is needed here because the header form is taken from the file. Although 56
    // would fit LBox, the 16 bytes are kept and fill the output from 0 up to the data at 16.
    ASSERT_STATUS_OK(JPM_Box_Output_Header(box, memory_, readData_, writeData_));
    EXPECT_EQ((Bytes{0, 0, 0, 1, 'j', 'p', '2', 'c', 0, 0, 0, 0, 0, 0, 0, 56}), Written(0, 16));
    // Running to the end of the file: XLBox 0.
    out_ = LoggedSink();
    // Data at 100 puts the extended header at 84, which the check below reads back.
    Place(box, 100, 0);
    ASSERT_STATUS_OK(JPM_Box_Output_Header(box, memory_, readData_, writeData_));
    EXPECT_EQ((Bytes{0, 0, 0, 1, 'j', 'p', '2', 'c', 0, 0, 0, 0, 0, 0, 0, 0}), Written(84, 16));
    // One byte less than the 16-byte header needs. A plain header would still fit, so the limit
    // depends on the header form.
    Place(box, 15, 40);
    EXPECT_STATUS(JPM_ERROR_BOX_OUTPUT_POSITION,
                  JPM_Box_Output_Header(box, memory_, readData_, writeData_));
}

TEST_F(MrcBoxHelpers, OnlyLocalBoxesOfTheMainOutputGetAHeader) {
    JPM_Box_S* box = Made(JPM_BOX_TYPE_JP2C, Bytes(10, 3));
    Place(box, 8, 10);
    // With local output off, both calls succeed and write nothing; a caller cannot tell the skip
    // from the status.
    ASSERT_STATUS_OK(JPM_Box_Set_Local_Output(box, memory_, nullptr, 0));
    EXPECT_STATUS_OK(JPM_Box_Output_Header(box, memory_, nullptr, writeData_));
    EXPECT_STATUS_OK(JPM_Box_Output_Write_Data(box, memory_, nullptr, writeData_));
    // Switched on again so that the following case is skipped because of its reference alone.
    ASSERT_STATUS_OK(JPM_Box_Set_Local_Output(box, memory_, nullptr, 1));
    // An output location in another file.
    JPM_URL_S* url = nullptr;
    ASSERT_STATUS_OK(JPM_URL_New(&url, memory_, "other.jpm"));
    JPM_Data_Reference_S* reference = nullptr;
    ASSERT_STATUS_OK(JPM_Data_Reference_New(&reference, memory_, url));
    ASSERT_STATUS_OK(JPM_Box_Set_Output_Location(box, memory_, reference, 8, 10));
    EXPECT_STATUS_OK(JPM_Box_Output_Header(box, memory_, nullptr, writeData_));
    EXPECT_STATUS_OK(JPM_Box_Output_Write_Data(box, memory_, nullptr, writeData_));
    EXPECT_TRUE(out_.writes.empty());
    // A box in another file is pointed at with the index of its reference.
    unsigned char fields[14];
    // The reference has no index yet, so there is nothing valid to put in the last two bytes.
    EXPECT_STATUS(JPM_ERROR_INVALID_ARGUMENT,
                  JPM_Box_Get_Pointer_Fields(box, memory_, nullptr, fields));
    JPM_Data_Reference_Set_Index(reference, 0x0102);
    ASSERT_STATUS_OK(JPM_Box_Get_Pointer_Fields(box, memory_, nullptr, fields));
    // The data at 8 puts the header at offset 0, the length is 8 + 10 = 18, and index 0x0102 ends
    // the fields as 1, 2.
    EXPECT_EQ((Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 18, 1, 2}), Bytes(fields, fields + 14));
    // Moves the box back to the main output before the reference is deleted, so it does not keep
    // pointing at a freed one. The last checks of this test also need that location.
    ASSERT_STATUS_OK(JPM_Box_Set_Output_Location(box, memory_, nullptr, 8, 10));
    ASSERT_STATUS_OK(JPM_Data_Reference_Delete(&reference, memory_));

    // The root has no header of its own; no output at all is refused.
    JPM_Box_S* root = nullptr;
    ASSERT_STATUS_OK(JPM_Box_New_Read(&root, memory_, nullptr, 0, 1));
    boxes_.push_back(root);
    EXPECT_STATUS_OK(JPM_Box_Output_Header(root, memory_, readData_, writeData_));
    EXPECT_TRUE(out_.writes.empty());
    EXPECT_STATUS(JPM_ERROR_INVALID_ARGUMENT,
                  JPM_Box_Output_Header(box, memory_, nullptr, nullptr));
    EXPECT_STATUS(JPM_ERROR_INVALID_ARGUMENT,
                  JPM_Box_Output_Write_Data(box, memory_, nullptr, nullptr));
    // A short write of the header.
    out_.sink.limit = 7;
    EXPECT_STATUS(JPM_ERROR_SHORT_WRITE, JPM_Box_Output_Header(box, memory_, nullptr, writeData_));
}

TEST_F(MrcBoxHelpers, DataGoesOutInPiecesOf1024Bytes) {
    const Bytes data = paperon::test::randomBytes(2500, 3);
    JPM_Box_S* box = Made(JPM_BOX_TYPE_JP2C, data);
    Place(box, 40, 2500);
    ASSERT_STATUS_OK(JPM_Box_Output_Write_Data(box, memory_, nullptr, writeData_));
    // Each piece starts where the last one ended: 40 + 1024 = 1064, then 2088, and 2500 - 2048 =
    // 452 bytes are left over.
    const std::vector<std::pair<uint64_t, uint64_t>> pieces = {
        {40, 1024}, {1064, 1024}, {2088, 452}};
    EXPECT_EQ(pieces, out_.writes);
    EXPECT_EQ(data, Written(40, 2500));

    // A known length copies exactly that many bytes.
    out_ = LoggedSink();
    Place(box, 8, 1500);
    ASSERT_STATUS_OK(JPM_Box_Output_Write_Data(box, memory_, nullptr, writeData_));
    // The sink also covers the 8 bytes in front of the data, so 8 + 1500; the remaining 1000 bytes
    // of the box are not written.
    EXPECT_EQ(1508u, out_.sink.bytes.size());
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 1500), Written(8, 1500));

    // More than the box holds: -70.
    Place(box, 8, 2501);
    EXPECT_STATUS(JPM_ERROR_SHORT_READ,
                  JPM_Box_Output_Write_Data(box, memory_, nullptr, writeData_));
    EXPECT_STATUS(JPM_ERROR_SHORT_READ, JPM_Box_Output_Read_Data(box, memory_, nullptr));

    // A short write, wherever it falls.
    for (size_t limit : {0u, 1023u, 1024u, 2499u}) {
        out_ = LoggedSink();
        out_.sink.limit = limit;
        Place(box, 8, 2500);
        EXPECT_STATUS(JPM_ERROR_SHORT_WRITE,
                      JPM_Box_Output_Write_Data(box, memory_, nullptr, writeData_))
            << limit;
        // Resetting the accepted count gives the second copy the same allowance as the first. Its
        // output length of 0 then sends it through copying of unknown length, which must report
        // the short write as well.
        out_.sink.limit = limit;
        out_.sink.accepted = 0;
        Place(box, 8, 0);
        EXPECT_STATUS(JPM_ERROR_SHORT_WRITE,
                      JPM_Box_Output_Write_Data(box, memory_, nullptr, writeData_))
            << limit << " of unknown length";
    }

    // Superboxes and empty boxes copy nothing.
    out_ = LoggedSink();
    JPM_Box_S* page = Made(kPage);
    JPM_Box_S* empty = Made(kXml);
    Place(page, 8, 100);
    // The output length of 100 does not turn the missing data into a short read, unlike the 2501
    // bytes asked of a box that holds 2500.
    Place(empty, 8, 100);
    EXPECT_STATUS_OK(JPM_Box_Output_Write_Data(page, memory_, nullptr, writeData_));
    EXPECT_STATUS_OK(JPM_Box_Output_Write_Data(empty, memory_, nullptr, writeData_));
    EXPECT_TRUE(out_.writes.empty());
}

TEST_F(MrcBoxHelpers, ContentsOfUnknownLengthAreCopiedToTheirEnd) {
    // The sizes cover no data, less than one piece, exactly one and two pieces, and a remainder of
    // 452 after two.
    for (size_t size : {0u, 1u, 1024u, 2048u, 2500u}) {
        SCOPED_TRACE(size);
        out_ = LoggedSink();
        const Bytes data = paperon::test::randomBytes(size, 5);
        // A codestream box that runs to the end of its file (LBox 0).
        JPM_Box_S* box = Bound(Join({Box("free", {1}), RawBox(0, "jp2c", data)}), 9);
        Place(box, 8, 0);
        ASSERT_STATUS_OK(JPM_Box_Output_Write_Data(box, memory_, readData_, writeData_));
        uint64_t expected = 0;
        for (const auto& [offset, length] : out_.writes) {
            // `expected` is the total copied so far, so this fails on a gap or an overlap between
            // pieces.
            EXPECT_EQ(8 + expected, offset);
            EXPECT_EQ(std::min<uint64_t>(1024, size - expected), length);
            expected += length;
        }
        EXPECT_EQ(size, expected);
        EXPECT_EQ(data, Written(8, size));
    }
}

TEST_F(MrcBoxHelpers, ReadingOutPullsTheDataIntoTheCache) {
    const Bytes data = paperon::test::randomBytes(3000, 11);
    JPM_Box_S* box = Bound(Join({Box("jp2c", data), Box("free", {})}), 0);
    // No output location was set: the whole contents are read, and the cache size below confirms
    // all 3000 bytes.
    ASSERT_STATUS_OK(JPM_Box_Output_Read_Data(box, memory_, readData_));
    uint64_t cached = 0;
    JPM_Box_Get_Cache_Size(box, &cached);
    EXPECT_EQ(3000u, cached);
    // The file is overwritten: the box still gives its own bytes.
    std::fill(source_.bytes.begin(), source_.bytes.end(), 0);
    EXPECT_EQ(data, Data(box, 0, 3000));

    // A file cut inside the data.
    JPM_Box_S* cut = Bound(Box("jp2c", data), 0);
    // The header promises 8 + 3000 bytes, more than the source now delivers. Set after Bound,
    // which itself reads nothing.
    source_.limit = 2000;
    EXPECT_STATUS(JPM_ERROR_SHORT_READ, JPM_Box_Output_Read_Data(cut, memory_, readData_));
}

TEST_F(MrcBoxHelpers, PointerFields) {
    // The layout checked here is 8 bytes of header offset, 4 bytes of box length with its header,
    // and 2 bytes of reference index, all big-endian.
    unsigned char fields[14];
    // A box of 100 data bytes placed at 108.
    JPM_Box_S* box = Made(JPM_BOX_TYPE_JP2C, Bytes(100, 1));
    Place(box, 108, 100);
    // The header offset is 108 - 8 = 100 and the length 100 + 8 = 108.
    ASSERT_STATUS_OK(JPM_Box_Get_Pointer_Fields(box, memory_, nullptr, fields));
    EXPECT_EQ((Bytes{0, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0, 108, 0, 0}), Bytes(fields, fields + 14));
    // Running to the end of the file: LEN 0; empty: the bare header.
    Place(box, 0x100000008u, 0);
    ASSERT_STATUS_OK(JPM_Box_Get_Pointer_Fields(box, memory_, nullptr, fields));
    EXPECT_EQ((Bytes{0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), Bytes(fields, fields + 14));
    JPM_Box_S* empty = Made(kXml);
    Place(empty, 8, 0);
    ASSERT_STATUS_OK(JPM_Box_Get_Pointer_Fields(empty, memory_, nullptr, fields));
    EXPECT_EQ((Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0}), Bytes(fields, fields + 14));
    // Without output location the read location serves, extended header included.
    JPM_Box_S* read =
        Bound(Join({Box("free", Bytes(20, 0)), RawBox(1, "jp2c", Bytes(50, 2), true, 66)}), 28);
    ASSERT_STATUS_OK(JPM_Box_Get_Pointer_Fields(read, memory_, readData_, fields));
    EXPECT_EQ((Bytes{0, 0, 0, 0, 0, 0, 0, 28, 0, 0, 0, 66, 0, 0}), Bytes(fields, fields + 14));
    // Refusals leave the buffer as it was.
    std::fill(fields, fields + 14, 0xEE);
    Place(box, 7, 10);
    EXPECT_STATUS(JPM_ERROR_BOX_OUTPUT_POSITION,
                  JPM_Box_Get_Pointer_Fields(box, memory_, nullptr, fields));
    // An output location now takes precedence over the read one, and 15 is too little for this
    // box's 16-byte header.
    Place(read, 15, 10);
    EXPECT_STATUS(JPM_ERROR_BOX_OUTPUT_POSITION,
                  JPM_Box_Get_Pointer_Fields(read, memory_, readData_, fields));
    // With the header the length would be 2^32, one more than the 4-byte length field holds.
    Place(box, 8, 0xFFFFFFF8u);
    EXPECT_STATUS(JPM_ERROR_BOX_LENGTH, JPM_Box_Get_Pointer_Fields(box, memory_, nullptr, fields));
    EXPECT_EQ(Bytes(14, 0xEE), Bytes(fields, fields + 14));
    // Made in memory and not placed, so it has neither an output nor a read location to point at.
    JPM_Box_S* nowhere = Made(kXml, {1});
    EXPECT_STATUS(JPM_ERROR_BOX_OUTPUT_POSITION,
                  JPM_Box_Get_Pointer_Fields(nowhere, memory_, nullptr, fields));
}

TEST_F(MrcBoxHelpers, SubBoxesByType) {
    JPM_Box_S* page = Made(kPage);
    Bytes other = kIptc;
    // Only the last of the 16 bytes differs, so a comparison that stops early would take this box
    // for IPTC.
    other[15] ^= 1;
    const std::pair<uint64_t, Bytes> subs[] = {
        {kXml, {'<', 'a', '/', '>'}},
        {kUuid, Join({kIptc, {1, 2}})},
        {kXml, {'<', 'b', '/', '>'}},
        {kUuid, other},
        {kUuid, Bytes(kIptc.begin(), kIptc.end() - 1)},
        {kUuid, kIptc},
    };
    for (const auto& [type, data] : subs) {
        JPM_Box_S* sub = nullptr;
        uint64_t count = 0;
        // The current count is used as the position, so the sub-boxes are appended and get the
        // indices 0 to 5 in the order of the list.
        JPM_Box_Get_Num_Sub_Boxes(page, memory_, nullptr, &count);
        ASSERT_STATUS_OK(
            JPM_Box_Create_and_Add_Sub_Box(page, memory_, nullptr, nullptr, count, type, &sub));
        uint64_t n = 0;
        ASSERT_STATUS_OK(JPM_Box_Set_Data(sub, memory_, nullptr, 0, data.size(), &n, data.data()));
    }
    struct Row {
        uint64_t n;
        uint64_t type;
        long status;
        uint64_t index;
    };
    // `n` counts matches from 0, while `index` is the position among all sub-boxes. 'xml ' sits at
    // 0 and 2. Plain 'uuid' matches 1, 3, 4 and 5 whatever they hold, so its third match is 4; the
    // IPTC type matches just 1 and 5. Failing rows keep the 99.
    const Row rows[] = {
        {0, kXml, 0, 0},
        {1, kXml, 0, 2},
        {2, kXml, JPM_ERROR_INDEX, 99},
        {0, JPM_BOX_TYPE_UUID_IPTC, 0, 1},  // only those starting with the IPTC UUID
        {1, JPM_BOX_TYPE_UUID_IPTC, 0, 5},
        {2, JPM_BOX_TYPE_UUID_IPTC, JPM_ERROR_INDEX, 99},
        {2, kUuid, 0, 4},
        {0, kPage, JPM_ERROR_INDEX, 99},
    };
    for (const Row& row : rows) {
        uint64_t index = 99;
        EXPECT_STATUS(row.status,
                      JPM_Box_Get_Sub_Box_Index(page, memory_, nullptr, row.n, row.type, &index))
            << row.n << " " << row.type;
        EXPECT_EQ(row.index, index) << row.n << " " << row.type;
    }
    JPM_Box_S* xml = nullptr;
    JPM_Box_Get_Sub_Box(page, memory_, nullptr, 0, &xml);
    uint64_t index = 0;
    EXPECT_STATUS(JPM_ERROR_INVALID_ARGUMENT,
                  JPM_Box_Get_Sub_Box_Index(xml, memory_, nullptr, 0, kXml, &index));

    // Removing the second 'xml ' leaves the first; a third is not there.
    EXPECT_STATUS(JPM_ERROR_BOX_NO_SUCH_SUB_BOX,
                  JPM_Box_Remove_Sub_Box_Of_Type(page, memory_, nullptr, 2, kXml));
    // Takes out position 2, so the later sub-boxes move down by one and the second IPTC box goes
    // from 5 to 4.
    ASSERT_STATUS_OK(JPM_Box_Remove_Sub_Box_Of_Type(page, memory_, nullptr, 1, kXml));
    EXPECT_STATUS_OK(
        JPM_Box_Get_Sub_Box_Index(page, memory_, nullptr, 1, JPM_BOX_TYPE_UUID_IPTC, &index));
    EXPECT_EQ(4u, index);
    ASSERT_STATUS_OK(
        JPM_Box_Remove_Sub_Box_Of_Type(page, memory_, nullptr, 0, JPM_BOX_TYPE_UUID_IPTC));
    uint64_t count = 0;
    JPM_Box_Get_Num_Sub_Boxes(page, memory_, nullptr, &count);
    // Six sub-boxes less the two removed.
    EXPECT_EQ(4u, count);
    // On a box that is no superbox, removal reports a missing sub-box, where the index lookup
    // above reports an invalid argument. `xml` is still valid because position 0 was not removed.
    EXPECT_STATUS(JPM_ERROR_BOX_NO_SUCH_SUB_BOX,
                  JPM_Box_Remove_Sub_Box_Of_Type(xml, memory_, nullptr, 0, kXml));

    // The IPTC test alone: 16 bytes or nothing.
    EXPECT_EQ(1, JPM_Box_Is_UUID_IPTC(Made(kXml, kIptc), memory_, nullptr));
    EXPECT_EQ(0, JPM_Box_Is_UUID_IPTC(Made(kUuid, other), memory_, nullptr));
    EXPECT_EQ(0, JPM_Box_Is_UUID_IPTC(Made(kUuid, Bytes(kIptc.begin(), kIptc.end() - 1)), memory_,
                                      nullptr));
    EXPECT_EQ(0, JPM_Box_Is_UUID_IPTC(Made(kUuid), memory_, nullptr));
    // A null box is answered with 0 rather than an error.
    EXPECT_EQ(0, JPM_Box_Is_UUID_IPTC(nullptr, memory_, nullptr));
}

TEST_F(MrcBoxHelpers, SubBoxesByTypeInAFile) {
    // A page of a file whose sub-boxes are listed only when first asked for.
    const Bytes file =
        Box("page", Join({Box("uuid", Bytes(20, 1)), Box("xml ", {'<', 'x', '/', '>'}),
                          Box("uuid", Join({kIptc, {9}})), Box("xml ", {})}));
    JPM_Box_S* page = Bound(file, 0);
    uint64_t index = 0;
    // This lookup is the first to need the list, so it must carry the read data. The 'uuid' at 0
    // is long enough at 20 bytes but holds other values, and the match is at 2.
    ASSERT_STATUS_OK(
        JPM_Box_Get_Sub_Box_Index(page, memory_, readData_, 0, JPM_BOX_TYPE_UUID_IPTC, &index));
    EXPECT_EQ(2u, index);
    ASSERT_STATUS_OK(JPM_Box_Get_Sub_Box_Index(page, memory_, readData_, 1, kXml, &index));
    EXPECT_EQ(3u, index);
    // Asking for plain 'uuid' removes the one at 0, which shifts the IPTC box from 2 to 1.
    ASSERT_STATUS_OK(JPM_Box_Remove_Sub_Box_Of_Type(page, memory_, readData_, 0, kUuid));
    ASSERT_STATUS_OK(
        JPM_Box_Get_Sub_Box_Index(page, memory_, readData_, 0, JPM_BOX_TYPE_UUID_IPTC, &index));
    EXPECT_EQ(1u, index);
}

TEST_F(MrcBoxHelpers, CreatingASubBoxFreesWhatCouldNotBeInserted) {
    JPM_Box_S* page = Made(kPage);
    JPM_Box_S* sub = reinterpret_cast<JPM_Box_S*>(1);
    // The page is empty, so 0 is the one valid position and 1 is past the end. The start value of
    // 1 in `sub` shows that a failed call sets it to null.
    EXPECT_STATUS(JPM_ERROR_INDEX,
                  JPM_Box_Create_and_Add_Sub_Box(page, memory_, nullptr, nullptr, 1, kXml, &sub));
    EXPECT_EQ(nullptr, sub);
    EXPECT_STATUS(JPM_ERROR_BOX_TYPE,
                  JPM_Box_Create_and_Add_Sub_Box(page, memory_, nullptr, nullptr, 0,
                                                 JPM_BOX_TYPE('u', 'c', 's', 't'), &sub));
    JPM_Box_S* plain = Made(kXml);
    EXPECT_STATUS(JPM_ERROR_INVALID_ARGUMENT,
                  JPM_Box_Create_and_Add_Sub_Box(plain, memory_, nullptr, nullptr, 0, kXml, &sub));
    // Here the new box itself cannot be allocated.
    FailNextAllocation();
    EXPECT_STATUS(JPM_ERROR_OUT_OF_MEMORY,
                  JPM_Box_Create_and_Add_Sub_Box(page, memory_, nullptr, nullptr, 0, kXml, &sub));
    const size_t live = allocator_.liveBlocks();
    // The list must grow for the first sub-box: that allocation fails after the box was made.
    allocator_.failAt = allocator_.calls + 2;
    EXPECT_STATUS(JPM_ERROR_OUT_OF_MEMORY,
                  JPM_Box_Create_and_Add_Sub_Box(page, memory_, nullptr, nullptr, 0, kXml, &sub));
    EXPECT_EQ(live, allocator_.liveBlocks());
    uint64_t count = 9;
    JPM_Box_Get_Num_Sub_Boxes(page, memory_, nullptr, &count);
    // None of the failed calls above left an entry in the page.
    EXPECT_EQ(0u, count);

    // With an external store the new box keeps its data there.
    mrc_test::Storage storage;
    JPM_Read_Data_S* storeRead = nullptr;
    JPM_Write_Data_S* storeWrite = nullptr;
    JPM_External_Cache_S* store = nullptr;
    ASSERT_STATUS_OK(JPM_Read_Data_New(&storeRead, memory_, mrc_test::Storage::Read, &storage));
    ASSERT_STATUS_OK(JPM_Write_Data_New(&storeWrite, memory_, mrc_test::Storage::Write, &storage));
    ASSERT_STATUS_OK(JPM_External_Cache_New(&store, memory_, storeRead, storeWrite, 64));
    ASSERT_STATUS_OK(JPM_Box_Create_and_Add_Sub_Box(page, memory_, nullptr, store, 0, kXml, &sub));
    JPM_Box_S* first = nullptr;
    JPM_Box_Get_Sub_Box(page, memory_, nullptr, 0, &first);
    // The returned pointer is the very box the page holds, not a copy, so data set through `sub`
    // belongs to the page's sub-box.
    EXPECT_EQ(first, sub);
    const Bytes data = paperon::test::randomBytes(300, 2);
    uint64_t n = 0;
    ASSERT_STATUS_OK(JPM_Box_Set_Data(sub, memory_, nullptr, 0, data.size(), &n, data.data()));
    EXPECT_EQ(JPM_CACHE_STYLE_EXTERNAL, JPM_Cache_Get_Style(sub->cache));
    EXPECT_GE(storage.sink.bytes.size(), data.size());
    EXPECT_EQ(data, Data(sub, 0, 300));
    // The order matters: the sub-box keeps its data in the store, so it goes first, then the
    // store, then the two handles the store was built on. The page itself lives on until TearDown,
    // when the store no longer exists.
    ASSERT_STATUS_OK(JPM_Box_Remove_Sub_Box(page, memory_, nullptr, 0));
    EXPECT_STATUS_OK(JPM_External_Cache_Delete(&store, memory_));
    EXPECT_STATUS_OK(JPM_Write_Data_Delete(&storeWrite, memory_));
    EXPECT_STATUS_OK(JPM_Read_Data_Delete(&storeRead, memory_));
}

}  // namespace

}  // namespace box_helpers_test
