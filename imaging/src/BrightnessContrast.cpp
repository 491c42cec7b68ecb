/*
 * Multiplies each sample by alpha_ and adds beta_ in place, saturating to the matrix's own depth;
 * the neutral pair skips the work.
 */
#include "imaging/BrightnessContrast.h"

#include "ImageMatrix.h"

namespace Kelvane::Mobile::Imaging {

std::shared_ptr<Image> BrightnessContrast::transformImpl(std::shared_ptr<Image> image) const {
    if (alpha_ == 1.0 && beta_ == 0.0) return image;
    cv::Mat& matrix = detail::matrixOf(*image);
    matrix.convertTo(matrix, -1, alpha_, beta_);
    return image;
}

}  // namespace Kelvane::Mobile::Imaging
