// The transcoder's statuses: start, properties, getters and metadata
// setters; a cut input and a failing write are reported, never success;
// the level change split between grid and subsampling; the boxes of a file.
#include <gtest/gtest.h>

#include "byte_source.h"
#include "counting_allocator.h"
#include "transcode/transcode_test_support.h"

namespace {

using jp2tc::Bytes;
using jp2tc::props;
using jp2tc::transcode;

// Pins down what the transcoder's API answers when it is misused, cut short or starved, and what a
// successful rewrite puts into the file. The cases encode a generated image, then either keep a
// Handle open to try setters and getters one at a time or call transcode for a whole run. Output
// is checked through its raw bytes with findMarker, big and boxes, or by handing it to our
// decompressor or OpenJPEG. Loops over limits, cuts, writes and allocations start a new handle for
// each step, since a handle can transcode only once.
Bytes encodeGrey(uint32_t w, uint32_t h, unsigned levels, long wrapper = 0, uint32_t tw = 0,
                 uint32_t th = 0, std::map<long, long> extra = {}) {
    jp2enc::Image img = jp2enc::makeImage(w, h, 1);
    jp2enc::Settings s;
    s.wrapper = wrapper;
    s.props = extra;
    s.props[72] = levels;
    s.tileWidth = tw;
    s.tileHeight = th;
    s.pull = true;
    jp2enc::Result r = jp2enc::encode(img, s);
    EXPECT_EQ(0, r.status);
    return r.out.bytes;
}

// Keeps a started transcoder open for the length of a test. The status of Start is stored and not
// asserted, so refused inputs can be checked too. Members are destroyed after the destructor body
// has run, so input is still there when End is called.
struct Handle {
    paperon::test::ByteSource input;  // read by the handle until End
    JP2_Transcode_Handle h = nullptr;
    long status = 0;
    explicit Handle(const Bytes& in) : input(in) {
        status = JP2_Transcode_Start(&h, nullptr, nullptr, nullptr, nullptr,
                                     paperon::test::ByteSource::read, &input);
    }
    ~Handle() {
        if (h) JP2_Transcode_End(h);
    }
};

// Offset of the first `marker` of a codestream in `b`.
size_t findMarker(const Bytes& b, uint16_t marker) {
    // A plain byte search from the front, without parsing segments, so it suits markers of the
    // main header. Writing i + 1 < size keeps an empty buffer from wrapping around; a missing
    // marker gives b.size().
    for (size_t i = 0; i + 1 < b.size(); ++i)
        if (b[i] == (marker >> 8) && b[i + 1] == (marker & 0xFF)) return i;
    return b.size();
}

// Reads n bytes, most significant first, for n up to 8: 00 00 01 F4 gives 500. There is no bounds
// check, so at + n must lie within b.
uint64_t big(const Bytes& b, size_t at, unsigned n) {
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) v = (v << 8) | b[at + i];
    return v;
}

// Top-level boxes: (type, length field).
std::vector<std::pair<std::string, uint64_t>> boxes(const Bytes& b) {
    std::vector<std::pair<std::string, uint64_t>> list;
    for (size_t at = 0; at + 8 <= b.size();) {
        const uint64_t length = big(b, at, 4);
        list.emplace_back(std::string(b.begin() + long(at) + 4, b.begin() + long(at) + 8), length);
        // A length of 0 means that the box runs to the end of the file; without the break, at
        // would stay where it is and the loop would never end.
        if (length == 0) break;
        at += length;
    }
    return list;
}

TEST(TranscodeStart, RefusesMissingArgumentsAndForeignFiles) {
    Bytes stream = encodeGrey(40, 30, 2);
    JP2_Transcode_Handle h = nullptr;
    paperon::test::ByteSource streamSource(stream);
    EXPECT_EQ(JP2_ERR_NULL_ARGUMENT,
              JP2_Transcode_Start(nullptr, nullptr, nullptr, nullptr, nullptr,
                                  paperon::test::ByteSource::read, &streamSource));
    EXPECT_EQ(JP2_ERR_NO_READ_CALLBACK,
              JP2_Transcode_Start(&h, nullptr, nullptr, nullptr, nullptr, nullptr, &stream));
    EXPECT_EQ(nullptr, h);
    Handle foreign(Bytes(64, 0x11));
    EXPECT_EQ(JP2_ERR_SIGNATURE, foreign.status);
    Bytes unknownBrand = encodeGrey(40, 30, 2, 1);
    // The file type box starts at byte 12, so its type begins at 16, the brand at 20 and the first
    // compatible brand at 28, after four bytes of version.
    ASSERT_EQ('f', unknownBrand[16]);
    for (size_t at : {20u, 28u})
        std::copy_n("abcd", 4, unknownBrand.begin() + long(at));  // brand and the one entry
    Handle brand(unknownBrand);
    EXPECT_EQ(JP2_ERR_WRAPPER, brand.status);
    EXPECT_EQ(JP2_ERR_HANDLE, JP2_Transcode_Image(nullptr));
    EXPECT_EQ(JP2_ERR_HANDLE, JP2_Transcode_End(nullptr));
}

struct PropCase {
    long id;
    long value;
    long tile;
    long expected;
};

// One handle takes all the rows in order, so an accepted row can change the state that later rows
// meet; the refusals stand first and meet a handle with nothing set. For id 61 the tile is
// checked: 7 and -2 are refused and -1 passes. For id 23 it is not, as 2 is accepted with tile 5.
TEST(TranscodeSetProp, StatusTable) {
    Bytes stream = encodeGrey(40, 30, 1);  // one level
    Handle t(stream);
    ASSERT_EQ(0, t.status);
    // Under id 23 the value 4 is two halvings and fails as a level change, while 3 and 0 are no
    // powers of two and fail as values.
    const PropCase cases[] = {
        {23, 4, 0, JP2_ERR_LEVEL_CHANGE},
        {23, 3, 0, JP2_ERR_VALUE},
        {23, 0, 0, JP2_ERR_VALUE},
        {24, 64, 0, JP2_ERR_LEVEL_CHANGE},
        {24, 3, 0, JP2_ERR_VALUE},
        {9, 1, 0, JP2_ERR_WRAPPER},
        {9, 3, 0, JP2_ERR_WRAPPER},
        {20, 40, 0, JP2_ERR_COLOURSPACE},
        {61, 5, 0, JP2_ERR_VALUE},
        {61, 0, 7, JP2_ERR_TILE_INDEX},
        {61, 0, -2, JP2_ERR_TILE_INDEX},
        {1, 0, 0, JP2_ERR_READ_ONLY},
        {72, 0, 0, JP2_ERR_READ_ONLY},
        {40, 0, 0, -26},
        {65, 0, 0, -26},
        {99, 0, 0, JP2_ERR_UNKNOWN_PROPERTY},
        {20, 30, 0, 0},
        {9, 2, 0, 0},
        {9, 0, 0, 0},
        {23, 2, 5, 0},
        {24, 1, 0, 0},
        {61, 4, -1, 0},
    };
    for (const PropCase& c : cases)
        EXPECT_EQ(c.expected, JP2_Transcode_SetProp(
                                  t.h, c.id, static_cast<JP2_Property_Value>(c.value), c.tile))
            << "id " << c.id << " value " << c.value << " tile " << c.tile;
}

TEST(TranscodeSetProp, FileInputsRefuseColourLabelsAndJpxFromJp2) {
    Bytes file = encodeGrey(40, 30, 2, 1);
    Handle t(file);
    ASSERT_EQ(0, t.status);
    EXPECT_EQ(JP2_ERR_READ_ONLY, JP2_Transcode_SetProp(t.h, JP2_PROP_COLOURSPACE, 20, 0));
    EXPECT_EQ(0, JP2_Transcode_SetProp(t.h, JP2_PROP_WRAPPER, 1, 0));
    // Keeping the same wrapper is accepted above, but going from JP2 to JPX fails, and the empty
    // output shows that nothing was written before the refusal.
    jp2tc::Transcoded jpx = transcode(file, props({{JP2_PROP_WRAPPER, 2}}));
    EXPECT_EQ(JP2_ERR_LIMIT, jpx.status);
    EXPECT_TRUE(jpx.out.bytes.empty());
}

TEST(TranscodeGetProp, DescribesTheOutput) {
    Bytes stream = encodeGrey(70, 50, 3);
    Handle t(stream);
    ASSERT_EQ(0, t.status);
    ASSERT_EQ(0, JP2_Transcode_SetProp(t.h, JP2_PROP_REDUCE, 4, 0));
    JP2_Property_Value v = 0;
    // The answers describe the file to be written, before Image has run. Divided by 4, 70 gives
    // 17.5 and 50 gives 12.5, rounded up to 18 and 13; of three levels two are used up and one is
    // left.
    const std::pair<long, JP2_Property_Value> expected[] = {{1, 18},  {2, 13},  {3, 1}, {4, 8},
                                                            {10, 18}, {11, 13}, {72, 1}};
    for (auto [id, value] : expected) {
        EXPECT_EQ(0, JP2_Transcode_GetProp(t.h, id, &v, 0, 0)) << id;
        EXPECT_EQ(value, v) << id;
    }
    EXPECT_EQ(JP2_ERR_NULL_ARGUMENT, JP2_Transcode_GetProp(t.h, JP2_PROP_WIDTH, nullptr, 0, 0));
    EXPECT_EQ(JP2_ERR_DECOMPRESSOR_PROPERTY,
              JP2_Transcode_GetProp(t.h, JP2_PROP_BYTE_ORDER, &v, 0, 0));
    EXPECT_EQ(-26, JP2_Transcode_GetProp(t.h, JP2_PROP_WRITE_CALLBACK, &v, 0, 0));
    EXPECT_EQ(JP2_ERR_UNKNOWN_PROPERTY,
              JP2_Transcode_GetProp(t.h, JP2_PROP_WIDE_SAMPLES, &v, 0, 0));
    // The last two arguments are the tile and the component: component 1 is past the only one, and
    // tile 3 below is out of range as well.
    EXPECT_EQ(JP2_ERR_COMPONENT_INDEX, JP2_Transcode_GetProp(t.h, JP2_PROP_WIDTH, &v, 0, 1));
    EXPECT_EQ(JP2_ERR_TILE_INDEX, JP2_Transcode_GetProp(t.h, JP2_PROP_LEVELS, &v, 3, 0));
}

TEST(TranscodeImage, SecondCallAndMissingWriterAreRefused) {
    Bytes stream = encodeGrey(40, 30, 2);
    Handle t(stream);
    ASSERT_EQ(0, t.status);
    // This refusal does not use up the handle: once the writer is set, the next call succeeds.
    // After that one run, both Image and the XML setter are refused.
    EXPECT_EQ(JP2_ERR_NO_WRITE_CALLBACK, JP2_Transcode_Image(t.h));
    jp2enc::Output out;
    JP2_Transcode_SetProp(t.h, JP2_PROP_WRITE_PARAM, reinterpret_cast<JP2_Property_Value>(&out), 0);
    JP2_Transcode_SetProp(t.h, JP2_PROP_WRITE_CALLBACK,
                          reinterpret_cast<JP2_Property_Value>(&jp2enc::Output::write), 0);
    EXPECT_EQ(0, JP2_Transcode_Image(t.h));
    EXPECT_EQ(JP2_ERR_TRANSCODED, JP2_Transcode_Image(t.h));
    const unsigned char xml[] = "<a/>";
    EXPECT_EQ(JP2_ERR_TRANSCODED, JP2_Transcode_SetXML_Data(t.h, xml, 4));
}

// The caller's limits bound the transcoder as they bound the decompressor:
// just below what the file needs it is refused, at it it is rewritten.
TEST(TranscodeStart, CallersLimitsAreHeld) {
    Bytes stream = encodeGrey(40, 30, 2);
    for (uint64_t pixels : {uint64_t{40 * 30 - 1}, uint64_t{40 * 30}}) {
        JP2_Limits_S limits;
        // Starts from the defaults so that image_pixels is the only limit changed. The image has
        // 40 * 30 = 1200 pixels: 1199 must be refused and 1200 accepted, so the limit is
        // inclusive.
        ASSERT_EQ(0, JP2_Decompress_GetDefaultLimits(&limits));
        limits.image_pixels = pixels;
        JP2_Transcode_Handle h = nullptr;
        paperon::test::ByteSource streamSource(stream);
        long status =
            JP2_Transcode_StartWithLimits(&h, nullptr, nullptr, nullptr, nullptr,
                                          paperon::test::ByteSource::read, &streamSource, &limits);
        EXPECT_EQ(pixels < 40 * 30 ? JP2_ERR_DECODE_LIMIT : 0, status) << pixels;
        if (h) JP2_Transcode_End(h);
    }
}

// The engine copies whatever was written into its PDF: a cut input must
// never come back as success, wherever the cut falls.
TEST(TranscodeImage, CutInputIsNeverSuccess) {
    Bytes stream = encodeGrey(64, 48, 3, 0, 32, 32, {{62, 2}, {60, 3}});
    // The first cut falls one byte after the start of the first 0xFF90 marker and the last one
    // before the end of the stream, so each part is truly shorter. The step of 7 is odd, so the
    // cuts drift across fields of 2, 4 and 8 bytes.
    const size_t header = findMarker(stream, 0xFF90);
    for (size_t cut = header + 1; cut < stream.size(); cut += 7) {
        Bytes part(stream.begin(), stream.begin() + long(cut));
        jp2tc::Transcoded t = transcode(part);
        EXPECT_NE(0, t.status) << "cut at " << cut << " of " << stream.size();
        EXPECT_TRUE(t.status == JP2_ERR_SHORT_READ || t.status == JP2_ERR_MALFORMED)
            << t.status << " at " << cut;
    }
}

TEST(TranscodeImage, EveryFailingWriteIsReported) {
    Bytes file = encodeGrey(64, 48, 3, 1, 32, 32);
    jp2tc::Transcoded whole = transcode(file, props({{JP2_PROP_PROGRESSION, 2}}));
    ASSERT_EQ(0, whole.status);
    // The successful run tells how many writes there are, and the runs below set the same
    // progression to repeat the same sequence. With 300 writes the step is 1 + 300 / 60 = 6, which
    // makes 50 runs; below 60 writes each one is failed in turn.
    const long writes = static_cast<long>(whole.out.offsets.size());
    for (long n = 0; n < writes; n += 1 + writes / 60) {
        Bytes copy = file;
        jp2enc::Output failing;
        failing.failAt = n;
        JP2_Transcode_Handle h = nullptr;
        paperon::test::ByteSource copySource(copy);
        ASSERT_EQ(0, JP2_Transcode_Start(&h, nullptr, nullptr, nullptr, nullptr,
                                         paperon::test::ByteSource::read, &copySource));
        JP2_Transcode_SetProp(h, JP2_PROP_PROGRESSION, 2, -1);
        JP2_Transcode_SetProp(h, JP2_PROP_WRITE_PARAM,
                              reinterpret_cast<JP2_Property_Value>(&failing), 0);
        JP2_Transcode_SetProp(h, JP2_PROP_WRITE_CALLBACK,
                              reinterpret_cast<JP2_Property_Value>(&jp2enc::Output::write), 0);
        EXPECT_EQ(JP2_ERR_WRITE, JP2_Transcode_Image(h)) << "write " << n;
        JP2_Transcode_End(h);
    }
}

// Both tile sizes halve 8 times: the grid takes the whole reduction.
TEST(TranscodeReduce, TileSizesThatHalveTakeTheWholeReductionOnTheGrid) {
    Bytes stream = encodeGrey(1024, 256, 8, 0, 512, 256, {{73, 64}, {74, 64}});
    jp2tc::Transcoded t = transcode(stream, props({{JP2_PROP_REDUCE, 256}}));
    ASSERT_EQ(0, t.status);
    const Bytes& out = t.out.bytes;
    // Offsets count from the marker: two bytes each for the marker, the segment length and Rsiz
    // put Xsiz at 6. The tile size follows the image size and offset at 22, and the sampling
    // factors of the first component sit at 41 and 42.
    const size_t siz = findMarker(out, 0xFF51);
    // 256 is 2^8: 1024 x 256 becomes 4 x 1 and tiles of 512 x 256 become 2 x 1, so nothing is left
    // over and the sampling factors stay 1.
    EXPECT_EQ(4u, big(out, siz + 6, 4));   // Xsiz
    EXPECT_EQ(1u, big(out, siz + 10, 4));  // Ysiz
    EXPECT_EQ(2u, big(out, siz + 22, 4));  // XTsiz
    EXPECT_EQ(1u, big(out, siz + 26, 4));  // YTsiz
    EXPECT_EQ(1u, out[siz + 41]);          // XRsiz
    EXPECT_EQ(1u, out[siz + 42]);          // YRsiz
    std::vector<jp2enc::Component> peer;
    std::string log;
    ASSERT_TRUE(jp2tc::peerPlanes(out, "j2k", 1, &peer, &log)) << log;
    EXPECT_EQ(4u, peer[0].width);
}

// YTsiz 250 halves once: the grid takes 2^1, the subsampling factors 2^7.
TEST(TranscodeReduce, UnevenTileSizesMoveTheRestToSubsampling) {
    Bytes stream = encodeGrey(1024, 500, 8, 0, 512, 250, {{73, 64}, {74, 64}});
    jp2tc::Transcoded t = transcode(stream, props({{JP2_PROP_REDUCE, 256}}));
    ASSERT_EQ(0, t.status);
    const Bytes& out = t.out.bytes;
    const size_t siz = findMarker(out, 0xFF51);
    // 250 / 2 = 125 is odd, so the grid stops there. The factor left is 256 / 2 = 128, which still
    // fits the single byte of a sampling factor; 256 would not.
    EXPECT_EQ(512u, big(out, siz + 6, 4));  // Xsiz / 2
    EXPECT_EQ(250u, big(out, siz + 10, 4));
    EXPECT_EQ(256u, big(out, siz + 22, 4));
    EXPECT_EQ(125u, big(out, siz + 26, 4));
    EXPECT_EQ(128u, out[siz + 41]);
    EXPECT_EQ(128u, out[siz + 42]);
    std::vector<jp2enc::Component> expected, got;
    std::string log;
    // The peer reads the original with eight levels dropped and the output in full; equal samples
    // show that the split between grid and sampling leaves the picture alone.
    ASSERT_TRUE(jp2tc::peerPlanes(stream, "j2k", 1, &expected, &log, "-r 8")) << log;
    ASSERT_TRUE(jp2tc::peerPlanes(out, "j2k", 1, &got, &log)) << log;
    EXPECT_EQ(expected[0].width, got[0].width);
    EXPECT_EQ(expected[0].height, got[0].height);
    EXPECT_EQ(expected[0].samples, got[0].samples);
}

TEST(TranscodeReduce, TilesOutsideProfileZeroBecomeProfileOne) {
    Bytes stream = encodeGrey(400, 400, 3, 0, 200, 200);
    // A bare codestream starts with a two-byte marker, and the SIZ marker and its length come
    // before Rsiz, so byte 7 is the low byte of Rsiz.
    stream[7] = 1;  // Rsiz: profile 0
    jp2tc::Transcoded t = transcode(stream, props({{JP2_PROP_REDUCE, 2}}));
    ASSERT_EQ(0, t.status);
    const size_t siz = findMarker(t.out.bytes, 0xFF51);
    // Tiles of 200 x 200 come out as 100 x 100, which the input's profile does not cover, so Rsiz
    // goes from 1 to 2.
    EXPECT_EQ(2u, big(t.out.bytes, siz + 4, 2));
}

TEST(TranscodeFile, BoxesBehindTheCodestreamMoveInFront) {
    Bytes file = encodeGrey(40, 30, 2, 1);
    const std::string text = "<tail/>";
    // A box is a four-byte length that counts its own header, then the type: 8 + 7 = 15 here. Only
    // the lowest length byte is filled in, so the text can have at most 247 characters.
    Bytes xml = {0, 0, 0, static_cast<unsigned char>(8 + text.size()), 'x', 'm', 'l', ' '};
    xml.insert(xml.end(), text.begin(), text.end());
    auto list = boxes(file);
    ASSERT_EQ("jp2c", list.back().first);
    // The codestream box gets its real length, so that a box can follow it.
    size_t at = 0;
    // Adding up the boxes before the last one gives the start of the codestream box, which reaches
    // to the end of the file.
    for (size_t i = 0; i + 1 < list.size(); ++i) at += list[i].second;
    const uint64_t length = file.size() - at;
    for (unsigned i = 0; i < 4; ++i)
        file[at + i] = static_cast<unsigned char>(length >> (24 - 8 * i));
    file.insert(file.end(), xml.begin(), xml.end());
    jp2tc::Transcoded t = transcode(file, [](JP2_Transcode_Handle h) {
        const unsigned char added[] = "<added/>";
        return JP2_Transcode_SetXML_Data(h, added, 8);
    });
    ASSERT_EQ(0, t.status);
    auto out = boxes(t.out.bytes);
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ("jp2c", out.back().first);
    // As the last box, the codestream is written with length 0, running to the end of the file.
    // The XML box from behind it and the one added by the setter both stand in front.
    EXPECT_EQ(0u, out.back().second);
    EXPECT_EQ("xml ", out[out.size() - 2].first);
    EXPECT_EQ("xml ", out[out.size() - 3].first);
    JP2_Decompress_Handle d = nullptr;
    paperon::test::ByteSource outSource(t.out.bytes);
    ASSERT_EQ(0, JP2_Decompress_Start(&d, nullptr, nullptr, nullptr, nullptr,
                                      paperon::test::ByteSource::read, &outSource));
    uint64_t count = 0;
    EXPECT_EQ(0, JP2_Decompress_GetXML_Num(d, &count));
    EXPECT_EQ(2u, count);
    JP2_Decompress_End(d);
    EXPECT_EQ(jp2tc::decode(file).planes, jp2tc::decode(t.out.bytes).planes);
}

TEST(TranscodeFile, MetadataSettersFollowTheInput) {
    Bytes stream = encodeGrey(40, 30, 2);
    Bytes file = encodeGrey(40, 30, 2, 1);
    const unsigned char data[] = "x";
    JP2_Labeled_XML_S item{reinterpret_cast<const unsigned char*>("label"), 5, data, 1};
    Handle bare(stream), jp2(file);
    ASSERT_EQ(0, bare.status);
    ASSERT_EQ(0, jp2.status);
    // What is accepted depends on the input: a bare codestream has no boxes to hold metadata, and
    // labelled XML needs JPX, while plain IPTC and IP data fit a JP2 file.
    EXPECT_EQ(JP2_ERR_NEEDS_WRAPPER, JP2_Transcode_SetIP_Data(bare.h, data, 1));
    EXPECT_EQ(JP2_ERR_NEEDS_JPX, JP2_Transcode_SetLabeledXML_Data(jp2.h, &item));
    EXPECT_EQ(0, JP2_Transcode_SetIPTC_Data(jp2.h, data, 1));
    EXPECT_EQ(0, JP2_Transcode_SetIP_Data(jp2.h, data, 1));
}

TEST(TranscodeFile, BareCodestreamBecomesJpxWithItsColourLabel) {
    jp2enc::Image img = jp2enc::makeImage(48, 32, 3);
    jp2enc::Settings s;
    s.colourspace = JP2_COLOURSPACE_SRGB;
    s.pull = true;
    Bytes stream = jp2enc::encode(img, s).out.bytes;
    // The label 30 goes into the header of the new file; the decompressor must report it below,
    // not the sRGB that the encoder was given.
    jp2tc::Transcoded t =
        transcode(stream, props({{JP2_PROP_WRAPPER, 2}, {JP2_PROP_COLOURSPACE, 30}}));
    ASSERT_EQ(0, t.status);
    auto list = boxes(t.out.bytes);
    ASSERT_EQ(5u, list.size());
    EXPECT_EQ("ftyp", list[1].first);
    EXPECT_EQ("rreq", list[2].first);
    EXPECT_EQ("jp2h", list[3].first);
    JP2_Decompress_Handle d = nullptr;
    paperon::test::ByteSource outSource(t.out.bytes);
    ASSERT_EQ(0, JP2_Decompress_Start(&d, nullptr, nullptr, nullptr, nullptr,
                                      paperon::test::ByteSource::read, &outSource));
    JP2_Property_Value v = 0;
    EXPECT_EQ(0, JP2_Decompress_GetProp(d, JP2_PROP_COLOURSPACE, &v, 0, 0));
    EXPECT_EQ(JP2_COLOURSPACE_SYCC, static_cast<long>(v));
    JP2_Decompress_End(d);
}

}  // namespace

namespace {

TEST(TranscodeFile, PaletteImagesKeepTheirLevels) {
    jp2enc::Image img = jp2enc::makeImage(45, 33, 1);
    for (int32_t& v : img.components[0].samples) v %= 16;
    std::vector<int64_t> columns[3];
    for (int64_t e = 0; e < 16; ++e) {
        // The three columns stay within eight bits: entry 7 is 112, 199 and 259 mod 256 = 3.
        columns[0].push_back(e * 16);
        columns[1].push_back(255 - e * 8);
        columns[2].push_back((e * 37) % 256);
    }
    const uint8_t depth[3] = {8, 8, 8}, sign[3] = {0, 0, 0};
    const int64_t* values[3] = {columns[0].data(), columns[1].data(), columns[2].data()};
    jp2enc::Settings s;
    s.wrapper = 1;
    s.colourspace = JP2_COLOURSPACE_SRGB;
    s.pull = true;
    // The hook captures the tables by reference and the palette only points at them, so they must
    // stay alive until encode below has returned.
    s.before = [&](JP2_Compress_Handle h) {
        JP2_Palette_S palette{16, 3, depth, sign, values};
        JP2_Compress_SetPalette(h, &palette);
    };
    const Bytes file = jp2enc::encode(img, s).out.bytes;
    Handle t(file);
    ASSERT_EQ(0, t.status);
    // Changing the level count would blend neighbouring indexes, and the mean of indexes 2 and 10
    // is 6, an unrelated colour; so both directions are refused.
    EXPECT_EQ(JP2_ERR_PALETTE_LEVELS, JP2_Transcode_SetProp(t.h, JP2_PROP_REDUCE, 2, 0));
    EXPECT_EQ(JP2_ERR_PALETTE_LEVELS, JP2_Transcode_SetProp(t.h, JP2_PROP_ENLARGE, 2, 0));
    // A bare codestream would show the palette's indexes.
    EXPECT_EQ(JP2_ERR_WRAPPER, JP2_Transcode_SetProp(t.h, JP2_PROP_WRAPPER, 0, 0));
    JP2_Property_Value label = 0;
    EXPECT_EQ(0, JP2_Transcode_GetProp(t.h, JP2_PROP_COLOURSPACE, &label, 0, 0));
    EXPECT_EQ(21u, label);
}

// Capture and display resolutions follow the image: halved per dropped level.
TEST(TranscodeFile, ResolutionBoxesFollowTheReduction) {
    jp2enc::Image img = jp2enc::makeImage(40, 30, 1);
    jp2enc::Settings s;
    s.wrapper = 1;
    s.pull = true;
    s.props[72] = 2;
    s.before = [](JP2_Compress_Handle h) {
        JP2_Compress_SetResolution(h, 3000, 2000, nullptr, 2, 0);
        JP2_Compress_SetResolution(h, 600, 600, nullptr, 2, 1);
    };
    const Bytes file = jp2enc::encode(img, s).out.bytes;
    // Returns void, as ASSERT requires. A failed Start leaves only the lambda, and the caller goes
    // on with the zeros it passed in.
    auto resolution = [](const Bytes& b, long which, uint64_t* v, uint64_t* hz) {
        JP2_Decompress_Handle d = nullptr;
        paperon::test::ByteSource bSource(b);
        ASSERT_EQ(0, JP2_Decompress_Start(&d, nullptr, nullptr, nullptr, nullptr,
                                          paperon::test::ByteSource::read, &bSource));
        EXPECT_EQ(0, JP2_Decompress_GetResolution(d, v, hz, nullptr, 2, which));
        JP2_Decompress_End(d);
    };
    jp2tc::Transcoded t = transcode(file, props({{JP2_PROP_REDUCE, 4}}));
    ASSERT_EQ(0, t.status);
    for (long which : {0L, 1L}) {
        uint64_t v0 = 0, h0 = 0, v1 = 0, h1 = 0;
        resolution(file, which, &v0, &h0);
        resolution(t.out.bytes, which, &v1, &h1);
        // 3000 becomes 750, 2000 becomes 500 and 600 becomes 150; the margin of 1 leaves room for
        // rounding in the stored values.
        EXPECT_NEAR(double(v0) / 4, double(v1), 1.0) << which;
        EXPECT_NEAR(double(h0) / 4, double(h1), 1.0) << which;
    }
    uint64_t count = 0;
    JP2_Decompress_Handle d = nullptr;
    paperon::test::ByteSource outSource(t.out.bytes);
    ASSERT_EQ(0, JP2_Decompress_Start(&d, nullptr, nullptr, nullptr, nullptr,
                                      paperon::test::ByteSource::read, &outSource));
    JP2_Property_Value width = 0;
    JP2_Decompress_GetProp(d, JP2_PROP_WIDTH, &width, 0, 0);
    EXPECT_EQ(10u, width);
    (void)count;
    JP2_Decompress_End(d);
}

// Every allocation may fail: the run reports it and End releases all.
TEST(TranscodeImage, FailedAllocationsAreReportedAndNothingLeaks) {
    const Bytes file = encodeGrey(48, 40, 2, 2, 24, 20, {{62, 2}});
    // Counts the allocations of a run that succeeds. The runs below repeat its input and
    // properties, so that the nth call there is the nth call here. They take samples: 400
    // allocations give a step of 1 + 400 / 80 = 6 and 67 runs.
    paperon::test::CountingAllocator probe;
    {
        JP2_Transcode_Handle h = nullptr;
        paperon::test::ByteSource fileSource(file);
        ASSERT_EQ(0, JP2_Transcode_Start(&h, paperon::test::CountingAllocator::alloc, &probe,
                                         paperon::test::CountingAllocator::free, &probe,
                                         paperon::test::ByteSource::read, &fileSource));
        jp2enc::Output out;
        JP2_Transcode_SetProp(h, JP2_PROP_REDUCE, 2, 0);
        JP2_Transcode_SetProp(h, JP2_PROP_WRITE_PARAM, reinterpret_cast<JP2_Property_Value>(&out),
                              0);
        JP2_Transcode_SetProp(h, JP2_PROP_WRITE_CALLBACK,
                              reinterpret_cast<JP2_Property_Value>(&jp2enc::Output::write), 0);
        ASSERT_EQ(0, JP2_Transcode_Image(h));
        JP2_Transcode_End(h);
    }
    const size_t total = probe.calls;
    for (size_t n = 1; n <= total; n += 1 + total / 80) {
        paperon::test::CountingAllocator a;
        a.failAt = n;
        JP2_Transcode_Handle h = nullptr;
        paperon::test::ByteSource fileSource(file);
        long status = JP2_Transcode_Start(&h, paperon::test::CountingAllocator::alloc, &a,
                                          paperon::test::CountingAllocator::free, &a,
                                          paperon::test::ByteSource::read, &fileSource);
        // A failed Start may or may not leave a handle: with one, End must release everything;
        // without one, Start itself must have done so. Image is run only after a good Start, which
        // keeps the first failure as the status.
        if (h) {
            jp2enc::Output out;
            JP2_Transcode_SetProp(h, JP2_PROP_REDUCE, 2, 0);
            JP2_Transcode_SetProp(h, JP2_PROP_WRITE_PARAM,
                                  reinterpret_cast<JP2_Property_Value>(&out), 0);
            JP2_Transcode_SetProp(h, JP2_PROP_WRITE_CALLBACK,
                                  reinterpret_cast<JP2_Property_Value>(&jp2enc::Output::write), 0);
            if (status == 0) status = JP2_Transcode_Image(h);
            JP2_Transcode_End(h);
        }
        EXPECT_NE(0, status) << "allocation " << n;
        EXPECT_TRUE(a.live.empty()) << "allocation " << n << " leaks " << a.live.size();
        EXPECT_EQ(0u, a.foreignFrees) << "allocation " << n;
    }
}

// The file type box of `file` with `compatible` as its only compatible brand.
Bytes withCompatibility(Bytes file, const char* compatible) {
    // Relies on a 12-byte signature box in front. The length is read from the old box, so any
    // number of compatible brands is skipped.
    const size_t ftyp = 12, length = big(file, ftyp, 4);
    Bytes out(file.begin(), file.begin() + long(ftyp));
    // 20 is 8 bytes of box header, 8 of brand and version copied from the old box, and 4 for the
    // single compatible brand.
    out.insert(out.end(), {0, 0, 0, 20, 'f', 't', 'y', 'p'});
    out.insert(out.end(), file.begin() + long(ftyp) + 8, file.begin() + long(ftyp) + 16);
    out.insert(out.end(), compatible, compatible + 4);
    out.insert(out.end(), file.begin() + long(ftyp + length), file.end());
    return out;
}

// A JPX file that lists JP2 among its brands is a JP2 file as it stands; one
// that does not cannot be written as JP2.
TEST(TranscodeFile, JpxListingJp2MayBeWrittenAsJp2) {
    const Bytes jpx = encodeGrey(40, 30, 2, 2);
    const Bytes compatible = withCompatibility(jpx, "jp2 "), only = withCompatibility(jpx, "jpx ");
    jp2tc::Transcoded asJp2 = transcode(compatible, props({{JP2_PROP_WRAPPER, 1}, {61, 2}}));
    ASSERT_EQ(0, asJp2.status);
    jp2tc::Transcoded asJpx = transcode(compatible, props({{JP2_PROP_WRAPPER, 2}, {61, 2}}));
    // Both runs change the same property, so equal bytes mean that asking for JP2 is permitted
    // here but does not alter what is written.
    EXPECT_EQ(asJpx.out.bytes, asJp2.out.bytes);
    EXPECT_EQ(jp2tc::decode(jpx).planes, jp2tc::decode(asJp2.out.bytes).planes);
    EXPECT_EQ(JP2_ERR_WRAPPER, transcode(only, props({{JP2_PROP_WRAPPER, 1}})).status);
    EXPECT_EQ(0, transcode(only, props({{JP2_PROP_WRAPPER, 2}})).status);
}

// The image header and the codestream must agree, as the decoder demands.
TEST(TranscodeStart, ImageHeaderThatContradictsTheCodestreamIsRefused) {
    const Bytes file = encodeGrey(40, 30, 2, 1);
    size_t ihdr = 0;
    // Finds the box type by a byte search that stops short of the end; the assertion below then
    // makes sure that the largest offset, 13, lies within the file.
    while (ihdr + 4 < file.size() &&
           std::string(file.begin() + long(ihdr), file.begin() + long(ihdr) + 4) != "ihdr")
        ++ihdr;
    ASSERT_LT(ihdr + 14, file.size());
    // Counted from the type, height fills bytes 4 to 7, width 8 to 11 and the component count 12
    // and 13; each edit replaces the lowest byte of one field in a new copy, so a single value
    // disagrees at a time.
    const struct {
        const char* what;
        size_t offset;  // from the box type
        unsigned char value;
    } edits[] = {
        {"height 30 -> 255", 7, 255}, {"width 40 -> 41", 11, 41}, {"components 1 -> 3", 13, 3}};
    for (const auto& e : edits) {
        Bytes damaged = file;
        damaged[ihdr + e.offset] = e.value;
        Handle t(damaged);
        EXPECT_EQ(JP2_ERR_HEADER_MISMATCH, t.status) << e.what;
        EXPECT_EQ(JP2_ERR_HEADER_MISMATCH, transcode(damaged, props({{61, 1}})).status) << e.what;
    }
}

}  // namespace
