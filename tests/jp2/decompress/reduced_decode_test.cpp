// Reduced decodes that must give OpenJPEG's pixels at every reduction the
// levels allow: tiled images whose small edge tiles have empty low
// resolutions, and conformance streams whose packets need more than a plain
// walk (progression changes).
#include <gtest/gtest.h>

#include "transcode/transcode_test_support.h"

namespace {

using jp2tc::Bytes;

// Every component of `file` reduced by 2^reduce, ours against the peer's.
void expectPeerPixels(const Bytes& file, unsigned reduce, size_t components) {
    SCOPED_TRACE("reduce " + std::to_string(reduce));
    std::string log;
    std::vector<jp2enc::Component> peer;
    ASSERT_TRUE(
        jp2tc::peerPlanes(file, "j2k", components, &peer, &log, "-r " + std::to_string(reduce)))
        << log;
    const jp2tc::Decoded ours = jp2tc::decode(file, reduce);
    ASSERT_EQ(ours.status, 0);
    ASSERT_EQ(ours.planes.size(), components);
    for (size_t c = 0; c < components; ++c) {
        const jp2tc::Plane& p = ours.planes[c];
        ASSERT_EQ(p.width, peer[c].width) << "component " << c;
        ASSERT_EQ(p.height, peer[c].height) << "component " << c;
        for (size_t i = 0; i < p.samples.size(); ++i)
            ASSERT_EQ(p.samples[i], peer[c].samples[i])
                << "component " << c << " at x " << i % p.width << ", y " << i / p.width;
    }
}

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
    for (unsigned r = 1; r <= t.levels; ++r) expectPeerPixels(file, r, 1);
}

INSTANTIATE_TEST_SUITE_P(Tilings, ReducedDecode, ::testing::ValuesIn(kTilings),
                         [](const auto& info) { return std::string(info.param.name); });

struct Stream {
    const char* name;  // in the conformance set's input folder
    size_t components;
    unsigned levels;
};

// p0_13: 257 components of one sample, one level; its POC in the main header
// walks components 0 to 127 in RLCP and the rest in CPRL, so the second
// volume's packets of resolution 0 lie between those of resolution 1.
const Stream kStreams[] = {
    {"p0_13", 257, 1},
};

class ReducedStream : public ::testing::TestWithParam<Stream> {};

TEST_P(ReducedStream, MatchesPeerAtEveryReduction) {
    if (!paperon::test::hasTool("opj_decompress")) GTEST_SKIP() << "opj_decompress not installed";
    const Stream& s = GetParam();
    const Bytes file = paperon::test::readFile(paperon::test::testdata("jpeg2000-conformance") /
                                               "input" / (std::string(s.name) + ".j2k"));
    ASSERT_FALSE(file.empty());
    for (unsigned r = 1; r <= s.levels; ++r) expectPeerPixels(file, r, s.components);
}

INSTANTIATE_TEST_SUITE_P(Conformance, ReducedStream, ::testing::ValuesIn(kStreams),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
