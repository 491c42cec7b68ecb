// Line evaluation and box matching: which lines become which side, which
// quadrilaterals survive the right-angle gates, and how they are ranked.
#include <gtest/gtest.h>

#include <memory>

#include "common/OpenCVImage.h"
#include "imaging/BoxMatcher.h"
#include "imaging/LineEvaluator.h"
#include "test_support.h"

using namespace Kelvane::Mobile;
using namespace Kelvane::Mobile::Imaging;

namespace {

using Line = Line_T<float>;

Line segment(float x1, float y1, float x2, float y2, std::uint64_t weight = 0) {
    return Line::fromSegment(x1, y1, x2, y2, weight);
}

// The pixels are never filled in, since these tests depend only on the size. For 400 x 300 the
// dividing lines are x = 200 and y = 150.
LineEvaluator evaluatorFor(int width, int height) {
    return LineEvaluator(
        std::make_shared<Kelvane::Mobile::detail::OpenCVImage>(width, height, Colorspace::Gray));
}

// Four segments reaching exactly the corners of the rectangle (x0,y0)-(x1,y1).
struct Sides {
    Line top, bottom, left, right;
};
Sides rectangle(float x0, float y0, float x1, float y1, std::uint64_t weight) {
    return {segment(x0, y0, x1, y0, weight), segment(x0, y1, x1, y1, weight),
            segment(x0, y0, x0, y1, weight), segment(x1, y0, x1, y1, weight)};
}

}  // namespace

TEST(LineEvaluator, SortsLinesIntoSidesByDirectionAndHalf) {
    auto evaluator = evaluatorFor(400, 300);
    struct Row {
        Line line;
        int group;  // 0 top, 1 bottom, 2 left, 3 right, -1 dropped
    } rows[] = {
        {segment(10, 20, 300, 25), 0},
        {segment(10, 140, 300, 160), -1},  // crosses the horizontal middle
        {segment(10, 150, 300, 170), 1},   // y = 150 is at the middle: bottom
        {segment(20, 10, 25, 280), 2},
        {segment(390, 10, 380, 280), 3},
        {segment(190, 10, 210, 280), -1},  // crosses the vertical middle
        {segment(200, 10, 205, 280), 3},   // x = 200 is at the middle: right
    };
    // Lines are passed one at a time, so the group sizes tell exactly where each one went. For a
    // dropped line (-1) all four groups must stay empty.
    for (auto const& row : rows) {
        std::vector<Line> groups[4];
        evaluator.categorizeLines({row.line}, groups[0], groups[1], groups[2], groups[3]);
        for (int g = 0; g < 4; ++g)
            EXPECT_EQ(groups[g].size(), g == row.group ? 1u : 0u)
                << "line " << row.line.x1 << "," << row.line.y1 << " - " << row.line.x2 << ","
                << row.line.y2 << " group " << g;
    }
}

TEST(LineEvaluator, NormalOfExactlyTheLimitCountsAsVertical) {
    auto evaluator = evaluatorFor(400, 300);
    Line line = segment(10, 10, 20, 20);
    // The segment runs at 45 degrees, where the normal's components have a size of about 0.71.
    // Setting nx by hand puts it exactly on the limit, and both ends at x = 10 and 20 then place
    // the line on the left.
    line.nx = 0.77f;
    std::vector<Line> top, bottom, left, right;
    evaluator.categorizeLines({line}, top, bottom, left, right);
    EXPECT_TRUE(top.empty() && bottom.empty());
    EXPECT_EQ(left.size(), 1u);
}

TEST(LineEvaluator, NoResultWithoutLinesOrWithAMissingSide) {
    auto evaluator = evaluatorFor(400, 300);
    EXPECT_TRUE(evaluator({}).empty());
    auto s = rectangle(50, 50, 350, 250, 1000);
    // Three sides do not give a partial result; each side needs at least one line.
    EXPECT_TRUE(evaluator({s.top, s.bottom, s.left}).empty());
    EXPECT_EQ(evaluator({s.top, s.bottom, s.left, s.right}).size(), 1u);
}

TEST(LineEvaluator, RemoveDiagonalsKeepsNearAxisLines) {
    auto evaluator = evaluatorFor(400, 300);
    auto kept = evaluator.removeDiagonals(
        {segment(0, 0, 100, 5), segment(0, 0, 100, 100), segment(0, 0, 3, 100)});
    ASSERT_EQ(kept.size(), 2u);
    // The second survivor is the third input line, so the diagonal between them was dropped and
    // the order kept.
    EXPECT_FLOAT_EQ(kept[1].x2, 3.0f);
}

TEST(BoxMatcher, ExactRectangleHasFullCoverage) {
    auto s = rectangle(10, 10, 110, 60, 600);
    BoxMatcher matcher({s.top}, {s.bottom}, {s.left}, {s.right});
    auto boxes = matcher.generateBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // 100 wide times 50 high.
    EXPECT_FLOAT_EQ(boxes[0].area, 5000.0f);
    EXPECT_FLOAT_EQ(boxes[0].coverage, 1.0f);
    // A box carries the sum of its four lines' weights, here 4 * 600.
    EXPECT_EQ(boxes[0].weight, 2400u);
    // The score is a twelfth of the weight plus the area: 200 + 5000 = 5200.
    EXPECT_FLOAT_EQ(BoxMatcher::score(boxes[0]), 2400 / 12 + 5000.0f);
    auto corners = matcher();
    ASSERT_EQ(corners.size(), 1u);
    // Corners come in the order top left, top right, bottom right, bottom left, with y growing
    // downwards. Users of the result index them by this order.
    float expected[4][2] = {{10, 10}, {110, 10}, {110, 60}, {10, 60}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(corners[0][i].x, expected[i][0]);
        EXPECT_FLOAT_EQ(corners[0][i].y, expected[i][1]);
    }
}

TEST(BoxMatcher, ShortSegmentsLowerTheCoverage) {
    // Each segment stops 10 pixels short of both corners: gap 8 * 10.
    Line top = segment(20, 10, 100, 10), bottom = segment(20, 60, 100, 60);
    Line left = segment(10, 20, 10, 50), right = segment(110, 20, 110, 50);
    auto boxes = BoxMatcher({top}, {bottom}, {left}, {right}).generateBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // Eight segment ends each miss their corner by 10, so 80 is taken off the area of 5000 and the
    // coverage is 0.984.
    EXPECT_NEAR(boxes[0].coverage, (5000.0f - 80.0f) / 5000.0f, 1e-5f);
}

TEST(BoxMatcher, WeightIsDividedAsAnInteger) {
    Box box({0, 0}, {10, 0}, {10, 10}, {0, 10}, 23ul);
    // The area is computed before scoring, because the score adds it to the weight term.
    box.computeArea();
    // 23 / 12 is cut to 1 in integer division, so the score is 101, not about 101.9.
    EXPECT_FLOAT_EQ(BoxMatcher::score(box), 1.0f + 100.0f);
}

TEST(BoxMatcher, CornerFarFromARightAngleIsRejected) {
    // The right side leans so that the top-right corner has 80 degrees.
    auto s = rectangle(0, 0, 100, 100, 10);
    // The lower end moves left by 100 * tan(10 degrees), about 17.6, so the side runs from (100,
    // 0) to about (82.4, 100).
    float lean = 100.0f * std::tan(10.0f * 3.14159265f / 180.0f);
    Line right = segment(100, 0, 100 - lean, 100);
    EXPECT_TRUE(BoxMatcher({s.top}, {s.bottom}, {s.left}, {right}).generateBoxes().empty());
    // Parallel lines never meet: no box either.
    EXPECT_TRUE(BoxMatcher({s.top}, {s.bottom}, {s.left}, {s.left}).generateBoxes().empty());
}

TEST(BoxMatcher, BestScoreFirstAndOnlyAsManyAsAsked) {
    auto box = [](float width, float height, unsigned long weight) {
        Box b({0, 0}, {width, 0}, {width, height}, {0, height}, weight);
        b.computeArea();
        return b;
    };
    Box score6500 = box(100, 65, 0);
    // The smaller box wins through its weight: 6000 + 1000 = 7000 against 6500 for the larger one
    // without weight.
    Box score7000 = box(100, 60, 12 * 1000);  // 6000 + 12000 / 12
    BoxMatcher matcher({}, {}, {}, {});
    matcher.setNumResults(1);
    auto one = matcher.bestMatches({score6500, score7000});
    ASSERT_EQ(one.size(), 1u);
    // Index 2 is the bottom right corner, whose y is the box height, so 60 identifies the box with
    // score 7000.
    EXPECT_FLOAT_EQ(one[0][2].y, 60.0f);
    matcher.setNumResults(3);
    auto all = matcher.bestMatches({score6500, score7000});
    // The requested number is an upper limit: asking for three with two boxes returns both, and
    // asking for zero returns none.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_FLOAT_EQ(all[1][2].y, 65.0f);
    matcher.setNumResults(0);
    EXPECT_TRUE(matcher.bestMatches({score7000}).empty());
}

TEST(BoxMatcher, FrameFullOfLinesStaysBoundedAndFindsThePage) {
    // A tiled floor: hundreds of weak lines per side around one strong page.
    std::vector<Line> top, bottom, left, right;
    // With the page line added, each side has 301 lines. Trying all combinations would mean 301 to
    // the fourth power, about 8.2 billion boxes, so the lines per side must be limited first.
    for (int i = 0; i < 300; ++i) {
        float t = static_cast<float>(i);
        top.push_back(segment(0, t * 0.4f, 640, t * 0.4f + 0.5f, 100));
        bottom.push_back(segment(0, 360 + t * 0.4f, 640, 360 + t * 0.4f, 100));
        left.push_back(segment(t, 0, t + 0.5f, 480, 100));
        right.push_back(segment(330 + t, 0, 330 + t, 480, 100));
    }
    auto page = rectangle(100, 60, 540, 420, 1000000);
    // The page lines sit in the middle of each list, so a limit that simply kept the first lines
    // would lose them. Their weight of 1000000 against 100 has to decide.
    top.insert(top.begin() + 150, page.top);
    bottom.insert(bottom.begin() + 150, page.bottom);
    left.insert(left.begin() + 150, page.left);
    right.insert(right.begin() + 150, page.right);
    BoxMatcher matcher(top, bottom, left, right);
    auto boxes = matcher.generateBoxes();
    EXPECT_LE(boxes.size(),
              kMaxLinesPerSide * kMaxLinesPerSide * kMaxLinesPerSide * kMaxLinesPerSide);
    auto best = matcher();
    // No number of results was set, so the matcher returns a single best box by default.
    ASSERT_EQ(best.size(), 1u);
    EXPECT_FLOAT_EQ(best[0][0].x, 100.0f);
    EXPECT_FLOAT_EQ(best[0][2].y, 420.0f);
}
