// paperon jp2 encode: PNM and PNG pictures coded losslessly come back
// exactly from opj_decompress across formats, tiles and progressions;
// bad arguments and input are one line on standard error.
#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"

namespace encode_cli_test {

namespace {

using paperon::test::hasTool;
using paperon::test::readFile;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;
using paperon::test::writeFile;

const std::string kTool = paperon::test::toolPath();

std::vector<unsigned char> pnm(const char* magic, unsigned w, unsigned h, unsigned channels) {
    std::string head =
        std::string(magic) + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    std::vector<unsigned char> b(head.begin(), head.end());
    for (unsigned i = 0; i < w * h * channels; ++i)
        b.push_back(static_cast<unsigned char>((i * 7 + i / 97 * 5) & 0xFF));
    return b;
}

std::vector<unsigned char> tail(const std::vector<unsigned char>& file, size_t count) {
    if (file.size() < count) return {};
    return std::vector<unsigned char>(file.end() - static_cast<long>(count), file.end());
}

struct CliCase {
    std::string name, magic, output, options;
    unsigned channels;
};

class EncodeCommand : public ::testing::TestWithParam<CliCase> {};

TEST_P(EncodeCommand, LosslessOutputDecodesExactlyInOpenJpeg) {
    ASSERT_TRUE(hasTool("opj_decompress")) << "opj_decompress (package libopenjp2-tools)";
    const CliCase& c = GetParam();
    ScopedTempDir dir;
    const unsigned w = 53, h = 41;
    const std::string in = dir.file(c.channels == 1 ? "in.pgm" : "in.ppm");
    writeFile(in, pnm(c.magic.c_str(), w, h, c.channels));
    auto run = runCommand(kTool + " jp2 encode " + in + " " + dir.file(c.output) + " " + c.options);
    ASSERT_EQ(0, run.exitCode) << run.output;
    const std::string back = dir.file(c.channels == 1 ? "back.pgm" : "back.ppm");
    auto peer = runCommand("opj_decompress -quiet -i " + dir.file(c.output) + " -o " + back);
    ASSERT_EQ(0, peer.exitCode) << peer.output;
    const size_t n = size_t{w} * h * c.channels;
    EXPECT_EQ(tail(readFile(in), n), tail(readFile(back), n));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EncodeCommand,
    ::testing::Values(CliCase{"GreyCodestream", "P5", "o.j2k", "--format j2c", 1},
                      CliCase{"RgbJp2Tiles", "P6", "o.jp2",
                              "--tiles 32x24 --progression RPCL --layers 2 --sop --eph", 3},
                      CliCase{"RgbJpxBlocks", "P6", "o.jp2",
                              "--format jpx --codeblock 16x32 --levels 2 --progression CPRL", 3}),
    [](const auto& info) { return info.param.name; });

TEST(EncodeCommandErrors, BadArgumentsAndInputAreOneLine) {
    ScopedTempDir dir;
    writeFile(dir.file("in.pgm"), pnm("P5", 8, 8, 1));
    writeFile(dir.file("not.png"), std::vector<unsigned char>{'G', 'I', 'F', '8', '9', 'a'});
    const std::string out = dir.file("o.jp2");
    struct Row {
        std::string args;
        int exit;
    } rows[] = {{"jp2 encode " + dir.file("in.pgm"), 2},
                {"jp2 encode " + dir.file("in.pgm") + " " + out + " --progression XYZ", 2},
                {"jp2 encode " + dir.file("in.pgm") + " " + out + " --quality 0", 2},
                {"jp2 encode " + dir.file("not.png") + " " + out, 1},
                {"jp2 encode " + dir.file("missing.pgm") + " " + out, 1},
                {"jp2 encode " + dir.file("in.pgm") + " " + out + " --codeblock 48x64", 2}};
    for (const Row& row : rows) {
        auto run = runCommand(kTool + " " + row.args);
        EXPECT_EQ(row.exit, run.exitCode) << row.args << "\n" << run.output;
        EXPECT_NE(std::string::npos, run.output.find("paperon")) << row.args;
    }
    EXPECT_FALSE(std::filesystem::exists(out));
}

// A PNG's restricted ICC profile is carried byte for byte in a method 2
// colour box, which OpenJPEG applies as our decoder does; a monitor profile
// (not restricted), or any profile in a bare codestream, is left out with a
// warning. The profiles are Debian's (icc-profiles-free), embedded by
// ImageMagick; the input-class ones are copies with their class made 'scnr'.
TEST(EncodeCommandProfiles, RestrictedPngProfileIsTheFilesColour) {
    if (!hasTool("convert") || !hasTool("opj_decompress"))
        GTEST_SKIP() << "ImageMagick and OpenJPEG come from scripts/install-deps.sh";
    ScopedTempDir dir;
    const std::string icc = "/usr/share/color/icc/";
    auto inputClass = [&](const std::string& name) {
        std::vector<unsigned char> p = readFile(icc + name);
        if (p.size() > 16) std::copy_n("scnr", 4, p.begin() + 12);
        writeFile(dir.file(name), p);
        return p;
    };
    const struct {
        const char* name;
        std::string profile;                 // embedded in the PNG
        std::vector<unsigned char> carried;  // empty: left out
        std::string options, warning;
    } rows[] = {
        {"RGB input profile", dir.file("compatibleWithAdobeRGB1998.icc"),
         inputClass("compatibleWithAdobeRGB1998.icc"), "", ""},
        {"grey input profile", dir.file("Gray.icc"), inputClass("Gray.icc"), "-colorspace Gray",
         ""},
        {"monitor profile", icc + "sRGB.icc", {}, "", "is not of the restricted kind"},
        {"bare codestream",
         dir.file("Gray.icc"),
         {},
         "-colorspace Gray --format j2c",
         "a bare codestream has no colour specification"},
    };
    for (const auto& r : rows) {
        const std::string magick = r.options.substr(0, r.options.find(" --"));
        const std::string ours =
            r.options.find("--") == std::string::npos ? "" : r.options.substr(r.options.find("--"));
        ASSERT_EQ(0, runCommand("convert -size 40x30 gradient:red-blue -depth 8 " + magick +
                                " -profile " + r.profile + " " + dir.file("in.png"))
                         .exitCode)
            << r.name;
        const std::string out = dir.file(ours.empty() ? "out.jp2" : "out.j2c");
        auto run = runCommand(kTool + " jp2 encode " + dir.file("in.png") + " " + out + " " + ours);
        ASSERT_EQ(0, run.exitCode) << r.name << "\n" << run.output;
        const std::vector<unsigned char> file = readFile(out);
        const auto at = std::search(file.begin(), file.end(), r.carried.begin(), r.carried.end());
        if (r.carried.empty()) {
            EXPECT_NE(std::string::npos, run.output.find(r.warning)) << r.name << run.output;
            continue;
        }
        ASSERT_NE(file.end(), at) << r.name;
        EXPECT_EQ(2, at[-3]) << r.name << ": colour method";
        EXPECT_EQ(std::string::npos, run.output.find("warning")) << run.output;
        // OpenJPEG applies the profile; so must our decoder.
        ASSERT_EQ(
            0,
            runCommand("opj_decompress -quiet -i " + out + " -o " + dir.file("peer.ppm")).exitCode);
        ASSERT_EQ(0,
                  runCommand(kTool + " jp2 decode " + out + " " + dir.file("ours.ppm")).exitCode);
        EXPECT_EQ(tail(readFile(dir.file("peer.ppm")), 40 * 30 * 3),
                  tail(readFile(dir.file("ours.ppm")), 40 * 30 * 3))
            << r.name;
    }
}

}  // namespace

}  // namespace encode_cli_test
