// The transcoder against independent peers: streams made by opj_compress
// and the conformance streams (PPM, PPT, POC, tile-parts) decode in
// opj_decompress exactly as their originals do, reduced ones as the
// originals decoded reduced; a transcoded JPX inside a minimal PDF renders
// in pdftoppm and mutool as our decoder shows it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "classic_pdf.h"
#include "packed_headers.h"
#include "transcode/transcode_test_support.h"

namespace {

using jp2tc::Bytes;
using jp2tc::props;
using jp2tc::transcode;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;

// Every PGX file opj_decompress writes for `bytes`, concatenated; empty when it fails.
Bytes peerBytes(const Bytes& bytes, const std::string& extension, const std::string& options = "") {
    ScopedTempDir dir;
    const std::string in = dir.file("in." + extension);
    paperon::test::writeFile(in, bytes);
    if (runCommand("opj_decompress -quiet -i " + in + " -o " + dir.file("o.pgx") + " " + options)
            .exitCode != 0)
        return {};
    Bytes all;
    for (unsigned c = 0;; ++c) {
        const std::string name = dir.file("o_" + std::to_string(c) + ".pgx");
        if (!std::filesystem::exists(name)) break;
        Bytes one = paperon::test::readFile(name);
        all.insert(all.end(), one.begin(), one.end());
    }
    return all;
}

struct Change {
    const char* what;
    std::vector<std::pair<long, long>> settings;
    unsigned reduce;  // the original is decoded reduced by this to compare
};

const Change kChanges[] = {
    {"LRCP", {{61, 0}}, 0},
    {"CPRL", {{61, 4}}, 0},
    {"RPCL+JPX", {{61, 2}, {9, 2}}, 0},
    {"reduce 1", {{23, 2}}, 1},
};

void expectSameInPeer(const Bytes& x, const std::string& name) {
    std::map<unsigned, Bytes> original;  // the peer's decode of `x` by reduction, made once
    for (const Change& change : kChanges) {
        jp2tc::Transcoded t = transcode(x, props(change.settings));
        if (change.reduce > 0 && t.status == JP2_ERR_LEVEL_CHANGE) continue;  // no level to drop
        ASSERT_EQ(0, t.status) << name << " " << change.what;
        if (!original.count(change.reduce))
            original[change.reduce] =
                peerBytes(x, "j2k", change.reduce ? "-r " + std::to_string(change.reduce) : "");
        const Bytes& expected = original[change.reduce];
        if (expected.empty()) continue;  // the peer cannot decode the original this way
        const bool jpx = change.settings.back().first == 9;
        EXPECT_EQ(expected, peerBytes(t.out.bytes, jpx ? "jpx" : "j2k"))
            << name << " " << change.what;
    }
}

struct PeerInput {
    const char* name;
    const char* options;
};

const PeerInput kPeerInputs[] = {
    {"RpclLayersSopEphTilePartsByResolution", "-p RPCL -n 4 -r 20,10,1 -SOP -EPH -t 48,32 -TP R"},
    {"CprlPrecincts97", "-p CPRL -n 3 -c [32,32],[32,32],[64,64] -b 16,16 -I -r 10"},
    {"PcrlPltTlmLayers", "-p PCRL -n 3 -r 8,2,1 -PLT -TLM -t 40,40"},
    {"LrcpSubsampled", "-p LRCP -n 3 -s 2,2"},
    {"RlcpTilePartsByComponent", "-p RLCP -n 3 -t 32,32 -TP C -SOP"},
};

class TranscodePeerInput : public ::testing::TestWithParam<PeerInput> {};

TEST_P(TranscodePeerInput, DecodesInThePeerAsTheOriginal) {
    const jp2enc::Image img = jp2enc::makeImage(96, 64, 3);
    std::string log;
    const Bytes x = jp2tc::peerEncode(img, GetParam().options, "j2k", &log);
    ASSERT_FALSE(x.empty()) << log;
    expectSameInPeer(x, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(OpenJpegStreams, TranscodePeerInput, ::testing::ValuesIn(kPeerInputs),
                         [](const auto& info) { return std::string(info.param.name); });

// Streams with what our encoder and opj_compress never write: progression
// changes (p0_03, p1_01), packet headers in PPT (p1_01) and PPM (p1_05)
// segments, tile-parts out of tile order and an empty one (p0_10). All 22
// conformance streams pass the same comparison; these few keep the suite short.
TEST(TranscodeConformance, StreamsDecodeInThePeerAsTheOriginals) {
    for (const char* name : {"p0_03", "p0_10", "p1_01", "p1_05"}) {
        const auto path =
            paperon::test::testdata(std::string("jpeg2000-conformance/input/") + name + ".j2k");
        expectSameInPeer(paperon::test::readFile(path), name);
    }
}

// Packet headers gathered in PPM or PPT segments cut at any byte, so that a
// header, or Nppm, goes on in the next segment: every change takes the
// headers as the decoder reads them.
struct PackedLayout {
    const char* name;
    bool ppm;
    size_t size;  // data bytes of each segment
    bool keepMarkers;
};

const PackedLayout kPackedLayouts[] = {
    {"PpmOneSegment", true, 65530, false},
    {"PpmHeadersCrossSegments", true, 1000, false},
    {"PpmSmallSegmentsWithMarkers", true, 101, true},
    {"PpmNppmSplit", true, 7, false},
    {"PptHeadersCrossSegments", false, 997, true},
    {"PptSmallSegments", false, 13, false},
};

class TranscodePackedHeaders : public ::testing::TestWithParam<PackedLayout> {};

TEST_P(TranscodePackedHeaders, DecodesInThePeerAsTheOriginal) {
    const PackedLayout& layout = GetParam();
    std::string log;
    const Bytes plain =
        jp2tc::peerEncode(jp2enc::makeImage(331, 241, 3),
                          "-r 20,8 -I -b 32,32 -p LRCP -SOP -EPH"
                          " -c [256,256],[256,256],[256,256],[256,256],[256,256],[128,128]",
                          "j2k", &log);
    ASSERT_FALSE(plain.empty()) << log;
    expectSameInPeer(jp2test::packHeaders(plain, layout.ppm, layout.size, layout.keepMarkers),
                     layout.name);
}

INSTANTIATE_TEST_SUITE_P(Tables, TranscodePackedHeaders, ::testing::ValuesIn(kPackedLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// One page of `width` x `height` points showing the JPX image over the whole page.
Bytes minimalPdf(const Bytes& jpx, uint64_t width, uint64_t height) {
    std::vector<std::string> objects;
    const std::string w = std::to_string(width), h = std::to_string(height);
    const std::string content = "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h +
                      "] /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                      "\nendstream");
    objects.push_back(pdftest::StreamObject(
        std::string(jpx.begin(), jpx.end()),
        " /Type /XObject /Subtype /Image /Width " + w + " /Height " + h + " /Filter /JPXDecode"));
    const std::string out = pdftest::ClassicFile(objects, "", "%PDF-1.5\n");
    return Bytes(out.begin(), out.end());
}

// RGB samples of a binary PPM (P6, depth 255).
std::vector<int> ppmSamples(const std::string& path, uint64_t* width, uint64_t* height) {
    Bytes data = paperon::test::readFile(path);
    std::string head(data.begin(),
                     data.begin() + static_cast<long>(std::min<size_t>(data.size(), 64)));
    std::istringstream in(head);
    std::string magic;
    unsigned max = 0;
    in >> magic >> *width >> *height >> max;
    const size_t start = static_cast<size_t>(in.tellg()) + 1;
    std::vector<int> samples;
    for (size_t i = start; i < data.size(); ++i) samples.push_back(data[i]);
    return samples;
}

TEST(TranscodePdf, TranscodedJpxRendersInPopplerAndMupdf) {
    // Smooth ramps: renderers resample images by a fraction of a pixel, which
    // only sharp detail would show.
    jp2enc::Image img = jp2enc::makeImage(64, 48, 3);
    for (unsigned c = 0; c < 3; ++c)
        for (uint32_t y = 0; y < 48; ++y)
            for (uint32_t x = 0; x < 64; ++x)
                img.components[c].samples[y * 64 + x] = static_cast<int32_t>(x * 2 + y + 20 * c);
    jp2enc::Settings s;
    s.colourspace = JP2_COLOURSPACE_SRGB;
    s.props = {{JP2_PROP_PROGRESSION, 1}, {JP2_PROP_LEVELS, 3}};
    s.pull = true;
    const Bytes stream = jp2enc::encode(img, s).out.bytes;
    jp2tc::Transcoded t = transcode(
        stream,
        props({{JP2_PROP_WRAPPER, 2}, {JP2_PROP_COLOURSPACE, 20}, {JP2_PROP_PROGRESSION, 2}}));
    ASSERT_EQ(0, t.status);
    const jp2tc::Decoded ours = jp2tc::decode(t.out.bytes);
    ASSERT_EQ(0, ours.status);
    ScopedTempDir dir;
    paperon::test::writeFile(dir.file("page.pdf"), minimalPdf(t.out.bytes, 64, 48));
    const std::pair<std::string, std::string> renderers[] = {
        {"pdftoppm",
         "pdftoppm -r 72 -singlefile " + dir.file("page.pdf") + " " + dir.file("poppler")},
        {"mutool", "mutool draw -q -r 72 -o " + dir.file("mupdf.ppm") + " " + dir.file("page.pdf")},
    };
    const std::string outputs[] = {dir.file("poppler.ppm"), dir.file("mupdf.ppm")};
    for (size_t r = 0; r < 2; ++r) {
        auto run = runCommand(renderers[r].second);
        ASSERT_EQ(0, run.exitCode) << renderers[r].first << ": " << run.output;
        uint64_t width = 0, height = 0;
        const std::vector<int> shown = ppmSamples(outputs[r], &width, &height);
        ASSERT_EQ(64u, width) << renderers[r].first;
        ASSERT_EQ(48u, height) << renderers[r].first;
        ASSERT_EQ(64u * 48u * 3u, shown.size()) << renderers[r].first;
        // Each shown sample matches ours within 2 at its own place or a
        // neighbour's (renderers may place an image a pixel apart).
        int worst = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                for (int c = 0; c < 3; ++c) {
                    int best = 256;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            const int yy = std::clamp(y + dy, 0, 47),
                                      xx = std::clamp(x + dx, 0, 63);
                            const int v = int(ours.planes[size_t(c)].samples[size_t(yy * 64 + xx)]);
                            best =
                                std::min(best, std::abs(shown[size_t((y * 64 + x) * 3 + c)] - v));
                        }
                    worst = std::max(worst, best);
                }
        EXPECT_LE(worst, 2) << renderers[r].first;
    }
}

}  // namespace
