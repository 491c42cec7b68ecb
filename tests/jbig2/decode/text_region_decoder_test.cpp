// Text region decoding: streams made with our own coders, decoded by our
// renderers and by libjbig2dec, must give the same page; plus placement,
// tolerance and damaged-data cases.
#include <gtest/gtest.h>

#include "encoder_test_support.h"
#include "jbig2dec_oracle.h"
#include "region_page_helper.h"
#include "symbol_dict_decoder_test_streams.h"

namespace jbig2test {
namespace {

// A page with one arithmetic dictionary of the given symbols (all exported)
// and one text region over them.
struct TextFile {
    uint32_t pageWidth = 64, pageHeight = 48;
    unsigned char pageFlags = 0;
    std::vector<Bitmap> symbols;
    bool huffmanDictionary = false;
    TextRegionSpec region;

    Bytes build() const {
        DictSpec d;
        d.huffman = huffmanDictionary;
        // Symbols grouped into height classes in the order given.
        for (const Bitmap& b : symbols) {
            if (d.classes.empty() || d.classes.back()[0].bitmap.height != b.height)
                d.classes.emplace_back();
            d.classes.back().push_back(plainSymbol(b));
        }
        d.exportRuns = {0, static_cast<uint32_t>(symbols.size())};
        d.declaredExports = static_cast<uint32_t>(symbols.size());
        Jbig2FileBuilder f;
        f.pageInformation(pageWidth, pageHeight, pageFlags);
        uint32_t dict = f.addSegment(0, dictionaryData(d));
        f.addSegment(6, textRegionData(region, symbols), {dict});
        return f.finish();
    }
};

std::vector<Bitmap> threeSymbols() {
    return {makeSymbol(5, 7, 1), makeSymbol(9, 7, 2), makeSymbol(12, 10, 3)};
}

// Two strips of instances spread over the region, some reaching past its
// left, right and bottom edges.
std::vector<TextStrip> spreadStrips(unsigned logStrips) {
    std::vector<TextStrip> strips(2);
    strips[0].dt = 3;
    strips[0].instances = {inst(-4, 0, 0), inst(3, 1, 1), inst(2, 0, 2), inst(30, 1, 1)};
    strips[1].dt = 4;
    strips[1].instances = {inst(6, 1, 2), inst(-9, 0, 0), inst(25, 1, 1)};
    if (logStrips == 0)
        for (auto& s : strips)
            for (auto& i : s.instances) i.curT = 0;
    return strips;
}

enum class Oracle { Libjbig2dec, Poppler };

void expectSameAsOracle(const Bytes& file, Oracle oracle = Oracle::Libjbig2dec) {
    TextPage ours = renderTextPage(file);
    ASSERT_EQ(0, ours.status) << ::testing::PrintToString(ours.reports);
    Bitmap expected = oracle == Oracle::Libjbig2dec
                          ? decodeWithLibjbig2dec(file)
                          : decodeWithPoppler(file, ours.page.width, ours.page.height);
    ASSERT_GT(expected.width, 0u) << "the oracle decoded no page";
    EXPECT_EQ(expected.rows, ours.page.rows);
    EXPECT_TRUE(std::any_of(ours.page.rows.begin(), ours.page.rows.end(), [](unsigned char b) {
        return b != 0;
    })) << "something must have been drawn";
}

TEST(TextRegionDecoder, EveryReferenceCornerAndTranspositionMatchesLibjbig2dec) {
    for (unsigned corner = 0; corner < 4; ++corner) {
        for (bool transposed : {false, true}) {
            SCOPED_TRACE("corner " + std::to_string(corner) + (transposed ? " transposed" : ""));
            TextFile t;
            t.symbols = threeSymbols();
            t.region = regionOf(50, 40, 6, 4);
            t.region.refCorner = corner;
            t.region.transposed = transposed;
            t.region.logStrips = 1;
            t.region.dsOffset = -2;
            t.region.strips = spreadStrips(1);
            expectSameAsOracle(t.build());
        }
    }
}

TEST(TextRegionDecoder, StripSizesOperatorsAndDefaultPixelMatchLibjbig2dec) {
    struct Case {
        unsigned logStrips, combOp, defaultPixel;
        int dsOffset;
    };
    for (Case c : {Case{0, 0, 0, 0}, Case{2, 2, 1, 5}, Case{3, 1, 1, -16}, Case{1, 3, 0, 15}}) {
        SCOPED_TRACE("strips " + std::to_string(1 << c.logStrips) + " op " +
                     std::to_string(c.combOp));
        TextFile t;
        t.symbols = threeSymbols();
        t.region = regionOf(56, 44, 3, 2);
        t.region.logStrips = c.logStrips;
        t.region.combOp = c.combOp;
        t.region.defaultPixel = c.defaultPixel;
        t.region.dsOffset = c.dsOffset;
        t.region.strips = spreadStrips(c.logStrips);
        for (auto& s : t.region.strips)
            for (auto& i : s.instances)
                i.curT = c.logStrips ? i.curT * ((1 << c.logStrips) - 1) : 0;
        expectSameAsOracle(t.build());
    }
}

// Refined instances; wide ones have offsets and size changes beyond a
// signed byte, which must neither wrap nor be cut short. Narrow ones fit
// table B.14 (-2 to 2).
std::vector<TextStrip> refinedStrips(const std::vector<Bitmap>& symbols, bool wide = true) {
    std::vector<TextStrip> strips(1);
    strips[0].dt = 6;
    TextInstance a = inst(0, 0, 1);
    TextInstance b = inst(4, 0, 0, true, -2, 2, 1, -1);
    TextInstance c = inst(3, 0, 2, true, 2, 0, wide ? 200 : 2, 0);
    TextInstance d = inst(2, 0, 1, true, wide ? -3 : 0, 1, -1, wide ? -140 : -2);
    TextInstance e = inst(1, 0, 2);
    for (TextInstance* in : {&b, &c, &d}) {
        const Bitmap& ref = symbols[in->id];
        in->refined = refinedFrom(ref, in->rdw, in->rdh, (in->rdw >> 1) + in->rdx,
                                  (in->rdh >> 1) + in->rdy, in->id + 7);
    }
    strips[0].instances = {a, b, c, d, e};
    return strips;
}

TEST(TextRegionDecoder, RefinedInstancesMatchLibjbig2decInBothTemplates) {
    for (unsigned rtemplate : {0u, 1u}) {
        SCOPED_TRACE("refinement template " + std::to_string(rtemplate));
        TextFile t;
        t.symbols = threeSymbols();
        t.region = regionOf(60, 30, 2, 3);
        t.region.refine = true;
        t.region.rtemplate = rtemplate;
        t.region.strips = refinedStrips(t.symbols);
        expectSameAsOracle(t.build());
    }
}

// Huffman table choices (flags): first S B.6 / B.7, delta S B.8 to B.10,
// delta T B.11 to B.13, refinement deltas B.14 / B.15.
constexpr uint16_t kAllSecondTables = 0x1565;

TEST(TextRegionDecoder, HuffmanRegionsWithSymbolIdTableMatchLibjbig2dec) {
    struct Case {
        bool refine;
        unsigned logStrips;
        uint16_t huffmanFlags;
    };
    for (Case c : {Case{false, 0, 0x0000}, Case{false, 2, 0x0029}, Case{true, 1, 0x0000},
                   Case{true, 0, kAllSecondTables}}) {
        SCOPED_TRACE("huffman flags " + std::to_string(c.huffmanFlags));
        TextFile t;
        t.symbols = threeSymbols();
        t.symbols.push_back(makeSymbol(7, 10, 4));
        t.symbols.push_back(makeSymbol(3, 10, 5));
        t.region = regionOf(60, 40, 0, 0);
        t.region.huffman = true;
        t.region.refine = c.refine;
        t.region.logStrips = c.logStrips;
        t.region.huffmanFlags = c.huffmanFlags;
        t.region.strips =
            c.refine ? refinedStrips(t.symbols, c.huffmanFlags != 0) : spreadStrips(c.logStrips);
        // Huffman delta T tables hold positive values only.
        t.region.firstDt = 1;
        for (TextStrip& s : t.region.strips) s.dt = std::max<int64_t>(s.dt, 1);
        t.region.strips[0].instances.push_back(inst(2, 0, 4));
        t.region.strips[0].instances.push_back(inst(1, 0, 3));
        // libjbig2dec 0.19 reads Huffman regions with refinement wrongly (the
        // instance count is taken from the refinement pixels, the refinement
        // data from the wrong place); poppler's decoder is the oracle there.
        expectSameAsOracle(t.build(), c.refine ? Oracle::Poppler : Oracle::Libjbig2dec);
    }
}

TEST(TextRegionDecoder, BottomLeftCornerPlacesTopRowHeightMinusOneAbove) {
    TextFile t;
    t.symbols = {solid(3, 5)};
    t.region = regionOf(40, 30, 0, 0);
    t.region.refCorner = 0;
    t.region.strips = {TextStrip{20, {inst(10, 0, 0)}}};
    TextPage page = renderTextPage(t.build());
    ASSERT_EQ(0, page.status);
    for (int64_t y = 0; y < 30; ++y)
        EXPECT_EQ(y >= 16 && y <= 20 ? 1 : 0, page.page.get(10, y)) << "row " << y;
    EXPECT_EQ(1, page.page.get(12, 16));
    EXPECT_EQ(0, page.page.get(13, 16));
}

TEST(TextRegionDecoder, SymbolsOutsideTheRegionAreClippedAndStillAdvance) {
    TextFile t;
    t.symbols = {solid(6, 2)};
    t.region = regionOf(16, 8, 0, 0);
    // At -4 (two columns visible), at -29 (none; the next S still moves on
    // from its right edge, -24), at 11 (five columns visible).
    t.region.strips = {TextStrip{0, {inst(-4, 0, 0), inst(-30, 0, 0), inst(35, 0, 0)}}};
    Bytes file = t.build();
    TextPage page = renderTextPage(file);
    ASSERT_EQ(0, page.status);
    for (int64_t x = 0; x < 16; ++x)
        EXPECT_EQ(x <= 1 || x >= 11 ? 1 : 0, page.page.get(x, 1)) << "x " << x;
    EXPECT_EQ(decodeWithLibjbig2dec(file).rows, page.page.rows);
}

TEST(TextRegionDecoder, MissingFinalOobIsAWarningOnlyUnderToleranceBitOne) {
    TextFile t;
    t.symbols = threeSymbols();
    t.region = regionOf(50, 40, 0, 0);
    t.region.strips = spreadStrips(0);
    t.region.dropLastOob = true;
    // Without the OOB the next decision decodes as some delta S value.
    Bytes file = t.build();
    TextPage tolerant = renderTextPage(file, 0x01);
    EXPECT_EQ(0, tolerant.status);
    EXPECT_NE(tolerant.reports.end(),
              std::find(tolerant.reports.begin(), tolerant.reports.end(),
                        "OOB signal at end of last symbol instance in text region is missing! "
                        "Attempting to continue decoding!"));
    t.region.dropLastOob = false;
    EXPECT_EQ(renderTextPage(t.build()).page.rows, tolerant.page.rows);
    TextPage strict = renderTextPage(file, 0x00);
    EXPECT_EQ(JB2_ERROR_INVALID_DATA, strict.status);
}

TEST(TextRegionDecoder, UnknownSymbolIsSkippedOnlyUnderToleranceBitEight) {
    TextFile t;
    t.symbols = threeSymbols();
    t.region = regionOf(50, 40, 0, 0);
    // Symbol 3 does not exist; the instances around it do.
    t.region.strips = {TextStrip{10, {inst(0, 0, 0), inst(2, 0, 3), inst(2, 0, 1)}}};
    Bytes file = t.build();
    TextPage skipping = renderTextPage(file, 0x09);
    ASSERT_EQ(0, skipping.status) << ::testing::PrintToString(skipping.reports);
    EXPECT_NE(skipping.reports.end(), std::find(skipping.reports.begin(), skipping.reports.end(),
                                                "Ignored symbol decoding failure! (Instance 1)"));
    // Frames of symbol 0 at x = 0 and of symbol 1 at 4 + 2 + 2 = 8 (the
    // skipped instance moved S by its delta only).
    EXPECT_EQ(1, skipping.page.get(0, 10));
    EXPECT_EQ(1, skipping.page.get(8, 10));
    EXPECT_EQ(1, skipping.page.get(16, 16));
    TextPage strict = renderTextPage(file, 0x01);
    EXPECT_EQ(JB2_ERROR_INVALID_DATA, strict.status);
    EXPECT_NE(strict.reports.end(), std::find(strict.reports.begin(), strict.reports.end(),
                                              "Unable to access symbol in text region!"));
}

TEST(TextRegionDecoder, AlternateIaidContextsDecodeTheSameRegion) {
    TextFile t;
    t.symbols = threeSymbols();
    t.region = regionOf(50, 40, 0, 0);
    t.region.refine = true;
    t.region.strips = refinedStrips(t.symbols);
    Bytes file = t.build();
    TextPage usual = renderTextPage(file, 0x01, 0);
    TextPage alternate = renderTextPage(file, 0x01, 1);
    ASSERT_EQ(0, usual.status);
    ASSERT_EQ(0, alternate.status);
    EXPECT_EQ(usual.page.rows, alternate.page.rows);
}

// Pages our encoder codes with symbols (dictionaries, text regions with
// refined instances, a generic region for the rest) come back exactly
// through the public decoding functions.
TEST(TextRegionDecoder, SymbolCodedPagesOfOurEncoderDecodeExactly) {
    paperon::test::ScopedTempDir dir;
    const Bitmap page = cropBitmap(ccittBitmap(1, dir), 0, 300, 1728, 300);
    for (unsigned long matching : {1ul, 2ul}) {
        SCOPED_TRACE(matching == 1 ? "class-based" : "sequential");
        Encoded coded = encodeWithApi(page, {{JB2_PROP_COMPRESS_SYMBOL_MATCHING, matching}},
                                      JB2_EXPORT_JBIG2_FILE);
        ASSERT_EQ(0, coded.status);
        ApiPage decoded = decodePageWithApi(coded.bytes);
        ASSERT_EQ(0, decoded.status) << ::testing::PrintToString(decoded.reports);
        EXPECT_EQ(page.rows, decoded.page.rows);
    }
}

// Cuts the coded data of the text region at many places (the segment length
// follows the cut): every cut gives a listed status or the whole page, under
// every tolerance, without leaks; the sanitizers watch the rest.
TEST(TextRegionDecoder, TruncatedRegionsFailCleanly) {
    for (bool huffman : {false, true}) {
        TextFile t;
        t.symbols = threeSymbols();
        t.region = regionOf(50, 40, 0, 0);
        t.region.huffman = huffman;
        t.region.huffmanFlags = kAllSecondTables;
        t.region.firstDt = 1;
        t.region.refine = true;
        t.region.logStrips = 1;
        t.region.strips = refinedStrips(t.symbols);
        Bytes region = textRegionData(t.region, t.symbols);
        DictSpec d;
        for (const Bitmap& b : t.symbols) d.classes.push_back({plainSymbol(b)});
        d.exportRuns = {0, 3};
        d.declaredExports = 3;
        Bytes dict = dictionaryData(d);
        for (size_t keep = 17; keep < region.size(); keep += 1 + keep / 16) {
            Jbig2FileBuilder f;
            f.pageInformation(64, 48);
            uint32_t n = f.addSegment(0, dict);
            f.addSegment(6, Bytes(region.begin(), region.begin() + static_cast<long>(keep)), {n});
            Bytes file = f.finish();
            for (unsigned long tolerance : {0x00ul, 0x01ul, 0x09ul}) {
                TextPage page = renderTextPage(file, tolerance);
                EXPECT_TRUE(IsListedStatus(page.status)) << keep << ": status " << page.status;
                if (page.status == 0) {
                    EXPECT_EQ(64u, page.page.width) << keep;
                    EXPECT_EQ(48u, page.page.height) << keep;
                }
            }
        }
    }
}

}  // namespace
}  // namespace jbig2test
