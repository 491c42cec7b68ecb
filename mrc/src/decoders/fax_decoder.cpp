// Table-driven T.4 (MH, MR) and T.6 (MMR) decoder. Rows are decoded as lists
// of changing positions (where the colour flips, strictly increasing, below
// the width); the row callback receives them as run lengths.
#include <algorithm>

#include "decoders/fax_bit_reader.h"
#include "decoders/fax_decode_tables.h"
#include "mrc/decoders.h"

namespace mrc::fax {
namespace {

constexpr uint64_t kDefaultWidth = 1728;
constexpr uint64_t kListSlack = 5;  // sentinels and the run list's terminating 0
constexpr int kRtcEols = 6;

enum class RowEnd { kComplete, kError, kEol };

class Decoder {
  public:
    // `lists` holds three lists of width + kListSlack entries.
    Decoder(const JPM_Fax_Decode_Params_S& params, int32_t width, int32_t* lists)
        : p_(params),
          in_(params.data, params.size),
          width_(width),
          ref_(lists),
          cur_(lists + Stride(width)),
          runs_(reinterpret_cast<uint32_t*>(lists + 2 * Stride(width))) {
        SetReferenceWhite();
    }

    long DecodeT6(uint64_t height) {
        while (row_ < height) {
            if (Decode2DRow() != RowEnd::kComplete) break;
            if (long status = Emit(); status != 0) return status;
            if (p_.byte_align) in_.AlignToByte();
        }
        return EmitWhiteRows(height);
    }

    long DecodeT4(uint64_t height) {
        const bool mr = p_.fax_type == JPM_FAX_TYPE_T4_2D;
        in_.Refill();
        bool eolMode = p_.end_of_line || in_.Peek(11) == 0;
        bool eolPending = false;  // an EOL ended the last row and is not read yet
        while (row_ < height) {
            bool twoD = false;
            if (eolMode || eolPending) {
                if (!eolPending && !SearchEol()) break;
                int tag = 1;
                const int eols = ReadEols(mr, &tag);
                if (eols < 0 || eols >= kRtcEols) break;
                twoD = mr && tag == 0;
            } else {
                if (in_.AtEnd()) break;
                if (p_.byte_align) in_.AlignToByte();
                if (mr) twoD = ReadBit() == 0;
            }
            eolPending = false;
            const RowEnd end = twoD ? Decode2DRow() : Decode1DRow();
            if (end == RowEnd::kEol) eolPending = true;
            if (end == RowEnd::kError && !eolMode) {
                in_.Refill();
                in_.Consume(1);  // without EOLs to resynchronise on, drop a bit and go on
            }
            if (end != RowEnd::kComplete) FinishShortRow();
            if (long status = Emit(); status != 0) return status;
            if (row_ == 1 && !eolMode && end == RowEnd::kComplete && !p_.byte_align) {
                in_.Refill();
                eolMode = in_.Peek(11) == 0;
            }
        }
        return EmitWhiteRows(height);
    }

  private:
    static uint64_t Stride(int32_t width) { return static_cast<uint64_t>(width) + kListSlack; }

    // ---- rows ------------------------------------------------------------

    void SetReferenceWhite() {
        refCount_ = 0;
        ref_[0] = ref_[1] = ref_[2] = width_;
    }

    // Appends a change at `x`; a change at the position of the last one
    // cancels it (a run of length 0 is no change at all).
    void Push(int32_t x) {
        if (count_ > 0 && cur_[count_ - 1] == x)
            --count_;
        else
            cur_[count_++] = x;
    }

    // A row cut short: the runs decoded so far, then white to the width.
    void FinishShortRow() {
        if (count_ & 1) Push(std::max(a0_, 0));
    }

    long Emit() {
        while (count_ > 0 && cur_[count_ - 1] >= width_) --count_;
        int32_t previous = 0;
        for (int32_t i = 0; i < count_; ++i) {
            runs_[i] = static_cast<uint32_t>(cur_[i] - previous);
            previous = cur_[i];
        }
        runs_[count_] = static_cast<uint32_t>(width_ - previous);
        runs_[count_ + 1] = 0;
        const long status = p_.row(runs_, row_++, p_.row_param);
        std::swap(ref_, cur_);
        refCount_ = count_;
        ref_[refCount_] = ref_[refCount_ + 1] = ref_[refCount_ + 2] = width_;
        count_ = 0;
        return status;
    }

    long EmitWhiteRows(uint64_t height) {
        while (row_ < height) {
            count_ = 0;
            if (long status = Emit(); status != 0) return status;
        }
        return 0;
    }

    // ---- codes -----------------------------------------------------------

    int ReadBit() {
        in_.Refill();
        const int bit = static_cast<int>(in_.Peek(1));
        in_.Consume(1);
        return bit;
    }

    // Make-up codes then a terminating code of `black`'s table into *run.
    RowEnd ReadRun(bool black, uint64_t* run) {
        *run = 0;
        for (;;) {
            in_.Refill();
            const FaxEntry e =
                black ? BlackTable[in_.Peek(kBlackBits)] : WhiteTable[in_.Peek(kWhiteBits)];
            switch (e.state) {
                case kWhiteTerm:
                case kBlackTerm:
                    in_.Consume(e.length);
                    *run += e.value;
                    return RowEnd::kComplete;
                case kWhiteMakeUp:
                case kBlackMakeUp:
                case kSharedMakeUp:
                    in_.Consume(e.length);
                    *run = std::min<uint64_t>(*run + e.value, static_cast<uint64_t>(width_));
                    break;
                case kEOL:
                    return RowEnd::kEol;
                default:
                    return RowEnd::kError;
            }
        }
    }

    RowEnd Decode1DRow() {
        count_ = 0;
        a0_ = 0;
        bool black = false;
        while (a0_ < width_) {
            uint64_t run = 0;
            if (RowEnd end = ReadRun(black, &run); end != RowEnd::kComplete) return end;
            a0_ = static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(a0_) + run,
                                                          static_cast<uint64_t>(width_)));
            Push(a0_);
            black = !black;
        }
        return RowEnd::kComplete;
    }

    // b1: the first change of the reference right of a0 to the colour
    // opposite a0's (even changes turn black); b2 the one after it.
    void FindB1(int32_t* b1, int32_t* b2) {
        if (k_ > 0) --k_;
        while (ref_[k_] <= a0_ && k_ < refCount_) ++k_;
        if ((k_ & 1) != (count_ & 1)) ++k_;
        *b1 = ref_[k_];
        *b2 = ref_[k_ + 1];
    }

    RowEnd Decode2DRow() {
        count_ = 0;
        a0_ = -1;  // before the first pixel
        k_ = 0;
        while (a0_ < width_) {
            in_.Refill();
            const FaxEntry e = MainTable[in_.Peek(kMainBits)];
            int32_t b1 = 0, b2 = 0;
            switch (e.state) {
                case kPass:
                    in_.Consume(e.length);
                    FindB1(&b1, &b2);
                    a0_ = b2;
                    break;
                case kHorizontal: {
                    in_.Consume(e.length);
                    const bool black = (count_ & 1) != 0;
                    uint64_t r1 = 0, r2 = 0;
                    if (RowEnd end = ReadRun(black, &r1); end != RowEnd::kComplete) return end;
                    if (RowEnd end = ReadRun(!black, &r2); end != RowEnd::kComplete) return end;
                    const uint64_t start = static_cast<uint64_t>(std::max(a0_, 0));
                    const uint64_t a1 =
                        std::min<uint64_t>(start + r1, static_cast<uint64_t>(width_));
                    const uint64_t a2 = std::min<uint64_t>(a1 + r2, static_cast<uint64_t>(width_));
                    Push(static_cast<int32_t>(a1));
                    Push(static_cast<int32_t>(a2));
                    a0_ = static_cast<int32_t>(a2);
                    break;
                }
                case kV0:
                case kVR:
                case kVL: {
                    in_.Consume(e.length);
                    FindB1(&b1, &b2);
                    const int32_t offset = e.state == kV0 ? 0 : e.state == kVR ? e.value : -e.value;
                    const int32_t a1 = std::min(b1 + offset, width_);
                    if (a1 < 0 || a1 < a0_) return RowEnd::kError;
                    Push(a1);
                    a0_ = a1;
                    break;
                }
                case kEOL:
                    return RowEnd::kEol;
                default:
                    return RowEnd::kError;  // invalid or an extension
            }
        }
        return RowEnd::kComplete;
    }

    // ---- EOLs --------------------------------------------------------------

    // Moves to the next run of 11 zero bits; false at the end of the data.
    bool SearchEol() {
        for (;;) {
            if (in_.AtEnd()) return false;
            in_.Refill();
            if (in_.Peek(11) == 0) return true;
            in_.Consume(1);
        }
    }

    // Skips zero bits and the 1 bit after them; false at the end of the data.
    bool SkipEolCode() {
        for (;;) {
            if (in_.AtEnd()) return false;
            in_.Refill();
            const uint32_t window = in_.Peek(32);
            if (window == 0) {
                in_.Consume(32);
                continue;
            }
            in_.Consume(static_cast<unsigned>(__builtin_ctz(window)) + 1);
            return true;  // a 1 bit lies inside the data: past it only zeros are read
        }
    }

    // Reads consecutive EOLs (each with its tag bit for MR, the last tag into
    // *tag); returns their count, or -1 at the end of the data.
    int ReadEols(bool mr, int* tag) {
        int count = 0;
        for (;;) {
            if (!SkipEolCode()) return -1;
            if (count < kRtcEols) ++count;
            if (mr) *tag = ReadBit();
            in_.Refill();
            if (in_.Peek(11) != 0 || in_.AtEnd()) return count;
        }
    }

    const JPM_Fax_Decode_Params_S& p_;
    BitReader in_;
    int32_t width_;
    int32_t* ref_;    // reference row's changes, then three sentinels at the width
    int32_t* cur_;    // changes of the row being decoded
    uint32_t* runs_;  // the run list handed to the callback
    int32_t refCount_ = 0;
    int32_t count_ = 0;
    int32_t a0_ = 0;
    int32_t k_ = 0;  // index into ref_ where the b1 search resumes
    uint64_t row_ = 0;
};

// Rows of T.4 data: EOLs less those that follow another EOL directly (so a
// page opening with an EOL and closed by RTC gives its row count).
uint64_t CountT4Rows(const JPM_Fax_Decode_Params_S& p) {
    const bool mr = p.fax_type == JPM_FAX_TYPE_T4_2D;
    uint64_t all = 0, adjacent = 0;
    unsigned zeros = 0;
    bool dataSince = false, skipTag = false;
    for (uint64_t i = 0; i < p.size && adjacent < kRtcEols; ++i) {
        for (unsigned b = 0; b < 8; ++b) {
            const unsigned bit = (p.data[i] >> b) & 1u;
            if (skipTag) {
                skipTag = false;
                continue;
            }
            if (bit == 0) {
                ++zeros;
                continue;
            }
            if (zeros >= 11) {
                ++all;
                if (!dataSince) ++adjacent;
                dataSince = false;
                skipTag = mr;
                if (adjacent >= kRtcEols) break;
            } else {
                dataSince = true;
            }
            zeros = 0;
        }
    }
    return all - adjacent;
}

}  // namespace
}  // namespace mrc::fax

long JPM_Fax_Decode_Image(const JPM_Fax_Decode_Params_S* params) {
    using namespace mrc::fax;
    if (params == nullptr) return -7;
    const JPM_Fax_Decode_Params_S& p = *params;
    if (p.size == 0 || p.data == nullptr) return -4;
    if (p.free == nullptr || p.alloc == nullptr || p.row == nullptr) return -7;
    if (p.fax_type < JPM_FAX_TYPE_T6 || p.fax_type > JPM_FAX_TYPE_T4_1D) return -5;
    const uint64_t width = p.width == 0 ? kDefaultWidth : p.width;
    if (width > JPM_FAX_MAX_WIDTH) return -1;
    uint64_t height = p.height;
    if (height == 0) {
        if (p.fax_type == JPM_FAX_TYPE_T6) return -2;
        height = CountT4Rows(p);
        if (height == 0) return -2;
    }

    // Reference, current and run lists; the run list shares the int32 stride.
    const uint64_t bytes = 3 * (width + kListSlack) * sizeof(int32_t);
    auto* lists = static_cast<int32_t*>(p.alloc(static_cast<size_t>(bytes), p.alloc_param));
    if (lists == nullptr) return -1;
    long status = 0;
    {
        Decoder decoder(p, static_cast<int32_t>(width), lists);
        status =
            p.fax_type == JPM_FAX_TYPE_T6 ? decoder.DecodeT6(height) : decoder.DecodeT4(height);
    }
    p.free(lists, p.free_param);
    return status;
}
