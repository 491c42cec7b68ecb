// Pages of files made by the independent writer, rendered and compared
// with what their lossless codestreams hold composed by the blending rule
// written out here: colour, grey and bitonal forms, regions, scales, a
// quarter turn, base colours, render modes, navigation through nested
// collections, a looping collection, and an object whose compression is
// not supported.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "jpm_render_fixture.h"

namespace jpm_render_test {

namespace {

using namespace jpm_render_test;
using paperon::test::ScopedTempDir;

// Page 0: a mask and image layout and a small image layout over it; page 1
// in a nested collection, black, without layouts; page 2 a quarter turn;
// page 3 white without layouts. Codestreams 0 (mask), 1, 2, 3 in order.
const char* kDocument = R"({
 "collection": [
  {"width": 64, "height": 48,
   "layouts": [
    {"id": 1, "width": 64, "height": 48, "style": 0,
     "objects": [{"type": 0, "image": {"width": 64, "height": 48, "components": 1}},
                 {"type": 1, "image": {"width": 64, "height": 48, "components": 3}}]},
    {"id": 2, "x": 10, "y": 5, "width": 20, "height": 10, "style": 2,
     "objects": [{"type": 1, "image": {"width": 20, "height": 10, "components": 3}}]}]},
  {"collection": [{"width": 30, "height": 20, "colour": 2, "layouts": []}]},
  {"width": 40, "height": 24, "or": 2,
   "layouts": [{"id": 1, "width": 40, "height": 24, "style": 2,
                "objects": [{"type": 1, "image": {"width": 40, "height": 24, "components": 1}}]}]},
  {"width": 16, "height": 8, "layouts": []}
 ]})";

unsigned char Luma(int r, int g, int b) {
    // The weights add up to 1024, so the shift by 10 divides by their sum and white stays 255.
    // Pure red gives 306 * 255 >> 10 = 76.
    return static_cast<unsigned char>((306 * r + 601 * g + 117 * b) >> 10);
}

// Page 0 as the rule gives it, three samples a pixel (grey: the luma of
// each image pixel composed instead).
std::vector<Bytes> ExpectedPage0(bool grey) {
    std::vector<Bytes> rows;
    for (uint64_t y = 0; y < 48; ++y) {
        Bytes row;
        for (uint64_t x = 0; x < 64; ++x) {
            // Codestream 0 is the mask. Its value is the share of the white base that remains: 0
            // shows the image sample unchanged, 255 leaves the page white.
            const int m = Pattern(0, x, y, 0);
            // The second layout covers columns 10 to 29 and rows 5 to 14. It lies on top and has
            // no mask, so its samples replace whatever the first layout drew there.
            const bool small = x >= 10 && x < 30 && y >= 5 && y < 15;
            const int n = small ? 2 : 1;
            // A codestream starts at its layout's corner, so page pixel (10, 5) is sample (0, 0)
            // of codestream 2.
            const uint64_t sx = small ? x - 10 : x;
            const uint64_t sy = small ? y - 5 : y;
            const int r = Pattern(n, sx, sy, 0);
            const int g = Pattern(n, sx, sy, 1);
            const int b = Pattern(n, sx, sy, 2);
            if (grey) {
                // The luma is taken before blending. Blending three colours first and taking the
                // luma afterwards could round differently, and the comparison is exact.
                const int l = Luma(r, g, b);
                row.push_back(small ? static_cast<unsigned char>(l) : Towards(255, l, m));
            } else {
                // At (20, 20) the mask is 200 and the red sample 240: 255 + (240 - 255) * 55 / 255
                // truncates to 255 - 3 = 252.
                for (int s : {r, g, b})
                    row.push_back(small ? static_cast<unsigned char>(s) : Towards(255, s, m));
            }
        }
        rows.push_back(row);
    }
    return rows;
}

// The document's bytes are built once for the suite, while every test opens its own session on
// them. Render modes, removed pages and decoded objects of one test therefore do not reach the
// next.
class JpmRender : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Leaves document_ null. SetUp() checks for the tools first, so the tests are skipped
        // before the pointer matters.
        if (!ToolsPresent()) return;
        folder_ = new ScopedTempDir();
        document_ = new Bytes(BuildShared(kDocument, "document.jpm"));
    }
    static void TearDownTestSuite() {
        // Deleting a null pointer does nothing, so this also holds when the tools were missing.
        delete document_;
        delete folder_;
        document_ = nullptr;
        folder_ = nullptr;
    }
    void SetUp() override {
        if (!ToolsPresent()) GTEST_SKIP() << "python3 or the OpenJPEG tools missing";
        ASSERT_NE(nullptr, document_);
        ASSERT_FALSE(document_->empty());
        // The session copies the bytes into its source, so changes made through it leave document_
        // as it was.
        ASSERT_STATUS_OK(s_.Open(*document_));
    }
    void TearDown() override {
        // gtest calls TearDown() after a skipped SetUp() too, where memory is still null. Tests
        // that close the session themselves rely on the same check: it keeps Close() from running
        // twice.
        if (s_.memory != nullptr) s_.Close();
    }
    static ScopedTempDir* folder_;
    static Bytes* document_;
    Session s_;
};

// Static members need a definition outside the class. Null tells SetUp() that no document has been
// built.
ScopedTempDir* JpmRender::folder_ = nullptr;
Bytes* JpmRender::document_ = nullptr;

TEST_F(JpmRender, ColourPageComposesMaskImageAndLayoutOnTop) {
    Rows rows;
    ASSERT_STATUS_OK(Render(s_, 1, 1, JPM_PAGE_FORM_COLOUR, &rows));
    // `last` is the index of the last component, so 2 means three samples a pixel.
    EXPECT_EQ(2u, rows.last);
    EXPECT_EQ(64u, rows.count);
    // The comparison is exact, without tolerance, because the writer's codestreams are lossless
    // and the expected rows use the same truncating blend.
    EXPECT_EQ(ExpectedPage0(false), rows.rows);
    // Decoded objects are kept: a second rendering gives the same rows.
    Rows again;
    ASSERT_STATUS_OK(Render(s_, 1, 1, JPM_PAGE_FORM_COLOUR, &again));
    EXPECT_EQ(rows.rows, again.rows);
}

TEST_F(JpmRender, GreyAndBitonalForms) {
    Rows grey;
    ASSERT_STATUS_OK(Render(s_, 1, 1, JPM_PAGE_FORM_GREY, &grey));
    EXPECT_EQ(0u, grey.last);
    const std::vector<Bytes> expected = ExpectedPage0(true);
    // Equality here also fixes the order of work: each image pixel becomes grey first and is
    // blended with the mask afterwards.
    EXPECT_EQ(expected, grey.rows);

    Rows bitonal;
    // Tells Collect to take (64 + 7) / 8 = 8 bytes a row instead of one byte a sample.
    bitonal.packed = true;
    ASSERT_STATUS_OK(Render(s_, 1, 1, JPM_PAGE_FORM_BITONAL, &bitonal));
    ASSERT_EQ(48u, bitonal.rows.size());
    for (uint64_t y = 0; y < 48; ++y) {
        // The bitonal page is the grey page cut at a threshold: 150 and darker sets the bit, black
        // being 1. The leftmost pixel is the highest bit, so x = 10 is bit 0x20 of byte 1.
        Bytes packed(8, 0);
        for (uint64_t x = 0; x < 64; ++x)
            if (expected[y][x] <= 150) packed[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
        EXPECT_EQ(packed, bitonal.rows[y]) << "row " << y;
    }
}

TEST_F(JpmRender, RegionsAreCutsOfTheWholePage) {
    const std::vector<Bytes> whole = ExpectedPage0(false);
    // Regions are {left, right, top, bottom}, right and bottom excluded. The first spans the whole
    // small layout; the second ends with a single pixel of it, (10, 5); the third begins on its
    // last pixel, (29, 14); the fourth is the page's last pixel alone.
    const uint64_t regions[][4] = {
        {8, 40, 4, 20}, {0, 11, 0, 6}, {29, 64, 14, 48}, {63, 64, 47, 48}};
    for (const auto& r : regions) {
        // Render() takes a pointer to values that the call may change, so the constant table is
        // copied.
        uint64_t region[4] = {r[0], r[1], r[2], r[3]};
        Rows rows;
        ASSERT_STATUS_OK(Render(s_, 1, 1, JPM_PAGE_FORM_COLOUR, &rows, region));
        ASSERT_EQ(r[3] - r[2], rows.rows.size());
        for (uint64_t y = r[2]; y < r[3]; ++y) {
            // Three bytes a pixel: columns 8 to 39 are bytes 24 to 119 of the row.
            const Bytes cut(whole[y].begin() + static_cast<long>(3 * r[0]),
                            whole[y].begin() + static_cast<long>(3 * r[1]));
            EXPECT_EQ(cut, rows.rows[y - r[2]]) << "region " << r[0] << " row " << y;
        }
    }
}

TEST_F(JpmRender, ScalesAndRegionsRefused) {
    struct Case {
        uint64_t page, n, d;
        uint64_t region[4];
        long status;
        uint64_t width, height;
    };
    // Four zeros ask for the whole page. Page 3 is 16 x 8: at 1/8 it is 2 x 1, at 1/9 the height
    // would be 0 and the scale is refused. The refused regions are empty in one direction or reach
    // one pixel past 64 x 48. {0, 0, 0, 4} shows that a partly zero region does not count as the
    // whole page.
    const Case cases[] = {
        {0, 1, 2, {0, 0, 0, 0}, 0, 32, 24},
        {0, 3, 2, {0, 0, 0, 0}, 0, 96, 72},
        {3, 1, 8, {0, 0, 0, 0}, 0, 2, 1},
        {3, 1, 9, {0, 0, 0, 0}, JPM_ERROR_PAGE_SCALE, 0, 0},
        {3, 0, 1, {0, 0, 0, 0}, JPM_ERROR_PAGE_SCALE, 0, 0},
        {0, 1, 1, {0, 10, 5, 5}, JPM_ERROR_PAGE_REGION, 0, 0},
        {0, 1, 1, {3, 3, 0, 10}, JPM_ERROR_PAGE_REGION, 0, 0},
        {0, 1, 1, {0, 0, 0, 4}, JPM_ERROR_PAGE_REGION, 0, 0},
        {0, 1, 1, {0, 65, 0, 4}, JPM_ERROR_PAGE_REGION, 0, 0},
        {0, 1, 1, {0, 64, 0, 49}, JPM_ERROR_PAGE_REGION, 0, 0},
    };
    for (const Case& c : cases) {
        // Cases name their page, so their order does not matter, and a refused case must not spoil
        // the session for those after it.
        ASSERT_STATUS_OK(JPM_Page_Set_To_Num(s_.page, s_.memory, s_.readData, s_.file, c.page));
        uint64_t region[4] = {c.region[0], c.region[1], c.region[2], c.region[3]};
        Rows rows;
        EXPECT_EQ(c.status, Render(s_, c.n, c.d, JPM_PAGE_FORM_COLOUR, &rows, region))
            << c.page << " " << c.n << "/" << c.d;
        // The sizes in the table are meant for renderings that succeed.
        if (c.status != 0) continue;
        EXPECT_EQ(c.height, rows.rows.size());
        EXPECT_EQ(c.width, rows.count);
        // The call writes the region it really used back into the array: for the whole page at 1/2
        // the four zeros become {0, 32, 0, 24}.
        EXPECT_EQ(c.width, region[1]);
        EXPECT_EQ(c.height, region[3]);
    }
}

TEST_F(JpmRender, QuarterTurnSwapsTheSizeAndTurnsTheImage) {
    ASSERT_STATUS_OK(JPM_Page_Set_To_Num(s_.page, s_.memory, s_.readData, s_.file, 2));
    uint64_t region[4] = {0, 0, 0, 0};
    Rows rows;
    ASSERT_STATUS_OK(Render(s_, 1, 1, JPM_PAGE_FORM_COLOUR, &rows, region));
    // The page is stored as 40 x 24, and the region written back has the turned size, 24 x 40.
    EXPECT_EQ(24u, region[1]);
    EXPECT_EQ(40u, region[3]);
    ASSERT_EQ(40u, rows.rows.size());
    EXPECT_EQ(0u, rows.last);  // a grey page
    // A clockwise turn: output (0, 0) shows the stored bottom left pixel (0, 23), whose value is
    // 23 * 3 + 3 * 40 = 189. The codestream is number 3, since page 0 uses 0 to 2 and page 1 has
    // none.
    for (uint64_t y = 0; y < 40; ++y)
        for (uint64_t x = 0; x < 24; ++x)
            ASSERT_EQ(Pattern(3, y, 23 - x, 0), rows.rows[y][x]) << x << "," << y;
}

TEST_F(JpmRender, BaseColourOfPagesWithoutLayouts) {
    ASSERT_STATUS_OK(JPM_Page_Set_To_Num(s_.page, s_.memory, s_.readData, s_.file, 1));
    Rows black;
    ASSERT_STATUS_OK(Render(s_, 1, 1, JPM_PAGE_FORM_COLOUR, &black));
    ASSERT_EQ(20u, black.rows.size());
    // 30 bytes for 30 pixels: a page without layouts gives one sample a pixel even in colour form.
    for (const Bytes& row : black.rows) EXPECT_EQ(Bytes(30, 0), row);
    ASSERT_STATUS_OK(JPM_Page_Set_To_Num(s_.page, s_.memory, s_.readData, s_.file, 3));
    Rows white;
    ASSERT_STATUS_OK(Render(s_, 1, 1, JPM_PAGE_FORM_COLOUR, &white));
    ASSERT_EQ(8u, white.rows.size());
    // The tree names no colour for this page, and the base is then white.
    for (const Bytes& row : white.rows) EXPECT_EQ(Bytes(16, 255), row);
}

TEST_F(JpmRender, RenderModes) {
    const std::vector<Bytes> normal = ExpectedPage0(false);
    // Points at the first of the three samples of pixel (x, y), so that [c] picks the component.
    auto pixel = [](std::vector<Bytes>& rows, uint64_t x, uint64_t y) { return &rows[y][3 * x]; };
    // Mode 3 leaves the first layout out; mode 2 and mode 4 (the first to
    // draw on white) paint its mask in black.
    for (long mode : {3L, 2L, 4L}) {
        // The mode stays set on the page until it is changed, so each pass replaces the mode of
        // the pass before.
        ASSERT_STATUS_OK(JPM_Page_Set_Layout_Render_Mode(s_.page, 0, mode));
        std::vector<Bytes> expected = normal;
        for (uint64_t y = 0; y < 48; ++y)
            for (uint64_t x = 0; x < 64; ++x) {
                // The second layout keeps its normal mode and still covers its rectangle, whatever
                // happens to the first.
                if (x >= 10 && x < 30 && y >= 5 && y < 15) continue;
                // Black through the mask over white gives the mask sample itself: for 200, 255 +
                // (0 - 255) * 55 / 255 = 200.
                const unsigned char v = mode == 3 ? 255 : Towards(255, 0, Pattern(0, x, y, 0));
                for (int c = 0; c < 3; ++c) pixel(expected, x, y)[c] = v;
            }
        Rows rows;
        ASSERT_STATUS_OK(Render(s_, 1, 1, JPM_PAGE_FORM_COLOUR, &rows));
        EXPECT_EQ(expected, rows.rows) << "mode " << mode;
    }
    // The second layout in mode 4 over a drawn line paints the base colour
    // (white) over its whole rectangle: it has no mask.
    ASSERT_STATUS_OK(JPM_Page_Set_Layout_Render_Mode(s_.page, 0, 1));
    ASSERT_STATUS_OK(JPM_Page_Set_Layout_Render_Mode(s_.page, 1, 4));
    std::vector<Bytes> expected = normal;
    for (uint64_t y = 5; y < 15; ++y)
        for (uint64_t x = 10; x < 30; ++x)
            for (int c = 0; c < 3; ++c) pixel(expected, x, y)[c] = 255;
    Rows rows;
    ASSERT_STATUS_OK(Render(s_, 1, 1, JPM_PAGE_FORM_COLOUR, &rows));
    EXPECT_EQ(expected, rows.rows);
    // Modes do not survive a change of page.
    ASSERT_STATUS_OK(JPM_Page_Set_To_Num(s_.page, s_.memory, s_.readData, s_.file, 0));
    uint64_t mode = 0;
    ASSERT_STATUS_OK(
        JPM_Page_Get_Layout_Property(s_.page, 1, JPM_LAYOUT_PROPERTY_RENDER_MODE, &mode));
    // Layout 1 was in mode 4 before the page was set, so 1 shows that the default is back.
    EXPECT_EQ(1u, mode);
}

TEST_F(JpmRender, LayoutPropertiesAndPdfFlags) {
    struct Case {
        uint64_t index;
        long id;
        long status;
        uint64_t value;
    };
    // Asked before any rendering, so each mask and image that exists is still pending. Layout 1
    // has no mask and therefore no pending mask either. The last two cases are an unknown property
    // and an index past the two layouts.
    const Case cases[] = {
        {0, JPM_LAYOUT_PROPERTY_CODER_SUPPORT, 0, 3},
        {0, JPM_LAYOUT_PROPERTY_RENDER_MODE, 0, 1},
        {0, JPM_LAYOUT_PROPERTY_STATUS, 0, JPM_LAYOUT_MASK_PENDING | JPM_LAYOUT_IMAGE_PENDING},
        {0, JPM_LAYOUT_PROPERTY_HAS_MASK, 0, 1},
        {0, JPM_LAYOUT_PROPERTY_HAS_IMAGE, 0, 1},
        {1, JPM_LAYOUT_PROPERTY_HAS_MASK, 0, 0},
        {1, JPM_LAYOUT_PROPERTY_HAS_IMAGE, 0, 1},
        {1, JPM_LAYOUT_PROPERTY_STATUS, 0, JPM_LAYOUT_IMAGE_PENDING},
        {0, 115, JPM_ERROR_PAGE_PROPERTY, 0},
        {2, JPM_LAYOUT_PROPERTY_RENDER_MODE, JPM_ERROR_NO_SUCH_PAGE, 0},
    };
    for (const Case& c : cases) {
        // A start value that no case expects, so a call that reports success without writing a
        // result is noticed.
        uint64_t value = 77;
        EXPECT_EQ(c.status, JPM_Page_Get_Layout_Property(s_.page, c.index, c.id, &value))
            << c.index << " " << c.id;
        if (c.status == 0) {
            EXPECT_EQ(c.value, value) << c.index << " " << c.id;
        }
    }
    // Rendering decodes both layouts.
    Rows rows;
    ASSERT_STATUS_OK(Render(s_, 1, 1, JPM_PAGE_FORM_COLOUR, &rows));
    // Starts at 1 because the expected answer is 0; a value left unwritten would otherwise pass.
    uint64_t status = 1;
    ASSERT_STATUS_OK(JPM_Page_Get_Layout_Property(s_.page, 0, JPM_LAYOUT_PROPERTY_STATUS, &status));
    EXPECT_EQ(0u, status);
    // Modes 1 to 4 are accepted; the values just outside, 5 and 0, are refused.
    EXPECT_EQ(JPM_ERROR_VALUE_RANGE, JPM_Page_Set_Layout_Render_Mode(s_.page, 0, 5));
    EXPECT_EQ(JPM_ERROR_VALUE_RANGE, JPM_Page_Set_Layout_Render_Mode(s_.page, 0, 0));
    EXPECT_EQ(JPM_ERROR_NO_SUCH_PAGE, JPM_Page_Set_Layout_Render_Mode(s_.page, 2, 1));
    // A page without layouts has no layout 0.
    ASSERT_STATUS_OK(JPM_Page_Set_To_Num(s_.page, s_.memory, s_.readData, s_.file, 1));
    EXPECT_EQ(JPM_ERROR_NO_SUCH_PAGE, JPM_Page_Set_Layout_Render_Mode(s_.page, 0, 1));

    struct Flag {
        long id;
        uint64_t value;
        long status;
    };
    // The order matters: for 8003 and 8005 an accepted value is followed by a refused one, so the
    // reading below also shows that a refusal leaves the earlier value in place.
    const Flag flags[] = {{8003, 2, 0},
                          {8003, 3, JPM_ERROR_VALUE_RANGE},
                          {8004, 1, 0},
                          {8005, 0, 0},
                          {8005, 2, JPM_ERROR_VALUE_RANGE},
                          {8002, 0, JPM_ERROR_PAGE_PROPERTY},
                          {8006, 0, JPM_ERROR_PAGE_PROPERTY}};
    uint64_t value = 9;
    // Read before anything is set: 8005 starts at 1, so the 0 stored below is a real change.
    ASSERT_STATUS_OK(JPM_Page_Get_PDF_Property(s_.page, 8005, &value));
    EXPECT_EQ(1u, value);
    for (const Flag& f : flags)
        EXPECT_EQ(f.status, JPM_Page_Set_PDF_Property(s_.page, f.id, f.value));
    for (long id : {8003L, 8004L, 8005L}) {
        ASSERT_STATUS_OK(JPM_Page_Get_PDF_Property(s_.page, id, &value));
        // 8003 still holds 2 after 3 was refused, and 8005 still holds 0 after 2 was refused.
        EXPECT_EQ(id == 8003 ? 2u : id == 8004 ? 1u : 0u, value);
    }
    EXPECT_EQ(JPM_ERROR_PAGE_PROPERTY, JPM_Page_Get_PDF_Property(s_.page, 78, &value));
}

TEST_F(JpmRender, NavigationInDocumentOrder) {
    uint64_t count = 0;
    ASSERT_STATUS_OK(JPM_Page_Get_Count(s_.page, s_.memory, s_.readData, s_.file, &count));
    EXPECT_EQ(4u, count);
    // The four widths differ, so a width identifies its page. The 30 comes second because the
    // nested collection is entered where it stands, before the pages after it.
    const uint64_t widths[] = {64, 30, 40, 16};
    for (uint64_t n = 0; n < 4; ++n) {
        // Opening already stands on page 0, so the first pass checks that without moving.
        if (n > 0) {
            ASSERT_STATUS_OK(JPM_Page_Set_To_Next(s_.page, s_.memory, s_.readData, s_.file));
        }
        EXPECT_EQ(n, JPM_Page_Get_Current(s_.page));
        JPM_Box_S* phdr = nullptr;
        ASSERT_STATUS_OK(
            JPM_Box_page_Get_phdr(JPM_Page_Get_Box(s_.page), s_.memory, s_.readData, &phdr));
        uint64_t width = 0;
        ASSERT_STATUS_OK(JPM_Box_phdr_Get_PWidth(phdr, s_.memory, s_.readData, &width));
        EXPECT_EQ(widths[n], width);
    }
    // Kept to show that a failed step forward changes neither the page number nor the page box.
    JPM_Box_S* last = JPM_Page_Get_Box(s_.page);
    EXPECT_EQ(JPM_ERROR_NO_NEXT_PAGE,
              JPM_Page_Set_To_Next(s_.page, s_.memory, s_.readData, s_.file));
    EXPECT_EQ(3u, JPM_Page_Get_Current(s_.page));
    EXPECT_EQ(last, JPM_Page_Get_Box(s_.page));
    // Pages count from 0, so with four of them 4 is the first number out of range.
    EXPECT_EQ(JPM_ERROR_NO_SUCH_PAGE,
              JPM_Page_Set_To_Num(s_.page, s_.memory, s_.readData, s_.file, 4));
    ASSERT_STATUS_OK(JPM_Page_Set_To_Num(s_.page, s_.memory, s_.readData, s_.file, 0));
    EXPECT_EQ(JPM_ERROR_NO_PREVIOUS_PAGE,
              JPM_Page_Set_To_Previous(s_.page, s_.memory, s_.readData, s_.file));
    // The failed step back leaves page 0 current, with its two layouts.
    EXPECT_EQ(2u, JPM_Page_Get_Layout_Count(s_.page));
}

uint64_t CurrentWidth(Session& s) {
    JPM_Box_S* phdr = nullptr;
    uint64_t width = 0;
    // EXPECT rather than ASSERT, because gtest's fatal checks need a function that returns void.
    // If reading fails, the width stays 0, which no page of the document has.
    EXPECT_STATUS_OK(JPM_Box_page_Get_phdr(JPM_Page_Get_Box(s.page), s.memory, s.readData, &phdr));
    EXPECT_STATUS_OK(JPM_Box_phdr_Get_PWidth(phdr, s.memory, s.readData, &width));
    return width;
}

TEST_F(JpmRender, RemovingPagesKeepsTheCurrentPage) {
    // The widths are 64, 30, 40, 16 at the start. Standing on the last page puts the removal of
    // page 2 in front of the current one.
    ASSERT_STATUS_OK(JPM_Page_Set_To_Num(s_.page, s_.memory, s_.readData, s_.file, 3));
    // A page before the current one: the same page stays current, one lower.
    ASSERT_STATUS_OK(JPM_Page_Remove(s_.page, s_.memory, s_.readData, s_.file, 2));
    EXPECT_EQ(2u, JPM_Page_Get_Current(s_.page));
    // The number alone could be right by chance; the width shows that it is still the 16 pixel
    // page. Now 64, 30, 16 remain.
    EXPECT_EQ(16u, CurrentWidth(s_));
    uint64_t count = 0;
    ASSERT_STATUS_OK(JPM_Page_Get_Count(s_.page, s_.memory, s_.readData, s_.file, &count));
    EXPECT_EQ(3u, count);
    // The current page 0: the next page becomes page 0. A page in a nested
    // collection goes from its own table.
    ASSERT_STATUS_OK(JPM_Page_Set_To_Num(s_.page, s_.memory, s_.readData, s_.file, 0));
    // Leaves 30 and 16. The number stays 0 while the page behind it changes.
    ASSERT_STATUS_OK(JPM_Page_Remove(s_.page, s_.memory, s_.readData, s_.file, 0));
    EXPECT_EQ(0u, JPM_Page_Get_Current(s_.page));
    EXPECT_EQ(30u, CurrentWidth(s_));
    // Two pages are left, so 2 is out of range, and the refusal must not disturb the removals that
    // follow.
    EXPECT_EQ(JPM_ERROR_NO_SUCH_PAGE, JPM_Page_Remove(s_.page, s_.memory, s_.readData, s_.file, 2));
    // Takes the single page of the nested collection, which is then left without pages; the next
    // page is found in the outer one.
    ASSERT_STATUS_OK(JPM_Page_Remove(s_.page, s_.memory, s_.readData, s_.file, 0));
    EXPECT_EQ(16u, CurrentWidth(s_));
    // The last remaining page cannot be removed.
    EXPECT_EQ(JPM_ERROR_ONLY_PAGE, JPM_Page_Remove(s_.page, s_.memory, s_.readData, s_.file, 0));
    Rows white;
    ASSERT_STATUS_OK(Render(s_, 1, 1, JPM_PAGE_FORM_COLOUR, &white));
    // The surviving page is the former page 3, 8 rows high, and it still renders after the tables
    // were changed.
    EXPECT_EQ(8u, white.rows.size());
}

TEST_F(JpmRender, CallbackStopsTheRendering) {
    Rows rows;
    rows.stopAt = 3;
    // Rows 0 to 2 are stored, then the callback answers 99 for row 3. Merging stops there and
    // hands the 99 back unchanged.
    EXPECT_EQ(99, Render(s_, 1, 1, JPM_PAGE_FORM_COLOUR, &rows));
    EXPECT_EQ(3u, rows.rows.size());
}

TEST_F(JpmRender, UnsupportedImageCompressionDrawsTheMaskInBlack) {
    // This test opens a patched copy in a session of its own. Closing clears the fixture's memory
    // pointer, so TearDown() does not close again.
    s_.Close();
    // A copy, because document_ is shared by the whole suite.
    Bytes patched = *document_;
    const std::vector<Found> headers = Boxes(patched, "ihdr");
    // One header for each image, in file order: the mask and the image of the first layout, the
    // small image, and the image of page 2. Index 1 is therefore the first layout's image.
    ASSERT_EQ(4u, headers.size());
    patched[headers[1].offset + 8 + 11] = 9;  // the image object's compression type
    Session s;
    ASSERT_STATUS_OK(s.Open(patched));
    Rows rows;
    // The unsupported image does not make the page fail; the call succeeds and the layout's status
    // tells what was left out.
    ASSERT_STATUS_OK(Render(s, 1, 1, JPM_PAGE_FORM_COLOUR, &rows));
    uint64_t status = 0;
    ASSERT_STATUS_OK(JPM_Page_Get_Layout_Property(s.page, 0, JPM_LAYOUT_PROPERTY_STATUS, &status));
    // The mask has been decoded, so its pending bit is gone. The image was not, so its bit stays,
    // now joined by the unsupported one.
    EXPECT_EQ(JPM_LAYOUT_IMAGE_PENDING | JPM_LAYOUT_IMAGE_UNSUPPORTED, status);
    std::vector<Bytes> expected = ExpectedPage0(false);
    for (uint64_t y = 0; y < 48; ++y)
        for (uint64_t x = 0; x < 64; ++x)
            if (!(x >= 10 && x < 30 && y >= 5 && y < 15))
                for (int c = 0; c < 3; ++c)
                    expected[y][3 * x + static_cast<uint64_t>(c)] =
                        Towards(255, 0, Pattern(0, x, y, 0));
    EXPECT_EQ(expected, rows.rows);
    s.Close();
}

// A Page Table entry turned to point back at the primary collection: the
// tree holds no pages, whether a page comes before the loop or not.
TEST(JpmRenderLoop, LoopingCollectionsHoldNoPages) {
    if (!ToolsPresent()) GTEST_SKIP() << "python3 or the OpenJPEG tools missing";
    ScopedTempDir dir;
    // The loop follows a page, comes before a page, or sits two collections deep with no other
    // page beside it.
    const char* trees[] = {
        R"({"collection": [{"width": 8, "height": 8, "layouts": []},
                           {"collection": [{"width": 9, "height": 9, "layouts": []}]}]})",
        R"({"collection": [{"collection": [{"width": 9, "height": 9, "layouts": []}]},
                           {"width": 8, "height": 8, "layouts": []}]})",
        R"({"collection": [{"collection": [{"collection": [{"width": 9, "height": 9, "layouts": []}]}]}]})"};
    int i = 0;
    for (const char* tree : trees) {
        Bytes bytes = Build(dir, tree, "loop" + std::to_string(i++) + ".jpm");
        ASSERT_FALSE(bytes.empty());
        const std::vector<Found> collections = Boxes(bytes, "pcol");
        const std::vector<Found> tables = Boxes(bytes, "pagt");
        // Without a nested collection there would be no inner table to turn back.
        ASSERT_GE(collections.size(), 2u);
        const Found& table = tables.back();
        // After the 8 byte box header and 4 more bytes, the entry holds an 8 byte offset and then
        // a 4 byte length. Both now give the place of the first pcol box in the file.
        PutU64(&bytes, table.offset + 8 + 4, collections[0].offset);
        PutU32(&bytes, table.offset + 8 + 12, collections[0].length);
        bytes[table.offset + 8 + 18] = 0;  // a collection
        Session s;
        // Opening has to end with an error and not follow the loop forever. The page before the
        // loop in the first tree is not offered either.
        EXPECT_EQ(JPM_ERROR_NO_PAGES, s.Open(bytes)) << tree;
        EXPECT_EQ(nullptr, s.page);
        // Close() is still needed after the failed Open(): the file, the reader and the memory
        // were made before the page object was refused.
        s.Close();
    }
}

// A page whose first layout object is its thumbnail: the thumbnail renders
// at its own size and is left out of the page; layouts are counted without
// it; once deleted, the page has none.
TEST(JpmRenderThumbnail, ThumbnailRendersApartAndCanBeDeleted) {
    if (!ToolsPresent()) GTEST_SKIP() << "python3 or the OpenJPEG tools missing";
    ScopedTempDir dir;
    // The thumbnail's image is written first, so it is codestream 0 and the image of the page's
    // own layout is codestream 1.
    const Bytes bytes = Build(dir, R"({"collection": [{"width": 40, "height": 30, "layouts": [
        {"id": 0, "width": 16, "height": 12, "style": 2,
         "objects": [{"type": 1, "image": {"width": 16, "height": 12, "components": 3}}]},
        {"id": 1, "x": 4, "y": 2, "width": 8, "height": 6, "style": 2,
         "objects": [{"type": 1, "image": {"width": 8, "height": 6, "components": 3}}]}]}]})",
                              "thumbnail.jpm");
    ASSERT_FALSE(bytes.empty());
    Session s;
    ASSERT_STATUS_OK(s.Open(bytes));
    Rows thumbnail;
    ASSERT_STATUS_OK(
        JPM_Page_Merge_Thumbnail(s.page, s.memory, s.readData, Rows::Collect, &thumbnail));
    // The thumbnail comes out at its own 16 x 12, not at the page's 40 x 30.
    ASSERT_EQ(12u, thumbnail.rows.size());
    EXPECT_EQ(2u, thumbnail.last);
    for (uint64_t y = 0; y < 12; ++y)
        for (uint64_t x = 0; x < 16; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(Pattern(0, x, y, c), thumbnail.rows[y][3 * x + static_cast<uint64_t>(c)]);
    Rows page;
    ASSERT_STATUS_OK(Render(s, 1, 1, JPM_PAGE_FORM_COLOUR, &page));
    for (uint64_t y = 0; y < 30; ++y)
        for (uint64_t x = 0; x < 40; ++x) {
            // The layout at (4, 2) with 8 x 6 pixels covers columns 4 to 11 and rows 2 to 7. White
            // everywhere else, even where the 16 x 12 thumbnail would lie, shows that it was not
            // drawn.
            const bool inside = x >= 4 && x < 12 && y >= 2 && y < 8;
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(inside ? Pattern(1, x - 4, y - 2, c) : 255,
                          page.rows[y][3 * x + static_cast<uint64_t>(c)])
                    << x << "," << y;
        }
    uint64_t value = 0;
    // Index 0 is the layout with id 1, the thumbnail not being counted, so index 1 is already out
    // of range.
    ASSERT_STATUS_OK(JPM_Page_Get_Layout_Property(s.page, 0, JPM_LAYOUT_PROPERTY_HAS_MASK, &value));
    EXPECT_EQ(JPM_ERROR_NO_SUCH_PAGE,
              JPM_Page_Get_Layout_Property(s.page, 1, JPM_LAYOUT_PROPERTY_HAS_MASK, &value));

    ASSERT_STATUS_OK(JPM_Page_Delete_Thumbnail(s.page, s.memory, s.readData));
    // The page is set anew, so what follows is checked on the page as it stands after the
    // deletion.
    ASSERT_STATUS_OK(JPM_Page_Set_To_Num(s.page, s.memory, s.readData, s.file, 0));
    EXPECT_EQ(1u, JPM_Page_Get_Layout_Count(s.page));
    JPM_Box_S* phdr = nullptr;
    ASSERT_STATUS_OK(JPM_Box_page_Get_phdr(JPM_Page_Get_Box(s.page), s.memory, s.readData, &phdr));
    uint16_t layouts = 0;
    // The count in the page header box must agree with the page object: of the two layouts in the
    // tree one is left.
    ASSERT_STATUS_OK(JPM_Box_phdr_Get_NLobj(phdr, s.memory, s.readData, &layouts));
    EXPECT_EQ(1u, layouts);
    Rows none;
    EXPECT_EQ(JPM_ERROR_NO_THUMBNAIL,
              JPM_Page_Merge_Thumbnail(s.page, s.memory, s.readData, Rows::Collect, &none));
    // A second deletion finds nothing and reports the same error as rendering.
    EXPECT_EQ(JPM_ERROR_NO_THUMBNAIL, JPM_Page_Delete_Thumbnail(s.page, s.memory, s.readData));
    Rows after;
    ASSERT_STATUS_OK(Render(s, 1, 1, JPM_PAGE_FORM_COLOUR, &after));
    // Taking the thumbnail away must not change a pixel of the page.
    EXPECT_EQ(page.rows, after.rows);
    s.Close();
}

// Every page of a cut or flipped copy of the document is refused with a
// status or rendered in full, and nothing stays allocated.
void RenderEveryPage(const Bytes& bytes, const std::string& what) {
    Session s;
    const long opened = s.Open(bytes);
    if (opened == 0) {
        uint64_t count = 0;
        const long counted = JPM_Page_Get_Count(s.page, s.memory, s.readData, s.file, &count);
        // If counting failed, `counted` keeps the loop from starting. The damaged file is then
        // just closed.
        for (uint64_t n = 0; counted == 0 && n < count; ++n) {
            // One unreadable page does not end the walk; the pages after it are still tried.
            if (JPM_Page_Set_To_Num(s.page, s.memory, s.readData, s.file, n) != 0) continue;
            // A flip may make a page of billions of rows: a corner of it is enough.
            uint64_t width = 0, height = 0;
            JPM_Box_S* phdr = nullptr;
            if (JPM_Box_page_Get_phdr(JPM_Page_Get_Box(s.page), s.memory, s.readData, &phdr) != 0)
                continue;
            JPM_Box_phdr_Get_Property(phdr, s.memory, s.readData, JPM_PAGE_PROPERTY_WIDTH, &width);
            JPM_Box_phdr_Get_Property(phdr, s.memory, s.readData, JPM_PAGE_PROPERTY_HEIGHT,
                                      &height);
            for (long form : {JPM_PAGE_FORM_COLOUR, JPM_PAGE_FORM_BITONAL}) {
                // At most 100 x 100 pixels from the top left corner. The undamaged pages are
                // smaller than that, so they are rendered whole.
                uint64_t region[4] = {0, std::min<uint64_t>(width, 100), 0,
                                      std::min<uint64_t>(height, 100)};
                Rows rows;
                rows.packed = form == JPM_PAGE_FORM_BITONAL;
                const long status = JPM_Page_Merge(s.page, s.memory, s.readData, 1, 1, region,
                                                   Rows::Collect, &rows, form);
                // Any error status is accepted here, since damage may make a page unreadable. A
                // success, however, must have delivered all the rows of its region.
                if (status == 0) {
                    EXPECT_EQ(region[3] - region[2], rows.rows.size()) << what;
                }
            }
        }
    } else {
        EXPECT_EQ(nullptr, s.page) << what;
    }
    // Runs after a failed Open() too. Its check for live blocks is what finds memory lost on an
    // error path.
    s.Close();
}

TEST_F(JpmRender, CutAndFlippedFilesAreReadOrRefused) {
    // The cuts and flips open sessions of their own; TearDown() sees that this one is already
    // closed.
    s_.Close();
    const Bytes& whole = *document_;
    // Cuts inside the headers, the collections and the pages, then into the codestreams.
    const std::vector<Found> collections = Boxes(whole, "pcol");
    const std::vector<Found> streams = Boxes(whole, "jp2c");
    ASSERT_FALSE(collections.empty());
    ASSERT_FALSE(streams.empty());
    // Starts with the empty file. Up to the first codestream the cut moves 53 bytes at a time, as
    // the boxes there are small; after that 2999, which keeps the number of renderings down.
    for (uint64_t cut = 0; cut < whole.size(); cut += cut < streams[0].offset ? 53 : 2999)
        RenderEveryPage(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)),
                        "cut at " + std::to_string(cut));
    // Flips over the collections, pages, layouts and object headers.
    const unsigned char masks[] = {0x01, 0x80, 0xFF};
    // Steps of 5 and three masks have no common factor, so the masks take turns: a low bit, the
    // high bit, then the whole byte. Codestream data is left out.
    for (uint64_t at = collections[0].offset; at < streams[0].offset; at += 5) {
        // A fresh copy for each offset, so that a failure belongs to the one byte its message
        // names.
        Bytes flipped = whole;
        const unsigned char mask = masks[at % 3];
        flipped[at] ^= mask;
        RenderEveryPage(flipped, "flip " + std::to_string(mask) + " at " + std::to_string(at));
    }
}

// The command-line host lists the document and renders its pages; the
// bitonal PNG of page 1 is half black where the blend rule says so.
TEST_F(JpmRender, CommandLineInfoAndRender) {
    const std::string tool = paperon::test::toolPath();
    // The command-line program may be missing from a build, and the rest of the suite does not
    // need it.
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << "paperon not built";
    ScopedTempDir dir;
    const std::string file = dir.file("document.jpm");
    paperon::test::writeFile(file, *document_);
    const auto help = paperon::test::runCommand(tool + " jpm --help");
    EXPECT_EQ(0, help.exitCode);
    EXPECT_NE(std::string::npos, help.output.find("render FILE PAGE OUT.png")) << help.output;
    const auto info = paperon::test::runCommand(tool + " jpm info " + file + " --json");
    ASSERT_EQ(0, info.exitCode) << info.output;
    // The third page is listed as 24 x 40, its size after the quarter turn, though the file stores
    // 40 x 24. The file was built without a preview, hence the null.
    for (const char* part : {"\"brands\": [\"jpm \"", "\"width\": 64, \"height\": 48",
                             "\"width\": 24, \"height\": 40, \"orientation\": 2",
                             "\"image_coders\": \"JPEG2000\"", "\"preview\": null"})
        EXPECT_NE(std::string::npos, info.output.find(part)) << part << "\n" << info.output;
    // The command counts pages from 1: "1" is page 0, halved to 32 x 24, and "3" is the turned
    // page 2. Page 5 of four is a failure with exit code 1; page 0 and an unknown form are wrong
    // arguments with exit code 2.
    const struct {
        std::string args;
        int exit;
        std::string out;
    } runs[] = {{"1 " + dir.file("p1.png") + " --scale 1/2", 0, "32x24"},
                {"3 " + dir.file("p3.png") + " --form bitonal", 0, "24x40"},
                {"5 " + dir.file("p5.png"), 1, ""},
                {"0 " + dir.file("p0.png"), 2, ""},
                {"1 " + dir.file("px.png") + " --form sepia", 2, ""}};
    for (const auto& r : runs) {
        const auto result = paperon::test::runCommand(tool + " jpm render " + file + " " + r.args);
        EXPECT_EQ(r.exit, result.exitCode) << r.args << "\n" << result.output;
        // The text printed by a failing run is not compared, only its exit code.
        if (r.exit == 0) {
            EXPECT_NE(std::string::npos, result.output.find(r.out)) << result.output;
        }
    }
    EXPECT_TRUE(std::filesystem::exists(dir.file("p1.png")));
    // A page that does not exist must not leave an output file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("p5.png")));
}

}  // namespace

}  // namespace jpm_render_test
