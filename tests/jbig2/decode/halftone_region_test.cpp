// Halftone regions: gray images coded here as Gray-coded bit planes (MQ with
// every template, with and without the skip bitmap, or MMR planes each ended
// by its end-of-block code) over MMR pattern dictionaries, decoded through
// the public document functions and compared with libjbig2dec and with the
// region drawn cell by cell in the test; damaged regions fail with their
// message.
#include <gtest/gtest.h>

#include "coders/mmr_decoder.h"
#include "decode/halftone_region_render.h"
#include "encode/region_encoders.h"
#include "region_page_helper.h"
// Last: the C header of libjbig2dec.
#include "jbig2dec_oracle.h"

using namespace jbig2test;

namespace {

struct Halftone {
    const char* name;
    uint32_t pageWidth, pageHeight;
    uint32_t width, height, x, y;  // region on the page
    unsigned char regionOperator;  // external operator, used with page flag 0x40
    bool mmr;
    unsigned tmpl;
    bool skip;
    unsigned combination;
    bool defaultPixel;
    uint32_t gridWidth, gridHeight;
    int32_t gridX, gridY;
    uint16_t vectorX, vectorY;
    unsigned patternWidth, patternHeight;
    uint32_t grayMax;
};

void put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<unsigned char>(v >> 8));
    b.push_back(static_cast<unsigned char>(v));
}

void cellPosition(const Halftone& h, uint64_t m, uint64_t n, int64_t* x, int64_t* y) {
    auto mm = static_cast<int64_t>(m), nn = static_cast<int64_t>(n);
    *x = (h.gridX + mm * h.vectorY + nn * h.vectorX) >> 8;
    *y = (h.gridY + mm * h.vectorX - nn * h.vectorY) >> 8;
}

bool outside(const Halftone& h, int64_t x, int64_t y) {
    return x + h.patternWidth <= 0 || x >= h.width || y + h.patternHeight <= 0 || y >= h.height;
}

unsigned bitsOf(uint32_t v) {
    unsigned n = 0;
    while (n < 32 && (v >> n)) ++n;
    return n;
}

struct Content {
    Bitmap collective;           // the patterns side by side
    std::vector<uint32_t> gray;  // HGW x HGH
    Bitmap skip;                 // set: the cell lies outside the region
};

Content makeContent(const Halftone& h, unsigned seed) {
    Content c;
    c.collective = makePage((h.grayMax + 1) * h.patternWidth, h.patternHeight, seed);
    c.skip = Bitmap(h.gridWidth, h.gridHeight);
    std::mt19937 rng(seed);
    for (uint64_t m = 0; m < h.gridHeight; ++m) {
        for (uint64_t n = 0; n < h.gridWidth; ++n) {
            int64_t x = 0, y = 0;
            cellPosition(h, m, n, &x, &y);
            bool skipped = h.skip && outside(h, x, y);
            if (skipped) c.skip.set(n, m);
            c.gray.push_back(skipped ? 0 : static_cast<uint32_t>(rng() % (h.grayMax + 1)));
        }
    }
    return c;
}

// Plane j holds bit j of each value XOR bit j + 1.
Bitmap grayPlane(const Halftone& h, const Content& c, unsigned j) {
    Bitmap plane(h.gridWidth, h.gridHeight);
    for (uint64_t m = 0; m < h.gridHeight; ++m)
        for (uint64_t n = 0; n < h.gridWidth; ++n) {
            uint64_t g = c.gray[m * h.gridWidth + n];
            if (((g >> j) ^ (g >> (j + 1))) & 1) plane.set(n, m);
        }
    return plane;
}

// Bits of the plane's codes before the encoder's padding: where a decoder stops.
uint64_t mmrCodeBits(const Bitmap& plane, const Bytes& coded) {
    MemoryFixture f;
    JB2_MMR_Decoder_S* d = nullptr;
    EXPECT_STATUS_OK(JB2_MMR_Decoder_New(&d, f.memory(), plane.width, plane.height, coded.data(),
                                         coded.size(), (coded.size() + 7) & ~size_t{3}, nullptr));
    Bytes row(plane.stride + 4);
    for (uint64_t y = 0; d && y < plane.height; ++y)
        EXPECT_STATUS_OK(JB2_MMR_Decode_Get_Line(d, row.data()));
    uint64_t bits = d ? d->bitPosition : 0;
    if (d) JB2_MMR_Decoder_Delete(&d, f.memory());
    return bits;
}

// Each plane's codes, its end-of-block code, then padding to a byte.
Bytes mmrPlanes(const Halftone& h, const Content& c) {
    Bytes out;
    uint64_t bit = 0;
    auto push = [&](int b) {
        if (bit % 8 == 0) out.push_back(0);
        if (b) out.back() = static_cast<unsigned char>(out.back() | (0x80 >> (bit % 8)));
        ++bit;
    };
    for (unsigned j = bitsOf(h.grayMax); j-- > 0;) {
        Bitmap plane = grayPlane(h, c, j);
        Bytes coded = mmrCoded(plane);
        uint64_t codeBits = mmrCodeBits(plane, coded);
        for (uint64_t k = 0; k < codeBits; ++k) push((coded[k / 8] >> (7 - k % 8)) & 1);
        for (int k = 23; k >= 0; --k) push((0x001001 >> k) & 1);
        while (bit % 8) push(0);
    }
    return out;
}

// One MQ coder for all planes, its contexts carried over; skipped cells are not coded.
Bytes mqPlanes(const Halftone& h, const Content& c) {
    MemoryFixture f;
    ByteSink out;
    JB2_Write_Data_S* write = nullptr;
    JB2_Write_Data_New(&write, f.memory(), ByteSink::write, &out, nullptr);
    JB2_MQ_Encoder_S* mq = nullptr;
    EXPECT_STATUS_OK(JB2_MQ_Encoder_New(&mq, f.memory(), kJB2ContextCount, 0, write, nullptr));
    JB2_Write_Data_Delete(&write, f.memory());
    for (unsigned j = bitsOf(h.grayMax); mq && j-- > 0;) {
        Bitmap plane = grayPlane(h, c, j);
        JB2_Context_Buffer_S* buffer = nullptr;
        EXPECT_STATUS_OK(JB2_Context_Buffer_New(&buffer, f.memory(), plane.width, plane.height,
                                                h.tmpl, 1, nullptr, nullptr, nullptr));
        for (uint64_t y = 0; y < plane.height; ++y) {
            JB2_Context_Buffer_Set_Line(buffer, plane.row(y));
            for (uint64_t x = 0; x < plane.width; ++x) {
                if (h.skip && c.skip.get(static_cast<int64_t>(x), static_cast<int64_t>(y)))
                    continue;
                JB2_MQ_Encoder_Store_Bit(
                    mq, kJB2ContextGeneric + JB2_Context_Buffer_Get_Ctx(buffer, x),
                    plane.get(static_cast<int64_t>(x), static_cast<int64_t>(y)));
            }
            if (y + 1 < plane.height) JB2_Context_Buffer_Next_Line(buffer);
        }
        JB2_Context_Buffer_Delete(&buffer, f.memory());
    }
    if (mq) {
        EXPECT_STATUS_OK(JB2_MQ_Encoder_Delete(&mq, f.memory()));
    }
    return out.bytes;
}

Bytes patternDictionary(const Halftone& h, const Content& c) {
    Bytes d = {1, static_cast<unsigned char>(h.patternWidth),
               static_cast<unsigned char>(h.patternHeight)};
    put32(d, h.grayMax);
    Bytes coded = mmrCoded(c.collective);
    d.insert(d.end(), coded.begin(), coded.end());
    return d;
}

Bytes halftoneHeader(const Halftone& h) {
    Bytes d = regionHeader(h.width, h.height, h.x, h.y, h.regionOperator);
    d.push_back(static_cast<unsigned char>((h.mmr ? 1 : 0) | h.tmpl << 1 | (h.skip ? 8 : 0) |
                                           h.combination << 4 | (h.defaultPixel ? 0x80 : 0)));
    put32(d, h.gridWidth);
    put32(d, h.gridHeight);
    put32(d, static_cast<uint32_t>(h.gridX));
    put32(d, static_cast<uint32_t>(h.gridY));
    put16(d, h.vectorX);
    put16(d, h.vectorY);
    return d;
}

Bytes fileOf(const Halftone& h, const Bytes& dictionary, const Bytes& region) {
    SegmentWriter writer;
    writer.page(h.pageWidth, h.pageHeight, 0x40);
    uint32_t patterns = writer.addReferring(16, dictionary, {});
    writer.addReferring(22, region, {patterns});
    return writer.finish();
}

Bytes halftoneFile(const Halftone& h, const Content& c) {
    Bytes region = halftoneHeader(h);
    Bytes coded = h.mmr ? mmrPlanes(h, c) : mqPlanes(h, c);
    region.insert(region.end(), coded.begin(), coded.end());
    return fileOf(h, patternDictionary(h, c), region);
}

int combine(int target, int source, unsigned op) {
    switch (op) {
        case 0:
            return target | source;
        case 1:
            return target & source;
        case 2:
            return target ^ source;
        case 3:
            return !(target ^ source);
        default:
            return source;
    }
}

// The page drawn pixel by pixel: cells into the region, the region onto the
// base page (white unless given).
Bitmap expectedPage(const Halftone& h, const Content& c, const Bitmap* base = nullptr) {
    std::vector<int> region(uint64_t{h.width} * h.height, h.defaultPixel ? 1 : 0);
    for (uint64_t m = 0; m < h.gridHeight; ++m)
        for (uint64_t n = 0; n < h.gridWidth; ++n) {
            int64_t x = 0, y = 0;
            cellPosition(h, m, n, &x, &y);
            uint64_t g = c.gray[m * h.gridWidth + n];
            for (int64_t py = 0; py < h.patternHeight; ++py)
                for (int64_t px = 0; px < h.patternWidth; ++px) {
                    int64_t rx = x + px, ry = y + py;
                    if (rx < 0 || ry < 0 || rx >= h.width || ry >= h.height) continue;
                    int& target =
                        region[static_cast<uint64_t>(ry) * h.width + static_cast<uint64_t>(rx)];
                    target = combine(
                        target, c.collective.get(static_cast<int64_t>(g * h.patternWidth) + px, py),
                        h.combination);
                }
        }
    Bitmap page = base ? *base : Bitmap(h.pageWidth, h.pageHeight);
    for (uint64_t y = 0; y < h.height && h.y + y < h.pageHeight; ++y)
        for (uint64_t x = 0; x < h.width && h.x + x < h.pageWidth; ++x) {
            const uint64_t px = h.x + x, py = h.y + y;
            unsigned char& byte = page.rows[py * page.stride + px / 8];
            const auto mask = static_cast<unsigned char>(0x80 >> (px % 8));
            const int before = page.get(static_cast<int64_t>(px), static_cast<int64_t>(py));
            if (combine(before, region[y * h.width + x], h.regionOperator))
                byte = static_cast<unsigned char>(byte | mask);
            else
                byte = static_cast<unsigned char>(byte & ~mask);
        }
    return page;
}

const char* firstReport(const ApiPage& p) {
    return p.reports.empty() ? "" : p.reports.front().c_str();
}

bool hasReport(const ApiPage& p, const std::string& text) {
    return std::find(p.reports.begin(), p.reports.end(), text) != p.reports.end();
}

struct TwoWays {
    long reference = -1, straight = -1;
    Bitmap before, referencePage, straightPage;
};

// The region's segment rendered onto the same noisy page through the region
// bitmap (the reference) and through the page renderer, which draws straight
// onto the page where the operators allow it.
TwoWays renderTwoWays(const Halftone& h, const Bytes& file, unsigned seed) {
    TwoWays out;
    SinkFixture f;
    ByteSource source;
    source.bytes = file;
    JB2_Read_Data_S* read = nullptr;
    JB2_File_S* jb2 = nullptr;
    JB2_Read_Data_New(&read, f.memory(), ByteSource::read, &source, nullptr);
    EXPECT_STATUS_OK(JB2_File_New_Read(&jb2, f.memory(), read, f.sink()));
    JB2_Segment_S* s = nullptr;
    if (jb2) {
        EXPECT_STATUS_OK(JB2_File_Get_Segment(jb2, 2, &s));
    }
    out.before = Bitmap(h.pageWidth, h.pageHeight);
    std::mt19937 rng(seed);
    for (unsigned char& b : out.before.rows) b = static_cast<unsigned char>(rng());
    out.referencePage = out.before;
    out.straightPage = out.before;
    JB2_Render_Context_S context{f.memory(), f.sink(), 0};
    if (s) {
        JB2_Render_Halftone_Region_S* r = nullptr;
        out.reference = JB2_Render_Halftone_Region_New(&r, &context, s, 128);
        if (out.reference == 0)
            out.reference = JB2_Render_Halftone_Region_On_Page(r, out.referencePage.rows.data(),
                                                               h.pageWidth, h.pageHeight);
        if (r) {
            EXPECT_STATUS_OK(JB2_Render_Halftone_Region_Delete(&r, f.memory()));
        }
        out.straight = JB2_Segment_Halftone_Region_Render(s, &context, out.straightPage.rows.data(),
                                                          h.pageWidth, h.pageHeight, 128);
    }
    if (jb2) JB2_File_Delete(&jb2, f.memory());
    JB2_Read_Data_Delete(&read, f.memory());
    EXPECT_EQ(0, f.liveBlocks() - 1) << "only the sink is left";
    return out;
}

// A small region reused by the failure cases.
const Halftone kSmall = {"small", 40,    30, 32, 24, 2, 3,       0, false, 0, false,
                         0,       false, 6,  5,  0,  0, 6 * 256, 0, 6,     5, 4};

}  // namespace

TEST(HalftoneRegion, GrayPlanesAndGridsMatchTheOracle) {
    const Halftone cases[] = {
        {"MQ template 0, turned grid",
         80,
         64,
         64,
         48,
         5,
         7,
         0,
         false,
         0,
         false,
         0,
         false,
         12,
         10,
         -3 * 256 + 77,
         -2 * 256,
         5 * 256 + 64,
         256 + 128,
         6,
         5,
         9},
        {"MQ template 1, skip, XOR, black default, past the page edge",
         60,
         50,
         56,
         40,
         10,
         20,
         0,
         false,
         1,
         true,
         2,
         true,
         16,
         14,
         -20 * 256,
         -10 * 256,
         6 * 256,
         0,
         6,
         6,
         7},
        {"MQ template 2, skip, XNOR, turned, XOR onto the page",
         70,
         60,
         60,
         50,
         0,
         0,
         2,
         false,
         2,
         true,
         3,
         false,
         15,
         15,
         -8 * 256,
         4 * 256,
         4 * 256 + 200,
         2 * 256 + 10,
         5,
         4,
         3},
        {"MQ template 3, replace, sixteen patterns",
         64,
         40,
         64,
         40,
         0,
         0,
         0,
         false,
         3,
         false,
         4,
         false,
         8,
         5,
         0,
         0,
         8 * 256,
         0,
         8,
         8,
         15},
        {"MMR planes, AND, black default",
         50,
         40,
         48,
         36,
         1,
         2,
         0,
         true,
         0,
         false,
         1,
         true,
         9,
         8,
         0,
         256,
         5 * 256 + 100,
         0,
         7,
         5,
         5},
        {"MMR planes, XOR", 50, 40, 48, 36, 1, 2, 0, true, 0, false, 2, false, 9, 8, 0, 256,
         5 * 256 + 100,     0,  7,  5,  5},
        {"MMR single plane, replace, wide patterns",
         300,
         40,
         300,
         36,
         0,
         2,
         0,
         true,
         0,
         false,
         4,
         false,
         4,
         3,
         -10 * 256,
         0,
         100 * 256,
         0,
         100,
         12,
         1},
        // Cells on byte boundaries with whole bytes visible are combined a
        // byte at a time; the last column of the second case is cut.
        {"8 x 8 cells on an 8-pixel grid from a byte boundary",
         80,
         64,
         64,
         48,
         8,
         8,
         0,
         false,
         0,
         false,
         0,
         false,
         8,
         6,
         0,
         0,
         8 * 256,
         0,
         8,
         8,
         9},
        {"16 x 8 cells XORed, the region cut at the page's right edge",
         84,
         40,
         80,
         32,
         16,
         4,
         0,
         false,
         1,
         false,
         2,
         false,
         5,
         4,
         0,
         0,
         16 * 256,
         0,
         16,
         8,
         5},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Halftone& h = cases[i];
        SCOPED_TRACE(h.name);
        Content c = makeContent(h, static_cast<unsigned>(90 + i));
        Bytes file = halftoneFile(h, c);
        ApiPage ours = decodePageWithApi(file);
        ASSERT_EQ(0, ours.status) << firstReport(ours);
        EXPECT_TRUE(expectedPage(h, c).rows == ours.page.rows) << "differs from the cells drawn";
        // libjbig2dec fills a region of black default pixels with the byte
        // value 1 (one black pixel in eight), so only white defaults are
        // compared with it; the cells drawn above check the black ones.
        if (h.defaultPixel) continue;
        Bitmap theirs = decodeWithLibjbig2dec(file);
        ASSERT_EQ(h.pageWidth, theirs.width);
        EXPECT_TRUE(theirs.rows == ours.page.rows) << "differs from libjbig2dec";
    }
}

TEST(HalftoneRegion, SkippedCellsAreNotDecoded) {
    // Every cell of the left column lies left of the region: with the skip
    // bitmap their gray values are not coded; without it they are.
    Halftone h = kSmall;
    h.gridX = -8 * 256;
    h.skip = true;
    Content c = makeContent(h, 3);
    Bytes withSkip = halftoneFile(h, c);
    Halftone noSkip = h;
    noSkip.skip = false;
    Bytes without = halftoneFile(noSkip, c);
    for (const Bytes* file : {&withSkip, &without}) {
        ApiPage ours = decodePageWithApi(*file);
        ASSERT_EQ(0, ours.status) << firstReport(ours);
        EXPECT_TRUE(expectedPage(h, c).rows == ours.page.rows);
    }
    // Coded with the skip bitmap but declared without it: the planes no longer line up.
    Bytes region = halftoneHeader(noSkip);
    Bytes planes = mqPlanes(h, c);
    region.insert(region.end(), planes.begin(), planes.end());
    ApiPage misread = decodePageWithApi(fileOf(noSkip, patternDictionary(h, c), region));
    EXPECT_FALSE(misread.status == 0 && expectedPage(h, c).rows == misread.page.rows);
}

TEST(HalftoneRegion, DamagedRegionsFailWithTheirMessage) {
    Content c = makeContent(kSmall, 5);
    Bytes dictionary = patternDictionary(kSmall, c);
    Bytes good = halftoneHeader(kSmall);
    Bytes planes = mqPlanes(kSmall, c);
    good.insert(good.end(), planes.begin(), planes.end());
    auto setField = [](Bytes r, size_t offset, uint32_t value) {
        for (int k = 0; k < 4; ++k)
            r[offset + static_cast<size_t>(k)] = static_cast<unsigned char>(value >> (24 - 8 * k));
        return r;
    };
    auto withField = [&](size_t offset, uint32_t value) { return setField(good, offset, value); };
    // One pixel wide, 2^29 high and drawn with XOR over an OR combination, so
    // held whole: four spare bytes after each row make it 2.5 GB.
    Bytes narrow = setField(withField(0, 1), 4, 1u << 29);
    narrow[16] = 2;
    // Gray value 6 under GRAYMAX 4: one plane more than the dictionary allows.
    Halftone deep = kSmall;
    deep.grayMax = 7;
    Content six = makeContent(deep, 5);
    std::fill(six.gray.begin(), six.gray.end(), 6);
    Bytes sixRegion = halftoneHeader(kSmall);
    Bytes sixPlanes = mqPlanes(deep, six);
    sixRegion.insert(sixRegion.end(), sixPlanes.begin(), sixPlanes.end());
    SegmentWriter unreferenced;
    unreferenced.page(40, 30, 0x40);
    unreferenced.addReferring(22, good, {});
    struct Case {
        const char* name;
        Bytes file;
        long status;
        const char* report;
    };
    const Case cases[] = {
        {"gray value above GRAYMAX", fileOf(kSmall, dictionary, sixRegion), -500,
         "Failure rendering halftone region!"},
        {"no pattern dictionary", unreferenced.finish(), -19,
         "Unable to find pattern dictionary for halftone region!"},
        {"grid width 0", fileOf(kSmall, dictionary, withField(18, 0)), -19,
         "Invalid halftone gray width of 0 for decoder object!"},
        {"grid height 0", fileOf(kSmall, dictionary, withField(22, 0)), -19,
         "Invalid halftone gray height of 0 for decoder object!"},
        {"grid beyond any page", fileOf(kSmall, dictionary, withField(22, 0x7FFFFFFF)), -19,
         "Halftone grid size out of range!"},
        {"grid of far more cells than the region has pixels",
         fileOf(kSmall, dictionary, withField(22, 2000)), -19, "Halftone grid size out of range!"},
        {"region beyond any page", fileOf(kSmall, dictionary, withField(4, 0xFFFFFFF0u)), -19,
         "Halftone region size out of range!"},
        {"region of more bytes than any bitmap may take", fileOf(kSmall, dictionary, narrow), -19,
         "Halftone region size out of range!"},
        {"header only", fileOf(kSmall, dictionary, Bytes(good.begin(), good.begin() + 38)), -19,
         "Invalid segment data length!"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ApiPage p = decodePageWithApi(k.file, {.tolerance = 0});
        EXPECT_EQ(k.status, p.status) << firstReport(p);
        EXPECT_TRUE(hasReport(p, k.report)) << firstReport(p);
        EXPECT_TRUE(hasReport(p, "Failure rendering halftone regions to page buffer!"));
    }
}

TEST(HalftoneRegion, TruncatedRegionsFailCleanly) {
    for (bool mmr : {false, true}) {
        Halftone h = kSmall;
        h.mmr = mmr;
        Content c = makeContent(h, 8);
        Bytes dictionary = patternDictionary(h, c);
        Bytes region = halftoneHeader(h);
        Bytes planes = mmr ? mmrPlanes(h, c) : mqPlanes(h, c);
        region.insert(region.end(), planes.begin(), planes.end());
        // The last plane needs no end-of-block code after it.
        size_t end = mmr ? region.size() - 4 : region.size();
        for (size_t keep = 39; keep < end; keep += 2) {
            Bytes cut(region.begin(), region.begin() + static_cast<long>(keep));
            ApiPage p = decodePageWithApi(fileOf(h, dictionary, cut), {.tolerance = 0});
            EXPECT_NE(0, p.status) << (mmr ? "MMR " : "MQ ") << keep;
            EXPECT_TRUE(IsListedStatus(p.status)) << p.status;
        }
    }
}

TEST(HalftoneRegion, CorruptedFieldsFailCleanly) {
    // Every byte of the dictionary and region headers set to extreme values:
    // a listed status or the whole page, and no leak.
    Halftone h = kSmall;
    h.gridX = -7 * 256;
    h.skip = true;
    Content c = makeContent(h, 12);
    Bytes dictionary = patternDictionary(h, c);
    Bytes region = halftoneHeader(h);
    Bytes planes = mqPlanes(h, c);
    region.insert(region.end(), planes.begin(), planes.end());
    for (unsigned char value : {0x00, 0x7F, 0x80, 0xFF}) {
        for (size_t at = 0; at < 38; ++at) {
            Bytes r = region;
            r[at] = value;
            ExpectStatusOrWholePage(
                decodePageWithApi(fileOf(h, dictionary, r), {.tolerance = 0x1F}),
                "region byte " + std::to_string(at));
        }
        for (size_t at = 0; at < 7; ++at) {
            Bytes d = dictionary;
            d[at] = value;
            ExpectStatusOrWholePage(decodePageWithApi(fileOf(h, d, region), {.tolerance = 0x1F}),
                                    "dictionary byte " + std::to_string(at));
        }
    }
}

TEST(HalftoneRegion, DrawingStraightOntoThePageEqualsTheRegionBitmap) {
    // Odd page widths, unaligned offsets, turned and negative grids, regions
    // past the right and bottom edges and wholly off the page; every
    // combination operator (6 acts as replace) and region operator with both
    // default pixels, over a noisy page so that what the region leaves alone
    // shows.
    const Halftone shapes[] = {
        {"inside, turned grid",
         61,
         50,
         44,
         36,
         5,
         7,
         0,
         false,
         0,
         false,
         0,
         false,
         10,
         9,
         -3 * 256 + 77,
         -2 * 256,
         5 * 256 + 64,
         256 + 128,
         6,
         5,
         9},
        {"past the right and bottom edges, skip",
         61,
         50,
         40,
         30,
         37,
         31,
         0,
         false,
         1,
         true,
         0,
         false,
         9,
         8,
         -6 * 256,
         -4 * 256,
         5 * 256 + 100,
         0,
         7,
         5,
         7},
        {"past every edge of the region, wide patterns",
         75,
         40,
         70,
         30,
         3,
         12,
         0,
         false,
         2,
         false,
         0,
         false,
         3,
         4,
         -20 * 256,
         -3 * 256,
         40 * 256,
         3 * 256,
         33,
         9,
         3},
        {"right of the page",
         40,
         30,
         16,
         12,
         40,
         2,
         0,
         false,
         3,
         false,
         0,
         false,
         3,
         3,
         0,
         0,
         6 * 256,
         0,
         6,
         5,
         4},
        // 8-pixel cells on an 8-pixel grid: whole bytes in the region's own
        // bitmap, three pixels off the byte boundaries on the page.
        {"8-pixel grid, off the page's bytes",
         61,
         40,
         48,
         32,
         3,
         5,
         0,
         false,
         0,
         false,
         0,
         false,
         6,
         4,
         0,
         0,
         8 * 256,
         0,
         8,
         8,
         5},
        // Grids whose cells lie side by side on whole bytes are drawn a
        // grid row at a time; every alignment of the cells on the page and
        // in the region's own bitmap, cells cut at each edge, and patterns
        // taller than the grid's step, whose grid rows overlap.
        {"8-pixel grid on the bytes of the page and the region",
         64,
         40,
         48,
         32,
         8,
         5,
         0,
         false,
         0,
         false,
         0,
         false,
         6,
         4,
         0,
         0,
         8 * 256,
         0,
         8,
         8,
         5},
        {"16-pixel grid from 8 pixels left, cut at every region edge",
         80,
         40,
         45,
         30,
         16,
         4,
         0,
         false,
         0,
         false,
         0,
         false,
         4,
         4,
         -8 * 256,
         -2 * 256 - 40,
         16 * 256,
         0,
         16,
         9,
         6},
        {"8-pixel grid on the page's bytes only, cut at the page edge",
         50,
         40,
         48,
         30,
         5,
         3,
         0,
         false,
         0,
         false,
         0,
         false,
         6,
         4,
         3 * 256 + 200,
         0,
         8 * 256,
         0,
         8,
         8,
         5},
        {"8-pixel grid of patterns taller than its step",
         40,
         50,
         40,
         45,
         0,
         0,
         0,
         false,
         0,
         false,
         0,
         false,
         5,
         6,
         0,
         -4 * 256,
         8 * 256,
         0,
         8,
         13,
         7},
        {"24-pixel grid cut at the region's right edge",
         100,
         30,
         70,
         20,
         24,
         6,
         0,
         false,
         0,
         false,
         0,
         false,
         3,
         3,
         0,
         0,
         24 * 256,
         0,
         24,
         6,
         3},
        {"8-pixel grid wider than the region",
         40,
         30,
         20,
         12,
         8,
         2,
         0,
         false,
         0,
         false,
         0,
         false,
         7,
         2,
         -16 * 256,
         0,
         8 * 256,
         0,
         8,
         8,
         3},
        {"below the page", 40, 30, 16, 12, 2, 30, 0, false, 0, false, 0, false, 3, 3, 0, 0,
         6 * 256,          0,  6,  5,  4},
    };
    const unsigned char combinations[] = {0, 1, 2, 3, 4, 6};
    const unsigned char operators[] = {0, 1, 2, 3, 4};
    unsigned seed = 300;
    for (const Halftone& shape : shapes) {
        Content c = makeContent(shape, ++seed);
        for (unsigned char combination : combinations)
            for (unsigned char regionOperator : operators)
                for (bool defaultPixel : {false, true}) {
                    Halftone h = shape;
                    h.combination = combination;
                    h.regionOperator = regionOperator;
                    h.defaultPixel = defaultPixel;
                    SCOPED_TRACE(std::string(h.name) + ", operator " + std::to_string(combination) +
                                 " onto the page with " + std::to_string(regionOperator) +
                                 ", default " + std::to_string(defaultPixel));
                    TwoWays t = renderTwoWays(h, halftoneFile(h, c), ++seed);
                    ASSERT_EQ(0, t.reference);
                    ASSERT_EQ(0, t.straight);
                    EXPECT_TRUE(t.referencePage.rows == t.straightPage.rows);
                    EXPECT_TRUE(expectedPage(h, c, &t.before).rows == t.straightPage.rows)
                        << "differs from the cells drawn";
                }
    }
    // The straight path is taken where a plain combination allows it.
    EXPECT_TRUE(JB2_Halftone_Region_Draws_On_Page(0, 0, 0));
    EXPECT_TRUE(JB2_Halftone_Region_Draws_On_Page(2, 2, 0));
    EXPECT_TRUE(JB2_Halftone_Region_Draws_On_Page(1, 1, 1));
    EXPECT_TRUE(JB2_Halftone_Region_Draws_On_Page(4, 3, 1));
    EXPECT_FALSE(JB2_Halftone_Region_Draws_On_Page(0, 0, 1));
    EXPECT_FALSE(JB2_Halftone_Region_Draws_On_Page(3, 3, 0));
    EXPECT_FALSE(JB2_Halftone_Region_Draws_On_Page(2, 0, 0));
}

TEST(HalftoneRegion, RandomGridsEqualTheCellsDrawnPixelByPixel) {
    // Seeded random regions, grids and patterns, mostly grids of cells side
    // by side (the row-at-a-time path) at any offset, the rest turned or
    // stepped apart; both ways of drawing against the pixel model.
    std::mt19937 rng(12345);
    int drawn = 0;
    for (unsigned it = 0; it < 500; ++it) {
        Halftone h = kSmall;
        h.patternWidth = rng() % 3 == 0 ? 1 + rng() % 20 : 8 * (1 + rng() % 3);
        h.patternHeight = 1 + rng() % 12;
        h.pageWidth = 8 + rng() % 80;
        h.pageHeight = 8 + rng() % 50;
        h.width = 1 + rng() % 70;
        h.height = 1 + rng() % 40;
        h.x = rng() % (h.pageWidth + 10);
        h.y = rng() % (h.pageHeight + 5);
        h.gridWidth = 1 + rng() % 20;
        h.gridHeight = 1 + rng() % 8;
        const bool sideBySide = rng() % 4 != 0;
        h.vectorX = static_cast<uint16_t>(sideBySide ? h.patternWidth * 256 : rng() % (20 * 256));
        h.vectorY = static_cast<uint16_t>(sideBySide ? 0 : rng() % (4 * 256));
        h.gridX = static_cast<int32_t>(rng() % (40 * 256)) - 20 * 256;
        // Often on an 8-pixel boundary, sometimes with a fraction of a pixel.
        if (rng() % 2)
            h.gridX = h.gridX / 2048 * 2048 + (rng() % 3 ? static_cast<int32_t>(rng() % 256) : 0);
        h.gridY = static_cast<int32_t>(rng() % (20 * 256)) - 10 * 256;
        // Gray values of up to 4 bits, and of 7 to 9 bits (eight cells a word up to 8).
        h.grayMax = rng() % 5 ? 1 + rng() % 9 : 100 + rng() % 300;
        h.combination = static_cast<unsigned>(rng() % 6);
        if (h.combination == 5) h.combination = 6;
        h.regionOperator = static_cast<unsigned char>(rng() % 5);
        h.defaultPixel = rng() % 2;
        h.tmpl = rng() % 4;
        h.skip = rng() % 2;
        SCOPED_TRACE("case " + std::to_string(it));
        Content c = makeContent(h, it);
        TwoWays t = renderTwoWays(h, halftoneFile(h, c), it + 7);
        // Regions the page renderer refuses (a grid past its bounds) fail alike.
        ASSERT_EQ(t.reference, t.straight);
        if (t.straight != 0) continue;
        ++drawn;
        EXPECT_TRUE(t.referencePage.rows == t.straightPage.rows);
        EXPECT_TRUE(expectedPage(h, c, &t.before).rows == t.straightPage.rows)
            << "differs from the cells drawn";
    }
    EXPECT_GT(drawn, 400);
}

// A page of unknown height in stripes of 16 rows, each a halftone region
// whose dictionary is one of six (a dictionary is decoded once per page and
// kept for the regions after it: more dictionaries than are kept, some used
// twice in a row, some again after others): as libjbig2dec draws it.
TEST(HalftoneRegion, StripesSharingDictionariesMatchTheOracle) {
    Halftone h = kSmall;
    h.pageHeight = 0xFFFFFFFF;
    h.height = 16;
    h.gridHeight = 4;
    SegmentWriter w;
    w.page(40, 0xFFFFFFFF, 0x40, 0x8000 | 16);
    std::vector<uint32_t> dictionaries;
    for (unsigned k = 0; k < 6; ++k)
        dictionaries.push_back(
            w.addReferring(16, patternDictionary(h, makeContent(h, 60 + k)), {}));
    const unsigned kUses[] = {0, 0, 1, 2, 3, 4, 5, 0, 3, 3, 1, 5};
    for (unsigned stripe = 0; stripe < std::size(kUses); ++stripe) {
        Halftone s = h;
        s.y = 16 * stripe;
        Content c = makeContent(s, 80 + stripe);
        Bytes region = halftoneHeader(s);
        Bytes planes = mqPlanes(s, c);
        region.insert(region.end(), planes.begin(), planes.end());
        w.addReferring(22, region, {dictionaries[kUses[stripe]]});
        w.endOfStripe(16 * stripe + 15);
    }
    const Bytes file = w.finish();
    ApiPage ours = decodePageWithApi(file);
    ASSERT_EQ(0, ours.status) << firstReport(ours);
    Bitmap theirs = decodeWithLibjbig2dec(file);
    ASSERT_EQ(16 * std::size(kUses), ours.page.height);
    ASSERT_EQ(theirs.height, ours.page.height);
    EXPECT_TRUE(theirs.rows == ours.page.rows) << "differs from libjbig2dec";
}

// A dictionary that fails is not kept: each region referring to it fails
// with the dictionary's reason, and the walk goes on under tolerance 0x10.
TEST(HalftoneRegion, AFailedDictionaryFailsEveryRegionReferringToIt) {
    Content c = makeContent(kSmall, 5);
    Bytes region = halftoneHeader(kSmall);
    Bytes planes = mqPlanes(kSmall, c);
    region.insert(region.end(), planes.begin(), planes.end());
    Bytes headerOnly = patternDictionary(kSmall, c);
    headerOnly.resize(7);
    SegmentWriter w;
    w.page(40, 30, 0x40);
    const uint32_t dictionary = w.addReferring(16, headerOnly, {});
    w.addReferring(22, region, {dictionary});
    w.addReferring(22, region, {dictionary});
    ApiPage p = decodePageWithApi(w.finish(), {.tolerance = JB2_TOLERATE_SEGMENT_FAILURES});
    EXPECT_EQ(0, p.status) << firstReport(p);
    EXPECT_EQ(2, std::count(p.reports.begin(), p.reports.end(),
                            std::string("Unable to decode pattern dictionary!")))
        << firstReport(p);
}

TEST(HalftoneRegion, AGrayValueAboveGraymaxLeavesThePageAlone) {
    // Five patterns, one cell naming the seventh: refused before any cell is
    // drawn, straight onto the page (OR, replace) or not (XNOR).
    for (unsigned char regionOperator : {0, 3, 4}) {
        Halftone h = kSmall;
        h.regionOperator = regionOperator;
        h.combination = regionOperator == 3 ? 0 : regionOperator;
        Halftone deep = h;
        deep.grayMax = 7;
        Content c = makeContent(h, 21);
        Content seven = c;
        seven.gray.back() = 6;
        Bytes region = halftoneHeader(h);
        Bytes planes = mqPlanes(deep, seven);
        region.insert(region.end(), planes.begin(), planes.end());
        TwoWays t = renderTwoWays(h, fileOf(h, patternDictionary(h, c), region), 40);
        EXPECT_EQ(-500, t.reference);
        EXPECT_EQ(-500, t.straight);
        EXPECT_TRUE(t.before.rows == t.straightPage.rows) << int{regionOperator};
    }
}
