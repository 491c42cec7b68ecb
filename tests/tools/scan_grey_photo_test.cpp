// `paperon scan` of a grey photo gets the processing its mode names, as the same page in colour
// or as grey + alpha does: mode 0 (balanced colour) brings the paper to white, modes 1 and 2 keep
// it as photographed. A one-channel grey JPEG or PGM scanned alike in modes 0, 1 and 2, its paper
// left at the photo's level. The pictures are a real scan turned grey by ImageMagick at test time;
// the pages' paper is read from what pdftoppm draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "paper_level.h"
#include "test_support.h"

namespace {

using paperon::test::paperLevel;
using paperon::test::runCommand;

TEST(ScanGreyPhoto, EachModeTreatsGreyAsItTreatsGreyWithAlpha) {
    paperon::test::ScopedTempDir dir;
    const std::string scan = paperon::test::testdata("scans/dev07_huckfinn_c02-22.jpg").string();
    struct Picture {
        const char* file;
        const char* conversion;  // ImageMagick's options between input and output
    } const pictures[] = {
        {"grey.jpg", "-colorspace Gray -resize 320x"},
        {"grey.pgm", "-colorspace Gray -resize 320x"},
        {"grey-alpha.png", "-colorspace Gray -resize 320x -alpha on -define png:color-type=4"},
    };
    std::map<std::string, int> levels;  // "file mode" -> paper level
    for (Picture const& picture : pictures) {
        const std::string input = dir.file(picture.file);
        auto made =
            runCommand("convert '" + scan + "' " + picture.conversion + " '" + input + "' 2>&1");
        ASSERT_EQ(0, made.exitCode) << made.output;
        for (int mode : {0, 1, 2}) {
            const std::string name = std::string(picture.file) + "-" + std::to_string(mode);
            SCOPED_TRACE(name);
            auto run =
                runCommand("PAPERON_HOME='" + dir.path().string() + "' '" +
                           paperon::test::toolPath() + "' scan --mode " + std::to_string(mode) +
                           " --name '" + name + "' '" + input + "' 2>&1");
            ASSERT_EQ(0, run.exitCode) << run.output;
            const std::string pdf = (dir.path() / "Documents" / (name + ".pdf")).string();
            auto render = runCommand("pdftoppm -gray -r 36 -singlefile '" + pdf + "' '" +
                                     dir.file(name) + "' 2>&1");
            ASSERT_EQ(0, render.exitCode) << render.output;
            levels[std::string(picture.file) + " " + std::to_string(mode)] =
                paperLevel(dir.file(name + ".pgm"));
        }
    }
    const int photographed = levels["grey.jpg 1"];
    EXPECT_GT(photographed, 150);
    EXPECT_LT(photographed, 235) << "the photo's paper must not be white already";
    for (const char* file : {"grey.jpg", "grey.pgm", "grey-alpha.png"}) {
        SCOPED_TRACE(file);
        const std::string f = file;
        EXPECT_GE(levels[f + " 0"], 240) << "balanced colour brings the paper to white";
        EXPECT_NEAR(levels["grey-alpha.png 0"], levels[f + " 0"], 4);
        EXPECT_NEAR(photographed, levels[f + " 1"], 4) << "colour as photographed";
        EXPECT_NEAR(photographed, levels[f + " 2"], 4) << "gray as photographed";
    }
}

}  // namespace
