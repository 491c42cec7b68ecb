// paperon screens --render DIR [--photo FILE]: every screen of the view kit
// as a PNG file, drawn over a synthetic photo or the given one, for people
// to look at (screens_gallery.h). The screens are drawn in a home of their
// own, so the user's documents, caches and settings stay as they are.
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <opencv2/imgproc.hpp>
#include <sstream>

#include "commands.h"
#include "common/Image.h"
#include "platform/Clock.h"
#include "platform/Codecs.h"
#include "platform/MainQueue.h"
#include "platform/ui/Application.h"
#include "scratch_home.h"
#include "screen_picture.h"
#include "screens_gallery.h"
#include "screens_photo.h"

namespace paperon::tools {
namespace {

// A photo's true corners from the corners.csv beside it: found (true),
// absent (false, no error) or unreadable (false with error).
bool readTrueCorners(const std::filesystem::path& photo, std::array<cv::Point2f, 4>& corners,
                     std::string& error) {
    const auto table = photo.parent_path() / "corners.csv";
    std::error_code ignored;
    if (!std::filesystem::exists(table, ignored)) return false;
    std::ifstream in(table);
    if (!in) return error = "cannot read " + table.string(), false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        if (!std::getline(fields, name, ',') || name != photo.filename().string()) continue;
        std::array<float, 8> values{};
        for (float& value : values) {
            std::string field;
            if (!std::getline(fields, field, ','))
                return error = "short row in " + table.string(), false;
            try {
                size_t used = 0;
                value = std::stof(field, &used);
                if (used == 0) throw std::invalid_argument(field);
            } catch (const std::exception&) {
                return error = "bad number in " + table.string(), false;
            }
        }
        for (size_t i = 0; i < 4; ++i) corners[i] = {values[2 * i], values[2 * i + 1]};
        return true;
    }
    return false;
}

// The detector's best page in the photo, when it finds one.
std::optional<std::array<cv::Point2f, 4>> detectedCorners(const std::string& path) {
    auto image = Kelvane::Mobile::Image::fromFile(path);
    if (!image) return std::nullopt;
    const auto results = findPages(image, 1);
    if (results.empty() || results.front().points().size() != 4) return std::nullopt;
    const auto& points = results.front().points();
    std::array<cv::Point2f, 4> corners;
    for (size_t i = 0; i < 4; ++i) corners[i] = {points[i].x, points[i].y};
    return corners;
}

bool loadPhoto(const std::string& path, Photo& photo, std::string& error) {
    cv::Mat bgr = platform::codecs::imread(path, cv::IMREAD_COLOR);
    if (bgr.empty()) return error = "cannot read the photo " + path, false;
    std::array<cv::Point2f, 4> corners;
    if (readTrueCorners(path, corners, error))
        photo.corners = corners;
    else if (!error.empty())
        return false;
    else
        photo.corners = detectedCorners(path);
    // A corner may lie a little outside the picture, never far off: the
    // outline would not be on screen, and huge values overflow the drawing.
    if (photo.corners)
        for (const auto& corner : *photo.corners)
            if (!(std::abs(corner.x - bgr.cols / 2.0) <= 1.5 * bgr.cols &&
                  std::abs(corner.y - bgr.rows / 2.0) <= 1.5 * bgr.rows))
                return error = "corners of " + path + " lie far outside the photo", false;
    cv::cvtColor(bgr, photo.rgb, cv::COLOR_BGR2RGB);
    return true;
}

}  // namespace

int runScreens(const Arguments& args) {
    std::string folder, photoPath;
    for (size_t i = 0; i < args.size(); ++i) {
        if ((args[i] == "--render" || args[i] == "--photo") && i + 1 < args.size()) {
            (args[i] == "--render" ? folder : photoPath) = args[i + 1];
            ++i;
        } else {
            return usageError("screens", "unexpected argument '" + args[i] + "'");
        }
    }
    if (folder.empty()) return usageError("screens", "--render DIR is required");

    Photo photo;
    std::string error;
    if (!photoPath.empty()) {
        if (!loadPhoto(photoPath, photo, error)) return fail(error);
    } else {
        photo = scenePhoto();
    }
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made) return fail("cannot create " + folder + ": " + made.message());

    ScratchHome home;
    if (!home.ready()) return fail("cannot make a scratch home for the screens");
    // The view kit runs on this thread as its main thread; nothing animates.
    platform::ManualClock clock(0);
    platform::MainQueue queue(clock);
    platform::ui::Application app(queue);
    // The picker shows the photos beside --photo.
    std::string pictures;
    if (!photoPath.empty()) {
        pictures = std::filesystem::path(photoPath).parent_path().string();
        if (pictures.empty()) pictures = ".";
    }
    PngFolderSink sink(folder);
    if (!drawAllScreens(app, clock, photo, pictures, sink, error)) return fail(error);
    return kExitOk;
}

}  // namespace paperon::tools
