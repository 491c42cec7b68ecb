// The catalog over its page tree: the pages it gives, the page shown first,
// private data of every page, and page deletion with what points to the page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/pdf_catalog.h"
#include "document/pdf_catalog_test_support.h"
#include "document/pdf_page_test_support.h"
#include "document/pdf_page_tree.h"

namespace {

using pdftest::EntryText;
using pdftest::PageFile;
using pdftest::ThreePages;

// Objects are numbered by their place in the fixture: 1 is the catalog, 2 the tree root, 3 to 5
// the pages, and the five texts given here become 6 to 10. The getters differ in what they hand
// back: some give the referenced object itself, while Names, Lang and AcroForm give the value,
// whether it stood behind a reference or directly in the catalog.
TEST(PdfCatalogEntries, ReferencedEntries) {
    PageFile file = ThreePages(
        "/Outlines 6 0 R/Threads[7 0 R]/StructTreeRoot 8 0 R/Names 9 0 R/Lang 10 0 R/AcroForm<<>>",
        {"<</Type/Outlines>>", "<<>>", "<</Type/StructTreeRoot>>", "<</Dests<<>>>>", "(de-DE)"});
    ASSERT_TRUE(file.ok());
    PDF_Object_S* catalog = file.Object(1);
    EXPECT_EQ(file.Object(2), PDF_Catalog__Get_Page_Tree_Object(catalog));
    EXPECT_EQ(file.Object(6), PDF_Catalog__Get_Outlines_Object(catalog));
    EXPECT_EQ(nullptr, PDF_Catalog__Get_Threads_Object(catalog));  // a direct array
    EXPECT_EQ(file.Object(8), PDF_Catalog__Get_StructTree(catalog));
    EXPECT_EQ(file.Dictionary(9), PDF_Catalog__Get_Names_Dictionary(catalog));
    EXPECT_EQ("(de-DE)", file.Text(PDF_Catalog__Get_Default_Language(catalog)));
    EXPECT_EQ(PDF_DATA_DICTIONARY, PDF_Data_Object__Type(PDF_Catalog__Get_AcroForm_Data(catalog)));
    // Page indexes start at 0, so index 1 is object 4. Index 3 is one past the last page and gives
    // null.
    EXPECT_EQ(file.Object(4), PDF_Catalog__Get_Page_Object(catalog, 1));
    EXPECT_EQ(nullptr, PDF_Catalog__Get_Page_Object(catalog, 3));

    // The new language goes in as plain text and must come back as a PDF string, so the
    // parentheses within it have to be escaped; unescaped they would read as part of the string's
    // own delimiters. The entry held a reference before, and the getter must still find the new
    // value.
    ASSERT_STATUS_OK(PDF_Catalog__Replace_Default_Language(file.File(), catalog, "fr (CA)"));
    EXPECT_EQ("(fr \\(CA\\))", file.Text(PDF_Catalog__Get_Default_Language(catalog)));
    // Replacing the language on a null catalog succeeds and does nothing, and the getters answer
    // null with null. Removing private data and deleting a page are stricter and return an
    // argument error.
    EXPECT_STATUS_OK(PDF_Catalog__Replace_Default_Language(file.File(), nullptr, "x"));
    EXPECT_EQ(nullptr, PDF_Catalog__Get_Names_Dictionary(nullptr));
    EXPECT_EQ(nullptr, PDF_Catalog__Get_Page_Tree_Object(nullptr));
}

// The first page shown, for OpenAction values as files hold them: objects 6
// on are action dictionaries the rows chain.

TEST(PdfCatalogEntries, FirstDisplayedPage) {
    // The rows separate two kinds of "no page". Where the actions are well formed but none names a
    // page, as with JavaScript alone or a closed loop, the first page (object 3) is expected.
    // Where a destination or action is malformed, such as a GoTo without an array or an action
    // without S, the result is null. In the self-naming row, object 6 lists itself and then 7, so
    // the walk has to pass over the repeat and go on to 7, which leads to page 5.
    const struct {
        const char* name;
        std::string openAction;
        std::vector<std::string> more;
        uint64_t page;  // object number, 0 for null
    } rows[] = {
        {"no OpenAction", "", {}, 3},
        {"destination array", "[5 0 R/Fit]", {}, 5},
        {"destination by reference", "6 0 R", {"[4 0 R/XYZ 0 0 0]"}, 4},
        {"destination without a page reference", "[1/Fit]", {}, 0},
        {"GoTo", "<</S/GoTo/D[4 0 R/Fit]>>", {}, 4},
        {"GoTo with D by reference", "<</S/GoTo/D 6 0 R>>", {"[5 0 R/Fit]"}, 5},
        {"GoTo without array", "<</S/GoTo/D(name)>>", {}, 0},
        {"no S", "<</D[4 0 R]>>", {}, 0},
        {"JavaScript only", "<</S/JavaScript/JS(1)>>", {}, 3},
        {"JavaScript then GoTo", "<</S/JavaScript/Next 6 0 R>>", {"<</S/GoTo/D[5 0 R/Fit]>>"}, 5},
        {"Next array: first that names a page",
         "<</S/Named/N/NextPage/Next[6 0 R 7 0 R 8 0 R]>>",
         {"<</S/URI/URI(a)>>", "<</S/GoTo/D[4 0 R]>>", "<</S/GoTo/D[5 0 R]>>"},
         4},
        {"Next array with a malformed action", "<</S/URI/Next[6 0 R]>>", {"<</D[4 0 R]>>"}, 0},
        {"Next neither array nor dictionary", "<</S/URI/Next 5>>", {}, 0},
        {"Next array element no dictionary", "<</S/URI/Next[5]>>", {}, 0},
        {"a loop of actions without page",
         "6 0 R",
         {"<</S/URI/Next 7 0 R>>", "<</S/URI/Next[6 0 R 7 0 R]>>"},
         3},
        {"an action naming itself, then a page",
         "6 0 R",
         {"<</S/URI/Next[6 0 R 7 0 R]>>", "<</S/GoTo/D[5 0 R]>>"},
         5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The blank after the key matters for values such as "6 0 R", which would otherwise run
        // into the name. An empty text leaves the whole entry out, which is not the same as an
        // entry with an empty value.
        PageFile file =
            ThreePages(row.openAction.empty() ? "" : "/OpenAction " + row.openAction, row.more);
        ASSERT_TRUE(file.ok());
        PDF_Object_S* expected = row.page ? file.Object(row.page) : nullptr;
        EXPECT_EQ(expected, PDF_Catalog__Get_First_Displayed_Page_Object(file.Object(1)));
    }
}

TEST(PdfCatalogCreate, NewCatalogHoldsTypeAndPages) {
    PageFile file = ThreePages("");
    ASSERT_TRUE(file.ok());
    PDF_Object_S* catalog = nullptr;
    // This makes a second catalog over the page tree that catalog 1 already uses, so both name
    // object 2 until the new one is deleted below.
    ASSERT_STATUS_OK(PDF_Catalog__New(&catalog, file.File(), file.Object(2)));
    EXPECT_EQ(PDF_OBJECT_CATALOG, PDF_Object__Type(catalog));
    EXPECT_EQ("<</Type/Catalog/Pages 2 0 R>>", file.Text(PDF_Object__Get_Data(catalog)));
    // The new catalog must serve page lookups at once, with no saving or reopening in between.
    EXPECT_EQ(file.Object(4), PDF_Catalog__Get_Page_Object(catalog, 1));
    EXPECT_STATUS_OK(PDF_Object__Delete(&catalog, file.File(), PDF_DELETE_RELEASE));
    // Without a place to store the result the call is refused with an argument error.
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Catalog__New(nullptr, file.File(), file.Object(2)));
}

TEST(PdfCatalogPrivateData, PieceInfoOfCatalogAndPagesGoes) {
    // Object 6 is reached only through the catalog's PieceInfo. Object 7 is named twice, by the
    // catalog's Extra entry and by the third page's PieceInfo. The first page holds an empty
    // PieceInfo directly and the second page has none, so the removal also has to cope with a page
    // where there is nothing to remove.
    PageFile file =
        ThreePages("/PieceInfo<</App<</Private 6 0 R>>>>/Extra 7 0 R",
                   {"<</Data 1>>", "<</Kept 1>>"}, {"/PieceInfo<<>>", "", "/PieceInfo 7 0 R"});
    ASSERT_TRUE(file.ok());
    // This is the one test here that reads reference counts, and the one that links the file
    // first.
    file.Link();
    ASSERT_STATUS_OK(PDF_Catalog__Remove_Private_Data(file.Object(1), file.File()));
    EXPECT_EQ("(absent)", EntryText(file, 1, "PieceInfo"));
    // Left without references for the clean-up before writing.
    EXPECT_EQ(0u, PDF_Object__Num_Referencings(file.Object(6)));
    // Object 7 loses the reference from page 5 and keeps the one from Extra, so exactly one is
    // left. A count of 0 would mean an unrelated entry was dropped, and 2 that the page's
    // reference was not given up.
    EXPECT_EQ(1u, PDF_Object__Num_Referencings(file.Object(7)));
    EXPECT_EQ("(absent)", EntryText(file, 3, "PieceInfo"));
    EXPECT_EQ("(absent)", EntryText(file, 5, "PieceInfo"));
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Catalog__Remove_Private_Data(nullptr, file.File()));
}

// Deleted indexes 0, 1 and 2 stand for objects 3, 4 and 5. Each form of OpenAction, the plain
// destination and the GoTo action, is tried once with its own page deleted and once with another
// page deleted, so dropping the entry on every deletion would fail as surely as never dropping it.
TEST(PdfCatalogDeletePage, OpenActionGoesOnlyWithItsPage) {
    const struct {
        const char* name;
        std::string openAction;
        uint64_t deleted;  // index
        bool kept;
    } rows[] = {
        {"destination to the page", "[4 0 R/Fit]", 1, false},
        {"GoTo to the page", "<</S/GoTo/D[4 0 R/Fit]>>", 1, false},
        {"destination to another page", "[4 0 R/Fit]", 0, true},
        {"GoTo to another page", "<</S/GoTo/D[3 0 R/Fit]>>", 2, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // No blank is needed after the key here, since each value opens with a bracket that ends
        // the name by itself.
        PageFile file = ThreePages("/OpenAction" + row.openAction);
        ASSERT_TRUE(file.ok());
        // The page is fetched before the deletion because the index names a different page, or
        // none, afterwards. The pointer is later only compared, to show that neither remaining
        // index still gives that page.
        PDF_Object_S* page = PDF_Catalog__Get_Page_Object(file.Object(1), row.deleted);
        ASSERT_STATUS_OK(PDF_Catalog__Delete_Page(file.Object(1), file.File(), row.deleted));
        EXPECT_EQ(row.kept, EntryText(file, 1, "OpenAction") != "(absent)");
        EXPECT_EQ(2u, PDF_Page_Tree__Number_Of_Pages(file.Object(2)));
        for (uint64_t i = 0; i < 2; ++i)
            EXPECT_NE(page, PDF_Catalog__Get_Page_Object(file.Object(1), i));
    }
}

TEST(PdfCatalogDeletePage, PageEntriesAndNamedDestinationsGo) {
    // Names a and c both lead to object 4, one as a bare array and one through a dictionary with
    // D, while b leads to object 3. Both forms have to be recognised for the name list to come out
    // right.
    PageFile file = ThreePages(
        "/Names<</Dests<</Names[(a)[4 0 R/Fit](b)[3 0 R/Fit](c)<</D[4 0 R/XYZ]>>]>>>>", {"<<>>"},
        {"", "/Thumb 6 0 R/B[]/Dur 2/Trans<<>>/Annots[]/AA<<>>/Metadata 6 0 R/Rotate 90", ""});
    ASSERT_TRUE(file.ok());
    ASSERT_STATUS_OK(PDF_Catalog__Delete_Page(file.Object(1), file.File(), 1));
    // The page object is still in the file after the deletion, but stripped: thumbnail, beads,
    // timing, transition, annotations, actions and metadata are gone, while Type, Parent and
    // Rotate stay.
    EXPECT_EQ("<</Type/Page/Parent 2 0 R/Rotate 90>>",
              file.Text(PDF_Object__Get_Data(file.Object(4))));
    // A name and its destination leave the list as a pair. Removing just one of them would shift
    // the rest and pair names with the wrong values.
    EXPECT_EQ("<</Dests<</Names[(b) [3 0 R /Fit]]>>>>", EntryText(file, 1, "Names"));
}

TEST(PdfCatalogDeletePage, Failures) {
    PageFile file = ThreePages("");
    ASSERT_TRUE(file.ok());
    // With three pages the highest valid index is 2, so 3 is the nearest one that must be refused.
    EXPECT_STATUS(PDF_ERR_INDEX, PDF_Catalog__Delete_Page(file.Object(1), file.File(), 3));
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Catalog__Delete_Page(nullptr, file.File(), 0));
    // The refused calls must leave the tree as it was, with its count still at three.
    EXPECT_EQ(3u, PDF_Page_Tree__Number_Of_Pages(file.Object(2)));
    // A catalog whose value is no dictionary has no pages either.
    EXPECT_STATUS(PDF_ERR_INDEX, PDF_Catalog__Delete_Page(file.Object(3), file.File(), 0));
}

}  // namespace
