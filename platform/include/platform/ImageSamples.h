// PNG and PNM files decoded to plain samples: the system's one reader of these formats. The
// image-file functions of Codecs.h decode through it into OpenCV matrices; the codec commands,
// which start without OpenCV, call it directly. It is a library of its own
// (platform_samples) that needs libpng alone.
//
// Decoders take untrusted bytes: the declared size is checked against the data the file holds
// (a PNG's image data can inflate about 1032 times, a PNM's samples are stored whole) and
// against kMaxSamplePixels before the caller is asked for the memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace paperon::platform::samples {

// Pictures above this many pixels are refused before decoding (OpenCV's own cap).
constexpr uint64_t kMaxSamplePixels = uint64_t{1} << 30;

// The samples the decoder is about to deliver: rows top to bottom, each of width * channels
// samples of depth bits (8, or 16 in the machine's byte order), one row right after another.
struct SampleLayout {
    uint32_t width = 0, height = 0;
    unsigned channels = 1;
    unsigned depth = 8;

    size_t rowBytes() const { return size_t{width} * channels * (depth / 8); }
};

struct SampleRequest {
    // Colour as B, G, R (OpenCV's order) instead of the file's R, G, B.
    bool bgr = false;
    // Opacity kept as a fourth channel (grey with opacity becomes R, G, B, A), or dropped.
    bool keepAlpha = true;
    // Where the samples go: called once, with the layout, after every check on the header;
    // returns memory of layout.rowBytes() * layout.height bytes that outlives the call, or null
    // to refuse.
    unsigned char* (*allocate)(void* user, const SampleLayout& layout) = nullptr;
    void* user = nullptr;
    // Receives a PNG's ICC profile (iCCP) as it is, when not null.
    std::vector<unsigned char>* iccProfile = nullptr;
};

// The layout read, or why not in error ("" when read). Palettes become colour and grey of
// fewer than 8 bits is stretched to 8.
struct SampleAnswer {
    SampleLayout layout;
    std::string error;
};

bool isPngSamples(const unsigned char* data, size_t size);
bool isPnmSamples(const unsigned char* data, size_t size);

SampleAnswer decodePngSamples(const unsigned char* data, size_t size, const SampleRequest& request);
// Plain or binary PBM, PGM or PPM; a maximum value other than 255 or 65535 is scaled to it, and
// a set PBM bit is black (0).
SampleAnswer decodePnmSamples(const unsigned char* data, size_t size, const SampleRequest& request);

}  // namespace paperon::platform::samples
