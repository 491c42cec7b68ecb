// Arithmetic text regions with refinement: a fax page of text whose
// instances are mostly refined from their symbols, and refinement adaptive
// pixels that reach rows away from the current one, each decoded as
// libjbig2dec decodes it.
#include <gtest/gtest.h>

#include "encoder_test_support.h"
#include "jbig2dec_oracle.h"
#include "mq_test_encoder.h"
#include "region_page_helper.h"
#include "symbol_dict_decoder_test_streams.h"

namespace jbig2test {
namespace {

struct Page {
    Bytes file;
    uint64_t refined = 0;
};

// A 1728 x 2339 page of text lines from one dictionary; three instances in
// four are refined, either exact copies at offset 0,0 or resized copies
// with a few flipped pixels.
Page refinedTextPage(unsigned symbolCount, unsigned instanceCount, bool exact, unsigned rtemplate) {
    std::mt19937 rng(24);
    std::vector<Bitmap> symbols;
    for (unsigned i = 0; i < symbolCount; ++i)
        symbols.push_back(makeSymbol(6 + rng() % 22, 8 + rng() % 24, i + 1));
    std::stable_sort(symbols.begin(), symbols.end(),
                     [](const Bitmap& a, const Bitmap& b) { return a.height < b.height; });
    TextRegionSpec r = regionOf(1728, 2339, 0, 0);
    r.refine = true;
    r.rtemplate = rtemplate;
    Page out;
    unsigned placed = 0;
    while (placed < instanceCount) {
        TextStrip s;
        s.dt = r.strips.empty() ? 60 : 40;
        int64_t x = 0;
        while (placed < instanceCount) {
            uint32_t id = static_cast<uint32_t>(rng() % symbolCount);
            int64_t gap = 2 + static_cast<int64_t>(rng() % 12);
            if (x + gap + static_cast<int64_t>(symbols[id].width) > 1700) break;
            bool refine = rng() % 4 != 0;
            int64_t rdw = exact ? 0 : static_cast<int64_t>(rng() % 5) - 2;
            int64_t rdh = exact ? 0 : static_cast<int64_t>(rng() % 5) - 2;
            TextInstance in = inst(s.instances.empty() ? 40 + gap : gap, 0, id, refine, rdw, rdh);
            if (refine) {
                in.refined = exact ? symbols[id]
                                   : refinedFrom(symbols[id], rdw, rdh, rdw >> 1, rdh >> 1, placed);
                ++out.refined;
            }
            s.instances.push_back(in);
            x += gap + static_cast<int64_t>(symbols[id].width);
            ++placed;
        }
        r.strips.push_back(s);
    }
    DictSpec d;
    for (const Bitmap& b : symbols) {
        if (d.classes.empty() || d.classes.back()[0].bitmap.height != b.height)
            d.classes.emplace_back();
        d.classes.back().push_back(plainSymbol(b));
    }
    d.exportRuns = {0, symbolCount};
    d.declaredExports = symbolCount;
    Jbig2FileBuilder f;
    f.pageInformation(1728, 2339);
    uint32_t dict = f.addSegment(0, dictionaryData(d));
    f.addSegment(6, textRegionData(r, symbols), {dict});
    out.file = f.finish();
    return out;
}

// Refinement template 0 context with the adaptive pixels at ra (RA1, RA2);
// the reference sits at (dx, dy) in the target's coordinates.
uint32_t refineContext(const Bitmap& t, const Bitmap& r, int64_t x, int64_t y, int64_t dx,
                       int64_t dy, const signed char ra[4]) {
    auto R = [&](int64_t u, int64_t v) { return static_cast<uint32_t>(r.get(u - dx, v - dy)); };
    auto T = [&](int64_t u, int64_t v) { return static_cast<uint32_t>(t.get(u, v)); };
    return T(x - 1, y) | T(x + 1, y - 1) << 1 | T(x, y - 1) << 2 | T(x + ra[0], y + ra[1]) << 3 |
           R(x + 1, y + 1) << 4 | R(x, y + 1) << 5 | R(x - 1, y + 1) << 6 | R(x + 1, y) << 7 |
           R(x, y) << 8 | R(x - 1, y) << 9 | R(x + 1, y - 1) << 10 | R(x, y - 1) << 11 |
           R(x + ra[2], y + ra[3]) << 12;
}

// Three strips of six instances, refined (all, or about half) with size
// changes and offsets of -1 to 1, coded by the test's own MQ coder with the
// refinement adaptive pixels at ra.
Bytes handTextFile(const signed char ra[4], bool allRefined) {
    std::vector<Bitmap> symbols = {makeSymbol(5, 7, 1), makeSymbol(9, 7, 2), makeSymbol(12, 10, 3)};
    DictSpec d;
    d.classes = {{plainSymbol(symbols[0]), plainSymbol(symbols[1])}, {plainSymbol(symbols[2])}};
    d.exportRuns = {0, 3};
    d.declaredExports = 3;
    MqTestEncoder e;
    e.encodeInteger(kJB2ContextIADT, 0);
    uint32_t count = 0;
    std::mt19937 rng(7);
    for (int strip = 0; strip < 3; ++strip) {
        e.encodeInteger(kJB2ContextIADT, 12);
        for (int i = 0; i < 6; ++i, ++count) {
            e.encodeInteger(i == 0 ? kJB2ContextIAFS : kJB2ContextIADS, i == 0 ? 2 : 1);
            uint32_t id = rng() % 3;
            e.encodeIaid(kJB2ContextIAIDBase, id, 2);
            bool refine = allRefined || rng() % 2;
            e.encodeInteger(kJB2ContextIARI, refine);
            if (!refine) continue;
            int64_t rdw = static_cast<int64_t>(rng() % 3) - 1,
                    rdh = static_cast<int64_t>(rng() % 3) - 1;
            int64_t rdx = static_cast<int64_t>(rng() % 3) - 1,
                    rdy = static_cast<int64_t>(rng() % 3) - 1;
            e.encodeInteger(kJB2ContextIARDW, rdw);
            e.encodeInteger(kJB2ContextIARDH, rdh);
            e.encodeInteger(kJB2ContextIARDX, rdx);
            e.encodeInteger(kJB2ContextIARDY, rdy);
            int64_t dx = (rdw >> 1) + rdx, dy = (rdh >> 1) + rdy;
            Bitmap t = refinedFrom(symbols[id], rdw, rdh, dx, dy, count);
            for (int64_t y = 0; y < static_cast<int64_t>(t.height); ++y)
                for (int64_t x = 0; x < static_cast<int64_t>(t.width); ++x)
                    e.encode(static_cast<uint32_t>(kJB2ContextRefinement) +
                                 refineContext(t, symbols[id], x, y, dx, dy, ra),
                             t.get(x, y));
        }
        e.encodeInteger(kJB2ContextIADS, 0, true);
    }
    Bytes data;
    put32(data, 60), put32(data, 40), put32(data, 0), put32(data, 0);
    data.push_back(0);
    put16(data, 0x0012);  // SBREFINE, top left, template 0
    for (int k = 0; k < 4; ++k) data.push_back(static_cast<unsigned char>(ra[k]));
    put32(data, count);
    Bytes coded = e.finish();
    data.insert(data.end(), coded.begin(), coded.end());
    Jbig2FileBuilder f;
    f.pageInformation(60, 40);
    uint32_t dict = f.addSegment(0, dictionaryData(d));
    f.addSegment(6, data, {dict});
    return f.finish();
}

// RA2 two rows above reads the reference row that an offset of -2 moves
// there; the others stay within a row or move RA1 only.
TEST(TextRegionRefinement, AdaptivePixelsAwayFromTheRowMatchLibjbig2dec) {
    const signed char cases[][4] = {{-1, -1, -1, -1}, {-2, -1, -1, -1}, {-1, -1, 1, -2},
                                    {-3, -2, 0, 2},   {1, -1, -2, 1},   {-1, -1, 0, -5}};
    for (const auto& ra : cases)
        for (bool all : {false, true}) {
            SCOPED_TRACE(std::to_string(ra[0]) + "," + std::to_string(ra[1]) + " " +
                         std::to_string(ra[2]) + "," + std::to_string(ra[3]) + (all ? " all" : ""));
            Bytes file = handTextFile(ra, all);
            TextPage ours = renderTextPage(file);
            ASSERT_EQ(0, ours.status) << ::testing::PrintToString(ours.reports);
            Bitmap theirs = decodeWithLibjbig2dec(file);
            ASSERT_GT(theirs.width, 0u);
            EXPECT_TRUE(theirs.rows == ours.page.rows);
        }
}

// 226 symbols, 1,604 instances: the skewed refinement contexts of in-place
// copies must not be taken for data that ended early.
TEST(TextRegionRefinement, PageOfRefinedInstancesMatchesLibjbig2dec) {
    for (unsigned rtemplate : {0u, 1u})
        for (bool exact : {true, false}) {
            SCOPED_TRACE(std::string(exact ? "exact copies" : "resized copies with flips") +
                         ", template " + std::to_string(rtemplate));
            Page p = refinedTextPage(226, 1604, exact, rtemplate);
            ASSERT_GT(p.refined, 1000u);
            TextPage ours = renderTextPage(p.file);
            ASSERT_EQ(0, ours.status) << ::testing::PrintToString(ours.reports);
            Bitmap theirs = decodeWithLibjbig2dec(p.file);
            ASSERT_GT(theirs.width, 0u);
            EXPECT_TRUE(theirs.rows == ours.page.rows);
        }
}

}  // namespace
}  // namespace jbig2test
