// Reduced decodes of tiled images whose small edge tiles have empty low
// resolutions: every reduction the levels allow must give OpenJPEG's pixels.
#include <gtest/gtest.h>

#include "transcode/transcode_test_support.h"

namespace {

using jp2tc::Bytes;

struct Tiling {
    const char* name;
    uint32_t width, height;
    const char* options;  // opj_compress options; -n 4 gives 3 decomposition levels
    unsigned levels;
};

// 70 x 50 in 33 x 27 tiles leaves a 4 x 23 column of edge tiles whose lowest
// resolution has no samples at all; the others vary the order and the edges.
const Tiling kTilings[] = {
    {"rpcl_33x27", 70, 50, "-p RPCL -t 33,27 -n 4", 3},
    {"lrcp_33x27", 70, 50, "-p LRCP -t 33,27 -n 4", 3},
    {"rlcp_30x20_thin_edges", 61, 41, "-p RLCP -t 30,20 -n 4", 3},
    {"pcrl_24x24_two_layers", 50, 26, "-p PCRL -t 24,24 -n 3 -r 4,1", 2},
};

class ReducedDecode : public ::testing::TestWithParam<Tiling> {};

TEST_P(ReducedDecode, MatchesPeerAtEveryReduction) {
    if (!paperon::test::hasTool("opj_compress") || !paperon::test::hasTool("opj_decompress"))
        GTEST_SKIP() << "OpenJPEG tools not installed";
    const Tiling& t = GetParam();
    std::string log;
    const Bytes file =
        jp2tc::peerEncode(jp2enc::makeImage(t.width, t.height, 1), t.options, "j2k", &log);
    ASSERT_FALSE(file.empty()) << log;
    for (unsigned r = 1; r <= t.levels; ++r) {
        SCOPED_TRACE("reduce " + std::to_string(r));
        std::vector<jp2enc::Component> peer;
        ASSERT_TRUE(jp2tc::peerPlanes(file, "j2k", 1, &peer, &log, "-r " + std::to_string(r)))
            << log;
        const jp2tc::Decoded ours = jp2tc::decode(file, r);
        ASSERT_EQ(ours.status, 0);
        ASSERT_EQ(ours.planes.size(), 1u);
        const jp2tc::Plane& p = ours.planes[0];
        ASSERT_EQ(p.width, peer[0].width);
        ASSERT_EQ(p.height, peer[0].height);
        for (size_t i = 0; i < p.samples.size(); ++i)
            ASSERT_EQ(p.samples[i], peer[0].samples[i])
                << "at x " << i % p.width << ", y " << i / p.width;
    }
}

INSTANTIATE_TEST_SUITE_P(Tilings, ReducedDecode, ::testing::ValuesIn(kTilings),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
