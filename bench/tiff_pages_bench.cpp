// Reading every page of one TIFF file of many small pages, as `scan` reads a photo: the
// pixels of each page and the facts its directory states (resolution). Two ways, on the same
// file: each page alone (the file read whole and its chain of directories walked from the
// first for every page, as scan did before), and every page from one reading of the file
// with libtiff's handle kept open (ImageFilePages, the facts' walk resumed). Reports the
// wall time of each and the time per page.
//
// Usage: tiff_pages_bench [--alone-up-to N] [PAGES...]   (default 1000 4000 10000; the pages
// are 8 x 8 grey, uncompressed; "alone" runs only up to N pages, default 10000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/ImageFileFacts.h"
#include "platform/PlatformImage.h"

namespace {

using Clock = std::chrono::steady_clock;

void put(std::vector<unsigned char>& out, size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

void append(std::vector<unsigned char>& out, uint32_t value, int bytes) {
    out.resize(out.size() + bytes);
    put(out, out.size() - bytes, value, bytes);
}

// Little-endian, each page 8 x 8 grey samples at 300 dpi, one strip.
std::vector<unsigned char> manyPageTiff(int pages) {
    std::vector<unsigned char> out = {'I', 'I', 42, 0, 0, 0, 0, 0};
    size_t link = 4;
    for (int page = 0; page < pages; ++page) {
        const auto data = static_cast<uint32_t>(out.size());
        out.insert(out.end(), 64, static_cast<unsigned char>(page));
        const auto resolution = static_cast<uint32_t>(out.size());
        for (uint32_t value : {300u, 1u, 300u, 1u}) append(out, value, 4);
        put(out, link, static_cast<uint32_t>(out.size()), 4);
        const uint32_t entries[][3] = {{256, 3, 8},
                                       {257, 3, 8},
                                       {258, 3, 8},
                                       {259, 3, 1},
                                       {262, 3, 1},
                                       {273, 4, data},
                                       {277, 3, 1},
                                       {278, 3, 8},
                                       {279, 4, 64},
                                       {282, 5, resolution},
                                       {283, 5, resolution + 8},
                                       {296, 3, 2}};
        append(out, static_cast<uint32_t>(std::size(entries)), 2);
        for (const auto& entry : entries) {
            append(out, entry[0], 2);
            append(out, entry[1], 2);
            append(out, 1, 4);
            append(out, entry[2], 4);
        }
        link = out.size();
        append(out, 0, 4);
    }
    return out;
}

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Every page alone: what scan did for each page before.
double eachPageAlone(const std::string& path, int pages) {
    const auto start = Clock::now();
    for (int page = 0; page < pages; ++page) {
        const auto facts = Kelvane::Mobile::imageFileFactsOf(path, page);
        std::string error;
        const auto image =
            paperon::platform::PlatformImage::readFile(path, static_cast<uint32_t>(page), &error);
        if (image.empty() || !facts.resolution) {
            std::fprintf(stderr, "page %d: %s\n", page + 1, error.c_str());
            std::exit(1);
        }
    }
    return seconds(start);
}

// Every page from one reading of the file.
double fromOneFile(const std::string& path, int pages) {
    const auto start = Clock::now();
    paperon::platform::ImageFilePages file(path);
    Kelvane::Mobile::TiffDirectoryWalk walk;
    std::string error;
    if (file.count(&error) != static_cast<uint32_t>(pages)) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
        std::exit(1);
    }
    for (int page = 0; page < pages; ++page) {
        const auto& bytes = file.bytes();
        const auto facts = Kelvane::Mobile::imageFileFacts(bytes.data(), bytes.size(), page, &walk);
        const auto image = file.read(static_cast<uint32_t>(page), &error);
        if (image.empty() || !facts.resolution) {
            std::fprintf(stderr, "page %d: %s\n", page + 1, error.c_str());
            std::exit(1);
        }
    }
    return seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> counts;
    int aloneUpTo = 10000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--alone-up-to") == 0 && i + 1 < argc)
            aloneUpTo = std::atoi(argv[++i]);
        else
            counts.push_back(std::atoi(argv[i]));
    }
    if (counts.empty()) counts = {1000, 4000, 10000};
    const auto folder = std::filesystem::temp_directory_path() / "paperon-tiff-pages-bench";
    std::filesystem::create_directories(folder);
    std::printf(
        "| pages | file KiB | each page alone: s | ms/page | one open file: s | ms/page |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|\n");
    for (int pages : counts) {
        const std::string path = (folder / ("pages-" + std::to_string(pages) + ".tif")).string();
        const auto bytes = manyPageTiff(pages);
        if (FILE* out = std::fopen(path.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
        }
        const double open = fromOneFile(path, pages);
        std::printf("| %d | %zu | ", pages, bytes.size() / 1024);
        if (pages <= aloneUpTo) {
            const double alone = eachPageAlone(path, pages);
            std::printf("%.2f | %.3f | ", alone, alone * 1000 / pages);
        } else {
            std::printf("- | - | ");
        }
        std::printf("%.3f | %.4f |\n", open, open * 1000 / pages);
        std::fflush(stdout);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
