// Limits a file's numbers reach are the file's fault, not a lack of memory:
// recompress keeps such an image as it is, says why in its line, and recodes
// the others; render names the image and the limit in its failure line.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "classic_pdf.h"
#include "command_test_support.h"
#include "test_support.h"

namespace recompress_limits_command_test {

namespace {

namespace fs = std::filesystem;
using paperon::test::linesOf;
using paperon::test::runCommand;

const std::string kTool = paperon::test::toolPath();

std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// 300 x 300 grey samples, a gradient with a little noise: JPEG 2000 codes it
// far smaller than its 90000 raw bytes.
std::string SoundSamples() {
    std::string samples(300 * 300, '\0');
    uint32_t noise = 1;
    for (size_t y = 0; y < 300; ++y)
        for (size_t x = 0; x < 300; ++x) {
            noise = noise * 1103515245u + 12345u;
            samples[y * 300 + x] = static_cast<char>((x * y / 7 + (noise >> 29)) & 0xFF);
        }
    return samples;
}

std::string GreyImage(uint64_t width, uint64_t height, const std::string& samples) {
    return "<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
           std::to_string(height) + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Length " +
           std::to_string(samples.size()) + " >>\nstream\n" + samples + "\nendstream";
}

// One page painting the images 4, 5, ... with the paint matrices given.
std::string Page(const std::vector<std::string>& images, const std::vector<std::string>& matrices) {
    std::string names, content;
    for (size_t i = 0; i < images.size(); ++i) {
        names += " /Im" + std::to_string(i) + " " + std::to_string(4 + i) + " 0 R";
        content += "q " + matrices[i] + " cm /Im" + std::to_string(i) + " Do Q\n";
    }
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject <<" + names +
            " >> >> /Contents " + std::to_string(4 + images.size()) + " 0 R >>",
    };
    objects.insert(objects.end(), images.begin(), images.end());
    objects.push_back(pdftest::StreamObject(content));
    return pdftest::ClassicFile(objects);
}

bool HasLineWith(const std::string& output, const std::string& start, const std::string& part) {
    for (const std::string& line : linesOf(output))
        if (line.rfind(start, 0) == 0 && line.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace

TEST(RecompressLimits, AnImageDeclaredTooLargeIsKeptAndTheOthersRecoded) {
    ASSERT_TRUE(fs::exists(kTool)) << kTool;
    paperon::test::ScopedTempDir dir;
    const fs::path in = dir.path() / "huge.pdf", out = dir.path() / "out.pdf";
    // 99999 x 99999 samples declared over 200 bytes.
    Write(in, Page({GreyImage(300, 300, SoundSamples()),
                    GreyImage(99999, 99999, std::string(200, '\xc8'))},
                   {"100 0 0 100 0 0", "50 0 0 50 100 100"}));
    const auto run = runCommand(kTool + " recompress " + Quote(in) + " " + Quote(out));
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_TRUE(HasLineWith(run.output, "image 4: 90000 -> ", " bytes (1 layer)")) << run.output;
    EXPECT_TRUE(HasLineWith(run.output, "image 5: 200 bytes kept: ",
                            "its 99999 x 99999 pixels are more than the engine decodes"))
        << run.output;
    EXPECT_TRUE(HasLineWith(run.output, "images 2, replaced 1;", "")) << run.output;
    EXPECT_EQ(std::string::npos, run.output.find("memory")) << run.output;

    const auto check = runCommand("qpdf --check " + Quote(out));
    EXPECT_EQ(0, check.exitCode) << check.output;
    // The sound image is JPEG 2000 now; the other is the file's own.
    const auto list = runCommand("pdfimages -list " + Quote(out));
    EXPECT_TRUE(HasLineWith(list.output, "   1     0 image     300   300  gray    1   8  jpx", ""))
        << list.output;
    EXPECT_TRUE(
        HasLineWith(list.output, "   1     1 image   99999 99999  gray    1   8  image", ""))
        << list.output;
}

// Any image the engine could not decode is kept with the engine's own reason
// on its line, not only the one declared too large.
TEST(RecompressLimits, AnUndecodableImageIsKeptWithTheEnginesReason) {
    ASSERT_TRUE(fs::exists(kTool)) << kTool;
    paperon::test::ScopedTempDir dir;
    const fs::path in = dir.path() / "jpx.pdf", out = dir.path() / "out.pdf";
    // 5000 bytes of noise behind JPXDecode: no codestream and no JP2 box.
    std::string noise(5000, '\0');
    uint32_t state = 7;
    for (char& c : noise) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    Write(in, Page({"<< /Type /XObject /Subtype /Image /Width 300 /Height 300 /ColorSpace "
                    "/DeviceGray /BitsPerComponent 8 /Filter /JPXDecode /Length 5000 >>\nstream\n" +
                    noise + "\nendstream"},
                   {"100 0 0 100 0 0"}));
    const auto run = runCommand(kTool + " recompress " + Quote(in) + " " + Quote(out));
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_TRUE(HasLineWith(run.output, "image 4: 5000 bytes kept: its JPEG 2000 data: ", ""))
        << run.output;
    EXPECT_EQ(0, runCommand("qpdf --check " + Quote(out)).exitCode);
}

TEST(RecompressLimits, RenderNamesTheImageAndTheLimit) {
    ASSERT_TRUE(fs::exists(kTool)) << kTool;
    paperon::test::ScopedTempDir dir;
    const std::string sound = GreyImage(300, 300, SoundSamples());
    const struct {
        const char* name;
        std::string file;
        const char* reason;
        long status;
    } cases[] = {
        // Corners 5 x 10^12 points out, beyond the placement's coordinates.
        {"placed.pdf", Page({sound}, {"10000000000000 0 0 100 -5000000000000 0"}),
         "Page 1: image 4 cannot be drawn: its paint matrix places it beyond the coordinates "
         "the engine can place.",
         -9102},
        {"huge.pdf", Page({GreyImage(99999, 99999, std::string(200, '\xc8'))}, {"100 0 0 100 0 0"}),
         "Image 4: its 99999 x 99999 pixels are more than the engine decodes", -9101},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path in = dir.path() / c.name, out = dir.path() / "out.png";
        Write(in, c.file);
        const auto run = runCommand(kTool + " render " + Quote(in) + " 1 " + Quote(out));
        EXPECT_EQ(1, run.exitCode) << run.output;
        const std::vector<std::string> lines = linesOf(run.output);
        ASSERT_EQ(1u, lines.size()) << run.output;
        EXPECT_NE(std::string::npos, lines[0].find(c.name)) << run.output;
        const size_t reason = lines[0].find(c.reason);
        EXPECT_NE(std::string::npos, reason) << run.output;
        EXPECT_LT(reason, lines[0].find("(engine status " + std::to_string(c.status) + ")"))
            << run.output;
        EXPECT_FALSE(fs::exists(out));
    }
}

}  // namespace recompress_limits_command_test
