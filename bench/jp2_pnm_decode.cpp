// jp2_pnm_decode: one whole decode by our decompressor, as a process of its
// own for jp2_decode_bench --table (linked against the codec only, so its
// time and peak memory are the decoder's).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "jp2/jp2.h"

namespace {

// The decoded image, interleaved 8-bit samples.
struct DecodedImage {
    uint64_t width = 0, height = 0;
    unsigned components = 0;
    std::vector<unsigned char> samples;
};

long keepLine(const unsigned char* samples, uint16_t component, uint64_t row, uint64_t first,
              uint64_t count, void* param) {
    auto* img = static_cast<DecodedImage*>(param);
    if (component >= img->components || row >= img->height || first + count > img->width) return 1;
    unsigned char* out =
        img->samples.data() + (row * img->width + first) * img->components + component;
    for (uint64_t i = 0; i < count; ++i) out[i * img->components] = samples[i];
    return 0;
}

size_t readFromFile(unsigned char* buffer, uint64_t offset, size_t length, void* param) {
    const auto* bytes = static_cast<const std::vector<unsigned char>*>(param);
    if (offset >= bytes->size()) return 0;
    const size_t n = std::min<size_t>(length, bytes->size() - offset);
    std::memcpy(buffer, bytes->data() + offset, n);
    return n;
}

std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// jp2_pnm_decode IN OUT.pnm REDUCE [X0 Y0 X1 Y1]: our whole decode of
// an 8-bit grey or RGB file into memory, written as PNM; the region is on the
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
    DecodedImage img;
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
        img.samples.resize(img.width * img.height * img.components);
        if (status == JP2_OK)
            status = JP2_Decompress_SetProp(h, JP2_PROP_DECODED_LINE_CALLBACK,
                                            reinterpret_cast<JP2_Property_Value>(&keepLine));
    }
    if (status == JP2_OK)
        status = JP2_Decompress_SetProp(h, JP2_PROP_DECODED_LINE_PARAM,
                                        reinterpret_cast<JP2_Property_Value>(&img));
    if (status == JP2_OK) status = JP2_Decompress_Region(h, region);
    if (h) JP2_Decompress_End(h);
    if (status != JP2_OK) {
        std::fprintf(stderr, "decode failed: %ld\n", status);
        return 1;
    }
    FILE* out = std::fopen(argv[2], "wb");
    if (!out) return 1;
    std::fprintf(out, "P%c\n%llu %llu\n255\n", img.components == 3 ? '6' : '5',
                 static_cast<unsigned long long>(img.width),
                 static_cast<unsigned long long>(img.height));
    const bool written =
        std::fwrite(img.samples.data(), 1, img.samples.size(), out) == img.samples.size();
    return std::fclose(out) == 0 && written ? 0 : 1;
}
