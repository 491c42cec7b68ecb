// Every command that reads a PDF and reports or writes from it says, in one
// warning line naming the file and the first repair, that the file was
// damaged and repaired as it was read; on a sound copy of the same file it says
// nothing, and the exit status is the same for both.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using paperon::test::runCommand;
using paperon::test::ScopedTempDir;

const std::string kTool = paperon::test::toolPath();

size_t countOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

struct Pair {
    std::string damaged, sound;
};

TEST(RepairWarning, EveryReadingCommandSaysOnceThatTheFileWasRepaired) {
    ScopedTempDir dir;
    // A corpus file whose table gives object 4 a wrong offset, and the same
    // document as qpdf rebuilds it.
    Pair table{paperon::test::testdata("pdf-corpus/bad25.pdf").string(), dir.file("rebuilt.pdf")};
    const int rebuilt = runCommand("qpdf '" + table.damaged + "' '" + table.sound + "'").exitCode;
    ASSERT_TRUE(rebuilt == 0 || rebuilt == 3) << "qpdf rebuilds the damaged file";
    // A corpus file with one JPEG image, and a copy whose image stream's Length
    // is 41 bytes short: its data is found to end at `endstream` as it is read.
    Pair length{dir.file("short-length.pdf"),
                paperon::test::testdata("pdf-corpus/empty-decode-parms.pdf").string()};
    std::vector<unsigned char> bytes = paperon::test::readFile(length.sound);
    const std::string text(bytes.begin(), bytes.end());
    const size_t at = text.find("/Length 1841 >>");
    ASSERT_NE(std::string::npos, at);
    std::copy_n("/Length 1800", 12, bytes.begin() + static_cast<std::ptrdiff_t>(at));
    paperon::test::writeFile(length.damaged, bytes);

    const std::string out = dir.file("out.pdf");
    struct Case {
        std::string command;  // IN stands for the input
        bool table, length;   // the pairs it is run on
    };
    const Case cases[] = {
        {"pdf pages IN", true, true},
        {"pdf pages IN --json", true, false},
        {"pdf show IN 1", true, false},
        {"pdf outline IN", true, false},
        {"pdf attachments IN", true, false},
        {"pdf pdfa IN --level 2b", true, true},
        {"pdf pdfa IN --level 2b --convert " + out, true, true},
        {"pdf rewrite IN " + out, true, true},
        {"render IN 1 " + dir.file("page.png"), false, true},
        {"recompress IN " + out, true, true},
    };
    for (const Case& c : cases) {
        for (const Pair* pair : {&table, &length}) {
            if (!(pair == &table ? c.table : c.length)) continue;
            auto run = [&c](const std::string& input) {
                std::string command = c.command;
                command.replace(command.find("IN"), 2, "'" + input + "'");
                return runCommand("{ " + kTool + " " + command + " >/dev/null; }");
            };
            SCOPED_TRACE(c.command + " on " + pair->damaged);
            const auto damaged = run(pair->damaged);
            const auto sound = run(pair->sound);
            EXPECT_EQ(sound.exitCode, damaged.exitCode) << damaged.output << sound.output;
            EXPECT_EQ(0u, countOf(sound.output, "is damaged")) << sound.output;
            EXPECT_EQ(1u, countOf(damaged.output, "paperon: warning: " + pair->damaged +
                                                      " is damaged and was repaired as it was "
                                                      "read ("))
                << damaged.output;
            EXPECT_EQ(1u, countOf(damaged.output, "is damaged")) << damaged.output;
        }
    }
}

}  // namespace
