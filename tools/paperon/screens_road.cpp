/*
 * Plays one scripted session through the app's screens, from the empty start page by camera, photo
 * library, edit and save-as screens to the reopened document, with a picture at each stop.
 * writeRoadScreens sets the shared manager's document objects aside, builds the scratch home,
 * loop, core and Road, then calls run and close. Each step of run taps a control on the screen the
 * step before it left, so their order cannot change. Time and queues move only through settle,
 * waitFor, film and shoot. The first screen that does not come ends run with an error, and close
 * still tidies up.
 */
#include "screens_road.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <thread>

#include "common/ResourceManager.h"
#include "platform/AppFolders.h"
#include "platform/CameraAuthorization.h"
#include "platform/CameraDevice.h"
#include "platform/Defaults.h"
#include "platform/MainThread.h"
#include "platform/PhotoLibrary.h"
#include "platform/PlatformImage.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "platform/vp/Controllers.h"
#include "platform/vp/Preference.h"
#include "platform_loop.h"
#include "queue_core.h"
#include "screen_picture.h"
#include "ui/capture/KVCanmeraViewControllerNew.h"
#include "ui/capture/QXUIPickViewController.h"
#include "ui/documents/CreatePDFViewControllerNew.h"
#include "ui/documents/KVDocumentEditViewControllerNew.h"
#include "ui/documents/QDScanSaveAsViewController.h"
#include "ui/manager/PaperonManager.h"

namespace paperon::tools {
namespace {

namespace fs = std::filesystem;
namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;
using Kelvane::Mobile::UI::CreatePDFViewControllerNew;
using Kelvane::Mobile::UI::KVCanmeraViewControllerNew;
using Kelvane::Mobile::UI::KVDocumentEditViewControllerNew;
using Kelvane::Mobile::UI::PaperonManager;
using Kelvane::Mobile::UI::QDScanSaveAsViewController;
using Kelvane::Mobile::UI::QXUIPickViewController;

// A scratch home (documents, chosen folder, photo library) for the session;
// what it changed is put back and the folder removed at the end.
class RoadHome {
  public:
    // The old values are recorded before anything is changed. When mkdtemp fails, folder_ stays
    // empty and the constructor returns with the environment and the paths untouched; ready() then
    // tells the caller.
    RoadHome() {
        std::string pattern = (fs::temp_directory_path() / "paperon-road-XXXXXX").string();
        if (char* made = mkdtemp(pattern.data())) folder_ = made;
        if (const char* old = std::getenv("PAPERON_HOME")) savedHome_ = old;
        auto* resources = Kelvane::Mobile::ResourceManager::Instance();
        savedDocuments_ = resources->getDocumentPath();
        PaperonManager& manager = PaperonManager::shareManager();
        savedManagerPath_ = manager.documentPath();
        if (folder_.empty()) return;
        // Set before the defaults are reset and before documents() is asked, since that path comes
        // from the platform and not from folder_.
        setenv("PAPERON_HOME", folder_.c_str(), 1);
        platform::Defaults::resetStandard();
        std::error_code ignored;
        fs::create_directories(documents(), ignored);
        fs::create_directories(chosen(), ignored);
        fs::create_directories(library(), ignored);
        resources->setDocumentPath(documents());
        manager.setDocumentPath(documents());
        manager.setPdfFilePathWithSaveas("");
    }
    ~RoadHome() {
        // A variable that was not set before is removed again, not left as an empty string; that
        // is why savedHome_ is optional.
        if (savedHome_)
            setenv("PAPERON_HOME", savedHome_->c_str(), 1);
        else
            unsetenv("PAPERON_HOME");
        platform::Defaults::resetStandard();
        Kelvane::Mobile::ResourceManager::Instance()->setDocumentPath(savedDocuments_);
        PaperonManager::shareManager().setDocumentPath(savedManagerPath_);
        std::error_code ignored;
        // The folder goes last, when the environment and both document paths no longer point into
        // it.
        if (!folder_.empty()) fs::remove_all(folder_, ignored);
    }
    bool ready() const { return !folder_.empty(); }
    std::string documents() const { return platform::documentsFolder(); }
    std::string chosen() const { return (fs::path(folder_) / "Chosen").string(); }
    std::string library() const { return (fs::path(folder_) / "Library photos").string(); }

  private:
    std::string folder_;
    std::optional<std::string> savedHome_;
    std::string savedDocuments_;
    std::optional<std::string> savedManagerPath_;
};

// Holds references to the app, clock, core, sink and error, so it must not outlive them. run
// leaves its screens up and the shared camera and library in place, whether it succeeds or not, so
// close has to follow it.
class Road {
  public:
    Road(ui::Application& app, platform::ManualClock& clock, QueueCore& core, ScreenSink& sink,
         std::string& error)
        : app_(app), clock_(clock), core_(core), sink_(sink), error_(error) {}

    bool run(const cv::Mat& photo, const RoadHome& home);
    // Leaves nothing presented and no screen in the window.
    void close();

  private:
    platform::MainQueue& queue() { return app_.mainQueue(); }
    // Looked up afresh at each call, as the top screen changes with every step. alert() is null
    // when the top screen is something other than an alert.
    static ui::ViewController* top() { return vp::currentSceneTopMostViewController(); }
    static ui::AlertController* alert() { return dynamic_cast<ui::AlertController*>(top()); }

    bool fail(const std::string& why) {
        error_ = "screens road: " + why;
        return false;
    }
    bool write(const char* name) {
        ui::ViewController* screen = top();
        if (!screen) return fail(std::string("nothing on screen for ") + name);
        // The whole window: an alert or a sheet shows over the screen beneath.
        return sink_.take(app_.keyWindow(), screen->view(), name, error_);
    }
    // Workers and the library finish first, then the clock moves, then the main queue runs what
    // they posted; that may start new work for the next round. Six rounds move the clock 1800.
    // library_ is null until run creates it.
    void settle() {
        for (int round = 0; round < 6; ++round) {
            core_.taskQueue()->drainQueue();
            if (library_) library_->waitUntilIdle();
            clock_.advance(300);
            queue().drain();
        }
    }
    // Moves the clock on in small steps while workers run in real time.
    bool waitFor(const std::function<bool()>& pred) {
        // The limit is two minutes of real time, because the manual clock moves only when told to
        // and could not notice a worker that hangs.
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) return false;
            if (library_) library_->waitUntilIdle();
            clock_.advance(20);
            // The result is not needed: the loop tests pred again itself.
            queue().runUntil(pred, 20);
        }
        return true;
    }
    // Frames enough for the live outline to settle, and few enough that the
    // automatic shot (after nine steady frames) never comes before the shutter.
    static constexpr int kOutlineFrames = 4;
    void film(KVCanmeraViewControllerNew& camera, int frames);
    bool shoot(KVCanmeraViewControllerNew& camera);
    bool saveAs(KVDocumentEditViewControllerNew& edit, const std::string& chosen);

    ui::Application& app_;
    platform::ManualClock& clock_;
    QueueCore& core_;
    ScreenSink& sink_;
    std::string& error_;
    std::shared_ptr<platform::PhotoLibrary> library_;
    // An empty controller beneath the start page. Since everything is presented above it, close
    // can dismiss the whole session from here.
    std::shared_ptr<ui::ViewController> root_ = std::make_shared<ui::ViewController>();
};

// Delivers the frames one by one. The four rounds let a frame pass between the main queue and the
// camera queue, and its results come back, before the next frame is sent.
void Road::film(KVCanmeraViewControllerNew& camera, int frames) {
    for (int frame = 0; frame < frames; ++frame) {
        clock_.advance(33);
        camera.camera()->session()->deliverNextFrame();
        for (int round = 0; round < 4; ++round) {
            queue().drain();
            camera.captureService()->cameraQueue()->waitIdle();
        }
        queue().drain();
    }
}

bool Road::shoot(KVCanmeraViewControllerNew& camera) {
    // Two more frames after the outline's four make six before the first shot, still short of the
    // nine that set off the automatic one.
    film(camera, 2);
    if (!camera.shootBtn()->tap()) return fail("the shutter did not answer");
    clock_.advance(300);  // the camera focuses first
    queue().drain();
    // The shot counts as finished when cameraTriggered is false again; the drain after it runs
    // what the finished page still posted.
    if (!queue().runUntil([&] { return !camera.cameraTriggered(); }, 60000))
        return fail("the shot's page did not come");
    queue().drain();
    return true;
}

// Goes from the edit screen through the save-as screen and the folder picker, and returns true
// with the result alert still up, for run to picture and close.
bool Road::saveAs(KVDocumentEditViewControllerNew& edit, const std::string& chosen) {
    if (!edit.saveItem() || !edit.saveItem()->tap()) return fail("no save item on the edit screen");
    settle();
    // The cast gives null both for no screen and for a screen of another type, so one test covers
    // both.
    auto* screen = dynamic_cast<QDScanSaveAsViewController*>(top());
    if (!screen) return fail("Save showed no save-as screen");
    if (!write("road-save-as.png")) return false;
    auto* save =
        screen->view().findByIdentifierAs<ui::Button>(QDScanSaveAsViewController::kSaveButton);
    if (!save || !save->tap()) return fail("no Save button on the save-as screen");
    settle();
    auto* picker = dynamic_cast<vp::QDFileSelectDestinationViewController*>(top());
    if (!picker || !picker->chooseFolder(chosen)) return fail("no folder could be chosen");
    // waitFor rather than settle alone, because the save may take longer in real time than a fixed
    // number of rounds.
    if (!waitFor([&] { return alert() != nullptr; })) return fail("the save did not end");
    settle();
    return true;
}

bool Road::run(const cv::Mat& photo, const RoadHome& home) {
    // The photo in the library, and a camera filming it.
    cv::Mat bgr;
    // The camera's frames are given in BGR order, while the library picture is written from the
    // RGB photo.
    cv::cvtColor(photo, bgr, cv::COLOR_RGB2BGR);
    const platform::PlatformImage picture(photo, platform::ColorModel::RGB);
    // writeJpeg puts its own reason into error_, so fail is not called here.
    if (!picture.writeJpeg((fs::path(home.library()) / "IMG_0001.jpeg").string(), 90, &error_))
        return false;
    library_ = std::make_shared<platform::PhotoLibrary>(home.library(), queue());
    platform::PhotoLibrary::setShared(library_);
    auto device =
        std::make_shared<platform::CaptureDevice>(platform::CaptureDeviceConfig{}, &queue());
    // Twelve entries that share one image's pixels, as copying a cv::Mat does not copy them. Equal
    // frames keep the page steady for the outline.
    device->setFrameSource(platform::FrameSource::fromList(std::vector<cv::Mat>(12, bgr)));
    // The devices, the permission and the detect setting are in place before the scan button opens
    // the camera.
    platform::CameraEnvironment::setVideoDevices({device});
    platform::CameraEnvironment::setCameraSourceAvailable(true);
    platform::CameraAuthorization::setStatusForVideo(
        platform::CameraAuthorizationStatus::Authorized);
    // Auto-detect on, so the camera shows the live outline over the page.
    vp::Preference::setIntValue(KVCanmeraViewControllerNew::kPreferenceKey,
                                KVCanmeraViewControllerNew::kDetectAutoType, 1);

    // The start page over an empty documents folder.
    app_.keyWindow().setRootViewController(root_);
    auto recent = std::make_shared<CreatePDFViewControllerNew>(
        Kelvane::Mobile::UI::KVCameraScreenServices{&core_, {}, &clock_});
    // Presented on root_ rather than made the window's root, so that close can dismiss it like the
    // screens above it.
    root_->present(recent, false);
    settle();
    if (!write("road-recent.png")) return false;

    // The scan button: the camera, then two shots.
    recent->addBtn()->tap();
    platform::CameraAuthorization::waitUntilIdle();
    settle();
    auto* camera = dynamic_cast<KVCanmeraViewControllerNew*>(recent->presentedViewController());
    if (!camera) return fail("the scan button opened no camera");
    camera->layoutView();
    queue().drain();
    film(*camera, kOutlineFrames);
    if (!write("road-camera.png")) return false;
    for (int shot = 0; shot < 2; ++shot)
        if (!shoot(*camera)) return false;
    clock_.advance(3000);  // the thumbnails have flown into the strip
    settle();
    if (!write("road-two-shots.png")) return false;

    // The photo library: the photo chosen and imported.
    camera->albumBtn()->tap();
    settle();
    // The picker sits inside a navigation controller; when that is not what the camera presented,
    // picker becomes null as well and the next test reports it.
    auto* stack = dynamic_cast<vp::QDNavigationController*>(camera->presentedViewController());
    auto* picker =
        stack ? dynamic_cast<QXUIPickViewController*>(stack->topViewController()) : nullptr;
    if (!picker) return fail("the library button opened no picker");
    picker->contentView()->tapItem({0, 0});
    settle();
    if (!write("road-picker.png")) return false;
    picker->doneBtn()->tap();
    auto session = camera->documentSession();
    // Two shots and one import make three pages. The picker must also be gone and the camera idle,
    // or the next tap would meet a screen still busy.
    if (!waitFor([&] {
            return session && session->pageCount() == 3 &&
                   camera->presentedViewController() == nullptr && !camera->cameraTriggered();
        }))
        return fail("the imported photo did not become the third page");
    clock_.advance(3000);
    settle();
    if (!write("road-three-pages.png")) return false;

    // Done: the edit screen; rename.
    camera->completeBtn()->tap();
    settle();
    auto* edit = dynamic_cast<KVDocumentEditViewControllerNew*>(top());
    if (!edit) return fail("Done showed no document edit screen");
    if (!write("road-edit.png")) return false;
    edit->fileNameBtn()->tap();
    settle();
    if (!alert() || alert()->textFields().empty()) return fail("the name opened no dialog");
    ui::TextField& field = *alert()->textFields()[0];
    // The range from 0 to the text's full length replaces the whole name instead of adding to it.
    field.replace({0, field.text().size()}, "Road trip");
    queue().drain();
    if (!write("road-rename.png")) return false;
    alert()->choose(1);
    settle();

    // Save as into the chosen folder, the result, and back to the list.
    if (!saveAs(*edit, home.chosen())) return false;
    if (!write("road-saved.png")) return false;
    // The picture comes first, because this choice closes the alert.
    alert()->choose(0);
    settle();
    edit->discardBtn()->tap();
    settle();
    camera->cancelBtn()->tap();
    settle();
    if (alert()) alert()->choose(1);  // discard: the document is saved
    settle();
    // Compares with the very object presented at the start, so another screen of the same type
    // would not pass.
    if (top() != recent.get()) return fail("the road did not come back to the start page");
    recent->reloadData();
    if (!write("road-list.png")) return false;

    // The document opened again.
    recent->transList()->tapRow({0, 0});
    // Opening the document may need workers in real time, so the wait is for any presented screen;
    // its type is checked once things have settled.
    if (!waitFor([&] { return recent->presentedViewController() != nullptr; }))
        return fail("the saved document did not open");
    settle();
    if (!dynamic_cast<KVDocumentEditViewControllerNew*>(top()))
        return fail("the saved document opened no edit screen");
    return write("road-reopened.png");
}

// Runs after a failed run too, with any number of screens still open. The order matters: screens
// first, then the manager's objects, the worker, and the shared library and camera last.
void Road::close() {
    platform::CameraAuthorization::waitUntilIdle();
    // Stops after eight rounds, so a screen that will not go cannot hold the program here. settle
    // still uses library_, which is why that is released further down.
    for (int round = 0; round < 8 && root_->presentedViewController(); ++round) {
        root_->dismiss(false);
        settle();
    }
    app_.keyWindow().setRootViewController(nullptr);
    PaperonManager& manager = PaperonManager::shareManager();
    manager.setDocumentManager(nullptr);
    manager.setDocumentSession(nullptr);
    // One drain before the worker stops and one after, so that what it posts at the end is run
    // while the core exists.
    queue().drain();
    core_.taskQueue()->waitUntilStopped();
    queue().drain();
    platform::PhotoLibrary::setShared(nullptr);
    library_.reset();
    platform::CameraEnvironment::reset();
    platform::CameraAuthorization::reset();
}

}  // namespace

bool writeRoadScreens(ui::Application& app, platform::ManualClock& clock, const cv::Mat& photo,
                      ScreenSink& sink, std::string& error) {
    PaperonManager& manager = PaperonManager::shareManager();
    // Kept here because close sets both to null in the manager.
    auto documentManager = manager.documentManager();
    auto documentSession = manager.documentSession();
    bool written = false;
    {
        // Declared first and so destroyed last: road, core and loop are gone before the scratch
        // folder is removed.
        RoadHome home;
        if (!home.ready()) {
            error = "screens road: cannot make a scratch home";
            // Nothing has to be put back on this path: the manager's objects were only read, and
            // close has not cleared them.
            return false;
        }
        PlatformLoop loop;
        QueueCore core(app.mainQueue());
        Road road(app, clock, core, sink, error);
        written = road.run(photo, home);
        road.close();
    }
    // Done after the block, when RoadHome has already restored the manager's document path.
    manager.setDocumentManager(std::move(documentManager));
    manager.setDocumentSession(std::move(documentSession));
    return written;
}

}  // namespace paperon::tools
