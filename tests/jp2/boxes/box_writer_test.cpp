// The boxes written in front of the codestream: exact bytes for the common
// settings, the reader-requirements masks, the channel-definition check, and a
// file around an OpenJPEG codestream that opj_dump reads back.
#include "boxes/box_writer.h"

#include <string>
#include <vector>

#include "boxes/reader_requirements.h"
#include "compress/compress_setters.h"
#include "jp2/jp2.h"
#include "test_support.h"

namespace box_writer_test {

namespace {

using namespace paperon::test;
using Bytes = std::vector<unsigned char>;

// Builds a complete box: a four-byte big-endian length, the type, then the payload. The length
// counts its own 8 header bytes, so a 14-byte ihdr payload gives 22 (00 00 00 16). Types must have
// four characters, hence the trailing blank in "xml " and "res ".
Bytes box(const std::string& type, const Bytes& payload) {
    Bytes b;
    uint32_t n = static_cast<uint32_t>(payload.size() + 8);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(n >> (24 - 8 * i)));
    b.insert(b.end(), type.begin(), type.end());
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A whole box with its own length of 12, so everything after it starts at offset 12; the offsets
// in the tests below begin with this term.
const Bytes kSignature = {0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};

// Write callback that stores bytes at the offset it is given instead of appending. The vector
// grows when a write passes its end and is not cut by a write further forward, so a later patch of
// a length field leaves the bytes behind it in place.
long collect(const unsigned char* buffer, uint64_t offset, size_t length, void* param) {
    auto* out = static_cast<Bytes*>(param);
    if (out->size() < offset + length) out->resize(offset + length);
    std::copy(buffer, buffer + length, out->begin() + static_cast<std::ptrdiff_t>(offset));
    return 0;
}

// Each test starts with an open handle for a grey 640 x 480 image with one 8-bit component, whose
// output lands in `out`. Tests change the image or parameters through the handle before they call
// write().
class BoxWriter : public ::testing::Test {
  protected:
    void SetUp() override { start(1); }
    void TearDown() override { EXPECT_STATUS_OK(JP2_Compress_End(handle)); }
    // SetUp has already opened a one-component handle, so a test that needs more components calls
    // this again; the old handle is ended first. Settings made on that old handle are lost, which
    // is why tests call start() before they set anything.
    void start(uint16_t components) {
        if (handle) JP2_Compress_End(handle);
        ASSERT_STATUS_OK(
            JP2_Compress_Start(&handle, nullptr, nullptr, nullptr, nullptr, components));
        handle->output.write = collect;
        handle->output.param = &out;
        JP2_Image_S* img = handle->image;
        img->xsiz = 640;
        img->ysiz = 480;
        for (uint16_t c = 0; c < components; ++c) img->bit_depth[c] = 8;
        handle->params.colourspace = JP2_COLOURSPACE_GREY;
    }
    // Clears `out` first, so a test can write twice and compare each result from offset 0. The
    // reported size must equal the bytes collected. A codestream length of 0 leaves the jp2c
    // length field at 0, meaning the box runs to the end of the file; 100 gives 108.
    Bytes write(uint64_t codestream_length = 0) {
        out.clear();
        uint64_t size = 0;
        EXPECT_STATUS_OK(JP2_File_Write_Boxes(handle, &size, 0, codestream_length));
        EXPECT_EQ(out.size(), size);
        return out;
    }
    JP2_Compress_Handle handle = nullptr;
    Bytes out;
};

// Height comes before width: 0x01E0 is 480 and 0x0280 is 640. `bpc` holds the depth minus one,
// with 0x80 added for signed samples, or 255 when the components differ and a bpcc box carries the
// depths. The whole box is 22 bytes.
Bytes ihdr(uint16_t nc, unsigned char bpc, unsigned char ipr = 0) {
    return box("ihdr", {0, 0, 0x01, 0xE0, 0, 0, 0x02, 0x80, static_cast<unsigned char>(nc >> 8),
                        static_cast<unsigned char>(nc), bpc, 7, 0, ipr});
}

// Method 1 is an enumerated colourspace, held in four bytes of which the tests need the last: 16
// for sRGB, 17 for grey. The whole box is 15 bytes.
Bytes enumColr(unsigned char prec, unsigned char approx, unsigned char cs) {
    return box("colr", {1, prec, approx, 0, 0, 0, cs});
}

TEST_F(BoxWriter, GreyJp2IsSignatureFileTypeHeaderAndOpenCodestreamBox) {
    handle->image->wrapper = 1;
    const Bytes expected = cat({kSignature,
                                box("ftyp", cat({text("jp2 "), {0, 0, 0, 0}, text("jp2 ")})),
                                box("jp2h", cat({ihdr(1, 7), enumColr(0, 0, 17)})),
                                {0, 0, 0, 0},
                                text("jp2c")});
    const Bytes got = write();
    EXPECT_EQ(expected, got);
    // 8 header bytes + 22 for ihdr + 15 for colr = 45, read from the lowest byte of the big-endian
    // length.
    EXPECT_EQ(45, got[12 + 20 + 3]);  // jp2h length
    // 12 signature + 20 ftyp + 8 jp2h header + 8 ihdr header + 13 = 61, the last of the 14 ihdr
    // payload bytes, which is the `ipr` flag.
    EXPECT_EQ(12u + 20 + 8 + 8 + 13, handle->image->ipr_offset);
}

TEST_F(BoxWriter, GreyJpxAddsReaderRequirementsAndJp2Compatibility) {
    handle->image->wrapper = 2;
    // One mask byte, both masks 0x80, one standard feature (46) with mask 0x80, and no vendor
    // features. The payload of 10 bytes plus the header gives 18.
    const Bytes rreq = box("rreq", {1, 0x80, 0x80, 0, 1, 0, 46, 0x80, 0, 0});
    ASSERT_EQ(18u, rreq.size());
    // Compared with the plain JP2 case, ftyp grows to 24 bytes by the second compatibility entry,
    // and the approximation byte in colr is 1 instead of 0.
    const Bytes expected =
        cat({kSignature,
             box("ftyp", cat({text("jpx "), {0, 0, 0, 0}, text("jpx "), text("jp2 ")})),
             rreq,
             box("jp2h", cat({ihdr(1, 7), enumColr(0, 1, 17)})),
             {0, 0, 0, 0},
             text("jp2c")});
    EXPECT_EQ(expected, write());
}

TEST_F(BoxWriter, CmykJpxIsNotReadableAsJp2AndGetsFeature55) {
    start(4);
    handle->image->wrapper = 2;
    handle->params.colourspace = JP2_COLOURSPACE_CMYK;
    // With one compatibility entry ftyp is 20 bytes long, from 12 to 32, so rreq lies from 32 to
    // 50 here and not from 36 as in a grey JPX file.
    const Bytes got = write();
    EXPECT_EQ(cat({box("ftyp", cat({text("jpx "), {0, 0, 0, 0}, text("jpx ")}))}),
              Bytes(got.begin() + 12, got.begin() + 32));
    EXPECT_EQ(box("rreq", {1, 0x80, 0x80, 0, 1, 0, 55, 0x80, 0, 0}),
              Bytes(got.begin() + 32, got.begin() + 50));
}

TEST_F(BoxWriter, DepthsThatDifferGiveBpccBox) {
    start(3);
    handle->image->wrapper = 1;
    handle->params.colourspace = JP2_COLOURSPACE_SRGB;
    handle->image->bit_depth[2] = 12;
    // Depths 8, 8 and 12 are stored as 7, 7 and 11, and the image header says 255 to send the
    // reader to bpcc.
    const Bytes header =
        box("jp2h", cat({ihdr(3, 255), box("bpcc", {7, 7, 11}), enumColr(0, 0, 16)}));
    EXPECT_EQ(cat({kSignature,
                   box("ftyp", cat({text("jp2 "), {0, 0, 0, 0}, text("jp2 ")})),
                   header,
                   {0, 0, 0, 0},
                   text("jp2c")}),
              write());
    // A negative depth means signed samples: -12 becomes 11 with the top bit set, 0x8B. The index
    // below skips signature, ftyp, jp2h header, ihdr and bpcc header to reach the third depth.
    handle->image->bit_depth[2] = -12;
    const Bytes got = write();
    EXPECT_EQ(0x8B, got[12 + 20 + 8 + 22 + 8 + 2]);
}

TEST_F(BoxWriter, SignedEqualDepthsGoIntoTheImageHeader) {
    handle->image->bit_depth[0] = -12;
    EXPECT_EQ(0x8B, write()[12 + 20 + 8 + 8 + 10]);
}

// Component 0 passes through the palette and yields three channels, while component 1 is used
// directly as the fourth. The image header still counts the two components.
TEST_F(BoxWriter, PaletteComponentMappingAndDefaultChannelDefinitions) {
    start(2);
    handle->image->wrapper = 1;
    handle->params.colourspace = JP2_COLOURSPACE_SRGB;
    // Palette values are given column by column but written entry by entry. Entry 0 is 0, 1, -2
    // and becomes 00, 00 01, FE; the 16-bit column takes two bytes, and the signed column has
    // depth byte 0x87.
    const int64_t r[2] = {0, 255}, g[2] = {1, 254}, b[2] = {-2, 3};
    const int64_t* cols[3] = {r, g, b};
    const uint8_t depth[3] = {8, 16, 8}, sign[3] = {0, 0, 1};
    JP2_Palette_S pal{2, 3, depth, sign, cols};
    ASSERT_STATUS_OK(JP2_Compress_Set_Palette(handle, &pal));
    // Has to run before write(): with no definitions set and more channels than colours, the check
    // creates the defaults that end up in cdef. Channels 0 to 2 get colours 1 to 3, and the extra
    // one gets 0xFFFF for both type and association.
    ASSERT_STATUS_OK(JP2_File_Check_Channel_Defs(handle));  // 4 channels, sRGB needs 3
    const Bytes got = write();
    const Bytes pclr = box("pclr", {0, 2, 3, 7, 15, 0x87, 0, 0, 1, 0xFE, 0xFF, 0, 0xFE, 3});
    // Four bytes per channel: component number in two, mapping type, palette column. The first
    // three use type 1 with columns 0, 1 and 2; the last is component 1 with type 0, a direct
    // copy.
    const Bytes cmap = box("cmap", {0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1, 2, 0, 1, 0, 0});
    const Bytes cdef = box("cdef", {0, 4, 0, 0, 0, 0, 0, 1, 0, 1,    0,    0,    0,
                                    2, 0, 2, 0, 0, 0, 3, 0, 3, 0xFF, 0xFF, 0xFF, 0xFF});
    const Bytes header = box("jp2h", cat({ihdr(2, 7), pclr, cmap, cdef, enumColr(0, 0, 16)}));
    const Bytes part(got.begin() + 32,
                     got.begin() + 32 + static_cast<std::ptrdiff_t>(header.size()));
    EXPECT_EQ(std::vector<int>(header.begin(), header.end()),
              std::vector<int>(part.begin(), part.end()));
}

TEST_F(BoxWriter, ApproximatingColourBoxComesFirstAndResolutionLast) {
    handle->image->wrapper = 2;
    handle->params.colourspace = JP2_COLOURSPACE_ICC;
    Bytes profile(128, 0);
    profile[5] = 0x5A;
    handle->params.icc_profile =
        jp2::allocArray<unsigned char>(handle->memory, profile.size());  // the handle frees it
    std::copy(profile.begin(), profile.end(), handle->params.icc_profile);
    handle->params.icc_length = profile.size();
    // An unrestricted profile is written with colr method 3 and asks for feature 44. The grey
    // approximation box goes before it, so a reader that takes the first colour box gets a
    // colourspace it can handle.
    handle->params.icc_restricted = 0;
    handle->params.approx_present = 1;
    handle->params.approx_colourspace = JP2_COLOURSPACE_GREY;
    // After the presence flag come numerator, denominator and exponent for each direction. The
    // resc box regroups them: both fractions first (300/2, 400/3), then both exponents (-1 as
    // 0xFF, and 1).
    handle->params.capture_resolution = {1, 300, 2, -1, 400, 3, 1};
    const Bytes got = write();
    // NSF 2: ICC feature 44 in FUAM only, grey 46 in DCM only.
    EXPECT_EQ(box("rreq", {1, 0x80, 0x40, 0, 2, 0, 44, 0x80, 0, 46, 0x40, 0, 0}),
              Bytes(got.begin() + 36, got.begin() + 36 + 21));
    const Bytes colr = cat({enumColr(0, 3, 17), box("colr", cat({{3, 1, 1}, profile}))});
    const Bytes res = box("res ", box("resc", {0x01, 0x2C, 0, 2, 0x01, 0x90, 0, 3, 0xFF, 1}));
    const Bytes header = box("jp2h", cat({ihdr(1, 7), colr, res}));
    EXPECT_EQ(header, Bytes(got.begin() + 57,
                            got.begin() + 57 + static_cast<std::ptrdiff_t>(header.size())));
}

TEST_F(BoxWriter, BufferedMetadataLiesBetweenHeaderAndCodestreamAndIsReleased) {
    handle->image->wrapper = 1;
    const Bytes xml = text("<a/>");
    ASSERT_STATUS_OK(JP2_Compress_SetXML_Data(handle, xml.data(), xml.size()));
    // The closed codestream box states 100 + 8 = 108. The buffered XML box must come directly
    // before it, and the list is empty afterwards, so another write would not repeat the box.
    const Bytes got = write(100);
    const Bytes tail = cat({box("xml ", xml), {0, 0, 0, 108}, text("jp2c")});
    EXPECT_EQ(tail, Bytes(got.end() - static_cast<std::ptrdiff_t>(tail.size()), got.end()));
    EXPECT_EQ(nullptr, handle->boxes);
}

TEST_F(BoxWriter, CodestreamLengthIsPatchedOnce) {
    handle->image->wrapper = 1;
    out.assign(16, 0);
    handle->image->codestream_box_offset = 4;
    handle->image->codestream_box_length = 0x01020304;
    handle->image->codestream_box_pending = 1;
    ASSERT_STATUS_OK(JP2_File_Write_Codestream_Length(handle));
    EXPECT_EQ((Bytes{0, 0, 0, 0, 1, 2, 3, 4}), Bytes(out.begin(), out.begin() + 8));
    // Overwrites a patched byte as a marker. The first call cleared the pending flag, so the
    // second must succeed without writing; a repeated patch would turn the 9 back into 1.
    out[4] = 9;
    ASSERT_STATUS_OK(JP2_File_Write_Codestream_Length(handle));
    EXPECT_EQ(9, out[4]);
}

// A box set after coding: the open codestream box gets its length first,
// then the box follows the end of the codestream.
TEST_F(BoxWriter, BoxSetAfterFinishingIsAppendedBehindThePatchedCodestream) {
    handle->image->wrapper = 1;
    const Bytes header = write();
    const Bytes codestream = {0xFF, 0x4F, 0xFF, 0xD9};
    ASSERT_STATUS_OK(
        JP2_Write_Comp_Array(&handle->output, codestream.data(), header.size(), codestream.size()));
    // write() left the codestream box open, so its 8 header bytes are the last ones in `header`.
    // The test records by hand the position and final length (4 + 8 = 12) that the append step
    // needs for the patch.
    handle->image->codestream_box_offset = header.size() - 8;
    handle->image->codestream_box_length = codestream.size() + 8;
    handle->image->codestream_box_pending = 1;
    const Bytes xml = text("<late/>");
    ASSERT_STATUS_OK(JP2_Compress_SetXML_Data(handle, xml.data(), xml.size()));
    uint64_t size = 0;
    ASSERT_STATUS_OK(JP2_File_Append_Buffered_Boxes(handle, &size));
    // The reported size covers the appended box alone; the four patched length bytes lie inside
    // the existing file and are not counted.
    EXPECT_EQ(box("xml ", xml).size(), size);
    const Bytes expected =
        cat({Bytes(header.begin(), header.end() - 8), box("jp2c", codestream), box("xml ", xml)});
    EXPECT_EQ(expected, out);
    EXPECT_EQ(0, handle->image->codestream_box_pending);
}

// Accepts writes that start inside the 12 signature bytes and fails later ones with 77, a status
// that can be recognised when it comes back unchanged.
long failWrite(const unsigned char*, uint64_t offset, size_t, void*) {
    return offset >= 12 ? 77 : 0;
}

TEST_F(BoxWriter, FirstFailingWriteEndsTheSequenceWithItsStatus) {
    handle->output.write = failWrite;
    uint64_t size = 0;
    EXPECT_EQ(77, JP2_File_Write_Boxes(handle, &size, 0, 0));
    // The size tells how much was written before the failure. It is 12 because the signature goes
    // out in a write of its own and the failing ftyp adds nothing.
    EXPECT_EQ(12u, size);
}

// One mask bit is needed per feature, and the mask length is rounded up to 1, 2, 4 or 8 bytes.
// Nine features therefore need 2 bytes and 17 need 4; 70 features stay at the largest length, 8.
TEST(ReaderRequirements, MaskLengthFollowsFeatureCount) {
    struct Row {
        uint64_t features;
        uint64_t ml;
    } rows[] = {{1, 1}, {8, 1}, {9, 2}, {16, 2}, {17, 4}, {32, 4}, {33, 8}, {64, 8}, {70, 8}};
    for (const Row& row : rows) {
        JP2_Compress_Handle h = nullptr;
        ASSERT_STATUS_OK(JP2_Compress_Start(&h, nullptr, nullptr, nullptr, nullptr, 1));
        Bytes out;
        h->output.write = collect;
        h->output.param = &out;
        h->image->xsiz = h->image->ysiz = 1;
        h->image->bit_depth[0] = 8;
        h->image->wrapper = 2;
        h->params.colourspace = JP2_COLOURSPACE_GREY;
        // Starts at 1 because the grey colourspace brings one feature of its own. The added
        // numbers begin at 101 and so cannot coincide with its 46.
        for (uint64_t i = 1; i < row.features; ++i)
            h->features[h->feature_count++] = static_cast<uint16_t>(100 + i);
        uint64_t size = 0;
        ASSERT_STATUS_OK(JP2_File_Write_Boxes(h, &size, 0, 0));
        const size_t rreq = 12 + 24;  // grey JPX: ftyp lists 'jpx ' and 'jp2 '
        EXPECT_EQ(row.ml, out[rreq + 8]) << row.features << " features";
        const uint64_t length = (uint64_t{out[rreq]} << 24) | (out[rreq + 1] << 16) |
                                (out[rreq + 2] << 8) | out[rreq + 3];
        // The fixed 13 bytes are the box header (8), the mask length (1) and the two feature
        // counts (2 each). Nine features with 2-byte masks give 13 + 4 + 9 * 4 = 53.
        EXPECT_EQ(13 + 2 * row.ml + row.features * (2 + row.ml), length)
            << row.features << " features";
        // The last feature that got a mask bit is index min(features, 64) - 1; beyond it SF stays
        // 0.
        const uint64_t last = std::min<uint64_t>(row.features, 64) - 1;
        const uint64_t at = rreq + 8 + 1 + 2 * row.ml + 2 + last * (2 + row.ml);
        // Bits are handed out from the top of the first byte. With 9 features the last index is 8,
        // giving 0x80 in mask byte 1; with 70 it is 63, giving 0x01 in byte 7.
        EXPECT_EQ(0x80 >> (last % 8), out[at + 2 + last / 8]) << row.features << " features";
        ASSERT_STATUS_OK(JP2_Compress_End(h));
    }
}

TEST(ReaderRequirements, SettersCheckRangesAndSmallerMaskClearsBytes) {
    JP2_Memory_S* memory = nullptr;
    ASSERT_STATUS_OK(JP2_Memory_New(&memory, nullptr, nullptr, nullptr, nullptr));
    JP2_Reader_Req_S* r = nullptr;
    ASSERT_STATUS_OK(JP2_Reader_Req_New_Create(&r, memory));
    EXPECT_EQ(JP2_ERR_VALUE, JP2_Reader_Req_Set_ML(r, 3));
    uint64_t size = 0;
    // `param` is null and collect() would dereference it, so the call below must reject the unset
    // mask length before its first write.
    JP2_Write_Comp_S output{collect, nullptr, 0};
    EXPECT_EQ(JP2_ERR_VALUE, JP2_Reader_Req_Write_Box(r, 0, &output, &size));
    ASSERT_STATUS_OK(JP2_Reader_Req_Set_ML(r, 2));
    ASSERT_STATUS_OK(JP2_Reader_Req_Set_NSF(r, memory, 2));
    EXPECT_EQ(JP2_ERR_VALUE, JP2_Reader_Req_Set_SF(r, 2, 1));
    // Feature index 1 takes the second bit from the top, 0x40, which is checked in `fuam` further
    // down.
    ASSERT_STATUS_OK(JP2_Reader_Req_Set_Standard_Feature(r, 18, 1, r->fuam, nullptr));
    // Eight bytes are offered while the mask length is 2, so the third must not be taken over.
    // Reducing the length to 1 then has to clear the second byte as well, while the first byte of
    // `fuam` keeps its bit.
    const unsigned char wide[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_STATUS_OK(JP2_Reader_Req_Set_DCM(r, wide));
    EXPECT_EQ(0, r->dcm[2]);
    ASSERT_STATUS_OK(JP2_Reader_Req_Set_ML(r, 1));
    EXPECT_EQ(0, r->dcm[1]);
    EXPECT_EQ(0x40, r->fuam[0]);
    EXPECT_EQ(1, JP2_Reader_Req_Contains_Standard_Feature(r, 18));
    EXPECT_EQ(0, JP2_Reader_Req_Contains_Standard_Feature(r, 19));
    // Counts the contents without the 8-byte box header: mask length and two counts (5), two
    // one-byte masks, and two features of 3 bytes each, 13 in all.
    EXPECT_EQ(5u + 2 + 2 * 3, JP2_Reader_Req_Get_Contents_Length(r));
    ASSERT_STATUS_OK(JP2_Reader_Req_Delete(&r, memory));
    ASSERT_STATUS_OK(JP2_Memory_Delete(&memory));
}

// One case for the channel check. Empty `defs` means that none are set; otherwise the position in
// the list is the channel, and each pair holds type and association. `name` becomes part of the
// test name, so it must be unique and free of blanks.
struct ChannelRow {
    const char* name;
    uint64_t colourspace;
    uint16_t components;
    std::vector<JP2_Channel_Def_S> defs;
    long status;
    uint64_t defs_after;
};

class ChannelDefCheck : public ::testing::TestWithParam<ChannelRow> {};

TEST_P(ChannelDefCheck, AcceptsEachChannelOnce) {
    const ChannelRow& row = GetParam();
    JP2_Compress_Handle h = nullptr;
    ASSERT_STATUS_OK(JP2_Compress_Start(&h, nullptr, nullptr, nullptr, nullptr, row.components));
    h->params.colourspace = row.colourspace;
    if (!row.defs.empty()) {
        ASSERT_STATUS_OK(JP2_Compress_Set_Channel_Defs(h, row.defs.data(),
                                                       static_cast<uint16_t>(row.defs.size())));
    }
    EXPECT_EQ(row.status, JP2_File_Check_Channel_Defs(h));
    // Definitions set by the caller stay in place even when the check rejects them, so failing
    // rows expect their own count here; 0 stands for no definitions.
    EXPECT_EQ(row.defs_after, h->channel_defs ? h->channel_def_count : 0);
    if (row.colourspace == JP2_COLOURSPACE_CMYK && row.components == 5) {
        EXPECT_EQ(0xFFFF, h->channel_defs[4].type);
        EXPECT_EQ(0xFFFF, h->channel_defs[4].association);
        EXPECT_EQ(4, h->channel_defs[3].association);
    }
    ASSERT_STATUS_OK(JP2_Compress_End(h));
}

// Types 0, 1 and 2 are colour, opacity and premultiplied opacity; association 0 is the whole
// image. "MissingColour" names colour 1 twice and colour 2 not at all. "TwoWholeImageOpacities"
// fails although its two types differ, since both cover the whole image. In "Unspecified",
// association 4 passes although grey has a single colour, because type 0xFFFF is no colour
// channel.
INSTANTIATE_TEST_SUITE_P(
    Rows, ChannelDefCheck,
    ::testing::Values(
        ChannelRow{"CmykFourNoDefs", JP2_COLOURSPACE_CMYK, 4, {}, 0, 0},
        ChannelRow{"CmykFiveMakesDefaults", JP2_COLOURSPACE_CMYK, 5, {}, 0, 5},
        ChannelRow{"RgbTooFewChannels", JP2_COLOURSPACE_SRGB, 2, {}, JP2_ERR_COLOURSPACE, 0},
        ChannelRow{"UnknownColourspace", 99, 1, {}, JP2_ERR_COLOURSPACE, 0},
        ChannelRow{"RgbAlpha", JP2_COLOURSPACE_SRGB, 4, {{0, 1}, {0, 2}, {0, 3}, {1, 0}}, 0, 4},
        ChannelRow{"WrongCount",
                   JP2_COLOURSPACE_SRGB,
                   4,
                   {{0, 1}, {0, 2}, {0, 3}},
                   JP2_ERR_CHANNEL_DEFS,
                   3},
        ChannelRow{"MissingColour",
                   JP2_COLOURSPACE_SRGB,
                   3,
                   {{0, 1}, {0, 1}, {0, 3}},
                   JP2_ERR_CHANNEL_DEFS,
                   3},
        ChannelRow{"TwoWholeImageOpacities",
                   JP2_COLOURSPACE_GREY,
                   3,
                   {{0, 1}, {1, 0}, {2, 0}},
                   JP2_ERR_CHANNEL_DEFS,
                   3},
        ChannelRow{
            "UnknownType", JP2_COLOURSPACE_GREY, 2, {{0, 1}, {7, 0}}, JP2_ERR_CHANNEL_DEFS, 2},
        ChannelRow{"Unspecified", JP2_COLOURSPACE_GREY, 2, {{0, 1}, {0xFFFF, 4}}, 0, 2}),
    [](const ::testing::TestParamInfo<ChannelRow>& info) { return std::string(info.param.name); });

// A JP2 file made of our boxes around a codestream from opj_compress must be
// read by opj_dump with the values we wrote.
TEST_F(BoxWriter, OpenJpegReadsOurBoxesAroundItsCodestream) {
    if (!hasTool("opj_compress") || !hasTool("opj_dump")) GTEST_SKIP() << "OpenJPEG tools missing";
    ScopedTempDir dir;
    // Size, depth and component count must match what SetUp puts into the handle, because the
    // boxes are made from the handle and the codestream from this image.
    Bytes pgm = text("P5\n640 480\n255\n");
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) pgm.push_back(static_cast<unsigned char>((x + y) & 0xFF));
    writeFile(dir.file("in.pgm"), pgm);
    ASSERT_EQ(
        0,
        runCommand("opj_compress -i " + dir.file("in.pgm") + " -o " + dir.file("in.j2k")).exitCode);
    const Bytes codestream = readFile(dir.file("in.j2k"));
    handle->image->wrapper = 1;
    const Bytes xml = text("<meta/>");
    ASSERT_STATUS_OK(JP2_Compress_SetXML_Data(handle, xml.data(), xml.size()));
    // The codestream size is known here, so the jp2c box gets its real length and the codestream
    // can simply be appended.
    Bytes file = write(codestream.size());
    file.insert(file.end(), codestream.begin(), codestream.end());
    writeFile(dir.file("ours.jp2"), file);
    CommandResult dump = runCommand("opj_dump -i " + dir.file("ours.jp2"));
    ASSERT_EQ(0, dump.exitCode) << dump.output;
    EXPECT_NE(std::string::npos, dump.output.find("x1=640, y1=480")) << dump.output;
    EXPECT_NE(std::string::npos, dump.output.find("numcomps=1")) << dump.output;
    ASSERT_EQ(0,
              runCommand("opj_decompress -i " + dir.file("ours.jp2") + " -o " + dir.file("out.pgm"))
                  .exitCode);
    const Bytes decoded = readFile(dir.file("out.pgm"));
    // Guards the iterator arithmetic below, which steps back 307200 bytes from the end.
    ASSERT_GE(decoded.size(), 640u * 480u);
    // opj_compress is lossless by default, so the samples must match exactly. Comparing from the
    // end leaves out the PGM headers, which may differ in text and length.
    EXPECT_TRUE(std::equal(pgm.end() - 640 * 480, pgm.end(), decoded.end() - 640 * 480));
}

}  // namespace

}  // namespace box_writer_test
