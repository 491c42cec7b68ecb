// The page checks on the PDF/A conformance corpus. Our content rules are a
// whitelist far narrower than the standard's, so the corpus cannot say which
// pass file we accept; what it can say: every file breaking the content-stream
// clause is refused without repairs, and under the repair bits every graphics
// and annotation file ends either repaired or with an explained refusal, and
// a repaired page tree gives nothing more to repair the second time.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "document/pdf_page_test_support.h"
#include "pdf_test_support.h"
#include "pdfa/pdf_pdfa_page.h"
#include "test_support.h"

namespace pdf_pdfa_page_corpus_test {

namespace {

namespace fs = std::filesystem;
using pdftest::PageFile;

constexpr long kLevel2b = 5;
constexpr uint16_t kAllRepairs = 0x7FF;

struct Walked {
    long status = 0;
    std::vector<pdftest::Message> messages;
};

Walked WalkTree(PageFile& doc, uint16_t fix) {
    PDF_File_S* file = doc.File();
    PDF_Object_S* catalog = PDF_Xref_Trailer__Get_Catalog_Object(file->mainSection);
    auto* dictionary = static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(catalog), PDF_DATA_DICTIONARY));
    PDF_Object_S* root =
        PDF_Data_Object__Get_Referenced_Object(PDF_Dictionary__Get_Value(dictionary, "Pages"));
    doc.opened.log.messages.clear();
    PDF_PdfA_Context_S context{kLevel2b, fix};
    Walked walked;
    walked.status = PDF_Page_Tree__PdfA_Validate_And_Fix(root, catalog, file, &context);
    walked.messages = doc.opened.log.messages;
    return walked;
}

std::vector<fs::path> CorpusFiles(const std::string& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(
             paperon::test::testdata("pdfa-corpus/PDF_A-2b/" + folder)))
        if (entry.path().extension() == ".pdf") files.push_back(entry.path());
    return files;
}

std::string Load(const fs::path& path) {
    auto bytes = paperon::test::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

bool IsFinding(long status) { return status <= -133 && status >= -144; }

TEST(PdfaPageCorpus, ContentStreamFailuresAreRefusedWithoutRepairs) {
    size_t failures = 0;
    for (const auto& path : CorpusFiles("6.2 Graphics/6.2.2 Content streams")) {
        if (path.filename().string().find("-fail-") == std::string::npos) continue;
        ++failures;
        PageFile doc(Load(path));
        ASSERT_TRUE(doc.ok()) << path;
        Walked walked = WalkTree(doc, 0);
        EXPECT_TRUE(IsFinding(walked.status)) << path << " status " << walked.status;
        ASSERT_FALSE(walked.messages.empty()) << path;
        EXPECT_EQ(PDF_SEVERITY_ERROR, walked.messages.back().severity) << path;
    }
    EXPECT_GE(failures, 5u);
}

TEST(PdfaPageCorpus, RepairsEndCleanOrExplainedAndConverge) {
    size_t repaired = 0, refused = 0;
    for (const char* folder : {"6.2 Graphics", "6.3 Annotations"}) {
        for (const auto& path : CorpusFiles(folder)) {
            PageFile doc(Load(path));
            if (!doc.ok()) continue;
            Walked first = WalkTree(doc, kAllRepairs);
            if (first.status != 0) {
                ++refused;
                EXPECT_TRUE(IsFinding(first.status) || first.status == -102) << path;
                ASSERT_FALSE(first.messages.empty()) << path;
                EXPECT_EQ(PDF_SEVERITY_ERROR, first.messages.back().severity) << path;
                continue;
            }
            ++repaired;
            Walked second = WalkTree(doc, kAllRepairs);
            EXPECT_EQ(0L, second.status) << path;
            for (const auto& m : second.messages) {
                EXPECT_NE(PDF_SEVERITY_ERROR, m.severity) << path << ": " << m.text;
                EXPECT_EQ(std::string::npos, m.text.find("will be removed"))
                    << path << ": " << m.text;
                EXPECT_EQ(std::string::npos, m.text.find("was fixed")) << path << ": " << m.text;
                EXPECT_EQ(std::string::npos, m.text.find("is missing")) << path << ": " << m.text;
            }
        }
    }
    // Most of the corpus is repairable; what is refused is refused by a finding.
    EXPECT_GT(repaired, 200u);
    EXPECT_GT(refused, 0u);
}

}  // namespace

}  // namespace pdf_pdfa_page_corpus_test
