// Image files through the system's own PNG, JPEG and TIFF codecs (libpng, libjpeg-turbo,
// libtiff; PBM, PGM and PPM are written too), and video files through OpenCV's video module,
// loaded on first use.
//
// The image functions take and give what OpenCV's of the same names do (pixels in B, G, R, A
// order, the IMREAD_ and IMWRITE_ flags, a JPEG turned upright by its EXIF orientation and a
// TIFF by its Orientation tag unless unchanged pixels are asked for, an exception for an
// extension with no writer), but never write to standard error: why the last call on this
// thread failed is lastImageError().
//
// The video module drags in some 240 shared libraries; linked into a program, every run would
// pay for loading them before main() even when it never touches a video. It lives in a small
// plugin of ours, built beside the libraries (libpaperon_video_codecs.so) and found through the
// program's run path; the first call loads it, later calls go straight through. When it cannot
// be loaded, every call of its functions throws cv::Exception naming the file and the reason.
// Thread-safe: the first calls may come from several threads at once.
#pragma once

#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

namespace paperon::platform::codecs {

cv::Mat imread(const std::string& path, int flags = cv::IMREAD_COLOR);
bool imwrite(const std::string& path, cv::InputArray image, const std::vector<int>& params = {});
cv::Mat imdecode(cv::InputArray bytes, int flags);
bool imencode(const std::string& extension, cv::InputArray image, std::vector<uchar>& bytes,
              const std::vector<int>& params = {});
// Why the last of the functions above failed on this thread; empty after a success.
std::string lastImageError();

// A video file read frame after frame.
class VideoFile {
  public:
    // Opens path with the given OpenCV capture back end (cv::CAP_FFMPEG...);
    // null when that back end cannot open it.
    static std::unique_ptr<VideoFile> open(const std::string& path, int apiPreference);
    ~VideoFile();
    VideoFile(const VideoFile&) = delete;
    VideoFile& operator=(const VideoFile&) = delete;

    // The next frame; false at the end of the file or when it cannot be decoded.
    bool read(cv::Mat& frame);

  private:
    explicit VideoFile(void* video) : video_(video) {}
    void* video_;
};

}  // namespace paperon::platform::codecs
