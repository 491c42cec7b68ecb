// The MQ arithmetic decoder and the raw (bypass) bit reader of the tier-1
// decoder. Both read one codeword segment that the caller has laid out with
// two 0xFF bytes behind its last byte: the pair reads as a marker, so the
// decoders feed 1-bits from there on and never look further than the second
// 0xFF. A marker inside the segment (0xFF then 0x90 or more) ends it the
// same way.
//
// Decoding a decision, renormalisation and byte input are inline: the block
// decoder keeps a local copy of the record so A, C and CT stay in registers
// through its inner loops, and writes it back after each pass.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "coding/mq_state_table.h"

// One entry per (state, MPS): entry 2k + m for state k and MPS m. Qe is held
// shifted left by 16 bits, as A and C are.
struct JP2_MQ_Decoder_Entry_S {
    uint32_t qe;
    uint8_t mps;
    uint8_t next_mps;  // entry after an MPS decision
    uint8_t next_lps;  // entry after an LPS decision, MPS switched where the state says so
};
constexpr unsigned JP2_MQ_DECODER_ENTRIES = 2 * JP2_MQ_STATES;
extern const std::array<JP2_MQ_Decoder_Entry_S, JP2_MQ_DECODER_ENTRIES> JP2_MQ_Decoder_Table;

struct JP2_MQ_Decoder_S {
    uint32_t a;               // interval x 2^16
    uint32_t c;               // code register
    int ct;                   // bits left in C's low byte (raw: in the current byte)
    const unsigned char* bp;  // MQ: the byte last read; raw: the next byte to read
    uint8_t marker;           // a marker or the segment's end was reached
    uint8_t contexts[19];     // decoder table entries of the tier-1 contexts
};

// Puts the 19 tier-1 contexts back to their initial states (MPS 0).
void JP2_MQ_Decoder_Reset_States(JP2_MQ_Decoder_S* mq);

// INITDEC over the segment starting at `segment`.
// REQUIRES: two 0xFF bytes follow the segment's last byte.
void JP2_MQ_Decoder_Init_C(JP2_MQ_Decoder_S* mq, const unsigned char* segment);

// Starts raw reading of the segment at `segment` (same layout rule).
void JP2_MQ_Decoder_Init_Raw(JP2_MQ_Decoder_S* mq, const unsigned char* segment);

inline void JP2_MQ_Decoder_Byte_In(JP2_MQ_Decoder_S* mq) {
    if (*mq->bp == 0xFF) {
        if (mq->bp[1] > 0x8F) {
            mq->c += 0xFF00;
            mq->ct = 8;
            mq->marker = 1;
        } else {
            ++mq->bp;
            mq->c += static_cast<uint32_t>(*mq->bp) << 9;
            mq->ct = 7;
        }
    } else {
        ++mq->bp;
        mq->c += static_cast<uint32_t>(*mq->bp) << 8;
        mq->ct = 8;
    }
}

// Shifts A until its bit 31 is set, a byte read in whenever CT runs out:
// the shifts of RENORMD taken up to CT at a time.
[[gnu::always_inline]] inline void JP2_MQ_Decoder_Renorm(JP2_MQ_Decoder_S* mq) {
    auto shifts = static_cast<int>(std::countl_zero(mq->a));
    for (;;) {
        if (mq->ct == 0) JP2_MQ_Decoder_Byte_In(mq);
        const int step = shifts < mq->ct ? shifts : mq->ct;
        mq->a <<= step;
        mq->c <<= step;
        mq->ct -= step;
        shifts -= step;
        if (shifts == 0) return;
    }
}

// One decision in context `cx` (an index into the record's contexts).
[[gnu::always_inline]] inline unsigned JP2_MQ_Decode(JP2_MQ_Decoder_S* mq, unsigned cx) {
    uint8_t& entry = mq->contexts[cx];
    const JP2_MQ_Decoder_Entry_S& e = JP2_MQ_Decoder_Table[entry];
    mq->a -= e.qe;
    unsigned d;
    if (mq->c < e.qe) {
        // LPS sub-interval; the conditional exchange may still make it the MPS.
        if (mq->a < e.qe) {
            d = e.mps;
            entry = e.next_mps;
        } else {
            d = 1u - e.mps;
            entry = e.next_lps;
        }
        mq->a = e.qe;
    } else {
        mq->c -= e.qe;
        if (mq->a & 0x80000000u) return e.mps;
        if (mq->a < e.qe) {
            d = 1u - e.mps;
            entry = e.next_lps;
        } else {
            d = e.mps;
            entry = e.next_mps;
        }
    }
    JP2_MQ_Decoder_Renorm(mq);
    return d;
}

// One raw bit: most significant first, 7 bits after a 0xFF, 1-bits from a
// marker on.
[[gnu::always_inline]] inline unsigned JP2_MQ_Decoder_Raw_Bit(JP2_MQ_Decoder_S* mq) {
    if (mq->ct == 0) {
        if (mq->c == 0xFF) {
            if (*mq->bp > 0x8F) {
                mq->ct = 8;
                mq->marker = 1;
            } else {
                mq->c = *mq->bp++;
                mq->ct = 7;
            }
        } else {
            mq->c = *mq->bp++;
            mq->ct = 8;
        }
    }
    --mq->ct;
    return (mq->c >> mq->ct) & 1u;
}

// The registers of one pass as plain values: a pass builds this from the
// record at its start and stores it back at its end. Nothing takes the
// address of its fields, so A, C, CT and the byte pointer stay in registers
// through the inner loops (through the record they went back to memory
// around every call that was not inlined). Decisions, renormalisation and
// byte input are those of the record's functions below, bit for bit and
// byte for byte: the marker flag rises at the same decision.
struct JP2_MQ_Pass_Registers {
    uint32_t a;
    uint32_t c;
    int ct;
    const unsigned char* bp;
    unsigned marker;
    uint8_t* contexts;

    explicit JP2_MQ_Pass_Registers(JP2_MQ_Decoder_S* mq)
        : a(mq->a), c(mq->c), ct(mq->ct), bp(mq->bp), marker(mq->marker), contexts(mq->contexts) {}
    void store(JP2_MQ_Decoder_S* mq) const {
        mq->a = a;
        mq->c = c;
        mq->ct = ct;
        mq->bp = bp;
        mq->marker = static_cast<uint8_t>(marker);
    }

    [[gnu::always_inline]] void byteIn() {
        const unsigned next = bp[1];
        if (*bp == 0xFF) {
            if (next > 0x8F) {
                c += 0xFF00;
                ct = 8;
                marker = 1;
            } else {
                ++bp;
                c += next << 9;
                ct = 7;
            }
        } else {
            ++bp;
            c += next << 8;
            ct = 8;
        }
    }

    // Most renormalisations shift fewer bits than C still holds (none when A
    // is still above half): one shift by the leading zero count. Otherwise C
    // is refilled byte by byte as CT runs out, never earlier, so bytes (and
    // markers) are read when the record's loop reads them.
    [[gnu::always_inline]] void renorm() {
        auto shifts = static_cast<int>(std::countl_zero(a));
        if (shifts <= ct) {
            a <<= shifts;
            c <<= shifts;
            ct -= shifts;
            return;
        }
        renormSlow(shifts);
    }
    void renormSlow(int shifts) {
        for (;;) {
            if (ct == 0) byteIn();
            const int step = shifts < ct ? shifts : ct;
            a <<= step;
            c <<= step;
            ct -= step;
            shifts -= step;
            if (shifts == 0) return;
        }
    }

    [[gnu::always_inline]] unsigned decode(unsigned cx) {
        uint8_t& entry = contexts[cx];
        const JP2_MQ_Decoder_Entry_S& e = JP2_MQ_Decoder_Table[entry];
        a -= e.qe;
        unsigned d;
        if (c < e.qe) {
            if (a < e.qe) {
                d = e.mps;
                entry = e.next_mps;
            } else {
                d = 1u - e.mps;
                entry = e.next_lps;
            }
            a = e.qe;
        } else {
            c -= e.qe;
            if (a & 0x80000000u) return e.mps;
            if (a < e.qe) {
                d = 1u - e.mps;
                entry = e.next_lps;
            } else {
                d = e.mps;
                entry = e.next_mps;
            }
        }
        renorm();
        return d;
    }

    // decode() without branches on the outcome, for decisions the branch
    // predictor cannot follow (refinement bits, signs, significance outside
    // run mode): there the interval comparisons missed as often as the bit
    // changed. The LPS interval (C below Qe) and the conditional exchange (A
    // below Qe) each flip the decision; the state moves only when A fell
    // below half, and renormalisation then shifts (otherwise by nothing).
    [[gnu::always_inline]] unsigned decodeEven(unsigned cx) {
        uint8_t& entry = contexts[cx];
        const unsigned index = entry;
        const JP2_MQ_Decoder_Entry_S& e = JP2_MQ_Decoder_Table[index];
        const uint32_t qe = e.qe;
        const uint32_t rest = a - qe;
        // The comparisons as borrows of 64-bit differences: written as
        // comparisons, the compiler turned them back into branches.
        const auto below = [](uint32_t x, uint32_t y) {
            return static_cast<uint32_t>((uint64_t{x} - y) >> 63);
        };
        const uint32_t lps = below(c, qe);
        const uint32_t flip = below(rest, qe) ^ lps;
        const uint32_t moves = lps | (rest >> 31 ^ 1u);
        const uint32_t pick = 0u - flip;
        const uint32_t next = (e.next_lps & pick) | (e.next_mps & ~pick);
        entry = static_cast<uint8_t>(index ^ ((next ^ index) & (0u - moves)));
        const uint32_t keep = lps - 1u;  // all ones in the MPS interval
        a = (qe & ~keep) | (rest & keep);
        c -= qe & keep;
        renorm();
        return e.mps ^ flip;
    }

    [[gnu::always_inline]] unsigned rawBit() {
        if (ct == 0) {
            if (c == 0xFF) {
                if (*bp > 0x8F) {
                    ct = 8;
                    marker = 1;
                } else {
                    c = *bp++;
                    ct = 7;
                }
            } else {
                c = *bp++;
                ct = 8;
            }
        }
        --ct;
        return (c >> ct) & 1u;
    }
};
