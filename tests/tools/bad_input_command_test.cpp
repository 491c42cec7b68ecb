// Every paperon command that reads a file, run as a process on what a user
// gets wrong: its own input named as the output (spelled another way, or
// through a link), and inputs that are missing, a folder, empty or of another
// format. Each run must answer with one line on standard error naming the
// file and the reason and the documented exit code, write nothing and leave
// the input as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace bad_input_command_test {

namespace {

namespace fs = std::filesystem;
using paperon::test::runCommand;

const std::string kTool = paperon::test::toolPath();

std::string Quote(const std::string& text) { return "'" + text + "'"; }

// A command line with {IN} and {OUT} in place of the paths.
struct Usage {
    const char* line;
    const char* input;      // the fixture it reads
    const char* outputExt;  // "" when OUT is a folder, "-" when it writes no file
};

const Usage kCommands[] = {
    {"straighten {IN} -o {OUT}", "page.png", ".png"},
    {"jbig2 encode {IN} {OUT}", "page.pbm", ".jb2"},
    {"jbig2 decode {IN} {OUT}", "page.jb2", ".pbm"},
    {"jp2 encode {IN} {OUT}", "page.png", ".jp2"},
    {"jp2 decode {IN} {OUT}", "page.jp2", ".png"},
    {"jp2 transcode {IN} {OUT}", "page.jp2", ".jp2"},
    {"pdf rewrite {IN} {OUT}", "page.pdf", ".pdf"},
    {"pdf pdfa {IN} --level 2b --convert {OUT}", "page.pdf", ".pdf"},
    {"compress {IN} -o {OUT}", "page.png", ".pdf"},
    {"recompress {IN} {OUT}", "page.pdf", ".pdf"},
    {"render {IN} 1 {OUT}", "page.pdf", ".png"},
    {"jpm render {IN} 1 {OUT}", "page.jpm", ".png"},
    {"jpm to-pdf {IN} {OUT}", "page.jpm", ".pdf"},
    {"mrc segment {IN} {OUT}", "mask.png", ""},
    {"info {IN}", "page.png", "-"},
    {"detect {IN}", "page.png", "-"},
    {"jpm info {IN}", "page.jpm", "-"},
    {"pdf info {IN}", "page.pdf", "-"},
    {"pdf pages {IN}", "page.pdf", "-"},
};

bool writes(const Usage& usage) { return std::string(usage.outputExt) != "-"; }

std::string Fill(std::string line, const std::string& in, const std::string& out) {
    for (auto [key, value] : {std::pair{"{IN}", in}, std::pair{"{OUT}", out}}) {
        size_t at = line.find(key);
        if (at != std::string::npos) line.replace(at, std::string(key).size(), Quote(value));
    }
    return line;
}

struct ToolRun {
    int exitCode;
    std::string err;  // standard error alone
};

// `environment`: NAME=value words set for the run.
ToolRun RunTool(const std::string& arguments, const std::string& environment = "") {
    auto result =
        runCommand("{ env " + environment + " " + kTool + " " + arguments + " 2>&1 >/dev/null; }");
    return {result.exitCode, result.output};
}

std::set<std::string> Listing(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.insert(fs::relative(entry.path(), folder).string());
    return names;
}

size_t LineCount(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// What no message of ours may show: class names, source paths, the image
// library's own log lines, a status with no sentence before it.
void ExpectPlainWords(const std::string& err, const std::string& context) {
    for (const char* internal : {"Exception", ".cpp", "[ WARN", "[ERROR", "basic_filebuf"})
        EXPECT_EQ(std::string::npos, err.find(internal)) << context << ": " << err;
    EXPECT_EQ(std::string::npos, err.find(": status")) << context << ": " << err;
}

class BadInputCommands : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = new paperon::test::ScopedTempDir;
        const fs::path dir = folder_->path() / "inputs";
        fs::create_directories(dir);
        // A piece of a real scan, and the files other programs make of it.
        cv::Mat scan = cv::imread(
            paperon::test::testdata("scans/dev07_huckfinn_c02-22.jpg").string(), cv::IMREAD_COLOR);
        ASSERT_FALSE(scan.empty());
        cv::Mat piece = scan(cv::Rect(100, 150, 240, 160)).clone();
        ASSERT_TRUE(cv::imwrite((dir / "page.png").string(), piece));
        ASSERT_TRUE(cv::imwrite((dir / "mask.png").string(), piece));
        cv::Mat grey, bitonal;
        cv::cvtColor(piece, grey, cv::COLOR_BGR2GRAY);
        cv::threshold(grey, bitonal, 128, 255, cv::THRESH_BINARY);
        ASSERT_TRUE(cv::imwrite((dir / "page.pbm").string(), bitonal));
        fs::copy_file(paperon::test::testdata("jbig2-streams/annex-h.jbig2"), dir / "page.jb2");
        const std::string png = Quote((dir / "page.png").string());
        ASSERT_EQ(0, runCommand("opj_compress -i " + png + " -o " +
                                Quote((dir / "page.jp2").string()) + " >/dev/null")
                         .exitCode);
        ASSERT_EQ(
            0, runCommand("img2pdf " + png + " -o " + Quote((dir / "page.pdf").string())).exitCode);
        // A one-page JPM file from the independent writer of the JPM tests.
        const std::string tree =
            R"({"compat": ["jpm "], "collection": [{"width": 64, "height": 48, "layouts": [)"
            R"({"id": 1, "width": 64, "height": 48, "style": 0, "objects": [)"
            R"({"type": 0, "image": {"width": 64, "height": 48}},)"
            R"({"type": 1, "image": {"width": 32, "height": 24}}]}]}]})";
        paperon::test::writeFile(dir / "page.json", {tree.begin(), tree.end()});
        ASSERT_EQ(
            0,
            runCommand(
                "python3 " +
                Quote((paperon::test::sourceDir() / "tests" / "tools" / "jpm_boxes.py").string()) +
                " build " + Quote((dir / "page.json").string()) + " " +
                Quote((dir / "page.jpm").string()))
                .exitCode);
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }

    // A folder of its own holding a copy of the row's fixture as `name`.
    static fs::path Prepare(const fs::path& work, const Usage& usage, const std::string& name) {
        fs::create_directories(work);
        fs::copy_file(folder_->path() / "inputs" / usage.input, work / name);
        return work / name;
    }

    static paperon::test::ScopedTempDir* folder_;
};

paperon::test::ScopedTempDir* BadInputCommands::folder_ = nullptr;

// OUT names the input: through "./", a symbolic link or a hard link. The
// input is named with OUT's extension so only the sameness can refuse it.
TEST_F(BadInputCommands, OutputThatIsTheInputIsRefusedAndTheInputKept) {
    int row = 0;
    for (const Usage& usage : kCommands) {
        if (!writes(usage)) continue;
        const fs::path work = folder_->path() / ("same-" + std::to_string(++row));
        const bool intoFolder = std::string(usage.outputExt).empty();
        const std::string name = intoFolder ? "mask.png" : std::string("in") + usage.outputExt;
        const fs::path input = Prepare(work, usage, name);
        const auto before = paperon::test::readFile(input);
        fs::create_symlink(name, work / ("link" + std::string(usage.outputExt)));
        fs::create_hard_link(input, work / ("hard" + std::string(usage.outputExt)));
        // The spellings take turns over the commands: one check serves all.
        const std::string spellings[] = {(work / "." / name).string(),
                                         (work / ("link" + std::string(usage.outputExt))).string(),
                                         (work / ("hard" + std::string(usage.outputExt))).string()};
        const std::string out = intoFolder ? (work / ".").string() : spellings[row % 3];
        const auto listing = Listing(work);
        {
            const std::string line = Fill(usage.line, input.string(), out);
            const ToolRun run = RunTool(line);
            EXPECT_EQ(2, run.exitCode) << line << ": " << run.err;
            EXPECT_EQ(1u, LineCount(run.err)) << line << ": " << run.err;
            EXPECT_NE(std::string::npos, run.err.find(" input")) << line << run.err;
            EXPECT_NE(std::string::npos, run.err.find(name)) << line << ": " << run.err;
            EXPECT_EQ(before, paperon::test::readFile(input)) << line;
            EXPECT_EQ(listing, Listing(work)) << line;
        }
    }
}

// A missing, folder, empty or foreign input: one line naming it and why,
// exit 1, and no output nor temporary file left.
TEST_F(BadInputCommands, BadInputsGetOneLineNamingTheFileAndLeaveNothing) {
    struct Bad {
        const char* kind;
        const char* reason;  // words the line must hold; "" for the format's own words
    };
    const Bad kBad[] = {{"missing", "does not exist"},
                        {"folder", "is a folder"},
                        {"empty", "is empty"},
                        {"foreign", ""}};
    int row = 0;
    for (const Usage& usage : kCommands) {
        const fs::path work = folder_->path() / ("bad-" + std::to_string(++row));
        fs::create_directories(work);
        const std::string ext = fs::path(usage.input).extension().string();
        // The missing, folder and empty inputs, which one check answers for
        // every command, take turns; each command reads a foreign file.
        for (const Bad& bad : {kBad[row % 3], kBad[3]}) {
            const fs::path input = work / (std::string(bad.kind) + ext);
            if (bad.kind == std::string("folder")) fs::create_directory(input);
            if (bad.kind == std::string("empty")) paperon::test::writeFile(input, {});
            if (bad.kind == std::string("foreign")) {
                const std::string notes = "shopping: bread, milk, paper\n";
                paperon::test::writeFile(input, {notes.begin(), notes.end()});
            }
            const fs::path out = work / ("out-" + std::string(bad.kind));
            const std::string outPath =
                out.string() + (writes(usage) ? std::string(usage.outputExt) : "");
            if (std::string(usage.outputExt).empty()) fs::create_directory(outPath);
            const auto listing = Listing(work);
            const std::string line = Fill(usage.line, input.string(), outPath);
            const ToolRun run = RunTool(line);
            EXPECT_EQ(1, run.exitCode) << line << ": " << run.err;
            EXPECT_EQ(1u, LineCount(run.err)) << line << ": " << run.err;
            EXPECT_NE(std::string::npos, run.err.find(input.filename().string()))
                << line << ": " << run.err;
            EXPECT_NE(std::string::npos, run.err.find(bad.reason)) << line << ": " << run.err;
            ExpectPlainWords(run.err, line);
            EXPECT_EQ(listing, Listing(work)) << line;
        }
    }
}

// OUT where no file can be made: in a folder that does not exist, inside a
// file, or a folder itself. Found before the work: exit 1, one line naming
// OUT and why, nothing left.
TEST_F(BadInputCommands, UnwritableOutputsAreRefusedBeforeTheWork) {
    struct Place {
        const char* out;  // {EXT}: the row's output extension
        const char* reason;
    };
    const Place kPlaces[] = {{"missing/out{EXT}", "the folder"},
                             {"notes.txt/out{EXT}", "is not a folder"},
                             {"folder{EXT}", "it is a folder"}};
    int row = 0;
    for (const Usage& usage : kCommands) {
        if (!writes(usage) || std::string(usage.outputExt).empty()) continue;
        const fs::path work = folder_->path() / ("unwritable-" + std::to_string(++row));
        const fs::path input = Prepare(work, usage, usage.input);
        const std::string notes = "not a folder\n";
        paperon::test::writeFile(work / "notes.txt", {notes.begin(), notes.end()});
        fs::create_directory(work / ("folder" + std::string(usage.outputExt)));
        const Place& place = kPlaces[row % 3];
        std::string out = place.out;
        out.replace(out.find("{EXT}"), 5, usage.outputExt);
        const auto listing = Listing(work);
        const std::string line = Fill(usage.line, input.string(), (work / out).string());
        const ToolRun run = RunTool(line);
        EXPECT_EQ(1, run.exitCode) << line << ": " << run.err;
        EXPECT_EQ(1u, LineCount(run.err)) << line << ": " << run.err;
        EXPECT_NE(std::string::npos, run.err.find("cannot write " + (work / out).string()))
            << line << ": " << run.err;
        EXPECT_NE(std::string::npos, run.err.find(place.reason)) << line << ": " << run.err;
        EXPECT_EQ(listing, Listing(work)) << line;
    }
}

}  // namespace

// Runs that once ended in 0 or left a file or folder behind: a page with no
// raster image to render, contradictory rate choices, a video that is none,
// a home folder that is a file. Runs that once answered with a bare status:
// damaged JPM and JP2 files, coder settings out of range, a PDF/A check of a
// file that is not there. Each is refused with one line in words, and the
// folder it works in holds what it held before.
TEST_F(BadInputCommands, RefusalsExitWithTheirCodeAndLeaveNothing) {
    const fs::path work = folder_->path() / "refusals";
    fs::create_directories(work);
    fs::copy_file(paperon::test::testdata("pdf-corpus/11-pages.pdf"), work / "text.pdf");
    // Its one image has 16 bits per component, which the engine does not draw.
    fs::copy_file(paperon::test::testdata("pdf-corpus/png-filters.pdf"), work / "deep.pdf");
    fs::copy_file(folder_->path() / "inputs" / "page.png", work / "page.png");
    const std::string notes = "not a video\n";
    paperon::test::writeFile(work / "clip.mp4", {notes.begin(), notes.end()});
    paperon::test::writeFile(work / "home", {notes.begin(), notes.end()});
    const fs::path inputs = folder_->path() / "inputs";
    fs::copy_file(inputs / "page.jp2", work / "image.jpm");
    fs::copy_file(inputs / "page.jp2", work / "page.jp2");
    fs::copy_file(inputs / "page.jpm", work / "page.jpm");
    // The fixture's image header claims 65280 rows over a codestream of 5.
    fs::copy_file(paperon::test::fixtures("jp2-header/ihdr-taller-than-codestream.jp2"),
                  work / "header.jp2");
    auto jpm = paperon::test::readFile(inputs / "page.jpm");
    paperon::test::writeFile(work / "half.jpm",
                             {jpm.begin(), jpm.begin() + static_cast<long>(jpm.size() / 2)});
    // The page header's height (after the box's 8 bytes and the 2 of NLobj)
    // raised by 2^28 rows: 64 x 268435504 pixels.
    const std::string phdr = "phdr";
    const auto at = std::search(jpm.begin(), jpm.end(), phdr.begin(), phdr.end());
    ASSERT_NE(jpm.end(), at);
    at[4 + 2] = 0x10;
    paperon::test::writeFile(work / "tall.jpm", jpm);
    ASSERT_TRUE(cv::imwrite((work / "wide.png").string(), cv::Mat(300, 300, CV_8UC1, 128)));
    fs::create_directory(work / "folder.pdf");
    const std::string w = work.string() + "/";
    const struct {
        std::string line;
        int exitCode;
        std::string words;
    } rows[] = {
        {"render " + Quote(w + "text.pdf") + " 1 " + Quote(w + "page1.png"), 1,
         "paints no raster image"},
        {"render " + Quote(w + "deep.pdf") + " 1 " + Quote(w + "deep.png"), 1,
         "page 1 of " + w + "deep.pdf paints 1 raster image and none can be drawn"},
        {"jp2 encode " + Quote(w + "page.png") + " " + Quote(w + "page.jp2") +
             " --lossless --quality 50",
         2, "give one of --lossless"},
        {"live --video " + Quote(w + "clip.mp4") + " -o " + Quote(w + "pages"), 1, "clip.mp4"},
        {"scan " + Quote(w + "page.png"), 1, "home"},  // PAPERON_HOME below
        {"jpm info " + Quote(w + "image.jpm"), 1, "image.jpm as a JPM file: it has no compound"},
        {"jpm render " + Quote(w + "half.jpm") + " 1 " + Quote(w + "half.png"), 1,
         "truncated or damaged"},
        {"jpm render " + Quote(w + "tall.jpm") + " 1 " + Quote(w + "tall.png"), 1,
         "tall.jpm: its header gives it 64 x 268435504 pixels"},
        {"jpm render " + Quote(w + "page.jpm") + " 3 " + Quote(w + "page3.png"), 1,
         "page.jpm has 1 page; there is no page 3"},
        {"jp2 decode " + Quote(w + "header.jp2") + " " + Quote(w + "header.png"), 1,
         "header.jp2 is not a readable JPEG 2000 file: its image header box and its "
         "codestream disagree on the image size"},
        {"jp2 decode " + Quote(w + "page.jp2") + " " + Quote(w + "cut.png") +
             " --region 1000,1000,5,5",
         1, "page.jp2: the region lies outside the image"},
        {"jp2 decode " + Quote(w + "page.png") + " " + Quote(w + "png.png"), 1,
         "page.png is not a readable JPEG 2000 file: it is neither a JPEG 2000 codestream"},
        {"jp2 transcode " + Quote(w + "page.jp2") + " " + Quote(w + "r.jp2") + " --reduce 9", 1,
         "cannot transcode " + w + "page.jp2: the image does not have that many"},
        {"render " + Quote(w + "text.pdf") + " 12 " + Quote(w + "page12.png"), 1,
         "has 11 pages; there is no page 12"},
        {"jp2 encode " + Quote(w + "page.png") + " " + Quote(w + "l.jp2") + " --layers 40", 2,
         "--layers takes 1..31"},
        {"jp2 encode " + Quote(w + "page.png") + " " + Quote(w + "c.jp2") + " --codeblock 128x64",
         2, "W x H at most 4096"},
        {"jp2 encode " + Quote(w + "wide.png") + " " + Quote(w + "t.jp2") + " --tiles 1x1", 2,
         "into 90000 tiles; at most 65535"},
        {"jp2 encode " + Quote(w + "page.png") + " " + Quote(w + "b.jp2") + " --bytes 10", 1,
         "page.png: --bytes 10 is fewer bytes than"},
        {"pdf pdfa " + Quote(w + "folder.pdf") + " --level 2b --convert " + Quote(w + "f.pdf"), 1,
         "folder.pdf is a folder"},
        {"pdf pdfa " + Quote(w + "missing.pdf") + " --level 2b", 1, "missing.pdf does not exist"},
    };
    for (const auto& row : rows) {
        const auto listing = Listing(work);
        const bool scan = row.line.rfind("scan ", 0) == 0;
        const ToolRun run = RunTool(row.line, scan ? "PAPERON_HOME=" + Quote(w + "home") : "");
        EXPECT_EQ(row.exitCode, run.exitCode) << row.line << ": " << run.err;
        EXPECT_EQ(1u, LineCount(run.err)) << row.line << ": " << run.err;
        EXPECT_NE(std::string::npos, run.err.find(row.words)) << row.line << ": " << run.err;
        ExpectPlainWords(run.err, row.line);
        EXPECT_EQ(listing, Listing(work)) << row.line;
    }
}

}  // namespace bad_input_command_test
