// MMR decoder: the eight CCITT test pages coded as raw group 4 by
// ImageMagick (libtiff) must decode to their exact pixels; hand-made streams
// cover pass mode at the edge, extended make-up codes, the extension code,
// several images in one stream and broken data.
#include "coders/mmr_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "bit_string.h"
#include "jbig2_stream_builder.h"
#include "jbig2_test_support.h"
#include "test_support.h"

using namespace jbig2test;

namespace {

// The outcome of decoding one image. Lines and rows hold what was completed before the first
// failure, with each row padded to whole bytes.
struct Decoded {
    long status = 0;
    uint64_t lines = 0;
    Bytes rows;
    uint64_t edgePasses = 0;  // lines a pass code ended at the right edge
};

Decoded decodeMmr(const Bytes& data, uint64_t width, uint64_t height, uint64_t lines = ~0ull) {
    MemoryFixture f;
    Decoded out;
    JB2_MMR_Decoder_S* d = nullptr;
    JB2_Decode_Counts_S counts{};
    // The capacity is at least four bytes more than the data and a multiple of four: 1 byte gives
    // 8, and 5 bytes give 12.
    out.status = JB2_MMR_Decoder_New(&d, f.memory(), width, height, data.data(), data.size(),
                                     (data.size() + 7) & ~uint64_t{3}, nullptr, &counts);
    if (out.status != 0) return out;
    uint64_t stride = (width + 7) / 8;
    Bytes row(stride);
    for (uint64_t y = 0; y < std::min(height, lines); ++y) {
        // Decodes into a separate row and appends it after success, so a line that breaks off
        // leaves no partial pixels in the result.
        out.status = JB2_MMR_Decode_Get_Line(d, row.data());
        if (out.status != 0) break;
        out.rows.insert(out.rows.end(), row.begin(), row.end());
        ++out.lines;
    }
    if (out.status == 0 && out.lines == height) {
        EXPECT_STATUS(-500, JB2_MMR_Decode_Get_Line(d, row.data())) << "no line past the height";
    }
    JB2_MMR_Decoder_Delete(&d, f.memory());
    EXPECT_EQ(0, f.liveBlocks());
    // The counters live in this function and not in the decoder, so they can still be read after
    // the delete.
    out.edgePasses = counts.mmrEdgePasses;
    return out;
}

// The rows are written unchanged: binary PBM packs pixels from the high bit down with 1 for black
// and pads each row to a byte. This is also the layout of the decoded rows, so the tests can
// compare the two directly.
void writePbm(const Pbm& pbm, const std::string& path) {
    std::string header =
        "P4\n" + std::to_string(pbm.width) + " " + std::to_string(pbm.height) + "\n";
    Bytes file(header.begin(), header.end());
    file.insert(file.end(), pbm.rows.begin(), pbm.rows.end());
    paperon::test::writeFile(path, file);
}

// Raw group 4 data of a page: libtiff's encoder (ppm2tiff) writes one strip,
// whose place tiffinfo reports.
Bytes groupFour(const Pbm& pbm, const paperon::test::ScopedTempDir& dir) {
    writePbm(pbm, dir.file("in.pbm"));
    // The rows-per-strip value is larger than the height of the images used here, so the whole
    // image lands in strip 0 and one offset and byte count describe it.
    auto made = paperon::test::runCommand("ppm2tiff -c g4 -r 1000000 " + dir.file("in.pbm") + " " +
                                          dir.file("g4.tif"));
    EXPECT_EQ(0, made.exitCode) << made.output;
    auto info = paperon::test::runCommand("tiffinfo -s " + dir.file("g4.tif"));
    unsigned long offset = 0, count = 0;
    size_t at = info.output.find("0: [");
    EXPECT_NE(std::string::npos, at) << info.output;
    if (at == std::string::npos ||
        std::sscanf(info.output.c_str() + at, "0: [ %lu, %lu]", &offset, &count) != 2)
        return {};
    Bytes tif = paperon::test::readFile(dir.path() / "g4.tif");
    // Checked before building the iterators below, which must not run past the end of the file.
    if (offset + count > tif.size()) return {};
    return Bytes(tif.begin() + static_cast<long>(offset),
                 tif.begin() + static_cast<long>(offset + count));
}

// Copies pixel by pixel, because the source and target bits rarely line up: with x0 = 17, target
// pixel 0 comes from bit 6 of byte 2. The rectangle must lie inside the page. Rows start as zeros,
// so the padding bits after the width stay 0 and whole bytes can be compared.
Pbm crop(const Pbm& page, uint64_t x0, uint64_t y0, uint64_t w, uint64_t h) {
    Pbm out;
    out.width = w;
    out.height = h;
    uint64_t stride = (w + 7) / 8, pageStride = (page.width + 7) / 8;
    out.rows.assign(stride * h, 0);
    for (uint64_t y = 0; y < h; ++y)
        for (uint64_t x = 0; x < w; ++x)
            if ((page.rows[(y0 + y) * pageStride + (x0 + x) / 8] >> (7 - (x0 + x) % 8)) & 1)
                out.rows[y * stride + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
    return out;
}

Pbm ccittPage(int page, const paperon::test::ScopedTempDir& dir) {
    std::string jbg = "/usr/share/jbigkit-testdata/ccitt" + std::to_string(page) + ".jbg";
    auto result = paperon::test::runCommand("jbgtopbm " + jbg + " " + dir.file("page.pbm"));
    EXPECT_EQ(0, result.exitCode) << result.output;
    Pbm pbm;
    EXPECT_TRUE(parsePbm(paperon::test::readFile(dir.path() / "page.pbm"), &pbm));
    return pbm;
}

}  // namespace

TEST(MmrDecoder, DecodesTheEightCcittPagesExactly) {
    ASSERT_TRUE(paperon::test::hasTool("jbgtopbm"))
        << "jbigkit-bin is installed by scripts/install-deps.sh";
    ASSERT_TRUE(paperon::test::hasTool("ppm2tiff"));
    paperon::test::ScopedTempDir dir;
    // All pages share one directory, and each round overwrites the files of the one before.
    for (int page = 1; page <= 8; ++page) {
        SCOPED_TRACE(page);
        Pbm pbm = ccittPage(page, dir);
        Decoded decoded = decodeMmr(groupFour(pbm, dir), pbm.width, pbm.height);
        ASSERT_STATUS_OK(decoded.status) << "after " << decoded.lines << " lines";
        EXPECT_TRUE(decoded.rows == pbm.rows) << "pixels differ";
        // An encoder never ends a line with a pass code.
        EXPECT_EQ(0u, decoded.edgePasses);
    }
}

// Odd widths and offsets put runs across byte boundaries and the line's end.
TEST(MmrDecoder, DecodesCroppedPagesOfOddWidths) {
    paperon::test::ScopedTempDir dir;
    Pbm page = ccittPage(7, dir);
    struct Crop {
        uint64_t x, y, w, h;
    };
    // A width of 1001 leaves 7 padding bits in its last byte, 13 leaves 3 and 1727 leaves 1. Width
    // 1 makes each line a single pixel, so each change falls on the line's edge.
    for (Crop c : {Crop{17, 500, 1001, 300}, Crop{900, 900, 1, 200}, Crop{5, 1200, 13, 77},
                   Crop{1, 2000, 1727, 64}}) {
        SCOPED_TRACE(c.w);
        Pbm cropped = crop(page, c.x, c.y, c.w, c.h);
        Decoded decoded = decodeMmr(groupFour(cropped, dir), cropped.width, cropped.height);
        ASSERT_STATUS_OK(decoded.status);
        EXPECT_TRUE(decoded.rows == cropped.rows);
    }
}

TEST(MmrDecoder, HandMadeStreams) {
    struct Case {
        const char* name;
        std::string bits;
        uint64_t width, height;
        long status;
        Bytes rows;
    };
    const Case cases[] = {
        {"all-white line from a single V0", "1", 16, 1, 0, {0x00, 0x00}},
        // Line 0: H, white 2, black 3, V0. Line 1: two passes to the edge, then V0.
        {"pass to the edge then V0", "001 0111 10 1  0001 0001 1", 8, 2, 0, {0x38, 0x00}},
        {"pass to the edge then a 0 bit", "001 0111 10 1  0001 0001 0", 8, 2, -500, {0x38}},
        // White run 2560 + 63 from an extended make-up and a terminating code, then black 1.
        {"extended make-up", "001 000000011111 00110100 010", 2624, 1, 0, {}},
        // VL3 turns black at width - 3; the extension keeps the rest black.
        {"extension keeps the current colour", "0000010 0000001 000", 12, 1, 0, {0x00, 0x70}},
        {"extension after a horizontal run keeps white",
         "001 1000 11 0000001 000",
         12,
         1,
         0,
         {0x18, 0x00}},
        {"seven zero bits are invalid", "0000000 1", 8, 1, -500, {}},
        {"run past the width", "001 1011 11", 4, 1, -500, {}},
        {"vertical left of a0", "010", 8, 1, -500, {}},
        {"data ends inside a line", "001 0111", 8, 1, -500, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d = decodeMmr(bitsToBytes(c.bits), c.width, c.height);
        EXPECT_STATUS(c.status, d.status);
        // The expectation hangs on the start of the case's name, so a new case with an edge pass
        // needs the same prefix. The pass is counted even where the code after it is refused.
        const bool passToTheEdge = std::string(c.name).rfind("pass to the edge", 0) == 0;
        EXPECT_EQ(passToTheEdge ? 1u : 0u, d.edgePasses);
        // 2560 + 63 + 1 = 2624 pixels make 328 bytes, checked here by size and last bytes instead
        // of a full list.
        if (c.width == 2624 && d.status == 0) {
            ASSERT_EQ(328u, d.rows.size());
            EXPECT_EQ(0x01, d.rows.back()) << "only the last pixel is black";
            EXPECT_EQ(0x00, d.rows[327 - 1]);
        } else if (!c.rows.empty()) {
            EXPECT_EQ(c.rows, d.rows);
        }
    }
}

TEST(MmrDecoder, ResetStartsTheNextImageAfterTheEndOfBlock) {
    // Image 1: a black first pixel (H, white 0, black 1, V0); end-of-block; image 2: all white.
    Bytes data = bitsToBytes("001 00110101 010 1 000000000001 000000000001 0 1");
    MemoryFixture f;
    JB2_MMR_Decoder_S* d = nullptr;
    ASSERT_STATUS_OK(
        JB2_MMR_Decoder_New(&d, f.memory(), 8, 1, data.data(), data.size(), 64, nullptr));
    unsigned char row = 0xAA;
    ASSERT_STATUS_OK(JB2_MMR_Decode_Get_Line(d, &row));
    EXPECT_EQ(0x80, row);
    // The image is one line high, so the decoder refuses another line until it is reset, although
    // more data follows.
    EXPECT_STATUS(-500, JB2_MMR_Decode_Get_Line(d, &row));
    ASSERT_STATUS_OK(JB2_MMR_Decoder_Reset_Image(d));
    ASSERT_STATUS_OK(JB2_MMR_Decode_Get_Line(d, &row));
    // With image 1's line still as reference, V0 would turn black at pixel 0. The white result
    // shows that the reset cleared it.
    EXPECT_EQ(0x00, row) << "the reference line is white again";
    JB2_MMR_Decoder_Delete(&d, f.memory());
    EXPECT_EQ(0, f.liveBlocks());
}

TEST(MmrDecoder, ArgumentChecks) {
    MemoryFixture f;
    JB2_MMR_Decoder_S* d = nullptr;
    const unsigned char data[4] = {0x80};
    EXPECT_STATUS(-500, JB2_MMR_Decoder_New(&d, f.memory(), 0, 1, data, 4, 8, nullptr));
    EXPECT_STATUS(-500, JB2_MMR_Decoder_New(&d, f.memory(), 8, 0, data, 4, 8, nullptr));
    EXPECT_STATUS(-500, JB2_MMR_Decoder_New(&d, f.memory(), 8, 1, nullptr, 4, 8, nullptr));
    EXPECT_STATUS(-500, JB2_MMR_Decoder_New(&d, f.memory(), 8, 1, data, 4, 7, nullptr))
        << "capacity below 8";
    SinkFixture s;
    // Counted from the allocations made so far, so the first one inside New succeeds and the
    // second fails. The block count at the end shows that the first was given back.
    s.allocator().failAt = s.allocator().calls + 2;
    EXPECT_STATUS(-5, JB2_MMR_Decoder_New(&d, s.memory(), 8, 1, data, 4, 8, s.sink()));
    EXPECT_EQ((std::vector<std::string>{"Unable to initialise MMR decoder object!", ""}),
              s.messages().texts());
    EXPECT_EQ(0, s.liveBlocks() - 1);
}

// Cut or damaged data ends with a status, never a crash or a hang.
TEST(MmrDecoder, TruncatedAndDamagedPagesEndCleanly) {
    paperon::test::ScopedTempDir dir;
    Bytes g4 = groupFour(crop(ccittPage(3, dir), 0, 300, 1728, 400), dir);
    // Either status is accepted, since a cut near the end may still leave the lines complete.
    // decodeMmr also checks for leaked blocks on each run.
    for (size_t keep : {size_t{1}, size_t{10}, g4.size() / 3, g4.size() / 2, g4.size() - 4}) {
        Bytes cut(g4.begin(), g4.begin() + static_cast<long>(keep));
        Decoded d = decodeMmr(cut, 1728, 400);
        EXPECT_TRUE(d.status == 0 || d.status == -500);
    }
    // A fixed seed makes a failing trial repeatable. Each trial flips up to five bits of a fresh
    // copy, so damage does not add up between trials.
    std::mt19937 rng(1);
    for (int trial = 0; trial < 40; ++trial) {
        Bytes damaged = g4;
        for (int k = 0; k < 5; ++k)
            damaged[rng() % damaged.size()] ^= static_cast<unsigned char>(1u << (rng() % 8));
        Decoded d = decodeMmr(damaged, 1728, 400);
        EXPECT_TRUE(d.status == 0 || d.status == -500);
    }
    for (int trial = 0; trial < 40; ++trial) {
        // The trial number serves as seed and sets the width, from 1 up to 1 + 39 * 37 = 1444.
        Decoded d = decodeMmr(paperon::test::randomBytes(200, static_cast<unsigned>(trial)),
                              1 + trial * 37, 50);
        EXPECT_TRUE(d.status == 0 || d.status == -500);
    }
}
