// The parameter check run when coding starts: validates the property set and
// normalises it (signed depths, one layer for 1-bit images, palette =>
// lossless, component transform on for RGB images that allow it).
#include "boxes/icc_check.h"
#include "compress/compress_handle.h"

namespace {

// Works on the handle in place: one test of the rate mode, then normalisation, then a chain of
// checks that stops at the first failure. The later checks depend on the rewritten values, such as
// depths that carry their sign and tile sizes that are filled in. The colour check comes last and
// decides whether the component transform is used. A failed check does not undo the normalisation,
// so the handle may already be changed when an error is returned.
bool isPowerOfTwo(uint8_t v) { return v != 0 && (v & (v - 1)) == 0; }

bool anyIrreversibleWithoutExpounded(const JP2_Comp_Params_S& p) {
    for (uint64_t t = 0; t < p.tile_count; ++t)
        for (uint16_t c = 0; c < p.components; ++c) {
            const JP2_Tile_Comp_Param_S& tc = p.tiles[t].components[c];
            if (!tc.reversible && tc.quant_style != 2) return true;
        }
    return false;
}

// With a palette the samples are indices, and a small coding error would select a different entry.
// Clearing the rate mode matters too, since a byte target could otherwise still cut the data
// short.
void makeLossless(JP2_Comp_Params_S& p) {
    for (uint64_t t = 0; t < p.tile_count; ++t)
        for (uint16_t c = 0; c < p.components; ++c) {
            JP2_Tile_Comp_Param_S& tc = p.tiles[t].components[c];
            tc.reversible = 1;
            tc.levels = 0;
            tc.quant_style = 0;
        }
    p.rate_mode = JP2_RATE_NONE;
}

uint64_t channelCount(const JP2_Handle_Compress_S* h) {
    uint64_t n = h->params.components;
    // The palette's columns take the place of one component: a single indexed component with three
    // columns makes 1 - 1 + 3 = 3 channels.
    return h->palette ? n - 1 + h->palette->columns : n;
}

// Progressions driven by position need subsampling factors that are powers of two.
long checkSubsampling(const JP2_Handle_Compress_S* h) {
    const JP2_Comp_Params_S& p = h->params;
    for (uint64_t t = 0; t < p.tile_count; ++t) {
        uint8_t order = p.tiles[t].progression;
        // Orders 2 and 3 are the ones held to this rule; tiles with another order are skipped,
        // whatever their factors.
        if (order != 2 && order != 3) continue;
        for (uint16_t c = 0; c < p.components; ++c) {
            uint8_t xr = h->image->xrsiz[c], yr = h->image->yrsiz[c];
            if ((xr > 1 && !isPowerOfTwo(xr)) || (yr > 1 && !isPowerOfTwo(yr)))
                return JP2_ERR_SUBSAMPLING;
        }
    }
    return JP2_OK;
}

// Reads components 0 to 2, so callers must first make sure that there are three. Depths are
// compared with their sign: signed 8-bit (-8) and unsigned 8-bit (8) do not agree.
bool firstThreeAgree(const JP2_Handle_Compress_S* h) {
    const JP2_Image_S* img = h->image;
    for (uint16_t c = 1; c < 3; ++c)
        if (img->xrsiz[c] != img->xrsiz[0] || img->yrsiz[c] != img->yrsiz[0] ||
            img->bit_depth[c] != img->bit_depth[0])
            return false;
    return true;
}

long checkSrgb(JP2_Handle_Compress_S* h) {
    JP2_Comp_Params_S& p = h->params;
    if (h->palette) return JP2_OK;
    // Must come before the loop, which reads the parameters of components 1 and 2.
    if (p.components < 3) return JP2_ERR_COMPONENT_COUNT;
    for (uint64_t t = 0; t < p.tile_count; ++t) {
        const JP2_Tile_Comp_Param_S* tc = p.tiles[t].components;
        if (tc[1].reversible != tc[0].reversible || tc[2].reversible != tc[0].reversible)
            return JP2_ERR_SRGB_REVERSIBILITY;
    }
    // Differing sizes or depths are no error here; they just leave the transform off.
    p.mct = firstThreeAgree(h) ? 1 : 0;
    return JP2_OK;
}

long checkIcc(JP2_Handle_Compress_S* h) {
    JP2_Comp_Params_S& p = h->params;
    if (h->palette) return JP2_OK;
    JP2_ICC_Header_S header{};
    long restricted = 0, channels = 0;
    long status = JP2_ICC_Check(&header, p.icc_profile, p.icc_length, &restricted, &channels);
    if (status != JP2_OK) return status;
    // Components beyond the profile's channels are accepted, for example an extra one for opacity.
    if (p.components < static_cast<uint64_t>(channels)) return JP2_ERR_COMPONENT_COUNT;
    if (header.colour_space == JP2_ICC_Signature("RGB ") && p.components >= 3 && firstThreeAgree(h))
        p.mct = 1;
    return JP2_OK;
}

long checkColour(JP2_Handle_Compress_S* h) {
    JP2_Comp_Params_S& p = h->params;
    // Cleared first so that a result from an earlier check cannot survive; the sRGB and ICC cases
    // may set it again.
    p.mct = 0;
    long status = JP2_OK;
    switch (p.colourspace) {
        case JP2_COLOURSPACE_GREY:
            break;
        case JP2_COLOURSPACE_SRGB:
            status = checkSrgb(h);
            break;
        case JP2_COLOURSPACE_SYCC:
        case JP2_COLOURSPACE_CIELAB:
            if (!h->palette && p.components < 3) status = JP2_ERR_COMPONENT_COUNT;
            break;
        case JP2_COLOURSPACE_ICC:
            status = checkIcc(h);
            break;
        case JP2_COLOURSPACE_CMYK:
            if (!h->palette && p.components <= 3) status = JP2_ERR_COMPONENT_COUNT;
            break;
        default:
            return JP2_ERR_COLOURSPACE;
    }
    if (h->palette) p.mct = 0;
    return status;
}

long checkComponents(const JP2_Handle_Compress_S* h) {
    for (uint16_t c = 0; c < h->params.components; ++c) {
        if (h->params.width[c] == 0) return JP2_ERR_COMPONENT_WIDTH;
        if (h->params.height[c] == 0) return JP2_ERR_COMPONENT_HEIGHT;
        if (h->image->bit_depth[c] == 0) return JP2_ERR_BIT_DEPTH_ZERO;
    }
    return JP2_OK;
}

// The image origin must lie inside the first tile. With a tile origin of 0 and a tile width of
// 256, an offset of 255 passes and 256 fails, as the first tile would then hold no part of the
// image.
long checkOffsets(const JP2_Image_S* img) {
    if (img->xosiz < img->xtosiz || img->xosiz >= img->xtosiz + img->xtsiz)
        return JP2_ERR_IMAGE_OFFSET;
    if (img->yosiz < img->ytosiz || img->yosiz >= img->ytosiz + img->ytsiz)
        return JP2_ERR_IMAGE_OFFSET;
    return JP2_OK;
}

void normalise(JP2_Handle_Compress_S* h) {
    JP2_Comp_Params_S& p = h->params;
    JP2_Image_S* img = h->image;
    if (h->palette) makeLossless(p);
    bool oneBit = false;
    for (uint16_t c = 0; c < p.components; ++c) {
        // Taking the magnitude first makes this repeatable: a signed 8-bit component becomes -8
        // whether it arrives as 8 or -8.
        int8_t magnitude =
            img->bit_depth[c] < 0 ? static_cast<int8_t>(-img->bit_depth[c]) : img->bit_depth[c];
        img->bit_depth[c] = p.is_signed[c] ? static_cast<int8_t>(-magnitude) : magnitude;
        oneBit = oneBit || magnitude == 1;
    }
    // A single 1-bit component is enough to bring all tiles down to one layer.
    if (oneBit)
        for (uint64_t t = 0; t < p.tile_count; ++t) p.tiles[t].layers = 1;
}

}  // namespace

long JP2_Comp_Check_Parameters(JP2_Handle_Compress_S* h) {
    JP2_Comp_Params_S& p = h->params;
    JP2_Image_S* img = h->image;
    // Has to precede normalise, which clears the rate mode when there is a palette.
    if (p.rate_mode == JP2_RATE_QUALITY &&
        (img->roi_count > 0 || anyIrreversibleWithoutExpounded(p)))
        return JP2_ERR_LIMIT;
    normalise(h);
    if (h->channel_defs && h->channel_def_count != channelCount(h)) return JP2_ERR_CHANNEL_DEFS;
    if (!h->input_line) return JP2_ERR_NO_INPUT_CALLBACK;
    if (!h->output.write) return JP2_ERR_NO_WRITE_CALLBACK;
    if (img->xsiz == 0 || img->ysiz == 0) return JP2_ERR_IMAGE_SIZE;
    // A tile size of 0 stands for one that reaches the image's full extent. It must be filled in
    // before checkOffsets, whose upper bound would otherwise reject any origin.
    if (img->xtsiz == 0) img->xtsiz = img->xsiz;
    if (img->ytsiz == 0) img->ytsiz = img->ysiz;
    long status = checkComponents(h);
    if (status == JP2_OK) status = checkOffsets(img);
    if (status == JP2_OK) status = checkSubsampling(h);
    if (status == JP2_OK) status = checkColour(h);
    return status;
}
