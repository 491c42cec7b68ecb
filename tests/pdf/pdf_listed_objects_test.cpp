// The numbers of the objects a document's cross-reference tables list in use,
// against what qpdf --show-xref lists for the same files.
#include <set>
#include <string>
#include <vector>

#include "pdf_open_support.h"

using pdftest::OpenedDocument;

namespace {

std::vector<uint64_t> Listed(PDF_Document_S* document) {
    uint64_t count = 0;
    EXPECT_EQ(0L, PDF_Document_Get_Listed_Objects(document, nullptr, 0, &count));
    std::vector<uint64_t> numbers(count);
    EXPECT_EQ(0L, PDF_Document_Get_Listed_Objects(document, numbers.data(), count, &count));
    EXPECT_EQ(numbers.size(), count);
    return numbers;
}

// The numbers qpdf shows in its cross-reference listing ("N/G: ...").
std::set<uint64_t> QpdfListed(const std::filesystem::path& path) {
    auto run = paperon::test::runCommand("qpdf --show-xref " + paperon::test::quoted(path) +
                                         " 2>/dev/null");
    std::set<uint64_t> numbers;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        const size_t slash = line.find('/');
        if (slash != std::string::npos && slash > 0 &&
            line.find_first_not_of("0123456789") == slash)
            numbers.insert(std::stoull(line.substr(0, slash)));
    }
    return numbers;
}

}  // namespace

// Every object the tables list, wherever its number lies against the trailer's
// Size, each once; free entries and object 0 are not listed.
TEST(PdfListedObjects, EveryNumberTheTablesListInUse) {
    const struct {
        const char* file;
        std::vector<uint64_t> expected;  // empty: qpdf's listing alone
    } rows[] = {
        // Objects 370-374 under /Size 10.
        {"shapes/objects-numbered-above-size.pdf", {370, 371, 372, 373, 374}},
        // An update frees object 7.
        {"shapes/xref-update-deletes-object.pdf", {1, 2, 3, 4, 5, 6}},
        // Objects in an object stream, listed by a cross-reference stream.
        {"pdf-corpus/xref-range.pdf", {1, 2, 3, 4, 5, 6, 7, 8}},
        // Updates, one freeing object 4.
        {"pdf-corpus/incremental-3.pdf", {1, 2, 3, 5, 6}},
        {"pdf-corpus/hybrid-xref.pdf", {}},
        {"shapes/xref-stream-flate.pdf", {}},
    };
    const bool qpdf = paperon::test::hasTool("qpdf");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const auto path = paperon::test::testdata(row.file);
        OpenedDocument opened(paperon::test::readText(path), 4);
        ASSERT_LE(0L, opened.status);
        const std::vector<uint64_t> listed = Listed(opened.document);
        if (!row.expected.empty()) EXPECT_EQ(row.expected, listed);
        if (!qpdf) continue;
        EXPECT_EQ(QpdfListed(path), std::set<uint64_t>(listed.begin(), listed.end()));
        EXPECT_EQ(std::set<uint64_t>(listed.begin(), listed.end()).size(), listed.size());
    }
}

// A capacity below the count fills what it holds and still tells the count;
// missing arguments and dead handles are refused.
TEST(PdfListedObjects, CapacityAndArguments) {
    OpenedDocument opened(
        paperon::test::readText(paperon::test::testdata("shapes/objects-numbered-above-size.pdf")),
        4);
    ASSERT_LE(0L, opened.status);
    uint64_t numbers[3] = {0, 0, 7}, count = 0;
    ASSERT_EQ(0L, PDF_Document_Get_Listed_Objects(opened.document, numbers, 2, &count));
    EXPECT_EQ(5u, count);
    EXPECT_EQ(370u, numbers[0]);
    EXPECT_EQ(371u, numbers[1]);
    EXPECT_EQ(7u, numbers[2]);
    EXPECT_EQ(PDF_ERR_ARGUMENT,
              PDF_Document_Get_Listed_Objects(opened.document, numbers, 2, nullptr));
    EXPECT_EQ(PDF_ERR_ARGUMENT,
              PDF_Document_Get_Listed_Objects(opened.document, nullptr, 2, &count));
    EXPECT_EQ(PDF_ERR_BAD_HANDLE, PDF_Document_Get_Listed_Objects(nullptr, nullptr, 0, &count));
}
