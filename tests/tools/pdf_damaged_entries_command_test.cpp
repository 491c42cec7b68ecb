// Files whose cross-reference entries do not lead to their objects (a type
// letter neither n nor f, an offset one byte late or at another object, a
// letter in an offset, a table numbered one off with every offset short, a
// file copied in text mode so that no section reads): `pdf rewrite`, plain
// and linearised, keeps every page and its text as qpdf's own rewrite does,
// says that it repaired, and names no object missing; qpdf finds the output
// clean. A sound file whose update frees an object is written as it reads.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace pdf_damaged_entries_command_test {

using paperon::test::runCommand;
using paperon::test::ScopedTempDir;

namespace {

std::string Quoted(const std::string& path) { return paperon::test::quoted(path); }

const char kRepaired[] = "is damaged and was repaired as it was read";

std::string Pages(const std::string& pdf) {
    return runCommand("qpdf --show-npages " + Quoted(pdf)).output;
}

std::string Text(const std::string& pdf) {
    return runCommand("pdftotext " + Quoted(pdf) + " -").output;
}

std::string Rewrite(const std::string& in, const std::string& out, const char* mode = "") {
    return paperon::test::toolPath() + " pdf rewrite " + Quoted(in) + " " + Quoted(out) + mode;
}

// A shape of a real file: an older table headed "1 6" whose entries belong to
// objects 0 to 5, an update listing the catalog, the page tree and the page
// again, and four bytes after the header line that no offset counts (binary
// bytes without their %), so startxref, Prev and every entry fall four bytes
// short. Object 1 is the font.
std::string OneOffTableWithShortOffsets() {
    std::string bytes = "%PDF-1.4\n";
    std::string offsets[6];
    auto object = [&](int number, const std::string& value) {
        offsets[number] = std::to_string(bytes.size());
        bytes += std::to_string(number) + " 0 obj\n" + value + "\nendobj\n";
    };
    auto entry = [&](int number) {
        return std::string(10 - offsets[number].size(), '0') + offsets[number] + " 00000 n \n";
    };
    const std::string text = "BT /F1 24 Tf 20 100 Td (Kept by its font) Tj ET";
    const std::string page =
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 1 0 R "
        ">> >> /Contents 5 0 R >>";
    object(1, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    object(2, "<< /Type /Catalog /Pages 3 0 R >>");
    object(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
    object(4, page);
    object(5, "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
    const std::string older = std::to_string(bytes.size());
    bytes += "xref\n1 6\n0000000000 65535 f \n";
    for (int n = 1; n <= 5; ++n) bytes += entry(n);
    bytes += "trailer\n<< /Size 6 /Root 2 0 R >>\nstartxref\n" + older + "\n%%EOF\n";
    object(2, "<< /Type /Catalog /Pages 3 0 R /PageMode /UseNone >>");
    object(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
    object(4, page);
    const std::string update = std::to_string(bytes.size());
    bytes += "xref\n0 1\n0000000000 65535 f \n2 3\n" + entry(2) + entry(3) + entry(4);
    bytes += "trailer\n<< /Size 6 /Root 2 0 R /Prev " + older + " >>\nstartxref\n" + update +
             "\n%%EOF\n";
    bytes.insert(bytes.find('\n') + 1, "\xe2\xe3\xcf\n");
    return bytes;
}

struct Case {
    const char* file;    // in tests/data; nullptr: the shape made above
    const char* repair;  // words of the warning
    const char* text;    // words of the pages that the damage loses
};

const Case kCases[] = {
    {"shapes/xref-entry-letter-x.pdf",
     "Object 5 is listed with the type letter 'x'; it starts at its offset 392 and is taken as "
     "in use.",
     "w0"},
    {"shapes/xref-entry-one-byte-late.pdf",
     "Object 12 is listed at offset 966, where object 2 stands, but starts at offset 965.", "w7"},
    {"shapes/xref-stream-entry-one-byte-late.pdf",
     "Object 12 is listed at offset 416, where object 2 stands, but starts at offset 415.",
     "stream 12"},
    {"shapes/xref-entry-at-next-object.pdf",
     "Object 7 is listed at offset 635, where object 8 stands; its header is found at offset "
     "554.",
     "w2"},
    {"shapes/xref-entry-offset-garbled.pdf",
     "The cross reference entry of object 5 cannot be read; its header is found at offset 392.",
     "w0"},
    {"shapes/page-listed-at-another-page.pdf",
     "Object 6 is listed at offset 151, where object 3 stands; its header is found at offset "
     "412.",
     "Page two"},
    {"shapes/one-byte-deleted.pdf", "(73 repairs, the first: The cross reference table starts",
     "Potato 29"},
    {"shapes/crlf-lines-copied-as-text.pdf",
     "No cross reference section of the file can be read; its table is rebuilt from the objects "
     "where they stand: 34.",
     "w29"},
    {nullptr, "The cross reference table starts at offset 846, not at offset 842",
     "Kept by its font"},
};

}  // namespace

TEST(PdfDamagedEntriesCommand, RewriteKeepsWhatQpdfsRewriteKeeps) {
    for (const char* tool : {"qpdf", "pdftotext"})
        ASSERT_TRUE(paperon::test::hasTool(tool)) << tool << " comes from scripts/install-deps.sh";
    ScopedTempDir dir;
    for (const Case& c : kCases) {
        std::string in =
            c.file ? paperon::test::testdata(c.file).string() : dir.file("one-off.pdf");
        if (!c.file) paperon::test::writeText(in, OneOffTableWithShortOffsets());
        SCOPED_TRACE(in);
        const std::string yardstick = dir.file("qpdf.pdf");
        runCommand("qpdf " + Quoted(in) + " " + Quoted(yardstick));
        const std::string pages = Pages(yardstick), text = Text(yardstick);
        EXPECT_NE(std::string::npos, text.find(c.text)) << text;
        for (const char* mode : {"", " --linearize"}) {
            SCOPED_TRACE(mode);
            const std::string out = dir.file("out.pdf");
            const auto run = runCommand(Rewrite(in, out, mode));
            EXPECT_EQ(0, run.exitCode) << run.output;
            EXPECT_NE(std::string::npos, run.output.find(kRepaired)) << run.output;
            EXPECT_NE(std::string::npos, run.output.find(c.repair)) << run.output;
            EXPECT_EQ(std::string::npos, run.output.find("cannot be found")) << run.output;
            EXPECT_EQ(pages, Pages(out));
            EXPECT_EQ(text, Text(out));
            const auto check = runCommand("qpdf --check " + Quoted(out));
            EXPECT_EQ(0, check.exitCode) << check.output;
            if (*mode) {
                const auto linear = runCommand("qpdf --check-linearization " + Quoted(out));
                EXPECT_EQ(0, linear.exitCode) << linear.output;
            }
        }
        const auto info = runCommand(paperon::test::toolPath() + " pdf info " + Quoted(in));
        EXPECT_NE(std::string::npos, info.output.find("repaired: yes")) << info.output;
    }
}

// Sound: an update frees object 7, whose old header stays in the file. No
// repair is made or told, and the object freed is not written.
TEST(PdfDamagedEntriesCommand, ObjectFreedByAnUpdateStaysFree) {
    ScopedTempDir dir;
    const std::string in =
        paperon::test::testdata("shapes/xref-update-deletes-object.pdf").string();
    const std::string out = dir.file("out.pdf");
    const auto run = runCommand(Rewrite(in, out, " --decompress"));
    EXPECT_EQ(0, run.exitCode) << run.output;
    EXPECT_EQ("", run.output);
    const std::string written = paperon::test::readText(out);
    EXPECT_EQ(std::string::npos, written.find("deleted in the update"));
    EXPECT_NE(std::string::npos, Text(out).find("Kept"));
    EXPECT_EQ(0, runCommand("qpdf --check " + Quoted(out)).exitCode);
    const auto info = runCommand(paperon::test::toolPath() + " pdf info " + Quoted(in));
    EXPECT_NE(std::string::npos, info.output.find("repaired: no")) << info.output;
}

}  // namespace pdf_damaged_entries_command_test
