// A page detector: finds the four corners of a paper page in a picture.
#pragma once

#include <memory>
#include <vector>

#include "common/Image.h"
#include "imaging/DetectionResult.h"

namespace Kelvane::Mobile::Imaging {

class DocumentDetector {
  public:
    virtual ~DocumentDetector() = default;
    // At most `count` results, best first, in the pixel coordinates of the
    // detector's scaled picture (each result carries that size). No result is
    // an ordinary outcome. The caller's pixels are never changed.
    virtual std::vector<DetectionResult> detect(std::shared_ptr<const Image> image,
                                                int count) const = 0;
};

}  // namespace Kelvane::Mobile::Imaging
