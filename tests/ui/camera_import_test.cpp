// The camera screen's exchanges, by taps on a stand-in camera and photo
// library and the manual clock: the import of picked photos (answers out of
// order, unreadable ones, none readable, access refused or not yet asked),
// the strip's tap and delete, the page-format screen, Done in its three
// flows, Cancel, and the session's saving messages (also a failed save).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app/AppCore.h"
#include "app/Device.h"
#include "app/KVDocumentManager.h"
#include "common/ResourceManager.h"
#include "platform/CameraDevice.h"
#include "platform/DeviceFacts.h"
#include "platform/PhotoLibrary.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Window.h"
#include "platform/vp/HUD.h"
#include "platform/vp/Preference.h"
#include "platform/vp/Utility.h"
#include "platform_main_loop.h"
#include "queue_app_core.h"
#include "screens_test_support.h"
#include "ui/capture/KVCanmeraViewControllerNew.h"
#include "ui/documents/KVDocumentEditViewControllerNew.h"
#include "ui/manager/PaperonManager.h"
#include "ui/processing/KVImageProcessViewControllerNew.h"

namespace {

using Kelvane::Mobile::App::KVDocumentSession;
using Kelvane::Mobile::UI::KVCanmeraViewControllerNew;
using Kelvane::Mobile::UI::KVDocumentEditViewControllerNew;
using Kelvane::Mobile::UI::KVImageProcessViewControllerNew;
using Kelvane::Mobile::UI::KVPageFormatHelper;
using Kelvane::Mobile::UI::KVPageFormatViewControllerNew;
using Kelvane::Mobile::UI::PaperonManager;
using Kelvane::Mobile::UI::QXUIPickViewController;
namespace fs = std::filesystem;
namespace platform = paperon::platform;
namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;
using platform::PhotoAuthorizationStatus;
using platform::PhotoLibrary;
using Screen = KVCanmeraViewControllerNew;

using QueueCore = paperon::test::QueueAppCore;

// cv::Mat takes rows before columns, so this is a portrait picture, 600 wide and 800 high. One
// flat grey has no edges that could pass for a page.
cv::Mat plainScene() { return cv::Mat(800, 600, CV_8UC3, cv::Scalar(60, 60, 60)); }

// The import tests' fixture. queue_, clock_, app_ and advance() are inherited from KitTest; this
// class adds a camera, a folder of photos, a library over it and the screen in its navigation
// controller. library_, navigation_, root_ and screen_ start out null, and a test fills just those
// it needs through makeLibrary() and show().
class CameraImport : public paperon::test::KitTest {
  protected:
    CameraImport() {
        // The camera environment is static state shared by the tests of this process, so it is
        // emptied before this test's own device goes in.
        platform::CameraEnvironment::reset();
        platform::DeviceFacts facts;
        // A fixed memory size replaces what the machine running the test would report, so code
        // that asks for it gets the same answer everywhere.
        facts.physicalMemoryBytes = 8000000000ull;
        platform::DeviceFacts::setOverride(facts);
        // The device gets the address of the fixture's queue. The environment keeps hold of the
        // device after this block, which is why the destructor resets the environment again while
        // queue_ still exists.
        auto device =
            std::make_shared<platform::CaptureDevice>(platform::CaptureDeviceConfig{}, &queue_);
        device->setFrameSource(platform::FrameSource::fromList({plainScene()}));
        platform::CameraEnvironment::setVideoDevices({device});
        platform::CameraEnvironment::setCameraSourceAvailable(true);
    }
    ~CameraImport() override {
        // The done callbacks set by the tests capture vectors of the test body by reference, and
        // those are gone by now. The callback has to be cleared before the drain below, which
        // could still run a late answer.
        PaperonManager::setDoneCallBack({});
        // These two only drop the fixture's own handles. The window still owns the root until the
        // next line but one takes it away, and the drain then runs the work this leaves on the
        // queue.
        root_.reset();
        screen_.reset();
        app_->keyWindow().setRootViewController(nullptr);
        queue_.drain();
        // The worker has to finish while the library is still installed as the shared one. Tests
        // that never called makeLibrary() have no library to wait for.
        if (library_) library_->waitUntilIdle();
        PhotoLibrary::setShared(nullptr);
        library_.reset();
        // Session tasks run on the core's task queue. Once it has stopped, the second drain picks
        // up what its tasks or the library's worker posted after the first one.
        core_.taskQueue()->waitUntilStopped();
        queue_.drain();
        // The resource manager is a singleton, and two tests point it at temporary folders that
        // have been removed by now. It is put back so that the next test does not inherit such a
        // path.
        Kelvane::Mobile::ResourceManager::Instance()->setDocumentPath("");
        platform::CameraEnvironment::reset();
        platform::DeviceFacts::setOverride(std::nullopt);
    }

    // A library of these files, the first the newest.
    void makeLibrary(const std::vector<std::pair<std::string, cv::Mat>>& files) {
        // Taken once, so that the ages set below differ by whole minutes and do not depend on how
        // long the writing takes.
        auto now = fs::file_time_type::clock::now();
        for (size_t i = 0; i < files.size(); ++i) {
            const fs::path path = photos_.path() / files[i].first;
            // An empty Mat stands for an unreadable photo: the file gets its picture name but
            // holds plain text. The stream is a temporary, so it is closed, and the text is on
            // disk, at the end of the statement.
            if (files[i].second.empty())
                std::ofstream(path) << "not a picture";
            else
                cv::imwrite(path.string(), files[i].second);
            // File i is made i minutes old: three files get ages 0, 1 and 2, so their place in the
            // list decides their order. This must follow the writing, which sets the time itself.
            fs::last_write_time(path, now - std::chrono::minutes(i));
        }
        // Created after the files are in place. It becomes the shared library, and library_ keeps
        // a handle for setting delays and access and for waiting on its worker.
        library_ = std::make_shared<PhotoLibrary>(photos_.path().string(), queue_);
        PhotoLibrary::setShared(library_);
    }
    static cv::Mat picture(int width, int height) {
        // The arguments are width then height, but Mat wants rows first. For picture(300, 600) the
        // dark box is 150 x 300 at (75, 150), centred on the light ground. The proportions are
        // what the tests later tell pages apart by.
        cv::Mat bgr(height, width, CV_8UC3, cv::Scalar(235, 235, 235));
        cv::rectangle(bgr, cv::Rect(width / 4, height / 4, width / 2, height / 2),
                      cv::Scalar(40, 40, 40), cv::FILLED);
        return bgr;
    }

    // The screen inside a kit navigation controller presented over a root.
    Screen& show(Screen::Session session = nullptr, bool fromEditor = false) {
        // withEditScreen() adds the edit screen to the services. Done in the plain flow needs it;
        // a test further down leaves it out and sees the camera stay.
        screen_ = std::make_shared<Screen>(
            KVDocumentEditViewControllerNew::withEditScreen(Screen::Services{&core_, {}, &clock_}));
        // The session and the editor flag are set before the screen is presented, so that it finds
        // them when it appears. A null session is the usual start, where the first pages bring one
        // into being.
        screen_->setDocumentSession(std::move(session));
        screen_->setIsOpenFromEditor(fromEditor);
        navigation_ = std::make_shared<vp::QDNavigationController>(screen_);
        navigation_->setModalPresentationStyle(ui::PresentationStyle::FullScreen);
        root_ = std::make_shared<ui::ViewController>();
        app_->keyWindow().setRootViewController(root_);
        // The root has to be in the window before it presents anything. EXPECT is used because
        // ASSERT returns without a value and so cannot stand in a function that returns a
        // reference.
        EXPECT_TRUE(root_->present(navigation_, false));
        // Laying out gives the buttons their frames before a test taps them, and the drain runs
        // what the appearance queued.
        navigation_->view().layoutIfNeeded();
        queue_.drain();
        // Good until the next show(), which puts another screen into screen_; tests that call it
        // twice take the new reference.
        return *screen_;
    }
    Screen::Session sessionWith(int pages) {
        auto session = KVDocumentSession::createNewDocument(&core_);
        for (int i = 0; i < pages; ++i) {
            // Pages are 300 wide and 400 high. The first channel is 40 * i, so page 0 has 0 and
            // page 1 has 40, and neighbouring pages differ in colour as well as in place.
            platform::PlatformImage page(cv::Mat(400, 300, CV_8UC3, cv::Scalar(40 * i, 200, 90)),
                                         platform::ColorModel::RGB);
            page.setMetaData({100, 100, 3});  // as processed pages carry it
            session->addPage(page);
        }
        return session;
    }

    // Moves the clock on until pred holds (transitions and answers end on it).
    bool waitMoving(const std::function<bool()>& pred) {
        // At most 600 steps of 50, so 30000 on the manual clock. A condition that does not come
        // true ends in a failed check and not in a test that hangs.
        for (int step = 0; step < 600; ++step) {
            if (pred()) return true;
            // The library answers on a thread of its own, which the manual clock does not drive.
            // Waiting for it first keeps the clock from running ahead of an answer still being
            // worked out.
            if (library_) library_->waitUntilIdle();
            advance(50);
            queue_.runUntil(pred, 50);
        }
        // One last look, as the final step may have been the one that made it true.
        return pred();
    }
    // What the camera's navigation controller presents for it.
    ui::ViewController* presented() { return navigation_->presentedViewController(); }
    // Null when nothing is presented, when something other than a navigation controller is, or
    // when its top screen is not the picker. A dynamic_cast of null gives null, so wait conditions
    // can call this at any moment after show().
    QXUIPickViewController* picker() {
        auto* nav = dynamic_cast<ui::NavigationController*>(presented());
        return nav ? dynamic_cast<QXUIPickViewController*>(nav->topViewController()) : nullptr;
    }
    ui::AlertController* alert() {
        // Asks for the topmost controller of the whole scene, so an alert is found whichever
        // screen presented it. Any other controller on top gives null.
        auto* top = vp::currentSceneTopMostViewController();
        return dynamic_cast<ui::AlertController*>(top);
    }
    // An alert that has come up and can be answered.
    bool alertShown() {
        return waitMoving([&] {
            // An alert on its way in already counts as topmost. Its presenter must be set and the
            // transition over before a test calls choose() on it.
            return alert() && alert()->presentingViewController() && !alert()->isBeingPresented();
        });
    }
    // The root presents the camera's navigation controller itself, so having nothing presented
    // means the camera has closed.
    bool screenGone() { return root_->presentedViewController() == nullptr; }
    // Picks these items of the grid and taps Done.
    void pick(const std::vector<int>& items) {
        // A failed ASSERT in here returns from pick() alone and the calling test goes on, so the
        // tests check the outcome for themselves.
        ASSERT_TRUE(screen_->albumBtn()->tap());
        ASSERT_TRUE(waitMoving([&] { return picker() && picker()->isVisible(); }));
        // Lets the picker's transition end before it is used.
        advance(1000);
        // The pair is section and item. Item 0 is the newest photo, the first one given to
        // makeLibrary().
        for (int item : items) picker()->didSelectItem(*picker()->contentView(), {0, item});
        ASSERT_TRUE(picker()->doneBtn()->tap());
    }

    // Members are destroyed from the bottom up: the screen, the root and the navigation controller
    // go before the library, its folder and the core they work with. Keep that order when adding
    // one.
    paperon::test::PlatformMainLoop loop_;
    QueueCore core_{queue_};
    paperon::test::ScopedTempDir photos_;
    std::shared_ptr<PhotoLibrary> library_;
    std::shared_ptr<vp::QDNavigationController> navigation_;
    std::shared_ptr<ui::ViewController> root_;
    std::shared_ptr<Screen> screen_;
};

// Three picked, the second unreadable, the answers held back so they come
// last-first: two pages in the picker's order, one nil counted, no alert.
TEST_F(CameraImport, PickedPhotosBecomePagesInPositionOrderWhateverTheArrival) {
    makeLibrary(
        {{"tall.png", picture(300, 600)}, {"broken.png", {}}, {"wide.png", picture(600, 300)}});
    Screen& s = show();
    // The newest photo, picked first, is answered 900 later than the others. Pages added in order
    // of arrival would put the wide one first.
    library_->setAnswerDelay([](const platform::PhotoAsset& asset) {
        return asset.path.find("tall") != std::string::npos ? int64_t{900} : int64_t{0};
    });
    pick({0, 1, 2});
    // The flag stays set from the opening of the picker until the import is over, which keeps the
    // shutter from firing in between.
    EXPECT_TRUE(s.cameraTriggered());
    // show() was given no session, so one exists only once the import has made it. Both conditions
    // are needed, since a session alone does not say that the last answer is in.
    ASSERT_TRUE(waitMoving([&] { return s.documentSession() && !s.isImporting(); }));
    // Three picked less one unreadable makes two pages. The unreadable one is counted and leaves
    // no gap between its neighbours.
    EXPECT_EQ(2, s.documentSession()->pageCount());
    EXPECT_EQ(1, s.imageNilCounts());
    const auto first = s.documentSession()->imageForPage(0);
    const auto second = s.documentSession()->imageForPage(1);
    EXPECT_GT(first.height(), first.width());  // tall.png, though it came last
    EXPECT_GT(second.width(), second.height());
    EXPECT_EQ(nullptr, alert());
    EXPECT_FALSE(s.cameraTriggered());
    EXPECT_FALSE(s.isWaiting());
    EXPECT_EQ(nullptr, vp::HUD::current(s.view()));
    EXPECT_EQ(nullptr, presented());  // no processing screen
    EXPECT_EQ("2", s.countLabel()->text().value_or(""));
}

// With no page to add, the import must not leave an empty session behind, and the shutter must be
// free even while the alert is still up.
TEST_F(CameraImport, NoReadablePhotoGivesOneAlertAndFreesTheShutter) {
    makeLibrary({{"a.png", {}}, {"b.png", {}}});
    Screen& s = show();
    pick({0, 1});
    ASSERT_TRUE(alertShown());
    EXPECT_EQ(vp::Utility::localizedString("kWarning"), alert()->alertTitle().value_or(""));
    EXPECT_EQ(vp::Utility::localizedString("kOK"), alert()->message().value_or(""));
    EXPECT_EQ(nullptr, s.documentSession());
    EXPECT_FALSE(s.cameraTriggered());
    // Closing the alert must not bring up another: two photos failed, but one message answers for
    // both.
    ASSERT_TRUE(alert()->choose(0));
    advance(1000);
    EXPECT_EQ(nullptr, alert());
}

TEST_F(CameraImport, LeavingThePickerWithoutPhotosFreesTheShutter) {
    makeLibrary({{"a.png", picture(300, 400)}});
    Screen& s = show();
    ASSERT_TRUE(s.albumBtn()->tap());
    ASSERT_TRUE(waitMoving([&] { return picker() && picker()->isVisible(); }));
    advance(1000);
    // Opening the picker has already taken the shutter. Going back delivers no photos, so the
    // release has to come from the picker's leaving and not from an import.
    EXPECT_TRUE(s.cameraTriggered());
    ASSERT_TRUE(picker()->backBtn()->tap());
    ASSERT_TRUE(waitMoving([&] { return presented() == nullptr; }));
    EXPECT_FALSE(s.cameraTriggered());
}

TEST_F(CameraImport, LibraryAccessDecidesWhetherThePickerOpens) {
    // One case: the access the library starts with, what it would answer if asked, and which of
    // the two things should come up.
    struct Row {
        PhotoAuthorizationStatus status;
        PhotoAuthorizationStatus answer;
        bool picker;
        bool alert;
    };
    // Denied and Restricted are settled, so the screen explains and offers the settings.
    // NotDetermined makes the screen ask: a yes opens the picker, while a no given this moment
    // brings neither picker nor alert. Limited access is enough to pick from.
    const Row rows[] = {
        {PhotoAuthorizationStatus::Denied, PhotoAuthorizationStatus::Denied, false, true},
        {PhotoAuthorizationStatus::Restricted, PhotoAuthorizationStatus::Denied, false, true},
        {PhotoAuthorizationStatus::NotDetermined, PhotoAuthorizationStatus::Authorized, true,
         false},
        {PhotoAuthorizationStatus::NotDetermined, PhotoAuthorizationStatus::Denied, false, false},
        {PhotoAuthorizationStatus::Limited, PhotoAuthorizationStatus::Limited, true, false},
    };
    makeLibrary({{"a.png", picture(300, 400)}});
    for (const Row& row : rows) {
        // Names the failing row by a single number, the status times ten plus the answer.
        SCOPED_TRACE(static_cast<int>(row.status) * 10 + static_cast<int>(row.answer));
        library_->setAuthorizationStatus(row.status);
        library_->setAuthorizationAnswer(row.answer);
        // A fresh screen and root for each row, so a picker or alert left up by the row before is
        // no longer in the way.
        Screen& s = show();
        ASSERT_TRUE(s.albumBtn()->tap());
        // The library answers on its worker; the picker comes up on the clock.
        for (int step = 0; step < 10; ++step) {
            // A fixed ten rounds and not waitMoving(), because one row expects nothing to appear
            // and so has no condition to wait for.
            library_->waitUntilIdle();
            advance(100);
        }
        EXPECT_EQ(row.picker, picker() != nullptr);
        EXPECT_EQ(row.alert, alert() != nullptr);
        if (row.alert) {
            EXPECT_EQ(vp::Utility::localizedString("kALBUM"), alert()->message().value_or(""));
            // The counter belongs to app_, which lives through the whole loop. Two rows open the
            // settings, so the check is on the difference and not on a total.
            const int before = app_->settingsOpened();
            ASSERT_TRUE(alert()->choose(1));  // "kGoSetting"
            advance(1000);
            EXPECT_EQ(before + 1, app_->settingsOpened());
        }
    }
}

TEST_F(CameraImport, TheStripOpensAPageAndDeletesTheLastOne) {
    Screen& s = show(sessionWith(2));
    // Section 0, item 1 is the second of the two pages. The screen has to remember this number,
    // since the processing screen's answer does not carry it.
    s.didSelectItemOfCollectionView({0, 1});
    ASSERT_TRUE(waitMoving([&] { return presented() != nullptr; }));
    advance(1000);
    EXPECT_EQ(1, s.pageInProcessor());
    auto* nav = dynamic_cast<ui::NavigationController*>(presented());
    ASSERT_NE(nullptr, nav);
    auto* processing = dynamic_cast<KVImageProcessViewControllerNew*>(nav->topViewController());
    ASSERT_NE(nullptr, processing);
    // A nil answer leaves the page, a picture replaces page 1.
    s.processImageViewDidFinishWithResult(nullptr);
    EXPECT_EQ(300, s.documentSession()->imageForPage(1).width());
    const ui::Image wide(platform::PlatformImage(cv::Mat(100, 500, CV_8UC3, cv::Scalar(1, 2, 3)),
                                                 platform::ColorModel::RGB));
    // The answer is handed over directly while the processing screen is still up. The new picture
    // is 500 wide against the pages' 300, so the widths show that page 1 changed and page 0 did
    // not.
    s.processImageViewDidFinishWithResult(&wide);
    EXPECT_EQ(500, s.documentSession()->imageForPage(1).width());
    EXPECT_EQ(300, s.documentSession()->imageForPage(0).width());
    ASSERT_TRUE(processing->cancelBtn()->tap());
    ASSERT_TRUE(waitMoving([&] { return presented() == nullptr; }));
    // The two pages have the numbers 0 and 1, so 2 is just past the end.
    s.didSelectItemOfCollectionView({0, 2});  // no such page
    EXPECT_EQ(nullptr, presented());

    // The later page goes first, so that 0 still means the same page afterwards. The second call
    // removes the last page, which must also hide the strip and switch Done off.
    s.deleteItemOfCollectionView(1);
    s.deleteItemOfCollectionView(0);
    EXPECT_EQ(0, s.documentSession()->pageCount());
    EXPECT_TRUE(s.cameraThumbnailContentView().isHidden());
    EXPECT_FALSE(s.completeBtn()->isEnabled());
}

TEST_F(CameraImport, TheFormatScreensAnswerIsStoredAfterItHasGone) {
    // Stored before the screen is made, because the format button is disabled while auto-detect is
    // off and a tap on it would do nothing.
    vp::Preference::setIntValue("DoduvErARA", "detectAuto", 1);
    Screen& s = show();
    ASSERT_TRUE(s.formatSizeBtn()->tap());
    ASSERT_TRUE(waitMoving([&] { return presented() != nullptr; }));
    EXPECT_EQ(ui::PresentationStyle::FullScreen, presented()->modalPresentationStyle());
    EXPECT_TRUE(s.cameraTriggered());
    auto* nav = dynamic_cast<ui::NavigationController*>(presented());
    auto* format = dynamic_cast<KVPageFormatViewControllerNew*>(nav->topViewController());
    ASSERT_NE(nullptr, format);
    advance(1000);
    // Closed without a choice: nothing changes.
    s.pageFomatViewController(*format, nullptr);
    ASSERT_TRUE(waitMoving([&] { return presented() == nullptr; }));
    EXPECT_FALSE(s.cameraTriggered());
    EXPECT_EQ("Original", s.pageFormat()->name());
    EXPECT_EQ("Original", KVPageFormatHelper::getStoredFormat()->name());

    ASSERT_TRUE(s.formatSizeBtn()->tap());
    ASSERT_TRUE(waitMoving([&] { return presented() != nullptr; }));
    advance(1000);
    nav = dynamic_cast<ui::NavigationController*>(presented());
    format = dynamic_cast<KVPageFormatViewControllerNew*>(nav->topViewController());
    s.pageFomatViewController(*format,
                              Kelvane::Mobile::UI::KVPageFormat::pageFormatWith("A5", 148, 210));
    // Checked straight after the call, before the clock moves. The camera holds the choice back
    // until the format screen has been dismissed, and only then takes it over and stores it.
    EXPECT_EQ("Original", KVPageFormatHelper::getStoredFormat()->name());  // not before it went
    ASSERT_TRUE(waitMoving([&] { return presented() == nullptr; }));
    EXPECT_EQ("A5", s.pageFormat()->name());
    EXPECT_EQ("A5", KVPageFormatHelper::getStoredFormat()->name());
    EXPECT_FALSE(s.cameraTriggered());
}

TEST_F(CameraImport, CancelAsksOnlyWhenPagesWouldBeLost) {
    // No session was given, so there is nothing to lose and Cancel closes without a question.
    show();
    ASSERT_TRUE(screen_->cancelBtn()->tap());
    EXPECT_EQ(nullptr, alert());
    ASSERT_TRUE(waitMoving([&] { return screenGone(); }));

    Screen& s = show(sessionWith(1));
    ASSERT_TRUE(s.cancelBtn()->tap());
    ASSERT_TRUE(alertShown());
    EXPECT_EQ(vp::Utility::localizedString("kScanUnSaveTitle"), alert()->alertTitle().value_or(""));
    EXPECT_EQ(vp::Utility::localizedString("kScanUnSaveMsg"), alert()->message().value_or(""));
    // Button 0 keeps the camera and its page, button 1 throws them away. The first answer comes
    // first so that the same screen can be asked again.
    ASSERT_TRUE(alert()->choose(0));  // "kCancel"
    advance(1000);
    EXPECT_FALSE(screenGone());
    EXPECT_EQ(1, s.documentSession()->pageCount());
    ASSERT_TRUE(s.cancelBtn()->tap());
    ASSERT_TRUE(alertShown());
    ASSERT_TRUE(alert()->choose(1));  // "kDiscard"
    ASSERT_TRUE(waitMoving([&] { return screenGone(); }));
}

TEST_F(CameraImport, DoneFromTheEditorOnlyCloses) {
    // The test keeps its own handle, so the pages can be counted after the screen has closed.
    auto session = sessionWith(2);
    Screen& s = show(session, true);
    ASSERT_TRUE(s.completeBtn()->tap());
    ASSERT_TRUE(waitMoving([&] { return screenGone(); }));
    EXPECT_EQ(2, session->pageCount());
}

TEST_F(CameraImport, DoneInThePlainFlowHandsTheSessionToTheEditScreen) {
    auto session = sessionWith(1);
    Screen& s = show(session);
    ASSERT_TRUE(s.completeBtn()->tap());
    ASSERT_TRUE(waitMoving([&] {
        // The pointer turns into the condition's bool: null while the camera is still on top.
        return dynamic_cast<KVDocumentEditViewControllerNew*>(navigation_->topViewController());
    }));
    auto* edit = dynamic_cast<KVDocumentEditViewControllerNew*>(navigation_->topViewController());
    EXPECT_EQ(session, edit->documentSession());
    // The session holds its delegate weakly. Taking over the session includes taking over its
    // messages, which until now went to the camera.
    EXPECT_EQ(edit->sessionDelegate(), session->delegate().lock());
    // The camera stays beneath the edit screen; it is pushed over and not replaced.
    EXPECT_EQ(2u, navigation_->viewControllers().size());
}

// Opened without the document screens' edit screen (no opener filled it in
// its services), Done in the plain flow keeps the camera and its pages.
TEST_F(CameraImport, DoneWithoutAnEditScreenKeepsTheCameraAndItsPages) {
    auto session = sessionWith(1);
    // Built by hand, since show() always adds the edit screen to the services.
    screen_ = std::make_shared<Screen>(Screen::Services{&core_, {}, &clock_});
    screen_->setDocumentSession(session);
    navigation_ = std::make_shared<vp::QDNavigationController>(screen_);
    root_ = std::make_shared<ui::ViewController>();
    app_->keyWindow().setRootViewController(root_);
    ASSERT_TRUE(root_->present(navigation_, false));
    queue_.drain();
    ASSERT_TRUE(screen_->completeBtn()->tap());
    // Nothing is expected to happen, so there is no condition to wait for. The clock just moves
    // far enough for a transition, had one begun.
    advance(1000);
    EXPECT_EQ(screen_.get(), navigation_->topViewController());
    EXPECT_EQ(1u, navigation_->viewControllers().size());
    EXPECT_FALSE(screenGone());
    EXPECT_EQ(1, session->pageCount());
}

// Presented bare (as the start page shows it), the camera puts the edit
// screen at the root of a stack of its own.
TEST_F(CameraImport, DoneWithoutANavigationControllerPresentsTheEditScreenInOne) {
    auto session = sessionWith(1);
    screen_ = std::make_shared<Screen>(
        KVDocumentEditViewControllerNew::withEditScreen(Screen::Services{&core_, {}, &clock_}));
    screen_->setDocumentSession(session);
    root_ = std::make_shared<ui::ViewController>();
    app_->keyWindow().setRootViewController(root_);
    // Presented without a navigation controller around it. navigation_ stays null in this test, so
    // presented() and picker() cannot be used.
    ASSERT_TRUE(root_->present(screen_, false));
    queue_.drain();
    ASSERT_TRUE(screen_->completeBtn()->tap());
    ASSERT_TRUE(waitMoving([&] { return screen_->presentedViewController() != nullptr; }));
    auto* stack = dynamic_cast<vp::QDNavigationController*>(screen_->presentedViewController());
    ASSERT_NE(nullptr, stack);
    ASSERT_EQ(1u, stack->viewControllers().size());
    auto* edit = dynamic_cast<KVDocumentEditViewControllerNew*>(stack->topViewController());
    ASSERT_NE(nullptr, edit);
    EXPECT_EQ(session, edit->documentSession());
}

// With the host's done callback: a PDF under "Scan-Done " and the time, in
// the document list, copied to the manager's documents folder; with no
// save-as request pending the camera closes.
TEST_F(CameraImport, DoneForTheHostSavesListsCopiesAndCloses) {
    paperon::test::ScopedTempDir saved, hostFolder;
    Kelvane::Mobile::ResourceManager::Instance()->setDocumentPath(saved.path().string());
    PaperonManager& manager = PaperonManager::shareManager();
    // The manager is a singleton too. Its path and list are kept here and put back below, before
    // the results are checked, because a failed ASSERT there would leave the test at once.
    const auto oldPath = manager.documentPath();
    const auto oldList = manager.documentManager();
    manager.setDocumentPath(hostFolder.path().string());
    auto list = Kelvane::Mobile::App::KVDocumentManager::init(&core_);
    manager.setDocumentManager(list);
    // Each call is recorded, so that a second one would show up in the count.
    std::vector<std::pair<std::optional<PaperonManager::Error>, std::optional<std::string>>> calls;
    PaperonManager::setDoneCallBack(
        [&](auto const& error, auto const& path) { calls.emplace_back(error, path); });
    Screen& s = show(sessionWith(2));
    ASSERT_TRUE(s.completeBtn()->tap());
    // Saving is not finished when the tap returns; the loading indicator must already be up to
    // cover the wait.
    EXPECT_TRUE(vp::HUD::current(s.view()) && vp::HUD::current(s.view())->isLoading());
    ASSERT_TRUE(waitMoving([&] { return !calls.empty(); }));
    ASSERT_TRUE(waitMoving([&] { return screenGone(); }));
    manager.setDocumentPath(oldPath);
    manager.setDocumentManager(oldList);

    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(std::nullopt, calls[0].first);
    ASSERT_TRUE(calls[0].second);
    const fs::path target = *calls[0].second;
    EXPECT_EQ(hostFolder.path(), target.parent_path());
    // rfind() with position 0 looks only at the start of the name, so 0 means that the name begins
    // with this text.
    EXPECT_EQ(0u, target.filename().string().rfind("Scan-Done ", 0)) << target;
    EXPECT_EQ(".pdf", target.extension());
    EXPECT_TRUE(fs::exists(target));
    EXPECT_TRUE(fs::exists(saved.path() / target.filename()));
    bool listed = false;
    // Documents are listed without their extension, so the comparison is with the file name less
    // ".pdf".
    for (const auto& document : list->documents())
        listed = listed || document->documentName() == target.stem().string();
    EXPECT_TRUE(listed);
    // An outside check that the copy is a well-formed PDF. It needs the qpdf program on the
    // machine running the tests; its output is printed if it finds fault.
    auto check = paperon::test::runCommand("qpdf --check '" + target.string() + "'");
    EXPECT_EQ(0, check.exitCode) << check.output;
}

// A save that fails leaves no indicator, keeps the pages and tells the host.
TEST_F(CameraImport, AFailedSaveTellsTheHostAndKeepsThePages) {
    paperon::test::ScopedTempDir scratch;
    // A plain file takes the place where a folder would be needed, so a path beneath it cannot be
    // created. Unlike missing permissions, this fails for every user.
    const fs::path notAFolder = scratch.path() / "file";
    std::ofstream(notAFolder) << "x";
    Kelvane::Mobile::ResourceManager::Instance()->setDocumentPath((notAFolder / "docs").string());
    std::vector<std::optional<PaperonManager::Error>> errors;
    PaperonManager::setDoneCallBack(
        [&](auto const& error, auto const&) { errors.push_back(error); });
    Screen& s = show(sessionWith(2));
    ASSERT_TRUE(s.completeBtn()->tap());
    ASSERT_TRUE(waitMoving([&] { return !errors.empty(); }));
    // Gives the indicator time to go and the screen time to close, so that the checks below would
    // notice a camera that closed after a failure.
    advance(1000);
    EXPECT_TRUE(errors[0].has_value());
    EXPECT_EQ(nullptr, vp::HUD::current(s.view()));
    EXPECT_FALSE(screenGone());
    EXPECT_EQ(2, s.documentSession()->pageCount());
}

}  // namespace
