#include "platform/vp/Images.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <opencv2/imgproc.hpp>
#include <set>
#include <vector>

#include "platform/AppFolders.h"
#include "platform/ui/Application.h"
#include "platform/vp/Utility.h"

namespace paperon::platform::vp {
namespace {

std::string selectedClass;
// Names asked for that the bundle lacks, so a test can fail on a
// placeholder instead of a person spotting grey squares.
std::set<std::string> missingNames;

bool isFrameworkClass(const std::string& name) {
    return name == "PaperonMenuViewManager" || name.rfind("KV", 0) == 0 ||
           name.rfind("Paperon", 0) == 0;
}

// The scale of the screen pictures are drawn for: the running
// application's, else the phone's.
double screenScale() {
    return ui::Application::installed() ? ui::Application::shared().screen().scale : 2;
}

// The bundle file of the name, or "" (names with separators are not
// resources): the picture drawn for the screen's scale first, then the
// nearest other one.
std::string bundleFile(const std::string& name, double& scale) {
    if (!isFrameworkClass(selectedClass) || name.empty() || name.find('/') != std::string::npos ||
        name == "." || name == "..")
        return "";
    std::string folder = bundleFolder();
    if (folder.empty()) return "";
    const int wanted = std::clamp(static_cast<int>(std::lround(screenScale())), 1, 3);
    std::vector<int> scales = {wanted};
    for (int s : {2, 3, 1})
        if (s != wanted) scales.push_back(s);
    std::error_code error;
    for (int s : scales) {
        const std::string suffix = s == 1 ? ".png" : "@" + std::to_string(s) + "x.png";
        std::string path = folder + "/" + name + suffix;
        if (std::filesystem::is_regular_file(path, error)) {
            scale = s;
            return path;
        }
    }
    return "";
}

}  // namespace

void Images::setBundleForClass(const std::string& className) {
    ui::requireMainThread("Images::setBundleForClass");
    selectedClass = className;
}

const std::string& Images::bundleClass() { return selectedClass; }

bool Images::bundleHas(const std::string& name) {
    double scale = 1;
    return !bundleFile(name, scale).empty();
}

ui::Image Images::imageNamed(const std::string& name) {
    double scale = 1;
    std::string path = bundleFile(name, scale);
    if (!path.empty()) {
        ui::Image image = ui::Image::fromFile(path, scale);
        if (!image.empty()) return image;
    }
    missingNames.insert(name);
    return placeholder();
}

std::vector<std::string> Images::missing() { return {missingNames.begin(), missingNames.end()}; }

void Images::forgetMissing() { missingNames.clear(); }

ui::Image Images::imageNamed(const std::string& name, ui::Color tint) {
    return imageNamed(name).tinted(tint);
}

ui::Image Images::placeholder() {
    // 48 by 48 pixels at scale 2: 24 by 24 points.
    cv::Mat pixels(48, 48, CV_8UC4, cv::Scalar(0, 0, 0, 0));
    cv::rectangle(pixels, cv::Rect(4, 4, 40, 40), cv::Scalar(128, 128, 128, 255), 4);
    return ui::Image(PlatformImage(pixels, ColorModel::RGB), 2);
}

ui::Image Images::unableImage(const ui::Image& image) {
    if (image.empty()) return image;
    cv::Mat rgb = image.platformImage().uprightRgb();
    cv::Mat upright = image.platformImage().uprightPixels();
    cv::Mat alpha;
    if (upright.channels() == 4)
        cv::extractChannel(upright, alpha, 3);
    else
        alpha = cv::Mat(rgb.size(), CV_8UC1, cv::Scalar(255));
    alpha.convertTo(alpha, CV_8UC1, LABEL_DISABLED_ALPHA);
    cv::Mat rgba;
    cv::merge(std::vector<cv::Mat>{rgb, alpha}, rgba);
    // merge gives R, G, B from the three planes of rgb and then alpha.
    ui::Image result(PlatformImage(rgba, ColorModel::RGB), image.scale());
    return image.tint() ? result.tinted(*image.tint()) : result;
}

}  // namespace paperon::platform::vp
