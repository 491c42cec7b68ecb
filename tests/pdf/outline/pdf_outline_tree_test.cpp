// Outline trees as a whole: copied into another document with a page offset,
// pruned when a page is deleted, given a missing Count; read back by pikepdf
// and checked by qpdf.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outline/pdf_outline_test_support.h"

namespace {

using outlinetest::AddOutlines;
using outlinetest::PagesPdf;
using outlinetest::PikeOutline;
using pdftest::OpenedDocument;

// Judges by the exit code of qpdf, which is not 0 for warnings either, so a file that qpdf merely
// repairs fails as well. The path is quoted for the shell and must not hold a single quote itself.
void ExpectQpdfCheck(const std::string& path) {
    auto check = paperon::test::runCommand("qpdf --check '" + path + "'");
    EXPECT_EQ(0, check.exitCode) << check.output;
}

// Three pages (objects 3 4 5), root 6, items 7..19.
std::string CopySource() {
    // Each item stands for one rule of the copy: direct destinations, GoTo actions, a colour out
    // of range (two), a named destination, two Named actions of which one is kept, a remote file,
    // a closed parent with three children, and a parent whose own destination is named but whose
    // kid has a good target. The Extra entry of the root is there to be left behind.
    std::vector<std::string> outline = {
        "<< /Type /Outlines /First 7 0 R /Last 18 0 R /Count 9 /Extra (gone) >>",
        "<< /Title (one) /Parent 6 0 R /Next 8 0 R /Dest [3 0 R /XYZ 0 792 null] /SE 5 0 R >>",
        "<< /Title (two) /Parent 6 0 R /Prev 7 0 R /Next 9 0 R /A << /S /GoTo /D [4 0 R /Fit] >> "
        "/C [2 0 0] >>",
        "<< /Title (three) /Parent 6 0 R /Prev 8 0 R /Next 10 0 R /Dest [5 0 R /FitH 100] "
        "/C [0 0 1] /F 4 >>",
        "<< /Title (named) /Parent 6 0 R /Prev 9 0 R /Next 11 0 R /Dest /chapter >>",
        "<< /Title (next page) /Parent 6 0 R /Prev 10 0 R /Next 12 0 R /A << /S /Named /N "
        "/NextPage >> >>",
        "<< /Title (go back) /Parent 6 0 R /Prev 11 0 R /Next 13 0 R /A << /S /Named /N /GoBack "
        ">> >>",
        "<< /Title (remote) /Parent 6 0 R /Prev 12 0 R /Next 14 0 R /A << /S /GoToR /F << /F "
        "(other.pdf) >> /D [0 /Fit] >> >>",
        "<< /Title (closed) /Parent 6 0 R /Prev 13 0 R /Next 18 0 R /First 15 0 R /Last 17 0 R "
        "/Count -3 /Dest [3 0 R /Fit] >>",
        "<< /Title (c1) /Parent 14 0 R /Next 16 0 R /Dest [3 0 R /Fit] >>",
        "<< /Title (c2) /Parent 14 0 R /Prev 15 0 R /Next 17 0 R /Dest [4 0 R /Fit] >>",
        "<< /Title (c3) /Parent 14 0 R /Prev 16 0 R /Dest [5 0 R /Fit] >>",
        "<< /Title (named parent) /Parent 6 0 R /Prev 14 0 R /First 19 0 R /Last 19 0 R /Dest "
        "/somewhere >>",
        "<< /Title (kid) /Parent 18 0 R /A << /S /URI /URI (http://x/) /Next << /S /GoTo /D [4 "
        "0 R /Fit] >> >> >>",
    };
    // Three pages take objects 3 to 5, so the first string above becomes object 6 and the items
    // follow in order, up to kid as 19.
    return PagesPdf(3, outline, " /Outlines 6 0 R");
}

// The outline is the text PikeOutline returns. The path points into the caller's temporary folder
// and is good only while that folder object lives.
struct Copied {
    std::string outline;
    std::string path;
};

// Opens a fresh source and the target, copies with the offset added to the source page indexes,
// then saves the target and reads the saved file back. The checks thus see what was written to the
// file, not the state in memory. The caller owns the folder because tests go on to inspect the
// file after both documents are out of scope.
Copied CopyInto(const std::string& target, int64_t offset, const paperon::test::ScopedTempDir& dir,
                const std::string& name, long expected = 0) {
    OpenedDocument source(CopySource(), 0);
    OpenedDocument into(target, 0);
    EXPECT_EQ(0L, source.status);
    EXPECT_EQ(0L, into.status);
    EXPECT_EQ(expected, PDF_Document_Copy_Outlines(into.document, source.document, offset));
    Copied copied;
    copied.path = outlinetest::Save(into.document, dir, name);
    copied.outline = PikeOutline(copied.path);
    return copied;
}

// Source pages 0, 1 and 2 become 5, 6 and 7, the last three of eight pages. The page number of the
// remote item stays 0 because it counts pages of the other file.
TEST(PdfOutlineTree, CopiedItemsGoToTheirPagesPlusTheOffset) {
    paperon::test::ScopedTempDir dir;
    Copied copied = CopyInto(PagesPdf(8), 5, dir, "eight.pdf");
    // Of the nine top-level items, named and go back are gone, which leaves the 7 of the root; the
    // hidden children of the two closed parents add nothing. The parent with a named destination
    // stays, without a target, for the sake of its kid. The colour 2 0 0 of item two is not
    // carried over.
    EXPECT_EQ(
        "root 7\n"
        "one|Dest:5|-\n"
        "two|GoTo:6|-\n"
        "three|Dest:7|-|C=0,0,1\n"
        "next page|Named:/NextPage|-\n"
        "remote|GoToR:n0|-\n"
        "closed|Dest:5|-3\n"
        "  c1|Dest:5|-\n"
        "  c2|Dest:6|-\n"
        "  c3|Dest:7|-\n"
        "named parent|-|-1\n"
        "  kid|URI:http://x/|-\n",
        copied.outline);
    ExpectQpdfCheck(copied.path);
    // The file specification gained its Unicode name; the chain under kid
    // was re-targeted too.
    auto details = paperon::test::runCommand(
        paperon::test::pythonWith("pikepdf") +
        " -c \"import pikepdf,sys\n"
        "p=pikepdf.open(sys.argv[1])\n"
        "pages={q.obj.objgen:i for i,q in enumerate(p.pages)}\n"
        "o=p.Root.Outlines\n"
        "i=o.First\n"
        "while i is not None:\n"
        "  t=str(i.Title)\n"
        "  if t=='remote': print(i.A.F.Type, bytes(i.A.F.UF).hex(), str(i.A.F.UF))\n"
        "  if t=='named parent': k=i.First; print(k.A.S, pages[k.A.Next.D[0].objgen])\n"
        "  i=i.get('/Next')\n"
        "print(sorted(k for k in o.keys()))\n"
        "\" '" +
        copied.path + "'");
    // The hex is the byte order mark feff followed by other.pdf in UTF-16BE, two bytes per
    // character. The 6 is the page of the chained GoTo, source page 1 plus 5. The key list shows
    // that Extra was not copied to the new root.
    EXPECT_EQ(
        "/Filespec feff006f0074006800650072002e007000640066 other.pdf\n/URI 6\n"
        "['/Count', '/First', '/Last', '/Type']\n",
        details.output);
}

// Dropping items is not an error: CopyInto still expects status 0.
TEST(PdfOutlineTree, ItemsWithoutATargetPageAreDropped) {
    paperon::test::ScopedTempDir dir;
    // Seven pages: source page 2 plus 5 does not exist.
    Copied copied = CopyInto(PagesPdf(7), 5, dir, "seven.pdf");
    // Items three and c3 both aim at source page 2. Losing three takes the root from 7 to 6, while
    // losing c3 only takes its closed parent from -3 to -2.
    EXPECT_EQ(
        "root 6\n"
        "one|Dest:5|-\n"
        "two|GoTo:6|-\n"
        "next page|Named:/NextPage|-\n"
        "remote|GoToR:n0|-\n"
        "closed|Dest:5|-2\n"
        "  c1|Dest:5|-\n"
        "  c2|Dest:6|-\n"
        "named parent|-|-1\n"
        "  kid|URI:http://x/|-\n",
        copied.outline);
    ExpectQpdfCheck(copied.path);
}

TEST(PdfOutlineTree, CopiesAreAppendedToAnExistingOutline) {
    paperon::test::ScopedTempDir dir;
    // Eight pages occupy objects 3 to 10, so this root is object 11 and its two items are 12 and
    // 13.
    std::vector<std::string> outline = {
        "<< /Type /Outlines /First 12 0 R /Last 13 0 R /Count 2 >>",
        "<< /Title (old one) /Parent 11 0 R /Next 13 0 R /Dest [3 0 R /Fit] >>",
        "<< /Title (old two) /Parent 11 0 R /Prev 12 0 R /Dest [4 0 R /Fit] >>",
    };
    Copied copied = CopyInto(PagesPdf(8, outline, " /Outlines 11 0 R"), 5, dir, "appended.pdf");
    // The old items keep their places and targets, since the offset applies to the copied ones
    // only. The root count is the old 2 plus the 7 copied top-level items.
    EXPECT_EQ(
        "root 9\n"
        "old one|Dest:0|-\n"
        "old two|Dest:1|-\n"
        "one|Dest:5|-\n"
        "two|GoTo:6|-\n"
        "three|Dest:7|-|C=0,0,1\n"
        "next page|Named:/NextPage|-\n"
        "remote|GoToR:n0|-\n"
        "closed|Dest:5|-3\n"
        "  c1|Dest:5|-\n"
        "  c2|Dest:6|-\n"
        "  c3|Dest:7|-\n"
        "named parent|-|-1\n"
        "  kid|URI:http://x/|-\n",
        copied.outline);
    ExpectQpdfCheck(copied.path);
    // Every appended item names the existing root as its parent.
    auto parents = paperon::test::runCommand(paperon::test::pythonWith("pikepdf") +
                                             " -c \"import pikepdf,sys\n"
                                             "p=pikepdf.open(sys.argv[1])\n"
                                             "o=p.Root.Outlines\n"
                                             "i=o.First\n"
                                             "while i is not None:\n"
                                             "  print(i.Parent.objgen==o.objgen, i.get('/Prev') is "
                                             "None or i.Prev.Next.objgen==i.objgen)\n"
                                             "  i=i.get('/Next')\n"
                                             "print(o.Last.Title)\n"
                                             "\" '" +
                                             copied.path + "'");
    // One line for each top-level item, 2 old and 7 copied. The first True says that the parent is
    // the root, the second that the previous item points forward to this one. The final title
    // shows that Last moved on to the end of the joined chain.
    std::string expected;
    for (int i = 0; i < 9; ++i) expected += "True True\n";
    EXPECT_EQ(expected + "named parent\n", parents.output);
}

// Item a is object 7 and item b is object 8. Their Next entries point at each other, and the First
// of b points at a. A walk that did not remember where it had been would not return, so coming
// back at all is the main thing tested.
TEST(PdfOutlineTree, CyclesEndTheWalks) {
    // 8 -> 9 -> 8 as siblings, and 9's child leads back to 8.
    std::vector<std::string> outline = {
        "<< /Type /Outlines /First 7 0 R /Last 8 0 R >>",
        "<< /Title (a) /Parent 6 0 R /Next 8 0 R /Dest [3 0 R /Fit] >>",
        "<< /Title (b) /Parent 6 0 R /Next 7 0 R /First 7 0 R /Dest [4 0 R /Fit] >>",
    };
    std::string looped = PagesPdf(3, outline, " /Outlines 6 0 R");
    paperon::test::ScopedTempDir dir;
    {
        SCOPED_TRACE("copy");
        // Offset 0 and equal page counts keep both destinations valid, so no item can be lost for
        // want of a page.
        OpenedDocument source(looped, 0);
        OpenedDocument into(PagesPdf(3), 0);
        ASSERT_EQ(0L, PDF_Document_Copy_Outlines(into.document, source.document, 0));
        std::string path = outlinetest::Save(into.document, dir, "copy.pdf");
        // b's First leads back to a, which the walk is inside: b counts as
        // invalid and goes, although its own destination is good.
        EXPECT_EQ("root 1\na|Dest:0|-\n", PikeOutline(path));
        ExpectQpdfCheck(path);
    }
    {
        SCOPED_TRACE("delete page and count");
        // Neither item goes to page 2, so nothing is pruned and the search has to get round the
        // ring unaided. Count, deletion and export run one after the other on the same document,
        // each meeting the ring again.
        OpenedDocument opened(looped, 0);
        ASSERT_EQ(0L, PDF_Document_Fix_Missing_Outlines_Count(opened.document));
        ASSERT_EQ(0L, PDF_Document_Delete_Page(opened.document, 2));
        long status = 1;
        outlinetest::WriteXml(opened.document, &status);
        EXPECT_EQ(0L, status);
    }
}

// Page 3 is the target of a parent, of its child, of a top-level leaf and of a leaf two levels
// down, with neighbours that lead elsewhere and must survive.
TEST(PdfOutlineTree, DeletingAPageRemovesItsItemsAtEveryLevel) {
    OpenedDocument opened(PagesPdf(6), 0);
    ASSERT_EQ(0L, opened.status);
    ASSERT_EQ(0L, AddOutlines(opened.document,
                              std::string("<outlines>"
                                          "<outline title=\"p3 parent\" destPage=\"3\">"
                                          "<outline title=\"leaf p3\" destPage=\"3\"/>"
                                          "<outline title=\"leaf p1\" destPage=\"1\"/></outline>"
                                          "<outline title=\"top p3\" destPage=\"3\"/>"
                                          "<outline title=\"top p0\" destPage=\"0\">"
                                          "<outline title=\"deep\" destPage=\"2\">"
                                          "<outline title=\"deep p3\" destPage=\"3\"/>"
                                          "<outline title=\"deep p4\" destPage=\"4\"/>"
                                          "</outline></outline></outlines>")));
    paperon::test::ScopedTempDir dir;
    // Every item is open, so the root counts all 8 and top p0 counts deep together with its two
    // children.
    EXPECT_EQ(
        "root 8\n"
        "p3 parent|GoTo:3|2\n  leaf p3|GoTo:3|-\n  leaf p1|GoTo:1|-\n"
        "top p3|GoTo:3|-\n"
        "top p0|GoTo:0|3\n  deep|GoTo:2|2\n    deep p3|GoTo:3|-\n    deep p4|GoTo:4|-\n",
        PikeOutline(outlinetest::Save(opened.document, dir, "before.pdf")));
    // Removing top p3 takes the root from 8 to 7, leaf p3 takes its parent from 2 to 1, and deep
    // p3 takes deep from 2 to 1. The item p3 parent loses its target but stays, because leaf p1
    // still hangs below it. The old page 4 is now page 3, and deep p4 follows it there.
    ASSERT_EQ(0L, PDF_Document_Delete_Page(opened.document, 3));
    std::string path = outlinetest::Save(opened.document, dir, "after.pdf");
    // Only each removed item's own parent counts one less.
    EXPECT_EQ(
        "root 7\n"
        "p3 parent|-|1\n  leaf p1|GoTo:1|-\n"
        "top p0|GoTo:0|3\n  deep|GoTo:2|1\n    deep p4|GoTo:3|-\n",
        PikeOutline(path));
    ExpectQpdfCheck(path);
}

// The count is the number of visible items. Two leaves give 2, and one open item with two children
// gives 1 + 2 = 3. With only a closed item no Count is written, which PikeOutline prints as a
// dash.
TEST(PdfOutlineTree, MissingRootCountsAreAdded) {
    struct Case {
        const char* name;
        // These become objects 7 on, after the root, which is object 6 in a file of three pages.
        std::vector<std::string> items;
        const char* root;
    };
    const Case cases[] = {
        {"two open leaves",
         {"<< /Title (a) /Parent 6 0 R /Next 8 0 R >>",
          "<< /Title (b) /Parent 6 0 R /Prev 7 0 R >>"},
         "root 2"},
        {"one open item with two visible children",
         {"<< /Title (a) /Parent 6 0 R /First 8 0 R /Last 9 0 R /Count 2 >>",
          "<< /Title (a1) /Parent 7 0 R /Next 9 0 R >>", "<< /Title (a2) /Parent 7 0 R >>"},
         "root 3"},
        {"only a closed item",
         {"<< /Title (a) /Parent 6 0 R /First 8 0 R /Last 9 0 R /Count -2 >>",
          "<< /Title (a1) /Parent 7 0 R /Next 9 0 R >>", "<< /Title (a2) /Parent 7 0 R >>"},
         "root -"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Has no Count, which is the gap to be filled, and no Last either, so the items must be
        // found through First and Next.
        std::vector<std::string> outline = {"<< /Type /Outlines /First 7 0 R >>"};
        outline.insert(outline.end(), c.items.begin(), c.items.end());
        OpenedDocument opened(PagesPdf(3, outline, " /Outlines 6 0 R"), 0);
        ASSERT_EQ(0L, opened.status);
        ASSERT_EQ(0L, PDF_Document_Fix_Missing_Outlines_Count(opened.document));
        paperon::test::ScopedTempDir dir;
        std::string outlineText = PikeOutline(outlinetest::Save(opened.document, dir, "c.pdf"));
        // Only the line of the root is compared; the items below it are not part of this check.
        EXPECT_EQ(c.root, outlineText.substr(0, outlineText.find('\n')));
    }
}

}  // namespace
