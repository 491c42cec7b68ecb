// A page that has not been compressed: its image, a copy of its compression
// settings, its rotation and the hidden text waiting for the compression.
#pragma once

#include <memory>
#include <sstream>

#include "common/Image.h"
#include "sdk/CompressionParameter.h"
#include "sdk/detail/PageState.h"

namespace Kelvane::Mobile::detail {

class UncompressedState : public PageState {
  public:
    // Rotation 0, no hidden text. Both constructors throw
    // InvalidArgumentException "image is nullptr" for an empty image.
    UncompressedState(std::shared_ptr<Image> image, CompressionParameter const& parameter);
    // The state a page returns to when its compression failed: what
    // CompressingState::pageImage(), parameter(), rotation() and
    // detachHiddenText() hand back (see CompressingState::uncompressedState()).
    UncompressedState(std::shared_ptr<Image> image, CompressionParameter const& parameter,
                      PageRotation rotation, std::unique_ptr<std::stringstream> hiddenText);

    PageRotation rotation() const override { return rotation_; }
    void setRotation(PageRotation rotation) override { rotation_ = rotation; }
    // Replaces the pending text; an earlier stream is destroyed.
    void setHiddenText(std::unique_ptr<std::stringstream> hiddenText) override;
    std::shared_ptr<const Image> image() const override { return image_; }

    // The image itself, for the compression that reads its rows.
    std::shared_ptr<Image> const& pageImage() const { return image_; }
    CompressionParameter const& parameter() const { return parameter_; }
    // Hands the pending text out (empty when there is none) and forgets it.
    std::unique_ptr<std::stringstream> detachHiddenText();

  private:
    PageRotation rotation_ = PageRotation::Rotate0;
    std::shared_ptr<Image> image_;
    CompressionParameter parameter_;
    std::unique_ptr<std::stringstream> hiddenText_;
};

}  // namespace Kelvane::Mobile::detail
