// T.4/T.6 layers: from a box into a mask image, and from memory to a line
// callback. Both hand the decoder a bit-reversed copy of the data, so the
// caller's bytes are never written.
#include <algorithm>

#include "decoders/decoder_internal.h"
#include "decoders/object_image_record.h"
#include "runtime/memory_helpers.h"

namespace {

using mrc::decode::FillBits;

// Decodes fax data row by row through JPM_Fax_Decode_Image, which hands each row to a callback as
// run lengths of alternating colour. JPM_Decode_fax reads a box and lets PaintMaskRow paint the
// visible part into a mask; JPM_Decode_fax_buffer takes bytes in memory and lets DeliverPackedRow
// pack each row for the caller's line callback. Both check the coder first, then fill the
// parameters through BaseParams and pass their own state as row_param. That state and the reversed
// copy live in the entry point until the decoder returns.
bool IsFaxCoder(long coder) { return coder >= JPM_CODER_T4_MH && coder <= JPM_CODER_T6_MMR; }

// The most bytes `rows` rows of `width` pixels can take: no code is longer
// than 13 bits and every code covers at least one pixel, so two bytes a
// pixel, with an EOL, a tag and fill bits a row.
uint64_t FaxDataCap(uint64_t width, uint64_t rows) { return width * rows * 2 + rows * 8 + 4096; }

// Each byte is read before its place is written, so out and in may be the same buffer, as in
// JPM_Decode_fax.
void ReverseBits(unsigned char* out, const unsigned char* in, uint64_t size) {
    for (uint64_t i = 0; i < size; ++i) out[i] = mrc::decode::kBitReverse[in[i]];
}

JPM_Fax_Decode_Params_S BaseParams(JPM_Memory_S* memory, const unsigned char* data, uint64_t size,
                                   uint64_t width, uint64_t height, long coder) {
    // Fields not set here stay zero. The box path leaves byte_align and end_of_line that way; the
    // memory path sets them afterwards.
    JPM_Fax_Decode_Params_S p{};
    p.size = size;
    p.data = data;
    p.width = width;
    p.height = height;
    // The fax type falls as the coder number rises, so this holds only for coders IsFaxCoder has
    // let through.
    p.fax_type = 4 - coder;
    p.alloc = mrc::decode::MemoryAlloc;
    p.alloc_param = memory;
    p.free = mrc::decode::MemoryFree;
    p.free_param = memory;
    return p;
}

// ---- into a mask image ----------------------------------------------------

struct MaskPainter {
    JPM_Object_Image_S* mask;
    uint64_t codestreamWidth;
    uint64_t horizontalOffset;
    uint64_t verticalOffset;
    uint64_t visibleWidth;
    bool paintBlack;  // polarity set: decoded black runs are painted
};

// Runs at even indexes are white and at odd indexes black. The row is first filled with ones (255
// in grey), then the runs of the chosen colour are painted as zeros. With left 10, right 30 and
// runs 5, 12, 20, painting black takes the run from 5 to 17 and clears mask pixels 0 to 6.
long PaintMaskRow(const uint32_t* runs, uint64_t row, void* param) {
    const auto& s = *static_cast<MaskPainter*>(param);
    // Rows outside the target return 0 so that decoding goes on. The first test keeps the
    // subtraction in the second from wrapping.
    if (row < s.verticalOffset || row - s.verticalOffset >= s.mask->height) return 0;
    const bool grey = s.mask->colourspace == JPM_COLOURSPACE_GREY;
    unsigned char* out = s.mask->buffer + (row - s.verticalOffset) * mrc::RowBytes(s.mask);
    if (grey)
        std::memset(out, 255, s.visibleWidth);
    else
        FillBits(out, 0, s.visibleWidth, true);

    const uint64_t left = s.horizontalOffset, right = s.horizontalOffset + s.visibleWidth;
    uint64_t x = 0;
    // Ends once the window or the row is covered, so no run beyond the codestream width is read.
    for (uint64_t i = 0; x < right && x < s.codestreamWidth; ++i) {
        const uint64_t start = x;
        x += runs[i];
        if (((i & 1) != 0) != s.paintBlack) continue;
        const uint64_t from = std::max(start, left) - left;
        const uint64_t to = std::min(x, right);
        // Skips empty runs and runs wholly left of the window, where to - left would wrap: a run
        // from 2 to 8 with left 10 gives from 0 and to 8.
        if (to <= left + from) continue;
        if (grey)
            std::memset(out + from, 0, to - left - from);
        else
            FillBits(out, from, to - left, false);
    }
    return 0;
}

// ---- to a line callback ---------------------------------------------------

struct LineSink {
    unsigned char* row;
    uint64_t rowBytes;
    uint64_t width;
    JPM_Callback_Line callback;
    void* param;
    // Kept apart from the decoder's own result, so a stop asked for by the callback can be told
    // from damaged data.
    long callbackStatus;
};

// Packs the runs, 1 = black, the bits past the width set as the grey
// packing of the engine sets them.
long DeliverPackedRow(const uint32_t* runs, uint64_t row, void* param) {
    auto& s = *static_cast<LineSink*>(param);
    // One buffer serves all rows, so the old bits must go first, and the callback can use the row
    // only during its call.
    std::memset(s.row, 0, s.rowBytes);
    uint64_t x = 0;
    for (uint64_t i = 0; x < s.width; ++i) {
        const uint64_t start = x;
        // Clamping keeps a run that overshoots the width inside the buffer. With width 10 and runs
        // 3, 4, 3, bits 3 to 6 are set as black and bits 10 to 15 as padding.
        x = std::min<uint64_t>(x + runs[i], s.width);
        if (i & 1) FillBits(s.row, start, x, true);
    }
    FillBits(s.row, s.width, s.rowBytes * 8, true);
    s.callbackStatus = s.callback(s.row, 0, 0, row, 0, s.width, s.param);
    return s.callbackStatus;
}

}  // namespace

long JPM_Decode_fax(JPM_Object_Image_S* mask, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                    uint64_t width, uint64_t height, uint64_t horizontal_offset,
                    uint64_t vertical_offset, int polarity, long coder, JPM_Box_S* box) {
    if (!IsFaxCoder(coder)) return JPM_ERROR_CODER;
    if (mask == nullptr) return 0;
    uint64_t size = 0;
    if (box != nullptr)
        if (long status = JPM_Box_Get_Data_Size(box, memory, read_data, &size); status != 0)
            return status;
    // A missing or empty box is no error: the image counts as 0 x 0 and the mask only gets its
    // base colour.
    if (size == 0) width = height = 0;
    const auto window = mrc::decode::VisibleWindow(width, height, horizontal_offset,
                                                   vertical_offset, mask->width, mask->height);
    // Done before the limits are checked and the data is read, so a later failure leaves a mask
    // with its base colour and whatever rows were painted.
    JPM_Object_Image_Set_Base_Colour(mask, window.width, window.height);
    if (window.Empty() || mask->buffer == nullptr) return 0;

    // Rows below the target are never needed.
    const uint64_t rows = vertical_offset + window.height;
    if (width > JPM_FAX_MAX_WIDTH || !mrc::decode::PixelsAllowed(width, rows))
        return JPM_ERROR_DECODING;
    // Bounds the copy by what the needed rows can use, not by the box: 1728 pixels by 100 rows
    // read at most 350496 bytes.
    const uint64_t wanted = std::min(size, FaxDataCap(width, rows));
    auto* data = mrc::AllocArray<unsigned char>(memory, wanted);
    if (data == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    uint64_t got = 0;
    long status = JPM_Box_Get_Data(box, memory, read_data, 0, wanted, &got, data);
    if (status == 0) {
        ReverseBits(data, data, wanted);
        MaskPainter painter{mask,         width,        horizontal_offset, vertical_offset,
                            window.width, polarity != 0};
        JPM_Fax_Decode_Params_S p = BaseParams(memory, data, wanted, width, rows, coder);
        p.row = PaintMaskRow;
        p.row_param = &painter;
        if (JPM_Fax_Decode_Image(&p) != 0) status = JPM_ERROR_DECODING;
    }
    const long released = mrc::FreeAndClear(memory, &data);
    return status != 0 ? status : released;
}

long JPM_Decode_fax_buffer(JPM_Memory_S* memory, const unsigned char* data, uint64_t size,
                           uint64_t /*capacity*/, uint64_t width, uint64_t height, int byte_align,
                           int end_of_line, long coder, long colourspace,
                           JPM_Callback_Line callback, void* param) {
    if (data == nullptr) return 0;
    if (colourspace != JPM_COLOURSPACE_BITONAL || !IsFaxCoder(coder)) return JPM_ERROR_CODER;
    if (callback == nullptr || size == 0) return JPM_ERROR_DECODING;
    // Must precede the limit check and the row size below; the default gives rows of 216 bytes.
    if (width == 0) width = 1728;
    if (width > JPM_FAX_MAX_WIDTH || !mrc::decode::PixelsAllowed(width, height))
        return JPM_ERROR_DECODING;

    LineSink sink{nullptr, (width + 7) / 8, width, callback, param, 0};
    auto* copy = mrc::AllocArray<unsigned char>(memory, size);
    sink.row = mrc::AllocArray<unsigned char>(memory, sink.rowBytes);
    long status = JPM_ERROR_OUT_OF_MEMORY;
    // If either allocation fails, the decode is skipped and the out-of-memory status stands, but
    // both releases below still run.
    if (copy != nullptr && sink.row != nullptr) {
        ReverseBits(copy, data, size);
        JPM_Fax_Decode_Params_S p = BaseParams(memory, copy, size, width, height, coder);
        p.byte_align = byte_align;
        p.end_of_line = end_of_line;
        p.row = DeliverPackedRow;
        p.row_param = &sink;
        status = JPM_Fax_Decode_Image(&p);
        // The callback's status goes back unchanged and wins over the decoder's, which is reduced
        // to JPM_ERROR_DECODING.
        if (sink.callbackStatus != 0)
            status = sink.callbackStatus;
        else if (status != 0)
            status = JPM_ERROR_DECODING;
    }
    // Both buffers are released before any return; a release failure is reported only if decoding
    // succeeded.
    const long releasedRow = mrc::FreeAndClear(memory, &sink.row);
    const long releasedCopy = mrc::FreeAndClear(memory, &copy);
    if (status != 0) return status;
    return releasedRow != 0 ? releasedRow : releasedCopy;
}
