// A reduction beyond a codestream's decomposition levels synthesises none of
// them and averages the smallest resolution: each sample is the mean of its
// block of opj_decompress's picture reduced by the levels. The mean is taken
// row by row and truncated at each step, so it may lie up to three below;
// 9/7 samples are rounded before the peer's mean is taken, so it may also lie
// one above. The files are opj_compress's, with and without the colour
// transform, whose three components went through it out of step once the
// averaging's output row reached 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "transcode/transcode_test_support.h"

namespace reduce_beyond_levels_test {
namespace {

using jp2tc::Bytes;

struct Shape {
    const char* name;
    unsigned components;
    const char* options;  // opj_compress's; -n gives the resolutions (levels + 1)
    unsigned levels;
};

const Shape kShapes[] = {
    {"rgb_53_colour_transform", 3, "-n 2", 1},
    {"rgb_97_colour_transform", 3, "-n 3 -I", 2},
    {"rgb_53_without_transform", 3, "-n 2 -mct 0", 1},
    {"grey_53", 1, "-n 2", 1},
};

// The mean of the block of `f` x `f` samples of `p` at output (x, y), cut at the edges.
double blockMean(const jp2enc::Component& p, uint64_t f, uint64_t x, uint64_t y) {
    double sum = 0;
    unsigned n = 0;
    for (uint64_t v = y * f; v < std::min<uint64_t>(y * f + f, p.height); ++v)
        for (uint64_t u = x * f; u < std::min<uint64_t>(x * f + f, p.width); ++u, ++n)
            sum += static_cast<double>(p.samples[v * p.width + u]);
    return sum / n;
}

class ReduceBeyondLevels : public ::testing::TestWithParam<Shape> {};

TEST_P(ReduceBeyondLevels, AveragesTheSmallestResolution) {
    if (!paperon::test::hasTool("opj_compress") || !paperon::test::hasTool("opj_decompress"))
        GTEST_SKIP() << "OpenJPEG tools not installed";
    const Shape& s = GetParam();
    std::string log;
    const Bytes file =
        jp2tc::peerEncode(jp2enc::makeImage(61, 41, s.components), s.options, "j2k", &log);
    ASSERT_FALSE(file.empty()) << log;
    std::vector<jp2enc::Component> smallest;
    ASSERT_TRUE(jp2tc::peerPlanes(file, "j2k", s.components, &smallest, &log,
                                  "-r " + std::to_string(s.levels)))
        << log;
    for (unsigned beyond = 1; beyond <= 2; ++beyond) {
        SCOPED_TRACE("reduced by 2^" + std::to_string(s.levels + beyond));
        const uint64_t f = uint64_t{1} << beyond;
        const jp2tc::Decoded ours = jp2tc::decode(file, s.levels + beyond);
        ASSERT_EQ(0, ours.status);
        ASSERT_EQ(s.components, ours.planes.size());
        for (unsigned c = 0; c < s.components; ++c) {
            const jp2tc::Plane& p = ours.planes[c];
            const jp2enc::Component& q = smallest[c];
            ASSERT_EQ((q.width + f - 1) / f, p.width) << "component " << c;
            ASSERT_EQ((q.height + f - 1) / f, p.height) << "component " << c;
            for (uint64_t y = 0; y < p.height; ++y)
                for (uint64_t x = 0; x < p.width; ++x) {
                    const double mean = blockMean(q, f, x, y);
                    const auto got = static_cast<double>(p.samples[y * p.width + x]);
                    ASSERT_LE(got, mean + 1) << "component " << c << " at " << x << ", " << y;
                    ASSERT_GE(got, mean - 3) << "component " << c << " at " << x << ", " << y;
                }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ReduceBeyondLevels, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reduce_beyond_levels_test
