// paperon jp2 decode on codestreams whose marker segments and packets stand
// as other encoders write them: packet headers gathered in PPM or PPT
// segments written in descending Z order, a packet header whose padding
// makes its last byte 0xFF, coding segments repeated in later tile-parts,
// comments of an unknown registration, codestreams cut short. Each is made
// by opj_compress and the marker editor (jp2_marker_edits.h), and decodes
// like opj_decompress and grk_decompress, or is refused in words; where data
// is missing or skipped, a warning says where.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "jp2_marker_edits.h"
#include "jp2_test_files.h"
#include "test_support.h"

namespace jp2_codestream_shapes_test {
namespace {

using namespace paperon::test::jp2files;
namespace edit = paperon::test::jp2edit;
using paperon::test::hasTool;
using paperon::test::readFile;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;
using paperon::test::toolPath;
using paperon::test::writeFile;

// A colour picture with ramps and hard edges, as 8-bit PPM.
Bytes picture(unsigned w, unsigned h) {
    const std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    Bytes b(head.begin(), head.end());
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            for (unsigned c = 0; c < 3; ++c) {
                unsigned v = (x * (7 + c) * 255 / w + y * (3 + 2 * c) * 255 / h) % 256;
                if ((x / 13 + y / 9 + c) % 7 == 0) v = 255 - v;
                b.push_back(static_cast<unsigned char>(v));
            }
    return b;
}

edit::Codestream openJpeg(const ScopedTempDir& dir, unsigned w, unsigned h,
                          const std::string& options) {
    writeFile(dir.file("picture.ppm"), picture(w, h));
    auto made = runCommand("opj_compress -i " + dir.file("picture.ppm") + " -o " +
                           dir.file("made.j2k") + " " + options);
    EXPECT_EQ(0, made.exitCode) << made.output;
    return edit::parse(readFile(dir.path() / "made.j2k"));
}

// Two tiles in three tile-parts each, three layers, SOP and EPH.
const char kLayered[] = "-n 4 -r 10,3,1 -p LRCP -SOP -EPH -t 166,241 -TP R";

Bytes gathered(const ScopedTempDir& dir, bool ppm, size_t size) {
    edit::Codestream cs = openJpeg(dir, 331, 241, kLayered);
    edit::gatherHeaders(cs, ppm, size, true);
    return edit::write(cs);
}

// A packet header whose zero padding is made ones, so that its last byte is
// 0xFF and a stuffed byte follows; SOP and EPH are dropped, so nothing but
// the stuffing tells where the packet's data starts. A last byte of ones
// then zeros may end in zero header bits rather than padding: the first
// candidate that opj_decompress decodes to the unedited picture is taken.
Bytes headerEndingInFF(const ScopedTempDir& dir) {
    const edit::Codestream plain = openJpeg(dir, 331, 241, "-n 4 -r 10,3,1 -p LRCP -SOP -EPH");
    edit::Codestream bare = plain;
    edit::dropPacketMarkers(bare);
    writeFile(dir.file("bare.j2k"), edit::write(bare));
    runCommand("opj_decompress -i " + dir.file("bare.j2k") + " -o " + dir.file("bare.png"));
    const cv::Mat wanted = cv::imread(dir.file("bare.png"), cv::IMREAD_UNCHANGED);
    for (size_t which = 0; which < 40; ++which) {
        edit::Codestream cs = plain;
        if (!edit::padHeaderWithOnes(cs, which)) break;
        edit::dropPacketMarkers(cs);
        const Bytes file = edit::write(cs);
        writeFile(dir.file("try.j2k"), file);
        runCommand("opj_decompress -i " + dir.file("try.j2k") + " -o " + dir.file("try.png"));
        if (largestDifference(cv::imread(dir.file("try.png"), cv::IMREAD_UNCHANGED), wanted) == 0)
            return file;
    }
    ADD_FAILURE() << "no header of the peer's file ends in padding";
    return {};
}

// Comments of registration 2, which no standard value names, in the main
// header and in a tile-part header.
Bytes unknownComments(const ScopedTempDir& dir) {
    edit::Codestream cs = openJpeg(dir, 331, 241, "-n 4 -t 166,241");
    const edit::Segment comment{edit::kCOM, {0x00, 0x02, 0xDE, 0xAD, 0xBE, 0xEF}};
    cs.main.push_back(comment);
    cs.parts[1].header.push_back(comment);
    return edit::write(cs);
}

// Two tiles of three tile-parts each (one per component, PCRL), the main
// header's COD and QCD and a binary comment copied into every later
// tile-part's header, as some encoders write them; `changed` gives the last
// tile-part's QCD other guard bits.
Bytes repeatedCodingSegments(const ScopedTempDir& dir, bool changed) {
    edit::Codestream cs = openJpeg(dir, 1536, 944, "-p PCRL -TP C -t 1024,944 -I -n 6");
    const edit::Segment cod = *edit::find(cs.main, edit::kCOD);
    edit::Segment qcd = *edit::find(cs.main, edit::kQCD);
    const edit::Segment comment{edit::kCOM, {0x00, 0x00, 0x01, 0x02, 0xFF, 0x00}};
    for (edit::TilePart& p : cs.parts) {
        if (p.part == 0) continue;
        if (changed && p.part == 2) qcd.data[0] ^= 0x20;
        p.header.insert(p.header.begin(), {cod, qcd, comment});
    }
    return edit::write(cs);
}

struct Shape {
    const char* name;
    Bytes (*make)(const ScopedTempDir&);
    bool decoded;      // else refused
    double tolerance;  // against the peers
    const char* said;  // in our output: a warning or the refusal
    bool grok = true;  // Grok decodes it as OpenJPEG does
};

const Shape kShapes[] = {
    // Grok joins PPM segments in file order, not in Zppm order.
    {"PPM segments in descending Zppm order, headers across segments",
     [](const ScopedTempDir& d) { return gathered(d, true, 15); }, true, 0, "", false},
    {"PPT segments in descending Zppt order within each tile-part",
     [](const ScopedTempDir& d) { return gathered(d, false, 15); }, true, 0, ""},
    {"packet header whose padding makes its last byte 0xFF", headerEndingInFF, true, 0, ""},
    {"COD and QCD repeated in later tile-parts",
     [](const ScopedTempDir& d) { return repeatedCodingSegments(d, false); }, true, 4, ""},
    // OpenJPEG and Grok decode this one unlike each other.
    {"a later tile-part's QCD unlike the first's",
     [](const ScopedTempDir& d) { return repeatedCodingSegments(d, true); }, false, 0,
     "a later tile-part of tile 0 gives another quantisation than its first tile-part"},
    {"comments whose Rcom is neither 0 nor 1", unknownComments, true, 0,
     "Rcom is 2, neither 0 (binary) nor 1 (text); the comment is skipped"},
};

// The peer's picture, or an empty one when it refuses the file.
cv::Mat peerPicture(const ScopedTempDir& dir, const std::string& tool) {
    std::filesystem::remove(dir.file("other.png"));
    auto run = runCommand(tool + " -i " + dir.file("in.j2k") + " -o " + dir.file("other.png"));
    return run.exitCode == 0 ? cv::imread(dir.file("other.png"), cv::IMREAD_UNCHANGED) : cv::Mat();
}

class Jp2CodestreamShapes : public OpenJpegTable<Shape> {};

TEST_P(Jp2CodestreamShapes, DecodeLikeThePeersOrAreRefusedInWords) {
    const Shape& s = GetParam();
    ScopedTempDir dir;
    const Bytes file = s.make(dir);
    ASSERT_FALSE(file.empty());
    const Outcome o = decodeBoth(dir, file, "in.j2k");
    EXPECT_NE(std::string::npos, o.output.find(s.said)) << o.output;
    if (!s.decoded) {
        EXPECT_EQ(1, o.exitCode) << o.output;
        EXPECT_EQ(1u, std::count(o.output.begin(), o.output.end(), '\n')) << o.output;
        EXPECT_FALSE(std::filesystem::exists(dir.file("ours.png")));
        return;
    }
    ASSERT_EQ(0, o.exitCode) << o.output;
    const double most = largestDifference(o.ours, o.peer);
    EXPECT_GE(most, 0) << "ours " << shape(o.ours) << ", OpenJPEG's " << shape(o.peer);
    EXPECT_LE(most, s.tolerance);
    if (s.grok && hasTool("grk_decompress")) {
        const double grok = largestDifference(o.ours, peerPicture(dir, "grk_decompress"));
        EXPECT_GE(grok, 0) << "Grok refuses it or differs in shape";
        EXPECT_LE(grok, s.tolerance);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Jp2CodestreamShapes, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                             std::string n;
                             for (const char* c = info.param.name; *c; ++c)
                                 n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return n;
                         });

// A codestream cut inside its last tile-part decodes the packets it holds
// and warns naming the tile and the first packet missing. One tile, LRCP,
// three layers of 3 x 5 packets each, SOP on: cut where the first packet of
// layer 2 starts, it holds exactly layers 0 and 1, which opj_decompress -l 2
// gives from the whole file; cut inside that packet's data, the picture lies
// no farther from the two-layer one than the whole picture does.
TEST(Jp2CodestreamShapesCut, DecodesWhatItHoldsWithAWarningNamingThePacket) {
    if (!hasTool("opj_compress") || !hasTool("opj_decompress"))
        GTEST_SKIP() << "OpenJPEG tools come from scripts/install-deps.sh";
    ScopedTempDir dir;
    const Bytes whole = edit::write(openJpeg(dir, 331, 241, "-n 5 -r 10,3,1 -p LRCP -SOP"));
    writeFile(dir.file("in.j2k"), whole);
    const cv::Mat full = peerPicture(dir, "opj_decompress");
    auto two =
        runCommand("opj_decompress -l 2 -i " + dir.file("in.j2k") + " -o " + dir.file("two.png"));
    ASSERT_EQ(0, two.exitCode) << two.output;
    const cv::Mat twoLayers = cv::imread(dir.file("two.png"), cv::IMREAD_UNCHANGED);
    const unsigned char sop30[] = {0xFF, 0x91, 0x00, 0x04, 0x00, 30};
    const auto at = std::search(whole.begin(), whole.end(), std::begin(sop30), std::end(sop30));
    ASSERT_NE(whole.end(), at);
    const size_t layer2 = static_cast<size_t>(at - whole.begin());
    // Inside the data of layer 2's first packet of more than 200 bytes.
    size_t inside = layer2;
    for (size_t next = layer2; inside == layer2 && next < whole.size();) {
        const size_t from = next;
        next = edit::markerAt(whole, from + 2, 0x91);
        if (next - from > 200) inside = from + 100;
    }
    const struct {
        size_t cut;
        const char* said;
        double most;  // from the two-layer picture
    } rows[] = {
        {layer2,
         "tile 0, packet of component 0, resolution 0, precinct 0, layer 2, its header at byte", 0},
        {inside, "tile 0: the data ends inside the packet of component",
         largestDifference(full, twoLayers)},
    };
    for (const auto& row : rows) {
        const Outcome o = decodeBoth(dir, Bytes(whole.begin(), whole.begin() + row.cut), "in.j2k");
        ASSERT_EQ(0, o.exitCode) << o.output;
        EXPECT_NE(std::string::npos, o.output.find("warning")) << o.output;
        EXPECT_NE(std::string::npos, o.output.find(row.said)) << o.output;
        const double most = largestDifference(o.ours, twoLayers);
        EXPECT_GE(most, 0) << shape(o.ours);
        EXPECT_LE(most, row.most) << "cut at byte " << row.cut;
    }
}

// A tile the cut data never reaches is told, and left black.
TEST(Jp2CodestreamShapesCut, TilesTheDataNeverReachesAreNamed) {
    if (!hasTool("opj_compress")) GTEST_SKIP() << "opj_compress missing";
    ScopedTempDir dir;
    const edit::Codestream cs = openJpeg(dir, 331, 241, "-n 4 -t 166,241");
    const Bytes whole = edit::write(cs);
    writeFile(dir.file("in.j2k"), Bytes(whole.begin(), whole.end() - cs.parts[1].body.size() - 16));
    auto run =
        runCommand(toolPath() + " jp2 decode " + dir.file("in.j2k") + " " + dir.file("out.png"));
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("1 of the 2 tiles (tile 1) has no tile-part"))
        << run.output;
    const cv::Mat ours = cv::imread(dir.file("out.png"), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(331, ours.cols);
    EXPECT_EQ(0, cv::countNonZero(ours.colRange(166, 331).reshape(1)));
}

// A cut single-tile picture of 10-bit samples goes to the PNG writer row by
// row as it is decoded: a 4048 x 6000 RGB picture (291 MB as planes of
// samples) decodes in under half that, measured by /usr/bin/time with
// AddressSanitizer's quarantine of freed blocks kept small. Its samples are
// zeros, so opj_compress codes it in seconds; the cut leaves every packet of
// the last components missing.
TEST(Jp2CodestreamShapesCut, AHugeSingleTileGoesOutRowByRowInBoundedMemory) {
    if (!hasTool("opj_compress") || !hasTool("/usr/bin/time"))
        GTEST_SKIP() << "opj_compress or /usr/bin/time missing";
    ScopedTempDir dir;
    writeFile(dir.file("zeros.raw"), Bytes(size_t{4048} * 6000 * 3 * 2, 0));
    auto made = runCommand("opj_compress -i " + dir.file("zeros.raw") + " -o " +
                           dir.file("whole.jp2") + " -F 4048,6000,3,10,u -p RPCL -n 10");
    ASSERT_EQ(0, made.exitCode) << made.output;
    std::filesystem::remove(dir.file("zeros.raw"));
    const Bytes whole = readFile(dir.path() / "whole.jp2");
    ASSERT_GT(whole.size(), 20u);
    writeFile(dir.file("cut.jp2"), Bytes(whole.begin(), whole.end() - 14));
    auto run = runCommand(
        "ASAN_OPTIONS=$ASAN_OPTIONS:quarantine_size_mb=1 /usr/bin/time -f "
        "'peak %M KB' " +
        toolPath() + " jp2 decode " + dir.file("cut.jp2") + " " + dir.file("out.png"));
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("warning")) << run.output;
    const size_t at = run.output.find("peak ");
    ASSERT_NE(std::string::npos, at) << run.output;
    EXPECT_LT(std::stoull(run.output.substr(at + 5)), 145000u) << run.output;
    const cv::Mat out = cv::imread(dir.file("out.png"), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(4048, out.cols);
    ASSERT_EQ(6000, out.rows);
    double low = 0, high = 0;
    cv::minMaxLoc(out.reshape(1), &low, &high);
    EXPECT_EQ(low, high) << "a picture of zeros decodes to one grey";
}

// The transcoder moves headers gathered in descending Z order as the decoder
// reads them: its output opens in OpenJPEG as the input does.
TEST(Jp2CodestreamShapesTranscode, HeadersInDescendingSegmentsAreMovedInZOrder) {
    if (!hasTool("opj_compress") || !hasTool("opj_decompress"))
        GTEST_SKIP() << "OpenJPEG tools come from scripts/install-deps.sh";
    for (const bool ppm : {true, false}) {
        ScopedTempDir dir;
        writeFile(dir.file("in.j2k"), gathered(dir, ppm, 15));
        const cv::Mat wanted = peerPicture(dir, "opj_decompress");
        auto run = runCommand(toolPath() + " jp2 transcode " + dir.file("in.j2k") + " " +
                              dir.file("out.j2k") + " --progression RLCP");
        ASSERT_EQ(0, run.exitCode) << run.output;
        std::filesystem::rename(dir.file("out.j2k"), dir.file("in.j2k"));
        EXPECT_EQ(0, largestDifference(wanted, peerPicture(dir, "opj_decompress")))
            << (ppm ? "PPM" : "PPT");
    }
}

}  // namespace
}  // namespace jp2_codestream_shapes_test
