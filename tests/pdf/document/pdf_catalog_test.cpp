// The catalog's optional-content state: whether the default configuration's
// OFF array names a group, through nested arrays and references as files may
// hold them, loops and shared arrays included.
#include "document/pdf_catalog.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "file/pdf_xref_trailer.h"
#include "objects/pdf_object.h"
#include "pdf_open_support.h"

namespace {

using pdftest::FileBuilder;
using pdftest::OpenedDocument;

// Builds a complete file from object texts. The caller has to supply object 1, which the trailer
// names as root; the page tree and the two groups are filled in here. Since emplace leaves an
// existing key alone, a test could bring its own object 2, 20 or 21. The map is taken by value
// because it is added to.
std::string FileOf(std::map<uint64_t, std::string> objects) {
    objects.emplace(2, "<</Type/Pages/Kids[]/Count 0>>");
    objects.emplace(20, "<</Type/OCG/Name(A)>>");
    objects.emplace(21, "<</Type/OCG/Name(B)>>");
    FileBuilder builder;
    std::map<uint64_t, FileBuilder::Entry> entries;
    for (const auto& [number, text] : objects)
        entries[number] = {'n', builder.Object(number, text), 0};
    // The table comes after the objects because its entries hold what the builder returned for
    // each of them. Size has to be one more than the highest number; the map is sorted, so its
    // last key gives it, for example 22 when object 21 is the last. Numbers in between may stay
    // unused.
    builder.Table(entries, "/Size " + std::to_string(objects.rbegin()->first + 1) + "/Root 1 0 R");
    return builder.bytes;
}

// The text is pasted in as it stands, so a row can pass an array, a reference or even a number as
// OFF. Both groups are always listed in OCGs, which leaves OFF as the one thing that varies.
std::string CatalogWithOff(const std::string& off) {
    return "<</Type/Catalog/Pages 2 0 R/OCProperties<</OCGs[20 0 R 21 0 R]/D<</OFF " + off +
           ">>>>>>";
}

struct Opened {
    OpenedDocument document;
    // The status is checked with EXPECT because gtest's ASSERT macros return from the function,
    // which a constructor does not allow. A failed open is therefore recorded, but the test goes
    // on.
    explicit Opened(const std::map<uint64_t, std::string>& objects) : document(FileOf(objects), 0) {
        EXPECT_STATUS_OK(document.status);
    }
    PDF_Object_S* Object(uint64_t number) {
        return PDF_Xref_Trailer__Get_Object(document.File()->mainSection, number);
    }
    // Gives 1 when the OFF array of object 1 names the group and 0 otherwise.
    int Off(uint64_t group) { return PDF_Catalog__Get_OCG_Initial_Off(Object(1), Object(group)); }
    // No walk mark may stay behind on any object of the file.
    bool AnyMarkLeft() {
        // The flag sits on the object and outlives the call that set it. Were one left behind, a
        // later search could take that array for one already visited and overlook the groups in
        // it, so the whole table is checked.
        PDF_Xref_S* table = document.File()->mainSection->xref;
        for (PDF_Object_S* o = PDF_Xref__Get_First_Object(table); o;
             o = PDF_Xref__Get_Next_Object(table))
            if (PDF_Object__Get_Followed_Ref_Flag(o)) return true;
        return false;
    }
};

TEST(PdfCatalogInitialOff, GroupsNamedByTheOffArray) {
    // The row with the array that holds itself shows two duties at once: object 30 must not be
    // entered again, yet the search has to go on to its next element, group 21. In the row "no D"
    // the OFF array stands directly in OCProperties, where it must not count.
    const struct {
        const char* name;
        std::map<uint64_t, std::string> objects;
        int a, b;  // expected for groups 20 and 21
    } rows[] = {
        {"listed directly", {{1, CatalogWithOff("[21 0 R]")}}, 0, 1},
        {"empty", {{1, CatalogWithOff("[]")}}, 0, 0},
        {"nested arrays", {{1, CatalogWithOff("[[[20 0 R]]]")}}, 1, 0},
        {"array objects through references",
         {{1, CatalogWithOff("30 0 R")}, {30, "[31 0 R]"}, {31, "32 0 R"}, {32, "[20 0 R]"}},
         1,
         0},
        {"an array that holds itself",
         {{1, CatalogWithOff("30 0 R")}, {30, "[30 0 R 21 0 R]"}},
         0,
         1},
        {"two arrays holding each other",
         {{1, CatalogWithOff("[30 0 R]")}, {30, "[31 0 R]"}, {31, "[30 0 R 20 0 R]"}},
         1,
         0},
        {"dictionaries are not searched",
         {{1, CatalogWithOff("[<</G 20 0 R>> 33 0 R]")}, {33, "<</G 21 0 R>>"}},
         0,
         0},
        {"OCProperties and D through references",
         {{1, "<</Type/Catalog/Pages 2 0 R/OCProperties 34 0 R>>"},
          {34, "<</OCGs[20 0 R 21 0 R]/D 35 0 R>>"},
          {35, "<</OFF[20 0 R]/ON[21 0 R]>>"}},
         1,
         0},
        {"only ON", {{1, "<</Type/Catalog/Pages 2 0 R/OCProperties<</D<</ON[21 0 R]>>>>>>"}}, 0, 0},
        {"no D", {{1, "<</Type/Catalog/Pages 2 0 R/OCProperties<</OFF[21 0 R]>>>>"}}, 0, 0},
        {"no OCProperties", {{1, "<</Type/Catalog/Pages 2 0 R>>"}}, 0, 0},
        {"OFF not an array", {{1, CatalogWithOff("5")}}, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Opened opened(row.objects);
        // Both groups are looked up in the same open file, so the second answer also depends on
        // the first search having cleared its marks.
        EXPECT_EQ(row.a, opened.Off(20));
        EXPECT_EQ(row.b, opened.Off(21));
        EXPECT_FALSE(opened.AnyMarkLeft());
    }
}

// Shared arrays are walked once each: 60 levels of [next next] would be 2^60
// paths when every one was followed.
TEST(PdfCatalogInitialOff, SharedArraysAreWalkedOnce) {
    // Objects 100 to 159 each name the next one twice, and object 160 ends the chain with the
    // group. Group 20 is the hard case: it is never found, so the search cannot stop early and has
    // to exhaust every array.
    std::map<uint64_t, std::string> objects = {{1, CatalogWithOff("100 0 R")}};
    const uint64_t kLevels = 60;
    for (uint64_t i = 0; i < kLevels; ++i) {
        std::string next = std::to_string(101 + i) + " 0 R";
        objects[100 + i] = "[" + next + " " + next + "]";
    }
    objects[100 + kLevels] = "[21 0 R]";
    Opened opened(objects);
    EXPECT_EQ(0, opened.Off(20));
    EXPECT_EQ(1, opened.Off(21));
    EXPECT_FALSE(opened.AnyMarkLeft());
}

// Nesting deeper than the library's bound is not followed to its end.
TEST(PdfCatalogInitialOff, DeepNestingStopsAtTheBound) {
    // Objects 100 to 2099 form a chain of single references, and object 2100 at its end does name
    // group 21. The expected 0 therefore comes from the search giving up on the way. Together with
    // the test above, this fixes the bound only loosely: 60 levels must be followed, 2000 must
    // not.
    std::map<uint64_t, std::string> objects = {{1, CatalogWithOff("100 0 R")}};
    const uint64_t kLevels = 2000;
    for (uint64_t i = 0; i < kLevels; ++i)
        objects[100 + i] = "[" + std::to_string(101 + i) + " 0 R]";
    objects[100 + kLevels] = "[21 0 R]";
    Opened opened(objects);
    EXPECT_EQ(0, opened.Off(21));
    // Giving up at the bound is a separate way out of the search, and it too must clear the marks
    // it set going down.
    EXPECT_FALSE(opened.AnyMarkLeft());
}

TEST(PdfCatalogInitialOff, NullArgumentsAreNotOff) {
    // Object 40 is an array that names group 21, yet it is no catalog. Passing it shows that OFF
    // is looked for only under its keys and not in whatever array is handed in.
    Opened opened({{1, CatalogWithOff("[21 0 R]")}, {40, "[21 0 R]"}});
    EXPECT_EQ(0, PDF_Catalog__Get_OCG_Initial_Off(nullptr, opened.Object(21)));
    EXPECT_EQ(0, PDF_Catalog__Get_OCG_Initial_Off(opened.Object(1), nullptr));
    // A catalog object whose value is no dictionary.
    EXPECT_EQ(0, PDF_Catalog__Get_OCG_Initial_Off(opened.Object(40), opened.Object(21)));
}

}  // namespace
