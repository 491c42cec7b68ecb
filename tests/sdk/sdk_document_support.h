// Shared by the page and document tests: page images that tell themselves
// apart after a round trip through the engine and a peer renderer, an image
// that can hold up or fail the compression thread, and the peer tools read
// back (pdftoppm, pdfinfo, qpdf, pikepdf).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Image.h"
#include "sdk/OCRResult.h"
#include "test_support.h"

namespace paperon::test {

using Kelvane::Mobile::Colorspace;
using Kelvane::Mobile::Image;

// Mean grey of each cell of a 4 x 4 grid over the page, row by row.
using Signature = std::array<double, 16>;

// A white page whose black block sits in grid cell `id` % 16, with a few
// thin lines of "text" elsewhere; `width` x `height` pixels at `dpi`.
inline std::shared_ptr<Image> makePageImage(int id, int width = 320, int height = 400,
                                            int dpi = 100) {
    auto image = Image::newImage(width, height, Colorspace::RGB);
    image->setResolution(dpi, dpi);
    const int cell = id % 16;
    const int cellW = width / 4, cellH = height / 4;
    for (int y = 0; y < height; ++y) {
        unsigned char* row = image->data() + static_cast<size_t>(y) * image->rowStride();
        for (int x = 0; x < width; ++x) {
            bool block = x / cellW == cell % 4 && y / cellH == cell / 4 && x % cellW > cellW / 8 &&
                         y % cellH > cellH / 8 && x % cellW < cellW * 7 / 8 &&
                         y % cellH < cellH * 7 / 8;
            bool line = !block && y % 23 == 0 && x % 40 < 30;
            unsigned char v = block || line ? 0 : 245;
            row[3 * x] = v;
            row[3 * x + 1] = v;
            row[3 * x + 2] = static_cast<unsigned char>(block || line ? 0 : 235);
        }
    }
    return image;
}

inline Signature signatureOf(const unsigned char* pixels, size_t stride, int channels, int width,
                             int height) {
    Signature sums{};
    std::array<double, 16> counts{};
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = pixels + static_cast<size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            double grey = channels >= 3
                              ? 0.299 * row[channels * x] + 0.587 * row[channels * x + 1] +
                                    0.114 * row[channels * x + 2]
                              : row[x];
            int cell = std::min(3, y * 4 / height) * 4 + std::min(3, x * 4 / width);
            sums[cell] += grey;
            counts[cell] += 1;
        }
    }
    for (int i = 0; i < 16; ++i) sums[i] /= std::max(1.0, counts[i]);
    return sums;
}

inline Signature signatureOf(Image const& image) {
    return signatureOf(image.data(), image.rowStride(), image.channels(), image.width(),
                       image.height());
}

// The grid as it shows on a page turned `quarterTurns` clockwise.
inline Signature rotated(Signature const& s, int quarterTurns) {
    Signature out = s;
    for (int t = 0; t < ((quarterTurns % 4) + 4) % 4; ++t) {
        Signature next{};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) next[c * 4 + (3 - r)] = out[r * 4 + c];
        out = next;
    }
    return out;
}

inline double distance(Signature const& a, Signature const& b) {
    double sum = 0;
    for (int i = 0; i < 16; ++i) sum += std::abs(a[i] - b[i]);
    return sum / 16;
}

// A binary PGM (P5, 8 bit) as pdftoppm -gray writes it.
inline Signature signatureOfPgm(std::filesystem::path const& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    in.get();
    if (magic != "P5" || width <= 0 || height <= 0 || maxValue != 255)
        throw std::runtime_error("not an 8-bit PGM: " + path.string());
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    if (!in) throw std::runtime_error("short PGM: " + path.string());
    return signatureOf(pixels.data(), static_cast<size_t>(width), 1, width, height);
}

// Every page of `pdf` rendered by pdftoppm (grey, 30 dpi), in page order.
inline std::vector<Signature> renderedPages(std::string const& pdf) {
    ScopedTempDir dir;
    auto rendered = runCommand("pdftoppm -gray -r 30 '" + pdf + "' '" + dir.file("p") + "'");
    if (rendered.exitCode != 0) throw std::runtime_error("pdftoppm: " + rendered.output);
    std::vector<std::filesystem::path> files;
    for (auto const& entry : std::filesystem::directory_iterator(dir.path()))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());  // p-01.pgm ... all padded alike
    std::vector<Signature> pages;
    for (auto const& file : files) pages.push_back(signatureOfPgm(file));
    return pages;
}

// The page of a saved file shows `expected` (turned `quarterTurns`) and no
// other of `sources` comes closer.
inline ::testing::AssertionResult showsSource(Signature const& page,
                                              std::vector<Signature> const& sources,
                                              size_t expected, int quarterTurns = 0) {
    double want = distance(page, rotated(sources[expected], quarterTurns));
    for (size_t i = 0; i < sources.size(); ++i) {
        if (i == expected) continue;
        double other = distance(page, rotated(sources[i], quarterTurns));
        if (other <= want)
            return ::testing::AssertionFailure()
                   << "page looks like source " << i << " (" << other << ") rather than "
                   << expected << " (" << want << ")";
    }
    if (want > 20) return ::testing::AssertionFailure() << "page far from its source: " << want;
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult qpdfAccepts(std::string const& pdf) {
    auto checked = runCommand("qpdf --check '" + pdf + "'");
    if (checked.exitCode != 0)
        return ::testing::AssertionFailure() << "qpdf --check: " << checked.output;
    return ::testing::AssertionSuccess();
}

// pdfinfo's Creator line ("" when the entry is absent).
inline std::string pdfinfoCreator(std::string const& pdf) {
    std::istringstream lines(runCommand("pdfinfo '" + pdf + "'").output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Creator:", 0) != 0) continue;
        size_t value = line.find_first_not_of(' ', 8);
        return value == std::string::npos ? "" : line.substr(value);
    }
    return "";
}

// pdfinfo's per-page rotation in quarter turns, in page order.
inline std::vector<int> pdfinfoRotations(std::string const& pdf) {
    std::istringstream lines(runCommand("pdfinfo -f 1 -l 9999 '" + pdf + "'").output);
    std::vector<int> turns;
    for (std::string line; std::getline(lines, line);) {
        // "Page    1 rot:  90"
        std::istringstream words(line);
        std::string page, label;
        int number = 0, degrees = 0;
        if (words >> page >> number >> label >> degrees && page == "Page" && label == "rot:")
            turns.push_back(degrees / 90);
    }
    return turns;
}

// The PDF/A claim pikepdf reads from the XMP packet ("2U", "1B", "" for none).
inline std::string pikepdfClaim(std::string const& pdf) {
    std::string python = pythonWith("pikepdf");
    if (python.empty()) {
        ADD_FAILURE() << "pikepdf is not installed";
        return "?";
    }
    auto result = runCommand(python +
                             " -c \"import pikepdf,sys; p=pikepdf.open(sys.argv[1]); "
                             "print('claim=' + p.open_metadata().pdfa_status)\" '" +
                             pdf + "'");
    auto at = result.output.find("claim=");
    if (result.exitCode != 0 || at == std::string::npos) {
        ADD_FAILURE() << "pikepdf: " << result.output;
        return "?";
    }
    std::string claim = result.output.substr(at + 6);
    while (!claim.empty() && (claim.back() == '\n' || claim.back() == '\r')) claim.pop_back();
    return claim;
}

// One OCR word per line of text on the page: `word` in a box at (x, y).
inline Kelvane::Mobile::OCRResult ocrWord(std::u16string const& word, int pageWidth, int pageHeight,
                                          int dpi, int x = 20, int y = 40) {
    Kelvane::Mobile::OCRResult result;
    result.width = static_cast<size_t>(pageWidth);
    result.height = static_cast<size_t>(pageHeight);
    result.resolution = static_cast<size_t>(dpi);
    Kelvane::Mobile::TextLine line;
    line.fontSize = 12;
    const int charWidth = 14, charHeight = 20;
    for (size_t i = 0; i < word.size(); ++i) {
        Kelvane::Mobile::TextChar c;
        c.character = word[i];
        c.rect = {x + static_cast<int>(i) * charWidth, y, x + static_cast<int>(i + 1) * charWidth,
                  y + charHeight};
        line.chars.push_back(c);
    }
    line.rect = {x, y, x + static_cast<int>(word.size()) * charWidth, y + charHeight};
    Kelvane::Mobile::TextBlock block;
    block.rect = line.rect;
    block.lines.push_back(line);
    result.blocks.push_back(block);
    return result;
}

inline std::string pdftotext(std::string const& pdf, int page = 0) {
    std::string range =
        page > 0 ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : std::string();
    return runCommand("pdftotext" + range + " '" + pdf + "' -").output;
}

// An image that delegates to a real one and lets a test hold the engine's
// first row read (the compression thread then waits inside the engine,
// without any lock of the page) or fail the next compression set-up with an
// exception that is not of the SDK's family.
class ControlledImage : public Image {
  public:
    explicit ControlledImage(std::shared_ptr<Image> inner) : inner_(std::move(inner)) {}

    // The next row read blocks until release().
    void hold() {
        std::lock_guard<std::mutex> lock(mutex_);
        holding_ = true;
        held_ = false;
    }
    // True once the compression thread waits in a row read (within `seconds`).
    bool waitUntilHeld(double seconds = 20) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                                 [this] { return held_; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        holding_ = false;
        changed_.notify_all();
    }
    bool isHeld() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return held_ && holding_;
    }
    // The next width() call throws std::runtime_error (once).
    void failNextWidth() { failWidth_ = true; }
    // While hidden the image claims no rows, so the engine's next row
    // request is refused and the compression fails after its set-up.
    void hideRows(bool hidden) { hideRows_ = hidden; }

    int width() const override {
        if (failWidth_.exchange(false)) throw std::runtime_error("width unavailable");
        return inner_->width();
    }
    int height() const override { return hideRows_ ? 0 : inner_->height(); }
    int bitsPerChannel() const override { return inner_->bitsPerChannel(); }
    int channels() const override { return inner_->channels(); }
    int bitsPerPixel() const override { return inner_->bitsPerPixel(); }
    std::pair<int, int> resolution() const override { return inner_->resolution(); }
    void setResolution(int h, int v) override { inner_->setResolution(h, v); }
    Colorspace colorspace() const override { return inner_->colorspace(); }
    void setColorspace(Colorspace c) override { inner_->setColorspace(c); }
    void detectBitonal() override { inner_->detectBitonal(); }
    const unsigned char* data() const override {
        waitIfHeld();
        return static_cast<Image const&>(*inner_).data();
    }
    unsigned char* data() override {
        waitIfHeld();
        return inner_->data();
    }
    size_t rowStride() const override { return inner_->rowStride(); }
    void save(std::string const& path) const override { inner_->save(path); }
    std::shared_ptr<Image> clone() const override { return inner_->clone(); }
    std::shared_ptr<Kelvane::Mobile::NativeImage> native() const override {
        return inner_->native();
    }

  private:
    void waitIfHeld() const {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!holding_) return;
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !holding_; });
    }

    std::shared_ptr<Image> inner_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool holding_ = false;
    mutable bool held_ = false;
    mutable std::atomic<bool> failWidth_{false};
    std::atomic<bool> hideRows_{false};
};

}  // namespace paperon::test
