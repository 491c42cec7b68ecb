// Enumerated CMYK and CIELab to sRGB.
#include <algorithm>
#include <cmath>

#include "jp2_view.h"
#include "jp2_view_lcms.h"

namespace paperon::tools::jp2view {
namespace {

// Sample i of `p` from 0 to 1 over its range.
double unit(const Plane& p, size_t i) {
    // A signed 8-bit sample has half = 128 and top = 255, so -128 gives 0 and 127 gives 1.
    const double top = static_cast<double>((int64_t{1} << p.depth) - 1);
    const double half = p.isSigned ? static_cast<double>(int64_t{1} << (p.depth - 1)) : 0;
    return std::clamp((p.samples[i] + half) / top, 0.0, 1.0);
}

// Three planes like `like` at `depth` bits, the further planes of `planes`
// (opacity) behind them.
std::vector<Plane> rgbLike(const Plane& like, unsigned depth) {
    // The copies bring the grid and the sample count of `like`; its sample values are placeholders
    // that the callers overwrite. The callers also append the further planes themselves.
    std::vector<Plane> out(3, like);
    for (Plane& p : out) p.depth = depth, p.isSigned = false;
    return out;
}

// The white point of a CIELab illuminant code (ISO/IEC 15444-2 M.11.7.4),
// false for one this converter does not know.
bool whitePoint(uint32_t illuminant, cmsCIExyY* white) {
    struct Known {
        uint32_t code;
        double x, y;
    };
    static const Known kKnown[] = {
        {0x00443530, 0.34567, 0.35850},  // D50
        {0x00443635, 0.31271, 0.32902},  // D65
        {0x00443735, 0.29902, 0.31485},  // D75
        {0x00005341, 0.44757, 0.40745},  // SA
        {0x00005343, 0.31006, 0.31616},  // SC
        {0x00004632, 0.37208, 0.37529},  // F2
        {0x00004637, 0.31292, 0.32933},  // F7
        {0x00463131, 0.38052, 0.37713},  // F11
    };
    for (const Known& k : kKnown)
        if (k.code == illuminant) return *white = {k.x, k.y, 1.0}, true;
    // The upper 16 bits mark this form and the lower 16 are the temperature: 0x43541964 is 6500 K.
    // A temperature the library refuses makes the result false.
    if ((illuminant >> 16) == 0x4354)  // 'CT' and a colour temperature in kelvin
        return cmsWhitePointFromTemp(white, static_cast<double>(illuminant & 0xFFFF)) != 0;
    return false;
}

}  // namespace

std::string cmykToRgb(std::vector<Plane>* planes) {
    if (planes->size() < 4) return "a CMYK image needs four components";
    // After this, one index i means the same place in every plane, which the loops below rely on.
    if (std::string error = onFinestGrid(planes); !error.empty()) return error;
    const std::vector<Plane>& p = *planes;
    std::vector<Plane> out = rgbLike(p[0], 8);
    for (size_t i = 0; i < p[0].samples.size(); ++i) {
        // The cast cuts off the fraction: 8-bit samples C = 100 and K = 50 give 255 x 155/255 x
        // 205/255 = 124.6, stored as 124. Full black gives 0 whatever the other inks are.
        const double white = 1.0 - unit(p[3], i);
        for (size_t c = 0; c < 3; ++c)
            out[c].samples[i] = static_cast<int32_t>(255.0 * (1.0 - unit(p[c], i)) * white);
    }
    for (size_t c = 4; c < p.size(); ++c) out.push_back(p[c]);
    *planes = std::move(out);
    return "";
}

// The ranges, the L offset and the D50 illuminant stay at the struct's defaults; only the a and b
// offsets follow the depth. 8 bits give 128 and 64 + 32 = 96, 12 bits give 2048 and 1024 + 512 =
// 1536.
LabParameters defaultLab(unsigned depthA, unsigned depthB) {
    LabParameters d;
    d.oa = std::ldexp(1.0, static_cast<int>(depthA) - 1);
    d.ob = std::ldexp(1.0, static_cast<int>(depthB) - 2) +
           std::ldexp(1.0, static_cast<int>(depthB) - 3);
    return d;
}

std::string cielabToRgb(const LabParameters& lab, std::vector<Plane>* planes) {
    if (planes->size() < 3) return "a CIELab image needs three components";
    cmsCIExyY whiteXyY;
    // Checked before onFinestGrid, so an unknown illuminant leaves the planes untouched.
    if (!whitePoint(lab.illuminant, &whiteXyY))
        return "its CIELab illuminant " + std::to_string(lab.illuminant) + " is not one it knows";
    if (std::string error = onFinestGrid(planes); !error.empty()) return error;
    std::string message;
    // Declaration order matters: locals are destroyed in reverse, so the transform and profiles go
    // before their context, and the context before the message it writes to.
    lcms::Context context = lcms::newContext(&message);
    // A null handle is passed down the chain, so the one check of the transform covers every step.
    // The null white point stands for D50, which is why other illuminants need adapting below.
    lcms::Profile labD50(context ? cmsCreateLab4ProfileTHR(context.get(), nullptr) : nullptr);
    lcms::Profile srgb(context ? cmsCreate_sRGBProfileTHR(context.get()) : nullptr);
    lcms::Transform transform(
        labD50 && srgb ? cmsCreateTransformTHR(context.get(), labD50.get(), TYPE_Lab_DBL,
                                               srgb.get(), TYPE_RGB_16, INTENT_PERCEPTUAL, 0)
                       : nullptr);
    if (!transform)
        return "the colour library could not convert CIELab" +
               (message.empty() ? "" : " (" + message + ")");
    cmsCIEXYZ white;
    cmsxyY2XYZ(&white, &whiteXyY);
    const bool d50 = lab.illuminant == 0x00443530;
    const std::vector<Plane>& p = *planes;
    const double ranges[3] = {lab.rl, lab.ra, lab.rb}, offsets[3] = {lab.ol, lab.oa, lab.ob};
    std::vector<Plane> out = rgbLike(p[0], 16);
    const size_t width = p[0].width;
    std::vector<cmsCIELab> row(width);
    std::vector<cmsUInt16Number> rgb(width * 3);
    for (size_t y = 0; y < p[0].height; ++y) {
        for (size_t x = 0; x < width; ++x) {
            double v[3];
            for (size_t c = 0; c < 3; ++c) {
                const double top = std::ldexp(1.0, static_cast<int>(p[c].depth)) - 1;
                // With the 8-bit defaults, a = 128 gives 0 and a = 255 gives 127 x 170 / 255 =
                // 84.7; L = 255 gives 100.
                v[c] = (p[c].samples[y * width + x] - offsets[c]) * ranges[c] / top;
            }
            row[x] = cmsCIELab{v[0], v[1], v[2]};
            if (d50) continue;
            // Colours seen under another white are adapted to D50's.
            cmsCIEXYZ seen, adapted;
            // The Lab value is first made absolute with the file's own white, then adapted, then
            // expressed relative to D50, the white the profile assumes.
            cmsLab2XYZ(&white, &seen, &row[x]);
            cmsAdaptToIlluminant(&adapted, &white, cmsD50_XYZ(), &seen);
            cmsXYZ2Lab(cmsD50_XYZ(), &row[x], &adapted);
        }
        // Input and output are interleaved by pixel, so one call converts a whole row and the
        // planes are filled from it afterwards.
        cmsDoTransform(transform.get(), row.data(), rgb.data(),
                       static_cast<cmsUInt32Number>(width));
        for (size_t x = 0; x < width; ++x)
            for (size_t c = 0; c < 3; ++c) out[c].samples[y * width + x] = rgb[x * 3 + c];
    }
    for (size_t c = 3; c < p.size(); ++c) out.push_back(p[c]);
    *planes = std::move(out);
    return "";
}

}  // namespace paperon::tools::jp2view
