// The page content entries of the public header: text placed with
// PDF_Page_Place_Text as pdftotext reads it back, and the image queries
// (properties, layout boxes, painted matrices) of a document built here and
// of corpus files as pdfimages and qpdf see them.
#include <gtest/gtest.h>
#include <pdf/pdf.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "document/pdf_page_test_support.h"
#include "test_support.h"

namespace {

using pdftest::PageFile;
using pdftest::PageTree;
using pdftest::StreamObject;

// The page height in points, matching the 612 x 792 MediaBox of TextPage. Placed positions count
// up from the page bottom while pdftotext counts down from the top, so expected baselines are
// kHeight minus the distance from the bottom. A change to that MediaBox has to be made here too.
constexpr double kHeight = 792;

// Writes the document as it stands in memory, earlier edits included, so peer tools can read it
// from disk. The path lies inside dir, which has to outlive every use of it.
std::string WritePdf(PageFile& file, paperon::test::ScopedTempDir& dir, const std::string& name) {
    std::string path = dir.file(name);
    paperon::test::writeFile(path, pdftest::Bytes(file.Write()));
    return path;
}

// Edges in points with y growing downwards, so yMin is the top of the word and yMax the bottom.
struct Word {
    double xMin, yMin, xMax, yMax;
};

// pdftotext -bbox: each word with its box (top-down coordinates).
std::multimap<std::string, Word> Words(const std::string& path) {
    // The result is a multimap because a word may occur more than once on the pages; callers check
    // the count before relying on find.
    auto run = paperon::test::runCommand("pdftotext -bbox '" + path + "' -");
    EXPECT_EQ(0, run.exitCode) << run.output;
    std::multimap<std::string, Word> words;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("<word ") == std::string::npos) continue;
        Word w{};
        // The leading space in the format matches any indentation, including none. A line that
        // does not yield all four numbers is skipped rather than kept with a half-filled box.
        if (std::sscanf(line.c_str(), " <word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">",
                        &w.xMin, &w.yMin, &w.xMax, &w.yMax) != 4)
            continue;
        // The word is what lies between the end of the opening tag and the last closing tag. It is
        // kept as printed, so markup entities such as &amp; would stay encoded in the key.
        size_t open = line.find('>'), close = line.rfind("</word>");
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        words.emplace(line.substr(open + 1, close - open - 1), w);
    }
    return words;
}

// One Letter page without content and a Helvetica font (object 4).
PageFile TextPage() {
    // With one page, the catalog, page tree and page take objects 1 to 3 and the font becomes 4.
    // The page's Resources are empty, so at first the font can be reached only by its object
    // number.
    return PageFile(
        PageTree("", {"/MediaBox[0 0 612 792]/Resources<<>>"},
                 {"<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>"}));
}

TEST(PdfPageContentApi, PlacedTextIsWhereAsked) {
    PageFile file = TextPage();
    ASSERT_TRUE(file.ok());
    // Pairs of x and y, one pair per word: Hello at (1, 2) and World at (4, 2). At 72 points per
    // inch that is x 72 and 288, with both baselines 144 points above the page bottom.
    const double inches[] = {1, 2, 4, 2};
    const char* const english[] = {"Hello", "World"};
    // The factor matters to the result: 51 / 25.5 * 72 is 144 exactly, while 25.4 per inch would
    // give about 144.57, outside the 0.5 point tolerance used on x below.
    const double metric[] = {51, 229.5};  // 2 and 9 inches at 25.5 per inch
    const char* const other[] = {"Metric"};
    const unsigned char red[] = {255, 0, 0};
    PDF_Page_Text_Item_S items[2] = {};
    items[0].wordCount = 2;
    items[0].unit = 0;
    items[0].positions = inches;
    items[0].words = english;
    items[0].fontId = 4;
    items[0].fontSize = 12;
    items[0].horizontalScaling = 100;
    items[0].colourSpace = 2;
    items[0].colour = red;
    // The second item keeps the font, scaling and colour space of the first and changes the rest.
    // Its colour becomes null while colourSpace stays 2, so the call also has to accept a colour
    // space without colour values.
    items[1] = items[0];
    items[1].wordCount = 1;
    items[1].unit = 1;
    items[1].positions = metric;
    items[1].words = other;
    items[1].fontSize = 20;
    items[1].colour = nullptr;
    PDF_Document_S* document = file.opened.document;
    // Starts at -1, which is neither expected answer, so a call that reports success without
    // writing the result fails the check.
    int hasText = -1;
    ASSERT_STATUS_OK(PDF_Page_Has_Text(document, 0, &hasText));
    EXPECT_EQ(0, hasText);
    // Both items go in with one call although their units differ, which shows that the unit
    // applies per item and not per call.
    ASSERT_STATUS_OK(PDF_Page_Place_Text(document, 0, items, 2));
    ASSERT_STATUS_OK(PDF_Page_Has_Text(document, 0, &hasText));
    EXPECT_EQ(1, hasText);

    paperon::test::ScopedTempDir dir;
    std::string path = WritePdf(file, dir, "text.pdf");
    auto check = paperon::test::runCommand("qpdf --check '" + path + "'");
    EXPECT_EQ(0, check.exitCode) << check.output;
    auto words = Words(path);
    const struct {
        const char* word;
        double x, baseline, size;
    } expected[] = {{"Hello", 72, kHeight - 144, 12},
                    {"World", 288, kHeight - 144, 12},
                    {"Metric", 144, kHeight - 648, 20}};
    for (const auto& want : expected) {
        // Exactly one match makes the find on the next line unambiguous, and it also catches text
        // that was placed twice.
        ASSERT_EQ(1u, words.count(want.word)) << want.word;
        const Word& got = words.find(want.word)->second;
        EXPECT_NEAR(want.x, got.xMin, 0.5) << want.word;
        // The baseline lies between the box's top and bottom, near the bottom.
        EXPECT_LT(got.yMin, want.baseline) << want.word;
        // Together with the next check this holds the box bottom to a narrow band around the
        // baseline. For Hello the baseline is 792 - 144 = 648, so yMax has to lie between 647.5
        // and 651.6, leaving room for descenders.
        EXPECT_GT(got.yMax, want.baseline - 0.5) << want.word;
        EXPECT_LT(got.yMax, want.baseline + want.size * 0.3) << want.word;
        // The height follows the font size.
        EXPECT_NEAR(want.size, got.yMax - got.yMin, want.size * 0.35) << want.word;
    }
}

TEST(PdfPageContentApi, PlaceTextRefusals) {
    const double at[] = {1, 1};
    const char* const word[] = {"x"};
    // A valid item that the failing cases are derived from, each with one thing wrong, so a status
    // can be traced to a single cause. Fields not set here stay zero, which means unit 0 and no
    // colour.
    PDF_Page_Text_Item_S item{};
    item.wordCount = 1;
    item.positions = at;
    item.words = word;
    item.fontId = 4;
    item.fontSize = 10;
    item.horizontalScaling = 100;
    // The document holds only objects 1 to 4, so 99 names nothing.
    PDF_Page_Text_Item_S noFont = item;
    noFont.fontId = 99;
    PDF_Page_Text_Item_S badUnit = item;
    badUnit.unit = 4;
    struct Case {
        const char* what;
        uint64_t page;
        const PDF_Page_Text_Item_S* items;
        uint64_t count;
        long status;
    };
    // A null item list is accepted when the count is 0 and refused with -11 when the count is 1.
    // Pages count from 0, so page 1 is already past the end of this one-page document.
    const Case cases[] = {
        {"nothing to place", 0, nullptr, 0, 0}, {"items missing", 0, nullptr, 1, -11},
        {"no such page", 1, &item, 1, -25},     {"font names no object", 0, &noFont, 1, -95},
        {"unit above 3", 0, &badUnit, 1, -31},
    };
    // Each case opens its own document, so text left by one case could not show up in the check of
    // the next.
    for (const Case& c : cases) {
        PageFile file = TextPage();
        ASSERT_TRUE(file.ok());
        EXPECT_STATUS(c.status, PDF_Page_Place_Text(file.opened.document, c.page, c.items, c.count))
            << c.what;
        int hasText = -1;
        ASSERT_STATUS_OK(PDF_Page_Has_Text(file.opened.document, 0, &hasText));
        // Holds for the refused calls and for the empty one alike: the page must still report no
        // text, so a refusal may not leave part of an item behind.
        EXPECT_EQ(0, hasText) << c.what;
    }
    EXPECT_STATUS(-500, PDF_Page_Place_Text(nullptr, 0, &item, 1));
}

// The records are for C callers too: the header compiles as C11 and a C
// compiler lays the records out as this library does.
TEST(PdfPageContentApi, RecordsCompileAsC) {
    paperon::test::ScopedTempDir dir;
    std::string source = dir.file("records.c");
    // Three records are pinned to literal sizes, so changing their layout fails here. The other
    // two are compared with sizeof as this C++ compiler sees it. The entries array takes the
    // address of each function, which fails to compile if the header does not declare it for C.
    std::string program =
        "#include <pdf/pdf.h>\n"
        "_Static_assert(sizeof(PDF_Image_Box_S) == 32, \"box\");\n"
        "_Static_assert(sizeof(PDF_Page_Painted_Image_S) == 64, \"painted\");\n"
        "_Static_assert(sizeof(PDF_Page_Text_Item_S) == " +
        std::to_string(sizeof(PDF_Page_Text_Item_S)) +
        ", \"text\");\n"
        "_Static_assert(sizeof(PDF_Image_Properties_S) == " +
        std::to_string(sizeof(PDF_Image_Properties_S)) +
        ", \"image\");\n"
        "_Static_assert(sizeof(PDF_Stream_Properties_S) == 24, \"usage\");\n"
        "long (*const entries[])(void) = {(long (*)(void))PDF_Page_Place_Text,\n"
        "    (long (*)(void))PDF_Page_Get_Image_Properties, (long "
        "(*)(void))PDF_Page_Get_Image_Layout,\n"
        "    (long (*)(void))PDF_Page_Get_Painted_Images};\n";
    paperon::test::writeFile(source, pdftest::Bytes(program));
    std::string include = (paperon::test::sourceDir() / "pdf" / "include").string();
    // With -Werror and -pedantic a mere warning from the header fails the test. -fsyntax-only
    // stops before code generation, so the entry points need no library to link against.
    auto run = paperon::test::runCommand("cc -std=c11 -pedantic -Wall -Werror -fsyntax-only -I'" +
                                         include + "' '" + source + "'");
    EXPECT_EQ(0, run.exitCode) << run.output;
}

// ---- Images -----------------------------------------------------------------

// A 40 x 20 grey image (object 5) painted twice by the page and once through
// a form (object 6) drawn at twice its size.
PageFile ImagePage() {
    // 40 * 20 pixels at 8 bits of grey are 800 bytes. They are stored unfiltered, which is why the
    // test below expects a data length of 800 and no filters.
    std::string pixels(800, '\x80');
    // An image fills the unit square, so each matrix gives its painted size and place: 144 x 72
    // points at (72, 600), then 36 x 144 at (300, 500), then the form moved to (100, 100).
    std::string page =
        "q 144 0 0 72 72 600 cm /Im1 Do Q\n"
        "q 36 0 0 144 300 500 cm /Im1 Do Q\n"
        "q 1 0 0 1 100 100 cm /Fm1 Do Q\n";
    // The image is 72 x 36 inside the form. The form's Matrix doubles that to 144 x 72 before the
    // page's own translation applies.
    std::string form = "q 72 0 0 36 0 0 cm /Im1 Do Q";
    // The order of the streams fixes their numbers: content 4, image 5, form 6. The references in
    // the dictionaries are written out by hand, so reordering or inserting a stream breaks them.
    // Image 5 is named both by the page's Resources and by the form's.
    return PageFile(PageTree(
        "", {"/MediaBox[0 0 612 792]/Resources<</XObject<</Im1 5 0 R/Fm1 6 0 R>>>>/Contents 4 0 R"},
        {StreamObject(page),
         StreamObject(pixels,
                      "/Type/XObject/Subtype/Image/Width 40/Height 20/ColorSpace/DeviceGray"
                      "/BitsPerComponent 8"),
         StreamObject(form,
                      "/Type/XObject/Subtype/Form/BBox[0 0 72 36]/Matrix[2 0 0 2 0 0]"
                      "/Resources<</XObject<</Im1 5 0 R>>>>")}));
}

// One row of pdfimages -list. The object number stays text so that it can also hold the inline
// marker and be compared directly with std::to_string of an ID.
struct Listed {
    int page;
    std::string type;
    int width, height, bpc;
    std::string object;  // object number, "[inline]" for inline images
    int xppi, yppi;
};

// pdfimages -list, one entry per painted image (soft masks are left out:
// they are no paints of their own).
std::vector<Listed> ListImages(const std::string& path) {
    auto run = paperon::test::runCommand("pdfimages -list '" + path + "' 2>/dev/null");
    EXPECT_EQ(0, run.exitCode) << run.output;
    std::vector<Listed> rows;
    std::istringstream lines(run.output);
    std::string line;
    // The first two lines are the column titles and the dashed rule.
    std::getline(lines, line);
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        Listed row{};
        int num = 0, comp = 0;
        std::string color, enc, interp, generation;
        fields >> row.page >> num >> row.type >> row.width >> row.height >> color >> comp >>
            row.bpc >> enc >> interp >> row.object;
        // An indirect object prints as two columns, number and generation, an inline image as one.
        // Without this step the generation would be read as the horizontal resolution.
        if (row.object != "[inline]") fields >> generation;
        fields >> row.xppi >> row.yppi;
        // A row that ran out of fields or failed to convert is dropped together with the mask
        // rows.
        if (!fields || row.type == "smask" || row.type == "mask") continue;
        rows.push_back(row);
    }
    return rows;
}

// The resolution pdfimages gives for an image of `pixels` along a side of the
// painted parallelogram spanned by (x, y) in points.
int Ppi(uint64_t pixels, double x, double y) {
    // Pixels per inch are pixels * 72 / length in points: 40 pixels over 144 points give 20, over
    // 36 points 80. Using hypot keeps the length right for rotated or skewed images, where both
    // components are nonzero.
    return static_cast<int>(std::lround(static_cast<double>(pixels) * 72 / std::hypot(x, y)));
}

TEST(PdfPageContentApi, ImagesOfABuiltPage) {
    PageFile file = ImagePage();
    ASSERT_TRUE(file.ok());
    PDF_Document_S* document = file.opened.document;

    // The page's own image, then the same image inside the form.
    const struct { uint64_t paints; } images[] = {{2}, {1}};
    // Both indexes report object 5: the list has an entry for the page's use and another for the
    // form's, each with its own paint count.
    for (uint64_t n = 0; n < 2; ++n) {
        uint64_t id = 0, paints = 0;
        PDF_Image_Properties_S properties{};
        PDF_Stream_Properties_S usage{};
        ASSERT_STATUS_OK(
            PDF_Page_Get_Image_Properties(document, 0, n, &id, &properties, &usage, &paints));
        EXPECT_EQ(5u, id) << n;
        EXPECT_EQ(40u, properties.width);
        EXPECT_EQ(20u, properties.height);
        EXPECT_EQ(8u, properties.bitsPerComponent);
        EXPECT_EQ(800u, usage.dataLength);
        EXPECT_EQ(0u, usage.filterCount);
        EXPECT_EQ(images[n].paints, paints) << n;
        // The paint count is optional.
        EXPECT_STATUS_OK(
            PDF_Page_Get_Image_Properties(document, 0, n, &id, &properties, &usage, nullptr));
    }
    {
        // Preset to a nonzero value so the check after the refused call shows that the ID is reset
        // to 0 and not merely left alone.
        uint64_t id = 7;
        PDF_Image_Properties_S properties{};
        PDF_Stream_Properties_S usage{};
        // Index 2 is one past the last image. The same -25 comes back for a missing page, so the
        // status alone does not tell the two apart.
        EXPECT_STATUS(
            -25, PDF_Page_Get_Image_Properties(document, 0, 2, &id, &properties, &usage, nullptr));
        EXPECT_EQ(0u, id);
        EXPECT_STATUS(
            -25, PDF_Page_Get_Image_Properties(document, 1, 0, &id, &properties, &usage, nullptr));
        EXPECT_STATUS(-500, PDF_Page_Get_Image_Properties(document, 0, 0, nullptr, &properties,
                                                          &usage, nullptr));
    }

    // Layout boxes in inches.
    PDF_Image_Box_S boxes[3] = {};
    uint64_t count = 0;
    ASSERT_STATUS_OK(PDF_Page_Get_Image_Layout(document, 0, 0, boxes, 3, &count));
    ASSERT_EQ(2u, count);
    // Corners in points divided by 72. The first image spans x 72 to 216, which is 1 to 3 inches,
    // and y 600 to 672; the second spans x 300 to 336 and y 500 to 644.
    const PDF_Image_Box_S wantBoxes[] = {{1, 600.0 / 72, 3, 672.0 / 72},
                                         {300.0 / 72, 500.0 / 72, 336.0 / 72, 644.0 / 72}};
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(wantBoxes[i].x1, boxes[i].x1, 1e-6) << i;
        EXPECT_NEAR(wantBoxes[i].y1, boxes[i].y1, 1e-6) << i;
        EXPECT_NEAR(wantBoxes[i].x2, boxes[i].x2, 1e-6) << i;
        EXPECT_NEAR(wantBoxes[i].y2, boxes[i].y2, 1e-6) << i;
    }
    // Room for one box when the image is painted twice is refused with -15.
    EXPECT_STATUS(-15, PDF_Page_Get_Image_Layout(document, 0, 0, boxes, 1, &count));
    ASSERT_STATUS_OK(PDF_Page_Get_Image_Layout(document, 0, 1, boxes, 3, &count));
    ASSERT_EQ(1u, count);
    // The form's paint in page coordinates: it starts at (100, 100) and is 2 * 72 wide and 2 * 36
    // high, so it ends at (244, 172).
    EXPECT_NEAR(100.0 / 72, boxes[0].x1, 1e-6);
    EXPECT_NEAR(100.0 / 72, boxes[0].y1, 1e-6);
    EXPECT_NEAR(244.0 / 72, boxes[0].x2, 1e-6);
    EXPECT_NEAR(172.0 / 72, boxes[0].y2, 1e-6);
    EXPECT_STATUS(-500, PDF_Page_Get_Image_Layout(document, 0, 0, nullptr, 3, &count));

    // Painted images with their matrices, in content order.
    uint64_t painted = 0;
    // This count covers the whole page, the two direct paints plus the one through the form.
    ASSERT_STATUS_OK(PDF_Page_Get_Painted_Images_Count(document, 0, &painted));
    ASSERT_EQ(3u, painted);
    PDF_Page_Painted_Image_S entries[3] = {};
    ASSERT_STATUS_OK(PDF_Page_Get_Painted_Images(document, 0, entries, 3, &count));
    ASSERT_EQ(3u, count);
    // The third matrix is the full product of image, form and page matrices: 72 and 36 doubled,
    // then moved by (100, 100).
    const double matrices[3][6] = {
        {144, 0, 0, 72, 72, 600}, {36, 0, 0, 144, 300, 500}, {144, 0, 0, 72, 100, 100}};
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(matrices[i][k], entries[i].matrix[k], 1e-9) << i;
        // The index is 0 for the form's paint as well, although the property query lists that use
        // at 1. It therefore can't be passed on as the image number of the other queries.
        EXPECT_EQ(0u, entries[i].imageIndex) << i;
        EXPECT_EQ(0, entries[i].hidden) << i;
    }
    EXPECT_STATUS(-15, PDF_Page_Get_Painted_Images(document, 0, entries, 2, &count));
    EXPECT_STATUS(-500, PDF_Page_Get_Painted_Images(document, 0, nullptr, 3, &count));
    EXPECT_STATUS(-500, PDF_Page_Get_Painted_Images(nullptr, 0, entries, 3, &count));

    // pdfimages sees the same paints at the resolutions the matrices give.
    paperon::test::ScopedTempDir dir;
    std::string path = WritePdf(file, dir, "images.pdf");
    auto rows = ListImages(path);
    ASSERT_EQ(3u, rows.size());
    for (size_t i = 0; i < 3; ++i) {
        const double* m = matrices[i];
        EXPECT_EQ("5", rows[i].object);
        // The first two matrix entries are the painted width vector and the next two the height
        // vector. The expected resolutions are 20 x 20, 80 x 10 and 20 x 20.
        EXPECT_EQ(Ppi(40, m[0], m[1]), rows[i].xppi) << i;
        EXPECT_EQ(Ppi(20, m[2], m[3]), rows[i].yppi) << i;
    }
}

// Corpus files: the images each page lists and paints agree with pdfimages
// (object numbers, sizes, resolutions) and their stored lengths with qpdf.
TEST(PdfPageContentApi, CorpusImagesAgreeWithPeers) {
    const char* files[] = {"shared-form-split-1.pdf",        "nested-images.pdf",
                           "shared-form-images-xobject.pdf", "shared-images-errors-1-out.pdf",
                           "shared-split-01-04.pdf",         "really-shared-images-pages-out.pdf"};
    for (const char* name : files) {
        std::string path = paperon::test::testdata(std::string("pdf-corpus/") + name).string();
        auto bytes = paperon::test::readFile(path);
        PageFile file(std::string(bytes.begin(), bytes.end()));
        ASSERT_TRUE(file.ok()) << name;
        PDF_Document_S* document = file.opened.document;
        auto rows = ListImages(path);
        // Without rows the loops below would check nothing and still pass.
        ASSERT_FALSE(rows.empty()) << name;
        std::map<int, std::vector<Listed>> byPage;
        // Pages without a row get no entry here, so only pages on which pdfimages finds an image
        // are compared.
        for (const Listed& row : rows) byPage[row.page].push_back(row);
        for (const auto& [pageNumber, listed] : byPage) {
            // pdfimages counts pages from 1, the library from 0.
            uint64_t page = static_cast<uint64_t>(pageNumber - 1);
            // Every image the page lists, its own and its forms', once per ID.
            std::map<std::string, PDF_Image_Properties_S> ours;
            std::map<std::string, PDF_Stream_Properties_S> stored;
            std::set<std::string> painted;
            uint64_t paintsListed = 0;
            // No image count is asked for; the loop runs until -25 marks the end of the list, and
            // any other failure ends the test.
            for (uint64_t n = 0;; ++n) {
                uint64_t id = 0, paints = 0;
                PDF_Image_Properties_S properties{};
                PDF_Stream_Properties_S usage{};
                long status = PDF_Page_Get_Image_Properties(document, page, n, &id, &properties,
                                                            &usage, &paints);
                if (status == -25) break;
                ASSERT_STATUS_OK(status) << name << " " << n;
                // An object listed by both the page and a form overwrites its earlier entry, which
                // is harmless as both describe the same image.
                ours[std::to_string(id)] = properties;
                stored[std::to_string(id)] = usage;
                // Forms may list images they never paint.
                if (paints) painted.insert(std::to_string(id));
                // Summed over the list entries rather than over distinct objects, so an image used
                // by the page and by a form adds both of its counts.
                paintsListed += paints;
                // As many boxes as paints.
                std::vector<PDF_Image_Box_S> boxes(paints + 1);
                uint64_t count = 0;
                // The spare slot in boxes keeps the array non-null for an image with no paints,
                // since a null array is refused, and leaves room for one box too many to show in
                // the count.
                ASSERT_STATUS_OK(PDF_Page_Get_Image_Layout(document, page, n, boxes.data(),
                                                           boxes.size(), &count))
                    << name << " " << n;
                EXPECT_EQ(paints, count) << name << " " << n;
            }
            std::set<std::string> theirs;
            for (const Listed& row : listed) {
                theirs.insert(row.object);
                auto found = ours.find(row.object);
                // An assertion, because the lines below dereference found. IDs are plain numbers,
                // so an inline image would fail here; corpus files for this test can't contain
                // any.
                ASSERT_NE(ours.end(), found) << name << " object " << row.object;
                EXPECT_EQ(static_cast<uint64_t>(row.width), found->second.width) << name;
                EXPECT_EQ(static_cast<uint64_t>(row.height), found->second.height) << name;
                EXPECT_EQ(static_cast<uint64_t>(row.bpc), found->second.bitsPerComponent) << name;
            }
            EXPECT_EQ(theirs, painted) << name << " page " << pageNumber;
            EXPECT_EQ(listed.size(), paintsListed) << name << " page " << pageNumber;
            // Covers each listed image, including those a form lists without painting.
            for (const auto& [object, usage] : stored) {
                // --raw-stream-data emits the stream without decoding its filters, so the byte
                // count is comparable with the stored length and not with the size of the decoded
                // pixels.
                auto raw = paperon::test::runCommand("qpdf --show-object=" + object +
                                                     " --raw-stream-data '" + path +
                                                     "' 2>/dev/null | wc -c");
                EXPECT_EQ(std::to_string(usage.dataLength) + "\n", raw.output)
                    << name << " object " << object;
            }

            // One painted entry per pdfimages row, at its resolution.
            uint64_t paints = 0;
            ASSERT_STATUS_OK(PDF_Page_Get_Painted_Images_Count(document, page, &paints));
            // Has to stop the test on a mismatch, because the loop below uses one index for both
            // lists.
            ASSERT_EQ(listed.size(), paints) << name << " page " << pageNumber;
            std::vector<PDF_Page_Painted_Image_S> entries(paints);
            uint64_t count = 0;
            ASSERT_STATUS_OK(
                PDF_Page_Get_Painted_Images(document, page, entries.data(), paints, &count));
            ASSERT_EQ(paints, count);
            // Pairs row i with entry i, so this checks the order of the paints as well as their
            // resolutions.
            for (size_t i = 0; i < listed.size(); ++i) {
                const double* m = entries[i].matrix;
                // The lookup can't add an empty record: each row's object was already asserted to
                // be in the map.
                auto size = ours[listed[i].object];
                // Both sides are rounded to whole numbers separately, so a difference of 1 is
                // allowed.
                EXPECT_NEAR(listed[i].xppi, Ppi(size.width, m[0], m[1]), 1) << name << " " << i;
                EXPECT_NEAR(listed[i].yppi, Ppi(size.height, m[2], m[3]), 1) << name << " " << i;
            }
        }
    }
}

}  // namespace
