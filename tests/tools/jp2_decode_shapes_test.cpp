// paperon jp2 decode on files of each shape a viewer shows differently from
// the raw component values: e-sYCC, CIELab, CMYK with and without opacity,
// five components, grey with opacity, 4:2:0 and 4:2:2 codestreams, one
// component under the colour transform. Each is made by opj_compress (box
// edits for colr and cdef) and decodes like opj_decompress, or is refused
// with a line naming what cannot be shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "jp2_test_files.h"
#include "test_support.h"

namespace jp2_decode_shapes_test {
namespace {

using namespace paperon::test::jp2files;
using paperon::test::hasTool;
using paperon::test::readFile;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;
using paperon::test::writeFile;

constexpr unsigned kWidth = 37, kHeight = 23;

// Raw planes for opj_compress: component c at 1 / (dx, dy) of the full
// size, a ramp with noise (falling for odd c) so that colours vary.
Bytes rawPlanes(const std::vector<std::array<unsigned, 2>>& sampling) {
    Bytes raw;
    uint32_t noise = 99;
    for (size_t c = 0; c < sampling.size(); ++c) {
        const unsigned w = (kWidth + sampling[c][0] - 1) / sampling[c][0];
        const unsigned h = (kHeight + sampling[c][1] - 1) / sampling[c][1];
        for (unsigned i = 0; i < w * h; ++i) {
            noise = noise * 1103515245u + 12345u;
            const int ramp = static_cast<int>(i * 256 / (w * h));
            const int v = std::clamp(ramp + static_cast<int>(noise >> 16) % 61 - 30, 0, 255);
            raw.push_back(static_cast<unsigned char>(c % 2 ? 255 - v : v));
        }
    }
    return raw;
}

Bytes openJpeg(const ScopedTempDir& dir, const std::vector<std::array<unsigned, 2>>& sampling,
               const std::string& options) {
    writeFile(dir.file("planes.raw"), rawPlanes(sampling));
    std::string format = std::to_string(kWidth) + "," + std::to_string(kHeight) + "," +
                         std::to_string(sampling.size()) + ",8,u@";
    for (size_t c = 0; c < sampling.size(); ++c)
        format +=
            (c ? ":" : "") + std::to_string(sampling[c][0]) + "x" + std::to_string(sampling[c][1]);
    auto made = runCommand("opj_compress -i " + dir.file("planes.raw") + " -o " +
                           dir.file("planes.j2k") + " -n 3 -F " + format + " " + options);
    EXPECT_EQ(0, made.exitCode) << made.output;
    return readFile(dir.path() / "planes.j2k");
}

std::vector<std::array<unsigned, 2>> full(size_t n) { return {n, {1, 1}}; }

Bytes jp2Of(const ScopedTempDir& dir, size_t components, const std::vector<Bytes>& boxes,
            const std::string& options = "-mct 0") {
    return jp2File(kWidth, kHeight, static_cast<unsigned>(components), 7, boxes,
                   openJpeg(dir, full(components), options));
}

Bytes lab(const std::array<uint32_t, 7>& parameters) {
    Bytes p{1, 0, 0};
    put32(&p, 14);
    for (uint32_t v : parameters) put32(&p, v);
    return box("colr", p);
}

// One component whose COD asks for the colour transform.
Bytes greyUnderTransform(const ScopedTempDir& dir) {
    Bytes cs = openJpeg(dir, full(1), "");
    const unsigned char cod[] = {0xFF, 0x52};
    auto at = std::search(cs.begin(), cs.end(), std::begin(cod), std::end(cod));
    if (at + 8 < cs.end()) at[8] = 1;  // SGcod's transform byte
    return cs;
}

struct Shape {
    const char* name;
    Bytes (*make)(const ScopedTempDir&);
    int channels;      // of our picture as OpenCV reads it; 0 when refused
    double tolerance;  // against opj_decompress
    const char* said;  // in our output: a warning, or the refusal; "" for neither
};

const Shape kShapes[] = {
    {"e-sYCC with channel definitions",
     [](const ScopedTempDir& d) {
         return jp2Of(
             d, 3, {colourEnumerated(24), channelDefinitions({{0, 0, 1}, {1, 0, 2}, {2, 0, 3}})});
     },
     3, 0, ""},
    {"e-sYCC whose definitions reorder the channels",
     [](const ScopedTempDir& d) {
         return jp2Of(
             d, 3, {colourEnumerated(24), channelDefinitions({{0, 0, 2}, {1, 0, 3}, {2, 0, 1}})});
     },
     3, 0, ""},
    {"CIELab, default parameters",
     [](const ScopedTempDir& d) { return jp2Of(d, 3, {colourEnumerated(14)}); }, 3, 4, ""},
    {"CIELab, explicit D50 parameters",
     [](const ScopedTempDir& d) {
         return jp2Of(d, 3, {lab({100, 0, 170, 128, 200, 96, 0x00443530})});
     },
     3, 4, ""},
    {"CMYK", [](const ScopedTempDir& d) { return jp2Of(d, 4, {colourEnumerated(12)}); }, 3, 1, ""},
    {"CMYK with opacity",
     [](const ScopedTempDir& d) {
         return jp2Of(
             d, 5,
             {colourEnumerated(12),
              channelDefinitions({{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 0, 4}, {4, 1, 0}})});
     },
     4, 1, ""},
    {"CMYK and a fifth component",
     [](const ScopedTempDir& d) { return jp2Of(d, 5, {colourEnumerated(12)}); }, 4, 1, ""},
    {"sRGB with two more components",
     [](const ScopedTempDir& d) { return jp2Of(d, 5, {colourEnumerated(16)}); }, 4, 0,
     "left out channel 4"},
    {"sRGB and a channel of no stated role",
     [](const ScopedTempDir& d) {
         return jp2Of(d, 4,
                      {colourEnumerated(16),
                       channelDefinitions({{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 0xFFFF, 0xFFFF}})});
     },
     4, 0, ""},
    {"five components, bare", [](const ScopedTempDir& d) { return openJpeg(d, full(5), ""); }, 4, 0,
     "left out channel 4"},
    {"grey with whole-image opacity",
     [](const ScopedTempDir& d) {
         return jp2Of(d, 2, {colourEnumerated(17), channelDefinitions({{0, 0, 1}, {1, 1, 0}})});
     },
     4, 0, ""},
    {"4:2:0 codestream",
     [](const ScopedTempDir& d) {
         return openJpeg(d, {{1, 1}, {2, 2}, {2, 2}}, "");
     },
     3, 0, ""},
    {"4:2:2 codestream",
     [](const ScopedTempDir& d) {
         return openJpeg(d, {{1, 1}, {2, 1}, {2, 1}}, "");
     },
     3, 0, ""},
    {"4:2:0 codestream, 9/7",
     [](const ScopedTempDir& d) {
         return openJpeg(d, {{1, 1}, {2, 2}, {2, 2}}, "-I");
     },
     3, 4, ""},
    {"one component under the colour transform", greyUnderTransform, 1, 0, ""},
    {"CMY", [](const ScopedTempDir& d) { return jp2Of(d, 3, {colourEnumerated(11)}); }, 0, 0,
     "its colour space is CMY, which cannot be converted to sRGB"},
    {"YCbCr(1)", [](const ScopedTempDir& d) { return jp2Of(d, 3, {colourEnumerated(1)}); }, 0, 0,
     "its colour space is YCbCr(1), which cannot be converted"},
};

class Jp2DecodeShapes : public OpenJpegTable<Shape> {};

TEST_P(Jp2DecodeShapes, DecodesLikeOpenJpegOrIsRefusedInWords) {
    const Shape& s = GetParam();
    ScopedTempDir dir;
    const Bytes file = s.make(dir);
    const std::string name = file.size() > 4 && file[0] == 0xFF ? "in.j2k" : "in.jp2";
    const Outcome o = decodeBoth(dir, file, name);
    if (*s.said) {
        EXPECT_NE(std::string::npos, o.output.find(s.said)) << o.output;
    } else {
        // Nothing to say: the one line telling the picture written, and no warning.
        EXPECT_EQ(std::string::npos, o.output.find("warning")) << o.output;
        EXPECT_EQ(1u, std::count(o.output.begin(), o.output.end(), '\n')) << o.output;
    }
    if (s.channels == 0) {
        EXPECT_EQ(1, o.exitCode) << o.output;
        EXPECT_EQ(1u, std::count(o.output.begin(), o.output.end(), '\n')) << o.output;
        EXPECT_FALSE(std::filesystem::exists(dir.file("ours.png")));
        return;
    }
    ASSERT_EQ(0, o.exitCode) << o.output;
    EXPECT_EQ(s.channels, o.ours.channels());
    const double most = largestDifference(o.ours, o.peer);
    EXPECT_GE(most, 0) << "ours " << shape(o.ours) << ", OpenJPEG's " << shape(o.peer);
    EXPECT_LE(most, s.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Table, Jp2DecodeShapes, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                             std::string n;
                             for (const char* c = info.param.name; *c; ++c)
                                 n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return n;
                         });

// A conformance stream whose first component is four times coarser than the
// second (and starts at x 4): both come out on the second one's grid, as
// opj_decompress -upsample shows them. A region or a reduction, measured on
// the first component's grid, is refused rather than cut from another grid.
TEST(Jp2DecodeCoarseFirstComponent, UpsampledToTheFinestGrid) {
    if (!hasTool("opj_decompress")) GTEST_SKIP() << "opj_decompress missing";
    const auto input = paperon::test::testdata("jpeg2000-conformance/input/p1_07.j2k");
    ScopedTempDir dir;
    const Outcome o = decodeBoth(dir, readFile(input), "in.j2k");
    ASSERT_EQ(0, o.exitCode) << o.output;
    auto peer = runCommand("opj_decompress -upsample -i " + dir.file("in.j2k") + " -o " +
                           dir.file("peer.png"));
    ASSERT_EQ(0, peer.exitCode) << peer.output;
    EXPECT_EQ(0, largestDifference(o.ours, cv::imread(dir.file("peer.png"), cv::IMREAD_UNCHANGED)))
        << shape(o.ours);
    for (const char* options : {" --reduce 1", " --region 1,1,1,3"}) {
        auto run = runCommand(paperon::test::toolPath() + " jp2 decode " + dir.file("in.j2k") +
                              " " + dir.file("part.png") + options);
        EXPECT_EQ(1, run.exitCode) << options;
        EXPECT_NE(std::string::npos, run.output.find("only the whole picture")) << run.output;
    }
}

// A JP2 profile the codec refuses is named with the rule it breaks in a
// warning, and the picture is written as opj_decompress writes it: through
// the profile where the colour library still reads it, else unconverted.
// The profile is Debian's grey one (icc-profiles-free), made an input
// profile and then broken one field at a time.
TEST(Jp2DecodeIccRules, WarningNamesTheRuleTheProfileBreaks) {
    if (!hasTool("opj_compress") || !hasTool("opj_decompress"))
        GTEST_SKIP() << "OpenJPEG tools missing";
    Bytes grey = readFile("/usr/share/color/icc/Gray.icc");
    ASSERT_GT(grey.size(), 132u);
    std::copy_n("scnr", 4, grey.begin() + 12);
    const struct {
        size_t at;
        std::string bytes;
        const char* said;
    } rows[] = {
        {0, std::string("\x7f\0\0\0", 4), "its header gives a size of 2130706432 bytes"},
        {16, "NAME", "its colour space 'NAME' is not one ICC names"},
        {20, "RGB ", "its connection space 'RGB ' is neither 'XYZ ' nor 'Lab '"},
        {36, "acsq", "it lacks the profile signature 'acsp'"},
    };
    ScopedTempDir dir;
    const Bytes codestream = openJpeg(dir, full(1), "");
    for (const auto& r : rows) {
        Bytes profile = grey;
        std::copy(r.bytes.begin(), r.bytes.end(), profile.begin() + static_cast<long>(r.at));
        const Outcome o =
            decodeBoth(dir, jp2File(kWidth, kHeight, 1, 7, {colourIcc(profile)}, codestream));
        ASSERT_EQ(0, o.exitCode) << r.said << "\n" << o.output;
        EXPECT_NE(std::string::npos, o.output.find("warning: " + dir.file("in.jp2") +
                                                   ": its ICC profile is not valid"))
            << o.output;
        EXPECT_NE(std::string::npos, o.output.find(r.said)) << o.output;
        EXPECT_EQ(0, largestDifference(o.ours, o.peer))
            << r.said << ": ours " << shape(o.ours) << ", OpenJPEG's " << shape(o.peer);
    }
}

// Grey with opacity is written as a grey-with-opacity PNG, the opacity in its
// own channel (a reader of two channels finds the grey where it was).
TEST(Jp2DecodeGreyOpacity, WrittenAsTwoChannelsWithTheOpacitySecond) {
    if (!hasTool("opj_compress")) GTEST_SKIP() << "opj_compress missing";
    ScopedTempDir dir;
    writeFile(dir.file("in.jp2"),
              jp2Of(dir, 2, {colourEnumerated(17), channelDefinitions({{0, 1, 0}, {1, 0, 1}})}));
    auto run = runCommand(paperon::test::toolPath() + " jp2 decode " + dir.file("in.jp2") + " " +
                          dir.file("out.png"));
    ASSERT_EQ(0, run.exitCode) << run.output;
    const Bytes png = readFile(dir.path() / "out.png");
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ(4, png[25]) << "PNG colour type";  // grey with alpha
    const Bytes raw = rawPlanes(full(2));
    const cv::Mat read = cv::imread(dir.file("out.png"), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(4, read.channels());  // OpenCV reads grey with alpha as BGRA
    const size_t plane = size_t{kWidth} * kHeight;
    for (size_t i = 0; i < plane; i += 97) {
        const cv::Vec4b px =
            read.at<cv::Vec4b>(static_cast<int>(i / kWidth), static_cast<int>(i % kWidth));
        EXPECT_EQ(raw[plane + i], px[0]) << i;  // grey from component 1
        EXPECT_EQ(raw[i], px[3]) << i;          // opacity from component 0
    }
}

}  // namespace
}  // namespace jp2_decode_shapes_test
