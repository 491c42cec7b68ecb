// A byte target on a smooth colour page (the engine's reduced background
// layer): the multiplied step sizes alone code to a small part of the
// target, so the tile is coded again at finer steps and the file comes close
// to the target without passing it; OpenJPEG decodes it, closer to the image
// as the target grows. A busy image that fills its target at the first
// coding stays within it.
#include <cstring>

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

TEST(CompressRecode, SmoothPageComesCloseToItsTarget) {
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

// The kept lines go to the caller's store like the coded blocks do.
TEST(CompressRecode, KeptLinesUseTheExternalStore) {
    const Image img = background(200, 150);
    const uint64_t target = 200 * 150 * 3 / 40;
    ExternalStore store;
    Coded outside = codeAt(img, target, false, &store);
    ASSERT_STATUS_OK(outside.result.status);
    EXPECT_GT(store.bytes.size(), 200u * 150 * 3) << "the lines were kept outside";
    Coded inside = codeAt(img, target, false);
    ASSERT_STATUS_OK(inside.result.status);
    EXPECT_TRUE(outside.result.out.bytes == inside.result.out.bytes);
    EXPECT_GE(inside.result.out.bytes.size(), target * 8 / 10);
}

// Noise fills the target at the first coding; the file stays within it.
TEST(CompressRecode, BusyImageStaysWithinItsTarget) {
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
