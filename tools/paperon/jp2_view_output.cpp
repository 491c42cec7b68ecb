// Samples of any precision into an 8- or 16-bit picture, the way a PNG
// reader shows a file written at the nearest precision PNG knows.
#include <algorithm>

#include "jp2_view.h"

namespace paperon::tools::jp2view {
namespace {

// The PNG precision a single grey plane of `depth` bits is written at.
unsigned greyDepth(unsigned depth) {
    if (depth == 5 || depth == 6) return 8;
    if (depth == 3 || depth == 7) return depth + 1;
    return depth;
}

// Signed samples are clipped to their range before scaling; the offset
// that makes them unsigned is added afterwards, at the written precision.
int64_t clipped(int64_t value, unsigned depth, bool isSigned) {
    const int64_t low = isSigned ? -(int64_t{1} << (depth - 1)) : 0;
    const int64_t high = isSigned ? (int64_t{1} << (depth - 1)) - 1 : (int64_t{1} << depth) - 1;
    return std::clamp(value, low, high);
}

}  // namespace

int64_t scaleSample(int64_t value, unsigned depth, unsigned to, bool isSigned) {
    if (depth == to) return value;
    if (depth > to) return value >> (depth - to);  // arithmetic: keeps the sign
    if (isSigned) return value * (int64_t{1} << (to - 1)) / (int64_t{1} << (depth - 1));
    return value * ((int64_t{1} << to) - 1) / ((int64_t{1} << depth) - 1);
}

std::string toPicture(const std::vector<Plane>& planes, cv::Mat* picture) {
    const size_t n = planes.size();
    if (n == 0 || n > 4) return "only grey, grey with opacity, RGB and RGBA images can be written";
    const Plane& first = planes[0];
    bool wide = false;
    for (const Plane& p : planes) {
        if (p.width != first.width || p.height != first.height)
            return "components of different sizes cannot be written as one picture";
        wide = wide || p.depth > 8;
    }
    if (first.width > 1u << 20 || first.height > 1u << 20)
        return "the picture is too large to write";
    const unsigned out = wide ? 16 : 8;
    const int channels = n == 2 ? 4 : static_cast<int>(n);
    *picture = cv::Mat::zeros(static_cast<int>(first.height), static_cast<int>(first.width),
                              CV_MAKETYPE(wide ? CV_16U : CV_8U, channels));
    for (size_t c = 0; c < n; ++c) {
        const Plane& p = planes[c];
        unsigned written = p.depth;  // the precision the samples are written at
        if (p.depth > 8 && p.depth < 16)
            written = 16;
        else if (p.depth < 8)
            written = n > 1 ? 8 : greyDepth(p.depth);
        const int64_t offset = p.isSigned ? int64_t{1} << (written - 1) : 0;
        // Written below 8 bits, a sample reads back stretched to 8; at 8 bits
        // in a 16-bit picture it is stretched to 16.
        const int64_t stretch = written < 8 ? 255 / ((1 << written) - 1) : 1;
        const int64_t widen = out == 16 && written <= 8 ? 257 : 1;
        // Picture channels are BGR(A); grey with opacity becomes grey, grey, grey, opacity.
        std::vector<int> targets;
        if (n == 1)
            targets = {0};
        else if (n == 2)
            targets = c == 0 ? std::vector<int>{0, 1, 2} : std::vector<int>{3};
        else
            targets = {c < 3 ? 2 - static_cast<int>(c) : 3};
        for (uint64_t y = 0; y < p.height; ++y) {
            for (uint64_t x = 0; x < p.width; ++x) {
                const int64_t v = clipped(p.at(x, y), p.depth, p.isSigned);
                const int64_t u =
                    (scaleSample(v, p.depth, written, p.isSigned) + offset) * stretch * widen;
                for (int t : targets) {
                    if (out == 8)
                        picture->ptr<uint8_t>(static_cast<int>(y))[x * channels + t] =
                            static_cast<uint8_t>(u);
                    else
                        picture->ptr<uint16_t>(static_cast<int>(y))[x * channels + t] =
                            static_cast<uint16_t>(u);
                }
            }
        }
    }
    return "";
}

}  // namespace paperon::tools::jp2view
