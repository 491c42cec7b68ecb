// A failure of each library, through the command that meets it: the line the
// user gets names the file and the library's own reason, not a bare status.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "classic_pdf.h"
#include "command_test_support.h"
#include "test_support.h"

namespace failure_reasons_command_test {

namespace {

namespace fs = std::filesystem;
using paperon::test::runCommand;

const std::string kTool = paperon::test::toolPath();

std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// One page painting an 8x8 grey image, with its page Resources, image
// dictionary and image data as given.
std::string ImagePage(const std::string& resources, const std::string& image,
                      const std::string& data = std::string(64, '\xc8')) {
    const std::string content = "q 100 0 0 100 0 0 cm /Im0 Do Q";
    return pdftest::ClassicFile({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources " + resources +
            " /Contents 5 0 R >>",
        image + "\nstream\n" + data + "\nendstream",
        pdftest::StreamObject(content),
    });
}

const std::string kImage =
    "<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray "
    "/BitsPerComponent 8";
const std::string kResources = "<< /XObject << /Im0 4 0 R >> >>";

// The image page with a number where its page tree's Kids array belongs;
// padded so that the cross-reference offsets still hold.
std::string KidsNotAnArray() {
    std::string file = ImagePage(kResources, kImage + " /Length 64 >>");
    const std::string kids = "/Kids [3 0 R]";
    const size_t at = file.find(kids);
    if (at != std::string::npos) file.replace(at, kids.size(), "/Kids 7      ");
    return file;
}

// The shared file with `count` bytes at `at` set to `value`.
std::string Damaged(const std::string& relative, size_t at, size_t count, char value) {
    std::ifstream in(paperon::test::testdata(relative), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t i = at; i < at + count && i < bytes.size(); ++i) bytes[i] = value;
    return bytes;
}

struct Case {
    const char* name;
    std::string file;        // the input's bytes, written as `input`
    const char* input;       // its name
    std::string command;     // with IN and OUT for the paths
    const char* reason;      // the library's words the failure line holds
    bool fileLimit = false;  // run under a 1-block file size limit
};

std::string Substitute(std::string command, const fs::path& in, const fs::path& out) {
    for (size_t at; (at = command.find("IN")) != std::string::npos;)
        command.replace(at, 2, Quote(in));
    for (size_t at; (at = command.find("OUT")) != std::string::npos;)
        command.replace(at, 3, Quote(out));
    return command;
}

}  // namespace

TEST(FailureReasonsCommand, EachLineNamesTheFileAndTheLibrarysReason) {
    ASSERT_TRUE(fs::exists(kTool)) << kTool;
    std::string j2k = Damaged("jpeg2000-conformance/input/p0_01.j2k", 0, 0, 0);
    {
        const size_t siz = j2k.find("\xff\x51");
        ASSERT_NE(std::string::npos, siz);
        // Lsiz 0x7777: the marker segment runs far past the end of the data.
        j2k[siz + 2] = '\x77';
        j2k[siz + 3] = '\x77';
    }
    // bitmap.jbig2 as an embedded stream, without its file header, its generic
    // region's MMR flag set over arithmetic data.
    const std::string jbig2 = Damaged("jbig2-streams/bitmap.jbig2", 71, 1, '\x01').substr(13);
    const std::vector<Case> cases = {
        {"page XObject entry not a dictionary",
         ImagePage("<< /XObject 7 >>", kImage + " /Length 64 >>"), "xobject.pdf",
         "render IN 1 OUT.png", "XObject or Font resources are not a dictionary"},
        {"page Resources not a dictionary", ImagePage("[1 2]", kImage + " /Length 64 >>"),
         "resources.pdf", "render IN 1 OUT.png", "(Resources, a page box, Contents, Parent)"},
        {"pages of a page whose XObject is no dictionary",
         ImagePage("<< /XObject 7 >>", kImage + " /Length 64 >>"), "pages.pdf", "pdf pages IN",
         "XObject or Font resources are not a dictionary"},
        {"catalog without a page tree",
         pdftest::ClassicFile(
             {"<< /Type /Catalog /Paaes 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}),
         "nopages.pdf", "render IN 1 OUT.png", "The page tree cannot be walked"},
        {"image stream without Length", ImagePage(kResources, kImage + " >>"), "nolength.pdf",
         "recompress IN OUT.pdf", "Unable to read the value of object 4"},
        {"engine write refused by the system", ImagePage(kResources, kImage + " /Length 64 >>"),
         "limit.pdf", "recompress IN OUT.pdf", "File too large", true},
        // The engine's own reasons, through the listener the library's go to.
        {"page tree Kids not an array", KidsNotAnArray(), "kids.pdf", "render IN 1 OUT.png",
         "the page tree's Count is 1, but its Kids entries do not lead to this page"},
        {"image larger than the engine decodes",
         ImagePage(kResources,
                   "<< /Type /XObject /Subtype /Image /Width 99999 /Height 99999 "
                   "/ColorSpace /DeviceGray /BitsPerComponent 8 /Length 64 >>"),
         "huge.pdf", "render IN 1 OUT.png",
         "Image 4: its 99999 x 99999 pixels are more than the engine decodes"},
        {"JBIG2 segment header overwritten", Damaged("jbig2-streams/annex-h.jbig2", 40, 20, '\xff'),
         "segment.jbig2", "jbig2 decode IN OUT.pbm", "Invalid segment header"},
        {"JPEG 2000 SIZ marker longer than the data", j2k, "marker.j2k", "jp2 decode IN OUT.png",
         "codestream is damaged: SIZ marker segment at byte 2: Lsiz is 30583"},
        // The codec's reason through the engine, for the page's only image.
        {"JPEG 2000 image of a page damaged",
         ImagePage(kResources,
                   "<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray "
                   "/BitsPerComponent 8 /Filter /JPXDecode /Length " +
                       std::to_string(j2k.size()) + " >>",
                   j2k),
         "jpx.pdf", "render IN 1 OUT.png", "SIZ marker segment at byte 2: Lsiz is 30583"},
        {"JBIG2 image of a page damaged",
         ImagePage(kResources,
                   "<< /Type /XObject /Subtype /Image /Width 399 /Height 400 /ColorSpace "
                   "/DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode /Length " +
                       std::to_string(jbig2.size()) + " >>",
                   jbig2),
         "jbig2.pdf", "render IN 1 OUT.png",
         "holds inconsistent data: Invalid MMR code in line 17 of 400"},
    };
    paperon::test::ScopedTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path in = dir.path() / c.input;
        Write(in, c.file);
        std::string command = kTool + " " + Substitute(c.command, in, dir.path() / "out");
        // A signal would end the run before the write could fail.
        if (c.fileLimit) command = "sh -c \"ulimit -f 1; trap '' XFSZ; exec " + command + "\"";
        const auto run = runCommand(command);
        EXPECT_NE(0, run.exitCode) << run.output;
        std::string failure;
        for (const std::string& line : paperon::test::linesOf(run.output))
            if (line.rfind("paperon", 0) == 0) failure = line;
        EXPECT_NE(std::string::npos, failure.find(c.input)) << run.output;
        EXPECT_NE(std::string::npos, failure.find(c.reason)) << run.output;
        // A status may follow the reason, never stand in its place.
        const size_t status = failure.find("status ");
        if (status != std::string::npos) {
            EXPECT_LT(failure.find(c.reason), status) << run.output;
        }
    }
}

}  // namespace failure_reasons_command_test
