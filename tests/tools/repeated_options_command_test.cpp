// Every command refuses an option given twice, or two that choose opposite things, as a usage
// error (exit 2, one line naming the option) before it looks at any input; the options made to
// be repeated still are.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

using paperon::test::runCommand;

TEST(RepeatedOptions, AreUsageErrorsInEveryCommand) {
    paperon::test::ScopedTempDir home;
    struct Case {
        const char* arguments;  // the inputs named do not exist: no work may start
        const char* named;
    };
    const Case cases[] = {
        {"info none.png --json --json", "--json given twice"},
        {"detect none.png --results 2 --results 3", "--results given twice"},
        {"straighten none.png -o a.png -o b.png", "-o given twice"},
        {"straighten none.png -o a.png --brightness -20 --brightness 10",
         "--brightness given twice"},
        {"jbig2 encode none.pbm out.jb2 --mmr --mmr", "--mmr given twice"},
        {"jp2 encode none.png out.jp2 --quality 5 --quality 6", "--quality given twice"},
        {"jp2 decode none.jp2 out.png --reduce 1 --reduce 2", "--reduce given twice"},
        {"jp2 transcode none.jp2 out.jp2 --reduce 1 --reduce 1", "--reduce given twice"},
        {"pdf pages none.pdf --json --json", "--json given twice"},
        {"pdf rewrite none.pdf out.pdf --linearize --linearize", "--linearize given twice"},
        {"pdf pdfa none.pdf --level 2b --level 1b", "--level given twice"},
        {"mrc segment none.png out --dpi 300 --dpi 200", "--dpi given twice"},
        {"jpm info none.jpm --json --json", "--json given twice"},
        {"compress none.png -o out.pdf --quality 5 --quality 7", "--quality given twice"},
        {"recompress none.pdf out.pdf --quality 5 --quality 7", "--quality given twice"},
        {"render none.pdf 1 out.png --dpi 72 --dpi 96", "--dpi given twice"},
        {"live --frames none --fps 2 --fps 3 -o out", "--fps given twice"},
        {"scan --mode 1 --mode 2 none.png", "--mode given twice"},
        {"scan --name a --name b none.png", "--name given twice"},
        {"scan --pdf --images none.png", "give --pdf or --images, not both"},
        {"open L --delete 1 --images --pdf --save L", "give --pdf or --images, not both"},
        {"open L --save L --save M", "--save given twice"},
        {"list --json --json", "--json given twice"},
        {"screens --render out --render out2", "--render given twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        auto run = runCommand("{ cd '" + home.path().string() + "' && PAPERON_HOME='" +
                              home.path().string() + "' '" + paperon::test::toolPath() + "' " +
                              c.arguments + " >/dev/null; }");
        EXPECT_EQ(2, run.exitCode) << run.output;
        EXPECT_NE(std::string::npos, run.output.find(c.named)) << run.output;
        EXPECT_EQ(1u, std::count(run.output.begin(), run.output.end(), '\n')) << run.output;
    }
    // Each --delete and --move is a step of its own: repeating them is no usage error.
    auto run =
        runCommand("PAPERON_HOME='" + home.path().string() + "' '" + paperon::test::toolPath() +
                   "' open L --delete 1 --delete 2 --move 1:2 --move 2:1 --save L 2>&1");
    EXPECT_EQ(1, run.exitCode) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("no document named")) << run.output;
}

}  // namespace
