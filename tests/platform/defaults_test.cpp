// User defaults: typed values kept in an XML property list that peers read,
// conversions between the kinds, atomic rewrites, and files we did not write.
#include "platform/Defaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/Plist.h"
#include "test_support.h"

namespace {

using namespace paperon::platform;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;

// Reads to the end of the file, line breaks included. A file that cannot be opened gives an empty
// string, not an error.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces what the file held. The temporary stream is closed at the end of the statement, so the
// text is on disk before the caller's next line.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

TEST(Defaults, AbsentKeysGiveNoTextZeroAndFalse) {
    ScopedTempDir dir;
    Defaults defaults(dir.file("prefs.plist"));
    EXPECT_FALSE(defaults.object("a").has_value());
    // Only object and string can tell an absent key from a stored one; integer and boolean answer
    // 0 and false for both.
    EXPECT_FALSE(defaults.string("a").has_value());
    EXPECT_EQ(0, defaults.integer("a"));
    EXPECT_FALSE(defaults.boolean("a"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("prefs.plist")));  // reading writes nothing
}

TEST(Defaults, ValuesComeBackTypedFromTheFileInANewObject) {
    ScopedTempDir dir;
    std::string path = dir.file("Preferences/prefs.plist");  // the folder is made on demand
    {
        // This object is gone before the second one is made, so what is read below has to come
        // from the file.
        Defaults defaults(path);
        // Holds two-byte UTF-8 letters as well as the characters XML must escape.
        ASSERT_TRUE(defaults.setString("name", "A4 \xC3\xA9t\xC3\xA9 <&>"));
        ASSERT_TRUE(defaults.setInteger("width", -210));
        // 9223372036854775807 has no exact double, so a value passed through floating point on its
        // way to the file would come back changed.
        ASSERT_TRUE(defaults.setInteger("big", INT64_MAX));
        ASSERT_TRUE(defaults.setBoolean("receipt", true));
        ASSERT_TRUE(defaults.setBoolean("torch", false));
        ASSERT_TRUE(defaults.setString("gone", "x"));
        ASSERT_TRUE(defaults.remove("gone"));
    }
    Defaults again(path);
    // Comparing whole Values checks the kind too: a boolean that came back as the integer 1 would
    // not equal Value(true).
    EXPECT_EQ(Defaults::Value(std::string("A4 \xC3\xA9t\xC3\xA9 <&>")), again.object("name"));
    EXPECT_EQ(Defaults::Value(int64_t{-210}), again.object("width"));
    EXPECT_EQ(Defaults::Value(INT64_MAX), again.object("big"));
    EXPECT_EQ(Defaults::Value(true), again.object("receipt"));
    EXPECT_EQ(Defaults::Value(false), again.object("torch"));
    EXPECT_FALSE(again.object("gone").has_value());
}

// What the platform answers when a value is read as another kind.
TEST(Defaults, ReadingAsAnotherKindConverts) {
    // One stored value and the answer expected from each typed getter. The text is optional only
    // to match what string returns; every row has one.
    struct Row {
        Defaults::Value stored;
        std::optional<std::string> asString;
        int64_t asInteger;
        bool asBoolean;
    };
    // Text converts to an integer by its leading number: "12abc" gives 12, "  -3" skips the
    // spaces, "YES" has no digits and gives 0. Booleans follow their own rule, so "YES" is 0 as an
    // integer yet true. Twenty nines exceed the 64-bit range and stop at INT64_MAX.
    const Row rows[] = {
        {int64_t{42}, "42", 42, true},
        {int64_t{0}, "0", 0, false},
        {int64_t{-7}, "-7", -7, true},
        {true, "1", 1, true},
        {false, "0", 0, false},
        {std::string("12abc"), "12abc", 12, true},
        {std::string("  -3"), "  -3", -3, true},
        {std::string("YES"), "YES", 0, true},
        {std::string("true"), "true", 0, true},
        {std::string("no"), "no", 0, false},
        {std::string("0"), "0", 0, false},
        {std::string(""), "", 0, false},
        {std::string("99999999999999999999"), "99999999999999999999", INT64_MAX, true},
    };
    ScopedTempDir dir;
    // All rows use one object and one key, so each store also replaces a value that may be of
    // another kind.
    Defaults defaults(dir.file("prefs.plist"));
    for (auto const& row : rows) {
        // Picks the setter from the kind held in the variant. For each kind, if constexpr keeps
        // just one return, so no value is converted before it is stored.
        ASSERT_TRUE(std::visit(
            [&](auto const& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, bool>) return defaults.setBoolean("k", v);
                if constexpr (std::is_same_v<T, int64_t>) return defaults.setInteger("k", v);
                if constexpr (std::is_same_v<T, std::string>) return defaults.setString("k", v);
            },
            row.stored));
        SCOPED_TRACE(*row.asString);
        EXPECT_EQ(row.asString, defaults.string("k"));
        EXPECT_EQ(row.asInteger, defaults.integer("k"));
        EXPECT_EQ(row.asBoolean, defaults.boolean("k"));
    }
}

// Independent readers: xmllint accepts the file and Python's plistlib reads
// the same kinds and values back.
TEST(Defaults, FileIsAPropertyListPeersRead) {
    ScopedTempDir dir;
    std::string path = dir.file("prefs.plist");
    Defaults defaults(path);
    // The dot is part of the key: the peer below sees three flat keys and no nested dictionary.
    ASSERT_TRUE(defaults.setString("pageFormat.name", "Letter & \"friends\""));
    ASSERT_TRUE(defaults.setInteger("pageFormat.width", 216));
    ASSERT_TRUE(defaults.setBoolean("pageFormat.receipt", true));
    // With --noout xmllint prints nothing but complaints, so a zero exit means the file is
    // well-formed XML.
    auto lint = runCommand("xmllint --noout '" + path + "'");
    EXPECT_EQ(0, lint.exitCode) << lint.output;
    std::string python = paperon::test::pythonWith("plistlib");
    ASSERT_FALSE(python.empty());
    // Sorting makes the output independent of the order in the file. The type name is printed
    // because Python treats True and 1 as equal, so the value alone would not prove the kind.
    auto read = runCommand(python +
                           " -c 'import plistlib,sys; d=plistlib.load(open(sys.argv[1],\"rb\")); "
                           "print(sorted((k, type(v).__name__, v) for k, v in d.items()))' '" +
                           path + "'");
    ASSERT_EQ(0, read.exitCode) << read.output;
    EXPECT_EQ(
        "[('pageFormat.name', 'str', 'Letter & \"friends\"'), ('pageFormat.receipt', 'bool', "
        "True), ('pageFormat.width', 'int', 216)]\n",
        read.output);
}

TEST(Defaults, ReadsAFileWrittenByPlistlibAndKeepsKindsItDoesNotRead) {
    ScopedTempDir dir;
    std::string path = dir.file("prefs.plist");
    std::string python = paperon::test::pythonWith("plistlib");
    ASSERT_FALSE(python.empty());
    auto made =
        runCommand(python +
                   " -c 'import plistlib,sys; plistlib.dump({\"s\": \"t\", \"i\": 5, "
                   "\"b\": False, \"r\": 2.5, \"a\": [1, 2]}, open(sys.argv[1], \"wb\"))' '" +
                   path + "'");
    ASSERT_EQ(0, made.exitCode) << made.output;
    Defaults defaults(path);
    EXPECT_EQ(Defaults::Value(std::string("t")), defaults.object("s"));
    EXPECT_EQ(Defaults::Value(int64_t{5}), defaults.object("i"));
    EXPECT_EQ(Defaults::Value(false), defaults.object("b"));
    // A real is none of the kinds Defaults hands out, so the key looks absent although the file
    // holds it.
    EXPECT_FALSE(defaults.object("r").has_value());
    // This change rewrites the file, which is the moment when kinds that Defaults does not read
    // could be lost.
    ASSERT_TRUE(defaults.setInteger("i", 6));
    // The real and the array another writer stored are still in the file.
    PlistValue root;
    std::string error;
    // The file is parsed directly because Defaults cannot show the real or the array.
    ASSERT_TRUE(readPlistFile(path, root, &error)) << error;
    ASSERT_NE(nullptr, root.find("r"));
    EXPECT_EQ(PlistValue::real(2.5), *root.find("r"));
    ASSERT_NE(nullptr, root.find("a"));
    EXPECT_TRUE(root.find("a")->isArray());
    EXPECT_EQ(PlistValue::integer(6), *root.find("i"));
    // Storing one of them as our own kind replaces it.
    ASSERT_TRUE(defaults.setBoolean("r", true));
    // Parsed again, since root still holds the file as it was before this change.
    ASSERT_TRUE(readPlistFile(path, root, &error)) << error;
    EXPECT_EQ(PlistValue::boolean(true), *root.find("r"));
}

TEST(Defaults, UnreadableFilesStartEmptyAndAreReplacedByTheFirstChange) {
    // The third text must not have its entity expanded into a value for "a". The fourth is
    // well-formed, but its root is an array and not the dictionary that keys need.
    const char* files[] = {
        "not xml at all",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>",  // cut short
        "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY x \"boom\">]>"
        "<plist version=\"1.0\"><dict><key>a</key><string>&x;</string></dict></plist>",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>a</string></array></plist>",
    };
    for (const char* text : files) {
        SCOPED_TRACE(text);
        ScopedTempDir dir;
        std::string path = dir.file("prefs.plist");
        writeText(path, text);
        Defaults defaults(path);
        EXPECT_FALSE(defaults.object("a").has_value());
        // Compared after a read, so loading is shown to leave the file untouched as well.
        EXPECT_EQ(text, slurp(path));  // left alone until something is stored
        ASSERT_TRUE(defaults.setInteger("n", 1));
        // A new object reads the number, which proves that the replacement reached the disk.
        EXPECT_EQ(1, Defaults(path).integer("n"));
    }
}

TEST(Defaults, AChangeTheFileCannotCarryIsUndoneAndLaterChangesStillWrite) {
    ScopedTempDir dir;
    std::string path = dir.file("prefs.plist");
    Defaults defaults(path);
    ASSERT_TRUE(defaults.setInteger("n", 1));
    std::string error;
    // The byte FF never occurs in UTF-8, so this key cannot be written as text.
    EXPECT_FALSE(defaults.setString("bad\xFFkey", "v", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(defaults.object("bad\xFFkey").has_value());
    // The character 01 is valid UTF-8 but forbidden in XML 1.0, so the write fails for the value
    // this time.
    EXPECT_FALSE(defaults.setString("n", "bad\x01value", &error));
    // Undoing restores the earlier value and its kind; for the new key above it meant removing the
    // entry.
    EXPECT_EQ(Defaults::Value(int64_t{1}), defaults.object("n"));
    // A refused entry left in memory would be written again with this change and make it fail too.
    ASSERT_TRUE(defaults.setInteger("m", 2)) << error;
    Defaults again(path);
    EXPECT_EQ(1, again.integer("n"));
    EXPECT_EQ(2, again.integer("m"));
}

TEST(Defaults, WritesLeaveNoTemporaryFilesAndAUserOnlyMode) {
    ScopedTempDir dir;
    std::string path = dir.file("prefs.plist");
    Defaults defaults(path);
    // Several rewrites of the same file, so that a leftover from any of them would show in the
    // listing.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(defaults.setInteger("n" + std::to_string(i), i));
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(std::vector<std::string>{"prefs.plist"}, names);
    struct stat st {};
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    // The mask drops the file type bits that stat reports with the permissions; 0600 is read and
    // write for the owner alone.
    EXPECT_EQ(0600u, st.st_mode & 0777u);
}

TEST(Defaults, ChangesFromManyThreadsAllReachTheFile) {
    ScopedTempDir dir;
    std::string path = dir.file("prefs.plist");
    Defaults defaults(path);
    std::vector<std::thread> threads;
    // The threads share one object, and t is captured by value because the loop goes on changing
    // it. Each writes ten keys of its own, such as "t2.7" holding 7, so a missing key means a lost
    // update and not an overwrite.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i)
                defaults.setInteger("t" + std::to_string(t) + "." + std::to_string(i), i);
        });
    for (auto& thread : threads) thread.join();
    // Reads through a new object, so the check covers the file and not just the memory the threads
    // shared.
    Defaults again(path);
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(i, again.integer("t" + std::to_string(t) + "." + std::to_string(i)));
}

TEST(Defaults, StandardLivesInTheLibraryPreferencesAndIsReadAgainAfterReset) {
    paperon::test::ScopedPaperonHome home;
    // Comes after the test home is set, so that the next call to standard builds an object for
    // this home and not one kept from earlier.
    Defaults::resetStandard();
    auto standard = Defaults::standard();
    EXPECT_EQ(home.path().string() + "/Library/Preferences/paperon.plist", standard->path());
    // Between resets, every call must hand out the same object.
    EXPECT_EQ(standard, Defaults::standard());
    ASSERT_TRUE(standard->setInteger("n", 3));
    Defaults::resetStandard();
    auto fresh = Defaults::standard();
    EXPECT_NE(standard, fresh);
    // The number was stored through the earlier object, so the new one can only have it from the
    // file.
    EXPECT_EQ(3, fresh->integer("n"));
    // Leaves no shared object behind that still points into this test's home.
    Defaults::resetStandard();
}

}  // namespace
