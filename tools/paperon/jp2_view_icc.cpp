// ICC-based grey and RGB to sRGB through LittleCMS.
#include <lcms2.h>

#include <algorithm>
#include <memory>
#include <type_traits>

#include "jp2_view.h"

namespace paperon::tools::jp2view {
namespace {

void keepMessage(cmsContext context, cmsUInt32Number, const char* text) {
    *static_cast<std::string*>(cmsGetContextUserData(context)) = text ? text : "";
}

struct ContextDeleter {
    void operator()(cmsContext c) const { cmsDeleteContext(c); }
};
struct ProfileDeleter {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
struct TransformDeleter {
    void operator()(void* t) const { cmsDeleteTransform(t); }
};
using Context = std::unique_ptr<std::remove_pointer_t<cmsContext>, ContextDeleter>;
using Profile = std::unique_ptr<void, ProfileDeleter>;
using Transform = std::unique_ptr<void, TransformDeleter>;

std::string signature(cmsColorSpaceSignature s) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((static_cast<uint32_t>(s) >> shift) & 0xFF);
        text += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return text;
}

// Sample i of `p` as an unsigned `bits`-bit value (8 or 16).
uint16_t transformInput(const Plane& p, size_t i, unsigned bits) {
    const int64_t half = p.isSigned ? int64_t{1} << (p.depth - 1) : 0;
    const int64_t v = std::clamp<int64_t>(p.samples[i] + half, 0, (int64_t{1} << p.depth) - 1);
    return static_cast<uint16_t>(scaleSample(v, p.depth, bits, false));
}

// Runs the transform over the first `inChannels` planes, row by row, with
// samples of type T (8 or 16 bits).
template <typename T>
std::vector<Plane> transformed(cmsHTRANSFORM transform, const std::vector<Plane>& planes,
                               size_t inChannels) {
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
    for (size_t c = inChannels; c < planes.size(); ++c) out.push_back(planes[c]);
    return out;
}

}  // namespace

std::string iccToSrgb(const unsigned char* profile, size_t length, std::vector<Plane>* planes) {
    const std::string unchanged = "; the samples are written unconverted";
    if (planes->empty()) return "no components to convert" + unchanged;
    if (length > 0xFFFFFFFFu) return "the ICC profile is too large" + unchanged;
    std::string message;
    Context context(cmsCreateContext(nullptr, &message));
    if (!context) return "the colour library could not start" + unchanged;
    cmsSetLogErrorHandlerTHR(context.get(), keepMessage);
    Profile in(
        cmsOpenProfileFromMemTHR(context.get(), profile, static_cast<cmsUInt32Number>(length)));
    if (!in)
        return "the ICC profile cannot be read" + (message.empty() ? "" : " (" + message + ")") +
               unchanged;
    const cmsColorSpaceSignature space = cmsGetColorSpace(in.get());
    size_t channels = 0;
    if (space == cmsSigGrayData) channels = 1;
    if (space == cmsSigRgbData) channels = 3;
    if (channels == 0)
        return "ICC profiles of colour space '" + signature(space) + "' are not converted" +
               unchanged;
    const std::vector<Plane>& p = *planes;
    if (p.size() < channels) return "fewer components than the ICC profile describes" + unchanged;
    for (size_t c = 1; c < channels; ++c) {
        if (p[c].width != p[0].width || p[c].height != p[0].height || p[c].depth != p[0].depth ||
            p[c].isSigned != p[0].isSigned)
            return "the colour components differ in size or precision" + unchanged;
    }
    const unsigned bits = p[0].depth > 8 ? 16 : 8;
    const cmsUInt32Number inType = channels == 1 ? (bits == 8 ? TYPE_GRAY_8 : TYPE_GRAY_16)
                                                 : (bits == 8 ? TYPE_RGB_8 : TYPE_RGB_16);
    const cmsUInt32Number outType = bits == 8 ? TYPE_RGB_8 : TYPE_RGB_16;
    Profile srgb(cmsCreate_sRGBProfileTHR(context.get()));
    if (!srgb) return "the sRGB profile could not be made" + unchanged;
    Transform transform(cmsCreateTransformTHR(context.get(), in.get(), inType, srgb.get(), outType,
                                              cmsGetHeaderRenderingIntent(in.get()), 0));
    if (!transform)
        return "the ICC profile cannot be used" + (message.empty() ? "" : " (" + message + ")") +
               unchanged;
    *planes = bits == 8 ? transformed<uint8_t>(transform.get(), p, channels)
                        : transformed<uint16_t>(transform.get(), p, channels);
    return "";
}

}  // namespace paperon::tools::jp2view
