// paperon mrc segment: a page in, five PNG files out at the sizes the layers
// have (mask full size, layers reduced by 3, thumbnail and preview by the
// factors that fit 256 and 1024 pixels); bad input is one line on standard
// error with a non-zero exit and leaves no file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace mrc_command_test {

using paperon::test::runCommand;

namespace {

// Read once before the tests run and put at the front of each command line below.
const std::string kTool = paperon::test::toolPath();

// A binary PNM page (P5 grey or P6 colour) of light paper with dark bars.
void WritePage(const std::string& path, int width, int height, bool colour) {
    // P6 stores three samples for each pixel and P5 one. The pushing loop uses the same count, so
    // the data is as long as the header promises.
    const int channels = colour ? 3 : 1;
    // A maximum of 255 means one byte per sample, and the single newline after it ends the header,
    // so pixel bytes must follow at once.
    std::string header = std::string(colour ? "P6" : "P5") + "\n" + std::to_string(width) + " " +
                         std::to_string(height) + "\n255\n";
    std::vector<unsigned char> bytes(header.begin(), header.end());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Ink falls in the second of every three bands of 12 rows, in alternate cells 9 pixels
            // wide, on the left half only. Pixel x=9, y=12 is ink (12/12=1, 9/9=1); x=0, y=12 is
            // paper.
            const bool ink = (y / 12) % 3 == 1 && (x / 9) % 2 == 1 && x < width / 2;
            for (int c = 0; c < channels; ++c)
                bytes.push_back(static_cast<unsigned char>(ink ? 20 + 10 * c : 235 - 15 * c));
        }
    paperon::test::writeFile(path, bytes);
}

// The defaults match no expected layer, so a PNG that could not be read shows up as failed size
// and colour comparisons.
struct PngHeader {
    uint32_t width = 0, height = 0;
    int colour_type = -1;  // 0 grey, 2 RGB
};

PngHeader ReadHeader(const std::filesystem::path& path) {
    const auto bytes = paperon::test::readFile(path);
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PngHeader h;
    // 33 bytes are the 8-byte signature plus a whole IHDR chunk: length 4, type 4, data 13, CRC 4.
    // The size test must come first, because the later ones read up to byte 15 without checking.
    if (bytes.size() < 33 || !std::equal(kSignature, kSignature + 8, bytes.begin()) ||
        std::string(bytes.begin() + 12, bytes.begin() + 16) != "IHDR")
        return h;
    // PNG stores its numbers with the high byte first: 00 00 04 4C gives 1100.
    auto be32 = [&](size_t at) {
        return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 |
               uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
    };
    // IHDR's data starts at 16, after the signature, the chunk's length and its type. Width and
    // height take four bytes each, then bit depth at 24 and colour type at 25.
    h.width = be32(16);
    h.height = be32(20);
    h.colour_type = bytes[25];
    return h;
}

struct Expected {
    const char* name;
    uint32_t width, height;
    bool colour;
};

TEST(MrcCommand, SegmentWritesFivePngsAtTheLayerSizes) {
    paperon::test::ScopedTempDir dir;
    // 1100 x 460: thumbnail factor ceil(1100/256) = 5, preview factor ceil(1100/1024) = 2.
    for (bool colour : {true, false}) {
        SCOPED_TRACE(colour ? "colour page" : "grey page");
        const std::string page = dir.file(colour ? "page.ppm" : "page.pgm");
        WritePage(page, 1100, 460, colour);
        const std::filesystem::path out = dir.path() / (colour ? "colour" : "grey");
        // The output gets a folder of its own, apart from the page, so the count of names below
        // sees only what the command wrote.
        std::filesystem::create_directory(out);
        auto run = runCommand(kTool + " mrc segment " + page + " " + out.string());
        ASSERT_EQ(0, run.exitCode) << run.output;
        // Sizes round up: 1100/3 gives 367 and 460/3 gives 154. The thumbnail is 1100/5 by 460/5
        // and the preview 1100/2 by 460/2. The mask stays grey even for a colour page.
        const Expected expected[] = {{"mask", 1100, 460, false},
                                     {"foreground", 367, 154, colour},
                                     {"background", 367, 154, colour},
                                     {"thumbnail", 220, 92, colour},
                                     {"preview", 550, 230, colour}};
        for (const Expected& e : expected) {
            SCOPED_TRACE(e.name);
            const PngHeader h = ReadHeader(out / (std::string(e.name) + ".png"));
            EXPECT_EQ(e.width, h.width);
            EXPECT_EQ(e.height, h.height);
            EXPECT_EQ(e.colour ? 2 : 0, h.colour_type);
        }
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(out))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(5u, names.size()) << "no temporary file is left behind";
    }
}

TEST(MrcCommand, ModeFourWritesNoForeground) {
    paperon::test::ScopedTempDir dir;
    const std::string page = dir.file("page.pgm");
    // Reduced by 3 and rounded up, 300 x 200 becomes the 100x67 looked for in the output below.
    WritePage(page, 300, 200, false);
    // Mode 4 finds no text, so there is no foreground layer to write.
    auto run = runCommand(kTool + " mrc segment " + page + " " + dir.path().string() +
                          " --mode 4 --dpi 150");
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "mask.png"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "foreground.png"));
    EXPECT_NE(std::string::npos, run.output.find("background.png 100x67"));
}

TEST(MrcCommand, RefusalsAreOneLineWithNonZeroExit) {
    paperon::test::ScopedTempDir dir;
    const std::string page = dir.file("page.pgm");
    WritePage(page, 40, 30, false);
    const std::string out = dir.path().string();
    // Each row spoils one thing and keeps the rest valid, so the message can be tied to that one
    // mistake. The second row passes the page itself as the output folder.
    const struct {
        std::string arguments;
        std::string message;
    } cases[] = {
        {"segment " + dir.file("missing.pgm") + " " + out, "missing.pgm does not exist"},
        {"segment " + page + " " + page, "page.pgm is not a folder"},
        {"segment " + page + " " + out + " --mode 5", "bad value for --mode"},
        {"segment " + page + " " + out + " --dpi 0", "bad value for --dpi"},
        {"segment " + page + " " + out + " --sensitivity 101", "bad value for --sensitivity"},
        {"segment " + page + " " + out + " --sensitivity", "--sensitivity needs a value"},
        {"segment " + page, "expected PAGE and OUTDIR"},
        {"segment " + page + " " + out + " --colour", "unknown option --colour"},
        {"split " + page, "unknown sub-command"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        auto run = runCommand(kTool + " mrc " + c.arguments);
        EXPECT_NE(0, run.exitCode);
        EXPECT_NE(std::string::npos, run.output.find(c.message)) << run.output;
        // All rows share one folder, so a mask written by any of them would also fail the rows
        // after it.
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "mask.png"));
    }
    // A missing output folder is made, once the page has been read.
    auto made = runCommand(kTool + " mrc segment " + page + " " + dir.file("new/layers"));
    EXPECT_EQ(0, made.exitCode) << made.output;
    // Both new and layers were absent, so the command has to make nested folders and not just the
    // last one.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "new" / "layers" / "mask.png"));
    // A page that cannot be decoded leaves no folder behind.
    const std::string notes = "not a picture\n";
    // The name ends in .png but the content is text, so the file exists and the failure comes from
    // decoding it.
    paperon::test::writeFile(dir.file("notes.png"), {notes.begin(), notes.end()});
    auto unread =
        runCommand(kTool + " mrc segment " + dir.file("notes.png") + " " + dir.file("left"));
    EXPECT_EQ(1, unread.exitCode) << unread.output;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "left"));
    auto help = runCommand(kTool + " mrc segment --help");
    EXPECT_EQ(0, help.exitCode);
    EXPECT_NE(std::string::npos, help.output.find("usage: paperon mrc segment PAGE OUTDIR"));
}

}  // namespace

}  // namespace mrc_command_test
