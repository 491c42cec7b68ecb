// Pattern dictionaries: collective bitmaps coded here (MQ with the pattern
// contexts, or MMR by our encoder) come back pattern by pattern, row by row;
// over-wide patterns and damaged data are refused.
#include "decode/pattern_dict.h"

#include <gtest/gtest.h>

#include "encode/region_encoders.h"
#include "region_page_helper.h"
#include "segments/jb2_file.h"

using namespace jbig2test;

namespace {

// Each pixel is coded under the context that the library's own context buffer gives for it, raised
// by the generic base, so the test's MQ coder and the decoder agree on context numbers. The offset
// is handed on for every pixel; the round-trip test passes minus the pattern width, which points
// at the same column of the pattern to the left.
Bytes mqPatternData(const Bitmap& b, unsigned tmpl, long offset) {
    MemoryFixture f;
    JB2_Context_Buffer_S* buffer = nullptr;
    EXPECT_STATUS_OK(JB2_Context_Buffer_New(&buffer, f.memory(), b.width, b.height, tmpl, 1,
                                            nullptr, nullptr, nullptr));
    MqTestEncoder encoder;
    for (uint64_t y = 0; y < b.height; ++y) {
        JB2_Context_Buffer_Set_Line(buffer, b.row(y));
        for (uint64_t x = 0; x < b.width; ++x)
            encoder.encode(
                static_cast<uint32_t>(kJB2ContextGeneric +
                                      JB2_Context_Buffer_Get_Pattern_Ctx(buffer, x, offset)),
                b.get(static_cast<int64_t>(x), static_cast<int64_t>(y)));
        // The buffer moves on only between rows; after the last one there is no row to move to.
        if (y + 1 < b.height) JB2_Context_Buffer_Next_Line(buffer);
    }
    JB2_Context_Buffer_Delete(&buffer, f.memory());
    return encoder.finish();
}

// Lays out the segment data: flags, width and height in one byte each, then the largest gray value
// in four bytes, then the coded bitmap. Width and height must be at most 255 or the casts cut
// them.
Bytes patternSegment(unsigned char flags, unsigned hdpw, unsigned hdph, uint32_t grayMax,
                     const Bytes& coded) {
    Bytes d = {flags, static_cast<unsigned char>(hdpw), static_cast<unsigned char>(hdph)};
    put32(d, grayMax);
    d.insert(d.end(), coded.begin(), coded.end());
    return d;
}

// The status is that of the first step that failed; patterns stay empty unless every step
// succeeded, while reports are copied either way.
struct Decoded {
    long status = -1;
    std::vector<Bitmap> patterns;
    std::vector<std::string> reports;
};

Decoded decodePatterns(const Bytes& segmentData) {
    Decoded out;
    SinkFixture f;
    SegmentWriter writer;
    writer.page(8, 8);
    writer.add(16, segmentData);
    ByteSource source;
    source.bytes = writer.finish();
    JB2_Read_Data_S* read = nullptr;
    JB2_File_S* file = nullptr;
    JB2_Read_Data_New(&read, f.memory(), ByteSource::read, &source, nullptr);
    out.status = JB2_File_New_Read(&file, f.memory(), read, f.sink());
    // From here each step runs only while the status is 0, so a failure skips the rest but still
    // reaches the deletes below. Segment 1 is the dictionary, as the page segment comes first.
    JB2_Segment_S* s = nullptr;
    if (out.status == 0) out.status = JB2_File_Get_Segment(file, 1, &s);
    JB2_Pattern_Dict_S* d = nullptr;
    if (out.status == 0) out.status = JB2_Pattern_Dict_New(&d, f.memory(), s, f.sink());
    JB2_Render_Context_S context{f.memory(), f.sink(), 0};
    if (out.status == 0) out.status = JB2_Pattern_Dict_Decode(d, &context);
    if (out.status == 0) {
        EXPECT_STATUS_OK(JB2_Pattern_Dict_Decode(d, &context)) << "decoded once";
        // One row rounded up to whole bytes, plus two spare: width 13 gives 2 + 2 = 4.
        Bytes buffer((d->width + 7) / 8 + 2);
        for (uint64_t g = 0; g < d->count; ++g) {
            Bitmap p(d->width, d->height);
            for (uint64_t i = 0; i < d->height; ++i) {
                EXPECT_STATUS_OK(JB2_Pattern_Dict_Get_Line(d, g, i, buffer.data()));
                // The leftmost pixel is the top bit: x = 9 is read from byte 1, shifted right by
                // 6.
                for (uint64_t x = 0; x < d->width; ++x)
                    if ((buffer[x / 8] >> (7 - x % 8)) & 1) p.set(x, i);
            }
            out.patterns.push_back(p);
        }
        // Both indexes are one past the last valid pattern or row.
        EXPECT_STATUS(-500, JB2_Pattern_Dict_Get_Line(d, d->count, 0, buffer.data()));
        EXPECT_STATUS(-500, JB2_Pattern_Dict_Get_Line(d, 0, d->height, buffer.data()));
    }
    if (d) JB2_Pattern_Dict_Delete(&d, f.memory());
    if (file) JB2_File_Delete(&file, f.memory());
    JB2_Read_Data_Delete(&read, f.memory());
    out.reports = f.messages().reports();
    // Exactly one block may still be live here, while the fixture itself exists.
    EXPECT_EQ(0, f.liveBlocks() - 1);
    return out;
}

// Pattern g covers columns g * w to g * w + w - 1: with w = 4, pattern 2 is columns 8 to 11.
Bitmap cut(const Bitmap& collective, uint64_t g, uint64_t w) {
    Bitmap p(w, collective.height);
    for (uint64_t y = 0; y < p.height; ++y)
        for (uint64_t x = 0; x < w; ++x)
            if (collective.get(static_cast<int64_t>(g * w + x), static_cast<int64_t>(y)))
                p.set(x, y);
    return p;
}

}  // namespace

TEST(PatternDict, EveryTemplateAndMmrGiveBackThePatterns) {
    struct Case {
        bool mmr;
        unsigned tmpl, hdpw, hdph;
        uint32_t grayMax;
    };
    // Widths such as 13 and 3 make patterns start inside a byte; 128 is the widest accepted, as
    // the next test refuses 129.
    const std::vector<Case> cases = {{false, 0, 4, 4, 15},  {false, 1, 8, 6, 3},
                                     {false, 2, 13, 5, 6},  {false, 3, 3, 7, 9},
                                     {false, 0, 128, 3, 2}, {true, 0, 11, 9, 5}};
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        Bitmap collective =
            makePage((c.grayMax + 1) * c.hdpw, c.hdph, static_cast<unsigned>(60 + i));
        Bytes coded = c.mmr ? mmrCoded(collective)
                            : mqPatternData(collective, c.tmpl, -static_cast<long>(c.hdpw));
        // Bit 0 selects MMR, the bits above it the template: template 3 gives 6.
        unsigned char flags = static_cast<unsigned char>(c.mmr ? 1 : c.tmpl << 1);
        Decoded d = decodePatterns(patternSegment(flags, c.hdpw, c.hdph, c.grayMax, coded));
        ASSERT_EQ(0, d.status) << (d.reports.empty() ? "" : d.reports.front());
        // The largest gray value counts from 0, so 15 means 16 patterns; the loop below relies on
        // this size.
        ASSERT_EQ(c.grayMax + 1, d.patterns.size());
        for (uint64_t g = 0; g <= c.grayMax; ++g)
            EXPECT_TRUE(cut(collective, g, c.hdpw).rows == d.patterns[g].rows) << "pattern " << g;
    }
}

TEST(PatternDict, WidePatternsAndDamagedDataAreRefused) {
    Bitmap collective = makePage(129 * 2, 2, 5);
    // The offset stays at -128 because -129 does not fit a signed byte.
    Decoded wide = decodePatterns(patternSegment(0, 129, 2, 1, mqPatternData(collective, 0, -128)));
    EXPECT_EQ(-500, wide.status);
    EXPECT_NE(wide.reports.end(), std::find(wide.reports.begin(), wide.reports.end(),
                                            "Invalid pattern width of 129 in pattern dictionary!"));
    Decoded empty = decodePatterns(patternSegment(0, 4, 4, 3, {}));
    EXPECT_EQ(-19, empty.status);
    // 128 * 4294967281 columns do not fit in 32 bits, and only two coded bytes follow.
    Decoded huge = decodePatterns(patternSegment(0, 128, 255, 0xFFFFFFF0u, {0xFF, 0xAC}));
    EXPECT_EQ(-19, huge.status);
    // Coded data cut short under tolerance 0: an error, never a crash.
    Bitmap small = makePage(8 * 6, 5, 6);
    Bytes coded = mqPatternData(small, 0, -8);
    // At least three bytes are missing from the end in each round.
    for (size_t keep = 1; keep + 2 < coded.size(); keep += 3) {
        Decoded cutShort = decodePatterns(patternSegment(
            0, 8, 5, 5, Bytes(coded.begin(), coded.begin() + static_cast<long>(keep))));
        EXPECT_NE(0, cutShort.status) << keep;
    }
}
