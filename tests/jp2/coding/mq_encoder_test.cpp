// The MQ coder against the published test sequence (encoded to its bytes,
// decoded back by the codec and by a test-side decoder with its own table),
// random decisions through the test-side decoder, and the tier-1 passes'
// register decoders against the codec's record decoder.
#include "coding/mq_encoder.h"

#include <random>
#include <vector>

#include "coding/mq_decoder.h"
#include "coding/mq_reference_decoder.h"
#include "test_support.h"

namespace {

// The MQ coder test sequence of ITU-T T.88 Annex H.2 (the same coder as in
// JPEG 2000): 256 decisions, the bits of these 32 bytes most significant
// first, coded in one context starting at state 0 with MPS 0, and the
// published coded bytes. The last two (FF AC) are the JBIG2 end marker, which
// a JPEG 2000 flush does not write; a decoder stops at them.
const std::vector<unsigned char> kInput = {
    0x00, 0x02, 0x00, 0x51, 0x00, 0x00, 0x00, 0xC0, 0x03, 0x52, 0x87, 0x2A, 0xAA, 0xAA, 0xAA, 0xAA,
    0x82, 0xC0, 0x20, 0x00, 0xFC, 0xD7, 0x9E, 0xF6, 0xBF, 0x7F, 0xED, 0x90, 0x4F, 0x46, 0xA3, 0xBF};
const std::vector<unsigned char> kPublished = {
    0x84, 0xC7, 0x3B, 0xFC, 0xE1, 0xA1, 0x43, 0x04, 0x02, 0x20, 0x00, 0x00, 0x41, 0x0D, 0xBB,
    0x86, 0xF4, 0x31, 0x7F, 0xFF, 0x88, 0xFF, 0x37, 0x47, 0x1A, 0xDB, 0x6A, 0xDF, 0xFF, 0xAC};

std::vector<int> inputBits() {
    std::vector<int> bits;
    for (unsigned char byte : kInput)
        for (int i = 7; i >= 0; --i) bits.push_back((byte >> i) & 1);
    return bits;
}

std::vector<unsigned char> encode(const std::vector<int>& bits, const std::vector<int>& contexts,
                                  unsigned ncx, const std::vector<JP2_MQ_Context_S>& initial) {
    std::vector<unsigned char> out(bits.size() * 2 + 16);
    JP2_MQ_Encoder_S mq;
    JP2_MQ_Encoder_Init(&mq, out.data(), out.size());
    std::vector<JP2_MQ_Context_S> cx = initial;
    cx.resize(ncx);
    for (size_t i = 0; i < bits.size(); ++i)
        JP2_MQ_Encode(&mq, &cx[static_cast<size_t>(contexts[i])], static_cast<unsigned>(bits[i]));
    _JP2_Coder_Func_AC_Enc_Flush(&mq);
    EXPECT_FALSE(mq.overflow);
    out.resize(JP2_MQ_Bytes_Written(&mq));
    return out;
}

TEST(JP2MqEncoder, ReproducesThePublishedTestSequence) {
    const std::vector<int> bits = inputBits();
    auto coded = encode(bits, std::vector<int>(bits.size(), 0), 1, {{0, 0}});
    EXPECT_EQ(std::vector<unsigned char>(kPublished.begin(), kPublished.end() - 2), coded);
    jp2test::MqReferenceDecoder decoder(kPublished.data(), kPublished.size());
    jp2test::MqReferenceDecoder::Context cx;
    for (size_t i = 0; i < bits.size(); ++i) ASSERT_EQ(bits[i], decoder.decode(cx)) << i;
}

// The codec's own decoder reads the published bytes back to the input.
TEST(JP2MqDecoder, DecodesThePublishedTestSequence) {
    const std::vector<int> bits = inputBits();
    // The segment layout the decoder asks for: two 0xFF bytes behind the data.
    std::vector<unsigned char> segment = kPublished;
    segment.insert(segment.end(), {0xFF, 0xFF});
    JP2_MQ_Decoder_S mq{};
    JP2_MQ_Decoder_Reset_States(&mq);
    mq.contexts[0] = 0;  // state 0, MPS 0
    JP2_MQ_Decoder_Init_C(&mq, segment.data());
    for (size_t i = 0; i < bits.size(); ++i)
        ASSERT_EQ(static_cast<unsigned>(bits[i]), JP2_MQ_Decode(&mq, 0)) << "decision " << i;
}

TEST(JP2MqEncoder, RandomDecisionsDecodeBackAndNeverEndInAMarker) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        const size_t n = rng() % 3000;
        const int skew = static_cast<int>(rng() % 16) + 1;
        std::vector<int> bits(n), contexts(n);
        for (size_t i = 0; i < n; ++i) {
            contexts[i] = static_cast<int>(rng() % 19);
            bits[i] = static_cast<int>(rng() % static_cast<unsigned>(skew)) == 0 ? 1 : 0;
        }
        std::vector<JP2_MQ_Context_S> initial(19);
        JP2_MQ_Reset_Contexts(initial.data());
        auto coded = encode(bits, contexts, 19, initial);
        if (!coded.empty()) {
            EXPECT_NE(0xFF, coded.back());
            if (coded.size() >= 2) {
                EXPECT_FALSE(coded[coded.size() - 2] == 0xFF && coded.back() == 0x7F);
            }
        }
        for (size_t i = 0; i + 1 < coded.size(); ++i)
            if (coded[i] == 0xFF) {
                ASSERT_LE(coded[i + 1], 0x8F) << "marker inside the data";
            }
        jp2test::MqReferenceDecoder decoder(coded.data(), coded.size());
        std::vector<jp2test::MqReferenceDecoder::Context> cx(19);
        for (int k = 0; k < 19; ++k)
            cx[static_cast<size_t>(k)].state = initial[static_cast<size_t>(k)].state;
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(bits[i], decoder.decode(cx[static_cast<size_t>(contexts[i])]))
                << "round " << round << " bit " << i;
    }
}

// The tier-1 passes decide through the pass registers, the branch-free
// decodeEven among them: on random coded decisions of every skew, read on
// past the data's end into the 1-bits after its marker, all three ways give
// the record's decisions, context states and registers.
TEST(JP2MqDecoder, PassRegistersDecideAsTheRecord) {
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        const size_t n = rng() % 4000;
        const unsigned skew = rng() % 24 + 1;
        std::vector<int> bits(n), contexts(n);
        for (size_t i = 0; i < n; ++i) {
            contexts[i] = static_cast<int>(rng() % 19);
            bits[i] = rng() % skew == 0 ? 1 : 0;
        }
        std::vector<JP2_MQ_Context_S> initial(19);
        JP2_MQ_Reset_Contexts(initial.data());
        std::vector<unsigned char> segment = encode(bits, contexts, 19, initial);
        segment.insert(segment.end(), {0xFF, 0xFF});
        JP2_MQ_Decoder_S record{}, branching{}, even{};
        for (JP2_MQ_Decoder_S* mq : {&record, &branching, &even}) {
            JP2_MQ_Decoder_Reset_States(mq);
            JP2_MQ_Decoder_Init_C(mq, segment.data());
        }
        JP2_MQ_Pass_Registers b(&branching), e(&even);
        for (size_t i = 0; i < n + 200; ++i) {
            const unsigned cx = i < n ? static_cast<unsigned>(contexts[i]) : rng() % 19;
            const unsigned d = JP2_MQ_Decode(&record, cx);
            if (i < n) ASSERT_EQ(static_cast<unsigned>(bits[i]), d) << round << " " << i;
            ASSERT_EQ(d, b.decode(cx)) << "round " << round << " decision " << i;
            ASSERT_EQ(d, e.decodeEven(cx)) << "round " << round << " decision " << i;
        }
        b.store(&branching);
        e.store(&even);
        for (const JP2_MQ_Decoder_S* mq : {&branching, &even}) {
            EXPECT_EQ(record.a, mq->a);
            EXPECT_EQ(record.c, mq->c);
            EXPECT_EQ(record.ct, mq->ct);
            EXPECT_EQ(record.bp, mq->bp);
            EXPECT_EQ(record.marker, mq->marker);
            for (unsigned k = 0; k < 19; ++k) EXPECT_EQ(record.contexts[k], mq->contexts[k]);
        }
    }
}

TEST(JP2MqEncoder, PackedStateTableMatchesItsTransitions) {
    // Spot checks against the standard's table: state 0 switches, state 5 jumps to 38 on MPS.
    EXPECT_EQ(0x5601u, JP2_MQ_Qe(JP2_MQ_State_Table[0]));
    EXPECT_TRUE(JP2_MQ_Switch(JP2_MQ_State_Table[0]));
    EXPECT_EQ(38u, JP2_MQ_Next_MPS(5, JP2_MQ_State_Table[5]));
    EXPECT_EQ(33u, JP2_MQ_Next_LPS(5, JP2_MQ_State_Table[5]));
    EXPECT_EQ(43u, JP2_MQ_Next_LPS(45, JP2_MQ_State_Table[45]));
    EXPECT_EQ(46u, JP2_MQ_Next_MPS(46, JP2_MQ_State_Table[46]));
    EXPECT_EQ(0u, JP2_MQ_State_Table[47]);
}

}  // namespace
