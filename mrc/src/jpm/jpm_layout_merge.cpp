// Composing a layout onto output lines: per sample the value moves from
// the line towards the source by the share the mask leaves open, through
// the shared truncating table; and the packed copy of a bitonal mask.
#include <cstring>

#include "jpm/jpm_layout_record.h"
#include "mrc/jpm.h"
#include "mrc/place.h"
#include "runtime/memory_helpers.h"

namespace {

// Paints one layout into the part of an output line that it covers. The merge entry fixes the
// samples per pixel, obtains an image line, a flat colour or neither, and a mask line or one mask
// value, then picks the blend helper for that pair. A mask of 255 keeps the line, 0 takes the
// source, and values between go through the table. For packed bitonal output the check entry
// decides whether a layout is merged, copied or skipped, and the copy entry relies on that answer.
// The white flag passes from layout to layout.
inline unsigned char Blend(unsigned char t, unsigned char s, unsigned char m) {
    // The difference s - t runs from -255 to 255, so adding 255 gives a column from 0 to 510. With
    // t 200 and s 50 the column is 105, and the entry found there is added to 200.
    return static_cast<unsigned char>(t + ppsMergeTable[m][s - t + 255]);
}

inline unsigned char Luma(const unsigned char* rgb) {
    // The weights sum to 1024, so the shift by 10 divides by their total and white stays 255. Pure
    // red gives 306 * 255 = 78030, which shifts down to 76.
    return static_cast<unsigned char>((306 * rgb[0] + 601 * rgb[1] + 117 * rgb[2]) >> 10);
}

bool OneSample(long space) {
    return space == JPM_COLOURSPACE_GREY || space == JPM_COLOURSPACE_BITONAL;
}

// A colour of `space` (three bytes) as the line's `k` samples on a page of `page`.
void ConvertColour(const unsigned char* colour, long space, long page, uint64_t k,
                   unsigned char* out) {
    // With one sample a pixel just out[0] is written, so a caller that later copies three bytes
    // must clear the others first.
    if (k == 1) {
        if (OneSample(space)) {
            out[0] = colour[0];
        } else if (space == JPM_COLOURSPACE_SRGB) {
            unsigned char yuv[3];
            JPM_Misc_RGB_to_YUV(colour, yuv, 1);
            out[0] = yuv[0];
        } else {
            out[0] = colour[0];
        }
        return;
    }
    if (OneSample(space)) {
        out[0] = colour[0];
        // One grey value has to fill three samples: on a CIELAB page the other two become 0,
        // elsewhere the value is repeated.
        out[1] = page == JPM_COLOURSPACE_CIELAB ? 0 : colour[0];
        out[2] = page == JPM_COLOURSPACE_CIELAB ? 0 : colour[0];
    } else {
        std::memcpy(out, colour, 3);
    }
}

// A scaled image line of `n` pixels as the line's `k` samples a pixel.
void ConvertLine(const unsigned char* in, long space, long page, uint64_t k, uint64_t n,
                 unsigned char* out) {
    if (k == 1) {
        if (OneSample(space)) {
            std::memcpy(out, in, n);
        } else if (page == JPM_COLOURSPACE_SRGB) {
            for (uint64_t x = 0; x < n; ++x) out[x] = Luma(in + 3 * x);
        } else {
            for (uint64_t x = 0; x < n; ++x) out[x] = in[3 * x];
        }
        return;
    }
    // Pixels that already have three samples are copied as they are; no change of colour space
    // takes place on this path.
    if (!OneSample(space)) {
        std::memcpy(out, in, 3 * n);
        return;
    }
    const bool lab = page == JPM_COLOURSPACE_CIELAB;
    for (uint64_t x = 0; x < n; ++x) {
        out[3 * x] = in[x];
        out[3 * x + 1] = lab ? 0 : in[x];
        out[3 * x + 2] = lab ? 0 : in[x];
    }
}

// The mask has one byte a pixel while line and source have k, so x steps through the mask and k *
// x through the other two.
void BlendLine(unsigned char* line, const unsigned char* source, const unsigned char* mask,
               uint64_t k, uint64_t n) {
    for (uint64_t x = 0; x < n; ++x) {
        const unsigned char m = mask[x];
        if (m == 255) continue;
        unsigned char* t = line + k * x;
        const unsigned char* s = source + k * x;
        if (m == 0) {
            for (uint64_t c = 0; c < k; ++c) t[c] = s[c];
        } else {
            for (uint64_t c = 0; c < k; ++c) t[c] = Blend(t[c], s[c], m);
        }
    }
}

// One mask value holds for the whole span, so its end values are settled once: 255 writes nothing,
// and 0 is a plain copy, which needs line and source not to overlap.
void BlendLineUniform(unsigned char* line, const unsigned char* source, unsigned char m, uint64_t k,
                      uint64_t n) {
    if (m == 255) return;
    if (m == 0) {
        std::memcpy(line, source, k * n);
        return;
    }
    for (uint64_t i = 0; i < k * n; ++i) line[i] = Blend(line[i], source[i], m);
}

// The colour must hold k samples already converted for the page, and serves as the source of each
// pixel.
void BlendColour(unsigned char* line, const unsigned char* colour, const unsigned char* mask,
                 uint64_t k, uint64_t n) {
    for (uint64_t x = 0; x < n; ++x) {
        const unsigned char m = mask[x];
        if (m == 255) continue;
        unsigned char* t = line + k * x;
        for (uint64_t c = 0; c < k; ++c) t[c] = m == 0 ? colour[c] : Blend(t[c], colour[c], m);
    }
}

void BlendColourUniform(unsigned char* line, const unsigned char* colour, unsigned char m,
                        uint64_t k, uint64_t n) {
    if (m == 255) return;
    for (uint64_t x = 0; x < n; ++x) {
        unsigned char* t = line + k * x;
        for (uint64_t c = 0; c < k; ++c) t[c] = m == 0 ? colour[c] : Blend(t[c], colour[c], m);
    }
}

// Mask value for a layout without a scaled mask line. No mask gives 0, so the source covers the
// span fully; otherwise the first sample of the mask's base colour applies to all pixels.
unsigned char UniformMask(const JPM_Layout_S* layout) {
    if (layout->mask == nullptr) return 0;
    unsigned char base[3] = {};
    JPM_Object_Image_Get_Base(layout->mask, base);
    return base[0];
}

// Lends the layout's own buffer and enlarges it when a request exceeds its size. The old contents
// are not carried over.
long ConvertedBuffer(JPM_Layout_S* layout, JPM_Memory_S* memory, uint64_t bytes,
                     unsigned char** buffer) {
    if (layout->convertedSize < bytes) {
        if (long status = mrc::FreeAndClear(memory, &layout->converted)) return status;
        // The size drops to 0 before the allocation, so after a failure the next call allocates
        // again and does not trust the old size.
        layout->convertedSize = 0;
        layout->converted = mrc::AllocArray<unsigned char>(memory, bytes);
        if (layout->converted == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
        layout->convertedSize = bytes;
    }
    *buffer = layout->converted;
    return 0;
}

}  // namespace

// Returns 0 also when nothing is painted. *white is cleared once a layout reaches a blend, even if
// its mask is 255 throughout; a failed scaler or allocation leaves it as it was.
extern "C" long JPM_Layout_Merge_Line(JPM_Layout_S* layout, unsigned char* line, uint64_t row,
                                      long colourspace, const unsigned char* base, int* white,
                                      int grey) {
    if (layout == nullptr || line == nullptr || base == nullptr || white == nullptr) return 0;
    // Rows run from top up to, but not including, bottom. These returns leave *white alone, so a
    // skipped layout does not end the line's untouched state.
    if (!layout->active || row < layout->top || row >= layout->bottom || layout->mode == 3)
        return 0;
    // The scalers count rows from the layout's top: row 120 with top 100 asks for row 20.
    const int64_t scaledRow = static_cast<int64_t>(row - layout->top);
    const uint64_t k = colourspace == JPM_COLOURSPACE_GREY || grey != 0 ? 1 : 3;
    const uint64_t n = layout->spanWidth;
    // spanOffset counts pixels, hence the factor k: offset 10 is byte 30 with three samples a
    // pixel.
    unsigned char* span = line + k * layout->spanOffset;

    const unsigned char* imageLine = nullptr;
    bool flatImage = false;
    unsigned char flat[3] = {};
    if (layout->mode == 1 && layout->image != nullptr) {
        const long space = JPM_Object_Image_Get_Colourspace(layout->image);
        if (layout->imageScaled) {
            const unsigned char* scaled = nullptr;
            if (long status = JPM_Scale_Line(layout->imageScaler, scaledRow, &scaled))
                return status;
            unsigned char* converted = nullptr;
            if (long status = ConvertedBuffer(layout, layout->memory, k * n, &converted))
                return status;
            ConvertLine(scaled, space, colourspace, k, n, converted);
            imageLine = converted;
        } else {
            unsigned char colour[3] = {};
            JPM_Object_Image_Get_Base(layout->image, colour);
            ConvertColour(colour, space, colourspace, k, flat);
            flatImage = true;
        }
    } else if (layout->mode == 2 && layout->mask == nullptr) {
        return 0;
    }
    // Stays null without a scaled mask, which sends the choice below to the uniform helpers.
    const unsigned char* maskLine = nullptr;
    if (layout->maskScaled) {
        if (long status = JPM_Scale_Line(layout->maskScaler, scaledRow, &maskLine)) return status;
    }

    if (imageLine != nullptr && maskLine != nullptr) {
        BlendLine(span, imageLine, maskLine, k, n);
    } else if (imageLine != nullptr) {
        BlendLineUniform(span, imageLine, UniformMask(layout), k, n);
    } else if (flatImage && maskLine != nullptr) {
        BlendColour(span, flat, maskLine, k, n);
    } else if (maskLine != nullptr) {
        const unsigned char black[3] = {0, 0, 0};
        // On a one-sample line that is still white, the mask bytes serve as the result of painting
        // black: 255 stays white and 0 turns black. This relies on *white being true to the line.
        if (*white != 0 && k == 1) {
            std::memcpy(span, maskLine, n);
        } else if (*white != 0 || layout->mode != 4) {
            BlendColour(span, black, maskLine, k, n);
        } else {
            unsigned char colour[3];
            ConvertColour(base, colourspace, colourspace, k, colour);
            BlendColour(span, colour, maskLine, k, n);
        }
    } else {
        // Black is the fallback, for example in mode 2 when the layout has no image.
        unsigned char colour[3] = {};
        if (layout->mode == 4) {
            ConvertColour(base, colourspace, colourspace, k, colour);
        } else if (flatImage) {
            std::memcpy(colour, flat, sizeof colour);
        } else if (layout->image != nullptr) {
            unsigned char imageBase[3] = {};
            JPM_Object_Image_Get_Base(layout->image, imageBase);
            ConvertColour(imageBase, JPM_Object_Image_Get_Colourspace(layout->image), colourspace,
                          k, colour);
        }
        BlendColourUniform(span, colour, UniformMask(layout), k, n);
    }
    *white = 0;
    return 0;
}

// Mode 1 with an image needs the merge whatever else holds; the copy is open to layouts painted by
// their mask. On a scaler error *state keeps its old value.
extern "C" long JPM_Layout_Check_Bitonal_Unscaled(JPM_Layout_S* layout, int* state) {
    if (layout == nullptr || state == nullptr) return 0;
    if (layout->mode == 1 && layout->image != nullptr) {
        *state = JPM_LAYOUT_MERGE;
    } else if ((layout->mode == 2 && layout->mask == nullptr) || layout->mode == 3 ||
               !layout->active) {
        *state = JPM_LAYOUT_NOTHING;
    } else if (layout->mask != nullptr) {
        // Stays 0 when one of the tests below fails, so the layout is merged; if they pass, the
        // scaler decides.
        int flag = 0;
        // The copy works a byte at a time: the layout must also start on a
        // byte of the output line.
        if (layout->maskScaled &&
            JPM_Object_Image_Get_Colourspace(layout->mask) == JPM_COLOURSPACE_BITONAL &&
            layout->spanOffset % 8 == 0)
            if (long status = JPM_Scale_Check_For_Bitonal_Copy(layout->maskScaler, &flag))
                return status;
        *state = flag != 0 ? JPM_LAYOUT_COPY : JPM_LAYOUT_MERGE;
    } else {
        *state = JPM_LAYOUT_NOTHING;
    }
    return 0;
}

extern "C" long JPM_Layout_Copy_Bitonal_Line(JPM_Layout_S* layout, unsigned char* line,
                                             uint64_t row) {
    if (layout == nullptr || line == nullptr) return 0;
    if (!layout->active || row < layout->top || row >= layout->bottom || !layout->maskScaled)
        return 0;
    // Eight pixels share a byte, and the division is exact because the copy state requires
    // spanOffset to be a multiple of 8.
    unsigned char* at = line + layout->spanOffset / 8;
    if (long status =
            JPM_Scale_Copy_Bitonal(layout->maskScaler, static_cast<int64_t>(row - layout->top), at))
        return status;
    // The last byte holds source bits past the span: those pixels stay white.
    const uint64_t rest = layout->spanWidth % 8;
    // A span of 13 leaves rest 5: 0xFF00 >> 5 is 0x7F8, cut to 0xF8, which keeps the top five bits
    // of byte 1. With rest 0 the mask would be 0 and the index one past the span, hence the test.
    if (rest != 0) at[layout->spanWidth / 8] &= static_cast<unsigned char>(0xFF00u >> rest);
    return 0;
}
