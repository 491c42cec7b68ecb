/*
 * Keeps an image as an OpenCV matrix together with a colorspace label and a resolution. The Image
 * factories build this class, and native() passes it to NativeImageConverter for the platform's
 * form. The label is held apart from the matrix, so code that replaces the pixels has to keep the
 * two in step.
 */
#include "common/OpenCVImage.h"

#include "common/Exception.h"
#include "common/NativeImage.h"

namespace Kelvane::Mobile {

std::shared_ptr<Image> Image::fromFile(std::string const& path) {
    return std::make_shared<detail::OpenCVImage>(path);
}

std::shared_ptr<Image> Image::newImage(int width, int height, Colorspace colorspace) {
    return std::make_shared<detail::OpenCVImage>(width, height, colorspace);
}

}  // namespace Kelvane::Mobile

namespace Kelvane::Mobile::detail {

OpenCVImage::OpenCVImage() = default;

OpenCVImage::OpenCVImage(std::string const& path) { loadImage(path); }

// RGB has three channels: four given as RGB are R, G, B and a fourth, which is RGBA's layout.
OpenCVImage::OpenCVImage(cv::Mat matrix, Colorspace colorspace)
    : matrix_(std::move(matrix)),
      colorspace_(colorspace == Colorspace::Unknown ||
                          (colorspace == Colorspace::RGB && matrix_.channels() == 4)
                      ? guessColorspace(matrix_)
                      : colorspace) {}

// The matrix takes rows before columns, hence height first. Its pixels are not initialised, so
// write them before reading any.
OpenCVImage::OpenCVImage(int width, int height, Colorspace colorspace)
    : matrix_(height, width, matrixTypeForColorspace(colorspace)), colorspace_(colorspace) {}

// Shares the pixels of the given matrix and leaves label and resolution alone. iOSImage::image()
// depends on this to avoid the guess made by the matrix constructor.
OpenCVImage& OpenCVImage::operator=(cv::Mat const& matrix) {
    matrix_ = matrix;
    return *this;
}

Colorspace OpenCVImage::guessColorspace(cv::Mat const& matrix) {
    switch (matrix.channels()) {
        case 1:
            return Colorspace::Gray;
        case 3:
            return Colorspace::RGB;
        case 4:
            return Colorspace::RGBA;
        default:
            return Colorspace::Unknown;
    }
}

int OpenCVImage::matrixTypeForColorspace(Colorspace colorspace) {
    switch (colorspace) {
        case Colorspace::RGBA:
            return CV_8UC4;
        case Colorspace::RGB:
            return CV_8UC3;
        // Gray, Bitonal and Unknown all get one 8-bit channel.
        default:
            return CV_8UC1;
    }
}

int OpenCVImage::width() const { return matrix_.cols; }
int OpenCVImage::height() const { return matrix_.rows; }

int OpenCVImage::bitsPerChannel() const {
    // A bitonal pixel still occupies a whole byte, so this says 1 while bitsPerPixel() says 8 for
    // the same image.
    if (colorspace_ == Colorspace::Bitonal) return 1;
    return static_cast<int>(8 * matrix_.elemSize1());
}

int OpenCVImage::channels() const { return matrix_.channels(); }

int OpenCVImage::bitsPerPixel() const {
    // A matrix that was never allocated has no dimensions and counts as 0 bits.
    if (matrix_.dims == 0) return 0;
    return static_cast<int>(8 * matrix_.elemSize());
}

std::pair<int, int> OpenCVImage::resolution() const { return resolution_; }

void OpenCVImage::setResolution(int horizontal, int vertical) {
    resolution_ = {horizontal, vertical};
}

Colorspace OpenCVImage::colorspace() const { return colorspace_; }

const unsigned char* OpenCVImage::data() const { return matrix_.data; }
unsigned char* OpenCVImage::data() { return matrix_.data; }

size_t OpenCVImage::rowStride() const {
    if (matrix_.empty()) return 0;
    // The stride counts channel values, not bytes: a 16-bit gray row of 200 bytes gives 100. For
    // 8-bit images the two are equal, which copyPixels in the converter relies on.
    return matrix_.step[0] / matrix_.elemSize1();
}

// The copy keeps its pixels exactly: a bitonal image already holds only 0 and
// 255, and thresholding it again would hollow out solid black areas.
std::shared_ptr<Image> OpenCVImage::clone() const {
    cv::Mat copy;
    matrix_.copyTo(copy);
    auto image = std::make_shared<OpenCVImage>(copy, colorspace_);
    // The constructor replaces Unknown, and RGB on four channels, with a guess; this restores the
    // label of the source.
    image->colorspace_ = colorspace_;
    image->resolution_ = resolution_;
    return image;
}

std::shared_ptr<NativeImage> OpenCVImage::native() const {
    return NativeImageConverter::fromImage(this);
}

}  // namespace Kelvane::Mobile::detail
