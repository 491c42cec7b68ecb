// The ASCIIHexDecode, ASCII85Decode and RunLengthDecode stages of a decoding
// chain. Each holds at most a few bytes between pieces, so a digit group or a
// run may span two of them.
#include <cstdint>
#include <cstdio>

#include "streams/pdf_decode_stage.h"
#include "streams/pdf_filter.h"
#include "support/pdf_message.h"

namespace {

bool IsBlank(unsigned char c) {
    return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

// Collects output bytes and hands them on a piece at a time.
class ByteStage : public PdfDecodeStage {
  public:
    using PdfDecodeStage::PdfDecodeStage;
    long start() { return PDF_OK; }

  protected:
    long Out(unsigned char byte) {
        out_[size_++] = byte;
        return size_ == kPdfDecodePiece ? Flush() : PDF_OK;
    }
    long Flush() {
        long status = size_ ? Emit(out_, size_) : PDF_OK;
        size_ = 0;
        return status;
    }
    // The end of the data: what is held goes on, then the next stage ends.
    long End(long status) {
        if (status == PDF_OK) status = Flush();
        return status == PDF_OK ? next->Finish() : status;
    }
    // `what` may hold one %u or %02x, for `number`.
    long Damaged(const char* what, unsigned number = 0) {
        char text[96];
        std::snprintf(text, sizeof text, what, number);
        PDF_Message_Set(chain_.messages, PDF_ERR_FLATE_DATA, PDF_SEVERITY_ERROR, "%s", text);
        return PDF_ERR_FLATE_DATA;
    }
    bool ended_ = false;  // bytes after the end marker are ignored

  private:
    size_t size_ = 0;
    unsigned char out_[kPdfDecodePiece];
};

// Pairs of hex digits, blanks between them; '>' ends the data, and a last
// lone digit stands for its pair with 0.
class AsciiHexStage final : public ByteStage {
  public:
    using ByteStage::ByteStage;
    long Put(const unsigned char* bytes, size_t length) override {
        for (size_t i = 0; i < length && !ended_; ++i) {
            const unsigned char c = bytes[i];
            if (IsBlank(c)) continue;
            if (c == '>') {
                ended_ = true;
                break;
            }
            const int digit = Digit(c);
            if (digit < 0)
                return Damaged("ASCIIHex data holds the byte 0x%02x, which is no hex digit", c);
            if (high_ < 0) {
                high_ = digit;
            } else if (long status = Out(static_cast<unsigned char>(high_ << 4 | digit));
                       status != PDF_OK) {
                return status;
            } else {
                high_ = -1;
            }
        }
        return PDF_OK;
    }
    long Finish() override {
        return End(high_ >= 0 ? Out(static_cast<unsigned char>(high_ << 4)) : PDF_OK);
    }

  private:
    static int Digit(unsigned char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    int high_ = -1;
};

// Groups of five digits '!' to 'u' for four bytes, 'z' for four zero bytes,
// blanks anywhere; "~>" ends the data, and a last group of n digits (2 to 4)
// gives n - 1 bytes.
class Ascii85Stage final : public ByteStage {
  public:
    using ByteStage::ByteStage;
    long Put(const unsigned char* bytes, size_t length) override {
        for (size_t i = 0; i < length && !ended_; ++i) {
            const unsigned char c = bytes[i];
            if (IsBlank(c)) continue;
            if (c == '~') {
                ended_ = true;  // '>' should follow; what does is not read
                break;
            }
            long status = c == 'z' ? Zeros() : Digit(c);
            if (status != PDF_OK) return status;
        }
        return PDF_OK;
    }
    long Finish() override {
        if (digits_ == 1) return Damaged("ASCII85 data ends with a group of one digit");
        long status = PDF_OK;
        if (digits_ > 1) {
            const unsigned kept = digits_ - 1;
            for (; digits_ < 5; ++digits_) value_ = value_ * 85 + 84;  // padded with 'u'
            if (value_ > UINT32_MAX)
                return Damaged("ASCII85 data ends with a group beyond 32 bits");
            for (unsigned k = 0; k < kept && status == PDF_OK; ++k) status = Out(Byte(k));
        }
        return End(status);
    }

  private:
    unsigned char Byte(unsigned k) const {
        return static_cast<unsigned char>(value_ >> (24 - 8 * k));
    }
    long Zeros() {
        if (digits_ != 0) return Damaged("ASCII85 data holds z inside a group");
        long status = PDF_OK;
        for (int k = 0; k < 4 && status == PDF_OK; ++k) status = Out(0);
        return status;
    }
    long Digit(unsigned char c) {
        if (c < '!' || c > 'u')
            return Damaged("ASCII85 data holds the byte 0x%02x, which is no base-85 digit", c);
        value_ = value_ * 85 + (c - '!');
        if (++digits_ < 5) return PDF_OK;
        if (value_ > UINT32_MAX) return Damaged("ASCII85 data holds a group beyond 32 bits");
        long status = PDF_OK;
        for (unsigned k = 0; k < 4 && status == PDF_OK; ++k) status = Out(Byte(k));
        value_ = 0;
        digits_ = 0;
        return status;
    }
    uint64_t value_ = 0;
    unsigned digits_ = 0;
};

// A length byte, then 1 to 128 bytes copied (0 to 127) or one byte repeated
// 2 to 128 times (129 to 255); 128 ends the data.
class RunLengthStage final : public ByteStage {
  public:
    using ByteStage::ByteStage;
    long Put(const unsigned char* bytes, size_t length) override {
        for (size_t i = 0; i < length && !ended_; ++i) {
            const unsigned char c = bytes[i];
            long status = PDF_OK;
            if (literal_ > 0) {
                --literal_;
                status = Out(c);
            } else if (repeat_ > 0) {
                for (; repeat_ > 0 && status == PDF_OK; --repeat_) status = Out(c);
            } else if (c < 128) {
                literal_ = c + 1u;
            } else if (c > 128) {
                repeat_ = 257u - c;
            } else {
                ended_ = true;
            }
            if (status != PDF_OK) return status;
        }
        return PDF_OK;
    }
    long Finish() override {
        if (literal_ > 0 || repeat_ > 0)
            return Damaged("RunLength data ends inside a run of %u bytes", literal_ + repeat_);
        return End(PDF_OK);
    }

  private:
    unsigned literal_ = 0, repeat_ = 0;
};

}  // namespace

long PdfMakeByteStage(const PdfDecodeChain& chain, uint8_t filter, PdfDecodeStage** out) {
    switch (filter) {
        case PDF_FILTER_ASCII_HEX:
            return PdfMakeDecodeStage<AsciiHexStage>(chain.memory, out, chain);
        case PDF_FILTER_ASCII85:
            return PdfMakeDecodeStage<Ascii85Stage>(chain.memory, out, chain);
        case PDF_FILTER_RUN_LENGTH:
            return PdfMakeDecodeStage<RunLengthStage>(chain.memory, out, chain);
        default:
            return PDF_ERR_ARGUMENT;
    }
}
