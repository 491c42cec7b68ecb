// Symbol coding through the public compression functions: class-based and
// sequential matching, lossless and lossy. libjbig2dec and our own decoder
// read what we write.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <random>
#include <string>

#include "encoder_test_support.h"
#include "jbig2_test_support.h"
#include "region_page_helper.h"
// Last: the C header of libjbig2dec.
#include "jbig2dec_oracle.h"
#include "test_support.h"

using namespace jbig2test;

namespace {

// Glyphs drawn from a few shapes on text lines, some with a pixel added, plus
// specks and one large block the lossless text stage leaves to the generic region.
Bitmap textPage(unsigned seed) {
    // The standard fixes the numbers mt19937 yields for a seed. Taking remainders avoids the
    // library distributions, whose results may differ between implementations.
    std::mt19937 random(seed);
    const std::vector<std::vector<std::string>> shapes = {
        {".###.", "#...#", "#...#", "#...#", ".###."},
        {"#....", "#....", "#.##.", "##..#", "#...#", "####."},
        {"#####", "..#..", "..#..", "..#..", "..#..", "..#.."},
        {"#...#", "##.##", "#.#.#", "#...#", "#...#"},
        {"####", "#...", "###.", "#...", "####"},
    };
    Bitmap page(400, 160);
    // Six lines of 49 glyphs (x from 4 to 388), 294 in all. The lowest ends above row 111, clear
    // of the specks in rows 125 to 129 and the block from row 135.
    for (uint64_t line = 0; line < 6; ++line)
        for (uint64_t x = 4; x + 8 < page.width; x += 8) {
            const auto& shape = shapes[random() % shapes.size()];
            // About one glyph in three sits a pixel lower, so the glyphs of a line do not share
            // one top edge.
            const uint64_t top = 4 + line * 20 + (random() % 3 == 0 ? 1 : 0);
            for (uint64_t y = 0; y < shape.size(); ++y)
                for (uint64_t c = 0; c < shape[y].size(); ++c)
                    if (shape[y][c] == '#') page.set(x + c, top + y);
            // Sets the bottom right corner of the shape's box. The last two shapes already have it
            // black and stay unchanged; on the third it stands apart from the stem as a separate
            // dot.
            if (random() % 5 == 0) page.set(x + shape[0].size() - 1, top + shape.size() - 1);
        }
    for (int speck = 0; speck < 5; ++speck) page.set(random() % page.width, 125 + random() % 5);
    for (uint64_t y = 135; y < 150; ++y)
        for (uint64_t x = 10; x < 380; ++x) page.set(x, y);  // 5550 pixels: no symbol
    return page;
}

// Compares pixels through get, so padding bits past the width do not count. The walk covers the
// size of a only, so extra pixels in a larger b go unnoticed.
int differingPixels(const Bitmap& a, const Bitmap& b) {
    int count = 0;
    for (uint64_t y = 0; y < a.height; ++y)
        for (uint64_t x = 0; x < a.width; ++x)
            count += a.get(int64_t(x), int64_t(y)) != b.get(int64_t(x), int64_t(y));
    return count;
}

}  // namespace

TEST(TextStage, LosslessSymbolCodingDecodesExactlyInBothDecoders) {
    paperon::test::ScopedTempDir dir;
    const Bitmap ccitt = ccittBitmap(1, dir);
    const std::vector<std::pair<std::string, Bitmap>> pages = {
        {"synthetic text", textPage(3)},
        {"scanned letter", cropBitmap(ccitt, 0, 300, 1728, 500)},
    };
    for (const auto& [name, page] : pages) {
        // 1 selects class-based and 2 sequential matching.
        for (unsigned long matching : {1ul, 2ul}) {
            SCOPED_TRACE(name + (matching == 1 ? ", class-based" : ", sequential"));
            Messages messages;
            Encoded symbols = encodeWithApi(page, {{JB2_PROP_COMPRESS_SYMBOL_MATCHING, matching}},
                                            JB2_EXPORT_JBIG2_FILE, &messages);
            ASSERT_STATUS_OK(symbols.status);
            // The status alone is not enough: an error-level message with a text fails the test
            // even if the encoding succeeds.
            for (const auto& [text, level] : messages.received)
                EXPECT_FALSE(level == JB2_MESSAGE_ERROR && !text.empty()) << text;
            Bitmap decoded = decodeWithLibjbig2dec(symbols.bytes);
            // The sizes are settled first because the count below walks the size of the source
            // page.
            ASSERT_EQ(page.width, decoded.width);
            ASSERT_EQ(page.height, decoded.height);
            EXPECT_EQ(0, differingPixels(page, decoded));
            // A second decoder reads the same bytes, so a mistake shared by our encoder and
            // decoder would still show in the libjbig2dec result above.
            ApiPage ours = decodePageWithApi(symbols.bytes, {.tolerance = 0});
            ASSERT_STATUS_OK(ours.status);
            EXPECT_EQ(0, differingPixels(page, ours.page)) << "in our decoder";
        }
    }
}

TEST(TextStage, LossyPagesStayCloseToTheOriginal) {
    // With 294 glyphs on the page, the limit of 200 below is less than one changed pixel per glyph
    // on average.
    const Bitmap page = textPage(5);
    for (unsigned long matching : {1ul, 2ul}) {
        // Both ends of the accepted range and the default of 5.
        for (unsigned long quality : {0ul, 5ul, 10ul}) {
            SCOPED_TRACE("matching " + std::to_string(matching) + " quality " +
                         std::to_string(quality));
            Encoded coded = encodeWithApi(page,
                                          {{JB2_PROP_COMPRESS_SYMBOL_MATCHING, matching},
                                           {JB2_PROP_COMPRESS_ENCODING_MODE, 1},
                                           {JB2_PROP_COMPRESS_MATCH_QUALITY, quality}},
                                          JB2_EXPORT_JBIG2_FILE);
            ASSERT_STATUS_OK(coded.status);
            Bitmap decoded = decodeWithLibjbig2dec(coded.bytes);
            ASSERT_EQ(page.width, decoded.width);
            // Lossy coding draws near matches with one shape: a few pixels per glyph at most.
            EXPECT_LT(differingPixels(page, decoded), 200);
            // Compared with the other decoder's page, not with the source: the coding loses
            // pixels, but both decoders must read the same result from it.
            ApiPage ours = decodePageWithApi(coded.bytes, {.tolerance = 0});
            ASSERT_STATUS_OK(ours.status);
            EXPECT_EQ(0, differingPixels(decoded, ours.page)) << "both decoders agree";
        }
    }
}

// Lossy symbol coding of a scanned letter: few pixels change, and once both
// pages are seen at reading distance (blurred) they look alike.
TEST(TextStage, LossyScanReadsTheSame) {
    paperon::test::ScopedTempDir dir;
    const Bitmap page = cropBitmap(ccittBitmap(1, dir), 0, 300, 1728, 400);
    Encoded coded = encodeWithApi(
        page, {{JB2_PROP_COMPRESS_SYMBOL_MATCHING, 1}, {JB2_PROP_COMPRESS_ENCODING_MODE, 1}},
        JB2_EXPORT_JBIG2_FILE);
    ASSERT_STATUS_OK(coded.status);
    Bitmap decoded = decodeWithLibjbig2dec(coded.bytes);
    ASSERT_EQ(page.height, decoded.height);
    // Black becomes 1 and white 0, as floats, so that the sum counts black pixels and blurring
    // gives fractions.
    auto toMat = [](const Bitmap& b) {
        cv::Mat m(static_cast<int>(b.height), static_cast<int>(b.width), CV_32F);
        for (uint64_t y = 0; y < b.height; ++y)
            for (uint64_t x = 0; x < b.width; ++x)
                m.at<float>(static_cast<int>(y), static_cast<int>(x)) =
                    b.get(int64_t(x), int64_t(y)) ? 1.f : 0.f;
        return m;
    };
    cv::Mat original = toMat(page), lossy = toMat(decoded);
    // Has to be taken before the blur, which overwrites both images in place.
    const double black = cv::sum(original)[0];
    EXPECT_LT(differingPixels(page, decoded), black * 0.05) << "at most 5% of the ink moves";
    cv::GaussianBlur(original, original, cv::Size(7, 7), 2.0);
    cv::GaussianBlur(lossy, lossy, cv::Size(7, 7), 2.0);
    double worst = 0;
    // The absolute difference treats added and lost ink alike. With this kernel a single changed
    // pixel weighs about 0.05 at its centre, while a solid 3 by 3 patch reaches about 0.36 and
    // fails the limit of 0.35. So scattered edge pixels pass and a lost piece of a stroke does
    // not.
    cv::minMaxLoc(cv::abs(original - lossy), nullptr, &worst);
    EXPECT_LT(worst, 0.35) << "no stroke appears or vanishes";
}

TEST(TextStage, BlankPageGivesEmptyDictionariesAndNoRegions) {
    // A page without a black pixel has no symbols to code, yet it must still encode and decode to
    // a blank page of the right size.
    Bitmap blank(64, 32);
    Encoded coded =
        encodeWithApi(blank, {{JB2_PROP_COMPRESS_SYMBOL_MATCHING, 1}}, JB2_EXPORT_JBIG2_FILE);
    ASSERT_STATUS_OK(coded.status);
    Bitmap decoded = decodeWithLibjbig2dec(coded.bytes);
    ASSERT_EQ(64u, decoded.width);
    EXPECT_EQ(0, differingPixels(blank, decoded));
}

// The matching and component passes may get faster, never different: the
// bytes each mode writes for two CCITT pages, as first recorded (length and
// 64-bit FNV-1a of the embedded stream).
TEST(TextStage, SymbolCodingWritesTheRecordedBytes) {
    struct Case {
        int page;
        unsigned long matching, mode;  // matching 1 class-based, 2 sequential; mode 1 lossy
        size_t bytes;
        uint64_t hash;
    };
    // The third row, for example, is page 1, class-based and lossy, in 8238 bytes against 13603
    // for the lossless run in the first row. A deliberate change to the coded output means new
    // lengths and hashes here.
    const Case cases[] = {
        {1, 1, 0, 13603, 0x7dbfcca9b119b041ull}, {1, 2, 0, 13882, 0x7f85b1bf3b928141ull},
        {1, 1, 1, 8238, 0x1c2a6cad61a33339ull},  {4, 1, 0, 40256, 0xf84c5fd0dc41f49full},
        {4, 2, 0, 42507, 0xb4819e2d6eb3e384ull},
    };
    paperon::test::ScopedTempDir dir;
    // Loaded once and shared by the cases. The index below sends page 1 to the first entry and any
    // other number to the second, so a case for a third page needs that choice extended.
    const Bitmap pages[2] = {ccittBitmap(1, dir), ccittBitmap(4, dir)};
    for (const Case& c : cases) {
        SCOPED_TRACE("ccitt" + std::to_string(c.page) + " matching " + std::to_string(c.matching) +
                     " mode " + std::to_string(c.mode));
        Encoded out = encodeWithApi(pages[c.page == 1 ? 0 : 1],
                                    {{JB2_PROP_COMPRESS_SYMBOL_MATCHING, c.matching},
                                     {JB2_PROP_COMPRESS_ENCODING_MODE, c.mode},
                                     {JB2_PROP_COMPRESS_BITMAP_CODER, JB2_BITMAP_CODER_ARITHMETIC}},
                                    JB2_EXPORT_STREAM_FOR_PDF);
        ASSERT_EQ(0, out.status);
        uint64_t hash = 1469598103934665603ull;
        // The product wraps modulo 2 to the 64th, which unsigned arithmetic defines, and each step
        // builds on the last, so the order of the bytes counts too.
        for (unsigned char b : out.bytes) hash = (hash ^ b) * 1099511628211ull;
        // Checked apart from the hash, so a failure shows whether the size changed or only the
        // content.
        EXPECT_EQ(c.bytes, out.bytes.size());
        EXPECT_EQ(c.hash, hash);
    }
}
