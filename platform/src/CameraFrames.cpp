/*
 * Turns image folders, videos and lists of pictures into camera samples. A FrameSource subclass
 * yields BGR scenes through nextScene(), and nextSample() packs each with a BGRA copy turned the
 * way the sensor lies and an optional brightness. The brightness is either one constant or a table
 * keyed by frame index and read from CSV text. The delivered and skipped counts together form that
 * index, so it stays in step with a folder's files.
 */
#include "platform/CameraFrames.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <sstream>

#include "platform/Codecs.h"
#include "platform/Files.h"

namespace paperon::platform {
namespace {

// A brightness table is one short line per frame; a larger file is not one.
constexpr size_t kMaxBrightnessFileBytes = 16u << 20;

// Gray and BGRA input gives new pixels, but a BGR scene is passed on uncopied: the result shares
// its buffer with the argument.
cv::Mat toBgr(cv::Mat const& scene) {
    cv::Mat bgr;
    if (scene.channels() == 1)
        cv::cvtColor(scene, bgr, cv::COLOR_GRAY2BGR);
    else if (scene.channels() == 4)
        cv::cvtColor(scene, bgr, cv::COLOR_BGRA2BGR);
    else
        bgr = scene;
    return bgr;
}

bool isImageName(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* suffix : {".jpg", ".jpeg", ".png"}) {
        std::string s(suffix);
        // The name must be longer than the suffix, so a file called just ".jpg" does not count,
        // while "A.JPG" does after lowering.
        if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0)
            return true;
    }
    return false;
}

class FolderSource : public FrameSource {
  public:
    explicit FolderSource(std::vector<std::string> files) : files_(std::move(files)) {}
    // A frame that cannot be decoded is one lost frame, not the end of the film.
    bool nextScene(cv::Mat& scene) override {
        while (next_ < files_.size()) {
            // The position moves on before decoding, so a broken file is passed over once and not
            // tried again.
            std::string const& file = files_[next_++];
            cv::Mat read = codecs::imread(file, cv::IMREAD_COLOR);
            if (!read.empty()) {
                scene = read;
                return true;
            }
            std::string reason = codecs::lastImageError();
            skip(file, reason.empty() ? "it cannot be decoded" : reason);
        }
        return false;
    }

  private:
    std::vector<std::string> files_;
    size_t next_ = 0;
};

class VideoSource : public FrameSource {
  public:
    explicit VideoSource(std::unique_ptr<codecs::VideoFile> capture)
        : capture_(std::move(capture)) {}
    bool nextScene(cv::Mat& scene) override {
        // A Mat local to the call holds no earlier scene's pixels, which toBgr() shares for BGR
        // input; a reused one would offer them to read() for overwriting.
        cv::Mat frame;
        // A failed read ends the film here, unlike in a folder, where the next file is tried.
        if (!capture_->read(frame) || frame.empty()) return false;
        scene = toBgr(frame);
        return true;
    }

  private:
    std::unique_ptr<codecs::VideoFile> capture_;
};

class ListSource : public FrameSource {
  public:
    explicit ListSource(std::vector<cv::Mat> scenes) : scenes_(std::move(scenes)) {}
    bool nextScene(cv::Mat& scene) override {
        if (next_ >= scenes_.size()) return false;
        scene = toBgr(scenes_[next_++]);
        return true;
    }

  private:
    std::vector<cv::Mat> scenes_;
    size_t next_ = 0;
};

// Writes index and value only on success. "12, 3.5" gives 12 and 3.5, because strtof skips leading
// blanks, but "12 ,3.5" fails, as the index must end right at the comma.
bool parseLine(std::string const& line, size_t& index, float& value) {
    auto comma = line.find(',');
    if (comma == std::string::npos) return false;
    std::string first = line.substr(0, comma), second = line.substr(comma + 1);
    char* end = nullptr;
    errno = 0;
    unsigned long long i = std::strtoull(first.c_str(), &end, 10);
    // strtoull would wrap "-1" to a huge index instead of failing, and it reports an index that is
    // too large only through errno, which is why errno is cleared before the call.
    if (first.empty() || first[0] == '-' || *end != '\0' || errno != 0) return false;
    end = nullptr;
    float v = std::strtof(second.c_str(), &end);
    while (end && std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (second.empty() || *end != '\0' || !std::isfinite(v)) return false;
    index = static_cast<size_t>(i);
    value = v;
    return true;
}

}  // namespace

// A scene 3000 wide and 4000 high becomes a buffer 4000 wide and 3000 high; the scene's top right
// corner lands at the buffer's top left. pointForCaptureDevicePointOfInterest() relies on this
// same turn.
cv::Mat sensorFrameOf(cv::Mat const& scene) {
    cv::Mat turned, bgra;
    cv::rotate(toBgr(scene), turned, cv::ROTATE_90_COUNTERCLOCKWISE);
    cv::cvtColor(turned, bgra, cv::COLOR_BGR2BGRA);
    return bgra;
}

BrightnessSource BrightnessSource::constant(float value) {
    BrightnessSource source;
    source.constant_ = value;
    return source;
}

// The first bad line rejects the whole table. Blank and '#' lines are skipped but still counted,
// so the number in the error is the line's place in the text. If an index appears twice, the later
// line wins.
std::optional<BrightnessSource> BrightnessSource::parseCsv(std::string const& text,
                                                           std::string* error) {
    BrightnessSource source;
    std::istringstream lines(text);
    std::string line;
    for (size_t number = 1; std::getline(lines, line); ++number) {
        // With CRLF line ends getline leaves the '\r', and a blank line would then look like a
        // malformed entry.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        size_t index = 0;
        float value = 0;
        if (!parseLine(line, index, value)) {
            if (error)
                *error = "brightness line " + std::to_string(number) + " is not 'index,value'";
            return std::nullopt;
        }
        source.table_[index] = value;
    }
    return source;
}

std::optional<BrightnessSource> BrightnessSource::readCsv(std::string const& path,
                                                          std::string* error) {
    std::vector<unsigned char> bytes;
    if (!readWholeFile(path, kMaxBrightnessFileBytes, bytes, error)) return std::nullopt;
    return parseCsv(std::string(bytes.begin(), bytes.end()), error);
}

// A constant takes precedence over the table. An index without an entry has no brightness; nothing
// is carried over from neighbouring frames.
std::optional<float> BrightnessSource::at(size_t index) const {
    if (constant_) return constant_;
    auto found = table_.find(index);
    if (found == table_.end()) return std::nullopt;
    return found->second;
}

std::unique_ptr<FrameSource> FrameSource::fromFolder(std::string const& folder,
                                                     std::string* error) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::error_code failure;
    for (fs::directory_iterator it(folder, failure), end; !failure && it != end;
         it.increment(failure)) {
        if (it->is_regular_file(failure) && isImageName(it->path().filename().string()))
            files.push_back(it->path().string());
    }
    if (failure) {
        if (error) *error = "cannot list " + folder + ": " + failure.message();
        return nullptr;
    }
    if (files.empty()) {
        if (error) *error = "no .jpg or .png frames in " + folder;
        return nullptr;
    }
    // Directory order is unspecified, so sorting fixes the frame order that the indexes in
    // brightness.csv refer to. The comparison is by character: "frame10.jpg" comes before
    // "frame2.jpg" unless the numbers are padded with zeros.
    std::sort(files.begin(), files.end());
    auto source = std::make_unique<FolderSource>(std::move(files));
    std::string csv = (fs::path(folder) / "brightness.csv").string();
    // A folder without brightness.csv is accepted, but a table that cannot be read or parsed fails
    // the whole folder, with the reader's message in error.
    if (fs::exists(csv, failure)) {
        auto brightness = BrightnessSource::readCsv(csv, error);
        if (!brightness) return nullptr;
        source->setBrightness(std::move(*brightness));
    }
    return source;
}

std::unique_ptr<FrameSource> FrameSource::fromVideo(std::string const& path, std::string* error) {
    // FFmpeg reads the files; the default search first probes camera hardware
    // backends, which is no use for a file.
    auto capture = codecs::VideoFile::open(path, cv::CAP_FFMPEG);
    // OpenCV's built-in MJPEG reader is the second try, for instance where OpenCV was built
    // without FFmpeg.
    if (!capture) capture = codecs::VideoFile::open(path, cv::CAP_OPENCV_MJPEG);
    if (!capture) {
        if (error) *error = "cannot open the video " + path;
        return nullptr;
    }
    return std::make_unique<VideoSource>(std::move(capture));
}

std::unique_ptr<FrameSource> FrameSource::fromList(std::vector<cv::Mat> scenes) {
    return std::make_unique<ListSource>(std::move(scenes));
}

bool FrameSource::nextSample(SampleBuffer& sample) {
    cv::Mat scene;
    if (!nextScene(scene)) return false;
    sample.imageBuffer = std::make_shared<PixelBuffer>(sensorFrameOf(scene));
    // Must come after nextScene(), which may raise skipped_, and before delivered_ goes up. If the
    // second of three files is broken, the third is read with delivered_ 1 and skipped_ 1, so it
    // still gets the entry for index 2.
    sample.exifBrightness = brightness_.at(delivered_ + skipped_);
    sample.scene = scene;
    ++delivered_;
    return true;
}

void FrameSource::skip(std::string const& path, std::string const& reason) {
    ++skipped_;
    if (skippedFile_) skippedFile_(path, reason);
}

}  // namespace paperon::platform
