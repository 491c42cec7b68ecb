// Scaling, in absolute mode (a target size, optionally keeping the aspect
// ratio) or relative mode (a factor per axis). Linear interpolation.
#pragma once

#include "imaging/ImageTransformation.h"

namespace Kelvane::Mobile::Imaging {

class Resize : public ImageTransformation {
  public:
    // Absolute mode; both factors 1.0.
    Resize(int width, int height, bool keepAspectRatio);
    // Relative mode; width and height 0, keep-aspect flag set.
    Resize(double scaleX, double scaleY);

    // Stores the size and switches to absolute mode (the keep-aspect flag stays).
    void setSize(int width, int height);
    // Stores the factors and switches to relative mode.
    void setScale(double scaleX, double scaleY);

    // The same scaling from input's pixels into output's matrix, which is
    // replaced; when no scaling is needed output receives a copy of input.
    // Returns output. Throws InvalidArgumentException for a null image.
    std::shared_ptr<Image> transformToOutput(std::shared_ptr<Image> const& input,
                                             std::shared_ptr<Image> output) const;

  protected:
    std::shared_ptr<Image> transformImpl(std::shared_ptr<Image> image) const override;

  private:
    // Absolute mode. Skips only when the result would have the input's size:
    // in place nothing happens, into a separate output the input is copied.
    void scaleAbsolute(Image const& input, Image& output) const;
    void scaleRelative(Image const& input, Image& output) const;

    int relative_ = 0;
    bool keepAspectRatio_ = true;
    int width_ = 0;
    int height_ = 0;
    double scaleX_ = 1.0;
    double scaleY_ = 1.0;
};

}  // namespace Kelvane::Mobile::Imaging
