// Linear gain and offset on every sample: sample * alpha + beta, rounded and
// saturated to the element type (alpha channels included).
#pragma once

#include "imaging/ImageTransformation.h"

namespace Kelvane::Mobile::Imaging {

class BrightnessContrast : public ImageTransformation {
  public:
    BrightnessContrast() = default;
    BrightnessContrast(double alpha, double beta) : alpha_(alpha), beta_(beta) {}
    void setParameter(double alpha, double beta) {
        alpha_ = alpha;
        beta_ = beta;
    }
    double alpha() const { return alpha_; }
    double beta() const { return beta_; }

  protected:
    // Exactly (1, 0) leaves the pixels untouched.
    std::shared_ptr<Image> transformImpl(std::shared_ptr<Image> image) const override;

  private:
    double alpha_ = 1.0;
    double beta_ = 0.0;
};

}  // namespace Kelvane::Mobile::Imaging
