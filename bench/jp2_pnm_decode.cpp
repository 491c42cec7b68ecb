// jp2_pnm_decode: one whole decode by our decompressor, as a process of its
// own for jp2_decode_bench --table (linked against the codec only, so its
// time and peak memory are the decoder's).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "jp2/jp2.h"

namespace {

// The decoded image written row by row as its rows complete: every
// component's part of a row is gathered into a row buffer, and a whole row
// goes to its place in the file. Buffers of written rows are reused, so the
// process holds (and first touches) only the rows still open: one with a
// single tile, a band of tile rows with tiles, never the whole image, as a
// caller streaming the page on would.
struct RowWriter {
    uint64_t width = 0, height = 0;
    unsigned components = 0;
    int fd = -1;
    uint64_t header = 0;  // bytes before the first row
    struct Open {
        std::vector<unsigned char> samples;
        uint64_t filled = 0;
    };
    std::map<uint64_t, Open> open;
    std::vector<std::vector<unsigned char>> spare;
    uint64_t written = 0;
    bool failed = false;

    uint64_t rowBytes() const { return width * components; }
};

long keepLine(const unsigned char* samples, uint16_t component, uint64_t row, uint64_t first,
              uint64_t count, void* param) {
    auto* img = static_cast<RowWriter*>(param);
    if (component >= img->components || row >= img->height || first > img->width ||
        count > img->width - first)
        return 1;
    auto at = img->open.find(row);
    if (at == img->open.end()) {
        at = img->open.emplace(row, RowWriter::Open{}).first;
        if (!img->spare.empty()) {
            at->second.samples = std::move(img->spare.back());
            img->spare.pop_back();
        } else {
            at->second.samples.resize(img->rowBytes());
        }
    }
    RowWriter::Open& line = at->second;
    const unsigned n = img->components;
    unsigned char* out = line.samples.data() + first * n + component;
    for (uint64_t i = 0; i < count; ++i) out[i * n] = samples[i];
    line.filled += count;
    if (line.filled < img->rowBytes()) return 0;
    const uint64_t bytes = img->rowBytes();
    const auto done =
        pwrite(img->fd, line.samples.data(), bytes, static_cast<off_t>(img->header + row * bytes));
    if (done < 0 || static_cast<uint64_t>(done) != bytes) img->failed = true;
    ++img->written;
    img->spare.push_back(std::move(line.samples));
    img->open.erase(at);
    return img->failed ? 1 : 0;
}

size_t readFromFile(unsigned char* buffer, uint64_t offset, size_t length, void* param) {
    const auto* bytes = static_cast<const std::vector<unsigned char>*>(param);
    if (offset >= bytes->size()) return 0;
    const size_t n = std::min<size_t>(length, bytes->size() - offset);
    std::memcpy(buffer, bytes->data() + offset, n);
    return n;
}

std::vector<unsigned char> readFile(const std::string& path) {
    std::vector<unsigned char> bytes;
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return bytes;
    if (std::fseek(in, 0, SEEK_END) == 0) {
        const long size = std::ftell(in);
        if (size > 0 && std::fseek(in, 0, SEEK_SET) == 0) {
            bytes.resize(static_cast<size_t>(size));
            bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
        }
    }
    std::fclose(in);
    return bytes;
}

}  // namespace

// jp2_pnm_decode IN OUT.pnm REDUCE [X0 Y0 X1 Y1]: our whole decode of
// an 8-bit grey or RGB file, written as PNM row by row; the region is on the
// full-size grid, as opj_decompress -d takes it.
int main(int argc, char** argv) {
    if (argc != 4 && argc != 8) {
        std::fprintf(stderr, "usage: jp2_pnm_decode IN OUT.pnm REDUCE [X0 Y0 X1 Y1]\n");
        return 2;
    }
    const std::vector<unsigned char> file = readFile(argv[1]);
    const unsigned reduce = static_cast<unsigned>(std::atoi(argv[3]));
    JP2_Decompress_Handle h = nullptr;
    long status = JP2_Decompress_Start(&h, nullptr, nullptr, nullptr, nullptr, readFromFile,
                                       const_cast<std::vector<unsigned char>*>(&file));
    JP2_Property_Value width = 0, height = 0, components = 0;
    if (status == JP2_OK && reduce)
        status = JP2_Decompress_SetProp(h, JP2_PROP_REDUCE, JP2_Property_Value{1} << reduce);
    if (status == JP2_OK) status = JP2_Decompress_GetProp(h, JP2_PROP_WIDTH, &width, 0, 0);
    if (status == JP2_OK) status = JP2_Decompress_GetProp(h, JP2_PROP_HEIGHT, &height, 0, 0);
    if (status == JP2_OK)
        status = JP2_Decompress_GetProp(h, JP2_PROP_COMPONENTS, &components, 0, 0);
    RowWriter img;
    JP2_Region_S region{0, 0, 0, 0};
    if (status == JP2_OK) {
        const uint64_t s = uint64_t{1} << reduce;
        region = {0, (static_cast<uint64_t>(width) + s - 1) / s, 0,
                  (static_cast<uint64_t>(height) + s - 1) / s};
        if (argc == 8)
            region = {std::strtoull(argv[4], nullptr, 10) / s,
                      (std::strtoull(argv[6], nullptr, 10) + s - 1) / s,
                      std::strtoull(argv[5], nullptr, 10) / s,
                      (std::strtoull(argv[7], nullptr, 10) + s - 1) / s};
        JP2_Region_S r{};
        status = JP2_Decompress_GetComponentRegion(h, &r, 0, region);
        img.width = r.x1 - r.x0;
        img.height = r.y1 - r.y0;
        img.components = components >= 3 ? 3 : 1;
        img.fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
        char header[64];
        const int length = std::snprintf(header, sizeof header, "P%c\n%llu %llu\n255\n",
                                         img.components == 3 ? '6' : '5',
                                         static_cast<unsigned long long>(img.width),
                                         static_cast<unsigned long long>(img.height));
        img.header = static_cast<uint64_t>(length);
        if (img.fd < 0 || write(img.fd, header, img.header) != length) status = 1;
        if (status == JP2_OK)
            status = JP2_Decompress_SetProp(h, JP2_PROP_DECODED_LINE_CALLBACK,
                                            reinterpret_cast<JP2_Property_Value>(&keepLine));
    }
    if (status == JP2_OK)
        status = JP2_Decompress_SetProp(h, JP2_PROP_DECODED_LINE_PARAM,
                                        reinterpret_cast<JP2_Property_Value>(&img));
    if (status == JP2_OK) status = JP2_Decompress_Region(h, region);
    if (h) JP2_Decompress_End(h);
    const bool whole = img.written == img.height && img.open.empty() && !img.failed;
    if (img.fd >= 0 && close(img.fd) != 0) status = 1;
    if (status != JP2_OK || !whole) {
        std::fprintf(stderr, "decode failed: %ld\n", status);
        return 1;
    }
    return 0;
}
