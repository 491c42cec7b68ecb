// The image composer: source rows converted to the output components through
// the image's decode map, placed by the affine transform.
#include <cmath>

#include "mrc/pdf_render.h"
#include "mrc/place.h"
#include "runtime/memory_helpers.h"

namespace {

// What a line callback gets as its param. Rows lie stride bytes apart; pixels and map are
// borrowed, so both must outlive the transform's reads.
struct Source {
    const unsigned char* pixels;
    uint64_t width;
    uint64_t height;
    uint64_t stride;
    const unsigned char* map;  // null: identity
};

// The map holds one table of 256 bytes per component, laid end to end: value 10 of component 2 is
// entry 522. Bitonal sources have a two-entry map and do not come through here.
inline unsigned char Mapped(const Source* s, unsigned char v, int component) {
    return s->map != nullptr ? s->map[component * 256 + v] : v;
}

inline bool BitAt(const unsigned char* row, uint64_t x) {
    // Bits run from the most significant down: x = 10 is in byte 1, shifted right by 7 - 2 = 5.
    return ((row[x >> 3] >> (7 - (x & 7))) & 1) != 0;
}

// The line callbacks share this form: they fill one output line from one source row, and a row
// past the end returns 0 with the line left as it was.
long RgbToGrey(unsigned char* line, uint64_t row, void* param) {
    auto* s = static_cast<Source*>(param);
    if (row >= s->height) return 0;
    const unsigned char* in = s->pixels + row * s->stride;
    for (uint64_t x = 0; x < s->width; ++x) {
        const unsigned r = Mapped(s, in[3 * x], 0);
        const unsigned g = Mapped(s, in[3 * x + 1], 1);
        const unsigned b = Mapped(s, in[3 * x + 2], 2);
        // The weights add up to 1024, so the shift by 10 divides them out and white stays 255;
        // pure red gives 306 * 255 >> 10 = 76.
        line[x] = static_cast<unsigned char>((306 * r + 601 * g + 117 * b) >> 10);
    }
    return 0;
}

long Grey(unsigned char* line, uint64_t row, void* param) {
    auto* s = static_cast<Source*>(param);
    if (row >= s->height) return 0;
    const unsigned char* in = s->pixels + row * s->stride;
    for (uint64_t x = 0; x < s->width; ++x) line[x] = Mapped(s, in[x], 0);
    return 0;
}

long BitonalToGrey(unsigned char* line, uint64_t row, void* param) {
    auto* s = static_cast<Source*>(param);
    if (row >= s->height) return 0;
    const unsigned char* in = s->pixels + row * s->stride;
    // Both output values are settled once per row, since a 1-bit sample has only two; without a
    // map a clear bit is 0 and a set bit 255.
    const unsigned char clear = s->map != nullptr ? s->map[0] : 0;
    const unsigned char set = s->map != nullptr ? s->map[1] : 255;
    for (uint64_t x = 0; x < s->width; ++x) line[x] = BitAt(in, x) ? set : clear;
    return 0;
}

long Rgb(unsigned char* line, uint64_t row, void* param) {
    auto* s = static_cast<Source*>(param);
    if (row >= s->height) return 0;
    const unsigned char* in = s->pixels + row * s->stride;
    for (uint64_t i = 0; i < 3 * s->width; ++i) line[i] = Mapped(s, in[i], static_cast<int>(i % 3));
    return 0;
}

long GreyToRgb(unsigned char* line, uint64_t row, void* param) {
    auto* s = static_cast<Source*>(param);
    if (row >= s->height) return 0;
    const unsigned char* in = s->pixels + row * s->stride;
    for (uint64_t x = 0; x < s->width; ++x) {
        // The map is applied once to the grey value and the result copied to all three components,
        // since a grey source has only the first table.
        const unsigned char v = Mapped(s, in[x], 0);
        line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = v;
    }
    return 0;
}

long BitonalToRgb(unsigned char* line, uint64_t row, void* param) {
    auto* s = static_cast<Source*>(param);
    if (row >= s->height) return 0;
    const unsigned char* in = s->pixels + row * s->stride;
    const unsigned char clear = s->map != nullptr ? s->map[0] : 0;
    const unsigned char set = s->map != nullptr ? s->map[1] : 255;
    for (uint64_t x = 0; x < s->width; ++x) {
        const unsigned char v = BitAt(in, x) ? set : clear;
        line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = v;
    }
    return 0;
}

// The callback for the source's colour space and the output component
// count, with its row stride.
long ChooseCallback(const JPM_PDF_Render_Source_S* src, long components,
                    JPM_Transform_Line_Callback* callback, uint64_t* stride) {
    if (components != 1 && components != 3) return JPM_ERROR_RENDER_COMPONENTS;
    switch (src->colourspace) {
        case JPM_COLOURSPACE_SRGB:
            if (src->width > UINT64_MAX / 3) return JPM_ERROR_OUT_OF_MEMORY;
            *stride = 3 * src->width;
            *callback = components == 1 ? RgbToGrey : Rgb;
            return 0;
        case JPM_COLOURSPACE_GREY:
            if (src->bitsPerComponent != 8) return JPM_ERROR_RENDER_BITS;
            *stride = src->width;
            *callback = components == 1 ? Grey : GreyToRgb;
            return 0;
        case JPM_COLOURSPACE_BITONAL:
            // Bits are packed eight to a byte and the last byte is filled up: 10 pixels take (10 +
            // 7) / 8 = 2 bytes.
            if (src->bitsPerComponent != 1) return JPM_ERROR_RENDER_BITS;
            *stride = (src->width + 7) / 8;
            *callback = components == 1 ? BitonalToGrey : BitonalToRgb;
            return 0;
        default:
            return JPM_ERROR_IMAGE_COLOURSPACE;
    }
}

inline unsigned char Level(double v) {
    // Decode ranges of a file may lie outside [0, 1]; samples stay bytes.
    const double t = std::floor(v + 0.5);
    return static_cast<unsigned char>(t < 0.0 ? 0.0 : (t > 255.0 ? 255.0 : t));
}

// The decode map of a source, or null for the identity.
long MakeMap(const JPM_PDF_Render_Source_S* src, JPM_Memory_S* memory, unsigned char** map) {
    *map = nullptr;
    // A null result with status 0 means the samples are used as they are; otherwise the caller
    // owns the map and frees it.
    const int pairs = src->colourspace == JPM_COLOURSPACE_SRGB ? 3 : 1;
    if (src->pdfColourspace == JPM_PDF_COLORSPACE_INDEXED) {
        // For an Indexed image Decode acts on palette indices, and the source here carries colours
        // without a palette, so only the default 0 to 1 is accepted. All three pairs are checked,
        // even for a one-component source, so unused pairs must hold 0 and 1.
        for (int j = 0; j < 3; ++j)
            if (src->decode[2 * j] != 0.0 || src->decode[2 * j + 1] != 1.0)
                return JPM_ERROR_RENDER_INDEXED_DECODE;
        return 0;
    }
    bool identity = true;
    for (int j = 0; j < pairs; ++j)
        if (src->decode[2 * j] != 0.0 || src->decode[2 * j + 1] != 1.0) identity = false;
    if (identity) return 0;
    if (src->colourspace == JPM_COLOURSPACE_BITONAL) {
        unsigned char* m = mrc::AllocArray<unsigned char>(memory, 2);
        if (m == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
        // One entry for a clear bit and one for a set bit: Decode 1 0 gives 255 and 0, which
        // inverts the image.
        m[0] = Level(255.0 * src->decode[0]);
        m[1] = Level(255.0 * src->decode[1]);
        *map = m;
        return 0;
    }
    unsigned char* m = mrc::AllocArray<unsigned char>(memory, 256 * static_cast<uint64_t>(pairs));
    if (m == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    for (int j = 0; j < pairs; ++j) {
        const double lo = src->decode[2 * j];
        const double hi = src->decode[2 * j + 1];
        // Linear from 255 * lo at 0 to 255 * hi at 255. Decode 1 0 gives 255 - v, so 100 becomes
        // 155; a range of 0 to 2 sends 200 to 400, which Level cuts to 255.
        for (int v = 0; v < 256; ++v) m[j * 256 + v] = Level(v * (hi - lo) + 255.0 * lo);
    }
    *map = m;
    return 0;
}

}  // namespace

// Draws one image into the region's pixels in destination, through the mask if there is one.
// Missing arguments and empty regions return 0 and draw nothing. Once the region is set, each step
// waits for status to be 0, so a failure falls through to the one cleanup at the end.
extern "C" long JPM_PDF_Render_Image(unsigned char* destination, long components,
                                     const JPM_PDF_Decompress_Region_S* region,
                                     const double matrix[6], const JPM_PDF_Render_Source_S* image,
                                     const JPM_PDF_Render_Source_S* mask, long interpolation,
                                     JPM_Memory_S* memory) {
    if (destination == nullptr || region == nullptr || matrix == nullptr || image == nullptr ||
        memory == nullptr)
        return 0;
    if (components != 1 && components != 3) return JPM_ERROR_RENDER_COMPONENTS;
    // The ends must fit a signed 64-bit number because the transform takes its region as int64_t.
    if (region->x1 <= region->x0 || region->y1 <= region->y0 ||
        region->x1 > static_cast<uint64_t>(INT64_MAX) ||
        region->y1 > static_cast<uint64_t>(INT64_MAX))
        return 0;
    JPM_Transform_S* transform = nullptr;
    if (long s = JPM_Transform_New(&transform, memory, matrix)) {
        // A placement wholly above or left of the page draws nothing.
        return s == JPM_ERROR_REGION || s == JPM_ERROR_EMPTY_PLACEMENT ? 0 : s;
    }
    unsigned char* imageMap = nullptr;
    unsigned char* maskMap = nullptr;
    // Both sources are declared out here, not in the branches that fill them, because the
    // transform is given their addresses and still reads through them in the row loop.
    Source imageSource{image->pixels, image->width, image->height, 0, nullptr};
    Source maskSource{};
    JPM_Transform_Line_Callback imageCallback = nullptr;
    long status = 0;
    const JPM_Transform_Region_S r{
        static_cast<int64_t>(region->x0), static_cast<int64_t>(region->x1),
        static_cast<int64_t>(region->y0), static_cast<int64_t>(region->y1)};
    status = JPM_Transform_Set_Destination_Region(transform, r);
    if (status == JPM_ERROR_REGION || status == JPM_ERROR_EMPTY_PLACEMENT) {
        // Neither map has been allocated yet, so the transform is all there is to release.
        JPM_Transform_Delete(&transform, memory);
        return 0;
    }
    if (status == 0)
        status = ChooseCallback(image, components, &imageCallback, &imageSource.stride);
    if (status == 0) status = MakeMap(image, memory, &imageMap);
    imageSource.map = imageMap;
    if (status == 0) status = JPM_Transform_Set_Interpolation(transform, interpolation);
    if (status == 0)
        status = JPM_Transform_Set_Input(transform, memory, image->width, image->height, components,
                                         imageCallback, &imageSource);
    if (status == 0 && mask != nullptr) {
        JPM_Transform_Line_Callback maskCallback = nullptr;
        maskSource = Source{mask->pixels, mask->width, mask->height, 0, nullptr};
        status = ChooseCallback(mask, 1, &maskCallback, &maskSource.stride);
        if (status == 0) status = MakeMap(mask, memory, &maskMap);
        maskSource.map = maskMap;
        if (status == 0)
            status = JPM_Transform_Set_Mask(transform, memory, mask->width, mask->height,
                                            maskCallback, &maskSource);
    }
    // Output rows are packed to the region's width: 3 components from x0 = 10 to x1 = 110 give 300
    // bytes. Row numbers count from the region's top, not the page's.
    const uint64_t rowBytes = static_cast<uint64_t>(components) * (region->x1 - region->x0);
    const int64_t rows = static_cast<int64_t>(region->y1 - region->y0);
    for (int64_t i = 0; status == 0 && i < rows; ++i)
        status =
            JPM_Transform_Get_Line(transform, destination + static_cast<uint64_t>(i) * rowBytes, i);
    // The transform goes before the maps, since its callbacks read through them.
    JPM_Transform_Delete(&transform, memory);
    if (imageMap != nullptr) mrc::FreeAndClear(memory, &imageMap);
    if (maskMap != nullptr) mrc::FreeAndClear(memory, &maskMap);
    return status;
}
