// A PDF page record filled from the compression property record: sizes,
// options and profile; the layer chains of checked records; and real pages
// coded through the page pipeline, whose every image box must decode in an
// independent decoder at the size the record gives it.
#include <cstring>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "coders/peer_decoders.h"
#include "mrc/compress_props.h"
#include "mrc/pdf_page.h"
#include "runtime/memory_fixture.h"

namespace page_from_props_test {

namespace {

using Bytes = std::vector<unsigned char>;

// Asks for the size first and then reads the content in one call. An empty box gives an empty
// vector without a read, as there would be no buffer to read into.
Bytes BoxData(JPM_Box_S* box, JPM_Memory_S* memory) {
    uint64_t size = 0;
    JPM_Box_Get_Data_Size(box, memory, nullptr, &size);
    Bytes out(size);
    uint64_t n = 0;
    if (size > 0) {
        EXPECT_STATUS_OK(JPM_Box_Get_Data(box, memory, nullptr, 0, size, &n, out.data()));
    }
    return out;
}

// 300 dpi vertically, 150 horizontally, in pixels per metre.
constexpr JPM_DPM_Resolution kCapture = {300, 254, 4, 150, 254, 4};

// Holds one property record and at most one page. The usual path is Page for the basic settings,
// Set for the rest, then Fill, or the separate check, setup and coding steps followed by
// FillFromCodedRecord.
class MrcPdfPageFromProps : public mrc_test::CountedMemory {
  protected:
    void SetUp() override {
        CountedMemory::SetUp();
        ASSERT_STATUS_OK(JPM_Props_Compress_New(&record_, memory_));
    }
    // Works for tests that never made a page, since deleting a null page succeeds. The record's
    // codestreams must go before the record, and both before the memory context is torn down.
    void TearDown() override {
        EXPECT_STATUS_OK(JPM_PDF_Page_Delete(&page_, memory_));
        EXPECT_STATUS_OK(JPM_PDF_Props_Compress_Free_Codestreams(record_, memory_));
        EXPECT_STATUS_OK(JPM_Props_Compress_Delete(&record_, memory_));
        CountedMemory::TearDown();
    }
    // A failed assertion in a helper returns from the helper alone; the test itself carries on
    // with the failure recorded.
    void Set(long id, uint64_t value) {
        ASSERT_STATUS_OK(JPM_Props_Compress_Set(record_, id, value));
    }
    void Page(uint64_t width, uint64_t height, long colourspace) {
        Set(JPM_COMPRESS_PROP_WIDTH, width);
        Set(JPM_COMPRESS_PROP_HEIGHT, height);
        // For an ICC page the colour space comes with the profile, so the test has to call
        // JPM_Props_Compress_Set_ICC itself.
        if (colourspace != JPM_COLOURSPACE_ICC)
            Set(JPM_COMPRESS_PROP_COLOURSPACE, static_cast<uint64_t>(colourspace));
        ASSERT_STATUS_OK(
            JPM_Props_Compress_Resolution_Set(record_, &kCapture, JPM_RESOLUTION_CAPTURE));
    }
    // Check for PDF output, open the boxes, and fill a new page record.
    void Fill(long expected = 0) {
        // No rows are coded on this path. The setup alone opens the boxes, which is enough to test
        // how the layers are linked and what sizes they record.
        ASSERT_STATUS_OK(JPM_Props_Compress_Check(record_, JPM_CODER_OUTPUT_PDF));
        ASSERT_STATUS_OK(JPM_PDF_Props_Compress_Setup_Page(record_, memory_));
        FillFromCodedRecord(expected);
    }
    // Needs a record that has been checked and set up. It overwrites page_ with a new page, so an
    // earlier one must be deleted first. The expected status applies to the last step alone.
    void FillFromCodedRecord(long expected = 0) {
        ASSERT_STATUS_OK(JPM_PDF_Page_New(&page_, memory_));
        ASSERT_STATUS_OK(JPM_PDF_Page_Add_Sizes(page_, record_));
        EXPECT_STATUS(expected, JPM_PDF_Page_Add_Codestreams(page_, record_, memory_));
    }

    JPM_Props_Compress_S* record_ = nullptr;
    JPM_PDF_Page_S* page_ = nullptr;
};

TEST_F(MrcPdfPageFromProps, SizesOptionsAndProfile) {
    // Read from the system's colour profile folder, so the test needs that profile installed.
    const Bytes profile = paperon::test::readFile("/usr/share/color/icc/sRGB.icc");
    // The height is chosen so that it does not divide by the thumbnail factor of 8, which shows
    // how the size is rounded.
    Page(1000, 701, JPM_COLOURSPACE_ICC);
    ASSERT_STATUS_OK(JPM_Props_Compress_Set_ICC(record_, memory_, profile.data(), profile.size()));
    Set(JPM_COMPRESS_PROP_ROTATION, 90000);
    Set(JPM_COMPRESS_PROP_THUMBNAIL_FACTOR, 8);
    Set(JPM_COMPRESS_PROP_OC_BACKGROUND, 2);
    Set(JPM_COMPRESS_PROP_OC_TEXT_COLOUR, 1);
    // Differs from the default of 1, so the expectation below proves that the setting is carried
    // over and not merely left at its default.
    Set(JPM_COMPRESS_PROP_USER_UNIT, 0);
    JPM_Layer_Props_S *background = nullptr, *foreground = nullptr, *mask = nullptr,
                      *thumbnail = nullptr;
    // Fill is not used here because the box pointers have to be read between the setup and the
    // filling of the page.
    ASSERT_STATUS_OK(JPM_Props_Compress_Check(record_, JPM_CODER_OUTPUT_PDF));
    ASSERT_STATUS_OK(JPM_PDF_Props_Compress_Setup_Page(record_, memory_));
    ASSERT_STATUS_OK(JPM_PDF_Props_Compress_Get_Page_Boxes(record_, &background, &foreground, &mask,
                                                           &thumbnail, nullptr));
    // Copied now because filling the page clears the pointers in the layer records. The order is
    // background, foreground, mask, thumbnail, and the indexes below rely on it.
    JPM_Box_S* const boxes[] = {background->box, foreground->box, mask->box, thumbnail->box};
    for (JPM_Box_S* box : boxes) ASSERT_NE(nullptr, box);
    FillFromCodedRecord();

    EXPECT_EQ(1000u, page_->width);
    EXPECT_EQ(701u, page_->height);
    // The capture resolution is stored per metre and comes back per inch: 150 x 10000 / 254 is
    // about 5905.5 pixels per metre, times 0.0254 is 150. The vertical value is listed first in
    // kCapture, so swapped axes would show here.
    EXPECT_NEAR(150.0f, page_->horizontal_dpi, 1e-3f);
    EXPECT_NEAR(300.0f, page_->vertical_dpi, 1e-3f);
    EXPECT_EQ(8u, page_->bits);  // 0 became 8 at the check
    EXPECT_EQ(3u, page_->components);
    EXPECT_EQ(JPM_COLOURSPACE_ICC, page_->colourspace);
    // Thousandths of a degree, so this is a quarter turn. It is kept as a rotation and does not
    // alter the orientation below.
    EXPECT_EQ(90000u, page_->rotation);
    EXPECT_EQ(0u, page_->orientation);
    // The setting 2 becomes a hidden group and 1 a visible one.
    EXPECT_EQ(JPM_PDF_PAGE_GROUP_HIDDEN, page_->background_option);
    EXPECT_EQ(JPM_PDF_PAGE_GROUP_VISIBLE, page_->text_colour_option);
    EXPECT_EQ(0, page_->user_unit_option);
    ASSERT_NE(nullptr, page_->icc);
    EXPECT_EQ(profile, BoxData(page_->icc, memory_));

    // The boxes moved from the layer records to the page.
    ASSERT_NE(nullptr, page_->layers);
    ASSERT_NE(nullptr, page_->layers->next);
    // The background has a node of its own at the head of the chain; the foreground and its mask
    // share the second node. Comparing pointers shows that the boxes themselves were handed over,
    // not copies of them.
    EXPECT_EQ(boxes[0], page_->layers->image->box);
    EXPECT_EQ(boxes[1], page_->layers->next->image->box);
    EXPECT_EQ(boxes[2], page_->layers->next->mask->box);
    ASSERT_NE(nullptr, page_->thumbnail);
    EXPECT_EQ(boxes[3], page_->thumbnail->box);
    // Sizes round up: 1000 / 8 is 125 exactly, and 701 / 8 is 87.6, which becomes 88.
    EXPECT_EQ(125u, page_->thumbnail->width);
    EXPECT_EQ(88u, page_->thumbnail->height);
    for (JPM_Layer_Props_S* layer : {background, foreground, mask, thumbnail})
        EXPECT_EQ(nullptr, layer->box);
    // Freeing the record's codestreams now leaves the page's boxes alone.
    const size_t live = allocator_.liveBlocks();
    EXPECT_STATUS_OK(JPM_PDF_Props_Compress_Free_Codestreams(record_, memory_));
    EXPECT_EQ(live, allocator_.liveBlocks());
}

TEST_F(MrcPdfPageFromProps, WithoutResolutionOrProfile) {
    Set(JPM_COMPRESS_PROP_WIDTH, 20);
    Set(JPM_COMPRESS_PROP_HEIGHT, 10);
    Set(JPM_COMPRESS_PROP_COLOURSPACE, JPM_COLOURSPACE_GREY);
    const JPM_DPM_Resolution none = {0, 1, 0, 0, 1, 0};
    // A zero numerator is refused, so the record goes on without a capture resolution, and the
    // page must still be filled.
    EXPECT_NE(0, JPM_Props_Compress_Resolution_Set(record_, &none, JPM_RESOLUTION_CAPTURE));
    Fill();
    EXPECT_EQ(nullptr, page_->icc);
    EXPECT_EQ(1u, page_->components);
    EXPECT_EQ(1, page_->user_unit_option) << "the default of 8005";
    // A null page or a null record counts as success, not as an error.
    EXPECT_STATUS_OK(JPM_PDF_Page_Add_Sizes(nullptr, record_));
    EXPECT_STATUS_OK(JPM_PDF_Page_Add_Codestreams(page_, nullptr, memory_));
}

// One combination of settings and the chain of layer nodes it must produce.
struct ChainRow {
    const char* name;
    long colourspace;
    uint64_t mode;
    // Coder numbers for the three layers. In the rows below, 0 for a colour layer leaves that
    // layer out of the chain.
    long background, mask, foreground;
    // Per node: 'b' background, 'f' foreground, '-' no colour image; then 'm' for a mask.
    std::vector<std::string> nodes;
};

// The chain depends on more than the coders: the first two rows name a coder for all three layers,
// yet the segmentation mode or the bitonal colour space leaves just one of them.
TEST_F(MrcPdfPageFromProps, TheFiveChainsOfCheckedRecords) {
    const ChainRow rows[] = {
        {"background only (segmentation mode 4)", JPM_COLOURSPACE_GREY, 4, 9, 3, 9, {"b"}},
        {"mask only (a bitonal page)", JPM_COLOURSPACE_BITONAL, 2, 9, 3, 9, {"-m"}},
        {"mask and foreground", JPM_COLOURSPACE_SRGB, 2, 0, 8, 9, {"fm"}},
        {"background and mask", JPM_COLOURSPACE_SRGB, 2, 6, 3, 0, {"b", "-m"}},
        {"all three", JPM_COLOURSPACE_GREY, 2, 9, 3, 6, {"b", "fm"}},
    };
    for (const ChainRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from a fresh record so that no setting leaks from the row before. The
        // first pass discards the record made in SetUp, and TearDown releases the last one.
        EXPECT_STATUS_OK(JPM_PDF_Page_Delete(&page_, memory_));
        EXPECT_STATUS_OK(JPM_PDF_Props_Compress_Free_Codestreams(record_, memory_));
        EXPECT_STATUS_OK(JPM_Props_Compress_Delete(&record_, memory_));
        ASSERT_STATUS_OK(JPM_Props_Compress_New(&record_, memory_));
        // Neither side divides by 4 and the height does not divide by 3, so the reduced sizes
        // below depend on rounding up.
        Page(2001, 1201, row.colourspace);
        Set(JPM_COMPRESS_PROP_SEGMENTATION_MODE, row.mode);
        Set(JPM_COMPRESS_PROP_BACKGROUND_CODER, static_cast<uint64_t>(row.background));
        Set(JPM_COMPRESS_PROP_MASK_CODER, static_cast<uint64_t>(row.mask));
        Set(JPM_COMPRESS_PROP_FOREGROUND_CODER, static_cast<uint64_t>(row.foreground));
        Set(JPM_COMPRESS_PROP_FOREGROUND_FACTOR, 4);
        Fill();
        // Used for colour images alone; the bitonal row has none, so its value does not matter
        // there.
        const uint64_t components = row.colourspace == JPM_COLOURSPACE_SRGB ? 3 : 1;
        size_t index = 0;
        for (const JPM_PDF_Page_Layer_S* node = page_->layers; node != nullptr;
             node = node->next, ++index) {
            // Stops a chain that is too long before its shape is looked up out of range. The
            // comparison after the loop catches one that is too short.
            ASSERT_LT(index, row.nodes.size());
            const std::string& shape = row.nodes[index];
            EXPECT_EQ(0u, node->x + node->y);
            // The node keeps the full page size even where its image is reduced; the image is
            // scaled up to fill it.
            EXPECT_EQ(2001u, node->width);
            EXPECT_EQ(1201u, node->height);
            if (shape[0] == '-') {
                EXPECT_EQ(nullptr, node->image);
            } else {
                ASSERT_NE(nullptr, node->image);
                const bool background = shape[0] == 'b';
                EXPECT_EQ(background ? row.background : row.foreground, node->image->coder);
                // The background is reduced by 3, which is not set here: 2001 / 3 is 667 and 1201
                // / 3 rounds up to 401. The foreground factor of 4 gives 500.25, rounded up to
                // 501, and 300.25, rounded up to 301.
                EXPECT_EQ(background ? 667u : 501u, node->image->width);
                EXPECT_EQ(background ? 401u : 301u, node->image->height);
                EXPECT_EQ(components, node->image->components);
                EXPECT_EQ(8u, node->image->bits);
                EXPECT_NE(nullptr, node->image->box);
            }
            const bool mask = shape.size() > 1;
            // Checks both directions, a missing mask and an unexpected one, before the mask is
            // used.
            ASSERT_EQ(mask, node->mask != nullptr);
            if (!mask) continue;
            EXPECT_EQ(row.mask, node->mask->coder);
            // The mask is never reduced: it keeps the page's full size, with one bit a pixel,
            // whatever the colour factors are.
            EXPECT_EQ(2001u, node->mask->width);
            EXPECT_EQ(1201u, node->mask->height);
            EXPECT_EQ(1u, node->mask->components);
            EXPECT_EQ(1u, node->mask->bits);
            EXPECT_EQ(JPM_COLOURSPACE_BITONAL, node->mask->colourspace);
            EXPECT_NE(nullptr, node->mask->box);
        }
        EXPECT_EQ(row.nodes.size(), index);
    }
}

// Rows of an image for the pipeline's input callback.
struct Input {
    const cv::Mat* image;
    static long Line(unsigned char* line, uint64_t first, uint64_t last, uint64_t row,
                     uint64_t firstPixel, uint64_t count, void* param) {
        const cv::Mat& image = *static_cast<Input*>(param)->image;
        const uint64_t components = last - first + 1;
        // The component count is also the pixel stride of the copy below, so a request for fewer
        // channels than the image has would read the wrong bytes.
        EXPECT_EQ(static_cast<uint64_t>(image.channels()), components);
        std::memcpy(line, image.ptr(static_cast<int>(row)) + firstPixel * components,
                    count * components);
        return 0;
    }
};

// Keeps a copy of the mask as the pipeline made it, one byte a pixel, to compare with the decoded
// one.
struct MaskRows {
    Bytes samples;
    static long Line(const unsigned char* line, uint64_t, uint64_t, uint64_t, uint64_t,
                     uint64_t count, void* param) {
        auto* self = static_cast<MaskRows*>(param);
        // Appends without looking at the row number, so the rows must arrive whole and from the
        // top down. The size check in the test catches missing or extra samples.
        self->samples.insert(self->samples.end(), line, line + count);
        return 0;
    }
};

TEST_F(MrcPdfPageFromProps, EveryImageOfACodedPageDecodesAtItsRecordedSize) {
    paperon::test::ScopedTempDir dir;
    cv::Mat bgr = cv::imread(paperon::test::testdata("scans/dev07_huckfinn_c02-22.jpg").string(),
                             cv::IMREAD_COLOR);
    ASSERT_FALSE(bgr.empty());
    cv::Mat rgb;
    cv::cvtColor(bgr(cv::Rect(0, 0, 800, 520)), rgb, cv::COLOR_BGR2RGB);
    const uint64_t width = static_cast<uint64_t>(rgb.cols),
                   height = static_cast<uint64_t>(rgb.rows);
    Page(width, height, JPM_COLOURSPACE_SRGB);
    Set(JPM_COMPRESS_PROP_THUMBNAIL_FACTOR, 6);
    MaskRows maskCopy;
    // Has to be registered before the rows are coded, and maskCopy has to live until the coding is
    // done.
    ASSERT_STATUS_OK(JPM_Props_Compress_Set_Mask_Callback(record_, MaskRows::Line, &maskCopy));
    ASSERT_STATUS_OK(JPM_Props_Compress_Check(record_, JPM_CODER_OUTPUT_PDF));
    ASSERT_STATUS_OK(JPM_PDF_Props_Compress_Setup_Page(record_, memory_));
    Input input{&rgb};
    ASSERT_STATUS_OK(JPM_Props_Compress_Add_Codestreams(record_, memory_, Input::Line, &input,
                                                        nullptr, nullptr));
    FillFromCodedRecord();

    // Mask: T.6 through libtiff, the mask callback's rows.
    ASSERT_NE(nullptr, page_->layers);
    ASSERT_NE(nullptr, page_->layers->next);
    const JPM_PDF_Page_Image_S* mask = page_->layers->next->mask;
    ASSERT_NE(nullptr, mask);
    const Bytes maskBytes = BoxData(mask->box, memory_);
    // The recorded length must equal the real size of the box's content.
    EXPECT_EQ(maskBytes.size(), mask->length);
    // Fatal because the loop below indexes one sample for each pixel of the page.
    ASSERT_EQ(width * height, maskCopy.samples.size());
    coder_test::Bitmap decoded =
        coder_test::LibtiffDecodeG4(maskBytes, mask->width, mask->height, dir.file("mask.tif"));
    coder_test::Bitmap expected(width, height);
    // In the callback's rows 0 stands for black. The index runs row by row: with a width of 800,
    // sample 1605 is x = 5, y = 2.
    for (uint64_t i = 0; i < width * height; ++i)
        if (maskCopy.samples[i] == 0) expected.set(i % width, i / width);
    EXPECT_EQ(0u, expected.differingPixels(decoded));

    // Background, foreground and thumbnail: JPEG 2000 through opj_decompress.
    const JPM_PDF_Page_Image_S* images[] = {page_->layers->image, page_->layers->next->image,
                                            page_->thumbnail};
    for (const JPM_PDF_Page_Image_S* image : images) {
        ASSERT_NE(nullptr, image);
        SCOPED_TRACE(testing::Message() << image->width << "x" << image->height);
        const Bytes coded = BoxData(image->box, memory_);
        EXPECT_EQ(coded.size(), image->length);
        EXPECT_EQ(JPM_CODER_JPEG2000, image->coder);
        EXPECT_EQ(3u, image->components);
        // The box content is a bare codestream without a JP2 wrapper, hence the j2k type.
        const Bytes samples = coder_test::OpjDecompress(coded, "j2k", 3, dir);
        // One byte for each of three components at the recorded size, so a codestream of other
        // dimensions fails here.
        EXPECT_EQ(image->width * image->height * 3, samples.size());
    }
    // Both are divisions rounded up: (800 + 2) / 3 is 267 and (520 + 5) / 6 is 87.
    EXPECT_EQ((width + 2) / 3, page_->layers->image->width);
    EXPECT_EQ((height + 5) / 6, page_->thumbnail->height);
}

TEST_F(MrcPdfPageFromProps, ABitonalPageIsOneMaskNode) {
    paperon::test::ScopedTempDir dir;
    cv::Mat grey = cv::imread(paperon::test::testdata("scans/dev07_huckfinn_c02-22.jpg").string(),
                              cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(grey.empty());
    // A bitonal page: one byte a pixel, 0 white, anything else black.
    cv::Mat page = grey(cv::Rect(0, 500, 640, 300)).clone();
    // Splits the grey scan at 128: a dark pixel of 127 becomes 1, paper at 128 or above becomes 0.
    for (int y = 0; y < page.rows; ++y)
        for (int x = 0; x < page.cols; ++x)
            page.at<unsigned char>(y, x) = page.at<unsigned char>(y, x) < 128 ? 1 : 0;
    const uint64_t width = static_cast<uint64_t>(page.cols),
                   height = static_cast<uint64_t>(page.rows);
    Page(width, height, JPM_COLOURSPACE_BITONAL);
    Set(JPM_COMPRESS_PROP_SEGMENTATION_MODE, 3);
    ASSERT_STATUS_OK(JPM_Props_Compress_Check(record_, JPM_CODER_OUTPUT_PDF));
    ASSERT_STATUS_OK(JPM_PDF_Props_Compress_Setup_Page(record_, memory_));
    Input input{&page};
    ASSERT_STATUS_OK(JPM_Props_Compress_Add_Codestreams(record_, memory_, Input::Line, &input,
                                                        nullptr, nullptr));
    FillFromCodedRecord();

    ASSERT_NE(nullptr, page_->layers);
    // With nothing but black and white there is no colour to store, so the chain ends after one
    // node, which has a mask and no image.
    EXPECT_EQ(nullptr, page_->layers->next);
    EXPECT_EQ(nullptr, page_->layers->image);
    EXPECT_EQ(nullptr, page_->thumbnail);
    const JPM_PDF_Page_Image_S* mask = page_->layers->mask;
    ASSERT_NE(nullptr, mask);
    EXPECT_EQ(1u, mask->bits);
    EXPECT_EQ(1u, mask->components);
    EXPECT_EQ(JPM_COLOURSPACE_BITONAL, page_->colourspace);
    coder_test::Bitmap decoded = coder_test::LibtiffDecodeG4(
        BoxData(mask->box, memory_), mask->width, mask->height, dir.file("mask.tif"));
    // Built from the input itself, not from a mask callback. The sense is the reverse of the test
    // above: here a nonzero sample is black.
    coder_test::Bitmap expected(width, height);
    for (uint64_t y = 0; y < height; ++y)
        for (uint64_t x = 0; x < width; ++x)
            if (page.at<unsigned char>(static_cast<int>(y), static_cast<int>(x)) != 0)
                expected.set(x, y);
    EXPECT_EQ(0u, expected.differingPixels(decoded)) << "black stays black";
}

// Runs the whole path from memory context to filled page under an allocator that can fail, and
// expects either success or the out-of-memory status. No rows are coded.
TEST(MrcPdfPageFromPropsAllocation, FillingFailsCleanly) {
    paperon::test::SweepAllocationFailures(
        [](paperon::test::CountingAllocator& allocator) -> long {
            JPM_Memory_S* memory = nullptr;
            // Without a memory context nothing else exists yet, so this is the one early return;
            // later failures run through to the cleanup.
            if (long status =
                    JPM_Memory_New(&memory, paperon::test::CountingAllocator::alloc, &allocator,
                                   paperon::test::CountingAllocator::free, &allocator))
                return status;
            // Both start null because the cleanup below is not conditional and may run before
            // either was created.
            JPM_Props_Compress_S* record = nullptr;
            JPM_PDF_Page_S* page = nullptr;
            const Bytes profile = paperon::test::readFile("/usr/share/color/icc/Gray.icc");
            // Each step runs only while the status is 0, so the first failure is the one reported.
            long status = JPM_Props_Compress_New(&record, memory);
            if (status == 0) status = JPM_Props_Compress_Set(record, JPM_COMPRESS_PROP_WIDTH, 300);
            if (status == 0) status = JPM_Props_Compress_Set(record, JPM_COMPRESS_PROP_HEIGHT, 200);
            if (status == 0)
                status = JPM_Props_Compress_Set_ICC(record, memory, profile.data(), profile.size());
            if (status == 0)
                status = JPM_Props_Compress_Set(record, JPM_COMPRESS_PROP_THUMBNAIL_FACTOR, 4);
            if (status == 0) status = JPM_Props_Compress_Check(record, JPM_CODER_OUTPUT_PDF);
            if (status == 0) status = JPM_PDF_Props_Compress_Setup_Page(record, memory);
            if (status == 0) status = JPM_PDF_Page_New(&page, memory);
            if (status == 0) status = JPM_PDF_Page_Add_Sizes(page, record);
            if (status == 0) status = JPM_PDF_Page_Add_Codestreams(page, record, memory);
            // Must succeed from whatever point the steps above stopped, including a null page, a
            // null record or a half-filled one. The memory context goes last because the other
            // three calls release through it.
            EXPECT_STATUS_OK(JPM_PDF_Page_Delete(&page, memory));
            EXPECT_STATUS_OK(JPM_PDF_Props_Compress_Free_Codestreams(record, memory));
            EXPECT_STATUS_OK(JPM_Props_Compress_Delete(&record, memory));
            EXPECT_STATUS_OK(JPM_Memory_Delete(&memory));
            // The cleanup results are checked on their own and never replace this status, so the
            // sweep sees the original failure.
            return status;
        },
        JPM_ERROR_OUT_OF_MEMORY);
}

}  // namespace

}  // namespace page_from_props_test
