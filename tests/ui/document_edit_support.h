// What the document edit screen's tests share: a core whose main thread is
// the test's queue, a session of three pages cut from rendered scene photos
// and fitted to A4, Letter and A5, the public manager pointed at a fresh
// documents folder and list, and the screen shown in a navigation stack.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/AppCore.h"
#include "app/Device.h"
#include "app/KVDocumentManager.h"
#include "common/ResourceManager.h"
#include "platform/AppFolders.h"
#include "platform/CameraAuthorization.h"
#include "platform/ui/Window.h"
#include "platform/vp/Controllers.h"
#include "platform/vp/HUD.h"
#include "platform/vp/Theme.h"
#include "platform_main_loop.h"
#include "queue_app_core.h"
#include "scene/scene.h"
#include "screens_test_support.h"
#include "ui/documents/KVDocumentEditViewControllerNew.h"
#include "ui/documents/QDScanSaveAsViewController.h"
#include "ui/manager/PaperonManager.h"

namespace paperon::test {

using EditQueueCore = paperon::test::QueueAppCore;

struct PaperSize {
    const char* name;
    double widthMm, heightMm;
};
inline const PaperSize kA4{"A4", 210, 297};
inline const PaperSize kLetter{"Letter", 215.9, 279.4};
inline const PaperSize kA5{"A5", 148, 210};

class DocumentEditTest : public KitTest {
  protected:
    using Screen = Kelvane::Mobile::UI::KVDocumentEditViewControllerNew;
    using Manager = Kelvane::Mobile::UI::PaperonManager;
    using Session = std::shared_ptr<Kelvane::Mobile::App::KVDocumentSession>;
    static constexpr int kPageDpi = 50;

    void SetUp() override {
        platform::CameraAuthorization::reset();
        documents_ = platform::documentsFolder();
        std::filesystem::create_directories(documents_);
        Kelvane::Mobile::ResourceManager::Instance()->setDocumentPath(documents_);
        core_ = std::make_unique<EditQueueCore>(queue_);
        Manager& manager = Manager::shareManager();
        manager.setDocumentPath(documents_);
        manager.setDocumentManager(Kelvane::Mobile::App::KVDocumentManager::init(core_.get()));
        manager.setPdfFilePathWithSaveas("");
        manager.setDocumentSession(nullptr);
        Manager::setPageCountCallBack([this](int count) { counts_.push_back(count); });
        app_->keyWindow().setRootViewController(root_);
        root_->view();
    }
    void TearDown() override {
        app_->keyWindow().setRootViewController(nullptr);
        navigation_.reset();
        screen_.reset();
        root_.reset();
        session_.reset();
        Manager& manager = Manager::shareManager();
        manager.setDocumentManager(nullptr);
        manager.setDocumentSession(nullptr);
        manager.setPdfFilePathWithSaveas("");
        manager.menuViewManager()->setMenuView(nullptr, 2);
        Manager::setPageCountCallBack(nullptr);
        Manager::setSaveAsCallBack(nullptr);
        platform::CameraAuthorization::waitUntilIdle();
        core_->taskQueue()->waitUntilStopped();
        queue_.drain();
        core_.reset();
        platform::CameraAuthorization::reset();
        Kelvane::Mobile::ResourceManager::Instance()->setDocumentPath("");
        platform::vp::Theme::reset();
    }

    // The page's pixels at kPageDpi.
    static cv::Size pixelsOf(const PaperSize& size) {
        return {static_cast<int>(std::lround(size.widthMm / 25.4 * kPageDpi)),
                static_cast<int>(std::lround(size.heightMm / 25.4 * kPageDpi))};
    }
    // Its size in a PDF: the pixels at kPageDpi, in points.
    static std::pair<double, double> pointsOf(const PaperSize& size) {
        const cv::Size px = pixelsOf(size);
        return {px.width * 72.0 / kPageDpi, px.height * 72.0 / kPageDpi};
    }
    // The flat page of a scene photo shaped and sized for the format.
    static platform::PlatformImage pageFor(const PaperSize& size, unsigned seed) {
        scene::SceneOptions options;
        options.width = 640;
        options.height = 480;
        options.seed = seed;
        options.pageAspect = size.widthMm / size.heightMm;
        const scene::Scene photo = scene::renderScene(options);
        const int width = pixelsOf(size).width;
        const int height = pixelsOf(size).height;
        cv::Mat fitted, rgb;
        cv::resize(photo.page, fitted, {width, height}, 0, 0, cv::INTER_AREA);
        cv::cvtColor(fitted, rgb, cv::COLOR_BGR2RGB);
        platform::PlatformImage page(rgb, platform::ColorModel::RGB);
        page.setMetaData({kPageDpi, kPageDpi, 3});
        return page;
    }

    // A new session of pages in the given formats, current in the manager.
    Session makeSession(const std::vector<PaperSize>& sizes = {kA4, kLetter, kA5}) {
        session_ = Kelvane::Mobile::App::KVDocumentSession::createNewDocument(core_.get());
        unsigned seed = 11;
        for (const PaperSize& size : sizes) session_->addPage(pageFor(size, seed++));
        Manager::shareManager().setDocumentSession(session_);
        return session_;
    }

    // The normal model: pushed over a screen standing for the camera.
    std::shared_ptr<Screen> pushScreen(Session session) {
        screen_ = std::make_shared<Screen>(services());
        screen_->setDocumentSession(session);
        screen_->setDiscardCompelet([this] { ++discarded_; });
        below_ = std::make_shared<platform::ui::ViewController>();
        navigation_ = std::make_shared<platform::vp::QDNavigationController>(below_);
        clearRoot();
        EXPECT_TRUE(root_->present(navigation_, false));
        settle();
        navigation_->push(screen_, false);
        settle();
        return screen_;
    }

    // The document-edit model: the root of a presented stack without a bar.
    std::shared_ptr<Screen> presentScreen(Session session) {
        screen_ = std::make_shared<Screen>(services());
        screen_->setDocumentSession(session);
        screen_->setIsDocumentEditModel(true);
        session->setDelegate(screen_->sessionDelegate());
        navigation_ = std::make_shared<platform::vp::QDNavigationController>(screen_);
        navigation_->setNavigationBarHidden(true);
        clearRoot();
        EXPECT_TRUE(root_->present(navigation_, false));
        settle();
        return screen_;
    }

    // Nothing presented on the root any more.
    void clearRoot() {
        if (!root_->presentedViewController()) return;
        root_->dismiss(false);
        settle();
    }

    Kelvane::Mobile::UI::KVCameraScreenServices services() {
        Kelvane::Mobile::UI::KVCameraScreenServices s;
        s.core = core_.get();
        return s;
    }

    void settle() {
        for (int step = 0; step < 6; ++step) advance(300);
    }
    // Moves the clock on in small steps while a worker runs in real time.
    bool waitFor(const std::function<bool()>& pred, double seconds = 120) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            advance(10);
        }
        return true;
    }

    static platform::ui::ViewController* top() {
        return platform::vp::currentSceneTopMostViewController();
    }
    static platform::ui::AlertController* alert() {
        return dynamic_cast<platform::ui::AlertController*>(top());
    }
    platform::ui::CollectionView& grid() { return *screen_->collectionView(); }
    platform::ui::Point centreOf(int item) {
        return grid().cellForItem({0, item})->frame().center();
    }
    bool tapPage(int item) { return grid().tapItem({0, item}); }
    Kelvane::Mobile::UI::pageCollectionViewCell* cell(int item) {
        return static_cast<Kelvane::Mobile::UI::pageCollectionViewCell*>(
            grid().cellForItem({0, item}));
    }

    // Drags the page at `from` over every place up to `to`, then lifts it.
    void drag(int from, int to) {
        auto& layout = *screen_->gridLayout();
        auto* lift = layout.longPressGestureRecognizer();
        ASSERT_TRUE(lift);
        lift->begin(centreOf(from));
        const int step = to > from ? 1 : -1;
        for (int i = from + step; i != to + step; i += step) lift->change(centreOf(i));
        lift->end(centreOf(to));
    }

    // Page sizes in points of a PDF's first three pages, as pdfinfo reads them.
    static std::vector<std::pair<double, double>> pdfPageSizes(const std::string& path) {
        const auto info = runCommand("pdfinfo -f 1 -l 3 '" + path + "' 2>&1");
        std::vector<std::pair<double, double>> sizes;
        std::istringstream lines(info.output);
        for (std::string line; std::getline(lines, line);) {
            double w = 0, h = 0;
            int page = 0;
            if (std::sscanf(line.c_str(), "Page %d size: %lf x %lf", &page, &w, &h) == 3)
                sizes.emplace_back(w, h);
        }
        return sizes;
    }
    static std::vector<std::pair<double, double>> pointsOfAll(const std::vector<PaperSize>& sizes) {
        std::vector<std::pair<double, double>> out;
        for (const PaperSize& s : sizes) out.push_back(pointsOf(s));
        return out;
    }

    // Save item, Save on the save-as screen, the folder: the session saves and
    // the edit screen copies the file there. The copy's path, once the
    // result alert is up.
    std::string saveThroughSaveAsScreen(const std::string& folder) {
        auto* item = screen_->saveItem().get();
        EXPECT_TRUE(item && item->tap());
        settle();
        auto* saveAs = dynamic_cast<Kelvane::Mobile::UI::QDScanSaveAsViewController*>(top());
        if (!saveAs) {
            ADD_FAILURE() << "no save-as screen";
            return "";
        }
        auto* save = saveAs->view().findByIdentifierAs<platform::ui::Button>(
            Kelvane::Mobile::UI::QDScanSaveAsViewController::kSaveButton);
        EXPECT_TRUE(save && save->tap());
        settle();
        auto* picker = dynamic_cast<platform::vp::QDFileSelectDestinationViewController*>(top());
        if (!picker || !picker->chooseFolder(folder)) {
            ADD_FAILURE() << "no folder picker";
            return "";
        }
        EXPECT_TRUE(waitFor([&] { return alert() != nullptr; }));
        settle();
        return folder + "/" + screen_->documentName() + ".pdf";
    }

    std::string documents_;
    std::unique_ptr<EditQueueCore> core_;
    PlatformMainLoop loop_;
    Session session_;
    std::shared_ptr<platform::ui::ViewController> root_ =
        std::make_shared<platform::ui::ViewController>();
    std::shared_ptr<platform::ui::ViewController> below_;
    std::shared_ptr<platform::vp::QDNavigationController> navigation_;
    std::shared_ptr<Screen> screen_;
    std::vector<int> counts_;
    int discarded_ = 0;
};

}  // namespace paperon::test
