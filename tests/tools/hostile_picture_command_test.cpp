// Pictures whose headers declare gigabytes of pixels over a few bytes of data
// (tests/data/hostile), through every command that reads a picture: each is
// refused with one line naming the file and the reason, writes nothing, and
// costs no more memory than refusing a file that is no picture at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "command_test_support.h"
#include "test_support.h"

namespace hostile_picture_command_test {

namespace {

namespace fs = std::filesystem;

// What a refusal may cost beyond refusing a file of no known format.
constexpr long kMegabytesAboveRefusal = 50;

// Peak resident memory is counted from the process a child starts from, so the
// command is started by a small Python process rather than by this one; it
// prints the exit code and the command's peak in kilobytes.
constexpr const char* kMeasured =
    "import os, sys\n"
    "pid = os.posix_spawn(sys.argv[2], sys.argv[2:], os.environ, file_actions=[\n"
    "    (os.POSIX_SPAWN_OPEN, 1, '/dev/null', os.O_WRONLY, 0),\n"
    "    (os.POSIX_SPAWN_OPEN, 2, sys.argv[1], os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)])\n"
    "_, status, usage = os.wait4(pid, 0)\n"
    "print(os.WEXITSTATUS(status) if os.WIFEXITED(status) else -1, usage.ru_maxrss)\n";

struct MeasuredRun {
    int exitCode = -1;
    long peakMegabytes = 0;
    std::string err;
};

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The tool run with `words`; a 60-second `timeout` keeps a hang from stopping the suite.
MeasuredRun RunMeasured(const std::vector<std::string>& words,
                        const paperon::test::ScopedTempDir& dir) {
    const std::string err = dir.file("err.txt");
    std::string line = "python3 -c " + Quote(kMeasured) + " " + Quote(err) +
                       " /usr/bin/timeout 60 " + Quote(paperon::test::toolPath());
    for (const std::string& word : words) line += " " + Quote(word);
    // ASan's quarantine would count freed blocks as resident: kept small.
    const auto done =
        paperon::test::runCommand("ASAN_OPTIONS=quarantine_size_mb=16:detect_leaks=0 " + line);
    MeasuredRun run;
    long kilobytes = 0;
    std::istringstream(done.output) >> run.exitCode >> kilobytes;
    run.peakMegabytes = kilobytes / 1024;
    const auto bytes = paperon::test::readFile(err);
    run.err.assign(bytes.begin(), bytes.end());
    return run;
}

struct Command {
    const char* line;  // the tool's words; {IN} the picture, {OUT} an output, {DIR} a folder
    bool pngAndPnmOnly;
};

const Command kCommands[] = {
    {"info {IN}", false},
    {"detect {IN}", false},
    {"straighten {IN} -o {OUT}.png", false},
    {"compress {IN} -o {OUT}.pdf", false},
    {"mrc segment {IN} {DIR}", false},
    {"scan --name hostile {IN}", false},
    {"jp2 encode {IN} {OUT}.jp2", true},
    // A saved image document whose page file is the picture: {IN} is copied there.
    {"open doc --save copy", false},
};

const char* const kHostile[] = {
    "png-header-2147483647x1.png",           "png-header-32768x32768-grey.png",
    "jpeg-header-32767x32767.jpg",           "jpeg-header-32767x32767-grey.jpg",
    "tiff-header-32767x32767-lzw-tiled.tif",
};

std::vector<std::string> Words(std::string line, const std::string& in, const std::string& out,
                               const std::string& folder, const std::string& frames) {
    for (auto [key, value] : {std::pair<std::string, std::string>{"{IN}", in},
                              {"{OUT}", out},
                              {"{DIR}", folder},
                              {"{FRAMES}", frames}})
        if (size_t at = line.find(key); at != std::string::npos)
            line.replace(at, key.size(), value);
    std::istringstream words(line);
    std::vector<std::string> result;
    for (std::string word; words >> word;) result.push_back(word);
    return result;
}

class HostilePictures : public ::testing::Test {
  protected:
    paperon::test::ScopedPaperonHome home_;
    paperon::test::ScopedTempDir dir_;

    fs::path documentPage() const { return home_.path() / "Documents" / "doc.jpg"; }

    // The saved one-page image document `open` reads its page from.
    void saveDocument() {
        const std::string photo = dir_.file("photo.jpg");
        ASSERT_TRUE(cv::imwrite(photo, cv::Mat(48, 64, CV_8UC3, cv::Scalar(200, 180, 160))));
        const auto scan = paperon::test::runCommand(paperon::test::toolPath() +
                                                    " scan --images --name doc " + Quote(photo));
        ASSERT_EQ(0, scan.exitCode) << scan.output;
        ASSERT_TRUE(fs::exists(documentPage()));
    }

    // The command on `in`; for `open`, on its copy as the document's page; {FRAMES} is a
    // folder holding only a copy of it.
    MeasuredRun runOn(const Command& command, const std::string& in) {
        const bool opens = std::string(command.line).rfind("open", 0) == 0;
        if (opens) fs::copy_file(in, documentPage(), fs::copy_options::overwrite_existing);
        const fs::path frames = dir_.path() / "frames";
        fs::remove_all(frames);
        fs::create_directories(frames);
        fs::copy_file(in, frames / fs::path(in).filename());
        return RunMeasured(
            Words(command.line, in, dir_.file("out"), dir_.file("segments"), frames.string()),
            dir_);
    }
};

TEST_F(HostilePictures, EveryPictureCommandRefusesThemInLittleMemory) {
    ASSERT_NO_FATAL_FAILURE(saveDocument());
    fs::create_directories(dir_.file("segments"));
    // What refusing a file of no known format costs each command.
    const std::string garbage = dir_.file("garbage.png");
    paperon::test::writeFile(garbage, paperon::test::randomBytes(300, 3));
    for (const Command& command : kCommands) {
        const MeasuredRun refusal = runOn(command, garbage);
        ASSERT_EQ(1, refusal.exitCode) << command.line << ": " << refusal.err;
        for (const char* file : kHostile) {
            SCOPED_TRACE(std::string(file) + ": " + command.line);
            const std::string in = dir_.file(file);
            fs::copy_file(paperon::test::testdata(std::string("hostile/") + file), in,
                          fs::copy_options::overwrite_existing);
            const MeasuredRun hostile = runOn(command, in);
            EXPECT_EQ(1, hostile.exitCode) << hostile.err;
            EXPECT_LE(hostile.peakMegabytes, refusal.peakMegabytes + kMegabytesAboveRefusal)
                << hostile.err;
            const auto lines = paperon::test::linesOf(hostile.err);
            ASSERT_EQ(1u, lines.size()) << hostile.err;
            // The picture's own name, or the document's page that holds it.
            const bool opens = std::string(command.line).rfind("open", 0) == 0;
            EXPECT_NE(std::string::npos, lines[0].find(opens ? documentPage().string() : in))
                << lines[0];
            const bool refusedByFormat =
                command.pngAndPnmOnly && fs::path(file).extension() != ".png";
            const char* reason = refusedByFormat ? "is not a PNG or PNM file"
                                 : opens         ? "Failed to read image"
                                 : std::string(file).find("2147483647") != std::string::npos
                                     ? "width exceeds"
                                     : "data";
            EXPECT_NE(std::string::npos, lines[0].find(reason)) << lines[0];
            for (const char* output : {"out.png", "out.pdf", "out.jp2"})
                EXPECT_FALSE(fs::exists(dir_.file(output))) << output;
            EXPECT_TRUE(paperon::test::namesIn(dir_.file("segments")).empty());
        }
    }
    // No document was saved besides the one `open` read.
    EXPECT_EQ(std::vector<std::string>{"doc.jpg"},
              paperon::test::namesIn(home_.path() / "Documents"));
}

// The commands that read pictures among other work: `live` skips a frame it
// cannot decode with a warning, and `screens` is left without its photo.
TEST_F(HostilePictures, LiveAndScreensRefuseThemInLittleMemory) {
    fs::create_directories(dir_.file("segments"));
    struct {
        Command command;
        bool jpegAndPngOnly;  // `live` plays .jpg and .png frames only
    } const rows[] = {
        {{"live --frames {FRAMES} -o {DIR}", false}, true},
        {{"screens --render {DIR} --photo {IN}", false}, false},
    };
    const std::string garbage = dir_.file("garbage.png");
    paperon::test::writeFile(garbage, paperon::test::randomBytes(300, 3));
    for (const auto& [command, jpegAndPngOnly] : rows) {
        const MeasuredRun refusal = runOn(command, garbage);
        ASSERT_EQ(1, refusal.exitCode) << command.line << ": " << refusal.err;
        for (const char* file : kHostile) {
            SCOPED_TRACE(std::string(file) + ": " + command.line);
            if (jpegAndPngOnly && fs::path(file).extension() == ".tif") continue;
            const std::string in = dir_.file(file);
            fs::copy_file(paperon::test::testdata(std::string("hostile/") + file), in,
                          fs::copy_options::overwrite_existing);
            const MeasuredRun hostile = runOn(command, in);
            EXPECT_EQ(1, hostile.exitCode) << hostile.err;
            EXPECT_LE(hostile.peakMegabytes, refusal.peakMegabytes + kMegabytesAboveRefusal)
                << hostile.err;
            EXPECT_NE(std::string::npos, hostile.err.find(file)) << hostile.err;
            EXPECT_TRUE(paperon::test::namesIn(dir_.file("segments")).empty());
        }
    }
}

}  // namespace

}  // namespace hostile_picture_command_test
