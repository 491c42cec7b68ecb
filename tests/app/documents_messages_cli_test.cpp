// What a failed save, load or delete tells the user: the file and the
// system's reason, in one line. A full disk is a small tmpfs holding the home
// (mounted by the test as root; skipped where mounting is not allowed); the
// documents saved before stay as they were.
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
