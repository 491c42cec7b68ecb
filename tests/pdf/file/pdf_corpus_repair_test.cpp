// Damaged corpus files that the repair levels are meant to open: each opens at
// the tolerant level with as many pages as qpdf counts, and a strict level
// still refuses it.
#include <string>

#include "file/pdf_trailer.h"
#include "objects/pdf_containers.h"
#include "pdf_open_support.h"
#include "test_support.h"

using pdftest::OpenedDocument;

namespace {

std::string CorpusBytes(const std::string& name) {
    auto bytes = paperon::test::readFile(paperon::test::testdata("pdf-corpus/" + name));
    return std::string(bytes.begin(), bytes.end());
}

uint64_t PageCount(PDF_Document_S* document) {
    uint64_t index = 0;
    for (;; ++index) {
        PDF_Page_Properties_S properties{};
        if (PDF_Document_Get_Page_Properties(document, index, &properties, nullptr) < 0) break;
    }
    return index;
}

std::string QpdfPages(const std::string& name) {
    auto path = paperon::test::testdata("pdf-corpus/" + name).string();
    auto result = paperon::test::runCommand("(qpdf --show-npages '" + path + "' 2>/dev/null)");
    return result.output.substr(0, result.output.find('\n'));
}

}  // namespace

// Trailers whose entry /Something has a damaged value: a lone '>' (bad19) or a
// hex string with a stray letter (bad20). The entry is skipped; Root and Size
// stay.
TEST(PdfCorpusRepair, TrailerEntriesWithDamagedValuesAreSkipped) {
    ASSERT_TRUE(paperon::test::hasTool("qpdf"));
    for (const char* name : {"bad19.pdf", "bad20.pdf"}) {
        OpenedDocument tolerant(CorpusBytes(name), 4);
        ASSERT_EQ(0, tolerant.status) << name;
        EXPECT_EQ(QpdfPages(name), std::to_string(PageCount(tolerant.document))) << name;
        EXPECT_EQ(nullptr, PDF_Dictionary__Get_Value(
                               PDF_Trailer__Get_Dictionary(tolerant.Trailer()), "Something"))
            << name;
        OpenedDocument strict(CorpusBytes(name), 1);
        EXPECT_NE(0, strict.status) << name;
    }
}
