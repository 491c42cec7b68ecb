// Flate data inflated once, streaming, never past what the image needs: rows
// go to the raw decoder's predictors as they come out; plain stream data
// (colour space 10) grows a buffer up to the caller's cap.
#include <zlib.h>

#include <algorithm>

#include "decoders/raw_rows.h"
#include "runtime/memory_helpers.h"

namespace {

voidpf ZAlloc(voidpf memory, uInt items, uInt size) {
    uint64_t bytes = 0;
    if (!mrc::CheckedMul(items, size, &bytes)) return Z_NULL;
    return JPM_Memory_Alloc(static_cast<JPM_Memory_S*>(memory), static_cast<size_t>(bytes));
}

void ZFree(voidpf memory, voidpf block) {
    JPM_Memory_Free(static_cast<JPM_Memory_S*>(memory), &block);
}

// An inflate stream over the whole input, ended on every path.
class Inflater {
  public:
    Inflater(JPM_Memory_S* memory, const unsigned char* data, uint64_t size) {
        zs_.zalloc = ZAlloc;
        zs_.zfree = ZFree;
        zs_.opaque = memory;
        zs_.next_in = const_cast<Bytef*>(data);  // zlib never writes its input
        zs_.avail_in = static_cast<uInt>(size);
        status_ = inflateInit(&zs_);
    }
    ~Inflater() { inflateEnd(&zs_); }  // harmless after a failed init
    long InitStatus() const {
        return status_ == Z_OK          ? 0
               : status_ == Z_MEM_ERROR ? JPM_ERROR_OUT_OF_MEMORY
                                        : JPM_ERROR_DECODING;
    }

    // Inflates into out[0..room); *made the bytes written. Returns 0 (more to
    // come), 1 at the stream's end, or a status: -52 damaged or cut data,
    // -72 memory.
    long Step(unsigned char* out, uint64_t room, uint64_t* made) {
        zs_.next_out = out;
        zs_.avail_out = static_cast<uInt>(std::min<uint64_t>(room, 1u << 30));
        const uInt before = zs_.avail_out;
        const int ret = inflate(&zs_, Z_NO_FLUSH);
        *made = before - zs_.avail_out;
        if (ret == Z_STREAM_END) return 1;
        if (ret == Z_OK) return 0;
        if (ret == Z_BUF_ERROR && *made > 0) return 0;
        return ret == Z_MEM_ERROR ? JPM_ERROR_OUT_OF_MEMORY : JPM_ERROR_DECODING;
    }

  private:
    z_stream zs_{};
    int status_ = Z_OK;
};

// 0 when the stream ends without another byte of output, else -52 (or the
// failure met on the way).
long ProbeEnd(Inflater& z) {
    for (;;) {
        unsigned char spare = 0;
        uint64_t made = 0;
        const long step = z.Step(&spare, 1, &made);
        if (made > 0) return JPM_ERROR_DECODING;
        if (step != 0) return step == 1 ? 0 : step;
    }
}

// Image rows: exactly height stored rows; one byte more is -52.
long InflateRows(Inflater& z, mrc::decode::RawRows& rows, JPM_Memory_S* memory) {
    const uint64_t stored = rows.StoredBytes();
    auto* row = mrc::AllocArray<unsigned char>(memory, stored);
    if (row == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    long status = 0;
    uint64_t filled = 0;
    bool ended = false;
    while (status == 0 && !ended) {
        unsigned char spare = 0;
        const bool full = rows.Delivered() == rows.Height();
        uint64_t made = 0;
        const long step =
            full ? z.Step(&spare, 1, &made) : z.Step(row + filled, stored - filled, &made);
        if (step < 0) {
            status = step;
            break;
        }
        ended = step == 1;
        if (full && made > 0) {
            status = JPM_ERROR_DECODING;  // more output than the image holds
            break;
        }
        filled += made;
        if (!full && filled == stored) {
            status = rows.Deliver(row);
            filled = 0;
        }
    }
    if (status == 0 && rows.Delivered() < rows.Height()) status = JPM_ERROR_RAW_SHORT;
    const long released = mrc::FreeAndClear(memory, &row);
    return status != 0 ? status : released;
}

// Plain stream data: the whole output, at most `cap` bytes, in one call.
long InflateWhole(Inflater& z, JPM_Memory_S* memory, uint64_t size, uint64_t cap,
                  JPM_Callback_Line callback, void* param) {
    uint64_t capacity = std::min<uint64_t>(cap, std::max<uint64_t>(2 * size, 1u << 16));
    auto* out = mrc::AllocArray<unsigned char>(memory, capacity);
    if (out == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    uint64_t length = 0;
    long status = 0;
    for (;;) {
        if (length == capacity) {
            if (capacity == cap) {
                // Full at the cap: any further byte means the data is too large.
                status = ProbeEnd(z);
                break;
            }
            const uint64_t grown = std::min<uint64_t>(cap, capacity * 2);
            void* bigger = JPM_Memory_Realloc(memory, out, capacity, grown);
            if (bigger == nullptr) {
                status = JPM_ERROR_OUT_OF_MEMORY;
                break;
            }
            out = static_cast<unsigned char*>(bigger);
            capacity = grown;
        }
        uint64_t made = 0;
        const long step = z.Step(out + length, capacity - length, &made);
        length += made;
        if (step != 0) {
            status = step == 1 ? 0 : step;
            break;
        }
    }
    if (status == 0) status = callback(out, 0, 0, 0, 0, length, param);
    const long released = mrc::FreeAndClear(memory, &out);
    return status != 0 ? status : released;
}

}  // namespace

long JPM_Decode_flate_buffer(JPM_Memory_S* memory, const unsigned char* data, uint64_t size,
                             uint64_t width, uint64_t height, long predictor, long colourspace,
                             JPM_Callback_Line callback, void* param, uint64_t output_cap) {
    if (data == nullptr || width == 0 || callback == nullptr) return 0;
    if (size > 0xFFFFFFFFull) return JPM_ERROR_INVALID_ARGUMENT;
    mrc::decode::RawRows rows(memory, callback, param);
    if (colourspace != JPM_COLOURSPACE_UNSET)
        if (long status = rows.Setup(width, height, predictor, colourspace); status != 0)
            return status;
    Inflater z(memory, data, size);
    if (long status = z.InitStatus(); status != 0) return status;
    if (colourspace == JPM_COLOURSPACE_UNSET)
        return InflateWhole(z, memory, size,
                            output_cap == 0 ? JPM_DECODE_FLATE_DEFAULT_CAP : output_cap, callback,
                            param);
    return InflateRows(z, rows, memory);
}
