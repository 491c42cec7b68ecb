// paperon jbig2 encode: a PBM page becomes a JBIG2 file that jbig2dec decodes
// to the same pixels, a page stream, or a PDF that qpdf accepts; bad input is
// one line on standard error with a non-zero exit.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

using paperon::test::runCommand;

namespace {

// Goes into the shell commands below without quotes, as do the paths of the temporary folder, so
// neither may hold spaces or other characters the shell acts on.
const std::string kTool = paperon::test::toolPath();

// The pixel rows of a P4 file (header of three tokens).
std::vector<unsigned char> pixels(const std::vector<unsigned char>& pbm, size_t rowBytes) {
    // The pixels are counted from the end of the file, so the header need not be parsed and its
    // length does not matter. Despite its name, rowBytes is the size of all rows together, not of
    // one. A file shorter than that gives an empty result.
    if (pbm.size() < rowBytes) return {};
    return std::vector<unsigned char>(pbm.end() - static_cast<long>(rowBytes), pbm.end());
}

// Both fields stay -1 when the script's line cannot be read. A peak of -1 would pass a check for
// "less than 200", so runMeasured itself fails the test in that case.
struct MeasuredRun {
    int exitCode = -1;
    long peakMegabytes = -1;
};

// The tool run with `arguments` (its output dropped) under a small Python
// process of its own, whose wait4 gives the tool's own peak.
MeasuredRun runMeasured(const std::string& arguments) {
    const std::string python = paperon::test::pythonWith("os");
    EXPECT_FALSE(python.empty());
    // The tool's output and errors go to /dev/null, which leaves the printed line as the sole text
    // on standard output. AddressSanitizer's quarantine is kept at 16 MB, as freed blocks held
    // there would count towards the peak. Linux gives ru_maxrss in kilobytes, so 150000 is printed
    // as 146. A tool killed by a signal shows as a negative exit code.
    const std::string measure =
        "import os, sys\n"
        "pid = os.posix_spawn(sys.argv[1], sys.argv[1:], dict(os.environ, "
        "ASAN_OPTIONS='quarantine_size_mb=16:detect_leaks=0'), file_actions=[\n"
        "    (os.POSIX_SPAWN_OPEN, 1, '/dev/null', os.O_WRONLY, 0),\n"
        "    (os.POSIX_SPAWN_OPEN, 2, '/dev/null', os.O_WRONLY, 0)])\n"
        "_, status, usage = os.wait4(pid, 0)\n"
        "print(os.waitstatus_to_exitcode(status), usage.ru_maxrss // 1024)\n";
    // The script stands in double quotes for the shell, so it may use single quotes but no double
    // quotes or dollar signs. With -c, sys.argv[1] is the tool's path and the arguments follow it.
    auto result = runCommand(python + " -c \"" + measure + "\" " + kTool + " " + arguments);
    MeasuredRun run;
    // Both numbers have to be read; a Python error in place of the line gives fewer than 2 and
    // shows its text here.
    EXPECT_EQ(2, std::sscanf(result.output.c_str(), "%d %ld", &run.exitCode, &run.peakMegabytes))
        << result.output;
    return run;
}

}  // namespace

TEST(Jbig2Command, EncodesInEveryFormat) {
    if (!paperon::test::hasTool("jbig2dec") || !paperon::test::hasTool("qpdf"))
        GTEST_SKIP() << "jbig2dec and qpdf come from scripts/install-deps.sh";
    paperon::test::ScopedTempDir dir;
    ASSERT_EQ(0, runCommand("convert -size 203x61 xc:white -fill black -draw 'circle 60,30 80,50' "
                            "-draw 'rectangle 120,5 190,20' " +
                            dir.file("page.pbm"))
                     .exitCode);
    // PBM rows are padded to whole bytes: 203 pixels take (203 + 7) / 8 = 26 bytes, and 61 rows
    // make 1586.
    const size_t rowBytes = (203 + 7) / 8 * 61;
    auto original = pixels(paperon::test::readFile(dir.path() / "page.pbm"), rowBytes);
    // The same page is coded with the default options, with another template and with MMR, and has
    // to come back unchanged each time. The rounds share their file names, so the exit codes are
    // asserted before the pixels are compared: otherwise a failed round could be judged by the
    // files of the one before.
    for (const std::string options : {"", " --template 2", " --mmr"}) {
        auto made = runCommand(kTool + " jbig2 encode " + dir.file("page.pbm") + " " +
                               dir.file("page.jb2") + options);
        ASSERT_EQ(0, made.exitCode) << made.output;
        ASSERT_EQ(0, runCommand("jbig2dec -q -t pbm -o " + dir.file("back.pbm") + " " +
                                dir.file("page.jb2"))
                         .exitCode);
        EXPECT_EQ(original, pixels(paperon::test::readFile(dir.path() / "back.pbm"), rowBytes))
            << options;
    }
    // A page stream has no file header, being meant for embedding in a PDF, so jbig2dec needs -e
    // to read it.
    ASSERT_EQ(0, runCommand(kTool + " jbig2 encode " + dir.file("page.pbm") + " " +
                            dir.file("stream.jb2") + " --format pdf-stream")
                     .exitCode);
    ASSERT_EQ(0, runCommand("jbig2dec -q -e -t pbm -o " + dir.file("stream.pbm") + " " +
                            dir.file("stream.jb2"))
                     .exitCode);
    EXPECT_EQ(original, pixels(paperon::test::readFile(dir.path() / "stream.pbm"), rowBytes));
    ASSERT_EQ(0, runCommand(kTool + " jbig2 encode " + dir.file("page.pbm") + " " +
                            dir.file("page.pdf") + " --format pdf")
                     .exitCode);
    // This checks the structure of the PDF; its pixels are not compared here.
    EXPECT_EQ(0, runCommand("qpdf --check " + dir.file("page.pdf")).exitCode);
}

TEST(Jbig2Command, CodesTextWithSymbols) {
    if (!paperon::test::hasTool("jbig2dec"))
        GTEST_SKIP() << "jbig2dec comes from scripts/install-deps.sh";
    paperon::test::ScopedTempDir dir;
    // The two words are repeated so that the same letter shapes occur many times, which gives
    // symbol coding something to share.
    ASSERT_EQ(
        0, runCommand("convert -size 400x60 xc:white -font DejaVu-Sans -pointsize 22 -fill black "
                      "-annotate +5+35 'minimum maximum minimum maximum' -monochrome " +
                      dir.file("text.pbm"))
               .exitCode);
    // (400 + 7) / 8 = 50 bytes a row, times 60 rows: 3000 bytes.
    const size_t rowBytes = (400 + 7) / 8 * 60;
    auto original = pixels(paperon::test::readFile(dir.path() / "text.pbm"), rowBytes);
    for (const std::string options : {" --symbols", " --lossy"}) {
        auto made = runCommand(kTool + " jbig2 encode " + dir.file("text.pbm") + " " +
                               dir.file("text.jb2") + options);
        ASSERT_EQ(0, made.exitCode) << made.output;
        ASSERT_EQ(0, runCommand("jbig2dec -q -t pbm -o " + dir.file("back.pbm") + " " +
                                dir.file("text.jb2"))
                         .exitCode);
        auto back = pixels(paperon::test::readFile(dir.path() / "back.pbm"), rowBytes);
        // The loop below indexes both pictures by the size of one, so they have to be equally long
        // before it runs.
        ASSERT_EQ(original.size(), back.size());
        size_t differing = 0, ink = 0;
        for (size_t k = 0; k < back.size(); ++k) {
            // The exclusive or leaves a one for each pixel that differs: 1100 against 1010 gives
            // 0110, so two pixels. A set bit is black in a PBM, so the count on the next line is
            // the ink of the original.
            differing += static_cast<size_t>(__builtin_popcount(original[k] ^ back[k]));
            ink += static_cast<size_t>(__builtin_popcount(original[k]));
        }
        // --symbols has to give back each pixel, while --lossy may swap similar shapes. Its limit
        // is measured against the ink and not the page area, which is mostly white: with 2000
        // black pixels, at most 199 may differ.
        if (options == " --symbols")
            EXPECT_EQ(0u, differing) << "lossless symbol coding";
        else
            EXPECT_LT(differing, ink / 10) << "lossy symbol coding moves a little ink";
    }
}

TEST(Jbig2Command, RefusesBadInputAndOptions) {
    paperon::test::ScopedTempDir dir;
    // Declares 9 x 9 pixels, which take 2 bytes a row and 18 in all, but holds a single byte of
    // them.
    paperon::test::writeFile(dir.path() / "short.pbm", {'P', '4', '\n', '9', ' ', '9', '\n', 0});
    // Declares 999999 x 999999 pixels, about 125 GB at 125000 bytes a row, with one byte of data
    // behind it. It has to be refused without trusting the declared size.
    paperon::test::writeFile(dir.path() / "huge.pbm", {'P', '4', ' ', '9', '9', '9', '9', '9', '9',
                                                       ' ', '9', '9', '9', '9', '9', '9', '\n', 0});
    // Exit code 1 stands for a file that cannot be used, 2 for a command line that cannot be. The
    // rows with a wrong option name the short file too and still expect 2, so the option has to be
    // judged before the file's own fault is reported.
    const std::pair<std::string, int> cases[] = {
        {"jbig2 encode " + dir.file("missing.pbm") + " " + dir.file("o"), 1},
        {"jbig2 encode " + dir.file("short.pbm") + " " + dir.file("o"), 1},
        {"jbig2 encode " + dir.file("huge.pbm") + " " + dir.file("o"), 1},
        {"jbig2 encode " + dir.file("short.pbm") + " " + dir.file("o") + " --template 4", 2},
        {"jbig2 encode " + dir.file("short.pbm") + " " + dir.file("o") + " --format tiff", 2},
        {"jbig2 squash a b", 2},
    };
    for (const auto& [arguments, code] : cases) {
        auto result = runCommand(kTool + " " + arguments + " 2>&1");
        EXPECT_EQ(code, result.exitCode) << arguments << "\n" << result.output;
        // A refused run must not leave an output file behind, not even an empty one. The cases
        // share the name "o", so one left by an earlier case would fail the later ones too.
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "o")) << arguments;
    }
}

TEST(Jbig2Command, DecodesFilesAndPageStreams) {
    if (!paperon::test::hasTool("convert"))
        GTEST_SKIP() << "imagemagick comes from scripts/install-deps.sh";
    paperon::test::ScopedTempDir dir;
    ASSERT_EQ(0, runCommand("convert -size 203x61 xc:white -fill black -draw 'circle 60,30 80,50' "
                            "-draw 'rectangle 120,5 190,20' " +
                            dir.file("page.pbm"))
                     .exitCode);
    const size_t rowBytes = (203 + 7) / 8 * 61;
    auto original = pixels(paperon::test::readFile(dir.path() / "page.pbm"), rowBytes);
    // The page stream has to stay last: page.jb2 is written anew in each round, and the part after
    // the loop cuts up the stream that the last round leaves.
    for (const std::string options :
         {" --format file", " --format file --mmr --template 3", " --format pdf-stream"}) {
        ASSERT_EQ(0, runCommand(kTool + " jbig2 encode " + dir.file("page.pbm") + " " +
                                dir.file("page.jb2") + options)
                         .exitCode);
        // The decoder is not told the format: the same command has to read files with a header and
        // bare page streams.
        auto decoded = runCommand(kTool + " jbig2 decode " + dir.file("page.jb2") + " " +
                                  dir.file("back.pbm") + " 2>&1");
        ASSERT_EQ(0, decoded.exitCode) << options << "\n" << decoded.output;
        auto back = paperon::test::readFile(dir.path() / "back.pbm");
        // rfind with position 0 asks whether the text starts with the header. "P4\n203 61\n" is
        // exactly 10 bytes long, so this compares the whole header, which pixels() skips.
        EXPECT_EQ(0, std::string(back.begin(), back.begin() + 10).rfind("P4\n203 61\n", 0));
        EXPECT_EQ(original, pixels(back, rowBytes)) << options;
    }
    // A page stream whose leading segment (the page information, 11 + 19
    // bytes) is kept apart decodes only with it put back in front.
    auto stream = paperon::test::readFile(dir.path() / "page.jb2");
    // Both cuts below are made at byte 30, so the stream has to reach beyond it.
    ASSERT_GT(stream.size(), 30u);
    paperon::test::writeFile(dir.path() / "globals.jb2", {stream.begin(), stream.begin() + 30});
    paperon::test::writeFile(dir.path() / "rest.jb2", {stream.begin() + 30, stream.end()});
    // Without the page information there is no page to draw on, so decoding fails and no picture
    // is written. This also shows that the success with --globals below is owed to that option.
    EXPECT_EQ(1, runCommand(kTool + " jbig2 decode " + dir.file("rest.jb2") + " " +
                            dir.file("split.pbm") + " 2>&1")
                     .exitCode);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "split.pbm"));
    ASSERT_EQ(0, runCommand(kTool + " jbig2 decode " + dir.file("rest.jb2") + " " +
                            dir.file("split.pbm") + " --globals " + dir.file("globals.jb2"))
                     .exitCode);
    EXPECT_EQ(original, pixels(paperon::test::readFile(dir.path() / "split.pbm"), rowBytes));
}

TEST(Jbig2Command, DecodeRefusesBadInput) {
    paperon::test::ScopedTempDir dir;
    // Just the first three bytes of the eight-byte signature that opens a JBIG2 file.
    paperon::test::writeFile(dir.path() / "short.jb2", {0x97, 0x4A, 0x42});
    // A JBIG2 file header and page information of 2^31 - 1 squared pixels.
    paperon::test::writeFile(
        dir.path() / "huge.jb2",
        {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x01, 0,    0,    0,    1,    0,    0,
         0,    0,    48,   0,    1,    0,    0,    0,    19,   0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF,
         0xFF, 0xFF, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0});
    // As for encoding, 1 is for unusable files and 2 for unusable command lines: --globals without
    // its value, no output path, and --mmr, which encode takes but decode does not. These three
    // name the damaged short file as well, so 2 shows that the command line is judged first.
    const std::pair<std::string, int> cases[] = {
        {"jbig2 decode " + dir.file("missing.jb2") + " " + dir.file("o.pbm"), 1},
        {"jbig2 decode " + dir.file("short.jb2") + " " + dir.file("o.pbm"), 1},
        {"jbig2 decode " + dir.file("huge.jb2") + " " + dir.file("o.pbm"), 1},
        {"jbig2 decode " + dir.file("short.jb2") + " " + dir.file("o.pbm") + " --globals", 2},
        {"jbig2 decode " + dir.file("short.jb2"), 2},
        {"jbig2 decode " + dir.file("short.jb2") + " " + dir.file("o.pbm") + " --mmr", 2},
    };
    for (const auto& [arguments, code] : cases) {
        auto result = runCommand(kTool + " " + arguments + " 2>&1");
        EXPECT_EQ(code, result.exitCode) << arguments << "\n" << result.output;
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "o.pbm")) << arguments;
    }
}

// Refusals say which feature stops the decoder and in which segment: streams
// of the shared corpus that use a feature the decoder leaves out, and a
// halftone region whose declared data length (16,777,218) runs past the end
// of the file.
TEST(Jbig2Command, DecodeRefusalsNameTheFeatureAndTheSegment) {
    paperon::test::ScopedTempDir dir;
    const auto corpus = paperon::test::testdata("jbig2-streams");
    auto halftone = paperon::test::readFile(corpus / "bitmap-halftone.jbig2");
    // The size and the byte checked next make sure that the fixed offsets used below still point
    // at the length field; another version of the corpus file stops the test here.
    ASSERT_EQ(573u, halftone.size());
    ASSERT_EQ(194, halftone[367]) << "the data length of the halftone region, segment 2";
    // The length is four bytes, highest first: 01 00 00 02 is 16777216 + 2 = 16,777,218, far more
    // than the 573 bytes of the file. The change is made in memory and saved to the temporary
    // folder, so the shared corpus stays as it is.
    halftone[364] = 0x01, halftone[365] = 0x00, halftone[366] = 0x00, halftone[367] = 0x02;
    paperon::test::writeFile(dir.path() / "cut-halftone.jb2", halftone);
    // Each message has to name the segment's number and the feature in words. Where one segment
    // depends on another, as the symbol dictionary of a text region does, both are named.
    const std::pair<std::string, std::string> cases[] = {
        {(corpus / "bitmap-refine-page.jbig2").string(),
         "Segment 2 is a generic refinement region, which this decoder does not support!"},
        {(corpus / "bitmap-refine.jbig2").string(),
         "Segment 1 is an intermediate generic region (kept to be refined), which this decoder "
         "does not support!"},
        {(corpus / "bitmap-symbol-context-reuse.jbig2").string(),
         "Segment 4, a symbol dictionary of text region segment 5, goes on with the coding "
         "contexts of an earlier one, which this decoder does not support!"},
        {(corpus / "bitmap-initially-unknown-size.jbig2").string(),
         "Segment 1 is a generic region of initially unknown height (it ends after 400 of the "
         "450 rows it declares), which this decoder does not support!"},
        {dir.file("cut-halftone.jb2"), "Data of segment 2 ends before its declared length!"},
    };
    for (const auto& [input, reason] : cases) {
        auto result =
            runCommand(kTool + " jbig2 decode " + input + " " + dir.file("o.pbm") + " 2>&1");
        EXPECT_EQ(1, result.exitCode) << input;
        // The whole output is compared, so the refusal is one line that names the input path as it
        // was given.
        EXPECT_EQ("paperon: jbig2 decode: cannot decode " + input + ": " + reason + "\n",
                  result.output);
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "o.pbm")) << input;
    }
}

// A page header of 0xFFFFFFFF x 0xFFFFFFFF pixels (the height unknown, so
// the page is one row of 512 MB) is refused before a row or the output file
// is made. The tool runs under a small Python process of its own, whose
// wait4 gives the tool's own peak.
TEST(Jbig2Command, HugePageIsRefusedBeforeItsRowIsAllocated) {
    paperon::test::ScopedTempDir dir;
    // The eight bytes of the signature, a byte of flags, and the number of pages, 1, in four
    // bytes.
    std::vector<unsigned char> file = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A,
                                       0x0A, 0x01, 0,    0,    0,    1};
    // Appends one segment to the file, so the order of the calls is the order in the file. The
    // header takes 11 bytes: the number in four, the type, a zero for no segments referred to, the
    // page, and the data length in four. Just the lowest byte of the number and of the length is
    // filled in, so data may be at most 255 bytes.
    auto segment = [&](unsigned char number, unsigned char type, unsigned char page,
                       const std::vector<unsigned char>& data) {
        file.insert(file.end(), {0, 0, 0, number, type, 0, page, 0, 0, 0,
                                 static_cast<unsigned char>(data.size())});
        file.insert(file.end(), data.begin(), data.end());
    };
    // Page information: width and height in four bytes each, highest first, then 11 zero bytes,
    // which makes the 19 bytes of this segment.
    segment(0, 48, 1,
            {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // An 8 x 1 MMR generic region.
    segment(1, 38, 1, {0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0});
    // The end of the page and the end of the file, neither with data. The latter belongs to no
    // page, hence page 0. With them the file is complete, so its size is what there is to refuse.
    segment(2, 49, 1, {});
    segment(3, 51, 0, {});
    paperon::test::writeFile(dir.path() / "huge.jb2", file);
    auto run = runMeasured("jbig2 decode " + dir.file("huge.jb2") + " " + dir.file("o.pbm"));
    EXPECT_EQ(1, run.exitCode);
    // 4294967295 pixels at eight to a byte make 536,870,912 bytes. The limit of 200 MB leaves room
    // for the process itself but not for such a row.
    EXPECT_LT(run.peakMegabytes, 200) << "a row of the declared width is 512 MB";
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "o.pbm"));
    // A second run is needed for the message, since runMeasured drops what the tool prints.
    auto said = runCommand(kTool + " jbig2 decode " + dir.file("huge.jb2") + " " +
                           dir.file("o.pbm") + " 2>&1");
    EXPECT_NE(std::string::npos,
              said.output.find("Page of 4294967295 x 1 pixels exceeds the decoder's limit!"))
        << said.output;
}

// Pages of 1 x 2^31 pixels, whose one-pixel rows take a byte each (2 GB):
// the two hostile files are refused at once, naming the file and the page's
// size in pixels and bytes, without writing anything or taking more memory
// than a small page would; a PBM declaring such a page is not coded either.
TEST(Jbig2Command, PagesTakingMoreBytesThanTheLimitAreRefusedInWords) {
    paperon::test::ScopedTempDir dir;
    const auto hostile = paperon::test::testdata("hostile");
    // The height is 2^31, one more than a signed 32-bit number can hold, so the size has to be
    // worked out in a wider or unsigned type to appear right in the message.
    const std::string tall = "P4\n1 2147483648\n";
    std::vector<unsigned char> pbm(tall.begin(), tall.end());
    // The data of a single row: the highest bit is the row's one pixel, the other seven are
    // padding. The remaining rows are missing, but the message expected below is about the
    // declared size and not about missing data.
    pbm.push_back(0x80);
    paperon::test::writeFile(dir.path() / "tall.pbm", pbm);
    // One pixel still takes a whole byte, so the rows take 1 x 2147483648 bytes, four times the
    // limit of 536870912. A limit on pixels or on width alone would not show this.
    const std::string decoded =
        "Page of 1 x 2147483648 pixels is too large: it takes 2147483648 "
        "bytes, more than the decoder's limit of 536870912!";
    // The line is the complete output expected, without its newline. One of the decode rows writes
    // to a PNG, so the refusal is checked for both kinds of output picture.
    const struct {
        std::string input, output, line;
    } cases[] = {
        {(hostile / "jbig2-page-1x2p31-noregion.jb2").string(), "o.pbm",
         "paperon: jbig2 decode: cannot decode " +
             (hostile / "jbig2-page-1x2p31-noregion.jb2").string() + ": " + decoded},
        {(hostile / "jbig2-page-2p31-high.jb2").string(), "o.png",
         "paperon: jbig2 decode: cannot decode " + (hostile / "jbig2-page-2p31-high.jb2").string() +
             ": " + decoded},
        {dir.file("tall.pbm"), "o.jb2",
         "paperon: " + dir.file("tall.pbm") +
             ": its page of 1 x 2147483648 pixels is too large: it takes 2147483648 bytes, more "
             "than a JBIG2 page may (536870912)"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.input);
        // The output name chooses the command: o.jb2 marks the row to be encoded, the others are
        // decoded.
        const std::string action = k.output == "o.jb2" ? "jbig2 encode " : "jbig2 decode ";
        const std::string arguments = action + k.input + " " + dir.file(k.output);
        auto said = runCommand(kTool + " " + arguments + " 2>&1");
        EXPECT_EQ(1, said.exitCode);
        EXPECT_EQ(k.line + "\n", said.output);
        // The same arguments are run again for the peak alone. The check for an output file comes
        // after both runs and so covers both.
        auto run = runMeasured(arguments);
        EXPECT_EQ(1, run.exitCode);
        EXPECT_LT(run.peakMegabytes, 200) << "the page alone is 2 GB";
        EXPECT_FALSE(std::filesystem::exists(dir.path() / k.output));
    }
}
