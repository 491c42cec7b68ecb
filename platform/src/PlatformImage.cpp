/*
 * Holds pixels as they were stored, together with a color model and an orientation, and applies
 * these only on request. width and height already describe the upright picture, uprightPixels
 * turns the pixels, and uprightRgb then converts the turned pixels to three channels. Optional
 * metadata travels alongside and comes into being when one of its setters is first called.
 */
#include "platform/PlatformImage.h"

#include <opencv2/imgproc.hpp>

namespace paperon::platform {

// Values 5 to 8 are the ones that exchange width and height. Anything outside 2 to 8, including
// the 0 that exifOrientation returns for no tag, means Up.
ImageOrientation orientationFromExif(int exifValue) {
    switch (exifValue) {
        case 2:
            return ImageOrientation::UpMirrored;
        case 3:
            return ImageOrientation::Down;
        case 4:
            return ImageOrientation::DownMirrored;
        case 5:
            return ImageOrientation::LeftMirrored;
        case 6:
            return ImageOrientation::Right;
        case 7:
            return ImageOrientation::RightMirrored;
        case 8:
            return ImageOrientation::Left;
        default:
            return ImageOrientation::Up;
    }
}

PlatformImage::PlatformImage(cv::Mat pixels, ColorModel model, ImageOrientation orientation)
    : pixels_(std::move(pixels)), model_(model), orientation_(orientation) {}

namespace {

bool isSideways(ImageOrientation o) {
    return o == ImageOrientation::Left || o == ImageOrientation::Right ||
           o == ImageOrientation::LeftMirrored || o == ImageOrientation::RightMirrored;
}

}  // namespace

// Stored pixels 4000 wide and 3000 high with orientation Right report 3000 by 4000, matching what
// uprightPixels returns.
int PlatformImage::width() const { return isSideways(orientation_) ? pixels_.rows : pixels_.cols; }
int PlatformImage::height() const { return isSideways(orientation_) ? pixels_.cols : pixels_.rows; }

cv::Mat PlatformImage::uprightPixels() const {
    cv::Mat out;
    switch (orientation_) {
        case ImageOrientation::Down:
            cv::rotate(pixels_, out, cv::ROTATE_180);
            break;
        case ImageOrientation::Left:
            cv::rotate(pixels_, out, cv::ROTATE_90_COUNTERCLOCKWISE);
            break;
        case ImageOrientation::Right:
            cv::rotate(pixels_, out, cv::ROTATE_90_CLOCKWISE);
            break;
        case ImageOrientation::UpMirrored:
            // Flip code 1 mirrors left to right, 0 swaps top and bottom, and -1 does both.
            cv::flip(pixels_, out, 1);
            break;
        case ImageOrientation::DownMirrored:
            cv::flip(pixels_, out, 0);
            break;
        case ImageOrientation::LeftMirrored:
            // Swapping rows and columns is a quarter turn and a mirroring in one, so no flip is
            // needed; the top left pixel stays where it is.
            cv::transpose(pixels_, out);
            break;
        case ImageOrientation::RightMirrored:
            // Mirrors across the other diagonal: after the transpose and both flips, the stored
            // top left pixel ends at the bottom right.
            cv::transpose(pixels_, out);
            cv::flip(out, out, -1);
            break;
        default:
            // A cv::Mat copy shares its buffer, so the clone lets callers change the result
            // without altering this image.
            out = pixels_.clone();
            break;
    }
    return out;
}

cv::Mat PlatformImage::uprightRgb() const {
    cv::Mat upright = uprightPixels();
    // cvtColor raises an error on an empty matrix, so an empty image is returned as it is.
    if (upright.empty()) return upright;
    cv::Mat out;
    switch (model_) {
        case ColorModel::Monochrome:
            cv::cvtColor(upright, out, cv::COLOR_GRAY2RGB);
            break;
        // Needs four channels, with black as the fourth. An ink of 55 and black of 127 give 200 *
        // 128 / 255, which rounds to 100; no ink at all gives 255.
        case ColorModel::Other: {
            // Ink amounts to light: each colour is what its ink and the black ink leave.
            std::vector<cv::Mat> cmyk;
            cv::split(upright, cmyk);
            std::vector<cv::Mat> rgb(3);
            for (size_t i = 0; i < 3; ++i)
                cv::multiply(255 - cmyk[i], 255 - cmyk[3], rgb[i], 1.0 / 255.0);
            cv::merge(rgb, out);
            break;
        }
        default:
            // Alpha is dropped without blending against a background.
            if (upright.channels() == 4)
                cv::cvtColor(upright, out, cv::COLOR_RGBA2RGB);
            else
                out = upright;
            break;
    }
    return out;
}

// Without stored metadata this returns a default record, from which the setters below start.
ImageMetaData PlatformImage::metaData() const { return metaData_.value_or(ImageMetaData{}); }

// Each setter copies the current record, changes its own fields and stores it back, so values set
// earlier survive and the first call creates the record.
void PlatformImage::setDpi(int32_t horizontal, int32_t vertical) {
    ImageMetaData record = metaData();
    record.horizontalDpi = horizontal;
    record.verticalDpi = vertical;
    metaData_ = record;
}

void PlatformImage::setHorizontalDpi(int32_t horizontal) {
    ImageMetaData record = metaData();
    record.horizontalDpi = horizontal;
    metaData_ = record;
}

void PlatformImage::setVerticalDpi(int32_t vertical) {
    ImageMetaData record = metaData();
    record.verticalDpi = vertical;
    metaData_ = record;
}

void PlatformImage::setColorspace(int32_t colorspace) {
    ImageMetaData record = metaData();
    record.colorspace = colorspace;
    metaData_ = record;
}

}  // namespace paperon::platform
