// In-place conversion of a whole image towards sRGB or Lab by its colour space.
#include "mrc/mrc.h"

namespace {

using RowConversion = long (*)(const unsigned char*, unsigned char*, uint64_t);

struct Image {
    unsigned char* buffer;
    uint64_t width;
    uint64_t height;
    uint64_t rowBytes;

    unsigned char* Row(uint64_t y) const { return buffer + y * rowBytes; }
};

// Source and destination are the same row, so a conversion passed here must read each pixel before
// overwriting it. The returned status is dropped, which loses nothing because the conversions
// passed in return 0 unconditionally; one that can fail needs a loop like IccGrey's.
long EachRow(const Image& image, RowConversion convert) {
    for (uint64_t y = 0; y < image.height; ++y) convert(image.Row(y), image.Row(y), image.width);
    return 0;
}

// Grey to the target: RGB or Lab; other targets keep the grey.
long ExpandGrey(const Image& image, long target) {
    if (target == JPM_COLOURSPACE_SRGB) return EachRow(image, JPM_Misc_sGrey_to_sRGB);
    if (target == JPM_COLOURSPACE_CIELAB) return EachRow(image, JPM_Misc_sGrey_to_LAB);
    return 0;
}

// One state, set up for the row width, serves all rows. A failing row ends the loop but not the
// function, so the Finish call still runs after any successful Init; rows converted by then are
// not restored.
long IccGrey(const Image& image, const unsigned char* profile) {
    JPM_ICC_Restricted_S state = {nullptr, 0};
    if (JPM_ICC_Restricted_Init_Grey(&state, profile, image.width) != 0)
        return JPM_ERROR_ICC_PROFILE;
    long status = 0;
    for (uint64_t y = 0; y < image.height && status == 0; ++y)
        status = JPM_Misc_ICC_1_to_sGrey(image.Row(y), image.Row(y), &state, image.width);
    JPM_ICC_Restricted_Finish_Grey(&state);
    return status;
}

long IccRGB(const Image& image, const unsigned char* profile) {
    JPM_ICC_Restricted_S state = {nullptr, 0};
    if (JPM_ICC_Restricted_Init_RGB(&state, profile, image.width) != 0)
        return JPM_ERROR_ICC_PROFILE;
    long status = 0;
    for (uint64_t y = 0; y < image.height && status == 0; ++y)
        status = JPM_Misc_ICC_3_to_sRGB(image.Row(y), image.Row(y), &state, image.width);
    JPM_ICC_Restricted_Finish_RGB(&state);
    return status;
}

}  // namespace

long JPM_Misc_Convert(long space, long components, long target, long components_per_pixel,
                      unsigned char* buffer, uint64_t width, uint64_t height, uint64_t row_length,
                      const unsigned char* profile) {
    const bool grey = space == JPM_COLOURSPACE_BITONAL || space == JPM_COLOURSPACE_GREY ||
                      (space == JPM_COLOURSPACE_ICC && components == 1);
    const bool expands =
        grey && (target == JPM_COLOURSPACE_SRGB || target == JPM_COLOURSPACE_CIELAB);
    // Without a profile, one-component ICC still counts as grey and can be expanded, while
    // three-component ICC is left as it is.
    const bool iccGrey = space == JPM_COLOURSPACE_ICC && components == 1 && profile != nullptr;
    const bool iccRGB = space == JPM_COLOURSPACE_ICC && components == 3 && profile != nullptr;
    const bool sycc = space == JPM_COLOURSPACE_SYCC && target == JPM_COLOURSPACE_SRGB;
    if (!expands && !iccGrey && !iccRGB && !sycc) return 0;
    if (buffer == nullptr || width == 0 || height == 0) return 0;

    // Rows must hold the samples written into them.
    const uint64_t written = (expands || iccRGB || sycc) ? 3 : 1;
    // row_length counts pixels, not bytes. Grey to sRGB at width 100 with 3 components per pixel
    // and row_length 120 has rows 360 bytes apart and writes 300 of them; with 1 component it is
    // refused.
    if (components_per_pixel < static_cast<long>(written) || width > row_length)
        return JPM_ERROR_INVALID_ARGUMENT;
    const Image image{buffer, width, height,
                      static_cast<uint64_t>(components_per_pixel) * row_length};

    if (sycc) return EachRow(image, JPM_Misc_sRGB_YCC_to_sRGB);
    if (iccRGB) return IccRGB(image, profile);
    // The profile step works on one byte per pixel, so it must run before the expansion spreads
    // each grey over three bytes.
    if (iccGrey) {
        const long status = IccGrey(image, profile);
        if (status != 0) return status;
    }
    return expands ? ExpandGrey(image, target) : 0;
}
