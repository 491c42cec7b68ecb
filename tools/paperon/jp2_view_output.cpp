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

std::string pictureForm(const std::vector<Plane>& planes, PictureForm* form) {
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
    form->width = first.width;
    form->height = first.height;
    form->channels = static_cast<unsigned>(n);
    form->depth = wide ? 16 : 8;
    return "";
}

void pictureRow(const std::vector<Plane>& planes, const PictureForm& form, uint64_t y,
                uint64_t left, unsigned char* row) {
    const size_t n = planes.size();
    const unsigned channels = form.channels;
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
        const int64_t widen = form.depth == 16 && written <= 8 ? 257 : 1;
        const int32_t* samples = p.samples.data() + y * p.width;
        for (uint64_t x = left; x < p.width; ++x) {
            const int64_t v = clipped(samples[x], p.depth, p.isSigned);
            const int64_t u =
                (scaleSample(v, p.depth, written, p.isSigned) + offset) * stretch * widen;
            const uint64_t at = (x - left) * channels + c;
            if (form.depth == 8) {
                row[at] = static_cast<unsigned char>(u);
            } else {
                row[2 * at] = static_cast<unsigned char>(u >> 8);
                row[2 * at + 1] = static_cast<unsigned char>(u);
            }
        }
    }
}

}  // namespace paperon::tools::jp2view
