/*
 * Lists the JPEG and PNG files of a folder and serves thumbnails and file bytes from one worker
 * thread. Each request appends a job, and run takes the jobs in order. Image and data answers go
 * through the MainQueue, delayed per asset if a delay is set, while authorization handlers are
 * called on the worker. mutex_ guards the job list, the authorization values and the delay. The
 * thumbnail cache belongs to the worker and has no lock.
 */
#include "platform/PhotoLibrary.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <system_error>

#include "ExifOrientation.h"
#include "platform/Codecs.h"

namespace paperon::platform {

namespace {

namespace fs = std::filesystem;

// Enough for a few screens of a grid; beyond it the cache starts afresh.
constexpr size_t kMaxThumbnails = 512;

std::mutex sharedMutex;
std::shared_ptr<PhotoLibrary> sharedLibrary;

bool isPng(const std::vector<unsigned char>& b) {
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return b.size() >= 8 && std::equal(sig, sig + 8, b.begin());
}

bool isJpeg(const std::vector<unsigned char>& b) {
    return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

bool isPictureName(const fs::path& p) {
    std::string ext = p.extension().string();
    // tolower is undefined for negative values, hence the unsigned char parameter. The name only
    // preselects files; the leading bytes decide later whether one is decoded.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".jpg" || ext == ".jpeg" || ext == ".png";
}

// Gives nullopt for a file that is missing, empty, over the size limit or shorter than its
// reported size, so callers have one failure case.
std::optional<std::vector<unsigned char>> readBytes(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    auto size = fs::file_size(path, ec);
    if (ec || size == 0 || size > PhotoLibrary::kMaxFileBytes) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
        return std::nullopt;
    return bytes;
}

// Decoded pixels (B, G, R order from the decoder) as a platform image.
PlatformImage fromDecoded(const cv::Mat& decoded) {
    // Samples that are not 8-bit give an empty image, which callers treat as a failed decode.
    if (decoded.empty() || decoded.depth() != CV_8U) return {};
    cv::Mat pixels;
    switch (decoded.channels()) {
        case 1:
            return PlatformImage(decoded, ColorModel::Monochrome);
        case 3:
            cv::cvtColor(decoded, pixels, cv::COLOR_BGR2RGB);
            return PlatformImage(pixels, ColorModel::RGB);
        case 4:
            cv::cvtColor(decoded, pixels, cv::COLOR_BGRA2RGBA);
            return PlatformImage(pixels, ColorModel::RGB);
        default:
            return {};
    }
}

PlatformImage decode(const std::vector<unsigned char>& data, int flags) {
    bool jpeg = isJpeg(data);
    // The signature limits decoding to the two supported formats, whatever the file is called.
    if (!jpeg && !isPng(data)) return {};
    cv::Mat decoded;
    try {
        // The decoder must leave the pixels as stored because the orientation is kept beside them
        // below; applying both would turn the picture twice.
        decoded = codecs::imdecode(data, flags | cv::IMREAD_IGNORE_ORIENTATION);
    } catch (const cv::Exception&) {
        return {};
    }
    PlatformImage image = fromDecoded(decoded);
    if (!image.empty() && jpeg)
        image.setOrientation(orientationFromExif(exifOrientation(data.data(), data.size())));
    return image;
}

// The upright picture scaled to cover width by height and cropped to it.
PlatformImage aspectFill(const PlatformImage& image, int width, int height) {
    cv::Mat rgb = image.uprightRgb();
    // The larger ratio makes both sides cover the target. For 400 by 200 into 100 by 100 it is
    // max(0.25, 0.5) = 0.5, giving 200 by 100, and the crop starts at x = 50.
    double scale =
        std::max(static_cast<double>(width) / rgb.cols, static_cast<double>(height) / rgb.rows);
    // Rounding up and the lower bound keep the scaled picture from falling a pixel short, which
    // would put the crop outside it.
    int w = std::max(width, static_cast<int>(std::ceil(rgb.cols * scale)));
    int h = std::max(height, static_cast<int>(std::ceil(rgb.rows * scale)));
    cv::Mat scaled;
    // Area averaging avoids aliasing when shrinking; enlarging uses linear interpolation.
    cv::resize(rgb, scaled, cv::Size(w, h), 0, 0, scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    cv::Rect crop((w - width) / 2, (h - height) / 2, width, height);
    // The crop is only a view, so without the clone each cached thumbnail would keep the whole
    // scaled picture in memory.
    return PlatformImage(scaled(crop).clone(), ColorModel::RGB);
}

}  // namespace

PlatformImage imageWithData(const std::vector<unsigned char>& data) {
    return decode(data, cv::IMREAD_UNCHANGED);
}

PhotoLibrary::PhotoLibrary(std::string folder, MainQueue& queue)
    : folder_(std::move(folder)), queue_(queue) {
    // The thread starts in the constructor body, when all the members it uses have been
    // constructed.
    worker_ = std::thread([this] { run(); });
}

// Jobs already queued still run before join returns, so destruction can take a while. It must not
// happen on the worker itself, for instance by dropping the last reference in an authorization
// handler, as a thread cannot join itself.
PhotoLibrary::~PhotoLibrary() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

std::shared_ptr<PhotoLibrary> PhotoLibrary::shared() {
    std::lock_guard<std::mutex> lock(sharedMutex);
    return sharedLibrary;
}

void PhotoLibrary::setShared(std::shared_ptr<PhotoLibrary> library) {
    // Declared before the lock so that it is destroyed after the unlock: dropping the last
    // reference joins the worker, and a job there may itself call shared().
    std::shared_ptr<PhotoLibrary> old;
    std::lock_guard<std::mutex> lock(sharedMutex);
    old = std::exchange(sharedLibrary, std::move(library));
}

PhotoAuthorizationStatus PhotoLibrary::authorizationStatus() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
}

void PhotoLibrary::setAuthorizationStatus(PhotoAuthorizationStatus status) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = status;
}

void PhotoLibrary::setAuthorizationAnswer(PhotoAuthorizationStatus answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answer_ = answer;
}

void PhotoLibrary::requestAuthorization(AuthorizationHandler handler) {
    enqueue([this, handler = std::move(handler)] {
        PhotoAuthorizationStatus status;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The first request settles an undetermined status with the prepared answer; later
            // requests report the settled status even if answer_ has changed since.
            if (status_ == PhotoAuthorizationStatus::NotDetermined) status_ = answer_;
            status = status_;
        }
        if (handler) handler(status);
    });
}

std::vector<PhotoAsset> PhotoLibrary::fetchAssets() const {
    std::vector<PhotoAsset> assets;
    std::error_code ec;
    // A folder that cannot be opened yields an empty list, and an error while advancing ends the
    // listing with what was found so far.
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        // A separate error code lets a file that vanishes during the listing be skipped without
        // ending the loop.
        std::error_code fileEc;
        if (!it->is_regular_file(fileEc) || !isPictureName(it->path())) continue;
        // The time stored as creationTimeNs is the file's last modification.
        auto time = it->last_write_time(fileEc);
        if (fileEc) continue;
        assets.push_back({it->path().string(),
                          static_cast<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                   time.time_since_epoch())
                                                   .count())});
    }
    std::sort(assets.begin(), assets.end(), [](const PhotoAsset& a, const PhotoAsset& b) {
        // Newest first; the path breaks ties, so the order does not depend on how the folder is
        // enumerated.
        if (a.creationTimeNs != b.creationTimeNs) return a.creationTimeNs > b.creationTimeNs;
        return a.path < b.path;
    });
    return assets;
}

void PhotoLibrary::requestImage(const PhotoAsset& asset, int width, int height,
                                ImageHandler handler) {
    // The asset is captured by value because the job runs after the caller's reference may have
    // ended.
    enqueue([this, asset, width, height, handler = std::move(handler)] {
        auto image = thumbnail(asset, width, height);
        post(asset, [handler, image = std::move(image)] {
            if (handler) handler(image);
        });
    });
}

void PhotoLibrary::requestImageData(const PhotoAsset& asset, DataHandler handler) {
    enqueue([this, asset, handler = std::move(handler)] {
        auto bytes = readBytes(asset.path);
        // A readable file in another format is answered with nullopt, just like an unreadable one.
        if (bytes && !isJpeg(*bytes) && !isPng(*bytes)) bytes.reset();
        post(asset, [handler, bytes = std::move(bytes)] {
            if (handler) handler(bytes);
        });
    });
}

void PhotoLibrary::setAnswerDelay(AnswerDelay delay) {
    std::lock_guard<std::mutex> lock(mutex_);
    delay_ = std::move(delay);
}

// Waits for the worker's jobs only; answers they posted may still be pending in the main queue.
// Called from a job it would wait forever, since busy_ stays set until that job returns.
void PhotoLibrary::waitUntilIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void PhotoLibrary::enqueue(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void PhotoLibrary::post(const PhotoAsset& asset, std::function<void()> answer) {
    AnswerDelay delay;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        delay = delay_;
    }
    // The delay function is copied under the lock and called without it, on the worker, so it may
    // use the library. Zero or less posts at once.
    int64_t ms = delay ? delay(asset) : 0;
    if (ms > 0)
        queue_.postAfter(ms, std::move(answer));
    else
        queue_.post(std::move(answer));
}

void PhotoLibrary::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        // Stopping alone does not end the loop; the remaining jobs are run first.
        if (jobs_.empty()) return;  // stopping, nothing left
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        // Set under the same lock as the removal, so waitUntilIdle cannot see an empty list while
        // a job is in hand.
        busy_ = true;
        // Jobs take mutex_ themselves, through post for example, so it must be free while they
        // run.
        lock.unlock();
        try {
            job();
        } catch (...) {
            // A failed read is answered by the job itself; nothing else may
            // end the worker.
        }
        lock.lock();
        busy_ = false;
        if (jobs_.empty()) idle_.notify_all();
    }
}

std::optional<PlatformImage> PhotoLibrary::thumbnail(const PhotoAsset& asset, int width,
                                                     int height) {
    if (width <= 0 || height <= 0) return std::nullopt;
    // The modification time is part of the key, so a rewritten file that is listed anew gets a
    // fresh thumbnail instead of the old one.
    std::string key = asset.path + "|" + std::to_string(width) + "x" + std::to_string(height) +
                      "|" + std::to_string(asset.creationTimeNs);
    if (auto found = thumbnails_.find(key); found != thumbnails_.end()) return found->second;
    auto bytes = readBytes(asset.path);
    if (!bytes) return std::nullopt;
    // The smallest reduced decode that still covers the thumbnail.
    static const int reduced[] = {cv::IMREAD_REDUCED_COLOR_8, cv::IMREAD_REDUCED_COLOR_4,
                                  cv::IMREAD_REDUCED_COLOR_2, cv::IMREAD_COLOR};
    PlatformImage image;
    // Tries an eighth, a quarter, a half and then full size. For 4000 by 3000 and a 400 by 400
    // thumbnail, 500 by 375 is too low and 1000 by 750 is taken. If even full size is too small,
    // the last decode is kept and aspectFill enlarges it. The sizes compared are upright ones, as
    // width() and height() account for orientation.
    for (int flags : reduced) {
        image = decode(*bytes, flags);
        if (image.empty()) return std::nullopt;
        if (image.width() >= width && image.height() >= height) break;
    }
    PlatformImage thumb = aspectFill(image, width, height);
    if (thumbnails_.size() >= kMaxThumbnails) thumbnails_.clear();
    thumbnails_[key] = thumb;
    return thumb;
}

}  // namespace paperon::platform
