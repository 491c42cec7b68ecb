// The crop screen driven as a finger drives it: touches through the window
// and pans through the screen's recogniser, then Done, Cancel and Reset by
// tapping. Most cases show a 355 by 510 picture, which fills the crop view of
// the portrait phone exactly (aspect fit at scale 1), so view and picture
// coordinates coincide and normalised corners are view points over the size.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/SystemLog.h"
#include "platform/ui/Window.h"
#include "platform/vp/Theme.h"
#include "platform/vp/Utility.h"
#include "scene/scene.h"
#include "screens_test_support.h"
#include "ui/crop/GeometryConversion.h"
#include "ui/crop/KVImageCropProcessViewController.h"

namespace crop_screen_test {

namespace {

using Kelvane::Mobile::UI::KVImageCropProcessViewController;
using Kelvane::Mobile::UI::KVImageCropProcessViewDelegate;
using Kelvane::Mobile::UI::KVMagnifierView;
namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;
using ui::Point;
using Points = std::vector<Point>;

constexpr double kViewWidth = 355, kViewHeight = 510;
const Point kHidden{-1, -1};

ui::Image pictureOf(int width, int height, double scale = 1) {
    cv::Mat rgb(height, width, CV_8UC3, cv::Scalar(200, 180, 160));
    cv::rectangle(rgb, cv::Rect(width / 4, height / 4, width / 2, height / 2),
                  cv::Scalar(30, 60, 90), cv::FILLED);
    return ui::Image(paperon::platform::PlatformImage(rgb, paperon::platform::ColorModel::RGB),
                     scale);
}

// View points of the 355 by 510 picture, normalised.
Points normalised(const Points& view) {
    Points out;
    for (Point p : view) out.push_back({p.x / kViewWidth, p.y / kViewHeight});
    return out;
}

void expectNear(Point expected, Point actual, double tolerance) {
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
}

// A picture with a page's corners in its pixels.
struct Target {
    std::string what;
    cv::Mat rgb;
    std::array<Point, 4> corners;
};

// What the delegate heard.
struct Heard {
    int cancels = 0;
    int results = 0;
    Points corners;
    int width = 0, height = 0;
};

class CropScreen : public paperon::test::KitTest {
  protected:
    void TearDown() override {
        paperon::platform::setSystemLogWriter(nullptr);
        vp::Theme::reset();
    }

    // Presents the screen full screen over a plain root and lets the
    // presentation finish.
    std::shared_ptr<KVImageCropProcessViewController> show(ui::Image picture, Points corners) {
        root_ = std::make_shared<ui::ViewController>();
        app_->keyWindow().setRootViewController(root_);
        auto screen =
            std::make_shared<KVImageCropProcessViewController>(std::move(picture), corners);
        delegate_ = std::make_shared<KVImageCropProcessViewDelegate>();
        delegate_->cancelCrop = [this] { ++heard_.cancels; };
        delegate_->cropViewChangedDetection = [this](const Points& c, int w, int h) {
            ++heard_.results;
            heard_.corners = c;
            heard_.width = w;
            heard_.height = h;
        };
        screen->setDelegate(delegate_);
        EXPECT_TRUE(root_->present(screen, false));
        queue_.drain();
        return screen;
    }
    std::shared_ptr<KVImageCropProcessViewController> show(Points corners) {
        return show(pictureOf(355, 510), std::move(corners));
    }

    // A point of the crop view in the root view's and the window's coordinates.
    static Point inRoot(KVImageCropProcessViewController& s, Point p) {
        return s.cropView()->convertPoint(p, &s.view());
    }
    static Point inWindow(KVImageCropProcessViewController& s, Point p) {
        return s.cropView()->convertPoint(p, nullptr);
    }

    // A pan from `from` to `to` in `steps` equal moves (crop-view points);
    // it ends where the last move went.
    static void drag(KVImageCropProcessViewController& s, Point from, Point to, int steps = 1) {
        auto& pan = *s.panRecognizer();
        ASSERT_TRUE(pan.begin(inRoot(s, from)));
        for (int i = 1; i <= steps; ++i) {
            const double f = static_cast<double>(i) / steps;
            pan.change(inRoot(s, {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f}));
        }
        pan.end(inRoot(s, to));
    }

    Points done(KVImageCropProcessViewController& s) {
        EXPECT_TRUE(s.sureBtn()->tap());
        return heard_.corners;
    }

    // Drags each corner from the picture's corner onto the target's and
    // checks Done's answer against the target normalised, to under one
    // view point.
    void dragOntoCorners(KVImageCropProcessViewController& s, const Target& t) {
        const double w = t.rgb.cols, h = t.rgb.rows;
        for (size_t i = 0; i < 4; ++i) {
            const Point target =
                Kelvane::Mobile::UI::convertPointFromImage(*s.cropView(), t.corners[i]);
            drag(s, s.points()[i], target, 8);
        }
        const Points back = done(s);
        ASSERT_EQ(4u, back.size());
        const double viewScale = s.cropView()->imageFrame().width() / w;
        for (size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE("corner " + std::to_string(i));
            EXPECT_LT(std::fabs(back[i].x - t.corners[i].x / w) * w * viewScale, 1.0);
            EXPECT_LT(std::fabs(back[i].y - t.corners[i].y / h) * h * viewScale, 1.0);
        }
    }

    std::shared_ptr<ui::ViewController> root_;
    std::shared_ptr<KVImageCropProcessViewDelegate> delegate_;
    Heard heard_;
};

// ---------------------------------------------------------------- layout

TEST_F(CropScreen, LaysOutBarsButtonsAndCropView) {
    auto s = show({});
    const double top = 20;  // the phone's safe top
    EXPECT_TRUE(s->prefersStatusBarHidden());
    EXPECT_EQ(vp::Theme::backgroundColor_B5(), s->view().backgroundColor());
    EXPECT_EQ(ui::Rect(0, top, 375, 49), s->topBar()->frame());
    EXPECT_EQ(vp::Theme::backgroundColor_B5(), s->topBar()->backgroundColor());

    EXPECT_EQ(16, s->cancelBtn()->frame().minX());
    EXPECT_EQ(375 - 16, s->sureBtn()->frame().maxX());
    for (auto const& button : {s->cancelBtn(), s->sureBtn()}) {
        EXPECT_EQ(49, button->frame().height());
        EXPECT_EQ(0, button->frame().minY());
        EXPECT_EQ(s->topBar().get(), button->superview());
    }

    const double bar = s->bottomBar()->barHeight();
    EXPECT_EQ(2, s->bottomBar()->style());
    EXPECT_FALSE(s->bottomBar()->hasDivide());
    EXPECT_EQ(ui::Color::rgba(0, 0, 0, 0.8), s->bottomBar()->backgroundColor());
    EXPECT_EQ(ui::Rect(0, 667 - bar, 375, bar), s->bottomBar()->frame());
    EXPECT_EQ(s->bottomBar().get(), s->resetBtn()->superview());
    EXPECT_EQ(20, s->resetBtn()->frame().height());
    EXPECT_DOUBLE_EQ(375.0 / 2, s->resetBtn()->frame().midX());
    EXPECT_DOUBLE_EQ(bar / 2, s->resetBtn()->frame().midY());

    EXPECT_EQ(ui::Rect(10, top + 49 + 25, kViewWidth, 667 - bar - 5 - (top + 49 + 25)),
              s->cropView()->frame());
    EXPECT_EQ(kViewHeight, s->cropView()->frame().height());
    EXPECT_EQ(ui::ContentMode::ScaleAspectFit, s->cropView()->contentMode());
    EXPECT_EQ(vp::Theme::backgroundColor_B5(), s->cropView()->backgroundColor());

    struct Row {
        std::shared_ptr<ui::Button> button;
        const char* title;
    } const rows[] = {{s->cancelBtn(), "Cancel"}, {s->sureBtn(), "Done"}, {s->resetBtn(), "Reset"}};
    for (auto const& row : rows) {
        SCOPED_TRACE(row.title);
        EXPECT_EQ(row.title, row.button->titleForState(ui::StateNormal));
        EXPECT_EQ(vp::Theme::standardGeneralFont_GF2(), row.button->font());
        EXPECT_EQ(ui::Color::white(1), row.button->titleColorForState(ui::StateNormal));
        EXPECT_EQ(ui::Color::white(1, vp::LABEL_HIGHLIGHTED_ALPHA),
                  row.button->titleColorForState(ui::StateHighlighted));
    }
    EXPECT_EQ("Done", s->sureBtn()->accessibilityLabel());
}

// ------------------------------------------------------- start and Done

TEST_F(CropScreen, StartsFromThePictureCornersUnlessGivenExactlyFour) {
    const Points corners{{0, 0}, {kViewWidth, 0}, {kViewWidth, kViewHeight}, {0, kViewHeight}};
    const Points two{{0.1, 0.1}, {0.9, 0.1}};
    const Points three{{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}};
    const Points five{{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}, {0.5, 0.5}};
    for (const Points& given : {Points{}, two, three, five}) {
        SCOPED_TRACE(given.size());
        auto s = show(given);
        ASSERT_EQ(8u, s->points().size());
        for (size_t i = 0; i < 4; ++i) expectNear(corners[i], s->points()[i], 1e-9);
        // Every edge of the picture is longer than 100: four handles.
        expectNear({kViewWidth / 2, 0}, s->points()[4], 1e-9);
        expectNear({kViewWidth, kViewHeight / 2}, s->points()[5], 1e-9);
        ASSERT_TRUE(root_->dismiss(false));
        queue_.drain();
    }
}

TEST_F(CropScreen, AppearanceMovesThePictureAndBuildsOverlayAndLoupe) {
    auto picture = pictureOf(355, 510);
    auto screen = std::make_shared<KVImageCropProcessViewController>(picture, Points{});
    EXPECT_EQ(picture, screen->imageCache());
    EXPECT_EQ(-1, screen->selectedPoint());

    auto s = show(picture, {});
    EXPECT_TRUE(s->imageCache().empty());
    EXPECT_EQ(picture, s->cropView()->image());
    ASSERT_TRUE(s->cropLayer());
    EXPECT_EQ(s->cropView()->bounds(), s->cropLayer()->frame());
    EXPECT_EQ(s->cropView()->layerPtr().get(), s->cropLayer()->superlayer());
    // The outline keeps its base's colour on first appearance.
    EXPECT_EQ(ui::Color::rgba(0, 122.0 / 255.0, 1, 1), s->cropLayer()->lineColor());

    auto const& loupe = *s->loupe();
    EXPECT_EQ(s->cropView().get(), loupe.superview());
    EXPECT_TRUE(loupe.isHidden());
    EXPECT_EQ(static_cast<double>(std::numeric_limits<float>::max()), loupe.layer().zPosition());
    EXPECT_EQ(s->cropView()->frame(), loupe.KVframeRect());
    auto magnified = std::dynamic_pointer_cast<ui::ImageView>(loupe.KVviewToMagnify());
    ASSERT_TRUE(magnified);
    EXPECT_EQ(picture, magnified->image());
    EXPECT_EQ(ui::ContentMode::ScaleAspectFit, magnified->contentMode());
    EXPECT_EQ(s->cropView()->frame().size, magnified->frame().size);
    ASSERT_EQ(1u, s->view().gestureRecognizers().size());
    EXPECT_EQ(1, s->panRecognizer()->maximumNumberOfTouches);
}

// Untouched corners come back as handed in: the picture's size truncated to
// whole points is used both ways and cancels out, also for fractional sizes
// (scale 3 and 2.5) and a picture that leaves bands above and below.
TEST_F(CropScreen, DoneOnUntouchedCornersReturnsTheCornersHandedIn) {
    struct Row {
        int width, height;
        double scale;
        Points corners;
    } const rows[] = {
        {355, 510, 1, {{0.1, 0.05}, {0.93, 0.12}, {0.85, 0.97}, {0.02, 0.9}}},
        {302, 151, 3, {{0.2, 0.3}, {0.7, 0.25}, {0.8, 0.8}, {0.25, 0.75}}},
        {1001, 777, 2.5, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        {640, 480, 1, {{0.123456, 0.654321}, {0.5, 0.1}, {0.99, 0.5}, {0.51, 0.999}}},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(std::to_string(row.width) + " x " + std::to_string(row.height));
        heard_ = {};
        auto s = show(pictureOf(row.width, row.height, row.scale), row.corners);
        const Points back = done(*s);
        EXPECT_EQ(1, heard_.results);
        EXPECT_EQ(1, heard_.width);
        EXPECT_EQ(1, heard_.height);
        ASSERT_EQ(4u, back.size());
        for (size_t i = 0; i < 4; ++i) expectNear(row.corners[i], back[i], 1e-6);
        // Done dismisses the screen, animated.
        EXPECT_EQ(s.get(), root_->presentedViewController());
        advance(300);
        EXPECT_EQ(nullptr, root_->presentedViewController());
    }
}

// Done and Cancel reach the delegate's method for them, then close the
// screen (animated) and let the picture go. A delegate without that method
// (none at all, a silent one, or one answering only the other button) hears
// nothing and the screen stays.
TEST_F(CropScreen, DoneAndCancelCloseOnlyWhenTheDelegateAnswersThem) {
    enum class Delegate { Both, OnlyCancel, OnlyDone, Silent, Gone };
    struct Row {
        const char* what;
        bool tapDone;
        Delegate delegate;
        int cancels, results;
        bool leaves;
    } const rows[] = {
        {"Cancel", false, Delegate::Both, 1, 0, true},
        {"Done", true, Delegate::Both, 0, 1, true},
        {"Cancel to a delegate answering only Done", false, Delegate::OnlyDone, 0, 0, false},
        {"Done to a delegate answering only Cancel", true, Delegate::OnlyCancel, 0, 0, false},
        {"Cancel to a silent delegate", false, Delegate::Silent, 0, 0, false},
        {"Done to a silent delegate", true, Delegate::Silent, 0, 0, false},
        {"Cancel without a delegate", false, Delegate::Gone, 0, 0, false},
        {"Done without a delegate", true, Delegate::Gone, 0, 0, false},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.what);
        heard_ = {};
        auto s = show({});
        auto silent = std::make_shared<KVImageCropProcessViewDelegate>();
        if (row.delegate == Delegate::OnlyCancel) delegate_->cropViewChangedDetection = nullptr;
        if (row.delegate == Delegate::OnlyDone) delegate_->cancelCrop = nullptr;
        if (row.delegate == Delegate::Silent) s->setDelegate(silent);
        if (row.delegate == Delegate::Gone) s->setDelegate({});
        EXPECT_TRUE((row.tapDone ? s->sureBtn() : s->cancelBtn())->tap());
        EXPECT_EQ(row.cancels, heard_.cancels);
        EXPECT_EQ(row.results, heard_.results);
        advance(300);
        EXPECT_EQ(row.leaves ? nullptr : s.get(), root_->presentedViewController());
        advance(700);
        EXPECT_EQ(row.leaves ? nullptr : s.get(), root_->presentedViewController());
        EXPECT_EQ(row.leaves, s->cropView()->image().empty());
    }
}

std::vector<std::string> logged;

TEST_F(CropScreen, ResetLogsAndPutsTheCornersOnThePicture) {
    auto s = show(normalised({{40, 60}, {300, 30}, {320, 480}, {20, 450}}));
    drag(*s, {40, 60}, {80, 100}, 4);
    auto oldLayer = s->cropLayer();
    logged.clear();
    paperon::platform::setSystemLogWriter([](int, const char* m) { logged.emplace_back(m); });
    EXPECT_TRUE(s->resetBtn()->tap());
    EXPECT_EQ(std::vector<std::string>{"reset crop"}, logged);
    ASSERT_EQ(8u, s->points().size());
    const Points picture{{0, 0}, {kViewWidth, 0}, {kViewWidth, kViewHeight}, {0, kViewHeight}};
    for (size_t i = 0; i < 4; ++i) expectNear(picture[i], s->points()[i], 1e-9);
    // A new overlay replaces the old one, which has left the crop view.
    ASSERT_TRUE(s->cropLayer());
    EXPECT_NE(oldLayer, s->cropLayer());
    EXPECT_EQ(nullptr, oldLayer->superlayer());
    int overlays = 0;
    for (auto const& layer : s->cropView()->layer().sublayers())
        overlays += std::dynamic_pointer_cast<Kelvane::Mobile::UI::KVCropLayer>(layer) ? 1 : 0;
    EXPECT_EQ(1, overlays);
    const Points back = done(*s);
    for (size_t i = 0; i < 4; ++i) expectNear(normalised(picture)[i], back[i], 1e-9);
}

// ------------------------------------------------------------- corners

// A drag of a corner or a handle in equal moves, and where the corners
// stand after it. `unchanged`: all four where they started.
struct DragStep {
    Point from, to;
    int moves;
    std::vector<std::pair<size_t, Point>> corners;
    bool unchanged = false;
};

struct DragCase {
    const char* name;
    Points start;                                  // view points; none: the picture's corners
    std::vector<std::pair<size_t, Point>> points;  // points() before the first drag
    std::vector<DragStep> steps;
};

// Corners and handles go only where the outline stays convex and on the
// picture: a move that would spoil it is refused where it would begin to
// (a corner stops at its last good position, a handle move is not taken at
// all), while a shorter move of the same handle is taken.
TEST_F(CropScreen, DragsGoOnlyWhereTheOutlineStaysGood) {
    const DragCase rows[] = {
        // The top-left corner along the diagonal towards the bottom right: of
        // 40 moves the 22nd (0.495 of the way) is the last on its own side of
        // the line through the top right and bottom left corners
        // (x / 355 + y / 510 < 1), so short of the middle.
        {"a corner stops at its last convex position",
         {},
         {},
         {{{0, 0},
           {kViewWidth * 0.9, kViewHeight * 0.9},
           40,
           {{0, {kViewWidth * 0.495, kViewHeight * 0.495}},
            {1, {kViewWidth, 0}},
            {3, {0, kViewHeight}}}}}},
        // A trapezoid whose sides converge upwards. Dragging the top edge down past
        // the bottom edge in one move would leave both sides 102 points long but
        // turned round.
        {"a handle moved past the far end of a neighbouring edge",
         {{100, 50}, {250, 50}, {300, 300}, {50, 300}},
         {{4, {175, 50}}},
         {{{175, 50}, {175, 400}, 1, {}, true},
          {{175, 50}, {175, 175}, 1, {{0, {75, 175}}, {1, {275, 175}}}}}},
        // The right edge moved right slides its top corner up the slanted top edge
        // (0.4 per point): at x 354 that corner would stand 1.6 above the picture.
        {"a handle carrying a corner off the picture",
         {{100, 100}, {300, 20}, {300, 400}, {100, 400}},
         {{5, {300, 210}}},
         {{{300, 210}, {354, 210}, 1, {}, true},
          {{300, 210}, {340, 210}, 1, {{1, {340, 4}}, {2, {340, 400}}}}}},
        // The top edge is exactly 100 long and shows no handle.
        {"a pan from where a hidden handle would be",
         {{100, 100}, {200, 100}, {300, 400}, {50, 400}},
         {{4, kHidden}},
         {{{150, 100}, {150, 150}, 3, {}, true}}},
    };
    for (const DragCase& row : rows) {
        SCOPED_TRACE(row.name);
        const Points start =
            row.start.empty()
                ? Points{{0, 0}, {kViewWidth, 0}, {kViewWidth, kViewHeight}, {0, kViewHeight}}
                : row.start;
        auto s = show(row.start.empty() ? Points{} : normalised(row.start));
        for (const auto& [index, at] : row.points) expectNear(at, s->points()[index], 1e-9);
        for (const DragStep& step : row.steps) {
            drag(*s, step.from, step.to, step.moves);
            if (step.unchanged)
                for (size_t i = 0; i < 4; ++i) expectNear(start[i], s->points()[i], 1e-9);
            for (const auto& [corner, at] : step.corners) expectNear(at, s->points()[corner], 1e-9);
        }
    }
}

// The picture is 400 by 300 in the 355-wide view: scale 0.8875, shown from
// y 121.875. A corner may go less than one picture unit past the edge.
TEST_F(CropScreen, CornerStopsAtItsLastPositionInsideThePicture) {
    auto s = show(pictureOf(400, 300), {});
    const double scale = 0.8875, top = (kViewHeight - 300 * scale) / 2;
    const Point start{kViewWidth, top};
    auto& pan = *s->panRecognizer();
    ASSERT_TRUE(pan.begin(inRoot(*s, start)));
    const double xs[] = {350, 354, 400.5 * scale, 401.2 * scale, 420};
    for (double x : xs) pan.change(inRoot(*s, {x, top + 10}));
    pan.end(inRoot(*s, {420, top + 10}));
    expectNear({400.5 * scale, top + 10}, s->points()[1], 1e-9);

    // Above the picture's band nothing moves at all.
    drag(*s, {400.5 * scale, top + 10}, {300, top - 2}, 1);
    expectNear({400.5 * scale, top + 10}, s->points()[1], 1e-9);
    EXPECT_TRUE(s->isInsideView({0, top - 0.5}));
    EXPECT_FALSE(s->isInsideView({0, top - 1}));
    EXPECT_TRUE(s->isInsideView({kViewWidth, top + 300 * scale + 0.5}));
}

// ------------------------------------------------------------- handles

// From the picture's corners the top handle drags the top edge straight
// down; the left and right edges shrink to no less than 50 points.
TEST_F(CropScreen, TopHandleMovesOnlyTheTopEdgeUntilTheSidesReachFifty) {
    auto s = show({});
    drag(*s, {kViewWidth / 2, 0}, {kViewWidth / 2 + 40, 300}, 10);
    const double y = s->points()[0].y;
    EXPECT_DOUBLE_EQ(300, y);  // the handle follows the finger down, not sideways
    expectNear({0, 300}, s->points()[0], 1e-9);
    expectNear({kViewWidth, 300}, s->points()[1], 1e-9);
    expectNear({kViewWidth, kViewHeight}, s->points()[2], 1e-9);
    expectNear({0, kViewHeight}, s->points()[3], 1e-9);

    drag(*s, {kViewWidth / 2, 300}, {kViewWidth / 2, 500}, 40);
    const double side = kViewHeight - s->points()[0].y;
    EXPECT_GT(side, 50);
    EXPECT_LE(side, 55);  // 5-point steps: stopped at the last one above 50
    EXPECT_DOUBLE_EQ(s->points()[0].y, s->points()[1].y);
    EXPECT_EQ(0, s->points()[0].x);
    EXPECT_EQ(kViewWidth, s->points()[1].x);
}

// A slanted top edge, handle on its midpoint, moved by the finger's motion
// across it in shares |dy| / len and |dx| / len; the corners slide along
// the side edges.
TEST_F(CropScreen, SlantedHandleMovesItsEdgeParallel) {
    const Points start{{20, 60}, {300, 140}, {330, 480}, {10, 460}};
    auto s = show(normalised(start));
    const Point h = s->points()[4];
    drag(*s, h, {h.x + 10, h.y + 40}, 1);
    const Point a = s->points()[0], b = s->points()[1];
    // Parallel to the old edge...
    // Distance of r from the line through p and q.
    auto offLine = [](Point p, Point q, Point r) {
        return ((q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x)) /
               std::hypot(q.x - p.x, q.y - p.y);
    };
    EXPECT_NEAR(0, offLine(start[0], start[1], {start[0].x + b.x - a.x, start[0].y + b.y - a.y}),
                1e-6);
    // ...with each corner on its old side line...
    EXPECT_NEAR(0, offLine(start[3], start[0], a), 1e-6);
    EXPECT_NEAR(0, offLine(start[2], start[1], b), 1e-6);
    // ...through the handle moved by its shares of the finger's motion.
    const double dx = 280, dy = 80, len = std::sqrt(static_cast<float>(dx * dx + dy * dy));
    const Point moved{h.x + 10 * dy / len, h.y + 40 * dx / len};
    EXPECT_NEAR(0, offLine(a, b, moved), 1e-5);
    EXPECT_GT(a.y, start[0].y);
}

// A top edge that shortens as it moves down hides its handle during the
// drag; the edge keeps following the finger in small steps.
TEST_F(CropScreen, HandleHiddenDuringItsOwnDragKeepsMovingSmoothly) {
    const Points start{{20, 60}, {300, 140}, {190, 480}, {150, 480}};
    auto s = show(normalised(start));
    Point h = s->points()[4];
    ASSERT_NE(kHidden, h);
    auto& pan = *s->panRecognizer();
    ASSERT_TRUE(pan.begin(inRoot(*s, h)));
    // Quickly to near where the handle hides, then in steps of one point.
    for (int i = 1; i <= 28; ++i) pan.change(inRoot(*s, {h.x + i * 2.5, h.y + i * 10.0}));
    ASSERT_NE(kHidden, s->points()[4]);
    bool hidden = false;
    Point last = s->points()[0];
    for (int i = 281; i <= 340; ++i) {
        pan.change(inRoot(*s, {h.x + i * 0.25, h.y + i * 1.0}));
        hidden = hidden || s->points()[4] == kHidden;
        const Point now = s->points()[0];
        EXPECT_LT(std::hypot(now.x - last.x, now.y - last.y), 6) << "step " << i;
        last = now;
    }
    pan.end(inRoot(*s, h));
    EXPECT_TRUE(hidden);
    EXPECT_GT(s->points()[0].y, 150);
}

// -------------------------------------------------------- hit testing

// A touch takes the point within reach of it, corners before handles and of
// two points the lower index; a hidden handle is never taken.
TEST_F(CropScreen, HitTestTakesCornersFirstTheLowerIndexAndNoHiddenHandle) {
    // The top edge is exactly 100 long and shows no handle; the right edge
    // (about 316) shows one.
    const Points narrowTop{{100, 100}, {200, 100}, {300, 400}, {50, 400}};
    // The bottom edge is 102 long: its handle stands 51 from each end.
    const Points shortBottom{{60, 60}, {300, 60}, {200, 400}, {98, 400}};
    const Points closeCorners{{60, 60}, {300, 60}, {150, 400}, {110, 400}};
    struct Row {
        const char* what;
        const Points& outline;
        Point touch;  // kHidden: on the right handle
        int index;
    } const rows[] = {
        {"on the hidden top handle", narrowTop, {150, 100}, -1},
        {"29 from the top left corner", narrowTop, {129, 100}, 0},
        {"exactly 30 from the top left corner", narrowTop, {130, 100}, -1},
        {"on the right handle", narrowTop, kHidden, 5},
        {"on the bottom handle", narrowTop, {175, 400}, 6},
        {"far from everything", narrowTop, {200, 250}, -1},
        {"24 from corner 2 and 27 from handle 6", shortBottom, {176, 400}, 2},
        {"between corners 2 and 3, both in reach", closeCorners, {130, 400}, 2},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.what);
        auto s = show(normalised(row.outline));
        if (&row.outline == &narrowTop) {
            EXPECT_EQ(kHidden, s->points()[4]);
            ASSERT_NE(kHidden, s->points()[5]);
        }
        if (&row.outline == &shortBottom) expectNear({149, 400}, s->points()[6], 1e-9);
        const Point touch = row.touch == kHidden ? s->points()[5] : row.touch;
        EXPECT_EQ(row.index, s->indexOfPointAt(touch));
    }
}

// ---------------------------------------------------------------- loupe

TEST_F(CropScreen, LoupeStandsAwayFromTheFinger) {
    KVMagnifierView loupe(ui::Rect(5, 5, 300, 300));
    EXPECT_EQ(ui::Rect(0, 0, 80, 80), loupe.frame());
    loupe.setKVframeRect({10, 94, 355, 510});
    struct Row {
        double x;
        Point center;
    } const rows[] = {{177.6, {40, 40}}, {300, {40, 40}}, {177.5, {315, 40}}, {0, {315, 40}}};
    for (auto const& row : rows) {
        SCOPED_TRACE(row.x);
        loupe.setKVtouchPoint({row.x, 200});
        EXPECT_EQ(row.center, loupe.center());
    }
    // Its look: a blue ring with a crosshair through 40 and a circle 28 across.
    EXPECT_EQ(ui::Color::rgba(0, 122.0 / 255.0, 1, 1), loupe.layer().borderColor());
    EXPECT_EQ(1, loupe.layer().borderWidth());
    EXPECT_EQ(40, loupe.layer().cornerRadius());
    EXPECT_TRUE(loupe.clipsToBounds());
    auto const& path = loupe.crosshair()->path();
    EXPECT_EQ(ui::Rect(0, 0, 80, 80), path.boundingBox());
    ASSERT_EQ(5u, path.elements().size());
    EXPECT_EQ((Point{40, 0}), path.elements()[0].point);
    EXPECT_EQ((Point{40, 80}), path.elements()[1].point);
    EXPECT_EQ((Point{0, 40}), path.elements()[2].point);
    EXPECT_EQ((Point{80, 40}), path.elements()[3].point);
    EXPECT_EQ(ui::Rect(26, 26, 28, 28), path.elements()[4].rect);
    EXPECT_EQ(ui::Color::clear(), loupe.crosshair()->fillColor());
}

// A finger down near a corner shows the loupe at the corner itself, in the
// half away from it; lifting the finger hides it. A finger down while the
// loupe shows, or off every point, leaves it as it is.
TEST_F(CropScreen, FingerDownShowsTheLoupeAtTheHitPoint) {
    auto s = show(normalised({{40, 60}, {300, 30}, {320, 480}, {20, 450}}));
    auto& window = app_->keyWindow();
    auto const& loupe = *s->loupe();

    ASSERT_TRUE(window.touchDown(inWindow(*s, {200, 250})));
    EXPECT_TRUE(loupe.isHidden());
    window.touchUp(inWindow(*s, {200, 250}));

    ASSERT_TRUE(window.touchDown(inWindow(*s, {310, 40})));
    EXPECT_FALSE(loupe.isHidden());
    EXPECT_EQ((Point{300, 30}), loupe.KVtouchPoint());
    EXPECT_EQ((Point{40, 40}), loupe.center());
    EXPECT_FALSE(loupe.layer().contents().empty());
    window.touchUp(inWindow(*s, {310, 40}));
    EXPECT_TRUE(loupe.isHidden());

    ASSERT_TRUE(window.touchDown(inWindow(*s, {45, 65})));
    EXPECT_EQ((Point{40, 60}), loupe.KVtouchPoint());
    EXPECT_EQ((Point{kViewWidth - 40, 40}), loupe.center());
    // Already shown: another finger down does not move it.
    s->touchesBegan({ui::Touch{inWindow(*s, {318, 478})}});
    EXPECT_EQ((Point{40, 60}), loupe.KVtouchPoint());
    s->touchesEnded({});
    // Two fingers at once show nothing.
    s->touchesBegan({ui::Touch{inWindow(*s, {318, 478})}, ui::Touch{inWindow(*s, {40, 60})}});
    EXPECT_TRUE(loupe.isHidden());
}

// The loupe shows the picture around the dragged point one and a half
// times larger: a corner of the dark block in the picture's middle, at the
// loupe's centre, splits it into dark and light quarters.
TEST_F(CropScreen, LoupeMagnifiesAroundTheDraggedPoint) {
    auto s = show({});
    auto& pan = *s->panRecognizer();
    ASSERT_TRUE(pan.begin(inRoot(*s, {0, 0})));
    // The dark block covers x 88..266, y 127..382 of the picture.
    pan.change(inRoot(*s, {88, 127}));
    auto const& loupe = *s->loupe();
    EXPECT_EQ(0, s->selectedPoint());
    EXPECT_FALSE(loupe.isHidden());
    EXPECT_EQ((Point{88, 127}), loupe.KVtouchPoint());
    const ui::Image& shown = loupe.layer().contents();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ((ui::Size{80, 80}), shown.size());
    const cv::Mat rgb = shown.platformImage().pixels();
    // 2 pixels a point: 20 points from the centre is 30 of the picture.
    auto at = [&](double x, double y) {
        return rgb.at<cv::Vec3b>(static_cast<int>(y * 2), static_cast<int>(x * 2));
    };
    EXPECT_EQ(cv::Vec3b(30, 60, 90), at(60, 60));     // inside the block
    EXPECT_EQ(cv::Vec3b(200, 180, 160), at(20, 20));  // above and left of it
    EXPECT_EQ(cv::Vec3b(200, 180, 160), at(60, 20));
    EXPECT_EQ(cv::Vec3b(200, 180, 160), at(20, 60));
    pan.end(inRoot(*s, {88, 127}));
    EXPECT_TRUE(loupe.isHidden());
    EXPECT_EQ(-1, s->selectedPoint());
}

// A pan selects at its start and lets go at its end or when cancelled; the
// point is not moved by the end report itself.
TEST_F(CropScreen, PanSelectsMovesAndLetsGo) {
    auto s = show({});
    auto& pan = *s->panRecognizer();
    ASSERT_TRUE(pan.begin(inRoot(*s, {5, 5})));
    EXPECT_EQ(0, s->selectedPoint());
    expectNear({5, 5}, s->points()[0], 1e-9);  // the Began report moves too
    pan.change(inRoot(*s, {30, 40}));
    expectNear({30, 40}, s->points()[0], 1e-9);
    pan.end(inRoot(*s, {60, 60}));
    EXPECT_EQ(-1, s->selectedPoint());
    expectNear({30, 40}, s->points()[0], 1e-9);

    ASSERT_TRUE(pan.begin(inRoot(*s, {kViewWidth, kViewHeight})));
    pan.change(inRoot(*s, {300, 450}));
    EXPECT_EQ(2, s->selectedPoint());
    EXPECT_FALSE(s->loupe()->isHidden());
    pan.cancel();
    EXPECT_EQ(-1, s->selectedPoint());
    EXPECT_TRUE(s->loupe()->isHidden());
    expectNear({300, 450}, s->points()[2], 1e-9);
}

// -------------------------------------------------------- size change

// Turning the phone keeps the user's corners: they come back normalised as
// before, placed in the new layout, and the new outline takes the theme's
// primary colour, also when the look changes.
TEST_F(CropScreen, TurningKeepsTheCornersAndTheOutlineFollowsTheTheme) {
    auto s = show(pictureOf(400, 300), {});
    const double scale = 0.8875, top = (kViewHeight - 300 * scale) / 2;
    drag(*s, {0, top}, {40, top + 30}, 4);
    drag(*s, {kViewWidth, top + 300 * scale}, {300, top + 200}, 4);
    const Points before = s->helper()->transformPointsToImageSpace(s->points());
    auto oldLayer = s->cropLayer();

    ASSERT_TRUE(app_->rotateInterface(3));
    EXPECT_TRUE(s->loupe()->isHidden());
    queue_.drain();
    ASSERT_TRUE(s->cropLayer());
    EXPECT_NE(oldLayer, s->cropLayer());
    EXPECT_EQ(nullptr, oldLayer->superlayer());
    // The landscape layout: no safe top, the crop view 10 in from 667 wide.
    EXPECT_EQ(ui::Rect(10, 74, 647, 375 - 58 - 5 - 74), s->cropView()->frame());
    EXPECT_EQ(s->cropView()->frame(), s->loupe()->KVframeRect());
    EXPECT_EQ(s->cropView().get(), s->loupe()->superview());
    int loupes = 0;
    for (auto const& v : s->cropView()->subviews()) loupes += v->kind() == "KVMagnifierView";
    EXPECT_EQ(1, loupes);

    const Points after = done(*s);
    ASSERT_EQ(4u, after.size());
    for (size_t i = 0; i < 4; ++i) expectNear(before[i], after[i], 1e-9);
    EXPECT_EQ(vp::Theme::primaryColor(), s->cropLayer()->lineColor());
    vp::Theme::setStyle(vp::ThemeStyle::Dark);
    EXPECT_EQ(vp::Theme::primaryColor(), s->cropLayer()->lineColor());
    EXPECT_NE(ui::Color::rgba(0, 122.0 / 255.0, 1, 1), s->cropLayer()->lineColor());
}

// Dragging still works after the turn, in the new view coordinates.
TEST_F(CropScreen, DraggingAfterATurnUsesTheNewLayout) {
    auto s = show({});
    ASSERT_TRUE(app_->rotateInterface(3));
    queue_.drain();
    const Point corner = s->points()[2];
    drag(*s, corner, {corner.x - 30, corner.y - 20}, 3);
    const Points back = done(*s);
    const ui::Point inPicture =
        Kelvane::Mobile::UI::convertPointFromView(*s->cropView(), {corner.x - 30, corner.y - 20});
    expectNear({inPicture.x / 355, inPicture.y / 510}, back[2], 1e-9);
}

// ------------------------------------------------- real page corners

// Two synthetic scenes and two receipt photos with their corners measured
// by hand (receipt-photos/corners.csv).
std::vector<Target> pagesWithKnownCorners() {
    std::vector<Target> targets;
    for (unsigned seed : {3u, 17u}) {
        paperon::scene::SceneOptions options;
        options.width = 720;
        options.height = 960;
        options.seed = seed;
        auto scene = paperon::scene::renderScene(options);
        Target t{"scene " + std::to_string(seed), {}, {}};
        cv::cvtColor(scene.image, t.rgb, cv::COLOR_BGR2RGB);
        for (size_t i = 0; i < 4; ++i) t.corners[i] = {scene.corners[i].x, scene.corners[i].y};
        targets.push_back(t);
    }
    std::ifstream table(paperon::test::testdata("receipt-photos/corners.csv"));
    EXPECT_TRUE(table);
    std::string line;
    while (std::getline(table, line)) {
        std::stringstream fields(line);
        std::string name;
        std::getline(fields, name, ',');
        if (name != "contrast_high_03.jpeg" && name != "contrast_low_02.jpeg") continue;
        Target t{name, {}, {}};
        for (auto& corner : t.corners) {
            std::string x, y;
            std::getline(fields, x, ',');
            std::getline(fields, y, ',');
            corner = {std::stod(x), std::stod(y)};
        }
        cv::Mat bgr = cv::imread(paperon::test::testdata("receipt-photos/" + name).string());
        EXPECT_FALSE(bgr.empty()) << name;
        if (bgr.empty()) continue;
        cv::cvtColor(bgr, t.rgb, cv::COLOR_BGR2RGB);
        targets.push_back(t);
    }
    return targets;
}

TEST_F(CropScreen, DraggingOntoAPagesCornersReturnsThem) {
    const std::vector<Target> targets = pagesWithKnownCorners();
    ASSERT_EQ(4u, targets.size());
    for (auto const& t : targets) {
        SCOPED_TRACE(t.what);
        heard_ = {};
        auto s = show(
            ui::Image(paperon::platform::PlatformImage(t.rgb, paperon::platform::ColorModel::RGB)),
            {});
        dragOntoCorners(*s, t);
        advance(300);
    }
}

}  // namespace

}  // namespace crop_screen_test
