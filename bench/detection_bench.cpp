// Detection accuracy and speed over photos with known corners.
//   detection_bench [FOLDER] [--count N] [--repeat R]
// FOLDER holds photos (.jpg, .png) each with a ".corners" file beside it (four
// lines "x y", top-left first), as paperon-scene writes them. Without a folder,
// N generated scenes (all backgrounds) are used. Per photo it prints the
// Jaccard index of the found page against the true one, in the photo's own
// coordinates, at the still size (640) and the live size (320); then the mean,
// the share above 0.9, and milliseconds per frame on one core.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "common/OpenCVImage.h"
#include "imaging/HoughLineDetector.h"
#include "scene/scene.h"

namespace {

using Kelvane::Mobile::Colorspace;
using Kelvane::Mobile::detail::OpenCVImage;
using Kelvane::Mobile::Imaging::HoughLineDetector;
using paperon::scene::Corners;

struct Sample {
    std::string name;
    std::string group;  // background kind of a generated scene, "folder" otherwise
    cv::Mat rgb;
    Corners truth;
};

std::vector<Sample> loadFolder(std::filesystem::path const& folder) {
    std::vector<Sample> samples;
    std::vector<std::filesystem::path> files;
    for (auto const& entry : std::filesystem::directory_iterator(folder)) {
        auto ext = entry.path().extension().string();
        if (ext == ".jpg" || ext == ".jpeg" || ext == ".png") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (auto const& file : files) {
        auto truth = paperon::scene::readCorners(paperon::scene::cornersPathFor(file));
        cv::Mat bgr = cv::imread(file.string(), cv::IMREAD_COLOR);
        if (!truth || bgr.empty()) {
            std::fprintf(stderr, "skipping %s (no image or no corners)\n", file.c_str());
            continue;
        }
        cv::Mat rgb;
        cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
        samples.push_back({file.filename().string(), "folder", rgb, *truth});
    }
    return samples;
}

std::vector<Sample> generate(int count) {
    using paperon::scene::Background;
    const Background kinds[] = {Background::Clutter, Background::Textured, Background::Plain,
                                Background::Grid};
    std::vector<Sample> samples;
    for (int i = 0; i < count; ++i) {
        paperon::scene::SceneOptions options;
        options.seed = static_cast<unsigned>(1000 + i);
        options.background = kinds[i % 4];
        options.glare = i % 5 == 4;
        auto scene = paperon::scene::renderScene(options);
        cv::Mat rgb;
        cv::cvtColor(scene.image, rgb, cv::COLOR_BGR2RGB);
        static const char* names[] = {"clutter", "textured", "plain", "grid"};
        samples.push_back(
            {"scene-" + std::to_string(i) + "-" + names[i % 4], names[i % 4], rgb, scene.corners});
    }
    return samples;
}

// The detector sees a frame already scaled to a longer side of `size`, as the
// app's detection service hands it over; corners come back in photo pixels.
struct Run {
    double jaccard = 0;
    double milliseconds = 0;
};

Run detectAt(cv::Mat const& rgb, Corners const& truth, int size, int repeat) {
    double factor = static_cast<double>(size) / std::max(rgb.cols, rgb.rows);
    cv::Mat frame;
    cv::resize(rgb, frame, cv::Size(), factor, factor, cv::INTER_AREA);
    HoughLineDetector detector;
    detector.setResizeDimension(size);
    auto image = std::make_shared<OpenCVImage>(frame, Colorspace::RGB);
    Run run;
    // One untimed run first, so that start-up costs of the library stay out.
    auto results = detector.detect(image, 1);
    auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < repeat; ++r) results = detector.detect(image, 1);
    auto elapsed = std::chrono::steady_clock::now() - start;
    run.milliseconds = std::chrono::duration<double, std::milli>(elapsed).count() / repeat;
    if (results.empty()) return run;
    auto points =
        results[0].mappedPoints(static_cast<size_t>(rgb.cols), static_cast<size_t>(rgb.rows));
    Corners found;
    for (int i = 0; i < 4; ++i) found[i] = cv::Point2f(points[i].x, points[i].y);
    run.jaccard = paperon::scene::jaccardIndex(found, truth);
    return run;
}

struct Summary {
    double sum = 0, ms = 0;
    int above = 0, n = 0;
    void add(Run const& run) {
        sum += run.jaccard, ms += run.milliseconds, ++n;
        if (run.jaccard > 0.9) ++above;
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::string folder;
    int count = 40, repeat = 5;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--count" && i + 1 < argc)
            count = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else
            folder = arg;
    }
    cv::setNumThreads(1);  // one core, as on the phone's detection queue
    auto samples = folder.empty() ? generate(count) : loadFolder(folder);
    if (samples.empty()) {
        std::fprintf(stderr, "no photos with corners found\n");
        return 1;
    }
    std::printf("%-28s %10s %10s %10s %10s\n", "photo", "J@640", "ms@640", "J@320", "ms@320");
    // Tiled floors (grid) are a stress case for the line cap and are kept
    // out of the overall figures; they get their own rows.
    Summary still, live;
    std::map<std::string, std::pair<Summary, Summary>> groups;
    for (auto const& s : samples) {
        Run a = detectAt(s.rgb, s.truth, 640, repeat);
        Run b = detectAt(s.rgb, s.truth, 320, repeat);
        if (s.group != "grid") still.add(a), live.add(b);
        groups[s.group].first.add(a), groups[s.group].second.add(b);
        std::printf("%-28s %10.4f %10.2f %10.4f %10.2f\n", s.name.c_str(), a.jaccard,
                    a.milliseconds, b.jaccard, b.milliseconds);
    }
    std::printf("\n%-28s %10s %10s %10s\n", "size", "mean J", "J > 0.9", "ms/frame");
    auto row = [](std::string const& label, Summary const& s) {
        if (s.n == 0) return;
        std::printf("%-28s %10.4f %9.0f%% %10.2f\n", label.c_str(), s.sum / s.n,
                    100.0 * s.above / s.n, s.ms / s.n);
    };
    for (auto const& [group, pair] : groups) {
        row(group + " still (640)", pair.first);
        row(group + " live (320)", pair.second);
    }
    row("all but grid, still (640)", still);
    row("all but grid, live (320)", live);
    return 0;
}
