// The whole road a user takes, by taps on a fresh home and the manual clock:
// the recent-documents screen, its scan button, the camera filming synthetic
// page scenes (two shots) and one receipt photo imported from the library,
// Done, a page dragged on the edit screen, rename, a save that fails and one
// that succeeds into a chosen folder, the list, the document opened again and
// deleted. The saved PDF and its copy are checked with the peers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <opencv2/imgproc.hpp>
#include <sstream>

#include "app/AppCore.h"
#include "app/Device.h"
#include "app/KVDocument.h"
#include "app/KVDocumentSession.h"
#include "common/ResourceManager.h"
#include "platform/AppFolders.h"
#include "platform/CameraAuthorization.h"
#include "platform/CameraDevice.h"
#include "platform/DeviceFacts.h"
#include "platform/PhotoLibrary.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "platform/vp/Controllers.h"
#include "platform/vp/HUD.h"
#include "platform/vp/Theme.h"
#include "platform/vp/Utility.h"
#include "platform_main_loop.h"
#include "queue_app_core.h"
#include "scene/scene.h"
#include "screens_test_support.h"
#include "ui/capture/KVCanmeraViewControllerNew.h"
#include "ui/capture/QXUIPickViewController.h"
#include "ui/documents/CreatePDFViewControllerNew.h"
#include "ui/documents/KVDocumentEditViewControllerNew.h"
#include "ui/documents/QDScanSaveAsViewController.h"
#include "ui/documents/ReorderableGridLayout.h"
#include "ui/manager/PaperonManager.h"

namespace scan_road_test {

namespace {

namespace fs = std::filesystem;
namespace platform = paperon::platform;
namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;
using Kelvane::Mobile::App::KVDocument;
using Kelvane::Mobile::App::KVDocumentSession;
using Kelvane::Mobile::App::KVDocumentSessionDelegate;
using Kelvane::Mobile::UI::CreatePDFViewControllerNew;
using Kelvane::Mobile::UI::KVCanmeraViewControllerNew;
using Kelvane::Mobile::UI::KVDocumentEditViewControllerNew;
using Kelvane::Mobile::UI::PaperonManager;
using Kelvane::Mobile::UI::QDScanSaveAsViewController;
using Kelvane::Mobile::UI::QXUIPickViewController;
using paperon::test::runCommand;

using QueueCore = paperon::test::QueueAppCore;

std::string text(const char* key) { return vp::Utility::localizedString(key); }

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

paperon::scene::Scene pageScene(unsigned seed) {
    paperon::scene::SceneOptions options;
    options.width = 600;
    options.height = 800;
    options.seed = seed;
    options.pageFill = 0.7;
    options.background = paperon::scene::Background::Textured;
    return paperon::scene::renderScene(options);
}

// A page's look, small enough to survive the PDF's compression: its aspect
// and a 12 x 12 grey thumbnail.
struct Look {
    double aspect = 0;
    cv::Mat small;
};
Look lookOf(const platform::PlatformImage& page) {
    const cv::Mat rgb = page.uprightRgb();
    Look look;
    look.aspect = static_cast<double>(rgb.cols) / std::max(1, rgb.rows);
    cv::Mat grey;
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
    cv::resize(grey, look.small, {12, 12}, 0, 0, cv::INTER_AREA);
    look.small.convertTo(look.small, CV_32F);
    return look;
}
double distance(const Look& a, const Look& b) {
    return cv::norm(a.small, b.small, cv::NORM_L1) / 144.0 + 100.0 * std::abs(a.aspect - b.aspect);
}
// For each page of `pages`, the index of the nearest look in `known`.
std::vector<int> nearest(const std::vector<Look>& pages, const std::vector<Look>& known) {
    std::vector<int> order;
    for (const Look& page : pages) {
        int best = -1;
        double bestDistance = 1e18;
        for (size_t i = 0; i < known.size(); ++i) {
            const double d = distance(page, known[i]);
            if (d < bestDistance) bestDistance = d, best = static_cast<int>(i);
        }
        order.push_back(best);
    }
    return order;
}

class ScanRoad : public paperon::test::KitTest {
  protected:
    void SetUp() override {
        platform::CameraAuthorization::reset();
        platform::CameraAuthorization::setStatusForVideo(
            platform::CameraAuthorizationStatus::Authorized);
        platform::CameraEnvironment::reset();
        platform::DeviceFacts facts;
        facts.physicalMemoryBytes = 8000000000ull;
        platform::DeviceFacts::setOverride(facts);
        documents_ = platform::documentsFolder();
        fs::create_directories(documents_);
        Kelvane::Mobile::ResourceManager::Instance()->setDocumentPath(documents_.string());
        PaperonManager::shareManager().setDocumentPath(documents_.string());
        PaperonManager::shareManager().setPdfFilePathWithSaveas("");
        chosen_ = environment_.home() / "Chosen folder";
        fs::create_directories(chosen_);
        app_->keyWindow().setRootViewController(root_);
        queue_.drain();
    }
    void TearDown() override {
        platform::CameraAuthorization::waitUntilIdle();
        while (root_->presentedViewController()) {
            root_->dismiss(false);
            settle();
        }
        recent_.reset();
        app_->keyWindow().setRootViewController(nullptr);
        PaperonManager& manager = PaperonManager::shareManager();
        manager.setDocumentManager(nullptr);
        manager.setDocumentSession(nullptr);
        manager.setPdfFilePathWithSaveas("");
        PaperonManager::setSaveAsCallBack(nullptr);
        queue_.drain();
        core_.taskQueue()->waitUntilStopped();
        queue_.drain();
        library_.reset();
        platform::PhotoLibrary::setShared(nullptr);
        platform::CameraEnvironment::reset();
        platform::CameraAuthorization::reset();
        platform::DeviceFacts::setOverride(std::nullopt);
        Kelvane::Mobile::ResourceManager::Instance()->setDocumentPath("");
        vp::Theme::reset();
    }

    // A camera filming the given scenes, one a frame, the last one on.
    void installCamera(std::vector<cv::Mat> scenes) {
        device_ =
            std::make_shared<platform::CaptureDevice>(platform::CaptureDeviceConfig{}, &queue_);
        device_->setFrameSource(platform::FrameSource::fromList(std::move(scenes)));
        platform::CameraEnvironment::setVideoDevices({device_});
        platform::CameraEnvironment::setCameraSourceAvailable(true);
    }
    // A library holding one receipt photo from the shared test data.
    void installLibrary() {
        std::vector<fs::path> photos;
        for (const auto& entry : fs::directory_iterator(paperon::test::testdata("receipt-photos")))
            if (entry.path().extension() == ".jpeg") photos.push_back(entry.path());
        ASSERT_FALSE(photos.empty());
        std::sort(photos.begin(), photos.end());
        fs::copy_file(photos.front(), libraryFolder_.path() / "IMG_0001.jpeg");
        library_ = std::make_shared<platform::PhotoLibrary>(libraryFolder_.path().string(), queue_);
        platform::PhotoLibrary::setShared(library_);
    }
    // A document saved earlier by a session of its own, as a host's earlier
    // scan left it.
    void saveEarlierDocument(const std::string& name) {
        auto session = KVDocumentSession::createNewDocument(&core_);
        cv::Mat pixels(200, 150, CV_8UC3, cv::Scalar(230, 230, 230));
        cv::rectangle(pixels, cv::Rect(20, 30, 90, 20), cv::Scalar(0, 0, 0), cv::FILLED);
        platform::PlatformImage page(pixels, platform::ColorModel::RGB);
        page.setMetaData({150, 150, 3});
        session->addPage(page);
        auto delegate = std::make_shared<KVDocumentSessionDelegate>();
        bool saved = false;
        delegate->didFinishSavingDocument = [&](KVDocumentSession&, std::shared_ptr<KVDocument>) {
            saved = true;
        };
        session->setDelegate(delegate);
        session->saveAsPDF(name);
        ASSERT_TRUE(queue_.runUntil([&] { return saved; }, 120000));
    }

    // Ends what transitions, tasks and answers are due.
    void settle() {
        for (int step = 0; step < 6; ++step) {
            core_.taskQueue()->drainQueue();
            if (library_) library_->waitUntilIdle();
            advance(300);
        }
    }
    // Moves the clock on in small steps while workers run in real time.
    bool waitMoving(const std::function<bool()>& pred, int seconds = 120) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) return false;
            if (library_) library_->waitUntilIdle();
            advance(20);
            queue_.runUntil(pred, 20);
        }
        return true;
    }
    static ui::ViewController* top() { return vp::currentSceneTopMostViewController(); }
    static ui::AlertController* alert() { return dynamic_cast<ui::AlertController*>(top()); }
    static std::string title() { return alert() ? alert()->alertTitle().value_or("") : "<none>"; }

    std::vector<std::string> rowTitles() {
        std::vector<std::string> titles;
        for (int row = 0; row < recent_->transList()->numberOfRows(0); ++row)
            titles.push_back(recent_->cellAt(row)->documentTitleLabel().text().value_or(""));
        return titles;
    }
    static std::vector<Look> looksOf(const KVDocumentSession& session) {
        std::vector<Look> looks;
        for (int page = 0; page < session.pageCount(); ++page)
            looks.push_back(lookOf(session.imageForPage(page)));
        return looks;
    }

    // The shutter on a new frame, then everything up to the page's result.
    void shoot(KVCanmeraViewControllerNew& camera) {
        clock_.advance(33);
        camera.camera()->session()->deliverNextFrame();
        queue_.drain();
        camera.captureService()->cameraQueue()->waitIdle();
        queue_.drain();
        ASSERT_TRUE(camera.shootBtn()->tap());
        advance(300);  // the camera focuses first
        ASSERT_TRUE(queue_.runUntil([&] { return !camera.cameraTriggered(); }, 60000));
        queue_.drain();
    }

    // The name button, the dialog answered with name and OK.
    void rename(KVDocumentEditViewControllerNew& edit, const std::string& name) {
        ASSERT_TRUE(edit.fileNameBtn()->tap());
        settle();
        ASSERT_NE(nullptr, alert());
        ASSERT_FALSE(alert()->textFields().empty());
        ui::TextField& field = *alert()->textFields()[0];
        ASSERT_TRUE(field.replace({0, field.text().size()}, name));
        ASSERT_TRUE(alert()->actions()[1]->enabled);
        ASSERT_TRUE(alert()->choose(1));
        settle();
    }
    // Save, the save-as screen's Save, the chosen folder; the result's alert.
    void saveAs(KVDocumentEditViewControllerNew& edit) {
        ASSERT_TRUE(edit.saveItem() && edit.saveItem()->tap());
        settle();
        auto* screen = dynamic_cast<QDScanSaveAsViewController*>(top());
        ASSERT_NE(nullptr, screen);
        auto* save =
            screen->view().findByIdentifierAs<ui::Button>(QDScanSaveAsViewController::kSaveButton);
        ASSERT_TRUE(save && save->tap());
        settle();
        auto* picker = dynamic_cast<vp::QDFileSelectDestinationViewController*>(top());
        ASSERT_TRUE(picker && picker->chooseFolder(chosen_.string()));
        ASSERT_TRUE(waitMoving([&] { return alert() != nullptr; }));
        settle();
    }

    QueueCore core_{queue_};
    paperon::test::PlatformMainLoop loop_;
    fs::path documents_, chosen_;
    paperon::test::ScopedTempDir libraryFolder_;
    std::shared_ptr<platform::PhotoLibrary> library_;
    std::shared_ptr<platform::CaptureDevice> device_;
    std::shared_ptr<ui::ViewController> root_ = std::make_shared<ui::ViewController>();
    std::shared_ptr<CreatePDFViewControllerNew> recent_;
};

TEST_F(ScanRoad, FromTheStartPageThroughCameraImportEditAndSaveToTheListAndBack) {
    saveEarlierDocument("Zoo tickets");
    installCamera({pageScene(7).image, pageScene(8).image});
    installLibrary();

    // The start page over the documents folder.
    recent_ = std::make_shared<CreatePDFViewControllerNew>(
        KVCanmeraViewControllerNew::Services{&core_, {}, &clock_});
    ASSERT_TRUE(root_->present(recent_, true));
    settle();
    ASSERT_EQ((std::vector<std::string>{"Zoo tickets"}), rowTitles());

    // The scan button: the camera on a new session.
    ASSERT_TRUE(recent_->addBtn()->tap());
    platform::CameraAuthorization::waitUntilIdle();
    settle();
    auto camera = std::dynamic_pointer_cast<KVCanmeraViewControllerNew>(
        recent_->presentedViewController() ? recent_->presentedViewController()->shared_from_this()
                                           : nullptr);
    ASSERT_NE(nullptr, camera);
    camera->layoutView();
    queue_.drain();
    auto session = camera->documentSession();
    ASSERT_NE(nullptr, session);
    EXPECT_TRUE(session->isNewDocument());

    // Two shots (continuous shooting: the camera stays).
    for (int shot = 1; shot <= 2; ++shot) {
        SCOPED_TRACE(shot);
        shoot(*camera);
        EXPECT_EQ(shot, session->pageCount());
        EXPECT_EQ(nullptr, vp::HUD::current(camera->view()));
    }
    advance(3000);  // the last thumbnail has flown into the strip

    // The library: one photo chosen and imported as the third page.
    ASSERT_TRUE(camera->albumBtn()->tap());
    settle();
    auto* stack = dynamic_cast<vp::QDNavigationController*>(camera->presentedViewController());
    ASSERT_NE(nullptr, stack);
    auto* picker = dynamic_cast<QXUIPickViewController*>(stack->topViewController());
    ASSERT_NE(nullptr, picker);
    ASSERT_TRUE(picker->contentView()->tapItem({0, 0}));
    ASSERT_TRUE(picker->doneBtn()->tap());
    ASSERT_TRUE(waitMoving([&] {
        return session->pageCount() == 3 && camera->presentedViewController() == nullptr &&
               !camera->cameraTriggered();
    }));
    settle();
    EXPECT_EQ(nullptr, vp::HUD::current(camera->view()));
    EXPECT_EQ(nullptr, alert());
    const std::vector<Look> taken = looksOf(*session);

    // Done: the edit screen over the session.
    ASSERT_TRUE(camera->completeBtn()->tap());
    settle();
    auto* edit = dynamic_cast<KVDocumentEditViewControllerNew*>(top());
    ASSERT_NE(nullptr, edit) << "Done showed no document edit screen";
    ASSERT_EQ(session, edit->documentSession());
    ASSERT_EQ(3, edit->collectionView()->numberOfItems(0));

    // The first page dragged over the others to the end.
    {
        auto& grid = *edit->collectionView();
        auto centre = [&](int item) { return grid.cellForItem({0, item})->frame().center(); };
        auto* lift = edit->gridLayout()->longPressGestureRecognizer();
        ASSERT_NE(nullptr, lift);
        lift->begin(centre(0));
        lift->change(centre(1));
        lift->change(centre(2));
        lift->end(centre(2));
        settle();
    }
    const std::vector<int> dragged{1, 2, 0};
    EXPECT_EQ(dragged, nearest(looksOf(*session), taken));

    // Rename; a save that cannot write its file leaves no indicator and
    // nothing in the chosen folder.
    rename(*edit, "  Road trip\t");
    EXPECT_EQ("Road trip", edit->documentName());
    const fs::path saved = documents_ / "Road trip.pdf";
    const fs::path copy = chosen_ / "Road trip.pdf";
    fs::create_directories(saved);  // a folder where the file would go
    saveAs(*edit);
    EXPECT_EQ(text("kFailed"), title());
    EXPECT_EQ(nullptr, vp::HUD::current(edit->view()));
    EXPECT_FALSE(fs::exists(copy));
    ASSERT_TRUE(alert()->choose(0));
    settle();
    fs::remove(saved);

    // Saved into the chosen folder.
    saveAs(*edit);
    ASSERT_EQ(text("kSaveSuccess"), title());
    EXPECT_EQ(nullptr, vp::HUD::current(edit->view()));
    ASSERT_TRUE(alert()->choose(0));
    settle();
    ASSERT_TRUE(fs::is_regular_file(saved));
    ASSERT_TRUE(fs::is_regular_file(copy));
    EXPECT_TRUE(paperon::test::readFile(saved) == paperon::test::readFile(copy))
        << "the copy differs from the saved document";
    const auto check = runCommand("qpdf --check " + quoted(saved));
    EXPECT_EQ(0, check.exitCode) << check.output;
    const auto info = runCommand("pdfinfo " + quoted(saved));
    EXPECT_NE(std::string::npos, info.output.find("\nPages:           3\n")) << info.output;
    const std::string python = paperon::test::pythonWith("pikepdf");
    if (python.empty()) {
        ADD_FAILURE() << "pikepdf is not installed for /usr/bin/python3";
    } else {
        const auto status = runCommand(python +
                                       " -c 'import pikepdf,sys; "
                                       "print(pikepdf.open(sys.argv[1]).open_metadata()."
                                       "pdfa_status)' " +
                                       quoted(saved));
        EXPECT_EQ("2U\n", status.output);
    }

    // Back on the camera, Cancel and Discard: the list, last name first.
    ASSERT_TRUE(edit->discardBtn()->tap());
    settle();
    ASSERT_EQ(camera.get(), top());
    ASSERT_TRUE(camera->cancelBtn()->tap());
    settle();
    ASSERT_NE(nullptr, alert());
    EXPECT_EQ(text("kScanUnSaveTitle"), title());
    ASSERT_TRUE(alert()->choose(1));
    settle();
    ASSERT_EQ(recent_.get(), top());
    camera.reset();
    session.reset();
    EXPECT_EQ((std::vector<std::string>{"Zoo tickets", "Road trip"}), rowTitles());

    // Opened again: the pages in the order they were saved.
    ASSERT_TRUE(recent_->transList()->tapRow({0, 1}));
    ASSERT_TRUE(waitMoving([&] { return recent_->presentedViewController() != nullptr; }));
    settle();
    auto* reopened = dynamic_cast<KVDocumentEditViewControllerNew*>(top());
    ASSERT_NE(nullptr, reopened);
    EXPECT_TRUE(reopened->isDocumentEditModel());
    ASSERT_EQ(3, reopened->documentSession()->pageCount());
    EXPECT_EQ("Road trip", reopened->documentName());
    EXPECT_EQ(dragged, nearest(looksOf(*reopened->documentSession()), taken));
    ASSERT_TRUE(reopened->discardBtn()->tap());
    settle();
    ASSERT_EQ(recent_.get(), top());

    // Deleted from its row: the file goes, the chosen folder's copy stays.
    auto* row = recent_->cellAt(1);
    ASSERT_NE(nullptr, row);
    ASSERT_TRUE(row->moreBtn().tap());
    ASSERT_TRUE(row->deleteItem().tap());
    settle();
    EXPECT_FALSE(fs::exists(saved));
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_EQ((std::vector<std::string>{"Zoo tickets"}), rowTitles());
}

}  // namespace

}  // namespace scan_road_test
