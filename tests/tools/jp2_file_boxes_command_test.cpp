// jp2 decode and jp2 transcode on JP2 files whose boxes stand behind the
// codestream or are damaged where the picture does not need them, made from
// last-byte-intact.jp2 (tests/data/shapes: a 120 x 120 JP2 from OpenJPEG;
// signature, file type and JP2 header boxes in bytes 0-76, then a codestream
// box with its length to the end) by adding boxes; and refusals that must
// name what is wrong (a tile size of zero, a JPM file).
//
// A transcode carries the whole boxes behind the codestream in front of the
// new one, leaves out what is no box with a warning, and its output opens in
// our decoder without a word and in opj_decompress to the input's picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "jp2_test_files.h"
#include "test_support.h"

namespace jp2_file_boxes_command_test {
namespace {

using paperon::test::readFile;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;
using paperon::test::writeFile;
using namespace paperon::test::jp2files;

const std::string kTool = paperon::test::toolPath();
constexpr size_t kHeaderEnd = 77;  // the codestream box of the sound file starts here

Bytes shapeFile(const std::string& name) {
    return readFile(paperon::test::testdata("shapes/" + name));
}

Bytes sound() { return shapeFile("last-byte-intact.jp2"); }

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// `extra` added at the end of the JP2 header box, whose length grows with it.
Bytes withHeaderBox(const Bytes& extra) {
    Bytes file = sound();
    file.insert(file.begin() + kHeaderEnd, extra.begin(), extra.end());
    const uint32_t length =
        (uint32_t{file[32]} << 24 | uint32_t{file[33]} << 16 | uint32_t{file[34]} << 8 | file[35]) +
        static_cast<uint32_t>(extra.size());
    for (int i = 0; i < 4; ++i) file[32 + i] = static_cast<unsigned char>(length >> (24 - 8 * i));
    return file;
}

// A resolution box holding one box of `type` and `length` (18 for a sound
// capture or display resolution box).
Bytes resolution(const char* type, unsigned length) {
    Bytes inner;
    put32(&inner, length);
    return box("res ", inner + text(type) + Bytes(length - 8, 1));
}

Bytes shortCaptureResolution() { return resolution("resc", 16); }

// The types of the top-level boxes, in order.
std::vector<std::string> boxTypes(const Bytes& file) {
    std::vector<std::string> types;
    for (size_t at = 0; at + 8 <= file.size();) {
        auto big = [&](size_t from, unsigned n) {
            uint64_t v = 0;
            for (unsigned i = 0; i < n && from + i < file.size(); ++i) v = v << 8 | file[from + i];
            return v;
        };
        const uint64_t length = big(at, 4) == 1 ? big(at + 8, 8) : big(at, 4);
        types.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                           file.begin() + static_cast<std::ptrdiff_t>(at + 8));
        if (length < 8) break;
        at += length;
    }
    return types;
}

// opj_decompress's picture of `file`, reduced by 2^reduce; empty when it refuses it.
cv::Mat peer(const ScopedTempDir& dir, const Bytes& file, unsigned reduce) {
    writeFile(dir.file("peer.jp2"), file);
    std::filesystem::remove(dir.file("peer.png"));
    auto run = runCommand("opj_decompress -i " + dir.file("peer.jp2") + " -o " +
                          dir.file("peer.png") + " -r " + std::to_string(reduce));
    return run.exitCode == 0 ? cv::imread(dir.file("peer.png"), cv::IMREAD_UNCHANGED) : cv::Mat();
}

struct TranscodeRow {
    const char* name;
    Bytes (*make)();
    const char* options;
    const char* warning;  // "" none
    std::vector<std::string> boxes;
};

const std::vector<std::string> kPlain = {"jP  ", "ftyp", "jp2h", "jp2c"};
const char kNotABox[] =
    "the bytes from byte 17245, behind the codestream box, are not a whole box; they are left out";

const TranscodeRow kTranscodes[] = {
    {"SixteenZeroBytesBehind", [] { return shapeFile("jp2-trailing-zeros.jp2"); }, "", kNotABox,
     kPlain},
    {"FifteenTextBytesBehind", [] { return shapeFile("jp2-trailing-junk.jp2"); }, "--reduce 1",
     kNotABox, kPlain},
    // As a real file's box claiming 218 MB after its codestream.
    {"BoxClaimingMoreThanTheFile",
     [] {
         Bytes claim;
         put32(&claim, 218103808);
         return sound() + claim + text("dstr") + Bytes(100, 0x5A);
     },
     "--progression RPCL", kNotABox, kPlain},
    {"XmlBoxBehindMovesInFront",
     [] { return sound() + box("xml ", text("<a/>")); },
     "--reduce 1",
     "",
     {"jP  ", "ftyp", "jp2h", "xml ", "jp2c"}},
    // A box to the end of the file (length 0) gets its length.
    {"XmlBoxToTheEndBehind",
     [] {
         return sound() + Bytes{0, 0, 0, 0} + text("xml <a/>");
     },
     "",
     "",
     {"jP  ", "ftyp", "jp2h", "xml ", "jp2c"}},
    {"XmlBoxThenZeros",
     [] { return sound() + box("xml ", text("<a/>")) + Bytes(16, 0); },
     "",
     "the bytes from byte 17257, behind the codestream box, are not a whole box",
     {"jP  ", "ftyp", "jp2h", "xml ", "jp2c"}},
    {"SecondCodestreamBehind",
     [] {
         const Bytes file = sound();
         return file + Bytes(file.begin() + kHeaderEnd, file.end());
     },
     "",
     "'jp2c' box at byte 17245, behind the codestream box, cannot stand in front of the new "
     "codestream; it is left out",
     kPlain},
    {"ResolutionBoxThatCannotBeRead", [] { return withHeaderBox(shortCaptureResolution()); },
     "--reduce 1",
     "'res ' box at byte 77, in the JP2 header box: its capture and display resolution boxes "
     "cannot be read; the box is left out",
     kPlain},
};

void PrintTo(const TranscodeRow& row, std::ostream* out) { *out << row.name; }

class Jp2FileBoxesTranscode : public OpenJpegTable<TranscodeRow> {};

TEST_P(Jp2FileBoxesTranscode, CarriesWholeBoxesAndTheOutputReadsBack) {
    const TranscodeRow& row = GetParam();
    ScopedTempDir dir;
    const Bytes input = row.make();
    writeFile(dir.file("in.jp2"), input);
    auto run = runCommand(kTool + " jp2 transcode " + dir.file("in.jp2") + " " +
                          dir.file("out.jp2") + " " + row.options);
    ASSERT_EQ(0, run.exitCode) << run.output;
    if (*row.warning) {
        EXPECT_NE(std::string::npos, run.output.find(row.warning)) << run.output;
    } else {
        EXPECT_EQ(std::string::npos, run.output.find("warning")) << run.output;
    }
    const Bytes output = readFile(dir.file("out.jp2"));
    EXPECT_EQ(row.boxes, boxTypes(output));

    auto ours = runCommand(kTool + " jp2 decode " + dir.file("out.jp2") + " " + dir.file("o.png"));
    EXPECT_EQ(0, ours.exitCode) << ours.output;
    EXPECT_EQ(std::string::npos, ours.output.find("warning")) << ours.output;
    const unsigned reduce = std::string(row.options) == "--reduce 1" ? 1 : 0;
    const cv::Mat expected = peer(dir, input, reduce), got = peer(dir, output, 0);
    ASSERT_FALSE(expected.empty()) << "opj_decompress refuses the input";
    EXPECT_EQ(0, largestDifference(expected, got))
        << shape(expected) << " against " << shape(got) << " from opj_decompress";
}

INSTANTIATE_TEST_SUITE_P(Shapes, Jp2FileBoxesTranscode, ::testing::ValuesIn(kTranscodes),
                         [](const auto& info) { return std::string(info.param.name); });

struct DecodeRow {
    const char* name;
    Bytes (*make)();
    const char* warning;
};

const DecodeRow kDecodes[] = {
    {"CaptureResolutionOf16Bytes", [] { return withHeaderBox(shortCaptureResolution()); },
     "'res ' box at byte 77, in the JP2 header box: the box at byte 85 inside it gives a length "
     "of 16 where a capture or display resolution box takes 18 bytes; the box is skipped"},
    {"CaptureResolutionOf17Bytes", [] { return withHeaderBox(resolution("resc", 17)); },
     "gives a length of 17 where a capture or display resolution box takes 18 bytes; the box is "
     "skipped"},
    {"ResolutionBoxHoldingAnotherBox", [] { return withHeaderBox(resolution("resx", 18)); },
     "is of type 'resx', neither 'resc' nor 'resd'; the box is skipped"},
    {"AssociationWhoseSubBoxRunsPastIt",
     [] {
         Bytes file = sound();
         Bytes broken = box("lbl ", text("a"));
         put32(&broken, 400);
         broken = broken + text("xml ");
         const Bytes association = box("asoc", broken);
         file.insert(file.begin() + kHeaderEnd, association.begin(), association.end());
         return file;
     },
     "'asoc' box at byte 77"},
};

void PrintTo(const DecodeRow& row, std::ostream* out) { *out << row.name; }

class Jp2FileBoxesDecode : public OpenJpegTable<DecodeRow> {};

// A damaged box the picture does not need is skipped with a warning; the
// picture is OpenJPEG's.
TEST_P(Jp2FileBoxesDecode, SkipsDamagedBoxesThePictureDoesNotNeed) {
    ScopedTempDir dir;
    const Outcome o = decodeBoth(dir, GetParam().make());
    ASSERT_EQ(0, o.exitCode) << o.output;
    EXPECT_NE(std::string::npos, o.output.find(GetParam().warning)) << o.output;
    ASSERT_FALSE(o.peer.empty());
    EXPECT_EQ(0, largestDifference(o.ours, o.peer));
}

INSTANTIATE_TEST_SUITE_P(Shapes, Jp2FileBoxesDecode, ::testing::ValuesIn(kDecodes),
                         [](const auto& info) { return std::string(info.param.name); });

// The refusal's first words name what is wrong, in decode and transcode alike.
TEST(Jp2FileBoxesRefusals, NameTheTileSizeAndTheJpmFile) {
    ScopedTempDir dir;
    const std::string tree =
        R"({"compat": ["jpm "], "collection": [{"width": 64, "height": 48, "layouts": [)"
        R"({"id": 1, "width": 64, "height": 48, "style": 0, "objects": [)"
        R"({"type": 1, "image": {"width": 32, "height": 24}}]}]}]})";
    writeFile(dir.file("page.json"), text(tree));
    auto built =
        runCommand("python3 " + (paperon::test::sourceDir() / "tests/tools/jpm_boxes.py").string() +
                   " build " + dir.file("page.json") + " " + dir.file("page.jpm"));
    ASSERT_EQ(0, built.exitCode) << built.output;
    writeFile(dir.file("tiles.jp2"), shapeFile("tile-width-zero.jp2"));
    struct Case {
        const char* input;
        const char* words;
    };
    for (const Case& c :
         {Case{"tiles.jp2",
               "is not a readable JPEG 2000 file: its tile size is zero: SIZ marker "
               "segment at byte 87: XTsiz 0 and YTsiz 120"},
          Case{"page.jpm",
               "is not a readable JPEG 2000 file: it is a JPM file (a compound page "
               "of JPEG 2000 and other images), which `paperon jpm` reads"}})
        for (const char* command : {" jp2 decode ", " jp2 transcode "}) {
            const std::string out =
                dir.file(std::string(command) == " jp2 decode " ? "out.png" : "out.jp2");
            auto run = runCommand(kTool + command + dir.file(c.input) + " " + out);
            EXPECT_NE(0, run.exitCode) << run.output;
            EXPECT_NE(std::string::npos, run.output.find(c.words)) << command << run.output;
            EXPECT_FALSE(std::filesystem::exists(out));
        }
}

}  // namespace
}  // namespace jp2_file_boxes_command_test
