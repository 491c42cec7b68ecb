// The box reader: format detection, colour-specification choice, the
// first-only header boxes, metadata indexing with association labels, the
// component map, files written by OpenJPEG and by our own box writer, and
// truncated or corrupted inputs.
#include <string>
#include <vector>

#include "boxes/box_writer.h"
#include "boxes/file_reader.h"
#include "byte_source.h"
#include "compress/compress_setters.h"
#include "counting_allocator.h"
#include "jp2/jp2.h"
#include "support/message.h"
#include "test_support.h"

namespace {

using namespace paperon::test;
using Bytes = std::vector<unsigned char>;

// Writes the low n bytes of v, most significant first: be(0x1234, 2) gives 0x12, 0x34. Higher
// bytes are dropped without notice, and n may be at most 8 because of the shift. The loop tests i
// before decrementing it, so the unsigned counter stops correctly after 0.
Bytes be(uint64_t v, unsigned n) {
    Bytes b;
    for (unsigned i = n; i-- > 0;) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The length counts the 8 bytes of the header too, so an empty payload gives 8. The type has to be
// four characters long. Tests that need a length of 0 or 1, or one that disagrees with the
// contents, put the header together by hand.
Bytes box(const std::string& type, const Bytes& payload) {
    return cat({be(payload.size() + 8, 4), text(type), payload});
}

const Bytes kSignature = {0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
// Takes 8 + 12 = 20 bytes. With the 12 of the signature the next box therefore starts at byte 32,
// an offset that the expected warnings further down spell out.
const Bytes kFtypJp2 = box("ftyp", cat({text("jp2 "), be(0, 4), text("jp2 ")}));
// SOC, then a minimal SIZ would follow; the box reader never looks inside.
const Bytes kCodestream = {0xFF, 0x4F, 0xFF, 0x51, 0, 0};

// Builds the enumerated form, method 1, with `cs` as the colourspace number. The payload is 3 + 4
// = 7 bytes and the whole box 15. Profile boxes, Lab parameters and unknown methods are written
// out where they are needed.
Bytes colr(unsigned char prec, uint32_t cs, unsigned char approx = 0) {
    return box("colr", cat({{1, prec, approx}, be(cs, 4)}));
}

// The payload is 4 + 4 + 2 + 4 = 14 bytes, so the box takes 22. The depth byte 7 stands for 8
// bits, one less than the depth, as in the palette boxes below.
Bytes ihdr(uint16_t nc) { return box("ihdr", cat({be(4, 4), be(4, 4), be(nc, 2), {7, 7, 0, 0}})); }

// `before` lands between the file type box and the JP2 header, `after` behind the codestream box.
// With `after` empty, the codestream is the last thing in the file, which DamagedBoxes uses to
// work out its expected offset.
Bytes jp2File(const Bytes& header, const Bytes& before = {}, const Bytes& after = {}) {
    return cat(
        {kSignature, kFtypJp2, before, box("jp2h", header), box("jp2c", kCodestream), after});
}

// A reader over bytes in memory, with an image record of `components` 8-bit components,
// allocating through `allocator` when one is given.
class Reader {
  public:
    // The objects are built in order of dependence: the source and cache need the memory object,
    // and the file reader needs the cache. The source keeps the address of `bytes_`, so a Reader
    // has to stay where it was constructed.
    explicit Reader(Bytes bytes, uint16_t components = 1,
                    paperon::test::CountingAllocator* allocator = nullptr)
        : bytes_(std::move(bytes)) {
        using paperon::test::CountingAllocator;
        JP2_Memory_New(&memory, allocator ? CountingAllocator::alloc : nullptr, allocator,
                       allocator ? CountingAllocator::free : nullptr, allocator);
        JP2_Read_Data_New(&source, memory, paperon::test::ByteSource::read, &bytes_);
        JP2_Cache_New(&cache, memory, source, JP2_CACHE_MEMORY, 64, nullptr);
        JP2_File_Reader_Init(&reader, memory, cache);
        JP2_Image_New(&image, memory, components);
        // The record's depths are set here rather than taken from the file, so they stay at 8
        // whatever the boxes say.
        for (uint16_t c = 0; c < components; ++c) image->bit_depth[c] = 8;
    }
    // The memory object goes last because the others are released through it, and the cache goes
    // before the source it reads from.
    ~Reader() {
        JP2_File_Reader_Free(&reader);
        JP2_Image_Delete(&image, memory);
        JP2_Cache_Delete(&cache);
        JP2_Read_Data_Delete(&source, memory);
        JP2_Memory_Delete(&memory);
    }
    // Detection and the walk, as the decompressor's start runs them.
    long open() {
        // Detection fills in `header`, the offset from which the walk continues, and the walk adds
        // the distance to the codestream's first byte. A raw codestream returns early with success
        // and leaves `codestream` at 0, which is where it starts. After a failure the value means
        // nothing.
        uint64_t header = 0, size = 0;
        uint8_t format = 0;
        long status = JP2_File_Check_Format(&reader, &header, 0, &format);
        if (status != JP2_OK || format == JP2_FORMAT_CODESTREAM) return status;
        status = JP2_File_Read_To_Codestream_Box(&reader, &size, header);
        codestream = header + size;
        return status;
    }
    // Mapping works on the colour, palette and channel boxes gathered by the walk, so it runs only
    // when open() succeeded. Its own status is returned in that case.
    long openAndMap() {
        long status = open();
        return status == JP2_OK ? JP2_File_Build_Component_Map(&reader, image) : status;
    }
    paperon::test::ByteSource bytes_;
    JP2_Memory_S* memory = nullptr;
    JP2_Read_Data_S* source = nullptr;
    JP2_Cache_S* cache = nullptr;
    JP2_File_Reader_S reader{};
    JP2_Image_S* image = nullptr;
    uint64_t codestream = 0;
};

// `format` is compared only when the expected status is success. As the rows show, 0 is a raw
// codestream, 1 is JP2 and 2 is JPX.
struct FormatRow {
    const char* name;
    Bytes file;
    long status;
    uint8_t format;
};

class FileFormat : public ::testing::TestWithParam<FormatRow> {};

TEST_P(FileFormat, IsDetectedFromSignatureBrandAndCompatibility) {
    Reader r(GetParam().file);
    uint64_t header = 0;
    // No row expects 99, so a successful return that never wrote the format would be noticed.
    uint8_t format = 99;
    EXPECT_EQ(GetParam().status, JP2_File_Check_Format(&r.reader, &header, 0, &format));
    if (GetParam().status == JP2_OK) {
        EXPECT_EQ(GetParam().format, format);
    }
}

// Nothing follows the file type box, so these rows also show that detection needs no later box.
Bytes withFtyp(const Bytes& ftypContents) { return cat({kSignature, box("ftyp", ftypContents)}); }

// The brand is looked at together with the compatibility list. A 'jpm ' file is accepted as JP2
// when the list names 'jp2 ', and with both 'jp2 ' and 'jpx ' listed under an unknown brand JPX
// wins. BadSignature differs in its last signature byte, 0x21 for 0x20, and is padded with 20
// bytes so that it does not fail merely for being short.
INSTANTIATE_TEST_SUITE_P(
    Rows, FileFormat,
    ::testing::Values(
        FormatRow{"Codestream", kCodestream, 0, 0},
        FormatRow{"Jp2Brand", withFtyp(cat({text("jp2 "), be(0, 4), text("jp2 ")})), 0, 1},
        FormatRow{"JpxBrand", withFtyp(cat({text("jpx "), be(0, 4), text("jpx ")})), 0, 2},
        FormatRow{"JpmReadableAsJp2",
                  withFtyp(cat({text("jpm "), be(0, 4), text("jpm "), text("jp2 ")})), 0, 1},
        FormatRow{"OtherWithJpxInList",
                  withFtyp(cat({text("abcd"), be(0, 4), text("jp2 "), text("jpx ")})), 0, 2},
        FormatRow{"JpmOnly", withFtyp(cat({text("jpm "), be(0, 4), text("jpm ")})),
                  JP2_ERR_NOT_JP2_OR_JPX, 0},
        FormatRow{"BadSignature", cat({Bytes{0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x21}, Bytes(20, 0)}),
                  JP2_ERR_NOT_JP2_FAMILY, 0},
        FormatRow{"ShortFileType", withFtyp(text("jp2 ")), JP2_ERR_NOT_JP2_FAMILY, 0},
        FormatRow{"Empty", Bytes{}, JP2_ERR_NOT_JP2_FAMILY, 0}),
    [](const ::testing::TestParamInfo<FormatRow>& info) { return std::string(info.param.name); });

struct ColourRow {
    const char* name;
    Bytes colours;
    uint64_t colourspace;
    // Counts the colour boxes from 0 in file order, so 1 means the second box replaced the first.
    uint64_t chosen;
};

class ColourChoice : public ::testing::TestWithParam<ColourRow> {};

TEST_P(ColourChoice, StrictlyHigherPrecedenceWins) {
    Reader r(jp2File(cat({ihdr(3), GetParam().colours})), 3);
    ASSERT_STATUS_OK(r.open());
    EXPECT_EQ(GetParam().colourspace, r.reader.colour.colourspace);
    EXPECT_EQ(GetParam().chosen, r.reader.cspecs.chosen);
}

// Precedence decides only between boxes that are understood. In UnknownEnumLoses the second box
// has precedence 0x81, which is -127 as a signed byte and so below the first box's 0, yet it is
// chosen because 21 is not a known colourspace. A lone box with the unknown method 9 is still
// accepted and read as grey.
INSTANTIATE_TEST_SUITE_P(
    Rows, ColourChoice,
    ::testing::Values(
        ColourRow{"HigherSecond", cat({colr(0, 17), colr(1, 16)}), JP2_COLOURSPACE_SRGB, 1},
        ColourRow{"EqualKeepsFirst", cat({colr(0, 17), colr(0, 16)}), JP2_COLOURSPACE_GREY, 0},
        ColourRow{"UnknownEnumLoses", cat({colr(0, 21), colr(0x81, 18)}), JP2_COLOURSPACE_SYCC, 1},
        ColourRow{"UnknownMethodIsGrey", box("colr", {9, 0, 0}), JP2_COLOURSPACE_GREY, 0}),
    [](const ::testing::TestParamInfo<ColourRow>& info) { return std::string(info.param.name); });

// The colour box ends after the colourspace number 14, so the parameters have to be filled in. The
// image record with its 8-bit depths reaches the reader only in the mapping step, which is why
// this test calls openAndMap() where the next one needs just open().
TEST(BoxReader, DefaultLabParametersFollowTheComponentDepths) {
    Reader r(jp2File(cat({ihdr(3), colr(0, 14)})), 3);
    ASSERT_STATUS_OK(r.openAndMap());
    const uint32_t expected[7] = {100, 0, 170, 128, 200, 128, 0x00443530};
    EXPECT_EQ(1, r.reader.colour.lab_default);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(expected[i], r.reader.colour.lab[i]) << i;
}

TEST(BoxReader, ExplicitLabParametersAreRead) {
    Bytes lab = cat({{1, 0, 0}, be(14, 4)});
    // Appends seven 32-bit parameters with the values 1 to 7. Checking that the last one reads as
    // 7 shows that the whole run was consumed.
    for (uint32_t v = 1; v <= 7; ++v) lab = cat({lab, be(v, 4)});
    Reader r(jp2File(cat({ihdr(3), box("colr", lab)})), 3);
    ASSERT_STATUS_OK(r.open());
    EXPECT_EQ(0, r.reader.colour.lab_default);
    EXPECT_EQ(7u, r.reader.colour.lab[6]);
}

// Each depth byte holds the bits minus one, with the top bit marking a signed column: 7 is 8 bits,
// 15 is 16 and 0x9F is 32 signed. Values come entry by entry, one per column, each as wide as its
// column requires. The helper does not check that `values` matches the two counts.
Bytes pclr(uint16_t entries, const Bytes& depthBytes, const Bytes& values) {
    return box("pclr", cat({be(entries, 2), be(depthBytes.size(), 1), depthBytes, values}));
}

TEST(BoxReader, FirstPaletteIsKeptAndPaletteOnlyFileMapsColumnsInOrder) {
    const Bytes first = pclr(2, {7, 7, 7}, {1, 2, 3, 4, 5, 6});
    const Bytes second = pclr(1, {7}, {9});
    Reader r(jp2File(cat({ihdr(1), first, second, colr(0, 16)})), 1);
    ASSERT_STATUS_OK(r.openAndMap());
    ASSERT_EQ(3, r.reader.palette.columns);
    EXPECT_EQ(2, r.reader.palette.entries);
    // The file stores entries one after another, (1, 2, 3) then (4, 5, 6), while the reader keeps
    // whole columns, at column * entries + entry. Index 0 * 2 + 1 is therefore the second entry of
    // column 0, which is 4, and 2 * 2 + 0 is the first entry of column 2, which is 3.
    EXPECT_EQ(4, r.reader.palette.values[0 * 2 + 1]);
    EXPECT_EQ(3, r.reader.palette.values[2 * 2 + 0]);
    ASSERT_EQ(3u, r.reader.channel_count);
    for (uint16_t i = 0; i < 3; ++i) {
        EXPECT_EQ(0, r.reader.channels[i].type);
        EXPECT_EQ(i + 1, r.reader.channels[i].association);
    }
    // Three channels but one map entry: all three palette columns are fed by the single component
    // 0.
    ASSERT_EQ(1u, r.reader.component_map_count);
    EXPECT_EQ(0, r.reader.component_map[0]);
}

// With one entry, each column holds one value: the first takes two bytes and the second four, so a
// wrong width for the first would also shift the second.
TEST(BoxReader, PaletteValuesWiderThanOneByteAndSignedColumns) {
    Reader r(jp2File(cat({ihdr(1), pclr(1, {15, 0x9F}, {0x12, 0x34, 0x01, 0x02, 0x03, 0x04}),
                          colr(0, 17)})),
             1);
    ASSERT_STATUS_OK(r.open());
    EXPECT_EQ(16, r.reader.palette.depth[0]);
    EXPECT_EQ(32, r.reader.palette.depth[1]);
    EXPECT_EQ(1, r.reader.palette.is_signed[1]);
    EXPECT_EQ(0x1234, r.reader.palette.values[0]);
    EXPECT_EQ(0x01020304, r.reader.palette.values[1]);
}

// A row is channel number, type and association, two bytes each, behind a two-byte row count. Type
// 0 is colour and 1 is opacity; association 0 means the whole image, and 1 upwards names a colour.
Bytes cdef(std::initializer_list<std::array<uint16_t, 3>> rows) {
    Bytes c = be(rows.size(), 2);
    for (const auto& row : rows) c = cat({c, be(row[0], 2), be(row[1], 2), be(row[2], 2)});
    return box("cdef", c);
}

TEST(BoxReader, RgbWithAlphaMapsEachComponentToItsChannel) {
    Reader r(
        jp2File(cat({ihdr(4), cdef({{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 1, 0}}), colr(0, 16)})),
        4);
    ASSERT_STATUS_OK(r.openAndMap());
    ASSERT_EQ(4u, r.reader.component_map_count);
    const uint16_t types[4] = {0, 0, 0, 1}, assocs[4] = {1, 2, 3, 0};
    for (uint16_t i = 0; i < 4; ++i) {
        EXPECT_EQ(i, r.reader.component_map[i]);
        EXPECT_EQ(types[i], r.reader.channels[i].type);
        EXPECT_EQ(assocs[i], r.reader.channels[i].association);
    }
}

// Grey with opacity as PNG converters write it: the grey channel's
// association is 0 (the whole image), which with one colour names that colour.
TEST(BoxReader, GreyChannelOfAssociationZeroIsTheColour) {
    for (const Bytes& defs : {cdef({{0, 0, 0}, {1, 1, 0}}), cdef({{1, 1, 0}, {0, 0, 0}})}) {
        Reader r(jp2File(cat({ihdr(2), defs, colr(0, 17)})), 2);
        ASSERT_STATUS_OK(r.openAndMap());
        ASSERT_EQ(2u, r.reader.component_map_count);
        // The colour channel's association comes back as 1 instead of the 0 in the file, while the
        // opacity channel keeps its 0. The results are the same for both row orders, because
        // channels are placed by their number and not by their position in the box.
        const uint16_t types[2] = {0, 1}, assocs[2] = {1, 0};
        for (uint16_t i = 0; i < 2; ++i) {
            EXPECT_EQ(i, r.reader.component_map[i]);
            EXPECT_EQ(types[i], r.reader.channels[i].type);
            EXPECT_EQ(assocs[i], r.reader.channels[i].association);
        }
    }
}

// The definitions give component 0 the third colour and component 2 the first, so these two trade
// places in the map while component 1 stays in the middle.
TEST(BoxReader, ChannelDefinitionsReorderComponents) {
    Reader r(jp2File(cat({ihdr(3), cdef({{0, 0, 3}, {1, 0, 2}, {2, 0, 1}}), colr(0, 16)})), 3);
    ASSERT_STATUS_OK(r.openAndMap());
    ASSERT_EQ(3u, r.reader.component_map_count);
    EXPECT_EQ(2, r.reader.component_map[0]);
    EXPECT_EQ(1, r.reader.component_map[1]);
    EXPECT_EQ(0, r.reader.component_map[2]);
}

// A row is component (two bytes), mapping type (one byte; 0 direct, 1 through the palette) and
// palette column (one byte). The box holds no count, so the number of rows follows from its length
// at 4 bytes each.
Bytes cmap(std::initializer_list<std::array<uint16_t, 3>> rows) {
    Bytes c;
    for (const auto& row : rows) c = cat({c, be(row[0], 2), be(row[1], 1), be(row[2], 1)});
    return box("cmap", c);
}

struct MapRow {
    const char* name;
    Bytes header;
    // Used both for the image header box and for the image record, so the two agree and any
    // refusal comes from the boxes in `header`.
    uint16_t components;
    long status;
};

class ComponentMapErrors : public ::testing::TestWithParam<MapRow> {};

TEST_P(ComponentMapErrors, RefuseInconsistentBoxes) {
    Reader r(jp2File(cat({ihdr(GetParam().components), GetParam().header})), GetParam().components);
    EXPECT_EQ(GetParam().status, r.openAndMap());
}

// The rows fail at different stages, some in the walk and some only in the mapping. Depth byte 33
// would mean 34 bits. The oversized palette claims 65535 entries but holds one byte.
// MissingColourDefinition defines colours 1 and 2 plus opacity, leaving sRGB without its third
// colour. PaletteSourceBeyondComponents is accepted: it sends component 0, which exists, through
// column 0 and expects status 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, ComponentMapErrors,
    ::testing::Values(MapRow{"MappingWithoutPalette", cat({cmap({{0, 0, 0}}), colr(0, 17)}), 1,
                             JP2_ERR_MAPPING_WITHOUT_PALETTE},
                      MapRow{"ColumnBeyondPalette",
                             cat({pclr(1, {7}, {1}), cmap({{0, 1, 5}}), colr(0, 17)}), 1,
                             JP2_ERR_COMPONENT_MAPPING},
                      MapRow{"ColourNotThroughPalette",
                             cat({pclr(1, {7, 7, 7}, {1, 2, 3}), cmap({{0, 0, 0}}), colr(0, 16)}),
                             1, JP2_ERR_COMPONENT_MAPPING},
                      MapRow{"PaletteSourceBeyondComponents",
                             cat({pclr(1, {7}, {1}), cmap({{0, 1, 0}}), colr(0, 17)}), 1, 0},
                      MapRow{"MissingColourDefinition",
                             cat({pclr(1, {7, 7, 7}, {1, 2, 3}),
                                  cdef({{0, 0, 1}, {1, 0, 2}, {2, 1, 0}}), colr(0, 16)}),
                             1, JP2_ERR_CHANNEL_DEFS},
                      MapRow{"PaletteDepthAbove32",
                             cat({pclr(1, {33}, {1, 2, 3, 4, 5}), colr(0, 17)}), 1, JP2_ERR_LIMIT},
                      MapRow{"PaletteLongerThanItsBox", cat({pclr(0xFFFF, {7}, {1}), colr(0, 17)}),
                             1, JP2_ERR_MALFORMED},
                      MapRow{"ProfileBoxTooShort", box("colr", {2, 0}), 1, JP2_ERR_COLOURSPACE},
                      MapRow{"SubBoxLongerThanHeader", cat({be(200, 4), text("colr"), {1, 0, 0}}),
                             1, JP2_ERR_NOT_JP2_FAMILY}),
    [](const ::testing::TestParamInfo<MapRow>& info) { return std::string(info.param.name); });

// A damaged box the picture does not need (resolution, metadata) is passed
// over: the walk reaches the codestream, the warning (heard once the caller
// sets its callback after the start) names the box and why, and a resolution
// box read only in part leaves no resolution behind.
struct SkipRow {
    const char* name;
    Bytes header, before;  // JP2 header boxes behind the image header; boxes in front of it
    const char* warning;
};

class DamagedBoxes : public ::testing::TestWithParam<SkipRow> {};

// The text is copied into a string, so the test can look at it after the callback has returned.
// `param` has to point at a vector of strings.
void heardWarning(const char* text, long, void* param) {
    static_cast<std::vector<std::string>*>(param)->emplace_back(text);
}

TEST_P(DamagedBoxes, AreSkippedWithAWarning) {
    Reader r(jp2File(cat({ihdr(1), colr(0, 17), GetParam().header}), GetParam().before));
    ASSERT_STATUS_OK(r.open());
    // Nothing follows the codestream here, so it begins exactly its own length before the end of
    // the file, whatever the damaged box in front of it claimed.
    EXPECT_EQ(r.bytes_.bytes.size() - kCodestream.size(), r.codestream);
    std::vector<std::string> warnings;
    // The parameter has to be in place before the callback: setting the callback delivers the
    // stored warning at once, and heardWarning writes through whatever parameter is set at that
    // moment.
    jp2::setMessageParam(r.memory, &warnings);
    jp2::setWarningCallback(r.memory, heardWarning);
    ASSERT_EQ(1u, warnings.size());
    EXPECT_NE(std::string::npos, warnings[0].find(GetParam().warning)) << warnings[0];
    EXPECT_NE(std::string::npos, warnings[0].find("is skipped")) << warnings[0];
    // A skipped box counts as a warning only and must not leave a failure reason behind for a
    // start that succeeded.
    EXPECT_FALSE(jp2::hasReason(r.memory));
    // The second row is the demanding one: its capture box is complete and comes first, but the
    // short display box after it causes both to be dropped.
    EXPECT_EQ(0, r.reader.colour.capture_resolution.set);
    EXPECT_EQ(0, r.reader.colour.display_resolution.set);
    EXPECT_EQ(10u, r.reader.colour.colourspace);  // the boxes around it are read
}

// `length` is the whole box with its 8-byte header, so it must be at least 8 or the subtraction
// wraps around. The contents are filled with ones, and 18 gives a well-formed box.
Bytes resolution(const char* type, unsigned length) {
    return cat({be(length, 4), text(type), Bytes(length - 8, 1)});
}

// The offsets follow from the helpers. Boxes in front of the JP2 header start at 12 + 20 = 32.
// Inside the header, 8 bytes of box header, 22 of image header and 15 of colour box lead to 32 + 8
// + 22 + 15 = 77, and the first sub-box of 'res ' follows 8 bytes later at 85. The 'resx' box has
// the correct 18 bytes, so that row fails on the type alone.
INSTANTIATE_TEST_SUITE_P(
    Rows, DamagedBoxes,
    ::testing::Values(
        SkipRow{"CaptureResolutionOf16Bytes",
                box("res ", resolution("resc", 16)),
                {},
                "'res ' box at byte 77, in the JP2 header box: the box at byte 85 inside it "
                "gives a length of 16 where a capture or display resolution box takes 18 bytes"},
        SkipRow{"DisplayResolutionCutAfterASoundCapture",
                box("res ", cat({resolution("resc", 18), resolution("resd", 16)})),
                {},
                "gives a length of 16"},
        SkipRow{"ResolutionBoxOfWrongType",
                box("res ", box("resx", Bytes(10, 0))),
                {},
                "of type 'resx', neither 'resc' nor 'resd'"},
        SkipRow{"AssociationWhoseSubBoxRunsPastIt",
                {},
                box("asoc", cat({box("lbl ", text("a")), be(400, 4), text("xml ")})),
                "'asoc' box at byte 32"},
        SkipRow{"UuidShorterThanItsId",
                {},
                box("uuid", Bytes(10, 7)),
                "'uuid' box at byte 32 holds fewer than the 16 bytes of its UUID"}),
    [](const ::testing::TestParamInfo<SkipRow>& info) { return std::string(info.param.name); });

// A label applies to the boxes that follow it in the same association, which refer to it by its
// index in the label list. "name" gets index 0 and "inner" index 1, so <b/> carries 0 and the
// 'jp2i' box in the nested association carries 1. A label of -1 means none, as for <a/>, which
// stands outside any association.
TEST(BoxReader, MetadataBeforeAndBehindTheCodestreamWithAssociationLabels) {
    const Bytes xml1 = box("xml ", text("<a/>"));
    const Bytes labelled =
        box("asoc", cat({box("lbl ", text("name")), box("xml ", text("<b/>")),
                         box("asoc", cat({box("lbl ", text("inner")), box("jp2i", text("x"))}))}));
    Bytes uuid = box("uuid", cat({Bytes(16, 0xAB), text("data")}));
    Reader r(jp2File(cat({ihdr(1), colr(0, 17)}), xml1, cat({labelled, uuid})));
    ASSERT_STATUS_OK(r.open());
    // The walk stops at the codestream, so only the XML box in front of it is known so far. The
    // rest is found by JP2_File_Read_Additional_Boxes.
    EXPECT_EQ(1u, r.reader.meta[JP2_META_XML].count);
    ASSERT_STATUS_OK(JP2_File_Read_Additional_Boxes(&r.reader));
    ASSERT_STATUS_OK(JP2_File_Read_Additional_Boxes(&r.reader));  // indexes nothing twice
    const JP2_Meta_Data_List_S& xml = r.reader.meta[JP2_META_XML];
    ASSERT_EQ(2u, xml.count);
    EXPECT_EQ(-1, xml.entries[0].label);
    EXPECT_EQ(0, xml.entries[1].label);
    ASSERT_EQ(2u, r.reader.meta[JP2_META_LABEL].count);
    EXPECT_EQ(
        -1, r.reader.meta[JP2_META_LABEL].entries[1].label);  // a nested first sub-box has no label
    ASSERT_EQ(1u, r.reader.meta[JP2_META_IPR].count);
    EXPECT_EQ(1, r.reader.meta[JP2_META_IPR].entries[0].label);
    ASSERT_EQ(1u, r.reader.meta[JP2_META_UUID].count);
    // The identifier is the first 16 bytes of the contents, and checking its last byte shows that
    // all of it was copied.
    EXPECT_EQ(0xAB, r.reader.meta[JP2_META_UUID].entries[0].uuid[15]);
}

// A length of 0 makes the codestream box run to the end of the file. What looks like a second XML
// box belongs to the codestream, so the additional pass must leave the count at 1.
TEST(BoxReader, CodestreamBoxToTheEndHidesNothingBehindIt) {
    Bytes file = cat({kSignature, kFtypJp2, box("xml ", text("<a/>")),
                      box("jp2h", cat({ihdr(1), colr(0, 17)})), be(0, 4), text("jp2c"), kCodestream,
                      box("xml ", text("<b/>"))});
    Reader r(file);
    ASSERT_STATUS_OK(r.open());
    ASSERT_STATUS_OK(JP2_File_Read_Additional_Boxes(&r.reader));
    EXPECT_EQ(1u, r.reader.meta[JP2_META_XML].count);
}

// 300 does not fit in one byte, so both bytes of the field have to be read. It also differs from
// the Reader's single-component image record, so the value can only come from the file. The call
// works on the cache alone, without open().
TEST(BoxReader, NumberOfComponentsFromTheImageHeader) {
    Reader r(jp2File(cat({ihdr(300), colr(0, 17)})));
    uint64_t count = 0;
    EXPECT_EQ(1, JP2_File_Get_Number_Components(r.cache, &count));
    EXPECT_EQ(300u, count);
    Reader raw(kCodestream);
    EXPECT_EQ(0, JP2_File_Get_Number_Components(raw.cache, &count));
    // The count still held 300 from the call above, so this shows that it is reset when there is
    // no image header to read.
    EXPECT_EQ(0u, count);
}

// Both lengths claim almost 4 GiB in a file of 273 bytes. The colour box still fits inside the
// length claimed by the header box around it, so comparing the two cannot reveal the problem; it
// surfaces when the data is read.
TEST(BoxReader, HugeProfileLengthInATinyFileFailsWithoutAllocatingIt) {
    Bytes header = cat({ihdr(1), be(0xFFFFFF00u, 4), text("colr"), {2, 0, 0}, Bytes(200, 0)});
    Bytes file = cat({kSignature, kFtypJp2, be(0xFFFFFFF0u, 4), text("jp2h"), header});
    Reader r(file);
    EXPECT_EQ(JP2_ERR_BOX_READ, r.open());
}

TEST(BoxReader, ExtendedLengthsAndZeroLengthBoxes) {
    // A length field of 1 moves the real length into 8 bytes behind the type. Here it is 20: a
    // 16-byte header and 4 bytes of contents.
    Bytes xl = cat({be(1, 4), text("xml "), be(0, 4), be(20, 4), text("<x/>")});
    Reader r(jp2File(cat({ihdr(1), colr(0, 17)}), xl));
    ASSERT_STATUS_OK(r.open());
    EXPECT_EQ(16u, r.reader.meta[JP2_META_XML].entries[0].header_length);
    // The 64-bit length has 1 in its upper half, which makes 2^32 bytes and is refused as over the
    // limit.
    Bytes big = cat({be(1, 4), text("xml "), be(1, 4), be(0, 4)});
    Reader r2(jp2File(cat({ihdr(1), colr(0, 17)}), big));
    EXPECT_EQ(JP2_ERR_LIMIT, r2.open());
    // A zero length means the box runs to the end of the file, so no codestream can follow it and
    // the walk cannot reach its goal.
    Reader r3(cat({kSignature, kFtypJp2, be(0, 4), text("xml ")}));
    EXPECT_EQ(JP2_ERR_INTERNAL, r3.open());
    // A length of 4 is smaller than the 8-byte header it has to include.
    Reader r4(cat({kSignature, kFtypJp2, be(4, 4), text("xml ")}));
    EXPECT_EQ(JP2_ERR_MALFORMED, r4.open());
}

// Our writer's boxes read back with the values written.
TEST(BoxReader, ReadsWhatOurWriterWrites) {
    JP2_Compress_Handle h = nullptr;
    ASSERT_STATUS_OK(JP2_Compress_Start(&h, nullptr, nullptr, nullptr, nullptr, 2));
    Bytes out;
    // Writes at the given offset and grows the vector as needed, so the writer may go back and
    // fill in a box length later. The lambda captures nothing, which lets it serve as a plain
    // function pointer; the vector arrives through `p`.
    h->output.write = [](const unsigned char* b, uint64_t o, size_t n, void* p) -> long {
        auto* v = static_cast<Bytes*>(p);
        if (v->size() < o + n) v->resize(o + n);
        std::copy(b, b + n, v->begin() + static_cast<std::ptrdiff_t>(o));
        return 0;
    };
    h->output.param = &out;
    h->image->xsiz = h->image->ysiz = 8;
    h->image->bit_depth[0] = h->image->bit_depth[1] = 8;
    h->image->wrapper = 2;
    h->params.colourspace = JP2_COLOURSPACE_SRGB;
    // The two directions have different values, so swapping them would show: the horizontal
    // numerator is 96 and its exponent -3. The capture resolution is left alone and has to read
    // back as not set.
    h->params.display_resolution = {1, 72, 1, 2, 96, 1, -3};
    // The writer takes the palette as one array per column, two entries in each. Component 0
    // supplies the three colours through it and component 1 is the opacity, so two components make
    // four channels.
    const int64_t c0[2] = {10, 20}, c1[2] = {30, 40}, c2[2] = {50, 60};
    const int64_t* cols[3] = {c0, c1, c2};
    const uint8_t depth[3] = {8, 8, 8}, sign[3] = {0, 0, 0};
    JP2_Palette_S pal{2, 3, depth, sign, cols};
    ASSERT_STATUS_OK(JP2_Compress_Set_Palette(h, &pal));
    const JP2_Channel_Def_S defs[4] = {{0, 1}, {0, 2}, {0, 3}, {1, 0}};
    ASSERT_STATUS_OK(JP2_Compress_Set_Channel_Defs(h, defs, 4));
    ASSERT_STATUS_OK(JP2_File_Check_Channel_Defs(h));
    const unsigned char xml[] = "<x/>";
    // The length is 4, leaving out the terminating zero of the array.
    ASSERT_STATUS_OK(JP2_Compress_SetXML_Data(h, xml, 4));
    uint64_t size = 0;
    ASSERT_STATUS_OK(JP2_File_Write_Boxes(h, &size, 0, 0));
    ASSERT_STATUS_OK(JP2_Compress_End(h));
    // The boxes stop right where the codestream is to begin, so appending it completes the file,
    // and `size` has to equal the offset the reader finds.
    out.insert(out.end(), kCodestream.begin(), kCodestream.end());

    Reader r(out, 2);
    ASSERT_STATUS_OK(r.openAndMap());
    EXPECT_EQ(JP2_FORMAT_JPX, r.reader.format);
    EXPECT_EQ(size, r.codestream);
    EXPECT_EQ(JP2_COLOURSPACE_SRGB, r.reader.colour.colourspace);
    EXPECT_EQ(96, r.reader.colour.display_resolution.horizontal_numerator);
    EXPECT_EQ(-3, r.reader.colour.display_resolution.horizontal_exponent);
    EXPECT_EQ(0, r.reader.colour.capture_resolution.set);
    ASSERT_NE(nullptr, r.reader.reader_requirements);
    EXPECT_EQ(1, JP2_Reader_Req_Contains_Standard_Feature(r.reader.reader_requirements, 42));
    EXPECT_EQ(1, JP2_Reader_Req_Contains_Standard_Feature(r.reader.reader_requirements, 45));
    EXPECT_EQ(1u, r.reader.meta[JP2_META_XML].count);
    ASSERT_EQ(4u, r.reader.channel_count);
    EXPECT_EQ(1, r.reader.channels[3].type);  // component 1 is the opacity
    ASSERT_EQ(2u, r.reader.component_map_count);
    EXPECT_EQ(0, r.reader.component_map[0]);
    EXPECT_EQ(1, r.reader.component_map[1]);
    // Column 2, entry 1: the last value of c2, found by the same column-wise indexing as in the
    // palette tests above.
    EXPECT_EQ(60, r.reader.palette.values[2 * 2 + 1]);
}

// Writes a 17 x 13 RGB image with a repeating byte pattern and converts it in `dir`. The input
// name is fixed, so a second call with the same directory replaces the earlier image. A failed
// conversion is recorded, but the function still goes on to read the result.
Bytes openJpegFile(const ScopedTempDir& dir, const std::string& options, const std::string& name) {
    Bytes ppm = text("P6\n17 13\n255\n");
    for (int i = 0; i < 17 * 13 * 3; ++i) ppm.push_back(static_cast<unsigned char>(i * 7));
    writeFile(dir.file("in.ppm"), ppm);
    CommandResult made = runCommand("opj_compress -i " + dir.file("in.ppm") + " -o " +
                                    dir.file(name) + " -n 3 " + options);
    EXPECT_EQ(0, made.exitCode) << made.output;
    return readFile(dir.file(name));
}

TEST(BoxReader, OpenJpegFilesAreWalkedToTheirCodestream) {
    if (!hasTool("opj_compress")) GTEST_SKIP() << "opj_compress missing";
    ScopedTempDir dir;
    for (const char* name : {"a.jp2"}) {
        Bytes file = openJpegFile(dir, "", name);
        Reader r(file, 3);
        ASSERT_STATUS_OK(r.openAndMap()) << name;
        // Keeps the two reads below inside the file. 0xFF 0x4F is the marker that opens a JPEG
        // 2000 codestream, so finding it proves the offset.
        ASSERT_LT(r.codestream + 2, file.size());
        EXPECT_EQ(0xFF, file[r.codestream]);
        EXPECT_EQ(0x4F, file[r.codestream + 1]);
        EXPECT_EQ(JP2_COLOURSPACE_SRGB, r.reader.colour.colourspace) << name;
        EXPECT_EQ(3u, r.reader.component_map_count);
        uint64_t count = 0;
        EXPECT_EQ(1, JP2_File_Get_Number_Components(r.cache, &count));
        EXPECT_EQ(3u, count);
    }
}

// Every prefix of valid files gives a status until the walk reaches the
// codestream, and from there the codestream's place in the whole file; single-byte
// corruptions give a status or a result. Nothing is left allocated either way.
TEST(BoxReader, TruncatedAndCorruptedFilesFailCleanly) {
    // The first file is built to reach many code paths at once: a palette with one-byte and
    // two-byte columns, palette and direct mappings together, channel definitions, two competing
    // colour boxes, and metadata on both sides of the codestream. A file from opj_compress joins
    // it where the tool is installed.
    std::vector<Bytes> files = {jp2File(
        cat({ihdr(2), pclr(2, {7, 15}, {1, 0, 2, 3, 0, 4}), cmap({{0, 1, 0}, {0, 1, 1}, {1, 0, 0}}),
             cdef({{0, 0, 1}, {1, 0, 2}, {2, 1, 0}}), colr(0, 17), colr(1, 14)}),
        box("xml ", text("<a/>")),
        box("asoc", cat({box("lbl ", text("n")), box("xml ", text("<b/>"))})))};
    if (hasTool("opj_compress")) {
        ScopedTempDir dir;
        files.push_back(openJpegFile(dir, "", "t.jp2"));
    }
    for (const Bytes& file : files) {
        uint64_t codestream = 0;
        {
            // The intact file supplies the reference offset that decides below which prefixes are
            // too short.
            Reader whole(file, 3);
            ASSERT_STATUS_OK(whole.open());
            codestream = whole.codestream;
        }
        // The upper bound is inclusive, so a file of up to 400 bytes is also tried whole. The cap
        // limits the work on larger files.
        for (size_t n = 0; n <= std::min<size_t>(file.size(), 400); ++n) {
            // Declared outside the inner block so that it outlives the Reader. The destructor
            // releases the last allocations at the closing brace, and only then is an empty `live`
            // meaningful.
            paperon::test::CountingAllocator counter;
            {
                Reader r(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n)), 3,
                         &counter);
                long status = r.openAndMap();
                if (status == JP2_OK) JP2_File_Read_Additional_Boxes(&r.reader);
                // A cut before the codestream must fail. Past that point a failure is still
                // allowed, but a success has to report the same place as the whole file.
                if (n < codestream) {
                    EXPECT_NE(0, status) << "cut at " << n;
                } else if (status == JP2_OK) {
                    EXPECT_EQ(codestream, r.codestream) << "cut at " << n;
                }
            }
            EXPECT_TRUE(counter.live.empty()) << "cut at " << n;
            EXPECT_EQ(0u, counter.foreignFrees) << "cut at " << n;
        }
        for (size_t at = 0; at < std::min<size_t>(file.size(), 300); ++at)
            for (unsigned char value : {0x00, 0x01, 0x7F, 0xFF}) {
                Bytes bad = file;
                bad[at] = value;
                paperon::test::CountingAllocator counter;
                {
                    Reader r(bad, 3, &counter);
                    long status = r.openAndMap();
                    if (status == JP2_OK) status = JP2_File_Read_Additional_Boxes(&r.reader);
                    // A changed byte may be harmless, or may already have had this value, so
                    // success is as acceptable as failure. What is excluded is a positive number,
                    // which is neither success nor an error code.
                    EXPECT_LE(status, 0) << "byte " << at << " set to " << int(value);
                }
                EXPECT_TRUE(counter.live.empty()) << "byte " << at << " set to " << int(value);
                EXPECT_EQ(0u, counter.foreignFrees) << "byte " << at;
            }
    }
}

}  // namespace
