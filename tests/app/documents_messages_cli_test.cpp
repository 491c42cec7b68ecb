// What a failed save, load or delete tells the user: the file and the
// system's reason, in one line. A full disk is a small tmpfs holding the home,
// or only its documents folder, or only the folder a scan is sent to (mounted
// by the test as root; skipped where mounting is not allowed); the documents
// saved before stay as they were. A documents folder that open may not write
// to is refused before anything is loaded.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "command_test_support.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using paperon::test::CommandResult;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;

CommandResult paperon(fs::path const& home, std::string const& args) {
    return runCommand("PAPERON_HOME='" + home.string() + "' '" + paperon::test::toolPath() + "' " +
                      args);
}

// A photo whose pages take some room: noise does not compress.
std::string noisyPhoto(ScopedTempDir& dir) {
    cv::Mat pixels(600, 800, CV_8UC3);
    cv::randu(pixels, cv::Scalar::all(0), cv::Scalar::all(255));
    std::string file = dir.file("noise.png");
    cv::imwrite(file, pixels);
    return file;
}

class FullDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        home_ = inputs_.path() / "home";
        fs::create_directory(home_);
        if (::mount("tmpfs", home_.c_str(), "tmpfs", 0, "size=4m") != 0)
            GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_) ::umount(home_.c_str());
    }
    // Everything left on the file system, taken by a file of zeros.
    void fill() {
        std::ofstream filler(home_ / "filler", std::ios::binary);
        std::vector<char> block(4096, 0);
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
    }

    ScopedTempDir inputs_;
    fs::path home_;
    bool mounted_ = false;
};

TEST_F(FullDisk, EveryFailureNamesTheFileAndTheReason) {
    const std::string photo = "'" + noisyPhoto(inputs_) + "'";
    auto first = paperon(home_, "scan --name first " + photo);
    ASSERT_EQ(0, first.exitCode) << first.output;
    const auto before = paperon::test::readFile(home_ / "Documents" / "first.pdf");
    fill();
    struct Case {
        std::string args;
        const char* says;
    } const cases[] = {
        {"scan --name second " + photo, "saving failed: Failed to write output file /"},
        {"scan --images --name third " + photo, "saving failed: Failed to save image /"},
        {"open first --save first", "loading \"first\" failed: Failed to save image /"},
    };
    for (Case const& c : cases) {
        auto run = paperon(home_, c.args);
        EXPECT_EQ(1, run.exitCode) << c.args << '\n' << run.output;
        auto lines = paperon::test::linesOf(run.output);
        ASSERT_FALSE(lines.empty()) << c.args;
        const std::string& last = lines.back();
        EXPECT_NE(std::string::npos, last.find(c.says)) << last;
        EXPECT_NE(std::string::npos, last.find(": No space left on device")) << last;
    }
    EXPECT_EQ(std::vector<std::string>{"first.pdf"}, paperon::test::namesIn(home_ / "Documents"));
    EXPECT_EQ(before, paperon::test::readFile(home_ / "Documents" / "first.pdf"));
}

// A small file system mounted at `folder` and filled to the last block (as
// root; false with the reason where mounting is not allowed).
bool mountFull(fs::path const& folder, std::string& why) {
    fs::create_directories(folder);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=2m") != 0)
        return why = std::strerror(errno), false;
    std::ofstream filler(folder / ".filler", std::ios::binary);
    std::vector<char> block(4096, 0);
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
    return true;
}

// Only the documents folder, or only the folder a scan is sent to, is full:
// the pages in the temporary folder are made, and what fails is the save.
class FullFolder : public ::testing::Test {
  protected:
    void TearDown() override {
        for (fs::path const& folder : mounted_) ::umount(folder.c_str());
    }
    bool full(fs::path const& folder) {
        std::string why;
        if (!mountFull(folder, why)) return false;
        mounted_.push_back(folder);
        return true;
    }

    ScopedTempDir inputs_;
    std::vector<fs::path> mounted_;
};

// A series' page file that cannot be copied says why, as the PDF does.
TEST_F(FullFolder, ASaveIntoAFullDocumentsFolderNamesTheFileAndTheReason) {
    const fs::path home = inputs_.path() / "home";
    if (!full(home / "Documents")) GTEST_SKIP() << "cannot mount a small file system here";
    const std::string photo = "'" + noisyPhoto(inputs_) + "'";
    struct Case {
        std::string args;
        std::string says;
    } const cases[] = {
        {"scan --name Pdf " + photo, "saving failed: Failed to write output file " +
                                         (home / "Documents" / ".saving-").string()},
        {"scan --images --name Series " + photo + " " + photo,
         "saving failed: failed to write the page file \"" +
             (home / "Documents" / ".saving-").string()},
    };
    for (Case const& c : cases) {
        auto run = paperon(home, c.args);
        EXPECT_EQ(1, run.exitCode) << c.args << '\n' << run.output;
        auto lines = paperon::test::linesOf(run.output);
        ASSERT_FALSE(lines.empty()) << c.args;
        const std::string& last = lines.back();
        EXPECT_EQ(0u, last.find("paperon: " + c.says)) << last;
        EXPECT_NE(std::string::npos, last.find(": No space left on device")) << last;
    }
    // Nothing but the filler: no part of a document, no staging folder.
    EXPECT_EQ(std::vector<std::string>{".filler"}, paperon::test::namesIn(home / "Documents"));
}

// A scan that cannot reach a full folder it is sent to stays in the
// documents folder, listed, and the message says where it is.
TEST_F(FullFolder, AScanThatCannotReachItsTargetSaysWhereItStays) {
    const fs::path home = inputs_.path() / "home", host = inputs_.path() / "host";
    if (!full(host)) GTEST_SKIP() << "cannot mount a small file system here";
    const std::string target = (host / "Notes.pdf").string();
    auto run = paperon(home, "scan --to '" + target + "' '" + noisyPhoto(inputs_) + "'");
    EXPECT_EQ(1, run.exitCode) << run.output;
    const std::string kept = (home / "Documents" / "Notes.pdf").string();
    auto lines = paperon::test::linesOf(run.output);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(0u, lines.back().find("paperon: cannot save to " + target + ": ")) << lines.back();
    EXPECT_NE(std::string::npos, lines.back().find("No space left on device")) << lines.back();
    EXPECT_NE(std::string::npos, lines.back().find("; the scan is saved as " + kept))
        << lines.back();
    EXPECT_FALSE(fs::exists(target));
    auto list = paperon(home, "list");
    EXPECT_EQ(0u, list.output.find("Notes\tpdf\t1\t")) << list.output;
}

// `open` checks the documents folder before it loads, as `scan` does: a
// folder it may not write to (read-only here, as root) is refused in one
// line, and nothing is loaded or saved.
TEST(OpenMessages, ADocumentsFolderItMayNotWriteToIsRefusedFirst) {
    ScopedTempDir home;
    const fs::path documents = home.path() / "Documents";
    ScopedTempDir inputs;
    ASSERT_EQ(0, paperon(home.path(), "scan --name first '" + noisyPhoto(inputs) + "'").exitCode);
    if (::mount(documents.c_str(), documents.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot mount here: " << std::strerror(errno);
    const bool readOnly = ::mount(nullptr, documents.c_str(), nullptr,
                                  MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    auto run = paperon(home.path(), "open first --save second");
    ::umount(documents.c_str());
    ASSERT_TRUE(readOnly) << std::strerror(errno);
    EXPECT_EQ(1, run.exitCode) << run.output;
    EXPECT_EQ("paperon open: cannot write into the documents folder " + documents.string() +
                  ": Read-only file system\n",
              run.output);
    EXPECT_EQ(std::vector<std::string>{"first.pdf"}, paperon::test::namesIn(documents));
}

// A document that is a link leading out of the documents folder is not the
// folder's to delete: the refusal says so, and the link and its file stay.
TEST(DeleteMessages, ALinkLeadingOutIsRefusedAsALink) {
    ScopedTempDir home;
    fs::create_directories(home.path() / "Documents");
    const fs::path outside = home.path() / "outside.png";
    cv::imwrite(outside.string(), cv::Mat(20, 30, CV_8UC3, cv::Scalar(0, 0, 200)));
    const fs::path link = home.path() / "Documents" / "link.png";
    fs::create_symlink(outside, link);
    auto run = paperon(home.path(), "delete link");
    EXPECT_EQ(1, run.exitCode) << run.output;
    EXPECT_NE(std::string::npos,
              run.output.find("failed to delete document " + link.string() +
                              ": it is a symbolic link that leads out of the documents folder"))
        << run.output;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::exists(outside));
}

}  // namespace
