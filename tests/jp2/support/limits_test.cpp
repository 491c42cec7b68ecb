// The decompressor's limits record: the defaults admit real pages and refuse
// absurd headers; each limit refuses a file just beyond it with -77 and a
// caller's override admits the same file; the code-block count the limit
// checks before allocating agrees with the partition that is then built.
#include <filesystem>
#include <functional>

#include "byte_source.h"
#include "codestream/codestream_test_support.h"
#include "coding/block_array.h"
#include "compress/encode_test_support.h"
#include "jp2/jp2.h"
#include "support/limits_record.h"

namespace {

using jp2test::be;
using jp2test::Bytes;
using jp2test::cat;
using jp2test::seg;

// Describes one synthetic codestream. Tests change only the fields they care about, so a default
// Header is a 40 x 30, 8-bit, one-component image in one tile with 64 x 64 code-blocks. width and
// height are the far edge of the reference grid, not the image size: with x0 = 10 the default
// image is 30 samples across.
struct Header {
    uint32_t width = 40, height = 30;
    uint16_t components = 1;
    uint8_t depth = 8, xr = 1;  // xr: every component's horizontal subsampling
    uint32_t tile = 0;          // 0: one tile
    uint16_t layers = 1;
    uint8_t levels = 2, xcb = 6, ycb = 6, style = 0;
    Bytes precincts;  // empty: none
    uint32_t x0 = 0, y0 = 0;
};

// SOC, SIZ, COD, QCD, one tile-part per tile with no packet data, EOC.
Bytes codestream(const Header& h) {
    const uint32_t tw = h.tile ? h.tile : h.width, th = h.tile ? h.tile : h.height;
    // The four-byte zeros after the tile size are the tile grid's origin. It stays at 0 even when
    // x0 and y0 move the image, so the tile count depends on width and height alone.
    Bytes siz = cat({be(0, 2), be(h.width, 4), be(h.height, 4), be(h.x0, 4), be(h.y0, 4), be(tw, 4),
                     be(th, 4), be(0, 4), be(0, 4), be(h.components, 2)});
    // Depth is stored less one, and the vertical subsampling is fixed at 1.
    for (uint16_t c = 0; c < h.components; ++c)
        siz.insert(siz.end(), {static_cast<unsigned char>(h.depth - 1), h.xr, 1});
    // The first byte announces explicit precinct sizes, so it must be 1 exactly when precinct
    // bytes follow; there has to be one such byte per resolution, levels + 1 in all. Code-block
    // exponents are stored less two (6 becomes 4), and the closing 1 selects the reversible 5/3
    // transform.
    const Bytes cod = cat({{static_cast<unsigned char>(h.precincts.empty() ? 0 : 1), 0},
                           be(h.layers, 2),
                           {0},
                           {h.levels, static_cast<unsigned char>(h.xcb - 2),
                            static_cast<unsigned char>(h.ycb - 2), h.style, 1},
                           h.precincts});
    // Reversible coding carries one exponent byte per subband, 3 * levels + 1 of them: 7 for the
    // default two levels. The exponent sits in the top five bits, so 8-bit samples give 10 << 3 =
    // 0x50.
    Bytes qcd = {0x40};
    for (unsigned b = 0; b < 3u * h.levels + 1; ++b)
        qcd.push_back(static_cast<unsigned char>((h.depth + 2) << 3));
    Bytes out = cat({be(0xFF4F, 2), seg(0xFF51, siz), seg(0xFF52, cod), seg(0xFF5C, qcd)});
    // Rounds up in both directions: 40 x 30 in tiles of 16 gives 55 / 16 = 3 across and 45 / 16 =
    // 2 down, so 6 tiles.
    const uint64_t tiles = ((h.width + tw - 1) / tw) * ((h.height + th - 1) / th);
    // The tile-part length of 14 is the 12-byte SOT segment plus the 2-byte SOD marker, which
    // leaves no room for packets. Stopping at 64 keeps the file small however many tiles the
    // header declares.
    for (uint64_t t = 0; t < tiles && t < 64; ++t)
        out = cat({out, seg(0xFF90, cat({be(t, 2), be(14, 4), {0, 1}})), be(0xFF93, 2)});
    return cat({out, be(0xFFD9, 2)});
}

long ignoreLine(const unsigned char*, uint16_t, uint64_t, uint64_t, uint64_t, void*) { return 0; }

// Opens a file on construction and ends the handle on destruction. The decompressor is given the
// address of bytes, so an Opened must stay where it was built; the destructor body runs before the
// members are destroyed, so the source is still there when the handle ends.
struct Opened {
    long status = 0;
    JP2_Decompress_Handle handle = nullptr;
    paperon::test::ByteSource bytes;
    // The result is kept in status rather than asserted, because a refusal here is what several
    // tests expect. Null limits leave the library's defaults in force.
    Opened(Bytes file, const JP2_Limits_S* limits) : bytes(std::move(file)) {
        status = JP2_Decompress_StartWithLimits(&handle, nullptr, nullptr, nullptr, nullptr,
                                                paperon::test::ByteSource::read, &bytes, limits);
    }
    ~Opened() {
        if (handle) {
            EXPECT_EQ(0, JP2_Decompress_End(handle));
        }
    }
    // Needs an open handle. It may be called again on the same handle, as the repeated-decode test
    // does.
    long decode() {
        JP2_Decompress_SetProp(handle, JP2_PROP_DECODED_LINE_CALLBACK,
                               reinterpret_cast<JP2_Property_Value>(&ignoreLine));
        return JP2_Decompress_Image(handle);
    }
    // Only the status matters here; the pointer and length are dropped.
    long xml() {
        const unsigned char* data = nullptr;
        uint64_t length = 0;
        return JP2_Decompress_GetXML_Data(handle, 0, &data, &length);
    }
};

// Gives tests a complete valid record in which to change one field. It returns a value, so it can
// use EXPECT but not ASSERT.
JP2_Limits_S defaults() {
    JP2_Limits_S l{};
    EXPECT_EQ(0, JP2_Decompress_GetDefaultLimits(&l));
    return l;
}

TEST(DecompressLimits, DefaultsAdmitRealPagesAndRefuseAbsurdHeaders) {
    // The pixel rows bracket the default: 60000 x 60000 is 3.6 gigapixels and passes, 70000 x
    // 70000 is 4.9 and does not. Components do not multiply that count, since the first row would
    // otherwise come to 10.8. The line limit looks at samples after subsampling: 131072 / 2 is
    // 65536 and passes, while 131073 rounds up to 65537 and fails.
    const struct {
        uint32_t width, height;
        uint16_t components;
        uint8_t depth, xr;
        long status;
    } rows[] = {
        {60000, 60000, 3, 8, 1, 0},    // a large colour scan
        {39732, 56173, 1, 16, 1, 0},   // A0 at 1200 dpi, 16-bit grey
        {56173, 39732, 1, 16, 1, 0},   // the same page landscape
        {70000, 70000, 1, 8, 1, -77},  // 4.9 gigapixels
        {0xFFFFFFFFu, 0xFFFFFFFFu, 1, 8, 1, -77},
        // Lines: at most 65536 samples across a component, however few rows.
        {65536, 16, 1, 8, 1, 0},
        {65537, 16, 1, 8, 1, -77},
        {131072, 16, 3, 8, 2, 0},  // the reference grid twice as wide, subsampled
        {131073, 16, 3, 8, 2, -77},
        {50000000, 49, 1, 8, 1, -77},  // 2.45 gigapixels, under the pixel limit
        {2, 2, 16384, 8, 1, 0},        // the most components a codestream can declare
    };
    for (const auto& r : rows) {
        Header h;
        h.width = r.width, h.height = r.height, h.components = r.components, h.depth = r.depth;
        h.xr = r.xr;
        Opened o(codestream(h), nullptr);
        ASSERT_EQ(r.status, o.status) << r.width << " x " << r.height;
        if (r.status != 0) continue;
        JP2_Property_Value width = 0;
        ASSERT_STATUS_OK(JP2_Decompress_GetProp(o.handle, JP2_PROP_WIDTH, &width, 0, 0));
        // A subsampled width rounds up; for the 131072 row this is 131073 / 2 = 65536.
        EXPECT_EQ((r.width + r.xr - 1) / r.xr, width);  // of component 0
    }
    EXPECT_EQ(-5, JP2_Decompress_GetDefaultLimits(nullptr));
}

// A JP2 file with a 256-entry, 3-column palette and a 5000-byte XML box.
Bytes paletteFileWithXml() {
    // Entry e of column c is e * (c + 3) modulo 256, so the columns differ: entry 100 is 44, 144
    // and 244.
    std::vector<int64_t> columns[3];
    for (int c = 0; c < 3; ++c)
        for (int e = 0; e < 256; ++e) columns[c].push_back((e * (c + 3)) & 0xFF);
    // The palette record only points at these arrays, so they have to outlive the encode call
    // below.
    const int64_t* values[3] = {columns[0].data(), columns[1].data(), columns[2].data()};
    const uint8_t depth[3] = {8, 8, 8}, sign[3] = {0, 0, 0};
    const JP2_Palette_S palette{256, 3, depth, sign, values};
    // 3 + 4993 + 4 = 5000 bytes, the figure the metadata row of the limits table relies on.
    const std::string xml = "<x>" + std::string(4993, 'a') + "</x>";
    jp2enc::Settings s;
    s.wrapper = 1;
    s.colourspace = JP2_COLOURSPACE_SRGB;
    // Captures the palette and XML by reference, which works because encode runs before this
    // function returns. A failed ASSERT leaves only the lambda, not the test.
    s.before = [&](JP2_Compress_Handle h) {
        ASSERT_STATUS_OK(JP2_Compress_SetPalette(h, &palette));
        ASSERT_STATUS_OK(JP2_Compress_SetXML_Data(
            h, reinterpret_cast<const unsigned char*>(xml.data()), xml.size()));
    };
    auto made = jp2enc::encode(jp2enc::makeImage(24, 16, 1), s);
    EXPECT_EQ(0, made.status);
    return made.out.bytes;
}

// Code-block and precinct records of every tile together, as the limit counts them.
uint64_t blockRecords(const Bytes& file) {
    jp2test::Stream s(file);
    EXPECT_EQ(0, s.mainHeader());
    EXPECT_EQ(0, s.tileParts());
    uint64_t records = 0;
    for (uint64_t t = 0; t < s.image->tile_count; ++t)
        records += JP2_Limits_Tile_Block_Records(s.image, t);
    return records;
}

TEST(DecompressLimits, EachLimitRefusesJustBeyondItAndTheOverrideAdmits) {
    Header three;
    three.components = 3;
    Header tiled;
    tiled.tile = 16;  // 3 x 2 tiles
    // Counting tiles from the image's own origin would give 30 / 16, rounded up to 2, and so 2 x 2
    // = 4 tiles. The row below needs 6, which tells the two ways of counting apart.
    tiled.x0 = 10;    // 30 samples across from 10, yet the tile grid from 0 counts 3 x 2
    const Bytes plain = codestream(Header{}), colour = codestream(three),
                boxes = paletteFileWithXml(), tiles = codestream(tiled);
    // The member pointer lets one loop tighten a different field per row, and stage names the call
    // where that limit bites: most are met on opening, tile samples and block records on decoding,
    // metadata on fetching the XML. The palette box needs 774 bytes: 3 for the entry and column
    // counts, 3 column depths and 256 * 3 values.
    const struct {
        const char* name;
        const Bytes* file;
        uint64_t JP2_Limits_S::*field;
        uint64_t needed;
        std::function<long(Opened&)> stage;  // the call that meets the limit
    } rows[] = {
        {"image pixels", &plain, &JP2_Limits_S::image_pixels, 40 * 30,
         [](Opened& o) { return o.status; }},
        {"tile samples", &colour, &JP2_Limits_S::tile_samples, 3 * 40 * 30,
         [](Opened& o) { return o.decode(); }},
        {"block records", &plain, &JP2_Limits_S::block_layers, blockRecords(plain),
         [](Opened& o) { return o.decode(); }},
        {"palette box", &boxes, &JP2_Limits_S::box_bytes, 3 + 3 + 256 * 3,
         [](Opened& o) { return o.status; }},
        {"metadata box", &boxes, &JP2_Limits_S::metadata_bytes, 5000,
         [](Opened& o) { return o.xml(); }},
        {"line samples", &plain, &JP2_Limits_S::line_samples, 40,
         [](Opened& o) { return o.status; }},
        {"components", &colour, &JP2_Limits_S::components, 3, [](Opened& o) { return o.status; }},
        {"tiles", &tiles, &JP2_Limits_S::tiles, 6, [](Opened& o) { return o.status; }},
    };
    for (const auto& r : rows) {
        // A need of 0 would make needed - 1 wrap to the largest uint64_t, which limits nothing.
        ASSERT_GT(r.needed, 0u) << r.name;
        JP2_Limits_S limits = defaults();
        // The other fields keep their defaults, so a refusal can be put down to this one.
        limits.*r.field = r.needed - 1;
        {
            Opened o(*r.file, &limits);
            EXPECT_EQ(JP2_ERR_DECODE_LIMIT, r.stage(o)) << r.name;
        }
        // The limits are inclusive: exactly the needed amount must pass.
        limits.*r.field = r.needed;
        Opened o(*r.file, &limits);
        // Rows whose stage comes later must also open cleanly before that stage is tried.
        ASSERT_EQ(0, o.status) << r.name;
        EXPECT_EQ(0, r.stage(o)) << r.name;
    }
}

TEST(DecompressLimits, LimitsHoldForEveryDecodeOfTheHandle) {
    Header h;
    h.tile = 16;  // 3 x 2 tiles
    const Bytes file = codestream(h);
    const uint64_t allTiles = blockRecords(file);
    JP2_Limits_S limits = defaults();
    limits.block_layers = allTiles;  // held together by one decode
    Opened o(file, &limits);
    ASSERT_STATUS_OK(o.status);
    EXPECT_EQ(0, o.decode());
    // If the count carried over, this decode would need twice allTiles and be refused.
    EXPECT_EQ(0, o.decode());  // a second decode starts its count afresh
    // One short of the sum over six tiles is still enough for a single tile, so this refusal shows
    // that the tiles' records add up within one decode. Opening succeeds because this limit is met
    // only on decoding.
    limits.block_layers = allTiles - 1;
    Opened tight(file, &limits);
    ASSERT_STATUS_OK(tight.status);
    EXPECT_EQ(JP2_ERR_DECODE_LIMIT, tight.decode());
}

// The records that the partition actually makes for tile 0.
uint64_t partitionRecords(jp2test::Stream& s) {
    EXPECT_EQ(0,
              JP2_Tile_Allocate_Resolution_to_Block_Arrays(s.image->tiles, s.memory, s.image, 0));
    const JP2_Tile_S& t = s.image->tiles->tiles[0];
    const uint64_t layers = std::max<uint64_t>(t.layers, 1);
    uint64_t records = 0;
    for (uint16_t c = 0; c < s.image->components; ++c) {
        const JP2_Tile_Component_S& tc = t.components[c];
        // Inclusive, because a component with n decomposition levels has n + 1 resolutions.
        for (unsigned r = 0; r <= tc.levels; ++r) {
            const JP2_Resolution_S& res = tc.resolutions[r];
            const uint64_t precincts = res.precincts_across * res.precincts_down;
            records += precincts * layers;
            for (uint64_t k = 0; k < precincts; ++k)
                for (unsigned b = 0; b < res.precincts[k].band_count; ++b)
                    if (const JP2_Block_Array_S* blocks = res.precincts[k].bands[b].blocks)
                        records += blocks->count * (layers + blocks->segments);
        }
    }
    // Must come after the walk, since the references above point into what this releases.
    JP2_Tile_Free_Resolution_to_Block_Arrays(s.image->tiles, s.memory, s.image, 0);
    return records;
}

TEST(DecompressLimits, BlockRecordsCountedBeforeAllocatingMatchThePartition) {
    // The cases vary what the count depends on: levels, image origin, block size, precinct size,
    // layers and coding style. A precinct byte holds the width exponent in its low four bits and
    // the height exponent in its high four, lowest resolution first, so 0x43 means 8 x 16 and 0x00
    // means 1 x 1.
    const struct {
        const char* name;
        Header h;
    } rows[] = {
        {"no levels",
         [] {
             Header h;
             h.levels = 0;
             return h;
         }()},
        {"odd origin, small blocks",
         [] {
             Header h;
             h.x0 = 3, h.y0 = 5, h.width = 77, h.height = 61, h.xcb = 4, h.ycb = 5;
             return h;
         }()},
        {"precincts",
         [] {
             Header h;
             h.width = 130, h.height = 70, h.precincts = {0x43, 0x54, 0x65};
             return h;
         }()},
        {"tiny precincts",
         [] {
             Header h;
             h.levels = 1, h.precincts = {0x00, 0x11};
             return h;
         }()},
        {"layers, bypass",
         [] {
             Header h;
             h.layers = 7, h.style = 1, h.components = 2;
             return h;
         }()},
        {"termination on each pass",
         [] {
             Header h;
             h.style = 4, h.levels = 5, h.xcb = 2, h.ycb = 3;
             return h;
         }()},
    };
    for (const auto& r : rows) {
        jp2test::Stream s(codestream(r.h));
        ASSERT_EQ(0, s.mainHeader()) << r.name;
        ASSERT_EQ(0, s.tileParts()) << r.name;
        // Taken before partitionRecords allocates the arrays, as the limit check itself must work.
        const uint64_t counted = JP2_Limits_Tile_Block_Records(s.image, 0);
        EXPECT_EQ(partitionRecords(s), counted) << r.name;
    }
}

// Only counts and never builds the partition, so the huge page costs no such memory. With a single
// tile, tile 0 is the whole image.
TEST(DecompressLimits, ARealPagesBlockRecordsFitTheDefault) {
    Header h;
    h.width = h.height = 60000;
    h.components = 3;
    h.levels = 5;
    h.layers = 20;
    jp2test::Stream s(codestream(h));
    ASSERT_STATUS_OK(s.mainHeader());
    ASSERT_STATUS_OK(s.tileParts());
    const uint64_t records = JP2_Limits_Tile_Block_Records(s.image, 0);
    // A floor that shows the count is of a realistic size. Integer division runs left to right:
    // 180000 / 64 = 2812, times 60000 / 64 = 2636250, times 20 layers = 52725000.
    EXPECT_GT(records, uint64_t{3} * 60000 / 64 * 60000 / 64 * 20);
    EXPECT_LE(records, defaults().block_layers);
}

TEST(DecompressLimits, ConformanceStreamsOpenUnderTheDefaults) {
    const auto root = paperon::test::testdata("jpeg2000-conformance");
    if (!std::filesystem::exists(root)) GTEST_SKIP() << "no conformance data";
    int opened = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const auto ext = entry.path().extension();
        if (ext != ".j2k" && ext != ".j2c" && ext != ".jp2" && ext != ".jpx") continue;
        Opened o(paperon::test::readFile(entry.path()), nullptr);
        // Other failures are tolerated here; only a refusal by the limits counts against the
        // defaults.
        EXPECT_NE(JP2_ERR_DECODE_LIMIT, o.status) << entry.path();
        opened += o.status == 0;
    }
    // Keeps the test from passing when the directory is nearly empty or hardly a file opens.
    EXPECT_GT(opened, 10);
}

}  // namespace
