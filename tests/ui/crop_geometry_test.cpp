// Crop geometry: image-view conversions for every content mode both ways,
// the helper's normalised/view lists over truncated image sizes, and the
// plane rules (convexity, edge handles, line crossings) as tables, on made-up
// quadrilaterals, on the true corners of real receipt photos, and against
// exact rational arithmetic in Python on random quadrilaterals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <opencv2/core.hpp>
#include <random>
#include <sstream>

#include "screens_test_support.h"
#include "ui/crop/GeometryConversion.h"
#include "ui/crop/KVCropViewHelper.h"

namespace {

using Kelvane::Mobile::UI::convertPointFromImage;
using Kelvane::Mobile::UI::convertPointFromView;
using Kelvane::Mobile::UI::convertRectFromImage;
using Kelvane::Mobile::UI::convertRectFromView;
using Kelvane::Mobile::UI::KVCropViewHelper;
namespace ui = paperon::platform::ui;
using ui::Point;
using Points = std::vector<Point>;

class CropGeometry : public paperon::test::KitTest {};

// An image of w by h pixels shown at the given scale (points = pixels / scale).
ui::Image imageOf(int w, int h, double scale = 1) {
    cv::Mat pixels(h, w, CV_8UC3, cv::Scalar(200, 200, 200));
    return ui::Image(paperon::platform::PlatformImage(pixels, paperon::platform::ColorModel::RGB),
                     scale);
}

std::shared_ptr<ui::ImageView> viewOf(ui::Image image, ui::Size bounds, int mode) {
    auto view = std::make_shared<ui::ImageView>(ui::Rect(3, 4, bounds.width, bounds.height));
    view->setImage(std::move(image));
    view->setContentMode(static_cast<ui::ContentMode>(mode));
    return view;
}

void expectNear(Point expected, Point actual, double tolerance = 1e-9) {
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
}

struct Corners {
    std::string file;
    Points points;  // pixels, top left first, clockwise
};

std::vector<Corners> receiptCorners() {
    std::ifstream in(paperon::test::testdata("receipt-photos/corners.csv"));
    std::vector<Corners> rows;
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::stringstream fields(line);
        Corners row;
        std::getline(fields, row.file, ',');
        double v[8];
        for (double& value : v) {
            std::string field;
            std::getline(fields, field, ',');
            value = std::stod(field);
        }
        for (int i = 0; i < 4; ++i) row.points.push_back({v[2 * i], v[2 * i + 1]});
        rows.push_back(row);
    }
    return rows;
}

// An image of 50 by 40 points in bounds of 200 by 100; the image point (10, 8)
// lands where each content mode puts it (worked by hand from the rows:
// fit scale 2.5 with a 37.5 margin at the sides, fill scale 4 with 30 cut at
// the top, offsets 150 and 60 for the placement modes).
TEST_F(CropGeometry, EveryContentModeBothWays) {
    struct Row {
        int mode;
        Point view;
    };
    const Row rows[] = {
        {0, {40, 20}},   {1, {62.5, 20}}, {2, {40, 2}},   {3, {40, 20}},
        {4, {85, 38}},   {5, {85, 8}},    {6, {85, 68}},  {7, {10, 38}},
        {8, {160, 38}},  {9, {10, 8}},    {10, {160, 8}}, {11, {10, 68}},
        {12, {160, 68}}, {13, {10, 8}},   {-1, {10, 8}},  {1000, {10, 8}},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE("mode " + std::to_string(row.mode));
        auto view = viewOf(imageOf(50, 40), {200, 100}, row.mode);
        expectNear(row.view, convertPointFromImage(*view, {10, 8}));
        expectNear({10, 8}, convertPointFromView(*view, row.view));
        // Back and forth over the whole image, corners included.
        for (Point p : Points{{0, 0}, {50, 0}, {50, 40}, {0, 40}, {33.3, 17.7}})
            expectNear(p, convertPointFromView(*view, convertPointFromImage(*view, p)));
    }
}

TEST_F(CropGeometry, AspectFitFillsTheBoundsOrABandCentredVertically) {
    auto same = viewOf(imageOf(400, 200), {200, 100}, 1);
    expectNear({0, 0}, convertPointFromImage(*same, {0, 0}));
    expectNear({200, 100}, convertPointFromImage(*same, {400, 200}));
    auto wide = viewOf(imageOf(400, 100), {200, 100}, 1);
    expectNear({0, 25}, convertPointFromImage(*wide, {0, 0}));
    expectNear({200, 75}, convertPointFromImage(*wide, {400, 100}));
    // Fill of the same wide image: scale 1, half of the surplus width cut off
    // each side, so image corners fall outside the bounds.
    auto fill = viewOf(imageOf(400, 100), {200, 100}, 2);
    expectNear({-100, 0}, convertPointFromImage(*fill, {0, 0}));
    expectNear({100, 50}, convertPointFromView(*fill, {0, 50}));
}

TEST_F(CropGeometry, RectanglesGoThroughOriginAndFarCorner) {
    struct Row {
        int mode;
        ui::Rect image;
        ui::Rect view;
    };
    const Row rows[] = {
        {1, {10, 8, 20, 16}, {62.5, 20, 50, 40}}, {0, {10, 8, 20, 16}, {40, 20, 80, 40}},
        {2, {0, 0, 50, 40}, {0, -30, 200, 160}},  {12, {0, 0, 50, 40}, {150, 60, 50, 40}},
        {13, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE("mode " + std::to_string(row.mode));
        auto view = viewOf(imageOf(50, 40), {200, 100}, row.mode);
        EXPECT_EQ(row.view, convertRectFromImage(*view, row.image));
        EXPECT_EQ(row.image, convertRectFromView(*view, row.view));
    }
}

// No image, or a view squeezed to nothing: points stay, nothing becomes
// infinite or NaN.
TEST_F(CropGeometry, WithoutAnImageOrAnInverseThePointStays) {
    for (int mode = 0; mode <= 13; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        auto none = viewOf(ui::Image(), {200, 100}, mode);
        expectNear({7, 9}, convertPointFromImage(*none, {7, 9}));
        expectNear({7, 9}, convertPointFromView(*none, {7, 9}));
        auto flat = viewOf(imageOf(50, 40), {0, 0}, mode);
        Point back = convertPointFromView(*flat, {7, 9});
        EXPECT_TRUE(std::isfinite(back.x) && std::isfinite(back.y));
        Point there = convertPointFromImage(*flat, {7, 9});
        EXPECT_TRUE(std::isfinite(there.x) && std::isfinite(there.y));
    }
    auto flat = viewOf(imageOf(50, 40), {0, 0}, 1);
    expectNear({7, 9}, convertPointFromView(*flat, {7, 9}));
    auto empty = viewOf(ui::Image(), {200, 100}, 1);
    KVCropViewHelper helper(empty);
    Points some{{0.25, 0.5}, {1, 1}};
    EXPECT_EQ(some, helper.transformPointsToViewSpace(some));
    EXPECT_EQ((Points{{0.25, 0.5}, {1, 1}, {0, 0}, {0, 0}}),
              helper.transformPointsToImageSpace(some));
    // A sub-point image truncates to zero: no division by it.
    auto small = viewOf(imageOf(1, 1, 2), {200, 100}, 1);
    KVCropViewHelper tiny(small);
    EXPECT_EQ(some, tiny.transformPointsToViewSpace(some));
}

TEST_F(CropGeometry, HelperDropsItsViewWeakly) {
    auto view = viewOf(imageOf(50, 40), {200, 100}, 0);
    KVCropViewHelper helper(view);
    expectNear({200, 100}, helper.transformPointsToViewSpace({{1, 1}})[0]);
    view.reset();
    EXPECT_EQ(nullptr, helper.cropView());
    EXPECT_EQ((Points{{1, 1}}), helper.transformPointsToViewSpace({{1, 1}}));
}

// 503 by 251 pixels at scale 5 is 100.6 by 50.2 points, used as 100 by 50.
TEST_F(CropGeometry, NormalisedSpaceUsesTheTruncatedImageSize) {
    auto topLeft = viewOf(imageOf(503, 251, 5), {300, 300}, 9);
    KVCropViewHelper helper(topLeft);
    EXPECT_EQ((Points{{100, 50}, {50, 25}}),
              helper.transformPointsToViewSpace({{1, 1}, {0.5, 0.5}}));
    auto back = helper.transformPointsToImageSpace({{50, 25}, {100, 50}, {0, 0}, {100, 0}});
    EXPECT_EQ((Points{{0.5, 0.5}, {1, 1}, {0, 0}, {1, 0}}), back);
    // Scale to fill still scales by the true size: (100, 50) of 100.6 by 50.2
    // in 201.2 by 100.4 bounds.
    auto scaled = viewOf(imageOf(503, 251, 5), {201.2, 100.4}, 0);
    KVCropViewHelper fill(scaled);
    expectNear({200, 100}, fill.transformPointsToViewSpace({{1, 1}})[0]);
}

TEST_F(CropGeometry, ListsKeepTheirCountsAndImageSpaceTakesFourCorners) {
    auto view = viewOf(imageOf(100, 200), {375, 500}, 1);
    KVCropViewHelper helper(view);
    Points eight{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5, 0}, {-1, -1}, {0.5, 1}, {-1, -1}};
    Points shown = helper.transformPointsToViewSpace(eight);
    ASSERT_EQ(8u, shown.size());
    // Fit scale 2.5: the image spans x 62.5 to 312.5, y 0 to 500.
    expectNear({62.5, 0}, shown[0]);
    expectNear({312.5, 500}, shown[2]);
    expectNear({187.5, 0}, shown[4]);
    Points back = helper.transformPointsToImageSpace(shown);
    ASSERT_EQ(4u, back.size());
    for (size_t i = 0; i < 4; ++i) expectNear(eight[i], back[i]);
    EXPECT_EQ((Points{{0, 0}, {1, 0}, {1, 1}, {0, 1}}), helper.createPointsAtImageCorners());
    EXPECT_EQ(5u, helper.transformPointsToViewSpace(Points(5)).size());
    EXPECT_TRUE(helper.transformPointsToViewSpace({}).empty());
}

// Real receipts (1024 by 1024) in a 375 by 500 aspect-fit view: the true
// corners land at scale 375/1024 in a band from y 62.5 and come back.
TEST_F(CropGeometry, ReceiptCornersThroughAnAspectFitView) {
    auto rows = receiptCorners();
    ASSERT_EQ(19u, rows.size());
    for (auto const& row : rows) {
        SCOPED_TRACE(row.file);
        auto picture =
            ui::Image::fromFile(paperon::test::testdata("receipt-photos/" + row.file).string());
        ASSERT_FALSE(picture.empty());
        auto shown = viewOf(picture, {375, 500}, 1);
        KVCropViewHelper helper(shown);
        Points normalised;
        for (Point p : row.points) normalised.push_back({p.x / 1024, p.y / 1024});
        Points view = helper.transformPointsToViewSpace(normalised);
        for (size_t i = 0; i < 4; ++i) {
            expectNear({row.points[i].x * 375 / 1024, row.points[i].y * 375 / 1024 + 62.5},
                       view[i]);
        }
        Points back = helper.transformPointsToImageSpace(view);
        for (size_t i = 0; i < 4; ++i) expectNear(normalised[i], back[i]);
    }
}

TEST(CropRules, ConvexityTable) {
    struct Row {
        const char* what;
        Points points;
        bool convex;
    };
    const Row rows[] = {
        {"empty", {}, true},
        {"one point", {{3, 4}}, true},
        {"two points", {{0, 0}, {5, 5}}, true},
        {"square clockwise on screen", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, true},
        {"square the other way", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, true},
        {"self-crossing", {{0, 0}, {1, 1}, {1, 0}, {0, 1}}, false},
        {"concave dart", {{0, 0}, {10, 0}, {3, 3}, {0, 10}}, false},
        {"concave dart the other way", {{0, 0}, {0, 10}, {3, 3}, {10, 0}}, false},
        {"all corners on one line", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, true},
        {"all corners on one point", {{5, 5}, {5, 5}, {5, 5}, {5, 5}}, true},
        // A straight corner gives zero, which joins the negative turns: fine
        // when the others turn negatively, a mismatch when they are positive.
        {"straight corner among negative turns", {{0, 2}, {2, 2}, {2, 0}, {1, 0}, {0, 0}}, true},
        {"straight corner among positive turns", {{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}}, false},
        // Turns of 1e-50 are positive in double but zero in float, so the
        // first class is zero-or-negative and the third turn (1) mismatches.
        {"turns lost in float", {{0, 0}, {1, 0}, {1, 1e-50}, {0, 1}}, false},
        {"dent at the fifth point", {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {1, 2}}, false},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.convex, KVCropViewHelper::isConvex(row.points));
    }
}

TEST(CropRules, ReplacingACornerLeavesTheListAlone) {
    auto rows = receiptCorners();
    ASSERT_FALSE(rows.empty());
    for (auto const& row : rows) {
        SCOPED_TRACE(row.file);
        const Points corners = row.points;
        Points list = corners;
        EXPECT_TRUE(KVCropViewHelper::isConvex(list));
        Points reversed(list.rbegin(), list.rend());
        EXPECT_TRUE(KVCropViewHelper::isConvex(reversed));
        for (int k = 0; k < 4; ++k) {
            Point a = list[static_cast<size_t>((k + 1) % 4)];
            Point opposite = list[static_cast<size_t>((k + 2) % 4)];
            Point b = list[static_cast<size_t>((k + 3) % 4)];
            Point mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
            // Past the diagonal towards the opposite corner: a dent.
            Point dent{mid.x + (opposite.x - mid.x) / 4, mid.y + (opposite.y - mid.y) / 4};
            Point own = list[static_cast<size_t>(k)];
            // Further out along the corner's own direction from the diagonal.
            Point out{own.x + (own.x - mid.x) / 2, own.y + (own.y - mid.y) / 2};
            EXPECT_FALSE(KVCropViewHelper::rectConvexWhenReplacing(k, dent, list));
            EXPECT_TRUE(KVCropViewHelper::rectConvexWhenReplacing(k, out, list));
            EXPECT_TRUE(KVCropViewHelper::rectConvexWhenReplacing(k, own, list));
            EXPECT_EQ(corners, list);
        }
        EXPECT_FALSE(KVCropViewHelper::rectConvexWhenReplacing(4, {0, 0}, list));
        EXPECT_FALSE(KVCropViewHelper::rectConvexWhenReplacing(-1, {0, 0}, list));
        EXPECT_EQ(corners, list);
    }
}

TEST(CropRules, EdgeHandlesTable) {
    const Point none{-1, -1};
    struct Row {
        const char* what;
        Points corners;
        double minimum;
        Points handles;
    };
    const Row rows[] = {
        {"square of 100: every edge exactly 100",
         {{0, 0}, {100, 0}, {100, 100}, {0, 100}},
         50,
         {none, none, none, none}},
        {"101 wide, 100 high",
         {{0, 0}, {101, 0}, {101, 100}, {0, 100}},
         50,
         {{50.5, 0}, none, {50.5, 100}, none}},
        {"slanted edge of exactly 100, others longer or shorter",
         {{10, 10}, {70, 90}, {70, 191}, {10, 191}},
         50,
         {none, {70, 140.5}, none, {10, 100.5}}},
        // 100.0000002 halves to 50.0000001, which squares above 2500 in
        // double but is 50 exactly in float.
        {"a hair over 100 is 100 in float",
         {{0, 0}, {100.0000002, 0}, {100.0000002, 300}, {0, 300}},
         50,
         {none, {100.0000002, 150}, none, {0, 150}}},
        {"only the first four entries are read",
         {{0, 0}, {200, 0}, {200, 20}, {0, 20}, {7, 7}, {8, 8}, {9, 9}, {10, 10}},
         50,
         {{100, 0}, none, {100, 20}, none}},
        {"zero minimum: a point edge still has none",
         {{5, 5}, {5, 5}, {6, 5}, {6, 6}},
         0,
         {none, {5.5, 5}, {6, 5.5}, {5.5, 5.5}}},
        {"fewer than four corners", {{0, 0}, {500, 0}, {500, 500}}, 50, {none, none, none, none}},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.handles, KVCropViewHelper::computeCenterPoints(row.corners, row.minimum));
    }
}

TEST(CropRules, LineIntersectionTable) {
    struct Row {
        const char* what;
        Point p1, p2, p3, p4;
        std::optional<Point> expected;
    };
    const Row rows[] = {
        {"crossing segments", {0, 0}, {10, 0}, {5, -5}, {5, 5}, Point{5, 0}},
        {"outside both segments", {0, 0}, {1, 1}, {10, 0}, {9, 1}, Point{5, 5}},
        {"vertical and slanted", {3, 0}, {3, 1}, {0, 0}, {2, 4}, Point{3, 6}},
        {"parallel", {0, 0}, {1, 0}, {0, 1}, {1, 1}, std::nullopt},
        {"parallel slanted", {0, 0}, {2, 1}, {0, 5}, {4, 7}, std::nullopt},
        {"one line twice", {0, 0}, {1, 2}, {0, 0}, {1, 2}, std::nullopt},
        {"the same line by other points", {0, 0}, {1, 2}, {2, 4}, {3, 6}, std::nullopt},
        {"a line given by one point", {1, 1}, {1, 1}, {0, 0}, {0, 5}, std::nullopt},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.what);
        auto got = KVCropViewHelper::intersectionOfLine(row.p1, row.p2, row.p3, row.p4);
        ASSERT_EQ(row.expected.has_value(), got.has_value());
        if (got) expectNear(*row.expected, *got);
    }
    // Nearly parallel is not parallel: a far but finite crossing on y = 0.
    auto far = KVCropViewHelper::intersectionOfLine({0, 0}, {1, 0}, {0, 1}, {1, 1 + 1e-12});
    ASSERT_TRUE(far.has_value());
    EXPECT_EQ(0, far->y);
    EXPECT_LT(far->x, -1e11);
}

// Neighbouring edges of a receipt meet at their shared corner.
TEST(CropRules, ReceiptEdgesMeetAtTheirCorners) {
    for (auto const& row : receiptCorners()) {
        SCOPED_TRACE(row.file);
        auto const& c = row.points;
        for (size_t k = 0; k < 4; ++k) {
            Point a = c[(k + 3) % 4], corner = c[k], b = c[(k + 1) % 4];
            auto got = KVCropViewHelper::intersectionOfLine(a, corner, corner, b);
            ASSERT_TRUE(got.has_value());
            expectNear(corner, *got, 1e-9);
        }
    }
}

// Exact rational arithmetic on the very doubles we use: convexity as "all
// four points are hull vertices, visited in hull order", and the crossing of
// the two lines; "degenerate" for quadrilaterals with three points (nearly)
// on a line, "skip" for nearly parallel lines.
const char* kExactOracle = R"(
import sys
from fractions import Fraction as F
def cross(o, a, b):
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])
def hull(points):
    pts = sorted(set(points))
    def half(seq):
        out = []
        for p in seq:
            while len(out) >= 2 and cross(out[-2], out[-1], p) <= 0:
                out.pop()
            out.append(p)
        return out[:-1]
    return half(pts) + half(reversed(pts))
for line in open(sys.argv[1]):
    v = [F(float(t)) for t in line.split()]
    q = [(v[0], v[1]), (v[2], v[3]), (v[4], v[5]), (v[6], v[7])]
    near = any(abs(cross(q[i], q[j], q[k])) < F(1, 1000)
               for i in range(4) for j in range(4) for k in range(4) if len({i, j, k}) == 3)
    if near:
        convex = 'degenerate'
    else:
        h = hull(q)
        idx = [q.index(p) for p in h] if len(h) == 4 else []
        ok = False
        if idx:
            for order in (idx, idx[::-1]):
                r = order.index(0)
                if order[r:] + order[:r] == [0, 1, 2, 3]:
                    ok = True
        convex = 'yes' if ok else 'no'
    (x1, y1), (x2, y2), (x3, y3), (x4, y4) = q
    d = (x1 - x2) * (y3 - y4) - (y1 - y2) * (x3 - x4)
    if abs(d) < 1:
        crossing = 'skip'
    else:
        a = x1 * y2 - y1 * x2
        b = x3 * y4 - y3 * x4
        crossing = '%r %r' % (float(((x3 - x4) * a - (x1 - x2) * b) / d),
                              float((a * (y3 - y4) - (y1 - y2) * b) / d))
    print(convex, crossing)
)";

// 1,000 random quadrilaterals, half of them points anywhere (mostly concave
// or self-crossing), half jittered rectangles (mostly convex).
TEST(CropRules, AgreesWithExactArithmeticOnRandomQuadrilaterals) {
    ASSERT_TRUE(paperon::test::hasTool("python3"));
    std::mt19937 rng(54);
    std::uniform_real_distribution<double> anywhere(0, 1000), jitter(-120, 120);
    std::vector<Points> quads;
    for (int i = 0; i < 1000; ++i) {
        Points q;
        if (i % 2 == 0) {
            for (int k = 0; k < 4; ++k) q.push_back({anywhere(rng), anywhere(rng)});
        } else {
            const Point rect[] = {{200, 100}, {800, 100}, {800, 900}, {200, 900}};
            for (Point p : rect) q.push_back({p.x + 2.5 * jitter(rng), p.y + 2.5 * jitter(rng)});
        }
        quads.push_back(q);
    }
    paperon::test::ScopedTempDir dir;
    {
        std::ofstream(dir.file("oracle.py")) << kExactOracle;
        std::ofstream out(dir.file("quads.txt"));
        out.precision(17);
        for (auto const& q : quads) {
            for (Point p : q) out << p.x << ' ' << p.y << ' ';
            out << '\n';
        }
    }
    auto result =
        paperon::test::runCommand("python3 " + dir.file("oracle.py") + " " + dir.file("quads.txt"));
    ASSERT_EQ(0, result.exitCode) << result.output;
    std::istringstream answers(result.output);
    int convexSeen = 0, concaveSeen = 0, crossings = 0;
    for (size_t i = 0; i < quads.size(); ++i) {
        SCOPED_TRACE("quadrilateral " + std::to_string(i));
        std::string line;
        ASSERT_TRUE(std::getline(answers, line));
        std::istringstream fields(line);
        std::string convex, x;
        fields >> convex >> x;
        auto const& q = quads[i];
        if (convex != "degenerate") {
            bool expected = convex == "yes";
            EXPECT_EQ(expected, KVCropViewHelper::isConvex(q));
            Points reversed(q.rbegin(), q.rend());
            EXPECT_EQ(expected, KVCropViewHelper::isConvex(reversed));
            (expected ? convexSeen : concaveSeen)++;
        }
        if (x != "skip") {
            double y = 0;
            fields >> y;
            double ex = std::stod(x);
            auto got = KVCropViewHelper::intersectionOfLine(q[0], q[1], q[2], q[3]);
            ASSERT_TRUE(got.has_value());
            EXPECT_NEAR(ex, got->x, 1e-9 * std::max(1.0, std::fabs(ex)));
            EXPECT_NEAR(y, got->y, 1e-9 * std::max(1.0, std::fabs(y)));
            ++crossings;
        }
    }
    // The sample must exercise both answers and nearly every crossing.
    EXPECT_GT(convexSeen, 200);
    EXPECT_GT(concaveSeen, 200);
    EXPECT_GT(crossings, 950);
}

}  // namespace
