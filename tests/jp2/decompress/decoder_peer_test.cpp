// The decoder against OpenJPEG: files made by opj_compress over a matrix of
// coding options (progressions, layers, tiles and tile-parts, precincts,
// code-block sizes and styles, SOP/EPH, TLM, 5/3 and 9/7, colour, offsets,
// subsampling, regions of interest) decode through our public functions to
// the samples opj_decompress gives: exactly for 5/3, within 1 for 9/7; also
// reduced and for regions; and files whose packet headers are gathered in
// PPM or PPT segments, against Grok where it is installed.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "byte_source.h"
#include "jp2/jp2.h"
#include "line_samples.h"
#include "packed_headers.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;
using jp2test::packHeaders;
using jp2test::putBe;
using paperon::test::CommandResult;
using paperon::test::hasTool;
using paperon::test::readFile;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;
using paperon::test::writeFile;

// One component's part of the decoded region, row after row. samples and seen run in parallel, and
// bytes is the size of one sample as the line callback receives it, not as it is stored here.
struct Plane {
    uint64_t width = 0, height = 0;
    unsigned depth = 8;
    unsigned bytes = 1;
    bool is_signed = false;
    std::vector<int64_t> samples;
    std::vector<uint8_t> seen;
};

// The outcome of one decode. If the start fails, planes stays empty, so callers check status
// before they look at the planes.
struct Decoded {
    long status = 0;
    std::vector<Plane> planes;
};

// Line callback that puts each piece in its plane. Each refusal has its own code: -1000 for an
// unknown component, -1001 for a piece outside the plane, -1002 for a sample that came before.
long collect(const unsigned char* samples, uint16_t component, uint64_t row, uint64_t column,
             uint64_t count, void* param) {
    auto* d = static_cast<Decoded*>(param);
    if (component >= d->planes.size()) return -1000;
    Plane& p = d->planes[component];
    // column + count is the end of the piece, exclusive: in a plane 61 wide, 11 samples from
    // column 50 end at 61 and pass, 12 do not.
    if (row >= p.height || column + count > p.width) return -1001;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t at = row * p.width + column + i;
        p.samples[at] = jp2test::lineSample(samples + i * p.bytes, p.bytes, p.is_signed);
        if (p.seen[at]) return -1002;  // every sample once
        p.seen[at] = 1;
    }
    return 0;
}

// Decodes through the public functions; the planes are the component regions.
Decoded ours(const Bytes& file, unsigned reduce, JP2_Region_S region = {0, 0, 0, 0},
             bool wide = false) {
    Decoded d;
    JP2_Decompress_Handle h = nullptr;
    // The decoder reads through this object by pointer, so it has to live until the handle is
    // ended.
    paperon::test::ByteSource fileSource(file);
    d.status = JP2_Decompress_Start(&h, nullptr, nullptr, nullptr, nullptr,
                                    paperon::test::ByteSource::read, &fileSource);
    if (d.status != 0) return d;
    // Set before the component regions are asked for below, because the planes must be sized for
    // the reduced picture. A reduce of 1 becomes the factor 2.
    if (reduce > 0)
        d.status = JP2_Decompress_SetProp(h, JP2_PROP_REDUCE, JP2_Property_Value{1} << reduce);
    if (wide) JP2_Decompress_SetProp(h, JP2_PROP_WIDE_SAMPLES, 1);
    JP2_Property_Value count = 0;
    JP2_Decompress_GetProp(h, JP2_PROP_COMPONENTS, &count, 0, 0);
    d.planes.resize(count);
    // A failure ends the loop and leaves the later planes empty; the decode below is then skipped,
    // but the handle is still ended.
    for (uint16_t c = 0; c < count && d.status == 0; ++c) {
        JP2_Region_S r{};
        // Turns the caller's region into this component's own bounds, which give the plane its
        // size. The tests pass a region of four zeros for the whole image.
        d.status = JP2_Decompress_GetComponentRegion(h, &r, c, region);
        JP2_Property_Value depth = 0, sign = 0;
        JP2_Decompress_GetProp(h, JP2_PROP_BIT_DEPTH, &depth, 0, c);
        JP2_Decompress_GetProp(h, JP2_PROP_SIGNED, &sign, 0, c);
        Plane& p = d.planes[c];
        p.width = r.x1 - r.x0;
        p.height = r.y1 - r.y0;
        p.bytes = depth <= 8 ? 1 : (depth <= 16 ? 2 : 4);
        p.depth = static_cast<unsigned>(depth);
        p.is_signed = sign != 0;
        p.samples.assign(p.width * p.height, 0);
        // samples starts at 0, which is also a valid sample value, so only seen tells a delivered
        // sample from one that never came.
        p.seen.assign(p.width * p.height, 0);
    }
    JP2_Decompress_SetProp(h, JP2_PROP_DECODED_LINE_CALLBACK,
                           reinterpret_cast<JP2_Property_Value>(&collect));
    // The callback gets the address of the local result, so the planes are sized before this and
    // the pointer serves only while the decode runs.
    JP2_Decompress_SetProp(h, JP2_PROP_DECODED_LINE_PARAM,
                           reinterpret_cast<JP2_Property_Value>(&d));
    if (d.status == 0) d.status = JP2_Decompress_Region(h, region);
    JP2_Decompress_End(h);
    return d;
}

// opj_decompress's little-endian raw planes, sized as ours.
std::vector<std::vector<int64_t>> theirs(const std::string& in, const std::string& options,
                                         const Decoded& like, const ScopedTempDir& dir) {
    // The .rawl extension makes the peer write bare samples, low byte first, one component after
    // another without a header. Sizes, depths and signs therefore have to come from our own decode
    // in like.
    const std::string out = dir.file("peer.rawl");
    CommandResult run = runCommand("opj_decompress -quiet -i " + in + " -o " + out + " " + options);
    EXPECT_EQ(0, run.exitCode) << run.output;
    const Bytes raw = readFile(out);
    std::vector<std::vector<int64_t>> planes;
    size_t at = 0;
    for (const Plane& p : like.planes) {
        const unsigned bytes = p.bytes == 1 ? 1 : 2;
        std::vector<int64_t> v(p.width * p.height);
        for (auto& s : v) {
            // A short output gives back only the planes completed so far, and the caller's
            // comparison of plane counts then fails.
            if (at + bytes > raw.size()) return planes;
            if (bytes == 1)
                s = p.is_signed ? static_cast<int8_t>(raw[at]) : raw[at];
            else {
                const auto u = static_cast<uint16_t>(raw[at] | (raw[at + 1] << 8));
                // The cast settles values already extended to 16 bits: 0xFFFF gives -1. A 12-bit
                // -1 stored as 0x0FFF stays 4095 here; being at least 2048, it is lowered by 4096
                // below and becomes -1 too.
                s = p.is_signed ? static_cast<int16_t>(u) : u;
            }
            // Signed samples below 16 bits come as the depth's low bits.
            if (p.is_signed && p.depth < 16 && s >= (int64_t{1} << (p.depth - 1)))
                s -= int64_t{1} << p.depth;
            at += bytes;
        }
        planes.push_back(std::move(v));
    }
    // Bytes left over would mean that the peer decoded more samples or components than we did.
    EXPECT_EQ(raw.size(), at) << "peer output size";
    return planes;
}

// A binary PGM, or a PPM for three components, with the samples of a pixel side by side. The
// picture depends only on the arguments: ramps that wrap at 256, with inverted patches that add
// sharp edges.
Bytes netpbm(unsigned w, unsigned h, unsigned components, unsigned seed) {
    std::string head = std::string(components == 3 ? "P6" : "P5") + "\n" + std::to_string(w) + " " +
                       std::to_string(h) + "\n255\n";
    Bytes b(head.begin(), head.end());
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            for (unsigned c = 0; c < components; ++c) {
                unsigned v = (x * (3 + c) + y * (5 + seed)) & 0xFF;
                // At x = 0, y = 0 the first component has ramp value 0 and its sum is divisible by
                // 5, so it becomes 255.
                if (((x / 4 + y / 3 + c) % 5) == 0) v = 255 - v;
                b.push_back(static_cast<unsigned char>(v));
            }
    return b;
}

// 12-bit signed samples, big-endian in two bytes each.
Bytes signedRaw(unsigned w, unsigned h) {
    Bytes b;
    for (unsigned i = 0; i < w * h; ++i) {
        // The remainder is made an int before 2048 is taken off, since unsigned arithmetic would
        // wrap below zero. i / w is the row: for w = 61, i = 61 gives 5917 + 31 = 5948, remainder
        // 1852, value -196. The range is -2048 to 2047.
        const int v = static_cast<int>((i * 97 + i / w * 31) % 4096) - 2048;
        const auto u = static_cast<uint16_t>(static_cast<int16_t>(v));
        b.push_back(static_cast<unsigned char>(u >> 8));
        b.push_back(static_cast<unsigned char>(u));
    }
    return b;
}

// One coding of the test picture. The table fills rows by position, so a field added anywhere but
// at the end shifts the values of existing rows.
struct Row {
    const char* name;
    std::string encode;  // opj_compress options
    unsigned components = 1;
    unsigned tolerance = 0;   // 0 for 5/3, 1 for 9/7
    unsigned x0 = 0, y0 = 0;  // image offset (the peer's regions are on the reference grid)
    bool reducible = true;    // the peer refuses to reduce a file without levels
    bool raw = false;         // input as raw 12-bit signed big-endian samples
    unsigned sub = 1;         // subsampling of every component
};

// The test framework needs these names to be unique within the table and made of letters, digits
// and underscores.
std::string rowName(const ::testing::TestParamInfo<Row>& info) { return info.param.name; }

// Each row runs three tests: whole, reduced and region. Each one encodes the picture afresh in its
// own temporary directory, so they share no files and can run in any order.
class DecoderPeer : public ::testing::TestWithParam<Row> {
  protected:
    // Codes the row's image, then compares ours with the peer's for a decode option.
    void compare(unsigned reduce, JP2_Region_S region, const std::string& peerOptions) {
        const Row& row = GetParam();
        ScopedTempDir dir;
        // opj_compress chooses its reader by the extension, so the name must fit the content
        // written to it.
        const std::string src =
            dir.file(row.raw ? "in.raw" : (row.components == 3 ? "in.ppm" : "in.pgm"));
        // The odd size leaves partial tiles at the edges: in 24 by 20 tiles, 61 columns split into
        // 24, 24 and 13 and 47 rows into 20, 20 and 7.
        writeFile(src, row.raw ? signedRaw(61, 47) : netpbm(61, 47, row.components, 1));
        const std::string j2k = dir.file("o.j2k");
        CommandResult made = runCommand("opj_compress -i " + src + " -o " + j2k + " " + row.encode);
        ASSERT_EQ(0, made.exitCode) << made.output;
        const Bytes file = readFile(j2k);
        // Rows with a tolerance, the 9/7 ones, are decoded with wide samples; the exact rows use
        // the sample path the decoder picks itself.
        const Decoded d = ours(file, reduce, region, row.tolerance > 0);
        ASSERT_EQ(0, d.status);
        const auto peer = theirs(j2k, peerOptions, d, dir);
        ASSERT_EQ(d.planes.size(), peer.size());
        for (size_t c = 0; c < peer.size(); ++c) {
            const Plane& p = d.planes[c];
            uint64_t worst = 0, unseen = 0;
            for (size_t i = 0; i < p.samples.size(); ++i) {
                worst = std::max<uint64_t>(
                    worst, static_cast<uint64_t>(std::llabs(p.samples[i] - peer[c][i])));
                // Counted apart from the error, because a sample that never came is 0 and could
                // match the peer's by chance.
                unseen += p.seen[i] ? 0 : 1;
            }
            EXPECT_EQ(0u, unseen) << "component " << c;
            EXPECT_LE(worst, row.tolerance) << "component " << c;
        }
    }
};

TEST_P(DecoderPeer, WholeImageMatchesOpenJpeg) {
    if (!hasTool("opj_compress") || !hasTool("opj_decompress"))
        GTEST_SKIP() << "OpenJPEG tools missing";
    compare(0, {0, 0, 0, 0}, "");
}

TEST_P(DecoderPeer, ReducedImageMatchesOpenJpeg) {
    if (!hasTool("opj_compress") || !hasTool("opj_decompress"))
        GTEST_SKIP() << "OpenJPEG tools missing";
    if (!GetParam().reducible) GTEST_SKIP() << "no levels to drop";
    // The two arguments say the same thing in each decoder's terms: one resolution level dropped,
    // which halves the picture both ways. They have to be changed together.
    compare(1, {0, 0, 0, 0}, "-r 1");
}

TEST_P(DecoderPeer, RegionMatchesOpenJpeg) {
    if (!hasTool("opj_compress") || !hasTool("opj_decompress"))
        GTEST_SKIP() << "OpenJPEG tools missing";
    // Our region lies on component 0's grid, the peer's on the reference grid.
    const Row& row = GetParam();
    // The fields run x0, x1, y0, y1, with the ends exclusive, while the peer's -d option takes x0,
    // y0, x1, y1.
    const JP2_Region_S r = row.sub > 1 ? JP2_Region_S{9, 25, 5, 20} : JP2_Region_S{9, 50, 5, 33};
    // Scales by the subsampling and adds the image offset. ImageOffset asks the peer for
    // 12,10,53,38 where our region is columns 9 to 50 and rows 5 to 33; Subsampled asks for
    // 18,10,50,40.
    auto grid = [&](uint64_t v, unsigned offset) { return std::to_string(v * row.sub + offset); };
    compare(0, r,
            "-d " + grid(r.x0, row.x0) + "," + grid(r.y0, row.y0) + "," + grid(r.x1, row.x0) + "," +
                grid(r.y1, row.y0));
}

// The fields after the option string must agree with it: -I goes with tolerance 1, -d 3,5 with x0
// and y0, -s 2,2 with sub, -n 1 with reducible off and the signed -F input with raw.
INSTANTIATE_TEST_SUITE_P(
    Matrix, DecoderPeer,
    ::testing::Values(
        Row{"Reversible", ""}, Row{"Irreversible", "-I", 1, 1}, Row{"ReversibleColour", "", 3},
        Row{"IrreversibleColour", "-I", 3, 1}, Row{"LayersRLCP", "-r 8,3,1 -p RLCP"},
        Row{"PrecinctsRPCL", "-c [16,16],[16,16] -p RPCL -SOP -EPH"},
        Row{"PrecinctsPCRL", "-c [32,32],[16,16] -p PCRL -b 8,8", 3},
        Row{"TilesCPRL", "-t 24,20 -n 3 -p CPRL -TP R -TLM", 3}, Row{"CodeBlocks", "-b 16,4 -n 3"},
        Row{"Bypass", "-M 1 -r 4,1"}, Row{"BypassTermAll", "-M 5"},
        Row{"AllStyles", "-M 63 -I", 1, 1}, Row{"ResetCausalSegmark", "-M 42"},
        Row{"ImageOffset", "-d 3,5 -t 20,20 -n 3", 1, 0, 3, 5},
        Row{"RegionOfInterest", "-ROI c=0,U=4"}, Row{"NoLevels", "-n 1", 1, 0, 0, 0, false},
        Row{"Subsampled", "-s 2,2 -n 3", 1, 0, 0, 0, true, false, 2},
        Row{"PredictableTermination", "-M 16 -r 5,1"},
        // Tiles count from 1 here (T0 writes no POC): component 0 in LRCP,
        // then 1 and 2 in CPRL, whose lower resolutions follow higher ones.
        Row{"ProgressionChanges", "-n 3 -POC T1=0,0,1,4,1,LRCP/T1=0,1,1,4,3,CPRL", 3},
        Row{"SignedTwelveBits", "-F 61,47,1,12,s", 1, 0, 0, 0, true, true}),
    rowName);

// A smooth 12-bit (or 8-bit) colour picture with edges, as PPM.
Bytes deepPicture(unsigned w, unsigned h, unsigned depth) {
    const unsigned top = (1u << depth) - 1;
    std::string head =
        "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n" + std::to_string(top) + "\n";
    Bytes b(head.begin(), head.end());
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            for (unsigned c = 0; c < 3; ++c) {
                // Multiplying before dividing keeps the ramp fine. At 12 bits and width 331, x =
                // 330, y = 0, c = 0 gives 9459450 / 331 = 28578, which wraps to 4002. For the
                // picture size used here the products fit in 32 bits.
                unsigned v = (x * (7 + c) * top / w + y * (3 + 2 * c) * top / h) % (top + 1);
                if (((x / 13 + y / 9 + c) % 7) == 0) v = top - v;
                // PPM stores a sample in two bytes, high byte first, once the maximum in its
                // header is above 255.
                putBe(b, v, depth > 8 ? 2 : 1);
            }
    return b;
}

// One way of gathering the packet headers: ppm puts them in the main header, otherwise they go in
// PPT segments of the tile-part headers. A smaller size spreads them over more segments.
struct PackedRow {
    const char* name;
    unsigned depth;
    bool ppm;
    size_t size;  // data bytes of each PPM or PPT segment
    bool keepMarkers;
};

class PackedHeaders : public ::testing::TestWithParam<PackedRow> {};

// The shape of cinema-style masters: two LRCP layers, 9/7 with the colour
// transform, 32x32 code-blocks, 128x128 precincts at the lowest resolution
// and 256x256 above, expounded quantisation.
TEST_P(PackedHeaders, DecodeAsThePeerDoes) {
    const PackedRow& row = GetParam();
    // Grok is preferred, with OpenJPEG as the stand-by; both are called below with the same -i and
    // -o options.
    const std::string peer = hasTool("grk_decompress") ? "grk_decompress" : "opj_decompress";
    if (!hasTool("opj_compress") || !hasTool(peer)) GTEST_SKIP() << "peer tools missing";
    ScopedTempDir dir;
    writeFile(dir.file("in.ppm"), deepPicture(331, 241, row.depth));
    CommandResult made =
        runCommand("opj_compress -i " + dir.file("in.ppm") + " -o " + dir.file("plain.j2k") +
                   " -r 20,8 -I -b 32,32 -p LRCP -SOP -EPH"
                   " -c [256,256],[256,256],[256,256],[256,256],[256,256],[128,128]");
    ASSERT_EQ(0, made.exitCode) << made.output;
    // The encoder writes an ordinary codestream and packHeaders rewrites it. Both decoders are
    // then given these same rewritten bytes.
    const Bytes file =
        packHeaders(readFile(dir.file("plain.j2k")), row.ppm, row.size, row.keepMarkers);
    writeFile(dir.file("packed.j2k"), file);
    const Decoded d = ours(file, 0);
    ASSERT_EQ(0, d.status);
    CommandResult run = runCommand(peer + " -i " + dir.file("packed.j2k") + " -o " +
                                   dir.file("peer.rawl") + " >/dev/null 2>&1");
    ASSERT_EQ(0, run.exitCode) << run.output;
    const Bytes raw = readFile(dir.file("peer.rawl"));
    const unsigned bytes = row.depth > 8 ? 2 : 1;
    size_t at = 0;
    for (size_t c = 0; c < d.planes.size(); ++c) {
        int64_t worst = 0;
        for (int64_t s : d.planes[c].samples) {
            // Stops before reading past a short peer output. The planes lie one after another, so
            // at runs on from one component to the next.
            ASSERT_LE(at + bytes, raw.size());
            const int64_t theirs = bytes == 1 ? raw[at] : (raw[at] | raw[at + 1] << 8);
            worst = std::max<int64_t>(worst, std::llabs(s - theirs));
            at += bytes;
        }
        // The limit is 4 here, for 8-bit and 12-bit rows alike, where the 9/7 rows of the matrix
        // above allow 1.
        EXPECT_LE(worst, 4) << "component " << c;
    }
    EXPECT_EQ(raw.size(), at);
}

// A segment's 16-bit length counts its own two bytes and, in a PPM segment, the index byte, so at
// most 65532 data bytes fit; 65530 stays just below that.
INSTANTIATE_TEST_SUITE_P(
    Tables, PackedHeaders,
    ::testing::Values(PackedRow{"PpmOneSegment", 12, true, 65530, false},
                      PackedRow{"PpmHeadersCrossSegments", 12, true, 1000, false},
                      PackedRow{"PpmSmallSegmentsWithMarkers", 12, true, 101, true},
                      PackedRow{"PpmNppmSplit", 8, true, 7, false},
                      PackedRow{"PptHeadersCrossSegments", 12, false, 997, true},
                      PackedRow{"PptSmallSegments", 8, false, 13, false}),
    [](const ::testing::TestParamInfo<PackedRow>& info) { return info.param.name; });

// The colour transform needs three components: a COD that sets it in a
// codestream of one or two has nothing to join, and the components decode
// as they stand, as OpenJPEG decodes them.
TEST(DecoderPeerColourTransform, FlagOfFewerThanThreeComponentsIsIgnored) {
    if (!hasTool("opj_compress") || !hasTool("opj_decompress"))
        GTEST_SKIP() << "OpenJPEG tools missing";
    const unsigned char marker[] = {0xFF, 0x52};
    for (unsigned components : {1u, 2u}) {
        ScopedTempDir dir;
        // Headerless samples, each component in full after the other; the -F option carries the
        // size, count and depth that the encoder cannot find in the file.
        Bytes samples(61 * 47 * components);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<unsigned char>(i * 7 + i / 61 * 3);
        writeFile(dir.file("in.raw"), samples);
        const std::string raw = "61,47," + std::to_string(components) + ",8,u";
        CommandResult made = runCommand("opj_compress -i " + dir.file("in.raw") + " -o " +
                                        dir.file("o.j2k") + " -n 3 -F " + raw);
        ASSERT_EQ(0, made.exitCode) << made.output;
        Bytes file = readFile(dir.file("o.j2k"));
        // SGcod's transform byte: marker, Lcod, Scod, progression, two layer bytes.
        const auto cod =
            std::search(file.begin(), file.end(), std::begin(marker), std::end(marker));
        ASSERT_LT(cod + 8, file.end()) << raw;
        // Counted from the marker: 0 and 1 are the marker, 2 and 3 Lcod, 4 Scod, 5 the
        // progression, 6 and 7 the layers, 8 the transform. It must be 0 as encoded, or setting it
        // below would change nothing.
        ASSERT_EQ(0, cod[8]) << raw;
        cod[8] = 1;
        writeFile(dir.file("mct.j2k"), file);
        const Decoded d = ours(file, 0);
        ASSERT_EQ(0, d.status) << raw;
        const auto peer = theirs(dir.file("mct.j2k"), "", d, dir);
        ASSERT_EQ(d.planes.size(), peer.size()) << raw;
        // The encoding is the reversible 5/3, so the planes must be equal sample for sample.
        for (size_t c = 0; c < peer.size(); ++c) EXPECT_EQ(peer[c], d.planes[c].samples) << raw;
    }
}

// Chroma at half the luma's size both ways in two tiles, the second half as
// wide (1536 x 944 in 1024 x 944 tiles), 9/7, position-first orders: each
// component as opj_decompress gives it alone (given all three, it takes
// them for sYCC and converts).
TEST(DecoderPeerShapes, HalvedChromaInAPartialTileMatchesOpenJpeg) {
    if (!hasTool("opj_compress") || !hasTool("opj_decompress"))
        GTEST_SKIP() << "OpenJPEG tools missing";
    // In tiles 1024 wide the second is 512 wide, so the halved chroma is 512 wide in the first
    // tile and 256 in the second.
    const unsigned w = 1536, h = 944;
    Bytes raw;
    for (unsigned c = 0; c < 3; ++c) {
        // The raw file holds whole planes in turn, each at its own size, as the 1x1:2x2:2x2 part
        // of the -F option announces: 1536 by 944, then twice 768 by 472.
        const unsigned cw = c == 0 ? w : w / 2, ch = c == 0 ? h : h / 2;
        for (unsigned y = 0; y < ch; ++y)
            for (unsigned x = 0; x < cw; ++x) {
                unsigned v = (x * (3 + c) + y * 5) & 0xFF;
                if (((x / 7 + y / 5 + c) % 4) == 0) v = 255 - v;
                raw.push_back(static_cast<unsigned char>(v));
            }
    }
    ScopedTempDir dir;
    writeFile(dir.file("in.raw"), raw);
    for (const char* options : {"-p RPCL", "-p RPCL -c [128,128],[64,64] -b 32,32 -r 20,5",
                                "-p PCRL -n 6 -c [256,256],[128,128]", "-p CPRL -TP R -SOP"}) {
        SCOPED_TRACE(options);
        const std::string j2k = dir.file("o.j2k");
        CommandResult made = runCommand("opj_compress -i " + dir.file("in.raw") + " -o " + j2k +
                                        " -F 1536,944,3,8,u@1x1:2x2:2x2 -t 1024,944 -I " + options);
        ASSERT_EQ(0, made.exitCode) << made.output;
        // Unlike the 9/7 rows of the matrix, this decode does not ask for wide samples, so it
        // takes the path the decoder picks by itself.
        const Decoded d = ours(readFile(j2k), 0);
        ASSERT_EQ(0, d.status);
        ASSERT_EQ(3u, d.planes.size());
        for (unsigned c = 0; c < 3; ++c) {
            const std::string out = dir.file("peer" + std::to_string(c) + ".pgx");
            CommandResult run = runCommand("opj_decompress -quiet -i " + j2k + " -o " + out +
                                           " -c " + std::to_string(c));
            ASSERT_EQ(0, run.exitCode) << run.output;
            // opj_decompress adds an index to the PGX name it is given: asked for peer1.pgx, it
            // writes peer1_0.pgx. The index is 0 each time because only one component is decoded
            // per run.
            const Bytes pgx = readFile(dir.file("peer" + std::to_string(c) + "_0.pgx"));
            const auto eol = std::find(pgx.begin(), pgx.end(), '\n');
            ASSERT_NE(pgx.end(), eol);
            const Plane& p = d.planes[c];
            // After the header line there is one byte per sample, so the byte count must equal the
            // plane's sample count; the loop below relies on that for its indexing.
            ASSERT_EQ(p.samples.size(), static_cast<size_t>(pgx.end() - eol - 1)) << c;
            int64_t worst = 0;
            for (size_t i = 0; i < p.samples.size(); ++i)
                worst = std::max<int64_t>(worst,
                                          std::llabs(p.samples[i] - eol[1 + static_cast<long>(i)]));
            EXPECT_LE(worst, 1) << "component " << c;
        }
    }
}

}  // namespace
