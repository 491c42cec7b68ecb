// Predictors of raw rows: TIFF horizontal differencing and the PNG filters.
#include "decoders/raw_rows.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "runtime/memory_helpers.h"

namespace mrc::decode {

// Turns stored sample rows into plain ones and hands each to the line callback. Setup must succeed
// before Deliver, as it fixes the row geometry and allocates the buffers. Deliver then picks PNG,
// TIFF, complement or pass-through for each row. PNG rows depend on the row above, so rows must
// arrive in order, and both buffers live until the destructor.
RawRows::~RawRows() {
    mrc::FreeAndClear(memory_, &current_);
    mrc::FreeAndClear(memory_, &previous_);
}

long RawRows::Setup(uint64_t width, uint64_t height, long predictor, long colourspace) {
    width_ = width;
    height_ = height;
    switch (colourspace) {
        case JPM_COLOURSPACE_BITONAL:
            // Bitonal rows are packed bits, while the predictors below add whole bytes, so only
            // unpredicted data is accepted.
            if (predictor > 1) return JPM_ERROR_BITONAL_PREDICTOR;
            rowBytes_ = width / 8 + (width % 8 != 0);
            complement_ = true;
            break;
        case JPM_COLOURSPACE_GREY:
            rowBytes_ = width;
            break;
        case JPM_COLOURSPACE_SRGB:
            if (!mrc::CheckedMul(width, 3, &rowBytes_)) return JPM_ERROR_RAW_SHORT;
            bytesPerPixel_ = 3;
            lastComponent_ = 2;
            break;
        default:
            return JPM_ERROR_RAW_COLOURSPACE;
    }
    predictor_ = predictor;
    // Set before StoredBytes() is used below, because PNG rows carry one extra leading filter
    // byte.
    png_ = predictor >= 10 && predictor <= 15;
    if (predictor != 0 && predictor != 1 && predictor != 2 && !png_) return JPM_ERROR_PREDICTOR;
    uint64_t total = 0;
    // The total itself is not kept; the check ensures that row offsets up to `height` rows do not
    // overflow.
    if (!mrc::CheckedMul(StoredBytes(), height, &total)) return JPM_ERROR_RAW_SHORT;
    current_ = mrc::AllocArray<unsigned char>(memory_, rowBytes_);
    if (current_ == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    if (png_ && (previous_ = mrc::AllocZeroedArray<unsigned char>(memory_, rowBytes_)) == nullptr)
        return JPM_ERROR_OUT_OF_MEMORY;
    return 0;
}

namespace {

unsigned char Paeth(int left, int above, int upperLeft) {
    const int p = left + above - upperLeft;
    // With left 10, above 20 and upper left 12, p is 18 and the distances are 8, 2 and 6, so above
    // is chosen. Ties favour left, then above.
    const int pa = std::abs(p - left), pb = std::abs(p - above), pc = std::abs(p - upperLeft);
    if (pa <= pb && pa <= pc) return static_cast<unsigned char>(left);
    return static_cast<unsigned char>(pb <= pc ? above : upperLeft);
}

}  // namespace

void RawRows::UndoPng(const unsigned char* stored) {
    const unsigned char filter = stored[0];
    const unsigned char* in = stored + 1;
    unsigned char* out = current_;
    const unsigned char* up = previous_;
    const uint64_t bpp = bytesPerPixel_;
    for (uint64_t i = 0; i < rowBytes_; ++i) {
        const int left = i >= bpp ? out[i - bpp] : 0;
        const int upperLeft = i >= bpp ? up[i - bpp] : 0;
        int add = 0;
        switch (filter) {
            case 1:
                add = left;
                break;
            case 2:
                add = up[i];
                break;
            case 3:
                // The sum is an int and does not wrap at 255: 200 and 100 average to 150.
                add = (left + up[i]) / 2;
                break;
            case 4:
                add = Paeth(left, up[i], upperLeft);
                break;
            default:
                break;  // 0, and filter bytes PNG does not define: as stored
        }
        // Addition is modulo 256, so 250 + 10 gives 4. Later pixels read this result as their left
        // neighbour.
        out[i] = static_cast<unsigned char>(in[i] + add);
    }
}

long RawRows::Deliver(const unsigned char* stored) {
    const unsigned char* row = stored;
    if (png_) {
        UndoPng(stored);
        row = current_;
    } else if (predictor_ == 2) {
        // Adds the already restored pixel to the left, component by component: RGB 10 20 30, 1 2 3
        // becomes 10 20 30, 11 22 33.
        for (uint64_t i = 0; i < rowBytes_; ++i)
            current_[i] = static_cast<unsigned char>(
                stored[i] + (i >= bytesPerPixel_ ? current_[i - bytesPerPixel_] : 0));
        row = current_;
    } else if (complement_) {
        // The caller's data stays as it is: complemented into our own row.
        for (uint64_t i = 0; i < rowBytes_; ++i)
            current_[i] = static_cast<unsigned char>(~stored[i]);
        row = current_;
    }
    const long status = callback_(row, 0, lastComponent_, row_++, 0, width_, param_);
    // Only after the callback has used the row may it become the row above; the old buffer is then
    // overwritten by the next row.
    if (png_) std::swap(current_, previous_);
    return status;
}

}  // namespace mrc::decode
