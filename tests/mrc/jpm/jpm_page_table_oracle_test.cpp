// Page collections and page tables on files of the independent writer
// tests/tools/jpm_boxes.py: nested collections, codestreams shared between
// objects, pages in a second file. Files are written back unchanged; after
// pages are removed, copied from another file and referenced there, the
// tool's reader finds every pointer at a box start, NP equal to the pages,
// and opj_decompress decodes every codestream.
#include <map>
#include <string>
#include <vector>

#include "boxes/box_bytes.h"
#include "cache/mrc_byte_io.h"
#include "counting_allocator.h"
#include "mrc/jpm.h"
#include "test_support.h"

namespace jpm_page_table_oracle_test {

namespace {

using mrc_test::Bytes;
using paperon::test::ByteSink;
using paperon::test::CountingAllocator;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;

// Gives the command prefix that callers extend with a subcommand and paths, each after a space.
// The static local is filled on the first call, so the interpreter is looked up once per process
// however many commands the tests start.
std::string Tool() {
    // Debian's interpreter first: a version manager's shim in PATH costs most of a second a start.
    static const std::string python = paperon::test::pythonWith("json");
    return python + " " +
           (paperon::test::sourceDir() / "tests" / "tools" / "jpm_boxes.py").string();
}

// Asked by both SetUpTestSuite and SetUp, so the two agree: when it is false, files_ stays null
// and every test is skipped before it could use the pointer.
bool ToolsPresent() {
    return paperon::test::hasTool("python3") && paperon::test::hasTool("opj_compress") &&
           paperon::test::hasTool("opj_decompress");
}

// Two top-level pages around a nested collection, one more in other.jpm; a
// preview; one page's objects share a codestream.
const char* kMain = R"({
 "compat": ["jpm ", "jp2 "],
 "preview": {"width": 40, "height": 30, "components": 3, "name": "bg"},
 "external": {"name": "other.jpm", "tree": {"collection": [
    {"width": 10, "height": 10, "layouts": []},
    {"width": 12, "height": 12, "layouts": []}]}},
 "collection": [
  {"width": 64, "height": 48, "xml": "page one",
   "layouts": [{"id": 1, "width": 64, "height": 48, "style": 0,
     "objects": [{"type": 0, "image": {"width": 64, "height": 48, "name": "mask"}},
                 {"type": 1, "shared": "bg"}]}]},
  {"collection": [
    {"width": 20, "height": 10,
     "layouts": [{"id": 1, "width": 20, "height": 10, "objects": [{"type": 1, "nocodestream": true}]}]},
    {"collection": [{"width": 8, "height": 8, "layouts": []}]}]},
  {"external_page": 1}
 ]})";

// A page with a thumbnail layout object, an XML box and two objects on one
// codestream; a plain page.
const char* kSource = R"({
 "collection": [
  {"width": 32, "height": 24, "xml": "source",
   "layouts": [
    {"id": 0, "width": 16, "height": 12, "objects": [{"type": 1, "image": {"width": 16, "height": 12}}]},
    {"id": 1, "width": 32, "height": 24, "style": 0,
     "objects": [{"type": 0, "image": {"width": 32, "height": 24, "name": "one"}},
                 {"type": 1, "shared": "one"}]}]},
  {"width": 16, "height": 16, "layouts": []}
 ]})";

// The pages in kMain's tree: 64x48 at the top, 20x10 and 8x8 in the nested collections, and the
// entry for a page of other.jpm. That last one counts even when the other file is not followed.
constexpr uint64_t kMainPages = 4;

// Every file a test reads, by the location text its read callback gets.
struct Files {
    // Answers the reads that come with a null location; byName answers the others by exact name. A
    // test that opens source.jpm as the file itself therefore puts its bytes here in a second
    // Files.
    Bytes main;
    std::map<std::string, Bytes> byName;
    // Read callback for JPM_Read_Data_New, with the Files as `param`. It returns the number of
    // bytes copied: on a 100-byte file, offset 90 with length 20 gives 10, and offset 100 gives 0.
    // An unknown location gives 0 as well, so a missing file reads like an empty one.
    static uint64_t Read(unsigned char* buffer, uint64_t offset, uint64_t length,
                         const char* location, void* param) {
        auto* self = static_cast<Files*>(param);
        const Bytes* bytes = &self->main;
        if (location != nullptr) {
            auto found = self->byName.find(location);
            if (found == self->byName.end()) return 0;
            bytes = &found->second;
        }
        if (offset >= bytes->size()) return 0;
        // The offset is known to be below the size here, so the subtraction cannot wrap round.
        const uint64_t n = std::min<uint64_t>(length, bytes->size() - offset);
        std::copy(bytes->begin() + static_cast<std::ptrdiff_t>(offset),
                  bytes->begin() + static_cast<std::ptrdiff_t>(offset + n), buffer);
        return n;
    }
};

// One file object over `files`, in a context of its own.
struct Opened {
    JPM_Memory_S* memory = nullptr;
    JPM_Read_Data_S* readData = nullptr;
    JPM_File_S* file = nullptr;
    JPM_Box_S* root = nullptr;

    // Stops at the first status that is not zero and leaves what was made so far in the members,
    // so Close is still due after a failure. `files` must outlive this object, because its address
    // is handed to the read callback.
    long Open(JPM_Memory_S* context, Files* files, bool follow) {
        memory = context;
        if (long status = JPM_Read_Data_New(&readData, memory, Files::Read, files)) return status;
        if (long status = JPM_File_New(&file, memory)) return status;
        JPM_File_Set_Follow_References(file, follow ? 1 : 0);
        return JPM_File_Read(file, memory, readData, &root);
    }
    // Goes in reverse order of Open: the file first, then the read data it was read through. The
    // memory context belongs to the caller and stays.
    void Close() {
        EXPECT_STATUS_OK(JPM_File_Delete(&file, memory));
        EXPECT_STATUS_OK(JPM_Read_Data_Delete(&readData, memory));
    }
    // Walks from the root to its mhdr box and from there to the collection that box names. A
    // failed step is only recorded by EXPECT, so this is meant for a file that has opened.
    JPM_Box_S* Primary() {
        JPM_Box_S* mhdr = nullptr;
        JPM_Box_S* collection = nullptr;
        EXPECT_STATUS_OK(JPM_Box_file_Get_mhdr(root, memory, readData, &mhdr));
        EXPECT_STATUS_OK(JPM_Box_mhdr_Get_MPC(mhdr, memory, readData, &collection));
        return collection;
    }
    // The page table of the primary collection. The entry numbers the edits use are positions in
    // this table, not numbers of pages: a nested collection takes one entry whatever it holds.
    JPM_Box_S* Table() {
        JPM_Box_S* table = nullptr;
        EXPECT_STATUS_OK(JPM_Box_pcol_Get_pagt(Primary(), memory, readData, &table));
        return table;
    }
    // Counts through the nested collections as well. The loop result is dropped, since the trees
    // of this test contain no loop; only the status and the count reach the caller.
    long Pages(uint64_t* pages) {
        int loop = 0;
        return JPM_Box_pcol_Count_Pages(Primary(), memory, readData, file, pages, &loop);
    }
    // Creates write data for this one write and deletes it whether or not the write succeeds.
    // `out` gets the bytes the sink has received even on failure, so callers look at the status
    // before they compare.
    long Write(Bytes* out) {
        ByteSink sink;
        JPM_Write_Data_S* writeData = nullptr;
        long status = JPM_Write_Data_New(&writeData, memory, mrc_test::WriteSink, &sink);
        if (status == 0) status = JPM_File_Write(file, memory, readData, writeData);
        JPM_Write_Data_Delete(&writeData, memory);
        *out = sink.bytes;
        return status;
    }
};

// The files are built once for the whole suite, because each build starts outside programs. The
// memory context is new for each test, so the leak check in TearDown concerns that test alone.
class JpmPageTableOracle : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!ToolsPresent()) return;
        folder_ = new ScopedTempDir();
        files_ = new Files();
        const std::pair<const char*, const char*> trees[] = {{"main.jpm", kMain},
                                                             {"source.jpm", kSource}};
        // Each tree is written as JSON and built under its own name, so main.jpm comes from
        // main.jpm.json. A failed build returns early with files_->main still empty, which SetUp
        // then turns into a failure of each test.
        for (const auto& [name, tree] : trees) {
            const std::string json = folder_->file(std::string(name) + ".json");
            paperon::test::writeFile(json, Bytes(tree, tree + std::strlen(tree)));
            const auto result = runCommand(Tool() + " build " + json + " " + folder_->file(name));
            if (result.exitCode != 0) {
                ADD_FAILURE() << result.output;
                return;
            }
        }
        files_->main = paperon::test::readFile(folder_->file("main.jpm"));
        // other.jpm has no tree of its own in the list above: it comes from the "external" part of
        // kMain and is expected in the same folder once main.jpm is built.
        for (const char* name : {"other.jpm", "source.jpm"})
            files_->byName[name] = paperon::test::readFile(folder_->file(name));
    }
    static void TearDownTestSuite() {
        delete files_;
        delete folder_;
        files_ = nullptr;
        folder_ = nullptr;
    }
    void SetUp() override {
        // The skip has to come before the assertions, since without the tools files_ was never
        // allocated.
        if (!ToolsPresent()) GTEST_SKIP() << "python3 and the OpenJPEG tools build and check";
        ASSERT_NE(nullptr, files_);
        ASSERT_FALSE(files_->main.empty());
        ASSERT_STATUS_OK(JPM_Memory_New(&memory_, CountingAllocator::alloc, &allocator_,
                                        CountingAllocator::free, &allocator_));
    }
    void TearDown() override {
        // TearDown also runs after a skipped or failed SetUp, when there may be no context to
        // delete.
        if (memory_ == nullptr) return;
        EXPECT_STATUS_OK(JPM_Memory_Delete(&memory_));
        EXPECT_EQ(0u, allocator_.liveBlocks());
    }

    // Runs the tool on `bytes` written to `name`; its output.
    std::string ToolOn(const std::string& command, const Bytes& bytes, const std::string& name,
                       int* exitCode) {
        // The file stays in the folder afterwards, so a later command can name it again without
        // another write; the codestream listing below depends on that.
        paperon::test::writeFile(folder_->file(name), bytes);
        const auto result = runCommand(Tool() + " " + command + " " + folder_->file(name));
        *exitCode = result.exitCode;
        return result.output;
    }

    // Shared by all tests of the suite, which only read from them. A test that needs other bytes
    // makes its own Files, so the tests do not depend on their order.
    static ScopedTempDir* folder_;
    static Files* files_;
    CountingAllocator allocator_;
    JPM_Memory_S* memory_ = nullptr;
};

ScopedTempDir* JpmPageTableOracle::folder_ = nullptr;
Files* JpmPageTableOracle::files_ = nullptr;

TEST_F(JpmPageTableOracle, ReadAndWrittenBackByteForByte) {
    for (bool follow : {false, true}) {
        SCOPED_TRACE(follow ? "following the data reference" : "other file left alone");
        Opened main;
        ASSERT_STATUS_OK(main.Open(memory_, files_, follow));
        uint64_t pages = 0;
        ASSERT_STATUS_OK(main.Pages(&pages));
        EXPECT_EQ(kMainPages, pages);
        uint64_t value = 0;
        // Preview size and sample depth come from the boxes of the file root. The XML count is 0
        // although kMain has an "xml" text, because that text belongs to a page and not to the
        // root.
        const std::pair<long, uint64_t> properties[] = {
            {JPM_ROOT_PROPERTY_HAS_PREVIEW, 1},          {JPM_ROOT_PROPERTY_PREVIEW_WIDTH, 40},
            {JPM_ROOT_PROPERTY_PREVIEW_HEIGHT, 30},      {JPM_ROOT_PROPERTY_PREVIEW_BITS, 8},
            {JPM_ROOT_PROPERTY_PREVIEW_COLOURSPACE, 40}, {JPM_ROOT_PROPERTY_XML_COUNT, 0},
        };
        for (const auto& [id, expected] : properties) {
            ASSERT_STATUS_OK(
                JPM_Box_file_Get_Property(main.root, memory_, main.readData, id, &value));
            EXPECT_EQ(expected, value) << "property " << id;
        }
        uint64_t count = 0;
        ASSERT_STATUS_OK(JPM_Box_file_Get_pcol_Num(main.root, memory_, main.readData, &count));
        // Followed, the second file's collection joins the top-level boxes.
        EXPECT_EQ(follow ? 4u : 3u, count);
        Bytes out;
        ASSERT_STATUS_OK(main.Write(&out));
        EXPECT_EQ(files_->main, out);
        // Closed within the loop, so the second round opens the same bytes through new objects in
        // the same memory context.
        main.Close();
    }
}

TEST_F(JpmPageTableOracle, PagesRemovedCopiedAndReferencedLeaveAConsistentFile) {
    Opened main;
    Opened source;
    ASSERT_STATUS_OK(main.Open(memory_, files_, false));
    // The source is opened as a main file, through a Files whose `main` holds its bytes. It must
    // stay open during the edits, because the page boxes fetched from its table are arguments to
    // them.
    Files sourceFiles;
    sourceFiles.main = files_->byName["source.jpm"];
    ASSERT_STATUS_OK(source.Open(memory_, &sourceFiles, false));
    JPM_Box_S* sourceTable = source.Table();
    JPM_Box_S* thumbnailPage = nullptr;
    JPM_Box_S* plainPage = nullptr;
    unsigned char flag = 0;
    ASSERT_STATUS_OK(JPM_Box_pagt_Get_Entry(sourceTable, memory_, source.readData, source.file, 0,
                                            &thumbnailPage, &flag));
    ASSERT_STATUS_OK(JPM_Box_pagt_Get_Entry(sourceTable, memory_, source.readData, source.file, 1,
                                            &plainPage, &flag));
    ASSERT_NE(nullptr, thumbnailPage);
    ASSERT_NE(nullptr, plainPage);
    JPM_Box_S* table = main.Table();
    JPM_Box_S* collection = main.Primary();
    uint64_t codestreamsBefore = 0;
    ASSERT_STATUS_OK(
        JPM_Box_file_Get_jp2c_Num(main.root, memory_, main.readData, &codestreamsBefore));

    // The first page goes; the thumbnail page is copied to the front, the
    // plain page copied to the end and referenced twice after it.
    ASSERT_STATUS_OK(JPM_Box_pagt_Remove_Entry(table, memory_, main.readData, main.file, 0));
    ASSERT_STATUS_OK(JPM_Box_file_Copy_Page(main.root, memory_, main.readData, nullptr, main.file,
                                            collection, 0, thumbnailPage, memory_, source.readData,
                                            source.file));
    ASSERT_STATUS_OK(JPM_Box_file_Copy_Page(main.root, memory_, main.readData, nullptr, main.file,
                                            collection, 3, plainPage, memory_, source.readData,
                                            source.file));
    for (uint64_t at : {4u, 5u})
        ASSERT_STATUS_OK(JPM_Box_file_Reference_Page(main.root, memory_, main.readData, nullptr,
                                                     main.file, collection, at, plainPage, memory_,
                                                     source.readData, "source.jpm"));
    // The table has six entries now, so 6 would still append and 7 is the first position refused.
    // The counts checked below also show that the refused copy added nothing.
    EXPECT_STATUS(
        JPM_ERROR_INVALID_ARGUMENT,
        JPM_Box_file_Copy_Page(main.root, memory_, main.readData, nullptr, main.file, collection, 7,
                               plainPage, memory_, source.readData, source.file));
    // The flags follow the order of the edits: the copied thumbnail page, the nested collection,
    // the external page, the plain copy and its two references. Only the flag is compared; the
    // target is not looked at.
    const unsigned char flags[] = {11, 0, 1, 1, 1, 1};
    for (uint64_t i = 0; i < 6; ++i) {
        JPM_Box_S* target = nullptr;
        ASSERT_STATUS_OK(
            JPM_Box_pagt_Get_Entry(table, memory_, main.readData, main.file, i, &target, &flag));
        EXPECT_EQ(flags[i], flag) << "entry " << i;
    }
    // Three objects with codestreams, two of them sharing one in the source.
    uint64_t codestreams = 0;
    ASSERT_STATUS_OK(JPM_Box_file_Get_jp2c_Num(main.root, memory_, main.readData, &codestreams));
    // The objects that shared one codestream each get their own in the copy, hence 3 and not 2.
    // The count before was taken with the removed page still in place, so its codestreams still
    // count at the root after the removal.
    EXPECT_EQ(codestreamsBefore + 3, codestreams);
    uint64_t pages = 0;
    ASSERT_STATUS_OK(main.Pages(&pages));
    // One page removed and four added: two copies and two references, so 4 - 1 + 4 = 7. A page
    // that is referenced twice counts twice.
    EXPECT_EQ(kMainPages - 1 + 4, pages);
    Bytes out;
    ASSERT_STATUS_OK(main.Write(&out));
    // Both files stay open until the write is done. From here on the checks work on the bytes in
    // `out` alone.
    source.Close();
    main.Close();

    int exitCode = -1;
    std::string report = ToolOn("check", out, "edited.jpm", &exitCode);
    EXPECT_EQ(0, exitCode) << report;
    const std::string dump = ToolOn("dump", out, "edited.jpm", &exitCode);
    ASSERT_EQ(0, exitCode) << dump;
    // The space after the number belongs to the match: without it, NP=70 would pass as well.
    EXPECT_NE(std::string::npos, dump.find("NP=7 ")) << dump;
    EXPECT_NE(std::string::npos, dump.find("SC=0 ")) << dump;
    // Two references to source.jpm add its name once, after the other.jpm that was already there.
    EXPECT_NE(std::string::npos, dump.find("NDR=2 ['other.jpm', 'source.jpm']")) << dump;
    EXPECT_NE(std::string::npos, dump.find("entry 0 flag 11")) << dump;

    // Every codestream an object points at decodes.
    const std::string folder = folder_->file("codestreams");
    std::filesystem::create_directories(folder);
    const auto listed =
        runCommand(Tool() + " codestreams " + folder_->file("edited.jpm") + " " + folder);
    ASSERT_EQ(0, listed.exitCode) << listed.output;
    // The copied thumbnail page's three objects: the removed page's went with it.
    const int written = std::stoi(listed.output);
    EXPECT_EQ(3, written);
    for (int i = 0; i < written; ++i) {
        const std::string cs = folder + "/cs" + std::to_string(i) + ".j2k";
        const auto decoded = runCommand("opj_decompress -i " + cs + " -o " + cs + ".pgm");
        EXPECT_EQ(0, decoded.exitCode) << cs << ": " << decoded.output;
    }

    // Read again, the pages in the other files are reached through their URLs.
    Files edited = *files_;
    edited.main = out;
    Opened again;
    ASSERT_STATUS_OK(again.Open(memory_, &edited, true));
    ASSERT_STATUS_OK(again.Pages(&pages));
    EXPECT_EQ(kMainPages - 1 + 4, pages);
    Bytes twice;
    ASSERT_STATUS_OK(again.Write(&twice));
    EXPECT_EQ(out, twice);
    again.Close();
}

// The edits of the test above with allocation n refused, for every n: each
// run either fails with -72 or writes the same file, and nothing is left.
TEST_F(JpmPageTableOracle, EditsWithAFailingAllocationFailOrWriteTheSameFile) {
    Files sourceFiles;
    sourceFiles.main = files_->byName["source.jpm"];
    size_t editCalls = 0;  // allocations of the edits and the write
    // Runs open, edit, write and close once, with allocation number `failAfter` of the edits
    // refused; 0 refuses none. Each step runs only if the ones before it succeeded, and both files
    // are closed on every path, so the caller can compare the live blocks.
    auto edit = [&](size_t failAfter, Bytes* out) {
        Opened main;
        Opened source;
        long status = main.Open(memory_, files_, false);
        if (status == 0) status = source.Open(memory_, &sourceFiles, false);
        JPM_Box_S* page = nullptr;
        unsigned char flag = 0;
        if (status == 0)
            status = JPM_Box_pagt_Get_Entry(source.Table(), memory_, source.readData, source.file,
                                            0, &page, &flag);
        JPM_Box_S* collection = status == 0 ? main.Primary() : nullptr;
        JPM_Box_S* table = status == 0 ? main.Table() : nullptr;
        const size_t before = allocator_.calls;
        // The allocator counts calls from its start, so the target is absolute: with 200 calls
        // made before the edits, failAfter 3 refuses call 203. Opening the files is left out of
        // the test this way.
        allocator_.failAt = failAfter == 0 ? 0 : before + failAfter;
        if (status == 0)
            status = JPM_Box_pagt_Remove_Entry(table, memory_, main.readData, main.file, 0);
        if (status == 0)
            status =
                JPM_Box_file_Copy_Page(main.root, memory_, main.readData, nullptr, main.file,
                                       collection, 0, page, memory_, source.readData, source.file);
        if (status == 0)
            status = JPM_Box_file_Reference_Page(main.root, memory_, main.readData, nullptr,
                                                 main.file, collection, 1, page, memory_,
                                                 source.readData, "source.jpm");
        if (status == 0) status = main.Write(out);
        // Switched off before the files are closed, so that only the edits and the write meet the
        // refusal.
        allocator_.failAt = 0;
        editCalls = allocator_.calls - before;
        source.Close();
        main.Close();
        return status;
    };
    const size_t baseline = allocator_.liveBlocks();  // the memory context
    Bytes expected;
    ASSERT_STATUS_OK(edit(0, &expected));
    const size_t calls = editCalls;
    // Guards the loop below: with hardly any allocations counted, it would pass without testing
    // much.
    ASSERT_GT(calls, 50u);
    for (size_t failAfter = 1; failAfter <= calls; ++failAfter) {
        Bytes out;
        const long status = edit(failAfter, &out);
        EXPECT_EQ(baseline, allocator_.liveBlocks()) << "failing allocation " << failAfter;
        // Success is allowed here, since a refused allocation need not be fatal to the call that
        // made it, but then the bytes must equal those of the undisturbed run.
        if (status == 0) {
            EXPECT_EQ(expected, out) << "failing allocation " << failAfter;
        } else {
            EXPECT_STATUS(JPM_ERROR_OUT_OF_MEMORY, status) << "failing allocation " << failAfter;
        }
    }
}

// A page from JPM_Box_New_Create has no bytes in a file that an entry could point at, so the
// reference is refused. The refused call does not take the page over: the test still deletes it
// itself.
TEST_F(JpmPageTableOracle, PagesMadeInMemoryCannotBeReferenced) {
    Opened main;
    ASSERT_STATUS_OK(main.Open(memory_, files_, false));
    JPM_Box_S* page = nullptr;
    ASSERT_STATUS_OK(JPM_Box_New_Create(&page, memory_, JPM_BOX_TYPE('p', 'a', 'g', 'e')));
    EXPECT_STATUS(JPM_ERROR_REFERENCE_PAGE,
                  JPM_Box_file_Reference_Page(main.root, memory_, main.readData, nullptr, main.file,
                                              main.Primary(), 0, page, memory_, nullptr, "x.jpm"));
    EXPECT_STATUS_OK(JPM_Box_Delete(&page, memory_));
    main.Close();
}

}  // namespace

}  // namespace jpm_page_table_oracle_test
