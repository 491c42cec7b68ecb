// PBM, PGM and PPM files decoded to plain samples, in either form, plain or binary.
#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/ImageSamples.h"
#include "platform/PnmText.h"

namespace paperon::platform::samples {
namespace {

// Decodes the six PNM kinds into 8- or 16-bit samples in memory the caller allocates.
// decodePnmSamples reads the header, settles the layout and checks the size against the data
// before it asks for that memory. It then fills the rows in file order, by plain copy or through
// readRow, with one cursor carrying the position from row to row.
struct PnmHeader {
    char kind = 0;
    bool bits = false, plain = false;
    uint64_t width = 0, height = 0, maxval = 1;
};

// The bytes the samples take in the file: binary ones all there, plain ones a byte at least.
uint64_t storedBytes(const PnmHeader& h, const SampleLayout& layout) {
    // Binary bitmap rows are padded to whole bytes: 10 x 3 pixels take 2 * 3 = 6 bytes.
    if (h.bits && !h.plain) return (h.width + 7) / 8 * h.height;
    // For plain text, dividing by the sample size turns decoded bytes into a count of samples.
    return uint64_t{layout.rowBytes()} * layout.height / (h.plain ? layout.depth / 8 : 1);
}

void store(unsigned char* row, uint64_t i, uint64_t value, bool wide) {
    if (wide) {
        const auto v = static_cast<uint16_t>(value);
        std::memcpy(row + 2 * i, &v, 2);
    } else {
        row[i] = static_cast<unsigned char>(value);
    }
}

// One row's samples from the cursor; false when a plain sample is missing or bad.
bool readRow(PnmCursor& c, const PnmHeader& h, uint64_t count, bool wide, unsigned char* row) {
    // The binary branches read without a bounds check; they rely on decodePnmSamples having
    // compared storedBytes with what is left.
    const uint64_t full = wide ? 65535 : 255;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t value = 0;
        if (h.bits && h.plain) {
            if (!c.bit(&value)) return false;
            value = value ? 0 : 255;  // a set bit is black
        } else if (h.bits) {
            // The cursor stays at the row's start while i picks the bit, highest first; it moves
            // past the whole row, padding included, after the loop.
            value = (c.data[c.at + i / 8] >> (7 - i % 8)) & 1 ? 0 : 255;
        } else if (h.plain) {
            if (!c.number(65535, &value)) return false;
        } else if (wide) {
            // Two-byte samples are stored high byte first; store then writes them in the machine's
            // own order.
            value = uint64_t{c.data[c.at]} << 8 | c.data[c.at + 1];
            c.at += 2;
        } else {
            value = c.data[c.at++];
        }
        // Stretches the range to the full sample width, rounding down: with a maxval of 15, a 7
        // becomes 7 * 255 / 15 = 119. Values above maxval are clamped first, so the result always
        // fits.
        if (!h.bits) value = std::min(value, h.maxval) * full / h.maxval;
        store(row, i, value, wide);
    }
    if (h.bits && !h.plain) c.at += (h.width + 7) / 8;
    return true;
}

void swapRedAndBlue(unsigned char* row, uint32_t width, unsigned depth) {
    const size_t sample = depth / 8;
    for (uint32_t x = 0; x < width; ++x) {
        unsigned char* pixel = row + size_t{x} * 3 * sample;
        // Swapping byte by byte serves both depths and keeps the byte order within a sample.
        for (size_t b = 0; b < sample; ++b) std::swap(pixel[b], pixel[2 * sample + b]);
    }
}

}  // namespace

bool isPnmSamples(const unsigned char* data, size_t size) {
    return size >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '6';
}

SampleAnswer decodePnmSamples(const unsigned char* data, size_t size,
                              const SampleRequest& request) {
    SampleAnswer answer;
    if (!isPnmSamples(data, size)) return answer.error = "bad PNM header", answer;
    PnmHeader h;
    h.kind = static_cast<char>(data[1]);
    h.bits = h.kind == '1' || h.kind == '4';
    h.plain = h.kind <= '3';
    PnmCursor c{data, size};
    // Bitmaps carry no maxval, so it is not read for them and stays 1, which gives them a depth of
    // 8 below.
    if (!c.number(1u << 30, &h.width) || !c.number(1u << 30, &h.height) || h.width == 0 ||
        h.height == 0 || (!h.bits && (!c.number(65535, &h.maxval) || h.maxval == 0)))
        return answer.error = "bad PNM header", answer;
    SampleLayout& layout = answer.layout;
    layout.width = static_cast<uint32_t>(h.width);
    layout.height = static_cast<uint32_t>(h.height);
    layout.channels = h.kind == '3' || h.kind == '6' ? 3 : 1;
    layout.depth = h.maxval > 255 ? 16 : 8;
    const uint64_t left = c.at < size ? size - c.at : 0;
    if (h.width * h.height > kMaxSamplePixels)
        return answer.error = "the picture has more pixels than can be decoded", answer;
    // Binary data needs one byte more, for the blank skipped below. For plain data this is only a
    // lower bound, so readRow can still run out of samples.
    if (left < storedBytes(h, layout) + (h.plain ? 0 : 1))
        return answer.error = "the file ends before its " + std::to_string(h.width) + " x " +
                              std::to_string(h.height) + " pixels",
               answer;
    if (!h.plain) ++c.at;  // the single blank before the samples
    unsigned char* samples = request.allocate(request.user, layout);
    if (!samples) return answer.error = "out of memory", answer;
    const bool wide = layout.depth == 16;
    // At a maxval of 255 the scaling changes nothing, so one-byte samples can be copied a row at a
    // time.
    const bool verbatim = (h.kind == '5' || h.kind == '6') && h.maxval == 255;
    for (uint32_t y = 0; y < layout.height; ++y) {
        unsigned char* row = samples + size_t{y} * layout.rowBytes();
        if (verbatim) {
            std::memcpy(row, data + c.at, layout.rowBytes());  // stored as delivered
            c.at += layout.rowBytes();
        } else if (!readRow(c, h, h.width * layout.channels, wide, row)) {
            // The caller's buffer may be partly filled by now, so the error decides whether its
            // contents count.
            return answer.error = "bad PNM samples", answer;
        }
        if (layout.channels == 3 && request.bgr) swapRedAndBlue(row, layout.width, layout.depth);
    }
    return answer;
}

}  // namespace paperon::platform::samples
