// Files from the independent writer tests/tools/jpm_boxes.py (pages, layout
// objects, opj_compress codestreams, a JP2 preview) read and written by the
// file object; what we write is checked by the same tool's reader, by
// opj_decompress and by opj_dump. Damaged copies of these files must be read
// or refused, never half-handled, and leave nothing allocated.
#include <string>
#include <vector>

#include "boxes/box_bytes.h"
#include "cache/mrc_byte_io.h"
#include "counting_allocator.h"
#include "jpm/jpm_render_fixture.h"
#include "mrc/jpm.h"
#include "test_support.h"

namespace jpm_file_oracle_test {

namespace {

using mrc_test::Bytes;
using paperon::test::ByteSink;
using paperon::test::ByteSource;
using paperon::test::CountingAllocator;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;

constexpr uint64_t kFree = JPM_BOX_TYPE('f', 'r', 'e', 'e');

std::string Tool() {
    // Debian's interpreter first: a version manager's shim in PATH costs most of a second a start.
    static const std::string python = paperon::test::pythonWith("json");
    return python + " " +
           (paperon::test::sourceDir() / "tests" / "tools" / "jpm_boxes.py").string();
}

bool ToolsPresent() {
    return paperon::test::hasTool("python3") && paperon::test::hasTool("opj_compress");
}

// A page of two layout objects: mask and image in one, a shared codestream
// in the other; a nested collection with a page drawn in its base colour; a
// JP2 preview listed as 'jp2 ' compatible.
const char* kDocument = R"({
 "compat": ["jpm ", "jp2 "],
 "preview": {"width": 40, "height": 30, "components": 3, "name": "bg"},
 "collection": [
  {"width": 64, "height": 48, "xml": "page one",
   "layouts": [
    {"id": 1, "width": 64, "height": 48, "style": 0,
     "objects": [{"type": 0, "image": {"width": 64, "height": 48, "name": "mask"}},
                 {"type": 1, "image": {"width": 32, "height": 24}}]},
    {"id": 2, "width": 40, "height": 30, "style": 2, "objects": [{"type": 1, "shared": "bg"}]}]},
  {"collection": [
    {"width": 20, "height": 10,
     "layouts": [{"id": 3, "width": 20, "height": 10, "objects": [{"type": 1, "nocodestream": true}]}]}]},
  {"width": 16, "height": 16, "or": 2, "layouts": []}
 ]})";

struct Built {
    Bytes bytes;
    std::string path;
};

Built BuildDocument(const ScopedTempDir& dir, const std::string& tree, const std::string& name) {
    const std::string treePath = dir.file(name + ".json");
    paperon::test::writeFile(treePath, Bytes(tree.begin(), tree.end()));
    Built built;
    built.path = dir.file(name);
    const auto result = runCommand(Tool() + " build " + treePath + " " + built.path);
    EXPECT_EQ(0, result.exitCode) << result.output;
    if (result.exitCode == 0) built.bytes = paperon::test::readFile(built.path);
    return built;
}

struct Session {
    CountingAllocator allocator;
    JPM_Memory_S* memory = nullptr;
    JPM_Read_Data_S* readData = nullptr;
    JPM_Write_Data_S* writeData = nullptr;
    JPM_File_S* file = nullptr;
    ByteSource source;
    ByteSink sink;
};

// Reads `input`, optionally inserts a free box of `freeBytes` before the
// collection, writes into session.sink; returns the first failing status.
long ReadWrite(Session& s, const Bytes& input, size_t freeBytes = 0) {
    long status = JPM_Memory_New(&s.memory, CountingAllocator::alloc, &s.allocator,
                                 CountingAllocator::free, &s.allocator);
    if (status != 0) return status;
    s.source.bytes = input;
    status = JPM_Read_Data_New(&s.readData, s.memory, mrc_test::ReadSource, &s.source);
    if (status == 0)
        status = JPM_Write_Data_New(&s.writeData, s.memory, mrc_test::WriteSink, &s.sink);
    if (status == 0) status = JPM_File_New(&s.file, s.memory);
    JPM_Box_S* root = nullptr;
    if (status == 0) status = JPM_File_Read(s.file, s.memory, s.readData, &root);
    if (status == 0 && freeBytes > 0) {
        JPM_Box_S* box = nullptr;
        status =
            JPM_Box_Create_and_Add_Sub_Box(root, s.memory, s.readData, nullptr, 3, kFree, &box);
        const Bytes fill(freeBytes, 0xEE);
        uint64_t written = 0;
        if (status == 0)
            status =
                JPM_Box_Set_Data(box, s.memory, s.readData, 0, fill.size(), &written, fill.data());
    }
    if (status == 0) status = JPM_File_Write(s.file, s.memory, s.readData, s.writeData);
    return status;
}

// Ends everything of the session; all must be released.
void Close(Session& s) {
    EXPECT_STATUS_OK(JPM_File_Delete(&s.file, s.memory));
    EXPECT_STATUS_OK(JPM_Read_Data_Delete(&s.readData, s.memory));
    EXPECT_STATUS_OK(JPM_Write_Data_Delete(&s.writeData, s.memory));
    EXPECT_STATUS_OK(JPM_Memory_Delete(&s.memory));
    EXPECT_EQ(0u, s.allocator.liveBlocks());
    EXPECT_EQ(0u, s.allocator.foreignFrees);
}

long RoundTrip(const Bytes& input, Bytes* output, size_t freeBytes = 0) {
    Session s;
    const long status = ReadWrite(s, input, freeBytes);
    *output = s.sink.bytes;
    Close(s);
    return status;
}

class JpmFileOracle : public ::testing::Test {
  protected:
    // The document is built once for every shard: opj_compress takes a while.
    static void SetUpTestSuite() {
        if (!ToolsPresent()) return;
        folder_ = new ScopedTempDir();
        shared_ = new Built{jpm_render_test::BuildShared(kDocument, "document.jpm"), ""};
    }
    static void TearDownTestSuite() {
        delete shared_;
        delete folder_;
        shared_ = nullptr;
        folder_ = nullptr;
    }
    void SetUp() override {
        if (!ToolsPresent()) GTEST_SKIP() << "python3 or opj_compress missing";
        ASSERT_NE(nullptr, shared_);
        document_ = *shared_;
        ASSERT_FALSE(document_.bytes.empty());
    }
    static ScopedTempDir* folder_;
    static Built* shared_;
    ScopedTempDir dir_;
    Built document_;
};

ScopedTempDir* JpmFileOracle::folder_ = nullptr;
Built* JpmFileOracle::shared_ = nullptr;

TEST_F(JpmFileOracle, WrittenBackByteForByte) {
    Bytes output;
    ASSERT_STATUS_OK(RoundTrip(document_.bytes, &output));
    EXPECT_EQ(document_.bytes, output);
}

TEST_F(JpmFileOracle, EveryPointerFollowsAnInsertedBox) {
    Bytes output;
    ASSERT_STATUS_OK(RoundTrip(document_.bytes, &output, 100));
    ASSERT_EQ(document_.bytes.size() + 108, output.size());
    const std::string written = dir_.file("moved.jpm");
    paperon::test::writeFile(written, output);
    // Page tables are left as they were read: only their own box type's
    // code rewrites them.
    const auto check = runCommand(Tool() + " check " + written + " mhdr,ppcl,ohdr");
    EXPECT_EQ(0, check.exitCode) << check.output << runCommand(Tool() + " dump " + written).output;
    // Reading our own output again gives the same bytes.
    Bytes again;
    ASSERT_STATUS_OK(RoundTrip(output, &again));
    EXPECT_EQ(output, again);
}

TEST_F(JpmFileOracle, PreviewAndLinkedCodestreamsReadInOpenJpeg) {
    Bytes output;
    ASSERT_STATUS_OK(RoundTrip(document_.bytes, &output, 36));
    const std::string written = dir_.file("written.jpm");
    paperon::test::writeFile(written, output);
    const auto decoded =
        runCommand("opj_decompress -i " + written + " -o " + dir_.file("preview.ppm"));
    ASSERT_EQ(0, decoded.exitCode) << decoded.output;
    const Bytes ppm = paperon::test::readFile(dir_.file("preview.ppm"));
    ASSERT_GE(ppm.size(), 40u * 30 * 3);
    const std::string head(ppm.begin(), ppm.begin() + 40);
    EXPECT_EQ(0u, head.find("P6\n")) << head;
    EXPECT_NE(std::string::npos, head.find("\n40 30\n255\n")) << head;

    // Nothing links to the preview's codestream but the JP2 header's hold.
    Session s;
    ASSERT_STATUS_OK(ReadWrite(s, document_.bytes));
    JPM_Box_S* root = JPM_File_Get_Dummy_Box(s.file);
    ASSERT_STATUS_OK(JPM_File_Delete_Unused_Codestreams(s.file, s.memory, s.readData));
    uint64_t index = 0;
    ASSERT_STATUS_OK(
        JPM_Box_Get_Sub_Box_Index(root, s.memory, s.readData, 0, JPM_BOX_TYPE_JP2C, &index));
    JPM_Box_S* first = nullptr;
    ASSERT_STATUS_OK(JPM_Box_Get_Sub_Box(root, s.memory, s.readData, index, &first));
    JPM_Location_S* location = nullptr;
    ASSERT_STATUS_OK(JPM_Box_Get_Read_Location(first, s.memory, s.readData, &location));
    JPM_Data_Reference_S* reference = nullptr;
    uint64_t offset = 0;
    uint64_t length = 0;
    JPM_Location_Get(location, &reference, &offset, &length);
    EXPECT_EQ(830u + 8, offset);  // the preview's codestream, first in the file
    Close(s);

    // Each codestream an object header of our output points at reads in opj_dump.
    const std::string folder = dir_.file("codestreams");
    std::filesystem::create_directory(folder);
    const auto listed = runCommand(Tool() + " codestreams " + written + " " + folder);
    ASSERT_EQ(0, listed.exitCode) << listed.output;
    EXPECT_EQ("3\n", listed.output);  // the mask, the image and the shared preview
    for (int i = 0; i < 3; ++i) {
        const std::string path = folder + "/cs" + std::to_string(i) + ".j2k";
        const auto dump = runCommand("opj_dump -i " + path);
        EXPECT_EQ(0, dump.exitCode) << dump.output;
        EXPECT_NE(std::string::npos, dump.output.find("Codestream info from main header"))
            << dump.output;
    }
}

TEST_F(JpmFileOracle, CutFilesAreReadWholeOrRefused) {
    // Each prefix either fails, or what we write reads and writes back
    // unchanged; a prefix of whole boxes comes back as it is.
    const Bytes& full = document_.bytes;
    const std::vector<size_t> boundaries = {12, 36, 65, 110, 175, 210};
    for (size_t cut = 0; cut < full.size(); cut += (cut < 400 ? 1 : 37)) {
        const Bytes prefix(full.begin(), full.begin() + static_cast<long>(cut));
        Bytes output;
        if (RoundTrip(prefix, &output) != 0) continue;
        Bytes again;
        EXPECT_STATUS_OK(RoundTrip(output, &again)) << "cut at " << cut;
        EXPECT_EQ(output, again) << "cut at " << cut;
    }
    for (size_t cut : boundaries) {
        const Bytes prefix(full.begin(), full.begin() + static_cast<long>(cut));
        Bytes output;
        const long status = RoundTrip(prefix, &output);
        // A file needs its signature, File Type and Compound Image Header
        // boxes; every boundary after those lies before the pages, which the
        // header's or the page table's pointers then miss.
        const long expected = cut <= 12   ? JPM_ERROR_NO_FTYP
                              : cut <= 36 ? JPM_ERROR_NO_MHDR
                                          : JPM_ERROR_LINK_TARGET;
        EXPECT_STATUS(expected, status) << cut;
        if (status == 0) {
            EXPECT_EQ(prefix, output) << "cut at " << cut;
        }
    }
}

TEST_F(JpmFileOracle, FlippedBytesAreReadWholeOrRefused) {
    // A damaged header or pointer either fails, or what we write reads back
    // and writes again unchanged.
    // The header boxes, the JP2 header, the collections and the first page.
    const Bytes& full = document_.bytes;
    const size_t end = std::min<size_t>(full.size(), 607);
    for (size_t at = 0; at < end; ++at) {
        for (unsigned char mask : {at % 2 == 0 ? 0x80 : 0x01}) {
            Bytes damaged = full;
            damaged[at] ^= mask;
            Bytes output;
            if (RoundTrip(damaged, &output) != 0) continue;
            Bytes again;
            EXPECT_STATUS_OK(RoundTrip(output, &again)) << "byte " << at << " ^ " << int(mask);
            EXPECT_EQ(output, again) << "byte " << at << " ^ " << int(mask);
        }
    }
}

TEST_F(JpmFileOracle, FailedAllocationsLeaveNothingBehind) {
    // Refusing allocation 1, 2, ... in turn: each run fails or writes the file
    // whole (a cache may do without a block), and nothing stays allocated.
    for (size_t failAt = 1;; ++failAt) {
        Session s;
        s.allocator.failAt = failAt;
        const long status = ReadWrite(s, document_.bytes);
        const bool reached = s.allocator.calls >= failAt;
        if (status == 0) {
            EXPECT_EQ(document_.bytes, s.sink.bytes) << "failing allocation " << failAt;
        }
        EXPECT_STATUS_OK(JPM_File_Delete(&s.file, s.memory));
        JPM_Read_Data_Delete(&s.readData, s.memory);
        JPM_Write_Data_Delete(&s.writeData, s.memory);
        JPM_Memory_Delete(&s.memory);
        EXPECT_EQ(0u, s.allocator.liveBlocks()) << "failing allocation " << failAt;
        EXPECT_EQ(0u, s.allocator.foreignFrees) << "failing allocation " << failAt;
        if (!reached) {
            EXPECT_STATUS_OK(status);
            break;
        }
        ASSERT_LT(failAt, 100000u);
    }
}

TEST_F(JpmFileOracle, PageInAnotherFileStaysThere) {
    // The second page lives in other.jpm, named by the Data Reference box.
    const Built main = BuildDocument(dir_, R"({
      "external": {"name": "other.jpm", "tree": {"collection": [{"width": 10, "height": 10, "layouts": []}]}},
      "collection": [{"width": 8, "height": 8, "layouts": []}, {"external_page": 0}]})",
                                     "main.jpm");
    Bytes output;
    ASSERT_STATUS_OK(RoundTrip(main.bytes, &output));
    EXPECT_EQ(main.bytes, output);
}

TEST(JpmFileNesting, DeepNestingAndSelfPointersAreRefused) {
    // 120 nested Page boxes, then a header pointing at itself.
    Bytes nested = mrc_test::Box("free", {});
    for (int i = 0; i < 120; ++i) nested = mrc_test::Box("page", nested);
    const Bytes head = mrc_test::Join({mrc_test::Box("jP  ", {0x0D, 0x0A, 0x87, 0x0A}),
                                       mrc_test::Box("ftyp", {'j', 'p', 'm', ' ', 0, 0, 0, 0})});
    Bytes output;
    EXPECT_STATUS(JPM_ERROR_BOX_STRUCTURE, RoundTrip(mrc_test::Join({head, nested}), &output));
    Bytes self = {0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 28, 0, 0, 0, 29, 0, 0, 0};
    EXPECT_STATUS(JPM_ERROR_LINK_TARGET,
                  RoundTrip(mrc_test::Join({head, mrc_test::Box("mhdr", self)}), &output));
    EXPECT_TRUE(output.empty());
}

}  // namespace

}  // namespace jpm_file_oracle_test
