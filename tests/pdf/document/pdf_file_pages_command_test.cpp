// paperon pdf pages: each page's size and turn as pdfinfo reads them, the
// counts of images, forms and fonts as qpdf's JSON lists them, JSON that
// parses, an encrypted file opened with its password (never echoed), and
// usage errors.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "classic_pdf.h"
#include "test_support.h"

namespace {

using paperon::test::runCommand;

const std::string kTool = paperon::test::toolPath();

std::string Corpus(const std::string& name) {
    return paperon::test::testdata("pdf-corpus").string() + "/" + name;
}

// A final newline adds no empty line, because getline stops at the end of the text, and a last
// line without a newline is still returned. The callers can therefore test the start of each entry
// without caring how the output ends.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The text after `key` up to `end` (or the line's end), blanks trimmed.
std::string After(const std::string& line, const std::string& key, const std::string& end = "") {
    // The first occurrence of the key counts. With key " size:" and end " pts", the line "Page
    // 1 size:  300 x 200 pts" gives "300 x 200".
    size_t at = line.find(key);
    if (at == std::string::npos) return "";
    at = line.find_first_not_of(' ', at + key.size());
    if (at == std::string::npos) return "";
    // The search for the end starts at the value, so an earlier match in the line cannot cut it
    // short. An end that is not found leaves npos, and the rest of the line is taken.
    size_t stop = end.empty() ? std::string::npos : line.find(end, at);
    std::string text = line.substr(at, stop == std::string::npos ? stop : stop - at);
    // For an empty text find_last_not_of answers npos, and npos + 1 wraps to 0, so the result is
    // empty rather than out of range.
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// "W x H rot R" of every page as pdfinfo prints them.
std::vector<std::string> PdfinfoPages(const std::string& path) {
    // A page's entry is put together from two lines: the size is held until the rot line arrives
    // and completes it. "Page    1 size:  300 x 200 pts" followed by "Page    1 rot:   90" becomes
    // "300 x 200 rot 90".
    std::vector<std::string> pages;
    std::string size;
    for (const auto& line : Lines(runCommand("pdfinfo -f 1 -l 999 '" + path + "'").output)) {
        // The blank in the prefix matters: it keeps the "Pages:" total out, which is no page's
        // line.
        if (line.rfind("Page ", 0) != 0) continue;
        if (line.find(" size: ") != std::string::npos) size = After(line, " size:", " pts");
        if (line.find(" rot: ") != std::string::npos)
            pages.push_back(size + " rot " + After(line, " rot:"));
    }
    return pages;
}

// Brings the command's own lines into the form PdfinfoPages gives, so the two lists compare
// directly. "page 1: 306 x 396 (8.5 x 11 in), user unit 2, rotation 270, ..." becomes "306 x 396
// rot 270"; the first colon is the one after the page number.
std::vector<std::string> OurPages(const std::string& output) {
    std::vector<std::string> pages;
    for (const auto& line : Lines(output))
        if (line.rfind("page ", 0) == 0)
            pages.push_back(After(line, ":", " (") + " rot " + After(line, "rotation", ","));
    return pages;
}

TEST(PdfPagesCommand, SizesAndTurnsAsPdfinfoReadsThem) {
    if (!paperon::test::hasTool("pdfinfo")) GTEST_SKIP() << "pdfinfo (poppler-utils) missing";
    for (const char* name : {"rotated.pdf", "inherited-rotate.pdf", "page-inherit-mediabox.pdf"}) {
        std::string path = Corpus(name);
        auto ours = runCommand(kTool + " pdf pages '" + path + "'");
        ASSERT_EQ(0, ours.exitCode) << name << "\n" << ours.output;
        std::vector<std::string> expected = PdfinfoPages(path);
        // Without this, output that neither parser recognises would give two empty lists, and they
        // would compare equal.
        ASSERT_FALSE(expected.empty()) << name;
        EXPECT_EQ(expected, OurPages(ours.output)) << name << "\n" << ours.output;
    }
}

// Boxes as damaged or careless files write them: a number given by
// reference is read as pdfinfo reads it; a MediaBox of names or of three
// numbers, and a CropBox that is no box, still list the page, as rewrite
// writes it, instead of refusing the request.
TEST(PdfPagesCommand, BoxesOfOtherForms) {
    if (!paperon::test::hasTool("pdfinfo")) GTEST_SKIP() << "pdfinfo (poppler-utils) missing";
    paperon::test::ScopedTempDir dir;
    const struct {
        const char* page;
        const char* size;  // as listed; "" as pdfinfo reads it
    } rows[] = {
        {"/MediaBox[0 0 4 0 R 200]", ""},
        {"/MediaBox[0 0 300 200]/CropBox[/a 0 100 100]", ""},
        {"/MediaBox[/a /b /c /d]", "0 x 0"},
        {"/MediaBox[0 0 300]", "0 x 0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.page);
        std::string path = dir.file("box.pdf");
        // Objects are numbered in list order, so "300" is object 4, the one the first row's "4 0
        // R" names. That box reads as 300 x 200; the other rows leave object 4 unused.
        std::string bytes = pdftest::ClassicFile(
            {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
             std::string("<</Type/Page/Parent 2 0 R") + row.page + ">>", "300"});
        paperon::test::writeFile(path, std::vector<unsigned char>(bytes.begin(), bytes.end()));
        auto ours = runCommand(kTool + " pdf pages '" + path + "'");
        ASSERT_EQ(0, ours.exitCode) << ours.output;
        std::vector<std::string> listed = OurPages(ours.output);
        ASSERT_EQ(1u, listed.size()) << ours.output;
        // An empty size means pdfinfo is the judge. The rows with a literal size are held to that
        // text instead, with rotation 0 because the page sets none.
        if (*row.size) {
            EXPECT_EQ(std::string(row.size) + " rot 0", listed[0]);
        } else {
            EXPECT_EQ(PdfinfoPages(path), listed);
        }
    }
}

// The JSON parses, and its counts agree with the resources qpdf lists.
TEST(PdfPagesCommand, JsonCountsAsQpdfListsThem) {
    if (!paperon::test::hasTool("qpdf")) GTEST_SKIP() << "qpdf missing";
    paperon::test::ScopedTempDir dir;
    std::string script = dir.file("compare.py");
    // The script follows references through qpdf's object map and climbs Parent until a node has
    // Resources, so inherited ones count too. Streams have no "value" entry there, which is why
    // the Subtype is read from the stream's dict. The counts are compared page by page, and "ok"
    // is printed after the last assert has held.
    const std::string code = R"(
import sys, json, subprocess
ours = json.loads(open(sys.argv[1]).read())
doc = json.loads(subprocess.run(['qpdf', '--json=2', '--json-key=pages', '--json-key=qpdf',
                                 sys.argv[2]], capture_output=True, text=True).stdout)
objects = doc['qpdf'][1]
def value(v):
    while isinstance(v, str) and v.endswith(' R'):
        v = objects.get('obj:' + v, {}).get('value', {})
    return v
def resources(page):
    node = value(page)
    while node is not None:
        if '/Resources' in node:
            return value(node['/Resources'])
        node = value(node['/Parent']) if '/Parent' in node else None
    return {}
pages = doc['pages']
assert len(pages) == len(ours['pages']), (len(pages), len(ours['pages']))
for page, mine in zip(pages, ours['pages']):
    r = resources(page['object'])
    x = value(r.get('/XObject', {}))
    kinds = [value(objects['obj:' + v]['stream']['dict']['/Subtype']) if isinstance(v, str) else None
             for v in x.values()]
    got = (kinds.count('/Image'), kinds.count('/Form'), len(value(r.get('/Font', {}))))
    want = (mine['images'], mine['forms'], mine['fonts'])
    assert got == want, (page['object'], got, want)
print('ok', len(pages))
)";
    paperon::test::writeFile(script, std::vector<unsigned char>(code.begin(), code.end()));
    for (const char* name : {"image-streams.pdf", "form-xobjects-some-resources1.pdf"}) {
        std::string path = Corpus(name);
        // Standard error is dropped because the captured text is saved and parsed as JSON, where a
        // stray message would break it.
        auto ours = runCommand(kTool + " pdf pages '" + path + "' --json 2>/dev/null");
        ASSERT_EQ(0, ours.exitCode) << name << "\n" << ours.output;
        std::string json = dir.file("pages.json");
        paperon::test::writeFile(
            json, std::vector<unsigned char>(ours.output.begin(), ours.output.end()));
        // Debian's interpreter first: a version manager's shim in PATH costs most of a second a
        // start.
        static const std::string python = paperon::test::pythonWith("json");
        // The order of the arguments is fixed by the script: first our JSON, then the PDF that it
        // hands to qpdf.
        auto compared = runCommand(python + " '" + script + "' '" + json + "' '" + path + "'");
        EXPECT_EQ(0u, compared.output.rfind("ok ", 0)) << name << "\n" << compared.output;
    }
}

TEST(PdfPagesCommand, EncryptedFileAndUsage) {
    if (!paperon::test::hasTool("qpdf")) GTEST_SKIP() << "qpdf missing";
    paperon::test::ScopedTempDir dir;
    std::string plain = dir.file("plain.pdf"), locked = dir.file("locked.pdf");
    // The user unit scales the inches and not the listed size: 306 x 2 / 72 = 8.5 and 396 x 2 / 72
    // = 11. The turn of 270 does not swap width and height in either output.
    std::string bytes = pdftest::ClassicFile(
        {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
         "<</Type/Page/Parent 2 0 R/MediaBox[0 0 306 396]/UserUnit 2/Rotate 270>>"});
    paperon::test::writeFile(plain, std::vector<unsigned char>(bytes.begin(), bytes.end()));
    // The first password is the user's, the second the owner's. A 128-bit key without AES means
    // RC4, which newer qpdf releases refuse to write unless weak crypto is allowed.
    auto made = runCommand(
        "qpdf --allow-weak-crypto --encrypt Open-Sesame Master-Key 128 "
        "--use-aes=n -- '" +
        plain + "' '" + locked + "'");
    ASSERT_EQ(0, made.exitCode) << made.output;
    auto ok = runCommand(kTool + " pdf pages '" + locked + "' --password Open-Sesame");
    EXPECT_EQ(0, ok.exitCode) << ok.output;
    EXPECT_EQ(
        "page 1: 306 x 396 (8.5 x 11 in), user unit 2, rotation 270, images 0, forms 0, "
        "fonts 0\n",
        ok.output);
    // The plain file holds the same page, so the numbers must match those of the text listing
    // above.
    auto json = runCommand(kTool + " pdf pages '" + plain + "' --json");
    EXPECT_EQ(
        "{\"pages\": [{\"page\": 1, \"width\": 306, \"height\": 396, \"widthInches\": 8.5, "
        "\"heightInches\": 11, \"userUnit\": 2, \"rotation\": 270, \"images\": 0, \"forms\": 0, "
        "\"fonts\": 0}]}\n",
        json.output);
    auto wrong = runCommand(kTool + " pdf pages '" + locked + "' --password Wrong-One");
    EXPECT_NE(0, wrong.exitCode);
    // The message may say that the password failed, but must not repeat it.
    EXPECT_EQ(std::string::npos, wrong.output.find("Wrong-One")) << wrong.output;
    // The variable is removed so that a value set where the tests run cannot influence the case
    // without a password.
    auto none = runCommand("env -u PAPERON_PDF_PASSWORD " + kTool + " pdf pages '" + locked + "'");
    EXPECT_NE(0, none.exitCode);
    EXPECT_NE(std::string::npos, none.output.find("encrypted")) << none.output;

    auto help = runCommand(kTool + " pdf pages --help");
    EXPECT_EQ(0, help.exitCode);
    EXPECT_EQ(0u, help.output.rfind("usage: paperon pdf pages FILE", 0)) << help.output;
    // No file at all and an unknown option both count as usage errors, with exit code 2.
    for (const char* args : {"", "--bogus a.pdf"}) {
        auto bad = runCommand(kTool + " pdf pages " + args);
        EXPECT_EQ(2, bad.exitCode) << args << "\n" << bad.output;
    }
}

}  // namespace
