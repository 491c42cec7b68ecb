// paperon straighten PHOTO -o PAGE [--corners x1,y1,...,x4,y4] [--ratio W:H]
//     [--mode color|balanced|gray|bw] [--brightness B] [--contrast C] [--rotate K]
// Finds the page (unless corners are given), straightens it, balances,
// adjusts, converts and rotates it, and writes it. The output file appears
// only when it is complete.
#include <strings.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <opencv2/core.hpp>
#include <optional>

#include "commands.h"
#include "common/Image.h"
#include "file_checks.h"
#include "imaging/BrightnessContrast.h"
#include "imaging/Perspective.h"
#include "imaging/Rotation.h"
#include "imaging/WhiteBalance.h"
#include "photo_input.h"
#include "printable_text.h"

namespace paperon::tools {
namespace {

using Kelvane::Mobile::Colorspace;
using Kelvane::Mobile::Image;
using Kelvane::Mobile::Imaging::DetectionResult;

// With a chosen ratio the page always takes it (or its inverse, whichever is
// nearer to what was measured): the threshold admits any measured ratio.
constexpr float kAlwaysSnap = 1.0e6f;

// The defaults are what a run without options does: no tone change (offset 0, gain 1), no turn,
// and a ratio of 0, which runStraighten reads as keeping the measured shape.
struct Options {
    std::string photo, output;
    std::optional<DetectionResult::Points> corners;
    float ratio = 0.0f;
    std::string mode = "color";
    double brightness = 0.0, contrast = 1.0;
    int rotate = 0;
};

// The end pointer must reach the terminator, so "12abc" is refused. An empty text would pass that
// test, hence its own check. isfinite drops "nan" and "inf", which strtod accepts. value is
// overwritten even when the result is false.
bool parseDouble(const std::string& text, double low, double high, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && std::isfinite(value) && value >= low && value <= high;
}

// points is touched only once exactly eight numbers have been read, so a refused text leaves it as
// it was. The limit of ten million is a coarse bound; cornersInside compares with the real size
// once the photo is loaded.
bool parseCorners(const std::string& text, DetectionResult::Points& points) {
    std::vector<double> numbers;
    size_t start = 0;
    // The loop runs once more when the text ends in a comma: start then equals the size, the part
    // is empty and parseDouble refuses it, so a trailing comma is an error.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string part =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        double value = 0;
        if (!parseDouble(part, -1e7, 1e7, value)) return false;
        numbers.push_back(value);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (numbers.size() != 8) return false;
    points.clear();
    for (size_t i = 0; i < 8; i += 2)
        points.push_back({static_cast<float>(numbers[i]), static_cast<float>(numbers[i + 1])});
    return true;
}

// 210:297 gives about 0.707. Both sides are at least 0.001, so nothing is divided by zero and the
// result stays above 0, the value that means no ratio was chosen. In 1:2:3 the part after the
// first colon is "2:3", which parseDouble refuses.
bool parseRatio(const std::string& text, float& ratio) {
    size_t colon = text.find(':');
    double width = 0, height = 0;
    if (colon == std::string::npos || !parseDouble(text.substr(0, colon), 1e-3, 1e6, width) ||
        !parseDouble(text.substr(colon + 1), 1e-3, 1e6, height))
        return false;
    ratio = static_cast<float>(width / height);
    return true;
}

// The page is written in the format its extension names.
bool writableExtension(const std::string& path) {
    // Case does not matter, so PAGE.JPG passes. A file named just ".png" has no extension by the
    // rules of std::filesystem and is refused.
    const std::string extension = std::filesystem::path(path).extension().string();
    for (const char* known : {".png", ".jpg", ".jpeg", ".tif", ".tiff"})
        if (strcasecmp(extension.c_str(), known) == 0) return true;
    return false;
}

// Returns an empty text on success, else what was wrong.
std::string parse(const Arguments& args, Options& o) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        bool hasValue = i + 1 < args.size();
        // A missing value becomes an empty text, and --mode relies on that: it does not test
        // hasValue, but the empty text matches none of its four names.
        const std::string value = hasValue ? args[i + 1] : std::string();
        if (arg == "-o" || arg == "--output") {
            if (!hasValue || value.empty()) return "-o wants the output file";
            o.output = value;
        } else if (arg == "--corners") {
            DetectionResult::Points points;
            if (!hasValue || !parseCorners(value, points))
                return "--corners wants eight numbers x1,y1,...,x4,y4";
            o.corners = points;
        } else if (arg == "--ratio") {
            if (!hasValue || !parseRatio(value, o.ratio))
                return "--ratio wants W:H, two numbers from 0.001 to 1000000";
        } else if (arg == "--mode") {
            if (value != "color" && value != "balanced" && value != "gray" && value != "bw")
                return "--mode wants color, balanced, gray or bw";
            o.mode = value;
        } else if (arg == "--brightness") {
            if (!hasValue || !parseDouble(value, -255, 255, o.brightness))
                return "--brightness wants a number from -255 to 255";
        } else if (arg == "--contrast") {
            if (!hasValue || !parseDouble(value, 0.01, 10, o.contrast))
                return "--contrast wants a gain from 0.01 to 10";
        } else if (arg == "--rotate") {
            // Read as a double and then tested against its floor: 1.5 is refused, while 2.0 passes
            // as 2.
            double turns = 0;
            if (!hasValue || !parseDouble(value, 0, 3, turns) || turns != std::floor(turns))
                return "--rotate wants 0, 1, 2 or 3 quarter turns counter-clockwise";
            o.rotate = static_cast<int>(turns);
        } else if (!arg.empty() && arg[0] == '-') {
            return "unknown option '" + arg + "'";
        } else if (o.photo.empty()) {
            o.photo = arg;
            continue;
        } else {
            return "more than one photo given";
        }
        // Skips the value just used. An option without its value has already returned, and the
        // photo, a single argument, left through continue. This is also why the -20 in
        // "--brightness -20" is not taken for an unknown option.
        ++i;
    }
    if (o.photo.empty()) return "no photo given";
    if (o.output.empty()) return "no output given (-o PAGE)";
    if (!writableExtension(o.output))
        return "cannot write " + o.output +
               ": give it the extension .png, .jpg, .jpeg, .tif or .tiff";
    return {};
}

// The right and bottom edges count as inside: in a photo 3000 wide, x = 3000 passes and 3001 does
// not. Only corners given on the command line are tested here, not detected ones.
bool cornersInside(const DetectionResult::Points& points, const Image& photo) {
    for (const auto& p : points)
        if (p.x < 0 || p.y < 0 || p.x > static_cast<float>(photo.width()) ||
            p.y > static_cast<float>(photo.height()))
            return false;
    return true;
}

// Changes the page in place. For color and balanced there is nothing to do, since the white
// balance of balanced is a step of its own before this.
void convert(const std::shared_ptr<Image>& page, const std::string& mode) {
    if (mode == "gray") page->setColorspace(Colorspace::Gray);
    if (mode == "bw") page->setColorspace(Colorspace::Bitonal);
}

// Writes beside the target under a hidden temporary name with the same
// extension (the format follows it), then renames over the target.
void writeAtomically(const Image& page, const std::filesystem::path& target) {
    std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    // For out/page.png and process 812 the temporary file is out/.page.tmp-812.png. The process
    // number keeps two simultaneous runs with the same target out of each other's file.
    std::string name(1, '.');
    name += target.stem().string();
    name += ".tmp-" + std::to_string(getpid());
    name += target.extension().string();
    std::filesystem::path temporary = folder / name;
    try {
        page.save(temporary.string());
        // Both names lie in one folder, so the rename replaces an existing target in one step and
        // no reader sees half a page.
        std::filesystem::rename(temporary, target);
    } catch (...) {
        // The overload with an error code does not throw, so a failed removal cannot take the
        // place of the error rethrown below.
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw;
    }
}

}  // namespace

int runStraighten(const Arguments& args) {
    Options o;
    if (std::string problem = parse(args, o); !problem.empty())
        return usageError("straighten", problem);
    // A nonzero result is already the exit code, and the run ends before the photo is decoded.
    if (int code = CheckInputsAndOutput("straighten", {o.photo}, o.output)) return code;

    std::string problem;
    auto photo = ReadPhoto(o.photo, &problem);
    if (!photo) return fail("straighten: " + problem);
    DetectionResult corners;
    if (o.corners) {
        if (!cornersInside(*o.corners, *photo))
            return fail("straighten: the corners lie outside " + o.photo);
        // Given corners are in photo pixels, so the size stored with them is the photo's own.
        corners.setPoints(*o.corners);
        corners.setImageWidth(static_cast<size_t>(photo->width()));
        corners.setImageHeight(static_cast<size_t>(photo->height()));
    } else {
        auto found = findPages(photo, 1);
        if (found.empty()) {
            std::cerr << "paperon straighten: no page found in " << Printable(o.photo)
                      << " (give --corners)\n";
            // Has an exit code of its own, so a script can tell a photo without a page from a
            // failure.
            return kExitNoPage;
        }
        corners = found.front();
    }

    Kelvane::Mobile::Imaging::Perspective perspective;
    perspective.setDetectionResult(corners);
    if (o.ratio > 0) {
        perspective.setTargetAspectRatio(o.ratio);
        perspective.setTargetAspectRationMatchThreshold(kAlwaysSnap);
    }
    auto page = perspective.transform(photo);
    if (o.mode == "balanced") Kelvane::Mobile::Imaging::WhiteBalance().transform(page);
    // Runs before the conversion, so the gain and offset still act on the page's full tones and
    // not on black and white alone.
    Kelvane::Mobile::Imaging::BrightnessContrast(o.contrast, o.brightness).transform(page);
    convert(page, o.mode);
    // The cast relies on RotationAngle counting quarter turns from 0; parse lets only 0 to 3
    // through.
    Kelvane::Mobile::Imaging::Rotation(
        static_cast<Kelvane::Mobile::Imaging::RotationAngle>(o.rotate))
        .transform(page);
    try {
        writeAtomically(*page, o.output);
    } catch (const cv::Exception& e) {
        return fail("straighten: cannot write " + o.output + ": " + e.err);
    } catch (const std::exception& e) {
        return fail("straighten: cannot write " + o.output + ": " + e.what());
    }
    std::cout << "wrote " << Printable(o.output) << " (" << page->width() << "x" << page->height()
              << ")\n";
    return kExitOk;
}

}  // namespace paperon::tools
