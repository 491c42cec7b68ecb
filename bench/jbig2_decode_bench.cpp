// JBIG2 decoding time against libjbig2dec, both in-process, on the same
// embedded streams: the eight CCITT pages, a 300 dpi text page and a 400 dpi
// newspaper-sized page (7200 x 9600, a real scan rendered bitonal), each coded
// by our encoder as a generic region (MQ and MMR) and as symbols (with the
// arithmetic and with the MMR bitmap coder; our encoder codes symbols
// arithmetically either way), a chart page whose symbol dictionary and text
// region use Huffman tables as other encoders write them, and halftone
// regions of a scan's gray levels, also placed off the page's bytes.
// Times are the best CPU times of a few runs; "ratio" is ours over libjbig2dec's.
// Run: build with -DPAPERON_BUILD_BENCH=ON (Release), then ./jbig2_decode_bench
// [page-name-filter]; JBIG2_DECODE_BENCH_REPS=N runs every row N times,
// JBIG2_DECODE_BENCH_HASH=1 adds a hash of our decoded page to each row,
// JBIG2_DECODE_BENCH_CHART="HEIGHTS MARKS" gives the chart page HEIGHTS
// height classes of MARKS marks each.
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
#include <random>
#include <string>
#include <vector>

#include "coders/context_buffer.h"
#include "coders/huffman_encoder.h"
#include "coders/mq_encoder.h"
#include "encode/region_encoders.h"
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

// A segment of page 1 referring to at most four others; a referred-to
// number takes one byte up to segment 256, two up to 65536, else four.
void addSegment(Bytes& out, uint32_t number, unsigned char type, const Bytes& data,
                const std::vector<uint32_t>& referred = {}) {
    put32(out, number);
    out.push_back(type);
    out.push_back(static_cast<unsigned char>(referred.size() << 5));
    for (uint32_t r : referred) {
        if (number > 65536)
            out.push_back(static_cast<unsigned char>(r >> 24)),
                out.push_back(static_cast<unsigned char>(r >> 16));
        if (number > 256) out.push_back(static_cast<unsigned char>(r >> 8));
        out.push_back(static_cast<unsigned char>(r));
    }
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

// The pattern dictionary: 17 patterns of 8 x 8, 0 to 64 black pixels of an
// ordered dither.
Bytes ditherDictionary() {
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
    return dictionary;
}

// A halftone region of grid rows [m0, m1) of the gray levels (gridWidth
// across), placed at (x, y) of the page.
Bytes halftoneRegion(unsigned long gridWidth, uint64_t m0, uint64_t m1, const Bytes& gray,
                     uint32_t x, uint32_t y) {
    // Gray-coded planes, most significant first: plane j is bit j XOR bit j + 1.
    MqBitmapCoder planes;
    const uint64_t stride = (gridWidth + 7) / 8, rows = m1 - m0;
    for (int j = 4; j >= 0; --j) {
        Bytes plane(stride * rows);
        for (uint64_t m = 0; m < rows; ++m)
            for (uint64_t n = 0; n < gridWidth; ++n) {
                uint32_t g = (255u - gray[(m0 + m) * gridWidth + n]) * kGrayMax / 255u;
                if (((g >> j) ^ (g >> (j + 1))) & 1)
                    plane[m * stride + n / 8] |= static_cast<unsigned char>(0x80 >> (n % 8));
            }
        planes.code(plane, gridWidth, rows, 0);
    }
    Bytes region;
    put32(region, static_cast<uint32_t>(gridWidth * kCell));
    put32(region, static_cast<uint32_t>(rows * kCell));
    put32(region, x), put32(region, y);
    region.push_back(0);  // operator OR
    region.push_back(0);  // MQ planes, template 0, no skip bitmap, OR, white
    put32(region, static_cast<uint32_t>(gridWidth)), put32(region, static_cast<uint32_t>(rows));
    put32(region, 0), put32(region, 0);
    region.push_back(kCell), region.push_back(0), region.push_back(0), region.push_back(0);
    Bytes coded = planes.finish();
    region.insert(region.end(), coded.begin(), coded.end());
    return region;
}

Bytes pageInformation(uint32_t width, uint32_t height, uint16_t striping) {
    Bytes page;
    put32(page, width), put32(page, height), put32(page, 0), put32(page, 0);
    page.push_back(0);
    page.push_back(static_cast<unsigned char>(striping >> 8));
    page.push_back(static_cast<unsigned char>(striping));
    return page;
}

// The region starts offset pixels from the page's left edge.
Bytes halftoneStream(unsigned long gridWidth, unsigned long gridHeight, const Bytes& gray,
                     uint32_t offset) {
    const uint32_t width = static_cast<uint32_t>(gridWidth * kCell);
    const uint32_t height = static_cast<uint32_t>(gridHeight * kCell);
    Bytes stream;
    addSegment(stream, 0, 48, pageInformation(width + offset, height, 0));
    addSegment(stream, 1, 16, ditherDictionary());
    addSegment(stream, 2, 22, halftoneRegion(gridWidth, 0, gridHeight, gray, offset, 0), {1});
    addSegment(stream, 3, 49, {});
    return stream;
}

// The same page as one of unknown height in stripes of stripeCells grid rows:
// each stripe a halftone region of its own, closed by an end-of-stripe
// segment, as a scanner that does not know the page's length writes it.
Bytes stripedHalftoneStream(unsigned long gridWidth, unsigned long gridHeight, const Bytes& gray,
                            uint64_t stripeCells) {
    const uint32_t width = static_cast<uint32_t>(gridWidth * kCell);
    const uint32_t stripeRows = static_cast<uint32_t>(stripeCells * kCell);
    Bytes stream;
    addSegment(stream, 0, 48, pageInformation(width, 0xFFFFFFFF, 0x8000 | stripeRows));
    addSegment(stream, 1, 16, ditherDictionary());
    uint32_t number = 2;
    for (uint64_t m = 0; m < gridHeight; m += stripeCells) {
        const uint64_t end = std::min<uint64_t>(gridHeight, m + stripeCells);
        const uint32_t top = static_cast<uint32_t>(m * kCell);
        addSegment(stream, number++, 22, halftoneRegion(gridWidth, m, end, gray, 0, top), {1});
        Bytes endRow;
        put32(endRow, static_cast<uint32_t>(end * kCell - 1));
        addSegment(stream, number++, 50, endRow);
    }
    addSegment(stream, number, 49, {});
    return stream;
}

// Huffman symbol streams, as other encoders write them (ours codes symbols
// arithmetically only): a symbol dictionary with standard tables whose height
// classes are MMR-coded collective bitmaps, and a text region with standard
// tables and its own symbol ID code, on a 1728 x 2339 chart page of many
// distinct marks (each a frame, a diagonal and seeded noise, 4 to 31 pixels
// wide and 12 to 23 rows high), every one placed at least once.
struct HuffmanCoder {
    JB2_Memory_S* memory = nullptr;
    JB2_Write_Data_S* write = nullptr;
    JB2_Huffman_Encoder_S* huffman = nullptr;
    JB2_Huffman_Table_S* tables[15] = {};
    Bytes out;
    HuffmanCoder() {
        JB2_Memory_New(&memory, allocate, nullptr, release, nullptr);
        JB2_Write_Data_New(&write, memory, appendBytes, &out, nullptr);
        JB2_Huffman_Encoder_New(&huffman, memory, write, nullptr);
    }
    // Table B.(number + 1).
    const JB2_Huffman_Table_S* standard(unsigned long number) {
        if (!tables[number])
            JB2_Huffman_Table_New_Standard(&tables[number], memory, number, nullptr);
        return tables[number];
    }
    void integer(unsigned long table, int64_t value, bool oob = false) {
        JB2_Huffman_Encoder_Integer(huffman, standard(table), value, oob);
    }
    void align() {
        const unsigned free = huffman->bits->freeBits;
        if (free != 8) JB2_Huffman_Encoder_Bits(huffman, 0, free);
    }
    void bytes(const Bytes& block) {
        for (unsigned char b : block) JB2_Huffman_Encoder_Bits(huffman, b, 8);
    }
    Bytes finish() {
        JB2_Huffman_Encoder_Delete(&huffman, memory);
        for (auto& t : tables)
            if (t) JB2_Huffman_Table_Delete(&t, memory);
        JB2_Write_Data_Delete(&write, memory);
        JB2_Memory_Delete(&memory);
        return out;
    }
};

constexpr unsigned long kB1 = 0, kB2 = 1, kB4 = 3, kB6 = 5, kB8 = 7, kB11 = 10;

struct Mark {
    uint64_t width, height;
    Bytes rows;  // (width + 7) / 8 bytes a row
    bool get(uint64_t x, uint64_t y) const {
        return (rows[y * ((width + 7) / 8) + x / 8] >> (7 - x % 8)) & 1;
    }
};

Mark makeMark(uint64_t w, uint64_t h, std::mt19937& rng) {
    Mark m{w, h, Bytes((w + 7) / 8 * h)};
    for (uint64_t y = 0; y < h; ++y)
        for (uint64_t x = 0; x < w; ++x)
            if (x == 0 || y == 0 || x + 1 == w || y + 1 == h || x * h == y * w || rng() % 4 == 0)
                m.rows[y * ((w + 7) / 8) + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
    return m;
}

// A height class side by side as one MMR bitmap.
Bytes collectiveMmr(const std::vector<Mark>& marks, uint64_t first, uint64_t end) {
    uint64_t total = 0;
    for (uint64_t i = first; i < end; ++i) total += marks[i].width;
    const uint64_t height = marks[first].height, stride = (total + 7) / 8;
    Bytes rows(stride * height);
    uint64_t x0 = 0;
    for (uint64_t i = first; i < end; ++i) {
        for (uint64_t y = 0; y < height; ++y)
            for (uint64_t x = 0; x < marks[i].width; ++x)
                if (marks[i].get(x, y))
                    rows[y * stride + (x0 + x) / 8] |=
                        static_cast<unsigned char>(0x80 >> ((x0 + x) % 8));
        x0 += marks[i].width;
    }
    JB2_Memory_S* memory = nullptr;
    JB2_Memory_New(&memory, allocate, nullptr, release, nullptr);
    Bytes out;
    JB2_Write_Data_S* write = nullptr;
    JB2_Write_Data_New(&write, memory, appendBytes, &out, nullptr);
    JB2_MMR_Encoder_S* mmr = nullptr;
    JB2_MMR_Encoder_New(&mmr, memory, total, height, 0, write, nullptr);
    for (uint64_t y = 0; y < height; ++y) JB2_MMR_Encoder_Add_Line(mmr, rows.data() + y * stride);
    JB2_MMR_Encoder_Delete(&mmr, memory);
    JB2_Write_Data_Delete(&write, memory);
    JB2_Memory_Delete(&memory);
    return out;
}

// The symbol ID code of n symbols: the shortest complete code, lengths L - 1
// and L, written as run codes of two one-bit lines.
void symbolIdCode(HuffmanCoder& c, uint64_t n, JB2_Huffman_Table_S** ids) {
    unsigned length = 0;
    while ((uint64_t{1} << length) < n) ++length;
    const uint64_t shorter = (uint64_t{1} << length) - n;
    const unsigned low = shorter ? length - 1 : 0;
    JB2_Huffman_Table_S* runs = nullptr;
    JB2_Huffman_Table_New(&runs, c.memory, nullptr);
    JB2_Huffman_Table_New(ids, c.memory, nullptr);
    for (unsigned code = 0; code < 35; ++code) {
        const unsigned prefix = code == low || code == length ? 1 : 0;
        JB2_Huffman_Table_Add_Entry(runs, c.memory, prefix, 0, code, nullptr);
        JB2_Huffman_Encoder_Bits(c.huffman, prefix, 4);
    }
    for (uint64_t i = 0; i < n; ++i)
        JB2_Huffman_Table_Add_Entry(*ids, c.memory, i < shorter ? length - 1 : length, 0,
                                    static_cast<int64_t>(i), nullptr);
    for (JB2_Huffman_Table_S* t : {runs, *ids}) {
        const int64_t lines = t == runs ? 35 : static_cast<int64_t>(n);
        JB2_Huffman_Table_Add_Entry(t, c.memory, 0, 32, -1, nullptr);
        JB2_Huffman_Table_Add_Entry(t, c.memory, 0, 32, lines, nullptr);
        JB2_Huffman_Table_Add_Entry(t, c.memory, 0, 0, 0, nullptr);
        JB2_Huffman_Table_Finalise(t, c.memory, nullptr);
    }
    for (uint64_t i = 0; i < n; ++i)
        JB2_Huffman_Encoder_Integer(c.huffman, runs, i < shorter ? length - 1 : length, 0);
    c.align();
    JB2_Huffman_Table_Delete(&runs, c.memory);
}

Bytes huffmanChartStream(unsigned heights, unsigned marksPerHeight) {
    constexpr uint32_t kWidth = 1728, kHeight = 2339;
    std::mt19937 rng(7);
    // Marks by height, each class by growing width (table B.2 has no negative
    // width deltas).
    std::vector<Mark> marks;
    std::vector<uint64_t> classStart;
    for (uint64_t h = 12; h < 12 + heights; ++h) {
        classStart.push_back(marks.size());
        std::vector<uint64_t> widths;
        for (unsigned i = 0; i < marksPerHeight; ++i) widths.push_back(4 + rng() % 28);
        std::sort(widths.begin(), widths.end());
        for (uint64_t w : widths) marks.push_back(makeMark(w, h, rng));
    }
    classStart.push_back(marks.size());
    const uint64_t n = marks.size();

    Bytes dictionary = {0, 1};  // SDHUFF, tables B.4, B.2, B.1
    put32(dictionary, static_cast<uint32_t>(n)), put32(dictionary, static_cast<uint32_t>(n));
    HuffmanCoder d;
    uint64_t height = 0;
    for (size_t k = 0; k + 1 < classStart.size(); ++k) {
        const uint64_t first = classStart[k], end = classStart[k + 1];
        d.integer(kB4, static_cast<int64_t>(marks[first].height - height));
        height = marks[first].height;
        int64_t width = 0;
        for (uint64_t i = first; i < end; ++i) {
            d.integer(kB2, static_cast<int64_t>(marks[i].width) - width);
            width = static_cast<int64_t>(marks[i].width);
        }
        d.integer(kB2, 0, true);
        const Bytes coded = collectiveMmr(marks, first, end);
        d.integer(kB1, static_cast<int64_t>(coded.size()));
        d.align();
        d.bytes(coded);
    }
    d.integer(kB1, 0), d.integer(kB1, static_cast<int64_t>(n));  // all exported
    Bytes coded = d.finish();
    dictionary.insert(dictionary.end(), coded.begin(), coded.end());

    // Lines of marks, top-left corners at (x, y), every mark at least once.
    struct Placed {
        uint64_t id;
        uint32_t x;
    };
    std::vector<std::pair<uint32_t, std::vector<Placed>>> lines;
    std::vector<uint64_t> order(n);
    for (uint64_t i = 0; i < n; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    uint64_t next = 0, instances = 0;
    for (uint32_t y = 4; y + 24 <= kHeight; y += 28) {
        std::vector<Placed> line;
        for (uint32_t x = 4 + static_cast<uint32_t>(rng() % 8);;) {
            const uint64_t id = next < n ? order[next] : rng() % n;
            if (x + marks[id].width + 4 > kWidth) break;
            line.push_back({id, x});
            ++next;
            x += static_cast<uint32_t>(marks[id].width) + 2 + static_cast<uint32_t>(rng() % 4);
        }
        instances += line.size();
        lines.emplace_back(y, std::move(line));
    }
    Bytes region;
    put32(region, kWidth), put32(region, kHeight), put32(region, 0), put32(region, 0);
    region.push_back(0);                          // OR
    region.push_back(0), region.push_back(0x11);  // SBHUFF, top-left corners, one strip
    region.push_back(0), region.push_back(0);     // tables B.6, B.8, B.11
    put32(region, static_cast<uint32_t>(instances));
    HuffmanCoder t;
    JB2_Huffman_Table_S* ids = nullptr;
    symbolIdCode(t, n, &ids);
    t.integer(kB11, 1);  // the strip T starts at -1
    int64_t stripT = -1, firstS = 0;
    for (const auto& [y, line] : lines) {
        t.integer(kB11, static_cast<int64_t>(y) - stripT);
        stripT = y;
        int64_t curS = 0;
        for (size_t i = 0; i < line.size(); ++i) {
            const Placed& p = line[i];
            if (i == 0) {
                t.integer(kB6, static_cast<int64_t>(p.x) - firstS);
                firstS = p.x;
            } else {
                t.integer(kB8, static_cast<int64_t>(p.x) - curS);
            }
            JB2_Huffman_Encoder_Integer(t.huffman, ids, static_cast<int64_t>(p.id), 0);
            curS = static_cast<int64_t>(p.x + marks[p.id].width - 1);
        }
        t.integer(kB8, 0, true);
    }
    JB2_Huffman_Table_Delete(&ids, t.memory);
    coded = t.finish();
    region.insert(region.end(), coded.begin(), coded.end());

    Bytes page;
    put32(page, kWidth), put32(page, kHeight), put32(page, 0), put32(page, 0);
    page.push_back(0), page.push_back(0), page.push_back(0);
    Bytes stream;
    addSegment(stream, 0, 48, page);
    addSegment(stream, 1, 0, dictionary);
    addSegment(stream, 2, 6, region, {1});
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
    std::string scan = std::string(scans ? scans : PAPERON_SOURCE_DIR "/tests/data") +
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
    // The chart page with Huffman-coded symbols: 1200 and 4800 marks in 12
    // height classes, and 4800 in 4 wider ones.
    std::vector<std::pair<unsigned, unsigned>> charts = {{12, 100}, {12, 400}, {4, 1200}};
    if (const char* shape = std::getenv("JBIG2_DECODE_BENCH_CHART")) {
        unsigned heights = 0, perHeight = 0;
        charts.clear();
        if (std::sscanf(shape, "%u %u", &heights, &perHeight) == 2 && heights > 0 &&
            heights <= 100 && perHeight > 0)
            charts.push_back({heights, perHeight});
    }
    for (auto [heights, perHeight] : charts) {
        const std::string name =
            "chart" + std::to_string(heights * perHeight) + "/" + std::to_string(heights);
        if (!filter.empty() && name.find(filter) == std::string::npos) continue;
        time(name, "text Huffman", huffmanChartStream(heights, perHeight), repsSet ? repsSet : 7);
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
        // The same page of unknown height in stripes of 128 and of 8 rows.
        for (uint64_t cells : {16, 1})
            time(std::string(g.name) + "/s" + std::to_string(cells * kCell), "halftone MQ",
                 stripedHalftoneStream(w, h, gray, cells), reps);
    }
    return 0;
}
