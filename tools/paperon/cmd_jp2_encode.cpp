// paperon jp2 encode IN OUT [--lossless | --bytes N | --quality Q]
//   [--format j2c|jp2|jpx] [--progression LRCP|RLCP|RPCL|PCRL|CPRL]
//   [--layers N] [--levels N] [--tiles WxH] [--codeblock WxH] [--sop] [--eph]
// codes a PNG or PNM image (grey or RGB, 8 or 16 bits; an alpha channel is
// dropped) through the JPEG 2000 codec's public functions, pulling its rows
// tile by tile, and writes the codestream or JP2/JPX file atomically.
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "commands.h"
#include "file_checks.h"
#include "jp2/jp2.h"
#include "jp2_file_names.h"
#include "jp2_status_text.h"
#include "raster_reader.h"
#include "temporary_output.h"

namespace paperon::tools {
namespace {

struct Options {
    std::string in, out;
    int rate = 0;  // 0 lossless, 1 quality, 2 bytes
    unsigned long long bytes = 0;
    unsigned long quality = 0;
    long format = -1;  // by OUT's extension unless chosen
    long progression = 0;
    long layers = 1, levels = 5;
    unsigned long tileWidth = 0, tileHeight = 0;
    unsigned long blockWidth = 64, blockHeight = 64;
    long markers = 0;
};

bool number(const std::string& text, unsigned long long max, unsigned long long* value) {
    if (text.empty() || text.size() > 19 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *value = std::stoull(text);
    return *value <= max;
}

bool pair(const std::string& text, unsigned long* a, unsigned long* b) {
    const size_t x = text.find('x');
    unsigned long long va = 0, vb = 0;
    if (x == std::string::npos || !number(text.substr(0, x), 0xFFFFFFFFull, &va) ||
        !number(text.substr(x + 1), 0xFFFFFFFFull, &vb))
        return false;
    *a = static_cast<unsigned long>(va);
    *b = static_cast<unsigned long>(vb);
    return true;
}

// The coder's code-blocks: each side a power of two from 4 to 1024, and
// at most 4096 samples in all.
bool blockSide(unsigned long side) { return side >= 4 && side <= 1024 && (side & (side - 1)) == 0; }

// The coder's limits on the options that take a number or a size.
const char kLayersRange[] = "--layers takes 1..31 quality layers";
const char kLevelsRange[] = "--levels takes 0..16 decomposition levels";
const char kTilesRange[] = "--tiles takes WxH, each side 1 to 4294967295 pixels";
const char kBlockRange[] =
    "--codeblock takes WxH, each side a power of two from 4 to 1024, W x H at most 4096";

const std::set<std::string> kValueOptions = {"--bytes",  "--quality", "--format", "--progression",
                                             "--layers", "--levels",  "--tiles",  "--codeblock"};

// Reads the value of option `a`; returns "" or the usage error's text.
std::string value(const std::string& a, const std::string& text, Options* o) {
    static const std::map<std::string, long> kFormats = {{"j2c", 0}, {"jp2", 1}, {"jpx", 2}};
    static const std::map<std::string, long> kOrders = {
        {"LRCP", 0}, {"RLCP", 1}, {"RPCL", 2}, {"PCRL", 3}, {"CPRL", 4}};
    unsigned long long v = 0;
    if (a == "--bytes") {
        if (!number(text, ~0ull >> 1, &v) || v == 0)
            return "--bytes takes a byte count of 1 or more";
        o->rate = 2, o->bytes = v;
    } else if (a == "--quality") {
        if (!number(text, 100, &v) || v == 0) return "--quality takes 1..100";
        o->rate = 1, o->quality = static_cast<unsigned long>(v);
    } else if (a == "--format") {
        if (!kFormats.count(text)) return "--format takes j2c, jp2 or jpx";
        o->format = kFormats.at(text);
    } else if (a == "--progression") {
        if (!kOrders.count(text)) return "--progression takes LRCP, RLCP, RPCL, PCRL or CPRL";
        o->progression = kOrders.at(text);
    } else if (a == "--layers") {
        if (!number(text, 31, &v) || v == 0) return kLayersRange;
        o->layers = static_cast<long>(v);
    } else if (a == "--levels") {
        if (!number(text, 16, &v)) return kLevelsRange;
        o->levels = static_cast<long>(v);
    } else if (a == "--tiles") {
        if (!pair(text, &o->tileWidth, &o->tileHeight) || o->tileWidth == 0 || o->tileHeight == 0)
            return kTilesRange;
    } else if (a == "--codeblock") {
        if (!pair(text, &o->blockWidth, &o->blockHeight) || !blockSide(o->blockWidth) ||
            !blockSide(o->blockHeight) || o->blockWidth * o->blockHeight > 4096)
            return kBlockRange;
    }
    return "";
}

// An empty result means success; otherwise the usage error's text.
std::string parse(const Arguments& args, Options* o) {
    if (args.size() < 2) return "expected IN and OUT";
    o->in = args[0];
    o->out = args[1];
    int rates = 0;  // --lossless, --bytes and --quality exclude each other
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--lossless" || a == "--bytes" || a == "--quality") ++rates;
        if (rates > 1) return "give one of --lossless, --bytes N and --quality Q";
        if (a == "--lossless")
            o->rate = 0;
        else if (a == "--sop")
            o->markers |= 1;
        else if (a == "--eph")
            o->markers |= 2;
        else if (!kValueOptions.count(a))
            return (a.rfind("-", 0) == 0 ? "unknown option " : "unexpected argument ") + a;
        else if (i + 1 >= args.size())
            return "missing value after " + a;
        else if (std::string problem = value(a, args[++i], o); !problem.empty())
            return problem;
    }
    return "";
}

struct Sink {
    std::vector<unsigned char> bytes;
    static long write(const unsigned char* data, uint64_t offset, size_t length, void* param) {
        auto* s = static_cast<Sink*>(param);
        if (offset + length > s->bytes.size()) s->bytes.resize(offset + length);
        std::memcpy(s->bytes.data() + offset, data, length);
        return 0;
    }
};

long pullRow(unsigned char* buffer, uint16_t component, uint64_t row, uint64_t first,
             uint64_t count, void* param) {
    const auto* r = static_cast<const Raster*>(param);
    if (row >= r->height || first > r->width || count > r->width - first) return -1;
    const unsigned channels = r->channels;
    const unsigned char* p = r->row(static_cast<uint32_t>(row));
    if (r->depth == 8) {
        if (channels == 1) std::memcpy(buffer, p + first, count);
        for (uint64_t i = 0; channels != 1 && i < count; ++i)
            buffer[i] = p[(first + i) * channels + component];
    } else {
        for (uint64_t i = 0; i < count; ++i)
            std::memcpy(buffer + 2 * i, p + 2 * ((first + i) * channels + component), 2);
    }
    return 0;
}

// Sets every property; on a refusal returns its status with *refused the
// property's id.
long configure(JP2_Compress_Handle h, const Options& o, const Raster& m, Sink* sink,
               long* refused) {
    long s = 0;
    auto set = [&](long id, JP2_Property_Value v) {
        if (s == 0 && (s = JP2_Compress_SetProp(h, id, v, -1, -1)) != 0) *refused = id;
    };
    set(JP2_PROP_HEIGHT, m.height);
    set(JP2_PROP_WIDTH, m.width);
    set(JP2_PROP_BIT_DEPTH, m.depth);
    if (o.tileWidth) set(JP2_PROP_TILE_WIDTH, o.tileWidth);
    if (o.tileHeight) set(JP2_PROP_TILE_HEIGHT, o.tileHeight);
    set(JP2_PROP_WRAPPER, static_cast<JP2_Property_Value>(o.format));
    set(JP2_PROP_COLOURSPACE, m.channels == 1 ? JP2_COLOURSPACE_GREY : JP2_COLOURSPACE_SRGB);
    set(JP2_PROP_MARKERS, static_cast<JP2_Property_Value>(o.markers));
    set(JP2_PROP_PROGRESSION, static_cast<JP2_Property_Value>(o.progression));
    set(JP2_PROP_LAYERS, static_cast<JP2_Property_Value>(o.layers));
    set(JP2_PROP_LEVELS, static_cast<JP2_Property_Value>(o.levels));
    // The coder holds the block's area within its limit at every step: the
    // shorter side goes first.
    const bool widthFirst = o.blockWidth <= o.blockHeight;
    set(widthFirst ? JP2_PROP_BLOCK_WIDTH : JP2_PROP_BLOCK_HEIGHT,
        widthFirst ? o.blockWidth : o.blockHeight);
    set(widthFirst ? JP2_PROP_BLOCK_HEIGHT : JP2_PROP_BLOCK_WIDTH,
        widthFirst ? o.blockHeight : o.blockWidth);
    set(JP2_PROP_REVERSIBLE, o.rate == 0 ? 1 : 0);
    if (o.rate == 1) set(JP2_PROP_QUALITY, o.quality);
    if (o.rate == 2) set(JP2_PROP_TARGET_BYTES, static_cast<JP2_Property_Value>(o.bytes));
    set(JP2_PROP_INPUT_LINE_PARAM, reinterpret_cast<JP2_Property_Value>(&m));
    set(JP2_PROP_INPUT_LINE_CALLBACK, reinterpret_cast<JP2_Property_Value>(&pullRow));
    set(JP2_PROP_WRITE_PARAM, reinterpret_cast<JP2_Property_Value>(sink));
    set(JP2_PROP_WRITE_CALLBACK, reinterpret_cast<JP2_Property_Value>(&Sink::write));
    return s;
}

// The picture's ICC profile goes into the file as a restricted ICC colour
// specification when it is one for the picture's channels and the wrapper
// can hold it; otherwise the picture is labelled grey or sRGB, with a
// warning saying why the profile was left out.
long carryProfile(JP2_Compress_Handle h, const Options& o, const Raster& m) {
    const std::vector<unsigned char>& profile = m.iccProfile;
    if (profile.empty()) return 0;
    long usable = 0, restricted = 0, channels = 0;
    std::string why;
    if (JP2_General_CheckICC(profile.data(), profile.size(), &usable, &restricted, &channels) != 0)
        why = "it is not a valid ICC profile";
    else if (!restricted)
        why =
            "it is not of the restricted kind (a grey or matrix-based RGB input profile) a JP2 "
            "file carries";
    else if (static_cast<unsigned>(channels) != m.channels)
        why = "it describes " + std::to_string(channels) + " channels, the picture has " +
              std::to_string(m.channels);
    else if (o.format == 0)
        why = "a bare codestream has no colour specification";
    if (why.empty()) return JP2_Compress_SetICC(h, profile.data(), profile.size());
    std::fprintf(stderr, "paperon: warning: the ICC profile of %s is left out: %s; %s\n",
                 o.in.c_str(), why.c_str(),
                 o.format == 0
                     ? "the codestream is read as grey or sRGB"
                     : (m.channels == 1 ? "the file says greyscale" : "the file says sRGB"));
    return 0;
}

// Why the coder refused the property `id` (0: the coding itself failed), with
// the codec's own reason when it gave one.
std::string refusal(long id, long status, const Options& o, const std::string& reason = "") {
    switch (id) {
        case JP2_PROP_HEIGHT:
        case JP2_PROP_WIDTH:
        case JP2_PROP_BIT_DEPTH:
            return "the picture's size or depth is beyond the coder's limits";
        case JP2_PROP_TILE_WIDTH:
        case JP2_PROP_TILE_HEIGHT:
            return std::string(kTilesRange) + ", at most 65535 tiles";
        case JP2_PROP_LAYERS:
            return kLayersRange;
        case JP2_PROP_LEVELS:
            return kLevelsRange;
        case JP2_PROP_BLOCK_WIDTH:
        case JP2_PROP_BLOCK_HEIGHT:
            return kBlockRange;
        case JP2_PROP_QUALITY:
            return "--quality takes 1..100";
        default:
            break;
    }
    switch (status) {
        case JP2_ERR_TARGET_TOO_SMALL:
            return "--bytes " + std::to_string(o.bytes) +
                   " is fewer bytes than the file's headers need";
        case JP2_ERR_MEMORY:
            return "out of memory";
        default:
            return Jp2StatusText(status, reason);
    }
}

// A codestream numbers its tiles in 16 bits.
uint64_t tileCount(const Options& o, const Raster& image) {
    if (o.tileWidth == 0 || o.tileHeight == 0) return 1;
    return (uint64_t{image.width} + o.tileWidth - 1) / o.tileWidth *
           ((uint64_t{image.height} + o.tileHeight - 1) / o.tileHeight);
}

}  // namespace

int runJp2Encode(const Arguments& args) {
    Options o;
    if (std::string problem = parse(args, &o); !problem.empty()) return usageError("jp2", problem);
    if (int code = CheckInputsAndOutput("jp2 encode", {o.in}, o.out)) return code;
    if (std::string problem = ChooseJp2Wrapper(o.out, "jp2 encode", &o.format); !problem.empty())
        return fail(problem);
    Raster image;
    if (std::string problem = ReadRaster(o.in, &image); !problem.empty()) return fail(problem);
    if (const uint64_t tiles = tileCount(o, image); tiles > 65535)
        return usageError("jp2", "--tiles " + std::to_string(o.tileWidth) + "x" +
                                     std::to_string(o.tileHeight) + " cuts " + o.in + " (" +
                                     std::to_string(image.width) + " x " +
                                     std::to_string(image.height) + ") into " +
                                     std::to_string(tiles) + " tiles; at most 65535");
    JP2_Compress_Handle h = nullptr;
    long status = JP2_Compress_Start(&h, nullptr, nullptr, nullptr, nullptr,
                                     static_cast<uint16_t>(image.channels));
    if (status != 0) return fail("jp2 encode: cannot code " + o.in + ": " + refusal(0, status, o));
    Sink sink;
    long refused = 0;
    Jp2Reason reason;
    JP2_Compress_SetProp(h, JP2_PROP_MESSAGE_PARAM, reinterpret_cast<JP2_Property_Value>(&reason),
                         -1, -1);
    JP2_Compress_SetProp(h, JP2_PROP_MESSAGE_CALLBACK,
                         reinterpret_cast<JP2_Property_Value>(&Jp2Reason::heard), -1, -1);
    status = configure(h, o, image, &sink, &refused);
    if (status == 0) status = carryProfile(h, o, image);
    if (status == 0) status = JP2_Compress_Image(h);
    JP2_Compress_End(h);
    if (status != 0)
        return fail("jp2 encode: cannot code " + o.in + ": " +
                    refusal(refused, status, o, reason.take()));
    if (int code = WriteFileAtomically(o.out, sink.bytes)) return code;
    std::printf("%s: %ux%u, %u component(s), %zu bytes\n", o.out.c_str(), image.width, image.height,
                image.channels, sink.bytes.size());
    return kExitOk;
}

}  // namespace paperon::tools
