// Detection accuracy and speed over photos with known corners.
//   detection_bench [FOLDER] [--count N] [--repeat R] [--receipts DIR] [--list]
//                   [--trace] [--dump DIR]
// Without a folder, N generated scenes per family (default 80): pages as a
// hand-held phone sees them (tilted, off-centre, sometimes cut by the frame,
// in landscape and portrait frames) on a plain desk, a wooden desk, a
// cluttered desk, a tiled floor and a pale desk nearly as white as the paper;
// then the receipt photos of the shared test data (DIR, by default
// receipt-photos in tests/data of the checkout or in
// $PAPERON_TESTDATA_DIR) as rows of their own. With FOLDER, the photos there
// (.jpg, .png, each with a ".corners" file beside it, as paperon-scene writes
// them) form one family.
//
// Every scene is sorted by the detector's design geometry (each side of the
// page wholly in its half of the picture, every corner within 7.5 degrees of
// a right angle): each family, and the headline over all generated families,
// is reported as two figures, inside and outside that geometry. "found" is the
// share of photos whose best result overlaps the true page with a Jaccard
// index of at least 0.9; "mean J" counts a photo without a result as 0. Sizes:
// the still photo (640) and the live frame (320). --list prints every photo;
// --trace explains, step by step, every inside photo the detector misses
// (with --dump, writing each one's edge map into DIR).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "common/OpenCVImage.h"
#include "detection_trace.h"
#include "imaging/HoughLineDetector.h"
#include "scene/scene.h"

namespace {

using Kelvane::Mobile::Colorspace;
using Kelvane::Mobile::detail::OpenCVImage;
using Kelvane::Mobile::Imaging::HoughLineDetector;
using paperon::scene::Corners;

struct Sample {
    std::string name;
    std::string family;
    cv::Mat rgb;
    Corners truth;
    bool inside = false;  // of the detector's design geometry
};

cv::Mat toRgb(cv::Mat const& bgr) {
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    return rgb;
}

bool insideGeometry(Corners const& truth, cv::Mat const& image) {
    return paperon::scene::describeGeometry(truth, image.size()).insideDesignGeometry;
}

// Each loader hands its photos one at a time to `use`, so that only one
// full-size photo is held at once.
using SampleUse = std::function<void(Sample const&)>;

void loadFolder(std::filesystem::path const& folder, SampleUse const& use) {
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
        use({file.filename().string(), "folder", toRgb(bgr), *truth, insideGeometry(*truth, bgr)});
    }
}

// corners.csv: file, then tl, tr, br, bl as x,y pairs. The family is the
// contrast group in the file name (contrast_high_00.jpeg: "receipts high").
void loadReceipts(std::filesystem::path const& folder, SampleUse const& use) {
    std::ifstream csv(folder / "corners.csv");
    if (!csv) {
        std::fprintf(stderr, "no receipt photos at %s\n", folder.c_str());
        return;
    }
    std::string line;
    std::getline(csv, line);  // header
    while (std::getline(csv, line)) {
        std::replace(line.begin(), line.end(), ',', ' ');
        std::istringstream fields(line);
        std::string file;
        Corners truth;
        fields >> file;
        bool complete = true;
        for (auto& p : truth) complete = complete && static_cast<bool>(fields >> p.x >> p.y);
        cv::Mat bgr = cv::imread((folder / file).string(), cv::IMREAD_COLOR);
        if (!complete || bgr.empty()) {
            std::fprintf(stderr, "skipping receipt %s\n", file.c_str());
            continue;
        }
        std::string group = file.substr(0, file.rfind('_'));  // contrast_high
        group = "receipts " + group.substr(group.find('_') + 1);
        use({file, group, toRgb(bgr), truth, insideGeometry(truth, bgr)});
    }
}

struct Family {
    const char* name;
    paperon::scene::Background background;
};

const Family kFamilies[] = {
    {"plain", paperon::scene::Background::Plain},
    {"wooden", paperon::scene::Background::Textured},
    {"clutter", paperon::scene::Background::Clutter},
    {"grid floor", paperon::scene::Background::Grid},
    {"white on white", paperon::scene::Background::White},
};

void generate(int count, SampleUse const& use) {
    // Landscape and portrait frames of phones and cameras, in turn.
    const cv::Size frames[] = {{1920, 1080}, {1080, 1920}, {1280, 960}, {960, 1280}};
    for (size_t f = 0; f < std::size(kFamilies); ++f) {
        for (int i = 0; i < count; ++i) {
            paperon::scene::SceneOptions options;
            options.seed = static_cast<unsigned>(100000 * (f + 1) + static_cast<size_t>(i));
            options.placement = paperon::scene::Placement::HandHeld;
            options.background = kFamilies[f].background;
            options.width = frames[i % 4].width, options.height = frames[i % 4].height;
            options.glare = i % 5 == 4;
            auto scene = paperon::scene::renderScene(options);
            use({std::string(kFamilies[f].name) + " #" + std::to_string(i), kFamilies[f].name,
                 toRgb(scene.image), scene.corners, scene.geometry.insideDesignGeometry});
        }
    }
}

struct Run {
    double jaccard = 0;
    double milliseconds = 0;
};

// The frame as the app's detection service hands it over: scaled to a
// longer side of `size`; the corners come back in the photo's pixels.
cv::Mat frameAt(cv::Mat const& rgb, int size) {
    double factor = static_cast<double>(size) / std::max(rgb.cols, rgb.rows);
    cv::Mat frame;
    cv::resize(rgb, frame, cv::Size(), factor, factor, cv::INTER_AREA);
    return frame;
}

Run detectAt(cv::Mat const& rgb, Corners const& truth, int size, int repeat) {
    cv::Mat frame = frameAt(rgb, size);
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

constexpr double kFoundJaccard = 0.9;

struct Summary {
    double jaccard = 0, ms = 0;
    int found = 0, n = 0;
    void add(Run const& run) {
        jaccard += run.jaccard, ms += run.milliseconds, ++n;
        if (run.jaccard >= kFoundJaccard) ++found;
    }
    Summary& operator+=(Summary const& other) {
        jaccard += other.jaccard, ms += other.ms, found += other.found, n += other.n;
        return *this;
    }
};

// Inside and outside the design geometry.
struct Split {
    Summary inside, outside, all;
    void add(bool isInside, Run const& run) {
        (isInside ? inside : outside).add(run);
        all.add(run);
    }
    Split& operator+=(Split const& other) {
        inside += other.inside, outside += other.outside, all += other.all;
        return *this;
    }
};

std::string cell(Summary const& s) {
    if (s.n == 0) return "    0      -       -";
    char text[64];
    std::snprintf(text, sizeof text, "%5d %5.0f%% %7.3f", s.n, 100.0 * s.found / s.n,
                  s.jaccard / s.n);
    return text;
}

void printTable(char const* title, std::vector<std::pair<std::string, Split>> const& rows) {
    std::printf("\n%s\n", title);
    std::printf("%-22s | %-20s | %-20s | %8s\n", "family", "inside design geometry", "outside it",
                "ms/frame");
    std::printf("%-22s | %5s %6s %7s | %5s %6s %7s |\n", "", "n", "found", "mean J", "n", "found",
                "mean J");
    for (auto const& [name, split] : rows)
        std::printf("%-22s | %s | %s | %8.2f\n", name.c_str(), cell(split.inside).c_str(),
                    cell(split.outside).c_str(), split.all.n ? split.all.ms / split.all.n : 0.0);
}

std::filesystem::path defaultReceipts() {
    if (char const* dir = std::getenv("PAPERON_TESTDATA_DIR"))
        return std::filesystem::path(dir) / "receipt-photos";
    return std::filesystem::path(PAPERON_SOURCE_DIR) / "tests" / "data" / "receipt-photos";
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder;
    std::filesystem::path receipts = defaultReceipts();
    int count = 80, repeat = 3;
    bool list = false, trace = false;
    std::string dump;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--count" && i + 1 < argc)
            count = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--receipts" && i + 1 < argc)
            receipts = argv[++i];
        else if (arg == "--list")
            list = true;
        else if (arg == "--trace")
            trace = true;
        else if (arg == "--dump" && i + 1 < argc)
            dump = argv[++i];
        else if (!arg.empty() && arg[0] != '-')
            folder = arg;
        else {
            std::fprintf(stderr,
                         "usage: detection_bench [FOLDER] [--count N] [--repeat R] "
                         "[--receipts DIR] [--list] [--trace] [--dump DIR]\n");
            return 2;
        }
    }
    cv::setNumThreads(1);  // one core, as on the phone's detection queue
    bool headline = folder.empty();
    if (list)
        std::printf("%-26s %-7s %8s %8s %8s %8s\n", "photo", "design", "J@640", "ms@640", "J@320",
                    "ms@320");
    std::vector<std::string> order;
    std::map<std::string, std::pair<Split, Split>> families;
    std::pair<Split, Split> all;
    auto measure = [&](Sample const& s) {
        Run still = detectAt(s.rgb, s.truth, 640, repeat);
        Run live = detectAt(s.rgb, s.truth, 320, repeat);
        if (!families.count(s.family)) order.push_back(s.family);
        auto& family = families[s.family];
        family.first.add(s.inside, still), family.second.add(s.inside, live);
        if (headline && s.family.rfind("receipts", 0) != 0)
            all.first.add(s.inside, still), all.second.add(s.inside, live);
        if (list)
            std::printf("%-26s %-7s %8.4f %8.2f %8.4f %8.2f\n", s.name.c_str(),
                        s.inside ? "inside" : "outside", still.jaccard, still.milliseconds,
                        live.jaccard, live.milliseconds);
        if (!trace || !s.inside) return;
        for (int size : {640, 320}) {
            Run const& run = size == 640 ? still : live;
            if (run.jaccard >= kFoundJaccard) continue;
            std::printf("\n--- %s at %d: J %.4f\n", s.name.c_str(), size, run.jaccard);
            std::string stem;
            if (!dump.empty()) {
                stem = s.name + "-" + std::to_string(size);
                std::replace(stem.begin(), stem.end(), ' ', '-');
                std::erase(stem, '#');
                stem = (std::filesystem::path(dump) / stem).string();
            }
            paperon::bench::traceDetection(frameAt(s.rgb, size), s.truth, s.rgb.size(), size, stem);
        }
    };
    if (folder.empty()) {
        generate(count, measure);
        loadReceipts(receipts, measure);
    } else {
        loadFolder(folder, measure);
    }
    if (order.empty()) {
        std::fprintf(stderr, "no photos with corners found\n");
        return 1;
    }
    // Per size: every family, the headline over the generated ones, and all
    // receipt photos together.
    for (bool isStill : {true, false}) {
        std::vector<std::pair<std::string, Split>> rows;
        Split receiptsTogether;
        int receiptGroups = 0;
        for (auto const& name : order) {
            Split const& split = isStill ? families[name].first : families[name].second;
            rows.push_back({name, split});
            if (name.rfind("receipts", 0) == 0) receiptsTogether += split, ++receiptGroups;
        }
        if (headline) rows.push_back({"all generated", isStill ? all.first : all.second});
        if (receiptGroups > 1) rows.push_back({"receipts, all", receiptsTogether});
        printTable(isStill ? "still photo (640)" : "live frame (320)", rows);
    }
    return 0;
}
