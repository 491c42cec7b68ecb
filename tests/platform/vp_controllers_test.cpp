// The vp kit's controllers: loading indicators (the process form on a worker,
// removed on the main queue), timed messages, alerts built from keys and
// answered by index, the top-most controller, the folder picker, containers,
// and the text over an empty list.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "platform/Strings.h"
#include "platform/ui/Window.h"
#include "platform/vp/Controllers.h"
#include "platform/vp/HUD.h"
#include "test_support.h"
#include "ui_fixture.h"

namespace {

using namespace paperon::platform;
using ui::testing::UiTest;

// Gives each test its own bundle directory with known texts and a root controller in the key
// window. The texts are German so that a translated key can't be mistaken for the key itself or
// for a built-in English word.
class VpControllers : public UiTest {
  protected:
    void SetUp() override {
        // Copied into a string at once, because the pointer from getenv may become invalid when
        // setenv replaces the value.
        if (const char* old = std::getenv("PAPERON_BUNDLE_DIR")) saved_ = old;
        setenv("PAPERON_BUNDLE_DIR", bundle_.path().c_str(), 1);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the shared strings are reset and can be read again.
        std::ofstream(bundle_.file("Localizable.strings"))
            << "\"kWarning\" = \"Achtung\";\n\"kALBUM\" = \"Kein Zugriff\";\n"
               "\"kCancel\" = \"Abbrechen\";\n\"kGoSetting\" = \"Einstellungen\";\n"
               "\"kOK\" = \"Gut\";\n";
        Strings::resetShared();
        root_ = std::make_shared<ui::ViewController>();
        app->keyWindow().setRootViewController(root_);
    }
    // Runs before bundle_ is destroyed and its directory goes. The second reset keeps these texts
    // from reaching later tests.
    void TearDown() override {
        if (saved_)
            setenv("PAPERON_BUNDLE_DIR", saved_->c_str(), 1);
        else
            unsetenv("PAPERON_BUNDLE_DIR");
        Strings::resetShared();
    }

    paperon::test::ScopedTempDir bundle_;
    // Empty when the variable wasn't set at all; TearDown then removes it, as an empty value would
    // not be the same thing.
    std::optional<std::string> saved_;
    std::shared_ptr<ui::ViewController> root_;
};

TEST_F(VpControllers, LoadingIndicatorCoversTheViewUntilHidden) {
    ui::View& view = root_->view();
    EXPECT_EQ(nullptr, vp::HUD::current(view));
    // No text is a valid loading indicator; text() then stays empty rather than becoming an empty
    // string.
    vp::HUD::showLoading(view, std::nullopt);
    vp::HUD* hud = vp::HUD::current(view);
    ASSERT_NE(nullptr, hud);
    EXPECT_TRUE(hud->isLoading());
    EXPECT_EQ(std::nullopt, hud->text());
    EXPECT_EQ(view.bounds(), hud->frame());
    EXPECT_EQ(hud, view.findByIdentifier("vp.hud"));
    vp::HUD::showLoading(view, std::string("Saving"));  // replaces, never stacks
    // Asks for the indicator again instead of using hud, which pointed to the one just replaced.
    ASSERT_NE(nullptr, vp::HUD::current(view));
    EXPECT_EQ(std::optional<std::string>("Saving"), vp::HUD::current(view)->text());
    size_t huds = 0;
    // Counts by type among the subviews, since current() returns a single indicator and couldn't
    // reveal a second one under it.
    for (auto const& sub : view.subviews()) huds += dynamic_cast<vp::HUD*>(sub.get()) ? 1 : 0;
    EXPECT_EQ(1u, huds);
    vp::HUD::hideLoading(view);
    EXPECT_EQ(nullptr, vp::HUD::current(view));
}

TEST_F(VpControllers, MessagesGoAfterTheirTimeOnTheClockButANewerIndicatorStays) {
    ui::View& view = root_->view();
    vp::HUD::showMessage(view, "Continuous", 1.0);
    EXPECT_FALSE(vp::HUD::current(view)->isLoading());
    advance(999);
    ASSERT_NE(nullptr, vp::HUD::current(view));
    advance(1);
    EXPECT_EQ(nullptr, vp::HUD::current(view));
    // The message would end at 1000 ms, but the loading indicator takes its place at 500. At 1100
    // the message's time has passed, and its timer must not remove the indicator that came later.
    vp::HUD::showMessage(view, "Single", 1.0);
    advance(500);
    vp::HUD::showLoading(view, std::nullopt);
    advance(600);
    ASSERT_NE(nullptr, vp::HUD::current(view));
    EXPECT_TRUE(vp::HUD::current(view)->isLoading());
}

TEST_F(VpControllers, TheProcessRunsOnAWorkerAndTheIndicatorGoesOnMain) {
    ui::View& view = root_->view();
    // Holds the worker in its loop so that the test can look at the view while the work is
    // certainly unfinished. Both flags are atomic because two threads use them.
    std::atomic<bool> release{false};
    std::atomic<bool> ranOffMain{false};
    std::thread::id mainThread = std::this_thread::get_id();
    vp::HUD::showLoading(view, std::string("Saving"), [&] {
        ranOffMain = std::this_thread::get_id() != mainThread;
        while (!release) std::this_thread::yield();
    });
    // Runs whatever is already queued; the indicator must still be there, as its removal may be
    // posted only after the process returns.
    queue.drain();
    ASSERT_NE(nullptr, vp::HUD::current(view));  // still working
    release = true;
    // The worker finishes in real time, which advance() doesn't control, so the queue is run until
    // the indicator has gone, up to a limit.
    ASSERT_TRUE(queue.runUntil([&] { return vp::HUD::current(view) == nullptr; }, 10000));
    EXPECT_TRUE(ranOffMain);
    // A process that throws still takes its indicator away.
    vp::HUD::showLoading(view, std::nullopt, [] { throw std::runtime_error("failed"); });
    ASSERT_TRUE(queue.runUntil([&] { return vp::HUD::current(view) == nullptr; }, 10000));
}

// The number given to the handler is the position in the list of button keys, so choosing 1
// answers for "kGoSetting".
TEST_F(VpControllers, AlertsTakeKeysAndAnswerTheChosenIndexAfterLeaving) {
    std::vector<int> answers;
    auto alert = vp::Alerts::alertWithTitle(
        "kWarning", "kALBUM", {"kCancel", "kGoSetting"}, [&](int i) { answers.push_back(i); },
        *root_);
    EXPECT_EQ(std::optional<std::string>("Achtung"), alert->alertTitle());
    EXPECT_EQ(std::optional<std::string>("Kein Zugriff"), alert->message());
    ASSERT_EQ(2u, alert->actions().size());
    EXPECT_EQ("Abbrechen", alert->actions()[0]->title);
    EXPECT_EQ("Einstellungen", alert->actions()[1]->title);
    EXPECT_EQ(alert.get(), root_->presentedViewController());
    // Lets the presentation finish before a button is chosen; the second advance below does the
    // same for the dismissal, and the answer comes with it.
    advance(1000);
    EXPECT_TRUE(alert->choose(1));
    EXPECT_TRUE(answers.empty());  // after the dismissal only
    advance(1000);
    EXPECT_EQ(std::vector<int>{1}, answers);
    EXPECT_EQ(nullptr, root_->presentedViewController());
    // Not presented: built for the caller, keys without text shown as keys.
    auto loose = vp::Alerts::alertWithTitle("", "kNoText", {"kDone"}, {});
    EXPECT_EQ(std::nullopt, loose->alertTitle());
    EXPECT_EQ(std::optional<std::string>("kNoText"), loose->message());
    EXPECT_EQ("kDone", loose->actions()[0]->title);
    EXPECT_EQ(nullptr, root_->presentedViewController());
}

TEST_F(VpControllers, SceneAlertsGoOnTheTopMostController) {
    EXPECT_EQ(root_.get(), vp::currentSceneTopMostViewController());
    auto sheet = std::make_shared<ui::ViewController>();
    root_->present(sheet, false);
    // Runs what is due now without moving the clock, which is enough for a presentation without
    // animation.
    advance(0);
    EXPECT_EQ(sheet.get(), vp::currentSceneTopMostViewController());
    std::vector<int> answers;
    // A null controller means the top-most one at the time of the call: the sheet, not the root
    // beneath it.
    auto ok = vp::Alerts::alertOK(
        "kWarning", "kOK", [&](int i) { answers.push_back(i); }, nullptr);
    EXPECT_EQ(ok.get(), sheet->presentedViewController());
    ASSERT_EQ(1u, ok->actions().size());
    EXPECT_EQ("Gut", ok->actions()[0]->title);
    advance(1000);
    ok->choose(0);
    advance(1000);
    EXPECT_EQ(std::vector<int>{0}, answers);
    EXPECT_TRUE(vp::currentSceneIsCompact());
    // The answer follows the current screen and isn't kept from the earlier call.
    app->setScreen(ui::Screen::pad());
    EXPECT_FALSE(vp::currentSceneIsCompact());
}

TEST_F(VpControllers, TheTopMostControllerOfANavigationStackIsItsTop) {
    auto nav = std::make_shared<vp::QDNavigationController>(std::make_shared<ui::ViewController>());
    root_->present(nav, false);
    advance(0);
    // The search goes into the stack and returns the controller it shows, not the stack itself.
    EXPECT_EQ(nav->topViewController(), vp::currentSceneTopMostViewController());
    // An alert on it is presented by the stack that holds it.
    auto ok = vp::Alerts::alertOK("kWarning", "kOK", {}, nullptr);
    EXPECT_EQ(ok.get(), nav->presentedViewController());
}

TEST_F(VpControllers, FolderPickerAnswersOnceAfterItHasGone) {
    paperon::test::ScopedTempDir folder;
    auto picker = std::make_shared<vp::QDFileSelectDestinationViewController>();
    std::vector<std::optional<std::string>> answers;
    picker->setOperatingHandler([&](std::optional<std::string> f) { answers.push_back(f); });
    root_->present(picker, true);
    advance(1000);
    // A missing or empty path is refused without an answer, and the picker stays open for another
    // choice.
    EXPECT_FALSE(picker->chooseFolder(folder.file("missing")));
    EXPECT_FALSE(picker->chooseFolder(""));
    EXPECT_TRUE(answers.empty());
    // A valid folder is accepted at once but reported only after the dismissal has run, so the
    // handler finds the picker gone.
    EXPECT_TRUE(picker->chooseFolder(folder.path().string()));
    EXPECT_TRUE(answers.empty());
    advance(1000);
    ASSERT_EQ(1u, answers.size());
    EXPECT_EQ(folder.path().string(), answers[0]);
    EXPECT_EQ(nullptr, root_->presentedViewController());
    // Once answered, the picker refuses a cancel, so its handler can't run twice.
    EXPECT_FALSE(picker->cancel());
    EXPECT_EQ(1u, answers.size());

    auto leaving = std::make_shared<vp::QDFileSelectDestinationViewController>();
    leaving->setOperatingHandler([&](std::optional<std::string> f) { answers.push_back(f); });
    EXPECT_TRUE(leaving->cancel());  // not presented: answered at once
    ASSERT_EQ(2u, answers.size());
    // No value means cancelled, which the handler can tell from a folder path.
    EXPECT_EQ(std::nullopt, answers[1]);
}

TEST_F(VpControllers, ContainersShowTheHostViewAndBasesHearSafeAreaChanges) {
    auto host = std::make_shared<ui::View>(ui::Rect(0, 0, 10, 10));
    auto container = std::make_shared<vp::QDCustomViewContainerController>(host);
    // Asking for the view puts the host inside it. The host started as 10 x 10 and is resized to
    // fill the container.
    ui::View* shown = &container->view();
    EXPECT_EQ(shown, host->superview());
    EXPECT_EQ(container->view().bounds(), host->frame());

    // Overrides the hook to record each call; one notification from the system side must give
    // exactly one entry.
    struct Base : vp::QDViewController {
        std::vector<ui::EdgeInsets> seen;
        void onSafeAreaChanged(ui::EdgeInsets insets) override { seen.push_back(insets); }
    };
    auto base = std::make_shared<Base>();
    base->viewSafeAreaInsetsDidChange();
    ASSERT_EQ(1u, base->seen.size());
}

TEST_F(VpControllers, EmptyListTextShowsOnlyWithoutRows) {
    ui::View list(ui::Rect(0, 0, 375, 400));
    vp::displayMessageIfNecessary(list, "No files yet", 0);
    auto* label = list.findByIdentifierAs<ui::Label>("vp.empty");
    ASSERT_NE(nullptr, label);
    EXPECT_FALSE(label->isHidden());
    EXPECT_EQ(std::optional<std::string>("No files yet"), label->text());
    // With rows present the label is hidden, not removed, so the pointer found above stays valid.
    // The single subview shows that the second call reused it.
    vp::displayMessageIfNecessary(list, "No files yet", 3);
    EXPECT_TRUE(label->isHidden());
    EXPECT_EQ(1u, list.subviews().size());
}

}  // namespace
