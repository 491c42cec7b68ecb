// Coding a page row by row: which input and flag rows are asked for, that
// flags land on their own mask rows, the bitonal inversion and shortcut, the
// second mask's export for one page, direct writers, uncoded segmentation,
// failing callbacks, line sizes that do not fit, and allocation failures.
#include "coders/fax_oracles.h"
#include "coders/peer_decoders.h"
#include "pipeline/pipeline_harness.h"
#include "runtime/memory_fixture.h"

namespace pipeline_test {
namespace {

using paperon::test::CountingAllocator;
using paperon::test::ScopedTempDir;

std::vector<uint64_t> Sequence(uint64_t count) {
    std::vector<uint64_t> rows(count);
    for (uint64_t i = 0; i < count; ++i) rows[i] = i;
    return rows;
}

class PageRows : public mrc_test::CountedMemory {
  protected:
    void SetUp() override {
        CountedMemory::SetUp();
        ASSERT_STATUS_OK(JPM_Props_Compress_New(&record_, memory_));
    }
    void TearDown() override {
        EXPECT_STATUS_OK(JPM_Props_Compress_Delete(&record_, memory_));
        CountedMemory::TearDown();
    }
    // The PDF route of one page: check, boxes, coding. The boxes stay in the record.
    long CodePage(PageSource& page, FlagSource* flags = nullptr) {
        long status = JPM_Props_Compress_Check(record_, JPM_CODER_OUTPUT_PDF);
        if (status == 0) status = JPM_PDF_Props_Compress_Setup_Page(record_, memory_);
        if (status == 0)
            status = JPM_Props_Compress_Add_Codestreams(record_, memory_, PageSource::fill, &page,
                                                        flags ? FlagSource::fill : nullptr, flags);
        for (JPM_Coder_S* coder : record_->coders) EXPECT_EQ(nullptr, coder);
        return status;
    }
    // Segmentation only, into the given collectors (null ones not registered).
    long SegmentPage(PageSource& page, FlagSource* flags, RowCollector* mask,
                     RowCollector* background = nullptr, RowCollector* foreground = nullptr) {
        long status = JPM_Props_Compress_Check(record_, JPM_CODER_OUTPUT_JPM);
        if (status != 0 && status != JPM_ERROR_NO_CODED_LAYER) return status;
        auto callback = [](RowCollector* c) { return c ? RowCollector::line : nullptr; };
        return JPM_Props_Compress_Segment_Page(
            record_, memory_, PageSource::fill, &page, flags ? FlagSource::fill : nullptr, flags,
            callback(background), background, callback(foreground), foreground, callback(mask),
            mask);
    }
    JPM_Props_Compress_S* record_ = nullptr;
};

// Every input and flag row once, in order, for every delay the segmentation
// has: none in mode 4, short in mode 3, long in modes 1 and 2, and pages
// shorter than the delay.
TEST_F(PageRows, FlagRowsAreAskedOnceEachWhateverTheDelay) {
    for (uint64_t mode : {1, 2, 3, 4}) {
        for (uint64_t height : {1, 3, 150}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", height " + std::to_string(height));
            PageSource page = GreyText(120, height, 3);
            FlagSource flags;
            flags.width = page.width;
            // The check limits the factors to a short page; each page sets them again.
            Describe(record_, page, JPM_COLOURSPACE_GREY,
                     {{JPM_COMPRESS_PROP_SEGMENTATION_MODE, mode},
                      {JPM_COMPRESS_PROP_BACKGROUND_FACTOR, 3},
                      {JPM_COMPRESS_PROP_FOREGROUND_FACTOR, 3}});
            RowCollector mask, background;
            ASSERT_STATUS_OK(SegmentPage(page, &flags, mode == 4 ? nullptr : &mask, &background));
            EXPECT_EQ(Sequence(height), page.rowsAsked);
            EXPECT_EQ(Sequence(height), flags.rowsAsked);
            EXPECT_EQ(mode == 4 ? 0 : height, mask.rows);
            EXPECT_EQ((height + 2) / 3, background.rows);
            // The same through the coders.
            page.rowsAsked.clear();
            flags.rowsAsked.clear();
            ASSERT_STATUS_OK(CodePage(page, &flags));
            EXPECT_EQ(Sequence(height), page.rowsAsked);
            EXPECT_EQ(Sequence(height), flags.rowsAsked);
            ASSERT_STATUS_OK(JPM_PDF_Props_Compress_Free_Codestreams(record_, memory_));
        }
    }
}

// A band of flagged rows clears exactly those rows of the mask: the flags of
// row r reach the round that emits mask row r, whatever the delay.
TEST_F(PageRows, FlagsClearTheirOwnMaskRows) {
    const uint64_t bandTop = 50, bandEnd = 90;
    PageSource page = GreyText(200, 160, 8);
    for (uint64_t mode : {1, 2, 3}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        Describe(record_, page, JPM_COLOURSPACE_GREY,
                 {{JPM_COMPRESS_PROP_SEGMENTATION_MODE, mode}});
        RowCollector plain;
        ASSERT_STATUS_OK(SegmentPage(page, nullptr, &plain));
        const Bitmap without = plain.mask();
        // The band's edges cut through text, so a flag row one off shows.
        for (uint64_t y : {bandTop - 1, bandTop, bandEnd - 1, bandEnd}) {
            uint64_t text = 0;
            for (uint64_t x = 0; x < page.width; ++x) text += without.black(x, y);
            ASSERT_GT(text, 0u) << "row " << y << " has no text to clear";
        }
        FlagSource flags;
        flags.width = page.width;
        flags.flagged = [&](uint64_t, uint64_t y) { return y >= bandTop && y < bandEnd; };
        for (bool coded : {false, true}) {
            RowCollector banded;
            if (coded) {
                ASSERT_STATUS_OK(
                    JPM_Props_Compress_Set_Mask_Callback(record_, RowCollector::line, &banded));
                ASSERT_STATUS_OK(CodePage(page, &flags));
                ASSERT_STATUS_OK(JPM_PDF_Props_Compress_Free_Codestreams(record_, memory_));
                ASSERT_STATUS_OK(JPM_Props_Compress_Set_Mask_Callback(record_, nullptr, nullptr));
            } else {
                ASSERT_STATUS_OK(SegmentPage(page, &flags, &banded));
            }
            Bitmap expected = without;
            for (uint64_t y = bandTop; y < bandEnd; ++y)
                for (uint64_t x = 0; x < page.width; ++x) expected.set(x, y, false);
            EXPECT_EQ(0u, expected.differingPixels(banded.mask()))
                << (coded ? "coded" : "segmented");
        }
    }
}

// Input values of a bitonal page: any non-zero byte is black.
PageSource MixedBlackBitonal(const Bitmap& image) {
    PageSource page = BitonalPage(image);
    for (size_t i = 0; i < page.samples.size(); ++i)
        if (page.samples[i] != 0) page.samples[i] = static_cast<unsigned char>(1 + (i * 37) % 255);
    return page;
}

TEST_F(PageRows, BitonalShortcutHandsTheInvertedInputToTheMask) {
    ScopedTempDir dir;
    const Bitmap image = coder_test::RandomBlobs(301, 190, 21, 90);
    PageSource page = MixedBlackBitonal(image);
    Describe(record_, page, JPM_COLOURSPACE_BITONAL, {{JPM_COMPRESS_PROP_SEGMENTATION_MODE, 3}});
    RowCollector copy;
    ASSERT_STATUS_OK(JPM_Props_Compress_Set_Mask_Callback(record_, RowCollector::line, &copy));
    // The shortcut bypasses the segmentation's outputs: the second mask is fed as well.
    Sink exported;
    ASSERT_STATUS_OK(JPM_Props_Compress_Set_Export_Fax(record_, memory_, Sink::write, &exported));
    ASSERT_STATUS_OK(CodePage(page));
    EXPECT_EQ(1, record_->bitonal_shortcut);
    EXPECT_EQ(0u, image.differingPixels(coder_test::LibtiffDecodeG4(
                      exported.sink.bytes, page.width, page.height, dir.file("export.tif"))));
    // Rows as they came, 0 for black and 1 for white.
    ASSERT_EQ(page.height, copy.rows);
    std::vector<unsigned char> inverted(page.samples.size());
    for (size_t i = 0; i < inverted.size(); ++i) inverted[i] = page.samples[i] == 0 ? 1 : 0;
    EXPECT_EQ(inverted, copy.samples);
    const Bitmap coded = coder_test::LibtiffDecodeG4(BoxBytes(record_->mask.box, memory_),
                                                     page.width, page.height, dir.file("m.tif"));
    EXPECT_EQ(0u, image.differingPixels(coded));
    ASSERT_STATUS_OK(JPM_PDF_Props_Compress_Free_Codestreams(record_, memory_));

    // Flags need the full segmentation: the shortcut is off, the mask is 0x00/0xFF.
    FlagSource flags;
    flags.width = page.width;
    copy = RowCollector();
    ASSERT_STATUS_OK(CodePage(page, &flags));
    EXPECT_EQ(0, record_->bitonal_shortcut);
    EXPECT_EQ(Sequence(page.height), flags.rowsAsked);
    ASSERT_EQ(page.height, copy.rows);
    for (unsigned char v : copy.samples) ASSERT_TRUE(v == 0x00 || v == 0xFF) << int(v);
    ASSERT_STATUS_OK(JPM_PDF_Props_Compress_Free_Codestreams(record_, memory_));
    ASSERT_STATUS_OK(JPM_Props_Compress_Set_Mask_Callback(record_, nullptr, nullptr));

    // Segmentation alone keeps the shortcut and never asks for the flags.
    flags.rowsAsked.clear();
    RowCollector mask;
    ASSERT_STATUS_OK(SegmentPage(page, &flags, &mask));
    EXPECT_TRUE(flags.rowsAsked.empty());
    EXPECT_EQ(inverted, mask.samples);
}

// Outside the shortcut a bitonal page reaches the segmentation as 1 for
// white and 0 for black: its strokes become text.
TEST_F(PageRows, BitonalPagesAreInvertedForTheSegmentation) {
    const Bitmap image = coder_test::BinarisedScan("dev07_huckfinn_c02-22.jpg", 600, 500);
    ASSERT_GT(image.width, 0u);
    PageSource page = MixedBlackBitonal(image);
    Describe(record_, page, JPM_COLOURSPACE_BITONAL, {{JPM_COMPRESS_PROP_SEGMENTATION_MODE, 2}});
    RowCollector mask;
    ASSERT_STATUS_OK(SegmentPage(page, nullptr, &mask));
    EXPECT_EQ(0, record_->bitonal_shortcut);
    const Bitmap text = mask.mask();
    uint64_t textOnBlack = 0, textPixels = 0, blackPixels = 0;
    for (uint64_t y = 0; y < image.height; ++y)
        for (uint64_t x = 0; x < image.width; ++x) {
            textPixels += text.black(x, y);
            blackPixels += image.black(x, y);
            textOnBlack += text.black(x, y) && image.black(x, y);
        }
    ASSERT_GT(textPixels, 1000u);
    EXPECT_GT(textOnBlack * 10, textPixels * 9) << "text found on white";
    EXPECT_GT(textOnBlack * 2, blackPixels) << "black strokes missed";
}

TEST_F(PageRows, TheSecondMaskGoesToTheExportSinkForOnePage) {
    ScopedTempDir dir;
    PageSource page = GreyText(257, 181, 5);
    Describe(record_, page, JPM_COLOURSPACE_GREY);
    Sink sink;
    ASSERT_STATUS_OK(JPM_Props_Compress_Set_Export_Fax(record_, memory_, Sink::write, &sink));
    RowCollector copy;
    ASSERT_STATUS_OK(JPM_Props_Compress_Set_Mask_Callback(record_, RowCollector::line, &copy));
    ASSERT_STATUS_OK(CodePage(page));
    EXPECT_EQ(nullptr, record_->export_sink);
    EXPECT_EQ(nullptr, record_->second_mask.box);
    ASSERT_FALSE(sink.sink.bytes.empty());
    // Pieces of at most 1024 bytes, one after the other from offset 0.
    EXPECT_EQ((sink.sink.bytes.size() + 1023) / 1024, sink.calls);
    const Bitmap exported = coder_test::LibtiffDecodeG4(sink.sink.bytes, page.width, page.height,
                                                        dir.file("export.tif"));
    EXPECT_EQ(0u, copy.mask().differingPixels(exported));
    EXPECT_EQ(BoxBytes(record_->mask.box, memory_), sink.sink.bytes);
    ASSERT_STATUS_OK(JPM_PDF_Props_Compress_Free_Codestreams(record_, memory_));

    // The next page on the same record exports nothing.
    ASSERT_STATUS_OK(JPM_Props_Compress_Set_Mask_Callback(record_, nullptr, nullptr));
    const uint64_t calls = sink.calls;
    ASSERT_STATUS_OK(CodePage(page));
    EXPECT_EQ(calls, sink.calls);
    ASSERT_STATUS_OK(JPM_PDF_Props_Compress_Free_Codestreams(record_, memory_));

    // A sink that takes fewer bytes than given fails the page; it is gone all the same.
    Sink full;
    full.sink.limit = 100;
    ASSERT_STATUS_OK(JPM_Props_Compress_Set_Export_Fax(record_, memory_, Sink::write, &full));
    EXPECT_STATUS(JPM_ERROR_SHORT_WRITE, CodePage(page));
    EXPECT_EQ(nullptr, record_->export_sink);
    EXPECT_EQ(nullptr, record_->second_mask.box);
    ASSERT_STATUS_OK(JPM_PDF_Props_Compress_Free_Codestreams(record_, memory_));
}

// Codestreams written straight to the caller, as for an image without boxes.
TEST_F(PageRows, DirectWritersReceiveTheLayersThatHaveOne) {
    ScopedTempDir dir;
    PageSource page = GreyText(190, 140, 9);
    Describe(record_, page, JPM_COLOURSPACE_GREY);
    Sink background, mask;
    RowCollector copy;
    ASSERT_STATUS_OK(JPM_Props_Compress_Set_Mask_Callback(record_, RowCollector::line, &copy));
    ASSERT_STATUS_OK(JPM_Props_Compress_Set_Codestream_Callbacks(
        record_, Sink::write, &background, nullptr, nullptr, Sink::write, &mask));
    ASSERT_STATUS_OK(JPM_Props_Compress_Check(record_, JPM_CODER_OUTPUT_PDF));
    ASSERT_STATUS_OK(JPM_Props_Compress_Add_Codestreams(record_, memory_, PageSource::fill, &page,
                                                        nullptr, nullptr));
    EXPECT_EQ(0u, copy.mask().differingPixels(coder_test::LibtiffDecodeG4(
                      mask.sink.bytes, page.width, page.height, dir.file("mask.tif"))));
    EXPECT_EQ(size_t{64 * 47},
              coder_test::OpjDecompress(background.sink.bytes, Jp2Extension(background.sink.bytes),
                                        1, dir)
                  .size());
    // Without a mask the mask writer has nothing to code and is not asked.
    Sink late;
    ASSERT_STATUS_OK(JPM_Props_Compress_Set_Codestream_Callbacks(
        record_, Sink::write, &background, nullptr, nullptr, Sink::write, &late));
    ASSERT_STATUS_OK(JPM_Props_Compress_Set(record_, JPM_COMPRESS_PROP_SEGMENTATION_MODE, 4));
    ASSERT_STATUS_OK(JPM_Props_Compress_Check(record_, JPM_CODER_OUTPUT_PDF));
    ASSERT_STATUS_OK(JPM_Props_Compress_Add_Codestreams(record_, memory_, PageSource::fill, &page,
                                                        nullptr, nullptr));
    EXPECT_EQ(0u, late.calls);
}

TEST_F(PageRows, BitonalCodestreamTakesMaskRowsAsTheyAre) {
    ScopedTempDir dir;
    const Bitmap image = coder_test::RandomBlobs(233, 97, 4, 50);
    // Mask form: 0 black, any other value white.
    PageSource page;
    page.width = image.width;
    page.height = image.height;
    for (uint64_t y = 0; y < image.height; ++y)
        for (uint64_t x = 0; x < image.width; ++x)
            page.samples.push_back(image.black(x, y) ? 0 : static_cast<unsigned char>(1 + x % 200));
    Describe(record_, page, JPM_COLOURSPACE_BITONAL, {{JPM_COMPRESS_PROP_SEGMENTATION_MODE, 3}});
    RowCollector copy;
    ASSERT_STATUS_OK(JPM_Props_Compress_Set_Mask_Callback(record_, RowCollector::line, &copy));
    ASSERT_STATUS_OK(JPM_Props_Compress_Check(record_, JPM_CODER_OUTPUT_PDF));
    ASSERT_STATUS_OK(JPM_PDF_Props_Compress_Setup_Page(record_, memory_));
    ASSERT_STATUS_OK(
        JPM_Props_Compress_Add_Bitonal_Codestream(record_, memory_, PageSource::fill, &page));
    EXPECT_EQ(page.samples, copy.samples);
    EXPECT_EQ(0u, image.differingPixels(
                      coder_test::LibtiffDecodeG4(BoxBytes(record_->mask.box, memory_), page.width,
                                                  page.height, dir.file("mask.tif"))));
    ASSERT_STATUS_OK(JPM_PDF_Props_Compress_Free_Codestreams(record_, memory_));
}

TEST_F(PageRows, SegmentPageHandsOutTheUncodedLayers) {
    PageSource page = GreyText(200, 151, 2);
    Describe(record_, page, JPM_COLOURSPACE_GREY, {{JPM_COMPRESS_PROP_BACKGROUND_FACTOR, 4}});
    RowCollector mask, background, foreground;
    ASSERT_STATUS_OK(SegmentPage(page, nullptr, &mask, &background, &foreground));
    EXPECT_EQ(151u, mask.rows);
    EXPECT_EQ(200u, mask.width);
    EXPECT_EQ(38u, background.rows);
    EXPECT_EQ(50u, background.width);
    EXPECT_EQ(51u, foreground.rows);
    EXPECT_EQ(67u, foreground.width);
    for (unsigned char v : mask.samples) ASSERT_TRUE(v == 0x00 || v == 0xFF);
    // Only what is asked for.
    RowCollector onlyBackground;
    ASSERT_STATUS_OK(SegmentPage(page, nullptr, nullptr, &onlyBackground));
    EXPECT_EQ(38u, onlyBackground.rows);
}

// A callback's status ends the page with it; the record is ready for the next page.
TEST_F(PageRows, FailingCallbacksEndThePageWithTheirStatus) {
    PageSource page = GreyText(150, 120, 6);
    Describe(record_, page, JPM_COLOURSPACE_GREY);
    struct Case {
        const char* name;
        uint64_t inputRow, flagRow, maskRow;
        long expected;
    } cases[] = {
        {"input", 5, UINT64_MAX, UINT64_MAX, -1234},
        {"first input row", 0, UINT64_MAX, UINT64_MAX, -1234},
        {"flags", UINT64_MAX, 3, UINT64_MAX, -4321},
        {"flags of the last row", UINT64_MAX, 119, UINT64_MAX, -4321},
        {"mask copy", UINT64_MAX, UINT64_MAX, 7, -77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page.failAtRow = c.inputRow;
        page.failStatus = -1234;
        FlagSource flags;
        flags.width = page.width;
        flags.failAtRow = c.flagRow;
        flags.failStatus = -4321;
        RowCollector copy;
        copy.failAtRow = c.maskRow;
        copy.failStatus = -77;
        ASSERT_STATUS_OK(JPM_Props_Compress_Set_Mask_Callback(record_, RowCollector::line, &copy));
        EXPECT_STATUS(c.expected, CodePage(page, &flags));
        ASSERT_STATUS_OK(JPM_PDF_Props_Compress_Free_Codestreams(record_, memory_));
    }
    page.failAtRow = UINT64_MAX;
    RowCollector copy;
    ASSERT_STATUS_OK(JPM_Props_Compress_Set_Mask_Callback(record_, RowCollector::line, &copy));
    EXPECT_STATUS_OK(CodePage(page));
    EXPECT_EQ(120u, copy.rows);
}

// Row sizes are checked products: a width whose row would wrap around to a
// few bytes is refused before any row is asked for.
TEST_F(PageRows, LineSizesThatDoNotFitAreRefused) {
    const struct {
        uint64_t width, colourspace, bits;
    } cases[] = {
        {(UINT64_MAX / 3) + 1, JPM_COLOURSPACE_SRGB, 8},  // 3 x width wraps to 2 bytes
        {uint64_t{1} << 62, JPM_COLOURSPACE_SRGB, 16},    // fits until the two bytes a sample
        {UINT64_MAX, JPM_COLOURSPACE_GREY, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        PageSource page;
        page.width = c.width;
        page.height = 4;
        Describe(record_, page, c.colourspace, {{JPM_COMPRESS_PROP_BITS, c.bits}});
        EXPECT_STATUS(JPM_ERROR_OUT_OF_MEMORY, CodePage(page));
        RowCollector mask;
        EXPECT_STATUS(JPM_ERROR_OUT_OF_MEMORY, SegmentPage(page, nullptr, &mask));
        EXPECT_STATUS(JPM_ERROR_OUT_OF_MEMORY, JPM_Props_Compress_Add_Bitonal_Codestream(
                                                   record_, memory_, PageSource::fill, &page));
        EXPECT_TRUE(page.rowsAsked.empty());
        for (const auto& [block, size] : allocator_.live) EXPECT_LT(size, size_t{1} << 20);
        ASSERT_STATUS_OK(JPM_PDF_Props_Compress_Free_Codestreams(record_, memory_));
    }
}

uint64_t KeepPageBytes(const unsigned char*, uint64_t, uint64_t length, const char*, void*) {
    return length;
}

// Every allocation of a page with every layer and the export failing in
// turn: a status, and nothing left once the caller frees the boxes.
TEST(PageRowsMemory, AllocationFailuresLeaveNothingBehind) {
    PageSource page = GreyText(72, 40, 12);
    paperon::test::SweepAllocationFailures([&](CountingAllocator& allocator) {
        JPM_Memory_S* memory = nullptr;
        JPM_Props_Compress_S* record = nullptr;
        long status = JPM_Memory_New(&memory, CountingAllocator::alloc, &allocator,
                                     CountingAllocator::free, &allocator);
        if (status != 0) return status;
        status = JPM_Props_Compress_New(&record, memory);
        const std::pair<long, uint64_t> settings[] = {
            {10, page.width}, {11, page.height}, {12, 30}, {51, 6}, {57, 2000}};
        for (auto [id, value] : settings)
            if (status == 0) status = JPM_Props_Compress_Set(record, id, value);
        if (status == 0)
            status = JPM_Props_Compress_Set_Export_Fax(record, memory, KeepPageBytes, nullptr);
        RowCollector copy;
        FlagSource flags;
        flags.width = page.width;
        if (status == 0)
            status = JPM_Props_Compress_Set_Mask_Callback(record, RowCollector::line, &copy);
        if (status == 0) status = JPM_Props_Compress_Check(record, 2);
        if (status == 0) status = JPM_PDF_Props_Compress_Setup_Page(record, memory);
        page.rowsAsked.clear();
        if (status == 0)
            status = JPM_Props_Compress_Add_Codestreams(record, memory, PageSource::fill, &page,
                                                        FlagSource::fill, &flags);
        EXPECT_STATUS_OK(JPM_PDF_Props_Compress_Free_Codestreams(record, memory));
        EXPECT_STATUS_OK(JPM_Props_Compress_Delete(&record, memory));
        JPM_Memory_Delete(&memory);
        return status;
    });
}

}  // namespace
}  // namespace pipeline_test
