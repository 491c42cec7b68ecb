// What the commands say of inputs a person can act on once told: a pipe given as a photo, a
// TIFF of floating-point samples (unsupported, not damaged), a resolution out of the range that
// is taken (warned of once, naming the file, what it states and what is used), a folder named
// like a PDF in the documents folder, an empty file there (not listed, but deletable by its
// name), a --to path whose folder is a file or that is a folder itself; and the help that names
// the documents folder and the range of resolutions. Pictures are made by ImageMagick.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace input_messages_command_test {
namespace {

namespace fs = std::filesystem;
using paperon::test::runCommand;

// Single quotes make the shell take the text as one word, spaces and dollar signs included. The
// text itself must hold no single quote, since that would end the word early.
std::string Quote(const std::string& text) { return "'" + text + "'"; }
std::string Quote(const std::filesystem::path& path) { return Quote(path.string()); }

// Runs the tool inside the temporary folder, so that relative names in the arguments are found
// there and the messages carry them as typed ("fifo.jpg", not a full path). PAPERON_HOME is the
// same folder, which puts the documents in its Documents subfolder. Standard error is joined to
// the output, as the messages are compared there. The arguments are not quoted: the shell splits
// them at spaces.
std::string tool(const paperon::test::ScopedTempDir& home, const std::string& arguments) {
    return "cd " + Quote(home.path()) + " && PAPERON_HOME=" + Quote(home.path()) + " " +
           Quote(paperon::test::toolPath()) + " " + arguments + " 2>&1";
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    // The search goes on one character after each match, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(InputMessages, APipeIsNoRegularFile) {
    paperon::test::ScopedTempDir dir;
    // Nothing ever writes to this pipe, so a plain open for reading would wait for a writer
    // without end. The command has to look at the kind of file before it opens it.
    ASSERT_EQ(0, mkfifo(dir.file("fifo.jpg").c_str(), 0600));
    auto run = runCommand(tool(dir, "scan fifo.jpg"));
    EXPECT_EQ(1, run.exitCode);
    EXPECT_EQ("paperon: fifo.jpg is not a regular file\n", run.output);
}

TEST(InputMessages, AFloatingPointTiffIsUnsupportedNotDamaged) {
    paperon::test::ScopedTempDir dir;
    // ImageMagick writes it whole, then fails over the predictor tag it cannot set.
    runCommand("convert -size 64x48 gradient: -depth 32 -define quantum:format=floating-point " +
               Quote(dir.file("float.tif")) + " 2>/dev/null");
    // The exit code of convert is not looked at above, so the file being there is what shows that
    // the picture was made.
    ASSERT_TRUE(fs::exists(dir.path() / "float.tif"));
    for (const char* command : {"scan float.tif", "info float.tif"}) {
        SCOPED_TRACE(command);
        auto run = runCommand(tool(dir, command));
        EXPECT_EQ(1, run.exitCode);
        EXPECT_NE(std::string::npos,
                  run.output.find("float.tif: unsupported TIFF: its samples are 32-bit "
                                  "floating-point numbers"))
            << run.output;
        EXPECT_EQ(std::string::npos, run.output.find("bad TIFF")) << run.output;
        // One newline means one line in all: the reason is not followed by a second, more general
        // error.
        EXPECT_EQ(1u, count(run.output, "\n")) << run.output;
    }
}

TEST(InputMessages, AResolutionOutOfRangeIsWarnedOfOnce) {
    paperon::test::ScopedTempDir dir;
    // One number as density sets both axes, so "5" is stated as "5 x 5". In "10001x300" just the
    // first axis is out of range, yet the expected warning replaces the pair as a whole by 300 x
    // 300.
    struct Row {
        const char* file;
        const char* density;
        const char* stated;  // as the warning says it; null: no warning
    } const rows[] = {
        {"one.jpg", "1", "1 x 1"},
        {"two.tif", "2", "2 x 2"},
        {"five.jpg", "5", "5 x 5"},
        {"wide.tif", "10001x300", "10001 x 300"},
        {"many.tif", "100000", "100000 x 100000"},
        {"many.png", "100000", "100000 x 100000"},
        {"usual.jpg", "72", nullptr},
        {"usual.png", "300", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        auto made = runCommand("convert -size 64x48 xc:gray60 -units PixelsPerInch -density " +
                               std::string(row.density) + " " + Quote(dir.file(row.file)));
        ASSERT_EQ(0, made.exitCode) << made.output;
        // This is built for each row, also those without a warning; the inner choice keeps a null
        // pointer from being added to the string. For those rows the text is expected zero times.
        const std::string warning = std::string("paperon: warning: ") + row.file + " states " +
                                    (row.stated ? row.stated : "") +
                                    " dpi, outside the 10 to 10000 dpi taken; 300 x 300 dpi is "
                                    "used instead\n";
        auto info = runCommand(tool(dir, std::string("info ") + row.file));
        ASSERT_EQ(0, info.exitCode) << info.output;
        EXPECT_EQ(row.stated ? 1u : 0u, count(info.output, warning)) << info.output;
        // Counting the bare word as well catches a second warning in other words, which the count
        // of the full sentence would miss. For the 72 and 300 dpi rows this is the stricter check,
        // as it allows no warning of any wording.
        EXPECT_EQ(row.stated ? 1u : 0u, count(info.output, "warning")) << info.output;
    }
    // Uses five.jpg as the loop above left it. Scan has to give the same single warning as info,
    // and the last check shows that the 300 dpi it promises is what the page really gets.
    auto run = runCommand(tool(dir, "scan --name S five.jpg"));
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_EQ(1u, count(run.output,
                        "paperon: warning: five.jpg states 5 x 5 dpi, outside the 10 "
                        "to 10000 dpi taken; 300 x 300 dpi is used instead\n"))
        << run.output;
    EXPECT_NE(std::string::npos, run.output.find("64 x 48 pixels at 300 dpi")) << run.output;
}

TEST(InputMessages, HelpNamesTheDocumentsFolderAndTheResolutionsTaken) {
    paperon::test::ScopedTempDir dir;
    for (const char* command : {"scan", "list", "rename", "delete", "open"}) {
        SCOPED_TRACE(command);
        auto help = runCommand(tool(dir, std::string(command) + " --help"));
        ASSERT_EQ(0, help.exitCode) << help.output;
        // The variable's name is expected as it stands, not its value: tool() sets PAPERON_HOME
        // for this run, but the help has to state the rule and not the folder in force.
        EXPECT_NE(std::string::npos, help.output.find("$PAPERON_HOME/Documents when PAPERON_HOME"))
            << help.output;
        EXPECT_NE(std::string::npos, help.output.find("~/.local/share/paperon/")) << help.output;
    }
    for (const char* command : {"scan", "info"}) {
        SCOPED_TRACE(command);
        auto help = runCommand(tool(dir, std::string(command) + " --help"));
        EXPECT_NE(std::string::npos, help.output.find("from 10 to 10000 dpi is taken"))
            << help.output;
    }
}

TEST(InputMessages, AFolderNamedLikeAPdfIsSaidToBeAFolder) {
    paperon::test::ScopedTempDir dir;
    // The folder bears the .pdf ending and lies where documents are looked for, so both list and
    // open come upon it by its name.
    fs::create_directories(dir.path() / "Documents" / "Folder.pdf");
    const std::string said =
        (dir.path() / "Documents" / "Folder.pdf").string() + " is a folder, not a PDF file";
    auto list = runCommand(tool(dir, "list"));
    // An entry that cannot be opened is reported within the list and does not make the command
    // fail; open, which was asked for that very entry, exits with 1.
    ASSERT_EQ(0, list.exitCode) << list.output;
    EXPECT_NE(std::string::npos, list.output.find("cannot be opened: " + said + "\n"))
        << list.output;
    auto open = runCommand(tool(dir, "open Folder --save Other"));
    EXPECT_EQ(1, open.exitCode) << open.output;
    EXPECT_NE(std::string::npos, open.output.find(said + "\n")) << open.output;
    // startxref is a keyword near the end of a PDF file. A message with it would mean that the
    // folder had been read as if it were a damaged PDF.
    EXPECT_EQ(std::string::npos, open.output.find("startxref")) << open.output;
}

TEST(InputMessages, AnEmptyFileIsNotListedButCanBeDeleted) {
    paperon::test::ScopedTempDir dir;
    const fs::path documents = dir.path() / "Documents";
    fs::create_directories(documents);
    paperon::test::writeText(documents / "Empty.pdf", "");
    paperon::test::writeText(documents / "Blank.png", "");
    auto list = runCommand(tool(dir, "list"));
    ASSERT_EQ(0, list.exitCode) << list.output;
    // The output includes standard error, so an empty string means neither an entry nor a warning
    // for the two files.
    EXPECT_EQ("", list.output);
    // The names are given without their endings: "Empty" has to find Empty.pdf and "Blank" has to
    // find Blank.png, though list shows neither.
    for (const char* name : {"Empty", "Blank"}) {
        SCOPED_TRACE(name);
        auto run = runCommand(tool(dir, std::string("delete ") + name));
        EXPECT_EQ(0, run.exitCode) << run.output;
        EXPECT_NE(std::string::npos, run.output.find("deleted ")) << run.output;
    }
    EXPECT_TRUE(fs::is_empty(documents));
    // Needs the deletion in the loop above: with the file gone, the same name is now unknown and
    // the exit code goes from 0 to 1.
    auto again = runCommand(tool(dir, "delete Empty"));
    EXPECT_EQ(1, again.exitCode);
    EXPECT_EQ("paperon: no document named 'Empty'\n", again.output);
}

TEST(InputMessages, ASaveAsPathThatCannotBeIsToldInWords) {
    paperon::test::ScopedTempDir dir;
    // The picture is a sound one, so that the --to path is the one thing left to refuse.
    ASSERT_EQ(0, runCommand("convert -size 64x48 xc:white " + Quote(dir.file("p.png"))).exitCode);
    paperon::test::writeText(dir.path() / "afile", "not a folder");
    fs::create_directories(dir.path() / "sub");
    // The reason is a std::string since two of the rows build it from the full path of the
    // temporary folder, while the path given to --to stays relative.
    struct Row {
        const char* to;
        std::string why;
    } const rows[] = {
        {"afile/x.pdf", dir.file("afile") + " is not a folder"},
        {"missing/x.pdf", "the folder " + dir.file("missing") + " does not exist"},
        {"x.PDF", "the extension must be .pdf, in small letters"},
        {"sub", "it is a folder"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.to);
        auto run = runCommand(tool(dir, std::string("scan --to ") + row.to + " p.png"));
        // A --to path that cannot be used counts as a wrong command line and gives 2, where the
        // unusable input files above give 1.
        EXPECT_EQ(2, run.exitCode) << run.output;
        // The colon before and the bracket after pin the reason at both ends, so added or missing
        // words fail the check. The error's number after the domain is left open.
        EXPECT_NE(std::string::npos, run.output.find(": " + row.why + " (NSCocoaErrorDomain "))
            << run.output;
    }
}

}  // namespace
}  // namespace input_messages_command_test
