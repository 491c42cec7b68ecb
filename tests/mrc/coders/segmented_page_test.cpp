// A real scan through the segmentation into the coders: the mask coded MMR
// (registered with JPM_Coder_Segmentation_New) and the foreground and
// background coded as lossless JPEG 2000; libtiff and opj_decompress must
// give back exactly what the segmentation handed out.
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "fax_oracles.h"
#include "peer_decoders.h"
#include "runtime/memory_fixture.h"

namespace coder_test {
namespace {

using paperon::test::ScopedTempDir;

// Keeps a copy of every row of an output and passes it on to a coder.
struct Tee {
    // Stays null for the mask copy, where line only records and returns 0; for the colour layers
    // JPM_Coder_New fills in both pointers.
    JPM_Callback_Line next = nullptr;
    void* nextParam = nullptr;
    uint64_t width = 0;
    uint64_t rows = 0;
    std::vector<unsigned char> samples;
    // Static, so that it can be registered as a plain callback, with the Tee itself coming back
    // through param. The rows are copied before they are passed on, and the coder's status is
    // returned unchanged, so a coder error still reaches the segmentation.
    static long line(const unsigned char* samples, uint64_t first, uint64_t last, uint64_t row,
                     uint64_t firstPixel, uint64_t count, void* param) {
        auto* self = static_cast<Tee*>(param);
        // Samples are appended without their row number, so y * width + x finds a pixel later only
        // if rows arrive in order from 0 without gaps.
        EXPECT_EQ(self->rows, row);
        self->width = count;
        ++self->rows;
        // The sample range includes both ends: first 0 and last 2 give 3 bytes for each pixel,
        // first and last both 0 give one.
        self->samples.insert(self->samples.end(), samples, samples + count * (last - first + 1));
        return self->next
                   ? self->next(samples, first, last, row, firstPixel, count, self->nextParam)
                   : 0;
    }
};

using SegmentedPage = mrc_test::CountedMemory;

TEST_F(SegmentedPage, LayersDecodeInPeersToTheSegmentationsOutputs) {
    ScopedTempDir dir;
    cv::Mat bgr = cv::imread(paperon::test::testdata("scans/dev07_huckfinn_c02-22.jpg").string(),
                             cv::IMREAD_COLOR);
    ASSERT_FALSE(bgr.empty());
    cv::Mat rgb;
    // OpenCV loads pixels as BGR, while the segmentation is told sRGB and the decoded samples are
    // compared byte for byte, so the channel order has to be settled here.
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    const uint64_t width = static_cast<uint64_t>(rgb.cols),
                   height = static_cast<uint64_t>(rgb.rows);

    JPM_Segmentation_S* segmentation = nullptr;
    ASSERT_STATUS_OK(JPM_Segmentation_New(&segmentation, memory_));
    ASSERT_STATUS_OK(JPM_Segmentation_Set_Property(segmentation, JPM_SEGMENTATION_WIDTH, width));
    ASSERT_STATUS_OK(JPM_Segmentation_Set_Property(segmentation, JPM_SEGMENTATION_HEIGHT, height));
    ASSERT_STATUS_OK(JPM_Segmentation_Set_Property(segmentation, JPM_SEGMENTATION_RESOLUTION, 150));
    ASSERT_STATUS_OK(JPM_Segmentation_Set_Property(segmentation, JPM_SEGMENTATION_COLOURSPACE,
                                                   JPM_COLOURSPACE_SRGB));
    ASSERT_STATUS_OK(JPM_Segmentation_Set_Property(segmentation, JPM_SEGMENTATION_BITS, 8));

    // The mask: MMR, registered by the segmentation's own coder constructor;
    // its first copy shows what the mask coder received.
    DirectSink maskSink;
    JPM_Layer_Props_S mask = Layer(JPM_CODER_T6_MMR, JPM_COLOURSPACE_BITONAL);
    mask.write = DirectSink::write;
    mask.write_param = &maskSink;
    JPM_Coder_S* maskCoder = nullptr;
    ASSERT_STATUS_OK(JPM_Coder_Segmentation_New(&maskCoder, segmentation, &mask, 2, memory_));
    Tee maskCopy;
    ASSERT_STATUS_OK(JPM_Segmentation_Set_Output_Callback(
        segmentation, JPM_SEGMENTATION_OUTPUT_MASK_COPY, Tee::line, &maskCopy));

    // Foreground and background: lossless JPEG 2000 at the segmentation's factor 3.
    struct ColourLayer {
        // The coder and the segmentation keep pointers to sink and tee, so the array must stay in
        // place until both are deleted.
        long output;
        DirectSink sink;
        JPM_Layer_Props_S layer;
        JPM_Coder_S* coder = nullptr;
        Tee tee;
    } layers[2];
    layers[0].output = JPM_SEGMENTATION_OUTPUT_BACKGROUND;
    layers[1].output = JPM_SEGMENTATION_OUTPUT_FOREGROUND;
    for (ColourLayer& l : layers) {
        l.layer = Layer(JPM_CODER_JPEG2000, JPM_COLOURSPACE_SRGB);
        l.layer.reduction = 3;
        l.layer.write = DirectSink::write;
        l.layer.write_param = &l.sink;
        // The coder hands its row callback and parameter back into the tee. This has to happen
        // before the first image row, or the tee would record rows without coding them.
        ASSERT_STATUS_OK(JPM_Coder_New(&l.coder, width, height, JPM_COLOURSPACE_SRGB, &l.tee.next,
                                       &l.tee.nextParam, &l.layer, 1, memory_));
        ASSERT_STATUS_OK(
            JPM_Segmentation_Set_Output_Callback(segmentation, l.output, Tee::line, &l.tee));
    }

    for (uint64_t y = 0; y < height; ++y)
        ASSERT_STATUS_OK(
            JPM_Segmentation_Image(segmentation, memory_, rgb.ptr(static_cast<int>(y)), nullptr));
    // The segmentation holds rows back; once the image is in, this many calls with a null row push
    // out the remaining output.
    uint64_t delay = JPM_Segmentation_Get_Delay(segmentation);
    for (uint64_t i = 0; i < delay; ++i)
        ASSERT_STATUS_OK(JPM_Segmentation_Image(segmentation, memory_, nullptr, nullptr));
    // The sinks are compared only after the coders are deleted, so anything written on deletion is
    // included.
    EXPECT_STATUS_OK(JPM_Coder_Delete(&maskCoder, memory_));
    for (ColourLayer& l : layers) EXPECT_STATUS_OK(JPM_Coder_Delete(&l.coder, memory_));
    EXPECT_STATUS_OK(JPM_Segmentation_Delete(&segmentation, memory_));

    // Fatal on a mismatch, because the loops below index the samples by the full height.
    ASSERT_EQ(height, maskCopy.rows);
    Bitmap expectedMask(width, height);
    // A 0 sample in the mask copy is a set bit in the bitmap.
    for (uint64_t y = 0; y < height; ++y)
        for (uint64_t x = 0; x < width; ++x)
            if (maskCopy.samples[y * width + x] == 0) expectedMask.set(x, y);
    Bitmap decodedMask = LibtiffDecodeG4(maskSink.sink.bytes, width, height, dir.file("mask.tif"));
    EXPECT_EQ(0u, expectedMask.differingPixels(decodedMask));

    for (ColourLayer& l : layers) {
        // The reduced height is rounded up: 100 rows at factor 3 give 102 / 3 = 34.
        ASSERT_EQ((height + 2) / 3, l.tee.rows) << l.output;
        // Each pass reuses the same file names in dir, which works because the decoded samples are
        // already in memory.
        EXPECT_EQ(l.tee.samples, OpjDecompress(l.sink.sink.bytes, "j2k", 3, dir)) << l.output;
    }
}

}  // namespace
}  // namespace coder_test
