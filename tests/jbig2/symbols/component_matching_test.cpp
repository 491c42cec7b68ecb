// Component matching: pair scores, lossless classes and lossy clusters with
// their spanning trees, and matching against the previous group.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "encoder_test_support.h"
#include "jbig2_test_support.h"
#include "symbols/component_group.h"
#include "symbols/symbol_unify.h"
#include "test_support.h"

namespace component_matching_test {

using namespace jbig2test;

namespace {

// Shapes drawn side by side on one page ('#' black), each shape a list of rows.
using Shape = std::vector<std::string>;

// Used as a local object inside each TEST rather than through TEST_F, so a test can make several
// in a loop and have each checked for leaks when it goes out of scope. build must run first; at,
// group and score all work on the component array it leaves behind.
class Matching : public SinkFixture {
  public:
    // Lays the shapes out left to right with gaps, finds and sorts the components.
    void build(const std::vector<Shape>& shapes) {
        // The 2 covers one white column before the first shape and one spare at the end; each
        // shape then adds its own width and a gap of 3. Two shapes 3 wide give 2 + 6 + 6 = 14
        // columns, with the shapes in columns 1 to 3 and 7 to 9. The gap keeps neighbours from
        // joining under 8-connectivity.
        uint64_t width = 2, height = 0;
        for (const Shape& s : shapes) {
            width += s[0].size() + 3;
            height = std::max<uint64_t>(height, s.size());
        }
        const uint64_t stride = (width + 7) / 8;
        std::vector<unsigned char> page(stride * height, 0);
        uint64_t x0 = 1;
        for (const Shape& s : shapes) {
            // All shapes start at row 0 and shorter ones leave white below. Pixels are packed with
            // the leftmost in the high bit: page column 9 lands in byte 1 under mask 0x40.
            for (uint64_t y = 0; y < s.size(); ++y)
                for (uint64_t x = 0; x < s[y].size(); ++x)
                    if (s[y][x] == '#') page[y * stride + (x0 + x) / 8] |= 0x80u >> ((x0 + x) % 8);
            // The step uses the first row's length, so all rows of a shape must be equally long; a
            // longer row further down would run into the gap or the next shape.
            x0 += s[0].size() + 3;
        }
        ASSERT_STATUS_OK(JB2_Run_Array_New(&runs, memory(), 0, sink()));
        for (uint64_t y = 0; y < height; ++y)
            ASSERT_STATUS_OK(
                JB2_Run_Array_Add_Packed_Line(runs, memory(), &page[y * stride], width, y));
        // Runs can be joined once all rows are in, and the component array is built from the
        // joined runs, so these calls have to stay in this order.
        ASSERT_STATUS_OK(JB2_Run_Array_Connect_Runs(runs, memory()));
        ASSERT_STATUS_OK(JB2_Component_Array_New(&components, memory(), runs, 0, sink()));
        // Sorting renumbers the components by height and then width. Indices passed to at, group
        // and score are therefore sorted positions and not the order in which the shapes were
        // drawn.
        ASSERT_STATUS_OK(JB2_Component_Array_Sort_Components(components, nullptr));
    }
    JB2_Component_S* at(uint64_t k) {
        JB2_Component_S* c = nullptr;
        // EXPECT is used because gtest's fatal assertions can only return from void functions. If
        // the lookup fails, the failure is recorded and the caller is handed the initial null.
        EXPECT_STATUS_OK(JB2_Component_Array_Get_Component(components, k, &c));
        return c;
    }
    // A group of the components [first, first + count), classes made.
    JB2_Component_Group_S* group(uint64_t first, uint64_t count, unsigned long lossless,
                                 unsigned long quality = 5) {
        JB2_Component_Group_S* g = nullptr;
        // The group takes its height from the first component and its capacity from count. All
        // members must have that height, and exactly count of them must be added, because
        // Create_Classes refuses a group that is not full.
        EXPECT_STATUS_OK(JB2_Component_Group_New(&g, memory(), at(first)->height, count, sink()));
        // Registered before the remaining steps, so the destructor releases the group even when
        // one of them reports a failure.
        groups.push_back(g);
        // The mode and the quality are set before Create_Classes, whose grouping depends on them.
        JB2_Component_Group_Set_Lossless(g, lossless);
        JB2_Component_Group_Set_Match_Quality(g, quality);
        for (uint64_t k = 0; k < count; ++k)
            EXPECT_STATUS_OK(JB2_Component_Group_Add(g, at(first + k)));
        uint64_t classes = 0;
        // Passing first makes the classes name their members by position in the sorted component
        // array. A group made with first = 1 reports its first member as component 1, not 0.
        EXPECT_STATUS_OK(JB2_Component_Group_Create_Classes(g, memory(), &classes, first, sink()));
        return g;
    }
    // Builds a fresh match around component a, scores b against it and deletes the match again, so
    // nothing carries over between calls and the destructor's block count is undisturbed.
    // kJB2NoScore comes back for a pair that does not match.
    uint32_t score(uint64_t a, uint64_t b, unsigned long lossy, unsigned long shift = 0) {
        JB2_Component_Match_S* match = nullptr;
        EXPECT_STATUS_OK(JB2_Component_Match_New(&match, memory(), at(a), sink()));
        uint32_t s = 0;
        EXPECT_STATUS_OK(
            JB2_Component_Match_Calculate_Score(match, memory(), at(b), shift, &s, lossy));
        JB2_Component_Match_Delete(&match, memory());
        return s;
    }
    // Releases in reverse order of creation: groups were filled from the components, and the
    // components were built from the runs. The body runs before the SinkFixture base is destroyed,
    // so the sink is still alive and accounts for the one remaining block.
    ~Matching() {
        for (JB2_Component_Group_S*& g : groups) JB2_Component_Group_Delete(&g, memory());
        // Either pointer may still be null when an assertion made build return early.
        if (components) JB2_Component_Array_Delete(&components, memory());
        if (runs) JB2_Run_Array_Delete(&runs, memory());
        EXPECT_EQ(1, liveBlocks()) << "only the sink may stay";
    }

    // Both pointers stay null until build fills them. They and the groups are owned here and freed
    // by the destructor, so a test must not delete them itself.
    JB2_Run_Array_S* runs = nullptr;
    JB2_Component_Array_S* components = nullptr;
    std::vector<JB2_Component_Group_S*> groups;
};

// A full rectangle has width * height black pixels, which lets tests tell shapes apart by count:
// solid(3, 4) has 12 and solid(6, 6) has 36.
Shape solid(uint64_t width, uint64_t height) { return Shape(height, std::string(width, '#')); }

// A 3 x 4 block without its two top-left pixels: two differences that touch.
const Shape kNotchedBlock = {"..#", "###", "###", "###"};
// Has 8 black pixels and the same 3 x 3 box as solid(3, 3). The two differ by one pixel, but that
// pixel is the hole.
const Shape kRing = {"###", "#.#", "###"};

}  // namespace

TEST(ComponentMatching, DifferenceLimits) {
    struct Case {
        uint64_t pixels, d, w;
    };
    // The neighbouring inputs 49 and 50, and 74 and 75, sit on either side of a jump in d: one
    // more pixel moves it from 8 to 10 and from 15 to 30. w equals the pixel count in the cases
    // from 49 up, while the 8-pixel case gets 40.
    for (const Case& c : std::vector<Case>{
             {8, 2, 40}, {49, 8, 49}, {50, 10, 50}, {74, 15, 74}, {75, 30, 75}, {300, 120, 300}}) {
        uint64_t d = 0, w = 0;
        JB2_Component_Match_Calculate_Diff_Values(c.pixels, &d, &w);
        EXPECT_EQ(c.d, d) << c.pixels;
        EXPECT_EQ(c.w, w) << c.pixels;
    }
}

TEST(ComponentMatching, ScoresOfPairs) {
    Matching f;
    // Sorted by height then width: ring (3x3), solid 3x3, notched, block (3x4).
    f.build({solid(3, 4), kNotchedBlock, kRing, solid(3, 3)});
    ASSERT_EQ(4u, JB2_Component_Array_Get_Size(f.components));
    // Ring and square have the same height and width, so their relative order after sorting is not
    // relied on. The ring is recognised by its 8 pixels against the square's 9, and since the two
    // hold positions 0 and 1, the other one is 1 minus it.
    const uint64_t ring = f.at(0)->pixels == 8 ? 0 : 1;
    const uint64_t square = 1 - ring;
    // The same trick for the two 3 x 4 shapes: the notched one has 12 - 2 = 10 pixels. Positions 2
    // and 3 add up to 5, which gives the other index.
    const uint64_t notched = f.at(2)->pixels == 10 ? 2 : 3;
    const uint64_t block = 5 - notched;
    EXPECT_EQ(0u, f.score(block, block, 0)) << "identical bitmaps";
    EXPECT_EQ(kJB2NoScore, f.score(ring, square, 0)) << "one pixel apart, but a hole apart";
    EXPECT_EQ(4u, f.score(block, notched, 0)) << "two touching differences weigh 2 each";
    EXPECT_EQ(4u, f.score(block, notched, 1));

    JB2_Component_Match_S* match = nullptr;
    ASSERT_STATUS_OK(JB2_Component_Match_New(&match, f.memory(), f.at(block), f.sink()));
    uint32_t fast = 0;
    // The limit is inclusive. The two shapes differ in two pixels, so a limit of 2 returns the
    // plain count 2, while a limit of 1 yields kJB2NoScore. The same pair scores 4 above because
    // the full score weighs each difference by its surroundings.
    ASSERT_STATUS_OK(JB2_Component_Match_Calculate_Score_Fast(match, f.at(notched), 2, &fast));
    EXPECT_EQ(2u, fast) << "the fast score counts differing pixels";
    ASSERT_STATUS_OK(JB2_Component_Match_Calculate_Score_Fast(match, f.at(notched), 1, &fast));
    EXPECT_EQ(kJB2NoScore, fast) << "over the limit";
    JB2_Component_Match_Delete(&match, f.memory());
    // Zero means the widths are close enough to compare. Both components are 3 wide, and their
    // different heights, 3 and 4, play no part in this check.
    EXPECT_EQ(0, JB2_Component_Match_Check_Widths(f.at(0), f.at(2)));
}

TEST(ComponentMatching, LosslessClassesAndTheirSpanningTrees) {
    Matching f;
    // Four equal blocks and a ring of another height.
    f.build({solid(3, 4), solid(3, 4), kRing, solid(3, 4), solid(3, 4)});
    ASSERT_EQ(5u, JB2_Component_Array_Get_Size(f.components));
    // The ring is 3 high and sorts to position 0, so the four blocks occupy 1 to 4. Starting the
    // group at 1 also shows that classes report array positions rather than positions within the
    // group.
    JB2_Component_Group_S* blocks = f.group(1, 4, 1);
    ASSERT_EQ(1u, JB2_Component_Group_Get_Number_Of_Classes(blocks));
    JB2_Component_Class_S* c = nullptr;
    ASSERT_STATUS_OK(JB2_Component_Group_Get_Class(blocks, 0, &c));
    EXPECT_EQ(4u, JB2_Component_Class_Get_Number_Components(c));
    uint64_t root = 0, degree = 0;
    // Four members need three tree edges. All scores are 0, and the tree becomes a star: the root,
    // component 1, has all three edges and each other member has one.
    ASSERT_STATUS_OK(JB2_Component_Class_Get_Root(c, &root, &degree));
    EXPECT_EQ(1u, root) << "the first member reaches the highest degree first";
    EXPECT_EQ(3u, degree);
    // Node 0 is skipped here because the root is read through Get_Root. Nodes 1 to 3 are
    // components 2 to 4, each hanging directly from component 1.
    for (uint64_t i = 1; i < 4; ++i) {
        uint64_t component = 0, parent = 0, nodeDegree = 0;
        // Starts at a value no edge here can have, so the expected 0 proves that the call wrote
        // it.
        uint32_t edge = 99;
        ASSERT_STATUS_OK(JB2_Component_Class_Get_Spanning_Tree_Node(c, i, &component, &parent,
                                                                    &nodeDegree, &edge));
        EXPECT_EQ(1 + i, component);
        EXPECT_EQ(1u, parent);
        EXPECT_EQ(1u, nodeDegree);
        EXPECT_EQ(0u, edge) << "equal members are drawn with the root's symbol";
    }
    // Valid node numbers run from 0 to the member count minus 1, so 4 is the first one out of
    // range for a class of four.
    EXPECT_EQ(JB2_ERROR_INVALID_ARGUMENT,
              JB2_Component_Class_Get_Spanning_Tree_Node(c, 4, &root, &root, &degree, nullptr));
}

TEST(ComponentMatching, UnlikeMembersEachMakeAClass) {
    Matching f;
    // All three shapes are 3 x 4, so the group accepts them together and only their pixels can
    // keep them apart. The second and third have 6 black pixels each, in mirrored places.
    f.build({solid(3, 4), {"#..", "#..", "#..", "###"}, {"###", "..#", "..#", "..#"}});
    JB2_Component_Group_S* g = f.group(0, 3, 1);
    ASSERT_EQ(3u, JB2_Component_Group_Get_Number_Of_Classes(g));
    for (uint64_t k = 0; k < 3; ++k) {
        JB2_Component_Class_S* c = nullptr;
        ASSERT_STATUS_OK(JB2_Component_Group_Get_Class(g, k, &c));
        EXPECT_EQ(1u, JB2_Component_Class_Get_Number_Components(c));
        uint64_t root = 99;
        ASSERT_STATUS_OK(JB2_Component_Class_Get_Root(c, &root, nullptr));
        // A lone member is the root of its own class. The group starts at component 0 and class k
        // holds component k, so the classes come out in member order.
        EXPECT_EQ(k, root);
    }
}

TEST(ComponentMatching, LossyQualityDecidesWhetherClustersMerge) {
    struct Case {
        unsigned long lossless, quality;
        uint64_t classes;
    };
    // The pair scores 4: a tight cluster needs 10 / 16 = 0; the merge threshold
    // is 11 * 1.664 * factor: 32 at quality 0, 3 at quality 10.
    for (const Case& c : std::vector<Case>{{1, 5, 1}, {0, 0, 1}, {0, 10, 2}}) {
        SCOPED_TRACE("lossless " + std::to_string(c.lossless) + " quality " +
                     std::to_string(c.quality));
        // A new fixture for each case, so that the groups of one setting are released and counted
        // before the next is built.
        Matching f;
        f.build({solid(3, 4), kNotchedBlock});
        JB2_Component_Group_S* g = f.group(0, 2, c.lossless, c.quality);
        EXPECT_EQ(c.classes, JB2_Component_Group_Get_Number_Of_Classes(g));
    }
}

TEST(ComponentMatching, ClassesMatchThePreviousGroup) {
    Matching f;
    // 10 x 7 and 10 x 8 blocks: one row apart; a 10 x 6 block two rows apart.
    f.build({solid(10, 8), solid(10, 7), solid(10, 6)});
    // Sorting by height turns the drawing order around: the 6-row block is component 0, the 7-row
    // one is 1 and the 8-row one is 2. A group holds a single height, so each block needs its own.
    JB2_Component_Group_S* six = f.group(0, 1, 1);
    JB2_Component_Group_S* seven = f.group(1, 1, 1);
    JB2_Component_Group_S* eight = f.group(2, 1, 1);
    ASSERT_STATUS_OK(
        JB2_Component_Group_Match_Previous(eight, seven, f.components, f.memory(), f.sink()));
    // The second call offers the block two rows shorter after a match has already been found. The
    // earlier match has to survive it, which is what the check on component 1 below shows.
    ASSERT_STATUS_OK(
        JB2_Component_Group_Match_Previous(eight, six, f.components, f.memory(), f.sink()));
    JB2_Component_Class_S *c8 = nullptr, *c7 = nullptr;
    JB2_Component_Group_Get_Class(eight, 0, &c8);
    JB2_Component_Group_Get_Class(seven, 0, &c7);
    uint64_t matched = 0;
    // Neither 9 nor a stale value would pass: the call has to write the shift, and 0 means that
    // the unshifted comparison was kept.
    signed char shift = 9;
    ASSERT_STATUS_OK(JB2_Component_Class_Get_Match(c8, &matched, &shift));
    EXPECT_EQ(1u, matched) << "the 10 x 7 block; the 10 x 6 one is two rows short";
    EXPECT_EQ(0, shift) << "the shifted score is no lower";
    uint64_t root = 0, degree = 0;
    // This class has a single member and so no tree edges of its own; its degree of 1 comes
    // entirely from being matched by the taller class.
    JB2_Component_Class_Get_Root(c7, &root, &degree);
    EXPECT_EQ(1u, degree) << "the matched class gains a degree";
}

TEST(ComponentMatching, GroupsRefuseWhatDoesNotBelong) {
    Matching f;
    f.build({solid(3, 4), solid(3, 3)});
    JB2_Component_Group_S* g = nullptr;
    EXPECT_EQ(JB2_ERROR_INVALID_ARGUMENT, JB2_Component_Group_New(&g, f.memory(), 0, 2, f.sink()));
    EXPECT_EQ(JB2_ERROR_INVALID_ARGUMENT,
              JB2_Component_Group_New(&g, f.memory(), 4, kJB2MaxGroupMembers + 1, f.sink()))
        << "pairs number members 16 bits apart";
    // This group is made directly instead of through group(), which would fill it and make its
    // classes at once. It has to be handed to the fixture by hand to be released.
    ASSERT_STATUS_OK(JB2_Component_Group_New(&g, f.memory(), 4, 1, f.sink()));
    f.groups.push_back(g);
    EXPECT_EQ(JB2_ERROR_INVALID_ARGUMENT, JB2_Component_Group_Add(g, f.at(0))) << "height 3";
    uint64_t classes = 0;
    EXPECT_EQ(JB2_ERROR_INVALID_ARGUMENT,
              JB2_Component_Group_Create_Classes(g, f.memory(), &classes, 0, f.sink()))
        << "not full";
    // The refused component took up no place: the group has room for one and still accepts the
    // block of the right height. Only then is it full and turns the next one down.
    ASSERT_STATUS_OK(JB2_Component_Group_Add(g, f.at(1)));
    EXPECT_EQ(JB2_ERROR_INVALID_ARGUMENT, JB2_Component_Group_Add(g, f.at(1))) << "full";
}

namespace {

// A symbol holding the rows of a component.
JB2_Symbol_S* symbolOf(Matching& f, JB2_Component_S* c) {
    JB2_Symbol_S* s = nullptr;
    EXPECT_STATUS_OK(JB2_Symbol_New(&s, f.memory(), f.sink()));
    // Width and height have to be set before the bitmap is allocated, since its size depends on
    // them. The caller owns the returned symbol and must delete it before the fixture goes.
    JB2_Symbol_Set_Width(s, c->width);
    JB2_Symbol_Set_Height(s, c->height);
    EXPECT_STATUS_OK(JB2_Symbol_Allocate_Bitmap(s, f.memory()));
    // Symbol and component rows may have different byte widths. Each symbol row is cleared first
    // and then receives the shorter of the two lengths, so bytes beyond the component's row stay
    // white and nothing is read or written past either row.
    for (uint64_t y = 0; y < c->height; ++y) {
        std::fill_n(JB2_Symbol_Get_Line(s, y), s->stride, 0);
        std::copy_n(JB2_Component_Get_Line(c, y), std::min<uint64_t>(s->stride, c->byteWidth),
                    JB2_Symbol_Get_Line(s, y));
    }
    return s;
}

// Returns 1 when the component could be made to agree with the symbol and 0 when it could not; -1
// would mean that the call set nothing. The component is the side that gets edited, so its bitmap
// may differ afterwards.
int unify(Matching& f, JB2_Component_S* c, JB2_Symbol_S* s, unsigned long quality) {
    JB2_Symbol_Unify_S* u = nullptr;
    EXPECT_STATUS_OK(JB2_Symbol_Unify_New(&u, f.memory(), c, s, 0, quality, f.sink()));
    int unified = -1;
    EXPECT_STATUS_OK(JB2_Symbol_Unify_Monitored(u, &unified));
    JB2_Symbol_Unify_Delete(&u, f.memory());
    return unified;
}

}  // namespace

TEST(SymbolUnify, SmallDifferencesAreEditedAwayLargeOnesAreNot) {
    Matching f;
    // A 6 x 6 block, the same block with one pixel missing, one with a 3 x 3 bite.
    f.build({solid(6, 6),
             {"######", "######", "######", "###.##", "######", "######"},
             {"######", "######", "######", "######", "###...", "###..."}});
    ASSERT_EQ(3u, JB2_Component_Array_Get_Size(f.components));
    JB2_Component_S *block = nullptr, *pinhole = nullptr, *bitten = nullptr;
    // The three shapes share one box, so they are identified by pixel count instead of sorted
    // position: 36 for the full block, 35 with the hole, and the remaining one has 36 - 6 = 30.
    for (uint64_t k = 0; k < 3; ++k) {
        JB2_Component_S* c = f.at(k);
        (c->pixels == 36 ? block : c->pixels == 35 ? pinhole : bitten) = c;
    }
    JB2_Symbol_S* s = symbolOf(f, block);
    EXPECT_EQ(1, unify(f, block, s, 5)) << "the symbol's own component";
    EXPECT_EQ(1, unify(f, pinhole, s, 5)) << "a one-pixel hole is filled";
    // The hole is at row 3, column 3, and 0x80 >> 3 is 0x10. Reading the component's own row shows
    // that the component was changed to fit the symbol.
    EXPECT_TRUE(JB2_Component_Get_Line(pinhole, 3)[0] & 0x10) << "the pixel is now black";
    EXPECT_EQ(0, unify(f, bitten, s, 5)) << "a six-pixel bite stays";
    // The fixture does not know about this symbol, so it must be freed before f is destroyed, or
    // the block count would be off by one.
    JB2_Symbol_Delete(&s, f.memory());
}

namespace {

// Row callback for the component scan: the scan hands back the opaque pointer it was given, here a
// Bitmap, and asks for the packed bytes of one row.
const unsigned char* bitmapRow(void* bitmap, uint64_t y) {
    return static_cast<const Bitmap*>(bitmap)->row(y);
}

}  // namespace

// Group scoring turns pairs down by their rows' pixel counts before any
// XOR, or compares rows packed into words; every score must equal the plain
// one. Real pages: every pair of components of one height at most a pixel
// apart in width (up to 150 per height, lossless and lossy), as the groups
// score them, packed ones up to the word's last column.
TEST(ComponentMatching, RowCountsAndPackedRowsLeaveEveryScoreAsItWas) {
    paperon::test::ScopedTempDir dir;
    for (int page : {1, 4}) {
        SCOPED_TRACE("ccitt" + std::to_string(page));
        Bitmap b = ccittBitmap(page, dir);
        SinkFixture f;
        JB2_Component_Array_S* a = nullptr;
        // The lossless argument of 1 makes the following sort drop very small and very large
        // components, so the pairs below come from the mid-sized ones.
        ASSERT_STATUS_OK(JB2_Component_Array_New_From_Rows(&a, f.memory(), bitmapRow, &b, b.width,
                                                           b.height, 1, f.sink()));
        ASSERT_STATUS_OK(JB2_Component_Array_Sort_Components(a, nullptr));
        JB2_Component_Match_S* match = nullptr;
        uint64_t compared = 0, turnedDown = 0;
        // Relies on the sort: components of one height are adjacent. A batch ends where the height
        // changes or after 150 members, and the next starts right there, so 400 of one height
        // would be taken as 150, 150 and 100. Pairs across two batches are not compared.
        for (uint64_t start = 0; start < a->size;) {
            uint64_t end = start;
            while (end < a->size && a->components[end].height == a->components[start].height) ++end;
            end = std::min(end, start + 150);
            const uint64_t h = a->components[start].height;
            // Flat tables with h entries per component: row r of component k is at (k - start) * h
            // + r. The scoring calls receive a pointer to a component's first entry.
            std::vector<uint16_t> rows((end - start) * h);
            std::vector<uint64_t> packed((end - start) * h);
            std::vector<bool> isPacked(end - start);
            for (uint64_t k = start; k < end; ++k) {
                JB2_Component_Match_Count_Rows(&a->components[k], &rows[(k - start) * h]);
                isPacked[k - start] =
                    JB2_Component_Match_Pack_Rows(&a->components[k], &packed[(k - start) * h]);
                // Packing reports whether the component fits into one word per row. Where it does
                // not, the flag keeps its table entries from being used further down.
                EXPECT_EQ(a->components[k].width <= kJB2PackedMaxWidth, isPacked[k - start]);
            }
            for (uint64_t i = start; i < end; ++i) {
                JB2_Component_S* x = &a->components[i];
                // One match object serves the whole page: it is created for the first component
                // and re-initialized for each later x, which then becomes the side the others are
                // scored against.
                ASSERT_STATUS_OK(
                    match ? JB2_Component_Match_Initialize(match, f.memory(), x, f.sink())
                          : JB2_Component_Match_New(&match, f.memory(), x, f.sink()));
                // Within a height the widths ascend, so the loop can stop at the first component
                // more than one pixel wider than x; all later ones are at least as wide.
                for (uint64_t j = i + 1; j < end && a->components[j].width <= x->width + 1; ++j) {
                    for (unsigned long lossy : {0ul, 1ul}) {
                        uint32_t plain = 0, counted = 0;
                        ASSERT_STATUS_OK(JB2_Component_Match_Calculate_Score(
                            match, f.memory(), &a->components[j], 0, &plain, lossy));
                        // The row counts given here must be those of x, the component the match
                        // was initialized with. The other side's counts are passed to the scoring
                        // call itself.
                        ASSERT_STATUS_OK(
                            JB2_Component_Match_Set_Row_Counts(match, &rows[(i - start) * h]));
                        ASSERT_STATUS_OK(JB2_Component_Match_Calculate_Score_Rows(
                            match, f.memory(), &a->components[j], &rows[(j - start) * h], &counted,
                            lossy));
                        ASSERT_EQ(plain, counted) << "pair " << i << ", " << j;
                        if (isPacked[i - start] && isPacked[j - start]) {
                            uint32_t fromWords = 0;
                            // The same division as with the counts: x's words are set on the match
                            // and the other component's words go in as an argument. Both must have
                            // been packed successfully.
                            ASSERT_STATUS_OK(JB2_Component_Match_Set_Packed_Rows(
                                match, &packed[(i - start) * h]));
                            ASSERT_STATUS_OK(JB2_Component_Match_Calculate_Score_Packed(
                                match, f.memory(), &a->components[j], &packed[(j - start) * h],
                                &fromWords, lossy));
                            ASSERT_EQ(plain, fromWords) << "packed pair " << i << ", " << j;
                        }
                        ++compared;
                        if (plain == kJB2NoScore) ++turnedDown;
                    }
                }
            }
            start = end;
        }
        // These three checks keep the equalities above from holding emptily: there must be many
        // comparisons, some refused and some scored. Each pair counts twice, once lossless and
        // once lossy.
        EXPECT_GT(compared, 1000u);
        EXPECT_GT(turnedDown, 0u);
        EXPECT_LT(turnedDown, compared) << "some pairs must match";
        if (match) JB2_Component_Match_Delete(&match, f.memory());
        JB2_Component_Array_Delete(&a, f.memory());
    }
}

// Packed rows end at column 63: shapes 62 to 64 wide that differ in their
// first and last columns, where a shift of the word would lose or invent a
// neighbour, score as the byte-wise XOR does, either way round, lossless
// and lossy (over 300 pixels the lossy weighting goes tile by tile).
TEST(ComponentMatching, PackedRowsScoreTheWordsEdgesAsTheBytesDo) {
    auto notched = [](uint64_t width, std::vector<std::pair<uint64_t, uint64_t>> holes) {
        Shape s = solid(width, 6);
        for (auto [x, y] : holes) s[y][x] = '.';
        return s;
    };
    Matching f;
    // All shapes are 6 high, so the sort goes by width: two of 62, two of 63, four of 64, and the
    // 65-wide one last at position 8.
    f.build({solid(64, 6), notched(64, {{63, 0}, {63, 1}}), notched(64, {{0, 5}, {63, 3}}),
             solid(63, 6), notched(63, {{62, 2}, {0, 0}}), notched(62, {{61, 4}}), solid(62, 6),
             notched(64, {{63, 0}, {63, 2}, {63, 4}}), solid(65, 6)});
    ASSERT_EQ(9u, JB2_Component_Array_Get_Size(f.components));
    const uint64_t n = 8;  // the widest does not fit a word
    std::vector<uint64_t> packed((n + 1) * 6);
    EXPECT_FALSE(JB2_Component_Match_Pack_Rows(f.at(n), &packed[n * 6]));
    for (uint64_t k = 0; k < n; ++k)
        ASSERT_TRUE(JB2_Component_Match_Pack_Rows(f.at(k), &packed[k * 6]));
    JB2_Component_Match_S* match = nullptr;
    uint64_t scored = 0;
    for (uint64_t i = 0; i < n; ++i) {
        ASSERT_STATUS_OK(match
                             ? JB2_Component_Match_Initialize(match, f.memory(), f.at(i), f.sink())
                             : JB2_Component_Match_New(&match, f.memory(), f.at(i), f.sink()));
        // j starts at 0, so each pair is scored in both directions and each shape also against
        // itself. Pairs whose widths are too far apart are skipped, as they would not be scored.
        for (uint64_t j = 0; j < n; ++j) {
            if (JB2_Component_Match_Check_Widths(f.at(i), f.at(j))) continue;
            for (unsigned long lossy : {0ul, 1ul}) {
                uint32_t plain = 0, fromWords = 0;
                ASSERT_STATUS_OK(JB2_Component_Match_Calculate_Score(match, f.memory(), f.at(j), 0,
                                                                     &plain, lossy));
                ASSERT_STATUS_OK(JB2_Component_Match_Set_Packed_Rows(match, &packed[i * 6]));
                ASSERT_STATUS_OK(JB2_Component_Match_Calculate_Score_Packed(
                    match, f.memory(), f.at(j), &packed[j * 6], &fromWords, lossy));
                ASSERT_EQ(plain, fromWords) << i << " against " << j << (lossy ? " lossy" : "");
                // Zero scores, such as a shape against itself, and refusals are left out of the
                // count, so it measures pairs whose differing pixels really were weighed.
                if (plain != kJB2NoScore && plain > 0) ++scored;
            }
        }
    }
    EXPECT_GT(scored, 20u) << "most pairs match with a score";
    JB2_Component_Match_Delete(&match, f.memory());
}

// 190 equal blocks score 17955 pairs, more than one block of kept pairs: the
// first block grows, a second is added, and the blocks are released as the
// class takes their edges. One class of all, its tree all zero scores.
TEST(ComponentMatching, PairsBeyondOneBlockMakeOneClass) {
    Matching f;
    f.build(std::vector<Shape>(190, kNotchedBlock));
    ASSERT_EQ(190u, JB2_Component_Array_Get_Size(f.components));
    // Guards the premise: 190 * 189 / 2 = 17955 pairs must exceed one block. If kJB2PairBlock
    // grows past that, this fails and the number of shapes has to be raised.
    ASSERT_GT(190u * 189u / 2, kJB2PairBlock);
    JB2_Component_Group_S* g = f.group(0, 190, 1);
    ASSERT_EQ(1u, JB2_Component_Group_Get_Number_Of_Classes(g));
    JB2_Component_Class_S* c = nullptr;
    ASSERT_STATUS_OK(JB2_Component_Group_Get_Class(g, 0, &c));
    ASSERT_EQ(190u, JB2_Component_Class_Get_Number_Components(c));
    // Group numbering starts at 0, so component numbers index this list directly. The root and 189
    // further members, none seen twice, account for all 190.
    std::vector<bool> seen(190, false);
    uint64_t root = 0, degree = 0;
    ASSERT_STATUS_OK(JB2_Component_Class_Get_Root(c, &root, &degree));
    seen[root] = true;
    for (uint64_t i = 1; i < 190; ++i) {
        uint64_t member = 0, parent = 0;
        uint32_t score = 1;
        ASSERT_STATUS_OK(
            JB2_Component_Class_Get_Spanning_Tree_Node(c, i, &member, &parent, nullptr, &score));
        EXPECT_EQ(0u, score);
        EXPECT_TRUE(seen[parent]) << "parents come before their children";
        EXPECT_FALSE(seen[member]);
        seen[member] = true;
    }
}

namespace {

// The all-pairs case of 400 members has 400 * 399 / 2 = 79800 edges; the chain of 70000 has 69999
// steps and 69993 jumps, 139992 in all.
struct ClassEdgeCase {
    const char* name;
    uint64_t members;
    bool allPairs;    // else a chain plus a jump of 7 from every member
    uint32_t scores;  // 0: every score differs (the tree is unique); else scores 0..scores-1
};

struct MemberEdge {
    uint64_t a, b;
    uint32_t score;
};

// Finds the representative of m's set, pointing each visited member at its grandparent on the way
// so later searches get shorter. In the chain 0, 1, 2, 3 a search from 0 redirects 0 to 2, moves
// there, and ends at 3. Representatives must be their own parent.
uint64_t rootOf(std::vector<uint64_t>& parent, uint64_t m) {
    while (parent[m] != m) m = parent[m] = parent[parent[m]];
    return m;
}

}  // namespace

// Classes whose edges fill several blocks: the tree made from the sorted,
// merged blocks has the weight of a spanning tree found here by sorting all
// edges at once, and with distinct scores (one minimum tree) the same edges.
// 70,000 members take the comparison of three fields in place of one key,
// and a walk that rescanned every tree edge at every member would be slow.
TEST(ComponentMatching, TreesOverManyEdgeBlocksAreMinimal) {
    const ClassEdgeCase cases[] = {
        {"all pairs of 400, distinct", 400, true, 0},
        {"all pairs of 400, three scores", 400, true, 3},
        {"chain of 70000, distinct", 70000, false, 0},
        {"chain of 70000, five scores", 70000, false, 5},
    };
    for (const ClassEdgeCase& t : cases) {
        SCOPED_TRACE(t.name);
        std::vector<MemberEdge> edges;
        for (uint64_t a = 0; a < t.members; ++a) {
            if (t.allPairs) {
                for (uint64_t b = a + 1; b < t.members; ++b) edges.push_back({a, b, 0});
            } else {
                // The steps to a + 1 alone connect all members, so a spanning tree exists. The
                // jumps to a + 7 close cycles and give the tree something to leave out. Each edge
                // is stored with the smaller member first, which the comparison at the end depends
                // on.
                if (a + 1 < t.members) edges.push_back({a, a + 1, 0});
                if (a + 7 < t.members) edges.push_back({a, a + 7, 0});
            }
        }
        ASSERT_GT(edges.size(), 3 * kJB2ClassEdgeBlock);
        // Distinct scores: a shuffled 0..n-1 (fixed generator), else few values.
        uint64_t seed = 12345;
        // Unsigned overflow wraps in this generator, and the shift keeps the upper 31 bits. The
        // seed is set anew for each case, so a case gets the same scores whichever others run.
        auto next = [&seed] {
            return (seed = seed * 6364136223846793005u + 1442695040888963407u) >> 33;
        };
        for (uint64_t k = 0; k < edges.size(); ++k)
            edges[k].score =
                t.scores ? static_cast<uint32_t>(next() % t.scores) : static_cast<uint32_t>(k);
        // A Fisher-Yates shuffle: position k swaps with one from 0 to k. Swapping keeps the scores
        // a permutation of 0 to n - 1, so no two are equal and the minimum tree is unique.
        if (!t.scores)
            for (uint64_t k = edges.size() - 1; k > 0; --k)
                std::swap(edges[k].score, edges[next() % (k + 1)].score);

        SinkFixture f;
        JB2_Component_Class_S* c = nullptr;
        ASSERT_STATUS_OK(JB2_Component_Class_New(&c, f.memory(), t.members, 0, t.members - 1,
                                                 edges.size(), 0, f.sink()));
        for (const MemberEdge& e : edges)
            ASSERT_STATUS_OK(JB2_Component_Class_Add_Edge(c, f.memory(), e.a, e.b, e.score));
        ASSERT_STATUS_OK(JB2_Component_Class_Calculate_Minimum_Spanning_Tree(c, f.memory()));

        // The reference tree is Kruskal's: take edges by rising score and skip one whose ends are
        // already in the same set. With tied scores several trees are minimal, but all have the
        // same weight.
        std::vector<MemberEdge> sorted = edges;
        std::stable_sort(
            sorted.begin(), sorted.end(),
            [](const MemberEdge& x, const MemberEdge& y) { return x.score < y.score; });
        std::vector<uint64_t> parent(t.members);
        for (uint64_t m = 0; m < t.members; ++m) parent[m] = m;
        // 64 bits, because 69,999 scores of up to 139,991 can add up to more than 32 bits hold.
        uint64_t weight = 0;
        std::vector<std::pair<uint64_t, uint64_t>> expected;
        std::vector<std::vector<uint64_t>> neighbours(t.members);  // by score
        for (const MemberEdge& e : sorted) {
            const uint64_t x = rootOf(parent, e.a), y = rootOf(parent, e.b);
            if (x == y) continue;
            parent[x] = y;
            weight += e.score;
            expected.emplace_back(e.a, e.b);
            // Edges arrive by rising score, so each member's neighbour list is already in score
            // order, as the walk below needs. Both ends record the edge.
            neighbours[e.a].push_back(e.b);
            neighbours[e.b].push_back(e.a);
        }
        ASSERT_EQ(t.members - 1, expected.size());

        ASSERT_EQ(t.members, JB2_Component_Class_Get_Number_Components(c));
        uint64_t root = 0;
        ASSERT_STATUS_OK(JB2_Component_Class_Get_Root(c, &root, nullptr));
        std::vector<bool> seen(t.members, false);
        seen[root] = true;
        uint64_t treeWeight = 0;
        std::vector<std::pair<uint64_t, uint64_t>> taken;
        for (uint64_t i = 1; i < t.members; ++i) {
            uint64_t member = 0, up = 0;
            uint32_t score = 0;
            ASSERT_STATUS_OK(
                JB2_Component_Class_Get_Spanning_Tree_Node(c, i, &member, &up, nullptr, &score));
            ASSERT_TRUE(seen[up]) << "parents come before their children";
            ASSERT_FALSE(seen[member]);
            seen[member] = true;
            treeWeight += score;
            // Stored smaller member first, whichever end is the parent, to have the same form as
            // the expected edges.
            taken.emplace_back(std::min(member, up), std::max(member, up));
        }
        EXPECT_EQ(weight, treeWeight);
        if (!t.scores) {
            // The list is the depth-first walk from the root taking each
            // member's tree edges by score.
            std::vector<std::pair<uint64_t, uint64_t>> walk;  // member, parent
            std::vector<bool> visited(t.members, false);
            std::vector<std::pair<uint64_t, uint64_t>> stack = {{root, 0}};  // member, next
            visited[root] = true;
            while (!stack.empty()) {
                // An explicit stack, since a tree over 70000 members may be too deep for
                // recursion. m and k refer into the top entry; they must not be used after the
                // push_back below, which can move the stack's storage.
                auto& [m, k] = stack.back();
                if (k == neighbours[m].size()) {
                    stack.pop_back();
                    continue;
                }
                const uint64_t n = neighbours[m][k++];
                // Each edge is listed at both of its ends, so a member meets its own parent again
                // among its neighbours and has to pass it over.
                if (visited[n]) continue;
                visited[n] = true;
                walk.emplace_back(n, m);
                stack.push_back({n, 0});
            }
            std::vector<std::pair<uint64_t, uint64_t>> listed;
            for (uint64_t i = 1; i < t.members; ++i) {
                uint64_t member = 0, up = 0;
                ASSERT_STATUS_OK(JB2_Component_Class_Get_Spanning_Tree_Node(c, i, &member, &up,
                                                                            nullptr, nullptr));
                listed.emplace_back(member, up);
            }
            EXPECT_EQ(walk, listed);
            // One list is in score order and the other in walk order; sorting both leaves a
            // comparison of the edge sets alone.
            std::sort(expected.begin(), expected.end());
            std::sort(taken.begin(), taken.end());
            EXPECT_EQ(expected, taken);
        }
        JB2_Component_Class_Delete(&c, f.memory());
        EXPECT_EQ(1, f.liveBlocks()) << "only the sink may stay";
    }
}

}  // namespace component_matching_test
