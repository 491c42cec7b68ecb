// File header: the version scan over real and hand-made first lines, and the
// fixed 23-byte line the writer puts at offset 0.
#include "file/pdf_file_header.h"

#include <filesystem>
#include <string>

#include "pdf_test_support.h"
#include "test_support.h"

using pdftest::PdfTest;

namespace {

// Compares versions as text, so "1.0" and "1.3" sort at or below "1.4" and share code 4, just as
// the scan reports them; a version outside the list gives 0.
long Code(const std::string& qpdfVersion) {
    if (qpdfVersion <= "1.4") return 4;
    if (qpdfVersion == "1.5") return 5;
    if (qpdfVersion == "1.6") return 6;
    if (qpdfVersion == "1.7") return 7;
    if (qpdfVersion == "2.0") return 8;
    return 0;
}

}  // namespace

// Drives the header functions through the base fixture's file, source, output, allocator and log;
// tests set the repair level on the shared file themselves before a call that depends on it.
class PdfHeaderTest : public PdfTest {
  protected:
    // Reads a header from `bytes`; returns the consumed count and the code (0 when none).
    long ReadHeader(const std::string& bytes, int8_t level, long* code) {
        input.bytes = pdftest::Bytes(bytes);
        file->repairLevel = level;
        // Cleared so that a code left by an earlier read cannot satisfy the comparison below.
        file->version = 0;
        PDF_Header_S* header = nullptr;
        long consumed = PDF_Header__New_Read(&header, file, source, 0);
        *code = PDF_Header__Get_Version(header);
        // A scan that finds no usable version leaves the header null, and the version read from
        // null is 0. Otherwise the read must also have stored the code in the file, and the length
        // is the 23 bytes of the written line, however many bytes were consumed.
        if (header) {
            EXPECT_EQ(*code, file->version);
            EXPECT_EQ(23u, PDF_Header__Length(header));
            EXPECT_STATUS_OK(PDF_Header__Delete(&header, file));
        }
        return consumed;
    }
};

// The consumed count runs to the end of the number and leaves out the character that ends it:
// "%PDF-1.7" is 5 + 3 = 8, and five whitespace characters before it make 13. In "%PDF-x.y\n1 0
// obj" the scan passes the 9 bytes of the first line and takes the lone 1, so 10 bytes and code 4.
TEST_F(PdfHeaderTest, VersionScanTable) {
    const struct {
        std::string bytes;
        int8_t level;
        long consumed;
        long code;
    } rows[] = {
        {"%PDF-1.3\n%\xE2\xE3\n", 0, 8, 4},
        {"%PDF-1.0\n", 0, 8, 4},
        {"%PDF-1.4\n", 0, 8, 4},
        {"%PDF-1.5\r\n", 0, 8, 5},
        {"%PDF-1.6 ", 0, 8, 6},
        {"%PDF-1.7\n", 0, 8, 7},
        {"%PDF-2.0\n", 0, 8, 8},
        {"%PDF-1.8\n", 1, 8, 7},           // unknown version: 1.7 above level 0
        {"%PDF-1.8\n", 0, 0, 0},           // ... and no header at level 0
        {"%PDF-1.51\n", 0, 9, 5},          // rounded to the nearest tenth
        {"\n\r\t  %PDF-1.6\n", 0, 13, 6},  // leading whitespace skipped and counted
        {"%PDF-1.7%\xE2\xE3", 0, 8, 7},    // a delimiter ends the number
        {"%PDF-1.7", 0, 8, 7},             // the end of data ends it too
        {"%PDF-x.y\n1 0 obj", 0, 10, 4},   // the first number found counts
        {"", 0, 0, 0},
        {"   \n", 0, 0, 0},
    };
    for (const auto& row : rows) {
        long code = 0;
        EXPECT_EQ(row.consumed, ReadHeader(row.bytes, row.level, &code)) << row.bytes;
        EXPECT_EQ(row.code, code) << row.bytes;
    }
}

// Start positions are the offsets 0 to 1024. With 1024 fillers the minus sign stands on the last
// one and the count is 1024 + 4 = 1028; with 1025 fillers even the space before the number is out
// of reach, so nothing is consumed.
TEST_F(PdfHeaderTest, ScanStopsAfter1025StartPositions) {
    long code = 0;
    EXPECT_EQ(0, ReadHeader(std::string(2000, 'x') + " 1.4 ", 0, &code));
    // A number starting at the last allowed position is still found.
    std::string late = std::string(1024, 'x') + "-1.6 ";
    EXPECT_EQ(1028, ReadHeader(late, 0, &code));
    EXPECT_EQ(6, code);
    std::string atLimit = std::string(1023, 'x') + " 1.6 ";
    EXPECT_EQ(1027, ReadHeader(atLimit, 0, &code));
    EXPECT_EQ(6, code);
    std::string beyond = std::string(1025, 'x') + " 1.6 ";
    EXPECT_EQ(0, ReadHeader(beyond, 0, &code));
}

// Codes 0 and 9 are refused at level 0, after which the version reads as 0; at levels 1 and 3 they
// are replaced by 7.
TEST_F(PdfHeaderTest, NewRefusesUnknownCodesOnlyWhenStrict) {
    const struct {
        long version;
        int8_t level;
        long status;
        long code;
    } rows[] = {{4, 0, 0, 4},    {8, 0, 0, 8}, {0, 0, -101, 0},
                {9, 0, -101, 0}, {0, 1, 0, 7}, {9, 3, 0, 7}};
    for (const auto& row : rows) {
        file->repairLevel = row.level;
        PDF_Header_S* header = nullptr;
        EXPECT_EQ(row.status, PDF_Header__New(&header, file, row.version)) << row.version;
        EXPECT_EQ(row.code, PDF_Header__Get_Version(header)) << row.version;
        if (header) PDF_Header__Delete(&header, file);
    }
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Header__New(nullptr, file, 4));
}

TEST_F(PdfHeaderTest, AllocationFailureIsReported) {
    // Counts from the calls already made, so the fixture's own allocations do not matter and the
    // header's is the one that fails.
    allocator.failAt = allocator.calls + 1;
    PDF_Header_S* header = nullptr;
    EXPECT_EQ(PDF_ERR_OUT_OF_MEMORY, PDF_Header__New(&header, file, 4));
    ASSERT_EQ(1u, log.messages.size());
    EXPECT_EQ("Unable to allocate memory for Header!", log.messages[0].text);
    EXPECT_EQ(-7, log.messages[0].code);
    EXPECT_EQ(91, log.messages[0].severity);
}

// With the last argument true a lower code is ignored yet still reported as success (6 stays 6
// when 5 is asked for); with false the code is set even downwards. A refused code leaves the old
// one in place.
TEST_F(PdfHeaderTest, SetVersionRaisesOnlyWhenAsked) {
    PDF_Header_S* header = nullptr;
    ASSERT_STATUS_OK(PDF_Header__New(&header, file, 6));
    EXPECT_STATUS_OK(PDF_Header__Set_Version(header, 5, true));
    EXPECT_EQ(6, PDF_Header__Get_Version(header));
    EXPECT_STATUS_OK(PDF_Header__Set_Version(header, 7, true));
    EXPECT_EQ(7, PDF_Header__Get_Version(header));
    EXPECT_STATUS_OK(PDF_Header__Set_Version(header, 5, false));
    EXPECT_EQ(5, PDF_Header__Get_Version(header));
    EXPECT_EQ(-101, PDF_Header__Set_Version(header, 9, false));
    EXPECT_EQ(5, PDF_Header__Get_Version(header));
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Header__Set_Version(nullptr, 5, false));
    EXPECT_EQ(0u, PDF_Header__Length(nullptr));
    EXPECT_EQ(0, PDF_Header__Get_Version(nullptr));
    PDF_Header__Delete(&header, file);
    EXPECT_EQ(nullptr, header);
}

// Codes 1 to 6 are written as their own digit, while 7 and 8 are both written as 1.4.
TEST_F(PdfHeaderTest, WrittenLineAndItsVersionDigit) {
    const struct {
        long version;
        char digit;
    } rows[] = {{1, '1'}, {2, '2'}, {3, '3'}, {4, '4'}, {5, '5'}, {6, '6'}, {7, '4'}, {8, '4'}};
    for (const auto& row : rows) {
        PDF_Header_S* header = nullptr;
        ASSERT_STATUS_OK(PDF_Header__New(&header, file, row.version));
        // A fresh sink for each row, since the size check expects this header's bytes alone.
        written = pdftest::ByteSink{};
        uint64_t length = 0;
        ASSERT_STATUS_OK(PDF_Header__Write(header, output, 0, &length));
        EXPECT_EQ(23u, length);
        ASSERT_EQ(23u, written.bytes.size());
        EXPECT_EQ(std::string("%PDF-1.") + row.digit + "\n%", written.text().substr(0, 10));
        // The first 10 bytes end with the percent sign that opens a comment; 12 bytes with the
        // high bit set and a line feed complete the 23. Such bytes let other programs recognise
        // the file as binary.
        for (size_t i = 10; i < 22; ++i)
            EXPECT_GE(static_cast<unsigned char>(written.bytes[i]), 0x80);
        EXPECT_EQ('\n', written.bytes[22]);
        PDF_Header__Delete(&header, file);
    }
}

TEST_F(PdfHeaderTest, ShortWriteFails) {
    PDF_Header_S* header = nullptr;
    ASSERT_STATUS_OK(PDF_Header__New(&header, file, 4));
    written = pdftest::ByteSink{};
    // Less than the 23 bytes of the line, so the output cannot take all of it.
    written.limit = 10;
    uint64_t length = 0;
    EXPECT_EQ(PDF_ERR_SHORT_WRITE, PDF_Header__Write(header, output, 0, &length));
    PDF_Header__Delete(&header, file);
}

// qpdf reports the version of each file it can open; our code for it must match.
TEST_F(PdfHeaderTest, CorpusVersionsAgreeWithQpdf) {
    ASSERT_TRUE(paperon::test::hasTool("qpdf"));
    auto corpus = paperon::test::testdata("pdf-corpus");
    size_t compared = 0, index = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        // The index advances for PDF files only, because the extension is tested first; the 1st,
        // 13th, 25th and so on are compared, which keeps the number of qpdf runs down.
        if (entry.path().extension() != ".pdf" || index++ % 12 != 0) continue;
        auto result = paperon::test::runCommand("qpdf --check '" + entry.path().string() + "'");
        size_t at = result.output.find("PDF Version: ");
        // The exit code is not looked at: a file qpdf complains about still counts as long as it
        // prints a version.
        if (at == std::string::npos) continue;
        // The label is 13 characters long, and the three after it are the version, as in "1.7".
        std::string version = result.output.substr(at + 13, 3);
        auto bytes = paperon::test::readFile(entry.path());
        long code = 0;
        long consumed = ReadHeader(std::string(bytes.begin(), bytes.end()), 1, &code);
        EXPECT_GT(consumed, 0) << entry.path();
        EXPECT_EQ(Code(version), code) << entry.path() << " qpdf says " << version;
        ++compared;
    }
    // Keeps the test from passing on an empty or mostly skipped corpus; with one file in 12
    // sampled, 21 comparisons need at least 241 PDF files.
    EXPECT_GT(compared, 20u);
}
