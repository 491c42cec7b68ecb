// Raw sample rows with their predictors undone, handed to a line callback one
// stored row at a time. Shared by the raw decoder (rows straight from the
// data) and the Flate decoder (rows as they are inflated).
#pragma once

#include <cstdint>

#include "mrc/decoders.h"

namespace mrc::decode {

class RawRows {
  public:
    RawRows(JPM_Memory_S* memory, JPM_Callback_Line callback, void* param)
        : memory_(memory), callback_(callback), param_(param) {}
    ~RawRows();
    RawRows(const RawRows&) = delete;
    RawRows& operator=(const RawRows&) = delete;

    // Checks colour space (-39), predictor (-99 bitonal, -306 unknown) and
    // sizes; allocates the row buffers (-72). `stored` rows of StoredBytes()
    // then go to Deliver in order.
    long Setup(uint64_t width, uint64_t height, long predictor, long colourspace);
    uint64_t RowBytes() const { return rowBytes_; }
    uint64_t StoredBytes() const { return rowBytes_ + (png_ ? 1 : 0); }
    uint64_t Height() const { return height_; }

    // Undoes the predictor of the next stored row and passes it on.
    long Deliver(const unsigned char* stored);
    uint64_t Delivered() const { return row_; }

  private:
    void UndoPng(const unsigned char* stored);

    JPM_Memory_S* memory_;
    JPM_Callback_Line callback_;
    void* param_;
    uint64_t width_ = 0;
    uint64_t height_ = 0;
    uint64_t rowBytes_ = 0;
    uint64_t bytesPerPixel_ = 1;
    uint64_t lastComponent_ = 0;
    long predictor_ = 0;
    bool png_ = false;
    bool complement_ = false;
    unsigned char* current_ = nullptr;
    unsigned char* previous_ = nullptr;  // PNG only: the row above, zeros at first
    uint64_t row_ = 0;
};

}  // namespace mrc::decode
