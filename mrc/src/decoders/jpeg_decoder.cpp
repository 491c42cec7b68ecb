// Baseline JPEG layers through libjpeg (all of it behind jpeg_decode_shim.c):
// from a box through a refilling 4095-byte source into an image target, or
// from memory to a line callback.
#include <algorithm>

#include "decoders/decoder_internal.h"
#include "decoders/jpeg_decode_shim.h"
#include "decoders/object_image_record.h"
#include "runtime/memory_helpers.h"

namespace {

// Decodes JPEG layers row by row, with JpegDecode owning the libjpeg record and the single row
// buffer. The box path pulls its input through FillFromBox, copies the visible part of each row
// into the image and converts the colours in place at the end. The memory path passes each row
// straight to the callback. In both, Begin must succeed before rows are read, and rows come
// strictly from the top, so those above a window are decoded and dropped.
constexpr uint64_t kSourceBuffer = 4095;

// Reads the box's data 4095 bytes at a time from an advancing offset.
struct BoxSource {
    JPM_Box_S* box;
    JPM_Memory_S* memory;
    JPM_Read_Data_S* readData;
    uint64_t offset;
    unsigned char buffer[kSourceBuffer];
};

long FillFromBox(uint64_t skip, const unsigned char** bytes, size_t* length, void* param) {
    auto& s = *static_cast<BoxSource*>(param);
    // The offset already lies past the last block, so the skip counts from there: after a first
    // block of 4095 bytes, a skip of 4000 reads next at 8095.
    s.offset += skip;
    uint64_t read = 0;
    JPM_Box_Get_Data(s.box, s.memory, s.readData, s.offset, kSourceBuffer, &read, s.buffer);
    if (read == 0) return 1;  // no more data: libjpeg fails the decode
    s.offset += read;
    *bytes = s.buffer;
    *length = static_cast<size_t>(read);
    return 0;
}

// The decoder record and a row buffer, released on every path.
class JpegDecode {
  public:
    explicit JpegDecode(JPM_Memory_S* memory) : memory_(memory) {}
    // Ending comes before freeing, since the libjpeg state lives inside the record.
    ~JpegDecode() {
        if (decoder_ != nullptr) mrc_jpeg_decoder_end(decoder_);
        mrc::FreeAndClear(memory_, &decoder_);
        mrc::FreeAndClear(memory_, &row_);
    }
    JpegDecode(const JpegDecode&) = delete;
    JpegDecode& operator=(const JpegDecode&) = delete;

    // Call once per object. On failure, whatever was allocated is left to the destructor.
    long Begin(mrc_jpeg_fill fill, void* param, const unsigned char* data, uint64_t size) {
        decoder_ =
            static_cast<mrc_jpeg_decoder*>(JPM_Memory_Alloc(memory_, mrc_jpeg_decoder_size()));
        if (decoder_ == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
        if (mrc_jpeg_decoder_begin(decoder_, fill, param, data, static_cast<size_t>(size),
                                   &info_) != 0)
            return JPM_ERROR_DECODING;
        // One channel must come out grey, three RGB.
        const bool grey = info_.components == 1 && info_.colourspace == 1;
        const bool rgb = info_.components == 3 && info_.colourspace == 2;
        if (!grey && !rgb) return JPM_ERROR_DECODING;
        // The row size is known only after the header has been read.
        row_ = mrc::AllocArray<unsigned char>(memory_, RowBytes());
        return row_ == nullptr ? JPM_ERROR_OUT_OF_MEMORY : 0;
    }
    long ReadRow() { return mrc_jpeg_decoder_read_row(decoder_, row_); }
    const mrc_jpeg_info& Info() const { return info_; }
    const unsigned char* Row() const { return row_; }
    uint64_t RowBytes() const { return static_cast<uint64_t>(info_.components) * info_.width; }

  private:
    JPM_Memory_S* memory_;
    mrc_jpeg_decoder* decoder_ = nullptr;
    unsigned char* row_ = nullptr;
    mrc_jpeg_info info_{};
};

}  // namespace

long JPM_Decode_jpg(JPM_Object_Image_S* image, JPM_Object_Image_S* mask, JPM_Memory_S* memory,
                    JPM_Read_Data_S* read_data, uint64_t horizontal_offset,
                    uint64_t vertical_offset, int /*polarity*/, long colourspace, long channels,
                    JPM_Box_S* box, const unsigned char* profile) {
    // This decoder fills images only, so a call with a mask succeeds without doing anything.
    if (image == nullptr || mask != nullptr || image->width == 0 || image->height == 0) return 0;
    if (box == nullptr || image->buffer == nullptr) return JPM_ERROR_DECODING;
    // The target takes whole bytes a sample, as many a pixel as the codestream has.
    const uint64_t targetComponents = mrc::Components(image);
    // One channel may go into a three-component image, as the conversion expands it; three into
    // one is refused.
    if (image->colourspace == JPM_COLOURSPACE_BITONAL || channels < 1 ||
        static_cast<uint64_t>(channels) > targetComponents)
        return JPM_ERROR_DECODING;

    auto* source = mrc::AllocRecord<BoxSource>(memory);
    if (source == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    *source = BoxSource{box, memory, read_data, 0, {}};
    long status = 0;
    mrc::decode::Window window;
    {
        // This scope ends the decoder before the source it reads from is freed below.
        JpegDecode jpeg(memory);
        status = jpeg.Begin(FillFromBox, source, nullptr, 0);
        // The codestream must have exactly the stated channels, as the byte counts below use that
        // number.
        if (status == 0 && jpeg.Info().components != channels) status = JPM_ERROR_DECODING;
        if (status == 0) {
            window =
                mrc::decode::VisibleWindow(jpeg.Info().width, jpeg.Info().height, horizontal_offset,
                                           vertical_offset, image->width, image->height);
            JPM_Object_Image_Set_Base_Colour(image, window.width, window.height);
            const uint64_t rowBytes = mrc::RowBytes(image);
            const uint64_t copy = static_cast<uint64_t>(channels) * window.width;
            // Three channels at offset 10 skip 30 bytes of each decoded row.
            const uint64_t skip = static_cast<uint64_t>(channels) * horizontal_offset;
            // At offset 100 with a window 50 high, 150 rows are read and rows 100 to 149 are
            // stored as 0 to 49. Rows below the window are not decoded.
            for (uint64_t y = 0;
                 status == 0 && !window.Empty() && y < vertical_offset + window.height; ++y) {
                status = jpeg.ReadRow();
                if (status == 0 && y >= vertical_offset)
                    std::memcpy(image->buffer + (y - vertical_offset) * rowBytes, jpeg.Row() + skip,
                                copy);
            }
        }
    }
    const long released = mrc::FreeAndClear(memory, &source);
    if (status != 0) return status;
    if (released != 0) return released;
    if (window.Empty()) return 0;
    // The rows hold `channels` packed samples a pixel until this expands them to the target's
    // count.
    return JPM_Misc_Convert(colourspace, channels, image->colourspace,
                            static_cast<long>(targetComponents), image->buffer, window.width,
                            window.height, image->width, profile);
}

long JPM_Decode_jpg_buffer(JPM_Memory_S* memory, const unsigned char* data, uint64_t size,
                           uint64_t width, uint64_t height, long /*unused*/,
                           JPM_Callback_Line callback, void* param) {
    if (width == 0 || height == 0 || callback == nullptr) return 0;
    if (data == nullptr || size == 0) return JPM_ERROR_DECODING;
    JpegDecode jpeg(memory);
    if (long status = jpeg.Begin(nullptr, nullptr, data, size); status != 0) return status;
    // The size must match exactly, because the callback is told `width` pixels for each row.
    if (jpeg.Info().width != width || jpeg.Info().height != height) return JPM_ERROR_DECODING;
    const uint64_t last = static_cast<uint64_t>(jpeg.Info().components) - 1;
    for (uint64_t y = 0; y < height; ++y) {
        if (long status = jpeg.ReadRow(); status != 0) return status;
        // The row buffer is reused, so the callback must take what it needs before returning. A
        // non-zero result stops the decode and is returned.
        if (long status = callback(jpeg.Row(), 0, last, y, 0, width, param); status != 0)
            return status;
    }
    return 0;
}
