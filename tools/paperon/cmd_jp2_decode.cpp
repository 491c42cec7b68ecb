// paperon jp2 decode IN OUT [--reduce N] [--region x,y,w,h]: decodes a JPEG
// 2000 codestream or JP2/JPX file through the codec's public functions,
// optionally reduced by 2^N and cut to a region of the (reduced) image, turns
// its channels into what an image viewer shows (jp2_view.h) and writes it as
// PNG or PNM (by OUT's extension), under a temporary name renamed when
// complete.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "file_checks.h"
#include "jp2/jp2.h"
#include "jp2_decode_colour.h"
#include "jp2_status_text.h"
#include "jp2_view.h"
#include "output_format.h"
#include "raster_writer.h"
#include "whole_file.h"

namespace paperon::tools {
namespace {

struct Options {
    std::string input, output;
    unsigned reduce = 0;
    bool region = false;
    bool help = false;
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
        if (a == "--help" || a == "-h") {
            o->help = true;
        } else if (a == "--reduce") {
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

// `what` the step that failed, or "" when the status says it all; the
// codec's reason follows the status's words.
std::string status(const std::string& what, long code, Jp2Reason* reason = nullptr) {
    const std::string text = Jp2StatusText(code, reason ? reason->take() : "");
    return what.empty() ? text : what + ": " + text;
}

// Damage the codec passed over and went on, heard through its warning
// callback; a cut file's every tile would tell the same, so few are kept.
struct Warnings {
    static constexpr size_t kKept = 8;
    std::vector<std::string> texts;
    size_t more = 0;
    void heard(const char* text) {
        if (text == nullptr) return;
        if (texts.size() < kKept)
            texts.emplace_back(text);
        else
            ++more;
    }
    void print(const std::string& input) const {
        for (const std::string& t : texts)
            std::cerr << "paperon: warning: " << input << ": " << t << '\n';
        if (more > 0)
            std::cerr << "paperon: warning: " << input << ": " << more
                      << " more warnings like these\n";
    }
};

// The codec hands its failure reasons and its warnings the one param.
struct Heard {
    Jp2Reason* reason;
    Warnings* warnings;
    static void failed(const char* text, long status, void* param) {
        Jp2Reason::heard(text, status, static_cast<Heard*>(param)->reason);
    }
    static void warned(const char* text, long, void* param) {
        static_cast<Heard*>(param)->warnings->heard(text);
    }
};

// A picture whose decoded lines are its file's samples as they stand (grey,
// RGB or RGBA of 8 to 16 unsigned bits on one grid, no colour to convert,
// nothing to cut; 9 to 15 bits scaled to 16) goes to the file as its rows
// complete, never held whole.
struct Direct {
    bool on = false;
    unsigned channels = 1, bytes = 1, depth = 8;
    uint64_t width = 0, height = 0, next = 0;
    std::vector<std::vector<unsigned char>> rows;  // begun but not yet written
    std::vector<uint64_t> filled;                  // samples arrived per row
    RasterWriter writer;
    int written = kExitOk;  // a failure the writer reported
};

// The decoded channels, and how each one's samples arrive.
struct Decoded {
    std::vector<jp2view::Plane> planes;
    std::vector<unsigned> bytes;       // per sample: 1, 2 or 4
    std::vector<unsigned> drop;        // low bits dropped from samples wider than 16
    uint64_t cutLeft = 0, cutTop = 0;  // decoded beyond the region, cut off at the end
    Direct direct;
    Warnings warnings;
    bool strayLine = false;  // the codec delivered samples outside the picture it described
};

long putDirect(Direct* d, bool* stray, const unsigned char* samples, uint16_t component,
               uint64_t row, uint64_t column, uint64_t count) {
    const uint64_t full = d->width * d->channels;
    if (component >= d->channels || row >= d->height || column > d->width ||
        count > d->width - column || row < d->next || (d->filled[row] += count) > full) {
        *stray = true;
        return -1;
    }
    std::vector<unsigned char>& line = d->rows[row];
    if (line.empty()) line.resize(full * d->bytes);
    unsigned char* out = line.data() + (column * d->channels + component) * d->bytes;
    if (d->bytes == 1)
        for (uint64_t i = 0; i < count; ++i) out[i * d->channels] = samples[i];
    else
        for (uint64_t i = 0; i < count; ++i) {
            const int64_t v = std::min<int64_t>(samples[2 * i] << 8 | samples[2 * i + 1],
                                                (int64_t{1} << d->depth) - 1);
            const int64_t u = jp2view::scaleSample(v, d->depth, 16, false);
            out[i * d->channels * 2] = static_cast<unsigned char>(u >> 8);
            out[i * d->channels * 2 + 1] = static_cast<unsigned char>(u);
        }
    while (d->next < d->height && d->filled[d->next] == full) {
        if ((d->written = d->writer.writeRow(d->rows[d->next].data())) != kExitOk) return -1;
        std::vector<unsigned char>().swap(d->rows[d->next++]);
    }
    return 0;
}

// The rows still missing, their samples never delivered left 0.
bool finishDirect(Direct* d) {
    const uint64_t full = d->width * d->channels * d->bytes;
    for (; d->next < d->height; ++d->next) {
        std::vector<unsigned char>& line = d->rows[d->next];
        line.resize(full);
        if ((d->written = d->writer.writeRow(line.data())) != kExitOk) return false;
        std::vector<unsigned char>().swap(line);
    }
    return true;
}

long putLine(const unsigned char* samples, uint16_t component, uint64_t row, uint64_t column,
             uint64_t count, void* param) {
    auto* d = static_cast<Decoded*>(param);
    if (d->direct.on)
        return putDirect(&d->direct, &d->strayLine, samples, component, row, column, count);
    if (component >= d->planes.size() || row >= d->planes[component].height ||
        column > d->planes[component].width || count > d->planes[component].width - column) {
        d->strayLine = true;
        return -1;
    }
    jp2view::Plane& p = d->planes[component];
    const unsigned bytes = d->bytes[component], drop = d->drop[component];
    int32_t* out = p.samples.data() + row * p.width + column;
    for (uint64_t i = 0; i < count; ++i) {
        const unsigned char* s = samples + i * bytes;
        int64_t v;
        if (bytes == 1)
            v = p.isSigned ? static_cast<int8_t>(s[0]) : s[0];
        else if (bytes == 2)
            v = p.isSigned ? static_cast<int16_t>(s[0] | s[1] << 8)
                           : static_cast<uint16_t>(s[0] | s[1] << 8);
        else {
            const uint32_t u = static_cast<uint32_t>(s[0]) | static_cast<uint32_t>(s[1]) << 8 |
                               static_cast<uint32_t>(s[2]) << 16 |
                               static_cast<uint32_t>(s[3]) << 24;
            v = p.isSigned ? static_cast<int32_t>(u) : int64_t{u};
        }
        out[i] = static_cast<int32_t>(v >> drop);
    }
    return 0;
}

JP2_Property_Value property(JP2_Decompress_Handle h, long id, long component = 0) {
    JP2_Property_Value v = 0;
    JP2_Decompress_GetProp(h, id, &v, 0, component);
    return v;
}

// The sampling step of a component `size` samples long on a reference grid
// from `origin` to `end`: the first of the codestream's own steps
// (`known`) that fits, else the smallest that fits.
unsigned samplingStep(uint64_t size, uint64_t origin, uint64_t end,
                      const std::vector<unsigned>& known) {
    auto fits = [&](uint64_t d) { return (end + d - 1) / d - (origin + d - 1) / d == size; };
    for (unsigned d : known)
        if (d >= 1 && fits(d)) return d;
    for (uint64_t d = 1; d <= 255; ++d)
        if (fits(d)) return static_cast<unsigned>(d);
    return 1;
}

// What a reduction past the resolutions the codestream holds gives, so
// that a user who asked for one of them learns how many there are.
std::string reductionNote(JP2_Decompress_Handle h, unsigned levels, size_t components) {
    JP2_Property_Value fewest = property(h, JP2_PROP_LEVELS);
    for (size_t c = 1; c < components; ++c)
        fewest = std::min(fewest, property(h, JP2_PROP_LEVELS, static_cast<long>(c)));
    if (levels <= fewest) return "";
    const std::string held = fewest == 0
                                 ? "1 resolution (--reduce 0)"
                                 : std::to_string(fewest + 1) + " resolutions (--reduce 0 to " +
                                       std::to_string(fewest) + ")";
    return "it has " + held + "; --reduce " + std::to_string(levels) +
           " averages the smallest by " + std::to_string(uint64_t{1} << (levels - fewest));
}

// Sets the reduction by 2^levels, or says what --reduce the file takes:
// beyond its decomposition levels the smallest resolution is averaged, so
// only a picture that would lose every sample of a component is refused.
std::string reduce(JP2_Decompress_Handle h, unsigned levels, Jp2Reason* reason) {
    const JP2_Property_Value width = property(h, JP2_PROP_WIDTH),
                             height = property(h, JP2_PROP_HEIGHT);
    long s = JP2_Decompress_SetProp(h, JP2_PROP_REDUCE, JP2_Property_Value{1} << levels);
    if (s == 0) return "";
    if (s != JP2_ERR_LEVEL_CHANGE)
        return status("cannot reduce it by " + std::to_string(1u << levels), s, reason);
    reason->take();
    unsigned most = levels - 1;
    while (most > 0 && JP2_Decompress_SetProp(h, JP2_PROP_REDUCE, JP2_Property_Value{1} << most))
        --most;
    return "--reduce " + std::to_string(levels) + " leaves a component of its " +
           std::to_string(width) + " x " + std::to_string(height) +
           " picture without a sample; it takes --reduce 0 to " + std::to_string(most);
}

// Sizes, depths and places of the channels of the requested region.
std::string describe(JP2_Decompress_Handle h, const JP2_Region_S& region, unsigned reduce,
                     const std::vector<unsigned>& dx, const std::vector<unsigned>& dy,
                     bool stretched, Decoded* d) {
    const uint64_t s = uint64_t{1} << reduce;
    const uint64_t xo = property(h, JP2_PROP_IMAGE_X_OFFSET),
                   yo = property(h, JP2_PROP_IMAGE_Y_OFFSET);
    for (size_t c = 0; c < dx.size(); ++c) {
        JP2_Region_S r{};
        long status = JP2_Decompress_GetComponentRegion(h, &r, static_cast<long>(c), region);
        if (status != 0) return paperon::tools::status("", status);
        const unsigned depth =
            static_cast<unsigned>(property(h, JP2_PROP_BIT_DEPTH, static_cast<long>(c)));
        if (depth == 0 || depth > 32) return "samples of more than 32 bits cannot be written";
        jp2view::Plane p;
        p.width = r.x1 - r.x0, p.height = r.y1 - r.y0;
        if (p.width > 1u << 20 || p.height > 1u << 20) return "the picture is too large to write";
        // Decoded grids start at the component's origin, divided like every size.
        const uint64_t ox = ((xo + dx[c] - 1) / dx[c] + s - 1) / s;
        const uint64_t oy = ((yo + dy[c] - 1) / dy[c] + s - 1) / s;
        p.left = ox + r.x0, p.top = oy + r.y0;
        p.dx = dx[c], p.dy = dy[c];
        p.depth = stretched ? 8 : std::min(depth, 16u);
        p.isSigned = property(h, JP2_PROP_SIGNED, static_cast<long>(c)) != 0;
        d->bytes.push_back(depth <= 8 ? 1 : depth <= 16 ? 2 : 4);
        d->drop.push_back(depth > 16 ? depth - 16 : 0);
        d->planes.push_back(std::move(p));
    }
    return "";
}

// A picture whose colour is converted (or that is cut or resampled) is held
// whole as 32-bit samples: refused before anything is allocated when that
// passes what a command should take of a machine.
constexpr uint64_t kHeldPlanesLimit = uint64_t{1} << 30;

std::string heldPlanesProblem(const std::vector<jp2view::Plane>& planes) {
    uint64_t bytes = 0;
    for (const jp2view::Plane& p : planes) bytes += p.width * p.height * sizeof(int32_t);
    if (bytes <= kHeldPlanesLimit) return "";
    const auto mb = [](uint64_t b) { return std::to_string((b + (1 << 20) - 1) >> 20); };
    return "the picture (" + std::to_string(planes[0].width) + " x " +
           std::to_string(planes[0].height) + ", " + std::to_string(planes.size()) +
           " channels) must be held whole to be shown, which needs " + mb(bytes) +
           " MB, more than the " + mb(kHeldPlanesLimit) + " MB this command holds";
}

enum Written { kPng, kPnm, kPgm, kPpm };
const std::initializer_list<ExtensionFormat> kWrittenNames = {
    {".png", kPng}, {".pgm", kPgm}, {".ppm", kPpm}, {".pnm", kPnm}};

// Opens the output for a picture written as it is decoded (Direct); kExitOk
// also when the picture takes the way through whole planes instead.
int startDirect(const std::string& output, const Jp2Colour& colour, Decoded* d) {
    const std::vector<jp2view::Plane>& planes = d->planes;
    const size_t n = planes.size();
    const int written = FormatOfExtension(output, kWrittenNames);
    const bool fileFits = written == kPng || (written == kPgm && n == 1) ||
                          (written == kPpm && n == 3) || (written == kPnm && (n == 1 || n == 3));
    if (!fileFits || n == 0 || n > 4 || !Jp2ColourIsPlain(colour, n) || d->cutLeft != 0 ||
        d->cutTop != 0)
        return kExitOk;
    for (size_t c = 0; c < n; ++c) {
        const jp2view::Plane& p = planes[c];
        if (p.isSigned || p.dx != 1 || p.dy != 1 || p.width != planes[0].width ||
            p.height != planes[0].height || p.depth < 8 || p.depth > 16 ||
            p.depth != planes[0].depth || d->bytes[c] != (p.depth > 8 ? 2u : 1u))
            return kExitOk;
    }
    Direct& direct = d->direct;
    direct.on = true;
    direct.channels = static_cast<unsigned>(n);
    direct.depth = planes[0].depth;
    direct.bytes = direct.depth > 8 ? 2 : 1;
    direct.width = planes[0].width;
    direct.height = planes[0].height;
    direct.rows.resize(direct.height);
    direct.filled.assign(direct.height, 0);
    RasterShape shape;
    shape.width = static_cast<uint32_t>(direct.width);
    shape.height = static_cast<uint32_t>(direct.height);
    shape.channels = direct.channels;
    shape.depth = direct.bytes * 8;
    const RasterKind kind = written == kPng ? RasterKind::kPng : RasterKind::kPnm;
    return direct.written = direct.writer.open(output, kind, shape);
}

std::string decode(const Options& o, Decoded* d, Jp2Colour* colour) {
    std::vector<unsigned char> data;
    if (std::string error = ReadWholeFile(o.input, &data); !error.empty()) return error;
    if (std::string problem = Jp2FormatProblem(data.data(), data.size()); !problem.empty())
        return o.input + " is not a readable JPEG 2000 file: " + problem;
    JP2_Decompress_Handle h = nullptr;
    Jp2Reason reason;
    Jp2BrokenProfile broken;
    std::string brokenWhy;
    auto start = [&] {
        return JP2_Decompress_StartHeard(&h, nullptr, nullptr, nullptr, nullptr, readBytes, &data,
                                         nullptr, &Jp2Reason::heard, &reason);
    };
    long s = start();
    if (s == JP2_ERR_ICC) {
        // A broken restricted profile of grey or RGB stops no decode: the
        // colour library may still read it, else the samples stand as they are.
        const std::string rule = Jp2IccProblem(data);
        const std::string why = Jp2StatusText(s, reason.take()) + (rule.empty() ? "" : ": " + rule);
        broken = Jp2WithoutBrokenProfiles(data);
        if (broken.file.empty()) return o.input + " is not a readable JPEG 2000 file: " + why;
        brokenWhy = o.input + ": " + why;
        data.swap(broken.file);
        s = start();
    }
    if (s != 0)
        return o.input + " is not a readable JPEG 2000 file: " + Jp2StatusText(s, reason.take());
    Heard heard{&reason, &d->warnings};
    JP2_Decompress_SetProp(h, JP2_PROP_MESSAGE_CALLBACK,
                           reinterpret_cast<JP2_Property_Value>(&Heard::failed));
    JP2_Decompress_SetProp(h, JP2_PROP_MESSAGE_PARAM, reinterpret_cast<JP2_Property_Value>(&heard));
    JP2_Decompress_SetProp(h, JP2_PROP_WARNING_CALLBACK,
                           reinterpret_cast<JP2_Property_Value>(&Heard::warned));
    std::string error = ReadJp2Colour(h, data, colour);
    if (!brokenWhy.empty() && !RestoreBrokenProfile(broken, brokenWhy, colour))
        warn(brokenWhy + "; its samples are written unconverted, as " + broken.shownAs);
    const auto count = static_cast<size_t>(property(h, JP2_PROP_COMPONENTS));
    if (error.empty() && count == 0) error = "it has no components";
    // Sampling steps come from the full-size geometry, before any reduction.
    // Several steps may give a component's size; those the codestream names
    // go first (channels need not be its components in order).
    std::vector<unsigned> dx, dy, knownX, knownY;
    for (const auto& [x, y] : ReadSampling(data.data(), data.size()))
        knownX.push_back(x), knownY.push_back(y);
    for (size_t c = 0; error.empty() && c < count; ++c) {
        dx.push_back(samplingStep(property(h, JP2_PROP_WIDTH, static_cast<long>(c)),
                                  property(h, JP2_PROP_IMAGE_X_OFFSET),
                                  property(h, JP2_PROP_GRID_WIDTH), knownX));
        dy.push_back(samplingStep(property(h, JP2_PROP_HEIGHT, static_cast<long>(c)),
                                  property(h, JP2_PROP_IMAGE_Y_OFFSET),
                                  property(h, JP2_PROP_GRID_HEIGHT), knownY));
    }
    // A bilevel image as 0 and 255, so that a reduced one averages to grey.
    const bool stretched = count == 1 && property(h, JP2_PROP_BIT_DEPTH) == 1 &&
                           !property(h, JP2_PROP_SIGNED) && colour->palette.empty();
    if (stretched) JP2_Decompress_SetProp(h, JP2_PROP_EXPAND_1BIT, 1);
    // Regions and reductions are measured on the first component's grid,
    // which is not the picture's when another component is finer.
    for (size_t c = 1; error.empty() && (o.region || o.reduce > 0) && c < dx.size(); ++c)
        if (dx[c] < dx[0] || dy[c] < dy[0])
            error = "its first component is sampled more coarsely than component " +
                    std::to_string(c) + ", so only the whole picture can be decoded";
    if (error.empty() && o.reduce > 0) error = reduce(h, o.reduce, &reason);
    if (const std::string note =
            error.empty() && o.reduce > 0 ? reductionNote(h, o.reduce, dx.size()) : std::string();
        !note.empty())
        std::cerr << "paperon: note: " << o.input << ": " << note << '\n';
    JP2_Region_S region{0, 0, 0, 0};
    if (o.region) {
        // A region's first luma samples may share their chroma sample with
        // samples left of or above it: decode those too and cut them off later.
        unsigned wider = 1, taller = 1;
        for (size_t c = 0; c < dx.size(); ++c) {
            wider = std::max(wider, (dx[c] + dx[0] - 1) / dx[0]);
            taller = std::max(taller, (dy[c] + dy[0] - 1) / dy[0]);
        }
        d->cutLeft = std::min<uint64_t>(o.x, wider - 1);
        d->cutTop = std::min<uint64_t>(o.y, taller - 1);
        region = {o.x - d->cutLeft, o.x + o.w, o.y - d->cutTop, o.y + o.h};
    }
    if (error.empty()) error = describe(h, region, o.reduce, dx, dy, stretched, d);
    if (error.empty() && startDirect(o.output, *colour, d) != kExitOk) {
        JP2_Decompress_End(h);
        return "";  // reported
    }
    if (d->direct.on) JP2_Decompress_SetProp(h, JP2_PROP_BYTE_ORDER, 1);  // as files hold them
    if (error.empty() && !d->direct.on) error = heldPlanesProblem(d->planes);
    for (jp2view::Plane& p : d->planes)
        if (error.empty() && !d->direct.on) p.samples.assign(p.width * p.height, 0);
    if (error.empty()) {
        JP2_Decompress_SetProp(h, JP2_PROP_DECODED_LINE_CALLBACK,
                               reinterpret_cast<JP2_Property_Value>(&putLine));
        JP2_Decompress_SetProp(h, JP2_PROP_DECODED_LINE_PARAM,
                               reinterpret_cast<JP2_Property_Value>(d));
        reason.take();
        if ((s = JP2_Decompress_Region(h, region)) != 0)
            error = d->strayLine ? "the decoder delivered samples outside the picture it "
                                   "described (a fault of the decoder)"
                                 : status("", s, &reason);
    }
    JP2_Decompress_End(h);
    return error;
}

// The planes as an image viewer shows them; warnings go to standard error.
std::string view(Decoded* d, const Jp2Colour& colour, jp2view::PictureForm* form) {
    std::vector<std::string> warnings;
    std::string error = ShowJp2Colour(colour, &d->planes, &warnings);
    for (const std::string& w : warnings)
        if (!w.empty()) std::cerr << "paperon: warning: " << w << '\n';
    if (error.empty()) error = jp2view::pictureForm(d->planes, form);
    if (!error.empty() || (d->cutLeft == 0 && d->cutTop == 0)) return error;
    if (d->cutLeft >= form->width || d->cutTop >= form->height)
        return "the region lies outside the picture";
    return "";
}

// The file's shape for the picture, or why OUT's format cannot hold it.
std::string fileShape(const std::string& output, const jp2view::PictureForm& form, const Decoded& d,
                      RasterShape* shape) {
    const int written = FormatOfExtension(output, kWrittenNames);
    shape->width = static_cast<uint32_t>(form.width - d.cutLeft);
    shape->height = static_cast<uint32_t>(form.height - d.cutTop);
    shape->depth = form.depth;
    shape->channels = form.channels;
    if (written != kPng && (form.channels == 2 || form.channels == 4))
        return "cannot write " + output + ": the picture has opacity, which only .png holds";
    if (written == kPgm && form.channels != 1)
        return "cannot write " + output + ": the picture is in colour; name it .ppm, .pnm or .png";
    if (written == kPpm) shape->channels = 3;  // grey written as equal red, green and blue
    return "";
}

int write(const std::string& output, const Decoded& d, const jp2view::PictureForm& form) {
    RasterShape shape;
    if (std::string error = fileShape(output, form, d, &shape); !error.empty()) return fail(error);
    RasterWriter writer;
    const RasterKind kind =
        FormatOfExtension(output, kWrittenNames) == kPng ? RasterKind::kPng : RasterKind::kPnm;
    if (int code = writer.open(output, kind, shape)) return code;
    const size_t sampleBytes = form.depth / 8;
    std::vector<unsigned char> row(size_t{shape.width} * form.channels * sampleBytes);
    std::vector<unsigned char> wide(writer.rowBytes());
    for (uint64_t y = d.cutTop; y < form.height; ++y) {
        jp2view::pictureRow(d.planes, form, y, d.cutLeft, row.data());
        const unsigned char* out = row.data();
        if (shape.channels != form.channels) {  // grey into RGB
            for (size_t x = 0; x < shape.width; ++x)
                for (size_t c = 0; c < 3; ++c)
                    std::memcpy(&wide[(x * 3 + c) * sampleBytes], &row[x * sampleBytes],
                                sampleBytes);
            out = wide.data();
        }
        if (int code = writer.writeRow(out)) return code;
    }
    return writer.finish();
}

const char kHelp[] =
    "usage: paperon jp2 decode IN OUT [--reduce N] [--region x,y,w,h]\n"
    "\n"
    "Decodes a JPEG 2000 codestream or JP2/JPX file IN and writes OUT (.png, .pgm,\n"
    ".ppm or .pnm) as an image viewer shows it: palette images through their\n"
    "palette, channels in the order their channel definitions give, colour and\n"
    "one opacity channel kept (any other channel is left out with a warning),\n"
    "components sampled more coarsely repeated over the full grid, and\n"
    "sYCC converted to sRGB (so are 4:2:0 and 4:2:2 codestreams), as are e-sYCC,\n"
    "CIELab, CMYK and ICC-based colour (grey becomes RGB; a grey or RGB profile\n"
    "of method 2 that cannot be used is reported and the samples are\n"
    "written unconverted). A colour space that cannot be converted is refused,\n"
    "naming it, as is a profile of method 3 (any ICC profile) that cannot be used.\n"
    "\n"
    "Samples: 8 and 16 bits are written as they are; 9 to 15 bits as 16-bit samples\n"
    "scaled by 65535 / (2^bits - 1); more than 16 bits keep their top 16 bits;\n"
    "fewer than 8 bits are scaled to 0-255 (one-channel images as a PNG of 1, 2 or\n"
    "4 bits reads back: 3 bits through 4, 5 to 7 bits to 8). Signed samples are\n"
    "offset by half of the written range. One channel is written as grey, two as\n"
    "grey with opacity, three as RGB, four as RGBA; a picture is 16-bit when any\n"
    "channel has more than 8 bits (CIELab always).\n"
    "\n"
    "  --reduce N         decode at 1/2^N of the full size, 0-31 (default 0: the\n"
    "                     full size); past the resolutions the file holds, its\n"
    "                     smallest is averaged, and a note says how many it holds\n"
    "  --region x,y,w,h   decode only this rectangle of the (reduced) image\n"
    "                     (default: the whole image)\n";

}  // namespace

int runJp2Decode(const Arguments& args) {
    Options o;
    std::string error = parse(args, &o);
    if (o.help) return std::cout << kHelp, kExitOk;
    if (!error.empty()) return usageError("jp2", error);
    if (int code = CheckInputsAndOutput("jp2 decode", {o.input}, o.output)) return code;
    if (FormatOfExtension(o.output, kWrittenNames) < 0)
        return fail(UnwritableExtension(o.output, "jp2 decode", kWrittenNames));
    Decoded decoded;
    Jp2Colour colour;
    jp2view::PictureForm form;
    error = decode(o, &decoded, &colour);
    if (decoded.direct.written != kExitOk) return decoded.direct.written;  // reported
    if (!error.empty())
        return fail(error.rfind(o.input, 0) == 0 ? error
                                                 : "cannot decode " + o.input + ": " + error);
    if (decoded.direct.on) {
        // Tiles the data never reaches deliver no lines; the codec said so.
        if (decoded.direct.next != decoded.direct.height) {
            if (decoded.warnings.texts.empty())
                return fail("cannot decode " + o.input + ": the decoder left rows out");
            if (!finishDirect(&decoded.direct)) return decoded.direct.written;  // reported
        }
        if (int code = decoded.direct.writer.finish()) return code;
        form.width = decoded.direct.width;
        form.height = decoded.direct.height;
    } else {
        if (!(error = view(&decoded, colour, &form)).empty())
            return fail("cannot decode " + o.input + ": " + error);
        if (int code = write(o.output, decoded, form)) return code;
    }
    decoded.warnings.print(o.input);
    const size_t channels = decoded.planes.size();
    std::cout << o.output << ": " << form.width - decoded.cutLeft << " x "
              << form.height - decoded.cutTop << ", " << channels
              << (channels == 1 ? " component" : " components") << "\n";
    return kExitOk;
}

}  // namespace paperon::tools
