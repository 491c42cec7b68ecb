// Whole-process JPEG 2000 encodes of real pages against opj_compress, one
// thread each, under the same settings: one tile, 64 x 64 code-blocks, 5
// decomposition levels, one layer, RLCP, a bare codestream. Inputs are the
// shared scans and two photographs; each is coded losslessly (5/3) and at
// byte targets of 1:20 and 1:80 of its raw size (9/7), ours with visual
// weighting off and on (property 65 = 1) as separate rows.
//
// Both encoders run as processes that read the same PNM file and write a
// codestream file: opj_compress -threads 1, and jp2_pnm_encode (built beside
// this program), which streams the rows into the library's push interface.
// Time is the process's user + system CPU and memory its peak resident size,
// both from wait4 in process_meter (also built beside this program), the
// fastest of --repeat runs. Both outputs are decoded by OpenJPEG for the
// PSNR. OpenJPEG's rate control aims at a ratio, not at a size: it is run
// again at corrected ratios until it lands within 0.2 % of the size ours
// produced, and its PSNR at exactly that size is interpolated.
//
// Usage: jp2_encode_bench [--repeat N] [--only TEXT] [SCANS_FOLDER [PHOTO...]]
//        jp2_encode_bench --shapes     (synthetic page shapes, in-process)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "jp2_encode_peer.h"
#include "metered_process.h"

namespace jp2bench {

namespace {

namespace fs = std::filesystem;

// ---- measured processes -------------------------------------------------

struct Run {
    bool ok = false;
    double seconds = 0;  // user + system CPU
    double peakMiB = 0;  // peak resident size
    std::vector<unsigned char> bytes;
};

// Where the measuring helper lives and writes its report.
struct Meter {
    std::string program;  // process_meter beside this program
    std::string report;
};

// Runs argv to completion with its output discarded, started by the small
// process_meter so that its peak resident size is its own and not this
// program's, which holds the decoded images. CPU time and peak come from the
// kernel's account of that process alone.
bool runProcess(const Meter& meter, const std::vector<std::string>& argv, double* seconds,
                double* peakMiB) {
    return bench::runMetered(meter.program, meter.report, argv, seconds, peakMiB);
}

std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// The fastest of `repeat` runs; the output of the last one.
Run measured(const Meter& meter, const std::vector<std::string>& argv, const std::string& output,
             int repeat) {
    Run run;
    for (int i = 0; i < repeat; ++i) {
        double seconds = 0, peak = 0;
        fs::remove(output);
        if (!runProcess(meter, argv, &seconds, &peak)) return Run{};
        run.seconds = i == 0 ? seconds : std::min(run.seconds, seconds);
        run.peakMiB = i == 0 ? peak : std::min(run.peakMiB, peak);
    }
    run.bytes = readFile(output);
    run.ok = !run.bytes.empty();
    return run;
}

// ---- the comparison -----------------------------------------------------

struct Setup {
    std::string encoder;  // jp2_pnm_encode beside this program
    Meter meter;
    fs::path work;  // scratch folder
    int repeat = 3;
};

Run ours(const Setup& s, const std::string& pnm, uint64_t target, unsigned weighting) {
    const std::string out = (s.work / "ours.j2k").string();
    return measured(s.meter,
                    {s.encoder, pnm, out, std::to_string(target), std::to_string(weighting)}, out,
                    s.repeat);
}

// ratio 0 codes losslessly.
Run openJpeg(const Setup& s, const std::string& pnm, double ratio, int repeat) {
    const std::string out = (s.work / "opj.j2k").string();
    std::vector<std::string> argv = {"opj_compress", "-threads", "1",  "-i",    pnm,  "-o",  out,
                                     "-n",           "6",        "-b", "64,64", "-p", "RLCP"};
    if (ratio > 0) {
        char text[32];
        std::snprintf(text, sizeof text, "%.6f", ratio);
        argv.insert(argv.end(), {"-r", text, "-I"});
    }
    return measured(s.meter, argv, out, repeat);
}

struct Equal {
    Run nearest;  // timed run closest to the size
    double psnr = NAN;
};

// OpenJPEG at `size` bytes: at most five runs at corrected ratios, stopping
// within 0.2 %; the nearest run is then timed in full.
Equal openJpegAtSize(const Setup& s, const Image& img, const std::string& pnm, double size) {
    std::vector<SizePsnr> points;
    double ratio = static_cast<double>(img.rawBytes()) / size, bestRatio = ratio;
    double bestMiss = INFINITY;
    for (int attempt = 0; attempt < 5; ++attempt) {
        Run run = openJpeg(s, pnm, ratio, 1);
        if (!run.ok) break;
        const double got = static_cast<double>(run.bytes.size());
        points.push_back({got, psnrAgainst(img, run.bytes)});
        if (std::fabs(got - size) < bestMiss) bestMiss = std::fabs(got - size), bestRatio = ratio;
        if (std::fabs(got - size) <= 0.002 * size) break;
        ratio *= got / size;
    }
    Equal e;
    if (points.empty()) return e;
    e.nearest = openJpeg(s, pnm, bestRatio, s.repeat);
    e.psnr = psnrAtSize(points, size);
    return e;
}

void printRow(const std::string& name, const std::string& mode, const Run& a, double psnrA,
              const Run& b, double psnrB) {
    auto db = [](double v) {
        char text[16];
        if (std::isinf(v))
            std::snprintf(text, sizeof text, "exact");
        else
            std::snprintf(text, sizeof text, "%.2f", v);
        return std::string(text);
    };
    if (!a.ok || !b.ok) {
        std::printf("| %s | %s | failed (ours %s, openjpeg %s) |\n", name.c_str(), mode.c_str(),
                    a.ok ? "ok" : "failed", b.ok ? "ok" : "failed");
        return;
    }
    const std::string delta = std::isinf(psnrA) && std::isinf(psnrB) ? "0" : [&] {
        char text[16];
        std::snprintf(text, sizeof text, "%+.2f", psnrA - psnrB);
        return std::string(text);
    }();
    std::printf("| %s | %s | %zu | %zu | %.2f | %.2f | %.2f | %.0f | %.0f | %s | %s | %s |\n",
                name.c_str(), mode.c_str(), a.bytes.size(), b.bytes.size(), a.seconds, b.seconds,
                a.seconds / b.seconds, a.peakMiB, b.peakMiB, db(psnrA).c_str(), db(psnrB).c_str(),
                delta.c_str());
    std::fflush(stdout);
}

bool loadImage(const fs::path& path, Image* img) {
    cv::Mat m = cv::imread(path.string(), cv::IMREAD_ANYCOLOR);
    if (m.empty() || m.depth() != CV_8U || (m.channels() != 1 && m.channels() != 3)) return false;
    img->name = path.stem().string();
    img->width = static_cast<uint32_t>(m.cols);
    img->height = static_cast<uint32_t>(m.rows);
    img->components = static_cast<unsigned>(m.channels());
    img->planes.assign(img->components, std::vector<uint8_t>(uint64_t{img->width} * img->height));
    for (uint32_t y = 0; y < img->height; ++y) {
        const uint8_t* p = m.ptr<uint8_t>(static_cast<int>(y));
        for (uint32_t x = 0; x < img->width; ++x)
            for (unsigned c = 0; c < img->components; ++c)  // OpenCV keeps B, G, R
                img->planes[c][uint64_t{y} * img->width + x] =
                    p[x * img->components + (img->components == 3 ? 2 - c : 0)];
    }
    return true;
}

bool writePnm(const Image& img, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P%c\n%u %u\n255\n", img.components == 3 ? '6' : '5', img.width, img.height);
    std::vector<uint8_t> row(uint64_t{img.width} * img.components);
    bool ok = true;
    for (uint32_t y = 0; y < img.height && ok; ++y) {
        for (uint32_t x = 0; x < img.width; ++x)
            for (unsigned c = 0; c < img.components; ++c)
                row[x * img.components + c] = img.planes[c][uint64_t{y} * img.width + x];
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    return std::fclose(f) == 0 && ok;
}

struct Worst {
    double timeRatio = 0;
    double delta = INFINITY;  // ours - OpenJPEG at equal size, weighting off
};

void compare(const Setup& s, const fs::path& path, Worst* worst) {
    Image img;
    if (!loadImage(path, &img)) {
        std::printf("| %s | cannot be read |\n", path.filename().c_str());
        return;
    }
    const std::string pnm = (s.work / "input.pnm").string();
    if (!writePnm(img, pnm)) return;
    char name[160];
    std::snprintf(name, sizeof name, "%s %ux%u", img.name.c_str(), img.width, img.height);
    const Run a = ours(s, pnm, 0, 0), b = openJpeg(s, pnm, 0, s.repeat);
    const double pa = a.ok ? psnrAgainst(img, a.bytes) : NAN;
    printRow(name, "lossless", a, pa, b, b.ok ? psnrAgainst(img, b.bytes) : NAN);
    if (a.ok && b.ok) worst->timeRatio = std::max(worst->timeRatio, a.seconds / b.seconds);
    std::map<size_t, Equal> peers;  // OpenJPEG by the size it was matched to
    for (double ratio : {20.0, 80.0}) {
        const auto target = static_cast<uint64_t>(static_cast<double>(img.rawBytes()) / ratio);
        for (unsigned weighting : {0u, 1u}) {
            const Run r = ours(s, pnm, target, weighting);
            const double psnr = r.ok ? psnrAgainst(img, r.bytes) : NAN;
            const size_t size = r.ok ? r.bytes.size() : target;
            auto known = std::find_if(peers.begin(), peers.end(), [&](const auto& p) {
                return std::fabs(static_cast<double>(p.first) - static_cast<double>(size)) <=
                       0.002 * static_cast<double>(size);
            });
            if (known == peers.end())
                known = peers.emplace(size, openJpegAtSize(s, img, pnm, static_cast<double>(size)))
                            .first;
            const Equal& e = known->second;
            char mode[32];
            std::snprintf(mode, sizeof mode, "1:%.0f%s", ratio, weighting ? " weighted" : "");
            printRow(name, mode, r, psnr, e.nearest, e.psnr);
            if (!r.ok || !e.nearest.ok) continue;
            worst->timeRatio = std::max(worst->timeRatio, r.seconds / e.nearest.seconds);
            if (weighting == 0) worst->delta = std::min(worst->delta, psnr - e.psnr);
        }
    }
}

std::vector<fs::path> inputs(int argc, char** argv, int first) {
    fs::path data = fs::path(PAPERON_SOURCE_DIR) / "tests" / "data";
    fs::path scans = data / "scans";
    std::vector<fs::path> photos = {data / "receipt-photos/contrast_high_00.jpeg",
                                    data / "receipt-photos/contrast_high_05.jpeg"};
    if (first < argc) scans = argv[first];
    if (first + 1 < argc) photos.assign(argv + first + 1, argv + argc);
    std::vector<fs::path> all;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(scans, error)) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".jpg" || ext == ".jpeg" || ext == ".tif" || ext == ".png")
            all.push_back(entry.path());
    }
    std::sort(all.begin(), all.end());
    all.insert(all.end(), photos.begin(), photos.end());
    return all;
}

}  // namespace

}  // namespace jp2bench

int main(int argc, char** argv) {
    using namespace jp2bench;
    if (argc == 2 && std::strcmp(argv[1], "--shapes") == 0) return runShapes();
    Setup s;
    const fs::path here = fs::canonical("/proc/self/exe").parent_path();
    s.encoder = (here / "jp2_pnm_encode").string();
    s.meter.program = (here / "process_meter").string();
    std::string only;
    int first = 1;
    for (; first + 1 < argc && argv[first][0] == '-' && argv[first][1] == '-'; first += 2) {
        if (std::strcmp(argv[first], "--repeat") == 0)
            s.repeat = std::max(1, std::atoi(argv[first + 1]));
        else if (std::strcmp(argv[first], "--only") == 0)
            only = argv[first + 1];
        else
            break;
    }
    char pattern[] = "/tmp/jp2-encode-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    s.work = pattern;
    s.meter.report = (s.work / "meter.txt").string();
    std::printf(
        "JPEG 2000 encode, whole processes against opj_compress (OpenJPEG %s), one thread "
        "each; CPU s: user + system, fastest of %d; MiB: peak resident size; PSNR of "
        "OpenJPEG's decode, OpenJPEG's at our size\n\n",
        opj_version(), s.repeat);
    std::printf(
        "| image | mode | ours bytes | opj bytes | ours s | opj s | ours/opj | ours MiB | "
        "opj MiB | ours dB | opj dB | ours-opj dB |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    Worst worst;
    for (const fs::path& p : inputs(argc, argv, first))
        if (only.empty() || p.filename().string().find(only) != std::string::npos)
            compare(s, p, &worst);
    std::printf("\nslowest time ratio %.2f; lowest PSNR difference without weighting %+.2f dB\n",
                worst.timeRatio, worst.delta);
    fs::remove_all(s.work);
    return 0;
}
