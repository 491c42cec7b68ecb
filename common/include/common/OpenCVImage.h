// The image model over an OpenCV matrix. Channels are kept in R, G, B(, A)
// order: turned from OpenCV's B, G, R order on loading and back on saving.
// Imaging code works on mat() directly; matrix headers copied in or out share
// the pixels (OpenCV reference counting).
#pragma once

#include <opencv2/core.hpp>

#include "common/Image.h"

namespace Kelvane::Mobile::detail {

class OpenCVImage : public Image {
  public:
    // Empty matrix, 300 x 300 dpi, colour space Unknown.
    OpenCVImage();
    // Loads a PNG or JPEG file; throws IOException when it cannot be read.
    explicit OpenCVImage(std::string const& path);
    // Shares the matrix's pixels; Unknown asks guessColorspace(matrix), and four channels given
    // as RGB are labelled RGBA (RGB has three).
    explicit OpenCVImage(cv::Mat matrix, Colorspace colorspace = Colorspace::Unknown);
    // Allocates height x width pixels of matrixTypeForColorspace(colorspace), not cleared.
    OpenCVImage(int width, int height, Colorspace colorspace);

    // Replaces the matrix by the given header (shared pixels); resolution and
    // colour space stay.
    OpenCVImage& operator=(cv::Mat const& matrix);

    // 1 channel -> Gray, 3 -> RGB, 4 -> RGBA, any other count -> Unknown.
    static Colorspace guessColorspace(cv::Mat const& matrix);
    // RGBA -> CV_8UC4, RGB -> CV_8UC3, anything else CV_8UC1.
    static int matrixTypeForColorspace(Colorspace colorspace);

    cv::Mat& mat() { return matrix_; }
    cv::Mat const& mat() const { return matrix_; }

    int width() const override;
    int height() const override;
    int bitsPerChannel() const override;
    int channels() const override;
    int bitsPerPixel() const override;
    std::pair<int, int> resolution() const override;
    void setResolution(int horizontal, int vertical) override;
    Colorspace colorspace() const override;
    void setColorspace(Colorspace colorspace) override;
    void detectBitonal() override;
    const unsigned char* data() const override;
    unsigned char* data() override;
    size_t rowStride() const override;
    void save(std::string const& path) const override;
    std::shared_ptr<Image> clone() const override;
    std::shared_ptr<NativeImage> native() const override;

  private:
    void loadImage(std::string const& path);
    void tryLoad(std::string const& path);
    // The cv::cvtColor code taking the current colour space to target, or -1.
    int translationCode(Colorspace target) const;
    static void applyBinarization(cv::Mat& matrix);
    cv::Mat adjustChannelsForStoring() const;

    cv::Mat matrix_;
    std::pair<int, int> resolution_{300, 300};
    Colorspace colorspace_ = Colorspace::Unknown;
};

}  // namespace Kelvane::Mobile::detail
