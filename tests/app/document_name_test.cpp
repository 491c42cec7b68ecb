// Document names that may become file names, and the check that a path lies
// inside its folder before anything there is written, moved or deleted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/DocumentName.h"
#include "common/Exception.h"

namespace {

namespace fs = std::filesystem;
using namespace Kelvane::Mobile::App;

// Three functions answer the same question as a bool, a text and an exception. Each case runs
// through all three, so they can't drift apart.
TEST(DocumentName, ValidatorTable) {
    struct Case {
        // A std::string and not a char pointer, because one name holds a NUL byte. Its length of 8
        // is given explicitly; without it the string would end at "nul", which is a valid name.
        std::string name;
        bool valid;
    };
    // The limit counts bytes: 251 plus the 4 of ".pdf" makes 255, and 252 would make 256. The last
    // case isn't proper UTF-8 and still passes, since this check doesn't look at the encoding; the
    // stricter rule for given names does.
    for (Case const& c : {
             Case{"Scan 2026-12-17 14-05-09", true},
             Case{"a", true},
             Case{"report.pdf", true},
             Case{"a..b", true},
             Case{"name.", true},
             Case{"Grüße: 1*2?<>|", true},  // blanked later, not refused here
             Case{"", false},
             Case{".", false},
             Case{"..", false},
             Case{".hidden", false},
             Case{"...", false},
             Case{"../x", false},
             Case{"a/b", false},
             Case{"a\\b", false},
             Case{"/", false},
             Case{"line\nbreak", false},
             Case{"tab\there", false},
             Case{std::string("nul\0byte", 8), false},
             Case{"del\x7f", false},
             Case{"esc\x1b[2J", false},
             // room for ".pdf" in the 255 bytes of a file name
             Case{std::string(251, 'a'), true},
             Case{std::string(252, 'a'), false},
             Case{std::string(300, 'a'), false},
             Case{std::string(125, '\xc3') + std::string(1, 'x'), true},
         }) {
        // The name is printed in quotes so that a failing empty or blank name can be seen in the
        // output.
        EXPECT_EQ(c.valid, isValidDocumentName(c.name)) << '"' << c.name << '"';
        EXPECT_EQ(c.valid, documentNameProblem(c.name).empty()) << '"' << c.name << '"';
        if (c.valid)
            EXPECT_NO_THROW(checkDocumentName(c.name));
        else
            EXPECT_THROW(checkDocumentName(c.name), Kelvane::Mobile::InvalidArgumentException);
    }
}

// The rule for names a person gives: the save-as screen's and rename
// dialogs' rule, for every command. Each refusal says its own cause.
TEST(DocumentName, GivenNamesFollowTheDialogsRule) {
    struct Case {
        std::string name;
        // The whole text is compared, so rewording a message means changing it here too.
        const char* problem;  // "" when taken as given
    };
    // Some names break several rules, and the expected text fixes which one is named. A lone tab
    // counts as blanks rather than as a control character, "a/b" gets the separator message
    // although "/" is also in the character list, and "<a>" is blamed on "<", the first bad
    // character in it.
    for (Case const& c : {
             Case{"Scan 2026-12-17 14-05-09", ""},
             Case{"Grüße \"1\"", ""},
             Case{"a  b", ""},
             Case{"\xf0\x9f\x93\x84 notes", ""},
             Case{std::string(251, 'a'), ""},
             Case{"   ", "the name is only blanks"},
             Case{"\t", "the name is only blanks"},
             Case{" x", "the name starts or ends with a blank"},
             Case{"x ", "the name starts or ends with a blank"},
             Case{"x\t", "the name starts or ends with a blank"},
             Case{"", "the name is empty"},
             Case{".x", "the name starts with \".\""},
             Case{"a/b", "the name holds a path separator"},
             Case{"con:pipe", "the name holds \":\"; none of \\ / : * ? < > | may be in a name"},
             Case{"p|q", "the name holds \"|\"; none of \\ / : * ? < > | may be in a name"},
             Case{"star*", "the name holds \"*\"; none of \\ / : * ? < > | may be in a name"},
             Case{"what?", "the name holds \"?\"; none of \\ / : * ? < > | may be in a name"},
             Case{"<a>", "the name holds \"<\"; none of \\ / : * ? < > | may be in a name"},
             Case{"caf\xe9", "the name is not UTF-8 text"},
             Case{"\xc3", "the name is not UTF-8 text"},
             Case{"\xed\xa0\x80", "the name is not UTF-8 text"},      // a surrogate
             Case{"\xc0\xaf", "the name is not UTF-8 text"},          // an overlong "/"
             Case{"\xf4\x90\x80\x80", "the name is not UTF-8 text"},  // past U+10FFFF
         }) {
        EXPECT_EQ(c.problem, givenNameProblem(c.name)) << '"' << c.name << '"';
    }
}

// In the reordering case a ring above comes before a dot below. Canonical order puts the dot
// first, so it joins the A into one code point (e1 ba a0) and the ring (cc 8a) stays behind as a
// separate mark.
TEST(DocumentName, GivenNamesAreKeptPrecomposed) {
    const std::string composed = "caf\xc3\xa9";     // é as one code point
    const std::string decomposed = "cafe\xcc\x81";  // e and a combining acute
    // Both spellings must end as the same bytes; otherwise two files could look alike in the list
    // and a typed name could miss its document.
    EXPECT_EQ(composed, documentNameFromGiven(decomposed));
    EXPECT_EQ(composed, documentNameFromGiven(composed));
    // Combining marks are put in canonical order before they compose.
    EXPECT_EQ("\xe1\xba\xa0\xcc\x8a", documentNameFromGiven("A\xcc\x8a\xcc\xa3"));
    EXPECT_EQ("Scan 1", documentNameFromGiven("Scan 1"));
    // Conversion neither fails nor repairs the bytes. Refusing such a name is left to
    // givenNameProblem(), which rejects this same string.
    EXPECT_EQ("caf\xe9", documentNameFromGiven("caf\xe9"));  // not UTF-8: as it was
}

TEST(DocumentName, TooLongNamesSayHowLongTheyMayBe) {
    EXPECT_EQ("the name is too long for a file name (300 bytes, at most 251)",
              documentNameProblem(std::string(300, 'n')));
    // A series adds "_page_001.jpg" to the name of each page file.
    struct Case {
        // Length of the name in bytes, before the page suffix is added.
        size_t length;
        int pages;
        bool fits;
    };
    // The suffix "_page_001.jpg" takes 13 bytes, and 255 - 13 = 242. Page 1000 needs a fourth
    // digit, so the suffix grows to 14 and the limit drops to 241: 242 bytes fit 999 pages but not
    // 1000.
    for (Case c : {Case{242, 2, true}, Case{243, 2, false}, Case{242, 999, true},
                   Case{242, 1000, false}, Case{241, 1000, true}, Case{10, 100000, true}}) {
        std::string problem = seriesNameProblem(std::string(c.length, 's'), c.pages);
        EXPECT_EQ(c.fits, problem.empty()) << c.length << " bytes, " << c.pages << " pages";
    }
    // 250 bytes would do for a PDF, whose limit is 251, so this refusal comes from the page files
    // alone.
    EXPECT_EQ("the name is too long for the page files of 2 pages (250 bytes, at most 242)",
              seriesNameProblem(std::string(250, 's'), 2));
}

TEST(DocumentName, CheckNamesTheReason) {
    // Caught by hand and not with EXPECT_THROW, because the text is checked too: a fixed opening,
    // the name in quotes and then the reason. FAIL() is reached only if nothing was thrown.
    try {
        checkDocumentName("..");
        FAIL() << "no exception";
    } catch (Kelvane::Mobile::InvalidArgumentException const& e) {
        EXPECT_EQ(std::string("invalid document name: \"..\" names a folder, not a document"),
                  e.what());
    }
}

// Builds a small real tree for each test, since links can only be judged against a file system.
// Beside Documents lie a folder whose name merely starts the same and an outside folder that a
// link leads to.
class Containment : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name together keep tests that run at the same time out of each
        // other's folders.
        root_ = fs::temp_directory_path() /
                ("paperon-containment-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that broke off may have left a tree under the same name, and creating a link that
        // already exists would throw.
        fs::remove_all(root_);
        fs::create_directories(root_ / "Documents" / "series");
        fs::create_directories(root_ / "Documents2");
        fs::create_directories(root_ / "outside");
        std::ofstream(root_ / "Documents" / "a.pdf") << "x";
        // One link leaves the folder and the other stays within it, so the cases can show that the
        // target decides and not the mere presence of a link.
        fs::create_directory_symlink(root_ / "outside", root_ / "Documents" / "link-out");
        fs::create_directory_symlink(root_ / "Documents" / "series",
                                     root_ / "Documents" / "link-in");
    }
    // Removing the tree deletes the links themselves and doesn't follow them.
    void TearDown() override { fs::remove_all(root_); }

    std::string docs() const { return (root_ / "Documents").string(); }
    fs::path root_;
};

TEST_F(Containment, PathsInsideAndOutsideTheFolder) {
    struct Case {
        std::string path;
        bool inside;
    };
    std::string d = docs();
    // The folder doesn't count as inside itself, in whatever spelling: bare, with a slash or with
    // "/.". Otherwise a delete could take the whole folder. Paths that don't exist yet can still
    // be inside, because a document is checked before it is written.
    for (Case const& c : {
             Case{d + "/a.pdf", true},
             Case{d + "/new.pdf", true},  // need not exist
             Case{d + "/series", true},
             Case{d + "/series/x_page_001.jpg", true},
             Case{d + "/missing/deeper/file.jpg", true},
             Case{d + "/link-in/x.jpg", true},
             Case{d + "/./a.pdf", true},
             Case{d, false},
             Case{d + "/", false},
             Case{d + "/.", false},
             Case{d + "/..", false},
             Case{d + "/../outside/x", false},
             Case{d + "/series/../../x", false},
             Case{d + "2/a.pdf", false},  // a sibling whose name starts alike
             Case{d + "/link-out/x.jpg", false},
             Case{d + "/link-out", false},
             Case{"", false},
             Case{"/", false},
         }) {
        EXPECT_EQ(c.inside, isInsideFolder(c.path, d)) << c.path;
        // The throwing form is tried on the refused paths, where it must raise an IOException.
        if (!c.inside) {
            EXPECT_THROW(checkInsideFolder(c.path, d), Kelvane::Mobile::IOException) << c.path;
        }
    }
}

// The folder argument is resolved like the path, so its spelling doesn't change the answer.
TEST_F(Containment, AFolderGivenWithATrailingSeparatorOrThroughALink) {
    EXPECT_TRUE(isInsideFolder(docs() + "/a.pdf", docs() + "/"));
    // The trailing separator must not make the folder count as something inside itself.
    EXPECT_FALSE(isInsideFolder(docs(), docs() + "/"));
    fs::create_directory_symlink(root_ / "Documents", root_ / "docs-link");
    // The link is tried on either side: first as the folder, then as part of the path. Comparing
    // the plain strings would fail both times.
    EXPECT_TRUE(isInsideFolder(docs() + "/a.pdf", (root_ / "docs-link").string()));
    EXPECT_TRUE(isInsideFolder((root_ / "docs-link" / "a.pdf").string(), docs()));
    // An empty folder name holds nothing; it must not act as a prefix that matches every path.
    EXPECT_FALSE(isInsideFolder(docs() + "/a.pdf", ""));
}

}  // namespace
