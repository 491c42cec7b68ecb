// Gaussian blur with a square kernel; the border reflects without repeating
// the edge pixel. The kernel size must be odd and positive (OpenCV refuses others).
#pragma once

#include "imaging/ImageTransformation.h"

namespace Kelvane::Mobile::Imaging {

class GaussianBlur : public ImageTransformation {
  public:
    GaussianBlur() = default;  // kernel 3, sigma sqrt(2)
    GaussianBlur(int kernelSize, double sigma) : kernelSize_(kernelSize), sigma_(sigma) {}

    int kernelSize() const { return kernelSize_; }
    double sigma() const { return sigma_; }

  protected:
    std::shared_ptr<Image> transformImpl(std::shared_ptr<Image> image) const override;

  private:
    int kernelSize_ = 3;
    double sigma_ = 1.4142135623730951;
};

}  // namespace Kelvane::Mobile::Imaging
