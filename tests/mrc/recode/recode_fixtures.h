// Small PDF files written byte by byte for the recoding tests, the engine
// handle opened over them, and the comparisons of renderings.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "classic_pdf.h"
#include "mrc/handles.h"
#include "test_support.h"

namespace recode_test {

struct TestImage {
    std::string dict;  // entries besides Type, Subtype and Length
    std::vector<unsigned char> data;
    bool painted = true;  // drawn over a page of its own
};

// Image i is object 5 + 3i; its page 3 + 3i and content 4 + 3i (null objects
// for an image that is not painted).
inline uint64_t ImageObject(size_t i) { return 5 + 3 * i; }

inline std::vector<unsigned char> BuildImagePdf(const std::vector<TestImage>& images) {
    std::vector<std::string> objects;
    auto object = [&](const std::string& body) { objects.push_back(body); };
    std::string kids;
    size_t pages = 0;
    for (size_t i = 0; i < images.size(); ++i)
        if (images[i].painted) {
            kids += std::to_string(3 + 3 * i) + " 0 R ";
            ++pages;
        }
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    for (size_t i = 0; i < images.size(); ++i) {
        const std::string id = std::to_string(ImageObject(i));
        if (images[i].painted) {
            object(
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject "
                "<< /Im0 " +
                id + " 0 R >> >> /Contents " + std::to_string(4 + 3 * i) + " 0 R >>");
            const std::string content = "q 200 0 0 200 0 0 cm /Im0 Do Q";
            object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                   "\nendstream");
        } else {
            object("null");
            object("null");
        }
        std::string body = "<< /Type /XObject /Subtype /Image /Length " +
                           std::to_string(images[i].data.size()) + " " + images[i].dict +
                           " >>\nstream\n";
        body.append(images[i].data.begin(), images[i].data.end());
        body += "\nendstream";
        object(body);
    }
    const std::string out = pdftest::ClassicFile(objects, "", "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n");
    return {out.begin(), out.end()};
}

// Grey samples: a smooth ramp with a little noise, which JPEG 2000 codes far
// below its raw size.
inline std::vector<unsigned char> GreyRamp(uint64_t width, uint64_t height, unsigned seed = 1) {
    std::vector<unsigned char> pixels(width * height);
    const auto noise = paperon::test::randomBytes(pixels.size(), seed);
    for (uint64_t y = 0; y < height; ++y)
        for (uint64_t x = 0; x < width; ++x)
            pixels[y * width + x] = static_cast<unsigned char>(
                (x * 200 / width + y * 50 / height + noise[y * width + x] % 4) & 0xFF);
    return pixels;
}

// Data as a zlib stream of stored blocks: its length is the data's plus a
// few bytes, whatever the data.
inline std::vector<unsigned char> StoredFlate(const std::vector<unsigned char>& data) {
    std::vector<unsigned char> out = {0x78, 0x01};
    size_t at = 0;
    do {
        const size_t n = std::min<size_t>(65535, data.size() - at);
        const bool last = at + n == data.size();
        out.push_back(last ? 1 : 0);
        out.push_back(n & 0xFF);
        out.push_back(n >> 8);
        out.push_back(~n & 0xFF);
        out.push_back((~n >> 8) & 0xFF);
        out.insert(out.end(), data.begin() + at, data.begin() + at + n);
        at += n;
    } while (at < data.size());
    uint32_t a = 1, b = 0;
    for (unsigned char c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    const uint32_t adler = (b << 16) | a;
    for (int s = 24; s >= 0; s -= 8) out.push_back((adler >> s) & 0xFF);
    return out;
}

inline TestImage RawGrey(uint64_t width, uint64_t height, const std::string& extra = "") {
    return {"/Width " + std::to_string(width) + " /Height " + std::to_string(height) +
                " /BitsPerComponent 8 /ColorSpace /DeviceGray " + extra,
            GreyRamp(width, height)};
}

// An engine document handle over bytes in memory, ended with the fixture.
class OpenDocument {
  public:
    explicit OpenDocument(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {
        status_ =
            JPM_PDF_Document_Start_Ex(&handle_, nullptr, nullptr, nullptr, nullptr, Read, this, 0);
    }
    ~OpenDocument() {
        if (handle_ != nullptr) JPM_PDF_Document_End(&handle_);
    }
    OpenDocument(const OpenDocument&) = delete;
    OpenDocument& operator=(const OpenDocument&) = delete;
    long status() const { return status_; }
    JPM_Handle_PDF_Document_S* handle() const { return handle_; }

    // The document written out; empty when the export failed.
    std::vector<unsigned char> Export() {
        std::vector<unsigned char> out;
        const long status = JPM_PDF_Document_Export_Document(handle_, Write, &out);
        EXPECT_STATUS_OK(status);
        return status == 0 ? out : std::vector<unsigned char>{};
    }

  private:
    static uint64_t Read(unsigned char* buffer, uint64_t offset, uint64_t length, const char*,
                         void* param) {
        const auto* self = static_cast<const OpenDocument*>(param);
        if (offset >= self->bytes_.size()) return 0;
        const uint64_t n = std::min<uint64_t>(length, self->bytes_.size() - offset);
        std::memcpy(buffer, self->bytes_.data() + offset, n);
        return n;
    }
    static uint64_t Write(const unsigned char* buffer, uint64_t offset, uint64_t length,
                          const char*, void* param) {
        auto* out = static_cast<std::vector<unsigned char>*>(param);
        if (out->size() < offset + length) out->resize(offset + length);
        std::memcpy(out->data() + offset, buffer, length);
        return length;
    }

    std::vector<unsigned char> bytes_;
    JPM_Handle_PDF_Document_S* handle_ = nullptr;
    long status_ = 0;
};

// A binary PGM (P5, 8 bits) as written by pdftoppm -gray.
struct Grey {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
};

inline Grey ReadPgm(const std::string& path) {
    Grey g;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maximum = 0;
    in >> magic >> g.width >> g.height >> maximum;
    in.get();
    if (magic != "P5" || maximum != 255 || g.width <= 0 || g.height <= 0) return Grey{};
    g.pixels.resize(static_cast<size_t>(g.width) * g.height);
    in.read(reinterpret_cast<char*>(g.pixels.data()),
            static_cast<std::streamsize>(g.pixels.size()));
    return in ? g : Grey{};
}

// PSNR in dB of two renderings of one size (1000 for equal ones, -1 for
// renderings of different sizes).
inline double Psnr(const Grey& a, const Grey& b) {
    if (a.width != b.width || a.height != b.height || a.pixels.empty()) return -1;
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const double d = static_cast<double>(a.pixels[i]) - b.pixels[i];
        sum += d * d;
    }
    if (sum == 0) return 1000;
    return 10 * std::log10(255.0 * 255.0 / (sum / a.pixels.size()));
}

// First page of `pdf` rendered by pdftoppm in grey at `dpi`.
inline Grey RenderFirstPage(const std::string& pdf, const std::string& stem, int dpi = 50) {
    const auto result = paperon::test::runCommand(
        "pdftoppm -gray -singlefile -r " + std::to_string(dpi) + " '" + pdf + "' '" + stem + "'");
    EXPECT_EQ(0, result.exitCode) << result.output;
    return ReadPgm(stem + ".pgm");
}

}  // namespace recode_test
