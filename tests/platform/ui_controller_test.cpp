/*
 * Checks which appearance, layout and rotation calls view controllers get, and in what order, as
 * they are presented, dismissed, pushed, popped and turned. Controllers under test write their
 * calls into one log owned by the fixture, and each step takes that log and compares it whole, so
 * an extra call fails as surely as a missing one. Time moves only when a test advances the manual
 * clock or drains the queue, which splits a transition into the calls made at once and those made
 * when it ends. A test therefore has to let one transition finish before it starts the next, or
 * the next is refused.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/NotificationCenter.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "ui_fixture.h"

namespace paperon::platform::ui {
namespace {

using testing::UiTest;

// Writes "<name>.<call>" into a shared log.
class Recorder : public ViewController {
  public:
    // The log is held by reference, so several recorders write into one sequence and the order
    // between controllers can be compared.
    Recorder(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    void viewDidLoad() override { log_.push_back(name_ + ".load"); }
    void viewWillAppear(bool) override { log_.push_back(name_ + ".willAppear"); }
    void viewDidAppear(bool) override { log_.push_back(name_ + ".didAppear"); }
    void viewWillDisappear(bool) override { log_.push_back(name_ + ".willDisappear"); }
    void viewDidDisappear(bool) override { log_.push_back(name_ + ".didDisappear"); }

  private:
    std::string name_;
    std::vector<std::string>& log_;
};

class UiControllerTest : public UiTest {
  protected:
    std::vector<std::string> log;
    std::shared_ptr<Recorder> make(const char* name) {
        return std::make_shared<Recorder>(name, log);
    }
    Window& window() { return app->keyWindow(); }
    // Takes the log so far.
    std::vector<std::string> take() { return std::exchange(log, {}); }
};

using Log = std::vector<std::string>;

TEST_F(UiControllerTest, PresentAndDismissCallInThePlatformsOrder) {
    auto a = make("A");
    window().setRootViewController(a);
    EXPECT_EQ(take(), (Log{"A.load", "A.willAppear", "A.didAppear"}));

    auto b = make("B");
    bool presented = false;
    // The lambda writes into the same log as the controllers, which fixes the place of the
    // completion among their calls.
    ASSERT_TRUE(a->present(b, true, [&] {
        log.push_back("completion");
        presented = true;
    }));
    // The view is loaded and both "will" calls are made inside present itself, before the clock
    // has moved.
    EXPECT_EQ(take(), (Log{"B.load", "A.willDisappear", "B.willAppear"}));
    EXPECT_TRUE(b->isBeingPresented());
    // Stopping at 249 ms and then adding 1 pins the length of the animation to 250 ms: nothing may
    // be logged early, and everything left comes with the last millisecond.
    advance(249);
    EXPECT_TRUE(log.empty());
    advance(1);
    EXPECT_EQ(take(), (Log{"A.didDisappear", "B.didAppear", "completion"}));
    EXPECT_TRUE(presented);
    EXPECT_EQ(a->presentedViewController(), b.get());
    EXPECT_EQ(b->presentingViewController(), a.get());
    EXPECT_EQ(window().topMostViewController(), b.get());
    // A full-screen presentation takes the presenter's view out of the window.
    EXPECT_EQ(a->view().window(), nullptr);
    EXPECT_EQ(b->view().window(), &window());

    // The completion of a dismissal runs after the animation, after the calls.
    ASSERT_TRUE(b->dismiss(true, [&] { log.push_back("completion"); }));
    // A's view was loaded before, so its return brings no second load.
    EXPECT_EQ(take(), (Log{"B.willDisappear", "A.willAppear"}));
    EXPECT_TRUE(b->isBeingDismissed());
    advance(249);
    EXPECT_TRUE(log.empty());
    advance(1);
    EXPECT_EQ(take(), (Log{"B.didDisappear", "A.didAppear", "completion"}));
    EXPECT_EQ(a->presentedViewController(), nullptr);
    EXPECT_EQ(b->presentingViewController(), nullptr);
    EXPECT_EQ(a->view().window(), &window());
    EXPECT_EQ(b->view().window(), nullptr);
}

TEST_F(UiControllerTest, UnanimatedTransitionsEndOnTheNextDrain) {
    auto a = make("A");
    window().setRootViewController(a);
    take();
    auto b = make("B");
    ASSERT_TRUE(a->present(b, false, [&] { log.push_back("completion"); }));
    // Without animation the first half is still made at once; only the closing calls and the
    // completion wait for the queue, with no time passing.
    EXPECT_EQ(take(), (Log{"B.load", "A.willDisappear", "B.willAppear"}));
    queue.drain();
    EXPECT_EQ(take(), (Log{"A.didDisappear", "B.didAppear", "completion"}));
    // Dismissing through the presenter works as well.
    ASSERT_TRUE(a->dismiss(false));
    queue.drain();
    // The log was not taken between dismiss and the drain, so both halves of the transition appear
    // in one sequence.
    EXPECT_EQ(take(), (Log{"B.willDisappear", "A.willAppear", "B.didDisappear", "A.didAppear"}));
}

TEST_F(UiControllerTest, SheetsAndOverStylesLeaveThePresenterVisible) {
    const PresentationStyle styles[] = {PresentationStyle::FormSheet, PresentationStyle::PageSheet,
                                        PresentationStyle::OverFullScreen};
    for (bool pad : {false, true}) {
        app->setScreen(pad ? Screen::pad() : Screen::phone());
        for (PresentationStyle style : styles) {
            // The trace number is the style's value, with 100 added on the pad, so a failure names
            // both loop variables.
            SCOPED_TRACE(static_cast<int>(style) + (pad ? 100 : 0));
            auto a = make("A");
            window().setRootViewController(a);
            // Drops whatever the change of root logged, including calls to the controller left
            // from the previous round.
            take();
            auto b = make("B");
            b->setModalPresentationStyle(style);
            ASSERT_TRUE(a->present(b, true));
            advance(250);
            // A gets neither disappearing calls here nor appearing ones at the dismissal, because
            // its view never leaves the window.
            EXPECT_EQ(take(), (Log{"B.load", "B.willAppear", "B.didAppear"}));
            EXPECT_EQ(a->view().window(), &window());
            EXPECT_TRUE(a->isVisible());
            const Rect sheet = b->view().frame();
            if (style == PresentationStyle::OverFullScreen) {
                EXPECT_EQ(sheet, window().bounds());
            } else if (pad && style == PresentationStyle::FormSheet) {
                // These are the margins of a 540 x 620 sheet centred in 768 x 1024: (768 - 540) /
                // 2 = 114 and (1024 - 620) / 2 = 202.
                EXPECT_EQ(sheet, (Rect{114, 202, 540, 620}));
            } else {
                // Page sheets on both screens and the form sheet on the phone come here; they need
                // only be shorter than the window, and no exact frame is required.
                EXPECT_LT(sheet.height(), window().bounds().height());
            }
            ASSERT_TRUE(b->dismiss(true));
            advance(250);
            EXPECT_EQ(take(), (Log{"B.willDisappear", "B.didDisappear"}));
        }
    }
}

// A refusal is told by the return value alone: no controller gets a call, and the completion that
// was handed over is never run.
TEST_F(UiControllerTest, RefusedPresentationsCallNothing) {
    auto a = make("A");
    auto loose = make("L");
    auto b = make("B");
    // Not in a window.
    EXPECT_FALSE(loose->present(b, false, [&] { log.push_back("completion"); }));
    window().setRootViewController(a);
    ASSERT_TRUE(a->present(b, true));
    take();
    // During the transition, and while already presenting.
    auto c = make("C");
    EXPECT_FALSE(a->present(c, false, [&] { log.push_back("completion"); }));
    // A controller that is still coming in cannot be dismissed either; the request is dropped, not
    // kept for later.
    EXPECT_FALSE(b->dismiss(false, [&] { log.push_back("completion"); }));
    advance(250);
    take();
    EXPECT_FALSE(a->present(c, false, [&] { log.push_back("completion"); }));
    // Presenting a controller that is already presented.
    EXPECT_FALSE(c->present(b, false));
    EXPECT_FALSE(loose->dismiss(false));
    // Completions of unanimated transitions run from the queue, so it has to be drained before an
    // empty log proves anything.
    queue.drain();
    EXPECT_TRUE(log.empty());
}

TEST_F(UiControllerTest, DismissingFromTheBottomTakesTheWholeChain) {
    auto a = make("A"), b = make("B"), c = make("C");
    window().setRootViewController(a);
    a->present(b, false);
    queue.drain();
    b->present(c, false);
    queue.drain();
    EXPECT_EQ(window().topMostViewController(), c.get());
    take();
    // Dismissing on a controller that presents something removes all that stands above it, here B
    // and C, in a single transition of 250 ms.
    ASSERT_TRUE(a->dismiss(true, [&] { log.push_back("completion"); }));
    advance(250);
    // B was hidden behind C: it gets no calls.
    EXPECT_EQ(take(), (Log{"C.willDisappear", "A.willAppear", "C.didDisappear", "A.didAppear",
                           "completion"}));
    EXPECT_EQ(a->presentedViewController(), nullptr);
    // The link between B and C is cut too, although dismiss was called on A.
    EXPECT_EQ(b->presentedViewController(), nullptr);
    // Only the root's view is left in the window.
    EXPECT_EQ(window().subviews().size(), 1u);
}

TEST_F(UiControllerTest, PushAndPopForwardTheCallsToTheTop) {
    auto a = make("A"), b = make("B");
    auto nav = std::make_shared<NavigationController>(a);
    window().setRootViewController(nav);
    EXPECT_EQ(take(), (Log{"A.load", "A.willAppear", "A.didAppear"}));
    EXPECT_EQ(a->navigationController(), nav.get());

    ASSERT_TRUE(nav->push(b, true, [&] { log.push_back("completion"); }));
    EXPECT_EQ(take(), (Log{"B.load", "A.willDisappear", "B.willAppear"}));
    // The refused X must not load its view: the next log taken would show it.
    EXPECT_FALSE(nav->push(make("X"), false));  // during the transition
    advance(250);
    EXPECT_EQ(take(), (Log{"A.didDisappear", "B.didAppear", "completion"}));
    EXPECT_EQ(nav->topViewController(), b.get());
    EXPECT_EQ(b->view().superview(), &nav->view());
    EXPECT_EQ(a->view().superview(), nullptr);

    // The popped controller is returned at once, while its view is still on the way out.
    auto popped = nav->pop(true, [&] { log.push_back("completion"); });
    EXPECT_EQ(popped, b);
    EXPECT_EQ(take(), (Log{"B.willDisappear", "A.willAppear"}));
    advance(250);
    EXPECT_EQ(take(), (Log{"B.didDisappear", "A.didAppear", "completion"}));
    EXPECT_EQ(b->navigationController(), nullptr);
    EXPECT_EQ(nav->pop(false), nullptr);  // the root stays

    // A presented navigation controller brings its top along.
    auto c = make("C"), d = make("D");
    auto nav2 = std::make_shared<NavigationController>(c);
    nav2->push(d, false);  // not visible: no calls
    queue.drain();
    EXPECT_TRUE(take().empty());
    // The presentation is asked of A, which sits inside a navigation controller, and A still gets
    // the disappearing calls.
    ASSERT_TRUE(a->present(nav2, true));
    advance(250);
    // D's view is loaded only now, since the push happened while nav2 was off screen.
    EXPECT_EQ(take(),
              (Log{"D.load", "A.willDisappear", "D.willAppear", "A.didDisappear", "D.didAppear"}));
    // The pushed controller dismisses the whole navigation controller.
    ASSERT_TRUE(d->dismiss(true));
    advance(250);
    EXPECT_EQ(take(), (Log{"D.willDisappear", "A.willAppear", "D.didDisappear", "A.didAppear"}));
    // Dismissal does not unwind the stack: C and D both stay in nav2.
    EXPECT_EQ(nav2->viewControllers().size(), 2u);
    // C was covered by D from before the first showing, so its view was never needed.
    EXPECT_EQ(c->isViewLoaded(), false);
}

// Lays its one subview out from its own bounds, as screens do.
class SheetContent : public ViewController {
  public:
    std::vector<Rect> laidOut;
    std::shared_ptr<View> bar = std::make_shared<View>();
    void viewDidLoad() override { view().addSubview(bar); }
    // Records the bounds of each layout pass, so a test can check both how many there were and
    // what size each one saw.
    void viewDidLayoutSubviews() override {
        const Rect b = view().bounds();
        bar->setFrame({0, b.height() - 44, b.width(), 44});
        laidOut.push_back(b);
    }
};

TEST_F(UiControllerTest, LayoutRunsAfterWillAppearWithTheFinalFrame) {
    app->setScreen(Screen::pad());
    auto a = make("A");
    window().setRootViewController(a);
    auto sheet = std::make_shared<SheetContent>();
    sheet->setModalPresentationStyle(PresentationStyle::FormSheet);
    a->present(sheet, false);
    // Exactly one pass has run by the time present returns, with no drain, and it already had the
    // sheet's final size.
    ASSERT_EQ(sheet->laidOut.size(), 1u);
    EXPECT_EQ(sheet->laidOut[0].size, (Size{540, 620}));
    // The bar sits at the bottom edge: 620 - 44 = 576.
    EXPECT_EQ(sheet->bar->frame(), (Rect{0, 576, 540, 44}));
    sheet->layoutView();
    EXPECT_EQ(sheet->laidOut.size(), 2u);
}

// Logs rotation calls; turns only as far as its mask allows.
class Turner : public ViewController {
  public:
    Turner(std::string name, std::vector<std::string>& log, int mask)
        : name_(std::move(name)), log_(log), mask_(mask) {}
    int supportedInterfaceOrientations() const override { return mask_; }
    void willRotateToInterfaceOrientation(int to, double) override {
        log_.push_back(name_ + ".will " + std::to_string(to));
    }
    void viewWillTransitionToSize(Size s) override {
        // The casts drop the fraction, so the entry reads like "667x375".
        log_.push_back(name_ + ".size " + std::to_string(int(s.width)) + "x" +
                       std::to_string(int(s.height)));
    }
    void viewDidLayoutSubviews() override { log_.push_back(name_ + ".layout"); }
    void didRotateFromInterfaceOrientation(int from) override {
        log_.push_back(name_ + ".did " + std::to_string(from));
    }

  private:
    std::string name_;
    std::vector<std::string>& log_;
    int mask_;
};

TEST_F(UiControllerTest, InterfaceRotationFollowsTheTopControllersMask) {
    auto portraitOnly = std::make_shared<Turner>("P", log, kInterfaceOrientationMaskPortrait);
    auto nav = std::make_shared<NavigationController>(portraitOnly);
    window().setRootViewController(nav);
    take();
    // The mask asked is that of the controller on top of the navigation stack, and a refused turn
    // leaves both the screen and the log untouched.
    EXPECT_FALSE(app->rotateInterface(3));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(app->screen().size, (Size{375, 667}));

    // A presented controller that turns: calls go to the shown controllers only.
    auto free = std::make_shared<Turner>("F", log, kInterfaceOrientationMaskAllButUpsideDown);
    auto inner = std::make_shared<NavigationController>(free);
    nav->present(inner, false);
    queue.drain();
    take();
    ASSERT_TRUE(app->rotateInterface(4));
    // The controller is told of the new orientation and size before it is laid out, and of the old
    // orientation, 1, afterwards. P is covered and gets nothing.
    EXPECT_EQ(take(), (Log{"F.will 4", "F.size 667x375", "F.layout", "F.did 1"}));
    EXPECT_EQ(app->screen().size, (Size{667, 375}));
    EXPECT_EQ(app->screen().safeArea, EdgeInsets{});
    EXPECT_EQ(window().frame(), (Rect{0, 0, 667, 375}));
    EXPECT_EQ(free->view().frame(), (Rect{0, 0, 667, 375}));
    EXPECT_FALSE(app->rotateInterface(4));  // unchanged
    EXPECT_FALSE(app->rotateInterface(2));  // upside down is not in the mask
    ASSERT_TRUE(app->rotateInterface(3));   // landscape to landscape keeps the sides
    EXPECT_EQ(app->screen().size, (Size{667, 375}));
    take();

    // Back in portrait the portrait-only root reappears at the right size.
    ASSERT_TRUE(app->rotateInterface(1));
    inner->dismiss(false);
    queue.drain();
    EXPECT_EQ(portraitOnly->view().frame(), (Rect{0, 0, 375, 667}));

    // Device orientation changes are notified once per change.
    int notices = 0;
    app->notifications().addObserver(kOrientationDidChangeNotification,
                                     [&](const Notification&) { ++notices; });
    app->setDeviceOrientation(3);
    app->setDeviceOrientation(3);
    app->setDeviceOrientation(1);
    // Three calls give two notices, because the second 3 changes nothing.
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(app->deviceOrientation(), 1);
}

}  // namespace
}  // namespace paperon::platform::ui
