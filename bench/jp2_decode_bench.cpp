// Speed of the JPEG 2000 decoder on one A4 page at 300 dpi (2480 x 3508
// samples, one component): the tier-1 block decoder over every 64 x 64
// code-block of the page's 5/3 subbands, as our encoder coded them (plain,
// and with reset, termination on each pass and segmentation symbols).
// Whole decodes of one file, OpenJPEG's lossless coding of the same page (5
// levels, 64 x 64 blocks, one layer): ours through the decompressor's line
// callback and OpenJPEG's, both in-process in the calling thread; each
// covers tier-2, tier-1 and the inverse transform.
//
// jp2_decode_bench --table [--repeat N] [--only TEXT] [SCANS_FOLDER]
// decodes the shared scans as whole processes, ours (jp2_pnm_decode) against opj_decompress
// -threads 1, each started by process_meter: every scan coded by opj_compress losslessly and at
// 1:20 and 1:80 with the 5/3 and the 9/7 transforms, as one tile and as 1024 x 1024 tiles, decoded
// whole, at --reduce 2 and for a 1024 x 1024 region in the page. Both write
// the decoded image as a PNM file.
//
// jp2_decode_bench --inprocess [--repeat N] [--only TEXT] [FOLDER] decodes the files --table
// coded with ours and with libopenjp2 in this process, alternating, fastest thread CPU time.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <openjpeg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "coding/coding_structures.h"
#include "coding/tier1_decoder.h"
#include "coding/tier1_encoder.h"
#include "jp2/jp2.h"
#include "jp2_bench_page.h"
#include "metered_process.h"
#include "openjpeg_memory_stream.h"
#include "support/memory.h"
#include "transform/wavelet_forward.h"

namespace {

using jp2bench::kHeight;
using jp2bench::kWidth;
using jp2bench::page;

// Number of wavelet decompositions, shared by our forward transform and OpenJPEG's coding of the
// page so that both split it alike.
constexpr unsigned kLevels = 5;
using bench::runMetered;
using jp2bench::MemoryStream;
using jp2bench::memoryStream;

// One code-block as codeImage leaves it, with all that runTier1Decode has to hand to the decoder.
struct CodedBlock {
    uint32_t width, height;
    unsigned planes, passes;
    // Index into the image's zc_table, used for coding and decoding alike; the two must agree or
    // the decoder would read the bits with other contexts.
    int table;  // zero-coding table by orientation
    std::vector<unsigned char> bytes;
    // Byte lengths of the terminated pieces of `bytes`, in coding order: one for each pass with
    // JP2_CB_TERMALL, otherwise a single one for the whole block.
    std::vector<uint64_t> segments;
};

// Gathers the wavelet's output by subband. The three vectors run in parallel: entry i of each
// belongs to the same subband, and bands[i] holds its rows from top to bottom.
struct BlockCollector {
    std::vector<std::vector<std::vector<int32_t>>> bands;  // by (level, band) as they arrive
    std::vector<int> tables;
    std::vector<std::pair<unsigned, unsigned>> keys;
};

// Line callback of the forward wavelet. Lines of different subbands may come interleaved, so each
// is filed under its (level, band) key, and the first line of a new key opens the entry. The few
// keys make a linear search enough.
long keep(void* param, unsigned level, unsigned band, const void* line, uint64_t count) {
    auto* c = static_cast<BlockCollector*>(param);
    const auto key = std::make_pair(level, band);
    auto at = std::find(c->keys.begin(), c->keys.end(), key);
    if (at == c->keys.end()) {
        c->keys.push_back(key);
        c->bands.emplace_back();
        // Band 1 takes table 1, band 3 takes table 2, and the remaining bands share table 0.
        c->tables.push_back(band == 1 ? 1 : (band == 3 ? 2 : 0));
        // The push_back may have moved the keys and left the iterator dangling, so it is set
        // again, to the entry just added.
        at = c->keys.end() - 1;
    }
    const auto* v = static_cast<const int32_t*>(line);
    // The position in keys is the index into bands. The line is copied, so nothing here depends on
    // the caller's buffer afterwards.
    c->bands[static_cast<size_t>(at - c->keys.begin())].emplace_back(v, v + count);
    return 0;
}

// A grey image with samples less 128, row-major.
struct GreyImage {
    uint64_t width = 0, height = 0;
    std::vector<int32_t> samples;
};

// Every 64 x 64 block of the image's 5/3 subbands, coded once by our encoder.
std::vector<CodedBlock> codeImage(const JP2_Image_S& image, const GreyImage& picture,
                                  uint8_t style) {
    // The whole transform runs first and leaves all subbands in memory; only then are blocks cut
    // from them, since a block needs up to 64 rows of one subband at once.
    BlockCollector c;
    JP2_Memory_S* memory = nullptr;
    JP2_Memory_New(&memory, nullptr, nullptr, nullptr, nullptr);
    JP2_Wavelet_Comp_S* w = nullptr;
    JP2_Wavelet_Comp_New(&w, memory, JP2_WAVELET_53_LONG, 0, 0, picture.width, picture.height,
                         kLevels, keep, &c);
    for (uint64_t y = 0; y < picture.height; ++y)
        JP2_Wavelet_Comp_Next_Line(w, picture.samples.data() + y * picture.width);
    JP2_Wavelet_Comp_Delete(&w, memory);
    JP2_Memory_Delete(&memory);

    JP2_MSE_Tables_S mse;
    JP2_Rate_Dist_Init_MSE_LUTs(&mse);
    // State words, sample block, pass records and output buffer are sized for the largest block,
    // 64 x 64, and reused for all blocks.
    std::vector<uint16_t> stateWords(JP2_T1_State_Words(64, 64));
    JP2_T1_Work_S work{stateWords.data(), stateWords.size()};
    std::vector<uint32_t> block(64 * 64);
    // Three passes for each of up to 32 bit-planes. The largest count the formula below can give
    // is 3 * 32 - 2 = 94, which fits the 96 records.
    std::vector<JP2_Pass_Record_S> records(3 * 32);
    std::vector<unsigned char> out(1 << 20);
    std::vector<CodedBlock> blocks;
    for (size_t b = 0; b < c.bands.size(); ++b) {
        const auto& rows = c.bands[b];
        const uint64_t h = rows.size(), wd = h ? rows[0].size() : 0;
        for (uint64_t by = 0; by < h; by += 64)
            for (uint64_t bx = 0; bx < wd; bx += 64) {
                // Blocks on the right and bottom edges are cut short. A first-level subband of the
                // drawn page is 1240 x 1754, so its last column of blocks is 1240 - 19 * 64 = 24
                // wide and its last row 1754 - 27 * 64 = 26 high.
                CodedBlock cb{static_cast<uint32_t>(std::min<uint64_t>(64, wd - bx)),
                              static_cast<uint32_t>(std::min<uint64_t>(64, h - by)),
                              0,
                              0,
                              c.tables[b],
                              {},
                              {}};
                for (uint32_t y = 0; y < cb.height; ++y)
                    for (uint32_t x = 0; x < cb.width; ++x) {
                        // The block coder works on sign and magnitude, not two's complement: -5
                        // becomes 5 with JP2_T1_SIGN_BIT set. Rows are packed at the block's own
                        // width, without padding to 64.
                        const int32_t v = rows[by + y][bx + x];
                        block[y * cb.width + x] =
                            static_cast<uint32_t>(std::abs(v)) | (v < 0 ? JP2_T1_SIGN_BIT : 0);
                    }
                cb.planes = JP2_T1_Count_Bitplanes(block.data(), uint64_t{cb.width} * cb.height);
                // The top bit-plane has only a cleanup pass, each lower one three passes: 4 planes
                // give 3 * 4 - 2 = 10. An all-zero block has no planes and must get 0 here, as the
                // unsigned subtraction would wrap.
                cb.passes = cb.planes ? 3 * cb.planes - 2 : 0;
                JP2_T1_Block_S in{block.data(),
                                  cb.width,
                                  cb.height,
                                  cb.planes,
                                  image.zc_table[cb.table],
                                  image.sign_table,
                                  style,
                                  1.0,
                                  0,
                                  10,
                                  mse.significance_reversible,
                                  mse.refinement_reversible};
                bool overflow = false;
                const uint64_t n = _JP2_Code_CB_Encode_Block(&in, &work, out.data(), out.size(),
                                                             records.data(), &overflow);
                // The output buffer is overwritten by the next block, so the block takes its own
                // copy of just the n coded bytes.
                cb.bytes.assign(out.begin(), out.begin() + static_cast<long>(n));
                // The records lie in reverse, the first pass at index passes - 1, and their
                // lengths are running totals. Differences give the segments: totals of 10, 25 and
                // 31 bytes become 10, 15 and 6.
                uint64_t previous = 0;
                for (unsigned i = 0; i < cb.passes && (style & JP2_CB_TERMALL); ++i) {
                    cb.segments.push_back(records[cb.passes - 1 - i].length - previous);
                    previous = records[cb.passes - 1 - i].length;
                }
                // Without termination on each pass the block is one codeword segment. A block
                // without passes gets an entry here too, while with JP2_CB_TERMALL its list stays
                // empty.
                if (!(style & JP2_CB_TERMALL)) cb.segments.push_back(n);
                blocks.push_back(std::move(cb));
            }
    }
    return blocks;
}

// The image is made on the first call and kept, so the benchmarks that use it share one copy and
// the drawing falls outside their timed loops.
const GreyImage& drawnPage() {
    static const GreyImage image{kWidth, kHeight, page()};
    return image;
}

// The scan's first component (grey value of a colour scan), or an empty image.
GreyImage scanImage(const char* name) {
    const std::string path = std::string(PAPERON_SOURCE_DIR) + "/tests/data/scans/" + name;
    const cv::Mat m = cv::imread(path, cv::IMREAD_GRAYSCALE);
    GreyImage g;
    // Samples stay empty when the scan cannot be read. runTier1Decode takes that as the sign to
    // skip the benchmark instead of failing the run.
    if (m.empty() || m.depth() != CV_8U) return g;
    g.width = static_cast<uint64_t>(m.cols);
    g.height = static_cast<uint64_t>(m.rows);
    g.samples.resize(g.width * g.height);
    for (uint64_t y = 0; y < g.height; ++y)
        for (uint64_t x = 0; x < g.width; ++x)
            g.samples[y * g.width + x] =
                m.at<uint8_t>(static_cast<int>(y), static_cast<int>(x)) - 128;
    return g;
}

// Decodes every block of `picture` per iteration, with the stripe decoder or
// the plain reference one (the same words either way).
void runTier1Decode(benchmark::State& state, const GreyImage& picture, uint8_t style,
                    bool reference) {
    if (picture.samples.empty()) {
        state.SkipWithError("image missing");
        // SkipWithError only marks the state, so the function has to return by itself; nothing has
        // been allocated yet that would need freeing.
        return;
    }
    // The image serves only as the holder of the context tables, which the encoder and the decoder
    // both read. They must be built before codeImage runs.
    JP2_Image_S image{};
    JP2_Image_Build_Context_Tables(&image);
    // All blocks are coded before the timed loop, so the figures hold decoding alone.
    const std::vector<CodedBlock> blocks = codeImage(image, picture, style);
    JP2_Memory_S* memory = nullptr;
    JP2_Memory_New(&memory, nullptr, nullptr, nullptr, nullptr);
    JP2_T1_Decoder_S* decoder = nullptr;
    JP2_T1_Decoder_New(&decoder, memory);
    // Chooses between the two decoders for all blocks of this run. The coded input is the same in
    // both cases, so their times can be set side by side.
    decoder->reference = reference;
    // One buffer takes each block in turn, with the block's width as row stride; the samples are
    // not kept.
    std::vector<uint32_t> out(64 * 64);
    uint64_t bytes = 0;
    for (const CodedBlock& b : blocks) bytes += b.bytes.size();
    for (auto _ : state) {
        for (const CodedBlock& b : blocks) {
            // Bytes and segment lengths are passed as pointers into the CodedBlock, which stays
            // alive and unchanged for the whole run. Filling in this struct is part of the timed
            // work, but small beside a block's passes.
            JP2_T1_Coded_Block_S in{b.width,
                                    b.height,
                                    b.planes,
                                    0,
                                    b.passes,
                                    style,
                                    image.zc_table[b.table],
                                    image.sign_table,
                                    b.bytes.data(),
                                    b.bytes.size(),
                                    b.segments.data(),
                                    b.segments.size()};
            if (JP2_T1_Decode(decoder, &in, out.data(), b.width) != JP2_OK)
                throw std::runtime_error("decode failed");
        }
        benchmark::DoNotOptimize(out.data());
    }
    JP2_T1_Decoder_Delete(&decoder);
    JP2_Memory_Delete(&memory);
    state.counters["blocks"] = static_cast<double>(blocks.size());
    state.counters["bytes"] = static_cast<double>(bytes);
    // The count is that of one iteration; this flag has the library multiply it by the iterations
    // and divide by the time.
    state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(blocks.size()),
                                                    benchmark::Counter::kIsIterationInvariantRate);
    // An item is one sample of the picture, so the items per second of images of different size
    // can be compared.
    state.SetItemsProcessed(
        static_cast<int64_t>(state.iterations() * picture.width * picture.height));
}

void BM_Tier1DecodePage(benchmark::State& s) { runTier1Decode(s, drawnPage(), 0, false); }
// With termination on each pass the decoder gets a segment length for every pass, so this run also
// shows what restarting at each segment costs against BM_Tier1DecodePage.
void BM_Tier1DecodePageAllTerminated(benchmark::State& s) {
    runTier1Decode(s, drawnPage(), JP2_CB_RESET | JP2_CB_TERMALL | JP2_CB_SEGMARK, false);
}
// A noisy book page (1664 x 2496): most blocks code most planes, lossless.
const GreyImage& bookScan() {
    // A failed load is remembered as well: the empty image stays, and both scan benchmarks are
    // skipped.
    static const GreyImage image = scanImage("dev03_kant_aufklaerung_1784_0017.tif");
    return image;
}
void BM_Tier1DecodeScan(benchmark::State& s) { runTier1Decode(s, bookScan(), 0, false); }
// The same scan and style as BM_Tier1DecodeScan with only the reference flag changed, so the gap
// between the two is the gain of the stripe decoder.
void BM_Tier1DecodeScanReference(benchmark::State& s) { runTier1Decode(s, bookScan(), 0, true); }

// The page coded losslessly by OpenJPEG: one tile, 64 x 64 blocks, 5 levels, one layer.
MemoryStream openJpegPage() {
    opj_image_cmptparm_t component{};
    component.dx = component.dy = 1;
    component.w = kWidth;
    component.h = kHeight;
    component.prec = 8;
    opj_image_t* image = opj_image_create(1, &component, OPJ_CLRSPC_GRAY);
    // opj_image_create takes the component sizes but leaves the image's extent on the reference
    // grid at zero, so the far corner is set by hand.
    image->x1 = kWidth;
    image->y1 = kHeight;
    // page() holds samples centred on zero, while this component is declared as unsigned 8-bit, so
    // the 128 is added back: -128 becomes 0 and 127 becomes 255.
    for (uint64_t i = 0; i < kWidth * kHeight; ++i) image->comps[0].data[i] = page()[i] + 128;
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    // A rate of 0 for the only layer means no truncation, which together with the default
    // reversible transform makes the coding lossless.
    parameters.tcp_rates[0] = 0;
    parameters.cp_disto_alloc = 1;
    // OpenJPEG counts resolutions, not decompositions: 5 levels give 6 resolutions, the smallest
    // one included.
    parameters.numresolution = kLevels + 1;
    parameters.cblockw_init = parameters.cblockh_init = 64;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
    MemoryStream memory;
    opj_stream_t* stream = memoryStream(&memory, false);
    // The calls depend on each other in this order, and the chain stops at the first that fails.
    // The result is kept until stream, codec and image are freed, and only then turned into an
    // exception.
    const bool ok = opj_setup_encoder(codec, &parameters, image) &&
                    opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
                    opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    if (!ok) throw std::runtime_error("OpenJPEG encode failed");
    return memory;
}

void BM_OpenJpegLosslessDecodePage(benchmark::State& state) {
    // The encoding happens once, ahead of the loop.
    MemoryStream file = openJpegPage();
    for (auto _ : state) {
        // The previous decode left the position at the end of the data, so it goes back to the
        // start before the stream is made.
        file.position = 0;
        // Codec, stream and image are made and destroyed in every iteration, so setup counts in
        // the time, as Start and End do in BM_OursLosslessDecodePage.
        opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        opj_stream_t* stream = memoryStream(&file, true);
        opj_image_t* image = nullptr;
        // 0 threads decodes in the calling thread.
        const bool ok = opj_setup_decoder(codec, &parameters) && opj_codec_set_threads(codec, 0) &&
                        opj_read_header(stream, codec, &image) &&
                        opj_decode(codec, stream, image) && opj_end_decompress(codec, stream);
        opj_stream_destroy(stream);
        opj_destroy_codec(codec);
        // The image is still null when the header could not be read.
        if (image) opj_image_destroy(image);
        if (!ok) throw std::runtime_error("OpenJPEG decode failed");
    }
    state.counters["bytes"] = static_cast<double>(file.bytes.size());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kWidth * kHeight));
}

// Read callback of our decompressor. Reads are by absolute offset, so it needs no position and
// leaves the stream unchanged. At or past the end it gives 0, near it a short count: 20 bytes
// asked for at offset 90 of a 100-byte file yield 10.
size_t readFromMemory(unsigned char* buffer, uint64_t offset, size_t length, void* param) {
    const auto* m = static_cast<const MemoryStream*>(param);
    if (offset >= m->bytes.size()) return 0;
    const size_t n = std::min<size_t>(length, m->bytes.size() - offset);
    std::memcpy(buffer, m->bytes.data() + offset, n);
    return n;
}

long discardLine(const unsigned char*, uint16_t, uint64_t, uint64_t, uint64_t, void*) { return 0; }

// Our whole decode of OpenJPEG's file of the page, lines handed to a callback that drops them.
void BM_OursLosslessDecodePage(benchmark::State& state) {
    // The same bytes that BM_OpenJpegLosslessDecodePage decodes, so the two times differ by the
    // decoder and not by the file.
    const MemoryStream file = openJpegPage();
    for (auto _ : state) {
        JP2_Decompress_Handle h = nullptr;
        long status = JP2_Decompress_Start(&h, nullptr, nullptr, nullptr, nullptr, readFromMemory,
                                           const_cast<MemoryStream*>(&file));
        // Each step runs only while the status is good, so the first error code survives to the
        // check at the end.
        if (status == JP2_OK)
            status =
                JP2_Decompress_SetProp(h, 50, reinterpret_cast<JP2_Property_Value>(&discardLine));
        if (status == JP2_OK) status = JP2_Decompress_Image(h);
        // Needed after a failure as well, as Start may have set the handle before a later step
        // failed.
        if (h) JP2_Decompress_End(h);
        if (status != JP2_OK) throw std::runtime_error("decode failed");
    }
    state.counters["bytes"] = static_cast<double>(file.bytes.size());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kWidth * kHeight));
}

// Fastest of the repetitions too: the machine is shared, and the least
// disturbed run is the one to compare.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
// No repetitions are fixed here; they come from the command line. The "min" statistic of the scan
// benchmarks is worked out over those repetitions.
BENCHMARK(BM_Tier1DecodePage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tier1DecodePageAllTerminated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tier1DecodeScan)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_Tier1DecodeScanReference)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);
// Process CPU time counts the work of all threads, so neither whole decode could look faster by
// handing work to another thread.
BENCHMARK(BM_OursLosslessDecodePage)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_OpenJpegLosslessDecodePage)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// ---- whole processes against opj_decompress ------------------------------

namespace fs = std::filesystem;

// Best figures of one decoder on one table row, filled in by runTable.
struct Measure {
    bool ok = false;
    double seconds = 0;  // user + system CPU, fastest run
    // Least of the runs' peaks, chosen separately from the seconds, so the two may come from
    // different runs.
    double peakMiB = 0;
};

// One way of coding a scan: the table's label and the opj_compress options that go with it.
struct Coding {
    const char* name;
    const char* ratio;  // null: lossless
    bool irreversible;
};

// Each coding is used as one tile and tiled, and each file is decoded in three ways, so a scan
// gives up to 5 * 2 * 3 = 30 rows.
constexpr Coding kCodings[] = {{"lossless 5/3", nullptr, false},
                               {"1:20 5/3", "20", false},
                               {"1:80 5/3", "80", false},
                               {"1:20 9/7", "20", true},
                               {"1:80 9/7", "80", true}};

// Codes each scan where no coded file is there yet, then has both decoders run on it as child
// processes under process_meter. A failure costs only its own rows; the table goes on.
int runTable(int argc, char** argv) {
    int repeat = 3;
    std::string only;
    fs::path scans = fs::path(PAPERON_SOURCE_DIR) / "tests" / "data" / "scans";
    for (int i = 2; i < argc; ++i) {
        // An option counts only with a value behind it; other arguments are taken as the scans
        // folder. Text that is no number reads as 0 and is raised to 1 run.
        if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
            only = argv[++i];
        else
            scans = argv[i];
    }
    // The helper programs are looked for beside this executable, whatever the current folder is,
    // so all three must be built into the same place.
    const fs::path here = fs::canonical("/proc/self/exe").parent_path();
    const std::string meter = (here / "process_meter").string();
    const std::string decoder = (here / "jp2_pnm_decode").string();
    // Coded files are kept between runs: opj_compress takes longer than the decodes.
    const fs::path work = fs::temp_directory_path() / "jp2-decode-bench";
    fs::create_directories(work);
    // The process id in the name keeps two runs at the same time from reading each other's
    // measurements.
    const std::string report = (work / ("meter." + std::to_string(getpid()))).string();
    std::vector<fs::path> inputs;
    std::error_code error;
    // With the error code passed in, a folder that cannot be opened gives an empty list instead of
    // an exception, and the table then has no rows.
    for (const auto& entry : fs::directory_iterator(scans, error)) {
        const std::string ext = entry.path().extension().string();
        if ((ext == ".jpg" || ext == ".tif" || ext == ".png") &&
            (only.empty() || entry.path().filename().string().find(only) != std::string::npos))
            inputs.push_back(entry.path());
    }
    // Directory order is unspecified; sorting gives the rows the same order in each run.
    std::sort(inputs.begin(), inputs.end());
    std::printf(
        "JPEG 2000 decode, whole processes against opj_decompress -threads 1 (OpenJPEG %s); CPU "
        "s: user + system, fastest of %d, alternating; MiB: peak resident size\n\n",
        opj_version(), repeat);
    std::printf(
        "| image | coding | tiles | decode | ours s | opj s | ours/opj | ours MiB | opj MiB |\n");
    std::printf("|---|---|---|---|---:|---:|---:|---:|---:|\n");
    for (const fs::path& scan : inputs) {
        cv::Mat m = cv::imread(scan.string(), cv::IMREAD_ANYCOLOR);
        if (m.empty() || m.depth() != CV_8U) continue;
        const bool colour = m.channels() == 3;
        const std::string stem = scan.stem().string();
        const fs::path pnm = work / (stem + (colour ? ".ppm" : ".pgm"));
        // Both the PNM and the coded files are reused if present. After a change to a scan or to
        // the coding options the work folder has to be emptied, or the old files are measured.
        if (!fs::exists(pnm) && !cv::imwrite(pnm.string(), m)) continue;
        const uint64_t w = static_cast<uint64_t>(m.cols), hgt = static_cast<uint64_t>(m.rows);
        // The window starts a quarter across and a third down and is cut at the page edge. A page
        // of 2480 x 3508 gives x from 620 to 1644 and y from 1169 to 2193.
        const uint64_t rx = w / 4, ry = hgt / 3;
        const std::string region[4] = {std::to_string(rx), std::to_string(ry),
                                       std::to_string(std::min(w, rx + 1024)),
                                       std::to_string(std::min(hgt, ry + 1024))};
        // Both decoders write to this same path, so each run overwrites the last and the files do
        // not pile up.
        const std::string out = (work / (colour ? "out.ppm" : "out.pgm")).string();
        for (const Coding& c : kCodings)
            for (int tiled = 0; tiled < 2; ++tiled) {
                // Only the first five characters of the scan's name go in, so they have to tell
                // the scans apart. The tiled 1:20 9/7 coding of a scan starting with dev03 is
                // dev03-20-97-t.j2k.
                std::string name = stem.substr(0, 5) + "-" + std::string(c.ratio ? c.ratio : "ll") +
                                   (c.irreversible ? "-97" : "-53") + (tiled ? "-t" : "") + ".j2k";
                const fs::path coded = work / name;
                if (!fs::exists(coded)) {
                    // Six resolutions are five decompositions, the same depth as kLevels. Without
                    // -r the coding is lossless, and without -I it uses the 5/3 transform.
                    std::vector<std::string> enc = {"opj_compress", "-i", pnm.string(), "-o",
                                                    coded.string(), "-n", "6"};
                    if (c.ratio) enc.insert(enc.end(), {"-r", c.ratio});
                    if (c.irreversible) enc.push_back("-I");
                    if (tiled) enc.insert(enc.end(), {"-t", "1024,1024"});
                    double s = 0, mib = 0;
                    // The time and memory of the coding are measured but dropped. If it fails, the
                    // three decodes of this file are left out.
                    if (!runMetered(meter, report, enc, &s, &mib)) {
                        std::fprintf(stderr, "opj_compress failed on %s\n", name.c_str());
                        continue;
                    }
                }
                for (int mode = 0; mode < 3; ++mode) {
                    // Our decoder takes the input, the output, the reduction and, for a region,
                    // four more numbers as separate arguments.
                    std::vector<std::string> ours = {decoder, coded.string(), out,
                                                     mode == 1 ? "2" : "0"};
                    std::vector<std::string> opj = {"opj_decompress", "-threads", "1", "-i",
                                                    coded.string(),   "-o",       out};
                    // For opj_decompress -r is the number of resolutions to drop, unlike the
                    // compression ratio it means for opj_compress above.
                    if (mode == 1) opj.insert(opj.end(), {"-r", "2"});
                    if (mode == 2) {
                        ours.insert(ours.end(), region, region + 4);
                        // The same four numbers in the same order, x0, y0, x1, y1, but joined by
                        // commas into one argument.
                        opj.insert(opj.end(), {"-d", region[0] + "," + region[1] + "," + region[2] +
                                                         "," + region[3]});
                    }
                    Measure a, b;
                    a.ok = b.ok = true;
                    // The two decoders take turns, so a slow spell of the machine falls on both. A
                    // failure on either side ends the loop after that round.
                    for (int r = 0; r < repeat && a.ok && b.ok; ++r) {
                        double s = 0, mib = 0;
                        a.ok = runMetered(meter, report, ours, &s, &mib);
                        // The first run sets the value and later ones can only lower it; the zero
                        // a Measure starts with would otherwise always win.
                        a.seconds = r ? std::min(a.seconds, s) : s;
                        a.peakMiB = r ? std::min(a.peakMiB, mib) : mib;
                        b.ok = runMetered(meter, report, opj, &s, &mib);
                        b.seconds = r ? std::min(b.seconds, s) : s;
                        b.peakMiB = r ? std::min(b.peakMiB, mib) : mib;
                    }
                    const char* modes[] = {"full", "reduce 2", "region 1024"};
                    if (!a.ok || !b.ok) {
                        // Only the side that failed is marked, and the figures are left blank so
                        // that partial runs do not read as results.
                        std::printf("| %s | %s | %s | %s | %s | %s | | | |\n", stem.c_str(), c.name,
                                    tiled ? "1024" : "one", modes[mode], a.ok ? "" : "failed",
                                    b.ok ? "" : "failed");
                        continue;
                    }
                    // A ratio below 1 means ours took less CPU time.
                    std::printf("| %s | %s | %s | %s | %.3f | %.3f | %.2f | %.1f | %.1f |\n",
                                stem.c_str(), c.name, tiled ? "1024" : "one", modes[mode],
                                a.seconds, b.seconds, a.seconds / b.seconds, a.peakMiB, b.peakMiB);
                    // A row can take many seconds, so each is pushed out at once, even when the
                    // output goes to a pipe or file.
                    std::fflush(stdout);
                }
            }
    }
    fs::remove(report);
    return 0;
}

// ---- in the same process against libopenjp2 ------------------------------

// CPU time of the calling thread, user and system: getrusage's user time
// moves in scheduler ticks (4 ms here), too coarse for the small decodes.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A region on the full-size grid, as opj_set_decode_area takes it.
struct Window {
    // The far edges are exclusive: x1 - x0 is the width.
    uint64_t x0, y0, x1, y1;
};

// Receives the sum over a whole decode; decodeOurs hands its address to the decompressor as the
// line callback's parameter.
struct Sink {
    uint64_t sum = 0;  // every sample, so the lines are read
};

long sumLine(const unsigned char* samples, uint16_t, uint64_t, uint64_t, uint64_t count,
             void* param) {
    // Summed in a local and added to the sink once a line, which keeps the cost of the callback
    // small beside the decode.
    uint64_t s = 0;
    for (uint64_t i = 0; i < count; ++i) s += samples[i];
    static_cast<Sink*>(param)->sum += s;
    return 0;
}

// Our decode of `file` at 1/2^reduce, whole or the window; lines are summed.
bool decodeOurs(const MemoryStream& file, unsigned reduce, const Window* window) {
    JP2_Decompress_Handle h = nullptr;
    Sink sink;
    long status = JP2_Decompress_Start(&h, nullptr, nullptr, nullptr, nullptr, readFromMemory,
                                       const_cast<MemoryStream*>(&file));
    JP2_Property_Value width = 0, height = 0;
    // The property takes the factor, not the exponent: reduce 2 sets 4. At full size it is left at
    // its default.
    if (status == JP2_OK && reduce)
        status = JP2_Decompress_SetProp(h, JP2_PROP_REDUCE, JP2_Property_Value{1} << reduce);
    if (status == JP2_OK) status = JP2_Decompress_GetProp(h, JP2_PROP_WIDTH, &width, 0, 0);
    if (status == JP2_OK) status = JP2_Decompress_GetProp(h, JP2_PROP_HEIGHT, &height, 0, 0);
    if (status == JP2_OK)
        status = JP2_Decompress_SetProp(h, JP2_PROP_DECODED_LINE_CALLBACK,
                                        reinterpret_cast<JP2_Property_Value>(&sumLine));
    if (status == JP2_OK)
        status = JP2_Decompress_SetProp(h, JP2_PROP_DECODED_LINE_PARAM,
                                        reinterpret_cast<JP2_Property_Value>(&sink));
    if (status == JP2_OK) {
        const uint64_t s = uint64_t{1} << reduce;
        // Sizes are rounded up, as the decoder's reduced image is: 3508 rows at a factor of 4 give
        // 877, and 3509 would give 878. The width and height read above are those of the full-size
        // image.
        JP2_Region_S region{0, (static_cast<uint64_t>(width) + s - 1) / s, 0,
                            (static_cast<uint64_t>(height) + s - 1) / s};
        // The window is scaled from the full grid, its start rounded down and its end up, so no
        // wanted sample is lost. The region lists both x values before the y values, unlike
        // Window.
        if (window)
            region = {window->x0 / s, (window->x1 + s - 1) / s, window->y0 / s,
                      (window->y1 + s - 1) / s};
        status = JP2_Decompress_Region(h, region);
    }
    if (h) JP2_Decompress_End(h);
    // Makes the sum count as used, so the compiler cannot drop the reading of the samples.
    benchmark::DoNotOptimize(sink.sum);
    return status == JP2_OK;
}

// libopenjp2's decode in the calling thread, into its own image.
bool decodeOpenJpeg(MemoryStream& file, unsigned reduce, const Window* window) {
    // Each call reads the stream from its start; this is why the file is taken by non-const
    // reference, unlike in decodeOurs.
    file.position = 0;
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    // Has to be set before opj_setup_decoder, which takes the parameters over into the codec.
    parameters.cp_reduce = reduce;
    opj_stream_t* stream = memoryStream(&file, true);
    opj_image_t* image = nullptr;
    bool ok = opj_setup_decoder(codec, &parameters) && opj_codec_set_threads(codec, 0) &&
              opj_read_header(stream, codec, &image);
    // The area can only be set between reading the header and decoding, as it is checked against
    // the image the header describes.
    if (ok && window)
        ok = opj_set_decode_area(
            codec, image, static_cast<OPJ_INT32>(window->x0), static_cast<OPJ_INT32>(window->y0),
            static_cast<OPJ_INT32>(window->x1), static_cast<OPJ_INT32>(window->y1));
    ok = ok && opj_decode(codec, stream, image) && opj_end_decompress(codec, stream);
    // Reached on success and failure alike, so a broken file in the folder does not leak on each
    // repetition.
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    if (image) opj_image_destroy(image);
    return ok;
}

// The files --table coded (it codes them on its first run): ours against
// libopenjp2 in this process, alternating, the least CPU time of the
// calling thread over `repeat` runs each. Neither side writes a file.
int runInProcess(int argc, char** argv) {
    int repeat = 5;
    std::string only;
    // The same folder runTable works in, so the two modes measure the same files unless another
    // folder is given.
    fs::path work = fs::temp_directory_path() / "jp2-decode-bench";
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
            only = argv[++i];
        else
            work = argv[i];
    }
    // Freed blocks stay in the heap for the next run, whatever the sizes:
    // a first touch costs about 20 us here, and glibc's own thresholds would
    // give the image buffers fresh pages on some files and not on others,
    // depending on what was decoded before. The fastest run is then the
    // decode itself on memory already touched, on either side.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(work, error))
        if (entry.path().extension() == ".j2k" &&
            (only.empty() || entry.path().filename().string().find(only) != std::string::npos))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::printf(
        "JPEG 2000 decode in one process against libopenjp2 %s (calling thread); CPU s of the "
        "thread (user + system), fastest of %d, alternating\n\n",
        opj_version(), repeat);
    std::printf("| file | decode | ours s | opj s | ours/opj |\n|---|---|---:|---:|---:|\n");
    for (const fs::path& path : files) {
        MemoryStream file;
        {
            std::ifstream in(path, std::ios::binary);
            file.bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        // The image size from the main header: SIZ follows SOC.
        if (file.bytes.size() < 16) continue;
        // Reads four bytes, most significant first. Each is widened before the shift, since a
        // first byte of 128 or more shifted by 24 would overflow an int. The size check above
        // covers offsets up to 12.
        const auto be32 = [&](size_t at) {
            return uint64_t{file.bytes[at]} << 24 | uint64_t{file.bytes[at + 1]} << 16 |
                   uint64_t{file.bytes[at + 2]} << 8 | file.bytes[at + 3];
        };
        // Two bytes each for the SOC marker, the SIZ marker, the segment length and the
        // capabilities put the grid width at offset 8 and the height at 12. They equal the image
        // size only when the image starts at the grid's origin.
        const uint64_t w = be32(8), hgt = be32(12);
        // The same window as in runTable, so the region rows of both tables can be compared.
        const Window region{w / 4, hgt / 3, std::min(w, w / 4 + 1024),
                            std::min(hgt, hgt / 3 + 1024)};
        for (int mode = 0; mode < 3; ++mode) {
            // The reduction and the window are never combined: mode 1 reduces the whole page by 4
            // each way, mode 2 decodes the window at full size.
            const unsigned reduce = mode == 1 ? 2 : 0;
            const Window* window = mode == 2 ? &region : nullptr;
            double ours = 0, theirs = 0;
            bool ok = true;
            for (int r = 0; r < repeat && ok; ++r) {
                double t0 = threadSeconds();
                // The interval covers everything from making the handle to ending it, as the other
                // one does for the codec and its image.
                ok = decodeOurs(file, reduce, window);
                double t1 = threadSeconds();
                ours = r ? std::min(ours, t1 - t0) : t1 - t0;
                t0 = threadSeconds();
                // The decode stands first in the expression so that it runs even if ours has just
                // failed; the loop then ends with either failure remembered.
                ok = decodeOpenJpeg(file, reduce, window) && ok;
                t1 = threadSeconds();
                theirs = r ? std::min(theirs, t1 - t0) : t1 - t0;
            }
            const char* modes[] = {"full", "reduce 2", "region 1024"};
            if (!ok) {
                std::printf("| %s | %s | failed | | |\n", path.filename().c_str(), modes[mode]);
                continue;
            }
            // The thread clock could read no time at all for a tiny file; the ratio is then
            // printed as 0.00 instead of dividing by zero.
            std::printf("| %s | %s | %.3f | %.3f | %.2f |\n", path.filename().c_str(), modes[mode],
                        ours, theirs, theirs > 0 ? ours / theirs : 0.0);
            std::fflush(stdout);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Both table modes are picked before the benchmark library sees the arguments, as they parse
    // their own options from argv[2] on.
    if (argc >= 2 && std::strcmp(argv[1], "--table") == 0) return runTable(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "--inprocess") == 0) return runInProcess(argc, argv);
    // Initialize takes its own flags, such as the filter and the repetitions, out of argv, so it
    // has to come before the benchmarks run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
