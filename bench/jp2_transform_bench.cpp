// Speed of the JPEG 2000 encoder's arithmetic heart on one A4 page at 300 dpi
// (2480 x 3508 samples, one component): the line-based forward wavelet
// transform in its four sample paths, and the tier-1 block coder over every
// 64 x 64 code-block of the page's 5/3 subbands. For scale, OpenJPEG's whole
// lossless encode of the same page runs next to them in-process.
#include <benchmark/benchmark.h>
#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <stdexcept>
#include <vector>

#include "coding/coding_structures.h"
#include "coding/tier1_encoder.h"
#include "jp2_bench_page.h"
#include "openjpeg_memory_stream.h"
#include "transform/wavelet_forward.h"

namespace {

using jp2bench::kHeight;
using jp2bench::kWidth;
using jp2bench::page;

// Shared by our transform and by the OpenJPEG encode, so that both decompose the page equally
// deep.
constexpr unsigned kLevels = 5;
using jp2bench::MemoryStream;

// Takes the finished subband rows and drops them, leaving the transform without any cost for
// storing its output.
long discard(void*, unsigned, unsigned, const void*, uint64_t) { return 0; }

// T has to be the sample type that path works on, because the row is handed over as a plain buffer
// of T. Each sample is multiplied by scale before it is converted: 100 with scale 2.0 enters as
// 200.
template <typename T>
void runTransform(benchmark::State& state, int path, double scale) {
    std::vector<T> row(kWidth);
    JP2_Memory_S* memory = nullptr;
    JP2_Memory_New(&memory, nullptr, nullptr, nullptr, nullptr);
    // The memory object is created once outside the loop, while the transform is created and
    // deleted in each iteration, so its setup and teardown are timed.
    for (auto _ : state) {
        JP2_Wavelet_Comp_S* w = nullptr;
        JP2_Wavelet_Comp_New(&w, memory, path, 0, 0, kWidth, kHeight, kLevels, discard, nullptr);
        // Rows go in from top to bottom, kHeight of them, to match the height given at creation.
        // Filling the row buffer is part of the measured time in all four paths.
        for (uint64_t y = 0; y < kHeight; ++y) {
            for (uint64_t x = 0; x < kWidth; ++x)
                row[x] = static_cast<T>(page()[y * kWidth + x] * scale);
            JP2_Wavelet_Comp_Next_Line(w, row.data());
        }
        // Must come before the memory object is deleted, since the transform is released through
        // it.
        JP2_Wavelet_Comp_Delete(&w, memory);
    }
    JP2_Memory_Delete(&memory);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kWidth * kHeight));
}

void BM_Wavelet53Short(benchmark::State& s) { runTransform<int16_t>(s, JP2_WAVELET_53_SHORT, 1.0); }
void BM_Wavelet53Long(benchmark::State& s) { runTransform<int32_t>(s, JP2_WAVELET_53_LONG, 1.0); }
void BM_Wavelet97Fixed(benchmark::State& s) { runTransform<int16_t>(s, JP2_WAVELET_97_FIXED, 2.0); }
void BM_Wavelet97Float(benchmark::State& s) {
    // 4194304 is 2 to the power 22. Scaling by a power of two changes just the exponent of a
    // float, so the page's samples stay exact.
    runTransform<float>(s, JP2_WAVELET_97_FLOAT, 4194304.0);
}

// The page's 5/3 subbands, collected once.
struct Subbands {
    // Keyed by level and band, each entry holding its rows in order of arrival. The map's sorted
    // keys make the block coder visit the bands in the same order on every iteration.
    std::map<std::pair<unsigned, unsigned>, std::vector<std::vector<int32_t>>> rows;
};

// Reading the line as int32_t is valid because subbands() runs the 53_LONG path; another path
// would need another type here. The row is copied, and the first row of a band creates its entry.
long keep(void* param, unsigned level, unsigned band, const void* line, uint64_t count) {
    auto* s = static_cast<Subbands*>(param);
    const auto* v = static_cast<const int32_t*>(line);
    s->rows[{level, band}].emplace_back(v, v + count);
    return 0;
}

// The transform runs on the first call, and later calls return the same rows. BM_Tier1Page calls
// this before its loop, so the transform is not part of the block coder's time.
const Subbands& subbands() {
    static const Subbands bands = [] {
        Subbands s;
        JP2_Memory_S* memory = nullptr;
        JP2_Memory_New(&memory, nullptr, nullptr, nullptr, nullptr);
        JP2_Wavelet_Comp_S* w = nullptr;
        JP2_Wavelet_Comp_New(&w, memory, JP2_WAVELET_53_LONG, 0, 0, kWidth, kHeight, kLevels, keep,
                             &s);
        // The page already holds 32-bit samples, so its rows go in directly, without the
        // conversion runTransform needs.
        for (uint64_t y = 0; y < kHeight; ++y)
            JP2_Wavelet_Comp_Next_Line(w, page().data() + y * kWidth);
        JP2_Wavelet_Comp_Delete(&w, memory);
        JP2_Memory_Delete(&memory);
        return s;
    }();
    return bands;
}

void BM_Tier1Page(benchmark::State& state) {
    const Subbands& bands = subbands();
    JP2_Image_S image{};
    // Context and distortion tables do not depend on the block, so they are built once before
    // timing starts.
    JP2_Image_Build_Context_Tables(&image);
    JP2_MSE_Tables_S mse;
    JP2_Rate_Dist_Init_MSE_LUTs(&mse);
    // Work buffers are sized for a full 64 x 64 block and reused; the smaller blocks at the edges
    // fit in them too.
    std::vector<uint16_t> stateWords(JP2_T1_State_Words(64, 64));
    JP2_T1_Work_S work{stateWords.data(), stateWords.size()};
    std::vector<uint32_t> block(64 * 64);
    // Room for three coding passes on each of 32 bit-planes.
    std::vector<JP2_Pass_Record_S> passes(3 * 32);
    // Each block overwrites the one before, as only the coded lengths are added up.
    std::vector<unsigned char> out(1 << 20);
    uint64_t bytes = 0;
    for (auto _ : state) {
        // Reset in each iteration so that the counter reports one pass over the page, not the sum
        // of all iterations.
        bytes = 0;
        for (const auto& [key, rows] : bands.rows) {
            // Band 1 takes table 1, band 3 table 2, and the others share table 0. JPEG 2000 uses
            // the same significance contexts for LL and LH, while HL and HH have their own.
            const int table = key.second == 1 ? 1 : (key.second == 3 ? 2 : 0);
            // The test on h keeps rows[0] from being read in a band without rows.
            const uint64_t h = rows.size(), w = h ? rows[0].size() : 0;
            for (uint64_t by = 0; by < h; by += 64)
                for (uint64_t bx = 0; bx < w; bx += 64) {
                    // Blocks at the right and bottom edges are cut to what is left. A band of 1240
                    // x 1754 has 19 full blocks across and a last one 24 wide (1240 - 1216), and
                    // its bottom row of blocks is 26 high (1754 - 1728).
                    const uint32_t bw = static_cast<uint32_t>(std::min<uint64_t>(64, w - bx));
                    const uint32_t bh = static_cast<uint32_t>(std::min<uint64_t>(64, h - by));
                    for (uint32_t y = 0; y < bh; ++y)
                        for (uint32_t x = 0; x < bw; ++x) {
                            // The coder takes sign and magnitude, not two's complement: -5 becomes
                            // 5 with the sign bit set. Samples are packed with a stride of bw
                            // rather than 64, which matches the width passed in the block.
                            const int32_t v = rows[by + y][bx + x];
                            block[y * bw + x] =
                                static_cast<uint32_t>(std::abs(v)) | (v < 0 ? JP2_T1_SIGN_BIT : 0);
                        }
                    // Filled by position, so the order must follow the struct's declaration. The
                    // reversible distortion tables go with the 5/3 coefficients, and counting the
                    // bit-planes is part of the timed work.
                    JP2_T1_Block_S b{block.data(),
                                     bw,
                                     bh,
                                     JP2_T1_Count_Bitplanes(block.data(), uint64_t{bw} * bh),
                                     image.zc_table[table],
                                     image.sign_table,
                                     0,
                                     1.0,
                                     0,
                                     10,
                                     mse.significance_reversible,
                                     mse.refinement_reversible};
                    bool overflow = false;
                    bytes += _JP2_Code_CB_Encode_Block(&b, &work, out.data(), out.size(),
                                                       passes.data(), &overflow);
                }
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    // Counts page samples, as the transform benchmarks do, so the rates can be set side by side.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kWidth * kHeight));
}

// OpenJPEG's whole lossless encode of the page into memory: one thread, one
// tile, 64 x 64 blocks, 5 levels, 5/3, one layer. Its time covers the
// transform, tier-1 and tier-2, so it compares with the sum of ours.

uint64_t openJpegEncode(opj_image_t* image) {
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    parameters.tcp_rates[0] = 0;  // lossless
    // Selects layer allocation by rate, the mode in which tcp_rates applies.
    parameters.cp_disto_alloc = 1;
    parameters.irreversible = 0;
    // OpenJPEG counts resolutions, one more than the decomposition levels: 5 levels give 6.
    parameters.numresolution = kLevels + 1;
    parameters.cblockw_init = 64;
    parameters.cblockh_init = 64;
    // 0 threads codes in the calling thread; 1 would hand tier-1 to a worker.
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
    MemoryStream memory;
    opj_stream_t* stream = jp2bench::memoryStream(&memory, false);
    // The chain stops at the first step that fails. The outcome is kept in ok so that stream and
    // codec are destroyed before the throw below.
    const bool ok = opj_setup_encoder(codec, &parameters, image) &&
                    opj_codec_set_threads(codec, 0) && opj_start_compress(codec, image, stream) &&
                    opj_encode(codec, stream) && opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    if (!ok) throw std::runtime_error("OpenJPEG encode failed");
    return memory.bytes.size();
}

void BM_OpenJpegLosslessPage(benchmark::State& state) {
    opj_image_cmptparm_t component{};
    component.dx = component.dy = 1;
    component.w = kWidth;
    component.h = kHeight;
    component.prec = 8;
    component.sgnd = 0;
    opj_image_t* image = opj_image_create(1, &component, OPJ_CLRSPC_GRAY);
    // opj_image_create leaves the image's extent on the reference grid at zero, so the right and
    // bottom edges are set by hand.
    image->x1 = kWidth;
    image->y1 = kHeight;
    // The page holds samples centred on zero, while the component is declared unsigned. Adding 128
    // undoes the shift: -28 becomes 100.
    for (uint64_t i = 0; i < kWidth * kHeight; ++i) image->comps[0].data[i] = page()[i] + 128;
    uint64_t bytes = 0;
    for (auto _ : state) {
        bytes = openJpegEncode(image);
        benchmark::DoNotOptimize(bytes);
    }
    opj_image_destroy(image);
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kWidth * kHeight));
}

BENCHMARK(BM_Wavelet53Short)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Wavelet53Long)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Wavelet97Fixed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Wavelet97Float)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tier1Page)->Unit(benchmark::kMillisecond);
// Measures the CPU time of the whole process, so any work done on another thread would be counted
// as well.
BENCHMARK(BM_OpenJpegLosslessPage)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
