// Which shared libraries a `paperon` process loads: OpenCV's image-file and
// video modules (hundreds of libraries between them) only once a command
// actually reads or writes such a file, never at start-up; and none of OpenCV
// for `--version` and the codec commands, whose PNG and PNM files need none.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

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
    std::string image = dir.file("page.png");
    ASSERT_TRUE(cv::imwrite(image, cv::Mat(24, 32, CV_8UC3, cv::Scalar(200, 150, 100))));
    const std::string page = dir.file("page.pbm"), coded = dir.file("page.jb2");
    ASSERT_TRUE(cv::imwrite(page, cv::Mat(24, 32, CV_8UC1, cv::Scalar(255))));
    ASSERT_EQ(0, runCommand(paperon + " jbig2 encode " + page + " " + coded).exitCode);

    struct Case {
        std::string command;
        bool images, video, core;
    };
    const Case cases[] = {
        {paperon + " --version", false, false, false},
        {paperon + " --help", false, false, false},
        {paperon + " jp2 encode " + image + " " + dir.file("page.jp2"), false, false, false},
        {paperon + " jp2 decode " + dir.file("page.jp2") + " " + dir.file("back.png"), false, false,
         false},
        {paperon + " jbig2 decode " + coded + " " + dir.file("back.pbm"), false, false, false},
        {paperon + " pdf rewrite '" + pdf + "' '" + dir.file("out.pdf") + "' --linearize", false,
         false, true},
        {paperon + " info '" + image + "'", true, false, true},
    };
    for (const Case& c : cases) {
        std::string files = loadedFiles(c.command);
        EXPECT_EQ(c.images, loads(files, "libopencv_imgcodecs")) << c.command;
        EXPECT_EQ(c.images, loads(files, "libpaperon_image_codecs")) << c.command;
        EXPECT_EQ(c.video, loads(files, "libopencv_videoio")) << c.command;
        EXPECT_EQ(c.core, loads(files, "libopencv_core")) << c.command;
    }
}

}  // namespace
