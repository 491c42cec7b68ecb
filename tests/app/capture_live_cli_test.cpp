// `paperon live` on a folder of scene photos and on a video made from them
// (written once per run with OpenCV's VideoWriter): one shot after the stable
// frames, the still's corners against the scene's true corners, the page
// fitted to A4 in black and white, a cancelled shot under a motion script,
// frames that cannot be decoded passed over with a warning each, and the
// usage errors. The count of stable frames never passes the required one.
#include <gtest/gtest.h>

#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>
#include <regex>
#include <sstream>

#include "capture_test_support.h"

namespace {

using paperon::test::runCommand;

struct LiveOutput {
    std::vector<std::string> lines;
    std::vector<std::pair<int, int>> evaluations;
    int count(std::string const& prefix) const {
        int n = 0;
        for (auto const& line : lines) n += line.rfind(prefix, 0) == 0;
        return n;
    }
    std::string first(std::string const& prefix) const {
        for (auto const& line : lines)
            if (line.rfind(prefix, 0) == 0) return line;
        return "";
    }
};

LiveOutput parseOutput(std::string const& text) {
    LiveOutput out;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        out.lines.push_back(line);
        int stable = 0, required = 0;
        if (std::sscanf(line.c_str(), "evaluate %d of %d", &stable, &required) == 2)
            out.evaluations.emplace_back(stable, required);
    }
    return out;
}

class LiveCommand : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new paperon::test::ScopedTempDir();
        scene_ = new paperon::scene::Scene(paperon::test::app::portraitPage(31));
        auto frames = dir_->path() / "frames";
        std::filesystem::create_directories(frames);
        cv::VideoWriter video((dir_->path() / "scene.avi").string(), cv::CAP_FFMPEG,
                              cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30,
                              scene_->image.size());
        ASSERT_TRUE(video.isOpened());
        for (int i = 0; i < 24; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "frame%03d.jpg", i);
            cv::imwrite((frames / name).string(), scene_->image);
            video.write(scene_->image);
        }
    }
    static void TearDownTestSuite() {
        delete scene_;
        delete dir_;
    }

    paperon::test::CommandResult live(std::string const& args) {
        return runCommand(paperon::test::toolPath() + " live " + args);
    }
    static std::string path(std::string const& name) { return (dir_->path() / name).string(); }

    // The still's corners, printed in the photo's pixels, cover the scene's page.
    void expectStillCorners(LiveOutput const& out) {
        std::string still = out.first("still ");
        paperon::scene::Corners corners;
        int read = std::sscanf(still.c_str(), "still %f,%f %f,%f %f,%f %f,%f", &corners[0].x,
                               &corners[0].y, &corners[1].x, &corners[1].y, &corners[2].x,
                               &corners[2].y, &corners[3].x, &corners[3].y);
        ASSERT_EQ(8, read) << still;
        EXPECT_GE(paperon::scene::jaccardIndex(corners, scene_->corners), 0.95) << still;
    }

    // One bitonal page of A4's aspect at the dpi that fits it.
    void expectA4Page(LiveOutput const& out) {
        std::string page = out.first("page ");
        char file[4096];
        int w = 0, h = 0, dx = 0, dy = 0;
        ASSERT_EQ(5,
                  std::sscanf(page.c_str(), "page %4095s %dx%d %dx%d dpi", file, &w, &h, &dx, &dy))
            << page;
        cv::Mat image = cv::imread(file, cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(image.empty()) << file;
        EXPECT_EQ(cv::Size(w, h), image.size());
        EXPECT_EQ(1, image.channels());
        EXPECT_EQ(image.total(), static_cast<size_t>(cv::countNonZero(image == 0) +
                                                     cv::countNonZero(image == 255)));
        EXPECT_NEAR(210.0 / 297.0, static_cast<double>(w) / h, 0.01);
        EXPECT_EQ(static_cast<int>(w / (210 / 25.4)), dx);
        EXPECT_EQ(dx, dy);
    }

    static paperon::test::ScopedTempDir* dir_;
    static paperon::scene::Scene* scene_;
    paperon::test::ScopedPaperonHome home_;
};

paperon::test::ScopedTempDir* LiveCommand::dir_ = nullptr;
paperon::scene::Scene* LiveCommand::scene_ = nullptr;

TEST_F(LiveCommand, SceneFolderShootsOnceAndWritesTheA4Page) {
    auto result = live("--frames " + path("frames") + " --format A4 --mode 3 -o " + path("out1"));
    ASSERT_EQ(0, result.exitCode) << result.output;
    auto out = parseOutput(result.output);
    ASSERT_GE(out.evaluations.size(), 9u) << result.output;
    for (int i = 0; i < 9; ++i) EXPECT_EQ(std::make_pair(i + 1, 9), out.evaluations[i]);
    // Frames keep coming while the shot is taken; they are stable, no more.
    EXPECT_GT(out.evaluations.size(), 10u) << result.output;
    for (auto [stable, required] : out.evaluations) EXPECT_LE(stable, required) << result.output;
    EXPECT_EQ(1, out.count("trigger"));
    EXPECT_EQ(0, out.count("cancel"));
    EXPECT_EQ(1, out.count("still "));
    EXPECT_EQ(1, out.count("page "));
    expectStillCorners(out);
    expectA4Page(out);
}

TEST_F(LiveCommand, VideoDoesTheSame) {
    auto result =
        live("--video " + path("scene.avi") + " --fps 30 --format a4 --mode 3 -o " + path("out2"));
    ASSERT_EQ(0, result.exitCode) << result.output;
    auto out = parseOutput(result.output);
    ASSERT_GE(out.evaluations.size(), 9u) << result.output;
    EXPECT_EQ(std::make_pair(9, 9), out.evaluations[8]);
    EXPECT_EQ(1, out.count("trigger"));
    EXPECT_EQ(1, out.count("page "));
    expectStillCorners(out);
    expectA4Page(out);
}

TEST_F(LiveCommand, MovementDuringTheFocusPassCancelsTheShot) {
    std::ofstream(path("moving.txt")) << "# t ux uy uz ax ay az\n"
                                         "0.45 0.3 0.1 0 0 -1 0\n"
                                         "0.52 0.01 0.01 0.01 0 -1 0\n";
    auto result = live("--frames " + path("frames") + " --motion " + path("moving.txt") + " -o " +
                       path("out3"));
    ASSERT_EQ(0, result.exitCode) << result.output;
    auto out = parseOutput(result.output);
    // The shot at 300 ms is cancelled when its focus pass ends (600 ms); the
    // count starts over after the movement and the last frame (800 ms) shoots
    // again, its still taken after the frames have ended.
    std::vector<std::string> events;
    for (auto const& line : out.lines)
        if (line == "trigger" || line == "cancel" || line.rfind("still ", 0) == 0 ||
            line.rfind("page ", 0) == 0)
            events.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(std::vector<std::string>({"trigger", "cancel", "trigger", "still", "page"}), events)
        << result.output;
    EXPECT_EQ(2, std::count(out.evaluations.begin(), out.evaluations.end(), std::make_pair(1, 9)));
}

// A frame cut short first (under a name with a tab) and an undecodable one
// in the middle: each is one warning naming it and why, and the film goes on
// around them. With no frame left to decode the run fails, after the warnings.
TEST_F(LiveCommand, FramesThatCannotBeDecodedArePassedOverWithAWarning) {
    auto frames = dir_->path() / "bad-frames";
    std::filesystem::create_directories(frames);
    for (auto const& entry : std::filesystem::directory_iterator(dir_->path() / "frames"))
        std::filesystem::copy_file(entry.path(), frames / entry.path().filename());
    auto whole = paperon::test::readFile(frames / "frame000.jpg");
    paperon::test::writeFile(
        frames / "frame\tcut.jpg",
        std::vector<unsigned char>(whole.begin(), whole.begin() + whole.size() / 3));
    paperon::test::writeFile(frames / "frame011.jpg",
                             {'n', 'o', 't', ' ', 'a', ' ', 'J', 'P', 'E', 'G'});
    std::string err = path("bad-frames.err");
    auto result =
        runCommand("{ " + paperon::test::toolPath() + " live --frames '" + frames.string() +
                   "' --format A4 --mode 3 -o " + path("out6") + " 2>'" + err + "'; }");
    ASSERT_EQ(0, result.exitCode) << result.output;
    auto bytes = paperon::test::readFile(err);
    std::istringstream warnings(std::string(bytes.begin(), bytes.end()));
    std::vector<std::string> lines;
    for (std::string line; std::getline(warnings, line);) lines.push_back(line);
    ASSERT_EQ(2u, lines.size()) << std::string(bytes.begin(), bytes.end());
    EXPECT_EQ("paperon: warning: live: skipped the frame " + frames.string() +
                  "/frame\\tcut.jpg: the JPEG data ends early (Premature end of JPEG file)",
              lines[0]);
    EXPECT_EQ("paperon: warning: live: skipped the frame " + (frames / "frame011.jpg").string() +
                  ": not a PNG, JPEG, TIFF or PNM file",
              lines[1]);
    auto out = parseOutput(result.output);
    ASSERT_GE(out.evaluations.size(), 9u) << result.output;
    for (int i = 0; i < 9; ++i) EXPECT_EQ(std::make_pair(i + 1, 9), out.evaluations[i]);
    EXPECT_EQ(1, out.count("trigger"));
    EXPECT_EQ(1, out.count("page "));
    expectStillCorners(out);
    expectA4Page(out);

    auto none = dir_->path() / "no-good-frames";
    std::filesystem::create_directories(none);
    std::filesystem::copy_file(frames / "frame\tcut.jpg", none / "a.jpg");
    std::filesystem::copy_file(frames / "frame011.jpg", none / "b.png");
    auto failed = runCommand("{ " + paperon::test::toolPath() + " live --frames '" + none.string() +
                             "' -o " + path("out7") + " 2>&1 >/dev/null; }");
    EXPECT_EQ(1, failed.exitCode) << failed.output;
    EXPECT_EQ("paperon: warning: live: skipped the frame " + (none / "a.jpg").string() +
                  ": the JPEG data ends early (Premature end of JPEG file)\n"
                  "paperon: warning: live: skipped the frame " +
                  (none / "b.png").string() +
                  ": not a PNG, JPEG, TIFF or PNM file\n"
                  "paperon: live: " +
                  none.string() + " gave no frame that could be decoded\n",
              failed.output);
    EXPECT_FALSE(std::filesystem::exists(path("out7")));
}

TEST_F(LiveCommand, UsageErrorsAndHelp) {
    const char* bad[] = {
        "",
        "-o x",
        "--frames a --video b -o x",
        "--frames a",
        "--frames a --mode 4 -o x",
        "--frames a --fps 0 -o x",
        "--frames a --format B9 -o x",
        "--frames a --bogus -o x",
    };
    for (const char* args : bad) {
        auto result = live(args);
        EXPECT_EQ(2, result.exitCode) << args << "\n" << result.output;
        EXPECT_NE(std::string::npos, result.output.find("(see 'paperon live --help')")) << args;
    }
    auto missing = live("--frames " + path("nothing-here") + " -o " + path("out4"));
    EXPECT_EQ(1, missing.exitCode) << missing.output;
    auto badScript = path("bad.txt");
    std::ofstream(badScript) << "0.1 1 2\n";
    auto script =
        live("--frames " + path("frames") + " --motion " + badScript + " -o " + path("out5"));
    EXPECT_EQ(1, script.exitCode);
    EXPECT_NE(std::string::npos, script.output.find("motion line 1")) << script.output;
    auto help = live("--help");
    EXPECT_EQ(0, help.exitCode);
    EXPECT_NE(std::string::npos, help.output.find("usage: paperon live --frames DIR|--video FILE"));
}

// Every format gives the shot its shape and the dpi that prints it at the
// format's size, turned where the format lies the other way (Envelope); A3,
// A5 and Envelope all gave the page's own 300 dpi shape before, and no page
// file recorded its dpi.
TEST_F(LiveCommand, TheFormatShapesEveryShot) {
    struct Row {
        const char* format;
        int width, height;  // millimetres
    } const rows[] = {
        {"A3", 297, 420}, {"A5", 148, 210}, {"Letter", 216, 279}, {"Envelope", 220, 110}};
    for (Row const& row : rows) {
        SCOPED_TRACE(row.format);
        auto result = live("--frames " + path("frames") + " --format " + row.format + " -o " +
                           path(std::string("format-") + row.format));
        ASSERT_EQ(0, result.exitCode) << result.output;
        std::string page = parseOutput(result.output).first("page ");
        char file[4096];
        int w = 0, h = 0, dx = 0, dy = 0;
        ASSERT_EQ(5,
                  std::sscanf(page.c_str(), "page %4095s %dx%d %dx%d dpi", file, &w, &h, &dx, &dy))
            << result.output;
        EXPECT_EQ(dx, dy);
        // The page is upright; a landscape format is turned to it.
        const int across = std::min(row.width, row.height), down = std::max(row.width, row.height);
        EXPECT_NEAR(static_cast<double>(across) / down, static_cast<double>(w) / h, 0.01) << page;
        EXPECT_NEAR(across, w * 25.4 / dx, 1.0) << page;
        EXPECT_NEAR(down, h * 25.4 / dy, 1.0) << page;
        // The file records the dpi, as ImageMagick reads it (a JPEG's JFIF density).
        auto density = runCommand(std::string("identify -format '%x %y %U' '") + file + "'");
        EXPECT_EQ(std::to_string(dx) + " " + std::to_string(dy) + " PixelsPerInch", density.output)
            << page;
    }
}

// A shot whose still shows no page makes the still the page, whole, as the
// camera screen takes every shot, and says so.
TEST_F(LiveCommand, AStillWithoutAPageIsTakenWhole) {
    cv::Mat blank(600, 450, CV_8UC3, cv::Scalar(90, 90, 90));
    ASSERT_TRUE(cv::imwrite(path("blank-still.png"), blank));
    auto result = live("--frames " + path("frames") + " --still " + path("blank-still.png") +
                       " -o " + path("out-blank"));
    ASSERT_EQ(0, result.exitCode) << result.output;
    auto out = parseOutput(result.output);
    EXPECT_EQ("still none, the whole picture is the page", out.first("still ")) << result.output;
    std::string page = out.first("page ");
    EXPECT_NE(std::string::npos, page.find(" 450x600 300x300 dpi")) << result.output;
}

// Frames of a page under three quarters of the frame never shoot: the run
// ends with no page, exit 0, and says what the frames showed.
TEST_F(LiveCommand, ARunThatTakesNoPageSaysWhy) {
    auto frames = dir_->path() / "small-page";
    std::filesystem::create_directories(frames);
    cv::Mat small = paperon::test::app::portraitPage(31, 0.55).image;
    for (int i = 0; i < 12; ++i)
        cv::imwrite((frames / ("frame" + std::to_string(10 + i) + ".jpg")).string(), small);
    auto result = live("--frames " + frames.string() + " -o " + path("out-small"));
    ASSERT_EQ(0, result.exitCode) << result.output;
    auto out = parseOutput(result.output);
    EXPECT_EQ("frames 12, triggers 0, cancels 0, pages 0", out.first("frames ")) << result.output;
    EXPECT_EQ(
        "no page was taken: a shot needs 9 steady frames of a page spanning more than three "
        "quarters of the frame's width or height, without glare, in enough light; of 12 frames 0 "
        "showed no page, 12 a smaller one, 0 glare and 0 too little light",
        out.first("no page was taken"))
        << result.output;
}

}  // namespace
