// paperon pdf rewrite on a representative handful of corpus files (classic
// table, object and cross-reference streams, an encrypted input), in each form: the output passes
// qpdf --check (no worse than the input), keeps pdfinfo's pages and sizes and renders as the input
// in pdftoppm; an encrypted output rewritten plain shows no encryption. The whole corpus runs in
// bench/pdf_rewrite_bench_corpus.py.
#include <filesystem>
#include <regex>
#include <string>

#include "test_support.h"

namespace {

using paperon::test::runCommand;
using paperon::test::ScopedTempDir;

// An empty password becomes '', which still reaches the command as an argument of its own, so the
// option before it does not take the next word as its value. The text must hold no single quote,
// since none is escaped.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// pdfinfo's page count and every page's size.
std::string PagesAndSizes(const std::string& path, const std::string& password) {
    // With a page range pdfinfo prints one size line per page instead of a single one for the
    // document; 9999 stands beyond the last page, and pdfinfo stops at the real end.
    std::string out =
        runCommand("pdfinfo -upw " + Quoted(password) + " -f 1 -l 9999 " + Quoted(path)).output;
    std::string kept;
    // Multiline lets ^ and $ match at each line of the output. Just the page count and sizes are
    // kept, as lines such as the file size or the encryption may rightly differ after a rewrite.
    std::regex line(R"(^(Pages:.*|Page +\d+ size:.*)$)", std::regex::multiline);
    for (std::sregex_iterator i(out.begin(), out.end(), line), end; i != end; ++i)
        kept += (*i)[1].str() + "\n";
    return kept;
}

// Returns the raw PPM bytes of page 1 at 20 dpi, so two results are equal only if every pixel is.
// When no image is written the result is empty.
std::string Render(const std::string& path, const std::string& password, const std::string& dir) {
    std::string base = dir + "/render";
    runCommand("pdftoppm -r 20 -f 1 -l 1 -upw " + Quoted(password) + " " + Quoted(path) + " " +
               Quoted(base));
    std::string pixels;
    // pdftoppm pads the page number to the width of the page count: page 1 of 11 comes as -01,
    // page 1 of 5 as -1.
    for (const char* page : {"-1.ppm", "-2.ppm", "-01.ppm", "-02.ppm"}) {
        std::string file = base + page;
        if (std::filesystem::exists(file)) {
            auto bytes = paperon::test::readFile(file);
            pixels.append(bytes.begin(), bytes.end());
            // Every call uses the same base name, so an image left here would be read as the next
            // file's rendering.
            std::filesystem::remove(file);
        }
    }
    return pixels;
}

// qpdf --check's verdict: 0 clean, 1 warnings, 2 errors.
int Severity(const std::string& path, const std::string& password) {
    int code =
        runCommand("qpdf --check --password=" + Quoted(password) + " " + Quoted(path)).exitCode;
    // qpdf exits with 3 for warnings but 2 for errors; the mapping puts them in order, so that the
    // test can compare with "less or equal". Any other code counts as an error.
    return code == 0 ? 0 : code == 3 ? 1 : 2;
}

TEST(PdfRewriteCorpus, RewrittenFilesCheckReadAndRenderAsTheInput) {
    ScopedTempDir dir;
    const struct {
        const char* name;
        const char* password;
    } files[] = {{"11-pages.pdf", ""},
                 {"compress-objstm-xref.pdf", ""},
                 {"enc-R2,V1,U=view,O=master.pdf", "view"}};
    const struct {
        const char* form;
        const char* options;
        const char* password;  // of the output
    } forms[] = {{"default", "", ""},
                 {"decompress", "--decompress", ""},
                 {"rc4-40", "--encrypt rc4-40 --user-password u --owner-password o", "u"},
                 {"rc4-128", "--encrypt rc4-128 --user-password u --owner-password o", "u"}};
    for (const auto& file : files) {
        std::string in = paperon::test::testdata(std::string("pdf-corpus/") + file.name).string();
        std::string pages = PagesAndSizes(in, file.password);
        // Without this, an input pdfinfo cannot read would give an empty text, and an equally
        // unreadable output would match it.
        ASSERT_NE(std::string::npos, pages.find("Pages:")) << file.name;
        std::string pixels = Render(in, file.password, dir.path().string());
        // The input's own verdict is the ceiling: one that checks with warnings (1) allows 0 or 1
        // for the output, a clean one only 0.
        int severity = Severity(in, file.password);
        for (const auto& form : forms) {
            SCOPED_TRACE(std::string(file.name) + " " + form.form);
            std::string out = dir.file("out.pdf");
            // --password opens the input; the passwords of the output stand in form.options.
            auto run = runCommand(paperon::test::toolPath() + " pdf rewrite " + Quoted(in) + " " +
                                  Quoted(out) + " --password " + Quoted(file.password) + " " +
                                  form.options);
            ASSERT_EQ(0, run.exitCode) << run.output;
            EXPECT_LE(Severity(out, form.password), severity);
            EXPECT_EQ(pages, PagesAndSizes(out, form.password));
            // A plain comparison, since EXPECT_EQ would print both images' bytes on a mismatch.
            EXPECT_TRUE(pixels == Render(out, form.password, dir.path().string()));
            // Only the encrypting forms have a password. Their warning must be looked for before
            // run is reassigned by the second rewrite.
            if (*form.password) {
                EXPECT_NE(std::string::npos, run.output.find("RC4 encryption protects nothing"));
                std::string plain = dir.file("plain.pdf");
                // No --encrypt here: opened with its user password, the encrypted output must come
                // out plain.
                run = runCommand(paperon::test::toolPath() + " pdf rewrite " + Quoted(out) + " " +
                                 Quoted(plain) + " --password u");
                ASSERT_EQ(0, run.exitCode) << run.output;
                auto shown = runCommand("qpdf --show-encryption " + Quoted(plain)).output;
                EXPECT_NE(std::string::npos, shown.find("File is not encrypted")) << shown;
                EXPECT_EQ(pages, PagesAndSizes(plain, ""));
            }
        }
    }
}

// Page 8 of this file is 860.09906019812 points high: written with fewer
// digits, poppler draws the whole page a pixel lower at 72 dpi.
TEST(PdfRewriteCorpus, PageSizesWithManyDigitsRenderAsTheInput) {
    ScopedTempDir dir;
    std::string in = paperon::test::testdata("pdf-corpus/fax-decode-parms.pdf").string();
    auto page8 = [&dir](const std::string& path) {
        std::string base = dir.file("page8");
        runCommand("pdftoppm -r 72 -f 8 -l 8 " + Quoted(path) + " " + Quoted(base));
        // Two digits, as the page count of this file has two.
        std::string file = base + "-08.ppm";
        auto bytes = paperon::test::readFile(file);
        std::filesystem::remove(file);
        return std::string(bytes.begin(), bytes.end());
    };
    std::string pixels = page8(in);
    // Two failed renderings would otherwise compare as equal.
    ASSERT_FALSE(pixels.empty());
    for (const char* options : {"", "--linearize"}) {
        SCOPED_TRACE(options);
        std::string out = dir.file("out.pdf");
        auto run = runCommand(paperon::test::toolPath() + " pdf rewrite " + Quoted(in) + " " +
                              Quoted(out) + " " + options);
        ASSERT_EQ(0, run.exitCode) << run.output;
        // The --qdf form puts each array element on its own line, so the space before and the
        // newline after pin the whole number: 860.099 or a longer tail would not match.
        auto shown = runCommand("qpdf --qdf --object-streams=disable " + Quoted(out) + " -");
        EXPECT_NE(std::string::npos, shown.output.find(" 860.09906019812\n"));
        EXPECT_TRUE(pixels == page8(out)) << "page 8 renders differently";
    }
}

// A failed rewrite leaves an existing OUT as it was and no temporary file.
TEST(PdfRewriteCorpus, FailureLeavesOutputUntouched) {
    ScopedTempDir dir;
    std::string out = dir.file("good.pdf");
    // Four bytes that are no PDF, so any write to OUT shows.
    paperon::test::writeFile(out, {'k', 'e', 'e', 'p'});
    const char* inputs[] = {"bad-encryption-length.pdf", "enc-R3,V2,U=view,O=master.pdf",
                            "empty.pdf"};
    for (const char* name : inputs) {
        std::string in = paperon::test::testdata(std::string("pdf-corpus/") + name).string();
        auto run = runCommand(paperon::test::toolPath() + " pdf rewrite " + Quoted(in) + " " +
                              Quoted(out) + " --password wrong");
        EXPECT_EQ(1, run.exitCode) << name << ": " << run.output;
        EXPECT_EQ(std::vector<unsigned char>({'k', 'e', 'e', 'p'}), paperon::test::readFile(out));
        // Only good.pdf may be in the directory; a temporary file beside it would make the count
        // 2.
        size_t entries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            (void)entry;
            ++entries;
        }
        EXPECT_EQ(1u, entries) << "a temporary file was left behind";
    }
    auto help = runCommand(paperon::test::toolPath() + " pdf rewrite --help");
    EXPECT_EQ(0, help.exitCode);
    EXPECT_EQ(0u, help.output.find("usage: paperon pdf rewrite IN OUT")) << help.output;
    // Exit code 2 tells a wrong command line from a rewrite that failed, which gives 1 above.
    auto usage = runCommand(paperon::test::toolPath() + " pdf rewrite only-one-argument");
    EXPECT_EQ(2, usage.exitCode);
}

}  // namespace
