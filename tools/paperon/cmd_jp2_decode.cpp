// paperon jp2 decode IN OUT [--reduce N] [--region x,y,w,h]: decodes a JPEG
// 2000 codestream or JP2/JPX file through the codec's public functions,
// optionally reduced by 2^N and cut to a region of the (reduced) image, and
// writes it as PNG or PNM (by OUT's extension). Grey, RGB and RGBA images of
// up to 16 bits per sample; the file is written under a temporary name and
// renamed when complete.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "commands.h"
#include "jp2/jp2.h"

namespace paperon::tools {
namespace {

struct Options {
    std::string input, output;
    unsigned reduce = 0;
    bool region = false;
    uint64_t x = 0, y = 0, w = 0, h = 0;
};

bool parseNumber(const std::string& text, uint64_t* value) {
    if (text.empty() || text.size() > 12 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *value = std::stoull(text);
    return true;
}

bool parseRegion(const std::string& text, Options* o) {
    std::vector<uint64_t> v;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        uint64_t n = 0;
        if (!parseNumber(
                text.substr(start, comma == std::string::npos ? std::string::npos : comma - start),
                &n))
            return false;
        v.push_back(n);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (v.size() != 4 || v[2] == 0 || v[3] == 0) return false;
    o->x = v[0], o->y = v[1], o->w = v[2], o->h = v[3];
    o->region = true;
    return true;
}

std::string parse(const Arguments& args, Options* o) {
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--reduce") {
            uint64_t n = 0;
            if (!hasValue || !parseNumber(args[++i], &n) || n > 31)
                return "--reduce takes a number of levels 0-31";
            o->reduce = static_cast<unsigned>(n);
        } else if (a == "--region") {
            if (!hasValue || !parseRegion(args[++i], o))
                return "--region takes x,y,w,h with w and h above 0";
        } else if (a.rfind("--", 0) == 0) {
            return "unknown option " + a;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) return "expected IN and OUT";
    o->input = positional[0];
    o->output = positional[1];
    return "";
}

size_t readBytes(unsigned char* buffer, uint64_t offset, size_t length, void* param) {
    const auto* data = static_cast<const std::vector<unsigned char>*>(param);
    if (offset >= data->size()) return 0;
    const size_t n = std::min<size_t>(length, data->size() - static_cast<size_t>(offset));
    std::memcpy(buffer, data->data() + offset, n);
    return n;
}

struct Picture {
    cv::Mat mat;  // channels in the file's order
    unsigned bytes = 1;
    std::vector<int64_t> offset;  // added to signed samples so that they fit the unsigned container
};

long putLine(const unsigned char* samples, uint16_t component, uint64_t row, uint64_t column,
             uint64_t count, void* param) {
    auto* p = static_cast<Picture*>(param);
    const int channels = p->mat.channels();
    if (component >= channels || row >= static_cast<uint64_t>(p->mat.rows) ||
        column + count > static_cast<uint64_t>(p->mat.cols))
        return -1;  // a line outside the picture: the codec broke its contract
    for (uint64_t i = 0; i < count; ++i) {
        int64_t v;
        if (p->bytes == 1)
            v = samples[i];
        else if (p->bytes == 2)
            v = static_cast<int64_t>(samples[2 * i] | (samples[2 * i + 1] << 8));
        else
            return -1;
        if (p->offset[component] != 0) {
            v = (p->bytes == 1 ? static_cast<int8_t>(v) : static_cast<int16_t>(v)) +
                p->offset[component];
        }
        const auto x = static_cast<int>(column + i), y = static_cast<int>(row);
        if (p->bytes == 1)
            p->mat.ptr<uint8_t>(y)[x * channels + component] = static_cast<uint8_t>(v);
        else
            p->mat.ptr<uint16_t>(y)[x * channels + component] = static_cast<uint16_t>(v);
    }
    return 0;
}

std::string status(const std::string& what, long code) {
    return what + " failed with status " + std::to_string(code);
}

// Sizes, depth and sign of the picture; every component must share them.
std::string describe(JP2_Decompress_Handle h, JP2_Region_S* region, Picture* p) {
    JP2_Property_Value count = 0, depth = 0, sign = 0;
    JP2_Decompress_GetProp(h, 3, &count, 0, 0);
    if (count != 1 && count != 3 && count != 4)
        return "only grey, RGB and RGBA images can be written";
    JP2_Region_S first{};
    for (long c = 0; c < static_cast<long>(count); ++c) {
        JP2_Region_S r{};
        long s = JP2_Decompress_GetComponentRegion(h, &r, c, *region);
        if (s != 0) return status("region", s);
        JP2_Property_Value d = 0, g = 0;
        JP2_Decompress_GetProp(h, 4, &d, 0, c);
        JP2_Decompress_GetProp(h, 5, &g, 0, c);
        if (c == 0) first = r, depth = d, sign = g;
        if (r.x1 - r.x0 != first.x1 - first.x0 || r.y1 - r.y0 != first.y1 - first.y0 ||
            d != depth || g != sign)
            return "components of different sizes or depths cannot be written as one picture";
    }
    if (depth > 16) return "samples of more than 16 bits cannot be written";
    const uint64_t w = first.x1 - first.x0, hgt = first.y1 - first.y0;
    if (w > 1u << 20 || hgt > 1u << 20) return "the picture is too large to write";
    p->bytes = depth <= 8 ? 1 : 2;
    p->offset.assign(count, sign ? int64_t{1} << (depth - 1) : 0);
    p->mat = cv::Mat::zeros(static_cast<int>(hgt), static_cast<int>(w),
                            CV_MAKETYPE(p->bytes == 1 ? CV_8U : CV_16U, static_cast<int>(count)));
    return "";
}

std::string decode(const Options& o, Picture* p) {
    std::ifstream in(o.input, std::ios::binary);
    if (!in) return "cannot open " + o.input;
    const std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), {});
    JP2_Decompress_Handle h = nullptr;
    long s = JP2_Decompress_Start(&h, nullptr, nullptr, nullptr, nullptr, readBytes,
                                  const_cast<std::vector<unsigned char>*>(&data));
    if (s != 0)
        return o.input + " is not a readable JPEG 2000 file (status " + std::to_string(s) + ")";
    std::string error;
    JP2_Property_Value depth = 0, count = 0;
    JP2_Decompress_GetProp(h, 4, &depth, 0, 0);
    JP2_Decompress_GetProp(h, 3, &count, 0, 0);
    if (count == 1 && depth == 1) JP2_Decompress_SetProp(h, 26, 1);  // a bilevel image as 0 and 255
    if (o.reduce > 0 && (s = JP2_Decompress_SetProp(h, 23, JP2_Property_Value{1} << o.reduce)) != 0)
        error = status("reducing by " + std::to_string(1u << o.reduce), s);
    JP2_Region_S region{0, 0, 0, 0};
    if (o.region) region = {o.x, o.x + o.w, o.y, o.y + o.h};
    if (error.empty()) error = describe(h, &region, p);
    if (error.empty()) {
        JP2_Decompress_SetProp(h, 50, reinterpret_cast<JP2_Property_Value>(&putLine));
        JP2_Decompress_SetProp(h, 51, reinterpret_cast<JP2_Property_Value>(p));
        if ((s = JP2_Decompress_Region(h, region)) != 0) error = status("decoding", s);
    }
    JP2_Decompress_End(h);
    return error;
}

std::string write(const Options& o, Picture* p) {
    cv::Mat out = p->mat;
    if (out.channels() == 3) cv::cvtColor(p->mat, out, cv::COLOR_RGB2BGR);
    if (out.channels() == 4) cv::cvtColor(p->mat, out, cv::COLOR_RGBA2BGRA);
    const std::filesystem::path target(o.output);
    const std::filesystem::path temp =
        target.parent_path() / ("." + target.stem().string() + ".tmp" + std::to_string(::getpid()) +
                                target.extension().string());
    bool written = false;
    try {
        written = cv::imwrite(temp.string(), out);
    } catch (const cv::Exception& e) {
        std::filesystem::remove(temp);
        return "cannot write " + o.output + ": " + e.what();
    }
    std::error_code ec;
    if (written) std::filesystem::rename(temp, target, ec);
    if (!written || ec) {
        std::filesystem::remove(temp, ec);
        return "cannot write " + o.output + " (use a .png, .pgm, .ppm or .pnm name)";
    }
    return "";
}

}  // namespace

int runJp2Decode(const Arguments& args) {
    Options o;
    std::string error = parse(args, &o);
    if (!error.empty()) return usageError("jp2", error);
    Picture picture;
    if (!(error = decode(o, &picture)).empty()) return fail(error);
    if (!(error = write(o, &picture)).empty()) return fail(error);
    std::cout << o.output << ": " << picture.mat.cols << " x " << picture.mat.rows << ", "
              << picture.mat.channels()
              << (picture.mat.channels() == 1 ? " component" : " components") << "\n";
    return kExitOk;
}

}  // namespace paperon::tools
