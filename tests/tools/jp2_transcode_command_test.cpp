// paperon jp2 transcode takes every file the decoder reads, or says what it
// cannot rewrite and why: each file below (codestreams from opj_compress,
// JP2 and JPX boxes around them written here, conformance streams) is
// transcoded, and the output decodes in opj_decompress to the picture the
// input gives there (reduced alike), or the transcode fails with a line that
// names the reason and leaves no output.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "test_support.h"

namespace jp2_transcode_command_test {

namespace {

using Bytes = std::vector<unsigned char>;
using paperon::test::readFile;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;
using paperon::test::writeFile;

const std::string kTool = paperon::test::toolPath();

void put16(Bytes* b, unsigned v) {
    b->push_back(static_cast<unsigned char>(v >> 8));
    b->push_back(static_cast<unsigned char>(v));
}

void put32(Bytes* b, uint32_t v) {
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes box(const char* type, const Bytes& payload) {
    Bytes b;
    put32(&b, static_cast<uint32_t>(8 + payload.size()));
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes colour(uint32_t space) {
    Bytes p{1, 0, 0};
    put32(&p, space);
    return box("colr", p);
}

// (channel, type, association) per entry.
Bytes channels(const std::vector<std::array<unsigned, 3>>& entries) {
    Bytes p;
    put16(&p, static_cast<unsigned>(entries.size()));
    for (const auto& e : entries)
        for (unsigned v : e) put16(&p, v);
    return box("cdef", p);
}

// 16 rows of 8-bit RGB and a map of component 0 through its three columns.
Bytes palette() {
    Bytes p;
    put16(&p, 16);
    p.insert(p.end(), {3, 7, 7, 7});
    for (unsigned i = 0; i < 16; ++i)
        p.insert(p.end(),
                 {static_cast<unsigned char>(i * 16), static_cast<unsigned char>(255 - i * 9),
                  static_cast<unsigned char>(i * 37 % 256)});
    Bytes map;
    for (unsigned char c = 0; c < 3; ++c) map.insert(map.end(), {0, 0, 1, c});
    return box("pclr", p) + box("cmap", map);
}

// Restricted ICC: an RGB display profile from icc-profiles-free, or none.
Bytes iccColour() {
    Bytes profile = readFile("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc");
    if (profile.size() < 128) return {};
    std::copy_n("scnr", 4, profile.begin() + 12);
    Bytes p{2, 0, 0};
    p.insert(p.end(), profile.begin(), profile.end());
    return box("colr", p);
}

struct Siz {
    uint32_t width = 0, height = 0;
    uint16_t components = 0;
    unsigned char depth = 0;
};

Siz sizOf(const Bytes& codestream) {
    Siz s;
    if (codestream.size() < 45) return s;
    auto at = [&](size_t i, unsigned n) {
        uint32_t v = 0;
        for (unsigned k = 0; k < n; ++k) v = (v << 8) | codestream[i + k];
        return v;
    };
    s.width = at(8, 4) - at(16, 4);
    s.height = at(12, 4) - at(20, 4);
    s.components = static_cast<uint16_t>(at(40, 2));
    s.depth = codestream[42];
    return s;
}

// The boxes a file is made of: its brand and compatibility list, the JP2
// header's boxes behind an image header, and that image header's size when
// it is not the codestream's.
struct Wrap {
    const char* brand = "jp2 ";
    std::vector<const char*> compatible{"jp2 "};
    Bytes header;
    uint32_t headerHeight = 0;
    uint16_t headerComponents = 0;
};

Bytes wrap(const Bytes& codestream, const Wrap& w) {
    const Siz s = sizOf(codestream);
    Bytes ihdr;
    put32(&ihdr, w.headerHeight ? w.headerHeight : s.height);
    put32(&ihdr, s.width);
    put16(&ihdr, w.headerComponents ? w.headerComponents : s.components);
    ihdr.insert(ihdr.end(), {s.depth, 7, 0, 0});
    Bytes ftyp(w.brand, w.brand + 4);
    put32(&ftyp, 0);
    for (const char* c : w.compatible) ftyp.insert(ftyp.end(), c, c + 4);
    return box("jP  ", {0x0D, 0x0A, 0x87, 0x0A}) + box("ftyp", ftyp) +
           box("jp2h", box("ihdr", ihdr) + w.header) + box("jp2c", codestream);
}

// Raw 8-bit planes of `components` full-size components: ramps with a little
// texture, different per component.
Bytes planes(unsigned width, unsigned height, unsigned components, unsigned spread = 256) {
    Bytes raw;
    for (unsigned c = 0; c < components; ++c)
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x)
                raw.push_back(static_cast<unsigned char>(
                    (x * (c + 2) * 7 + y * (5 - c) * 3 + (x * y + c * 11) % 29 * 5 + c * 40) %
                    spread));
    return raw;
}

// opj_compress over raw planes ("W,H,C,8,u" in `format`) with `options`.
Bytes openJpeg(const ScopedTempDir& dir, const Bytes& raw, const std::string& format,
               const std::string& options) {
    writeFile(dir.file("planes.raw"), raw);
    auto made = runCommand("opj_compress -i " + dir.file("planes.raw") + " -o " +
                           dir.file("made.j2k") + " -F " + format + " " + options);
    EXPECT_EQ(0, made.exitCode) << made.output;
    return readFile(dir.path() / "made.j2k");
}

Bytes grey(const ScopedTempDir& dir, const std::string& options = "") {
    return openJpeg(dir, planes(96, 64, 1), "96,64,1,8,u", options);
}

Bytes rgb(const ScopedTempDir& dir, const std::string& options = "") {
    return openJpeg(dir, planes(96, 64, 3), "96,64,3,8,u", options);
}

Bytes plainPlanes(const ScopedTempDir& dir, unsigned components) {
    return openJpeg(dir, planes(96, 64, components), "96,64," + std::to_string(components) + ",8,u",
                    "-mct 0");
}

Bytes conformance(const char* name) {
    return readFile(paperon::test::testdata("jpeg2000-conformance/input/" + std::string(name)));
}

// Every PGX file opj_decompress writes for `file`, one after the other; empty when it fails.
Bytes peerPicture(const ScopedTempDir& dir, const Bytes& file, unsigned reduce) {
    const bool bare = file.size() > 1 && file[0] == 0xFF && file[1] == 0x4F;
    const std::string in = dir.file(bare ? "peer.j2k" : "peer.jp2");
    writeFile(in, file);
    std::filesystem::remove_all(dir.file("pgx"));
    std::filesystem::create_directory(dir.file("pgx"));
    auto run = runCommand("opj_decompress -quiet -i " + in + " -o " + dir.file("pgx/o.pgx") +
                          (reduce ? " -r " + std::to_string(reduce) : ""));
    if (run.exitCode != 0) return {};
    Bytes all;
    for (unsigned c = 0; std::filesystem::exists(dir.file("pgx/o_" + std::to_string(c) + ".pgx"));
         ++c)
        all = all + readFile(dir.file("pgx/o_" + std::to_string(c) + ".pgx"));
    return all;
}

struct Row {
    const char* name;
    std::function<Bytes(const ScopedTempDir&)> make;
    const char* input;    // the input's file name
    const char* options;  // what is asked of the transcode
    const char* output;   // OUT's file name
    const char* refusal;  // "": the output shows the input's picture; else words of the error line
};

const Wrap kSrgb{"jp2 ", {"jp2 "}, colour(16)};
const Wrap kJpxCompatible{"jpx ", {"jpx ", "jp2 ", "jpxb"}, colour(16)};
const Wrap kJpxOnly{"jpx ", {"jpx "}, colour(16)};

const char kNeedsFile[] = "a bare codestream cannot carry ";

const Row kRows[] = {
    // JPX-branded files that list JP2 among their brands keep their boxes
    // under a .jp2 name, with or without --format jp2.
    {"JpxCompatibleProgression", [](auto& d) { return wrap(rgb(d, "-n 4"), kJpxCompatible); },
     "in.jp2", "--progression RPCL", "out.jp2", ""},
    {"JpxCompatibleReduce", [](auto& d) { return wrap(rgb(d, "-n 4"), kJpxCompatible); }, "in.jp2",
     "--reduce 2", "out.jp2", ""},
    {"JpxCompatibleTiledAskedAsJp2",
     [](auto& d) { return wrap(rgb(d, "-t 48,32 -p RPCL"), kJpxCompatible); }, "in.jp2",
     "--format jp2 --progression LRCP", "out.jp2", ""},
    {"JpxCompatibleToCodestream", [](auto& d) { return wrap(rgb(d), kJpxCompatible); }, "in.jpx",
     "--reduce 1", "out.j2k", ""},
    {"JpxOnlyStaysJpx", [](auto& d) { return wrap(rgb(d), kJpxOnly); }, "in.jpx",
     "--progression CPRL", "out.jpx", ""},
    {"JpxOnlyRefusesJp2Name", [](auto& d) { return wrap(rgb(d), kJpxOnly); }, "in.jpx",
     "--progression CPRL", "out.jp2", "does not list JP2 among its brands"},
    {"Jp2UnderJpxName",
     [](auto& d) {
         return wrap(grey(d), Wrap{"jp2 ", {"jp2 "}, colour(17)});
     },
     "in.jp2", "--reduce 1", "out.jpx", ""},
    {"Jp2RefusesJpxAsked",
     [](auto& d) {
         return wrap(grey(d), Wrap{"jp2 ", {"jp2 "}, colour(17)});
     },
     "in.jp2", "--format jpx", "out.jpx", "a JP2 file stays JP2"},
    // A bare codestream becomes JPX under either boxed name.
    {"CodestreamToJp2Name", [](auto& d) { return rgb(d, "-p PCRL"); }, "in.j2k",
     "--progression LRCP", "out.jp2", ""},
    {"CodestreamRefusesJp2Asked", [](auto& d) { return rgb(d); }, "in.j2k", "--format jp2",
     "out.jp2", "use --format jpx"},
    // What a bare codestream carries: grey, RGB, and channel definitions
    // that say only the component order.
    {"SrgbToCodestream", [](auto& d) { return wrap(rgb(d), kSrgb); }, "in.jp2",
     "--progression RLCP", "out.j2k", ""},
    {"PlainChannelsToCodestream",
     [](auto& d) {
         return wrap(
             plainPlanes(d, 3),
             Wrap{"jp2 ", {"jp2 "}, colour(16) + channels({{0, 0, 1}, {1, 0, 2}, {2, 0, 3}})});
     },
     "in.jp2", "", "out.j2c", ""},
    // ... and what it cannot.
    {"PaletteToCodestream",
     [](auto& d) {
         return wrap(openJpeg(d, planes(96, 64, 1, 16), "96,64,1,8,u", ""),
                     Wrap{"jp2 ", {"jp2 "}, colour(16) + palette()});
     },
     "in.jp2", "", "out.j2k", "cannot carry its palette"},
    {"SyccToCodestream",
     [](auto& d) {
         return wrap(plainPlanes(d, 3), Wrap{"jp2 ", {"jp2 "}, colour(18)});
     },
     "in.jp2", "--format j2c", "out.j2k", "cannot carry its sYCC colour space"},
    {"IccToCodestream",
     [](auto& d) {
         return wrap(rgb(d), Wrap{"jp2 ", {"jp2 "}, iccColour()});
     },
     "in.jp2", "", "out.j2k", "cannot carry its ICC profile"},
    {"CmykToCodestream",
     [](auto& d) {
         return wrap(plainPlanes(d, 4), Wrap{"jpx ", {"jpx "}, colour(12)});
     },
     "in.jpx", "", "out.j2k", "cannot carry its CMYK colour space"},
    {"CielabToCodestream",
     [](auto& d) {
         return wrap(plainPlanes(d, 3), Wrap{"jpx ", {"jpx "}, colour(14)});
     },
     "in.jpx", "", "out.j2k", "cannot carry its CIELab colour space"},
    {"AlphaToCodestream",
     [](auto& d) {
         return wrap(plainPlanes(d, 4),
                     Wrap{"jp2 ",
                          {"jp2 "},
                          colour(16) + channels({{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 1, 0}})});
     },
     "in.jp2", "", "out.j2k", "cannot carry its channel definitions"},
    {"ESyccToCodestream",
     [](auto& d) {
         return wrap(plainPlanes(d, 3),
                     Wrap{"jpx ",
                          {"jpx ", "jp2 "},
                          colour(24) + channels({{0, 0, 1}, {1, 0, 2}, {2, 0, 3}})});
     },
     "in.jpx", "", "out.j2k", "cannot carry its colour specification"},
    // Colour kinds that stay boxed are rewritten.
    {"SyccProgression",
     [](auto& d) {
         return wrap(plainPlanes(d, 3), Wrap{"jp2 ", {"jp2 "}, colour(18)});
     },
     "in.jp2", "--progression RPCL", "out.jp2", ""},
    {"PaletteProgression",
     [](auto& d) {
         return wrap(openJpeg(d, planes(96, 64, 1, 16), "96,64,1,8,u", "-n 3"),
                     Wrap{"jp2 ", {"jp2 "}, colour(16) + palette()});
     },
     "in.jp2", "--progression CPRL", "out.jp2", ""},
    {"PaletteReduce",
     [](auto& d) {
         return wrap(openJpeg(d, planes(96, 64, 1, 16), "96,64,1,8,u", "-n 3"),
                     Wrap{"jp2 ", {"jp2 "}, colour(16) + palette()});
     },
     "in.jp2", "--reduce 1", "out.jp2", "a palette image cannot change its resolution levels"},
    // An image header the codestream contradicts is refused, as decode refuses it.
    {"HeaderHeightDisagrees",
     [](auto& d) {
         Wrap w{"jp2 ", {"jp2 "}, colour(17)};
         w.headerHeight = 16;
         return wrap(openJpeg(d, planes(64, 1020, 1), "64,1020,1,8,u", ""), w);
     },
     "in.jp2", "--progression RPCL", "out.jp2",
     "disagree on the image size or the component count"},
    {"HeaderComponentsDisagree",
     [](auto& d) {
         Wrap w{"jp2 ", {"jp2 "}, colour(16)};
         w.headerComponents = 3;
         return wrap(grey(d), w);
     },
     "in.jp2", "--format j2c", "out.j2k", "disagree on the image size or the component count"},
    // A component whose sampling leaves it no sample (one pixel at offset 1, 1
    // sampled every 4th), which decode refuses too.
    {"ComponentWithoutSamples",
     [](auto& d) {
         Bytes stream = openJpeg(d, planes(1, 1, 3), "1,1,3,8,u", "-d 1,1 -n 1");
         stream[43 + 3] = stream[44 + 3] = 4;  // XRsiz and YRsiz of component 1
         return stream;
     },
     "in.j2k", "--progression RPCL", "out.j2k", "malformed"},
    // Conformance streams: tiles, subsampled and many components, POC, PPM.
    {"ConformanceTiledColour", [](auto&) { return conformance("p0_10.j2k"); }, "in.j2k",
     "--progression CPRL", "out.j2k", ""},
    {"ConformanceSubsampledReduce", [](auto&) { return conformance("p0_06.j2k"); }, "in.j2k",
     "--reduce 1", "out.j2k", ""},
    {"ConformanceColourToJp2", [](auto&) { return conformance("p1_05.j2k"); }, "in.j2k",
     "--progression LRCP", "out.jp2", ""},
    {"ConformanceInJpxCompatible",
     [](auto&) { return wrap(conformance("p0_14.j2k"), kJpxCompatible); }, "in.jp2",
     "--progression RPCL", "out.jp2", ""},
    {"ConformanceManyComponents", [](auto&) { return conformance("p0_13.j2k"); }, "in.j2k",
     "--progression RLCP", "out.j2k", ""},
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class Jp2TranscodeCommand : public ::testing::TestWithParam<Row> {
  protected:
    void SetUp() override {
        if (!paperon::test::hasTool("opj_compress") || !paperon::test::hasTool("opj_decompress"))
            GTEST_SKIP() << "OpenJPEG tools come from scripts/install-deps.sh";
    }
};

unsigned reductionOf(const std::string& options) {
    const size_t at = options.find("--reduce ");
    return at == std::string::npos ? 0 : static_cast<unsigned>(std::stoul(options.substr(at + 9)));
}

TEST_P(Jp2TranscodeCommand, OutputShowsTheInputsPictureOrTheRefusalSaysWhy) {
    const Row& row = GetParam();
    ScopedTempDir dir;
    const Bytes input = row.make(dir);
    ASSERT_FALSE(input.empty());
    const std::string in = dir.file(row.input), out = dir.file(row.output);
    writeFile(in, input);
    auto run =
        runCommand(kTool + " jp2 transcode " + in + " " + out + " " + std::string(row.options));
    if (*row.refusal) {
        EXPECT_NE(0, run.exitCode) << run.output;
        EXPECT_NE(std::string::npos, run.output.find(in)) << run.output;
        EXPECT_NE(std::string::npos, run.output.find(row.refusal)) << run.output;
        EXPECT_FALSE(std::filesystem::exists(out));
        return;
    }
    ASSERT_EQ(0, run.exitCode) << run.output;
    const Bytes expected = peerPicture(dir, input, reductionOf(row.options));
    ASSERT_FALSE(expected.empty()) << "opj_decompress cannot decode the input";
    EXPECT_EQ(expected, peerPicture(dir, readFile(out), 0))
        << "opj_decompress shows the output otherwise than the input";
}

INSTANTIATE_TEST_SUITE_P(Shapes, Jp2TranscodeCommand, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace jp2_transcode_command_test
