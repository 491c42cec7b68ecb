// Which shared libraries a `paperon` process loads: never OpenCV's image-file
// module (its hundred-odd libraries), the video module only once a command reads
// a video, none of OpenCV for `--version`, the codec commands and the pdf
// commands, and a few dozen libraries in all for a command that reads a photo.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <set>

#include "test_support.h"

namespace {

using paperon::test::runCommand;
using paperon::test::ScopedTempDir;

// The dynamic loader's own list of the files it opened for the command.
std::string loadedFiles(const std::string& command) {
    auto result = runCommand("LD_DEBUG=files " + command + " 2>&1");
    EXPECT_EQ(0, result.exitCode) << command << "\n" << result.output.substr(0, 2000);
    return result.output;
}

// Whether the list names the library, by bare name or by a path ending in it.
bool loads(const std::string& files, const std::string& library) {
    for (size_t at = files.find("file="); at != std::string::npos; at = files.find("file=", at)) {
        at += 5;
        std::string name = files.substr(at, files.find_first_of(" \n", at) - at);
        name = name.substr(name.find_last_of('/') + 1);
        if (name.compare(0, library.size(), library) == 0) return true;
    }
    return false;
}

TEST(PaperonStartUp, CodecModulesLoadOnlyForCommandsThatUseThem) {
    const std::string paperon = paperon::test::toolPath();
    ScopedTempDir dir;
    std::string pdf = paperon::test::testdata("pdf-corpus/11-pages.pdf").string();
    const std::string withOutline = paperon::test::testdata("pdf-corpus/badlin1.pdf").string();
    const std::string convertible =
        paperon::test::testdata("pdf-corpus/empty-stream-compressed.pdf").string();
    std::string image = dir.file("page.png");
    ASSERT_TRUE(cv::imwrite(image, cv::Mat(24, 32, CV_8UC3, cv::Scalar(200, 150, 100))));
    const std::string page = dir.file("page.pbm"), coded = dir.file("page.jb2");
    ASSERT_TRUE(cv::imwrite(page, cv::Mat(24, 32, CV_8UC1, cv::Scalar(255))));
    ASSERT_EQ(0, runCommand(paperon + " jbig2 encode " + page + " " + coded).exitCode);

    struct Case {
        std::string command;
        bool video, core;
    };
    const Case cases[] = {
        {paperon + " --version", false, false},
        {paperon + " --help", false, false},
        {paperon + " jp2 encode " + image + " " + dir.file("page.jp2"), false, false},
        {paperon + " jp2 decode " + dir.file("page.jp2") + " " + dir.file("back.png"), false,
         false},
        {paperon + " jbig2 decode " + coded + " " + dir.file("back.pbm"), false, false},
        {paperon + " pdf rewrite '" + pdf + "' '" + dir.file("out.pdf") + "' --linearize", false,
         false},
        {paperon + " pdf pages '" + pdf + "'", false, false},
        {paperon + " pdf info '" + pdf + "' --json", false, false},
        {paperon + " pdf attachments '" + pdf + "'", false, false},
        {paperon + " pdf outline '" + withOutline + "'", false, false},
        {paperon + " pdf pdfa '" + convertible + "' --level 2b --convert '" + dir.file("pdfa.pdf") +
             "'",
         false, false},
        {paperon + " pdf pages --help", false, false},
        {paperon + " info '" + image + "'", false, true},
    };
    for (const Case& c : cases) {
        std::string files = loadedFiles(c.command);
        EXPECT_FALSE(loads(files, "libopencv_imgcodecs")) << c.command;
        EXPECT_EQ(c.video, loads(files, "libopencv_videoio")) << c.command;
        EXPECT_EQ(c.core, loads(files, "libopencv_core")) << c.command;
    }
}

// The libraries a photo command starts, the sanitizers' runtimes among them in a test build.
TEST(PaperonStartUp, ReadingAPhotoLoadsAFewDozenLibraries) {
    ScopedTempDir dir;
    std::string image = dir.file("page.png");
    ASSERT_TRUE(cv::imwrite(image, cv::Mat(8, 8, CV_8UC3, cv::Scalar(200, 150, 100))));
    auto result = runCommand("LD_DEBUG=libs '" + paperon::test::toolPath() + "' info '" + image +
                             "' 2>&1 >/dev/null");
    ASSERT_EQ(0, result.exitCode) << result.output.substr(0, 2000);
    std::set<std::string> started;
    for (size_t at = result.output.find("calling init: "); at != std::string::npos;
         at = result.output.find("calling init: ", at + 1)) {
        size_t from = at + 14;
        started.insert(result.output.substr(from, result.output.find('\n', from) - from));
    }
    EXPECT_LE(started.size(), 40u) << result.output.substr(0, 4000);
}

}  // namespace
