// Our stand-in for the platform's photo library: the pictures of one folder
// (PNG and JPEG files), newest modification first, behind an authorisation
// status that the host or a test configures.
//
// Requests for a thumbnail or for a picture's data are read on the library's
// own worker thread and answered on the main queue the library was made
// with, so screens receive them on the main thread. A file that cannot be
// read or decoded is answered with nothing, as the platform answers for a
// picture it cannot fetch. An answer may be held back on the queue's clock
// (setAnswerDelay), which lets tests make answers arrive out of order.
//
// Threads: every operation may be called from any thread; the handlers run
// on the main queue. REQUIRES: the main queue outlives the library. The
// destructor waits for the worker, so no answer is posted after it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/MainQueue.h"
#include "platform/PlatformImage.h"

namespace paperon::platform {

// The platform's numbers.
enum class PhotoAuthorizationStatus : int {
    NotDetermined = 0,
    Restricted = 1,
    Denied = 2,
    Authorized = 3,
    Limited = 4,
};

// One picture of the library.
struct PhotoAsset {
    std::string path;
    int64_t creationTimeNs = 0;  // the file's modification time
};

// A picture decoded from file data (PNG or JPEG, the JPEG's EXIF orientation
// applied as the image's orientation); empty when the data are no picture.
PlatformImage imageWithData(const std::vector<unsigned char>& data);

class PhotoLibrary {
  public:
    using Data = std::vector<unsigned char>;
    using ImageHandler = std::function<void(std::optional<PlatformImage> image)>;
    using DataHandler = std::function<void(std::optional<Data> data)>;
    using AuthorizationHandler = std::function<void(PhotoAuthorizationStatus status)>;
    // Milliseconds of the queue's clock by which an asset's answer is held
    // back once read (0: posted at once).
    using AnswerDelay = std::function<int64_t(const PhotoAsset& asset)>;

    // Files larger than this are answered with nothing.
    static constexpr size_t kMaxFileBytes = 256u << 20;

    PhotoLibrary(std::string folder, MainQueue& queue);
    ~PhotoLibrary();
    PhotoLibrary(const PhotoLibrary&) = delete;
    PhotoLibrary& operator=(const PhotoLibrary&) = delete;

    // The library the screens use; null when the host configured none (the
    // screens then show an empty library).
    static std::shared_ptr<PhotoLibrary> shared();
    static void setShared(std::shared_ptr<PhotoLibrary> library);

    const std::string& folder() const { return folder_; }

    // Authorised unless configured otherwise.
    PhotoAuthorizationStatus authorizationStatus() const;
    void setAuthorizationStatus(PhotoAuthorizationStatus status);
    // What a request answers while the status is not determined (the user's
    // choice); the status becomes that answer.
    void setAuthorizationAnswer(PhotoAuthorizationStatus answer);
    // Calls handler with the status on the worker thread (not the main
    // thread, as the platform does); asks only while not determined.
    void requestAuthorization(AuthorizationHandler handler);

    // Every picture of the folder, newest first (equal times by path).
    std::vector<PhotoAsset> fetchAssets() const;

    // The picture scaled and cropped to fill width by height pixels (aspect
    // fill), or nothing. Thumbnails are kept once made.
    void requestImage(const PhotoAsset& asset, int width, int height, ImageHandler handler);
    // The file's bytes, or nothing when unreadable or not a picture.
    void requestImageData(const PhotoAsset& asset, DataHandler handler);

    void setAnswerDelay(AnswerDelay delay);
    // Blocks until every request made so far has been read and posted
    // (tests: then the answers wait only for the clock and a drain).
    void waitUntilIdle();

  private:
    void enqueue(std::function<void()> job);
    void post(const PhotoAsset& asset, std::function<void()> answer);
    void run();
    std::optional<PlatformImage> thumbnail(const PhotoAsset& asset, int width, int height);

    const std::string folder_;
    MainQueue& queue_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    PhotoAuthorizationStatus status_ = PhotoAuthorizationStatus::Authorized;
    PhotoAuthorizationStatus answer_ = PhotoAuthorizationStatus::Authorized;
    AnswerDelay delay_;
    std::map<std::string, PlatformImage> thumbnails_;  // worker only
    std::thread worker_;
};

}  // namespace paperon::platform
