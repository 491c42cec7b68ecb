// PBM, PGM and PPM files: written binary here, read through the sample decoder.
#include <algorithm>
#include <cctype>
#include <opencv2/imgproc.hpp>
#include <string>

#include "codecs/ImageCodecs.h"

namespace paperon::platform::codecs {

// Writes 8-bit matrices as binary PBM, PGM or PPM, and passes recognition and decoding to the
// shared sample decoder. encodePnm picks the format from the extension, converts the samples to
// suit it, then appends them row by row after a text header.
bool isPnmData(const unsigned char* data, size_t size) { return samples::isPnmSamples(data, size); }

Decoded decodePnm(const unsigned char* data, size_t size, ChannelOrder order) {
    return decodeToMatrix(samples::decodePnmSamples, data, size, order);
}

bool encodePnm(const std::string& extension, const cv::Mat& pixels,
               std::vector<unsigned char>& bytes, std::string& error) {
    if (pixels.depth() != CV_8U || (pixels.channels() != 1 && pixels.channels() != 3)) {
        error = "PNM is written from 8-bit grey or colour samples";
        return false;
    }
    cv::Mat samples;
    // Any extension other than .ppm and .pbm yields a grey P5 file.
    const bool colour = extension == ".ppm";
    if (colour)
        cv::cvtColor(pixels, samples,
                     pixels.channels() == 1 ? cv::COLOR_GRAY2RGB : cv::COLOR_BGR2RGB);
    else if (pixels.channels() == 3)
        cv::cvtColor(pixels, samples, cv::COLOR_BGR2GRAY);
    else
        samples = pixels;
    const bool bits = extension == ".pbm";
    // A grey picture of 10 x 2 gets "P5\n10 2\n255\n"; a bitmap has no maximum value line.
    const std::string header = std::string(bits     ? "P4"
                                           : colour ? "P6"
                                                    : "P5") +
                               "\n" + std::to_string(pixels.cols) + " " +
                               std::to_string(pixels.rows) + (bits ? "\n" : "\n255\n");
    bytes.assign(header.begin(), header.end());
    for (int y = 0; y < samples.rows; ++y) {
        const unsigned char* row = samples.ptr(y);
        if (!bits) {
            bytes.insert(bytes.end(), row, row + samples.cols * samples.channels());
            continue;
        }
        // In PBM a set bit is black.
        for (int x = 0; x < samples.cols; x += 8) {
            // Each row starts on a new byte: 10 pixels take two, the last six bits staying 0.
            // Pixels of 0, 255, 0 at the end of a row pack to 0xA0.
            unsigned char packed = 0;
            for (int b = 0; b < 8 && x + b < samples.cols; ++b)
                if (row[x + b] < 128) packed |= static_cast<unsigned char>(0x80 >> b);
            bytes.push_back(packed);
        }
    }
    return true;
}

}  // namespace paperon::platform::codecs
