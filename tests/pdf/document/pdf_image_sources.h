// Sources of the coded-image fixtures: a bitonal page of print-like strokes,
// its PBM file, an uncompressed TIFF of it for tiffcp to code as G4, the strip
// tiffcp wrote, and a filter descriptor with its defaults.
#pragma once

#include <gtest/gtest.h>
#include <pdf/pdf.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pdfimages {

struct Bitmap {
    uint32_t width = 0, height = 0;
    std::vector<unsigned char> rows;  // PBM rows, 1 = black, MSB first
    bool Black(uint32_t x, uint32_t y) const {
        return (rows[y * ((width + 7) / 8) + x / 8] >> (7 - x % 8)) & 1;
    }
};

// Blocks and strokes like a page of print.
inline Bitmap DrawPage(uint32_t width, uint32_t height, unsigned seed) {
    Bitmap page;
    page.width = width;
    page.height = height;
    uint32_t stride = (width + 7) / 8;
    page.rows.assign(stride * height, 0);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            bool line =
                (y / 6) % 3 == 1 && (x / 5 + y / 18 + seed) % 7 != 0 && x > 8 && x < width - 8;
            bool glyph = line && ((x * 3 + y * 5 + seed) % 11 < 6);
            if (glyph) page.rows[y * stride + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
        }
    return page;
}

// A file of `header` followed by `body`, e.g. a PNM.
inline std::vector<unsigned char> WithHeader(const std::string& header,
                                             const std::vector<unsigned char>& body) {
    std::vector<unsigned char> out(header.begin(), header.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline std::vector<unsigned char> Pbm(const Bitmap& page) {
    return WithHeader(
        "P4\n" + std::to_string(page.width) + " " + std::to_string(page.height) + "\n", page.rows);
}

// An uncompressed bitonal TIFF (WhiteIsZero, one strip) of the page.
inline std::vector<unsigned char> Tiff(const Bitmap& page) {
    std::vector<unsigned char> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&](uint32_t v) {
        out.push_back(static_cast<unsigned char>(v));
        out.push_back(static_cast<unsigned char>(v >> 8));
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    const uint32_t entries = 9;
    const uint32_t dataOffset = 8 + 2 + entries * 12 + 4;
    const uint32_t tags[entries][3] = {{256, 4, page.width},
                                       {257, 4, page.height},
                                       {258, 3, 1},
                                       {259, 3, 1},
                                       {262, 3, 0},
                                       {273, 4, dataOffset},
                                       {277, 3, 1},
                                       {278, 4, page.height},
                                       {279, 4, static_cast<uint32_t>(page.rows.size())}};
    put16(entries);
    for (const auto& tag : tags) {
        put16(tag[0]);
        put16(tag[1]);
        put32(1);
        if (tag[1] == 3) {
            put16(tag[2]);
            put16(0);
        } else {
            put32(tag[2]);
        }
    }
    put32(0);
    out.insert(out.end(), page.rows.begin(), page.rows.end());
    return out;
}

// The single strip of a little-endian TIFF that tiffcp wrote.
inline std::vector<unsigned char> TiffStrip(const std::vector<unsigned char>& tiff) {
    auto u16 = [&](size_t at) { return static_cast<uint32_t>(tiff.at(at) | tiff.at(at + 1) << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    EXPECT_EQ('I', tiff.at(0));
    size_t ifd = u32(4);
    uint32_t count = u16(ifd);
    uint32_t offset = 0, length = 0, strips = 0;
    for (uint32_t i = 0; i < count; ++i) {
        size_t entry = ifd + 2 + i * 12;
        uint32_t tag = u16(entry), type = u16(entry + 2), n = u32(entry + 4);
        uint32_t value = type == 3 ? u16(entry + 8) : u32(entry + 8);
        if (tag == 273) offset = value, strips = n;
        if (tag == 279) length = value;
    }
    EXPECT_EQ(1u, strips);
    return std::vector<unsigned char>(tiff.begin() + offset, tiff.begin() + offset + length);
}

inline PDF_Filter_S Filter(uint8_t code) {
    PDF_Filter_S f{};
    f.filter = code;
    f.colorTransform = 255;
    return f;
}

}  // namespace pdfimages
