// JBIG2 decoding speed against libjbig2dec, both in-process, on the same
// data: an arithmetic-coded generic region of a synthetic text-like page and
// the MMR-coded CCITT test page 1 (coded by libtiff's group 4 encoder).
// Run: build with -DPAPERON_BUILD_BENCH=ON (Release), then ./jbig2_decode_bench.
#include <benchmark/benchmark.h>
#include <jbig2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "coders/context_buffer.h"
#include "coders/context_decoder.h"
#include "coders/mmr_decoder.h"
#include "coders/mq_decoder.h"
#include "mq_test_encoder.h"

namespace {

using Bytes = std::vector<unsigned char>;

void* allocate(unsigned long size, void*) { return std::malloc(size); }
long release(void* pointer, void*) {
    std::free(pointer);
    return 0;
}

struct Page {
    uint64_t width = 0, height = 0, stride = 0;
    Bytes rows;
};

// Text-like strokes: short horizontal and vertical runs in lines of "glyphs".
Page syntheticPage(uint64_t width, uint64_t height) {
    Page p{width, height, (width + 7) / 8, {}};
    p.rows.assign(p.stride * height, 0);
    std::mt19937 rng(1);
    auto set = [&](uint64_t x, uint64_t y) {
        p.rows[y * p.stride + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
    };
    for (uint64_t line = 100; line + 40 < height; line += 60) {
        for (uint64_t x = 80; x + 30 < width - 80; x += 22 + rng() % 6) {
            for (int stroke = 0; stroke < 3; ++stroke) {
                uint64_t x0 = x + rng() % 16, y0 = line + rng() % 24;
                bool across = rng() % 2;
                for (uint64_t k = 0; k < 14; ++k)
                    for (uint64_t t = 0; t < 3; ++t)
                        set(across ? x0 + k : x0 + t, across ? y0 + t : y0 + k);
            }
        }
    }
    return p;
}

Bytes codeGeneric(const Page& page) {
    JB2_Memory_S* memory = nullptr;
    JB2_Memory_New(&memory, allocate, nullptr, release, nullptr);
    JB2_Context_Buffer_S* buffer = nullptr;
    JB2_Context_Buffer_New(&buffer, memory, page.width, page.height, 0, 1, nullptr, nullptr,
                           nullptr);
    jbig2test::MqTestEncoder encoder;
    for (uint64_t y = 0; y < page.height; ++y) {
        const unsigned char* row = page.rows.data() + y * page.stride;
        JB2_Context_Buffer_Set_Line(buffer, row);
        for (uint64_t x = 0; x < page.width; ++x) {
            encoder.encode(
                static_cast<uint32_t>(kJB2ContextGeneric + JB2_Context_Buffer_Get_Ctx(buffer, x)),
                (row[x / 8] >> (7 - x % 8)) & 1);
        }
        if (y + 1 < page.height) JB2_Context_Buffer_Next_Line(buffer);
    }
    JB2_Context_Buffer_Delete(&buffer, memory);
    JB2_Memory_Delete(&memory);
    return encoder.finish();
}

void put32(Bytes& b, uint64_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(v >> s));
}

// An embedded stream: page information and one immediate generic region.
Bytes embeddedStream(const Page& page, const Bytes& coded, bool mmr) {
    Bytes out;
    auto segment = [&](uint32_t number, unsigned char type, const Bytes& data) {
        put32(out, number);
        out.push_back(type);
        out.push_back(0);
        out.push_back(1);
        put32(out, data.size());
        out.insert(out.end(), data.begin(), data.end());
    };
    Bytes info;
    put32(info, page.width), put32(info, page.height), put32(info, 0), put32(info, 0);
    info.insert(info.end(), {0, 0, 0});
    segment(0, 48, info);
    Bytes region;
    put32(region, page.width), put32(region, page.height), put32(region, 0), put32(region, 0);
    region.push_back(0);
    region.push_back(mmr ? 1 : 0);
    if (!mmr) region.insert(region.end(), {3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE});
    region.insert(region.end(), coded.begin(), coded.end());
    segment(1, 38, region);
    return out;
}

std::string run(const std::string& command) {
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::string out;
    char chunk[4096];
    while (size_t n = fread(chunk, 1, sizeof(chunk), pipe)) out.append(chunk, n);
    if (pclose(pipe) != 0) throw std::runtime_error("failed: " + command);
    return out;
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// CCITT page 1 and its group 4 data (the strip that ppm2tiff writes).
struct Ccitt {
    Page page;
    Bytes g4;
};

Ccitt ccittPageOne() {
    char folder[] = "/tmp/jbig2-bench-XXXXXX";
    if (!mkdtemp(folder)) throw std::runtime_error("mkdtemp failed");
    std::string dir = folder;
    run("jbgtopbm /usr/share/jbigkit-testdata/ccitt1.jbg " + dir + "/p.pbm");
    run("ppm2tiff -c g4 -r 1000000 " + dir + "/p.pbm " + dir + "/p.tif");
    std::string info = run("tiffinfo -s " + dir + "/p.tif");
    unsigned long offset = 0, count = 0;
    std::sscanf(info.c_str() + info.find("0: ["), "0: [ %lu, %lu]", &offset, &count);
    Bytes tif = readFile(dir + "/p.tif");
    Bytes pbm = readFile(dir + "/p.pbm");
    run("rm -rf " + dir);
    Ccitt c;
    std::sscanf(reinterpret_cast<const char*>(pbm.data()), "P4 %lu %lu", &c.page.width,
                &c.page.height);
    c.page.stride = (c.page.width + 7) / 8;
    c.g4.assign(tif.begin() + static_cast<long>(offset),
                tif.begin() + static_cast<long>(offset + count));
    return c;
}

void quiet(void*, const char*, Jbig2Severity, uint32_t) {}

void decodeWithJbig2dec(benchmark::State& state, const Bytes& stream) {
    for (auto _ : state) {
        Jbig2Ctx* ctx = jbig2_ctx_new(nullptr, JBIG2_OPTIONS_EMBEDDED, nullptr, quiet, nullptr);
        jbig2_data_in(ctx, stream.data(), stream.size());
        jbig2_complete_page(ctx);
        Jbig2Image* image = jbig2_page_out(ctx);
        if (!image)
            state.SkipWithError("jbig2dec did not decode the page");
        else
            jbig2_release_page(ctx, image);
        jbig2_ctx_free(ctx);
    }
}

const Page& genericPage() {
    static const Page page = syntheticPage(1700, 2200);
    return page;
}

const Bytes& genericCoded() {
    static const Bytes coded = codeGeneric(genericPage());
    return coded;
}

const Ccitt& ccitt() {
    static const Ccitt c = ccittPageOne();
    return c;
}

void BM_GenericRegion_Ours(benchmark::State& state) {
    const Page& page = genericPage();
    const Bytes& coded = genericCoded();
    JB2_Memory_S* memory = nullptr;
    JB2_Memory_New(&memory, allocate, nullptr, release, nullptr);
    JB2_Render_Context_S context{memory, nullptr, 1};
    Bytes row(page.stride);
    for (auto _ : state) {
        JB2_Context_Decoder_S* decoder = nullptr;
        JB2_Context_Decoder_New(&decoder, &context, page.width, page.height, 0, 1, nullptr, nullptr,
                                coded.data(), coded.size());
        for (uint64_t y = 0; y < page.height; ++y)
            JB2_Context_Decoder_Get_Line(decoder, row.data(), 0, nullptr);
        JB2_Context_Decoder_Delete(&decoder, memory);
    }
    JB2_Memory_Delete(&memory);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * page.width * page.height));
}

void BM_GenericRegion_Jbig2dec(benchmark::State& state) {
    decodeWithJbig2dec(state, embeddedStream(genericPage(), genericCoded(), false));
    state.SetItemsProcessed(
        static_cast<int64_t>(state.iterations() * genericPage().width * genericPage().height));
}

void BM_MmrCcittPage_Ours(benchmark::State& state) {
    const Ccitt& c = ccitt();
    JB2_Memory_S* memory = nullptr;
    JB2_Memory_New(&memory, allocate, nullptr, release, nullptr);
    Bytes row(c.page.stride);
    for (auto _ : state) {
        JB2_MMR_Decoder_S* decoder = nullptr;
        JB2_MMR_Decoder_New(&decoder, memory, c.page.width, c.page.height, c.g4.data(), c.g4.size(),
                            (c.g4.size() + 7) & ~uint64_t{3}, nullptr);
        for (uint64_t y = 0; y < c.page.height; ++y) JB2_MMR_Decode_Get_Line(decoder, row.data());
        JB2_MMR_Decoder_Delete(&decoder, memory);
    }
    JB2_Memory_Delete(&memory);
    state.SetItemsProcessed(
        static_cast<int64_t>(state.iterations() * c.page.width * c.page.height));
}

void BM_MmrCcittPage_Jbig2dec(benchmark::State& state) {
    const Ccitt& c = ccitt();
    decodeWithJbig2dec(state, embeddedStream(c.page, c.g4, true));
    state.SetItemsProcessed(
        static_cast<int64_t>(state.iterations() * c.page.width * c.page.height));
}

}  // namespace

BENCHMARK(BM_GenericRegion_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenericRegion_Jbig2dec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MmrCcittPage_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MmrCcittPage_Jbig2dec)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
