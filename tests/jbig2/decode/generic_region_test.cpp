// Immediate generic regions decoded and rendered onto the page: every
// template with nominal and moved adaptive pixels, typical prediction, MMR,
// unknown lengths, clipping on every side and the five operators, each
// compared with libjbig2dec over the same file and, where it is simple,
// with the bitmap that was coded.
#include <gtest/gtest.h>

#include "encode/region_encoders.h"
#include "region_page_helper.h"
// Last: the C header of libjbig2dec.
#include "jbig2dec_oracle.h"

using namespace jbig2test;

namespace {

// One region to be coded and put on a page. The bitmap is always coded at its full size, even
// where its position makes the page clip it. op starts at 0, so cases that leave it out combine by
// OR.
struct Placed {
    Bitmap bitmap;
    uint32_t x, y;
    GenericParams params;
    unsigned char op = 0;
};

// Lays out the segment data in a fixed order: 17 bytes of region header, the flags byte, the
// adaptive pixel bytes, the coded data, then the row count if asked for.
// DamagedHeadersAreRefusedWithTheirMessage patches bytes by offset and relies on this layout.
Bytes genericData(const Placed& p, bool unknownLength = false) {
    Bytes d = regionHeader(static_cast<uint32_t>(p.bitmap.width),
                           static_cast<uint32_t>(p.bitmap.height), p.x, p.y, p.op);
    // The template sits in bits 1 and 2 and typical prediction in bit 3, so template 3 with
    // prediction gives 6 | 8 = 14. Bit 0 stays clear because it would announce MMR data.
    d.push_back(static_cast<unsigned char>((p.params.tmpl << 1) | (p.params.tpgdon ? 8 : 0)));
    for (signed char v : p.params.at) d.push_back(static_cast<unsigned char>(v));
    Bytes coded = encodeGeneric(p.bitmap, p.params);
    d.insert(d.end(), coded.begin(), coded.end());
    // A segment of unknown length carries its row count after the coded data.
    if (unknownLength) put32(d, static_cast<uint32_t>(p.bitmap.height));
    return d;
}

// Regions are written in vector order, so a later one is combined over those before it.
// unknownLength applies to all of them.
Bytes fileOf(uint32_t w, uint32_t h, const std::vector<Placed>& regions,
             unsigned char pageFlags = 0, bool unknownLength = false) {
    SegmentWriter writer;
    writer.page(w, h, pageFlags);
    // 0xFFFFFFFF is the JBIG2 length value for "unknown".
    for (const Placed& p : regions)
        writer.add(38, genericData(p, unknownLength), unknownLength ? 0xFFFFFFFF : 0xFFFFFFFE);
    return writer.finish();
}

// Pass coded only when the region fills the page from (0, 0) and lands unchanged on white, since
// its rows are compared with the whole page. A failed ASSERT leaves this helper but not the
// calling test.
void expectSameAsOracle(const Bytes& file, const Bitmap* coded = nullptr) {
    RenderedPage ours = renderGenericPage(file);
    ASSERT_EQ(0, ours.status) << (ours.reports.empty() ? "" : ours.reports.front());
    Bitmap theirs = decodeWithLibjbig2dec(file);
    ASSERT_EQ(theirs.width, ours.page.width);
    ASSERT_EQ(theirs.height, ours.page.height);
    EXPECT_TRUE(theirs.rows == ours.page.rows) << "differs from libjbig2dec";
    if (coded) {
        EXPECT_TRUE(coded->rows == ours.page.rows) << "differs from the coded bitmap";
    }
}

}  // namespace

TEST(GenericRegion, EveryTemplateAndAdaptivePlacementMatchesTheOracle) {
    struct Case {
        unsigned tmpl;
        bool tpgdon;
        std::vector<signed char> at;
    };
    const std::vector<Case> cases = {
        {0, false, nominalAt(0)},
        {1, false, nominalAt(1)},
        {2, false, nominalAt(2)},
        {3, false, nominalAt(3)},
        {0, true, nominalAt(0)},
        {1, true, nominalAt(1)},
        {2, true, nominalAt(2)},
        {3, true, nominalAt(3)},
        {0, false, {-7, 0, 5, -3, -100, -1, 120, -128}},
        {0, true, {-1, 0, 0, -1, -2, -5, 3, -2}},
        {1, false, {-4, -3}},
        {3, true, {-9, 0}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        // Derived from the pixels themselves, so the flag cannot disagree with them: {-4, -3} for
        // template 1 gives false.
        bool nominal = c.at == nominalAt(c.tmpl);
        // A width of 83 leaves the last byte of each row partly used: 10 full bytes and 3 pixels.
        Placed p{makePage(83, 41, static_cast<unsigned>(i + 1)),
                 0,
                 0,
                 {c.tmpl, c.tpgdon, nominal, c.at}};
        expectSameAsOracle(fileOf(83, 41, {p}), &p.bitmap);
    }
}

TEST(GenericRegion, ClippedOnEverySideOfThePage) {
    struct Case {
        uint32_t x, y, w, h;
    };
    // Inside, past the right edge, past the bottom, both, a one-pixel sliver
    // and regions starting at or beyond the right edge (nothing drawn).
    const std::vector<Case> cases = {{5, 3, 40, 20},  {50, 2, 40, 10}, {3, 30, 30, 25},
                                     {63, 39, 9, 9},  {0, 0, 100, 60}, {64, 0, 10, 10},
                                     {900, 5, 10, 10}};
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        Placed p{makePage(c.w, c.h, static_cast<unsigned>(20 + i)),
                 c.x,
                 c.y,
                 {0, false, true, nominalAt(0)}};
        Bytes file = fileOf(64, 40, {p});
        expectSameAsOracle(file);
        // Agreement with the oracle alone would not show that nothing was drawn, so the page is
        // also checked to be all zero.
        if (c.x >= 64) {
            RenderedPage ours = renderGenericPage(file);
            EXPECT_TRUE(std::all_of(ours.page.rows.begin(), ours.page.rows.end(),
                                    [](unsigned char b) { return b == 0; }));
        }
    }
}

TEST(GenericRegion, OperatorsOfThePageAndOfTheRegion) {
    for (unsigned char op = 0; op <= 4; ++op) {
        SCOPED_TRACE(static_cast<int>(op));
        Placed under{makePage(48, 30, 7), 0, 0, {0, false, true, nominalAt(0)}, 0};
        // At (9, 5) the region is off the byte boundaries and spans columns 9 to 48, one past the
        // right edge of the region under it, so it meets both drawn and blank page.
        Placed over{makePage(40, 24, 8), 9, 5, {1, false, true, nominalAt(1)}, op};
        // 0x40: each region's own operator; otherwise the page default applies.
        expectSameAsOracle(fileOf(60, 36, {under, over}, 0x40));
        // The page's default operator has only two bits, 3 and 4 of the flags. Operator 4 shifted
        // by 3 would give 0x20 and spill into the next bit.
        if (op <= 3) {
            // Without 0x40 a region must carry the page's operator; the page's decides.
            under.op = over.op = op;
            expectSameAsOracle(fileOf(60, 36, {under, over}, static_cast<unsigned char>(op << 3)));
        }
    }
}

TEST(GenericRegion, WhiteAndBlackDefaultPages) {
    Placed p{makePage(30, 20, 9), 4, 4, {2, true, true, nominalAt(2)}, 0};
    // 0x04 makes the page black by default, and OR onto black leaves it black.
    expectSameAsOracle(fileOf(50, 30, {p}, 0x04));
    // With AND the bitmap does show on a black page; 0x44 adds 0x40 so that the region's own
    // operator is used.
    p.op = 1;
    expectSameAsOracle(fileOf(50, 30, {p}, 0x44));
}

TEST(GenericRegion, UnknownLengthDropsTheRowCount) {
    Placed p{makePage(70, 33, 11), 0, 0, {0, true, true, nominalAt(0)}};
    expectSameAsOracle(fileOf(70, 33, {p}, 0, true), &p.bitmap);
}

TEST(GenericRegion, DamagedHeadersAreRefusedWithTheirMessage) {
    struct Case {
        Bytes data;
        long status;
        std::string message;
    };
    Bytes good = genericData({makePage(16, 8, 3), 0, 0, {0, false, true, nominalAt(0)}});
    // 17 bytes of region header, 1 of flags and 8 of adaptive pixels for template 0: no coded data
    // is left.
    Bytes headerOnly(good.begin(), good.begin() + 26);
    Bytes huge = good;
    // The width is stored high byte first, so 16 becomes 0x7F000010.
    huge[0] = 0x7F;  // width beyond any line a decoder keeps
    Bytes badAt = good;
    // Bytes 18 and 19 are x and y of the first adaptive pixel; only y changes, which gives the (3,
    // 1) in the message.
    badAt[19] = 1;  // an adaptive pixel below the current line
    const std::vector<Case> cases = {
        {headerOnly, -19, "Invalid segment data length!"},
        {huge, -19, "Generic region size out of range!"},
        {badAt, -19, "Adaptive template pixel (3, 1) is not yet decoded!"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        SegmentWriter writer;
        writer.page(16, 8);
        writer.add(38, cases[i].data);
        RenderedPage ours = renderGenericPage(writer.finish());
        EXPECT_EQ(cases[i].status, ours.status);
        // The message may stand anywhere among the reports, so others around it do not fail the
        // test.
        EXPECT_NE(ours.reports.end(),
                  std::find(ours.reports.begin(), ours.reports.end(), cases[i].message));
    }
}

TEST(GenericRegion, TruncatedFilesFailCleanly) {
    Placed p{makePage(40, 24, 13), 2, 2, {0, true, false, {-2, 0, 1, -1, -3, -2, 2, -3}}};
    Bytes file = fileOf(48, 30, {p});
    // Shows that the uncut file is valid, so failures below come from the cut.
    ASSERT_EQ(0, renderGenericPage(file, 0).status) << "the whole file decodes";
    // Runs from an empty file to one lacking just its last byte.
    for (size_t cut = 0; cut < file.size(); ++cut) {
        Bytes part(file.begin(), file.begin() + static_cast<long>(cut));
        for (unsigned long tolerance : {0x00ul, 0x01ul}) {
            RenderedPage page = renderGenericPage(part, tolerance);
            ExpectStatusOrWholePage(
                page, 48, 30,
                "cut " + std::to_string(cut) + " tolerance " + std::to_string(tolerance));
        }
    }
}

TEST(GenericRegion, MmrRegionsClippedAndOfUnknownLength) {
    struct Case {
        uint32_t x, y;
        bool unknownLength;
    };
    const std::vector<Case> cases = {{0, 0, false}, {17, 9, false}, {0, 0, true}};
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        Bitmap bitmap = makePage(75, 38, static_cast<unsigned>(40 + i));
        Bytes d = regionHeader(75, 38, cases[i].x, cases[i].y, 0);
        // MMR uses no adaptive pixels, so the coded data follows the flags byte directly.
        d.push_back(1);  // MMR
        Bytes coded = mmrCoded(bitmap);
        d.insert(d.end(), coded.begin(), coded.end());
        // Two zero bytes mark the end of MMR data of unknown length, and the row count comes after
        // them. This 38 is the bitmap's height; the 38 given to the writer is the segment type.
        if (cases[i].unknownLength) {
            d.push_back(0);
            d.push_back(0);
            put32(d, 38);
        }
        SegmentWriter writer;
        writer.page(75, 38);
        writer.add(38, d, cases[i].unknownLength ? 0xFFFFFFFF : 0xFFFFFFFE);
        // The region moved to (17, 9) is cut at the right and bottom, so its page cannot equal the
        // coded bitmap.
        expectSameAsOracle(writer.finish(), cases[i].x == 0 ? &bitmap : nullptr);
    }
}
