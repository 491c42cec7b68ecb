// Outlines of the corpus files: each exports as well-formed outline XML whose
// titles are pikepdf's, in order and nesting; and the command-line host's
// `paperon pdf outline`.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "outline/pdf_outline_test_support.h"

namespace {

using pdftest::OpenedDocument;

// pikepdf's titles of the corpus files with an outline (those naming it
// outside object streams), "depth|title" per line, from one run over the
// folder; encrypted files open with the empty password or are left out.
const std::map<std::string, std::string>& PikeTitles() {
    static const std::map<std::string, std::string> titles = [] {
        static const char* kScript = R"(
import glob, os, sys, pikepdf
for f in sorted(glob.glob(os.path.join(sys.argv[1], '*.pdf'))):
    # Only files naming an outline in the clear: opening all of them is slow.
    if b'/Outlines' not in open(f, 'rb').read(): continue
    try:
        pdf = pikepdf.open(f)
        root = pdf.Root.get('/Outlines')
        if root is None or '/First' not in root: continue
        lines = []
        def walk(item, depth, seen):
            while item is not None and item.objgen not in seen:
                seen.add(item.objgen)
                lines.append('%d|%s' % (depth, str(item.get('/Title'))))
                if '/First' in item: walk(item.First, depth + 1, seen)
                item = item.get('/Next')
        walk(root.First, 0, set())
    except Exception:
        continue
    print('FILE ' + os.path.basename(f))
    for line in lines: print(line)
)";
        paperon::test::ScopedTempDir dir;
        std::string script = dir.file("titles.py");
        paperon::test::writeFile(script, pdftest::Bytes(kScript));
        auto result = paperon::test::runCommand(
            paperon::test::pythonWith("pikepdf") + " " + script + " '" +
            paperon::test::testdata("pdf-corpus").string() + "' 2>/dev/null");
        std::map<std::string, std::string> out;
        std::istringstream lines(result.output);
        std::string line, current;
        while (std::getline(lines, line)) {
            if (line.rfind("FILE ", 0) == 0)
                current = line.substr(5);
            else
                out[current] += line + "\n";
        }
        return out;
    }();
    return titles;
}

// "depth|title" lines from our outline XML: the depth from the indent.
std::string TitlesOfXml(const std::string& xml) {
    std::string titles;
    std::istringstream lines(xml);
    std::string line;
    while (std::getline(lines, line)) {
        size_t at = line.find("title=\"");
        size_t spaces = line.find_first_not_of(' ');
        if (spaces == std::string::npos || spaces < 4 || line[spaces] != '<' ||
            at == std::string::npos)
            continue;
        size_t end = line.find('"', at + 7);
        std::string title = line.substr(at + 7, end - at - 7);
        for (auto [entity, text] :
             std::vector<std::pair<std::string, std::string>>{{"&lt;", "<"},
                                                              {"&gt;", ">"},
                                                              {"&quot;", "\""},
                                                              {"&#9;", "\t"},
                                                              {"&#10;", "\n"},
                                                              {"&#13;", "\r"},
                                                              {"&amp;", "&"}})
            for (size_t p = title.find(entity); p != std::string::npos;
                 p = title.find(entity, p + text.size()))
                title.replace(p, entity.size(), text);
        titles += std::to_string(spaces / 4 - 1) + "|" + title + "\n";
    }
    return titles;
}

TEST(PdfOutlineCorpus, OutlinesExportAsPikepdfReadsThem) {
    const auto& expected = PikeTitles();
    ASSERT_GT(expected.size(), 20u);
    paperon::test::ScopedTempDir dir;
    size_t compared = 0;
    for (const auto& [name, titles] : expected) {
        SCOPED_TRACE(name);
        std::string bytes =
            pdftest::Text(paperon::test::readFile(paperon::test::testdata("pdf-corpus/" + name)));
        OpenedDocument opened(bytes, 4);
        if (opened.status < 0) continue;  // encryption the library does not read (AES)
        PDF_Document_Structure_S structure{};
        ASSERT_GE(PDF_Document_Get_Structure(opened.document, &structure), 0L);
        if (structure.encrypted &&
            PDF_Document_Decrypt(opened.document, reinterpret_cast<const unsigned char*>(""), 0) <
                0)
            continue;
        long status = 1;
        std::string xml = outlinetest::WriteXml(opened.document, &status);
        // An item naming its destination through the name tree (-99), or
        // one whose page is gone (a reference to no page of the tree -91, a
        // null -96, as split and merged files keep them), ends the export
        // there; what was written before is pikepdf's.
        // An Outlines entry that is no reference counts as no outline (-500).
        ASSERT_TRUE(status == 0 || status == PDF_ERR_OUTLINE_NAMED_DEST ||
                    status == PDF_ERR_OUTLINE_KIND || status == PDF_ERR_OUTLINE_MISSING ||
                    (status == PDF_ERR_ARGUMENT && xml.empty()))
            << status;
        std::string ours = TitlesOfXml(xml);
        if (status == 0) {
            EXPECT_EQ(titles, ours);
            std::string path = dir.file(name + ".xml");
            paperon::test::writeFile(path, pdftest::Bytes(xml));
            auto lint = paperon::test::runCommand("xmllint --noout '" + path + "'");
            EXPECT_EQ(0, lint.exitCode) << lint.output;
            ++compared;
        } else {
            EXPECT_EQ(titles.substr(0, ours.size()), ours);
        }
    }
    EXPECT_GT(compared, 20u);
}

TEST(PdfOutlineCorpus, CommandPrintsTheOutline) {
    std::string tool = paperon::test::toolPath();
    std::string file = paperon::test::testdata("pdf-corpus/page-labels-and-outlines.pdf").string();
    auto shown = paperon::test::runCommand("'" + tool + "' pdf outline '" + file + "' 2>/dev/null");
    ASSERT_EQ(0, shown.exitCode) << shown.output;
    OpenedDocument opened(pdftest::Text(paperon::test::readFile(file)), 4);
    long status = 1;
    std::string xml = outlinetest::WriteXml(opened.document, &status);
    ASSERT_EQ(0L, status);
    EXPECT_EQ(xml, shown.output);
    EXPECT_EQ(PikeTitles().at("page-labels-and-outlines.pdf"), TitlesOfXml(shown.output));

    auto help = paperon::test::runCommand("'" + tool + "' pdf outline --help");
    EXPECT_EQ(0, help.exitCode);
    EXPECT_EQ(0u, help.output.rfind("usage: paperon pdf outline IN", 0)) << help.output;
    auto none = paperon::test::runCommand("'" + tool + "' pdf outline");
    EXPECT_EQ(2, none.exitCode) << none.output;
    auto plain = paperon::test::runCommand(
        "'" + tool + "' pdf outline '" +
        paperon::test::testdata("pdf-corpus/11-pages.pdf").string() + "'");
    EXPECT_EQ(1, plain.exitCode) << plain.output;
    EXPECT_NE(std::string::npos, plain.output.find("has no outline")) << plain.output;
}

}  // namespace
