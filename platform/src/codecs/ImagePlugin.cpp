// The image-file plugin: OpenCV's image codecs behind the loader's table.
#include <opencv2/imgcodecs.hpp>

#include "codecs/CodecPlugins.h"

namespace paperon::platform::codecs {
namespace {

// This and the three functions below let OpenCV's exceptions pass through to the caller.
cv::Mat read(const std::string& path, int flags) { return cv::imread(path, flags); }

bool write(const std::string& path, const cv::_InputArray& image, const std::vector<int>& params) {
    return cv::imwrite(path, image, params);
}

cv::Mat decode(const cv::_InputArray& bytes, int flags) { return cv::imdecode(bytes, flags); }

bool encode(const std::string& extension, const cv::_InputArray& image, std::vector<uchar>& bytes,
            const std::vector<int>& params) {
    return cv::imencode(extension, image, bytes, params);
}

// The version and size are fixed when the plugin is compiled, which lets a loader compare them
// with its own. Initialization is by position and must follow the struct's field order.
const ImagePlugin kTable{kPluginVersion, sizeof(ImagePlugin), read, write, decode, encode};

}  // namespace
}  // namespace paperon::platform::codecs

// C linkage keeps the name unmangled for lookup by dlsym, and default visibility exports it even
// when other symbols are hidden.
extern "C" __attribute__((visibility("default"))) const paperon::platform::codecs::ImagePlugin*
paperon_image_plugin() {
    return &paperon::platform::codecs::kTable;
}
