#include "sdk/detail/UncompressedState.h"

#include <utility>

#include "sdk/detail/PageArguments.h"

namespace Kelvane::Mobile::detail {

UncompressedState::UncompressedState(std::shared_ptr<Image> image,
                                     CompressionParameter const& parameter)
    : image_(requireImage(image)), parameter_(parameter) {}

UncompressedState::UncompressedState(std::shared_ptr<Image> image,
                                     CompressionParameter const& parameter, PageRotation rotation,
                                     std::unique_ptr<std::stringstream> hiddenText)
    : rotation_(rotation),
      image_(requireImage(image)),
      parameter_(parameter),
      hiddenText_(std::move(hiddenText)) {}

void UncompressedState::setHiddenText(std::unique_ptr<std::stringstream> hiddenText) {
    hiddenText_ = std::move(hiddenText);
}

std::unique_ptr<std::stringstream> UncompressedState::detachHiddenText() {
    return std::move(hiddenText_);
}

}  // namespace Kelvane::Mobile::detail
