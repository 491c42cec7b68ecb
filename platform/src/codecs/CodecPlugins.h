// The entry table the video plugin hands to the loader. Loader and plugin are
// built together from this tree, so the tables carry C++ types and exceptions
// pass through them; the version refuses a plugin file left from another build.
#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace paperon::platform::codecs {

constexpr int kPluginVersion = 1;

struct VideoPlugin {
    int version;
    size_t size;  // sizeof(VideoPlugin) of the plugin's build
    // A handle for close(), or null when the back end cannot open the file.
    void* (*open)(const std::string& path, int apiPreference);
    bool (*read)(void* video, cv::Mat& frame);
    void (*close)(void* video);
};

}  // namespace paperon::platform::codecs

// The plugin exports this, returning its table (static storage).
extern "C" const paperon::platform::codecs::VideoPlugin* paperon_video_plugin();
