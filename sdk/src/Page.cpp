/*
 * Creates pages from an image, returning the PDFLibPage implementation as a plain Page.
 */
#include "sdk/Page.h"

#include <utility>

#include "sdk/detail/PDFLibPage.h"
#include "sdk/detail/PageArguments.h"

namespace Kelvane::Mobile {

std::shared_ptr<Page> Page::Create(std::shared_ptr<Image> image,
                                   CompressionParameter const& parameter) {
    // Must come before the move below, and throws on a null image before a page exists.
    detail::requireImage(image);
    return std::make_shared<detail::PDFLibPage>(std::move(image), parameter);
}

}  // namespace Kelvane::Mobile
