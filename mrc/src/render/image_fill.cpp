/*
 * Judges from sizes and filter names alone, without decoding anything. ImageCanBeFilled rejects a
 * pixel count that overflows or passes the limit, then reads the stream's filter chain, counts its
 * Flate stages and hands the packed row size to DataCanFill. A failed query, too long a chain or
 * any other filter answers true, which leaves the verdict to the decoder.
 */
#include "render/image_fill.h"

#include "runtime/memory_helpers.h"

namespace mrc::render {

namespace {

constexpr uint8_t kFilterNone = 1;
constexpr uint8_t kFilterFlate = 11;
constexpr uint64_t kMaxFilters = 16;
// Deflate gives at most about 1032 bytes for one: a 258-byte match coded in
// two bits.
constexpr uint64_t kMostFlateExpansion = 1033;

}  // namespace

bool DataCanFill(uint64_t stored, uint64_t flateStages, uint64_t rowBytes, uint64_t height) {
    uint64_t needed = 0;
    if (!CheckedMul(rowBytes, height, &needed)) return false;
    uint64_t most = stored;
    // 100 stored bytes through one stage allow 103300. A product past 64 bits exceeds any
    // `needed`, which itself fits.
    for (uint64_t i = 0; i < flateStages && most < needed; ++i)
        if (!CheckedMul(most, kMostFlateExpansion, &most)) return true;
    return most >= needed;
}

bool ImageCanBeFilled(PDF_Document_S* document, const JPM_PDF_Image_Entry_S& image) {
    const PDF_Image_Properties_S& p = image.properties;
    uint64_t pixels = 0;
    if (!CheckedMul(p.width, p.height, &pixels) || pixels > JPM_PDF_IMAGE_MAX_PIXELS) return false;
    PDF_Stream_Properties_S sp{};
    if (PDF_Document_Get_Stream_Properties(document, image.imageId, &sp) != 0 ||
        sp.filterCount > kMaxFilters)
        return true;
    // The count check above keeps the filters within this array.
    PDF_Filter_S filters[kMaxFilters] = {};
    if (sp.filterCount > 0 &&
        PDF_Document_Get_Stream_Filters(document, image.imageId, filters) != 0)
        return true;
    uint64_t flateStages = 0;
    for (uint64_t i = 0; i < sp.filterCount; ++i) {
        if (filters[i].filter == kFilterFlate)
            ++flateStages;
        else if (filters[i].filter != kFilterNone)
            return true;
    }
    const uint64_t bits = p.bitsPerComponent == 0 ? 1 : p.bitsPerComponent;
    uint64_t rowBits = 0;
    if (!CheckedMul(p.width, bits, &rowBits)) return false;
    // Rows are padded to whole bytes: 10 pixels of 1 bit take 2.
    return DataCanFill(sp.dataLength, flateStages, rowBits / 8 + (rowBits % 8 != 0), p.height);
}

}  // namespace mrc::render
