// Inputs the fuzzers found: each decodes to a status, quickly and without
// leaks, at the strict and the default tolerance. Then the bounds those
// inputs called for, each at its edge on streams made in the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "coders/mmr_decoder.h"
#include "coders/mq_decoder.h"
#include "jbig2dec_oracle.h"
#include "region_page_helper.h"
#include "symbol_dict_decoder_test_streams.h"
#include "test_support.h"

namespace fuzz_regression_test {

using namespace jbig2test;

namespace {

std::filesystem::path fuzzFixtures() { return paperon::test::fixtures("jbig2-fuzz"); }

bool reported(const std::vector<std::string>& reports, const std::string& text) {
    return std::find(reports.begin(), reports.end(), text) != reports.end();
}

// One arithmetic dictionary of the symbols (all exported) and one text
// region over them on a page the size of the region.
Bytes textPage(const std::vector<Bitmap>& symbols, const TextRegionSpec& region) {
    DictSpec d;
    for (const Bitmap& b : symbols) {
        if (d.classes.empty() || d.classes.back()[0].bitmap.height != b.height)
            d.classes.emplace_back();
        d.classes.back().push_back(plainSymbol(b));
    }
    d.exportRuns = {0, static_cast<uint32_t>(symbols.size())};
    d.declaredExports = static_cast<uint32_t>(symbols.size());
    Jbig2FileBuilder f;
    f.pageInformation(region.width, region.height);
    uint32_t dict = f.addSegment(0, dictionaryData(d));
    f.addSegment(6, textRegionData(region, symbols), {dict});
    return f.finish();
}

}  // namespace

TEST(FuzzRegressions, FoundInputsDecodeToAStatus) {
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(fuzzFixtures())) {
        if (entry.path().extension() != ".jb2") continue;
        ++seen;
        const Bytes file = paperon::test::readFile(entry.path());
        for (unsigned long tolerance : {0ul, 1ul, 0x1Ful}) {
            SCOPED_TRACE(entry.path().filename().string() + " at tolerance " +
                         std::to_string(tolerance));
            ApiPage page = decodePageWithApi(file, {.tolerance = tolerance});
            EXPECT_NE(kRowRefused, page.status) << "the page fitted the test's buffer";
            ExpectStatusOrWholePage(page, entry.path().filename().string());
        }
    }
    EXPECT_GE(seen, 9);
}

// The found input declares 13312 instances for a 101 x 50 region; the
// variant declares 5000, fewer than the region's pixels, so its decoder runs
// on until its arithmetic data has been exhausted for a million decisions.
TEST(FuzzRegressions, RefinedInstancesBeyondTheDataStopWithTheirCause) {
    struct Case {
        const char* file;
        const char* report;
    };
    const Case cases[] = {
        {"refined-instances-take-long.jb2",
         "Number of symbol instances exceeds the area of text region!"},
        {"refined-instances-past-data-end.jb2",
         "MQ data ended long before the bitmap was complete!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ApiPage page =
            decodePageWithApi(paperon::test::readFile(fuzzFixtures() / c.file), {.tolerance = 1});
        EXPECT_EQ(JB2_ERROR_INVALID_DATA, page.status);
        EXPECT_TRUE(reported(page.reports, c.report)) << ::testing::PrintToString(page.reports);
    }
}

TEST(FuzzRegressions, InstanceCountIsBoundedByTheRegionArea) {
    const std::vector<Bitmap> symbols = {solid(2, 2)};
    TextRegionSpec region = regionOf(3, 2, 0, 0);
    region.strips = {TextStrip{0, {inst(0, 0, 0), inst(0, 0, 0)}}};
    region.combOp = 2;  // XOR: instances on one place are legal, if pointless
    for (uint32_t declared : {6u, 7u}) {
        SCOPED_TRACE("declared instances " + std::to_string(declared));
        region.declaredInstances = declared;
        ApiPage page = decodePageWithApi(textPage(symbols, region));
        if (declared == 6) {
            // The data holds two instances; the rest is a missing OOB at most.
            EXPECT_NE(JB2_ERROR_INVALID_DATA, page.status)
                << ::testing::PrintToString(page.reports);
            EXPECT_FALSE(reported(page.reports,
                                  "Number of symbol instances exceeds the area of text region!"));
        } else {
            EXPECT_EQ(JB2_ERROR_INVALID_DATA, page.status);
            EXPECT_TRUE(reported(page.reports,
                                 "Number of symbol instances exceeds the area of text region!"));
        }
    }
}

// A refined instance may grow by up to the region's size in each direction
// (drawn clipped, as libjbig2dec draws it); one pixel more is refused.
TEST(FuzzRegressions, RefinedInstanceSizeIsBoundedBySymbolAndRegion) {
    const std::vector<Bitmap> symbols = {makeSymbol(5, 7, 1)};
    const uint32_t width = 20, height = 12;
    struct Case {
        int64_t rdw, rdh;
        bool accepted;
    };
    for (const Case& c :
         {Case{20, 0, true}, Case{0, 12, true}, Case{21, 0, false}, Case{0, 13, false}}) {
        SCOPED_TRACE("rdw " + std::to_string(c.rdw) + " rdh " + std::to_string(c.rdh));
        TextRegionSpec region = regionOf(width, height, 0, 0);
        region.refine = true;
        TextInstance in = inst(1, 0, 0, true, c.rdw, c.rdh, 0, 0);
        in.refined = refinedFrom(symbols[0], c.rdw, c.rdh, c.rdw >> 1, c.rdh >> 1, 3);
        region.strips = {TextStrip{2, {inst(0, 0, 0), in}}};
        const Bytes file = textPage(symbols, region);
        ApiPage page = decodePageWithApi(file, {.tolerance = 0});
        if (c.accepted) {
            ASSERT_EQ(0, page.status) << ::testing::PrintToString(page.reports);
            EXPECT_EQ(decodeWithLibjbig2dec(file).rows, page.page.rows);
        } else {
            EXPECT_EQ(JB2_ERROR_INVALID_DATA, page.status);
            EXPECT_TRUE(reported(page.reports,
                                 "Refined symbol instance larger than its symbol and the text "
                                 "region!"))
                << ::testing::PrintToString(page.reports);
        }
    }
}

// Past its data the decoder is fed 0xFF00; on one context that drives the
// state to its smallest probability, where a renormalisation (and so a feed)
// comes only every few thousand decisions. The decision count stops it: past
// the end it may take what the bitmap it was decoding then still needed
// (within a ceiling) and a spare, and not one decision more.
TEST(FuzzRegressions, DecoderPastItsDataEndTakesWhatItsBitmapStillNeeds) {
    SinkFixture f;
    JB2_Render_Context_S context{f.memory(), f.sink(), 0};
    const unsigned char data[] = {0x12, 0x34, 0xFF, 0xAC};
    // Decisions of the bitmap announced before the data: none, a page's
    // worth, and far beyond the ceiling.
    for (uint64_t bitmap : {uint64_t{0}, uint64_t{1} << 22, uint64_t{1} << 40}) {
        SCOPED_TRACE("bitmap of " + std::to_string(bitmap) + " decisions");
        JB2_MQ_Decoder_S* mq = nullptr;
        ASSERT_EQ(0, JB2_MQ_Decoder_New(&mq, &context, 16, 0, data, sizeof data));
        JB2_MQ_Decoder_Expect_Bitmap(mq, bitmap);
        while (mq->overrun == 0) JB2_MQ_Decoder_Get_Bit(mq, 0);
        const uint64_t left = bitmap > mq->decisionsAtEnd ? bitmap - mq->decisionsAtEnd : 0;
        const uint64_t allowed =
            kJB2MQSpareDecisionsPastEnd + std::min(left, kJB2MQMaxBitmapDecisionsPastEnd);
        EXPECT_EQ(allowed, mq->pastEndAllowed);
        // Running the ceiling out would only cost the test time.
        if (left < kJB2MQMaxBitmapDecisionsPastEnd) {
            while (!JB2_MQ_Decoder_Exhausted(mq) && mq->decisions < 4 * allowed)
                JB2_MQ_Decoder_Get_Bit(mq, 0);
            EXPECT_TRUE(JB2_MQ_Decoder_Exhausted(mq));
            EXPECT_EQ(allowed + 1, mq->decisions - mq->decisionsAtEnd);
        }
        JB2_MQ_Decoder_Delete(&mq, f.memory());
    }
}

// Halftone regions with HDEFPIXEL 1, their patterns drawn with AND (232,70
// to 352,200) and with XNOR (232,200 to 352,320): the region starts black
// before its patterns are drawn, and the page is the corpus's own bitmap.
// libjbig2dec 0.19 starts it white and differs in those regions only; with
// their HDEFPIXEL bits (bytes 613 and 850) cleared, the two decoders agree.
TEST(FuzzRegressions, HalftoneWithBlackDefaultPixelStartsBlack) {
    const Bytes fixture =
        paperon::test::readFile(fuzzFixtures() / "peer-draws-halftone-on-white.jb2");
    const size_t kDefaultPixelFlags[] = {613, 850};
    for (bool cleared : {false, true}) {
        SCOPED_TRACE(cleared ? "HDEFPIXEL cleared" : "as found");
        Bytes file = fixture;
        for (size_t at : kDefaultPixelFlags) {
            ASSERT_EQ(0x80, file.at(at) & 0x80);
            if (cleared) file[at] &= 0x7F;
        }
        const ApiPage ours = decodePageWithApi(file, {.tolerance = 0});
        ASSERT_EQ(0, ours.status) << ::testing::PrintToString(ours.reports);
        const Bitmap peer = decodeWithLibjbig2dec(file);
        ASSERT_EQ(ours.page.width, peer.width);
        ASSERT_EQ(ours.page.height, peer.height);
        uint64_t inside = 0, outside = 0;
        for (int64_t y = 0; y < static_cast<int64_t>(peer.height); ++y)
            for (int64_t x = 0; x < static_cast<int64_t>(peer.width); ++x)
                if (ours.page.get(x, y) != peer.get(x, y))
                    ++(x >= 232 && x < 352 && y >= 70 && y < 320 ? inside : outside);
        EXPECT_EQ(0u, outside);
        if (cleared)
            EXPECT_EQ(0u, inside);
        else
            EXPECT_GT(inside, 1000u);
    }
}

// A region is drawn on the page its header names (35, which has no page
// information, or 0, which is no page), not on the page being decoded.
TEST(FuzzRegressions, RegionsOfOtherPagesLeavePageOneWhite) {
    for (const char* name : {"region-of-another-page.jb2", "region-of-no-page.jb2"}) {
        SCOPED_TRACE(name);
        const Bytes file = paperon::test::readFile(fuzzFixtures() / name);
        ApiPage page = decodePageWithApi(file, {.tolerance = 0});
        ASSERT_EQ(0, page.status) << ::testing::PrintToString(page.reports);
        ASSERT_EQ(101u, page.page.width);
        EXPECT_TRUE(std::all_of(page.page.rows.begin(), page.page.rows.end(),
                                [](unsigned char b) { return b == 0; }));
    }
    const Bytes file = paperon::test::readFile(fuzzFixtures() / "region-of-another-page.jb2");
    EXPECT_TRUE(reported(decodePageWithApi(file, {.tolerance = 0}).reports,
                         "Incorrect number of pages indicated!"));
    // Page 35 exists by count but has no page information to decode it with.
    EXPECT_EQ(JB2_ERROR_INVALID_ARGUMENT,
              decodePageWithApi(file, {.tolerance = 0, .page = 34}).status);
}

// The page does not let regions override its operator (AND), so the region's
// own XOR is not used: AND onto the white page leaves it white.
TEST(FuzzRegressions, RegionUsesThePageOperatorWhenItMayNotOverride) {
    const Bytes file =
        paperon::test::readFile(fuzzFixtures() / "region-operator-not-overridable.jb2");
    ApiPage page = decodePageWithApi(file, {.tolerance = 0});
    ASSERT_EQ(0, page.status) << ::testing::PrintToString(page.reports);
    ASSERT_EQ(128u, page.page.width);
    EXPECT_TRUE(std::all_of(page.page.rows.begin(), page.page.rows.end(),
                            [](unsigned char b) { return b == 0; }));
    const Bitmap peer = decodeWithLibjbig2dec(file);
    EXPECT_TRUE(std::any_of(peer.rows.begin(), peer.rows.end(), [](unsigned char b) {
        return b != 0;
    })) << "the peer draws the region with its own operator";
}

// Arithmetic data no encoder writes: in row 42 a byte read carries the code
// value to the top of its interval. From there on libjbig2dec, which keeps
// the code register complemented, decodes other pixels; the standard gives
// no result for such data. The page is the one a plain decoder written from
// the standard's flowcharts (pixel by pixel, C as the offset into the
// interval) gives, kept as a PBM beside the input; libjbig2dec agrees with
// it above row 42. The MQ decoder counts the read in the document, which is
// how the differential target tells this case apart; data a coder wrote
// never raises the count.
TEST(FuzzRegressions, CodeValueLeavingItsIntervalIsCountedAndDecodedAsDirectRegister) {
    const Bytes file =
        paperon::test::readFile(fuzzFixtures() / "mq-code-value-leaves-interval.jb2");
    Pbm expected;
    ASSERT_TRUE(parsePbm(
        paperon::test::readFile(fuzzFixtures() / "mq-code-value-leaves-interval.pbm"), &expected));
    for (unsigned long tolerance : {0ul, 1ul}) {
        ApiPage page = decodePageWithApi(file, {.tolerance = tolerance});
        ASSERT_EQ(0, page.status) << ::testing::PrintToString(page.reports);
        ASSERT_EQ(141u, page.page.width);
        ASSERT_EQ(50u, page.page.height);
        EXPECT_EQ(expected.rows, page.page.rows);
        EXPECT_GT(page.decodeCounts.mqOutsideInterval, 0u);
        EXPECT_EQ(0u, page.decodeCounts.mmrEdgePasses);
    }
    const Bitmap peer = decodeWithLibjbig2dec(file);
    ASSERT_EQ(expected.rows.size(), peer.rows.size());
    const size_t stride = (141 + 7) / 8;
    EXPECT_TRUE(
        std::equal(peer.rows.begin(), peer.rows.begin() + 42 * stride, expected.rows.begin()));
    EXPECT_NE(peer.rows, expected.rows);

    const Bitmap bitmap = makePage(203, 77, 5);
    for (unsigned tmpl = 0; tmpl < 4; ++tmpl)
        for (bool tpgdon : {false, true}) {
            Jbig2FileBuilder f;
            f.pageInformation(203, 77);
            f.addSegment(38,
                         genericRegionData(bitmap, 0, 0, {tmpl, tpgdon, true, nominalAt(tmpl)}));
            ApiPage page = decodePageWithApi(f.finish(), {.tolerance = 0});
            ASSERT_EQ(0, page.status);
            EXPECT_EQ(bitmap.rows, page.page.rows);
            EXPECT_EQ(0u, page.decodeCounts.mqOutsideInterval);
        }
}

// An MMR region (101 x 50, XOR) whose row 27 ends with a pass code at the
// right edge, which no encoder writes. We read the V0 that follows as row
// 27's last code; libjbig2dec (and libtiff's group 4 decoder) end the row at
// the pass and read that V0 as row 28's first. The rows above agree.
TEST(FuzzRegressions, MmrPassToTheRightEdgeIsCountedAndReadsTheV0After) {
    const Bytes file = paperon::test::readFile(fuzzFixtures() / "mmr-pass-to-the-edge.jb2");
    Bitmap ours;
    for (unsigned long tolerance : {0ul, 1ul}) {
        ApiPage page = decodePageWithApi(file, {.tolerance = tolerance});
        ASSERT_EQ(0, page.status) << ::testing::PrintToString(page.reports);
        ASSERT_EQ(101u, page.page.width);
        ASSERT_EQ(50u, page.page.height);
        EXPECT_GT(page.decodeCounts.mmrEdgePasses, 0u);
        EXPECT_EQ(0u, page.decodeCounts.mqOutsideInterval);
        ours = page.page;
    }
    const Bitmap peer = decodeWithLibjbig2dec(file);
    ASSERT_EQ(ours.rows.size(), peer.rows.size());
    const size_t stride = (101 + 7) / 8;
    EXPECT_TRUE(std::equal(peer.rows.begin(), peer.rows.begin() + 28 * stride, ours.rows.begin()));
    EXPECT_FALSE(std::equal(peer.rows.begin() + 28 * stride, peer.rows.begin() + 29 * stride,
                            ours.rows.begin() + 28 * stride));
}

// An MMR region (141 x 50) whose row 15 has an extension code at x 94 (the
// uncompressed mode's, which no encoder of ours writes). The rest of the row
// takes the current colour, black here, and decoding goes on with the next
// row; libjbig2dec ends the region there and leaves the rows below white,
// libtiff's group 4 decoder refuses the row. The rows above agree.
TEST(FuzzRegressions, MmrExtensionCodeIsCountedAndEndsTheLineInItsColour) {
    const Bytes file = paperon::test::readFile(fuzzFixtures() / "mmr-extension-code.jb2");
    const size_t stride = (141 + 7) / 8;
    Bitmap ours;
    for (unsigned long tolerance : {0ul, 1ul}) {
        ApiPage page = decodePageWithApi(file, {.tolerance = tolerance});
        ASSERT_EQ(0, page.status) << ::testing::PrintToString(page.reports);
        ASSERT_EQ(141u, page.page.width);
        ASSERT_EQ(50u, page.page.height);
        EXPECT_GT(page.decodeCounts.mmrExtensions, 0u);
        EXPECT_EQ(0u, page.decodeCounts.mmrEdgePasses);
        ours = page.page;
    }
    for (int64_t x = 94; x < 141; ++x) EXPECT_TRUE(ours.get(x, 15)) << x;
    const Bitmap peer = decodeWithLibjbig2dec(file);
    ASSERT_EQ(ours.rows.size(), peer.rows.size());
    EXPECT_TRUE(std::equal(peer.rows.begin(), peer.rows.begin() + 15 * stride, ours.rows.begin()));
    EXPECT_TRUE(std::all_of(peer.rows.begin() + 16 * stride, peer.rows.end(),
                            [](unsigned char b) { return b == 0; }));
    // Data our encoder writes has no extension code.
    Jbig2FileBuilder f;
    const Bitmap bitmap = makePage(203, 77, 5);
    Bytes region = regionHeader(203, 77, 0, 0, 0);
    region.push_back(1);  // MMR
    const Bytes coded = mmrCoded(bitmap);
    region.insert(region.end(), coded.begin(), coded.end());
    f.pageInformation(203, 77);
    f.addSegment(38, region);
    ApiPage page = decodePageWithApi(f.finish(), {.tolerance = 0});
    ASSERT_EQ(0, page.status);
    EXPECT_EQ(bitmap.rows, page.page.rows);
    EXPECT_EQ(0u, page.decodeCounts.mmrExtensions);
}

// The dictionary declares 131079 new symbols and its data fails at the
// fourth: records are made as symbols are decoded, so the count costs a
// table of slots, not a record each; the failure is the same.
// A page information and a generic region of the whole page, then end of
// page and end of file.
Bytes pageOf(const Bitmap& drawn) {
    SegmentWriter w;
    w.page(static_cast<uint32_t>(drawn.width), static_cast<uint32_t>(drawn.height));
    w.add(38, genericRegionData(drawn, 0, 0, {0, false, true, nominalAt(0)}));
    return w.finish();
}

// The same with a generic region of another bitmap for the page after its
// end of page: before or after the end of file.
Bytes pageEndedBefore(const Bitmap& drawn, const Bitmap& after, bool endOfFileFirst) {
    SegmentWriter w;
    w.page(static_cast<uint32_t>(drawn.width), static_cast<uint32_t>(drawn.height));
    w.add(38, genericRegionData(drawn, 0, 0, {0, false, true, nominalAt(0)}));
    w.add(49, {});
    if (endOfFileFirst) w.add(51, {}, 0xFFFFFFFE, 0);
    w.add(38, genericRegionData(after, 0, 0, {0, false, true, nominalAt(0)}));
    if (!endOfFileFirst) w.add(51, {}, 0xFFFFFFFE, 0);
    return w.bytes();
}

// A region of page 1 after its end-of-page segment, which no encoder writes:
// the page ends there, so the region is not drawn but counted in the
// document (the differential target lets such pages pass). libjbig2dec draws
// it on the finished page. The page is the one libjbig2dec gives for the
// file without the region.
TEST(FuzzRegressions, RegionAfterThePageEndIsCountedAndNotDrawn) {
    const Bitmap drawn = makePage(37, 9, 3), after = makePage(37, 9, 4);
    const Bytes file = pageEndedBefore(drawn, after, false);
    for (unsigned long tolerance : {0ul, 1ul}) {
        ApiPage page = decodePageWithApi(file, {.tolerance = tolerance});
        ASSERT_EQ(0, page.status) << ::testing::PrintToString(page.reports);
        EXPECT_EQ(drawn.rows, page.page.rows);
        EXPECT_EQ(1u, page.decodeCounts.regionsAfterPageEnd);
    }
    const Bytes without = pageOf(drawn);
    EXPECT_EQ(drawn.rows, decodeWithLibjbig2dec(without).rows);
    EXPECT_EQ(0u, decodePageWithApi(without, {.tolerance = 0}).decodeCounts.regionsAfterPageEnd);
    EXPECT_NE(drawn.rows, decodeWithLibjbig2dec(file).rows) << "the peer draws it";
}

// The end-of-file segment ends the file: a region after it is never read
// (nor counted). libjbig2dec reads on and draws it on page 1, so the
// differential target hands it the file only up to the end-of-file segment,
// where the two agree.
TEST(FuzzRegressions, SegmentsAfterTheEndOfFileAreNotRead) {
    const Bitmap drawn = makePage(37, 9, 3), after = makePage(37, 9, 4);
    const Bytes file = pageEndedBefore(drawn, after, true);
    for (unsigned long tolerance : {0ul, 1ul}) {
        ApiPage page = decodePageWithApi(file, {.tolerance = tolerance});
        ASSERT_EQ(0, page.status) << ::testing::PrintToString(page.reports);
        EXPECT_EQ(drawn.rows, page.page.rows);
        EXPECT_EQ(0u, page.decodeCounts.regionsAfterPageEnd);
    }
    const Bytes cut = pageOf(drawn);
    ASSERT_LT(cut.size(), file.size());
    ASSERT_TRUE(std::equal(cut.begin(), cut.end(), file.begin()));
    EXPECT_EQ(drawn.rows, decodeWithLibjbig2dec(cut).rows);
    EXPECT_NE(drawn.rows, decodeWithLibjbig2dec(file).rows) << "the peer reads on";
}

TEST(FuzzRegressions, DeclaredSymbolsCostNoRecordUntilDecoded) {
    const Bytes file = paperon::test::readFile(fuzzFixtures() / "symbols-declared-beyond-data.jb2");
    for (unsigned long tolerance : {0ul, 1ul}) {
        SCOPED_TRACE(tolerance);
        ApiPage page = decodePageWithApi(file, {.tolerance = tolerance});
        EXPECT_EQ(JB2_ERROR_INVALID_DATA, page.status);
        EXPECT_TRUE(reported(page.reports, "Invalid delta width for dictionary symbol!"));
        EXPECT_LT(page.allocations, 1000u);
    }
}

// A text region of no instances is still its default pixel all over and is
// combined onto the page: the found input (default pixel 1, XOR, on a white
// page) turns the page black. Then each operator on streams made here: only
// where the default pixel leaves the page alone may the region be skipped.
TEST(FuzzRegressions, TextRegionWithoutInstancesIsDrawnInItsDefaultPixel) {
    const Bytes found =
        paperon::test::readFile(fuzzFixtures() / "empty-text-region-default-black.jb2");
    ApiPage page = decodePageWithApi(found, {.tolerance = 0});
    ASSERT_EQ(0, page.status) << ::testing::PrintToString(page.reports);
    ASSERT_EQ(101u, page.page.width);
    ASSERT_EQ(50u, page.page.height);
    EXPECT_EQ(decodeWithLibjbig2dec(found).rows, page.page.rows);
    EXPECT_NE(0, page.page.rows[0]);

    const std::vector<Bitmap> symbols = {solid(2, 2)};
    for (unsigned op = 0; op < 5; ++op)
        for (unsigned defaultPixel : {0u, 1u}) {
            SCOPED_TRACE("operator " + std::to_string(op) + " default pixel " +
                         std::to_string(defaultPixel));
            // A black page of 20 x 9 whose regions may override its operator;
            // the region reaches over its right and bottom edges.
            DictSpec d;
            d.classes = {{plainSymbol(symbols[0])}};
            d.exportRuns = {0, 1};
            d.declaredExports = 1;
            TextRegionSpec region = regionOf(16, 6, 9, 5);
            region.op = static_cast<unsigned char>(op);
            region.defaultPixel = defaultPixel;
            region.declaredInstances = 0;
            Jbig2FileBuilder f;
            f.pageInformation(20, 9, 0x44);
            uint32_t dict = f.addSegment(0, dictionaryData(d));
            f.addSegment(6, textRegionData(region, symbols), {dict});
            const Bytes file = f.finish();
            ApiPage ours = decodePageWithApi(file, {.tolerance = 0});
            ASSERT_EQ(0, ours.status) << ::testing::PrintToString(ours.reports);
            EXPECT_EQ(decodeWithLibjbig2dec(file).rows, ours.page.rows);
        }
}

// A page of unknown height (0xFFFFFFFF, striped) is as tall as its last
// end-of-stripe row says; the found input has none and gives one row.
// libjbig2dec leaves such a page as tall as its largest stripe (32767 rows
// here), so only the rows both have are compared. An end of stripe too short
// to hold its row was read on into the next segment's header.
TEST(FuzzRegressions, PageOfUnknownHeightEndsAtItsLastStripe) {
    const Bytes found =
        paperon::test::readFile(fuzzFixtures() / "unknown-height-without-end-of-stripe.jb2");
    ApiPage page = decodePageWithApi(found, {.tolerance = 0});
    ASSERT_EQ(0, page.status) << ::testing::PrintToString(page.reports);
    EXPECT_EQ(33u, page.page.width);
    EXPECT_EQ(1u, page.page.height);
    const Bitmap peer = decodeWithLibjbig2dec(found);
    ASSERT_EQ(33u, peer.width);
    EXPECT_EQ(32767u, peer.height);
    EXPECT_TRUE(std::equal(page.page.rows.begin(), page.page.rows.end(), peer.rows.begin()));

    struct Stripe {
        uint32_t y;
        Bytes endOfStripe;  // the segment's data: the end row, or less
    };
    struct Case {
        const char* name;
        std::vector<Stripe> stripes;
        uint64_t height;
    };
    auto row = [](uint32_t r) {
        Bytes b;
        put32(b, r);
        return b;
    };
    const Case cases[] = {
        {"one stripe", {{0, row(9)}}, 10},
        {"two stripes", {{0, row(9)}, {10, row(19)}}, 20},
        {"end of stripe without its row", {{0, {}}}, 1},
        {"end of stripe of two bytes", {{0, {0, 0}}}, 1},
    };
    const Bitmap region = makePage(40, 10, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes info;
        put32(info, 40);
        put32(info, 0xFFFFFFFF);
        put32(info, 0);
        put32(info, 0);
        info.insert(info.end(), {0, 0x80, 0x10});  // striped, stripes up to 16 rows
        Jbig2FileBuilder f;
        f.addSegment(48, info);
        for (const Stripe& s : c.stripes) {
            f.addSegment(38, genericRegionData(region, 0, s.y, {0, false, true, nominalAt(0)}));
            f.addSegment(50, s.endOfStripe);
        }
        const Bytes file = f.finish();
        ApiPage ours = decodePageWithApi(file, {.tolerance = 0});
        ASSERT_EQ(0, ours.status) << ::testing::PrintToString(ours.reports);
        ASSERT_EQ(c.height, ours.page.height);
        // libjbig2dec refuses the short ones.
        if (c.stripes.back().endOfStripe.size() < 4) continue;
        const Bitmap theirs = decodeWithLibjbig2dec(file);
        ASSERT_GE(theirs.height, c.height);
        EXPECT_TRUE(std::equal(ours.page.rows.begin(), ours.page.rows.end(), theirs.rows.begin()));
        EXPECT_NE(Bytes(ours.page.rows.size()), ours.page.rows) << "the regions were drawn";
    }
}

// Two inputs that took seconds a run, kept apart from the sweep above (which
// decodes every file at three tolerances) and decoded once each here. A page
// 1 pixel wide and 2^24 rows high is within the decode target's area bound,
// and delivering every row took two seconds under the fuzzer: the target now
// skips pages of more than 65,536 rows, and those rows alone decode at once
// (libjbig2dec refuses the page's colour flag). A symbol 1 x 42,563,425 pixels is decoded
// row by row until its arithmetic data has been exhausted for a million
// decisions, which is the bound.
TEST(FuzzRegressions, SlowFoundInputsStopAtTheirBounds) {
    const std::filesystem::path slow = fuzzFixtures() / "slow";
    const Bytes tall = paperon::test::readFile(slow / "page-one-pixel-wide.jb2");
    const unsigned long kTargetRows = 65536;
    ApiPage page =
        decodePageWithApi(tall, {.tolerance = 1, .x0 = 0, .x1 = 1, .y0 = 0, .y1 = kTargetRows});
    ASSERT_EQ(0, page.status) << ::testing::PrintToString(page.reports);
    EXPECT_EQ(kTargetRows, page.rowsDelivered);

    page = decodePageWithApi(paperon::test::readFile(slow / "symbol-one-pixel-wide.jb2"),
                             {.tolerance = 0});
    EXPECT_EQ(JB2_ERROR_INVALID_DATA, page.status);
    EXPECT_TRUE(reported(page.reports, "MQ data ended long before the bitmap was complete!"))
        << ::testing::PrintToString(page.reports);
}

}  // namespace fuzz_regression_test
