// The recent-documents screen by taps and the manual clock over PDFs saved
// through a real session into a temporary documents folder: the list
// (backwards, its times, the empty text), the more panel, delete, a missing
// file, opening a document under the loading indicator (and a load that
// fails), the scan button by camera access, and Back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <opencv2/imgproc.hpp>

#include "app/AppCore.h"
#include "app/Device.h"
#include "app/KVDocument.h"
#include "app/KVDocumentSession.h"
#include "app/ListEntry.h"
#include "common/ResourceManager.h"
#include "platform/CameraAuthorization.h"
#include "platform/Strings.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Window.h"
#include "platform/vp/Controllers.h"
#include "platform/vp/HUD.h"
#include "platform/vp/Theme.h"
#include "platform_main_loop.h"
#include "queue_app_core.h"
#include "screens_test_support.h"
#include "ui/KVDocumentSessionRename.h"
#include "ui/capture/KVCanmeraViewControllerNew.h"
#include "ui/documents/CreatePDFViewControllerNew.h"
#include "ui/documents/KVDocumentEditViewControllerNew.h"
#include "ui/manager/PaperonManager.h"

namespace recent_documents_test {

namespace {

namespace fs = std::filesystem;
namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;
using Kelvane::Mobile::App::KVDocument;
using Kelvane::Mobile::App::KVDocumentSession;
using Kelvane::Mobile::App::KVDocumentSessionDelegate;
using Kelvane::Mobile::UI::CreatePDFViewControllerNew;
using Kelvane::Mobile::UI::KVCanmeraViewControllerNew;
using Kelvane::Mobile::UI::KVDocumentEditViewControllerNew;
using Kelvane::Mobile::UI::KVTransListCell;
using Kelvane::Mobile::UI::PaperonManager;
using paperon::platform::CameraAuthorization;
using Status = paperon::platform::CameraAuthorizationStatus;

using TestCore = paperon::test::QueueAppCore;

// Puts PDFs in a Documents folder, presents the screen on a bare root and checks what its taps
// change in the list, on disk and in what is shown. A test lays out its files, calls show(), taps,
// and then lets settle() or queue_.runUntil() carry the work through before it reads presented(),
// alert() or hud(). The document path, the camera access state, the theme and PaperonManager's
// current manager and session belong to the whole process, so the fixture puts them back after
// each test. Screens and sessions hold a plain pointer to the fixture's core, which therefore has
// to go last.
std::string text(const char* key) { return paperon::platform::Strings::shared()->localized(key); }

// Being a fatal check in a helper, the ASSERT ends only this function; the calling test runs on
// with the file's old time.
void setModified(const fs::path& path, std::time_t seconds) {
    // utimensat takes the access time first and the modification time second. Both get the same
    // whole second.
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0)) << path;
}

class RecentDocuments : public paperon::test::KitTest {
  protected:
    void SetUp() override {
        // Access state is static, so a status or answer set by an earlier test would otherwise
        // still count here.
        CameraAuthorization::reset();
        documents_ = environment_.home() / "Documents";
        fs::create_directories(documents_);
        // The path has to be set before a session saves or a screen lists documents; savePdf()
        // looks for its result in this folder.
        Kelvane::Mobile::ResourceManager::Instance()->setDocumentPath(documents_.string());
        core_ = std::make_unique<TestCore>(queue_);
        app_->keyWindow().setRootViewController(root_);
        queue_.drain();
    }
    void TearDown() override {
        // An access request may still be under way. It is awaited while the screen and the core
        // that its answer may reach still exist.
        CameraAuthorization::waitUntilIdle();
        // Tests may end with the screen still up or already dismissed, so the root is asked first.
        if (root_->presentedViewController()) root_->dismiss(false);
        settle();
        // The screen was given core_.get(), so the fixture lets go of it well before the core is
        // destroyed.
        screen_.reset();
        app_->keyWindow().setRootViewController(nullptr);
        PaperonManager& manager = PaperonManager::shareManager();
        // The shared manager outlives the test. Left alone, it would carry this test's document
        // manager and session, made on a core about to be deleted, into the next one.
        manager.setDocumentManager(nullptr);
        manager.setDocumentSession(nullptr);
        // The order matters: first the tasks end, then the drain runs what they posted to the main
        // queue, and only then may the core go.
        core_->taskQueue()->waitUntilStopped();
        queue_.drain();
        core_.reset();
        Kelvane::Mobile::ResourceManager::Instance()->setDocumentPath("");
        CameraAuthorization::reset();
        vp::Theme::reset();
    }

    // Saves a two-page PDF through a session, as the screens do; its path.
    fs::path savePdf(const std::string& name) {
        auto session = KVDocumentSession::createNewDocument(core_.get());
        // Two shades make two pages, which is the page count the edit screen test expects after
        // loading. Each is 120 wide and 160 high, since cv::Mat takes rows first.
        for (int shade : {90, 200}) {
            cv::Mat pixels(160, 120, CV_8UC3, cv::Scalar(shade, shade, shade));
            cv::rectangle(pixels, cv::Rect(20, 30, 60, 20), cv::Scalar(0, 0, 0), cv::FILLED);
            paperon::platform::PlatformImage page(pixels, paperon::platform::ColorModel::RGB);
            page.setMetaData({200, 200, 3});
            session->addPage(page);
        }
        // The session holds its delegate weakly, as the lock() on session->delegate() in a later
        // test shows. This local keeps the delegate alive until the answer has come.
        auto delegate = std::make_shared<KVDocumentSessionDelegate>();
        std::shared_ptr<KVDocument> saved;
        std::string error;
        delegate->didFinishSavingDocument = [&](KVDocumentSession&, std::shared_ptr<KVDocument> d) {
            saved = d;
        };
        delegate->didFailSavingDocument = [&](KVDocumentSession&, std::string const&,
                                              std::string const& e) { error = e; };
        session->setDelegate(delegate);
        session->saveAsPDF(name);
        // Either callback ends the wait, so a failed save is reported by the next line at once and
        // not by running into the limit. The checks are EXPECTs because fatal ones cannot be used
        // in a function that returns a value.
        EXPECT_TRUE(queue_.runUntil([&] { return saved || !error.empty(); }, 120000));
        EXPECT_EQ("", error);
        const fs::path path = documents_ / (name + ".pdf");
        EXPECT_TRUE(fs::exists(path)) << path;
        return path;
    }
    // Documents A, B and C: one saved, the others its copies.
    void saveThree() {
        // The list is made from the files in the folder, so plain copies are enough and two slow
        // saves are spared. copy_file throws when its target exists, so a test can call this only
        // once.
        const fs::path a = savePdf("A");
        fs::copy_file(a, documents_ / "B.pdf");
        fs::copy_file(a, documents_ / "C.pdf");
    }

    // The screen, presented full screen on the root as a host does.
    CreatePDFViewControllerNew& show() {
        // The core and clock are passed as plain pointers and must outlive the screen. The
        // reference returned below is good for as long as screen_ holds this object.
        screen_ = std::make_shared<CreatePDFViewControllerNew>(
            KVCanmeraViewControllerNew::Services{core_.get(), {}, &clock_});
        root_->present(screen_, true);
        settle();
        return *screen_;
    }
    // Ends what transitions, thumbnail tasks and answers are due.
    void settle() {
        // One finished step can start another, such as a task whose result begins a transition, so
        // tasks and clock take turns. Six rounds of 300 ms move the clock by 1.8 s, well past the
        // 0.3 s slide of the more panel.
        for (int step = 0; step < 6; ++step) {
            core_->taskQueue()->drainQueue();
            advance(300);
        }
    }
    std::vector<std::string> rowTitles() {
        std::vector<std::string> titles;
        for (int row = 0; row < screen_->transList()->numberOfRows(0); ++row)
            titles.push_back(screen_->cellAt(row)->documentTitleLabel().text().value_or(""));
        return titles;
    }
    // What the screen itself has presented, not what the root has; the screen is the root's own
    // presented controller.
    ui::ViewController* presented() { return screen_->presentedViewController(); }
    // Null both when nothing is presented and when the presented controller is not an alert, so a
    // null here does not prove that the screen is uncovered.
    ui::AlertController* alert() { return dynamic_cast<ui::AlertController*>(presented()); }
    vp::HUD* hud() { return vp::HUD::current(screen_->view()); }

    fs::path documents_;
    paperon::test::PlatformMainLoop loop_;
    std::unique_ptr<TestCore> core_;
    std::shared_ptr<ui::ViewController> root_ = std::make_shared<ui::ViewController>();
    // Declared after core_, so that even without TearDown the screen would be destroyed first.
    std::shared_ptr<CreatePDFViewControllerNew> screen_;
};

TEST_F(RecentDocuments, AnEmptyFolderShowsNoFilesYetAndTapsDoNothing) {
    CreatePDFViewControllerNew& screen = show();
    EXPECT_EQ(0, screen.transList()->numberOfRows(0));
    auto* empty = screen.transList()->findByIdentifierAs<ui::Label>("vp.empty");
    ASSERT_NE(nullptr, empty);
    EXPECT_FALSE(empty->isHidden());
    EXPECT_EQ(text("kNoFilesYet"), empty->text().value_or(""));
    // There is no row 0 to hit, so the tap itself is refused. The settling afterwards would bring
    // out anything it had started all the same.
    EXPECT_FALSE(screen.transList()->tapRow({0, 0}));
    settle();
    EXPECT_EQ(nullptr, presented());
    // The screen's manager is the one the framework now uses.
    ASSERT_NE(nullptr, screen.documentMgr());
    EXPECT_EQ(screen.documentMgr(), PaperonManager::shareManager().documentManager());
}

TEST_F(RecentDocuments, RowsRunBackwardsWithTheirTimesAndAreSixtyEightHigh) {
    saveThree();
    // Times in a zone half an hour off the hour, so the local time is used.
    auto zone = std::make_unique<paperon::test::ScopedVariable>("TZ", "IST-5:30");
    // The C library keeps the zone it has read, so it must be told to read TZ again. In TZ's
    // notation a minus sign means east of Greenwich: this zone is 5 h 30 min ahead of UTC.
    tzset();
    // Stamped before show(), so that the list is built with these times. B keeps the time of its
    // copying.
    setModified(documents_ / "A.pdf", 1700000000);  // 2023-11-14 22:13:20 UTC
    setModified(documents_ / "C.pdf", 1704067199);  // 2023-12-31 23:59:59 UTC
    CreatePDFViewControllerNew& screen = show();

    // B's file is the newest, so an order by time, latest first, would be B, C, A. The expected C,
    // B, A shows that the rows follow the names backwards.
    EXPECT_EQ((std::vector<std::string>{"C", "B", "A"}), rowTitles());
    EXPECT_TRUE(screen.transList()->findByIdentifier("vp.empty")->isHidden());
    // 23:59:59 UTC plus 5:30 is 05:29:59 on the next day, which here also moves the month and the
    // year.
    EXPECT_EQ("2024-01-01 05:29:59", screen.cellAt(0)->documentTimeLabel().text().value_or(""));
    // 22:13:20 plus 5:30 is 27:43:20, that is 03:43:20 on the 15th. Row 2 is A.
    EXPECT_EQ("2023-11-15 03:43:20", screen.cellAt(2)->documentTimeLabel().text().value_or(""));
    for (int row = 0; row < 3; ++row)
        EXPECT_DOUBLE_EQ(68, screen.transList()->rectForRow({0, row}).height());
    // The thumbnails made meanwhile show after the next reload.
    screen.reloadData();
    EXPECT_FALSE(screen.cellAt(0)->preImageView().image().empty());
    // The name is given without its extension: B is found although the file is B.pdf.
    EXPECT_TRUE(screen.fileWithNameDoesExist("B"));
    EXPECT_FALSE(screen.fileWithNameDoesExist("D"));
    // The variable is held by pointer so that it can end here, before the last tzset(), which must
    // already see the old TZ for later tests to run in the usual zone.
    zone.reset();
    tzset();
}

TEST_F(RecentDocuments, OneMorePanelAtATimeAndAnyTapClosesIt) {
    saveThree();
    CreatePDFViewControllerNew& screen = show();
    KVTransListCell& first = *screen.cellAt(0);
    KVTransListCell& second = *screen.cellAt(1);
    // The edge the panel is measured against: open, its right side lies here; closed, its left
    // side does, which puts it just outside the content.
    const double right = first.contentView().bounds().width();

    ASSERT_TRUE(first.moreBtn().tap());
    EXPECT_TRUE(first.showMoreContentView());
    EXPECT_TRUE(first.moreBtn().isHidden());
    EXPECT_FALSE(first.moreContentView().isHidden());
    // The frame has its final place as soon as the button is tapped. Only the animation checked
    // below still starts from the right edge.
    EXPECT_DOUBLE_EQ(right, first.moreContentView().frame().maxX());
    EXPECT_DOUBLE_EQ(first.deleteItem().frame().width() + 20,
                     first.moreContentView().frame().width());
    // It slides for 0.3 s of the clock.
    auto& layer = first.moreContentView().layer();
    ASSERT_NE(nullptr, layer.animation(KVTransListCell::kSlideAnimation));
    EXPECT_DOUBLE_EQ(right, layer.animation(KVTransListCell::kSlideAnimation)->fromValue);
    // 299 ms and then 1 ms pin the end down: the slide is still there just before 300 ms and gone
    // exactly at 300 ms.
    advance(299);
    EXPECT_NE(nullptr, layer.animation(KVTransListCell::kSlideAnimation));
    advance(1);
    EXPECT_EQ(nullptr, layer.animation(KVTransListCell::kSlideAnimation));
    // The two gestures exist only while a panel is open, so these pointers must be fetched again
    // after each opening.
    ASSERT_NE(nullptr, screen.tapGesture());
    ASSERT_NE(nullptr, screen.longPressGesture());

    // Opening the second closes the first.
    ASSERT_TRUE(second.moreBtn().tap());
    EXPECT_TRUE(second.showMoreContentView());
    EXPECT_FALSE(first.showMoreContentView());
    EXPECT_FALSE(first.moreBtn().isHidden());
    EXPECT_TRUE(first.moreContentView().isHidden());
    EXPECT_DOUBLE_EQ(right, first.moreContentView().frame().minX());
    // Still one tap and one long press: going from one open panel to the next must not pile up a
    // second pair.
    EXPECT_EQ(2u, screen.view().gestureRecognizers().size());

    // A tap anywhere closes it and takes the gestures away.
    ASSERT_TRUE(screen.tapGesture()->tap({20, 20}));
    EXPECT_FALSE(second.showMoreContentView());
    EXPECT_EQ(nullptr, screen.tapGesture());
    EXPECT_TRUE(screen.view().gestureRecognizers().empty());

    // So do a long press, a tap on a row (which opens nothing) and leaving.
    ASSERT_TRUE(first.moreBtn().tap());
    ASSERT_TRUE(screen.longPressGesture()->begin({200, 500}));
    EXPECT_FALSE(first.showMoreContentView());
    ASSERT_TRUE(first.moreBtn().tap());
    // The row accepts the tap, but with a panel open the tap is spent on closing it. Row 2 is a
    // document that would load otherwise, hence the settling before checking that nothing is
    // presented.
    ASSERT_TRUE(screen.transList()->tapRow({0, 2}));
    EXPECT_FALSE(first.showMoreContentView());
    settle();
    EXPECT_EQ(nullptr, presented());
    ASSERT_TRUE(first.moreBtn().tap());
    // Called by hand, as when the screen is being left, while it in fact stays up so that its
    // state can still be read.
    screen.viewWillDisappear(false);
    EXPECT_FALSE(first.showMoreContentView());
    EXPECT_TRUE(screen.view().gestureRecognizers().empty());
}

TEST_F(RecentDocuments, DeleteRemovesTheDocumentAndItsFileWithoutAsking) {
    saveThree();
    CreatePDFViewControllerNew& screen = show();
    // The cell belongs to a row that is about to go, so the reference is not used again after the
    // delete tap.
    KVTransListCell& row = *screen.cellAt(1);  // B
    ASSERT_TRUE(row.moreBtn().tap());
    ASSERT_TRUE(row.deleteItem().tap());
    // Nothing has been settled since the tap: the file, the row and the manager's entry must all
    // be gone by the time tap() returns.
    EXPECT_EQ(nullptr, presented());
    EXPECT_FALSE(fs::exists(documents_ / "B.pdf"));
    EXPECT_TRUE(fs::exists(documents_ / "A.pdf"));
    EXPECT_EQ((std::vector<std::string>{"C", "A"}), rowTitles());
    EXPECT_EQ(nullptr, screen.documentMgr()->documentByName("B"));
    EXPECT_TRUE(screen.view().gestureRecognizers().empty());
}

TEST_F(RecentDocuments, AMissingFileIsReportedAndOkDropsItsEntry) {
    saveThree();
    CreatePDFViewControllerNew& screen = show();
    // Removed only after the list was built. Before show() the file would not have been listed,
    // and there would be no row to tap.
    fs::remove(documents_ / "B.pdf");
    ASSERT_TRUE(screen.transList()->tapRow({0, 1}));
    settle();
    ASSERT_NE(nullptr, alert());
    EXPECT_EQ(text("kError"), alert()->alertTitle().value_or(""));
    EXPECT_EQ(text("kUnfoundOrCannotOpen"), alert()->message().value_or(""));
    EXPECT_EQ(nullptr, hud());
    // The entry stays while the alert is up and is dropped by its only tested answer, so the same
    // list is read again after choose(0).
    EXPECT_EQ((std::vector<std::string>{"C", "B", "A"}), rowTitles());
    ASSERT_TRUE(alert()->choose(0));
    settle();
    EXPECT_EQ(nullptr, presented());
    EXPECT_EQ((std::vector<std::string>{"C", "A"}), rowTitles());
    EXPECT_EQ(nullptr, screen.documentMgr()->documentByName("B"));
}

TEST_F(RecentDocuments, ARowLoadsUnderTheIndicatorThenTheEditScreenIsPresented) {
    saveThree();
    CreatePDFViewControllerNew& screen = show();
    ASSERT_TRUE(screen.transList()->tapRow({0, 2}));  // A
    // Checked straight after the tap, with no settling, which could already finish the load and
    // take the indicator away.
    ASSERT_NE(nullptr, hud());
    EXPECT_TRUE(hud()->isLoading());
    // A copy of the pointer, because the screen gives up its own once the edit screen has taken
    // over; the checks below need the session after that.
    auto session = screen.loadingSession();
    ASSERT_NE(nullptr, session);
    EXPECT_FALSE(session->isNewDocument());
    EXPECT_EQ(std::nullopt, Kelvane::Mobile::UI::rename(session));
    EXPECT_EQ(session, PaperonManager::shareManager().documentSession());

    // Waits for the load itself, whose length is not known to the clock. settle() then ends the
    // presentation it started.
    ASSERT_TRUE(queue_.runUntil([&] { return presented() != nullptr; }, 60000));
    settle();
    EXPECT_EQ(nullptr, hud());
    auto* navigation = dynamic_cast<vp::QDNavigationController*>(presented());
    ASSERT_NE(nullptr, navigation);
    EXPECT_TRUE(navigation->isNavigationBarHidden());
    EXPECT_EQ(ui::PresentationStyle::FullScreen, navigation->modalPresentationStyle());
    ASSERT_EQ(1u, navigation->viewControllers().size());
    auto edit = std::dynamic_pointer_cast<KVDocumentEditViewControllerNew>(
        navigation->viewControllers().front());
    ASSERT_NE(nullptr, edit);
    EXPECT_TRUE(edit->isDocumentEditModel());
    EXPECT_EQ(session, edit->documentSession());
    // The session must report to the edit screen from now on and no longer to the list that loaded
    // it.
    EXPECT_EQ(edit->sessionDelegate(), session->delegate().lock());
    EXPECT_EQ(2, session->pageCount());
    EXPECT_EQ("A", session->documentName().value_or(""));
    EXPECT_EQ(nullptr, screen.loadingSession());

    // Coming back shows the list anew.
    screen.documentMgr()->removeDocument(screen.documentMgr()->documentByName("C"));
    // The manager has two documents left but the table still counts three. The two rows found
    // after the return therefore prove a reload.
    EXPECT_EQ(3, screen.transList()->numberOfRows(0));
    ASSERT_TRUE(edit->discardBtn()->tap());
    settle();
    EXPECT_EQ(nullptr, presented());
    EXPECT_EQ((std::vector<std::string>{"B", "A"}), rowTitles());
}

TEST_F(RecentDocuments, ALoadThatFailsLeavesNoIndicatorAndKeepsTheEntry) {
    saveThree();
    // A PDF of another maker: listed, but the session cannot open it.
    std::ofstream(documents_ / "D.pdf")
        << "%PDF-1.4\n1 0 obj\n<<>>\nendobj\ntrailer\n<<>>\n%%EOF\n";
    CreatePDFViewControllerNew& screen = show();
    // D comes last by name and so stands first, which makes row 0 the broken file and row 3
    // document A.
    ASSERT_EQ("D", rowTitles().front());
    ASSERT_TRUE(screen.transList()->tapRow({0, 0}));
    ASSERT_NE(nullptr, hud());
    ASSERT_TRUE(queue_.runUntil([&] { return presented() != nullptr; }, 60000));
    settle();
    EXPECT_EQ(nullptr, hud());
    ASSERT_NE(nullptr, alert());
    EXPECT_EQ(text("kError"), alert()->alertTitle().value_or(""));
    ASSERT_TRUE(alert()->choose(0));
    settle();
    EXPECT_EQ(nullptr, presented());
    EXPECT_EQ(nullptr, screen.loadingSession());
    // Unlike a file that is missing, one that cannot be opened keeps both its file and its entry
    // after OK.
    EXPECT_TRUE(fs::exists(documents_ / "D.pdf"));
    EXPECT_EQ((std::vector<std::string>{"D", "C", "B", "A"}), rowTitles());
    // The other rows still open.
    ASSERT_TRUE(screen.transList()->tapRow({0, 3}));
    ASSERT_TRUE(queue_.runUntil([&] { return presented() != nullptr; }, 60000));
    settle();
    EXPECT_NE(nullptr, dynamic_cast<vp::QDNavigationController*>(presented()));
}

TEST_F(RecentDocuments, TheScanButtonOpensTheCameraOnlyWithVideoAccess) {
    // The answer matters only while the status is NotDetermined. Authorized with the answer false
    // still opens the camera, and Denied with the answer true still does not, so a request made in
    // the wrong state would show.
    struct Row {
        Status status;
        bool answer;
        bool camera;
    } const rows[] = {
        {Status::Authorized, false, true},     {Status::NotDetermined, true, true},
        {Status::NotDetermined, false, false}, {Status::Denied, true, false},
        {Status::Restricted, true, false},
    };
    saveThree();
    CreatePDFViewControllerNew& screen = show();
    for (const Row& row : rows) {
        // The trace tells the rows apart by tens for the status and units for the answer, since
        // NotDetermined occurs with both answers.
        SCOPED_TRACE(static_cast<int>(row.status) * 10 + row.answer);
        CameraAuthorization::reset();
        CameraAuthorization::setStatusForVideo(row.status);
        CameraAuthorization::setRequestAnswer(row.answer);
        // Cleared for each row, so that a session found afterwards was made by this tap, and none
        // found means that a refusal made none.
        PaperonManager::shareManager().setDocumentSession(nullptr);
        // An open panel closes first.
        ASSERT_TRUE(screen.cellAt(0)->moreBtn().tap());
        ASSERT_TRUE(screen.addBtn()->tap());
        EXPECT_FALSE(screen.cellAt(0)->showMoreContentView());
        // The answer to an access request may come from another thread. Once it has been given,
        // settle() runs what it queued for the main thread.
        CameraAuthorization::waitUntilIdle();
        settle();
        if (row.camera) {
            auto* camera = dynamic_cast<KVCanmeraViewControllerNew*>(presented());
            ASSERT_NE(nullptr, camera);
            EXPECT_EQ(ui::PresentationStyle::FullScreen, camera->modalPresentationStyle());
            ASSERT_NE(nullptr, camera->documentSession());
            EXPECT_TRUE(camera->documentSession()->isNewDocument());
            EXPECT_EQ(0, camera->documentSession()->pageCount());
            EXPECT_EQ(std::nullopt, Kelvane::Mobile::UI::rename(camera->documentSession()));
            EXPECT_EQ(camera->documentSession(), PaperonManager::shareManager().documentSession());
        } else {
            ASSERT_NE(nullptr, alert());
            EXPECT_EQ(text("kNotAllowTakePhoto"), alert()->alertTitle().value_or(""));
            EXPECT_EQ(nullptr, PaperonManager::shareManager().documentSession());
        }
        // Closes the camera or the alert alike and without animation, so the next row of the table
        // starts from the bare list.
        ASSERT_TRUE(screen.dismiss(false));
        settle();
        ASSERT_EQ(nullptr, presented());
    }
}

TEST_F(RecentDocuments, OnlyPhonesWithRoundedScreensMoveTheListInsideTheSafeArea) {
    // The size alone does not decide: the 375 by 812 screen moves the list on a phone but not on a
    // pad, and the 375 by 667 phone leaves it in place.
    struct Row {
        ui::Size points;
        double scale;
        ui::Idiom idiom;
        bool moves;
    } const rows[] = {
        {{375, 812}, 3, ui::Idiom::Phone, true}, {{414, 896}, 2, ui::Idiom::Phone, true},
        {{414, 896}, 3, ui::Idiom::Phone, true}, {{375, 667}, 2, ui::Idiom::Phone, false},
        {{375, 812}, 3, ui::Idiom::Pad, false},
    };
    // Top, left, bottom, right. Left and right differ, so that a mix-up of the two sides would be
    // seen.
    const ui::EdgeInsets landscape{0, 44, 21, 34};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.points.width * row.scale);
        // The screen has to be set before the controller is made and laid out.
        app_->setScreen({row.points, row.scale, row.idiom, {20, 0, 0, 0}});
        auto made = std::make_shared<CreatePDFViewControllerNew>(
            KVCanmeraViewControllerNew::Services{core_.get(), {}, &clock_});
        CreatePDFViewControllerNew& screen = *made;
        // Asking for the view builds it. The controller is never presented here, so without this
        // there would be no frames to compare.
        screen.view();
        const ui::Rect list = screen.transList()->frame();
        const ui::Rect label = screen.recentLabel()->frame();
        screen.onSafeAreaChanged(landscape);
        if (row.moves) {
            // The left inset of 44 plus a margin of 10. The list itself starts right at 44.
            EXPECT_DOUBLE_EQ(54, screen.recentLabel()->frame().minX());
            EXPECT_DOUBLE_EQ(label.midY(), screen.recentLabel()->frame().midY());
            EXPECT_DOUBLE_EQ(44, screen.transList()->frame().minX());
            // On a 375 wide phone this is 375 - 34 = 341.
            EXPECT_DOUBLE_EQ(row.points.width - 34, screen.transList()->frame().maxX());
            // The bottom inset of 21 must not count: the list moves only sideways and keeps its
            // top and bottom.
            EXPECT_DOUBLE_EQ(list.minY(), screen.transList()->frame().minY());
            EXPECT_DOUBLE_EQ(list.maxY(), screen.transList()->frame().maxY());
        } else {
            EXPECT_EQ(list, screen.transList()->frame());
            EXPECT_EQ(label, screen.recentLabel()->frame());
        }
        // Each pass makes its own screen, which goes at the end of the pass; the shared manager
        // must not keep that screen's document manager.
        PaperonManager::shareManager().setDocumentManager(nullptr);
    }
}

TEST_F(RecentDocuments, BackDismissesTheScreen) {
    CreatePDFViewControllerNew& screen = show();
    // Proves that the screen was up before the tap, so that the null afterwards means it was
    // dismissed.
    EXPECT_EQ(&screen, root_->presentedViewController());
    ASSERT_TRUE(screen.backBtn()->tap());
    settle();
    EXPECT_EQ(nullptr, root_->presentedViewController());
}

}  // namespace

}  // namespace recent_documents_test
