// The README's examples run as written, in order, in an empty folder, each on
// what the ones before it made: a command or option the README shows that the
// host no longer takes breaks this test, not the reader. The files the README
// says stand for the reader's own are put there first: a JPM file made as the
// README says (by the tests' own JPM writer), a PDF with bookmarks and one with
// attachments from the PDF corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace readme_examples_test {
namespace {

namespace fs = std::filesystem;
using paperon::test::runCommand;

// The command lines of the indented blocks from the host's section on, a
// line ending in a backslash joined to the next.
std::vector<std::string> exampleCommands(const fs::path& readme) {
    std::ifstream in(readme);
    std::vector<std::string> commands;
    std::string line, pending;
    bool started = false;
    while (std::getline(in, line)) {
        if (line.rfind("## The command-line host", 0) == 0) started = true;
        if (!started || line.rfind("    ", 0) != 0) continue;
        std::string text = line.substr(line.find_first_not_of(' '));
        if (!text.empty() && text.back() == '\\') {
            pending += text.substr(0, text.size() - 1);
            continue;
        }
        commands.push_back(pending + text);
        pending.clear();
    }
    return commands;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The lines of the README's shell block (```sh) in the host's section: how to make the JPM file.
std::string jpmRecipe(const fs::path& readme) {
    std::ifstream in(readme);
    std::string line, recipe;
    bool started = false, inside = false;
    while (std::getline(in, line)) {
        if (line.rfind("## The command-line host", 0) == 0) started = true;
        if (!started) continue;
        if (inside && line.rfind("```", 0) == 0) break;
        if (inside) recipe += line + "\n";
        if (line == "```sh") inside = true;
    }
    return recipe;
}

// The reader's own files the README names: the JPM file made as the README says.
void putOwnFiles(const fs::path& work) {
    const std::string recipe = jpmRecipe(paperon::test::sourceDir() / "README.md");
    ASSERT_NE(std::string::npos, recipe.find("book.jpm")) << recipe;
    std::ofstream(work / "recipe.sh")
        << "cd " << quoted(work) << "\nREPO=" << quoted(paperon::test::sourceDir()) << "\n"
        << recipe;
    auto built = runCommand("sh " + quoted(work / "recipe.sh") + " 2>&1");
    ASSERT_EQ(0, built.exitCode) << recipe << built.output;
    ASSERT_TRUE(fs::exists(work / "book.jpm")) << recipe << built.output;
    fs::remove(work / "recipe.sh");
    fs::remove(work / "book.json");
    fs::copy_file(paperon::test::testdata("pdf-corpus/c-object-streams.pdf"), work / "book.pdf");
    fs::copy_file(paperon::test::testdata("pdf-corpus/add-attachments-1.pdf"),
                  work / "invoice.pdf");
}

// The commonest colour of the first page of a PDF as poppler draws it (colours counted in
// steps of 8): its paper, on a page of text.
cv::Vec3d commonestColour(const fs::path& pdf, const paperon::test::ScopedTempDir& dir) {
    const std::string drawn = dir.file("drawn");
    auto run =
        runCommand("pdftoppm -r 30 -singlefile " + quoted(pdf) + " " + quoted(fs::path(drawn)));
    EXPECT_EQ(0, run.exitCode) << run.output;
    const cv::Mat page = cv::imread(drawn + ".ppm", cv::IMREAD_COLOR);
    EXPECT_FALSE(page.empty()) << pdf;
    std::vector<int> counts(32 * 32 * 32);
    std::vector<cv::Vec3d> sums(counts.size());
    for (int y = 0; y < page.rows; ++y)
        for (int x = 0; x < page.cols; ++x) {
            const cv::Vec3b bgr = page.at<cv::Vec3b>(y, x);
            const size_t bin = (bgr[2] / 8 * 32 + bgr[1] / 8) * 32 + bgr[0] / 8;
            ++counts[bin];
            sums[bin] += cv::Vec3d(bgr[2], bgr[1], bgr[0]);
        }
    const size_t top = std::max_element(counts.begin(), counts.end()) - counts.begin();
    return counts[top] ? sums[top] / counts[top] : cv::Vec3d();
}

TEST(ReadmeExamples, RunAsWrittenInOrder) {
    auto commands = exampleCommands(paperon::test::sourceDir() / "README.md");
    // The host's section shows some forty commands; far fewer means the blocks were not found.
    ASSERT_GT(commands.size(), 30u);
    paperon::test::ScopedTempDir dir;
    const fs::path work = dir.path() / "work";
    fs::create_directories(work);
    ASSERT_NO_FATAL_FAILURE(putOwnFiles(work));
    const fs::path tools = fs::path(paperon::test::toolPath()).parent_path();
    const std::string environment =
        "export HOME=" + quoted(dir.path()) + " PAPERON_HOME=" + quoted(dir.path() / "home") +
        " PATH=" + quoted(tools) + ":" + quoted(tools / "scene") + ":\"$PATH\"";
    int number = 0;
    for (const std::string& command : commands) {
        // Each command as a script of its own, so that its quotes stay as the README has them.
        const fs::path script = dir.path() / ("example-" + std::to_string(++number) + ".sh");
        std::ofstream(script) << environment << "\ncd " << quoted(work) << "\n" << command << "\n";
        auto run = runCommand("sh " + quoted(script));
        ASSERT_EQ(0, run.exitCode) << "README example " << number << ": " << command << "\n"
                                   << run.output;
    }
    // The save-as example's page is balanced to white paper (the whole photo balanced would
    // have the desk's brown pull the paper to blue).
    const cv::Vec3d paper = commonestColour(work / "receipt.pdf", dir);
    for (int c = 0; c < 3; ++c) EXPECT_GT(paper[c], 225.0) << "R, G, B " << paper;
    EXPECT_LT(std::max({paper[0], paper[1], paper[2]}) - std::min({paper[0], paper[1], paper[2]}),
              12.0)
        << "R, G, B " << paper;
}

}  // namespace
}  // namespace readme_examples_test
