// A plain MQ encoder written from the standard's flow charts, used by the
// tests to make arithmetic-coded data for the decoders. It is checked
// against the standard's own test sequence before it is trusted.
#pragma once

#include <cstdint>
#include <vector>

namespace jbig2test {

// Turns pairs of context and bit into MQ arithmetic-coded bytes, keeping an adaptive state and a
// likelier bit for each context. encode takes the likely or the unlikely path, which narrows the
// interval width a_ and may move its base c_; renorm then shifts both, and byteOut moves finished
// bits to out_. Integers and identifiers are split into such pairs first. finish alters the
// registers, so it comes once and last.
class MqTestEncoder {
  public:
    explicit MqTestEncoder(size_t contexts = 0x40000) : index_(contexts, 0), mps_(contexts, 0) {}

    void encode(uint32_t cx, int d) {
        if (d == mps_[cx])
            codeMps(cx);
        else
            codeLps(cx);
    }

    // IAx of the standard; oob writes the out-of-band value.
    void encodeInteger(uint32_t base, int64_t value, bool oob = false) {
        // The leading 1 keeps prefixes of different length apart: 0 and 00 lead to base + 2 and
        // base + 4. From 256 on only the last eight bits stay, under a fixed ninth, so the
        // contexts end at base + 511.
        uint32_t prev = 1;
        auto bit = [&](int d) {
            encode(base + prev, d);
            prev = prev < 256 ? (prev << 1) | static_cast<uint32_t>(d)
                              : (((prev << 1) | static_cast<uint32_t>(d)) & 0xFF) | 0x100;
        };
        if (oob) {
            // Sign 1 with magnitude 0 is free for this, since a plain zero is coded with sign 0.
            bit(1), bit(0), bit(0), bit(0);
            return;
        }
        uint64_t magnitude = static_cast<uint64_t>(value < 0 ? -value : value);
        bit(value < 0 ? 1 : 0);
        static const unsigned bits[6] = {2, 4, 6, 8, 12, 32};
        static const uint64_t low[6] = {0, 4, 20, 84, 340, 4436};
        unsigned cls = 0;
        while (cls < 5 && magnitude >= low[cls + 1]) ++cls;
        // For -25 the class is 2, as 20 <= 25 < 84: sign 1, prefix 110, then 25 - 20 = 5 in six
        // bits. The last class needs no closing 0, as no longer prefix exists.
        for (unsigned i = 0; i < cls; ++i) bit(1);
        if (cls < 5) bit(0);
        uint64_t rest = magnitude - low[cls];
        for (unsigned i = bits[cls]; i-- > 0;) bit(static_cast<int>((rest >> i) & 1));
    }

    void encodeIaid(uint32_t base, uint32_t value, unsigned codeLength) {
        uint32_t prev = 1;
        for (unsigned i = codeLength; i-- > 0;) {
            int d = static_cast<int>((value >> i) & 1);
            encode(base + prev, d);
            prev = (prev << 1) | static_cast<uint32_t>(d);
        }
    }

    // Ends the data with FF AC.
    std::vector<unsigned char> finish() {
        // The final value must stay below the interval's upper end, so setting the low 16 bits is
        // followed by a step back of 0x8000 if it reaches that end.
        uint32_t temp = c_ + a_;
        c_ |= 0xFFFF;
        if (c_ >= temp) c_ -= 0x8000;
        c_ <<= ct_;
        byteOut();
        c_ <<= ct_;
        byteOut();
        if (last() != 0xFF) out_.push_back(0xFF);
        out_.push_back(0xAC);
        return out_;
    }

  private:
    static constexpr uint32_t kQe[47] = {
        0x5601, 0x3401, 0x1801, 0x0AC1, 0x0521, 0x0221, 0x5601, 0x5401, 0x4801, 0x3801,
        0x3001, 0x2401, 0x1C01, 0x1601, 0x5601, 0x5401, 0x5101, 0x4801, 0x3801, 0x3401,
        0x3001, 0x2801, 0x2401, 0x2201, 0x1C01, 0x1801, 0x1601, 0x1401, 0x1201, 0x1101,
        0x0AC1, 0x09C1, 0x08A1, 0x0521, 0x0441, 0x02A1, 0x0221, 0x0141, 0x0111, 0x0085,
        0x0049, 0x0025, 0x0015, 0x0009, 0x0005, 0x0001, 0x5601};
    static constexpr unsigned char kNmps[47] = {1,  2,  3,  4,  5,  38, 7,  8,  9,  10, 11, 12,
                                                13, 29, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
                                                25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36,
                                                37, 38, 39, 40, 41, 42, 43, 44, 45, 45, 46};
    static constexpr unsigned char kNlps[47] = {1,  6,  9,  12, 29, 33, 6,  14, 14, 14, 17, 18,
                                                20, 21, 14, 14, 15, 16, 17, 18, 19, 19, 20, 21,
                                                22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33,
                                                34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 46};

    unsigned char last() const { return out_.empty() ? 0 : out_.back(); }

    void codeLps(uint32_t cx) {
        uint32_t qe = kQe[index_[cx]];
        a_ -= qe;
        // The unlikely bit normally gets the lower part, qe wide. If the rest is smaller, the
        // parts swap: 0x8000 less 0x5601 leaves 0x29FF, which the unlikely bit then takes.
        if (a_ < qe)
            c_ += qe;
        else
            a_ = qe;
        if (index_[cx] == 0 || index_[cx] == 6 || index_[cx] == 14) mps_[cx] = 1 - mps_[cx];
        index_[cx] = kNlps[index_[cx]];
        renorm();
    }

    void codeMps(uint32_t cx) {
        uint32_t qe = kQe[index_[cx]];
        a_ -= qe;
        // The state adapts only when the width drops below 0x8000; otherwise just the base moves.
        if ((a_ & 0x8000) == 0) {
            if (a_ < qe)
                a_ = qe;
            else
                c_ += qe;
            index_[cx] = kNmps[index_[cx]];
            renorm();
        } else {
            c_ += qe;
        }
    }

    void renorm() {
        do {
            a_ <<= 1;
            c_ <<= 1;
            if (--ct_ == 0) byteOut();
        } while ((a_ & 0x8000) == 0);
    }

    void byteOut() {
        // After FF only seven bits go out, which leaves the next byte's top bit free to take a
        // carry.
        if (last() == 0xFF) {
            emit(c_ >> 20, 0xFFFFF, 7);
        } else if (c_ < 0x8000000) {
            emit(c_ >> 19, 0x7FFFF, 8);
        } else {
            // Bit 27 of c_ is a carry into the byte already written. If that makes it FF, the
            // carry is cleared here because the seven-bit form would otherwise put it out again.
            if (!out_.empty()) ++out_.back();
            if (last() == 0xFF) {
                c_ &= 0x7FFFFFF;
                emit(c_ >> 20, 0xFFFFF, 7);
            } else {
                emit(c_ >> 19, 0x7FFFF, 8);
            }
        }
    }

    void emit(uint32_t byte, uint32_t mask, int ct) {
        out_.push_back(static_cast<unsigned char>(byte));
        c_ &= mask;
        ct_ = ct;
    }

    std::vector<unsigned char> index_;
    std::vector<int> mps_;
    std::vector<unsigned char> out_;
    uint32_t a_ = 0x8000;
    uint32_t c_ = 0;
    int ct_ = 12;
};

}  // namespace jbig2test
