// Symbol dictionary decoding: dictionaries made with our own coders are shown
// by a text region and decoded by our renderers and by an independent decoder
// (libjbig2dec, or poppler where libjbig2dec fails); plus tolerance, export
// and damaged-data cases.
#include "decode/symbol_dict_decoder.h"

#include <gtest/gtest.h>

#include "jbig2dec_oracle.h"
#include "symbol_dict_decoder_test_streams.h"

namespace jbig2test {
namespace {

uint64_t countOf(const DictSpec& d) {
    uint64_t n = 0;
    for (const auto& c : d.classes) n += c.size();
    return n;
}

// All new symbols exported, in order.
void exportAll(DictSpec* d) {
    uint32_t n = static_cast<uint32_t>(d->imported.size() + countOf(*d));
    d->exportRuns = {0, n};
    d->declaredExports = n;
}

// A page with the dictionaries (each referring to the one before) and a text
// region showing the given exported symbols of the last in one row.
struct DictFile {
    std::vector<DictSpec> dictionaries;
    std::vector<uint32_t> shownIds;  // default: every export of the last dictionary
    uint32_t pageWidth = 160, pageHeight = 24;

    Bytes build() const {
        Jbig2FileBuilder f;
        f.pageInformation(pageWidth, pageHeight);
        std::vector<uint32_t> refs;
        for (const DictSpec& d : dictionaries) refs = {f.addSegment(0, dictionaryData(d), refs)};
        const DictSpec& last = dictionaries.back();
        std::vector<Bitmap> exported(last.declaredExports);
        TextRegionSpec r = regionOf(pageWidth, pageHeight, 0, 0);
        TextStrip strip;
        strip.dt = 1;
        std::vector<uint32_t> ids = shownIds;
        if (ids.empty())
            for (uint32_t k = 0; k < last.declaredExports; ++k) ids.push_back(k);
        for (uint32_t id : ids)
            strip.instances.push_back(inst(strip.instances.empty() ? 1 : 2, 0, id));
        r.strips = {strip};
        f.addSegment(6, textRegionData(r, exported), refs);
        return f.finish();
    }
};

enum class Oracle { Libjbig2dec, Poppler };

void expectSameAsOracle(const DictFile& file, Oracle oracle = Oracle::Libjbig2dec) {
    Bytes bytes = file.build();
    TextPage ours = renderTextPage(bytes);
    ASSERT_EQ(0, ours.status) << ::testing::PrintToString(ours.reports);
    Bitmap expected = oracle == Oracle::Libjbig2dec
                          ? decodeWithLibjbig2dec(bytes)
                          : decodeWithPoppler(bytes, file.pageWidth, file.pageHeight);
    ASSERT_GT(expected.width, 0u) << "the oracle decoded no page";
    EXPECT_EQ(expected.rows, ours.page.rows);
    EXPECT_TRUE(std::any_of(ours.page.rows.begin(), ours.page.rows.end(),
                            [](unsigned char b) { return b != 0; }));
}

// Three height classes; widths fall as well as rise within a class unless
// the widths table cannot code a fall (Huffman).
std::vector<std::vector<DictSymbol>> threeClasses(bool rising) {
    std::vector<std::vector<DictSymbol>> classes(3);
    classes[0] = {plainSymbol(makeSymbol(6, 4, 11))};
    classes[1] = {plainSymbol(makeSymbol(5, 7, 12)), plainSymbol(makeSymbol(9, 7, 13)),
                  plainSymbol(makeSymbol(rising ? 17 : 3, 7, 14))};
    classes[2] = {plainSymbol(makeSymbol(12, 10, 15)),
                  plainSymbol(makeSymbol(rising ? 12 : 8, 10, 16))};
    return classes;
}

TEST(SymbolDictDecoder, ArithmeticDictionariesOfEveryTemplateMatchLibjbig2dec) {
    for (unsigned tmpl = 0; tmpl < 4; ++tmpl) {
        SCOPED_TRACE("template " + std::to_string(tmpl));
        DictFile file;
        DictSpec d;
        d.tmpl = tmpl;
        d.classes = threeClasses(false);
        exportAll(&d);
        file.dictionaries = {d};
        expectSameAsOracle(file);
    }
}

TEST(SymbolDictDecoder, ExportRunsPickTheExportedSymbols) {
    struct Case {
        std::vector<uint32_t> runs;
        uint32_t exported;
    };
    // The first run is of symbols not exported; a first run of 0 exports from the start.
    for (const Case& c : {Case{{0, 2, 3, 1}, 3}, Case{{1, 1, 2, 2}, 3}, Case{{4, 2}, 2}}) {
        DictFile file;
        DictSpec d;
        d.classes = threeClasses(false);
        d.exportRuns = c.runs;
        d.declaredExports = c.exported;
        file.dictionaries = {d};
        expectSameAsOracle(file);
    }
}

TEST(SymbolDictDecoder, HuffmanCollectiveBitmapsMatchLibjbig2dec) {
    for (bool mmr : {true, false}) {
        SCOPED_TRACE(mmr ? "MMR collective bitmaps" : "stored collective bitmaps");
        DictFile file;
        DictSpec d;
        d.huffman = true;
        d.mmr = mmr;
        d.classes = threeClasses(true);
        exportAll(&d);
        file.dictionaries = {d};
        expectSameAsOracle(file);
    }
}

// 226 symbols in 24 height classes, widths rising within each class, as
// one page of them; collective bitmaps stored and MMR-coded.
TEST(SymbolDictDecoder, HuffmanDictionaryOfManyClassesMatchesLibjbig2dec) {
    std::mt19937 rng(24);
    std::vector<Bitmap> symbols;
    for (unsigned i = 0; i < 226; ++i)
        symbols.push_back(makeSymbol(6 + rng() % 22, 8 + rng() % 24, i + 1));
    std::stable_sort(symbols.begin(), symbols.end(), [](const Bitmap& a, const Bitmap& b) {
        return a.height != b.height ? a.height < b.height : a.width < b.width;
    });
    for (bool mmr : {true, false}) {
        SCOPED_TRACE(mmr ? "MMR collective bitmaps" : "stored collective bitmaps");
        DictSpec d;
        d.huffman = true;
        d.mmr = mmr;
        for (const Bitmap& b : symbols) {
            if (d.classes.empty() || d.classes.back()[0].bitmap.height != b.height)
                d.classes.emplace_back();
            d.classes.back().push_back(plainSymbol(b));
        }
        exportAll(&d);
        DictFile file;
        file.dictionaries = {d};
        file.pageWidth = 6000;
        file.pageHeight = 40;
        expectSameAsOracle(file);
    }
}

// Refined symbols (offsets beyond a signed byte among them) and aggregates
// of plain and refined instances, over three imported symbols a, b and c
// (available symbols 0 to 2). Widths rise within each class, as the Huffman
// width table cannot code a fall.
std::vector<std::vector<DictSymbol>> refinedClasses(const std::vector<Bitmap>& imported) {
    DictSymbol r1 = plainSymbol(refinedFrom(imported[0], 0, 0, 1, 0, 31));  // symbol 3
    r1.kind = 1, r1.refId = 0, r1.rdx = 1;
    DictSymbol r2 = plainSymbol(refinedFrom(imported[1], 0, 0, 0, -1, 32));  // symbol 4
    r2.kind = 1, r2.refId = 1, r2.rdy = -1;
    DictSymbol far = plainSymbol(makeSymbol(7, 8, 33));  // symbol 5
    far.kind = 1, far.refId = 2, far.rdx = 150, far.rdy = -130;
    DictSymbol pair = plainSymbol(Bitmap(4, 12));  // symbol 6: overlapping, clipped parts
    pair.kind = 2;
    pair.parts = {inst(0, 0, 0), inst(-3, 0, 4)};
    DictSymbol agg = plainSymbol(Bitmap(20, 12));  // symbol 7
    agg.kind = 2;
    // The second part refines symbol 3 to 6 x 7 with reference offsets (0, 0).
    TextInstance p2 = inst(3, 0, 3, true, 1, -1, 0, 1);
    p2.refined = refinedFrom(r1.bitmap, 1, -1, 0, 0, 34);
    agg.parts = {inst(0, 0, 0), p2, inst(1, 0, 1)};
    return {{r1, r2, far}, {pair, agg}};
}

DictFile refinementFile(bool huffman, unsigned rtemplate) {
    DictSpec base;
    base.huffman = huffman;
    base.classes = {{plainSymbol(makeSymbol(5, 8, 23)), plainSymbol(makeSymbol(6, 8, 21)),
                     plainSymbol(makeSymbol(9, 8, 22))}};
    exportAll(&base);
    DictSpec d;
    d.huffman = huffman;
    d.refagg = true;
    d.rtemplate = rtemplate;
    d.imported = {base.classes[0][0].bitmap, base.classes[0][1].bitmap, base.classes[0][2].bitmap};
    d.classes = refinedClasses(d.imported);
    exportAll(&d);
    DictFile file;
    file.dictionaries = {base, d};
    return file;
}

// libjbig2dec 0.19 refuses the refinement pixels of arithmetic dictionaries
// ("adaptive template pixel is out of field") and reads Huffman-coded
// refinements wrongly (see the text region tests); poppler's decoder is the
// oracle there.
TEST(SymbolDictDecoder, RefinedAndAggregateSymbolsMatchAnIndependentDecoder) {
    struct Case {
        bool huffman;
        unsigned rtemplate;
        Oracle oracle;
    };
    for (Case c : {Case{false, 1, Oracle::Libjbig2dec}, Case{false, 0, Oracle::Poppler},
                   Case{true, 1, Oracle::Poppler}, Case{true, 0, Oracle::Poppler}}) {
        SCOPED_TRACE(std::string(c.huffman ? "Huffman" : "arithmetic") + ", refinement template " +
                     std::to_string(c.rtemplate));
        expectSameAsOracle(refinementFile(c.huffman, c.rtemplate), c.oracle);
    }
}

TEST(SymbolDictDecoder, MissingOobAfterLastHeightClassIsAWarningOnlyUnderToleranceBitOne) {
    for (bool huffman : {false, true}) {
        DictFile file;
        DictSpec d;
        d.huffman = huffman;
        d.classes = threeClasses(huffman);
        exportAll(&d);
        file.dictionaries = {d};
        Bytes good = file.build();
        file.dictionaries[0].dropLastOob = true;
        Bytes bad = file.build();
        TextPage tolerant = renderTextPage(bad, 0x01);
        ASSERT_EQ(0, tolerant.status) << ::testing::PrintToString(tolerant.reports);
        EXPECT_NE(tolerant.reports.end(),
                  std::find(tolerant.reports.begin(), tolerant.reports.end(),
                            "OOB signal at end of last height class is missing! Attempting to "
                            "continue decoding!"));
        EXPECT_EQ(renderTextPage(good).page.rows, tolerant.page.rows);
        TextPage strict = renderTextPage(bad, 0x00);
        EXPECT_EQ(JB2_ERROR_INVALID_DATA, strict.status);
    }
}

// Exports that the flags never name do not silently become symbol 0.
TEST(SymbolDictDecoder, DeclaredExportsTheFlagsDoNotNameAreMissing) {
    DictFile file;
    DictSpec d;
    d.classes = threeClasses(false);
    d.exportRuns = {0, 3, 3};  // three exported, four declared
    d.declaredExports = 4;
    file.dictionaries = {d};
    file.shownIds = {0, 1, 3};
    Bytes bytes = file.build();
    TextPage strict = renderTextPage(bytes, 0x00);
    EXPECT_EQ(JB2_ERROR_INVALID_DATA, strict.status);
    EXPECT_NE(strict.reports.end(),
              std::find(strict.reports.begin(), strict.reports.end(),
                        "Fewer symbols exported than the symbol dictionary declares!"));
    TextPage tolerant = renderTextPage(bytes, 0x01);
    EXPECT_EQ(JB2_ERROR_INVALID_DATA, tolerant.status) << "export 3 names no symbol";
    EXPECT_NE(tolerant.reports.end(), std::find(tolerant.reports.begin(), tolerant.reports.end(),
                                                "Unable to access symbol in text region!"));
    TextPage skipping = renderTextPage(bytes, 0x09);
    ASSERT_EQ(0, skipping.status);
    file.shownIds = {0, 1};
    EXPECT_EQ(renderTextPage(file.build()).page.rows, skipping.page.rows)
        << "the missing export draws nothing";
}

// A text region whose dictionary cannot be decoded fails, unless tolerance
// bit 0x04 lets the region go on (and bit 0x08 skip the instances it cannot draw).
TEST(SymbolDictDecoder, FailingDictionaryIsAWarningOnlyUnderToleranceBitFour) {
    DictSpec d;
    d.classes = threeClasses(false);
    exportAll(&d);
    Bytes data = dictionaryData(d);
    data.resize(18 + 3);  // the header and three bytes of coded data
    Jbig2FileBuilder f;
    f.pageInformation(64, 16);
    uint32_t n = f.addSegment(0, data);
    TextRegionSpec r = regionOf(64, 16, 0, 0);
    r.strips = {TextStrip{1, {inst(0, 0, 1), inst(1, 0, 2)}}};
    f.addSegment(6, textRegionData(r, std::vector<Bitmap>(6)), {n});
    Bytes file = f.finish();
    auto has = [](const TextPage& p, const std::string& text) {
        return std::find(p.reports.begin(), p.reports.end(), text) != p.reports.end();
    };
    TextPage strict = renderTextPage(file, 0x01);
    EXPECT_EQ(JB2_ERROR_INVALID_DATA, strict.status);
    EXPECT_TRUE(has(strict, "Failure decoding symbol dictionary! (Segment 1)"));
    TextPage tolerant = renderTextPage(file, 0x0D);
    ASSERT_EQ(0, tolerant.status) << ::testing::PrintToString(tolerant.reports);
    EXPECT_TRUE(has(tolerant, "Failure decoding symbol dictionary! (Segment 1)"));
    EXPECT_TRUE(has(tolerant, "Ignored symbol decoding failure! (Instance 1)"));
    EXPECT_TRUE(std::all_of(tolerant.page.rows.begin(), tolerant.page.rows.end(),
                            [](unsigned char b) { return b == 0; }));
}

// Counts from the header are checked before anything is made for them.
TEST(SymbolDictDecoder, ImpossibleSymbolCountsAreRefusedBeforeAllocation) {
    struct Case {
        uint32_t exported, added;
        long status;
    };
    for (Case c :
         {Case{1, 0x7FFFFFFF, JB2_ERROR_NOT_SUPPORTED},
          Case{0xFFFFFFF0, 6, JB2_ERROR_NOT_SUPPORTED}, Case{7, 6, JB2_ERROR_INVALID_DATA}}) {
        DictSpec d;
        d.classes = threeClasses(false);
        exportAll(&d);
        Bytes data = dictionaryData(d);
        // SDNUMEXSYMS and SDNUMNEWSYMS sit right after the flags and SDAT.
        Bytes counts;
        put32(counts, c.exported);
        put32(counts, c.added);
        std::copy(counts.begin(), counts.end(), data.begin() + 10);
        Jbig2FileBuilder f;
        f.pageInformation(64, 16);
        f.addSegment(0, data);
        SinkFixture sink;
        ByteSource source;
        source.bytes = f.finish();
        JB2_Read_Data_S* read = nullptr;
        JB2_File_S* jb2 = nullptr;
        JB2_Read_Data_New(&read, sink.memory(), ByteSource::read, &source, nullptr);
        ASSERT_EQ(0, JB2_File_New_Read(&jb2, sink.memory(), read, sink.sink()));
        JB2_Segment_S* s = nullptr;
        JB2_File_Get_Segment(jb2, 1, &s);
        JB2_Symbol_Dict_S* dictionary = nullptr;
        ASSERT_EQ(0, JB2_Segment_Symbol_Dict_Get_Dictionary(s, &dictionary));
        JB2_Render_Context_S context{sink.memory(), sink.sink(), 0x1F};
        EXPECT_EQ(c.status, JB2_Symbol_Dict_Decode(dictionary, &context, kJB2ContextIAIDBase));
        EXPECT_EQ(0u, JB2_Symbol_Dict_Get_Decoded(dictionary));
        EXPECT_LT(sink.allocator().calls, 200u) << "nothing made per claimed symbol";
        JB2_File_Delete(&jb2, sink.memory());
        JB2_Read_Data_Delete(&read, sink.memory());
    }
}

// The coded data of a dictionary cut at many places: each cut gives a listed
// status or the whole page under every tolerance, without leaks; the
// sanitizers watch.
TEST(SymbolDictDecoder, TruncatedDictionariesFailCleanly) {
    for (bool huffman : {false, true}) {
        DictFile file = refinementFile(huffman, 0);
        Bytes base = dictionaryData(file.dictionaries[0]);
        Bytes data = dictionaryData(file.dictionaries[1]);
        for (size_t keep = 12; keep < data.size(); keep += 1 + keep / 12) {
            Jbig2FileBuilder f;
            f.pageInformation(64, 16);
            uint32_t n = f.addSegment(0, base);
            n = f.addSegment(0, Bytes(data.begin(), data.begin() + static_cast<long>(keep)), {n});
            TextRegionSpec r = regionOf(64, 16, 0, 0);
            r.strips = {TextStrip{1, {inst(0, 0, 3), inst(1, 0, 5), inst(1, 0, 6)}}};
            f.addSegment(6, textRegionData(r, std::vector<Bitmap>(8)), {n});
            Bytes bytes = f.finish();
            for (unsigned long tolerance : {0x00ul, 0x01ul, 0x0Dul}) {
                TextPage page = renderTextPage(bytes, tolerance);
                EXPECT_TRUE(IsListedStatus(page.status)) << keep << ": status " << page.status;
                if (page.status == 0) {
                    EXPECT_EQ(64u, page.page.width) << keep;
                    EXPECT_EQ(16u, page.page.height) << keep;
                }
            }
        }
    }
}

}  // namespace
}  // namespace jbig2test
