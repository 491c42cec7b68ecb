// Argument checks shared by the page factory and the page states.
#pragma once

#include <memory>

#include "common/Image.h"

namespace Kelvane::Mobile::detail {

// Returns the image; throws InvalidArgumentException "image is nullptr" for
// an empty pointer. The page factory calls it before it builds a page.
std::shared_ptr<Image> const& requireImage(std::shared_ptr<Image> const& image);

}  // namespace Kelvane::Mobile::detail
