// A test-side tier-1 decoder: contexts are counted straight from the
// neighbours' significance (the standard's context tables in their plain
// form), independent of the encoder's state words. It decodes the first
// `passes` coding passes and returns the signed magnitudes found so far
// (and, when asked, those found after each pass). One decoder object
// decodes once.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "coding/mq_reference_decoder.h"

namespace jp2test {

enum class Orientation { LL, HL, LH, HH };

struct T1Result {
    std::vector<int64_t> values;
    bool segmarkOk = true;
};

class T1ReferenceDecoder {
  public:
    T1ReferenceDecoder(uint32_t w, uint32_t h, unsigned planes, uint8_t style, Orientation o)
        : w_(w),
          h_(h),
          p_(planes),
          style_(style),
          o_(o),
          sig_(w * h),
          neg_(w * h),
          visited_(w * h),
          refined_(w * h),
          mag_(w * h) {}

    // The whole state where a pass begins, and how far into the data the
    // passes before it have looked.
    struct PassStart {
        std::vector<uint8_t> sig, neg, visited, refined;
        std::vector<int64_t> mag;
        MqReferenceDecoder::Context cx[19];
        MqReferenceDecoder::Registers mq;
        bool segmarkOk;
        uint64_t reach;
    };

    // `lengths` are the cumulative pass lengths in coding order. `afterPass`, when
    // given, receives the values after each of the passes decoded, and `starts`
    // the state where each pass after the first begins.
    T1Result decode(const std::vector<unsigned char>& data, const std::vector<uint64_t>& lengths,
                    unsigned passes, std::vector<std::vector<int64_t>>* afterPass = nullptr,
                    std::vector<PassStart>* starts = nullptr) {
        T1Result result;
        resetContexts();
        startDecoder(data, 0, firstSegmentEnd(lengths, passes));
        run(data, lengths, 0, passes, &result, afterPass, starts);
        result.values = values();
        return result;
    }

    // The first `passes` passes of `cut`, a prefix of the data `starts` were
    // recorded on (with the same lengths): the same values as decode(cut, ...),
    // which sees no byte from lengths[passes - 1] on. The decode picks up at
    // the last pass start whose state no such byte has shaped, which keeps a
    // sweep over every cut linear.
    T1Result decodeCut(const std::vector<unsigned char>& cut, const std::vector<uint64_t>& lengths,
                       unsigned passes, const std::vector<PassStart>& starts) {
        unsigned from = std::min<unsigned>(passes - 1, static_cast<unsigned>(starts.size()));
        while (from > 0 && starts[from - 1].reach > lengths[passes - 1]) --from;
        if (from == 0) return decode(cut, lengths, passes);
        const PassStart& start = starts[from - 1];
        sig_ = start.sig;
        neg_ = start.neg;
        visited_ = start.visited;
        refined_ = start.refined;
        mag_ = start.mag;
        std::copy(std::begin(start.cx), std::end(start.cx), cx_);
        startDecoder(cut, 0, firstSegmentEnd(lengths, passes));
        mq_->restore(start.mq, start.reach);
        reach_ = start.reach;
        T1Result result;
        result.segmarkOk = start.segmarkOk;
        run(cut, lengths, from, passes, &result, nullptr, nullptr);
        result.values = values();
        return result;
    }

  private:
    using Ctx = MqReferenceDecoder::Context;

    uint64_t firstSegmentEnd(const std::vector<uint64_t>& lengths, unsigned passes) const {
        return (style_ & 4) ? lengths[0] : lengths[passes - 1];
    }

    // Passes `from` to `passes` - 1; pass 0 is the cleanup of the top plane,
    // then each plane below has its significance, refinement and cleanup pass.
    void run(const std::vector<unsigned char>& data, const std::vector<uint64_t>& lengths,
             unsigned from, unsigned passes, T1Result* result,
             std::vector<std::vector<int64_t>>* afterPass, std::vector<PassStart>* starts) {
        const unsigned total = p_ == 0 ? 0 : 3 * p_ - 2;
        for (unsigned index = from; index < std::min(passes, total); ++index) {
            const int plane = static_cast<int>(p_) - 1 - (index + 2) / 3;
            const unsigned kind = (index + 2) % 3;
            if (starts && index > 0) starts->push_back(passStart(result->segmarkOk));
            if ((style_ & 4) && index > 0) startDecoder(data, lengths[index - 1], lengths[index]);
            if (kind == 0)
                significance(plane);
            else if (kind == 1)
                refinement(plane);
            else
                result->segmarkOk = cleanup(plane) && result->segmarkOk;
            if (style_ & 2) resetContexts();
            if (afterPass) afterPass->push_back(values());
        }
    }

    PassStart passStart(bool segmarkOk) const {
        PassStart s{sig_,
                    neg_,
                    visited_,
                    refined_,
                    mag_,
                    {},
                    mq_->registers(),
                    segmarkOk,
                    std::max(reach_, segmentStart_ + mq_->reach())};
        std::copy(std::begin(cx_), std::end(cx_), s.cx);
        return s;
    }

    std::vector<int64_t> values() const {
        std::vector<int64_t> out(w_ * h_);
        for (size_t i = 0; i < out.size(); ++i) out[i] = neg_[i] ? -mag_[i] : mag_[i];
        return out;
    }

    void startDecoder(const std::vector<unsigned char>& data, uint64_t from, uint64_t to) {
        if (mq_) reach_ = std::max(reach_, segmentStart_ + mq_->reach());
        segmentStart_ = from;
        segment_.assign(data.begin() + static_cast<long>(from),
                        data.begin() + static_cast<long>(to));
        mq_ = std::make_unique<MqReferenceDecoder>(segment_.data(), segment_.size());
    }
    void resetContexts() {
        for (auto& c : cx_) c = Ctx{};
        cx_[0].state = 3;
        cx_[1].state = 4;
        cx_[18].state = 46;
    }
    bool sigAt(int x, int y, int fromY) const {
        if (x < 0 || y < 0 || x >= static_cast<int>(w_) || y >= static_cast<int>(h_)) return false;
        // Vertically causal: the stripe below is never looked at.
        if ((style_ & 8) && y > fromY && fromY % 4 == 3) return false;
        return sig_[static_cast<size_t>(y) * w_ + static_cast<size_t>(x)];
    }
    int signAt(int x, int y, int fromY) const {
        if (!sigAt(x, y, fromY)) return 0;
        return neg_[static_cast<size_t>(y) * w_ + static_cast<size_t>(x)] ? -1 : 1;
    }
    int neighbours(int x, int y) const {
        int n = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if ((dx || dy) && sigAt(x + dx, y + dy, y)) ++n;
        return n;
    }
    int zcContext(int x, int y) const {
        int h = sigAt(x - 1, y, y) + sigAt(x + 1, y, y);
        int v = sigAt(x, y - 1, y) + sigAt(x, y + 1, y);
        int d = sigAt(x - 1, y - 1, y) + sigAt(x + 1, y - 1, y) + sigAt(x - 1, y + 1, y) +
                sigAt(x + 1, y + 1, y);
        if (o_ == Orientation::HL) std::swap(h, v);
        int label;
        if (o_ == Orientation::HH) {
            int hv = h + v;
            if (d >= 3)
                label = 8;
            else if (d == 2)
                label = hv >= 1 ? 7 : 6;
            else if (d == 1)
                label = hv >= 2 ? 5 : (hv == 1 ? 4 : 3);
            else
                label = hv >= 2 ? 2 : hv;
        } else {
            if (h == 2)
                label = 8;
            else if (h == 1)
                label = v >= 1 ? 7 : (d >= 1 ? 6 : 5);
            else if (v == 2)
                label = 4;
            else if (v == 1)
                label = 3;
            else
                label = d >= 2 ? 2 : d;
        }
        return label + 1;
    }
    void decodeSign(int x, int y) {
        int h = std::clamp(signAt(x - 1, y, y) + signAt(x + 1, y, y), -1, 1);
        int v = std::clamp(signAt(x, y - 1, y) + signAt(x, y + 1, y), -1, 1);
        int flip = 0;
        if (h < 0 || (h == 0 && v < 0)) {
            h = -h;
            v = -v;
            flip = 1;
        }
        int context = h == 1 ? 12 + v : (v == 0 ? 9 : 10);
        int bit = mq_->decode(cx_[context + 1]) ^ flip;
        neg_[idx(x, y)] = static_cast<uint8_t>(bit);
    }
    size_t idx(int x, int y) const { return static_cast<size_t>(y) * w_ + static_cast<size_t>(x); }
    void becomeSignificant(int x, int y, int plane) {
        decodeSign(x, y);
        sig_[idx(x, y)] = 1;
        mag_[idx(x, y)] |= int64_t{1} << plane;
    }
    template <typename Fn>
    void scan(Fn&& fn) {
        for (uint32_t y0 = 0; y0 < h_; y0 += 4)
            for (uint32_t x = 0; x < w_; ++x)
                for (uint32_t y = y0; y < std::min(y0 + 4, h_); ++y)
                    fn(static_cast<int>(x), static_cast<int>(y));
    }
    void significance(int plane) {
        scan([&](int x, int y) {
            if (sig_[idx(x, y)] || neighbours(x, y) == 0) return;
            visited_[idx(x, y)] = 1;
            if (mq_->decode(cx_[zcContext(x, y)])) becomeSignificant(x, y, plane);
        });
    }
    void refinement(int plane) {
        scan([&](int x, int y) {
            if (!sig_[idx(x, y)] || visited_[idx(x, y)]) return;
            int context = refined_[idx(x, y)] ? 17 : (neighbours(x, y) ? 16 : 15);
            if (mq_->decode(cx_[context])) mag_[idx(x, y)] |= int64_t{1} << plane;
            refined_[idx(x, y)] = 1;
        });
    }
    bool cleanup(int plane) {
        for (uint32_t y0 = 0; y0 < h_; y0 += 4)
            for (uint32_t xu = 0; xu < w_; ++xu) {
                const int x = static_cast<int>(xu);
                int y = static_cast<int>(y0);
                const int end = static_cast<int>(std::min(y0 + 4, h_));
                bool run = y0 + 4 <= h_;
                for (int k = 0; run && k < 4; ++k)
                    run = !sig_[idx(x, y + k)] && !visited_[idx(x, y + k)] &&
                          neighbours(x, y + k) == 0;
                if (run) {
                    if (!mq_->decode(cx_[0])) continue;
                    int first = mq_->decode(cx_[18]) << 1;
                    first |= mq_->decode(cx_[18]);
                    y += first;
                    becomeSignificant(x, y, plane);
                    ++y;
                }
                for (; y < end; ++y)
                    if (!sig_[idx(x, y)] && !visited_[idx(x, y)] &&
                        mq_->decode(cx_[zcContext(x, y)]))
                        becomeSignificant(x, y, plane);
            }
        std::fill(visited_.begin(), visited_.end(), 0);
        if (style_ & 32) {
            int symbol = 0;
            for (int i = 0; i < 4; ++i) symbol = (symbol << 1) | mq_->decode(cx_[18]);
            return symbol == 0xA;
        }
        return true;
    }

    uint32_t w_, h_;
    unsigned p_;
    uint8_t style_;
    Orientation o_;
    std::vector<uint8_t> sig_, neg_, visited_, refined_;
    std::vector<int64_t> mag_;
    Ctx cx_[19];
    std::vector<unsigned char> segment_;
    uint64_t segmentStart_ = 0;
    uint64_t reach_ = 0;  // one past the furthest byte of the data looked at
    std::unique_ptr<MqReferenceDecoder> mq_;
};

}  // namespace jp2test
