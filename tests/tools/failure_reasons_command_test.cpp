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

// `data` as one stored Deflate block in a zlib stream, so that the test
// needs no compressor of its own.
std::string StoredFlate(const std::string& data) {
    const auto n = static_cast<uint16_t>(data.size());
    std::string out = {'\x78',
                       '\x01',
                       '\x01',
                       static_cast<char>(n & 0xFF),
                       static_cast<char>(n >> 8),
                       static_cast<char>(~n & 0xFF),
                       static_cast<char>((~n >> 8) & 0xFF)};
    out += data;
    uint32_t a = 1, b = 0;
    for (unsigned char c : data) a = (a + c) % 65521, b = (b + a) % 65521;
    for (int shift : {24, 16, 8, 0}) out += static_cast<char>(((b << 16 | a) >> shift) & 0xFF);
    return out;
}

// A page and an outline of `depth` items, each the only child of the one before.
std::string NestedOutline(int depth) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
                                        "<< /Type /Outlines /First 5 0 R /Last 5 0 R >>"};
    for (int k = 0; k < depth; ++k) {
        const int number = 5 + k;
        const std::string child = std::to_string(number + 1) + " 0 R";
        objects.push_back("<< /Title (L" + std::to_string(k) + ") /Parent " +
                          std::to_string(k == 0 ? 4 : number - 1) + " 0 R" +
                          (k + 1 < depth ? " /First " + child + " /Last " + child : "") +
                          " /Dest [3 0 R /Fit] >>");
    }
    return pdftest::ClassicFile(objects);
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {(std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()};
}

// A one-page JPM file from the JPM tests' independent writer.
std::string JpmPage(const fs::path& folder) {
    const std::string tree =
        R"({"compat": ["jpm "], "collection": [{"width": 64, "height": 48, "resc": 11811, )"
        R"("layouts": [{"id": 1, "width": 64, "height": 48, "style": 0, "objects": )"
        R"([{"type": 1, "image": {"width": 32, "height": 24}}]}]}]})";
    Write(folder / "page.json", tree);
    const fs::path script = paperon::test::sourceDir() / "tests" / "tools" / "jpm_boxes.py";
    const auto run = runCommand("python3 " + Quote(script) + " build " +
                                Quote(folder / "page.json") + " " + Quote(folder / "page.jpm"));
    return run.exitCode == 0 ? ReadAll(folder / "page.jpm") : std::string();
}

// A box of `type` around `content`.
std::string Box(const char* type, const std::string& content) {
    const auto length = static_cast<uint32_t>(8 + content.size());
    std::string box;
    for (int shift : {24, 16, 8, 0}) box += static_cast<char>((length >> shift) & 0xFF);
    return box + type + content;
}

// A 256 x 256 grey codestream of 4 x 4 code-blocks from opj_compress, its COD
// then claiming 65535 layers: more code-block layers than a decode holds.
std::string ManyLayers(const fs::path& folder) {
    std::string pgm = "P5\n256 256\n255\n";
    for (int i = 0; i < 256 * 256; ++i) pgm += static_cast<char>((i * 7 + i / 256 * 3) & 0xFF);
    Write(folder / "grey.pgm", pgm);
    if (runCommand("opj_compress -i " + Quote(folder / "grey.pgm") + " -o " +
                   Quote(folder / "grey.j2k") + " -b 4,4 >/dev/null 2>&1")
            .exitCode != 0)
        return std::string();
    std::string j2k = ReadAll(folder / "grey.j2k");
    const size_t cod = j2k.find("\xff\x52");
    if (cod == std::string::npos) return std::string();
    j2k[cod + 6] = j2k[cod + 7] = '\xff';  // Scod, progression, then the layers
    return j2k;
}

struct Case {
    const char* name;
    std::string file;        // the input's bytes, written as `input`
    const char* input;       // its name
    std::string command;     // with IN and OUT for the paths
    std::string reason;      // the library's words the failure line holds
    bool fileLimit = false;  // run under a 1-block file size limit
    // What the reader found, where a command puts it after the status (jpm
    // gives the status's words and number, then the reader's detail).
    std::string detail = "";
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
    paperon::test::ScopedTempDir made;
    const std::string jpm = JpmPage(made.path());
    ASSERT_FALSE(jpm.empty());
    std::string noHeader = jpm;
    noHeader.replace(noHeader.find("jp2h"), 4, "free");
    std::string nested = Box("free", "");
    for (int i = 0; i < 70; ++i) nested = Box("uinf", nested);
    const std::string layers = ManyLayers(made.path());
    ASSERT_FALSE(layers.empty());
    const std::string rows = std::string(1, '\x07') + std::string(8, '\xc8');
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
        {"filter parameter of the wrong kind",
         ImagePage(
             kResources,
             kImage + " /Filter /FlateDecode /DecodeParms << /Predictor /Up >> /Length 64 >>"),
         "parms.pdf", "pdf show IN 4 --decode",
         "object 4 0: the FlateDecode parameter Predictor is not a number"},
        {"Filter neither a name nor an array",
         ImagePage(kResources, kImage + " /Filter 5 /Length 64 >>"), "filter.pdf",
         "render IN 1 OUT.png",
         "object 4 0: its Filter is neither a name nor an array, so its filters cannot be counted"},
        {"PNG predictor row of an unknown type",
         ImagePage(kResources,
                   kImage +
                       " /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 8 >> "
                       "/Length " +
                       std::to_string(StoredFlate(rows).size()) + " >>",
                   StoredFlate(rows)),
         "predictor.pdf", "pdf show IN 4 --decode",
         "PNG predictor row 1 has the row type 7, not one of 0 to 4"},
        {"image Width not a number",
         ImagePage(kResources,
                   "<< /Type /XObject /Subtype /Image /Width /W /Height 8 /ColorSpace "
                   "/DeviceGray /BitsPerComponent 8 /Length 64 >>"),
         "width.pdf", "render IN 1 OUT.png", "Image object 4 0: its Width is not a number"},
        {"outline nested too deep", NestedOutline(102), "outline.pdf", "pdf outline IN",
         "The outline nests more than 100 levels deep (at object 105)"},
        {"catalog not a dictionary",
         pdftest::ClassicFile({"[/Catalog 2 0 R]", "<< /Type /Pages /Kids [] /Count 0 >>"}),
         "catalog.pdf", "render IN 1 OUT.png",
         "The document catalog, object 1, is not a dictionary"},
        // From repair level 3 on its data ends at its endstream instead.
        {"image stream without Length, read strictly", ImagePage(kResources, kImage + " >>"),
         "nolength.pdf", "pdf show IN 4 --repair 2", "Unable to read the value of object 4"},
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
        {"JPM object without its JP2 header box", noHeader, "noheader.jpm", "jpm to-pdf IN OUT.pdf",
         "the reader refused it", false, "an object has no JP2 header box"},
        {"JPM boxes nested too deep", jpm + nested, "nested.jpm", "jpm info IN",
         "its boxes do not nest as a JPM file's do", false,
         "boxes nest more than 64 levels deep at offset " + std::to_string(jpm.size() + 8 * 64)},
        {"JPEG 2000 tile of more code-block layers than a decode holds", layers, "layers.j2k",
         "jp2 decode IN OUT.png",
         "tile 0: its code-blocks, with those of the tiles before, pass the decoder's limit"},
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
        if (!c.detail.empty()) {
            EXPECT_NE(std::string::npos, failure.find(c.detail)) << run.output;
            EXPECT_LT(status, failure.find(c.detail)) << run.output;
        }
    }
}

}  // namespace failure_reasons_command_test
