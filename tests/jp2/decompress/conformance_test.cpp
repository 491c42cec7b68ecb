// Class-1 conformance: every profile 0 and 1 stream of the shared test data
// decoded through the public decompressor at its listed reduction, each
// listed component within the peak and mean squared error allowed against
// its reference decode (PGX), and with no warning. Tolerances come from the
// test data's README.
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "byte_source.h"
#include "jp2/jp2.h"
#include "test_support.h"

namespace {

using paperon::test::readFile;
using paperon::test::testdata;

// One component's samples, row after row without padding, so row r, column x is at r * width + x.
// The same type holds a parsed reference and the buffer a decode is written into.
struct Pgx {
    uint64_t width = 0, height = 0;
    unsigned depth = 0;
    bool isSigned = false;
    std::vector<int64_t> samples;
};

// "PG ML|LM +|- depth width height" and a newline, then big- (ML) or
// little-endian (LM) samples of 1, 2 or 4 bytes.
bool parsePgx(const std::vector<unsigned char>& bytes, Pgx* out) {
    // Only the first newline ends the header: the samples after it are binary and may hold the
    // same byte.
    const auto eol = std::find(bytes.begin(), bytes.end(), '\n');
    if (eol == bytes.end()) return false;
    std::istringstream head(std::string(bytes.begin(), eol));
    std::string pg, order, sign;
    head >> pg >> order;
    // The sign may be glued to the depth ("+8"), stand alone ("+ 8") or be
    // absent ("8": unsigned).
    std::string token;
    head >> token;
    // With "+8" the sign is cut off and "8" stays; with "+ 8" the token is the sign alone, so the
    // depth is read next; with "8" the sign stays empty.
    if (!token.empty() && (token[0] == '+' || token[0] == '-')) {
        sign = token.substr(0, 1);
        if (token.size() > 1)
            token = token.substr(1);
        else
            head >> token;
    }
    // An empty or non-numeric token gives 0 here, which the depth check below refuses.
    out->depth = static_cast<unsigned>(std::strtoul(token.c_str(), nullptr, 10));
    std::istringstream& fields = head;
    fields >> out->width >> out->height;
    if (pg != "PG" || out->depth == 0 || out->depth > 32) return false;
    out->isSigned = sign == "-";
    // Samples are stored in whole bytes by depth: 8 bits take 1 byte, 12 bits take 2, 17 bits take
    // 4. onLine uses the same steps for the decoder's samples.
    const unsigned size = out->depth <= 8 ? 1 : (out->depth <= 16 ? 2 : 4);
    const uint64_t count = out->width * out->height;
    const auto* p = &*(eol + 1);
    // A file with too few sample bytes is refused before anything is read; surplus bytes at its
    // end are let through.
    if (static_cast<uint64_t>(bytes.end() - (eol + 1)) < count * size) return false;
    out->samples.resize(count);
    const bool bigEndian = order == "ML";
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t v = 0;
        for (unsigned b = 0; b < size; ++b) {
            // The most significant byte is taken first in either order. For a two-byte
            // little-endian sample, b = 0 reads offset 1 and b = 1 reads offset 0.
            const unsigned byte = p[i * size + (bigEndian ? b : size - 1 - b)];
            v = (v << 8) | byte;
        }
        int64_t s = static_cast<int64_t>(v);
        // The sign is extended from the stored size, not from the depth: two bytes 0xFFFE read as
        // 65534, bit 15 is set, and taking off 65536 leaves -2.
        if (out->isSigned && size < 8 && (v >> (8 * size - 1)) & 1) s -= int64_t{1} << (8 * size);
        out->samples[i] = s;
    }
    return true;
}

// What onLine reaches through its param. The components are borrowed and must outlive the decode;
// outside only records a misplaced piece, so that checkStream can report it after the decode has
// ended.
struct Sink {
    std::vector<Pgx>* components;
    bool outside = false;
};

// Stores one piece of a line, count samples starting at column first. Components beyond those the
// row lists are dropped, and the return is 0 on every path, so no finding here is reported to the
// decoder as an error.
long onLine(const unsigned char* samples, uint16_t component, uint64_t row, uint64_t first,
            uint64_t count, void* param) {
    auto* sink = static_cast<Sink*>(param);
    if (component >= sink->components->size()) return 0;
    Pgx& c = (*sink->components)[component];
    // The buffers have the reference's size, so this check keeps the write below within bounds. A
    // piece that ends exactly at the width passes.
    if (row >= c.height || first + count > c.width) {
        sink->outside = true;
        return 0;
    }
    // The depth was copied from the reference, so the step between samples holds only if the
    // decoder delivers that same depth.
    const unsigned size = c.depth <= 8 ? 1 : (c.depth <= 16 ? 2 : 4);
    for (uint64_t i = 0; i < count; ++i) {
        const unsigned char* s = samples + i * size;
        int64_t v;
        if (size == 1)
            v = c.isSigned ? int64_t{static_cast<int8_t>(s[0])} : int64_t{s[0]};
        else if (size == 2) {
            const auto u =
                static_cast<uint16_t>(s[0] | (s[1] << 8));  // little-endian, property 21 = 0
            v = c.isSigned ? int64_t{static_cast<int16_t>(u)} : int64_t{u};
        } else {
            uint32_t u;
            // Copied rather than read through a cast pointer, since a line's samples need not be
            // aligned for a 32-bit read.
            std::memcpy(&u, s, 4);
            v = c.isSigned ? int64_t{static_cast<int32_t>(u)} : int64_t{u};
        }
        c.samples[row * c.width + first + i] = v;
    }
    return 0;
}

// One row of the table. peak and mse are indexed by component and need at least as many entries as
// components says. reduce is an exponent, and name serves both as the file's stem and as the
// test's name, so it may hold only letters, digits and underscores.
struct Stream {
    const char* name;
    unsigned components;
    unsigned reduce;
    std::vector<int64_t> peak;
    std::vector<double> mse;
    // Known faults outside the tier-1 decoder, named so the row can be
    // enabled again once they are mended: on the default sample paths, and
    // on any path.
    const char* defaultPathFault = nullptr;
    // This one skips both tests of the row, whereas defaultPathFault skips only the test without
    // wide samples. If both are set, this text is the one shown.
    const char* fault = nullptr;
};

void warned(const char* text, long, void* param) {
    static_cast<std::vector<std::string>*>(param)->emplace_back(text);
}

// Decodes the stream's listed components and checks each against its
// reference; a conforming stream gives no warning.
void checkStream(const Stream& s, bool wideSamples) {
    const auto root = testdata("jpeg2000-conformance");
    const auto file = readFile(root / "input" / (std::string(s.name) + ".j2k"));
    ASSERT_FALSE(file.empty());
    std::vector<Pgx> references(s.components), decoded(s.components);
    for (unsigned c = 0; c < s.components; ++c) {
        const auto path =
            root / "reference" / ("c1" + std::string(s.name) + "_" + std::to_string(c) + ".pgx");
        // Component 2 of p0_04 is read from c1p0_04_2.pgx. The reference also gives the size,
        // depth and sign that the decode buffer takes over.
        ASSERT_TRUE(parsePgx(readFile(path), &references[c])) << path;
        decoded[c].width = references[c].width;
        decoded[c].height = references[c].height;
        decoded[c].depth = references[c].depth;
        decoded[c].isSigned = references[c].isSigned;
        // INT64_MIN marks a sample not yet delivered. No sample of at most four bytes can have
        // that value, so a delivered one is never mistaken for a gap.
        decoded[c].samples.assign(references[c].samples.size(), INT64_MIN);
    }
    Sink sink{&decoded};
    JP2_Decompress_Handle h = nullptr;
    paperon::test::ByteSource input(file);
    ASSERT_STATUS_OK(JP2_Decompress_Start(&h, nullptr, nullptr, nullptr, nullptr,
                                          paperon::test::ByteSource::read, &input));
    // From here each step runs only if the ones before it succeeded, so status keeps the first
    // failure.
    long status = JP2_Decompress_SetProp(h, JP2_PROP_BYTE_ORDER, 0);
    if (status == JP2_OK && wideSamples)
        status = JP2_Decompress_SetProp(h, JP2_PROP_WIDE_SAMPLES, 1);
    if (status == JP2_OK)
        status = JP2_Decompress_SetProp(h, JP2_PROP_REDUCE,
                                        JP2_Property_Value{1} << s.reduce);  // factor 2^n
    if (status == JP2_OK)
        status = JP2_Decompress_SetProp(h, JP2_PROP_DECODED_LINE_CALLBACK,
                                        reinterpret_cast<JP2_Property_Value>(&onLine));
    if (status == JP2_OK)
        status = JP2_Decompress_SetProp(h, JP2_PROP_DECODED_LINE_PARAM,
                                        reinterpret_cast<JP2_Property_Value>(&sink));
    std::vector<std::string> warnings;
    if (status == JP2_OK)
        status = JP2_Decompress_SetProp(h, JP2_PROP_WARNING_CALLBACK,
                                        reinterpret_cast<JP2_Property_Value>(&warned));
    if (status == JP2_OK)
        status = JP2_Decompress_SetProp(h, JP2_PROP_MESSAGE_PARAM,
                                        reinterpret_cast<JP2_Property_Value>(&warnings));
    if (status == JP2_OK) status = JP2_Decompress_Image(h);
    // The handle is ended before status is asserted, because a failed assertion leaves the
    // function and would skip this call.
    EXPECT_STATUS_OK(JP2_Decompress_End(h));
    ASSERT_STATUS_OK(status);
    for (const std::string& w : warnings) ADD_FAILURE() << "warning: " << w;
    EXPECT_FALSE(sink.outside) << "a line piece beyond the reference's size";
    for (unsigned c = 0; c < s.components; ++c) {
        const Pgx& ref = references[c];
        int64_t peak = 0;
        double squares = 0;
        uint64_t missing = 0;
        for (size_t i = 0; i < ref.samples.size(); ++i) {
            // Gaps are counted and left out of the error sums; subtracting from INT64_MIN could
            // also overflow.
            if (decoded[c].samples[i] == INT64_MIN) {
                ++missing;
                continue;
            }
            const int64_t d = std::llabs(decoded[c].samples[i] - ref.samples[i]);
            peak = std::max(peak, d);
            squares += static_cast<double>(d) * static_cast<double>(d);
        }
        EXPECT_EQ(0u, missing) << "component " << c << ": samples never delivered";
        const double mse = squares / static_cast<double>(ref.samples.size());
        EXPECT_LE(peak, s.peak[c]) << "component " << c << " peak error";
        EXPECT_LE(mse, s.mse[c]) << "component " << c << " mean squared error";
    }
}

class Conformance : public ::testing::TestWithParam<Stream> {};

// As a caller decodes: the sample paths the decoder picks by itself.
TEST_P(Conformance, DecodesWithinTolerance) {
    const Stream& s = GetParam();
    if (s.fault || s.defaultPathFault)
        GTEST_SKIP() << "known fault: " << (s.fault ? s.fault : s.defaultPathFault);
    checkStream(s, false);
}

// 32-bit samples throughout (property 16).
TEST_P(Conformance, DecodesWithinToleranceOnWideSamples) {
    const Stream& s = GetParam();
    if (s.fault) GTEST_SKIP() << "known fault: " << s.fault;
    checkStream(s, true);
}

// Components, reduction, peak and MSE per component, known faults.
INSTANTIATE_TEST_SUITE_P(
    ClassOne, Conformance,
    ::testing::Values(
        Stream{"p0_01", 1, 0, {0}, {0}}, Stream{"p0_02", 1, 0, {0}, {0}},
        Stream{"p0_03", 1, 0, {0}, {0}}, Stream{"p0_04", 3, 0, {5, 4, 6}, {0.776, 0.626, 1.070}},
        Stream{"p0_05", 4, 0, {2, 2, 2, 0}, {0.302, 0.307, 0.269, 0}},
        Stream{"p0_06", 4, 0, {635, 403, 378, 0}, {11287, 6124, 3968, 0}},
        Stream{"p0_08", 3, 1, {0, 0, 0}, {0, 0, 0}}, Stream{"p0_09", 1, 0, {0}, {0}},
        Stream{"p0_10", 3, 0, {0, 0, 0}, {0, 0, 0}}, Stream{"p0_11", 1, 0, {0}, {0}},
        Stream{"p0_12", 1, 0, {0}, {0}}, Stream{"p0_13", 4, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
        Stream{"p0_14", 3, 0, {0, 0, 0}, {0, 0, 0}}, Stream{"p0_15", 1, 0, {0}, {0}},
        Stream{"p0_16", 1, 0, {0}, {0}}, Stream{"p1_01", 1, 0, {0}, {0}},
        Stream{"p1_02", 3, 0, {5, 4, 6}, {0.765, 0.616, 1.051}},
        Stream{"p1_03", 4, 0, {2, 2, 1, 0}, {0.3, 0.210, 0.200, 0}},
        Stream{"p1_04", 1, 0, {624}, {3080}},
        Stream{"p1_05", 3, 0, {40, 40, 40}, {8.458, 9.816, 10.154}},
        Stream{"p1_06", 3, 0, {2, 2, 2}, {0.6, 0.6, 0.6}}, Stream{"p1_07", 2, 0, {0, 0}, {0, 0}}),
    [](const ::testing::TestParamInfo<Stream>& info) { return std::string(info.param.name); });

}  // namespace
