#include "app/ImageProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <string>

#include "common/Exception.h"
#include "common/LogService.h"
#include "imaging/Resize.h"

namespace Kelvane::Mobile::App {
namespace {

// The framework's exceptions are no std::runtime_error, and a task must end
// its run whatever failed, so every failure is caught and logged here.
template <typename Work>
bool runLogged(char const* method, Work&& work) {
    try {
        work();
        return true;
    } catch (Exception const& e) {
        LogService::Log(e, "ImageProcessor", method);
    } catch (std::exception const& e) {
        LogService::Error(std::string("Failure in ImageProcessor::") + method +
                          " - std::exception\n" + e.what());
    } catch (...) {
        LogService::Error(std::string("Failure in ImageProcessor::") + method + " - unknown\n");
    }
    return false;
}

// The page resampled to the pixels that print at the format's size, so that
// its PDF page has the format's size although its dpi is a whole number; the
// image itself when it has them already or does not fit the format.
std::shared_ptr<NativeImage> fittedToFormat(std::shared_ptr<NativeImage> const& image,
                                            PageFormat const& format) {
    auto [width, height] = format.pixelsToFit(image->width(), image->height());
    if (width == image->width() && height == image->height()) return image;
    std::shared_ptr<Image> picture = image->image();
    if (!picture || picture->width() != image->width() || picture->height() != image->height())
        return image;
    std::shared_ptr<Image> fitted = Image::newImage(width, height, picture->colorspace());
    Imaging::Resize(width, height, false).transformToOutput(picture, fitted);
    // Interpolation greys a black-and-white page: it is binarised again.
    if (picture->colorspace() == Colorspace::Bitonal) fitted->setColorspace(Colorspace::Bitonal);
    std::shared_ptr<NativeImage> page = fitted->native();
    return page && page->width() == width && page->height() == height ? page : image;
}

// The smallest page side a PDF allows is 3 units, 1/24 inch: a page that
// would be shorter on a side at its dpi (a picture of a few pixels or a
// single row) gets the dpi that gives that side exactly 3 units, its other
// side the same scale, so that its shape is kept.
constexpr int64_t kSmallestPageDpiPerPixel = 24;

void keepPdfPageSize(NativeImage& page) {
    const int64_t width = page.width(), height = page.height();
    auto [horizontal, vertical] = page.resolution();
    if (width <= 0 || height <= 0 || horizontal <= 0 || vertical <= 0) return;
    // The highest dpi at which each side still measures 3 units.
    const int64_t highestAcross = kSmallestPageDpiPerPixel * width;
    const int64_t highestDown = kSmallestPageDpiPerPixel * height;
    // The side that falls shortest sets the scale of both.
    const double scale = std::min(static_cast<double>(highestAcross) / horizontal,
                                  static_cast<double>(highestDown) / vertical);
    if (scale >= 1.0) return;
    auto scaled = [scale](int dpi, int64_t highest) {
        const auto lowered = static_cast<int64_t>(std::floor(dpi * scale));
        return static_cast<int>(std::clamp<int64_t>(lowered, 1, highest));
    };
    page.setResolution(scaled(horizontal, highestAcross), scaled(vertical, highestDown));
}

}  // namespace

ImageProcessor::ImageProcessor(AppCore* core)
    : core_(core),
      context_(std::make_unique<ProcessContext>()),
      provider_(std::make_unique<ImageProvider>(core->device())) {
    targetFormat_.setAdjustmentMode(1);
}

ImageProcessor::~ImageProcessor() = default;

void ImageProcessor::setInputImage(std::shared_ptr<NativeImage> image) {
    provider_->setInputImage(std::move(image));
}

void ImageProcessor::setDetection(Imaging::DetectionResult detection) {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    parameter_.detection = std::move(detection);
}

void ImageProcessor::setTargetPageFormat(PageFormat const& format, PageFormatAdjustmentMode mode) {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    targetFormat_ = format;
    targetFormat_.setAdjustmentMode(mode);
    parameter_.targetAspectRatio = format.aspect();
}

void ImageProcessor::setPageFormatMachtingThreshold(float threshold) {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    parameter_.matchThreshold = threshold;
}

void ImageProcessor::setColorspace(Colorspace colorspace, bool whiteBalance) {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    parameter_.colorspace = colorspace;
    parameter_.whiteBalance = whiteBalance;
}

void ImageProcessor::rotate(Imaging::RotationAngle angle) {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    parameter_.updateRotation(angle);
}

void ImageProcessor::resetRotation() {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    parameter_.rotation = Imaging::RotationNone;
}

void ImageProcessor::setBrightnessLevel(int level) {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    parameter_.brightnessLevel = level;
}

void ImageProcessor::setContrastLevel(int level) {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    parameter_.contrastLevel = level;
}

bool ImageProcessor::computeLowResPreview() const { return provider_->useLowRes(); }

void ImageProcessor::setComputeLowResPreview(bool lowRes) { provider_->setUseLowRes(lowRes); }

ProcessParameter ImageProcessor::parameter() const {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return parameter_;
}

PageFormat ImageProcessor::targetPageFormat() const {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return targetFormat_;
}

ImageProcessor::Settings ImageProcessor::settings() const {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return {parameter_, targetFormat_};
}

void ImageProcessor::computePreviewImage() { startAsyncProcessing(); }

void ImageProcessor::startAsyncProcessing() {
    {
        std::lock_guard<std::mutex> lock(flagsMutex_);
        if (processing_.load()) {
            pending_.store(true);
            return;
        }
        processing_.store(true);
        pending_.store(false);
    }
    notifyStartedProcessing();
    auto self = shared_from_this();
    core_->taskQueue()->enqueue([self] { self->runPreview(); }, Priority0);
}

void ImageProcessor::asyncProcessingDone() {
    {
        std::lock_guard<std::mutex> lock(flagsMutex_);
        if (!pending_.load()) {
            processing_.store(false);
            return;
        }
        // The pending request takes over the run: processing stays set, so
        // no request made meanwhile can start a second run beside it.
        pending_.store(false);
    }
    notifyStartedProcessing();
    auto self = shared_from_this();
    core_->taskQueue()->enqueue([self] { self->runPreview(); }, Priority0);
}

void ImageProcessor::runPreview() {
    ProcessParameter parameter = settings().parameter;
    std::shared_ptr<Image> image;
    bool computed = runLogged("startAsyncProcessing",
                              [&] { image = context_->apply(provider_.get(), parameter); });
    asyncProcessingDone();
    if (!computed) return;
    std::shared_ptr<NativeImage> native;
    if (!runLogged("startAsyncProcessing", [&] { native = image->native(); })) return;
    provider_->setCurrentImage(native);
    notifyFinishedProcessing(native);
}

void ImageProcessor::computeResultImage() {
    if (!*provider_) return;
    notifyStartedProcessing();
    auto self = shared_from_this();
    core_->taskQueue()->enqueue([self] { self->runResult(); }, Priority0);
}

void ImageProcessor::runResult() {
    Settings current = settings();
    std::shared_ptr<NativeImage> result;
    bool computed = runLogged("computeResultImage", [&] {
        std::shared_ptr<NativeImage> reused = provider_->imageForResult();
        if (reused && !provider_->useLowRes()) {
            result = std::move(reused);
            return;
        }
        // Low resolution, or no preview yet: the whole input, processed now.
        auto input = provider_->inputImage();
        if (!input) throw InvalidArgumentException("no input image to compute a result of");
        auto image = ImageProvider::imageFrom(*input);
        result = context_->apply(image, current.parameter)->native();
    });
    // A failed result still answers, empty, so that whoever waits for it is not left waiting.
    if (computed)
        finishResult(result, current);
    else
        notifyFinishedResult(nullptr);
}

void ImageProcessor::finishResult(std::shared_ptr<NativeImage> const& image,
                                  Settings const& settings) {
    PageFormat const& format = settings.format;
    std::shared_ptr<NativeImage> page = image;
    if (format.receipt()) {
        page = fittedToFormat(image, format);
        int dpi = format.computeDpiToFit(page->width(), 0);
        page->setResolution(dpi, dpi);
    } else if (format.valid()) {
        page = fittedToFormat(image, format);
        auto [horizontal, vertical] = format.dpiToFitFormat(page->width(), page->height());
        page->setResolution(horizontal, vertical);
    }
    keepPdfPageSize(*page);
    // A page the processing left black and white (a scanner's 1-bit page)
    // stays so in every mode; see ProcessContext::apply.
    if (page->colorspace() != Colorspace::Bitonal)
        page->setColorspace(pageColorspace(settings.parameter.colorspace, page->colorspace()));
    notifyFinishedResult(page);
}

}  // namespace Kelvane::Mobile::App
