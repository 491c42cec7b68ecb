/*
 * Draws the recent-documents screen in three states and hands each picture to the sink: no
 * documents, three PDFs, and the more panel open on the first row. The public function keeps the
 * shared manager's document objects aside while drawRecentScreens works under a PlatformLoop, then
 * puts them back. The drawing makes its scratch home first and its QueueCore second, saves one
 * real PDF through a document session and copies it for the other rows. Work moves only when the
 * main queue is drained and the manual clock advanced. A failing step fills error, and the steps
 * after it are skipped down to the teardown.
 */
#include "screens_recent.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <future>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "app/KVDocument.h"
#include "app/KVDocumentSession.h"
#include "common/ResourceManager.h"
#include "platform/MainThread.h"
#include "platform/PlatformImage.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"
#include "platform_loop.h"
#include "queue_core.h"
#include "scratch_home.h"
#include "screen_picture.h"
#include "ui/capture/KVCanmeraViewControllerNew.h"
#include "ui/documents/CreatePDFViewControllerNew.h"
#include "ui/manager/PaperonManager.h"

namespace paperon::tools {
namespace {

namespace fs = std::filesystem;
namespace ui = paperon::platform::ui;
using Kelvane::Mobile::App::KVDocument;
using Kelvane::Mobile::App::KVDocumentSession;
using Kelvane::Mobile::App::KVDocumentSessionDelegate;
using Kelvane::Mobile::UI::CreatePDFViewControllerNew;
using Kelvane::Mobile::UI::PaperonManager;

// The photo's middle as a page of about A5 at 100 dpi, saved as a PDF.
bool savePdf(QueueCore& core, platform::MainQueue& queue, const cv::Mat& photo,
             const std::string& name, std::string& error) {
    auto session = KVDocumentSession::createNewDocument(&core);
    cv::Mat page;
    // The whole photo is scaled to fit, so one of another shape is stretched. At 100 dpi, 583 by
    // 827 pixels is 5.83 by 8.27 inches, which is A5.
    cv::resize(photo, page, cv::Size(583, 827), 0, 0, cv::INTER_AREA);
    platform::PlatformImage image(page, platform::ColorModel::RGB);
    image.setMetaData({100, 100, 3});
    session->addPage(image);
    // The callbacks write to saved and to the caller's error by reference. The delegate is set
    // before the save starts so that neither outcome is missed.
    auto delegate = std::make_shared<KVDocumentSessionDelegate>();
    bool saved = false;
    delegate->didFinishSavingDocument = [&](KVDocumentSession&, std::shared_ptr<KVDocument>) {
        saved = true;
    };
    delegate->didFailSavingDocument = [&](KVDocumentSession&, std::string const&,
                                          std::string const& why) { error = why; };
    session->setDelegate(delegate);
    session->saveAsPDF(name);
    // Error must be empty on entry: the wait ends on any text in it, as on a failed save.
    if (!queue.runUntil([&] { return saved || !error.empty(); }, 120000) && error.empty())
        error = "saving " + name + " took too long";
    if (!error.empty()) error = "cannot save " + name + ": " + error;
    return saved;
}

bool drawRecentScreens(ui::Application& app, platform::ManualClock& clock, const cv::Mat& photo,
                       ScreenSink& sink, std::string& error);

}  // namespace

bool writeRecentScreens(ui::Application& app, platform::ManualClock& clock, const cv::Mat& photo,
                        ScreenSink& sink, std::string& error) {
    PaperonManager& manager = PaperonManager::shareManager();
    // Taken before drawing, because drawRecentScreens sets both to null at its end.
    auto documentManager = manager.documentManager();
    auto documentSession = manager.documentSession();
    bool written;
    {
        PlatformLoop loop;
        written = drawRecentScreens(app, clock, photo, sink, error);
    }
    // Put back after a failed drawing too, and only once the loop is gone.
    manager.setDocumentManager(std::move(documentManager));
    manager.setDocumentSession(std::move(documentSession));
    return written;
}

namespace {

bool drawRecentScreens(ui::Application& app, platform::ManualClock& clock, const cv::Mat& photo,
                       ScreenSink& sink, std::string& error) {
    // The demo documents, their thumbnails and cache records go in a home of
    // their own, made before the core that reads its folders.
    ScratchHome home("paperon-recent");
    if (!home.ready()) return error = "cannot make a scratch home for the recent screen", false;
    platform::MainQueue& queue = app.mainQueue();
    bool written = true;
    {
        // The inner block ends the core's life before the home's, whose folders it reads.
        QueueCore core(queue);
        auto write = [&](CreatePDFViewControllerNew& screen, const std::string& name) {
            return sink.take(screen.view(), name, error);
        };
        auto show = [&] {
            auto screen = std::make_shared<CreatePDFViewControllerNew>(
                Kelvane::Mobile::UI::KVCameraScreenServices{&core, {}, &clock});
            app.keyWindow().setRootViewController(screen);
            screen->layoutView();
            queue.drain();
            return screen;
        };
        // A finished task may post to the main queue, and that work may start another task, so the
        // round is repeated; the clock moves 1200 in all.
        auto settle = [&] {
            for (int round = 0; round < 4; ++round) {
                core.taskQueue()->drainQueue();
                clock.advance(300);
                queue.drain();
            }
        };

        written = write(*show(), "recent-empty.png");
        if (written) {
            // One saved document under three names, a day apart.
            written = savePdf(core, queue, photo, "Contract", error);
            const fs::path first = fs::path(home.documents()) / "Contract.pdf";
            const char* names[] = {"Contract", "Invoice 2026-11", "Receipts December"};
            for (int i = 0; written && i < 3; ++i) {
                const fs::path path = fs::path(home.documents()) / (std::string(names[i]) + ".pdf");
                std::error_code failed;
                // The first name is the saved PDF itself, so only the other two are copied.
                if (i > 0) fs::copy_file(first, path, failed);
                // A day is 86400 seconds: the third file gets 1797500000 + 172800 = 1797672800 and
                // is the newest.
                const std::time_t when = 1797500000 + i * 86400;
                struct timespec times[2] = {{when, 0}, {when, 0}};
                if (failed || utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
                    error = "cannot prepare " + path.string();
                    written = false;
                }
            }
        }
        if (written) {
            auto screen = show();
            settle();  // thumbnails
            // The rows are loaded again now that the workers have had time to make the thumbnails.
            screen->reloadData();
            written = write(*screen, "recent-documents.png");
            if (written && screen->cellAt(0)) {
                screen->cellAt(0)->moreBtn().tap();
                settle();
                written = write(*screen, "recent-more-panel.png");
            }
            screen->HiddenMore();
        }
        // Reached after a failure too. The window and the manager let go of what uses the core,
        // the worker stops, and the last drain runs what it still posted while the core exists.
        app.keyWindow().setRootViewController(nullptr);
        PaperonManager::shareManager().setDocumentManager(nullptr);
        PaperonManager::shareManager().setDocumentSession(nullptr);
        core.taskQueue()->waitUntilStopped();
        queue.drain();
    }
    return written;
}

}  // namespace

}  // namespace paperon::tools
