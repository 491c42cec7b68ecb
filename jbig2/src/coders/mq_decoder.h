// MQ arithmetic decoder with the integer procedures IAx and IAID.
// Registers are kept scaled: A holds the interval shifted left by 16 and C is
// compared with Qe shifted left by 16.
#pragma once

#include <cstdint>

#include "support/render_context.h"

// Fixed layout of the shared contexts array.
inline constexpr uint64_t kJB2ContextCount = 0x40000;
inline constexpr uint64_t kJB2ContextIAAI = 0x00000;
inline constexpr uint64_t kJB2ContextIADH = 0x00200;
inline constexpr uint64_t kJB2ContextIADS = 0x00400;
inline constexpr uint64_t kJB2ContextIADT = 0x00600;
inline constexpr uint64_t kJB2ContextIADW = 0x00800;
inline constexpr uint64_t kJB2ContextIAEX = 0x00A00;
inline constexpr uint64_t kJB2ContextIAFS = 0x00C00;
inline constexpr uint64_t kJB2ContextIAIT = 0x00E00;
inline constexpr uint64_t kJB2ContextIARDH = 0x01000;
inline constexpr uint64_t kJB2ContextIARDW = 0x01200;
inline constexpr uint64_t kJB2ContextIARDX = 0x01400;
inline constexpr uint64_t kJB2ContextIARDY = 0x01600;
inline constexpr uint64_t kJB2ContextIARI = 0x01800;
inline constexpr uint64_t kJB2ContextRefinement = 0x02000;
inline constexpr uint64_t kJB2ContextGeneric = 0x10000;
inline constexpr uint64_t kJB2ContextIAIDBase = 0x20000;
inline constexpr uint64_t kJB2ContextIAIDBaseAlternate = 0x8000;

// After the data (or its FF AC marker) ends, the decoder feeds 0xFF00 as the
// standard prescribes, as long as the data may still be complete: an encoder
// may leave out the trailing bytes the decoder supplies itself, so a bitmap
// can be coded in far fewer bytes than it has pixels. Past the end, a decoder
// may take the decisions the bitmap it was decoding still needed (at most
// this many, twice a 600 dpi A4 page, which bounds the time a damaged file
// costs), and a few more for what follows it (the integers of a text region,
// say); beyond that the data is truncated.
inline constexpr uint64_t kJB2MQMaxBitmapDecisionsPastEnd = uint64_t{1} << 26;
inline constexpr uint64_t kJB2MQSpareDecisionsPastEnd = uint64_t{1} << 20;

struct JB2_MQ_State_S {
    unsigned char mps;
    uint32_t qe;
    uint32_t qeShifted;
    unsigned char nextMps;  // record index after an MPS decision
    unsigned char nextLps;  // record index after an LPS decision
};

struct JB2_MQ_Decoder_S {
    uint32_t a;
    uint32_t c;
    long ct;
    const unsigned char* data;
    uint64_t length;
    uint64_t position;        // the standard's BP, as an index into data
    uint64_t overrun;         // 0xFF00 feeds at or past the end of the data
    uint64_t decisions;       // decisions decoded since the data was set
    uint64_t decisionsAtEnd;  // the count at the first feed
    uint64_t bitmapEnd;       // the count by which the current bitmap is done
    uint64_t pastEndAllowed;  // decisions allowed after the first feed
    JB2_MQ_State_S states[94];
    // Record i packed in a word: Qe shifted as A is in the high half, the
    // LPS successor's index in bits 8-14, the MPS successor's in bits 0-6
    // (whose bit 0 is record i's MPS, as successors keep the MPS).
    uint32_t packedStates[94];
    unsigned char* contexts;  // state record index per context, or null
    // Generic-only decoders keep a packed record per context instead: one
    // load decides, where the index would need a second load of the record.
    uint32_t* packed;
    uint64_t contextBase;  // contexts[k] (packed[k]) is context contextBase + k
    uint64_t contextCount;
    uint64_t refCount;
    uint64_t iaidBase;
    JB2_Decode_Counts_S* counts;  // the render context's, or null
};

// REQUIRES: data outlives the decoder (the caller owns it). The data must end
// with FF AC; under tolerance bit 0x01 other data is decoded with a warning.
long JB2_MQ_Decoder_New(JB2_MQ_Decoder_S** decoder, const JB2_Render_Context_S* context,
                        uint64_t contextCount, uint64_t iaidBase, const unsigned char* data,
                        uint64_t length);
// A decoder of the generic-region contexts only (kJB2ContextGeneric and the
// 0x10000 after it), for the regions and dictionaries that use nothing else:
// their records are packed, one load less per decision for 256 KB to clear
// instead of 64 KB (the full decoder's array of indices is as large).
long JB2_MQ_Decoder_New_Generic(JB2_MQ_Decoder_S** decoder, const JB2_Render_Context_S* context,
                                const unsigned char* data, uint64_t length);
// Restarts decoding on new data, keeping the contexts.
long JB2_MQ_Decoder_Set_Buffer(JB2_MQ_Decoder_S* decoder, const unsigned char* data,
                               uint64_t length);
// Announces a bitmap that takes at most decisions more decisions: should the
// data end inside it, its remaining decisions are allowed past the end.
void JB2_MQ_Decoder_Expect_Bitmap(JB2_MQ_Decoder_S* decoder, uint64_t decisions);
// REQUIRES: contextBase <= context < contextBase + contextCount.
int JB2_MQ_Decoder_Get_Bit(JB2_MQ_Decoder_S* decoder, uint64_t context);
// The renormalisation after an LPS or a short MPS interval (out of line).
void JB2_MQ_Decoder_Renormalise(JB2_MQ_Decoder_S* decoder);

// A decision on a packed record: the same steps as on an indexed one.
inline int JB2_MQ_Decoder_Decode_Packed(JB2_MQ_Decoder_S* d, uint64_t context) {
    uint32_t& entry = d->packed[context - d->contextBase];
    const uint32_t e = entry;
    ++d->decisions;
    const uint32_t qe = e & 0xFFFF0000u;
    const int mps = static_cast<int>(e & 1);
    d->a -= qe;
    int decision;
    if (d->c < qe) {
        bool exchange = d->a < qe;
        decision = exchange ? mps : 1 - mps;
        entry = d->packedStates[exchange ? e & 0x7F : (e >> 8) & 0x7F];
        d->a = qe;
    } else {
        d->c -= qe;
        if (d->a & 0x80000000u) return mps;
        bool exchange = d->a < qe;
        decision = exchange ? 1 - mps : mps;
        entry = d->packedStates[exchange ? (e >> 8) & 0x7F : e & 0x7F];
    }
    JB2_MQ_Decoder_Renormalise(d);
    return decision;
}

// The same decision inlined for the bitmap loops, where it is most of the time.
inline int JB2_MQ_Decoder_Decode(JB2_MQ_Decoder_S* d, uint64_t context) {
    if (d->packed) return JB2_MQ_Decoder_Decode_Packed(d, context);
    unsigned char& index = d->contexts[context - d->contextBase];
    const JB2_MQ_State_S& s = d->states[index];
    ++d->decisions;
    uint32_t qe = s.qeShifted;
    d->a -= qe;
    int decision;
    if (d->c < qe) {
        // LPS path with conditional exchange.
        bool exchange = d->a < qe;
        decision = exchange ? s.mps : 1 - s.mps;
        index = exchange ? s.nextMps : s.nextLps;
        d->a = qe;
    } else {
        d->c -= qe;
        if (d->a & 0x80000000u) return s.mps;
        // MPS path with conditional exchange.
        bool exchange = d->a < qe;
        decision = exchange ? 1 - s.mps : s.mps;
        index = exchange ? s.nextLps : s.nextMps;
    }
    JB2_MQ_Decoder_Renormalise(d);
    return decision;
}

// The same decision with A, C and the decision count copied into locals for
// a line: bitmap bytes and context records are stored through char
// pointers, which may alias the decoder, so with the registers left in the
// decoder every decision would reload them. Flush before anything else
// touches the decoder. Packed: the decoder keeps packed records.
template <bool Packed>
class JB2_MQ_Decoder_Local_T {
  public:
    explicit JB2_MQ_Decoder_Local_T(JB2_MQ_Decoder_S* d)
        : d_(d),
          contexts_(d->contexts),
          packed_(d->packed),
          base_(d->contextBase),
          a_(d->a),
          c_(d->c),
          decisions_(d->decisions) {}
    void flush() {
        d_->a = a_;
        d_->c = c_;
        d_->decisions = decisions_;
    }
    int decode(uint64_t context) {
        ++decisions_;
        int decision;
        if constexpr (Packed) {
            uint32_t& entry = packed_[context - base_];
            const uint32_t e = entry;
            const uint32_t qe = e & 0xFFFF0000u;
            const int mps = static_cast<int>(e & 1);
            a_ -= qe;
            if (c_ < qe) {
                bool exchange = a_ < qe;
                decision = exchange ? mps : 1 - mps;
                entry = d_->packedStates[exchange ? e & 0x7F : (e >> 8) & 0x7F];
                a_ = qe;
            } else {
                c_ -= qe;
                if (a_ & 0x80000000u) return mps;
                bool exchange = a_ < qe;
                decision = exchange ? 1 - mps : mps;
                entry = d_->packedStates[exchange ? (e >> 8) & 0x7F : e & 0x7F];
            }
        } else {
            unsigned char& index = contexts_[context - base_];
            const JB2_MQ_State_S& s = d_->states[index];
            uint32_t qe = s.qeShifted;
            a_ -= qe;
            if (c_ < qe) {
                bool exchange = a_ < qe;
                decision = exchange ? s.mps : 1 - s.mps;
                index = exchange ? s.nextMps : s.nextLps;
                a_ = qe;
            } else {
                c_ -= qe;
                if (a_ & 0x80000000u) return s.mps;
                bool exchange = a_ < qe;
                decision = exchange ? 1 - s.mps : s.mps;
                index = exchange ? s.nextLps : s.nextMps;
            }
        }
        flush();
        JB2_MQ_Decoder_Renormalise(d_);
        a_ = d_->a;
        c_ = d_->c;
        return decision;
    }

  private:
    JB2_MQ_Decoder_S* d_;
    unsigned char* contexts_;
    uint32_t* packed_;
    uint64_t base_;
    uint32_t a_;
    uint32_t c_;
    uint64_t decisions_;
};
using JB2_MQ_Decoder_Local = JB2_MQ_Decoder_Local_T<false>;

// IAx: sign bit 1 with magnitude 0 is OOB.
long JB2_MQ_Decoder_Integer(JB2_MQ_Decoder_S* decoder, uint64_t contextBase, uint64_t* magnitude,
                            int* signBit);
// The same integer with its sign applied, and oob set for the out-of-band
// value; -19 once the decoder is exhausted after it.
long JB2_MQ_Decoder_Signed_Integer(JB2_MQ_Decoder_S* decoder, uint64_t contextBase, int64_t* value,
                                   int* oob);
long JB2_MQ_Decoder_Integer_IAID(JB2_MQ_Decoder_S* decoder, uint64_t* value, unsigned codeLength);
// True when the contexts of IAID values of codeLength bits lie inside the
// decoder's array: a symbol count from the data may ask for longer ones.
bool JB2_MQ_Decoder_IAID_Fits(const JB2_MQ_Decoder_S* decoder, unsigned codeLength);
// True once the decoder has run past the end of its data further than the
// bitmap it was decoding then (and a spare) could need: the data cannot be
// complete.
bool JB2_MQ_Decoder_Exhausted(const JB2_MQ_Decoder_S* decoder);
long JB2_MQ_Decoder_Add_Ref(JB2_MQ_Decoder_S* decoder);
long JB2_MQ_Decoder_Delete(JB2_MQ_Decoder_S** decoder, JB2_Memory_S* memory);

long JB2_MQ_State_Build_Look_Up_Table(JB2_MQ_State_S* states);
// packed[i] is record i of states packed as JB2_MQ_Decoder_S describes.
void JB2_MQ_State_Build_Packed_Table(const JB2_MQ_State_S* states, uint32_t* packed);
void JB2_MQ_State_Reset_Contexts(JB2_MQ_Decoder_S* decoder);
