// JBIG2 decoding time against libjbig2dec, both in-process, on the same
// embedded streams: the eight CCITT pages, a 300 dpi text page and a 400 dpi
// newspaper-sized page (7200 x 9600, a real scan rendered bitonal), each coded
// by our encoder as a generic region (MQ and MMR) and as symbols (arithmetic:
// text regions with refinement; MMR: Huffman text regions), and halftone
// regions of a scan's gray levels, also placed off the page's bytes.
// Times are the best CPU times of a few runs; "ratio" is ours over libjbig2dec's.
// Run: build with -DPAPERON_BUILD_BENCH=ON (Release), then ./jbig2_decode_bench
// [page-name-filter]; JBIG2_DECODE_BENCH_REPS=N runs every row N times,
// JBIG2_DECODE_BENCH_HASH=1 adds a hash of our decoded page to each row.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "coders/context_buffer.h"
#include "coders/mq_encoder.h"
#include "jbig2/jbig2.h"
#include "support/data_io.h"
// libjbig2dec's header wants the standard headers above it.
#include <jbig2.h>

namespace {

using Bytes = std::vector<unsigned char>;

struct Page {
    std::string name;
    unsigned long width = 0, height = 0;
    Bytes rows;
};

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool readPbm(const std::string& path, Page* page) {
    Bytes data = readFile(path);
    std::string text(data.begin(), data.end());
    unsigned long w = 0, h = 0;
    if (std::sscanf(text.c_str(), "P4 %lu %lu", &w, &h) != 2) return false;
    size_t bytes = (w + 7) / 8 * h;
    if (w == 0 || h == 0 || data.size() < bytes) return false;
    page->width = w, page->height = h;
    page->rows.assign(data.end() - static_cast<long>(bytes), data.end());
    return true;
}

void* allocate(unsigned long size, void*) { return std::malloc(size); }
long release(void* p, void*) {
    std::free(p);
    return 0;
}
unsigned long collect(const unsigned char* b, unsigned long offset, unsigned long size,
                      void* param) {
    auto* out = static_cast<Bytes*>(param);
    if (out->size() < offset + size) out->resize(offset + size);
    std::copy(b, b + size, out->begin() + static_cast<long>(offset));
    return size;
}

struct Mode {
    const char* name;
    unsigned long coder, matching;
};

const Mode kModes[] = {
    {"generic MQ", JB2_BITMAP_CODER_ARITHMETIC, JB2_SYMBOL_MATCHING_NONE},
    {"generic MMR", JB2_BITMAP_CODER_MMR, JB2_SYMBOL_MATCHING_NONE},
    {"text MQ+ref", JB2_BITMAP_CODER_ARITHMETIC, JB2_SYMBOL_MATCHING_CLASS_BASED},
    {"text Huffman", JB2_BITMAP_CODER_MMR, JB2_SYMBOL_MATCHING_CLASS_BASED},
};

// One page coded losslessly as an embedded stream.
Bytes encode(const Page& page, const Mode& mode) {
    JB2_Handle_Compress h = nullptr;
    JB2_Compress_Start(&h, allocate, nullptr, release, nullptr, nullptr, nullptr);
    JB2_Compress_Set_Property(h, JB2_PROP_COMPRESS_WIDTH, page.width);
    JB2_Compress_Set_Property(h, JB2_PROP_COMPRESS_HEIGHT, page.height);
    JB2_Compress_Set_Property(h, JB2_PROP_COMPRESS_SYMBOL_MATCHING, mode.matching);
    JB2_Compress_Set_Property(h, JB2_PROP_COMPRESS_ENCODING_MODE, JB2_ENCODING_LOSSLESS);
    JB2_Compress_Set_Property(h, JB2_PROP_COMPRESS_BITMAP_CODER, mode.coder);
    unsigned long stride = (page.width + 7) / 8;
    for (unsigned long y = 0; y < page.height; ++y)
        JB2_Compress_Line(h, page.rows.data() + y * stride);
    JB2_Handle_Document d = nullptr;
    Bytes out;
    if (JB2_Compress_End(&h, &d) != 0) return out;
    JB2_Document_Export_Document(d, collect, &out, JB2_EXPORT_STREAM_FOR_PDF);
    JB2_Document_End(&d);
    return out;
}

struct Source {
    const Bytes* bytes;
};

unsigned long readSource(unsigned char* buffer, unsigned long offset, unsigned long size,
                         void* param) {
    const Bytes& b = *static_cast<Source*>(param)->bytes;
    if (offset >= b.size()) return 0;
    unsigned long n = std::min<unsigned long>(size, b.size() - offset);
    std::memcpy(buffer, b.data() + offset, n);
    return n;
}

struct Sum {
    unsigned long ones = 0;
};

// Black pixels of a packed row of width pixels (a table: the builtin is a
// library call on the baseline target).
unsigned long onesOf(const unsigned char* row, unsigned long width) {
    static const auto table = [] {
        std::array<unsigned char, 256> t{};
        for (unsigned v = 0; v < 256; ++v) t[v] = static_cast<unsigned char>((v & 1) + t[v >> 1]);
        return t;
    }();
    unsigned long n = 0;
    for (unsigned long i = 0; i < width / 8; ++i) n += table[row[i]];
    if (width % 8) n += table[row[width / 8] & (0xFF00u >> (width % 8)) & 0xFF];
    return n;
}

long countRow(const unsigned char* row, unsigned long, unsigned long width, unsigned long,
              void* param) {
    static_cast<Sum*>(param)->ones += onesOf(row, width);
    return 0;
}

// Decodes the stream's page through the public functions; the black pixel count.
long decodeOurs(const Bytes& stream, unsigned long* ones) {
    Source source{&stream};
    JB2_Handle_Document d = nullptr;
    long status = JB2_Document_Start(&d, allocate, nullptr, release, nullptr, readSource, &source,
                                     nullptr, nullptr);
    Sum sum;
    if (status == 0) status = JB2_Document_Set_Page(d, 0);
    if (status == 0) status = JB2_Document_Decompress_Page(d, 1, 1, countRow, &sum, 0, 0, 0, 0);
    if (d) JB2_Document_End(&d);
    *ones = sum.ones;
    return status;
}

// FNV-1a over our decoded page's rows (untimed): two builds' pages compared
// when JBIG2_DECODE_BENCH_HASH is set.
long hashRow(const unsigned char* row, unsigned long, unsigned long width, unsigned long,
             void* param) {
    auto* h = static_cast<uint64_t*>(param);
    for (unsigned long i = 0; i < (width + 7) / 8; ++i) {
        unsigned char b = row[i];
        if (i == width / 8) b = static_cast<unsigned char>(b & (0xFF00u >> (width % 8)));
        *h = (*h ^ b) * 0x100000001b3u;
    }
    return 0;
}

uint64_t pageHash(const Bytes& stream) {
    Source source{&stream};
    JB2_Handle_Document d = nullptr;
    uint64_t h = 0xcbf29ce484222325u;
    if (JB2_Document_Start(&d, allocate, nullptr, release, nullptr, readSource, &source, nullptr,
                           nullptr) == 0 &&
        JB2_Document_Set_Page(d, 0) == 0)
        JB2_Document_Decompress_Page(d, 1, 1, hashRow, &h, 0, 0, 0, 0);
    if (d) JB2_Document_End(&d);
    return h;
}

void quiet(void*, const char*, Jbig2Severity, uint32_t) {}

long decodeJbig2dec(const Bytes& stream, unsigned long* ones) {
    Jbig2Ctx* ctx = jbig2_ctx_new(nullptr, JBIG2_OPTIONS_EMBEDDED, nullptr, quiet, nullptr);
    jbig2_data_in(ctx, stream.data(), stream.size());
    jbig2_complete_page(ctx);
    Jbig2Image* image = jbig2_page_out(ctx);
    long status = image ? 0 : -1;
    *ones = 0;
    if (image) {
        for (uint32_t y = 0; y < image->height; ++y)
            *ones += onesOf(image->data + y * image->stride, image->width);
        jbig2_release_page(ctx, image);
    }
    jbig2_ctx_free(ctx);
    return status;
}

double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Process CPU time, the best of reps runs: the machine is shared.
template <typename F>
double bestMs(int reps, F f) {
    double best = 1e300;
    for (int r = 0; r < reps; ++r) {
        double start = cpuMs();
        f();
        best = std::min(best, cpuMs() - start);
    }
    return best;
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// Halftone streams: a real scan's gray levels as a grid of 8 x 8 cells, each
// drawn with one of 17 dither patterns (0 to 64 black pixels), coded as MQ
// bit planes over an MQ-coded pattern dictionary, as an embedded stream.
constexpr unsigned kCell = 8;
constexpr uint32_t kGrayMax = 16;

bool readPgm(const std::string& path, unsigned long* w, unsigned long* h, Bytes* gray) {
    Bytes data = readFile(path);
    std::string text(data.begin(), data.end());
    unsigned long maxValue = 0;
    if (std::sscanf(text.c_str(), "P5 %lu %lu %lu", w, h, &maxValue) != 3 || maxValue != 255)
        return false;
    if (*w == 0 || *h == 0 || data.size() < *w * *h) return false;
    gray->assign(data.end() - static_cast<long>(*w * *h), data.end());
    return true;
}

void put32(Bytes& b, uint32_t v) {
    for (int k = 24; k >= 0; k -= 8) b.push_back(static_cast<unsigned char>(v >> k));
}

// A segment of page 1 whose referred-to segments are numbered below 256.
void addSegment(Bytes& out, uint32_t number, unsigned char type, const Bytes& data,
                const std::vector<uint32_t>& referred = {}) {
    put32(out, number);
    out.push_back(type);
    out.push_back(static_cast<unsigned char>(referred.size() << 5));
    for (uint32_t r : referred) out.push_back(static_cast<unsigned char>(r));
    out.push_back(1);
    put32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

unsigned long appendBytes(const unsigned char* b, unsigned long offset, unsigned long size,
                          void* param) {
    return collect(b, offset, size, param);
}

// MQ-codes bitmaps (rows of (width + 7) / 8 bytes) one after another on one
// coder, template 0; offset < 0 codes pattern lines (A1 at offset, 0).
struct MqBitmapCoder {
    JB2_Memory_S* memory = nullptr;
    JB2_MQ_Encoder_S* mq = nullptr;
    Bytes out;
    MqBitmapCoder() {
        JB2_Memory_New(&memory, allocate, nullptr, release, nullptr);
        JB2_Write_Data_S* write = nullptr;
        JB2_Write_Data_New(&write, memory, appendBytes, &out, nullptr);
        JB2_MQ_Encoder_New(&mq, memory, kJB2ContextCount, 0, write, nullptr);
        JB2_Write_Data_Delete(&write, memory);
    }
    void code(const Bytes& rows, uint64_t width, uint64_t height, long offset) {
        JB2_Context_Buffer_S* buffer = nullptr;
        JB2_Context_Buffer_New(&buffer, memory, width, height, 0, 1, nullptr, nullptr, nullptr);
        const uint64_t stride = (width + 7) / 8;
        for (uint64_t y = 0; y < height; ++y) {
            const unsigned char* row = rows.data() + y * stride;
            JB2_Context_Buffer_Set_Line(buffer, row);
            for (uint64_t x = 0; x < width; ++x) {
                unsigned long ctx = offset < 0
                                        ? JB2_Context_Buffer_Get_Pattern_Ctx(buffer, x, offset)
                                        : JB2_Context_Buffer_Get_Ctx(buffer, x);
                JB2_MQ_Encoder_Store_Bit(mq, kJB2ContextGeneric + ctx,
                                         (row[x / 8] >> (7 - x % 8)) & 1);
            }
            if (y + 1 < height) JB2_Context_Buffer_Next_Line(buffer);
        }
        JB2_Context_Buffer_Delete(&buffer, memory);
    }
    Bytes finish() {
        JB2_MQ_Encoder_Delete(&mq, memory);
        JB2_Memory_Delete(&memory);
        return out;
    }
};

// The region starts offset pixels from the page's left edge.
Bytes halftoneStream(unsigned long gridWidth, unsigned long gridHeight, const Bytes& gray,
                     uint32_t offset) {
    static const unsigned char kBayer[8][8] = {
        {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
        {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
        {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
        {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
    const uint64_t patternsWidth = (kGrayMax + 1) * kCell, patternsStride = patternsWidth / 8;
    Bytes collective(patternsStride * kCell);
    for (uint32_t g = 0; g <= kGrayMax; ++g)
        for (unsigned y = 0; y < kCell; ++y)
            for (unsigned x = 0; x < kCell; ++x)
                if (kBayer[y][x] < 4 * g) {
                    uint64_t px = g * kCell + x;
                    collective[y * patternsStride + px / 8] |=
                        static_cast<unsigned char>(0x80 >> (px % 8));
                }
    MqBitmapCoder patterns;
    patterns.code(collective, patternsWidth, kCell, -static_cast<long>(kCell));
    Bytes dictionary = {0, kCell, kCell};
    put32(dictionary, kGrayMax);
    Bytes coded = patterns.finish();
    dictionary.insert(dictionary.end(), coded.begin(), coded.end());

    // Gray-coded planes, most significant first: plane j is bit j XOR bit j + 1.
    MqBitmapCoder planes;
    const uint64_t stride = (gridWidth + 7) / 8;
    for (int j = 4; j >= 0; --j) {
        Bytes plane(stride * gridHeight);
        for (uint64_t m = 0; m < gridHeight; ++m)
            for (uint64_t n = 0; n < gridWidth; ++n) {
                uint32_t g = (255u - gray[m * gridWidth + n]) * kGrayMax / 255u;
                if (((g >> j) ^ (g >> (j + 1))) & 1)
                    plane[m * stride + n / 8] |= static_cast<unsigned char>(0x80 >> (n % 8));
            }
        planes.code(plane, gridWidth, gridHeight, 0);
    }
    const uint32_t width = static_cast<uint32_t>(gridWidth * kCell);
    const uint32_t height = static_cast<uint32_t>(gridHeight * kCell);
    Bytes region;
    put32(region, width), put32(region, height), put32(region, offset), put32(region, 0);
    region.push_back(0);  // operator OR
    region.push_back(0);  // MQ planes, template 0, no skip bitmap, OR, white
    put32(region, static_cast<uint32_t>(gridWidth)),
        put32(region, static_cast<uint32_t>(gridHeight));
    put32(region, 0), put32(region, 0);
    region.push_back(kCell), region.push_back(0), region.push_back(0), region.push_back(0);
    coded = planes.finish();
    region.insert(region.end(), coded.begin(), coded.end());

    Bytes page;
    put32(page, width + offset), put32(page, height), put32(page, 0), put32(page, 0);
    page.push_back(0), page.push_back(0), page.push_back(0);
    Bytes stream;
    addSegment(stream, 0, 48, page);
    addSegment(stream, 1, 16, dictionary);
    addSegment(stream, 2, 22, region, {1});
    addSegment(stream, 3, 49, {});
    return stream;
}

}  // namespace

int main(int argc, char** argv) {
    std::string filter = argc > 1 ? argv[1] : "";
    std::string dir = std::filesystem::temp_directory_path() / "jbig2_decode_bench";
    std::filesystem::create_directories(dir);
    std::vector<Page> pages;
    auto add = [&](const std::string& name, const std::string& make) {
        if (!filter.empty() && name.find(filter) == std::string::npos &&
            !(name == "tile400" && std::string("news400").find(filter) != std::string::npos))
            return;
        Page p;
        p.name = name;
        std::string pbm = dir + "/" + name + ".pbm";
        if ((std::filesystem::exists(pbm) || run(make + " 2>/dev/null")) && readPbm(pbm, &p))
            pages.push_back(p);
        else
            std::printf("%s: could not be made\n", name.c_str());
    };
    for (int i = 1; i <= 8; ++i)
        add("ccitt" + std::to_string(i), "jbgtopbm /usr/share/jbigkit-testdata/ccitt" +
                                             std::to_string(i) + ".jbg " + dir + "/ccitt" +
                                             std::to_string(i) + ".pbm");
    // ImageMagick's policy refuses @file text, so the shell hands it over.
    add("text300",
        "convert -size 2480x3508 xc:white -font DejaVu-Sans -pointsize 34 -fill black "
        "-annotate +150+200 \"$(head -c 7000 /usr/share/common-licenses/GPL-3 | fold -s -w 110)\" "
        "-monochrome " +
            dir + "/text300.pbm");
    // A real scan at 2400 x 3200, three by three: 7200 x 9600 of print.
    const char* scans = std::getenv("PAPERON_TESTDATA");
    std::string scan = std::string(scans ? scans : "/work/shared/testdata") +
                       "/scans/dev02_ruempler_gartenbau_1882_0018.jpg";
    add("tile400", "convert " + scan +
                       " -colorspace Gray -resize 2400x3200! -threshold 55% -monochrome " + dir +
                       "/tile400.pbm");
    if (!pages.empty() && pages.back().name == "tile400") {
        Page tile = pages.back();
        pages.pop_back();
        Page news;
        news.name = "news400";
        news.width = tile.width * 3, news.height = tile.height * 3;
        unsigned long stride = tile.width / 8;
        for (unsigned long y = 0; y < news.height; ++y)
            for (int k = 0; k < 3; ++k)
                news.rows.insert(
                    news.rows.end(),
                    tile.rows.begin() + static_cast<long>(y % tile.height * stride),
                    tile.rows.begin() + static_cast<long>((y % tile.height + 1) * stride));
        pages.push_back(news);
    }
    std::printf("%-8s %-13s %9s %9s %9s %6s\n", "page", "stream", "bytes", "ours ms", "jbig2dec",
                "ratio");
    auto time = [](const std::string& page, const char* stream, const Bytes& bytes, int reps) {
        unsigned long ours = 0, theirs = 0;
        long so = 0, st = 0;
        double ms = 1e300, peer = 1e300;
        // Alternating runs: the load of a shared machine hits both alike.
        for (int r = 0; r < reps; ++r) {
            ms = std::min(ms, bestMs(1, [&] { so = decodeOurs(bytes, &ours); }));
            peer = std::min(peer, bestMs(1, [&] { st = decodeJbig2dec(bytes, &theirs); }));
        }
        std::printf("%-8s %-13s %9zu %9.1f %9.1f %6.2f", page.c_str(), stream, bytes.size(), ms,
                    peer, ms / peer);
        if (std::getenv("JBIG2_DECODE_BENCH_HASH"))
            std::printf("  %016llx", static_cast<unsigned long long>(pageHash(bytes)));
        std::printf("%s\n", so != 0 || st != 0 || ours != theirs ? "  (decodes differ!)" : "");
        std::fflush(stdout);
    };
    // JBIG2_DECODE_BENCH_REPS sets the runs of every row (more on a busy machine).
    const char* repsText = std::getenv("JBIG2_DECODE_BENCH_REPS");
    const int repsSet = repsText ? std::max(1, std::atoi(repsText)) : 0;
    for (const Page& p : pages) {
        int reps = repsSet ? repsSet : p.width * p.height > 20000000 ? 2 : 5;
        for (const Mode& m : kModes) time(p.name, m.name, encode(p, m), reps);
    }
    // Halftone pages of the 300 dpi and the 7200 x 9600 page's sizes, in 8 x 8 cells.
    struct Grid {
        const char* name;
        unsigned long width, height;
    };
    for (Grid g : {Grid{"ht300", 310, 438}, Grid{"ht400", 900, 1200}}) {
        if (!filter.empty() && std::string(g.name).find(filter) == std::string::npos) continue;
        std::string pgm = dir + "/" + g.name + ".pgm";
        unsigned long w = 0, h = 0;
        Bytes gray;
        if (!(std::filesystem::exists(pgm) ||
              run("convert " + scan + " -colorspace Gray -resize " + std::to_string(g.width) + "x" +
                  std::to_string(g.height) + "! " + pgm + " 2>/dev/null")) ||
            !readPgm(pgm, &w, &h, &gray) || w != g.width || h != g.height) {
            std::printf("%s: could not be made\n", g.name);
            continue;
        }
        const int reps = repsSet ? repsSet : g.width > 500 ? 3 : 7;
        time(g.name, "halftone MQ", halftoneStream(w, h, gray, 0), reps);
        // The same region 3 pixels into the page: its cells off the page's bytes.
        time(std::string(g.name) + "+3", "halftone MQ", halftoneStream(w, h, gray, 3), reps);
    }
    return 0;
}
