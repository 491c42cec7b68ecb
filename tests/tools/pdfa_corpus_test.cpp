// Our PDF/A checks held against the PDF/A-2 conformance corpus: every file
// tests one clause of ISO 19005-2 and says whether it passes or fails it. For
// each clause our checks cover, a failing file must give a finding in that
// clause's area and a passing file none there; clauses no check of ours
// reads are listed with the reason, and files where our rules differ from the
// standard are listed with the rule we follow.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "paperon/pdfa_findings.h"
#include "pdf/pdf.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using paperon::tools::PdfaCheck;
using paperon::tools::PdfaClauseArea;
using paperon::tools::PdfaFinding;

// A clause of the corpus (the number its folder starts with), the areas of
// our findings that answer it, and the areas whose removals take the
// offending object away whole (a form XObject, an annotation, a content
// operator); `uncovered` says why no check answers it.
struct Coverage {
    const char* clause;
    std::vector<std::string> areas;
    std::vector<std::string> removals;
    const char* uncovered = nullptr;
};

const std::vector<Coverage>& CoverageTable() {
    const std::string content = "6.2.2 Content streams", xobjects = "6.2.9 XObjects",
                      annotations = "6.3 Annotations", forms = "6.4 Interactive forms",
                      fonts = "6.2.11 Fonts", extGState = "6.2.5 Extended graphics state",
                      intent = "6.2.3 Output intent";
    static const std::vector<Coverage> table = {
        {"6.1.2", {}, {}, "no check reads the header line or its binary comment"},
        {"6.1.3", {"6.1.3 File trailer"}, {}},
        {"6.1.4", {}, {}, "the cross-reference table is read, and repaired, when opening"},
        {"6.1.5", {"6.1.5 Document information dictionary"}, {}},
        {"6.1.6", {}, {}, "no check reads how strings are written"},
        {"6.1.7.1", {"6.1.7 Stream objects"}, {xobjects}},
        {"6.1.8", {}, {}, "no check reads how names are written"},
        {"6.1.9", {}, {}, "no check reads how objects are delimited"},
        {"6.1.10", {content}, {}},
        {"6.1.12", {"6.1.12 Permissions"}, {}},
        {"6.1.13", {}, {}, "no check measures implementation limits"},
        {"6.2.2", {content}, {xobjects}},
        {"6.2.3", {intent}, {}},
        {"6.2.4.2",
         {"6.2.4.2 ICCBased colour spaces", "6.2.4 Colour spaces"},
         {extGState, content}},
        {"6.2.4.3",
         {"6.2.4.3 Uncalibrated -Device colour spaces", "6.2.4 Colour spaces", intent},
         {content, xobjects, fonts}},
        {"6.2.4.4", {"6.2.4 Colour spaces"}, {}},
        {"6.2.4.5",
         {"6.2.4 Colour spaces", "6.2.4.5 Indexed and Pattern colour spaces"},
         {content}},
        {"6.2.5", {extGState}, {}},
        {"6.2.6", {}, {}, "no check reads rendering intents"},
        {"6.2.8", {"6.2.8 Images"}, {content}},
        {"6.2.9", {xobjects}, {}},
        {"6.2.10",
         {"6.2.10 Transparency", extGState, intent},
         {xobjects, fonts, annotations, content}},
        {"6.2.11", {fonts}, {}},
        {"6.3", {annotations}, {}},
        {"6.4.1", {forms}, {}},
        {"6.4.2", {"6.4.2 XFA forms", forms}, {}},
        {"6.5", {"6.5 Actions", "6.5.2 Trigger events"}, {annotations, forms}},
        {"6.6.2", {}, {}, "no check reads the XMP packet's schemas and properties"},
        {"6.6.4", {}, {}, "the claim is read and written, not held against the file"},
        {"6.6.6", {}, {}, "no check reads the XMP history"},
        {"6.9", {"6.9 Optional content"}, {}},
    };
    return table;
}

const Coverage* CoverageOf(const std::string& clause) {
    const Coverage* best = nullptr;
    for (const Coverage& row : CoverageTable()) {
        std::string prefix = row.clause;
        bool matches = clause == prefix || clause.compare(0, prefix.size() + 1, prefix + ".") == 0;
        if (matches && (!best || prefix.size() > std::strlen(best->clause))) best = &row;
    }
    return best;
}

// Files where our rules and the standard's part: the rule we follow, and the
// tests (file names end in them) it decides.
struct KnownDifference {
    const char* rule;
    std::vector<std::string> files;
};

const std::vector<KnownDifference>& KnownDifferences() {
    static const std::vector<KnownDifference> table = {
        {"The catalog keeps only the entries its check knows; Perms is not among them and is "
         "removed.",
         {"6-1-12-t01-pass-a", "6-1-12-t02-pass-a"}},
        {"The trailer check allows Size, Prev, ID, Root and Info without requiring ID: every "
         "file we write gets one.",
         {"6-1-3-t01-fail-a", "6-1-3-t01-fail-b", "6-1-3-t01-fail-c"}},
        {"A page keeps only the entries its check knows; Group is not among them and is removed.",
         {"6-2-10-t01-pass-a", "6-2-10-t01-pass-b", "6-2-10-t02-pass-a", "6-2-10-t03-pass-a",
          "6-2-10-t04-pass-a", "6-2-10-t05-pass-a", "6-2-10-t06-pass-a", "6-2-10-t07-pass-a"}},
        {"Fonts are accepted more narrowly than the standard allows: an embedded program is kept "
         "only when the check recognises it, CMaps other than Identity-H and Identity-V, Type 3 "
         "fonts, CharSet and CIDSet are not accepted, and a ToUnicode map must read cleanly.",
         {"6-2-11-3-1-t01-pass-a", "6-2-11-3-1-t01-pass-b", "6-2-11-3-1-t01-pass-c",
          "6-2-11-3-1-t01-pass-d", "6-2-11-3-2-t01-pass-a", "6-2-11-3-3-t01-pass-a",
          "6-2-11-3-3-t02-pass-a", "6-2-11-3-3-t03-pass-a", "6-2-11-4-2-t01-pass-a",
          "6-2-11-4-2-t02-pass-a", "6-2-11-6-t02-pass-a",   "6-2-11-6-t02-pass-b",
          "6-2-11-6-t02-pass-c",   "6-2-11-6-t02-pass-d",   "6-2-11-6-t03-pass-a",
          "6-2-11-7-2-t01-pass-a", "6-2-11-7-2-t01-pass-b", "6-2-11-7-2-t01-pass-c",
          "6-2-11-7-2-t01-pass-d", "6-2-11-7-2-t01-pass-e", "6-2-11-7-2-t01-pass-f",
          "6-2-11-7-2-t01-pass-h", "6-2-11-7-2-t01-pass-i", "6-2-11-7-2-t01-pass-j",
          "6-2-11-7-2-t01-pass-k", "6-2-11-7-2-t01-pass-l", "6-2-11-7-2-t02-pass-a"}},
        {"Content streams may hold only what images and invisible text need; other operators "
         "are unknown and removed.",
         {"6-2-2-t01-pass-a", "6-2-2-t02-pass-a", "6-2-2-t04-pass-a"}},
        {"Every document gets a PDF/A output intent, one being added when the catalog has none, "
         "and device colour is held against the intent's colour kind only; Default colour "
         "spaces do not stand in for it.",
         {"6-2-4-3-t01-pass-e", "6-2-4-3-t01-pass-f", "6-2-4-3-t01-pass-g", "6-2-4-3-t02-pass-c",
          "6-2-4-3-t02-pass-f", "6-2-4-3-t03-pass-d"}},
        {"Images in DeviceCMYK are refused, whatever the output intent.",
         {"6-2-4-3-t02-pass-a", "6-2-4-3-t02-pass-e"}},
        {"Separation, DeviceN and Pattern colour spaces are not recognised.",
         {"6-2-4-3-t02-pass-d", "6-2-4-4-t01-pass-a", "6-2-4-4-t01-pass-b", "6-2-4-4-t01-pass-c",
          "6-2-4-4-t01-pass-d", "6-2-4-4-t01-pass-e", "6-2-4-4-t01-pass-f", "6-2-4-4-t02-pass-a",
          "6-2-4-4-t03-pass-a"}},
        {"A resource dictionary keeps only XObject, Font, ColorSpace, ProcSet and Properties; "
         "ExtGState is removed.",
         {"6-2-5-t02-pass-a", "6-2-5-t03-pass-a", "6-2-5-t05-pass-a"}},
        {"An image dictionary keeps only the entries its check knows; Intent is not among them.",
         {"6-2-8-1-t02-pass-a", "6-2-8-1-t03-pass-a"}},
        {"A page's non-empty Annots is an unknown entry and is removed.",
         {"6-3-2-t01-pass-a", "6-3-2-t01-pass-b", "6-3-3-t01-pass-a", "6-3-3-t01-pass-b",
          "6-3-3-t01-pass-c", "6-3-3-t02-pass-a", "6-3-3-t02-pass-b"}},
        {"An AcroForm with fields is reported as not yet validated and removed.",
         {"6-4-1-t02-pass-a"}},
    };
    return table;
}

// Tests in covered clauses that look at something no check reads.
const std::map<std::string, const char*>& UncoveredTests() {
    static const std::map<std::string, const char*> table = {
        {"6-1-7-1-t01-fail-a", "streams are read leniently: the EOL after 'stream' is not checked"},
        {"6-1-7-1-t01-fail-b", "streams are read leniently: the EOL after 'stream' is not checked"},
        {"6-1-7-1-t02-fail-a",
         "streams are read leniently: the EOL before 'endstream' is not checked"},
        {"6-1-7-1-t03-fail-a", "streams are read leniently: Length is not held against the data"},
        {"6-2-3-t01-fail-b", "the output intent's profile is required to be a stream, not parsed"},
        {"6-2-3-t01-fail-d", "the output intent's profile is required to be a stream, not parsed"},
        {"6-2-3-t03-fail-a", "the output intent's profile is required to be a stream, not parsed"},
        {"6-2-3-t03-fail-b", "the output intent's profile is required to be a stream, not parsed"},
        {"6-2-8-3-t01-fail-b", "no check reads the boxes inside JPEG 2000 data"},
        {"6-2-8-3-t02-fail-a", "no check reads the boxes inside JPEG 2000 data"},
        {"6-2-8-3-t03-fail-a", "no check reads the boxes inside JPEG 2000 data"},
        {"6-2-8-3-t04-fail-a", "no check reads the boxes inside JPEG 2000 data"},
        {"6-2-8-3-t05-fail-a", "no check reads the boxes inside JPEG 2000 data"},
    };
    return table;
}

struct CorpusFile {
    fs::path path;
    std::string clause;  // "6.2.11.4.1"
    std::string name;    // "6-2-11-4-1-t01-fail-a"
    bool fails = false;
    long level = 5;
};

std::vector<CorpusFile> Corpus() {
    std::vector<CorpusFile> files;
    fs::path root = paperon::test::testdata("pdfa-corpus");
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().extension() != ".pdf") continue;
        CorpusFile file;
        file.path = entry.path();
        std::string folder = entry.path().parent_path().filename().string();
        std::string stem = entry.path().stem().string();
        file.clause = folder.substr(0, folder.find(' '));
        size_t suite = stem.rfind(' ');
        file.name = suite == std::string::npos ? stem : stem.substr(suite + 1);
        file.fails = file.name.find("-fail-") != std::string::npos;
        file.level = entry.path().string().find("PDF_A-2u") != std::string::npos ? 4 : 5;
        files.push_back(file);
    }
    std::sort(files.begin(), files.end(),
              [](const CorpusFile& a, const CorpusFile& b) { return a.path < b.path; });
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

struct Checked {
    bool opened = false;
    long openStatus = 0;
    std::string converted;  // the document after the check's repairs, when asked for
    long status = 0;
    std::vector<PdfaFinding> findings;
};

// The export writes at offsets, going back to fill in what it learnt later.
size_t WriteAt(const void* buffer, uint64_t offset, size_t count, void* user) {
    auto* text = static_cast<std::string*>(user);
    if (offset + count > text->size()) text->resize(static_cast<size_t>(offset + count));
    std::memcpy(text->data() + offset, buffer, count);
    return count;
}

Checked Check(const fs::path& path, long level, bool keepConverted = false) {
    Checked checked;
    auto bytes = paperon::test::readFile(path);
    PDF_Document_S* document = nullptr;
    checked.openStatus =
        PDF_Document_Start(&document, Alloc, nullptr, Free, nullptr, Read, &bytes, nullptr, 0, 4);
    if (checked.openStatus < 0) return checked;
    PDF_Document_Structure_S structure{};
    if (PDF_Document_Get_Structure(document, &structure) >= 0 && structure.encrypted)
        PDF_Document_Decrypt(document, reinterpret_cast<const unsigned char*>(""), 0);
    checked.opened = true;
    checked.status = PdfaCheck(document, level, &checked.findings);
    if (keepConverted && checked.status >= 0 &&
        PDF_Document_Export_Document(document, WriteAt, &checked.converted) < 0)
        checked.converted.clear();
    PDF_Document_End(&document);
    return checked;
}

// Prints "<file> <claim> <problems>" for every PDF of a folder: the claim as
// pikepdf reads it, and what qpdf's checker (which pikepdf runs in process,
// saving a process per file) finds wrong.
constexpr const char* kClaimsScript =
    "import os, sys, pikepdf\n"
    "for name in sorted(os.listdir(sys.argv[1])):\n"
    "    if name.endswith('.pdf'):\n"
    "        with pikepdf.open(os.path.join(sys.argv[1], name)) as pdf:\n"
    "            problems = pdf.check()\n"
    "            print(name, pdf.open_metadata().pdfa_status, len(problems), *problems)\n";

bool InAreas(const std::vector<std::string>& areas, const PdfaFinding& finding) {
    std::string area = PdfaClauseArea(finding);
    for (const std::string& wanted : areas)
        if (area == wanted) return true;
    return false;
}

bool IsRemoval(const PdfaFinding& finding) {
    return finding.text.find(" will be removed.") != std::string::npos;
}

TEST(PdfaCorpus, CoveredClausesAgreeOrDifferByAStatedRule) {
    std::map<std::string, const char*> known;
    for (const KnownDifference& row : KnownDifferences())
        for (const std::string& file : row.files) known[file] = row.rule;
    struct Tally {
        int covered = 0, direct = 0, removed = 0, known = 0, uncovered = 0;
    };
    std::map<std::string, Tally> byArea;
    std::set<std::string> used;
    for (const CorpusFile& file : Corpus()) {
        const Coverage* coverage = CoverageOf(file.clause);
        ASSERT_NE(nullptr, coverage)
            << file.path << ": clause " << file.clause << " is in no row of the coverage table";
        Tally& tally = byArea[file.clause.substr(0, 3)];
        if (coverage->uncovered || UncoveredTests().count(file.name)) {
            ++tally.uncovered;
            continue;
        }
        ++tally.covered;
        Checked checked = Check(file.path, file.level);
        // A file we refuse to open is refused: that answers its file-structure clause.
        bool direct = !checked.opened && file.clause.compare(0, 4, "6.1.") == 0;
        EXPECT_TRUE(checked.opened || direct)
            << file.path << " cannot be opened: status " << checked.openStatus;
        bool removed = false;
        for (const PdfaFinding& finding : checked.findings) {
            direct = direct || InAreas(coverage->areas, finding);
            removed = removed || (IsRemoval(finding) && InAreas(coverage->removals, finding));
        }
        bool agrees = file.fails ? direct || removed : !direct;
        auto difference = known.find(file.name);
        if (difference != known.end()) used.insert(file.name);
        if (agrees) {
            ++(file.fails && !direct ? tally.removed : tally.direct);
            EXPECT_TRUE(difference == known.end())
                << file.name << " agrees now: take it out of the known differences";
        } else if (difference != known.end()) {
            ++tally.known;
        } else {
            std::string seen;
            for (const PdfaFinding& finding : checked.findings)
                seen += "\n    " + PdfaClauseArea(finding) + " | " + finding.text;
            ADD_FAILURE() << file.name << " (" << file.clause << ", "
                          << (file.fails ? "fails" : "passes") << "): "
                          << (file.fails ? "no finding in the clause's area" : "a finding there")
                          << seen;
        }
    }
    for (const auto& [name, rule] : known)
        EXPECT_TRUE(used.count(name)) << name << " is no file of the corpus";
    for (const auto& [area, tally] : byArea)
        std::cout << "[ corpus   ] " << area << ": " << tally.covered << " covered, "
                  << tally.direct << " agreeing, " << tally.removed
                  << " failing files whose offending object is removed whole, " << tally.known
                  << " known differences; " << tally.uncovered << " in clauses no check covers\n";
}

// Failing files whose finding in their clause the conversion repairs: the
// converted file gives no finding there, passes qpdf's check and keeps the
// claim pikepdf reads.
TEST(PdfaCorpus, RepairedFailingFilesPassTheirClause) {
    std::string python = paperon::test::pythonWith("pikepdf");
    ASSERT_FALSE(python.empty()) << "pikepdf missing";
    paperon::test::ScopedTempDir dir;
    std::vector<std::pair<fs::path, std::string>> written;  // converted file, claim wanted
    for (const CorpusFile& file : Corpus()) {
        const Coverage* coverage = CoverageOf(file.clause);
        if (!file.fails || !coverage || coverage->uncovered || UncoveredTests().count(file.name))
            continue;
        Checked checked = Check(file.path, file.level, true);
        bool inClause = false;
        for (const PdfaFinding& finding : checked.findings)
            inClause = inClause || InAreas(coverage->areas, finding);
        if (!inClause || checked.converted.empty()) continue;
        fs::path out = dir.path() / (file.name + (file.level == 4 ? "-2u" : "-2b") + ".pdf");
        paperon::test::writeFile(
            out, std::vector<unsigned char>(checked.converted.begin(), checked.converted.end()));
        Checked again = Check(out, file.level);
        EXPECT_TRUE(again.opened) << file.name;
        for (const PdfaFinding& finding : again.findings)
            EXPECT_FALSE(InAreas(coverage->areas, finding))
                << file.name << " converted still breaks " << file.clause << ": " << finding.text;
        written.emplace_back(out, file.level == 4 ? "2U" : "2B");
    }
    EXPECT_GE(written.size(), 50u);
    std::string script = dir.path() / "claims.py";
    paperon::test::writeFile(
        script,
        std::vector<unsigned char>(kClaimsScript, kClaimsScript + std::strlen(kClaimsScript)));
    auto claims =
        paperon::test::runCommand(python + " '" + script + "' '" + dir.path().string() + "'");
    ASSERT_EQ(0, claims.exitCode) << claims.output;
    for (const auto& [path, claim] : written)
        EXPECT_NE(std::string::npos,
                  claims.output.find(path.filename().string() + " " + claim + " 0\n"))
            << path.filename() << " does not claim " << claim << " or has problems:\n"
            << claims.output;
}

}  // namespace
