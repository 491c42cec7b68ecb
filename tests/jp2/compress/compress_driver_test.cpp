// The compressor end to end: push and pull mode, tiles, subsampling,
// progressions and markers, decoded by OpenJPEG as the independent oracle.
#include <cstring>

#include "compress/encode_test_support.h"

namespace {

using namespace jp2enc;

// Passes only if OpenJPEG gives back the samples of each component of `img` unchanged, so a single
// wrong bit in the file shows up here. A missing opj_decompress is a failure, not a skip. The
// ASSERT macros leave only this helper, so a caller that needs to stop on failure has to check for
// it itself.
void expectLossless(const Image& img, const Result& r, const std::string& extension = "j2k",
                    const std::string& extra = "") {
    ASSERT_STATUS_OK(r.status);
    ASSERT_TRUE(paperon::test::hasTool("opj_decompress"))
        << "opj_decompress (package libopenjp2-tools)";
    std::vector<Component> decoded;
    std::string log;
    ASSERT_TRUE(peerDecode(r.out.bytes, extension, img.components.size(), &decoded, &log, extra))
        << log;
    for (size_t c = 0; c < img.components.size(); ++c) {
        // Width and height are compared ahead of the samples, so a wrong tile or subsampling
        // layout is reported as a size and not just as unequal data.
        EXPECT_EQ(img.components[c].width, decoded[c].width) << "component " << c;
        EXPECT_EQ(img.components[c].height, decoded[c].height) << "component " << c;
        EXPECT_TRUE(img.components[c].samples == decoded[c].samples) << "component " << c;
    }
}

TEST(CompressDriver, PushModeGreyIsLosslessInOpenJpeg) {
    Image img = makeImage(77, 53, 1);
    expectLossless(img, encode(img, {}));
}

// One row of the matrix. The two members with defaults come last so that most rows can leave them
// out; a row that sets the extension has to spell out `isSigned` too, as Jp2File does with `false,
// "jp2"`.
struct LosslessCase {
    std::string name;
    uint32_t width, height;
    unsigned components, depth;
    // One pair per component, in component order; rows without subsampling leave the list empty.
    std::vector<std::pair<uint8_t, uint8_t>> subsampling;
    Settings settings;
    bool isSigned = false;
    std::string extension = "j2k";
};

// Packs the settings of a row into one expression. Property ids are given as bare numbers: the
// rows take 61 through 0 to 4 while their names run through LRCP, RLCP, RPCL, PCRL and CPRL. Rows
// that set a tile size also set `pull`, because several tiles are coded from pulled lines.
Settings with(std::map<long, long> props, bool pull = false, uint32_t tw = 0, uint32_t th = 0,
              long wrapper = 0, long colourspace = JP2_COLOURSPACE_GREY) {
    Settings s;
    s.props = std::move(props);
    s.pull = pull;
    s.tileWidth = tw;
    s.tileHeight = th;
    s.wrapper = wrapper;
    s.colourspace = colourspace;
    return s;
}

// (OpenJPEG's tool takes three components with a subsampled second one for
// sYCC and upsamples them, so the rows avoid that shape where it would.)
class LosslessMatrix : public ::testing::TestWithParam<LosslessCase> {};

// Every row is decoded by OpenJPEG and must give the samples back exactly.
TEST_P(LosslessMatrix, OpenJpegDecodesExactly) {
    const LosslessCase& c = GetParam();
    Image img = makeImage(c.width, c.height, c.components, c.depth, c.subsampling, c.isSigned);
    expectLossless(img, encode(img, c.settings), c.extension);
}

constexpr long kSrgb = JP2_COLOURSPACE_SRGB;
using Sub = std::vector<std::pair<uint8_t, uint8_t>>;

// The sizes are chosen against the tile sizes: 97 x 71 in tiles of 40 x 30 gives 3 x 3 tiles with
// narrower ones at the right and bottom. In the last row a component sampled at every fourth
// position has samples at 0, 4 and 8, so a tile covering positions 2 and 3 holds none of them and
// must still be coded. The row name becomes the test name, so it has to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, LosslessMatrix,
    ::testing::Values(
        LosslessCase{
            "RgbPushWithComponentTransform", 65, 47, 3, 8, {}, with({}, false, 0, 0, 0, kSrgb)},
        LosslessCase{"PullSeveralTiles", 97, 71, 3, 8, {}, with({}, true, 40, 30, 0, kSrgb)},
        LosslessCase{"PullSubsampledComponents", 61, 45, 3, 8, Sub{{1, 1}, {2, 2}, {2, 1}},
                     with({}, true, 32, 32, 0, kSrgb)},
        LosslessCase{"PushSubsampledComponents", 50, 37, 3, 8, Sub{{1, 1}, {2, 2}, {1, 2}},
                     with({}, false, 0, 0, 0, kSrgb)},
        LosslessCase{"LrcpLayersSopEph", 70, 50, 1, 8, {}, with({{61, 0}, {62, 3}, {60, 3}})},
        LosslessCase{"RlcpTlmTiles",
                     70,
                     50,
                     3,
                     8,
                     {},
                     with({{61, 1}, {67, 1}, {60, 1}}, true, 24, 20, 0, kSrgb)},
        LosslessCase{"RpclTiles",
                     70,
                     50,
                     3,
                     8,
                     {},
                     with({{61, 2}, {62, 2}, {60, 3}}, true, 33, 27, 0, kSrgb)},
        LosslessCase{"PcrlSubsampled", 64, 48, 3, 8, Sub{{1, 1}, {1, 1}, {2, 2}},
                     with({{61, 3}, {60, 1}}, true, 40, 40, 0, kSrgb)},
        LosslessCase{
            "CprlTlm", 64, 48, 3, 8, {}, with({{61, 4}, {67, 1}, {60, 2}}, true, 0, 0, 0, kSrgb)},
        LosslessCase{"Jp2File", 40, 30, 1, 8, {}, with({}, false, 0, 0, 1), false, "jp2"},
        LosslessCase{"JpxFileRgb", 40, 30, 3, 8, {}, with({}, true, 0, 0, 2, kSrgb), false, "jp2"},
        LosslessCase{"SixteenBitSigned", 45, 33, 1, 16, {}, with({{72, 3}}), true},
        LosslessCase{
            "TwelveBitRgbWideSamples", 45, 33, 3, 12, {}, with({{16, 1}}, false, 0, 0, 0, kSrgb)},
        LosslessCase{"NoDecomposition", 37, 29, 1, 8, {}, with({{72, 0}})},
        LosslessCase{"SmallBlocksAllStyles",
                     66,
                     41,
                     1,
                     8,
                     {},
                     with({{73, 16}, {74, 8}, {75, 2 | 4 | 8 | 32}, {62, 2}})},
        LosslessCase{"OneBit", 53, 40, 1, 1, {}, with({{62, 3}, {72, 0}})},
        LosslessCase{"TilesWithoutColumnsOfASubsampledComponent", 9, 7, 3, 8,
                     Sub{{1, 1}, {4, 1}, {1, 4}}, with({{72, 1}}, true, 2, 2)}),
    [](const auto& info) { return info.param.name; });

// The engine's sequence for a byte target: Start, its properties, Image_Begin;
// on -33 End, raise the target by 256 bytes and start again.
long engineBegin(const Image& img, uint64_t target, Output* out) {
    // Returns the status of Image_Begin alone; no line is ever handed over. What was written
    // before a refusal stays in `out`, which the threshold test uses to measure the main header.
    JP2_Compress_Handle h = nullptr;
    EXPECT_STATUS_OK(JP2_Compress_Start(&h, nullptr, nullptr, nullptr, nullptr, 1));
    // A vector keeps the properties in the order listed; a map would hand them over sorted by id.
    const std::vector<std::pair<long, JP2_Property_Value>> props = {
        {9, 0},
        {20, 10},
        {2, img.ysiz},
        {1, img.xsiz},
        {4, 8},
        {72, 5},
        {61, 1},
        {71, 0},
        {63, target},
        {43, reinterpret_cast<JP2_Property_Value>(out)},
        {42, reinterpret_cast<JP2_Property_Value>(&Output::write)}};
    for (auto [id, v] : props)
        EXPECT_STATUS_OK(JP2_Compress_SetProp(h, id, v, -1, -1)) << "property " << id;
    // The status is kept while the handle is ended, on success and on refusal alike, so each retry
    // starts from a new handle and nothing carries over from the smaller target.
    long status = JP2_Compress_Image_Begin(h);
    JP2_Compress_End(h);
    return status;
}

// The target must cover the main header, the 14-byte tile header, EOC and
// one byte per packet (one precinct per resolution here): one byte less is -33.
TEST(CompressDriver, ByteTargetThresholdAndTheEngineRetry) {
    Image img = makeImage(64, 64, 1);
    Output probe;
    // A target of one byte is sure to be refused, but the main header has been written by then, so
    // the probe's size is the header's length. Using it for other targets relies on that length
    // not depending on the target.
    ASSERT_EQ(JP2_ERR_TARGET_TOO_SMALL, engineBegin(img, 1, &probe));
    const uint64_t mainHeader = probe.bytes.size();
    // Header, then 14 for the tile header, 2 for EOC and 6 for the packets: one component and one
    // layer with five decomposition levels make six resolutions of one packet each.
    const uint64_t threshold = mainHeader + 14 + 2 + 6;
    Output below, at;
    EXPECT_EQ(JP2_ERR_TARGET_TOO_SMALL, engineBegin(img, threshold - 1, &below));
    // Only the refusal is ruled out here; whether the begin succeeds in other respects is not
    // looked at.
    EXPECT_NE(JP2_ERR_TARGET_TOO_SMALL, engineBegin(img, threshold, &at));

    std::vector<long> statuses;
    // 20 is below any possible threshold, since the fixed parts alone take 14 + 2 + 6 = 22 bytes.
    // One raise gives 276, so exactly two attempts are expected as long as the main header is at
    // most 254 bytes. The limit of ten keeps a begin that refuses every target from looping
    // forever.
    uint64_t target = 20;
    for (int attempt = 0; attempt < 10; ++attempt) {
        Output out;
        statuses.push_back(engineBegin(img, target, &out));
        if (statuses.back() != JP2_ERR_TARGET_TOO_SMALL) break;
        target += 256;
    }
    ASSERT_EQ(2u, statuses.size()) << "the first raise clears a " << threshold << "-byte threshold";
    EXPECT_EQ(JP2_ERR_TARGET_TOO_SMALL, statuses[0]);
    EXPECT_NE(JP2_ERR_TARGET_TOO_SMALL, statuses[1]);
}

// Gives the offset of the box's length field, four bytes before the type, or npos. It scans byte
// by byte and does not walk the boxes, so the same four letters inside a payload would match as
// well; `from` lets a caller start behind a part it has already placed.
size_t findBox(const Bytes& b, const char* type, size_t from = 0) {
    for (size_t at = from; at + 8 <= b.size(); ++at)
        if (std::memcmp(&b[at + 4], type, 4) == 0) return at;
    return std::string::npos;
}

// Each byte is widened to unsigned before the shift, because a byte of 0x80 or more shifted by 24
// as an int would reach the sign bit. The caller must know that four bytes are there: 00 00 01 2C
// reads as 300.
uint32_t be32(const Bytes& b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
           b[at + 3];
}

// Push mode with a JP2 wrapper; `between` runs after Image_Begin and
// `after` after Image_Finish.
Bytes pushJp2(const Image& img, const std::function<void(JP2_Compress_Handle)>& between,
              const std::function<void(JP2_Compress_Handle)>& after) {
    // Only component 0 is packed, at one byte per sample, so the image has to be grey with 8 bits.
    Output out;
    JP2_Compress_Handle h = nullptr;
    EXPECT_STATUS_OK(JP2_Compress_Start(&h, nullptr, nullptr, nullptr, nullptr, 1));
    for (auto [id, v] : std::vector<std::pair<long, JP2_Property_Value>>{
             {1, img.xsiz},
             {2, img.ysiz},
             {4, 8},
             {9, 1},
             {43, reinterpret_cast<JP2_Property_Value>(&out)},
             {42, reinterpret_cast<JP2_Property_Value>(&Output::write)}})
        EXPECT_STATUS_OK(JP2_Compress_SetProp(h, id, v, -1, -1));
    EXPECT_STATUS_OK(JP2_Compress_Image_Begin(h));
    between(h);
    std::vector<unsigned char> line(img.xsiz);
    for (uint32_t y = 0; y < img.ysiz; ++y) {
        packRow(img.components[0], y, 0, img.xsiz, line.data());
        EXPECT_STATUS_OK(JP2_Compress_Image_Middle(h, line.data(), 0, y));
    }
    EXPECT_STATUS_OK(JP2_Compress_Image_Finish(h));
    // Runs while the handle is still alive, and the bytes are returned only after End, so whatever
    // `after` appends is part of the result.
    after(h);
    JP2_Compress_End(h);
    return out.bytes;
}

// Shows that the added boxes leave the file readable and the grey samples exact.
void expectDecodes(const Image& img, const Bytes& file) {
    std::vector<Component> decoded;
    std::string log;
    ASSERT_TRUE(peerDecode(file, "jp2", 1, &decoded, &log)) << log;
    EXPECT_TRUE(decoded[0].samples == img.components[0].samples);
}

// A view of the string's own bytes without a copy, so the string has to outlive the use of the
// pointer.
const unsigned char* text(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// A box set between Image_Begin and Image_Finish missed the header boxes:
// it is written behind the codestream at finish, whose box gets its length.
TEST(CompressDriver, MetadataSetWhileCodingIsWrittenAtFinish) {
    Image img = makeImage(40, 30, 1);
    const std::string xml = "<late/>";
    Bytes file = pushJp2(
        img,
        [&](JP2_Compress_Handle h) {
            EXPECT_STATUS_OK(JP2_Compress_SetXML_Data(h, text(xml), xml.size()));
        },
        [](JP2_Compress_Handle) {});
    const size_t jp2c = findBox(file, "jp2c");
    ASSERT_NE(std::string::npos, jp2c);
    const uint32_t length = be32(file, jp2c);
    // The length of a box counts its own 8-byte header, so `jp2c + length` is where the next box
    // starts. The XML box then takes 8 + 7 = 15 bytes and must end the file. A length left at zero
    // would fail here.
    ASSERT_EQ(file.size(), jp2c + length + 8 + xml.size()) << "codestream box, then the XML box";
    // The codestream box has to end exactly on the EOC marker; a length that is off by even one
    // byte would miss it.
    EXPECT_EQ(0xFFD9u, (uint32_t{file[jp2c + length - 2]} << 8) | file[jp2c + length - 1]);
    // The conditional yields npos unless an XML box starts ahead of the codestream, so equality
    // with npos means that none was written among the header boxes. A box that is not found at all
    // passes too; the payload comparison that follows covers that case.
    EXPECT_EQ(std::string::npos, findBox(file, "xml ", 0) < jp2c ? 0 : std::string::npos);
    EXPECT_EQ(xml, std::string(file.end() - static_cast<long>(xml.size()), file.end()));
    expectDecodes(img, file);
}

// After finishing, an IPR box is appended and the image header's IPR flag set.
TEST(CompressDriver, IprSetAfterFinishingIsAppendedAndFlagged) {
    Image img = makeImage(40, 30, 1);
    const std::string ipr = "rights";
    Bytes file = pushJp2(
        img, [](JP2_Compress_Handle) {},
        [&](JP2_Compress_Handle h) {
            EXPECT_STATUS_OK(JP2_Compress_SetIP_Data(h, text(ipr), ipr.size()));
            EXPECT_STATUS_OK(
                JP2_Compress_SetProp(h, JP2_PROP_WIDTH, 99, -1, -1));  // ignored once finished
        });
    const size_t ihdr = findBox(file, "ihdr");
    ASSERT_NE(std::string::npos, ihdr);
    // 8 bytes of box header, then 13 of payload before the flag: height 4, width 4, component
    // count 2, and one byte each for depth, compression type and unknown colourspace.
    EXPECT_EQ(1u, file[ihdr + 8 + 13]) << "IPR flag of the image header";
    const size_t jp2c = findBox(file, "jp2c");
    // A zero length would place the expected IPR box on top of the codestream box, so it is ruled
    // out before the sum.
    ASSERT_NE(0u, be32(file, jp2c));
    const size_t jp2i = jp2c + be32(file, jp2c);
    ASSERT_EQ(jp2i, findBox(file, "jp2i", jp2c + 8));
    // The box takes 8 + 6 = 14 bytes, and nothing may follow it.
    EXPECT_EQ(file.size(), jp2i + 8 + ipr.size());
    expectDecodes(img, file);
}

TEST(CompressDriver, PushModeRefusesLinesOutOfPlace) {
    Output out;
    JP2_Compress_Handle h = nullptr;
    ASSERT_STATUS_OK(JP2_Compress_Start(&h, nullptr, nullptr, nullptr, nullptr, 1));
    const unsigned char line[8] = {};
    EXPECT_EQ(JP2_ERR_INTERNAL, JP2_Compress_Image_Middle(h, line, 0, 0)) << "before Image_Begin";
    for (auto [id, v] : std::vector<std::pair<long, JP2_Property_Value>>{
             {1, 8},
             {2, 2},
             {4, 8},
             {9, 0},
             {43, reinterpret_cast<JP2_Property_Value>(&out)},
             {42, reinterpret_cast<JP2_Property_Value>(&Output::write)}})
        ASSERT_STATUS_OK(JP2_Compress_SetProp(h, id, v, -1, -1));
    ASSERT_STATUS_OK(JP2_Compress_Image_Begin(h));
    EXPECT_EQ(JP2_ERR_INTERNAL, JP2_Compress_Image_Begin(h)) << "a second begin";
    ASSERT_STATUS_OK(JP2_Compress_Image_Middle(h, line, 0, 0));
    EXPECT_EQ(JP2_ERR_INTERNAL, JP2_Compress_Image_Finish(h)) << "a line is missing";
    JP2_Compress_End(h);
}

TEST(CompressDriver, WriteFailuresPassThrough) {
    Image img = makeImage(40, 30, 1);
    // Fails the write numbered 0 and then the one numbered 1, each with a new handle. The
    // callback's own status, -777, has to come back from JP2_Compress_Image unchanged and not be
    // replaced by a library error code.
    for (long failAt : {0L, 1L}) {
        Settings s;
        s.before = [](JP2_Compress_Handle) {};
        Output failing;
        failing.failAt = failAt;
        JP2_Compress_Handle h = nullptr;
        ASSERT_STATUS_OK(JP2_Compress_Start(&h, nullptr, nullptr, nullptr, nullptr, 1));
        for (auto [id, v] : std::vector<std::pair<long, JP2_Property_Value>>{
                 {1, 40},
                 {2, 30},
                 {4, 8},
                 {9, 0},
                 {41, reinterpret_cast<JP2_Property_Value>(&img)},
                 {40, reinterpret_cast<JP2_Property_Value>(&pullLine)},
                 {43, reinterpret_cast<JP2_Property_Value>(&failing)},
                 {42, reinterpret_cast<JP2_Property_Value>(&Output::write)}})
            ASSERT_STATUS_OK(JP2_Compress_SetProp(h, id, v, -1, -1));
        EXPECT_EQ(-777, JP2_Compress_Image(h)) << "failing write " << failAt;
        JP2_Compress_End(h);
    }
}

// A quality acts through the step sizes: every pass stays, the image is close.
TEST(CompressDriver, QualityModeIsCloseInOpenJpeg) {
    Image img = makeImage(96, 80, 3);
    Settings s;
    s.colourspace = JP2_COLOURSPACE_SRGB;
    s.pull = true;
    s.tileWidth = 64;
    s.before = [](JP2_Compress_Handle h) {
        ASSERT_STATUS_OK(JP2_Compress_SetProp(h, JP2_PROP_REVERSIBLE, 0, -1, -1));
        ASSERT_STATUS_OK(JP2_Compress_SetProp(h, JP2_PROP_QUALITY, 75, -1, -1));
    };
    Result r = encode(img, s);
    ASSERT_STATUS_OK(r.status);
    std::vector<Component> decoded;
    std::string log;
    ASSERT_TRUE(peerDecode(r.out.bytes, "j2k", 3, &decoded, &log)) << log;
    // 30 dB at a peak of 255 is a mean squared error of about 65, or roughly 8 grey levels; each
    // component has to be better than that.
    for (int c = 0; c < 3; ++c)
        EXPECT_GT(psnr(img.components[c], decoded[c]), 30.0) << "component " << c;
}

// Byte targets: the rate allocator keeps each file within its target, and
// the image OpenJPEG decodes gets closer as the target grows, also with
// several layers, tiles and SOP/EPH.
TEST(CompressDriver, ByteTargetsAreKeptAndQualityGrowsWithThem) {
    Image img = makeImage(128, 96, 3);
    // A `tile` of 0 stands for an untiled image coded in push mode. Targets must be listed in
    // rising order, since each one is compared with the quality of the one before.
    struct Case {
        const char* name;
        long layers;
        uint32_t tile;
        bool markers;
        std::vector<uint64_t> targets;
    };
    // 216 packets of the second case carry 8 marker bytes each: 1500 bytes
    // cannot hold them, which the threshold now says (-33).
    const std::vector<Case> cases = {
        {"one layer", 1, 0, false, {1500, 4000, 12000}},
        {"three layers, tiles, SOP and EPH", 3, 64, true, {4000, 8000, 16000}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case, so the first target only has to beat 0 dB and each later one must
        // be strictly better than its predecessor.
        double previous = 0;
        for (uint64_t target : c.targets) {
            Settings s;
            s.colourspace = JP2_COLOURSPACE_SRGB;
            s.tileWidth = c.tile;
            s.tileHeight = c.tile;
            s.pull = c.tile != 0;  // several tiles are coded from pulled lines
            // Captures the loop variables by reference, which holds because `encode` uses the
            // callback within the same iteration.
            s.before = [&](JP2_Compress_Handle h) {
                ASSERT_STATUS_OK(JP2_Compress_SetProp(h, JP2_PROP_REVERSIBLE, 0, -1, -1));
                ASSERT_STATUS_OK(JP2_Compress_SetProp(h, JP2_PROP_LAYERS, c.layers, -1, -1));
                if (c.markers)
                    ASSERT_STATUS_OK(JP2_Compress_SetProp(h, JP2_PROP_MARKERS, 3, -1, -1));
                ASSERT_STATUS_OK(JP2_Compress_SetProp(h, JP2_PROP_TARGET_BYTES,
                                                      static_cast<long>(target), -1, -1));
            };
            Result r = encode(img, s);
            ASSERT_STATUS_OK(r.status) << "target " << target;
            EXPECT_LE(r.out.bytes.size(), target);
            std::vector<Component> decoded;
            std::string log;
            ASSERT_TRUE(peerDecode(r.out.bytes, "j2k", 3, &decoded, &log)) << log;
            // Quality is followed on component 0 alone; the size limit covers the whole file.
            const double quality = psnr(img.components[0], decoded[0]);
            EXPECT_GT(quality, previous) << "target " << target;
            previous = quality;
        }
        EXPECT_GT(previous, 30.0);
    }
    // The layered, tiled case again with a target it cannot meet. 2 x 2 tiles, 3 components, 3
    // layers and 6 resolutions make 216 packets; at 6 bytes for SOP and 2 for EPH the markers
    // alone need 1728 bytes, more than the 1500 allowed.
    Settings s;
    s.colourspace = JP2_COLOURSPACE_SRGB;
    s.tileWidth = s.tileHeight = 64;
    s.pull = true;
    s.before = [](JP2_Compress_Handle h) {
        ASSERT_STATUS_OK(JP2_Compress_SetProp(h, JP2_PROP_REVERSIBLE, 0, -1, -1));
        ASSERT_STATUS_OK(JP2_Compress_SetProp(h, JP2_PROP_LAYERS, 3, -1, -1));
        ASSERT_STATUS_OK(JP2_Compress_SetProp(h, JP2_PROP_MARKERS, 3, -1, -1));
        ASSERT_STATUS_OK(JP2_Compress_SetProp(h, JP2_PROP_TARGET_BYTES, 1500, -1, -1));
    };
    EXPECT_EQ(JP2_ERR_TARGET_TOO_SMALL, encode(img, s).status) << "markers count in the threshold";
}

// A palette makes the image lossless without decomposition, whatever byte
// target was set; OpenJPEG applies the palette to the decoded indices.
TEST(CompressDriver, PaletteImageIsLosslessDespiteAByteTarget) {
    Image img = makeImage(45, 33, 1);
    // Brings the samples into 0 to 15, as each one is an index into the 16 palette entries.
    for (int32_t& v : img.components[0].samples) v %= 16;
    // Three different ramps, so that swapped columns would be noticed: entry 5 is 80, 215 and 185.
    // All values stay within 0 to 255 to fit the 8-bit depth given for each column.
    std::vector<int64_t> columns[3];
    for (int64_t e = 0; e < 16; ++e) {
        columns[0].push_back(e * 16);
        columns[1].push_back(255 - e * 8);
        columns[2].push_back((e * 37) % 256);
    }
    const uint8_t depth[3] = {8, 8, 8}, sign[3] = {0, 0, 0};
    // Taken only once the columns are full, because a growing vector may move its data.
    const int64_t* values[3] = {columns[0].data(), columns[1].data(), columns[2].data()};
    Settings s;
    s.wrapper = 1;
    s.colourspace = JP2_COLOURSPACE_SRGB;
    s.before = [&](JP2_Compress_Handle h) {
        // The palette structure lives only inside this callback, while the arrays it points to
        // last until after `encode`.
        JP2_Palette_S palette{16, 3, depth, sign, values};
        ASSERT_STATUS_OK(JP2_Compress_SetPalette(h, &palette));
        // Irreversible coding and a target of 200 bytes are requested on purpose; the palette has
        // to override both, because an index that is off by one would select an unrelated colour.
        // The file size is therefore not checked.
        ASSERT_STATUS_OK(JP2_Compress_SetProp(h, JP2_PROP_REVERSIBLE, 0, -1, -1));
        ASSERT_STATUS_OK(JP2_Compress_SetProp(h, JP2_PROP_TARGET_BYTES, 200, -1, -1));
    };
    Result r = encode(img, s);
    ASSERT_STATUS_OK(r.status);
    std::vector<Component> decoded;
    std::string log;
    // One component is coded but three are expected back, since the decoder expands each index
    // through the palette.
    ASSERT_TRUE(peerDecode(r.out.bytes, "jp2", 3, &decoded, &log)) << log;
    for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(img.components[0].samples.size(), decoded[c].samples.size());
        for (size_t i = 0; i < decoded[c].samples.size(); ++i)
            ASSERT_EQ(columns[c][static_cast<size_t>(img.components[0].samples[i])],
                      decoded[c].samples[i])
                << "column " << c << " sample " << i;
    }
}

}  // namespace
