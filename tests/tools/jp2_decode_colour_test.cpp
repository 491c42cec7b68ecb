// paperon jp2 decode writes what an image viewer shows: JP2 files of every
// colour kind (sYCC with and without subsampled chroma, channel definitions
// that reorder channels, palettes, ICC-based grey and RGB, precisions from 1
// to 16 bits, signed samples) decode within 4 of opj_decompress's PNG, both
// read with OpenCV. The codestreams come from opj_compress (raw planes) or
// from our own encoder, wrapped in JP2 boxes written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "byte_source.h"
#include "jp2/jp2.h"
#include "jp2_test_files.h"
#include "test_support.h"

namespace jp2_decode_colour_test {

namespace {

using namespace paperon::test::jp2files;
using paperon::test::readFile;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;
using paperon::test::writeFile;

const std::string kTool = paperon::test::toolPath();
const std::string kProfiles = "/usr/share/color/icc/";  // Debian's icc-profiles-free

// A palette of `entries` rows whose columns all have `depth` bits; value of
// row i, column c is a spread of i that differs per column.
Bytes palette(unsigned entries, unsigned columns, unsigned depth) {
    Bytes p;
    put16(&p, entries);
    p.push_back(static_cast<unsigned char>(columns));
    for (unsigned c = 0; c < columns; ++c) p.push_back(static_cast<unsigned char>(depth - 1));
    const uint32_t top = (1u << depth) - 1;
    for (unsigned i = 0; i < entries; ++i) {
        for (unsigned c = 0; c < columns; ++c) {
            const uint32_t v = (i * (37 + 71 * c) + c * 1013) % (top + 1);
            if (depth > 8)
                put16(&p, v);
            else
                p.push_back(static_cast<unsigned char>(v));
        }
    }
    return box("pclr", p);
}

// Component 0 through every palette column.
Bytes componentMap(unsigned columns) {
    Bytes p;
    for (unsigned c = 0; c < columns; ++c) {
        put16(&p, 0);
        p.push_back(1);
        p.push_back(static_cast<unsigned char>(c));
    }
    return box("cmap", p);
}

// A profile from icc-profiles-free, its device class made 'scnr' so that it
// has the restricted form a JP2 file may carry (matrix and curves, or a grey curve).
Bytes restrictedProfile(const std::string& name) {
    Bytes p = readFile(kProfiles + name);
    if (p.size() >= 16) std::copy_n("scnr", 4, p.begin() + 12);
    return p;
}

// Planes drawn for opj_compress's raw input: `sampling` holds each
// component's dx and dy; raw input takes width * height / (dx * dy) samples
// of each, big-endian above 8 bits.
struct Planes {
    unsigned width = 37, height = 23, bits = 8;
    bool isSigned = false;
    std::vector<std::array<unsigned, 2>> sampling{{1, 1}};
    unsigned spread = 0;  // when not 0, values 0..spread-1 (palette indexes)
};

// Component c's samples: a ramp with noise on it (falling for c > 0), or
// noise alone over 0..spread-1; signed planes are shifted down by half.
std::vector<int64_t> samplesOf(const Planes& p, size_t c) {
    const int64_t top = (int64_t{1} << p.bits) - 1, half = int64_t{1} << (p.bits - 1);
    const unsigned n = p.width * p.height / (p.sampling[c][0] * p.sampling[c][1]);
    uint32_t noise = 12345 + static_cast<uint32_t>(c);
    std::vector<int64_t> out(n);
    for (unsigned i = 0; i < n; ++i) {
        noise = noise * 1103515245u + 12345u;
        int64_t v = static_cast<int64_t>(i) * (top + 1) / n;
        v = std::clamp<int64_t>(v + static_cast<int64_t>(noise >> 16) % (top / 4 + 1) - top / 8, 0,
                                top);
        if (c > 0) v = top - v;
        if (p.spread) v = (noise >> 8) % p.spread;
        out[i] = p.isSigned ? v - half : v;
    }
    return out;
}

Bytes rawSamples(const Planes& p) {
    Bytes raw;
    for (size_t c = 0; c < p.sampling.size(); ++c) {
        for (int64_t v : samplesOf(p, c)) {
            if (p.bits > 8)
                put16(&raw, static_cast<unsigned>(v) & 0xFFFF);
            else
                raw.push_back(static_cast<unsigned char>(v));
        }
    }
    return raw;
}

long collect(const unsigned char* buffer, uint64_t offset, size_t length, void* param) {
    return static_cast<paperon::test::ByteSink*>(param)->store(buffer, offset, length) == length
               ? 0
               : -1;
}

// A lossless codestream of full-size planes from our encoder, lines pushed
// in native byte order (opj_compress takes no raw planes of odd depths).
Bytes ourCodestream(const Planes& p) {
    const auto n = static_cast<uint16_t>(p.sampling.size());
    paperon::test::ByteSink sink;
    JP2_Compress_Handle h = nullptr;
    EXPECT_STATUS_OK(JP2_Compress_Start(&h, nullptr, nullptr, nullptr, nullptr, n));
    const std::pair<long, JP2_Property_Value> properties[] = {
        {JP2_PROP_WIDTH, p.width},
        {JP2_PROP_HEIGHT, p.height},
        {JP2_PROP_BIT_DEPTH, p.bits},
        {JP2_PROP_SIGNED, p.isSigned},
        {JP2_PROP_WRAPPER, 0},
        {JP2_PROP_COLOURSPACE, n >= 3 ? JP2_COLOURSPACE_SRGB : JP2_COLOURSPACE_GREY},
        {JP2_PROP_LEVELS, 3},
        {JP2_PROP_WRITE_CALLBACK, reinterpret_cast<JP2_Property_Value>(&collect)},
        {JP2_PROP_WRITE_PARAM, reinterpret_cast<JP2_Property_Value>(&sink)}};
    for (const auto& [id, value] : properties)
        EXPECT_STATUS_OK(JP2_Compress_SetProp(h, id, value, -1, -1)) << id;
    EXPECT_STATUS_OK(JP2_Compress_Image_Begin(h));
    std::vector<std::vector<int64_t>> planes;
    for (size_t c = 0; c < n; ++c) planes.push_back(samplesOf(p, c));
    const size_t bytes = p.bits > 8 ? 2 : 1;
    Bytes line(p.width * bytes);
    for (unsigned y = 0; y < p.height; ++y) {
        for (uint16_t c = 0; c < n; ++c) {
            for (unsigned x = 0; x < p.width; ++x) {
                const auto v = static_cast<uint16_t>(planes[c][y * p.width + x]);
                std::memcpy(line.data() + x * bytes, &v, bytes);  // little-endian host
            }
            EXPECT_STATUS_OK(JP2_Compress_Image_Middle(h, line.data(), c, y));
        }
    }
    EXPECT_STATUS_OK(JP2_Compress_Image_Finish(h));
    JP2_Compress_End(h);
    return sink.bytes;
}

// A lossless opj_compress codestream of the planes (no component transform).
Bytes openJpegCodestream(const ScopedTempDir& dir, const Planes& p) {
    writeFile(dir.file("planes.raw"), rawSamples(p));
    std::string format = std::to_string(p.width) + "," + std::to_string(p.height) + "," +
                         std::to_string(p.sampling.size()) + "," + std::to_string(p.bits) +
                         (p.isSigned ? ",s@" : ",u@");
    for (size_t c = 0; c < p.sampling.size(); ++c)
        format += (c ? ":" : "") + std::to_string(p.sampling[c][0]) + "x" +
                  std::to_string(p.sampling[c][1]);
    auto made = runCommand("opj_compress -i " + dir.file("planes.raw") + " -o " +
                           dir.file("planes.j2k") + " -n 3 -mct 0 -F " + format);
    EXPECT_EQ(0, made.exitCode) << made.output;
    return readFile(dir.path() / "planes.j2k");
}

enum class Coder { kOpenJpeg, kOurs };

Bytes jp2Of(const ScopedTempDir& dir, const Planes& p, const std::vector<Bytes>& boxes,
            Coder coder = Coder::kOpenJpeg) {
    const auto bpc = static_cast<unsigned char>((p.bits - 1) | (p.isSigned ? 0x80 : 0));
    return jp2File(p.width, p.height, static_cast<unsigned>(p.sampling.size()), bpc, boxes,
                   coder == Coder::kOurs ? ourCodestream(p) : openJpegCodestream(dir, p));
}

class Jp2DecodeColour : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!paperon::test::hasTool("opj_compress") || !paperon::test::hasTool("opj_decompress"))
            GTEST_SKIP() << "OpenJPEG tools come from scripts/install-deps.sh";
    }

    // Our picture equals OpenJPEG's in shape and within 4 in every sample.
    void expectLikeOpenJpeg(const std::string& name, const Bytes& file, int channels, int depth) {
        ScopedTempDir dir;
        Outcome o = decodeBoth(dir, file);
        EXPECT_EQ(0, o.exitCode) << name << "\n" << o.output;
        EXPECT_EQ(channels, o.ours.channels()) << name;
        EXPECT_EQ(depth, o.ours.depth()) << name;
        const double most = largestDifference(o.ours, o.peer);
        EXPECT_GE(most, 0) << name << ": ours " << shape(o.ours) << ", OpenJPEG's "
                           << shape(o.peer);
        EXPECT_LE(most, 4) << name;
    }

    ScopedTempDir work;
};

TEST_F(Jp2DecodeColour, SyccBecomesSrgbWithChromaOverTheFullGrid) {
    const struct {
        const char* name;
        Planes planes;
        int depth;
    } rows[] = {
        {"4:4:4", {37, 23, 8, false, {{1, 1}, {1, 1}, {1, 1}}}, CV_8U},
        {"4:2:0, odd sizes", {37, 23, 8, false, {{1, 1}, {2, 2}, {2, 2}}}, CV_8U},
        {"4:2:2", {37, 23, 8, false, {{1, 1}, {2, 1}, {2, 1}}}, CV_8U},
        {"12-bit 4:4:4", {37, 23, 12, false, {{1, 1}, {1, 1}, {1, 1}}}, CV_16U},
        {"12-bit 4:2:0", {38, 22, 12, false, {{1, 1}, {2, 2}, {2, 2}}}, CV_16U},
    };
    for (const auto& r : rows)
        expectLikeOpenJpeg(r.name, jp2Of(work, r.planes, {colourEnumerated(18)}), 3, r.depth);
}

// A region or a reduced picture reads each chroma sample where the whole
// picture does. (OpenJPEG gives the first row and column of a region that
// starts on an odd luma sample no chroma at all, so the whole picture is the
// oracle here; reductions and even regions are also compared with it.)
TEST_F(Jp2DecodeColour, SubsampledSyccRegionsAreCutFromTheWholePicture) {
    const Planes planes{37, 23, 8, false, {{1, 1}, {2, 2}, {2, 2}}};
    writeFile(work.file("in.jp2"), jp2Of(work, planes, {colourEnumerated(18)}));
    auto decode = [&](const std::string& options) {
        auto run = runCommand(kTool + " jp2 decode " + work.file("in.jp2") + " " +
                              work.file("part.png") + options);
        EXPECT_EQ(0, run.exitCode) << options << "\n" << run.output;
        return cv::imread(work.file("part.png"), cv::IMREAD_UNCHANGED);
    };
    const cv::Mat whole = decode("");
    for (const cv::Rect r :
         {cv::Rect(5, 7, 20, 12), cv::Rect(4, 6, 20, 12), cv::Rect(36, 0, 1, 23)}) {
        const std::string options = " --region " + std::to_string(r.x) + "," + std::to_string(r.y) +
                                    "," + std::to_string(r.width) + "," + std::to_string(r.height);
        EXPECT_EQ(0, largestDifference(whole(r), decode(options))) << options;
    }
    auto peer = [&](const std::string& options) {
        auto run = runCommand("opj_decompress -i " + work.file("in.jp2") + " -o " +
                              work.file("peer.png") + options);
        EXPECT_EQ(0, run.exitCode) << run.output;
        return cv::imread(work.file("peer.png"), cv::IMREAD_UNCHANGED);
    };
    EXPECT_LE(largestDifference(decode(" --region 4,6,20,12"), peer(" -d 4,6,24,18")), 4);
    const double reduced = largestDifference(decode(" --reduce 1"), peer(" -r 1"));
    EXPECT_GE(reduced, 0);
    EXPECT_LE(reduced, 4);
}

TEST_F(Jp2DecodeColour, ChannelDefinitionsPutChannelsInViewingOrder) {
    const Planes three{37, 23, 8, false, {{1, 1}, {1, 1}, {1, 1}}};
    const Planes four{37, 23, 8, false, {{1, 1}, {1, 1}, {1, 1}, {1, 1}}};
    const Planes two{37, 23, 8, false, {{1, 1}, {1, 1}}};
    const struct {
        const char* name;
        Planes planes;
        uint32_t space;
        std::vector<std::array<unsigned, 3>> definitions;
        int channels;
    } rows[] = {
        {"blue, red, green", three, 16, {{0, 0, 3}, {1, 0, 1}, {2, 0, 2}}, 3},
        {"listed out of order", three, 16, {{2, 0, 1}, {0, 0, 2}, {1, 0, 3}}, 3},
        {"opacity first, then blue, green, red",
         four,
         16,
         {{0, 1, 0}, {1, 0, 3}, {2, 0, 2}, {3, 0, 1}},
         4},
        {"blue, green, red, opacity", four, 16, {{0, 0, 3}, {1, 0, 2}, {2, 0, 1}, {3, 1, 0}}, 4},
        {"opacity before grey", two, 17, {{0, 1, 0}, {1, 0, 1}}, 4},
    };
    for (const auto& r : rows)
        expectLikeOpenJpeg(
            r.name,
            jp2Of(work, r.planes, {colourEnumerated(r.space), channelDefinitions(r.definitions)}),
            r.channels, CV_8U);
}

TEST_F(Jp2DecodeColour, PaletteAndComponentMapGiveTheColours) {
    const struct {
        const char* name;
        Planes planes;
        unsigned entries, columns, depth;
        uint32_t space;
        int channels, picture;
    } rows[] = {
        // Indexes up to 255 over 200 entries: the ones beyond take the last entry.
        {"8-bit RGB, indexes past the end",
         {37, 23, 8, false, {{1, 1}}, 256},
         200,
         3,
         8,
         16,
         3,
         CV_8U},
        {"12-bit RGB", {37, 23, 8, false, {{1, 1}}, 256}, 256, 3, 12, 16, 3, CV_16U},
        {"grey from 4-bit indexes", {37, 23, 4, false, {{1, 1}}, 16}, 16, 1, 8, 17, 1, CV_8U},
    };
    for (const auto& r : rows) {
        const Bytes file = jp2Of(work, r.planes,
                                 {colourEnumerated(r.space), palette(r.entries, r.columns, r.depth),
                                  componentMap(r.columns)});
        expectLikeOpenJpeg(r.name, file, r.channels, r.picture);
    }
}

TEST_F(Jp2DecodeColour, IccBasedGreyAndRgbBecomeSrgb) {
    const Planes grey{37, 23, 8, false, {{1, 1}}};
    const Planes rgb{37, 23, 8, false, {{1, 1}, {1, 1}, {1, 1}}};
    const Planes rgb16{37, 23, 16, false, {{1, 1}, {1, 1}, {1, 1}}};
    const struct {
        const char* name;
        Planes planes;
        const char* profile;
        int channels, depth;
    } rows[] = {
        {"grey", grey, "Gray.icc", 3, CV_8U},
        {"RGB (Adobe RGB compatible)", rgb, "compatibleWithAdobeRGB1998.icc", 3, CV_8U},
        {"RGB (L* curves)", rgb, "LStar-RGB.icc", 3, CV_8U},
        {"16-bit RGB", rgb16, "compatibleWithAdobeRGB1998.icc", 3, CV_16U},
    };
    for (const auto& r : rows) {
        const Bytes profile = restrictedProfile(r.profile);
        ASSERT_GT(profile.size(), 128u) << r.profile;
        expectLikeOpenJpeg(r.name, jp2Of(work, r.planes, {colourIcc(profile)}), r.channels,
                           r.depth);
    }
    // The conversion really changes the samples: without the profile they differ.
    ScopedTempDir dir;
    const Bytes plain = jp2Of(dir, rgb, {colourEnumerated(16)});
    const Bytes managed =
        jp2Of(dir, rgb, {colourIcc(restrictedProfile("compatibleWithAdobeRGB1998.icc"))});
    EXPECT_GT(largestDifference(decodeBoth(dir, plain).ours, decodeBoth(dir, managed).ours), 4);
}

TEST_F(Jp2DecodeColour, UnreadableProfileIsReportedAndSamplesWrittenUnconverted) {
    // A bare 128-byte header: the codec takes it (a monitor RGB profile), the
    // colour library cannot open it (no tag table).
    Bytes header(128, 0);
    header[3] = 128;
    std::copy_n("mntrRGB XYZ ", 12, header.begin() + 12);
    std::copy_n("acsp", 4, header.begin() + 36);
    const Planes rgb{37, 23, 8, false, {{1, 1}, {1, 1}, {1, 1}}};
    ScopedTempDir dir;
    Outcome o = decodeBoth(dir, jp2Of(dir, rgb, {colourIcc(header)}));
    EXPECT_NE(std::string::npos, o.output.find("warning: the ICC profile cannot be read"))
        << o.output;
    EXPECT_NE(std::string::npos, o.output.find("written unconverted")) << o.output;
    EXPECT_EQ(0, largestDifference(o.ours, o.peer));
    const Outcome plain = decodeBoth(dir, jp2Of(dir, rgb, {colourEnumerated(16)}));
    EXPECT_EQ(0, largestDifference(o.ours, plain.ours));
}

TEST_F(Jp2DecodeColour, PrecisionsAreScaledAsOpenJpegWritesThem) {
    auto grey = [](unsigned bits, bool isSigned) {
        return Planes{37, 23, bits, isSigned, {{1, 1}}};
    };
    auto rgb = [](unsigned bits) { return Planes{37, 23, bits, false, {{1, 1}, {1, 1}, {1, 1}}}; };
    const struct {
        const char* name;
        Planes planes;
        int channels, depth;
    } rows[] = {
        {"1-bit grey", grey(1, false), 1, CV_8U},
        {"3-bit grey", grey(3, false), 1, CV_8U},
        {"4-bit grey", grey(4, false), 1, CV_8U},
        {"5-bit grey", grey(5, false), 1, CV_8U},
        {"7-bit grey", grey(7, false), 1, CV_8U},
        {"12-bit grey", grey(12, false), 1, CV_16U},
        {"16-bit grey", grey(16, false), 1, CV_16U},
        {"signed 8-bit grey", grey(8, true), 1, CV_8U},
        {"signed 3-bit grey", grey(3, true), 1, CV_8U},
        {"signed 12-bit grey", grey(12, true), 1, CV_16U},
        {"5-bit RGB", rgb(5), 3, CV_8U},
        {"10-bit RGB", rgb(10), 3, CV_16U},
        {"16-bit RGB", rgb(16), 3, CV_16U},
    };
    for (const auto& r : rows) {
        const uint32_t space = r.channels == 1 ? 17 : 16;
        expectLikeOpenJpeg(r.name, jp2Of(work, r.planes, {colourEnumerated(space)}, Coder::kOurs),
                           r.channels, r.depth);
    }
}

TEST_F(Jp2DecodeColour, OurOwnEncoderAtSixteenBitsWithAProfile) {
    // A 16-bit RGB picture through `paperon jp2 encode` as a bare codestream.
    cv::Mat rgb(29, 41, CV_16UC3);
    cv::randu(rgb, 0, 65536);
    ScopedTempDir dir;
    ASSERT_TRUE(cv::imwrite(dir.file("in.png"), rgb));
    auto made = runCommand(kTool + " jp2 encode " + dir.file("in.png") + " " + dir.file("in.j2c") +
                           " --lossless --format j2c --levels 3");
    ASSERT_EQ(0, made.exitCode) << made.output;
    const Bytes file =
        jp2File(41, 29, 3, 15, {colourIcc(restrictedProfile("compatibleWithAdobeRGB1998.icc"))},
                readFile(dir.path() / "in.j2c"));
    expectLikeOpenJpeg("16-bit RGB from our encoder", file, 3, CV_16U);
}

TEST(Jp2DecodeHelp, SaysHowSamplesOfEachPrecisionAreWritten) {
    auto help = runCommand(kTool + " jp2 decode --help");
    EXPECT_EQ(0, help.exitCode);
    for (const char* text :
         {"usage: paperon jp2 decode IN OUT", "9 to 15 bits as 16-bit", "more than 16 bits",
          "fewer than 8 bits", "Signed samples", "sYCC converted to sRGB", "written unconverted"})
        EXPECT_NE(std::string::npos, help.output.find(text)) << text << "\n" << help.output;
}

}  // namespace

}  // namespace jp2_decode_colour_test
