// Time against the number of boxes behind a JP2 codestream: the transcoder
// (another progression; the boxes are indexed and moved in front of the new
// codestream), the decompressor's index of them (the XML count), and the IPTC
// getter asked for every IPTC box in order. The file is
// tests/data/shapes/last-byte-intact.jp2 (120 x 120, from OpenJPEG) with N
// small boxes appended; every figure should grow linearly with N.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "jp2/jp2.h"
#include "jp2_memory_io.h"

namespace {

using jp2bench::Bytes;

// Leads the payload of each appended uuid box. BM_ReadEveryIptcBox needs the decompressor to
// recognise all of them by these sixteen bytes, or its count check fails.
const unsigned char kIptc[16] = {0x33, 0xC7, 0xA4, 0xD2, 0xB8, 0x1D, 0x47, 0x23,
                                 0xA0, 0xBA, 0xF1, 0xA3, 0xE0, 0x97, 0xAD, 0x38};

using jp2bench::Output;
using jp2bench::readBytes;

// The sound file with `count` boxes of `type` behind its codestream, each
// holding `head` and a short text.
Bytes withBoxes(int64_t count, const char* type, const Bytes& head) {
    std::ifstream in(PAPERON_SOURCE_DIR "/tests/data/shapes/last-byte-intact.jp2",
                     std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened reads as no bytes at all, so this one test covers both a
    // missing and an empty file.
    if (file.empty()) throw std::runtime_error("tests/data/shapes/last-byte-intact.jp2 not found");
    const char text[] = "<a/>";
    // The box length counts its own 8-byte header: an XML box is 8 + 0 + 4 = 12 bytes, an IPTC one
    // 8 + 16 + 4 = 28. The terminating zero of the text is left out.
    const size_t length = 8 + head.size() + 4;
    for (int64_t i = 0; i < count; ++i) {
        // Most significant byte first, as JP2 wants it: 28 is written as 0, 0, 0, 28.
        for (int b = 3; b >= 0; --b) file.push_back(static_cast<unsigned char>(length >> (8 * b)));
        file.insert(file.end(), type, type + 4);
        file.insert(file.end(), head.begin(), head.end());
        file.insert(file.end(), text, text + 4);
    }
    return file;
}

// The input is built once, outside the timed loop. Each iteration covers a whole transcoder life,
// from Start to End, with a fresh Output to write into.
void BM_TranscodeXmlBoxes(benchmark::State& state) {
    const Bytes in = withBoxes(state.range(0), "xml ", {});
    for (auto _ : state) {
        Output out;
        JP2_Transcode_Handle h = nullptr;
        long s = JP2_Transcode_Start(&h, nullptr, nullptr, nullptr, nullptr, readBytes,
                                     const_cast<Bytes*>(&in));
        if (s == 0) s = JP2_Transcode_SetProp(h, JP2_PROP_PROGRESSION, 1, -1);
        if (s == 0)
            s = JP2_Transcode_SetProp(h, JP2_PROP_WRITE_PARAM,
                                      reinterpret_cast<JP2_Property_Value>(&out), 0);
        if (s == 0)
            s = JP2_Transcode_SetProp(h, JP2_PROP_WRITE_CALLBACK,
                                      reinterpret_cast<JP2_Property_Value>(&Output::write), 0);
        if (s == 0) s = JP2_Transcode_Image(h);
        // The handle is ended before the status is looked at, so a failed step does not leave it
        // open when the exception is thrown.
        if (h) JP2_Transcode_End(h);
        if (s != 0) throw std::runtime_error("transcoding failed");
        benchmark::DoNotOptimize(out.bytes.data());
    }
    // Gives the library the N that Complexity() fits the times against.
    state.SetComplexityN(state.range(0));
}

void BM_IndexXmlBoxes(benchmark::State& state) {
    const Bytes in = withBoxes(state.range(0), "xml ", {});
    for (auto _ : state) {
        JP2_Decompress_Handle h = nullptr;
        uint64_t count = 0;
        long s = JP2_Decompress_Start(&h, nullptr, nullptr, nullptr, nullptr, readBytes,
                                      const_cast<Bytes*>(&in));
        if (s == 0) s = JP2_Decompress_GetXML_Num(h, &count);
        if (h) JP2_Decompress_End(h);
        // An exact match is asked for, so the starting file must hold no XML box of its own, and
        // an index that stopped early cannot pass as a fast one.
        if (s != 0 || count != static_cast<uint64_t>(state.range(0)))
            throw std::runtime_error("indexing failed");
    }
    state.SetComplexityN(state.range(0));
}

void BM_ReadEveryIptcBox(benchmark::State& state) {
    const Bytes in = withBoxes(state.range(0), "uuid", Bytes(kIptc, kIptc + 16));
    for (auto _ : state) {
        JP2_Decompress_Handle h = nullptr;
        uint64_t count = 0;
        long s = JP2_Decompress_Start(&h, nullptr, nullptr, nullptr, nullptr, readBytes,
                                      const_cast<Bytes*>(&in));
        if (s == 0) s = JP2_Decompress_GetIPTC_Num(h, &count);
        // The getter is called by index, from 0 up. A getter that searched from the first box on
        // each call would make this loop quadratic in N.
        for (uint64_t i = 0; s == 0 && i < count; ++i) {
            const unsigned char* data = nullptr;
            uint64_t length = 0;
            s = JP2_Decompress_GetIPTC_Data(h, i, &data, &length);
            benchmark::DoNotOptimize(data);
        }
        if (h) JP2_Decompress_End(h);
        if (s != 0 || count != static_cast<uint64_t>(state.range(0)))
            throw std::runtime_error("reading the IPTC boxes failed");
    }
    state.SetComplexityN(state.range(0));
}

// N doubles from step to step, so linear work doubles its time and quadratic work takes four times
// as long. Complexity() without an argument lets the library choose the best fitting curve.
BENCHMARK(BM_TranscodeXmlBoxes)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Arg(80000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_IndexXmlBoxes)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Arg(80000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_ReadEveryIptcBox)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Arg(80000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace

BENCHMARK_MAIN();
