// Comments are whitespace: wherever whitespace may stand between tokens, a
// comment may stand instead, in the readers over the input and in the ones
// over memory. Whole files full of comments open strictly and read as qpdf
// reads them.
#include <map>
#include <string>

#include "file/pdf_xref_objstm_pairs.h"
#include "file/pdf_xref_table.h"
#include "pdf_open_support.h"
#include "pdf_test_support.h"
#include "pdf_xref_corpus.h"
#include "support/pdf_misc.h"
#include "support/pdf_read_data.h"
#include "test_support.h"

using pdftest::PdfTest;

namespace {

const unsigned char* u(const char* text) { return reinterpret_cast<const unsigned char*>(text); }

}  // namespace

class PdfCommentTest : public PdfTest {};

TEST_F(PdfCommentTest, CommentsReadAsWhitespaceInsideValues) {
    const struct {
        const char* text;
        const char* written;
    } rows[] = {
        // Before a value inside a dictionary, of each kind.
        {"<</A %c\n(x)>>", "<</A(x)>>"},
        {"<</A %c\n<78>>>", "<</A<78>>>"},
        {"<</A %c\n/N>>", "<</A/N>>"},
        {"<</A %c\n12>>", "<</A 12>>"},
        {"<</A %c\ntrue>>", "<</A true>>"},
        {"<</A %c\n[1]>>", "<</A[1]>>"},
        {"<</A %c\n<</B 1>>>>", "<</A<</B 1>>>>"},
        {"<</A%c\n(x)>>", "<</A(x)>>"},  // a comment right after the key
        // Before a key, and before the closing bracket.
        {"<<%c\n/A 1>>", "<</A 1>>"},
        {"<</A 1 %c\n/B 2>>", "<</A 1/B 2>>"},
        {"<</A 1%c\n>>", "<</A 1>>"},
        {"<</A (x)%c\n>>", "<</A(x)>>"},
        {"<</A 1 %c \n%d\r\n>>", "<</A 1>>"},  // comments on consecutive lines, CR LF
        {"<</A %c\r(x)>>", "<</A(x)>>"},       // ended by CR alone
        {"<</A %c\n null>>", "<<>>"},          // a null entry is no entry
        // Inside arrays.
        {"[%c\n(x)]", "[(x)]"},
        {"[(x) %c\n<79> %c\n/N %c\n1 %c\nfalse %c\n]", "[(x) <79> /N 1 false]"},
        {"[1%c\n2]", "[1 2]"},
        {"[[%c\n1]%c\n[2 %c\n]]", "[[1] [2]]"},
        // Before the value itself.
        {"%c\n(x)", "(x)"},
        {"  %c\n  %d\n<</A 1>>", "<</A 1>>"},
    };
    for (const auto& r : rows) {
        PDF_Data_Object_S* value = nullptr;
        const std::string text = std::string(r.text) + " ";
        EXPECT_GT(Read(text, &value), 0) << r.text;
        if (!value) continue;
        EXPECT_EQ(r.written, Write(value)) << r.text;
        Delete(&value);
    }
    EXPECT_TRUE(log.messages.empty()) << log.messages.front().text;
}

TEST_F(PdfCommentTest, IntegerReaderLeavesAFollowingComment) {
    // The comment is left for the next reader, whitespace is consumed with
    // the digits, any other byte refuses.
    const struct {
        const char* text;
        long consumed;
        uint64_t value;
    } rows[] = {
        {"12%c\n", 2, 12},
        {"12 %c\n", 3, 12},
        {"%c\n12 ", 6, 12},
        {"12/", 0, 0},
    };
    for (const auto& r : rows) {
        input.bytes = pdftest::Bytes(r.text);
        uint64_t value = 0;
        int sign = 0;
        EXPECT_EQ(r.consumed, PDF_Read_Data_Integer(source, &value, 0, &sign)) << r.text;
        EXPECT_EQ(r.value, value) << r.text;
    }
}

TEST_F(PdfCommentTest, MemoryTokenReadersSkipComments) {
    size_t start = 0, length = 0;
    EXPECT_EQ(9u, PDF_Misc__Read_Keyword(u("%c\r\n % d\nBT"), 11, &start, &length) - 2);
    EXPECT_EQ(9u, start);
    EXPECT_EQ(2u, length);
    EXPECT_EQ(6u, PDF_Misc__Read_Name(u("%c\n/F1 "), 7, &start, &length));
    EXPECT_EQ(4u, start);
    EXPECT_EQ(2u, length);
    EXPECT_EQ(7u, PDF_Misc__Read_Literal_String(u("%(\n(a)"), 6, &start, &length) + 1);
    EXPECT_EQ(3u, start);
    int64_t integer = 0;
    EXPECT_EQ(6u, PDF_Misc__Read_Integer(u("%c\n-42%"), 7, &integer));
    EXPECT_EQ(-42, integer);
    EXPECT_EQ(9u, PDF_Misc__Compare_Next(u("%obj\nobj "), 9, "obj", 3, 1));
    // A comment running to the end leaves nothing to read.
    EXPECT_EQ(0u, PDF_Misc__Read_Integer(u(" %42"), 4, &integer));
}

namespace {

// A classic file whose objects, references, object headers and trailer carry
// comments wherever whitespace may stand.
std::string FileWithComments() {
    const char* objects[] = {
        "1 0 obj %c\n<< %c\n/Type %c\n/Catalog %c\n/Pages %c\n2 0%c\nR%c\n/Info 4 0 R >>\nendobj\n",
        "2 0%c\nobj\n<</Type/Pages/Kids[%c\n3 0 R %c\n]%c\n/Count 1%c\n>>%c\nendobj\n",
        "3 0 obj\n<</Type /Page/Parent 2 0 R/MediaBox [0 %c\n0 612%c\n792 %c\n]"
        "/Resources<<%c\n>>/Annots[<</Subtype/Text/Rect[1 2 3 4]/Contents %c\n(note)"
        "/NM %c\r\n<6e6d>/F %c\n4>>]>>\nendobj\n",
        "4 0 obj\n<</Title %c\n(comments)%c\n/Author<41>%c\n/Keywords [%c\n(a) %c\n(b)]>>\n"
        "endobj\n",
        "5 0 obj\n<</Length 6%c\n/Filter %c\n/Unknown>>\nstream\nabcdef\nendstream\nendobj\n",
    };
    std::string file = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    std::vector<size_t> offsets;
    for (const char* object : objects) {
        offsets.push_back(file.size());
        file += object;
    }
    const size_t xref = file.size();
    file += "xref\n0 6\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        file += line;
    }
    file += "trailer %c\n<</Size 6%c\n/Root 1 0 R %c\n/Info %c\n4 0 R>>\nstartxref\n" +
            std::to_string(xref) + "\n%%EOF\n";
    return file;
}

size_t AppendText(const void* buffer, uint64_t, size_t count, void* text) {
    static_cast<std::string*>(text)->append(static_cast<const char*>(buffer), count);
    return count;
}

// The same objects printed by the library, in a file of its own with a fresh table.
std::string Reprinted(PDF_Document_S* document, size_t objects) {
    std::string file = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (uint64_t n = 1; n <= objects; ++n) {
        offsets.push_back(file.size());
        EXPECT_EQ(0, PDF_Document_Print_Object(document, n, 0, AppendText, &file)) << n;
        file += "\n";
    }
    const size_t xref = file.size();
    file += "xref\n0 " + std::to_string(objects + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        file += line;
    }
    return file + "trailer\n<</Size " + std::to_string(objects + 1) +
           "/Root 1 0 R/Info 4 0 R>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

}  // namespace

TEST(PdfCommentFile, OpensStrictlyAndReadsAsQpdfReadsIt) {
    ASSERT_TRUE(paperon::test::hasTool("qpdf"));
    const std::string original = FileWithComments();
    pdftest::OpenedDocument opened(original, 0);
    ASSERT_EQ(0, opened.status);
    EXPECT_EQ(0u, opened.Structure().warnings);
    EXPECT_EQ(5u, opened.Structure().objects);
    const std::string reprinted = Reprinted(opened.document, 5);

    paperon::test::ScopedTempDir dir;
    std::map<std::string, std::string> json;
    for (const auto& [name, bytes] :
         {std::pair{"original.pdf", original}, {"ours.pdf", reprinted}}) {
        const std::string path = dir.file(name);
        paperon::test::writeFile(path, std::vector<unsigned char>(bytes.begin(), bytes.end()));
        auto check = paperon::test::runCommand("qpdf --check '" + path + "'");
        EXPECT_EQ(0, check.exitCode) << name << "\n" << check.output;
        json[name] = pdftest::NormaliseNumbers(
            paperon::test::runCommand("qpdf --json=2 --json-key=qpdf --json-stream-data=inline '" +
                                      path + "' 2>&1")
                .output);
    }
    EXPECT_NE(std::string::npos, json["ours.pdf"].find("\"/Contents\": \"u:note\""));
    EXPECT_EQ(json["original.pdf"], json["ours.pdf"]);
}

// Comments in the head of an object stream, between its numbers and offsets.
TEST_F(PdfCommentTest, ObjectStreamHeadSkipsComments) {
    const std::string head = "%c\n11 0 %c\r12 5%c\n 13 %c\n9 %c";
    const std::string data = head + "\n(a) (b) (c)";
    PDF_Xref_S* table = nullptr;
    ASSERT_STATUS_OK(PDF_Xref__New_Empty(&table, file, true));
    const uint64_t expected[][2] = {{11, 0}, {12, 5}, {13, 9}};
    for (uint64_t k = 0; k < 3; ++k) {
        uint64_t number = 0, offset = 0;
        EXPECT_STATUS_OK(PdfXrefObjstmPair(table, &data, u(data.c_str()), data.size(), 3,
                                           head.size(), k, &number, &offset))
            << k;
        EXPECT_EQ(expected[k][0], number) << k;
        EXPECT_EQ(expected[k][1], offset) << k;
    }
    EXPECT_STATUS_OK(PDF_Xref__Delete(&table, file));
}
