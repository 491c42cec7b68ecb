// Test helpers for the transcoder: one call that transcodes bytes in memory,
// our decoder's planes (optionally reduced) for comparing before and after,
// and OpenJPEG's opj_compress and opj_decompress as the independent peers.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "byte_source.h"
#include "compress/encode_test_support.h"
#include "counting_allocator.h"
#include "jp2/jp2.h"
#include "line_samples.h"
#include "test_support.h"

namespace jp2tc {

using Bytes = std::vector<unsigned char>;

// Runs the transcoder, our decoder and the OpenJPEG tools over bytes held in memory, so that a
// test can compare pictures before and after a rewrite. decode gathers the sample runs that the
// decoder hands to its callback into one Plane per component; transcode drives a whole run, with
// props or a caller's function setting properties between Start and Image. Failures come back as a
// status, an empty result or false, and transcode also checks that its allocator ends empty.
struct Plane {
    uint64_t width = 0, height = 0;
    unsigned bytes = 1;
    bool is_signed = false;
    std::vector<int64_t> samples;
    // Sample width and sign are left out, so two planes are equal when size and values agree,
    // however the decoder delivered them.
    bool operator==(const Plane& o) const {
        return width == o.width && height == o.height && samples == o.samples;
    }
};

struct Decoded {
    long status = 0;
    std::vector<Plane> planes;
};

// Receives one run of samples. The planes must have been sized before decoding starts, and a run
// outside them is refused by a non-zero return instead of being written past the end.
inline long collect(const unsigned char* samples, uint16_t component, uint64_t row, uint64_t column,
                    uint64_t count, void* param) {
    auto* d = static_cast<Decoded*>(param);
    if (component >= d->planes.size()) return -1000;
    Plane& p = d->planes[component];
    if (row >= p.height || column + count > p.width) return -1001;
    for (uint64_t i = 0; i < count; ++i) {
        // Row-major: row 2, column 3 in a plane 10 wide starts at index 23.
        p.samples[row * p.width + column + i] =
            jp2test::lineSample(samples + i * p.bytes, p.bytes, p.is_signed);
    }
    return 0;
}

// Our decoder over the whole image, reduced by 2^reduce.
inline Decoded decode(const Bytes& file, unsigned reduce = 0) {
    Decoded d;
    JP2_Decompress_Handle h = nullptr;
    paperon::test::ByteSource fileSource(file);
    d.status = JP2_Decompress_Start(&h, nullptr, nullptr, nullptr, nullptr,
                                    paperon::test::ByteSource::read, &fileSource);
    if (d.status != 0) return d;
    // Set before the regions are asked for, since these give the planes their reduced size. From
    // here on a failure keeps Image from running, but End is still called.
    if (reduce > 0)
        d.status = JP2_Decompress_SetProp(h, JP2_PROP_REDUCE, JP2_Property_Value{1} << reduce);
    JP2_Property_Value count = 0;
    JP2_Decompress_GetProp(h, JP2_PROP_COMPONENTS, &count, 0, 0);
    d.planes.resize(count);
    for (uint16_t c = 0; c < count && d.status == 0; ++c) {
        JP2_Region_S r{};
        d.status = JP2_Decompress_GetComponentRegion(h, &r, c, JP2_Region_S{0, 0, 0, 0});
        JP2_Property_Value depth = 0, sign = 0;
        JP2_Decompress_GetProp(h, JP2_PROP_BIT_DEPTH, &depth, 0, c);
        JP2_Decompress_GetProp(h, JP2_PROP_SIGNED, &sign, 0, c);
        Plane& p = d.planes[c];
        p.width = r.x1 - r.x0;
        p.height = r.y1 - r.y0;
        // Bytes per sample as the callback reads them: depth 8 gives 1, 12 gives 2 and 17 gives 4.
        p.bytes = depth <= 8 ? 1 : (depth <= 16 ? 2 : 4);
        p.is_signed = sign != 0;
        p.samples.assign(p.width * p.height, 0);
    }
    JP2_Decompress_SetProp(h, JP2_PROP_DECODED_LINE_CALLBACK,
                           reinterpret_cast<JP2_Property_Value>(&collect));
    // Points at the local d, so decoding must be over before this function returns.
    JP2_Decompress_SetProp(h, JP2_PROP_DECODED_LINE_PARAM,
                           reinterpret_cast<JP2_Property_Value>(&d));
    if (d.status == 0) d.status = JP2_Decompress_Image(h);
    JP2_Decompress_End(h);
    return d;
}

struct Transcoded {
    long status = 0;  // the first failing call's status
    jp2enc::Output out;
};

// Start, `setup` (its status counts), the write callback, Image, End.
inline Transcoded transcode(const Bytes& in,
                            const std::function<long(JP2_Transcode_Handle)>& setup = {}) {
    using paperon::test::CountingAllocator;
    Transcoded t;
    // Declared before the handle and checked after End, so blocks left over are found on the
    // refused paths too. The statuses form a chain: after the first failure no further step but
    // End runs.
    CountingAllocator allocator;
    JP2_Transcode_Handle h = nullptr;
    paperon::test::ByteSource inSource(in);
    t.status =
        JP2_Transcode_Start(&h, CountingAllocator::alloc, &allocator, CountingAllocator::free,
                            &allocator, paperon::test::ByteSource::read, &inSource);
    if (t.status == 0 && setup) t.status = setup(h);
    if (t.status == 0)
        t.status = JP2_Transcode_SetProp(h, JP2_PROP_WRITE_PARAM,
                                         reinterpret_cast<JP2_Property_Value>(&t.out), 0);
    if (t.status == 0)
        t.status =
            JP2_Transcode_SetProp(h, JP2_PROP_WRITE_CALLBACK,
                                  reinterpret_cast<JP2_Property_Value>(&jp2enc::Output::write), 0);
    if (t.status == 0) t.status = JP2_Transcode_Image(h);
    if (h) JP2_Transcode_End(h);
    EXPECT_TRUE(allocator.live.empty()) << allocator.live.size() << " blocks left by a transcode";
    EXPECT_EQ(0u, allocator.foreignFrees);
    return t;
}

// Setup steps: SetProp calls in order, the first failure returned.
inline std::function<long(JP2_Transcode_Handle)> props(std::vector<std::pair<long, long>> list,
                                                       long tile = -1) {
    // The list is captured by value, because the returned function outlives the argument. Only id
    // 61 gets the tile, -1 unless given; the other ids are set with tile 0.
    return [list, tile](JP2_Transcode_Handle h) {
        for (auto [id, v] : list) {
            const long t = id == 61 ? tile : 0;
            if (long s = JP2_Transcode_SetProp(h, id, static_cast<JP2_Property_Value>(v), t);
                s != 0)
                return s;
        }
        return 0L;
    };
}

// A PNM picture of `img` (8-bit, 1 or 3 components of equal size) for opj_compress.
inline Bytes pnm(const jp2enc::Image& img) {
    const bool colour = img.components.size() == 3;
    std::string head = std::string(colour ? "P6" : "P5") + "\n" + std::to_string(img.xsiz) + " " +
                       std::to_string(img.ysiz) + "\n255\n";
    Bytes b(head.begin(), head.end());
    // Samples are interleaved pixel by pixel. Each component is indexed with its own width, but x
    // and y run over the full image, so a smaller component would be read past its end.
    for (uint32_t y = 0; y < img.ysiz; ++y)
        for (uint32_t x = 0; x < img.xsiz; ++x)
            for (const auto& k : img.components)
                b.push_back(static_cast<unsigned char>(k.samples[y * k.width + x]));
    return b;
}

// opj_compress of `img` with `options`; empty on failure (log in *log).
inline Bytes peerEncode(const jp2enc::Image& img, const std::string& options,
                        const std::string& extension, std::string* log) {
    // The directory lasts until the return, by which time the output has been read into memory.
    // The extension ends up in the output name, from which opj_compress picks the format.
    paperon::test::ScopedTempDir dir;
    const bool colour = img.components.size() == 3;
    const std::string in = dir.file(colour ? "in.ppm" : "in.pgm"),
                      out = dir.file("out." + extension);
    paperon::test::writeFile(in, pnm(img));
    auto run = paperon::test::runCommand("opj_compress -i " + in + " -o " + out + " " + options);
    *log = run.output;
    if (run.exitCode != 0) return {};
    return paperon::test::readFile(out);
}

// The planes opj_decompress gives for `bytes` (extra options such as "-r 2").
inline bool peerPlanes(const Bytes& bytes, const std::string& extension, size_t components,
                       std::vector<jp2enc::Component>* out, std::string* log,
                       const std::string& extra = "") {
    return jp2enc::peerDecode(bytes, extension, components, out, log, extra);
}

}  // namespace jp2tc
