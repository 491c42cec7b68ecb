// A photograph or page image as the commands that take one read it: PNG and
// JPEG as the platform reads them, a scanner's TIFF, as `scan` reads it, and
// PNM, as the codec commands read and write it.
#pragma once

#include <memory>
#include <string>

#include "common/Image.h"

namespace paperon::tools {

// The image in `path`, or null with `*error` saying why in a sentence that
// names the file.
std::shared_ptr<Kelvane::Mobile::Image> ReadPhoto(const std::string& path, std::string* error);

}  // namespace paperon::tools
