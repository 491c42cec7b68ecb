// MQ decoder: the standard's test sequence, integer procedures, and the end
// of data (missing terminator, truncation).
#include "coders/mq_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "jbig2_test_support.h"
#include "mq_test_encoder.h"
#include "test_support.h"

using namespace jbig2test;

namespace {

// The arithmetic-coder test sequence of the standard: 256 decisions in one
// context, and the coded bytes the encoder must produce for them.
const std::vector<unsigned char> kTestInput = {
    0x00, 0x02, 0x00, 0x51, 0x00, 0x00, 0x00, 0xC0, 0x03, 0x52, 0x87, 0x2A, 0xAA, 0xAA, 0xAA, 0xAA,
    0x82, 0xC0, 0x20, 0x00, 0xFC, 0xD7, 0x9E, 0xF6, 0xBF, 0x7F, 0xED, 0x90, 0x4F, 0x46, 0xA3, 0xBF};
// 30 bytes, ending in the terminator FF AC that MissingTerminatorIsAWarningOnlyUnderTolerance cuts
// off.
const std::vector<unsigned char> kTestCoded = {
    0x84, 0xC7, 0x3B, 0xFC, 0xE1, 0xA1, 0x43, 0x04, 0x02, 0x20, 0x00, 0x00, 0x41, 0x0D, 0xBB,
    0x86, 0xF4, 0x31, 0x7F, 0xFF, 0x88, 0xFF, 0x37, 0x47, 0x1A, 0xDB, 0x6A, 0xDF, 0xFF, 0xAC};

// Owns one decoder and all it needs for a test. The member order matters: `context` is built from
// `f`, so `f` must be declared first, and the destructor body frees `mq` while both are still
// alive. A failed creation is kept in `status` instead of being asserted, so that tests can expect
// it.
struct Decoder {
    SinkFixture f;
    JB2_Render_Context_S context{f.memory(), f.sink(), 1};
    JB2_MQ_Decoder_S* mq = nullptr;
    long status = 0;
    Decoder(const std::vector<unsigned char>& data, unsigned long tolerance = 1,
            uint64_t iaidBase = kJB2ContextIAIDBase) {
        // Must be set before creation, because JB2_MQ_Decoder_New itself checks the terminator and
        // decides by the tolerance whether to go on.
        context.tolerance = tolerance;
        status =
            JB2_MQ_Decoder_New(&mq, &context, kJB2ContextCount, iaidBase, data.data(), data.size());
    }
    ~Decoder() {
        if (mq) JB2_MQ_Decoder_Delete(&mq, f.memory());
    }
};

}  // namespace

TEST(MqDecoder, DecodesTheStandardTestSequence) {
    Decoder d(kTestCoded);
    ASSERT_STATUS_OK(d.status);
    std::vector<unsigned char> decoded;
    for (int byte = 0; byte < 32; ++byte) {
        unsigned value = 0;
        // Decisions arrive most significant bit first: 0x51 builds up as 0, 1, 2, 5, 10, 20, 40,
        // 81. All 256 share context 0, whose adapted state carries over from byte to byte.
        for (int bit = 0; bit < 8; ++bit) value = (value << 1) | JB2_MQ_Decoder_Get_Bit(d.mq, 0);
        decoded.push_back(static_cast<unsigned char>(value));
    }
    EXPECT_EQ(kTestInput, decoded);
    // Taking exactly the coded number of decisions must not count as running past the end.
    EXPECT_FALSE(JB2_MQ_Decoder_Exhausted(d.mq));
    EXPECT_TRUE(d.f.messages().received.empty());
}

// Checks the test-side coder against the published bytes, terminator included, since other tests
// here and in the encoder's suite take its output as the reference.
TEST(MqDecoder, TestEncoderReproducesTheStandardTestSequence) {
    MqTestEncoder encoder(1);
    for (unsigned char byte : kTestInput) {
        for (int bit = 7; bit >= 0; --bit) encoder.encode(0, (byte >> bit) & 1);
    }
    EXPECT_EQ(kTestCoded, encoder.finish());
}

TEST(MqDecoder, IntegersRoundTripIncludingOutOfBand) {
    struct Value {
        int64_t v;
        bool oob;
    };
    // The magnitudes sit on both sides of the range limits of the integer code, such as 3 and 4 or
    // 19 and 20. OOB appears mid-list and at the end, so values also have to decode correctly
    // after it.
    std::vector<Value> values = {
        {0, false},          {1, false},           {-1, false},   {3, false},     {4, false},
        {19, false},         {20, false},          {83, false},   {84, false},    {339, false},
        {340, false},        {4435, false},        {4436, false}, {-4436, false}, {0, true},
        {2000000000, false}, {-2000000000, false}, {0, true}};
    MqTestEncoder encoder;
    for (const Value& v : values) encoder.encodeInteger(kJB2ContextIADT, v.v, v.oob);
    // 0x1ABCD lies between 2^16 and 2^17, so it needs all 17 bits, the widest ID read here. The
    // 3-bit ID after it reuses the same contexts in their adapted state, so the decoder has to
    // read both in this order.
    encoder.encodeIaid(kJB2ContextIAIDBase, 0x1ABCD, 17);
    encoder.encodeIaid(kJB2ContextIAIDBase, 5, 3);
    auto data = encoder.finish();
    Decoder d(data);
    ASSERT_STATUS_OK(d.status);
    for (const Value& v : values) {
        // Starts at a value no entry has, so an output left unwritten fails the comparison, for
        // OOB as well.
        uint64_t magnitude = 99;
        int sign = 0;
        ASSERT_STATUS_OK(JB2_MQ_Decoder_Integer(d.mq, kJB2ContextIADT, &magnitude, &sign));
        if (v.oob) {
            EXPECT_EQ(1, sign);
            EXPECT_EQ(0u, magnitude) << "sign 1 with magnitude 0 is OOB";
        } else {
            // The cast comes before the minus, as negating the unsigned magnitude would wrap: sign
            // 1 with 4436 gives -4436.
            int64_t got = sign ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
            EXPECT_EQ(v.v, got);
        }
    }
    uint64_t id = 0;
    ASSERT_STATUS_OK(JB2_MQ_Decoder_Integer_IAID(d.mq, &id, 17));
    EXPECT_EQ(0x1ABCDu, id);
    ASSERT_STATUS_OK(JB2_MQ_Decoder_Integer_IAID(d.mq, &id, 3));
    EXPECT_EQ(5u, id);
    EXPECT_STATUS(-500, JB2_MQ_Decoder_Integer_IAID(d.mq, &id, 18)) << "past the contexts array";
    EXPECT_STATUS(-500, JB2_MQ_Decoder_Integer(d.mq, 0x100, &id, nullptr));
}

TEST(MqDecoder, AlternateIaidBaseUsesItsOwnContexts) {
    MqTestEncoder encoder;
    encoder.encodeIaid(kJB2ContextIAIDBaseAlternate, 77, 8);
    auto data = encoder.finish();
    // The ID base is fixed at creation, as the IAID call takes none; it has to be the base the
    // encoder used.
    Decoder d(data, 1, kJB2ContextIAIDBaseAlternate);
    uint64_t id = 0;
    ASSERT_STATUS_OK(JB2_MQ_Decoder_Integer_IAID(d.mq, &id, 8));
    EXPECT_EQ(77u, id);
}

TEST(MqDecoder, MissingTerminatorIsAWarningOnlyUnderTolerance) {
    std::vector<unsigned char> cut(kTestCoded.begin(), kTestCoded.end() - 2);
    {
        Decoder d(cut, 1);
        ASSERT_STATUS_OK(d.status);
        EXPECT_EQ((std::vector<std::string>{"MQ stream should end with 0xff 0xac!",
                                            "Attempting to decode anyway!", ""}),
                  d.f.messages().texts());
        // The same first text carries 11 here and 91 under tolerance 0, which tells the warning
        // from the failure.
        EXPECT_EQ(11, d.f.messages().received[0].second);
        std::vector<unsigned char> decoded;
        for (int byte = 0; byte < 32; ++byte) {
            unsigned value = 0;
            for (int bit = 0; bit < 8; ++bit)
                value = (value << 1) | JB2_MQ_Decoder_Get_Bit(d.mq, 0);
            decoded.push_back(static_cast<unsigned char>(value));
        }
        EXPECT_EQ(kTestInput, decoded) << "the bytes fed past the end stand in for FF AC";
    }
    {
        // The same 28 bytes without tolerance: creation fails and hands out no decoder, so the
        // destructor has nothing to free.
        Decoder d(cut, 0);
        EXPECT_STATUS(-19, d.status);
        EXPECT_EQ(nullptr, d.mq);
        EXPECT_EQ((std::vector<std::string>{"MQ stream should end with 0xff 0xac!", ""}),
                  d.f.messages().texts());
        EXPECT_EQ(91, d.f.messages().received[0].second);
        // One block is expected to stay live while the fixture exists; anything left over from the
        // refused decoder would raise the count.
        EXPECT_EQ(0, d.f.liveBlocks() - 1);
    }
}

// Without a bitmap announced, the spare decisions past the end are all a
// decoder may take.
TEST(MqDecoder, RunningFarPastTheEndIsDetected) {
    std::vector<unsigned char> data = {0x12, 0x34, 0xFF, 0xAC};
    Decoder d(data);
    // The bound keeps the test from looping for ever if exhaustion is not reported; otherwise the
    // loop stops at the first report. The decoded bits themselves do not matter.
    for (uint64_t i = 0; i < 2 * kJB2MQSpareDecisionsPastEnd && !JB2_MQ_Decoder_Exhausted(d.mq);
         ++i) {
        JB2_MQ_Decoder_Get_Bit(d.mq, i % 7);
    }
    EXPECT_TRUE(JB2_MQ_Decoder_Exhausted(d.mq));
}

TEST(MqDecoder, ArgumentChecks) {
    SinkFixture f;
    JB2_Render_Context_S context{f.memory(), f.sink(), 1};
    JB2_MQ_Decoder_S* mq = nullptr;
    // The terminator alone is the shortest length accepted, so each call below is refused for its
    // one bad argument: an ID base just past contexts 0 to 15, no contexts, one byte, or null
    // data.
    const unsigned char two[] = {0xFF, 0xAC};
    EXPECT_STATUS(-500, JB2_MQ_Decoder_New(&mq, &context, 16, 16, two, 2));
    EXPECT_STATUS(-500, JB2_MQ_Decoder_New(&mq, &context, 0, 0, two, 2));
    EXPECT_STATUS(-500, JB2_MQ_Decoder_New(&mq, &context, 16, 0, two, 1));
    EXPECT_STATUS(-500, JB2_MQ_Decoder_New(&mq, &context, 16, 0, nullptr, 2));
    // `failAt` is an absolute call number, so it is counted from the calls already made: after 3
    // calls it would be 5, the second allocation inside JB2_MQ_Decoder_New. The first one must
    // then be given back.
    f.allocator().failAt = f.allocator().calls + 2;
    EXPECT_STATUS(-5, JB2_MQ_Decoder_New(&mq, &context, 16, 0, two, 2));
    // Only data too short to decode is the data's fault and says so.
    EXPECT_EQ(
        (std::vector<std::string>{"Arithmetically coded data of 1 byte is too short: it needs at",
                                  "least 2!", "", "Unable to create MQ context states array!", ""}),
        f.messages().texts());
    EXPECT_EQ(0, f.liveBlocks() - 1);
}
