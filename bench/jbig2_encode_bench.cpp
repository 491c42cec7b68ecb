// JBIG2 encoder: time, size and peak memory per page of a lossless generic
// region (MQ and MMR), lossless symbol coding (class-based and sequential)
// and lossy class-based symbol coding, on the eight CCITT test pages, a
// rendered 300 dpi text page and a 7200 x 9600 page (a real scan at
// 2400 x 3200, three by three), against group 4 (libtiff's ppm2tiff) and
// JBIG1 (jbigkit's pbmtojbg). Our encoder is timed in-process; the peers as
// whole command runs (wall time), process start included, so their times
// are an upper bound; ours are process CPU times. Peak memory is the most
// the encoder held at once through its allocation callbacks (the caller's
// page rows not counted).
#include <algorithm>
#include <chrono>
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

#include "jbig2/jbig2.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Page {
    std::string name;
    unsigned long width = 0, height = 0;
    std::vector<unsigned char> rows;
};

std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), {});
}

bool readPbm(const std::string& path, Page* page) {
    std::vector<unsigned char> data = readFile(path);
    std::string text(data.begin(), data.end());
    unsigned long w = 0, h = 0;
    int consumed = 0;
    if (std::sscanf(text.c_str(), "P4 %lu %lu%n", &w, &h, &consumed) != 2) return false;
    size_t bytes = (w + 7) / 8 * h;
    if (w == 0 || h == 0 || data.size() < bytes) return false;
    page->width = w, page->height = h;
    page->rows.assign(data.end() - static_cast<long>(bytes), data.end());
    return true;
}

// Blocks carry their size in front, so the live and peak totals can be kept.
struct Usage {
    uint64_t live = 0, peak = 0;
};
Usage usage;
constexpr size_t kHeader = 16;

void* allocate(unsigned long size, void*) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!block) return nullptr;
    std::memcpy(block, &size, sizeof size);
    usage.live += size;
    usage.peak = std::max(usage.peak, usage.live);
    return block + kHeader;
}
long release(void* p, void*) {
    if (!p) return 0;
    unsigned char* block = static_cast<unsigned char*>(p) - kHeader;
    unsigned long size = 0;
    std::memcpy(&size, block, sizeof size);
    usage.live -= size;
    std::free(block);
    return 0;
}
unsigned long collect(const unsigned char* b, unsigned long offset, unsigned long size,
                      void* param) {
    auto* out = static_cast<std::vector<unsigned char>*>(param);
    if (out->size() < offset + size) out->resize(offset + size);
    std::copy(b, b + size, out->begin() + static_cast<long>(offset));
    return size;
}

struct Mode {
    const char* name;
    unsigned long coder, matching, lossy;
};

const Mode kModes[] = {
    {"MQ", JB2_BITMAP_CODER_ARITHMETIC, JB2_SYMBOL_MATCHING_NONE, JB2_ENCODING_LOSSLESS},
    {"MMR", JB2_BITMAP_CODER_MMR, JB2_SYMBOL_MATCHING_NONE, JB2_ENCODING_LOSSLESS},
    {"sym", JB2_BITMAP_CODER_ARITHMETIC, JB2_SYMBOL_MATCHING_CLASS_BASED, JB2_ENCODING_LOSSLESS},
    {"seq", JB2_BITMAP_CODER_ARITHMETIC, JB2_SYMBOL_MATCHING_SEQUENTIAL, JB2_ENCODING_LOSSLESS},
    {"lossy", JB2_BITMAP_CODER_ARITHMETIC, JB2_SYMBOL_MATCHING_CLASS_BASED, JB2_ENCODING_LOSSY},
};

// With JBIG2_ENCODE_BENCH_OUTPUT naming a folder, each page's stream is kept
// there as <page>-<mode>.jb2, so two builds' outputs can be compared with cmp.
// JBIG2_ENCODE_BENCH_PAGES and JBIG2_ENCODE_BENCH_MODES (comma-separated
// names) restrict a run, e.g. to news400 and sym under a profiler.
size_t encode(const Page& page, const Mode& mode) {
    JB2_Handle_Compress h = nullptr;
    JB2_Compress_Start(&h, allocate, nullptr, release, nullptr, nullptr, nullptr);
    JB2_Compress_Set_Property(h, JB2_PROP_COMPRESS_WIDTH, page.width);
    JB2_Compress_Set_Property(h, JB2_PROP_COMPRESS_HEIGHT, page.height);
    JB2_Compress_Set_Property(h, JB2_PROP_COMPRESS_SYMBOL_MATCHING, mode.matching);
    JB2_Compress_Set_Property(h, JB2_PROP_COMPRESS_ENCODING_MODE, mode.lossy);
    JB2_Compress_Set_Property(h, JB2_PROP_COMPRESS_BITMAP_CODER, mode.coder);
    unsigned long stride = (page.width + 7) / 8;
    for (unsigned long y = 0; y < page.height; ++y)
        JB2_Compress_Line(h, page.rows.data() + y * stride);
    JB2_Handle_Document d = nullptr;
    if (JB2_Compress_End(&h, &d) != 0) return 0;
    std::vector<unsigned char> out;
    JB2_Document_Export_Document(d, collect, &out, JB2_EXPORT_STREAM_FOR_PDF);
    JB2_Document_End(&d);
    if (const char* keep = std::getenv("JBIG2_ENCODE_BENCH_OUTPUT")) {
        std::ofstream file(std::string(keep) + "/" + page.name + "-" + mode.name + ".jb2",
                           std::ios::binary);
        file.write(reinterpret_cast<const char*>(out.data()),
                   static_cast<std::streamsize>(out.size()));
    }
    return out.size();
}

// Process CPU time: the machine is shared, and wall time would count the others' load.
double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// True when `name` is in the comma-separated list of the variable, or it is unset.
bool chosen(const char* variable, const std::string& name) {
    const char* list = std::getenv(variable);
    if (!list) return true;
    const std::string padded = std::string(",") + list + ",";
    return padded.find("," + name + ",") != std::string::npos;
}

double millisecondsOf(const std::string& command) {
    auto start = Clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
    std::string dir = std::filesystem::temp_directory_path() / "jbig2_encode_bench";
    std::filesystem::create_directories(dir);
    std::vector<Page> pages;
    for (int i = 1; i <= 8; ++i) {
        if (!chosen("JBIG2_ENCODE_BENCH_PAGES", "ccitt" + std::to_string(i))) continue;
        std::string pbm = dir + "/ccitt" + std::to_string(i) + ".pbm";
        std::string make =
            "jbgtopbm /usr/share/jbigkit-testdata/ccitt" + std::to_string(i) + ".jbg " + pbm;
        Page p;
        p.name = "ccitt" + std::to_string(i);
        if (std::system(make.c_str()) == 0 && readPbm(pbm, &p)) pages.push_back(p);
    }
    std::string text = dir + "/text300.pbm";
    // ImageMagick's policy refuses @file text, so the shell hands it over.
    std::string draw =
        "convert -size 2480x3508 xc:white -font DejaVu-Sans -pointsize 34 -fill black "
        "-annotate +150+200 \"$(head -c 7000 /usr/share/common-licenses/GPL-3 | fold -s -w 110)\" "
        "-monochrome " +
        text + " 2>/dev/null";
    Page t;
    t.name = "text300";
    if (chosen("JBIG2_ENCODE_BENCH_PAGES", t.name) && std::system(draw.c_str()) == 0 &&
        readPbm(text, &t))
        pages.push_back(t);
    const char* testdata = std::getenv("PAPERON_TESTDATA");
    std::string scan = std::string(testdata ? testdata : PAPERON_SOURCE_DIR "/tests/data") +
                       "/scans/dev02_ruempler_gartenbau_1882_0018.jpg";
    Page tile;
    if (chosen("JBIG2_ENCODE_BENCH_PAGES", "news400") &&
        std::system(("convert " + scan +
                     " -colorspace Gray -resize 2400x3200! -threshold 55% -monochrome " + dir +
                     "/tile400.pbm 2>/dev/null")
                        .c_str()) == 0 &&
        readPbm(dir + "/tile400.pbm", &tile)) {
        Page news;
        news.name = "news400";
        news.width = tile.width * 3, news.height = tile.height * 3;
        const unsigned long stride = tile.width / 8;
        for (unsigned long y = 0; y < news.height; ++y)
            for (int k = 0; k < 3; ++k) {
                auto row = tile.rows.begin() + static_cast<long>(y % tile.height * stride);
                news.rows.insert(news.rows.end(), row, row + static_cast<long>(stride));
            }
        pages.push_back(news);
        // The peers read the page from a file.
        std::ofstream out(dir + "/news400.pbm", std::ios::binary);
        out << "P4 " << news.width << " " << news.height << "\n";
        out.write(reinterpret_cast<const char*>(news.rows.data()),
                  static_cast<std::streamsize>(news.rows.size()));
    }
    std::printf("%-8s", "page");
    for (const Mode& m : kModes)
        std::printf(" %9s %7s %6s", (std::string(m.name) + " B").c_str(), "ms", "MB");
    std::printf(" %9s %7s %9s\n", "G4 B", "G4 ms*", "JBIG1 B");
    for (const Page& p : pages) {
        std::string pbm = dir + "/" + p.name + ".pbm";
        std::printf("%-8s", p.name.c_str());
        for (const Mode& m : kModes) {
            if (!chosen("JBIG2_ENCODE_BENCH_MODES", m.name)) {
                std::printf(" %9s %7s %6s", "-", "-", "-");
                continue;
            }
            const int reps = p.width * p.height > 20000000 ? 1 : 3;
            size_t bytes = 0;
            usage = Usage{};
            const double start = cpuMs();
            for (int r = 0; r < reps; ++r) bytes = encode(p, m);
            const double ms = (cpuMs() - start) / reps;
            std::printf(" %9zu %7.1f %6.1f", bytes, ms, static_cast<double>(usage.peak) / 1e6);
            std::fflush(stdout);
        }
        if (std::getenv("JBIG2_ENCODE_BENCH_MODES")) {  // the peers only in whole runs
            std::printf("\n");
            continue;
        }
        double g4Ms = millisecondsOf("ppm2tiff -c g4 -r 1000000 " + pbm + " " + dir + "/g4.tif");
        millisecondsOf("pbmtojbg -q " + pbm + " " + dir + "/p.jbg");
        std::printf(" %9zu %7.1f %9zu\n", readFile(dir + "/g4.tif").size(), g4Ms,
                    readFile(dir + "/p.jbg").size());
    }
    std::printf("* G4 times are whole ppm2tiff runs; G4 bytes are whole TIFF files.\n");
    return 0;
}
