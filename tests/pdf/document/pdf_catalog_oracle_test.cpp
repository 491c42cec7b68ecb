// The catalog's edits as the peer tools read them back after the section
// writer wrote the file: the PDF/A output intent first in pikepdf's view,
// page labels and embedded files in qpdf's JSON, and the whole file clean
// under qpdf --check. Corpus catalogs are read as qpdf reads them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "document/pdf_catalog.h"
#include "document/pdf_page_labels.h"
#include "document/pdf_page_test_support.h"
#include "file/pdf_file.h"
#include "graphics/pdf_icc.h"

namespace {

using pdftest::PageFile;
using pdftest::PageTree;

// Puts the bytes of a written document into a temporary directory, where outside tools can read
// them. The directory is declared before path because members are initialised in that order and
// path is built from it.
struct Written {
    paperon::test::ScopedTempDir dir;
    std::string path;
    explicit Written(const std::string& bytes) : path(dir.file("out.pdf")) {
        paperon::test::writeFile(path, pdftest::Bytes(bytes));
    }
    // qpdf ends with 0 only when it finds neither errors nor warnings, so the tests that demand
    // exit code 0 also reject files that qpdf would merely warn about.
    paperon::test::CommandResult Check() const {
        return paperon::test::runCommand("qpdf --check '" + path + "'");
    }
    // Runs a Python script with the file as its argument.
    paperon::test::CommandResult Script(const std::string& python, const std::string& code) const {
        // The script is stored next to the PDF, and a later call on the same object would
        // overwrite it. The PDF's path reaches the script as sys.argv[1].
        std::string script = dir.file("script.py");
        paperon::test::writeFile(script, pdftest::Bytes(code));
        return paperon::test::runCommand(python + " '" + script + "' '" + path + "'");
    }
};

// Builds a file with the given number of empty pages and a catalog of the test's choosing. Pages
// start at object 3, so the objects in more start at 3 + pages: at 4 for one page, at 6 for three
// and at 9 for six.
PageFile Pages(const std::string& catalogExtra, size_t pages,
               const std::vector<std::string>& more = {}) {
    std::vector<std::string> objects =
        PageTree("/MediaBox[0 0 200 200]", std::vector<std::string>(pages, ""), more);
    // PageTree already supplies a catalog as its first object. It is replaced as a whole, so the
    // reference to the page tree, object 2, has to be written again.
    objects[0] = "<</Type/Catalog/Pages 2 0 R" + catalogExtra + ">>";
    return PageFile(objects);
}

TEST(PdfCatalogOracle, PdfAIntentFirstOthersKept) {
    // The tools are optional on a machine, so a missing one skips the test instead of failing it.
    if (!paperon::test::hasTool("qpdf")) GTEST_SKIP() << "qpdf missing";
    std::string python = paperon::test::pythonWith("pikepdf");
    if (python.empty()) GTEST_SKIP() << "pikepdf is not installed (Debian package python3-pikepdf)";
    // An old PDF/A intent with its own profile, and a print intent.
    PageFile file = Pages(
        "/OutputIntents[<</Type/OutputIntent/S/GTS_PDFA1/OutputConditionIdentifier(Old)"
        "/DestOutputProfile 4 0 R>> 5 0 R]",
        1,
        {pdftest::StreamObject("not a profile", "/N 3"),
         "<</Type/OutputIntent/S/GTS_PDFX/OutputConditionIdentifier(FOGRA39)>>"});
    ASSERT_TRUE(file.ok());
    file.Link();
    PDF_Object_S* catalog = file.Object(1);
    // There is no predefined profile with number 2. The refused call comes first, on a catalog
    // that still has its old intents.
    EXPECT_STATUS(PDF_ERR_CATALOG_PROFILE,
                  PDF_Catalog__Set_Predefined_PdfA_Output_Intent(catalog, file.File(), 2));
    ASSERT_STATUS_OK(PDF_Catalog__Set_Predefined_PdfA_Output_Intent(catalog, file.File(), 1));
    // The second call replaces the intent made by the first. The output read back below therefore
    // has one PDF/A intent, with the RGB profile, and neither the gray one nor the one from the
    // file.
    ASSERT_STATUS_OK(PDF_Catalog__Set_Predefined_PdfA_Output_Intent(catalog, file.File(), 0));
    int kind = -1;
    uint64_t profileId = 0;
    ASSERT_STATUS_OK(PDF_Catalog__Get_PdfA_Output_Intent(catalog, nullptr, &kind, &profileId));
    // The kind follows from the profile in use: 2 for the sRGB profile here, and 1 for the gray
    // profile in the next test.
    EXPECT_EQ(2, kind);
    PDF_Dictionary_S* intent = nullptr;
    PDF_Object_S* profile = nullptr;
    ASSERT_STATUS_OK(PdfCatalogGetPdfaOutputIntent(catalog, &intent, &profile));
    ASSERT_NE(nullptr, profile);
    // The two getters must agree on the profile: one gives its id, the other the object itself.
    EXPECT_EQ(profileId, PDF_Object__ID(profile));
    EXPECT_EQ(PDF_ICC_EQUAL, PDF_ICC__Compare_To_Predefined(profile, PDF_ICC_SRGB));
    // The old intent's profile was only used there.
    EXPECT_EQ(0u, PDF_Object__Num_Referencings(file.Object(4)));

    Written written(file.Write());
    auto check = written.Check();
    EXPECT_EQ(0, check.exitCode) << check.output;
    // One line is printed for each intent in array order. An intent without a profile prints only
    // its S value, which is why the print intent appears as a bare /GTS_PDFX. Bytes 36 to 39 of
    // the decoded profile hold the ICC signature acsp.
    auto read = written.Script(python, R"(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
for i in pdf.Root.OutputIntents:
    line = [str(i.S)]
    if '/DestOutputProfile' in i:
        p = i.DestOutputProfile
        line += [str(i.OutputConditionIdentifier), str(i.Info), str(int(p.N)),
                 str(len(p.read_bytes())), p.read_bytes()[36:40].decode('latin-1')]
    print(' '.join(line))
)");
    const unsigned char* bytes = nullptr;
    uint64_t length = 0;
    ASSERT_STATUS_OK(
        PDF_ICC__Get_Predefined(PDF_ICC_SRGB, &bytes, &length, nullptr, nullptr, nullptr));
    // The line order proves that the PDF/A intent stands in front of the print intent. The decoded
    // stream length is compared with the length of the built-in profile, so a truncated profile
    // would show.
    EXPECT_EQ(
        "/GTS_PDFA1 Custom sRGB IEC61966-2.1 3 " + std::to_string(length) + " acsp\n/GTS_PDFX\n",
        read.output);
}

// The target already holds a print intent, object 4, which must survive the copy. The source
// starts without any output intent and gets one halfway through.
TEST(PdfCatalogOracle, IntentCopiedFromAnotherDocument) {
    PageFile source = Pages("", 1);
    PageFile target = Pages("/OutputIntents[4 0 R]", 1, {"<</S/GTS_PDFX>>"});
    ASSERT_TRUE(source.ok());
    ASSERT_TRUE(target.ok());
    PDF_Object_S* catalog = target.Object(1);
    // Nothing to copy: nothing changes.
    ASSERT_STATUS_OK(
        PDF_Catalog__Copy_PdfA_Output_Intent(catalog, target.File(), source.Object(1)));
    EXPECT_EQ("[4 0 R]",
              target.Text(PDF_Dictionary__Get_Value(target.Dictionary(1), "OutputIntents")));

    // From here on the source has an intent with the gray profile, so the same copy call that did
    // nothing before now has work to do.
    ASSERT_STATUS_OK(PDF_Catalog__Set_Predefined_PdfA_Output_Intent(source.Object(1), source.File(),
                                                                    PDF_ICC_GRAY));
    ASSERT_STATUS_OK(
        PDF_Catalog__Copy_PdfA_Output_Intent(catalog, target.File(), source.Object(1)));
    PDF_Dictionary_S* intent = nullptr;
    PDF_Object_S* profile = nullptr;
    ASSERT_STATUS_OK(PdfCatalogGetPdfaOutputIntent(catalog, &intent, &profile));
    ASSERT_NE(nullptr, profile);
    // The profile must be registered in the target's own section. A pointer into the source file
    // would pass the comparison of contents but could not be written with the target.
    EXPECT_TRUE(PdfXrefTrailerContains(target.File()->mainSection, profile));
    EXPECT_EQ(PDF_ICC_EQUAL, PDF_ICC__Compare_To_Predefined(profile, PDF_ICC_GRAY));
    int kind = 0;
    uint64_t id = 0;
    ASSERT_STATUS_OK(PDF_Catalog__Get_PdfA_Output_Intent(catalog, nullptr, &kind, &id));
    EXPECT_EQ(1, kind);
    PDF_Array_S* intents = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type(
        PDF_Dictionary__Get_Value(target.Dictionary(1), "OutputIntents"), PDF_DATA_ARRAY));
    // The copied intent goes to index 0 and the existing one moves to index 1, the same order as
    // for a predefined intent.
    ASSERT_EQ(2u, PDF_Array__Number_Of_Elements(intents));
    EXPECT_EQ("4 0 R", target.Text(PDF_Array__Get_Data(intents, 1)));
    // Without qpdf only this last part is left out; the checks in memory above have already run.
    if (paperon::test::hasTool("qpdf")) {
        Written written(target.Write());
        auto check = written.Check();
        EXPECT_EQ(0, check.exitCode) << check.output;
    }
}

// Page labels as qpdf reports them, and the embedded-file tree sorted by name.
TEST(PdfCatalogOracle, LabelsAndEmbeddedFilesInQpdfJson) {
    if (!paperon::test::hasTool("qpdf")) GTEST_SKIP() << "qpdf missing";
    std::string python = paperon::test::pythonWith("pikepdf");
    if (python.empty()) GTEST_SKIP() << "python3 for reading qpdf's JSON missing";
    std::vector<std::string> specs;
    // The names are deliberately out of order, so objects 9, 10 and 11 are B, A and C. An
    // implementation that just appended them would write an unsorted name tree and fail the
    // comparison with qpdf's output.
    for (const char* name : {"B", "A", "C"})
        specs.push_back(std::string("<</Type/Filespec/F(") + name + ".txt)>>");
    PageFile file = Pages("", 6, specs);  // file specifications 9, 10, 11
    ASSERT_TRUE(file.ok());
    PDF_Object_S* catalog = file.Object(1);
    for (uint64_t n : {9u, 10u, 11u})
        ASSERT_STATUS_OK(PDF_Catalog__Add_Embedded_File(catalog, file.File(), file.Object(n)));
    // Object 10 is already embedded, and adding it again is refused with -37. Add_Associated_File
    // behaves differently and accepts the same file twice.
    EXPECT_STATUS(-37, PDF_Catalog__Add_Embedded_File(catalog, file.File(), file.Object(10)));
    // A label holds the zero-based page index, the style, the prefix and the start number. The
    // entries come in the order 4, 0, 5 and must be written in ascending order, since Nums is a
    // number tree.
    const PDF_Page_Label_S labels[] = {{4, 'D', "A-", 1}, {0, 'r', "", 1}, {5, 0, "", 0}};
    ASSERT_STATUS_OK(PDF_Catalog__Add_Page_Labels(catalog, file.File(), labels, 3));
    // Fields without a value are left out. The label for page index 5 has no style, no prefix and
    // start 0, so its dictionary is empty; the other two have no gaps except the prefix of the
    // first.
    EXPECT_EQ("<</Nums[0 <</S/r/St 1>> 4 <</S/D/P(A-)/St 1>> 5 <<>>]>>",
              file.Text(PDF_Dictionary__Get_Value(file.Dictionary(1), "PageLabels")));

    Written written(file.Write());
    auto check = written.Check();
    EXPECT_EQ(0, check.exitCode) << check.output;
    // The names array alternates between key and file specification, so the step of 2 picks out
    // the keys. The trailer is looked up in two places because the script accepts either layout of
    // the JSON.
    auto read = written.Script(python, R"(
import sys, json, subprocess
out = subprocess.run(['qpdf', '--json=2', '--json-stream-data=none', sys.argv[1]],
                     capture_output=True, text=True).stdout
doc = json.loads(out)
objects = doc['qpdf'][1]
def value(v):
    if isinstance(v, str) and v.endswith(' R'):
        return objects['obj:' + v]['value']
    return v
root = value(doc['qpdf'][0]['trailer']['value']['/Root'] if 'trailer' in doc['qpdf'][0]
             else objects['trailer']['value']['/Root'])
names = value(value(root['/Names'])['/EmbeddedFiles'])['/Names']
print('files', ' '.join(names[0::2]))
for label in doc['pagelabels']:
    print('label', label['index'], json.dumps(label['label'], sort_keys=True))
)");
    // The u: in front of a string is qpdf's mark for text in its JSON and is not part of the file
    // name or the prefix.
    EXPECT_EQ(
        "files u:A.txt u:B.txt u:C.txt\n"
        "label 0 {\"/S\": \"/r\", \"/St\": 1}\n"
        "label 4 {\"/P\": \"u:A-\", \"/S\": \"/D\", \"/St\": 1}\n"
        "label 5 {\"/St\": 1}\n",  // qpdf gives the default start
        read.output);
}

// Every edit of one catalog together, written and checked as a whole.
TEST(PdfCatalogOracle, EditedCatalogPassesQpdfCheck) {
    if (!paperon::test::hasTool("qpdf")) GTEST_SKIP() << "qpdf missing";
    // With three pages the pages are objects 3 to 5, the layer is 6 and the file specification 7.
    // The direct StructTreeRoot makes Add_Tagging move it into an object of its own.
    PageFile file = Pages("/OpenAction[4 0 R/Fit]/StructTreeRoot<</Type/StructTreeRoot>>", 3,
                          {"<</Type/OCG/Name(Layer)>>", "<</Type/Filespec/F(x.xml)>>"});
    ASSERT_TRUE(file.ok());
    PDF_Object_S* catalog = file.Object(1);
    PDF_File_S* pdf = file.File();
    ASSERT_STATUS_OK(PDF_Catalog__Add_OCG(catalog, file.Object(6), true, pdf));
    ASSERT_STATUS_OK(PDF_Catalog__Add_Tagging(catalog, pdf));
    PDF_Object_S* metadata = nullptr;
    ASSERT_STATUS_OK(PDF_Catalog__Create_And_Set_Metadata(catalog, pdf, nullptr, 0, &metadata));
    ASSERT_STATUS_OK(PDF_Catalog__Set_Predefined_PdfA_Output_Intent(catalog, pdf, PDF_ICC_SRGB));
    // The same file specification is used as an embedded file and as an associated file, so both
    // entries refer to one object.
    ASSERT_STATUS_OK(PDF_Catalog__Add_Embedded_File(catalog, pdf, file.Object(7)));
    ASSERT_STATUS_OK(PDF_Catalog__Add_Associated_File(catalog, pdf, file.Object(7)));
    ASSERT_STATUS_OK(PDF_Catalog__Add_Collection(catalog, pdf, nullptr));
    ASSERT_STATUS_OK(PDF_Catalog__Replace_Default_Language(pdf, catalog, "en"));
    // The page index counts from 0, so 1 means object 4, the page that OpenAction names.
    ASSERT_STATUS_OK(PDF_Catalog__Delete_Page(catalog, pdf, 1));
    // The entry has to go together with its page; otherwise the catalog would still refer to the
    // deleted one.
    EXPECT_EQ(nullptr, PDF_Dictionary__Get_Value(file.Dictionary(1), "OpenAction"));
    Written written(file.Write());
    auto check = written.Check();
    EXPECT_EQ(0, check.exitCode) << check.output;
    // qpdf counts the pages on its own from the written file: three less the deleted one.
    auto pages = paperon::test::runCommand("qpdf --show-npages '" + written.path + "'");
    EXPECT_EQ("2\n", pages.output);
}

// Corpus catalogs: page mode, the page shown first (when OpenAction names one
// by a destination array), the groups initially off and the metadata stream,
// as qpdf's JSON gives them.
TEST(PdfCatalogOracle, CorpusCatalogsReadAsQpdfReadsThem) {
    if (!paperon::test::hasTool("qpdf")) GTEST_SKIP() << "qpdf missing";
    std::string python = paperon::test::pythonWith("pikepdf");
    if (python.empty()) GTEST_SKIP() << "python3 for reading qpdf's JSON missing";
    std::string corpus = paperon::test::testdata("pdf-corpus").string();
    paperon::test::ScopedTempDir dir;
    // qpdf's JSON of the files it reads without warnings: damaged files may be
    // repaired otherwise than we repair them.
    for (const auto& [name, result] : pdftest::CorpusQpdfJson())
        if (result.exitCode == 0)
            paperon::test::writeFile(dir.file(name + ".json"), pdftest::Bytes(result.json));
    std::string script = dir.file("catalogs.py");
    // One line of five tab-separated fields is printed per catalog: file name, mode, first page,
    // metadata and groups that start off. A dash means there is nothing to compare, while 0 is an
    // answer. The mode is not followed through a reference, just as Get_Page_Mode does not follow
    // one.
    paperon::test::writeFile(script, pdftest::Bytes(R"(
import sys, os, json
modes = {'/UseNone': 1, '/UseOutlines': 2, '/UseThumbs': 3, '/FullScreen': 4, '/UseOC': 5}
for json_name in sorted(os.listdir(sys.argv[1])):
    if not json_name.endswith('.pdf.json'):
        continue
    name = json_name[:-5]
    try:
        with open(os.path.join(sys.argv[1], json_name)) as f:
            objects = json.load(f)['qpdf'][1]
        trailer = objects['trailer']['value']
        root = objects['obj:' + trailer['/Root']]['value']
    except Exception:
        continue
    if not isinstance(root, dict):
        continue
    def follow(v):
        seen = 0
        while isinstance(v, str) and v.endswith(' R') and seen < 10:
            v = objects.get('obj:' + v, {}).get('value')
            seen += 1
        return v
    mode = root.get('/PageMode')
    mode = modes.get(mode, 0) if isinstance(mode, str) and mode.startswith('/') else 0
    first = '-'
    open_action = follow(root.get('/OpenAction'))
    if isinstance(open_action, list) and open_action and isinstance(open_action[0], str) \
            and open_action[0].endswith(' R'):
        first = open_action[0].split()[0]
    meta = root.get('/Metadata')
    meta = meta.split()[0] if isinstance(meta, str) and meta.endswith(' R') else '0'
    off = '-'
    props = follow(root.get('/OCProperties'))
    if isinstance(props, dict):
        d = follow(props.get('/D'))
        groups = follow(props.get('/OCGs'))
        if isinstance(d, dict) and isinstance(groups, list):
            o = follow(d.get('/OFF'))
            o = o if isinstance(o, list) else []
            off = ','.join(g.split()[0] for g in groups if isinstance(g, str) and g in o) or '0'
    print('\t'.join([name, str(mode), first, meta, off]))
)"));
    auto run =
        paperon::test::runCommand(python + " '" + script + "' '" + dir.path().string() + "'");
    // A script that fails would print no lines, and the loop below would have nothing to compare,
    // so the exit code is checked first.
    ASSERT_EQ(0, run.exitCode) << run.output;
    std::istringstream lines(run.output);
    std::string line;
    size_t compared = 0, withMode = 0, withFirst = 0, withMetadata = 0, withGroups = 0;
    while (std::getline(lines, line)) {
        std::vector<std::string> field;
        std::istringstream parts(line);
        // getline drops an empty last field, but the script fills every gap with 0 or a dash, so a
        // complete line always splits into five.
        for (std::string part; std::getline(parts, part, '\t');) field.push_back(part);
        ASSERT_EQ(5u, field.size()) << line;
        // Only catalogs that hold one of the entries: opening every file
        // under the sanitizers would take minutes.
        if (field[1] == "0" && field[2] == "-" && field[3] == "0" && field[4] == "-") continue;
        std::ifstream in(corpus + "/" + field[0], std::ios::binary);
        std::ostringstream read;
        read << in.rdbuf();
        std::string bytes = read.str();
        pdftest::OpenedDocument doc(bytes, 0);
        // A file that does not open here is passed over and not counted in compared.
        if (doc.status != 0 || !doc.File()) continue;
        PDF_Object_S* catalog = PDF_Xref_Trailer__Get_Catalog_Object(doc.File()->mainSection);
        if (!catalog) continue;
        SCOPED_TRACE(field[0]);
        ++compared;
        int mode = std::stoi(field[1]);
        EXPECT_EQ(mode, PDF_Catalog__Get_Page_Mode(catalog));
        withMode += mode != 0;
        // The script fills this field only if OpenAction is an array starting with a reference.
        // Files that open with an action dictionary have a dash and are not compared.
        if (field[2] != "-") {
            PDF_Object_S* first = PDF_Catalog__Get_First_Displayed_Page_Object(catalog);
            EXPECT_EQ(field[2], first ? std::to_string(PDF_Object__Number(first)) : "null");
            ++withFirst;
        }
        PDF_Object_S* metadata = PDF_Catalog__Get_Metadata(catalog, doc.File());
        // With metadataError set, the getter returns null whatever the catalog holds, so a
        // comparison with qpdf's answer would say nothing.
        if (doc.File()->metadataError == 0) {
            EXPECT_EQ(field[3], std::to_string(metadata ? PDF_Object__Number(metadata) : 0));
            withMetadata += field[3] != "0";
        }
        if (field[4] != "-") {
            std::string off;
            // The variant that follows references is used because OCProperties may be an object of
            // its own; the script resolves it in the same way.
            PDF_Dictionary_S* properties =
                static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
                    PDF_Dictionary__Get_Value(
                        static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type(
                            PDF_Object__Get_Data(catalog), PDF_DATA_DICTIONARY)),
                        "OCProperties"),
                    PDF_DATA_DICTIONARY));
            auto* groups = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
                PDF_Dictionary__Get_Value(properties, "OCGs"), PDF_DATA_ARRAY));
            // The groups are visited in the order of OCGs, as in the script, so the two lists can
            // be compared as text. With groups 12, 15 and 18, of which 12 and 18 start off, both
            // sides give 12,18.
            for (uint64_t i = 0; i < PDF_Array__Number_Of_Elements(groups); ++i) {
                PDF_Object_S* group =
                    PDF_Data_Object__Get_Referenced_Object(PDF_Array__Get_Data(groups, i));
                if (group && PDF_Catalog__Get_OCG_Initial_Off(catalog, group))
                    off += (off.empty() ? "" : ",") + std::to_string(PDF_Object__Number(group));
            }
            // An empty list is turned into 0, the script's sign for a catalog that has groups but
            // none that starts off.
            EXPECT_EQ(field[4], off.empty() ? "0" : off);
            ++withGroups;
        }
    }
    // These lower bounds keep the test from passing without having compared anything, for instance
    // when the corpus is missing or most files are skipped.
    EXPECT_GE(compared, 60u);
    EXPECT_GE(withMetadata, 5u);
    std::printf(
        "compared %zu catalogs (%zu page modes, %zu first pages, %zu metadata, %zu "
        "optional content)\n",
        compared, withMode, withFirst, withMetadata, withGroups);
}

}  // namespace
