// Every corpus file qpdf opens, rewritten plainly and linearised as `paperon
// pdf rewrite` writes it (in this process, through the same public
// functions): qpdf --check finds nothing in each output it does not find in
// the input, and no linearisation error when linearised, and pdftoppm renders
// every page of it exactly as the input's.
// The corpus is split into shards by a hash of the file name, one test each,
// so no test runs long; pages render at a low resolution to keep it cheap,
// which still shows a lost image or glyph.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pdf_rewrite_support.h"
#include "run_program.h"
#include "test_support.h"

namespace pdf_rewrite_whole_corpus_test {

using paperon::test::runCommand;
using paperon::test::runProgram;
using paperon::test::ScopedTempDir;

constexpr int kShards = 8;
constexpr int kResolution = 18;  // dots per inch

// What a file may do instead of passing, and why: be refused (in either
// form) with a sentence; render as qpdf's rewrite of its pages does, where
// poppler does not draw the input itself as qpdf reads it; or render
// otherwise for a reason that is stated.
enum class Allowed { kNothing, kRefusal, kQpdfRendering, kOtherRendering };

struct Exception {
    const char* name;
    Allowed allowed;  // in both forms
    const char* reason;
};

// Files whose written form may differ from the input, with the reason.
const Exception kExceptions[] = {
    {"bad-encryption-length.pdf", Allowed::kQpdfRendering, "poppler cannot open it"},
    {"direct-pages.pdf", Allowed::kQpdfRendering, "poppler draws no page held directly in Kids"},
    {"bad40.pdf", Allowed::kQpdfRendering,
     "poppler cannot open it: its object stream lists the stream itself first"},
    {"object-stream-self-ref.pdf", Allowed::kQpdfRendering,
     "poppler cannot open it: its object stream lists the stream itself first"},
    {"incremental-3.pdf", Allowed::kQpdfRendering, "poppler misses an object of the update"},
    {"shared-unnamed-field.pdf", Allowed::kOtherRendering,
     "pdftoppm does not finish drawing the input: it loops on its unnamed form field"},
    {"V4-aes-clearmeta.pdf", Allowed::kRefusal,
     "AES encryption is not read; only the standard RC4 handler is"},
    {"V4-aes.pdf", Allowed::kRefusal,
     "AES encryption is not read; only the standard RC4 handler is"},
    {"V4-clearmeta.pdf", Allowed::kRefusal,
     "AES encryption is not read; only the standard RC4 handler is"},
    {"V4.pdf", Allowed::kRefusal, "AES encryption is not read; only the standard RC4 handler is"},
    {"bad-direct-root.pdf", Allowed::kRefusal,
     "damaged cross-reference data, which qpdf rebuilds by scanning the file"},
    {"bad-xref-entry.pdf", Allowed::kRefusal,
     "a damaged object qpdf reads as null is refused when written"},
    {"bad11.pdf", Allowed::kRefusal,
     "its pages are found only by rebuilding damaged cross-reference data or objects"},
    {"bad36.pdf", Allowed::kRefusal,
     "damaged cross-reference data, which qpdf rebuilds by scanning the file"},
    {"bad8.pdf", Allowed::kRefusal,
     "damaged cross-reference data, which qpdf rebuilds by scanning the file"},
    {"c-empty.pdf", Allowed::kRefusal,
     "its pages are found only by rebuilding damaged cross-reference data or objects"},
    {"copied-positive-P.pdf", Allowed::kRefusal,
     "AES encryption is not read; only the standard RC4 handler is"},
    {"deep-pages.pdf", Allowed::kRefusal,
     "its pages are found only by rebuilding damaged cross-reference data or objects"},
    {"empty-object.pdf", Allowed::kRefusal,
     "a damaged object qpdf reads as null is refused when written"},
    {"empty.pdf", Allowed::kRefusal,
     "its pages are found only by rebuilding damaged cross-reference data or objects"},
    {"enc-XI-R6,V5,O=master.pdf", Allowed::kRefusal,
     "AES encryption is not read; only the standard RC4 handler is"},
    {"enc-XI-R6,V5,U=attachment,encrypted-attachments.pdf", Allowed::kRefusal,
     "AES encryption is not read; only the standard RC4 handler is"},
    {"enc-XI-R6,V5,U=view,O=master.pdf", Allowed::kRefusal,
     "AES encryption is not read; only the standard RC4 handler is"},
    {"enc-XI-R6,V5,U=view,attachments,cleartext-metadata.pdf", Allowed::kRefusal,
     "AES encryption is not read; only the standard RC4 handler is"},
    {"enc-XI-R6,V5,U=wwwww,O=wwwww.pdf", Allowed::kRefusal,
     "AES encryption is not read; only the standard RC4 handler is"},
    {"encrypted-positive-P.pdf", Allowed::kRefusal,
     "AES encryption is not read; only the standard RC4 handler is"},
    {"endobj-at-eol.pdf", Allowed::kRefusal,
     "damaged cross-reference data, which qpdf rebuilds by scanning the file"},
    {"eof-reading-token.pdf", Allowed::kRefusal, "an object stream qpdf reads in part is refused"},
    {"filter-abbreviation.pdf", Allowed::kRefusal,
     "damaged cross-reference data, which qpdf rebuilds by scanning the file"},
    {"filter-on-write-out.pdf", Allowed::kRefusal,
     "its pages are found only by rebuilding damaged cross-reference data or objects"},
    {"filter-on-write.pdf", Allowed::kRefusal,
     "its pages are found only by rebuilding damaged cross-reference data or objects"},
    {"fuzz-16214.pdf", Allowed::kRefusal,
     "damaged cross-reference data, which qpdf rebuilds by scanning the file"},
    {"inspect.pdf", Allowed::kRefusal,
     "damaged cross-reference data, which qpdf rebuilds by scanning the file"},
    {"invalid-id-xref.pdf", Allowed::kRefusal,
     "an encrypted file without the trailer ID its key is made from"},
    {"issue-119.pdf", Allowed::kRefusal,
     "its pages are found only by rebuilding damaged cross-reference data or objects"},
    {"issue-120.pdf", Allowed::kRefusal,
     "damaged cross-reference data, which qpdf rebuilds by scanning the file"},
    {"issue-143.pdf", Allowed::kRefusal,
     "damaged cross-reference data, which qpdf rebuilds by scanning the file"},
    {"leading-junk.pdf", Allowed::kRefusal,
     "damaged cross-reference data, which qpdf rebuilds by scanning the file"},
    {"linearized-and-warnings.pdf", Allowed::kRefusal,
     "a damaged object qpdf reads as null is refused when written"},
    {"many-nulls.pdf", Allowed::kOtherRendering,
     "its page tree's Count is 0 while Kids holds a page: poppler and qpdf count no page, this "
     "reader walks Kids and writes the page"},
    {"metadata-crypt-filter.pdf", Allowed::kRefusal,
     "AES encryption is not read; only the standard RC4 handler is"},
    {"minimal-signed-restricted.pdf", Allowed::kRefusal,
     "AES encryption is not read; only the standard RC4 handler is"},
    {"obj0.pdf", Allowed::kRefusal,
     "its pages are found only by rebuilding damaged cross-reference data or objects"},
    {"override-compressed-object.pdf", Allowed::kRefusal,
     "an object stream qpdf reads in part is refused"},
    {"reserved-objects.pdf", Allowed::kRefusal,
     "damaged cross-reference data, which qpdf rebuilds by scanning the file"},
    {"stream-line-enders.pdf", Allowed::kRefusal,
     "a damaged object qpdf reads as null is refused when written"},
    {"xref-compressed-in-compressed.pdf", Allowed::kRefusal,
     "an object stream qpdf reads in part is refused"},
};

Allowed allowedFor(const std::string& name) {
    for (const Exception& e : kExceptions)
        if (name == e.name) return e.allowed;
    return Allowed::kNothing;
}

std::string shellQuoted(const std::string& text) { return "'" + text + "'"; }

int shardOf(const std::string& name) {
    uint32_t hash = 2166136261u;  // FNV-1a: stable across runs and compilers
    for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
    return static_cast<int>(hash % kShards);
}

std::string passwordOf(const std::string& name) {
    size_t at = name.find("U=");
    if (at == std::string::npos) return "";
    size_t end = name.find_first_of(",.", at);
    return name.substr(at + 2, end - at - 2);
}

// Every page's pixels, in page order.
std::vector<std::string> render(const std::string& path, const std::string& password,
                                const ScopedTempDir& dir) {
    // A generous limit, so a viewer that loops fails the file instead of the run.
    auto drawn = runProgram(
        {"pdftoppm", "-r", std::to_string(kResolution), "-upw", password, path, dir.file("page")},
        120);
    EXPECT_FALSE(drawn.timedOut) << "pdftoppm did not finish " << path;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename().string().rfind("page-", 0) == 0) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<std::string> pages;
    for (const auto& file : files) {
        pages.push_back(pdftest::Text(paperon::test::readFile(file)));
        std::filesystem::remove(file);
    }
    return pages;
}

// qpdf --check's verdict on a linearised file answers --check-linearization
// too when it is clean: --check runs the same linearisation check and warns
// of whatever it finds.
bool LinearisedAndClean(const paperon::test::ProgramResult& check) {
    return check.exitCode == 0 && check.output.find("File is linearized") != std::string::npos;
}

// qpdf's own linearisation check finds nothing: no hint table entry, object
// count or section end differs from what it computes (a damaged name the
// input holds may still be warned of apart).
void ExpectLinearisationClean(const std::string& path) {
    auto check = runProgram({"qpdf", "--check-linearization", path});
    EXPECT_NE(std::string::npos, check.output.find("no linearization errors")) << check.output;
    for (const char* fault : {"mismatch", "hint table", "incorrect"})
        EXPECT_EQ(std::string::npos, check.output.find(fault)) << check.output;
}

// qpdf --check's verdict: 0 clean, 1 warnings, 2 errors. The structure of
// what we write is always clean, so only damage inside streams can remain.
int severity(int exitCode) { return exitCode == 0 ? 0 : exitCode == 3 ? 1 : 2; }

// What one shard found, printed for the record.
struct Tally {
    int opened = 0;
    int written[2] = {0, 0};    // plain, linearised
    int identical[2] = {0, 0};  // rendered exactly as the reference
};

// A refusal is told in words: by the library, or else by the command, whose
// line must then carry a sentence rather than a bare status.
void expectToldInWords(const std::string& in, const std::string& password, bool linear,
                       const pdftest::Rewritten& refused, const ScopedTempDir& dir) {
    if (!refused.sentence.empty()) return;
    auto run = runCommand(paperon::test::toolPath() + " pdf rewrite " + shellQuoted(in) + " " +
                          shellQuoted(dir.file("refused.pdf")) + " --password " +
                          shellQuoted(password) + (linear ? " --linearize" : ""));
    EXPECT_EQ(1, run.exitCode) << run.output;
    EXPECT_EQ(std::string::npos, run.output.find(": (status")) << run.output;
}

void checkFile(const std::string& name, Tally* tally) {
    std::string in = paperon::test::testdata("pdf-corpus/" + name).string();
    std::string password = passwordOf(name);
    std::string qpdfPassword = "--password=" + password;
    // qpdf --check fails both on files it cannot open and on damage it finds.
    int checked = runProgram({"qpdf", "--check", qpdfPassword, in}).exitCode;
    if (severity(checked) == 2) {
        int opens = runProgram({"qpdf", "--show-npages", qpdfPassword, in}).exitCode;
        if (opens != 0 && opens != 3) return;
    }
    ++tally->opened;
    // A stream the input holds damaged stays damaged: qpdf may then warn of
    // the output as it warns of the input, but never more.
    int inputSeverity = severity(checked);
    Allowed allowed = allowedFor(name);
    ScopedTempDir dir;
    std::vector<std::string> reference;
    if (allowed == Allowed::kQpdfRendering) {
        std::string rewritten = dir.file("qpdf.pdf");
        // --pages walks the page tree as a viewer would, mending what it can.
        runProgram({"qpdf", qpdfPassword, "--decrypt", in, "--pages", ".", "--", rewritten});
        reference = render(rewritten, "", dir);
    } else if (allowed != Allowed::kOtherRendering) {
        reference = render(in, password, dir);
    }
    std::string input = pdftest::Text(paperon::test::readFile(in));
    for (bool linear : {false, true}) {
        SCOPED_TRACE(name + (linear ? " linearised" : " plain"));
        pdftest::Rewritten written = pdftest::RewriteInProcess(input, password, linear);
        if (written.status < 0) {
            if (allowed == Allowed::kRefusal)
                expectToldInWords(in, password, linear, written, dir);
            else
                ADD_FAILURE() << "refused with status " << written.status << ": "
                              << written.sentence;
            continue;
        }
        ++tally->written[linear];
        std::string out = dir.file("out.pdf");
        paperon::test::writeFile(out, pdftest::Bytes(written.bytes));
        auto check = runProgram({"qpdf", "--check", out});
        EXPECT_LE(severity(check.exitCode), inputSeverity) << check.output;
        if (linear) ExpectLinearisationClean(out);
        if (allowed != Allowed::kOtherRendering) {
            bool same = reference == render(out, "", dir);
            tally->identical[linear] += same;
            EXPECT_TRUE(same) << "renders differently";
        }
        std::filesystem::remove(out);
    }
}

class PdfRewriteWholeCorpus : public testing::TestWithParam<int> {};

TEST_P(PdfRewriteWholeCorpus, WrittenFilesCheckAndRenderAsTheInput) {
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(paperon::test::testdata("pdf-corpus")))
        if (entry.path().extension() == ".pdf") names.push_back(entry.path().filename().string());
    ASSERT_GT(names.size(), 500u);
    std::sort(names.begin(), names.end());
    Tally tally;
    for (const std::string& name : names)
        if (shardOf(name) == GetParam()) checkFile(name, &tally);
    std::printf("qpdf opens %d; written plainly %d (%d render identically), linearised %d (%d)\n",
                tally.opened, tally.written[0], tally.identical[0], tally.written[1],
                tally.identical[1]);
}

INSTANTIATE_TEST_SUITE_P(Shard, PdfRewriteWholeCorpus, testing::Range(0, kShards));

// What lets the sweep ask --check-linearization only about the linearised
// files --check warns of: on a file whose linearisation data is wrong,
// --check warns, so the file is not taken as clean.
TEST(PdfRewriteWholeCorpus, QpdfCheckWarnsOfBrokenLinearisation) {
    std::string input =
        pdftest::Text(paperon::test::readFile(paperon::test::testdata("pdf-corpus/11-pages.pdf")));
    pdftest::Rewritten written = pdftest::RewriteInProcess(input, "", true);
    ASSERT_GE(written.status, 0) << written.sentence;
    ScopedTempDir dir;
    std::string good = dir.file("good.pdf"), bad = dir.file("bad.pdf");
    paperon::test::writeFile(good, pdftest::Bytes(written.bytes));
    auto check = runProgram({"qpdf", "--check", good});
    EXPECT_TRUE(LinearisedAndClean(check)) << check.output;
    // The end of the first page's section, moved one byte.
    size_t at = written.bytes.find("/E ");
    ASSERT_LT(at, 1024u) << written.bytes.substr(0, 1024);
    std::string damaged = written.bytes;
    at += 3;
    while (at < damaged.size() && damaged[at] == ' ') ++at;
    ASSERT_TRUE(at < damaged.size() && damaged[at] >= '1' && damaged[at] <= '9');
    damaged[at] = damaged[at] == '1' ? '2' : static_cast<char>(damaged[at] - 1);
    paperon::test::writeFile(bad, pdftest::Bytes(damaged));
    check = runProgram({"qpdf", "--check", bad});
    EXPECT_NE(std::string::npos, check.output.find("File is linearized")) << check.output;
    EXPECT_FALSE(LinearisedAndClean(check)) << check.output;
    auto linearisation = runProgram({"qpdf", "--check-linearization", bad});
    EXPECT_EQ(std::string::npos, linearisation.output.find("no linearization errors"))
        << linearisation.output;
}

// Files of the PDF/A corpus whose linearised hint tables qpdf once refused:
// a signature whose Data names the catalog with UseOutlines (the outlines
// were taken for the form's), and an image or font file entry naming a null
// object (counted for the first page, as no reader counts it); and tagged
// files, whose structure trees the outlines and pages reach, opened with
// their outlines.
TEST(PdfRewriteWholeCorpus, LinearisedPdfaFilesPassQpdfsLinearisationCheck) {
    const char* const files[] = {
        "PDF_A-2b/6.2 Graphics/6.2.11 Fonts/6.2.11.6 Character encodings/veraPDF test suite "
        "6-2-11-6-t03-pass-a.pdf",
        "PDF_A-2b/6.2 Graphics/6.2.11 Fonts/6.2.11.3 Composite fonts/6.2.11.3.1 General/veraPDF "
        "test suite 6-2-11-3-1-t01-fail-a.pdf",
        "PDF_A-2u/6.2 Graphics/6.2.11 Fonts/6.2.11.7 Unicode character maps/6.2.11.7.2 Level A and "
        "Level U conformance/veraPDF test suite 6-2-11-7-2-t02-pass-a.pdf",
        "PDF_A-2b/6.1 File structure/6.1.12 Permissions/veraPDF test suite 6-1-12-t02-pass-a.pdf",
        "PDF_A-2b/6.1 File structure/6.1.12 Permissions/veraPDF test suite 6-1-12-t02-fail-b.pdf",
        "PDF_A-2b/6.2 Graphics/6.2.8 Images/6.2.8.1 General/veraPDF test suite "
        "6-2-8-1-t01-fail-b.pdf",
        "PDF_A-2b/6.2 Graphics/6.2.11 Fonts/6.2.11.4 Embedding/6.2.11.4.1 General/veraPDF test "
        "suite 6-2-11-4-1-t01-fail-a.pdf"};
    ScopedTempDir dir;
    for (const char* name : files) {
        SCOPED_TRACE(name);
        std::string in = paperon::test::testdata(std::string("pdfa-corpus/") + name).string();
        pdftest::Rewritten written =
            pdftest::RewriteInProcess(pdftest::Text(paperon::test::readFile(in)), "", true);
        ASSERT_GE(written.status, 0) << written.sentence;
        std::string out = dir.file("out.pdf");
        paperon::test::writeFile(out, pdftest::Bytes(written.bytes));
        ExpectLinearisationClean(out);
        EXPECT_TRUE(render(in, "", dir) == render(out, "", dir)) << "renders differently";
    }
}

// The files that showed each fault stay in the sweep whatever their shard.
TEST(PdfRewriteWholeCorpus, NamedFilesAreInTheCorpus) {
    for (const char* name :
         {"shared-images.pdf", "form-xobjects-no-resources.pdf",
          "form-xobjects-some-resources1.pdf", "form-xobjects-some-resources2.pdf",
          "weird-tokens.pdf", "direct-pages.pdf", "no-pages-types.pdf", "bad32.pdf",
          "pages-is-page.pdf"})
        EXPECT_TRUE(
            std::filesystem::exists(paperon::test::testdata(std::string("pdf-corpus/") + name)))
            << name;
}

}  // namespace pdf_rewrite_whole_corpus_test
