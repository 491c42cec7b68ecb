// What both JPEG 2000 encode benchmarks share: the planar 8-bit image they
// code, OpenJPEG's in-memory streams, and the PSNR of a codestream as
// OpenJPEG decodes it.
#pragma once

#include <openjpeg.h>

#include <cstdint>
#include <string>
#include <vector>

namespace jp2bench {

struct Image {
    std::string name;
    uint32_t width = 0, height = 0;
    unsigned components = 0;
    std::vector<std::vector<uint8_t>> planes;  // one per component, row-major
    uint64_t rawBytes() const { return uint64_t{width} * height * components; }
};

struct MemoryStream {
    std::vector<unsigned char> bytes;
    uint64_t position = 0;
};

// A stream over `m` (read from it when `input`, else written to it); the
// caller destroys the stream before `m`.
opj_stream_t* memoryStream(MemoryStream* m, bool input);

// PSNR over all samples of all components of `img` against OpenJPEG's
// decode of `codestream`; infinity when identical, NaN when OpenJPEG cannot
// decode it or its geometry differs.
double psnrAgainst(const Image& img, const std::vector<unsigned char>& codestream);

// OpenJPEG's PSNR at a given size from runs at several sizes: interpolated
// over log size between the two runs closest on either side, or the nearest
// run's PSNR when none brackets it. NaN without runs.
struct SizePsnr {
    double size, psnr;
};
double psnrAtSize(const std::vector<SizePsnr>& runs, double size);

// The synthetic page shapes of the engine, coded in-process by both codecs.
int runShapes();

}  // namespace jp2bench
