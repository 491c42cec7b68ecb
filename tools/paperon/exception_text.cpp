// What paperon-commands says about an exception of the layers below that
// reached its main(): the system's own exceptions by their type, OpenCV's as
// the image library's.
#include <opencv2/core.hpp>
#include <string>

#include "commands.h"
#include "common/Exception.h"

namespace paperon::tools {

std::string ExceptionText(const std::exception& e) {
    if (const auto* own = dynamic_cast<const Kelvane::Mobile::Exception*>(&e))
        return own->what();  // a sentence; the class name would say nothing more
    if (const auto* image = dynamic_cast<const cv::Exception*>(&e))
        return "image library error: " + image->err;  // without its source path
    return e.what();
}

}  // namespace paperon::tools
