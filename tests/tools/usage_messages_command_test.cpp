// What a person reads when a command line is wrong or a run is stopped: one
// reason and where the usage is (never the whole usage on the same line), a
// value an option lacks named as missing, ranges said, a --to path refused
// before any page is made, names that would read otherwise than they are
// refused, and a scan stopped by Ctrl-C saying that nothing was saved.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_test_support.h"
#include "test_support.h"

namespace usage_messages_command_test {
namespace {

using paperon::test::namesIn;
using paperon::test::runCommand;

class UsageMessages : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        photos_ = new paperon::test::ScopedTempDir();
        ASSERT_NO_FATAL_FAILURE(
            paperon::test::writeSmallScans(*photos_, 360, {"p1.jpg", "p2.jpg", "p3.jpg"}));
    }
    static void TearDownTestSuite() { delete photos_; }

    paperon::test::CommandResult paperon(std::string const& arguments) {
        return runCommand("cd '" + photos_->path().string() + "' && PAPERON_HOME='" +
                          home_.path().string() + "' '" + paperon::test::toolPath() + "' " +
                          arguments);
    }
    std::filesystem::path documents() const { return home_.path() / "Documents"; }

    static paperon::test::ScopedTempDir* photos_;
    paperon::test::ScopedTempDir home_;
};

paperon::test::ScopedTempDir* UsageMessages::photos_ = nullptr;

TEST_F(UsageMessages, EachUsageErrorIsOneReasonAndWhereTheHelpIs) {
    struct Case {
        std::string arguments;
        std::string line;  // the whole output, exit 2
    } const cases[] = {
        {"scan p1.jpg --mode", "paperon scan: --mode needs a value (see 'paperon scan --help')"},
        {"scan p1.jpg --name", "paperon scan: --name needs a value (see 'paperon scan --help')"},
        {"open Receipt --delete",
         "paperon open: --delete needs a value (see 'paperon open --help')"},
        {"straighten p1.jpg -o page.png --ratio 1000000000:1",
         "paperon straighten: --ratio wants W:H, two numbers from 0.001 to 1000000 (see "
         "'paperon straighten --help')"},
        {"straighten p1.jpg -o",
         "paperon straighten: -o needs a value (see 'paperon straighten --help')"},
        {"scan p1.jpg --mode 7",
         "paperon scan: --mode wants 0 (balanced colour), 1 (colour), 2 (gray) or 3 (black and "
         "white) (see 'paperon scan --help')"},
        {"scan --to /nowhere/at/all/x.pdf p1.jpg",
         "paperon scan: cannot save to /nowhere/at/all/x.pdf: the folder /nowhere/at/all does "
         "not exist (NSCocoaErrorDomain 516) (see 'paperon scan --help')"},
        {"scan --to x.PDF p1.jpg p2.jpg",
         "paperon scan: cannot save to " + photos_->file("x.PDF") +
             ": the extension must be .pdf, in small letters (NSCocoaErrorDomain 514) (see "
             "'paperon scan --help')"},
        {"jbig2 encode", "paperon jbig2: expected IN.pbm and OUT (see 'paperon jbig2 --help')"},
    };
    for (Case const& c : cases) {
        auto run = paperon(c.arguments);
        EXPECT_EQ(2, run.exitCode) << c.arguments << '\n' << run.output;
        EXPECT_EQ(c.line + "\n", run.output) << c.arguments;
    }
    EXPECT_EQ(std::vector<std::string>{}, namesIn(documents()));
}

// Embeddings, overrides, isolates and marks make a listed name read otherwise
// than it is ("abc<U+202E>fdp.exe" lists as "abcexe.pdf"): refused as the
// other control characters are, before any page is made.
TEST_F(UsageMessages, NamesWithBidirectionalControlsAreRefused) {
    struct Case {
        const char* utf8;
        const char* code;
    } const cases[] = {
        {"\xD8\x9C", "061C"},     {"\xE2\x80\x8E", "200E"}, {"\xE2\x80\x8F", "200F"},
        {"\xE2\x80\xAA", "202A"}, {"\xE2\x80\xAE", "202E"}, {"\xE2\x81\xA6", "2066"},
        {"\xE2\x81\xA9", "2069"},
    };
    for (Case const& c : cases) {
        auto run = paperon(std::string("scan --name 'abc") + c.utf8 + "fdp.exe' p1.jpg");
        EXPECT_EQ(2, run.exitCode) << c.code << '\n' << run.output;
        EXPECT_EQ(std::string("paperon scan: --name: the name holds the bidirectional control "
                              "character U+") +
                      c.code +
                      ", which makes it read otherwise than it is (see 'paperon scan --help')\n",
                  run.output);
    }
    // Other punctuation of the same UTF-8 lead byte is a name like any other.
    auto dash = paperon("scan --name 'Notes \xE2\x80\x94 draft' p1.jpg");
    EXPECT_EQ(0, dash.exitCode) << dash.output;
    EXPECT_EQ(std::vector<std::string>{"Notes \xE2\x80\x94 draft.pdf"}, namesIn(documents()));
}

TEST_F(UsageMessages, AScanStoppedByCtrlCSaysNothingWasSaved) {
    // Stopped once the first page is made, while the others are still to come.
    auto run =
        runCommand("cd '" + photos_->path().string() + "' && export PAPERON_HOME='" +
                   home_.path().string() + "' && { '" + paperon::test::toolPath() +
                   "' scan p1.jpg p2.jpg p3.jpg p1.jpg p2.jpg p3.jpg >out 2>err & pid=$!; "
                   "for i in $(seq 600); do grep -q '^page 1:' out && break; sleep 0.1; done; "
                   "kill -INT $pid; wait $pid; echo \"exit $?\"; cat err; }");
    EXPECT_EQ("exit 130\npaperon: scan stopped: nothing was saved (interrupted)\n", run.output);
    EXPECT_EQ(std::vector<std::string>{}, namesIn(documents()));
}

}  // namespace
}  // namespace usage_messages_command_test
