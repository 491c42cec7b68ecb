// Files written and read with the generic box helpers: JP2 files assembled
// around conformance codestreams must decode in OpenJPEG as the bare
// codestreams do; cut files and lengths beyond the file give their statuses;
// no allocation failure leaves anything behind.
#include <algorithm>
#include <string>
#include <vector>

#include "boxes/box_bytes.h"
#include "cache/mrc_byte_io.h"
#include "mrc/boxes.h"
#include "runtime/memory_fixture.h"

namespace box_output_file_test {

namespace {

using mrc_test::Box;
using mrc_test::Bytes;
using mrc_test::Join;
using mrc_test::RawBox;
using paperon::test::ByteSink;
using paperon::test::ByteSource;
using paperon::test::CountingAllocator;

// Checks the generic helpers for setting fields, placing boxes and writing them out. The fixture
// assembles a JP2 file in three steps: it fills the boxes, gives each an output location, then
// writes header and data of each box through a writer into a byte sink. The other tests read
// prepared bytes through a source that can be cut short, changed between boxes or combined with
// failing allocations. Boxes, reader and writer take their memory from one context, which
// therefore has to be deleted last.
constexpr uint64_t kUuid = JPM_BOX_TYPE('u', 'u', 'i', 'd');
// A 'uuid' box whose contents begin with these 16 bytes is found under JPM_BOX_TYPE_UUID_IPTC.
const Bytes kIptc = {0x33, 0xC7, 0xA4, 0xD2, 0xB8, 0x1D, 0x47, 0x23,
                     0xA0, 0xBA, 0xF1, 0xA3, 0xE0, 0x97, 0xAD, 0x38};

// Reads up to 8 bytes, highest first. The checked access throws when the position lies beyond the
// data.
uint64_t Be(const Bytes& bytes, size_t at, int n) {
    uint64_t value = 0;
    for (int i = 0; i < n; ++i) value = value << 8 | bytes.at(at + static_cast<size_t>(i));
    return value;
}

// The image size and depth a codestream's SIZ marker segment gives.
struct Siz {
    // The depth is kept in the form in which the file stores it, so it can be copied into the
    // image header box unchanged.
    uint64_t width, height, components, depth;
};

Siz ReadSiz(const Bytes& codestream) {
    EXPECT_EQ(0xFF4F'FF51u, Be(codestream, 0, 4)) << "SOC then SIZ";
    // Position 4 follows the two markers and is where the segment's length field starts; the
    // offsets below count from there.
    const size_t siz = 4;
    Siz out{};
    // The segment gives the far edge and the offset of the image on the reference grid, and the
    // size is their difference.
    out.width = Be(codestream, siz + 4, 4) - Be(codestream, siz + 12, 4);
    out.height = Be(codestream, siz + 8, 4) - Be(codestream, siz + 16, 4);
    out.components = Be(codestream, siz + 36, 2);
    out.depth = Be(codestream, siz + 38, 1);  // precision - 1, signed bit on top
    // Each component takes 3 bytes, the depth first. If one differs from the first component, the
    // depth becomes 255, the image header's value for varying depths, and stays so for the rest of
    // the loop.
    for (uint64_t c = 1; c < out.components; ++c)
        if (Be(codestream, siz + 38 + 3 * c, 1) != out.depth) out.depth = 255;
    return out;
}

// The codestream box gets an 8-byte header with its length, an 8-byte header with length 0, or a
// 16-byte header with a 64-bit length. In the last form the box is read from a file, not filled in
// memory.
enum class StreamForm { kKnownLength, kToTheEnd, kExtendedFromFile };

class MrcBoxOutputFile : public mrc_test::CountedMemory {
  protected:
    // Boxes go first, then the reader, and the base class last, because the deletions still need
    // the memory context.
    void TearDown() override {
        for (JPM_Box_S*& box : boxes_) EXPECT_STATUS_OK(JPM_Box_Delete(&box, memory_));
        EXPECT_STATUS_OK(JPM_Read_Data_Delete(&readData_, memory_));
        CountedMemory::TearDown();
    }
    // Hands a box to TearDown for deletion. It is meant for boxes the test owns; a sub-box goes
    // with its superbox and must not be registered as well.
    JPM_Box_S* Keep(JPM_Box_S* box) {
        boxes_.push_back(box);
        return box;
    }
    JPM_Box_S* New(uint64_t type) {
        JPM_Box_S* box = nullptr;
        EXPECT_STATUS_OK(JPM_Box_New_Create(&box, memory_, type));
        return Keep(box);
    }
    uint64_t Size(JPM_Box_S* box) {
        uint64_t size = 0;
        EXPECT_STATUS_OK(JPM_Box_Get_Data_Size(box, memory_, readData_, &size));
        return size;
    }

    // Writes a JP2 file around `codestream`, every field set with the field
    // setters and every byte written by the output helpers.
    Bytes WriteJp2(const Bytes& codestream, StreamForm form) {
        const Siz siz = ReadSiz(codestream);
        JPM_Box_S* signature = New(JPM_BOX_TYPE('j', 'P', ' ', ' '));
        EXPECT_STATUS_OK(JPM_Box_Set_ULong(signature, memory_, nullptr, 0, 0x0D0A870A));
        JPM_Box_S* fileType = New(JPM_BOX_TYPE('f', 't', 'y', 'p'));
        EXPECT_STATUS_OK(
            JPM_Box_Set_ULong(fileType, memory_, nullptr, 0, JPM_BOX_TYPE('j', 'p', '2', ' ')));
        // The setters extend the box as they go: offsets 0, 4 and 8 make 12 bytes of contents.
        EXPECT_STATUS_OK(JPM_Box_Set_ULong(fileType, memory_, nullptr, 4, 0));
        EXPECT_STATUS_OK(
            JPM_Box_Set_ULong(fileType, memory_, nullptr, 8, JPM_BOX_TYPE('j', 'p', '2', ' ')));
        JPM_Box_S* header = New(JPM_BOX_TYPE('j', 'p', '2', 'h'));
        JPM_Box_S* image = nullptr;
        JPM_Box_S* colour = nullptr;
        // Both sub-boxes are inserted at index 0, so the image header, created second, ends up in
        // front of the colour box, as JP2 requires.
        EXPECT_STATUS_OK(JPM_Box_Create_and_Add_Sub_Box(header, memory_, nullptr, nullptr, 0,
                                                        JPM_BOX_TYPE('c', 'o', 'l', 'r'), &colour));
        EXPECT_STATUS_OK(JPM_Box_Create_and_Add_Sub_Box(header, memory_, nullptr, nullptr, 0,
                                                        JPM_BOX_TYPE('i', 'h', 'd', 'r'), &image));
        // Height comes before width in this box.
        EXPECT_STATUS_OK(JPM_Box_Set_ULong(image, memory_, nullptr, 0, siz.height));
        EXPECT_STATUS_OK(JPM_Box_Set_ULong(image, memory_, nullptr, 4, siz.width));
        EXPECT_STATUS_OK(
            JPM_Box_Set_UShort(image, memory_, nullptr, 8, static_cast<uint16_t>(siz.components)));
        EXPECT_STATUS_OK(
            JPM_Box_Set_UChar(image, memory_, nullptr, 10, static_cast<unsigned char>(siz.depth)));
        EXPECT_STATUS_OK(JPM_Box_Set_UChar(image, memory_, nullptr, 11, 7));  // JPEG 2000
        // One 16-bit zero fills the last two single-byte fields, at 12 and 13, which completes the
        // 14 bytes.
        EXPECT_STATUS_OK(JPM_Box_Set_UShort(image, memory_, nullptr, 12, 0));
        EXPECT_STATUS_OK(JPM_Box_Set_UChar(colour, memory_, nullptr, 0, 1));  // enumerated
        EXPECT_STATUS_OK(JPM_Box_Set_UShort(colour, memory_, nullptr, 1, 0));
        // Value 17 is greyscale and 16 is sRGB. The four bytes at offset 3 bring the contents to
        // 7.
        EXPECT_STATUS_OK(
            JPM_Box_Set_ULong(colour, memory_, nullptr, 3, siz.components == 1 ? 17 : 16));

        JPM_Box_S* stream = nullptr;
        if (form == StreamForm::kExtendedFromFile) {
            // The empty 'free' box takes 8 bytes, so the codestream box starts at offset 8, where
            // it is opened below. Its 64-bit length includes its own 16-byte header.
            source_.bytes = Join(
                {Box("free", {}), RawBox(1, "jp2c", codestream, true, codestream.size() + 16)});
            // The data stays in the source until the box is written, so the source's bytes must
            // not change before that.
            EXPECT_STATUS_OK(JPM_Box_New_Read(&stream, memory_, nullptr, 8, 0));
            Keep(stream);
        } else {
            stream = New(JPM_BOX_TYPE_JP2C);
            for (uint64_t at = 0; at < codestream.size(); at += 700) {
                const uint64_t n = std::min<uint64_t>(700, codestream.size() - at);
                uint64_t done = 0;
                EXPECT_STATUS_OK(JPM_Box_Set_Data(stream, memory_, nullptr, at, n, &done,
                                                  codestream.data() + at));
            }
        }

        // Lay the boxes out one after the other, the header's sub-boxes inside it.
        uint64_t at = 0;
        // An output location names the contents, hence the header size is added first. To the end,
        // the length is passed as 0, but the position still advances by the real size, so that the
        // total can be checked against the sink.
        auto place = [&](JPM_Box_S* box, uint64_t headerSize, uint64_t size, bool toEnd) {
            EXPECT_STATUS_OK(JPM_Box_Set_Output_Location(box, memory_, nullptr, at + headerSize,
                                                         toEnd ? 0 : size));
            at += headerSize + size;
        };
        place(signature, 8, Size(signature), false);
        place(fileType, 8, Size(fileType), false);
        // The header box's length is known only after its sub-boxes are placed. The signature
        // takes 12 bytes and the file type 20, so it starts at 32. The image header takes 22 from
        // 40 and the colour box 15 from 62, which ends at 77. The contents thus start at 40 and
        // are 77 - 32 - 8 = 37 bytes long.
        const uint64_t headerStart = at;
        at += 8;
        place(image, 8, Size(image), false);
        place(colour, 8, Size(colour), false);
        EXPECT_STATUS_OK(JPM_Box_Set_Output_Location(header, memory_, nullptr, headerStart + 8,
                                                     at - headerStart - 8));
        place(stream, form == StreamForm::kExtendedFromFile ? 16 : 8, codestream.size(),
              form == StreamForm::kToTheEnd);

        ByteSink sink;
        JPM_Write_Data_S* writeData = nullptr;
        EXPECT_STATUS_OK(JPM_Write_Data_New(&writeData, memory_, mrc_test::WriteSink, &sink));
        // Sub-boxes are listed beside their superbox, each written by its own calls, in the order
        // of their places in the file.
        for (JPM_Box_S* box : {signature, fileType, header, image, colour, stream}) {
            EXPECT_STATUS_OK(JPM_Box_Output_Header(box, memory_, readData_, writeData));
            EXPECT_STATUS_OK(JPM_Box_Output_Write_Data(box, memory_, readData_, writeData));
        }
        EXPECT_STATUS_OK(JPM_Write_Data_Delete(&writeData, memory_));
        EXPECT_EQ(at, sink.bytes.size());
        return sink.bytes;
    }

    // The reader keeps the address of the source, so a test can exchange the source's bytes and go
    // on with the same reader.
    void SetUp() override {
        CountedMemory::SetUp();
        ASSERT_STATUS_OK(JPM_Read_Data_New(&readData_, memory_, mrc_test::ReadSource, &source_));
    }

    ByteSource source_;
    JPM_Read_Data_S* readData_ = nullptr;
    std::vector<JPM_Box_S*> boxes_;
};

TEST_F(MrcBoxOutputFile, Jp2FilesWrittenWithTheHelpersDecodeInOpenJpeg) {
    ASSERT_TRUE(paperon::test::hasTool("opj_decompress"));
    paperon::test::ScopedTempDir dir;
    for (const char* name : {"p0_01", "p0_10"}) {
        const auto path =
            paperon::test::testdata(std::string("jpeg2000-conformance/input/") + name + ".j2k");
        const Bytes codestream = paperon::test::readFile(path);
        const std::string reference = dir.file(std::string(name) + ".raw");
        // The expected image is what OpenJPEG makes of the bare codestream, so the comparison
        // depends on the box structure alone.
        auto decoded =
            paperon::test::runCommand("opj_decompress -i " + path.string() + " -o " + reference);
        ASSERT_EQ(0, decoded.exitCode) << decoded.output;
        const Bytes expected = paperon::test::readFile(reference);
        // An empty reference would match an empty result.
        ASSERT_FALSE(expected.empty());
        for (StreamForm form :
             {StreamForm::kKnownLength, StreamForm::kToTheEnd, StreamForm::kExtendedFromFile}) {
            SCOPED_TRACE(testing::Message() << name << " form " << static_cast<int>(form));
            const Bytes file = WriteJp2(codestream, form);
            // The codestream box's header as the form asks for it.
            const size_t stream = file.size() - codestream.size();
            if (form == StreamForm::kExtendedFromFile) {
                // The 16-byte header is the length field with 1, the type, then the 64-bit length
                // in the last 8 bytes.
                EXPECT_EQ(1u, Be(file, stream - 16, 4));
                EXPECT_EQ(codestream.size() + 16, Be(file, stream - 8, 8));
            } else {
                EXPECT_EQ(form == StreamForm::kToTheEnd ? 0 : codestream.size() + 8,
                          Be(file, stream - 8, 4));
            }
            const std::string jp2 = dir.file("out.jp2");
            const std::string raw = dir.file("out.raw");
            paperon::test::writeFile(jp2, file);
            decoded = paperon::test::runCommand("opj_decompress -i " + jp2 + " -o " + raw);
            ASSERT_EQ(0, decoded.exitCode) << decoded.output;
            EXPECT_EQ(expected, paperon::test::readFile(raw));
        }
    }
}

// A page holding an IPTC 'uuid' box, an 'xml ' box and a codestream, read
// from a file cut at every length: what each operation must give.
TEST(MrcBoxHelpersCutFile, EveryCutGivesItsStatus) {
    const Bytes xml = {'<', 'p', '/', '>'};
    const Bytes data = paperon::test::randomBytes(2100, 17);
    const Bytes file =
        Box("page",
            Join({Box("uuid", Join({kIptc, {1, 2, 3, 4}})), Box("xml ", xml), Box("jp2c", data)}));
    // The page header takes 8 bytes, the 'uuid' box 8 + 16 + 4 = 28 and the 'xml ' box 12, so this
    // is 48.
    const uint64_t stream = 8 + 28 + 8 + xml.size();  // the codestream box's header
    for (size_t cut = 0; cut <= file.size(); ++cut) {
        SCOPED_TRACE(testing::Message() << "cut " << cut);
        // A fresh allocator for each cut ties a leaked block to the cut that caused it.
        CountingAllocator allocator;
        JPM_Memory_S* memory = nullptr;
        ASSERT_STATUS_OK(JPM_Memory_New(&memory, CountingAllocator::alloc, &allocator,
                                        CountingAllocator::free, &allocator));
        ByteSource source(file);
        // The source keeps all its bytes but ends at the limit, as a truncated file would.
        source.limit = cut;
        ByteSink sink;
        JPM_Read_Data_S* readData = nullptr;
        JPM_Write_Data_S* writeData = nullptr;
        JPM_Box_S* page = nullptr;
        ASSERT_STATUS_OK(JPM_Read_Data_New(&readData, memory, mrc_test::ReadSource, &source));
        ASSERT_STATUS_OK(JPM_Write_Data_New(&writeData, memory, mrc_test::WriteSink, &sink));
        // Opening succeeds even at cut 0, because the header is not read until something asks for
        // it.
        ASSERT_STATUS_OK(JPM_Box_New_Read(&page, memory, nullptr, 0, 0));

        // The page's header must be there; its list then ends silently where the
        // file does, and the IPTC box counts once its first 16 bytes are there.
        uint64_t index = 99;
        // 8 + 8 + 16 = 32: below 8 the page's header is short, from 8 to 31 the index is not
        // found, from 32 on it is 0.
        const bool iptc = cut >= 8 + 8 + kIptc.size();
        EXPECT_STATUS(
            cut < 8 ? JPM_ERROR_SHORT_READ
            : iptc  ? 0
                    : JPM_ERROR_INDEX,
            JPM_Box_Get_Sub_Box_Index(page, memory, readData, 0, JPM_BOX_TYPE_UUID_IPTC, &index));
        // A failed search leaves the index as it was.
        EXPECT_EQ(iptc ? 0u : 99u, index);
        JPM_Box_S* codestream = nullptr;
        // From 56 bytes on the box's header is complete and the box is listed, although its
        // contents may be missing.
        const bool listed = cut >= stream + 8;
        if (cut >= 8) {
            EXPECT_STATUS(listed ? 0 : JPM_ERROR_INDEX,
                          JPM_Box_Get_Sub_Box(page, memory, readData, 2, &codestream));
        }
        if (listed) {
            unsigned char fields[14];
            ASSERT_STATUS_OK(JPM_Box_Get_Pointer_Fields(codestream, memory, readData, fields));
            // The first 8 bytes give the position of the box's header, not of its contents, and
            // the next 4 its length including that header: 48 and 2108 here.
            EXPECT_EQ(stream, Be(Bytes(fields, fields + 14), 0, 8));
            EXPECT_EQ(data.size() + 8, Be(Bytes(fields, fields + 14), 8, 4));
            const bool whole = cut == file.size();
            EXPECT_STATUS(whole ? 0 : JPM_ERROR_SHORT_READ,
                          JPM_Box_Output_Read_Data(codestream, memory, readData));
            // The header can be written even when the data is cut, since it needs only the
            // position and the length.
            EXPECT_STATUS_OK(JPM_Box_Output_Header(codestream, memory, readData, writeData));
            EXPECT_STATUS(whole ? 0 : JPM_ERROR_SHORT_READ,
                          JPM_Box_Output_Write_Data(codestream, memory, readData, writeData));
            // Read location serving as output location: the box lands where it was.
            if (whole) {
                // Only the codestream box was written, at its old offset 48. The sink is
                // nevertheless as long as the file, and the bytes before the box are left out of
                // the comparison.
                ASSERT_EQ(file.size(), sink.bytes.size());
                EXPECT_TRUE(
                    std::equal(file.begin() + stream, file.end(), sink.bytes.begin() + stream));
            }
        }
        EXPECT_STATUS_OK(JPM_Box_Delete(&page, memory));
        EXPECT_STATUS_OK(JPM_Write_Data_Delete(&writeData, memory));
        EXPECT_STATUS_OK(JPM_Read_Data_Delete(&readData, memory));
        EXPECT_STATUS_OK(JPM_Memory_Delete(&memory));
        // The memory context is deleted here too, so no block at all may remain.
        EXPECT_EQ(0u, allocator.liveBlocks());
    }
}

// Lengths a file cannot back, or that its rules forbid.
TEST_F(MrcBoxOutputFile, OversizedLengthsGiveTheirStatus) {
    const Bytes data = paperon::test::randomBytes(3000, 4);
    struct Row {
        const char* name;
        Bytes file;
        long status;
    };
    // 0x1FFFFFFF0 lies 16 below 2^33 and is merely too long for the file, while 2^33 itself has a
    // status of its own. The locator's 27 bytes are 8 + 19, one more than the 18 allowed. The last
    // row's length fits its data, so only the type can be the reason for refusal.
    const Row rows[] = {
        {"LBox beyond the file", RawBox(100008, "jp2c", data), JPM_ERROR_SHORT_READ},
        {"XLBox beyond the file", RawBox(1, "jp2c", data, true, 0x1FFFFFFF0u),
         JPM_ERROR_SHORT_READ},
        {"XLBox of 2^33", RawBox(1, "jp2c", data, true, uint64_t{1} << 33),
         JPM_ERROR_BOX_XLBOX_HIGH},
        {"locator of 19 bytes", RawBox(27, "ppcl", Bytes(19, 0)), JPM_ERROR_BOX_LENGTH},
        {"unknown type", RawBox(3008, "ucst", data), JPM_ERROR_BOX_TYPE},
    };
    ByteSink sink;
    JPM_Write_Data_S* writeData = nullptr;
    ASSERT_STATUS_OK(JPM_Write_Data_New(&writeData, memory_, mrc_test::WriteSink, &sink));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The reader is shared by the rows, but each row opens a new box, so no header from the
        // row before is reused.
        source_.bytes = row.file;
        JPM_Box_S* box = nullptr;
        ASSERT_STATUS_OK(JPM_Box_New_Read(&box, memory_, nullptr, 0, 0));
        Keep(box);
        EXPECT_STATUS(row.status, JPM_Box_Output_Read_Data(box, memory_, readData_));
        // Writing must give the same status as reading did, not succeed because the earlier call
        // already failed.
        EXPECT_STATUS(row.status, JPM_Box_Output_Write_Data(box, memory_, readData_, writeData));
    }
    EXPECT_STATUS_OK(JPM_Write_Data_Delete(&writeData, memory_));
}

TEST(MrcBoxHelpersAllocation, EveryFailureIsReportedAndNothingIsLeft) {
    // At the top level index 0 is the 'uuid' box, 1 the page and 2 the codestream, whose length 0
    // makes it run to the end of the file.
    const Bytes file = Join(
        {Box("uuid", Join({kIptc, {7}})),
         Box("page", Join({Box("xml ", {'<', 'a', '/', '>'}), Box("uuid", Join({kIptc, {1}}))})),
         RawBox(0, "jp2c", paperon::test::randomBytes(2600, 6))});
    paperon::test::SweepAllocationFailures(
        [&](CountingAllocator& allocator) -> long {
            // Everything is built anew inside the lambda, and the file's bytes are only read, so
            // one run does not influence another.
            JPM_Memory_S* memory = nullptr;
            // Without a memory context there is nothing to delete, so this failure may return
            // directly.
            if (long status = JPM_Memory_New(&memory, CountingAllocator::alloc, &allocator,
                                             CountingAllocator::free, &allocator))
                return status;
            ByteSource source(file);
            ByteSink sink;
            JPM_Read_Data_S* readData = nullptr;
            JPM_Write_Data_S* writeData = nullptr;
            JPM_Box_S* root = nullptr;
            // From here on a failure skips the remaining steps but not the deletions at the end,
            // which must therefore accept pointers that are still null.
            long status = JPM_Read_Data_New(&readData, memory, mrc_test::ReadSource, &source);
            if (status == 0)
                status = JPM_Write_Data_New(&writeData, memory, mrc_test::WriteSink, &sink);
            if (status == 0) status = JPM_Box_New_Read(&root, memory, nullptr, 0, 1);
            JPM_Box_S* page = nullptr;
            JPM_Box_S* stream = nullptr;
            uint64_t index = 0;
            if (status == 0) status = JPM_Box_Get_Sub_Box(root, memory, readData, 1, &page);
            if (status == 0)
                status = JPM_Box_Get_Sub_Box_Index(page, memory, readData, 0,
                                                   JPM_BOX_TYPE_UUID_IPTC, &index);
            if (status == 0) status = JPM_Box_Get_Sub_Box(root, memory, readData, 2, &stream);
            if (status == 0) status = JPM_Box_Output_Read_Data(stream, memory, readData);
            if (status == 0) status = JPM_Box_Output_Header(stream, memory, readData, writeData);
            if (status == 0)
                status = JPM_Box_Output_Write_Data(stream, memory, readData, writeData);
            JPM_Box_S* added = nullptr;
            // Ten insertions make the page's list grow. The page owns the new boxes, and the
            // variable ends up with the last one.
            for (int i = 0; status == 0 && i < 10; ++i)
                status = JPM_Box_Create_and_Add_Sub_Box(page, memory, readData, nullptr, 1, kUuid,
                                                        &added);
            // The value needs 33 bits, so it would not survive a 32-bit setter.
            if (status == 0) status = JPM_Box_Set_UInt64(added, memory, readData, 0, 0x1FFFFFFFFu);
            if (status == 0)
                status = JPM_Box_Remove_Sub_Box_Of_Type(page, memory, readData, 1, kUuid);
            // Deleting the root releases the page, the codestream and the added boxes, which were
            // only borrowed from it.
            EXPECT_STATUS_OK(JPM_Box_Delete(&root, memory));
            EXPECT_STATUS_OK(JPM_Write_Data_Delete(&writeData, memory));
            EXPECT_STATUS_OK(JPM_Read_Data_Delete(&readData, memory));
            EXPECT_STATUS_OK(JPM_Memory_Delete(&memory));
            // The codestream box ends the file and is written at its old place, so a complete run
            // gives a sink of the file's size.
            if (status == 0) {
                EXPECT_EQ(file.size(), sink.bytes.size());
            }
            return status;
        },
        JPM_ERROR_OUT_OF_MEMORY);
}

}  // namespace

}  // namespace box_output_file_test
