// The pixel image of all core code. Always held through std::shared_ptr<Image>;
// the one implementation is detail::OpenCVImage (common/OpenCVImage.h), whose
// channels stand in R, G, B(, A) order.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

namespace Kelvane::Mobile {

class NativeImage;

// What the pixels mean; the numbers are stored and exchanged as int.
enum class Colorspace : int {
    Unknown = 0,
    Bitonal = 1,  // one 8-bit channel holding only 0 and 255
    Gray = 2,     // one 8-bit channel
    RGB = 3,      // three channels, red first
    RGBA = 4,     // four channels, red first, alpha last
};

class Image {
  public:
    virtual ~Image() = default;

    // Loads a PNG or JPEG file. Throws IOException when it cannot be read.
    static std::shared_ptr<Image> fromFile(std::string const& path);
    // A new image of that size; the pixels are left as allocated (not cleared).
    static std::shared_ptr<Image> newImage(int width, int height, Colorspace colorspace);

    virtual int width() const = 0;
    virtual int height() const = 0;
    // 1 for a bitonal image, otherwise 8 times the byte size of one channel element.
    virtual int bitsPerChannel() const = 0;
    virtual int channels() const = 0;
    // 8 times the byte size of one pixel (8 also for bitonal); 0 for an image without pixels.
    virtual int bitsPerPixel() const = 0;
    // Horizontal and vertical resolution in dots per inch.
    virtual std::pair<int, int> resolution() const = 0;
    virtual void setResolution(int horizontal, int vertical) = 0;
    virtual Colorspace colorspace() const = 0;
    // Converts the pixels where a conversion exists and relabels; a bitonal
    // target also thresholds the (single-channel) pixels.
    virtual void setColorspace(Colorspace colorspace) = 0;
    // A single-channel image becomes Bitonal when every byte is 0 or 255, else Gray.
    virtual void detectBitonal() = 0;
    // Row r starts at data() + r * rowStride() for 8-bit images.
    virtual const unsigned char* data() const = 0;
    virtual unsigned char* data() = 0;
    // Distance between the starts of two rows, in channel elements.
    virtual size_t rowStride() const = 0;
    // Writes an image file whose format follows the path's extension. Throws
    // InvalidArgumentException for an empty path, IOException when writing fails.
    virtual void save(std::string const& path) const = 0;
    virtual std::shared_ptr<Image> clone() const = 0;
    // The platform image showing these pixels (runs on the main thread).
    virtual std::shared_ptr<NativeImage> native() const = 0;
};

}  // namespace Kelvane::Mobile
