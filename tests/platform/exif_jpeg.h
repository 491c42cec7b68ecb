// Test helpers for the platform and image tests: a JPEG carrying an EXIF
// Orientation tag, made by inserting an APP1 segment after the start marker,
// and a picture whose four quadrants differ so every turn and flip shows.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

namespace paperon::test {

// A 3-channel B,G,R picture with four differently coloured quadrants and a mark.
inline cv::Mat quadrantPicture(int width, int height) {
    cv::Mat bgr(height, width, CV_8UC3);
    int hw = width / 2, hh = height / 2;
    bgr(cv::Rect(0, 0, hw, hh)).setTo(cv::Scalar(0, 0, 220));                         // red
    bgr(cv::Rect(hw, 0, width - hw, hh)).setTo(cv::Scalar(0, 200, 0));                // green
    bgr(cv::Rect(0, hh, hw, height - hh)).setTo(cv::Scalar(210, 0, 0));               // blue
    bgr(cv::Rect(hw, hh, width - hw, height - hh)).setTo(cv::Scalar(240, 240, 240));  // white
    bgr(cv::Rect(0, 0, width / 8, height / 8)).setTo(cv::Scalar(0, 0, 0));            // corner mark
    return bgr;
}

// The APP1 payload for one Orientation entry, big- or little-endian TIFF.
inline std::vector<unsigned char> exifOrientationSegment(int orientation, bool bigEndian) {
    auto u16 = [&](std::vector<unsigned char>& out, unsigned v) {
        if (bigEndian)
            out.insert(out.end(),
                       {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)});
        else
            out.insert(out.end(),
                       {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)});
    };
    auto u32 = [&](std::vector<unsigned char>& out, uint32_t v) {
        if (bigEndian) {
            u16(out, v >> 16);
            u16(out, v & 0xFFFF);
        } else {
            u16(out, v & 0xFFFF);
            u16(out, v >> 16);
        }
    };
    std::vector<unsigned char> tiff;
    tiff.push_back(bigEndian ? 'M' : 'I');
    tiff.push_back(bigEndian ? 'M' : 'I');
    u16(tiff, 42);
    u32(tiff, 8);
    u16(tiff, 1);       // one entry
    u16(tiff, 0x0112);  // Orientation
    u16(tiff, 3);       // SHORT
    u32(tiff, 1);       // count
    u16(tiff, static_cast<unsigned>(orientation));
    u16(tiff, 0);  // padding of the value field
    u32(tiff, 0);  // no next IFD
    std::vector<unsigned char> payload = {'E', 'x', 'i', 'f', 0, 0};
    payload.insert(payload.end(), tiff.begin(), tiff.end());
    return payload;
}

// Inserts an APP1 segment holding payload right after the JPEG's start marker.
inline std::vector<unsigned char> withApp1(const std::vector<unsigned char>& jpeg,
                                           const std::vector<unsigned char>& payload) {
    size_t length = payload.size() + 2;
    std::vector<unsigned char> out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), {0xFF, 0xE1, static_cast<unsigned char>(length >> 8),
                           static_cast<unsigned char>(length & 0xFF)});
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

inline std::vector<unsigned char> jpegWithOrientation(const cv::Mat& bgr, int orientation,
                                                      bool bigEndian = true) {
    std::vector<unsigned char> jpeg;
    cv::imencode(".jpg", bgr, jpeg, {cv::IMWRITE_JPEG_QUALITY, 95});
    return withApp1(jpeg, exifOrientationSegment(orientation, bigEndian));
}

}  // namespace paperon::test
