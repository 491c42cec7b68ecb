/*
 * Rejects a null image with an exception.
 */
#include "sdk/detail/PageArguments.h"

#include "common/Exception.h"

namespace Kelvane::Mobile::detail {

std::shared_ptr<Image> const& requireImage(std::shared_ptr<Image> const& image) {
    if (!image) throw InvalidArgumentException("image is nullptr");
    // This is the caller's own pointer, not a copy, and lives no longer than that.
    return image;
}

}  // namespace Kelvane::Mobile::detail
