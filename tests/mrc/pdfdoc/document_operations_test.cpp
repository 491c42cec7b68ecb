// Operations on built documents, checked by peers: pages copied, moved,
// deleted and turned as pdfinfo and pdftoppm see them; hidden and visible
// text where pdftotext finds it on pages of every rotation; stamps where
// pdftoppm draws them, with their opacity; export with producer, dates,
// identifier, tagging and PDF/A claim as pdfinfo and pikepdf read them; the
// PDF/A change table; a corpus file opened at every repair level.
#include <cmath>
#include <cstdio>
#include <sstream>

#include "pdfdoc/pdfdoc_fixtures.h"
#include "text/pdf_hidden_text_support.h"

namespace {

using namespace pdfdoc_test;

// A rotation of -1 marks a page for which no "rot" line was read. Comparing it with 0 or 90 then
// fails, so missing pdfinfo output cannot pass for an upright page.
struct PageInfo {
    double width = 0, height = 0;
    int rotation = -1;
};

// pdfinfo's size and rotation of every page.
std::vector<PageInfo> Pages(const std::string& pdf, int count) {
    // With -f and -l pdfinfo prints numbered lines such as "Page    1 size: 288 x 72 pts" instead
    // of one "Page size" line, which is what the two patterns below rely on.
    std::istringstream lines(
        RunTool("pdfinfo -f 1 -l " + std::to_string(count) + " '" + pdf + "'"));
    std::vector<PageInfo> pages(static_cast<size_t>(count));
    for (std::string line; std::getline(lines, line);) {
        int n = 0, rot = 0;
        double w = 0, h = 0;
        // A blank in a sscanf pattern matches a run of blanks, so column padding does not matter.
        // A "rot" line stops this pattern after the number and yields 1 instead of 3, so each line
        // can be tried against both patterns. The check of n against 1..count keeps the index n -
        // 1 inside the vector.
        if (std::sscanf(line.c_str(), "Page %d size: %lf x %lf", &n, &w, &h) == 3 && n >= 1 &&
            n <= count) {
            pages[static_cast<size_t>(n - 1)].width = w;
            pages[static_cast<size_t>(n - 1)].height = h;
        }
        if (std::sscanf(line.c_str(), "Page %d rot: %d", &n, &rot) == 2 && n >= 1 && n <= count)
            pages[static_cast<size_t>(n - 1)].rotation = rot;
    }
    return pages;
}

// Returns the text after the first line that starts with the field name and a colon, without
// leading blanks. "Pages:          2" gives "2". A missing field and a field without a value both
// give the empty string.
std::string InfoField(const std::string& info, const std::string& field) {
    std::istringstream lines(info);
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 can only match at the start of the line, so this is a prefix test.
        // The colon belongs to the prefix, which keeps "Page" from matching a "Pages:" line.
        if (line.rfind(field + ":", 0) != 0) continue;
        size_t start = line.find_first_not_of(' ', field.size() + 1);
        return start == std::string::npos ? "" : line.substr(start);
    }
    return "";
}

class MrcPdfDocumentOperations : public PdfDocTest {
  protected:
    // An empty document with blank pages of `sizes` (inches).
    PDF_Document_S* Blank(const std::vector<std::pair<double, double>>& sizes) {
        PDF_Document_S* pdf = NewDocument();
        for (size_t i = 0; i < sizes.size(); ++i) {
            // Left, bottom, right and top in inches, so {8.5, 11} becomes a page of 612 x 792
            // points. Each page goes in at index i, just behind the ones before it, and the
            // document keeps the order of `sizes`.
            const double rectangle[4] = {0, 0, sizes[i].first, sizes[i].second};
            EXPECT_EQ(0L, PDF_Document_Add_Page(pdf, rectangle, 0, i, nullptr, 1.0));
        }
        return pdf;
    }
};

TEST_F(MrcPdfDocumentOperations, CopyMoveDeleteAndRotateAsPeersSeeThem) {
    // Three coded pages told apart by size (points at 100 dpi) and colour.
    const cv::Scalar colours[3] = {{230, 30, 30}, {30, 200, 30}, {30, 30, 230}};
    // At 100 dpi these give pages of 216 x 144, 144 x 216 and 288 x 72 points. No two are alike,
    // so a page's size alone tells which source it came from after the moves.
    const cv::Size sizes[3] = {{300, 200}, {200, 300}, {400, 100}};
    PageSettings settings;
    settings.dpi = 100;
    PDF_Document_S* sources[3];
    for (int i = 0; i < 3; ++i)
        sources[i] = SinglePage(Plain(colours[i], sizes[i].width, sizes[i].height), settings);
    PDF_Document_S* target = NewDocument();
    for (uint64_t i = 0; i < 3; ++i)
        ASSERT_STATUS_OK(JPM_PDF_Handle_Copy_Page(target, sources[i], 0, i));
    // Each source holds a single page, so index 1 is the first one past its end. The refusal must
    // leave the target with three pages, since the move below counts on index 2 being the last.
    EXPECT_EQ(-5, JPM_PDF_Handle_Copy_Page(target, sources[0], 1, 3)) << "no such source page";
    ASSERT_STATUS_OK(JPM_PDF_Handle_Move_Page(target, 2, 0));  // blue, red, green
    ASSERT_STATUS_OK(JPM_PDF_Handle_Delete_Page(target, 1));   // blue, green
    // Two pages are left, so index 2 is one past the end.
    EXPECT_EQ(-5, JPM_PDF_Handle_Delete_Page(target, 2));
    ASSERT_STATUS_OK(JPM_PDF_Handle_Rotate_Page(target, 1, 1));
    // Turns run from 0 to 3 and 4 is refused, not reduced to 0. Page 0 is used on purpose: the
    // read just below shows that it still has no rotation after the refusal.
    EXPECT_EQ(-4, JPM_PDF_Handle_Rotate_Page(target, 0, 4));
    // The value 9 is no possible answer, so a call that returned success without writing its
    // output would show up. The flag below starts at 9 for the same reason.
    uint64_t turns = 9;
    ASSERT_STATUS_OK(JPM_PDF_Handle_Get_Page_Rotate(target, 0, &turns));
    EXPECT_EQ(0u, turns) << "a page without /Rotate";
    ASSERT_STATUS_OK(JPM_PDF_Handle_Get_Page_Rotate(target, 1, &turns));
    EXPECT_EQ(1u, turns);
    int flag = 9;
    ASSERT_STATUS_OK(JPM_PDF_Handle_Page_Consists_Of_Raster_Images(target, 0, &flag));
    EXPECT_EQ(1, flag);
    ASSERT_STATUS_OK(JPM_PDF_Handle_Page_Has_Text(target, 0, &flag));
    EXPECT_EQ(0, flag);

    const std::string path = Save(target, "operations.pdf");
    RunTool("qpdf --check '" + path + "'");
    const std::vector<PageInfo> pages = Pages(path, 2);
    EXPECT_EQ(std::string("2"), InfoField(RunTool("pdfinfo '" + path + "'"), "Pages"));
    // The blue page came from 400 x 100 pixels at 100 dpi, which is 4 x 1 inches or 288 x 72
    // points.
    EXPECT_NEAR(288, pages[0].width, 0.01);
    EXPECT_NEAR(72, pages[0].height, 0.01);
    EXPECT_EQ(0, pages[0].rotation);
    // pdfinfo gives the size before turning, so the green page still reads 144 x 216 (200 x 300
    // pixels at 100 dpi) and the quarter turn appears only as the rotation of 90.
    EXPECT_NEAR(144, pages[1].width, 0.01);
    EXPECT_NEAR(216, pages[1].height, 0.01);
    EXPECT_EQ(90, pages[1].rotation);
    // Colours where no bar was drawn: blue first, then green (drawn turned).
    const cv::Mat first = Render(path, 1, 100, dir_.file("first"));
    const cv::Mat second = Render(path, 2, 100, dir_.file("second"));
    // Rendering at the dpi of the sources brings back their pixel sizes: 400 x 100 for the first
    // page, and 200 x 300 shown as 300 x 200 for the turned one.
    ASSERT_EQ(cv::Size(400, 100), first.size());
    ASSERT_EQ(cv::Size(300, 200), second.size()) << "turned a quarter";
    // at() takes the row first, so the blue sample lies in row 80, column 350. Channels are in RGB
    // order. The limits below are wide because coding and rendering may shift a colour: a blue of
    // 230 need only stay above 180.
    const cv::Vec3b blue = first.at<cv::Vec3b>(80, 350), green = second.at<cv::Vec3b>(150, 50);
    EXPECT_GT(blue[2], 180);
    EXPECT_LT(blue[0], 80);
    EXPECT_GT(green[1], 150);
    EXPECT_LT(green[0], 80);
}

TEST_F(MrcPdfDocumentOperations, RotationCodesAndPropertiesWithoutEffect) {
    // Codes outside 1..3 fall back to 0, the upright page, and are not reduced modulo 4: 5 gives
    // 0, not 1.
    for (uint64_t code : {0u, 4u, 5u, 255u}) EXPECT_EQ(0u, cPDFRotationTocJPMRotation(code));
    for (uint64_t code : {1u, 2u, 3u}) EXPECT_EQ(code, cPDFRotationTocJPMRotation(code));
    PDF_Document_S* pdf = Blank({{8.5, 11}});
    EXPECT_EQ(-99, JPM_PDF_Handle_Set_Page_Property(pdf, 104));
    EXPECT_EQ(-3, JPM_PDF_Handle_Set_Page_Property(pdf, 250));
    // The turns are set, not added to those already there. The same page gets 0, 1, 2 and 3 in a
    // row and must read back just these; adding them up would give 3 after the third call.
    for (uint64_t turns = 0; turns < 4; ++turns) {
        ASSERT_STATUS_OK(JPM_PDF_Handle_Rotate_Page(pdf, 0, turns));
        uint64_t read = 9;
        ASSERT_STATUS_OK(JPM_PDF_Handle_Get_Page_Rotate(pdf, 0, &read));
        EXPECT_EQ(turns, read);
    }
    // A null document is answered with success before the other arguments are looked at; 9 turns
    // on a real document would be refused.
    EXPECT_STATUS_OK(JPM_PDF_Handle_Rotate_Page(nullptr, 0, 9));
    EXPECT_STATUS_OK(JPM_PDF_Handle_Set_Startup_Page(pdf, 0, -1));
    EXPECT_EQ(-5, JPM_PDF_Handle_Set_Startup_Page(pdf, 3, 0));
}

TEST_F(MrcPdfDocumentOperations, HiddenTextOverACodedPage) {
    PageSettings settings;
    settings.dpi = 100;
    PDF_Document_S* pdf = SinglePage(RedText(600, 300), settings);
    // The page described here has the pixel size and dpi of the coded page, 600 x 300 at 100, so
    // the word positions refer to the same area as the picture below them.
    const std::string xml = pdftest::DocumentXml(pdftest::PageXml(
        600, 300, 100, {{110, 40, 120, {{"Hidden", 30, 200}, {"words", 230, 400}}}}));
    ByteReader source{Bytes(xml.begin(), xml.end())};
    EXPECT_STATUS_OK(JPM_PDF_Handle_Add_Hidden_Text(pdf, 0, nullptr, &source, 0, 0, 0))
        << "no callback: nothing";
    ASSERT_STATUS_OK(JPM_PDF_Handle_Add_Hidden_Text(pdf, 0, ByteReader::Read, &source, 0, 1, 0));
    EXPECT_EQ(-5, JPM_PDF_Handle_Add_Hidden_Text(pdf, 4, ByteReader::Read, &source, 0, 1, 0));
    const std::string path = Save(pdf, "hidden.pdf");
    RunTool("qpdf --check '" + path + "'");
    // The final "-" sends the text to standard output, where RunTool picks it up. Text drawn
    // invisibly is still extracted by pdftotext, so finding both words shows that they are in the
    // page content.
    const std::string text = RunTool("pdftotext '" + path + "' -");
    EXPECT_NE(std::string::npos, text.find("Hidden")) << text;
    EXPECT_NE(std::string::npos, text.find("words")) << text;
    EXPECT_NE(std::string::npos, RunTool("pdffonts '" + path + "'").find("yes"))
        << "the fixed font is embedded when asked";
}

TEST_F(MrcPdfDocumentOperations, VisibleTextWhereTheDisplayedPageHasIt) {
    // Letter pages turned by every quarter; text 0.5 inch from the left and
    // 1 inch above the bottom edge as displayed.
    PDF_Document_S* pdf = Blank({{8.5, 11}, {8.5, 11}, {8.5, 11}, {8.5, 11}});
    const unsigned char black[3] = {0, 0, 0};
    // The page index doubles as the number of turns, so page 2 is the one upside down. The number
    // also goes into the word, which ties each word found later to its page.
    for (uint64_t turns = 0; turns < 4; ++turns) {
        ASSERT_STATUS_OK(JPM_PDF_Handle_Rotate_Page(pdf, turns, turns));
        const std::string word = "Visible" + std::to_string(turns);
        // The vertical distance comes first: 1.0 inch up from the bottom edge, then 0.5 inch in
        // from the left, both measured on the page as displayed.
        ASSERT_STATUS_OK(JPM_PDF_Handle_Set_Page_Text(pdf, turns, word.c_str(), 1, 0, black, 1.0f,
                                                      0.5f, 12, 0, 0, 100, 0, 5));
    }
    const std::string path = Save(pdf, "visible.pdf");
    RunTool("qpdf --check '" + path + "'");
    for (int turns = 0; turns < 4; ++turns) {
        SCOPED_TRACE("quarter turns " + std::to_string(turns));
        // A letter page is 612 x 792 points, so with one or three quarter turns the displayed
        // height is the shorter side.
        const double displayedHeight = turns % 2 ? 612 : 792;
        const std::string bbox = RunTool("pdftotext -bbox -f " + std::to_string(turns + 1) +
                                         " -l " + std::to_string(turns + 1) + " '" + path + "' -");
        const std::string word = "Visible" + std::to_string(turns);
        // The angle brackets match the word as the whole content of its element. The search then
        // goes backwards to the opening "<word" that carries the box of this same word.
        const size_t at = bbox.find(">" + word + "<");
        ASSERT_NE(std::string::npos, at) << bbox;
        const size_t open = bbox.rfind("<word", at);
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        ASSERT_EQ(4, std::sscanf(bbox.c_str() + open,
                                 "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &x0,
                                 &y0, &x1, &y1));
        // Half an inch is 36 points.
        EXPECT_NEAR(36, x0, 1.5);
        // The eight letters run along x only if the text was turned together with the page. Text
        // left unturned would run along y, and its box would be about one line height wide, below
        // the lower limit of 30.
        EXPECT_LT(x1 - x0, 80) << "runs along the displayed line";
        EXPECT_GT(x1 - x0, 30);
        // The baseline lies 72 pt above the bottom: the box ends at most a
        // descent below it and its top about a cap height above.
        EXPECT_NEAR(displayedHeight - 72, y1, 4.0);
        EXPECT_LT(y0, displayedHeight - 72 - 6);
    }
}

TEST_F(MrcPdfDocumentOperations, VisibleTextFailures) {
    PDF_Document_S* pdf = Blank({{8.5, 11}});
    const unsigned char red[3] = {255, 0, 0};
    // Rows with several wrong arguments fix the order of the checks: page, then encoding, then
    // font, then mode. {1, 4, 8, 0} is wrong in all four and gives the page's -5; {0, 4, 8, 0}
    // gives the encoding's -14111; {0, 0, 8, 0} gives the font's -4097. The last row holds the
    // highest values taken: encoding 3, mode 7, font 14.
    struct Row {
        uint64_t page;
        long encoding, mode, font;
        long status;
    } rows[] = {
        {0, 4, 0, 5, -14111}, {0, -1, 0, 5, -14111}, {0, 0, 0, 0, -4097},
        {0, 0, 0, 15, -4097}, {0, 0, 8, 5, -4099},   {0, 4, 8, 0, -14111},
        {0, 0, 8, 0, -4097},  {1, 4, 8, 0, -5},      {0, 3, 7, 14, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.status,
                  JPM_PDF_Handle_Set_Page_Text(pdf, row.page, "x", row.encoding, row.mode, red, 1,
                                               1, 10, 0, 0, 100, 0, row.font))
            << row.page << " " << row.encoding << " " << row.mode << " " << row.font;
    }
    // Without a text there is nothing to do, and the call succeeds before it checks the encoding,
    // mode and font, each of which is out of range here.
    EXPECT_STATUS_OK(
        JPM_PDF_Handle_Set_Page_Text(pdf, 0, nullptr, 9, 9, red, 0, 0, 0, 0, 0, 0, 0, 99));
}

TEST(MrcPdfWatermarkPosition, RecordChecks) {
    const double nan = std::nan("");
    // A position is an anchor, a unit (1 for millimetres, 2 for percent), two margins and a
    // maximum width and height. The accepted anchors have one bit set; 3 has two and 0 has none.
    // Percent margins must stay below 50, as two margins of 50 would use up the page: 49.9 passes
    // and 50 does not. Millimetre margins have no such limit here, so 300 passes. Maximum sizes
    // must be positive and finite.
    struct Row {
        JPM_PDF_Watermark_Position position;
        long status;
    } rows[] = {
        {{1024, 1, 10, 10, 50, 20}, 0},  {{32, 2, 10, 10, 100, 100}, 0},
        {{32, 2, 49.9, 0, 1, 1}, 0},     {{32, 2, 50, 10, 100, 100}, -4},
        {{32, 2, 10, 50, 100, 100}, -4}, {{3, 1, 0, 0, 1, 1}, -4},
        {{0, 1, 0, 0, 1, 1}, -4},        {{32, 3, 0, 0, 1, 1}, -4},
        {{32, 0, 0, 0, 1, 1}, -4},       {{32, 1, -1, 0, 1, 1}, -4},
        {{32, 1, 0, -0.5, 1, 1}, -4},    {{32, 1, 0, 0, 0, 1}, -4},
        {{32, 1, 0, 0, 1, -1}, -4},      {{32, 1, nan, 0, 1, 1}, -4},
        {{32, 1, 0, 0, nan, 1}, -4},     {{32, 1, 0, 0, 1, INFINITY}, -4},
        {{512, 1, 300, 300, 1, 1}, 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.status, JPM_PDF_Handle_Check_Watermark_Position(&row.position))
            << row.position.anchor << " " << row.position.unit << " "
            << row.position.horizontal_margin;
    // A missing record has a status of its own, apart from the -4 of a record with bad values.
    EXPECT_EQ(-2, JPM_PDF_Handle_Check_Watermark_Position(nullptr));
}

TEST(MrcPdfWatermarkPosition, PlacementOnPagesOfEveryRotation) {
    // Inches per millimetre: 10 / 254 is 1 / 25.4, so 210 * mm is the width of an A4 page in
    // inches.
    constexpr double mm = 10.0 / 254.0;
    const double a4w = 210 * mm, a4h = 297 * mm;
    const JPM_PDF_Watermark_Position corner{1024, 1, 10, 10, 50, 20};
    // Only the image's shape counts, not its pixel size. The first row's 1000 x 200 image is 5:1
    // and fits the 50 x 20 mm limit as 50 x 10 mm. With 10 mm margins its right edge is at 210 -
    // 10 = 200 mm and its left edge at 150, and it spans 10 to 20 mm from the bottom.
    struct Row {
        const char* name;
        uint64_t rotation, iw, ih;
        JPM_PDF_Watermark_Position position;
        double w, h;
        // In the percent row, margins of 10 percent on 8 x 10 inches take 0.8 and 1 from each side
        // and leave 6.4 x 8, which the 4:5 image fills. In the next row a maximum height of 10
        // percent is 1 inch, so the square image becomes 1 x 1.
        double left, bottom, right, top;  // the footprint on the page, inches
        // The angle is in thousandths of a degree: 90000 is a quarter turn.
        uint64_t angle;
        // Zero means that no space was left: two margins of 150 mm exceed the 210 mm of the page
        // width, and an empty image or page has no shape to fit. The footprint of such a row is
        // not looked at.
        int placed;
    } rows[] = {
        {"bottom right of an A4 page", 0, 1000, 200, corner, a4w, a4h, 150 * mm, 10 * mm, 200 * mm,
         20 * mm, 0, 1},
        // Turned 90: the displayed bottom right is the page's top right; the
        // stamp stands across in page space, and the maximum size stays along
        // the page's own axes (50 mm across, 20 mm up), so it shrinks to 4 x 20.
        {"the same stamp turned a quarter", 1, 1000, 200, corner, a4w, a4h, 196 * mm, 267 * mm,
         200 * mm, 287 * mm, 90000, 1},
        {"upside down: the page's top left", 2, 1000, 200, corner, a4w, a4h, 10 * mm, 277 * mm,
         60 * mm, 287 * mm, 180000, 1},
        {"three quarters: the page's bottom left", 3, 1000, 200, corner, a4w, a4h, 10 * mm, 10 * mm,
         14 * mm, 30 * mm, 270000, 1},
        {"percent: the box of 6.4 x 8 inches, centred",
         0,
         640,
         800,
         {32, 2, 10, 10, 100, 100},
         8,
         10,
         0.8,
         1,
         7.2,
         9,
         0,
         1},
        {"top left in percent, limited by height",
         0,
         100,
         100,
         {1, 2, 0, 0, 100, 10},
         8,
         10,
         0,
         9,
         1,
         10,
         0,
         1},
        {"margins leave no room",
         0,
         100,
         100,
         {32, 1, 150, 10, 50, 50},
         a4w,
         a4h,
         0,
         0,
         0,
         0,
         0,
         0},
        {"an empty image", 0, 0, 100, corner, a4w, a4h, 0, 0, 0, 0, 0, 0},
        {"an empty page", 0, 100, 100, corner, 0, a4h, 0, 0, 0, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The starting values are no expected result, so an output that was not written fails the
        // comparison. This matters most for `placed`, which decides whether the rest is checked.
        double rect[4] = {-1, -1, -1, -1};
        uint64_t angle = 7;
        int placed = 7;
        ASSERT_STATUS_OK(JPM_PDF_Handle_Calculate_Position(
            row.rotation, row.iw, row.ih, &row.position, rect, &angle, &placed, row.w, row.h));
        EXPECT_EQ(row.placed, placed);
        // Having no room is not an error: the call has returned success and reports the case
        // through `placed` alone. The rectangle and angle then carry no meaning.
        if (!placed) continue;
        EXPECT_EQ(row.angle, angle);
        // The rectangle starts at the footprint's lower-left corner and has
        // the image's own shape; turned, it covers the footprint.
        EXPECT_NEAR(row.left, rect[0], 1e-9);
        EXPECT_NEAR(row.bottom, rect[1], 1e-9);
        // For an odd number of quarter turns the width of the rectangle is the height of the
        // footprint. The quarter-turned stamp covers 4 x 20 mm of the page, so its rectangle
        // before turning is 20 mm wide and 4 mm high.
        const bool across = row.rotation % 2 == 1;
        EXPECT_NEAR(across ? row.top - row.bottom : row.right - row.left, rect[2] - rect[0], 1e-9);
        EXPECT_NEAR(across ? row.right - row.left : row.top - row.bottom, rect[3] - rect[1], 1e-9);
    }
    double rect[4];
    uint64_t angle = 0;
    int placed = 0;
    // Only 0 to 3 quarter turns are known; 4 is refused instead of being taken as upright.
    EXPECT_EQ(
        -4, JPM_PDF_Handle_Calculate_Position(4, 10, 10, &corner, rect, &angle, &placed, a4w, a4h));
}

// Rows of one grey level.
struct Flat {
    unsigned char level;
    uint64_t calls = 0;
    // The row at which Line gives up. Rows count from 0, so the default of -1 matches none.
    long fail_at_row = -1;
    // Serves as the row callback for one to several components: it fills `count` pixels of last -
    // first + 1 bytes each. The same object can so feed a grey stamp or an sRGB one whose channels
    // are equal. `param` must point to a live Flat.
    static long Line(unsigned char* line, uint64_t first, uint64_t last, uint64_t row, uint64_t,
                     uint64_t count, void* param) {
        auto* self = static_cast<Flat*>(param);
        ++self->calls;
        // An arbitrary status that the caller is expected to hand on unchanged. The call has
        // already been counted, and the line is left unwritten.
        if (static_cast<long>(row) == self->fail_at_row) return -77;
        std::memset(line, self->level, count * (last - first + 1));
        return 0;
    }
};

// The box of the pixels darker than `below`, and their mean.
struct Dark {
    cv::Rect box;
    double mean = 0;
};
// With no pixel darker than `below` the box is empty and the mean stays 0, the same mean as for
// solid black. A caller therefore has to look at the box as well as the mean.
Dark DarkPixels(const cv::Mat& rgb, int below) {
    cv::Mat grey;
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
    cv::Mat mask = grey < below;
    Dark dark;
    dark.box = cv::boundingRect(mask);
    if (dark.box.area() > 0) dark.mean = cv::mean(grey, mask)[0];
    return dark;
}

TEST_F(MrcPdfDocumentOperations, StampsWhereAndHowStronglyPdftoppmDrawsThem) {
    // Letter pages, upright and turned a quarter; a black 100 x 40 stamp
    // bottom right, 10 mm from the edges, at most 50 x 20 mm.
    const JPM_PDF_Watermark_Position position{1024, 1, 10, 10, 50, 20};
    // A black stamp over white paper leaves 255 * t / 256 of the white: transparency 128 gives
    // 127.5 and 192 gives 191.25, while 0 gives solid black.
    struct Row {
        uint64_t turns, transparency;
        double expected_mean;
    } rows[] = {{0, 0, 0}, {1, 0, 0}, {0, 128, 127.5}, {3, 192, 191.25}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << "turns " << row.turns << ", transparency " << row.transparency);
        PDF_Document_S* pdf = Blank({{8.5, 11}});
        ASSERT_STATUS_OK(JPM_PDF_Handle_Rotate_Page(pdf, 0, row.turns));
        Flat black{0};
        ASSERT_STATUS_OK(JPM_PDF_Handle_Add_Watermark(pdf, memory_, JPM_COLOURSPACE_GREY,
                                                      Flat::Line, &black, row.transparency, 100, 40,
                                                      &position, 0, 0));
        // The callback is asked once for each of the stamp's 40 rows.
        EXPECT_EQ(40u, black.calls);
        const std::string name =
            "stamp" + std::to_string(row.turns) + "-" + std::to_string(row.transparency);
        const std::string path = Save(pdf, name + ".pdf");
        RunTool("qpdf --check '" + path + "'");
        // At 50 dpi a letter page is 425 x 550 pixels, and 550 x 425 when turned by a quarter.
        const cv::Mat page = Render(path, 1, 50, dir_.file(name));
        const bool across = row.turns % 2 == 1;
        ASSERT_EQ(across ? cv::Size(550, 425) : cv::Size(425, 550), page.size());
        // The faintest stamp comes out near 191 and the paper at 255, so a limit of 250 takes in
        // the stamp and leaves out the paper.
        const Dark dark = DarkPixels(page, 250);
        // 10 mm from the right and bottom edges of the displayed page. Upright
        // the stamp is 50 x 20 mm; on a turned page the maximum size holds
        // along the page's own axes, so the stamp (40 x 100 there) is 8 mm
        // across the page and 20 mm along it: 20 x 8 mm as displayed.
        const double px = 50 / 25.4;
        EXPECT_NEAR(page.cols - 10 * px, dark.box.x + dark.box.width, 1.5);
        EXPECT_NEAR(page.rows - 10 * px, dark.box.y + dark.box.height, 1.5);
        EXPECT_NEAR((across ? 20 : 50) * px, dark.box.width, 2.0) << "wide as displayed";
        EXPECT_NEAR((across ? 8 : 20) * px, dark.box.height, 2.0);
        EXPECT_NEAR(row.expected_mean, dark.mean, 3.0) << "opacity (256 - t) / 256";
    }
}

TEST_F(MrcPdfDocumentOperations, StampsOnEveryPageAndTheirFailures) {
    const JPM_PDF_Watermark_Position position{32, 2, 10, 10, 50, 50};
    PDF_Document_S* pdf = Blank({{8.5, 11}, {5, 5}, {11, 8.5}});
    Flat grey{100};
    // A page of -1 as the last argument stamps the whole document, where other calls name one
    // page. Three pages of different shapes must each end up with exactly one image.
    ASSERT_STATUS_OK(JPM_PDF_Handle_Add_Watermark(pdf, memory_, JPM_COLOURSPACE_SRGB, Flat::Line,
                                                  &grey, 0, 30, 20, &position, 0, -1));
    for (uint64_t page = 0; page < 3; ++page) {
        uint64_t count = 0;
        ASSERT_EQ(0L, PDF_Page_Get_Painted_Images_Count(pdf, page, &count));
        EXPECT_EQ(1u, count) << "page " << page;
    }
    // PDF/A-1 bars transparency, so even a transparency of 1 out of 256 is refused there while 0
    // passes. 256 would be fully invisible, which makes 257 the first value out of range. The size
    // row asks for 2^40 x 2^40 = 2^80 samples. A stamp without height is no error, but adds
    // nothing.
    struct Row {
        const char* name;
        long conformance;
        uint64_t transparency, width, height;
        long fail_at_row;
        int gray_intent;
        long status;
    } rows[] = {
        {"transparent under PDF/A-1b", 2, 1, 10, 10, -1, 0, -331},
        {"transparent under PDF/A-1a", 1, 255, 10, 10, -1, 0, -331},
        {"opaque under PDF/A-1b", 2, 0, 10, 10, -1, 0, 0},
        {"transparency past invisible", 0, 257, 10, 10, -1, 0, -4},
        {"another output intent", 4, 0, 10, 10, -1, 1, -341},
        {"a row that fails", 0, 0, 10, 10, 3, 0, -77},
        {"a size past 64 bits", 0, 0, uint64_t(1) << 40, uint64_t(1) << 40, -1, 0, -8},
        {"no height", 0, 0, 10, 0, -1, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own document, since an image or output intent left by one row would
        // spoil the count and the intent check of the next.
        PDF_Document_S* doc = Blank({{8.5, 11}});
        // The grey intent has to be there before the stamp: under a conformance the call needs the
        // sRGB intent, and it refuses with -341 when a different one is in place.
        if (row.gray_intent) {
            ASSERT_EQ(0L, PDF_Document_Set_PdfA_Output_Intent(doc, PDF_PROFILE_GRAY));
        }
        Flat rows_{0};
        rows_.fail_at_row = row.fail_at_row;
        EXPECT_EQ(row.status,
                  JPM_PDF_Handle_Add_Watermark(doc, memory_, JPM_COLOURSPACE_GREY, Flat::Line,
                                               &rows_, row.transparency, row.width, row.height,
                                               &position, row.conformance, 0));
        uint64_t count = 0;
        ASSERT_EQ(0L, PDF_Page_Get_Painted_Images_Count(doc, 0, &count));
        // A failed call must leave no image behind, not even after some rows were read, as in the
        // row that fails at 3.
        EXPECT_EQ(row.status == 0 && row.height != 0 ? 1u : 0u, count);
        // Only the opaque PDF/A-1b row gets here. Its document started without an intent, so the
        // RGB one found now was put in by the stamp call.
        if (row.conformance != 0 && row.status == 0) {
            int kind = 0;
            uint64_t profile = 0;
            ASSERT_EQ(0L, PDF_Document_Get_PdfA_Output_Intent(doc, &kind, &profile));
            EXPECT_EQ(PDF_INTENT_RGB, kind) << "the sRGB intent was installed";
        }
    }
}

TEST_F(MrcPdfDocumentOperations, ExportProducerDatesIdentifierAndClaim) {
    const std::string python = paperon::test::pythonWith("pikepdf");
    ASSERT_FALSE(python.empty()) << "pikepdf missing";
    PageSettings settings;
    settings.dpi = 100;
    settings.conformance = 4;
    settings.mask_coder = JPM_CODER_JBIG2;
    PDF_Document_S* pdf = SinglePage(RedText(300, 200), settings);
    const std::string path = Save(pdf, "fresh.pdf", 4);
    RunTool("qpdf --check '" + path + "'");
    const std::string info = RunTool("pdfinfo -isodates '" + path + "'");
    EXPECT_EQ(JPM_PDF_PRODUCER, InfoField(info, "Producer"));
    EXPECT_FALSE(InfoField(info, "CreationDate").empty());
    // A new document takes a single time for both dates.
    EXPECT_EQ(InfoField(info, "CreationDate"), InfoField(info, "ModDate"));
    // The command ends with an opened quote, and each use below completes it with the path and a
    // closing quote. It prints four lines: the PDF/A claim, the number of output intents and the
    // two identifiers. The identifiers are printed in hex so that they contain no blanks and can
    // be read back as single words.
    const std::string probe =
        python +
        " -c 'import pikepdf,sys; p=pikepdf.open(sys.argv[1]); "
        "print(p.open_metadata().pdfa_status); "
        "print(len(p.Root.OutputIntents)); print(p.trailer.ID[0].unparse().hex()); "
        "print(p.trailer.ID[1].unparse().hex())' '";
    std::istringstream fresh(RunTool(probe + path + "'"));
    std::string claim, intents, id0, id1;
    fresh >> claim >> intents >> id0 >> id1;
    EXPECT_EQ("2U", claim);
    EXPECT_EQ("1", intents);
    EXPECT_EQ(id0, id1) << "a new document's two identifiers";

    // Opened again and written as a recoded document.
    PDF_Document_S* again = OpenDocument(paperon::test::readFile(path));
    ASSERT_NE(nullptr, again);
    // The dates count whole seconds, so the check that ModDate changed needs this pause too.
    sleep(1);  // so that a new CreationDate would differ
    // The last argument marks the export as recoded. This selects the other producer string and
    // keeps the original creation date, while the modification date and second identifier are
    // renewed.
    const std::string recoded = Save(again, "recoded.pdf", 4, 1);
    RunTool("qpdf --check '" + recoded + "'");
    const std::string info2 = RunTool("pdfinfo -isodates '" + recoded + "'");
    EXPECT_EQ(JPM_PDF_PRODUCER_RECODED, InfoField(info2, "Producer"));
    EXPECT_EQ(InfoField(info, "CreationDate"), InfoField(info2, "CreationDate"))
        << "kept when recoded";
    EXPECT_NE(InfoField(info, "ModDate"), InfoField(info2, "ModDate"));
    std::istringstream second(RunTool(probe + recoded + "'"));
    std::string claim2, intents2, id0b, id1b;
    second >> claim2 >> intents2 >> id0b >> id1b;
    EXPECT_EQ("2U", claim2);
    EXPECT_EQ("1", intents2) << "the present intent stays alone";
    EXPECT_EQ(id0, id0b) << "the first identifier is kept";
    EXPECT_NE(id1, id1b) << "the second is renewed";
}

TEST_F(MrcPdfDocumentOperations, TaggingAtExportForTheAccessibleLevelsOnly) {
    // Levels 1, 3 and 6 get tagged; 2 and 5 do not, and neither does a document without
    // conformance. The last two rows differ only in the recoded flag, which alone turns tagging
    // off.
    struct Row {
        long conformance;
        int recoded;
        const char* tagged;
    } rows[] = {{0, 0, "no"}, {1, 0, "yes"}, {2, 0, "no"}, {3, 0, "yes"},
                {5, 0, "no"}, {6, 0, "yes"}, {6, 1, "no"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << "conformance " << row.conformance << ", recoded " << row.recoded);
        PDF_Document_S* pdf = Blank({{4, 4}});
        const std::string path = Save(
            pdf, "tag" + std::to_string(row.conformance) + std::to_string(row.recoded) + ".pdf",
            row.conformance, row.recoded);
        RunTool("qpdf --check '" + path + "'");
        const std::string info = RunTool("pdfinfo '" + path + "'");
        EXPECT_EQ(row.tagged, InfoField(info, "Tagged"));
        int kind = 0;
        uint64_t profile = 0;
        // This asks the document in memory, not the saved file: the export installs the intent in
        // the document it writes.
        ASSERT_EQ(0L, PDF_Document_Get_PdfA_Output_Intent(pdf, &kind, &profile));
        EXPECT_EQ(row.conformance != 0 ? PDF_INTENT_RGB : PDF_INTENT_NONE, kind)
            << "the sRGB intent only with a conformance";
    }
    PDF_Document_S* pdf = Blank({{4, 4}});
    EXPECT_EQ(-83, JPM_PDF_Handle_Export_With_Callback(pdf, memory_, nullptr, nullptr, 0, 0));
    EXPECT_EQ(-83, JPM_PDF_Handle_Export_Document(pdf, nullptr));
}

TEST(MrcPdfPdfA, TheChangeTable) {
    // allowed[current] lists the new conformance values that are accepted.
    const std::vector<long> allowed[9] = {
        {}, {2, 4, 5, 7, 8}, {5, 8}, {4, 5, 6, 7, 8}, {5, 7, 8}, {8}, {7, 8}, {8}, {}};
    // Runs one step past both ends of the table. For a current value of -1 or 9 the bounds check
    // below avoids the lookup, and the expected answer is no. The accepted moves all lead to a
    // higher number, so keeping the same value, or going to 0, is refused as well.
    for (long current = -1; current <= 9; ++current)
        for (long next = -1; next <= 9; ++next) {
            bool expected = false;
            if (current >= 0 && current <= 8)
                for (long a : allowed[current]) expected = expected || a == next;
            EXPECT_EQ(expected ? 1 : 0, JPM_PDF_Handle_PdfA_Change_Allowed(current, next))
                << current << " -> " << next;
        }
}

// Does nothing when called. The test below only needs its address, as a value to store and
// recognise again.
void Remember(const char*, long, long, intptr_t) {}

TEST_F(MrcPdfDocumentOperations, ClaimsAndTheConversionKeepTheLibrarysMessageCallback) {
    PDF_Document_S* pdf = Blank({{4, 4}});
    ASSERT_STATUS_OK(JPM_PDF_Handle_Set_PdfA_Version(pdf, 5));
    char buffer[8] = {};
    uint64_t length = sizeof buffer;
    // `length` goes in as the size of the buffer and comes back as the length of the value, which
    // is why the string is built from both and not from a terminator.
    ASSERT_EQ(0L, PDF_Document_Get_Metadata_Property(pdf, "http://www.aiim.org/pdfa/ns/id/",
                                                     "conformance", buffer, &length));
    EXPECT_EQ(std::string("B"), std::string(buffer, length));
    EXPECT_EQ(-500, JPM_PDF_Handle_Set_PdfA_Version(pdf, 9)) << "passed on as -1";

    // Library properties are unsigned long values, so the function's address travels as one and is
    // compared as a number.
    const unsigned long callback = reinterpret_cast<unsigned long>(&Remember);
    ASSERT_EQ(0L, PDF_Document_Set_Property(pdf, PDF_PROPERTY_MESSAGE_CALLBACK, callback));
    ASSERT_EQ(0L, PDF_Document_Set_Property(pdf, PDF_PROPERTY_MESSAGE_USER, 1234));
    // The result of the conversion does not matter here. What counts is that the callback and its
    // user value, set just above, read back unchanged once it is done.
    JPM_PDF_Handle_Convert_To_PdfA(pdf, nullptr, nullptr, 0xffffffff, 4);
    unsigned long value = 0;
    ASSERT_EQ(0L, PDF_Document_Get_Property(pdf, PDF_PROPERTY_MESSAGE_CALLBACK, &value));
    EXPECT_EQ(callback, value);
    ASSERT_EQ(0L, PDF_Document_Get_Property(pdf, PDF_PROPERTY_MESSAGE_USER, &value));
    EXPECT_EQ(1234u, value);
    EXPECT_STATUS_OK(JPM_PDF_Handle_Convert_To_PdfA(nullptr, nullptr, nullptr, 0, 4));
}

// Keeps the level, code and text of the latest message, but the codes of every message in order,
// so a test can check each finding of a longer run.
struct Heard {
    long level = -1, code = 0;
    std::string text;
    std::vector<long> codes;
    static long Message(long level, long code, const char* text, void* param) {
        auto* self = static_cast<Heard*>(param);
        self->level = level;
        self->code = code;
        // Copies the text, so the test can read it after the callback has returned without relying
        // on the sender's buffer.
        self->text = text;
        self->codes.push_back(code);
        return 0;
    }
};

TEST(MrcPdfMessages, SeverityBecomesALevelAndTheCodeIsTranslated) {
    // The severity is not a scale: 5 and 91 both become level 2, while 11 in between becomes 1.
    // `code` is what the library reports and `engine` what the listener must receive, so -7
    // arrives as -72.
    struct Row {
        long severity, level, code, engine;
    } rows[] = {{1, 0, -7, -72}, {11, 1, 10, 100}, {91, 2, -250, -390}, {5, 2, 3, -310}};
    for (const Row& row : rows) {
        Heard heard;
        // The callback and its parameter are passed as the address of this record in an integer,
        // so the record has to live until the call returns.
        JPM_PDF_Message_Data_S data{Heard::Message, &heard};
        JPM_PDF_Document_Callback_Message("said", row.code, row.severity,
                                          reinterpret_cast<intptr_t>(&data));
        EXPECT_EQ(row.level, heard.level);
        EXPECT_EQ(row.engine, heard.code);
        EXPECT_EQ("said", heard.text);
    }
    // With 0 in place of the record there is no one to tell, and the message is dropped.
    JPM_PDF_Document_Callback_Message("nobody", -7, 91, 0);
}

TEST_F(MrcPdfDocumentOperations, OutputIntentsKeptInStep) {
    // The steps build on each other and must stay in this order. The target goes from no intent to
    // grey, taken from the source, and then to RGB by force. Only then do the two documents
    // differ, which the binding of colours further down needs.
    PDF_Document_S* target = Blank({{4, 4}});
    PDF_Document_S* source = Blank({{4, 4}});
    // Starts from -1, so that an intent kind which was not filled in is not mistaken for a real
    // one.
    auto kind = [](PDF_Document_S* pdf) {
        int k = -1;
        uint64_t profile = 0;
        EXPECT_EQ(0L, PDF_Document_Get_PdfA_Output_Intent(pdf, &k, &profile));
        return k;
    };
    EXPECT_STATUS_OK(JPM_PDF_Handle_Sync_PDF_A_Output_Intents(target, source, 0));
    EXPECT_EQ(PDF_INTENT_NONE, kind(target)) << "a source without intent changes nothing";
    ASSERT_EQ(0L, PDF_Document_Set_PdfA_Output_Intent(source, PDF_PROFILE_GRAY));
    EXPECT_STATUS_OK(JPM_PDF_Handle_Sync_PDF_A_Output_Intents(target, source, 0));
    EXPECT_EQ(PDF_INTENT_GRAY, kind(target)) << "taken from the source";
    ASSERT_STATUS_OK(JPM_PDF_Handle_Add_Output_Intent(target, 0));
    EXPECT_EQ(PDF_INTENT_GRAY, kind(target)) << "a present intent stays without force";
    ASSERT_STATUS_OK(JPM_PDF_Handle_Add_Output_Intent(target, 1));
    EXPECT_EQ(PDF_INTENT_RGB, kind(target));
    // Different intents: the source page's colours are bound to its own.
    EXPECT_STATUS_OK(JPM_PDF_Handle_Sync_PDF_A_Output_Intents(target, source, 0));
    const std::string path = Save(source, "bound.pdf");
    // The JSON dump covers the whole file, so the search finds the entry whichever object the page
    // resources ended up in.
    const std::string page =
        RunTool("qpdf --show-object=4 '" + path + "'") + RunTool("qpdf --json '" + path + "'");
    EXPECT_NE(std::string::npos, page.find("/DefaultGray")) << "page resources";
    // The source has one page, so index 5 cannot be bound. The intents still differ at this point;
    // otherwise there would be nothing to bind and no reason to fail.
    EXPECT_EQ(-341, JPM_PDF_Handle_Sync_PDF_A_Output_Intents(target, source, 5))
        << "no such page to bind";
    EXPECT_STATUS_OK(JPM_PDF_Handle_Replace_CMYK_Intent(target, source));
    EXPECT_EQ(PDF_INTENT_RGB, kind(target)) << "no CMYK intent: nothing changes";
}

TEST_F(MrcPdfDocumentOperations, ACorpusFileAtEveryOpenTypeGivesAPageToCopy) {
    const Bytes bytes = paperon::test::readFile(paperon::test::testdata("pdf-corpus/11-pages.pdf"));
    for (long type : {10L, 20L, 30L}) {
        SCOPED_TRACE(type);
        PDF_Document_S* source = OpenDocument(bytes, type);
        ASSERT_NE(nullptr, source);
        unsigned long pages = 0;
        ASSERT_EQ(0L, PDF_Document_Get_Property(source, PDF_PROPERTY_PAGES, &pages));
        EXPECT_EQ(11u, pages);
        PDF_Document_S* target = NewDocument();
        // Index 10 is the last of the 11 pages, so this also shows that the page list was read to
        // its end.
        ASSERT_STATUS_OK(JPM_PDF_Handle_Copy_Page(target, source, 10, 0));
        const std::string path = Save(target, "corpus" + std::to_string(type) + ".pdf");
        RunTool("qpdf --check '" + path + "'");
        EXPECT_EQ("1", InfoField(RunTool("pdfinfo '" + path + "'"), "Pages"));
    }
    // Cut inside the catalog: no table, trailer or catalog is left to rebuild from (a cut after
    // the catalog opens, its table rebuilt from the objects that stand).
    const Bytes truncated(bytes.begin(), bytes.begin() + 40);
    // The source gets only a raw pointer to the reader, so the reader must outlive it. Holding it
    // through unique_ptr keeps its address fixed when the vector grows.
    readers_.push_back(std::make_unique<ByteReader>(ByteReader{truncated}));
    JPM_Read_Data_S* source = nullptr;
    ASSERT_STATUS_OK(JPM_Read_Data_New(&source, memory_, ByteReader::Read, readers_.back().get()));
    sources_.push_back(source);
    PDF_Document_S* broken = nullptr;
    // Called directly, since here the status itself is of interest. A failed open has to leave the
    // document pointer null.
    const long status = JPM_PDF_Handle_Create(&broken, memory_, source, 10);
    EXPECT_NE(0, status);
    EXPECT_LT(status, -1) << "an engine status";
    EXPECT_EQ(nullptr, broken);
}

}  // namespace

namespace {

using namespace pdfdoc_test;

// Well-formed XMP that claims part 7, conformance Q, which matches none of the levels 0 to 8. The
// packet is accepted as metadata, and the failure comes only when the claim is mapped.
const char kInvalidClaim[] =
    "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
    "rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" pdfaid:part=\"7\" "
    "pdfaid:conformance=\"Q\"/></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";

class MrcPdfClaims : public PdfDocTest {};

TEST_F(MrcPdfClaims, TheClaimOfWrittenDocumentsReadBack) {
    for (long conformance : {0L, 4L, 5L, 8L}) {
        SCOPED_TRACE(conformance);
        PDF_Document_S* pdf = NewDocument();
        const double rectangle[4] = {0, 0, 4, 4};
        ASSERT_EQ(0L, PDF_Document_Add_Page(pdf, rectangle, 0, 0, nullptr, 1.0));
        // The document is written out and opened again, so the claim is read from the file's own
        // metadata and not from what the first document still holds in memory.
        PDF_Document_S* again = OpenDocument(Export(pdf, conformance));
        long read = -9;
        ASSERT_STATUS_OK(JPM_PDF_Handle_Document_Check_PDFA_Notification(again, &read));
        EXPECT_EQ(conformance, read);
    }
    PDF_Document_S* pdf = NewDocument();
    uint64_t stream = 0;
    // The length leaves out the terminating zero of the literal, which is not part of the XML.
    ASSERT_EQ(0L,
              PDF_Document_Add_XML_Stream(pdf, kInvalidClaim, sizeof kInvalidClaim - 1, &stream));
    ASSERT_EQ(0L, PDF_Document_Set_Metadata(pdf, stream));
    // Starts at 0, a valid level, so the -1 expected below must have been written by the call even
    // though it fails.
    long read = 0;
    EXPECT_EQ(-335, JPM_PDF_Handle_Document_Check_PDFA_Notification(pdf, &read));
    EXPECT_EQ(-1, read) << "an unmappable claim";
    EXPECT_STATUS_OK(JPM_PDF_Handle_Document_Check_PDFA_Notification(nullptr, &read));
}

TEST_F(MrcPdfClaims, ConversionOfACodedPage) {
    const std::string python = paperon::test::pythonWith("pikepdf");
    ASSERT_FALSE(python.empty()) << "pikepdf missing";
    PageSettings settings;
    settings.dpi = 100;
    settings.thumbnail_factor = 4;
    PDF_Document_S* pdf = SinglePage(RedText(300, 200), settings);
    // Both refusals use the document that is converted for real at the end, so they also have to
    // leave it fit for conversion.
    EXPECT_EQ(-335, JPM_PDF_Handle_Convert_To_PdfA(pdf, nullptr, nullptr, 0xffffffff, 1))
        << "no conversion to PDF/A-1a";
    EXPECT_EQ(-335, JPM_PDF_Handle_Convert_To_PdfA(pdf, nullptr, nullptr, 0xffffffff, 12))
        << "a level outside 0..8 is passed as -1";
    // PDF/A-1b refuses the JPEG 2000 layers: a validator's finding, translated.
    PDF_Document_S* jpx = SinglePage(RedText(300, 200), settings);
    Heard refused;
    const long finding =
        JPM_PDF_Handle_Convert_To_PdfA(jpx, Heard::Message, &refused, 0xffffffff, 2);
    EXPECT_LE(finding, -352);
    EXPECT_GE(finding, -363);
    // The findings reach the caller's callback, translated (validator codes
    // -133..-144 become -352..-363).
    ASSERT_FALSE(refused.codes.empty());
    for (long code : refused.codes) {
        EXPECT_LE(code, -352) << refused.text;
        EXPECT_GE(code, -363) << refused.text;
    }
    Heard heard;
    // Level 5 is PDF/A-2b, which allows JPEG 2000, so the kind of page that level 2 refused now
    // goes through.
    const long status = JPM_PDF_Handle_Convert_To_PdfA(pdf, Heard::Message, &heard, 0xffffffff, 5);
    ASSERT_STATUS_OK(status) << heard.text;
    const std::string path = Save(pdf, "converted.pdf", 5, 1);
    RunTool("qpdf --check '" + path + "'");
    const std::string claim =
        RunTool(python +
                " -c 'import pikepdf,sys; "
                "print(pikepdf.open(sys.argv[1]).open_metadata().pdfa_status)' '" +
                path + "'");
    // The line break comes from Python's print.
    EXPECT_EQ("2B\n", claim);
    EXPECT_NE(std::string::npos, RunTool("pdfimages -list '" + path + "'").find("smask"))
        << "the layers survive";
}

}  // namespace

namespace {

using namespace pdfdoc_test;

class MrcPdfPreview : public PdfDocTest {};

// A horizontal ramp: each row's sample i is i * 255 / (width - 1).
struct Ramp {
    // Writes the same value to each component of a pixel, which gives a grey ramp in colour as
    // well. `count` must be at least 2, since the last sample is the divisor's end of the ramp:
    // with 64 samples, number 1 is 4, number 62 is 250 and number 63 is 255.
    static long Line(unsigned char* line, uint64_t first, uint64_t last, uint64_t, uint64_t,
                     uint64_t count, void*) {
        const uint64_t components = last - first + 1;
        for (uint64_t i = 0; i < count; ++i)
            for (uint64_t c = 0; c < components; ++c)
                line[i * components + c] = static_cast<unsigned char>(i * 255 / (count - 1));
        return 0;
    }
};

TEST_F(MrcPdfPreview, ThePreviewIsTheThumbnailAsDjpegDecodesIt) {
    struct Row {
        long colourspace;
        long conformance;
        const char* pnm;
    } rows[] = {{JPM_COLOURSPACE_SRGB, 0, "P6"}, {JPM_COLOURSPACE_GREY, 4, "P5"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.colourspace);
        PDF_Document_S* pdf = NewDocument();
        const double rectangle[4] = {0, 0, 4, 3};
        ASSERT_EQ(0L, PDF_Document_Add_Page(pdf, rectangle, 0, 0, nullptr, 1.0));
        ASSERT_STATUS_OK(JPM_PDF_Handle_Add_Page_Preview(pdf, memory_, row.colourspace, Ramp::Line,
                                                         nullptr, 64, 48, 0, row.conformance));
        PDF_Page_Properties_S properties{};
        ASSERT_EQ(0L, PDF_Document_Get_Page_Properties(pdf, 0, &properties, nullptr));
        ASSERT_NE(0u, properties.thumbnailId);
        PDF_Image_Properties_S image{};
        PDF_Stream_Properties_S stream{};
        ASSERT_EQ(0L, PDF_Document_Get_Image_Properties_From_ID(pdf, properties.thumbnailId, &image,
                                                                &stream));
        EXPECT_EQ(64u, image.width);
        EXPECT_EQ(48u, image.height);
        // PDF/A does not allow an image to ask for interpolation, so the flag is set only without
        // a conformance.
        EXPECT_EQ(row.conformance == 0 ? 1 : 0, image.interpolate);
        // The stream properties give the size of the stored data, which must be known before the
        // buffer is filled. The bytes are used as a JPEG file just as they are stored.
        Bytes jpeg(stream.dataLength);
        ASSERT_EQ(0L, PDF_Document_Get_Stream(pdf, properties.thumbnailId, jpeg.data()));
        const std::string file = dir_.file("preview" + std::to_string(row.colourspace));
        paperon::test::writeFile(file + ".jpg", jpeg);
        RunTool("djpeg -pnm -outfile '" + file + ".pnm' '" + file + ".jpg'");
        // IMREAD_UNCHANGED keeps a one-channel file at one channel. By default a grey preview
        // would be read as three, and the channel check below could not tell the two apart.
        cv::Mat decoded = cv::imread(file + ".pnm", cv::IMREAD_UNCHANGED);
        ASSERT_EQ(cv::Size(64, 48), decoded.size());
        EXPECT_EQ(row.colourspace == JPM_COLOURSPACE_SRGB ? 3 : 1, decoded.channels());
        cv::Mat grey = decoded;
        // imread delivers BGR, unlike the RGB pages that DarkPixels works on.
        if (decoded.channels() == 3) cv::cvtColor(decoded, grey, cv::COLOR_BGR2GRAY);
        // Samples are taken in the middle row, one pixel in from each side. The ramp has 4 and 250
        // there, and the limits of 30 and 225 leave room for JPEG loss.
        EXPECT_LT(grey.at<unsigned char>(24, 1), 30) << "dark on the left";
        EXPECT_GT(grey.at<unsigned char>(24, 62), 225) << "light on the right";
        const std::string path = Save(pdf, "preview" + std::to_string(row.colourspace) + ".pdf");
        RunTool("qpdf --check '" + path + "'");
    }
    PDF_Document_S* pdf = NewDocument();
    // This document has no pages, yet only the last call below reports it. The colour space is
    // checked before the page, and a height of 0 returns success before the page is looked up.
    EXPECT_EQ(-13, JPM_PDF_Handle_Add_Page_Preview(pdf, memory_, JPM_COLOURSPACE_BITONAL,
                                                   Ramp::Line, nullptr, 8, 8, 0, 0));
    EXPECT_STATUS_OK(JPM_PDF_Handle_Add_Page_Preview(pdf, memory_, JPM_COLOURSPACE_GREY, Ramp::Line,
                                                     nullptr, 8, 0, 0, 0));
    EXPECT_EQ(-5, JPM_PDF_Handle_Add_Page_Preview(pdf, memory_, JPM_COLOURSPACE_GREY, Ramp::Line,
                                                  nullptr, 8, 8, 0, 0))
        << "no such page";
}

}  // namespace

namespace {

using namespace pdfdoc_test;

class MrcPdfCorpus : public PdfDocTest {};

void* PlainAlloc(size_t size, void*) { return std::malloc(size); }
long PlainFree(void* block, void*) {
    std::free(block);
    return 0;
}
// Reads like pread on a byte vector: a short count near the end, and 0 at or beyond it. From 100
// bytes, 64 asked for at offset 90 give 10. The first check also keeps the subtraction below from
// wrapping round.
size_t PlainRead(void* buffer, size_t, uint64_t offset, size_t count, unsigned long, void* user) {
    const Bytes& in = *static_cast<const Bytes*>(user);
    if (offset >= in.size()) return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, in.size() - offset));
    std::memcpy(buffer, in.data() + offset, n);
    return n;
}

// Every corpus file, damaged ones included, opens through the engine's
// memory and read callbacks exactly as the library opens it directly, with
// the status translated, and leaves nothing allocated.
TEST_F(MrcPdfCorpus, EveryFileOpensAsTheLibraryOpensItDirectly) {
    size_t files = 0, opened = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(paperon::test::testdata("pdf-corpus"))) {
        // Files above 256 KiB are left out, which bounds the time spent opening each file twice.
        if (entry.path().extension() != ".pdf" || entry.file_size() > 256 * 1024) continue;
        SCOPED_TRACE(entry.path().filename().string());
        const Bytes bytes = paperon::test::readFile(entry.path());
        PDF_Document_S* direct = nullptr;
        // The library's own result is the expected value, so no list of statuses per file has to
        // be kept up when the corpus changes.
        const long expected =
            PDF_Document_Start(&direct, PlainAlloc, nullptr, PlainFree, nullptr, PlainRead,
                               const_cast<Bytes*>(&bytes), nullptr, 0, 2);
        // Goes by the pointer and not by the status, because a status of 10 also comes with an
        // open document.
        if (direct != nullptr) PDF_Document_End(&direct);
        readers_.push_back(std::make_unique<ByteReader>(ByteReader{bytes}));
        JPM_Read_Data_S* source = nullptr;
        ASSERT_STATUS_OK(
            JPM_Read_Data_New(&source, memory_, ByteReader::Read, readers_.back().get()));
        PDF_Document_S* pdf = nullptr;
        EXPECT_EQ(JPM_PDF_Handle_Translate_Error(expected),
                  JPM_PDF_Handle_Create(&pdf, memory_, source, JPM_PDF_OPEN_TYPE_STANDARD));
        // A document must be there for exactly the statuses 0 and 10. With other results the
        // pointer stays null and there is nothing to close.
        EXPECT_EQ(expected == 0 || expected == 10, pdf != nullptr);
        if (pdf != nullptr) {
            ++opened;
            EXPECT_EQ(0L, PDF_Document_End(&pdf));
        }
        // The order follows who uses whom: the document was ended first, then the source it read
        // through goes, and last the reader whose address the source was given. Doing this in the
        // loop keeps the file contents from piling up.
        JPM_Read_Data_Delete(&source, memory_);
        readers_.pop_back();
        ++files;
    }
    // If the corpus were empty, the loop would check nothing and still pass. The minimum counts
    // prevent this and make sure that both tests of opening and closing really ran.
    EXPECT_GT(files, 300u);
    EXPECT_GT(opened, 100u);
}

}  // namespace
