// The segmentation and the layer coders as the page pipeline drives them: its
// set-up order, one coder per output registered through the segmentation,
// the row loop with force-background flags for row r - D and D tail rounds,
// the bitonal pass-through, and the coders' acceptance by output mode. The
// coded layers are read back by libtiff and djpeg.
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "coders/peer_decoders.h"
#include "mrc/boxes.h"
#include "mrc/coders.h"
#include "mrc/segmentation.h"
#include "runtime/memory_fixture.h"

namespace {

using coder_test::Bitmap;
using Bytes = std::vector<unsigned char>;

// Collects every row of one output, checking they come in order.
struct Rows {
    uint64_t width = 0;
    uint64_t components = 0;
    uint64_t count = 0;
    Bytes samples;
    long answer = 0;  // what the callback returns
    // Static so that it fits the engine's plain function pointer; the Rows object comes back
    // through param. The checks are EXPECT, not ASSERT, because ASSERT returns without a value and
    // so cannot be used in a function returning long.
    static long Line(const unsigned char* line, uint64_t first, uint64_t last, uint64_t row,
                     uint64_t firstPixel, uint64_t pixels, void* param) {
        auto* self = static_cast<Rows*>(param);
        EXPECT_EQ(0u, first);
        EXPECT_EQ(0u, firstPixel);
        // count still holds the number of rows seen before this one, so the first call must bring
        // row 0 and a skipped or repeated row shows up at once.
        EXPECT_EQ(self->count, row) << "rows in order, each once";
        self->width = pixels;
        // last is the inclusive index of the last component: a grey or mask row comes with last =
        // 0 and gives 1.
        self->components = last + 1;
        ++self->count;
        // Rows are appended back to back, so with one component the sample at (x, y) is samples[y
        // * width + x], the index the tests below use.
        self->samples.insert(self->samples.end(), line, line + pixels * (last + 1));
        return self->answer;
    }
};

// Asks the box for its size first, then reads that many bytes from offset 0. An empty box gives an
// empty vector and the read is skipped.
Bytes BoxBytes(JPM_Box_S* box, JPM_Memory_S* memory) {
    uint64_t size = 0;
    JPM_Box_Get_Cache_Size(box, &size);
    Bytes out(size);
    uint64_t n = 0;
    if (size > 0) {
        EXPECT_STATUS_OK(JPM_Box_Get_Data(box, memory, nullptr, 0, size, &n, out.data()));
    }
    return out;
}

// A grey crop of a real scan: printed text at 150 dpi.
cv::Mat ScanCrop() {
    cv::Mat grey = cv::imread(paperon::test::testdata("scans/dev07_huckfinn_c02-22.jpg").string(),
                              cv::IMREAD_GRAYSCALE);
    EXPECT_FALSE(grey.empty());
    // The crop is 800 wide and 300 high from row 560. Cropping an empty Mat would throw, so a
    // failed read is handed back as it is and the callers stop on empty(). clone() detaches the
    // crop from the full page.
    return grey.empty() ? grey : grey(cv::Rect(0, 560, 800, 300)).clone();
}

// Holds one segmentation handle at a time. A test calls SetUpSegmentation, registers its outputs,
// then calls RunRows; a test that needs a second run deletes the handle itself before setting up
// again.
class MrcContractSegmentation : public mrc_test::CountedMemory {
  protected:
    // The pipeline's set-up order of the segmentation properties.
    void SetUpSegmentation(const cv::Mat& page, uint64_t mode) {
        ASSERT_STATUS_OK(JPM_Segmentation_New(&segmentation_, memory_));
        // Applied from top to bottom, so the order of the entries is part of what is tested. The
        // sensitivity is passed inverted, as 100 minus the pipeline's value; here 50 gives 50.
        const std::pair<long, uint64_t> settings[] = {
            {JPM_SEGMENTATION_BIG_ENDIAN, 0},
            {JPM_SEGMENTATION_WIDTH, static_cast<uint64_t>(page.cols)},
            {JPM_SEGMENTATION_HEIGHT, static_cast<uint64_t>(page.rows)},
            {JPM_SEGMENTATION_BITS, 8},
            {JPM_SEGMENTATION_SIGNED, 0},
            {JPM_SEGMENTATION_THRESHOLD, 256},
            {JPM_SEGMENTATION_MODE, mode},
            {JPM_SEGMENTATION_SENSITIVITY, 100 - 50},
            {JPM_SEGMENTATION_COLOURSPACE, JPM_COLOURSPACE_GREY},
            {JPM_SEGMENTATION_RESOLUTION, 150},
        };
        for (const auto& [id, value] : settings)
            ASSERT_STATUS_OK(JPM_Segmentation_Set_Property(segmentation_, id, value)) << id;
        // The engine's own rule for an inverted sensitivity beyond 100.
        EXPECT_STATUS(
            JPM_ERROR_NULL_CALLBACK,
            JPM_Segmentation_Set_Property(segmentation_, JPM_SEGMENTATION_SENSITIVITY, 101));
    }
    // The pipeline's row loop: flags for row r - D from row max(1, D) on,
    // then D rounds without input that carry the flags of the last D rows.
    void RunRows(const cv::Mat& page, const std::vector<Bytes>* flags,
                 std::vector<uint64_t>* asked) {
        // Worked example with height 300 and a delay D of 4: rows 1 to 3 go in without flags, row
        // 4 carries the flags of row 0, row 299 those of row 295, and the four tail rounds carry
        // 296 to 299. Each flag row is thus used once, in order.
        const uint64_t height = static_cast<uint64_t>(page.rows);
        uint64_t delay = 0;
        for (uint64_t r = 0; r < height; ++r) {
            const unsigned char* flagLine = nullptr;
            // At r = 0 the delay is not yet known and still reads 0, so r >= 1 keeps that row from
            // taking flags. r >= delay keeps the unsigned r - delay from wrapping round.
            if (flags != nullptr && r >= 1 && r >= delay) {
                asked->push_back(r - delay);
                flagLine = (*flags)[r - delay].data();
            }
            ASSERT_STATUS_OK(JPM_Segmentation_Image(segmentation_, memory_,
                                                    page.ptr(static_cast<int>(r)), flagLine));
            // The delay is asked for only after the first row has gone in, and is then kept for
            // the rest of the run.
            if (r == 0) delay = JPM_Segmentation_Get_Delay(segmentation_);
        }
        for (uint64_t k = 0; k < delay; ++k) {
            const unsigned char* flagLine = nullptr;
            if (flags != nullptr) {
                // Unsigned arithmetic: the page must have at least as many rows as the delay, or
                // height - delay wraps and indexes outside the flags.
                asked->push_back(height - delay + k);
                flagLine = (*flags)[height - delay + k].data();
            }
            // A null row pointer marks a round without input; the flags still belong to a real
            // row, the one that is D rows behind.
            ASSERT_STATUS_OK(JPM_Segmentation_Image(segmentation_, memory_, nullptr, flagLine));
        }
        // Further calls change nothing.
        EXPECT_STATUS_OK(JPM_Segmentation_Image(segmentation_, memory_, nullptr, nullptr));
        // With a delay of 0 the tail loop would not run at all, and the shifted flags would go
        // untested.
        EXPECT_GT(delay, 0u);
    }
    // The delete needs memory_, which belongs to the base fixture, so it runs before the base's
    // own TearDown. It also cleans up when a test stopped early at an ASSERT.
    void TearDown() override {
        EXPECT_STATUS_OK(JPM_Segmentation_Delete(&segmentation_, memory_));
        CountedMemory::TearDown();
    }

    JPM_Segmentation_S* segmentation_ = nullptr;
};

// One line of the table in the next test. The first six fields are given there; the registration
// loop fills in layer and coder_. The box inside layer outlives the coder, since the coded bytes
// are read from it after the coder is gone.
struct CodedLayer {
    const char* name;
    long output;
    long factorProperty;  // 0: none
    // Serves three times: as the value of factorProperty, as the layer's reduction, and as the
    // divisor for the expected size of the decoded image.
    uint64_t factor;
    long coder;
    long colourspace;
    JPM_Layer_Props_S layer{};
    JPM_Coder_S* coder_ = nullptr;
};

// Runs the same page twice, first without flags for a reference mask, then with flags and six
// coders, so that each difference between the two masks can be traced to a flag.
TEST_F(MrcContractSegmentation, CodersRegisteredOnEveryOutputGetTheirRows) {
    paperon::test::ScopedTempDir dir;
    const cv::Mat page = ScanCrop();
    ASSERT_FALSE(page.empty());
    const uint64_t width = static_cast<uint64_t>(page.cols);
    const uint64_t height = static_cast<uint64_t>(page.rows);

    // A reference run without flags, the mask collected.
    Rows plain;
    SetUpSegmentation(page, 2);
    ASSERT_STATUS_OK(JPM_Segmentation_Set_Output_Callback(
        segmentation_, JPM_SEGMENTATION_OUTPUT_MASK, Rows::Line, &plain));
    RunRows(page, nullptr, nullptr);
    // SetUpSegmentation below stores a new handle in segmentation_, so the old one has to be
    // released first or it would be lost.
    ASSERT_STATUS_OK(JPM_Segmentation_Delete(&segmentation_, memory_));
    // One mask row per page row: the tail rounds have brought out the rows that the delay held
    // back.
    ASSERT_EQ(height, plain.count);

    // The pipeline's order: preview, thumbnail, mask, mask callback, second
    // mask, background, foreground; each with its factor set just before.
    SetUpSegmentation(page, 2);
    // The positions matter further down as well: layers[2] and layers[3] are read there as the
    // mask and the second mask.
    CodedLayer layers[] = {
        {"preview", JPM_SEGMENTATION_OUTPUT_PREVIEW, JPM_SEGMENTATION_PREVIEW_FACTOR, 8,
         JPM_CODER_JPEG, JPM_COLOURSPACE_GREY},
        {"thumbnail", JPM_SEGMENTATION_OUTPUT_THUMBNAIL, JPM_SEGMENTATION_THUMBNAIL_FACTOR, 5,
         JPM_CODER_JPEG, JPM_COLOURSPACE_GREY},
        {"mask", JPM_SEGMENTATION_OUTPUT_MASK, JPM_SEGMENTATION_MASK_FACTOR, 1, JPM_CODER_T6_MMR,
         JPM_COLOURSPACE_BITONAL},
        {"second mask", JPM_SEGMENTATION_OUTPUT_MASK_COPY_2, 0, 1, JPM_CODER_T6_MMR,
         JPM_COLOURSPACE_BITONAL},
        {"background", JPM_SEGMENTATION_OUTPUT_BACKGROUND, JPM_SEGMENTATION_BACKGROUND_FACTOR, 3,
         JPM_CODER_JPEG, JPM_COLOURSPACE_GREY},
        {"foreground", JPM_SEGMENTATION_OUTPUT_FOREGROUND, JPM_SEGMENTATION_FOREGROUND_FACTOR, 4,
         JPM_CODER_JPEG, JPM_COLOURSPACE_GREY},
    };
    Rows maskCopy;
    for (CodedLayer& l : layers) {
        // The second mask has no factor property of its own; its factor of 1 still goes into the
        // layer as the reduction.
        if (l.factorProperty != 0) {
            ASSERT_STATUS_OK(
                JPM_Segmentation_Set_Property(segmentation_, l.factorProperty, l.factor));
        }
        l.layer.coder = l.coder;
        l.layer.colourspace = l.colourspace;
        l.layer.segmentation_output = l.output;
        l.layer.reduction = l.factor;
        l.layer.quality = 80;
        l.layer.memory = memory_;
        // Each layer gets its own empty box for the coder to write its stream into. The test owns
        // the box and deletes it at the very end.
        ASSERT_STATUS_OK(JPM_Box_New_Create(&l.layer.box, memory_, JPM_BOX_TYPE_JP2C));
        ASSERT_STATUS_OK(JPM_Coder_Segmentation_New(&l.coder_, segmentation_, &l.layer,
                                                    JPM_CODER_OUTPUT_PDF, memory_))
            << l.name;
        // In this run the mask output itself belongs to the T.6 coder, so the raw rows are taken
        // from the mask copy, to be compared with the plain run and with the decoded stream.
        if (l.output == JPM_SEGMENTATION_OUTPUT_MASK) {
            ASSERT_STATUS_OK(JPM_Segmentation_Set_Output_Callback(
                segmentation_, JPM_SEGMENTATION_OUTPUT_MASK_COPY, Rows::Line, &maskCopy));
        }
    }
    EXPECT_EQ(1, JPM_Segmentation_Has_Preview(segmentation_));
    EXPECT_EQ(1, JPM_Segmentation_Has_Thumbnail(segmentation_));

    // Every seventh row is forced to background, and the left quarter of row 3.
    std::vector<Bytes> flags(height, Bytes(width, 0));
    // On 300 rows this flags 0, 7, 14 up to 294, 43 rows in all, with unflagged rows between them,
    // so flags that land a row too early or too late are noticed.
    for (uint64_t y = 0; y < height; y += 7) flags[y].assign(width, 1);
    // Row 3 is not a multiple of 7, so it is flagged in its first 200 of 800 pixels alone, which
    // checks flags within a row. The value 0xFF next to the 1 above shows that any non-zero flag
    // counts.
    std::fill(flags[3].begin(), flags[3].begin() + static_cast<long>(width / 4), 0xFF);
    std::vector<uint64_t> asked;
    RunRows(page, &flags, &asked);
    std::vector<uint64_t> everyRow(height);
    for (uint64_t y = 0; y < height; ++y) everyRow[y] = y;
    EXPECT_EQ(everyRow, asked) << "each row's flags asked for once, in order";
    // Deleting a coder also finishes its stream, so this has to come before the boxes are read
    // below.
    for (CodedLayer& l : layers) EXPECT_STATUS_OK(JPM_Coder_Delete(&l.coder_, memory_)) << l.name;

    // The flags landed on their own rows and nowhere else.
    ASSERT_EQ(height, maskCopy.count);
    ASSERT_EQ(width, maskCopy.width);
    uint64_t text = 0;
    for (uint64_t y = 0; y < height; ++y)
        for (uint64_t x = 0; x < width; ++x) {
            const unsigned char got = maskCopy.samples[y * width + x];
            const unsigned char before = plain.samples[y * width + x];
            ASSERT_TRUE(got == 0x00 || got == 0xFF);
            // A flagged pixel must be white, 0xFF, whatever it was before; an unflagged one must
            // be the same as in the run without flags.
            EXPECT_EQ(flags[y][x] != 0 ? 0xFF : before, got) << x << "," << y;
            // Black, 0, is text. On this crop the check below asks for more than 2400 black
            // pixels, so a mask that came out all white cannot pass.
            text += got == 0 ? 1 : 0;
        }
    EXPECT_GT(text, width * height / 100) << "a page of print has text";

    // The mask's T.6 stream decodes in libtiff to the copy; the second mask is the same stream.
    const Bytes mask = BoxBytes(layers[2].layer.box, memory_);
    EXPECT_EQ(mask, BoxBytes(layers[3].layer.box, memory_));
    Bitmap decoded = coder_test::LibtiffDecodeG4(mask, width, height, dir.file("mask.tif"));
    // Rebuilds the mask as a bitmap in which a set pixel is black, so that the pixels differing
    // from libtiff's result can be counted.
    Bitmap expected(width, height);
    for (uint64_t y = 0; y < height; ++y)
        for (uint64_t x = 0; x < width; ++x)
            if (maskCopy.samples[y * width + x] == 0) expected.set(x, y);
    EXPECT_EQ(0u, expected.differingPixels(decoded));

    // The image layers decode in djpeg at their reduced sizes.
    for (CodedLayer& l : layers) {
        if (l.coder != JPM_CODER_JPEG) continue;
        SCOPED_TRACE(l.name);
        int components = 0;
        const Bytes samples = coder_test::Djpeg(BoxBytes(l.layer.box, memory_), dir, &components);
        EXPECT_EQ(1, components);
        // Sizes round up. For the 800 x 300 crop, factor 8 gives 100 x 38 = 3800 samples and
        // factor 3 gives 267 x 100 = 26700. With one component the sample count equals the pixel
        // count.
        EXPECT_EQ(((width + l.factor - 1) / l.factor) * ((height + l.factor - 1) / l.factor),
                  samples.size());
    }
    for (CodedLayer& l : layers) EXPECT_STATUS_OK(JPM_Box_Delete(&l.layer.box, memory_));
}

// Here the rows do not pass through JPM_Segmentation_Image: finished mask rows go in through the
// bitonal callback and grey rows through the thumbnail call. Neither 37 nor 11 is a multiple of 4,
// so the thumbnail has to round up both ways.
TEST_F(MrcContractSegmentation, TheBitonalPassThrough) {
    const uint64_t width = 37;
    const uint64_t height = 11;
    ASSERT_STATUS_OK(JPM_Segmentation_New(&segmentation_, memory_));
    ASSERT_STATUS_OK(JPM_Segmentation_Set_Property(segmentation_, JPM_SEGMENTATION_WIDTH, width));
    ASSERT_STATUS_OK(JPM_Segmentation_Set_Property(segmentation_, JPM_SEGMENTATION_HEIGHT, height));
    ASSERT_STATUS_OK(JPM_Segmentation_Set_Property(segmentation_, JPM_SEGMENTATION_BITS, 8));
    ASSERT_STATUS_OK(JPM_Segmentation_Set_Property(segmentation_, JPM_SEGMENTATION_COLOURSPACE,
                                                   JPM_COLOURSPACE_GREY));
    ASSERT_STATUS_OK(
        JPM_Segmentation_Set_Property(segmentation_, JPM_SEGMENTATION_THUMBNAIL_FACTOR, 4));
    Rows mask, copy, second, thumbnail;
    ASSERT_STATUS_OK(JPM_Segmentation_Set_Output_Callback(
        segmentation_, JPM_SEGMENTATION_OUTPUT_MASK, Rows::Line, &mask));
    ASSERT_STATUS_OK(JPM_Segmentation_Set_Output_Callback(
        segmentation_, JPM_SEGMENTATION_OUTPUT_MASK_COPY, Rows::Line, &copy));
    ASSERT_STATUS_OK(JPM_Segmentation_Set_Output_Callback(
        segmentation_, JPM_SEGMENTATION_OUTPUT_MASK_COPY_2, Rows::Line, &second));
    // Setting the factor alone does not make a thumbnail; the answer changes to 1 only once an
    // output is registered.
    EXPECT_EQ(0, JPM_Segmentation_Has_Thumbnail(segmentation_));
    ASSERT_STATUS_OK(JPM_Segmentation_Set_Output_Callback(
        segmentation_, JPM_SEGMENTATION_OUTPUT_THUMBNAIL, Rows::Line, &thumbnail));
    EXPECT_EQ(1, JPM_Segmentation_Has_Thumbnail(segmentation_));
    EXPECT_EQ(0, JPM_Segmentation_Has_Preview(segmentation_));

    // Mask rows as the shortcut makes them: 1 white, 0 black; handed on unchanged.
    Bytes expected;
    for (uint64_t y = 0; y < height; ++y) {
        const Bytes line = paperon::test::randomBytes(width, static_cast<unsigned>(y));
        Bytes bitonal(width), grey(width);
        for (uint64_t x = 0; x < width; ++x) {
            // The low bit of a random byte gives a 0 or 1 mask sample. The thumbnail call takes
            // grey, so the same row is also spread to 0x00 and 0xFF.
            bitonal[x] = line[x] & 1;
            grey[x] = bitonal[x] != 0 ? 0xFF : 0x00;
        }
        expected.insert(expected.end(), bitonal.begin(), bitonal.end());
        ASSERT_STATUS_OK(JPM_Segmentation_Bitonal_Callback(segmentation_, bitonal.data(), y));
        ASSERT_STATUS_OK(JPM_Segmentation_Thumbnail(segmentation_, memory_, y, grey.data()));
        EXPECT_STATUS_OK(JPM_Segmentation_Preview(segmentation_, memory_, y,
                                                  grey.data()));  // no output: nothing
    }
    EXPECT_EQ(expected, mask.samples);
    EXPECT_EQ(expected, copy.samples);
    EXPECT_EQ(width, mask.width);
    EXPECT_EQ(1u, mask.components);
    EXPECT_EQ(0u, second.count) << "the second copy is not served here";
    // Rounded up at factor 4: 11 rows give 3, and 37 pixels give 10.
    EXPECT_EQ((height + 3) / 4, thumbnail.count);
    EXPECT_EQ((width + 3) / 4, thumbnail.width);

    // A mask callback's status ends the call before the copy.
    mask.answer = -77;
    const Bytes line(width, 1);
    EXPECT_STATUS(-77, JPM_Segmentation_Bitonal_Callback(segmentation_, line.data(), height));
    EXPECT_EQ(height, copy.count);
}

// Which coders the pipeline can create for which output mode.
TEST_F(MrcContractSegmentation, CoderAvailabilityByOutputMode) {
    // A single segmentation serves the whole table. Each coder is deleted before the next one is
    // created on the same output.
    const cv::Mat page = ScanCrop();
    ASSERT_FALSE(page.empty());
    SetUpSegmentation(page, 2);
    struct Row {
        long coder;
        long modeStatus[3];  // modes 1, 2, 3
    };
    // 0 means the coder can be created, -31 that it is refused. JPEG is accepted in all three
    // modes, PNG in none, and Flate and raw are refused in mode 1 alone.
    const Row rows[] = {
        {JPM_CODER_T4_MH, {0, 0, -31}},   {JPM_CODER_T4_MR, {0, 0, -31}},
        {JPM_CODER_T6_MMR, {0, 0, -31}},  {JPM_CODER_JPEG, {0, 0, 0}},
        {JPM_CODER_JBIG2, {0, 0, -31}},   {JPM_CODER_JPEG2000, {0, 0, -31}},
        {JPM_CODER_FLATE, {-31, 0, 0}},   {JPM_CODER_RAW, {-31, 0, 0}},
        {JPM_CODER_PNG, {-31, -31, -31}},
    };
    for (const Row& row : rows) {
        for (unsigned long mode = 1; mode <= 3; ++mode) {
            SCOPED_TRACE(testing::Message() << "coder " << row.coder << " mode " << mode);
            // An image coder codes the background, a mask coder the mask.
            const bool image = JPM_Misc_Supported_Image_Coder(row.coder) != 0;
            JPM_Layer_Props_S layer{};
            layer.coder = row.coder;
            layer.colourspace = image ? JPM_COLOURSPACE_GREY : JPM_COLOURSPACE_BITONAL;
            layer.segmentation_output =
                image ? JPM_SEGMENTATION_OUTPUT_BACKGROUND : JPM_SEGMENTATION_OUTPUT_MASK;
            layer.reduction = image ? 3 : 1;
            layer.quality = 50;
            layer.quality_given = 1;
            layer.memory = memory_;
            ASSERT_STATUS_OK(JPM_Box_New_Create(&layer.box, memory_, JPM_BOX_TYPE_JP2C));
            // Starts as null so that the delete below is well defined even when the creation was
            // refused and left the handle alone.
            JPM_Coder_S* coder = nullptr;
            EXPECT_STATUS(row.modeStatus[mode - 1],
                          JPM_Coder_Segmentation_New(&coder, segmentation_, &layer, mode, memory_));
            JPM_Coder_Delete(&coder, memory_);  // nothing was coded: the finish may complain
            // Holds in both cases: a created coder's handle is reset by the delete, and a refused
            // one must not leave a handle behind.
            EXPECT_EQ(nullptr, coder);
            EXPECT_STATUS_OK(JPM_Box_Delete(&layer.box, memory_));
        }
    }
}

}  // namespace
