// Writes the C++ source that holds the PDF library's two built-in ICC
// profiles: an sRGB display profile (ICC 2.1) and a gray display profile with
// gamma 2.2 (ICC 2.2), both with XYZ connection space. Run once; the output
// is checked in (see README.md). LittleCMS builds and serialises the profiles;
// the library itself never links it.
#include <lcms2.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Same bytes on every run: the creation date LittleCMS stamps is replaced by
// a fixed one (the profiles carry no profile ID that would cover it).
void fixDate(Bytes& bytes) {
    static const unsigned char date[12] = {0x07, 0xEA, 0, 12, 0, 16, 0, 0, 0, 0, 0, 0};
    std::memcpy(bytes.data() + 24, date, sizeof date);
}

bool setText(cmsHPROFILE profile, cmsTagSignature tag, const char* text) {
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    bool ok = mlu && cmsMLUsetASCII(mlu, "en", "US", text) && cmsWriteTag(profile, tag, mlu);
    if (mlu) cmsMLUfree(mlu);
    return ok;
}

bool save(cmsHPROFILE profile, Bytes* bytes) {
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(profile, nullptr, &size) || size < 128) return false;
    bytes->resize(size);
    if (!cmsSaveProfileToMem(profile, bytes->data(), &size)) return false;
    bytes->resize(size);
    fixDate(*bytes);
    return true;
}

cmsHPROFILE newDisplayProfile(double version, cmsColorSpaceSignature space) {
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    if (!profile) return nullptr;
    cmsSetProfileVersion(profile, version);
    cmsSetDeviceClass(profile, cmsSigDisplayClass);
    cmsSetColorSpace(profile, space);
    cmsSetPCS(profile, cmsSigXYZData);
    cmsSetHeaderRenderingIntent(profile, INTENT_PERCEPTUAL);
    return profile;
}

// The IEC 61966-2.1 curve sampled at 1024 points, as classic sRGB profiles hold it.
cmsToneCurve* srgbCurve() {
    const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve* exact = cmsBuildParametricToneCurve(nullptr, 4, params);
    if (!exact) return nullptr;
    std::vector<cmsUInt16Number> table(1024);
    for (size_t i = 0; i < table.size(); ++i) {
        double y = cmsEvalToneCurveFloat(exact, static_cast<cmsFloat32Number>(i / 1023.0));
        table[i] = static_cast<cmsUInt16Number>(y * 65535.0 + 0.5);
    }
    cmsFreeToneCurve(exact);
    return cmsBuildTabulatedToneCurve16(nullptr, static_cast<cmsUInt32Number>(table.size()),
                                        table.data());
}

// Primaries of sRGB with a D65 white, adapted to the D50 connection space.
bool srgbColorants(cmsCIEXYZ colorants[3]) {
    cmsHPROFILE reference = cmsCreate_sRGBProfile();
    if (!reference) return false;
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                     cmsSigBlueColorantTag};
    bool ok = true;
    for (int i = 0; i < 3 && ok; ++i) {
        auto* xyz = static_cast<cmsCIEXYZ*>(cmsReadTag(reference, tags[i]));
        ok = xyz != nullptr;
        if (ok) colorants[i] = *xyz;
    }
    cmsCloseProfile(reference);
    return ok;
}

bool makeSrgb(Bytes* bytes) {
    cmsHPROFILE profile = newDisplayProfile(2.1, cmsSigRgbData);
    cmsToneCurve* curve = srgbCurve();
    cmsCIEXYZ colorants[3];
    const cmsCIEXYZ d65 = {0.9505, 1.0, 1.0891};
    bool ok = profile && curve && srgbColorants(colorants) &&
              setText(profile, cmsSigProfileDescriptionTag, "sRGB IEC61966-2.1") &&
              setText(profile, cmsSigCopyrightTag, "No copyright, use freely") &&
              cmsWriteTag(profile, cmsSigMediaWhitePointTag, &d65) &&
              cmsWriteTag(profile, cmsSigRedColorantTag, &colorants[0]) &&
              cmsWriteTag(profile, cmsSigGreenColorantTag, &colorants[1]) &&
              cmsWriteTag(profile, cmsSigBlueColorantTag, &colorants[2]) &&
              cmsWriteTag(profile, cmsSigRedTRCTag, curve) &&
              cmsLinkTag(profile, cmsSigGreenTRCTag, cmsSigRedTRCTag) &&
              cmsLinkTag(profile, cmsSigBlueTRCTag, cmsSigRedTRCTag) && save(profile, bytes);
    if (curve) cmsFreeToneCurve(curve);
    if (profile) cmsCloseProfile(profile);
    return ok;
}

bool makeGray(Bytes* bytes) {
    cmsHPROFILE profile = newDisplayProfile(2.2, cmsSigGrayData);
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    bool ok = profile && curve && setText(profile, cmsSigProfileDescriptionTag, "Generic Gray") &&
              cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ()) &&
              cmsWriteTag(profile, cmsSigGrayTRCTag, curve) &&
              setText(profile, cmsSigCopyrightTag, "No copyright, use freely") &&
              setText(profile, cmsSigProfileDescriptionMLTag, "Generic Gray") &&
              save(profile, bytes);
    if (curve) cmsFreeToneCurve(curve);
    if (profile) cmsCloseProfile(profile);
    return ok;
}

void printArray(const char* name, const Bytes& bytes) {
    std::printf("const unsigned char %s[] = {", name);
    for (size_t i = 0; i < bytes.size(); ++i)
        std::printf("%s0x%02x,", i % 12 == 0 ? "\n    " : " ", bytes[i]);
    std::printf("\n};\nconst uint64_t %sLength = sizeof %s;\n", name, name);
}

}  // namespace

int main() {
    Bytes srgb, gray;
    if (!makeSrgb(&srgb) || !makeGray(&gray)) {
        std::fprintf(stderr, "make_icc_profiles: LittleCMS could not build the profiles\n");
        return 1;
    }
    std::printf(
        "// The library's built-in ICC profiles, written by tools/icc-profiles (see its\n"
        "// README); do not edit by hand.\n"
        "#include \"graphics/pdf_icc_profiles.h\"\n\n");
    printArray("PdfIccSrgbProfile", srgb);
    std::printf("\n");
    printArray("PdfIccGrayProfile", gray);
    return 0;
}
