// Tone curves, the sRGB encodings and the per-row processing of restricted
// transforms, on profiles built in the test.
#include "icc/icc_transform.h"

#include <gtest/gtest.h>

#include <cmath>

#include "icc/profile_builder.h"
#include "mrc/mrc.h"
#include "test_support.h"

namespace {

using mrc_test::ExactBuffer;
using mrc_test::ProfileBuilder;
using namespace mrc::icc;

// The sRGB encoding of a linear value in 0..1, as the transforms define it.
int EncodeSRGB(double y, bool linearSegment) {
    // The caller picks the segment because the transforms don't decide by y alone; see
    // LinearSegmentOnlyForTheLeadingDarkRun. Adding 0.5 before the floor rounds to the nearest
    // step.
    if (linearSegment) return static_cast<int>(std::floor(y * 12.92 * 255 + 0.5));
    // Not clamped: for very small y the offset of 0.055 outweighs the power term and the result is
    // negative, which one test relies on.
    return static_cast<int>(std::floor(std::pow(y, 1 / 2.4) * 1.055 * 255 - 0.055 * 255 + 0.5));
}

// The number of entries selects the kind of curve: none is the identity, one is a u8.8 gamma, and
// more form a table that is interpolated.
std::vector<unsigned char> GreyProfile(const std::vector<uint16_t>& curve) {
    return ProfileBuilder("scnr", "GRAY", "XYZ ").Curve("kTRC", curve).Build();
}

// Runs the whole public sequence on one row: prepare for the row's width, convert, finish.
// Finishing must also reset the state's pointer to null.
std::vector<unsigned char> GreyRow(const std::vector<unsigned char>& profile,
                                   const std::vector<unsigned char>& input) {
    ExactBuffer buffer(profile);
    JPM_ICC_Restricted_S state = {nullptr, 0};
    EXPECT_STATUS_OK(JPM_ICC_Restricted_Init_Grey(&state, buffer.data(), input.size()));
    std::vector<unsigned char> output(input.size());
    EXPECT_STATUS_OK(JPM_ICC_Restricted_to_Grey(&state, input.data(), output.data(), input.size()));
    EXPECT_STATUS_OK(JPM_ICC_Restricted_Finish_Grey(&state));
    EXPECT_EQ(nullptr, state.transform);
    return output;
}

std::vector<unsigned char> AllBytes() {
    std::vector<unsigned char> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
    return all;
}

TEST(MrcIccTransform, UnitGammaGreyIsTheSRGBEncoding) {
    std::vector<unsigned char> out = GreyRow(GreyProfile({0x0100}), AllBytes());
    for (int i = 0; i < 256; ++i) {
        const double y = i / 255.0;
        // With a gamma of 1.0 the linear value equals i / 255, so the output is the bare encoding.
        // Only input 0 falls in the linear segment, since 1 / 255 = 0.0039 is already above
        // 0.0031308.
        EXPECT_EQ(EncodeSRGB(y, y <= 0.0031308), out[i]) << i;
    }
    EXPECT_EQ(0, out[0]);
    EXPECT_EQ(255, out[255]);
}

TEST(MrcIccTransform, CurveKinds) {
    std::vector<unsigned char> identity = GreyRow(GreyProfile({}), AllBytes());
    std::vector<unsigned char> gamma1 = GreyRow(GreyProfile({0x0100}), AllBytes());
    EXPECT_EQ(gamma1, identity);  // n = 0 is the identity, as a gamma of 1.0

    CurveView curve;
    // Entries are raw big-endian byte pairs as they lie in a profile, so the count set below is 3
    // for these 6 bytes.
    std::vector<unsigned char> entries = {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF};  // 0, 0, 65535
    curve.entries = entries.data();
    curve.count = 3;
    float table[256];
    CreateLUTFP(curve, 256, table);
    EXPECT_FLOAT_EQ(0.0f, table[0]);
    EXPECT_FLOAT_EQ(0.0f, table[127]);  // p = 0.996, between two zero entries
    // Input 191 lies at p = 191 * 2 / 255 = 1.498, between entry 1 (zero) and entry 2 (full
    // scale), so the result is the fraction 0.498.
    EXPECT_NEAR((191 * 2 / 255.0) - 1, table[191], 1e-6);
    EXPECT_FLOAT_EQ(1.0f, table[255]);

    std::vector<unsigned char> gamma2 = {0x02, 0x00};  // 2.0 in u8.8
    curve.entries = gamma2.data();
    // A count of 1 turns the same view from a table into a gamma: 0x0200 / 256 = 2.0, so input 100
    // gives (100 / 255)^2 = 0.154.
    curve.count = 1;
    CreateLUTFP(curve, 256, table);
    EXPECT_NEAR(std::pow(100 / 255.0, 2.0), table[100], 1e-6);
}

TEST(MrcIccTransform, LinearSegmentOnlyForTheLeadingDarkRun) {
    // A table curve that is dark at 0 and 2 but bright at 1: once an input
    // leaves the linear range, later ones use the power segment.
    std::vector<uint16_t> curve(256, 30);  // 30 / 65535 = 0.00046: linear range
    // With 256 entries, input i lands exactly on entry i, so this affects input 1 without blending
    // into its neighbours.
    curve[1] = 65535;
    std::vector<unsigned char> out = GreyRow(GreyProfile(curve), {0, 1, 2});
    // Inputs 0 and 2 share this linear value yet come out differently. The linear segment gives
    // 1.51, rounded to 2; the power segment gives about -3.1, clamped to 0. The table therefore
    // depends on the order of its inputs, and choosing the segment from y alone would break the
    // last check.
    const double y = 30 / 65535.0;
    EXPECT_EQ(EncodeSRGB(y, true), out[0]);
    EXPECT_EQ(255, out[1]);
    EXPECT_LT(EncodeSRGB(y, false), 0);  // the power segment falls below black here
    EXPECT_EQ(0, out[2]);                // and is clamped, not wrapped to white
}

TEST(MrcIccTransform, EncodingTableConstants) {
    ICC_Restricted_Profile_S parsed;
    std::vector<unsigned char> profile =
        ProfileBuilder("scnr", "RGB ", "XYZ ").MatrixTags().Build();
    ASSERT_STATUS_OK(ParseRestrictedICCProfile(profile.data(), profile.size(), &parsed));
    EXPECT_EQ(kMatrix, parsed.kind);
    ICC_Matrix_Transform_S transform;
    ASSERT_STATUS_OK(PrepareMatrixTosRGB(parsed, 4, &transform));
    // Index i stands for the linear value i / 4095. Index 12 is 0.00293, still in the linear
    // segment, while 13 is 0.00317 and past the 0.0031308 limit, so these checks straddle the
    // switch.
    EXPECT_EQ(0, transform.encoding[0]);
    EXPECT_EQ(10, transform.encoding[12]);  // floor(12 * 0.8045 + 0.5)
    for (int i : {13, 100, 2048, 4095})
        EXPECT_EQ(EncodeSRGB(i / 4095.0, false), transform.encoding[i]) << i;
    // S times the colorants: sRGB's own colorants give nearly the identity.
    EXPECT_NEAR(4095, transform.matrix[0][0], 4095 * 0.002);
    // The matrix is scaled by 4095, matching the last index of the encoding table, so the
    // tolerance of 0.002 is about 8 table steps.
    EXPECT_NEAR(0, transform.matrix[0][1], 4095 * 0.002);
    EXPECT_NEAR(4095, transform.matrix[2][2], 4095 * 0.002);
    ReleaseMatrixTransform(&transform);
}

TEST(MrcIccTransform, GreyClampsWideAndSignedSamples) {
    ICC_Restricted_Profile_S parsed;
    std::vector<unsigned char> profile = GreyProfile({0x0100});
    ASSERT_STATUS_OK(ParseRestrictedICCProfile(profile.data(), profile.size(), &parsed));
    ICC_Mono_Transform_S transform;
    PrepareMonochromeTosRGB(parsed, &transform);

    const uint16_t wide[3] = {0, 200, 4000};
    const int16_t wideSigned[3] = {-5, 200, 4000};
    const signed char narrowSigned[3] = {-1, 100, 127};
    struct Row {
        const char* what;
        const void* samples;
        int bytes;
        bool isSigned;
        // The table index each sample should reach after clamping, not the output byte: -5 becomes
        // 0 and 4000 becomes 255.
        int expected[3];
    };
    const Row rows[] = {
        {"16-bit", wide, 2, false, {0, 200, 255}},
        {"signed 16-bit", wideSigned, 2, true, {0, 200, 255}},
        {"signed 8-bit", narrowSigned, 1, true, {0, 100, 127}},
    };
    for (const Row& row : rows) {
        ICC_Channel_Desc_S in;
        in.in = row.samples;
        // The step between samples is counted in bytes, so tightly packed 16-bit samples need 2.
        in.sampleStep = static_cast<uint64_t>(row.bytes);
        in.bytesPerSample = row.bytes;
        in.isSigned = row.isSigned;
        unsigned char out[3] = {};
        ICC_Channel_Desc_S outDesc;
        outDesc.out = out;
        // A deliberately wrong value: the call has to overwrite it with 255, the range of the
        // samples it writes.
        outDesc.maxValue = 7;
        ASSERT_STATUS_OK(ProcessMonochromeTosRGB(transform, in, &outDesc, 3)) << row.what;
        EXPECT_EQ(255u, outDesc.maxValue);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(transform.table[row.expected[i]], out[i]) << row.what << " " << i;
    }
}

TEST(MrcIccTransform, DescriptorMismatchesGiveMinusOne) {
    ICC_Restricted_Profile_S parsed;
    std::vector<unsigned char> profile =
        ProfileBuilder("scnr", "RGB ", "XYZ ").MatrixTags().Build();
    ASSERT_STATUS_OK(ParseRestrictedICCProfile(profile.data(), profile.size(), &parsed));
    ICC_Mono_Transform_S mono;
    PrepareMonochromeTosRGB(parsed, &mono);  // a matrix profile's red curve serves as grey
    ICC_Matrix_Transform_S matrix;
    ASSERT_STATUS_OK(PrepareMatrixTosRGB(parsed, 2, &matrix));

    // Two interleaved RGB pixels that serve as input and output at once, hence a step of 3 bytes
    // and offsets 0, 1 and 2.
    unsigned char pixels[6] = {};
    ICC_Channel_Desc_S in[3], out[3];
    for (int c = 0; c < 3; ++c) {
        in[c].in = pixels + c;
        out[c].out = pixels + c;
        in[c].sampleStep = out[c].sampleStep = 3;
    }
    EXPECT_STATUS_OK(ProcessMatrixTosRGB(&matrix, in, out, 2));
    // The buffer holds just two pixels as well, so the refusal must come before any sample is
    // touched.
    EXPECT_EQ(-1, ProcessMatrixTosRGB(&matrix, in, out, 3));  // beyond the prepared width
    out[1].bytesPerSample = 2;
    EXPECT_EQ(-1, ProcessMatrixTosRGB(&matrix, in, out, 1));
    // Each mismatch is undone before the next is tried, so every -1 has a single cause. The faults
    // sit on the second and third channels, which a check of the first alone would miss.
    out[1].bytesPerSample = 1;
    in[2].maxValue = 1023;
    EXPECT_EQ(-1, ProcessMatrixTosRGB(&matrix, in, out, 1));

    ICC_Channel_Desc_S greyIn, greyOut;
    greyIn.in = pixels;
    greyOut.out = pixels;
    greyIn.maxValue = 65535;
    EXPECT_EQ(-1, ProcessMonochromeTosRGB(mono, greyIn, &greyOut, 1));
    // Restored so that the next refusal can come only from the 2-byte output samples.
    greyIn.maxValue = 255;
    greyOut.bytesPerSample = 2;
    EXPECT_EQ(-1, ProcessMonochromeTosRGB(mono, greyIn, &greyOut, 1));
    ReleaseMatrixTransform(&matrix);
}

TEST(MrcIccTransform, PublicCallsRefuseTheWrongState) {
    std::vector<unsigned char> grey = GreyProfile({0x0100});
    std::vector<unsigned char> matrix = ProfileBuilder("scnr", "RGB ", "XYZ ").MatrixTags().Build();
    JPM_ICC_Restricted_S state = {nullptr, 0};
    EXPECT_EQ(-1, JPM_ICC_Restricted_Init_RGB(&state, grey.data(), 4));  // not a matrix profile
    unsigned char row[12] = {};
    EXPECT_EQ(-1, JPM_ICC_Restricted_to_Grey(&state, row, row, 4));  // nothing prepared
    // The failed preparation left the state empty, and finishing an empty state must succeed, so
    // callers can clean up without tracking whether it was prepared.
    EXPECT_STATUS_OK(JPM_ICC_Restricted_Finish_Grey(&state));

    ASSERT_STATUS_OK(JPM_ICC_Restricted_Init_RGB(&state, matrix.data(), 4));
    // The state remembers which kind was prepared: an RGB transform is refused for grey even
    // though the width of 4 fits.
    EXPECT_EQ(-1, JPM_ICC_Restricted_to_Grey(&state, row, row, 4));
    EXPECT_EQ(-1,
              JPM_ICC_Restricted_to_RGB(&state, row, row + 1, row + 2, row, row + 1, row + 2, 5));
    // The two refusals above must leave the state usable, as this call runs on it at the full
    // prepared width, in place on the 12-byte row.
    EXPECT_STATUS_OK(
        JPM_ICC_Restricted_to_RGB(&state, row, row + 1, row + 2, row, row + 1, row + 2, 4));
    // Finishing here releases the RGB transform before the same state is prepared again as grey.
    EXPECT_STATUS_OK(JPM_ICC_Restricted_Finish_RGB(&state));

    // A matrix profile also prepares as grey through its red curve.
    ASSERT_STATUS_OK(JPM_ICC_Restricted_Init_Grey(&state, matrix.data(), 4));
    EXPECT_STATUS_OK(JPM_ICC_Restricted_Finish_Grey(&state));
}

}  // namespace
