#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/ui/Path.h"

namespace paperon::platform::ui {
namespace {

::testing::AssertionResult samePoints(const std::vector<Point>& got,
                                      const std::vector<Point>& want) {
    if (got.size() != want.size()) {
        return ::testing::AssertionFailure() << got.size() << " points, want " << want.size();
    }
    for (size_t i = 0; i < got.size(); ++i) {
        if (std::fabs(got[i].x - want[i].x) > 1e-9 || std::fabs(got[i].y - want[i].y) > 1e-9) {
            return ::testing::AssertionFailure()
                   << "point " << i << " is " << got[i].x << "," << got[i].y << ", want "
                   << want[i].x << "," << want[i].y;
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(UiTransform, ConcatAppliesTheLeftOneFirst) {
    const Transform move = Transform::translation(10, 0);
    const Transform turn = Transform::rotation(std::numbers::pi / 2);
    const Point p{1, 0};
    // Moved, then turned a quarter clockwise (y down): (11, 0) -> (0, 11).
    const Point a = move.concat(turn).apply(p);
    EXPECT_NEAR(a.x, 0, 1e-12);
    EXPECT_NEAR(a.y, 11, 1e-12);
    // Turned, then moved: (0, 1) -> (10, 1).
    const Point b = turn.concat(move).apply(p);
    EXPECT_NEAR(b.x, 10, 1e-12);
    EXPECT_NEAR(b.y, 1, 1e-12);
    // translated() and friends prepend, as the platform's functions do.
    EXPECT_EQ(move.scaled(2, 3), Transform::scale(2, 3).concat(move));
    const Transform t = Transform{2, 1, -1, 3, 5, -7};
    const Point back = t.inverted().apply(t.apply(Point{3, 4}));
    EXPECT_NEAR(back.x, 3, 1e-12);
    EXPECT_NEAR(back.y, 4, 1e-12);
    EXPECT_EQ(Transform::scale(0, 1).inverted(), Transform::identity());
}

TEST(UiPath, OutlinesFollowTheCallsMade) {
    Path p;
    p.moveTo({0, 0});
    p.lineTo({10, 0});
    p.lineTo({10, 10});
    p.close();
    p.lineTo({5, 20});  // after a close the next line starts where the closed one began
    p.addRect({0, 0, 4, 2}, Transform::translation(100, 0));
    p.addEllipse({0, 0, 20, 10});
    const auto lines = p.polylines(4);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[0].closed);
    EXPECT_TRUE(samePoints(lines[0].points, {{0, 0}, {10, 0}, {10, 10}}));
    EXPECT_FALSE(lines[1].closed);
    EXPECT_TRUE(samePoints(lines[1].points, {{0, 0}, {5, 20}}));
    EXPECT_TRUE(samePoints(lines[2].points, {{100, 0}, {104, 0}, {104, 2}, {100, 2}}));
    EXPECT_TRUE(samePoints(lines[3].points, {{20, 5}, {10, 10}, {0, 5}, {10, 0}}));
    EXPECT_EQ(p.boundingBox(), (Rect{0, 0, 104, 20}));

    // A transformed path moves lines and composes with the primitives' own transforms.
    const Path moved = p.transformed(Transform::translation(1, 2));
    const auto shifted = moved.polylines(4);
    EXPECT_TRUE(samePoints(shifted[0].points, {{1, 2}, {11, 2}, {11, 12}}));
    EXPECT_TRUE(samePoints(shifted[2].points, {{101, 2}, {105, 2}, {105, 4}, {101, 4}}));
    EXPECT_EQ(Path().boundingBox(), Rect{});
}

TEST(UiPath, FillRulesDecideWhatIsInside) {
    // A square with a square hole drawn the same way round: non-zero fills
    // the hole, even-odd leaves it open.
    Path p;
    p.addLines({{0, 0}, {30, 0}, {30, 30}, {0, 30}});
    p.close();
    p.addLines({{10, 10}, {20, 10}, {20, 20}, {10, 20}});
    p.close();
    struct Row {
        Point at;
        bool nonZero, evenOdd;
    };
    const Row rows[] = {{{5, 5}, true, true}, {{15, 15}, true, false}, {{35, 15}, false, false}};
    for (const Row& r : rows) {
        EXPECT_EQ(p.contains(r.at), r.nonZero) << r.at.x;
        EXPECT_EQ(p.contains(r.at, true), r.evenOdd) << r.at.x;
    }
    // The four shadow pieces of an overlay cover the border area, not the page.
    Path shadow;
    const Point q[4] = {{80, 10}, {90, 90}, {10, 80}, {20, 20}};  // clockwise from the top right
    const Point c[4] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    for (int i = 0; i < 4; ++i) {
        shadow.addLines({q[i], q[(i + 1) % 4], c[(i + 2) % 4], c[(i + 1) % 4]});
        shadow.close();
    }
    EXPECT_TRUE(shadow.contains({95, 50}));
    EXPECT_TRUE(shadow.contains({50, 3}));
    EXPECT_FALSE(shadow.contains({50, 50}));
}

}  // namespace
}  // namespace paperon::platform::ui
