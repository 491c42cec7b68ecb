// Undoing the TIFF and PNG predictors of Flate and LZW data, in place.
#include <cstdlib>

#include "streams/pdf_filter.h"

namespace {

unsigned char paeth(int left, int up, int upLeft) {
    int estimate = left + up - upLeft;
    int toLeft = std::abs(estimate - left), toUp = std::abs(estimate - up),
        toUpLeft = std::abs(estimate - upLeft);
    // Ties go to left, then up, as PNG prescribes.
    if (toLeft <= toUp && toLeft <= toUpLeft) return static_cast<unsigned char>(left);
    return static_cast<unsigned char>(toUp <= toUpLeft ? up : upLeft);
}

long undoTiff(unsigned char* data, uint64_t length, uint64_t rowBytes, uint64_t colors) {
    for (uint64_t row = 0; row < length; row += rowBytes) {
        uint64_t end = row + rowBytes < length ? row + rowBytes : length;
        for (uint64_t i = row + colors; i < end; ++i)
            data[i] = static_cast<unsigned char>(data[i] + data[i - colors]);
    }
    return PDF_OK;
}

// Rows of a tag byte and up to rowBytes bytes become rows of rowBytes bytes,
// written from the start of the buffer; reading always stays ahead of writing.
long undoPng(unsigned char* data, uint64_t* length, uint64_t rowBytes, uint64_t bpp) {
    uint64_t in = 0, out = 0;
    bool first = true;
    while (in < *length) {
        unsigned tag = data[in++];
        uint64_t count = *length - in < rowBytes ? *length - in : rowBytes;
        for (uint64_t j = 0; j < count; ++j) {
            int raw = data[in + j];
            int left = j >= bpp ? data[out + j - bpp] : 0;
            int up = first ? 0 : data[out + j - rowBytes];
            int upLeft = !first && j >= bpp ? data[out + j - rowBytes - bpp] : 0;
            int value;
            switch (tag) {
                case 0:
                    value = raw;
                    break;
                case 1:
                    value = raw + left;
                    break;
                case 2:
                    value = raw + up;
                    break;
                case 3:
                    value = raw + (left + up) / 2;
                    break;
                case 4:
                    value = raw + paeth(left, up, upLeft);
                    break;
                default:
                    return PDF_ERR_FILTER_MALFORMED;
            }
            data[out + j] = static_cast<unsigned char>(value);
        }
        in += count;
        out += count;
        first = false;
    }
    *length = out;
    return PDF_OK;
}

}  // namespace

long PDF_Predictor_Undo(unsigned char* data, uint64_t* length, const PDF_Filter_S* d) {
    if (!length || !d || (!data && *length)) return PDF_ERR_ARGUMENT;
    if (d->predictor == 1) return PDF_OK;
    uint64_t colors = d->colors ? d->colors : 1;
    // A row wider than the data only means one short row.
    uint64_t rowBytes = d->columns > *length ? *length : d->columns * colors;
    if (rowBytes > *length) rowBytes = *length;
    if (rowBytes == 0) return *length ? PDF_ERR_FILTER_MALFORMED : PDF_OK;
    if (d->predictor == 2) return undoTiff(data, *length, rowBytes, colors);
    if (d->predictor >= 10 && d->predictor <= 15) return undoPng(data, length, rowBytes, colors);
    return PDF_ERR_FILTER_MALFORMED;
}
