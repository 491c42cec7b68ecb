// JPM page rendering on an A4 300 dpi scan: the scan as a JPEG 2000
// background (opj_compress, 20:1) and, over it, its dark pixels as a T.6
// mask (libtiff's coder) drawn in black (a mask-only layout object; PDF
// export has no form for a foreground object without codestream), written into a one-page
// JPM file; the page rendered in colour at 1:1 and 1:3, and in bitonal form
// at 1:1. Times are the best of the runs, each on a freshly opened file (so
// the codestreams are decoded every time); peak bytes are those held through
// the engine's memory callbacks. The same page is then exported as PDF
// through the JPM document handle and drawn by pdftoppm at 300 and 100 dpi
// (1:1 and 1:3), timed as whole runs of the command and best of the runs.
//   jpm_render_bench [SCAN] [--runs N]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "jpm/jpm_render_writer.h"
#include "mrc/jpm.h"
#include "mrc/jpm_document.h"
#include "peak_tracker.h"

namespace {

using jpm_render_test::Bytes;

using Tracker = bench::PeakTracker;

// Serves the engine's reads from a Bytes in memory and returns the number of bytes copied. A
// request that names a location, or starts at or past the end, gets 0.
uint64_t ReadBytes(unsigned char* buffer, uint64_t offset, uint64_t length, const char* location,
                   void* param) {
    const auto* bytes = static_cast<const Bytes*>(param);
    if (location != nullptr || offset >= bytes->size()) return 0;
    // A read across the end is shortened: 100 bytes at offset 950 of 1000 give 50. The subtraction
    // cannot wrap, because offsets at or past the end have already returned.
    const uint64_t n = std::min<uint64_t>(length, bytes->size() - offset);
    std::memcpy(buffer, bytes->data() + offset, n);
    return n;
}

// Accepts the rendered output and drops it, so neither the time nor the tracked peak includes a
// stored picture.
long Discard(const unsigned char*, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, void*) {
    return 0;
}

// A file that cannot be opened gives an empty result rather than an error.
Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One run's outcome; status 0 means success, and peak is in bytes.
struct Result {
    double seconds;
    size_t peak;
    long status;
};

// Renders the page once at scale n / d, so 1 and 3 give a third of the size. Each step runs only
// if those before it succeeded, and the first error is what the caller sees.
Result RenderOnce(const Bytes& file, uint64_t n, uint64_t d, long form) {
    // Declared first so that it outlives the memory object, whose allocations and releases both
    // report to it.
    Tracker tracker;
    JPM_Memory_S* memory = nullptr;
    JPM_Read_Data_S* readData = nullptr;
    JPM_File_S* jpm = nullptr;
    JPM_Page_S* page = nullptr;
    const auto start = std::chrono::steady_clock::now();
    long status = JPM_Memory_New(&memory, Tracker::alloc, &tracker, Tracker::release, &tracker);
    if (status == 0)
        status = JPM_Read_Data_New(&readData, memory, ReadBytes, const_cast<Bytes*>(&file));
    if (status == 0) status = JPM_File_New(&jpm, memory);
    if (status == 0) status = JPM_Page_New(&page, memory, readData, jpm);
    uint64_t region[4] = {0, 0, 0, 0};
    if (status == 0)
        status = JPM_Page_Merge(page, memory, readData, n, d, region, Discard, nullptr, form);
    // Deleted in reverse order of creation, on failure as well. The memory object goes last,
    // because the other three are released through it.
    JPM_Page_Delete(&page, memory);
    JPM_File_Delete(&jpm, memory);
    JPM_Read_Data_Delete(&readData, memory);
    JPM_Memory_Delete(&memory);
    // Read after the deletes, so the time covers opening, rendering and teardown.
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return {elapsed.count(), tracker.peak, status};
}

uint64_t WriteBytes(const unsigned char* buffer, uint64_t offset, uint64_t length, const char*,
                    void* param) {
    auto* out = static_cast<Bytes*>(param);
    // Writes may arrive at any offset, so the buffer grows to the furthest end seen and gaps are
    // zero. Ten bytes at offset 20 of an empty buffer make it 30 bytes long.
    if (out->size() < offset + length) out->resize(offset + length);
    std::memcpy(out->data() + offset, buffer, length);
    return length;
}

// The JPM file as a PDF file through the document handle; empty on failure.
Bytes ExportPdf(const Bytes& file) {
    JPM_Handle_Document_S* document = nullptr;
    JPM_Handle_PDF_Document_S* pdf = nullptr;
    unsigned long flags = 0;
    Bytes out;
    long status = JPM_Document_Start(&document, nullptr, nullptr, nullptr, nullptr, ReadBytes,
                                     const_cast<Bytes*>(&file));
    if (status == 0) status = JPM_Document_Export_PDF_Document(document, &pdf, &flags);
    if (status == 0) status = JPM_PDF_Document_Export_Document(pdf, WriteBytes, &out);
    // The PDF handle was obtained from the document, so it is ended first.
    if (pdf != nullptr) JPM_PDF_Document_End(&pdf);
    if (document != nullptr) JPM_Document_End(&document);
    if (status != 0) {
        std::fprintf(stderr, "PDF export: status %ld\n", status);
        // Drops partial output, because main recognises a failed export by an empty result.
        out.clear();
    }
    return out;
}

// Returns seconds, or -1.0 if the command fails, which no real duration can be. std::system goes
// through a shell, so its start-up is part of the time.
double TimeCommand(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return -1.0;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count();
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    fs::path scan = fs::path(PAPERON_SCANS_DIR) / "dev05_receipt_mediamarkt_14052020.jpg";
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        // atoi gives 0 for text that is not a number, and max raises that to 1, so every case is
        // timed at least once.
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            scan = argv[i];
    }
    cv::Mat image = cv::imread(scan.string(), cv::IMREAD_COLOR);
    if (image.empty()) {
        std::fprintf(stderr, "cannot read %s\n", scan.string().c_str());
        return 1;
    }
    // Puts red first, which the weights in the mask test below rely on. The copy for imwrite is
    // turned back, since OpenCV writes from BGR.
    cv::cvtColor(image, image, cv::COLOR_BGR2RGB);
    const auto w = static_cast<uint64_t>(image.cols), h = static_cast<uint64_t>(image.rows);
    // The process id in the name keeps simultaneous runs out of each other's files.
    const fs::path dir =
        fs::temp_directory_path() / ("jpm_render_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    cv::Mat bgr;
    cv::cvtColor(image, bgr, cv::COLOR_RGB2BGR);
    cv::imwrite((dir / "scan.ppm").string(), bgr);
    // One packed row per image line, rounded up to whole bytes: 2481 pixels take 311. All bits
    // start clear, meaning not in the mask.
    std::vector<Bytes> mask(h, Bytes((w + 7) / 8, 0));
    for (uint64_t y = 0; y < h; ++y)
        for (uint64_t x = 0; x < w; ++x) {
            const cv::Vec3b& p = image.at<cv::Vec3b>(static_cast<int>(y), static_cast<int>(x));
            // The weights add up to 1024, so the shift by 10 returns the luma to 0..255. Pure red
            // gives 76 and joins the mask; pure green gives 149 and does not. Bits are filled from
            // the high end: x = 10 sets 0x20 in byte 1.
            if (((306 * p[0] + 601 * p[1] + 117 * p[2]) >> 10) <= 100)
                mask[y][x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
        }
    {
        // The surrounding block closes the stream, so the file is complete on disk before tiffcp
        // reads it.
        std::ofstream tiff(dir / "mask.tif", std::ios::binary);
        const Bytes bytes = jpm_render_test::BilevelTiff(mask, w);
        tiff.write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    }
    // Passing the page height to -r makes tiffcp write the mask as a single strip, hence one T.6
    // stream, which StripOf then takes from the TIFF.
    const std::string commands[] = {"opj_compress -i " + (dir / "scan.ppm").string() + " -o " +
                                        (dir / "scan.j2k").string() + " -r 20 > /dev/null",
                                    "tiffcp -B -c g4 -r " + std::to_string(h) + " " +
                                        (dir / "mask.tif").string() + " " +
                                        (dir / "mask.g4.tif").string()};
    for (const std::string& command : commands)
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "failed: %s\n", command.c_str());
            return 1;
        }
    const Bytes j2k = ReadFile(dir / "scan.j2k");
    const Bytes t6 = jpm_render_test::StripOf(ReadFile(dir / "mask.g4.tif"));
    // Both objects hold pointers to j2k and t6, so these vectors must stay alive and unchanged
    // until WriteJpm returns.
    const jpm_render_test::Object background{1, &j2k, w, h, 3, 7, 7, 16};
    const jpm_render_test::Object maskObject{0, &t6, w, h, 1, 0, 3, 0};
    // Both layout objects start at 0, 0 and cover the whole page, the background listed before the
    // mask. The final 300 is the page resolution that the PDF export needs.
    const Bytes file = jpm_render_test::WriteJpm(
        w, h, {{1, 0, 0, w, h, 2, {background}}, {2, 0, 0, w, h, 3, {maskObject}}}, 300);
    std::printf("%s: %llux%llu, JPM file %zu bytes (background %zu, mask %zu)\n",
                scan.filename().string().c_str(), static_cast<unsigned long long>(w),
                static_cast<unsigned long long>(h), file.size(), j2k.size(), t6.size());
    struct Case {
        const char* name;
        uint64_t n, d;
        long form;
    };
    const Case cases[] = {{"colour 1:1", 1, 1, JPM_PAGE_FORM_COLOUR},
                          {"colour 1:3", 1, 3, JPM_PAGE_FORM_COLOUR},
                          {"bitonal 1:1", 1, 1, JPM_PAGE_FORM_BITONAL}};
    for (const Case& c : cases) {
        // The huge starting time makes the first successful run replace it.
        Result best{1e30, 0, 0};
        for (int r = 0; r < runs; ++r) {
            const Result result = RenderOnce(file, c.n, c.d, c.form);
            if (result.status != 0) {
                std::fprintf(stderr, "%s: status %ld\n", c.name, result.status);
                return 1;
            }
            // The whole result is taken over, so the peak printed is that of the fastest run, not
            // the highest of all runs.
            if (result.seconds < best.seconds) best = result;
        }
        std::printf("%-12s best of %d: %.3f s, peak %zu bytes\n", c.name, runs, best.seconds,
                    best.peak);
    }

    // The page as PDF (the JPM page needs a resolution: 300 dpi).
    const Bytes pdf = ExportPdf(file);
    if (pdf.empty()) {
        fs::remove_all(dir);
        return 1;
    }
    {
        // The block closes the file before pdftoppm opens it.
        std::ofstream out(dir / "page.pdf", std::ios::binary);
        out.write(reinterpret_cast<const char*>(pdf.data()), static_cast<long>(pdf.size()));
    }
    std::printf("PDF export %zu bytes\n", pdf.size());
    // At 300 dpi, the page's own resolution, one sample becomes one pixel; 100 dpi is a third of
    // that. The two cases thus match the 1:1 and 1:3 renderings above.
    for (const auto& [name, dpi] : {std::pair<const char*, int>{"colour 1:1", 300},
                                    std::pair<const char*, int>{"colour 1:3", 100}}) {
        double best = 1e30;
        // With -singlefile no page number is added to the output name, so each run overwrites the
        // same picture.
        const std::string command = "pdftoppm -r " + std::to_string(dpi) + " -singlefile " +
                                    (dir / "page.pdf").string() + " " + (dir / "out").string();
        for (int r = 0; r < runs; ++r) {
            const double seconds = TimeCommand(command);
            if (seconds < 0) {
                std::fprintf(stderr, "failed: %s\n", command.c_str());
                fs::remove_all(dir);
                return 1;
            }
            best = std::min(best, seconds);
        }
        std::printf("pdftoppm %-12s best of %d: %.3f s\n", name, runs, best);
    }
    fs::remove_all(dir);
    return 0;
}
