// Shared pieces of the decoder tests: bitonal pages, a collecting line
// callback, codestream boxes, and libtiff as the T.4/T.6 and predictor oracle.
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mrc/decoders.h"
#include "runtime/memory_fixture.h"
#include "test_support.h"

namespace mrc_decoders_test {

// A packed bitonal page, 1 = black, most significant bit first.
struct Bitmap {
    uint64_t width = 0;
    uint64_t height = 0;
    std::vector<unsigned char> bits;

    Bitmap() = default;
    Bitmap(uint64_t w, uint64_t h) : width(w), height(h), bits(RowBytes() * h, 0) {}
    uint64_t RowBytes() const { return (width + 7) / 8; }
    bool Get(uint64_t x, uint64_t y) const {
        return (bits[y * RowBytes() + x / 8] >> (7 - x % 8)) & 1;
    }
    void Set(uint64_t x, uint64_t y, bool black) {
        unsigned char& b = bits[y * RowBytes() + x / 8];
        const unsigned char m = static_cast<unsigned char>(0x80u >> (x % 8));
        b = black ? (b | m) : (b & static_cast<unsigned char>(~m));
    }
    // The first pixel that differs, as "x,y", or "" when equal (pad bits ignored).
    std::string Diff(const Bitmap& other) const {
        if (width != other.width || height != other.height) return "size";
        for (uint64_t y = 0; y < height; ++y)
            for (uint64_t x = 0; x < width; ++x)
                if (Get(x, y) != other.Get(x, y))
                    return std::to_string(x) + "," + std::to_string(y);
        return "";
    }
};

// Text-like blobs, rules and a solid block: long and short runs of both colours.
inline Bitmap DrawPage(uint64_t width, uint64_t height, unsigned seed) {
    Bitmap page(width, height);
    std::mt19937 rng(seed);
    for (int n = 0; n < static_cast<int>(width * height / 400) + 1; ++n) {
        const uint64_t x = rng() % width, y = rng() % height;
        const uint64_t w = 1 + rng() % 9, h = 1 + rng() % 12;
        for (uint64_t j = y; j < std::min(height, y + h); ++j)
            for (uint64_t i = x; i < std::min(width, x + w); ++i) page.Set(i, j, true);
    }
    for (uint64_t x = 0; x < width; ++x) page.Set(x, height / 3, true);
    for (uint64_t y = height / 2; y < std::min(height, height / 2 + 5); ++y)
        for (uint64_t x = width / 4; x < width; ++x) page.Set(x, y, true);
    return page;
}

// Collects the rows a buffer decoder delivers.
struct Rows {
    std::vector<std::vector<unsigned char>> rows;
    std::vector<uint64_t> indices;
    uint64_t lastComponent = 0;
    uint64_t count = 0;
    long failAt = -1;  // row index at which the callback returns -777

    static long Take(const unsigned char* line, uint64_t first, uint64_t last, uint64_t row,
                     uint64_t firstPixel, uint64_t count, void* param) {
        auto* self = static_cast<Rows*>(param);
        EXPECT_EQ(0u, first);
        EXPECT_EQ(0u, firstPixel);
        if (self->failAt >= 0 && row == static_cast<uint64_t>(self->failAt)) return -777;
        self->lastComponent = last;
        self->count = count;
        self->indices.push_back(row);
        self->rows.push_back(std::vector<unsigned char>(line, line + self->RowSize(last, count)));
        return 0;
    }
    // Bytes of one delivered row; set for bitonal rows.
    uint64_t bitonalWidth = 0;
    uint64_t RowSize(uint64_t last, uint64_t count) const {
        return bitonalWidth ? (count + 7) / 8 : (last + 1) * count;
    }
    Bitmap AsBitmap(uint64_t width) const {
        Bitmap b(width, rows.size());
        for (size_t y = 0; y < rows.size(); ++y)
            std::memcpy(&b.bits[y * b.RowBytes()], rows[y].data(), b.RowBytes());
        return b;
    }
    std::vector<unsigned char> Joined() const {
        std::vector<unsigned char> all;
        for (const auto& r : rows) all.insert(all.end(), r.begin(), r.end());
        return all;
    }
};

// A codestream box in memory holding `bytes`.
inline JPM_Box_S* MakeBox(JPM_Memory_S* memory, const std::vector<unsigned char>& bytes) {
    JPM_Box_S* box = nullptr;
    EXPECT_STATUS_OK(JPM_Box_New_Create(&box, memory, JPM_BOX_TYPE_JP2C));
    uint64_t written = 0;
    if (!bytes.empty()) {
        EXPECT_STATUS_OK(
            JPM_Box_Set_Data(box, memory, nullptr, 0, bytes.size(), &written, bytes.data()));
    }
    return box;
}

// ---- libtiff --------------------------------------------------------------

// Writes `page` as a one-strip min-is-white TIFF, uncompressed.
inline void WriteTiff(const std::string& path, const Bitmap& page) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(nullptr, tif);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(page.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(page.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(page.height));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    for (uint32_t y = 0; y < page.height; ++y)
        TIFFWriteScanline(tif, const_cast<unsigned char*>(&page.bits[y * page.RowBytes()]), y, 0);
    TIFFClose(tif);
}

// The raw bytes of strip 0 of a TIFF (the codestream as stored).
inline std::vector<unsigned char> ReadRawStrip(const std::string& path) {
    std::vector<unsigned char> bytes;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(nullptr, tif);
    if (tif == nullptr) return bytes;
    EXPECT_EQ(1u, TIFFNumberOfStrips(tif));
    const tmsize_t size = static_cast<tmsize_t>(TIFFGetStrileByteCount(tif, 0));
    bytes.resize(static_cast<size_t>(size));
    EXPECT_EQ(size, TIFFReadRawStrip(tif, 0, bytes.data(), size));
    TIFFClose(tif);
    return bytes;
}

// Pixels of a TIFF as libtiff decodes them, one byte a sample.
inline std::vector<unsigned char> ReadTiffSamples(const std::string& path) {
    std::vector<unsigned char> samples;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(nullptr, tif);
    if (tif == nullptr) return samples;
    uint32_t height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    std::vector<unsigned char> line(static_cast<size_t>(TIFFScanlineSize(tif)));
    for (uint32_t y = 0; y < height; ++y) {
        TIFFReadScanline(tif, line.data(), y, 0);
        samples.insert(samples.end(), line.begin(), line.end());
    }
    TIFFClose(tif);
    return samples;
}

}  // namespace mrc_decoders_test
