// qpdf as an independent reader: corpus files are rebuilt from the values we
// read and wrote (stream data copied as is, a fresh cross-reference table), and
// qpdf must see the same objects in the rebuilt file as in the original.
#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "classic_pdf.h"
#include "file/pdf_xref_trailer.h"
#include "pdf_test_support.h"
#include "pdf_xref_corpus.h"
#include "streams/pdf_stream.h"
#include "test_support.h"

namespace pdf_qpdf_oracle_test {

using pdftest::PdfTest;

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

class PdfQpdfOracleTest : public PdfTest {
  protected:
    // Registers every "N G obj" header of a classic single-section file, then
    // writes each object back through the object writer.
    std::string Rebuild(const std::string& original) {
        // A fresh file record: the object table holds this file's objects only.
        EXPECT_STATUS_OK(PDF_File__Delete(&file));
        EXPECT_STATUS_OK(PdfFileNewRecord(&file, memory, sink));
        input.bytes = pdftest::Bytes(original);
        std::vector<PDF_Object_S*> read;
        for (size_t at = original.find(" obj"); at != std::string::npos;
             at = original.find(" obj", at + 1)) {
            size_t i = at;
            while (i > 0 && IsDigit(original[i - 1])) --i;
            if (i == at || i < 2 || original[i - 1] != ' ') continue;
            size_t start = i - 1;
            while (start > 0 && IsDigit(original[start - 1])) --start;
            if (start == i - 1) continue;
            PDF_Object_S* object = nullptr;
            EXPECT_GT(PDF_Object__New_Read(&object, file, source, start), 0) << start;
            if (!object) return "";
            EXPECT_STATUS_OK(PDF_Xref_Trailer__Add_Object(file->mainSection, file, object));
            read.push_back(object);
        }
        std::map<uint64_t, std::string> objects;
        for (PDF_Object_S* object : read) {
            written = pdftest::ByteSink{};
            uint64_t length = 0;
            EXPECT_STATUS_OK(PDF_Object__Write(object, file, output, 0, &length))
                << PDF_Object__Number(object);
            objects[PDF_Object__Number(object)] = written.text();
        }
        std::string rebuilt = original.substr(0, original.find('\n') + 1);
        std::map<uint64_t, std::pair<size_t, uint64_t>> placed;
        for (const auto& [number, text] : objects) {
            placed[number] = {rebuilt.size(), 0};
            rebuilt += text;
        }
        size_t xref = rebuilt.size();
        rebuilt += pdftest::XrefSection(placed);
        input.bytes = pdftest::Bytes(original);
        PDF_Data_Object_S* trailer = nullptr;
        size_t keyword = original.rfind("trailer");
        EXPECT_GT(PDF_Data_Object__New_Read(&trailer, file, source, keyword + 7), 0);
        rebuilt +=
            "trailer\n" + Write(trailer) + "\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        Delete(&trailer);
        return rebuilt;
    }
};

TEST_F(PdfQpdfOracleTest, QpdfSeesTheSameObjectsInTheRebuiltFile) {
    ASSERT_TRUE(paperon::test::hasTool("qpdf"));
    paperon::test::ScopedTempDir dir;
    const char* names[] = {"minimal.pdf",
                           "numeric-and-string-1.pdf",
                           "numeric-and-string-2.pdf",
                           "comment-annotation.pdf",
                           "name-tree.pdf",
                           "11-pages-with-labels.pdf",
                           "attachment-fields.pdf",
                           "outlines-with-actions.pdf",
                           "form-fields-and-annotations.pdf",
                           "pound-in-name.pdf"};
    for (const char* name : names) {
        auto path = paperon::test::testdata(std::string("pdf-corpus/") + name);
        auto raw = paperon::test::readFile(path);
        std::string rebuilt = Rebuild(std::string(raw.begin(), raw.end()));
        ASSERT_FALSE(rebuilt.empty()) << name;
        std::string out = dir.file(std::string("rebuilt-") + name);
        paperon::test::writeFile(out, std::vector<unsigned char>(rebuilt.begin(), rebuilt.end()));
        // Same verdict as for the original (names with a stray # draw warnings in both).
        auto original = paperon::test::runCommand("qpdf --check '" + path.string() + "'");
        auto check = paperon::test::runCommand("qpdf --check '" + out + "'");
        EXPECT_EQ(original.exitCode, check.exitCode) << name << "\n" << check.output;
        const std::string json = "{ qpdf --json=2 --json-key=qpdf --json-stream-data=none '";
        auto expected = paperon::test::runCommand(json + path.string() + "' 2>/dev/null; }");
        auto actual = paperon::test::runCommand(json + out + "' 2>/dev/null; }");
        EXPECT_NE(std::string::npos, actual.output.find("\"obj:1 0 R\"")) << name;
        // qpdf reads a '#' that starts no escape as a NUL byte; we keep it as
        // the '#' it stood for before escapes existed and write it as #23. The
        // two views agree once qpdf's NUL is read as that '#', in another key
        // order (qpdf sorts keys by their bytes).
        const bool nul = expected.output.find("\\u0000") != std::string::npos;
        auto asHash = [nul](std::string text) {
            if (!nul) return text;
            for (size_t at; (at = text.find("\\u0000")) != std::string::npos;)
                text.replace(at, 6, "#");
            std::vector<std::string> lines;
            std::istringstream in(text);
            for (std::string line; std::getline(in, line);) lines.push_back(line);
            std::sort(lines.begin(), lines.end());
            std::string sorted;
            for (const std::string& line : lines) sorted += line + "\n";
            return sorted;
        };
        EXPECT_EQ(asHash(pdftest::NormaliseNumbers(expected.output)),
                  asHash(pdftest::NormaliseNumbers(actual.output)))
            << name;
    }
}

}  // namespace pdf_qpdf_oracle_test
