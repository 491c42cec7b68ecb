// Every layer coder read back by the layer decoders: a crop of a real scan
// (binarised for the bitonal layers) is coded into a 'jp2c' box and decoded
// from that box into object images at window offsets, and from its bytes
// through the buffer decoder. Lossless layers come back exactly; JPEG comes
// back as djpeg decodes the same bytes.
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "coders/coder_harness.h"
#include "coders/peer_decoders.h"
#include "decoders/decoder_harness.h"
#include "mrc/object_image.h"
#include "runtime/memory_fixture.h"

namespace {

using mrc_decoders_test::Rows;

// The width is no multiple of 8 on purpose of the packed rows: 203 pixels take 26 bytes, the last
// holding 3 pixels and 5 bits of padding.
constexpr uint64_t kWidth = 203, kHeight = 117;

// Decides the samples per pixel, the colour space and, in CheckTargets, whether the decoder gets
// its target as a mask or as an image.
enum class Kind { Mask, Grey, Rgb };

uint64_t Channels(Kind kind) { return kind == Kind::Rgb ? 3 : 1; }
long Space(Kind kind) {
    return kind == Kind::Mask   ? JPM_COLOURSPACE_BITONAL
           : kind == Kind::Grey ? JPM_COLOURSPACE_GREY
                                : JPM_COLOURSPACE_SRGB;
}

// The samples of a crop of a shared scan, RGB order for colour.
std::vector<unsigned char> ScanCrop(bool colour) {
    // OpenCV loads colour as BGR, hence the swap to RGB below; the grey load has one channel and
    // needs none.
    cv::Mat scan = cv::imread(paperon::test::testdata("scans/dev07_huckfinn_c02-22.jpg").string(),
                              colour ? cv::IMREAD_COLOR : cv::IMREAD_GRAYSCALE);
    EXPECT_FALSE(scan.empty());
    // The failure is already recorded; a zeroed buffer of the full size keeps the callers'
    // indexing in range.
    if (scan.empty()) return std::vector<unsigned char>(kWidth * kHeight * (colour ? 3 : 1));
    // The clone packs the rows next to each other. A bare crop keeps the scan's row stride, and
    // copying total() times elemSize() bytes from its start would then pick up pixels beside the
    // crop.
    cv::Mat crop =
        scan(cv::Rect(300, 500, static_cast<int>(kWidth), static_cast<int>(kHeight))).clone();
    if (colour) cv::cvtColor(crop, crop, cv::COLOR_BGR2RGB);
    return std::vector<unsigned char>(crop.data, crop.data + crop.total() * crop.elemSize());
}

// The same layout as the coder tests' bitmap, for the decoder tests' comparison.
mrc_decoders_test::Bitmap AsDecoderBitmap(const coder_test::Bitmap& bitmap) {
    mrc_decoders_test::Bitmap out(bitmap.width, bitmap.height);
    out.bits = bitmap.bits;
    return out;
}

// The size of an object image and its offset into the page: target pixel (x, y) shows page pixel
// (x + dx, y + dy). With 240 x 132 at 10,20, columns 0 to 192 and rows 0 to 96 fall on the 203 x
// 117 page; the rest lies outside.
struct Target {
    uint64_t width, height, dx, dy;
};

// The first target pixel that is not what the window rules give, or "".
// Masks: black is 0 with polarity, else 255 (grey) or 1 (bitonal); outside
// the window the base colour, a bitonal target's taken bit by bit from its
// first byte.
std::string MaskMismatch(const unsigned char* out, long space, const Target& t, int polarity,
                         const coder_test::Bitmap& mask, unsigned char base) {
    // Bitonal rows start on a byte boundary, so the width is rounded up to whole bytes: 203 gives
    // 26, 240 gives 30.
    const uint64_t rowBytes = space == JPM_COLOURSPACE_BITONAL ? (t.width + 7) / 8 : t.width;
    for (uint64_t y = 0; y < t.height; ++y)
        for (uint64_t x = 0; x < t.width; ++x) {
            // The coordinates are unsigned and the offsets only add to them, so the upper bounds
            // are the only ones to test.
            const bool inside = x + t.dx < kWidth && y + t.dy < kHeight;
            // The window test comes first so that the mask is not asked for a pixel beyond its
            // edge. With polarity 1 a black pixel makes this true, with polarity 0 a white one
            // does.
            const bool zero = inside && mask.black(x + t.dx, y + t.dy) == (polarity != 0);
            int got = 0, want = 0;
            if (space == JPM_COLOURSPACE_BITONAL) {
                got = (out[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
                // Outside the window the base byte repeats every 8 columns, first pixel in the
                // highest bit: 0x5A is 01011010, so columns 0 to 7 hold 0, 1, 0, 1, 1, 0, 1, 0.
                want = inside ? (zero ? 0 : 1) : (base >> (7 - x % 8)) & 1;
            } else {
                got = out[y * rowBytes + x];
                want = inside ? (zero ? 0 : 255) : base;
            }
            if (got != want)
                return std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(got) +
                       " not " + std::to_string(want);
        }
    return "";
}

// The window rules of MaskMismatch for interleaved samples, without polarity. Outside the window
// each channel must equal its own base byte. The reference must hold the whole page, kWidth *
// kHeight * channels samples.
std::string ImageMismatch(const unsigned char* out, uint64_t channels, const Target& t,
                          const std::vector<unsigned char>& reference, const unsigned char* base) {
    for (uint64_t y = 0; y < t.height; ++y)
        for (uint64_t x = 0; x < t.width; ++x)
            for (uint64_t c = 0; c < channels; ++c) {
                const bool inside = x + t.dx < kWidth && y + t.dy < kHeight;
                // The reference is stepped by the page's width and the output by the target's, so
                // the two indices agree only when both widths are equal and the offsets are 0.
                const int want =
                    inside ? reference[((y + t.dy) * kWidth + x + t.dx) * channels + c] : base[c];
                const int got = out[(y * t.width + x) * channels + c];
                if (got != want)
                    return std::to_string(x) + "," + std::to_string(y) + " sample " +
                           std::to_string(c) + ": " + std::to_string(got) + " not " +
                           std::to_string(want);
            }
    return "";
}

class CoderDecoderRoundTrip : public mrc_test::CountedMemory {
  protected:
    // Decodes the codestream from a box into every target; JBIG2 leaves the
    // mask untouched at a horizontal offset and otherwise needs a mask of the
    // page's size (-52).
    void CheckTargets(const std::vector<unsigned char>& bytes, long coder, Kind kind,
                      const coder_test::Bitmap& mask, const std::vector<unsigned char>& reference) {
        // In order: the page itself; the page moved up, leaving 20 base rows at the bottom; a
        // larger target with base colour at the right and below; the same with both offsets; and a
        // 153 x 77 cut-out that ends at column 163 and row 97, so it shows no base colour.
        const Target targets[] = {{kWidth, kHeight, 0, 0},
                                  {kWidth, kHeight, 0, 20},
                                  {kWidth + 37, kHeight + 15, 0, 0},
                                  {kWidth + 37, kHeight + 15, 10, 20},
                                  {kWidth - 50, kHeight - 40, 10, 20}};
        // Three different bytes, so that swapped channels show up outside the window. A mask
        // target is checked against the first one.
        const unsigned char base[3] = {0x5A, 0x3C, 0xC3};
        const std::vector<long> spaces =
            kind == Kind::Mask ? std::vector<long>{JPM_COLOURSPACE_BITONAL, JPM_COLOURSPACE_GREY}
                               : std::vector<long>{Space(kind)};
        for (const Target& t : targets)
            for (long space : spaces)
                for (int polarity : {0, 1}) {
                    // Polarity has a meaning for masks alone; other layers run once, with 0.
                    if (kind != Kind::Mask && polarity == 1) continue;
                    SCOPED_TRACE(std::to_string(t.width) + "x" + std::to_string(t.height) + " at " +
                                 std::to_string(t.dx) + "," + std::to_string(t.dy) + " into " +
                                 std::to_string(space) + " polarity " + std::to_string(polarity));
                    JPM_Object_Image_S* target = nullptr;
                    ASSERT_STATUS_OK(
                        JPM_Object_Image_New(&target, memory_, t.width, t.height, space, base, 1));
                    const uint64_t size = space == JPM_COLOURSPACE_BITONAL
                                              ? (t.width + 7) / 8 * t.height
                                              : t.width * t.height * Channels(kind);
                    unsigned char* out = JPM_Object_Image_Get_Buffer(target);
                    // The fill makes untouched memory visible. 0xA5 is the bitwise complement of
                    // the base byte 0x5A, so a bitonal pixel left unpainted outside the window
                    // always differs from the wanted one, and in a grey mask 0xA5 is none of 0,
                    // 255 and 0x5A.
                    std::fill_n(out, size, 0xA5);
                    JPM_Box_S* box = mrc_decoders_test::MakeBox(memory_, bytes);
                    const bool isMask = kind == Kind::Mask;
                    // The target goes into exactly one of the first two arguments: the image for
                    // grey and colour layers, the mask for bitonal ones. The page size stays 203 x
                    // 117 whatever the target's size; only the offsets move the window.
                    const long status =
                        JPM_Decode(isMask ? nullptr : target, isMask ? target : nullptr, memory_,
                                   nullptr, kWidth, kHeight, t.dx, t.dy, polarity, Space(kind),
                                   static_cast<long>(Channels(kind)), coder, box, nullptr);
                    EXPECT_STATUS_OK(JPM_Box_Delete(&box, memory_));
                    const bool pageSized = t.width == kWidth && t.height == kHeight;
                    // A grey JPEG 2000 mask takes the normalised samples (text 0)
                    // whatever the polarity.
                    const int shown =
                        coder == JPM_CODER_JPEG2000 && space == JPM_COLOURSPACE_GREY ? 1 : polarity;
                    // The offset must be tested before the size. The 240 x 132 target at 10,20 is
                    // not page-sized either, yet it is expected to succeed and stay untouched,
                    // while the same size at 0,0 must fail. The page-sized target at 0,20 has no
                    // horizontal offset and is decoded and compared like the others.
                    if (coder == JPM_CODER_JBIG2 && t.dx != 0) {
                        EXPECT_STATUS_OK(status);
                        EXPECT_EQ(std::vector<unsigned char>(size, 0xA5),
                                  std::vector<unsigned char>(out, out + size));
                    } else if (coder == JPM_CODER_JBIG2 && !pageSized) {
                        EXPECT_STATUS(JPM_ERROR_DECODING, status);
                    } else {
                        EXPECT_STATUS_OK(status);
                        // After a failed decode the pixels mean nothing, and comparing them would
                        // only add a second, misleading message.
                        if (status == 0) {
                            EXPECT_EQ("", isMask ? MaskMismatch(out, space, t, shown, mask, base[0])
                                                 : ImageMismatch(out, Channels(kind), t, reference,
                                                                 base));
                        }
                    }
                    // The checks since the target was made are expectations, which do not leave
                    // the function, so a failed one still reaches this deletion.
                    EXPECT_STATUS_OK(JPM_Object_Image_Delete(&target, memory_));
                }
    }
};

TEST_F(CoderDecoderRoundTrip, EveryCoderComesBackThroughTheDecoders) {
    // djpeg supplies the reference for the JPEG layers, so the test stops at once without it.
    ASSERT_TRUE(paperon::test::hasTool("djpeg"));
    paperon::test::ScopedTempDir dir;
    const std::vector<unsigned char> grey = ScanCrop(false);
    const std::vector<unsigned char> rgb = ScanCrop(true);
    coder_test::Bitmap mask(kWidth, kHeight);
    // Samples below 128 become black: 127 is set, 128 stays white.
    for (uint64_t y = 0; y < kHeight; ++y)
        for (uint64_t x = 0; x < kWidth; ++x)
            if (grey[y * kWidth + x] < 128) mask.set(x, y);
    // Compared with a blank bitmap, the mask must have more than 100 black pixels; otherwise a
    // coder that lost the text could pass on an almost empty page.
    ASSERT_GT(mask.differingPixels(coder_test::Bitmap(kWidth, kHeight)), 100u);

    // One coded layer per entry. Each is read back through the buffer decoder, and those with
    // fromBox set also go through CheckTargets. Grey layers are fed lines of space 30 and RGB
    // layers lines of space 40.
    struct Case {
        const char* name;
        long coder;
        Kind kind;
        long lineSpace;      // mask layers: packed (20) or grey (30) lines
        unsigned long mode;  // JPM, PDF or other output
        bool fromBox;        // a JPM layer: decode the box into targets too
    } cases[] = {
        {"T.4 MH", JPM_CODER_T4_MH, Kind::Mask, 20, 1, true},
        {"T.4 MR", JPM_CODER_T4_MR, Kind::Mask, 30, 1, true},
        {"T.6 MMR", JPM_CODER_T6_MMR, Kind::Mask, 20, 1, true},
        {"T.6 MMR for PDF", JPM_CODER_T6_MMR, Kind::Mask, 30, 2, false},
        {"JBIG2 file", JPM_CODER_JBIG2, Kind::Mask, 20, 1, true},
        {"JBIG2 embedded stream", JPM_CODER_JBIG2, Kind::Mask, 30, 2, false},
        {"JPEG 2000 mask", JPM_CODER_JPEG2000, Kind::Mask, 30, 1, true},
        {"JPEG 2000 mask JPX", JPM_CODER_JPEG2000, Kind::Mask, 20, 2, true},
        {"JPEG 2000 grey", JPM_CODER_JPEG2000, Kind::Grey, 30, 1, true},
        {"JPEG 2000 sRGB JPX", JPM_CODER_JPEG2000, Kind::Rgb, 40, 2, true},
        {"JPEG grey", JPM_CODER_JPEG, Kind::Grey, 30, 1, true},
        {"JPEG sRGB", JPM_CODER_JPEG, Kind::Rgb, 40, 2, true},
        {"Flate mask", JPM_CODER_FLATE, Kind::Mask, 20, 2, false},
        {"Flate mask from grey lines", JPM_CODER_FLATE, Kind::Mask, 30, 2, false},
        {"Flate grey", JPM_CODER_FLATE, Kind::Grey, 30, 2, false},
        {"Flate sRGB", JPM_CODER_FLATE, Kind::Rgb, 40, 2, false},
        {"raw mask", JPM_CODER_RAW, Kind::Mask, 20, 2, false},
        {"raw mask from grey lines", JPM_CODER_RAW, Kind::Mask, 30, 2, false},
        {"raw grey", JPM_CODER_RAW, Kind::Grey, 30, 3, false},
        {"raw sRGB", JPM_CODER_RAW, Kind::Rgb, 40, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<unsigned char>& samples = c.kind == Kind::Rgb ? rgb : grey;
        const uint64_t channels = Channels(c.kind);
        // Yields the coder's input for row y. For grey and colour it is a slice of the interleaved
        // samples: an RGB row has 609 bytes, so row 2 starts at 1218. Masks are fed from the
        // bitmap, packed or as grey bytes, so both forms must code to the same picture.
        coder_test::LineSource lines =
            c.kind != Kind::Mask ? coder_test::LineSource([&samples, channels](uint64_t y) {
                auto first = samples.begin() + static_cast<std::ptrdiff_t>(y * kWidth * channels);
                return std::vector<unsigned char>(
                    first, first + static_cast<std::ptrdiff_t>(kWidth * channels));
            })
            : c.lineSpace == 20  ? coder_test::PackedRows(mask)
                                 : coder_test::GreyRows(mask);
        JPM_Layer_Props_S layer = coder_test::Layer(c.coder, Space(c.kind));
        const coder_test::CodeResult coded = coder_test::RunIntoBox(
            memory_, layer, kWidth, kHeight, c.lineSpace, c.mode, lines, kHeight, channels - 1);
        ASSERT_STATUS_OK(coded.newStatus);
        ASSERT_STATUS_OK(coded.lineStatus);
        ASSERT_STATUS_OK(coded.deleteStatus);
        ASSERT_FALSE(coded.bytes.empty());
        int components = 0;
        // JPEG is lossy, so the scan's samples would not match; djpeg's decoding of the same bytes
        // does. For a mask this is just the grey scan, which passes the size check below but is
        // not compared.
        const std::vector<unsigned char> reference =
            c.coder == JPM_CODER_JPEG ? coder_test::Djpeg(coded.bytes, dir, &components) : samples;
        // ImageMismatch indexes the reference without a bounds check, so its size must be right
        // first: 23751 samples for grey, 71253 for RGB.
        ASSERT_EQ(kWidth * kHeight * channels, reference.size());

        Rows rows;
        if (c.kind == Kind::Mask) rows.bitonalWidth = kWidth;
        const bool t4 = c.coder == JPM_CODER_T4_MH || c.coder == JPM_CODER_T4_MR;
        // JPEG is given 0 and a grey or colour JPEG 2000 layer is given no space at all. A JPEG
        // 2000 mask falls through to the last case and is asked for as bitonal.
        const long bufferSpace = c.coder == JPM_CODER_JPEG ? 0
                                 : c.coder == JPM_CODER_JPEG2000 && c.kind != Kind::Mask
                                     ? JPM_COLOURSPACE_UNSET
                                     : Space(c.kind);
        ASSERT_STATUS_OK(JPM_Decode_Buffer(memory_, coded.bytes.data(), coded.bytes.size(), 0,
                                           kWidth, kHeight, 0, t4 ? 1 : 0, 0, c.coder, bufferSpace,
                                           Rows::Take, &rows));
        // Checked before the contents, so that a decoder that stops early is reported as missing
        // rows and not as a pixel difference.
        ASSERT_EQ(kHeight, rows.rows.size());
        if (c.kind == Kind::Mask) {
            EXPECT_EQ("", rows.AsBitmap(kWidth).Diff(AsDecoderBitmap(mask)));
        } else {
            // Components count from 0, so the last one is 0 for grey and 2 for RGB.
            EXPECT_EQ(channels - 1, rows.lastComponent);
            EXPECT_EQ(reference, rows.Joined());
        }
        // Reached only when the buffer decoder delivered every row. A fatal assertion inside
        // CheckTargets ends that call alone, and the loop goes on with the next coder.
        if (c.fromBox) CheckTargets(coded.bytes, c.coder, c.kind, mask, reference);
    }
}

}  // namespace
