#include "image_output.h"

#include <filesystem>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "commands.h"
#include "platform/Codecs.h"
#include "temporary_output.h"

namespace paperon::tools {

int WriteImageFile(const std::string& target, const cv::Mat& picture) {
    std::vector<unsigned char> bytes;
    const std::string extension = std::filesystem::path(target).extension().string();
    const std::string failure = "cannot write " + target + " as a '" + extension + "' image";
    try {
        if (!platform::codecs::imencode(extension, picture, bytes)) return fail(failure);
    } catch (const cv::Exception& e) {
        return fail(failure + ": " + e.err);
    }
    return WriteFileAtomically(target, bytes);
}

int WriteRgbImageFile(const std::string& target, const cv::Mat& picture) {
    if (picture.channels() != 3) return WriteImageFile(target, picture);
    cv::Mat bgr;
    cv::cvtColor(picture, bgr, cv::COLOR_RGB2BGR);
    return WriteImageFile(target, bgr);
}

}  // namespace paperon::tools
