// One stage of a piecewise decoding chain (pdf_decode_pieces.h): it takes its
// input in pieces and hands its output to the next stage, the last to the
// caller's sink. Stages live in blocks of the file's allocator.
#pragma once

#include <new>

#include "streams/pdf_decode_pieces.h"
#include "support/pdf_memory.h"

// The most one stage hands on at a time: at least the longest LZW string.
inline constexpr size_t kPdfDecodePiece = 1 << 13;

struct PdfDecodeChain {
    PDF_Memory_S* memory;
    PDF_Message_S* messages;  // null: failures are told to no one
    uint64_t budget;          // what any one stage may put out
    PdfDecodeResult* result;
};

class PdfDecodeStage {
  public:
    explicit PdfDecodeStage(const PdfDecodeChain& chain) : chain_(chain) {}
    virtual ~PdfDecodeStage() = default;
    virtual long Put(const unsigned char* bytes, size_t length) = 0;
    // The input has ended: put out what is held, then finish the next stage.
    virtual long Finish() = 0;
    PdfDecodeStage* next = nullptr;

  protected:
    long Emit(const unsigned char* bytes, size_t length) {
        if (length > chain_.budget - emitted_) return TooLarge(chain_.budget);
        emitted_ += length;
        return next->Put(bytes, length);
    }
    long TooLarge(uint64_t cap) {
        chain_.result->overCap = true;
        chain_.result->limit = cap;
        return PDF_ERR_FLATE_DATA;
    }
    const PdfDecodeChain& chain_;

  private:
    uint64_t emitted_ = 0;
};

// A stage of type T in a block of the allocator, then its start().
template <typename T, typename... Args>
long PdfMakeDecodeStage(PDF_Memory_S* memory, PdfDecodeStage** out, Args&&... args) {
    void* block = PDF_Memory_Alloc(memory, sizeof(T));
    if (!block) return PDF_ERR_OUT_OF_MEMORY;
    T* stage = new (block) T(args...);
    *out = stage;
    return stage->start();
}

// The ASCIIHexDecode, ASCII85Decode or RunLengthDecode stage for `filter`.
long PdfMakeByteStage(const PdfDecodeChain& chain, uint8_t filter, PdfDecodeStage** out);
