// The shared camera-access step and the platform's video access stand-in: by
// status and the user's answer, whether the block runs or the denial alert
// shows, where the answer is handled, and the way to the settings.
#include <gtest/gtest.h>

#include <thread>

#include "platform/CameraAuthorization.h"
#include "platform/Strings.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Window.h"
#include "screens_test_support.h"
#include "ui/shared/KVCameraAccess.h"

namespace paperon::test {
namespace {

namespace ui = platform::ui;
using platform::CameraAuthorization;
using Status = platform::CameraAuthorizationStatus;
using Kelvane::Mobile::UI::KVCameraAccess;

// Expected texts are looked up by key, so the checks don't depend on the wording or the language.
std::string text(const char* key) { return platform::Strings::shared()->localized(key); }

// Fixture with a plain screen as the window's root, from which the denial alert is presented. Two
// counters record which way the step went.
class CameraAccessTest : public KitTest {
  protected:
    // The camera state is static and outlives a test, so it is reset here as well as at the end.
    CameraAccessTest() {
        CameraAuthorization::reset();
        app_->keyWindow().setRootViewController(screen_);
        queue_.drain();
    }
    // The order matters: the answering thread must finish before the queue is drained, or it could
    // post after the drain. Posted blocks capture this fixture, so they have to run while its
    // members still exist.
    ~CameraAccessTest() override {
        CameraAuthorization::waitUntilIdle();
        queue_.drain();
        CameraAuthorization::reset();
    }

    // Runs the step and lets a pending answer reach the main queue.
    void check() {
        // The comma expression notes the thread first and then counts the run. The last block is
        // called with the denial alert.
        KVCameraAccess::checkVideoAccess(
            *screen_, [this] { ranOnMain_ = queue_.isMainThread(), ++granted_; },
            [this](ui::AlertController&) { ++denied_; });
        CameraAuthorization::waitUntilIdle();
        queue_.drain();
        advance(1000);  // an alert's way in
    }
    // Null when nothing is presented, and also when what is presented is not an alert.
    ui::AlertController* alert() const {
        return dynamic_cast<ui::AlertController*>(screen_->presentedViewController());
    }

    std::shared_ptr<ui::ViewController> screen_ = std::make_shared<ui::ViewController>();
    int granted_ = 0;
    int denied_ = 0;
    // Stays false when the block never runs, so it can be compared directly with whether it should
    // have run.
    bool ranOnMain_ = false;
};

TEST_F(CameraAccessTest, RunsTheBlockOrShowsTheDenialAlertByStatusAndAnswer) {
    // The answer matters just for NotDetermined. The other rows set the answer opposite to their
    // status, so a step that asked anyway would give the wrong outcome.
    struct Row {
        Status status;
        bool answer;
        bool runs;
        int prompts;
        Status after;
    } rows[] = {
        {Status::Authorized, false, true, 0, Status::Authorized},
        {Status::Restricted, true, false, 0, Status::Restricted},
        {Status::Denied, true, false, 0, Status::Denied},
        {Status::NotDetermined, true, true, 1, Status::Authorized},
        {Status::NotDetermined, false, false, 1, Status::Denied},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.status) * 10 + row.answer);
        // Takes away the alert of the row before and lets its transition end, so that the next one
        // can be presented.
        screen_->dismiss(false);
        advance(1000);
        // Also sets the prompt count back to zero, so each row expects its own 0 or 1 and not a
        // running total.
        CameraAuthorization::reset();
        granted_ = denied_ = 0;
        ranOnMain_ = false;
        CameraAuthorization::setStatusForVideo(row.status);
        CameraAuthorization::setRequestAnswer(row.answer);

        check();
        EXPECT_EQ(row.runs ? 1 : 0, granted_);
        EXPECT_EQ(row.runs, ranOnMain_);
        EXPECT_EQ(row.runs ? 0 : 1, denied_);
        EXPECT_EQ(row.prompts, CameraAuthorization::promptsShown());
        EXPECT_EQ(row.after, CameraAuthorization::statusForVideo());
        if (row.runs) {
            EXPECT_EQ(nullptr, alert());
            continue;
        }
        ASSERT_NE(nullptr, alert());
        EXPECT_EQ(text("kNotAllowTakePhoto"), alert()->alertTitle().value_or(""));
        EXPECT_EQ(text("kCAMERADenied"), alert()->message().value_or(""));
        // The order is relied on elsewhere: choosing by index takes 0 as cancel and 1 as the way
        // to the settings.
        ASSERT_EQ(2u, alert()->actions().size());
        EXPECT_EQ(text("kCancel"), alert()->actions()[0]->title);
        EXPECT_EQ(text("kGoSetting"), alert()->actions()[1]->title);
    }
}

TEST_F(CameraAccessTest, AnAnsweredRequestDoesNotAskAgain) {
    // With no answer set, the state after a reset grants access. The first check prompts and
    // leaves the status Authorized, so the second runs the block without a prompt.
    CameraAuthorization::setStatusForVideo(Status::NotDetermined);
    check();
    check();
    EXPECT_EQ(2, granted_);
    EXPECT_EQ(1, CameraAuthorization::promptsShown());
}

TEST_F(CameraAccessTest, TheAnswerComesOffTheMainThreadAndWaitsForTheMainQueue) {
    CameraAuthorization::setStatusForVideo(Status::NotDetermined);
    // Written on the answering thread through a reference, so it may be read only after the wait
    // below.
    std::thread::id answeredOn;
    CameraAuthorization::requestAccessForVideo(
        [&](bool) { answeredOn = std::this_thread::get_id(); });
    CameraAuthorization::waitUntilIdle();
    EXPECT_NE(std::this_thread::get_id(), answeredOn);
    // Asked again only once the first answer is in, so the screen's step
    // finds the question open whatever the threads' timing.
    CameraAuthorization::setStatusForVideo(Status::NotDetermined);
    KVCameraAccess::checkVideoAccess(*screen_, [this] { ++granted_; });
    CameraAuthorization::waitUntilIdle();
    // The answer has arrived, but the block runs on the main queue, which moves only when drained.
    EXPECT_EQ(0, granted_);  // posted, not yet run
    queue_.drain();
    EXPECT_EQ(1, granted_);
}

TEST_F(CameraAccessTest, GoSettingOpensTheSettingsPageWhenItCanBeOpened) {
    struct Row {
        size_t action;
        bool canOpen;
        int opened;
    } rows[] = {{0, true, 0}, {1, true, 1}, {1, false, 0}};
    CameraAuthorization::setStatusForVideo(Status::Denied);
    // The app's count keeps running across the rows, so each row compares with the count before
    // it: only the second row adds one.
    int before = app_->settingsOpened();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.action * 10 + row.canOpen);
        app_->setCanOpenSettings(row.canOpen);
        check();
        ASSERT_NE(nullptr, alert());
        ASSERT_TRUE(alert()->choose(row.action));
        // Lets the alert leave, so that the next row's check can present a new one.
        advance(1000);
        EXPECT_EQ(nullptr, alert());
        EXPECT_EQ(before + row.opened, app_->settingsOpened());
        before = app_->settingsOpened();
    }
}

TEST_F(CameraAccessTest, NothingRunsWhenThePresenterHasGoneBeforeTheAnswer) {
    CameraAuthorization::setStatusForVideo(Status::NotDetermined);
    // A refusal would normally bring up the alert, which needs a presenter.
    CameraAuthorization::setRequestAnswer(false);
    auto passing = std::make_shared<ui::ViewController>();
    KVCameraAccess::checkVideoAccess(*passing, [this] { ++granted_; });
    // The answer is handled at the drain below, so the presenter is gone by then however fast the
    // answering thread is.
    passing.reset();
    CameraAuthorization::waitUntilIdle();
    queue_.drain();
    EXPECT_EQ(0, granted_);
    // This looks at the root screen: the alert must not turn up there in place of the vanished
    // presenter.
    EXPECT_EQ(nullptr, alert());
}

}  // namespace
}  // namespace paperon::test
