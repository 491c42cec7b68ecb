// In-process whole-encode comparison with OpenJPEG (libopenjp2, coding in
// the calling thread) under the same settings: one tile, 64 x 64 code-blocks,
// 5 decomposition levels, one layer, RLCP. Inputs are the shapes the MRC
// engine codes: an A4 RGB page at 300 dpi, a reduced colour background and a
// gray page. Each is coded losslessly (5/3) and at equal byte targets (9/7);
// for every run the table gives encode time, peak memory, output size and
// PSNR, both outputs decoded by OpenJPEG.
//
// Each encode runs in a forked child so that its peak resident memory can be
// read apart (the peak above the child's resident size before the encode,
// after free heap pages went back to the system); the input planes are
// prepared before the fork and are not counted for either codec.
// OpenJPEG's rate control aims at a compression ratio, not at a size: it is
// coded again at corrected ratios until it lands on the size ours produced,
// and its PSNR at exactly that size is interpolated, so the comparison row
// compares files of equal size.
#include <malloc.h>
#include <openjpeg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "jp2/jp2.h"
#include "jp2_encode_peer.h"

namespace jp2bench {

namespace {

uint8_t clampByte(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)); }

// White paper, text lines, coloured headings, a photograph-like area, noise.
Image rgbPage(uint32_t width, uint32_t height, const char* name, bool text) {
    Image img{name, width, height, 3,
              std::vector<std::vector<uint8_t>>(3, std::vector<uint8_t>(uint64_t{width} * height))};
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 2.0);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const double fy = static_cast<double>(y) / height, fx = static_cast<double>(x) / width;
            double rgb[3] = {245 - 15 * fy, 242 - 10 * fy, 235 - 5 * fx};
            const bool photo = fx > 0.1 && fx < 0.6 && fy > 0.55 && fy < 0.8;
            if (photo) {
                rgb[0] = 128 + 90 * std::sin(fx * 23 + fy * 7);
                rgb[1] = 110 + 70 * std::cos(fy * 31 - fx * 5);
                rgb[2] = 100 + 60 * std::sin((fx + fy) * 17);
            }
            const uint32_t line = y * 300 / height;
            if (text && !photo && line % 2 == 0 && (x / 11) % 6 != 0 &&
                ((x * 7 + y * 3) % 23) < 6) {
                const bool heading = line % 20 == 0;
                rgb[0] = heading ? 160 : 30;
                rgb[1] = heading ? 20 : 30;
                rgb[2] = heading ? 40 : 35;
            }
            for (unsigned c = 0; c < 3; ++c)
                img.planes[c][uint64_t{y} * width + x] = clampByte(rgb[c] + noise(rng));
        }
    return img;
}

Image grayPage() {
    Image colour = rgbPage(2480, 3508, "gray page 2480x3508", true);
    Image img{"gray page 2480x3508", 2480, 3508, 1, {std::vector<uint8_t>(uint64_t{2480} * 3508)}};
    for (uint64_t i = 0; i < img.planes[0].size(); ++i)
        img.planes[0][i] = clampByte(0.299 * colour.planes[0][i] + 0.587 * colour.planes[1][i] +
                                     0.114 * colour.planes[2][i]);
    return img;
}

// ---- our encoder ------------------------------------------------------

struct Output {
    std::vector<unsigned char> bytes;
};

long writeOutput(const unsigned char* buffer, uint64_t offset, size_t length, void* param) {
    auto* out = static_cast<Output*>(param);
    if (out->bytes.size() < offset + length) out->bytes.resize(offset + length);
    std::memcpy(out->bytes.data() + offset, buffer, length);
    return 0;
}

long setAll(JP2_Compress_Handle h, long id, uint64_t value) {
    return JP2_Compress_SetProp(h, id, value, -1, -1);
}

// Lossless when target is 0. Returns the status of the first failing call.
long oursEncode(const Image& img, uint64_t target, Output* out) {
    JP2_Compress_Handle h = nullptr;
    long s = JP2_Compress_Start(&h, nullptr, nullptr, nullptr, nullptr,
                                static_cast<uint16_t>(img.components));
    auto step = [&](long status) {
        if (s == 0) s = status;
    };
    if (s != 0) return s;
    step(setAll(h, 1, img.width));
    step(setAll(h, 2, img.height));
    step(setAll(h, 4, 8));
    step(setAll(h, 9, 0));  // a bare codestream, as OpenJPEG writes
    step(setAll(h, 20, img.components == 3 ? 20 : 10));
    step(setAll(h, 42, reinterpret_cast<uintptr_t>(&writeOutput)));
    step(setAll(h, 43, reinterpret_cast<uintptr_t>(out)));
    step(setAll(h, 61, 1));  // RLCP
    step(setAll(h, 62, 1));
    step(setAll(h, 72, 5));
    step(setAll(h, 73, 64));
    step(setAll(h, 74, 64));
    step(setAll(h, 71, target == 0 ? 1 : 0));
    if (target != 0) step(setAll(h, 63, target));
    step(JP2_Compress_Image_Begin(h));
    for (uint32_t y = 0; y < img.height && s == 0; ++y)
        for (unsigned c = 0; c < img.components && s == 0; ++c)
            step(JP2_Compress_Image_Middle(h, img.planes[c].data() + uint64_t{y} * img.width,
                                           static_cast<uint16_t>(c), y));
    step(JP2_Compress_Image_Finish(h));
    JP2_Compress_End(h);
    return s;
}

// ---- OpenJPEG ---------------------------------------------------------

opj_image_t* openJpegImage(const Image& img) {
    std::vector<opj_image_cmptparm_t> params(img.components);
    for (auto& p : params) {
        p = opj_image_cmptparm_t{};
        p.dx = p.dy = 1;
        p.w = img.width;
        p.h = img.height;
        p.prec = 8;
    }
    opj_image_t* image = opj_image_create(img.components, params.data(),
                                          img.components == 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY);
    image->x1 = img.width;
    image->y1 = img.height;
    for (unsigned c = 0; c < img.components; ++c)
        for (uint64_t i = 0; i < img.planes[c].size(); ++i)
            image->comps[c].data[i] = img.planes[c][i];
    return image;
}

// `ratio` 0 codes losslessly with the 5/3 filter.
bool openJpegEncode(opj_image_t* image, unsigned components, double ratio, Output* out) {
    opj_cparameters_t p;
    opj_set_default_encoder_parameters(&p);
    p.tcp_numlayers = 1;
    p.tcp_rates[0] = static_cast<float>(ratio);
    p.cp_disto_alloc = 1;
    p.irreversible = ratio == 0 ? 0 : 1;
    p.numresolution = 6;
    p.cblockw_init = p.cblockh_init = 64;
    p.prog_order = OPJ_RLCP;
    p.tcp_mct = components == 3 ? 1 : 0;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
    MemoryStream m;
    opj_stream_t* stream = memoryStream(&m, false);
    // 0 threads: all coding in the calling thread.
    const bool ok = opj_setup_encoder(codec, &p, image) && opj_codec_set_threads(codec, 0) &&
                    opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
                    opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    out->bytes = std::move(m.bytes);
    return ok;
}

// ---- one measured run in a child process ----------------------------

struct Run {
    bool ok = false;
    long status = 0;
    double seconds = 0;
    long peakKiB = 0;
    std::vector<unsigned char> bytes;
};

bool readAll(int fd, void* data, size_t n) {
    auto* p = static_cast<unsigned char*>(data);
    while (n > 0) {
        const ssize_t got = read(fd, p, n);
        if (got <= 0) return false;
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

void writeAll(int fd, const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (n > 0) {
        const ssize_t put = write(fd, p, n);
        if (put <= 0) _exit(3);
        p += put;
        n -= static_cast<size_t>(put);
    }
}

// A status line of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 if absent.
long statusKiB(const char* key) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long value = -1;
    const size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, n) == 0 && line[n] == ':')
            value = std::strtol(line + n + 1, nullptr, 10);
    std::fclose(f);
    return value;
}

// Starts the peak count afresh: free heap pages go back to the system (so an
// encoder cannot reuse resident memory unseen) and the peak is reset to the
// current resident size. False when the kernel refuses the reset.
bool resetPeak() {
    malloc_trim(0);
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f) return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// Runs `encode` (returning a status, 0 for success) in a forked child, which
// sends back status, CPU seconds, peak resident memory above its resident
// size before the encode, and the output.
template <typename Encode>
Run measured(Encode encode) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Output out;
        const bool peakKnown = resetPeak();
        const long base = statusKiB("VmRSS");
        const auto start = std::clock();
        const long status = encode(&out);
        const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
        const long peak = peakKnown && base >= 0 ? statusKiB("VmHWM") - base : -1;
        const uint64_t size = out.bytes.size();
        writeAll(fds[1], &status, sizeof status);
        writeAll(fds[1], &seconds, sizeof seconds);
        writeAll(fds[1], &peak, sizeof peak);
        writeAll(fds[1], &size, sizeof size);
        writeAll(fds[1], out.bytes.data(), out.bytes.size());
        _exit(0);
    }
    close(fds[1]);
    Run run;
    uint64_t size = 0;
    bool got = readAll(fds[0], &run.status, sizeof run.status) &&
               readAll(fds[0], &run.seconds, sizeof run.seconds) &&
               readAll(fds[0], &run.peakKiB, sizeof run.peakKiB) &&
               readAll(fds[0], &size, sizeof size);
    if (got) {
        run.bytes.resize(size);
        got = readAll(fds[0], run.bytes.data(), size);
    }
    close(fds[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    run.ok = got && WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0 && run.status == 0;
    return run;
}

void printRow(const char* codec, const char* mode, uint64_t target, const Run& r, double psnr) {
    if (!r.ok) {
        std::printf("  %-9s %-9s %10llu   failed (status %ld)\n", codec, mode,
                    static_cast<unsigned long long>(target), r.status);
        return;
    }
    std::printf("  %-9s %-9s %10llu %10zu %9.3f %9.1f %8.2f\n", codec, mode,
                static_cast<unsigned long long>(target), r.bytes.size(), r.seconds,
                r.peakKiB < 0 ? NAN : static_cast<double>(r.peakKiB) / 1024.0, psnr);
}

// OpenJPEG's PSNR at exactly `size` bytes: its rate control aims at a ratio
// and lands near, not on, the size asked for, so it is run again at
// corrected ratios until a run lands within 0.2 % (at most five runs), and
// the PSNR at `size` is interpolated over log size between the two runs
// closest on either side (the nearest run alone when none brackets it).
struct Equal {
    Run nearest;
    double nearestPsnr = NAN;
    double psnrAtSize = NAN;
};

Equal openJpegAtSize(const Image& img, opj_image_t* opj, double size) {
    std::vector<SizePsnr> points;
    Equal e;
    double ratio = static_cast<double>(img.rawBytes()) / size;
    for (int attempt = 0; attempt < 5; ++attempt) {
        Run run = measured([&](Output* out) {
            return openJpegEncode(opj, img.components, ratio, out) ? 0L : -1L;
        });
        if (!run.ok) break;
        const double got = static_cast<double>(run.bytes.size());
        const double psnr = psnrAgainst(img, run.bytes);
        points.push_back({got, psnr});
        if (!e.nearest.ok ||
            std::fabs(got - size) < std::fabs(static_cast<double>(e.nearest.bytes.size()) - size)) {
            e.nearest = std::move(run);
            e.nearestPsnr = psnr;
        }
        if (std::fabs(got - size) <= 0.002 * size) break;
        ratio *= got / size;
    }
    e.psnrAtSize = psnrAtSize(points, size);
    return e;
}

void compare(const Image& img, const std::vector<double>& ratios) {
    std::printf("\n%s, %u component(s), raw %llu bytes\n", img.name.c_str(), img.components,
                static_cast<unsigned long long>(img.rawBytes()));
    std::printf("  %-9s %-9s %10s %10s %9s %9s %8s\n", "codec", "mode", "target", "bytes", "cpu s",
                "peak MiB", "PSNR dB");
    opj_image_t* opj = openJpegImage(img);
    const unsigned n = img.components;
    Run ours = measured([&](Output* out) { return oursEncode(img, 0, out); });
    printRow("ours", "5/3", 0, ours, ours.ok ? psnrAgainst(img, ours.bytes) : NAN);
    Run theirs = measured([&](Output* out) { return openJpegEncode(opj, n, 0, out) ? 0L : -1L; });
    printRow("openjpeg", "5/3", 0, theirs, theirs.ok ? psnrAgainst(img, theirs.bytes) : NAN);
    for (double ratio : ratios) {
        const auto target = static_cast<uint64_t>(static_cast<double>(img.rawBytes()) / ratio);
        ours = measured([&](Output* out) { return oursEncode(img, target, out); });
        const double oursPsnr = ours.ok ? psnrAgainst(img, ours.bytes) : NAN;
        printRow("ours", "9/7", target, ours, oursPsnr);
        // OpenJPEG at the size ours reached (or the target when ours failed).
        const double size =
            ours.ok ? static_cast<double>(ours.bytes.size()) : static_cast<double>(target);
        Equal equal = openJpegAtSize(img, opj, size);
        printRow("openjpeg", "9/7", target, equal.nearest, equal.nearestPsnr);
        if (ours.ok && equal.nearest.ok)
            std::printf("  %-9s %-9s %10s %10.0f %9s %9s %8.2f   %+.2f dB ours-opj at equal size\n",
                        "openjpeg", "at size", "", size, "", "", equal.psnrAtSize,
                        oursPsnr - equal.psnrAtSize);
    }
    opj_image_destroy(opj);
}

}  // namespace

int runShapes() {
    std::printf(
        "JPEG 2000 encode: ours against OpenJPEG %s, one thread, one tile, 64x64 blocks, 5 levels, "
        "1 layer, RLCP\n(cpu s: encode CPU time; peak MiB: peak resident memory the encode "
        "added)\n",
        opj_version());
    const std::vector<double> ratios = {20, 40, 80, 160};
    compare(rgbPage(2480, 3508, "RGB page 2480x3508", true), ratios);
    compare(rgbPage(827, 1170, "colour background 827x1170", false), ratios);
    compare(grayPage(), ratios);
    return 0;
}

}  // namespace jp2bench
