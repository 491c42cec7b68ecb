// Page labels: the number tree built from label sections (its exact text, its
// order, its refusals, every allocation refused in turn), read back by qpdf
// from files written through the section writer, and corpus labels rebuilt
// from qpdf's reading of them.
#include "document/pdf_page_labels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "document/pdf_page_test_support.h"
#include "file/pdf_trailer.h"
#include "metadata/pdf_info.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "test_support.h"

namespace {

using pdftest::PageFile;
using pdftest::PageTree;

// A label section as the tests write it. It owns its prefix, whereas the record passed to the
// builder holds a bare pointer.
struct Section {
    // Counted from 0, and one of the sections has to start at page 0.
    uint64_t firstPage;
    // D, R, r, A and a are accepted in these tests, and 0 stands for a section without a style.
    char style;
    std::string prefix;
    // The number of the section's first page. A section with a style needs at least 1; one without
    // a style is given 0 in the hand-written rows and gets no St.
    uint64_t start;
};

// The records borrow the prefix text of the sections, so the sections must outlive them and stay
// unchanged until the build has returned.
std::vector<PDF_Page_Label_S> Records(const std::vector<Section>& sections) {
    std::vector<PDF_Page_Label_S> records;
    for (const Section& s : sections)
        records.push_back(
            {s.firstPage, static_cast<unsigned char>(s.style), s.prefix.c_str(), s.start});
    return records;
}

// Six plain pages under catalog 1 and root 2.
std::vector<std::string> SixPages() { return PageTree("", {"", "", "", "", "", ""}); }

// The labels dictionary as text, or the status when building failed.
std::string Built(PageFile& f, const std::vector<Section>& sections, long* status = nullptr) {
    auto records = Records(sections);
    PDF_Dictionary_S* labels = nullptr;
    long result = PDF_Page_Labels__New(&labels, f.File(), records.data(), records.size());
    if (status) *status = result;
    if (result != 0) {
        // A failed build must leave the caller's pointer null. The empty text returned here is
        // also what the refused rows of the table expect.
        EXPECT_EQ(nullptr, labels);
        return "";
    }
    // Success without a dictionary gets a text of its own, so it cannot pass for a failure, which
    // returns an empty one.
    if (!labels) return "(none)";
    PDF_Data_Object_S* value = nullptr;
    // The value takes the dictionary over: from here on only the value is deleted, and the
    // dictionary goes with it.
    EXPECT_STATUS_OK(PDF_Data_Object__New(&value, f.File(), PDF_DATA_DICTIONARY, labels));
    std::string text = f.Text(value);
    EXPECT_STATUS_OK(PDF_Data_Object__Delete(&value, f.File(), PDF_DELETE_RELEASE));
    return text;
}

TEST(PdfPageLabels, SectionsBecomeASortedNumberTree) {
    PageFile f(SixPages());
    ASSERT_TRUE(f.ok());
    struct Case {
        const char* what;
        std::vector<Section> sections;
        long status;
        std::string text;
    };
    // The rows fix three rules. Sections come out by page, so 4, 2, 0 or any other order gives the
    // same tree. For a repeated page the later section replaces the earlier whole: page 3 with
    // 'r', "x", 1 and then 'D', "y", 9 leaves only D, P(y) and St 9. Absent parts are left out,
    // down to an empty dictionary. A missing page 0 and a style that starts at 0 share one status.
    const std::vector<Case> cases = {
        {"two sections",
         {{0, 'r', "", 1}, {4, 'D', "A-", 1}},
         0,
         "<</Nums[0 <</S/r/St 1>> 4 <</S/D/P(A-)/St 1>>]>>"},
        {"out of order",
         {{4, 'A', "", 3}, {0, 'a', "", 1}, {2, 'R', "", 7}},
         0,
         "<</Nums[0 <</S/a/St 1>> 2 <</S/R/St 7>> 4 <</S/A/St 3>>]>>"},
        {"the later of two for one page",
         {{0, 'D', "", 1}, {3, 'r', "x", 1}, {3, 'D', "y", 9}},
         0,
         "<</Nums[0 <</S/D/St 1>> 3 <</S/D/P(y)/St 9>>]>>"},
        {"a replaced page 0 in the middle",
         {{0, 'D', "", 1}, {5, 'D', "", 1}, {0, 'a', "", 2}},
         0,
         "<</Nums[0 <</S/a/St 2>> 5 <</S/D/St 1>>]>>"},
        {"no style, no prefix", {{0, 0, "", 0}}, 0, "<</Nums[0 <<>>]>>"},
        {"prefix only, escaped", {{0, 0, "a(b)\\", 0}}, 0, "<</Nums[0 <</P(a\\(b\\)\\\\)>>]>>"},
        {"first section not at page 0", {{1, 'D', "", 1}}, PDF_ERR_LABEL_START, ""},
        {"page 0 only replaced later... still no 0",
         {{2, 'D', "", 1}, {2, 'r', "", 1}},
         PDF_ERR_LABEL_START,
         ""},
        {"style with start 0", {{0, 'D', "", 0}}, PDF_ERR_LABEL_START, ""},
        {"unknown style", {{0, 'x', "", 1}}, PDF_ERR_LABEL_STYLE, ""},
        {"unknown style after a good one",
         {{0, 'D', "", 1}, {2, 'd', "", 1}},
         PDF_ERR_LABEL_STYLE,
         ""},
    };
    // The rows share one file, so a refused build must leave it fit for the next.
    for (const Case& c : cases) {
        long status = 0;
        std::string text = Built(f, c.sections, &status);
        EXPECT_EQ(c.status, status) << c.what;
        EXPECT_EQ(c.text, text) << c.what;
    }
}

TEST(PdfPageLabels, NoSectionsGiveNoDictionaryAndMissingArgumentsAreRefused) {
    PageFile f(SixPages());
    ASSERT_TRUE(f.ok());
    PDF_Dictionary_S* labels = nullptr;
    // No records at all is a valid request: it succeeds and yields no dictionary, while a count of
    // 2 without an array, below, is refused.
    EXPECT_STATUS_OK(PDF_Page_Labels__New(&labels, f.File(), nullptr, 0));
    EXPECT_EQ(nullptr, labels);
    PDF_Page_Label_S section{0, 'D', "", 1};
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Page_Labels__New(nullptr, f.File(), &section, 1));
    // A null prefix is an error; a section without a prefix passes an empty string.
    PDF_Page_Label_S noPrefix{0, 'D', nullptr, 1};
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Page_Labels__New(&labels, f.File(), &noPrefix, 1));
    EXPECT_EQ(nullptr, labels);
    // A missing record array adds no section, so page 0 has none.
    EXPECT_EQ(PDF_ERR_LABEL_START, PDF_Page_Labels__New(&labels, f.File(), nullptr, 2));
    EXPECT_EQ(nullptr, labels);
}

TEST(PdfPageLabels, EveryRefusedAllocationFailsCleanly) {
    PageFile f(SixPages());
    ASSERT_TRUE(f.ok());
    // Out of order, with prefixes and with page 3 given twice, so the refusals also fall into the
    // sorting, text and replacing steps.
    const std::vector<Section> sections = {{3, 'r', "iv-", 4}, {0, 'D', "", 1}, {3, 'A', "z", 2}};
    auto records = Records(sections);
    auto& allocator = f.opened.allocator;
    // The open file holds blocks of its own, so leaks are measured against this count and not
    // against zero.
    size_t live = allocator.live.size();
    // Has no upper bound of its own: it ends at the first round whose refusal lies beyond the last
    // allocation of a build. If a build makes 20 allocations, round 21 succeeds and breaks out.
    for (size_t failing = 1;; ++failing) {
        // Counted from the calls made so far: with 100 calls behind it and failing at 3, call 103
        // is refused, the third one of this build.
        allocator.failAt = allocator.calls + failing;
        PDF_Dictionary_S* labels = nullptr;
        long status = PDF_Page_Labels__New(&labels, f.File(), records.data(), records.size());
        // Has to be read before failAt goes back to 0; afterwards the comparison would hold in
        // every round and the loop would never end.
        bool reached = allocator.calls >= allocator.failAt;
        allocator.failAt = 0;
        if (!reached) {
            ASSERT_STATUS_OK(status);
            // No value wraps the dictionary here, so it is deleted directly.
            PDF_Dictionary__Delete(&labels, f.File(), PDF_DELETE_RELEASE);
            EXPECT_EQ(live, allocator.live.size());
            // Shows that at least ten allocations were really refused before a build went through.
            EXPECT_GT(failing, 10u);
            break;
        }
        EXPECT_EQ(PDF_ERR_OUT_OF_MEMORY, status) << "allocation " << failing;
        EXPECT_EQ(nullptr, labels);
        EXPECT_EQ(live, allocator.live.size()) << "allocation " << failing;
    }
}

// --- qpdf reads what we write ---------------------------------------------------

// qpdf's page labels of a file, one "index S P St" line each (P as qpdf
// prints it, '-' for an absent entry; qpdf gives St 1 when it is absent).
const char* kLabelsScript = R"(
import json, sys
data = json.load(sys.stdin)
for item in data.get('pagelabels', []):
    label = item['label']
    print(item['index'], label.get('/S', '-'), label.get('/P', '-'), label.get('/St', '-'))
)";

// The paths go into single quotes in a shell line and must not contain any. The exit code is that
// of Python, the last command of the pipe; if qpdf prints nothing, the script fails to parse its
// input and the expectation below reports it.
std::string QpdfLabels(const std::string& path, const std::string& python,
                       const std::string& script) {
    auto run = paperon::test::runCommand("qpdf --json=2 --json-key=pagelabels '" + path +
                                         "' 2>/dev/null | " + python + " '" + script + "'");
    EXPECT_EQ(0, run.exitCode) << run.output;
    return run.output;
}

// Sets the labels as the catalog's direct PageLabels.
void SetLabels(PageFile& f, PDF_Dictionary_S* catalog, const std::vector<Section>& sections) {
    // Returns nothing because the ASSERT macros need a void function; when one fails it leaves
    // this helper, not the calling test.
    auto records = Records(sections);
    PDF_Dictionary_S* labels = nullptr;
    ASSERT_STATUS_OK(PDF_Page_Labels__New(&labels, f.File(), records.data(), records.size()));
    PDF_Data_Object_S* value = nullptr;
    ASSERT_STATUS_OK(PDF_Data_Object__New(&value, f.File(), PDF_DATA_DICTIONARY, labels));
    // Ownership moves up step by step, from labels to value to catalog, so nothing is deleted here
    // and the file's write finds the entry in place.
    ASSERT_STATUS_OK(PDF_Dictionary__Add_Data(catalog, f.File(), "PageLabels", value));
}

TEST(PdfPageLabelsOracle, QpdfReadsTheLabelsAsGiven) {
    if (!paperon::test::hasTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    std::string python = paperon::test::pythonWith("json");
    if (python.empty()) GTEST_SKIP() << "python3 is not installed";
    PageFile f(SixPages());
    ASSERT_TRUE(f.ok());
    // Page 2 is given twice: the plain prefix "x(y" replaces style A with start 3. Its lone
    // parenthesis also tests that the escaping survives the way through the file.
    SetLabels(f, f.Dictionary(1),
              {{4, 'D', "A-", 1}, {0, 'r', "", 1}, {2, 'A', "", 3}, {2, 0, "x(y", 0}});
    paperon::test::ScopedTempDir dir;
    std::string path = dir.file("labels.pdf");
    paperon::test::writeFile(path, pdftest::Bytes(f.Write()));
    std::string script = dir.file("labels.py");
    paperon::test::writeFile(script, pdftest::Bytes(kLabelsScript));

    // Checks the whole file apart from its labels; qpdf also exits with a nonzero code for mere
    // warnings, so those fail here too.
    auto check = paperon::test::runCommand("qpdf --check '" + path + "'");
    EXPECT_EQ(0, check.exitCode) << check.output;
    EXPECT_EQ("0 /r - 1\n2 - u:x(y 1\n4 /D u:A- 1\n", QpdfLabels(path, python, script));
}

// Corpus files whose labels qpdf reads: the same sections built by us and
// written into the file read back the same in qpdf. A file whose labels do not
// start at page 0 is refused with -33.
TEST(PdfPageLabelsOracle, CorpusLabelsRebuiltReadTheSameInQpdf) {
    if (!paperon::test::hasTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    std::string python = paperon::test::pythonWith("json");
    if (python.empty()) GTEST_SKIP() << "python3 is not installed";
    paperon::test::ScopedTempDir dir;
    std::string script = dir.file("labels.py");
    paperon::test::writeFile(script, pdftest::Bytes(kLabelsScript));
    const std::vector<std::string> names = {
        "11-pages-with-labels.pdf",   "page-labels-num-tree.pdf", "page-labels-no-zero.pdf",
        "merge-multiple-labels.pdf",  "labels-split-07-11.pdf",   "page-labels-and-outlines.pdf",
        "three-files-collate-out.pdf"};
    size_t rebuilt = 0, sections = 0;
    for (const std::string& name : names) {
        std::string original = paperon::test::testdata("pdf-corpus/" + name).string();
        std::string expected = QpdfLabels(original, python, script);
        // Labels must have been read: parsed.front() further down needs at least one section.
        ASSERT_FALSE(expected.empty()) << name;
        std::vector<Section> parsed;
        std::istringstream lines(expected);
        std::string index, style, prefix, start;
        bool plain = true;
        // Fields are split at white space, so the listed files need prefixes without spaces.
        while (lines >> index >> style >> prefix >> start) {
            // qpdf marks text it could decode with "u:". Just that form turns back into a prefix
            // by dropping two characters.
            if (prefix != "-" && prefix.rfind("u:", 0) != 0) plain = false;
            // The line "4 /D u:A- 1" becomes page 4, style 'D' (the character after the slash),
            // prefix "A-" and start 1; a "-" becomes 0 or an empty prefix.
            Section s{std::stoull(index), style == "-" ? '\0' : style[1],
                      prefix == "-" ? "" : prefix.substr(2), start == "-" ? 0 : std::stoull(start)};
            parsed.push_back(s);
        }
        ASSERT_TRUE(plain) << name;
        std::vector<unsigned char> bytes = paperon::test::readFile(original);
        PageFile f(std::string(bytes.begin(), bytes.end()));
        ASSERT_TRUE(f.ok()) << name;
        PDF_Dictionary_S* catalog =
            static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type(
                PDF_Object__Get_Data(PDF_Trailer__Get_Catalog_Object(f.opened.Trailer())),
                PDF_DATA_DICTIONARY));
        ASSERT_NE(nullptr, catalog) << name;
        // A file without a section for page 0 tests the refusal instead and does not count as
        // rebuilt.
        if (parsed.front().firstPage != 0) {
            auto records = Records(parsed);
            PDF_Dictionary_S* labels = nullptr;
            EXPECT_EQ(PDF_ERR_LABEL_START,
                      PDF_Page_Labels__New(&labels, f.File(), records.data(), records.size()))
                << name;
            continue;
        }
        SetLabels(f, catalog, parsed);
        std::string path = dir.file("rebuilt-" + name);
        paperon::test::writeFile(path, pdftest::Bytes(f.Write()));
        // Sections without a style carry no St in what we write; qpdf shows 1.
        std::string want;
        // A section on page 0 with style r, no prefix and start 1 is expected as "0 /r - 1";
        // without a style the start is 1 whatever was parsed.
        for (const Section& s : parsed)
            want += std::to_string(s.firstPage) + " " +
                    (s.style ? std::string("/") + s.style : "-") + " " +
                    (s.prefix.empty() ? "-" : "u:" + s.prefix) + " " +
                    (s.style ? std::to_string(s.start) : "1") + "\n";
        EXPECT_EQ(want, QpdfLabels(path, python, script)) << name;
        ++rebuilt;
        sections += parsed.size();
    }
    // Keeps the test from passing when most of the seven files were merely refused.
    EXPECT_GE(rebuilt, 5u);
    std::printf("rebuilt the labels of %zu corpus files (%zu sections)\n", rebuilt, sections);
}

}  // namespace
