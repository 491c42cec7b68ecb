// ICC-based colour to sRGB through LittleCMS.
#include <algorithm>

#include "jp2_view.h"
#include "jp2_view_lcms.h"

namespace paperon::tools::jp2view {
namespace {

// The highest byte comes first, so 0x47524159 reads "GRAY"; bytes outside printable ASCII become
// '?', which keeps a damaged header from putting control characters into a message.
std::string signature(uint32_t s) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((s >> shift) & 0xFF);
        text += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return text;
}

// The colour space the profile's header names, read without the library
// (which may not open the profile at all).
uint32_t headerSpace(const unsigned char* profile, size_t length) {
    // The field is the big-endian bytes 16 to 19. The 0 for a shorter profile matches neither grey
    // nor RGB, so iccToSrgb reports an error for it.
    if (length < 20) return 0;
    const unsigned char* p = profile + 16;
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Sample i of `p` as an unsigned `bits`-bit value (8 or 16).
uint16_t transformInput(const Plane& p, size_t i, unsigned bits) {
    const int64_t half = p.isSigned ? int64_t{1} << (p.depth - 1) : 0;
    // Clamping comes before scaling so that an out-of-range sample cannot wrap in the 16-bit cast.
    // A signed 8-bit -128 becomes 0; an unsigned 12-bit 4095 becomes 65535 at 16 bits.
    const int64_t v = std::clamp<int64_t>(p.samples[i] + half, 0, (int64_t{1} << p.depth) - 1);
    return static_cast<uint16_t>(scaleSample(v, p.depth, bits, false));
}

// Runs the transform over the first `inChannels` planes, row by row, with
// samples of type T (8 or 16 bits).
template <typename T>
std::vector<Plane> transformed(cmsHTRANSFORM transform, const std::vector<Plane>& planes,
                               size_t inChannels) {
    // T must match the sample size in the type codes the transform was made with, as the library
    // reads and writes these buffers untyped; convert picks both from the same `bits`.
    constexpr unsigned bits = sizeof(T) * 8;
    const Plane& first = planes[0];
    std::vector<Plane> out(3);
    for (Plane& p : out) {
        p = Plane{first.width, first.height, first.left,
                  first.top,   first.dx,     first.dy,
                  bits,        false,        std::vector<int32_t>(first.samples.size())};
    }
    const size_t width = first.width;
    std::vector<T> in(width * inChannels), rgb(width * 3);
    for (uint64_t y = 0; y < first.height; ++y) {
        for (size_t x = 0; x < width; ++x)
            for (size_t c = 0; c < inChannels; ++c)
                in[x * inChannels + c] =
                    static_cast<T>(transformInput(planes[c], y * width + x, bits));
        cmsDoTransform(transform, in.data(), rgb.data(), static_cast<cmsUInt32Number>(width));
        for (size_t x = 0; x < width; ++x)
            for (size_t c = 0; c < 3; ++c) out[c].samples[y * width + x] = rgb[x * 3 + c];
    }
    // Planes beyond the profile's channels are copied with their own depth and grid, so they may
    // differ from the three new ones.
    for (size_t c = inChannels; c < planes.size(); ++c) out.push_back(planes[c]);
    return out;
}

// Why the profile cannot convert the planes, or "" with *planes converted.
std::string convert(const unsigned char* profile, size_t length, std::vector<Plane>* planes) {
    std::string message;
    lcms::Context context = lcms::newContext(&message);
    if (!context) return "the colour library could not start";
    // `message` is captured by reference, so the text includes whatever the library reported up to
    // the moment of the call.
    auto withMessage = [&](const std::string& text) {
        return text + (message.empty() ? "" : " (" + message + ")");
    };
    lcms::Profile in(
        cmsOpenProfileFromMemTHR(context.get(), profile, static_cast<cmsUInt32Number>(length)));
    if (!in) return withMessage("the ICC profile cannot be read");
    const cmsColorSpaceSignature space = cmsGetColorSpace(in.get());
    const size_t channels = cmsChannelsOf(space);
    const std::vector<Plane>& p = *planes;
    // This must precede the loop and the transform, which index the planes up to `channels`.
    if (p.size() < channels) return "fewer components than the ICC profile describes";
    // The library's type code holds the channel count in four bits, so 15 is the most it can
    // describe.
    if (channels > 15) return "ICC profiles of colour space '" + signature(space) + "' are unknown";
    // Nothing is resampled here: the transform reads all channels at the same index and with plane
    // 0's precision, so unequal planes are refused. Opacity planes are not compared.
    for (size_t c = 1; c < channels; ++c) {
        if (p[c].width != p[0].width || p[c].height != p[0].height || p[c].depth != p[0].depth ||
            p[c].isSigned != p[0].isSigned)
            return "the colour components differ in size or precision";
    }
    const unsigned bits = p[0].depth > 8 ? 16 : 8;
    // The second argument is bytes per sample, 1 or 2, and FALSE asks for integers rather than
    // floating point.
    const cmsUInt32Number inType = cmsFormatterForColorspaceOfProfile(in.get(), bits / 8, FALSE);
    const cmsUInt32Number outType = bits == 8 ? TYPE_RGB_8 : TYPE_RGB_16;
    lcms::Profile srgb(cmsCreate_sRGBProfileTHR(context.get()));
    if (!srgb) return "the sRGB profile could not be made";
    lcms::Transform transform(cmsCreateTransformTHR(context.get(), in.get(), inType, srgb.get(),
                                                    outType, cmsGetHeaderRenderingIntent(in.get()),
                                                    0));
    if (!transform) return withMessage("the ICC profile cannot be used");
    *planes = bits == 8 ? transformed<uint8_t>(transform.get(), p, channels)
                        : transformed<uint16_t>(transform.get(), p, channels);
    return "";
}

}  // namespace

// There are three outcomes: "" with *error untouched means converted, a returned text is a warning
// with the planes unchanged, and "" with *error set is a failure. A caller must therefore look at
// *error as well as the result.
std::string iccToSrgb(const unsigned char* profile, size_t length, bool unconvertedShown,
                      std::vector<Plane>* planes, std::string* error) {
    if (planes->empty()) return "no components to convert; the samples are written unconverted";
    // The library takes the length as 32 bits; a longer one would be cut by the cast in convert.
    if (length > 0xFFFFFFFFu) {
        *error = "the ICC profile is too large";
        return "";
    }
    // convert assigns *planes only as its last step, so on failure the original samples are still
    // there for the fallback below.
    const std::string why = convert(profile, length, planes);
    if (why.empty()) return "";
    // Grey and RGB samples of a restricted profile are still shown for what
    // they are; those of any other profile would be shown as colours they are not.
    const uint32_t space = headerSpace(profile, length);
    if (!unconvertedShown) {
        *error = why + "; its samples are in the profile's own colour space ('" + signature(space) +
                 "'), not sRGB, so they are not written unconverted";
        return "";
    }
    if (space == cmsSigGrayData || space == cmsSigRgbData)
        return why + "; the samples are written unconverted";
    *error = why + "; samples of ICC colour space '" + signature(space) +
             "' cannot be written as they are";
    return "";
}

}  // namespace paperon::tools::jp2view
