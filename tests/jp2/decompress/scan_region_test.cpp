// Region and reduced decodes of real scans against the whole decode: a
// shared scan (a quarter of its size, through djpeg) coded by opj_compress
// losslessly and at 1:20 with the 9/7, as one tile and as 128 x 128 tiles;
// every region's samples equal the same samples of the whole decode
// exactly, although blocks beyond the region's reach are not decoded; and
// the whole decodes equal opj_decompress's (exactly for 5/3, within 1 for
// 9/7).
#include <cstring>
#include <string>
#include <vector>

#include "byte_source.h"
#include "jp2/jp2.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;
using paperon::test::CommandResult;
using paperon::test::hasTool;
using paperon::test::readFile;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;

// 8-bit interleaved samples of one decode.
struct Image {
    // `status` holds the first nonzero code met in `decode`; the sizes stay 0 if the start fails.
    long status = 0;
    uint64_t width = 0, height = 0;
    unsigned components = 0;
    std::vector<unsigned char> samples;
};

// Line callback for one component: `param` is the Image, and the samples are spread `components`
// bytes apart. With width 10 and 3 components, row 2, column 4, component 1 starts at byte (2 * 10
// + 4) * 3 + 1 = 73.
long keep(const unsigned char* samples, uint16_t component, uint64_t row, uint64_t column,
          uint64_t count, void* param) {
    auto* img = static_cast<Image*>(param);
    // Checked before the first write, since the buffer is sized from component 0's region alone; a
    // run ending exactly at `width` is allowed.
    if (component >= img->components || row >= img->height || column + count > img->width)
        return -1000;
    for (uint64_t i = 0; i < count; ++i)
        img->samples[(row * img->width + column + i) * img->components + component] = samples[i];
    return 0;
}

// Decodes with a fresh handle, so no property carries over between calls. `region` is in the
// coordinates of the reduced picture; the test passes all zeros for the whole picture.
Image decode(const Bytes& file, unsigned reduce, JP2_Region_S region) {
    Image img;
    JP2_Decompress_Handle h = nullptr;
    paperon::test::ByteSource source(file);
    img.status = JP2_Decompress_Start(&h, nullptr, nullptr, nullptr, nullptr,
                                      paperon::test::ByteSource::read, &source);
    if (img.status != 0) return img;
    // The property takes the factor, not the exponent: `reduce` 2 sets 4. It must be set before
    // the region is asked for, because the size that comes back depends on it.
    if (reduce > 0)
        img.status = JP2_Decompress_SetProp(h, JP2_PROP_REDUCE, JP2_Property_Value{1} << reduce);
    JP2_Property_Value count = 0;
    JP2_Decompress_GetProp(h, JP2_PROP_COMPONENTS, &count, 0, 0);
    JP2_Region_S r{};
    // Component 0 stands for all components here. If the call is skipped or fails, `img.status`
    // stops the decode below.
    if (img.status == 0) img.status = JP2_Decompress_GetComponentRegion(h, &r, 0, region);
    img.width = r.x1 - r.x0;
    img.height = r.y1 - r.y0;
    img.components = static_cast<unsigned>(count);
    // `keep` writes in place, so the buffer needs its full size before decoding. A sample that no
    // callback delivers stays 0.
    img.samples.assign(img.width * img.height * img.components, 0);
    // Properties are integers, so the function and the Image pointer both travel as casts; `keep`
    // casts the latter back.
    JP2_Decompress_SetProp(h, JP2_PROP_DECODED_LINE_CALLBACK,
                           reinterpret_cast<JP2_Property_Value>(&keep));
    JP2_Decompress_SetProp(h, JP2_PROP_DECODED_LINE_PARAM,
                           reinterpret_cast<JP2_Property_Value>(&img));
    if (img.status == 0) img.status = JP2_Decompress_Region(h, region);
    JP2_Decompress_End(h);
    return img;
}

// The samples of `part` differing from those of `whole` at offset (x0, y0).
uint64_t differences(const Image& whole, const Image& part, uint64_t x0, uint64_t y0) {
    // Counts rows, not samples: a row with one wrong byte and a row with many both add 1.
    uint64_t bad = 0;
    const unsigned n = whole.components;
    // Row y of the part lies at row y0 + y of the whole, x0 pixels in. With a whole 10 wide, 3
    // components and offset (4, 2), the first compare starts at byte 72. The part must lie inside
    // the whole.
    for (uint64_t y = 0; y < part.height; ++y)
        bad += std::memcmp(&part.samples[y * part.width * n],
                           &whole.samples[((y0 + y) * whole.width + x0) * n], part.width * n) != 0;
    return bad;
}

struct Coding {
    const char* name;
    const char* options;  // opj_compress
    unsigned tolerance;   // against opj_decompress
};

// `-n` counts resolutions, so `-n 3` leaves two halvings, just enough for the largest reduction
// tested. `-I` selects the 9/7, whose rounding may differ between decoders, hence the tolerance of
// 1.
const Coding kCodings[] = {
    {"lossless", "-n 5", 0},
    {"lossless tiled", "-n 4 -t 128,128", 0},
    {"9/7 at 1:20", "-n 5 -I -r 20", 1},
    {"9/7 at 1:20 tiled, odd offset", "-n 3 -I -r 20 -t 128,128 -d 3,5", 1},
};

// Regions on the full-size grid: inside, at the edges, one sample, across tiles.
const JP2_Region_S kRegions[] = {{100, 260, 200, 330}, {0, 37, 0, 29},     {401, 402, 303, 304},
                                 {120, 140, 0, 999},   {0, 999, 250, 261}, {127, 129, 255, 258},
                                 {300, 638, 700, 877}};

class ScanRegion : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running without its input.
        if (!hasTool("djpeg") || !hasTool("opj_compress") || !hasTool("opj_decompress"))
            GTEST_SKIP() << "djpeg or OpenJPEG tools missing";
        const std::string scan =
            (paperon::test::testdata() / "scans" / "dev05_receipt_mediamarkt_14052020.jpg")
                .string();
        ppm_ = dir_.file("scan.ppm");
        CommandResult r = runCommand("djpeg -scale 1/4 -pnm -outfile " + ppm_ + " " + scan);
        ASSERT_EQ(0, r.exitCode) << r.output;
    }
    ScopedTempDir dir_;
    std::string ppm_;
};

TEST_F(ScanRegion, RegionsAndReductionsEqualTheWholeDecode) {
    for (const Coding& c : kCodings) {
        SCOPED_TRACE(c.name);
        const std::string j2k = dir_.file("scan.j2k");
        CommandResult made =
            runCommand("opj_compress -i " + ppm_ + " -o " + j2k + " " + std::string(c.options));
        ASSERT_EQ(0, made.exitCode) << made.output;
        // Held in memory, so the whole and the region decodes read the same bytes.
        const Bytes file = readFile(j2k);
        for (unsigned reduce = 0; reduce <= 2; ++reduce) {
            const Image whole = decode(file, reduce, {0, 0, 0, 0});
            ASSERT_EQ(0, whole.status);
            // Three components make the interleaved samples line up with the peer's PPM.
            ASSERT_EQ(3u, whole.components);
            if (reduce == 0) {
                // The whole decode against the peer's.
                const std::string out = dir_.file("peer.ppm");
                CommandResult run = runCommand("opj_decompress -quiet -i " + j2k + " -o " + out);
                ASSERT_EQ(0, run.exitCode) << run.output;
                const Bytes peer = readFile(out);
                const size_t n = whole.samples.size();
                // The PPM's text header varies in length, so the samples are taken as the last n
                // bytes; this guards the subtraction below.
                ASSERT_GE(peer.size(), n);
                unsigned worst = 0;
                for (size_t i = 0; i < n; ++i) {
                    const int d = static_cast<int>(whole.samples[i]) -
                                  static_cast<int>(peer[peer.size() - n + i]);
                    worst = std::max(worst, static_cast<unsigned>(d < 0 ? -d : d));
                }
                EXPECT_LE(worst, c.tolerance);
            }
            for (const JP2_Region_S& full : kRegions) {
                // Starts round down and ends become x1 / s + 1, so a region cannot become empty by
                // scaling; `min` clips ends past the picture. {100, 260, 200, 330} at reduce 1
                // becomes {50, 131, 100, 166}. The 1 is added at full size too, so 401-402 is
                // decoded as 401-403.
                const uint64_t s = uint64_t{1} << reduce;
                const JP2_Region_S r{full.x0 / s, std::min(full.x1 / s + 1, whole.width),
                                     full.y0 / s, std::min(full.y1 / s + 1, whole.height)};
                const Image part = decode(file, reduce, r);
                ASSERT_EQ(0, part.status);
                // The sizes must hold before `differences` runs, as it indexes the whole by the
                // part's width and height.
                ASSERT_EQ(r.x1 - r.x0, part.width);
                ASSERT_EQ(r.y1 - r.y0, part.height);
                // Exact for the 9/7 too: both sides come from the same decoder, so the peer's
                // tolerance has no place here.
                EXPECT_EQ(0u, differences(whole, part, r.x0, r.y0))
                    << "reduce " << reduce << ", region " << r.x0 << "-" << r.x1 << " x " << r.y0
                    << "-" << r.y1;
            }
        }
    }
}

}  // namespace
