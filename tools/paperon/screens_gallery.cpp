/*
 * Draws the app's screens from one photo and hands each view to a sink under a fixed file name.
 * drawAllScreens writes the crop states first, then builds the free-standing views into a list and
 * hands them over, then runs the groups that drive whole controllers through the window; the first
 * failure ends the run. A view in the list is drawn after its builder has returned, so roots that
 * need a controller, a core or a data source own it. The photo library and the camera are set
 * process-wide and are cleared again once their pictures are made.
 */
#include "screens_gallery.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <sstream>

#include "app/AppCore.h"
#include "app/Device.h"
#include "app/KVDocumentSession.h"
#include "app/KVImageProcessor.h"
#include "platform/AppFolders.h"
#include "platform/CameraDevice.h"
#include "platform/Clock.h"
#include "platform/Codecs.h"
#include "platform/Defaults.h"
#include "platform/MainQueue.h"
#include "platform/PhotoLibrary.h"
#include "platform/PlatformImage.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"
#include "platform/vp/Theme.h"
#include "queue_core.h"
#include "scene/scene.h"
#include "scratch_home.h"
#include "screen_picture.h"
#include "screens_capture.h"
#include "screens_edit.h"
#include "screens_photo.h"
#include "screens_processing.h"
#include "screens_recent.h"
#include "screens_road.h"
#include "ui/capture/KVCanmeraViewControllerNew.h"
#include "ui/capture/KVPageFormatViewControllerNew.h"
#include "ui/capture/KVStatusLabelController.h"
#include "ui/capture/QXUIPickViewController.h"
#include "ui/crop/GeometryConversion.h"
#include "ui/crop/KVImageCropProcessViewController.h"
#include "ui/documents/QDScanSaveAsViewController.h"
#include "ui/documents/ReorderableGridLayout.h"
#include "ui/processing/KVModeList.h"
#include "ui/processing/KVSliderBar.h"
#include "ui/shared/KVDetectionLayer.h"
#include "ui/shared/PaperonMenus.h"

namespace paperon::tools {
namespace {

namespace ui = paperon::platform::ui;
using Kelvane::Mobile::UI::KVDetectionIndicationLayer;
using Kelvane::Mobile::UI::KVImageCropProcessViewController;
using Kelvane::Mobile::UI::KVStatusLabelController;
using Kelvane::Mobile::UI::PaperonToolbarManager;

// The screen's root: black, with the photo aspect-fitted.
struct PhotoScreen {
    std::shared_ptr<ui::View> root;
    // Also held by root; kept here so that callers can ask where the photo lies on the screen, or
    // move it.
    std::shared_ptr<ui::ImageView> picture;
};

PhotoScreen photoScreen(const ui::Screen& screen, const Photo& photo) {
    PhotoScreen result;
    result.root = std::make_shared<ui::View>(screen.bounds());
    result.root->setBackgroundColor(ui::Color::rgba(0, 0, 0, 1));
    result.picture = std::make_shared<ui::ImageView>(screen.bounds());
    // Aspect fit keeps the photo whole and leaves black beside it: 3000 x 4000 on a 390 x 844
    // screen is shown 390 x 520, with 162 free above and below.
    result.picture->setContentMode(ui::ContentMode::ScaleAspectFit);
    result.picture->setImage(
        ui::Image(platform::PlatformImage(photo.rgb, platform::ColorModel::RGB)));
    result.root->addSubview(result.picture);
    return result;
}

// The outline over the picture: the layer covers the shown picture, and the
// photo's corners are scaled into it.
std::shared_ptr<ui::View> overlayScreen(const ui::Screen& screen, const Photo& photo) {
    auto shown = photoScreen(screen, photo);
    // The part of the screen the photo itself covers. The holder takes this frame, so points
    // inside it need scaling but no offset.
    const ui::Rect fit = shown.picture->imageFrame();
    auto holder = std::make_shared<ui::View>(fit);
    auto overlay =
        std::make_shared<KVDetectionIndicationLayer>(ui::Rect(0, 0, fit.width(), fit.height()));
    overlay->setFrame({0, 0, fit.width(), fit.height()});
    if (photo.corners) {
        // A photo 3000 wide shown 390 wide gives sx 0.13, which puts a corner at x 1000 on x 130.
        // Without corners the layer gets no points.
        const double sx = fit.width() / photo.rgb.cols, sy = fit.height() / photo.rgb.rows;
        std::vector<ui::Point> points;
        for (const auto& corner : *photo.corners) points.push_back({corner.x * sx, corner.y * sy});
        overlay->update(points);
    }
    holder->layer().addSublayer(overlay);
    shown.root->addSubview(holder);
    return shown.root;
}

// The hint label as it stands over the picture, showing code `message`.
std::shared_ptr<ui::View> hintScreen(const ui::Screen& screen, const Photo& photo, int message) {
    auto shown = photoScreen(screen, photo);
    // 40 high and centred, with 20 free at each side: on a 390 x 844 screen it runs from y 402 to
    // 442 and is 350 wide.
    auto label = std::make_shared<ui::Label>(
        ui::Rect(20, screen.size.height / 2 - 20, screen.size.width - 40, 40));
    label->setFont(ui::Font::system(17));
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setBackgroundColor(ui::Color::rgba(0, 0, 0, 0.5));
    KVStatusLabelController controller(label);
    controller.setActiveMessage(message);
    // The controller ends with this function, so the message has to be on the label before the
    // return; the label lives on in root.
    controller.updateMessage();
    shown.root->addSubview(label);
    return shown.root;
}

// The save-as screen as the edit screen opens it for "Scan 1", over the
// default rows. The root keeps the controller, which feeds the table.
class SaveAsRoot : public ui::View {
  public:
    using ui::View::View;
    std::shared_ptr<Kelvane::Mobile::UI::QDScanSaveAsViewController> controller;
};

std::shared_ptr<ui::View> saveAsScreen(const ui::Screen& screen) {
    auto root = std::make_shared<SaveAsRoot>(screen.bounds());
    root->controller = std::make_shared<Kelvane::Mobile::UI::QDScanSaveAsViewController>(
        std::make_shared<Kelvane::Mobile::UI::PaperonMenuViewManager>());
    // Only the path is given; no document is made here.
    root->controller->setPdfFilePath(platform::documentsFolder() + "/Scan 1.pdf");
    root->controller->view().setFrame(screen.bounds());
    root->addSubview(root->controller->viewPtr());
    return root;
}

// The crop screen over the photo: untouched, halfway through dragging the
// top-left corner onto the page's (its loupe showing), and with every corner
// on the page and the top edge's handle dragged down. Each state is written
// at once: the screen lets its picture go when it leaves the window.
bool writeCropScreens(ui::Application& app, const Photo& photo, ScreenSink& sink,
                      std::string& error) {
    // The empty list gives the screen no corners to start from, so the first picture shows it as
    // it opens without a detection.
    auto screen = std::make_shared<KVImageCropProcessViewController>(
        ui::Image(platform::PlatformImage(photo.rgb, platform::ColorModel::RGB)),
        std::vector<ui::Point>{});
    app.keyWindow().setRootViewController(screen);
    app.mainQueue().drain();
    auto write = [&](const std::string& name) { return sink.take(screen->view(), name, error); };
    auto& pan = *screen->panRecognizer();
    // The points are in the crop view's coordinates, while the recognizer is fed with those of the
    // screen's own view.
    auto inRoot = [&](ui::Point p) { return screen->cropView()->convertPoint(p, &screen->view()); };
    // A drag in four moves; the pan stays open when `lift` is false.
    auto drag = [&](ui::Point from, ui::Point to, bool lift) {
        pan.begin(inRoot(from));
        // From x 10 to x 90 the moves land on 30, 50, 70 and 90, so the last one already reaches
        // the target before any lift.
        for (int i = 1; i <= 4; ++i)
            pan.change(
                inRoot({from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4}));
        if (lift) pan.end(inRoot(to));
    };
    // Without a known page the corners go a fifth of the way in.
    auto pageCorner = [&](size_t i) {
        const double w = photo.rgb.cols, h = photo.rgb.rows;
        // Clockwise from the top left, the order in which photo.corners and the screen's points
        // have to stand as well, since one index is used for all three. A photo of 3000 x 4000
        // without corners gives (600, 800), (2400, 800), (2400, 3200) and (600, 3200).
        const ui::Point inward[4] = {
            {0.2 * w, 0.2 * h}, {0.8 * w, 0.2 * h}, {0.8 * w, 0.8 * h}, {0.2 * w, 0.8 * h}};
        const ui::Point p =
            photo.corners ? ui::Point{(*photo.corners)[i].x, (*photo.corners)[i].y} : inward[i];
        // Both sources are in photo pixels; the drags need crop view coordinates.
        return Kelvane::Mobile::UI::convertPointFromImage(*screen->cropView(), p);
    };

    bool written = write("crop-untouched.png");
    if (written) {
        const ui::Point from = screen->points()[0], to = pageCorner(0);
        // Stops halfway with the pan still open, as the loupe belongs to a drag under way.
        drag(from, {(from.x + to.x) / 2, (from.y + to.y) / 2}, false);
        written = write("crop-corner-drag.png");
        // Ends the open pan even when the write failed, and lets the corner go on the page's
        // corner, so that the next begin starts a new drag.
        pan.end(inRoot(to));
    }
    if (written) {
        // points() is read anew for each corner, so a drag starts where the corner stands after
        // the drags before it. Corner 0 was already let go at its target above.
        for (size_t i = 0; i < 4; ++i) drag(screen->points()[i], pageCorner(i), true);
        const ui::Point handle = screen->points()[4];
        // A handle with a negative x is not dragged; the picture is then written without this
        // step.
        if (handle.x >= 0) drag(handle, {handle.x, handle.y + 40}, true);
        written = write("crop-handle-drag.png");
    }
    // Done on failure too, so the next group finds an empty window and this screen's queued work
    // has run.
    app.keyWindow().setRootViewController(nullptr);
    app.mainQueue().drain();
    return written;
}

// The default bottom bar at the foot of a white screen.
std::shared_ptr<ui::View> toolbarScreen(const ui::Screen& screen) {
    auto root = std::make_shared<ui::View>(screen.bounds());
    root->setBackgroundColor(ui::Color::rgba(1, 1, 1, 1));
    // The manager ends with this function; the bar stays because root holds it as a subview.
    PaperonToolbarManager toolbars;
    auto bar = toolbars.getToolbar(PaperonToolbarManager::kTypeBottomBar)->toolbar();
    const double height = bar->barHeight();
    // The bar names its own height: one of 50 on a screen 844 high starts at 794.
    bar->setFrame({0, screen.size.height - height, screen.size.width, height});
    root->addSubview(bar);
    return root;
}

// ---- The photo picker and the page-format screen ----

// A folder of pictures for the photo library: the folder of --photo, or a
// private one holding turned and tinted copies of the scene, removed again
// when the run ends.
struct PictureFolder {
    std::string path;
    // Empty unless fill created the folder. The destructor goes by this and not by path, so a
    // folder the user gave is never removed.
    std::string made;
    PictureFolder() = default;
    // A copy would remove the folder while the other object still uses it.
    PictureFolder(const PictureFolder&) = delete;
    PictureFolder& operator=(const PictureFolder&) = delete;
    ~PictureFolder() {
        std::error_code ignored;
        if (!made.empty()) std::filesystem::remove_all(made, ignored);
    }
    // Sets path to the folder the library is to read. A given folder is taken as it is, neither
    // checked nor written to, so its contents decide what the picker shows.
    bool fill(const std::string& folder, const Photo& photo, std::string& error) {
        if (!folder.empty()) {
            path = folder;
            return true;
        }
        std::string temp;
        if (!platform::privateTemporaryFolder(temp, &error)) return false;
        std::string pattern = temp + "/photos-XXXXXX";
        // mkdtemp replaces the X letters in place, so on success pattern holds the real folder
        // name.
        if (!mkdtemp(pattern.data())) return error = "cannot create " + pattern, false;
        // Set before the first picture is written, so that a failed write still has the folder
        // removed.
        made = path = pattern;
        for (int i = 0; i < 12; ++i) {
            cv::Mat turned;
            // The pictures go in threes: a quarter turn, upside down, then upright, where the
            // rotation made here is replaced by a copy.
            cv::rotate(photo.rgb, turned, i % 3 == 0 ? cv::ROTATE_90_CLOCKWISE : cv::ROTATE_180);
            // The clone matters: a plain assignment would share the photo's pixels, and the
            // convertTo below, which writes in place, would darken the photo itself.
            if (i % 3 == 2) turned = photo.rgb.clone();
            // The sample type is kept (-1) and each picture is a step of 0.04 darker than the one
            // before: the factor falls from 1.0 to 0.56 at i = 11, where a sample of 200 becomes
            // 112.
            turned.convertTo(turned, -1, 1.0 - 0.04 * i, 0);
            const platform::PlatformImage picture(turned, platform::ColorModel::RGB);
            // IMG_100 to IMG_111 have the same number of digits, so sorting by name keeps the
            // order in which they are made.
            const std::string file = path + "/IMG_" + std::to_string(100 + i) + ".jpg";
            if (!picture.writeJpeg(file, 85, &error)) return false;
        }
        return true;
    }
};

// The photo picker over the folder's pictures with the first nine chosen,
// so the others are dimmed. The root keeps the picker, which feeds the grid.
class PickerRoot : public ui::View {
  public:
    using ui::View::View;
    std::shared_ptr<Kelvane::Mobile::UI::QXUIPickViewController> controller;
};

std::shared_ptr<ui::View> pickerScreen(const ui::Screen& screen, platform::MainQueue& main,
                                       const std::string& folder) {
    auto library = std::make_shared<platform::PhotoLibrary>(folder, main);
    // In place before the picker is made and taken out again below, as the shared library is one
    // for the whole process.
    platform::PhotoLibrary::setShared(library);
    auto root = std::make_shared<PickerRoot>(screen.bounds());
    auto picker = std::make_shared<Kelvane::Mobile::UI::QXUIPickViewController>();
    root->controller = picker;
    picker->view().setFrame(screen.bounds());
    root->addSubview(picker->viewPtr());
    // No window shows this controller, so the call that comes with appearing is made by hand,
    // before the fetch results are read.
    picker->viewWillAppear(false);
    // With fewer than nine pictures all are chosen, and with none the loop does nothing.
    const int items = static_cast<int>(picker->assetsFetchResults().size());
    for (int item = 0; item < std::min(items, 9); ++item)
        picker->didSelectItem(*picker->contentView(), {0, item});
    // The thumbnails arrive on the main queue.
    library->waitUntilIdle();
    // Drained once the library is idle, so that the last thumbnails are delivered too; drained
    // earlier, late ones would be absent from the picture.
    main.drain();
    platform::PhotoLibrary::setShared(nullptr);
    return root;
}

// The page-format screen with the stored choice marked.
class PageFormatRoot : public ui::View {
  public:
    using ui::View::View;
    std::shared_ptr<Kelvane::Mobile::UI::KVPageFormatViewControllerNew> controller;
};

std::shared_ptr<ui::View> pageFormatScreen(const ui::Screen& screen) {
    // A custom size typed before (a till receipt), kept in a scratch home:
    // the screen reads it when it is made.
    ScratchHome home("paperon-formats");
    // Stored before the controller below is made, because home and the size kept in it are gone
    // when this function returns, and the view is drawn only after that.
    Kelvane::Mobile::UI::KVPageFormatHelper::storeCustomFormat(
        *Kelvane::Mobile::UI::KVPageFormat::pageFormatWith("Custom", 80, 200));
    auto root = std::make_shared<PageFormatRoot>(screen.bounds());
    root->controller = std::make_shared<Kelvane::Mobile::UI::KVPageFormatViewControllerNew>();
    root->controller->view().setFrame(screen.bounds());
    root->addSubview(root->controller->viewPtr());
    return root;
}
// ---- The page editing panels ----

// The brightness slider bar as the processing screen shows it above its
// adjust bar, set to 2.7 (the bubble reads 0.54).
std::shared_ptr<ui::View> sliderBarScreen(const ui::Screen& screen, const Photo& photo) {
    auto shown = photoScreen(screen, photo);
    const ui::Color grey = platform::vp::Theme::colorWithHexString("E2E2E2");
    auto bar =
        Kelvane::Mobile::UI::KVSliderBar::initWithSliderData(grey, grey, "scan_slider_value_bg");
    bar->setBackgroundColor(ui::Color::black().withAlpha(0.4));
    // One bar height stays free underneath for the adjust bar: on a screen 844 high this bar
    // covers 728 to 786.
    bar->setFrame({0, screen.size.height - 2 * 58, screen.size.width, 58});
    bar->layoutIfNeeded();
    // The value in -5 to 5 is mapped to the shown range -1 to 1: (2.7 + 5) / 10 = 0.77 of the way,
    // and -1 + 0.77 x 2 = 0.54.
    bar->setSliderValue(2.7f, -5, 5, -1, 1);
    shown.root->addSubview(bar);
    return shown.root;
}

// The mode list over the photo with its colour and brightness sections open,
// reading a processor of the photo (nothing is computed). The root keeps the
// processor's core, whose worker stays idle.
class ModeListRoot : public ui::View {
  public:
    ModeListRoot(ui::Rect const& frame, platform::MainQueue& main) : View(frame), core(main) {}
    // Part of the root because the list's processor is given its address, and the list is drawn
    // after modeListScreen has returned.
    QueueCore core;
};

std::shared_ptr<ui::View> modeListScreen(const ui::Screen& screen, const Photo& photo,
                                         platform::MainQueue& main) {
    using Kelvane::Mobile::UI::KVModeList;
    auto root = std::make_shared<ModeListRoot>(screen.bounds(), main);
    auto shown = photoScreen(screen, photo);
    // The embedding screen shows its picture from the top, the list over
    // its lower part, as the processing screen does.
    const ui::Rect fit = shown.picture->imageFrame();
    // Keeps the size of the fitted photo and only moves it to the top edge.
    shown.picture->setFrame({fit.minX(), 0, fit.width(), fit.height()});
    root->addSubview(shown.root);
    // Four headers with the sections closed; open adds the colour rows and the single brightness
    // row.
    const double closed = KVModeList::kFirstHeaderHeight + 3 * KVModeList::kHeaderHeight;
    const double open =
        closed + KVModeList::kColorRows * KVModeList::kRowHeight + KVModeList::kRowHeight;
    // Placed for the open list but made as high as the closed one, since the taps below open the
    // sections. If closed were 160 and open 460, the list would start 460 above the foot of the
    // screen and need both sections open to reach it.
    auto list =
        KVModeList::initWithFrame({0, screen.size.height - open, screen.size.width, closed});
    list->setImageProcessor(Kelvane::Mobile::App::KVImageProcessor::initWithImage(
        platform::PlatformImage(photo.rgb, platform::ColorModel::RGB), &root->core));
    // Set before reloadData, so that the rows are built from this level.
    list->imageProcessor()->setBrightnessLevel(2);
    list->reloadData();
    root->addSubview(list);
    for (int section : {KVModeList::kSectionColor, KVModeList::kSectionBrightness}) {
        // headerView gives a more general type; a header of another kind, or none, is passed over
        // and its section is not tapped open.
        auto* header =
            dynamic_cast<Kelvane::Mobile::UI::KVModeListHearderView*>(list->headerView(section));
        if (header) header->flexibleBtn().tap();
    }
    return root;
}

// ---- The camera screen ----

using Kelvane::Mobile::UI::KVCanmeraViewControllerNew;

// A back camera filming the photo, frame after frame.
void installCamera(const Photo& photo, platform::MainQueue& queue) {
    cv::Mat bgr;
    // The photo is RGB while the frames are handed over in OpenCV's usual BGR order; without this
    // step red and blue would change places.
    cv::cvtColor(photo.rgb, bgr, cv::COLOR_RGB2BGR);
    auto device =
        std::make_shared<platform::CaptureDevice>(platform::CaptureDeviceConfig{}, &queue);
    // Twelve headers on one pixel buffer, not twelve copies. The camera pictures below ask for 2 +
    // 6 + 1 = 9 frames.
    device->setFrameSource(platform::FrameSource::fromList(std::vector<cv::Mat>(12, bgr)));
    platform::CameraEnvironment::setVideoDevices({device});
    platform::CameraEnvironment::setCameraSourceAvailable(true);
}

// The camera screen as the window's root, laid out.
std::shared_ptr<KVCanmeraViewControllerNew> showCamera(
    ui::Application& app, QueueCore& core, platform::ManualClock& clock,
    KVCanmeraViewControllerNew::Session session) {
    auto camera = std::make_shared<KVCanmeraViewControllerNew>(
        KVCanmeraViewControllerNew::Services{&core, {}, &clock});
    // Given before the window takes the screen, so that it is there from the first layout; null
    // stands for a start without a document.
    camera->setDocumentSession(std::move(session));
    app.keyWindow().setRootViewController(camera);
    camera->layoutView();
    app.mainQueue().drain();
    return camera;
}

// Films a few frames so the outline and the hint settle on the photo.
void filmFrames(KVCanmeraViewControllerNew& camera, platform::ManualClock& clock,
                platform::MainQueue& queue, int frames) {
    for (int i = 0; i < frames; ++i) {
        // About 30 frames a second; six frames move the clock on by 198 ms.
        clock.advance(33);
        camera.camera()->session()->deliverNextFrame();
        // A frame's work can pass back and forth between the main queue and the camera queue. Each
        // round drains one and waits for the other, so four rounds follow several such hops; the
        // drain after the loop runs what the last wait left on the main queue.
        for (int round = 0; round < 4; ++round) {
            queue.drain();
            camera.captureService()->cameraQueue()->waitIdle();
        }
        queue.drain();
    }
}

// Three pages cut from the photo, as if taken one after another.
KVCanmeraViewControllerNew::Session threePages(QueueCore& core, const Photo& photo) {
    auto session = Kelvane::Mobile::App::KVDocumentSession::createNewDocument(&core);
    const cv::Mat processed = processedPage(photo);
    for (int i = 0; i < 3; ++i) {
        cv::Mat page = processed.clone();
        // Adds to red and blue so that the pages can be told apart: (0, 0, 40), (30, 0, 20) and
        // (60, 0, 0). The clone above keeps the tints from adding up in processed.
        page += cv::Scalar(30 * i, 0, 20 * (2 - i));
        session->addPage(platform::PlatformImage(page, platform::ColorModel::RGB));
    }
    return session;
}

bool writeCameraScreens(ui::Application& app, platform::ManualClock& clock, const Photo& photo,
                        ScreenSink& sink, std::string& error) {
    // Declared before the core, so the core is destroyed first and the folder is removed after it.
    ScratchHome home;
    if (!home.ready()) return error = "cannot make a scratch home for the camera screen", false;
    QueueCore core(app.mainQueue());
    installCamera(photo, app.mainQueue());
    bool written = true;
    {
        // Each block empties the window before its camera goes out of scope, so that the window
        // does not keep one screen alive while the next is shown.
        auto camera = showCamera(app, core, clock, nullptr);
        filmFrames(*camera, clock, app.mainQueue(), 2);
        written = sink.take(camera->view(), "camera-first-start.png", error);
        camera->detectionBtn()->tap();
        clock.advance(1000);  // the switch's message has gone
        app.mainQueue().drain();
        filmFrames(*camera, clock, app.mainQueue(), 6);
        // The taps and frames run on after a failure, but no further picture is taken, so error
        // keeps the first reason.
        written = written && sink.take(camera->view(), "camera-live-outline.png", error);
        app.keyWindow().setRootViewController(nullptr);
    }
    {
        auto session = threePages(core, photo);
        auto camera = showCamera(app, core, clock, session);
        filmFrames(*camera, clock, app.mainQueue(), 1);
        camera->dragBtn()->tap();
        camera->view().layoutIfNeeded();
        written = written && sink.take(camera->view(), "camera-three-pages.png", error);
        app.keyWindow().setRootViewController(nullptr);
    }
    {
        // A tablet whose window shares the screen with another app.
        const ui::Screen phone = app.screen();
        app.setScreen(ui::Screen::pad());
        // Read after the screen has changed, so that it is the tablet's window; two thirds of a
        // width of 768 would be 512.
        const ui::Rect full = app.keyWindow().frame();
        app.keyWindow().setFrame({0, 0, full.width() * 2 / 3, full.height()});
        auto camera = showCamera(app, core, clock, nullptr);
        written = written && sink.take(camera->view(), "camera-tablet-cover.png", error);
        app.keyWindow().setRootViewController(nullptr);
        app.setScreen(phone);
        // The frame was set by hand above, so it is set back by hand as well.
        app.keyWindow().setFrame(phone.bounds());
    }
    // Runs what the closed screens left in the queue while core and home are still there.
    app.mainQueue().drain();
    platform::CameraEnvironment::reset();
    return written;
}

// ---- The page grid ----

// Four pages cut from the photo (the whole, turned, its top and its bottom
// half) in the edit screen's grid on a phone: two rows, the first centred;
// in selection mode the marks show, the first and third pages chosen. The
// root keeps the grid's data source.
class PageGridRoot : public ui::View {
  public:
    class Pages : public Kelvane::Mobile::UI::ReorderableGridDelegate,
                  public ui::ReorderableLayoutDataSource {
      public:
        // One entry for each page, filled before the grid asks for cells; its size is the item
        // count.
        std::vector<ui::Image> thumbs;
        bool editing = false;
        std::vector<int> chosen;
        int numberOfItems(ui::CollectionView&, int) override {
            return static_cast<int>(thumbs.size());
        }
        std::shared_ptr<ui::CollectionViewCell> cellForItem(ui::CollectionView& grid,
                                                            ui::IndexPath ip) override {
            using Kelvane::Mobile::UI::pageCollectionViewCell;
            // Holds because pageGridScreen registers this class under this identifier; another
            // class there would make the cast undefined.
            auto cell = std::static_pointer_cast<pageCollectionViewCell>(
                grid.dequeueReusableCell(pageCollectionViewCell::kReuseIdentifier));
            // The same size as layout->itemSize in pageGridScreen; the two have to change
            // together.
            cell->setFrame({0, 0, 78, 98});
            cell->layoutIfNeeded();
            // A dequeued cell may have shown another page, so image, number and marks are all set
            // each time. Rows count from 0, page numbers from 1.
            cell->setThumbImage(thumbs[static_cast<size_t>(ip.row)]);
            cell->setPageIndex(ip.row + 1);
            cell->setIsEditing(editing);
            cell->setIsSelected(std::find(chosen.begin(), chosen.end(), ip.row) != chosen.end());
            return cell;
        }
        bool canMoveItem(ui::CollectionView&, ui::IndexPath) override { return !editing; }
        std::optional<ui::EdgeInsets> insetForSection(ui::CollectionView&, int) override {
            return ui::EdgeInsets{12, 24, 12, 24};
        }
    };
    using ui::View::View;
    std::shared_ptr<Pages> pages = std::make_shared<Pages>();
};

std::shared_ptr<ui::View> pageGridScreen(const ui::Screen& screen, const Photo& photo,
                                         bool selecting) {
    using Kelvane::Mobile::UI::pageCollectionViewCell;
    auto root = std::make_shared<PageGridRoot>(screen.bounds());
    root->setBackgroundColor(platform::vp::Theme::backgroundColor_B1());
    const cv::Mat processed = processedPage(photo);
    cv::Mat turned;
    cv::rotate(processed, turned, cv::ROTATE_90_CLOCKWISE);
    const int half = processed.rows / 2;
    // The halves only point into the processed page's pixels, so each thumbnail gets a clone of
    // its own.
    for (const cv::Mat& page : {processed, turned, cv::Mat(processed.rowRange(0, half)),
                                cv::Mat(processed.rowRange(half, processed.rows))}) {
        root->pages->thumbs.emplace_back(
            platform::PlatformImage(page.clone(), platform::ColorModel::RGB));
    }
    root->pages->editing = selecting;
    if (selecting) root->pages->chosen = {0, 2};
    auto layout = std::make_shared<Kelvane::Mobile::UI::ReorderableGridLayout>();
    layout->itemSize = {78, 98};
    layout->minimumLineSpacing = 0;
    layout->minimumInteritemSpacing = 2;
    // Left free above and below the grid: a screen 844 high leaves it 844 - 64 - 49 = 731.
    const double top = 64, bottom = 49;
    auto grid = std::make_shared<ui::CollectionView>(
        ui::Rect{0, top, screen.size.width, screen.size.height - top - bottom}, layout);
    grid->setBackgroundColor(platform::vp::Theme::backgroundColor_B1());
    grid->registerCell(pageCollectionViewCell::kReuseIdentifier,
                       [] { return std::make_shared<pageCollectionViewCell>(); });
    root->addSubview(grid);
    // pages serves as both delegate and data source. The cell class and this link have to be in
    // place before reloadData, as cellForItem dequeues by the registered identifier.
    layout->install(*grid, root->pages, root->pages);
    grid->reloadData();
    return root;
}

}  // namespace

// The names stand group by group in the order drawAllScreens runs the groups. The list is not
// derived from the drawing code, so a name changed at a take call has to be changed here too. It
// is built once, and the reference stays valid until the program ends.
const std::vector<std::string>& screenPictureNames() {
    static const std::vector<std::string> names = {"crop-untouched.png",
                                                   "crop-corner-drag.png",
                                                   "crop-handle-drag.png",
                                                   "detection-overlay.png",
                                                   "status-hint-1.png",
                                                   "status-hint-2.png",
                                                   "status-hint-3.png",
                                                   "status-hint-4.png",
                                                   "status-hint-5.png",
                                                   "default-toolbar.png",
                                                   "save-as.png",
                                                   "photo-picker.png",
                                                   "page-format.png",
                                                   "slider-bar.png",
                                                   "mode-list.png",
                                                   "page-grid.png",
                                                   "page-grid-selecting.png",
                                                   "recent-empty.png",
                                                   "recent-documents.png",
                                                   "recent-more-panel.png",
                                                   "processing.png",
                                                   "processing-colors.png",
                                                   "processing-bright.png",
                                                   "edit-screen.png",
                                                   "edit-selecting.png",
                                                   "camera-thumbnail-flight.png",
                                                   "road-recent.png",
                                                   "road-camera.png",
                                                   "road-two-shots.png",
                                                   "road-picker.png",
                                                   "road-three-pages.png",
                                                   "road-edit.png",
                                                   "road-rename.png",
                                                   "road-save-as.png",
                                                   "road-saved.png",
                                                   "road-list.png",
                                                   "road-reopened.png",
                                                   "camera-first-start.png",
                                                   "camera-live-outline.png",
                                                   "camera-three-pages.png",
                                                   "camera-tablet-cover.png"};
    return names;
}

bool drawAllScreens(ui::Application& app, platform::ManualClock& clock, const Photo& photo,
                    const std::string& pictureFolder, ScreenSink& sink, std::string& error) {
    platform::MainQueue& queue = app.mainQueue();
    const ui::Screen& screen = app.screen();
    if (!writeCropScreens(app, photo, sink, error)) return false;

    // The views are all built first and held here until the loop below draws them, so whatever a
    // view reads while it is drawn must outlive its builder.
    std::vector<std::pair<std::string, std::shared_ptr<ui::View>>> screens;
    screens.emplace_back("detection-overlay.png", overlayScreen(screen, photo));
    // The code becomes part of the name, so the hints fit screenPictureNames only while the codes
    // run from 1 to 5.
    for (int code = KVStatusLabelController::kNoDetect; code <= KVStatusLabelController::kHoldStill;
         ++code)
        screens.emplace_back("status-hint-" + std::to_string(code) + ".png",
                             hintScreen(screen, photo, code));
    screens.emplace_back("default-toolbar.png", toolbarScreen(screen));
    screens.emplace_back("save-as.png", saveAsScreen(screen));
    // The picker reads the given folder, else pictures made from the scene.
    PictureFolder pictures;
    // pictures lives to the end of this function, so a folder made here is still there when the
    // picker's view is drawn.
    if (!pictures.fill(pictureFolder, photo, error)) return false;
    screens.emplace_back("photo-picker.png", pickerScreen(screen, queue, pictures.path));
    screens.emplace_back("page-format.png", pageFormatScreen(screen));
    screens.emplace_back("slider-bar.png", sliderBarScreen(screen, photo));
    screens.emplace_back("mode-list.png", modeListScreen(screen, photo, queue));
    screens.emplace_back("page-grid.png", pageGridScreen(screen, photo, false));
    screens.emplace_back("page-grid-selecting.png", pageGridScreen(screen, photo, true));
    for (const auto& [name, view] : screens)
        if (!sink.take(*view, name, error)) return false;

    // The recent, processing and edit screens get the processed page, while the capture and road
    // groups take the photo's own pixels and the camera group the whole Photo.
    const cv::Mat page = processedPage(photo);
    // Evaluated from left to right and ended by the first false, so error comes from the group
    // that failed and the later groups do not run.
    return writeRecentScreens(app, clock, page, sink, error) &&
           writeProcessingScreens(app, clock, page, sink, error) &&
           writeEditScreens(app, clock, page, sink, error) &&
           writeCaptureScreens(app, clock, photo.rgb, sink, error) &&
           writeRoadScreens(app, clock, photo.rgb, sink, error) &&
           writeCameraScreens(app, clock, photo, sink, error);
}

}  // namespace paperon::tools
