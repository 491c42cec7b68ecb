/*
 * Makes a four-page document from one photo, shows it in the edit screen as the window's root, and
 * hands the view to the sink twice: as it opens, then with two pages selected. Screen and session
 * live inside drawScreens and are given the core by address, so writeEditScreens makes the core
 * first and empties its queues before it goes.
 */
#include "screens_edit.h"

#include <memory>
#include <opencv2/imgproc.hpp>

#include "platform/PlatformImage.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"
#include "platform/vp/Controllers.h"
#include "queue_core.h"
#include "screen_picture.h"
#include "ui/KVDocumentSessionRename.h"
#include "ui/documents/KVDocumentEditViewControllerNew.h"

namespace paperon::tools {

namespace ui = paperon::platform::ui;
using Kelvane::Mobile::UI::KVDocumentEditViewControllerNew;

namespace {

// The whole photo, turned, its top and its bottom half.
std::shared_ptr<Kelvane::Mobile::App::KVDocumentSession> fourPages(QueueCore& core,
                                                                   const cv::Mat& photo) {
    auto session = Kelvane::Mobile::App::KVDocumentSession::createNewDocument(&core);
    cv::Mat turned;
    cv::rotate(photo, turned, cv::ROTATE_90_CLOCKWISE);
    const int half = photo.rows / 2;
    // rowRange only points into the photo, so each page is cloned. An odd height gives its spare
    // row to the bottom half: 1001 rows make 500 and 501.
    for (const cv::Mat& page : {photo, turned, cv::Mat(photo.rowRange(0, half)),
                                cv::Mat(photo.rowRange(half, photo.rows))})
        session->addPage(platform::PlatformImage(page.clone(), platform::ColorModel::RGB));
    Kelvane::Mobile::UI::setRename(session, std::string("Receipts May"));
    return session;
}

bool drawScreens(ui::Application& app, QueueCore& core, const cv::Mat& photo, ScreenSink& sink,
                 std::string& error) {
    platform::MainQueue& queue = app.mainQueue();
    auto session = fourPages(core, photo);
    Kelvane::Mobile::UI::KVCameraScreenServices services;
    services.core = &core;
    auto screen = std::make_shared<KVDocumentEditViewControllerNew>(services);
    screen->setDocumentSession(session);
    screen->setIsDocumentEditModel(true);
    auto navigation = std::make_shared<platform::vp::QDNavigationController>(screen);
    navigation->setNavigationBarHidden(true);
    app.keyWindow().setRootViewController(navigation);
    queue.drain();
    if (!sink.take(screen->view(), "edit-screen.png", error)) return false;

    screen->editBtn()->tap();
    // Selection mode has to be on before the items are tapped; rows count from 0, so these are
    // pages 1 and 3.
    screen->collectionView()->tapItem({0, 0});
    screen->collectionView()->tapItem({0, 2});
    queue.drain();
    return sink.take(screen->view(), "edit-selecting.png", error);
}

}  // namespace

bool writeEditScreens(ui::Application& app, platform::ManualClock& clock, const cv::Mat& photo,
                      ScreenSink& sink, std::string& error) {
    (void)clock;
    QueueCore core(app.mainQueue());
    const bool ok = drawScreens(app, core, photo, sink, error);
    app.keyWindow().setRootViewController(nullptr);
    app.mainQueue().drain();
    // Tasks still running need the core; what they post to the main queue while ending is run by
    // the second drain, before the core is destroyed.
    core.taskQueue()->waitUntilStopped();
    app.mainQueue().drain();
    return ok;
}

}  // namespace paperon::tools
