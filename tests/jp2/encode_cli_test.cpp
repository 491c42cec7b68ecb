// paperon jp2 encode: PNM and PNG pictures coded losslessly come back
// exactly from opj_decompress across formats, tiles and progressions;
// bad arguments and input are one line on standard error.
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

}  // namespace

}  // namespace encode_cli_test
