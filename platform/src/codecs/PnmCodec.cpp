// PBM, PGM and PPM files: read in either form, plain or binary; written binary.
#include <algorithm>
#include <cctype>
#include <opencv2/imgproc.hpp>
#include <string>

#include "codecs/ImageCodecs.h"
#include "platform/PnmText.h"

namespace paperon::platform::codecs {

using Cursor = PnmCursor;

bool isPnmData(const unsigned char* data, size_t size) {
    return size >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '6';
}

Decoded decodePnm(const unsigned char* data, size_t size, ChannelOrder order) {
    Decoded decoded;
    const char kind = static_cast<char>(data[1]);
    const bool bits = kind == '1' || kind == '4', plain = kind <= '3';
    const int channels = kind == '3' || kind == '6' ? 3 : 1;
    Cursor c{data, size};
    uint64_t width = 0, height = 0, maxval = 1;
    if (!c.number(1u << 30, &width) || !c.number(1u << 30, &height) || width == 0 || height == 0 ||
        (!bits && (!c.number(65535, &maxval) || maxval == 0))) {
        decoded.error = "bad PNM header";
        return decoded;
    }
    const bool wide = maxval > 255;
    const uint64_t samples = width * height * channels;
    // Binary samples must all be there; plain ones take at least two bytes each (one for a bit).
    // Binary samples must all be there (after one blank); a plain one takes at least a byte.
    const uint64_t stored =
        bits && !plain ? (width + 7) / 8 * height : samples * (!plain && wide ? 2 : 1);
    const uint64_t left = c.at < size ? size - c.at : 0;
    if (width * height > kMaxDecodedPixels || left < stored + (plain ? 0 : 1)) {
        decoded.error = "the file ends before its " + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels";
        return decoded;
    }
    if (!plain) ++c.at;  // the single blank before the samples
    const uint64_t full = wide ? 65535 : 255;
    cv::Mat pixels(static_cast<int>(height), static_cast<int>(width),
                   CV_MAKETYPE(wide ? CV_16U : CV_8U, channels));
    for (uint64_t y = 0; y < height; ++y) {
        for (uint64_t i = 0; i < width * channels; ++i) {
            uint64_t value = 0;
            if (bits && plain) {
                if (!c.bit(&value)) return decoded.error = "bad PNM samples", decoded;
                value = value ? 0 : 255;  // a set bit is black
            } else if (bits) {
                const unsigned char byte = data[c.at + i / 8];
                value = (byte >> (7 - i % 8)) & 1 ? 0 : 255;
            } else if (plain) {
                if (!c.number(65535, &value)) return decoded.error = "bad PNM samples", decoded;
            } else if (wide) {
                value = uint64_t{data[c.at]} << 8 | data[c.at + 1];
                c.at += 2;
            } else {
                value = data[c.at++];
            }
            if (!bits) value = std::min(value, maxval) * full / maxval;
            if (wide)
                pixels.ptr<uint16_t>(static_cast<int>(y))[i] = static_cast<uint16_t>(value);
            else
                pixels.ptr(static_cast<int>(y))[i] = static_cast<unsigned char>(value);
        }
        if (bits && !plain) c.at += (width + 7) / 8;
    }
    if (channels == 3 && order == ChannelOrder::Bgr)
        cv::cvtColor(pixels, pixels, cv::COLOR_RGB2BGR);
    decoded.pixels = pixels;
    return decoded;
}

bool encodePnm(const std::string& extension, const cv::Mat& pixels,
               std::vector<unsigned char>& bytes, std::string& error) {
    if (pixels.depth() != CV_8U || (pixels.channels() != 1 && pixels.channels() != 3)) {
        error = "PNM is written from 8-bit grey or colour samples";
        return false;
    }
    cv::Mat samples;
    const bool colour = extension == ".ppm";
    if (colour)
        cv::cvtColor(pixels, samples,
                     pixels.channels() == 1 ? cv::COLOR_GRAY2RGB : cv::COLOR_BGR2RGB);
    else if (pixels.channels() == 3)
        cv::cvtColor(pixels, samples, cv::COLOR_BGR2GRAY);
    else
        samples = pixels;
    const bool bits = extension == ".pbm";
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
            unsigned char packed = 0;
            for (int b = 0; b < 8 && x + b < samples.cols; ++b)
                if (row[x + b] < 128) packed |= static_cast<unsigned char>(0x80 >> b);
            bytes.push_back(packed);
        }
    }
    return true;
}

}  // namespace paperon::platform::codecs
