// Runs the clean-up of one page picture as a fixed chain of image operations:
// straightening, white balance, brightness and contrast, colour conversion,
// rotation. The operation objects are made once and reconfigured per run.
//
// Threads: one thread at a time (the operations hold their settings).
#pragma once

#include <memory>

#include "app/ProcessParameter.h"
#include "common/Image.h"
#include "imaging/BrightnessContrast.h"
#include "imaging/Perspective.h"
#include "imaging/Rotation.h"
#include "imaging/WhiteBalance.h"

namespace Kelvane::Mobile::App {

class ImageProvider;

// The colour space a page in `current` is kept in under a mode that asks for
// `wanted`: a grey or bitonal picture has no colour for a colour mode to
// keep, so it stays one grey channel instead of three equal ones (a third of
// the memory in every later step, and a grey PDF page that looks the same).
Colorspace pageColorspace(Colorspace wanted, Colorspace current);

class ProcessContext {
  public:
    ProcessContext() = default;
    virtual ~ProcessContext() = default;
    ProcessContext(const ProcessContext&) = delete;
    ProcessContext& operator=(const ProcessContext&) = delete;

    // Changes the given image in place and returns the same object:
    // 1. a valid p.detection straightens the page to p.targetAspectRatio
    //    within p.matchThreshold;
    // 2. p.whiteBalance balances the colours (colour images only);
    // 3. non-zero levels apply gain (2 contrast + 10) / 10 and offset
    //    brightness / 10 x 192;
    // 4. the image is converted to pageColorspace(p.colorspace, its own)
    //    (binarised for Bitonal); a bitonal image made grey so is
    //    thresholded at 128 and stays bitonal;
    // 5. a non-zero p.rotation turns it.
    // A copy of p is remembered as lastParameter(). Exceptions of the image
    // operations pass unchanged (then lastParameter() is not updated).
    // REQUIRES: image is a non-null OpenCV-backed image.
    std::shared_ptr<Image> apply(std::shared_ptr<Image> image, ProcessParameter const& p);
    // The same on a fresh preview picture of the provider
    // (ImageProvider::imageForPreview). Throws InvalidArgumentException when
    // the provider holds no input image.
    std::shared_ptr<Image> apply(ImageProvider* provider, ProcessParameter const& p);

    ProcessParameter const& lastParameter() const { return lastParameter_; }

  private:
    ProcessParameter lastParameter_;
    Imaging::Perspective perspective_;
    Imaging::Rotation rotation_;
    Imaging::BrightnessContrast brightnessContrast_;
    Imaging::WhiteBalance whiteBalance_;
};

}  // namespace Kelvane::Mobile::App
