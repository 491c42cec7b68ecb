// Page objects: the parsed record (boxes and rotation inherited up the tree,
// the crop intersection, resources counts), hostile Parent chains, the entry
// setters and deletions, link removal, and inherited data pushed down.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/pdf_page_test_support.h"
#include "test_support.h"

namespace {

using pdftest::PageFile;
using pdftest::PageTree;

// root and page are raw dictionary text, set into the tree's root node (object 2) and its one page
// (object 3). An empty string leaves that level without the entries, which is how a row chooses
// between an own value and an inherited one.
struct RecordCase {
    const char* name;
    std::string root, page;
    // A row with a nonzero status expects no record at all, so its remaining fields are fillers
    // that are never compared.
    long status;
    double rect[4];
    // Counts quarter turns after reduction to one full turn: 450 - 360 = 90 gives 1, -270 + 360 =
    // 90 gives 1, and -90 gives 3. An angle that is no multiple of 90 reads as 4, a value the
    // setter has no angle for.
    uint8_t rotation;
    // Size is the box's extent times the user unit, divided by 72. The box [0 0 72 144] with unit
    // 2 gives 2 by 4 while rect keeps its unscaled numbers. Rotation does not swap the two: the
    // row with -90 still expects 290 / 72 as the width.
    double width, height;
};

// The rect is the overlap of MediaBox and CropBox. A crop of [-10 500 700 900] on [0 0 612 792]
// becomes [0 500 612 792], so the height is 292 / 72. With no overlap, or no usable MediaBox, the
// call still succeeds and reports an all-zero rect; a malformed CropBox counts as none, which
// leaves the MediaBox in force.
TEST(PdfPageRecord, BoxesRotationAndUnitFromThePageAndItsAncestors) {
    const RecordCase cases[] = {
        {"corners given the other way round",
         "",
         "/MediaBox[612 792 0 0]",
         0,
         {0, 0, 612, 792},
         0,
         8.5,
         11},
        {"crop narrows",
         "",
         "/MediaBox[0 0 612 792]/CropBox[100 100 300 300]",
         0,
         {100, 100, 300, 300},
         0,
         200 / 72.0,
         200 / 72.0},
        {"crop sticking out is cut",
         "",
         "/MediaBox[0 0 612 792]/CropBox[-10 500 700 900]",
         0,
         {0, 500, 612, 792},
         0,
         8.5,
         292 / 72.0},
        {"crop outside leaves nothing",
         "",
         "/MediaBox[0 0 612 792]/CropBox[700 700 800 800]",
         0,
         {0, 0, 0, 0},
         0,
         0,
         0},
        {"no MediaBox anywhere", "", "", 0, {0, 0, 0, 0}, 0, 0, 0},
        {"user unit", "", "/MediaBox[0 0 72 144]/UserUnit 2", 0, {0, 0, 72, 144}, 0, 2, 4},
        {"boxes and rotation inherited",
         "/MediaBox[0 0 600 800]/CropBox[10 20 300 400]/Rotate -90",
         "",
         0,
         {10, 20, 300, 400},
         3,
         290 / 72.0,
         380 / 72.0},
        {"page's own Rotate wins",
         "/Rotate 90",
         "/MediaBox[0 0 10 10]/Rotate 0",
         0,
         {0, 0, 10, 10},
         0,
         10 / 72.0,
         10 / 72.0},
        {"45 degrees",
         "",
         "/MediaBox[0 0 10 10]/Rotate 45",
         0,
         {0, 0, 10, 10},
         4,
         10 / 72.0,
         10 / 72.0},
        {"720 degrees",
         "",
         "/MediaBox[0 0 10 10]/Rotate 720",
         0,
         {0, 0, 10, 10},
         0,
         10 / 72.0,
         10 / 72.0},
        {"450 degrees",
         "",
         "/MediaBox[0 0 10 10]/Rotate 450",
         0,
         {0, 0, 10, 10},
         1,
         10 / 72.0,
         10 / 72.0},
        {"-270 degrees",
         "",
         "/MediaBox[0 0 10 10]/Rotate -270",
         0,
         {0, 0, 10, 10},
         1,
         10 / 72.0,
         10 / 72.0},
        {"Rotate not a number",
         "",
         "/MediaBox[0 0 10 10]/Rotate/East",
         0,
         {0, 0, 10, 10},
         0,
         10 / 72.0,
         10 / 72.0},
        {"zero user unit", "", "/MediaBox[0 0 10 10]/UserUnit 0", -76, {}, 0, 0, 0},
        {"resources no dictionary", "", "/MediaBox[0 0 10 10]/Resources[1 2]", -76, {}, 0, 0, 0},
        // A box of another form reads as no box, as a missing one does.
        {"box element no number", "", "/MediaBox[0 0 10 (x)]", 0, {0, 0, 0, 0}, 0, 0, 0},
        {"box of three numbers", "", "/MediaBox[0 0 10]", 0, {0, 0, 0, 0}, 0, 0, 0},
        {"crop that is no box",
         "",
         "/MediaBox[0 0 10 10]/CropBox[0 0 5]",
         0,
         {0, 0, 10, 10},
         0,
         10 / 72.0,
         10 / 72.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PageFile doc(PageTree(c.root, {c.page}));
        ASSERT_TRUE(doc.ok());
        PDF_Page_Properties_S p;
        EXPECT_STATUS(c.status, PDF_Page__Get_Properties(doc.Object(3), doc.File(), &p));
        // After a refusal nothing is promised about p, which was not initialised here, so its
        // fields must not be read.
        if (c.status != 0) continue;
        for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(c.rect[i], p.rect[i]) << i;
        EXPECT_EQ(c.rotation, p.rotation);
        // The stand-alone getter takes no file and has no status to return, yet it must agree with
        // the record, including the 4 for 45 degrees.
        EXPECT_EQ(c.rotation, PDF_Page__Get_Rotation(doc.Object(3)));
        EXPECT_DOUBLE_EQ(c.width, p.width);
        EXPECT_DOUBLE_EQ(c.height, p.height);
    }
}

// The counts go by name, not by distinct object: Im1 and Im9 both refer to object 4 and count as
// two images, while Fm1 is the one form.
TEST(PdfPageRecord, CountsResourcesInForceAndReadsThumbnail) {
    // With a single page as object 3 these become objects 4 (image), 5 (form) and 6 (font). The
    // resources text and the Thumb entry refer to them by those numbers, so the order here must
    // not change.
    const std::vector<std::string> more = {
        pdftest::StreamObject("x",
                              "/Type/XObject/Subtype/Image/Width 1/Height 1"
                              "/ColorSpace/DeviceGray/BitsPerComponent 8"),
        pdftest::StreamObject("", "/Type/XObject/Subtype/Form/BBox[0 0 1 1]"),
        "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>",
    };
    const std::string resources =
        "/Resources<</XObject<</Im1 4 0 R/Fm1 5 0 R/Im9 4 0 R>>"
        "/Font<</F1 6 0 R>>>>";
    // Both rounds expect the same numbers: it must make no difference to the record whether the
    // resources stand in the page or in its parent.
    for (bool inherited : {false, true}) {
        SCOPED_TRACE(inherited ? "inherited" : "own");
        auto objects = PageTree(inherited ? resources : "",
                                {"/MediaBox[0 0 1 1]/Thumb 4 0 R" + (inherited ? "" : resources)});
        // Pages are objects 3 on: the others follow.
        objects.insert(objects.end(), more.begin(), more.end());
        PageFile doc(objects);
        ASSERT_TRUE(doc.ok());
        PDF_Page_Properties_S p;
        ASSERT_STATUS_OK(PDF_Page__Get_Properties(doc.Object(3), doc.File(), &p));
        EXPECT_EQ(2u, p.imageCount);
        EXPECT_EQ(1u, p.formCount);
        EXPECT_EQ(1u, p.fontCount);
        EXPECT_EQ(PDF_Object__ID(doc.Object(4)), p.thumbnailId);
        EXPECT_EQ(0u, p.changeable);  // no contents
        // The page's own entries never mention the font directly. In the inherited round object 6
        // can be found only by following Parent up to the resources there.
        EXPECT_EQ(1, PDF_Page__Uses_Object(doc.Object(3), PDF_Object__ID(doc.Object(6)), true));
    }
}

// Every lookup that climbs Parent needs a bound, since a damaged file can close the chain into a
// ring. The first half has such a ring, the second a straight chain that is merely very long.
TEST(PdfPageRecord, ParentChainsThatLoopOrRunDeepEndWithAnError) {
    // Page 3 -> node 4 -> node 5 -> node 4: no MediaBox on the way.
    PageFile loop({"<</Type/Catalog/Pages 4 0 R>>", "<<>>", "<</Type/Page/Parent 4 0 R>>",
                   "<</Type/Pages/Parent 5 0 R/Kids[3 0 R]/Count 1>>",
                   "<</Type/Pages/Parent 4 0 R/Kids[4 0 R]/Count 1>>"});
    ASSERT_TRUE(loop.ok());
    PDF_Page_Properties_S p;
    EXPECT_STATUS(-76, PDF_Page__Get_Properties(loop.Object(3), loop.File(), &p));
    // These two getters have no status to report through, so a ring shows up as the same answer as
    // a missing entry: null for the box and 0 for the rotation.
    EXPECT_EQ(nullptr, PDF_Page__Get_MediaBox(loop.Object(3)));
    EXPECT_EQ(0, PDF_Page__Get_Rotation(loop.Object(3)));
    double rect[4];
    EXPECT_STATUS(-76, PDF_Page__Get_Page_Rect(loop.Object(3), rect));
    // Object 1 is the catalog, which nothing on the page's chain refers to. The search therefore
    // has to go round the ring, notice that and give up with a plain no.
    EXPECT_EQ(0, PDF_Page__Uses_Object(loop.Object(3), 1, true));

    // A chain of n nodes above the page, the top one holding the box.
    for (size_t n : {40, 70}) {
        SCOPED_TRACE(n);
        // The page is object 2 here, not 3. The nodes start at object 3, which is the page's
        // direct parent, and each one names the next higher number as its own parent.
        std::vector<std::string> objects = {"<</Type/Catalog/Pages 3 0 R>>",
                                            "<</Type/Page/Parent 3 0 R>>"};
        for (size_t i = 0; i < n; ++i) {
            uint64_t number = 3 + i;
            // For n = 40 the nodes are objects 3 to 42, and the last of them, with i = 39, carries
            // the box instead of a Parent. A reader has to climb the whole chain to find any
            // MediaBox.
            objects.push_back(i + 1 < n
                                  ? "<</Type/Pages/Parent " + std::to_string(number + 1) + " 0 R>>"
                                  : "<</Type/Pages/MediaBox[0 0 5 5]/Resources<<>>>>");
        }
        PageFile deep(objects);
        ASSERT_TRUE(deep.ok());
        // 40 levels are read and 70 are refused. The deep chain is well formed and ends, so the
        // error comes from the depth limit and not from loop detection.
        EXPECT_STATUS(n < 64 ? 0 : -76, PDF_Page__Get_Properties(deep.Object(2), deep.File(), &p));
        EXPECT_EQ(n < 64, PDF_Page__Get_MediaBox(deep.Object(2)) != nullptr);
    }
}

// The record is read once before any change and again after each group of changes. If a setter
// left an earlier record in use, the later reads would still show the old values.
TEST(PdfPageRecord, ChangesTheRecordReflectsReachTheNextReader) {
    PageFile doc(PageTree("", {"/MediaBox[0 0 10 10]/CropBox[0 0 5 5]/Rotate 90"},
                          {pdftest::StreamObject("")}));
    ASSERT_TRUE(doc.ok());
    PDF_Object_S* page = doc.Object(3);
    PDF_Page_Properties_S p;
    ASSERT_STATUS_OK(PDF_Page__Get_Properties(page, doc.File(), &p));
    EXPECT_EQ(1, p.rotation);
    EXPECT_DOUBLE_EQ(5, p.rect[2]);

    // The rows build on one another. Code 0 removes Rotate instead of writing 0, and the refused
    // code 5 comes last so that the entry must still be absent afterwards.
    const struct {
        uint8_t code;
        long status;
        const char* written;  // Rotate afterwards, "" when absent
    } rotations[] = {{2, 0, "180"}, {3, 0, "270"}, {1, 0, "90"}, {0, 0, ""}, {5, -22, ""}};
    for (const auto& r : rotations) {
        SCOPED_TRACE(static_cast<int>(r.code));
        EXPECT_STATUS(r.status, PDF_Page__Set_Rotation(page, doc.File(), r.code));
        PDF_Data_Object_S* rotate = PDF_Dictionary__Get_Value(doc.Dictionary(3), "Rotate");
        EXPECT_EQ(r.written, rotate ? doc.Text(rotate) : "");
        ASSERT_STATUS_OK(PDF_Page__Get_Properties(page, doc.File(), &p));
        // The refused row expects 0 because the row before it had set the rotation to 0; a failed
        // call leaves that in place.
        EXPECT_EQ(r.status == 0 ? r.code : 0, p.rotation);
    }

    // One empty stream serves as both thumbnail and metadata. Neither setter asks for the entries
    // an image or a metadata stream would normally have.
    ASSERT_STATUS_OK(PDF_Page__Set_Thumbnail(page, doc.File(), doc.Object(4)));
    ASSERT_STATUS_OK(PDF_Page__Set_Metadata(page, doc.File(), doc.Object(4)));
    ASSERT_STATUS_OK(PDF_Page__Get_Properties(page, doc.File(), &p));
    EXPECT_EQ(PDF_Object__ID(doc.Object(4)), p.thumbnailId);
    EXPECT_EQ(doc.Object(4), PDF_Page__Get_Metadata(page));
    // Flags combine, so one call removes both entries. Without the crop the rect falls back to the
    // MediaBox, and its right edge goes from 5 to 10.
    ASSERT_STATUS_OK(PDF_Page__Delete_Properties(page, doc.File(),
                                                 PDF_PAGE_DELETE_THUMB | PDF_PAGE_DELETE_CROPBOX));
    ASSERT_STATUS_OK(PDF_Page__Get_Properties(page, doc.File(), &p));
    EXPECT_EQ(0u, p.thumbnailId);
    EXPECT_DOUBLE_EQ(10, p.rect[2]);  // the crop went

    // A page made here gets its record like any other.
    PDF_Object_S* made = nullptr;
    // Neither resources nor contents are given. The new page is not hung into the page tree, so
    // its record has to come from its own entries alone.
    ASSERT_STATUS_OK(PDF_Page__New(&made, doc.File(), 0, 0, 100, 50, nullptr, nullptr, 1));
    EXPECT_STATUS(-76, PDF_Page__Set_Rotation(doc.Object(4), doc.File(), 1));  // no page
    // Copying fills a gap and never replaces a box. The source page is 10 wide, so the 100 checked
    // below shows that the new page kept its own.
    ASSERT_STATUS_OK(PDF_Page__Copy_Mediabox(made, page, doc.File()));         // it has one: kept
    ASSERT_STATUS_OK(PDF_Page__Get_Properties(made, doc.File(), &p));
    EXPECT_DOUBLE_EQ(100, p.rect[2]);
    EXPECT_DOUBLE_EQ(1, p.userUnit);
    EXPECT_STATUS_OK(PDF_Object__Delete(&made, doc.File(), PDF_DELETE_RELEASE));
}

// The expected text fixes number formatting as well as order. Box coordinates are written with at
// most three decimals, 841.8898 becoming 841.89, while the user unit keeps ten, as in
// 0.3333333333.
TEST(PdfPageNew, WritesTheEntriesInOrder) {
    PageFile doc(PageTree("", {"/MediaBox[0 0 1 1]"}, {pdftest::StreamObject("")}));
    ASSERT_TRUE(doc.ok());
    PDF_File_S* file = doc.File();
    const struct {
        // A unit of 1 is the default in PDF and is left out of the dictionary; any other unit in
        // these rows is written as the last entry.
        double unit;
        bool resources;
        const char* text;
    } cases[] = {
        {1, true,
         "<</Type/Page/MediaBox[0 0 595.276 841.89]/Resources<</ProcSet[/PDF]>>"
         "/Contents 4 0 R>>"},
        {2.5, false, "<</Type/Page/MediaBox[0 0 595.276 841.89]/Contents 4 0 R/UserUnit 2.5>>"},
        {1.0 / 3, false,
         "<</Type/Page/MediaBox[0 0 595.276 841.89]/Contents 4 0 R/UserUnit 0.3333333333>>"},
    };
    for (const auto& c : cases) {
        PDF_Data_Object_S* resources = nullptr;
        if (c.resources) {
            // The value is built from the inside out: the name goes into an array, the array is
            // wrapped as a data object and stored under ProcSet, and the dictionary is wrapped in
            // turn. The test deletes none of these pieces itself, only the page that receives
            // them.
            PDF_Dictionary_S* dictionary = nullptr;
            ASSERT_STATUS_OK(PDF_Dictionary__New(&dictionary, file));
            PDF_Array_S* sets = nullptr;
            ASSERT_STATUS_OK(PDF_Array__New(&sets, file));
            ASSERT_STATUS_OK(PDF_Array__Add_Name(sets, file, "PDF"));
            PDF_Data_Object_S* value = nullptr;
            ASSERT_STATUS_OK(PDF_Data_Object__New(&value, file, PDF_DATA_ARRAY, sets));
            ASSERT_STATUS_OK(PDF_Dictionary__Add_Data(dictionary, file, "ProcSet", value));
            ASSERT_STATUS_OK(
                PDF_Data_Object__New(&resources, file, PDF_DATA_DICTIONARY, dictionary));
        }
        PDF_Object_S* page = nullptr;
        ASSERT_STATUS_OK(
            PDF_Page__New(&page, file, 0, 0, 595.2756, 841.8898, resources, doc.Object(4), c.unit));
        EXPECT_EQ(c.text, doc.Text(PDF_Object__Get_Data(page)));
        EXPECT_EQ(PDF_OBJECT_PAGE, PDF_Object__Type(page));
        // The page goes but its content stream must survive, because the next round passes object
        // 4 again.
        EXPECT_STATUS_OK(PDF_Object__Delete(&page, file, PDF_DELETE_RELEASE));
    }
}

// The page starts with Annots as a reference to an empty array in object 5 and with AF as a
// string, the wrong type. The test first adds entries, then deletes them group by group, so the
// later counts depend on the earlier calls.
TEST(PdfPageEntries, AnnotationsAssociatedFilesStructParentsAndDeletions) {
    PageFile doc(PageTree("",
                          {"/MediaBox[0 0 1 1]/Annots 5 0 R/AA<<>>/BleedBox[0 0 1 1]"
                           "/TrimBox[0 0 1 1]/ArtBox[0 0 1 1]/BoxColorInfo<<>>/B[]/Dur 3"
                           "/Trans<<>>/PieceInfo<<>>/AF(x)"},
                          {"<</Type/Annot/Subtype/Text>>", "[]"}));
    ASSERT_TRUE(doc.ok());
    PDF_Object_S* page = doc.Object(3);
    PDF_File_S* file = doc.File();
    int64_t number = 0;
    // An absent StructParents has a status of its own, -91, which a caller can tell apart from the
    // -76 given for malformed data.
    EXPECT_STATUS(-91, PDF_Page__Get_StructParent(page, &number));
    ASSERT_STATUS_OK(PDF_Page__Set_StructParent(page, file, 7));
    ASSERT_STATUS_OK(PDF_Page__Get_StructParent(page, &number));
    EXPECT_EQ(7, number);
    // The annotation must land in the array that Annots refers to. Writing a new array into the
    // page would leave object 5 empty.
    ASSERT_STATUS_OK(PDF_Page__Add_Annotation(page, file, doc.Object(4)));
    EXPECT_EQ("[4 0 R]", doc.Text(PDF_Object__Get_Data(doc.Object(5))));  // the referenced array
    EXPECT_EQ(nullptr, PDF_Page__Get_Associated_Files(page));
    // A value of the wrong type is refused and not overwritten. Once the string is deleted, the
    // same call creates the array itself.
    EXPECT_STATUS(-76, PDF_Page__Add_Associated_File(page, file, doc.Object(4)));  // AF a string
    ASSERT_STATUS_OK(PDF_Dictionary__Delete_Entry(doc.Dictionary(3), file, "AF", 0));
    ASSERT_STATUS_OK(PDF_Page__Add_Associated_File(page, file, doc.Object(4)));
    EXPECT_EQ(1u, PDF_Array__Number_Of_Elements(PDF_Page__Get_Associated_Files(page)));

    // Each row pairs the flags of one call with the keys that must vanish. The annotation flag
    // also takes the page's AA. The metadata flag in the last row has nothing to delete, which is
    // no error and adds no key to the list.
    const struct {
        uint32_t flags;
        std::vector<const char*> gone;
    } steps[] = {
        {PDF_PAGE_DELETE_ANNOTS, {"Annots", "AA"}},
        {PDF_PAGE_DELETE_BLEEDBOX | PDF_PAGE_DELETE_TRIMBOX, {"BleedBox", "TrimBox"}},
        {PDF_PAGE_DELETE_ARTBOX | PDF_PAGE_DELETE_BOXCOLORINFO | PDF_PAGE_DELETE_BEADS,
         {"ArtBox", "BoxColorInfo", "B"}},
        {PDF_PAGE_DELETE_DUR | PDF_PAGE_DELETE_TRANS | PDF_PAGE_DELETE_METADATA, {"Dur", "Trans"}},
    };
    for (const auto& step : steps) {
        uint64_t before = PDF_Dictionary__Number_Of_Entries(doc.Dictionary(3));
        ASSERT_STATUS_OK(PDF_Page__Delete_Properties(page, file, step.flags));
        for (const char* key : step.gone)
            EXPECT_EQ(nullptr, PDF_Dictionary__Get_Value(doc.Dictionary(3), key)) << key;
        // The count shows that nothing beyond the listed keys was removed: with two keys in a row,
        // the dictionary must have shrunk by exactly two.
        EXPECT_EQ(before - step.gone.size(), PDF_Dictionary__Number_Of_Entries(doc.Dictionary(3)));
    }
    ASSERT_STATUS_OK(PDF_Page__Remove_Private_Data(page, file));
    EXPECT_EQ(nullptr, PDF_Dictionary__Get_Value(doc.Dictionary(3), "PieceInfo"));
    // StructParents was set at the start and named by no flag, so it has to outlast all the
    // deletions.
    EXPECT_NE(nullptr, PDF_Dictionary__Get_Value(doc.Dictionary(3), "StructParents"));
}

// The actions the A entry holds after link removal, one S per step of the chain.
std::string Chain(PageFile& doc, PDF_Dictionary_S* holder, const char* key) {
    std::string steps;
    // The lookup follows references, so an action written in place and one given as 5 0 R are read
    // alike. A missing key or a value of another type gives null, and the result is then the empty
    // string.
    PDF_Dictionary_S* action =
        static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
            PDF_Dictionary__Get_Value(holder, key), PDF_DATA_DICTIONARY));
    // The guard ends the walk on actions that name each other as Next; one test leaves such a ring
    // in the file on purpose.
    for (int guard = 0; action && guard < 1000; ++guard) {
        auto* s = static_cast<PDF_Name_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
            PDF_Dictionary__Get_Value(action, "S"), PDF_DATA_NAME));
        // An action without a name under S shows as ?, so an empty dictionary left at the end of a
        // chain would be noticed.
        steps += std::string(steps.empty() ? "" : " ") + (s ? PDF_Name__Get(s) : "?");
        PDF_Data_Object_S* next = PDF_Dictionary__Get_Value(action, "Next");
        // An array branches the chain, so it is added as written and the walk stops. The result
        // then looks like URI [<</S/Named/N/NextPage>>], and an array left behind empty would show
        // as URI [].
        if (PDF_Data_Object__Type_Follow(next) == PDF_DATA_ARRAY) {
            steps += " " + doc.Text(next);
            break;
        }
        action = static_cast<PDF_Dictionary_S*>(
            PDF_Data_Object__Get_Data_Of_Type_Follow(next, PDF_DATA_DICTIONARY));
    }
    return steps;
}

// Wraps last from the inside out: depth 2 with s = URI and last = <<>> gives
// <</S/URI/Next<</S/URI/Next<<>>>>>>. There is no space after Next, so last must begin with a
// delimiter such as <<.
std::string Nested(const std::string& s, int depth, const std::string& last) {
    std::string text = last;
    for (int i = 0; i < depth; ++i) text = "<</S/" + s + "/Next" + text + ">>";
    return text;
}

// A removed GoTo is replaced by whatever its Next held, and the key itself goes when nothing
// follows. In the array row the first GoTo gives way to its Named action, the second has no
// follower and drops out, and three elements become two. If the link has a Dest, that alone is
// removed and the A entry stays, even when it is a GoTo.
TEST(PdfPageLinks, GoToActionsLeaveChainsAndTheirFollowersTakeTheirPlace) {
    const struct {
        const char* name;
        std::string annotation;
        std::string chain;  // what the link's A holds afterwards ("" for nothing)
        bool destKept;
    } cases[] = {
        {"GoTo then URI", "/A<</S/GoTo/D[3 0 R/Fit]/Next<</S/URI/URI(a)>>>>", "URI", false},
        {"Dest goes, A stays", "/Dest[3 0 R/Fit]/A<</S/GoTo/D[3 0 R/Fit]>>", "GoTo", false},
        {"lone GoTo", "/A<</S/GoTo/D[3 0 R/Fit]>>", "", false},
        {"GoTo inside a Next array",
         "/A<</S/URI/URI(a)/Next[<</S/GoTo/D[]/Next<</S/Named/N/NextPage>>>> <</S/GoTo/D[]>>"
         " <</S/JavaScript/JS(x)>>]>>",
         "URI [<</S/Named/N/NextPage>> <</S/JavaScript/JS(x)>>]", false},
        {"array left empty", "/A<</S/URI/URI(a)/Next[<</S/GoTo/D[]>>]>>", "URI", false},
        {"GoTo chain deeper than 100", "/A" + Nested("GoTo", 150, "<</S/URI/URI(z)>>"), "", false},
        {"not a link", "", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty annotation text marks the row that is not a link. It becomes a Text annotation
        // with a GoTo of its own, which must be left untouched.
        std::string subtype =
            c.annotation.empty() ? "/Subtype/Text/A<</S/GoTo/D[]>>" : "/Subtype/Link";
        PageFile doc(PageTree("", {"/MediaBox[0 0 1 1]/Annots[4 0 R]"},
                              {"<</Type/Annot" + subtype + c.annotation + ">>"}));
        ASSERT_TRUE(doc.ok());
        ASSERT_STATUS_OK(PDF_Page__Disable_Link_Annotations(doc.Object(3), doc.File()));
        PDF_Dictionary_S* annotation = doc.Dictionary(4);
        if (c.annotation.empty()) {
            EXPECT_EQ("GoTo", Chain(doc, annotation, "A"));
            continue;
        }
        EXPECT_EQ(c.chain, Chain(doc, annotation, "A"));
        EXPECT_EQ(nullptr, PDF_Dictionary__Get_Value(annotation, "Dest"));
    }
}

// Depth is limited whatever the kind of action. This is also why 150 GoTo actions ending in a URI
// leave nothing in the test above: the cut comes before the URI is reached.
TEST(PdfPageLinks, ChainsAreCutAtDepth100AndLoopsEnd) {
    // 150 URI actions: the 101st and everything after it go.
    PageFile deep(PageTree("", {"/MediaBox[0 0 1 1]/Annots[4 0 R]"},
                           {"<</Type/Annot/Subtype/Link/A" + Nested("URI", 150, "<<>>") + ">>"}));
    ASSERT_TRUE(deep.ok());
    ASSERT_STATUS_OK(PDF_Page__Disable_Link_Annotations(deep.Object(3), deep.File()));
    std::string expected = "URI";
    // Starts at 1 because the first URI, which has no space before it, is already there; 99 more
    // make 100.
    for (int i = 1; i < 100; ++i) expected += " URI";
    EXPECT_EQ(expected, Chain(deep, deep.Dictionary(4), "A"));

    // Two actions naming each other as Next; the page's own AA too.
    PageFile loop(
        PageTree("", {"/MediaBox[0 0 1 1]/Annots[4 0 R]/AA<</S/GoTo/D[]/Next 6 0 R>>"},
                 {"<</Type/Annot/Subtype/Link/A 5 0 R/AA<</S/GoTo/D[]>>>>",
                  "<</S/URI/URI(a)/Next 6 0 R>>", "<</S/Named/N/FirstPage/Next 5 0 R>>"}));
    ASSERT_TRUE(loop.ok());
    ASSERT_STATUS_OK(PDF_Page__Disable_Link_Annotations(loop.Object(3), loop.File()));
    // The ring is still there after the call, so Chain runs until its guard stops it. Only the
    // start of the text is compared.
    EXPECT_EQ("URI", Chain(loop, loop.Dictionary(4), "A").substr(0, 3));
    EXPECT_EQ(nullptr, PDF_Dictionary__Get_Value(loop.Dictionary(4), "AA"));
    // The page's AA began with a GoTo, and its follower, the Named action in object 6, has taken
    // its place.
    EXPECT_EQ("Named", Chain(loop, loop.Dictionary(3), "AA").substr(0, 5));

    // Annots must be an array; a dictionary there is reported as an error and not treated as a
    // page without annotations.
    PageFile bad(PageTree("", {"/MediaBox[0 0 1 1]/Annots<<>>"}));
    ASSERT_TRUE(bad.ok());
    EXPECT_STATUS(-76, PDF_Page__Disable_Link_Annotations(bad.Object(3), bad.File()));
}

// Each page draws one of the two images, and the first also uses one of the two fonts. The copy
// for page 3 should therefore hold just Im2 and F2, while ProcSet, which names nothing the content
// calls up, is taken over whole.
TEST(PdfPageResources, InheritedResourcesArePushedDownWithOnlyTheNamesTheContentUses) {
    // The numbering behind the references is: pages 3 and 4, their contents 5 and 6, the image 7,
    // the resources 8, the XObject dictionary 9 and the font 10.
    auto objects = PageTree(
        "/Resources 8 0 R/MediaBox[0 0 9 9]/Rotate 180", {"/Contents 5 0 R", "/Contents 6 0 R"},
        {pdftest::StreamObject("q /Im2 Do Q BT /F2 1 Tf (a) Tj ET"),
         pdftest::StreamObject("/Im1 Do"),
         pdftest::StreamObject("x",
                               "/Subtype/Image/Width 1/Height 1"
                               "/ColorSpace/DeviceGray/BitsPerComponent 8"),
         "<</XObject 9 0 R/Font<</F1 10 0 R/F2 10 0 R>>/ProcSet[/PDF]>>",
         "<</Im1 7 0 R/Im2 7 0 R>>", "<</Type/Font/Subtype/Type1/BaseFont/Courier>>"});
    PageFile doc(objects);
    ASSERT_TRUE(doc.ok());
    doc.Link();
    PDF_Dictionary_S* root = doc.Dictionary(2);
    PDF_Page_Properties_S p;
    ASSERT_STATUS_OK(PDF_Page__Get_Properties(doc.Object(3), doc.File(), &p));
    // Before the push both images count, because the inherited dictionary is taken as it stands,
    // whether or not the content uses its names.
    EXPECT_EQ(2u, p.imageCount);
    // The caller looks up the inherited values and hands them in; null stands for a value the tree
    // does not have, here the crop. The page gains the entries in the order Resources, MediaBox,
    // Rotate, and the referenced XObject dictionary is written out in place so that it can be cut
    // down without touching object 9.
    ASSERT_STATUS_OK(PDF_Page__Copy_Inherited_Data(
        doc.Object(3), doc.File(), PDF_Dictionary__Get_Value(root, "Resources"),
        PDF_Dictionary__Get_Value(root, "MediaBox"), nullptr,
        PDF_Dictionary__Get_Value(root, "Rotate")));
    EXPECT_EQ(
        "<</Type/Page/Parent 2 0 R/Contents 5 0 R/Resources<</XObject<</Im2 7 0 R>>"
        "/Font<</F2 10 0 R>>/ProcSet[/PDF]>>/MediaBox[0 0 9 9]/Rotate 180>>",
        doc.Text(PDF_Object__Get_Data(doc.Object(3))));
    ASSERT_STATUS_OK(PDF_Page__Get_Properties(doc.Object(3), doc.File(), &p));
    // The record must be built anew from the page's own, smaller dictionary; the 2 from the
    // earlier read would be out of date.
    EXPECT_EQ(1u, p.imageCount);
    EXPECT_EQ(1u, p.fontCount);
    EXPECT_EQ(2, p.rotation);
    // The tree's dictionaries and the other page stay as they were.
    EXPECT_EQ("<</Im1 7 0 R/Im2 7 0 R>>", doc.Text(PDF_Object__Get_Data(doc.Object(9))));
    EXPECT_EQ("<</XObject 9 0 R/Font<</F1 10 0 R/F2 10 0 R>>/ProcSet[/PDF]>>",
              doc.Text(PDF_Object__Get_Data(doc.Object(8))));
    // The second page shares the same ancestors but was not passed in, so it gains no entries and
    // goes on inheriting.
    EXPECT_EQ("<</Type/Page/Parent 2 0 R/Contents 6 0 R>>",
              doc.Text(PDF_Object__Get_Data(doc.Object(4))));
}

// What the page's content draws keeps its names: forms drawing each other in
// a ring, a tiling pattern and a Type 3 glyph, names spelled with escapes; a
// form nothing draws keeps none of the names it uses; a content that cannot
// be read keeps every name.
TEST(PdfPageResources, InheritedNamesStayWhenAnythingThePageDrawsUsesThem) {
    const std::string image = pdftest::StreamObject(
        "x", "/Subtype/Image/Width 1/Height 1/ColorSpace/DeviceGray/BitsPerComponent 8");
    const std::string form = "/Type/XObject/Subtype/Form/BBox[0 0 1 1]";
    const struct {
        const char* name;
        // Added to the dictionary of object 7, the form Fm2. Its data is plain text and no JPEG,
        // so with DCTDecode the form cannot be read and the names it uses stay unknown.
        const char* secondFormFilter;
        // With all drawers readable, Fm3 goes because nothing draws it, and Im4 goes with it since
        // Fm3 alone uses that name. With an unreadable form both stay, because it might have drawn
        // them.
        const char* xobjects;
    } rows[] = {
        {"every drawer read", "", "/XObject<</Fm1 6 0 R/Fm2 7 0 R/Im1 8 0 R/Im2 8 0 R/Im3 8 0 R>>"},
        {"a form that cannot be read", "/Filter/DCTDecode",
         "/XObject<</Fm1 6 0 R/Fm2 7 0 R/Fm3 12 0 R/Im1 8 0 R/Im2 8 0 R/Im3 8 0 R/Im4 8 0 R>>"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The content draws Fm1, which draws Fm2, which draws Fm1 again and Im1. Im1 is not in the
        // form's own resources, so the name counts for the page. The pattern P1 uses Im#33, where
        // hex 33 is the digit 3, and the glyph of T1 uses I#6d2, where 6d is the letter m. That
        // makes Im3 and Im2.
        PageFile doc(PageTree(
            "/Resources 5 0 R/MediaBox[0 0 9 9]", {"/Contents 4 0 R"},
            {pdftest::StreamObject(
                 "/Fm1 Do /Pattern cs /P1 scn 0 0 1 1 re f BT /T1 1 Tf (a) Tj ET"),
             "<</XObject<</Fm1 6 0 R/Fm2 7 0 R/Fm3 12 0 R/Im1 8 0 R/Im2 8 0 R/Im3 8 0 R/Im4 8 0 R>>"
             "/Pattern<</P1 9 0 R>>/Font<</T1 10 0 R>>>>",
             pdftest::StreamObject("/Fm2 Do", form + "/Resources<</XObject<</Fm2 7 0 R>>>>"),
             pdftest::StreamObject("/Fm1 Do /Im1 Do", form + row.secondFormFilter +
                                                          "/Resources<</XObject<</Fm1 6 0 R>>>>"),
             image,
             pdftest::StreamObject("/Im#33 Do",
                                   "/PatternType 1/PaintType 1/TilingType 1"
                                   "/BBox[0 0 1 1]/XStep 1/YStep 1"),
             "<</Type/Font/Subtype/Type3/CharProcs<</a 11 0 R>>/FontBBox[0 0 1 1]"
             "/FontMatrix[1 0 0 1 0 0]/FirstChar 97/LastChar 97/Widths[1]>>",
             pdftest::StreamObject("/I#6d2 Do"), pdftest::StreamObject("/Im4 Do", form)}));
        ASSERT_TRUE(doc.ok());
        doc.Link();
        PDF_Dictionary_S* root = doc.Dictionary(2);
        ASSERT_STATUS_OK(PDF_Page__Copy_Inherited_Data(
            doc.Object(3), doc.File(), PDF_Dictionary__Get_Value(root, "Resources"),
            PDF_Dictionary__Get_Value(root, "MediaBox"), nullptr, nullptr));
        std::string page = doc.Text(PDF_Object__Get_Data(doc.Object(3)));
        // The search is for the whole XObject text up to its closing brackets, so a name too many
        // fails just as a missing one does.
        EXPECT_NE(std::string::npos, page.find(row.xobjects)) << page;
        EXPECT_NE(std::string::npos, page.find("/Font<</T1 10 0 R>>")) << page;
        EXPECT_NE(std::string::npos, page.find("/Pattern<</P1 9 0 R>>")) << page;
    }
}

// Both pages refer to object 5, so a change made there for one page would also reach the other.
// The call returns through own a dictionary that the given page may alter by itself.
TEST(PdfPageResources, ResourcesSharedByPagesAreSplitBeforeOnePageChangesThem) {
    auto objects =
        PageTree("", {"/MediaBox[0 0 1 1]/Resources 5 0 R", "/MediaBox[0 0 1 1]/Resources 5 0 R"},
                 {"<</XObject 6 0 R/ProcSet[/PDF]>>", "<</Im1 7 0 R>>",
                  pdftest::StreamObject("x",
                                        "/Subtype/Image/Width 1/Height 1"
                                        "/ColorSpace/DeviceGray/BitsPerComponent 8")});
    PageFile doc(objects);
    ASSERT_TRUE(doc.ok());
    doc.Link();
    PDF_Dictionary_S* own = nullptr;
    PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(doc.Dictionary(3), "Resources");
    // Page 3 gets a written-out copy in place of its reference. The nested XObject dictionary is
    // copied in as well, since object 6 would otherwise still be shared.
    ASSERT_STATUS_OK(PDF_Page__Copy_Multiple_Referenced_Resources(doc.Object(3), doc.Dictionary(3),
                                                                  &own, doc.File(), value));
    ASSERT_NE(nullptr, own);
    EXPECT_EQ("<</XObject<</Im1 7 0 R>>/ProcSet[/PDF]>>",
              doc.Text(PDF_Dictionary__Get_Value(doc.Dictionary(3), "Resources")));
    EXPECT_EQ("5 0 R", doc.Text(PDF_Dictionary__Get_Value(doc.Dictionary(4), "Resources")));
    // The last user of the marked object gets its dictionary back.
    value = PDF_Dictionary__Get_Value(doc.Dictionary(4), "Resources");
    ASSERT_STATUS_OK(PDF_Page__Copy_Multiple_Referenced_Resources(doc.Object(4), doc.Dictionary(4),
                                                                  &own, doc.File(), value));
    // Page 3 no longer refers to object 5, which leaves page 4 as its one user. No copy is needed
    // then, and the pointer is the very dictionary of object 5.
    EXPECT_EQ(doc.Dictionary(5), own);
}

}  // namespace
