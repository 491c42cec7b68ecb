// A picture written as an image file whose format follows the target's
// extension, never leaving a partial file nor replacing a good one.
#pragma once

#include <opencv2/core.hpp>
#include <string>

namespace paperon::tools {

// `picture` (grey, or colour in the codecs' BGR order) encoded by `target`'s
// extension and written through a temporary file (temporary_output.h).
// kExitOk, or a failure already reported.
int WriteImageFile(const std::string& target, const cv::Mat& picture);
// The same for a grey or RGB picture.
int WriteRgbImageFile(const std::string& target, const cv::Mat& picture);

}  // namespace paperon::tools
