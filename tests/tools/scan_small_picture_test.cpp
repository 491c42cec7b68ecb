// `paperon scan` of pictures too small or too thin for the usual block sizes (a longer side under
// 27 pixels, a single row or column): each mode makes a one-page PDF at once that poppler reads,
// instead of waiting for a result that never comes or failing in the image library. Each page
// keeps the picture's shape and measures at least the 3 units a PDF page needs on a side (a
// 1 x 1 picture at 300 dpi made a page of 0.24 units), and qpdf finds nothing wrong with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <opencv2/imgcodecs.hpp>
#include <regex>
#include <string>

#include "test_support.h"

namespace {

using paperon::test::runCommand;

TEST(ScanSmallPicture, EveryModeMakesAOnePagePdf) {
    paperon::test::ScopedTempDir dir;
    struct Case {
        int width, height;
    };
    for (Case c :
         {Case{1, 1}, Case{2, 2}, Case{16, 16}, Case{24, 24}, Case{3000, 1}, Case{1, 3000}}) {
        cv::Mat picture(c.height, c.width, CV_8UC3);
        cv::randu(picture, 0, 256);
        std::string const size = std::to_string(c.width) + "x" + std::to_string(c.height);
        std::string const input = dir.file(size + ".png");
        ASSERT_TRUE(cv::imwrite(input, picture));
        for (int mode : {0, 3}) {
            std::string const name = size + "-" + std::to_string(mode);
            SCOPED_TRACE(name);
            // The bound only keeps a regression from holding the suite for ten minutes.
            auto run =
                runCommand("PAPERON_HOME='" + dir.path().string() + "' timeout 120 '" +
                           paperon::test::toolPath() + "' scan --mode " + std::to_string(mode) +
                           " --name " + name + " '" + input + "' 2>&1");
            ASSERT_EQ(0, run.exitCode) << run.output;
            std::string const pdf = (dir.path() / "Documents" / (name + ".pdf")).string();
            auto info = runCommand("pdfinfo '" + pdf + "' 2>&1");
            ASSERT_EQ(0, info.exitCode) << info.output;
            size_t const pages = info.output.find("Pages:");
            ASSERT_NE(std::string::npos, pages) << info.output;
            EXPECT_EQ(1, std::stoi(info.output.substr(pages + 6))) << info.output;
            std::smatch size;
            ASSERT_TRUE(std::regex_search(info.output, size,
                                          std::regex("Page size: +([0-9.]+) x ([0-9.]+) pts")))
                << info.output;
            const double width = std::stod(size[1]), height = std::stod(size[2]);
            EXPECT_GE(std::min(width, height), 3.0) << info.output;
            EXPECT_NEAR(static_cast<double>(c.width) / c.height, width / height,
                        0.01 * width / height)
                << info.output;
            auto check = runCommand("qpdf --check '" + pdf + "' 2>&1");
            EXPECT_EQ(0, check.exitCode) << check.output;
        }
    }
}

}  // namespace
