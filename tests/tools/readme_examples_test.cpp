// The README's examples run as written, in order, in an empty folder, each on
// what the ones before it made: a command or option the README shows that the
// host no longer takes breaks this test, not the reader. The files the README
// says stand for the reader's own are put there first: a JPM file made by the
// tests' own JPM writer, a PDF with bookmarks and one with attachments from
// the PDF corpus.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

// The reader's own files the README names.
void putOwnFiles(const fs::path& work) {
    const std::string page =
        R"({"width": 64, "height": 48, "resc": 11811, "layouts": [{"id": 1, "width": 64, )"
        R"("height": 48, "style": 0, "objects": [{"type": 1, "image": {"width": 32, )"
        R"("height": 24}}]}]})";
    const std::string tree = R"({"compat": ["jpm "], "collection": [)" + page + "]}";
    std::ofstream(work / "book.json") << tree;
    const fs::path writer = paperon::test::sourceDir() / "tests" / "tools" / "jpm_boxes.py";
    auto built = runCommand("python3 " + quoted(writer) + " build " + quoted(work / "book.json") +
                            " " + quoted(work / "book.jpm"));
    ASSERT_EQ(0, built.exitCode) << built.output;
    fs::remove(work / "book.json");
    fs::copy_file(paperon::test::testdata("pdf-corpus/c-object-streams.pdf"), work / "book.pdf");
    fs::copy_file(paperon::test::testdata("pdf-corpus/add-attachments-1.pdf"),
                  work / "invoice.pdf");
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
}

}  // namespace
}  // namespace readme_examples_test
