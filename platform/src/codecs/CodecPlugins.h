// The entry tables the codec plugins hand to the loader. Loader and plugins are
// built together from this tree, so the tables carry C++ types and exceptions
// pass through them; the version refuses a plugin file left from another build.
#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace paperon::platform::codecs {

constexpr int kPluginVersion = 1;

struct ImagePlugin {
    int version;
    size_t size;  // sizeof(ImagePlugin) of the plugin's build
    cv::Mat (*read)(const std::string& path, int flags);
    bool (*write)(const std::string& path, const cv::_InputArray& image,
                  const std::vector<int>& params);
    cv::Mat (*decode)(const cv::_InputArray& bytes, int flags);
    bool (*encode)(const std::string& extension, const cv::_InputArray& image,
                   std::vector<uchar>& bytes, const std::vector<int>& params);
};

struct VideoPlugin {
    int version;
    size_t size;  // sizeof(VideoPlugin) of the plugin's build
    // A handle for close(), or null when the back end cannot open the file.
    void* (*open)(const std::string& path, int apiPreference);
    bool (*read)(void* video, cv::Mat& frame);
    void (*close)(void* video);
};

}  // namespace paperon::platform::codecs

// Each plugin exports one of these, returning its table (static storage).
extern "C" const paperon::platform::codecs::ImagePlugin* paperon_image_plugin();
extern "C" const paperon::platform::codecs::VideoPlugin* paperon_video_plugin();
