// `paperon scan --format`: a page fitted to a format has that format's size in the PDF, read back
// by poppler's pdfinfo, whatever the photo's shape and whether its dpi truncates.
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <regex>
#include <string>

#include "test_support.h"

namespace {

using paperon::test::runCommand;

TEST(ScanFormatSize, PagesHaveTheFormatsSizeWithinHalfAPoint) {
    paperon::test::ScopedTempDir dir;
    cv::Mat scan = cv::imread(paperon::test::testdata("scans/dev07_huckfinn_c02-22.jpg").string());
    ASSERT_FALSE(scan.empty());
    struct Case {
        const char* format;
        double width, height;  // the format's millimetres in points
        std::vector<cv::Size> photos;
    };
    const Case cases[] = {
        // 1000 x 1415 gave 600 x 849 pt at a truncated 120 dpi; 1010 x 1400 is off A4's shape.
        {"A4",
         210 * 72 / 25.4,
         297 * 72 / 25.4,
         {{1000, 1415}, {1010, 1400}, {700, 990}, {2480, 3508}}},
        {"Letter", 216 * 72 / 25.4, 279 * 72 / 25.4, {{1000, 1292}, {1275, 1650}}},
    };
    for (const Case& c : cases) {
        std::string inputs;
        for (cv::Size size : c.photos) {
            cv::Mat photo;
            cv::resize(scan, photo, size, 0, 0, cv::INTER_AREA);
            std::string name = dir.file(std::string(c.format) + "-" + std::to_string(size.width) +
                                        "x" + std::to_string(size.height) + ".jpg");
            ASSERT_TRUE(cv::imwrite(name, photo));
            inputs += " '" + name + "'";
        }
        SCOPED_TRACE(c.format);
        auto run =
            runCommand("PAPERON_HOME='" + dir.path().string() + "' '" + paperon::test::toolPath() +
                       "' scan --format " + c.format + " --name " + c.format + inputs + " 2>&1");
        ASSERT_EQ(0, run.exitCode) << run.output;
        std::string pdf = (dir.path() / "Documents" / (std::string(c.format) + ".pdf")).string();
        auto info = runCommand("pdfinfo -f 1 -l 99 '" + pdf + "' 2>&1");
        ASSERT_EQ(0, info.exitCode) << info.output;
        std::regex size("Page +[0-9]+ size: +([0-9.]+) x ([0-9.]+) pts");
        size_t pages = 0;
        for (std::sregex_iterator it(info.output.begin(), info.output.end(), size), end; it != end;
             ++it, ++pages) {
            EXPECT_NEAR(c.width, std::stod((*it)[1]), 0.5) << it->str();
            EXPECT_NEAR(c.height, std::stod((*it)[2]), 0.5) << it->str();
        }
        EXPECT_EQ(c.photos.size(), pages) << info.output;
    }
}

}  // namespace
