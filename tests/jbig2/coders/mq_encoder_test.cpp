// MQ encoder: its bytes must equal the test-side coder written from the
// standard's flow charts, for plain decisions, IAx and IAID alike, across
// the 1024-byte buffer; and our decoder must read them back.
#include "coders/mq_encoder.h"

#include <gtest/gtest.h>

#include <random>

#include "jbig2_test_support.h"
#include "mq_test_encoder.h"
#include "test_support.h"

using namespace jbig2test;

namespace {

// `status` is that of creation if it failed, otherwise that of deletion; `bytes` leaves out the 5
// positions before the start offset.
struct Coded {
    long status = 0;
    std::vector<unsigned char> bytes;
};

// Runs `code` on our encoder writing at offset 5 and returns what it wrote.
template <typename F>
Coded codeWith(F code, unsigned long limit = ~0UL) {
    MemoryFixture f;
    ByteSink sink;
    sink.limit = limit;
    JB2_Write_Data_S* write = nullptr;
    JB2_Write_Data_New(&write, f.memory(), ByteSink::write, &sink, nullptr);
    JB2_MQ_Encoder_S* e = nullptr;
    Coded out;
    out.status = JB2_MQ_Encoder_New(&e, f.memory(), kJB2ContextCount, 5, write, nullptr);
    // Released before any bit is coded, so the encoder has to keep its own hold on the writer.
    // `sink` is still used until the encoder is deleted.
    JB2_Write_Data_Delete(&write, f.memory());
    if (out.status != 0) return out;
    code(e);
    // Deletion writes what is still buffered and the terminator, so the sink is complete only
    // after this call, and a failed write shows up in its status.
    out.status = JB2_MQ_Encoder_Delete(&e, f.memory());
    EXPECT_EQ(0, f.liveBlocks());
    // With no output the sink may hold fewer than 5 bytes, and `begin() + 5` would then lie past
    // its end.
    if (sink.bytes.size() >= 5) out.bytes.assign(sink.bytes.begin() + 5, sink.bytes.end());
    return out;
}

}  // namespace

TEST(MqEncoder, MatchesTheReferenceCoderOnSkewedAndEvenDecisions) {
    for (unsigned seed : {1u, 2u, 3u}) {
        std::mt19937 rng(seed);
        std::vector<std::pair<uint32_t, int>> decisions;
        // Long enough to fill the output buffer several times over.
        for (int i = 0; i < 60000; ++i) {
            uint32_t cx = kJB2ContextGeneric + rng() % 64;
            // Seed 1 sets about half of the bits, the other seeds about 1 in 17, which gives long
            // runs of the likelier symbol.
            int bit = (rng() % (seed == 1 ? 2 : 17)) == 0;
            decisions.emplace_back(cx, bit);
        }
        MqTestEncoder reference;
        for (auto [cx, bit] : decisions) reference.encode(cx, bit);
        Coded ours = codeWith([&](JB2_MQ_Encoder_S* e) {
            for (auto [cx, bit] : decisions) JB2_MQ_Encoder_Store_Bit(e, cx, bit);
        });
        ASSERT_STATUS_OK(ours.status);
        // Ensures that the buffer limit was really crossed. At 1 set bit in 17 a decision costs
        // about 0.32 bits, so 60000 of them give some 2400 bytes, not far above the 2048 required;
        // a much smaller count would fail here.
        EXPECT_GT(ours.bytes.size(), 2 * kJB2MQEncoderBufferSize) << seed;
        EXPECT_EQ(reference.finish(), ours.bytes) << seed;
    }
}

TEST(MqEncoder, IntegersAndSymbolIdsMatchTheReferenceCoder) {
    // Every range of the integer procedure, both signs, and OOB.
    const int64_t values[] = {0, 3, 4, 19, 20, 83, 84, 339, 340, 4435, 4436, 100000, -1, -4, -5000};
    MqTestEncoder reference;
    for (int64_t v : values) reference.encodeInteger(kJB2ContextIADW, v);
    reference.encodeInteger(kJB2ContextIADW, 0, true);
    // The IDs run from 0 to 22 and then from 0 to 16 again, so the second pass meets contexts that
    // have already adapted. All fit in 5 bits.
    for (uint32_t id = 0; id < 40; ++id) reference.encodeIaid(kJB2ContextIAIDBase, id % 23, 5);
    Coded ours = codeWith([&](JB2_MQ_Encoder_S* e) {
        // The encoder takes magnitude and sign apart: -4 goes in as 4 and 1. A failing ASSERT
        // leaves only the lambda, so codeWith still deletes the encoder.
        for (int64_t v : values)
            ASSERT_STATUS_OK(JB2_MQ_Encoder_Integer(e, kJB2ContextIADW,
                                                    static_cast<uint64_t>(v < 0 ? -v : v), v < 0));
        ASSERT_STATUS_OK(JB2_MQ_Encoder_Integer(e, kJB2ContextIADW, 0, 1));
        for (uint32_t id = 0; id < 40; ++id)
            ASSERT_STATUS_OK(JB2_MQ_Encoder_Integer_IAID(e, id % 23, 5));
    });
    ASSERT_STATUS_OK(ours.status);
    EXPECT_EQ(reference.finish(), ours.bytes);
}

TEST(MqEncoder, OurDecoderReadsTheIntegersBack) {
    // The last entry, 4294971731, is the largest magnitude that can be coded: the widest range
    // starts at 4436 and adds 32 bits. EdgeCases tries the next number up.
    const uint64_t magnitudes[] = {0, 3, 4, 19, 20, 4436, 0xFFFFFFFFull + 4436};
    Coded ours = codeWith([&](JB2_MQ_Encoder_S* e) {
        for (uint64_t m : magnitudes) JB2_MQ_Encoder_Integer(e, kJB2ContextIADT, m, 0);
        JB2_MQ_Encoder_Integer(e, kJB2ContextIADT, 0, 1);
    });
    ASSERT_STATUS_OK(ours.status);
    // Guards the index below, since `size() - 2` would wrap on shorter output.
    ASSERT_GE(ours.bytes.size(), 2u);
    EXPECT_EQ(0xFF, ours.bytes[ours.bytes.size() - 2]);
    EXPECT_EQ(0xAC, ours.bytes.back());
    MemoryFixture f;
    JB2_Render_Context_S context{f.memory(), nullptr, 0};
    JB2_MQ_Decoder_S* d = nullptr;
    ASSERT_STATUS_OK(JB2_MQ_Decoder_New(&d, &context, kJB2ContextCount, kJB2ContextIAIDBase,
                                        ours.bytes.data(), ours.bytes.size()));
    for (uint64_t m : magnitudes) {
        uint64_t value = 0;
        int sign = 0;
        ASSERT_STATUS_OK(JB2_MQ_Decoder_Integer(d, kJB2ContextIADT, &value, &sign));
        EXPECT_EQ(m, value);
        EXPECT_EQ(0, sign);
    }
    // Starts at nonzero, so the 0 expected for OOB has to come from the decoder.
    uint64_t value = 7;
    int sign = 0;
    JB2_MQ_Decoder_Integer(d, kJB2ContextIADT, &value, &sign);
    EXPECT_EQ(1, sign) << "out of band";
    EXPECT_EQ(0u, value);
    JB2_MQ_Decoder_Delete(&d, f.memory());
}

TEST(MqEncoder, EdgeCases) {
    Coded nothing = codeWith([](JB2_MQ_Encoder_S*) {});
    EXPECT_STATUS_OK(nothing.status);
    EXPECT_TRUE(nothing.bytes.empty()) << "no bit coded, nothing written";

    // Integers wider than the widest range are refused.
    Coded wide = codeWith([](JB2_MQ_Encoder_S* e) {
        EXPECT_STATUS(-500, JB2_MQ_Encoder_Integer(e, kJB2ContextIADT, 0x100000000ull + 4436, 0));
    });
    // The refusal is told only by the call itself; it does not stick to the encoder, whose
    // deletion still succeeds.
    EXPECT_STATUS_OK(wide.status);
}

// The sink takes 600 bytes, less than one 1024-byte buffer, so the first flush already fails.
// Storing a bit reports nothing at the call, so the error is kept in `e->status` and deletion
// returns it again.
TEST(MqEncoder, ShortWriteIsReported) {
    Coded cut = codeWith(
        [](JB2_MQ_Encoder_S* e) {
            std::mt19937 rng(9);
            for (int i = 0; i < 40000; ++i) JB2_MQ_Encoder_Store_Bit(e, rng() % 8, rng() & 1);
            EXPECT_STATUS(-12, e->status) << "the first buffer did not fit";
        },
        600);
    EXPECT_STATUS(-12, cut.status);
}

TEST(MqEncoder, RefusesBadArguments) {
    MemoryFixture f;
    JB2_MQ_Encoder_S* e = nullptr;
    EXPECT_STATUS(-500, JB2_MQ_Encoder_New(&e, f.memory(), 16, 0, nullptr, nullptr));
    ByteSink sink;
    JB2_Write_Data_S* write = nullptr;
    JB2_Write_Data_New(&write, f.memory(), ByteSink::write, &sink, nullptr);
    EXPECT_STATUS(-500, JB2_MQ_Encoder_New(&e, f.memory(), 0, 0, write, nullptr));
    // Allocation failures are reported and leave nothing behind.
    for (size_t failAt = 1; failAt <= 3; ++failAt) {
        f.allocator().failAt = f.allocator().calls + failAt;
        EXPECT_STATUS(-5, JB2_MQ_Encoder_New(&e, f.memory(), 16, 0, write, nullptr)) << failAt;
        EXPECT_EQ(nullptr, e);
    }
    // Turns the forced failure off before the writer is released and the blocks are counted.
    f.allocator().failAt = 0;
    JB2_Write_Data_Delete(&write, f.memory());
    EXPECT_EQ(0, f.liveBlocks());
}
