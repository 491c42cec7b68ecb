#include "jp2_transcode_check.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "jp2/jp2.h"
#include "jp2_status_text.h"

namespace paperon::tools {
namespace {

// Every decoded channel's samples as the decoder delivers them.
struct Picture {
    std::vector<uint64_t> widths, heights;
    std::vector<unsigned> bytes;
    std::vector<std::vector<unsigned char>> planes;
};

long putLine(const unsigned char* samples, uint16_t component, uint64_t row, uint64_t column,
             uint64_t count, void* param) {
    auto* p = static_cast<Picture*>(param);
    if (component >= p->planes.size() || row >= p->heights[component] ||
        column > p->widths[component] || count > p->widths[component] - column)
        return -1;  // the codec broke its contract
    const unsigned bytes = p->bytes[component];
    std::memcpy(p->planes[component].data() + (row * p->widths[component] + column) * bytes,
                samples, count * bytes);
    return 0;
}

JP2_Property_Value property(JP2_Decompress_Handle h, long id, long component = 0) {
    JP2_Property_Value v = 0;
    JP2_Decompress_GetProp(h, id, &v, 0, component);
    return v;
}

// A picture that large is no smallest resolution: the check does not hold it.
constexpr uint64_t kHeldBytes = uint64_t{1} << 28;

struct Decoder {
    JP2_Decompress_Handle h = nullptr;
    Jp2Reason reason;
    long status = 0;
    explicit Decoder(int* fd) {
        status =
            JP2_Decompress_StartHeard(&h, nullptr, nullptr, nullptr, nullptr, &ReadDescriptorAt, fd,
                                      nullptr, &Jp2Reason::heard, &reason);
    }
    ~Decoder() {
        if (h) JP2_Decompress_End(h);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // The fewest decomposition levels of tile 0's components.
    unsigned levels() {
        const auto count = static_cast<long>(property(h, JP2_PROP_COMPONENTS));
        JP2_Property_Value fewest = 32;
        for (long c = 0; c < count; ++c) {
            JP2_Property_Value v = 0;
            if (JP2_Decompress_GetProp(h, JP2_PROP_LEVELS, &v, 0, c) == 0)
                fewest = std::min(fewest, v);
        }
        return static_cast<unsigned>(fewest);
    }

    // The channels' sizes reduced by 2^reduce, nothing decoded; the status
    // of the step that failed.
    long measure(unsigned reduce, Picture* p) {
        if (status != 0) return status;
        *p = Picture{};
        reason.take();
        if ((status = JP2_Decompress_SetProp(h, JP2_PROP_REDUCE, JP2_Property_Value{1} << reduce)))
            return status;
        const auto count = static_cast<long>(property(h, JP2_PROP_COMPONENTS));
        for (long c = 0; c < count; ++c) {
            const uint64_t depth = property(h, JP2_PROP_BIT_DEPTH, c);
            p->widths.push_back(property(h, JP2_PROP_WIDTH, c));
            p->heights.push_back(property(h, JP2_PROP_HEIGHT, c));
            p->bytes.push_back(depth <= 8 ? 1 : depth <= 16 ? 2 : 4);
        }
        return status;
    }

    // The picture reduced by 2^reduce; the status of the step that failed.
    long decode(unsigned reduce, Picture* p) {
        if (measure(reduce, p) != 0) return status;
        const auto count = static_cast<long>(p->widths.size());
        uint64_t held = 0;
        for (long c = 0; c < count; ++c)
            if ((held += p->widths[c] * p->heights[c] * p->bytes[c]) > kHeldBytes)
                return status = JP2_ERR_DECODE_LIMIT;
        for (long c = 0; c < count; ++c)
            p->planes.emplace_back(p->widths[c] * p->heights[c] * p->bytes[c], 0);
        JP2_Decompress_SetProp(h, JP2_PROP_DECODED_LINE_CALLBACK,
                               reinterpret_cast<JP2_Property_Value>(&putLine));
        JP2_Decompress_SetProp(h, JP2_PROP_DECODED_LINE_PARAM,
                               reinterpret_cast<JP2_Property_Value>(p));
        return status = JP2_Decompress_Image(h);
    }

    std::string why() { return Jp2StatusText(status, reason.take()); }
};

// Pictures measured only (no planes) differ in their channels' sizes alone.
std::string difference(const Picture& in, const Picture& out) {
    if (in.widths.size() != out.widths.size())
        return "the output decodes to " + std::to_string(out.widths.size()) +
               " channels, the input to " + std::to_string(in.widths.size());
    for (size_t c = 0; c < in.widths.size(); ++c) {
        if (in.widths[c] != out.widths[c] || in.heights[c] != out.heights[c])
            return "channel " + std::to_string(c) + " of the output decodes to " +
                   std::to_string(out.widths[c]) + " x " + std::to_string(out.heights[c]) +
                   " samples, the input's to " + std::to_string(in.widths[c]) + " x " +
                   std::to_string(in.heights[c]);
        if (c < in.planes.size() && c < out.planes.size() && in.planes[c] != out.planes[c])
            return "channel " + std::to_string(c) +
                   " of the output decodes to other samples than the input's";
    }
    return "";
}

// The output decoded at 2^at against the input at 2^(at + reduce): "" when
// they agree or the input itself does not decode (it has no picture to keep).
std::string compareAt(int* inputFd, int* outputFd, unsigned at, unsigned reduce) {
    Picture written, read;
    Decoder output(outputFd);
    if (output.decode(at, &written) != 0)
        return "the decoder cannot decode the output: " + output.why();
    Decoder input(inputFd);
    if (input.decode(at + reduce, &read) != 0) return "";
    return difference(read, written);
}

// The output's channels at full size against the input's reduced by
// 2^reduce: "" when they agree or the input does not open.
std::string compareSizes(int* inputFd, int* outputFd, unsigned reduce) {
    Picture written, read;
    Decoder output(outputFd);
    if (output.measure(0, &written) != 0)
        return "the decoder cannot decode the output: " + output.why();
    Decoder input(inputFd);
    if (input.measure(reduce, &read) != 0) return "";
    return difference(read, written);
}

// One resolution's digest as the transcoder reports it.
struct Digest {
    uint64_t tile;
    uint16_t component, resolution;
    uint64_t value;
    bool operator==(const Digest&) const = default;
};

void heardDigest(uint64_t tile, uint16_t component, uint16_t resolution, uint64_t digest,
                 void* param) {
    static_cast<std::vector<Digest>*>(param)->push_back({tile, component, resolution, digest});
}

// Every kept resolution's digest of the codestream read through `fd`,
// reduced by 2^reduce; the failure in words.
std::string digests(int* fd, unsigned reduce, std::vector<Digest>* out) {
    JP2_Transcode_Handle h = nullptr;
    Jp2Reason reason;
    long status =
        JP2_Transcode_StartHeard(&h, nullptr, nullptr, nullptr, nullptr, &ReadDescriptorAt, fd,
                                 nullptr, &Jp2Reason::heard, &reason);
    if (status == 0 && reduce > 0)
        status = JP2_Transcode_SetProp(h, JP2_PROP_REDUCE, JP2_Property_Value{1} << reduce, 0);
    if (status == 0) status = JP2_Transcode_Digest(h, &heardDigest, out);
    if (h) JP2_Transcode_End(h);
    return status == 0 ? "" : Jp2StatusText(status, reason.take());
}

std::string place(const Digest& d) {
    return "tile " + std::to_string(d.tile) + ", component " + std::to_string(d.component) +
           ", resolution " + std::to_string(d.resolution);
}

// Every resolution judged from the code-blocks' coded data: "" when the
// output's packets give each one what the input's give it.
std::string compareCodedData(int* inputFd, int* outputFd, unsigned reduce) {
    std::vector<Digest> read, written;
    if (std::string why = digests(inputFd, reduce, &read); !why.empty()) return "";
    if (std::string why = digests(outputFd, 0, &written); !why.empty())
        return "the output's packets cannot be read: " + why;
    const auto [a, b] = std::mismatch(read.begin(), read.end(), written.begin(), written.end());
    if (a == read.end() && b == written.end()) return "";
    if (b == written.end())
        return "the output has no packets for " + place(*a) + ", which the input codes";
    if (a == read.end() || a->tile != b->tile || a->component != b->component ||
        a->resolution != b->resolution)
        return "the output codes " + place(*b) + ", which the input does not";
    return "the output's packets give " + place(*b) +
           " other coded data than the input's (code-block bytes, passes or bit-planes)";
}

}  // namespace

size_t ReadDescriptorAt(unsigned char* buffer, uint64_t offset, size_t length, void* param) {
    const int fd = *static_cast<int*>(param);
    size_t done = 0;
    while (done < length) {
        const ssize_t n =
            ::pread(fd, buffer + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

std::string Jp2TranscodeReadBackProblem(int inputFd, int outputFd, unsigned reduce) {
    unsigned smallest = 0;
    {
        Decoder output(&outputFd);
        if (output.status != 0) return "the decoder cannot open the output: " + output.why();
        smallest = output.levels();
    }
    // The smallest resolution alike, the whole picture of the same size and
    // every resolution given the same coded data: the output is the input's
    // picture. Otherwise only the whole picture judges: a reduced decode may
    // fail or differ where the full one does not (a code-block's passes past
    // a resolution).
    const std::string problem = compareAt(&inputFd, &outputFd, smallest, reduce);
    std::string coded;
    if (problem.empty() && (coded = compareSizes(&inputFd, &outputFd, reduce)).empty() &&
        (coded = compareCodedData(&inputFd, &outputFd, reduce)).empty())
        return "";
    if (smallest == 0) return problem;  // that was the whole picture
    const std::string whole = compareAt(&inputFd, &outputFd, 0, reduce);
    return whole.empty() || coded.empty() ? whole : coded;
}

}  // namespace paperon::tools
