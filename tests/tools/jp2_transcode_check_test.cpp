// The read-back check of jp2 transcode's output (jp2_transcode_check.h): an
// output that our decoder reads to the input's samples, reduced alike,
// passes; one it cannot open, or that shows another picture or size, is
// named with the reason.
#include "paperon/jp2_transcode_check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"

namespace jp2_transcode_check_test {
namespace {

using paperon::test::readFile;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;
using paperon::test::writeFile;
using Bytes = std::vector<unsigned char>;

Bytes shape(const std::string& name) { return readFile(paperon::test::testdata("shapes/" + name)); }

std::string problem(const ScopedTempDir& dir, const Bytes& input, const Bytes& output,
                    unsigned reduce) {
    writeFile(dir.file("in.jp2"), input);
    writeFile(dir.file("out.jp2"), output);
    const int in = ::open(dir.file("in.jp2").c_str(), O_RDONLY);
    const int out = ::open(dir.file("out.jp2").c_str(), O_RDONLY);
    const std::string said = paperon::tools::Jp2TranscodeReadBackProblem(in, out, reduce);
    ::close(in);
    ::close(out);
    return said;
}

TEST(Jp2TranscodeCheck, PassesTheInputsPictureAndNamesWhatDiffers) {
    ScopedTempDir dir;
    const Bytes sound = shape("last-byte-intact.jp2");
    EXPECT_EQ("", problem(dir, sound, sound, 0));
    // Bytes behind the codestream are not looked at by the decoder.
    EXPECT_EQ("", problem(dir, sound, shape("jp2-trailing-zeros.jp2"), 0));

    // What the transcoder wrote of jp2-trailing-zeros.jp2 before: the 16 zero
    // bytes moved in front of a codestream box running to the end.
    Bytes moved(sound.begin(), sound.begin() + 77);
    moved.insert(moved.end(), 16, 0);
    moved.insert(moved.end(), {0, 0, 0, 0, 'j', 'p', '2', 'c'});
    moved.insert(moved.end(), sound.begin() + 85, sound.end());
    EXPECT_NE(std::string::npos,
              problem(dir, sound, moved, 0)
                  .find("the decoder cannot open the output: the codec met a fault of its own: "
                        "0x00000000 box at byte 77 runs to the end of the file"));

    // Another picture of the same size: a byte of the first packet's data changed.
    Bytes other = sound;
    const Bytes sod{0xFF, 0x93};
    std::search(other.begin(), other.end(), sod.begin(), sod.end())[22] ^= 0x5A;
    EXPECT_NE(std::string::npos,
              problem(dir, sound, other, 0).find("of the output decodes to other samples"));

    // Our own reduction by two reads back to the input reduced by two.
    writeFile(dir.file("sound.jp2"), sound);
    auto run = runCommand(paperon::test::toolPath() + " jp2 transcode " + dir.file("sound.jp2") +
                          " " + dir.file("half.jp2") + " --reduce 1");
    ASSERT_EQ(0, run.exitCode) << run.output;
    const Bytes half = readFile(dir.file("half.jp2"));
    EXPECT_EQ("", problem(dir, sound, half, 1));
    EXPECT_EQ("channel 0 of the output decodes to 60 x 60 samples, the input's to 120 x 120",
              problem(dir, sound, half, 0));
}

// What the transcoder wrote of marrin-two-layers.jp2 in another order: only
// the progression byte of COD changed, the packets left in layer order. In
// RLCP the smallest resolution decodes alike, and the packets, read in the
// order COD names, end short of the tile-part's data.
TEST(Jp2TranscodeCheck, JudgesEveryResolution) {
    ScopedTempDir dir;
    const Bytes input = shape("marrin-two-layers.jp2");
    const Bytes cod{0xFF, 0x52, 0x00, 0x0C};
    const size_t progression =
        static_cast<size_t>(std::search(input.begin(), input.end(), cod.begin(), cod.end()) -
                            input.begin()) +
        5;
    ASSERT_LT(progression, input.size());
    for (unsigned char order = 1; order <= 4; ++order) {
        Bytes relabelled = input;
        relabelled[progression] = order;
        const std::string said = problem(dir, input, relabelled, 0);
        if (order == 1)
            EXPECT_EQ(0u, said.find("the output's packets cannot be read: its codestream is "
                                    "damaged: tile 0: the packet headers are inconsistent"))
                << said;
        else
            EXPECT_EQ("channel 0 of the output decodes to other samples than the input's", said)
                << unsigned{order};
    }
}

// A codestream one column narrower: every resolution but the whole picture
// has the sizes it had, and its smallest decodes alike.
TEST(Jp2TranscodeCheck, JudgesTheWholePicturesSize) {
    ScopedTempDir dir;
    const Bytes input = shape("lblock-conforming.j2k");
    Bytes narrower = input;
    ASSERT_EQ(128, narrower[11]);  // Xsiz, low byte
    narrower[11] = 127;
    EXPECT_EQ("channel 0 of the output decodes to 127 x 98 samples, the input's to 128 x 98",
              problem(dir, input, narrower, 0));
}

}  // namespace
}  // namespace jp2_transcode_check_test
