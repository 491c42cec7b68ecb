// Test helpers for the compressor end to end: an output that supports the
// positional writes the codec makes, synthetic images with per-component
// subsampling, one call to run the compressor in push or pull mode, and
// OpenJPEG's opj_decompress as the independent decoder (PGX per component).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "jp2/jp2.h"
#include "test_support.h"

namespace jp2enc {

using Bytes = std::vector<unsigned char>;

// Positional output: writes anywhere, records every call's offset.
struct Output {
    // Grows to the furthest end written so far. Bytes skipped by a write further on are zero until
    // a later write fills them.
    Bytes bytes;
    // Holds accepted writes only, so its size is also the index of the next call.
    std::vector<uint64_t> offsets;
    long failAt = -1;  // fail the write with this index (0-based) with status -777
    static long write(const unsigned char* data, uint64_t offset, size_t length, void* param) {
        auto* o = static_cast<Output*>(param);
        // A refused call is not recorded, so the count stays at failAt and later calls are refused
        // too. With failAt 2, two writes pass and the third and its followers get -777.
        if (o->failAt >= 0 && static_cast<long>(o->offsets.size()) == o->failAt) return -777;
        o->offsets.push_back(offset);
        // Grow only when the write ends past the current end, so patching earlier bytes keeps the
        // tail. With 10 bytes held, 4 bytes at offset 2 leave the size at 10, while 4 at offset 12
        // make it 16.
        if (o->bytes.size() < offset + length) o->bytes.resize(offset + length);
        std::copy(data, data + length, o->bytes.begin() + static_cast<std::ptrdiff_t>(offset));
        return 0;
    }
};

// One component's samples on its own grid (row-major), values in 0..2^depth-1
// (or signed around 0).
struct Component {
    // Already divided by dx and dy, rounded up; these are not reference grid sizes.
    uint32_t width = 0, height = 0;
    unsigned depth = 8;
    bool isSigned = false;
    uint8_t dx = 1, dy = 1;
    std::vector<int32_t> samples;
};

struct Image {
    uint32_t xsiz = 0, ysiz = 0;  // reference grid (no offsets)
    std::vector<Component> components;
};

// A smooth gradient with strokes and noise, different per component.
inline Image makeImage(uint32_t width, uint32_t height, unsigned components, unsigned depth = 8,
                       std::vector<std::pair<uint8_t, uint8_t>> subsampling = {},
                       bool isSigned = false) {
    Image img{width, height, {}};
    // The seed comes from the arguments alone, so a failing image can be made again exactly.
    std::mt19937 rng(width * 31 + height + components);
    // Largest unsigned value, 255 for 8 bits. The int shift limits depth to 30.
    const int32_t top = (1 << depth) - 1;
    for (unsigned c = 0; c < components; ++c) {
        Component k;
        // Components past the end of the list keep the 1 x 1 default.
        if (c < subsampling.size()) k.dx = subsampling[c].first, k.dy = subsampling[c].second;
        // Rounded up so that a partial last step still has a sample: width 97 with dx 2 gives 49.
        k.width = (width + k.dx - 1) / k.dx;
        k.height = (height + k.dy - 1) / k.dy;
        k.depth = depth;
        k.isSigned = isSigned;
        k.samples.resize(size_t{k.width} * k.height);
        for (uint32_t y = 0; y < k.height; ++y)
            for (uint32_t x = 0; x < k.width; ++x) {
                // The slope depends on c, so the planes differ. For 8 bits, c = 0, x = 100 and y =
                // 50 this is 650 * 255 / 600 = 276. The product is taken in 64 bits because a deep
                // top would overflow 32.
                int64_t v = (int64_t{x} * (5 + c) + int64_t{y} * (3 + 2 * c)) * top / 600;
                // Cells 3 wide and 5 high form slanted strokes of one flat value, which give the
                // gradient hard edges.
                if ((x / 3 + y / 5 + c) % 7 == 0) v = top / 10;
                // The gradient wraps at top + 1, so 276 becomes 20, then noise of -4 to 4 makes it
                // 16 to 24. The clamp keeps noise near 0 or top inside the range.
                v = std::clamp<int64_t>(v % (top + 1) + static_cast<int64_t>(rng() % 9) - 4, 0,
                                        top);
                // Moves 0..255 to -128..127 for 8 bits.
                if (isSigned) v -= (top + 1) / 2;
                k.samples[size_t{y} * k.width + x] = static_cast<int32_t>(v);
            }
        img.components.push_back(std::move(k));
    }
    return img;
}

inline unsigned sampleBytes(unsigned depth) { return depth <= 8 ? 1 : (depth <= 16 ? 2 : 4); }

// Samples of one component row in the codec's line layout (native order).
inline void packRow(const Component& k, uint64_t row, uint64_t first, uint64_t count,
                    unsigned char* out) {
    // The caller keeps first + count within the width and row within the height; nothing is
    // checked here.
    const unsigned n = sampleBytes(k.depth);
    for (uint64_t i = 0; i < count; ++i) {
        const int32_t v = k.samples[row * k.width + first + i];
        if (n == 1)
            out[i] = static_cast<unsigned char>(v);
        else if (n == 2) {
            // Only the bit pattern matters: an unsigned 65535 becomes -1 with the same two bytes.
            // memcpy lets `out` have any alignment.
            int16_t s = static_cast<int16_t>(v);
            std::memcpy(out + 2 * i, &s, 2);
        } else
            std::memcpy(out + 4 * i, &v, 4);
    }
}

struct Settings {
    long wrapper = 0;  // property 9
    long colourspace = JP2_COLOURSPACE_GREY;
    // Set after the sizes, wrapper and colour space, so an entry here replaces an earlier value
    // for the same id.
    std::map<long, long> props;  // further properties for all tiles and components
    uint32_t tileWidth = 0, tileHeight = 0;
    bool pull = false;
    // Runs after all properties but the pull callbacks, and not at all if one was refused. Its own
    // failures do not reach Result::status.
    std::function<void(JP2_Compress_Handle)> before;  // extra setup before coding
};

struct Result {
    long status = 0;
    Output out;
};

// Line callback for pull mode. `param` is the Image given to encode, and `row` counts on the
// component's own grid.
inline long pullLine(unsigned char* buffer, uint16_t c, uint64_t row, uint64_t first,
                     uint64_t count, void* param) {
    const auto* img = static_cast<const Image*>(param);
    packRow(img->components[c], row, first, count, buffer);
    return 0;
}

// Runs Start, the properties, and push or pull coding; End in every case.
inline Result encode(const Image& img, const Settings& s) {
    Result r;
    JP2_Compress_Handle h = nullptr;
    r.status = JP2_Compress_Start(&h, nullptr, nullptr, nullptr, nullptr,
                                  static_cast<uint16_t>(img.components.size()));
    if (r.status != 0) return r;
    // Keeps the first failure: once a property is refused, the later ones are skipped and its
    // status is what the caller sees.
    auto set = [&](long id, JP2_Property_Value v, long tile = -1, long comp = -1) {
        if (r.status == 0) r.status = JP2_Compress_SetProp(h, id, v, tile, comp);
    };
    // dx and dy are not passed on; the codec is told each component's own width and height.
    for (size_t c = 0; c < img.components.size(); ++c) {
        const Component& k = img.components[c];
        set(JP2_PROP_WIDTH, k.width, -1, static_cast<long>(c));
        set(JP2_PROP_HEIGHT, k.height, -1, static_cast<long>(c));
        set(JP2_PROP_BIT_DEPTH, k.depth, -1, static_cast<long>(c));
        set(JP2_PROP_SIGNED, k.isSigned ? 1 : 0, -1, static_cast<long>(c));
    }
    if (s.tileWidth) set(JP2_PROP_TILE_WIDTH, s.tileWidth);
    if (s.tileHeight) set(JP2_PROP_TILE_HEIGHT, s.tileHeight);
    set(JP2_PROP_WRAPPER, static_cast<JP2_Property_Value>(s.wrapper));
    set(JP2_PROP_COLOURSPACE, static_cast<JP2_Property_Value>(s.colourspace));
    for (auto [id, v] : s.props) set(id, static_cast<JP2_Property_Value>(v));
    set(JP2_PROP_WRITE_PARAM, reinterpret_cast<JP2_Property_Value>(&r.out));
    set(JP2_PROP_WRITE_CALLBACK, reinterpret_cast<JP2_Property_Value>(&Output::write));
    if (r.status == 0 && s.before) s.before(h);
    if (r.status == 0 && s.pull) {
        set(JP2_PROP_INPUT_LINE_PARAM, reinterpret_cast<JP2_Property_Value>(&img));
        set(JP2_PROP_INPUT_LINE_CALLBACK, reinterpret_cast<JP2_Property_Value>(&pullLine));
        if (r.status == 0) r.status = JP2_Compress_Image(h);
    } else if (r.status == 0) {
        r.status = JP2_Compress_Image_Begin(h);
        // Four bytes a sample is the widest layout and no component is wider than the grid, so one
        // buffer serves every row. The extra 4 keep it from being empty.
        std::vector<unsigned char> line(size_t{img.xsiz} * 4 + 4);
        for (uint32_t y = 0; r.status == 0 && y < img.ysiz; ++y)
            for (size_t c = 0; r.status == 0 && c < img.components.size(); ++c) {
                const Component& k = img.components[c];
                // With dy 2 and ysiz 5, rows are sent at y = 0, 2 and 4, which are the component's
                // rows 0, 1 and 2.
                if (y % k.dy != 0) continue;
                packRow(k, y / k.dy, 0, k.width, line.data());
                // The codec gets y on the reference grid, whereas packRow took the component's own
                // row.
                r.status = JP2_Compress_Image_Middle(h, line.data(), static_cast<uint16_t>(c), y);
            }
        if (r.status == 0) r.status = JP2_Compress_Image_Finish(h);
    }
    // Reached after failures too. Its status is dropped so that it cannot hide the one from
    // coding. It comes before the return because the codec holds the address of r.out.
    JP2_Compress_End(h);
    return r;
}

// PGX: "PG ML +|- depth width height\n" then big-endian samples.
inline bool readPgx(const std::string& path, Component* k) {
    Bytes data = paperon::test::readFile(path);
    auto eol = std::find(data.begin(), data.end(), '\n');
    if (eol == data.end()) return false;
    std::istringstream head(std::string(data.begin(), eol));
    std::string pg, ml, sign;
    unsigned depth = 0;
    head >> pg >> ml >> sign;
    if (sign.size() > 1) {  // "+8" written together
        depth = static_cast<unsigned>(std::stoul(sign.substr(1)));
        sign = sign.substr(0, 1);
    } else {
        head >> depth;
    }
    head >> k->width >> k->height;
    k->depth = depth;
    k->isSigned = sign == "-";
    const unsigned n = sampleBytes(depth);
    const size_t start = static_cast<size_t>(eol - data.begin()) + 1;
    // Checked before the resize, so a truncated file gives false and no read goes past its end.
    if (data.size() < start + size_t{k->width} * k->height * n) return false;
    k->samples.resize(size_t{k->width} * k->height);
    for (size_t i = 0; i < k->samples.size(); ++i) {
        uint32_t v = 0;
        for (unsigned b = 0; b < n; ++b) v = (v << 8) | data[start + i * n + b];
        int64_t s = v;
        // Sign extension: the 8-bit value 128 has its top bit set and becomes 128 - 256 = -128.
        // Four-byte samples need no step here, as the cast below already makes them negative.
        if (k->isSigned && n < 4 && (v >> (8 * n - 1))) s -= int64_t{1} << (8 * n);
        k->samples[i] = static_cast<int32_t>(s);
    }
    return true;
}

// Decodes `bytes` with opj_decompress (extra arguments appended) into one
// component per PGX file. The tool's output on failure goes to *log.
inline bool peerDecode(const Bytes& bytes, const std::string& extension, size_t components,
                       std::vector<Component>* out, std::string* log,
                       const std::string& extra = "") {
    paperon::test::ScopedTempDir dir;
    const std::string in = dir.file("in." + extension);
    paperon::test::writeFile(in, bytes);
    if (const char* keep = std::getenv("JP2ENC_KEEP"))
        paperon::test::writeFile(keep, bytes);  // for debugging
    auto run = paperon::test::runCommand("opj_decompress -quiet -i " + in + " -o " +
                                         dir.file("out.pgx") + " " + extra);
    *log = run.output;
    // The log is filled before this check, so callers can print it whichever way the run ends.
    if (run.exitCode != 0) return false;
    out->assign(components, Component{});
    for (size_t c = 0; c < components; ++c)
        if (!readPgx(dir.file("out_" + std::to_string(c) + ".pgx"), &(*out)[c])) {
            *log += " (no PGX for component " + std::to_string(c) + ")";
            return false;
        }
    return true;
}

inline double psnr(const Component& a, const Component& b) {
    // Planes of different size, or empty ones, score 0, the same as a very bad match.
    if (a.samples.size() != b.samples.size() || a.samples.empty()) return 0;
    double se = 0;
    for (size_t i = 0; i < a.samples.size(); ++i) {
        const double d = double(a.samples[i]) - b.samples[i];
        se += d * d;
    }
    // The peak comes from a's depth, so the original goes first. If every 8-bit sample is off by
    // 1, the result is 10 * log10(255 * 255), about 48.1 dB. Identical planes give exactly 99,
    // which tests may compare for equality.
    const double peak = double((1u << a.depth) - 1);
    return se == 0 ? 99.0 : 10 * std::log10(peak * peak * double(a.samples.size()) / se);
}

}  // namespace jp2enc
