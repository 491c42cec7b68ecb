// Connected components: runs, 8-connected labelling in raster order, boxes,
// bitmaps and region counts. OpenCV's 8-connected statistics are the oracle
// on random pages.
#include "symbols/connected_components.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "encoder_test_support.h"
#include "jbig2_test_support.h"
#include "test_support.h"

namespace connected_components_test {

using namespace jbig2test;

namespace {

// A page drawn from text rows ('#' black) or from a matrix, packed MSB first.
struct Page {
    // stride is the number of bytes per row, rounded up: 203 columns take 26 bytes. It must stay
    // declared before bits, since members are initialized in declaration order and the size of
    // bits is computed from it.
    uint64_t width = 0, height = 0, stride = 0;
    std::vector<unsigned char> bits;

    Page(uint64_t w, uint64_t h) : width(w), height(h), stride((w + 7) / 8), bits(stride * h) {}
    // Takes the width from the first row, so there must be at least one row and the others must be
    // just as long.
    explicit Page(const std::vector<std::string>& rows) : Page(rows[0].size(), rows.size()) {
        for (uint64_t y = 0; y < height; ++y)
            for (uint64_t x = 0; x < width; ++x)
                if (rows[y][x] == '#') set(x, y);
    }
    // Only ever blackens a pixel. Column 10 is bit 0x20 of the row's byte 1.
    void set(uint64_t x, uint64_t y) { bits[y * stride + x / 8] |= 0x80u >> (x % 8); }
    bool get(uint64_t x, uint64_t y) const { return bits[y * stride + x / 8] & (0x80u >> (x % 8)); }
    const unsigned char* row(uint64_t y) const { return bits.data() + y * stride; }
};

// Runs and components of a page, released with the fixture.
class Components : public SinkFixture {
  public:
    // Adds the rows from top to bottom, joins the runs, and then builds the components. There is
    // no sort here, so components keep the order in which the scan numbers them, which several
    // tests check.
    void build(const Page& page, unsigned long lossless = 0) {
        ASSERT_STATUS_OK(JB2_Run_Array_New(&runs, memory(), 0, sink()));
        for (uint64_t y = 0; y < page.height; ++y)
            ASSERT_STATUS_OK(
                JB2_Run_Array_Add_Packed_Line(runs, memory(), page.row(y), page.width, y));
        ASSERT_STATUS_OK(JB2_Run_Array_Connect_Runs(runs, memory()));
        ASSERT_STATUS_OK(JB2_Component_Array_New(&array, memory(), runs, lossless, sink()));
    }
    // The components go before the runs they were built from. The null checks matter for a test
    // that fills runs itself and never builds an array, and for a build cut short by an assertion.
    ~Components() {
        if (array) JB2_Component_Array_Delete(&array, memory());
        if (runs) JB2_Run_Array_Delete(&runs, memory());
        EXPECT_EQ(0, liveBlocks() - 1) << "only the sink may stay";
    }
    JB2_Component_S* at(uint64_t k) {
        JB2_Component_S* c = nullptr;
        EXPECT_STATUS_OK(JB2_Component_Array_Get_Component(array, k, &c));
        return c;
    }

    // Null until build, or until a test creates the runs directly; whatever is stored here is
    // freed by the destructor.
    JB2_Run_Array_S* runs = nullptr;
    JB2_Component_Array_S* array = nullptr;
};

// Lists runs as row, first column, last column, in stored order. Both columns are inclusive: a
// black row of 11 pixels reads 0, 0, 10.
std::vector<std::tuple<uint64_t, uint64_t, uint64_t>> runsOf(JB2_Run_Array_S* runs) {
    std::vector<std::tuple<uint64_t, uint64_t, uint64_t>> out;
    for (uint64_t k = 0; k < JB2_Run_Array_Get_Number_Of_Entries(runs); ++k) {
        JB2_Run_S* run = nullptr;
        EXPECT_STATUS_OK(JB2_Run_Array_Get_Entry(runs, k, &run));
        out.emplace_back(JB2_Run_Get_Row(run), JB2_Run_Get_Left(run), JB2_Run_Get_Right(run));
    }
    return out;
}

}  // namespace

TEST(ConnectedComponents, RunsOfRows) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        std::vector<std::tuple<uint64_t, uint64_t, uint64_t>> runs;  // row, left, right
        uint64_t components;
    };
    // The diagonal pair of cases marks the limit of contact: a run ending in column 8 touches one
    // starting in column 9 of the next row, while one ending in column 7 leaves a column between
    // them. In the U, both arms count as separate until the third row's run touches them both.
    const std::vector<Case> cases = {
        {"all black row", {"###########"}, {{0, 0, 10}}, 1},
        {"all white page", {"........", "........"}, {}, 0},
        {"run to the last column", {"..##....###"}, {{0, 2, 3}, {0, 8, 10}}, 2},
        {"diagonal contact joins", {"#########.", ".........#"}, {{0, 0, 8}, {1, 9, 9}}, 1},
        {"one column apart stays apart", {"########..", ".........#"}, {{0, 0, 7}, {1, 9, 9}}, 2},
        {"empty row separates", {"##", "..", "##"}, {{0, 0, 1}, {2, 0, 1}}, 2},
        {"a U joins late",
         {"#...#", "#...#", "#####"},
         {{0, 0, 0}, {0, 4, 4}, {1, 0, 0}, {1, 4, 4}, {2, 0, 4}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Components f;
        f.build(Page(c.rows));
        EXPECT_EQ(c.runs, runsOf(f.runs));
        // The number is checked twice because it is kept in two places: by the runs after joining
        // and by the array built from them.
        EXPECT_EQ(c.components, JB2_Run_Array_Get_Number_Of_Components(f.runs));
        EXPECT_EQ(c.components, JB2_Component_Array_Get_Size(f.array));
    }
}

// Runs are kept with 32-bit columns and indices: bits past the width are not
// pixels, and a row too wide for them is refused before it is read.
TEST(ConnectedComponents, RunsStopAtTheWidthAndRowsBeyondTheIndexRangeAreRefused) {
    Components f;
    ASSERT_STATUS_OK(JB2_Run_Array_New(&f.runs, f.memory(), 0, f.sink()));
    // Bits 1 to 15 are black, but the row is said to be 13 wide. The run must therefore end at
    // column 12, leaving out the three black bits behind it.
    const unsigned char row[2] = {0x7F, 0xFF};
    ASSERT_STATUS_OK(JB2_Run_Array_Add_Packed_Line(f.runs, f.memory(), row, 13, 0));
    // 2^32 is one more than 32 bits can hold. The buffer has just two bytes, so a call that
    // started reading at this width would run far past its end.
    EXPECT_STATUS(-500,
                  JB2_Run_Array_Add_Packed_Line(f.runs, f.memory(), row, uint64_t{1} << 32, 1));
    using Run = std::tuple<uint64_t, uint64_t, uint64_t>;
    // The list still holds the one run of row 0, so the refused row added nothing.
    EXPECT_EQ(std::vector<Run>{Run(0, 1, 12)}, runsOf(f.runs));
}

TEST(ConnectedComponents, LabelsFollowRasterOrderOfTheFirstRun) {
    // The right shape starts higher, so it is component 0 although the left
    // one's lower runs come first in some rows.
    Components f;
    // The right shape's run in row 0 is found before anything of the left shape, which begins in
    // row 1. Its left edge, column 6, thus belongs to component 0.
    f.build(Page({"......#", "#.....#", "#.....#", "###...."}));
    ASSERT_EQ(2u, JB2_Component_Array_Get_Size(f.array));
    EXPECT_EQ(6u, JB2_Component_Get_Left(f.at(0)));
    EXPECT_EQ(0u, JB2_Component_Get_Left(f.at(1)));
    JB2_Run_S* run = nullptr;
    // Run 1 is the left shape's pixel at row 1, column 0, the first run after the top one, so it
    // carries component index 1.
    ASSERT_STATUS_OK(JB2_Run_Array_Get_Entry(f.runs, 1, &run));
    EXPECT_EQ(1u, JB2_Run_Get_Component_Index(run));
    EXPECT_EQ(JB2_ERROR_INDEX_RANGE, JB2_Run_Array_Get_Entry(f.runs, 99, &run));
    JB2_Component_S* none = nullptr;
    // With two components, index 2 is the first invalid one. The component array answers with an
    // invalid argument where the run array above reports an index range error.
    EXPECT_EQ(JB2_ERROR_INVALID_ARGUMENT, JB2_Component_Array_Get_Component(f.array, 2, &none));
}

// Random pages of several densities against OpenCV: the same components
// (box and area), numbered in raster order, and bitmaps that draw the page back.
TEST(ConnectedComponents, AgreeWithOpenCvOnRandomPages) {
    std::mt19937 random(7);
    for (double density : {0.08, 0.3, 0.55}) {
        // The widths cover different row ends: 61 and 203 columns stop inside a byte, with 5 and 3
        // bits used, while 64 fills its last byte.
        for (uint64_t width : {61u, 64u, 203u}) {
            SCOPED_TRACE(std::to_string(density) + " at width " + std::to_string(width));
            const uint64_t height = 47;
            Page page(width, height);
            cv::Mat image(static_cast<int>(height), static_cast<int>(width), CV_8U, cv::Scalar(0));
            std::bernoulli_distribution black(density);
            for (uint64_t y = 0; y < height; ++y)
                for (uint64_t x = 0; x < width; ++x)
                    if (black(random)) {
                        page.set(x, y);
                        image.at<unsigned char>(static_cast<int>(y), static_cast<int>(x)) = 255;
                    }
            cv::Mat labels, stats, centroids;
            int count = cv::connectedComponentsWithStats(image, labels, stats, centroids, 8);
            std::vector<std::vector<uint64_t>> expected;
            // OpenCV's label 0 is the background, so the components start at 1. The five values
            // are pushed in the same order as ours below, which makes the vectors comparable.
            for (int k = 1; k < count; ++k)
                expected.push_back({uint64_t(stats.at<int>(k, cv::CC_STAT_LEFT)),
                                    uint64_t(stats.at<int>(k, cv::CC_STAT_TOP)),
                                    uint64_t(stats.at<int>(k, cv::CC_STAT_WIDTH)),
                                    uint64_t(stats.at<int>(k, cv::CC_STAT_HEIGHT)),
                                    uint64_t(stats.at<int>(k, cv::CC_STAT_AREA))});

            Components f;
            f.build(page);
            std::vector<std::vector<uint64_t>> ours;
            // Collects all component bitmaps back onto one page. Each bitmap has its origin at the
            // corner of its box, so the box's left and top are added to its coordinates.
            Page drawn(width, height);
            uint64_t previousStart = 0;
            for (uint64_t k = 0; k < JB2_Component_Array_Get_Size(f.array); ++k) {
                JB2_Component_S* c = f.at(k);
                ours.push_back({c->left, c->top, c->width, c->height, c->pixels});
                for (uint64_t y = 0; y < c->height; ++y)
                    for (uint64_t x = 0; x < c->width; ++x)
                        if (JB2_Component_Get_Line(c, y)[x / 8] & (0x80u >> (x % 8)))
                            drawn.set(c->left + x, c->top + y);
                // Raster order of the first run: its row, then the leftmost pixel of that row.
                uint64_t firstLeft = width;
                // The box is tight, so its top row has at least one black pixel. The first one is
                // where the component starts in raster order, and it need not be in the box's
                // leftmost column.
                for (uint64_t x = 0; x < c->width; ++x)
                    if (JB2_Component_Get_Line(c, 0)[x / 8] & (0x80u >> (x % 8))) {
                        firstLeft = c->left + x;
                        break;
                    }
                // Row and column become one number, so comparing neighbours is enough to show the
                // order. The starts must rise strictly, as two components cannot share a pixel.
                uint64_t start = c->top * width + firstLeft;
                EXPECT_TRUE(k == 0 || start > previousStart) << "component " << k;
                previousStart = start;
            }
            // Both lists are sorted because OpenCV's numbering need not be the same; our own order
            // has already been checked above.
            std::sort(expected.begin(), expected.end());
            std::sort(ours.begin(), ours.end());
            EXPECT_EQ(expected, ours);
            EXPECT_EQ(page.bits, drawn.bits);
        }
    }
}

TEST(ConnectedComponents, LosslessKeepsOnlyMidSizedComponentsAndSortingDropsTheRest) {
    // Left to right: 3 pixels, a 4 x 3 block, a 501 x 1 line, a 2 x 4 block.
    Page page(620, 40);
    for (uint64_t x = 0; x < 3; ++x) page.set(x, 0);
    // 4 x 3 = 12 pixels here and 2 x 4 = 8 in the later block are the two sizes that survive the
    // lossless sort. The 3-pixel piece, the 501-column line and the 1001-pixel block are dropped.
    for (uint64_t y = 0; y < 3; ++y)
        for (uint64_t x = 10; x < 14; ++x) page.set(x, y);
    for (uint64_t x = 100; x < 601; ++x) page.set(x, 10);
    for (uint64_t y = 20; y < 24; ++y)
        for (uint64_t x = 20; x < 22; ++x) page.set(x, y);
    // 1001 pixels: a 7 x 143 block.
    for (uint64_t y = 25; y < 32; ++y)
        for (uint64_t x = 30; x < 173; ++x) page.set(x, y);
    for (unsigned long lossless : {0ul, 1ul}) {
        SCOPED_TRACE(lossless ? "lossless" : "lossy");
        Components f;
        f.build(page, lossless);
        // All five are still counted before sorting, in lossless mode too. Components leave the
        // array in the sort, which reports how many went.
        ASSERT_EQ(5u, JB2_Component_Array_Get_Size(f.array));
        uint64_t dropped = 99;
        ASSERT_STATUS_OK(JB2_Component_Array_Sort_Components(f.array, &dropped));
        std::vector<std::pair<uint64_t, uint64_t>> sizes;  // height, width
        for (uint64_t k = 0; k < JB2_Component_Array_Get_Size(f.array); ++k)
            sizes.emplace_back(f.at(k)->height, f.at(k)->width);
        if (lossless) {
            EXPECT_EQ(3u, dropped);
            // The order is by height first, then width: the 4 x 3 block comes before the 2 x 4 one
            // although it is wider. Without lossless, the two pieces of height 1 are ordered by
            // width, 3 before 501.
            EXPECT_EQ((std::vector<std::pair<uint64_t, uint64_t>>{{3, 4}, {4, 2}}), sizes);
        } else {
            EXPECT_EQ(0u, dropped);
            EXPECT_EQ((std::vector<std::pair<uint64_t, uint64_t>>{
                          {1, 3}, {1, 501}, {3, 4}, {4, 2}, {7, 143}}),
                      sizes);
        }
    }
}

TEST(ConnectedComponents, RegionCounts) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        uint64_t holes, cells, connected;
    };
    // The expected holes include the outside, so a solid square has 1 and the figure eight 3.
    // Cells and connected fit white and black regions within the box when diagonals do not join:
    // the letter o has four white corners and its inside, 5, and four black strokes.
    const std::vector<Case> cases = {
        {"solid square", {"###", "###", "###"}, 1, 0, 1},
        {"letter o", {".###.", "#...#", "#...#", ".###."}, 2, 5, 4},
        {"figure eight", {"###", "#.#", "###", "#.#", "###"}, 3, 2, 1},
        {"open C", {"###", "#..", "###"}, 1, 1, 1},
        {"diagonal pair", {"#.", ".#"}, 1, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Components f;
        f.build(Page(c.rows));
        // Holds for the diagonal pair as well, because components are formed with diagonal contact
        // even though the connected count then splits it in two.
        ASSERT_EQ(1u, JB2_Component_Array_Get_Size(f.array));
        JB2_Component_S* component = f.at(0);
        EXPECT_EQ(c.holes, JB2_Component_Get_Number_Holes(component, f.memory()));
        EXPECT_EQ(c.cells, JB2_Component_Recount_Number_Cells(component, f.memory()));
        EXPECT_EQ(c.connected, JB2_Component_Recount_Number_Connected(component, f.memory()));
        // The hole count is cached until recounted.
        JB2_Component_Set_Number_Holes(component, 42);
        EXPECT_EQ(42u, JB2_Component_Get_Number_Holes(component, f.memory()));
        EXPECT_EQ(c.holes, JB2_Component_Recount_Number_Holes(component, f.memory()));
    }
}

TEST(ConnectedComponents, TopologyCheckComparesHolesOfTheUnion) {
    Components f;
    // An o, the same o, and a solid block of the same size side by side.
    f.build(Page({"###..###..###", "#.#..#.#..###", "###..###..###"}));
    ASSERT_EQ(3u, JB2_Component_Array_Get_Size(f.array));
    // Starts at -1, so an answer that was not written cannot pass for either result.
    int same = -1;
    ASSERT_STATUS_OK(_JB2_Component_Check_Topology(f.at(0), f.memory(), f.at(1), &same));
    EXPECT_EQ(1, same);
    // Laying the solid block over the o closes its hole, so the union has fewer holes than the o
    // alone. With two equal shapes the union is the shape itself and nothing changes.
    ASSERT_STATUS_OK(_JB2_Component_Check_Topology(f.at(0), f.memory(), f.at(2), &same));
    EXPECT_EQ(0, same) << "the block fills the hole";
}

TEST(PixelStack, FillsCountAndFlipTheRegion) {
    MemoryFixture f;
    // A 2 x 2 region of value 1 in a 4 x 4 grid of 0.
    std::vector<unsigned char> grid(16, 0);
    // Offsets are y * 4 + x, so these are columns 1 and 2 of rows 1 and 2.
    for (int offset : {5, 6, 9, 10}) grid[offset] = 1;
    JB2_Pixel_Stack_S* stack = nullptr;
    ASSERT_STATUS_OK(JB2_Stack_New(&stack, f.memory(), 16, 1));
    // Replaces value 1 by 7 starting from column 1, row 1 of the 4 x 4 grid. The stack remembers
    // the visited cells, which the count, the compactness and the XOR below all read.
    ASSERT_STATUS_OK(JB2_Stack_Flood_Fill_Compact(stack, grid.data(), 1, 7, 1, 1, 4, 4));
    EXPECT_EQ(4u, JB2_Stack_Number_Visited_Pixels(stack));
    EXPECT_EQ(4u, JB2_Stack_Compactness(stack)) << "each cell has one horizontal and one vertical";
    EXPECT_EQ(4, std::count(grid.begin(), grid.end(), 7));
    std::vector<unsigned char> bitmap(4 * 3, 0);  // 4 rows of 3 bytes
    ASSERT_STATUS_OK(JB2_Stack_XOR_Visited_Pixels(stack, bitmap.data(), 4, 3));
    // Rows 1 and 2 each get 0x60 in their first byte, the bits of columns 1 and 2. The bitmap was
    // zero, so the XOR simply sets them.
    EXPECT_EQ((std::vector<unsigned char>{0, 0, 0, 0x60, 0, 0, 0x60, 0, 0, 0, 0, 0}), bitmap);
    // Old and new value are both 7: a filled cell would still look unfilled, so the call refuses
    // instead of visiting cells again and again.
    EXPECT_EQ(JB2_ERROR_INVALID_ARGUMENT,
              JB2_Stack_Flood_Fill_4(stack, grid.data(), 7, 7, 1, 1, 4, 4))
        << "a fill that changes nothing would never end";
    // Freed before the pointer is used for the smaller stack, or the first one would be lost and
    // the final count of zero blocks would fail.
    JB2_Stack_Delete(&stack, f.memory());

    ASSERT_STATUS_OK(JB2_Stack_New(&stack, f.memory(), 3, 0));
    EXPECT_EQ(JB2_ERROR_INVALID_ARGUMENT,
              JB2_Stack_Flood_Fill_4(stack, grid.data(), 0, 2, 0, 0, 4, 4))
        << "12 cells do not fit a stack of 3";
    JB2_Stack_Delete(&stack, f.memory());
    EXPECT_EQ(JB2_ERROR_INVALID_ARGUMENT, JB2_Stack_New(&stack, f.memory(), 0, 0));
    // Zero rather than one block, because MemoryFixture is used here and no sink was made.
    EXPECT_EQ(0, f.liveBlocks());
}

TEST(ConnectedComponents, EveryFailedAllocationIsReportedWithoutLeaks) {
    Page page({"#.#.#", ".....", "##.##"});
    // Each round repeats the whole sequence with a later allocation failing. The loop ends with
    // the first round that makes fewer allocations than failAt, which means that no failure was
    // triggered.
    for (size_t failAt = 3;; ++failAt) {
        SinkFixture f;  // the sink is allocation 1
        f.allocator().failAt = failAt;
        JB2_Run_Array_S* runs = nullptr;
        JB2_Component_Array_S* array = nullptr;
        long status = JB2_Run_Array_New(&runs, f.memory(), 2, f.sink());
        // The status is checked before each step, so the first failure skips all that follow and
        // remains the value compared at the end.
        for (uint64_t y = 0; y < page.height && status == JB2_OK; ++y)
            status = JB2_Run_Array_Add_Packed_Line(runs, f.memory(), page.row(y), page.width, y);
        if (status == JB2_OK) status = JB2_Run_Array_Connect_Runs(runs, f.memory());
        if (status == JB2_OK)
            status = JB2_Component_Array_New(&array, f.memory(), runs, 0, f.sink());
        if (status == JB2_OK) {
            // This getter returns a count instead of a status. Even a solid shape counts 1, so 0
            // can only stand for failure, and it is turned into the error the round expects.
            uint64_t holes = JB2_Component_Get_Number_Holes(array->components, f.memory());
            if (holes == 0) status = JB2_ERROR_OUT_OF_MEMORY;
        }
        if (array) JB2_Component_Array_Delete(&array, f.memory());
        if (runs) JB2_Run_Array_Delete(&runs, f.memory());
        // Checked before leaving the loop, so the round that succeeds is tested for leaks as well.
        // The status comes after the break, because that last round ends with JB2_OK.
        EXPECT_EQ(1, f.liveBlocks()) << "at allocation " << failAt;
        if (f.allocator().calls < failAt) break;
        EXPECT_EQ(JB2_ERROR_OUT_OF_MEMORY, status) << "at allocation " << failAt;
    }
}

namespace {

const unsigned char* bitmapRow(void* bitmap, uint64_t y) {
    return static_cast<const Bitmap*>(bitmap)->row(y);
}

// Every field a later stage reads, and the bitmap bytes (null stays null).
std::vector<std::vector<uint64_t>> describe(JB2_Component_Array_S* a) {
    std::vector<std::vector<uint64_t>> out;
    for (uint64_t k = 0; k < JB2_Component_Array_Get_Size(a); ++k) {
        const JB2_Component_S& c = a->components[k];
        // A missing bitmap is recorded as a 0 flag, so a component with a bitmap and one without
        // cannot compare equal by chance.
        std::vector<uint64_t> d = {c.left,  c.right,  c.top,       c.bottom, c.pixels,
                                   c.width, c.height, c.byteWidth, c.holes,  c.bitmap != nullptr};
        // Whole bytes are added, including the padding bits at the end of each row, so those have
        // to agree too.
        if (c.bitmap) d.insert(d.end(), c.bitmap, c.bitmap + c.height * c.byteWidth);
        out.push_back(std::move(d));
    }
    return out;
}

// A shared scan decoded to gray by djpeg and cut at 55% gray, as the benches do.
Bitmap thresholdedScan(const std::string& name, const paperon::test::ScopedTempDir& dir) {
    const std::string pgm = dir.file("scan.pgm");
    auto made = paperon::test::runCommand(
        "djpeg -grayscale -pnm " + paperon::test::testdata("scans/" + name).string() + " > " + pgm);
    EXPECT_EQ(0, made.exitCode) << made.output;
    const Bytes file = paperon::test::readFile(pgm);
    unsigned long w = 0, h = 0, maximum = 0;
    int header = 0;
    // sscanf needs a terminated string, which the raw file is not; the first 64 bytes are copied,
    // enough for the header.
    const std::string text(file.begin(), file.begin() + std::min<size_t>(file.size(), 64));
    // %n stores the characters read so far and does not count in the result, hence 3. For "P5 4 2
    // 255" header is 10, one whitespace byte follows, and the pixels start at 11. A maximum of 255
    // means one byte per pixel, and the size check keeps the loops below within the file.
    if (std::sscanf(text.c_str(), "P5 %lu %lu %lu%n", &w, &h, &maximum, &header) != 3 ||
        maximum != 255 || file.size() < static_cast<size_t>(header) + 1 + w * h) {
        ADD_FAILURE() << "no gray image from " << name;
        // A one-pixel page lets the test carry on after the failure has been recorded.
        return Bitmap(1, 1);
    }
    Bitmap b(w, h);
    const unsigned char* gray = file.data() + header + 1;
    // 140 of 255 is about 55%; darker pixels turn black and the rest stay white.
    for (uint64_t y = 0; y < h; ++y)
        for (uint64_t x = 0; x < w; ++x)
            if (gray[y * w + x] < 140) b.set(x, y);
    return b;
}

}  // namespace

// The row scan that keeps no run records gives the run array's components
// exactly: order, boxes, counts and bitmaps, kept out or not, on the hand-made
// shapes (late joins, diagonal contact, widths off a byte), random pages and
// real pages (CCITT pages and two thresholded scans).
TEST(ConnectedComponents, RowScanEqualsTheRunArray) {
    paperon::test::ScopedTempDir dir;
    std::vector<std::pair<std::string, Bitmap>> pages;
    auto drawn = [](const std::vector<std::string>& rows) {
        Bitmap b(rows[0].size(), rows.size());
        for (uint64_t y = 0; y < b.height; ++y)
            for (uint64_t x = 0; x < b.width; ++x)
                if (rows[y][x] == '#') b.set(x, y);
        return b;
    };
    pages.emplace_back("a U joins late", drawn({"#...#", "#...#", "#####"}));
    pages.emplace_back("a W joins two late", drawn({"#.#.#", "#.#.#", "#####", "....."}));
    pages.emplace_back("diagonal contact", drawn({"#########.", ".........#", "........#."}));
    pages.emplace_back("first run later on the left",
                       drawn({"......#", "#.....#", "#.....#", "###...."}));
    pages.emplace_back("an all-black 13 x 3",
                       drawn({"#############", "#############", "#############"}));
    pages.emplace_back("empty", Bitmap(9, 4));
    std::mt19937 random(11);
    for (double density : {0.1, 0.45, 0.7}) {
        Bitmap b(203, 61);
        std::bernoulli_distribution black(density);
        for (uint64_t y = 0; y < b.height; ++y)
            for (uint64_t x = 0; x < b.width; ++x)
                if (black(random)) b.set(x, y);
        pages.emplace_back("random " + std::to_string(density), b);
    }
    // 10,000 single dots: the labels fill several blocks.
    Bitmap dots(200, 200);
    // Every second row holds 100 dots, shifted by one column from one such row to the next: row 0
    // starts at column 0, row 2 at column 1. An empty row or column lies between any two dots, so
    // none touch, and 100 rows of 100 give 10,000 components.
    for (uint64_t y = 0; y < dots.height; y += 2)
        for (uint64_t x = (y / 2) % 2; x < dots.width; x += 2) dots.set(x, y);
    pages.emplace_back("dots", dots);
    // Text, a dense text page and a drawing: the CCITT pages with the most components.
    for (int k : {1, 4, 7}) pages.emplace_back("ccitt" + std::to_string(k), ccittBitmap(k, dir));
    for (const char* scan : {"dev07_huckfinn_c02-22.jpg", "dev06_clauren_mimil_1815_0023.jpg"})
        pages.emplace_back(scan, thresholdedScan(scan, dir));
    for (auto& [name, page] : pages) {
        // Both modes are compared, since lossless changes which components are kept out and so
        // which have records or bitmaps to compare.
        for (unsigned long lossless : {0ul, 1ul}) {
            SCOPED_TRACE(name + (lossless ? " lossless" : " lossy"));
            JB2_Run_Array_S* runs = nullptr;
            JB2_Component_Array_S *reference = nullptr, *scanned = nullptr;
            SinkFixture f;
            ASSERT_STATUS_OK(JB2_Run_Array_New(&runs, f.memory(), 0, f.sink()));
            for (uint64_t y = 0; y < page.height; ++y)
                ASSERT_STATUS_OK(
                    JB2_Run_Array_Add_Packed_Line(runs, f.memory(), page.row(y), page.width, y));
            ASSERT_STATUS_OK(JB2_Run_Array_Connect_Runs(runs, f.memory()));
            ASSERT_STATUS_OK(
                JB2_Component_Array_New(&reference, f.memory(), runs, lossless, f.sink()));
            // The same page goes straight from rows to components, without a run array. The run
            // array's result above serves as the reference.
            ASSERT_STATUS_OK(JB2_Component_Array_New_From_Rows(&scanned, f.memory(), bitmapRow,
                                                               &page, page.width, page.height,
                                                               lossless, f.sink()));
            EXPECT_EQ(JB2_Run_Array_Get_Number_Of_Components(runs),
                      JB2_Component_Array_Get_Size(scanned));
            // Compared before any sorting, so the numbering itself must match and not just the set
            // of components.
            EXPECT_TRUE(describe(reference) == describe(scanned));
            // Without records for what sorting drops: the same sorted array and count.
            JB2_Component_Array_S* kept = nullptr;
            // This variant leaves out records of components that the sort would drop, so it can
            // only be compared after sorting. It must still report the same number dropped as the
            // full array.
            ASSERT_STATUS_OK(JB2_Component_Array_New_Kept_From_Rows(
                &kept, f.memory(), bitmapRow, &page, page.width, page.height, lossless, f.sink()));
            uint64_t droppedFromAll = 0, droppedFromKept = 0;
            ASSERT_STATUS_OK(JB2_Component_Array_Sort_Components(scanned, &droppedFromAll));
            ASSERT_STATUS_OK(JB2_Component_Array_Sort_Components(kept, &droppedFromKept));
            EXPECT_EQ(droppedFromAll, droppedFromKept);
            EXPECT_TRUE(describe(scanned) == describe(kept));
            // f lives for one mode of one page and does not own these four objects, so they are
            // released by hand, the components before the runs.
            JB2_Component_Array_Delete(&kept, f.memory());
            JB2_Component_Array_Delete(&scanned, f.memory());
            JB2_Component_Array_Delete(&reference, f.memory());
            JB2_Run_Array_Delete(&runs, f.memory());
        }
    }
}

TEST(ConnectedComponents, RowScanRefusesHugeSizesAndReportsEveryFailedAllocation) {
    Bitmap page(37, 5);
    // Row 0 gets 19 single dots in the even columns 0 to 36, and row 4 one unbroken line: 20
    // components in all, the number expected below.
    for (uint64_t x = 0; x < 37; x += 2) page.set(x, 0);
    for (uint64_t x = 0; x < 37; ++x) page.set(x, 4);
    {
        SinkFixture f;
        JB2_Component_Array_S* array = nullptr;
        // A width of 2^32 does not fit the 32-bit columns. The refusal must leave the output
        // pointer null, so the caller has nothing to free.
        EXPECT_EQ(JB2_ERROR_INVALID_ARGUMENT,
                  JB2_Component_Array_New_From_Rows(&array, f.memory(), bitmapRow, &page,
                                                    uint64_t{1} << 32, 5, 0, f.sink()));
        EXPECT_EQ(nullptr, array);
    }
    for (size_t failAt = 3;; ++failAt) {
        SinkFixture f;  // the sink is allocation 1
        f.allocator().failAt = failAt;
        JB2_Component_Array_S* array = nullptr;
        long status = JB2_Component_Array_New_From_Rows(&array, f.memory(), bitmapRow, &page,
                                                        page.width, page.height, 0, f.sink());
        if (status == JB2_OK) {
            EXPECT_EQ(20u, JB2_Component_Array_Get_Size(array));
        }
        if (array) JB2_Component_Array_Delete(&array, f.memory());
        EXPECT_EQ(1, f.liveBlocks()) << "at allocation " << failAt;
        if (f.allocator().calls < failAt) break;
        EXPECT_EQ(JB2_ERROR_OUT_OF_MEMORY, status) << "at allocation " << failAt;
        // On failure the call frees what it had built so far and hands out no array; together with
        // the block count this shows that nothing is left half made.
        EXPECT_EQ(nullptr, array);
    }
}

}  // namespace connected_components_test
