// paperon jp2 encode reads PNG and PNM pictures of every kind ImageMagick
// writes (palettes, 1-bit grey, 16 bits, opacity, interlacing, plain PNM,
// maximum values other than 255), with code-blocks of any shape the coder
// takes, as ImageMagick reads them without opacity:
// coded losslessly and decoded by opj_decompress, every sample comes back.
// Cut and broken pictures are one line naming the file, and nothing is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "test_support.h"

namespace codec_picture_input_test {

namespace {

using paperon::test::hasTool;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;
using paperon::test::writeFile;

// Checks the encoder's picture reading from two sides. The first test makes each picture with
// ImageMagick, encodes it with the tool, decodes the result with opj_decompress and has
// ImageMagick count the differing pixels, so the tool never judges its own output. The second
// feeds it damaged files, a folder and a missing name, and checks exit code, message and the
// absence of output. Each test works in a temporary folder of its own.
const std::string kTool = paperon::test::toolPath();

TEST(CodecPictureInput, EveryKindComesBackFromThePeerSampleForSample) {
    // A missing program fails the test instead of skipping it.
    ASSERT_TRUE(hasTool("convert") && hasTool("compare") && hasTool("opj_decompress"));
    ScopedTempDir dir;
    struct Case {
        std::string name, make;  // ImageMagick arguments before the file name
        std::string options = "";
    };
    // The depth sets the maximum value of the PNM rows: -depth 4 gives 2^4 - 1 = 15 and -depth 16
    // gives 65535. Rows without a third entry encode with --lossless alone.
    const Case cases[] = {
        {"palette.png", "-size 40x30 gradient:red-blue -colors 16 -type Palette"},
        {"grey16alpha.png",
         "-size 40x30 gradient:black-white -depth 16 -alpha set -channel A -evaluate set 50%"},
        {"bitonal.png", "-size 40x30 gradient:white-black -monochrome -depth 1"},
        {"interlaced16.png", "-size 40x30 plasma:fractal -depth 16 -interlace PNG"},
        {"rgba.png", "-size 33x17 plasma:fractal -alpha set -channel A -evaluate set 30%"},
        {"grey.pgm", "-size 33x17 gradient:black-white -depth 8"},
        {"deep.ppm", "-size 33x17 plasma:fractal -depth 16"},
        {"plain.ppm", "-size 13x7 plasma:fractal -depth 8 -compress none"},
        {"bitonal.pbm", "-size 21x9 gradient:white-black -monochrome"},
        {"plainbitonal.pbm", "-size 21x9 gradient:white-black -monochrome -compress none"},
        {"maxval15.pgm", "-size 13x7 gradient:black-white -depth 4"},
        // Code-blocks of the coder's largest area in either long shape.
        {"tallblocks.ppm", "-size 70x300 plasma:fractal -depth 8", "--codeblock 16x256"},
        {"wideblocks.pgm", "-size 300x70 gradient:black-white -depth 8", "--codeblock 256x16"},
    };
    for (const Case& c : cases) {
        const std::string in = dir.file(c.name), coded = dir.file(c.name + ".j2k");
        // +channel ends the effect of the -channel A that some rows use to set the opacity, so the
        // file is written with the default channels.
        ASSERT_EQ(0, runCommand("convert " + c.make + " +channel " + in).exitCode) << c.name;
        auto run =
            runCommand(kTool + " jp2 encode " + in + " " + coded + " --lossless " + c.options);
        ASSERT_EQ(0, run.exitCode) << c.name << "\n" << run.output;
        const std::string back = dir.file(c.name + ".back.pnm");
        ASSERT_EQ(0, runCommand("opj_decompress -quiet -i " + coded + " -o " + back).exitCode)
            << c.name;
        // The reference is the input with its opacity switched off, not blended into the colours;
        // the encoder has to drop opacity in the same way for the samples to agree.
        const std::string reference = dir.file(c.name + ".reference.pnm");
        ASSERT_EQ(0, runCommand("convert " + in + " -alpha off " + reference).exitCode) << c.name;
        // AE counts the pixels that differ, and null: discards the difference image. The output
        // must be exactly "0", so an error message from compare fails the row too.
        auto differ = runCommand("compare -metric AE " + back + " " + reference + " null:");
        EXPECT_EQ("0", differ.output) << c.name;
    }
}

TEST(CodecPictureInput, BrokenPicturesAreOneLineAndWriteNothing) {
    ScopedTempDir dir;
    ASSERT_EQ(0,
              runCommand("convert -size 40x30 plasma:fractal " + dir.file("whole.png")).exitCode);
    auto png = paperon::test::readFile(dir.path() / "whole.png");
    // The first half of a valid PNG: its start is intact and the data breaks off. The next file
    // keeps only the 8 bytes of the PNG signature.
    writeFile(dir.path() / "cut.png",
              {png.begin(), png.begin() + static_cast<long>(png.size() / 2)});
    writeFile(dir.path() / "header.png", {png.begin(), png.begin() + 8});
    // Each row breaks one rule. short.ppm needs 4 x 4 x 3 = 48 bytes and has 3, and plain.pgm
    // needs 4 numbers and has 3. In huge.ppm each side, 2^30, fits an int but their product does
    // not fit 32 bits. The 70000 of maxval.pgm is above the format's limit of 65535.
    const std::string pnm[][2] = {
        {"short.ppm", "P6\n4 4\n255\n\x01\x02\x03"},
        {"noheight.pgm", "P5\n4\n"},
        {"zero.pgm", "P5\n0 4\n255\n"},
        {"huge.ppm", "P6\n1073741824 1073741824\n255\n"},
        {"maxval.pgm", "P5\n2 2\n70000\n"},
        {"plain.pgm", "P2\n2 2\n255\n1 2 3\n"},
    };
    for (const auto& [name, bytes] : pnm)
        writeFile(dir.path() / name, {bytes.begin(), bytes.end()});
    std::filesystem::create_directory(dir.path() / "folder.png");
    for (const char* name : {"cut.png", "header.png", "short.ppm", "noheight.pgm", "zero.pgm",
                             "huge.ppm", "maxval.pgm", "plain.pgm", "folder.png", "missing.png"}) {
        // All inputs share one output name, which works because no run may create it; a file left
        // by one input would also fail the ones after it.
        const std::string out = dir.file("out.jp2");
        auto run = runCommand(kTool + " jp2 encode " + dir.file(name) + " " + out);
        EXPECT_EQ(1, run.exitCode) << name << "\n" << run.output;
        EXPECT_NE(std::string::npos, run.output.find(dir.file(name))) << name << "\n" << run.output;
        // Exactly one line break means one complete line, with no further library messages around
        // it.
        EXPECT_EQ(1, std::count(run.output.begin(), run.output.end(), '\n')) << run.output;
        EXPECT_FALSE(std::filesystem::exists(out)) << name;
    }
}

}  // namespace

}  // namespace codec_picture_input_test
