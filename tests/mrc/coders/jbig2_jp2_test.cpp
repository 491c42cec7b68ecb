// The JBIG2 and JPEG 2000 layer coders, read back by jbig2dec, opj_dump and
// opj_decompress.
#include <cmath>

#include "fax_oracles.h"
#include "peer_decoders.h"
#include "runtime/memory_fixture.h"

namespace coder_test {
namespace {

using paperon::test::ScopedTempDir;

using Jbig2Layer = mrc_test::CountedMemory;

// One layer is coded twice: into a box in mode 1, which gives a complete JBIG2 file, and directly
// in mode 2, which gives the bare segments a PDF embeds. The image also arrives in two forms, as
// grey lines and as packed bits, so both conversions into the codec are covered.
TEST_F(Jbig2Layer, JpmFilesAndPdfStreamsDecodeInJbig2dec) {
    ASSERT_TRUE(paperon::test::hasTool("jbig2dec"));
    ScopedTempDir dir;
    Bitmap blobs = RandomBlobs(333, 222, 17, 120);
    Bitmap scan = BinarisedScan("dev07_huckfinn_c02-22.jpg");
    for (const Bitmap* image : {&blobs, &scan}) {
        JPM_Layer_Props_S layer = Layer(JPM_CODER_JBIG2, JPM_COLOURSPACE_BITONAL);
        CodeResult file = RunIntoBox(memory_, layer, image->width, image->height,
                                     JPM_COLOURSPACE_GREY, 1, GreyRows(*image), image->height);
        // A failed set-up ends the test here, since the checks of the bytes below would have
        // nothing to look at.
        ASSERT_STATUS_OK(file.newStatus);
        EXPECT_STATUS_OK(file.lineStatus);
        EXPECT_STATUS_OK(file.deleteStatus);
        // A JBIG2 file opens with its eight-byte signature; a PDF stream does not.
        ASSERT_GT(file.bytes.size(), 8u);
        EXPECT_EQ(0x97, file.bytes[0]);
        // The flag tells the helper which form it gets: false for a file with its own header, true
        // for an embedded stream, which jbig2dec cannot recognise by itself.
        EXPECT_EQ(0u, image->differingPixels(Jbig2dec(file.bytes, false, dir)));
        CodeResult stream =
            RunDirect(memory_, layer, image->width, image->height, JPM_COLOURSPACE_BITONAL, 2,
                      PackedRows(*image), image->height);
        EXPECT_STATUS_OK(stream.deleteStatus);
        ASSERT_FALSE(stream.bytes.empty());
        // An embedded stream starts directly with a segment header, so the first signature byte
        // must be absent.
        EXPECT_NE(0x97, stream.bytes[0]);
        EXPECT_EQ(0u, image->differingPixels(Jbig2dec(stream.bytes, true, dir)));
    }
}

// The coder does not pass the codec's own codes on: both refusals must reach the caller as -4.
TEST_F(Jbig2Layer, CodecRefusalsAreTranslated) {
    Bitmap image = RandomBlobs(40, 20, 1, 10);
    struct Case {
        const char* name;
        unsigned long matching, lossy;
        long expected;
    } cases[] = {
        // lossy coding without symbol matching: the first row refuses it (-11)
        {"lossy without matching", 0, 1, -4},
        {"bad matching mode", 7, 0, -4},
    };
    for (const Case& c : cases) {
        JPM_Layer_Props_S layer = Layer(JPM_CODER_JBIG2, JPM_COLOURSPACE_BITONAL);
        layer.jbig2_symbol_matching = c.matching;
        layer.jbig2_lossy = c.lossy;
        CodeResult r =
            RunDirect(memory_, layer, 40, 20, JPM_COLOURSPACE_BITONAL, 1, PackedRows(image), 20);
        // The refusal may come when the coder is made or only with a row, so the first non-zero
        // status of the two is the one that counts.
        long status = r.newStatus != 0 ? r.newStatus : r.lineStatus;
        EXPECT_EQ(c.expected, status) << c.name;
        EXPECT_NE(0, r.deleteStatus) << c.name << ": no page was coded";
    }
}

// Two faults that both show up at delete are told apart by their status. A sink that takes only 20
// bytes gives -71, and 99 rows for a page of 100 give -51.
TEST_F(Jbig2Layer, ShortWritesAndMissingRows) {
    Bitmap image = RandomBlobs(200, 100, 4, 50);
    JPM_Layer_Props_S layer = Layer(JPM_CODER_JBIG2, JPM_COLOURSPACE_BITONAL);
    CodeResult cut = RunDirect(memory_, layer, 200, 100, JPM_COLOURSPACE_BITONAL, 1,
                               PackedRows(image), 100, 0, 20);
    EXPECT_EQ(-71, cut.deleteStatus);
    CodeResult missing =
        RunDirect(memory_, layer, 200, 100, JPM_COLOURSPACE_BITONAL, 1, PackedRows(image), 99);
    EXPECT_EQ(-51, missing.deleteStatus);
}

// What opj_dump says about a JPEG 2000 layer.
std::string OpjDump(const std::vector<unsigned char>& data, const std::string& extension,
                    const ScopedTempDir& dir) {
    // The extension has to match the form of the data, j2k for a bare codestream and jp2 for a
    // file of boxes, because the OpenJPEG tools look at it.
    std::string in = dir.file("layer." + extension);
    paperon::test::writeFile(in, data);
    auto run = paperon::test::runCommand("opj_dump -i '" + in + "'");
    EXPECT_EQ(0, run.exitCode) << run.output;
    return run.output;
}

// The enumerated colour space of a JP2-family file's colour specification
// box (16 sRGB, 17 greyscale), or 0 without one.
uint32_t EnumeratedColourspace(const std::vector<unsigned char>& file) {
    std::string text(file.begin(), file.end());
    // The first match is the right one in a JP2-family file, because the header boxes come before
    // the codestream.
    size_t colr = text.find("colr");
    // The byte after the box type is the method, and only method 1 carries an enumerated number;
    // an ICC profile, for instance, gives 0 here. The size check covers the last byte read, at
    // colr + 10.
    if (colr == std::string::npos || colr + 11 > file.size() || file[colr + 4] != 1) return 0;
    // Two more one-byte fields follow the method, so the number starts at colr + 7, highest byte
    // first: 00 00 00 11 in hex gives 17.
    return static_cast<uint32_t>(file[colr + 7]) << 24 |
           static_cast<uint32_t>(file[colr + 8]) << 16 |
           static_cast<uint32_t>(file[colr + 9]) << 8 | file[colr + 10];
}

// Builds the same samples on every run, with jumps between neighbours that a lossy coder would not
// keep. Sample 1 is 7 + 0 + 40 = 47, and sample 97 is 679 + 13 + 80 = 772, which the mask cuts to
// 4.
std::vector<unsigned char> Photo(uint64_t width, uint64_t height, int components) {
    std::vector<unsigned char> samples(width * height * static_cast<uint64_t>(components));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<unsigned char>((i * 7 + (i / 97) * 13 + (i % 5) * 40) & 0xFF);
    return samples;
}

// The returned function keeps a reference to samples, so the vector must outlive it and must not
// be a temporary. Each call copies one interleaved row: with a width of 157 and three components,
// row 2 starts at byte 942.
LineSource Rows(const std::vector<unsigned char>& samples, uint64_t width, int components) {
    return [&samples, width, components](uint64_t y) {
        uint64_t bytes = width * static_cast<uint64_t>(components);
        auto first = samples.begin() + static_cast<std::ptrdiff_t>(y * bytes);
        return std::vector<unsigned char>(first, first + static_cast<std::ptrdiff_t>(bytes));
    };
}

using Jp2Layer = mrc_test::CountedMemory;

// Mode 1 gives a bare codestream and mode 2 a JPX file, and the same mask must survive both. One
// resolution means no wavelet step, so the two-valued samples are coded directly.
TEST_F(Jp2Layer, MasksAreOneBitWithoutWaveletLevels) {
    ScopedTempDir dir;
    Bitmap mask = BinarisedScan("dev07_huckfinn_c02-22.jpg");
    ASSERT_GT(mask.height, 0u);
    for (unsigned long mode : {1ul, 2ul}) {
        JPM_Layer_Props_S layer = Layer(JPM_CODER_JPEG2000, JPM_COLOURSPACE_BITONAL);
        CodeResult r = RunIntoBox(memory_, layer, mask.width, mask.height, JPM_COLOURSPACE_GREY,
                                  mode, GreyRows(mask), mask.height);
        ASSERT_STATUS_OK(r.newStatus);
        EXPECT_STATUS_OK(r.lineStatus);
        EXPECT_STATUS_OK(r.deleteStatus);
        std::string extension = mode == 1 ? "j2k" : "jp2";
        std::string dump = OpjDump(r.bytes, extension, dir);
        EXPECT_NE(std::string::npos, dump.find("prec=1")) << dump;
        EXPECT_NE(std::string::npos, dump.find("numresolutions=1")) << dump;
        EXPECT_NE(std::string::npos, dump.find("prg=0x1")) << "RLCP\n" << dump;
        // A codestream has no boxes and so no label. In the file a mask is labelled as greyscale.
        EXPECT_EQ(mode == 1 ? 0u : 17u, EnumeratedColourspace(r.bytes)) << "grey label";
        if (mode == 1) {
            EXPECT_EQ(0xFF, r.bytes[0]);  // SOC: a bare codestream
            EXPECT_EQ(0x4F, r.bytes[1]);
        } else {
            // A box opens with a four-byte length, so the type of the first box stands in bytes 4
            // to 7.
            EXPECT_EQ(std::string("jP  "), std::string(r.bytes.begin() + 4, r.bytes.begin() + 8));
            EXPECT_NE(std::string::npos, std::string(r.bytes.begin(), r.bytes.end()).find("jpx "));
        }
        // The codec keeps the low bit: text 0, background 1, which opj_decompress
        // expands to 0 and 255.
        std::vector<unsigned char> decoded = OpjDecompress(r.bytes, extension, 1, dir);
        // The loop below reads one byte for each pixel, so a short result has to stop the test
        // first.
        ASSERT_EQ(mask.width * mask.height, decoded.size());
        Bitmap back(mask.width, mask.height);
        for (uint64_t y = 0; y < mask.height; ++y)
            for (uint64_t x = 0; x < mask.width; ++x)
                if (decoded[y * mask.width + x] == 0) back.set(x, y);
        EXPECT_EQ(0u, mask.differingPixels(back)) << "mode " << mode;
    }
}

// Grey and colour layers must come back sample for sample in both modes. The last case has an ICC
// layer fed with sRGB lines, and its file carries the sRGB label 16.
TEST_F(Jp2Layer, LosslessLayersComeBackExactly) {
    ScopedTempDir dir;
    const uint64_t width = 157, height = 93;
    struct Case {
        long layerSpace, lineSpace;
        int components;
        unsigned long mode;
        uint32_t enumerated;  // the JPX file's colour label (none for a codestream)
    } cases[] = {
        {JPM_COLOURSPACE_GREY, JPM_COLOURSPACE_GREY, 1, 1, 0},
        {JPM_COLOURSPACE_SRGB, JPM_COLOURSPACE_SRGB, 3, 1, 0},
        {JPM_COLOURSPACE_GREY, JPM_COLOURSPACE_GREY, 1, 2, 17},
        {JPM_COLOURSPACE_SRGB, JPM_COLOURSPACE_SRGB, 3, 2, 16},
        {JPM_COLOURSPACE_ICC, JPM_COLOURSPACE_SRGB, 3, 2, 16},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> photo = Photo(width, height, c.components);
        JPM_Layer_Props_S layer = Layer(JPM_CODER_JPEG2000, c.layerSpace);
        // The last argument is the index of the last component in a line, not their number: 0 for
        // grey and 2 for three interleaved samples.
        CodeResult r = RunDirect(memory_, layer, width, height, c.lineSpace, c.mode,
                                 Rows(photo, width, c.components), height,
                                 static_cast<uint64_t>(c.components - 1));
        ASSERT_STATUS_OK(r.newStatus);
        EXPECT_STATUS_OK(r.lineStatus);
        EXPECT_STATUS_OK(r.deleteStatus);
        std::string extension = c.mode == 1 ? "j2k" : "jp2";
        std::string dump = OpjDump(r.bytes, extension, dir);
        // Six resolutions stand for five wavelet levels, in contrast to the masks, which have
        // none.
        EXPECT_NE(std::string::npos, dump.find("numresolutions=6")) << dump;
        EXPECT_EQ(c.enumerated, EnumeratedColourspace(r.bytes));
        EXPECT_EQ(photo, OpjDecompress(r.bytes, extension, c.components, dir))
            << c.layerSpace << " mode " << c.mode;
    }
}

// The statuses form two groups: -39 for the named colour spaces, unset among them, and -13 for the
// numbers 5, 80 and 35. For an ICC layer the line colour space decides, since the same layer with
// sRGB lines is accepted in the lossless test.
TEST_F(Jp2Layer, PdfRefusesColourSpacesItCannotLabel) {
    struct Case {
        long layerSpace, lineSpace;
        long expected;
    } cases[] = {
        {JPM_COLOURSPACE_SYCC, JPM_COLOURSPACE_SYCC, -39},
        {JPM_COLOURSPACE_CIELAB, JPM_COLOURSPACE_CIELAB, -39},
        {JPM_COLOURSPACE_ICC, JPM_COLOURSPACE_SYCC, -39},
        {JPM_COLOURSPACE_ICC, JPM_COLOURSPACE_CIELAB, -39},
        {JPM_COLOURSPACE_UNSET, JPM_COLOURSPACE_GREY, -39},
        {5, JPM_COLOURSPACE_GREY, -13},
        {80, JPM_COLOURSPACE_GREY, -13},
        {35, JPM_COLOURSPACE_GREY, -13},
    };
    for (const Case& c : cases) {
        JPM_Layer_Props_S layer = Layer(JPM_CODER_JPEG2000, c.layerSpace);
        // No rows are sent, as the refusal has to come from the set-up alone.
        CodeResult r = RunDirect(
            memory_, layer, 16, 16, c.lineSpace, 2,
            [](uint64_t) { return std::vector<unsigned char>(48); }, 0);
        EXPECT_EQ(c.expected, r.newStatus) << c.layerSpace << "/" << c.lineSpace;
        // Delete must still be called after a failed set-up, and it reports a status of its own.
        EXPECT_EQ(-51, r.deleteStatus) << "the open codec is ended at delete";
    }
}

// The coder is called directly here because the test has to see the layer structure afterwards:
// set-up writes the raised target back into the caller's target_size.
TEST_F(Jp2Layer, TinyTargetsAreRaisedUntilTheHeadersFit) {
    ScopedTempDir dir;
    const uint64_t width = 64, height = 48;
    std::vector<unsigned char> photo = Photo(width, height, 3);
    for (unsigned long mode : {1ul, 2ul}) {
        JPM_Layer_Props_S layer = Layer(JPM_CODER_JPEG2000, JPM_COLOURSPACE_SRGB);
        layer.target_size = 10;
        DirectSink sink;
        layer.write = DirectSink::write;
        layer.write_param = &sink;
        JPM_Coder_S* coder = nullptr;
        JPM_Callback_Line callback = nullptr;
        void* param = nullptr;
        long status = JPM_Coder_New(&coder, width, height, JPM_COLOURSPACE_SRGB, &callback, &param,
                                    &layer, mode, memory_);
        EXPECT_STATUS_OK(status);
        EXPECT_GT(layer.target_size, 10u) << "raised";
        // Steps of 256 from a start of 10 give 266, 522 and so on, which all leave 10 when divided
        // by 256.
        EXPECT_EQ(10u, layer.target_size % 256) << "in steps of 256";
        // The status check is part of the loop condition because a failed set-up may leave the
        // callback null, and it also stops the rows at the first error.
        for (uint64_t y = 0; y < height && status == 0; ++y)
            status = callback(photo.data() + y * width * 3, 0, 2, y, 0, width, param);
        EXPECT_STATUS_OK(status);
        EXPECT_STATUS_OK(JPM_Coder_Delete(&coder, memory_));
        // The raised target is a real limit: the finished layer may not be larger than it.
        EXPECT_LE(sink.sink.bytes.size(), layer.target_size);
        // Only the size is compared, since a layer squeezed into a byte target does not keep its
        // exact samples.
        EXPECT_EQ(width * height * 3,
                  OpjDecompress(sink.sink.bytes, mode == 1 ? "j2k" : "jp2", 3, dir).size());
    }
}

TEST_F(Jp2Layer, InterleavedLinesAreSplitIntoComponents) {
    // Components 0..2 of an interleaved line must arrive in order: swapping
    // them in the source swaps them in the decoded image.
    ScopedTempDir dir;
    const uint64_t width = 20, height = 10;
    std::vector<unsigned char> rgb(width * height * 3);
    for (uint64_t i = 0; i < width * height; ++i) {
        // The three components never share a value: 10, 128 and a ramp from 200 to 249. Any swap
        // or mixture therefore breaks the exact comparison at the end.
        rgb[i * 3] = 10;
        rgb[i * 3 + 1] = 128;
        rgb[i * 3 + 2] = static_cast<unsigned char>(200 + i % 50);
    }
    JPM_Layer_Props_S layer = Layer(JPM_CODER_JPEG2000, JPM_COLOURSPACE_SRGB);
    CodeResult r = RunDirect(memory_, layer, width, height, JPM_COLOURSPACE_SRGB, 1,
                             Rows(rgb, width, 3), height, 2);
    ASSERT_STATUS_OK(r.deleteStatus);
    EXPECT_EQ(rgb, OpjDecompress(r.bytes, "j2k", 3, dir));
}

// A sink limited to 50 bytes leaves the codec unfinished, so delete gives -51, the same status as
// for a missing row. The JBIG2 layer reports a short write as -71 instead.
TEST_F(Jp2Layer, ShortWritesAndMissingRows) {
    const uint64_t width = 100, height = 60;
    std::vector<unsigned char> photo = Photo(width, height, 1);
    JPM_Layer_Props_S layer = Layer(JPM_CODER_JPEG2000, JPM_COLOURSPACE_GREY);
    CodeResult cut = RunDirect(memory_, layer, width, height, JPM_COLOURSPACE_GREY, 1,
                               Rows(photo, width, 1), height, 0, 50);
    EXPECT_NE(0, cut.newStatus != 0 ? cut.newStatus : cut.deleteStatus);
    EXPECT_EQ(-51, cut.deleteStatus);
    CodeResult missing = RunDirect(memory_, layer, width, height, JPM_COLOURSPACE_GREY, 1,
                                   Rows(photo, width, 1), height - 1);
    EXPECT_EQ(-51, missing.deleteStatus);
}

// Each run builds its own memory object on the allocator it is given, so a failure can hit the
// set-up, the rows or the delete. The first status that is not zero is handed back to the sweep.
TEST(CodecCoderMemory, EveryFailingAllocationIsReportedWithoutLeaks) {
    Bitmap mask = RandomBlobs(48, 32, 2, 20);
    for (long coderId : {JPM_CODER_JBIG2, JPM_CODER_JPEG2000}) {
        paperon::test::SweepAllocationFailures([&](paperon::test::CountingAllocator& allocator) {
            JPM_Memory_S* memory = nullptr;
            if (JPM_Memory_New(&memory, paperon::test::CountingAllocator::alloc, &allocator,
                               paperon::test::CountingAllocator::free, &allocator) != 0)
                return -72L;
            JPM_Layer_Props_S layer = Layer(coderId, JPM_COLOURSPACE_BITONAL);
            CodeResult r = RunIntoBox(memory, layer, mask.width, mask.height, JPM_COLOURSPACE_GREY,
                                      2, GreyRows(mask), mask.height);
            // The memory object goes before any status is returned, so whatever is then still
            // allocated counts as a leak on every path.
            JPM_Memory_Delete(&memory);
            if (r.newStatus != 0) return r.newStatus;
            return r.lineStatus != 0 ? r.lineStatus : r.deleteStatus;
        });
    }
}

}  // namespace
}  // namespace coder_test
