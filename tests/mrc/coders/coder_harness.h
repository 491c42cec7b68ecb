// Shared by the layer coder tests: bitonal images, line feeding through the
// public coder functions into a direct callback or a 'jp2c' box, and the
// peer tools that read the results back.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "byte_source.h"
#include "counting_allocator.h"
#include "mrc/boxes.h"
#include "mrc/coders.h"
#include "test_support.h"

namespace coder_test {

// A bitonal image packed most significant bit first, 1 = black.
struct Bitmap {
    uint64_t width = 0;
    uint64_t height = 0;
    std::vector<unsigned char> bits;

    Bitmap() = default;
    Bitmap(uint64_t w, uint64_t h) : width(w), height(h), bits(rowBytes() * h, 0) {}
    uint64_t rowBytes() const { return (width + 7) / 8; }
    bool black(uint64_t x, uint64_t y) const {
        return (bits[y * rowBytes() + x / 8] >> (7 - x % 8)) & 1;
    }
    void set(uint64_t x, uint64_t y, bool value = true) {
        unsigned char bit = static_cast<unsigned char>(0x80 >> (x % 8));
        unsigned char& byte = bits[y * rowBytes() + x / 8];
        byte = value ? byte | bit : byte & static_cast<unsigned char>(~bit);
    }
    const unsigned char* row(uint64_t y) const { return bits.data() + y * rowBytes(); }
    // The segmentation's form of the row: 0x00 text, 0xFF background.
    std::vector<unsigned char> greyRow(uint64_t y) const {
        std::vector<unsigned char> grey(width);
        for (uint64_t x = 0; x < width; ++x) grey[x] = black(x, y) ? 0x00 : 0xFF;
        return grey;
    }
    bool operator==(const Bitmap& other) const {
        if (width != other.width || height != other.height) return false;
        for (uint64_t y = 0; y < height; ++y)
            for (uint64_t x = 0; x < width; ++x)
                if (black(x, y) != other.black(x, y)) return false;
        return true;
    }
    uint64_t differingPixels(const Bitmap& other) const {
        uint64_t count = 0;
        if (other.width != width) {
            for (uint64_t y = 0; y < height; ++y)
                for (uint64_t x = 0; x < width; ++x) count += black(x, y) != other.black(x, y);
            return count;
        }
        // Rows of one layout compare a byte at a time; the padding bits past
        // the width do not count.
        const uint64_t bytes = rowBytes();
        const auto last = static_cast<unsigned char>(0xFF << ((8 - width % 8) % 8));
        for (uint64_t y = 0; y < height; ++y) {
            const unsigned char* a = row(y);
            const unsigned char* b = other.row(y);
            for (uint64_t i = 0; i < bytes; ++i)
                count += static_cast<uint64_t>(std::popcount(
                    static_cast<unsigned char>((a[i] ^ b[i]) & (i + 1 < bytes ? 0xFF : last))));
        }
        return count;
    }
};

// Text-like blobs: random rectangles and dots, reproducible by seed.
inline Bitmap RandomBlobs(uint64_t width, uint64_t height, unsigned seed, int blobs = 60) {
    Bitmap image(width, height);
    std::mt19937 rng(seed);
    for (int i = 0; i < blobs; ++i) {
        uint64_t x0 = rng() % width, y0 = rng() % height;
        uint64_t w = 1 + rng() % 40, h = 1 + rng() % 12;
        for (uint64_t y = y0; y < std::min(height, y0 + h); ++y)
            for (uint64_t x = x0; x < std::min(width, x0 + w); ++x) image.set(x, y);
    }
    return image;
}

// For every run length L up to maxRun, a row of white L then black to the
// end and a row of black L then white to the end (each followed by a white
// row), so that every terminating and make-up code of both colours appears.
inline Bitmap AllRunLengths(uint64_t width, uint64_t maxRun) {
    Bitmap image(width, (maxRun + 1) * 4);
    for (uint64_t run = 0; run <= maxRun; ++run) {
        uint64_t whiteFirst = run * 4, blackFirst = run * 4 + 2;
        for (uint64_t x = 0; x < width; ++x) {
            if (x >= run) image.set(x, whiteFirst);
            if (x < run) image.set(x, blackFirst);
        }
    }
    return image;
}

// Collects what a coder writes through the direct callback.
struct DirectSink {
    paperon::test::ByteSink sink;
    uint64_t calls = 0;
    static uint64_t write(const unsigned char* buffer, uint64_t offset, uint64_t length,
                          const char* location, void* param) {
        auto* self = static_cast<DirectSink*>(param);
        ++self->calls;
        EXPECT_EQ(nullptr, location);
        return self->sink.store(buffer, offset, static_cast<size_t>(length));
    }
};

inline JPM_Layer_Props_S Layer(long coder, long colourspace) {
    JPM_Layer_Props_S layer{};
    layer.coder = coder;
    layer.colourspace = colourspace;
    layer.segmentation_output = JPM_SEGMENTATION_OUTPUT_MASK;
    layer.reduction = 1;
    layer.quality = 75;
    return layer;
}

struct CodeResult {
    long newStatus = 0;
    long lineStatus = 0;  // the first non-zero line status
    long deleteStatus = 0;
    std::vector<unsigned char> bytes;
};

// One line's samples (any colour space) for row y.
using LineSource = std::function<std::vector<unsigned char>(uint64_t y)>;

// Creates the coder, feeds rows 0..rows-1 (components first..last), deletes it.
inline CodeResult RunCoder(JPM_Memory_S* memory, JPM_Layer_Props_S& layer, uint64_t width,
                           uint64_t height, long lineColourspace, unsigned long mode,
                           const LineSource& line, uint64_t rows, uint64_t lastComponent = 0) {
    CodeResult result;
    JPM_Coder_S* coder = nullptr;
    JPM_Callback_Line callback = nullptr;
    void* param = nullptr;
    result.newStatus = JPM_Coder_New(&coder, width, height, lineColourspace, &callback, &param,
                                     &layer, mode, memory);
    uint64_t reducedWidth = (width + layer.reduction - 1) / layer.reduction;
    for (uint64_t y = 0; y < rows && callback != nullptr && result.newStatus == 0; ++y) {
        std::vector<unsigned char> samples = line(y);
        long status = callback(samples.data(), 0, lastComponent, y, 0, reducedWidth, param);
        if (status != 0 && result.lineStatus == 0) result.lineStatus = status;
    }
    result.deleteStatus = JPM_Coder_Delete(&coder, memory);
    EXPECT_EQ(nullptr, coder);
    return result;
}

// As RunCoder, writing through the direct callback; the bytes come back in the result.
inline CodeResult RunDirect(JPM_Memory_S* memory, JPM_Layer_Props_S layer, uint64_t width,
                            uint64_t height, long lineColourspace, unsigned long mode,
                            const LineSource& line, uint64_t rows, uint64_t lastComponent = 0,
                            size_t sinkLimit = SIZE_MAX) {
    DirectSink sink;
    sink.sink.limit = sinkLimit;
    layer.write = DirectSink::write;
    layer.write_param = &sink;
    CodeResult result =
        RunCoder(memory, layer, width, height, lineColourspace, mode, line, rows, lastComponent);
    result.bytes = sink.sink.bytes;
    return result;
}

// As RunCoder, into a fresh 'jp2c' box whose data comes back in the result.
inline CodeResult RunIntoBox(JPM_Memory_S* memory, JPM_Layer_Props_S layer, uint64_t width,
                             uint64_t height, long lineColourspace, unsigned long mode,
                             const LineSource& line, uint64_t rows, uint64_t lastComponent = 0) {
    // Box failures (allocation sweeps) come back as the result's statuses.
    JPM_Box_S* box = nullptr;
    CodeResult result;
    result.newStatus = JPM_Box_New_Create(&box, memory, JPM_BOX_TYPE_JP2C);
    if (result.newStatus != 0) return result;
    layer.box = box;
    layer.memory = memory;
    result =
        RunCoder(memory, layer, width, height, lineColourspace, mode, line, rows, lastComponent);
    uint64_t size = 0;
    long status = JPM_Box_Get_Data_Size(box, memory, nullptr, &size);
    result.bytes.resize(size);
    uint64_t read = 0;
    if (status == 0 && size != 0)
        status = JPM_Box_Get_Data(box, memory, nullptr, 0, size, &read, result.bytes.data());
    if (result.deleteStatus == 0) result.deleteStatus = status;
    EXPECT_STATUS_OK(JPM_Box_Delete(&box, memory));
    return result;
}

inline LineSource PackedRows(const Bitmap& image) {
    return [&image](uint64_t y) {
        return std::vector<unsigned char>(image.row(y), image.row(y) + image.rowBytes());
    };
}

inline LineSource GreyRows(const Bitmap& image) {
    return [&image](uint64_t y) { return image.greyRow(y); };
}

// The samples of a binary PGM or PPM (8-bit) as the peers write them, comments
// allowed; *components is 1 or 3.
inline std::vector<unsigned char> PnmSamples(const std::string& path, int* components) {
    std::vector<unsigned char> file = paperon::test::readFile(path);
    size_t pos = 0;
    for (int field = 0; field < 4; ++field) {  // magic, width, height, maximum
        while (pos < file.size() && (std::isspace(file[pos]) || file[pos] == '#')) {
            if (file[pos] == '#')
                while (pos < file.size() && file[pos] != '\n') ++pos;
            else
                ++pos;
        }
        while (pos < file.size() && !std::isspace(file[pos])) ++pos;
    }
    *components = file.size() > 1 && file[1] == '6' ? 3 : 1;
    return std::vector<unsigned char>(file.begin() + static_cast<std::ptrdiff_t>(pos + 1),
                                      file.end());
}

// A binary PGM or PBM (P5 or P4) as the peers write them, read as it is:
// pages rendered large are sampled without unpacking every pixel.
struct NetpbmRaster {
    std::vector<unsigned char> file;
    uint64_t width = 0, height = 0;
    size_t start = 0;     // the first byte of the raster
    bool packed = false;  // P4: eight pixels a byte, 1 = black
    int threshold = 128;  // P5: grey samples below it are black

    bool black(uint64_t x, uint64_t y) const {
        return packed ? ((file.at(start + y * ((width + 7) / 8) + x / 8) >> (7 - x % 8)) & 1)
                      : file.at(start + y * width + x) < threshold;
    }
};

inline NetpbmRaster ParseNetpbm(const std::string& path, int threshold = 128) {
    NetpbmRaster raster;
    raster.file = paperon::test::readFile(path);
    const std::vector<unsigned char>& file = raster.file;
    size_t pos = 0;
    auto token = [&]() {
        std::string text;
        while (pos < file.size()) {
            char c = static_cast<char>(file[pos]);
            if (c == '#') {
                while (pos < file.size() && file[pos] != '\n') ++pos;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++pos;
                if (!text.empty()) break;
            } else {
                text += c;
                ++pos;
            }
        }
        return text;
    };
    std::string magic = token();
    raster.width = std::stoull(token());
    raster.height = std::stoull(token());
    int maxValue = magic == "P5" ? std::stoi(token()) : 1;
    EXPECT_TRUE(magic == "P4" || (magic == "P5" && maxValue == 255)) << path << ": " << magic;
    raster.start = pos;
    raster.packed = magic == "P4";
    raster.threshold = threshold;
    return raster;
}

// Reads a binary PGM or PBM (P5 or P4) as the peers write them; grey
// samples below `threshold` are black.
inline Bitmap ReadNetpbm(const std::string& path, int threshold = 128) {
    const NetpbmRaster raster = ParseNetpbm(path, threshold);
    Bitmap image(raster.width, raster.height);
    for (uint64_t y = 0; y < raster.height; ++y)
        for (uint64_t x = 0; x < raster.width; ++x)
            if (raster.black(x, y)) image.set(x, y);
    return image;
}

// Writes a P4 PBM (1 = black, as the bitmap).
inline void WritePbm(const std::string& path, const Bitmap& image) {
    std::string header =
        "P4\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n";
    std::vector<unsigned char> file(header.begin(), header.end());
    file.insert(file.end(), image.bits.begin(), image.bits.end());
    paperon::test::writeFile(path, file);
}

}  // namespace coder_test
