// Our stand-in for the platform's image object: decoded pixels as stored in
// the file, the orientation in which they are meant to be shown, and the
// optional metadata record that rides on the image.
#pragma once

#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

namespace paperon::platform {

// How the stored pixels are turned to be shown upright.
enum class ImageOrientation : int {
    Up = 0,
    Down = 1,           // rotated 180 degrees
    Left = 2,           // rotated 90 degrees counter-clockwise
    Right = 3,          // rotated 90 degrees clockwise
    UpMirrored = 4,     // flipped horizontally
    DownMirrored = 5,   // flipped vertically
    LeftMirrored = 6,   // flipped horizontally, then rotated counter-clockwise
    RightMirrored = 7,  // flipped horizontally, then rotated clockwise
};

// The orientation an EXIF Orientation tag value (1..8) stands for; Up for others.
ImageOrientation orientationFromExif(int exifValue);
// The orientation a JPEG file's EXIF tag or a TIFF file's Orientation tag (of
// its first page) gives its pixels, as readFile sets it; Up for other files and
// for a file that cannot be read.
ImageOrientation orientationOfFile(const std::string& path);
// The pictures an image file holds: a TIFF's pages, 1 for every other
// file; 0 with the reason in *error when it cannot be read.
uint32_t pageCountOfFile(const std::string& path, std::string* error = nullptr);

// Resolution in dpi and the image model's colour-space number.
struct ImageMetaData {
    int32_t horizontalDpi = 300;
    int32_t verticalDpi = 300;
    int32_t colorspace = 0;
};

// Colour model of the stored pixels.
enum class ColorModel : int {
    Monochrome = 0,  // one channel
    RGB = 1,         // three channels R, G, B, or four with alpha last
    Other = 2,       // four channels C, M, Y, K (stored as ink amounts, 0 = no ink)
};

class PlatformImage {
  public:
    PlatformImage() = default;
    // Shares the matrix. REQUIRES: 8-bit elements laid out as the model says.
    PlatformImage(cv::Mat pixels, ColorModel model,
                  ImageOrientation orientation = ImageOrientation::Up);

    // Reads a PNG, JPEG, TIFF or PNM file (a TIFF's first page); the orientation of a JPEG comes
    // from its EXIF tag, that of a TIFF page from its Orientation tag, which holds the same
    // values (the pixels are kept as stored). An unreadable file gives an empty image.
    static PlatformImage readFile(const std::string& path, std::string* error = nullptr);
    // The same for one page of a multi-page TIFF file, counted from 0 (each
    // page is read alone); any other file has only page 0.
    static PlatformImage readFile(const std::string& path, uint32_t page, std::string* error);

    bool empty() const { return pixels_.empty(); }
    const cv::Mat& pixels() const { return pixels_; }
    ColorModel colorModel() const { return model_; }
    ImageOrientation orientation() const { return orientation_; }
    void setOrientation(ImageOrientation orientation) { orientation_ = orientation; }

    // Size as shown: width and height swap for the four sideways orientations.
    int width() const;
    int height() const;

    // The pixels turned upright, in the stored colour model.
    cv::Mat uprightPixels() const;
    // The upright pixels as three channels R, G, B: gray repeated, alpha
    // dropped, inks turned into light.
    cv::Mat uprightRgb() const;

    // The attached record, or the defaults 300, 300, 0 when there is none.
    ImageMetaData metaData() const;
    bool hasMetaData() const { return metaData_.has_value(); }
    void setMetaData(const ImageMetaData& record) { metaData_ = record; }
    void setDpi(int32_t horizontal, int32_t vertical);
    void setHorizontalDpi(int32_t horizontal);
    void setVerticalDpi(int32_t vertical);
    void setColorspace(int32_t colorspace);

    // Encodes the upright pixels (alpha dropped) and writes them in place of
    // path only when complete. False, with the reason in *error, on failure.
    bool writeJpeg(const std::string& path, int quality, std::string* error = nullptr) const;
    bool writePng(const std::string& path, std::string* error = nullptr) const;

  private:
    cv::Mat pixels_;
    ColorModel model_ = ColorModel::RGB;
    ImageOrientation orientation_ = ImageOrientation::Up;
    std::optional<ImageMetaData> metaData_;
};

// The pictures of one image file, read from it once and handed out one at a
// time: a multi-page TIFF stays open between its pages, each reached from the
// one read before, so that reading every page costs time in proportion to the
// pages. The file's bytes are held as long as the object lives.
class ImageFilePages {
  public:
    // Reads the file whole; one that cannot be read has no pages.
    explicit ImageFilePages(const std::string& path);
    ~ImageFilePages();
    ImageFilePages(const ImageFilePages&) = delete;
    ImageFilePages& operator=(const ImageFilePages&) = delete;

    // The pictures it holds, as pageCountOfFile counts them; 0 with the
    // reason in *error.
    uint32_t count(std::string* error = nullptr);
    // Page `page` (from 0), as PlatformImage::readFile(path, page, error) gives it.
    PlatformImage read(uint32_t page, std::string* error = nullptr);
    // The file's bytes, for readers of what else it says about itself; empty
    // when it could not be read.
    const std::vector<unsigned char>& bytes() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace paperon::platform
