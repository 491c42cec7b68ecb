// MRC segmentation speed and memory on the scans of the shared test data, one
// core: A4-equivalent pages per second (page area at its resolution against
// A4 at the same resolution) and the peak bytes held through the engine's
// memory callbacks, for each scan and for the first scan stacked 2 and 4
// times in height (the peak should not grow with the height); then a drawn
// worst case for the region merges, fine strokes closed by a bar every 8
// rows. Time is the thread's CPU time, the fastest of three runs, so that a
// machine busy with other work skews it as little as possible.
// Usage: mrc_segment_bench [SCANS_FOLDER]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "mrc/segmentation.h"
#include "peak_tracker.h"

namespace {

using Tracker = bench::PeakTracker;

long Discard(const unsigned char*, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, void*) {
    return 0;
}

// The JFIF density in dots per inch, or 300 when the file does not say.
uint64_t Resolution(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char head[18] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    if (in.gcount() == 18 && head[0] == 0xFF && head[1] == 0xD8 && head[6] == 'J' &&
        head[7] == 'F' && head[13] == 1) {
        const uint64_t dpi = static_cast<uint64_t>(head[14]) << 8 | head[15];
        if (dpi >= 50) return dpi;
    }
    return 300;
}

double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Result {
    double seconds;
    size_t peak;
    long status;
};

Result Segment(const cv::Mat& rgb, uint64_t dpi) {
    Tracker tracker;
    JPM_Memory_S* memory = nullptr;
    JPM_Memory_New(&memory, Tracker::alloc, &tracker, Tracker::release, &tracker);
    JPM_Segmentation_S* seg = nullptr;
    long status = JPM_Segmentation_New(&seg, memory);
    const std::pair<long, uint64_t> properties[] = {{1, static_cast<uint64_t>(rgb.cols)},
                                                    {2, static_cast<uint64_t>(rgb.rows)},
                                                    {3, dpi},
                                                    {4, 40},
                                                    {5, 8},
                                                    {9, 8},
                                                    {8, 2}};
    for (const auto& [id, value] : properties)
        if (status == 0) status = JPM_Segmentation_Set_Property(seg, id, value);
    for (long id : {50L, 60L, 70L, 40L, 30L})
        if (status == 0) status = JPM_Segmentation_Set_Output_Callback(seg, id, Discard, nullptr);
    const double start = CpuSeconds();
    const auto height = static_cast<uint64_t>(rgb.rows);
    for (uint64_t row = 0; status == 0; ++row) {
        if (row > 0 && row >= height + JPM_Segmentation_Get_Delay(seg)) break;
        status = JPM_Segmentation_Image(
            seg, memory, row < height ? rgb.ptr<unsigned char>(static_cast<int>(row)) : nullptr,
            nullptr);
    }
    const double seconds = CpuSeconds() - start;
    JPM_Segmentation_Delete(&seg, memory);
    JPM_Memory_Delete(&memory);
    return {seconds, tracker.peak, status};
}

Result Fastest(const cv::Mat& rgb, uint64_t dpi) {
    Result best = Segment(rgb, dpi);
    for (int run = 1; run < 3 && best.status == 0; ++run) {
        const Result r = Segment(rgb, dpi);
        if (r.seconds < best.seconds) best = r;
    }
    return best;
}

// Strokes in every other column, cut off by a blank row under each bar and
// closed by the next bar 8 rows down: each bar row merges one region per
// stroke into its own.
cv::Mat CombPage(int width, int height) {
    cv::Mat page(height, width, CV_8UC3, cv::Scalar::all(235));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (y % 8 == 0 || (y % 8 != 1 && x % 2 == 0))
                page.at<cv::Vec3b>(y, x) = cv::Vec3b(20, 20, 20);
    return page;
}

double A4Pages(const cv::Mat& page, uint64_t dpi) {
    const double a4 = 8.27 * 11.69 * static_cast<double>(dpi) * static_cast<double>(dpi);
    return static_cast<double>(page.total()) / a4;
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path folder = argc > 1 ? argv[1] : PAPERON_SCANS_DIR;
    std::vector<std::filesystem::path> scans;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".jpg" || ext == ".tif" || ext == ".png") scans.push_back(entry.path());
    }
    std::sort(scans.begin(), scans.end());
    if (scans.empty()) {
        std::fprintf(stderr, "no scans in %s\n", folder.string().c_str());
        return 1;
    }
    std::printf("%-44s %6s %11s %9s %10s %12s\n", "scan", "dpi", "size", "A4 pages", "pages/s",
                "peak bytes");
    double total_pages = 0, total_seconds = 0;
    for (const auto& path : scans) {
        cv::Mat page = cv::imread(path.string(), cv::IMREAD_COLOR);
        if (page.empty()) continue;
        cv::cvtColor(page, page, cv::COLOR_BGR2RGB);
        const uint64_t dpi = Resolution(path);
        const double pages = A4Pages(page, dpi);
        const Result r = Fastest(page, dpi);
        total_pages += pages;
        total_seconds += r.seconds;
        std::printf("%-44s %6llu %5dx%-5d %9.2f %10.2f %12zu%s\n", path.filename().string().c_str(),
                    static_cast<unsigned long long>(dpi), page.cols, page.rows, pages,
                    pages / r.seconds, r.peak, r.status == 0 ? "" : " (failed)");
    }
    std::printf("all scans: %.2f A4 pages/s\n", total_pages / total_seconds);
    cv::Mat first = cv::imread(scans.front().string(), cv::IMREAD_COLOR);
    cv::cvtColor(first, first, cv::COLOR_BGR2RGB);
    const uint64_t dpi = Resolution(scans.front());
    for (int times : {1, 2, 4}) {
        std::vector<cv::Mat> copies(static_cast<size_t>(times), first);
        cv::Mat stacked;
        cv::vconcat(copies, stacked);
        const Result r = Fastest(stacked, dpi);
        std::printf("%s stacked %d high: %dx%d, %.2f A4 pages/s, peak %zu bytes\n",
                    scans.front().filename().string().c_str(), times, stacked.cols, stacked.rows,
                    A4Pages(stacked, dpi) / r.seconds, r.peak);
    }
    const cv::Mat comb = CombPage(2550, 3300);
    const Result r = Fastest(comb, 300);
    std::printf("strokes closed every 8 rows: %dx%d, %.2f A4 pages/s, peak %zu bytes%s\n",
                comb.cols, comb.rows, A4Pages(comb, 300) / r.seconds, r.peak,
                r.status == 0 ? "" : " (failed)");
    return 0;
}
