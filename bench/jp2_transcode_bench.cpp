// Speed of the JPEG 2000 transcoder on one A4 page at 300 dpi (2480 x 3508
// samples, one component, coded losslessly by our compressor with 5 levels,
// RLCP, 3 layers): rewriting it in RPCL order, and dropping its highest
// resolution level, against decoding the same page whole and reduced by 2.
// Everything runs in memory in the calling thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "jp2/jp2.h"
#include "jp2_memory_io.h"

namespace {

// Held as 64-bit so that the products and row offsets below are computed in 64 bits. The generator
// and the size properties given to the compressor both use these, which keeps the drawn page and
// the coded one the same size.
constexpr uint64_t kWidth = 2480, kHeight = 3508;

using jp2bench::Bytes;

using jp2bench::Output;
using jp2bench::readBytes;

// White paper, dark text strokes, a soft gradient, noise.
long pageRow(unsigned char* buffer, uint16_t, uint64_t row, uint64_t first, uint64_t count, void*) {
    // Seeding with the row number makes the noise the same from run to run without keeping a
    // generator between calls.
    std::mt19937 rng(static_cast<unsigned>(row));
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t x = first + i, y = row;
        // The multiplication has to come before the division, as y / kHeight alone is 0 on each
        // row. The paper falls from 230 on row 0 to 211 on row 3507 (3507 * 20 / 3508 = 19).
        int v = 230 - static_cast<int>(y * 20 / kHeight);
        // Strokes appear in every other band of 40 rows, with a gap of 12 columns in each 60 and 6
        // dark positions in each 23. On row 0, x = 17 is dark: 17 / 12 = 1 is outside the gap and
        // 119 % 23 = 4. Columns 0 to 11 stay paper.
        if ((y / 40) % 2 == 0 && (x / 12) % 5 != 0 && ((x * 7 + y * 3) % 23) < 6) v = 30;
        // The noise is -2 to 2, so samples lie between 28 and 232.
        v += static_cast<int>(rng() % 5) - 2;
        buffer[i] = static_cast<unsigned char>(std::clamp(v, 0, 255));
    }
    return 0;
}

// The page is coded on the first call and shared afterwards. Callers fetch it before their timing
// loop, which keeps the coding out of the results. If coding throws, the static stays
// uninitialised and the next call tries again.
const Bytes& page() {
    static const Bytes coded = [] {
        Output out;
        JP2_Compress_Handle h = nullptr;
        long s = JP2_Compress_Start(&h, nullptr, nullptr, nullptr, nullptr, 1);
        // Callback and parameter pointers travel in the same integer type as the plain numbers,
        // hence the casts. The address of out is stored here, so out must live until the image is
        // coded.
        const std::pair<long, JP2_Property_Value> props[] = {
            {1, kWidth},
            {2, kHeight},
            {4, 8},
            {20, JP2_COLOURSPACE_GREY},
            {61, 1},
            {62, 3},
            {72, 5},
            {40, reinterpret_cast<JP2_Property_Value>(&pageRow)},
            {43, reinterpret_cast<JP2_Property_Value>(&out)},
            {42, reinterpret_cast<JP2_Property_Value>(&Output::write)}};
        // After the first failure the remaining properties are skipped and s keeps that first
        // status.
        for (auto [id, v] : props)
            if (s == 0) s = JP2_Compress_SetProp(h, id, v, -1, -1);
        if (s == 0) s = JP2_Compress_Image(h);
        JP2_Compress_End(h);
        if (s != 0) throw std::runtime_error("coding the page failed");
        return out.bytes;
    }();
    return coded;
}

// The property given by id and value is all that separates the two transcoding cases. Opening and
// ending the handle are timed with the work itself.
void runTranscode(benchmark::State& state, long id, JP2_Property_Value value) {
    const Bytes& in = page();
    size_t written = 0;
    for (auto _ : state) {
        Output out;
        // Reserving the input's size avoids regrowth as long as the result is no larger than the
        // input.
        out.bytes.reserve(in.size());
        JP2_Transcode_Handle h = nullptr;
        // The const_cast serves the callback's parameter type. The page is a const object shared
        // by the benchmarks, so nothing may write through this pointer.
        long s = JP2_Transcode_Start(&h, nullptr, nullptr, nullptr, nullptr, readBytes,
                                     const_cast<Bytes*>(&in));
        if (s == 0) s = JP2_Transcode_SetProp(h, id, value, -1);
        if (s == 0) s = JP2_Transcode_SetProp(h, 43, reinterpret_cast<JP2_Property_Value>(&out), 0);
        if (s == 0)
            s = JP2_Transcode_SetProp(h, 42, reinterpret_cast<JP2_Property_Value>(&Output::write),
                                      0);
        if (s == 0) s = JP2_Transcode_Image(h);
        // Ended before the status is tested, so that the throw leaves no open handle behind.
        if (h) JP2_Transcode_End(h);
        if (s != 0) throw std::runtime_error("transcoding failed");
        written = out.bytes.size();
        benchmark::DoNotOptimize(out.bytes.data());
    }
    state.counters["in bytes"] = static_cast<double>(in.size());
    state.counters["out bytes"] = static_cast<double>(written);
    // Throughput counts coded input bytes, not samples. runDecode does the same, so the rates can
    // be compared.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

// Returning 0 reports success. The decoded rows are dropped, so no time goes into storing an
// image.
long discard(const unsigned char*, uint16_t, uint64_t, uint64_t, uint64_t, void*) { return 0; }

void runDecode(benchmark::State& state, unsigned reduce) {
    const Bytes& in = page();
    for (auto _ : state) {
        JP2_Decompress_Handle h = nullptr;
        long s = JP2_Decompress_Start(&h, nullptr, nullptr, nullptr, nullptr, readBytes,
                                      const_cast<Bytes*>(&in));
        // With reduce 0 the property is left unset. Otherwise the shift turns levels into a
        // factor: reduce 1 gives 2, the value BM_TranscodePageReduceBy2 sets under the same id.
        if (s == 0 && reduce > 0)
            s = JP2_Decompress_SetProp(h, 23, JP2_Property_Value{1} << reduce);
        if (s == 0)
            s = JP2_Decompress_SetProp(h, 50, reinterpret_cast<JP2_Property_Value>(&discard));
        if (s == 0) s = JP2_Decompress_Image(h);
        if (h) JP2_Decompress_End(h);
        if (s != 0) throw std::runtime_error("decoding failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_TranscodePageToRpcl(benchmark::State& s) { runTranscode(s, 61, 2); }
void BM_TranscodePageReduceBy2(benchmark::State& s) { runTranscode(s, 23, 2); }
void BM_DecodePage(benchmark::State& s) { runDecode(s, 0); }
void BM_DecodePageReducedBy2(benchmark::State& s) { runDecode(s, 1); }

BENCHMARK(BM_TranscodePageToRpcl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranscodePageReduceBy2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePageReducedBy2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
