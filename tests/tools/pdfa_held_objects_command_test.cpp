// paperon pdf pdfa judges the objects the document holds: our own PDF/A-1b
// conversion with one more object added in its bytes, an object whose stream
// Length is wrong or whose hexadecimal string has an odd number of digits.
// Marked free in the cross-reference table, or replaced by an update, it
// stands outside the document: the file conforms (qpdf checks it clean) and
// the report names the object in a note. In use, it is judged.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "classic_pdf.h"
#include "test_support.h"

namespace pdfa_held_objects_command_test {

using paperon::test::runCommand;

namespace {

namespace fs = std::filesystem;

const std::string kTool = paperon::test::toolPath();

using paperon::test::quoted;
using paperon::test::readText;
using paperon::test::writeText;

std::string Entry(size_t offset, unsigned generation, char kind) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu %05u %c \n", offset, generation, kind);
    return line;
}

// `file` (one classic table "0 N", as our writer makes it) with object N
// (`body`) put before the table: marked free ('f', the free list's only
// member) or in use ('n').
std::string WithObject(const std::string& file, const std::string& body, char kind) {
    const size_t xref = file.rfind("\nxref\n") + 1;
    const size_t count = std::stoul(file.substr(xref + 7));
    const std::string number = std::to_string(count);
    const std::string object = number + " 0 obj\n" + body + "\nendobj\n";
    const size_t entries = file.find('\n', xref + 5) + 1;
    const size_t trailer = file.find("trailer", xref);
    std::string table = "xref\n0 " + std::to_string(count + 1) + "\n";
    table += kind == 'f' ? Entry(count, 65535, 'f') : Entry(0, 65535, 'f');
    table += file.substr(entries + 20, trailer - entries - 20);
    table += kind == 'f' ? Entry(0, 1, 'f') : Entry(xref, 0, 'n');
    std::string rest = file.substr(trailer);
    const std::string size = "/Size " + std::to_string(count);
    rest.replace(rest.find(size), size.size(), size.substr(0, 6) + std::to_string(count + 1));
    const size_t at = rest.find("startxref\n") + 10;
    rest.replace(at, rest.find('\n', at) - at, std::to_string(xref + object.size()));
    return file.substr(0, xref) + object + table + rest;
}

// `file` with an update after it that gives its last object a new version.
std::string WithUpdate(const std::string& file) {
    const size_t previous = std::stoul(file.substr(file.rfind("startxref\n") + 10));
    const size_t count = std::stoul(file.substr(previous + 7));
    const size_t open = file.find("<<", file.rfind("trailer")), close = file.rfind(">>");
    const std::string object = std::to_string(count - 1) + " 0 obj\n<< >>\nendobj\n";
    std::string update = object + "xref\n0 1\n" + Entry(0, 65535, 'f') + std::to_string(count - 1) +
                         " 1\n" + Entry(file.size(), 0, 'n') + "trailer\n" +
                         file.substr(open, close - open) + "/Prev " + std::to_string(previous) +
                         ">>\nstartxref\n" + std::to_string(file.size() + object.size()) +
                         "\n%%EOF\n";
    return file + update;
}

TEST(PdfaHeldObjectsCommand, AnObjectOutsideTheDocumentIsANoteAndOneInUseIsJudged) {
    paperon::test::ScopedTempDir dir;
    fs::path plain = dir.path() / "plain.pdf", converted = dir.path() / "a1b.pdf";
    writeText(plain, pdftest::ClassicFile({"<< /Type /Catalog /Pages 2 0 R >>",
                                           "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] "
                                           "/Resources << >> >>"}));
    ASSERT_EQ(0, runCommand(kTool + " pdf pdfa " + quoted(plain) + " --level 1b --convert " +
                            quoted(converted))
                     .exitCode);
    const std::string base = readText(converted);
    ASSERT_EQ(0, runCommand(kTool + " pdf pdfa " + quoted(converted)).exitCode);

    const std::string badLength = "<< /Length 5 >>\nstream\n0123456789\nendstream";
    const std::string oddHex = "<< /Note <ABC> >>";
    const std::string lengthRule = "6.1.7 Stream objects", hexRule = "6.1.6 String objects";
    const std::string lengthText = "A stream's Length does not count its data.";
    const std::string hexText = "A hexadecimal string holds an odd number of digits.";
    // The added object stands where the table stood.
    const std::string object =
        "object 8 0 at offset " + std::to_string(base.rfind("\nxref\n") + 1) + ", ";
    const std::string inUseHex = WithObject(base, oddHex, 'n');
    const std::string outside = ", stands outside the document: ";
    const struct {
        const char* what;
        std::string bytes;
        int exitCode;
        std::string line;
    } rows[] = {
        {"bad Length, free", WithObject(base, badLength, 'f'), 0,
         lengthRule + "\tnote\tdocument\t" + object + "marked free in the cross-reference table" +
             outside + lengthText},
        {"odd hex string, free", WithObject(base, oddHex, 'f'), 0,
         hexRule + "\tnote\tdocument\t" + object + "marked free in the cross-reference table" +
             outside + hexText},
        {"odd hex string, replaced by an update", WithUpdate(inUseHex), 0,
         hexRule + "\tnote\tdocument\t" + object + "replaced by the object at offset " +
             std::to_string(inUseHex.size()) + outside + hexText},
        {"bad Length, in use", WithObject(base, badLength, 'n'), 4,
         lengthRule + "\tviolation\tdocument\t" + lengthText},
        {"odd hex string, in use", inUseHex, 4, hexRule + "\tviolation\tdocument\t" + hexText},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::path file = dir.path() / "edited.pdf";
        writeText(file, row.bytes);
        if (row.exitCode == 0) {
            auto checked = runCommand("qpdf --check " + quoted(file));
            EXPECT_EQ(0, checked.exitCode) << checked.output;
        }
        auto run = runCommand(kTool + " pdf pdfa " + quoted(file));
        EXPECT_EQ(row.exitCode, run.exitCode) << run.output;
        EXPECT_NE(std::string::npos, run.output.find(row.line + "\n")) << run.output;

        // --json keeps the note apart from the findings.
        auto json = runCommand(kTool + " pdf pdfa " + quoted(file) + " --json");
        EXPECT_EQ(row.exitCode, json.exitCode) << json.output;
        const bool noted = row.exitCode == 0;
        EXPECT_EQ(noted, json.output.find("\"findings\": [], \"notes\": [{\"area\": \"6.1.") !=
                             std::string::npos)
            << json.output;
    }
}

}  // namespace

}  // namespace pdfa_held_objects_command_test
