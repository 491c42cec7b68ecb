// The string table: the strings-file format, faults refused with their line,
// missing keys shown as themselves, and the shared table from the bundle.
#include "platform/Strings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/vp/Utility.h"
#include "test_support.h"

namespace {

using namespace paperon::platform;

// The parse starts behind a UTF-8 byte order mark, and comments may stand between any two tokens,
// as the one between a key and its '=' shows. Line breaks count as plain space, and two entries
// may share a line.
TEST(Strings, ParsesEntriesCommentsAndEscapes) {
    const char* text =
        "\xEF\xBB\xBF/* header\n spanning lines */\n"
        "\"kDone\" = \"Done\";\n"
        "// a line comment \"kNot\" = \"x\";\n"
        "\"kQuote\"=\"say \\\"hi\\\"\\n\\ttab \\\\ end\";"
        "  \"k\xC3\xA9\" /* between */ =\n \"\xC3\xA9t\xC3\xA9\" ;\n"
        "\"kEmpty\" = \"\";\n"
        "\"kDone\" = \"Finished\";\n";
    Strings::Table table;
    std::string error;
    ASSERT_TRUE(Strings::parse(text, table, &error)) << error;
    // kNot is absent because its whole entry sits inside a line comment.
    Strings::Table expected = {
        {"kDone", "Finished"},  // the last entry of a key wins
        {"kQuote", "say \"hi\"\n\ttab \\ end"},
        {"k\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"kEmpty", ""},
    };
    EXPECT_EQ(expected, table);
}

TEST(Strings, RefusesBrokenFilesWholeWithTheLineOfTheFault) {
    struct Row {
        const char* text;
        const char* error;
    };
    const Row rows[] = {
        {"\"a\" = \"b\";\n\"c\" = \"d\"\n", "line 3: expected ';'"},
        {"\"a\" \"b\";", "line 1: expected '='"},
        {"\"a\" = b;", "line 1: expected a quoted string"},
        {"a = \"b\";", "line 1: expected a quoted string"},
        {"\"a\" = \"b\";\n\n\"c\" = \"unterminated;\n", "line 4: unterminated string"},
        {"\"a\" = \"b\\q\";", "line 1: unknown escape"},
        {"\"a\" = \"b\"; /* open\n\n", "line 1: unterminated comment"},
        {"\"a\" = \"b\\", "line 1: unterminated string"},
        {"\"a\" =", "line 1: expected a quoted string"},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.text);
        // The table is filled beforehand, and several rows hold a good entry ahead of the fault,
        // so an unchanged table shows that a failed parse neither clears it nor adds to it.
        Strings::Table table = {{"kept", "as it was"}};
        std::string error;
        EXPECT_FALSE(Strings::parse(row.text, table, &error));
        EXPECT_EQ(std::string("strings file, ") + row.error, error);
        EXPECT_EQ((Strings::Table{{"kept", "as it was"}}), table);
    }
}

TEST(Strings, AMissingKeyIsItsOwnText) {
    Strings strings({{"kDone", "Done"}, {"kEmpty", ""}});
    EXPECT_EQ("Done", strings.localized("kDone"));
    EXPECT_EQ("", strings.localized("kEmpty"));
    EXPECT_EQ("kNoSuchKey", strings.localized("kNoSuchKey"));
    EXPECT_EQ("", strings.localized(""));
}

class SharedStrings : public ::testing::Test {
  protected:
    void SetUp() override {
        // The old value is copied into a string because setenv may invalidate the pointer getenv
        // returned.
        if (const char* old = std::getenv("PAPERON_BUNDLE_DIR")) previous_ = old, had_ = true;
        setenv("PAPERON_BUNDLE_DIR", dir_.path().c_str(), 1);
        Strings::resetShared();
    }
    void TearDown() override {
        // had_ tells a variable that was unset from one that was set, so the environment is put
        // back exactly.
        if (had_)
            setenv("PAPERON_BUNDLE_DIR", previous_.c_str(), 1);
        else
            unsetenv("PAPERON_BUNDLE_DIR");
        Strings::resetShared();
    }
    void ship(const std::string& text) {
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before the shared table is reset.
        std::ofstream(dir_.file("Localizable.strings")) << text;
        Strings::resetShared();
    }

    paperon::test::ScopedTempDir dir_;
    std::string previous_;
    bool had_ = false;
};

TEST_F(SharedStrings, KitTextsComeFromTheBundlesFile) {
    ship("\"kDone\" = \"Fertig\";");
    EXPECT_EQ("Fertig", vp::Utility::localizedString("kDone"));
    EXPECT_EQ("kCancel", vp::Utility::localizedString("kCancel"));
    auto first = Strings::shared();
    EXPECT_EQ(first, Strings::shared());  // read once
}

TEST_F(SharedStrings, WithoutAUsableFileEveryKeyIsItsOwnText) {
    EXPECT_EQ("kDone", vp::Utility::localizedString("kDone"));  // no file
    ship("\"kDone\" = \"Fertig\"");                             // no ';'
    EXPECT_EQ("kDone", vp::Utility::localizedString("kDone"));
    EXPECT_TRUE(Strings::shared()->table().empty());
}

}  // namespace
