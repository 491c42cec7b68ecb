// What the photo commands say on standard error and print on standard output
// for inputs a person hands them: images cut short or damaged (PNG, JPEG, TIFF
// with the directory first or last, G4 TIFF, PPM and PBM), run through every
// command that reads them, each answered by exactly one line that names the
// file and the reason; names that hold a newline or a tab, printed escaped;
// and the scan's pages from PNM files and from folders of every spelling of
// the image extensions.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "command_test_support.h"
#include "test_support.h"

namespace image_messages_command_test {

namespace {

namespace fs = std::filesystem;
using paperon::test::linesOf;
using paperon::test::readFile;
using paperon::test::runCommand;
using paperon::test::writeFile;
using Bytes = std::vector<unsigned char>;

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

struct ToolRun {
    int exitCode;
    std::string out, err;
};

// `arguments` are quoted words already; standard output and standard error apart.
ToolRun RunTool(const paperon::test::ScopedTempDir& home, const std::string& arguments) {
    const std::string out = home.file("stdout.txt");
    auto result =
        runCommand("{ PAPERON_HOME=" + Quote(home.path().string()) + " " +
                   paperon::test::toolPath() + " " + arguments + " 2>&1 >" + Quote(out) + "; }");
    Bytes printed = readFile(out);
    return {result.exitCode, std::string(printed.begin(), printed.end()), result.output};
}

// A little-endian TIFF of one strip with its directory first, as scanners
// write them, so that a file cut inside the strip keeps its directory.
// `claimed` is the strip's byte count the directory states.
Bytes TiffFile(uint32_t width, uint32_t height, uint16_t bits, uint16_t samples,
               uint16_t compression, uint16_t photometric, const Bytes& strip, uint32_t claimed) {
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    const uint32_t entries = 12, resolution = 8 + 2 + 12 * entries + 4, data = resolution + 16;
    const Entry table[entries] = {
        {256, 4, width},       {257, 4, height},         {258, 3, bits},
        {259, 3, compression}, {262, 3, photometric},    {273, 4, data},
        {277, 3, samples},     {278, 4, height},         {279, 4, claimed},
        {282, 5, resolution},  {283, 5, resolution + 8}, {296, 3, 2},
    };
    Bytes file = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put = [&file](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) file.push_back(static_cast<unsigned char>(value >> 8 * i));
    };
    put(entries, 2);
    for (const Entry& e : table) {
        put(e.tag, 2), put(e.type, 2), put(1, 4);
        put(e.value, e.type == 3 ? 2 : 4);
        if (e.type == 3) put(0, 2);
    }
    put(0, 4);
    for (uint32_t part : {400u, 1u, 400u, 1u}) put(part, 4);
    file.insert(file.end(), strip.begin(), strip.end());
    return file;
}

Bytes Cut(const Bytes& bytes, size_t percent) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() * percent / 100));
}

Bytes Encoded(const std::string& extension, const cv::Mat& picture) {
    Bytes bytes;
    EXPECT_TRUE(cv::imencode(extension, picture, bytes)) << extension;
    return bytes;
}

Bytes Pnm(const char* magic, int width, int height, const Bytes& samples) {
    std::string header = std::string(magic) + "\n" + std::to_string(width) + " " +
                         std::to_string(height) + (magic[1] == '4' ? "\n" : "\n255\n");
    Bytes file(header.begin(), header.end());
    file.insert(file.end(), samples.begin(), samples.end());
    return file;
}

struct BadInput {
    const char* name;
    Bytes bytes;
    // What the line says of every kind of reader: the format and how it fails.
    std::vector<const char*> reason;
};

class ImageMessages : public ::testing::Test {
  protected:
    // A real scan, shrunk, as PNG, JPEG and TIFF; strips and PNM samples made here.
    static void SetUpTestSuite() {
        scans_ = new paperon::test::ScopedTempDir();
        ASSERT_NO_FATAL_FAILURE(paperon::test::writeSmallScans(*scans_, 240, {"scan.png"}));
        page_ = new cv::Mat(cv::imread(scans_->file("scan.png")));
        ASSERT_FALSE(page_->empty());
    }
    static void TearDownTestSuite() {
        delete page_;
        delete scans_;
    }

    std::vector<BadInput> badInputs() const {
        const cv::Mat& page = *page_;
        Bytes png = Encoded(".png", page), jpeg = Encoded(".jpg", page);
        Bytes tiff = Encoded(".tif", page);
        Bytes damaged = png;
        std::memset(damaged.data() + damaged.size() / 2, 0xA5, 64);
        Bytes rgb(size_t{64} * 48 * 3);
        for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>(i * 7);
        // A white G4 page: one vertical-mode bit a row, then the end-of-block code.
        Bytes white(6, 0xFF);
        white.insert(white.end(), {0x00, 0x10, 0x01});
        const Bytes noise = {0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00};
        Bytes grey(size_t{64} * 48, 90), bits(size_t{8} * 48, 0x5A);
        return {
            {"cut.png", Cut(png, 40), {"PNG", "end"}},
            {"damaged.png", damaged, {"PNG"}},
            {"cut.jpg", Cut(jpeg, 33), {"the JPEG data ends early"}},
            {"cut-directory-last.tif", Cut(tiff, 50), {"the TIFF data ends early"}},
            {"cut-directory-first.tif",
             TiffFile(64, 48, 8, 3, 1, 2, Cut(rgb, 30), static_cast<uint32_t>(rgb.size())),
             {"the TIFF data ends early", "got"}},
            {"cut-g4.tif",
             TiffFile(64, 48, 1, 1, 4, 0, Cut(white, 50), static_cast<uint32_t>(white.size() + 40)),
             {"the TIFF data ends early", "got"}},
            {"damaged-g4.tif", TiffFile(64, 48, 1, 1, 4, 0, noise, 9), {"bad TIFF data"}},
            {"cut.ppm", Cut(Pnm("P6", 64, 48, rgb), 50), {"ends before"}},
            {"cut.pgm", Cut(Pnm("P5", 64, 48, grey), 50), {"ends before"}},
            {"cut.pbm", Cut(Pnm("P4", 64, 48, bits), 50), {"ends before"}},
            // A name of two lines is printed on one.
            {"two\nlines\t.jpg", Cut(jpeg, 33), {"the JPEG data ends early"}},
        };
    }

    static paperon::test::ScopedTempDir* scans_;
    static cv::Mat* page_;
    paperon::test::ScopedTempDir home_, dir_;
};
paperon::test::ScopedTempDir* ImageMessages::scans_ = nullptr;
cv::Mat* ImageMessages::page_ = nullptr;

// The line names the file with its control characters escaped.
std::string Shown(const std::string& name) {
    std::string shown;
    for (char c : name) shown += c == '\n' ? "\\n" : c == '\t' ? "\\t" : std::string(1, c);
    return shown;
}

TEST_F(ImageMessages, EveryCommandAnswersACutOrDamagedImageWithOneLine) {
    struct Command {
        const char* line;     // {IN} and {OUT} in place of the paths
        const char* output;   // OUT's extension; "" for a folder
        const char* reads;    // the extensions it takes; "" for every image
        const char* refusal;  // what it says of another format
    } const commands[] = {
        {"info {IN}", ".txt", "", ""},
        {"detect {IN}", ".txt", "", ""},
        {"straighten {IN} -o {OUT}", ".png", "", ""},
        {"compress {IN} -o {OUT}", ".pdf", "", ""},
        {"mrc segment {IN} {OUT}", "", "", ""},
        {"scan {IN}", ".txt", "", ""},
        {"jp2 encode {IN} {OUT}", ".jp2", ".png .ppm .pgm .pbm", "is not a PNG or PNM file"},
        {"jbig2 encode {IN} {OUT}", ".jb2", ".pbm", "is not a binary PBM (P4) file"},
    };
    const std::string folder = dir_.file("segments");
    fs::create_directories(folder);
    for (const BadInput& input : badInputs()) {
        const std::string in = dir_.file(input.name);
        writeFile(in, input.bytes);
        const std::string extension = fs::path(input.name).extension().string();
        for (const Command& command : commands) {
            SCOPED_TRACE(Shown(input.name) + ": " + command.line);
            const std::string out =
                *command.output ? dir_.file(std::string("out") + command.output) : folder;
            std::string line = command.line;
            line.replace(line.find("{IN}"), 4, Quote(in));
            if (size_t at = line.find("{OUT}"); at != std::string::npos)
                line.replace(at, 5, Quote(out));
            ToolRun run = RunTool(home_, line);
            EXPECT_EQ(1, run.exitCode) << run.err;
            auto lines = linesOf(run.err);
            ASSERT_EQ(1u, lines.size()) << run.err;
            EXPECT_EQ(0u, lines[0].rfind("paperon", 0)) << lines[0];
            EXPECT_NE(std::string::npos, lines[0].find(Shown(in))) << lines[0];
            const bool takes = *command.reads == '\0' ||
                               std::string(command.reads).find(extension) != std::string::npos;
            if (takes)
                for (const char* words : input.reason)
                    EXPECT_NE(std::string::npos, lines[0].find(words)) << lines[0];
            else
                EXPECT_NE(std::string::npos, lines[0].find(command.refusal)) << lines[0];
            EXPECT_FALSE(*command.output && fs::exists(out)) << "a file was written";
            EXPECT_EQ(std::vector<std::string>{}, paperon::test::namesIn(folder));
        }
        fs::remove(in);
    }
    EXPECT_EQ(std::vector<std::string>{}, paperon::test::namesIn(home_.path() / "Documents"));
}

// A name of two lines, as a download or another program may leave it: every
// line printed about it stays one line.
TEST_F(ImageMessages, NamesWithControlCharactersArePrintedEscaped) {
    const std::string photo = dir_.file("two\nlines\t.png");
    cv::Mat small;
    cv::resize(*page_, small, cv::Size(120, 120 * page_->rows / page_->cols));
    ASSERT_TRUE(cv::imwrite(photo, small));
    const std::string shown = Shown(photo);

    ToolRun info = RunTool(home_, "info " + Quote(photo));
    ASSERT_EQ(0, info.exitCode) << info.err;
    EXPECT_EQ("file: " + shown, linesOf(info.out).front());

    ToolRun scan = RunTool(home_, "scan --images --name Two " + Quote(photo));
    ASSERT_EQ(0, scan.exitCode) << scan.err;
    const std::vector<std::string> lines = linesOf(scan.out);
    ASSERT_EQ(5u, lines.size()) << scan.out;
    EXPECT_EQ("page 1: " + shown, lines[0]);
    // One image is saved without page progress; its page is counted all the same.
    EXPECT_EQ("saving \"Two\"", lines[2]);
    EXPECT_EQ("  saved page 1 of 1", lines[3]);
    EXPECT_EQ((home_.path() / "Documents" / "Two.jpg").string(), lines[4]);

    // A picture of one flat grey holds no page.
    const std::string flat = dir_.file("flat\n.png");
    ASSERT_TRUE(cv::imwrite(flat, cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(128))));
    ToolRun detect = RunTool(home_, "detect " + Quote(flat));
    EXPECT_EQ(3, detect.exitCode);
    EXPECT_EQ("", detect.out);
    EXPECT_EQ("paperon detect: no page found in " + Shown(flat) + "\n", detect.err);
    ToolRun straighten =
        RunTool(home_, "straighten " + Quote(flat) + " -o " + Quote(dir_.file("p.png")));
    EXPECT_EQ(3, straighten.exitCode);
    EXPECT_EQ(1u, linesOf(straighten.err).size()) << straighten.err;
    EXPECT_NE(std::string::npos, straighten.err.find(Shown(flat))) << straighten.err;
}

// scan reads PNM files as the other commands do, and a folder gives its images
// under every spelling of their extensions, in name order.
TEST_F(ImageMessages, ScanTakesPnmFilesAndEverySpellingOfTheExtensions) {
    cv::Mat small;
    cv::resize(*page_, small, cv::Size(120, 120 * page_->rows / page_->cols));
    cv::Mat grey;
    cv::cvtColor(small, grey, cv::COLOR_BGR2GRAY);
    const std::string photos = dir_.file("photos");
    fs::create_directories(photos);
    const char* names[] = {"a.JPEG", "b.TIFF", "c.Png", "d.jpeg", "e.Tif", "f.JPG"};
    for (const char* name : names) {
        // Written under the small letters of its extension, then renamed.
        std::string extension = fs::path(name).extension().string();
        for (char& c : extension)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::string written = dir_.file("picture" + extension);
        ASSERT_TRUE(cv::imwrite(written, small)) << name;
        fs::rename(written, fs::path(photos) / name);
    }
    writeFile(fs::path(photos) / "notes.txt", Bytes{'n', 'o'});
    ToolRun folder = RunTool(home_, "scan --name Folder " + Quote(photos));
    ASSERT_EQ(0, folder.exitCode) << folder.err;
    EXPECT_EQ("", folder.err);
    std::vector<std::string> pages;
    for (const std::string& line : linesOf(folder.out))
        if (line.rfind("page ", 0) == 0) pages.push_back(fs::path(line).filename().string());
    EXPECT_EQ(std::vector<std::string>(std::begin(names), std::end(names)), pages) << folder.out;

    struct Pnm {
        const char* name;
        cv::Mat picture;
    } const pnms[] = {{"page.ppm", small}, {"page.pgm", grey}, {"page.pbm", grey > 128}};
    for (const Pnm& pnm : pnms) {
        SCOPED_TRACE(pnm.name);
        const std::string path = dir_.file(pnm.name);
        ASSERT_TRUE(cv::imwrite(path, pnm.picture));
        ToolRun scan = RunTool(home_, "scan --images " + Quote(path));
        EXPECT_EQ(0, scan.exitCode) << scan.err;
        EXPECT_EQ("", scan.err);
        EXPECT_NE(std::string::npos, scan.out.find("  saved page 1 of 1\n")) << scan.out;
    }
}

}  // namespace

}  // namespace image_messages_command_test
