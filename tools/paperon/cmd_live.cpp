// paperon live: the capture path of the camera screen on a stand-in camera
// filming a folder of scene photos or a video. Frames are played at --fps on
// a simulated clock, each detected before the next is due, so a run gives
// the same messages every time: each evaluation of the automatic trigger,
// each shot and cancelled shot, the still's corners, and each captured page
// fitted to the format through the image processor (the page the still's
// detection finds, or the whole still when it finds none). After a page the
// service starts again for the next one, as the camera screen does. A run
// that took no page says what the frames showed.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <thread>

#include "app/AppCore.h"
#include "app/KVCaptureService.h"
#include "app/KVImageProcessor.h"
#include "commands.h"
#include "common/Exception.h"
#include "common/Image.h"
#include "common/NativeImage.h"
#include "file_checks.h"
#include "platform/CameraDevice.h"
#include "platform/MainQueue.h"
#include "platform/Motion.h"
#include "platform_loop.h"
#include "printable_text.h"
#include "processor_result.h"
#include "queue_core.h"

namespace paperon::tools {
namespace {

using Kelvane::Mobile::App::KVCaptureService;
using Kelvane::Mobile::App::KVCaptureServiceDelegate;
using Kelvane::Mobile::App::KVDetectionResult;
using Kelvane::Mobile::App::KVImageProcessor;
using paperon::platform::PlatformImage;

// Simulated time left to a focus pass or a shot once the frames have ended.
constexpr int64_t kSettleAfterLastFrameMs = 5000;
// The camera screen's tolerance for snapping a page to its format: any
// page takes the format's shape.
constexpr float kFormatThreshold = 10.0f;

// What the frames showed, for a run that took no page: the automatic shot
// waits for frames that show a page large enough, without glare, in light.
struct FrameTally {
    int noPage = 0, smallPage = 0, glare = 0, dark = 0;
    int required = 0;  // stable frames a shot needs, as last evaluated

    void count(KVDetectionResult const& result) {
        if (result.tooDark())
            ++dark;
        else if (!result.valid())
            ++noPage;
        else if (!result.largeEnough())
            ++smallPage;
        else if (result.hasGlare())
            ++glare;
    }
    std::string text(int frames) const {
        return "no page was taken: a shot needs " +
               (required > 0 ? std::to_string(required) : std::string("several")) +
               " steady frames of a page spanning more than three quarters of the frame's "
               "width or height, without glare, in enough light; of " +
               std::to_string(frames) + " frames " + std::to_string(noPage) + " showed no page, " +
               std::to_string(smallPage) + " a smaller one, " + std::to_string(glare) +
               " glare and " + std::to_string(dark) + " too little light";
    }
};

struct Format {
    const char* name;
    int width, height;
};
// The page-format table's sizes in millimetres; Original keeps the page's own.
const Format kFormats[] = {
    {"Original", 0, 0},     {"A3", 297, 420},         {"A4", 210, 297},        {"A5", 148, 210},
    {"Envelope", 220, 110}, {"BusinessCard", 90, 55}, {"Executive", 184, 267}, {"Legal", 216, 356},
    {"Letter", 216, 279},   {"Ledger", 279, 432},
};

struct Options {
    std::string frames, video, still, motion, out;
    double fps = 30;
    Format format = kFormats[0];
    int mode = 0;
};

bool findFormat(std::string const& name, Format& format) {
    for (auto const& f : kFormats)
        if (strcasecmp(f.name, name.c_str()) == 0) return format = f, true;
    return false;
}

bool parseNumber(std::string const& text, double low, double high, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && value >= low && value <= high;
}

int parse(Arguments const& args, Options& o) {
    for (size_t i = 0; i < args.size(); ++i) {
        std::string const& a = args[i];
        bool more = i + 1 < args.size();
        double number = 0;
        if ((a == "--frames" || a == "--video" || a == "--still" || a == "--motion" || a == "-o") &&
            more) {
            std::string& target = a == "--frames"   ? o.frames
                                  : a == "--video"  ? o.video
                                  : a == "--still"  ? o.still
                                  : a == "--motion" ? o.motion
                                                    : o.out;
            target = args[++i];
        } else if (a == "--fps" && more) {
            if (!parseNumber(args[++i], 1, 240, o.fps))
                return usageError("live", "--fps wants a rate from 1 to 240");
        } else if (a == "--mode" && more) {
            if (!parseNumber(args[++i], 0, 3, number) || number != static_cast<int>(number))
                return usageError("live", "--mode wants 0 (colour, balanced), 1, 2 or 3");
            o.mode = static_cast<int>(number);
        } else if (a == "--format" && more) {
            if (!findFormat(args[++i], o.format))
                return usageError("live", "unknown format '" + args[i] + "'");
        } else {
            return usageError("live", "unexpected argument '" + a + "'");
        }
    }
    if (o.frames.empty() == o.video.empty())
        return usageError("live", "give one of --frames DIR or --video FILE");
    if (o.out.empty()) return usageError("live", "-o DIR is missing");
    return kExitOk;
}

std::string cornersText(KVDetectionResult const& result, int width, int height) {
    if (!result.valid()) return "none";
    std::string text;
    for (auto const& p : result.storedResult().mappedPoints(static_cast<size_t>(width),
                                                            static_cast<size_t>(height))) {
        char point[64];
        std::snprintf(point, sizeof point, "%s%.1f,%.1f", text.empty() ? "" : " ", p.x, p.y);
        text += point;
    }
    return text;
}

// Through the image model's writer, so that the file records the page's dpi
// (and with it the format's size) and a black-and-white page is one bit a
// pixel; the file appears only when complete.
bool writePage(PlatformImage const& page, std::string const& path, std::string& error) {
    try {
        std::shared_ptr<Kelvane::Mobile::Image> picture = Kelvane::Mobile::iOSImage(page).image();
        if (!picture) throw Kelvane::Mobile::IOException("the page has no picture");
        picture->save(path);
        return true;
    } catch (std::exception const& e) {
        // The writer names the file; the caller does so already.
        error = e.what();
        const std::string named = "Failed to save image " + path + ": ";
        if (error.rfind(named, 0) == 0) error.erase(0, named.size());
    }
    return false;
}

class LiveRun {
  public:
    LiveRun(Options options, platform::MainQueue& main, platform::ManualClock& clock,
            QueueCore& core)
        : o_(std::move(options)), main_(main), clock_(clock), core_(core) {}

    int run(std::unique_ptr<platform::FrameSource> source, platform::MotionScript script) {
        platform::CaptureDeviceConfig config;
        config.stillFile = o_.still;
        auto device = std::make_shared<platform::CaptureDevice>(config, &main_);
        device->setFrameSource(std::move(source));
        platform::CameraEnvironment::setVideoDevices({device});
        platform::CameraEnvironment::setCameraSourceAvailable(true);
        camera_ = Kelvane::Mobile::App::KVCamera::initWithDevicePosition(1, &core_);
        service_ = KVCaptureService::initWithCamera(
            camera_, &core_, std::make_unique<platform::MotionManager>(std::move(script), main_),
            clock_);
        auto delegate = makeDelegate();
        service_->setDelegate(delegate);
        service_->start();
        camera_->session()->startPacing(main_, o_.fps);
        int64_t endedAt = -1;
        while (endedAt < 0 || clock_.nowMs() - endedAt < kSettleAfterLastFrameMs) {
            clock_.advance(1);
            settle();
            if (failed_) return kExitFailure;
            if (endedAt < 0 && camera_->session()->framesEnded()) endedAt = clock_.nowMs();
            if (endedAt >= 0 && !camera_->triggeredTakePhoto()) break;
        }
        std::cout << "frames " << framesSeen_ << ", triggers " << triggers_ << ", cancels "
                  << cancels_ << ", pages " << pages_ << '\n';
        if (pages_ == 0 && framesSeen_ > 0) std::cout << tally_.text(framesSeen_) << '\n';
        service_.reset();
        camera_.reset();
        platform::CameraEnvironment::reset();
        if (framesSeen_ == 0)
            return fail("live: " + (o_.video.empty() ? o_.frames : o_.video) +
                        " gave no frame that could be decoded");
        return kExitOk;
    }

  private:
    std::shared_ptr<KVCaptureServiceDelegate> makeDelegate() {
        auto d = std::make_shared<KVCaptureServiceDelegate>();
        d->detected = [this](KVCaptureService&, std::shared_ptr<KVDetectionResult> result) {
            ++framesSeen_;
            if (result) tally_.count(*result);
        };
        // The service goes on counting the frames that come while the shot
        // is taken; past the required count they say no more than that.
        d->didEvaluateResult = [this](KVCaptureService&, int stable, int required) {
            tally_.required = required;
            std::cout << "evaluate " << std::min(stable, required) << " of " << required << '\n';
        };
        d->didAutoTrigger = [this](KVCaptureService&) {
            ++triggers_;
            std::cout << "trigger\n";
        };
        d->autoTriggerCanceled = [this](KVCaptureService&) {
            ++cancels_;
            std::cout << "cancel\n";
        };
        // The still comes on the camera's completion thread: handle it on main.
        d->didCaptureImage = [this](KVCaptureService&, PlatformImage const& photo,
                                    std::shared_ptr<KVDetectionResult> detection) {
            core_.callInMainThread([this, photo, detection] { capture(photo, detection); });
        };
        delegates_ = d;
        return d;
    }

    // Waits until every queue is quiet at this instant of simulated time.
    void settle() {
        for (int round = 0; round < 3; ++round) {
            main_.drain();
            service_->cameraQueue()->waitIdle();
            while (camera_->stillImageOutput()->isCapturingStillImage()) std::this_thread::yield();
        }
        main_.drain();
    }

    void capture(PlatformImage const& photo, std::shared_ptr<KVDetectionResult> const& detection) {
        // As the camera screen takes a shot, a still without a page found in
        // it is the page whole.
        std::cout << "still " << cornersText(*detection, photo.width(), photo.height())
                  << (detection->valid() ? "" : ", the whole picture is the page") << '\n';
        auto processor = KVImageProcessor::initWithImage(photo, &core_);
        auto writer = std::make_shared<ProcessorResult>();
        processor->setDelegate(writer);
        processor->setColorMode(o_.mode);
        processor->setPageFormatWidth(o_.format.width, o_.format.height);
        processor->setPageFormatThreshold(kFormatThreshold);
        if (detection->valid()) processor->setDetectionResult(detection);
        processor->computeResult();
        main_.runUntil([&] { return writer->done; });
        if (!writer->done || writer->page.empty()) {
            fail("the captured page could not be processed");
            failed_ = true;
            return;
        }
        char name[32];
        std::snprintf(name, sizeof name, "page-%03d.%s", ++pages_, o_.mode == 3 ? "png" : "jpg");
        std::string path = (std::filesystem::path(o_.out) / name).string(), error;
        if (!writePage(writer->page, path, error)) {
            fail("cannot write " + path + ": " + error);
            failed_ = true;
            return;
        }
        auto record = writer->page.metaData();
        std::cout << "page " << Printable(path) << ' ' << writer->page.width() << 'x'
                  << writer->page.height() << ' ' << record.horizontalDpi << 'x'
                  << record.verticalDpi << " dpi\n";
        service_->start();  // the next page, as the camera screen does
    }

    Options o_;
    platform::MainQueue& main_;
    platform::ManualClock& clock_;
    QueueCore& core_;
    std::shared_ptr<Kelvane::Mobile::App::KVCamera> camera_;
    std::shared_ptr<KVCaptureService> service_;
    std::shared_ptr<KVCaptureServiceDelegate> delegates_;
    int framesSeen_ = 0, triggers_ = 0, cancels_ = 0, pages_ = 0;
    FrameTally tally_;
    bool failed_ = false;
};

}  // namespace

int runLive(Arguments const& args) {
    Options options;
    if (int status = parse(args, options); status != kExitOk) return status;
    std::string error;
    auto source = options.frames.empty()
                      ? platform::FrameSource::fromVideo(options.video, &error)
                      : platform::FrameSource::fromFolder(options.frames, &error);
    if (!source) return fail(error);
    // A frame that cannot be decoded is passed over, as a camera drops a frame.
    source->setSkippedFileHandler([](std::string const& file, std::string const& reason) {
        warn("live: skipped the frame " + file + ": " + reason);
    });
    platform::MotionScript script;
    if (!options.motion.empty()) {
        auto read = platform::MotionScript::readFile(options.motion, &error);
        if (!read) return fail(options.motion + ": " + error);
        script = std::move(*read);
    }
    if (!options.still.empty() && !std::filesystem::is_regular_file(options.still))
        return fail("no still photo at " + options.still);
    if (!options.video.empty())
        if (std::string problem = InputProblem(options.video); !problem.empty())
            return fail("live: " + problem);
    std::error_code made;
    const bool existed = std::filesystem::is_directory(options.out, made);
    std::filesystem::create_directories(options.out, made);
    if (made || !std::filesystem::is_directory(options.out))
        return fail("cannot make the output folder " + options.out);

    // Image conversions of the processor wait for the platform's main loop;
    // it runs beside the simulated main queue that drives the capture.
    PlatformLoop loop;
    platform::ManualClock clock;
    platform::MainQueue main(clock);
    QueueCore core(main);
    const std::string out = options.out;
    LiveRun run(std::move(options), main, clock, core);
    const int code = run.run(std::move(source), std::move(script));
    // A failed run leaves no folder of its own behind (only an empty one goes).
    if (code != kExitOk && !existed) std::filesystem::remove(out, made);
    return code;
}

}  // namespace paperon::tools
