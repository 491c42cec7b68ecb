// Page operations of a whole document through the public entries: adding
// pages in every length unit with their checks in order, deleting, moving,
// rotation, thumbnails and the content queries.
#include "document/pdf_file_pages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "content/pdf_content_editing.h"
#include "document/pdf_catalog.h"
#include "document/pdf_page.h"
#include "document/pdf_page_test_support.h"
#include "document/pdf_page_tree.h"
#include "file/pdf_file.h"

namespace {

using pdftest::PageFile;
using pdftest::PageTree;

// A document of `pages` pages, each 200 x 200 through the root's MediaBox
// and marked by its own /Mark number.
PageFile Pages(size_t pages, const std::vector<std::string>& more = {}) {
    // The fixture numbers its objects in a fixed order: catalog 1, page tree root 2, then the
    // pages from 3. The first object of `more` is therefore 3 + `pages`, which is 6 after three
    // pages and 4 after one; the tests below rely on those numbers.
    std::vector<std::string> each;
    for (size_t i = 0; i < pages; ++i) each.push_back("/Mark " + std::to_string(i));
    return PageFile(PageTree("/MediaBox[0 0 200 200]", each, more));
}

// Looks the page up from the catalog, object 1. An index past the last page gives null, and
// `Order` ends its loop on that.
PDF_Object_S* PageAt(PageFile& file, uint64_t index) {
    return PDF_Catalog__Get_Page_Object(file.Object(1), index);
}

// The text of one entry of a page's own dictionary, with the key given without its slash. A
// missing key reads as "", so a test compares with "" to say that the entry must not be there.
std::string Entry(PageFile& file, PDF_Object_S* page, const char* key) {
    auto* dictionary = static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(page), PDF_DATA_DICTIONARY));
    PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(dictionary, key);
    return value ? file.Text(value) : "";
}

// The Mark numbers of the pages in page order.
std::string Order(PageFile& file) {
    std::string order;
    // Every page but the first puts a space before its mark, even when it has no Mark. An added
    // page thus still shows as a gap: new, 0, new, 1, new reads " 0  1 ".
    for (uint64_t i = 0; PDF_Object_S* page = PageAt(file, i); ++i)
        order += (i ? " " : "") + Entry(file, page, "Mark");
    return order;
}

// The box is the rectangle in inches times 72, divided by the user unit. Each case adds its page
// behind the only existing one and reads it back at index 1.
TEST(PdfFilePages, AddPageConvertsEveryUnit) {
    struct Case {
        double rect[4];
        int8_t unit;
        double userUnit;
        const char* mediaBox;
        const char* userUnitEntry;
    };
    // Codes 0 to 3 count 1, 25.5, 2.55 and 0.0255 to the inch. In the fifth row 1 / 0.0255 * 72
    // gives 2823.529 and 2 / 0.0255 * 72 gives 5647.059. In the last row 72 / 75000 is 0.00096,
    // which is written as 0.001, so numbers are rounded to three decimals.
    const Case cases[] = {
        {{0, 0, 8.5, 11}, 0, 1.0, "[0 0 612 792]", ""},
        {{0, 0, 8.5, 11}, 0, 2.0, "[0 0 306 396]", "2"},
        {{0, 0, 25.5, 51}, 1, 1.0, "[0 0 72 144]", ""},     // 25.5, not 25.4
        {{0, 0, 2.55, 0.255}, 2, 1.0, "[0 0 72 7.2]", ""},  //
        {{1, 2, 0.0255, 0.051}, 3, 1.0, "[2823.529 5647.059 72 144]", ""},
        {{0, 0, 201, 1}, 0, 2.0, "[0 0 7236 36]", "2"},  // 14472 units at 1, half at 2
        {{0, 0, 1, 1}, 0, 75000.0, "[0 0 0.001 0.001]", "75000"},
    };
    for (const Case& c : cases) {
        PageFile file = Pages(1);
        ASSERT_TRUE(file.ok());
        ASSERT_STATUS_OK(
            PDF_Document_Add_Page(file.opened.document, c.rect, c.unit, 1, nullptr, c.userUnit));
        PDF_Object_S* page = PageAt(file, 1);
        ASSERT_NE(nullptr, page);
        EXPECT_EQ(c.mediaBox, Entry(file, page, "MediaBox")) << c.mediaBox;
        // A user unit of 1 is the default of the format, so no entry is expected for it.
        EXPECT_EQ(c.userUnitEntry, Entry(file, page, "UserUnit")) << c.mediaBox;
        EXPECT_EQ("/Page", Entry(file, page, "Type"));
        // The new page has an empty content stream of its own.
        PDF_Object_S* contents = PDF_Data_Object__Get_Referenced_Object(PDF_Dictionary__Get_Value(
            static_cast<PDF_Dictionary_S*>(PDF_Object__Get_Data(page)->data), "Contents"));
        ASSERT_NE(nullptr, contents);
        EXPECT_EQ(PDF_OBJECT_CONTENT, PDF_Object__Type(contents));
        // The stream must exist and be empty; a page without Contents would already have failed at
        // the null check above.
        EXPECT_EQ("", file.StreamText(contents));
        EXPECT_EQ(2u, PDF_Page_Tree__Number_Of_Pages(file.Object(2)));
        // UserUnit came with PDF 1.6, so a page that uses it must raise the file's version. At
        // user unit 1 the fixture's version has to stay as it was.
        EXPECT_EQ(c.userUnit > 1 ? 6 : 4, file.File()->version) << c.mediaBox;
    }
}

// The checks come in a fixed order: a rectangle, then the user unit, then
// the unit code, then the converted size.
TEST(PdfFilePages, AddPageChecksInOrder) {
    const double letter[4] = {0, 0, 8.5, 11};
    const double wide[4] = {0, 0, 201, 1};
    const double nan[4] = {0, 0, NAN, 1};
    struct Case {
        const double* rect;
        int8_t unit;
        double userUnit;
        long status;
    };
    // Rows with several faults at once fix the order, since only the first fault may be answered.
    // The user unit may run from 1 to 75000, so 0.5 and 75000.5 fall just outside. NaN must be
    // refused too: -36 as a user unit, -22 inside the rectangle. The size is judged after the
    // division by the user unit, which is why 201 inches fail at 1 and pass at 2.
    const Case cases[] = {
        {nullptr, 9, 0.5, -22},     // no rectangle before anything else
        {letter, 9, 0.5, -36},      // user unit before the unit code
        {letter, 9, 75000.5, -36},  //
        {letter, 9, NAN, -36},      //
        {letter, 4, 1.0, -31},      //
        {letter, -1, 1.0, -31},     // 255 as an unsigned code
        {wide, 0, 1.0, -35},        // 14472 units
        {wide, 9, 1.0, -31},        // the unit code before the size
        {wide, 0, 2.0, 0},          // 7236 units
        {nan, 0, 1.0, -22},         //
        {letter, 3, 1.0, -35},      // 8.5 / 0.0255 inches
        {wide, 1, 1.0, 0},          // 201 / 25.5 inches
    };
    for (const Case& c : cases) {
        PageFile file = Pages(1);
        ASSERT_TRUE(file.ok());
        EXPECT_STATUS(c.status, PDF_Document_Add_Page(file.opened.document, c.rect, c.unit, 0,
                                                      nullptr, c.userUnit))
            << int(c.unit) << " " << c.userUnit;
        // A refused call must leave the page count at one.
        EXPECT_EQ(c.status == 0 ? 2u : 1u, PDF_Page_Tree__Number_Of_Pages(file.Object(2)));
    }
    // The other arguments are valid here, so -500 can only come from the missing document.
    EXPECT_STATUS(-500, PDF_Document_Add_Page(nullptr, letter, 0, 0, nullptr, 1.0));
}

TEST(PdfFilePages, AddPageAtPositions) {
    const double box[4] = {0, 0, 1, 1};
    PageFile file = Pages(2);
    ASSERT_TRUE(file.ok());
    PDF_Document_S* document = file.opened.document;
    // The index is the place the new page takes, counted in the tree as it stands at that call.
    // From 0 1 the three calls make: new 0 1, then new 0 new 1, then new 0 new 1 new.
    ASSERT_STATUS_OK(PDF_Document_Add_Page(document, box, 0, 0, nullptr, 1.0));
    ASSERT_STATUS_OK(PDF_Document_Add_Page(document, box, 0, 2, nullptr, 1.0));
    ASSERT_STATUS_OK(PDF_Document_Add_Page(document, box, 0, 99, nullptr, 1.0));  // appended
    EXPECT_EQ(" 0  1 ", Order(file));  // new pages have no Mark
    EXPECT_EQ(5u, PDF_Page_Tree__Number_Of_Pages(file.Object(2)));
    // The added pages stand at 0, 2 and 4. Each carries its own box of one inch, 72 units, and not
    // the 200 x 200 one of the root.
    for (uint64_t i : {0u, 2u, 4u})
        EXPECT_EQ("[0 0 72 72]", Entry(file, PageAt(file, i), "MediaBox"));
}

TEST(PdfFilePages, MovePages) {
    struct Case {
        uint64_t from, to;
        long status;
        const char* order;
    };
    // The target is the page's index after the move, counted once the page has been taken out.
    // Moving 0 to 2 in 0 1 2 leaves 1 2 and puts 0 behind them; inserting before the old page 2
    // would give 1 0 2 instead. A source index past the end answers -25 and keeps the order.
    const Case cases[] = {
        {2, 0, 0, "2 0 1"},   {0, 2, 0, "1 2 0"},
        {1, 1, 0, "0 1 2"},   {0, 99, 0, "1 2 0"},  // past the end: appended
        {3, 0, -25, "0 1 2"},
    };
    for (const Case& c : cases) {
        PageFile file = Pages(3);
        ASSERT_TRUE(file.ok());
        EXPECT_STATUS(c.status, PDF_Document_Move_Page(file.opened.document, c.from, c.to));
        EXPECT_EQ(c.order, Order(file)) << c.from << " to " << c.to;
        EXPECT_EQ(3u, PDF_Page_Tree__Number_Of_Pages(file.Object(2)));
        // Parent must still lead to the root on every page, because the pages inherit their
        // MediaBox through it.
        for (uint64_t i = 0; i < 3; ++i)
            EXPECT_EQ(
                file.Object(2),
                PDF_Data_Object__Get_Referenced_Object(PDF_Dictionary__Get_Value(
                    static_cast<PDF_Dictionary_S*>(PDF_Object__Get_Data(PageAt(file, i))->data),
                    "Parent")));
    }
    // Moves through a tree of two levels.
    PageFile nested(std::vector<std::string>{
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 4/MediaBox[0 0 9 9]>>",
        "<</Type/Pages/Parent 2 0 R/Kids[5 0 R 6 0 R]/Count 2>>",
        "<</Type/Pages/Parent 2 0 R/Kids[7 0 R 8 0 R]/Count 2>>",
        "<</Type/Page/Parent 3 0 R/Mark 0>>", "<</Type/Page/Parent 3 0 R/Mark 1>>",
        "<</Type/Page/Parent 4 0 R/Mark 2>>", "<</Type/Page/Parent 4 0 R/Mark 3>>"});
    ASSERT_TRUE(nested.ok());
    // The first move takes page 3 out of the second inner node and makes 3 0 1 2. The second takes
    // out the page now at index 1, marked 0, and puts it last: 3 1 2 0. The total must stay four
    // although pages change between nodes.
    ASSERT_STATUS_OK(PDF_Document_Move_Page(nested.opened.document, 3, 0));
    ASSERT_STATUS_OK(PDF_Document_Move_Page(nested.opened.document, 1, 3));
    EXPECT_EQ("3 1 2 0", Order(nested));
    EXPECT_EQ(4u, PDF_Page_Tree__Number_Of_Pages(nested.Object(2)));
}

TEST(PdfFilePages, RotationThumbnailAndDeletion) {
    PageFile file = Pages(3, {"<</Type/XObject/Subtype/Image>>"});  // object 6
    ASSERT_TRUE(file.ok());
    PDF_File_S* f = file.File();
    struct Case {
        uint64_t value;
        long status;
        const char* rotate;
        uint8_t code;
    };
    // The rows run in order on the same file and lean on each other: 0 takes away the Rotate that
    // 3 left behind, and the refused 4 must then still find no entry. 0x103 keeps 0x03 in its low
    // 8 bits and so sets 270.
    const Case cases[] = {
        {1, 0, "90", 1}, {2, 0, "180", 2}, {3, 0, "270", 3},
        {0, 0, "", 0},   {4, -22, "", 0},  {0x103, 0, "270", 3},  // the low 8 bits count
    };
    for (const Case& c : cases) {
        EXPECT_STATUS(c.status, PDF_File__Set_Page_Rotation(f, 1, c.value)) << c.value;
        EXPECT_EQ(c.rotate, Entry(file, PageAt(file, 1), "Rotate")) << c.value;
        // 9 is no rotation code, so a getter that writes nothing would show up here.
        uint8_t code = 9;
        ASSERT_STATUS_OK(PDF_File__Get_Page_Rotation(f, 1, &code));
        EXPECT_EQ(c.code, code);
    }
    EXPECT_STATUS(-25, PDF_File__Set_Page_Rotation(f, 3, 1));
    // Angles a file may hold but the setter never writes. 45 is no quarter turn and reads as code
    // 4, which the setter itself refuses; -90 is the same turn as 270 and reads as 3.
    PageFile odd(PageTree("/MediaBox[0 0 9 9]", {"/Rotate 45", "/Rotate -90"}));
    ASSERT_TRUE(odd.ok());
    uint8_t code = 0;
    ASSERT_STATUS_OK(PDF_File__Get_Page_Rotation(odd.File(), 0, &code));
    EXPECT_EQ(4, code);
    ASSERT_STATUS_OK(PDF_File__Get_Page_Rotation(odd.File(), 1, &code));
    EXPECT_EQ(3, code);

    PDF_Document_S* document = file.opened.document;
    // The public entries take an object's ID, not its object number, so it is asked for here. An
    // ID 1000 higher belongs to no object of this small file and must answer -95.
    uint64_t imageId = PDF_Object__ID(file.Object(6));
    EXPECT_STATUS(-95, PDF_Page_Set_Thumbnail(document, 0, imageId + 1000));
    EXPECT_STATUS(-25, PDF_Page_Set_Thumbnail(document, 3, imageId));
    ASSERT_STATUS_OK(PDF_Page_Set_Thumbnail(document, 0, imageId));
    EXPECT_EQ("6 0 R", Entry(file, PageAt(file, 0), "Thumb"));
    // Image ID 0 stands for no thumbnail and removes the entry.
    ASSERT_STATUS_OK(PDF_Page_Set_Thumbnail(document, 0, 0));
    EXPECT_EQ("", Entry(file, PageAt(file, 0), "Thumb"));

    // Three pages have the indices 0 to 2, so 3 is the first one refused.
    EXPECT_STATUS(-25, PDF_Document_Delete_Page(document, 3));
    ASSERT_STATUS_OK(PDF_Document_Delete_Page(document, 1));
    EXPECT_EQ("0 2", Order(file));
}

// Every file operation refuses a null file, and a locked file before it
// looks at anything.
TEST(PdfFilePages, NullAndLockedFiles) {
    const double rect[4] = {0, 0, 72, 72};
    uint8_t rotation = 0;
    double unit = 0;
    bool flag = false;
    uint64_t count = 0;
    PDF_Page_Properties_S properties{};
    PageFile file = Pages(1);
    ASSERT_TRUE(file.ok());
    // The null file comes first, then the real one, so the same calls are checked for both
    // answers. Page 0 exists in the real file, so -240 cannot be mistaken for a bad index.
    for (PDF_File_S* f : {static_cast<PDF_File_S*>(nullptr), file.File()}) {
        long expected = f ? -240 : -500;
        if (f) f->encrypted = true;  // encrypted and not decrypted: locked
        EXPECT_STATUS(expected, PDF_File__Add_Page(f, nullptr, rect, 0, 1.0));
        EXPECT_STATUS(expected, PDF_File__Delete_Page(f, 0));
        EXPECT_STATUS(expected, PDF_File__Move_Page(f, 0, 0));
        EXPECT_STATUS(expected, PDF_File__Get_Page_Properties(f, 0, &properties, nullptr));
        EXPECT_STATUS(expected, PDF_File__Set_Page_Rotation(f, 0, 1));
        EXPECT_STATUS(expected, PDF_File__Get_Page_Rotation(f, 0, &rotation));
        EXPECT_STATUS(expected, PDF_File__Get_Page_User_Unit(f, 0, &unit));
        EXPECT_STATUS(expected, PDF_File__Set_Page_Thumbnail(f, 0, 0));
        EXPECT_STATUS(expected, PDF_File__Place_Image(f, 0, 1, rect, 0));
        EXPECT_STATUS(expected, PDF_File__Has_Text(f, 0, &flag));
        EXPECT_STATUS(expected, PDF_File__Consists_Of_Raster_Images(f, 0, &flag));
        EXPECT_STATUS(expected, PDF_File__Get_Page_Painted_Images_Count(f, 0, &count));
        EXPECT_STATUS(expected, PDF_File__Fix_Usage_Of_Missing_Font_Resources(f));
        // The lock is taken off again so that the file is as it was opened when the page count is
        // read and the document ends.
        if (f) f->encrypted = false;
    }
    // Neither the refused add nor the refused delete may have changed the tree.
    EXPECT_EQ(1u, PDF_Page_Tree__Number_Of_Pages(file.Object(2)));
}

// An image placed in inches (or the 25.5 unit) on a page of user unit 2
// lies where it was asked, measured back in inches by the page's boxes.
TEST(PdfFilePages, PlaceImageInPageUnits) {
    PageFile file = Pages(1, {pdftest::StreamObject(std::string(4, '\x80'),
                                                    "/Type/XObject/Subtype/Image/Width 2/Height 2"
                                                    "/BitsPerComponent 8/ColorSpace/DeviceGray")});
    ASSERT_TRUE(file.ok());
    PDF_Document_S* document = file.opened.document;
    const double letter[4] = {0, 0, 8.5, 11};
    // The new page gets index 1 and user unit 2, so one inch is 72 / 2 = 36 units of its content.
    ASSERT_STATUS_OK(PDF_Document_Add_Page(document, letter, 0, 1, nullptr, 2.0));
    uint64_t image = PDF_Object__ID(file.Object(4));
    const double inches[4] = {1, 1, 3, 2};
    const double units[4] = {25.5, 51, 76.5, 102};  // 1 2 3 4 inches
    // Two placements of the same image succeed; the four calls after them each have one fault. The
    // painted count of 2 further down also shows that none of the four left anything on the page.
    ASSERT_STATUS_OK(PDF_Page_Place_Image(document, 1, image, inches, 0, 0));
    ASSERT_STATUS_OK(PDF_Page_Place_Image(document, 1, image, units, 1, 360000));
    EXPECT_STATUS(-31, PDF_Page_Place_Image(document, 1, image, units, 4, 0));
    EXPECT_STATUS(-22, PDF_Page_Place_Image(document, 1, image, nullptr, 0, 0));
    EXPECT_STATUS(-95, PDF_Page_Place_Image(document, 1, image + 1000, inches, 0, 0));
    EXPECT_STATUS(-25, PDF_Page_Place_Image(document, 2, image, inches, 0, 0));
    // Each placement is its own image resource of the page.
    const double expected[2][4] = {{1, 1, 3, 2}, {1, 2, 3, 4}};
    for (uint64_t i = 0; i < 2; ++i) {
        // There is room for four boxes though one is expected, so a surplus box would be seen in
        // the count.
        PDF_Image_Box_S boxes[4] = {};
        uint64_t count = 0;
        ASSERT_STATUS_OK(PDF_File__Get_Page_Image_Boxes(file.File(), 1, i, boxes, 4, &count));
        ASSERT_EQ(1u, count) << i;
        EXPECT_NEAR(expected[i][0], boxes[0].x1, 1e-3) << i;
        EXPECT_NEAR(expected[i][1], boxes[0].y1, 1e-3) << i;
        EXPECT_NEAR(expected[i][2], boxes[0].x2, 1e-3) << i;
        EXPECT_NEAR(expected[i][3], boxes[0].y2, 1e-3) << i;
    }
    uint64_t painted = 0;
    ASSERT_STATUS_OK(PDF_Page_Get_Painted_Images_Count(document, 1, &painted));
    EXPECT_EQ(2u, painted);
    // Both start at -1, which is neither answer, so a result that is not written fails the checks.
    int raster = -1, text = -1;
    ASSERT_STATUS_OK(PDF_Page_Consists_Of_Raster_Images(document, 1, &raster));
    ASSERT_STATUS_OK(PDF_Page_Has_Text(document, 1, &text));
    EXPECT_EQ(1, raster);
    EXPECT_EQ(0, text);
    // `position` goes both ways: the search starts at the index it holds and leaves there the
    // index it found. Starting at 0 finds 0 and at 1 finds 1; from 2 nothing is left, which
    // answers -91. A caller therefore steps on by raising it after each find.
    uint64_t position = 0, paints = 0;
    ASSERT_STATUS_OK(PDF_Page_Get_Image_Index(document, 1, image, &position, &paints));
    EXPECT_EQ(0u, position);
    EXPECT_EQ(1u, paints);
    position = 1;
    ASSERT_STATUS_OK(PDF_Page_Get_Image_Index(document, 1, image, &position, &paints));
    EXPECT_EQ(1u, position);
    position = 2;
    EXPECT_STATUS(-91, PDF_Page_Get_Image_Index(document, 1, image, &position, &paints));
    // That is the end of the walk, no fault of the page's to tell.
    EXPECT_FALSE(file.opened.Logged("Page 2:"));
    // An ID that names no object answers -95, distinct from the -91 of a known image that is not
    // found any further.
    EXPECT_STATUS(-95, PDF_Page_Get_Image_Index(document, 1, image + 1000, &position, &paints));
    // The first page paints nothing.
    ASSERT_STATUS_OK(PDF_Page_Get_Painted_Images_Count(document, 0, &painted));
    // `painted` still held 2 from the other page, so the 0 has to be written by the call.
    EXPECT_EQ(0u, painted);
}

// Added and moved pages as pdfinfo and pikepdf read the exported file:
// letter at user unit 1, half its units at 2 with the version raised to 1.6,
// and the order after a move.
TEST(PdfFilePages, AddedPagesInPdfinfoAndPikepdf) {
    if (!paperon::test::hasTool("pdfinfo")) GTEST_SKIP() << "pdfinfo (poppler-utils) missing";
    std::string python;
    // Keeps the first interpreter that can import pikepdf; once one is found, the empty check
    // stops further ones from being started.
    for (const char* candidate : {"/usr/bin/python3", "python3"})
        if (python.empty() &&
            paperon::test::runCommand(std::string(candidate) + " -c 'import pikepdf' 2>/dev/null")
                    .exitCode == 0)
            python = candidate;
    if (python.empty()) GTEST_SKIP() << "pikepdf is not installed (Debian package python3-pikepdf)";
    PageFile file = Pages(1);
    ASSERT_TRUE(file.ok());
    PDF_Document_S* document = file.opened.document;
    const double letter[4] = {0, 0, 8.5, 11};
    ASSERT_STATUS_OK(PDF_Document_Add_Page(document, letter, 0, 1, nullptr, 1.0));
    ASSERT_STATUS_OK(PDF_Document_Add_Page(document, letter, 0, 2, nullptr, 2.0));
    // Before the move the pages are the 200 x 200 one, letter at user unit 1 and letter at 2.
    // Moving the last to the front gives letter at 2, 200 x 200, letter at 1, the order both tools
    // must report.
    ASSERT_STATUS_OK(PDF_Document_Move_Page(document, 2, 0));
    pdftest::ByteSink sink;
    ASSERT_STATUS_OK(PDF_Document_Export_Document(document, pdftest::WriteBytes, &sink));
    paperon::test::ScopedTempDir dir;
    std::string path = dir.file("pages.pdf");
    paperon::test::writeFile(path, sink.bytes);
    auto info = paperon::test::runCommand("pdfinfo -f 1 -l 3 '" + path + "'");
    // pdfinfo is expected to show the plain box, so the page at user unit 2 appears as 306 x 396
    // and not as 612 x 792.
    for (const char* line :
         {"Pages:           3", "PDF version:     1.6", "Page    1 size:  306 x 396 pts",
          "Page    2 size:  200 x 200 pts", "Page    3 size:  612 x 792 pts (letter)"})
        EXPECT_NE(std::string::npos, info.output.find(line)) << line << "\n" << info.output;
    std::string script = dir.file("read.py");
    // Prints the version, then for each page its box, its user unit (1 when the entry is missing)
    // and the length of its content, or "-" when it has none.
    paperon::test::writeFile(script, pdftest::Bytes(R"(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
print(pdf.pdf_version)
for page in pdf.pages:
    print([float(v) for v in page.mediabox], float(page.obj.get('/UserUnit', 1)),
          len(page.obj.Contents.read_bytes()) if '/Contents' in page.obj else '-')
)"));
    auto read = paperon::test::runCommand(python + " '" + script + "' '" + path + "'");
    // The fixture's own page has no Contents and prints "-", while the added pages print 0 for
    // their empty streams. Its box comes through from the page tree root.
    EXPECT_EQ(
        "1.6\n[0.0, 0.0, 306.0, 396.0] 2.0 0\n[0.0, 0.0, 200.0, 200.0] 1.0 -\n"
        "[0.0, 0.0, 612.0, 792.0] 1.0 0\n",
        read.output);
}

}  // namespace
