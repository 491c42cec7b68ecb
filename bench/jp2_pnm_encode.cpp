// The encoding process of jp2_encode_bench, our counterpart of opj_compress:
//   jp2_pnm_encode IN.pnm OUT.j2k TARGET WEIGHTING
// codes an 8-bit PGM or PPM file into a bare codestream with one tile, 64 x 64
// code-blocks, 5 levels, one layer and RLCP: losslessly when TARGET is 0,
// else irreversibly at TARGET bytes, with visual weighting set WEIGHTING
// (property 65). Rows are read from the file as they are pushed into the
// library, as a scanning application would hand them over. It links nothing
// but the codec, so its start-up costs what a small tool's does.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "jp2/jp2.h"

namespace {

struct Pnm {
    FILE* file = nullptr;
    uint32_t width = 0, height = 0;
    unsigned components = 0;
};

// Reads one header token, skipping white space and comments.
bool pnmNumber(FILE* f, uint32_t* value) {
    int ch = std::fgetc(f);
    while (ch == '#' || std::isspace(ch)) {
        if (ch == '#')
            while (ch != '\n' && ch != EOF) ch = std::fgetc(f);
        ch = std::fgetc(f);
    }
    uint64_t v = 0;
    bool any = false;
    for (; ch >= '0' && ch <= '9' && v < (1u << 30); ch = std::fgetc(f), any = true)
        v = v * 10 + static_cast<unsigned>(ch - '0');
    *value = static_cast<uint32_t>(v);
    return any && std::isspace(ch);  // one white-space byte ends the header
}

bool openPnm(const char* path, Pnm* p) {
    p->file = std::fopen(path, "rb");
    if (!p->file) return false;
    char magic[2] = {};
    uint32_t maxval = 0;
    if (std::fread(magic, 1, 2, p->file) != 2 || magic[0] != 'P' ||
        (magic[1] != '5' && magic[1] != '6'))
        return false;
    p->components = magic[1] == '6' ? 3 : 1;
    return pnmNumber(p->file, &p->width) && pnmNumber(p->file, &p->height) &&
           pnmNumber(p->file, &maxval) && maxval == 255 && p->width > 0 && p->height > 0;
}

long writeToFile(const unsigned char* data, uint64_t offset, size_t length, void* param) {
    FILE* f = static_cast<FILE*>(param);
    if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) return -1;
    return std::fwrite(data, 1, length, f) == length ? 0 : -1;
}

long configure(JP2_Compress_Handle h, const Pnm& in, uint64_t target, unsigned weighting,
               FILE* out) {
    const bool lossless = target == 0;
    const std::vector<std::pair<long, JP2_Property_Value>> props = {
        {JP2_PROP_WIDTH, in.width},
        {JP2_PROP_HEIGHT, in.height},
        {JP2_PROP_BIT_DEPTH, 8},
        {JP2_PROP_WRAPPER, 0},
        {JP2_PROP_COLOURSPACE, in.components == 3 ? JP2_COLOURSPACE_SRGB : JP2_COLOURSPACE_GREY},
        {JP2_PROP_WRITE_CALLBACK, reinterpret_cast<JP2_Property_Value>(&writeToFile)},
        {JP2_PROP_WRITE_PARAM, reinterpret_cast<JP2_Property_Value>(out)},
        {JP2_PROP_PROGRESSION, 1},
        {JP2_PROP_LAYERS, 1},
        {JP2_PROP_LEVELS, 5},
        {JP2_PROP_BLOCK_WIDTH, 64},
        {JP2_PROP_BLOCK_HEIGHT, 64},
        {JP2_PROP_REVERSIBLE, lossless ? 1u : 0u},
        {JP2_PROP_VISUAL_WEIGHTING, weighting}};
    long s = 0;
    for (auto [id, value] : props)
        if (s == 0) s = JP2_Compress_SetProp(h, id, value, -1, -1);
    if (s == 0 && !lossless) s = JP2_Compress_SetProp(h, JP2_PROP_TARGET_BYTES, target, -1, -1);
    return s;
}

int encode(const char* inPath, const char* outPath, uint64_t target, unsigned weighting) {
    Pnm in;
    if (!openPnm(inPath, &in)) return 2;
    FILE* out = std::fopen(outPath, "wb");
    if (!out) return 2;
    JP2_Compress_Handle h = nullptr;
    long s = JP2_Compress_Start(&h, nullptr, nullptr, nullptr, nullptr,
                                static_cast<uint16_t>(in.components));
    if (s == 0) s = configure(h, in, target, weighting, out);
    if (s == 0) s = JP2_Compress_Image_Begin(h);
    std::vector<unsigned char> row(uint64_t{in.width} * in.components), plane(in.width);
    for (uint32_t y = 0; y < in.height && s == 0; ++y) {
        if (std::fread(row.data(), 1, row.size(), in.file) != row.size()) s = -2;
        for (unsigned c = 0; c < in.components && s == 0; ++c) {
            for (uint32_t x = 0; x < in.width; ++x) plane[x] = row[x * in.components + c];
            s = JP2_Compress_Image_Middle(h, plane.data(), static_cast<uint16_t>(c), y);
        }
    }
    if (s == 0) s = JP2_Compress_Image_Finish(h);
    if (h) JP2_Compress_End(h);
    std::fclose(in.file);
    if (std::fclose(out) != 0 && s == 0) s = -3;
    if (s != 0) std::fprintf(stderr, "encode: status %ld\n", s);
    return s == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: jp2_pnm_encode IN.pnm OUT.j2k TARGET WEIGHTING\n");
        return 2;
    }
    return encode(argv[1], argv[2], std::strtoull(argv[3], nullptr, 10),
                  static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)));
}
