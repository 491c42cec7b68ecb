// Reads a bit-reversed T.4/T.6 stream least significant bit first. Bytes past
// the data read as zeros; nothing past it is touched.
#pragma once

#include <cstdint>
#include <cstring>

namespace mrc::fax {

class BitReader {
  public:
    BitReader(const unsigned char* data, uint64_t size) : data_(data), size_(size) {}

    // At least 56 bits are buffered afterwards.
    void Refill() {
        if (pos_ + 8 <= size_) {
            uint64_t word;
            std::memcpy(&word, data_ + pos_, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            word = __builtin_bswap64(word);
#endif
            bits_ |= word << count_;
            pos_ += (63 - count_) >> 3;
            count_ |= 56;
            return;
        }
        while (count_ <= 56) {
            const uint64_t byte = pos_ < size_ ? data_[pos_] : 0;
            bits_ |= byte << count_;
            ++pos_;
            count_ += 8;
        }
    }

    // REQUIRES: n <= the bits buffered (Refill first).
    uint32_t Peek(unsigned n) const { return static_cast<uint32_t>(bits_ & ((1ull << n) - 1)); }
    void Consume(unsigned n) {
        bits_ >>= n;
        count_ -= n;
    }
    uint64_t Buffered() const { return bits_; }

    uint64_t BitPosition() const { return pos_ * 8 - count_; }
    bool AtEnd() const { return BitPosition() >= size_ * 8; }

    void AlignToByte() {
        const unsigned rest = static_cast<unsigned>((8 - BitPosition() % 8) % 8);
        Refill();
        Consume(rest);
    }

  private:
    const unsigned char* data_;
    uint64_t size_;
    uint64_t pos_ = 0;  // next byte to load
    uint64_t bits_ = 0;
    unsigned count_ = 0;  // valid bits in bits_
};

}  // namespace mrc::fax
