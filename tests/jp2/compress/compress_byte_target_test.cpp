// Byte targets: a smooth colour page (the engine's reduced background layer)
// and a busy one come close to their targets without passing them, and
// OpenJPEG decodes them, closer to the image as the target grows; with an
// external cache the same file comes out.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "compress/encode_test_support.h"

namespace {

using namespace jp2enc;

// Soft colour gradients with a little sensor noise and no edges.
Image background(uint32_t width, uint32_t height) {
    Image img{width, height, {}};
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, 2.0);
    for (unsigned c = 0; c < 3; ++c) {
        Component k;
        k.width = width;
        k.height = height;
        k.samples.resize(size_t{width} * height);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const double v = 235 - 15.0 * y / height - 10.0 * c * x / width + noise(rng);
                k.samples[size_t{y} * width + x] = static_cast<int32_t>(std::clamp(v, 0.0, 255.0));
            }
        img.components.push_back(std::move(k));
    }
    return img;
}

// The caller's block store for an external cache: positional bytes.
struct ExternalStore {
    Bytes bytes;
    static long write(const unsigned char* data, uint64_t offset, size_t length, void* param) {
        auto* s = static_cast<ExternalStore*>(param);
        if (s->bytes.size() < offset + length) s->bytes.resize(offset + length);
        std::memcpy(s->bytes.data() + offset, data, length);
        return 0;
    }
    static size_t read(unsigned char* buffer, uint64_t offset, size_t length, void* param) {
        const auto* s = static_cast<const ExternalStore*>(param);
        if (offset >= s->bytes.size()) return 0;
        const size_t n = std::min<size_t>(length, s->bytes.size() - static_cast<size_t>(offset));
        std::memcpy(buffer, s->bytes.data() + offset, n);
        return n;
    }
};

struct Coded {
    Result result;
    double psnr = 0;  // worst component, in OpenJPEG
};

Coded codeAt(const Image& img, uint64_t target, bool pull, ExternalStore* external = nullptr) {
    Settings s;
    s.colourspace = JP2_COLOURSPACE_SRGB;
    s.pull = pull;
    s.props = {{JP2_PROP_REVERSIBLE, 0},
               {JP2_PROP_PROGRESSION, 1},
               {JP2_PROP_LEVELS, 5},
               {JP2_PROP_TARGET_BYTES, static_cast<long>(target)}};
    if (external)
        s.before = [external](JP2_Compress_Handle h) {
            ASSERT_STATUS_OK(JP2_Compress_UseExternalCache(h, &ExternalStore::write, external,
                                                           &ExternalStore::read, external));
        };
    Coded c{encode(img, s)};
    if (c.result.status != 0) return c;
    std::vector<Component> decoded;
    std::string log;
    EXPECT_TRUE(peerDecode(c.result.out.bytes, "j2k", 3, &decoded, &log)) << log;
    c.psnr = 99;
    for (size_t k = 0; k < decoded.size(); ++k)
        c.psnr = std::min(c.psnr, psnr(img.components[k], decoded[k]));
    return c;
}

TEST(CompressByteTarget, SmoothPageComesCloseToItsTarget) {
    ASSERT_TRUE(paperon::test::hasTool("opj_decompress"))
        << "opj_decompress (package libopenjp2-tools)";
    const Image img = background(320, 240);
    const uint64_t raw = 320 * 240 * 3;
    for (bool pull : {false, true}) {
        SCOPED_TRACE(pull ? "pull mode" : "push mode");
        double previous = 0;
        for (uint64_t ratio : {160, 80, 40, 20}) {
            const uint64_t target = raw / ratio;
            Coded c = codeAt(img, target, pull);
            ASSERT_STATUS_OK(c.result.status) << "target " << target;
            const uint64_t size = c.result.out.bytes.size();
            EXPECT_LE(size, target);
            EXPECT_GE(size, target * 8 / 10) << "target " << target;
            EXPECT_GT(c.psnr, previous) << "target " << target;
            previous = c.psnr;
        }
    }
}

// The coded blocks go to the caller's store; the file is the same.
TEST(CompressByteTarget, ExternalStoreGivesTheSameFile) {
    const Image img = background(200, 150);
    const uint64_t target = 200 * 150 * 3 / 40;
    ExternalStore store;
    Coded outside = codeAt(img, target, false, &store);
    ASSERT_STATUS_OK(outside.result.status);
    EXPECT_GT(store.bytes.size(), target) << "the coded blocks were kept outside";
    Coded inside = codeAt(img, target, false);
    ASSERT_STATUS_OK(inside.result.status);
    EXPECT_TRUE(outside.result.out.bytes == inside.result.out.bytes);
    EXPECT_GE(inside.result.out.bytes.size(), target * 8 / 10);
}

// A crop of a real page, decoded by djpeg: width x height at (x0, y0).
Image realCrop(const std::string& file, uint32_t x0, uint32_t y0, uint32_t width, uint32_t height) {
    paperon::test::ScopedTempDir dir;
    const std::string pnm = dir.file("page.ppm");
    const auto run = paperon::test::runCommand("djpeg -pnm -outfile " + pnm + " " +
                                               paperon::test::testdata(file).string());
    EXPECT_EQ(0, run.exitCode) << run.output;
    const Bytes data = paperon::test::readFile(pnm);
    std::istringstream head(std::string(data.begin(), data.begin() + 32));
    std::string magic;
    uint32_t w = 0, h = 0, maxval = 0;
    head >> magic >> w >> h >> maxval;
    const auto start = static_cast<size_t>(head.tellg()) + 1;
    Image img{width, height, {}};
    EXPECT_TRUE(magic == "P6" && maxval == 255 && x0 + width <= w && y0 + height <= h &&
                data.size() >= start + size_t{w} * h * 3);
    for (unsigned c = 0; c < 3; ++c) {
        Component k;
        k.width = width;
        k.height = height;
        for (uint32_t y = 0; y < height && data.size() >= start + size_t{w} * h * 3; ++y)
            for (uint32_t x = 0; x < width; ++x)
                k.samples.push_back(data[start + (size_t{y0 + y} * w + x0 + x) * 3 + c]);
        img.components.push_back(std::move(k));
    }
    return img;
}

// PSNR over all three components together.
double jointPsnr(const Image& img, const std::vector<Component>& decoded) {
    double se = 0, n = 0;
    for (size_t c = 0; c < decoded.size() && c < img.components.size(); ++c)
        for (size_t i = 0; i < decoded[c].samples.size(); ++i) {
            const double d = double(decoded[c].samples[i]) - img.components[c].samples[i];
            se += d * d;
            n += 1;
        }
    return se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * n / se);
}

// OpenJPEG's own encoder at exactly `size` bytes: opj_compress aims at a
// ratio, so it runs at corrected ratios until it lands within 0.3 % of the
// size, and its PSNR is interpolated over log size between the runs closest
// on either side (the nearest run when none brackets the size).
double openJpegPsnrAt(const Image& img, uint64_t size) {
    paperon::test::ScopedTempDir dir;
    const std::string pnm = dir.file("crop.ppm"), out = dir.file("crop.j2k");
    std::string header =
        "P6\n" + std::to_string(img.xsiz) + " " + std::to_string(img.ysiz) + "\n255\n";
    Bytes bytes(header.begin(), header.end());
    for (size_t i = 0; i < img.components[0].samples.size(); ++i)
        for (unsigned c = 0; c < 3; ++c)
            bytes.push_back(static_cast<unsigned char>(img.components[c].samples[i]));
    paperon::test::writeFile(pnm, bytes);
    const double want = double(size);
    double ratio = double(img.xsiz) * img.ysiz * 3 / want;
    struct Point {
        double size, psnr;
    };
    std::vector<Point> runs;
    for (int attempt = 0; attempt < 6; ++attempt) {
        char text[32];
        std::snprintf(text, sizeof text, "%.5f", ratio);
        const auto run = paperon::test::runCommand("opj_compress -i " + pnm + " -o " + out +
                                                   " -n 6 -I -r " + text);
        EXPECT_EQ(0, run.exitCode) << run.output;
        const Bytes coded = paperon::test::readFile(out);
        std::vector<Component> decoded;
        std::string log;
        EXPECT_TRUE(peerDecode(coded, "j2k", 3, &decoded, &log)) << log;
        runs.push_back({double(coded.size()), jointPsnr(img, decoded)});
        if (std::fabs(double(coded.size()) - want) <= 0.003 * want) break;
        ratio *= double(coded.size()) / want;
    }
    const Point* below = nullptr;
    const Point* above = nullptr;
    const Point* nearest = &runs.front();
    for (const Point& p : runs) {
        if (p.size <= want && (!below || p.size > below->size)) below = &p;
        if (p.size >= want && (!above || p.size < above->size)) above = &p;
        if (std::fabs(p.size - want) < std::fabs(nearest->size - want)) nearest = &p;
    }
    if (!below || !above || above->size == below->size) return nearest->psnr;
    const double t = std::log(want / below->size) / std::log(above->size / below->size);
    return below->psnr + t * (above->psnr - below->psnr);
}

// Real pages at 1:20 and 1:80: our file, within its target, is no worse than
// what OpenJPEG makes of the same page at the same size (0.01 dB for the
// interpolation; ours is 0.02 to 0.06 dB above here). A multiplied step size
// costs 0.2 to 0.5 dB on these crops, the estimated pass lengths 0.02 to 0.1.
TEST(CompressByteTarget, RealPagesMatchOpenJpegAtTheSameSize) {
    ASSERT_TRUE(paperon::test::hasTool("opj_compress")) << "opj_compress (libopenjp2-tools)";
    ASSERT_TRUE(paperon::test::hasTool("djpeg")) << "djpeg (libjpeg-turbo-progs)";
    const struct {
        const char* file;
        uint32_t x0, y0;
    } pages[] = {{"scans/dev05_receipt_mediamarkt_14052020.jpg", 1000, 300},
                 {"receipt-photos/contrast_high_05.jpeg", 300, 320}};
    for (const auto& page : pages) {
        const Image img = realCrop(page.file, page.x0, page.y0, 320, 320);
        for (uint64_t ratio : {20, 80}) {
            SCOPED_TRACE(std::string(page.file) + " at 1:" + std::to_string(ratio));
            const uint64_t target = 320 * 320 * 3 / ratio;
            Coded ours = codeAt(img, target, false);
            ASSERT_STATUS_OK(ours.result.status);
            const uint64_t size = ours.result.out.bytes.size();
            EXPECT_LE(size, target);
            EXPECT_GE(size, target * 97 / 100);
            std::vector<Component> decoded;
            std::string log;
            ASSERT_TRUE(peerDecode(ours.result.out.bytes, "j2k", 3, &decoded, &log)) << log;
            EXPECT_GE(jointPsnr(img, decoded), openJpegPsnrAt(img, size) - 0.01);
        }
    }
}

// A smooth page codes losslessly to about 1:8, yet with every pass included
// its base step gives only a fraction of that: a target near the lossless
// size is reached through finer steps: the pulled rows are coded again at
// halved steps until the target is in reach.
TEST(CompressByteTarget, SmoothPageReachesTargetsNearItsLosslessSize) {
    Image img = makeImage(320, 240, 3);
    for (unsigned c = 0; c < 3; ++c)
        for (uint32_t y = 0; y < 240; ++y)
            for (uint32_t x = 0; x < 320; ++x)
                img.components[c].samples[size_t{y} * 320 + x] =
                    static_cast<int32_t>(128 + 60 * std::sin(x / (29.0 + c)) * std::cos(y / 23.0) +
                                         20 * std::sin((x + y) / 11.0));
    Settings lossless;
    lossless.colourspace = JP2_COLOURSPACE_SRGB;
    lossless.props = {{JP2_PROP_PROGRESSION, 1}, {JP2_PROP_LEVELS, 5}};
    const Result full = encode(img, lossless);
    ASSERT_STATUS_OK(full.status);
    const uint64_t size = full.out.bytes.size();
    for (uint64_t percent : {10, 40, 70, 95}) {
        const uint64_t target = size * percent / 100;
        SCOPED_TRACE(std::to_string(percent) + " % of " + std::to_string(size));
        Coded c = codeAt(img, target, true);
        ASSERT_STATUS_OK(c.result.status);
        EXPECT_LE(c.result.out.bytes.size(), target);
        EXPECT_GE(c.result.out.bytes.size() * 100, target * 98);
    }
}

// Noise codes to far more than the target; the file stays within it.
TEST(CompressByteTarget, BusyImageStaysWithinItsTarget) {
    Image img = makeImage(160, 120, 3);
    std::mt19937 rng(3);
    for (Component& k : img.components)
        for (int32_t& v : k.samples) v = static_cast<int32_t>(rng() % 256);
    const uint64_t target = 160 * 120 * 3 / 20;
    Coded c = codeAt(img, target, true);
    ASSERT_STATUS_OK(c.result.status);
    EXPECT_LE(c.result.out.bytes.size(), target);
    EXPECT_GE(c.result.out.bytes.size(), target * 8 / 10);
}

}  // namespace
