// paperon screens --render: every screen a PNG that pngcheck passes and
// python3-PIL opens at 750 x 1334; over a real receipt photo, the outline
// lands on the photo's true corners and only the outside is dimmed. The runs
// draw in a home of their own: the user's documents, caches and settings come
// out byte for byte as they went in.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "test_support.h"

namespace screens_command_test {

namespace {

using paperon::test::runCommand;
namespace fs = std::filesystem;

const std::string kTool = paperon::test::toolPath();

const std::set<std::string> kScreens = {
    "detection-overlay.png",  "status-hint-1.png",       "status-hint-2.png",
    "status-hint-3.png",      "status-hint-4.png",       "status-hint-5.png",
    "default-toolbar.png",    "camera-first-start.png",  "camera-live-outline.png",
    "camera-three-pages.png", "camera-tablet-cover.png", "save-as.png",
    "slider-bar.png",         "mode-list.png",           "crop-untouched.png",
    "crop-corner-drag.png",   "crop-handle-drag.png",    "photo-picker.png",
    "page-format.png",        "page-grid.png",           "page-grid-selecting.png",
    "recent-empty.png",       "recent-documents.png",    "recent-more-panel.png",
    "processing.png",         "processing-colors.png",   "processing-bright.png",
    "edit-screen.png",        "edit-selecting.png",      "camera-thumbnail-flight.png",
    "road-recent.png",        "road-camera.png",         "road-two-shots.png",
    "road-picker.png",        "road-three-pages.png",    "road-edit.png",
    "road-rename.png",        "road-save-as.png",        "road-saved.png",
    "road-list.png",          "road-reopened.png"};

// Drawn on a tablet whose window takes two thirds of its 768-point width.
const std::string kTabletScreen = "camera-tablet-cover.png";

// Every file and folder under `home` by its relative path: a file by its
// bytes, a folder by a mark.
std::map<std::string, std::string> everythingUnder(const fs::path& home) {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
        const std::string name = fs::relative(entry.path(), home).string();
        if (entry.is_directory())
            found[name] = "<folder>";
        else
            found[name] = paperon::test::readText(entry.path());
    }
    return found;
}

// The user's home as the issue found it: a three-page "Invoice 2026-11" and a
// "Contract" that share their names with the recent screen's demo documents,
// listed once so their thumbnails and the metadata cache are there.
void scanTheUsersDocuments(const fs::path& photos) {
    const std::string tool = paperon::test::toolPath();
    for (int i = 0; i < 3; ++i) {
        cv::Mat page(160, 120, CV_8UC3, cv::Scalar(250, 250, 250));
        cv::rectangle(page, {10, 10 + 40 * i}, {110, 40 + 40 * i}, cv::Scalar(40 * i, 90, 200), -1);
        ASSERT_TRUE(cv::imwrite((photos / ("page-" + std::to_string(i) + ".png")).string(), page));
    }
    for (const std::string& scan :
         {"--name 'Invoice 2026-11' " + paperon::test::quoted(photos),
          "--name Contract " + paperon::test::quoted(photos / "page-1.png")}) {
        auto run = runCommand(tool + " scan " + scan);
        ASSERT_EQ(0, run.exitCode) << run.output;
    }
    auto list = runCommand(tool + " list --wait");
    ASSERT_EQ(0, list.exitCode) << list.output;
}

// One run over the synthetic scene and one over a receipt photo, shared by
// the tests below, in a home that holds documents of the user.
class ScreensCommand : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = new paperon::test::ScopedTempDir;
        home_ = new paperon::test::ScopedPaperonHome;
        fs::create_directories(folder_->path() / "photos");
        ASSERT_NO_FATAL_FAILURE(scanTheUsersDocuments(folder_->path() / "photos"));
        listBefore_ = new paperon::test::CommandResult(runCommand(kTool + " list"));
        homeBefore_ = new std::map<std::string, std::string>(everythingUnder(home_->path()));
        scene_ = new paperon::test::CommandResult(
            runCommand(kTool + " screens --render " + (folder_->path() / "scene/new").string()));
        photo_ = new paperon::test::CommandResult(runCommand(kTool + " screens --render " +
                                                             (folder_->path() / "photo").string() +
                                                             " --photo " + receipt().string()));
    }
    static void TearDownTestSuite() {
        delete scene_;
        delete photo_;
        delete homeBefore_;
        delete listBefore_;
        delete home_;
        delete folder_;
    }
    static fs::path receipt() {
        return paperon::test::testdata("receipt-photos/contrast_high_00.jpeg");
    }

    static paperon::test::ScopedTempDir* folder_;
    static paperon::test::ScopedPaperonHome* home_;
    static paperon::test::CommandResult* scene_;
    static paperon::test::CommandResult* photo_;
    static paperon::test::CommandResult* listBefore_;
    static std::map<std::string, std::string>* homeBefore_;
};
paperon::test::ScopedTempDir* ScreensCommand::folder_ = nullptr;
paperon::test::ScopedPaperonHome* ScreensCommand::home_ = nullptr;
paperon::test::CommandResult* ScreensCommand::scene_ = nullptr;
paperon::test::CommandResult* ScreensCommand::photo_ = nullptr;
paperon::test::CommandResult* ScreensCommand::listBefore_ = nullptr;
std::map<std::string, std::string>* ScreensCommand::homeBefore_ = nullptr;

std::set<std::string> filesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST_F(ScreensCommand, WritesEveryScreenAsAValidPngAtThePhoneSize) {
    ASSERT_TRUE(paperon::test::hasTool("pngcheck")) << "pngcheck (scripts/install-deps.sh)";
    const std::string python = "/usr/bin/python3";
    ASSERT_EQ(0, runCommand(python + " -c 'import PIL'").exitCode) << "python3-PIL";
    for (auto [run, folder] : {std::pair{scene_, folder_->path() / "scene/new"},
                               std::pair{photo_, folder_->path() / "photo"}}) {
        SCOPED_TRACE(folder.string());
        ASSERT_EQ(0, run->exitCode) << run->output;
        // The printed paths are the files, and nothing else is left in the folder.
        std::set<std::string> printed;
        std::istringstream lines(run->output);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_EQ(folder, fs::path(line).parent_path()) << line;
            printed.insert(fs::path(line).filename().string());
        }
        EXPECT_EQ(kScreens, printed);
        EXPECT_EQ(kScreens, filesIn(folder));
        // Both peers take every file in one run, one verdict line per file.
        std::string paths;
        for (const auto& name : kScreens) paths += " " + (folder / name).string();
        auto check = runCommand("pngcheck" + paths);
        EXPECT_EQ(0, check.exitCode) << check.output;
        auto open = runCommand(python +
                               " -c 'import sys; from PIL import Image\n"
                               "for p in sys.argv[1:]:\n"
                               "    im = Image.open(p); im.load(); print(im.format, im.size)' " +
                               paths);
        EXPECT_EQ(0, open.exitCode) << open.output;
        std::string expected;
        for (const auto& name : kScreens)
            expected += name == kTabletScreen ? "PNG (1024, 2048)\n" : "PNG (750, 1334)\n";
        EXPECT_EQ(expected, open.output);
    }
}

// The demo documents of the recent screen share names with the user's; their
// thumbnails, the metadata cache, the settings and the locks are the run's own.
TEST_F(ScreensCommand, LeavesTheUsersHomeByteForByte) {
    ASSERT_EQ(0, scene_->exitCode) << scene_->output;
    ASSERT_EQ(0, photo_->exitCode) << photo_->output;
    ASSERT_NE(std::string::npos, listBefore_->output.find("Invoice 2026-11\tpdf\t3\t"))
        << listBefore_->output;
    const auto after = everythingUnder(home_->path());
    std::set<std::string> names, namesAfter;
    for (const auto& [name, bytes] : *homeBefore_) names.insert(name);
    for (const auto& [name, bytes] : after) namesAfter.insert(name);
    EXPECT_EQ(names, namesAfter);
    for (const auto& [name, bytes] : *homeBefore_)
        if (after.count(name)) EXPECT_TRUE(bytes == after.at(name)) << name << " changed";
    auto list = runCommand(kTool + " list");
    EXPECT_EQ(listBefore_->output, list.output);
}

// The help gives the sizes the pictures are drawn at (in points, at scale 2)
// and a line for each option.
TEST_F(ScreensCommand, HelpSaysTheDrawnSizesAndEachOption) {
    auto help = runCommand(kTool + " screens --help");
    ASSERT_EQ(0, help.exitCode) << help.output;
    std::string text = help.output;
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::smatch phone, tablet;
    ASSERT_TRUE(std::regex_search(text, phone, std::regex(R"((\d+) x (\d+) points at scale 2)")))
        << help.output;
    ASSERT_TRUE(std::regex_search(text, tablet, std::regex(R"(tablet's cover at (\d+) x (\d+))")))
        << help.output;
    auto pixels = [](const std::smatch& m) {
        return std::to_string(2 * std::stoi(m[1])) + " x " + std::to_string(2 * std::stoi(m[2]));
    };
    // The width and height of the PNG's header.
    auto drawn = [](const fs::path& picture) {
        auto bytes = paperon::test::readFile(picture);
        if (bytes.size() < 24) return std::string("no picture");
        auto number = [&](size_t at) {
            return std::to_string(uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 |
                                  uint32_t{bytes[at + 2]} << 8 | bytes[at + 3]);
        };
        return number(16) + " x " + number(20);
    };
    ASSERT_EQ(0, scene_->exitCode) << scene_->output;
    const fs::path drawings = folder_->path() / "scene/new";
    EXPECT_EQ(drawn(drawings / "camera-first-start.png"), pixels(phone));
    EXPECT_EQ(drawn(drawings / kTabletScreen), pixels(tablet));
    for (const char* option : {"\n  --render DIR ", "\n  --photo FILE "})
        EXPECT_NE(std::string::npos, help.output.find(option)) << option;
}

// The receipt (1024 x 1024) fits the 375-point width: 750 x 750 pixels from
// y = 292. PIL scales the photo on its own and reads the drawn screen: the
// outline's blue is at each true corner, the picture is halved outside the
// receipt and kept inside.
TEST_F(ScreensCommand, TheOutlineOverARealPhotoFollowsItsTrueCorners) {
    ASSERT_EQ(0, photo_->exitCode) << photo_->output;
    paperon::test::ScopedTempDir scratch;
    const auto script = scratch.file("check.py");
    std::ofstream(script) << R"(import csv, os, sys
from PIL import Image
screen = Image.open(sys.argv[1]).convert("RGB")
photo = Image.open(sys.argv[2]).convert("RGB").resize((750, 750), Image.BOX)
row = next(r for r in csv.DictReader(open(os.path.join(os.path.dirname(sys.argv[2]), "corners.csv")))
           if r["file"] == os.path.basename(sys.argv[2]))
top, scale = 292, 750 / 1024
for name in ("tl", "tr", "br", "bl"):
    x, y = float(row[name + "_x"]) * scale, float(row[name + "_y"]) * scale + top
    near = [screen.getpixel((int(x) + dx, int(y) + dy)) for dx in range(-3, 4) for dy in range(-3, 4)]
    if not any(abs(r) < 60 and abs(g - 122) < 50 and b > 200 for r, g, b in near):
        sys.exit("no outline at corner " + name)
def mean(image, box, dy):
    region = image.crop((box[0], box[1] + dy, box[2], box[3] + dy))
    pixels = list(region.getdata())
    return sum(sum(p) for p in pixels) / (3 * len(pixels))
outside, inside = (20, 300, 120, 400), (300, 500, 400, 600)
dim = mean(screen, outside, 0) / mean(photo, outside, -top)
kept = mean(screen, inside, 0) / mean(photo, inside, -top)
if not (0.4 < dim < 0.6 and 0.9 < kept < 1.1):
    sys.exit("outside %.2f inside %.2f of the photo" % (dim, kept))
print("ok")
)";
    auto check = runCommand("/usr/bin/python3 " + script + " " +
                            (folder_->path() / "photo/detection-overlay.png").string() + " " +
                            receipt().string());
    EXPECT_EQ(0, check.exitCode) << check.output;
    EXPECT_EQ("ok\n", check.output);
}

// The processing screen with its brightness dragged to 2.7 shows the
// processor's brightened preview: the picture area is lighter than when the
// screen opened, while the bars stay as they were.
TEST_F(ScreensCommand, TheBrightenedProcessingScreenShowsALighterPreview) {
    ASSERT_EQ(0, scene_->exitCode) << scene_->output;
    const fs::path folder = folder_->path() / "scene/new";
    auto check = runCommand(
        "/usr/bin/python3 -c 'import sys; from PIL import Image, ImageStat\n"
        "def mean(p, box):\n"
        "    im = Image.open(p).convert(\"L\").crop(box)\n"
        "    return ImageStat.Stat(im).mean[0]\n"
        "picture, bar = (100, 300, 650, 900), (0, 0, 750, 80)\n"
        "a, b = sys.argv[1], sys.argv[2]\n"
        "print(mean(b, picture) > mean(a, picture) + 5, "
        "abs(mean(b, bar) - mean(a, bar)) < 1)' " +
        (folder / "processing.png").string() + " " + (folder / "processing-bright.png").string());
    EXPECT_EQ(0, check.exitCode) << check.output;
    EXPECT_EQ("True True\n", check.output);
}

TEST_F(ScreensCommand, RefusesBadArgumentsWithoutWritingAnything) {
    paperon::test::ScopedTempDir scratch;
    const std::string out = (scratch.path() / "out").string();
    const std::string unlisted = scratch.file("unlisted.png");
    ASSERT_EQ(0, runCommand("cp " + (folder_->path() / "scene/new/default-toolbar.png").string() +
                            " " + unlisted)
                     .exitCode);
    std::ofstream(scratch.file("corners.csv")) << "file,tl_x,tl_y,tr_x,tr_y,br_x,br_y,bl_x,bl_y\n"
                                                  "unlisted.png,1,2,3\n"
                                                  "nan.png,nan,1,2,3,4,5,6,7\n"
                                                  "far.png,1,2,3,4,5,-1e30,6,7\n";
    for (const char* name : {"nan.png", "far.png"}) fs::copy_file(unlisted, scratch.file(name));
    struct Case {
        std::string arguments;
        int exitCode;
        std::string message;
    };
    const Case cases[] = {
        {"", 2, "--render DIR is required"},
        {"--render", 2, "--render needs a value"},
        {"--render " + out + " --zoom 2", 2, "unexpected argument '--zoom'"},
        {"--render " + out + " --photo " + scratch.file("missing.jpg"), 1, "cannot read the photo"},
        {"--render " + out + " --photo " + unlisted, 1, "short row in"},
        {"--render " + out + " --photo " + scratch.file("nan.png"), 1, "lie far outside"},
        {"--render " + out + " --photo " + scratch.file("far.png"), 1, "lie far outside"},
        {"--render " + out + " --photo " + receipt().parent_path().string() + "/README.md", 1,
         "cannot read the photo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        auto run = runCommand(kTool + " screens " + c.arguments);
        EXPECT_EQ(c.exitCode, run.exitCode) << run.output;
        EXPECT_NE(std::string::npos, run.output.find(c.message)) << run.output;
        EXPECT_FALSE(fs::exists(out));
    }
    auto help = runCommand(kTool + " screens --help");
    EXPECT_EQ(0, help.exitCode);
    EXPECT_NE(std::string::npos, help.output.find("usage: paperon screens --render DIR"));
}

}  // namespace

}  // namespace screens_command_test
