// The calling convention of every image operation: configure it through its
// setters, then apply it to a std::shared_ptr<Image>. The operation rewrites
// that image's pixels in place and returns the same pointer. Operation objects
// hold only settings, may be applied many times, and have no lock: one thread
// at a time.
#pragma once

#include <memory>

#include "common/Image.h"

namespace Kelvane::Mobile::Imaging {

class ImageOperation {
  public:
    virtual ~ImageOperation() = default;
};

class ImageTransformation : public ImageOperation {
  public:
    // Throws InvalidArgumentException "image is nullptr" for a null image;
    // otherwise transforms it in place and returns it. Images must be the
    // OpenCV-backed kind; OpenCV's own exceptions pass unchanged.
    std::shared_ptr<Image> transform(std::shared_ptr<Image> image) const;
    std::shared_ptr<Image> operator()(std::shared_ptr<Image> image) const {
        return transform(std::move(image));
    }

    void validateInput(std::shared_ptr<Image> const& image) const;
    // Throws Exception "Internal error. Image transformation returned nullptr."
    void validateResult(std::shared_ptr<Image> const& image) const;

  protected:
    virtual std::shared_ptr<Image> transformImpl(std::shared_ptr<Image> image) const = 0;
};

}  // namespace Kelvane::Mobile::Imaging
