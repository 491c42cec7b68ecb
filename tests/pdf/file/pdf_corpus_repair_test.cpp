// Damaged corpus files that the repair levels are meant to open: each opens at
// the tolerant level with as many pages as qpdf counts, and a strict level
// still refuses it.
#include <unistd.h>

#include <filesystem>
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

// A hint stream whose Length (999999) runs past the end of the file: from
// repair level 3 on its data is taken with zeros after the bytes present, so
// the rewrite gives the length it placed the object with (it failed with -9)
// and the written file passes qpdf --check with all 30 pages.
TEST(PdfCorpusRepair, StreamDataCutShortIsWrittenAsLoaded) {
    ASSERT_TRUE(paperon::test::hasTool("qpdf"));
    const char* name = "linearization-bounds-1.pdf";
    OpenedDocument opened(CorpusBytes(name), 4);
    ASSERT_EQ(0, opened.status);
    pdftest::ByteSink sink;
    ASSERT_EQ(0, PDF_Document_Export_Document(opened.document, pdftest::WriteBytes, &sink));
    auto path = std::filesystem::temp_directory_path() /
                ("paperon-cut-short-" + std::to_string(getpid()) + ".pdf");
    paperon::test::writeFile(path, sink.bytes);
    auto check = paperon::test::runCommand("qpdf --check '" + path.string() + "'");
    auto pages =
        paperon::test::runCommand("(qpdf --show-npages '" + path.string() + "' 2>/dev/null)");
    std::filesystem::remove(path);
    EXPECT_EQ(0, check.exitCode) << check.output;
    EXPECT_EQ(QpdfPages(name), pages.output.substr(0, pages.output.find('\n')));
    EXPECT_EQ("30", QpdfPages(name));
}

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

// Files whose pages qpdf counts though their structure is damaged: from
// repair level 2 on each has qpdf's count of pages, and strictly it has none.
// direct-pages holds its page dictionaries directly in Kids; no-pages-types
// has page-tree nodes without Type; in bad40 and object-stream-self-ref the
// object stream's head lists the stream itself first, so every member sits
// one pair after the index the cross-reference gives.
TEST(PdfCorpusRepair, PagesADamagedStructureStillHoldsAreCounted) {
    ASSERT_TRUE(paperon::test::hasTool("qpdf"));
    for (const char* name :
         {"direct-pages.pdf", "no-pages-types.pdf", "bad40.pdf", "object-stream-self-ref.pdf"}) {
        for (int8_t level : {2, 4}) {
            OpenedDocument opened(CorpusBytes(name), level);
            ASSERT_EQ(0, opened.status) << name;
            EXPECT_EQ(QpdfPages(name), std::to_string(PageCount(opened.document)))
                << name << " level " << int{level};
        }
        OpenedDocument strict(CorpusBytes(name), 0);
        if (strict.status == 0) {
            EXPECT_EQ(0u, PageCount(strict.document)) << name;
        }
    }
}

// Opening reads the file's objects only as they are needed: the page tree of
// direct-pages is mended once pages are asked for, not before.
TEST(PdfCorpusRepair, OpeningLeavesThePageTreeAsStored) {
    OpenedDocument opened(CorpusBytes("direct-pages.pdf"), 4);
    ASSERT_EQ(0, opened.status);
    auto printed = [&](uint64_t number) {
        pdftest::ByteSink sink;
        EXPECT_EQ(
            0, PDF_Document_Print_Object(opened.document, number, 0, pdftest::WriteBytes, &sink));
        return std::string(sink.bytes.begin(), sink.bytes.end());
    };
    // Object 2, the tree's root, holds both page dictionaries in its Kids.
    EXPECT_NE(std::string::npos, printed(2).find("/MediaBox")) << printed(2);
    EXPECT_EQ(2u, PageCount(opened.document));
    // They are now objects of their own that Kids refers to.
    EXPECT_EQ(std::string::npos, printed(2).find("/MediaBox")) << printed(2);
}
