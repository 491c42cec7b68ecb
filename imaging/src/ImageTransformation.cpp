/*
 * Runs an image transformation behind a null check, so that transformImpl can dereference its
 * argument, and gives the imaging code access to the OpenCV matrix inside an image.
 */
#include "imaging/ImageTransformation.h"

#include "ImageMatrix.h"
#include "common/Exception.h"
#include "common/OpenCVImage.h"

namespace Kelvane::Mobile::Imaging {

std::shared_ptr<Image> ImageTransformation::transform(std::shared_ptr<Image> image) const {
    validateInput(image);
    return transformImpl(std::move(image));
}

void ImageTransformation::validateInput(std::shared_ptr<Image> const& image) const {
    if (!image) throw InvalidArgumentException("image is nullptr");
}

void ImageTransformation::validateResult(std::shared_ptr<Image> const& image) const {
    if (!image) throw Exception("Internal error. Image transformation returned nullptr.");
}

namespace detail {

// Returns a reference to the image's own matrix, not a copy: assigning to it replaces the picture
// for everyone who holds the image.
cv::Mat& matrixOf(Image& image) {
    auto* opencv = dynamic_cast<Mobile::detail::OpenCVImage*>(&image);
    if (!opencv) throw InvalidArgumentException("image is not backed by an OpenCV matrix");
    return opencv->mat();
}

cv::Mat const& matrixOf(Image const& image) {
    auto const* opencv = dynamic_cast<Mobile::detail::OpenCVImage const*>(&image);
    if (!opencv)
        throw InvalidArgumentException("read-only image is not backed by an OpenCV matrix");
    return opencv->mat();
}

}  // namespace detail
}  // namespace Kelvane::Mobile::Imaging
