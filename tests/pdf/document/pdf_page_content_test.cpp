// Content a page gains (layers turned with the page, images, text) and what
// other pages sharing its streams and resources keep, checked through the
// written file with qpdf, pdftotext and our reader; image queries through
// form XObjects with their paint counts.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "content/pdf_content_editing.h"
#include "document/pdf_page_test_support.h"
#include "graphics/pdf_image.h"
#include "test_support.h"

namespace {

using pdftest::PageFile;
using pdftest::PageTree;
using pdftest::StreamObject;

// Builds small PDFs from object strings, edits or queries their pages through the PDF_Page
// functions, and checks the outcome in memory or in the written file. PageTree's list becomes a
// PageFile, whose objects are handed to the call under test; Streams then reads the page's content
// back, or Write feeds qpdf and pdftotext. Objects are numbered by position: the page tree node is
// 2, the pages start at 3 and the extra objects follow. Adding a page to a list therefore shifts
// the numbers written in the strings and passed to Object(). Tests that need an outside tool skip
// when it is missing.
const std::string kImage = StreamObject(
    "\x80",
    "/Type/XObject/Subtype/Image/Width 1/Height 1/ColorSpace/DeviceGray/BitsPerComponent 8");
// Helvetica is one of the standard 14 fonts, so the dictionary needs no widths and no embedded
// font file for a reader to show text with it.
const std::string kFont = "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>";

// The Contents of a page as the texts of its streams, in order.
std::vector<std::string> Streams(PageFile& doc, uint64_t page) {
    // The reference is followed only to learn whether Contents is one stream or an array. Both
    // branches then go back to the unfollowed entry, because StreamText takes the object a
    // reference names and not the stream data behind it.
    PDF_Data_Object_S* contents = PDF_Data_Object__Follow_References(
        PDF_Dictionary__Get_Value(doc.Dictionary(page), "Contents"));
    std::vector<std::string> texts;
    if (PDF_Data_Object__Type(contents) == PDF_DATA_STREAM) {
        PDF_Data_Object_S* entry = PDF_Dictionary__Get_Value(doc.Dictionary(page), "Contents");
        texts.push_back(doc.StreamText(PDF_Data_Object__Get_Referenced_Object(entry)));
        return texts;
    }
    auto* array =
        static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type(contents, PDF_DATA_ARRAY));
    // Each element has to be a reference to a stream object. The order of the array is kept, since
    // the tests compare what is painted first and last.
    for (uint64_t i = 0; i < PDF_Array__Number_Of_Elements(array); ++i)
        texts.push_back(
            doc.StreamText(PDF_Data_Object__Get_Referenced_Object(PDF_Array__Get_Data(array, i))));
    return texts;
}

// Pairs the ID of object `number` with the resource name the content uses after its slash, so "R7"
// here must match "/R7 9 Tf" in the bytes.
PDF_Page_Font_Entry_S FontEntry(PageFile& doc, uint64_t number, const char* name) {
    PDF_Page_Font_Entry_S entry{};
    entry.fontId = PDF_Object__ID(doc.Object(number));
    // snprintf cuts a name that is too long for the field and still ends it with a zero byte.
    std::snprintf(entry.name, sizeof entry.name, "%s", name);
    return entry;
}

TEST(PdfPageLayer, IsTurnedWithThePageInOneOfFourForms) {
    // The matrix maps the frame of the page as shown to the unturned page. With Rotate 90 on a 612
    // wide page, "0 1 -1 0 612 0" sends (100,200) to x = 612 - 200 = 412 and y = 100, which a
    // viewer's clockwise quarter turn shows again at 100 from the left and 200 from the bottom.
    // `extra` counts further quarter turns: 90 degrees plus 3 makes 360, so no matrix is written.
    // An angle off the quarter turns ignores `extra` and leaves only the move to the origin.
    const struct {
        const char* name;
        std::string page;
        uint8_t extra;
        std::string prefix;  // what stands before the caller's bytes ("" : nothing, no Q after)
    } cases[] = {
        {"upright at the origin", "/MediaBox[0 0 612 792]", 0, ""},
        {"quarter turn", "/MediaBox[0 0 612 792]/Rotate 90", 0, "\nq\n0 1 -1 0 612 0 cm\n"},
        {"half turn", "/MediaBox[0 0 612 792]/Rotate 180", 0, "\nq\n-1 0 0 -1 612 792 cm\n"},
        {"three quarters", "/MediaBox[0 0 612 792]/Rotate 270", 0, "\nq\n0 -1 1 0 0 792 cm\n"},
        {"extra turn added", "/MediaBox[0 0 612 792]/Rotate 90", 1, "\nq\n-1 0 0 -1 612 792 cm\n"},
        {"extra turn completes", "/MediaBox[0 0 612 792]/Rotate 90", 3, ""},
        {"off the quarter turns", "/MediaBox[0 0 612 792]/Rotate 45", 1, ""},
        {"off the quarter turns, moved", "/MediaBox[10 20 612 792]/Rotate 45", 2,
         "\nq\n1 0 0 1 10 20 cm\n"},
        {"moved origin", "/MediaBox[0 0 612 792]/CropBox[36 0.5 600 700]", 0,
         "\nq\n1 0 0 1 36 0.5 cm\n"},
        {"three decimals", "/MediaBox[0 0 612.12345 792]/Rotate -270", 0,
         "\nq\n0 1 -1 0 612.123 0 cm\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own document, so the page starts without Contents or Resources and
        // the layer is its only stream. The font follows the single page, hence object 4.
        PageFile doc(PageTree("", {c.page}, {kFont}));
        ASSERT_TRUE(doc.ok());
        PDF_Page_Font_Entry_S font = FontEntry(doc, 4, "R7");
        const std::string bytes = "BT /R7 9 Tf (x) Tj ET";
        ASSERT_STATUS_OK(PDF_Page__Add_Content_Stream(
            doc.Object(3), doc.File(), reinterpret_cast<const unsigned char*>(bytes.data()),
            bytes.size(), &font, 1, c.extra));
        // An upright layer at the origin gets just a leading newline. As soon as a matrix is
        // written, q and Q enclose it so that it ends with the layer.
        std::string expected = "\n" + c.prefix + bytes + (c.prefix.empty() ? "" : "\nQ\n");
        EXPECT_EQ(std::vector<std::string>{expected}, Streams(doc, 3));
        // The page had no Resources, so the call has to create both that dictionary and its Font
        // entry. The font is entered by reference to object 4 and not copied in.
        EXPECT_EQ("<</R7 4 0 R>>",
                  doc.Text(PDF_Dictionary__Get_Value(
                      static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data(
                          PDF_Dictionary__Get_Value(doc.Dictionary(3), "Resources"))),
                      "Font")));
        PDF_Page_Properties_S p;
        ASSERT_STATUS_OK(PDF_Page__Get_Properties(doc.Object(3), doc.File(), &p));
        EXPECT_EQ(1u, p.fontCount);
        EXPECT_EQ(1u, p.changeable);
    }
}

TEST(PdfPageLayer, StartsFromTheInitialStateAndRefusesWhatCannotBeWritten) {
    // The old content leaves a matrix in force: it is wrapped, the layer opens with Q.
    PageFile doc(PageTree("", {"/MediaBox[0 0 100 100]/Contents 4 0 R"},
                          {StreamObject("2 0 0 2 0 0 cm 0 0 m 5 5 l S"), kFont}));
    ASSERT_TRUE(doc.ok());
    doc.Link();
    const std::string bytes = "0 0 m 1 1 l S";
    ASSERT_STATUS_OK(PDF_Page__Add_Content_Stream(
        doc.Object(3), doc.File(), reinterpret_cast<const unsigned char*>(bytes.data()),
        bytes.size(), nullptr, 0, 0));
    // The q goes in front of the old stream itself, the Q in front of the layer.
    EXPECT_EQ((std::vector<std::string>{"\nq\n2 0 0 2 0 0 cm 0 0 m 5 5 l S", "\nQ\n\n" + bytes}),
              Streams(doc, 3));

    // Each row breaks one thing. The CropBox [20 20 30 30] lies outside the MediaBox [0 0 9 9], so
    // their intersection is empty. The 40000 wide page needs its Rotate 90: only then does the
    // width appear as an offset in the matrix, as 612 does for a quarter turn, and 40000 is above
    // PDF 1.4's limit of 32767. Upright at the origin, no matrix would be written.
    const struct {
        const char* name;
        std::string page;
        uint64_t fontId;  // 0: the font object's
        long status;
    } failures[] = {
        {"font ID names nothing", "/MediaBox[0 0 9 9]", 99999, -11},
        {"Font no dictionary", "/MediaBox[0 0 9 9]/Resources<</Font[1]>>", 0, -79},
        {"no MediaBox", "", 0, -91},
        {"empty page area", "/MediaBox[0 0 9 9]/CropBox[20 20 30 30]", 0, -76},
        {"beyond the numbers PDF 1.4 writes", "/MediaBox[0 0 40000 9]/Rotate 90", 0, -38},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        // A new document for each row keeps one refused call from influencing the next.
        PageFile bad(PageTree("", {f.page}, {kFont}));
        ASSERT_TRUE(bad.ok());
        PDF_Page_Font_Entry_S font = FontEntry(bad, 4, "F1");
        if (f.fontId) font.fontId = f.fontId;
        EXPECT_STATUS(f.status, PDF_Page__Add_Content_Stream(
                                    bad.Object(3), bad.File(),
                                    reinterpret_cast<const unsigned char*>(bytes.data()),
                                    bytes.size(), &font, 1, 0));
    }
    // Zero bytes are accepted even with a null pointer and add nothing: the page keeps the two
    // streams it had, the wrapped old one and the first layer.
    EXPECT_STATUS_OK(
        PDF_Page__Add_Content_Stream(doc.Object(3), doc.File(), nullptr, 0, nullptr, 0, 0));
    EXPECT_EQ(2u, Streams(doc, 3).size());
}

// Corners in points as pdftotext prints them: y is measured from the top of the page downwards, so
// yMin is the upper edge. Baselines given in PDF coordinates must be subtracted from the page
// height before comparing.
struct Word {
    double xMin, yMin, xMax, yMax;
};

// Page sizes and the bounding box of the word "Marker" on each page.
void BoundingBoxes(const std::string& path, std::vector<std::pair<double, double>>* sizes,
                   std::vector<Word>* words) {
    auto run = paperon::test::runCommand("pdftotext -bbox '" + path + "' -");
    // ASSERT_EQ works only in a function returning void, which is why the results go out through
    // pointers. It leaves just this helper; the caller runs on and must check the sizes of the
    // vectors before indexing them.
    ASSERT_EQ(0, run.exitCode) << run.output;
    std::regex page(R"re(<page width="([\d.]+)" height="([\d.]+)">)re");
    // The number pattern takes no minus sign. A word lying partly left of or above the page would
    // not match, and shows up as a missing word in the caller's count.
    std::regex word(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">Marker</word>)re");
    std::istringstream lines(run.output);
    std::string line;
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_search(line, m, page)) sizes->push_back({std::stod(m[1]), std::stod(m[2])});
        if (std::regex_search(line, m, word))
            words->push_back({std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
    }
}

TEST(PdfPageLayer, TextLandsWherePdftotextSeesItOnTurnedPages) {
    if (!paperon::test::hasTool("pdftotext") || !paperon::test::hasTool("qpdf"))
        GTEST_SKIP() << "pdftotext (poppler-utils) or qpdf missing";
    // Each page ends its content with a matrix in force, which the layer must not inherit.
    std::vector<std::string> pages;
    // The five pages become objects 3 to 7 and share the content stream 8; the font is 9. The
    // angle -90 must give the same result as 270.
    for (int rotate : {0, 90, 180, 270, -90})
        pages.push_back("/MediaBox[0 0 612 792]/Rotate " + std::to_string(rotate) +
                        "/Contents 8 0 R");
    PageFile doc(PageTree("", pages, {StreamObject("3 0 0 3 50 50 cm"), kFont}));
    ASSERT_TRUE(doc.ok());
    doc.Link();
    // The shared content leaves "3 0 0 3 50 50 cm" in force. A layer that inherited it would start
    // at x = 3 * 100 + 50 = 350 instead of 100.
    const std::string bytes = "BT /H 20 Tf 100 200 Td (Marker) Tj ET";
    for (uint64_t page = 3; page < 8; ++page) {
        PDF_Page_Font_Entry_S font = FontEntry(doc, 9, "H");
        ASSERT_STATUS_OK(PDF_Page__Add_Content_Stream(
            doc.Object(page), doc.File(), reinterpret_cast<const unsigned char*>(bytes.data()),
            bytes.size(), &font, 1, 0));
    }
    std::string written = doc.Write();
    paperon::test::ScopedTempDir dir;
    std::string path = dir.file("layers.pdf");
    paperon::test::writeFile(path, pdftest::Bytes(written));
    auto check = paperon::test::runCommand("qpdf --check '" + path + "'");
    EXPECT_EQ(0, check.exitCode) << check.output;
    std::vector<std::pair<double, double>> sizes;
    std::vector<Word> words;
    BoundingBoxes(path, &sizes, &words);
    ASSERT_EQ(5u, sizes.size());
    ASSERT_EQ(5u, words.size());
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // Words come in the page's frame as shown (a turned page is 612 high);
        // the page sizes pdftotext prints stay unturned.
        bool sideways = i == 1 || i == 3 || i == 4;
        EXPECT_EQ(612, sizes[i].first);
        double shownHeight = sideways ? 612 : 792;
        // The text is placed 200 above the bottom edge as shown, but pdftotext measures from the
        // top: 792 - 200 = 592 for upright pages and 612 - 200 = 412 for sideways ones.
        double baseline = shownHeight - 200;
        EXPECT_NEAR(100, words[i].xMin, 0.5);
        EXPECT_LT(words[i].yMin, baseline);
        EXPECT_GT(words[i].yMax + 0.5, baseline);
        // Tells upright reading from sideways reading: six letters in a row make a wide, low box,
        // while a word turned by a quarter would have a tall, narrow one.
        EXPECT_GT(words[i].xMax - words[i].xMin, 3 * (words[i].yMax - words[i].yMin));
    }
}

TEST(PdfPageText, PlacedWordsStandWherePdftotextFindsThem) {
    if (!paperon::test::hasTool("pdftotext") || !paperon::test::hasTool("qpdf"))
        GTEST_SKIP() << "pdftotext (poppler-utils) or qpdf missing";
    // The page's one stream cannot be rewritten (no Flate filter we take
    // apart): the text goes into new streams of its own.
    PageFile doc(PageTree(
        "", {"/MediaBox[0 0 612 792]/Contents 4 0 R"},
        {StreamObject(pdftest::Hex("0 0 m 9 9 l S") + ">", "/Filter/ASCIIHexDecode"), kFont}));
    ASSERT_TRUE(doc.ok());
    doc.Link();
    // One x, y pair for the one word, in the item's unit. At 72 points to the inch, {1, 2} is (72,
    // 144) in PDF coordinates, measured from the bottom left.
    const double positions[] = {1, 2};
    const char* words[] = {"Marker"};
    PDF_Page_Text_Item_S item{};
    item.wordCount = 1;
    item.unit = 0;  // inches
    item.positions = positions;
    item.words = words;
    item.fontId = PDF_Object__ID(doc.Object(5));
    item.fontSize = 20;
    item.horizontalScaling = 100;
    item.colourSpace = 1;  // grey, black
    // The two refused calls come before the good one on the same document. The single font and the
    // single "Marker" found further down thus also show that they left no entry or text behind.
    EXPECT_STATUS(-11, PDF_Page__Place_Text(doc.Object(3), doc.File(), nullptr, 1));
    PDF_Page_Text_Item_S missing = item;
    missing.fontId = 99999;
    EXPECT_STATUS(-95, PDF_Page__Place_Text(doc.Object(3), doc.File(), &missing, 1));
    ASSERT_STATUS_OK(PDF_Page__Place_Text(doc.Object(3), doc.File(), &item, 1));
    PDF_Page_Properties_S p;
    ASSERT_STATUS_OK(PDF_Page__Get_Properties(doc.Object(3), doc.File(), &p));
    EXPECT_EQ(1u, p.fontCount);
    EXPECT_EQ(2u, p.changeable);  // the old stream and the new ones
    paperon::test::ScopedTempDir dir;
    std::string path = dir.file("text.pdf");
    paperon::test::writeFile(path, pdftest::Bytes(doc.Write()));
    auto check = paperon::test::runCommand("qpdf --check '" + path + "'");
    EXPECT_EQ(0, check.exitCode) << check.output;
    std::vector<std::pair<double, double>> sizes;
    std::vector<Word> found;
    BoundingBoxes(path, &sizes, &found);
    ASSERT_EQ(1u, found.size());
    EXPECT_NEAR(72, found[0].xMin, 0.5);
    // The baseline is 144 points above the bottom of a 792 high page, which is 648 from the top in
    // pdftotext's coordinates. It must lie between the word's upper and lower edge.
    EXPECT_LT(found[0].yMin, 792 - 144);
    EXPECT_GT(found[0].yMax + 0.5, 792 - 144);
}

// qpdf's JSON of the listed objects, stream data included.
std::string QpdfObjects(const std::string& path, const std::vector<int>& numbers) {
    // Inline stream data puts the stream contents into the output, so comparing two of these
    // strings compares content bytes as well as dictionaries.
    std::string command = "qpdf --json=2 --json-stream-data=inline --json-key=qpdf";
    for (int n : numbers) command += " --json-object=" + std::to_string(n);
    auto run = paperon::test::runCommand(command + " '" + path + "'");
    EXPECT_EQ(0, run.exitCode) << run.output;
    // The objects only: the header's object count grows with the new objects.
    size_t objects = run.output.find("\"obj:");
    // Without any object in the output the whole text is returned, so a comparison that fails
    // shows what qpdf said.
    return objects == std::string::npos ? run.output : run.output.substr(objects);
}

TEST(PdfPageContent, EditingOnePageLeavesThePagesSharingItsContentAndResources) {
    if (!paperon::test::hasTool("qpdf")) GTEST_SKIP() << "qpdf missing";
    // Pages 3 and 4 share content 5 and resources 6 (whose XObject dictionary 7
    // is shared too); page 9 inherits the tree's resources.
    auto objects = PageTree("/Resources<</Font<</F1 11 0 R>>>>",
                            {"/MediaBox[0 0 200 200]/Contents 5 0 R/Resources 6 0 R",
                             "/MediaBox[0 0 200 200]/Contents 5 0 R/Resources 6 0 R"},
                            {StreamObject("q 10 0 0 10 0 0 cm /Im1 Do Q"),
                             "<</XObject 7 0 R/ProcSet[/PDF/ImageB]>>", "<</Im1 8 0 R>>", kImage,
                             "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents 10 0 R>>",
                             StreamObject("BT /F1 9 Tf (a) Tj ET"), kFont});
    // PageTree lists only the two pages it was given, so the tree node, object 2 at index 1, is
    // replaced to take in page 9. Kids and Count have to change together.
    objects[1] = "<</Type/Pages/Kids[3 0 R 4 0 R 9 0 R]/Count 3/Resources<</Font<</F1 11 0 R>>>>>>";
    paperon::test::ScopedTempDir dir;
    std::string before = dir.file("before.pdf"), after = dir.file("after.pdf");
    {
        // The untouched document goes through the same writer as the edited one. Differences
        // between the two files then come from the edits and not from how the objects were first
        // spelled.
        PageFile doc(objects);
        ASSERT_TRUE(doc.ok());
        paperon::test::writeFile(before, pdftest::Bytes(doc.Write()));
    }
    PageFile doc(objects);
    ASSERT_TRUE(doc.ok());
    doc.Link();
    PDF_File_S* file = doc.File();
    const double rect[4] = {20, 20, 120, 70};
    ASSERT_STATUS_OK(
        PDF_Page__Place_Image(doc.Object(3), file, PDF_Object__ID(doc.Object(8)), rect, 30000));
    PDF_Page_Font_Entry_S font = FontEntry(doc, 11, "T1");
    const std::string layer = "BT /T1 5 Tf (b) Tj ET";
    ASSERT_STATUS_OK(PDF_Page__Add_Content_Stream(
        doc.Object(3), file, reinterpret_cast<const unsigned char*>(layer.data()), layer.size(),
        &font, 1, 0));
    // Page 9 has no Resources of its own. The new font name must not end up in the inherited
    // dictionary, since that sits in object 2, which is compared below.
    ASSERT_STATUS_OK(PDF_Page__Add_Content_Stream(
        doc.Object(9), file, reinterpret_cast<const unsigned char*>(layer.data()), layer.size(),
        &font, 1, 0));
    PDF_Page_Properties_S p;
    ASSERT_STATUS_OK(PDF_Page__Get_Properties(doc.Object(3), file, &p));
    // The placed image is object 8, which /Im1 already names, so the same image is counted twice
    // here.
    EXPECT_EQ(2u, p.imageCount);
    paperon::test::writeFile(after, pdftest::Bytes(doc.Write()));
    auto check = paperon::test::runCommand("qpdf --check '" + after + "'");
    EXPECT_EQ(0, check.exitCode) << check.output;
    // Page 4, its content and its resources as they were; the tree's resources too.
    EXPECT_EQ(QpdfObjects(before, {4, 5, 6, 7, 2}), QpdfObjects(after, {4, 5, 6, 7, 2}));
    // The edited pages did change.
    EXPECT_NE(QpdfObjects(before, {3}), QpdfObjects(after, {3}));
    EXPECT_NE(QpdfObjects(before, {9}), QpdfObjects(after, {9}));
    // Page 3 paints a copy of the old content first, then the image and the layer.
    std::vector<std::string> streams = Streams(doc, 3);
    // Stops the test before front() and back() are read: on an empty vector they are undefined,
    // and with one stream both would be the same text.
    ASSERT_LE(2u, streams.size());
    EXPECT_NE(std::string::npos, streams.front().find("/Im1 Do"));
    EXPECT_NE(std::string::npos, streams.back().find("(b) Tj"));
    // Byte for byte the old text, without the leading q that wrapping puts in front of a stream.
    // Wrapping the shared object 5 in place would show here.
    EXPECT_EQ(std::vector<std::string>{"q 10 0 0 10 0 0 cm /Im1 Do Q"}, Streams(doc, 4));
}

// Every allocation of an edit refused in turn: the edit answers -7 and the
// document, ended, gives back every block.
TEST(PdfPageContent, RefusedAllocationsEndEditsWithoutLeaks) {
    // The edited page is turned, leaves a matrix in force and shares its content and resources
    // with page 4. Edits thus have to wrap, turn and copy, which gives many different places for
    // an allocation to fail.
    auto objects = PageTree("",
                            {"/MediaBox[0 0 200 200]/Rotate 90/Contents 5 0 R/Resources 6 0 R",
                             "/MediaBox[0 0 200 200]/Contents 5 0 R/Resources 6 0 R"},
                            {StreamObject("2 0 0 2 0 0 cm /Im1 Do"), "<</XObject 7 0 R>>",
                             "<</Im1 8 0 R>>", kImage, kFont});
    const std::string layer = "BT /T1 5 Tf (b) Tj ET";
    const double rect[4] = {20, 20, 120, 70};
    for (int edit = 0; edit < 2; ++edit) {
        SCOPED_TRACE(edit == 0 ? "layer" : "image");
        // Pass n refuses the nth allocation of the edit. An edit making 40 allocations would fail
        // in passes 1 to 40 and succeed in pass 41, where the refusal point is never reached and
        // the loop ends.
        for (size_t refused = 1;; ++refused) {
            PageFile doc(objects);
            ASSERT_TRUE(doc.ok());
            doc.Link();
            PDF_Page_Font_Entry_S font = FontEntry(doc, 9, "T1");
            auto& allocator = doc.opened.allocator;
            // Counted from the calls made so far, so opening the document and fetching the font do
            // not use up the number.
            allocator.failAt = allocator.calls + refused;
            long status = edit == 0 ? PDF_Page__Add_Content_Stream(
                                          doc.Object(3), doc.File(),
                                          reinterpret_cast<const unsigned char*>(layer.data()),
                                          layer.size(), &font, 1, 0)
                                    : PDF_Page__Place_Image(doc.Object(3), doc.File(),
                                                            PDF_Object__ID(doc.Object(8)), rect, 0);
            // Has to be read before failAt is cleared: compared with 0 it would always be true and
            // the loop would not see its end.
            bool refusedOne = allocator.calls >= allocator.failAt;
            allocator.failAt = 0;
            if (!refusedOne) {
                EXPECT_STATUS_OK(status);
                // Guards against a test that proves nothing: an edit that made fewer than ten
                // allocations would end the loop early with hardly any failure tried.
                EXPECT_GT(refused, 10u);
                break;
            }
            EXPECT_STATUS(-7, status) << "refused allocation " << refused;
            // The other page keeps its content whatever happened.
            EXPECT_EQ(std::vector<std::string>{"2 0 0 2 0 0 cm /Im1 Do"}, Streams(doc, 4));
            // Bounds the loop in case an edit keeps reaching the refusal point, for example by
            // retrying without end.
            ASSERT_LT(refused, 2000u);
        }
    }
}

TEST(PdfPageImages, QueriesReachIntoFormsWithPaintCounts) {
    // Page resources: Im1 (image 6) and Fm1 (form 7, which paints Im2 = image 8 twice);
    // the page paints Im1 once and Fm1 three times.
    auto objects = PageTree(
        "", {"/MediaBox[0 0 100 100]/Contents 4 0 R/Resources<</XObject<</Im1 6 0 R/Fm1 7 0 R>>>>"},
        {StreamObject("q 10 0 0 10 0 0 cm /Im1 Do Q q 1 0 0 1 50 0 cm /Fm1 Do Q /Fm1 Do "
                      "q 1 0 0 1 0 50 cm /Fm1 Do Q"),
         "<<>>", kImage,
         StreamObject(
             "q 20 0 0 10 0 0 cm /Im2 Do Q /Im2 Do",
             "/Type/XObject/Subtype/Form/BBox[0 0 100 100]/Resources<</XObject<</Im2 8 0 R>>>>"),
         StreamObject("\x01\x02",
                      "/Type/XObject/Subtype/Image/Width 2/Height 1/ColorSpace/DeviceGray"
                      "/BitsPerComponent 8")});
    // Object 5 is an empty dictionary that nothing refers to; it only holds its place so that the
    // images and the form are 6, 7 and 8.
    PageFile doc(objects);
    ASSERT_TRUE(doc.ok());
    PDF_Object_S* page = doc.Object(3);
    PDF_File_S* file = doc.File();
    const struct {
        uint64_t index;
        long status;
        uint64_t object, width, paints;
    } images[] = {{0, 0, 6, 1, 1}, {1, 0, 8, 2, 6}, {2, -25, 0, 0, 0}};
    for (const auto& want : images) {
        SCOPED_TRACE(want.index);
        uint64_t id = 0, paints = 0;
        PDF_Image_Properties_S properties;
        PDF_Stream_Properties_S extra;
        EXPECT_STATUS(want.status, PDF_Page__Get_Image_Properties(page, file, want.index, &id,
                                                                  &properties, &extra, &paints));
        // After a refused query there are no results to compare; the last row's zeros are only
        // placeholders.
        if (want.status != 0) continue;
        EXPECT_EQ(PDF_Object__ID(doc.Object(want.object)), id);
        EXPECT_EQ(want.width, properties.width);
        EXPECT_EQ(want.paints, paints);
    }
    uint64_t index = 0, paints = 0;
    ASSERT_STATUS_OK(PDF_Page__Get_Image_Index(page, file, doc.Object(8), &index, &paints));
    EXPECT_EQ(1u, index);
    EXPECT_EQ(6u, paints);
    // The index is input as well as output: the search starts at the value passed in. The call
    // before left 1 there, so it has to be set back to find image 6 at index 0.
    index = 0;
    ASSERT_STATUS_OK(PDF_Page__Get_Image_Index(page, file, doc.Object(6), &index, &paints));
    EXPECT_EQ(0u, index);
    EXPECT_EQ(1u, paints);
    index = 1;
    // Starting at 1 passes over image 6, which sits at index 0, so the search answers that it is
    // not there.
    EXPECT_STATUS(-91, PDF_Page__Get_Image_Index(page, file, doc.Object(6), &index, &paints));
    PDF_Object_S* form = nullptr;
    ASSERT_STATUS_OK(PDF_Page__Get_Form(page, file, 0, &form, &paints));
    EXPECT_EQ(doc.Object(7), form);
    EXPECT_EQ(3u, paints);
    uint64_t count = 0;
    ASSERT_STATUS_OK(PDF_Page__Get_Painted_Images_Count(page, file, &count));
    // Paints are added up, not distinct images: one of Im1 and six of Im2.
    EXPECT_EQ(7u, count);

    // Boxes in inches: Im1 under 10 x 10 at the origin; Im2 under 20 x 10 in
    // the form (and the unit square once), the form at (50,0), (0,0), (0,50).
    PDF_Image_Box_S boxes[16];
    ASSERT_STATUS_OK(PDF_Page__Get_Image_Boxes(page, file, 0, boxes, 16, &count));
    ASSERT_EQ(1u, count);
    EXPECT_DOUBLE_EQ(10 / 72.0, boxes[0].x2);
    ASSERT_STATUS_OK(PDF_Page__Get_Image_Boxes(page, file, 1, boxes, 16, &count));
    ASSERT_EQ(6u, count);
    // Boxes come in painting order. The first is Im2 scaled to 20 x 10 in the form moved by 50, so
    // x runs from 50 to 70 and y from 0 to 10. The sixth is the bare unit square in the form moved
    // up by 50, so its y starts at 50. All are divided by 72 for inches.
    EXPECT_DOUBLE_EQ(50 / 72.0, boxes[0].x1);
    EXPECT_DOUBLE_EQ(70 / 72.0, boxes[0].x2);
    EXPECT_DOUBLE_EQ(10 / 72.0, boxes[0].y2);
    EXPECT_DOUBLE_EQ(50 / 72.0, boxes[5].y1);
    EXPECT_STATUS(-25, PDF_Page__Get_Image_Boxes(page, file, 2, boxes, 16, &count));
    bool used = false;
    ASSERT_STATUS_OK(PDF_Page__Image_Usage(page, doc.Object(6), &used));
    EXPECT_TRUE(used);
    // Unlike the index and box queries above, this one does not count an image that is reached
    // only through a form: Im2 is painted six times and is still not found.
    EXPECT_STATUS(-91, PDF_Page__Image_Usage(page, doc.Object(8), &used));
}

}  // namespace
