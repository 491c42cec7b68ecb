// PDF/A output intents through the document handle: predefined intents,
// comparisons and copies on files of the PDF/A corpus as pikepdf reads them,
// and the intent's profile as the pages' default colour space.
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pdf_open_support.h"

namespace pdf_file_intents_test {

namespace {

using pdftest::ByteSink;
using pdftest::CountingAllocator;
using pdftest::MessageLog;
using pdftest::OpenedDocument;

// A document started empty with `pages` Letter pages.
struct NewDocument {
    // PDF_Document_Start receives the addresses of the allocator and the log, so this object must
    // stay where it was built while the document is open. Members outlive the destructor body, so
    // both still exist when PDF_Document_End runs there.
    CountingAllocator allocator;
    MessageLog log;
    // Stays null if the start fails, and the destructor then skips PDF_Document_End.
    PDF_Document_S* document = nullptr;

    // Checks here are EXPECT, since googletest's ASSERT macros return from the function and cannot
    // be used in a constructor. A failed start is therefore recorded and the test body still runs.
    explicit NewDocument(int pages = 1) {
        EXPECT_EQ(0L,
                  PDF_Document_Start(&document, CountingAllocator::alloc, &allocator,
                                     CountingAllocator::free, &allocator, nullptr, nullptr,
                                     MessageLog::Callback, reinterpret_cast<intptr_t>(&log), 0));
        const double letter[4] = {0, 0, 8.5, 11};
        for (int i = 0; i < pages; ++i)
            EXPECT_EQ(0L, PDF_Document_Add_Page(document, letter, 0, 99, nullptr, 1.0));
    }
    // Ends the document and then demands that every counted block was given back, so each test
    // using this type is also a leak test.
    ~NewDocument() {
        if (document) {
            EXPECT_EQ(0L, PDF_Document_End(&document));
        }
        // Outside the null check on purpose: blocks left behind by a failed start are reported
        // too.
        EXPECT_TRUE(allocator.live.empty()) << allocator.live.size() << " blocks never released";
    }
};

// Returns the written file as a string. A failed export only records a failure, and the caller
// goes on with whatever bytes reached the sink.
std::string Export(PDF_Document_S* document) {
    ByteSink sink;
    EXPECT_EQ(0L, PDF_Document_Export_Document(document, pdftest::WriteBytes, &sink));
    return sink.text();
}

// Builds the path from the clause folder and the short test name: "6-1-8-t01-fail-a" becomes
// "veraPDF test suite 6-1-8-t01-fail-a.pdf" in that folder. The results contain spaces, so shell
// commands have to quote them.
std::string Corpus(const std::string& clause, const std::string& name) {
    return paperon::test::testdata("pdfa-corpus/PDF_A-2b/" + clause + "/veraPDF test suite " +
                                   name + ".pdf")
        .string();
}

std::string Load(const std::string& path) { return pdftest::Text(paperon::test::readFile(path)); }

// Files with intents of every kind the corpus holds, and some without.
std::vector<std::string> CorpusSample() {
    // The selection is not free: the comparison test fails unless at least one file here has a
    // gray profile and one a CMYK profile. The pass or fail in a name plays no part in these
    // tests.
    return {
        Corpus("6.1 File structure/6.1.10 Inline image dictionaries", "6-1-10-t01-fail-a"),
        Corpus("6.1 File structure/6.1.13 Implementation limits", "6-1-13-t04-fail-a"),
        Corpus("6.1 File structure/6.1.13 Implementation limits", "6-1-13-t01-fail-a"),
        Corpus("6.1 File structure/6.1.8 Name objects", "6-1-8-t01-fail-a"),
        Corpus("6.2 Graphics/6.2.4.3 Uncalibrated -Device colour spaces", "6-2-4-3-t01-fail-p"),
        Corpus("6.2 Graphics/6.2.4.3 Uncalibrated -Device colour spaces", "6-2-4-3-t03-pass-a"),
        Corpus("6.2 Graphics/6.2.3 Output intent", "6-2-3-t01-fail-a"),
        Corpus("6.2 Graphics/6.2.3 Output intent", "6-2-3-t02-pass-a"),
        Corpus("6.1 File structure/6.1.12 Permissions", "6-1-12-t01-pass-a"),
        Corpus("6.2 Graphics/6.2.10 Transparency", "6-2-10-t01-fail-g"),
    };
}

// What pikepdf finds per file: the first GTS_PDFA1 intent's profile as a
// digest, its colour kind from the profile header (1 gray, 2 RGB, 3 CMYK),
// and whether it is byte for byte the profile in `reference`.
struct PeerIntent {
    // An empty digest is different from "-": it means that no line was read for the file, and the
    // comparisons would then treat the file as one with a profile.
    std::string digest;  // "-" without intent or profile
    // 0 stands both for a missing profile and for a profile whose header names some other colour
    // space.
    int kind = 0;
    bool sameAsReference = false;
};

// Runs one pikepdf script over all files and keys the results by path. A path given twice yields
// one entry, so callers can compare the sizes to notice lost or doubled files.
std::map<std::string, PeerIntent> PeerIntents(const std::vector<std::string>& paths,
                                              const std::string& reference) {
    std::map<std::string, PeerIntent> found;
    std::string python = paperon::test::pythonWith("pikepdf");
    EXPECT_FALSE(python.empty()) << "pikepdf is not installed";
    // ASSERT cannot be used in a function that returns a value, so the missing tool is recorded
    // above and the empty map tells the caller that nothing was read.
    if (python.empty()) return found;
    paperon::test::ScopedTempDir dir;
    std::string script = dir.file("intents.py");
    // The script prints one line per file in argument order: digest, kind, same. The kind comes
    // from bytes 16 to 19 of the ICC header, where "RGB " with its trailing space gives 2. The
    // search ends at the first GTS_PDFA1 intent even if that one has no profile, which then prints
    // "- 0 0".
    paperon::test::writeFile(script, pdftest::Bytes(R"(import sys, hashlib, pikepdf
def profile(path):
    pdf = pikepdf.open(path)
    for intent in pdf.Root.get("/OutputIntents", []):
        if intent.get("/S") == "/GTS_PDFA1":
            p = intent.get("/DestOutputProfile")
            return p.read_bytes() if p is not None else None
    return None
ref = profile(sys.argv[1])
kinds = {b"GRAY": 1, b"RGB ": 2, b"CMYK": 3}
for path in sys.argv[2:]:
    data = profile(path)
    if data is None:
        print("-", 0, 0)
    else:
        print(hashlib.sha256(data).hexdigest(), kinds.get(data[16:20], 0), int(data == ref))
)"));
    // The reference is the first argument and the files follow it. The quotes keep corpus paths
    // with spaces in one piece.
    std::string command = python + " '" + script + "' '" + reference + "'";
    for (const auto& path : paths) command += " '" + path + "'";
    auto run = paperon::test::runCommand(command);
    EXPECT_EQ(0, run.exitCode) << run.output;
    std::istringstream lines(run.output);
    // Reading in the order of the arguments is what ties a line to its path. None of the three
    // fields contains a space, so plain extraction splits them correctly.
    for (const auto& path : paths) {
        PeerIntent intent;
        int same = 0;
        lines >> intent.digest >> intent.kind >> same;
        intent.sameAsReference = same != 0;
        found[path] = intent;
    }
    return found;
}

// Setting, reading and testing the predefined intents of a new document.
TEST(PdfFileIntents, PredefinedIntents) {
    NewDocument a, b, none, alsoNone;
    // Starting from 9 shows that the call really writes zeros for a document without intent.
    int kind = 9;
    uint64_t id = 9;
    ASSERT_EQ(0L, PDF_Document_Get_PdfA_Output_Intent(a.document, &kind, &id));
    EXPECT_EQ(0, kind);
    EXPECT_EQ(0u, id);
    // The order of the rows matters, because each starts from the intent the previous one left.
    // The values 2 and -1 must be refused and leave the RGB intent in place, and the last row
    // replaces gray with RGB again.
    const struct {
        long predefined;
        long status;
        int kind;  // afterwards
    } rows[] = {
        {PDF_PROFILE_SRGB, 0, PDF_INTENT_RGB},
        {2, PDF_ERR_PREDEFINED_PROFILE, PDF_INTENT_RGB},
        {-1, PDF_ERR_PREDEFINED_PROFILE, PDF_INTENT_RGB},
        {PDF_PROFILE_GRAY, 0, PDF_INTENT_GRAY},
        {PDF_PROFILE_SRGB, 0, PDF_INTENT_RGB},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.status, PDF_Document_Set_PdfA_Output_Intent(a.document, row.predefined));
        ASSERT_EQ(0L, PDF_Document_Get_PdfA_Output_Intent(a.document, &kind, &id));
        EXPECT_EQ(row.kind, kind) << row.predefined;
        EXPECT_NE(0u, id);
        // Profile number 0 asks for sRGB and 1 for gray, so exactly one of them answers 1. The
        // number 2 names neither and gives a plain 0 instead of an error.
        bool rgb = row.kind == PDF_INTENT_RGB;
        EXPECT_EQ(rgb ? 1L : 0L, PDF_Document_Has_Predefined_PdfA_Output_Intent(a.document, 0));
        EXPECT_EQ(rgb ? 0L : 1L, PDF_Document_Has_Predefined_PdfA_Output_Intent(a.document, 1));
        EXPECT_EQ(0L, PDF_Document_Has_Predefined_PdfA_Output_Intent(a.document, 2));
    }
    // The rows left `a` with sRGB, so gray in `b` must differ.
    ASSERT_EQ(0L, PDF_Document_Set_PdfA_Output_Intent(b.document, PDF_PROFILE_GRAY));
    EXPECT_EQ(0L, PDF_Document_Equal_PdfA_Output_Intents(a.document, b.document));
    EXPECT_EQ(0L, PDF_Document_Equal_PdfA_Output_Intents(a.document, none.document));
    // Two documents without an intent do not count as equal.
    EXPECT_EQ(0L, PDF_Document_Equal_PdfA_Output_Intents(none.document, alsoNone.document));
    // The same call turns `b` from gray to sRGB. The profiles now live in two separate documents
    // and still have to compare equal, in both directions.
    ASSERT_EQ(0L, PDF_Document_Set_PdfA_Output_Intent(b.document, PDF_PROFILE_SRGB));
    EXPECT_EQ(1L, PDF_Document_Equal_PdfA_Output_Intents(a.document, b.document));
    EXPECT_EQ(1L, PDF_Document_Equal_PdfA_Output_Intents(b.document, a.document));
    EXPECT_EQ(1L, PDF_Document_Equal_PdfA_Output_Intents(a.document, a.document));

    // One intent, one profile object in the written file, whatever was set before.
    ASSERT_TRUE(paperon::test::hasTool("qpdf"));
    paperon::test::ScopedTempDir dir;
    std::string path = dir.file("srgb.pdf");
    paperon::test::writeFile(path, pdftest::Bytes(Export(a.document)));
    // qpdf exits with 0 only if it found neither errors nor warnings.
    auto check = paperon::test::runCommand("qpdf --check '" + path + "'");
    EXPECT_EQ(0, check.exitCode) << check.output;
    // Format version 1 is requested explicitly because the searches below depend on how the JSON
    // text is laid out.
    auto json = paperon::test::runCommand("qpdf --json=1 --json-key=objects '" + path + "'");
    // The document was given sRGB twice with gray in between. An RGB profile left over would raise
    // the count of "/N": 3, and a leftover gray intent, whose profile has one component, would
    // show in the count of GTS_PDFA1.
    size_t profiles = 0, intents = 0;
    for (size_t at = json.output.find("\"/N\": 3"); at != std::string::npos;
         at = json.output.find("\"/N\": 3", at + 1))
        ++profiles;
    for (size_t at = json.output.find("\"/GTS_PDFA1\""); at != std::string::npos;
         at = json.output.find("\"/GTS_PDFA1\"", at + 1))
        ++intents;
    EXPECT_EQ(1u, profiles) << json.output;
    EXPECT_EQ(1u, intents) << json.output;
}

// Kinds, comparisons with the predefined sRGB profile and with each other, on
// corpus files, against what pikepdf reads from the same files.
TEST(PdfFileIntents, CorpusIntentsCompareAsPikepdfReadsThem) {
    NewDocument srgb;
    ASSERT_EQ(0L, PDF_Document_Set_PdfA_Output_Intent(srgb.document, PDF_PROFILE_SRGB));
    paperon::test::ScopedTempDir dir;
    std::string reference = dir.file("srgb.pdf");
    paperon::test::writeFile(reference, pdftest::Bytes(Export(srgb.document)));
    std::vector<std::string> paths = CorpusSample();
    // With the reference itself in the list, at least one file is sure to hold the predefined sRGB
    // profile.
    paths.push_back(reference);
    auto peer = PeerIntents(paths, reference);
    // Must hold before the lookups below, since operator[] on the map would silently create
    // default entries for missing paths.
    ASSERT_EQ(paths.size(), peer.size());
    // All documents stay open together because each one is compared with every other. The pointers
    // keep them at a fixed address while the vector grows.
    std::vector<std::unique_ptr<OpenedDocument>> opened;
    for (const auto& path : paths) {
        opened.push_back(std::make_unique<OpenedDocument>(Load(path), 2));
        ASSERT_EQ(0L, opened.back()->status) << path;
    }
    // Without these flags the loop could pass on a sample that never exercises one of the cases.
    bool sawEqualPredefined = false, sawCmyk = false, sawGray = false;
    for (size_t i = 0; i < paths.size(); ++i) {
        const PeerIntent& expected = peer[paths[i]];
        int kind = 9;
        uint64_t id = 0;
        ASSERT_EQ(0L, PDF_Document_Get_PdfA_Output_Intent(opened[i]->document, &kind, &id))
            << paths[i];
        // Compared as plain numbers, so the script's 1, 2 and 3 have to agree with the library's
        // values for gray, RGB and CMYK.
        EXPECT_EQ(expected.kind, kind) << paths[i];
        EXPECT_EQ(expected.digest != "-", id != 0) << paths[i];
        EXPECT_EQ(expected.sameAsReference ? 1L : 0L,
                  PDF_Document_Has_Predefined_PdfA_Output_Intent(opened[i]->document, 0))
            << paths[i];
        // Holds for the gray files as well: their profiles are not the predefined gray one. A file
        // added to the sample with exactly that profile would need a different expectation.
        EXPECT_EQ(0L, PDF_Document_Has_Predefined_PdfA_Output_Intent(opened[i]->document, 1));
        sawEqualPredefined |= expected.sameAsReference;
        sawCmyk |= expected.kind == 3;
        sawGray |= expected.kind == 1;
        // Covers all ordered pairs, 11 by 11 with the reference, so symmetry and comparison with
        // itself are tested too.
        for (size_t j = 0; j < paths.size(); ++j) {
            const PeerIntent& other = peer[paths[j]];
            // A file without a profile equals nothing, not even itself.
            bool equal = expected.digest != "-" && expected.digest == other.digest;
            EXPECT_EQ(equal ? 1L : 0L, PDF_Document_Equal_PdfA_Output_Intents(opened[i]->document,
                                                                              opened[j]->document))
                << paths[i] << "\n"
                << paths[j];
        }
    }
    EXPECT_TRUE(sawEqualPredefined && sawCmyk && sawGray) << "the sample lost a kind";
}

// Copying a corpus file's intent into a new document: the copy compares equal
// to its source, passes qpdf --check and holds the source's profile bytes in
// pikepdf; a source without intent leaves the document without one.
TEST(PdfFileIntents, CopiedCorpusIntentsKeepTheirProfile) {
    ASSERT_TRUE(paperon::test::hasTool("qpdf"));
    paperon::test::ScopedTempDir dir;
    std::vector<std::string> sources = CorpusSample();
    // Runs parallel to `sources`: written[i] is the copy made from sources[i], which the last loop
    // relies on.
    std::vector<std::string> written;
    for (const auto& source : sources) {
        OpenedDocument from(Load(source), 2);
        ASSERT_EQ(0L, from.status) << source;
        NewDocument to;
        // Starting with a gray intent makes both outcomes visible: a real copy has to replace it,
        // and a copy from a source without intent has to leave it.
        ASSERT_EQ(0L, PDF_Document_Set_PdfA_Output_Intent(to.document, PDF_PROFILE_GRAY));
        ASSERT_EQ(0L, PDF_Document_Copy_PdfA_Output_Intent(to.document, from.document)) << source;
        int kind = 0, sourceKind = 0;
        uint64_t id = 0, sourceId = 0;
        ASSERT_EQ(0L, PDF_Document_Get_PdfA_Output_Intent(from.document, &sourceKind, &sourceId));
        ASSERT_EQ(0L, PDF_Document_Get_PdfA_Output_Intent(to.document, &kind, &id));
        // The copy call still reports success when the source has no intent, and the gray intent
        // set before stays.
        if (sourceId == 0) {
            EXPECT_EQ(PDF_INTENT_GRAY, kind) << "nothing copied: " << source;
        } else {
            EXPECT_EQ(sourceKind, kind) << source;
            EXPECT_EQ(1L, PDF_Document_Equal_PdfA_Output_Intents(to.document, from.document))
                << source;
        }
        // The name is built before the element is added, so the files are numbered from copy0.pdf.
        written.push_back(dir.file("copy" + std::to_string(written.size()) + ".pdf"));
        paperon::test::writeFile(written.back(), pdftest::Bytes(Export(to.document)));
        auto check = paperon::test::runCommand("qpdf --check '" + written.back() + "'");
        EXPECT_EQ(0, check.exitCode) << source << "\n" << check.output;
    }
    // pikepdf: each copy's intent profile is its source's, byte for byte.
    std::string gray = dir.file("gray.pdf");
    {
        // The block ends this document, and with it runs the leak check, before pikepdf reads the
        // file.
        NewDocument reference;
        ASSERT_EQ(0L, PDF_Document_Set_PdfA_Output_Intent(reference.document, PDF_PROFILE_GRAY));
        paperon::test::writeFile(gray, pdftest::Bytes(Export(reference.document)));
    }
    // Here the reference is the predefined gray profile, so sameAsReference in a copy means that
    // the initial intent survived.
    auto fromSources = PeerIntents(sources, gray);
    auto fromCopies = PeerIntents(written, gray);
    for (size_t i = 0; i < sources.size(); ++i) {
        const PeerIntent& source = fromSources[sources[i]];
        const PeerIntent& copy = fromCopies[written[i]];
        // Equal digests stand for equal profile bytes. For sources without a profile, the copy
        // must still hold the gray one.
        if (source.digest == "-")
            EXPECT_TRUE(copy.sameAsReference) << sources[i];
        else
            EXPECT_EQ(source.digest, copy.digest) << sources[i];
    }
}

// A CMYK intent's profile becomes /DefaultCMYK of every page, as pikepdf
// reads the written file; an RGB intent changes nothing at all.
TEST(PdfFileIntents, CmykIntentBecomesDefaultCmykOfEveryPage) {
    std::string python = paperon::test::pythonWith("pikepdf");
    ASSERT_FALSE(python.empty());
    OpenedDocument cmyk(Load(Corpus("6.1 File structure/6.1.8 Name objects", "6-1-8-t01-fail-a")),
                        2);
    ASSERT_EQ(0L, cmyk.status);
    const double letter[4] = {0, 0, 8.5, 11};
    // The corpus file brings one page of its own. The added one makes two, so the call has to
    // reach pages beyond the first.
    ASSERT_EQ(0L, PDF_Document_Add_Page(cmyk.document, letter, 0, 99, nullptr, 1.0));
    // 7 is neither possible answer, so the 1 below must come from the call.
    int copied = 7;
    ASSERT_EQ(0L, PDF_Document_Copy_CMYKIntent_to_Resources(cmyk.document, &copied));
    EXPECT_EQ(1, copied);
    paperon::test::ScopedTempDir dir;
    std::string path = dir.file("cmyk.pdf");
    paperon::test::writeFile(path, pdftest::Bytes(Export(cmyk.document)));
    std::string script = dir.file("defaults.py");
    // Comparing objgen, the object and generation number, checks that each page refers to the very
    // profile object of the intent and not to a second copy of it.
    paperon::test::writeFile(script, pdftest::Bytes(R"(import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
profile = pdf.Root.OutputIntents[0].DestOutputProfile.objgen
for page in pdf.pages:
    cs = page.obj.Resources.ColorSpace.DefaultCMYK
    print(str(cs[0]), cs[1].objgen == profile)
)"));
    auto run = paperon::test::runCommand(python + " '" + script + "' '" + path + "'");
    ASSERT_EQ(0, run.exitCode) << run.output;
    // One line for each of the two pages.
    EXPECT_EQ("/ICCBased True\n/ICCBased True\n", run.output);

    OpenedDocument rgb(
        Load(Corpus("6.1 File structure/6.1.10 Inline image dictionaries", "6-1-10-t01-fail-a")),
        2);
    ASSERT_EQ(0L, rgb.status);
    // Reading the intent decodes its profile in place; that much may change.
    int kind = 0;
    uint64_t id = 0;
    ASSERT_EQ(0L, PDF_Document_Get_PdfA_Output_Intent(rgb.document, &kind, &id));
    EXPECT_EQ(PDF_INTENT_RGB, kind);
    // Taken after the intent was read, so the decoded profile is already part of the baseline.
    // Taken earlier, the two exports could differ for that reason alone.
    std::string before = Export(rgb.document);
    ASSERT_EQ(0L, PDF_Document_Copy_CMYKIntent_to_Resources(rgb.document, &copied));
    EXPECT_EQ(0, copied);
    // Byte equality also relies on two exports of an unchanged document being identical.
    EXPECT_EQ(before, Export(rgb.document));
    NewDocument bare;
    ASSERT_EQ(0L, PDF_Document_Copy_CMYKIntent_to_Resources(bare.document, &copied));
    EXPECT_EQ(0, copied);
    // The output pointer is required, even for a document that has nothing to copy.
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Document_Copy_CMYKIntent_to_Resources(bare.document, nullptr));
}

// A page gets the default colour space of the intent's kind; existing entries
// stay, other pages are not touched, and there is nothing to do without an intent.
TEST(PdfFileIntents, PageColoursFollowTheIntent) {
    std::string python = paperon::test::pythonWith("pikepdf");
    ASSERT_FALSE(python.empty());
    // Two pages, so that page 0 can show that the calls for page 1 leave it alone.
    NewDocument built(2);
    ASSERT_EQ(0L, PDF_Page_Set_Colors_To_Intent(built.document, 0)) << "no intent: nothing";
    ASSERT_EQ(0L, PDF_Document_Set_PdfA_Output_Intent(built.document, PDF_PROFILE_SRGB));
    ASSERT_EQ(0L, PDF_Page_Set_Colors_To_Intent(built.document, 1));
    // The repeated call must succeed and leave the existing /DefaultRGB as it is.
    ASSERT_EQ(0L, PDF_Page_Set_Colors_To_Intent(built.document, 1));
    // Page indices start at 0, so 2 is the first one past the end.
    EXPECT_EQ(PDF_ERR_INDEX, PDF_Page_Set_Colors_To_Intent(built.document, 2));
    // Changing the intent does not remove the page's /DefaultRGB. The next call only adds
    // /DefaultGray beside it, which is why both appear in the expected output.
    ASSERT_EQ(0L, PDF_Document_Set_PdfA_Output_Intent(built.document, PDF_PROFILE_GRAY));
    ASSERT_EQ(0L, PDF_Page_Set_Colors_To_Intent(built.document, 1));
    paperon::test::ScopedTempDir dir;
    std::string path = dir.file("pages.pdf");
    paperon::test::writeFile(path, pdftest::Bytes(Export(built.document)));
    std::string script = dir.file("pages.py");
    // Prints each colour space name with the component count of its profile, 1 for gray and 3 for
    // RGB. Missing dictionaries count as empty, and sorting makes the output independent of the
    // order in the file.
    paperon::test::writeFile(script, pdftest::Bytes(R"(import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
for page in pdf.pages:
    cs = page.obj.get("/Resources", {}).get("/ColorSpace", {})
    print(sorted((k, int(v[1].N)) for k, v in cs.items()))
)"));
    auto run = paperon::test::runCommand(python + " '" + script + "' '" + path + "'");
    ASSERT_EQ(0, run.exitCode) << run.output;
    // Page 0 was only processed while there was no intent, so its list is empty.
    EXPECT_EQ("[]\n[('/DefaultGray', 1), ('/DefaultRGB', 3)]\n", run.output);
}

}  // namespace

}  // namespace pdf_file_intents_test
