// Image files and video files through OpenCV's codec modules, loaded on first use.
//
// The image-file module drags in some 140 shared libraries and the video module
// some 240; linked into a program, every run pays for loading them before main()
// even when it never touches an image file. Here they live in two small plugins of
// ours, built beside the libraries (libpaperon_image_codecs.so and
// libpaperon_video_codecs.so) and found through the program's run path; the first
// call loads one, later calls go straight through.
//
// The functions behave as OpenCV's of the same names, exceptions included. When a
// plugin cannot be loaded, every call of its functions throws cv::Exception naming
// the file and the loader's reason.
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
