// The answer of `paperon pdf pdfa` (conforms, violates, cannot be judged) over
// the PDF/A-2 conformance corpus, whose every file conforms ("pass") or breaks
// ("fail") one clause: a conforming file is never said to violate a rule, and
// a breaking file is never said to conform. The corpus is checked in shards,
// each a test of its own, so that none runs long.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "paperon/pdfa_report.h"
#include "paperon/pdfa_syntax.h"
#include "pdf/pdf.h"
#include "test_support.h"

namespace pdfa_answer_corpus_test {

namespace {

namespace fs = std::filesystem;
using paperon::tools::kPdfaConforms;
using paperon::tools::kPdfaNotJudged;
using paperon::tools::kPdfaViolates;
using paperon::tools::PdfaCheckDocument;
using paperon::tools::PdfaJudged;
using paperon::tools::PdfaJudgement;
using paperon::tools::PdfaMessage;
using paperon::tools::PdfaReport;

constexpr int kShards = 8;

struct CorpusFile {
    fs::path path;
    std::string clause;  // "6.2.11.4.1"
    std::string name;    // "6-2-11-4-1-t01-fail-a"
    bool fails = false;
    std::string level;
};

const std::vector<CorpusFile>& Corpus() {
    static const std::vector<CorpusFile> files = [] {
        std::vector<CorpusFile> all;
        for (const auto& entry :
             fs::recursive_directory_iterator(paperon::test::testdata("pdfa-corpus"))) {
            if (entry.path().extension() != ".pdf") continue;
            CorpusFile file;
            file.path = entry.path();
            std::string folder = entry.path().parent_path().filename().string();
            std::string stem = entry.path().stem().string();
            file.clause = folder.substr(0, folder.find(' '));
            size_t suite = stem.rfind(' ');
            file.name = suite == std::string::npos ? stem : stem.substr(suite + 1);
            file.fails = file.name.find("-fail-") != std::string::npos;
            file.level = entry.path().string().find("PDF_A-2u") != std::string::npos ? "2u" : "2b";
            all.push_back(file);
        }
        std::sort(all.begin(), all.end(),
                  [](const CorpusFile& a, const CorpusFile& b) { return a.path < b.path; });
        return all;
    }();
    return files;
}

void* Alloc(size_t size, void*) { return std::malloc(size ? size : 1); }
long Free(void* block, void*) {
    std::free(block);
    return 0;
}
size_t Read(void* buffer, size_t, uint64_t offset, size_t count, unsigned long, void* user) {
    const auto& bytes = *static_cast<std::vector<unsigned char>*>(user);
    if (offset >= bytes.size()) return 0;
    size_t n = std::min<size_t>(count, bytes.size() - static_cast<size_t>(offset));
    std::memcpy(buffer, bytes.data() + offset, n);
    return n;
}

// Opens the file as the command does (repair level 4, the empty password).
bool Check(const CorpusFile& file, PdfaReport* report) {
    auto bytes = paperon::test::readFile(file.path);
    PDF_Document_S* document = nullptr;
    if (PDF_Document_Start(&document, Alloc, nullptr, Free, nullptr, Read, &bytes, nullptr, 0, 4) <
        0)
        return false;
    PDF_Document_Structure_S structure{};
    if (PDF_Document_Get_Structure(document, &structure) >= 0 && structure.encrypted)
        PDF_Document_Decrypt(document, reinterpret_cast<const unsigned char*>(""), 0);
    *report = PdfaCheckDocument(document, std::string(bytes.begin(), bytes.end()), file.level);
    PDF_Document_End(&document);
    return true;
}

// The command's answer for a file the library cannot read: a violation of
// how it is written, else 1 (it cannot be read).
int Unreadable(const CorpusFile& file) {
    auto bytes = paperon::test::readFile(file.path);
    for (const auto& [finding, verdict] : paperon::tools::PdfaCheckSyntax(
             std::string(bytes.begin(), bytes.end()), paperon::tools::PdfaLevelCode(file.level)))
        if (verdict.judgement == PdfaJudgement::Violation) return kPdfaViolates;
    return 1;
}

// Whether a finding's clause ("6.2.11 Fonts") is the file's clause or one
// that holds it.
bool InOwnClause(const PdfaJudged& j, const std::string& clause) {
    std::string number = j.verdict.clause.substr(0, j.verdict.clause.find(' '));
    return clause == number || clause.compare(0, number.size() + 1, number + ".") == 0;
}

std::string Listing(const PdfaReport& report) {
    std::string text;
    for (const PdfaJudged& j : report.findings)
        text += "\n    " + j.verdict.clause + " | " +
                (j.verdict.judgement == PdfaJudgement::Violation ? "violation" : "not judged") +
                " | " + PdfaMessage(j);
    if (!report.stop.empty()) text += "\n    stopped: " + report.stop;
    return text;
}

class PdfaAnswerCorpus : public testing::TestWithParam<int> {};

TEST_P(PdfaAnswerCorpus, NoValidFileViolatesAndNoInvalidFileConforms) {
    struct Tally {
        int fails = 0, violatesInClause = 0, violates = 0, notJudged = 0, passes = 0, conforms = 0;
    };
    std::map<std::string, Tally> byGroup;
    const auto& corpus = Corpus();
    ASSERT_GT(corpus.size(), 1000u);
    for (size_t i = static_cast<size_t>(GetParam()); i < corpus.size(); i += kShards) {
        const CorpusFile& file = corpus[i];
        PdfaReport report;
        bool opened = Check(file, &report);
        // A file the library cannot read is judged by how it is written alone.
        if (!opened) report.answer = Unreadable(file);
        EXPECT_TRUE(opened || file.fails) << file.path << " cannot be opened";
        Tally& tally = byGroup[file.clause.substr(0, file.clause.find('.', 4))];
        if (file.fails) {
            ++tally.fails;
            EXPECT_NE(kPdfaConforms, report.answer)
                << file.name << " (" << file.clause << ") breaks its clause but is said to "
                << "conform" << Listing(report);
            bool inClause = false;
            for (const PdfaJudged& j : report.findings)
                inClause = inClause || (j.verdict.judgement == PdfaJudgement::Violation &&
                                        InOwnClause(j, file.clause));
            tally.violatesInClause += report.answer == kPdfaViolates && inClause;
            tally.violates += report.answer == kPdfaViolates;
            tally.notJudged += report.answer == kPdfaNotJudged;
        } else {
            ++tally.passes;
            tally.conforms += report.answer == kPdfaConforms;
            EXPECT_NE(kPdfaViolates, report.answer)
                << file.name << " (" << file.clause << ") conforms but is said to violate a rule"
                << Listing(report);
        }
    }
    for (const auto& [group, t] : byGroup)
        std::cout << "[ answers  ] " << group << ": " << t.fails << " failing files, "
                  << t.violatesInClause << " answered 4 with a violation in their clause, "
                  << t.violates << " answered 4, " << t.notJudged << " answered 5; " << t.passes
                  << " passing files, " << t.conforms << " answered 0\n";
}

INSTANTIATE_TEST_SUITE_P(Shard, PdfaAnswerCorpus, testing::Range(0, kShards));

}  // namespace

}  // namespace pdfa_answer_corpus_test
