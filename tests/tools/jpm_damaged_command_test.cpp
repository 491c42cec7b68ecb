// Damaged JPM files through every jpm sub-command: a page table counting
// more entries than it holds, pointers to where no box starts, to past the
// file and to a box of the wrong type, a page without its page header, a
// layout style out of range. Each
// run answers with one line naming the file, the status in words and what in
// the data is wrong, and writes nothing. The file is built by the JPM tests'
// independent writer, then damaged here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace jpm_damaged_command_test {

namespace {

namespace fs = std::filesystem;
using paperon::test::runCommand;

const std::string kTool = paperon::test::toolPath();

std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

using Bytes = std::vector<unsigned char>;

// The start of the `n`th box of type `type` (its length field).
size_t BoxAt(const Bytes& bytes, const std::string& type, int n = 0) {
    auto at = bytes.begin();
    for (int i = 0; i <= n; ++i) {
        at = std::search(i == 0 ? at : at + 1, bytes.end(), type.begin(), type.end());
        if (at == bytes.end()) return 0;
    }
    return static_cast<size_t>(at - bytes.begin()) - 4;
}

void Put(Bytes* bytes, size_t at, uint64_t value, int size) {
    for (int i = 0; i < size; ++i)
        (*bytes)[at + i] = static_cast<unsigned char>(value >> (8 * (size - 1 - i)));
}

class JpmDamagedCommand : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = new paperon::test::ScopedTempDir;
        // Two pages at 300 dpi, the second in a collection of its own.
        const std::string page =
            R"({"width": 64, "height": 48, "resc": 11811, "layouts": [{"id": 1, "width": 64, )"
            R"("height": 48, "style": 0, "objects": [{"type": 1, "image": {"width": 32, )"
            R"("height": 24}}]}]})";
        const std::string tree = R"({"compat": ["jpm "], "collection": [)" + page +
                                 R"(, {"collection": [)" + page + "]}]}";
        const fs::path json = folder_->path() / "page.json";
        paperon::test::writeFile(json, {tree.begin(), tree.end()});
        const fs::path script = paperon::test::sourceDir() / "tests" / "tools" / "jpm_boxes.py";
        ASSERT_EQ(0, runCommand("python3 " + Quote(script) + " build " + Quote(json) + " " +
                                Quote(folder_->path() / "page.jpm"))
                         .exitCode);
        good_ = new Bytes(paperon::test::readFile(folder_->path() / "page.jpm"));
    }
    static void TearDownTestSuite() {
        delete good_;
        delete folder_;
        good_ = nullptr;
        folder_ = nullptr;
    }
    static paperon::test::ScopedTempDir* folder_;
    static Bytes* good_;
};

paperon::test::ScopedTempDir* JpmDamagedCommand::folder_ = nullptr;
Bytes* JpmDamagedCommand::good_ = nullptr;

TEST_F(JpmDamagedCommand, EachDamageIsOneLineWithTheReason) {
    ASSERT_NE(nullptr, good_);
    // The sound file gives a PDF the peers accept, so what fails below is
    // the damage.
    const fs::path sound = folder_->path() / "page.jpm";
    const fs::path soundPdf = folder_->path() / "sound.pdf";
    ASSERT_EQ(0, runCommand(kTool + " jpm to-pdf " + Quote(sound) + " " + Quote(soundPdf) +
                            " >/dev/null 2>&1")
                     .exitCode);
    if (paperon::test::hasTool("qpdf"))
        EXPECT_EQ(0, runCommand("qpdf --check " + Quote(soundPdf) + " >/dev/null").exitCode);

    const Bytes& good = *good_;
    const size_t pagt = BoxAt(good, "pagt");
    const size_t page = BoxAt(good, "page");
    const size_t phdr = BoxAt(good, "phdr");
    const size_t lhdr = BoxAt(good, "lhdr");
    ASSERT_NE(0u, lhdr);
    ASSERT_NE(0u, pagt);
    ASSERT_NE(0u, page);
    ASSERT_NE(0u, phdr);
    struct Case {
        const char* name;
        size_t at;           // where the damage goes
        uint64_t value;      // written big-endian
        int size;            // bytes
        int reach;           // 0: to-pdf meets it, 1: render of page 1 too, 2: every command
        const char* status;  // the status's words and number
        std::string reason;  // what the reader says is wrong in the data
    } cases[] = {
        {"a count too large", pagt + 8, 1000, 4, 2,
         "its boxes do not nest as a JPM file's do (status -96)",
         "a page table counts 1000 entries of 15 bytes, more than its 34 bytes hold"},
        {"a bad reference", pagt + 12, 5, 8, 2,
         "names no box of the right kind (it is truncated or damaged) (status -98)",
         "a pointer names offset 5, where no box starts"},
        {"a reference past the end", pagt + 12, UINT64_MAX, 8, 2, "(status -98)",
         "a pointer names offset 18446744073709551615, past the file's last box"},
        {"a missing page box", page + 4, 0x66726565 /* free */, 4, 2, "(status -98)",
         "a pointer names the 'free' box at offset " + std::to_string(page) +
             " where a 'page' box belongs"},
        {"a missing page header", phdr + 4, 0x66726565, 4, 1, "(status ",
         "the page has no page header box"},
        // LObjID, LHeight, LWidth, LVoff, LHoff, then Style.
        {"a layout style out of range", lhdr + 8 + 18, 0xFF, 1, 0, "(status -108)",
         "PDF page 1 from a JPM page: a layout header gives a style other than 0 to 3."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path work = folder_->path() / c.name;
        fs::create_directories(work);
        Bytes damaged = good;
        Put(&damaged, c.at, c.value, c.size);
        const fs::path input = work / "damaged.jpm";
        paperon::test::writeFile(input, damaged);
        std::vector<std::string> commands = {"to-pdf " + Quote(input) + " " +
                                             Quote(work / "o.pdf")};
        if (c.reach >= 1)
            commands.push_back("render " + Quote(input) + " 1 " + Quote(work / "o.png"));
        if (c.reach == 2) {
            commands.push_back("info " + Quote(input));
            commands.push_back("info " + Quote(input) + " --json");
            commands.push_back("render " + Quote(input) + " 2 " + Quote(work / "o.png"));
        }
        for (const std::string& command : commands) {
            const auto run = runCommand("{ " + kTool + " jpm " + command + " 2>&1 >/dev/null; }");
            EXPECT_EQ(1, run.exitCode) << command << ": " << run.output;
            EXPECT_EQ(1, std::count(run.output.begin(), run.output.end(), '\n'))
                << command << ": " << run.output;
            EXPECT_NE(std::string::npos, run.output.find(input.string()))
                << command << ": " << run.output;
            EXPECT_NE(std::string::npos, run.output.find(c.status))
                << command << ": " << run.output;
            EXPECT_NE(std::string::npos, run.output.find(c.reason))
                << command << ": " << run.output;
            EXPECT_EQ(std::string::npos, run.output.find("refused it (status -500)\n"))
                << command << ": " << run.output;
            EXPECT_FALSE(fs::exists(work / "o.pdf")) << command;
            EXPECT_FALSE(fs::exists(work / "o.png")) << command;
        }
    }
}

}  // namespace

}  // namespace jpm_damaged_command_test
