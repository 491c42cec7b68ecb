// Name trees against independent readers: files we add embedded files to,
// written through the section writer, pass qpdf --check, list their
// attachments in qpdf --json in key order, and read in pikepdf's NameTree with
// every key found and every Limits holding the keys below it; corpus trees
// are searched as qpdf lists them, and their named destinations of a deleted
// page are gone in pikepdf while the others stay.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "document/pdf_name_tree.h"
#include "document/pdf_page_test_support.h"
#include "file/pdf_trailer.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "test_support.h"

namespace {

using pdftest::PageFile;
using pdftest::PageTree;

// For the file and the Names key given: the keys pikepdf's NameTree lists, in
// its order (and any its Limits-guided lookup then misses), then "limits ok" when every Limits in
// the tree holds exactly the range of the keys below it (or "limits bad" and where), then for the
// Dests tree the objects each destination's page reference points at.
const char* kTreeScript = R"(
import sys, pikepdf
from pikepdf import NameTree
pdf = pikepdf.open(sys.argv[1])
root = pdf.Root.Names[sys.argv[2]]
tree = NameTree(root)
keys = list(tree.keys())
print(','.join(keys))
missing = [k for k in keys if k not in tree]
if missing: print('not found by lookup:', missing)
def walk(node, depth):
    if '/Kids' in node:
        found = []
        for kid in node.Kids:
            found += walk(kid, depth + 1)
    else:
        names = node.get('/Names', [])
        found = [bytes(names[i]) for i in range(0, len(names), 2)]
    if depth > 0 and found:
        lim = node.get('/Limits')
        if lim is None or bytes(lim[0]) != min(found) or bytes(lim[1]) != max(found):
            print('limits bad at', node.objgen, [bytes(x) for x in lim] if lim else None)
    return found
walk(root, 0)
print('limits ok')
if sys.argv[2] == '/Dests':
    for k in keys:
        d = tree[k]
        if isinstance(d, pikepdf.Dictionary): d = d.D
        print(k, ' '.join(str(x.objgen[0]) for x in d if isinstance(x, pikepdf.Dictionary)))
)";

struct Oracle {
    std::string python = paperon::test::pythonWith("pikepdf");
    paperon::test::ScopedTempDir dir;
    std::string script;
    Oracle() {
        script = dir.file("tree.py");
        paperon::test::writeFile(script, pdftest::Bytes(kTreeScript));
    }
    std::string Tree(const std::string& path, const std::string& key) {
        auto run = paperon::test::runCommand(python + " '" + script + "' '" + path + "' " + key +
                                             " 2>/dev/null");
        EXPECT_EQ(0, run.exitCode) << run.output;
        return run.output;
    }
    std::string Attachments(const std::string& path) {
        auto run = paperon::test::runCommand(
            "qpdf --json=2 --json-key=attachments '" + path + "' | " + python +
            " -c 'import json,sys; print(\",\".join(json.load(sys.stdin)[\"attachments\"]))'");
        EXPECT_EQ(0, run.exitCode) << run.output;
        return run.output;
    }
    void Check(const std::string& path) {
        auto run = paperon::test::runCommand("qpdf --check '" + path + "'");
        EXPECT_EQ(0, run.exitCode) << run.output;
        EXPECT_EQ(std::string::npos, run.output.find("WARNING")) << run.output;
    }
};

// Catalog 1 (Names 4 0 R), page tree 2, page 3, Names 4, then three file
// specifications with embedded streams: 5/6, 7/8, 9/10; `more` from 11 on.
std::vector<std::string> AttachmentsFile(const std::string& names,
                                         const std::vector<std::string>& more = {}) {
    std::vector<std::string> objects = {names};
    for (int i = 0; i < 3; ++i) {
        std::string name = std::string(1, static_cast<char>('a' + i)) + ".txt";
        objects.push_back("<</Type/Filespec/F(" + name + ")/UF(" + name + ")/EF<</F " +
                          std::to_string(6 + 2 * i) + " 0 R>>>>");
        objects.push_back(pdftest::StreamObject("text " + name, "/Type/EmbeddedFile"));
    }
    objects.insert(objects.end(), more.begin(), more.end());
    auto file = PageTree("", {""}, objects);
    file[0] = "<</Type/Catalog/Pages 2 0 R/Names 4 0 R>>";
    return file;
}

TEST(PdfNameTreeOracle, FilesAddedToANewTreeListInKeyOrder) {
    Oracle oracle;
    if (oracle.python.empty() || !paperon::test::hasTool("qpdf"))
        GTEST_SKIP() << "qpdf or pikepdf is not installed";
    PageFile f(AttachmentsFile("<<>>"));
    ASSERT_TRUE(f.ok());
    for (auto [name, object] : {std::pair{"B", 5}, std::pair{"A", 7}, std::pair{"C", 9}})
        ASSERT_STATUS_OK(
            PDF_Names_Dictionary__Add_FileSpec(f.Dictionary(4), f.File(), name, f.Object(object)));
    std::string path = oracle.dir.file("new.pdf");
    paperon::test::writeFile(path, pdftest::Bytes(f.Write()));
    oracle.Check(path);
    EXPECT_EQ("A,B,C\n", oracle.Attachments(path));
    EXPECT_EQ("A,B,C\nlimits ok\n", oracle.Tree(path, "/EmbeddedFiles"));
}

// The attachments file over a three-level tree: a root, two middle nodes and
// four leaves holding d, f, h, k, p, r, t and w.
std::vector<std::string> ThreeLevelTreeFile() {
    return AttachmentsFile(
        "<</EmbeddedFiles 11 0 R>>",
        {"<</Kids[12 0 R 13 0 R]>>", "<</Limits[(d)(k)]/Kids[14 0 R 15 0 R]>>",
         "<</Limits[(p)(w)]/Kids[16 0 R 17 0 R]>>", "<</Limits[(d)(f)]/Names[(d)5 0 R(f)5 0 R]>>",
         "<</Limits[(h)(k)]/Names[(h)5 0 R(k)5 0 R]>>",
         "<</Limits[(p)(r)]/Names[(p)7 0 R(r)7 0 R]>>",
         "<</Limits[(t)(w)]/Names[(t)7 0 R(w)7 0 R]>>"});
}

// A three-level tree (root, two middle nodes, four leaves): names before,
// between and after every node, so that middle nodes and leaves all widen.
TEST(PdfNameTreeOracle, InsertsIntoAThreeLevelTreeKeepEveryLimitsTrue) {
    Oracle oracle;
    if (oracle.python.empty() || !paperon::test::hasTool("qpdf"))
        GTEST_SKIP() << "qpdf or pikepdf is not installed";
    PageFile f(ThreeLevelTreeFile());
    ASSERT_TRUE(f.ok());
    for (const char* name : {"a", "e", "g", "l", "n", "q", "s", "x", "zz", "b"})
        ASSERT_STATUS_OK(
            PDF_Names_Dictionary__Add_FileSpec(f.Dictionary(4), f.File(), name, f.Object(9)))
            << name;
    EXPECT_EQ(PDF_ERR_NAME_PRESENT,
              PDF_Names_Dictionary__Add_FileSpec(f.Dictionary(4), f.File(), "q", f.Object(9)));
    std::string path = oracle.dir.file("three.pdf");
    paperon::test::writeFile(path, pdftest::Bytes(f.Write()));
    oracle.Check(path);
    EXPECT_EQ("a,b,d,e,f,g,h,k,l,n,p,q,r,s,t,w,x,zz\nlimits ok\n",
              oracle.Tree(path, "/EmbeddedFiles"));
    EXPECT_EQ("a,b,d,e,f,g,h,k,l,n,p,q,r,s,t,w,x,zz\n", oracle.Attachments(path));
}

// 300 random names (duplicates among them refused) into the same three-level
// tree: pikepdf lists exactly the sorted set, with every Limits true.
TEST(PdfNameTreeOracle, RandomInsertsAgreeWithASortedSet) {
    Oracle oracle;
    if (oracle.python.empty() || !paperon::test::hasTool("qpdf"))
        GTEST_SKIP() << "qpdf or pikepdf is not installed";
    PageFile f(ThreeLevelTreeFile());
    ASSERT_TRUE(f.ok());
    std::set<std::string> model = {"d", "f", "h", "k", "p", "r", "t", "w"};
    std::mt19937 random(32);
    for (int i = 0; i < 300; ++i) {
        std::string name;
        for (size_t n = 1 + random() % 3; n > 0; --n)
            name += static_cast<char>('a' + random() % 26);
        long expected = model.count(name) ? PDF_ERR_NAME_PRESENT : 0;
        ASSERT_EQ(expected, PDF_Names_Dictionary__Add_FileSpec(f.Dictionary(4), f.File(),
                                                               name.c_str(), f.Object(9)))
            << name;
        model.insert(name);
    }
    std::string path = oracle.dir.file("random.pdf");
    paperon::test::writeFile(path, pdftest::Bytes(f.Write()));
    oracle.Check(path);
    std::string want;
    for (const std::string& name : model) want += (want.empty() ? "" : ",") + name;
    EXPECT_EQ(want + "\nlimits ok\n", oracle.Tree(path, "/EmbeddedFiles"));
}

PDF_Dictionary_S* NamesOf(PageFile& f) {
    auto* catalog = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type(
        PDF_Object__Get_Data(PDF_Trailer__Get_Catalog_Object(f.opened.Trailer())),
        PDF_DATA_DICTIONARY));
    return static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(catalog, "Names"), PDF_DATA_DICTIONARY));
}

// Corpus attachments as qpdf lists them (name, file specification object, F):
// each specification is in the tree, found by its F; a new name added to each
// file with literal keys reads back in qpdf and pikepdf with all the old ones.
TEST(PdfNameTreeOracle, CorpusAttachmentsAreFoundAndKeptWhenOneIsAdded) {
    Oracle oracle;
    if (oracle.python.empty() || !paperon::test::hasTool("qpdf"))
        GTEST_SKIP() << "qpdf or pikepdf is not installed";
    const char* kList =
        "import json,sys\n"
        "for k, v in json.load(sys.stdin)['attachments'].items():\n"
        "    f = v['names'].get('/F', '')\n"
        "    plain = f and f.isascii() and ' ' not in f\n"
        "    print(k, v['filespec'].split()[0], f if plain else '-')\n";
    std::string list = oracle.dir.file("list.py");
    paperon::test::writeFile(list, pdftest::Bytes(kList));
    const std::vector<std::string> names = {"add-attachments-1.pdf", "copy-attachments-2.pdf",
                                            "attachment-fields.pdf", "test76.pdf",
                                            "job-json-copy-attachments.pdf"};
    size_t files = 0, found = 0;
    for (const std::string& name : names) {
        std::string original = paperon::test::testdata("pdf-corpus/" + name).string();
        auto run =
            paperon::test::runCommand("qpdf --json=2 --json-key=attachments '" + original +
                                      "' 2>/dev/null | " + oracle.python + " '" + list + "'");
        ASSERT_EQ(0, run.exitCode) << run.output;
        std::vector<unsigned char> bytes = paperon::test::readFile(original);
        PageFile f(std::string(bytes.begin(), bytes.end()));
        ASSERT_TRUE(f.ok()) << name;
        PDF_Dictionary_S* tree = NamesOf(f);
        ASSERT_NE(nullptr, tree) << name;
        std::istringstream lines(run.output);
        std::string key, number, fileName;
        std::string keys;
        PDF_Object_S* any = nullptr;
        while (lines >> key >> number >> fileName) {
            PDF_Object_S* spec = f.Object(std::stoull(number));
            EXPECT_EQ(1, PDF_Names_Dictionary__Contains_FileSpec(tree, spec)) << name << " " << key;
            if (fileName != "-") {
                PDF_Object_S* byName = PDF_Names_Dictionary__Find_FileSpec(tree, fileName.c_str());
                ASSERT_NE(nullptr, byName) << name << " " << fileName;
                // Several specifications may share an F: the first in tree order is found.
                EXPECT_EQ(1, PDF_Names_Dictionary__Contains_FileSpec(tree, byName));
                ++found;
            }
            keys += (keys.empty() ? "" : ",") + key;
            any = spec;
        }
        ASSERT_NE(nullptr, any) << name;
        EXPECT_EQ(0, PDF_Names_Dictionary__Contains_FileSpec(
                         tree, PDF_Trailer__Get_Catalog_Object(f.opened.Trailer())))
            << name;
        if (name == "attachment-fields.pdf") {
            // Its tree holds a hex (UTF-16) key, which compares as another kind
            // than the literal key added: refused as present, nothing changed.
            EXPECT_EQ(PDF_ERR_NAME_PRESENT,
                      PDF_Names_Dictionary__Add_FileSpec(tree, f.File(), "zz-added", any));
            ++files;
            continue;
        }
        ASSERT_STATUS_OK(PDF_Names_Dictionary__Add_FileSpec(tree, f.File(), "zz-added", any))
            << name;
        EXPECT_EQ(PDF_ERR_NAME_PRESENT,
                  PDF_Names_Dictionary__Add_FileSpec(tree, f.File(), "zz-added", any));
        std::string path = oracle.dir.file("added-" + name);
        paperon::test::writeFile(path, pdftest::Bytes(f.Write()));
        oracle.Check(path);
        std::vector<std::string> sorted;
        std::istringstream split(keys + ",zz-added");
        for (std::string item; std::getline(split, item, ',');) sorted.push_back(item);
        std::sort(sorted.begin(), sorted.end());
        std::string want;
        for (const std::string& item : sorted) want += (want.empty() ? "" : ",") + item;
        EXPECT_EQ(want + "\nlimits ok\n", oracle.Tree(path, "/EmbeddedFiles")) << name;
        ++files;
    }
    EXPECT_EQ(names.size(), files);
    EXPECT_GE(found, 8u);
}

// Corpus Dests trees: the destinations of each page deleted in turn are gone
// in pikepdf's reading of the written file, every other one stays.
TEST(PdfNameTreeOracle, CorpusDestinationsOfADeletedPageGo) {
    Oracle oracle;
    if (oracle.python.empty() || !paperon::test::hasTool("qpdf"))
        GTEST_SKIP() << "qpdf or pikepdf is not installed";
    size_t removed = 0, kept = 0;
    for (const std::string name : {"outlines-with-actions.pdf", "outlines-split-01-10.pdf"}) {
        std::string original = paperon::test::testdata("pdf-corpus/" + name).string();
        std::string before = oracle.Tree(original, "/Dests");
        std::istringstream lines(before);
        std::string line;
        std::getline(lines, line);                               // keys
        std::getline(lines, line);                               // limits
        std::vector<std::pair<std::string, std::string>> dests;  // key, page object
        while (std::getline(lines, line)) {
            auto space = line.find(' ');
            dests.push_back({line.substr(0, space), line.substr(space + 1)});
        }
        ASSERT_FALSE(dests.empty()) << name << before;
        std::string page = dests.front().second;
        std::vector<unsigned char> bytes = paperon::test::readFile(original);
        PageFile f(std::string(bytes.begin(), bytes.end()));
        ASSERT_TRUE(f.ok()) << name;
        ASSERT_STATUS_OK(
            PDF_Names_Dictionary__Delete_Page(NamesOf(f), f.File(), f.Object(std::stoull(page))));
        std::string path = oracle.dir.file("deleted-" + name);
        paperon::test::writeFile(path, pdftest::Bytes(f.Write()));
        oracle.Check(path);
        std::string want, keys;
        for (const auto& [key, target] : dests) {
            if (target == page) {
                ++removed;
                continue;
            }
            keys += (keys.empty() ? "" : ",") + key;
            want += key + " " + target + "\n";
            ++kept;
        }
        EXPECT_EQ(keys + "\nlimits ok\n" + want, oracle.Tree(path, "/Dests")) << name;
    }
    EXPECT_GE(removed, 2u);
    EXPECT_GE(kept, 2u);
}

}  // namespace
