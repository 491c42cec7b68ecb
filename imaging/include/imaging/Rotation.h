// Quarter-turn rotation. Angles count quarter turns counter-clockwise.
#pragma once

#include "imaging/ImageTransformation.h"

namespace Kelvane::Mobile::Imaging {

enum RotationAngle : int {
    RotationNone = 0,
    RotationQuarter = 1,  // a quarter turn counter-clockwise
    RotationHalf = 2,
    RotationThreeQuarters = 3  // a quarter turn clockwise
};

// (a + b) modulo 4.
RotationAngle applyRotation(RotationAngle a, RotationAngle b);
RotationAngle rotateCounterClockwise(RotationAngle a);
RotationAngle rotateClockwise(RotationAngle a);

class Rotation : public ImageTransformation {
  public:
    Rotation() = default;
    explicit Rotation(RotationAngle angle) : angle_(angle) {}
    void setRotationAngle(RotationAngle angle) { angle_ = angle; }
    RotationAngle rotationAngle() const { return angle_; }

  protected:
    // Any value other than 1, 2 or 3 leaves the image as it is.
    std::shared_ptr<Image> transformImpl(std::shared_ptr<Image> image) const override;

  private:
    RotationAngle angle_ = RotationNone;
};

}  // namespace Kelvane::Mobile::Imaging
