// A JP2 file written by OpenJPEG's opj_compress from a conformance reference
// image: the box tree the box core lists must match an independent parse of
// the file, and the codestream box must start where opj_dump finds the main
// header and hold a codestream opj_dump reads alike.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "boxes/box_bytes.h"
#include "cache/mrc_byte_io.h"
#include "mrc/boxes.h"
#include "runtime/memory_fixture.h"

namespace {

using mrc_test::Bytes;
using paperon::test::runCommand;

// Reads one JP2 file in two ways and compares the results. HandParse works on the raw bytes, Walk
// asks the box core, and both append a record for a box before those of its sub-boxes, so the two
// lists can be compared element by element. Offsets and lengths describe the contents after the
// header, and a length of 0 marks a box that runs to the end. The test then takes the codestream
// box's data out into a file and compares what opj_dump says about it alone and inside the JP2
// file.
struct FoundBox {
    int depth;
    std::string type;
    uint64_t contentOffset;
    uint64_t contentLength;
    bool operator==(const FoundBox&) const = default;
};

// The first character sits in the highest byte: 0x6A703263 gives "jp2c".
std::string TypeText(uint64_t type) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) text += static_cast<char>((type >> shift) & 0xFF);
    return text;
}

// Widening before the shift keeps bytes from 0x80 up out of an int's sign bit. The caller makes
// sure that four bytes exist at the position.
uint64_t Be32(const Bytes& bytes, size_t at) {
    return uint64_t{bytes[at]} << 24 | uint64_t{bytes[at + 1]} << 16 |
           uint64_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// A plain reading of the box format, for comparison: the JP2 superboxes are
// the only boxes with sub-boxes.
void HandParse(const Bytes& file, size_t from, size_t to, int depth, std::vector<FoundBox>* out) {
    while (from + 8 <= to) {
        uint64_t length = Be32(file, from);
        const std::string type(file.begin() + static_cast<long>(from) + 4,
                               file.begin() + static_cast<long>(from) + 8);
        size_t header = 8;
        // A length of 1 announces a 64-bit length after the type, which makes the header 16 bytes
        // long.
        if (length == 1) {
            length = Be32(file, from + 8) << 32 | Be32(file, from + 12);
            header = 16;
        }
        // The length includes the header: a box at 0 with length 20 has contents at 8, 12 bytes
        // long, and the next box starts at 20.
        const size_t end = length == 0 ? to : from + length;
        out->push_back({depth, type, from + header, length == 0 ? 0 : length - header});
        if (type == "jp2h" || type == "res " || type == "uinf")
            HandParse(file, from + header, end, depth + 1, out);
        from = end;
    }
}

class MrcBoxJp2Oracle : public mrc_test::CountedMemory {
  protected:
    // A failed ASSERT leaves only the current call, so after a failure in a nested Walk the outer
    // loop still goes on.
    void Walk(JPM_Box_S* box, int depth, std::vector<FoundBox>* out) {
        uint64_t count = 0;
        ASSERT_STATUS_OK(JPM_Box_Get_Num_Sub_Boxes(box, memory_, readData_->get(), &count));
        for (uint64_t i = 0; i < count; ++i) {
            JPM_Box_S* sub = nullptr;
            ASSERT_STATUS_OK(JPM_Box_Get_Sub_Box(box, memory_, readData_->get(), i, &sub));
            uint64_t type = 0;
            ASSERT_STATUS_OK(JPM_Box_Get_Type(sub, memory_, readData_->get(), &type));
            JPM_Location_S* location = nullptr;
            ASSERT_STATUS_OK(JPM_Box_Get_Read_Location(sub, memory_, readData_->get(), &location));
            JPM_Data_Reference_S* reference = nullptr;
            uint64_t offset = 0;
            uint64_t length = 0;
            JPM_Location_Get(location, &reference, &offset, &length);
            out->push_back({depth, TypeText(type), offset, length});
            Walk(sub, depth + 1, out);
        }
    }

    std::unique_ptr<mrc_test::ReadData> readData_;
};

TEST_F(MrcBoxJp2Oracle, BoxTreeOfAFileOpenJpegWrote) {
    ASSERT_TRUE(paperon::test::hasTool("opj_compress"));
    ASSERT_TRUE(paperon::test::hasTool("opj_dump"));
    paperon::test::ScopedTempDir dir;
    const std::string reference =
        paperon::test::testdata("jpeg2000-conformance/reference/c1p0_03_0.pgx").string();
    const std::string jp2 = dir.file("image.jp2");
    ASSERT_EQ(0, runCommand("opj_compress -i '" + reference + "' -o '" + jp2 + "'").exitCode);
    const Bytes file = paperon::test::readFile(jp2);

    paperon::test::ByteSource source(file);
    readData_ = std::make_unique<mrc_test::ReadData>(memory_, &source);
    JPM_Box_S* root = nullptr;
    // The last argument 1 asks for a root whose sub-boxes are the file's top-level boxes, not for
    // the box at offset 0.
    ASSERT_STATUS_OK(JPM_Box_New_Read(&root, memory_, nullptr, 0, 1));
    std::vector<FoundBox> found;
    Walk(root, 0, &found);
    std::vector<FoundBox> expected;
    HandParse(file, 0, file.size(), 0, &expected);
    EXPECT_EQ(expected, found);
    // Two empty lists would be equal too, hence the minimum.
    ASSERT_GE(found.size(), 5u);

    // The codestream box holds the codestream opj_dump finds.
    auto stream = std::find_if(found.begin(), found.end(),
                               [](const FoundBox& box) { return box.type == "jp2c"; });
    ASSERT_NE(found.end(), stream);
    const std::string dump = runCommand("opj_dump -i '" + jp2 + "'").output;
    // The newline stops a position such as 85 from matching 851.
    const std::string mainHeader =
        "Main header start position=" + std::to_string(stream->contentOffset) + "\n";
    EXPECT_NE(std::string::npos, dump.find(mainHeader)) << dump;

    JPM_Box_S* box = nullptr;
    // The loop needs no bound: the search above has found a codestream box, and an index past the
    // list would fail the ASSERT.
    for (uint64_t i = 0; box == nullptr; ++i) {
        JPM_Box_S* sub = nullptr;
        ASSERT_STATUS_OK(JPM_Box_Get_Sub_Box(root, memory_, readData_->get(), i, &sub));
        uint64_t type = 0;
        JPM_Box_Get_Type(sub, memory_, readData_->get(), &type);
        if (type == JPM_BOX_TYPE_JP2C) box = sub;
    }
    uint64_t size = 0;
    ASSERT_STATUS_OK(JPM_Box_Get_Data_Size(box, memory_, readData_->get(), &size));
    Bytes codestream(size);
    uint64_t n = 0;
    ASSERT_STATUS_OK(
        JPM_Box_Get_Data(box, memory_, readData_->get(), 0, size, &n, codestream.data()));
    ASSERT_GT(size, 2u);
    EXPECT_EQ(0xFF, codestream[0]);
    EXPECT_EQ(0x4F, codestream[1]);
    const std::string j2k = dir.file("stream.j2k");
    paperon::test::writeFile(j2k, codestream);
    const std::string alone = runCommand("opj_dump -i '" + j2k + "'").output;
    // Only the image part is compared, because the codestream part holds positions that differ
    // between the two files.
    const auto imageInfo = [](const std::string& text) {
        const size_t from = text.find("Image info");
        return text.substr(from, text.find("Codestream info") - from);
    };
    EXPECT_NE(std::string::npos, alone.find("Image info"));
    EXPECT_EQ(imageInfo(dump), imageInfo(alone));

    EXPECT_STATUS_OK(JPM_Box_Delete(&root, memory_));
    // Left to the fixture's destructor, the reader would outlive both the local source and
    // TearDown.
    readData_.reset();
}

}  // namespace
