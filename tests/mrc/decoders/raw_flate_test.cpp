// Flate and raw samples: PNG IDAT data from ImageMagick with each filter
// type, tiffcp zip:2 strips, zlib-flate data, the predictors' corner rules,
// refusals, the inflate cap and cut streams.
#include <zlib.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <set>

#include "decoder_harness.h"

namespace {

using namespace mrc_decoders_test;
using paperon::test::runCommand;

// The tests build encoded data with outside tools or zlib, decode it through Buffer, and compare
// the joined rows with the source bytes.
class MrcRawFlate : public mrc_test::CountedMemory {
  protected:
    // The capacity bounds the inflated size for plain streams; its default 0 sets no explicit cap.
    long Buffer(const std::vector<unsigned char>& data, uint64_t width, uint64_t height,
                long predictor, long coder, long space, Rows* rows, uint64_t capacity = 0) {
        return JPM_Decode_Buffer(memory_, data.data(), data.size(), capacity, width, height, 0, 0,
                                 predictor, coder, space, Rows::Take, rows);
    }
    paperon::test::ScopedTempDir dir_;
};

// A crop of a real scan, grey or colour (RGB order), as interleaved bytes.
cv::Mat ScanCrop(bool colour, int width, int height) {
    // From (300, 500): text and part of the engraving.
    cv::Mat scan = cv::imread(paperon::test::testdata("scans/dev07_huckfinn_c02-22.jpg").string(),
                              colour ? cv::IMREAD_COLOR : cv::IMREAD_GRAYSCALE);
    EXPECT_FALSE(scan.empty());
    // A crop by Rect still has the row stride of the whole scan. The clone packs its rows
    // together, which Bytes relies on.
    cv::Mat crop = scan(cv::Rect(300, 500, width, height)).clone();
    // OpenCV reads colour as BGR, but the decoder delivers RGB.
    if (colour) cv::cvtColor(crop, crop, cv::COLOR_BGR2RGB);
    return crop;
}

// Copies one run of memory, so the matrix must have no gaps between its rows.
std::vector<unsigned char> Bytes(const cv::Mat& m) {
    return std::vector<unsigned char>(m.data, m.data + m.total() * m.elemSize());
}

std::vector<unsigned char> Deflate(const std::vector<unsigned char>& raw) {
    // compressBound gives the worst case, so compress cannot run out of room; it then sets size to
    // the bytes really used.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<unsigned char> out(size);
    EXPECT_EQ(Z_OK, compress(out.data(), &size, raw.data(), static_cast<uLong>(raw.size())));
    out.resize(size);
    return out;
}

// The zlib stream of a PNG: its IDAT chunks joined.
std::vector<unsigned char> IdatData(const std::vector<unsigned char>& png) {
    std::vector<unsigned char> data;
    // Skips the 8-byte signature. The bound makes sure that a chunk's length and type can be read
    // before they are used.
    for (size_t at = 8; at + 8 <= png.size();) {
        const size_t length =
            static_cast<size_t>(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        // One zlib stream may be split over several IDAT chunks, so their contents are appended in
        // file order.
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0)
            data.insert(data.end(), png.begin() + static_cast<long>(at + 8),
                        png.begin() + static_cast<long>(at + 8 + length));
        // 12 bytes surround the chunk data: 4 of length, 4 of type and 4 of CRC.
        at += 12 + length;
    }
    return data;
}

// ImageMagick writes filter 0 rows when asked for a single filter and picks
// Sub, Up, Average and Paeth row by row otherwise; the test checks that all
// five types were met.
TEST_F(MrcRawFlate, PngIdatOfEveryFilterTypeDecodesToTheSource) {
    for (bool colour : {false, true}) {
        const cv::Mat crop = ScanCrop(colour, 200, 200);
        cv::Mat bgr;
        // imwrite expects BGR, so the RGB crop is swapped back for the file and kept as it is for
        // the comparison.
        if (colour) cv::cvtColor(crop, bgr, cv::COLOR_RGB2BGR);
        cv::imwrite(dir_.file(colour ? "in.ppm" : "in.pgm"), colour ? bgr : crop);
        // Each stored row starts with its filter byte: 201 bytes for grey, 601 for colour.
        const uint64_t stored = (colour ? 3 : 1) * 200 + 1;
        // Declared outside the options loop, because the five types are met only by both encodings
        // together.
        std::set<int> filters;
        for (const char* options : {"-define png:compression-filter=1", ""}) {
            SCOPED_TRACE(std::string(colour ? "colour " : "grey ") + options);
            const std::string out = dir_.file("out.png");
            const auto run =
                runCommand("convert " + dir_.file(colour ? "in.ppm" : "in.pgm") + " " + options +
                           " -define png:bit-depth=8 " +
                           (colour ? "PNG24:" : "-define png:color-type=0 PNG:") + out);
            ASSERT_EQ(0, run.exitCode) << run.output;
            const auto idat = IdatData(paperon::test::readFile(out));
            std::vector<unsigned char> inflated(stored * 200);
            uLongf size = static_cast<uLongf>(inflated.size());
            // zlib inflates the stream apart from the decoder under test, just to read the filter
            // byte at the start of each row.
            ASSERT_EQ(Z_OK, uncompress(inflated.data(), &size, idat.data(),
                                       static_cast<uLong>(idat.size())));
            for (uint64_t y = 0; y < 200; ++y) filters.insert(inflated[y * stored]);
            Rows rows;
            // Predictor 15 names no single filter; the byte before each row decides.
            ASSERT_STATUS_OK(Buffer(idat, 200, 200, 15, JPM_CODER_FLATE, colour ? 40 : 30, &rows));
            // Components are numbered from 0, so an RGB row ends with component 2.
            EXPECT_EQ(colour ? 2u : 0u, rows.lastComponent);
            EXPECT_EQ(Bytes(crop), rows.Joined());
        }
        EXPECT_EQ((std::set<int>{0, 1, 2, 3, 4}), filters);
    }
}

TEST_F(MrcRawFlate, TiffcpZipPredictorStripsDecodeToTheSource) {
    for (bool colour : {false, true}) {
        SCOPED_TRACE(colour ? "colour" : "grey");
        cv::Mat crop = ScanCrop(colour, 83, 29);
        const std::string in = dir_.file("in.tif"), out = dir_.file("out.tif");
        TIFF* tif = TIFFOpen(in.c_str(), "w");
        ASSERT_NE(nullptr, tif);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 83u);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 29u);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, colour ? 3 : 1);
        // Samples must be interleaved, since each scanline is written straight from an RGB row of
        // the crop.
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, colour ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 29u);
        for (uint32_t y = 0; y < 29; ++y)
            TIFFWriteScanline(tif, crop.ptr(static_cast<int>(y)), y, 0);
        // Closing writes out the directory, without which tiffcp could not read the file.
        TIFFClose(tif);
        // zip:2 is Deflate with horizontal differencing, which is why the strip is decoded with
        // predictor 2. One strip of 29 rows holds the whole image.
        const auto run = runCommand("tiffcp -c zip:2 -r 29 " + in + " " + out);
        ASSERT_EQ(0, run.exitCode) << run.output;
        Rows rows;
        ASSERT_STATUS_OK(
            Buffer(ReadRawStrip(out), 83, 29, 2, JPM_CODER_FLATE, colour ? 40 : 30, &rows));
        EXPECT_EQ(Bytes(crop), rows.Joined());
    }
}

TEST_F(MrcRawFlate, ZlibFlateDataAsImageAndAsPlainStream) {
    const auto raw = Bytes(ScanCrop(false, 64, 32));
    paperon::test::writeFile(dir_.file("raw"), raw);
    const auto run =
        runCommand("zlib-flate -compress < " + dir_.file("raw") + " > " + dir_.file("z"));
    ASSERT_EQ(0, run.exitCode) << run.output;
    const auto z = paperon::test::readFile(dir_.file("z"));
    Rows image;
    // Predictor 1 means no prediction: 64 x 32 grey gives the 2048 stored bytes back, one call a
    // row.
    ASSERT_STATUS_OK(Buffer(z, 64, 32, 1, JPM_CODER_FLATE, 30, &image));
    EXPECT_EQ(raw, image.Joined());
    EXPECT_EQ(32u, image.rows.size());
    // Colour space 10: the whole inflated stream in one call (width = data size, height 1).
    Rows plain;
    ASSERT_STATUS_OK(Buffer(z, z.size(), 1, 0, JPM_CODER_FLATE, 10, &plain));
    ASSERT_EQ(1u, plain.rows.size());
    EXPECT_EQ(raw.size(), plain.count);
    // A cap below the stream's size refuses it; one at its size takes it.
    Rows capped;
    // The stream inflates to 2048 bytes, so a cap of 2047 is one too few. The 1 x 1 size does not
    // limit the output in space 10.
    EXPECT_STATUS(JPM_ERROR_DECODING, Buffer(z, 1, 1, 0, JPM_CODER_FLATE, 10, &capped, 2047));
    EXPECT_STATUS_OK(Buffer(z, 1, 1, 0, JPM_CODER_FLATE, 10, &capped, 2048));
}

TEST_F(MrcRawFlate, FlateBombStopsAtTheImageSize) {
    // 256 MiB of zeros deflate to about 256 KiB.
    z_stream zs{};
    ASSERT_EQ(Z_OK, deflateInit(&zs, 9));
    // The output buffer is far larger than the compressed result, so deflate does not run out of
    // room in the loop.
    std::vector<unsigned char> zeros(1 << 20, 0), bomb(1 << 20);
    zs.next_out = bomb.data();
    zs.avail_out = static_cast<uInt>(bomb.size());
    // The same 1 MiB block of zeros is fed 256 times, and just the last call finishes the stream.
    for (int i = 0; i < 256; ++i) {
        zs.next_in = zeros.data();
        zs.avail_in = static_cast<uInt>(zeros.size());
        deflate(&zs, i == 255 ? Z_FINISH : Z_NO_FLUSH);
    }
    bomb.resize(zs.total_out);
    deflateEnd(&zs);
    size_t largest = 0;
    // The hook takes no captures, so it reaches largest through the parameter. It sees blocks as
    // they are freed and keeps the biggest size.
    allocator_.onFree = [](const void*, size_t size, void* param) {
        auto* big = static_cast<size_t*>(param);
        *big = std::max(*big, size);
    };
    allocator_.onFreeParam = &largest;
    Rows rows;
    EXPECT_STATUS(JPM_ERROR_DECODING, Buffer(bomb, 100, 100, 0, JPM_CODER_FLATE, 30, &rows));
    // Checked before the next call, which reuses the same collector.
    EXPECT_EQ(100u, rows.rows.size());  // the image's rows, then the refusal
    EXPECT_STATUS(JPM_ERROR_DECODING, Buffer(bomb, 1, 1, 0, JPM_CODER_FLATE, 10, &rows, 1 << 20));
    // Covers both calls: neither may have held more than 2 MiB of a stream that would inflate to
    // 256 MiB.
    EXPECT_LE(largest, (2u << 20)) << "no block beyond the cap";
    // The hook writes to a local of this test, so it must be off before the fixture frees anything
    // later.
    allocator_.onFree = nullptr;
}

TEST_F(MrcRawFlate, BitonalRawIsComplementedWithoutTouchingTheData) {
    const std::vector<unsigned char> data = {0xF0, 0x0F, 0xAA, 0x55};
    const auto copy = data;
    Rows rows;
    // 12 pixels take 2 bytes a row. The 4 pad bits are inverted along with the pixels: 0x0F comes
    // out as 0xF0.
    rows.bitonalWidth = 12;
    ASSERT_STATUS_OK(Buffer(data, 12, 2, 0, JPM_CODER_RAW, 20, &rows));
    EXPECT_EQ((std::vector<unsigned char>{0x0F, 0xF0, 0x55, 0xAA}), rows.Joined());
    // The caller's buffer must stay as it was, so the complement has to be made in other memory.
    EXPECT_EQ(copy, data);
}

TEST_F(MrcRawFlate, PredictorCornerRules) {
    struct Case {
        const char* name;
        // For predictors 10 to 14 each row starts with a filter byte, so a 2 x 2 grey image takes
        // 6 bytes; predictor 2 stores no such byte.
        std::vector<unsigned char> data;
        uint64_t width, height;
        // From 10 on the number does not choose the filter: the case with predictor 10 has rows of
        // filter 2 and filter 1, and each is undone by its own byte.
        long predictor, space;
        // For "tiff grey", 10, 10 + 5 = 15 and 15 + 250 = 265 wrap to 9, and the next row starts
        // again at 1. For "average", 9 + 10 / 2 = 14, then 7 + 10 / 2 = 12 and 4 + (12 + 14) / 2 =
        // 17.
        std::vector<unsigned char> want;
    } cases[] = {
        // TIFF: per component running sums modulo 256.
        {"tiff grey", {10, 5, 250, 1, 1, 1}, 3, 2, 2, 30, {10, 15, 9, 1, 2, 3}},
        {"tiff rgb", {1, 2, 3, 1, 1, 255}, 2, 1, 2, 40, {1, 2, 3, 2, 3, 2}},
        // Average: first row adds half the left byte; first pixel later adds half the byte above.
        {"average", {3, 10, 9, 3, 7, 4}, 2, 2, 12, 30, {10, 14, 12, 17}},
        // Paeth ties: left first (0,0,0 -> left), then above.
        {"paeth", {4, 5, 6, 4, 1, 1}, 2, 2, 14, 30, {5, 11, 6, 12}},
        {"up and sub", {2, 1, 2, 1, 1, 1}, 2, 2, 10, 30, {1, 2, 1, 2}},
        // A filter byte PNG does not define leaves the row as stored.
        {"unknown filter", {9, 7, 8}, 2, 1, 11, 30, {7, 8}},
    };
    for (const auto& c : cases) {
        Rows rows;
        ASSERT_STATUS_OK(
            Buffer(c.data, c.width, c.height, c.predictor, JPM_CODER_RAW, c.space, &rows))
            << c.name;
        EXPECT_EQ(c.want, rows.Joined()) << c.name;
        // The same through Flate.
        Rows inflated;
        ASSERT_STATUS_OK(Buffer(Deflate(c.data), c.width, c.height, c.predictor, JPM_CODER_FLATE,
                                c.space, &inflated))
            << c.name;
        EXPECT_EQ(c.want, inflated.Joined()) << c.name;
    }
}

TEST_F(MrcRawFlate, Refusals) {
    // Six bytes are exactly one 3 x 2 grey image, so each case fails because of its own change.
    const std::vector<unsigned char> six(6, 1);
    // 3 x 3 needs 9 bytes, and 3 x 2 with filter bytes needs (3 + 1) * 2 = 8, so both are short.
    // For the UINT64_MAX width the byte count overflows and must still be reported as short, not
    // wrap to a small number.
    struct Case {
        uint64_t width, height;
        long predictor, coder, space, status;
    } cases[] = {
        {3, 2, 2, JPM_CODER_RAW, 20, JPM_ERROR_BITONAL_PREDICTOR},
        {3, 2, 0, JPM_CODER_RAW, 50, JPM_ERROR_RAW_COLOURSPACE},
        {3, 3, 0, JPM_CODER_RAW, 30, JPM_ERROR_RAW_SHORT},
        {3, 2, 12, JPM_CODER_RAW, 30, JPM_ERROR_RAW_SHORT},  // PNG rows need a filter byte
        {3, 2, 3, JPM_CODER_RAW, 30, JPM_ERROR_PREDICTOR},
        {UINT64_MAX, 2, 0, JPM_CODER_RAW, 40, JPM_ERROR_RAW_SHORT},
        {3, 2, 0, 7, 30, JPM_ERROR_CODER},
        {3, 2, 0, JPM_CODER_FLATE, 30, JPM_ERROR_DECODING},  // not zlib data
    };
    for (const auto& c : cases) {
        Rows rows;
        EXPECT_STATUS(c.status,
                      Buffer(six, c.width, c.height, c.predictor, c.coder, c.space, &rows))
            << c.coder << " " << c.space << " " << c.predictor;
        // A refusal has to come before the first row is delivered.
        EXPECT_TRUE(rows.rows.empty());
    }
    Rows rows;
    // The callback's status from the very first row is passed back unchanged.
    rows.failAt = 1;
    EXPECT_STATUS(-777, Buffer(six, 3, 2, 0, JPM_CODER_RAW, 30, &rows));
    EXPECT_STATUS_OK(JPM_Decode_raw_buffer(memory_, nullptr, 6, 3, 2, 0, 30, Rows::Take, &rows));
    // A size of 2^32 does not fit zlib's 32-bit input count. The buffer really holds six bytes, so
    // the refusal must come before any read by that size.
    EXPECT_STATUS(JPM_ERROR_INVALID_ARGUMENT,
                  JPM_Decode_flate_buffer(memory_, six.data(), 1ull << 32, 3, 2, 0, 30, Rows::Take,
                                          &rows, 0));
}

TEST_F(MrcRawFlate, CutFlateStreamsGiveAStatusOrTheWholeImage) {
    const auto raw = Bytes(ScanCrop(true, 40, 12));
    std::vector<unsigned char> png;  // PNG Paeth rows
    for (int y = 0; y < 12; ++y) {
        // Filter byte 0 stores a row unfiltered, so both layouts must decode to the same raw
        // bytes. A row is 40 * 3 = 120 bytes.
        png.push_back(0);
        png.insert(png.end(), raw.begin() + y * 120, raw.begin() + (y + 1) * 120);
    }
    // The two pairs run the same cuts over rows without and with filter bytes.
    for (const auto& [predictor, stored] : {std::pair{1L, raw}, std::pair{12L, png}}) {
        const auto z = Deflate(stored);
        for (size_t n = 0; n <= z.size(); ++n) {
            const std::vector<unsigned char> cut(z.begin(), z.begin() + static_cast<long>(n));
            Rows rows;
            const long status = Buffer(cut, 40, 12, predictor, JPM_CODER_FLATE, 40, &rows);
            // Only the complete stream has to succeed; dropping even the last byte must give an
            // error.
            if (n == z.size()) {
                ASSERT_STATUS_OK(status);
                EXPECT_EQ(raw, rows.Joined());
            } else if (n > 0) {
                // Either status is accepted, since the cut may be noticed while inflating or when
                // the samples turn out too few.
                ASSERT_TRUE(status == JPM_ERROR_DECODING || status == JPM_ERROR_RAW_SHORT)
                    << n << " gave " << status;
            }
        }
    }
}

TEST(MrcRawFlateSweep, FailedAllocationsLeaveNothing) {
    // Each row is 1 filter byte and 10 samples. The zeros are valid filter bytes, so without a
    // failed allocation the decode succeeds.
    const auto z = Deflate(std::vector<unsigned char>(110, 0));  // ten PNG rows of 10 bytes
    paperon::test::SweepAllocationFailures([&](paperon::test::CountingAllocator& allocator) {
        JPM_Memory_S* memory = nullptr;
        if (long status =
                JPM_Memory_New(&memory, paperon::test::CountingAllocator::alloc, &allocator,
                               paperon::test::CountingAllocator::free, &allocator);
            status != 0)
            return status;
        Rows rows;
        const long status = JPM_Decode_Buffer(memory, z.data(), z.size(), 0, 10, 10, 0, 0, 15,
                                              JPM_CODER_FLATE, 30, Rows::Take, &rows);
        // The memory goes before the status is returned, on failure too, so what remains allocated
        // was left by the decoder.
        JPM_Memory_Delete(&memory);
        return status;
    });
}

}  // namespace
