// Morphology with a square rectangular kernel anchored at its centre; the
// border never wins (OpenCV's default morphology border).
#pragma once

#include "imaging/ImageTransformation.h"

namespace Kelvane::Mobile::Imaging {

class MorphologicalOp : public ImageTransformation {
  public:
    // operation: OpenCV's morphology code (0 erode, 1 dilate, 2 open, 3 close).
    MorphologicalOp(int operation, int kernelSize, int iterations)
        : operation_(operation), kernelSize_(kernelSize), iterations_(iterations) {}

    int operation() const { return operation_; }
    int kernelSize() const { return kernelSize_; }
    int iterations() const { return iterations_; }

  protected:
    std::shared_ptr<Image> transformImpl(std::shared_ptr<Image> image) const override;

  private:
    int operation_;
    int kernelSize_;
    int iterations_;
};

class Erode : public MorphologicalOp {
  public:
    Erode(int kernelSize, int iterations) : MorphologicalOp(0, kernelSize, iterations) {}
};

class Dilate : public MorphologicalOp {
  public:
    Dilate(int kernelSize, int iterations) : MorphologicalOp(1, kernelSize, iterations) {}
};

class Open : public MorphologicalOp {
  public:
    Open(int kernelSize, int iterations) : MorphologicalOp(2, kernelSize, iterations) {}
};

class Close : public MorphologicalOp {
  public:
    Close(int kernelSize, int iterations) : MorphologicalOp(3, kernelSize, iterations) {}
};

}  // namespace Kelvane::Mobile::Imaging
