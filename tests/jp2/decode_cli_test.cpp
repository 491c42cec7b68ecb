// paperon jp2 decode: a lossless file comes back as the image it was made
// from (read back by ImageMagick), a reduced region equals opj_decompress's,
// and bad arguments or input are one line on standard error with a non-zero exit.
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using paperon::test::hasTool;
using paperon::test::readFile;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;
using paperon::test::writeFile;

const std::string kTool = paperon::test::toolPath();

// A fixed pattern, so input and output can be compared byte for byte. Neighbouring bytes differ by
// 7 and wrap at 256, which makes sharp edges. 159 is the length of a row 53 pixels wide, so at
// that width each row is shifted by 3 more: the second starts at (159 * 7 + 3) & 0xFF = 92.
std::vector<unsigned char> ppm(unsigned w, unsigned h) {
    std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    std::vector<unsigned char> b(head.begin(), head.end());
    for (unsigned i = 0; i < w * h * 3; ++i)
        b.push_back(static_cast<unsigned char>((i * 7 + i / 159 * 3) & 0xFF));
    return b;
}

// The samples behind a P5/P6 header, comment lines allowed.
std::vector<unsigned char> samples(const std::vector<unsigned char>& file, size_t count) {
    // Counting from the end avoids parsing the header, whose length differs between writers. A
    // file shorter than count gives an empty vector instead of a range that starts before the
    // file.
    if (file.size() < count) return {};
    return std::vector<unsigned char>(file.end() - static_cast<long>(count), file.end());
}

class DecodeCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp also skips the test body, as does the failed assertion below, so the
        // tests can rely on o.jp2 being there.
        if (!hasTool("opj_compress") || !hasTool("opj_decompress") || !hasTool("convert"))
            GTEST_SKIP() << "OpenJPEG tools and ImageMagick come from scripts/install-deps.sh";
        writeFile(dir.file("in.ppm"), ppm(53, 41));
        // No rate is given, so the file is lossless. Three resolutions leave room for --reduce 1,
        // and 53 by 41 in tiles of 32 makes four tiles, three of them cut off at the edge.
        auto made = runCommand("opj_compress -i " + dir.file("in.ppm") + " -o " +
                               dir.file("o.jp2") + " -n 3 -t 32,32");
        ASSERT_EQ(0, made.exitCode) << made.output;
    }
    ScopedTempDir dir;
};

TEST_F(DecodeCommand, LosslessFileGivesTheImageBack) {
    auto run = runCommand(kTool + " jp2 decode " + dir.file("o.jp2") + " " + dir.file("out.png"));
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("53 x 41, 3 components"));
    // The PNG goes back to a PPM, so that both sides hold plain samples behind a header.
    ASSERT_EQ(0,
              runCommand("convert " + dir.file("out.png") + " " + dir.file("back.ppm")).exitCode);
    EXPECT_EQ(samples(readFile(dir.file("in.ppm")), 53 * 41 * 3),
              samples(readFile(dir.file("back.ppm")), 53 * 41 * 3));
}

TEST_F(DecodeCommand, ReducedRegionEqualsOpenJpeg) {
    auto run = runCommand(kTool + " jp2 decode " + dir.file("o.jp2") + " " + dir.file("out.ppm") +
                          " --reduce 1 --region 2,3,10,8");
    ASSERT_EQ(0, run.exitCode) << run.output;
    // The tool takes x, y, width and height on the reduced grid, the peer two corners on the full
    // one. Halved once, 2,3,10,8 becomes 2 * 2, 3 * 2, (2 + 10) * 2 and (3 + 8) * 2, hence
    // 4,6,24,22.
    ASSERT_EQ(0, runCommand("opj_decompress -quiet -i " + dir.file("o.jp2") + " -o " +
                            dir.file("peer.ppm") + " -r 1 -d 4,6,24,22")
                     .exitCode);
    EXPECT_EQ(samples(readFile(dir.file("peer.ppm")), 10 * 8 * 3),
              samples(readFile(dir.file("out.ppm")), 10 * 8 * 3));
}

TEST_F(DecodeCommand, BadArgumentsAndInputFailWithOneLine) {
    // Exit 2 stands for a command line that is wrong in itself, such as a region of width 0. Exit
    // 1 stands for one that reads well but cannot be carried out: a region starting at 60 is well
    // formed, yet the image is only 53 wide.
    const struct {
        std::string args;
        int exit;
    } rows[] = {
        {"jp2 decode " + dir.file("o.jp2"), 2},
        {"jp2 decode " + dir.file("o.jp2") + " " + dir.file("x.png") + " --reduce", 2},
        {"jp2 decode " + dir.file("o.jp2") + " " + dir.file("x.png") + " --region 1,2,0,4", 2},
        {"jp2 decode " + dir.file("o.jp2") + " " + dir.file("x.png") + " --bogus", 2},
        {"jp2 decode " + dir.file("missing.jp2") + " " + dir.file("x.png"), 1},
        {"jp2 decode " + dir.file("in.ppm") + " " + dir.file("x.png"), 1},
        {"jp2 decode " + dir.file("o.jp2") + " " + dir.file("x.png") + " --region 60,0,5,5", 1},
        {"jp2 decode " + dir.file("o.jp2") + " " + dir.file("x.unknown"), 1},
    };
    for (const auto& r : rows) {
        auto run = runCommand(kTool + " " + r.args);
        EXPECT_EQ(r.exit, run.exitCode) << r.args << "\n" << run.output;
        EXPECT_NE(std::string::npos, run.output.find("paperon")) << r.args;
    }
    // The rows share x.png, so one look after the loop shows that none of them left a picture.
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.png")));
}

// A high-throughput codestream is refused up front, naming HT, and leaves no
// picture behind.
TEST(DecodeCommandPeers, HighThroughputCodestreamIsRefusedNamingHt) {
    // Outside the fixture, so that the test needs only this one encoder and runs where the other
    // tools are absent.
    if (!hasTool("ojph_compress")) GTEST_SKIP() << "ojph_compress (openjph-tools) is missing";
    ScopedTempDir dir;
    writeFile(dir.file("in.ppm"), ppm(53, 41));
    // Each option string begins with its own space because it is joined straight to the output
    // path. Every round overwrites ht.j2c.
    for (const std::string options : {"", " -reversible true", " -tile_size {32,32}"}) {
        auto made = runCommand("ojph_compress -i " + dir.file("in.ppm") + " -o " +
                               dir.file("ht.j2c") + options);
        ASSERT_EQ(0, made.exitCode) << made.output;
        auto run =
            runCommand(kTool + " jp2 decode " + dir.file("ht.j2c") + " " + dir.file("ht.png"));
        EXPECT_EQ(1, run.exitCode) << options << "\n" << run.output;
        EXPECT_NE(std::string::npos, run.output.find("high-throughput (HT)")) << run.output;
        EXPECT_FALSE(std::filesystem::exists(dir.file("ht.png"))) << options;
    }
}

// Damage the decoder passes over is one warning line naming the file, and
// the picture is written; the sound twins print none.
TEST(DecodeCommandDamage, PassedOverDamageIsOneWarningLine) {
    ScopedTempDir dir;
    const struct {
        const char* file;
        const char* said;  // null: no warning
    } rows[] = {
        {"last-byte-intact.jp2", nullptr},
        {"last-byte-missing.jp2", "the codestream ends at byte 17244, after a whole tile-part"},
        {"lblock-conforming.j2k", nullptr},
        {"lblock-restarted-each-layer.j2k", "tile 0: the packet headers are inconsistent: "},
    };
    for (const auto& r : rows) {
        const std::string in = (paperon::test::testdata("shapes") / r.file).string();
        auto run = runCommand(kTool + " jp2 decode " + in + " " + dir.file("out.ppm"));
        // Damage that is passed over still counts as success, so all four rows expect exit 0.
        EXPECT_EQ(0, run.exitCode) << r.file << "\n" << run.output;
        const std::string warning = "paperon: warning: " + in + ": ";
        if (!r.said) {
            EXPECT_EQ(std::string::npos, run.output.find("warning")) << run.output;
            continue;
        }
        const size_t at = run.output.find(warning);
        EXPECT_NE(std::string::npos, at) << r.file << "\n" << run.output;
        // Without a match, at is npos and the sums below would wrap round, so the row ends here
        // after its failure is recorded.
        if (at == std::string::npos) continue;
        // The first occurrence of the message must start right where the prefix ends, which ties
        // it to this warning and this file.
        EXPECT_EQ(at + warning.size(), run.output.find(r.said)) << run.output;
        EXPECT_EQ(std::string::npos, run.output.find("warning", at + warning.size()))
            << "one warning only\n"
            << run.output;
    }
}

}  // namespace
