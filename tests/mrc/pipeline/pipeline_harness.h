// Shared by the page pipeline tests: pages handed out row by row through the
// input callback (recording which rows were asked for), force-background
// flag rows, collectors of output rows, export sinks, and records set up
// for a page.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "byte_source.h"
#include "coders/coder_harness.h"
#include "mrc/boxes.h"
#include "mrc/compress_props.h"
#include "pipeline/props_record.h"
#include "test_support.h"

namespace pipeline_test {

using coder_test::Bitmap;

// A page of interleaved 8-bit samples (bitonal pages: one byte a pixel, 0
// white, anything else black), served row by row.
struct PageSource {
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t components = 1;
    std::vector<unsigned char> samples;
    std::vector<uint64_t> rowsAsked;
    uint64_t failAtRow = UINT64_MAX;  // this row answers `failStatus`
    long failStatus = 0;

    const unsigned char* row(uint64_t y) const { return samples.data() + y * width * components; }
    static long fill(unsigned char* line, uint64_t first, uint64_t last, uint64_t row,
                     uint64_t firstPixel, uint64_t count, void* param) {
        auto* self = static_cast<PageSource*>(param);
        EXPECT_EQ(0u, first);
        EXPECT_EQ(self->components - 1, last);
        EXPECT_EQ(0u, firstPixel);
        EXPECT_EQ(self->width, count);
        self->rowsAsked.push_back(row);
        if (row == self->failAtRow) return self->failStatus;
        if (row >= self->height) return -9999;
        std::memcpy(line, self->row(row), self->width * self->components);
        return 0;
    }
};

// A grey page of text-like blobs: black 20 on paper 225.
inline PageSource GreyText(uint64_t width, uint64_t height, unsigned seed) {
    Bitmap ink =
        coder_test::RandomBlobs(width, height, seed, static_cast<int>(width * height / 600));
    PageSource page;
    page.width = width;
    page.height = height;
    page.samples.resize(width * height);
    for (uint64_t y = 0; y < height; ++y)
        for (uint64_t x = 0; x < width; ++x)
            page.samples[y * width + x] = ink.black(x, y) ? 20 : 225;
    return page;
}

// A bitonal page in the engine's input form: 1 for black (any non-zero
// value is black; 1 keeps the inversion visible), 0 for white.
inline PageSource BitonalPage(const Bitmap& image, unsigned char black = 1) {
    PageSource page;
    page.width = image.width;
    page.height = image.height;
    page.samples.resize(image.width * image.height);
    for (uint64_t y = 0; y < image.height; ++y)
        for (uint64_t x = 0; x < image.width; ++x)
            page.samples[y * image.width + x] = image.black(x, y) ? black : 0;
    return page;
}

// Force-background rows: a pixel is flagged where `flagged(x, y)` holds.
struct FlagSource {
    uint64_t width = 0;
    std::function<bool(uint64_t, uint64_t)> flagged = [](uint64_t, uint64_t) { return false; };
    std::vector<uint64_t> rowsAsked;
    uint64_t failAtRow = UINT64_MAX;
    long failStatus = 0;

    static long fill(unsigned char* line, uint64_t first, uint64_t last, uint64_t row,
                     uint64_t firstPixel, uint64_t count, void* param) {
        auto* self = static_cast<FlagSource*>(param);
        EXPECT_EQ(0u, first);
        EXPECT_EQ(0u, last);
        EXPECT_EQ(0u, firstPixel);
        EXPECT_EQ(self->width, count);
        self->rowsAsked.push_back(row);
        if (row == self->failAtRow) return self->failStatus;
        for (uint64_t x = 0; x < count; ++x) line[x] = self->flagged(x, row) ? 1 : 0;
        return 0;
    }
};

// Collects the rows an output hands out; rows must come in order, each once.
struct RowCollector {
    uint64_t width = 0;
    uint64_t components = 0;
    uint64_t rows = 0;
    std::vector<unsigned char> samples;
    uint64_t failAtRow = UINT64_MAX;
    long failStatus = 0;

    static long line(const unsigned char* samples, uint64_t first, uint64_t last, uint64_t row,
                     uint64_t firstPixel, uint64_t count, void* param) {
        auto* self = static_cast<RowCollector*>(param);
        EXPECT_EQ(self->rows, row);
        EXPECT_EQ(0u, first);
        EXPECT_EQ(0u, firstPixel);
        self->width = count;
        self->components = last - first + 1;
        ++self->rows;
        if (row == self->failAtRow) return self->failStatus;
        self->samples.insert(self->samples.end(), samples, samples + count * self->components);
        return 0;
    }
    // A mask collected as bytes (text 0x00, or 0 in the bitonal shortcut) as a bitmap.
    Bitmap mask() const {
        Bitmap image(width, rows);
        for (uint64_t y = 0; y < rows; ++y)
            for (uint64_t x = 0; x < width; ++x)
                if (samples[y * width + x] == 0) image.set(x, y);
        return image;
    }
};

// A write sink for the export of the second mask and for direct writers.
struct Sink {
    paperon::test::ByteSink sink;
    uint64_t calls = 0;
    static uint64_t write(const unsigned char* buffer, uint64_t offset, uint64_t length,
                          const char* location, void* param) {
        auto* self = static_cast<Sink*>(param);
        ++self->calls;
        EXPECT_EQ(nullptr, location);
        return self->sink.store(buffer, offset, static_cast<size_t>(length));
    }
};

inline std::vector<unsigned char> BoxBytes(JPM_Box_S* box, JPM_Memory_S* memory) {
    uint64_t size = 0;
    EXPECT_STATUS_OK(JPM_Box_Get_Data_Size(box, memory, nullptr, &size));
    std::vector<unsigned char> bytes(size);
    uint64_t read = 0;
    if (size != 0) {
        EXPECT_STATUS_OK(JPM_Box_Get_Data(box, memory, nullptr, 0, size, &read, bytes.data()));
    }
    return bytes;
}

// Sets the page description and then each (id, value); every Set must succeed.
inline void Describe(JPM_Props_Compress_S* record, const PageSource& page, uint64_t colourspace,
                     std::initializer_list<std::pair<long, uint64_t>> settings = {}) {
    ASSERT_STATUS_OK(JPM_Props_Compress_Set(record, JPM_COMPRESS_PROP_WIDTH, page.width));
    ASSERT_STATUS_OK(JPM_Props_Compress_Set(record, JPM_COMPRESS_PROP_HEIGHT, page.height));
    ASSERT_STATUS_OK(JPM_Props_Compress_Set(record, JPM_COMPRESS_PROP_COLOURSPACE, colourspace));
    if (colourspace == JPM_COLOURSPACE_BITONAL) {
        ASSERT_STATUS_OK(JPM_Props_Compress_Set(record, JPM_COMPRESS_PROP_BITS, 1));
    }
    for (auto [id, value] : settings)
        ASSERT_STATUS_OK(JPM_Props_Compress_Set(record, id, value)) << "id " << id;
}

// The file extension opj_decompress needs: a bare codestream starts with SOC.
inline std::string Jp2Extension(const std::vector<unsigned char>& bytes) {
    return bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0x4F ? "j2k" : "jp2";
}

// The samples of a decoded layer as JPM_Decode_Buffer hands them out.
struct DecodedRows {
    bool packed = false;  // bitonal rows: (count + 7) / 8 bytes
    std::vector<unsigned char> samples;
    uint64_t rows = 0;
    static long line(const unsigned char* samples, uint64_t first, uint64_t last, uint64_t row,
                     uint64_t, uint64_t count, void* param) {
        auto* self = static_cast<DecodedRows*>(param);
        EXPECT_EQ(self->rows, row);
        ++self->rows;
        const uint64_t bytes = self->packed ? (count + 7) / 8 : count * (last - first + 1);
        self->samples.insert(self->samples.end(), samples, samples + bytes);
        return 0;
    }
};

}  // namespace pipeline_test
