// The outline and output-intent checks on the PDF/A conformance corpus, with
// pikepdf as the independent reading of every file: what it finds in an
// outline (an action outside the accepted subset, a named destination, a Count
// on an item without children) is what our check must stop at, and output
// intents fail exactly when their profile is not the PDF/A intent's object.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "document/pdf_catalog.h"
#include "metadata/pdf_xmp.h"
#include "pdf_open_support.h"
#include "pdfa/pdf_pdfa_catalog.h"
#include "pdfa/pdf_pdfa_outline.h"

namespace {

namespace fs = std::filesystem;
using paperon::test::pythonWith;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;
using paperon::test::testdata;

// pikepdf's verdict on each file's outline, as the status our check gives:
// the first fault in walk order (an item's entries, then its children, then a
// Count left on an item without children).
constexpr const char* kOutlineScript = R"PY(
import sys, pikepdf
ACTIONS = {'/GoTo', '/GoToR', '/URI', '/Named'}
NAMED = {'/NextPage', '/PrevPage', '/FirstPage', '/LastPage'}
def item_status(item, seen):
    for key in item.keys():
        if key == '/Dest' and not isinstance(item.Dest, pikepdf.Array):
            return -87
        if key == '/A':
            s = item.A.get('/S')
            if s is None or str(s) not in ACTIONS:
                return -89
            if str(s) == '/Named' and str(item.A.get('/N')) not in NAMED:
                return -89
    status = list_status(item.get('/First'), seen)
    if status:
        return status
    if '/First' not in item and '/Count' in item:
        return -135
    return 0
def list_status(item, seen):
    while item is not None and item.objgen not in seen:
        seen.add(item.objgen)
        status = item_status(item, seen)
        if status:
            return status
        item = item.get('/Next')
    return 0
for path in sys.stdin.read().splitlines():
    with pikepdf.open(path) as pdf:
        root = pdf.Root.get('/Outlines')
        status = 'none' if root is None else list_status(root.get('/First'), set())
        print(f'{status}\t{path}')
)PY";

// For each output intent: its S and its profile's object number; then the
// object number of the first GTS_PDFA1 intent's profile (0 without one).
constexpr const char* kIntentScript = R"PY(
import sys, pikepdf
for path in sys.stdin.read().splitlines():
    with pikepdf.open(path) as pdf:
        intents = pdf.Root.get('/OutputIntents', [])
        fields, pdfa = [], 0
        for intent in intents:
            profile = intent.get('/DestOutputProfile')
            number = profile.objgen[0] if profile is not None else 0
            if str(intent.get('/S')) == '/GTS_PDFA1' and not pdfa:
                pdfa = number
            fields.append(f'{intent.get("/S")}:{number}')
        print(f'{pdfa}\t{" ".join(fields)}\t{path}')
)PY";

struct Verdict {
    std::string answer;
    std::string path;
};

// Runs the script over the files; one line back per file.
std::vector<Verdict> AskPikepdf(const char* script, const std::vector<fs::path>& files) {
    std::string python = pythonWith("pikepdf");
    EXPECT_FALSE(python.empty()) << "pikepdf is needed as the oracle";
    if (python.empty()) return {};
    ScopedTempDir dir;
    std::ofstream(dir.file("check.py")) << script;
    std::ofstream list(dir.file("files.txt"));
    for (const fs::path& file : files) list << file.string() << "\n";
    list.close();
    auto result = runCommand(python + " " + dir.file("check.py") + " < " + dir.file("files.txt"));
    EXPECT_EQ(0, result.exitCode) << result.output;
    std::vector<Verdict> verdicts;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        size_t tab = line.rfind('\t');
        if (tab != std::string::npos)
            verdicts.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    EXPECT_EQ(files.size(), verdicts.size()) << result.output;
    return verdicts;
}

// The corpus files of the clauses about actions, output intents and optional
// content, the two whose outlines carry a Count on a leaf, and every fifth of
// the rest: the outlines describing the tests come in every form there.
std::vector<fs::path> CorpusFiles(bool all) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(testdata("pdfa-corpus")))
        if (entry.path().extension() == ".pdf") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    if (all) return files;
    std::vector<fs::path> chosen;
    for (size_t i = 0; i < files.size(); ++i) {
        std::string path = files[i].string();
        bool clause = path.find("6.5 Action") != std::string::npos ||
                      path.find("6.2.3 Output intent") != std::string::npos ||
                      path.find("6.9 Optional") != std::string::npos ||
                      path.find("6-1-6-t01-pass-a") != std::string::npos ||
                      path.find("6-2-11-3-1-t01-fail-b") != std::string::npos;
        if (clause || i % 5 == 0) chosen.push_back(files[i]);
    }
    return chosen;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(PdfaOutlineCorpusTest, OutlinesAgreeWithPikepdf) {
    std::vector<fs::path> files = CorpusFiles(false);
    ASSERT_GT(files.size(), 150u);
    std::map<std::string, int> seen;
    for (const Verdict& verdict : AskPikepdf(kOutlineScript, files)) {
        SCOPED_TRACE(verdict.path);
        pdftest::OpenedDocument opened(ReadAll(verdict.path), 2);
        if (!opened.document) continue;  // files refused at opening test other things
        PDF_File_S* file = opened.File();
        PDF_Object_S* catalog = PDF_Xref_Trailer__Get_Catalog_Object(file->mainSection);
        PDF_Object_S* root = PDF_Catalog__Get_Outlines_Object(catalog);
        ++seen[verdict.answer];
        if (verdict.answer == "none") {
            EXPECT_EQ(nullptr, root);
            continue;
        }
        ASSERT_NE(nullptr, root);
        long expected = std::stol(verdict.answer);
        PDF_PdfA_Context_S context{PDF_PDFA_2B, 0};
        opened.log.messages.clear();
        EXPECT_EQ(expected, PDF_Outline__PdfA_Validate_And_Fix(root, file, &context, false));
        EXPECT_EQ(expected == 0 ? 0u : 1u, opened.log.messages.size());
        if (expected == -135) {
            // The leaf's Count goes under 0x02 and the outline passes then.
            context.fixFlags = 0x02;
            opened.log.messages.clear();
            EXPECT_EQ(0, PDF_Outline__PdfA_Validate_And_Fix(root, file, &context, false));
            context.fixFlags = 0;
            opened.log.messages.clear();
            EXPECT_EQ(0, PDF_Outline__PdfA_Validate_And_Fix(root, file, &context, false));
            EXPECT_TRUE(opened.log.messages.empty());
        }
    }
    // The corpus holds every kind the oracle names.
    EXPECT_GT(seen["0"], 100);
    EXPECT_GE(seen["-89"], 8);
    EXPECT_EQ(2, seen["-135"]);
}

// Outlines our check stops at, repaired under 0x02 and 0x40 (failing items
// dropped, their neighbours linked, Last and Count set again) and written out:
// qpdf finds the file sound and pikepdf finds no fault left in the outline.
TEST(PdfaOutlineCorpusTest, RepairedOutlinesPassQpdfAndPikepdf) {
    std::vector<fs::path> files;
    for (const fs::path& file : CorpusFiles(false)) {
        std::string path = file.string();
        if (path.find("PDF_A-2b") != std::string::npos &&
            (path.find("6.5 Action") != std::string::npos ||
             path.find("6-1-6-t01-pass-a") != std::string::npos ||
             path.find("6-2-11-3-1-t01-fail-b") != std::string::npos))
            files.push_back(file);
    }
    ScopedTempDir dir;
    std::vector<fs::path> written;
    for (const Verdict& verdict : AskPikepdf(kOutlineScript, files)) {
        if (verdict.answer == "none" || verdict.answer == "0") continue;
        SCOPED_TRACE(verdict.path);
        pdftest::OpenedDocument opened(ReadAll(verdict.path), 2);
        ASSERT_NE(nullptr, opened.document);
        PDF_File_S* file = opened.File();
        PDF_Object_S* root = PDF_Catalog__Get_Outlines_Object(
            PDF_Xref_Trailer__Get_Catalog_Object(file->mainSection));
        PDF_PdfA_Context_S context{PDF_PDFA_2B, 0x42};
        EXPECT_EQ(0, PDF_Outline__PdfA_Validate_And_Fix(root, file, &context, true));
        pdftest::ByteSink bytes;
        ASSERT_EQ(0, PDF_Document_Export_Document(opened.document, pdftest::WriteBytes, &bytes));
        written.push_back(dir.path() / (std::to_string(written.size()) + ".pdf"));
        std::ofstream(written.back(), std::ios::binary) << bytes.text();
        auto check = runCommand("qpdf --check '" + written.back().string() + "'");
        EXPECT_EQ(0, check.exitCode) << check.output;
    }
    EXPECT_GE(written.size(), 6u);
    for (const Verdict& verdict : AskPikepdf(kOutlineScript, written))
        EXPECT_EQ("0", verdict.answer) << verdict.path;
}

TEST(PdfaOutlineCorpusTest, OutputIntentsAgreeWithPikepdf) {
    std::vector<fs::path> files;
    for (const fs::path& file : CorpusFiles(false))
        if (file.string().find("6.2.3 Output intent") != std::string::npos) files.push_back(file);
    ASSERT_GE(files.size(), 9u);
    int failing = 0;
    for (const Verdict& verdict : AskPikepdf(kIntentScript, files)) {
        SCOPED_TRACE(verdict.path);
        std::istringstream fields(verdict.answer);
        uint64_t pdfaProfile = 0;
        fields >> pdfaProfile;
        std::vector<uint64_t> profiles;
        for (std::string field; fields >> field;)
            profiles.push_back(std::stoull(field.substr(field.find(':') + 1)));
        pdftest::OpenedDocument opened(ReadAll(verdict.path), 2);
        ASSERT_NE(nullptr, opened.document);
        PDF_File_S* file = opened.File();
        PDF_Object_S* catalog = PDF_Xref_Trailer__Get_Catalog_Object(file->mainSection);
        PDF_Dictionary_S* pdfaIntent = nullptr;
        PDF_Object_S* profile = nullptr;
        ASSERT_EQ(0, PdfCatalogGetPdfaOutputIntent(catalog, &pdfaIntent, &profile));
        EXPECT_EQ(pdfaProfile, profile ? profile->number : 0);
        auto* intents = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
            PDF_Dictionary__Get_Value(
                static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
                    PDF_Object__Get_Data(catalog), PDF_DATA_DICTIONARY)),
                "OutputIntents"),
            PDF_DATA_ARRAY));
        ASSERT_EQ(profiles.size(), PDF_Array__Number_Of_Elements(intents));
        for (uint64_t i = 0; i < profiles.size(); ++i) {
            auto* intent = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
                PDF_Array__Get_Data(intents, i), PDF_DATA_DICTIONARY));
            ASSERT_NE(nullptr, intent);
            PDF_PdfA_Context_S context{PDF_PDFA_2B, 0};
            int mark = 0;
            opened.log.messages.clear();
            long status =
                PdfCatalogPdfaValidateOutputIntent(intent, file, &context, profile, &mark);
            bool other = pdfaProfile != 0 && profiles[i] != pdfaProfile;
            EXPECT_EQ(other ? -137 : 0, status) << "intent " << i;
            if (other) {
                ++failing;
                ASSERT_EQ(1u, opened.log.messages.size());
                EXPECT_EQ(
                    "Output Intent Dictionary entry 'DestOutputProfile' is corrupted: "
                    "Reference points to the wront stream.",
                    opened.log.messages[0].text);
            }
        }
    }
    EXPECT_GE(failing, 2);  // the two extra profiles of 6-2-3-t02-fail-a
}

}  // namespace
