// Decoded object images: the raster every layer decoder writes into.
#include <cstring>

#include "decoders/object_image_record.h"
#include "runtime/memory_helpers.h"

namespace {

// Creates, pads and releases a raster with a base colour, kept in a record with its size and
// colour space. Rows lie back to back with no padding, which lets the byte and pixel offsets below
// be plain products. Creation only stores the base colour. Painting is a separate step, run once a
// decoder knows how much of the raster it covered. The getters accept a null image and answer with
// neutral values.
bool KnownColourspace(long space) {
    return space == JPM_COLOURSPACE_BITONAL || space == JPM_COLOURSPACE_GREY ||
           space == JPM_COLOURSPACE_SRGB || space == JPM_COLOURSPACE_CIELAB;
}

// Fills `count` pixels of `samples` bytes each with the base colour.
void FillPixels(unsigned char* out, uint64_t count, const unsigned char* base, uint64_t samples) {
    // One-sample pixels take a single memset; any other count is treated as three bytes a pixel.
    if (samples == 1) {
        std::memset(out, base[0], count);
        return;
    }
    for (uint64_t i = 0; i < count; ++i, out += 3) std::memcpy(out, base, 3);
}

}  // namespace

long JPM_Object_Image_New(JPM_Object_Image_S** image, JPM_Memory_S* memory, uint64_t width,
                          uint64_t height, long colourspace, const unsigned char* base,
                          int allocate) {
    // Unusable arguments return 0 and leave *image untouched, so a zero status alone does not
    // prove that an image was made.
    if (image == nullptr || base == nullptr || width == 0 || height == 0 ||
        !KnownColourspace(colourspace))
        return 0;
    *image = nullptr;
    auto* record = mrc::AllocRecord<JPM_Object_Image_S>(memory);
    if (record == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    record->width = width;
    record->height = height;
    record->colourspace = colourspace;
    record->base[0] = base[0];
    if (mrc::Components(record) == 3) std::memcpy(record->base, base, 3);

    uint64_t rowBytes = 0;
    // Runs even when no buffer is wanted, so an existing image has a row size that fits in 64 bits
    // and RowBytes can ignore the result.
    if (!mrc::ObjectImageRowBytes(colourspace, width, &rowBytes)) {
        mrc::FreeAndClear(memory, &record);
        return JPM_ERROR_IMAGE_ROW_SIZE;
    }
    if (allocate) {
        uint64_t bytes = 0;
        // The tests run left to right: the product must fit, then stay within the limit, and only
        // then is memory requested.
        if (!mrc::CheckedMul(rowBytes, height, &bytes) || bytes > JPM_OBJECT_IMAGE_MAX_BYTES ||
            (record->buffer = mrc::AllocArray<unsigned char>(memory, bytes)) == nullptr) {
            mrc::FreeAndClear(memory, &record);
            return JPM_ERROR_OUT_OF_MEMORY;
        }
    }
    *image = record;
    return 0;
}

long JPM_Object_Image_Delete(JPM_Object_Image_S** image, JPM_Memory_S* memory) {
    if (image == nullptr || *image == nullptr) return 0;
    // The buffer goes first because its pointer lives in the record; if that fails, the record
    // stays reachable through *image.
    if (long status = mrc::FreeAndClear(memory, &(*image)->buffer); status != 0) return status;
    return mrc::FreeAndClear(memory, image);
}

long JPM_Object_Image_Set_Base_Colour(JPM_Object_Image_S* image, uint64_t covered_width,
                                      uint64_t covered_height) {
    if (image == nullptr || image->buffer == nullptr) return 0;
    const uint64_t width = covered_width < image->width ? covered_width : image->width;
    const uint64_t height = covered_height < image->height ? covered_height : image->height;
    if (width == image->width && height == image->height) return 0;
    const uint64_t rowBytes = mrc::RowBytes(image);
    if (image->colourspace == JPM_COLOURSPACE_BITONAL) {
        std::memset(image->buffer, image->base[0], rowBytes * image->height);
        return 0;
    }
    const uint64_t samples = mrc::Components(image);
    // For sRGB, 100 x 50 with 80 x 30 covered, each of rows 0 to 29 gets 20 pixels from byte 240
    // on.
    if (width < image->width)
        for (uint64_t y = 0; y < height; ++y)
            FillPixels(image->buffer + y * rowBytes + width * samples, image->width - width,
                       image->base, samples);
    // Full-width rows are contiguous, so the rest is one run: in that example 20 x 100 = 2000
    // pixels from byte 30 x 300 = 9000.
    FillPixels(image->buffer + height * rowBytes, (image->height - height) * image->width,
               image->base, samples);
    return 0;
}

uint64_t JPM_Object_Image_Get_Width(const JPM_Object_Image_S* image) {
    return image == nullptr ? 0 : image->width;
}

uint64_t JPM_Object_Image_Get_Height(const JPM_Object_Image_S* image) {
    return image == nullptr ? 0 : image->height;
}

long JPM_Object_Image_Get_Colourspace(const JPM_Object_Image_S* image) {
    return image == nullptr ? JPM_COLOURSPACE_GREY : image->colourspace;
}

unsigned char* JPM_Object_Image_Get_Buffer(const JPM_Object_Image_S* image) {
    return image == nullptr ? nullptr : image->buffer;
}

long JPM_Object_Image_Get_Base(const JPM_Object_Image_S* image, unsigned char* base) {
    // Three bytes are written whatever the colour space, so `base` needs room for three even with
    // a grey image.
    if (base == nullptr) return 0;
    if (image == nullptr)
        std::memset(base, 0, 3);
    else
        std::memcpy(base, image->base, 3);
    return 0;
}
