// T.6 (MMR) decoding of a 600 dpi A4 page against libtiff's group 4 reader,
// both in-process on the same strip: the page is a real scan (the brochure)
// thresholded and enlarged to 4960 x 7016, coded once by libtiff. Ours is
// timed through the decoder core (rows painted into a packed page, as
// libtiff fills its strip) and through JPM_Decode_fax_buffer (rows copied
// and handed to a line callback); the bitmaps are compared first.
// Run: build with -DPAPERON_BUILD_BENCH=ON (Release), then ./mrc_t6_decode_bench.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "mrc/decoders.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Test page shared by the three benchmarks. It is 4960 pixels wide, exactly 620 bytes per row, so
// rows carry no padding bits and the decoded bitmaps can be compared byte for byte.
struct Page {
    uint32_t width = 4960, height = 7016;
    uint64_t stride = (4960 + 7) / 8;
    Bytes bits;        // 1 = black
    Bytes g4;          // the strip as libtiff stored it
    std::string tiff;  // the file libtiff reads back
};

// Built on the first call and kept for the whole run, so the scan is read, thresholded and coded
// once. A benchmark must call this before its timing loop; CheckSame does that.
Page& page() {
    static Page p = [] {
        Page p;
        const std::string scan =
            std::string(PAPERON_SOURCE_DIR) + "/tests/data/scans/dev01_linnsequencer_brochure.jpg";
        cv::Mat grey = cv::imread(scan, cv::IMREAD_GRAYSCALE);
        if (grey.empty()) throw std::runtime_error("cannot read " + scan);
        cv::resize(grey, grey, cv::Size(static_cast<int>(p.width), static_cast<int>(p.height)), 0,
                   0, cv::INTER_LINEAR);
        p.bits.assign(p.stride * p.height, 0);
        // Pixel x goes to byte x / 8, highest bit first: x = 10 sets 0x20 in byte 1.
        for (uint32_t y = 0; y < p.height; ++y)
            for (uint32_t x = 0; x < p.width; ++x)
                if (grey.at<unsigned char>(static_cast<int>(y), static_cast<int>(x)) < 140)
                    p.bits[y * p.stride + x / 8] |= static_cast<unsigned char>(0x80u >> (x % 8));
        char name[] = "/tmp/mrc_t6_bench_XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) throw std::runtime_error("mkstemp");
        p.tiff = name;
        TIFF* out = TIFFOpen(name, "w");
        TIFFSetField(out, TIFFTAG_IMAGEWIDTH, p.width);
        TIFFSetField(out, TIFFTAG_IMAGELENGTH, p.height);
        TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
        // Zero is white here, which matches the 1 = black rows in `bits`; they can be written
        // without inverting.
        TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        // The whole page is one strip, so strip 0 read back below holds all of the coded data, and
        // DecodeLibtiff needs a single call.
        TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, p.height);
        TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        for (uint32_t y = 0; y < p.height; ++y) TIFFWriteScanline(out, &p.bits[y * p.stride], y, 0);
        TIFFClose(out);
        TIFF* in = TIFFOpen(name, "r");
        p.g4.resize(static_cast<size_t>(TIFFGetStrileByteCount(in, 0)));
        // The raw read returns the coded bytes without decoding them; they are the input for both
        // of our decoders.
        TIFFReadRawStrip(in, 0, p.g4.data(), static_cast<tmsize_t>(p.g4.size()));
        TIFFClose(in);
        std::fprintf(stderr, "page %ux%u, G4 strip %zu bytes\n", p.width, p.height, p.g4.size());
        return p;
    }();
    return p;
}

void* Alloc(size_t size, void*) { return std::malloc(size); }
long Free(void* block, void*) {
    std::free(block);
    return 0;
}

// Paints each run list into a packed page, black runs as 1 bits.
struct Painter {
    unsigned char* bits;
    uint64_t stride, width;
};

// Sets bits from `from` up to but not including `to`, highest bit first. For 3 to 18 the head mask
// is 0x1F in byte 0, byte 1 is filled, and the tail mask is 0xC0 in byte 2: 5 + 8 + 2 = 15 bits.
void SetBits(unsigned char* row, uint64_t from, uint64_t to) {
    if (from >= to) return;
    const uint64_t first = from / 8, last = (to - 1) / 8;
    const unsigned char head = static_cast<unsigned char>(0xFFu >> (from % 8));
    const unsigned char tail = static_cast<unsigned char>(0xFFu << (7 - (to - 1) % 8));
    // Within one byte the two masks must be combined: 2 to 5 gives 0x3F & 0xF8 = 0x38. This return
    // also keeps the memset length below from wrapping round.
    if (first == last) {
        row[first] |= head & tail;
        return;
    }
    row[first] |= head;
    std::memset(row + first + 1, 0xFF, last - first - 1);
    row[last] |= tail;
}

// Runs alternate white and black, starting with white, so odd indexes are painted; a row that
// begins black needs a first run of 0. The runs must add up to at least the width, since nothing
// else ends the loop. Runs 100, 20, 4840 paint pixels 100 to 119.
long PaintRow(const uint32_t* runs, uint64_t row, void* param) {
    auto& p = *static_cast<Painter*>(param);
    unsigned char* out = p.bits + row * p.stride;
    std::memset(out, 0, p.stride);
    uint64_t x = 0;
    for (uint64_t i = 0; x < p.width; ++i) {
        const uint64_t start = x;
        x += runs[i];
        if (i & 1) SetBits(out, start, x);
    }
    return 0;
}

// The core is given each byte with its bits in reverse order, unlike JPM_Decode_fax_buffer, which
// gets the strip as stored. The reversal and the clearing of the bitmap are part of the measured
// time.
long DecodeOurs(const Page& p, Bytes* bits) {
    Bytes reversed(p.g4.size());
    for (size_t i = 0; i < p.g4.size(); ++i) {
        unsigned b = p.g4[i];
        // Swaps nibbles, then pairs, then single bits: 0x01 becomes 0x10, 0x40, then 0x80.
        b = (b & 0xF0) >> 4 | (b & 0x0F) << 4;
        b = (b & 0xCC) >> 2 | (b & 0x33) << 2;
        b = (b & 0xAA) >> 1 | (b & 0x55) << 1;
        reversed[i] = static_cast<unsigned char>(b);
    }
    bits->assign(p.stride * p.height, 0);
    Painter painter{bits->data(), p.stride, p.width};
    JPM_Fax_Decode_Params_S params{};
    params.size = reversed.size();
    params.data = reversed.data();
    params.width = p.width;
    params.height = p.height;
    params.fax_type = JPM_FAX_TYPE_T6;
    params.row = PaintRow;
    params.row_param = &painter;
    params.alloc = Alloc;
    params.free = Free;
    return JPM_Fax_Decode_Image(&params);
}

// Opens the file on every call, so the time includes opening it and reading the strip. Anything
// short of the full 4,349,920 bytes counts as failure.
long DecodeLibtiff(const Page& p, Bytes* bits) {
    TIFF* in = TIFFOpen(p.tiff.c_str(), "r");
    bits->assign(p.stride * p.height, 0);
    const tmsize_t n =
        TIFFReadEncodedStrip(in, 0, bits->data(), static_cast<tmsize_t>(bits->size()));
    TIFFClose(in);
    return n == static_cast<tmsize_t>(bits->size()) ? 0 : -1;
}

// Both decoders must reproduce the source bitmap, not just agree with each other. The flag is set
// only after success, and the decoding here stays outside the timing loops.
void CheckSame() {
    static bool checked = false;
    if (checked) return;
    Bytes ours, theirs;
    if (DecodeOurs(page(), &ours) != 0 || DecodeLibtiff(page(), &theirs) != 0 ||
        ours != page().bits || theirs != page().bits)
        throw std::runtime_error("decoded pages differ");
    checked = true;
}

void BM_T6_Ours(benchmark::State& state) {
    CheckSame();
    Bytes bits;
    for (auto _ : state) benchmark::DoNotOptimize(DecodeOurs(page(), &bits));
    // The rate counts decoded bitmap bytes, not coded ones, as in the other two benchmarks, so the
    // figures compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page().bits.size()));
}
BENCHMARK(BM_T6_Ours)->Unit(benchmark::kMillisecond);

// Drops the line, so that the benchmark measures decoding and delivery but no work on the
// receiving side.
long TakeLine(const unsigned char*, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, void*) {
    return 0;
}

void BM_T6_Ours_LineCallback(benchmark::State& state) {
    CheckSame();
    JPM_Memory_S* memory = nullptr;
    // One memory handle serves all iterations; creating and deleting it is not timed.
    JPM_Memory_New(&memory, JPM_Memory_Standard_Callback_Alloc, nullptr,
                   JPM_Memory_Standard_Callback_Free, nullptr);
    const Page& p = page();
    for (auto _ : state)
        benchmark::DoNotOptimize(JPM_Decode_fax_buffer(memory, p.g4.data(), p.g4.size(),
                                                       p.g4.size(), p.width, p.height, 0, 0,
                                                       JPM_CODER_T6_MMR, 20, TakeLine, nullptr));
    JPM_Memory_Delete(&memory);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.bits.size()));
}
BENCHMARK(BM_T6_Ours_LineCallback)->Unit(benchmark::kMillisecond);

void BM_T6_Libtiff(benchmark::State& state) {
    CheckSame();
    Bytes bits;
    for (auto _ : state) benchmark::DoNotOptimize(DecodeLibtiff(page(), &bits));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page().bits.size()));
}
BENCHMARK(BM_T6_Libtiff)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The file can go only now, because DecodeLibtiff reopens it in every iteration.
    std::remove(page().tiff.c_str());
    return 0;
}
