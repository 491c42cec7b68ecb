// Name trees: embedded files inserted in key order with every Limits on the
// path widened, refused names and malformed trees leaving the tree as it was,
// lookups by object and by file name, named destinations of a deleted page
// removed, and trees from files that loop back through Kids or share nodes.
#include "document/pdf_name_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/pdf_page_test_support.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "test_support.h"

namespace {

using pdftest::PageFile;
using pdftest::PageTree;

// Catalog 1 with Names 4 0 R, page tree 2, page 3, Names dictionary 4 and
// file specifications 5 (F (a.txt)), 6 (F (b.txt)), 7 (F (c.txt)); `more`
// from object 8 on.
std::vector<std::string> NamesFile(const std::string& names,
                                   const std::vector<std::string>& more = {}) {
    // The order of this list fixes the object numbers: the page tree made below takes 1 to 3, so
    // `names` becomes object 4 and the specifications 5 to 7. An entry put before `more` would
    // shift every number that the tests write into their PDF text.
    std::vector<std::string> objects = {names, "<</Type/Filespec/F(a.txt)>>",
                                        "<</Type/Filespec/F(b.txt)>>",
                                        "<</Type/Filespec/F(c.txt)>>"};
    objects.insert(objects.end(), more.begin(), more.end());
    auto file = PageTree("", {""}, objects);
    // Index 0 is object 1, the catalog; it is replaced so that it refers to the Names dictionary.
    file[0] = "<</Type/Catalog/Pages 2 0 R/Names 4 0 R>>";
    return file;
}

// The text of object 4 alone. References print as references, so a tree kept in object 8 does not
// show here and has to be read through its own object. The output puts a space between array
// elements, which is why expected texts have `(A) 5 0 R` where the input had `(A)5 0 R`.
std::string NamesText(PageFile& f) { return f.Text(PDF_Object__Get_Data(f.Object(4))); }

TEST(PdfNameTree, FilesGoInKeyOrderIntoANewTree) {
    PageFile f(NamesFile("<<>>"));
    ASSERT_TRUE(f.ok());
    PDF_Dictionary_S* names = f.Dictionary(4);
    // The adding order B, A, C covers a first key, one put in front of it and one put after all
    // others. The object numbers 5, 6, 7 follow the adding order, so the expected 6, 5, 7 shows
    // that each value moved together with its key.
    EXPECT_STATUS_OK(PDF_Names_Dictionary__Add_FileSpec(names, f.File(), "B", f.Object(5)));
    EXPECT_STATUS_OK(PDF_Names_Dictionary__Add_FileSpec(names, f.File(), "A", f.Object(6)));
    EXPECT_STATUS_OK(PDF_Names_Dictionary__Add_FileSpec(names, f.File(), "C", f.Object(7)));
    EXPECT_EQ("<</EmbeddedFiles<</Names[(A) 6 0 R (B) 5 0 R (C) 7 0 R]>>>>", NamesText(f));

    // The same name again, and a key that compares equal once unescaped.
    EXPECT_EQ(PDF_ERR_NAME_PRESENT,
              PDF_Names_Dictionary__Add_FileSpec(names, f.File(), "B", f.Object(7)));
    // The parentheses belong to the name itself, so they are written escaped. The key sorts by its
    // unescaped bytes: `(` is 0x28 and comes before `A`, 0x41, which puts the pair first in the
    // array.
    EXPECT_STATUS_OK(PDF_Names_Dictionary__Add_FileSpec(names, f.File(), "(x)", f.Object(7)));
    EXPECT_EQ(PDF_ERR_NAME_PRESENT,
              PDF_Names_Dictionary__Add_FileSpec(names, f.File(), "(x)", f.Object(5)));
    EXPECT_EQ("<</EmbeddedFiles<</Names[(\\(x\\)) 7 0 R (A) 6 0 R (B) 5 0 R (C) 7 0 R]>>>>",
              NamesText(f));
}

TEST(PdfNameTree, MissingArgumentsAreRefused) {
    PageFile f(NamesFile("<<>>"));
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(PDF_ERR_ARGUMENT,
              PDF_Names_Dictionary__Add_FileSpec(nullptr, f.File(), "A", f.Object(5)));
    EXPECT_EQ(PDF_ERR_ARGUMENT,
              PDF_Names_Dictionary__Add_FileSpec(f.Dictionary(4), f.File(), nullptr, f.Object(5)));
    EXPECT_EQ(0, PDF_Names_Dictionary__Contains_FileSpec(nullptr, f.Object(5)));
    EXPECT_EQ(nullptr, PDF_Names_Dictionary__Find_FileSpec(nullptr, "a.txt"));
    // A Names dictionary without EmbeddedFiles is an empty result for a lookup, the same answer as
    // for a null dictionary.
    EXPECT_EQ(nullptr, PDF_Names_Dictionary__Find_FileSpec(f.Dictionary(4), "a.txt"));
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Names_Dictionary__Delete_Page(nullptr, f.File(), f.Object(3)));
    // No Dests entry means nothing to delete, which is success; a Dests entry that is present but
    // malformed is an error, as the last deletion cases check.
    EXPECT_STATUS_OK(PDF_Names_Dictionary__Delete_Page(f.Dictionary(4), f.File(), f.Object(3)));
    // Neither the refused insertion nor the lookups may leave an empty EmbeddedFiles entry behind.
    EXPECT_EQ("<<>>", NamesText(f));
}

// One insertion and the state it must leave. `after[i]` belongs to object 8 + i, so it starts with
// the root and follows the order of `nodes`; a refused insertion lists the input again, only
// respaced.
struct Insert {
    const char* what;
    std::string tree;                // object 8, the EmbeddedFiles root
    std::vector<std::string> nodes;  // objects 9 ...
    const char* name;
    long status;
    std::vector<std::string> after;  // objects 8 ... once inserted (or unchanged)
};

// Two leaves (A)-(F) and (G)-(Z) under the root; inserts land where the
// Limits say, and the Limits of the node that got the pair and of every node
// above it on the path grow to the new key.
TEST(PdfNameTree, InsertsFollowLimitsAndWidenEveryNodeOnThePath) {
    // The root is object 8, so the leaves are 9 and 10. Their old pairs point at 5 and 6, while
    // the inserted pair points at 7 and can be told apart in the results.
    const std::string twoLeaves = "<</Kids[9 0 R 10 0 R]>>";
    const std::string first = "<</Limits[(A)(F)]/Names[(A)5 0 R(F)5 0 R]>>";
    const std::string second = "<</Limits[(G)(Z)]/Names[(G)6 0 R(Z)6 0 R]>>";
    // Root, a middle node (A)-(M), two leaves below it, and a last leaf (N)-(T).
    const std::string threeLevels = "<</Kids[9 0 R 12 0 R]>>";
    // These become objects 9 to 12: the middle node, its two leaves, then the last leaf, which
    // hangs directly from the root. The middle node covers (B) to (M), so A falls before the whole
    // tree and must lower the least limit in both object 10 and object 9.
    const std::vector<std::string> threeNodes = {"<</Limits[(B)(M)]/Kids[10 0 R 11 0 R]>>",
                                                 "<</Limits[(B)(F)]/Names[(B)5 0 R(F)5 0 R]>>",
                                                 "<</Limits[(G)(M)]/Names[(G)6 0 R(M)6 0 R]>>",
                                                 "<</Limits[(N)(T)]/Names[(N)7 0 R(T)7 0 R]>>"};
    // A key in a gap goes to the kid that follows it: Mz is above (M) and below (N), so it enters
    // object 12, whose least limit becomes (Mz), and object 9 keeps (B)-(M). A key past the last
    // kid goes into that last kid and raises its greatest limit, as Zz does. Keys that cannot be
    // compared answer PDF_ERR_NAME_PRESENT, malformed nodes PDF_ERR_NAME_TREE.
    const std::vector<Insert> cases = {
        {"H into the second leaf",
         twoLeaves,
         {first, second},
         "H",
         0,
         {"<</Kids[9 0 R 10 0 R]>>", "<</Limits[(A) (F)]/Names[(A) 5 0 R (F) 5 0 R]>>",
          "<</Limits[(G) (Z)]/Names[(G) 6 0 R (H) 7 0 R (Z) 6 0 R]>>"}},
        {"Zz past every leaf",
         twoLeaves,
         {first, second},
         "Zz",
         0,
         {"<</Kids[9 0 R 10 0 R]>>", "<</Limits[(A) (F)]/Names[(A) 5 0 R (F) 5 0 R]>>",
          "<</Limits[(G) (Zz)]/Names[(G) 6 0 R (Z) 6 0 R (Zz) 7 0 R]>>"}},
        {"0 before every leaf",
         twoLeaves,
         {first, second},
         "0",
         0,
         {"<</Kids[9 0 R 10 0 R]>>", "<</Limits[(0) (F)]/Names[(0) 7 0 R (A) 5 0 R (F) 5 0 R]>>",
          "<</Limits[(G) (Z)]/Names[(G) 6 0 R (Z) 6 0 R]>>"}},
        {"A at the front of three levels: the middle node widens too",
         threeLevels,
         threeNodes,
         "A",
         0,
         {"<</Kids[9 0 R 12 0 R]>>", "<</Limits[(A) (M)]/Kids[10 0 R 11 0 R]>>",
          "<</Limits[(A) (F)]/Names[(A) 7 0 R (B) 5 0 R (F) 5 0 R]>>",
          "<</Limits[(G) (M)]/Names[(G) 6 0 R (M) 6 0 R]>>",
          "<</Limits[(N) (T)]/Names[(N) 7 0 R (T) 7 0 R]>>"}},
        {"Mz between the middle node and the last leaf lands below the middle node",
         threeLevels,
         threeNodes,
         "Mz",
         0,
         {"<</Kids[9 0 R 12 0 R]>>", "<</Limits[(B) (M)]/Kids[10 0 R 11 0 R]>>",
          "<</Limits[(B) (F)]/Names[(B) 5 0 R (F) 5 0 R]>>",
          "<</Limits[(G) (M)]/Names[(G) 6 0 R (M) 6 0 R]>>",
          "<</Limits[(Mz) (T)]/Names[(Mz) 7 0 R (N) 7 0 R (T) 7 0 R]>>"}},
        {"a name present below two levels",
         threeLevels,
         threeNodes,
         "G",
         PDF_ERR_NAME_PRESENT,
         {"<</Kids[9 0 R 12 0 R]>>", "<</Limits[(B) (M)]/Kids[10 0 R 11 0 R]>>",
          "<</Limits[(B) (F)]/Names[(B) 5 0 R (F) 5 0 R]>>",
          "<</Limits[(G) (M)]/Names[(G) 6 0 R (M) 6 0 R]>>",
          "<</Limits[(N) (T)]/Names[(N) 7 0 R (T) 7 0 R]>>"}},
        {"a hex key compares as another kind",
         "<</Names[<41>5 0 R]>>",
         {},
         "B",
         PDF_ERR_NAME_PRESENT,
         {"<</Names[<41> 5 0 R]>>"}},
        {"Kids no array", "<</Kids 5>>", {}, "A", PDF_ERR_NAME_TREE, {"<</Kids 5>>"}},
        {"empty Kids", "<</Kids[]>>", {}, "A", PDF_ERR_NAME_TREE, {"<</Kids[]>>"}},
        {"kid without Limits",
         "<</Kids[9 0 R]>>",
         {"<</Names[(A)5 0 R]>>"},
         "B",
         PDF_ERR_NAME_TREE,
         {"<</Kids[9 0 R]>>", "<</Names[(A) 5 0 R]>>"}},
        {"Limits of one element on the path",
         "<</Kids[9 0 R]>>",
         {"<</Limits[(A)]/Names[(A)5 0 R]>>"},
         "B",
         PDF_ERR_NAME_TREE,
         {"<</Kids[9 0 R]>>", "<</Limits[(A)]/Names[(A) 5 0 R]>>"}},
        {"a greatest limit that is no string",
         "<</Kids[9 0 R]>>",
         {"<</Limits[(A) 5]/Names[(A)5 0 R]>>"},
         "B",
         PDF_ERR_NAME_TREE,
         {"<</Kids[9 0 R]>>", "<</Limits[(A) 5]/Names[(A) 5 0 R]>>"}},
        {"Names no array", "<</Names 5>>", {}, "A", PDF_ERR_NAME_TREE, {"<</Names 5>>"}},
        {"a key that is no string",
         "<</Names[/A 5 0 R]>>",
         {},
         "B",
         PDF_ERR_NAME_TREE,
         {"<</Names[/A 5 0 R]>>"}},
        {"a last key without its value",
         "<</Names[(A)5 0 R(C)]>>",
         {},
         "D",
         PDF_ERR_NAME_TREE,
         {"<</Names[(A) 5 0 R (C)]>>"}},
        {"a kid that refers back to its parent",
         "<</Kids[9 0 R]>>",
         {"<</Limits[(A)(Z)]/Kids[9 0 R]>>"},
         "B",
         PDF_ERR_NAME_TREE,
         {"<</Kids[9 0 R]>>", "<</Limits[(A) (Z)]/Kids[9 0 R]>>"}},
    };
    for (const Insert& c : cases) {
        // The root has to come first in `more` to become object 8, which the Names dictionary
        // below refers to.
        std::vector<std::string> more = {c.tree};
        more.insert(more.end(), c.nodes.begin(), c.nodes.end());
        PageFile f(NamesFile("<</EmbeddedFiles 8 0 R>>", more));
        ASSERT_TRUE(f.ok()) << c.what;
        EXPECT_EQ(c.status, PDF_Names_Dictionary__Add_FileSpec(f.Dictionary(4), f.File(), c.name,
                                                               f.Object(7)))
            << c.what;
        // Refused cases are compared node by node too, so a Limits widened on the way down before
        // the error was met would be caught.
        for (size_t i = 0; i < c.after.size(); ++i)
            EXPECT_EQ(c.after[i], f.Text(PDF_Object__Get_Data(f.Object(8 + i))))
                << c.what << ", object " << 8 + i;
    }
}

// An entry of the wrong type is neither replaced by a new tree nor altered.
TEST(PdfNameTree, EmbeddedFilesThatIsNoDictionaryIsRefused) {
    PageFile f(NamesFile("<</EmbeddedFiles[1 2]>>"));
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(PDF_ERR_NAME_TREE,
              PDF_Names_Dictionary__Add_FileSpec(f.Dictionary(4), f.File(), "A", f.Object(5)));
    EXPECT_EQ("<</EmbeddedFiles[1 2]>>", NamesText(f));
}

// Every allocation of an insertion into a two-level tree and into a new tree
// refused in turn: each answers -7 and leaves the Names dictionary as it was.
TEST(PdfNameTree, EveryRefusedAllocationLeavesTheTreeAsItWas) {
    // The empty dictionary makes the insertion build a new tree. In the other, A sorts before (B),
    // so both the Names and the Limits of object 8 have to change. Object 8 exists in both files,
    // so the comparison below can read it either way, though the first file's tree does not use
    // it.
    for (const std::string& names :
         {std::string("<<>>"), std::string("<</EmbeddedFiles<</Kids[8 0 R]>>>>")}) {
        PageFile f(NamesFile(names, {"<</Limits[(B)(C)]/Names[(B)5 0 R(C)6 0 R]>>"}));
        ASSERT_TRUE(f.ok());
        std::string before = NamesText(f) + f.Text(PDF_Object__Get_Data(f.Object(8)));
        auto& allocator = f.opened.allocator;
        // Blocks in use before any attempt; a refused insertion must return to this number, or it
        // has leaked or freed too much.
        size_t live = allocator.live.size();
        // The same file serves every round, which works only because each refused insertion leaves
        // it unchanged. The loop has no bound of its own: it ends with the first insertion that
        // needs fewer than `failing` allocations.
        for (size_t failing = 1;; ++failing) {
            // `calls` keeps counting over the life of the file, so the target is relative to it:
            // with 120 calls made and `failing` at 3, call 123 is refused.
            allocator.failAt = allocator.calls + failing;
            long status =
                PDF_Names_Dictionary__Add_FileSpec(f.Dictionary(4), f.File(), "A", f.Object(7));
            // Must be read before `failAt` is cleared, since any count is at least 0 and the test
            // would then always hold.
            bool reached = allocator.calls >= allocator.failAt;
            // Cleared so that the refusal can hit only the insertion, not the work of the checks
            // that follow.
            allocator.failAt = 0;
            if (!reached) {
                ASSERT_STATUS_OK(status);
                // At least three allocations were refused before the insertion got through, so the
                // loop did test failures.
                EXPECT_GT(failing, 3u);
                break;
            }
            EXPECT_EQ(PDF_ERR_OUT_OF_MEMORY, status) << names << ", allocation " << failing;
            EXPECT_EQ(before, NamesText(f) + f.Text(PDF_Object__Get_Data(f.Object(8))))
                << names << ", allocation " << failing;
            EXPECT_EQ(live, allocator.live.size()) << names << ", allocation " << failing;
        }
    }
}

TEST(PdfNameTree, FilesAreFoundByObjectAndByFileName) {
    // The tree's keys differ from the F strings; the second leaf holds a pair
    // whose specification has a hex F, and a last key without its value.
    PageFile f(NamesFile("<</EmbeddedFiles<</Kids[8 0 R 9 0 R]>>>>",
                         {"<</Limits[(k1)(k2)]/Names[(k1)5 0 R(k2)6 0 R]>>",
                          "<</Limits[(k3)(k4)]/Names[(k3)10 0 R(k4)7 0 R(k5)]>>",
                          "<</Type/Filespec/F<632e747874>>>", "<</Other 1>>"}));
    ASSERT_TRUE(f.ok());
    PDF_Dictionary_S* names = f.Dictionary(4);
    EXPECT_EQ(f.Object(5), PDF_Names_Dictionary__Find_FileSpec(names, "a.txt"));
    EXPECT_EQ(f.Object(6), PDF_Names_Dictionary__Find_FileSpec(names, "b.txt"));
    // The hex F compares as another kind: the walk goes on to (k4).
    EXPECT_EQ(f.Object(7), PDF_Names_Dictionary__Find_FileSpec(names, "c.txt"));
    // k1 is a key of the tree, but the search compares the F string of each specification, not the
    // key.
    EXPECT_EQ(nullptr, PDF_Names_Dictionary__Find_FileSpec(names, "k1"));
    // The search by object ignores F, so object 10 with its hex F is found like the others.
    for (uint64_t n : {5, 6, 7, 10})
        EXPECT_EQ(1, PDF_Names_Dictionary__Contains_FileSpec(names, f.Object(n))) << n;
    EXPECT_EQ(0, PDF_Names_Dictionary__Contains_FileSpec(names, f.Object(11)));

    // A value that is no reference ends the walk of its leaf; the next leaf is searched.
    PageFile stop(NamesFile("<</EmbeddedFiles<</Kids[8 0 R 9 0 R]>>>>",
                            {"<</Limits[(k1)(k3)]/Names[(k1)5 0 R(k2)(direct)(k3)6 0 R]>>",
                             "<</Limits[(k4)(k4)]/Names[(k4)7 0 R]>>"}));
    ASSERT_TRUE(stop.ok());
    names = stop.Dictionary(4);
    EXPECT_EQ(stop.Object(5), PDF_Names_Dictionary__Find_FileSpec(names, "a.txt"));
    // Object 6 sits under (k3), behind the string value of (k2) in the same leaf, so the search by
    // file name does not get to it.
    EXPECT_EQ(nullptr, PDF_Names_Dictionary__Find_FileSpec(names, "b.txt"));
    EXPECT_EQ(stop.Object(7), PDF_Names_Dictionary__Find_FileSpec(names, "c.txt"));
    // The search by object passes over that string and does reach (k3).
    EXPECT_EQ(1, PDF_Names_Dictionary__Contains_FileSpec(names, stop.Object(6)));
}

TEST(PdfNameTree, LookupsEndOnKidsThatLoopOrAreSharedOverAndOver) {
    // Forty nodes each listing the next twice: 2^40 paths over forty objects.
    std::vector<std::string> more;
    // Objects 8 to 47 each list the next one twice, and the leaf added after the loop is object
    // 48.
    for (int i = 0; i < 40; ++i) {
        std::string next = std::to_string(9 + i) + " 0 R";
        more.push_back("<</Limits[(a)(z)]/Kids[" + next + " " + next + "]>>");
    }
    more.push_back("<</Limits[(a)(z)]/Names[(a)5 0 R]>>");
    // One root serves as both trees, so the lookups and the page deletion meet the same shape.
    PageFile shared(NamesFile("<</EmbeddedFiles 8 0 R/Dests 8 0 R>>", more));
    ASSERT_TRUE(shared.ok());
    PDF_Dictionary_S* names = shared.Dictionary(4);
    // Object 6 is not in the tree, so no early hit can end the search; it has to stop without
    // walking every path.
    EXPECT_EQ(0, PDF_Names_Dictionary__Contains_FileSpec(names, shared.Object(6)));
    EXPECT_EQ(nullptr, PDF_Names_Dictionary__Find_FileSpec(names, "b.txt"));
    // A lookup answers such a tree with "not found", whereas deletion reports it as an error.
    EXPECT_EQ(PDF_ERR_NAME_TREE,
              PDF_Names_Dictionary__Delete_Page(names, shared.File(), shared.Object(3)));
    // Insertion takes one path only and succeeds.
    EXPECT_STATUS_OK(
        PDF_Names_Dictionary__Add_FileSpec(names, shared.File(), "b", shared.Object(6)));

    // Object 8 leads to 9, which leads back to 8 and to itself; no leaf exists, so only a limit on
    // the walk can end it.
    PageFile loop(NamesFile("<</EmbeddedFiles 8 0 R/Dests 8 0 R>>",
                            {"<</Kids[9 0 R]>>", "<</Limits[(a)(z)]/Kids[8 0 R 9 0 R]>>"}));
    ASSERT_TRUE(loop.ok());
    names = loop.Dictionary(4);
    EXPECT_EQ(0, PDF_Names_Dictionary__Contains_FileSpec(names, loop.Object(5)));
    EXPECT_EQ(nullptr, PDF_Names_Dictionary__Find_FileSpec(names, "a.txt"));
    EXPECT_EQ(PDF_ERR_NAME_TREE,
              PDF_Names_Dictionary__Delete_Page(names, loop.File(), loop.Object(3)));
}

TEST(PdfNameTree, DestinationsOfADeletedPageGo) {
    // Page 3 and a second page 12; destinations as arrays, as dictionaries with
    // D, through references, in two leaves.
    PageFile f(NamesFile("<</Dests 8 0 R>>",
                         {"<</Kids[9 0 R 10 0 R]>>",
                          "<</Limits[(a)(d)]/Names[(a)[3 0 R/Fit](b)[12 0 R/Fit](c)<</D[3 0 R/XYZ "
                          "0 0 0]>>(d)11 0 R]>>",
                          "<</Limits[(e)(g)]/Names[(e)<</D[12 0 R/Fit]>>(f)[/Fit 3 0 R](g)5]>>",
                          "[3 0 R/FitH 5]", "<</Type/Page/Parent 2 0 R>>"}));
    ASSERT_TRUE(f.ok());
    EXPECT_STATUS_OK(PDF_Names_Dictionary__Delete_Page(f.Dictionary(4), f.File(), f.Object(3)));
    // (a), (c) and (d) go: a direct array, a dictionary with D and a reference to an array. The
    // Limits stay (a)-(d) although (b) alone is left, as deletion does not narrow them.
    EXPECT_EQ("<</Limits[(a) (d)]/Names[(b) [12 0 R /Fit]]>>",
              f.Text(PDF_Object__Get_Data(f.Object(9))));
    // (f) goes although its page reference is not the first element of the array; (g), a number
    // and no destination, stays.
    EXPECT_EQ("<</Limits[(e) (g)]/Names[(e) <</D[12 0 R /Fit]>> (g) 5]>>",
              f.Text(PDF_Object__Get_Data(f.Object(10))));
    EXPECT_STATUS_OK(PDF_Names_Dictionary__Delete_Page(f.Dictionary(4), f.File(), nullptr));

    // An empty Dests dictionary, with neither Kids nor Names, counts as malformed, unlike a
    // missing Dests entry.
    for (const std::string& dests : {std::string("<</Kids 3>>"), std::string("<<>>"),
                                     std::string("[1]"), std::string("<</Kids[5]>>")}) {
        PageFile bad(NamesFile("<</Dests " + dests + ">>"));
        ASSERT_TRUE(bad.ok());
        EXPECT_EQ(PDF_ERR_NAME_TREE,
                  PDF_Names_Dictionary__Delete_Page(bad.Dictionary(4), bad.File(), bad.Object(3)))
            << dests;
    }
}

TEST(PdfNameTree, NameTreesAreNotCheckedForPdfA) {
    PageFile f(NamesFile("<</EmbeddedFiles<</Names[]>>>>"));
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(PDF_ERR_ARGUMENT,
              PDF_Names_Dictionary__PdfA_Validate_And_Fix(f.Dictionary(4), f.File()));
    // Exactly one message is expected; the assertion also guards the indexing below.
    ASSERT_EQ(1u, f.opened.log.messages.size());
    EXPECT_EQ("Name tree check not supported!", f.opened.log.messages[0].text);
    EXPECT_EQ(-99, f.opened.log.messages[0].code);
    EXPECT_EQ(PDF_SEVERITY_ERROR, f.opened.log.messages[0].severity);
}

}  // namespace
