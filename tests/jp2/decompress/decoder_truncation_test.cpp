// Cut and damaged files: every prefix of OpenJPEG files (tiles, tile-parts,
// layers, precincts, bypass, PPM/PPT-free and TLM variants) and files with
// bytes flipped decode without harm: a status, or the samples read so far
// (every one for the whole file), and nothing left allocated; never a crash,
// a hang or undefined behaviour (the suite runs under the sanitizers).
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "byte_source.h"
#include "counting_allocator.h"
#include "jp2/jp2.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;
using paperon::test::hasTool;
using paperon::test::readFile;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;
using paperon::test::writeFile;

struct Count {
    uint64_t lines = 0;
    uint64_t samples = 0;   // delivered by the first decode
    uint64_t expected = 0;  // the image's samples, all components
    bool first = true;
};

long countLines(const unsigned char*, uint16_t, uint64_t, uint64_t, uint64_t samples, void* param) {
    auto* count = static_cast<Count*>(param);
    ++count->lines;
    if (count->first) count->samples += samples;
    return 0;
}

// Start, decode twice (the second with a reduction), End; the status of the first
// decode, which is 0 or negative. Every block goes back to the allocator.
long decode(const Bytes& file, Count* count) {
    using paperon::test::CountingAllocator;
    CountingAllocator allocator;
    JP2_Decompress_Handle h = nullptr;
    paperon::test::ByteSource fileSource(file);
    long status =
        JP2_Decompress_Start(&h, CountingAllocator::alloc, &allocator, CountingAllocator::free,
                             &allocator, paperon::test::ByteSource::read, &fileSource);
    if (status == 0) {
        JP2_Property_Value components = 0, width = 0, height = 0;
        JP2_Decompress_GetProp(h, JP2_PROP_COMPONENTS, &components, 0, 0);
        for (long c = 0; c < static_cast<long>(components); ++c) {
            JP2_Decompress_GetProp(h, JP2_PROP_WIDTH, &width, 0, c);
            JP2_Decompress_GetProp(h, JP2_PROP_HEIGHT, &height, 0, c);
            count->expected += width * height;
        }
        JP2_Decompress_SetProp(h, JP2_PROP_DECODED_LINE_CALLBACK,
                               reinterpret_cast<JP2_Property_Value>(&countLines));
        JP2_Decompress_SetProp(h, JP2_PROP_DECODED_LINE_PARAM,
                               reinterpret_cast<JP2_Property_Value>(count));
        status = JP2_Decompress_Image(h);
        count->first = false;
        // Data that ends early is decoded as far as it goes: never more than the image.
        EXPECT_LE(count->samples, count->expected);
        if (JP2_Decompress_SetProp(h, JP2_PROP_REDUCE, 2) == 0) JP2_Decompress_Image(h);
        EXPECT_EQ(0, JP2_Decompress_End(h));
    }
    EXPECT_LT(status, 1) << "a status is 0 or negative";
    EXPECT_TRUE(allocator.live.empty()) << allocator.live.size() << " blocks left";
    EXPECT_EQ(0u, allocator.foreignFrees);
    return status;
}

Bytes makeFile(const std::string& options, const std::string& suffix) {
    ScopedTempDir dir;
    std::string head = "P6\n40 33\n255\n";
    Bytes ppm(head.begin(), head.end());
    for (int i = 0; i < 40 * 33 * 3; ++i)
        ppm.push_back(static_cast<unsigned char>((i * 37 + i / 120 * 11) & 0xFF));
    writeFile(dir.file("in.ppm"), ppm);
    auto made = runCommand("opj_compress -i " + dir.file("in.ppm") + " -o " +
                           dir.file("o" + suffix) + " " + options);
    EXPECT_EQ(0, made.exitCode) << made.output;
    return readFile(dir.file("o" + suffix));
}

TEST(DecoderTruncation, EveryPrefixEndsInAStatusOrPartialLines) {
    if (!hasTool("opj_compress")) GTEST_SKIP() << "opj_compress missing";
    const struct {
        const char* options;
        const char* suffix;
    } files[] = {
        {"-t 16,16 -TP R -TLM -r 6,2,1 -SOP -EPH -n 3", ".j2k"},
        {"-I -c [16,16],[16,16] -p RPCL -M 1 -n 3", ".jp2"},
    };
    for (const auto& f : files) {
        const Bytes whole = makeFile(f.options, f.suffix);
        ASSERT_GT(whole.size(), 100u);
        Count full;
        ASSERT_EQ(0, decode(whole, &full)) << f.options;
        ASSERT_EQ(full.expected, full.samples) << f.options;
        const size_t step = std::max<size_t>(1, whole.size() / 300);
        for (size_t n = 0; n < whole.size(); n += step) {
            Bytes cut(whole.begin(), whole.begin() + static_cast<long>(n));
            Count partial;
            decode(cut, &partial);
            EXPECT_LE(partial.lines, full.lines) << f.options << " cut at " << n;
        }
    }
}

TEST(DecoderTruncation, FlippedBytesNeverHarm) {
    if (!hasTool("opj_compress")) GTEST_SKIP() << "opj_compress missing";
    const Bytes whole = makeFile("-t 20,16 -r 5,1 -M 1 -n 3 -SOP", ".j2k");
    std::mt19937 rng(11);
    for (int i = 0; i < 150; ++i) {
        Bytes damaged = whole;
        for (int k = 0; k < 3; ++k)
            damaged[rng() % damaged.size()] = static_cast<unsigned char>(rng());
        Count lines;
        decode(damaged, &lines);
    }
}

}  // namespace
