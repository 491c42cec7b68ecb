/*
 * Checks the view toolkit from plain geometry up to whole touch sequences delivered through a
 * window. Apart from the pure arithmetic of contentFrame, each test builds a small view tree by
 * hand, drives it through the public calls and compares the result with numbers worked out from
 * the frames. Callbacks append short strings to a vector, so one comparison covers both what ran
 * and in which order. Delayed work depends on the fixture: advance() moves its clock by
 * milliseconds and queue.drain() runs what was posted, so a completion shows up after one of these
 * and not inside the call that asked for it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>

#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "ui_fixture.h"

namespace paperon::platform::ui {
namespace {

using testing::UiTest;

// A 100 x 50 box at (10, 20) and content of 40 x 10 (or 400 x 100 to scale).
struct ModeCase {
    // Kept as a raw number and cast to ContentMode in the loop, so the table also pins the numeric
    // value of each mode: reordering the enum breaks these rows.
    int mode;
    Size content;
    // In the same coordinates as the box, so its origin already includes the box's (10, 20).
    Rect expected;
};

// Needs no fixture because contentFrame works on plain values. The scaled modes take the smaller
// of the two side ratios for fit and the larger for fill; the others keep the content's size and
// only choose where it sits.
TEST(UiContentFrame, EveryModeAgainstHandComputedFrames) {
    // The origin is away from zero and differs in x and y, so a result that drops the offset or
    // swaps the axes can't pass by chance.
    const Rect box{10, 20, 100, 50};
    // Fit of 400 x 100: the ratios are 100/400 = 0.25 and 50/100 = 0.5, the smaller gives 100 x
    // 25, and y is 20 + (50 - 25) / 2 = 32.5. Fill of 20 x 100: the ratios are 5 and 0.5, the
    // larger gives 100 x 500, and y is 20 + (50 - 500) / 2 = -205. Right-aligned content starts at
    // x = 10 + 100 - 40 = 70, bottom-aligned at y = 20 + 50 - 10 = 60.
    const ModeCase cases[] = {
        {0, {400, 100}, {10, 20, 100, 50}},     // scale to fill
        {1, {400, 100}, {10, 32.5, 100, 25}},   // aspect fit: width limits, centred vertically
        {1, {20, 100}, {55, 20, 10, 50}},       // aspect fit: height limits
        {2, {400, 100}, {-40, 20, 200, 50}},    // aspect fill: height limits, spills sideways
        {2, {20, 100}, {10, -205, 100, 500}},   // aspect fill: width limits
        {3, {400, 100}, {10, 20, 100, 50}},     // redraw draws as fill
        {4, {40, 10}, {40, 40, 40, 10}},        // centre
        {5, {40, 10}, {40, 20, 40, 10}},        // top
        {6, {40, 10}, {40, 60, 40, 10}},        // bottom
        {7, {40, 10}, {10, 40, 40, 10}},        // left
        {8, {40, 10}, {70, 40, 40, 10}},        // right
        {9, {40, 10}, {10, 20, 40, 10}},        // top left
        {10, {40, 10}, {70, 20, 40, 10}},       // top right
        {11, {40, 10}, {10, 60, 40, 10}},       // bottom left
        {12, {40, 10}, {70, 60, 40, 10}},       // bottom right
        {4, {400, 100}, {-140, -5, 400, 100}},  // unscaled content larger than the box
    };
    for (const ModeCase& c : cases) {
        // Adds the mode number to a failure message, since the rows share one EXPECT line.
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(contentFrame(static_cast<ContentMode>(c.mode), box, c.content), c.expected);
    }
    // A zero side has no ratio to scale by, so the answer is the empty rectangle instead of a
    // division by zero.
    EXPECT_EQ(contentFrame(ContentMode::ScaleAspectFit, box, {0, 10}), Rect{});
    // 13 is one past the last mode in the table; an unknown value gives an empty frame and doesn't
    // fall back to some default mode.
    EXPECT_EQ(contentFrame(static_cast<ContentMode>(13), box, {4, 4}), Rect{});
}

// Points, not pixels, decide the placement: the image's scale divides its pixel size before the
// content mode is applied. cv::Mat takes rows first, so the 100, 200 below means 100 high and 200
// wide.
TEST_F(UiTest, ImageViewPlacesItsImageByContentMode) {
    auto view = std::make_shared<ImageView>(Rect{0, 0, 100, 100});
    // A new image view doesn't take touches until it is told to, and has an empty image frame
    // while it holds no image.
    EXPECT_FALSE(view->isUserInteractionEnabled());
    EXPECT_EQ(view->imageFrame(), Rect{});
    // 200 x 100 pixels at scale 2 is 100 x 50 points.
    view->setImage(
        Image(PlatformImage(cv::Mat(100, 200, CV_8UC3, cv::Scalar(1, 2, 3)), ColorModel::RGB), 2));
    // Bottom keeps the 100 x 50 points and puts them at y = 100 - 50 = 50. Aspect fit has ratios 1
    // and 2, so the size stays the same and only the centring differs: y = (100 - 50) / 2 = 25.
    view->setContentMode(ContentMode::Bottom);
    EXPECT_EQ(view->imageFrame(), (Rect{0, 50, 100, 50}));
    view->setContentMode(ContentMode::ScaleAspectFit);
    EXPECT_EQ(view->imageFrame(), (Rect{0, 25, 100, 50}));
}

// The frame is derived from centre, bounds size and transform. The test follows one corner of the
// child through each change, as a point is where a wrong order of these steps shows.
TEST_F(UiTest, FrameBoundsAndTransformStayConsistent) {
    auto root = std::make_shared<View>(Rect{0, 0, 400, 400});
    auto parent = std::make_shared<View>(Rect{100, 100, 200, 100});
    auto child = std::make_shared<View>(Rect{10, 10, 40, 20});
    root->addSubview(parent);
    parent->addSubview(child);
    EXPECT_EQ(child->center(), (Point{30, 20}));
    // A null target means the space of the top of the tree: the parent's 100 plus the child's 10
    // on each axis.
    EXPECT_EQ(child->convertPoint({0, 0}, nullptr), (Point{110, 110}));

    // A quarter turn about the centre swaps the frame's sides.
    child->setTransform(Transform::rotation(std::numbers::pi / 2));
    // The centre (30, 20) stays put while 40 x 20 becomes 20 x 40, so the frame starts at 30 - 10
    // = 20 and 20 - 20 = 0. The comparisons allow 1e-9 because the sine and cosine of pi / 2
    // aren't exact in floating point.
    const Rect f = child->frame();
    EXPECT_NEAR(f.minX(), 20, 1e-9);
    EXPECT_NEAR(f.minY(), 0, 1e-9);
    EXPECT_NEAR(f.width(), 20, 1e-9);
    EXPECT_NEAR(f.height(), 40, 1e-9);
    // The child's top-left corner turns clockwise to the frame's top right.
    const Point corner = child->convertPoint({0, 0}, parent.get());
    EXPECT_NEAR(corner.x, 40, 1e-9);
    EXPECT_NEAR(corner.y, 0, 1e-9);
    // The inverse conversion must undo the turn as well as the offset, so the point comes back to
    // the child's own origin.
    const Point back = child->convertPointFrom(corner, parent.get());
    EXPECT_NEAR(back.x, 0, 1e-9);
    EXPECT_NEAR(back.y, 0, 1e-9);

    // Bounds origin scrolls the content: subviews move the other way.
    parent->setBounds({0, 30, 200, 100});
    // The corner at (40, 0) in the parent loses the bounds origin (0, 30) and gains the parent's
    // position (100, 100), which gives (140, 70).
    const Point moved = child->convertPoint({0, 0}, nullptr);
    EXPECT_NEAR(moved.x, 140, 1e-9);
    EXPECT_NEAR(moved.y, 70, 1e-9);
}

// subviews() runs from back to front, so the last entry is the front-most. Each step starts from
// the order the step before it left.
TEST_F(UiTest, SubviewOrderAndMoves) {
    auto root = std::make_shared<View>(Rect{0, 0, 100, 100});
    auto a = std::make_shared<View>(), b = std::make_shared<View>(), c = std::make_shared<View>();
    root->addSubview(a);
    root->addSubview(b);
    root->addSubview(c);
    root->bringSubviewToFront(a.get());
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{b, c, a}));
    root->sendSubviewToBack(c.get());
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{c, b, a}));
    // The moved view leaves its old slot first: {c, b, a} becomes {c, b}, then a goes in just
    // before b. Moving a view within its parent must not leave a second entry behind.
    root->insertSubviewBelow(a, b.get());
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{c, a, b}));
    root->insertSubviewAbove(c, b.get());
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{a, b, c}));

    // Adding to another parent moves the view; a cycle is refused.
    auto other = std::make_shared<View>();
    // b leaves root without an explicit removal, which keeps the rule that a view has at most one
    // superview.
    other->addSubview(b);
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{a, c}));
    EXPECT_EQ(b->superview(), other.get());
    // other already holds b, so the reverse link would close a loop that a walk up or down the
    // tree couldn't leave. Adding a view to itself is the shortest such loop.
    EXPECT_THROW(b->addSubview(other), std::logic_error);
    EXPECT_THROW(b->addSubview(b), std::logic_error);

    // A removed view lives while someone holds it and has no superview.
    std::weak_ptr<View> weakC = c;
    c->removeFromSuperview();
    EXPECT_EQ(c->superview(), nullptr);
    c.reset();
    EXPECT_TRUE(weakC.expired());
}

// In root's coordinates back covers 0 to 200, front 100 to 200 and inner 110 to 130 on both axes.
// The search prefers the later sibling and, inside it, the deepest view that contains the point.
TEST_F(UiTest, HitTestingFindsTheFrontmostTouchableView) {
    auto root = std::make_shared<View>(Rect{0, 0, 300, 300});
    auto back = std::make_shared<View>(Rect{0, 0, 200, 200});
    auto front = std::make_shared<View>(Rect{100, 100, 100, 100});
    auto inner = std::make_shared<View>(Rect{10, 10, 20, 20});
    root->addSubview(back);
    root->addSubview(front);
    front->addSubview(inner);
    back->setAccessibilityIdentifier("back");
    front->setAccessibilityIdentifier("front");
    inner->setAccessibilityIdentifier("inner");

    // root is recognised by its address because it gets no identifier; "none" stands for a null
    // result, which is different from hitting root itself.
    auto idAt = [&](Point p) -> std::string {
        View* v = root->hitTest(p);
        return v ? (v == root.get() ? "root" : v->accessibilityIdentifier()) : "none";
    };
    struct Row {
        Point p;
        const char* id;
    };
    const Row rows[] = {
        {{50, 50}, "back"},        {{150, 150}, "front"}, {{115, 115}, "inner"},
        {{250, 250}, "root"},      {{300, 10}, "none"},  // the maximum edge is outside
        {{199.9, 199.9}, "front"},
    };
    for (const Row& r : rows) EXPECT_EQ(idAt(r.p), r.id) << r.p.x << "," << r.p.y;

    front->setHidden(true);
    EXPECT_EQ(idAt({150, 150}), "back");
    front->setHidden(false);
    // A view that is nearly transparent is passed over just like a hidden one, although its hidden
    // flag is off.
    front->setAlpha(0.005);
    EXPECT_EQ(idAt({150, 150}), "back");
    front->setAlpha(1);
    // Switching interaction off removes the whole subtree from the search: (115, 115) lies in
    // inner, which still allows interaction, yet the hit goes to back.
    front->setUserInteractionEnabled(false);
    EXPECT_EQ(idAt({115, 115}), "back");
    front->setUserInteractionEnabled(true);

    // Subviews sticking out of their parent are not hit outside it.
    auto stray = std::make_shared<View>(Rect{150, 150, 100, 100});
    back->addSubview(stray);
    stray->setAccessibilityIdentifier("stray");
    EXPECT_EQ(idAt({50, 250}), "root");
    EXPECT_EQ(idAt({180, 180}), "front");
    // Sibling order outranks depth: at (180, 180) front wins over stray as long as it lies above
    // back. Once back is the front-most, its own subview stray is found first.
    root->bringSubviewToFront(back.get());
    EXPECT_EQ(idAt({180, 180}), "stray");

    // A rotated view is hit where it is drawn.
    auto bar = std::make_shared<View>(Rect{0, 140, 300, 20});
    bar->setTransform(Transform::rotation(std::numbers::pi / 2));
    bar->setAccessibilityIdentifier("bar");
    root->addSubview(bar);
    EXPECT_EQ(idAt({150, 20}), "bar");
    EXPECT_EQ(idAt({20, 150}), "back");
}

// Views belong to the thread that runs the tests. A call from elsewhere must throw before it
// changes anything, and creating a view counts as such a call.
TEST_F(UiTest, CallsFromAnotherThreadAreRefused) {
    auto view = std::make_shared<View>(Rect{0, 0, 10, 10});
    auto label = std::make_shared<Label>();
    bool frameRefused = false, textRefused = false, makeRefused = false;
    // Each call has its own try block so that one refusal doesn't skip the next. The exceptions
    // have to be caught inside the worker, since one that leaves a thread's function ends the
    // process.
    std::thread worker([&] {
        try {
            view->setFrame({1, 1, 1, 1});
        } catch (const ThreadError&) {
            frameRefused = true;
        }
        try {
            label->setText("x");
        } catch (const ThreadError&) {
            textRefused = true;
        }
        try {
            auto made = std::make_shared<View>();
        } catch (const ThreadError&) {
            makeRefused = true;
        }
    });
    // The flags are plain bools; joining first is what makes it valid to read them here.
    worker.join();
    EXPECT_TRUE(frameRefused);
    EXPECT_TRUE(textRefused);
    EXPECT_TRUE(makeRefused);
    // The old values show that the refused calls left no partial change.
    EXPECT_EQ(view->frame(), (Rect{0, 0, 10, 10}));
    EXPECT_FALSE(label->text().has_value());
    // Work posted to the main queue from the worker may use views.
    std::thread poster([&] { queue.post([&] { view->setFrame({2, 2, 2, 2}); }); });
    poster.join();
    queue.drain();
    EXPECT_EQ(view->frame(), (Rect{2, 2, 2, 2}));
}

// Completions are due at 300 ms for the first and at 200 + 200 = 400 ms for the second, whose last
// argument holds it back. Checking one millisecond before and at each time pins the exact moment.
TEST_F(UiTest, AnimationsCompleteAtTheirClockTime) {
    auto view = std::make_shared<View>(Rect{0, 0, 10, 10});
    std::vector<std::string> events;
    View::animate(
        0.3, [&] { view->setAlpha(0); },
        [&](bool finished) { events.push_back(finished ? "first" : "first-unfinished"); });
    EXPECT_EQ(view->alpha(), 0);  // values are final at once
    View::animate(
        0.2, [&] { view->setAlpha(0.5); }, [&](bool) { events.push_back("second"); }, 0.2);
    // A zero duration with an empty block of changes is valid; the completion still goes through
    // the queue and arrives with the next drain.
    View::animate(0, {}, [&](bool) { events.push_back("instant"); });
    EXPECT_TRUE(events.empty());  // completion never runs inside the call
    queue.drain();
    EXPECT_EQ(events, (std::vector<std::string>{"instant"}));
    advance(299);
    EXPECT_EQ(events.size(), 1u);
    advance(1);
    EXPECT_EQ(events, (std::vector<std::string>{"instant", "first"}));
    advance(99);
    EXPECT_EQ(events.size(), 2u);
    advance(1);
    EXPECT_EQ(events, (std::vector<std::string>{"instant", "first", "second"}));
}

// An animation's callback gets true when it runs to its end and false when it is replaced or
// removed. Each one stops exactly once, whichever comes first.
TEST_F(UiTest, LayerAnimationsEndOnTheClockOrWhenRemoved) {
    auto layer = std::make_shared<Layer>();
    std::vector<std::string> stops;
    Animation spin;
    spin.keyPath = "transform.rotation.z";
    spin.toValue = 6.28;
    spin.duration = 0.5;
    // The count is the total number of passes, so 2 x 0.5 s ends at 1000 ms, the same moment as
    // the fade. Both are then reported in the order they were added.
    spin.repeatCount = 2;
    spin.didStop = [&](bool f) { stops.push_back(f ? "spin done" : "spin cut"); };
    layer->addAnimation(spin, "spin");
    Animation fade;
    fade.keyPath = "opacity";
    fade.fromValue = 1;
    fade.duration = 1.0;
    fade.didStop = [&](bool f) { stops.push_back(f ? "fade done" : "fade cut"); };
    layer->addAnimation(fade, "fade");
    EXPECT_EQ(layer->animationKeys(), (std::vector<std::string>{"spin", "fade"}));
    advance(999);
    EXPECT_TRUE(stops.empty());
    advance(1);  // two passes of half a second
    EXPECT_EQ(stops, (std::vector<std::string>{"spin done", "fade done"}));
    EXPECT_TRUE(layer->animationKeys().empty());

    // Replacing or removing stops the old one unfinished; its timer does nothing later.
    layer->addAnimation(fade, "fade");
    layer->addAnimation(spin, "fade");
    layer->removeAnimation("fade");
    advance(5000);
    EXPECT_EQ(stops, (std::vector<std::string>{"spin done", "fade done", "fade cut", "spin cut"}));
    // An endless one stays until removed.
    Animation endless = spin;
    endless.repeatCount = std::numeric_limits<double>::infinity();
    layer->addAnimation(endless, "forever");
    // 100 seconds are 200 passes of half a second, far beyond the end of the finite animation it
    // was copied from.
    advance(100000);
    EXPECT_NE(layer->animation("forever"), nullptr);
}

// Enabled and selected together form one state, and a title is looked up for exactly that
// combination, then for normal.
TEST_F(UiTest, ButtonTitlesFallBackToNormalAndTapsFollowState) {
    auto button = std::make_shared<Button>(Rect{0, 0, 80, 40});
    button->setTitle("Go", StateNormal);
    button->setTitle("Stop", StateSelected);
    button->setTitle("Wait", StateDisabled);
    struct Row {
        bool enabled, selected;
        const char* title;
    };
    // The last row has titles for disabled and for selected alone, but neither is used for the two
    // combined: the lookup goes straight to "Go".
    const Row rows[] = {{true, false, "Go"},
                        {true, true, "Stop"},
                        {false, false, "Wait"},
                        {false, true, "Go"}};  // disabled|selected was never set
    for (const Row& r : rows) {
        button->setEnabled(r.enabled);
        button->setSelected(r.selected);
        EXPECT_EQ(button->currentTitle(), r.title);
    }
    // Passing no title clears the entry. The loop left the button selected and disabled, so it has
    // to be enabled again before this can test the plain selected state.
    button->setTitle(std::nullopt, StateSelected);
    button->setEnabled(true);
    EXPECT_EQ(button->currentTitle(), "Go");

    std::vector<std::string> events;
    // Records the highlight as each action sees it: on at touch down, already off when the
    // touch-up action runs.
    std::vector<bool> highlightedDuring;
    button->addAction(EventTouchDown, [&](Control& c) {
        events.push_back("down");
        highlightedDuring.push_back(c.isHighlighted());
    });
    button->addAction(EventTouchUpInside, [&](Control& c) {
        events.push_back("up");
        highlightedDuring.push_back(c.isHighlighted());
    });
    EXPECT_TRUE(button->tap());
    EXPECT_EQ(events, (std::vector<std::string>{"down", "up"}));
    EXPECT_EQ(highlightedDuring, (std::vector<bool>{true, false}));

    // No action while disabled, hidden, or inside a non-interactive parent.
    auto parent = std::make_shared<View>(Rect{0, 0, 100, 100});
    parent->addSubview(button);
    // Each condition below is undone before the next is set, so every refused tap has a single
    // cause. Hidden and non-interactive are set on the parent, which shows that tap() looks at the
    // ancestors too.
    events.clear();
    button->setEnabled(false);
    EXPECT_FALSE(button->tap());
    button->setEnabled(true);
    parent->setHidden(true);
    EXPECT_FALSE(button->tap());
    parent->setHidden(false);
    parent->setUserInteractionEnabled(false);
    EXPECT_FALSE(button->tap());
    EXPECT_TRUE(events.empty());
}

// The digits in the log are the numeric states: 1 began, 2 changed, 3 ended, 4 cancelled.
// Continuous gestures pass through several of them, while a tap reports 3 alone.
TEST_F(UiTest, GesturesReportTheirStatesInOrder) {
    auto root = std::make_shared<View>(Rect{0, 0, 300, 300});
    auto target = std::make_shared<View>(Rect{100, 100, 100, 100});
    root->addSubview(target);
    auto pan = std::make_shared<PanGestureRecognizer>();
    auto pinch = std::make_shared<PinchGestureRecognizer>();
    auto press = std::make_shared<LongPressGestureRecognizer>();
    auto tap = std::make_shared<TapGestureRecognizer>();
    std::vector<std::string> log;
    // Returns a handler that copies the name, because that parameter is gone once record returns,
    // and refers to log, which lives as long as the test.
    auto record = [&](const char* name) {
        return [&log, name](GestureRecognizer& g) {
            log.push_back(std::string(name) + std::to_string(static_cast<int>(g.state())));
        };
    };
    pan->addTarget(record("pan"));
    pinch->addTarget(record("pinch"));
    press->addTarget(record("press"));
    tap->addTarget(record("tap"));
    // Detached recognisers ignore their drivers.
    EXPECT_FALSE(tap->tap({1, 1}));
    // The list's type is spelled out because the four pointers have different types and only
    // convert to a common one.
    for (auto g : std::initializer_list<std::shared_ptr<GestureRecognizer>>{pan, pinch, press, tap})
        target->addGestureRecognizer(g);

    ASSERT_TRUE(pan->begin({10, 10}));
    EXPECT_FALSE(pan->begin({10, 10}));  // already in a gesture
    pan->change({30, 15});
    // Translation is the distance from the start, (30 - 10, 15 - 10). Locations are converted: the
    // point given in target's space moves by target's origin (100, 100) when asked for with a null
    // view.
    EXPECT_EQ(pan->translationInView(target.get()), (Point{20, 5}));
    EXPECT_EQ(pan->locationInView(nullptr), (Point{130, 115}));
    EXPECT_EQ(pan->locationInView(target.get()), (Point{30, 15}));
    // Moves the zero point to the current position without reporting a state, so the next change
    // measures from (30, 15) and gives (5, 0).
    pan->setTranslation({0, 0}, target.get());
    pan->change({35, 15});
    EXPECT_EQ(pan->translationInView(target.get()), (Point{5, 0}));
    pan->end({35, 15});
    EXPECT_FALSE(pan->change({1, 1}));  // over

    pinch->begin({50, 50});
    pinch->change(1.5, {50, 50});
    EXPECT_DOUBLE_EQ(pinch->scale(), 1.5);
    pinch->cancel();

    press->begin({5, 5});
    press->setEnabled(false);  // cancels the running press
    EXPECT_FALSE(press->end({5, 5}));
    press->setEnabled(true);

    tap->tap({1, 1});
    target->setHidden(true);
    EXPECT_FALSE(tap->tap({1, 1}));

    // The refused calls have left no entries: the second begin, the change after the end, the
    // press ended after being disabled and the tap on a hidden view.
    EXPECT_EQ(log, (std::vector<std::string>{"pan1", "pan2", "pan2", "pan3", "pinch1", "pinch2",
                                             "pinch4", "press1", "press4", "tap3"}));
}

// Points are in window coordinates, 100 below the panel's own in y. A tap goes to the front-most
// view under it and then up through its parents until something handles it; the result says
// whether anything did.
TEST_F(UiTest, WindowTapsReachWhatTheFingerLandsOn) {
    Window& window = app->keyWindow();
    auto panel = std::make_shared<View>(Rect{0, 100, 375, 200});
    auto button = std::make_shared<Button>(Rect{10, 10, 100, 40});
    auto cover = std::make_shared<View>(Rect{60, 0, 100, 100});  // over the button's right half
    auto inner = std::make_shared<Label>(Rect{200, 20, 50, 20});
    window.addSubview(panel);
    panel->addSubview(button);
    panel->addSubview(cover);
    panel->addSubview(inner);
    std::vector<std::string> log;
    button->addAction(EventTouchUpInside, [&](Control&) { log.push_back("button"); });
    auto tap = std::make_shared<TapGestureRecognizer>();
    tap->addTarget([&](GestureRecognizer& g) {
        const Point p = g.locationInView(panel.get());
        log.push_back("panel " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
    });
    panel->addGestureRecognizer(tap);

    EXPECT_TRUE(window.tap({220, 130}));  // the label has no handler: its parent's recogniser
    // Without this the panel's recogniser would also answer the tap on the cover, as cover is a
    // child of panel, and the check for an unhandled tap would fail.
    panel->removeGestureRecognizer(tap.get());
    EXPECT_TRUE(window.tap({20, 120}));    // the uncovered half of the button
    EXPECT_FALSE(window.tap({100, 120}));  // the covered half: the cover takes it
    EXPECT_FALSE(window.tap({20, 400}));   // nothing there
    // Repeats the tap that worked before, so the disabled state is the only difference. The log
    // below shows that the action didn't run again.
    button->setEnabled(false);
    EXPECT_FALSE(window.tap({20, 120}));
    EXPECT_EQ(log, (std::vector<std::string>{"panel 220,30", "button"}));
}

// Follows touches itself, as a crop area does.
class Tracker : public View {
  public:
    using View::View;
    std::vector<std::string> log;
    void touchesBegan(const std::vector<Touch>& t) override { note("began", t); }
    void touchesMoved(const std::vector<Touch>& t) override { note("moved", t); }
    void touchesEnded(const std::vector<Touch>& t) override { note("ended", t); }
    void touchesCancelled(const std::vector<Touch>& t) override { note("cancelled", t); }

  private:
    // Writes the first touch's position in the tracker's own coordinates, cut to whole numbers. It
    // needs at least one touch in the list.
    void note(const char* what, const std::vector<Touch>& t) {
        const Point p = t.front().locationInView(this);
        log.push_back(std::string(what) + " " + std::to_string(int(p.x)) + "," +
                      std::to_string(int(p.y)));
    }
};

// The view hit by the touch down keeps the whole sequence, wherever the finger goes. The tracker
// sits at (50, 50), so (65, 65) is logged as 15,15 and the move to (300, 300) as 250,250. The
// plain child is what is actually hit; its touches arrive at the tracker as its parent.
TEST_F(UiTest, TouchesFollowTheViewFirstHitUpTheTree) {
    Window& window = app->keyWindow();
    auto tracker = std::make_shared<Tracker>(Rect{50, 50, 100, 100});
    auto child = std::make_shared<View>(Rect{10, 10, 20, 20});  // passes touches up
    window.addSubview(tracker);
    tracker->addSubview(child);
    ASSERT_TRUE(window.touchDown({65, 65}));
    window.touchMove({300, 300});  // far outside: still the same view
    window.touchUp({310, 300});
    EXPECT_FALSE(window.touchMove({1, 1}));  // lifted
    window.touchDown({100, 100});
    // The cancellation comes before the new start and carries the old touch's last position:
    // "cancelled 50,50", then "began 70,50".
    window.touchDown({120, 100});  // a new touch cancels the old one
    window.touchCancel();
    EXPECT_EQ(tracker->log, (std::vector<std::string>{
                                "began 15,15", "moved 250,250", "ended 260,250", "began 50,50",
                                "cancelled 50,50", "began 70,50", "cancelled 70,50"}));
}

TEST_F(UiTest, LabelsWrapAndCutToTheirLineCount) {
    auto label = std::make_shared<Label>(Rect{0, 0, 60, 100});
    label->setText("one two three four five six");
    // Zero means no limit on the number of lines.
    label->setNumberOfLines(0);
    const auto all = label->wrappedLines(60);
    ASSERT_GT(all.size(), 1u);
    std::string joined;
    // Joining the lines with single spaces must give back the text, so wrapping breaks between
    // words and loses none. The exact breaks depend on the font and aren't checked.
    for (const auto& line : all) joined += (joined.empty() ? "" : " ") + line;
    EXPECT_EQ(joined, "one two three four five six");
    label->setNumberOfLines(2);
    const auto two = label->wrappedLines(60);
    // Stops the test here if there aren't two lines, because the next check indexes the second
    // one.
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].substr(two[1].size() - 3), "...");
    // No text gives no lines at all, not one empty line, and the size is zero in both directions.
    label->setText(std::nullopt);
    EXPECT_TRUE(label->wrappedLines(60).empty());
    EXPECT_EQ(label->sizeThatFits({100, 100}), (Size{0, 0}));
}

}  // namespace
}  // namespace paperon::platform::ui
