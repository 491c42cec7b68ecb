// A session page's thumbnail, held coded (JPEG, PNG for a black-and-white
// page) and decoded when asked for: the pictures of a session of hundreds
// of pages would otherwise hold a fifth of a megabyte each for as long as
// the session lives.
//
// Threads: immutable once made; any thread may read it.
#pragma once

#include <memory>
#include <vector>

#include "common/NativeImage.h"
#include "platform/PlatformImage.h"

namespace Kelvane::Mobile::App {

class PageThumbnail {
  public:
    PageThumbnail() = default;
    // Codes the picture; one the codecs cannot code is kept as it is.
    explicit PageThumbnail(std::shared_ptr<NativeImage> const& picture);

    // A new picture each call, with the thumbnail's dpi and colour space;
    // null for an empty thumbnail.
    std::shared_ptr<NativeImage> image() const;
    // The picture's longer side, 0 for an empty thumbnail.
    int longerSide() const { return longerSide_; }

  private:
    std::vector<unsigned char> coded_;
    paperon::platform::ColorModel model_ = paperon::platform::ColorModel::RGB;
    paperon::platform::ImageMetaData metaData_;
    bool hasMetaData_ = false;
    std::shared_ptr<NativeImage> kept_;
    int longerSide_ = 0;
};

}  // namespace Kelvane::Mobile::App
