// A test-side MQ decoder written from the decoding procedure of the
// standard (INITDEC, DECODE, BYTEIN): the oracle the encoder's output is
// decoded with. Past the end of the data it reads 0xFF. It remembers how far
// into the data it has looked, and its registers can be carried over to a
// decoder of another copy of the data, such as a cut one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace jp2test {

class MqReferenceDecoder {
  public:
    struct Context {
        int state = 0;
        int mps = 0;
    };
    struct Registers {
        size_t bp;
        uint32_t a, c;
        int ct;
    };

    MqReferenceDecoder(const unsigned char* data, size_t size) : data_(data), size_(size) {
        c_ = static_cast<uint32_t>(byte(0)) << 16;
        bp_ = 0;
        byteIn();
        c_ <<= 7;
        ct_ -= 7;
        a_ = 0x8000;
    }

    int decode(Context& cx) {
        const Entry& e = kTable[cx.state];
        int d;
        a_ -= e.qe;
        if ((c_ >> 16) < e.qe) {
            // LPS exchange
            if (a_ < e.qe) {
                a_ = e.qe;
                d = cx.mps;
                cx.state = e.nmps;
            } else {
                a_ = e.qe;
                d = 1 - cx.mps;
                if (e.flip) cx.mps = 1 - cx.mps;
                cx.state = e.nlps;
            }
            renorm();
        } else {
            c_ -= e.qe << 16;
            if ((a_ & 0x8000) == 0) {
                if (a_ < e.qe) {
                    d = 1 - cx.mps;
                    if (e.flip) cx.mps = 1 - cx.mps;
                    cx.state = e.nlps;
                } else {
                    d = cx.mps;
                    cx.state = e.nmps;
                }
                renorm();
            } else {
                d = cx.mps;
            }
        }
        return d;
    }

    // One past the furthest byte looked at (0xFF padding included).
    size_t reach() const { return reach_; }
    Registers registers() const { return {bp_, a_, c_, ct_}; }
    // REQUIRES: `r` comes from a decoder whose data agrees with this one's
    // up to its reach, which this decoder takes over.
    void restore(const Registers& r, size_t reach) {
        bp_ = r.bp;
        a_ = r.a;
        c_ = r.c;
        ct_ = r.ct;
        reach_ = reach;
    }

  private:
    struct Entry {
        uint32_t qe;
        int nmps, nlps, flip;
    };
    static constexpr Entry kTable[47] = {
        {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
        {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
        {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
        {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
        {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
        {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
        {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
        {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
        {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
        {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
        {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
        {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
    };

    unsigned byte(size_t i) {
        reach_ = std::max(reach_, i + 1);
        return i < size_ ? data_[i] : 0xFF;
    }

    void byteIn() {
        if (byte(bp_) == 0xFF) {
            if (byte(bp_ + 1) > 0x8F) {
                c_ += 0xFF00;
                ct_ = 8;
            } else {
                ++bp_;
                c_ += byte(bp_) << 9;
                ct_ = 7;
            }
        } else {
            ++bp_;
            c_ += byte(bp_) << 8;
            ct_ = 8;
        }
    }

    void renorm() {
        do {
            if (ct_ == 0) byteIn();
            a_ <<= 1;
            c_ <<= 1;
            --ct_;
        } while ((a_ & 0x8000) == 0);
    }

    const unsigned char* data_;
    size_t size_;
    size_t bp_ = 0;
    size_t reach_ = 0;
    uint32_t a_ = 0, c_ = 0;
    int ct_ = 0;
};

}  // namespace jp2test
