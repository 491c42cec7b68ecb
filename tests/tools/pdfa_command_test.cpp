// paperon pdf pdfa on conformance-corpus files: findings printed with their
// clause areas and pages and exit 4, --json for scripts, --convert writing an
// own scan that then conforms (our check, qpdf, pikepdf's claim), and a
// conversion that cannot finish leaving OUT as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "classic_pdf.h"
#include "test_support.h"

namespace pdfa_command_test {

using paperon::test::runCommand;

namespace {

namespace fs = std::filesystem;

const std::string kTool = paperon::test::toolPath();

// The corpus folders and file names hold spaces, so each path has to reach the shell as one quoted
// word.
std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

// The folder is given below PDF_A-2b and the test without its common prefix: "6-2-8-1-t01-fail-a"
// becomes "veraPDF test suite 6-2-8-1-t01-fail-a.pdf".
fs::path CorpusFile(const std::string& folder, const std::string& test) {
    return paperon::test::testdata("pdfa-corpus/PDF_A-2b/" + folder + "/veraPDF test suite " +
                                   test + ".pdf");
}

// Its findings are marked repairable. It is checked without --level below, so the level comes from
// the file's own claim; the last use strips that claim.
const fs::path kIllegalImageEntry =
    CorpusFile("6.2 Graphics/6.2.8 Images/6.2.8.1 General", "6-2-8-1-t01-fail-a");
// A DeviceCMYK image: refused, and not repairable.
const fs::path kCmykImage =
    CorpusFile("6.2 Graphics/6.2.4.3 Uncalibrated -Device colour spaces", "6-2-4-3-t02-fail-d");

TEST(PdfaCommand, PrintsEachFindingWithItsAreaAndExitsFourWhenNotConformant) {
    auto run = runCommand(kTool + " pdf pdfa " + Quote(kIllegalImageEntry));
    EXPECT_EQ(4, run.exitCode) << run.output;
    // The fields are separated by tabs: area, judgement, place, message. The verdict comes on a
    // line of its own. One finding is a violation and one is only not judged; the violation
    // decides the exit code, 4 and not 5.
    for (const char* line :
         {"6.2.8 Images\tviolation, repairable\tpage 1\tImage Dictionary entry 'Alternates' is "
          "illegal: Not allowed.\n",
          "6.2.2 Content streams\tnot judged, repairable\tpage 1\tcolour (operator 'cs'): "
          "Unknown content stream instruction with operator 'cs'.\n",
          "does not conform to PDF/A-2b\n"})
        EXPECT_NE(std::string::npos, run.output.find(line)) << line << run.output;

    // A level other than the folder's 2b is asked for, so that the level read back from the JSON
    // shows the option took effect.
    auto json = runCommand(kTool + " pdf pdfa " + Quote(kCmykImage) + " --json --level 2u");
    EXPECT_EQ(4, json.exitCode) << json.output;
    std::string python = paperon::test::pythonWith("json");
    paperon::test::ScopedTempDir dir;
    paperon::test::writeFile(dir.path() / "out.json",
                             std::vector<unsigned char>(json.output.begin(), json.output.end()));
    // Python parses the output, so text that is not valid JSON fails here too. Only the last
    // finding is looked at, and the whole printed line is compared, with Python's spelling of
    // false.
    auto parsed =
        runCommand(python +
                   " -c \"import json,sys; d=json.load(open(sys.argv[1])); f=d['findings'][-1]; "
                   "print(d['level'], d['conformant'], f['area'], f['repairable'], f['code'])\" " +
                   Quote(dir.path() / "out.json"));
    EXPECT_EQ("2u False 6.2.4 Colour spaces False -142\n", parsed.output);
}

// An own scan without a claim: the conversion changes nothing a reader sees,
// so it is written, exit 0, and the input's missing claim is listed.
TEST(PdfaCommand, ConvertWritesAFileThatConforms) {
    // The input gets a folder of its own, so that the listing at the end can expect nothing but
    // the converted file beside it.
    paperon::test::ScopedTempDir scans, dir;
    fs::path scan = scans.path() / "scan.pdf";
    auto made = runCommand(kTool + " compress " +
                           Quote(paperon::test::testdata("scans/dev07_huckfinn_c02-22.jpg")) +
                           " -o " + Quote(scan));
    ASSERT_EQ(0, made.exitCode) << made.output;
    fs::path out = dir.path() / "converted.pdf";
    // With --convert the exit code tells how the conversion went, while the findings printed are
    // the input's: hence 0 together with a violation.
    auto run =
        runCommand(kTool + " pdf pdfa " + Quote(scan) + " --level 2b --convert " + Quote(out));
    EXPECT_EQ(0, run.exitCode) << run.output;
    EXPECT_NE(std::string::npos,
              run.output.find("6.6.4 Version and conformance level identification\tviolation"))
        << "the input itself does not conform\n"
        << run.output;
    ASSERT_TRUE(fs::exists(out)) << run.output;
    // No --level this time: the check has to find the level in the claim the conversion wrote.
    auto again = runCommand(kTool + " pdf pdfa " + Quote(out));
    EXPECT_EQ(0, again.exitCode) << again.output;
    EXPECT_NE(std::string::npos, again.output.find("conforms to PDF/A-2b\n")) << again.output;
    EXPECT_EQ(0, runCommand("qpdf --check " + Quote(out)).exitCode);
    std::string python = paperon::test::pythonWith("pikepdf");
    ASSERT_FALSE(python.empty());
    // pikepdf reads the claim independently of our own check, and gives part and conformance as
    // one word, "2B".
    auto claim = runCommand(python +
                            " -c \"import pikepdf,sys; "
                            "print(pikepdf.open(sys.argv[1]).open_metadata().pdfa_status)\" " +
                            Quote(out));
    EXPECT_EQ("2B\n", claim.output);
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ("converted.pdf", entry.path().filename().string()) << "a temporary file is left";
}

TEST(PdfaCommand, RefusalsLeaveTheOutputAlone) {
    paperon::test::ScopedTempDir dir;
    fs::path out = dir.path() / "kept.pdf";
    // OUT exists beforehand with known bytes, so that a file truncated, replaced or removed by the
    // failed conversion would show in the comparison below.
    paperon::test::writeFile(out, {'k', 'e', 'e', 'p'});
    auto run = runCommand(kTool + " pdf pdfa " + Quote(kCmykImage) + " --convert " + Quote(out));
    EXPECT_EQ(5, run.exitCode) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("was not written")) << run.output;
    EXPECT_EQ((std::vector<unsigned char>{'k', 'e', 'e', 'p'}), paperon::test::readFile(out));

    // The arguments are put into the command line as they are, so paths in them must already be
    // quoted.
    struct Case {
        std::string arguments;
        int exitCode;
        const char* says;
    };
    // Exit 0 is for help, 2 for arguments that are wrong and 1 for an input that cannot be read.
    // The last row gives the kept file as input: its four bytes are no PDF, and the message must
    // name it.
    const Case cases[] = {
        {"--help", 0, "usage: paperon pdf pdfa FILE"},
        {Quote(kIllegalImageEntry) + " --level 1a", 2, "--level takes 1b, 2b, 2u, 3b or 3u"},
        {Quote(kIllegalImageEntry) + " --convert", 2, "--convert needs a value"},
        {Quote(dir.path() / "missing.pdf"), 1, "missing.pdf"},
        {Quote(out), 1, "kept.pdf"},
    };
    for (const Case& c : cases) {
        auto result = runCommand(kTool + " pdf pdfa " + c.arguments);
        EXPECT_EQ(c.exitCode, result.exitCode) << c.arguments << "\n" << result.output;
        EXPECT_NE(std::string::npos, result.output.find(c.says)) << c.arguments << "\n"
                                                                 << result.output;
    }
}

TEST(PdfaCommand, AFileWithoutAClaimNeedsALevel) {
    std::string python = paperon::test::pythonWith("pikepdf");
    ASSERT_FALSE(python.empty());
    paperon::test::ScopedTempDir dir;
    fs::path unclaimed = dir.path() / "unclaimed.pdf";
    // The claim lies in the catalog's XMP metadata, so deleting that entry removes it while the
    // illegal image entry stays.
    auto strip = runCommand(python +
                            " -c \"import pikepdf,sys; p=pikepdf.open(sys.argv[1]); "
                            "del p.Root.Metadata; p.save(sys.argv[2])\" " +
                            Quote(kIllegalImageEntry) + " " + Quote(unclaimed));
    ASSERT_EQ(0, strip.exitCode) << strip.output;
    // Read, but not judged: exit 5, as the help and the README give it.
    auto run = runCommand(kTool + " pdf pdfa " + Quote(unclaimed));
    EXPECT_EQ(5, run.exitCode) << run.output;
    EXPECT_NE(std::string::npos,
              run.output.find(unclaimed.string() +
                              " cannot be judged: it claims no PDF/A level; give the level"))
        << run.output;
    // The same file is judged once a level is given, which shows that the missing level alone
    // caused the 5 above.
    EXPECT_EQ(4, runCommand(kTool + " pdf pdfa " + Quote(unclaimed) + " --level 2b").exitCode);
}

// A PDF/A-1b file of our conversion, edited in qpdf's QDF form (fix-qdf
// mends the lengths and offsets): the identification schema under another
// prefix and a pdfaid:corr property, which PDF/A-1 does not define, break the
// level; a %PDF-2.0 header does not, PDF/A-1 leaving the version open.
TEST(PdfaCommand, PdfaOneIdentificationPrefixPropertiesAndHeader) {
    paperon::test::ScopedTempDir dir;
    // Each file is made from the one before: plain, converted to PDF/A-1b, turned into QDF form,
    // edited as text, and mended into a PDF again.
    fs::path plain = dir.path() / "plain.pdf", converted = dir.path() / "a1b.pdf",
             qdf = dir.path() / "a1b.qdf", edited = dir.path() / "edited.qdf",
             out = dir.path() / "edited.pdf";
    // The smallest document that will do: a catalog, a page tree and one empty page.
    std::string bytes = pdftest::ClassicFile(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << >> >>"});
    paperon::test::writeFile(plain.string(),
                             std::vector<unsigned char>(bytes.begin(), bytes.end()));
    auto run = runCommand(kTool + " pdf pdfa " + Quote(plain) + " --level 1b --convert " +
                          Quote(converted));
    // The converted file must conform before it is edited; otherwise a violation found later could
    // not be put down to the edit. A failure prints the conversion's output, which tells more than
    // the second check.
    ASSERT_EQ(0, runCommand(kTool + " pdf pdfa " + Quote(converted)).exitCode) << run.output;
    ASSERT_EQ(
        0, runCommand("qpdf --qdf --object-streams=disable " + Quote(converted) + " " + Quote(qdf))
               .exitCode);
    auto read = paperon::test::readFile(qdf.string());
    // Kept unchanged, as each row edits this text afresh and the edits must not add up.
    const std::string original(read.begin(), read.end());
    // Replaces each occurrence and goes on behind the new text. That matters for the corr row,
    // whose replacement begins with the very text searched for: starting again at the same place
    // would never end.
    auto replaced = [&original](const std::string& from, const std::string& to) {
        std::string text = original;
        for (size_t at = text.find(from); at != std::string::npos;
             at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    };
    // The first row renames the prefix where it is declared and where it is used alike, so the XML
    // stays well formed and still means the same namespace. The corr row adds 28 bytes after each
    // closing conformance tag, which shifts what follows.
    const struct {
        const char* what;
        std::string text;
        int exitCode;
        const char* finding;
    } rows[] = {
        {"another prefix", replaced("pdfaid", "pdfaix"), 4,
         "6.7.11 Version and conformance level identification\tviolation\tdocument\tXMP property "
         "'part' (http://www.aiim.org/pdfa/ns/id/) is written with the prefix 'pdfaix'"},
        {"corr",
         replaced("</pdfaid:conformance>", "</pdfaid:conformance><pdfaid:corr>1</pdfaid:corr>"), 4,
         "6.7.9 Validity of XMP metadata\tviolation\tdocument\tXMP property 'corr' "
         "(http://www.aiim.org/pdfa/ns/id/) is in no schema PDF/A-1 defines"},
        {"2.0 header", replaced("%PDF-1.4", "%PDF-2.0"), 0, "conforms to PDF/A-1b"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // An edit whose search text is not in the file changes nothing. The header row would then
        // pass without testing its case, since the unedited file conforms as well.
        ASSERT_NE(original, row.text);
        paperon::test::writeFile(edited.string(),
                                 std::vector<unsigned char>(row.text.begin(), row.text.end()));
        // fix-qdf writes the mended file to standard output, hence the redirection.
        ASSERT_EQ(0, runCommand("fix-qdf " + Quote(edited) + " > " + Quote(out)).exitCode);
        auto checked = runCommand(kTool + " pdf pdfa " + Quote(out));
        EXPECT_EQ(row.exitCode, checked.exitCode) << checked.output;
        EXPECT_NE(std::string::npos, checked.output.find(row.finding)) << checked.output;
    }
}

}  // namespace

}  // namespace pdfa_command_test
