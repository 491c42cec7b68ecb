// T.4/T.6 decoding against libtiff: pages written by tiffcp as G3 (1D, 2D,
// with and without fill) and G4 strips decode to their source pixels, in
// memory and from a box at window offsets; damaged and cut data.
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "decoder_harness.h"
#include "mrc/object_image.h"

namespace {

using namespace mrc_decoders_test;
using paperon::test::runCommand;

// Tiffcp makes a real encoded strip and Decode hands it to the in-memory decoder. Tests of the box
// path pass the same strip to JPM_Decode instead, and all of them allocate through the memory_ and
// allocator_ inherited from CountedMemory.
class MrcFaxDecode : public mrc_test::CountedMemory {
  protected:
    // `page` through tiffcp with `options`; the strip's bytes.
    std::vector<unsigned char> Tiffcp(const Bitmap& page, const std::string& options) {
        // Both file names are reused, so a second call overwrites the first page; the strip is
        // returned as bytes in memory for that reason.
        WriteTiff(dir_.file("in.tif"), page);
        const auto out = dir_.file("out.tif");
        // With -r set to the page height the output has a single strip, so the one strip read back
        // holds the entire page.
        const auto run = runCommand("tiffcp -c " + options + " -r " + std::to_string(page.height) +
                                    " " + dir_.file("in.tif") + " " + out);
        // ASSERT_EQ cannot be used here, as it returns void from a function that has to return a
        // vector.
        EXPECT_EQ(0, run.exitCode) << run.output;
        return ReadRawStrip(out);
    }
    // Returns the decoder's status unchanged, so callers can test refusals as well as success.
    // With eol left at 0 the decoder has to find EOLs in the data by itself.
    long Decode(const std::vector<unsigned char>& data, uint64_t width, uint64_t height, long coder,
                Rows* rows, int byteAlign = 0, int eol = 0) {
        // The collector has to know the row length before the first row arrives. Width 0 still
        // goes to the decoder as 0, and 1728 is the row length it is expected to choose then.
        rows->bitonalWidth = width == 0 ? 1728 : width;
        return JPM_Decode_fax_buffer(memory_, data.data(), data.size(), data.size(), width, height,
                                     byteAlign, eol, coder, 20, Rows::Take, rows);
    }
    paperon::test::ScopedTempDir dir_;
};

// Joins a tiffcp compression option to the coder and EOL flag needed to decode its output.
struct TiffcpCase {
    const char* options;
    long coder;
    int eol;  // EOL flag given to the decoder (0: found in the data)
};
// Plain g3 is listed twice on purpose: the same stream must decode both with EOLs announced (1)
// and with EOLs left to be detected (0).
const TiffcpCase kTiffcpCases[] = {
    {"g4", JPM_CODER_T6_MMR, 0},   {"g3", JPM_CODER_T4_MH, 0},
    {"g3", JPM_CODER_T4_MH, 1},    {"g3:fill", JPM_CODER_T4_MH, 1},
    {"g3:2d", JPM_CODER_T4_MR, 0}, {"g3:2d:fill", JPM_CODER_T4_MR, 1},
};

// Gives the codecs real text and engraving instead of drawn shapes. A grey of 139 becomes black,
// while 140 is left unset.
Bitmap ThresholdedScan(const std::string& name) {
    cv::Mat grey =
        cv::imread(paperon::test::testdata("scans/" + name).string(), cv::IMREAD_GRAYSCALE);
    EXPECT_FALSE(grey.empty());
    Bitmap page(static_cast<uint64_t>(grey.cols), static_cast<uint64_t>(grey.rows));
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x)
            if (grey.at<unsigned char>(y, x) < 140)
                page.Set(static_cast<uint64_t>(x), static_cast<uint64_t>(y), true);
    return page;
}

TEST_F(MrcFaxDecode, TiffcpStripsDecodeToTheirSource) {
    // Width 203 ends inside a byte (25 bytes and 3 bits), 1728 is the standard fax width and ends
    // on a byte, and the scan brings dense, irregular runs.
    const Bitmap pages[] = {DrawPage(203, 71, 1), DrawPage(1728, 40, 2),
                            ThresholdedScan("dev07_huckfinn_c02-22.jpg")};
    for (const auto& page : pages)
        for (const auto& c : kTiffcpCases) {
            SCOPED_TRACE(std::string(c.options) + " width " + std::to_string(page.width));
            const auto data = Tiffcp(page, c.options);
            Rows rows;
            ASSERT_STATUS_OK(Decode(data, page.width, page.height, c.coder, &rows, 0, c.eol));
            EXPECT_EQ("", rows.AsBitmap(page.width).Diff(page));
            // The count is in pixels, not bytes: 203 for the first page, although its rows take 26
            // bytes.
            EXPECT_EQ(page.width, rows.count);
        }
}

TEST_F(MrcFaxDecode, RowsArePaddedWithOneBitsAndIndexed) {
    // 13 pixels need two bytes; the second holds 5 pixels in its high bits and leaves 3 low bits
    // as padding.
    const Bitmap page = DrawPage(13, 5, 3);
    Rows rows;
    ASSERT_STATUS_OK(Decode(Tiffcp(page, "g4"), 13, 5, JPM_CODER_T6_MMR, &rows));
    ASSERT_EQ(5u, rows.rows.size());
    for (uint64_t y = 0; y < 5; ++y) {
        EXPECT_EQ(y, rows.indices[y]);
        // The mask 0x07 picks the 3 pad bits. They must be 1 although a white pixel is 0, so code
        // that compares whole bytes of a row has to mask the last one.
        EXPECT_EQ(0x07, rows.rows[y][1] & 0x07) << "pad bits of row " << y;
    }
}

TEST_F(MrcFaxDecode, MaskTargetsAtWindowOffsets) {
    const Bitmap page = DrawPage(150, 90, 4);
    const auto data = Tiffcp(page, "g4");
    // The windows on the 150 x 90 page are the full page, an inner part, one running past the
    // right and bottom edges, one ending exactly on the last row (29 + 61 = 90), and one with just
    // 10 columns on the page (140 to 149).
    struct Case {
        long space;
        uint64_t tw, th, dx, dy;
        int polarity;
    } cases[] = {{30, 150, 90, 0, 0, 1}, {30, 120, 50, 10, 20, 1}, {20, 200, 100, 10, 20, 1},
                 {20, 37, 61, 3, 29, 0}, {30, 40, 30, 140, 0, 0},  {20, 150, 90, 0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.space) + " " + std::to_string(c.tw) + "x" +
                     std::to_string(c.th) + " at " + std::to_string(c.dx) + "," +
                     std::to_string(c.dy) + " polarity " + std::to_string(c.polarity));
        // The base byte 0x5A is what pixels beyond the page must show. It is neither 0 nor 255, so
        // in a grey mask it cannot be mistaken for a painted or ground pixel.
        const unsigned char base[3] = {0x5A, 0, 0};
        JPM_Object_Image_S* mask = nullptr;
        ASSERT_STATUS_OK(JPM_Object_Image_New(&mask, memory_, c.tw, c.th, c.space, base, 1));
        // Bitonal rows are packed eight pixels to a byte and rounded up, so 37 pixels take 5
        // bytes; grey rows take one byte a pixel.
        const uint64_t rowBytes = c.space == 20 ? (c.tw + 7) / 8 : c.tw;
        // 0xA5 is the bitwise complement of 0x5A and differs from 0 and 255 too, so a pixel
        // outside the page that the decoder forgets to write fails the checks below.
        std::fill_n(JPM_Object_Image_Get_Buffer(mask), rowBytes * c.th, 0xA5);
        JPM_Box_S* box = MakeBox(memory_, data);
        // The page size is passed apart from the mask's own size; dx and dy tell which page pixel
        // lands on the mask's top left corner.
        ASSERT_STATUS_OK(JPM_Decode(nullptr, mask, memory_, nullptr, page.width, page.height, c.dx,
                                    c.dy, c.polarity, 20, 1, JPM_CODER_T6_MMR, box, nullptr));
        const unsigned char* out = JPM_Object_Image_Get_Buffer(mask);
        for (uint64_t y = 0; y < c.th; ++y)
            for (uint64_t x = 0; x < c.tw; ++x) {
                // Mask pixel (x, y) shows page pixel (x + dx, y + dy). In the 40-wide mask at dx
                // 140, x = 9 maps to 149 and is inside, x = 10 is not.
                const bool inside = x + c.dx < page.width && y + c.dy < page.height;
                // The test of inside comes first so that Get is not called with coordinates beyond
                // the page. Polarity 1 paints the black pixels, polarity 0 the white ones.
                bool black = inside && page.Get(x + c.dx, y + c.dy);
                // The painted colour is 0; the ground 255 or 1 bits.
                const bool painted = inside && (black == (c.polarity != 0));
                if (c.space == 30) {
                    const int want = inside ? (painted ? 0 : 255) : 0x5A;
                    ASSERT_EQ(want, out[y * rowBytes + x]) << x << "," << y;
                } else if (inside) {
                    // The leftmost pixel is the highest bit: x = 10 is in byte 1 and is shifted
                    // down by 5.
                    const int bit = (out[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
                    ASSERT_EQ(painted ? 0 : 1, bit) << x << "," << y;
                } else {
                    const int bit = (out[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
                    // Outside the page a bitonal mask repeats the base byte along the row, so the
                    // expected bit depends on x % 8 alone: 0, 1, 0, 1, 1, 0, 1, 0.
                    ASSERT_EQ((0x5A >> (7 - x % 8)) & 1, bit) << x << "," << y;
                }
            }
        EXPECT_STATUS_OK(JPM_Box_Delete(&box, memory_));
        EXPECT_STATUS_OK(JPM_Object_Image_Delete(&mask, memory_));
    }
}

TEST_F(MrcFaxDecode, CutT6StreamLeavesWhiteRows) {
    const Bitmap page = DrawPage(300, 120, 5);
    auto data = Tiffcp(page, "g4");
    // Keeping half of the strip removes the codes of the last rows, which the decoder then has to
    // supply itself.
    data.resize(data.size() / 2);
    const unsigned char base[3] = {0xA5, 0, 0};
    JPM_Object_Image_S* mask = nullptr;
    ASSERT_STATUS_OK(JPM_Object_Image_New(&mask, memory_, 300, 120, 30, base, 1));
    unsigned char* out = JPM_Object_Image_Get_Buffer(mask);
    // The filler is neither of the two legal values, so any pixel the decoder leaves alone fails
    // the next loop.
    std::fill_n(out, 300 * 120, 0xA5);
    JPM_Box_S* box = MakeBox(memory_, data);
    ASSERT_STATUS_OK(JPM_Decode(nullptr, mask, memory_, nullptr, 300, 120, 0, 0, 1, 20, 1,
                                JPM_CODER_T6_MMR, box, nullptr));
    for (uint64_t i = 0; i < 300 * 120; ++i) ASSERT_TRUE(out[i] == 0 || out[i] == 255) << i;
    // Rows 110 to 119 lie well behind the cut and must be ground, which is 255 in a grey mask.
    for (uint64_t i = 300 * 110; i < 300 * 120; ++i) ASSERT_EQ(255, out[i]) << i;
    EXPECT_STATUS_OK(JPM_Box_Delete(&box, memory_));
    EXPECT_STATUS_OK(JPM_Object_Image_Delete(&mask, memory_));
}

TEST_F(MrcFaxDecode, DamagedT4RowResynchronisesAtTheNextEol) {
    const Bitmap page = DrawPage(400, 60, 6);
    for (const char* options : {"g3", "g3:fill"}) {
        SCOPED_TRACE(options);
        auto data = Tiffcp(page, options);
        // Two neighbouring bytes in the middle are changed but the length stays, so the rows
        // before and after them are still intact in the data.
        data[data.size() / 2] ^= 0x5A;
        data[data.size() / 2 + 1] ^= 0xFF;
        Rows rows;
        ASSERT_STATUS_OK(Decode(data, 400, 60, JPM_CODER_T4_MH, &rows));
        ASSERT_EQ(60u, rows.rows.size());
        const Bitmap got = rows.AsBitmap(400);
        int damaged = 0;
        uint64_t last = 0;
        // A row of 400 pixels is 50 bytes. The loop counts the rows that differ from the source
        // and remembers the last of them.
        for (uint64_t y = 0; y < 60; ++y)
            if (std::memcmp(&got.bits[y * 50], &page.bits[y * 50], 50) != 0) ++damaged, last = y;
        // At least one bad row proves that the damage was met. Two are allowed because
        // neighbouring bytes can belong to two rows.
        EXPECT_GE(damaged, 1);
        EXPECT_LE(damaged, 2) << "rows after the damage must decode again";
        // The damage sits near the middle of the stream, so a bad row at 45 or later would mean
        // that the decoder had lost its place.
        EXPECT_LT(last, 45u);
    }
}

TEST_F(MrcFaxDecode, MissingRowsArriveWhite) {
    const Bitmap page = DrawPage(200, 50, 7);
    for (const auto& c : kTiffcpCases) {
        SCOPED_TRACE(c.options);
        auto data = Tiffcp(page, c.options);
        // Keeps six tenths of the stream, for example 600 bytes of 1000.
        data.resize(data.size() * 6 / 10);
        Rows rows;
        ASSERT_STATUS_OK(Decode(data, 200, 50, c.coder, &rows, 0, c.eol));
        ASSERT_EQ(50u, rows.rows.size());
        // The source up to the cut, at most one row cut short, then white rows.
        const Bitmap got = rows.AsBitmap(200);
        // Ends as the number of leading rows equal to the source, which is also the index of the
        // first row that differs.
        uint64_t y = 0;
        while (y < 50 && std::memcmp(&got.bits[y * 25], &page.bits[y * 25], 25) == 0) ++y;
        // The two bounds show that rows before the cut survived and that the cut really removed
        // something.
        EXPECT_GT(y, 10u);
        EXPECT_LT(y, 50u);
        // Row y itself may be half decoded, so it is skipped; the rows after it must be white, 25
        // zero bytes for 200 pixels.
        for (y += 1; y < 50; ++y)
            EXPECT_EQ(std::vector<unsigned char>(25, 0), rows.rows[y]) << "row " << y;
    }
}

TEST_F(MrcFaxDecode, AllWhiteMmrAndTheDefaultWidth) {
    // One V0 code (a 1 bit) a row: 10 rows of 16 pixels.
    const std::vector<unsigned char> white = {0xFF, 0xC0};
    Rows rows;
    ASSERT_STATUS_OK(Decode(white, 16, 10, JPM_CODER_T6_MMR, &rows));
    EXPECT_EQ(std::vector<unsigned char>(20, 0), rows.Joined());
    // A larger height meets the zeros after the data (an EOL): white to the end.
    Rows more;
    ASSERT_STATUS_OK(Decode(white, 16, 14, JPM_CODER_T6_MMR, &more));
    EXPECT_EQ(std::vector<unsigned char>(28, 0), more.Joined());
    // Width 0 decodes 1728-pixel rows.
    Rows wide;
    ASSERT_STATUS_OK(Decode(white, 0, 3, JPM_CODER_T6_MMR, &wide));
    ASSERT_EQ(3u, wide.rows.size());
    EXPECT_EQ(1728u, wide.count);
    // 1728 pixels are 216 bytes.
    EXPECT_EQ(std::vector<unsigned char>(216, 0), wide.rows[0]);
}

TEST_F(MrcFaxDecode, T4RowCountComesFromTheEols) {
    const Bitmap page = DrawPage(120, 33, 8);
    for (const char* options : {"g3", "g3:fill"}) {
        // The added bytes 00 10 01 are two 12-bit EOLs (eleven zeros and a one), written three
        // times.
        auto data = Tiffcp(page, options);
        // RTC: six EOLs.
        for (unsigned char b : {0x00, 0x10, 0x01, 0x00, 0x10, 0x01, 0x00, 0x10, 0x01})
            data.push_back(b);
        Rows rows;
        // Height 0 means unknown, so the decoder must stop at the six EOLs and report exactly the
        // 33 rows of the page.
        ASSERT_STATUS_OK(Decode(data, 120, 0, JPM_CODER_T4_MH, &rows));
        EXPECT_EQ("", rows.AsBitmap(120).Diff(page)) << options;
    }
    Rows none;
    // Without a given height, data that holds no EOL cannot tell the row count and is refused; T.6
    // with height 0 is refused as well.
    EXPECT_STATUS(JPM_ERROR_DECODING, Decode({0xFF, 0xFF, 0xFF}, 120, 0, JPM_CODER_T4_MH, &none));
    EXPECT_STATUS(JPM_ERROR_DECODING, Decode({0xFF}, 120, 0, JPM_CODER_T6_MMR, &none));
    EXPECT_TRUE(none.rows.empty());
}

TEST_F(MrcFaxDecode, RefusalsAndCallbackStatus) {
    const std::vector<unsigned char> white = {0xFF, 0xC0};
    // One collector serves all the calls, so the count of three rows checked further down also
    // shows that the refused calls before it delivered none.
    Rows rows;
    // Fax data is bitonal: colour space 30 is refused here with the coder status, as is the
    // unknown coder 4 in the next call.
    EXPECT_STATUS(JPM_ERROR_CODER, JPM_Decode_fax_buffer(memory_, white.data(), 2, 2, 16, 10, 0, 0,
                                                         JPM_CODER_T6_MMR, 30, Rows::Take, &rows));
    EXPECT_STATUS(JPM_ERROR_CODER, JPM_Decode_fax_buffer(memory_, white.data(), 2, 2, 16, 10, 0, 0,
                                                         4, 20, Rows::Take, &rows));
    // Null data is accepted with an OK status even though the sizes say 2.
    EXPECT_STATUS_OK(
        JPM_Decode_fax_buffer(memory_, nullptr, 2, 2, 16, 10, 0, 0, 3, 20, Rows::Take, &rows));
    EXPECT_STATUS(JPM_ERROR_DECODING,
                  Decode(white, JPM_FAX_MAX_WIDTH + 1, 1, JPM_CODER_T6_MMR, &rows));
    // The callback fails on its third row. Its own status must come back untouched and decoding
    // must stop there, with seven rows still to go.
    rows.failAt = 3;
    EXPECT_STATUS(-777, Decode(white, 16, 10, JPM_CODER_T6_MMR, &rows));
    EXPECT_EQ(3u, rows.rows.size());
    // An unknown coder is reported even though the pointers around it are null; a null target gets
    // its own status in the next call.
    EXPECT_STATUS(JPM_ERROR_CODER,
                  JPM_Decode_fax(nullptr, memory_, nullptr, 16, 10, 0, 0, 1, 6, nullptr));
    EXPECT_STATUS(JPM_ERROR_TARGET, JPM_Decode(nullptr, nullptr, memory_, nullptr, 16, 10, 0, 0, 1,
                                               20, 1, JPM_CODER_T6_MMR, nullptr, nullptr));
}

// Calls the core decoder directly. The parameters in p are valid, and each q is a copy of p with a
// single thing wrong, so a status can be tied to its cause.
TEST_F(MrcFaxDecode, DecoderCoreRefusals) {
    const unsigned char data[] = {0xFF};
    auto row = [](const uint32_t*, uint64_t, void*) -> long { return 0; };
    JPM_Fax_Decode_Params_S p{};
    p.size = 1;
    p.data = data;
    p.width = 8;
    p.height = 1;
    p.fax_type = JPM_FAX_TYPE_T6;
    p.row = row;
    p.alloc = paperon::test::CountingAllocator::alloc;
    p.alloc_param = &allocator_;
    p.free = paperon::test::CountingAllocator::free;
    p.free_param = &allocator_;
    // The valid set has to pass first, otherwise the refusals below would prove nothing. One row
    // of 8 pixels needs just the first 1 bit of 0xFF.
    EXPECT_STATUS_OK(JPM_Fax_Decode_Image(&p));
    auto q = p;
    q.size = 0;
    EXPECT_STATUS(-4, JPM_Fax_Decode_Image(&q));
    q = p, q.height = 0;
    EXPECT_STATUS(-2, JPM_Fax_Decode_Image(&q));
    q = p, q.free = nullptr;
    EXPECT_STATUS(-7, JPM_Fax_Decode_Image(&q));
    q = p, q.fax_type = 4;
    EXPECT_STATUS(-5, JPM_Fax_Decode_Image(&q));
    // Too wide a row and a failed allocation share the status -1, so callers cannot tell them
    // apart by it.
    q = p, q.width = JPM_FAX_MAX_WIDTH + 1;
    EXPECT_STATUS(-1, JPM_Fax_Decode_Image(&q));
    // failAt counts calls from the allocator's start, so calls + 1 makes the very next allocation
    // fail.
    q = p, allocator_.failAt = allocator_.calls + 1;
    EXPECT_STATUS(-1, JPM_Fax_Decode_Image(&q));
}

// Every prefix of every kind of stream gives a complete page and leaks nothing.
TEST_F(MrcFaxDecode, TruncationSweepsGiveCompletePages) {
    // A small page keeps the sweep over each prefix length quick; 77 pixels also leave 3 pad bits
    // in the tenth byte.
    const Bitmap page = DrawPage(77, 23, 9);
    for (const auto& c : kTiffcpCases) {
        SCOPED_TRACE(c.options);
        const auto data = Tiffcp(page, c.options);
        // Starts at 1 because empty data is refused by the core decoder rather than decoded to
        // white rows.
        for (size_t n = 1; n <= data.size(); ++n) {
            const std::vector<unsigned char> cut(data.begin(), data.begin() + static_cast<long>(n));
            Rows rows;
            ASSERT_STATUS_OK(Decode(cut, 77, 23, c.coder, &rows, 0, c.eol)) << n;
            ASSERT_EQ(23u, rows.rows.size()) << n;
        }
        // Random damage anywhere: still a status and a full page.
        std::mt19937 rng(11);
        // The seed is fixed and the generator is made anew for each case, so a failing round can
        // be repeated. Each round hits three random positions, which may coincide.
        for (int round = 0; round < 200; ++round) {
            auto bad = data;
            for (int k = 0; k < 3; ++k)
                bad[rng() % bad.size()] ^= static_cast<unsigned char>(rng());
            Rows rows;
            ASSERT_STATUS_OK(Decode(bad, 77, 23, c.coder, &rows, 0, c.eol));
            ASSERT_EQ(23u, rows.rows.size());
        }
    }
}

TEST(MrcFaxDecodeSweep, FailedAllocationsLeaveNothing) {
    const std::vector<unsigned char> white = {0xFF, 0xC0};
    // The lambda may run many times, so it builds its memory and its rows afresh and returns the
    // first failing status to the sweep.
    paperon::test::SweepAllocationFailures([&](paperon::test::CountingAllocator& allocator) {
        JPM_Memory_S* memory = nullptr;
        if (long status =
                JPM_Memory_New(&memory, paperon::test::CountingAllocator::alloc, &allocator,
                               paperon::test::CountingAllocator::free, &allocator);
            status != 0)
            return status;
        Rows rows;
        // Set by hand because this test has no fixture whose Decode would do it. Four of the ten
        // row codes in the data are used.
        rows.bitonalWidth = 16;
        const long status = JPM_Decode_fax_buffer(memory, white.data(), 2, 2, 16, 4, 0, 0,
                                                  JPM_CODER_T6_MMR, 20, Rows::Take, &rows);
        // Runs after a failed decode too, so that blocks still held afterwards can be blamed on
        // the decoder; the status is kept in a local until then.
        JPM_Memory_Delete(&memory);
        return status;
    });
}

}  // namespace
