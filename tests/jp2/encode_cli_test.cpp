// paperon jp2 encode: PNM and PNG pictures coded losslessly come back
// exactly from opj_decompress across formats, tiles and progressions;
// bad arguments and input are one line on standard error; byte targets are
// reached from a hundredth of the lossless size to nearly all of it, and
// quality 100 comes close to the picture.
#include <algorithm>
#include <cmath>
#include <sstream>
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

// A crop of a shared photo or scan (decoded by djpeg) as a binary PPM.
std::vector<unsigned char> realCrop(const std::string& file, unsigned x0, unsigned y0, unsigned w,
                                    unsigned h) {
    ScopedTempDir dir;
    const auto run = runCommand("djpeg -pnm -outfile " + dir.file("page.ppm") + " " +
                                paperon::test::testdata(file).string());
    EXPECT_EQ(0, run.exitCode) << run.output;
    const std::vector<unsigned char> data = readFile(dir.file("page.ppm"));
    if (data.size() < 32) return {};
    std::istringstream head(std::string(data.begin(), data.begin() + 32));
    std::string magic;
    unsigned width = 0, height = 0, maxval = 0;
    head >> magic >> width >> height >> maxval;
    const auto start = static_cast<size_t>(head.tellg()) + 1;
    EXPECT_TRUE(magic == "P6" && maxval == 255 && x0 + w <= width && y0 + h <= height &&
                data.size() >= start + size_t{width} * height * 3)
        << file;
    if (x0 + w > width || y0 + h > height || data.size() < start + size_t{width} * height * 3)
        return {};
    const std::string out = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    std::vector<unsigned char> b(out.begin(), out.end());
    for (unsigned y = y0; y < y0 + h; ++y) {
        const auto row = data.begin() + static_cast<long>(start + (size_t{y} * width + x0) * 3);
        b.insert(b.end(), row, row + static_cast<long>(size_t{w} * 3));
    }
    return b;
}

// PSNR of two 8-bit PPM files of the same size (whole files: the headers agree).
double ppmPsnr(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b,
               size_t samples) {
    const auto pa = a.end() - static_cast<long>(samples), pb = b.end() - static_cast<long>(samples);
    double sum = 0;
    for (size_t i = 0; i < samples; ++i) {
        const double d = double{pa[static_cast<long>(i)]} - double{pb[static_cast<long>(i)]};
        sum += d * d;
    }
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(samples) / sum);
}

struct RealPicture {
    const char* name;
    const char* file;
    unsigned x0, y0;
    const char* options = "";  // further jp2 encode options
};

class EncodeTargets : public ::testing::TestWithParam<RealPicture> {};

// From 1 % to 95 % of the lossless size the file lands within 2 % under its
// target (the base step with every pass included gives about half the
// lossless size, so the higher targets need finer steps), and opj_decompress
// reads it.
TEST_P(EncodeTargets, BytesReachTheirTargetAtEveryRate) {
    ASSERT_TRUE(hasTool("djpeg") && hasTool("opj_decompress"))
        << "djpeg (libjpeg-turbo-progs) and opj_decompress (libopenjp2-tools)";
    const RealPicture& p = GetParam();
    const unsigned w = 480, h = 360;
    ScopedTempDir dir;
    const std::string in = dir.file("in.ppm");
    writeFile(in, realCrop(p.file, p.x0, p.y0, w, h));
    auto lossless =
        runCommand(kTool + " jp2 encode " + in + " " + dir.file("l.j2k") + " --format j2c");
    ASSERT_EQ(0, lossless.exitCode) << lossless.output;
    const uint64_t full = readFile(dir.file("l.j2k")).size();
    for (uint64_t percent : {1, 5, 20, 50, 80, 95}) {
        const uint64_t target = full * percent / 100;
        SCOPED_TRACE(std::to_string(percent) + " % of " + std::to_string(full));
        const std::string out = dir.file("o" + std::to_string(percent) + ".j2k");
        auto run = runCommand(kTool + " jp2 encode " + in + " " + out + " --format j2c --bytes " +
                              std::to_string(target) + " " + p.options);
        ASSERT_EQ(0, run.exitCode) << run.output;
        const uint64_t size = readFile(out).size();
        EXPECT_LE(size, target);
        EXPECT_GE(size * 100, target * 98);
        auto peer = runCommand("opj_decompress -quiet -i " + out + " -o " + dir.file("back.ppm"));
        EXPECT_EQ(0, peer.exitCode) << peer.output;
    }
}

// Quality 100 steps every band at the base step: well past the 44 to 49 dB
// that a multiplier never falling below five allowed.
TEST_P(EncodeTargets, QualityHundredComesCloseToThePicture) {
    ASSERT_TRUE(hasTool("djpeg") && hasTool("opj_decompress"))
        << "djpeg (libjpeg-turbo-progs) and opj_decompress (libopenjp2-tools)";
    const RealPicture& p = GetParam();
    const unsigned w = 480, h = 360;
    ScopedTempDir dir;
    const std::string in = dir.file("in.ppm");
    writeFile(in, realCrop(p.file, p.x0, p.y0, w, h));
    double previous = 0;
    for (int quality : {90, 100}) {
        const std::string out = dir.file("q" + std::to_string(quality) + ".j2k");
        auto run = runCommand(kTool + " jp2 encode " + in + " " + out + " --format j2c --quality " +
                              std::to_string(quality) + " " + p.options);
        ASSERT_EQ(0, run.exitCode) << run.output;
        auto peer = runCommand("opj_decompress -quiet -i " + out + " -o " + dir.file("back.ppm"));
        ASSERT_EQ(0, peer.exitCode) << peer.output;
        const double db = ppmPsnr(readFile(in), readFile(dir.file("back.ppm")), size_t{w} * h * 3);
        EXPECT_GT(db, previous) << "quality " << quality;
        previous = db;
    }
    EXPECT_GT(previous, 52.0);
}

INSTANTIATE_TEST_SUITE_P(
    Shared, EncodeTargets,
    ::testing::Values(
        RealPicture{"ReceiptPhoto", "receipt-photos/contrast_medium_00.jpeg", 272, 332},
        RealPicture{"BookScan", "scans/dev02_ruempler_gartenbau_1882_0018.jpg", 1080, 1440},
        // Each tile passes what it leaves of its budget on to the next.
        RealPicture{"ReceiptPhotoTiles", "receipt-photos/contrast_medium_00.jpeg", 272, 332,
                    "--tiles 128x96 --layers 2"}),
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
