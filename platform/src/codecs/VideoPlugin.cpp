// The video-file plugin: OpenCV's video capture behind the loader's table.
#include <opencv2/videoio.hpp>

#include "codecs/CodecPlugins.h"

namespace paperon::platform::codecs {
namespace {

// The caller owns the returned handle and must give it back to close. A source that cannot be
// opened yields null, and the unique_ptr frees the capture on that path.
void* open(const std::string& path, int apiPreference) {
    auto capture = std::make_unique<cv::VideoCapture>(path, apiPreference);
    if (!capture->isOpened()) return nullptr;
    return capture.release();
}

bool read(void* video, cv::Mat& frame) {
    return static_cast<cv::VideoCapture*>(video)->read(frame);
}

void close(void* video) { delete static_cast<cv::VideoCapture*>(video); }

const VideoPlugin kTable{kPluginVersion, sizeof(VideoPlugin), open, read, close};

}  // namespace
}  // namespace paperon::platform::codecs

// C linkage keeps the symbol name unmangled, so it can be looked up by name.
extern "C" __attribute__((visibility("default"))) const paperon::platform::codecs::VideoPlugin*
paperon_video_plugin() {
    return &paperon::platform::codecs::kTable;
}
