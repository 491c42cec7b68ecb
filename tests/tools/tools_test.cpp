// The command-line host and the sample-photo program, run as processes.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <vector>

#include "test_support.h"

namespace {

using paperon::test::CommandResult;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;

// Built once before the tests run. Names in the unnamed namespace stay visible to the end of the
// source, so the last test, which stands after it, can use this and kSample too.
const std::string kPaperon = paperon::test::toolPath();
const std::string kSample =
    paperon::test::configuredPath("PAPERON_SAMPLE_TOOL",
                                  paperon::test::buildDir() / "tools" / "paperon-sample")
        .string();

// Single quotes make the shell take spaces, $ and * as they are. A single quote inside s would end
// the quoting early, so s must hold none.
std::string shellQuoted(const std::string& s) { return "'" + s + "'"; }

// The exit code starts at -1, a value no shell exit status (0 to 255) can equal, so a result that
// was never filled in does not pass for a success.
struct SplitResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The bytes go into the string unchanged, line ends included, so callers can compare whole outputs
// exactly.
std::string readText(const std::string& path) {
    auto bytes = paperon::test::readFile(path);
    return {bytes.begin(), bytes.end()};
}

// Runs the command once, keeping standard output and standard error apart.
SplitResult runSplit(const std::string& command) {
    // A fresh folder for this call keeps two runs from mixing their captures. It has to live until
    // both files have been read into strings below.
    ScopedTempDir dir;
    SplitResult result;
    // The redirections stand inside the braces, so they belong to the command itself, and the
    // group's status is that command's status. The shell needs the semicolon before the closing
    // brace. The redirections follow the last word, so command should be one simple command: in a
    // pipeline only the last part would be captured.
    result.exitCode =
        runCommand("{ " + command + " >" + dir.file("out") + " 2>" + dir.file("err") + "; }")
            .exitCode;
    result.out = readText(dir.file("out"));
    result.err = readText(dir.file("err"));
    return result;
}

// Standard error is dropped inside the braces, so an exact comparison sees standard output alone.
// A command that fails with a message therefore shows here only by its exit code.
CommandResult stdoutOf(const std::string& command) {
    return runCommand("{ " + command + " 2>/dev/null; }");
}

TEST(PaperonTool, HelpAndVersion) {
    auto help = stdoutOf(kPaperon + " --help");
    EXPECT_EQ(0, help.exitCode);
    EXPECT_NE(std::string::npos, help.output.find("usage: paperon COMMAND"));
    // The line break and the two spaces tie the match to an entry at the start of a line in the
    // command list; the word info inside a sentence would not do.
    EXPECT_NE(std::string::npos, help.output.find("\n  info "));
    EXPECT_NE(std::string::npos, help.output.find("paperon COMMAND --help"));
    auto version = stdoutOf(kPaperon + " --version");
    EXPECT_EQ(0, version.exitCode);
    // The whole output is compared, so a new version number has to be changed here as well.
    EXPECT_EQ("paperon 0.1.0\n", version.output);
}

TEST(PaperonTool, EveryCommandAnswersHelpWithItsUsage) {
    for (const char* command : {"info", "detect", "straighten", "jbig2", "jp2", "pdf", "mrc"}) {
        auto help = stdoutOf(kPaperon + " " + command + " --help");
        EXPECT_EQ(0, help.exitCode) << command;
        // Position 0 means the help begins with the usage. A missing usage gives npos, which is
        // not 0 and fails too. The space after the command keeps a longer name with the same
        // beginning from matching.
        EXPECT_EQ(0u, help.output.find(std::string("usage: paperon ") + command + " "))
            << command << ": " << help.output;
    }
}

// What a help says of the inputs taken and the defaults, read across its
// wrapped lines: the spellings a scan folder gives, what --reduce and
// --region of jp2 decode do without them.
TEST(PaperonTool, HelpsNameTheInputsTakenAndTheDefaults) {
    // The phrases are written with single spaces and no line breaks, the form the help is brought
    // into below, so wrapping the help at other words does not break the test.
    const struct {
        const char* command;
        std::vector<const char*> says;
    } rows[] = {
        {"scan --help",
         {"a PNG, JPEG, TIFF or PNM file",
          "a folder gives its .jpg, .jpeg, .png, .tif and .tiff "
          "files, in small or capital letters, in name order"}},
        {"jp2 decode --help",
         {"--reduce N decode at 1/2^N of the full size, 0-31 (default 0: the full size)",
          "--region x,y,w,h decode only this rectangle of the (reduced) image (default: the whole "
          "image)"}},
    };
    for (const auto& row : rows) {
        auto help = stdoutOf(kPaperon + " " + row.command);
        EXPECT_EQ(0, help.exitCode) << row.command;
        std::string text;
        // Folds a run of spaces and line breaks into one space and drops those at the start. A
        // blank is added only when the text so far is not empty and does not end in a space; a
        // line break is stored as a space, so the same check covers both. For example "PNG,\n
        // JPEG" becomes "PNG, JPEG".
        for (char c : help.output)
            if (!(c == ' ' || c == '\n') || (!text.empty() && text.back() != ' '))
                text += c == '\n' ? ' ' : c;
        for (const char* words : row.says)
            EXPECT_NE(std::string::npos, text.find(words)) << row.command << ": " << help.output;
    }
}

TEST(PaperonTool, InfoDescribesAnImageMadeByImageMagick) {
    ASSERT_TRUE(paperon::test::hasTool("convert"));
    ScopedTempDir dir;
    ASSERT_EQ(0, runCommand("convert -size 64x48 xc:'rgb(10,20,30)' -type TrueColor " +
                            shellQuoted(dir.file("c.png")))
                     .exitCode);
    // Only black and white occur in this picture, so info is expected to call it bitonal with 1
    // bit per channel although convert is asked for 8. The gradient below has grays in between and
    // has to stay gray at 8 bits.
    ASSERT_EQ(0, runCommand("convert -size 40x30 xc:black -fill white -draw 'rectangle 5,5 20,20' "
                            "-type Grayscale -depth 8 " +
                            shellQuoted(dir.file("b.png")))
                     .exitCode);
    ASSERT_EQ(0, runCommand("convert -size 40x30 gradient: -type Grayscale -depth 8 " +
                            shellQuoted(dir.file("g.png")))
                     .exitCode);

    // No density is given to convert above, so the 300 x 300 dpi expected here is what info
    // answers for such a picture.
    auto colour = stdoutOf(kPaperon + " info " + shellQuoted(dir.file("c.png")));
    EXPECT_EQ(0, colour.exitCode);
    EXPECT_EQ("file: " + dir.file("c.png") +
                  "\nwidth: 64\nheight: 48\nchannels: 3\nbits per channel: 8\ncolour space: RGB\n"
                  "bitonal: no\nresolution: 300 x 300 dpi\npages: 1\n",
              colour.output);

    // The json member holds only what follows the file name, closing brace included, because the
    // same text is expected for two files with different names.
    struct Case {
        const char* name;
        std::string json;
        const char* pnm;  // the same samples as PNM, which info reads as the PNG
    };
    const Case cases[] = {
        {"c.png",
         "\"width\": 64, \"height\": 48, \"channels\": 3, \"bitsPerChannel\": 8, \"colorspace\": "
         "\"RGB\", \"bitonal\": false, \"resolution\": [300, 300], \"pages\": 1}",
         "c.ppm"},
        {"b.png",
         "\"width\": 40, \"height\": 30, \"channels\": 1, \"bitsPerChannel\": 1, \"colorspace\": "
         "\"bitonal\", \"bitonal\": true, \"resolution\": [300, 300], \"pages\": 1}",
         "b.pbm"},
        {"g.png",
         "\"width\": 40, \"height\": 30, \"channels\": 1, \"bitsPerChannel\": 8, \"colorspace\": "
         "\"gray\", \"bitonal\": false, \"resolution\": [300, 300], \"pages\": 1}",
         "g.pgm"},
    };
    for (const Case& c : cases) {
        // The PNM is made from the PNG, and its extension selects the kind: .ppm for colour, .pbm
        // for black and white, .pgm for gray.
        ASSERT_EQ(0, runCommand("convert " + shellQuoted(dir.file(c.name)) + " " +
                                shellQuoted(dir.file(c.pnm)))
                         .exitCode);
        for (const char* name : {c.name, c.pnm}) {
            auto r = stdoutOf(kPaperon + " info --json " + shellQuoted(dir.file(name)));
            EXPECT_EQ(0, r.exitCode) << name;
            // Comparing the whole line fixes the order of the keys, the spacing and the single
            // line break at the end, not just the values.
            EXPECT_EQ("{\"file\": \"" + dir.file(name) + "\", " + c.json + "\n", r.output) << name;
        }
    }
}

TEST(PaperonTool, ErrorsAreOneLineOnStandardErrorWithANonZeroExit) {
    ScopedTempDir dir;
    // A file that exists but holds only the four letters "note", to tell an unreadable picture
    // from a missing one.
    paperon::test::writeFile(dir.file("notes.txt"), {'n', 'o', 't', 'e'});
    struct Case {
        std::string args;
        int exitCode;
        std::string message;
    };
    // Exit code 2 is for a wrong command line, and its message points to the help; 1 is for a
    // proper command whose file cannot be used. Neither a.png nor b.png is created here, so those
    // rows also show that the arguments are refused before a missing file is reported.
    const Case cases[] = {
        {"", 2, "paperon: no command given (try 'paperon --help')\n"},
        {"frobnicate", 2, "paperon: unknown command 'frobnicate' (try 'paperon --help')\n"},
        {"info", 2, "paperon info: no image given (see 'paperon info --help')\n"},
        {"info a.png b.png", 2,
         "paperon info: more than one image given (see 'paperon info --help')\n"},
        {"info --xml a.png", 2,
         "paperon info: unknown option '--xml' (see 'paperon info --help')\n"},
        {"info " + shellQuoted(dir.file("missing.png")), 1,
         "paperon: info: " + dir.file("missing.png") + " does not exist\n"},
        {"info " + shellQuoted(dir.file("notes.txt")), 1,
         "paperon: info: " + dir.file("notes.txt") +
             " is not a PNG, JPEG, TIFF or PNM image that can be read\n"},
    };
    for (const Case& c : cases) {
        auto r = runSplit(kPaperon + " " + c.args);
        EXPECT_EQ(c.exitCode, r.exitCode) << c.args;
        EXPECT_EQ(c.message, r.err) << c.args;
        EXPECT_EQ("", r.out) << c.args;
    }
}

TEST(SampleTool, WritesAPagePhotoThatPaperonAndImageMagickRead) {
    ScopedTempDir dir;
    std::string photo = dir.file("sample.jpg");
    auto made = stdoutOf(kSample + " " + shellQuoted(photo));
    ASSERT_EQ(0, made.exitCode) << made.output;
    // The corners are x,y pairs in pixels, going clockwise from the top left of the page.
    EXPECT_NE(std::string::npos, made.output.find("corners: 468,112 1148,158 1204,1090 402,1062"));

    auto identify = runCommand("identify -format '%m %w %h' " + shellQuoted(photo));
    EXPECT_EQ("JPEG 1600 1200", identify.output);
    auto info = stdoutOf(kPaperon + " info --json " + shellQuoted(photo));
    EXPECT_NE(std::string::npos,
              info.output.find("\"width\": 1600, \"height\": 1200, \"channels\": 3"));

    // The page is lighter than the table around it.
    cv::Mat gray = cv::imread(photo, cv::IMREAD_GRAYSCALE);
    // imread reports failure by an empty matrix, and reading a pixel of that would be invalid, so
    // the test has to stop here.
    ASSERT_FALSE(gray.empty());
    // at takes the row first, so this is x 800, y 600, inside the corners printed above. The next
    // pixel, x 100, lies left of the leftmost corner at 402 and so on the table. Limits instead of
    // exact values leave room for JPEG losses.
    EXPECT_GT(gray.at<unsigned char>(600, 800), 200);
    EXPECT_LT(gray.at<unsigned char>(600, 100), 120);

    // The same split of exit codes as in paperon: 2 when the output name is not given, 1 when the
    // file cannot be written because its folder does not exist.
    EXPECT_EQ(2, runCommand(kSample).exitCode);
    EXPECT_EQ(1, runCommand(kSample + " " + shellQuoted(dir.file("missing/sample.jpg"))).exitCode);
}

}  // namespace

// Every command and sub-command, and the two helper programs, answer --help
// (or -h) with their usage first, and no line of any help is wider than a
// terminal of 80 columns.
TEST(PaperonTool, EveryHelpStartsWithTheUsageAndFitsEightyColumns) {
    const std::string scene =
        (paperon::test::buildDir() / "tools" / "scene" / "paperon-scene").string();
    // The table is kept by hand, so a new command is covered only once it has a row. A usage is
    // just the expected beginning. Some sub-commands answer with a usage shared with others: "jpm
    // render" begins with that of "jpm info".
    const struct {
        std::string command, usage;
    } rows[] = {
        {kPaperon + " --help", "usage: paperon COMMAND"},
        {kPaperon + " info --help", "usage: paperon info IMAGE"},
        {kPaperon + " detect -h", "usage: paperon detect PHOTO"},
        {kPaperon + " straighten --help", "usage: paperon straighten PHOTO"},
        {kPaperon + " jbig2 --help", "usage: paperon jbig2 "},
        {kPaperon + " jbig2 encode --help", "usage: paperon jbig2 encode IN.pbm OUT"},
        {kPaperon + " jbig2 decode --help", "usage: paperon jbig2 decode IN OUT"},
        {kPaperon + " jp2 --help", "usage: paperon jp2 "},
        {kPaperon + " jp2 encode --help", "usage: paperon jp2 encode IN OUT"},
        {kPaperon + " jp2 decode --help", "usage: paperon jp2 decode IN OUT"},
        {kPaperon + " jp2 transcode --help", "usage: paperon jp2 transcode IN OUT"},
        {kPaperon + " pdf --help", "usage: paperon pdf "},
        {kPaperon + " pdf info --help", "usage: paperon pdf info FILE"},
        {kPaperon + " pdf show --help", "usage: paperon pdf show FILE OBJ"},
        {kPaperon + " pdf pages --help", "usage: paperon pdf pages FILE"},
        {kPaperon + " pdf rewrite --help", "usage: paperon pdf rewrite IN OUT"},
        {kPaperon + " pdf outline --help", "usage: paperon pdf outline IN"},
        {kPaperon + " pdf attachments --help", "usage: paperon pdf attachments IN"},
        {kPaperon + " pdf pdfa --help", "usage: paperon pdf pdfa FILE"},
        {kPaperon + " mrc --help", "usage: paperon mrc segment"},
        {kPaperon + " mrc segment --help", "usage: paperon mrc segment"},
        {kPaperon + " jpm --help", "usage: paperon jpm info"},
        {kPaperon + " jpm render --help", "usage: paperon jpm info"},
        {kPaperon + " compress --help", "usage: paperon compress PAGE..."},
        {kPaperon + " render --help", "usage: paperon render IN.pdf"},
        {kPaperon + " recompress --help", "usage: paperon recompress IN.pdf"},
        {kPaperon + " live --help", "usage: paperon live "},
        {kPaperon + " scan --help", "usage: paperon scan "},
        {kPaperon + " list --help", "usage: paperon list"},
        {kPaperon + " rename --help", "usage: paperon rename OLD NEW"},
        {kPaperon + " delete --help", "usage: paperon delete NAME"},
        {kPaperon + " open --help", "usage: paperon open NAME"},
        {kPaperon + " screens --help", "usage: paperon screens "},
        {kSample + " --help", "usage: paperon-sample OUT.jpg"},
        {scene + " -h", "usage: paperon-scene OUT.jpg"},
    };
    for (const auto& row : rows) {
        // Keeping the streams apart proves that the help goes to standard output, and leaves the
        // error text for the failure message.
        const SplitResult help = runSplit(row.command);
        EXPECT_EQ(0, help.exitCode) << row.command << ": " << help.err;
        EXPECT_EQ(0u, help.out.find(row.usage)) << row.command << ": " << help.out;
        size_t start = 0;
        // Walks the help line by line. An empty help skips the loop, but has already failed the
        // usage check above.
        while (start < help.out.size()) {
            size_t end = help.out.find('\n', start);
            // The last line may lack a line break; it then ends with the text. For "ab\ncd" the
            // ends are 2 and 5, both widths are 2, and start goes from 0 to 3 to 6, which is past
            // the size of 5 and stops the loop.
            if (end == std::string::npos) end = help.out.size();
            // The line break is not counted, so exactly 80 passes and 81 fails. The width is in
            // bytes, so a character outside ASCII counts as more than one column.
            EXPECT_LE(end - start, 80u)
                << row.command << ": " << help.out.substr(start, end - start);
            start = end + 1;
        }
    }
}
