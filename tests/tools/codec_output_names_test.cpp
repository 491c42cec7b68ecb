// The codec commands write the format OUT's name says: a name they can write
// gets that format (checked by its first bytes, and for pictures by reading
// them back), any other name is refused with the list of names the command
// writes, and nothing is left under it.
#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "test_support.h"

namespace codec_output_names_test {

namespace {

using paperon::test::readFile;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;
using paperon::test::writeFile;

// Two tests share one fixture: SetUpTestSuite builds small pictures in memory, writes them to a
// temporary folder and has the tool encode them, and both tests then run the tool on those files
// through at() and run(). The first walks a table of command, input, output name and options, and
// compares either the first bytes written or the refusal text. The second decodes and compares
// pixels. The tests write under names other than the shared inputs, so neither depends on the
// other having run.
const std::string kTool = paperon::test::toolPath();

// Builds a binary PNM of w x h pixels with n samples each: n is 1 with magic P5 and 3 with P6. The
// samples are computed, so every run gets the same picture. The i / 61 * 11 term shifts the
// pattern every 61 bytes: byte 61 is 2257 + 11 = 2268, stored as 220.
std::vector<unsigned char> pnm(const std::string& magic, unsigned w, unsigned h, unsigned n) {
    const std::string head = magic + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    std::vector<unsigned char> bytes(head.begin(), head.end());
    for (unsigned i = 0; i < w * h * n; ++i)
        bytes.push_back(static_cast<unsigned char>((i * 37 + i / 61 * 11) & 0xFF));
    return bytes;
}

// A 45 x 23 bitonal page with a frame and a diagonal, as P4.
std::vector<unsigned char> pbm() {
    // P4 rows are padded to whole bytes: 45 pixels need (45 + 7) / 8 = 6 bytes, which hold 48
    // bits.
    const unsigned w = 45, h = 23, stride = (w + 7) / 8;
    const std::string head = "P4\n45 23\n";
    std::vector<unsigned char> bytes(head.begin(), head.end());
    for (unsigned y = 0; y < h; ++y)
        for (unsigned b = 0; b < stride; ++b) {
            unsigned char v = 0;
            for (unsigned bit = 0; bit < 8; ++bit) {
                const unsigned x = b * 8 + bit;
                // x < w keeps the three padding bits of each row at 0. The line x == 2 * y runs
                // from corner to corner, since the last row, y = 22, gives x = 44 = w - 1. The
                // highest bit of a byte is its leftmost pixel.
                if (x < w && (y == 0 || y == h - 1 || x == 0 || x == w - 1 || x == 2 * y))
                    v |= static_cast<unsigned char>(0x80 >> bit);
            }
            bytes.push_back(v);
        }
    return bytes;
}

bool startsWith(const std::vector<unsigned char>& bytes, const std::string& prefix) {
    // The length test must come first, because std::equal reads as many bytes as the prefix has.
    // The cast matters for prefixes such as 0x89, which would be negative where char is signed and
    // never equal the byte.
    return bytes.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                      [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
}

const std::string kPng = "\x89PNG\r\n\x1a\n";
const std::string kCodestream = "\xFF\x4F\xFF\x51";
// The explicit length 8 is needed because the text starts with zero bytes. Without it the string
// would be empty, and startsWith would accept any file.
const std::string kBoxed = std::string("\0\0\0\x0CjP  ", 8);
const std::string kJbig2 = "\x97JB2";
const std::string kJp2Names = ".jp2, .jpx, .jpf, .j2k, .j2c or .jpc";

// Holds the folder and the encoded inputs that the tests share, made once for the suite. Paths go
// into the command line unquoted, so the folder's path must hold no spaces.
class CodecOutputNames : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Comes first because at() reads dir_. The pictures must then be written before the encode
        // runs that read them.
        dir_ = new ScopedTempDir;
        writeFile(at("grey.pgm"), pnm("P5", 31, 17, 1));
        writeFile(at("colour.ppm"), pnm("P6", 31, 17, 3));
        writeFile(at("page.pbm"), pbm());
        ASSERT_EQ(0, run("jp2 encode " + at("colour.ppm") + " " + at("colour.jp2")).exitCode);
        ASSERT_EQ(0, run("jp2 encode " + at("grey.pgm") + " " + at("grey.j2k")).exitCode);
        ASSERT_EQ(0, run("jbig2 encode " + at("page.pbm") + " " + at("page.jb2")).exitCode);
    }
    static void TearDownTestSuite() { delete dir_; }
    static std::string at(const std::string& name) { return dir_->file(name); }
    static paperon::test::CommandResult run(const std::string& arguments) {
        return runCommand(kTool + " " + arguments);
    }
    static ScopedTempDir* dir_;
};
ScopedTempDir* CodecOutputNames::dir_ = nullptr;

TEST_F(CodecOutputNames, WrittenFormatFollowsTheNameOrTheNameIsRefused) {
    struct Case {
        std::string command, in, out, options;
        std::string magic;  // empty: refused, naming `names`
        std::string names;
    };
    // Extensions count in either case, as y.J2C and d.PNG show. The list a refusal must show
    // depends on the row: --format j2c narrows it to the codestream names, and a colour picture
    // decoded to .pgm gets a list without .pgm. Grey decoded to .ppm is accepted and must come out
    // as P6.
    const Case cases[] = {
        {"jp2 encode", "colour.ppm", "y.png", "", "", kJp2Names},
        {"jp2 encode", "colour.ppm", "y.pgm", "--lossless", "", kJp2Names},
        {"jp2 encode", "colour.ppm", "y", "", "", kJp2Names},
        {"jp2 encode", "colour.ppm", "y.j2k", "", kCodestream, ""},
        {"jp2 encode", "colour.ppm", "y.J2C", "", kCodestream, ""},
        {"jp2 encode", "colour.ppm", "y.jp2", "", kBoxed, ""},
        {"jp2 encode", "colour.ppm", "y.jpx", "", kBoxed, ""},
        {"jp2 encode", "colour.ppm", "y.jp2", "--format j2c", "", ".j2k, .j2c or .jpc"},
        {"jp2 encode", "colour.ppm", "y.j2k", "--format jpx", "", ".jp2, .jpx or .jpf"},
        {"jp2 transcode", "colour.jp2", "t.j2k", "", kCodestream, ""},
        {"jp2 transcode", "grey.j2k", "t.jpx", "", kBoxed, ""},
        {"jp2 transcode", "colour.jp2", "t.ppm", "", "", kJp2Names},
        {"jp2 decode", "colour.jp2", "d.png", "", kPng, ""},
        {"jp2 decode", "colour.jp2", "d.ppm", "", "P6\n", ""},
        {"jp2 decode", "colour.jp2", "d.pnm", "", "P6\n", ""},
        {"jp2 decode", "grey.j2k", "d.pgm", "", "P5\n", ""},
        {"jp2 decode", "grey.j2k", "d.ppm", "", "P6\n", ""},
        {"jp2 decode", "colour.jp2", "d.pgm", "", "", ".ppm, .pnm or .png"},
        {"jp2 decode", "colour.jp2", "d.jp2", "", "", ".png, .pgm, .ppm or .pnm"},
        {"jp2 decode", "colour.jp2", "d.tif", "", "", ".png, .pgm, .ppm or .pnm"},
        {"jbig2 decode", "page.jb2", "d.pbm", "", "P4\n", ""},
        {"jbig2 decode", "page.jb2", "d.PNG", "", kPng, ""},
        {"jbig2 decode", "page.jb2", "d.pgm", "", "", ".pbm, .pnm or .png"},
        {"jbig2 decode", "page.jb2", "d.jb2", "", "", ".pbm, .pnm or .png"},
        {"jbig2 encode", "page.pbm", "e.jbig2", "", kJbig2, ""},
        {"jbig2 encode", "page.pbm", "e.pdf", "", "%PDF-", ""},
        {"jbig2 encode", "page.pbm", "e.png", "", "", ".jb2, .jbig2 or .pdf"},
        {"jbig2 encode", "page.pbm", "e.pdf", "--format file", "", ".jb2 or .jbig2"},
        {"jbig2 encode", "page.pbm", "e.jb2", "--format pdf", "", ".pdf"},
    };
    for (const Case& c : cases) {
        const std::string out = at(c.out);
        // Rows reuse output names: y.j2k is written by one row and refused by a later one with
        // --format jpx. A file left by the earlier row would fail the check that a refusal leaves
        // nothing.
        std::filesystem::remove(out);
        const std::string line = c.command + " " + at(c.in) + " " + out + " " + c.options;
        auto result = run(line);
        // A refusal is exit code 1, also where --format contradicts the extension, and its message
        // must hold both the usable names and the full output path.
        if (c.magic.empty()) {
            EXPECT_EQ(1, result.exitCode) << line << "\n" << result.output;
            EXPECT_NE(std::string::npos, result.output.find(c.names)) << line << "\n"
                                                                      << result.output;
            EXPECT_NE(std::string::npos, result.output.find(out)) << line << "\n" << result.output;
            EXPECT_FALSE(std::filesystem::exists(out)) << line;
        } else {
            EXPECT_EQ(0, result.exitCode) << line << "\n" << result.output;
            EXPECT_TRUE(startsWith(readFile(out), c.magic)) << line;
        }
    }
}

// The same picture under every picture name: the pixels of PNG, PPM and PNM
// agree with one another and with the lossless original.
TEST_F(CodecOutputNames, EveryPictureNameHoldsTheSamePixels) {
    // Lossless coding is what allows the comparison below to demand a difference of exactly 0.
    ASSERT_EQ(
        0,
        run("jp2 encode " + at("colour.ppm") + " " + at("lossless.jp2") + " --lossless").exitCode);
    // IMREAD_UNCHANGED keeps the file's own channels and depth; the default would turn everything
    // into 8-bit colour and hide a wrong type.
    const cv::Mat original = cv::imread(at("colour.ppm"), cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(original.empty());
    for (const char* name : {"p.png", "p.ppm", "p.pnm"}) {
        ASSERT_EQ(0, run("jp2 decode " + at("lossless.jp2") + " " + at(name)).exitCode) << name;
        const cv::Mat back = cv::imread(at(name), cv::IMREAD_UNCHANGED);
        // Size and type are asserted before the norm, since cv::norm throws on matrices that do
        // not match. NORM_INF is the largest single difference, so one wrong sample is enough to
        // fail.
        ASSERT_EQ(original.size(), back.size()) << name;
        ASSERT_EQ(original.type(), back.type()) << name;
        EXPECT_EQ(0, cv::norm(original, back, cv::NORM_INF)) << name;
    }
    // A bitonal page: PNG black where the PBM has 1.
    const std::vector<unsigned char> page = pbm();
    // Decodes the file SetUpTestSuite encoded with default options, so the check below also
    // requires that default to keep every pixel.
    ASSERT_EQ(0, run("jbig2 decode " + at("page.jb2") + " " + at("page.png")).exitCode);
    const cv::Mat png = cv::imread(at("page.png"), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(cv::Size(45, 23), png.size());
    ASSERT_EQ(CV_8UC1, png.type());
    // These must follow pbm(): its header "P4\n45 23\n" is 9 bytes long and each row takes 6.
    // Changing the page size there means changing both numbers and the expected Size above.
    const size_t header = 9, stride = 6;
    for (int y = 0; y < png.rows; ++y)
        for (int x = 0; x < png.cols; ++x) {
            // Picks one pixel's bit out of the packed page. For x = 10, y = 5, on the diagonal, it
            // is byte 9 + 5 * 6 + 1 = 40 shifted right by 7 - 2 = 5, which gives 1 and so 0 in the
            // PNG.
            const bool black = page[header + y * stride + x / 8] >> (7 - x % 8) & 1;
            ASSERT_EQ(black ? 0 : 255, png.at<uint8_t>(y, x)) << x << "," << y;
        }
}

}  // namespace

}  // namespace codec_output_names_test
