// paperon detect PHOTO [--json] [--results N]: the page corners found in a
// photograph, best first, in the photo's own pixels, with the glare flag.
// No page found is said on standard error, with exit 3.
#include <cstdio>
#include <iostream>
#include <sstream>

#include "commands.h"
#include "common/Image.h"
#include "common/OpenCVImage.h"
#include "imaging/GlareDetector.h"
#include "imaging/HoughLineDetector.h"
#include "imaging/Perspective.h"
#include "photo_input.h"
#include "printable_text.h"

namespace paperon::tools {
namespace {

using Kelvane::Mobile::Image;
using Kelvane::Mobile::Imaging::DetectionResult;

constexpr int kMaxResults = 10;
// Still photographs are detected at twice the live frame size, as the camera does.
constexpr int kStillDetectionSize = 640;

bool parseCount(const std::string& text, int& count) {
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 1 || value > kMaxResults) return false;
    count = static_cast<int>(value);
    return true;
}

// Straightens a copy of the photo with the result and asks the glare test,
// the same way the detection service checks a frame.
bool hasGlare(const std::shared_ptr<Image>& photo, const DetectionResult& result) {
    Kelvane::Mobile::Imaging::Perspective perspective;
    perspective.setDetectionResult(result);
    // A second image over the photo's pixels: the warp writes a new matrix
    // into it and leaves the photo as it is.
    auto& opencvPhoto = dynamic_cast<Kelvane::Mobile::detail::OpenCVImage&>(*photo);
    auto page = perspective.transform(std::make_shared<Kelvane::Mobile::detail::OpenCVImage>(
        opencvPhoto.mat(), photo->colorspace()));
    Kelvane::Mobile::Imaging::GlareDetector glare;
    glare.preprocessImage(page);
    return glare.containsGlare(page);
}

std::string number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
    return text;
}

void printText(const std::vector<DetectionResult>& results) {
    int index = 1;
    for (const auto& result : results) {
        std::cout << "page " << index++ << ":";
        for (const auto& p : result.points())
            std::cout << " (" << number(p.x) << ", " << number(p.y) << ")";
        std::cout << " glare: " << (result.hasGlare() ? "yes" : "no") << '\n';
    }
}

void printJson(const Image& photo, const std::vector<DetectionResult>& results) {
    std::ostringstream out;
    out << "{\"width\":" << photo.width() << ",\"height\":" << photo.height() << ",\"results\":[";
    for (size_t r = 0; r < results.size(); ++r) {
        out << (r ? "," : "") << "{\"corners\":[";
        const auto& points = results[r].points();
        for (size_t i = 0; i < 4; ++i)
            out << (i ? "," : "") << '[' << number(points[i].x) << ',' << number(points[i].y)
                << ']';
        out << "],\"glare\":" << (results[r].hasGlare() ? "true" : "false") << '}';
    }
    out << "]}\n";
    std::cout << out.str();
}

}  // namespace

std::vector<DetectionResult> findPages(const std::shared_ptr<Image>& photo, int count) {
    Kelvane::Mobile::Imaging::HoughLineDetector detector;
    detector.setResizeDimension(kStillDetectionSize);
    auto results = detector.detect(photo, count);
    for (auto& result : results) {
        result.setPoints(result.mappedPoints(static_cast<size_t>(photo->width()),
                                             static_cast<size_t>(photo->height())));
        result.setImageWidth(static_cast<size_t>(photo->width()));
        result.setImageHeight(static_cast<size_t>(photo->height()));
        result.setHasGlare(hasGlare(photo, result));
    }
    return results;
}

int runDetect(const Arguments& args) {
    std::string path;
    bool json = false;
    int count = 1;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--json") {
            json = true;
        } else if (arg == "--results") {
            if (i + 1 >= args.size() || !parseCount(args[i + 1], count))
                return usageError("detect", "--results wants a whole number from 1 to " +
                                                std::to_string(kMaxResults));
            ++i;
        } else if (!arg.empty() && arg[0] == '-') {
            return usageError("detect", "unknown option '" + arg + "'");
        } else if (path.empty()) {
            path = arg;
        } else {
            return usageError("detect", "more than one photo given");
        }
    }
    if (path.empty()) return usageError("detect", "no photo given");

    std::string problem;
    auto photo = ReadPhoto(path, &problem);
    if (!photo) return fail("detect: " + problem);
    auto results = findPages(photo, count);
    if (json)
        printJson(*photo, results);
    else
        printText(results);
    // Standard output holds the pages found (the JSON's list is empty); a
    // person or a script watching standard error is told there is none.
    if (results.empty())
        std::cerr << "paperon detect: no page found in " << Printable(path) << '\n';
    return results.empty() ? kExitNoPage : kExitOk;
}

}  // namespace paperon::tools
