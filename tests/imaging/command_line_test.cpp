// paperon detect and paperon straighten, run as a user would; ImageMagick's
// identify reads what straighten writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>

#include "scene/scene.h"
#include "test_support.h"

namespace {

using paperon::test::runCommand;

std::string tool() { return paperon::test::toolPath(); }

// makePhoto fills path in both cases but corners only for a rendered page. After makePhoto(photo,
// false) corners keeps its default value, so only a test that asked for a page may compare against
// it.
struct Photo {
    paperon::test::ScopedTempDir dir;
    std::string path;
    paperon::scene::Corners corners;
};

// A generated photo of a page, or a featureless one when `page` is false.
void makePhoto(Photo& photo, bool page) {
    photo.path = photo.dir.file("photo.jpg");
    if (page) {
        paperon::scene::SceneOptions options;
        // The size is repeated as text in the JSON that JsonListsCornersInPhotoPixels matches, so
        // the two change together. The fixed seed keeps the scene the same from run to run.
        options.width = 800, options.height = 600, options.seed = 17;
        options.background = paperon::scene::Background::Textured;
        auto scene = paperon::scene::renderScene(options);
        paperon::scene::writeScene(scene, photo.path);
        photo.corners = scene.corners;
    } else {
        // cv::Mat takes rows first, so this photo is 64 wide and 48 high, the size the empty JSON
        // result reports. ASSERT_TRUE compiles only in a function returning void, which is why the
        // Photo is filled through a reference instead of being returned. Its failure leaves
        // makePhoto, not the calling test.
        ASSERT_TRUE(cv::imwrite(photo.path, cv::Mat(48, 64, CV_8UC3, cv::Scalar(90, 90, 90))));
    }
}

// Runs through a shell: the single quotes keep a format with spaces, such as "%w %h", in one
// argument, so neither format nor path may contain a single quote. A failed run is recorded
// without stopping the test, and whatever was printed is still returned.
std::string identify(std::string const& path, std::string const& format) {
    auto result = runCommand("identify -format '" + format + "' '" + path + "'");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return result.output;
}

}  // namespace

TEST(DetectCommand, JsonListsCornersInPhotoPixels) {
    Photo photo;
    makePhoto(photo, true);
    auto result = runCommand(tool() + " detect '" + photo.path + "' --json --results 2");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    float x[4], y[4];
    // "%5[a-z]" stores up to five letters and a terminator, enough for "true" or "false" within
    // these eight bytes.
    char glare[8] = {};
    int consumed = 0;
    // The literal text pins the key names and their order. Eight coordinates and the glare word
    // make 9 fields; %n stores a position and is not counted. Parsing stops at the first mismatch,
    // so the arrays may be read only once all 9 have been confirmed.
    int fields = std::sscanf(
        result.output.c_str(),
        "{\"width\":800,\"height\":600,\"results\":[{\"corners\":[[%f,%f],[%f,%f],[%f,%f],[%f,%f]],"
        "\"glare\":%5[a-z]}%n",
        &x[0], &y[0], &x[1], &y[1], &x[2], &y[2], &x[3], &y[3], glare, &consumed);
    ASSERT_EQ(fields, 9) << result.output;
    EXPECT_STREQ(glare, "false");
    EXPECT_EQ(result.output.substr(result.output.size() - 3), "]}\n");
    // consumed ends just after the first result's closing brace, so stepping back one starts the
    // search on that brace and "},{" can match. If the brace was missing, consumed is still 0, the
    // subtraction wraps to the largest size_t, and find reports npos, which fails here too.
    EXPECT_NE(result.output.find("},{\"corners\":", static_cast<size_t>(consumed) - 1),
              std::string::npos)
        << "two results asked for";
    // Corners 0 and 2 are opposite, so the tolerance grows with the page: a diagonal of 500 pixels
    // allows 10 per corner. Comparing by index also fixes the order in which corners are listed.
    double diagonal = cv::norm(photo.corners[2] - photo.corners[0]);
    for (int i = 0; i < 4; ++i)
        EXPECT_LT(cv::norm(cv::Point2f(x[i], y[i]) - photo.corners[i]), 0.02 * diagonal)
            << "corner " << i;
}

// Standard output holds the pages found, none; standard error says so.
TEST(DetectCommand, NoPageIsExitThreeWithAnEmptyListAndALineOnStandardError) {
    Photo photo;
    makePhoto(photo, false);
    const std::string detect = tool() + " detect '" + photo.path + "'";
    // The redirection inside the braces belongs to the tool's own command, so one applied around
    // the group cannot bring its standard error back into the output.
    auto json = runCommand("{ " + detect + " --json 2>/dev/null; }");
    EXPECT_EQ(json.exitCode, 3);
    EXPECT_EQ(json.output, "{\"width\":64,\"height\":48,\"results\":[]}\n");
    auto text = runCommand("{ " + detect + " 2>/dev/null; }");
    EXPECT_EQ(text.exitCode, 3);
    EXPECT_EQ(text.output, "");
    for (const char* json : {"", " --json"}) {
        // Redirections apply from left to right: standard error first takes over the captured
        // stream, then standard output is dropped. In the other order both would go to /dev/null.
        auto error = runCommand("{ " + detect + json + " 2>&1 >/dev/null; }");
        EXPECT_EQ(error.exitCode, 3);
        EXPECT_EQ(error.output, "paperon detect: no page found in " + photo.path + "\n") << json;
    }
}

TEST(DetectCommand, RefusesBadArguments) {
    Photo photo;
    makePhoto(photo, false);
    // Exit code 2 stands for arguments that are refused, 1 for a well-formed command whose photo
    // cannot be read. The values 0 and 11 probe --results from below and above.
    struct Row {
        std::string arguments;
        int exitCode;
    } rows[] = {
        {"", 2},
        {"'" + photo.path + "' --results 0", 2},
        {"'" + photo.path + "' --results 11", 2},
        {"'" + photo.path + "' --results", 2},
        {"'" + photo.path + "' --bogus", 2},
        {"'" + photo.dir.file("missing.jpg") + "'", 1},
    };
    for (auto const& row : rows) {
        auto result = runCommand(tool() + " detect " + row.arguments);
        EXPECT_EQ(result.exitCode, row.exitCode) << row.arguments << ": " << result.output;
        EXPECT_NE(result.output.find("paperon"), std::string::npos) << result.output;
    }
}

TEST(StraightenCommand, WritesThePageInEachMode) {
    Photo photo;
    makePhoto(photo, true);
    struct Row {
        std::string options;
        std::string expected;  // identify's "%[channels]" of the page
        // True for an odd number of quarter turns, which swaps width and height; "--rotate 2" is a
        // half turn and keeps the page portrait.
        bool turned;
    } rows[] = {
        {"--mode color --ratio 210:297", "srgb", false},
        {"--mode balanced --brightness 10 --contrast 1.1", "srgb", false},
        {"--mode gray --rotate 1", "gray", true},
        {"--mode bw --rotate 2", "gray", false},
    };
    for (auto const& row : rows) {
        std::string page = photo.dir.file("page.png");
        // The rows share one output path. Without the removal, a run that wrote nothing could pass
        // on the page left by the row before.
        std::filesystem::remove(page);
        auto result = runCommand(tool() + " straighten '" + photo.path + "' -o '" + page + "' " +
                                 row.options);
        ASSERT_EQ(result.exitCode, 0) << row.options << ": " << result.output;
        // One start of identify answers both the size and the channels.
        std::string described = identify(page, "%w %h %[channels]");
        int width = 0, height = 0, consumed = 0;
        // The space before %n skips the blank after the height, so consumed is the offset of the
        // channel text. As %n is not counted, success is 2.
        ASSERT_EQ(std::sscanf(described.c_str(), "%d %d %n", &width, &height, &consumed), 2)
            << described;
        // The page is portrait; a quarter turn makes it landscape.
        EXPECT_EQ(width > height, row.turned) << row.options << ": " << described;
        // rfind with position 0 can match only at the start, so this is a prefix test: anything
        // identify prints after the expected name is accepted.
        EXPECT_EQ(described.substr(static_cast<size_t>(consumed)).rfind(row.expected, 0), 0u)
            << row.options << ": " << described;
    }
    std::string ratioPage = photo.dir.file("ratio.png");
    ASSERT_EQ(
        runCommand(tool() + " straighten '" + photo.path + "' -o '" + ratioPage + "' --ratio 1:2")
            .exitCode,
        0);
    int width = 0, height = 0;
    std::sscanf(identify(ratioPage, "%w %h").c_str(), "%d %d", &width, &height);
    // The tolerance leaves room for whole-pixel sizes: at a height of 400, widths from 196 to 204
    // pass.
    EXPECT_NEAR(static_cast<double>(width) / height, 0.5, 0.01);
}

// The featureless photo makes detection end with exit code 3, as the first row of
// FailuresLeaveNoFileBehind shows, so success here proves that the given corners replaced it.
TEST(StraightenCommand, GivenCornersNeedNoDetection) {
    Photo photo;
    makePhoto(photo, false);
    std::string page = photo.dir.file("page.jpg");
    auto result = runCommand(tool() + " straighten '" + photo.path + "' -o '" + page +
                             "' --corners 10,5,50,5,50,45,10,45");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // The corners span x from 10 to 50 and y from 5 to 45, hence 40 by 40.
    EXPECT_EQ(identify(page, "%w %h"), "40 40");
}

TEST(StraightenCommand, FailuresLeaveNoFileBehind) {
    Photo photo;
    makePhoto(photo, false);
    // The codes separate the causes: 3 when no page is found, 1 when corners do not fit the 64 by
    // 48 photo, 2 when the arguments themselves are refused. The "nan" row matters because C
    // number parsing accepts that word as a value.
    struct Row {
        std::string options;
        std::string output;
        int exitCode;
    } rows[] = {
        {"", "page.png", 3},                                         // no page found
        {"--corners 0,0,10,0,10,10,0,10", "page.unknownformat", 2},  // an extension it cannot write
        {"--corners 0,0,100,0,100,10,0,10", "page.png", 1},          // corners outside the photo
        {"--corners 1,2,3", "page.png", 2},
        {"--corners 0,0,10,0,10,10,0,nan", "page.png", 2},
        {"--ratio 0:1", "page.png", 2},
        {"--mode sepia", "page.png", 2},
        {"--rotate 4", "page.png", 2},
        {"--contrast 0", "page.png", 2},
    };
    for (auto const& row : rows) {
        auto result = runCommand(tool() + " straighten '" + photo.path + "' -o '" +
                                 photo.dir.file(row.output) + "' " + row.options);
        EXPECT_EQ(result.exitCode, row.exitCode) << row.options << ": " << result.output;
        // Counts every regular file directly in the directory, so a leftover under another name is
        // noticed too. The rows share the directory, so one leftover also fails the rows after it.
        size_t files = 0;
        for (auto const& entry : std::filesystem::directory_iterator(photo.dir.path()))
            files += entry.is_regular_file();
        EXPECT_EQ(files, 1u) << row.options << ": only the photo may remain";
    }
    // Leaving out -o is refused like any other bad argument.
    EXPECT_EQ(runCommand(tool() + " straighten '" + photo.path + "'").exitCode, 2);
}
