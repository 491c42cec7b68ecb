// paperon jp2 decode and transcode say only what is so, on the files
// in tests/data/shapes and on files of openjph's encoder:
// - a tile that lies between the sampled grid points of every component holds
//   no sample and needs no tile-part (tiles-without-samples.j2k: 304 x 40 grey
//   sampled every 5th grid point in tiles of 379, from OpenJPEG; its fifth
//   tile column, grid x 1516-1519, has none), while a tile with samples whose
//   tile-part is missing is still told;
// - a reduction beyond the levels (two-resolutions.j2k, 119 x 101 RGB with
//   one decomposition level, from OpenJPEG) averages the smallest resolution
//   and is no failure, with a note of the resolutions it holds; one that
//   leaves no sample says what --reduce it takes;
// - a High-Throughput file is named as one, bare or in JPH boxes;
// - 80,000 boxes behind the codestream transcode, every one kept (the time,
//   linear in their number, is in bench/jp2_boxes_bench.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "jp2_test_files.h"
#include "test_support.h"

namespace jp2_truthful_messages_command_test {
namespace {

using paperon::test::hasTool;
using paperon::test::readFile;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;
using paperon::test::writeFile;
using paperon::test::writeText;
using namespace paperon::test::jp2files;

const std::string kTool = paperon::test::toolPath();

Bytes shapeFile(const std::string& name) {
    return readFile(paperon::test::testdata("shapes/" + name));
}

uint32_t big32(const Bytes& b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

size_t lines(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// tiles-without-samples.j2k without the tile-part of tile 3 (bytes 390-497,
// Psot 108), which holds samples.
Bytes withoutTileThree() {
    Bytes file = shapeFile("tiles-without-samples.j2k");
    EXPECT_EQ(0xFF90, (file[390] << 8) | file[391]);
    EXPECT_EQ(3, (file[394] << 8) | file[395]);
    file.erase(file.begin() + 390, file.begin() + 498);
    return file;
}

TEST(Jp2TilesWithoutSamples, OnlyATileWithSamplesNeedsATilePart) {
    if (!hasTool("opj_decompress") || !hasTool("grk_decompress"))
        GTEST_SKIP() << "the peers come from scripts/install-deps.sh";
    ScopedTempDir dir;
    const Outcome sound = decodeBoth(dir, shapeFile("tiles-without-samples.j2k"), "in.j2k");
    ASSERT_EQ(0, sound.exitCode) << sound.output;
    EXPECT_EQ(std::string::npos, sound.output.find("warning")) << sound.output;
    EXPECT_EQ(1u, lines(sound.output)) << sound.output;
    EXPECT_EQ(0, largestDifference(sound.ours, sound.peer)) << shape(sound.ours);
    auto grok =
        runCommand("grk_decompress -i " + dir.file("in.j2k") + " -o " + dir.file("grk.pgm"));
    ASSERT_EQ(0, grok.exitCode) << grok.output;
    EXPECT_EQ(0,
              largestDifference(sound.ours, cv::imread(dir.file("grk.pgm"), cv::IMREAD_UNCHANGED)));

    const Outcome cut = decodeBoth(dir, withoutTileThree(), "cut.j2k");
    ASSERT_EQ(0, cut.exitCode) << cut.output;
    EXPECT_NE(std::string::npos,
              cut.output.find("warning: " + dir.file("cut.j2k") +
                              ": 1 of the 5 tiles (tile 3) has no tile-part in the data: not "
                              "decoded\n"))
        << cut.output;
    EXPECT_EQ(2u, lines(cut.output)) << cut.output;
}

// OpenJPEG's picture reduced by the levels, each 2 x 2 block's mean: ours
// lies at most three below it (the mean is truncated row by row), as
// reduce_beyond_levels_test.cpp holds the decoder to it.
TEST(Jp2ReduceBeyondTheLevels, TwoResolutionsReducedByFour) {
    if (!hasTool("opj_decompress")) GTEST_SKIP() << "opj_decompress missing";
    ScopedTempDir dir;
    writeFile(dir.file("in.j2k"), shapeFile("two-resolutions.j2k"));
    auto ours = runCommand(kTool + " jp2 decode " + dir.file("in.j2k") + " " +
                           dir.file("ours.png") + " --reduce 2");
    ASSERT_EQ(0, ours.exitCode) << ours.output;
    // The note says how many resolutions the file holds; the picture is no failure.
    EXPECT_EQ("paperon: note: " + dir.file("in.j2k") +
                  ": it has 2 resolutions (--reduce 0 to 1); --reduce 2 averages the smallest "
                  "by 2\n" +
                  dir.file("ours.png") + ": 30 x 26, 3 components\n",
              ours.output);
    auto peer = runCommand("opj_decompress -i " + dir.file("in.j2k") + " -o " +
                           dir.file("peer.png") + " -r 1");
    ASSERT_EQ(0, peer.exitCode) << peer.output;
    const cv::Mat got = cv::imread(dir.file("ours.png"), cv::IMREAD_UNCHANGED),
                  half = cv::imread(dir.file("peer.png"), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(60, half.cols);
    ASSERT_EQ(51, half.rows);
    ASSERT_EQ(30, got.cols);
    ASSERT_EQ(26, got.rows);
    for (int y = 0; y < got.rows; ++y)
        for (int x = 0; x < got.cols; ++x)
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                int n = 0;
                for (int v = 2 * y; v < std::min(2 * y + 2, half.rows); ++v)
                    for (int u = 2 * x; u < 2 * x + 2; ++u, ++n) sum += half.at<cv::Vec3b>(v, u)[c];
                const double value = got.at<cv::Vec3b>(y, x)[c];
                ASSERT_LE(value, sum / n) << x << ", " << y << ", channel " << c;
                ASSERT_GE(value, sum / n - 3) << x << ", " << y << ", channel " << c;
            }
}

// A 3 x 3 grey picture at grid 1, 1 without decomposition levels (opj_compress
// -d 1,1 -n 1): reduced by 2 its one column and row lie at 1; by 4 none is left.
TEST(Jp2ReduceBeyondTheLevels, AReductionThatLeavesNoSampleSaysWhatItTakes) {
    if (!hasTool("opj_compress")) GTEST_SKIP() << "opj_compress missing";
    ScopedTempDir dir;
    writeText(dir.file("in.pgm"), "P5\n3 3\n255\n012345678");
    auto made = runCommand("opj_compress -i " + dir.file("in.pgm") + " -o " + dir.file("in.j2k") +
                           " -d 1,1 -n 1");
    ASSERT_EQ(0, made.exitCode) << made.output;
    auto half = runCommand(kTool + " jp2 decode " + dir.file("in.j2k") + " " +
                           dir.file("half.png") + " --reduce 1");
    EXPECT_EQ("paperon: note: " + dir.file("in.j2k") +
                  ": it has 1 resolution (--reduce 0); --reduce 1 averages the smallest by 2\n" +
                  dir.file("half.png") + ": 1 x 1, 1 component\n",
              half.output);
    auto none = runCommand(kTool + " jp2 decode " + dir.file("in.j2k") + " " +
                           dir.file("none.png") + " --reduce 2");
    EXPECT_EQ(1, none.exitCode);
    EXPECT_EQ("paperon: cannot decode " + dir.file("in.j2k") +
                  ": --reduce 2 leaves a component of its 3 x 3 picture without a sample; it "
                  "takes --reduce 0 to 1\n",
              none.output);
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.png")));
}

// A 37 x 23 RGB picture coded by ojph_compress: a bare HT codestream.
Bytes highThroughputCodestream(const ScopedTempDir& dir) {
    std::string head = "P6\n37 23\n255\n";
    Bytes ppm(head.begin(), head.end());
    for (unsigned i = 0; i < 37 * 23 * 3; ++i) ppm.push_back(static_cast<unsigned char>(i * 7));
    writeFile(dir.file("picture.ppm"), ppm);
    auto made =
        runCommand("ojph_compress -i " + dir.file("picture.ppm") + " -o " + dir.file("ht.j2c"));
    EXPECT_EQ(0, made.exitCode) << made.output;
    return readFile(dir.file("ht.j2c"));
}

// The JPH boxes around `codestream`: a file type box of brand `brand` and
// compatibility list `listed`, then the header and codestream boxes.
Bytes jphFile(const Bytes& codestream, const std::string& brand, const std::string& listed) {
    Bytes file = jp2File(37, 23, 3, 7, {colourEnumerated(16)}, codestream);
    Bytes ftyp(brand.begin(), brand.end());
    put32(&ftyp, 0);
    ftyp.insert(ftyp.end(), listed.begin(), listed.end());
    const Bytes replaced = box("ftyp", ftyp);
    file.erase(file.begin() + 12, file.begin() + 12 + big32(file, 12));
    file.insert(file.begin() + 12, replaced.begin(), replaced.end());
    return file;
}

TEST(Jp2HighThroughput, NamedAsHighThroughputNotAsAnotherFault) {
    if (!hasTool("ojph_compress") || !hasTool("opj_decompress"))
        GTEST_SKIP() << "openjph-tools and OpenJPEG come from scripts/install-deps.sh";
    ScopedTempDir dir;
    const Bytes codestream = highThroughputCodestream(dir);
    ASSERT_FALSE(codestream.empty());
    const std::string file =
        "it is a High-Throughput JPEG 2000 file (JPH), which this codec does "
        "not read: the file type box names ";
    const struct {
        const char* name;
        Bytes bytes;
        const char* command;  // with IN and OUT after it
        const char* output;
        std::string said;
    } rows[] = {
        {"ht.j2c", codestream, "decode", "out.png",
         "it uses high-throughput (HT) block coding, which this decoder does not decode: CAP "
         "marker segment at byte 51"},
        {"ht.jph", jphFile(codestream, "jph ", "jph "), "decode", "out.png",
         file + "brand 'jph ' and lists neither 'jp2 ' nor 'jpx ' (status -79)\n"},
        {"ht.jph", jphFile(codestream, "jph ", "jph "), "transcode", "out.jp2",
         file + "brand 'jph ' and lists neither 'jp2 ' nor 'jpx ' (status -79)\n"},
        {"listed.jph", jphFile(codestream, "abcd", "jph abcd"), "decode", "out.png",
         file + "among its brands 'jph ' and lists neither 'jp2 ' nor 'jpx ' (status -79)\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.command) + " " + r.name);
        writeFile(dir.file(r.name), r.bytes);
        // The file is sound: OpenJPEG reads it.
        auto peer =
            runCommand("opj_decompress -i " + dir.file(r.name) + " -o " + dir.file("peer.png"));
        EXPECT_EQ(0, peer.exitCode) << peer.output;
        auto run = runCommand(kTool + " jp2 " + r.command + " " + dir.file(r.name) + " " +
                              dir.file(r.output));
        EXPECT_EQ(1, run.exitCode) << run.output;
        EXPECT_EQ(1u, lines(run.output)) << run.output;
        EXPECT_NE(std::string::npos, run.output.find(dir.file(r.name))) << run.output;
        EXPECT_NE(std::string::npos, run.output.find(r.said)) << run.output;
        EXPECT_FALSE(std::filesystem::exists(dir.file(r.output)));
    }
}

// Boxes from `at` to the end: (type, whole box) in order.
std::vector<std::pair<std::string, Bytes>> boxesFrom(const Bytes& file, size_t at) {
    std::vector<std::pair<std::string, Bytes>> boxes;
    while (at + 8 <= file.size()) {
        size_t length = big32(file, at);
        if (length == 0) length = file.size() - at;
        if (length < 8 || length > file.size() - at) break;
        boxes.emplace_back(std::string(file.begin() + at + 4, file.begin() + at + 8),
                           Bytes(file.begin() + at, file.begin() + at + length));
        at += length;
    }
    return boxes;
}

TEST(Jp2ManyBoxesBehindTheCodestream, EightyThousandXmlBoxesAllKept) {
    constexpr size_t kCount = 80000;
    Bytes file = shapeFile("last-byte-intact.jp2");
    std::vector<Bytes> xml;
    for (size_t i = 0; i < kCount; ++i) {
        const std::string text = "<b n='" + std::to_string(i) + "'/>";
        xml.push_back(box("xml ", Bytes(text.begin(), text.end())));
        file.insert(file.end(), xml.back().begin(), xml.back().end());
    }
    ScopedTempDir dir;
    writeFile(dir.file("in.jp2"), file);
    auto run = runCommand(kTool + " jp2 transcode " + dir.file("in.jp2") + " " +
                          dir.file("out.jp2") + " --progression RLCP");
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_EQ(std::string::npos, run.output.find("warning")) << run.output;
    const auto boxes = boxesFrom(readFile(dir.file("out.jp2")), 0);
    std::vector<Bytes> kept;
    for (const auto& [type, bytes] : boxes)
        if (type == "xml ") kept.push_back(bytes);
    EXPECT_TRUE(kept == xml) << kept.size() << " XML boxes kept of " << kCount;
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ("jp2c", boxes.back().first);
}

}  // namespace
}  // namespace jp2_truthful_messages_command_test
