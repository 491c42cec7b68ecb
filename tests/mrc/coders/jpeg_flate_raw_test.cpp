// The JPEG, Flate and raw layer coders, read back by djpeg and zlib-flate.
#include <cmath>

#include "peer_decoders.h"
#include "runtime/memory_fixture.h"

namespace coder_test {
namespace {

using paperon::test::ScopedTempDir;

// A smooth colour page with some edges, `components` samples a pixel.
std::vector<unsigned char> Picture(uint64_t width, uint64_t height, int components) {
    // Samples are interleaved, all components of a pixel side by side, row after row without
    // padding.
    std::vector<unsigned char> samples(width * height * static_cast<uint64_t>(components));
    for (uint64_t y = 0; y < height; ++y)
        for (uint64_t x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c) {
                // The wave stays between 38 and 218, so the cast to a byte below needs no
                // clamping. Each component has its own horizontal period, with divisors 9, 13 and
                // 17, so swapped components do not look alike.
                double v = 128 + 90 * std::sin(static_cast<double>(x) / (9.0 + c * 4)) *
                                     std::cos(static_cast<double>(y) / 13.0);
                // Tiles of 40 by 30 pixels whose column and row numbers add up to a multiple of 5
                // are painted flat, which gives hard edges. The tile at the origin is one, and so
                // is the tile at x = 40, y = 120, where 1 + 4 = 5.
                if ((x / 40 + y / 30) % 5 == 0) v = c == 0 ? 30 : 220;
                samples[(y * width + x) * static_cast<uint64_t>(components) +
                        static_cast<uint64_t>(c)] = static_cast<unsigned char>(v);
            }
    return samples;
}

// The function returned refers to samples without copying them, so the vector has to live as long
// as the line source. Each call returns a fresh copy of row y.
LineSource RowsOf(const std::vector<unsigned char>& samples, uint64_t width, int components) {
    return [&samples, width, components](uint64_t y) {
        auto first = samples.begin() +
                     static_cast<std::ptrdiff_t>(y * width * static_cast<uint64_t>(components));
        return std::vector<unsigned char>(
            first, first + static_cast<std::ptrdiff_t>(width * static_cast<uint64_t>(components)));
    };
}

// Returns the likeness of two images in decibels, higher being closer. A mean squared error of
// about 65 gives 30. Different sizes or empty data give 0, so a broken decode fails every lower
// bound.
double Psnr(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
    // Equal images would divide by zero below, so they get a fixed high value instead.
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(a.size())));
}

using JpegLayer = mrc_test::CountedMemory;

// JPEG is lossy, so the decoded picture is held to a signal-to-noise bound and not to equality.
// The number of components in the file must follow the lines: an ICC layer becomes RGB or grey
// depending on what it is fed.
TEST_F(JpegLayer, GreyAndRgbLayersDecodeInDjpegWithinBound) {
    ASSERT_TRUE(paperon::test::hasTool("djpeg"));
    ScopedTempDir dir;
    struct Case {
        long colourspace;
        long lineColourspace;
        int components;
        unsigned long mode;
    } cases[] = {
        {JPM_COLOURSPACE_GREY, JPM_COLOURSPACE_GREY, 1, 1},
        {JPM_COLOURSPACE_SRGB, JPM_COLOURSPACE_SRGB, 3, 2},
        {JPM_COLOURSPACE_ICC, JPM_COLOURSPACE_SRGB, 3, 3},  // an ICC layer of sRGB lines is RGB
        {JPM_COLOURSPACE_ICC, JPM_COLOURSPACE_GREY, 1, 1},
    };
    const uint64_t width = 301, height = 217;  // two buffers' worth and odd sizes
    for (const Case& c : cases) {
        std::vector<unsigned char> picture = Picture(width, height, c.components);
        JPM_Layer_Props_S layer = Layer(JPM_CODER_JPEG, c.colourspace);
        layer.quality = 90;
        CodeResult r = RunDirect(memory_, layer, width, height, c.lineColourspace, c.mode,
                                 RowsOf(picture, width, c.components), height,
                                 static_cast<uint64_t>(c.components - 1));
        EXPECT_STATUS_OK(r.newStatus);
        EXPECT_STATUS_OK(r.lineStatus);
        EXPECT_STATUS_OK(r.deleteStatus);
        // Below this size the encoder would fill its output buffer just once, and the hand-over
        // from one buffer to the next would go untested.
        ASSERT_GT(r.bytes.size(), 4095u) << "more than one destination buffer";
        int components = 0;
        std::vector<unsigned char> decoded = Djpeg(r.bytes, dir, &components);
        EXPECT_EQ(c.components, components);
        EXPECT_GT(Psnr(picture, decoded), 30.0) << c.colourspace;
        // The same layer through a box holds the same bytes.
        CodeResult boxed = RunIntoBox(memory_, layer, width, height, c.lineColourspace, c.mode,
                                      RowsOf(picture, width, c.components), height,
                                      static_cast<uint64_t>(c.components - 1));
        EXPECT_STATUS_OK(boxed.deleteStatus);
        // Two runs with the same input must agree byte for byte, so the box adds nothing to the
        // layer data and loses nothing of it.
        EXPECT_EQ(r.bytes, boxed.bytes);
    }
}

// The status -51 comes from the set-up and delete then succeeds. The JPEG 2000 layer behaves
// differently: there, delete also returns an error after a refused colour space.
TEST_F(JpegLayer, ColourSpacesWithoutJpegFormFailAtSetUp) {
    for (long space : {JPM_COLOURSPACE_SYCC, JPM_COLOURSPACE_CIELAB, JPM_COLOURSPACE_BITONAL}) {
        JPM_Layer_Props_S layer = Layer(JPM_CODER_JPEG, space);
        CodeResult r = RunDirect(
            memory_, layer, 16, 16, space, 1,
            [](uint64_t) { return std::vector<unsigned char>(48); }, 16, 2);
        EXPECT_EQ(-51, r.newStatus) << space;
        EXPECT_STATUS_OK(r.deleteStatus) << "nothing was begun";
    }
}

TEST_F(JpegLayer, RowsOutOfOrderAreIgnoredAndMissingRowsReported) {
    const uint64_t width = 32, height = 16;
    std::vector<unsigned char> picture = Picture(width, height, 1);
    JPM_Layer_Props_S layer = Layer(JPM_CODER_JPEG, JPM_COLOURSPACE_GREY);
    DirectSink sink;
    layer.write = DirectSink::write;
    layer.write_param = &sink;
    JPM_Coder_S* coder = nullptr;
    JPM_Callback_Line callback = nullptr;
    void* param = nullptr;
    ASSERT_STATUS_OK(JPM_Coder_New(&coder, width, height, JPM_COLOURSPACE_GREY, &callback, &param,
                                   &layer, 1, memory_));
    // A stray row is dropped but still answered with success, so the caller learns nothing from
    // the callback and must look at the status of delete.
    EXPECT_STATUS_OK(callback(picture.data(), 0, 0, 5, 0, width, param));  // ahead: ignored
    for (uint64_t y = 0; y < 10; ++y)
        EXPECT_STATUS_OK(callback(picture.data() + y * width, 0, 0, y, 0, width, param));
    EXPECT_STATUS_OK(callback(picture.data(), 0, 0, 3, 0, width, param));  // behind: ignored
    // Of the 16 rows only 0 to 9 were taken; the rows numbered 5 and 3 that were sent out of turn
    // do not make up for the missing ones.
    EXPECT_EQ(-51, JPM_Coder_Delete(&coder, memory_)) << "six rows never came";
}

// Write failures inside libjpeg's destination reach the caller at delete.
TEST_F(JpegLayer, ShortWritesAreReportedAtDelete) {
    const uint64_t width = 400, height = 300;
    std::vector<unsigned char> picture = Picture(width, height, 3);
    JPM_Layer_Props_S layer = Layer(JPM_CODER_JPEG, JPM_COLOURSPACE_SRGB);
    layer.quality = 95;
    // The limits sit around the 4095-byte output buffer: nothing accepted, one byte short of the
    // first buffer, exactly the first buffer, and a point several buffers later. Each must give
    // the same status at delete.
    for (size_t limit : {size_t{0}, size_t{4094}, size_t{4095}, size_t{20000}}) {
        CodeResult r = RunDirect(memory_, layer, width, height, JPM_COLOURSPACE_SRGB, 2,
                                 RowsOf(picture, width, 3), height, 2, limit);
        EXPECT_EQ(-71, r.deleteStatus) << limit;
    }
    // The whole image written, short only in the last, partial buffer.
    CodeResult full = RunDirect(memory_, layer, width, height, JPM_COLOURSPACE_SRGB, 2,
                                RowsOf(picture, width, 3), height, 2);
    // The size of this complete run sets the limit for the next one, so the test may not go on if
    // it failed.
    ASSERT_STATUS_OK(full.deleteStatus);
    CodeResult lastShort = RunDirect(memory_, layer, width, height, JPM_COLOURSPACE_SRGB, 2,
                                     RowsOf(picture, width, 3), height, 2, full.bytes.size() - 1);
    // Being one byte short affects only the final flush. All rows have gone through by then, so
    // the line status stays clean and only delete can report the loss.
    EXPECT_STATUS_OK(lastShort.lineStatus);
    EXPECT_EQ(-71, lastShort.deleteStatus);
}

using FlateLayer = mrc_test::CountedMemory;

TEST_F(FlateLayer, ZlibFlateGivesTheLayerBack) {
    ASSERT_TRUE(paperon::test::hasTool("zlib-flate"));
    ScopedTempDir dir;
    const uint64_t width = 123, height = 45;
    Bitmap mask = RandomBlobs(width, height, 12, 30);
    // Both kinds of mask line are stored 1 = white: packed lines (1 = black)
    // complemented, grey lines packed with 1 where the sample is not 0 and the
    // bits beyond the width set.
    std::vector<unsigned char> complement(mask.bits.size());
    // The operator ~ works on an int, so the cast is needed to get back to one byte: 0x0F becomes
    // 0xF0.
    for (size_t i = 0; i < complement.size(); ++i)
        complement[i] = static_cast<unsigned char>(~mask.bits[i]);
    std::vector<unsigned char> greyPacked(complement);
    // A width of 123 takes 16 bytes a row and leaves 5 unused bits, which is the mask 0x1F. The
    // index is that of the last byte of row y, 15 for the first row.
    for (uint64_t y = 0; y < height; ++y) greyPacked[(y + 1) * mask.rowBytes() - 1] |= 0x1F;
    std::vector<unsigned char> grey = Picture(width, height, 1);
    std::vector<unsigned char> rgb = Picture(width, height, 3);
    struct Case {
        const char* name;
        long layerSpace, lineSpace;
        // The line sources for grey and rgb refer to the vectors above, and expected points at
        // vectors in the same scope, so all of them must be declared before this table.
        LineSource lines;
        uint64_t lastComponent;
        const std::vector<unsigned char>* expected;
    } cases[] = {
        {"mask from grey lines", 20, 30, GreyRows(mask), 0, &greyPacked},
        {"mask from packed lines", 20, 20, PackedRows(mask), 0, &complement},
        {"grey", 30, 30, RowsOf(grey, width, 1), 0, &grey},
        {"sRGB", 40, 40, RowsOf(rgb, width, 3), 2, &rgb},
    };
    for (const Case& c : cases) {
        JPM_Layer_Props_S layer = Layer(JPM_CODER_FLATE, c.layerSpace);
        CodeResult r = RunIntoBox(memory_, layer, width, height, c.lineSpace, 2, c.lines, height,
                                  c.lastComponent);
        EXPECT_STATUS_OK(r.lineStatus) << c.name;
        EXPECT_STATUS_OK(r.deleteStatus) << c.name;
        // Inflating gives the layer as it was stored, so the comparison covers both the
        // compression and the conversion of the mask lines.
        EXPECT_EQ(*c.expected, Inflate(r.bytes, dir)) << c.name;
    }
}

// With a height of 0 no line is ever sent, yet delete must still finish the stream.
TEST_F(FlateLayer, EmptyLayerStillWritesAZlibStream) {
    ScopedTempDir dir;
    JPM_Layer_Props_S layer = Layer(JPM_CODER_FLATE, JPM_COLOURSPACE_GREY);
    CodeResult r = RunDirect(
        memory_, layer, 10, 0, JPM_COLOURSPACE_GREY, 2,
        [](uint64_t) { return std::vector<unsigned char>(10); }, 0);
    EXPECT_STATUS_OK(r.deleteStatus);
    // An empty zlib stream consists of a two-byte header, two bytes for an empty final block and a
    // four-byte checksum.
    EXPECT_EQ(8u, r.bytes.size());
    EXPECT_TRUE(Inflate(r.bytes, dir).empty());
}

TEST_F(FlateLayer, ShortWritesAndMismatchedLines) {
    JPM_Layer_Props_S layer = Layer(JPM_CODER_FLATE, JPM_COLOURSPACE_GREY);
    std::vector<unsigned char> grey = Picture(50, 20, 1);
    CodeResult r =
        RunDirect(memory_, layer, 50, 20, JPM_COLOURSPACE_GREY, 2, RowsOf(grey, 50, 1), 20, 0, 10);
    // Ten bytes are too few for this picture even when compressed, and the short write is reported
    // when the layer is ended.
    EXPECT_EQ(-71, r.deleteStatus);
    // A grey layer takes only grey lines: sRGB lines give no coder.
    JPM_Coder_S* coder = nullptr;
    // Starting from null makes the check below meaningful: set-up returns success although it
    // supplies no callback. A caller therefore has to test the callback as well as the status
    // before sending lines.
    JPM_Callback_Line callback = nullptr;
    void* param = nullptr;
    EXPECT_STATUS_OK(
        JPM_Coder_New(&coder, 50, 20, JPM_COLOURSPACE_SRGB, &callback, &param, &layer, 2, memory_));
    EXPECT_EQ(nullptr, callback);
    // Delete also accepts this case and reports success, so the caller needs no separate path for
    // it.
    EXPECT_STATUS_OK(JPM_Coder_Delete(&coder, memory_));
}

// A row of this width with three samples a pixel already exceeds 64 bits, before the four rows are
// counted. Set-up still succeeds and the size is refused with -8 only at delete, although no line
// was sent.
TEST_F(FlateLayer, LayerTooLargeToAddressIsRefusedAtDelete) {
    JPM_Layer_Props_S layer = Layer(JPM_CODER_FLATE, JPM_COLOURSPACE_SRGB);
    DirectSink sink;
    layer.write = DirectSink::write;
    layer.write_param = &sink;
    JPM_Coder_S* coder = nullptr;
    JPM_Callback_Line callback = nullptr;
    void* param = nullptr;
    EXPECT_STATUS_OK(JPM_Coder_New(&coder, UINT64_MAX / 2, 4, JPM_COLOURSPACE_SRGB, &callback,
                                   &param, &layer, 2, memory_));
    EXPECT_EQ(-8, JPM_Coder_Delete(&coder, memory_));
}

using RawLayer = mrc_test::CountedMemory;

// A raw layer has no codec, so the stored bytes can be compared directly: bitonal rows are
// complemented as in the Flate layer, and colour rows pass through as they are.
TEST_F(RawLayer, RowsStreamOutUnchangedOrComplemented) {
    const uint64_t width = 37, height = 9;
    Bitmap mask = RandomBlobs(width, height, 3, 12);
    std::vector<unsigned char> complement;
    // Whole bytes are inverted, including the three unused bits at the end of each 37-pixel row,
    // and the coder must do the same.
    for (unsigned char b : mask.bits) complement.push_back(static_cast<unsigned char>(~b));
    std::vector<unsigned char> rgb = Picture(width, height, 3);
    JPM_Layer_Props_S bitonal = Layer(JPM_CODER_RAW, JPM_COLOURSPACE_BITONAL);
    CodeResult packed =
        RunIntoBox(memory_, bitonal, width, height, 20, 2, PackedRows(mask), height);
    EXPECT_STATUS_OK(packed.deleteStatus);
    EXPECT_EQ(complement, packed.bytes);
    JPM_Layer_Props_S colour = Layer(JPM_CODER_RAW, JPM_COLOURSPACE_SRGB);
    CodeResult direct =
        RunDirect(memory_, colour, width, height, 40, 3, RowsOf(rgb, width, 3), height, 2);
    EXPECT_STATUS_OK(direct.deleteStatus);
    EXPECT_EQ(rgb, direct.bytes);
    CodeResult cut =
        RunDirect(memory_, colour, width, height, 40, 3, RowsOf(rgb, width, 3), height, 2, 200);
    // A colour row has 37 * 3 = 111 bytes, so a limit of 200 runs out within the second row. Rows
    // are written as they arrive, so the error already shows in the line status, as -51.
    EXPECT_EQ(-51, cut.lineStatus);
}

// The same sweep as for the JBIG2 and JPEG 2000 coders, here with a grey layer. The picture is
// built once outside the sweep and only read, so it takes nothing from the counted allocator.
TEST(CoderMemory, EveryFailingAllocationIsReportedWithoutLeaks) {
    const uint64_t width = 64, height = 40;
    std::vector<unsigned char> grey = Picture(width, height, 1);
    for (long coderId : {JPM_CODER_JPEG, JPM_CODER_FLATE, JPM_CODER_RAW}) {
        paperon::test::SweepAllocationFailures([&](paperon::test::CountingAllocator& allocator) {
            JPM_Memory_S* memory = nullptr;
            // When the memory object itself cannot be made there is nothing to delete, and the run
            // ends with an error of its own.
            if (JPM_Memory_New(&memory, paperon::test::CountingAllocator::alloc, &allocator,
                               paperon::test::CountingAllocator::free, &allocator) != 0)
                return -72L;
            JPM_Layer_Props_S layer = Layer(coderId, JPM_COLOURSPACE_GREY);
            CodeResult r = RunIntoBox(memory, layer, width, height, JPM_COLOURSPACE_GREY, 2,
                                      RowsOf(grey, width, 1), height);
            JPM_Memory_Delete(&memory);
            // The statuses are looked at in the order in which they arise, so the earliest failure
            // is the one reported.
            if (r.newStatus != 0) return r.newStatus;
            return r.lineStatus != 0 ? r.lineStatus : r.deleteStatus;
        });
    }
}

}  // namespace
}  // namespace coder_test
