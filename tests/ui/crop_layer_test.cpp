// The crop overlay by its paths: the look, circles on the corners, handle
// bars turned along their edges (checked by their outlines against the edge
// direction), absent points left out, and the base's outline through the
// corners only.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/vp/Theme.h"
#include "screens_test_support.h"
#include "ui/crop/KVCropLayer.h"

namespace {

using Kelvane::Mobile::UI::KVCropLayer;
namespace ui = paperon::platform::ui;
using ui::Point;
using Points = std::vector<Point>;
using Kind = ui::PathElement::Kind;

// These tests hand a point list to the layer's update() and then read back the elements and
// flattened outlines of its paths. The list holds the four corners first, then one handle for each
// edge, where edge k runs from corner k to corner k + 1 and edge 3 returns to corner 0. A point
// with a negative coordinate counts as absent and leaves no element. Angle and validity rules are
// checked on their own through static functions, without a layer.
class CropLayer : public paperon::test::KitTest {};

constexpr double kPi = 3.14159265358979323846;

TEST_F(CropLayer, ClearBaseAndTheShapeAboveTheOutline) {
    auto layer = std::make_shared<KVCropLayer>(ui::Rect(0, 0, 375, 500));
    // The check is fatal because the lines below index up to 2 and would read past the end of a
    // shorter list.
    ASSERT_EQ(3u, layer->sublayers().size());
    EXPECT_EQ(layer->shadowLayer(), layer->sublayers()[0]);
    EXPECT_EQ(layer->markerLayer(), layer->sublayers()[1]);
    EXPECT_EQ(layer->shape(), layer->sublayers()[2]);
    EXPECT_EQ(ui::Color::clear(), layer->fillColor());
    EXPECT_EQ(ui::Color::clear(), layer->shadowLayer()->fillColor());
    EXPECT_EQ(ui::Color::rgba(0, 122.0 / 255.0, 1, 1), layer->lineColor());
    auto const& shape = *layer->shape();
    EXPECT_EQ(ui::Color::rgba(0, 122.0 / 255.0, 1, 1), shape.strokeColor());
    EXPECT_EQ(paperon::platform::vp::Theme::backgroundColor_B1(), shape.fillColor());
    EXPECT_EQ(1.0, shape.lineWidth());
    // The corner circles are drawn 16 across, so this value equals their full width, not half of
    // it.
    EXPECT_EQ(16.0f, layer->circleRadius());
    EXPECT_EQ(ui::Rect(0, 0, 375, 500), layer->rect());
}

TEST(CropLayerRules, EdgeAnglesAndValidPoints) {
    const Points square{{10, 10}, {110, 10}, {110, 110}, {10, 110}};
    struct Row {
        int k;
        Points corners;
        double angle;
    };
    // Each angle is atan2(dy, dx) from the edge's start to its end. Edge 3 of the square goes from
    // (10, 110) to (10, 10), so dy is -100 and the angle -pi / 2. The 3-4 slope would expose
    // swapped arguments. An index of 4 and a list of two corners have no such edge and answer 0.
    const Row rows[] = {
        {0, square, 0},
        {1, square, kPi / 2},
        {2, square, kPi},
        {3, square, -kPi / 2},
        {0, {{0, 0}, {3, 4}, {3, 9}, {0, 9}}, std::atan2(4, 3)},
        {3, {{0, 0}, {3, 4}, {3, 9}, {0, 9}}, -kPi / 2},
        {4, square, 0},
        {0, {{0, 0}, {1, 1}}, 0},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE("edge " + std::to_string(row.k));
        EXPECT_NEAR(row.angle, KVCropLayer::angleForHandle(row.k, row.corners), 1e-12);
    }
    // Zero is still on the picture: only values below it mark a point as absent.
    EXPECT_TRUE(KVCropLayer::validPoint({0, 0}));
    EXPECT_TRUE(KVCropLayer::validPoint({3, 0}));
    EXPECT_FALSE(KVCropLayer::validPoint({-1, -1}));
    EXPECT_FALSE(KVCropLayer::validPoint({-0.001, 5}));
    EXPECT_FALSE(KVCropLayer::validPoint({5, -0.001}));
    // NaN fails every ordered comparison, so a rule written as "not below zero" would wrongly let
    // it through.
    EXPECT_FALSE(KVCropLayer::validPoint({std::nan(""), 5}));
}

// A slanted quadrilateral with handles on edges 0 and 2 and none on 1 and 3.
TEST_F(CropLayer, CirclesAndBarsAlongTheirEdges) {
    auto layer = std::make_shared<KVCropLayer>(ui::Rect(0, 0, 375, 500));
    const Points corners{{40, 60}, {300, 20}, {330, 420}, {30, 460}};
    const Point h0{170, 40}, h2{180, 440};
    // The handles are the midpoints of edges 0 and 2. The gap between them shows that a bar takes
    // its angle from its slot in the list, not from its place among the drawn bars.
    layer->update({corners[0], corners[1], corners[2], corners[3], h0, {-1, -1}, h2, {-1, -1}});

    auto const& elements = layer->shape()->path().elements();
    ASSERT_EQ(6u, elements.size());
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE("corner " + std::to_string(i));
        EXPECT_EQ(Kind::Ellipse, elements[i].kind);
        EXPECT_EQ(ui::Rect(corners[i].x - 8, corners[i].y - 8, 16, 16), elements[i].rect);
        EXPECT_TRUE(elements[i].transform.isIdentity());
    }
    // Each bar's outline: the handle +-16 along the edge and +-4 across it.
    const Point handles[] = {h0, h2};
    const size_t edges[] = {0, 2};
    auto outlines = ui::Path(layer->shape()->path()).polylines();
    ASSERT_EQ(6u, outlines.size());
    for (size_t j = 0; j < 2; ++j) {
        SCOPED_TRACE("handle of edge " + std::to_string(edges[j]));
        EXPECT_EQ(Kind::Rectangle, elements[4 + j].kind);
        // The rectangle is the same for both bars and centred on the origin. Position and turn
        // come from the element's transform, so only the outline below can prove them.
        EXPECT_EQ(ui::Rect(-16, -4, 32, 8), elements[4 + j].rect);
        Point a = corners[edges[j]], b = corners[(edges[j] + 1) % 4];
        double len = std::hypot(b.x - a.x, b.y - a.y);
        // u points along the edge and n a quarter turn from it. Edge 0 spans (260, -40), which
        // gives u about (0.988, -0.152) and n about (0.152, 0.988).
        Point u{(b.x - a.x) / len, (b.y - a.y) / len}, n{-u.y, u.x};
        Point h = handles[j];
        auto const& outline = outlines[4 + j];
        ASSERT_EQ(4u, outline.points.size());
        EXPECT_TRUE(outline.closed);
        for (Point p : outline.points) {
            double along = (p.x - h.x) * u.x + (p.y - h.y) * u.y;
            double across = (p.x - h.x) * n.x + (p.y - h.y) * n.y;
            // The absolute value accepts corners on either side of the handle, so a bar turned by
            // a further half turn passes too.
            EXPECT_NEAR(16, std::fabs(along), 1e-9);
            EXPECT_NEAR(4, std::fabs(across), 1e-9);
        }
    }
    // The base's outline runs through the corners only, closed from the last.
    auto marker = layer->markerLayer()->path().polylines();
    ASSERT_EQ(1u, marker.size());
    // Four sides take five points here, as the starting corner is repeated, and the comparison
    // also fixes their order.
    EXPECT_EQ((Points{corners[3], corners[0], corners[1], corners[2], corners[3]}),
              marker[0].points);
}

TEST_F(CropLayer, AbsentPointsDrawNothing) {
    struct Row {
        const char* what;
        Points points;
        size_t ellipses;
        size_t bars;
    };
    // Circles and bars are counted independently: in the second row the top handle is drawn
    // although both corners of its edge are absent. One negative coordinate is enough to drop a
    // point, as with (-1, 150), and a list may stop before the last handle.
    const Row rows[] = {
        {"all handles hidden",
         {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}},
         4,
         0},
        {"a corner off the left edge and one off the top",
         {{-3, 10}, {100, -0.5}, {100, 100}, {0, 100}, {50, 0}, {100, 50}, {50, 100}, {0, 50}},
         2,
         4},
        {"a handle half off", {{0, 0}, {300, 0}, {300, 300}, {0, 300}, {150, 0}, {-1, 150}}, 4, 1},
        {"corners only", {{0, 0}, {300, 0}, {300, 300}, {0, 300}}, 4, 0},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh layer for each row keeps the counts free of earlier paths.
        auto layer = std::make_shared<KVCropLayer>(ui::Rect(0, 0, 375, 500));
        layer->update(row.points);
        size_t ellipses = 0, bars = 0;
        for (auto const& e : layer->shape()->path().elements()) {
            ellipses += e.kind == Kind::Ellipse;
            bars += e.kind == Kind::Rectangle;
        }
        EXPECT_EQ(row.ellipses, ellipses);
        EXPECT_EQ(row.bars, bars);
    }
}

TEST_F(CropLayer, EachUpdateReplacesTheShapePath) {
    auto layer = std::make_shared<KVCropLayer>(ui::Rect(0, 0, 375, 500));
    layer->update(
        {{0, 0}, {300, 0}, {300, 300}, {0, 300}, {150, 0}, {300, 150}, {150, 300}, {0, 150}});
    EXPECT_EQ(8u, layer->shape()->path().elements().size());
    layer->update({{0, 0}, {90, 0}, {90, 90}, {0, 90}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}});
    // Appending to the old path would give 12 elements here instead of 4.
    EXPECT_EQ(4u, layer->shape()->path().elements().size());
    // Updates reuse the three sublayers rather than adding new ones.
    EXPECT_EQ(3u, layer->sublayers().size());
}

}  // namespace
