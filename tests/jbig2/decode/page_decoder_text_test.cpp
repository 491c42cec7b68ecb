// Text regions reached through the page driver and the document functions:
// a dictionary and a text region decode as libjbig2dec decodes them, under
// either IAID context setting (property 80); a missing referred-to segment
// (tolerance bit 0x04) and an undecodable symbol instance (0x08) are
// warnings only under their bits; and pages our encoder codes with symbols
// come back exactly.
#include <gtest/gtest.h>

#include "encoder_test_support.h"
#include "region_page_helper.h"
#include "symbol_dict_decoder_test_streams.h"
// Last: the C header of libjbig2dec.
#include "jbig2dec_oracle.h"

namespace page_decoder_text_test {

using namespace jbig2test;

namespace {

const char* firstReport(const ApiPage& p) {
    return p.reports.empty() ? "" : p.reports.front().c_str();
}

bool received(const ApiPage& p, const std::string& text, long level) {
    return std::find(p.messages.begin(), p.messages.end(), std::make_pair(text, level)) !=
           p.messages.end();
}

std::vector<Bitmap> symbols() {
    return {makeSymbol(5, 7, 1), makeSymbol(9, 7, 2), makeSymbol(12, 10, 3)};
}

struct PageShape {
    uint32_t width = 64, height = 48;
    TextRegionSpec region = regionOf(50, 40, 6, 4);
};

// One dictionary of the symbols and one text region over it that also
// refers to the segment numbers in extra.
Bytes textFile(const std::vector<TextStrip>& strips, const std::vector<uint32_t>& extra = {},
               const PageShape& shape = {}) {
    DictSpec d;
    std::vector<Bitmap> s = symbols();
    d.classes = {{plainSymbol(s[0]), plainSymbol(s[1])}, {plainSymbol(s[2])}};
    d.exportRuns = {0, 3};
    d.declaredExports = 3;
    TextRegionSpec r = shape.region;
    r.strips = strips;
    Jbig2FileBuilder f;
    f.pageInformation(shape.width, shape.height);
    std::vector<uint32_t> referred = {f.addSegment(0, dictionaryData(d))};
    referred.insert(referred.end(), extra.begin(), extra.end());
    f.addSegment(6, textRegionData(r, s), referred);
    return f.finish();
}

std::vector<TextStrip> twoStrips() {
    return {TextStrip{3, {inst(-4, 0, 0), inst(3, 0, 1), inst(2, 0, 2)}},
            TextStrip{12, {inst(6, 0, 2), inst(4, 0, 0)}}};
}

}  // namespace

TEST(PageDecoderText, TextRegionsMatchTheOracleUnderBothContextSettings) {
    Bytes file = textFile(twoStrips());
    Bitmap theirs = decodeWithLibjbig2dec(file);
    ASSERT_GT(theirs.width, 0u);
    for (unsigned long setting : {0ul, 1ul}) {
        CountingAllocator allocator;
        ByteSource source;
        source.bytes = file;
        JB2_Handle_Document document = nullptr;
        ASSERT_EQ(0, JB2_Document_Start(&document, CountingAllocator::alloc, &allocator,
                                        CountingAllocator::free, &allocator, ByteSource::read,
                                        &source, nullptr, nullptr));
        ASSERT_EQ(
            0, JB2_Document_Set_Property(document, JB2_PROP_DOCUMENT_TEXT_REGION_SETTING, setting));
        ApiPage out;
        out.page = Bitmap(64, 48);
        EXPECT_EQ(0, JB2_Document_Decompress_Page(document, 1, 1, collectApiRow, &out, 0, 0, 0, 0));
        EXPECT_EQ(0, JB2_Document_End(&document));
        EXPECT_EQ(0u, allocator.liveBlocks());
        EXPECT_TRUE(theirs.rows == out.page.rows) << "setting " << setting;
    }
}

TEST(PageDecoderText, MissingReferredToSegmentUnderBitFour) {
    Bytes plain = textFile(twoStrips());
    Bytes missing = textFile(twoStrips(), {77});
    ApiPage reference = decodePageWithApi(plain);
    ASSERT_EQ(0, reference.status) << firstReport(reference);
    ApiPage strict = decodePageWithApi(missing, {.tolerance = 0x01});
    EXPECT_EQ(-19, strict.status);
    const std::string text = "Failure getting referred to segment! (Segment 2)";
    EXPECT_TRUE(received(strict, text, JB2_MESSAGE_ERROR)) << firstReport(strict);
    ApiPage tolerant = decodePageWithApi(missing, {.tolerance = 0x05});
    ASSERT_EQ(0, tolerant.status) << firstReport(tolerant);
    EXPECT_TRUE(received(tolerant, text, JB2_MESSAGE_WARNING));
    EXPECT_TRUE(reference.page.rows == tolerant.page.rows);
}

TEST(PageDecoderText, UndecodableInstanceUnderBitEight) {
    // Symbol 3 does not exist; the instances around it do.
    Bytes file = textFile({TextStrip{10, {inst(0, 0, 0), inst(2, 0, 3), inst(2, 0, 1)}}});
    ApiPage strict = decodePageWithApi(file, {.tolerance = 0x01});
    EXPECT_EQ(-19, strict.status);
    ApiPage tolerant = decodePageWithApi(file, {.tolerance = 0x09});
    ASSERT_EQ(0, tolerant.status) << firstReport(tolerant);
    EXPECT_TRUE(
        received(tolerant, "Ignored symbol decoding failure! (Instance 1)", JB2_MESSAGE_WARNING));
    // Under bit 0x10 alone the whole region is dropped instead, with a warning.
    ApiPage dropped = decodePageWithApi(file, {.tolerance = 0x11});
    ASSERT_EQ(0, dropped.status);
    EXPECT_TRUE(received(dropped, "Segment Decoding Error!", JB2_MESSAGE_WARNING));
    EXPECT_TRUE(std::all_of(dropped.page.rows.begin(), dropped.page.rows.end(),
                            [](unsigned char b) { return b == 0; }));
}

// A text region is held whole, four spare bytes after each row: one pixel
// wide and 2^29 high it would take 2.5 GB, and is refused before that is
// asked for. On a page of 2^27 pixels it is not far larger than its page.
TEST(PageDecoderText, TextRegionIsBoundedByTheBytesItTakes) {
    PageShape tall{8, 1u << 24, regionOf(1, 1u << 29, 0, 0)};
    ApiPage p = decodePageWithApi(textFile(twoStrips(), {}, tall));
    EXPECT_EQ(-19, p.status);
    EXPECT_EQ("Text region size out of range for decoder object!", std::string(firstReport(p)));
    EXPECT_LE(p.largestRequest, (1u << 24) + 64) << "only the page itself is held";
}

TEST(PageDecoderText, SymbolCodedPagesComeBackExactly) {
    // A page of repeated shapes: the encoder's text stage finds classes in it.
    Bitmap page(400, 120);
    for (int k = 0; k < 30; ++k) {
        Bitmap glyph = makeSymbol(7 + k % 3, 9 + k % 2, static_cast<unsigned>(k % 4));
        for (uint64_t y = 0; y < glyph.height; ++y)
            for (uint64_t x = 0; x < glyph.width; ++x)
                if (glyph.get(static_cast<int64_t>(x), static_cast<int64_t>(y)))
                    page.set(10 + (k % 15) * 25 + x, 20 + (k / 15) * 50 + y);
    }
    for (unsigned long matching : {1ul, 2ul}) {
        for (unsigned long format : {10ul, 100ul}) {
            SCOPED_TRACE("matching " + std::to_string(matching) + ", format " +
                         std::to_string(format));
            Encoded coded =
                encodeWithApi(page, {{JB2_PROP_COMPRESS_SYMBOL_MATCHING, matching}}, format);
            ASSERT_STATUS_OK(coded.status);
            ApiPage ours = decodePageWithApi(coded.bytes, {.tolerance = 0});
            ASSERT_EQ(0, ours.status) << firstReport(ours);
            EXPECT_TRUE(page.rows == ours.page.rows);
            EXPECT_TRUE(decodeWithLibjbig2dec(coded.bytes, format == 100).rows == page.rows);
        }
    }
}

}  // namespace page_decoder_text_test
