// What the stand-in camera films: a sequence of portrait scenes (an image
// folder in name order, a video file, or a list made in memory), each handed
// out as the landscape sensor sees it (turned 90 degrees counter-clockwise,
// 32-bit B, G, R, A), with the exposure's EXIF brightness value when one is
// known for that frame.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

namespace paperon::platform {

// A frame's pixel memory; its base address must be locked while read.
class PixelBuffer {
  public:
    // REQUIRES: 8-bit, four channels B, G, R, A.
    explicit PixelBuffer(cv::Mat bgra) : pixels_(std::move(bgra)) {}

    int width() const { return pixels_.cols; }
    int height() const { return pixels_.rows; }
    size_t bytesPerRow() const { return pixels_.step[0]; }
    unsigned char* baseAddress() { return pixels_.data; }
    // A header over the pixel memory (no copy).
    cv::Mat const& pixels() const { return pixels_; }

    void lockBaseAddress() { ++locks_; }
    void unlockBaseAddress() { --locks_; }
    int lockCount() const { return locks_.load(); }

  private:
    cv::Mat pixels_;
    std::atomic<int> locks_{0};
};

// One delivered frame: the sensor's pixels, the exposure data and, for the
// still output, the upright scene it was filmed from (B, G, R).
struct SampleBuffer {
    std::shared_ptr<PixelBuffer> imageBuffer;
    std::optional<float> exifBrightness;  // absent: the frame carries no value
    cv::Mat scene;
};

// Brightness of the frames by index: a constant, a table, or nothing.
class BrightnessSource {
  public:
    BrightnessSource() = default;
    static BrightnessSource constant(float value);
    // Lines "index,value" (frame index from 0, EXIF brightness value); empty
    // lines and lines starting with '#' are skipped. Frames not listed carry
    // no value. Returns nullopt, with the line in *error, on a malformed line.
    static std::optional<BrightnessSource> parseCsv(std::string const& text, std::string* error);
    static std::optional<BrightnessSource> readCsv(std::string const& path, std::string* error);

    std::optional<float> at(size_t index) const;

  private:
    std::optional<float> constant_;
    std::map<size_t, float> table_;
};

class FrameSource {
  public:
    virtual ~FrameSource() = default;

    // Image files (.jpg, .jpeg, .png, any case) of the folder in byte order
    // of their names; a "brightness.csv" beside them gives their brightness,
    // indexed by the file's place in that order. A file that cannot be
    // decoded is skipped (see setSkippedFileHandler). nullptr, with the reason
    // in *error, when the folder cannot be listed, holds no image or its
    // brightness file is malformed.
    static std::unique_ptr<FrameSource> fromFolder(std::string const& folder, std::string* error);
    // The frames of a video file (cv::VideoCapture); nullptr when it cannot
    // be opened.
    static std::unique_ptr<FrameSource> fromVideo(std::string const& path, std::string* error);
    // Scenes made in memory (B, G, R or B, G, R, A or gray, 8-bit).
    static std::unique_ptr<FrameSource> fromList(std::vector<cv::Mat> scenes);

    // The next upright scene as B, G, R; false at the end.
    virtual bool nextScene(cv::Mat& scene) = 0;

    // Called, on the thread that asks for the next scene, with each file that
    // is skipped and why it cannot be decoded.
    using SkippedFile = std::function<void(std::string const& path, std::string const& reason)>;
    void setSkippedFileHandler(SkippedFile handler) { skippedFile_ = std::move(handler); }

    // The next frame as the sensor delivers it; false at the end.
    bool nextSample(SampleBuffer& sample);
    void setBrightness(BrightnessSource brightness) { brightness_ = std::move(brightness); }
    size_t framesDelivered() const { return delivered_; }

  protected:
    void skip(std::string const& path, std::string const& reason);

  private:
    BrightnessSource brightness_;
    size_t delivered_ = 0;
    size_t skipped_ = 0;  // files passed over before the next frame, for its brightness index
    SkippedFile skippedFile_;
};

// The scene as the landscape sensor films it: turned 90 degrees
// counter-clockwise, as B, G, R, A.
cv::Mat sensorFrameOf(cv::Mat const& scene);

}  // namespace paperon::platform
