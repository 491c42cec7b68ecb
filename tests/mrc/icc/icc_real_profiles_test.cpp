// Real profiles from Debian (icc-profiles-free and Ghostscript's profiles):
// how the check classifies them, that their bytes stay as they were, and
// that our grey and RGB transforms agree with LittleCMS within 1 per sample.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "mrc/mrc.h"
#include "test_support.h"

namespace {

struct Expected {
    const char* path;
    int channels;
    int restricted;  // with display flag 0; a flag of 1 refuses them all (all are 'mntr')
};

// Classes, spaces and tags as listed by the files' own headers: matrix and
// grey display profiles over XYZ are restricted; Lab connection spaces,
// abstract, colour-space and output classes, and LUT-only profiles are not.
const Expected kProfiles[] = {
    {"/usr/share/color/icc/sRGB.icc", 3, 1},
    {"/usr/share/color/icc/compatibleWithAdobeRGB1998.icc", 3, 1},
    {"/usr/share/color/icc/LStar-RGB.icc", 3, 1},
    {"/usr/share/color/icc/CineonLog_M.icc", 3, 1},
    {"/usr/share/color/icc/CineonLog_M_Knee_30.icc", 3, 1},
    {"/usr/share/color/icc/Gray.icc", 1, 1},
    {"/usr/share/color/icc/Gray-CIE_L.icc", 1, 0},
    {"/usr/share/color/icc/CineLogCurve.icc", 3, 0},
    {"/usr/share/color/icc/ITULab.icc", 3, 0},
    {"/usr/share/color/icc/LCMSLABI.ICM", 3, 0},
    {"/usr/share/color/icc/LCMSXYZI.ICM", 3, 0},
    {"/usr/share/color/icc/ghostscript/srgb.icc", 3, 1},
    {"/usr/share/color/icc/ghostscript/a98.icc", 3, 1},
    {"/usr/share/color/icc/ghostscript/default_rgb.icc", 3, 1},
    {"/usr/share/color/icc/ghostscript/esrgb.icc", 3, 1},
    {"/usr/share/color/icc/ghostscript/ps_rgb.icc", 3, 1},
    {"/usr/share/color/icc/ghostscript/rommrgb.icc", 3, 1},
    {"/usr/share/color/icc/ghostscript/scrgb.icc", 3, 1},
    {"/usr/share/color/icc/ghostscript/default_gray.icc", 1, 1},
    {"/usr/share/color/icc/ghostscript/ps_gray.icc", 1, 1},
    {"/usr/share/color/icc/ghostscript/sgray.icc", 1, 1},
    {"/usr/share/color/icc/ghostscript/default_cmyk.icc", 4, 0},
    {"/usr/share/color/icc/ghostscript/ps_cmyk.icc", 4, 0},
    {"/usr/share/color/icc/ghostscript/gray_to_k.icc", 4, 0},
    {"/usr/share/color/icc/ghostscript/lab.icc", 3, 0},
};

std::vector<unsigned char> ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// sRGB as the engine defines it: D50 colorants that are the columns of the
// inverse of its XYZ-to-linear-sRGB matrix, with sRGB's tone curve. LittleCMS
// then inverts them back to that matrix, so its result checks our curves,
// colorants, matrix product and encoding independently of the matrix's
// constants.
cmsHPROFILE EngineSRGBProfile(cmsToneCurve* curve) {
    const double s[3][3] = {
        {3.1337, -1.6173, -0.4907}, {-0.9785, 1.9162, 0.0334}, {0.0720, -0.2290, 1.4056}};
    const double det = s[0][0] * (s[1][1] * s[2][2] - s[1][2] * s[2][1]) -
                       s[0][1] * (s[1][0] * s[2][2] - s[1][2] * s[2][0]) +
                       s[0][2] * (s[1][0] * s[2][1] - s[1][1] * s[2][0]);
    double inverse[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            inverse[r][c] = (s[r1][c1] * s[r2][c2] - s[r1][c2] * s[r2][c1]) / det;
        }
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetDeviceClass(profile, cmsSigDisplayClass);
    cmsSetColorSpace(profile, cmsSigRgbData);
    cmsSetPCS(profile, cmsSigXYZData);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                          cmsSigBlueColorantTag};
    const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (int c = 0; c < 3; ++c) {
        cmsCIEXYZ column = {inverse[0][c], inverse[1][c], inverse[2][c]};
        cmsWriteTag(profile, colorants[c], &column);
        cmsWriteTag(profile, curves[c], curve);
    }
    return profile;
}

// LittleCMS's transform of `pixels` from the profile to sRGB (the engine's
// own or LittleCMS's built-in one), or to grey with sRGB's tone curve; 8 bits
// per sample.
std::vector<unsigned char> LittleCms(const std::vector<unsigned char>& profile, bool grey,
                                     bool builtInSRGB, const std::vector<unsigned char>& pixels) {
    cmsHPROFILE input =
        cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
    cmsHPROFILE output = grey          ? cmsCreateGrayProfile(cmsD50_xyY(), curve)
                         : builtInSRGB ? cmsCreate_sRGBProfile()
                                       : EngineSRGBProfile(curve);
    cmsFreeToneCurve(curve);
    const cmsUInt32Number format = grey ? TYPE_GRAY_8 : TYPE_RGB_8;
    cmsHTRANSFORM transform = cmsCreateTransform(input, format, output, format,
                                                 INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    std::vector<unsigned char> out(pixels.size());
    EXPECT_NE(nullptr, transform);
    if (transform != nullptr) {
        cmsDoTransform(transform, pixels.data(), out.data(),
                       static_cast<cmsUInt32Number>(pixels.size() / (grey ? 1 : 3)));
        cmsDeleteTransform(transform);
    }
    cmsCloseProfile(input);
    cmsCloseProfile(output);
    return out;
}

// Pixels of the grey axis and the three primary ramps lead the RGB test row.
constexpr size_t kRampPixels = 4 * 256;

// Every grey level, and RGB pixels: the grey axis, each primary ramp and random colours.
std::vector<unsigned char> TestPixels(bool grey) {
    std::vector<unsigned char> pixels;
    for (int i = 0; i < 256; ++i) {
        if (grey) {
            pixels.push_back(static_cast<unsigned char>(i));
            continue;
        }
        const auto v = static_cast<unsigned char>(i);
        const unsigned char z = 0;
        for (const unsigned char p : {v, v, v, v, z, z, z, v, z, z, z, v}) pixels.push_back(p);
    }
    std::mt19937 random(26);
    for (int i = 0; !grey && i < 3 * 4000; ++i)
        pixels.push_back(static_cast<unsigned char>(random()));
    return pixels;
}

// The largest difference between `ours` and `theirs` over the first `limit`
// samples (all when 0) is at most `tolerance`.
void ExpectWithin(int tolerance, size_t limit, const std::vector<unsigned char>& ours,
                  const std::vector<unsigned char>& theirs, const std::vector<unsigned char>& in,
                  const char* what) {
    const size_t end = limit == 0 ? ours.size() : limit;
    size_t worst = 0;
    for (size_t i = 0; i < end; ++i)
        if (std::abs(ours[i] - theirs[i]) > std::abs(ours[worst] - theirs[worst])) worst = i;
    EXPECT_LE(std::abs(ours[worst] - theirs[worst]), tolerance)
        << what << ": sample " << worst << " input " << int(in[worst]) << " ours "
        << int(ours[worst]) << " LittleCMS " << int(theirs[worst]);
}

TEST(MrcIccRealProfiles, ClassifyAsTheirHeadersSay) {
    for (const Expected& row : kProfiles) {
        ASSERT_TRUE(std::filesystem::exists(row.path))
            << row.path
            << " missing: scripts/install-deps.sh installs icc-profiles-free and libgs-common";
        std::vector<unsigned char> bytes = ReadFile(row.path);
        const std::vector<unsigned char> original = bytes;
        for (int display : {0, 1}) {
            JPM_ICC_Header_S header;
            int restricted = -1, channels = -1;
            EXPECT_STATUS_OK(
                JPM_ICC_Check(&header, bytes.data(), bytes.size(), display, &restricted, &channels))
                << row.path;
            EXPECT_EQ(row.channels, channels) << row.path;
            EXPECT_EQ(display == 0 ? row.restricted : 0, restricted)
                << row.path << " display " << display;
            EXPECT_EQ(bytes.size(), header.profile_size) << row.path;
        }
        EXPECT_EQ(original, bytes) << row.path << ": the check wrote the profile";
    }
}

TEST(MrcIccRealProfiles, TransformsAgreeWithLittleCms) {
    for (const Expected& row : kProfiles) {
        if (!row.restricted || !std::filesystem::exists(row.path)) continue;
        std::vector<unsigned char> bytes = ReadFile(row.path);
        const std::vector<unsigned char> original = bytes;
        const bool grey = row.channels == 1;
        const std::vector<unsigned char> pixels = TestPixels(grey);
        const uint64_t count = pixels.size() / (grey ? 1 : 3);

        std::vector<unsigned char> ours[2];
        for (auto& out : ours) {  // twice: a second preparation gives the same result
            out = pixels;
            JPM_ICC_Restricted_S state = {nullptr, 0};
            if (grey) {
                ASSERT_STATUS_OK(JPM_ICC_Restricted_Init_Grey(&state, bytes.data(), count))
                    << row.path;
                ASSERT_STATUS_OK(JPM_ICC_Restricted_to_Grey(&state, out.data(), out.data(), count));
                JPM_ICC_Restricted_Finish_Grey(&state);
            } else {
                ASSERT_STATUS_OK(JPM_ICC_Restricted_Init_RGB(&state, bytes.data(), count))
                    << row.path;
                ASSERT_STATUS_OK(JPM_ICC_Restricted_to_RGB(&state, out.data(), out.data() + 1,
                                                           out.data() + 2, out.data(),
                                                           out.data() + 1, out.data() + 2, count));
                JPM_ICC_Restricted_Finish_RGB(&state);
            }
        }
        EXPECT_EQ(ours[0], ours[1]) << row.path;
        EXPECT_EQ(original, bytes) << row.path << ": the parse wrote the profile";

        // Against sRGB built on the engine's matrix: within 1 everywhere.
        ExpectWithin(1, 0, ours[0], LittleCms(bytes, grey, false, pixels), pixels, row.path);
        if (grey) continue;
        // Against LittleCMS's own sRGB: within 1 along the grey axis and the
        // primary ramps. The engine's matrix constants differ from LittleCMS's
        // sRGB by up to 4e-4, which near black in a saturated colour is up to
        // two steps, so random colours get 2.
        const std::vector<unsigned char> builtIn = LittleCms(bytes, grey, true, pixels);
        ExpectWithin(1, 3 * kRampPixels, ours[0], builtIn, pixels, row.path);
        ExpectWithin(2, 0, ours[0], builtIn, pixels, row.path);
    }
}

}  // namespace
