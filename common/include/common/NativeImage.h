// The bridge between the image model and the platform image
// (paperon::platform::PlatformImage, our stand-in for the platform's image type).
//
// Converting an Image into a platform image and saving a platform image run on
// the main thread (platform/MainThread.h): directly when called there,
// otherwise by a synchronous dispatch, so the caller blocks until done and the
// main thread must not be waiting for that caller.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "common/Image.h"
#include "platform/PlatformImage.h"

namespace Kelvane::Mobile {

class NativeImage {
  public:
    virtual ~NativeImage() = default;
    // The pixels drawn upright as a new Image (see iOSImage::image).
    virtual std::shared_ptr<Image> image() const = 0;
    virtual Colorspace colorspace() const = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Writes a JPEG file at the highest quality; a failed write is not reported.
    virtual void save(std::string const& path) const = 0;
    virtual void setResolution(int horizontal, int vertical) = 0;
    virtual void setColorspace(Colorspace colorspace) = 0;
    virtual std::pair<int, int> resolution() const = 0;
    virtual void setImage(std::shared_ptr<Image> image) = 0;
};

class iOSImage : public NativeImage {
  public:
    explicit iOSImage(paperon::platform::PlatformImage image);

    // A new image of the platform image's shown size: gray pixels give one
    // channel; RGB pixels four (the last 255); other colour models four
    // converted to RGB, labelled RGBA. The colour space is RGBA for other
    // models, else the metadata's when 1 to 4, else Unknown. The resolution is
    // the metadata's.
    std::shared_ptr<Image> image() const override;
    // The metadata colour space when 1 to 4, otherwise Unknown.
    Colorspace colorspace() const override;
    int width() const override { return width_; }
    int height() const override { return height_; }
    void save(std::string const& path) const override;
    void setResolution(int horizontal, int vertical) override;
    // Stores values 1 to 4; any other value is stored as 0.
    void setColorspace(Colorspace colorspace) override;
    std::pair<int, int> resolution() const override;
    // Replaces the platform image by one showing img's pixels (shared, upright,
    // no metadata record). REQUIRES: img is a detail::OpenCVImage.
    void setImage(std::shared_ptr<Image> image) override;

    paperon::platform::PlatformImage const& native() const { return image_; }

  private:
    paperon::platform::PlatformImage image_;
    int width_ = 0;
    int height_ = 0;
};

class NativeImageConverter {
  public:
    // A platform image holding a copy of the pixels (gray for one byte per
    // pixel, RGB otherwise) with the image's resolution and colour space as
    // metadata. Runs on the main thread. Layouts the platform image cannot
    // show (not 8-bit, or 2 channels) give an empty platform image.
    static std::shared_ptr<NativeImage> fromImage(Image const* image);
    // Loads a PNG or JPEG file on the calling thread; an unreadable file gives
    // a wrapper around no image (width and height 0).
    static std::shared_ptr<NativeImage> fromFile(std::string const& path);

  private:
    static std::shared_ptr<NativeImage> _fromImage(Image const* image);
};

}  // namespace Kelvane::Mobile
